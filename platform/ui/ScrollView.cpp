/*
 * Scrolls content by moving the origin of the view's bounds, driven by touches, the wheel or calls
 * from code. A drag follows the finger; on release EndDrag picks a movement, and a repeating timer
 * runs Tick, which advances it through Step until EndMotion reports the end. Offset changes go
 * through MoveTo, which tells the delegate. Delegate calls may start or stop movements or drop the
 * view, so the code holds a reference around them and checks its state again afterwards.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Settings.h"

namespace PL {

namespace {
// At most this many steps run at once when a movement ends on the next turn.
constexpr int kMaxInstantSteps = 100000;

double Seconds(SE_Platform::RunLoop::Clock::duration d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

ScrollView::ScrollView(Rect frame) : View(frame) { SetClipsToBounds(true); }

ScrollView::~ScrollView() {
  // The timer's callback holds a plain pointer to this view, so it must not fire after
  // destruction.
  if (m_timer) m_timer->Invalidate();
}

// Content of 320 by 1000 in a view of 320 by 480 gives {0, 520}. Content smaller than the view
// gives 0, which also keeps the range valid for std::clamp.
Point ScrollView::MaxOffset() const {
  const Size b = Bounds().size;
  return {std::max(0.0, m_contentSize.width - b.width), std::max(0.0, m_contentSize.height - b.height)};
}

Point ScrollView::Clamp(Point p) const {
  const Point max = MaxOffset();
  return {std::clamp(p.x, 0.0, max.x), std::clamp(p.y, 0.0, max.y)};
}

// With bouncing on, a pull past an edge moves the content half as far: for a maximum of 520, a raw
// 600 becomes 560 and a raw -40 becomes -20.
Point ScrollView::DragOffset(Point raw) const {
  const Point max = MaxOffset();
  const auto axis = [this](double v, double hi) {
    if (hi <= 0) return 0.0;  // nothing to scroll on this axis
    if (!m_bounces) return std::clamp(v, 0.0, hi);
    if (v < 0) return v / 2;
    if (v > hi) return hi + (v - hi) / 2;
    return v;
  };
  return {axis(raw.x, max.x), axis(raw.y, max.y)};
}

bool ScrollView::CanScrollAlong(bool horizontal) const {
  const Point max = MaxOffset();
  return m_scrollEnabled && (horizontal ? max.x : max.y) > 0;
}

void ScrollView::MoveTo(Point offset) {
  if (offset == ContentOffset()) return;
  SetBounds(Rect(offset, Frame().size));
  Ref<ScrollView> hold(this);
  ContentOffsetChanged();
  if (m_delegate) m_delegate->ScrollViewDidScroll(*this);
}

void ScrollView::SetContentOffset(Point offset, bool animated) {
  // Replaces a running movement without telling the delegate that it ended.
  StopMotion(false);
  offset = Clamp(offset);
  if (!animated) {
    MoveTo(offset);
    return;
  }
  // Runs for the full time even when the offset is already there, so the delegate still gets its
  // end-of-animation call.
  m_motion = Motion::Animate;
  m_from = ContentOffset();
  m_to = offset;
  m_elapsed = 0;
  StartTimer();
}

void ScrollView::ScrollRectToVisible(Rect rect, bool animated) {
  const Rect b = Bounds();
  Point target = b.origin;
  // Moves as little as possible. With origin 100 and size 200, an item at 280 of length 50 ends at
  // 330, past 300, so the origin becomes 130; an item at 80 gives 80.
  const auto axis = [](double origin, double size, double lo, double len) {
    if (len >= size || lo < origin) return lo;  // show its start
    if (lo + len > origin + size) return lo + len - size;
    return origin;
  };
  target.x = axis(b.X(), b.Width(), rect.X(), rect.Width());
  target.y = axis(b.Y(), b.Height(), rect.Y(), rect.Height());
  target = Clamp(target);
  if (target == b.origin) return;
  SetContentOffset(target, animated);
}

// ---- Movement

void ScrollView::StartTimer() {
  if (m_timer) m_timer->Invalidate();
  // A new movement gets a new timer object, which is how Tick tells it from the one it was called
  // for.
  m_timer = Timer::Scheduled(kTickSeconds, true, [this](Timer&) { Tick(); });
}

void ScrollView::StopMotion(bool reportDeceleration) {
  // The state is cleared before the delegate is called, so a movement started in the callback is
  // not wiped out. An interrupted Animate gets no report even when one is asked for.
  const Motion was = m_motion;
  m_motion = Motion::None;
  if (m_timer) {
    m_timer->Invalidate();
    m_timer.Reset();
  }
  if (reportDeceleration && (was == Motion::Decelerate || was == Motion::Settle || was == Motion::Bounce) && m_delegate) {
    Ref<ScrollView> hold(this);
    m_delegate->ScrollViewDidEndDecelerating(*this);
  }
}

void ScrollView::Tick() {
  Ref<ScrollView> hold(this);
  const Ref<Timer> timer = m_timer;  // the movement this tick belongs to (a delegate may start another)
  bool more;
  // Runs the whole movement within one tick; if the step limit is reached, it ends where it
  // stands.
  if (Settings::Current().instantAnimations) {
    int n = 0;
    do more = Step(kTickSeconds);
    while (more && ++n < kMaxInstantSteps);
    more = false;
  } else {
    more = Step(kTickSeconds);
  }
  // A different timer means that a delegate stopped this movement or began another during the
  // step, so there is nothing of this one left to end.
  if (!more && m_timer == timer) EndMotion(m_motion);
}

bool ScrollView::Step(double seconds) {
  switch (m_motion) {
    case Motion::None:
      return false;
    case Motion::Decelerate: {
      const Point next{ContentOffset().x + m_velocity.x * seconds, ContentOffset().y + m_velocity.y * seconds};
      const Point clamped = Clamp(next);
      // The rate is the share of speed kept per millisecond, so the slowdown does not depend on
      // the step length.
      const double keep = std::pow(kDecelerationRate, seconds * 1000);
      const Point hit = m_velocity;  // the speed with which an edge is reached
      // An axis that reached its edge loses its speed; the other axis keeps gliding. The speed
      // before this is kept in hit for the bounce.
      m_velocity = {clamped.x == next.x ? m_velocity.x * keep : 0, clamped.y == next.y ? m_velocity.y * keep : 0};
      MoveTo(clamped);
      const Point max = MaxOffset();
      const bool pastX = max.x > 0 && clamped.x != next.x, pastY = max.y > 0 && clamped.y != next.y;
      if (m_bounces && (pastX || pastY)) {
        // Thrown against an edge: the content goes on past it, further the faster, and comes back.
        const Size b = Bounds().size;
        const auto past = [](double speed, double size) {
          // The overshoot grows with speed up to a quarter of the view: at most 100 points for a
          // 400-point height. The sign of the speed picks the side.
          return std::clamp(speed * kBounceSeconds, -size / 4, size / 4);
        };
        // For a bounce, m_from is the edge to come back to and m_to the farthest point beyond it.
        m_from = clamped;
        m_to = {clamped.x + (pastX ? past(hit.x, b.width) : 0), clamped.y + (pastY ? past(hit.y, b.height) : 0)};
        m_velocity = {};
        m_elapsed = 0;
        m_motion = Motion::Bounce;
        return true;
      }
      return std::hypot(m_velocity.x, m_velocity.y) >= kStopSpeed;
    }
    case Motion::Bounce: {
      // Out with a slowing start, back with an easing in and out.
      m_elapsed += seconds;
      const Point from = m_from, peak = m_to;
      if (m_elapsed < kBounceOutSeconds) {
        // Half the time covers three quarters of the way out.
        const double u = m_elapsed / kBounceOutSeconds, f = 1 - (1 - u) * (1 - u);
        MoveTo({from.x + (peak.x - from.x) * f, from.y + (peak.y - from.y) * f});
        return true;
      }
      const double u = std::min(1.0, (m_elapsed - kBounceOutSeconds) / kSettleSeconds);
      // A quarter of the time covers an eighth of the way back, and half the time covers half.
      const double f = u < 0.5 ? 2 * u * u : 1 - 2 * (1 - u) * (1 - u);
      MoveTo(u >= 1 ? from : Point{peak.x + (from.x - peak.x) * f, peak.y + (from.y - peak.y) * f});
      return u < 1;
    }
    case Motion::Settle:
    case Motion::Animate: {
      m_elapsed += seconds;
      const double f = std::min(1.0, m_elapsed / kSettleSeconds);
      // The last step uses the target itself, so rounding cannot leave the content slightly off.
      MoveTo(f >= 1 ? m_to : Point{m_from.x + (m_to.x - m_from.x) * f, m_from.y + (m_to.y - m_from.y) * f});
      return f < 1;
    }
  }
  return false;
}

// Clears the movement and its timer before calling the delegate, which may then start a new one.
// Only Animate has its own end report; the others end as a deceleration.
void ScrollView::EndMotion(Motion ended) {
  m_motion = Motion::None;
  if (m_timer) {
    m_timer->Invalidate();
    m_timer.Reset();
  }
  if (!m_delegate) return;
  Ref<ScrollView> hold(this);
  if (ended == Motion::Animate)
    m_delegate->ScrollViewDidEndScrollingAnimation(*this);
  else
    m_delegate->ScrollViewDidEndDecelerating(*this);
}

Point ScrollView::PageTarget(Point v) const { return PageTarget(v, ContentOffset()); }

Point ScrollView::PageTarget(Point v, Point from) const {
  const Point max = MaxOffset();
  const Size page = Bounds().size;
  // With 320-point pages and offset 400 the position is 1.25: a forward fling goes to 640, a
  // backward one to 320, and a slow release to the nearest page, 320. From exactly 320, flings
  // lead to 640 or 0.
  const auto axis = [](double offset, double speed, double pageSize, double hi) {
    if (hi <= 0 || pageSize <= 0) return 0.0;
    const double pos = offset / pageSize;
    double index;
    if (speed >= kFlingSpeed)
      index = std::floor(pos) + 1;
    else if (speed <= -kFlingSpeed)
      index = std::ceil(pos) - 1;
    else
      index = std::round(pos);
    return std::clamp(index * pageSize, 0.0, hi);
  };
  return {axis(from.x, v.x, page.width, max.x), axis(from.y, v.y, page.height, max.y)};
}

// ---- Wheel

bool ScrollView::ScrollByWheel(Point delta) {
  if (!m_scrollEnabled || m_tracking) return false;
  Ref<ScrollView> hold(this);
  const Point offset = ContentOffset();
  if (m_paging) {
    // Each turn goes one page on from where the last one is going.
    const Point from = m_motion == Motion::Settle ? m_to : Clamp(offset);
    // A wheel delta of whatever size counts as a full fling, so one turn moves one page.
    const auto speed = [](double d) { return d > 0 ? kFlingSpeed : d < 0 ? -kFlingSpeed : 0.0; };
    const Point target = PageTarget({speed(delta.x), speed(delta.y)}, from);
    if (target == from) return false;
    // A page movement already under way keeps its timer and only gets a new target; the delegate
    // is not told of a second drag.
    const bool running = m_motion == Motion::Settle;
    if (!running) {
      StopMotion(true);
      if (m_delegate) m_delegate->ScrollViewWillBeginDragging(*this);
      if (m_delegate) m_delegate->ScrollViewDidEndDragging(*this, true);
      if (m_tracking || m_motion != Motion::None) return true;  // the delegate took over
    }
    m_motion = Motion::Settle;
    m_velocity = {};
    m_from = ContentOffset();
    m_to = target;
    m_elapsed = 0;
    if (!running) StartTimer();
    return true;
  }
  const Point target = Clamp({offset.x + delta.x, offset.y + delta.y});
  // False at the edge tells the caller that the wheel turn moved nothing.
  if (target == offset) return false;
  StopMotion(true);
  if (m_delegate) m_delegate->ScrollViewWillBeginDragging(*this);
  if (m_tracking) return true;
  // Without paging the wheel moves the content at once, reported as a complete drag with no
  // deceleration to follow.
  MoveTo(target);
  if (m_delegate) m_delegate->ScrollViewDidEndDragging(*this, false);
  return true;
}

// ---- Touches

View* ScrollView::HitTest(Point p) {
  View* hit = View::HitTest(p);
  if (!hit || !m_scrollEnabled) return hit;
  // The innermost scrolling view under the point takes the touch.
  for (View* v = hit; v && v != this; v = v->Superview())
    if (auto* inner = dynamic_cast<ScrollView*>(v); inner && inner->IsScrollEnabled()) return inner;
  return this;
}

ScrollView* ScrollView::EnclosingScrollerAlong(bool horizontal) const {
  for (View* v = Superview(); v; v = v->Superview())
    if (auto* outer = dynamic_cast<ScrollView*>(v); outer && outer->CanScrollAlong(horizontal)) return outer;
  return nullptr;
}

// Samples are in window coordinates because the view's own shift as it scrolls. Old ones are
// dropped only while the second is itself old enough, so the first still spans the measuring time.
void ScrollView::AddSample(Point windowPoint) {
  const Clock::time_point now = SE_Platform::RunLoop::Main().Now();
  m_samples.push_back({now, windowPoint});
  while (m_samples.size() > 2 && Seconds(now - m_samples[1].time) >= kVelocitySeconds) m_samples.pop_front();
  if (m_samples.size() > 64) m_samples.pop_front();
}

Point ScrollView::ReleaseVelocity() const {
  if (m_samples.size() < 2) return {};
  const Sample& first = m_samples.front();
  const Sample& last = m_samples.back();
  // A finger that rested before lifting does not fling.
  if (Seconds(SE_Platform::RunLoop::Main().Now() - last.time) >= kRestSeconds) return {};
  // Moves taken at one instant (one frame's input handled at once) count as one frame's.
  const double dt = std::max(Seconds(last.time - first.time), kTickSeconds);
  // The offset runs against the finger: moving up 50 points over a dt of 0.1 s gives +500 points
  // per second.
  return {-(last.point.x - first.point.x) / dt, -(last.point.y - first.point.y) / dt};
}

void ScrollView::TouchesBegan(const Touch& t) {
  // A touch that began in the content (a tap handed to it, which the content passes up) is not a new
  // touch of this view's.
  if (!m_scrollEnabled || t.view != this) {
    View::TouchesBegan(t);
    return;
  }
  Ref<ScrollView> hold(this);
  // A finger put down on gliding content stops it where it is.
  StopMotion(true);
  m_tracking = true;
  m_dragging = false;
  m_handedTo.Reset();
  m_touchStart = t.windowLocation;
  m_offsetAtStart = ContentOffset();
  m_samples.clear();
  AddSample(t.windowLocation);
  // Asks the base class, since this view's own HitTest would not return plain content.
  View* target = View::HitTest(t.LocationIn(this));
  m_contentTarget = Ref<View>(target == this ? nullptr : target);
}

void ScrollView::TouchesMoved(const Touch& t) {
  if (Ref<ScrollView> outer = m_handedTo) {
    Touch handed = t;
    handed.view = outer.Get();
    outer->TouchesMoved(handed);
    return;
  }
  if (!m_tracking) {
    View::TouchesMoved(t);
    return;
  }
  Ref<ScrollView> hold(this);
  AddSample(t.windowLocation);
  const Point delta{t.windowLocation.x - m_touchStart.x, t.windowLocation.y - m_touchStart.y};
  if (!m_dragging) {
    // Still possibly a tap, so nothing moves yet and the content target is kept.
    if (std::hypot(delta.x, delta.y) < kDragThreshold) return;
    m_contentTarget.Reset();
    const bool horizontal = std::abs(delta.x) > std::abs(delta.y);
    if (!CanScrollAlong(horizontal)) {
      if (ScrollView* outer = EnclosingScrollerAlong(horizontal)) {
        // Not this view's way: the enclosing scroll view takes the touch from where it began.
        m_tracking = false;
        m_handedTo = Ref<ScrollView>(outer);
        Ref<ScrollView> next = m_handedTo;
        Touch start = t;
        start.windowLocation = m_touchStart;
        // TouchesBegan accepts a touch only when it is aimed at the view itself.
        start.view = next.Get();
        next->TouchesBegan(start);
        start.windowLocation = t.windowLocation;
        next->TouchesMoved(start);
        return;
      }
    }
    m_dragging = true;
    if (m_delegate) m_delegate->ScrollViewWillBeginDragging(*this);
    if (!m_tracking) return;  // the delegate ended the touch
  }
  // Computed from the offset at touch-down, not from the last move, so the halving past an edge
  // does not build up. From offset 100, a finger 30 points up gives 130.
  MoveTo(DragOffset({m_offsetAtStart.x - delta.x, m_offsetAtStart.y - delta.y}));
}

void ScrollView::TouchesEnded(const Touch& t) {
  // Moving the reference out also clears the handover, so the next touch starts fresh.
  if (Ref<ScrollView> outer = std::move(m_handedTo)) {
    Touch handed = t;
    handed.view = outer.Get();
    outer->TouchesEnded(handed);
    return;
  }
  if (!m_tracking) {
    View::TouchesEnded(t);
    return;
  }
  Ref<ScrollView> hold(this);
  // Cleared before the tap is delivered: if the content passes that touch up, the handlers here
  // send it on to the base class instead of treating it as a drag.
  m_tracking = false;
  if (!m_dragging) {
    Ref<View> target = std::move(m_contentTarget);
    // The content may have been removed from this view while the finger was down.
    if (target && target->IsDescendantOf(this)) {
      Touch tap = t;
      tap.view = target.Get();
      target->TouchesBegan(tap);
      target->TouchesEnded(tap);
    }
    return;
  }
  EndDrag(false);
}

void ScrollView::TouchesCancelled(const Touch& t) {
  if (Ref<ScrollView> outer = std::move(m_handedTo)) {
    Touch handed = t;
    handed.view = outer.Get();
    outer->TouchesCancelled(handed);
    return;
  }
  if (!m_tracking) {
    View::TouchesCancelled(t);
    return;
  }
  Ref<ScrollView> hold(this);
  m_tracking = false;
  m_contentTarget.Reset();
  // A cancelled touch delivers no tap, and a cancelled drag has no speed, but it can still settle
  // onto a page or back to an edge.
  if (m_dragging) EndDrag(true);
}

void ScrollView::EndDrag(bool cancelled) {
  m_dragging = false;
  Point v = cancelled ? Point{} : ReleaseVelocity();
  m_samples.clear();
  // No speed along an axis the content cannot move on.
  const Point max = MaxOffset();
  if (max.x <= 0) v.x = 0;
  if (max.y <= 0) v.y = 0;
  const Point offset = ContentOffset();
  const Point clamped = Clamp(offset);
  Motion next = Motion::None;
  Point target = clamped;
  if (m_paging) {
    target = PageTarget(v);
    if (target != offset) next = Motion::Settle;
  } else if (clamped != offset) {
    next = Motion::Settle;  // back to the edge
  } else if (std::hypot(v.x, v.y) >= kFlingSpeed) {
    next = Motion::Decelerate;
  }
  // Told before the movement starts, so that the delegate can begin its own instead; the next line
  // then leaves that one alone.
  if (m_delegate) m_delegate->ScrollViewDidEndDragging(*this, next != Motion::None);
  if (next == Motion::None || m_tracking || m_motion != Motion::None) return;  // none, or the delegate took over
  m_motion = next;
  m_velocity = v;
  // Read again because the delegate may have moved the content.
  m_from = ContentOffset();
  m_to = target;
  m_elapsed = 0;
  StartTimer();
}

}  // namespace PL
