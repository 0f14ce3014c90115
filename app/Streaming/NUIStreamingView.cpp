#include "Streaming/NUIStreamingView.h"

#include <cmath>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "platform/ui/Application.h"

namespace {
constexpr const char* kBufferingBackground = "bufferingBGImage.png";
}

NUIStreamingView::NUIStreamingView(NUIViewSwitching* protocolObject, bool tacLoggedIn)
    : mProtocolObject(protocolObject), mIsTACLoggedIn(tacLoggedIn) {
  mViewDict = UIGetViewDict("NUIStreamingView");
  SetFrame(UIGetRectFromDictionary(mViewDict.Find("ViewRect"), EControlAlignmentScale));
  mBarView = PL::Make<NUIStreamingBarView>(
      UIGetRectFromDictionary(mViewDict.Find("ControlBarRect"), EControlAlignmentScale), tacLoggedIn, this);
  AddSubview(mBarView.Get());
  mAudioOnlyChannel = false;
  mIsBarVisible = false;
  mBtnAndSwipeDisabled = false;
  mNoVideoSignalView = PL::Make<NUINoVideoSignalView>(UILocalizedString("NoVideoSignalText"));
  mAllTouchDisabled = false;
  mDontShowControlBarAtStart = false;
  setMOptionsDisplayMode(EVideoDisplayModeAuto);
  setMContent_Is_4_3(false);
  mHttpBitrate = -1;

  const PL::Rect buffering = UIGetRectFromDictionary(mViewDict.Find("BufferingLabelRect"), EControlAlignmentRight);
  mBufferLavel = MakeOverlayLabel(buffering);
  mBufferBgImageView = PL::Make<PL::ImageView>(
      PL::Rect(buffering.X() - 10, buffering.Y(), buffering.Width() + 20, buffering.Height()));
  mBufferBgImageView->SetImage(PL::Image::Named(kBufferingBackground));

  mFirstTimeAddedToWindow = false;
  mVidSwitchTextLabel =
      MakeOverlayLabel(UIGetRectFromDictionary(mViewDict.Find("VideoSwitchLabelRect"), EControlAlignmentScale));
  mVidSwitchTextBg = PL::Make<PL::ImageView>(
      UIGetRectFromDictionary(mViewDict.Find("VideoSwitchLabelBackgroundRect"), EControlAlignmentScale));
  mVidSwitchTextBg->SetImage(PL::Image::Named(kBufferingBackground));

  mVideoSignalPresent = true;
  mSetProtocolCalled = false;
  addHttpNotifications();
  mMoviePlayerShowInExternalWindow = mExternalDeviceConnected = mFirstTimeExternalPlay = false;
  addComponentCabelConnectedNotification();
}

NUIStreamingView::~NUIStreamingView() {
  removeHttpNotifications();
  removeComponentCableNotification();
  mStreamKeySnapshot->Clear();
  if (mMoviePlayer) mMoviePlayer->stop();
  for (PL::Ref<PL::Timer>* t : {&mMoviePausedTimer, &mTimerRestartPlayer, &mGetSegDwnDurTimer, &mPlayRateTimer, &mPrechargeTimer})
    if (*t) (*t)->Invalidate();
  if (mTapTimer) mTapTimer->Invalidate();
  if (mBarViewTimer) mBarViewTimer->Invalidate();
  if (mLowMemTimer) mLowMemTimer->Invalidate();
  stopVideoRenderTimer();
  if (mBarView) {
    mBarView->mParent = nullptr;
    // The fade's report must not reach this view once it is gone.
    for (const PL::Layer::Running& r : mBarView->GetLayer()->Animations()) r.animation->SetDelegate(nullptr);
    mBarView->GetLayer()->RemoveAllAnimations();
  }
  if (mOpenglView) mOpenglView->mParent = nullptr;
}

PL::Ref<PL::Label> NUIStreamingView::MakeOverlayLabel(PL::Rect frame) {
  auto label = PL::Make<PL::Label>(frame);
  label->SetBackgroundColor(PL::Color::White(0, 0));
  label->SetTextColor(PL::Color::White(1, 1));
  label->SetAlignment(PL::TextAlignment::Center);
  label->SetFont(PL::Font::BoldSystem(12));
  return label;
}

