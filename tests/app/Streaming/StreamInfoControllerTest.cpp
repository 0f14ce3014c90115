// The stream-information controller on its own, with a navigator double in place of the view manager, a
// player double answering exactly the properties a case gives (and handing out video controls that answer a
// given frame rate), a real streaming view and the manual clock: the statistics tick's record for the HTTP
// live stream and for the native stream (the resolution table with an unknown code, the stream type by
// protocol and relay, reachability, what cannot be read) and its overlay text; the round-trip tick; nothing
// while the show-stats switch is off; the two timers made once however often they are asked for, at their
// pace also across a long stall, replaced only when no longer running, stopped, and silent after the
// controller has gone; and the round-trip-time log's owner-only file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Archive/NUIDataArchiver.h"
#include "MediaEngine/VideoControls.h"
#include "Streaming/NUIStreamInfo.h"
#include "Streaming/NUIStreamInfoController.h"
#include "Streaming/NUIStreamingView.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/Streaming/StreamingFixture.h"
#include "app/ViewManager/PropertyPlayerDouble.h"
#include "platform/ui/FileManager.h"

namespace Streaming_Test {
namespace {

using NUI_Test::PlayerDouble;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Video controls whose render frame rate is the one given (unreadable without one); they count the reads.
class StreamInfoVideoControlsDouble final : public SE::ISE_VideoControls {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SetVideoWindow(const SE_VideoData*, const _SE_Rect&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SetAspectRatio(_teSE_VideoControls_AspectRatio, uint8_t) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result GetAspectRatio(_teSE_VideoControls_AspectRatio&, uint8_t&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SetUIVideoRendering(uint8_t) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result GetRenderFramerate(uint32_t& rate) override {
    ++reads;
    if (!frameRate) return SE::SE_PLAYER_FAIL;
    rate = *frameRate;
    return SE::SE_PLAYER_OK;
  }

  std::optional<uint32_t> frameRate;  // hundredths of frames per second
  int reads = 0;
};

// Stands in for the view manager: answers every query from its fields.
class StreamInfoNavigatorDouble final : public NUIStreamInfoNavigator,
                                        public UI_Test::SessionStateStandIn,
                                        public QuietUsageRecording,
                                        public QuietStreamStatusActions,
                                        public QuietLifeCycleActions {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.usageRecording = this,
                         .streamingActions = &streamingActionsDouble,
                         .streamStatusActions = this,
                         .lifeCycleActions = this};
  // The archive is the handles' own field; the player is playerDouble while withPlayer is set.
  NUIEngineHandles& handles() override {
    engine.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(withPlayer ? playerDouble.Get() : nullptr);
    return engine;
  }
  // The HTTP live stream's profile in use is 3.
  StreamInfoNavigatorDouble() { mSessionState.mHLSMariProfile = 3; }
  NUIStreamingView* streamingView() override { return streaming.Get(); }
  bool isConnectionModeRelay() { return relay; }
  bool isNetworkReachable() const override { return reachable; }
  bool isCurrentConnectionTypeWifi() override { return wifi; }
  int32_t httpStreamBitrate() const override { return bitrate; }

  NUIEngineHandles engine;
  PL::Ref<NUIDataArchiver>& archive = engine.mDataArchiver;
  SE_Ref<PlayerDouble> playerDouble;
  bool withPlayer = true;
  PL::Ref<NUIStreamingView> streaming;
  bool relay = false, reachable = true, wifi = false;
  int32_t bitrate = 1500;
  // The stream's control: each request goes to this double's method of the same name.
  StreamingActionsOf<StreamInfoNavigatorDouble> streamingActionsDouble{*this};
};

class StreamInfoControllerTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    m_player = SE_Make<PlayerDouble>();
    m_controls = SE_Make<StreamInfoVideoControlsDouble>();
    m_archive = PL::Make<NUIDataArchiver>();
    m_archive->mConfigData->mShowStreamStats = true;
    m_navigator = std::make_unique<StreamInfoNavigatorDouble>();
    m_navigator->archive = m_archive;
    m_navigator->playerDouble = m_player;
    m_navigator->streaming = PL::Make<NUIStreamingView>(&m_commands, false);
    m_stats = std::make_unique<NUIStreamInfoController>(*m_navigator);
  }
  void TearDown() override {
    m_stats.reset();
    m_navigator.reset();
    m_player->videoControls.Reset();
    m_player.Reset();
    m_controls.Reset();
    m_archive.Reset();
    StreamingTest::TearDown();
  }

