// Whole chains through the media controller, fed with ffmpeg-made fixtures as the device simulator sends
// them: the live chain reading the receive ring, the rebuild with the demultiplexer's decoder roles, and
// pictures reaching the user interface's callbacks on a run loop.
#include <gtest/gtest.h>

#include "Base/PlayerResults.h"
#include "Codecs/CodecFixtures.h"
#include "MediaChainSupport.h"
#include "MediaEngine/Components/VideoRenderer.h"
#include "MediaEngine/MediaResults.h"
#include "platform/AudioQueue.h"
#include "support/TempDir.h"

using namespace SE_ChainTest;

namespace {

class LiveChainFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ctrl.Attach(SE::ISE_MediaCtrl::SE_CreateMediaCtrl());
    ASSERT_TRUE(m_ctrl);
    m_player.ctrl = m_ctrl.Get();
    ASSERT_EQ(m_ctrl->SE_Initialize(&m_player), SE::SE_PLAYER_OK);
    SE::ISE_VideoControls* vc = nullptr;
    ASSERT_EQ(m_ctrl->SE_GetVideoControls(&vc), SE::SE_PLAYER_OK);
    m_video.Attach(vc);
    const SE_VideoData data = m_screen.Data(m_loop.Loop());
    ASSERT_EQ(m_video->SetVideoWindow(&data, _SE_Rect{0, 0, 320, 240}), SE::SE_PLAYER_OK);
  }
  void TearDown() override {
    if (static_cast<CSE_MediaCtrl*>(m_ctrl.Get())->Controller()) m_ctrl->SE_Stop();
    m_feed.Stop();
    SE_Platform::AudioOutputDevice::SetTap({});
  }
  // Builds and starts the live chain on the fed ring.
  void StartLive(const std::string& script) {
    ASSERT_TRUE(m_feed.Start(script)) << m_feed.PeerError();
    ASSERT_EQ(m_ctrl->SE_BuildChain(SE::SE_CHAIN_LIVE), SE::SE_PLAYER_OK);
    ASSERT_EQ(m_ctrl->SE_SetDataBuffer(m_feed.Ring(), nullptr), SE::SE_PLAYER_OK);
    ASSERT_EQ(m_ctrl->SE_Start(), SE::SE_PLAYER_OK);
  }
  SE_VideoRenderer* Renderer(uint32_t row) {
    ISE_Component* c = nullptr;
    auto ctl = static_cast<CSE_MediaCtrl*>(m_ctrl.Get())->Controller();
    return ctl && ctl->SE_GetComponent(row, &c) == 0 ? dynamic_cast<SE_VideoRenderer*>(c) : nullptr;
  }

  // Sound that reached the output device (frames of non-silent 16-bit samples).
  void TapSound() {
    SE_Platform::AudioOutputDevice::SetTap([this](const SE_Platform::AudioStreamFormat& f, const uint8_t* d, uint32_t n,
                                                  uint32_t) {
      const auto* s = reinterpret_cast<const int16_t*>(d);
      uint64_t loud = 0;
      for (uint32_t i = 0; i < n / 2; ++i) loud += (s[i] > 256 || s[i] < -256);
      m_soundFrames += n / (f.bytesPerFrame ? f.bytesPerFrame : 1);
      m_loudSamples += loud;
    });
  }
  // Plays until n pictures were drawn, checking every drawn picture's clock offset.
  void ExpectPicturesInStep(size_t n) {
    std::vector<int32_t> offsets;
    std::mutex lock;
    m_screen.SetOnDraw([&](uint32_t, uint32_t, const uint8_t*) {
      if (SE_VideoRenderer* r = Renderer(m_videoRow)) {
        std::lock_guard<std::mutex> g(lock);
        offsets.push_back(r->LastDrawnOffset());
      }
    });
    const bool drawn = m_screen.WaitDraws(n, 120s);
    uint32_t dropped = 0, sinceFirst = 0;
    if (SE_VideoRenderer* r = Renderer(m_videoRow)) {
      dropped = r->DroppedCount();
      r->GetParameter(SE_ME_VIDEO_SINCE_FIRST, 4, &sinceFirst);
    }
    ASSERT_TRUE(drawn) << "drawn " << m_screen.Draws() << ", dropped " << dropped << ", queued "
                       << (Renderer(m_videoRow) ? Renderer(m_videoRow)->QueuedCount() : 0) << ", sound frames "
                       << m_soundFrames.load() << ", aspects " << m_screen.Aspects().size();
    m_screen.SetOnDraw(nullptr);
    std::lock_guard<std::mutex> g(lock);
    for (int32_t o : offsets) {
      EXPECT_GE(o, -45);
      EXPECT_LE(o, 44);
    }
  }

  SE_Test::TempDir m_dir{true};
  std::atomic<uint64_t> m_soundFrames{0};
  std::atomic<uint64_t> m_loudSamples{0};
  uint32_t m_videoRow = 5;
  MainLoop m_loop;
  Screen m_screen;
  PlayerStandIn m_player;
  LiveFeed m_feed;
  SE_Ref<SE::ISE_MediaCtrl> m_ctrl;
  SE_Ref<SE::ISE_VideoControls> m_video;
};

