// The stream-status controller on its own, with a navigator double in place of the view manager, a player
// double handing out an encode control with the mode a case gives, a connected-device double answering its
// model and inputs, a real streaming view with an idle platform player and the manual clock: each status
// input (picture flags, state flags in each main state, bit rate, resolution) and what the streaming view,
// the platform player and the navigator are told; the states that make a handler do nothing; the player
// restarted at most once in two seconds also under a burst of reports; the audio-only check of events 4 and
// 5; the unsupported-model notice on every tenth report; the switch to the streaming view with its rating
// prompt; and the HDMI notice with its "do not show again".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Account/NUIConnectView.h"
#include "Archive/NUIDataArchiver.h"
#include "Common/NUICustomAlertView.h"
#include "Player/VideoInput.h"
#include "SM/PropSet.h"
#include "Settings/Raterbell.h"
#include "Streaming/NUIStreamStatusController.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUITPMState.h"
#include "app/AlertsOnScreen.h"
#include "app/Common/InterfaceStateStandIn.h"
#include "app/Common/ScreenSlots.h"
#include "app/FeatureDoubles.h"
#include "app/Streaming/StreamingFixture.h"
#include "app/ViewManager/PropertyPlayerDouble.h"
#include "app/ViewManager/RefusingPlayerDevice.h"
#include "app/ViewManager/StatusDeviceDouble.h"
#include "platform/media/MoviePlayerController.h"
#include "platform/ui/UserDefaults.h"

namespace Streaming_Test {
namespace {

using NUI_Test::PlayerDouble;
using std::chrono::milliseconds;

constexpr SE::SE_Result kRefused = SE::SE_Code(0x80070000);
constexpr SE::SE_Result kOk = 0x70000;

// An encode control that answers the player's mode (3013) when one is given.
class EncodeControlDouble final : public SE::ISE_TB_EncodeControl {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return kRefused; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return kRefused; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return kRefused; }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& v) override {
    if (id != 3013 || !mode) return kRefused;
    v = CSE_SMValue(*mode);
    return kOk;
  }
  SE::SE_Result ApplyEncodeParams(uint8_t) override { return kRefused; }
  SE::SE_Result SetControlMode(uint8_t) override { return kRefused; }
  SE::SE_Result SetClientCapabilities(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t) override { return kRefused; }
  SE::SE_Result SetClientCapabilities() override { return kRefused; }
  std::optional<uint32_t> mode;
};

using DeviceDouble = NUI_Test::StatusDeviceDouble;

// Stands in for the view manager: answers from its fields and notes every call that changes something, in
// order.
class StreamStatusNavigatorDouble final : public NUIStreamStatusNavigator,
                                          public UI_Test::QuietInterfaceState,
                                          public QuietUsageRecording,
                                          public QuietStreamingErrorsActions,
                                          public QuietStreamInfoActions {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.usageRecording = this, .streamingErrorsActions = this, .streamInfoActions = this};
  int32_t mainState() const override { return main; }
  int32_t subState() const override { return sub; }
  int32_t transitionState() const override { return transition; }
  void setMainState(int32_t m, int32_t s, int32_t t) override {
    main = m;
    sub = s;
    transition = t;
    calls.push_back("state " + std::to_string(m) + " " + std::to_string(s) + " " + std::to_string(t));
  }
  void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t t, bool retain) override {
    calls.push_back(std::string("switch to ") + (newView ? newView->ClassName() : "nothing") + " from " +
                    (fromView.Address() == &connect ? "connect view" : "another field") + " transition " +
                    std::to_string(t) + (retain ? " retain" : ""));
  }
  NUIScreens& screens() override { return slots.screens; }
  NUIStreamingView* streamingView() override { return streaming.Get(); }
  void showAcitivityIndicator(bool show) override { calls.push_back(show ? "activity on" : "activity off"); }
  // The archive is the handles' own field; the player and the device are the doubles the test put in.
  NUIEngineHandles& handles() override {
    engine.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(playerDouble.Get());
    engine.mSDK_TavraBox = SE_Ref<SE::ISE_Tavrabox>(device.Get());
    return engine;
  }
  void setVideoQualityForHTTPStreaming() override { calls.push_back("quality"); }
  void setHTTPStreamResolution(int32_t code) override { calls.push_back("resolution " + std::to_string(code)); }
  void createStreamInfoAndRttRefreshTimer() override { calls.push_back("statistics"); }
  void countUsage(int32_t n) override { calls.push_back("count " + std::to_string(n)); }
  void setAnalyticsDataAfterReviewPrompt(int32_t code) override {
    calls.push_back("review prompt " + std::to_string(code));
  }
  void logTimeTillPlay(bool flag) override { calls.push_back(std::string("time till play ") + (flag ? "1" : "0")); }
  void logOutcomeAndFirstFrameRendered() override { calls.push_back("first frame"); }

  int32_t main = EMainStateStreaming, sub = EStreamingSubStateVideoOnly, transition = 0;
  UI_Test::ScreenSlots slots;
  PL::Ref<NUIConnectView>& connect = slots.mConnectView;
  PL::Ref<NUIStreamingView> streaming;
  NUIEngineHandles engine;
  SE_Ref<PlayerDouble> playerDouble;
  SE_Ref<DeviceDouble> device;
  PL::Ref<NUIDataArchiver>& archive = engine.mDataArchiver;
  std::vector<std::string> calls;
};

