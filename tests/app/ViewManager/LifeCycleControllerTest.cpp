// The life-cycle controller on its own, with a navigator double in place of the view manager: the rule that
// replaces the engine's cached configuration with the bundle's default, the default remote files, the engine
// start held back while nothing has started, the URL rule, and the background and foreground steps (a table
// over the main state each). No engine is started; the engine's entry points are the fixture's recording ones.
#include <filesystem>
#include <functional>

#include "Archive/NUIDataArchiver.h"
#include "ViewManager/NUILifeCycleController.h"
#include "ViewManager/NUITPMState.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Reachability.h"
#include "app/AppFixture.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/SessionStateStandIn.h"

namespace NUI_Test {
namespace {

// Notes every call that changes something, in order; the state calls keep the interface state like the view
// manager does. The other features' controllers are none: the cases below never reach them.
class LifeCycleNavigatorDouble final : public NUILifeCycleNavigator, public UI_Test::SessionStateStandIn {
 public:
  LifeCycleNavigatorDouble() { engine.mDataArchiver = PL::Make<NUIDataArchiver>(); }

  int32_t mainState() const override { return stage.mMainState; }
  int32_t subState() const override { return stage.mSubState; }
  int32_t transitionState() const override { return stage.mTransitionState; }
  void setMainState(int32_t main) override {
    calls.push_back("main state " + std::to_string(main));
    stage.mMainState = main;
  }
  void setMainState(int32_t main, int32_t sub, int32_t transition) override {
    calls.push_back("states " + std::to_string(main) + "/" + std::to_string(sub) + "/" + std::to_string(transition));
    stage.mMainState = main, stage.mSubState = sub, stage.mTransitionState = transition;
  }
  void setSubState(int32_t sub) override {
    calls.push_back("sub-state " + std::to_string(sub));
    stage.mSubState = sub;
  }
  void setBooleanState(uint32_t mask, bool value) override {
    calls.push_back("flags " + std::to_string(mask) + (value ? " on" : " off"));
    stage.mBooleanState = value ? stage.mBooleanState | mask : stage.mBooleanState & ~mask;
  }
  bool getBoolFlagValue(uint32_t mask) const override { return (stage.mBooleanState & mask) != 0; }

  NUIEngineHandles& handles() override { return engine; }
  PL::Monitor& eventMonitor() override { return monitor; }
  PL::Object& lifetimeOwner() override { return owner; }
  SE::ISE_Events* renewEventHandler() override {
    calls.push_back("event handler");
    return nullptr;
  }
  NUIScreens& screens() override { return slots.screens; }
  NUIViewManagerController* rootViewController() override { return nullptr; }
  void doNextStepAfterLoadView() override { calls.push_back("first screen"); }
  void stopStreamingAndDeleteStreamingViews(bool keepDevice, bool appExit) override {
    calls.push_back(std::string("stop streaming") + (keepDevice ? " keep device" : "") + (appExit ? " exit" : ""));
  }
  void cleanupViewController() override { calls.push_back("cleanup"); }
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures;

