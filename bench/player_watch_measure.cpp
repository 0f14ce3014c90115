// The player watching the device simulator on loopback, as the user interface drives it: a plain Start of
// the simulator's device streaming a 60-second H.264 + AAC-LC stream (paced by its send times), sound on the
// headless audio queue and pictures at a draw callback on a run loop. Measures
//   - the time from Start to the first presented picture (the player's async event 13), goal under 500 ms;
//   - for every presented picture over the 60 s, its offset from the audio clock when drawn (positive:
//     early), p50, p99 and the worst by magnitude, goal p99 within 20 ms either way.
//
//   player_watch_measure [FILE.asf [LEAD_MS]]
//
// LEAD_MS (default 0) lets the simulator send that much of the stream ahead of its send times, as a device
// that bursts its first seconds does.
// Without a file, the fixture h264_aac_60s of tests/data/make_fixtures.sh (320x240 at 30 frames per second,
// stereo 32 kHz) is made in a temporary directory. Prints one line with the figures and their goals.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Engine.h"
#include "Engine/Events.h"
#include "MediaChainSupport.h"
#include "MediaEngine/Components/VideoRenderer.h"
#include "Player/Player.h"
#include "SM/BoxProps.h"
#include "SM/Data.h"
#include "SM/PlayerResults.h"
#include "UAL/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the player reports that the measurement needs.
class Sink final : public SE::ISE_Events {
 public:
  SE::SE_Result OnStatusChange(int32_t) override { return 0; }
  void OnOperationComplete(int32_t op, int32_t result) override { Note(op == 18 ? m_ready : (op == 1 ? m_started : m_other), result); }
  void OnError(int32_t e) override { Note(m_error, e); }
  void OnAsyncEvent(int32_t e) override {
    if (e == 13) {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_firstPicture == Clock::time_point()) m_firstPicture = Clock::now();
      m_cond.notify_all();
    }
  }
  void OnAsyncInfo(int32_t, ISE_SMPropSet*) override {}
  SE::SE_Result OnDiscoveryComplete(SE::ISE_TB_BoxListEnum*) override { return 0; }
  SE::SE_Result OnStreamData(const uint8_t*, uint32_t) override { return 0; }
  SE::SE_Result OnGetTavraBoxDirectoryComplete(SE::ISE_TB_BoxListEnum*) override { return 0; }
  void OnTACFavUpdateComplete(CSE_UAL_Desc8&, ISE_SMPropSet*, ETACUpdateType, int32_t) override {}
  void OnGetChannelsComplete(SE::ISE_TACChannelList*, ETACChannelListType, int32_t) override {}
  void OnRefreshComplete(_teSEOfflineModeOpType, _teSEOfflineModeOpStatus, uint8_t, void*) override {}
  void OnPvtMsgStatus(ISE_SMPropSet*, ISE_SMPropSet*, int32_t) override {}
  void OnVornexDiscoveryComplete(const int32_t&, SE::ISE_TB_BoxListEnum*) override {}

  template <class P>
  bool Wait(P pred, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, pred);
  }

  std::mutex m_lock;
  std::condition_variable m_cond;
  int32_t m_ready = -1000, m_started = -1000, m_other = -1000, m_error = -1000;
  Clock::time_point m_firstPicture;

 private:
  void Note(int32_t& field, int32_t value) {
    std::lock_guard<std::mutex> g(m_lock);
    field = value;
    m_cond.notify_all();
  }
};

