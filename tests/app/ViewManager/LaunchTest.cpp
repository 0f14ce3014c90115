// The application launched headless on the test's main loop: what launch makes, the terms-of-use gate,
// the engine start with its start-up record against the real engine and the loopback configuration fake,
// the first screens, and background, foreground and termination around a stream from the device
// simulator.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "Account/NUIConnectView.h"
#include "Base/SMResults.h"
#include "app/AppFixture.h"
#include "Engine/EngineContext.h"
#include "Engine/StartParams.h"
#include "OSAL/Clock.h"
#include "Settings/NUIEulaView.h"
#include "ViVavid/NUIViVavidController.h"
#include "ViewManager/SDKEventHandler.h"
#include "platform/ui/Bundle.h"
#include "support/Gate.h"

namespace NUI_Test {
namespace {

// Holds the player's initialisation on the engine thread (in its stream-session step, before operation 18
// is reported) until opened, so a test can look at the screens shown before that report arrives. Opened and
// removed when it goes, so the player's teardown never waits on it.
class InitialisationGate {
 public:
  InitialisationGate() {
    Open(false);
    // The application's player is the engine entry's, so the maker goes on the default context.
    SE::CSE_EngineContext::Default().DeviceLibrarySlot().streamFactory = &Hold;
  }
  ~InitialisationGate() {
    Open(true);
    SE::CSE_EngineContext::Default().DeviceLibrarySlot().streamFactory = nullptr;
  }
  static void Open(bool open) {
    {
      std::lock_guard<std::mutex> g(s_lock);
      s_open = open;
    }
    s_changed.notify_all();
  }

 private:
  static SE::SE_Result Hold(ISE_TBIL* library, ISE_TBStream** out) {
    {
      std::unique_lock<std::mutex> g(s_lock);
      s_changed.wait_for(g, std::chrono::seconds(60), [] { return s_open; });
    }
    return library ? library->SE_CreateStream(out) : SE::SE_SM_FAIL;
  }
  static inline std::mutex s_lock;
  static inline std::condition_variable s_changed;
  static inline bool s_open = true;
};

class LaunchTest : public AppTest {
 protected:
  // Runs main-loop time forward in 5-second steps (the reachability tick).
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Advance(std::chrono::seconds(5));
  }
  // What the terms-of-use command does before it starts the engine.
  void AcceptTerms() {
    NUIViewManager* vm = VM();
    vm->mHandles.mDataArchiver->mMiscData->mEulaAccepted = true;
    vm->mHandles.mDataArchiver->commitAllDataToFile();
    if (vm->mEulaView) vm->mEulaView->RemoveFromSuperview();
    vm->mEulaView.Reset();
    vm->setMainState(EMainStateTermsAccepted);
  }
  // Whether the default engine context has no device library now (the player's end gave it back).
  static bool NoLibrary() { return !SE_Ref<CSE_TBIL_Library>::Adopt(CSE_TBIL_Library::SE_GetCurrent()); }
  // Waits until it has none.
  static bool LibraryGone() { return Poll(NoLibrary); }
  PL::View* RootView() {
    NUIViewManager* vm = VM();
    return vm && vm->mViewController && vm->mViewController->IsViewLoaded() ? vm->mViewController->GetView() : nullptr;
  }
};

TEST_F(LaunchTest, LaunchMakesTheShellAndWaitsForTheTerms) {
  Launch();
  PL::Application& app = PL::Application::Shared();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  ASSERT_TRUE(m_delegate->window);
  EXPECT_TRUE(m_delegate->window->IsKeyWindow());
  EXPECT_EQ(m_delegate->window->BackgroundColor(), PL::Color::Black());
  EXPECT_EQ(m_delegate->window->RootViewController(), vm->mViewController.Get());
  EXPECT_EQ(app.IconBadgeNumber(), 0);
  EXPECT_TRUE(vm->mHandles.mDataArchiver);
  EXPECT_TRUE(vm->analyticsRecorder()->mReporterCount);
  EXPECT_TRUE(vm->mStage);
  ASSERT_TRUE(vm->mLifeCycle->m_timerReachability);
  EXPECT_TRUE(vm->mLifeCycle->m_timerReachability->IsValid());
  EXPECT_TRUE(vm->mLifeCycle->m_timerReachability->Repeats());
  EXPECT_EQ(vm->mLifeCycle->m_timerReachability->Interval(), 5.0);
  EXPECT_FALSE(vm->mSession.mControllerDict.IsNull());
  // The first reachability report came and was handled: network reachable, watcher dropped.
  EXPECT_TRUE(vm->mLifeCycle->m_bNetworkReachable);
  EXPECT_FALSE(vm->mLifeCycle->hostReach);
  // Analytics session and crash reporter with the keys of the settings.
  const auto calls = PL::AnalyticsClient::Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, "StartSession");
  EXPECT_EQ(calls[0].name, PL::Settings::Current().analyticsKey);
  EXPECT_EQ(calls[1].method, "SetSessionReportsOnClose");
  EXPECT_FALSE(calls[1].flag);
  EXPECT_EQ(calls[2].method, "LogEvent");
  EXPECT_EQ(calls[2].name, "Tavra Player App Started");
  EXPECT_TRUE(PL::CrashReporter::IsStarted());
  EXPECT_EQ(PL::CrashReporter::AppId(), PL::Settings::Current().crashReporterAppId);
  EXPECT_TRUE(PL::CrashReporter::SecretGiven());
  // The terms of use on screen.
  ASSERT_TRUE(vm->mEulaView);
  EXPECT_EQ(vm->mEulaView->Superview(), RootView());
  EXPECT_EQ(vm->mStage->mMainState, EMainStateNone);
  EXPECT_TRUE(app.SimulateOpenURL("tavra://x"));

