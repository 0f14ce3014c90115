// The interface state's operations, the root view controller, the dotted version comparison, and the screens'
// slots and engine handles the controllers reach, on a view manager made on the test's main loop (no engine is
// started by any of these).
#include <iterator>

#include "app/AppFixture.h"
#include "Account/NUIConnectView.h"
#include "Settings/NUIEulaView.h"
#include "app/Common/ScreenSlots.h"

namespace NUI_Test {
namespace {

// Checks a view manager by reading its public fields straight after calling it. The fixture makes
// a fresh window and view manager for each of its tests, which then drive the state setters, the
// root controller or the navigator interfaces and compare the outcome with mStage, the window or
// the owning fields. The wiring tests compare addresses, because what matters there is which
// object is reached and not what it holds. Most cases are table rows checked with non-fatal
// expectations, so one bad row does not hide the next. The version comparison needs no fixture and
// runs as a plain test.
class StateTest : public AppTest {
 protected:
  // The base fixture is set up before anything is made, and the window comes before the view
  // manager because the view manager is constructed with it.
  void SetUp() override {
    AppTest::SetUp();
    m_window = PL::Make<PL::Window>(PL::Screen::Main().Bounds());
    m_vm = PL::Make<NUIViewManager>(m_window);
  }
  // Takes things down in the reverse order of SetUp, with the base fixture last. The window is
  // checked for null because TearDown also runs when a fatal failure has ended SetUp early.
  void TearDown() override {
    // A test may have given the window the view manager's root controller. It is taken off the
    // window first, while both the view manager and the window are still held.
    if (m_window) m_window->SetRootViewController(nullptr);
    m_vm.Reset();
    m_window.Reset();
    AppTest::TearDown();
  }
};

// Looks at a state made on its own and at the one the view manager holds. Together they show that
// constructing the view manager leaves the main state and the boolean flags at zero.
TEST_F(StateTest, FreshStateReadsZero) {
  auto s = PL::Make<NUITPMState>();
  EXPECT_EQ(s->mMainState, 0);
  EXPECT_EQ(s->mSubState, 0);
  EXPECT_EQ(s->mTransitionState, 0);
  EXPECT_EQ(s->mBooleanState, 0u);
  EXPECT_EQ(m_vm->mStage->mMainState, 0);
  EXPECT_EQ(m_vm->mStage->mBooleanState, 0u);
}

TEST_F(StateTest, SettingTheThreeStates) {
  m_vm->setMainState(18, 8, 2);
  EXPECT_EQ(m_vm->mStage->mMainState, 18);
  EXPECT_EQ(m_vm->mStage->mSubState, 8);
  EXPECT_EQ(m_vm->mStage->mTransitionState, 2);
  // With the main state given alone, the other two keep what they had: 18, 8, 2 becomes 6, 8, 2
  // and not 6, 0, 0. A caller that wants the sub-state or the transition state reset has to pass
  // it.
  m_vm->setMainState(6);
  EXPECT_EQ(m_vm->mStage->mMainState, 6);
  EXPECT_EQ(m_vm->mStage->mSubState, 8);
  EXPECT_EQ(m_vm->mStage->mTransitionState, 2);
}

// The boolean state is a set of bits, and a call touches just the bits in its mask. In the last
// row the state starts as 512 + 8 = 520 and the mask 512 + 16 is cleared: 512 goes, 16 was not set
// to begin with, and 8 stays because the mask does not name it. Setting a set bit or clearing a
// clear one changes nothing, so the call is not a toggle.
TEST_F(StateTest, BooleanStateTable) {
  struct Row {
    const char* name;
    uint32_t start;
    uint32_t mask;
    bool value;
    uint32_t after;
  } rows[] = {
      {"set one bit", 0, 64, true, 64},
      {"set two bits at once", 1, 128 | 256, true, 1 | 128 | 256},
      {"set a bit already set", 4, 4, true, 4},
      {"clear one bit", 1 | 2 | 4, 2, false, 1 | 4},
      {"clear a bit already clear", 1 | 4, 2, false, 1 | 4},
      {"clear two bits, one set", 512 | 8, 512 | 16, false, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The start value is written straight into the field, so a row does not depend on what the row
    // before it left behind or on setBooleanState working.
    m_vm->mStage->mBooleanState = r.start;
    m_vm->setBooleanState(r.mask, r.value);
    EXPECT_EQ(m_vm->mStage->mBooleanState, r.after);
  }
  // A query is true when at least one bit of the mask is set, not only when all are: state 64 with
  // mask 64 | 128 answers true. An empty mask has no bit to find, so state 5 with mask 0 answers
  // false.
  struct Query {
    uint32_t state, mask;
    bool expected;
  } queries[] = {{64, 64, true}, {64, 64 | 128, true}, {0, 64 | 128, false}, {1 | 2, 4, false}, {512, 512, true}, {5, 0, false}};
  for (const Query& q : queries) {
    SCOPED_TRACE(testing::Message() << q.state << " & " << q.mask);
    m_vm->mStage->mBooleanState = q.state;
    EXPECT_EQ(m_vm->getBoolFlagValue(q.mask), q.expected);
  }
}

TEST_F(StateTest, RootControllerViewAndFirstScreen) {
  NUIViewManagerController* root = m_vm->mViewController.Get();
  // A fatal check, since root is dereferenced from the next line on.
  ASSERT_TRUE(root);
  EXPECT_EQ(root->mParent, m_vm.Get());
  // This has to be asked before GetView, which loads the view. Until then no terms screen has been
  // requested through the view.
  EXPECT_FALSE(root->IsViewLoaded());
  EXPECT_EQ(m_vm->mSession.mViewToLaunchAtStartUp, 2);  // terms pending

  // The controller goes on the window before its view is loaded, so that the frames read below are
  // those of a view inside the window.
  m_window->SetRootViewController(m_vm->mViewController);
  PL::View* view = root->GetView();
  // Made with the main screen's (portrait) bounds, it fills the window, which the landscape interface
  // turns: the screen's bounds with width and height swapped, the landscape the screens are laid out in.
  const PL::Rect screen = PL::Screen::Main().Bounds();
  // Width and height trade places: a portrait screen of 320 by 480 would give a frame of 480 by
  // 320 at the origin.
  EXPECT_EQ(view->Frame(), PL::Rect(0, 0, screen.Height(), screen.Width()));
  EXPECT_EQ(view->Frame(), m_window->Bounds());
  EXPECT_EQ(view->BackgroundColor(), PL::Color::White(0, 0));
  EXPECT_TRUE(view->AutoresizesSubviews());
  EXPECT_EQ(view->AutoresizingMask(), PL::Autoresizing::kFlexibleWidth | PL::Autoresizing::kFlexibleHeight);
  // Loading the view showed the terms of use.
  ASSERT_TRUE(m_vm->mEulaView);
  EXPECT_EQ(m_vm->mEulaView->Superview(), view);
  EXPECT_EQ(m_vm->mEulaView->Frame(), PL::Rect(0, 0, 480, 320));  // the layout list's entry
  // Showing the terms leaves the main state at its starting value, so the state alone does not
  // tell that they are on screen. The mEulaView slot does.
  EXPECT_EQ(m_vm->mStage->mMainState, 0);

  // A second root controller is not made while one exists.
  m_vm->createViewController();
  // root is the pointer taken at the start of the test, so a replacement controller would be
  // noticed even if it were set up identically. The loaded view and the terms screen hang on this
  // controller, which is why a repeated call has to leave it in place.
  EXPECT_EQ(m_vm->mViewController.Get(), root);
}

// Covers the controller in three ways: its answer for each orientation, its own turn callbacks
// called directly, and the same turn made through the window. The status bar is the shared
// application's, so each part sets it explicitly before acting.
TEST_F(StateTest, RootControllerRotationAndStatusBar) {
  NUIViewManagerController& root = *m_vm->mViewController;
  struct Row {
    PL::Orientation o;
    bool allowed;
  } rows[] = {{PL::Orientation::LandscapeRight, true},
              {PL::Orientation::LandscapeLeft, true},
              {PL::Orientation::Portrait, false},
              {PL::Orientation::PortraitUpsideDown, false},
              {PL::Orientation::Unknown, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.o));
    EXPECT_EQ(root.ShouldAutorotate(r.o), r.allowed);
  }
  m_window->SetRootViewController(m_vm->mViewController);
  PL::Application& app = PL::Application::Shared();
  struct Turn {
    const char* name;
    // Both starting settings are needed. With the shown bar alone, a controller that simply showed
    // the bar after every turn would pass.
    bool hiddenBefore;
  } turns[] = {{"status bar shown before the turn", false}, {"status bar hidden before the turn", true}};
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.name);
    app.SetStatusBarHidden(t.hiddenBefore, false);
    // Picks the landscape the interface is not in now, so the callback gets a different
    // orientation whichever way the application starts.
    const PL::Orientation to = app.StatusBarOrientation() == PL::Orientation::LandscapeRight ? PL::Orientation::LandscapeLeft
                                                                                             : PL::Orientation::LandscapeRight;
    // WillRotate and DidRotate work as a pair: the first hides the bar and the second puts back
    // the setting found before the turn. For the hidden row that means the bar stays hidden
    // throughout.
    root.WillRotate(to, 0.3);
    EXPECT_TRUE(app.IsStatusBarHidden());  // hidden while turning
    root.DidRotate(to);
    EXPECT_EQ(app.IsStatusBarHidden(), t.hiddenBefore);
  }
  // Through the window: a landscape turn keeps a shown status bar shown; portrait is refused.
  app.SetStatusBarHidden(false, false);
  // The orientation is read again here because the turns above may have changed it. The target
  // must differ from the current one, or RotateTo would have nothing to turn.
  const PL::Orientation other = app.StatusBarOrientation() == PL::Orientation::LandscapeRight
                                    ? PL::Orientation::LandscapeLeft
                                    : PL::Orientation::LandscapeRight;
  EXPECT_TRUE(m_window->RotateTo(other));
  EXPECT_EQ(app.StatusBarOrientation(), other);
  EXPECT_FALSE(app.IsStatusBarHidden());
  // The window's refusal agrees with the controller's answer for portrait in the table above. The
  // return value is what tells a caller that no turn took place.
  EXPECT_FALSE(m_window->RotateTo(PL::Orientation::Portrait));
  app.SetStatusBarHidden(true, false);
  // Appearing shows the bar whatever the setting was before, unlike a turn, which restores it. The
  // bar is hidden just beforehand so that the change can be seen.
  root.ViewDidAppear(false);
  EXPECT_FALSE(app.IsStatusBarHidden());
}