void NUIStreamingView::Send(int32_t command) {
  if (mProtocolObject) mProtocolObject->handleCommand(command, nullptr);
}

void NUIStreamingView::DidMoveToWindow() {
  if (mFirstTimeAddedToWindow) return;
  mFirstTimeAddedToWindow = true;
  if (Superview()) {
    if (mDontShowControlBarAtStart) {
      hideBarViewAndSliderControlWithAnimation(true);
    } else {
      mIsBarVisible = true;
      reStartTimer();
    }
  } else {
    stopTimer();
  }
}

// ---- Touches (timers and the fade call back with this view as a plain pointer: the destructor stops them)

void NUIStreamingView::TouchesBegan(const PL::Touch& t) {
  if (mAllTouchDisabled) return;
  if (!(t.view && (t.view == mBarView.Get() || t.view->IsDescendantOf(mBarView.Get())))) {
    mStartTouchPosition = t.LocationIn(this);
  }
  mSwipeEvent = 0;
}

void NUIStreamingView::TouchesMoved(const PL::Touch& t) {
  if (mAllTouchDisabled || mIsBarVisible) return;
  const PL::Point p = t.LocationIn(this);
  const double dx = std::fabs(mStartTouchPosition.x - p.x);
  const double dy = std::fabs(mStartTouchPosition.y - p.y);
  if (dx >= 40 && dy <= 100) {
    mSwipeEvent = mStartTouchPosition.x < p.x ? 1 : 2;
  } else if (dy >= 30 && dx <= 80) {
    mSwipeEvent = mStartTouchPosition.y > p.y ? 3 : 4;
  } else {
    mSwipeEvent = 0;
  }
}

void NUIStreamingView::TouchesEnded(const PL::Touch& t) {
  if (mAllTouchDisabled) return;
  auto cancelTap = [this] {
    if (mTapTimer) mTapTimer->Invalidate();
    mTapTimer.Reset();
  };
  if (t.tapCount == 1) {
    cancelTap();
    mTapTimer = PL::Timer::Scheduled(kTapDelay, false, [this](PL::Timer&) { tapTimerTriggered(); });
  } else if (t.tapCount == 2) {
    cancelTap();
    if (!mIsBarVisible) Send(EStreamingViewDoubleTapCmd);
  } else {
    cancelTap();
    if (mBtnAndSwipeDisabled) return;
    static constexpr int32_t kSwipeCommands[] = {0, EStreamingViewSwipeRightCmd, EStreamingViewSwipeLeftCmd,
                                                 EStreamingViewSwipeUpCmd, EStreamingViewSwipeDownCmd};
    if (mSwipeEvent >= 1 && mSwipeEvent <= 4) Send(kSwipeCommands[mSwipeEvent]);
  }
}

void NUIStreamingView::tapTimerTriggered() {
  mTapTimer.Reset();
  Send(EStreamingViewTapCmd);
  if (mIsBarVisible) {
    hideBarViewAndSliderControlWithAnimation(true);
  } else if (!mButtonPressed) {
    hideBarViewAndSliderControlWithAnimation(false);
  }
}

// ---- The bar

void NUIStreamingView::hideBarViewAndSliderControlWithAnimation(bool hide) {
  SetUserInteractionEnabled(false);
  stopTimer();
  mIsBarVisible = !hide;
  mBarView->hideSliderControl(hide);
  mBarView->SetHidden(hide);
  auto fade = PL::Make<PL::Transition>();
  fade->SetType(PL::Transition::Type::Fade);
  fade->SetDuration(kBarFadeDuration);
  fade->SetTiming(hide ? PL::TimingFunction::EaseInEaseOut : PL::TimingFunction::EaseOut);
  fade->SetDelegate(this);
  mBarView->GetLayer()->AddAnimation(fade, kFadeAnimationKey);
  PL::Application::Shared().SetStatusBarHidden(hide, hide);
}

void NUIStreamingView::AnimationDidStop(PL::Animation&, bool) {
  SetUserInteractionEnabled(true);
  if (mButtonPressed) {
    mButtonPressed = false;
    stopTimer();
    PL::Application::Shared().SetStatusBarHidden(true, false);
    Send(static_cast<int32_t>(mButtonTag));
  } else if (mIsBarVisible) {
    reStartTimer();
  }
}