  // However long it runs, the engine is never called.
  Ticks(12);
  PL::Reachability::SetRoute(PL::Reachability::kReachableViaCellular);
  Turn();
  Ticks(2);
  EXPECT_TRUE(m_calls.empty());
  EXPECT_FALSE(SE::SE_Engine::SE_IsRunning());
  EXPECT_FALSE(vm->mHandles.mSDK_RuvuvIvizud);
  EXPECT_TRUE(vm->mLifeCycle->m_bFirstTime);
  // Terminating before the terms were accepted leaves the engine alone.
  app.SimulateTerminate();
  EXPECT_FALSE(m_delegate->mViewManager);
  EXPECT_TRUE(m_calls.empty());
}

TEST_F(LaunchTest, AnalyticsStayOffWhileTheUserDisallowsThem) {
  auto a = PL::Make<NUIDataArchiver>();
  a->mSettingsViewData->mIsPrivacyPolicyEnabled = false;
  ASSERT_TRUE(a->commitAllDataToFile());
  Launch();
  EXPECT_TRUE(PL::AnalyticsClient::Calls().empty());
  EXPECT_TRUE(PL::CrashReporter::IsStarted());
}

TEST_F(LaunchTest, AcceptanceStartsTheEngineOnceWithTheStartUpRecord) {
  StartConfigFake();
  Launch();
  Ticks(2);
  ASSERT_TRUE(m_calls.empty());
  AcceptTerms();
  Ticks(1);
  NUIViewManager* vm = VM();
  ASSERT_EQ(CallCount("initialize"), 1u);
  ASSERT_GE(m_calls.size(), 3u);
  EXPECT_EQ(m_calls[0].name, "initialize");
  EXPECT_EQ(m_calls[1].name, "setHttpHostResolutionStatus");
  EXPECT_EQ(m_calls[1].fields["status"], "1");
  EXPECT_EQ(m_calls[2].name, "createPlayer");
  const std::map<std::string, std::string> expected = {
      {"flags", "0"},
      {"proxy.host", ""},
      {"proxy.port", "0"},
      {"proxy.user", ""},
      {"proxy.password", ""},
      {"http.dataDirectory", m_docs.Path()},
      {"http.size", "10240"},
      {"http.proxy.host", ""},
      {"http.proxy.port", "0"},
      {"config.clientId", "tpm-iphone"},
      {"config.appVersion", "1.0"},
      {"config.deviceId", kUniqueId},
      {"flag", "1"},
  };
  for (const auto& [field, value] : expected) {
    SCOPED_TRACE(field);
    EXPECT_EQ(m_calls[0].fields.at(field), value);
  }
  EXPECT_EQ(m_calls[0].fields.size(), expected.size());

  // The default remote files and configuration were put in place before the engine started.
  for (const std::string& f : NUILifeCycleController::DefaultRemoteFiles()) {
    SCOPED_TRACE(f);
    EXPECT_EQ(m_filesAtStart[f], ReadFile(Resource(NUILifeCycleController::DefaultRemoteFileSource(f))));
  }
  EXPECT_EQ(m_filesAtStart[NUILifeCycleController::kConfigCacheFileName], ReadFile(Resource("DefaultConfig.dat")));
  EXPECT_EQ(PL::Make<NUIDataArchiver>()->mMiscData->mDefaultConfigVersion, std::optional<std::string>("1.0"));

  // The player: callback set (the player holds the handler), property 522 off, initialising.
  ASSERT_TRUE(vm->mHandles.mSDK_RuvuvIvizud);
  ASSERT_TRUE(vm->mSDK_EventHandler);
  EXPECT_GE(vm->mSDK_EventHandler->SE_RefCount(), 2);  // ours and the player's (and a call in progress)
  EXPECT_FALSE(vm->mLifeCycle->m_bFirstTime);
  // Initialising, or already past it when the player reported ready within the tick.
  EXPECT_TRUE(vm->mStage->mMainState == EMainStateInitializing || vm->mStage->mMainState == EMainStateLoginScreen);
  ASSERT_TRUE(WaitPlayerInitialised(vm));
  // Once ready, without a stored login, the login screen follows.
  EXPECT_TRUE(Poll([vm] { return vm->mStage->mMainState == EMainStateLoginScreen; }));
  EXPECT_TRUE(SE_Test::ReplyOk(m_fake.Control(
      R"({"cmd":"wait_requests","count":1,"path":"/configservices/rest/v2/configuration","timeout_ms":30000})")));

  // Later ticks and reports start nothing more.
  Ticks(6);
  PL::Reachability::SetRoute(PL::Reachability::kNotReachable);
  Turn();
  Ticks(2);
  EXPECT_EQ(CallCount("initialize"), 1u);
  EXPECT_EQ(CallCount("createPlayer"), 1u);
  // Reports after the start do pass the host-resolution status on.
  ASSERT_FALSE(m_calls.empty());
  const EngineCall& last = m_calls.back();
  EXPECT_EQ(last.name, "setHttpHostResolutionStatus");
  EXPECT_EQ(last.fields.at("status"), "0");

  PL::Application::Shared().SimulateTerminate();
  EXPECT_EQ(CallCount("uninitialize"), 1u);
  EXPECT_FALSE(SE::SE_Engine::SE_IsRunning());
}