TEST_F(LiveChainFixture, PlaysWithSoundAndPicturesInStepThenStops) {
  TapSound();
  StartLive(R"({"file": "h264_aac", "pace": "sendtime", "repeat": 10, "at_end": "hold"})");
  SE_DemuxMediaParams params;
  ASSERT_TRUE(m_player.TakeDecoders(params));
  EXPECT_STREQ(params.audioRole, "aacdecoder");
  EXPECT_STREQ(params.videoRole, "h264decoder");
  ASSERT_EQ(m_ctrl->SE_ReBuildChain(params.audioPresent, params.videoPresent, params.audioRole, params.videoRole),
            SE::SE_PLAYER_OK);
  ExpectPicturesInStep(30);
  EXPECT_TRUE(m_player.WaitEvent(SE_EVT_PLAYBACK_STARTED));
  EXPECT_TRUE(m_player.WaitEvent(SE_EVT_VIDEO_PRESENTED));
  EXPECT_GT(m_soundFrames.load(), 32000u / 2);  // at least half a second of the 32 kHz sound was played
  EXPECT_GT(m_loudSamples.load(), 0u);          // and it was the sine, not silence
  EXPECT_EQ(m_screen.LastWidth(), 160u);
  uint32_t level = 0;
  EXPECT_EQ(m_ctrl->GetParameterMediaChain(SE_ME_BUFFERED_MS, 4, &level), 0);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(m_ctrl->SE_Stop(), SE::SE_PLAYER_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
}

TEST_F(LiveChainFixture, FileChainPlaysWithSoundAndPicturesInStep) {
  const std::string path = SE_Test::Fixture("h264_wma2_60s");
  ASSERT_FALSE(path.empty());
  TapSound();
  ASSERT_EQ(m_ctrl->SE_BuildChain(SE::SE_CHAIN_FILE), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_ctrl->SE_SetDataBuffer(nullptr, path.c_str()), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_ctrl->SE_Start(), SE::SE_PLAYER_OK);
  SE_DemuxMediaParams params;
  ASSERT_TRUE(m_player.TakeDecoders(params));
  ASSERT_EQ(m_ctrl->SE_ReBuildChain(params.audioPresent, params.videoPresent, params.audioRole, params.videoRole),
            SE::SE_PLAYER_OK);
  ExpectPicturesInStep(10);
  EXPECT_GT(m_soundFrames.load(), 0u);
  EXPECT_GT(m_loudSamples.load(), 0u);
  EXPECT_EQ(m_ctrl->SE_Stop(), SE::SE_PLAYER_OK);
}

TEST_F(LiveChainFixture, VideoOnlyStreamReachesTheRendererAndStops) {
  m_videoRow = 3;
  StartLive(R"({"file": "h264_only", "pace": "sendtime", "repeat": 3, "at_end": "hold"})");
  SE_DemuxMediaParams params;
  ASSERT_TRUE(m_player.TakeDecoders(params));
  EXPECT_EQ(params.audioPresent, 0);
  EXPECT_EQ(params.videoPresent, 1);
  EXPECT_STREQ(params.videoRole, "h264decoder");
  ASSERT_EQ(m_ctrl->SE_ReBuildChain(params.audioPresent, params.videoPresent, params.audioRole, params.videoRole),
            SE::SE_PLAYER_OK);
  ASSERT_TRUE(m_screen.WaitAspect());
  const auto aspect = m_screen.Aspects().front();
  EXPECT_EQ(aspect.w, 160.0f);
  EXPECT_EQ(aspect.h, 120.0f);
  EXPECT_EQ(aspect.colour, SE_ME_COLOUR_BGRA);
  // Without sound nothing drives the clock: pictures wait 2 s, then go by unshown.
  SE_VideoRenderer* renderer = Renderer(3);
  ASSERT_NE(renderer, nullptr);
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (renderer->DroppedCount() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  EXPECT_GT(renderer->DroppedCount(), 0u);
  EXPECT_EQ(m_screen.Draws(), 0u);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(m_ctrl->SE_Stop(), SE::SE_PLAYER_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
}

// A stream with B-frames: the H.264 decoder's first outputs carry no picture (it reorders), and pictures
// wait for the sound to start the clock. The first-picture event comes with the first picture drawn, once,
// never before it, whatever the pace the stream arrives at.
struct FirstPictureCase {
  const char* name;
  const char* fixture;
  const char* pace;  // JSON members after "file"
};

void PrintTo(const FirstPictureCase& c, std::ostream* os) { *os << c.name; }

class FirstPictureFixture : public LiveChainFixture, public ::testing::WithParamInterface<FirstPictureCase> {};

TEST_P(FirstPictureFixture, EventFollowsTheFirstDraw) {
  const FirstPictureCase& c = GetParam();
  const std::string file = SE_Test::Fixture(c.fixture);
  ASSERT_FALSE(file.empty());
  std::mutex lock;
  std::vector<size_t> drawsAtEvent;  // pictures drawn when each first-picture event came
  struct Unhook {
    PlayerStandIn& player;
    ~Unhook() { player.SetOnEvent(nullptr); }
  } unhook{m_player};  // before what the hook uses goes
  m_player.SetOnEvent([&](int32_t code, uint32_t value) {
    if (code != SE_EVT_VIDEO_PRESENTED || value != 0) return;
    std::lock_guard<std::mutex> g(lock);
    drawsAtEvent.push_back(m_screen.Draws());
  });
  TapSound();
  StartLive(std::string(R"({"file": ")") + file + "\"" + c.pace + "}");
  if (HasFatalFailure()) return;
  SE_DemuxMediaParams params;
  ASSERT_TRUE(m_player.TakeDecoders(params));
  EXPECT_STREQ(params.videoRole, "h264decoder");
  ASSERT_EQ(m_ctrl->SE_ReBuildChain(params.audioPresent, params.videoPresent, params.audioRole, params.videoRole),
            SE::SE_PLAYER_OK);
  EXPECT_TRUE(m_player.WaitEvent(SE_EVT_VIDEO_PRESENTED, 120s));
  ExpectPicturesInStep(10);
  m_player.SetOnEvent(nullptr);
  EXPECT_EQ(m_player.Count(SE_EVT_VIDEO_PRESENTED), 1u);
  std::lock_guard<std::mutex> g(lock);
  ASSERT_EQ(drawsAtEvent.size(), 1u);
  EXPECT_GE(drawsAtEvent[0], 1u) << "the first-picture event came before any picture was drawn";
  EXPECT_GT(m_soundFrames.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    BFrames, FirstPictureFixture,
    ::testing::Values(FirstPictureCase{"sendtime", "pb_bframes", R"(, "pace": "sendtime", "repeat": 4, "at_end": "hold")"},
                      FirstPictureCase{"fastest", "pb_bframes", R"(, "pace": "fast", "repeat": 4, "at_end": "hold")"},
                      FirstPictureCase{"firstSecondsAtOnce", "pb_bframes",
                                       R"(, "pace": "sendtime", "lead_ms": 1500, "repeat": 4, "at_end": "hold")"},
                      FirstPictureCase{"threeBFrames640", "xc_640_bf_48k",
                                       R"(, "pace": "sendtime", "repeat": 6, "at_end": "hold")"}),
    [](const ::testing::TestParamInfo<FirstPictureCase>& i) { return std::string(i.param.name); });

// The rebuild hands every new decoder its settings before the decoder's thread first runs, while the source
// and the demultiplexer go on at full pace: the new H.264 decoder takes the stream's record (sent to it with
// its first frame) in the legacy mode asked for, so the picture format the renderer announces is the legacy
// one, chain after chain.
TEST_F(LiveChainFixture, RebuildsWhileDecodingConfigureTheNewDecoderBeforeItRuns) {
  uint32_t legacy = 1;
  ASSERT_EQ(m_ctrl->SE_SetParam(-1, SE_ME_VIDEO_DECRYPT_RESET, legacy), SE::SE_PLAYER_OK);
  constexpr size_t kChains = 4;
  for (size_t round = 1; round <= kChains; ++round) {
    SCOPED_TRACE(round);
    LiveFeed feed;
    ASSERT_TRUE(feed.Start(R"({"file": "h264_aac", "pace": "sendtime", "repeat": 20, "at_end": "hold"})"))
        << feed.PeerError();
    if (round > 1) {
      ASSERT_EQ(m_ctrl->SE_Initialize(&m_player), SE::SE_PLAYER_OK);
    }
    ASSERT_EQ(m_ctrl->SE_BuildChain(SE::SE_CHAIN_LIVE), SE::SE_PLAYER_OK);
    ASSERT_EQ(m_ctrl->SE_SetDataBuffer(feed.Ring(), nullptr), SE::SE_PLAYER_OK);
    ASSERT_EQ(m_ctrl->SE_Start(), SE::SE_PLAYER_OK);
    SE_DemuxMediaParams params;
    ASSERT_TRUE(m_player.TakeDecoders(params));
    ASSERT_EQ(params.videoPresent, 1);
    ASSERT_EQ(m_ctrl->SE_ReBuildChain(params.audioPresent, params.videoPresent, params.audioRole, params.videoRole),
              SE::SE_PLAYER_OK);
    ASSERT_TRUE(m_screen.WaitAspects(round, 120s)) << "aspects: " << m_screen.Aspects().size();
    EXPECT_EQ(m_screen.Aspects().back().colour, SE_ME_COLOUR_RGB565_LEGACY);
    EXPECT_EQ(m_ctrl->SE_Stop(), SE::SE_PLAYER_OK);
  }
}

TEST_F(LiveChainFixture, StreamWithoutAKnownVideoDecoderFailsTheRebuildCleanly) {
  StartLive(R"({"file": "wmv2_wma2", "pace": "fast", "at_end": "hold"})");
  SE_DemuxMediaParams params;
  ASSERT_TRUE(m_player.TakeDecoders(params));
  EXPECT_EQ(params.videoPresent, 1);
  EXPECT_STREQ(params.videoRole, "");
  EXPECT_STREQ(params.audioRole, "wmadecoder");
  EXPECT_EQ(m_ctrl->SE_ReBuildChain(params.audioPresent, params.videoPresent, params.audioRole, params.videoRole),
            SE::SE_PLAYER_FAIL);
  ISE_Component* c = nullptr;
  auto ctl = static_cast<CSE_MediaCtrl*>(m_ctrl.Get())->Controller();
  EXPECT_NE(ctl->SE_GetComponent(1, &c), SE::SE_ME_FAIL);
  EXPECT_EQ(ctl->SE_GetComponent(2, &c), SE::SE_ME_FAIL);
  EXPECT_EQ(m_ctrl->SE_Stop(), SE::SE_PLAYER_OK);
}

}  // namespace
