// NUIStreamingBarPresenter: shows and hides the streaming screen's bar. The bar fades in and out in 0.3 s
// (the screen takes no touches during a fade, the status bar follows the bar) and hides itself 5 s after its
// last use; a bar button hides the bar and its command follows when the fade has ended.
//
// Owned by its NUIStreamingView (mBarPresenter); the bar view itself is the screen's (mBarView). This part
// is the fade's delegate, and the hide timer calls back with it as a plain pointer: the destructor ends both.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/ui/Control.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Timer.h"

class NUIStreamingView;

class NUIStreamingBarPresenter : public PL::AnimationDelegate {
 public:
  static constexpr double kBarHideDelay = 5.0;
  static constexpr double kBarFadeDuration = 0.3;

  explicit NUIStreamingBarPresenter(NUIStreamingView& view);
  ~NUIStreamingBarPresenter() override;
  NUIStreamingBarPresenter(const NUIStreamingBarPresenter&) = delete;
  NUIStreamingBarPresenter& operator=(const NUIStreamingBarPresenter&) = delete;

  // The screen's first appearance: the bar is up and its hide timer runs.
  void showAtStart();
  // A tap on the picture: the bar goes if it is up, else comes unless a button's fade is under way.
  void togglePerTap();
  void hideBarViewAndSliderControlWithAnimation(bool hide);
  void AnimationDidStop(PL::Animation& animation, bool finished) override;
  void reStartTimer();
  void stopTimer();
  void barViewTimerTriggered();
  void volumeChanged();
  void buttonPressed(PL::Button* button);

  bool mIsBarVisible = false;
  PL::Ref<PL::Timer> mBarViewTimer;
  bool mButtonPressed = false;
  uint32_t mButtonTag = 0;

 private:
  NUIStreamingView& mView;
};
