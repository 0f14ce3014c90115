/*
 * Sets up the root container view, then passes control to the view manager, and carries the status
 * bar's state from the start of a rotation to its end.
 */
#include "ViewManager/NUIViewManagerController.h"

#include "ViewManager/NUIViewManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

NUIViewManagerController::NUIViewManagerController(NUIViewManager* parent) : PL::ViewController(), mParent(parent) {}

void NUIViewManagerController::LoadView() {
  auto view = PL::Make<PL::View>(PL::Screen::Main().Bounds());
  view->SetBackgroundColor(PL::Color::White(0, 0));
  view->SetAutoresizesSubviews(true);
  view->SetAutoresizingMask(PL::Autoresizing::kFlexibleWidth | PL::Autoresizing::kFlexibleHeight);
  SetView(view);
  // Comes after SetView so that the container is already this controller's view when the manager's
  // next step runs.
  if (mParent) mParent->doNextStepAfterLoadView();
}

void NUIViewManagerController::ViewDidAppear(bool animated) {
  PL::ViewController::ViewDidAppear(animated);
  PL::Application::Shared().SetStatusBarHidden(false, false);
}

bool NUIViewManagerController::ShouldAutorotate(PL::Orientation o) {
  return o == PL::Orientation::LandscapeRight || o == PL::Orientation::LandscapeLeft;
}

void NUIViewManagerController::WillRotate(PL::Orientation, double) {
  PL::Application& app = PL::Application::Shared();
  // Saved before hiding, because DidRotate relies on it: a bar that was already hidden stays
  // hidden after the turn, and a visible one comes back.
  mIsStatusBarHidden = app.IsStatusBarHidden();
  if (!mIsStatusBarHidden) app.SetStatusBarHidden(true, false);
}

void NUIViewManagerController::DidRotate(PL::Orientation) {
  if (!mIsStatusBarHidden) PL::Application::Shared().SetStatusBarHidden(false, false);
}
