// The streaming road end to end: the launched application (its real event bridge and drains) and the real
// player against the device simulator on loopback. A connection started from the connect screen is
// followed by the view manager's own handlers to the streaming view; a conflict with another viewer is
// answered with the administrator's password and taken over at the simulator, or cancelled for the home
// screen; over the running stream the helpers reach the device (channel change and its logo, the audio-only
// mode, the inputs overlay, the stop). A start whose control connection the device drops shows one alert.
#include <algorithm>

#include "Account/NUIConnectView.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIViewHelpers.h"
#include "Dialogs/NUIKickUserView.h"
#include "Player/EncodeParamsCtrl.h"
#include "Player/Player.h"
#include "Streaming/NUIChannelLogoView.h"
#include "Streaming/NUIInputDetails.h"
#include "Streaming/NUIStreamingView.h"
#include "TBIL/Session/TBDevice.h"
#include "ViewManager/SDKEvents.h"
#include "support/ArmedTimer.h"
#include "app/ViewManager/SimStreamFixture.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Reachability.h"

namespace NUI_Test {
namespace {

class StreamingRoadTest : public SimStreamTest {
 protected:
  void TearDown() override {
    if (NUIViewManager* vm = VM(); vm && vm->mHandles.mSDK_RuvuvIvizud && m_started) {
      vm->mHandles.mSDK_RuvuvIvizud->Stop(0);
      Poll(
          [&] {
            auto* player = static_cast<CRuvuvIvizudImpl*>(vm->mHandles.mSDK_RuvuvIvizud.Get());
            return !player->PendingRequest(SE_PlayerReq::Close) && !player->PendingRequest(SE_PlayerReq::StreamStop);
          },
          30s);
    }
    if (NUIViewManager* vm = VM()) {
      vm->mHandles.mSDK_TavraBox.Reset();
      vm->mHandles.mSDK_RemoteControl.Reset();
      vm->mHandles.mBoxProps.Reset();
    }
    AppTest::TearDown();
  }

