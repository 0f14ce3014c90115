// The application object (life cycle, local notifications, termination, URL protocols, shell state), the
// window with its root controller and rotation, modal presentation and navigation.
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/ui/Control.h"
#include "platform/ui/FileManager.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace PL_Test {
namespace {

using PL::Application;
using PL::LocalNotification;
using PL::Make;
using PL::Rect;
using PL::Ref;

// Records every delegate call.
struct Delegate : PL::ApplicationDelegate {
  // One list for every kind of call, so a single comparison checks the order across kinds as well
  // as the number of calls.
  std::vector<std::string> calls;
  PL::LaunchOptions launchOptions;
  // Copies, so the payload can be examined after the callback has returned.
  std::vector<LocalNotification> received;
  bool DidFinishLaunching(Application&, const PL::LaunchOptions& o) override {
    calls.push_back("launch");
    launchOptions = o;
    return true;
  }
  void DidEnterBackground(Application&) override { calls.push_back("background"); }
  void WillEnterForeground(Application&) override { calls.push_back("foreground"); }
  void WillTerminate(Application&) override { calls.push_back("terminate"); }
  void DidReceiveMemoryWarning(Application&) override { calls.push_back("memory"); }
  void DidReceiveLocalNotification(Application&, const LocalNotification& n) override {
    calls.push_back("notification " + n.alertBody);
    received.push_back(n);
  }
  bool HandleOpenURL(Application&, const std::string& url) override {
    calls.push_back("url " + url);
    return true;
  }
  void WillResignActive(Application&) override { calls.push_back("resign"); }
  void DidBecomeActive(Application&) override { calls.push_back("active"); }
};

// The fire date is an absolute time in seconds on the loop's wall clock, so callers build it from
// Now().
LocalNotification Reminder(double fireDate, const std::string& body, const std::string& channel) {
  LocalNotification n;
  n.fireDate = fireDate;
  n.alertBody = body;
  n.userInfo["ChannelNum"] = PL::Value(channel);
  // 2^40 does not fit in 32 bits, so a value narrowed on its way to the delegate would fail the
  // comparison after delivery.
  n.userInfo["TBID"] = PL::Value(int64_t{1} << 40);
  return n;
}

class ApplicationTest : public UiTest {
 protected:
  Application& App() { return Application::Shared(); }
  // The same time that Advance moves, which lets a test reach a fire date without waiting for it.
  double Now() { return Loop().WallNow(); }
};

TEST_F(ApplicationTest, LifeCycleCallsReachTheDelegate) {
  Delegate d;
  App().SetDelegate(&d);
  EXPECT_TRUE(App().Launch());
  // A second launch is refused, and the list below holds just one "launch".
  EXPECT_FALSE(App().Launch());
  EXPECT_EQ(App().GetState(), Application::State::Active);
  App().SimulateEnterBackground();
  App().SimulateEnterBackground();  // once only
  EXPECT_EQ(App().GetState(), Application::State::Background);
  App().SimulateEnterForeground();
  App().SimulateMemoryWarning();
  EXPECT_TRUE(App().SimulateOpenURL("tavra://x"));
  App().SimulateTerminate();
  // Leaving gives "resign" before "background" and returning gives "foreground" before "active".
  // The repeated step into the background adds nothing.
  EXPECT_EQ(d.calls, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground", "active",
                                                "memory", "url tavra://x", "terminate"}));
  EXPECT_FALSE(d.launchOptions.localNotification);
}

TEST_F(ApplicationTest, ShellState) {
  EXPECT_EQ(App().StatusBarOrientation(), PL::Orientation::LandscapeRight);
  App().SetIconBadgeNumber(3);
  App().SetIdleTimerDisabled(true);
  App().SetStatusBarHidden(true, true);
  EXPECT_EQ(App().IconBadgeNumber(), 3);
  EXPECT_TRUE(App().IdleTimerDisabled());
  EXPECT_TRUE(App().IsStatusBarHidden());
  App().RegisterURLProtocol("NUITavraUrlProtocol");
  EXPECT_TRUE(App().IsURLProtocolRegistered("NUITavraUrlProtocol"));
  App().UnregisterURLProtocol("NUITavraUrlProtocol");
  EXPECT_FALSE(App().IsURLProtocolRegistered("NUITavraUrlProtocol"));
  // The screen stays portrait, 320 by 480, although the status bar is in landscape: the
  // interface's orientation does not turn the screen's bounds.
  EXPECT_EQ(PL::Screen::Main().Bounds(), Rect(0, 0, 320, 480));
  // A changed height shows in the next Bounds() call, without a new launch.
  PL::Settings::Update([](PL::Settings& s) { s.screenHeight = 568; });
  EXPECT_EQ(PL::Screen::Main().Bounds(), Rect(0, 0, 320, 568));
}

