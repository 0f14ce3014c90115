// The player watching the device simulator's stream as the user interface does: a plain Start, the live
// chain built on the stream's receive ring, rebuilt with the decoders once the header is read, sound at
// the headless audio queue and pictures at the draw callback inside the presentation window; then the
// ways a watch ends badly (the device ends the session, the chain cannot be rebuilt, the chain asks for
// restarts, the sound is interrupted too long).
#include <atomic>
#include <mutex>
#include <vector>

#include "MediaEngine/Components/VideoRenderer.h"
#include "MediaEngine/MediaChainSupport.h"
#include "Player/PlayerSupport.h"
#include "platform/AudioQueue.h"

namespace SE_PlayerTest {
namespace {

// A device's own pace: the first 1.5 s of the stream at once, then at its send times; the start's buffering
// fills from that first burst instead of waiting out the stream's own time.
const char* const kPaced = R"(, "pace": "sendtime", "lead_ms": 1500, "repeat": 100, "at_end": "hold")";

class PlayerWatch : public PlayerFixture {
 protected:
  void TearDown() override {
    SE_Platform::AudioOutputDevice::SetTap({});
    PlayerFixture::TearDown();
  }

  // The simulator streaming fixture, the engine ready, the draw callback bound to the player's video
  // window and the audio output tapped.
  void Prepare(const char* fixture) {
    StartSim();
    SetStreamScript(fixture, kPaced);
    ASSERT_EQ(StartEngine(), 0);
    SE::ISE_VideoControls* raw = nullptr;
    ASSERT_EQ(m_player->GetVideoControls(&raw), SE::SE_PLAYER_OK);
    SE_Ref<SE::ISE_VideoControls> video = SE_Ref<SE::ISE_VideoControls>::Adopt(raw);
    const SE_VideoData data = m_screen.Data(m_loop.Loop());
    ASSERT_EQ(video->SetVideoWindow(&data, _SE_Rect{0, 0, 320, 240}), SE::SE_PLAYER_OK);
    SE_Platform::AudioOutputDevice::SetTap([this](const SE_Platform::AudioStreamFormat&, const uint8_t* d, uint32_t n,
                                                  uint32_t) {
      const auto* s = reinterpret_cast<const int16_t*>(d);
      for (uint32_t i = 0; i < n / 2; ++i) m_loud += (s[i] > 256 || s[i] < -256);
    });
  }

  // The video renderer of the player's chain as it is now (null before the decoders are in).
  SE_VideoRenderer* Renderer() {
    SE_Ref<SE::ISE_MediaCtrl> ctrl = Impl()->SE_GetMediaCtrl();
    if (!ctrl) return nullptr;
    SE_Ref<ISE_ChainController> controller = static_cast<CSE_MediaCtrl*>(ctrl.Get())->Controller();
    ISE_Component* c = nullptr;
    if (!controller || controller->SE_GetComponent(5, &c) != 0) return nullptr;
    return dynamic_cast<SE_VideoRenderer*>(c);
  }

  SE_ChainTest::MainLoop m_loop;
  SE_ChainTest::Screen m_screen;
  std::atomic<uint64_t> m_loud{0};
};

TEST_F(PlayerWatch, PlainStartPlaysSoundAndPicturesInStepUntilTheDeviceEndsTheSession) {
  Prepare("h264_aac");
  if (HasFatalFailure()) return;
  ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 0);
  // The first picture presented: the chain was rebuilt with the decoders the header named.
  ASSERT_TRUE(m_events->WaitAsync(13, 120s));
  SE_VideoRenderer* renderer = Renderer();
  ASSERT_NE(renderer, nullptr);

  std::mutex lock;
  std::vector<int32_t> offsets;
  const size_t drawn = m_screen.Draws();
  m_screen.SetOnDraw([&](uint32_t, uint32_t, const uint8_t*) {
    const int32_t o = renderer->LastDrawnOffset();
    std::lock_guard<std::mutex> g(lock);
    offsets.push_back(o);
  });
  ASSERT_TRUE(m_screen.WaitDraws(drawn + 20, 120s))
      << "drawn: " << m_screen.Draws() << ", loud sound samples: " << m_loud.load();
  m_screen.SetOnDraw(nullptr);
  {
    std::lock_guard<std::mutex> g(lock);
    for (int32_t o : offsets) {
      EXPECT_GE(o, -45);
      EXPECT_LE(o, 44);
    }
  }
  EXPECT_TRUE(m_events->Wait([&] { return m_loud.load() > 0; }, 60s)) << "no sound reached the output device";
  EXPECT_EQ(m_screen.LastWidth(), 160u);

