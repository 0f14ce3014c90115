// The streaming-errors controller on its own, with a navigator double in place of the view manager, a player
// double answering exactly the properties a case gives and a device double, on the manual clock: which
// command its table takes; the start result in every kind of main state (what each result asks of the
// navigator, in order, the alert and dialog it shows, and the one error record it ends with, or nothing at
// all after the user left); the guide-only load's end by the archived guide data; the could-not-connect
// reasons; the conflict's dialogs and the take-over's restart, refusal and give-up, with the typed password
// kept out of every record; credentials; stream disabled by model; the internet-viewing count in the
// archive; and the statuses with the buffering timer, in bursts, at the tick's pace, and after the
// controller has gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Account/NUIConnectView.h"
#include "Archive/NUIDataArchiver.h"
#include "Common/NUICustomAlertView.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Dialogs/NUIKickUserView.h"
#include "Remote/NUIRemoteController.h"
#include "SM/BoxProps.h"
#include "Settings/Raterbell.h"
#include "Streaming/NUISharingController.h"
#include "Streaming/NUIStreamingErrorsController.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUITPMState.h"
#include "app/AlertsOnScreen.h"
#include "app/Common/InterfaceStateStandIn.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/Streaming/StreamingFixture.h"
#include "app/ViewManager/PropertyPlayerDouble.h"
#include "app/ViewManager/RefusingPlayerDevice.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/Settings.h"
#include "platform/ui/UserDefaults.h"

namespace Streaming_Test {
namespace {

using NUI_Test::PlayerDouble;
using NUI_Test::Properties;
using NUI_Test::RefusingPlayerDevice;
using std::chrono::milliseconds;

// A connected device answering the properties given; it has no inputs and no remote control.
class StreamingErrorsDeviceDouble final : public RefusingPlayerDevice {
 public:
  StreamingErrorsDeviceDouble() : RefusingPlayerDevice(SE::SE_PLAYER_FAIL) {}
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override {
    return NUI_Test::KeepProperty(props, id, value);
  }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override {
    return NUI_Test::ReadProperty(props, id, value);
  }

  Properties props;
};

// Stands in for the view manager: notes every call that changes something, asks another feature or logs, in
// order; queries are answered from its fields. It is also the remote controller's navigator, so that the
// remote list the input change reads is a real controller's.
class StreamingErrorsNavigatorDouble final : public NUIStreamingErrorsNavigator,
                                             public UI_Test::QuietInterfaceState,
                                             public UI_Test::SessionStateStandIn,
                                             public NUIRemoteNavigator,
                                             public QuietUsageRecording,
                                             public QuietDirectoryActions,
                                             public QuietDevicePasswordActions,
                                             public QuietGuideActions,
                                             public QuietFavoritesActions,
                                             public QuietViVavidActions,
                                             public QuietStatusChanges,
                                             public QuietStreamInfoActions,
                                             public QuietStreamStatusActions,
                                             public QuietStreamingStartActions,
                                             public QuietLifeCycleActions,
                                             public NUISharingActions {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.remote = &remotes,
                         .screenMaking = &screenMakingDouble,
                         .usageRecording = this,
                         .guideActions = this,
                         .favoritesActions = this,
                         .viVavidActions = this,
                         .streamingActions = &streamingActionsDouble,
                         .directoryActions = this,
                         .streamingStartActions = this,
                         .streamInfoActions = this,
                         .streamStatusActions = this,
                         .statusChanges = this,
                         .lifeCycleActions = this,
                         .sharingActions = this};
  NUIDevicePasswordActions* devicePasswords() override { return this; }
  // The session's stream values start at 9 (none of them written yet shows), its load-only flag set and its
  // connect type -1, so that a write of either shows.
  explicit StreamingErrorsNavigatorDouble(NUIViewSwitching& commands) : commands(commands) {
    NUISessionState& s = mSessionState;
    s.mPossibleStreamMode = s.mMariProfileFirstMode = s.mMariProfileSecondMode = s.mVideoQualityType = 9;
    s.mHLSMariProfile = 9;
    s.bLoadOnlyMode = true;
    s.mConnectType = -1;
  }

  // ---- The interface state, the screens and the view switch
  NUIViewSwitching& commandTarget() override { return commands; }
  int32_t mainState() const override { return main; }
  int32_t subState() const override { return sub; }
  int32_t transitionState() const override { return transition; }
  void setMainState(int32_t m, int32_t s, int32_t t) override {
    Note("state " + std::to_string(m) + " " + std::to_string(s) + " " + std::to_string(t));
    main = m, sub = s, transition = t;
  }
  void setMainState(int32_t m) override {
    Note("main state " + std::to_string(m));
    main = m;
  }
  void setSubState(int32_t s) override {
    Note("sub-state " + std::to_string(s));
    sub = s;
  }
  void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t t, bool retain) override {
    const std::string from = fromView.Address() == &connect ? "the connect screen" : "another field";
    Note("switch to " + std::string(newView ? newView->ClassName() : "nothing") + " from " + from + " transition " +
         std::to_string(t) + (retain ? " retain" : ""));
  }
  PL::View* overlaysRootView() override { return root; }
  NUIScreens& screens() override { return slots.screens; }
  // The label reads the session's connect type: kept as it finds it.
  void setLabelForConnectingView() override {
    Note("connect label");
    labelConnectType = mSessionState.mConnectType;
  }
  NUIStreamingView* streamingView() override { return streaming.Get(); }
  // The screen requests come here through screenMaking().
  ScreenMakingOf<StreamingErrorsNavigatorDouble> screenMakingDouble{*this};
  void createNonStreamingView() {
    Note("home screen");
    home = PL::Make<PL::View>();
  }
  PL::Ref<PL::View>& shareComposeView() override { return share; }
  PL::View* replaceGuideView(int32_t mode) override {
    Note("guide screen " + std::to_string(mode));
    guide = PL::Make<PL::View>();
    return guide.Get();
  }
  void showAcitivityIndicator(bool show) override { Note(show ? "indicator on" : "indicator off"); }
  void showHDMINagDialog() override { Note("hdmi notice"); }
  void stopStreamingSwitchToNonStreamingView(int32_t t) {
    Note("home " + std::to_string(t));
    main = EMainStateHome;
  }
  void handleConnectingToBox() override { Note("connect to the device"); }

