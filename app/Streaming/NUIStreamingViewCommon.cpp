// The video methods of the streaming view: protocol choice, the frame path, display rectangles, the
// video-signal state, the audio-only picture and stopping.
#include <cmath>

#include "Common/UIText.h"
#include "Streaming/NUIStreamingView.h"
#include "platform/RunLoop.h"
#include "platform/ui/DeviceInfo.h"
#include "platform/ui/Screen.h"

namespace {
constexpr const char* kAudioOnlyPicture = "audioOnlyChannelBG.png";

// Truncation to an unsigned whole number (a negative value gives 0), back in single precision.
float TruncUnsigned(float v) { return v <= 0 ? 0.0f : static_cast<float>(static_cast<uint32_t>(v)); }
// Truncation to a signed whole number.
float TruncSigned(float v) { return static_cast<float>(static_cast<int32_t>(v)); }
}  // namespace

// The first call wins: later ones return until IndicateStopping clears mSetProtocolCalled. Any
// protocol other than HTTP gets the native OpenGL surface, placed at index 0 so that it lies
// beneath the other subviews.
void NUIStreamingView::setStreamingProtocol(int32_t protocol) {
  if (mSetProtocolCalled) return;
  mStreamingProtocol = protocol;
  if (protocol != EStreamingProtocolHttp) {
    mOpenglView = PL::Make<NUIOpenglView>(Bounds(), this);
    InsertSubviewAt(mOpenglView.Get(), 0);
    mBarView->refreshSliderControl();
  }
  mSetProtocolCalled = true;
}

// Drawing is switched off first, then the timer stops, and the surface is dropped last, because
// ClearScreen works through mOpenglView and would do nothing once that is reset.
void NUIStreamingView::IndicateStopping() {
  if (mStreamingProtocol != EStreamingProtocolHttp) {
    if (mOpenglView) mOpenglView->mDrawFrames = false;
    stopVideoRenderTimer();
    if (mOpenglView) {
      mOpenglView->mPresentWidth1 = mOpenglView->mPresentWidth2 = mOpenglView->mPresentHeight = 0;
      ClearScreen();
      mOpenglView->RemoveFromSuperview();
      // The surface was built with this view as its parent. Cutting the link keeps it from
      // reaching back here should something else still hold a reference to it.
      mOpenglView->mParent = nullptr;
      mOpenglView.Reset();
    }
  } else if (mHttpPlayer->mMoviePlayer) {
    mHttpPlayer->stopHttpMoviePlayer();
  }
  // Lets setStreamingProtocol choose again for the next session.
  mSetProtocolCalled = false;
  mHttpPlayer->mPlayerStartTimeAfterPause.reset();
  // Wipes the password but keeps the error handler, which Clear would drop as well.
  mHttpPlayer->mStreamKeySnapshot->ClearSecrets();
}

void NUIStreamingView::stopVideoRenderTimer() {
  if (mTimer) mTimer->Invalidate();
  mTimer.Reset();
}

// Without a surface, as under HTTP or before a protocol is chosen, this call has no effect and is
// not remembered for later.
void NUIStreamingView::initOpengl(const char* colorFormat) {
  if (mOpenglView) mOpenglView->initOpengl(colorFormat);
}

void NUIStreamingView::DrawOpenGLFrame(uint32_t width1, uint32_t width2, uint32_t height, const uint8_t* buf1,
                                       const uint8_t* buf2) {
  if (mOpenglView) mOpenglView->drawOpenGLFrame(width1, width2, height, buf1, buf2);
}

void NUIStreamingView::ClearScreen() {
  if (mOpenglView) mOpenglView->clearScreen();
}

void NUIStreamingView::SetVideoSignalState(bool present, int32_t event) {
  mCalls.push_back(std::string("SetVideoSignalState:") + (present ? "YES" : "NO") + " WithEvent:" + std::to_string(event));
  // Must be set before showHideNoVideoSignal, which reads this flag instead of taking an argument.
  mVideoSignalPresent = present;
  showHideNoVideoSignal();
  if (!present) {
    if (mStreamingProtocol != EStreamingProtocolHttp) ClearScreen();
    SetNoVideoSignalText(event);
    // Without a picture the second screen's window goes.
    PL::Ref<PL::Window>& window = mHttpPlayer->externalWindow;
    // The variable is a reference to the player's own member, so Reset empties externalWindow
    // itself and a later transfer to the second screen builds a new window.
    if (window) {
      window->SetHidden(true);
      window.Reset();
    }
  }
}

