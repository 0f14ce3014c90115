// tavra-player: connects to one device through the player and plays its stream headless, until the
// application's screens exist.
//
//   tavra-player HOST[:PORT] [--seconds N] [--user NAME]
//
// The device password is read from the environment (TAVRA_PASSWORD), never from the command line, so it
// does not show in process lists. Protocol settings (the client key and its rotation) come from the
// settings file "TPEK.ini" of the working directory, as for every engine program; the engine's data
// directory is "tavra-data" in the working directory, with the engine log "TavraEngine.log" in it. One
// program at a time uses the folder: a start while another holds it (platform/FolderLock.h) says so and
// exits with status 4.
//
// Sound goes to the headless audio queue; pictures go to a draw callback on the main thread's run loop that
// counts them. The player's status reports, operations, errors and events are printed as they come. After
// N seconds (default 10) the player is stopped; the program then prints the time from Start to the first
// presented picture, the moment of each step of the start on its way there (session open, stream asked and
// started, first packet, first decoded picture, sound started, first drawn picture) and how far presented
// pictures were from the audio clock, and exits: 0 when pictures were presented, 1 otherwise.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Base/PlayerResults.h"
#include "Engine/Engine.h"
#include "Engine/Events.h"
#include "Engine/VideoData.h"
#include "MediaEngine/VideoControls.h"
#include "Player/PlayerDiagnostics.h"
#include "Player/RuvuvIvizud.h"
#include "SM/BoxProps.h"
#include "UAL/Data.h"
#include "platform/FolderLock.h"
#include "platform/LogPath.h"
#include "platform/RunLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string host;
  uint32_t port = 5001;
  uint32_t seconds = 10;
  std::string user = "admin";
};

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      o.seconds = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--user" && i + 1 < argc) {
      o.user = argv[++i];
    } else if (o.host.empty() && !a.empty() && a[0] != '-') {
      const size_t colon = a.rfind(':');
      o.host = a.substr(0, colon);
      if (colon != std::string::npos) o.port = static_cast<uint32_t>(std::strtoul(a.c_str() + colon + 1, nullptr, 10));
    } else {
      return false;
    }
  }
  return !o.host.empty() && o.port != 0 && o.port < 65536 && o.seconds != 0;
}

