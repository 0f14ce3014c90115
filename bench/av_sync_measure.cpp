// Audio/video step of the live chain: plays a 60-second H.264 + AAC-LC stream through the whole live chain
// (the device simulator's stream code on loopback, paced by the packets' send times, into the receive ring,
// the network source, the demultiplexer, the decoders, the audio renderer on the headless audio queue, the
// clock and the video renderer on a run loop) and measures
//   - for every presented picture, its offset from the audio clock at the moment it is drawn (the clock's
//     answer for the picture's start time, positive: early): p50, p99 and the worst by magnitude;
//   - the process's CPU time per second of media (the stream peer is another process and is not counted).
//
//   av_sync_measure [FILE.asf]
//
// Without a file, the fixture h264_aac_60s of tests/data/make_fixtures.sh (320x240 at 30 frames per second,
// stereo 32 kHz) is made in a temporary directory. Prints one line with the figures; the goal is a p99
// within 20 ms either way.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Base/PlayerResults.h"
#include "MediaChainSupport.h"
#include "MediaEngine/Components/VideoRenderer.h"

namespace {

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

int32_t Percentile(std::vector<int32_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - (p > 0 ? 1 : 0));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SE_SOURCE_DIR", SE_SOURCE_DIR_DEFAULT, 0);
  using namespace std::chrono_literals;
  std::string file = argc > 1 ? argv[1] : "";
  std::filesystem::path tmp;
  if (file.empty()) {
    tmp = std::filesystem::temp_directory_path() / ("av-sync-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    const std::string cmd = "sh '" + std::string(SE_SOURCE_DIR_DEFAULT) + "/tests/data/make_fixtures.sh' '" +
                            tmp.string() + "' h264_aac_60s";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "could not make the fixture\n");
      return 1;
    }
    file = (tmp / "h264_aac_60s.asf").string();
  }
  constexpr double kMediaSeconds = 60.0;

  SE_ChainTest::MainLoop loop;
  SE_ChainTest::Screen screen;
  SE_ChainTest::PlayerStandIn player;
  SE_ChainTest::LiveFeed feed;
  SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_Ref<SE::ISE_MediaCtrl>::Adopt(SE::ISE_MediaCtrl::SE_CreateMediaCtrl());
  player.ctrl = ctrl.Get();
  SE::ISE_VideoControls* vc = nullptr;
  if (ctrl->SE_Initialize(&player) != SE::SE_PLAYER_OK || ctrl->SE_GetVideoControls(&vc) != SE::SE_PLAYER_OK) {
    std::fprintf(stderr, "no media controller\n");
    return 1;
  }
  SE_Ref<SE::ISE_VideoControls> video = SE_Ref<SE::ISE_VideoControls>::Adopt(vc);
  const SE_VideoData data = screen.Data(loop.Loop());
  video->SetVideoWindow(&data, _SE_Rect{0, 0, 320, 240});

  std::mutex lock;
  std::vector<int32_t> offsets;
  std::atomic<SE_VideoRenderer*> renderer{nullptr};
  screen.SetOnDraw([&](uint32_t, uint32_t, const uint8_t*) {
    if (SE_VideoRenderer* r = renderer.load()) {
      const int32_t o = r->LastDrawnOffset();
      std::lock_guard<std::mutex> g(lock);
      offsets.push_back(o);
    }
  });

  const std::string script = R"({"file": ")" + file + R"(", "pace": "sendtime", "at_end": "hold"})";
  if (!feed.Start(script)) {
    std::fprintf(stderr, "stream peer: %s\n", feed.PeerError().c_str());
    return 1;
  }
  const double cpu0 = ProcessCpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  ctrl->SE_BuildChain(SE::SE_CHAIN_LIVE);
  ctrl->SE_SetDataBuffer(feed.Ring(), nullptr);
  ctrl->SE_Start();
  SE_DemuxMediaParams params;
  if (!player.TakeDecoders(params) ||
      ctrl->SE_ReBuildChain(params.audioPresent, params.videoPresent, params.audioRole, params.videoRole) !=
          SE::SE_PLAYER_OK) {
    std::fprintf(stderr, "the chain could not be rebuilt\n");
    return 1;
  }
  {
    auto ctl = static_cast<CSE_MediaCtrl*>(ctrl.Get())->Controller();
    ISE_Component* c = nullptr;
    if (ctl && ctl->SE_GetComponent(5, &c) == 0) renderer.store(dynamic_cast<SE_VideoRenderer*>(c));
  }
  // The stream lasts 60 s from its first packet; the sound starts one second later and plays the buffered
  // level out. Stop when it is all played (bounded).
  const auto end = wall0 + std::chrono::duration<double>(kMediaSeconds + 7.0);
  while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
  uint32_t dropped = 0;
  ctrl->GetParameterMediaChain(static_cast<SE_ME_TypeIndexE>(0x900002d), 4, &dropped);
  renderer.store(nullptr);
  ctrl->SE_Stop();
  const double cpu = ProcessCpuSeconds() - cpu0;
  feed.Stop();
  if (!tmp.empty()) std::filesystem::remove_all(tmp);

  std::vector<int32_t> magnitude;
  {
    std::lock_guard<std::mutex> g(lock);
    for (int32_t o : offsets) magnitude.push_back(std::abs(o));
  }
  std::lock_guard<std::mutex> g(lock);
  std::printf(
      "live chain, %.0f s of 320x240 H.264 + AAC: %zu pictures presented, %u dropped; offset from the audio clock "
      "p50 %d ms, p99 %d ms, worst %d ms (|p99| %d ms, goal 20); CPU %.1f ms per second of media\n",
      kMediaSeconds, offsets.size(), dropped, Percentile(offsets, 0.5), Percentile(offsets, 0.99),
      magnitude.empty() ? 0 : *std::max_element(magnitude.begin(), magnitude.end()) *
                                  (std::find(offsets.begin(), offsets.end(),
                                             -*std::max_element(magnitude.begin(), magnitude.end())) != offsets.end()
                                       ? -1
                                       : 1),
      Percentile(magnitude, 0.99), cpu * 1000.0 / kMediaSeconds);
  return offsets.empty() ? 1 : 0;
}
