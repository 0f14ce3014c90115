// The streaming screen's parts each built on their own beside a screen: the swipe a drag makes, the
// statistics line's text, the HTTP player's playlist address and its answers to flushes, and the bar
// presenter's reaction to a tap and its hide timer.
#include <chrono>
#include <optional>
#include <string>

#include "Streaming/NUIStreamingView.h"
#include "app/Streaming/StreamingFixture.h"
#include "platform/RunLoop.h"

namespace Streaming_Test {
namespace {

using namespace std::chrono_literals;

// The main loop's clock, the clock the HTTP player reads, `seconds` ago.
SE_Platform::RunLoop::Clock::time_point LoopTimeAgo(double seconds) {
  return SE_Platform::RunLoop::Main().Now() -
         std::chrono::duration_cast<SE_Platform::RunLoop::Clock::duration>(std::chrono::duration<double>(seconds));
}

TEST(StreamingGestures, TheSwipeOfADrag) {
  struct Case {
    double dx, dy;
    int32_t swipe;
  };
  using G = NUIStreamingGestures;
  const Case cases[] = {
      {40, 0, G::kSwipeRight},    {-40, 0, G::kSwipeLeft},    {39, 0, G::kSwipeNone},   {0, -30, G::kSwipeUp},
      {0, 30, G::kSwipeDown},     {0, 29, G::kSwipeNone},     {40, 100, G::kSwipeRight}, {40, 101, G::kSwipeDown},
      {-41, -101, G::kSwipeUp},   {80, 30, G::kSwipeRight},   {39, 30, G::kSwipeDown},  {81, 101, G::kSwipeNone},
      {-80, 29, G::kSwipeLeft},   {0, 0, G::kSwipeNone},      {200, -100, G::kSwipeRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    for (const PL::Point start : {PL::Point{240, 120}, PL::Point{0, 0}}) {
      EXPECT_EQ(G::SwipeOf(start, {start.x + c.dx, start.y + c.dy}), c.swipe);
    }
  }
}

// The overlay's text: parts left out while not known; RTT only above 0.
TEST(StreamStatisticsText, Table) {
  struct Row {
    int32_t fps, bitrate, width, height, mari, rtt, type, protocol;
    float rate;
    const char* text;
  };
  const Row rows[] = {
      {-1, 1500, 1280, 720, 3, 40, 3, 2, 0.9f,
       "Conn= 3, BitRate= 1500, Res= 1280 X 720, Mari= 3, PlayRate= 0.90, RTT= 40 ms"},
      {-1, 1500, -1, -1, 3, 0, 4, 2, 1.0f, "Conn= 4, BitRate= 1500, Mari= 3, PlayRate= 1.00"},
      {2997, 800, 320, 240, -1, -1, 1, 1, 0, "Conn= 1, FPS= 29.97, BitRate= 800, Res= 320 X 240"},
      {-1, -1, 320, -1, -1, 7, 2, 1, 0, "Conn= 2, , RTT= 7 ms"},
  };
  for (const Row& r : rows) {
    NUIStreamInfo info;
    info.mFrameRate = r.fps;
    info.mBitRate = r.bitrate;
    info.mDisPlayWidth = r.width;
    info.mDisplayHeight = r.height;
    info.mMariProfile = r.mari;
    info.mRoundTripTime = r.rtt;
    info.m_lStreamType = r.type;
    EXPECT_EQ(NUIStreamingLabels::StreamInfoText(info, r.protocol, r.rate), r.text);
  }
}

class StreamingParts : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    m_view = PL::Make<NUIStreamingView>(&m_commands, false);
  }
  void TearDown() override {
    m_view.Reset();
    StreamingTest::TearDown();
  }
  PL::Ref<NUIStreamingView> m_view;
};

TEST_F(StreamingParts, ThePlaylistAddressCountsTheStarts) {
  struct Case {
    const char* base;
    int32_t counter;
    const char* address;
  };
  const Case cases[] = {
      {"http://127.0.0.1/live", -1, "http://127.0.0.1/live--1.m3u8"},
      {"http://127.0.0.1/live", 0, "http://127.0.0.1/live-0.m3u8"},
      {"http://127.0.0.1/live-", 12, "http://127.0.0.1/live-12.m3u8"},
      {"", 3, "-3.m3u8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    NUIStreamingHttpPlayer player(*m_view);
    player.setURLforHttpStreaming(c.base);
    player.mHttpStreamCounter = c.counter;
    EXPECT_EQ(player.getActualUrl(), c.address);
  }
}

// The answer to a flush and the state it leaves, for every reason, player state and time since the last
// start; a change pause (state 2) also refuses a channel change for the next 3 s.
TEST_F(StreamingParts, FlushAnswersForEveryReasonStateAndStartTime) {
  struct Case {
    int32_t protocol, reason, state;
    std::optional<double> startedAgo;  // seconds since the last start, or never started
    bool answer;
    int32_t stateAfter;
    bool channelRefusedAfter;
  };
  constexpr int32_t H = EStreamingProtocolHttp, N = EStreamingProtocolNative;
  const Case cases[] = {
      {N, 0, 1, 0.5, true, 1, false},         // the native stream always flushes
      {N, 5, 1, std::nullopt, true, 1, false},
      {H, 0, 1, std::nullopt, true, 2, true},  // a channel change pauses a playing player
      {H, 0, 0, std::nullopt, true, 0, false},
      {H, 0, 1, 2.5, false, 1, true},          // refused within 3 s of a start
      {H, 0, 1, 3.0, false, 1, true},          // ... up to and including 3 s
      {H, 1, 1, 3.5, true, 2, true},
      {H, 1, 2, 3.5, true, 2, false},
      {H, 2, 1, 1.0, true, 2, true},           // an input change pauses even just after a start
      {H, 2, 0, 1.0, false, 0, true},
      {H, 2, 2, std::nullopt, true, 2, false},
      {H, 5, 1, 1.0, true, 0, true},           // a stop stops the player at once
      {H, 6, 2, std::nullopt, true, 0, false},
      {H, 3, 1, 1.0, false, 1, true},          // any other reason only answers
      {H, 3, 1, 4.0, true, 1, false},
  };
  // A clock reading (the machine's uptime on the monotonic clock) at which 3 s, taken as floating-point seconds,
  // came out a little longer than 3.0.
  Loop().UseManualClock(std::chrono::system_clock::from_time_t(1700000000),
                        SE_Platform::RunLoop::Clock::time_point(std::chrono::nanoseconds(1026245211760)));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "protocol " << c.protocol << " reason " << c.reason << " state " << c.state);
    m_view->mStreamingProtocol = c.protocol;
    NUIStreamingHttpPlayer player(*m_view);
    player.mMoviePlayerState = c.state;
    if (c.startedAgo) player.mPlayerStartTime = LoopTimeAgo(*c.startedAgo);
    EXPECT_EQ(player.FlushForHttpStreaming(c.reason), c.answer);
    EXPECT_EQ(player.mMoviePlayerState, c.stateAfter);
    if (c.protocol == H) EXPECT_EQ(!player.FlushForHttpStreaming(0), c.channelRefusedAfter);
  }
}

