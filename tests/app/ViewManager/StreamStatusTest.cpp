// Stream status on the main thread: the picture-flag table (aspect, audio only, signal), the state-flag
// precedence, bit-rate counting, player restarts at most once per two seconds, the unsupported-model notice
// on every tenth report, the switch to the streaming view with the rating prompt and the statistics timers,
// the stream's stops ending the statistics, and the HDMI notice with its "do not show again" kept across a
// restart. The view manager holds the real player; the HDMI table's connected device is a small stand-in
// that answers only its inputs. (The statistics themselves are tested on their controller alone:
// tests/app/Streaming/StreamInfoControllerTest.cpp.)
#include "Player/Tavrabox.h"
#include "Player/VideoInput.h"
#include "Settings/Raterbell.h"
#include "Streaming/NUIStreamInfoController.h"
#include "app/ViewManager/StreamingFixture.h"
#include "app/ViewManager/RefusingPlayerDevice.h"
#include "app/ViewManager/StatusDeviceDouble.h"
#include "platform/ui/UserDefaults.h"

#include <unistd.h>

namespace NUI_Test {
namespace {

using Device = StatusDeviceDouble;

class StreamStatusTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    Raterbell::resetSignificantCount();
  }
  Device* Connect() {
    auto* d = SE_InitNewObject(new Device());
    m_vm->mHandles.mSDK_TavraBox.Attach(d);
    return d;
  }
};

// Every combination of the picture-flag bits the view reads (0, 1, 2, 9 and the unread bit 3), checked
// against the aspect, audio-only and signal rules.
TEST_F(StreamStatusTest, PictureFlagTable) {
  StartPlayer();
  ASSERT_FALSE(HasFatalFailure());
  m_vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, 0);
  const uint32_t bits[] = {0x1, 0x2, 0x4, 0x8, 0x200};
  for (uint32_t combo = 0; combo < 32; ++combo) {
    uint32_t flags = 0;
    for (int b = 0; b < 5; ++b)
      if (combo & (1u << b)) flags |= bits[b];
    SCOPED_TRACE(flags);
    m_streaming->mCalls.clear();
    m_vm->streamStatusController()->setStreamInfo(Info(flags, 0).Get());
    const bool aspectKnown = (flags & 0x6) != 0;
    const bool is43 = (flags & 0x2) != 0 || !(flags & 0x4);
    EXPECT_EQ(m_vm->streamStatusController()->setStreamingAspectRatio(flags), aspectKnown);
    EXPECT_EQ(m_streaming->mContent_Is_4_3(), is43);
    EXPECT_EQ(m_streaming->mAudioOnlyChannel, !aspectKnown && (flags & 0x1));
    const bool locked = !(flags & 0x200);
    EXPECT_EQ(NUIStreamStatusController::isVideoLockPresentInHLS(flags), locked);
    EXPECT_EQ(Calls(m_streaming.Get(), locked ? "SetVideoSignalState:YES WithEvent:-1"
                                              : "SetVideoSignalState:NO WithEvent:2"),
              1u);
  }
  // The examples: 1 is audio only and 4:3; 0x203 is 4:3, not audio only, no signal.
  m_vm->streamStatusController()->setStreamInfo(Info(1, 0).Get());
  EXPECT_TRUE(m_streaming->mContent_Is_4_3());
  EXPECT_TRUE(m_streaming->mAudioOnlyChannel);
  m_streaming->mCalls.clear();
  m_vm->streamStatusController()->setStreamInfo(Info(0x203, 0).Get());
  EXPECT_TRUE(m_streaming->mContent_Is_4_3());
  EXPECT_FALSE(m_streaming->mAudioOnlyChannel);
  EXPECT_EQ(Calls(m_streaming.Get(), "SetVideoSignalState:NO WithEvent:2"), 1u);
}