  // The application launched with accepted terms against the simulator, its player initialised, waiting
  // on the connect screen (main state 5).
  NUIViewManager* ReadyToConnect(int input = 0) {
    NUIViewManager* vm = LaunchWithSimStream(input);
    EXPECT_TRUE(vm);
    if (!vm) return nullptr;
    vm->mLifeCycle->m_bFirstTime = false;
    vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = true;
    vm->mHandles.mDataArchiver->mMiscData->mGestureViewShown = true;
    BackOnConnectScreen(vm);
    return vm;
  }
  // The connect screen in main state 5 again, with no analytics records.
  static void BackOnConnectScreen(NUIViewManager* vm) {
    vm->setMainState(EMainStateConnecting, EStreamingSubStateNone, ETransitionStateNone);
    removeSuperViewAndRelease(vm->mConnectView);
    vm->mConnectView = PL::Make<NUIConnectView>("ConnectingText", vm, PL::Value());
    vm->mViewController->GetView()->AddSubview(vm->mConnectView);
    PL::AnalyticsClient::Clear();
  }
  // Starts the connection to record; on a tuner input the tuner's pause after the input's configuration
  // load passes on a manual clock (a start refused before the pause is left to end by itself).
  void Connect(NUIViewManager* vm, SE::ISE_TB_BoxProps* record) {
    vm->mHandles.mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>(record);
    vm->streamingStartController()->connectToSpecifiedbox(record);
    m_started = true;
    if (vm->mHandles.mSDK_TavraBox) SE_Test::PassArmedTunerPause(vm->mHandles.mSDK_RuvuvIvizud.Get());
  }
  // Runs the main loop on its manual clock in 100 ms steps until pred holds (bounded).
  template <class P>
  bool Run(P pred, std::chrono::milliseconds bound = 60s) {
    return Poll([&] {
      Loop().Advance(std::chrono::milliseconds(100));
      return pred();
    }, bound);
  }
  // Whether the player has no request of the connection or the stream outstanding.
  static bool PlayerIdle(NUIViewManager* vm) {
    auto* player = static_cast<CRuvuvIvizudImpl*>(vm->mHandles.mSDK_RuvuvIvizud.Get());
    for (int32_t kind : {SE_PlayerReq::Open, SE_PlayerReq::Close, SE_PlayerReq::StreamStart, SE_PlayerReq::StreamStop,
                         SE_PlayerReq::Credentials, SE_PlayerReq::EncodeParams, SE_PlayerReq::ClientCaps,
                         SE_PlayerReq::Channel})
      if (player->PendingRequest(kind)) return false;
    return true;
  }
  // Channel up once the player is idle, until the completion's logo shows (at most three requests: on a
  // loaded machine a request can be refused or end without a completion, which shows nothing). The main
  // loop's clock stands still while the logo is awaited, so its timer cannot take it away unseen.
  PL::Ref<NUIChannelLogoView> ChannelUpUntilLogo(NUIViewManager* vm) {
    for (int attempt = 0; attempt < 3 && !vm->mChannelOverlays->mChannelLogoView; ++attempt) {
      EXPECT_TRUE(Poll([&] { return PlayerIdle(vm); }, 30s));
      vm->mStreaming->changeChannel(0);
      Poll([&] { return static_cast<bool>(vm->mChannelOverlays->mChannelLogoView); }, 20s);
    }
    return PL::Ref<NUIChannelLogoView>(dynamic_cast<NUIChannelLogoView*>(vm->mChannelOverlays->mChannelLogoView.Get()));
  }
  void SimControl(const std::string& cmd) {
    const std::string reply = m_sim.Control(cmd);
    ASSERT_TRUE(SE_Test::ReplyOk(reply)) << cmd << " -> " << reply;
  }
  static std::string L(const std::string& key) { return PL::Bundle::Main().LocalizedString(key); }
  static size_t Count(const std::string& method, const std::string& prefix) {
    size_t n = 0;
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls())
      n += c.method == method && c.name.rfind(prefix, 0) == 0;
    return n;
  }
  // What the view manager went through, for a failure's message.
  static std::string Trace(NUIViewManager* vm) {
    std::string out = "main state " + std::to_string(vm->mStage->mMainState) + "; records:";
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls()) out += " [" + c.method + " " + c.name + "]";
    for (const std::string& a : Alerts(vm)) out += " alert " + a;
    return out;
  }
  static std::vector<std::string> Alerts(NUIViewManager* vm) {
    std::vector<std::string> out;
    for (const auto& v : vm->mViewController->GetView()->Subviews())
      if (auto* a = dynamic_cast<NUICustomAlertView*>(v.Get()))
        out.push_back((a->mTitle() ? a->mTitle()->Text() : "") + "|" + (a->mMessage() ? a->mMessage()->Text() : ""));
    return out;
  }

  bool m_started = false;
};