// The controllers reach one another through their navigators' accessors: each accessor, asked through the
// navigator interface of the controller that calls it, hands out the view manager's own controller.
TEST_F(StateTest, NavigatorsHandOutTheViewManagersOwnControllers) {
  NUIViewManager& vm = *m_vm;
  // The wanted pointers are typed as the narrow interfaces and not as the concrete controllers. A
  // base part of an object can lie at another address than the object itself, and once both sides
  // are void pointers the compiler no longer adjusts for that. Keeping the interface type until
  // then makes the comparison one of like with like.
  NUIUsageRecording* recorder = vm.mAnalytics.get();
  NUIDirectoryActions* directory = vm.mDirectory.get();
  NUIAccountActions* account = vm.mAccount.get();
  NUIStreamingStartActions* start = vm.mStreamingStart.get();
  NUIStreamingErrorsActions* errors = vm.mStreamingErrors.get();
  NUIGuideActions* guide = vm.mGuide.get();
  NUIFavoritesActions* favourites = vm.mFavorites.get();
  NUIStreamInfoActions* info = vm.mStreamInfo.get();
  NUIStreamStatusActions* status = vm.mStreamStatus.get();
  NUIViVavidActions* viVavid = vm.mViVavid.get();
  NUIStatusChanges* events = vm.mEngineEvents.get();
  NUILifeCycleActions* lifeCycle = vm.mLifeCycle.get();
  NUISharingActions* sharing = vm.mSharing.get();
  NUIScreenMaking* screens = vm.mScreenFactory.get();
  // Each row casts the view manager to the navigator named before the colon, so the accessor is
  // called through the interface that feature's controller has. The same target appears in many
  // rows because every such path is bound separately.
  struct Row {
    const char* name;
    const void* got;
    const void* want;
  } rows[] = {
      {"guide: recorder", static_cast<NUIGuideNavigator&>(vm).usageRecording(), recorder},
      {"guide: directory", static_cast<NUIGuideNavigator&>(vm).directoryActions(), directory},
      {"guide: favourites", static_cast<NUIGuideNavigator&>(vm).favoritesActions(), favourites},
      {"favourites: directory", static_cast<NUIFavoritesNavigator&>(vm).directoryActions(), directory},
      {"settings: recorder", static_cast<NUISettingsNavigator&>(vm).usageRecording(), recorder},
      {"settings: account", static_cast<NUISettingsNavigator&>(vm).accountActions(), account},
      {"settings: guide", static_cast<NUISettingsNavigator&>(vm).guideActions(), guide},
      {"channel overlays: recorder", static_cast<NUIChannelOverlaysNavigator&>(vm).usageRecording(), recorder},
      {"overlays: recorder", static_cast<NUIStreamingOverlaysNavigator&>(vm).usageRecording(), recorder},
      {"overlays: status", static_cast<NUIStreamingOverlaysNavigator&>(vm).streamStatusActions(), status},
      {"remote keys: recorder", static_cast<NUIRemoteKeysNavigator&>(vm).usageRecording(), recorder},
      {"start: recorder", static_cast<NUIStreamingStartNavigator&>(vm).usageRecording(), recorder},
      {"start: errors", static_cast<NUIStreamingStartNavigator&>(vm).streamingErrorsActions(), errors},
      {"start: guide", static_cast<NUIStreamingStartNavigator&>(vm).guideActions(), guide},
      {"status: recorder", static_cast<NUIStreamStatusNavigator&>(vm).usageRecording(), recorder},
      {"status: errors", static_cast<NUIStreamStatusNavigator&>(vm).streamingErrorsActions(), errors},
      {"status: information", static_cast<NUIStreamStatusNavigator&>(vm).streamInfoActions(), info},
      {"errors: recorder", static_cast<NUIStreamingErrorsNavigator&>(vm).usageRecording(), recorder},
      {"errors: directory", static_cast<NUIStreamingErrorsNavigator&>(vm).directoryActions(), directory},
      {"errors: guide", static_cast<NUIStreamingErrorsNavigator&>(vm).guideActions(), guide},
      {"errors: favourites", static_cast<NUIStreamingErrorsNavigator&>(vm).favoritesActions(), favourites},
      {"errors: Vi Vavid", static_cast<NUIStreamingErrorsNavigator&>(vm).viVavidActions(), viVavid},
      {"errors: engine events", static_cast<NUIStreamingErrorsNavigator&>(vm).statusChanges(), events},
      {"errors: information", static_cast<NUIStreamingErrorsNavigator&>(vm).streamInfoActions(), info},
      {"errors: status", static_cast<NUIStreamingErrorsNavigator&>(vm).streamStatusActions(), status},
      {"errors: start", static_cast<NUIStreamingErrorsNavigator&>(vm).streamingStartActions(), start},
      {"information: recorder", static_cast<NUIStreamInfoNavigator&>(vm).usageRecording(), recorder},
      {"information: status", static_cast<NUIStreamInfoNavigator&>(vm).streamStatusActions(), status},
      {"directory: recorder", static_cast<NUIDirectoryNavigator&>(vm).usageRecording(), recorder},
      {"directory: account", static_cast<NUIDirectoryNavigator&>(vm).accountActions(), account},
      {"directory: start", static_cast<NUIDirectoryNavigator&>(vm).streamingStartActions(), start},
      {"account: recorder", static_cast<NUIAccountNavigator&>(vm).usageRecording(), recorder},
      {"account: directory", static_cast<NUIAccountNavigator&>(vm).directoryActions(), directory},
      {"account: start", static_cast<NUIAccountNavigator&>(vm).streamingStartActions(), start},
      {"Vi Vavid: directory", static_cast<NUIViVavidNavigator&>(vm).directoryActions(), directory},
      {"engine events: account", static_cast<NUIEngineEventsNavigator&>(vm).accountActions(), account},
      {"life cycle: engine events", static_cast<NUILifeCycleNavigator&>(vm).engineEventsController(), events},
      {"life cycle: Vi Vavid", static_cast<NUILifeCycleNavigator&>(vm).viVavidController(), viVavid},
      {"life cycle: recorder", static_cast<NUILifeCycleNavigator&>(vm).analyticsRecorder(), recorder},
      {"life cycle: information", static_cast<NUILifeCycleNavigator&>(vm).streamInfoController(), info},
      {"life cycle: settings", static_cast<NUILifeCycleNavigator&>(vm).settingsController(), vm.mSettings.get()},
      {"the life cycle", vm.lifeCycleController(), vm.mLifeCycle.get()},
      {"settings: life cycle", static_cast<NUISettingsNavigator&>(vm).lifeCycleActions(), lifeCycle},
      {"information: life cycle", static_cast<NUIStreamInfoNavigator&>(vm).lifeCycleActions(), lifeCycle},
      {"errors: life cycle", static_cast<NUIStreamingErrorsNavigator&>(vm).lifeCycleActions(), lifeCycle},
      {"errors: sharing", static_cast<NUIStreamingErrorsNavigator&>(vm).sharingActions(), sharing},
      {"directory: guide", static_cast<NUIDirectoryNavigator&>(vm).guideActions(), guide},
      {"overlays: guide", static_cast<NUIStreamingOverlaysNavigator&>(vm).guideActions(), guide},
      {"favourites: guide", static_cast<NUIFavoritesNavigator&>(vm).guideActions(), guide},
      {"remote: screens", static_cast<NUIRemoteNavigator&>(vm).screenMaking(), screens},
  };
  for (const Row& row : rows) {
    // Without this check a controller that was never made would pass unnoticed, since an accessor
    // returning null would equal a null field.
    EXPECT_NE(row.want, nullptr) << row.name;
    EXPECT_EQ(row.got, row.want) << row.name;
  }
}