TEST_F(ApplicationTest, NotificationsAreDeliveredWhenTheirDateComes) {
  Delegate d;
  App().SetDelegate(&d);
  App().Launch();
  // The later one is scheduled first, so that the order of Scheduled() shows sorting by date and
  // not the order of the calls.
  const LocalNotification late = App().Schedule(Reminder(Now() + 120, "late", "7"));
  const LocalNotification early = App().Schedule(Reminder(Now() + 60, "early", "5"));
  EXPECT_NE(late.id, early.id);
  auto scheduled = App().Scheduled();
  ASSERT_EQ(scheduled.size(), 2u);
  EXPECT_EQ(scheduled[0].alertBody, "early");  // earliest first
  // 59 s and then 1 s reach the early date of 60 s exactly: nothing comes before it, and it is
  // delivered at the very second.
  Advance(std::chrono::seconds(59));
  EXPECT_TRUE(d.received.empty());
  Advance(std::chrono::seconds(1));
  ASSERT_EQ(d.received.size(), 1u);
  EXPECT_EQ(d.received[0].alertBody, "early");
  EXPECT_EQ(d.received[0].userInfo.at("ChannelNum").AsString(), "5");
  EXPECT_EQ(d.received[0].userInfo.at("TBID").AsInt64(), int64_t{1} << 40);
  // Delivery takes a notification off the schedule; the late one is left.
  EXPECT_EQ(App().Scheduled().size(), 1u);
  // While in the background a notification is held back until the return.
  App().SimulateEnterBackground();
  // Now 120 s have passed in all, so the late notification falls due while the application is in
  // the background.
  Advance(std::chrono::seconds(60));
  EXPECT_EQ(d.received.size(), 1u);
  App().SimulateEnterForeground();
  // It is delivered inside the return to the foreground itself; no turn or further time is needed.
  ASSERT_EQ(d.received.size(), 2u);
  EXPECT_EQ(d.received[1].alertBody, "late");
  EXPECT_TRUE(App().Scheduled().empty());
}

TEST_F(ApplicationTest, CancelledNotificationsAreNotDelivered) {
  Delegate d;
  App().SetDelegate(&d);
  App().Launch();
  const LocalNotification a = App().Schedule(Reminder(Now() + 10, "a", "1"));
  App().Schedule(Reminder(Now() + 20, "b", "2"));
  // Cancelling takes the value that Schedule returned, which carries the assigned id; the
  // notification built by Reminder is not enough to rely on.
  App().Cancel(a);
  App().Cancel(a);  // twice: nothing more happens
  App().Cancel(LocalNotification{});  // never scheduled
  EXPECT_EQ(App().Scheduled().size(), 1u);
  App().CancelAll();
  // Past both dates, 10 s and 20 s, so either notification would have arrived had it still been
  // scheduled.
  Advance(std::chrono::seconds(30));
  EXPECT_TRUE(d.received.empty());
  // Delivered by hand (as the system would on a tap).
  App().DeliverLocalNotification(Reminder(Now(), "by hand", "3"));
  // This one was never scheduled; handing it over reaches the delegate directly.
  EXPECT_EQ(d.received.size(), 1u);
}