TEST_F(LaunchTest, AcceptedTermsShowTheInitialisingScreenAndStartTheEngine) {
  StartConfigFake();
  WriteAcceptedArchive();
  Launch({}, false);
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  ASSERT_TRUE(vm->mConnectView);
  // Shown when the root view loaded, before the engine was asked for anything.
  EXPECT_TRUE(m_calls.empty());
  PL::Ref<NUIConnectView> atLoad = vm->mConnectView;
  Turn();
  // The engine's ready report comes from its own thread and may already have been drained in that turn,
  // taking the initialising screen away: what it showed is read from the screen itself.
  EXPECT_EQ(atLoad->TextKey(), "IntializingText");
  EXPECT_EQ(atLoad->mLabel->Text(), PL::Bundle::Main().LocalizedString("IntializingText"));
  EXPECT_NE(atLoad->mLabel->Text(), "IntializingText");
  EXPECT_TRUE(atLoad->mCancelButton->IsHidden());
  EXPECT_EQ(atLoad->Frame(), PL::Rect(0, 0, 480, 320));
  EXPECT_FALSE(vm->mEulaView);
  if (vm->mConnectView) {
    EXPECT_EQ(vm->mConnectView->Superview(), RootView());
    EXPECT_EQ(vm->mStage->mMainState, EMainStateInitializing);
    // The first reachability report started the engine; the cached configuration was loaded at once, so
    // the start kept the screen it found.
    EXPECT_EQ(vm->mConnectView.Get(), atLoad.Get());
  }
  EXPECT_EQ(CallCount("initialize"), 1u);
  ASSERT_TRUE(WaitPlayerInitialised(vm));
  // Ready: the initialising screen goes and, without a stored login, the login screen follows.
  EXPECT_TRUE(Poll([vm] { return vm->mStage->mMainState == EMainStateLoginScreen; }));
  EXPECT_FALSE(vm->mConnectView);
  EXPECT_EQ(atLoad->Superview(), nullptr);
  EXPECT_TRUE(PL::AlertView::Visible().empty());
  EXPECT_FALSE(PL::Application::Shared().TerminateRequested());
}

