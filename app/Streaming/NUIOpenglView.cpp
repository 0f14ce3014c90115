/*
 * Uploads raw video planes as textures, draws them as quads into a renderbuffer and presents that
 * through the layer. initOpengl fixes the pixel format and builds the first surface with
 * createSurface, which finishes by setting the GL state in initFirstTime; LayoutSubviews later
 * discards the surface and builds another for the current bounds. drawOpenGLFrame either triggers
 * such a rebuild or draws through drawInRect and swapBuffers. GL calls act on whichever context is
 * current, so the order of creating, using and destroying mContext matters throughout.
 */
#include "Streaming/NUIOpenglView.h"

#include <cmath>
#include <strings.h>

#include "Streaming/NUIStreamingView.h"
#include "platform/ui/Screen.h"

using namespace PL::GLES;

NUIOpenglView::NUIOpenglView(PL::Rect frame, NUIStreamingView* parent)
    : PL::View(frame), mParent(parent), mEAGLLayer(PL::Make<PL::EAGLLayer>()), mActualBounds(frame) {
  mEAGLLayer->SetBounds(Bounds());
  mEAGLLayer->SetContentsScale(PL::Screen::Main().Scale());
}

NUIOpenglView::~NUIOpenglView() { destroySurface(); }

void NUIOpenglView::initOpengl(const char* colorFormat) {
  // Set-up runs once per view. The flag is set whatever createSurface returns, and from then on
  // surfaces are remade by LayoutSubviews.
  if (!mParent || mOpenglInitCalled) return;
  destroySurface();
  // Only the two known formats are kept; anything else draws as 16-bit pixels.
  const char* format = PL::kEAGLColorFormatRGB565;
  // The comparison ignores case, but what is stored is the platform's constant, so drawOpenGLFrame
  // can later compare mColorFormat with it exactly.
  if (colorFormat && strcasecmp(colorFormat, PL::kEAGLColorFormatRGBA8) == 0) format = PL::kEAGLColorFormatRGBA8;
  mColorFormat = format;
  mDrawFrames = true;
  mParent->mClearScreenAtStart = true;
  mParent->mVideoRenderingEnabled = true;
  mParent->mDisplayRectType = 2;
  // Zero sizes make the first real frame count as a size change, which sends it through the layout
  // path in drawOpenGLFrame.
  mPresentWidth1 = mPresentWidth2 = mPresentHeight = 0;
  SetOpaque(true);
  mEAGLLayer->SetOpaque(true);
  // These properties must be in place before createSurface, since the renderbuffer takes its pixel
  // format from the layer when its storage is allocated.
  mEAGLLayer->SetDrawableProperties(false, mColorFormat);
  mDepthFormat = 0;
  mMaxS = 1;
  mMaxT = 1;
  createSurface();
  mOpenglInitCalled = true;
}