TEST_F(ApplicationTest, ANotificationThatFiredWhileNotRunningIsTheLaunchOption) {
  {
    Delegate first;
    App().SetDelegate(&first);
    App().Launch();
    // Scheduled out of date order on purpose: the launch option must be the one with the earliest
    // date ("first", at 100 s), not the one scheduled first.
    App().Schedule(Reminder(Now() + 300, "second", "9"));
    App().Schedule(Reminder(Now() + 100, "first", "8"));
    App().Schedule(Reminder(Now() + 100000, "later", "10"));
    App().SimulateTerminate();
  }
  // The schedule is kept in this file, which is what carries it over the reset below.
  EXPECT_TRUE(PL::FileManager::Exists(Doc(Application::kNotificationsFile)));
  App().Reset();  // a new process
  // Passes the dates at 100 s and 300 s but not the one at 100000 s. The application has not been
  // launched again yet, so nothing can be delivered to a delegate.
  Advance(std::chrono::seconds(1000));
  Delegate d;
  App().SetDelegate(&d);
  App().Launch();
  ASSERT_TRUE(d.launchOptions.localNotification);
  EXPECT_EQ(d.launchOptions.localNotification->alertBody, "first");
  EXPECT_EQ(d.launchOptions.localNotification->userInfo.at("ChannelNum").AsString(), "8");
  const auto left = App().Scheduled();
  // Of the two that fell due, "first" became the launch option and "second" was dropped: it is
  // neither still scheduled nor delivered late.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].alertBody, "later");
  EXPECT_TRUE(d.received.empty());
}

TEST_F(ApplicationTest, AnUnreadableNotificationsFileStartsEmpty) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // launch reads it.
  std::ofstream(Doc(Application::kNotificationsFile)) << "not an archive";
  Delegate d;
  App().SetDelegate(&d);
  App().Launch();
  EXPECT_TRUE(App().Scheduled().empty());
  App().Schedule(Reminder(Now() + 1, "x", "1"));
  // Drops the state in memory, so the count that follows has to come from the file written by
  // Schedule.
  App().Reset();
  EXPECT_EQ(App().Scheduled().size(), 1u);  // the file was replaced
}

TEST_F(ApplicationTest, TerminateIsObservableAndEndsTheRun) {
  Delegate d;
  // Starts at a value no test step passes to Terminate, so a hook that never ran is told apart
  // from one that ran.
  int hooked = -1;
  App().SetTerminateHook([&](int status) { hooked = status; });
  // ApplicationMain does not return until the application terminates, so the test could not move a
  // manual clock in the meantime.
  Loop().UseRealClock();
  // Queued before the run starts, since nothing after ApplicationMain is reached until this has
  // ended it. The status 3 must come out both as the return value and through the hook.
  Loop().Perform([&] { App().Terminate(3); });
  EXPECT_EQ(PL::ApplicationMain(0, nullptr, &d), 3);
  EXPECT_EQ(hooked, 3);
  EXPECT_TRUE(App().TerminateRequested());
  EXPECT_EQ(d.calls.front(), "launch");
  // A terminate outside a run only records.
  App().Terminate(4);
  // The later status replaces the 3 of the finished run.
  EXPECT_EQ(App().TerminationStatus(), 4);
  EXPECT_EQ(App().Run(), 4);  // already terminated: returns at once
}

// A controller that records its calls.
struct Controller : PL::ViewController {
  // With landscapeOnly set, the controller refuses portrait orientations, which is how a test gets
  // a rotation turned down.
  explicit Controller(std::string name, bool landscapeOnly = false) : name(std::move(name)), landscapeOnly(landscapeOnly) {}
  void LoadView() override {
    // Counted so that a test can tell a view that was loaded again from one that was kept.
    ++loads;
    SetView(Make<PL::View>(Rect(0, 0, 480, 320)));
  }
  void ViewWillAppear(bool) override { calls.push_back(name + " will-appear"); }
  void ViewDidAppear(bool) override { calls.push_back(name + " did-appear"); }
  void ViewWillDisappear(bool) override { calls.push_back(name + " will-disappear"); }
  void ViewDidDisappear(bool) override { calls.push_back(name + " did-disappear"); }
  bool ShouldAutorotate(PL::Orientation o) override { return !landscapeOnly || PL::IsLandscape(o); }
  void WillRotate(PL::Orientation, double) override { calls.push_back(name + " will-rotate"); }
  void DidRotate(PL::Orientation from) override {
    // Writes the orientation's numeric value, so the expected strings contain a number such as
    // "from 3".
    calls.push_back(name + " did-rotate from " + std::to_string(static_cast<int>(from)));
  }
  std::string name;
  bool landscapeOnly;
  int loads = 0;
  // Shared by all controllers, so the order of calls between two of them is recorded too. It
  // outlives a single test; each test that reads it clears it first.
  static inline std::vector<std::string> calls;
};