  // ---- The stream
  bool takeStatusChange(int32_t& status) override {
    if (statuses.empty()) return false;
    status = statuses.front();
    statuses.pop_front();
    return true;
  }
  // The device, the record, the remote control and the archive are the handles' own fields; the player is
  // playerDouble; no account session, no account directory.
  NUIEngineHandles& handles() override {
    engine.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(playerDouble.Get());
    return engine;
  }
  PL::Monitor& eventMonitor() override { return monitor; }
  int32_t getLastConnectedBoxIndex() override { return -1; }
  void stopStreaming(bool keepDevice, bool appExit) override {
    Note(std::string("stop") + (keepDevice ? " keep" : "") + (appExit ? " exit" : ""));
  }
  void startStreamWithNewConnectionMode() override { Note("restart"); }
  void createStreamInfoAndRttRefreshTimer() override { Note("statistics timers"); }
  void streamInfoTimerTriggered(PL::Timer*) override { Note("statistics tick"); }
  void createStreamingStateViewsWhileConnectingToBox() { Note("streaming views"); }
  void recreateViewsAfterInputChange() { Note("streaming views again"); }
  bool isConnectionModeRelay() { return relay; }
  bool isCurrentDeviceUsesIrBlast() { return irBlast; }
  bool isNetworkReachable() const override { return reachable; }
  bool isCurrentConnectionTypeWifi() override { return true; }
  // The connected device's password and session id (the streaming controller's, through streamingActions()).
  std::optional<std::string> getCurrentTavraboxPwd() { return std::string("stream-key-secret"); }
  int32_t getCurrentSessionId() { return 12; }
  bool takeCustomIr() override {
    Note("custom IR cleared");
    return false;
  }
  bool downloadFavList(bool userFavorites) override {
    Note(std::string("favourites download") + (userFavorites ? " (user)" : ""));
    return favouritesGo;
  }
  // The typed password is noted only as its length, as a reminder that it must not be logged.
  bool handlePwdForTACNoPwd(const std::string& password, bool isAdmin) override {
    Note("password for a device without one, " + std::to_string(password.size()) + " characters" +
         (isAdmin ? " (administrator)" : " (guest)"));
    return noPasswordAccepted;
  }
  void handleIncorrectPassword(const std::string& password, bool isAdmin, bool loadOnlyMode) override {
    Note("password again, " + std::to_string(password.size()) + " characters" +
         (isAdmin ? " (administrator)" : " (guest)") + (loadOnlyMode ? " for the load" : ""));
  }

  // ---- Other features
  void storeBoxSpecificEPGData() override { Note("store the device's guide data"); }
  void storeInputSpecificEPGDataToFile() override { Note("store the input's guide data"); }
  void changeAutoCopyToState() override { Note("automatic copy"); }
  void handleInvalidCredentialsForLoadConfig() override { Note("load refused the password"); }
  void handleLoadConfigError() override { Note("load failed"); }

  // ---- Analytics
  void logWrenEventWithFIDAndMsg(const std::string& event) override { Note("event " + event); }
  void logWrenErrorWithFIDAndErr(const std::string& error, const std::string&) override { Note("error " + error); }
  void startTimedWrenEvent(const std::string& event) override { Note("timed start " + event); }
  void endTimedWrenEvent(const std::string& event) override { Note("timed end " + event); }
  void logDisconnectMethod(int32_t method) override { Note("disconnect " + std::to_string(method)); }
  void logConnectionErrorMessage(int32_t code) override { Note("connection error " + std::to_string(code)); }
  void sendAnalyticsData(bool) override { Note("send analytics"); }
  void setAnalyticsDataAfterReviewPrompt(int32_t code) override { Note("review " + std::to_string(code)); }
  void setTableNames() override { Note("table names"); }
  void recordTimeTillPlay() override { Note("time till play"); }
  void recordStreamingStartTime() override { Note("streaming start time"); }
  void setAnalyticsUserState(int32_t state) override { Note("user state " + std::to_string(state)); }
  void logTimeTillPlay(bool flag) override { Note(std::string("log time till play") + (flag ? " (gave up)" : "")); }

  // ---- The remote controller's navigator
  // (The remote button is the streaming screen's own, streamingView().)

  void Note(const std::string& call) { calls.push_back(call); }

  NUIViewSwitching& commands;
  int32_t main = EMainStateConnecting, sub = EStreamingSubStateNone, transition = ETransitionStateNone;
  PL::View* root = nullptr;
  UI_Test::ScreenSlots slots;
  PL::Ref<NUIConnectView>& connect = slots.mConnectView;
  PL::Ref<NUIStreamingView> streaming;
  PL::Ref<PL::View>& askPassword = slots.mAskPasswordView;
  PL::Ref<PL::View>& noPassword = slots.mAskPwdViewForTACParseError;
  PL::Ref<PL::View>& home = slots.mNonStreamingView;
  PL::Ref<PL::View>& gesture = slots.mGestureView;
  PL::Ref<PL::View> share, guide;
  std::deque<int32_t> statuses;
  NUIEngineHandles engine;
  SE_Ref<PlayerDouble> playerDouble;
  SE_Ref<SE::ISE_Tavrabox>& device = engine.mSDK_TavraBox;
  SE_Ref<SE::ISE_TB_BoxProps>& record = engine.mBoxProps;
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl>& remote = engine.mSDK_RemoteControl;
  PL::Monitor monitor;
  int32_t labelConnectType = -1;  // the session's connect type as the connect label last found it
  bool relay = false, irBlast = false, reachable = true, favouritesGo = true, noPasswordAccepted = false;
  PL::Ref<NUIDataArchiver>& archive = engine.mDataArchiver;
  NUIRemoteController remotes{*this};
  std::vector<std::string> calls;
  // The stream's control: each request goes to this double's method of the same name.
  StreamingActionsOf<StreamingErrorsNavigatorDouble> streamingActionsDouble{*this};
};

class StreamingErrorsControllerTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    m_root = ShowRootWindow();
    m_player = SE_Ref<PlayerDouble>(new PlayerDouble());
    m_device = SE_Ref<StreamingErrorsDeviceDouble>(new StreamingErrorsDeviceDouble());
    m_device->props[200] = CSE_SMValue(static_cast<uint32_t>(7));
    m_device->props[206] = CSE_SMValue(CSE_UAL_Desc16("guest"));
    m_player->device = SE_Ref<SE::ISE_Tavrabox>(m_device.Get());
    m_archive = PL::Make<NUIDataArchiver>();
    m_archive->mConfigData->mTavraBoxUrl = "box.invalid";
    Reset();
  }
  void TearDown() override {
    m_errors.reset();
    m_navigator.reset();
    m_player->device.Reset();
    m_player.Reset();
    m_device.Reset();
    m_archive.Reset();
    StreamingTest::TearDown();
  }

  // A fresh navigator and controller in the given state: connect screen, streaming screen, the doubles, no
  // alerts, no calls.
  void Reset(int32_t main = EMainStateConnecting, int32_t sub = EStreamingSubStateNone,
             int32_t transition = ETransitionStateNone) {
    m_errors.reset();
    m_navigator.reset();
    const auto shown = m_root->Subviews();  // a copy: each removal changes the list
    for (const auto& v : shown) v->RemoveFromSuperview();
    m_navigator = std::make_unique<StreamingErrorsNavigatorDouble>(m_commands);
    StreamingErrorsNavigatorDouble& nav = *m_navigator;
    nav.main = main, nav.sub = sub, nav.transition = transition;
    nav.root = m_root;
    nav.connect = PL::Make<NUIConnectView>("ConnectingText", &m_commands, PL::Value());
    m_root->AddSubview(nav.connect);
    nav.streaming = PL::Make<NUIStreamingView>(&m_commands, false);
    nav.streaming->mCalls.clear();
    nav.playerDouble = m_player;
    nav.device = SE_Ref<SE::ISE_Tavrabox>(m_device.Get());
    nav.archive = m_archive;
    m_player->starts.clear();
    m_player->stops.clear();
    m_player->set.clear();
    m_player->startResult = SE::SE_PLAYER_OK;
    m_commands.commands.clear();
    m_errors = std::make_unique<NUIStreamingErrorsController>(nav);
  }

  std::vector<NUICustomAlertView*> Alerts() const { return NUI_Test::AlertsIn(m_root); }
  // {title, message} of the last alert; empty texts when there is none.
  std::pair<std::string, std::string> LastAlert() const { return NUI_Test::LastAlertIn(m_root); }
  static std::string L(const std::string& key) { return NUI_Test::Localized(key); }
  static std::string Fill(std::string text, const std::string& value) {
    return NUI_Test::FillFirstPlace(std::move(text), value);
  }
  // Whether expected appear among the calls in this order (others may lie between them).
  static bool InOrder(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
    auto at = calls.begin();
    for (const std::string& e : expected) {
      at = std::find(at, calls.end(), e);
      if (at == calls.end()) return false;
      ++at;
    }
    return true;
  }
  static bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  static std::string Joined(const std::vector<std::string>& calls) {
    std::string out;
    for (const std::string& c : calls) out += "\n  " + c;
    return out;
  }

  PL::View* m_root = nullptr;
  SE_Ref<PlayerDouble> m_player;
  SE_Ref<StreamingErrorsDeviceDouble> m_device;
  PL::Ref<NUIDataArchiver> m_archive;
  std::unique_ptr<StreamingErrorsNavigatorDouble> m_navigator;
  std::unique_ptr<NUIStreamingErrorsController> m_errors;
};