// The state flags: ready wins over no communication, which wins over the stop request; each action in
// main state 18.
TEST_F(StreamStatusTest, StateFlagPrecedence) {
  StartPlayer();
  ASSERT_FALSE(HasFatalFailure());
  struct Row {
    uint32_t state;
    bool start, restart, flush;
  };
  const Row rows[] = {
      {0, false, false, false}, {1, true, false, false}, {2, false, true, true}, {3, true, false, false},
      {4, false, false, true},  {5, true, false, false}, {6, false, true, true}, {7, true, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    m_vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, 0);
    m_vm->streamStatusController()->mRestartPlayerTime.reset();
    m_streaming->mCalls.clear();
    m_vm->mSession.mRecordedCalls.clear();
    m_vm->mSession.mVideoQualityType = 2;
    m_vm->analyticsRecorder()->m_bFirstFrameRendered = false;
    m_vm->analyticsRecorder()->mReporterCount->mTimeWhenFirstFrameRendered = 0;
    ArmHttpPlayer(m_streaming.Get());
    const int32_t counter = m_streaming->mHttpPlayer->mHttpStreamCounter;
    m_vm->streamStatusController()->setStreamInfo(Info(0x4, row.state).Get());
    // A start or a restart asks for the next playlist; either and the stop drop the old player.
    EXPECT_EQ(m_streaming->mHttpPlayer->mHttpStreamCounter, counter + (row.start || row.restart ? 1 : 0));
    EXPECT_EQ(!m_streaming->mHttpPlayer->mMoviePlayer, row.start || row.restart || row.flush);
    // Ready (not the restart) takes the time till play and the first frame's time.
    EXPECT_EQ(m_vm->analyticsRecorder()->m_bFirstFrameRendered, row.start);
    EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->mTimeWhenFirstFrameRendered != 0, row.start);
    // The HLS quality was taken from the player (its profile, or high when that cannot be read).
    EXPECT_NE(m_vm->mSession.mVideoQualityType, 2);
  }
  // Outside main states 5 and 18 neither restart nor flush happens.
  m_vm->setMainState(EMainStateHome, 0, 0);
  ArmHttpPlayer(m_streaming.Get());
  const int32_t counter = m_streaming->mHttpPlayer->mHttpStreamCounter;
  m_vm->streamStatusController()->setStreamInfo(Info(0x4, 2).Get());
  m_vm->streamStatusController()->setStreamInfo(Info(0x4, 4).Get());
  EXPECT_EQ(m_streaming->mHttpPlayer->mHttpStreamCounter, counter);
  EXPECT_TRUE(m_streaming->mHttpPlayer->mMoviePlayer);
}

// Both stops of the stream end the statistics: the two timers and the round-trip-time log.
TEST_F(StreamStatusTest, StreamStopsEndTheStatistics) {
  struct Row {
    const char* name;
    void (*stop)(NUIViewManager& vm);
  };
  const Row rows[] = {
      {"stop", [](NUIViewManager& vm) { vm.stopStreaming(true, false); }},
      {"stop and drop the streaming screens",
       [](NUIViewManager& vm) { vm.stopStreamingAndDeleteStreamingViews(true, false); }},
  };
  m_vm->mHandles.mDataArchiver->mConfigData->mShowStreamStats = true;
  NUIStreamInfoController* stats = m_vm->streamInfoController();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    stats->createStreamInfoAndRttRefreshTimer();
    const PL::Ref<PL::Timer> info = stats->mStreamInfoTimer, rtt = stats->mRttRefreshTimer;
    ASSERT_TRUE(info && rtt);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    stats->redirectNSLogToDocumentFolder();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ASSERT_TRUE(stats->m_rttLogFile);
    row.stop(*m_vm);
    EXPECT_FALSE(stats->mStreamInfoTimer);
    EXPECT_FALSE(stats->mRttRefreshTimer);
    EXPECT_FALSE(info->IsValid());
    EXPECT_FALSE(rtt->IsValid());
    EXPECT_FALSE(stats->m_rttLogFile);
  }
}

// Without the player, the streaming view or the settings record nothing is read or changed.
TEST_F(StreamStatusTest, NothingWithoutPlayerOrView) {
  m_vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, 0);
  m_vm->streamStatusController()->setStreamInfo(Info(1, 1, 500, 7).Get());
  EXPECT_TRUE(m_streaming->mCalls.empty());
  EXPECT_EQ(m_vm->streamStatusController()->mHTTPStreamBitrate, 0);
  m_vm->streamStatusController()->checkIfAudioOnlyChannel(5);
  EXPECT_TRUE(m_streaming->mCalls.empty());
}