TEST_F(ApplicationTest, ControllersLoadTheirViewLazily) {
  Ref<Controller> c = Make<Controller>("c");
  EXPECT_FALSE(c->IsViewLoaded());
  PL::View* v = c->GetView();
  EXPECT_TRUE(c->IsViewLoaded());
  // The second call returns the same view without loading again, so the load count stays at 1.
  EXPECT_EQ(c->GetView(), v);
  EXPECT_EQ(c->loads, 1);
  // Setting null drops the view, and the next GetView loads a new one, which makes the count 2.
  c->SetView(nullptr);
  EXPECT_FALSE(c->IsViewLoaded());
  c->GetView();
  EXPECT_EQ(c->loads, 2);
  Ref<PL::ViewController> plain = Make<PL::ViewController>("ViVavidRootViewController");
  EXPECT_EQ(plain->NibName(), "ViVavidRootViewController");
  // The base class is used here without a LoadView override; its view gets the bounds of the main
  // screen.
  EXPECT_EQ(plain->GetView()->Frame(), PL::Screen::Main().Bounds());
}

TEST_F(ApplicationTest, TheWindowShowsItsRootControllerAndAsksItAboutRotation) {
  Controller::calls.clear();
  Ref<PL::Window> window = Make<PL::Window>(PL::Screen::Main().Bounds());
  Ref<Controller> root = Make<Controller>("root", true);
  window->SetRootViewController(root);
  EXPECT_EQ(root->GetView()->Superview(), window.Get());
  EXPECT_EQ(root->GetView()->Frame(), window->Bounds());
  window->MakeKeyAndVisible();
  EXPECT_EQ(App().KeyWindow(), window.Get());
  // "will-appear" is sent at once when the window becomes visible, while "did-appear" waits for
  // the next turn.
  EXPECT_EQ(Controller::calls, std::vector<std::string>{"root will-appear"});
  Turn();
  EXPECT_EQ(Controller::calls.back(), "root did-appear");
  Controller::calls.clear();
  // The root allows landscape only, so portrait is refused. The refusal leaves no trace in the
  // calls: the list below holds just the pair from the accepted rotation.
  EXPECT_FALSE(window->RotateTo(PL::Orientation::Portrait));
  EXPECT_TRUE(window->RotateTo(PL::Orientation::LandscapeLeft));
  EXPECT_EQ(App().StatusBarOrientation(), PL::Orientation::LandscapeLeft);
  // 3 is the value of the orientation before the rotation, still LandscapeRight after the refused
  // attempt.
  EXPECT_EQ(Controller::calls, (std::vector<std::string>{"root will-rotate", "root did-rotate from 3"}));
  // Detaching the root controller (the background) takes its view out.
  window->SetRootViewController(nullptr);
  EXPECT_EQ(root->GetView()->Superview(), nullptr);
  // Without a root controller there is nobody to ask, and the rotation is refused.
  EXPECT_FALSE(window->RotateTo(PL::Orientation::LandscapeRight));
  window.Reset();
  // The application does not keep its key window alive, and it forgets the window once the last
  // reference is gone.
  EXPECT_EQ(App().KeyWindow(), nullptr);
}

