// The Vi Vavid controller on its own, with a navigator double in place of the view manager: which view
// commands are the controller's and what each asks of the navigator in each interface state, which device
// list a request reads and how a request ends when the list holds no device it can use, and what the
// controller does without a player, a client or a session.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Archive/AutoCopyToData.h"
#include "C2P2/C2P2Results.h"
#include "Directory/NUITavraBoxItem.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/NUIViVavidController.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/ViewCommands.h"
#include "app/Common/InterfaceStateStandIn.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/ViVavid/UserBoxRecorder.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

namespace NUI_Test {
namespace {

// Stands in for the view manager: answers from its members and notes every call that changes something
// or reads a device list, in order.
class ViVavidNavigatorDouble final : public NUIViVavidNavigator,
                                     public UI_Test::QuietInterfaceState,
                                     public QuietDirectoryActions,
                                     public QuietUsageRecording {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.usageRecording = this, .directoryActions = this};
  NUIEngineHandles& handles() override { return engine; }  // none: no player, no archive
  PL::Monitor& eventMonitor() override { return monitor; }
  PL::Object& lifetimeOwner() override { return *owner; }
  bool isUsageCountingAllowed() const override { return false; }
  int32_t mainState() const override { return main; }
  int32_t subState() const override { return sub; }
  void setMainState(int32_t state) override { calls.push_back("main state " + std::to_string(state)); }
  std::vector<PL::Ref<PL::Object>> lanOnlyHazels() override {
    calls.push_back("lan list");
    return lan;
  }
  std::vector<PL::Ref<PL::Object>> tacOnlyHazels() override {
    calls.push_back("account list");
    return account;
  }
  std::vector<PL::Ref<PL::Object>> lanAndTacHazels() override {
    calls.push_back("merged list");
    return merged;
  }
  void removeProgressView() override { calls.push_back("progress off"); }
  bool isDiscoveringLanBoxes() const override { return discovering; }
  void setLANDiscoveryWanted(bool wanted) override { calls.push_back(wanted ? "discovery wanted" : "discovery off"); }
  void refreshLANDirectory() override {
    calls.push_back("discovery");
    if (refreshStarts) discovering = true;
  }
  void populateLANDirectoryViewArray() override { calls.push_back("local rows"); }

