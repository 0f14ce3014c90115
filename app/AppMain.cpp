// tavra-app: the application, headless. It launches the application delegate and runs the main run loop
// until it is told to end (SIGINT, SIGTERM, or after --seconds N), then goes through the application's
// termination, which writes the settings archive and stops the engine. Both signals are blocked in every
// thread from the start and taken by the main loop's watch timer, so a signal is never handled by, and
// lost with, a short-lived thread of a library or the sanitizers' deferred delivery.
//
//   tavra-app [--data-dir DIR] [--resources DIR] [--photos DIR] [--seconds N] [--window [--size WxH] | --demo DIR]
//
// The documents folder (settings archive, engine caches, the engine log "TavraEngine.log") is DIR, by default
// "tavra-data" in the working directory (made when missing, mode 0700). One program at a time uses a folder:
// a start on a folder that another running program holds (platform/FolderLock.h) says so on the standard
// error and exits with status 4, touching nothing in it. The resources (bundle) folder defaults to the source tree's
// "resources". The photo library is the folder given with --photos (<kind>/<album>/<files>, see
// platform/photos/AssetsLibrary.h); without it the library cannot be read. Engine settings (the
// configuration server, protocol keys) come from the settings file "TPEK.ini" of the working directory, as
// for every engine program.
//
// The program prints one line "main-state N" each time the interface's main state changes, so a caller can
// follow the start-up (0 terms of use pending, 1 initialising, ...).
//
// --window shows the application in an SDL window (AppWindow.h): a main-loop timer draws the view tree as
// the turns left it, 60 times a second; the audio queue plays through SDL audio, the mouse and keyboard
// are touches, typing and, while streaming, the D-pad and keypad; closing the window terminates the
// application. Without a display SDL_VIDEODRIVER=offscreen draws into memory. When the window cannot be
// opened the program says why and exits with status 3.
//
// --demo DIR walks the user's road itself through the view manager's commands (AppWindow.h), in the same
// window (offscreen with SDL_VIDEODRIVER=offscreen), prints each screen reached with its time and writes a
// screenshot of each to DIR; it exits 0 when every step was reached with its pictures, 1 otherwise.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "AppDelegate/NUIAppDelegate.h"
#include "OSAL/LogWrite.h"
#include "platform/FolderLock.h"
#include "platform/LogPath.h"
#include "platform/RunLoop.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Settings.h"
#include "platform/ui/Timer.h"
#ifdef TAVRA_WITH_SDL
#include "AppWindow.h"
#endif

#ifndef TAVRA_RESOURCE_DIR
#define TAVRA_RESOURCE_DIR "resources"
#endif

