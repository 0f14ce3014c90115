// The scroll view: a view whose bounds origin (the content offset) moves over a larger content area, by
// touch or in code.
//
// Content: subviews lie in content coordinates; ContentSize() is the area that may be scrolled. The offset
// stays within 0 .. content - bounds on each axis (0 on an axis whose content is not larger than the
// bounds), except while the drag of a bouncing scroll view pulls past an edge (by half the finger's
// movement); on release it goes back to the edge.
//
// Touches: while scrolling is enabled the scroll view takes every touch inside it. A touch that moves
// kDragThreshold points or more from where it began becomes a drag: the delegate's WillBeginDragging, then
// the offset follows the finger (DidScroll at each change), and on release DidEndDragging(willDecelerate).
// The release speed is the last move's distance over its time on the main loop's clock (0 when the finger
// rested kRestSeconds or longer before lifting). Decelerating runs on main-loop timers every kTickSeconds:
// without paging the speed decays by kDecelerationRate per millisecond until it falls below kStopSpeed or
// the offset reaches an edge (a release below kFlingSpeed does not decelerate); with paging the offset moves
// in kSettleSeconds to the next page in the direction of a release of kFlingSpeed or more, else to the
// nearest page. DidEndDecelerating follows. A touch that ends without dragging reaches the content view
// under the point where it began as one began-and-ended pair (a tap, so content controls act on release);
// a cancelled one reaches nothing. A new touch stops a deceleration where it is (DidEndDecelerating is
// still reported).
//
// SetContentOffset(animated) moves in kSettleSeconds and then calls DidEndScrollingAnimation; without
// animation it moves at once (DidScroll only). With the instant-animation setting every movement ends on
// the next turn of the main loop. The delegate is not retained. Main thread only.
#pragma once

#include <chrono>
#include <string>

#include "platform/RunLoop.h"
#include "platform/ui/Timer.h"
#include "platform/ui/View.h"

namespace PL {

class ScrollView;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void ScrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
  virtual void ScrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
  virtual void ScrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {
    (void)scrollView, (void)willDecelerate;
  }
  virtual void ScrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
  virtual void ScrollViewDidEndScrollingAnimation(ScrollView& scrollView) { (void)scrollView; }
};

class ScrollView : public View {
 public:
  static constexpr double kDragThreshold = 10;     // points
  static constexpr double kTickSeconds = 1.0 / 60;
  static constexpr double kDecelerationRate = 0.998;  // speed kept per millisecond
  static constexpr double kStopSpeed = 10;         // points per second
  static constexpr double kFlingSpeed = 100;       // points per second
  static constexpr double kSettleSeconds = 0.3;
  static constexpr double kRestSeconds = 0.1;

  explicit ScrollView(Rect frame = {});
  ~ScrollView() override;
  std::string ClassName() const override { return "ScrollView"; }

  Size ContentSize() const { return m_contentSize; }
  void SetContentSize(Size size) { m_contentSize = size; }
  Point ContentOffset() const { return Bounds().origin; }
  // Stops any movement, then moves to offset (kept within the content).
  void SetContentOffset(Point offset, bool animated = false);
  // Moves the least distance that shows rect (in content coordinates) within the bounds; nothing when it is
  // shown already.
  void ScrollRectToVisible(Rect rect, bool animated);

  ScrollViewDelegate* Delegate() const { return m_delegate; }
  void SetDelegate(ScrollViewDelegate* d) { m_delegate = d; }
  bool IsScrollEnabled() const { return m_scrollEnabled; }
  void SetScrollEnabled(bool e) { m_scrollEnabled = e; }
  bool IsPagingEnabled() const { return m_paging; }
  void SetPagingEnabled(bool p) { m_paging = p; }
  bool Bounces() const { return m_bounces; }
  void SetBounces(bool b) { m_bounces = b; }
  // Stored only.
  bool ScrollsToTop() const { return m_scrollsToTop; }
  void SetScrollsToTop(bool s) { m_scrollsToTop = s; }
  bool ShowsHorizontalScrollIndicator() const { return m_showsH; }
  void SetShowsHorizontalScrollIndicator(bool s) { m_showsH = s; }
  bool ShowsVerticalScrollIndicator() const { return m_showsV; }
  void SetShowsVerticalScrollIndicator(bool s) { m_showsV = s; }
  bool IsMultipleTouchEnabled() const { return m_multipleTouch; }
  void SetMultipleTouchEnabled(bool m) { m_multipleTouch = m; }

  // A touch is down on the scroll view / it drags / the offset moves by itself after a release.
  bool IsTracking() const { return m_tracking; }
  bool IsDragging() const { return m_dragging; }
  bool IsDecelerating() const { return m_motion == Motion::Decelerate || m_motion == Motion::Settle; }

  View* HitTest(Point p) override;
  void TouchesBegan(const Touch& t) override;
  void TouchesMoved(const Touch& t) override;
  void TouchesEnded(const Touch& t) override;
  void TouchesCancelled(const Touch& t) override;

 private:
  enum class Motion { None, Decelerate, Settle, Animate };
  using Clock = SE_Platform::RunLoop::Clock;

  Point MaxOffset() const;
  Point Clamp(Point p) const;
  // The offset a drag to raw gives: clamped, or with half the overshoot while bouncing.
  Point DragOffset(Point raw) const;
  void MoveTo(Point offset);
  // Stops a running movement; reports the end of a deceleration when asked.
  void StopMotion(bool reportDeceleration);
  void StartTimer();
  void Tick();
  // One step of the running movement; false when it has ended.
  bool Step(double seconds);
  void EndMotion(Motion ended);
  void EndDrag(bool cancelled);
  // The page offset a release at the current offset with speed v goes to.
  Point PageTarget(Point v) const;

  Size m_contentSize;
  ScrollViewDelegate* m_delegate = nullptr;
  bool m_scrollEnabled = true, m_paging = false, m_bounces = true, m_scrollsToTop = true;
  bool m_showsH = true, m_showsV = true, m_multipleTouch = false;

  // The touch.
  bool m_tracking = false, m_dragging = false;
  Point m_touchStart, m_offsetAtStart;
  Ref<View> m_contentTarget;
  Point m_lastPoint, m_lastDelta;
  Clock::time_point m_lastTime;
  double m_lastSeconds = 0;

  // The movement after a release or an animated offset change.
  Motion m_motion = Motion::None;
  Ref<Timer> m_timer;
  Point m_velocity;
  Point m_from, m_to;
  double m_elapsed = 0;
};

}  // namespace PL