// The window of the portrait screen takes the interface's orientation: landscape while the interface is
// (its width and height swapped, so its points are the landscape points the screens are laid out in),
// its root view filling it, and a touch anywhere on it reaching what lies there.
TEST_F(ApplicationTest, TheWindowOfThePortraitScreenIsLandscapeWhileTheInterfaceIs) {
  // The rectangle a window is made with and the frame it must then have; the two differ exactly
  // when the window counts as turned.
  struct Case {
    PL::Orientation interface;
    Rect made, frame;
  };
  // Only a tall rectangle under a landscape interface is swapped. One that is already wide stays
  // as it is, and portrait leaves both shapes alone, so 480 by 320 is not turned back.
  const Case cases[] = {
      {PL::Orientation::LandscapeRight, Rect(0, 0, 320, 480), Rect(0, 0, 480, 320)},
      {PL::Orientation::LandscapeLeft, Rect(0, 0, 320, 568), Rect(0, 0, 568, 320)},
      {PL::Orientation::Portrait, Rect(0, 0, 320, 480), Rect(0, 0, 320, 480)},
      {PL::Orientation::LandscapeRight, Rect(0, 0, 480, 320), Rect(0, 0, 480, 320)},
      {PL::Orientation::Portrait, Rect(0, 0, 480, 320), Rect(0, 0, 480, 320)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.interface));
    // Has to come before the window is made, as the frame is checked straight after its creation.
    App().ChangeStatusBarOrientation(c.interface);
    Ref<PL::Window> w = Make<PL::Window>(c.made);
    EXPECT_EQ(w->Frame(), c.frame);
    EXPECT_EQ(w->IsTurned(), c.frame != c.made);
  }

  App().ChangeStatusBarOrientation(PL::Orientation::LandscapeRight);
  Ref<PL::Window> window = Make<PL::Window>(PL::Screen::Main().Bounds());
  Ref<Controller> root = Make<Controller>("root");
  window->SetRootViewController(root);
  window->MakeKeyAndVisible();
  EXPECT_EQ(root->GetView()->Frame(), Rect(0, 0, 480, 320));
  // Covers x from 400 to 460 and y from 260 to 300, so a tap at (430, 280) hits its centre. In
  // portrait the window is only 320 wide, and x = 430 lies outside it.
  Ref<PL::Button> button = Make<PL::Button>(PL::Button::Type::Custom, Rect(400, 260, 60, 40));
  int taps = 0;
  button->AddTarget(this, [&](PL::Control&) { ++taps; }, PL::ControlEvent::kTouchUpInside);
  root->GetView()->AddSubview(button);
  EXPECT_EQ(window->Tap({430, 280}), button);
  EXPECT_EQ(taps, 1);
  // Turned to portrait (this root allows it), the window and its root view are portrait again; the
  // button now lies outside.
  EXPECT_TRUE(window->RotateTo(PL::Orientation::Portrait));
  EXPECT_EQ(window->Frame(), Rect(0, 0, 320, 480));
  EXPECT_EQ(root->GetView()->Frame(), Rect(0, 0, 320, 480));
  EXPECT_FALSE(window->Tap({430, 280}));
  EXPECT_TRUE(window->RotateTo(PL::Orientation::LandscapeLeft));
  EXPECT_EQ(window->Frame(), Rect(0, 0, 480, 320));
  EXPECT_EQ(root->GetView()->Frame(), Rect(0, 0, 480, 320));
  // The button was never moved: the same point reaches it again as soon as the window is wide, and
  // the count goes to 2.
  EXPECT_EQ(window->Tap({430, 280}), button);
  EXPECT_EQ(taps, 2);
  window->SetRootViewController(nullptr);
}

TEST_F(ApplicationTest, ModalPresentationInTheCurrentContext) {
  Controller::calls.clear();
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<Controller> root = Make<Controller>("root");
  window->SetRootViewController(root);
  Ref<Controller> modal = Make<Controller>("modal");
  bool presented = false;
  EXPECT_TRUE(root->PresentModal(modal, true, PL::ModalTransitionStyle::CrossDissolve,
                                 PL::ModalPresentationStyle::CurrentContext, [&] { presented = true; }));
  // One presentation at a time: while the first modal is up, a second is refused, and both the
  // link to the first and the list of calls stay unchanged.
  EXPECT_FALSE(root->PresentModal(Make<Controller>("other"), false, PL::ModalTransitionStyle::CoverVertical,
                                  PL::ModalPresentationStyle::FullScreen));
  EXPECT_EQ(root->PresentedViewController(), modal.Get());
  EXPECT_EQ(modal->PresentingViewController(), root.Get());
  EXPECT_EQ(modal->TransitionStyle(), PL::ModalTransitionStyle::CrossDissolve);
  EXPECT_EQ(modal->GetView()->Superview(), root->GetView());
  EXPECT_EQ(Controller::calls, std::vector<std::string>{"modal will-appear"});
  // The animated presentation takes 300 ms, a length the test does not pass in: no completion at
  // 299 ms, completion at 300 ms.
  Advance(std::chrono::milliseconds(299));
  EXPECT_FALSE(presented);
  Advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(presented);
  EXPECT_EQ(Controller::calls.back(), "modal did-appear");
  // Called on the presented controller, not on the presenter, and it still clears the root's link.
  // Without animation the view leaves at once; "did-disappear" follows on the next turn.
  modal->DismissModal(false);
  EXPECT_EQ(root->PresentedViewController(), nullptr);
  EXPECT_EQ(modal->GetView()->Superview(), nullptr);
  Turn();
  EXPECT_EQ(Controller::calls.back(), "modal did-disappear");
}

