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

ScrollView::ScrollView(Rect frame) : View(frame) {}

ScrollView::~ScrollView() {
  if (m_timer) m_timer->Invalidate();
}

Point ScrollView::MaxOffset() const {
  const Size b = Bounds().size;
  return {std::max(0.0, m_contentSize.width - b.width), std::max(0.0, m_contentSize.height - b.height)};
}

Point ScrollView::Clamp(Point p) const {
  const Point max = MaxOffset();
  return {std::clamp(p.x, 0.0, max.x), std::clamp(p.y, 0.0, max.y)};
}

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

void ScrollView::MoveTo(Point offset) {
  if (offset == ContentOffset()) return;
  SetBounds(Rect(offset, Frame().size));
  Ref<ScrollView> hold(this);
  if (m_delegate) m_delegate->ScrollViewDidScroll(*this);
}

void ScrollView::SetContentOffset(Point offset, bool animated) {
  StopMotion(false);
  offset = Clamp(offset);
  if (!animated) {
    MoveTo(offset);
    return;
  }
  m_motion = Motion::Animate;
  m_from = ContentOffset();
  m_to = offset;
  m_elapsed = 0;
  StartTimer();
}

void ScrollView::ScrollRectToVisible(Rect rect, bool animated) {
  const Rect b = Bounds();
  Point target = b.origin;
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
  m_timer = Timer::Scheduled(kTickSeconds, true, [this](Timer&) { Tick(); });
}

void ScrollView::StopMotion(bool reportDeceleration) {
  const Motion was = m_motion;
  m_motion = Motion::None;
  if (m_timer) {
    m_timer->Invalidate();
    m_timer.Reset();
  }
  if (reportDeceleration && (was == Motion::Decelerate || was == Motion::Settle) && m_delegate) {
    Ref<ScrollView> hold(this);
    m_delegate->ScrollViewDidEndDecelerating(*this);
  }
}

void ScrollView::Tick() {
  Ref<ScrollView> hold(this);
  const Motion running = m_motion;
  bool more;
  if (Settings::Current().instantAnimations) {
    int n = 0;
    do more = Step(kTickSeconds);
    while (more && ++n < kMaxInstantSteps);
    more = false;
  } else {
    more = Step(kTickSeconds);
  }
  if (!more && m_motion == running) EndMotion(running);
}

bool ScrollView::Step(double seconds) {
  switch (m_motion) {
    case Motion::None:
      return false;
    case Motion::Decelerate: {
      const Point next{ContentOffset().x + m_velocity.x * seconds, ContentOffset().y + m_velocity.y * seconds};
      const Point clamped = Clamp(next);
      const double keep = std::pow(kDecelerationRate, seconds * 1000);
      m_velocity = {clamped.x == next.x ? m_velocity.x * keep : 0, clamped.y == next.y ? m_velocity.y * keep : 0};
      MoveTo(clamped);
      return std::hypot(m_velocity.x, m_velocity.y) >= kStopSpeed;
    }
    case Motion::Settle:
    case Motion::Animate: {
      m_elapsed += seconds;
      const double f = std::min(1.0, m_elapsed / kSettleSeconds);
      MoveTo(f >= 1 ? m_to : Point{m_from.x + (m_to.x - m_from.x) * f, m_from.y + (m_to.y - m_from.y) * f});
      return f < 1;
    }
  }
  return false;
}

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

Point ScrollView::PageTarget(Point v) const {
  const Point max = MaxOffset();
  const Size page = Bounds().size;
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
  const Point o = ContentOffset();
  return {axis(o.x, v.x, page.width, max.x), axis(o.y, v.y, page.height, max.y)};
}

// ---- Touches

View* ScrollView::HitTest(Point p) {
  View* hit = View::HitTest(p);
  if (!hit || !m_scrollEnabled) return hit;
  return this;
}

void ScrollView::TouchesBegan(const Touch& t) {
  if (!m_scrollEnabled) {
    View::TouchesBegan(t);
    return;
  }
  Ref<ScrollView> hold(this);
  StopMotion(true);
  m_tracking = true;
  m_dragging = false;
  m_touchStart = t.windowLocation;
  m_offsetAtStart = ContentOffset();
  m_lastPoint = t.windowLocation;
  m_lastDelta = {};
  m_lastSeconds = 0;
  m_lastTime = SE_Platform::RunLoop::Main().Now();
  View* target = View::HitTest(t.LocationIn(this));
  m_contentTarget = Ref<View>(target == this ? nullptr : target);
}

void ScrollView::TouchesMoved(const Touch& t) {
  if (!m_tracking) {
    View::TouchesMoved(t);
    return;
  }
  Ref<ScrollView> hold(this);
  const Point delta{t.windowLocation.x - m_touchStart.x, t.windowLocation.y - m_touchStart.y};
  if (!m_dragging) {
    if (std::hypot(delta.x, delta.y) < kDragThreshold) return;
    m_dragging = true;
    m_contentTarget.Reset();
    if (m_delegate) m_delegate->ScrollViewWillBeginDragging(*this);
    if (!m_tracking) return;  // the delegate ended the touch
  }
  const Clock::time_point now = SE_Platform::RunLoop::Main().Now();
  m_lastDelta = {t.windowLocation.x - m_lastPoint.x, t.windowLocation.y - m_lastPoint.y};
  m_lastSeconds = Seconds(now - m_lastTime);
  m_lastPoint = t.windowLocation;
  m_lastTime = now;
  MoveTo(DragOffset({m_offsetAtStart.x - delta.x, m_offsetAtStart.y - delta.y}));
}

void ScrollView::TouchesEnded(const Touch& t) {
  if (!m_tracking) {
    View::TouchesEnded(t);
    return;
  }
  Ref<ScrollView> hold(this);
  m_tracking = false;
  if (!m_dragging) {
    Ref<View> target = std::move(m_contentTarget);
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
  if (!m_tracking) {
    View::TouchesCancelled(t);
    return;
  }
  Ref<ScrollView> hold(this);
  m_tracking = false;
  m_contentTarget.Reset();
  if (m_dragging) EndDrag(true);
}

void ScrollView::EndDrag(bool cancelled) {
  m_dragging = false;
  Point v{};
  const double rested = Seconds(SE_Platform::RunLoop::Main().Now() - m_lastTime);
  if (!cancelled && rested < kRestSeconds) {
    const double dt = std::max(m_lastSeconds, 0.001);
    v = {-m_lastDelta.x / dt, -m_lastDelta.y / dt};
  }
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
  if (m_delegate) m_delegate->ScrollViewDidEndDragging(*this, next != Motion::None);
  if (next == Motion::None || m_tracking || m_motion != Motion::None) return;  // none, or the delegate took over
  m_motion = next;
  m_velocity = v;
  m_from = ContentOffset();
  m_to = target;
  m_elapsed = 0;
  StartTimer();
}

}  // namespace PL