// An earlier launch recorded that the photo library is in use: this launch's start makes the copy-to/play-to
// controller (with the media model) before the engine and the copy-to/play-to client from the new player, so
// the home screen's photos button opens the photos at once (the home screen offers it only with a
// media-capable device known, and then makes neither again).
TEST_F(LaunchTest, ThePhotoLibraryInUseGetsItsCopyToPlayToControllerAndClientAtTheStart) {
  StartConfigFake();
  {
    auto archiver = PL::Make<NUIDataArchiver>();
    archiver->mMiscData->mEulaAccepted = true;
    archiver->mMiscData->mAssetLibraryRequired = true;
    ASSERT_TRUE(archiver->commitAllDataToFile());
  }
  Launch();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  ASSERT_EQ(CallCount("createPlayer"), 1u);
  ASSERT_TRUE(vm->mHandles.mSDK_RuvuvIvizud);
  NUIViVavidController* viVavid = vm->viVavidController();
  ASSERT_TRUE(viVavid->mC2P2Controller);
  EXPECT_TRUE(viVavid->mC2P2Client);
  EXPECT_TRUE(viVavid->mC2P2FileReader);
  ASSERT_TRUE(WaitPlayerInitialised(vm));

  // The photos button's command: the photos are presented, or (the library holding no album) the alert
  // that says so; before, the command did nothing at all.
  PL::AlertView::ClearVisible();
  vm->handleCommand(ENonStreamingViewViVavidCmd, nullptr);
  EXPECT_EQ(vm->mStage->mMainState, EMainStateViVavid);
  EXPECT_TRUE(vm->mViewController->PresentedViewController() || !PL::AlertView::Visible().empty());
}

TEST_F(LaunchTest, ConfigurationStillLoadingShowsTheInitialisingScreen) {
  // No default configuration in the bundle and none cached: the configuration is still loading when the
  // engine starts (the server holds its answer until the screen has been checked), so the initialising
  // screen is shown (again) by the start itself.
  StartConfigFake();
  ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd": "config_set", "hold": "config"})")));
  std::filesystem::remove(Resource("DefaultConfig.dat"));
  WriteAcceptedArchive();
  Launch({}, false);
  NUIViewManager* vm = VM();
  PL::Ref<NUIConnectView> atLoad = vm->mConnectView;
  ASSERT_TRUE(atLoad);
  EXPECT_TRUE(m_calls.empty());
  Turn();  // the first reachability report starts the engine
  ASSERT_EQ(CallCount("initialize"), 1u);
  ASSERT_TRUE(vm->mConnectView);
  EXPECT_NE(vm->mConnectView.Get(), atLoad.Get());
  EXPECT_EQ(atLoad->Superview(), nullptr);
  EXPECT_EQ(vm->mConnectView->Superview(), RootView());
  EXPECT_EQ(vm->mConnectView->TextKey(), "IntializingText");
  size_t connectViews = 0;
  for (const auto& v : RootView()->Subviews()) connectViews += v->ClassName() == "NUIConnectView";
  EXPECT_EQ(connectViews, 1u);
  EXPECT_EQ(vm->mStage->mMainState, EMainStateInitializing);
  ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd": "release", "name": "config"})")));
  ASSERT_TRUE(WaitPlayerInitialised(vm));
}