namespace {

// The signals that end the program, blocked in every thread and taken synchronously by TakeStopSignal.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// True when SIGINT or SIGTERM is pending for the process (and takes it); never waits.
bool TakeStopSignal() {
  const sigset_t set = StopSignals();
  const timespec none{};
  return ::sigtimedwait(&set, nullptr, &none) > 0;
}

struct Options {
  std::string dataDir = "tavra-data";
  std::string resources = TAVRA_RESOURCE_DIR;
  std::string photos;  // empty: no photo library
  double seconds = 0;  // 0: until a signal
  bool window = false;
  int width = 1280, height = 720;
  std::string demoDir;  // non-empty: the demo road
};

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) {
      o.dataDir = argv[++i];
    } else if (a == "--resources" && i + 1 < argc) {
      o.resources = argv[++i];
    } else if (a == "--photos" && i + 1 < argc) {
      o.photos = argv[++i];
      if (o.photos.empty()) return false;
    } else if (a == "--seconds" && i + 1 < argc) {
      char* end = nullptr;
      o.seconds = std::strtod(argv[++i], &end);
      if (!end || *end || o.seconds <= 0) return false;
    } else if (a == "--window") {
      o.window = true;
    } else if (a == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &o.width, &o.height) != 2 || o.width < 1 || o.height < 1 || o.width > 16384 ||
          o.height > 16384)
        return false;
    } else if (a == "--demo" && i + 1 < argc) {
      o.demoDir = argv[++i];
      if (o.demoDir.empty()) return false;
    } else {
      return false;
    }
  }
  return !o.dataDir.empty() && !o.resources.empty();
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread is made, so that every thread inherits the mask.
  const sigset_t stopSignals = StopSignals();
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  Options options;
  if (!ParseArgs(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: tavra-app [--data-dir DIR] [--resources DIR] [--photos DIR] [--seconds N] "
                 "[--window [--size WxH] | --demo DIR]\n");
    return 2;
  }
  if (::mkdir(options.dataDir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "tavra-app: cannot make %s\n", options.dataDir.c_str());
    return 1;
  }
  // One program at a time on the folder: a second one would write over the first one's files.
  std::string lockError;
  switch (SE_Platform::LockDataFolder(options.dataDir, &lockError)) {
    case SE_Platform::FolderLockResult::Taken:
      break;
    case SE_Platform::FolderLockResult::InUse:
      std::fprintf(stderr, "tavra-app: the data folder %s is in use by another running program; this one ends\n",
                   options.dataDir.c_str());
      return 4;
    case SE_Platform::FolderLockResult::Failed:
      std::fprintf(stderr, "tavra-app: the data folder %s cannot be locked: %s\n", options.dataDir.c_str(),
                   lockError.c_str());
      return 1;
  }
  // The engine log is a file of the folder, opened now so the notices of the launch reach it.
  SetLogFilePath(options.dataDir + "/" + kLogFileName);
  SE_OSAL::SE_LogOpen();
  PL::Settings::Update([&](PL::Settings& s) {
    s.documentsDirectory = options.dataDir;
    s.resourceDirectory = options.resources;
  });
  PL::AssetsLibrary::SetDefaultRoot(options.photos);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  SE_Platform::RunLoop& loop = SE_Platform::RunLoop::Main();
  loop.BindToCurrentThread();
  NUIImageH568::Install();
  NUIAppDelegate delegate;
#ifdef TAVRA_WITH_SDL
  std::unique_ptr<AppWindow> window;
  if (options.window || !options.demoDir.empty()) {
    std::string error;
    window = AppWindow::Open(delegate, options.width, options.height, !options.demoDir.empty(), options.demoDir, &error);
    if (!window) {
      std::fprintf(stderr, "tavra-app: %s\n", error.c_str());
      return 3;
    }
  }
#else
  if (options.window || !options.demoDir.empty()) {
    std::fprintf(stderr, "tavra-app: built without SDL2 (install libsdl2-dev and libsdl2-ttf-dev): no window\n");
    return 3;
  }
#endif

  // Reports main-state changes after each turn of the main loop.
  int32_t shown = -1;
  loop.AddTurnObserver([&](uint64_t) {
    const NUIViewManager* vm = delegate.mViewManager.Get();
    if (!vm || !vm->mStage || vm->mStage->mMainState == shown) return;
    shown = vm->mStage->mMainState;
    std::printf("main-state %d\n", shown);
  });
  // Ends the program on a signal, or when the time given has passed. The time counts from the timer's first
  // firing, once the launch is over and the main loop runs, so a slow start still shows its first screen.
  std::optional<SE_Platform::RunLoop::Clock::time_point> start;
  PL::Ref<PL::Timer> watch = PL::Timer::Scheduled(0.1, true, [&](PL::Timer& t) {
    if (!start) start = loop.Now();
    const double elapsed = std::chrono::duration<double>(loop.Now() - *start).count();
    if (TakeStopSignal() || (options.seconds > 0 && elapsed >= options.seconds)) {
      t.Invalidate();
      PL::Application::Shared().SimulateTerminate();
    }
  });
  int status = PL::ApplicationMain(argc, argv, &delegate);
  watch->Invalidate();
#ifdef TAVRA_WITH_SDL
  if (window) {
    if (status == 0) status = window->ExitStatus();
    window.reset();
  }
#endif
  return status;
}
