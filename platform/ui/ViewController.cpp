/*
 * Loads controllers' views on demand, puts one controller's view over another's, and shows the top
 * of a stack of controllers under a bar. Strong references run from a presenter to what it
 * presents and from a navigation controller to its stack; the pointers back are raw, so removals
 * and destructors clear them. The "will" calls run inside the call that causes them, while
 * AfterTransition() leaves the "did" calls to a timer whose closure keeps the controllers alive.
 * Once the view is loaded, a push or pop goes through ShowTop(), which swaps the views, then
 * LayoutContent() and LayoutBar(), which compute frames from the current stack.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/ui/Settings.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"

namespace PL {

ViewController::ViewController(std::string nibName) : m_nibName(std::move(nibName)) {}

// The presented controller can outlive this one, for example in a pending transition closure, so
// its raw pointer back is cleared.
ViewController::~ViewController() {
  if (m_presented) m_presented->m_presenting = nullptr;
}

View* ViewController::GetView() {
  if (!m_view) {
    LoadView();
    // An override of LoadView() may leave the view unset; a plain one stands in, so callers never
    // get null here. m_view is set before ViewDidLoad(), which can therefore call GetView()
    // without loading again.
    if (!m_view) m_view = Make<View>(Screen::Main().Bounds());
    ViewDidLoad();
  }
  return m_view.Get();
}

void ViewController::SetView(const Ref<View>& view) { m_view = view; }

void ViewController::SetWantsFullScreenLayout(bool full) {
  m_wantsFullScreenLayout = full;
  // The IsViewLoaded() test keeps a mere property change from loading the navigation controller's
  // view early.
  if (m_navigation && m_navigation->IsViewLoaded()) m_navigation->GetView()->SetNeedsLayout();
}

void ViewController::SetTitle(std::string t) {
  m_title = std::move(t);
  if (m_navigation && m_navigation->IsViewLoaded()) m_navigation->GetView()->SetNeedsLayout();
}

void ViewController::LoadView() { m_view = Make<View>(Screen::Main().Bounds()); }

void ViewController::AfterTransition(bool animated, std::function<void()> fn) {
  const double seconds = animated && !Settings::Current().instantAnimations ? kTransitionSeconds : 0;
  // Zero seconds still goes through the timer, so fn does not run inside the caller.
  Timer::Scheduled(seconds, false, [fn = std::move(fn)](Timer&) { fn(); });
}

bool ViewController::PresentModal(const Ref<ViewController>& vc, bool animated, ModalTransitionStyle transition,
                                  ModalPresentationStyle presentation, std::function<void()> completion) {
  // Every refusal comes before any state changes, and the completion is then dropped without being
  // called.
  if (!vc || vc.Get() == this || m_presented || vc->m_presenting) return false;
  View* own = GetView();
  View* container = own;
  // A view that is not in a window yet serves as the container itself, whatever the style.
  if (presentation != ModalPresentationStyle::CurrentContext)
    if (Window* w = own->GetWindow()) container = w;
  m_presented = vc;
  vc->m_presenting = this;
  vc->m_transitionStyle = transition;
  vc->m_presentationStyle = presentation;
  // The links and styles are set before this call because it may run vc's LoadView() and
  // ViewDidLoad(), which can then already ask for the presenting controller.
  View* shown = vc->GetView();
  shown->SetFrame(container->Bounds());
  vc->ViewWillAppear(animated);
  container->AddSubview(shown);
  Ref<ViewController> hold = vc;
  AfterTransition(animated, [hold, animated, completion = std::move(completion)] {
    hold->ViewDidAppear(animated);
    if (completion) completion();
  });
  return true;
}

void ViewController::DismissModal(bool animated, std::function<void()> completion) {
  // A controller's own modal goes first. If A presents B and B presents C, the first call on B
  // removes C; the next finds nothing presented by B, passes to A and removes B.
  if (!m_presented && m_presenting) {
    m_presenting->DismissModal(animated, std::move(completion));
    return;
  }
  if (!m_presented) return;
  // The local reference, then the closure's copy, keeps the controller alive until
  // ViewDidDisappear() has run, though its presenter no longer holds it.
  Ref<ViewController> gone = std::move(m_presented);
  gone->m_presenting = nullptr;
  gone->ViewWillDisappear(animated);
  if (gone->IsViewLoaded()) gone->GetView()->RemoveFromSuperview();
  AfterTransition(animated, [gone, animated, completion = std::move(completion)] {
    gone->ViewDidDisappear(animated);
    if (completion) completion();
  });
}

// ---- NavigationController

// The navigation controller's view: lays out the bar and the top controller's view.
class NavigationController::ContainerView : public View {
 public:
  ContainerView(Rect frame, NavigationController* owner) : View(frame), m_owner(owner) {}
  std::string ClassName() const override { return "NavigationView"; }
  // The way a SetNeedsLayout() from a title or layout change gets back to the controller, which
  // computes the frames.
  void LayoutSubviews() override {
    if (m_owner) m_owner->LayoutContent();
  }
  // Not owning; ~NavigationController() clears it because the view may be held elsewhere for
  // longer.
  NavigationController* m_owner;
};

NavigationController::NavigationController(const Ref<ViewController>& root) {
  if (root) {
    root->m_navigation = this;
    m_stack.push_back(root);
  }
}

NavigationController::~NavigationController() {
  for (auto& vc : m_stack) vc->m_navigation = nullptr;
  // The cast is checked because SetView() can have put another kind of view in the container's
  // place.
  if (IsViewLoaded())
    if (auto* c = dynamic_cast<ContainerView*>(GetView())) c->m_owner = nullptr;
}

// The bar: its style's colour behind the items.
class NavigationBarView : public View {
 public:
  using View::View;
  std::string ClassName() const override { return "NavigationBar"; }
  // A bar moved (below a status bar, say) moves the content below it.
  void SetFrame(Rect frame) override {
    const bool moved = frame.origin.y != Frame().origin.y;
    View::SetFrame(frame);
    // Only a changed y asks for layout, which keeps LayoutContent() from triggering itself. A bar
    // moved to y 20 requests one pass; that pass sets y 20 again and requests nothing.
    if (moved && Superview()) Superview()->SetNeedsLayout();
  }
};

void NavigationController::LoadView() {
  Ref<View> container = Make<ContainerView>(Screen::Main().Bounds(), this);
  // What the controllers' views leave uncovered is the screen's black, not what lies below.
  container->SetBackgroundColor(Color::Black());
  m_bar = Make<NavigationBarView>(Rect(0, 0, container->Bounds().Width(), kBarHeight));
  m_bar->SetHidden(m_barHidden);
  m_titleLabel = Make<Label>(Rect(0, 0, 0, kBarHeight));
  m_titleLabel->SetFont(Font::BoldSystem(20));
  m_titleLabel->SetAlignment(TextAlignment::Center);
  m_titleLabel->SetLineBreakMode(LineBreakMode::TruncateTail);
  m_bar->AddSubview(m_titleLabel);
  container->AddSubview(m_bar);
  // The bar and the label must exist by now: LayoutContent() uses them unchecked as soon as a view
  // is set. ShowTop() in turn does nothing before it is set.
  SetView(container);
  ShowTop();
}

void NavigationController::LayoutContent() {
  if (!IsViewLoaded()) return;
  const Rect b = GetView()->Bounds();
  // The bar keeps the height it was moved to (a controller may put it below the status bar).
  const double barY = std::max(0.0, m_bar->Frame().origin.y);
  m_bar->SetFrame(Rect(0, barY, b.Width(), kBarHeight));
  m_bar->SetHidden(m_barHidden);
  LayoutBar();
  if (ViewController* top = TopViewController()) {
    // With the bar at y 20 the content starts at 20 + 44 = 64, so a view 480 high leaves 416 for
    // the controller. With the bar hidden or a full-screen layout it starts at 0 and gets all 480.
    const double y = m_barHidden || top->WantsFullScreenLayout() ? 0 : barY + kBarHeight;
    top->GetView()->SetFrame(Rect(0, y, b.Width(), std::max(0.0, b.Height() - y)));
  }
}

void NavigationController::LayoutBar() {
  const bool dark = m_barStyle != BarStyle::Default;
  m_bar->SetBackgroundColor(m_barStyle == BarStyle::BlackTranslucent ? Color::RGBA(0, 0, 0, 0.7)
                            : dark                                  ? Color::Black()
                                                                    : Color::RGBA(0.43, 0.52, 0.63, 1));
  // The views of the last item leave the bar unless the top controller's item still has them.
  ViewController* top = TopViewController();
  // Gives the reference below something to bind to when the stack is empty, so it must live as
  // long as item does.
  NavigationItem none;
  const NavigationItem& item = top ? top->GetNavigationItem() : none;
  const std::vector<Ref<View>> shown = {item.leftView, item.rightView, item.titleView};
  // Only views still inside this bar are taken out; one that has since been moved to another
  // superview is left there.
  for (const Ref<View>& v : m_barItems)
    if (v && v->Superview() == m_bar.Get() && std::find(shown.begin(), shown.end(), v) == shown.end()) v->RemoveFromSuperview();
  m_barItems.clear();
  const double w = m_bar->Bounds().Width(), h = kBarHeight;
  auto place = [&](const Ref<View>& v, double x) {
    if (!v) return;
    const Size s = v->Frame().size;
    // Centred by height: a view 30 high lands at y 7, and one taller than the bar starts at 0
    // instead of above it.
    v->SetFrame(Rect(x, std::max(0.0, (h - s.height) / 2), s.width, s.height));
    if (v->Superview() != m_bar.Get()) m_bar->AddSubview(v);
    m_barItems.push_back(v);
  };
  double left = 5, right = w - 5;
  if (item.leftView) {
    place(item.leftView, 5);
    left = 5 + item.leftView->Frame().Width() + 5;
  }
  if (item.rightView) {
    place(item.rightView, w - 5 - item.rightView->Frame().Width());
    right = w - 5 - item.rightView->Frame().Width() - 5;
  }
  // The middle is kept symmetric about the bar's centre, as wide as both ends allow.
  const double half = std::max(0.0, std::min(w / 2 - left, right - w / 2));
  if (item.titleView) {
    place(item.titleView, (w - item.titleView->Frame().Width()) / 2);
    m_titleLabel->SetText("");
    m_titleLabel->SetHidden(true);
  } else {
    m_titleLabel->SetFrame(Rect(w / 2 - half, 0, 2 * half, h));
    m_titleLabel->SetTextColor(Color::WhiteColor());
    m_titleLabel->SetText(top ? top->Title() : std::string());
    m_titleLabel->SetHidden(m_titleLabel->Text().empty());
  }
}

void NavigationController::ShowTop() {
  if (!IsViewLoaded()) return;
  View* container = GetView();
  for (auto& vc : m_stack)
    if (vc.Get() != TopViewController() && vc->IsViewLoaded() && vc->GetView()->Superview() == container)
      vc->GetView()->RemoveFromSuperview();
  // Below the bar, so that the bar stays visible over a full-screen layout. GetView() loads the
  // top controller's view here if nothing did before.
  if (ViewController* top = TopViewController()) container->InsertSubviewBelow(top->GetView(), m_bar.Get());
  LayoutContent();
}

void NavigationController::ViewWillAppear(bool animated) {
  if (ViewController* top = TopViewController()) top->ViewWillAppear(animated);
}

void NavigationController::ViewDidAppear(bool animated) {
  // The top is looked up when the timer fires, so the call goes to whichever controller is on top
  // by then.
  if (ViewController* top = TopViewController()) top->ViewDidAppear(animated);
}

void NavigationController::Push(const Ref<ViewController>& vc, bool animated) {
  // Refusing a controller that already has a navigation controller keeps each one in at most one
  // stack, and there only once.
  if (!vc || vc->m_navigation || vc.Get() == this) return;
  Ref<ViewController> old(TopViewController());
  vc->m_navigation = this;
  m_stack.push_back(vc);
  // Before the view is loaded only the stack changes, without appearance calls; LoadView() later
  // shows whatever is on top.
  if (!IsViewLoaded()) return;
  if (old) old->ViewWillDisappear(animated);
  vc->ViewWillAppear(animated);
  ShowTop();
  AfterTransition(animated, [old, vc, animated] {
    if (old) old->ViewDidDisappear(animated);
    vc->ViewDidAppear(animated);
  });
}

Ref<ViewController> NavigationController::Pop(bool animated) {
  if (m_stack.size() < 2) return {};
  Ref<ViewController> gone = m_stack.back();
  m_stack.pop_back();
  gone->m_navigation = nullptr;
  if (!IsViewLoaded()) return gone;
  Ref<ViewController> shown(TopViewController());
  gone->ViewWillDisappear(animated);
  shown->ViewWillAppear(animated);
  // ShowTop() looks only at controllers still on the stack, so the popped one's view has to be
  // removed here.
  if (gone->IsViewLoaded()) gone->GetView()->RemoveFromSuperview();
  ShowTop();
  AfterTransition(animated, [gone, shown, animated] {
    gone->ViewDidDisappear(animated);
    shown->ViewDidAppear(animated);
  });
  return gone;
}

std::vector<Ref<ViewController>> NavigationController::PopTo(ViewController* vc, bool animated) {
  auto it = std::find_if(m_stack.begin(), m_stack.end(), [vc](const Ref<ViewController>& r) { return r.Get() == vc; });
  if (!vc || it == m_stack.end() || it + 1 == m_stack.end()) return {};
  // Copied before the stack shrinks. For A, B, C, D and vc = A this holds B, C, D; the loop drops
  // B and C without appearance calls, and Pop() then takes D and brings A back.
  std::vector<Ref<ViewController>> gone(it + 1, m_stack.end());
  // The controllers between vc and the top go at once; the top one leaves as in Pop().
  for (size_t i = 0; i + 1 < gone.size(); ++i) {
    ViewController* g = gone[i].Get();
    m_stack.erase(std::find_if(m_stack.begin(), m_stack.end(), [g](const Ref<ViewController>& r) { return r.Get() == g; }));
    gone[i]->m_navigation = nullptr;
  }
  Pop(animated);
  return gone;
}

void NavigationController::SetNavigationBarHidden(bool hidden, bool animated) {
  (void)animated;
  m_barHidden = hidden;
  // Does nothing before the view is loaded; LoadView() applies the stored flag to the new bar.
  LayoutContent();
}

}  // namespace PL