TEST_F(LaunchTest, FailedPlayerInitialisationKeepsTheInitialisingScreenWithAnError) {
  // A configuration server address that cannot be used and no configuration to fall back on.
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ConfigServer, "");
  std::filesystem::remove(Resource("DefaultConfig.dat"));
  WriteAcceptedArchive();
  // The engine still initialises without a configuration and reports operation 18 (result 1) from its own
  // thread; held until the screen shown at the failure has been looked at.
  InitialisationGate gate;
  Launch();
  NUIViewManager* vm = VM();
  ASSERT_EQ(CallCount("initialize"), 1u);
  ASSERT_TRUE(vm->mHandles.mSDK_RuvuvIvizud);
  const auto alerts = PL::AlertView::Visible();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->Message(), PL::Bundle::Main().LocalizedString("InitializationFailedText"));
  EXPECT_EQ(alerts[0]->NumberOfButtons(), 1);
  ASSERT_TRUE(vm->mConnectView);
  EXPECT_EQ(vm->mConnectView->Superview(), RootView());
  EXPECT_EQ(vm->mConnectView->TextKey(), "IntializingText");
  EXPECT_EQ(vm->mStage->mMainState, EMainStateInitializing);
  EXPECT_FALSE(PL::Application::Shared().TerminateRequested());
  Ticks(3);
  EXPECT_EQ(CallCount("initialize"), 1u);
  EXPECT_EQ(vm->mConnectView->Superview(), RootView());
  // The report of the engine's initialisation comes all the same and leads on to the first screen
  // (the login screen, with no stored login); the result is not consulted.
  InitialisationGate::Open(true);
  EXPECT_TRUE(Poll([vm] { return vm->mStage->mMainState == EMainStateLoginScreen; }));
  EXPECT_FALSE(vm->mConnectView);
  EXPECT_EQ(CallCount("initialize"), 1u);
}

TEST_F(LaunchTest, ForegroundWithTheTermsPendingShowsThemAgain) {
  Launch();
  PL::Application& app = PL::Application::Shared();
  NUIViewManager* vm = VM();
  PL::Ref<NUIViewManagerController> oldRoot = vm->mViewController;
  app.SimulateEnterBackground();
  EXPECT_EQ(m_delegate->window->RootViewController(), nullptr);
  EXPECT_FALSE(vm->mViewController);
  EXPECT_EQ(oldRoot->RetainCount(), 1);  // only this test holds it now
  EXPECT_TRUE(vm->mLifeCycle->m_bAppIsInBackGround);
  app.SimulateEnterForeground();
  EXPECT_EQ(VM(), vm);  // the view manager survived
  ASSERT_TRUE(vm->mViewController);
  EXPECT_NE(vm->mViewController.Get(), oldRoot.Get());
  EXPECT_EQ(m_delegate->window->RootViewController(), vm->mViewController.Get());
  ASSERT_TRUE(vm->mEulaView);
  EXPECT_EQ(vm->mEulaView->Superview(), RootView());
  EXPECT_EQ(vm->mStage->mMainState, EMainStateNone);
  Ticks(3);
  EXPECT_TRUE(m_calls.empty());
}