  // The record the streaming view shows (null without one).
  NUIStreamInfo* Shown() const { return m_navigator->streaming->mStreamInfo.Get(); }
  // How many statistics ticks read the native stream's frame rate so far, and how many round-trip
  // measurements were asked for.
  int StatisticsTicks() const { return m_controls->reads; }
  int RoundTrips() const {
    const auto it = m_player->setCounts.find(228);
    return it == m_player->setCounts.end() ? 0 : it->second;
  }
  // A native stream whose frame rate the video controls answer, so that each statistics tick is counted.
  void CountTicks() {
    m_player->props[2007] = CSE_SMValue(static_cast<uint32_t>(0));
    m_player->videoControls = SE_Ref<SE::ISE_VideoControls>(m_controls.Get());
    m_controls->frameRate = 2500;
  }

  SE_Ref<PlayerDouble> m_player;
  SE_Ref<StreamInfoVideoControlsDouble> m_controls;
  PL::Ref<NUIDataArchiver> m_archive;
  std::unique_ptr<StreamInfoNavigatorDouble> m_navigator;
  std::unique_ptr<NUIStreamInfoController> m_stats;
};

// ---- The ticks

// The statistics tick's record: the HTTP live stream's bit rate and profile from the navigator with the
// picture size of its resolution code (none for an unknown code, and no frame rate), or the native stream's
// frame rate, bit rate, width and height, each only when readable; the stream type 1 + 2 for the HTTP
// protocol + 1 through the relay; reachability; and the overlay text made of it.
TEST_F(StreamInfoControllerTest, StatisticsTickFillsTheRecord) {
  struct Row {
    const char* name;
    std::map<int32_t, uint32_t> props;
    std::optional<uint32_t> frameRate;
    int32_t resolution;
    int32_t protocol;
    bool relay, reachable, player;
    int32_t fps, bitrate, width, height, mari, type;
    const char* text;  // null: not looked at
  };
  const Row rows[] = {
      {"hls", {{2007, 1}}, std::nullopt, 12, EStreamingProtocolHttp, false, true, true, -1, 1500, 1280, 720, 3, 3,
       "Conn= 3, BitRate= 1500, Res= 1280 X 720, Mari= 3, PlayRate= 0.00"},
      {"hls, unknown resolution", {{2007, 1}}, std::nullopt, 2, EStreamingProtocolHttp, false, true, true, -1, 1500,
       -1, -1, 3, 3, "Conn= 3, BitRate= 1500, Mari= 3, PlayRate= 0.00"},
      {"hls through the relay, the native values not read", {{2007, 1}, {2003, 800}, {2010, 320}, {2011, 240}}, 2997,
       17, EStreamingProtocolHttp, true, false, true, -1, 1500, 360, 270, 3, 4, nullptr},
      {"native", {{2007, 0}, {2003, 800}, {2010, 320}, {2011, 240}}, std::nullopt, 12, EStreamingProtocolNative, false,
       true, true, -1, 800, 320, 240, -1, 1, "Conn= 1, BitRate= 800, Res= 320 X 240"},
      {"native, nothing readable", {}, std::nullopt, 12, EStreamingProtocolNative, false, true, true, -1, -1, -1, -1,
       -1, 1, "Conn= 1, "},
      {"native through the relay with the video's rate", {{2007, 0}, {2003, 800}}, 2997, 12, EStreamingProtocolNative,
       true, true, true, 2997, 800, -1, -1, -1, 2, "Conn= 2, FPS= 29.97, BitRate= 800"},
      {"a stream mode other than 1 under the HTTP protocol", {{2007, 2}, {2003, 700}}, std::nullopt, 12,
       EStreamingProtocolHttp, false, true, true, -1, 700, -1, -1, -1, 3, nullptr},
      {"no player", {{2007, 1}}, 2997, 12, EStreamingProtocolNative, true, false, false, -1, -1, -1, -1, -1, 2,
       nullptr},
  };
  m_player->videoControls = SE_Ref<SE::ISE_VideoControls>(m_controls.Get());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_player->props.clear();
    for (const auto& [id, v] : row.props) m_player->props[id] = CSE_SMValue(v);
    m_controls->frameRate = row.frameRate;
    m_stats->mHTTPStreamResolution = row.resolution;
    m_navigator->streaming->mStreamingProtocol = row.protocol;
    m_navigator->relay = row.relay;
    m_navigator->reachable = row.reachable;
    m_navigator->withPlayer = row.player;
    NUIStreamInfo* before = Shown();
    m_stats->streamInfoTimerTriggered(nullptr);
    NUIStreamInfo* info = Shown();
    ASSERT_TRUE(info);
    EXPECT_NE(info, before);  // a new record each tick
    EXPECT_EQ(info->mFrameRate, row.fps);
    EXPECT_EQ(info->mBitRate, row.bitrate);
    EXPECT_EQ(info->mDisPlayWidth, row.width);
    EXPECT_EQ(info->mDisplayHeight, row.height);
    EXPECT_EQ(info->mMariProfile, row.mari);
    EXPECT_EQ(info->m_lStreamType, row.type);
    EXPECT_EQ(info->m_bNetworkReachable, row.reachable);
    ASSERT_TRUE(m_navigator->streaming->mLabels->mStreamInfoLabel);
    if (row.text) EXPECT_EQ(m_navigator->streaming->mLabels->mStreamInfoLabel->Text(), row.text);
  }
  // Without a streaming view the tick shows nothing and asks nothing of a view.
  m_navigator->streaming.Reset();
  m_stats->streamInfoTimerTriggered(nullptr);
}

