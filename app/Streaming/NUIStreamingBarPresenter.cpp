/*
 * Turns each request to show or hide the bar into one fade and lets the fade's end decide what
 * follows. mIsBarVisible changes when the fade starts, so taps and volume changes act on the state
 * the bar is heading for. Touches go off with every fade and come back only in AnimationDidStop,
 * which then either sends a waiting button command or starts the hide timer for a bar that has
 * just come up.
 */
#include "Streaming/NUIStreamingBarPresenter.h"

#include "Streaming/NUIStreamingView.h"
#include "platform/ui/Application.h"

NUIStreamingBarPresenter::NUIStreamingBarPresenter(NUIStreamingView& view) : mView(view) {}

NUIStreamingBarPresenter::~NUIStreamingBarPresenter() {
  if (mBarViewTimer) mBarViewTimer->Invalidate();
  if (NUIStreamingBarView* bar = mView.mBarView.Get()) {
    // The fade's report must not reach this part once it is gone.
    for (const PL::Layer::Running& r : bar->GetLayer()->Animations()) r.animation->SetDelegate(nullptr);
    bar->GetLayer()->RemoveAllAnimations();
  }
}

void NUIStreamingBarPresenter::showAtStart() {
  mIsBarVisible = true;
  reStartTimer();
}

void NUIStreamingBarPresenter::togglePerTap() {
  if (mIsBarVisible) {
    hideBarViewAndSliderControlWithAnimation(true);
  } else if (!mButtonPressed) {
    hideBarViewAndSliderControlWithAnimation(false);
  }
}

void NUIStreamingBarPresenter::hideBarViewAndSliderControlWithAnimation(bool hide) {
  mView.SetUserInteractionEnabled(false);
  // A timer left running could fire in the middle of the fade and start a second one.
  stopTimer();
  mIsBarVisible = !hide;
  mView.mBarView->hideSliderControl(hide);
  mView.mBarView->SetHidden(hide);
  auto fade = PL::Make<PL::Transition>();
  fade->SetType(PL::Transition::Type::Fade);
  fade->SetDuration(kBarFadeDuration);
  fade->SetTiming(hide ? PL::TimingFunction::EaseInEaseOut : PL::TimingFunction::EaseOut);
  fade->SetDelegate(this);
  mView.mBarView->GetLayer()->AddAnimation(fade, NUIStreamingView::kFadeAnimationKey);
  PL::Application::Shared().SetStatusBarHidden(hide, hide);
}

void NUIStreamingBarPresenter::AnimationDidStop(PL::Animation&, bool) {
  mView.SetUserInteractionEnabled(true);
  if (mButtonPressed) {
    // Cleared before Send, so the command runs with no press pending.
    mButtonPressed = false;
    stopTimer();
    PL::Application::Shared().SetStatusBarHidden(true, false);
    mView.Send(static_cast<int32_t>(mButtonTag));
  } else if (mIsBarVisible) {
    reStartTimer();
  }
}

void NUIStreamingBarPresenter::reStartTimer() {
  stopTimer();
  mBarViewTimer = PL::Timer::Scheduled(kBarHideDelay, false, [this](PL::Timer&) { barViewTimerTriggered(); });
}

void NUIStreamingBarPresenter::stopTimer() {
  if (mBarViewTimer) mBarViewTimer->Invalidate();
  mBarViewTimer.Reset();
}

void NUIStreamingBarPresenter::barViewTimerTriggered() {
  // The timer has already fired, so its handle is dropped and the hide below finds nothing to
  // invalidate.
  mBarViewTimer.Reset();
  if (mView.Superview()) hideBarViewAndSliderControlWithAnimation(true);
}

void NUIStreamingBarPresenter::volumeChanged() {
  if (mIsBarVisible) reStartTimer();
}

void NUIStreamingBarPresenter::buttonPressed(PL::Button* button) {
  if (!button) return;
  // The tag is copied at the press because a slot may be refilled during the fade: slot 1 going
  // from guide to IR changes 39 to 40, yet 39 is still sent.
  mButtonTag = static_cast<uint32_t>(button->Tag());
  mButtonPressed = true;
  hideBarViewAndSliderControlWithAnimation(true);
}
