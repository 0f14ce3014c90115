/*
 * Ties a window to the interface orientation, drives its root controller's appearance calls and
 * routes touches and wheel movement into the view tree. A touch is kept as state between calls:
 * TouchDown stores the view it hit, TouchMove reuses it, and TouchUp or TouchCancel gives it up
 * before the view is told. Handlers may change the tree, so views and controllers are held by a
 * local Ref while they are called.
 */
#include "platform/ui/Window.h"

#include <cmath>

#include "platform/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ScrollView.h"

namespace PL {

namespace {
Window* gKeyWindow = nullptr;
}

Window::Window(Rect frame) : View(frame) { TurnToInterface(); }

// Swaps width and height, so 320 x 480 becomes 480 x 320 in landscape and is swapped back in
// portrait. A window that is not taller than wide is left alone and m_turned stays false, so the
// return to portrait does not swap it either.
void Window::TurnToInterface() {
  const bool landscape = IsLandscape(Application::Shared().StatusBarOrientation());
  const Rect f = Frame();
  if (landscape == m_turned || (!m_turned && !(f.Height() > f.Width()))) return;
  m_turned = !m_turned;
  SetFrame(Rect(f.X(), f.Y(), f.Height(), f.Width()));
  if (m_root && m_root->IsViewLoaded() && m_root->GetView()->Superview() == this) m_root->GetView()->SetFrame(Bounds());
}

Window::~Window() {
  // The global is a plain pointer, so it must not outlive the window; another window's key status
  // is left as it is.
  if (gKeyWindow == this) gKeyWindow = nullptr;
}

Window* Window::KeyWindow() { return gKeyWindow; }

void Window::SetRootViewController(const Ref<ViewController>& vc) {
  if (vc == m_root) return;
  // The old view has to leave before m_root is overwritten, since m_root is the way to reach it.
  if (m_root && m_root->IsViewLoaded() && m_root->GetView()->Superview() == this) m_root->GetView()->RemoveFromSuperview();
  m_root = vc;
  if (!m_root) return;
  View* v = m_root->GetView();
  v->SetFrame(Bounds());
  // While the window is not yet visible, the appearance calls are left to MakeKeyAndVisible.
  if (m_visible) m_root->ViewWillAppear(false);
  AddSubview(v);
  if (m_visible) {
    // ViewDidAppear runs later from the main loop; the captured Ref keeps the controller alive
    // until then, even if the root is replaced meanwhile.
    Ref<ViewController> shown = m_root;
    SE_Platform::RunLoop::Main().Perform([shown] { shown->ViewDidAppear(false); });
  }
}

void Window::MakeKeyAndVisible() {
  gKeyWindow = this;
  SetHidden(false);
  // A repeated call makes the window key and unhides it again, but sends no second round of
  // appearance calls.
  if (m_visible) return;
  m_visible = true;
  if (m_root) {
    m_root->ViewWillAppear(false);
    Ref<ViewController> shown = m_root;
    SE_Platform::RunLoop::Main().Perform([shown] { shown->ViewDidAppear(false); });
  }
}

Ref<View> Window::TouchDown(Point p, int32_t tapCount) {
  // A touch still running is cancelled first, so its view gets an ending before another touch
  // begins.
  if (m_touchView) TouchCancel();
  Ref<View> hit(HitTest(p));
  if (!hit) return {};
  m_touchView = hit;
  m_touch = Touch{p, tapCount, hit.Get()};
  hit->TouchesBegan(m_touch);
  return hit;
}

void Window::TouchMove(Point p) {
  if (!m_touchView) return;
  m_touch.windowLocation = p;
  Ref<View> v = m_touchView;
  v->TouchesMoved(m_touch);
}

void Window::TouchUp(Point p) {
  if (!m_touchView) return;
  m_touch.windowLocation = p;
  // Moving the Ref out ends the touch before the handler runs, so a TouchDown made from inside it
  // starts afresh instead of cancelling this one.
  Ref<View> v = std::move(m_touchView);
  v->TouchesEnded(m_touch);
}

void Window::TouchCancel() {
  if (!m_touchView) return;
  Ref<View> v = std::move(m_touchView);
  v->TouchesCancelled(m_touch);
}

Ref<View> Window::Tap(Point p, int32_t tapCount) {
  Ref<View> hit = TouchDown(p, tapCount);
  if (hit) TouchUp(p);
  return hit;
}

bool Window::RotateTo(Orientation o) {
  Ref<ViewController> root = m_root;
  if (!root || !root->ShouldAutorotate(o)) return false;
  Application& app = Application::Shared();
  // Read before the change because DidRotate is given the orientation left behind; TurnToInterface
  // in turn needs the new one already set.
  const Orientation from = app.StatusBarOrientation();
  root->WillRotate(o, ViewController::kTransitionSeconds);
  app.ChangeStatusBarOrientation(o);
  TurnToInterface();
  root->DidRotate(from);
  return true;
}

bool Window::ScrollWheel(Point p, Point delta) {
  if (!(std::isfinite(delta.x) && std::isfinite(delta.y)) || (delta.x == 0 && delta.y == 0)) return false;
  Ref<View> hit(HitTest(p));
  // Climbs from the view hit towards the window, and the first control that accepts the delta ends
  // the search.
  for (View* v = hit.Get(); v; v = v->Superview()) {
    if (auto* picker = dynamic_cast<DatePicker*>(v)) {
      Ref<DatePicker> hold(picker);
      if (picker->ScrollWheel(picker->ConvertFromWindow(p), delta)) return true;
    }
    if (auto* slider = dynamic_cast<Slider*>(v)) {
      Ref<Slider> hold(slider);
      if (slider->ScrollWheel(delta)) return true;
    }
    if (auto* scroll = dynamic_cast<ScrollView*>(v)) {
      Ref<ScrollView> hold(scroll);
      if (scroll->ScrollByWheel(delta)) return true;
    }
  }
  return false;
}

}  // namespace PL
