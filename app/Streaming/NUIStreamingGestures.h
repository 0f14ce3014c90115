// NUIStreamingGestures: turns touches on the streaming screen's picture into view commands. A drag makes a
// swipe (47-50) while the bar is hidden, a single tap 51 after 0.2 s (and the bar toggles), a double tap 52
// while the bar is hidden. Nothing is sent while every touch is off (mAllTouchDisabled of the screen), and
// no swipe while the buttons and swipes are off (mBtnAndSwipeDisabled).
//
// Owned by its NUIStreamingView (mGestures), whose touch handlers forward here. The tap timer calls back with
// this part as a plain pointer; the destructor ends it. Main thread only.
#pragma once

#include <cstdint>

#include "platform/ui/Timer.h"
#include "platform/ui/View.h"

class NUIStreamingView;

class NUIStreamingGestures {
 public:
  static constexpr double kTapDelay = 0.2;
  // The swipes a drag may make (mSwipeEvent).
  enum ESwipe : int32_t { kSwipeNone = 0, kSwipeRight = 1, kSwipeLeft = 2, kSwipeUp = 3, kSwipeDown = 4 };

  explicit NUIStreamingGestures(NUIStreamingView& view);
  ~NUIStreamingGestures();
  NUIStreamingGestures(const NUIStreamingGestures&) = delete;
  NUIStreamingGestures& operator=(const NUIStreamingGestures&) = delete;

  void TouchesBegan(const PL::Touch& t);
  void TouchesMoved(const PL::Touch& t);
  void TouchesEnded(const PL::Touch& t);
  void tapTimerTriggered();
  // The swipe of a drag from start to now: sideways by 40 points or more and up or down by 100 at most is
  // horizontal, else up or down by 30 or more and sideways by 80 at most is vertical, else none.
  static int32_t SwipeOf(PL::Point start, PL::Point now);

  PL::Point mStartTouchPosition;
  int32_t mSwipeEvent = kSwipeNone;
  PL::Ref<PL::Timer> mTapTimer;

 private:
  void CancelTap();

  NUIStreamingView& mView;
};