// Statuses -> labels and progress (at most 100) -> the start's success -> the first filled buffer switches
// to the streaming view; then the helpers over the running stream.
TEST_F(StreamingRoadTest, ConnectionReachesTheStreamingViewAndTheHelpersReachTheDevice) {
  NUIViewManager* vm = ReadyToConnect();
  ASSERT_TRUE(vm);
  PL::Ref<NUIConnectView> connect(vm->mConnectView.Get());
  vm->analyticsRecorder()->mReporterCount->m_TimeWhenTheUserStartsStreaming = 0;
  vm->analyticsRecorder()->m_bFirstFrameRendered = false;
  Connect(vm, SimRecord().Get());
  ASSERT_TRUE(vm->mHandles.mSDK_TavraBox);
  // The accepted start gave the connection report its start time (and the table names with it).
  EXPECT_NE(vm->analyticsRecorder()->mReporterCount->m_TimeWhenTheUserStartsStreaming, 0u);
  // Every label the connect screen showed on the way, as the main loop saw them.
  std::vector<std::string> labels;
  ASSERT_TRUE(Run([&] {
    const std::string text = connect->mLabel->Text();
    if (labels.empty() || labels.back() != text) labels.push_back(text);
    return vm->mStage->mMainState == EMainStateStreaming;
  })) << "labels seen: " << testing::PrintToString(labels);
  EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateVideoOnly);
  for (const std::string& l : labels) {
    const std::string buffering = L("BufferingText");
    if (l.rfind(buffering, 0) == 0 && l.size() > buffering.size() + 1) {
      const int percent = std::stoi(l.substr(buffering.size()));
      EXPECT_GE(percent, 0);
      EXPECT_LE(percent, 100);
    }
  }
  EXPECT_EQ(connect->TextKey(), "BufferingCompleteText");
  auto* view = dynamic_cast<NUIStreamingView*>(vm->mStreamingView.Get());
  ASSERT_TRUE(view);
  ASSERT_TRUE(Run([&] { return view->Superview() == vm->mViewController->GetView() && !connect->Superview(); }, 10s));
  EXPECT_FALSE(vm->streamingErrorsController()->mBufferingTimer);
  // A drawn frame took the time till play.
  EXPECT_TRUE(Run([&] { return vm->analyticsRecorder()->m_bFirstFrameRendered; }, 30s));
  // The start's success: its event (native stream), the session's timed event, the start's empty record.
  EXPECT_EQ(Count("LogEvent", "Streaming started(0), Conn Type: WiFi WAN, Prod Id: -1"), 1u);
  EXPECT_EQ(Count("LogEvent", "Streaming Session Timed Event"), 1u);
  EXPECT_EQ(vm->streamingErrorsController()->mStreamMode, 0);
  EXPECT_EQ(view->mStreamingProtocol, EStreamingProtocolNative);
  EXPECT_EQ(vm->mSession.mVideoQualityType, 2);
  // No error alert (the simulator's model may draw the engine's unsupported-model notice).
  for (const std::string& a : Alerts(vm))
    if (a != "|" + L("TavraBoxModelDeprecatedText")) ADD_FAILURE() << "alert: " << a;

  // The inputs overlay: the simulator's four inputs, the current one highlighted.
  vm->mStreaming->createWhatsConnectedInputArrayAndView();
  ASSERT_TRUE(vm->mWhatsConnectedView);
  ASSERT_EQ(vm->mStreaming->mWhatsConnectedInputArray.size(), 4u);
  EXPECT_TRUE(static_cast<NUIInputDetails*>(vm->mStreaming->mWhatsConnectedInputArray[0].Get())->mIsHighlighted);
  EXPECT_FALSE(static_cast<NUIInputDetails*>(vm->mStreaming->mWhatsConnectedInputArray[1].Get())->mIsHighlighted);

  // The current input is a tuner: no IR blasting, a key array sends nothing.
  EXPECT_FALSE(vm->mStreaming->isCurrentDeviceUsesIrBlast());
  vm->mStreaming->sendIrCommandArray({10, 11});

  // Channel up: the request reaches the device and its completion shows the channel's logo (one line).
  vm->showAcitivityIndicator(false);
  PL::Ref<NUIChannelLogoView> logo = ChannelUpUntilLogo(vm);
  ASSERT_TRUE(logo) << Trace(vm);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":137})"));
  EXPECT_FALSE(logo->mDisplayString.empty());
  EXPECT_TRUE(logo->mSecondaryString.empty());
  EXPECT_TRUE(logo->mImageName.empty());
  // On the streaming view, under what is laid over the picture.
  EXPECT_EQ(logo->Superview(), vm->mStreamingView.Get());
  EXPECT_TRUE(vm->mChannelOverlays->mChannelLogoViewTimer);

  // Audio only over the running stream: the player takes the mode (asked again while it is busy with
  // another request, at most three times).
  bool accepted = false;
  for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
    EXPECT_TRUE(Poll([&] { return PlayerIdle(vm); }, 30s));
    accepted = vm->mStreaming->changePlayerMode(1);
  }
  if (accepted) {
    SE::ISE_TB_EncodeControl* raw = nullptr;
    ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->GetEncodeParamControl(&raw), SE::SE_PLAYER_OK);
    SE_Ref<SE::ISE_TB_EncodeControl> control = SE_Ref<SE::ISE_TB_EncodeControl>::Adopt(raw);
    CSE_SMValue mode;
    ASSERT_TRUE(SE::SE_Succeeded(control->SE_GetProperty(3013, mode)));
    EXPECT_EQ(static_cast<uint32_t>(mode), 1u);
    EXPECT_TRUE(vm->mActivityIndicatorView);
  } else {
    // The player may still be applying the start's parameters; a refusal changes nothing on screen.
    ADD_FAILURE() << "the player refused the audio-only mode over a running stream";
  }

  // The stop keeps nothing: the record goes, the device is told.
  vm->stopStreaming(false, false);
  EXPECT_FALSE(vm->mHandles.mBoxProps);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})"));
  ASSERT_TRUE(Run([&] { return vm->mSession.mStopCompleted.load(); }, 30s));
}