// The view manager's record of the features is whole: each controller's entry is the view manager's own
// controller, and each narrow interface's entry is the controller of the same feature.
TEST_F(StateTest, TheFeatureRecordIsWhole) {
  NUIViewManager& vm = *m_vm;
  const NUIFeatures& f = vm.features();
  // The rows come in two groups. The first compares the concrete controllers, and the second, from
  // screen making on, casts the controller to the narrow interface first, so that the wanted
  // address is that of the interface part which the record's entry points to.
  struct Row {
    const char* name;
    const void* got;
    const void* want;
  } rows[] = {
      {"life cycle", f.lifeCycle, vm.mLifeCycle.get()},
      {"analytics", f.analytics, vm.mAnalytics.get()},
      {"guide", f.guide, vm.mGuide.get()},
      {"favourites", f.favorites, vm.mFavorites.get()},
      {"Vi Vavid", f.viVavid, vm.mViVavid.get()},
      {"streaming", f.streaming, vm.mStreaming.get()},
      {"account", f.account, vm.mAccount.get()},
      {"settings", f.settings, vm.mSettings.get()},
      {"options bar", f.optionsBar, vm.mOptions.get()},
      {"bars", f.bars, vm.mBars.get()},
      {"channel overlays", f.channelOverlays, vm.mChannelOverlays.get()},
      {"streaming overlays", f.streamingOverlays, vm.mOverlays.get()},
      {"remote", f.remote, vm.mRemote.get()},
      {"remote keys", f.remoteKeys, vm.mRemoteKeys.get()},
      {"directory", f.directory, vm.mDirectory.get()},
      {"streaming start", f.streamingStart, vm.mStreamingStart.get()},
      {"streaming errors", f.streamingErrors, vm.mStreamingErrors.get()},
      {"stream information", f.streamInfo, vm.mStreamInfo.get()},
      {"stream status", f.streamStatus, vm.mStreamStatus.get()},
      {"sharing", f.sharing, vm.mSharing.get()},
      {"engine events", f.engineEvents, vm.mEngineEvents.get()},
      {"screen making", f.screenMaking, static_cast<NUIScreenMaking*>(vm.mScreenFactory.get())},
      {"usage recording", f.usageRecording, static_cast<NUIUsageRecording*>(vm.mAnalytics.get())},
      {"guide actions", f.guideActions, static_cast<NUIGuideActions*>(vm.mGuide.get())},
      {"favourites actions", f.favoritesActions, static_cast<NUIFavoritesActions*>(vm.mFavorites.get())},
      {"Vi Vavid actions", f.viVavidActions, static_cast<NUIViVavidActions*>(vm.mViVavid.get())},
      {"streaming actions", f.streamingActions, static_cast<NUIStreamingActions*>(vm.mStreaming.get())},
      {"account actions", f.accountActions, static_cast<NUIAccountActions*>(vm.mAccount.get())},
      {"directory actions", f.directoryActions, static_cast<NUIDirectoryActions*>(vm.mDirectory.get())},
      {"start actions", f.streamingStartActions, static_cast<NUIStreamingStartActions*>(vm.mStreamingStart.get())},
      {"errors actions", f.streamingErrorsActions, static_cast<NUIStreamingErrorsActions*>(vm.mStreamingErrors.get())},
      {"information actions", f.streamInfoActions, static_cast<NUIStreamInfoActions*>(vm.mStreamInfo.get())},
      {"status actions", f.streamStatusActions, static_cast<NUIStreamStatusActions*>(vm.mStreamStatus.get())},
      {"status changes", f.statusChanges, static_cast<NUIStatusChanges*>(vm.mEngineEvents.get())},
      {"life cycle actions", f.lifeCycleActions, static_cast<NUILifeCycleActions*>(vm.mLifeCycle.get())},
      {"sharing actions", f.sharingActions, static_cast<NUISharingActions*>(vm.mSharing.get())},
      {"settings actions", f.settingsActions, static_cast<NUISettingsActions*>(vm.mSettings.get())},
  };
  // Ties the table to the record at compile time. The 37 rows with 8-byte pointers require a
  // record of 296 bytes; one more pointer makes it 304 and the build stops until a row is added.
  // This works while the record holds nothing but object pointers. It counts entries only, so a
  // row written twice in place of another would not be caught.
  static_assert(sizeof(NUIFeatures) == std::size(rows) * sizeof(void*), "a row for every entry of the record");
  for (const Row& row : rows) {
    EXPECT_NE(row.want, nullptr) << row.name;
    EXPECT_EQ(row.got, row.want) << row.name;
  }
}