// What the platform player was told, read from the streaming view's player and playlist counter.
enum class Player { kNothing, kStarted, kFlushed };

class StreamStatusControllerTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    m_root = ShowRootWindow();
    Raterbell::resetSignificantCount();
    m_encode = SE_Make<EncodeControlDouble>();
    m_nav.playerDouble = SE_Make<PlayerDouble>();
    m_nav.playerDouble->encodeControl = SE_Ref<SE::ISE_TB_EncodeControl>(m_encode.Get());
    m_nav.archive = PL::Make<NUIDataArchiver>();
    m_nav.device = SE_Make<DeviceDouble>();
    NewView();
    m_status = std::make_unique<NUIStreamStatusController>(m_nav);
  }
  void TearDown() override {
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    m_status.reset();
    m_nav.playerDouble.Reset();
    m_nav.device.Reset();
    m_nav.streaming.Reset();
    m_nav.connect.Reset();
    m_nav.archive.Reset();
    m_encode.Reset();
    StreamingTest::TearDown();
  }

  // A new streaming view whose platform player is idle (stopped, so it never fetches), on loopback.
  void NewView() {
    m_nav.streaming = PL::Make<NUIStreamingView>(&m_commands, false);
    NUIStreamingView* v = m_nav.streaming.Get();
    v->mStreamingProtocol = EStreamingProtocolHttp;
    v->mHttpPlayer->setURLforHttpStreaming("file:///nonexistent/live");
    v->mHttpPlayer->mMoviePlayerState = 0;
    v->mHttpPlayer->mMoviePlayer = PL::MoviePlayerController::initWithContentURL("http://127.0.0.1:9/idle-0.m3u8");
    v->mHttpPlayer->mMoviePlayer->stop();
    m_counter = v->mHttpPlayer->mHttpStreamCounter;
  }
  // A start or a restart asks for the next playlist and drops the old player; a flush only drops it.
  Player PlayerTold() const {
    const NUIStreamingHttpPlayer& http = *m_nav.streaming->mHttpPlayer;
    if (http.mHttpStreamCounter != m_counter) return http.mMoviePlayer ? Player::kNothing : Player::kStarted;
    return http.mMoviePlayer ? Player::kNothing : Player::kFlushed;
  }
  int32_t Restarts() const { return m_nav.streaming->mHttpPlayer->mHttpStreamCounter - m_counter; }

  static SE_Ref<ISE_SMPropSet> Info(uint32_t picture, uint32_t state, std::optional<uint32_t> bitrate = std::nullopt,
                                    std::optional<uint32_t> resolution = std::nullopt) {
    return NUI_Test::StreamInfoSet(picture, state, bitrate, resolution);
  }
  std::vector<NUICustomAlertView*> Alerts() const { return NUI_Test::AlertsIn(m_root); }

  PL::View* m_root = nullptr;
  SE_Ref<EncodeControlDouble> m_encode;
  StreamStatusNavigatorDouble m_nav;
  std::unique_ptr<NUIStreamStatusController> m_status;
  int32_t m_counter = 0;
};

using Calls = std::vector<std::string>;

