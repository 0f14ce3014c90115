// NUIOpenglView: the video surface of the native stream, drawn with GL ES 1.1 into a drawable layer.
//
// The streaming view (its parent, not retained) creates it with its own bounds when the native protocol is
// chosen. initOpengl() makes the context, the colour render buffer and frame buffer and the GL state once
// per surface; frames then come from the engine's draw callback through the parent on the main thread.
// The first frame, and every frame whose plane widths or height differ from the last one, only re-lays the
// view: its bounds become the parent's display rectangle and the surface is made again at that size; the
// next frame is drawn. One plane fills the surface; two planes are drawn side by side, split in proportion
// to their widths, from power-of-two-high textures.
//
// GL errors after each numbered step of the set-up delete that step's buffers (checkForError) and are not
// reported further; a surface that could not be made draws into nothing.
//
// The layer (mEAGLLayer) follows the view's bounds and keeps the last presented frame as BGRA; the context
// is owned. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/GLES.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class NUIStreamingView;

// Receives the picture captured from the next presented frame.
class screenshotDelegate {
 public:
  virtual ~screenshotDelegate() = default;
  virtual void screenshotTaken(const PL::Ref<PL::Image>& image) = 0;
};

class NUIOpenglView : public PL::View {
 public:
  // initWithFrame:AndParent:
  NUIOpenglView(PL::Rect frame, NUIStreamingView* parent);
  ~NUIOpenglView() override;
  std::string ClassName() const override { return "NUIOpenglView"; }

  void initOpengl(const char* colorFormat);
  bool createSurface();
  void destroySurface();
  void LayoutSubviews() override;
  void setAutoresizesEAGLSurface(bool autoresize);
  void initFirstTime();
  // Deletes the buffers of a failed step (see the source for the table); the error goes no further.
  void checkForError(int32_t step, PL::GLES::GLuint buffer);

  void drawOpenGLFrame(uint32_t width1, uint32_t width2, uint32_t height, const uint8_t* buf1, const uint8_t* buf2);
  void drawInRect(PL::Rect rect);
  void clearScreen();
  void swapBuffers();
  void detectedChangeInDisplayMode() { mDisplayModeChanged = true; }

  PL::Rect GetRenderWindow() const { return mActualBounds; }
  PL::Rect GetRect(int32_t width, int32_t height) const;
  // The smallest power of two that is at least n and at least 2 (0 when there is none in 32 bits).
  static uint32_t nextPowerOf2(uint32_t n);
  PL::Point convertPointFromViewToSurface(PL::Point p) const;
  PL::Rect convertRectFromViewToSurface(PL::Rect r) const;

  void setCurrentContext();
  bool isCurrentContext() const;
  void clearCurrentContext();
  void setScreenshotDelegate(screenshotDelegate* delegate);
  void captureView();

  screenshotDelegate* mScreenshotDelegate = nullptr;  // not retained
  bool mDrawFrames = false;
  uint32_t mPresentWidth1 = 0, mPresentWidth2 = 0, mPresentHeight = 0;
  bool mTakeScreenShot = false;

  // ---- Fields
  NUIStreamingView* mParent;  // not retained
  bool mOpenglInitCalled = false;
  PL::Ref<PL::EAGLContext> mContext;
  PL::Ref<PL::EAGLLayer> mEAGLLayer;  // the view's drawable layer
  PL::GLES::GLuint mFramebuffer = 0, mRenderbuffer = 0;
  PL::GLES::GLuint mDepthFormat = 0, mDepthBuffer = 0;
  PL::Size mSize;
  bool mAutoresize = false;
  float mMaxS = 1, mMaxT = 1;
  uint32_t mPowerOfHeight = 0;
  uint32_t mPowerOfWidth = 0;
  PL::Rect mActualBounds;
  bool mDisplayModeChanged = true;
  std::string mColorFormat;
};