// A lower bit rate raises counter 15 once (only while counting is allowed); an equal or higher one does not.
TEST_F(StreamStatusTest, BitRateDropIsCounted) {
  StartPlayer();
  ASSERT_FALSE(HasFatalFailure());
  m_vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, 0);
  struct Row {
    const char* name;
    std::optional<uint32_t> bitrate;
    bool privacy;
    int32_t counted;  // counter 15 after the report
    int32_t viewRate;
  };
  const Row rows[] = {
      {"first report above 0", 900, true, 0, 900},  {"equal", 900, true, 0, 900},
      {"higher", 1200, true, 0, 1200},              {"lower", 600, true, 1, 600},
      {"lower, counting off", 300, false, 1, 300},  {"no bit rate", std::nullopt, true, 1, 300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = row.privacy;
    m_vm->streamStatusController()->setStreamInfo(Info(0x4, 0, row.bitrate, 77).Get());
    EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->mIntPropArray[15], row.counted);
    EXPECT_EQ(m_streaming->mHttpBitrate, row.viewRate);
    EXPECT_EQ(m_vm->streamStatusController()->mHTTPStreamBitrate, row.viewRate);
    EXPECT_EQ(m_vm->streamInfoController()->mHTTPStreamResolution, 77);
  }
}

// Two no-communication reports 1.5 s apart restart the platform player once; a third 2.5 s after the
// first restarts it again.
TEST_F(StreamStatusTest, NoCommunicationRestartsAtMostOncePerTwoSeconds) {
  StartPlayer();
  ASSERT_FALSE(HasFatalFailure());
  m_vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, 0);
  ArmHttpPlayer(m_streaming.Get());
  const int32_t counter = m_streaming->mHttpPlayer->mHttpStreamCounter;
  m_vm->streamStatusController()->setStreamInfo(Info(0x4, 2).Get());
  EXPECT_EQ(m_streaming->mHttpPlayer->mHttpStreamCounter, counter + 1);
  EXPECT_FALSE(m_streaming->mHttpPlayer->mMoviePlayer);
  Advance(1500ms);
  ArmHttpPlayer(m_streaming.Get());
  m_vm->streamStatusController()->setStreamInfo(Info(0x4, 2).Get());
  EXPECT_EQ(m_streaming->mHttpPlayer->mHttpStreamCounter, counter + 1);  // neither restarted nor flushed
  EXPECT_TRUE(m_streaming->mHttpPlayer->mMoviePlayer);
  Advance(1000ms);
  m_vm->streamStatusController()->setStreamInfo(Info(0x4, 2).Get());
  EXPECT_EQ(m_streaming->mHttpPlayer->mHttpStreamCounter, counter + 2);
  EXPECT_FALSE(m_streaming->mHttpPlayer->mMoviePlayer);
}