// Milliseconds since the program started, printed before each report.
long long Elapsed() {
  static const Clock::time_point start = Clock::now();
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// What the player reports, printed as it comes (engine thread), and what the program waits for.
class Reporter final : public SE::ISE_Events {
 public:
  explicit Reporter(SE_Platform::RunLoop& loop) : m_loop(loop) {}

  SE::SE_Result OnStatusChange(int32_t status) override {
    std::printf("%6lld ms  status %d\n", Elapsed(), status);
    if (status == 10 || (status == 0 && m_stopping.load())) Finish();
    return 0;
  }
  void OnOperationComplete(int32_t op, int32_t result) override {
    std::printf("%6lld ms  operation %d: %d\n", Elapsed(), op, result);
    if (op == 18) Signal(m_ready, result);
    if (op == 1 && result != 0) Finish();
    if (op == 2) Finish();
  }
  void OnError(int32_t e) override { std::printf("%6lld ms  error %d\n", Elapsed(), e); }
  void OnAsyncEvent(int32_t e) override {
    if (e == 13 && m_firstPicture.load() == Clock::time_point()) m_firstPicture = Clock::now();
    std::printf("%6lld ms  event %d\n", Elapsed(), e);
  }
  void OnAsyncInfo(int32_t id, ISE_SMPropSet* set) override {
    CSE_SMValue w, h;
    if (id == 18 && set && SE::SE_Succeeded(set->SE_GetProperty(6001, w)) && SE::SE_Succeeded(set->SE_GetProperty(6002, h)))
      std::printf("%6lld ms  info %d: %ux%u\n", Elapsed(), id, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    else
      std::printf("%6lld ms  info %d\n", Elapsed(), id);
  }
  SE::SE_Result OnDiscoveryComplete(SE::ISE_TB_BoxListEnum*) override { return 0; }
  SE::SE_Result OnStreamData(const uint8_t*, uint32_t) override { return 0; }
  SE::SE_Result OnGetTavraBoxDirectoryComplete(SE::ISE_TB_BoxListEnum*) override { return 0; }
  void OnTACFavUpdateComplete(CSE_UAL_Desc8&, ISE_SMPropSet*, ETACUpdateType, int32_t) override {}
  void OnGetChannelsComplete(SE::ISE_TACChannelList*, ETACChannelListType, int32_t) override {}
  void OnRefreshComplete(_teSEOfflineModeOpType, _teSEOfflineModeOpStatus, uint8_t, void*) override {}
  void OnPvtMsgStatus(ISE_SMPropSet*, ISE_SMPropSet*, int32_t) override {}
  void OnVornexDiscoveryComplete(const int32_t&, SE::ISE_TB_BoxListEnum*) override {}

  // Waits (bounded) for the engine's readiness: its result, or -1000.
  int32_t WaitReady(std::chrono::seconds bound) {
    std::unique_lock<std::mutex> g(m_lock);
    m_cond.wait_for(g, bound, [&] { return m_ready != -1000; });
    return m_ready;
  }
  void SetStopping() { m_stopping = true; }
  // Ends the main loop (once).
  void Finish() {
    if (!m_finished.exchange(true)) m_loop.Perform([this] { m_loop.Stop(); });
  }

  std::atomic<Clock::time_point> m_firstPicture{Clock::time_point()};

 private:
  void Signal(int32_t& field, int32_t value) {
    std::lock_guard<std::mutex> g(m_lock);
    field = value;
    m_cond.notify_all();
  }
  SE_Platform::RunLoop& m_loop;
  std::mutex m_lock;
  std::condition_variable m_cond;
  int32_t m_ready = -1000;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_finished{false};
};

// The screen: counts the pictures drawn and notes, for each, how far it was from the audio clock.
struct Screen {
  SE::ISE_RuvuvIvizud* player = nullptr;
  std::atomic<uint64_t> draws{0};
  SE_PlayerStartTimes stepsAtFirstDraw;  // written by the first draw, read after the loop
  std::mutex lock;
  std::vector<int32_t> offsets;

  static void Draw(void* user, uint32_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*) {
    auto* s = static_cast<Screen*>(user);
    // The start's steps while its chain is there (the first decoded picture is its renderer's).
    if (++s->draws == 1) SE_GetPlayerStartTimes(s->player, s->stepsAtFirstDraw);
    // How far the picture just drawn was from the audio clock (the draw runs on the main loop, while the
    // chain cannot be rebuilt under a draw in progress).
    SE_PlayerPresentation shown;
    if (SE_GetPlayerPresentation(s->player, shown)) {
      std::lock_guard<std::mutex> g(s->lock);
      s->offsets.push_back(shown.lastDrawnOffsetMs);
    }
  }
  static void Aspect(void*, float, float, float, float, _SE_Rect, uint8_t, uint32_t) {}
};

SE_Ref<SE::ISE_TB_BoxProps> MakeRecord(const Options& o, const char* password) {
  SE_Ref<SE::ISE_TB_BoxProps> r = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  if (!r) return SE_Ref<SE::ISE_TB_BoxProps>();
  // A device reached by address: its finder id is not known and the record carries none.
  r->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16(o.host.c_str())));
  r->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(o.port));
  r->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0)));
  r->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16(o.user.c_str())));
  if (password) r->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(password)));
  return r;
}

