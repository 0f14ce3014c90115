// The window's root view controller. Its only view is an empty black container filling the screen, the
// parent of every full-screen view the view manager shows; when that view is made, the view manager is told
// (doNextStepAfterLoadView) so it can show the first screen. It allows the two landscape orientations only
// and hides the status bar while the interface turns. The view manager makes it and owns it; the parent is
// not retained. Main thread only.
#pragma once

#include "platform/ui/ViewController.h"

class NUIViewManager;

class NUIViewManagerController final : public PL::ViewController {
 public:
  explicit NUIViewManagerController(NUIViewManager* parent);

  void LoadView() override;
  void ViewDidAppear(bool animated) override;
  bool ShouldAutorotate(PL::Orientation o) override;
  void WillRotate(PL::Orientation to, double duration) override;
  void DidRotate(PL::Orientation from) override;

  NUIViewManager* mParent;           // not retained
  bool mIsStatusBarHidden = false;   // whether the status bar was hidden when a rotation began
};