  // What the chain told the player: the stream start began (4), playback started (6), the video record
  // arrived with or without audio (4 or 6), and the records themselves.
  EXPECT_TRUE(m_events->WaitStatus(4));
  EXPECT_TRUE(m_events->WaitStatus(6));
  const std::vector<int32_t> async = m_events->Copy(m_events->asyncEvents);
  EXPECT_TRUE(std::find(async.begin(), async.end(), 4) != async.end() ||
              std::find(async.begin(), async.end(), 6) != async.end());
  SE_DemuxVideoRecord video;
  SE_DemuxAudioRecord audio;
  EXPECT_TRUE(Impl()->MediaPart().GetVideoInfo(video));
  EXPECT_EQ(video.width, 160u);
  EXPECT_EQ(video.height, 120u);
  EXPECT_EQ(video.codec, 2u);
  EXPECT_TRUE(Impl()->MediaPart().GetAudioInfo(audio));
  EXPECT_EQ(audio.codec, 4u);
  EXPECT_EQ(audio.channels, 1u);
  EXPECT_EQ(audio.samplesPerSec, 32000u);
  // The first video record of a stream is no resolution change.
  for (const EventRecorder::Info& i : m_events->Copy(m_events->infos)) EXPECT_NE(i.id, 18);

  // The device is rebooted under the stream: the player stops (status 10) and says why (51).
  Control("sim", R"({"cmd":"push","event":6,"fields":{"reason":1024}})");
  EXPECT_TRUE(m_events->WaitError(51));
  EXPECT_TRUE(m_events->WaitStatus(10));
  EXPECT_EQ(m_events->Copy(m_events->errors), std::vector<int32_t>{51});
}

TEST_F(PlayerWatch, ChainThatCannotBeRebuiltStopsThePlayer) {
  // No decoder of this build takes the Windows Media streams: the rebuild after the header fails.
  Prepare("wmv2_wma2");
  if (HasFatalFailure()) return;
  ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 0);
  EXPECT_TRUE(m_events->WaitStatus(10, 120s));
  EXPECT_EQ(m_screen.Draws(), 0u);
  EXPECT_TRUE(m_events->Copy(m_events->errors).empty());
}

TEST_F(PlayerWatch, ChainRestartsTheStreamOnceThenStops) {
  Prepare("h264_aac");
  if (HasFatalFailure()) return;
  ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 0);
  ASSERT_TRUE(SimSaw(R"({"what":"stream_start"})"));
  // The chain's first request to restart opens the stream connection again on the same session ...
  EXPECT_EQ(Impl()->MediaPart().OperationComplete(SE_EVT_RESTART_NEEDED, 0, nullptr, 2), SE::SE_PLAYER_OK);
  EXPECT_TRUE(SimSaw(R"({"what":"stream_start"})", 2, 60000)) << m_sim.Control(R"({"cmd":"log"})");
  EXPECT_EQ(m_events->CountOp(2), 0u);
  // ... any later one stops the player.
  EXPECT_EQ(Impl()->MediaPart().OperationComplete(SE_EVT_RESTART_NEEDED, 0, nullptr, 2), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_events->WaitOp(2), 0);
  EXPECT_TRUE(m_events->WaitStatus(0));
}

TEST_F(PlayerWatch, LongAudioInterruptionStopsThePlayer) {
  Prepare("h264_aac");
  if (HasFatalFailure()) return;
  ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 0);
  EXPECT_EQ(Impl()->MediaPart().OperationComplete(SE_EVT_AUDIO_INTERRUPTION, 5000, nullptr, 4), SE::SE_PLAYER_OK);
  EXPECT_TRUE(m_events->WaitAsync(12));
  EXPECT_TRUE(m_events->WaitStatus(10));
}

TEST_F(PlayerWatch, RawStreamBytesGoToTheUserInterfaceWithoutAChain) {
  Prepare("h264_aac");
  if (HasFatalFailure()) return;
  ASSERT_EQ(Start(Record().Get(), SE::_SStartParams::kRawStreamData), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 0);
  EXPECT_TRUE(m_events->Wait([&] { return m_events->rawBytes >= 20000; }, 60s));
  // No chain was built: no stream record, no picture, no sound.
  SE_DemuxVideoRecord video;
  EXPECT_FALSE(Impl()->MediaPart().GetVideoInfo(video));
  EXPECT_EQ(Renderer(), nullptr);
  EXPECT_EQ(m_screen.Draws(), 0u);
  EXPECT_EQ(m_loud.load(), 0u);
  const std::vector<int32_t> async = m_events->Copy(m_events->asyncEvents);
  EXPECT_TRUE(std::find(async.begin(), async.end(), 13) == async.end());
}

}  // namespace
}  // namespace SE_PlayerTest
