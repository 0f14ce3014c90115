// View controllers: a controller owns one view, made on first use (LoadView), and is told when its view
// appears, disappears and rotates. A controller can present another one modally; a navigation controller
// keeps a stack of controllers and shows the top one under an optional navigation bar.
//
// Appearance: "will" calls come at once; "did" calls come asynchronously, on a main-loop timer after the
// animation's duration (0.3 s; the next turn when not animated or with the instant-animation setting),
// together with the completion given. Controllers belong to the main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/Object.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace PL {

class NavigationController;

// What a controller shows in its navigation controller's bar while it is the top one: a view at the left, one
// at the right and one in place of the title (each null when none).
struct NavigationItem {
  Ref<View> leftView;
  Ref<View> rightView;
  Ref<View> titleView;
  bool hidesBackButton = false;
};

enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };
enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext };
enum class BarStyle { Default, Black, BlackTranslucent };

class ViewController : public Object {
 public:
  static constexpr double kTransitionSeconds = 0.3;

  // An interface file name is kept only: the view is made in code.
  explicit ViewController(std::string nibName = {});
  ~ViewController() override;

  const std::string& NibName() const { return m_nibName; }
  const std::string& Title() const { return m_title; }
  // A controller in a navigation controller's stack: the bar shows the new title (at the next layout).
  void SetTitle(std::string t);

  // The view, loaded (LoadView, then ViewDidLoad) on first use.
  View* GetView();
  bool IsViewLoaded() const { return static_cast<bool>(m_view); }
  // Replaces the view; null unloads it (the next GetView() loads it again).
  void SetView(const Ref<View>& view);

  // Makes the view: by default a plain view with the main screen's bounds.
  virtual void LoadView();
  virtual void ViewDidLoad() {}
  virtual void ViewWillAppear(bool animated) { (void)animated; }
  virtual void ViewDidAppear(bool animated) { (void)animated; }
  virtual void ViewWillDisappear(bool animated) { (void)animated; }
  virtual void ViewDidDisappear(bool animated) { (void)animated; }
  // Whether the interface may turn to o (portrait only by default).
  virtual bool ShouldAutorotate(Orientation o) { return o == Orientation::Portrait; }
  virtual void WillRotate(Orientation to, double duration) { (void)to, (void)duration; }
  virtual void DidRotate(Orientation from) { (void)from; }

  // Presents vc over this controller: its view fills this controller's view (current context) or this
  // view's window (other styles). False when this controller presents one already, or vc is null or
  // presented elsewhere.
  bool PresentModal(const Ref<ViewController>& vc, bool animated, ModalTransitionStyle transition,
                    ModalPresentationStyle presentation, std::function<void()> completion = {});
  // Dismisses the controller this one presents (or, called on the presented one, itself).
  void DismissModal(bool animated, std::function<void()> completion = {});
  ViewController* PresentedViewController() const { return m_presented.Get(); }
  ViewController* PresentingViewController() const { return m_presenting; }
  ModalTransitionStyle TransitionStyle() const { return m_transitionStyle; }
  ModalPresentationStyle PresentationStyle() const { return m_presentationStyle; }

  // Full-screen layout: in a navigation controller the view takes the whole content area, under the bar
  // (which then lies over it), instead of the area below the bar.
  bool WantsFullScreenLayout() const { return m_wantsFullScreenLayout; }
  void SetWantsFullScreenLayout(bool full);

  // The navigation controller whose stack holds this controller, or null.
  NavigationController* GetNavigationController() const { return m_navigation; }
  NavigationItem& GetNavigationItem() { return m_navigationItem; }

 protected:
  // Runs fn after the transition's time (see above).
  static void AfterTransition(bool animated, std::function<void()> fn);

 private:
  friend class NavigationController;
  std::string m_nibName;
  std::string m_title;
  Ref<View> m_view;
  Ref<ViewController> m_presented;
  ViewController* m_presenting = nullptr;
  NavigationController* m_navigation = nullptr;
  NavigationItem m_navigationItem;
  bool m_wantsFullScreenLayout = false;
  ModalTransitionStyle m_transitionStyle = ModalTransitionStyle::CoverVertical;
  ModalPresentationStyle m_presentationStyle = ModalPresentationStyle::FullScreen;
};

class NavigationController : public ViewController {
 public:
  static constexpr double kBarHeight = 44;

  explicit NavigationController(const Ref<ViewController>& root);
  ~NavigationController() override;

  void Push(const Ref<ViewController>& vc, bool animated);
  // Pops the top controller (never the root); null when only the root is left.
  Ref<ViewController> Pop(bool animated);
  // Pops every controller above vc (which stays on top); answers the ones popped, bottom first. Nothing when
  // vc is not on the stack or already on top.
  std::vector<Ref<ViewController>> PopTo(ViewController* vc, bool animated);
  const std::vector<Ref<ViewController>>& ViewControllers() const { return m_stack; }
  ViewController* TopViewController() const { return m_stack.empty() ? nullptr : m_stack.back().Get(); }

  bool IsNavigationBarHidden() const { return m_barHidden; }
  void SetNavigationBarHidden(bool hidden, bool animated);
  BarStyle GetBarStyle() const { return m_barStyle; }
  void SetBarStyle(BarStyle s) { m_barStyle = s; }
  // The bar's view (kBarHeight high, at the top; hidden with the bar); null before the view is loaded. It
  // shows the top controller's navigation item: its left view at the left end, its right view at the right
  // end (each keeping its own size, centred in the bar's height), and in the middle its title view, else a
  // label with the controller's title. The bar follows the top controller at every layout of the
  // navigation controller's view (a push, a pop, a title set, the bar shown or hidden).
  View* NavigationBar() const { return m_bar.Get(); }
  // The label of the title in the bar (empty text while a title view is shown); null before the view is
  // loaded.
  Label* NavigationTitleLabel() const { return m_titleLabel.Get(); }

  void LoadView() override;
  void ViewWillAppear(bool animated) override;
  void ViewDidAppear(bool animated) override;

 private:
  class ContainerView;
  // Shows the top controller's view in the content area.
  void ShowTop();
  void LayoutContent();
  // Puts the top controller's navigation item into the bar.
  void LayoutBar();

  std::vector<Ref<ViewController>> m_stack;
  Ref<View> m_bar;
  Ref<Label> m_titleLabel;
  std::vector<Ref<View>> m_barItems;  // the item views the bar shows now
  bool m_barHidden = false;
  BarStyle m_barStyle = BarStyle::Default;
};

}  // namespace PL