// A tap hides a shown bar and shows a hidden one, unless a bar button's fade is under way.
TEST_F(StreamingParts, ATapTogglesTheBarUnlessAButtonsFadeRuns) {
  struct Case {
    bool visible, buttonPressed;
    bool visibleAfter, barHiddenAfter, fadeStarted;
  };
  const Case cases[] = {
      {true, false, false, true, true},
      {true, true, false, true, true},
      {false, false, true, false, true},
      {false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "visible " << c.visible << " pressed " << c.buttonPressed);
    m_view->mBarView->GetLayer()->RemoveAllAnimations();
    m_view->mBarView->SetHidden(!c.visible);
    NUIStreamingBarPresenter bar(*m_view);
    bar.mIsBarVisible = c.visible;
    bar.mButtonPressed = c.buttonPressed;
    bar.togglePerTap();
    EXPECT_EQ(bar.mIsBarVisible, c.visibleAfter);
    EXPECT_EQ(m_view->mBarView->IsHidden(), c.barHiddenAfter);
    EXPECT_EQ(m_view->mBarView->GetLayer()->AnimationForKey(NUIStreamingView::kFadeAnimationKey) != nullptr,
              c.fadeStarted);
  }
}

// The hide timer hides the bar 5 s after it starts, and only while the screen is in a view.
TEST_F(StreamingParts, TheHideTimerHidesTheBarOnlyWhileTheScreenIsShown) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown);
    PL::Ref<PL::View> parent = PL::Make<PL::View>(PL::Rect(0, 0, 480, 320));
    auto view = PL::Make<NUIStreamingView>(&m_commands, false);
    if (shown) parent->AddSubview(view.Get());
    view->mBarPresenter->stopTimer();  // the screen's own presenter stays out of the way
    NUIStreamingBarPresenter bar(*view);
    bar.mIsBarVisible = true;
    bar.reStartTimer();
    Advance(4900ms);
    EXPECT_TRUE(bar.mIsBarVisible);
    bar.volumeChanged();  // a use of the bar starts the 5 s again
    Advance(4900ms);
    EXPECT_TRUE(bar.mIsBarVisible);
    Advance(200ms);
    EXPECT_EQ(bar.mIsBarVisible, !shown);
    EXPECT_EQ(view->mBarView->IsHidden(), shown);
    EXPECT_FALSE(bar.mBarViewTimer);
    view->mBarView->GetLayer()->RemoveAllAnimations();
  }
  EXPECT_TRUE(m_commands.commands.empty());
}

}  // namespace
}  // namespace Streaming_Test