// ---- The command table

TEST_F(StreamingErrorsControllerTest, TakesItsSevenCommandsAndLeavesEveryOtherNumberAlone) {
  const std::vector<int32_t> own = {EKickUserViewKickCmd,     EKickUserViewKickWithPasswordCmd,
                                    EKickUserViewCancelCmd,   EAskPasswordViewAdminCmd,
                                    EAskPasswordViewGuestCmd, EAskPasswordViewCancelCmd,
                                    EConnectionLostCmd};
  for (int32_t command = kUIFirstCommand - 1; command <= kUILastCommand + 1; ++command) {
    SCOPED_TRACE(command);
    const bool mine = std::find(own.begin(), own.end(), command) != own.end();
    EXPECT_EQ(NUIStreamingErrorsController::IsStreamingErrorsCommand(command), mine);
    if (mine) continue;
    int32_t data = 0;
    EXPECT_FALSE(m_errors->handleStreamingErrorsCommand(command, &data));
    EXPECT_FALSE(m_errors->handleStreamingErrorsCommand(command, nullptr));
  }
  EXPECT_TRUE(m_navigator->calls.empty()) << Joined(m_navigator->calls);
  for (const int32_t command : own) EXPECT_EQ(UICommandGroupOf(command), EUICommandGroup::Streaming) << command;

  // 117 while streaming: the stop goes home without a transition, with the connection-lost alert.
  Reset(EMainStateStreaming, EStreamingSubStateVideoOnly, ETransitionStateInputChange);
  EXPECT_TRUE(m_errors->handleStreamingErrorsCommand(EConnectionLostCmd, nullptr));
  EXPECT_EQ(m_navigator->calls,
            (std::vector<std::string>{"state 18 1 0", "disconnect 2", "timed end Streaming Session Timed Event",
                                      "event TBIL: RuvuvIvizud Connection Lost", "home 0"}));
  EXPECT_EQ(LastAlert(), std::make_pair(L("TBILErrorsConnectionLostTitle"), L("TBILErrorsConnectionLostMsg")));
}

// ---- The start result

