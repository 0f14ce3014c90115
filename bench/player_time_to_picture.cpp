// PlayerTimeToPicture: the time from choosing the device in the application's directory to its first
// picture in the window, phase by phase, beside tavra-player's time from Start to its first drawn picture
// against the same device in the same run.
//
// The application runs in this process in its real window (AppWindow on SDL's offscreen driver, its 60 Hz
// main-loop tick taking SDL's events) and is driven only by window events at the centre of the controls
// (platform/sdl/WindowProbe, as the demo road drives it), against the loopback household
// (tests/fakes/household.py): the terms accepted, the account signed in, home, the directory, the device's
// row clicked; a first watch (the device's password typed into its dialog, which the account then keeps) is
// not counted. Each counted run then chooses the device, waits for the first picture in the window and leaves by
// the streaming bar's options and Disconnect, back to home; tavra-player (the headless player program, a
// process of its own) plays the same device until its first picture. The runs alternate which side goes
// first.
//
// The application's phases, each from the end of the one before (all on one steady clock):
//   click        the click that chose watching -> the directory's command taken (the main state leaves
//                the directory). The first time, the row's click chooses (its 0.3 s highlight is in here);
//                once the device has been watched its row offers the guide or watching in a sheet, and the
//                sheet's "watch" click chooses (the time from the row's click to it is printed apart)
//   to Start     -> the player's Start (the connect screen's switch and the start's settings)
//   discovery    -> the end of the local discovery for the device (0 on a road without one)
//   connect      -> the device session open (the lookup by finder id, the session)
//   input        -> the stream's start asked (the inputs' configuration, the encode parameters)
//   stream start -> the device answered that the stream started
//   packet       -> the stream's header arrived
//   decoded      -> the first decoded picture reached the renderer
//   sound        -> one second of sound buffered, playback started
//   drawn        -> the player noted its first picture drawn (the draw function, then the chain's event)
//   window       -> the window showed it: the presenter took a video frame and the streaming screen's
//                   switch (a 0.1 s fade in) has ended, as the demo road counts its first picture
// The player program prints the same steps from its Start (app/main.cpp).
//
//   player_time_to_picture [--runs N] [--player PROGRAM] [--loopback-only]
//
// Environment: TAVRA_MEDIA_CACHE (the household's media cache), SE_BENCH_SHOTS=DIR (a screenshot of the
// window at each counted run's first picture), SE_BENCH_KEEP (the scratch folder is kept: the household's
// logs, a failed step's screenshot).
//
// The household and the application run in a network namespace of their own (unshare -rn, as scripts/run
// does): the loopback interface and a veth pair whose address 127.77.0.1/24 is the household's local
// network (the application's local discovery goes there). Without such a namespace nothing is measured:
// the application's discovery would probe this machine's networks. Every wait is bounded.
//
// The application reaches the device by its finder id, as the account lists it; on Wi-Fi the player looks
// for it on the local network first, for one second, before it asks the lookup service. The household's
// device is not on its local network (only the media-capable device answers there), so that second is
// spent in "discovery" on every run; the summary also gives the ratio without it. With --loopback-only the
// namespace has no local network (the discovery then probes the all-hosts broadcast, which no one answers
// either).
//
// The household's device streams its fixture once for every connection (not the household's 60 times
// over, which the simulator lays out anew at each stream's start: a second or more before the first packet,
// on both sides).
//
// Prints one line per run and a summary line: our median, the player's, their ratio with its spread over
// the runs (goal <= 1.2), and the ratio without the local discovery's wait. With BENCH_RESULTS set, appends
// one tab-separated line per run to that file (run, order, our total ms, each phase's ms, the player's ms)
// for bench/report.py.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppDelegate/NUIAppDelegate.h"
#include "AppWindow.h"
#include "PeerProcess.h"
#include "Player/PlayerDiagnostics.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/ViewCommands.h"
#include "platform/RunLoop.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/sdl/WindowProbe.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Settings.h"
#include "platform/ui/Timer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::time_point from, Clock::time_point to) {
  if (from == Clock::time_point() || to == Clock::time_point()) return -1;
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs argv with its output to a file; the process id, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& cwd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const std::string here = std::filesystem::current_path().string();
  // posix_spawn has no portable change of folder: the child inherits ours for the moment of the spawn.
  if (chdir(cwd.c_str()) != 0) return -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  if (chdir(here.c_str()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool RunQuiet(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// One counted run of the application: the moments of its road.
struct AppRun {
  // The device's row clicked; the click that chose watching (the row's, or the sheet's "watch" after it).
  Clock::time_point rowClicked, clicked, commandTaken, windowShown;
  SE_PlayerStartTimes engine;
};

struct Options {
  int runs = 5;
  std::string player;
  bool loopbackOnly = false;  // no local network: the local discovery ends at once
};

// Drives the application by window input; one step at a time, each a condition that, once it holds, acts
// and lets the next step run (on the main loop's 60 Hz timer, so every action is one frame of the loop).
class Driver {
 public:
  struct Step {
    std::string what;
    std::function<bool()> run;  // true: done, go on
    double timeoutSeconds = 60;
  };

  Driver(NUIAppDelegate& delegate, AppWindow& window)
      : m_delegate(delegate),
        m_window(window),
        m_probe(window.GetPresenter(), [&delegate] { return delegate.window.Get(); },
                {"NUICustomAlertView", "NUIAskPasswordView", "NUIKickUserView"}) {}

  void Add(std::string what, std::function<bool()> run, double timeoutSeconds = 60) {
    m_steps.push_back({std::move(what), std::move(run), timeoutSeconds});
  }
  // One frame: the current step runs; false once the road has ended (done or failed).
  bool Tick() {
    if (m_step >= m_steps.size()) return false;
    const auto now = Clock::now();
    if (m_stepStart == Clock::time_point()) m_stepStart = now;
    Step& s = m_steps[m_step];
    if (s.run()) {
      ++m_step;
      m_stepStart = Clock::time_point();
      return m_step < m_steps.size();
    }
    if (std::chrono::duration<double>(now - m_stepStart).count() > s.timeoutSeconds) {
      m_failure = "step \"" + s.what + "\" not done within " + std::to_string(static_cast<int>(s.timeoutSeconds)) +
                  " s (main state " + std::to_string(MainState()) + ")";
      std::string error;
      if (!m_window.GetPresenter().Screenshot("failed.png", &error)) m_failure += "; no screenshot: " + error;
      m_step = m_steps.size();
      return false;
    }
    return true;
  }
  const std::string& Failure() const { return m_failure; }
  bool Done() const { return m_step >= m_steps.size() && m_failure.empty(); }

  NUIViewManager* Vm() const { return m_delegate.mViewManager.Get(); }
  int32_t MainState() const { return Vm() && Vm()->mStage ? Vm()->mStage->mMainState : -1; }
  // The last screen switch has ended: the root view takes touches again.
  bool Settled() const {
    NUIViewManager* vm = Vm();
    return vm && vm->mViewController && vm->mViewController->GetView() &&
           vm->mViewController->GetView()->IsUserInteractionEnabled();
  }
  // A click at the centre of v, when it takes touches (not in a transition, nor under a view that takes none).
  bool Click(PL::View* v) {
    if (!v) return false;
    for (const PL::View* a = v; a; a = a->Superview()) {
      if (a->IsAnimating()) return false;
      if ((a != v || dynamic_cast<const PL::Control*>(a)) && !a->IsUserInteractionEnabled()) return false;
    }
    const PL::Sdl::OutputPixel p = m_probe.CentreOf(*v);
    return m_probe.PushPress(p) && m_probe.PushRelease(p);
  }
  bool ClickKey(const char* key) { return Click(m_probe.FindKey(key)); }
  bool ClickText(const std::string& text) { return Click(m_probe.FindText(text)); }
  bool ClickTag(int32_t tag) { return Click(m_probe.FindTag(tag)); }
  bool ClickField() {
    const std::vector<PL::View*> fields = m_probe.FindClass("TextField");
    return !fields.empty() && Click(fields.back());
  }
  bool ClickAt(double fx, double fy) {
    PL::Window* w = m_delegate.window.Get();
    if (!w) return false;
    const PL::Rect b = w->Bounds();
    const PL::Sdl::OutputPixel p = m_probe.PixelAt({b.X() + b.Width() * fx, b.Y() + b.Height() * fy});
    return m_probe.PushPress(p) && m_probe.PushRelease(p);
  }
  // Replaces a field's text: its old text erased, the new one typed.
  bool Type(const std::string& text) {
    for (int i = 0; i < 64; ++i)
      if (!m_probe.PushKey(SDLK_BACKSPACE)) return false;
    return m_probe.PushText(text);
  }
  PL::Sdl::WindowProbe& Probe() { return m_probe; }
  uint64_t Uploads() const { return m_window.GetPresenter().VideoUploads(); }

 private:
  NUIAppDelegate& m_delegate;
  AppWindow& m_window;
  PL::Sdl::WindowProbe m_probe;
  std::vector<Step> m_steps;
  size_t m_step = 0;
  Clock::time_point m_stepStart;
  std::string m_failure;
};

// The household's local network in this namespace (as scripts/run makes it); false when it cannot be made.
bool MakeLocalNetwork() {
  return RunQuiet("ip link set lo up") &&
         RunQuiet("ip link add tavra0 type veth peer name tavra1 2>/dev/null && "
                  "echo 1 > /proc/sys/net/ipv4/conf/all/route_localnet && "
                  "echo 1 > /proc/sys/net/ipv4/conf/tavra0/route_localnet && "
                  "ip addr add 127.77.0.1/24 broadcast 127.77.0.255 dev tavra0 && "
                  "ip link set tavra0 up && ip link set tavra1 up");
}

// Sends one JSON line to a peer's control port on 127.0.0.1 and reads its reply line ("" on failure).
std::string ControlLine(int port, const std::string& line) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval bound{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  std::string reply;
  const std::string out = line + "\n";
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size())) {
    char c;
    while (recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
  }
  close(fd);
  return reply;
}

// The control port of the household's device (its ready line's "peers" member), or 0.
int DeviceControlPort(const std::string& readyLine) {
  const size_t peers = readyLine.find("\"peers\"");
  const size_t device = peers == std::string::npos ? peers : readyLine.find("\"device\"", peers);
  const size_t control = device == std::string::npos ? device : readyLine.find("\"control\"", device);
  if (control == std::string::npos) return 0;
  const size_t colon = readyLine.find(':', control);
  return colon == std::string::npos ? 0 : std::atoi(readyLine.c_str() + colon + 1);
}

// tavra-player's lines: its first picture (ms after Start) and its start's steps.
struct PlayerRun {
  double firstMs = -1;
  std::string steps;
};
PlayerRun ReadPlayer(const std::string& out) {
  PlayerRun r;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("first picture after ", 0) == 0) r.firstMs = std::atof(line.c_str() + 20);
    if (line.rfind("start steps ", 0) == 0) r.steps = line;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--player" && i + 1 < argc) {
      o.player = argv[++i];
    } else if (a == "--loopback-only") {
      o.loopbackOnly = true;
    } else {
      std::fprintf(stderr, "usage: player_time_to_picture [--runs N] [--player PROGRAM] [--loopback-only]\n");
      return 2;
    }
  }
  setenv("SE_SOURCE_DIR", SE_SOURCE_DIR_DEFAULT, 0);
  if (o.player.empty()) o.player = (std::filesystem::path(argv[0]).parent_path() / "../app/tavra-player").string();
  o.player = std::filesystem::absolute(o.player).lexically_normal().string();
  if (access(o.player.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "player_time_to_picture: no tavra-player at %s\n", o.player.c_str());
    return 1;
  }

  // A network of our own: the application's discovery and every peer stay in it.
  if (!std::getenv("TAVRA_BENCH_INSIDE")) {
    if (!RunQuiet("unshare -rn true 2>/dev/null")) {
      std::printf("skipped: no network namespace (unshare -rn) here; the application's discovery would probe "
                  "this machine's networks\n");
      return 0;
    }
    setenv("TAVRA_BENCH_INSIDE", "1", 1);
    std::vector<std::string> args{"unshare", "-rn", std::filesystem::absolute(argv[0]).string()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    if (std::find(args.begin(), args.end(), "--player") == args.end()) {
      args.push_back("--player");
      args.push_back(o.player);
    }
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    execvp("unshare", raw.data());
    std::perror("unshare");
    return 1;
  }
  const bool lan = !o.loopbackOnly && MakeLocalNetwork();
  if (!lan && !RunQuiet("ip link set lo up")) return 1;
  if (!lan && !o.loopbackOnly)
    std::fprintf(stderr, "player_time_to_picture: no local network in the namespace; loopback only\n");

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::filesystem::path work = std::filesystem::temp_directory_path() / ("ttp-" + std::to_string(getpid()));
  std::filesystem::create_directories(work / "household");
  std::filesystem::create_directories(work / "player");
  std::filesystem::create_directories(work / "app-data");
  // SE_BENCH_KEEP set keeps the folder (the household's logs, a failure's screenshot) for a look.
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() {
      std::error_code ec;
      if (std::getenv("SE_BENCH_KEEP")) std::fprintf(stderr, "player_time_to_picture: kept %s\n", dir.c_str());
      else std::filesystem::remove_all(dir, ec);
    }
  } cleanup{work};

  SE_Test::PeerProcess house;
  std::vector<std::string> houseArgs{"--folder", (work / "household").string(), "--host", "127.0.0.1"};
  if (lan) houseArgs.insert(houseArgs.end(), {"--lan", "127.77.0.1", "--broadcast", "127.77.0.255"});
  if (const char* cache = std::getenv("TAVRA_MEDIA_CACHE"); cache && *cache)
    houseArgs.insert(houseArgs.end(), {"--media-cache", cache});
  if (!house.Start("household.py", houseArgs, 600s)) {
    std::fprintf(stderr, "player_time_to_picture: the household did not start: %s\n", house.Error().c_str());
    return 1;
  }
  const std::string device = house.Value("device");
  // The household's device streams its fixture 60 times over for every connection, which the simulator
  // lays out anew at each stream's start (a second or more of its own work before the first packet, on
  // both sides of the comparison); a watch here lasts seconds, so the fixture once is streamed instead.
  std::string fixture = (work / "household" / "media" / "h264_aac_60s.asf").string();
  if (const char* cache = std::getenv("TAVRA_MEDIA_CACHE"); cache && *cache) {
    // The household took it from the cache's folder of its recipe.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(cache, ec))
      if (std::filesystem::exists(entry.path() / "media" / "h264_aac_60s.asf"))
        fixture = (entry.path() / "media" / "h264_aac_60s.asf").string();
  }
  const int deviceControl = DeviceControlPort(house.ReadyLine());
  if (deviceControl == 0 ||
      !SE_Test::ReplyOk(ControlLine(deviceControl, R"({"cmd":"stream","script":{"file":")" + fixture +
                                                       R"(","pace":"sendtime","at_end":"hold"}})"))) {
    std::fprintf(stderr, "player_time_to_picture: the device's stream could not be set\n");
    return 1;
  }
  const std::string devicePassword = house.Value("device_password");
  {
    std::ofstream ini(work / "TPEK.ini");
    ini << "[Engine.Settings]\nprotocol.client_key = " << house.Value("client_key")
        << "\nprotocol.key_rotation = " << house.Value("rotation") << "\nservice.config_server = " << house.Value("config_server")
        << "\nhttp.ca_file = " << house.Value("ca_file") << "\nservice.guide_search_host = " << house.Value("guide_host")
        << "\nservice.analytics_host = " << house.Value("analytics_host") << "\nservice.lookup_host = "
        << house.Value("lookup_host") << "\n";
  }
  std::filesystem::copy_file(work / "TPEK.ini", work / "player" / "TPEK.ini");
  // The bundle, with this run's configuration document as its default.
  const std::filesystem::path resources = work / "resources";
  std::filesystem::copy(std::filesystem::path(SE_SOURCE_DIR_DEFAULT) / "resources", resources,
                        std::filesystem::copy_options::recursive);
  if (!RunQuiet(Quote(SE_Test::PeerProcess::Python()) +
                " -c 'import sys, urllib.request; open(sys.argv[2], \"wb\").write(urllib.request.urlopen(sys.argv[1] + "
                "\"/configservices/rest/v2/configuration/product/run/version/run.json\", timeout=10).read())' " +
                Quote(house.Value("config_server")) + " " + Quote((resources / "DefaultConfig.dat").string()))) {
    std::fprintf(stderr, "player_time_to_picture: the configuration document could not be fetched\n");
    return 1;
  }
  if (chdir(work.c_str()) != 0) return 1;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("TAVRA_PASSWORD", devicePassword.c_str(), 1);

  PL::Settings::Update([&](PL::Settings& s) {
    s.documentsDirectory = (work / "app-data").string();
    s.resourceDirectory = resources.string();
  });
  PL::AssetsLibrary::SetDefaultRoot(house.Value("photos"));
  SE_Platform::RunLoop& loop = SE_Platform::RunLoop::Main();
  loop.BindToCurrentThread();
  NUIImageH568::Install();
  NUIAppDelegate delegate;
  std::string error;
  std::unique_ptr<AppWindow> window = AppWindow::Open(delegate, 1280, 720, false, "", &error);
  if (!window) {
    std::fprintf(stderr, "player_time_to_picture: no window: %s\n", error.c_str());
    return 1;
  }
  Driver d(delegate, *window);

  // The moments the main loop saw, after each of its turns: the main state leaving the directory and the
  // window's first video frame after the click.
  std::vector<AppRun> runs;
  AppRun current;
  bool watching = false;
  uint64_t uploadsAtClick = 0;
  loop.AddTurnObserver([&](uint64_t) {
    if (!watching) return;
    const auto now = Clock::now();
    if (current.commandTaken == Clock::time_point() && d.MainState() != EMainStateDirectory) current.commandTaken = now;
    // Shown: a video frame taken by the window since the click, on the streaming screen once its switch (a
    // 0.1 s fade in) has ended, as the demo road counts the first picture.
    if (current.windowShown == Clock::time_point() && d.MainState() == EMainStateStreaming && d.Settled() &&
        d.Uploads() > uploadsAtClick)
      current.windowShown = now;
  });

  // The road to home.
  d.Add("terms", [&] { return d.MainState() == EMainStateNone && d.Settled() && d.ClickKey("EulaViewAcceptText"); },
        120);
  d.Add("login form", [&] {
    return d.MainState() == EMainStateLoginScreen && d.Settled() && d.ClickKey("UserNameTextFieldPlaceHolder");
  }, 120);
  d.Add("account name", [&] { return d.Type(house.Value("user")); });
  d.Add("password field", [&] { return d.ClickKey("PasswordTextFieldPlaceHolder"); });
  d.Add("password", [&] { return d.Type(house.Value("user_password")); });
  d.Add("sign in", [&] { return d.ClickKey("LoginText"); });
  // Home (or straight the directory); the directory's row of the device.
  auto toDirectory = [&] {
    if (d.MainState() == EMainStateDirectory) return true;
    // Home shows while the sign-in still finishes (main state 3) too.
    return (d.MainState() == EMainStateHome || d.MainState() == EMainStateLoggingIn) && d.Settled() &&
           d.ClickTag(ENonStreamingViewDirectoryCmd);
  };
  auto chooseDevice = [&](bool counted) {
    return [&, counted] {
      if (d.MainState() != EMainStateDirectory || !d.Settled() || !d.ClickText("Living room")) return false;
      current = AppRun();
      current.rowClicked = current.clicked = Clock::now();
      uploadsAtClick = d.Uploads();
      watching = counted;
      return true;
    };
  };
  // Once the device has been watched, its row offers the guide or watching (a sheet, when the device's
  // country and input have a guide): watching is chosen, and the time counts from that click.
  auto watchInSheet = [&] {
    if (d.MainState() != EMainStateDirectory) return true;
    if (!d.ClickKey("DirectoryViewWatchTVText")) return false;
    current.clicked = Clock::now();
    return true;
  };
  // The first picture in the window, then the stream left: the streaming bar's options, Disconnect, home.
  auto pictureShown = [&](bool counted) {
    return [&, counted] {
      if (d.MainState() != EMainStateStreaming || d.Uploads() <= uploadsAtClick) return false;
      if (counted) {
        if (current.windowShown == Clock::time_point()) return false;
        NUIViewManager* vm = d.Vm();
        SE_GetPlayerStartTimes(vm->mHandles.mSDK_RuvuvIvizud.Get(), current.engine);
        runs.push_back(current);
        // SE_BENCH_SHOTS=DIR: the window as it showed the run's first picture, for a look.
        if (const char* shots = std::getenv("SE_BENCH_SHOTS"); shots && *shots) {
          std::string error;
          const std::string path = std::string(shots) + "/time-to-picture-run" + std::to_string(runs.size()) + ".png";
          if (!window->GetPresenter().Screenshot(path, &error)) std::fprintf(stderr, "%s\n", error.c_str());
        }
        watching = false;
      }
      return true;
    };
  };
  Clock::time_point lastPictureClick;
  auto leave = [&] {
    if (d.MainState() == EMainStateHome && d.Settled()) return true;
    if (d.MainState() != EMainStateStreaming) return false;
    // The options bar's Disconnect when it shows; else the bar's options; else a click on the picture
    // shows the bar. One click in 1.5 s at most, each on a settled screen: the bars come and go with a fade,
    // and a second click on the picture would hide the bar again.
    if (Clock::now() - lastPictureClick < 1500ms || !d.Settled()) return false;
    bool clicked = false;
    if (d.Probe().FindTag(EOptionsBarDisconnectCmd)) clicked = d.ClickTag(EOptionsBarDisconnectCmd);
    else if (d.Probe().FindKey("OptionsText")) clicked = d.ClickKey("OptionsText");
    else clicked = d.ClickAt(0.5, 0.4);
    if (clicked) lastPictureClick = Clock::now();
    return false;
  };
  d.Add("directory", toDirectory, 120);
  d.Add("device (first watch)", chooseDevice(false));
  // The first watch asks for the device's password (the account keeps it from then on).
  bool asked = false;
  d.Add("device password", [&] {
    if (d.MainState() == EMainStateStreaming) return true;
    return d.MainState() == EMainStateDevicePassword && (asked = d.ClickField());
  });
  d.Add("password typed", [&] { return !asked || d.Type(devicePassword); });
  d.Add("password entered", [&] { return !asked || d.ClickKey("AskPasswordViewEnterText"); });
  d.Add("first watch's picture", pictureShown(false));
  d.Add("first watch left", leave);

  // The player program: runs to its first picture and a second more, against the same device.
  std::vector<PlayerRun> players;
  pid_t playerPid = -1;
  const std::string playerOut = (work / "player" / "out.txt").string();
  auto startPlayer = [&] {
    playerPid = Spawn({o.player, device, "--seconds", "4"}, playerOut, (work / "player").string());
    return true;
  };
  auto playerEnded = [&] {
    if (playerPid < 0) return true;
    int status = 0;
    if (waitpid(playerPid, &status, WNOHANG) != playerPid) return false;
    playerPid = -1;
    players.push_back(ReadPlayer(playerOut));
    return true;
  };
  Clock::time_point settleFrom;
  // A pause after a side has let the device go, so that the next finds it free.
  auto settle = [&] {
    if (settleFrom == Clock::time_point()) settleFrom = Clock::now();
    if (Clock::now() - settleFrom < 1500ms) return false;
    settleFrom = Clock::time_point();
    return true;
  };
  for (int r = 0; r < o.runs; ++r) {
    const bool appFirst = r % 2 == 0;
    auto app = [&] {
      d.Add("directory", toDirectory);
      d.Add("device", chooseDevice(true));
      d.Add("watch", watchInSheet);
      d.Add("picture", pictureShown(true));
      d.Add("left", leave);
      d.Add("settled", settle);
    };
    auto player = [&] {
      d.Add("player", startPlayer);
      d.Add("player's picture", playerEnded, 60);
      d.Add("settled", settle);
    };
    if (appFirst) {
      app();
      player();
    } else {
      player();
      app();
    }
  }

  PL::Ref<PL::Timer> ticker = PL::Timer::Scheduled(1.0 / 60, true, [&](PL::Timer& t) {
    if (!d.Tick()) {
      t.Invalidate();
      PL::Application::Shared().SimulateTerminate();
    }
  });
  char name[] = "player_time_to_picture";
  char* fakeArgv[] = {name, nullptr};
  PL::ApplicationMain(1, fakeArgv, &delegate);
  ticker->Invalidate();
  if (playerPid > 0) {
    kill(playerPid, SIGTERM);
    waitpid(playerPid, nullptr, 0);
  }
  window.reset();
  house.Stop();
  if (!d.Done()) {
    std::fprintf(stderr, "player_time_to_picture: %s\n", d.Failure().c_str());
    return 1;
  }

  // The report.
  const char* names[] = {"click",  "to Start", "discovery", "connect", "input", "stream start",
                         "packet", "decoded",  "sound",     "drawn",   "window"};
  std::vector<double> ours, theirs, ratios, withoutDiscovery;
  FILE* results = nullptr;
  if (const char* path = std::getenv("BENCH_RESULTS"); path && *path) results = std::fopen(path, "a");
  for (size_t i = 0; i < runs.size() && i < players.size(); ++i) {
    const AppRun& a = runs[i];
    const SE_PlayerStartTimes& e = a.engine;
    // A start without the local discovery passes its end at its start.
    const Clock::time_point discovered = e.localDiscoveryEnded == Clock::time_point() ? e.start : e.localDiscoveryEnded;
    const Clock::time_point marks[] = {a.clicked,      a.commandTaken,  e.start,       discovered,
                                       e.sessionOpened, e.streamAsked,  e.streamStarted, e.firstPacket,
                                       e.firstDecoded, e.soundStarted,  e.firstDrawn,    a.windowShown};
    const double total = Ms(a.clicked, a.windowShown);
    std::printf("run %zu (%s first): application %.0f ms from the click that chose watching (%.0f ms after the "
                "row's click) to the picture in the window =",
                i + 1, i % 2 == 0 ? "application" : "player", total, Ms(a.rowClicked, a.clicked));
    std::vector<double> phases;
    for (size_t p = 0; p + 1 < std::size(marks); ++p) {
      phases.push_back(Ms(marks[p], marks[p + 1]));
      std::printf("%s %s %.0f", p ? "," : "", names[p], phases.back());
    }
    std::printf("; tavra-player %.0f ms from Start to its first drawn picture (%s)\n", players[i].firstMs,
                players[i].steps.empty() ? "no steps printed" : players[i].steps.c_str());
    if (total > 0 && players[i].firstMs > 0) {
      ours.push_back(total);
      theirs.push_back(players[i].firstMs);
      ratios.push_back(total / players[i].firstMs);
      withoutDiscovery.push_back((total - std::max(0.0, phases[2])) / players[i].firstMs);
    }
    if (results) {
      std::fprintf(results, "%zu\t%s\t%.1f", i + 1, i % 2 == 0 ? "app-first" : "player-first", total);
      for (double p : phases) std::fprintf(results, "\t%.1f", p);
      std::fprintf(results, "\t%.1f\n", players[i].firstMs);
    }
  }
  if (results) std::fclose(results);
  if (ratios.empty()) {
    std::fprintf(stderr, "player_time_to_picture: no run gave both figures\n");
    return 1;
  }
  std::printf("PlayerTimeToPicture: application %.0f ms from choosing the device to the picture (median of %zu), "
              "tavra-player %.0f ms from Start; ratio %.2f (%.2f..%.2f over %zu alternated runs), goal <= 1.2; "
              "without the local discovery's wait %.2f (%.2f..%.2f)\n",
              Median(ours), ours.size(), Median(theirs), Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
              ratios.size(), Median(withoutDiscovery), *std::min_element(withoutDiscovery.begin(), withoutDiscovery.end()),
              *std::max_element(withoutDiscovery.begin(), withoutDiscovery.end()));
  return 0;
}