// On a digital tuner input the channel change's logo has two lines: the channel number and the programme
// name the device reports.
TEST_F(StreamingRoadTest, DigitalChannelChangeShowsTheProgrammeNameAsSecondLine) {
  NUIViewManager* vm = ReadyToConnect(3);
  ASSERT_TRUE(vm);
  Connect(vm, SimRecord().Get());
  ASSERT_TRUE(Run([&] { return vm->mStage->mMainState == EMainStateStreaming; }));
  PL::Ref<NUIChannelLogoView> logo = ChannelUpUntilLogo(vm);
  ASSERT_TRUE(logo) << Trace(vm);
  EXPECT_FALSE(logo->mDisplayString.empty());
  const std::vector<std::string> names = {"Seven HD", "Seven News", "Nine"};
  EXPECT_NE(std::find(names.begin(), names.end(), logo->mSecondaryString), names.end()) << logo->mSecondaryString;
  // The logo goes when its timer fires.
  ASSERT_TRUE(Run([&] { return !vm->mChannelOverlays->mChannelLogoView; }, 30s));
  EXPECT_FALSE(logo->Superview());
}

// The conflict as a guest: the device is held by another viewer, the retried start reports the conflict,
// the take-over dialog asks for the administrator's password, and the answer restarts with take-over as
// "admin" at the simulator, which hands the stream over; the streaming view follows.
TEST_F(StreamingRoadTest, ConflictAsGuestTakenOverWithThePassword) {
  NUIViewManager* vm = ReadyToConnect();
  ASSERT_TRUE(vm);
  SimControl(R"({"cmd":"config","set":{"stream_holder":{"address":"127.0.0.9","first":"Other","second":"Viewer","client_type":1}}})");
  SimControl(std::string(R"({"cmd":"config","set":{"accounts":[{"name":"admin","second":"Sim0Second#Tx1","password":")") +
             kPassword + R"("},{"name":"guest","second":"Sim0Second#Tx1","password":"guest-pw"}]}})");
  SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
  record->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16("guest")));
  record->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16("guest-pw")));
  Connect(vm, record.Get());
  ASSERT_TRUE(SimSaw(R"({"what":"message","dir":"out","type":126,"status":19})"));
  // The first refusal is quiet; the retried start is the conflict.
  ASSERT_TRUE(Run(
      [&] {
        return static_cast<CRuvuvIvizudImpl*>(vm->mHandles.mSDK_RuvuvIvizud.Get())->SE_GetFlags(0x40) == 0x40 &&
               PlayerIdle(vm);
      },
      30s));
  Connect(vm, record.Get());
  ASSERT_TRUE(Run([&] { return static_cast<bool>(vm->mStreamingErrors->mKickUserView); }, 30s)) << Trace(vm);
  auto* kick = dynamic_cast<NUIKickUserView*>(vm->mStreamingErrors->mKickUserView.Get());
  ASSERT_TRUE(kick);
  EXPECT_TRUE(kick->mAskForAdminPassword);
  EXPECT_EQ(Count("LogError", "TBIL:Could not connect. Stream Conflict(5)"), 1u);

  std::string password = kPassword;
  vm->handleCommand(EKickUserViewKickWithPasswordCmd, &password);
  EXPECT_FALSE(vm->mStreamingErrors->mKickUserView);
  // The open session's credentials become the administrator's, then the stream is taken over.
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":147,"fields":{"user":"admin"}})"));
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":106})"));
  ASSERT_TRUE(Run([&] { return vm->mStage->mMainState == EMainStateStreaming; })) << vm->mStage->mMainState;
  EXPECT_TRUE(SimSaw(R"({"what":"stream_start"})"));
  for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls())
    EXPECT_EQ((c.name + c.message).find(kPassword), std::string::npos) << c.name;
}