int32_t Percentile(std::vector<int32_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// Where the start's time went: each step's moment in milliseconds after the player took the Start.
void PrintStartSteps(SE::ISE_RuvuvIvizud* player, const SE_PlayerStartTimes& atFirstDraw) {
  SE_PlayerStartTimes t;
  if (!SE_GetPlayerStartTimes(player, t) || t.start == Clock::time_point()) return;
  if (t.firstDecoded == Clock::time_point()) t.firstDecoded = atFirstDraw.firstDecoded;
  auto at = [&](Clock::time_point p) {
    return p == Clock::time_point() ? -1LL
                                    : static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(p - t.start).count());
  };
  std::printf("start steps (ms after Start): session opened %lld, stream asked %lld, stream started %lld, first "
              "packet %lld, first decoded picture %lld, sound started %lld, first drawn picture %lld\n",
              at(t.sessionOpened), at(t.streamAsked), at(t.streamStarted), at(t.firstPacket), at(t.firstDecoded),
              at(t.soundStarted), at(t.firstDrawn));
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fprintf(stderr, "usage: tavra-player HOST[:PORT] [--seconds N] [--user NAME]\n"
                         "  (the device password is read from the environment variable TAVRA_PASSWORD)\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Elapsed();
  ::mkdir("tavra-data", 0700);
  // One program at a time on the folder: a second one would write over the first one's files.
  std::string lockError;
  switch (SE_Platform::LockDataFolder("tavra-data", &lockError)) {
    case SE_Platform::FolderLockResult::Taken:
      break;
    case SE_Platform::FolderLockResult::InUse:
      std::fprintf(stderr, "tavra-player: the data folder tavra-data is in use by another running program; this one ends\n");
      return 4;
    case SE_Platform::FolderLockResult::Failed:
      std::fprintf(stderr, "tavra-player: the data folder tavra-data cannot be locked: %s\n", lockError.c_str());
      return 1;
  }
  SetLogFilePath(std::string("tavra-data/") + kLogFileName);

  _tsConfigData record;
  record.m_httpData.m_dataDirectory = "tavra-data";
  record.m_httpData.m_size = 10240;
  record.m_configServiceData.m_clientId = "tpm-linux";
  record.m_configServiceData.m_appVersion = "1.0";
  record.m_configServiceData.m_deviceId = "tavra-player";
  if (SE::SE_Engine::SE_Initialize(record) != SE::SE_PLAYER_OK) {
    std::fprintf(stderr, "tavra-player: the engine did not start\n");
    return 1;
  }
  SE_Platform::RunLoop& loop = SE_Platform::RunLoop::Main();
  SE_Ref<Reporter> reporter = SE_Make<Reporter>(loop);
  int exitCode = 1;
  {
    SE::ISE_RuvuvIvizud* raw = nullptr;
    SE::SE_Engine::SE_CreatePlayer(&raw);
    SE_Ref<SE::ISE_RuvuvIvizud> player = SE_Ref<SE::ISE_RuvuvIvizud>::Adopt(raw);
    Screen screen;
    if (player && player->SetCallback(reporter.Get()) == SE::SE_PLAYER_OK) {
      player->InitializePlayer();
      const int32_t ready = reporter->WaitReady(std::chrono::seconds(60));
      if (ready == -1000) std::fprintf(stderr, "tavra-player: the engine did not become ready\n");
      screen.player = player.Get();
      SE::ISE_VideoControls* rawVideo = nullptr;
      if (ready != -1000 && player->GetVideoControls(&rawVideo) == SE::SE_PLAYER_OK) {
        SE_Ref<SE::ISE_VideoControls> video = SE_Ref<SE::ISE_VideoControls>::Adopt(rawVideo);
        SE_VideoData data;
        data.mRunLoopRef = &loop;
        data.mDrawFunctionPtr = &Screen::Draw;
        data.mSetAspectRatioFuncPtr = &Screen::Aspect;
        data.mUserInfo = &screen;
        video->SetVideoWindow(&data, _SE_Rect{0, 0, 640, 480});
        SE_Ref<SE::ISE_TB_BoxProps> box = MakeRecord(o, std::getenv("TAVRA_PASSWORD"));
        SE::_SStartParams params;
        params.m_boxProps = box.Get();
        const Clock::time_point started = Clock::now();
        const SE::SE_Result r = player->Start(params, nullptr);
        if (r != SE::SE_PLAYER_OK) {
          std::printf("start refused: 0x%08x\n", static_cast<uint32_t>(r));
        } else {
          // After the watch the player is stopped; the loop ends when it has stopped, or 15 s later.
          loop.AddTimer(std::chrono::seconds(o.seconds), std::chrono::microseconds(0), [&](SE_Platform::RunLoop::TimerId) {
            reporter->SetStopping();
            if (player->Stop(0) != SE::SE_PLAYER_OK) reporter->Finish();
            loop.AddTimer(std::chrono::seconds(15), std::chrono::microseconds(0),
                          [&](SE_Platform::RunLoop::TimerId) { reporter->Finish(); });
          });
          loop.Run();
          const Clock::time_point first = reporter->m_firstPicture.load();
          std::vector<int32_t> offsets;
          {
            std::lock_guard<std::mutex> g(screen.lock);
            offsets = screen.offsets;
          }
          if (first != Clock::time_point()) {
            std::printf("first picture after %lld ms\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(first - started).count()));
            PrintStartSteps(player.Get(), screen.stepsAtFirstDraw);
            exitCode = 0;
          } else {
            std::printf("no picture was presented\n");
          }
          std::printf("pictures drawn: %llu\n", static_cast<unsigned long long>(screen.draws.load()));
          if (!offsets.empty()) {
            int32_t worst = 0;
            for (int32_t v : offsets) worst = std::max(worst, std::abs(v));
            std::printf("picture offset from the audio clock (ms, positive early): p50 %d, p99 %d, worst |%d|\n",
                        Percentile(offsets, 0.5), Percentile(offsets, 0.99), worst);
          }
        }
      }
    }
    player.Reset();
  }
  SE::SE_Engine::SE_Uninitialize();
  return exitCode;
}
