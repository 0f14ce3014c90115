// Whole chains through the media controller, fed with ffmpeg-made fixtures as the device simulator sends
// them: the live chain reading the receive ring, the rebuild with the demultiplexer's decoder roles, and
// pictures reaching the user interface's callbacks on a run loop.
#include <gtest/gtest.h>

#include "MediaChainSupport.h"
#include "MediaEngine/Components/VideoRenderer.h"
#include "MediaEngine/MediaResults.h"
#include "SM/PlayerResults.h"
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

  SE_Test::TempDir m_dir{true};
  MainLoop m_loop;
  Screen m_screen;
  PlayerStandIn m_player;
  LiveFeed m_feed;
  SE_Ref<SE::ISE_MediaCtrl> m_ctrl;
  SE_Ref<SE::ISE_VideoControls> m_video;
};

TEST_F(LiveChainFixture, VideoOnlyStreamReachesTheRendererAndStops) {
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