// Cancelling the take-over stops the player and returns home.
TEST_F(StreamingRoadTest, ConflictCancelledGoesHome) {
  NUIViewManager* vm = ReadyToConnect();
  ASSERT_TRUE(vm);
  SimControl(R"({"cmd":"config","set":{"stream_holder":{"address":"127.0.0.9","first":"Other","second":"Viewer","client_type":1}}})");
  SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
  Connect(vm, record.Get());
  ASSERT_TRUE(SimSaw(R"({"what":"message","dir":"out","type":126,"status":19})"));
  ASSERT_TRUE(Run(
      [&] {
        return static_cast<CRuvuvIvizudImpl*>(vm->mHandles.mSDK_RuvuvIvizud.Get())->SE_GetFlags(0x40) == 0x40 &&
               PlayerIdle(vm);
      },
      30s));
  Connect(vm, record.Get());
  ASSERT_TRUE(Run([&] { return static_cast<bool>(vm->mStreamingErrors->mKickUserView); }, 30s)) << Trace(vm);
  // The administrator is asked no password.
  EXPECT_FALSE(static_cast<NUIKickUserView*>(vm->mStreamingErrors->mKickUserView.Get())->mAskForAdminPassword);
  vm->handleCommand(EKickUserViewCancelCmd, nullptr);
  EXPECT_FALSE(vm->mStreamingErrors->mKickUserView);
  EXPECT_FALSE(vm->mHandles.mBoxProps);
  EXPECT_EQ(vm->mStage->mMainState, EMainStateHome);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})"));
}

// A start whose control connection the device drops on the start's road (after the current input's key map,
// the stream's start, its client capabilities or its encode parameters) has failed, and the user is told so
// once: one alert, could not connect, and no connection-lost alert after it. The loss fails the start's
// requests and ends the device session on the session's own thread, so the player's handling of the two
// falls in either order; each drop is made a few times on one launched application, each start from the
// connect screen once the previous one has ended and every report of it has been drained.
struct DroppedStart {
  const char* name;
  uint32_t type;       // the control message after which the connection goes
  const char* action;  // "close": instead of the answer; "close_after": right after it
};
void PrintTo(const DroppedStart& d, std::ostream* os) { *os << d.name; }