bool NUIOpenglView::createSurface() {
  mContext = PL::EAGLContext::Create(1);
  if (!mContext || !mEAGLLayer) return false;
  PL::EAGLContext::SetCurrent(mContext.Get());
  mEAGLLayer->SetBounds(PL::Rect(PL::Point{}, Bounds().size));
  // Rounded because the viewport and scissor take whole numbers: 319.6 by 240.2 becomes 320 by
  // 240. The same size is kept in mSize as the target space of the convert functions.
  const PL::Size size{std::round(Bounds().Width()), std::round(Bounds().Height())};

  GLint oldFramebuffer = 0, oldRenderbuffer = 0;
  GetIntegerv(kFramebufferBindingOES, &oldFramebuffer);
  // The earlier renderbuffer binding is put back at the end and on failure. The new framebuffer
  // stays bound, so later drawing lands in it.
  GetIntegerv(kRenderbufferBindingOES, &oldRenderbuffer);
  (void)oldFramebuffer;

  GLuint renderbuffer = 0;
  GenRenderbuffersOES(1, &renderbuffer);
  BindRenderbufferOES(kRenderbufferOES, renderbuffer);
  checkForError(0, renderbuffer);
  // At this point mRenderbuffer has not been assigned, so destroySurface could not find the new
  // name; it has to be deleted here.
  if (!mContext->RenderbufferStorage(kRenderbufferOES, mEAGLLayer.Get())) {
    DeleteRenderbuffersOES(1, &renderbuffer);
    BindRenderbufferOES(kRenderbufferOES, static_cast<GLuint>(oldRenderbuffer));
    return false;
  }
  mRenderbuffer = renderbuffer;
  checkForError(2, 0);

  GLuint framebuffer = 0;
  GenFramebuffersOES(1, &framebuffer);
  BindFramebufferOES(kFramebufferOES, framebuffer);
  checkForError(3, framebuffer);
  mFramebuffer = framebuffer;
  FramebufferRenderbufferOES(kFramebufferOES, kColorAttachment0OES, kRenderbufferOES, mRenderbuffer);
  checkForError(4, mRenderbuffer);
  // mDepthFormat is always 0: no depth buffer is made.

  mSize = size;
  Viewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
  checkForError(5, 0);
  Scissor(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
  checkForError(6, 0);
  BindRenderbufferOES(kRenderbufferOES, static_cast<GLuint>(oldRenderbuffer));
  checkForError(7, 0);
  initFirstTime();
  return true;
}

// Which buffers a failed step leaves behind: step 0 the new render buffer (named by the argument); 2 the
// render buffer; 3 the new frame buffer (argument) and the render buffer; 4 the frame buffer and the
// render buffer (argument); 5-9 the frame buffer and the render buffer; 10-13 nothing. A deleted name is
// forgotten so that later clean-up does not delete it twice.
void NUIOpenglView::checkForError(int32_t step, GLuint buffer) {
  // GetError also clears the error it returns, so an error is charged to the first check that
  // follows it.
  if (GetError() == kNoError) return;
  auto deleteRenderbuffer = [this](GLuint name) {
    if (name == 0) return;
    DeleteRenderbuffersOES(1, &name);
    if (name == mRenderbuffer) mRenderbuffer = 0;
  };
  auto deleteFramebuffer = [this](GLuint name) {
    if (name == 0) return;
    DeleteFramebuffersOES(1, &name);
    if (name == mFramebuffer) mFramebuffer = 0;
  };
  switch (step) {
    case 0:
      deleteRenderbuffer(buffer);
      break;
    case 2:
      deleteRenderbuffer(mRenderbuffer);
      break;
    case 3:
      deleteFramebuffer(buffer);
      deleteRenderbuffer(mRenderbuffer);
      break;
    case 4:
      deleteFramebuffer(mFramebuffer);
      deleteRenderbuffer(buffer);
      break;
    case 5: case 6: case 7: case 8: case 9:
      deleteFramebuffer(mFramebuffer);
      deleteRenderbuffer(mRenderbuffer);
      break;
    default:
      break;
  }
}

// GL state belongs to a context and every rebuild makes a new one, so createSurface has to run
// this each time.
void NUIOpenglView::initFirstTime() {
  Enable(kTexture2D);
  checkForError(8, 0);
  if (mContext && mContext->API() == 1) {
    MatrixMode(kProjection);
    LoadIdentity();
    // One unit equals one view point, with y growing upwards from 0 at the bottom edge. drawInRect
    // compensates for that in its texture coordinates.
    Orthof(0, static_cast<float>(Bounds().Width()), 0, static_cast<float>(Bounds().Height()), -1, 1);
    MatrixMode(kModelview);
    checkForError(9, 0);
    TexEnvf(kTextureEnv, kTextureEnvMode, static_cast<float>(kReplace));
    checkForError(10, 0);
    EnableClientState(kVertexArray);
    EnableClientState(kTextureCoordArray);
    checkForError(11, 0);
  }
  BlendFunc(kOne, kOneMinusSrcAlpha);
  checkForError(12, 0);
  // Only level 0 is ever uploaded, and the default minification filter expects mipmaps, so without
  // a linear filter the texture would be incomplete and not sampled. Clamping stops the edges from
  // blending with the opposite side.
  TexParameteri(kTexture2D, kTextureMinFilter, static_cast<GLint>(kLinear));
  TexParameteri(kTexture2D, kTextureMagFilter, static_cast<GLint>(kLinear));
  TexParameteri(kTexture2D, kTextureWrapS, static_cast<GLint>(kClampToEdge));
  TexParameteri(kTexture2D, kTextureWrapT, static_cast<GLint>(kClampToEdge));
  checkForError(13, 0);
}

// The buffer names belong to mContext, so it is made current before they are deleted. Afterwards
// no context is current, whichever one was before. With no mContext there is nothing to delete, so
// repeated calls do no harm.
void NUIOpenglView::destroySurface() {
  if (mContext) {
    PL::EAGLContext* old = PL::EAGLContext::Current();
    PL::EAGLContext::SetCurrent(mContext.Get());
    if (mDepthFormat && mDepthBuffer) DeleteRenderbuffersOES(1, &mDepthBuffer);
    if (mRenderbuffer) DeleteRenderbuffersOES(1, &mRenderbuffer);
    if (mFramebuffer) DeleteFramebuffersOES(1, &mFramebuffer);
    (void)old;
  }
  mDepthBuffer = mRenderbuffer = mFramebuffer = 0;
  PL::EAGLContext::SetCurrent(nullptr);
  mContext.Reset();
}

// The surface is remade, not resized, because renderbuffer storage keeps the size the layer had
// when it was allocated.
void NUIOpenglView::LayoutSubviews() {
  mAutoresize = true;
  destroySurface();
  createSurface();
  clearScreen();
}

void NUIOpenglView::setAutoresizesEAGLSurface(bool autoresize) {
  mAutoresize = autoresize;
  if (autoresize) LayoutSubviews();
}

uint32_t NUIOpenglView::nextPowerOf2(uint32_t n) {
  // The counter is 64 bits wide so that doubling can pass 2^31 without wrapping. 480 gives 512,
  // 512 stays 512, 0 gives 2, and anything above 2^31 reaches 2^32 and returns 0.
  uint64_t p = 2;
  while (p < n) p <<= 1;
  return p > UINT32_MAX ? 0 : static_cast<uint32_t>(p);
}

// Both arguments are ignored. The result derives from mActualBounds, the frame given at creation,
// and not from the current bounds.
PL::Rect NUIOpenglView::GetRect(int32_t, int32_t) const {
  return mParent ? mParent->getDisplayRect(mActualBounds) : mActualBounds;
}

PL::Point NUIOpenglView::convertPointFromViewToSurface(PL::Point p) const {
  const PL::Rect b = Bounds();
  if (b.Width() == 0 || b.Height() == 0) return {};
  // Removes the bounds origin, then scales by surface size over view size: with X 10, width 100.4
  // and surface width 100, x = 60.2 gives 50.2 / 100.4 * 100 = 50.
  return {(p.x - b.X()) / b.Width() * mSize.width, (p.y - b.Y()) / b.Height() * mSize.height};
}

PL::Rect NUIOpenglView::convertRectFromViewToSurface(PL::Rect r) const {
  const PL::Rect b = Bounds();
  if (b.Width() == 0 || b.Height() == 0) return {};
  const PL::Point o = convertPointFromViewToSurface(r.origin);
  return PL::Rect(o, {r.Width() / b.Width() * mSize.width, r.Height() / b.Height() * mSize.height});
}

void NUIOpenglView::drawOpenGLFrame(uint32_t w1, uint32_t w2, uint32_t h, const uint8_t* p1, const uint8_t* p2) {
  // Frames refused here leave the remembered sizes untouched, so a size change among them is still
  // noticed on the next accepted frame.
  if (!mParent || mParent->mStreamingProtocol == 2 || !mParent->mVideoSignalPresent || !Superview() ||
      !mDrawFrames || !mParent->mVideoRenderingEnabled) {
    return;
  }
  if (w1 != mPresentWidth1 || w2 != mPresentWidth2 || h != mPresentHeight) {
    mDisplayModeChanged = true;
    mPresentWidth1 = w1;
    mPresentWidth2 = w2;
    mPresentHeight = h;
    mPowerOfHeight = nextPowerOf2(h);
  }
  if (mDisplayModeChanged) {
    mDisplayModeChanged = false;
    // The display rectangle is worked out from the creation frame, so successive changes do not
    // compound. The new bounds must be laid out now, because the next frame draws into the surface
    // that this rebuilds.
    SetBounds(mParent->getDisplayRect(mActualBounds));
    LayoutIfNeeded();
    mMaxS = 1;
    // In the two-plane case only the first h rows of the taller texture hold picture: 480 rows in
    // 512 give 0.9375. A single plane is uploaded at its own height and uses 1. The value then
    // holds until the next change.
    mMaxT = (p1 && p2 && mPowerOfHeight != 0) ? static_cast<float>(h) / static_cast<float>(mPowerOfHeight) : 1.0f;
    return;
  }
  if (!p1 && !p2) return;
  const bool rgba = mColorFormat == PL::kEAGLColorFormatRGBA8;
  const GLint internalFormat = static_cast<GLint>(rgba ? kRGBA : kRGB);
  // BGRA describes only the order of the supplied bytes; the texture's internal format remains
  // RGBA.
  const GLenum format = rgba ? kBGRA_EXT : kRGB;
  const GLenum type = rgba ? kUnsignedByte : kUnsignedShort565;
  const float width = static_cast<float>(Bounds().Width());
  const float height = static_cast<float>(Bounds().Height());
  if (p1 && p2) {
    const uint32_t sum = w1 + w2;
    // Truncation puts the seam on a whole unit, and the second plane takes the remainder so no gap
    // appears: two 320-wide planes in 375 points get 187 and 188.
    const float split = sum == 0 ? 0.0f
                                 : std::trunc(static_cast<float>(w1) * width / static_cast<float>(sum));
    // TexImage2D reads mPowerOfHeight rows and not h, so each plane's buffer must hold that many:
    // 512 rows for a 480-row picture.
    TexImage2D(kTexture2D, 0, internalFormat, static_cast<GLsizei>(w1), static_cast<GLsizei>(mPowerOfHeight), 0,
               format, type, p1);
    drawInRect(PL::Rect(0, 0, split, height));
    // The second plane overwrites the same texture, so the first has to be drawn before this
    // upload.
    TexImage2D(kTexture2D, 0, internalFormat, static_cast<GLsizei>(w2), static_cast<GLsizei>(mPowerOfHeight), 0,
               format, type, p2);
    drawInRect(PL::Rect(split, 0, width - split, height));
  } else {
    // A single plane is the first one; a frame with only a second plane has nothing to upload as one.
    if (!p1) return;
    TexImage2D(kTexture2D, 0, internalFormat, static_cast<GLsizei>(w1), static_cast<GLsizei>(h), 0, format, type, p1);
    drawInRect(PL::Rect(0, 0, width, height));
  }
  swapBuffers();
}

void NUIOpenglView::drawInRect(PL::Rect r) {
  const float x = static_cast<float>(r.X()), y = static_cast<float>(r.Y());
  const float w = static_cast<float>(r.Width()), h = static_cast<float>(r.Height());
  const GLfloat vertices[] = {x, y, 0, x + w, y, 0, x, y + h, 0, x + w, y + h, 0};
  // The corners run bottom left, bottom right, top left, top right. The t value falls from mMaxT
  // at the bottom to 0 at the top, which places the first uploaded row at the top of the picture.
  const GLfloat texcoords[] = {0, mMaxT, mMaxS, mMaxT, 0, 0, mMaxS, 0};
  VertexPointer(3, kFloat, 0, vertices);
  TexCoordPointer(2, kFloat, 0, texcoords);
  DrawArrays(kTriangleStrip, 0, 4);
}

void NUIOpenglView::clearScreen() {
  Clear(kColorBufferBit);
  ClearColor(0, 0, 0, 1);
  swapBuffers();
}

void NUIOpenglView::swapBuffers() {
  PL::EAGLContext* old = PL::EAGLContext::Current();
  if (!old || !mContext) return;
  if (old != mContext.Get()) PL::EAGLContext::SetCurrent(mContext.Get());
  // createSurface leaves the earlier renderbuffer bound, and presenting shows whichever one is
  // bound, so ours is bound here.
  BindRenderbufferOES(kRenderbufferOES, mRenderbuffer);
  // The capture comes before presenting, since the buffer's contents may not survive it. The flag
  // is cleared first, so one request yields at most one picture.
  if (mTakeScreenShot) {
    mTakeScreenShot = false;
    captureView();
  }
  // The caller's context is put back only when presenting fails; after a success mContext stays
  // current.
  if (!mContext->PresentRenderbuffer(kRenderbufferOES) && old != mContext.Get()) PL::EAGLContext::SetCurrent(old);
}

void NUIOpenglView::setCurrentContext() {
  if (mContext) PL::EAGLContext::SetCurrent(mContext.Get());
}

bool NUIOpenglView::isCurrentContext() const { return mContext && PL::EAGLContext::Current() == mContext.Get(); }

void NUIOpenglView::clearCurrentContext() { PL::EAGLContext::SetCurrent(nullptr); }

// Arms a single capture for the next swapBuffers. The pointer is kept bare, so the delegate must
// outlive that call; with null, captureView returns without a picture.
void NUIOpenglView::setScreenshotDelegate(screenshotDelegate* delegate) {
  mScreenshotDelegate = delegate;
  mTakeScreenShot = true;
}

void NUIOpenglView::captureView() {
  GLint width = 0, height = 0;
  GetRenderbufferParameterivOES(kRenderbufferOES, kRenderbufferWidthOES, &width);
  GetRenderbufferParameterivOES(kRenderbufferOES, kRenderbufferHeightOES, &height);
  if (width <= 0 || height <= 0 || !mScreenshotDelegate) return;
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> bottomUp(row * static_cast<size_t>(height));
  PixelStorei(kPackAlignment, 4);
  ReadPixels(0, 0, width, height, kRGBA, kUnsignedByte, bottomUp.data());
  // The image context is upright: the frame buffer's last row is the picture's first.
  std::vector<uint8_t> rgba(bottomUp.size());
  for (GLint y = 0; y < height; ++y)
    std::copy_n(&bottomUp[static_cast<size_t>(height - 1 - y) * row], row, &rgba[static_cast<size_t>(y) * row]);
  const double scale = mEAGLLayer ? mEAGLLayer->ContentsScale() : 1;
  // Pixels divided by the layer's scale give the image size in points: 640 pixels at scale 2 are
  // 320 points.
  PL::Ref<PL::Image> image = PL::Image::Create({width / scale, height / scale}, scale, std::move(rgba));
  mScreenshotDelegate->screenshotTaken(image);
}