void NUIStreamingView::showHideNoVideoSignal() {
  // An audio-only picture on display takes precedence, so the no-signal view is neither added nor
  // removed while it is up. setAudioOnlyChannel removes the picture before it calls this method.
  if (mAudioOnlyChannelImageView && mAudioOnlyChannelImageView->Superview()) return;
  if (!mNoVideoSignalView) return;
  if (mVideoSignalPresent) {
    mNoVideoSignalView->RemoveFromSuperview();
  } else if (mNoVideoSignalView->Superview() != this) {
    InsertSubviewBelow(mNoVideoSignalView.Get(), mBarView.Get());
  }
}

void NUIStreamingView::SetNoVideoSignalText(int32_t event) {
  if (!mNoVideoSignalView) return;
  const char* key = nullptr;
  switch (event) {
    case 3: key = "NoVideoSignalUnSupportedInputText"; break;
    case 10001: key = "HDMIStatusNotConnectedMessage"; break;
    case 10002: key = "HDMIStatusNoVideoMessage"; break;
    case 10003: key = "HDMIStatusHDCPOnMessage"; break;
    default: return;  // any other event keeps the text shown
  }
  mNoVideoSignalView->setText(UILocalizedString(key));
}

// The call is recorded under both protocols, but the flag changes only when the protocol is not
// HTTP.
void NUIStreamingView::SetVideoRenderingState(bool enabled) {
  mCalls.push_back(std::string("SetVideoRenderingState:") + (enabled ? "1" : "0"));
  if (mStreamingProtocol != EStreamingProtocolHttp) mVideoRenderingEnabled = enabled;
}

void NUIStreamingView::AnimationStopped() {
  if (mOpenglView) mOpenglView->mDrawFrames = true;
  mClearScreenAtStart = true;
}

// Fits the picture's shape into the given rectangle and centres it, then enlarges it if zoom is
// on. With origin 0, a 1024 by 768 area in letterbox mode gives a height of 1024 * 9 / 16 = 576
// and a top of (768 - 576) / 2 = 96.
PL::Rect NUIStreamingView::getDisplayRect(PL::Rect rect) const {
  const float X = static_cast<float>(rect.X()), Y = static_cast<float>(rect.Y());
  const float W = static_cast<float>(rect.Width()), H = static_cast<float>(rect.Height());
  const float w = W - X, h = H - Y;
  // f is the zoom factor: 4/3 by default, 16/9 on a phone whose screen is taller than 480.
  float f = 4.0f / 3.0f;
  if (PL::DeviceInfo::UserInterfaceIdiom() == PL::DeviceInfo::kIdiomPhone && PL::Screen::Main().Bounds().Height() > 480) {
    f = 16.0f / 9.0f;
  }
  const int32_t mode = mOptionsDisplayModeValue;
  // Auto mode follows the content flag, which an engine thread may change, hence the atomic load.
  // Every mode other than letterbox and auto falls through to the 4:3 box.
  const bool box169 = mode == EVideoDisplayModeLetterbox || (mode == EVideoDisplayModeAuto && !mContent43.load());
  if (box169) {
    const float BH = TruncUnsigned(w * 9.0f * 0.0625f);
    const float BY = TruncUnsigned((h - BH) * 0.5f);
    if (!mZoomDisplay) return PL::Rect(X, BY, W, BH);
    const float ZW = TruncUnsigned(w * f);
    const float ZH = TruncUnsigned((BH - BY) * f);
    // Zooming grows the box about its centre, so the origin can go negative and needs the signed
    // truncation; TruncUnsigned would turn it into 0.
    return PL::Rect(TruncSigned(X - (ZW - W) * 0.5f), TruncSigned(BY - (ZH - BH) * 0.5f), ZW, ZH);
  }
  // An area of 568 by 320 gives a width of 426 (426.67 cut) and a left edge of (568 - 426) / 2 =
  // 71.
  const float BW = TruncUnsigned(h * 4.0f / 3.0f);
  const float BX = TruncUnsigned((w - BW) * 0.5f);
  if (!mZoomDisplay) return PL::Rect(BX, Y, BW, H);
  const float ZW = TruncUnsigned((BW - BX) * f);
  const float ZH = TruncUnsigned(h * f);
  return PL::Rect(TruncSigned(BX - (ZW - BW) * 0.5f), TruncSigned(Y - (ZH - H) * 0.5f), ZW, ZH);
}