class DroppedStartTest : public StreamingRoadTest, public testing::WithParamInterface<DroppedStart> {
 protected:
  static CRuvuvIvizudImpl* Player(NUIViewManager* vm) {
    return static_cast<CRuvuvIvizudImpl*>(vm->mHandles.mSDK_RuvuvIvizud.Get());
  }
  static CSE_TBDevice* Session(NUIViewManager* vm) {
    SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(Player(vm)->SE_GetDeviceSession());
    return dynamic_cast<CSE_TBDevice*>(device.Get());  // the player holds its session for its whole life
  }
  // The player has let the lost session go: nothing wanted, no request of the session outstanding, the
  // device session closed.
  static bool LetGo(NUIViewManager* vm) {
    CRuvuvIvizudImpl* player = Player(vm);
    CSE_TBDevice* session = Session(vm);
    return PlayerIdle(vm) && !player->PendingRequest(SE_PlayerReq::CurrentInputConfig) &&
           player->SE_GetFlags(SE_PlayerFlag::SessionWanted) == 0 && session && session->SE_GetFlags(0xffffffffu) == 0;
  }
  // Whether the engine events controller holds a record of asynchronous event e (queued, not yet drained).
  static bool AsyncQueued(NUIViewManager* vm, int32_t e) {
    PL::MonitorGuard g(vm->eventMonitor());
    for (const PL::Ref<PL::Object>& r : vm->engineEventsController()->mAsyncEventQueue)
      if (auto* a = dynamic_cast<NUISDKAsyncEvent*>(r.Get()); a && a->mEvent == e) return true;
    return false;
  }
};

TEST_P(DroppedStartTest, OneAlertPerFailedStart) {
  const DroppedStart& d = GetParam();
  constexpr int kRuns = 3;
  constexpr int32_t kRoundTrip = 17;  // the round-trip event (139) as the player reports it
  NUIViewManager* vm = ReadyToConnect();
  ASSERT_TRUE(vm);
  const std::string couldNotConnect = L("TBILErrorsNoConnectionTitle");
  std::vector<std::string> wrong;  // the runs whose alerts were not the one could-not-connect alert
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    BackOnConnectScreen(vm);
    SimControl(R"({"cmd":"clear_scripts"})");
    SimControl(R"({"cmd":"clear_log"})");
    SimControl(R"({"cmd":"script","type":)" + std::to_string(d.type) + R"(,"action":")" + d.action + "\"}");
    Connect(vm, SimRecord().Get());
    ASSERT_TRUE(vm->mHandles.mSDK_TavraBox) << "the start was refused; " << Trace(vm);
    ASSERT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":)" + std::to_string(d.type) + "}"));
    ASSERT_TRUE(SimSaw(R"({"what":"disconnect"})"));
    // The device session waits a second before it connects again (and only then ends); that passes on a
    // manual clock.
    CSE_TBDevice* session = Session(vm);
    ASSERT_TRUE(session);
    SE_Test::PassArmedTimer([&] { return session->SE_KeepAlive().ReconnectPending(); }, [&] { return LetGo(vm); },
                            std::chrono::milliseconds(CSE_TBKeepAlive::kReconnectDelayMs),
                            "the session's reconnect delay");
    ASSERT_TRUE(Run([&] { return LetGo(vm); }, 60s)) << Trace(vm);
    // Whatever the session queued before this round trip has been handled by the player, and what that
    // reported to the application has been drained on the main loop. The failed start took the streaming
    // view away, so the round trip's record waits in its queue, where it is seen.
    ASSERT_FALSE(vm->mStreamingView) << Trace(vm);
    session->SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::RoundTrip,
                           SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance()).Get());
    ASSERT_TRUE(Run([&] { return AsyncQueued(vm, kRoundTrip); }, 30s)) << Trace(vm);
    Turn();

    // (The simulator's model may draw the engine's unsupported-model notice, on the first start: that is no
    // failure's alert.)
    std::vector<std::string> alerts = Alerts(vm);
    alerts.erase(std::remove(alerts.begin(), alerts.end(), "|" + L("TavraBoxModelDeprecatedText")), alerts.end());
    if (alerts.size() != 1 || alerts[0].rfind(couldNotConnect + "|", 0) != 0) {
      std::string text = "run " + std::to_string(run) + ":";
      for (const std::string& a : alerts) text += " [" + a + "]";
      wrong.push_back(text);
    }
    EXPECT_NE(vm->mStage->mMainState, EMainStateConnecting) << Trace(vm);
    CloseAlerts();
    vm->mHandles.mSDK_TavraBox.Reset();
    {
      PL::MonitorGuard g(vm->eventMonitor());
      vm->engineEventsController()->mAsyncEventQueue.clear();
    }
  }
  std::string all;
  for (const std::string& w : wrong) all += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << kRuns << " failed starts did not show one alert:" << all;
}

