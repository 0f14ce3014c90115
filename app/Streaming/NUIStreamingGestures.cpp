/*
 * Turns a finger's path and tap count into commands for the view. Each move judges the drag afresh
 * from its start point, so the swipe sent on lifting the finger is the one the last move left in
 * mSwipeEvent. A first tap only starts a timer; a second tap ending before it fires cancels it, so
 * the view gets a double tap without a single tap before it.
 */
#include "Streaming/NUIStreamingGestures.h"

#include <cmath>

#include "Streaming/NUIStreamingView.h"

NUIStreamingGestures::NUIStreamingGestures(NUIStreamingView& view) : mView(view) {}

NUIStreamingGestures::~NUIStreamingGestures() {
  if (mTapTimer) mTapTimer->Invalidate();
}

int32_t NUIStreamingGestures::SwipeOf(PL::Point start, PL::Point now) {
  const double dx = std::fabs(start.x - now.x);
  const double dy = std::fabs(start.y - now.y);
  // The sideways test comes first and wins where both fit: a drag from (100,100) to (150,160) has
  // dx 50 and dy 60 and counts as right, not down.
  if (dx >= 40 && dy <= 100) return start.x < now.x ? kSwipeRight : kSwipeLeft;
  if (dy >= 30 && dx <= 80) return start.y > now.y ? kSwipeUp : kSwipeDown;
  return kSwipeNone;
}

void NUIStreamingGestures::TouchesBegan(const PL::Touch& t) {
  if (mView.mAllTouchDisabled) return;
  NUIStreamingBarView* bar = mView.mBarView.Get();
  if (!(t.view && (t.view == bar || t.view->IsDescendantOf(bar)))) mStartTouchPosition = t.LocationIn(&mView);
  mSwipeEvent = kSwipeNone;
}

void NUIStreamingGestures::TouchesMoved(const PL::Touch& t) {
  if (mView.mAllTouchDisabled || mView.mBarPresenter->mIsBarVisible) return;
  mSwipeEvent = SwipeOf(mStartTouchPosition, t.LocationIn(&mView));
}

void NUIStreamingGestures::CancelTap() {
  if (mTapTimer) mTapTimer->Invalidate();
  mTapTimer.Reset();
}

void NUIStreamingGestures::TouchesEnded(const PL::Touch& t) {
  if (mView.mAllTouchDisabled) return;
  if (t.tapCount == 1) {
    CancelTap();
    mTapTimer = PL::Timer::Scheduled(kTapDelay, false, [this](PL::Timer&) { tapTimerTriggered(); });
  } else if (t.tapCount == 2) {
    CancelTap();
    if (!mView.mBarPresenter->mIsBarVisible) mView.Send(EStreamingViewDoubleTapCmd);
  } else {
    CancelTap();
    if (mView.mBtnAndSwipeDisabled) return;
    static constexpr int32_t kSwipeCommands[] = {0, EStreamingViewSwipeRightCmd, EStreamingViewSwipeLeftCmd,
                                                 EStreamingViewSwipeUpCmd, EStreamingViewSwipeDownCmd};
    // The swipe value indexes the table, whose slot 0 is filler that the range check keeps from
    // being sent.
    if (mSwipeEvent >= kSwipeRight && mSwipeEvent <= kSwipeDown) mView.Send(kSwipeCommands[mSwipeEvent]);
  }
}

void NUIStreamingGestures::tapTimerTriggered() {
  mTapTimer.Reset();
  mView.Send(EStreamingViewTapCmd);
  mView.mBarPresenter->togglePerTap();
}