// Zoom is a toggle kept apart from the stored mode, so letterbox followed by zoom twice ends in
// plain letterbox again.
void NUIStreamingView::setMOptionsDisplayMode(int32_t mode) {
  if (mode == EVideoDisplayModeZoom) {
    mZoomDisplay = !mZoomDisplay;
  } else {
    mOptionsDisplayModeValue = mode;
  }
  displayModeChanged();
}

void NUIStreamingView::setMContent_Is_4_3(bool is43) {
  // The exchange stores the new value and returns the old one in one atomic step, so a repeated
  // value causes no new layout.
  if (mContent43.exchange(is43) == is43) return;
  if (SE_Platform::RunLoop::IsMainThread()) {
    displayModeChanged();
    return;
  }
  // From an engine thread: the view is touched only on the main loop.
  PL::Ref<NUIStreamingView> self(this);
  SE_Platform::RunLoop::Main().Perform([self] { self->displayModeChanged(); });
}

void NUIStreamingView::displayModeChanged() {
  // The HTTP protocol's player view is laid out again at once; the native surface re-lays on its next
  // frame.
  if (mStreamingProtocol != EStreamingProtocolHttp && mOpenglView) mOpenglView->detectedChangeInDisplayMode();
  if (mStreamingProtocol == EStreamingProtocolHttp) mHttpPlayer->setMediaPlayerDisplayMode();
}

// The delegate goes straight to the surface and is not kept here, so it must be set after
// setStreamingProtocol has created one.
void NUIStreamingView::setScreenshotDelegate(screenshotDelegate* delegate) {
  if (mOpenglView) mOpenglView->setScreenshotDelegate(delegate);
}

// Engine callback whose untyped pointer must be a NUIStreamingView. The frame is passed on in the
// calling thread, unlike the work of EngineAspect, which is queued on the main loop.
void NUIStreamingView::EngineDraw(void* view, uint32_t width1, uint32_t width2, uint32_t height, const uint8_t* buf1,
                                  const uint8_t* buf2) {
  if (!view) return;
  static_cast<NUIStreamingView*>(view)->DrawOpenGLFrame(width1, width2, height, buf1, buf2);
}

void NUIStreamingView::EngineAspect(void* view, float, float, float aspectWidth, float aspectHeight, _SE_Rect,
                                    uint8_t videoPresent, uint32_t colourFormat) {
  // Calls made on the main thread are ignored.
  if (!view || SE_Platform::RunLoop::IsMainThread()) return;
  PL::Ref<NUIStreamingView> self(static_cast<NUIStreamingView*>(view));
  // A colour format of 16 selects RGBA8 and any other value RGB565. The queued task captures just
  // the pointer, so it must refer to a constant that outlives this call.
  const char* format = colourFormat == 16 ? PL::kEAGLColorFormatRGBA8 : PL::kEAGLColorFormatRGB565;
  SE_Platform::RunLoop& main = SE_Platform::RunLoop::Main();
  main.Perform([self, format] { self->initOpengl(format); });
  if (videoPresent == 1) {
    main.Perform([self] { self->SetVideoPresent(); });
  } else {
    main.Perform([self] { self->SetVideoAbsent(); });
  }
  // The comparison is exact: 4 and 3 count as 4:3, while 8 and 6 do not.
  self->setMContent_Is_4_3(aspectWidth == 4.0f && aspectHeight == 3.0f);
  // This thread's reference goes back on the main loop, so the view is never released here.
  main.Perform([last = std::move(self)] {});
}

// ---- Audio-only picture

void NUIStreamingView::setAudioOnlyChannel(bool audioOnly) {
  mAudioOnlyChannel = audioOnly;
  // Without a signal the flag is stored but the pictures stay as they are.
  if (!mVideoSignalPresent) return;
  if (!audioOnly) {
    if (mAudioOnlyChannelImageView) {
      mAudioOnlyChannelImageView->RemoveFromSuperview();
      mAudioOnlyChannelImageView.Reset();
    }
    showHideNoVideoSignal();
    return;
  }
  if (!mAudioOnlyChannelImageView) {
    mAudioOnlyChannelImageView = PL::Make<PL::ImageView>(Bounds());
    mAudioOnlyChannelImageView->SetImage(PL::Image::Named(kAudioOnlyPicture));
  }
  if (!mAudioOnlyChannelImageView->Superview()) InsertSubviewBelow(mAudioOnlyChannelImageView.Get(), mBarView.Get());
}