// Each start result in each kind of main state: the calls it makes (in order, others may lie between), the
// alert or dialog it shows, and the one error record every result in 5, 16 or 18 ends with; after the user
// left, nothing at all (not even the relay property).
TEST_F(StreamingErrorsControllerTest, StartResultPerMainState) {
  enum Where { kConnecting, kStreaming, kGuideLoad, kGuideOther, kElsewhere };
  struct Row {
    int32_t result;
    Where where;
    std::vector<std::string> calls;
    const char* title;    // alert title key ("" none)
    const char* message;  // alert message key, or "=" for the formatted text of the result
    const char* dialog;   // "kick", "password" or ""
    const char* log;      // the final error record's text ("" an empty record)
  };
  const std::string started = "event Streaming started(0), Conn Type: WiFi WAN, Prod Id: -1";
  const std::string timed = "timed start Streaming Session Timed Event";
  const Row rows[] = {
      {0, kConnecting, {timed, "connection error 0", "store the device's guide data", "streaming views",
                        "automatic copy", started + ", Streaming Protocol: ASF"}, "", "", "", ""},
      {0, kStreaming, {timed, "connection error 0", "store the device's guide data", "streaming views",
                       "automatic copy", started + ", Streaming Protocol: ASF"}, "", "", "", ""},
      // The archive's guide data (no guide for the device's country here) sends the load to the connection.
      {0, kGuideLoad, {timed, "connection error 0", "store the device's guide data", "stop", "custom IR cleared",
                       "state 5 0 0", "connect label", "connect to the device", started},
       "", "", "", ""},
      {0, kGuideOther, {timed, "connection error 0", started}, "", "", "", ""},
      {3, kConnecting, {"disconnect 3", "send analytics"}, "", "", "password",
       "TBIL:Could not connect. Invalid Credentials(3) (handleStartCompletedWithError)"},
      {3, kStreaming, {"disconnect 3", "send analytics"}, "", "", "password",
       "TBIL:Could not connect. Invalid Credentials(3) (handleStartCompletedWithError)"},
      {3, kGuideLoad, {"load refused the password"}, "", "", "",
       "TBIL:Could not connect. Invalid Credentials(3) (handleStartCompletedWithError)"},
      {3, kGuideOther, {}, "", "", "", "TBIL:Could not connect. Invalid Credentials(3) (handleStartCompletedWithError)"},
      {5, kConnecting, {"time till play"}, "", "", "kick",
       "TBIL:Could not connect. Stream Conflict(5) (handleStartCompletedWithError)"},
      {5, kStreaming, {"time till play"}, "", "", "kick",
       "TBIL:Could not connect. Stream Conflict(5) (handleStartCompletedWithError)"},
      {5, kGuideLoad, {"time till play"}, "", "", "",
       "TBIL:Could not connect. Stream Conflict(5) (handleStartCompletedWithError)"},
      {8, kConnecting, {"home 4", "event TBIL: Stream Disabled for TavraBoxURL:box.invalid"},
       "TBILErrorsStreamDisabledTitle", "=", "",
       "TBIL:Could not connect. Stream Disabled(8) (handleStartCompletedWithError)"},
      {8, kGuideLoad, {}, "", "", "", "TBIL:Could not connect. Stream Disabled(8) (handleStartCompletedWithError)"},
      {11, kConnecting, {"home 4"}, "TBILErrorsFwUpgradeTitle", "TBILErrorsFwUpgradeMsg", "",
       "TBIL:Could not connect. Firmware upgrade in progress(11) (handleStartCompletedWithError)"},
      {11, kStreaming, {"home 4"}, "TBILErrorsFwUpgradeTitle", "TBILErrorsFwUpgradeMsg", "",
       "TBIL:Could not connect. Firmware upgrade in progress(11) (handleStartCompletedWithError)"},
      {11, kGuideLoad, {"load failed"}, "", "", "", ""},
      {11, kGuideOther, {}, "", "", "", ""},
      {12, kConnecting, {"home 4"}, "TBILErrorsBoxUnconfiguredTitle", "ViVavidDirectoryBoxUnconfiguredErrorText", "", ""},
      {12, kGuideLoad, {"home 4"}, "TBILErrorsBoxUnconfiguredTitle", "ViVavidDirectoryBoxUnconfiguredErrorText", "", ""},
      {12, kGuideOther, {"home 4"}, "TBILErrorsBoxUnconfiguredTitle", "ViVavidDirectoryBoxUnconfiguredErrorText", "", ""},
      {14, kConnecting, {"home 4", "error TBIL: Invalid IP or Port"}, "TBILErrorsInvalidIpAddressOrPortNumberTitle",
       "TBILErrorsInvalidIpAddressOrPortNumberMsg", "",
       "TBIL:Could not connect. Invalid IP or Port(14) (handleStartCompletedWithError)"},
      {14, kGuideLoad, {"load failed"}, "", "", "",
       "TBIL:Could not connect. Invalid IP or Port(14) (handleStartCompletedWithError)"},
      {19, kStreaming, {"home 4", "error TBIL: Invalid Finder Id"}, "TBILErrorsInvalidFinderIdTitle",
       "TBILErrorsInvalidFinderIdMsg", "",
       "TBIL: VORNEX:Could not connect. Invalid Finder Id(19) (handleStartCompletedWithError)"},
      {19, kGuideLoad, {"load failed"}, "", "", "",
       "TBIL: VORNEX:Could not connect. Invalid Finder Id(19) (handleStartCompletedWithError)"},
      {22, kConnecting, {"home 4", "error TBIL: VORNEX Invalid Response."}, "TBILErrorsVornexInvalidResponseTitle",
       "TBILErrorsVornexInvalidResponseMsg", "",
       "TBIL: VORNEX:Could not connect. Invalid Respose(22) (handleStartCompletedWithError)"},
      {23, kConnecting, {"home 4", "error TBIL: Remote Streaming is not activated."},
       "TBILErrorsVornexNotRegisteredTitle", "TBILErrorsVornexNotRegisteredMsg", "",
       "TBIL:Could not connect. VORNEX Not Registered(23) (handleStartCompletedWithError)"},
      {23, kGuideOther, {}, "", "", "", "TBIL:Could not connect. VORNEX Not Registered(23) (handleStartCompletedWithError)"},
      {24, kConnecting, {"error TBIL: VORNEX connection mode disabled(5)", "connection error 5", "home 4"},
       "TBILErrorsVornexConModeDisabledTitle", "=", "",
       "TBIL:Could not connect. VORNEX Connection List Empty(24) (handleStartCompletedWithError)"},
      {24, kGuideLoad, {"load failed"}, "", "", "",
       "TBIL:Could not connect. VORNEX Connection List Empty(24) (handleStartCompletedWithError)"},
      {7, kConnecting, {"error TBIL: Could not connect. Generic Error. (8)", "connection error 8", "home 4"},
       "TBILErrorsNoConnectionTitle", "=", "", ""},
      {-3, kStreaming, {"error TBIL: Could not connect. Generic Error. (8)", "connection error 8", "home 4"},
       "TBILErrorsNoConnectionTitle", "=", "", ""},
      {7, kGuideLoad, {"load failed"}, "", "", "", ""},
      {7, kGuideOther, {}, "", "", "", ""},
      // Results arriving after the user left: nothing at all, not even a record.
      {0, kElsewhere, {}, "", "", "", nullptr},
      {5, kElsewhere, {}, "", "", "", nullptr},
      {12, kElsewhere, {}, "", "", "", nullptr},
      {7, kElsewhere, {}, "", "", "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "result " << row.result << " where " << row.where);
    const int32_t main = row.where == kConnecting ? EMainStateConnecting
                         : row.where == kStreaming ? EMainStateStreaming
                         : row.where == kElsewhere ? EMainStateDirectory
                                                   : EMainStateGuideConfigLoad;
    const int32_t transition = row.where == kGuideLoad ? ETransitionStateGuideConfigLoad : ETransitionStateNone;
    Reset(main, row.where == kStreaming ? EStreamingSubStateVideoOnly : EStreamingSubStateNone, transition);
    m_archive->mEPGData->mDoesBoxCountrySupportEpg = false;
    m_player->props.clear();

    m_errors->handleStartCompletedWithError(row.result);

    const std::vector<std::string>& calls = m_navigator->calls;
    if (!row.log) {
      EXPECT_TRUE(calls.empty()) << Joined(calls);
      EXPECT_TRUE(m_player->set.empty());
      EXPECT_TRUE(Alerts().empty());
      EXPECT_FALSE(m_errors->mKickUserView);
      continue;
    }
    EXPECT_TRUE(InOrder(calls, row.calls)) << Joined(calls);
    // The connection the guide-only load sends on to is made with connect type 3.
    EXPECT_EQ(m_navigator->labelConnectType, Has(row.calls, "connect label") ? 3 : -1);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::string("error ") + row.log);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("error TBIL:Could not connect.", 0) == 0 ||
                                                              c.rfind("error TBIL: VORNEX:Could not", 0) == 0; }),
              *row.log ? 1 : 0);
    EXPECT_EQ(static_cast<uint32_t>(m_player->set.at(2024)), 1u);
    if (*row.title) {
      const std::string message =
          *row.message != '=' ? L(row.message)
          : row.result == 8   ? Fill(L("TBILErrorsStreamDisabledMsg"), "box.invalid")
          : row.result == 24  ? Fill(L("ConnectFailedNoInternetOnBox"), "5")
                              : Fill(L("TBILErrorsNoConnectionMsg"), "8");
      EXPECT_EQ(LastAlert(), std::make_pair(L(row.title), message));
      EXPECT_EQ(m_navigator->main, EMainStateHome);
    } else {
      EXPECT_TRUE(Alerts().empty()) << LastAlert().first;
    }
    const std::string dialog = row.dialog;
    EXPECT_EQ(static_cast<bool>(dynamic_cast<NUIKickUserView*>(m_errors->mKickUserView.Get())), dialog == "kick");
    EXPECT_EQ(static_cast<bool>(dynamic_cast<NUIAskPasswordView*>(m_navigator->askPassword.Get())),
              dialog == "password");
    if (!dialog.empty()) {
      // (Its presence is checked above; a missing dialog is not looked into.)
      if (PL::View* shown = dialog == "kick" ? m_errors->mKickUserView.Get() : m_navigator->askPassword.Get())
        EXPECT_EQ(shown->Superview(), m_root);
    }
    EXPECT_TRUE(m_commands.commands.empty());
  }
}