  NUITPMState stage;
  NUIEngineHandles engine;
  PL::Monitor monitor;
  PL::Object owner;
  UI_Test::ScreenSlots slots;
  std::vector<std::string> calls;
};

class LifeCycleControllerTest : public AppTest {
 protected:
  std::string CachePath() const { return Doc(NUILifeCycleController::kConfigCacheFileName); }
};

TEST_F(LifeCycleControllerTest, ReplacementTable) {
  enum class Cache { None, File, Directory };
  struct Row {
    const char* name;
    Cache cache;
    std::optional<std::string> archived;
    const char* bundleVersion;
    bool bundleHasDefault;
    bool replaced;
    std::optional<std::string> archivedAfter;
  } rows[] = {
      {"no cached file, no archived version", Cache::None, std::nullopt, "1.0", true, true, "1.0"},
      {"no cached file, same archived version", Cache::None, "1.0", "1.0", true, true, "1.0"},
      {"cached file, no archived version", Cache::File, std::nullopt, "1.0", true, true, "1.0"},
      {"newer bundle version", Cache::File, "0.9", "1.0", true, true, "1.0"},
      {"equal version keeps the cache", Cache::File, "1.0", "1.0", true, false, "1.0"},
      {"older bundle version keeps the cache", Cache::File, "2.0", "1.0", true, false, "2.0"},
      {"3.10 is newer than 3.9", Cache::File, "3.9", "3.10", true, true, "3.10"},
      {"3.9 is older than 3.10", Cache::File, "3.10", "3.9", true, false, "3.10"},
      {"no default in the bundle keeps the cache", Cache::File, std::nullopt, "1.0", false, false, std::nullopt},
      {"no default in the bundle and no cache", Cache::None, std::nullopt, "1.0", false, false, std::nullopt},
      {"a cache that cannot be replaced", Cache::Directory, std::nullopt, "1.0", true, false, std::nullopt},
  };
  const std::string bundled = ReadFile(Resource("DefaultConfig.dat"));
  ASSERT_FALSE(bundled.empty());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(CachePath());
    std::filesystem::remove(Doc(NUIDataArchiver::kFileName));
    if (r.bundleHasDefault)
      WriteFile(Resource("DefaultConfig.dat"), bundled);
    else
      std::filesystem::remove(Resource("DefaultConfig.dat"));
    {
      auto a = PL::Make<NUIDataArchiver>();
      a->mMiscData->mDefaultConfigVersion = r.archived;
      ASSERT_TRUE(a->commitAllDataToFile());
    }
    if (r.cache == Cache::File) WriteFile(CachePath(), "OLD");
    if (r.cache == Cache::Directory) std::filesystem::create_directories(CachePath() + "/inside");

    LifeCycleNavigatorDouble navigator;
    NUILifeCycleController lifeCycle(navigator);
    lifeCycle.checkIfReplaceDefaultConfig(r.bundleVersion);

    if (r.cache == Cache::Directory) {
      EXPECT_TRUE(std::filesystem::is_directory(CachePath() + "/inside"));
    } else if (r.replaced) {
      EXPECT_EQ(ReadFile(CachePath()), bundled);
    } else {
      EXPECT_EQ(std::filesystem::exists(CachePath()), r.cache == Cache::File);
      if (r.cache == Cache::File) {
        EXPECT_EQ(ReadFile(CachePath()), "OLD");
      }
    }
    EXPECT_EQ(navigator.engine.mDataArchiver->mMiscData->mDefaultConfigVersion, r.archivedAfter);
    // What the archive on disk says.
    EXPECT_EQ(PL::Make<NUIDataArchiver>()->mMiscData->mDefaultConfigVersion, r.archivedAfter);
    EXPECT_TRUE(navigator.calls.empty());
  }
}

TEST_F(LifeCycleControllerTest, RemoteFilesAreCopiedOnlyWhenMissing) {
  LifeCycleNavigatorDouble navigator;
  NUILifeCycleController lifeCycle(navigator);
  const std::vector<std::string>& files = NUILifeCycleController::DefaultRemoteFiles();
  ASSERT_EQ(files.size(), 7u);
  // One already there stays as it is; one missing from the bundle is not made.
  WriteFile(Doc("Default.PVR.json"), "mine");
  std::filesystem::remove(Resource("Default.VCR.json"));
  lifeCycle.initializeRemoteControlResources();
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    if (f == "Default.PVR.json")
      EXPECT_EQ(ReadFile(Doc(f)), "mine");
    else if (f == "Default.VCR.json")
      EXPECT_FALSE(std::filesystem::exists(Doc(f)));
    else
      EXPECT_EQ(ReadFile(Doc(f)), ReadFile(Resource(NUILifeCycleController::DefaultRemoteFileSource(f))));
  }
  EXPECT_TRUE(navigator.calls.empty());
}