const DroppedStart kDroppedStarts[] = {
    {"keymap134Answered", 134, "close_after"},
    {"stream126Answered", 126, "close_after"},
    {"caps166", 166, "close"},
    {"encode181", 181, "close"},
};

INSTANTIATE_TEST_SUITE_P(Table, DroppedStartTest, testing::ValuesIn(kDroppedStarts),
                         [](const testing::TestParamInfo<DroppedStart>& i) { return std::string(i.param.name); });

// A whole viewing session: connect, watch until a picture is drawn, stop from the options bar. The stop's
// completion sends exactly one usage record to the analytics collector while usage analytics are allowed,
// none while they are not.
class ViewingSessionTest : public StreamingRoadTest, public testing::WithParamInterface<bool> {
 protected:
  static constexpr const char* kMarker = "first_action=after_the_stop";
  // Once the stop's completion has run on the main loop, a usage record it sent is queued in the usage
  // logger's sender, which uploads its records one at a time in order. A marked record sent now (usage
  // switched on, the table names logged again as a new session's start does) therefore reaches the
  // collector after any record of the stop: once the marked one is there, every record of the stop is too.
  void SendMarkedRecord(NUIViewManager* vm) {
    vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = true;
    vm->analyticsRecorder()->setAnalyticsStatus(1);
    vm->analyticsRecorder()->setTableNames();
    vm->analyticsRecorder()->mReporterCount->mFirstAction = "after_the_stop";
    vm->analyticsRecorder()->sendAnalyticsData(false);
  }
  static bool Marked(const std::string& record) { return record.find(kMarker) != std::string::npos; }
};

TEST_P(ViewingSessionTest, EndsWithOneUsageRecordOnlyWhileAllowed) {
  const bool allowed = GetParam();
  // The configuration the fake serves from the first start (it names the fake's analytics collector).
  std::filesystem::remove(Resource("DefaultConfig.dat"));
  NUIViewManager* vm = ReadyToConnect();
  ASSERT_TRUE(vm);
  vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = allowed;
  Connect(vm, SimRecord().Get());
  ASSERT_TRUE(Run([&] {
    return vm->mStage->mMainState == EMainStateStreaming && vm->analyticsRecorder()->m_bFirstFrameRendered;
  })) << Trace(vm);
  const size_t before = UsageRecords().size();
  vm->handleCommand(EOptionsBarDisconnectCmd, nullptr);
  ASSERT_TRUE(Run([&] {
    return vm->mStage->mMainState != EMainStateStreaming && vm->mSession.mStopCompleted && PlayerIdle(vm);
  })) << Trace(vm);
  m_started = false;
  SendMarkedRecord(vm);
  std::vector<std::string> records;
  ASSERT_TRUE(Poll([&] { return !(records = UsageRecords()).empty() && Marked(records.back()); }, 60s))
      << Trace(vm) << "; usage records: " << records.size();
  // The stop's own record (or none) between the ones before the session and the marked one.
  ASSERT_EQ(records.size(), before + (allowed ? 1 : 0) + 1) << Trace(vm);
  if (allowed) {
    const std::string& stop = records[before];
    EXPECT_NE(stop.find("device_model="), std::string::npos) << stop;
    EXPECT_FALSE(Marked(stop)) << stop;
  }
}

INSTANTIATE_TEST_SUITE_P(Privacy, ViewingSessionTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Allowed" : "NotAllowed"; });

}  // namespace
}  // namespace NUI_Test