void NUIStreamingView::reStartTimer() {
  stopTimer();
  mBarViewTimer = PL::Timer::Scheduled(kBarHideDelay, false, [this](PL::Timer&) { barViewTimerTriggered(); });
}

void NUIStreamingView::stopTimer() {
  if (mBarViewTimer) mBarViewTimer->Invalidate();
  mBarViewTimer.Reset();
}

void NUIStreamingView::barViewTimerTriggered() {
  mBarViewTimer.Reset();
  if (Superview()) hideBarViewAndSliderControlWithAnimation(true);
}

void NUIStreamingView::volumeChanged() {
  if (mIsBarVisible) reStartTimer();
}

void NUIStreamingView::buttonPressed(PL::Button* button) {
  if (!button) return;
  mButtonTag = static_cast<uint32_t>(button->Tag());
  mButtonPressed = true;
  hideBarViewAndSliderControlWithAnimation(true);
}

void NUIStreamingView::setTACLoggedIn(bool loggedIn) {
  if (loggedIn == mIsTACLoggedIn) return;
  mIsTACLoggedIn = loggedIn;
  mBarView->setTACLoggedIn(loggedIn);
}

void NUIStreamingView::disableButtonAndSwipeGesture(bool disable) {
  mBtnAndSwipeDisabled = disable;
  mBarView->setAllBtnDisabled(disable);
}

void NUIStreamingView::addViewAsSubView(PL::View* view) {
  if (view) InsertSubviewBelow(view, mBarView.Get());
}

// ---- Labels

void NUIStreamingView::showBufferingLevelText(bool show) {
  if (mLowMemTimer && mLowMemTimer->IsValid()) return;
  const bool onScreen = mBufferLavel->Superview() != nullptr;
  if (show && !onScreen) {
    AddSubview(mBufferBgImageView.Get());
    AddSubview(mBufferLavel.Get());
  } else if (!show && onScreen) {
    mBufferBgImageView->RemoveFromSuperview();
    mBufferLavel->RemoveFromSuperview();
  }
}

void NUIStreamingView::setBufferingLevelText(const std::string& text) {
  if (mLowMemTimer && mLowMemTimer->IsValid()) return;
  if (mBufferLavel->Superview()) mBufferLavel->SetText(text);
}

void NUIStreamingView::showLowMemoryText() {
  if (mLowMemTimer) mLowMemTimer->Invalidate();
  mLowMemTimer = PL::Timer::Scheduled(kLowMemoryTextSeconds, false, [this](PL::Timer&) { lowMemTimerTriggered(); });
  if (!mBufferLavel->Superview()) {
    AddSubview(mBufferBgImageView.Get());
    AddSubview(mBufferLavel.Get());
  }
  mBufferLavel->SetText(UILocalizedString("SystemLowMemoryMsg"));
}

void NUIStreamingView::lowMemTimerTriggered() {
  if (mBufferLavel->Superview()) {
    mBufferBgImageView->RemoveFromSuperview();
    mBufferLavel->RemoveFromSuperview();
  }
  if (mLowMemTimer) mLowMemTimer->Invalidate();
  mLowMemTimer.Reset();
}

void NUIStreamingView::showVideoQualitySwitchingText(int32_t quality) {
  mCalls.push_back("showVideoQualitySwitchingText:" + std::to_string(quality));
  if (!mVidSwitchTextBg->Superview()) AddSubview(mVidSwitchTextBg.Get());
  if (!mVidSwitchTextLabel->Superview()) AddSubview(mVidSwitchTextLabel.Get());
  const char* key = quality == 1   ? "VidQualitySwitchHighText"
                    : quality == 0 ? "VidQualitySwitchAutoText"
                                   : "VidQualitySwitchStandardText";
  mVidSwitchTextLabel->SetText(UILocalizedString(key));
}

void NUIStreamingView::hideVideoQualitySwitchingText() {
  mVidSwitchTextBg->RemoveFromSuperview();
  mVidSwitchTextLabel->RemoveFromSuperview();
}