// Every navigator reaches the one interface state of the view manager: what one sets, all of them read.
TEST_F(StateTest, EveryNavigatorReachesTheOneInterfaceState) {
  NUIViewManager& vm = *m_vm;
  // The navigators are gathered under their common base, so one loop can use each of them as
  // writer and as reader. Every entry goes through the feature's own navigator, the way that
  // feature's controller would reach the state.
  NUIInterfaceStateNavigator* navigators[] = {
      &static_cast<NUIGuideNavigator&>(vm),
      &static_cast<NUIFavoritesNavigator&>(vm),
      &static_cast<NUIViVavidNavigator&>(vm),
      &static_cast<NUIAccountNavigator&>(vm),
      &static_cast<NUIOptionsBarNavigator&>(vm),
      &static_cast<NUIChannelOverlaysNavigator&>(vm),
      &static_cast<NUIDirectoryNavigator&>(vm),
      &static_cast<NUIStreamingErrorsNavigator&>(vm),
      &static_cast<NUIStreamStatusNavigator&>(vm),
      &static_cast<NUIStreamingStartNavigator&>(vm),
      &static_cast<NUIStreamingOverlaysNavigator&>(vm),
      &static_cast<NUIEngineEventsNavigator&>(vm),
      &static_cast<NUILifeCycleNavigator&>(vm),
  };
  // Counted up before use, so the rounds run from 1 to 13. Zero is left out because it is the
  // value of a fresh state, and a setter that did nothing would then seem to work.
  int32_t n = 0;
  for (NUIInterfaceStateNavigator* setter : navigators) {
    ++n;
    SCOPED_TRACE(n);
    // Three different numbers show up a mix-up between the states, and they move on each round: 1,
    // 2, 3, then 2, 3, 4. A setter that failed to write would leave the values of the round
    // before, which no longer match.
    setter->setMainState(n, n + 1, n + 2);
    // One bit per round, from 2 in the first to 8192 in the thirteenth. The mask has 32 bits, so
    // this numbering works for up to 31 navigators.
    setter->setBooleanState(1u << n, true);
    for (NUIInterfaceStateNavigator* reader : navigators) {
      EXPECT_EQ(reader->mainState(), n);
      EXPECT_EQ(reader->subState(), n + 1);
      EXPECT_EQ(reader->transitionState(), n + 2);
      EXPECT_TRUE(reader->getBoolFlagValue(1u << n));
    }
    // The readers agreeing among themselves would not be enough, as they could share some other
    // state. This ties them to the view manager's own.
    EXPECT_EQ(vm.mStage->mMainState, n);
    // The bit is taken back through the same navigator that set it. The whole flag word must then
    // be 0, which also shows that no other bit was set on the way.
    setter->setBooleanState(1u << n, false);
    EXPECT_EQ(vm.mStage->mBooleanState, 0u);
  }
}

