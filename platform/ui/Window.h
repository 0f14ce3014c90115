// The window: the root of a view tree, with a root view controller; the key window is the one shown.
//
// Orientation: the window is made with the screen's bounds, which are given in portrait. While the
// application's interface is turned to landscape, a window taller than wide is turned with it: its width
// and height are swapped (no rotation is applied), so its points are the landscape points the screens are
// laid out in, and its root controller's view fills it. That one point space is what a presenter draws and
// what touches are given in. RotateTo() turns the window again when the interface goes from landscape to
// portrait or back.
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
  // application's status-bar orientation, the window's frame (see the header comment) and its root view,
  // then DidRotate. False when refused (or without a root controller).
  bool RotateTo(Orientation o);
  // Whether the window's frame is its portrait frame turned to the landscape interface.
  bool IsTurned() const { return m_turned; }

  // Scrolls the innermost scroll view under p (window points) that can move by delta (points of content
  // offset: positive y shows what lies further down), the wheel of a mouse; an enclosing scroll view takes
  // what the inner one cannot; a date picker under p turns the wheel under p instead, and a slider under p
  // moves its value (Slider::ScrollWheel). False when nothing
  // under p moved.
  bool ScrollWheel(Point p, Point delta);

 private:
  // Turns the frame to match the interface's orientation (see the header comment).
  void TurnToInterface();

  Ref<ViewController> m_root;
  bool m_turned = false;
  Ref<View> m_touchView;
  Touch m_touch;
  bool m_visible = false;
};

}  // namespace PL