TEST_F(ApplicationTest, NavigationPushPopAndTheBar) {
  // Lets the animated push and pop below finish on a plain turn instead of needing clock time.
  Instant();
  Controller::calls.clear();
  Ref<Controller> first = Make<Controller>("first");
  Ref<PL::NavigationController> nav = Make<PL::NavigationController>(first);
  nav->SetBarStyle(PL::BarStyle::BlackTranslucent);
  nav->SetNavigationBarHidden(true, false);
  PL::View* container = nav->GetView();
  container->SetFrame(Rect(0, 0, 480, 320));
  // The new frame only reaches the content once a layout has run, so this precedes the checks on
  // the children's frames.
  container->LayoutIfNeeded();
  EXPECT_EQ(nav->TopViewController(), first.Get());
  EXPECT_EQ(first->GetNavigationController(), nav.Get());
  EXPECT_EQ(first->GetView()->Frame(), Rect(0, 0, 480, 320));  // the bar is hidden
  EXPECT_TRUE(nav->NavigationBar()->IsHidden());
  EXPECT_EQ(nav->GetBarStyle(), PL::BarStyle::BlackTranslucent);
  nav->SetNavigationBarHidden(false, false);
  // The bar is 44 high, so the content starts at y = 44 and keeps 320 - 44 = 276. Showing the bar
  // applies this without a layout call from the test.
  EXPECT_EQ(first->GetView()->Frame(), Rect(0, 44, 480, 276));
  Ref<Controller> second = Make<Controller>("second");
  nav->Push(second, true);
  EXPECT_EQ(nav->ViewControllers().size(), 2u);
  EXPECT_EQ(second->GetView()->Superview(), container);
  // The views are exchanged during Push, even for an animated one; the two "did" calls come with
  // the turn.
  EXPECT_EQ(first->GetView()->Superview(), nullptr);
  Turn();
  EXPECT_EQ(Controller::calls, (std::vector<std::string>{"first will-disappear", "second will-appear",
                                                          "first did-disappear", "second did-appear"}));
  EXPECT_EQ(nav->Pop(true).Get(), second.Get());
  // Popping with only the root left returns an empty reference and changes nothing.
  EXPECT_FALSE(nav->Pop(true));  // the root stays
  EXPECT_EQ(second->GetNavigationController(), nullptr);
  EXPECT_EQ(first->GetView()->Superview(), container);
  Turn();
  EXPECT_EQ(Controller::calls.back(), "first did-appear");
}

