// tavra-app: the application, headless. It launches the application delegate and runs the main run loop
// until it is told to end (SIGINT, SIGTERM, or after --seconds N), then goes through the application's
// termination, which writes the settings archive and stops the engine.
//
//   tavra-app [--data-dir DIR] [--resources DIR] [--seconds N]
//
// The documents folder (settings archive, engine caches) is DIR, by default "tavra-data" in the working
// directory (made when missing, mode 0700); the resources (bundle) folder defaults to the source tree's
// "resources". Engine settings (the configuration server, protocol keys) come from the settings file
// "TPEK.ini" of the working directory, as for every engine program.
//
// The program prints one line "main-state N" each time the interface's main state changes, so a caller can
// follow the start-up (0 terms of use pending, 1 initialising, ...).
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AppDelegate/NUIAppDelegate.h"
#include "platform/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Settings.h"
#include "platform/ui/Timer.h"

#ifndef TAVRA_RESOURCE_DIR
#define TAVRA_RESOURCE_DIR "resources"
#endif

namespace {

std::atomic<bool> gStop{false};

void OnSignal(int) { gStop = true; }

struct Options {
  std::string dataDir = "tavra-data";
  std::string resources = TAVRA_RESOURCE_DIR;
  double seconds = 0;  // 0: until a signal
};

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) {
      o.dataDir = argv[++i];
    } else if (a == "--resources" && i + 1 < argc) {
      o.resources = argv[++i];
    } else if (a == "--seconds" && i + 1 < argc) {
      char* end = nullptr;
      o.seconds = std::strtod(argv[++i], &end);
      if (!end || *end || o.seconds <= 0) return false;
    } else {
      return false;
    }
  }
  return !o.dataDir.empty() && !o.resources.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArgs(argc, argv, options)) {
    std::fprintf(stderr, "usage: tavra-app [--data-dir DIR] [--resources DIR] [--seconds N]\n");
    return 2;
  }
  if (::mkdir(options.dataDir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "tavra-app: cannot make %s\n", options.dataDir.c_str());
    return 1;
  }
  PL::Settings::Update([&](PL::Settings& s) {
    s.documentsDirectory = options.dataDir;
    s.resourceDirectory = options.resources;
  });
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);

  SE_Platform::RunLoop& loop = SE_Platform::RunLoop::Main();
  loop.BindToCurrentThread();
  NUIImageH568::Install();
  NUIAppDelegate delegate;

  // Reports main-state changes after each turn of the main loop.
  int32_t shown = -1;
  loop.AddTurnObserver([&](uint64_t) {
    const NUIViewManager* vm = delegate.mViewManager.Get();
    if (!vm || !vm->mStage || vm->mStage->mMainState == shown) return;
    shown = vm->mStage->mMainState;
    std::printf("main-state %d\n", shown);
  });
  // Ends the program on a signal, or when the time given has passed.
  const auto start = loop.Now();
  PL::Ref<PL::Timer> watch = PL::Timer::Scheduled(0.1, true, [&](PL::Timer& t) {
    const double elapsed = std::chrono::duration<double>(loop.Now() - start).count();
    if (gStop || (options.seconds > 0 && elapsed >= options.seconds)) {
      t.Invalidate();
      PL::Application::Shared().SimulateTerminate();
    }
  });
  const int status = PL::ApplicationMain(argc, argv, &delegate);
  watch->Invalidate();
  return status;
}
