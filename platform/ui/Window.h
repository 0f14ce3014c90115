// The window: the root of a view tree, with a root view controller; the key window is the one shown.
//
// Touch input (tests and a presenter) is given in window coordinates: TouchDown() hit-tests the tree and
// sends TouchesBegan to the view found, TouchMove()/TouchUp() send TouchesMoved/TouchesEnded to that same
// view; Tap() is a TouchDown and a TouchUp at one point. A touch that lands outside every view is ignored
// (an empty Ref is answered).
#pragma once

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace PL {

class Window : public View {
 public:
  explicit Window(Rect frame);
  ~Window() override;
  std::string ClassName() const override { return "Window"; }

  ViewController* RootViewController() const { return m_root.Get(); }
  // Sets the root controller: the old one's view leaves the window, the new one's view fills it. Null
  // detaches the root controller.
  void SetRootViewController(const Ref<ViewController>& vc);
  void MakeKeyAndVisible();
  bool IsKeyWindow() const { return KeyWindow() == this; }
  static Window* KeyWindow();

  Ref<View> TouchDown(Point p, int32_t tapCount = 1);
  void TouchMove(Point p);
  void TouchUp(Point p);
  void TouchCancel();
  Ref<View> Tap(Point p, int32_t tapCount = 1);

  // Turns the interface to o when the root controller allows it: the root controller's WillRotate, the
  // application's status-bar orientation, then DidRotate. False when refused (or without a root controller).
  bool RotateTo(Orientation o);

 private:
  Ref<ViewController> m_root;
  Ref<View> m_touchView;
  Touch m_touch;
  bool m_visible = false;
};

}  // namespace PL