TEST_F(LaunchTest, BackgroundForegroundAndTerminationAroundAStream) {
  StartConfigFakeAndSim();
  ASSERT_TRUE(SimStreams());
  WriteAcceptedArchive();
  Launch();
  PL::Application& app = PL::Application::Shared();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(WaitPlayerInitialised(vm));
  ASSERT_TRUE(Poll([vm] { return vm->mStage->mMainState == EMainStateLoginScreen; }));
  // The screen the background step must take away.
  vm->mConnectView = PL::Make<NUIConnectView>("TACLoginText", vm, PL::Value());
  vm->mViewController->GetView()->AddSubview(vm->mConnectView);

  // A stream from the simulator, as the streaming start leaves it.
  SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
  SE::_SStartParams params;
  params.m_boxProps = record.Get();
  SE::ISE_Tavrabox* box = nullptr;
  ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Start(params, &box), SE::SE_PLAYER_OK);
  vm->mHandles.mSDK_TavraBox.Attach(box);
  vm->mHandles.mBoxProps = record;
  vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, ETransitionStateNone);
  vm->setBooleanState(EBooleanStateFavoritesAvailable | EBooleanStateLoginDone, true);
  ASSERT_TRUE(SimSaw(R"({"what":"stream_start"})"));

  // Background: the stream is stopped, the archive written, the screens and root controller dropped.
  vm->mHandles.mDataArchiver->mMiscData->mGestureViewShown = true;  // written only by the background step
  PL::Ref<NUIViewManagerController> oldRoot = vm->mViewController;
  PL::Ref<NUIConnectView> connect = vm->mConnectView;
  app.SimulateEnterBackground();
  EXPECT_TRUE(SimSaw(R"({"what":"stream_end"})"));
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})"));  // the device session closed
  EXPECT_TRUE(PL::Make<NUIDataArchiver>()->mMiscData->mGestureViewShown);
  struct stat st {};
  ASSERT_EQ(::stat(Doc(NUIDataArchiver::kFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(vm->mLifeCycle->m_bAppIsInBackGround);
  EXPECT_FALSE(vm->mViewController);
  EXPECT_EQ(m_delegate->window->RootViewController(), nullptr);
  EXPECT_EQ(oldRoot->RetainCount(), 1);
  EXPECT_FALSE(oldRoot->IsViewLoaded());
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->Superview(), nullptr);
  EXPECT_FALSE(vm->mHandles.mBoxProps);
  EXPECT_FALSE(vm->getBoolFlagValue(EBooleanStateFavoritesAvailable));
  EXPECT_FALSE(PL::Application::Shared().IdleTimerDisabled());
  EXPECT_EQ(PL::NotificationCenter::Default().ObserverCount(), 0u);
  // A second background step does nothing (the archive is not written again).
  std::filesystem::remove(Doc(NUIDataArchiver::kFileName));
  vm->mLifeCycle->prepareForAppExit(true);
  EXPECT_FALSE(std::filesystem::exists(Doc(NUIDataArchiver::kFileName)));

  // Foreground: a new root controller, the state reset, the player initialised again and the configuration
  // downloaded again.
  const int before = ConfigRequests();
  app.SimulateEnterForeground();
  EXPECT_FALSE(vm->mLifeCycle->m_bAppIsInBackGround);
  ASSERT_TRUE(vm->mViewController);
  EXPECT_EQ(m_delegate->window->RootViewController(), vm->mViewController.Get());
  EXPECT_EQ(vm->mStage->mSubState, 0);
  EXPECT_EQ(vm->mStage->mTransitionState, 0);
  EXPECT_EQ(vm->mStage->mBooleanState, 0u);
  EXPECT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd":"wait_requests","count":)" + std::to_string(before + 1) +
                                              R"(,"path":"/configservices/rest/v2/configuration","timeout_ms":30000})")));
  EXPECT_EQ(CallCount("initialize"), 1u);
  EXPECT_EQ(CallCount("createPlayer"), 1u);

  // Termination: the view manager goes, and with it every engine object and the engine. The player gives
  // the device library back at its end, which comes on the thread that drops its last reference: a
  // configuration completion still being posted when the engine stops holds one, so the player may end on
  // the configuration service's thread; the termination waits for that end.
  app.SimulateTerminate();
  EXPECT_FALSE(m_delegate->mViewManager);
  EXPECT_EQ(CallCount("uninitialize"), 1u);
  EXPECT_FALSE(SE::SE_Engine::SE_IsRunning());
  EXPECT_EQ(SE::CSE_EngineContext::Default().LivePlayers(), 0u);
  EXPECT_TRUE(NoLibrary());
  EXPECT_EQ(oldRoot->RetainCount(), 1);
  EXPECT_EQ(connect->RetainCount(), 1);
}