TEST(DottedVersions, Comparison) {
  struct Row {
    const char* a;
    const char* b;
    int expected;
  } rows[] = {
      {"3.10", "3.9", 1},  {"3.9", "3.10", -1}, {"1.0", "1.0", 0},    {"1.0", "1", 0},      {"1.0.1", "1.0", 1},
      {"2", "10", -1},     {"", "", 0},         {"", "1.0", -1},      {"1.0b", "1.0a", 1},  {"1.0b", "1.0", 1},
      {"10.0", "9.99", 1}, {"1..2", "1.0.2", 0}, {"99999999999999999999999", "1", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.a << " vs " << r.b);
    // The result is compared with exactly -1, 0 or 1, so a function that returned some other
    // positive or negative number would fail here.
    EXPECT_EQ(NUICompareDottedVersions(r.a, r.b), r.expected);
  }
}

// The screens' slots the controllers reach through their navigators are the view manager's own fields, each
// under its own name (the references are bound by position, so a slip would swap two screens of one type), and
// every navigator hands out the same slots and the same engine handles. The navigator doubles' slots are bound
// the same way and are checked alike.
TEST_F(StateTest, ControllersReachTheViewManagersOwnSlotsAndHandles) {
  // The second parameter is generic so that one table serves both the view manager and the
  // navigator double, two types that have fields of the same names. The owner's name goes into the
  // trace, which tells the two runs apart in a failure.
  auto check = [](NUIScreens& screens, auto& fields, const char* owner) {
    SCOPED_TRACE(owner);
    // The rows hold addresses of slots, not the screens in them. On a view manager just made,
    // slots can be empty, and empty slots would compare equal even when swapped. The number of
    // rows is not tied to the number of slots, so a new slot is covered once it has a row.
    const struct {
      const char* name;
      const void* reached;
      const void* field;
    } rows[] = {
        {"terms", &screens.mEulaView, &fields.mEulaView},
        {"connect", &screens.mConnectView, &fields.mConnectView},
        {"login", &screens.mTACLoginView, &fields.mTACLoginView},
        {"home", &screens.mNonStreamingView, &fields.mNonStreamingView},
        {"directory", &screens.mDirectoryView, &fields.mDirectoryView},
        {"settings", &screens.mSettingsView, &fields.mSettingsView},
        {"gesture help", &screens.mGestureView, &fields.mGestureView},
        {"directory refresh", &screens.mDirectoryRefreshAnimView, &fields.mDirectoryRefreshAnimView},
        {"add a device", &screens.mAddTavraBoxView, &fields.mAddTavraBoxView},
        {"guide", &screens.mEPGView, &fields.mEPGView},
        {"streaming", &screens.mStreamingView, &fields.mStreamingView},
        {"what's connected", &screens.mWhatsConnectedView, &fields.mWhatsConnectedView},
        {"favourites", &screens.mFavoriteView, &fields.mFavoriteView},
        {"listen only", &screens.mListenOnlyView, &fields.mListenOnlyView},
        {"progress", &screens.mProgressView, &fields.mProgressView},
        {"activity indicator", &screens.mActivityIndicatorView, &fields.mActivityIndicatorView},
        {"alert", &screens.mAlertView, &fields.mAlertView},
        {"help", &screens.mHelpView, &fields.mHelpView},
        {"password", &screens.mAskPasswordView, &fields.mAskPasswordView},
        {"no password", &screens.mAskPwdViewForTACParseError, &fields.mAskPwdViewForTACParseError},
    };
    for (const auto& row : rows) EXPECT_EQ(row.reached, row.field) << row.name;
  };
  check(m_vm->screens(), *m_vm, "the view manager");
  // The double's screens member refers to slots in the same object, so the object has to live as
  // long as the references are used.
  UI_Test::ScreenSlots doubles;
  check(doubles.screens, doubles, "a navigator double's slots");

  NUIViewManager& vm = *m_vm;
  // Taking the address of the result compiles only because the accessor returns a reference. A
  // copy would have no address to compare, and a screen put into it would not reach the view
  // manager.
  EXPECT_EQ(&static_cast<NUIAccountNavigator&>(vm).screens(), &vm.mScreens);
  EXPECT_EQ(&static_cast<NUIStreamingErrorsNavigator&>(vm).screens(), &vm.mScreens);
  EXPECT_EQ(&static_cast<NUIGuideNavigator&>(vm).handles(), &vm.mHandles);
  EXPECT_EQ(&static_cast<NUIAnalyticsSource&>(vm).handles(), &vm.mHandles);
  EXPECT_EQ(&static_cast<NUIFavoritesNavigator&>(vm).screens(), &vm.mScreens);
  EXPECT_EQ(&static_cast<NUIFavoritesNavigator&>(vm).handles(), &vm.mHandles);
}

}  // namespace
}  // namespace NUI_Test