TEST_F(LifeCycleControllerTest, OpeningAUrlIsAllowedOnlyWhileNothingStarted) {
  LifeCycleNavigatorDouble navigator;
  NUILifeCycleController lifeCycle(navigator);
  for (int32_t main : {0, 1, 4, 6, 18, 22}) {
    SCOPED_TRACE(main);
    navigator.stage.mMainState = main;
    EXPECT_EQ(lifeCycle.allowOpenURL(), main == 0);
  }
}

// While the terms of use are pending (main state 0) neither a reachability report nor a tick starts the
// engine: no engine call, no event handler, and the start stays pending.
TEST_F(LifeCycleControllerTest, NothingStartsWhileTheTermsArePending) {
  LifeCycleNavigatorDouble navigator;
  NUILifeCycleController lifeCycle(navigator);
  const struct {
    const char* name;
    std::function<void(NUILifeCycleController&)> step;
  } steps[] = {
      {"the engine start itself", [](NUILifeCycleController& l) { l.continueInitialization(); }},
      {"a reachability report", [](NUILifeCycleController& l) { l.reachabilityChanged(PL::Notification()); }},
      {"a reachability tick",
       [](NUILifeCycleController& l) {
         PL::Ref<PL::Timer> tick = PL::Timer::Scheduled(NUILifeCycleController::kReachabilityTickSeconds, true, {});
         tick->Invalidate();
         l.reachabilityTimerFunc(*tick);
       }},
      {"a status read", [](NUILifeCycleController& l) { l.getReachabilityStatus(); }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.step(lifeCycle);
    EXPECT_TRUE(lifeCycle.m_bFirstTime);
    EXPECT_FALSE(lifeCycle.mEngineStarted);
    EXPECT_TRUE(navigator.calls.empty());
    EXPECT_TRUE(m_calls.empty());
  }
  lifeCycle.uninitializeEngine();  // nothing started, nothing to end
  EXPECT_TRUE(m_calls.empty());
}

// The watch: a repeating 5-second tick and the reachability notification, observed under the navigator's
// lifetime owner, so that the navigator's cleanup (which removes that owner's observers) ends it. While the
// terms are pending neither a report nor a tick calls the engine.
TEST_F(LifeCycleControllerTest, TheWatchObservesUnderTheNavigatorsLifetimeOwner) {
  LifeCycleNavigatorDouble navigator;
  NUILifeCycleController lifeCycle(navigator);
  lifeCycle.startReachabilityWatch();
  ASSERT_TRUE(lifeCycle.m_timerReachability);
  EXPECT_TRUE(lifeCycle.m_timerReachability->Repeats());
  EXPECT_EQ(lifeCycle.m_timerReachability->Interval(), NUILifeCycleController::kReachabilityTickSeconds);
  ASSERT_TRUE(lifeCycle.hostReach);  // the first watcher, read at once
  EXPECT_TRUE(lifeCycle.m_bFirstTime);

  // The watcher's first report, posted on the main loop, is handled: the status read, the watcher dropped.
  Turn();
  EXPECT_FALSE(lifeCycle.hostReach);

  // Once the owner's observers are gone (the navigator's cleanup), a tick still makes a new watcher, but its
  // report no longer reaches the controller: the watcher stays.
  PL::NotificationCenter::Default().RemoveObserver(&navigator.lifetimeOwner());
  Advance(std::chrono::seconds(5));
  Turn();
  EXPECT_TRUE(lifeCycle.hostReach);
  Turn();
  EXPECT_TRUE(lifeCycle.hostReach);
  EXPECT_TRUE(lifeCycle.m_bFirstTime);
  EXPECT_TRUE(navigator.calls.empty());
  EXPECT_TRUE(m_calls.empty());
  lifeCycle.m_timerReachability->Invalidate();
}

// Going to the background in each main state: a stream or a connection stops first (as the application
// leaves), the directory screen goes, the archive is written, then the screens and the root controller go.
// A second call while in the background does nothing.
TEST_F(LifeCycleControllerTest, BackgroundByMainState) {
  const std::vector<std::string> cleanup = {"cleanup"};
  const std::vector<std::string> stopThenCleanup = {"stop streaming exit", "cleanup"};
  const struct {
    const char* name;
    int32_t main;
    std::vector<std::string> calls;
    bool directoryKept;
  } cases[] = {
      {"nothing started", EMainStateNone, cleanup, true},
      {"home", EMainStateHome, cleanup, true},
      {"streaming", EMainStateStreaming, stopThenCleanup, true},
      {"connecting", EMainStateConnecting, stopThenCleanup, true},
      {"directory", EMainStateDirectory, cleanup, false},
      {"settings without a settings screen", EMainStateSettings, cleanup, true},
      {"guide", EMainStateGuide, cleanup, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Doc(NUIDataArchiver::kFileName));
    LifeCycleNavigatorDouble navigator;
    NUILifeCycleController lifeCycle(navigator);
    navigator.stage.mMainState = c.main;
    auto directory = PL::Make<PL::View>();
    navigator.slots.mDirectoryView = directory;
    auto root = PL::Make<PL::View>();
    root->AddSubview(directory);
    navigator.engine.mDataArchiver->mSettingsViewData->mHomeChannelNumber = "42";

    lifeCycle.prepareForAppExit(true);
    EXPECT_EQ(navigator.calls, c.calls);
    EXPECT_TRUE(lifeCycle.m_bAppIsInBackGround);
    EXPECT_EQ(static_cast<bool>(navigator.slots.mDirectoryView), c.directoryKept);
    EXPECT_EQ(directory->Superview() != nullptr, c.directoryKept);
    EXPECT_EQ(PL::Make<NUIDataArchiver>()->mSettingsViewData->mHomeChannelNumber, "42");

    navigator.calls.clear();
    lifeCycle.prepareForAppExit(true);
    EXPECT_TRUE(navigator.calls.empty());
    EXPECT_TRUE(m_calls.empty());
  }
}

// Coming back to the foreground: the sub- and transition states and every flag are cleared, the main state
// stays; with the terms accepted the player's configuration is read again (none here: nothing happens),
// else the terms come first at the next start-up step.
TEST_F(LifeCycleControllerTest, ForegroundClearsTheStateAndChoosesTheNextStep) {
  const struct {
    const char* name;
    bool eulaAccepted;
    std::vector<std::string> calls;
    int32_t launchStep;  // the session's start-up step after it (5: left as it was)
  } cases[] = {
      {"terms accepted, no player", true, {"states 18/0/0", "flags 4294967295 off"}, 5},
      {"terms pending", false, {"states 18/0/0", "flags 4294967295 off"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LifeCycleNavigatorDouble navigator;
    NUILifeCycleController lifeCycle(navigator);
    navigator.engine.mDataArchiver->mMiscData->mEulaAccepted = c.eulaAccepted;
    navigator.stage.mMainState = EMainStateStreaming;
    navigator.stage.mSubState = EStreamingSubStateGuide;
    navigator.stage.mTransitionState = ETransitionStateGuideConfigLoad;
    navigator.stage.mBooleanState = EBooleanStateAudioOnly | EBooleanStateFavoritesAvailable;
    lifeCycle.m_bAppIsInBackGround = true;

    lifeCycle.appEnteredForeground();
    EXPECT_FALSE(lifeCycle.m_bAppIsInBackGround);
    EXPECT_EQ(navigator.calls, c.calls);
    EXPECT_EQ(navigator.mSessionState.mViewToLaunchAtStartUp, c.launchStep);
    EXPECT_EQ(navigator.stage.mMainState, EMainStateStreaming);
    EXPECT_EQ(navigator.stage.mSubState, EStreamingSubStateNone);
    EXPECT_EQ(navigator.stage.mTransitionState, ETransitionStateNone);
    EXPECT_EQ(navigator.stage.mBooleanState, 0u);
    EXPECT_TRUE(m_calls.empty());
  }
}

}  // namespace
}  // namespace NUI_Test