// The round-trip tick asks the player to measure (228 set to 1; nothing without a player); both ticks do
// nothing with the statistics switched off, or without a configuration record.
TEST_F(StreamInfoControllerTest, RoundTripTickAndTheSwitch) {
  m_stats->rttRefreshTimerTriggered(nullptr);
  ASSERT_EQ(m_player->set.count(228), 1u);
  EXPECT_EQ(static_cast<uint32_t>(m_player->set[228]), 1u);
  m_navigator->withPlayer = false;
  m_stats->rttRefreshTimerTriggered(nullptr);
  EXPECT_EQ(RoundTrips(), 1);
  m_navigator->withPlayer = true;

  m_stats->streamInfoTimerTriggered(nullptr);
  ASSERT_TRUE(m_navigator->streaming->mLabels->mStreamInfoLabel);
  for (const bool withRecord : {true, false}) {
    SCOPED_TRACE(withRecord ? "switched off" : "no configuration record");
    m_archive->mConfigData->mShowStreamStats = false;
    if (!withRecord) m_archive->mConfigData.Reset();
    m_player->set.clear();
    m_navigator->streaming->mLabels->mStreamInfoLabel->SetText("kept");
    NUIStreamInfo* shown = Shown();
    m_stats->streamInfoTimerTriggered(nullptr);
    m_stats->rttRefreshTimerTriggered(nullptr);
    EXPECT_EQ(m_navigator->streaming->mLabels->mStreamInfoLabel->Text(), "kept");
    EXPECT_EQ(Shown(), shown);
    EXPECT_TRUE(m_player->set.empty());
  }
}