  NUIEngineHandles engine;
  PL::Monitor monitor;
  PL::Ref<PL::Object> owner = PL::Make<PL::Object>();
  int32_t main = EMainStateHome;
  int32_t sub = 0;
  bool discovering = false;
  bool refreshStarts = false;  // a new discovery starts (the connection is local)
  std::vector<PL::Ref<PL::Object>> lan, account, merged;
  std::vector<std::string> calls;
};

PL::Ref<PL::Object> ViVavidDevice(const std::string& fid, bool unconfigured = false) {
  auto r = PL::Make<NUITavraBoxItem>();
  r->mBoxFinderId = fid;
  r->mBoxLANAdd = "127.0.0.2";
  r->mBoxC2P2Port = 8002;
  r->mIsBoxUnconfigured = unconfigured;
  r->mIsHazel = true;
  return r;
}

using NavigatorCalls = std::vector<std::string>;

TEST(ViVavidController, CommandsItRunsAndWhatTheyAskOfTheNavigatorByState) {
  struct Case {
    const char* name;
    int32_t command;
    int32_t main;
    int32_t sub;
    bool discovering;
    bool handled;
    NavigatorCalls calls;
  };
  const Case cases[] = {
      {"refresh in Vi Vavid", ERefreshLANDirectoryCmd, EMainStateViVavid, 0, false, true,
       {"discovery wanted", "discovery"}},
      {"refresh while logging in", ERefreshLANDirectoryCmd, EMainStateLoggingIn, 0, false, true,
       {"discovery wanted", "discovery"}},
      {"refresh on the home screen", ERefreshLANDirectoryCmd, EMainStateHome, 0, false, true,
       {"discovery wanted", "discovery"}},
      {"refresh with a discovery running", ERefreshLANDirectoryCmd, EMainStateViVavid, 0, true, true,
       {"discovery wanted"}},
      {"refresh on the home screen's sub-state", ERefreshLANDirectoryCmd, EMainStateHome, 1, false, true, {}},
      {"refresh while streaming", ERefreshLANDirectoryCmd, EMainStateStreaming, 0, false, true, {}},
      {"refresh in the guide", ERefreshLANDirectoryCmd, EMainStateGuide, 0, false, true, {}},
      {"stop discovery", EStopLANDiscoveryCmd, EMainStateStreaming, 0, true, true, {"discovery off"}},
      {"start auto copy-to", EStartAutoCopyToCmd, EMainStateHome, 0, false, true, {}},
      // Without a copy-to/play-to controller the request ends at once, its progress view taken away.
      {"user action without a controller", EViVavidUserActionCmd, EMainStateHome, 0, false, true,
       {"progress off"}},
      // Without a settings archive there is nothing to write.
      {"commit without an archive", ECommitDataCmd, EMainStateHome, 0, false, true, {}},
      // The rest of the group, and other groups, are not the controller's.
      {"share refresh", EShareComposeViewRefreshCmd, EMainStateStreaming, 0, false, false, {}},
      {"log event", ELogEventCmd, EMainStateHome, 0, false, false, {}},
      {"guide close", EEPGViewCloseCmd, EMainStateGuide, 0, false, false, {}},
      {"video quality help", EChangeVideoQualityViewHelpCmd, EMainStateStreaming, 0, false, false, {}},
      {"no command", 0, EMainStateHome, 0, false, false, {}},
      {"past the last command", kUILastCommand + 1, EMainStateViVavid, 0, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViVavidNavigatorDouble nav;
    nav.main = c.main;
    nav.sub = c.sub;
    nav.discovering = c.discovering;
    NUIViVavidController controller(nav);
    int marker = 0;
    controller.mViVavidC2P2DiscoveryData = &marker;
    EXPECT_EQ(NUIViVavidController::IsViVavidCommand(c.command), c.handled);
    EXPECT_EQ(controller.handleViVavidCommand(c.command, nullptr), c.handled);
    EXPECT_EQ(nav.calls, c.calls);
    // Only command 126 asks for auto copy-to; it and 123 (with its sender) replace the asking screen.
    EXPECT_EQ(controller.mStartAutoCopyTo, c.command == EStartAutoCopyToCmd);
    const bool replaced = c.command == EStartAutoCopyToCmd || c.command == EViVavidUserActionCmd;
    EXPECT_EQ(controller.mViVavidC2P2DiscoveryData, replaced ? nullptr : &marker);
  }
}

TEST(ViVavidController, DeviceListOfEachRequestAndItsEndWithoutAUsableDevice) {
  // No screen asked (auto copy-to's own discovery or a discovery left running), so no alert and no
  // screen switch; the device of a request that goes ahead is the user-box delegate's opening.
  struct Case {
    const char* name;
    int32_t type;  // the copy-to/play-to controller's session type: 1 play-to, 2 auto copy-to, 3 copy-to
    std::vector<PL::Ref<PL::Object>> devices;
    NavigatorCalls calls;
    int32_t typeAfter;
    int32_t autoStateAfter;
    size_t alerts;
  };
  // Auto copy-to states: 0 waiting, 1 running, 2 off. Without a screen an auto copy-to that finds no
  // usable device waits for the next discovery.
  const Case cases[] = {
      {"play-to, none", 1, {}, {"progress off", "lan list"}, 0, 1, 0},
      {"copy-to, none", 3, {}, {"progress off", "merged list"}, 0, 1, 0},
      {"auto copy-to, none: it waits", 2, {}, {"progress off", "account list"}, 2, 0, 0},
      {"play-to, one unconfigured: the controller's alert", 1, {ViVavidDevice("a", true)},
       {"progress off", "lan list"}, 0, 1, 1},
      {"auto copy-to, one unconfigured: it waits", 2, {ViVavidDevice("a", true)}, {"progress off", "account list"}, 0,
       0, 0},
      {"play-to, two: no chooser without a screen", 1, {ViVavidDevice("a"), ViVavidDevice("b")},
       {"progress off", "lan list"}, 1, 1, 0},
      {"no session type", 0, {ViVavidDevice("a")}, {"progress off"}, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PL::AlertView::ClearVisible();
    ViVavidNavigatorDouble nav;
    nav.main = EMainStateViVavid;
    nav.lan = nav.account = nav.merged = c.devices;
    NUIViVavidController controller(nav);
    auto prev = PL::Make<UIPrevAutoCopyToData>();
    auto copyTo = PL::Make<CopyToPlayToController>(nullptr, nullptr, prev.Get());
    copyTo->setMCurrentMediaSessionType(c.type);
    copyTo->setMAutoCopyState(1);
    UserBoxRecorder box;
    copyTo->setMUserBoxInteractionDelegate(&box);
    controller.mC2P2Controller = copyTo;
    controller.handleViVavidCommand(EViVavidUserActionCmd, nullptr);
    EXPECT_EQ(nav.calls, c.calls);
    EXPECT_EQ(copyTo->mCurrentMediaSessionType(), c.typeAfter);
    EXPECT_EQ(copyTo->mAutoCopyState(), c.autoStateAfter);
    EXPECT_TRUE(box.actions.empty());
    EXPECT_EQ(PL::AlertView::Visible().size(), c.alerts);
  }
  PL::AlertView::ClearVisible();
}

// A screen's play-to or copy-to while the local network's list is still empty (the devices have not answered
// the discovery yet) waits for the discovery that runs, or starts one, and is answered when it ends; the
// user is never told that no device exists while one is being found.
TEST(ViVavidController, AScreensRequestWithAnEmptyLocalListWaitsForTheDiscovery) {
  struct Case {
    const char* name;
    int32_t type;
    bool discovering, refreshStarts;
    NavigatorCalls callsAtRequest;
    // The discovery's end: in Vi Vavid or not, the screen still on its navigation stack or not, the devices
    // found.
    bool endInViVavid, senderShown;
    std::vector<PL::Ref<PL::Object>> found;
    std::vector<std::string> actions;
    size_t alerts;
  };
  const std::string opened = "0 4 127.0.0.2:8002";  // a photo's play-to opens a slide show
  const Case cases[] = {
      {"play-to, discovery running: answered with the device it found", 1, true, false, {"lan list"}, true, true,
       {ViVavidDevice("a")}, {opened}, 0},
      {"copy-to, discovery running", 3, true, false, {"lan list"}, true, true, {ViVavidDevice("a")},
       {"0 3 127.0.0.2:8002"}, 0},
      {"play-to, none running: one is started", 1, false, true, {"lan list", "discovery wanted", "discovery"}, true,
       true, {ViVavidDevice("a")}, {opened}, 0},
      {"play-to, the discovery finds nothing: the none-found alert then", 1, true, false, {"lan list"}, true, true,
       {}, {}, 1},
      {"play-to, the screen left meanwhile: dropped", 1, true, false, {"lan list"}, true, false,
       {ViVavidDevice("a")}, {}, 0},
      {"play-to, Vi Vavid left meanwhile: dropped", 1, true, false, {"lan list"}, false, true, {ViVavidDevice("a")},
       {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PL::AlertView::ClearVisible();
    ViVavidNavigatorDouble nav;
    nav.main = EMainStateViVavid;
    nav.discovering = c.discovering;
    nav.refreshStarts = c.refreshStarts;
    NUIViVavidController controller(nav);
    auto copyTo = PL::Make<CopyToPlayToController>(nullptr, nullptr, nullptr);
    copyTo->setMCurrentMediaSessionType(c.type);
    UserBoxRecorder box;
    copyTo->setMUserBoxInteractionDelegate(&box);
    controller.mC2P2Controller = copyTo;
    auto screen = PL::Make<PL::ViewController>();
    std::optional<PL::NavigationController> stack;
    stack.emplace(screen);
    controller.handleViVavidCommand(EViVavidUserActionCmd, static_cast<PL::ViewController*>(screen.Get()));
    EXPECT_EQ(nav.calls, c.callsAtRequest);
    EXPECT_TRUE(box.actions.empty());
    EXPECT_TRUE(PL::AlertView::Visible().empty());

    // A second click meanwhile waits with the first.
    nav.calls.clear();
    controller.handleViVavidCommand(EViVavidUserActionCmd, static_cast<PL::ViewController*>(screen.Get()));
    EXPECT_EQ(nav.calls, (NavigatorCalls{"lan list"}));
    EXPECT_TRUE(PL::AlertView::Visible().empty());

    if (!c.senderShown) stack.reset();
    nav.discovering = false;
    nav.main = c.endInViVavid ? EMainStateViVavid : EMainStateHome;
    nav.lan = nav.merged = c.found;
    controller.lanDirectoryForViVavid(c.endInViVavid);
    EXPECT_EQ(box.actions, c.actions);
    EXPECT_EQ(PL::AlertView::Visible().size(), c.alerts);
    // Answered once: the next discovery's end asks nothing more.
    nav.calls.clear();
    box.actions.clear();
    controller.lanDirectoryForViVavid(c.endInViVavid);
    EXPECT_TRUE(box.actions.empty());
    EXPECT_EQ(nav.calls, c.endInViVavid ? NavigatorCalls{"local rows"} : NavigatorCalls{});
  }
  PL::AlertView::ClearVisible();
}

TEST(ViVavidController, WithoutPlayerClientOrSessionNothingIsSentAndEveryRequestFails) {
  ViVavidNavigatorDouble nav;
  NUIViVavidController controller(nav);
  auto copyTo = PL::Make<CopyToPlayToController>(nullptr, nullptr, nullptr);
  controller.mC2P2Controller = copyTo;
  EXPECT_FALSE(controller.initC2P2Client());
  EXPECT_FALSE(controller.registerFileHandler());
  EXPECT_FALSE(controller.unRegisterFileHandler());
  EXPECT_FALSE(controller.mC2P2EventHandler);
  EXPECT_EQ(controller.currentEngineSessionType(), 0u);
  const SE::SE_Result fail = SE_C2P2::SE_C2P2_FAIL;
  const std::pair<const char*, SE::SE_Result> requests[] = {
      {"start", controller.start(1, 0, false)},
      {"rotate", controller.rotate(1, 6)},
      {"remove", controller.remove({"1"})},
      {"stop", controller.stop()},
      {"pause", controller.pause()},
      {"resume", controller.resume()},
      {"clear", controller.clearPlaylist()},
      {"state", controller.getState()},
      {"close", controller.closeSession()},
      {"take over", controller.openSessionWithTakeOver(true)},
      {"playlist", controller.addPlaylistToTavrabox()},
      {"window", controller.uploadAssetsInBoxPlaylist()},
      {"caps", controller.getServerCaps("127.0.0.1:1", 1)},
  };
  for (const auto& [name, result] : requests) EXPECT_EQ(result, fail) << name;
  // The user-box requests without a session change nothing and ask the navigator for nothing.
  for (int32_t action = EUserBoxActionStop; action <= EUserBoxActionOpenWithTakeOver; ++action)
    controller.triggerUserActionOfType(action, std::string("127.0.0.1"), 1, 1);
  controller.updateMediaAssetWithAssetId(1, 2, 3.0, 1);
  controller.handleMediaAssetsPlaylistWindowExpansion(-1);
  controller.getCurrentPlayerState();
  EXPECT_TRUE(nav.calls.empty());
  EXPECT_FALSE(controller.mMediaSession);
  EXPECT_EQ(controller.mNewMediaSessionType, 0);
}

// The feature's part of a finished local discovery without an automatic copy-to waiting for devices (no
// copy-to controller made): in Vi Vavid the local rows are made anew and a pending automatic copy-to start
// is dropped; outside it nothing is asked and the pending start stays.
TEST(ViVavidController, AFinishedLocalDiscoveryMakesTheLocalRowsAnewInViVavid) {
  struct Case {
    const char* name;
    bool inViVavid, startPending;
    std::vector<std::string> calls;
    bool startPendingAfter;
  } cases[] = {
      {"in Vi Vavid", true, false, {"local rows"}, false},
      {"in Vi Vavid with an automatic copy-to start pending", true, true, {"local rows"}, false},
      {"outside Vi Vavid", false, false, {}, false},
      {"outside Vi Vavid with an automatic copy-to start pending", false, true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViVavidNavigatorDouble nav;
    NUIViVavidController controller(nav);
    controller.mStartAutoCopyTo = c.startPending;
    controller.lanDirectoryForViVavid(c.inViVavid);
    EXPECT_EQ(nav.calls, c.calls);
    EXPECT_EQ(controller.mStartAutoCopyTo, c.startPendingAfter);
  }
}

TEST(ViVavidController, AutoCopyToGivesWayOrResumesByItsState) {
  // Without a session a running auto copy-to has nothing to stop; a waiting one asks its screens' protocol
  // object for a new request (command 123) with auto copy-to as the session type.
  struct Case {
    const char* name;
    int32_t autoState;
    int32_t typeAfter;
    std::vector<int32_t> commands;
  };
  const Case cases[] = {
      {"waiting", 0, 2, {EViVavidUserActionCmd}},
      {"running, no session", 1, 0, {}},
      {"off", 2, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViVavidNavigatorDouble nav;
    NUIViVavidController controller(nav);
    UI_Test::ViewSwitchingStandIn screens;
    auto copyTo = PL::Make<CopyToPlayToController>(&screens, nullptr, nullptr);
    copyTo->setMAutoCopyState(c.autoState);
    controller.mC2P2Controller = copyTo;
    controller.mNewMediaSessionType = 3;
    // What the set-up sent (the copy-to controller writes an undecided auto copy-to state as off; on the
    // main thread that reaches the screens at once, elsewhere it is posted) is not the step looked at.
    screens.commands.clear();
    controller.changeAutoCopyToState();
    EXPECT_EQ(controller.mNewMediaSessionType, 0);
    EXPECT_EQ(copyTo->mCurrentMediaSessionType(), c.typeAfter);
    EXPECT_EQ(copyTo->mAutoCopyState(), c.autoState);
    EXPECT_EQ(screens.commands, c.commands);
    EXPECT_TRUE(nav.calls.empty());
    copyTo->setMProtocolObject(nullptr);
  }
}

}  // namespace
}  // namespace NUI_Test
