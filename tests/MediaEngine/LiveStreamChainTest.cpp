// The live chain behind the engine's own stream session: a device session opened on the device simulator,
// the stream started on it (TEA-enciphered frames, paced by their send times), the receive ring and the
// stream's decrypter handed to the media controller as the player does, the chain rebuilt with the
// demultiplexer's decoder roles, sound on the headless audio queue and pictures at the draw callback within
// the presentation window, then everything stopped.
#include <gtest/gtest.h>

#include "Base/PlayerResults.h"
#include "MediaChainSupport.h"
#include "MediaEngine/Components/VideoRenderer.h"
#include "Stream/StreamSessionSupport.h"
#include "platform/AudioQueue.h"

namespace {

using namespace std::chrono_literals;

class LiveStreamChain : public SE_StreamTest::StreamFixture {
 protected:
  void TearDown() override {
    if (m_ctrl && static_cast<CSE_MediaCtrl*>(m_ctrl.Get())->Controller()) m_ctrl->SE_Stop();
    SE_Platform::AudioOutputDevice::SetTap({});
    StreamFixture::TearDown();
  }

  SE_ChainTest::MainLoop m_loop;
  SE_ChainTest::Screen m_screen;
  SE_ChainTest::PlayerStandIn m_player;
  SE_Ref<SE::ISE_MediaCtrl> m_ctrl;
};

TEST_F(LiveStreamChain, PlaysTheSimulatorsStreamWithSoundAndPicturesInStep) {
  OpenWithStream("h264_aac", R"(, "pace": "sendtime", "repeat": 10, "at_end": "hold")");
  if (HasFatalFailure()) return;
  std::atomic<uint64_t> loud{0};
  SE_Platform::AudioOutputDevice::SetTap([&](const SE_Platform::AudioStreamFormat&, const uint8_t* d, uint32_t n, uint32_t) {
    const auto* s = reinterpret_cast<const int16_t*>(d);
    for (uint32_t i = 0; i < n / 2; ++i) loud += (s[i] > 256 || s[i] < -256);
  });
  ASSERT_EQ(Start(), SE::SE_TB_OK);
  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> ring;
  for (int i = 0; i < 3000 && !(ring = m_listener.Ring()); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(ring);

  m_ctrl.Attach(SE::ISE_MediaCtrl::SE_CreateMediaCtrl());
  m_player.ctrl = m_ctrl.Get();
  ASSERT_EQ(m_ctrl->SE_Initialize(&m_player), SE::SE_PLAYER_OK);
  SE::ISE_VideoControls* vc = nullptr;
  ASSERT_EQ(m_ctrl->SE_GetVideoControls(&vc), SE::SE_PLAYER_OK);
  SE_Ref<SE::ISE_VideoControls> video = SE_Ref<SE::ISE_VideoControls>::Adopt(vc);
  const SE_VideoData data = m_screen.Data(m_loop.Loop());
  ASSERT_EQ(video->SetVideoWindow(&data, _SE_Rect{0, 0, 320, 240}), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_ctrl->SE_BuildChain(SE::SE_CHAIN_LIVE), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_ctrl->SE_SetDataBuffer(ring.Get(), nullptr), SE::SE_PLAYER_OK);
  CSE_SMValue decrypter;
  ASSERT_EQ(m_stream->SE_GetProperty(SE_TBStreamProp::Decrypter, decrypter), SE::SE_TB_OK);
  ASSERT_NE(decrypter.GetBase(), nullptr);
  ASSERT_EQ(m_ctrl->SetDecrypter(decrypter.GetBase()), 0);
  ASSERT_EQ(m_ctrl->SE_Start(), SE::SE_PLAYER_OK);

  SE_DemuxMediaParams params;
  ASSERT_TRUE(m_player.TakeDecoders(params));
  EXPECT_STREQ(params.audioRole, "aacdecoder");
  EXPECT_STREQ(params.videoRole, "h264decoder");
  ASSERT_EQ(m_ctrl->SE_ReBuildChain(params.audioPresent, params.videoPresent, params.audioRole, params.videoRole),
            SE::SE_PLAYER_OK);

  std::mutex lock;
  std::vector<int32_t> offsets;
  std::atomic<SE_VideoRenderer*> renderer{nullptr};
  {
    ISE_Component* c = nullptr;
    auto ctl = static_cast<CSE_MediaCtrl*>(m_ctrl.Get())->Controller();
    ASSERT_EQ(ctl->SE_GetComponent(5, &c), 0);
    renderer = dynamic_cast<SE_VideoRenderer*>(c);
  }
  m_screen.SetOnDraw([&](uint32_t, uint32_t, const uint8_t*) {
    const int32_t o = renderer.load()->LastDrawnOffset();
    std::lock_guard<std::mutex> g(lock);
    offsets.push_back(o);
  });
  ASSERT_TRUE(m_screen.WaitDraws(30, 120s)) << "drawn: " << m_screen.Draws();
  m_screen.SetOnDraw(nullptr);
  EXPECT_TRUE(m_player.WaitEvent(SE_EVT_PLAYBACK_STARTED));
  EXPECT_GT(loud.load(), 0u);  // the deciphered, decoded sine reached the output device
  {
    std::lock_guard<std::mutex> g(lock);
    for (int32_t o : offsets) {
      EXPECT_GE(o, -45);
      EXPECT_LE(o, 44);
    }
  }
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(m_ctrl->SE_Stop(), SE::SE_PLAYER_OK);
  EXPECT_EQ(Stop(), SE::SE_TB_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 60s);
}

}  // namespace