int32_t Percentile(std::vector<int32_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

SE_VideoRenderer* Renderer(CRuvuvIvizudImpl* player) {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = player->SE_GetMediaCtrl();
  if (!ctrl) return nullptr;
  SE_Ref<ISE_ChainController> controller = static_cast<CSE_MediaCtrl*>(ctrl.Get())->Controller();
  ISE_Component* c = nullptr;
  if (!controller || controller->SE_GetComponent(5, &c) != 0) return nullptr;
  return dynamic_cast<SE_VideoRenderer*>(c);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SE_SOURCE_DIR", SE_SOURCE_DIR_DEFAULT, 0);
  const std::filesystem::path tmp = std::filesystem::temp_directory_path() / ("player-watch-" + std::to_string(getpid()));
  std::filesystem::create_directories(tmp / "data");
  std::string file = argc > 1 ? argv[1] : "";
  const unsigned long lead = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
  if (file.empty()) {
    const std::string cmd = "sh '" + std::string(SE_SOURCE_DIR_DEFAULT) + "/tests/data/make_fixtures.sh' '" +
                            tmp.string() + "' h264_aac_60s";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "could not make the fixture\n");
      return 1;
    }
    file = (tmp / "h264_aac_60s.asf").string();
  }
  constexpr const char* kPassword = "measure-only";

  // The device simulator, under the engine's own protocol settings; the stream for every connection.
  SE_Test::PeerProcess sim;
  const CSE_UAL_Desc8 key = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::ClientKey);
  const CSE_UAL_Desc8 rotation = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::KeyRotation);
  if (!sim.Start("devsim.py", {"--quiet", "--client-key", key.Data(), "--rotation", rotation.Data(), "--password", kPassword},
                 120s) ||
      !SE_Test::ReplyOk(sim.Control(R"({"cmd":"stream","script":{"file":")" + file +
                                    R"(","pace":"sendtime","lead_ms":)" + std::to_string(lead) + R"(,"at_end":"hold"}})"))) {
    std::fprintf(stderr, "device simulator: %s\n", sim.Error().c_str());
    return 1;
  }

  _tsConfigData record;
  const std::string dataDir = (tmp / "data").string();
  record.m_httpData.m_dataDirectory = dataDir.c_str();
  record.m_httpData.m_size = 10240;
  record.m_configServiceData.m_clientId = "tpm-linux";
  record.m_configServiceData.m_appVersion = "1.0";
  record.m_configServiceData.m_deviceId = "measure";
  SE::SE_Engine::SE_Initialize(record);
  SE_Ref<Sink> sink(new Sink());
  SE_ChainTest::MainLoop loop;
  SE_ChainTest::Screen screen;
  std::vector<int32_t> offsets;
  std::mutex offsetsLock;
  int rc = 1;
  long long firstMs = -1;
  {
    SE::ISE_RuvuvIvizud* raw = nullptr;
    SE::SE_Engine::SE_CreatePlayer(&raw);
    SE_Ref<SE::ISE_RuvuvIvizud> player = SE_Ref<SE::ISE_RuvuvIvizud>::Adopt(raw);
    auto* impl = static_cast<CRuvuvIvizudImpl*>(player.Get());
    SE::ISE_VideoControls* rawVideo = nullptr;
    if (player && player->SetCallback(sink.Get()) == SE::SE_PLAYER_OK && (player->InitializePlayer(), true) &&
        sink->Wait([&] { return sink->m_ready != -1000; }, 60s) &&
        player->GetVideoControls(&rawVideo) == SE::SE_PLAYER_OK) {
      SE_Ref<SE::ISE_VideoControls> video = SE_Ref<SE::ISE_VideoControls>::Adopt(rawVideo);
      const SE_VideoData data = screen.Data(loop.Loop());
      video->SetVideoWindow(&data, _SE_Rect{0, 0, 320, 240});
      screen.SetOnDraw([&](uint32_t, uint32_t, const uint8_t*) {
        if (SE_VideoRenderer* r = Renderer(impl)) {
          std::lock_guard<std::mutex> g(offsetsLock);
          offsets.push_back(r->LastDrawnOffset());
        }
      });
      SE_Ref<SE::ISE_TB_BoxProps> box = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
      ISE_SMData* rawId = nullptr;
      ISE_SMData::SE_SMNewData(&rawId);
      SE_Ref<ISE_SMData> id = SE_Ref<ISE_SMData>::Adopt(rawId);
      const uint8_t none[16] = {};
      id->SE_SetData(none, sizeof none);
      box->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(id.Get()));
      box->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16("127.0.0.1")));
      box->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(static_cast<uint32_t>(sim.Port())));
      box->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0)));
      box->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16("admin")));
      box->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(kPassword)));
      SE::_SStartParams params;
      params.m_boxProps = box.Get();
      const Clock::time_point started = Clock::now();
      if (player->Start(params, nullptr) == SE::SE_PLAYER_OK &&
          sink->Wait([&] { return sink->m_firstPicture != Clock::time_point(); }, 60s)) {
        firstMs = std::chrono::duration_cast<std::chrono::milliseconds>(sink->m_firstPicture - started).count();
        // The stream's 60 s of media, then a little for the tail; ends early when the player stops.
        sink->Wait([&] { return sink->m_error != -1000; }, 62s);
        rc = 0;
      }
      screen.SetOnDraw(nullptr);
      player->Stop(0);
      sink->Wait([&] { return sink->m_other != -1000; }, 30s);
    }
    player.Reset();
  }
  SE::SE_Engine::SE_Uninitialize();
  sim.Stop();
  std::filesystem::remove_all(tmp);
  if (rc != 0) {
    std::fprintf(stderr, "no picture was presented (engine ready: %d, start: %d, error: %d)\n", sink->m_ready,
                 sink->m_started, sink->m_error);
    return rc;
  }
  int32_t worst = 0;
  for (int32_t v : offsets) worst = std::max(worst, std::abs(v));
  std::printf("player watch on loopback (lead %lu ms): first picture %lld ms after Start (goal < 500); %zu pictures, offset from "
              "the audio clock p1 %d ms, p50 %d ms, p99 %d ms, worst |%d| ms (goal p1 and p99 within 20 either way)\n",
              lead, firstMs, offsets.size(), Percentile(offsets, 0.01), Percentile(offsets, 0.5), Percentile(offsets, 0.99), worst);
  return 0;
}