// Width and height of every HTTP-live-streaming resolution code; an unknown code leaves them as they are.
TEST_F(StreamInfoControllerTest, ResolutionTable) {
  const struct {
    int32_t code, width, height;
  } codes[] = {{1, 320, 240},   {5, 640, 480},   {6, 640, 240},    {12, 1280, 720}, {13, 1440, 544},
               {14, 1680, 544}, {15, 1920, 544}, {16, 1920, 1080}, {17, 360, 270}};
  for (const auto& c : codes) {
    int32_t w = 0, h = 0;
    ASSERT_TRUE(NUIStreamInfoController::HlsResolutionSize(c.code, w, h)) << c.code;
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
  for (int32_t unknown : {0, 2, 7, 18, -1}) {
    int32_t w = -1, h = -1;
    EXPECT_FALSE(NUIStreamInfoController::HlsResolutionSize(unknown, w, h));
    EXPECT_EQ(w, -1);
  }
}

// ---- The timers

// Asked for in a burst, the timers are made once: the statistics tick every 2 s and the round trip every
// 5 s, repeating; a long stall runs every due tick once per interval and the record shows the values as
// they are then; while the switch is off the ticks run but do nothing; a timer no longer running is made
// anew while the other is kept; the stop ends both, and nothing fires after it.
TEST_F(StreamInfoControllerTest, TimersStartOnceKeepTheirPaceAndStop) {
  CountTicks();
  for (int i = 0; i < 50; ++i) m_stats->createStreamInfoAndRttRefreshTimer();
  ASSERT_TRUE(m_stats->mStreamInfoTimer);
  ASSERT_TRUE(m_stats->mRttRefreshTimer);
  const PL::Ref<PL::Timer> info = m_stats->mStreamInfoTimer, rtt = m_stats->mRttRefreshTimer;
  EXPECT_EQ(info->Interval(), 2.0);
  EXPECT_EQ(rtt->Interval(), 5.0);
  EXPECT_TRUE(info->Repeats());
  EXPECT_TRUE(rtt->Repeats());

  Advance(milliseconds(1999));
  EXPECT_EQ(StatisticsTicks(), 0);
  Advance(milliseconds(1));
  EXPECT_EQ(StatisticsTicks(), 1);
  EXPECT_EQ(Shown()->mFrameRate, 2500);
  Advance(seconds(3));  // 5 s
  EXPECT_EQ(StatisticsTicks(), 2);
  EXPECT_EQ(RoundTrips(), 1);

  // A stall of a minute: the ticks at 6, 8, ... 64 s and the round trips at 10, 15, ... 65 s.
  m_controls->frameRate = 3000;
  Advance(seconds(60));
  EXPECT_EQ(StatisticsTicks(), 32);
  EXPECT_EQ(RoundTrips(), 13);
  EXPECT_EQ(Shown()->mFrameRate, 3000);
  EXPECT_EQ(m_stats->mStreamInfoTimer.Get(), info.Get());
  EXPECT_EQ(m_stats->mRttRefreshTimer.Get(), rtt.Get());

  // Switched off, the timers run on and their ticks do nothing; switched on again, they count again.
  m_archive->mConfigData->mShowStreamStats = false;
  Advance(seconds(10));
  EXPECT_EQ(StatisticsTicks(), 32);
  EXPECT_EQ(RoundTrips(), 13);
  EXPECT_TRUE(info->IsValid());
  m_archive->mConfigData->mShowStreamStats = true;
  Advance(seconds(10));  // 85 s: the ticks at 76, 78, ... 84 s and the round trips at 80 and 85 s
  EXPECT_EQ(StatisticsTicks(), 37);
  EXPECT_EQ(RoundTrips(), 15);

  // A statistics timer that no longer runs is made anew; the running round-trip timer is kept.
  info->Invalidate();
  m_stats->createStreamInfoAndRttRefreshTimer();
  ASSERT_TRUE(m_stats->mStreamInfoTimer);
  EXPECT_NE(m_stats->mStreamInfoTimer.Get(), info.Get());
  EXPECT_TRUE(m_stats->mStreamInfoTimer->IsValid());
  EXPECT_EQ(m_stats->mRttRefreshTimer.Get(), rtt.Get());

  // The stop ends both (twice is harmless), and nothing fires after it.
  const PL::Ref<PL::Timer> second = m_stats->mStreamInfoTimer;
  m_stats->stopStatistics();
  m_stats->stopStatistics();
  EXPECT_FALSE(m_stats->mStreamInfoTimer);
  EXPECT_FALSE(m_stats->mRttRefreshTimer);
  EXPECT_FALSE(second->IsValid());
  EXPECT_FALSE(rtt->IsValid());
  const int ticks = StatisticsTicks(), trips = RoundTrips();
  Advance(seconds(20));
  EXPECT_EQ(StatisticsTicks(), ticks);
  EXPECT_EQ(RoundTrips(), trips);

  // Switched off, no timer is made at all.
  m_archive->mConfigData->mShowStreamStats = false;
  m_stats->createStreamInfoAndRttRefreshTimer();
  EXPECT_FALSE(m_stats->mStreamInfoTimer);
  EXPECT_FALSE(m_stats->mRttRefreshTimer);
}

// A controller that goes with its timers running stops them and leaves nothing to fire.
TEST_F(StreamInfoControllerTest, TimersAfterTheControllerHasGone) {
  CountTicks();
  m_stats->createStreamInfoAndRttRefreshTimer();
  const PL::Ref<PL::Timer> info = m_stats->mStreamInfoTimer, rtt = m_stats->mRttRefreshTimer;
  Advance(seconds(2));
  ASSERT_EQ(StatisticsTicks(), 1);
  m_stats.reset();
  EXPECT_FALSE(info->IsValid());
  EXPECT_FALSE(rtt->IsValid());
  Advance(seconds(20));
  EXPECT_EQ(StatisticsTicks(), 1);
  EXPECT_EQ(RoundTrips(), 0);
}

// ---- The round-trip-time log

// The process's diagnostics go to an owner-only file in the documents folder named by the connection
// (native, direct, no player: no LAN/WAN part) and the date; the stop closes it.
TEST_F(StreamInfoControllerTest, RoundTripLogIsAnOwnerOnlyFile) {
  m_navigator->withPlayer = false;
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  m_stats->redirectNSLogToDocumentFolder();
  std::fprintf(stderr, "rtt-line\n");
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ASSERT_TRUE(m_stats->m_rttLogFile);
  m_stats->stopStatistics();
  EXPECT_FALSE(m_stats->m_rttLogFile);
  std::vector<std::filesystem::path> logs;
  for (const auto& e : std::filesystem::directory_iterator(PL::FileManager::DocumentsDirectory()))
    if (e.path().filename().string().rfind("RTT_", 0) == 0) logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u);
  const std::string name = logs[0].filename().string();
  const bool wifi = m_navigator->wifi;
  EXPECT_EQ(name.rfind(wifi ? "RTT_Asf_Tcp_Wifi__" : "RTT_Asf_Tcp_3G__", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".log");
  struct stat st {};
  ASSERT_EQ(::stat(logs[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(logs[0]);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "rtt-line");
}

}  // namespace
}  // namespace Streaming_Test