// The bar shows the top controller's navigation item: its left and right views at the ends, its title view,
// else its title, in the middle. A pushed controller's item replaces the last one's (whose views leave the
// bar); a title set later shows at the next layout; a full-screen controller lies under the bar; a bar moved
// down moves the content below it.
TEST_F(ApplicationTest, NavigationBarShowsTheTopControllersItem) {
  Instant();
  Ref<Controller> first = Make<Controller>("first");
  first->SetTitle("Albums");
  // The bar uses only the sizes of these two buttons; the checks below show that it sets the
  // positions itself.
  Ref<PL::Button> back = Make<PL::Button>(PL::Button::Type::Custom, Rect(0, 6, 60, 26));
  Ref<PL::Button> right = Make<PL::Button>(PL::Button::Type::Custom, Rect(0, 2, 50, 28));
  first->GetNavigationItem().leftView = back;
  first->GetNavigationItem().rightView = right;
  Ref<PL::NavigationController> nav = Make<PL::NavigationController>(first);
  PL::View* container = nav->GetView();
  container->SetFrame(Rect(0, 0, 480, 320));
  container->LayoutIfNeeded();
  PL::View* bar = nav->NavigationBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(nav->NavigationTitleLabel(), nullptr);
  EXPECT_EQ(back->Superview(), bar);
  // Five points in from the left end and centred vertically: (44 - 26) / 2 = 9.
  EXPECT_EQ(back->Frame(), Rect(5, 9, 60, 26));
  EXPECT_EQ(right->Superview(), bar);
  // Five points in from the right end: 480 - 5 - 50 = 425, with (44 - 28) / 2 = 8 for y.
  EXPECT_EQ(right->Frame(), Rect(425, 8, 50, 28));
  EXPECT_EQ(nav->NavigationTitleLabel()->Text(), "Albums");
  EXPECT_FALSE(nav->NavigationTitleLabel()->IsHidden());
  // Kept clear of both ends, centred.
  EXPECT_EQ(nav->NavigationTitleLabel()->Frame(), Rect(70, 0, 340, 44));
  first->SetTitle("1 of 3");
  // The label takes up the new title during layout, so the text is checked after this call.
  container->LayoutIfNeeded();
  EXPECT_EQ(nav->NavigationTitleLabel()->Text(), "1 of 3");

  Ref<Controller> second = Make<Controller>("second");
  Ref<PL::Button> secondBack = Make<PL::Button>(PL::Button::Type::Custom, Rect(0, 6, 80, 26));
  Ref<PL::View> segments = Make<PL::View>(Rect(0, 4, 180, 28));
  second->GetNavigationItem().leftView = secondBack;
  second->GetNavigationItem().titleView = segments;
  nav->Push(second, false);
  Turn();
  EXPECT_EQ(back->Superview(), nullptr);
  EXPECT_EQ(right->Superview(), nullptr);
  EXPECT_EQ(secondBack->Superview(), bar);
  EXPECT_EQ(segments->Superview(), bar);
  // Centred in the bar: (480 - 180) / 2 = 150 and (44 - 28) / 2 = 8.
  EXPECT_EQ(segments->Frame(), Rect(150, 8, 180, 28));
  // A title view takes the place of the title, so the label is hidden rather than left showing
  // behind it.
  EXPECT_TRUE(nav->NavigationTitleLabel()->IsHidden());
  EXPECT_EQ(second->GetView()->Frame(), Rect(0, 44, 480, 276));
  second->SetWantsFullScreenLayout(true);
  container->LayoutIfNeeded();
  EXPECT_EQ(second->GetView()->Frame(), Rect(0, 0, 480, 320));

  // The bar moved below a status bar; the controller below the bar follows it.
  Rect f = bar->Frame();
  f.origin.y = 20;
  bar->SetFrame(f);
  container->LayoutIfNeeded();
  // The layout must keep the position it was given and not put the bar back at y = 0.
  EXPECT_EQ(bar->Frame(), Rect(0, 20, 480, 44));
  EXPECT_EQ(second->GetView()->Frame(), Rect(0, 0, 480, 320));
  nav->Pop(false);
  Turn();
  EXPECT_EQ(secondBack->Superview(), nullptr);
  EXPECT_EQ(segments->Superview(), nullptr);
  EXPECT_EQ(back->Superview(), bar);
  EXPECT_EQ(right->Superview(), bar);
  // The title set before the push comes back with the first controller's item, as do its two
  // buttons.
  EXPECT_EQ(nav->NavigationTitleLabel()->Text(), "1 of 3");
  // The bar now ends at 20 + 44 = 64, which leaves 320 - 64 = 256 for the content. The full-screen
  // controller above ignored the move because it lies under the bar.
  EXPECT_EQ(first->GetView()->Frame(), Rect(0, 64, 480, 256));
}

}  // namespace
}  // namespace PL_Test