// Termination while another thread holds the player's last reference, as a configuration completion's post
// to the player does when the engine stops under it (the refused post gives the reference back on the
// configuration service's thread). The termination stops the engine thread and then waits for the player to
// end where it is held. Each row acts once the termination waits: its holder lets the player go then, and the
// termination returns with the player and the device library gone; or the holder keeps it past the wait's
// bound (moved on the engine's manual clock), and the termination gives up and returns with the player still
// held, which then ends on the holder's thread with the engine thread gone and still gives the library back.
struct HeldPlayerRow {
  const char* name;
  bool pastTheBound;
};

class TerminationWhileAnotherThreadHoldsThePlayer : public LaunchTest,
                                                    public testing::WithParamInterface<HeldPlayerRow> {};

TEST_P(TerminationWhileAnotherThreadHoldsThePlayer, TheTerminationWaitsBoundedForThePlayersEnd) {
  const HeldPlayerRow& row = GetParam();
  StartConfigFakeAndSim();
  WriteAcceptedArchive();
  Launch();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(WaitPlayerInitialised(vm));
  SE::CSE_EngineContext& context = SE::CSE_EngineContext::Default();
  SE_Ref<SE::ISE_RuvuvIvizud> held(vm->mHandles.mSDK_RuvuvIvizud.Get());
  SE_Test::HoldingGate gate;
  std::thread holder([&gate, player = std::move(held)]() mutable {
    gate.Enter();
    player.Reset();
  });
  EXPECT_TRUE(gate.WaitEntered());  // not an ASSERT: the threads are joined below either way
  std::optional<SE_OSAL::SE_ManualClock> clock;
  if (row.pastTheBound) clock.emplace();
  // Acts once the termination waits for the player; without such a wait it stops when the termination has
  // returned (bounded either way).
  std::atomic<bool> returned{false};
  std::atomic<bool> sawTheWait{false};
  std::thread watcher([&] {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!returned.load() && !sawTheWait.load() && std::chrono::steady_clock::now() < end) {
      if (context.AwaitingPlayers())
        sawTheWait = true;
      else
        std::this_thread::sleep_for(1ms);
    }
    if (!sawTheWait.load()) return;
    if (row.pastTheBound)
      clock->Advance(std::chrono::milliseconds(SE::CSE_EngineContext::kPlayerEndWaitMs));
    else
      gate.Release();
  });
  PL::Application::Shared().SimulateTerminate();
  returned = true;
  watcher.join();
  EXPECT_TRUE(sawTheWait.load()) << "the termination returned without waiting for the held player";
  EXPECT_FALSE(m_delegate->mViewManager);
  EXPECT_EQ(CallCount("uninitialize"), 1u);
  EXPECT_FALSE(SE::SE_Engine::SE_IsRunning());
  if (row.pastTheBound) {
    EXPECT_EQ(context.LivePlayers(), 1u);
  } else {
    EXPECT_EQ(context.LivePlayers(), 0u) << "the termination returned before the player ended";
    EXPECT_TRUE(NoLibrary()) << "the termination returned before the device library was given back";
  }
  clock.reset();
  gate.Release();
  holder.join();
  EXPECT_EQ(context.LivePlayers(), 0u);
  EXPECT_TRUE(LibraryGone());
}

INSTANTIATE_TEST_SUITE_P(Rows, TerminationWhileAnotherThreadHoldsThePlayer,
                         testing::Values(HeldPlayerRow{"LetGoWhileTheTerminationWaits", false},
                                         HeldPlayerRow{"HeldPastTheWaitsBound", true}),
                         [](const testing::TestParamInfo<HeldPlayerRow>& info) { return info.param.name; });

TEST_F(LaunchTest, MemoryWarningAndUrlAfterStart) {
  Launch();
  PL::Application& app = PL::Application::Shared();
  app.SimulateMemoryWarning();  // nothing happens
  VM()->setMainState(EMainStateHome);
  EXPECT_FALSE(app.SimulateOpenURL("tavra://x"));
  app.SimulateTerminate();
  EXPECT_FALSE(app.SimulateOpenURL("tavra://x"));  // no view manager
}

}  // namespace
}  // namespace NUI_Test
