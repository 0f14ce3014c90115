// The scroll view: a view whose bounds origin (the content offset) moves over a larger content area, by
// touch, by a mouse's wheel or in code. It clips its content to its bounds.
//
// Content: subviews lie in content coordinates; ContentSize() is the area that may be scrolled. The offset
// stays within 0 .. content - bounds on each axis (0 on an axis whose content is not larger than the
// bounds), except while a bouncing scroll view is pulled or thrown past an edge: a drag pulls past it by
// half the finger's movement and on release the offset goes back to the edge; a release fast enough to
// reach an edge carries the content past it (further the faster, at most a quarter of the bounds) and
// back.
//
// Touches: while scrolling is enabled the innermost scrolling view under a touch takes it (HitTest). A touch
// that moves kDragThreshold points or more from where it began becomes a drag; a drag mostly along an axis
// on which this view cannot move, begun inside an enclosing scroll view that can, is handed to that one
// (the rest of the touch goes there). Otherwise: the delegate's WillBeginDragging, then the offset follows
// the finger (DidScroll at each change), and on release DidEndDragging(willDecelerate). The release speed is
// the finger's movement over the last kVelocitySeconds of the touch on the main loop's clock (moves that
// arrive at one instant count as one frame's, kTickSeconds), and 0 when the finger rested kRestSeconds or
// longer before lifting. Decelerating runs on main-loop timers every kTickSeconds: without paging the speed
// decays by kDecelerationRate per millisecond until it falls below kStopSpeed or the offset reaches an
// edge (a release below kFlingSpeed does not decelerate); with paging the offset moves in kSettleSeconds to
// the next page in the direction of a release of kFlingSpeed or more, else to the nearest page.
// DidEndDecelerating follows. A touch that ends without dragging reaches the content view under the point
// where it began as one began-and-ended pair (a tap, so content controls act on release; what the content
// passes up of it goes on up past this view); a cancelled one reaches nothing. A new touch stops a deceleration where it is (DidEndDecelerating is still reported).
//
// Wheel: ScrollByWheel(delta) is one turn of a mouse's wheel over the view, reported as a short drag
// (WillBeginDragging, the move, DidEndDragging): without paging the offset moves by delta within the
// content; with paging it settles on the next page in delta's direction (DidEndDecelerating follows).
//
// SetContentOffset(animated) moves in kSettleSeconds and then calls DidEndScrollingAnimation; without
// animation it moves at once (DidScroll only). With the instant-animation setting every movement ends on
// the next turn of the main loop. The delegate is not retained. Main thread only.
#pragma once

#include <chrono>
#include <deque>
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
  static constexpr double kVelocitySeconds = 0.1;  // the span of the finger's movement a release speed uses
  static constexpr double kBounceSeconds = 0.05;   // a thrown bounce goes out by this much of the speed
  static constexpr double kBounceOutSeconds = 0.15;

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
  bool IsDecelerating() const {
    return m_motion == Motion::Decelerate || m_motion == Motion::Settle || m_motion == Motion::Bounce;
  }
  // Whether the offset can move along x (or y): scrolling is on and the content is larger on that axis.
  bool CanScrollAlong(bool horizontal) const;

  // One turn of a mouse's wheel (see the header comment); false when the offset cannot move that way.
  bool ScrollByWheel(Point delta);

  View* HitTest(Point p) override;
  void TouchesBegan(const Touch& t) override;
  void TouchesMoved(const Touch& t) override;
  void TouchesEnded(const Touch& t) override;
  void TouchesCancelled(const Touch& t) override;

 protected:
  // Called after the content offset changed, before the delegate's DidScroll (a table shows the rows that
  // came into view).
  virtual void ContentOffsetChanged() {}

 private:
  enum class Motion { None, Decelerate, Settle, Bounce, Animate };
  using Clock = SE_Platform::RunLoop::Clock;
  struct Sample {
    Clock::time_point time;
    Point point;
  };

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
  // The page offset a release at the current offset with speed v goes to (from `from`).
  Point PageTarget(Point v) const;
  Point PageTarget(Point v, Point from) const;
  // The speed of the content a release now gives (points per second, offset direction).
  Point ReleaseVelocity() const;
  void AddSample(Point windowPoint);
  // The enclosing scroll view that takes a drag along that axis, or null.
  ScrollView* EnclosingScrollerAlong(bool horizontal) const;

  Size m_contentSize;
  ScrollViewDelegate* m_delegate = nullptr;
  bool m_scrollEnabled = true, m_paging = false, m_bounces = true, m_scrollsToTop = true;
  bool m_showsH = true, m_showsV = true, m_multipleTouch = false;

  // The touch.
  bool m_tracking = false, m_dragging = false;
  Point m_touchStart, m_offsetAtStart;
  Ref<View> m_contentTarget;
  std::deque<Sample> m_samples;  // the finger's recent positions (window points), oldest first
  Ref<ScrollView> m_handedTo;    // the enclosing scroll view the touch was handed to

  // The movement after a release or an animated offset change.
  Motion m_motion = Motion::None;
  Ref<Timer> m_timer;
  Point m_velocity;
  Point m_from, m_to;  // Bounce: m_from the edge, m_to the farthest point past it
  double m_elapsed = 0;
};

}  // namespace PL
