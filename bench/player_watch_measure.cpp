// The player watching the device simulator on loopback, as the user interface drives it: a plain Start of
// the simulator's device streaming an H.264 + AAC-LC stream (paced by its send times), sound on the
// headless audio queue and pictures at a draw callback on a run loop. Measures
//   - the time from Start to the first presented picture (the player's first-picture event, 13, which
//     follows its draw: the moment tavra-player prints as its first picture), split into the
//     floor the playback rules set and what the client adds on top: the floor is the moment one second of
//     sound has arrived after the chain's rebuild (the audio renderer's playback start, status 6; the
//     rebuild is the renderer's creation, status 5) plus one presentation step (1/30 s); goal: overhead at
//     most 100 ms;
//   - for every presented picture, its offset from the audio clock when drawn (positive: early): p1, p50,
//     p99 and the worst by magnitude (the presentation window is -45..44 ms); with the offsets of the first
//     and the last tenth of the stream, to show drift;
//   - the steady-state CPU time (user + sys of all the process's threads, from /proc/PID/stat) and the
//     voluntary context switches per second (summed over /proc/PID/task/*/status) over the same span of
//     both sides: from one second after the first picture to one second before the stream's end, beside a
//     GStreamer pipeline that does the same work in real time on the same file (gst-launch-1.0 filesrc !
//     asfdemux; avdec_h264 max-threads=1 ! videoconvert to BGRA; avdec_aac ! audioconvert ! audioresample to
//     S16LE 48 kHz stereo; both to fakesink sync=true), whose span starts when it reports its clock (it has
//     prerolled: its first picture is at its sink). The simulator is a process of its own and counts on
//     neither side. Goal: ratio at most 0.75.
//
//   player_watch_measure [--size WxH] [--seconds N] [--bframes N] [--peer-first] [FILE [LEAD_MS]]
//
// LEAD_MS (default 0) lets the simulator send that much of the stream ahead of its send times, as a device
// that bursts its first seconds does.
// With SE_BENCH_THREADS set, also prints the CPU time, minor page faults and voluntary context switches of
// each thread over the measured span, busiest first.
// Without a file: with --size, an H.264 (Main, 30 frames per second, no B-frames unless --bframes N) +
// AAC-LC (stereo 48000 Hz) stream of that size and N seconds (default 20) is made with ffmpeg in a temporary
// directory; without, the fixture h264_aac_60s of tests/data/make_fixtures.sh (320x240 at 30 frames per
// second, stereo 32 kHz, 60 s).
// Pictures are counted as the player counts them: the renderer's drawn and dropped counts over the steady
// span, whose sum is the pictures due in it: those of the stretch of stream between the pictures drawn at
// the span's two ends (30 a second). The sound's clock paces them; how far it ran in the span's wall time
// is printed as its rate.
// With --peer-first the GStreamer pipeline runs before ours (scripts/bench alternates the two orders).
// Prints one line with the figures and their goals; with BENCH_RESULTS set, also appends one tab-separated
// line (label, seconds of media, our CPU seconds over the span, GStreamer's, the span's seconds, our
// voluntary context switches per second, GStreamer's, our threads, GStreamer's, first picture ms, floor ms,
// p1, p50, p99 ms, pictures drawn in all, drawn and dropped over the span, due over the span, which side ran
// first) to that file for bench/report.py.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/PlayerResults.h"
#include "Engine/Engine.h"
#include "Engine/Events.h"
#include "MediaChainSupport.h"
#include "MediaEngine/Components/VideoRenderer.h"
#include "Player/PlayerDiagnostics.h"
#include "Player/RuvuvIvizud.h"
#include "SM/BoxProps.h"
#include "UAL/Data.h"
#include "UAL/Settings.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the player reports that the measurement needs.
class Sink final : public SE::ISE_Events {
 public:
  SE::SE_Result OnStatusChange(int32_t status) override {
    std::lock_guard<std::mutex> g(m_lock);
    // 5: the audio renderer was made (the chain's rebuild); 6: one second of sound waited, playback started.
    if (status == 5 && m_rebuilt == Clock::time_point()) m_rebuilt = Clock::now();
    if (status == 6 && m_soundReady == Clock::time_point()) m_soundReady = Clock::now();
    return 0;
  }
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
  Clock::time_point m_firstPicture, m_rebuilt, m_soundReady;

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

double ChildCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU ticks (user + sys), minor page faults and voluntary context switches of every thread of this process,
// by thread id, with
// the thread's name.
struct ThreadCpu {
  std::string name;
  long ticks = 0;
  long faults = 0;
  long switches = 0;
};
std::map<int, ThreadCpu> ThreadCpus() {
  std::map<int, ThreadCpu> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const int tid = std::atoi(entry.path().filename().c_str());
    std::ifstream statFile(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ThreadCpu t;
    t.name = tid == getpid() ? "main" : stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    for (int i = 0; i < 13 && fields >> f; ++i)
      if (i == 11 || i == 12) t.ticks += std::atol(f.c_str());
      else if (i == 7) t.faults = std::atol(f.c_str());
    std::ifstream statusFile(entry.path() / "status");
    for (std::string line; std::getline(statusFile, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.switches = std::atol(line.c_str() + 24);
    out[tid] = t;
  }
  return out;
}

// Prints, for every thread that used CPU or woke up, the CPU milliseconds, page faults and voluntary context
// switches between two readings, busiest first (threads the engine leaves unnamed carry the program's name).
// Threads that ended inside the span are no longer listed: their CPU is given as what the process's total
// (cpuSeconds) has beyond the listed threads.
void PrintThreadCpus(const std::map<int, ThreadCpu>& before, const std::map<int, ThreadCpu>& after,
                     double cpuSeconds) {
  const long tick = sysconf(_SC_CLK_TCK);
  struct Row {
    int tid;
    std::string name;
    long ticks, faults, switches;
  };
  std::vector<Row> rows;
  for (const auto& [tid, t] : after) {
    auto it = before.find(tid);
    const long ticks = t.ticks - (it == before.end() ? 0 : it->second.ticks);
    const long faults = t.faults - (it == before.end() ? 0 : it->second.faults);
    const long switches = t.switches - (it == before.end() ? 0 : it->second.switches);
    if (ticks > 0 || switches > 0) rows.push_back({tid, t.name, ticks, faults, switches});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ticks > b.ticks; });
  long listedMs = 0;
  for (const Row& r : rows) {
    std::printf("  thread %6d %-16s %6ld ms CPU, %6ld page faults, %6ld wake-ups\n", r.tid, r.name.c_str(),
                r.ticks * 1000 / tick, r.faults, r.switches);
    listedMs += r.ticks * 1000 / tick;
  }
  std::printf("  threads ended inside the span: %ld ms CPU\n", std::max(0L, std::lround(cpuSeconds * 1000) - listedMs));
}

// Runs a program to its end; its CPU time (user + sys), or -1 when it failed.
double RunTimed(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const double c0 = ChildCpuSeconds();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return ChildCpuSeconds() - c0;
}

// What a whole process has used so far, read the same way for ours and the peer: CPU ticks (user + sys
// of all its threads, ended ones included, from /proc/PID/stat), voluntary context switches (summed over
// its living threads) and its thread count.
struct ProcessUse {
  long ticks = 0;
  long switches = 0;
  int threads = 0;
};
ProcessUse ProcessUseOf(pid_t pid) {
  ProcessUse u;
  const std::filesystem::path dir = "/proc/" + std::to_string(pid);
  std::ifstream statFile(dir / "stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  if (const size_t close = stat.rfind(')'); close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    for (int i = 0; i < 13 && fields >> f; ++i)
      if (i == 11 || i == 12) u.ticks += std::atol(f.c_str());
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "task", ec)) {
    ++u.threads;
    std::ifstream statusFile(entry.path() / "status");
    for (std::string line; std::getline(statusFile, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.switches += std::atol(line.c_str() + 24);
  }
  return u;
}

// One side's steady state: CPU seconds and voluntary context switches over a span, and its threads.
struct SteadyUse {
  double cpuSeconds = -1;
  double spanSeconds = 0;
  long switches = 0;
  int threads = 0;
};
SteadyUse Between(const ProcessUse& a, const ProcessUse& b, double spanSeconds) {
  return {static_cast<double>(b.ticks - a.ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)), spanSeconds,
          b.switches - a.switches, b.threads};
}

// The GStreamer pipeline doing the player's work on FILE in real time; its use from one second after it
// reports its clock (prerolled, playing) for SPAN seconds. cpuSeconds is -1 when it failed.
SteadyUse RunGstreamer(const std::string& file, std::chrono::milliseconds span) {
  SteadyUse use;
  int out[2];
  if (pipe(out) != 0) return use;
  const std::vector<std::string> argv{
      "gst-launch-1.0", "filesrc", "location=" + file, "!", "asfdemux", "name=d",
      "d.video_0", "!", "queue", "!", "h264parse", "!", "avdec_h264", "max-threads=1", "!", "videoconvert", "!",
      "video/x-raw,format=BGRA", "!", "fakesink", "sync=true",
      "d.audio_0", "!", "queue", "!", "aacparse", "!", "avdec_aac", "!", "audioconvert", "!", "audioresample", "!",
      "audio/x-raw,format=S16LE,rate=48000,channels=2", "!", "fakesink", "sync=true"};
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return use;
  }
  FILE* lines = fdopen(out[0], "r");
  bool playing = false;
  char line[512];
  while (!playing && std::fgets(line, sizeof line, lines)) playing = std::strstr(line, "New clock") != nullptr;
  if (playing) {
    // Its output is a few lines; the pipe's buffer holds them while the span is measured.
    std::this_thread::sleep_for(1s);
    const ProcessUse a = ProcessUseOf(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(span);
    const ProcessUse b = ProcessUseOf(pid);
    use = Between(a, b, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  while (std::fgets(line, sizeof line, lines)) {
  }
  std::fclose(lines);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) use.cpuSeconds = -1;
  return use;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SE_SOURCE_DIR", SE_SOURCE_DIR_DEFAULT, 0);
  std::string size;
  unsigned long seconds = 0, bframes = 0;
  bool peerFirst = false;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) {
      size = argv[++i];
    } else if (a == "--seconds" && i + 1 < argc) {
      seconds = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--bframes" && i + 1 < argc) {
      bframes = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--peer-first") {
      peerFirst = true;
    } else {
      rest.push_back(a);
    }
  }
  const std::filesystem::path tmp = std::filesystem::temp_directory_path() / ("player-watch-" + std::to_string(getpid()));
  std::filesystem::create_directories(tmp / "data");
  std::string file = !rest.empty() ? rest[0] : "";
  const unsigned long lead = rest.size() > 1 ? std::strtoul(rest[1].c_str(), nullptr, 10) : 0;
  if (file.empty() && !size.empty()) {
    if (seconds == 0) seconds = 20;
    file = (tmp / ("play_" + size + ".asf")).string();
    const std::string d = std::to_string(seconds);
    if (RunTimed({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=" + size + ":rate=30:duration=" + d, "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v", "libx264", "-preset", "veryfast",
                  "-profile:v", "main", "-pix_fmt", "yuv420p", "-g", "60", "-bf", std::to_string(bframes), "-threads",
                  "2", "-tag:v", "h264", "-c:a", "aac", "-b:a", "128k", "-ac", "2", "-f", "asf", file}) < 0) {
      std::fprintf(stderr, "could not make the %s stream\n", size.c_str());
      return 1;
    }
  } else if (file.empty()) {
    seconds = 60;
    size = "320x240";
    const std::string cmd = "sh '" + std::string(SE_SOURCE_DIR_DEFAULT) + "/tests/data/make_fixtures.sh' '" +
                            tmp.string() + "' h264_aac_60s";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "could not make the fixture\n");
      return 1;
    }
    file = (tmp / "h264_aac_60s.asf").string();
  }
  if (seconds == 0) seconds = 60;
  if (size.empty()) size = "file";
  std::string label = size + (bframes > 0 ? " B-frames" : "");
  // The steady span of both sides: from one second after the first picture to one second before the end.
  const auto span = std::chrono::milliseconds(seconds * 1000 - 2000);
  if (seconds < 4) {
    std::fprintf(stderr, "the stream must last at least 4 s\n");
    return 1;
  }
  constexpr const char* kPassword = "measure-only";

  // The two sides take turns going first from one run to the next (scripts/bench passes --peer-first every
  // other run), so that neither is always measured on a machine the other has just warmed or loaded.
  SteadyUse theirs;
  if (peerFirst) theirs = RunGstreamer(file, span);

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
  // Offsets of presented pictures with the moment of their draw.
  std::vector<std::pair<Clock::time_point, int32_t>> drawn;
  std::mutex drawnLock;
  drawn.reserve(seconds * 40 + 100);
  int rc = 1;
  SteadyUse ours;
  Clock::time_point started, shownFirst;
  uint32_t dropped = 0;
  // The renderer's own counts over the steady span, as the player counts its pictures: each picture due in
  // the span is either drawn or dropped as late (read from the chain at the span's two ends).
  long spanDrawn = -1, spanDropped = -1;
  // The stream time between the pictures drawn last at the span's two ends: the pictures due between them
  // are those of that stretch of the stream, however fast the sound's clock ran it.
  long spanMediaMs = -1;
  {
    SE::ISE_RuvuvIvizud* raw = nullptr;
    SE::SE_Engine::SE_CreatePlayer(&raw);
    SE_Ref<SE::ISE_RuvuvIvizud> player = SE_Ref<SE::ISE_RuvuvIvizud>::Adopt(raw);
    SE::ISE_VideoControls* rawVideo = nullptr;
    if (player && player->SetCallback(sink.Get()) == SE::SE_PLAYER_OK && (player->InitializePlayer(), true) &&
        sink->Wait([&] { return sink->m_ready != -1000; }, 60s) &&
        player->GetVideoControls(&rawVideo) == SE::SE_PLAYER_OK) {
      SE_Ref<SE::ISE_VideoControls> video = SE_Ref<SE::ISE_VideoControls>::Adopt(rawVideo);
      const SE_VideoData data = screen.Data(loop.Loop());
      video->SetVideoWindow(&data, _SE_Rect{0, 0, 320, 240});
      screen.SetOnDraw([&](uint32_t, uint32_t, const uint8_t*) {
        SE_PlayerPresentation shown;
        if (SE_GetPlayerPresentation(player.Get(), shown)) {
          std::lock_guard<std::mutex> g(drawnLock);
          drawn.emplace_back(Clock::now(), shown.lastDrawnOffsetMs);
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
      const bool perThread = std::getenv("SE_BENCH_THREADS") != nullptr;
      std::map<int, ThreadCpu> threads0;
      started = Clock::now();
      auto firstDraw = [&] {
        std::lock_guard<std::mutex> g(drawnLock);
        return drawn.empty() ? Clock::time_point() : drawn.front().first;
      };
      if (player->Start(params, nullptr) == SE::SE_PLAYER_OK &&
          sink->Wait([&] { return sink->m_firstPicture != Clock::time_point(); }, 60s)) {
        // The first picture is event 13, which comes once the picture has been drawn. Then the stream's
        // media from there on; ends early when the player stops.
        {
          std::lock_guard<std::mutex> g(sink->m_lock);
          shownFirst = sink->m_firstPicture;
        }
        if (firstDraw() == Clock::time_point()) {
          std::fprintf(stderr, "the first-picture event came before any picture was drawn\n");
          shownFirst = Clock::time_point();
        }
        if (shownFirst != Clock::time_point()) {
          // Start-up left out: the span starts one second after the first picture. Ends early when the
          // player stops.
          auto until = [&](Clock::time_point t) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
            return !sink->Wait([&] { return sink->m_error != -1000; }, std::max(left, 0ms));
          };
          if (until(shownFirst + 1s)) {
            if (perThread) threads0 = ThreadCpus();
            SE_PlayerPresentation p0, p1;
            const bool counted0 = SE_GetPlayerPresentation(player.Get(), p0);
            const ProcessUse a = ProcessUseOf(getpid());
            const auto t0 = Clock::now();
            const bool whole = until(t0 + span);
            const ProcessUse b = ProcessUseOf(getpid());
            if (counted0 && SE_GetPlayerPresentation(player.Get(), p1) && p1.drawn >= p0.drawn &&
                p1.dropped >= p0.dropped && p1.lastDrawnTimeMs >= p0.lastDrawnTimeMs) {
              spanDrawn = static_cast<long>(p1.drawn - p0.drawn);
              spanDropped = static_cast<long>(p1.dropped - p0.dropped);
              spanMediaMs = static_cast<long>(p1.lastDrawnTimeMs - p0.lastDrawnTimeMs);
            }
            ours = Between(a, b, std::chrono::duration<double>(Clock::now() - t0).count());
            if (perThread) PrintThreadCpus(threads0, ThreadCpus(), ours.cpuSeconds);
            if (!whole) std::fprintf(stderr, "the player stopped inside the measured span (error %d)\n", sink->m_error);
            rc = whole ? 0 : 1;
          }
        }
      }
      screen.SetOnDraw(nullptr);
      if (SE_PlayerPresentation shown; SE_GetPlayerPresentation(player.Get(), shown)) dropped = shown.dropped;
      player->Stop(0);
      sink->Wait([&] { return sink->m_other != -1000; }, 30s);
    }
    player.Reset();
  }
  SE::SE_Engine::SE_Uninitialize();
  sim.Stop();
  if (rc != 0) {
    std::filesystem::remove_all(tmp);
    std::fprintf(stderr, "no picture was presented, or the player stopped (engine ready: %d, start: %d, error: %d)\n",
                 sink->m_ready, sink->m_started, sink->m_error);
    return rc;
  }

  // The GStreamer pipeline on the same file, its span as long as ours.
  if (!peerFirst) theirs = RunGstreamer(file, span);
  std::filesystem::remove_all(tmp);
  if (theirs.cpuSeconds < 0) {
    std::fprintf(stderr, "the GStreamer pipeline failed on %s (are gstreamer1.0-tools, -plugins-good, -ugly, -bad "
                 "and -libav installed?)\n", file.c_str());
    return 1;
  }

  auto ms = [&](Clock::time_point t) {
    return t == Clock::time_point() ? -1LL : std::chrono::duration_cast<std::chrono::milliseconds>(t - started).count();
  };
  const long long firstMs = ms(shownFirst);
  const long long rebuiltMs = ms(sink->m_rebuilt);
  const long long soundMs = ms(sink->m_soundReady);
  // The floor: one second of sound after the rebuild, then one presentation step.
  const long long floorMs = soundMs < 0 ? -1 : soundMs + SE_VideoRenderer::kTickMicroseconds / 1000;
  std::vector<int32_t> offsets, head, tail;
  {
    std::lock_guard<std::mutex> g(drawnLock);
    const Clock::time_point first = shownFirst;
    const auto span = std::chrono::seconds(seconds);
    for (const auto& [at, o] : drawn) {
      offsets.push_back(o);
      if (at - first < span / 10) head.push_back(o);
      if (at - first >= span - span / 10) tail.push_back(o);
    }
  }
  int32_t worst = 0;
  for (int32_t v : offsets) worst = std::max(worst, std::abs(v));
  // Pictures due in the span: those of the stretch of stream between the pictures drawn at its two ends
  // (the streams run at 30 pictures a second); and how far the sound's clock, which paces the pictures,
  // went in the span's wall time.
  constexpr double kFramesPerSecond = 30;
  const long due = spanMediaMs < 0 ? -1 : std::lround(spanMediaMs * kFramesPerSecond / 1000.0);
  const double clockRate = spanMediaMs < 0 || ours.spanSeconds <= 0 ? 0 : spanMediaMs / 1000.0 / ours.spanSeconds;
  std::printf("player %s, %lu s (lead %lu ms, %s first): first picture %lld ms after Start = floor %lld ms (rebuild at "
              "%lld, one second of sound at %lld, one step) + overhead %lld ms (goal <= 100); %zu pictures drawn in all "
              "(%u dropped); over the span: drawn %ld + dropped %ld = %ld of %ld due (%.2f s of stream in %.2f s, "
              "clock rate %.3f); offset from the "
              "audio clock p1 %d ms, p50 %d ms, p99 %d ms, worst |%d| ms (window -45..44), p50 first tenth %d ms, "
              "last tenth %d ms; steady-state CPU over %.1f s: ours %.3f s (%d threads, %.0f voluntary context "
              "switches/s), GStreamer %.3f s over %.1f s (%d threads, %.0f/s), ratio %.2f (goal <= 0.75)\n",
              label.c_str(), seconds, lead, peerFirst ? "GStreamer" : "ours", firstMs, floorMs, rebuiltMs, soundMs,
              floorMs < 0 ? -1 : firstMs - floorMs, offsets.size(), dropped, spanDrawn, spanDropped,
              spanDrawn < 0 ? -1 : spanDrawn + spanDropped, due, spanMediaMs / 1000.0, ours.spanSeconds, clockRate,
              Percentile(offsets, 0.01), Percentile(offsets, 0.5), Percentile(offsets, 0.99), worst,
              Percentile(head, 0.5), Percentile(tail, 0.5), ours.spanSeconds, ours.cpuSeconds, ours.threads,
              ours.switches / ours.spanSeconds, theirs.cpuSeconds, theirs.spanSeconds, theirs.threads,
              theirs.switches / theirs.spanSeconds, theirs.cpuSeconds > 0 ? ours.cpuSeconds / theirs.cpuSeconds : 0.0);
  if (const char* results = std::getenv("BENCH_RESULTS"); results && *results) {
    if (FILE* f = std::fopen(results, "a")) {
      std::fprintf(f, "%s\t%lu\t%.6f\t%.6f\t%.3f\t%.1f\t%.1f\t%d\t%d\t%lld\t%lld\t%d\t%d\t%d\t%zu\t%ld\t%ld\t%ld\t%s\n",
                   label.c_str(), seconds, ours.cpuSeconds, theirs.cpuSeconds, ours.spanSeconds,
                   ours.switches / ours.spanSeconds, theirs.switches / theirs.spanSeconds, ours.threads, theirs.threads,
                   firstMs, floorMs, Percentile(offsets, 0.01), Percentile(offsets, 0.5),
                   Percentile(offsets, 0.99), offsets.size(), spanDrawn, spanDropped, due,
                   peerFirst ? "peer-first" : "ours-first");
      std::fclose(f);
    }
  }
  return 0;
}