// Each information set and what the view, the platform player and the navigator are told.
TEST_F(StreamStatusControllerTest, InformationSetTable) {
  struct Row {
    const char* name;
    int32_t main;
    uint32_t picture, state;
    std::optional<uint32_t> bitrate, resolution;
    int32_t viewBitrateBefore;
    Calls calls;
    Player player;
    bool signal, audioOnly, is43;
  };
  const Calls ready = {"quality", "statistics", "activity off", "time till play 0", "first frame", "quality"};
  const Calls flush = {"quality", "activity off", "quality"};
  const Calls quiet = {"quality", "quality"};
  const Row rows[] = {
      {"audio only, no aspect", EMainStateStreaming, 0x1, 0, {}, {}, -1, quiet, Player::kNothing, true, true, true},
      {"4:3, no picture lock, resolution", EMainStateStreaming, 0x203, 0, {}, 12, -1,
       {"quality", "resolution 12", "quality"}, Player::kNothing, false, false, true},
      {"not 4:3 beats the audio bit", EMainStateStreaming, 0x5, 0, {}, {}, -1, quiet, Player::kNothing, true, false,
       false},
      {"both aspect bits: 4:3", EMainStateStreaming, 0x6, 0, {}, {}, -1, quiet, Player::kNothing, true, false, true},
      {"unread bit 3", EMainStateStreaming, 0x8, 0, {}, {}, -1, quiet, Player::kNothing, true, false, true},
      {"ready while streaming", EMainStateStreaming, 0x4, 1, {}, {}, -1, ready, Player::kStarted, true, false, false},
      {"ready wins over the rest", EMainStateStreaming, 0x4, 7, {}, {}, -1, ready, Player::kStarted, true, false,
       false},
      {"no communication while streaming", EMainStateStreaming, 0x4, 2, {}, {}, -1, flush, Player::kStarted, true,
       false, false},
      {"no communication wins over the stop", EMainStateStreaming, 0x4, 6, {}, {}, -1, flush, Player::kStarted, true,
       false, false},
      {"no communication while connecting", EMainStateConnecting, 0x4, 2, {}, {}, -1, flush, Player::kStarted, true,
       false, false},
      {"stop request while streaming", EMainStateStreaming, 0x4, 4, {}, {}, -1, flush, Player::kFlushed, true, false,
       false},
      {"stop request while connecting", EMainStateConnecting, 0x4, 4, {}, {}, -1, flush, Player::kFlushed, true,
       false, false},
      {"no communication at home", EMainStateHome, 0x4, 2, {}, {}, -1, quiet, Player::kNothing, true, false, false},
      {"stop request at home", EMainStateHome, 0x4, 4, {}, {}, -1, quiet, Player::kNothing, true, false, false},
      {"ready at home still starts", EMainStateHome, 0x4, 1, {}, {}, -1,
       {"quality", "activity off", "time till play 0", "first frame", "quality"}, Player::kStarted, true, false,
       false},
      {"bit rate drop counted", EMainStateStreaming, 0x4, 0, 600, {}, 900, {"quality", "count 15", "quality"},
       Player::kNothing, true, false, false},
      {"equal bit rate", EMainStateStreaming, 0x4, 0, 900, {}, 900, quiet, Player::kNothing, true, false, false},
      {"higher bit rate", EMainStateStreaming, 0x4, 0, 1200, {}, 900, quiet, Player::kNothing, true, false, false},
      {"bit rate 0 below none yet", EMainStateStreaming, 0x4, 0, 0, {}, -1, quiet, Player::kNothing, true, false,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NewView();
    m_nav.streaming->mHttpBitrate = row.viewBitrateBefore;
    m_nav.main = row.main;
    m_nav.calls.clear();
    m_status = std::make_unique<NUIStreamStatusController>(m_nav);
    m_status->setStreamInfo(Info(row.picture, row.state, row.bitrate, row.resolution).Get());
    EXPECT_EQ(m_nav.calls, row.calls);
    EXPECT_EQ(PlayerTold(), row.player);
    NUIStreamingView* v = m_nav.streaming.Get();
    const std::string signal = row.signal ? "SetVideoSignalState:YES WithEvent:-1" : "SetVideoSignalState:NO WithEvent:2";
    EXPECT_EQ(v->mCalls, Calls{signal});
    EXPECT_EQ(v->mAudioOnlyChannel, row.audioOnly);
    EXPECT_EQ(v->mContent_Is_4_3(), row.is43);
    EXPECT_EQ(m_status->setStreamingAspectRatio(row.picture), (row.picture & 0x6) != 0);
    EXPECT_EQ(NUIStreamStatusController::isVideoLockPresentInHLS(row.picture), row.signal);
    const int32_t rate = row.bitrate ? static_cast<int32_t>(*row.bitrate) : row.viewBitrateBefore;
    EXPECT_EQ(v->mHttpBitrate, rate);
    EXPECT_EQ(m_status->mHTTPStreamBitrate, row.bitrate ? rate : 0);
  }
}

// Without the player, the streaming view, the archive, its settings record or a set nothing is read or
// changed.
TEST_F(StreamStatusControllerTest, InformationSetIgnoredWithoutItsParts) {
  struct Row {
    const char* name;
    void (*take)(StreamStatusNavigatorDouble& nav, bool& noSet);
  };
  const Row rows[] = {
      {"no player", [](StreamStatusNavigatorDouble& nav, bool&) { nav.playerDouble.Reset(); }},
      {"no archive", [](StreamStatusNavigatorDouble& nav, bool&) { nav.archive.Reset(); }},
      {"no settings record", [](StreamStatusNavigatorDouble& nav, bool&) { nav.archive->mSettingsViewData.Reset(); }},
      {"no set", [](StreamStatusNavigatorDouble&, bool& noSet) { noSet = true; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_nav.playerDouble = SE_Make<PlayerDouble>();
    m_nav.archive = PL::Make<NUIDataArchiver>();
    NewView();
    m_nav.calls.clear();
    bool noSet = false;
    row.take(m_nav, noSet);
    m_status->setStreamInfo(noSet ? nullptr : Info(0x201, 1, 500, 7).Get());
    EXPECT_TRUE(m_nav.calls.empty());
    EXPECT_TRUE(m_nav.streaming->mCalls.empty());
    EXPECT_EQ(PlayerTold(), Player::kNothing);
    EXPECT_EQ(m_status->mHTTPStreamBitrate, 0);
  }
  m_nav.streaming.Reset();
  m_status->setStreamInfo(Info(0x201, 1, 500, 7).Get());
  EXPECT_TRUE(m_nav.calls.empty());
  EXPECT_EQ(m_status->mHTTPStreamBitrate, 0);
}

// No-communication reports restart the platform player at most once in two seconds: at the fastest pace (a
// burst of reports at one instant) one restart; 1.5 s later none; 2 s after the restart still none; just
// past it the next.
// The pace is kept on the main loop's monotonic clock, whose reading at the start is the machine's uptime: rows
// start the manual clock where the test finds it and at readings whose two seconds later, taken as floating-point
// seconds, come out a little more than 2.0 apart, so a restart exactly two seconds on would be let through there.
TEST_F(StreamStatusControllerTest, NoCommunicationRestartsAtMostOnceInTwoSeconds) {
  using Clock = SE_Platform::RunLoop::Clock;
  const std::optional<Clock::time_point> starts[] = {
      std::nullopt,
      Clock::time_point(std::chrono::nanoseconds(2046315858364)),
  };
  for (const std::optional<Clock::time_point>& start : starts) {
    SCOPED_TRACE(start ? std::to_string(start->time_since_epoch().count()) + " ns" : std::string("as found"));
    if (start) {
      Loop().UseManualClock(std::chrono::system_clock::from_time_t(1700000000), *start);
      m_status = std::make_unique<NUIStreamStatusController>(m_nav);
      NewView();
    }
    for (int i = 0; i < 50; ++i) m_status->setStreamInfo(Info(0x4, 2).Get());
    EXPECT_EQ(Restarts(), 1);
    Advance(milliseconds(1500));
    m_status->setStreamInfo(Info(0x4, 2).Get());
    EXPECT_EQ(Restarts(), 1);
    Advance(milliseconds(500));
    m_status->setStreamInfo(Info(0x4, 2).Get());
    EXPECT_EQ(Restarts(), 1);
    Advance(milliseconds(1));
    for (int i = 0; i < 50; ++i) m_status->setStreamInfo(Info(0x4, 2).Get());
    EXPECT_EQ(Restarts(), 2);
    // A stop request in between is not held back by the restart's pace.
    m_nav.streaming->mHttpPlayer->mMoviePlayer =
        PL::MoviePlayerController::initWithContentURL("http://127.0.0.1:9/idle-1.m3u8");
    m_nav.streaming->mHttpPlayer->mMoviePlayer->stop();
    m_status->setStreamInfo(Info(0x4, 4).Get());
    EXPECT_FALSE(m_nav.streaming->mHttpPlayer->mMoviePlayer);
    EXPECT_EQ(Restarts(), 2);
  }
}

// Events 4 and 5 turn the audio-only notice off and on, only while the player's mode is audio and video (0).
TEST_F(StreamStatusControllerTest, AudioOnlyCheckTable) {
  struct Row {
    const char* name;
    bool control;
    std::optional<uint32_t> mode;
    int32_t event;
    bool before, after;
  };
  const Row rows[] = {
      {"event 5 turns it on", true, 0, 5, false, true},
      {"event 4 turns it off", true, 0, 4, true, false},
      {"mode 0 in the low byte", true, 0x100, 5, false, true},
      {"another mode", true, 1, 5, false, false},
      {"mode unreadable", true, std::nullopt, 5, false, false},
      {"no encode control", false, 0, 5, false, false},
      {"another event", true, 0, 6, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_encode->mode = row.mode;
    m_nav.playerDouble->encodeControl =
        row.control ? SE_Ref<SE::ISE_TB_EncodeControl>(m_encode.Get()) : SE_Ref<SE::ISE_TB_EncodeControl>();
    m_nav.streaming->setAudioOnlyChannel(row.before);
    m_status->checkIfAudioOnlyChannel(row.event);
    EXPECT_EQ(m_nav.streaming->mAudioOnlyChannel, row.after);
  }
  // Without the player or the view nothing is asked.
  m_encode->mode = 0u;
  m_nav.streaming->setAudioOnlyChannel(false);
  SE_Ref<PlayerDouble> player = m_nav.playerDouble;
  m_nav.playerDouble.Reset();
  m_status->checkIfAudioOnlyChannel(5);
  EXPECT_FALSE(m_nav.streaming->mAudioOnlyChannel);
  m_nav.playerDouble = player;
  m_nav.streaming.Reset();
  m_status->checkIfAudioOnlyChannel(5);
  EXPECT_TRUE(m_nav.calls.empty());
}

// The notice shows at the 1st, 11th, 21st ... report; a count above 9 starts again at 0; the count is
// written to the archive every time; nothing without the archive's records.
TEST_F(StreamStatusControllerTest, UnsupportedModelNoticeOnEveryTenthReport) {
  m_nav.archive->mConfigData->mLegacyBoxUpdateUrl = "http://update.example.invalid/";
  struct Row {
    uint32_t before;
    bool notice;
    uint32_t after;
  };
  const Row rows[] = {{0, true, 1}, {1, false, 2}, {9, false, 10}, {10, true, 1}, {250, true, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    m_nav.archive->mMiscData->mUnSupportedBoxConnectionCount = row.before;
    m_status->handleUnsupportedTBModel();
    EXPECT_EQ(Alerts().size(), row.notice ? 1u : 0u);
    EXPECT_EQ(m_nav.archive->mMiscData->mUnSupportedBoxConnectionCount, row.after);
    NUIDataArchiver reread;
    EXPECT_EQ(reread.mMiscData->mUnSupportedBoxConnectionCount, row.after);
  }
  for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
  m_nav.archive->mConfigData.Reset();
  m_status->handleUnsupportedTBModel();
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(m_nav.archive->mMiscData->mUnSupportedBoxConnectionCount, 1u);
}

// The HDMI notice's conditions, each on its own, and its second button kept in the user defaults.
TEST_F(StreamStatusControllerTest, HDMINoticeTable) {
  using Props = std::map<int32_t, int32_t>;
  struct Row {
    const char* name;
    std::optional<Props> input;
    std::optional<int32_t> inputCount;
    int64_t dontShow;
    bool shown;
  };
  const Row rows[] = {
      {"HDMI, nothing paired", Props{{4002, 8}, {4043, 0}, {4045, -1}}, 3, 0, true},
      {"no input", std::nullopt, 3, 0, false},
      {"not HDMI", Props{{4002, 1}}, 3, 0, false},
      {"picture known", Props{{4002, 8}, {4043, 1}}, 3, 0, false},
      {"paired input exists", Props{{4002, 8}, {4045, 2}}, 3, 0, false},
      {"paired input beyond the list", Props{{4002, 8}, {4045, 3}}, 3, 0, true},
      {"paired input, no list", Props{{4002, 8}, {4045, 0}}, std::nullopt, 0, true},
      {"user chose not to see it", Props{{4002, 8}}, 3, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    m_nav.device->input = row.input;
    m_nav.device->inputCount = row.inputCount;
    PL::UserDefaults::Standard().SetInteger(NUIStreamStatusController::kDontShowHDMINagKey, row.dontShow);
    m_status->showHDMINagDialog();
    const auto alerts = Alerts();
    ASSERT_EQ(alerts.size(), row.shown ? 1u : 0u);
    if (row.shown) EXPECT_EQ(alerts[0]->mDelegate(), m_status.get());
  }
  // The first button changes nothing; the second keeps the notice away.
  PL::UserDefaults::Standard().SetInteger(NUIStreamStatusController::kDontShowHDMINagKey, 0);
  m_status->customAlertViewClickedButtonAtIndex(0);
  EXPECT_EQ(PL::UserDefaults::Standard().Integer(NUIStreamStatusController::kDontShowHDMINagKey), 0);
  m_status->customAlertViewClickedButtonAtIndex(1);
  EXPECT_EQ(PL::UserDefaults::Standard().Integer(NUIStreamStatusController::kDontShowHDMINagKey), 1);
  // Without a connected device nothing is read.
  for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
  PL::UserDefaults::Standard().SetInteger(NUIStreamStatusController::kDontShowHDMINagKey, 0);
  m_nav.device.Reset();
  m_status->showHDMINagDialog();
  EXPECT_TRUE(Alerts().empty());
}

// Ready while connecting switches to the streaming view: the rating prompt's record for the models that do
// not count (none on a quality switch), main state 18, the switch from the connect view, the statistics, the
// HDMI notice, then the platform player started.
TEST_F(StreamStatusControllerTest, ReadyWhileConnectingSwitchesToTheStreamingView) {
  struct Row {
    const char* name;
    int32_t model, sub;
    bool connectView;
    Calls calls;
  };
  const Calls started = {"activity off", "time till play 0", "first frame", "quality"};
  auto with = [&](Calls head) {
    head.insert(head.end(), started.begin(), started.end());
    return head;
  };
  const Row rows[] = {
      {"other model", 3, 0, true,
       with({"quality", "review prompt 0", "state 18 1 9", "switch to NUIStreamingView from connect view transition 4",
             "statistics"})},
      {"quality switch: no prompt", 3, EStreamingSubStateQualitySwitch, true,
       with({"quality", "state 18 1 9", "switch to NUIStreamingView from connect view transition 4", "statistics"})},
      {"no connect view: no switch", 3, 0, false, with({"quality"})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    NewView();
    m_nav.connect = row.connectView ? PL::Make<NUIConnectView>("ConnectingText", &m_commands, PL::Value())
                                    : PL::Ref<NUIConnectView>();
    m_nav.main = EMainStateConnecting;
    m_nav.sub = row.sub;
    m_nav.transition = 9;
    m_nav.device->model = row.model;
    m_nav.device->input = std::map<int32_t, int32_t>{{4002, 8}};
    m_nav.archive->mMiscData->mGestureViewShown = true;
    PL::UserDefaults::Standard().SetInteger(NUIStreamStatusController::kDontShowHDMINagKey, 0);
    m_nav.calls.clear();
    m_status->setStreamInfo(Info(0x4, 1).Get());
    EXPECT_EQ(m_nav.calls, row.calls);
    EXPECT_EQ(PlayerTold(), Player::kStarted);
    EXPECT_EQ(Alerts().size(), row.connectView ? 1u : 0u);  // the HDMI notice
  }
}

}  // namespace
}  // namespace Streaming_Test