// The notice shows at the 1st, 11th, 21st ... report; a count above 9 starts again at 0; the count is
// written to the archive every time.
TEST_F(StreamStatusTest, UnsupportedModelNoticeOnEveryTenthReport) {
  m_vm->mHandles.mDataArchiver->mConfigData->mLegacyBoxUpdateUrl = "http://update.example.invalid/";
  struct Row {
    uint32_t before;
    bool notice;
    uint32_t after;
  };
  const Row rows[] = {{0, true, 1}, {1, false, 2}, {9, false, 10}, {10, true, 1}, {250, true, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    m_vm->mHandles.mDataArchiver->mMiscData->mUnSupportedBoxConnectionCount = row.before;
    m_vm->streamStatusController()->handleUnsupportedTBModel();
    ASSERT_EQ(Alerts().size(), row.notice ? 1u : 0u);
    if (row.notice) {
      NUICustomAlertView* a = Alerts()[0];
      EXPECT_EQ(a->mTitle(), nullptr);
      EXPECT_EQ(MessageOf(a), "TavraBoxModelDeprecatedText");
    }
    EXPECT_EQ(m_vm->mHandles.mDataArchiver->mMiscData->mUnSupportedBoxConnectionCount, row.after);
    NUIDataArchiver reread;
    EXPECT_EQ(reread.mMiscData->mUnSupportedBoxConnectionCount, row.after);
  }
}

// The HDMI notice's conditions, each on its own: an HDMI input (type 8) whose picture is not known (4043
// not 1) and whose paired input (4045) does not exist, with the user default still 0.
TEST_F(StreamStatusTest, HDMINoticeConditions) {
  struct Row {
    const char* name;
    std::optional<std::map<int32_t, int32_t>> input;
    std::optional<int32_t> inputCount;
    int64_t dontShow;
    bool shown;
  };
  const Row rows[] = {
      {"HDMI, nothing paired", std::map<int32_t, int32_t>{{4002, 8}, {4043, 0}, {4045, -1}}, 3, 0, true},
      {"no input", std::nullopt, 3, 0, false},
      {"not HDMI", std::map<int32_t, int32_t>{{4002, 1}, {4043, 0}, {4045, -1}}, 3, 0, false},
      {"type unreadable", std::map<int32_t, int32_t>{{4043, 0}, {4045, -1}}, 3, 0, false},
      {"picture known", std::map<int32_t, int32_t>{{4002, 8}, {4043, 1}, {4045, -1}}, 3, 0, false},
      {"4043 and 4045 unreadable", std::map<int32_t, int32_t>{{4002, 8}}, 3, 0, true},
      {"paired input exists", std::map<int32_t, int32_t>{{4002, 8}, {4045, 2}}, 3, 0, false},
      {"paired input beyond the list", std::map<int32_t, int32_t>{{4002, 8}, {4045, 3}}, 3, 0, true},
      {"paired input, no list", std::map<int32_t, int32_t>{{4002, 8}, {4045, 0}}, std::nullopt, 0, true},
      {"paired input, list of 0", std::map<int32_t, int32_t>{{4002, 8}, {4045, 0}}, 0, 0, true},
      {"user chose not to see it", std::map<int32_t, int32_t>{{4002, 8}}, 3, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    Device* d = Connect();
    d->input = row.input;
    d->inputCount = row.inputCount;
    PL::UserDefaults::Standard().SetInteger(NUIStreamStatusController::kDontShowHDMINagKey, row.dontShow);
    m_vm->streamStatusController()->showHDMINagDialog();
    const auto alerts = Alerts();
    ASSERT_EQ(alerts.size(), row.shown ? 1u : 0u);
    if (row.shown) {
      EXPECT_EQ(MessageOf(alerts[0]), "HDMINagMessage");
      EXPECT_TRUE(alerts[0]->mAutoDismiss());
      EXPECT_NE(alerts[0]->mDelegate(), nullptr);
    }
  }
}

// "Do not show again" (the second button) is written to the user defaults at once and lasts across a
// restart; the first button changes nothing.
TEST_F(StreamStatusTest, HDMINoticeDoNotShowAgainLastsAcrossRestart) {
  PL::UserDefaults::Standard().SetInteger(NUIStreamStatusController::kDontShowHDMINagKey, 0);
  Device* d = Connect();
  d->input = std::map<int32_t, int32_t>{{4002, 8}};
  m_vm->streamStatusController()->showHDMINagDialog();
  ASSERT_EQ(Alerts().size(), 1u);
  Alerts()[0]->button1Clicked();
  Turn();
  EXPECT_EQ(PL::UserDefaults::Standard().Integer(NUIStreamStatusController::kDontShowHDMINagKey), 0);
  m_vm->streamStatusController()->showHDMINagDialog();
  ASSERT_EQ(Alerts().size(), 1u);
  Alerts()[0]->button2Clicked();
  Turn();
  // A restart: the defaults are read again from their file.
  PL::UserDefaults::ResetStandard();
  EXPECT_EQ(PL::UserDefaults::Standard().Integer(NUIStreamStatusController::kDontShowHDMINagKey), 1);
  for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
  m_vm->streamStatusController()->showHDMINagDialog();
  EXPECT_TRUE(Alerts().empty());
}

// From main state 5 a ready report switches to the streaming view: the rating prompt for the listed models,
// the bars hidden before the gesture help was shown, the statistics timers when configured, the HDMI
// notice, and the platform player started.
TEST_F(StreamStatusTest, ReadySwitchesToTheStreamingView) {
  StartPlayer();
  ASSERT_FALSE(HasFatalFailure());
  struct Row {
    const char* name;
    int32_t model;
    bool promptDue, gestureShown, stats;
    bool barsHidden, reviewRecorded;
    int32_t significant;
  };
  const Row rows[] = {
      {"listed model, prompt shows", 13, true, true, true, true, false, 1},
      {"listed model, no prompt", 7, false, true, false, false, true, 1},
      {"other model", 3, true, true, false, false, true, 0},
      {"gesture help not shown yet", 3, false, false, true, true, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Four events counted before: the fifth makes the prompt due.
    PL::UserDefaults::Standard().SetInteger(Raterbell::kSignificantEventCount, row.promptDue ? 4 : 0);
    m_vm->mHandles.mDataArchiver->mMiscData->mGestureViewShown = row.gestureShown;
    m_vm->mHandles.mDataArchiver->mConfigData->mShowStreamStats = row.stats;
    m_vm->streamInfoController()->stopStatistics();
    if (!m_vm->mConnectView) {
      m_vm->mConnectView = PL::Make<NUIConnectView>("ConnectingText", m_vm.Get(), PL::Value());
      Root()->AddSubview(m_vm->mConnectView);
    }
    m_streaming = PL::Make<NUIStreamingView>(m_vm.Get(), false);
    m_streaming->SetFrame(PL::Screen::Main().Bounds());
    m_vm->mStreamingView = m_streaming;
    Device* d = Connect();
    d->model = row.model;
    d->input = std::map<int32_t, int32_t>{{4002, 8}};
    PL::UserDefaults::Standard().SetInteger(NUIStreamStatusController::kDontShowHDMINagKey, 0);
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    m_vm->mSession.mRecordedCalls.clear();
    m_vm->analyticsRecorder()->m_ReviewPromptFieldLogged = false;
    m_vm->setMainState(EMainStateConnecting, 0, 0);

    ArmHttpPlayer(m_streaming.Get());
    const int32_t counter = m_streaming->mHttpPlayer->mHttpStreamCounter;
    m_vm->streamStatusController()->setStreamInfo(Info(0x4, 1).Get());
    EXPECT_EQ(m_vm->mStage->mMainState, EMainStateStreaming);
    EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateVideoOnly);
    // The bars are hidden before the view is first shown (which marks the bar visible again for its
    // auto-hide timer), so the hidden bar is what shows.
    EXPECT_EQ(m_streaming->mBarView->IsHidden(), row.barsHidden);
    // The review prompt's field ("no prompt") is logged once per session.
    EXPECT_EQ(m_vm->analyticsRecorder()->m_ReviewPromptFieldLogged, row.reviewRecorded);
    EXPECT_EQ(PL::UserDefaults::Standard().Integer(Raterbell::kSignificantEventCount),
              (row.promptDue ? 4 : 0) + row.significant);
    EXPECT_EQ(m_streaming->mHttpPlayer->mHttpStreamCounter, counter + 1);  // the movie player started
    EXPECT_EQ(bool(m_vm->streamInfoController()->mStreamInfoTimer), row.stats);
    EXPECT_EQ(bool(m_vm->streamInfoController()->mRttRefreshTimer), row.stats);
    EXPECT_EQ(Alerts().size(), 1u);  // the HDMI notice
    // The switch ends on the loop: the streaming view replaces the connect view.
    Settle();
    ASSERT_FALSE(m_vm->mConnectView);
    EXPECT_EQ(m_streaming->Superview(), Root());
    // The rating prompt, posted by the count, is up (the HDMI notice beside it).
    EXPECT_EQ(Alerts().size(), row.barsHidden && row.model == 13 ? 2u : 1u);
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    if (row.stats) {
      Advance(5s);
      Turn();
      // The statistics tick showed its overlay (HTTP live streaming: type 3 or 4, the play rate).
      ASSERT_TRUE(m_streaming->mLabels->mStreamInfoLabel);
      EXPECT_EQ(m_streaming->mLabels->mStreamInfoLabel->Text().rfind("Conn= ", 0), 0u);
      // A second ready report in main state 18 makes no second pair of timers.
      PL::Timer* first = m_vm->streamInfoController()->mStreamInfoTimer.Get();
      m_vm->streamStatusController()->setStreamInfo(Info(0x4, 1).Get());
      EXPECT_EQ(m_vm->streamInfoController()->mStreamInfoTimer.Get(), first);
    }
    m_streaming->RemoveFromSuperview();
  }
}

}  // namespace
}  // namespace NUI_Test