// The guide-only load's end by the archived guide data: no guide for the device or its input, the
// connection; a guide without a line-up, the blank guide over the connect screen; with a line-up, the
// favourites first (their refusal is the load's failure).
TEST_F(StreamingErrorsControllerTest, GuideOnlyLoadEndsByTheGuideData) {
  struct Row {
    const char* name;
    bool country, input;
    const char* lineUp;
    bool favouritesGo;
    std::vector<std::string> after;  // the calls after the guide data was stored
  };
  const std::string started = "event Streaming started(0), Conn Type: WiFi WAN, Prod Id: -1";
  const Row rows[] = {
      {"no guide in the country", false, true, "", true,
       {"stop", "custom IR cleared", "state 5 0 0", "connect label", "connect to the device", started,
        "error "}},
      {"no guide for the input", true, false, "", true,
       {"stop", "custom IR cleared", "state 5 0 0", "connect label", "connect to the device", started,
        "error "}},
      {"a guide without a line-up", true, true, "", true,
       {"stop", "state 15 0 0", "guide screen 1", "switch to View from the connect screen transition 0", started,
        "error "}},
      {"a guide with a line-up", true, true, "L-1", true, {"stop", "state 16 0 4", "favourites download (user)", started,
                                                          "error "}},
      {"a guide with a line-up, favourites refused", true, true, "L-1", false,
       {"stop", "state 16 0 4", "favourites download (user)", "load failed", started, "error "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset(EMainStateGuideConfigLoad, EStreamingSubStateNone, ETransitionStateGuideConfigLoad);
    m_archive->mEPGData->mDoesBoxCountrySupportEpg = row.country;
    m_archive->mEPGData->mDoesInputSupportEPG = row.input;
    m_archive->mEPGData->mLineUpId = row.lineUp;
    m_navigator->favouritesGo = row.favouritesGo;
    m_errors->handleStartCompletedWithError(0);
    std::vector<std::string> expected = {"timed start Streaming Session Timed Event", "connection error 0",
                                         "store the device's guide data"};
    expected.insert(expected.end(), row.after.begin(), row.after.end());
    EXPECT_EQ(m_navigator->calls, expected) << Joined(m_navigator->calls);
    EXPECT_EQ(m_navigator->labelConnectType, Has(expected, "connect label") ? 3 : -1);
  }
}

// ---- Errors

// Could not connect: the reason from the phone's network and player property 524.
TEST_F(StreamingErrorsControllerTest, CouldNotConnectReasons) {
  struct Row {
    bool reachable;
    std::optional<uint32_t> hint;
    const char* message;
    int32_t code;
    const char* log;
  };
  const Row rows[] = {
      {false, 1, "TBILErrorsNoConnectionOnClientMsg", 1, "TBIL: Could not connect. No Internet Connection on Device. (1)"},
      // Without a network on the phone the player's reason is not read at all.
      {false, 4, "TBILErrorsNoConnectionOnClientMsg", 1, "TBIL: Could not connect. No Internet Connection on Device. (1)"},
      {false, std::nullopt, "TBILErrorsNoConnectionOnClientMsg", 1,
       "TBIL: Could not connect. No Internet Connection on Device. (1)"},
      {true, 1, "ConnectFailedNoInternetOnBox", 5, "TBIL: Could not connect. No Internet. (5)"},
      {true, 2, "ConnectFailedNoInternetOnBox", 7, "TBIL: Could not connect. VORNEX not updated. (7)"},
      {true, 3, "ConnectFailedNoPortForwarding", 2, "TBIL: Could not connect. No Port Forwarding. (2)"},
      {true, 4, "ConnectFailedOldFirmware", 6, "TBIL: Could not connect. Firmware out of date. (6)"},
      {true, 5, "ConnectFailedNoPortForwarding", 3, "TBIL: Could not connect. Birch Box Failure. (3)"},
      {true, 6, "ConnectFailedNoPortForwarding", 4, "TBIL: Could not connect. Failure on current box. (4)"},
      {true, 0, "TBILErrorsNoConnectionMsg", 8, "TBIL: Could not connect. Generic Error. (8)"},
      {true, 7, "TBILErrorsNoConnectionMsg", 8, "TBIL: Could not connect. Generic Error. (8)"},
      {true, std::nullopt, "TBILErrorsNoConnectionMsg", 8, "TBIL: Could not connect. Generic Error. (8)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.log);
    Reset(EMainStateConnecting, EStreamingSubStateNone, ETransitionStateInputChange);
    PL::UserDefaults::Standard().SetInteger(Raterbell::kSignificantEventCount, 3);
    m_navigator->reachable = row.reachable;
    m_player->props.clear();
    if (row.hint) m_player->props[524] = CSE_SMValue(*row.hint);
    m_errors->handleCouldNotConnect();
    const std::string message = row.code == 1 ? L(row.message) : Fill(L(row.message), std::to_string(row.code));
    EXPECT_EQ(LastAlert(), std::make_pair(L("TBILErrorsNoConnectionTitle"), message));
    EXPECT_EQ(m_navigator->calls,
              (std::vector<std::string>{"state 5 0 0", std::string("error ") + row.log,
                                        "connection error " + std::to_string(row.code), "home 4"}));
    EXPECT_EQ(PL::UserDefaults::Standard().Integer(Raterbell::kSignificantEventCount), 0);
  }
}

// The conflict: the administrator gets the plain take-over dialog, a guest the one that asks for the
// administrator's password; a guest whose password the account keeps is told and the attempt cancelled
// (command 75); a second conflict keeps the one dialog; without a device nothing happens.
TEST_F(StreamingErrorsControllerTest, ConflictDialogs) {
  struct Row {
    const char* name;
    const char* user;
    std::optional<uint32_t> autoPassword;
    int dialog;  // 0 none (cancelled), 1 take-over, 2 take-over asking for the password
  };
  const Row rows[] = {{"admin", "admin", 1, 1},
                      {"admin, typed password", "admin", std::nullopt, 1},
                      {"guest", "guest", std::nullopt, 2},
                      {"guest, manual password", "guest", 0, 2},
                      {"guest, kept password", "guest", 1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset(EMainStateConnecting, EStreamingSubStateNone, ETransitionStateInputChange);
    m_device->props[206] = CSE_SMValue(CSE_UAL_Desc16(row.user));
    m_navigator->record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
    if (row.autoPassword) m_navigator->record->SE_SetProperty(238, CSE_SMValue(*row.autoPassword));
    m_errors->resolveConflict();
    auto* kick = dynamic_cast<NUIKickUserView*>(m_errors->mKickUserView.Get());
    if (row.dialog == 0) {
      EXPECT_FALSE(kick);
      EXPECT_EQ(m_navigator->calls,
                (std::vector<std::string>{"state 5 0 0", "event TBIL: " + L("ConflictReadOnlyPasswordMessage")}));
      EXPECT_EQ(LastAlert().first, L("KickFirstViewTitle"));
      EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{EKickUserViewCancelCmd});
    } else {
      ASSERT_TRUE(kick);
      EXPECT_EQ(kick->Superview(), m_root);
      EXPECT_EQ(kick->mAskForAdminPassword, row.dialog == 2);
      EXPECT_EQ(m_navigator->calls, std::vector<std::string>{"state 5 0 0"});
      EXPECT_TRUE(Alerts().empty());
      m_errors->resolveConflict();
      EXPECT_EQ(m_errors->mKickUserView.Get(), kick);
      EXPECT_TRUE(m_commands.commands.empty());
    }
    m_device->props[206] = CSE_SMValue(CSE_UAL_Desc16("guest"));
  }
  Reset();
  m_navigator->device.Reset();
  m_errors->resolveConflict();
  EXPECT_FALSE(m_errors->mKickUserView);
  EXPECT_EQ(m_navigator->calls, std::vector<std::string>{"state 5 0 0"});
}

// The take-over's answer: the record restarted as "admin" with the typed password and flags 1 (a record made
// when there is none), the relay property from the configuration, the device the start hands out, the table
// names; a refused restart stops and goes home; giving up stops and goes home; without a device nothing.
// The typed password reaches no call of the navigator's.
TEST_F(StreamingErrorsControllerTest, TakeOverRestartsRefusesAndGivesUp) {
  const std::string secret = "s3cret-Take0ver";
  struct Row {
    const char* name;
    bool takeOver;
    std::optional<std::string> password;
    bool withRecord;
    bool overRelay;
    bool refused;
    std::vector<std::string> calls;
    const char* user;  // the started record's user ("" no start)
    bool recordAfter;
  };
  const Row rows[] = {
      {"take over with the password", true, secret, true, false, false, {"table names"}, "admin", true},
      {"take over with the password, over the relay", true, secret, true, true, false, {"table names"}, "admin",
       true},
      {"take over without a password keeps the user", true, std::nullopt, true, false, false, {"table names"},
       "guest", true},
      {"take over without a record makes one", true, secret, false, false, false, {"table names"}, "admin", true},
      {"a refused restart", true, secret, true, false, true, {"home 4"}, "admin", false},
      {"give up", false, std::nullopt, true, false, false, {"home 4"}, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset();
    SE_Ref<SE::ISE_TB_BoxProps> record;
    if (row.withRecord) {
      record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
      record->SE_SetProperty(206, CSE_SMValue(CSE_UAL_Desc16("guest")));
      m_navigator->record = record;
    }
    m_archive->mConfigData->mStartHttpOverRelay = row.overRelay;
    m_player->startResult = row.refused ? SE::SE_PLAYER_FAIL : SE::SE_PLAYER_OK;
    // The start hands out a device of its own, so the handle's replacement shows.
    SE_Ref<StreamingErrorsDeviceDouble> handedOut(new StreamingErrorsDeviceDouble());
    m_player->device = SE_Ref<SE::ISE_Tavrabox>(handedOut.Get());

    m_errors->kickUser(row.takeOver, row.password);

    EXPECT_EQ(m_navigator->calls, row.calls);
    // A take-over's restart is a stream, no configuration load.
    EXPECT_EQ(m_navigator->mSessionState.bLoadOnlyMode, !row.takeOver);
    if (*row.user) {
      ASSERT_EQ(m_player->starts.size(), 1u);
      EXPECT_EQ(m_player->starts[0].flags, 1u);
      EXPECT_EQ(m_player->starts[0].user, row.user);
      EXPECT_EQ(m_player->starts[0].password, row.password ? *row.password : "");
      EXPECT_EQ(static_cast<uint32_t>(m_player->set.at(2024)), row.overRelay ? 1u : 0u);
    } else {
      EXPECT_TRUE(m_player->starts.empty());
    }
    EXPECT_EQ(m_player->stops, row.refused || !row.takeOver ? std::vector<int32_t>{0} : std::vector<int32_t>{});
    EXPECT_EQ(static_cast<bool>(m_navigator->record), row.recordAfter);
    if (row.withRecord && row.recordAfter) EXPECT_EQ(m_navigator->record.Get(), record.Get());
    if (row.takeOver && !row.refused) {
      EXPECT_EQ(m_navigator->device.Get(), static_cast<SE::ISE_Tavrabox*>(handedOut.Get()));
    } else if (row.takeOver) {
      EXPECT_FALSE(m_navigator->device);
    } else {
      EXPECT_EQ(m_navigator->device.Get(), static_cast<SE::ISE_Tavrabox*>(m_device.Get()));
    }
    for (const std::string& c : m_navigator->calls) EXPECT_EQ(c.find(secret), std::string::npos) << c;
    m_navigator->device.Reset();
    m_player->device = SE_Ref<SE::ISE_Tavrabox>(m_device.Get());
  }

  // No connected device: neither answer does anything.
  Reset();
  m_navigator->device.Reset();
  m_errors->kickUser(true, secret);
  m_errors->kickUser(false, std::nullopt);
  EXPECT_TRUE(m_player->starts.empty());
  EXPECT_TRUE(m_player->stops.empty());
  EXPECT_TRUE(m_navigator->calls.empty()) << Joined(m_navigator->calls);
}

// The take-over dialog's and the password dialog's answers through the table, in each state they read: the
// calls each makes in order, the dialog slots it empties, and the device's start or stop. The typed
// password reaches no call of the navigator's. A text command without its text does nothing at all.
TEST_F(StreamingErrorsControllerTest, DialogAnswersPerState) {
  const std::string secret = "s3cret-Dialog";
  struct Row {
    const char* name;
    int32_t command;
    bool withText;
    int32_t main, transition;
    bool accepted;  // a device without a password: whether the connection started
    std::vector<std::string> calls;
    std::vector<int32_t> stops;
    size_t starts;
    bool streamNotLoad = false;  // the session's load-only flag cleared
    bool noAnalyticsOnStop = false;  // the session's send-analytics flag cleared
  };
  const std::string chars = std::to_string(secret.size()) + " characters";
  const Row rows[] = {
      {"take over", EKickUserViewKickCmd, false, EMainStateConnecting, ETransitionStateNone, false,
       {"table names", "streaming start time"}, {}, 1, true},
      {"take over with the password", EKickUserViewKickWithPasswordCmd, true, EMainStateConnecting,
       ETransitionStateNone, false, {"table names"}, {}, 1, true},
      {"take over without the password's text", EKickUserViewKickWithPasswordCmd, false, EMainStateConnecting,
       ETransitionStateNone, false, {}, {}, 0},
      {"give up", EKickUserViewCancelCmd, false, EMainStateConnecting, ETransitionStateNone, false,
       {"home 4", "user state 2", "log time till play (gave up)"}, {0}, 0},
      {"administrator's password for the guide's load", EAskPasswordViewAdminCmd, true, EMainStateGuideConfigLoad,
       ETransitionStateGuideConfigLoad, false, {"password again, " + chars + " (administrator) for the load"}, {},
       0},
      {"guest's password for a device without one, accepted", EAskPasswordViewGuestCmd, true,
       EMainStateDevicePassword, ETransitionStateNone, true,
       {"password for a device without one, " + chars + " (guest)", "main state 5"}, {}, 0},
      {"administrator's password for a device without one, refused", EAskPasswordViewAdminCmd, true,
       EMainStateDevicePassword, ETransitionStateNone, false,
       {"password for a device without one, " + chars + " (administrator)", "main state 6", "home screen",
        "switch to View from the connect screen transition 4"},
       {}, 0},
      {"guest's password refused while connecting", EAskPasswordViewGuestCmd, true, EMainStateConnecting,
       ETransitionStateInputChange, false, {"password again, " + chars + " (guest)"}, {}, 0},
      {"a password without its text", EAskPasswordViewAdminCmd, false, EMainStateDevicePassword,
       ETransitionStateNone, true, {}, {}, 0},
      {"cancel the guide's load", EAskPasswordViewCancelCmd, false, EMainStateGuideConfigLoad,
       ETransitionStateGuideConfigLoad, false,
       {"state 6 0 3", "state 6 0 0", "home screen", "switch to View from the connect screen transition 4"}, {}, 0},
      {"cancel for a device without a password", EAskPasswordViewCancelCmd, false, EMainStateDevicePassword,
       ETransitionStateNone, false,
       {"main state 6", "home screen", "switch to View from the connect screen transition 4"}, {}, 0},
      {"cancel while connecting", EAskPasswordViewCancelCmd, false, EMainStateConnecting,
       ETransitionStateInputChange, false, {"state 5 0 0", "home 4"}, {}, 0, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset(row.main, EStreamingSubStateNone, row.transition);
    StreamingErrorsNavigatorDouble& nav = *m_navigator;
    nav.record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
    nav.noPasswordAccepted = row.accepted;
    for (PL::Ref<PL::View>* slot : {&m_errors->mKickUserView, &nav.askPassword, &nav.noPassword}) {
      *slot = PL::Make<PL::View>();
      m_root->AddSubview(*slot);
    }
    const PL::Ref<PL::View> kick = m_errors->mKickUserView, askPassword = nav.askPassword,
                            noPassword = nav.noPassword;

    EXPECT_TRUE(m_errors->handleStreamingErrorsCommand(row.command, row.withText ? NUICommandData(&secret)
                                                                                 : NUICommandData()));

    EXPECT_EQ(nav.calls, row.calls) << Joined(nav.calls);
    EXPECT_EQ(nav.mSessionState.bLoadOnlyMode, !row.streamNotLoad);
    EXPECT_EQ(nav.mSessionState.m_bSendAnalytics, !row.noAnalyticsOnStop);
    EXPECT_EQ(m_player->stops, row.stops);
    EXPECT_EQ(m_player->starts.size(), row.starts);
    if (row.command == EKickUserViewKickWithPasswordCmd && row.withText) {
      ASSERT_EQ(m_player->starts.size(), 1u);
      EXPECT_EQ(m_player->starts[0].password, secret) << "the typed password goes into the device record";
    }
    // Which dialog each answer takes off the screen (and out of its slot).
    const bool answered = !row.calls.empty();
    const bool kickGoes = answered && row.command >= EKickUserViewKickCmd && row.command <= EKickUserViewCancelCmd;
    const bool noPasswordGoes = answered && row.main == EMainStateDevicePassword;
    const bool askGoes = row.command == EAskPasswordViewCancelCmd && row.main != EMainStateDevicePassword;
    EXPECT_EQ(!m_errors->mKickUserView, kickGoes);
    EXPECT_EQ(kick->Superview() == nullptr, kickGoes);
    EXPECT_EQ(!nav.noPassword, noPasswordGoes);
    EXPECT_EQ(noPassword->Superview() == nullptr, noPasswordGoes);
    EXPECT_EQ(!nav.askPassword, askGoes);
    EXPECT_EQ(askPassword->Superview() == nullptr, askGoes);
    for (const std::string& c : nav.calls) EXPECT_EQ(c.find(secret), std::string::npos) << c;
    m_navigator->device.Reset();
    m_player->device = SE_Ref<SE::ISE_Tavrabox>(m_device.Get());
    m_player->stops.clear();
    m_player->starts.clear();
  }
}

// Invalid credentials: a password the user types gets a new password dialog saying that the password was
// refused; a password the account keeps
// is read-only (property 243 unreadable: told and cancelled with command 79; 0: the device is not
// configured; other: no step).
TEST_F(StreamingErrorsControllerTest, InvalidCredentials) {
  struct Row {
    const char* name;
    std::optional<uint32_t> autoPassword;
    std::optional<uint32_t> configured;
    const char* title;  // "" none; "dialog" the password dialog
    std::vector<std::string> calls;
    std::vector<int32_t> commands;
  };
  const Row rows[] = {
      {"typed password", std::nullopt, std::nullopt, "dialog", {"disconnect 3", "send analytics"}, {}},
      {"kept password, unreadable", 1, std::nullopt, "AskPasswordViewHeaderText",
       {"disconnect 3", "send analytics", "event TBIL:handleInvalidCredentials Invalid Credentials"},
       {EAskPasswordViewCancelCmd}},
      {"kept password, not configured", 1, 0, "TBILErrorsBoxUnconfiguredTitle",
       {"disconnect 3", "send analytics", "home 4"}, {}},
      {"kept password, configured", 1, 1, "", {"disconnect 3", "send analytics"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset();
    PL::Ref<PL::View> old = PL::Make<PL::View>();
    m_navigator->askPassword = old;
    m_root->AddSubview(old);
    m_navigator->record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
    if (row.autoPassword) m_navigator->record->SE_SetProperty(238, CSE_SMValue(*row.autoPassword));
    m_player->props.clear();
    if (row.configured) m_player->props[243] = CSE_SMValue(*row.configured);
    m_errors->handleInvalidCredentials();
    EXPECT_FALSE(old->Superview());
    EXPECT_EQ(m_navigator->calls, row.calls);
    EXPECT_EQ(m_commands.Numbers(), row.commands);
    const std::string title = row.title;
    if (title == "dialog") {
      auto* dialog = dynamic_cast<NUIAskPasswordView*>(m_navigator->askPassword.Get());
      ASSERT_TRUE(dialog);
      EXPECT_EQ(m_navigator->askPassword->Superview(), m_root);
      // It says that the password was refused.
      EXPECT_EQ(dialog->mTitle->Text(), L("AskPasswordViewHeaderText"));
      EXPECT_EQ(dialog->mTextView->Text(), L("AskPasswordViewWrongPasswordMsg"));
    } else {
      EXPECT_FALSE(m_navigator->askPassword);
      if (title.empty()) {
        EXPECT_TRUE(Alerts().empty());
      } else {
        EXPECT_EQ(LastAlert().first, L(title));
      }
    }
  }
}

// Stream disabled: models 9 and 14 are not supported at all; other models (and a model that cannot be read)
// are pointed at the product site. Without a device nothing follows the stop.
TEST_F(StreamingErrorsControllerTest, StreamDisabledByModel) {
  for (std::optional<uint32_t> model : std::vector<std::optional<uint32_t>>{9u, 14u, 7u, 0u, std::nullopt}) {
    SCOPED_TRACE(model ? std::to_string(*model) : "unreadable");
    Reset();
    m_device->props.erase(200);
    if (model) m_device->props[200] = CSE_SMValue(*model);
    m_errors->handleStreamDisabled();
    if (model == 9u || model == 14u) {
      EXPECT_EQ(LastAlert(), std::make_pair(L("TBILErrorsStreamDisabledTitle"), L("TBILErrorSequoiaMapleBoxNotSupportedMsg")));
      EXPECT_EQ(m_navigator->calls,
                (std::vector<std::string>{"state 5 0 0", "home 4", "event TBIL: Device not supported"}));
    } else {
      EXPECT_EQ(LastAlert(),
                std::make_pair(L("TBILErrorsStreamDisabledTitle"), Fill(L("TBILErrorsStreamDisabledMsg"), "box.invalid")));
      EXPECT_EQ(m_navigator->calls, (std::vector<std::string>{"state 5 0 0", "home 4",
                                                               "event TBIL: Stream Disabled for TavraBoxURL:box.invalid"}));
    }
  }
  m_device->props[200] = CSE_SMValue(static_cast<uint32_t>(7));
  Reset();
  m_navigator->device.Reset();
  m_errors->handleStreamDisabled();
  EXPECT_EQ(m_navigator->calls, (std::vector<std::string>{"state 5 0 0", "home 4"}));
  EXPECT_TRUE(Alerts().empty());
}

// The internet-viewing notice: only over the relay, on the first connection and every tenth after it,
// counted in the archive across launches; a stored count above 9 starts again.
TEST_F(StreamingErrorsControllerTest, InternetViewingNoticeCountedInTheArchive) {
  const std::string notice = Fill(L("InternetViewingMsg"), "box.invalid");
  m_archive->mMiscData->mRelayConnectionCount = 0;
  m_navigator->relay = false;
  m_errors->showInternetViewingMsg();
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(m_archive->mMiscData->mRelayConnectionCount, 0u);
  m_navigator->relay = true;
  std::vector<int> shown;
  for (int connection = 1; connection <= 21; ++connection) {
    if (connection == 12) {  // a new launch reads the count back from the archive
      m_navigator->archive = PL::Make<NUIDataArchiver>();
      EXPECT_EQ(m_navigator->archive->mMiscData->mRelayConnectionCount, 1u);
      m_navigator->archive->mConfigData->mTavraBoxUrl = "box.invalid";
    }
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    m_errors->showInternetViewingMsg();
    if (!Alerts().empty()) {
      shown.push_back(connection);
      EXPECT_EQ(LastAlert(), std::make_pair(std::string(), notice));
    }
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 11, 21}));
  m_navigator->archive->mMiscData->mRelayConnectionCount = 15;
  for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
  m_errors->showInternetViewingMsg();
  EXPECT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(PL::Make<NUIDataArchiver>()->mMiscData->mRelayConnectionCount, 1u);
  // Without an archive nothing is counted or shown.
  m_navigator->archive.Reset();
  for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
  m_errors->showInternetViewingMsg();
  EXPECT_TRUE(Alerts().empty());
}

// ---- Statuses and the buffering timer

// A burst of statuses drained at once: the labels while connecting, one progress timer however many
// buffering statuses come, its text at the 0.1 s pace (the fill clamped at 100, 0 when unreadable), and the
// streaming status ending it and bringing the streaming screen in over the connect screen.
TEST_F(StreamingErrorsControllerTest, StatusBurstLabelsOneTimerAndTheSwitch) {
  m_player->props[508] = CSE_SMValue(static_cast<uint32_t>(150));
  m_navigator->statuses = {1, 2, 4, 3, 8, 5, 5, 5, 5, 5};
  m_errors->handleTbilStatusChange();
  EXPECT_TRUE(m_navigator->statuses.empty());
  EXPECT_EQ(m_navigator->connect->TextKey(), "StartingText");
  ASSERT_TRUE(m_errors->mBufferingTimer);
  PL::Ref<PL::Timer> first = m_errors->mBufferingTimer;
  EXPECT_EQ(std::count(m_navigator->calls.begin(), m_navigator->calls.end(), "event TBILStatus: Buffering"), 5);
  m_navigator->statuses = {5};
  m_errors->handleTbilStatusChange();
  EXPECT_EQ(m_errors->mBufferingTimer.Get(), first.Get());
  Advance(milliseconds(100));
  EXPECT_EQ(m_navigator->connect->mLabel->Text(), L("BufferingText") + "100%");
  m_player->props[508] = CSE_SMValue(static_cast<uint32_t>(42));
  Advance(milliseconds(100));
  EXPECT_EQ(m_navigator->connect->mLabel->Text(), L("BufferingText") + "42%");
  m_player->props.erase(508);
  Advance(milliseconds(100));
  EXPECT_EQ(m_navigator->connect->mLabel->Text(), L("BufferingText") + "0%");

  // The buffer filled: the timer ends, the streaming screen comes in with main state 18, sub-state 1; model
  // 7 counts toward the rating prompt and, without a prompt, the review field is 0.
  m_archive->mMiscData->mGestureViewShown = true;
  m_navigator->calls.clear();
  m_navigator->statuses = {6};
  m_errors->handleTbilStatusChange();
  EXPECT_FALSE(m_errors->mBufferingTimer);
  EXPECT_FALSE(first->IsValid());
  EXPECT_EQ(m_navigator->connect->TextKey(), "BufferingCompleteText");
  EXPECT_EQ(m_navigator->calls,
            (std::vector<std::string>{"review 0", "state 18 1 0",
                                      "switch to NUIStreamingView from the connect screen transition 5", "hdmi notice",
                                      "statistics timers", "statistics tick"}));
  EXPECT_EQ(m_navigator->streaming->mStreamingProtocol, EStreamingProtocolNative);

  // Streaming: the level shows over the video with the indicator, and the streaming status takes both away;
  // under the guide nothing at all.
  m_navigator->calls.clear();
  m_player->props[508] = CSE_SMValue(static_cast<uint32_t>(30));
  m_navigator->statuses = {5};
  m_errors->handleTbilStatusChange();
  ASSERT_TRUE(m_errors->mBufferingTimer);
  // The level has its text as soon as it shows, before the timer's first tick.
  EXPECT_EQ(m_navigator->streaming->mLabels->mBufferLavel->Text(), L("BufferingText") + "30%");
  m_player->props[508] = CSE_SMValue(static_cast<uint32_t>(35));
  Advance(milliseconds(100));
  EXPECT_EQ(m_navigator->streaming->mLabels->mBufferLavel->Text(), L("BufferingText") + "35%");
  m_navigator->statuses = {7};
  m_errors->handleTbilStatusChange();
  EXPECT_FALSE(m_errors->mBufferingTimer);
  EXPECT_EQ(m_navigator->calls,
            (std::vector<std::string>{"event TBILStatus: Buffering", "indicator on", "indicator off",
                                      "statistics timers", "statistics tick"}));
  for (int32_t sub : {EStreamingSubStateGuide, EStreamingSubStateGuideFavoritesEditing}) {
    m_navigator->sub = sub;
    m_navigator->statuses = {5};
    m_errors->handleTbilStatusChange();
    EXPECT_FALSE(m_errors->mBufferingTimer);
  }
  // Outside connecting and streaming, the labels and the timer stay untouched.
  Reset(EMainStateHome);
  m_navigator->connect->setLabelText("TACLoginText");
  m_navigator->statuses = {1, 2, 4, 5};
  m_errors->handleTbilStatusChange();
  EXPECT_EQ(m_navigator->connect->TextKey(), "TACLoginText");
  EXPECT_FALSE(m_errors->mBufferingTimer);
}

// The timer after a stall and after its controller: after two seconds without a turn of the loop the next
// tick shows the fill as it is then; a controller that goes with its timer running leaves nothing to fire.
TEST_F(StreamingErrorsControllerTest, BufferingTimerAfterTheControllerAndAfterAStall) {
  m_player->props[508] = CSE_SMValue(static_cast<uint32_t>(10));
  m_errors->handleBufferingState();
  ASSERT_TRUE(m_errors->mBufferingTimer);
  PL::Ref<PL::Timer> timer = m_errors->mBufferingTimer;
  Advance(std::chrono::seconds(2));
  EXPECT_EQ(m_navigator->connect->mLabel->Text(), L("BufferingText") + "10%");
  m_player->props[508] = CSE_SMValue(static_cast<uint32_t>(11));
  Advance(milliseconds(100));
  EXPECT_EQ(m_navigator->connect->mLabel->Text(), L("BufferingText") + "11%");
  m_errors.reset();
  EXPECT_FALSE(timer->IsValid());
  m_navigator->connect->mLabel->SetText("kept");
  Advance(milliseconds(500));
  EXPECT_EQ(m_navigator->connect->mLabel->Text(), "kept");
}

}  // namespace
}  // namespace Streaming_Test
