/*
 * Keeps a tree of views consistent while it is edited, laid out, hit-tested and animated. Parents
 * hold their subviews by reference and children point back plainly, so tree edits take a temporary
 * reference before detaching anything, then call the move hooks once the links are in place.
 * Marking a view puts it in a shared, locked set, which an observer on the main loop drains at the
 * end of a turn. Touch lookup and coordinate conversion walk the same tree, shifting points by
 * frame and bounds origins. The first responder is one pointer shared by the whole process.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/RunLoop.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Settings.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"

namespace PL {

namespace {
// Views marked for layout; laid out at the end of each turn of the main loop.
std::mutex gLayoutLock;
// Holds plain pointers without keeping the views alive, so ~View() must erase its own entry.
// Callers hold gLayoutLock.
std::set<View*>& Pending() {
  static std::set<View*> pending;
  return pending;
}

// At most this many views are laid out per turn; a layout that keeps marking views goes on in later turns.
constexpr int kMaxLayoutsPerTurn = 10000;

// True on the thread running the layout pass, while it runs: views it marks are laid out by the same pass.
thread_local bool gInLayoutPass = false;

// Makes the main loop run a turn soon, so that the layout pass at its end lays out the marked views even when
// nothing else is queued (a view built or resized outside any turn, say before the loop first runs).
void WakeForLayout() { SE_Platform::RunLoop::Main().Perform([] {}); }

// Takes one view at a time and releases the lock before laying it out, because LayoutSubviews()
// may mark views and SetNeedsLayout() takes the same non-recursive mutex.
void RunLayoutPass() {
  gInLayoutPass = true;
  for (int n = 0; n < kMaxLayoutsPerTurn; ++n) {
    View* next = nullptr;
    {
      std::lock_guard<std::mutex> g(gLayoutLock);
      if (Pending().empty()) {
        gInLayoutPass = false;
        return;
      }
      // The set is ordered by address, not by depth in the tree, so a subview may be laid out
      // before its superview.
      next = *Pending().begin();
      Pending().erase(Pending().begin());
      // ~View() needs this lock to erase its entry, so the pointer is still readable here. A view
      // that refuses the retain is dropped and skipped.
      if (!next->TryRetain()) continue;
    }
    Ref<View> hold = Ref<View>::Adopt(next);
    hold->LayoutIfNeeded();
  }
  gInLayoutPass = false;
  bool left = false;
  {
    std::lock_guard<std::mutex> g(gLayoutLock);
    left = !Pending().empty();
  }
  if (left) WakeForLayout();  // the rest in the next turn
}

void EnsureLayoutObserver() {
  static std::once_flag once;
  std::call_once(once, [] { SE_Platform::RunLoop::Main().AddTurnObserver([](uint64_t) { RunLayoutPass(); }); });
}

// Not a reference: ~View() clears it when the responder goes.
View* gFirstResponder = nullptr;
}  // namespace

Point Touch::LocationIn(const View* v) const { return v ? v->ConvertFromWindow(windowLocation) : windowLocation; }

View::View(Rect frame) : m_frame(frame), m_layer(Make<Layer>(this)) {}

// Clears the plain pointers that lead here. Subviews and the layer can outlive this view when
// someone else holds them.
View::~View() {
  {
    std::lock_guard<std::mutex> g(gLayoutLock);
    Pending().erase(this);
  }
  if (gFirstResponder == this) gFirstResponder = nullptr;
  m_layer->m_view = nullptr;
  for (auto& sub : m_subviews) sub->m_superview = nullptr;
}

// A move without a change of size marks nothing for layout.
void View::SetFrame(Rect frame) {
  const bool resized = frame.size != m_frame.size;
  m_frame = frame;
  if (resized) SetNeedsLayout();
}

// With frame (10, 10, 100, 50), a bounds size of 60 x 30 keeps the centre (60, 35) and gives frame
// (30, 20, 60, 30). A new origin alone only shifts the view's own coordinates.
void View::SetBounds(Rect bounds) {
  m_boundsOrigin = bounds.origin;
  if (bounds.size != m_frame.size) {
    // Keep the centre where it is.
    const Point c = Center();
    m_frame = Rect(c.x - bounds.size.width / 2, c.y - bounds.size.height / 2, bounds.size.width, bounds.size.height);
    SetNeedsLayout();
  }
}

void View::SetCenter(Point c) {
  m_frame.origin = {c.x - m_frame.size.width / 2, c.y - m_frame.size.height / 2};
}

// NaN is caught first because clamp's comparisons would all be false and let it through.
void View::SetAlpha(double a) { m_alpha = std::isnan(a) ? 0 : std::clamp(a, 0.0, 1.0); }

// ---- Tree

void View::Detach(View* view) {
  auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const Ref<View>& v) { return v.Get() == view; });
  if (it != m_subviews.end()) m_subviews.erase(it);
}

// Refuses an ancestor of this view as well, since that would close a loop and the walks up the
// superviews would never end.
void View::Attach(View* view, size_t index) {
  if (!view || view == this || IsDescendantOf(view)) return;
  Ref<View> hold(view);  // keeps it while it moves
  View* old = view->m_superview;
  // Read before detaching, while the old chain of superviews still leads to the old window.
  const Window* windowBefore = view->GetWindow();
  if (old) old->Detach(view);
  index = std::min(index, m_subviews.size());
  m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), hold);
  view->m_superview = this;
  view->SetNeedsLayout();
  SetNeedsLayout();
  if (old != this) view->DidMoveToSuperview();
  // DidMoveToSuperview() may have moved the view again; this notice is then no longer ours to
  // send.
  if (view->m_superview == this && view->GetWindow() != windowBefore) view->NotifyWindowChanged();
}

void View::NotifyWindowChanged() {
  Ref<View> hold(this);
  DidMoveToWindow();
  // Walks a copy, as the hooks may change the subviews; one that has left meanwhile is skipped.
  const std::vector<Ref<View>> subs = m_subviews;
  for (const auto& sub : subs)
    if (sub->m_superview == this) sub->NotifyWindowChanged();
}

void View::AddSubview(View* view) {
  if (view && view->m_superview == this) {
    BringSubviewToFront(view);
    return;
  }
  Attach(view, m_subviews.size());
}

size_t View::IndexOf(const View* view) const {
  auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const Ref<View>& v) { return v.Get() == view; });
  return it == m_subviews.end() ? m_subviews.size() : static_cast<size_t>(it - m_subviews.begin());
}

void View::InsertSubviewBelow(View* view, View* sibling) {
  if (!view || view == sibling) return;
  if (!sibling || sibling->m_superview != this) {
    AddSubview(view);
    return;
  }
  InsertSubviewAt(view, IndexOf(sibling));
}

void View::InsertSubviewAbove(View* view, View* sibling) {
  if (!view || view == sibling) return;
  if (!sibling || sibling->m_superview != this) {
    AddSubview(view);
    return;
  }
  InsertSubviewAt(view, IndexOf(sibling) + 1);
}

void View::InsertSubviewAt(View* view, size_t index) {
  if (!view) return;
  if (view->m_superview == this) {
    // A move within this view: index counts the subviews as they are now, this one included.
    const size_t from = IndexOf(view);
    // Detaching shifts later subviews down by one. With [A, B, C], moving A to index 2 becomes
    // index 1 in [B, C] and gives [B, A, C].
    if (from < index) --index;
    Ref<View> hold(view);
    Detach(view);
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_subviews.size())), hold);
    return;
  }
  Attach(view, index);
}

void View::BringSubviewToFront(View* view) {
  if (!view || view->m_superview != this) return;
  Ref<View> hold(view);
  Detach(view);
  m_subviews.push_back(hold);
}

void View::SendSubviewToBack(View* view) {
  if (!view || view->m_superview != this) return;
  Ref<View> hold(view);
  Detach(view);
  m_subviews.insert(m_subviews.begin(), hold);
}

void View::RemoveFromSuperview() {
  View* parent = m_superview;
  if (!parent) return;
  Ref<View> hold(this);  // the superview's reference may be the last one
  if (gFirstResponder && (gFirstResponder == this || gFirstResponder->IsDescendantOf(this))) gFirstResponder->ResignFirstResponder();
  const Window* windowBefore = GetWindow();
  m_superview = nullptr;
  parent->Detach(this);
  DidMoveToSuperview();
  // If the hook put the view under a new superview, Attach() has already dealt with the window
  // notice.
  if (!m_superview && windowBefore) NotifyWindowChanged();
}

// A view counts as its own descendant.
bool View::IsDescendantOf(const View* ancestor) const {
  for (const View* v = this; v; v = v->m_superview)
    if (v == ancestor) return true;
  return false;
}

// Climbs to the root, which is the answer if it is a Window; a window therefore answers itself.
Window* View::GetWindow() const {
  const View* top = this;
  while (top->m_superview) top = top->m_superview;
  return dynamic_cast<Window*>(const_cast<View*>(top));
}

// Tags start at 0, so looking for 0 matches untagged views, beginning with this one.
View* View::ViewWithTag(int32_t tag) {
  if (m_tag == tag) return this;
  for (auto& sub : m_subviews)
    if (View* v = sub->ViewWithTag(tag)) return v;
  return nullptr;
}

// ---- Layout and drawing

void View::SetNeedsLayout() {
  m_needsLayout = true;
  EnsureLayoutObserver();
  bool first = false;
  {
    std::lock_guard<std::mutex> g(gLayoutLock);
    first = Pending().empty();
    Pending().insert(this);
  }
  // A set that was not empty has already caused a wake, and a running pass picks up new marks
  // itself.
  if (first && !gInLayoutPass) WakeForLayout();
}

void View::LayoutIfNeeded() {
  Ref<View> hold(this);
  if (m_needsLayout) {
    // Cleared before LayoutSubviews(), so a mark made during the layout survives and brings
    // another one.
    m_needsLayout = false;
    {
      std::lock_guard<std::mutex> g(gLayoutLock);
      Pending().erase(this);
    }
    LayoutSubviews();
  }
  const std::vector<Ref<View>> subs = m_subviews;
  for (const auto& sub : subs) sub->LayoutIfNeeded();
}

void View::DrawRect(GraphicsContext&, Rect) {}

// ---- Touches

bool View::PointInside(Point p) const { return Bounds().Contains(p); }

View* View::HitTest(Point p) {
  if (m_hidden || !m_interaction || m_alpha < 0.01 || IsAnimating()) return nullptr;
  // A subview reaching outside this view gets no touches there, whether or not this view clips.
  if (!PointInside(p)) return nullptr;
  // Back to front is the storage order, so the reverse walk asks the topmost subview first.
  for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
    View* sub = it->Get();
    // For p (30, 40), a subview frame at (10, 10) and bounds origin (0, 100), q is (20, 130).
    const Point q{p.x - sub->m_frame.X() + sub->m_boundsOrigin.x, p.y - sub->m_frame.Y() + sub->m_boundsOrigin.y};
    if (View* hit = sub->HitTest(q)) return hit;
  }
  return this;
}

// Without an override on the way up, the touch ends unhandled at the root.
void View::TouchesBegan(const Touch& t) {
  if (m_superview) m_superview->TouchesBegan(t);
}
void View::TouchesMoved(const Touch& t) {
  if (m_superview) m_superview->TouchesMoved(t);
}
void View::TouchesEnded(const Touch& t) {
  if (m_superview) m_superview->TouchesEnded(t);
}
void View::TouchesCancelled(const Touch& t) {
  if (m_superview) m_superview->TouchesCancelled(t);
}

// Stops at the root without applying the root's own frame, so the result is in the root's
// coordinates even if that is no window.
Point View::ConvertToWindow(Point p) const {
  for (const View* v = this; v->m_superview; v = v->m_superview) {
    p = {p.x - v->m_boundsOrigin.x + v->m_frame.X(), p.y - v->m_boundsOrigin.y + v->m_frame.Y()};
  }
  return p;
}

// Undoes ConvertToWindow() from the outermost view inwards.
Point View::ConvertFromWindow(Point p) const {
  std::vector<const View*> chain;
  for (const View* v = this; v->m_superview; v = v->m_superview) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const View* v = *it;
    p = {p.x - v->m_frame.X() + v->m_boundsOrigin.x, p.y - v->m_frame.Y() + v->m_boundsOrigin.y};
  }
  return p;
}

Point View::ConvertPoint(Point p, const View* other) const {
  const Point w = ConvertToWindow(p);
  return other ? other->ConvertFromWindow(w) : w;
}

// ---- First responder

View* View::FirstResponder() { return gFirstResponder; }

void View::SetFirstResponder(View* v) { gFirstResponder = v; }

// The current responder may refuse to resign; it then stays and this view gets false.
bool View::BecomeFirstResponder() {
  if (!CanBecomeFirstResponder()) return false;
  if (gFirstResponder == this) return true;
  if (gFirstResponder && !gFirstResponder->ResignFirstResponder()) return false;
  gFirstResponder = this;
  return true;
}

bool View::ResignFirstResponder() {
  if (gFirstResponder == this) gFirstResponder = nullptr;
  return true;
}

// True when there was nothing to resign, otherwise the responder's own answer.
bool View::EndEditing() {
  if (gFirstResponder && (gFirstResponder == this || gFirstResponder->IsDescendantOf(this)))
    return gFirstResponder->ResignFirstResponder();
  return true;
}

// ---- Animations

bool View::IsAnimating() const { return m_blockAnimations > 0 || m_layer->HasTransitionRunning(); }

void View::Animate(double duration, AnimationCurve curve, ViewTransition transition, View* transitionView,
                   std::function<void()> changes, std::function<void(bool)> onStop) {
  Ref<View> target(transition == ViewTransition::None ? nullptr : transitionView);
  if (target) {
    // Counted before changes() runs, so HitTest() already skips the view. With two overlapping
    // animations the count goes 2, 1, 0, and the transition is cleared only at 0.
    ++target->m_blockAnimations;
    target->m_runningTransition = transition;
    target->m_runningCurve = curve;
  }
  if (changes) changes();
  // A negative, infinite or NaN duration becomes 0 but still goes through the timer.
  const double seconds = Settings::Current().instantAnimations || !std::isfinite(duration) || duration < 0 ? 0 : duration;
  if (target) {
    // Taken after changes(), so the time they need is not part of the transition.
    target->m_transitionStart = SE_Platform::RunLoop::Main().Now();
    target->m_transitionDuration = seconds;
  }
  Timer::Scheduled(seconds, false, [target, onStop = std::move(onStop)](Timer&) {
    // The state is settled before onStop, which may start the next animation on the same view.
    if (target && --target->m_blockAnimations == 0) target->m_runningTransition = ViewTransition::None;
    if (onStop) onStop(true);
  });
}

void View::Animate(double duration, std::function<void()> changes, std::function<void(bool)> onStop) {
  Animate(duration, AnimationCurve::EaseInOut, ViewTransition::None, nullptr, std::move(changes), std::move(onStop));
}

}  // namespace PL
