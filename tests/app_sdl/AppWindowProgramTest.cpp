// tavra-app's window and demo modes run as their own process on SDL's offscreen and dummy drivers: without
// a display and without the offscreen driver it says so and exits 3; the window ends cleanly on SIGTERM
// while the engine starts, writing its archive; the demo prints the screens it reaches, writes their
// screenshots, and fails (status 1) when it is ended before the road's end.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/AppProgramFixture.h"
#include "platform/sdl/Presenter.h"

namespace AppSdl_Test {
namespace {

using namespace std::chrono_literals;

class AppWindowProgram : public NUI_Test::AppProgramTest {
 protected:
  // Runs the program with standard error on the pipe too (SDL's complaints).
  void Run(const std::vector<std::string>& args, const Env& env) { AppProgramTest::Run(args, env, true); }
  void UseConfigFake() {
    StartConfigFake();
    WriteFile(m_work.File("TPEK.ini"),
              "[Engine.Settings]\nservice.config_server = http://127.0.0.1:" + std::to_string(m_fake.Port()) + "\n");
  }
  Env Offscreen() const { return {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}}; }
};

TEST_F(AppWindowProgram, NoDisplayAndNoOffscreenDriverIsAClearErrorWithStatus3) {
  // The programs run side by side, each with its own output and data folder (one program at a time may use
  // a data folder), and are waited for in turn.
  const char* const drivers[] = {"x11", "no-such-driver"};
  std::vector<Child> programs;
  for (const char* driver : drivers) {
    const std::string docs = m_work.File(std::string("docs-") + driver);
    std::filesystem::create_directories(docs);
    programs.push_back(Start({"--data-dir", docs, "--resources", m_resources.Path(), "--window"},
                             {{"SDL_VIDEODRIVER", driver}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true));
  }
  for (size_t i = 0; i < programs.size(); ++i) {
    SCOPED_TRACE(drivers[i]);
    m_text.clear();
    Take(programs[i]);
    EXPECT_EQ(Status(), 3);
    WaitText("offscreen", 1s);
    EXPECT_NE(m_text.find("SDL_VIDEODRIVER=offscreen"), std::string::npos) << m_text;
    ClosePipe();
  }
}

TEST_F(AppWindowProgram, BadSizesAreRefused) {
  // The programs run side by side and are waited for in turn.
  const char* const sizes[] = {"0x10", "10", "20000x10", "axb"};
  std::vector<Child> programs;
  for (const char* size : sizes) programs.push_back(Start({"--window", "--size", size}, Offscreen(), true));
  for (size_t i = 0; i < programs.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    Take(programs[i]);
    EXPECT_EQ(Status(), 2);
    ClosePipe();
  }
}

TEST_F(AppWindowProgram, WindowEndsCleanlyOnSigtermWhileTheEngineStarts) {
  UseConfigFake();
  WriteAcceptedArchive();
  Run({"--data-dir", m_docs.Path(), "--resources", m_resources.Path(), "--window", "--size", "640x360"}, Offscreen());
  ASSERT_TRUE(WaitText("main-state 1")) << m_text;
  std::filesystem::remove(Doc(NUIDataArchiver::kFileName));
  ::kill(m_pid, SIGTERM);
  EXPECT_EQ(Status(), 0) << m_text;
  // The termination wrote the archive.
  EXPECT_TRUE(std::filesystem::exists(Doc(NUIDataArchiver::kFileName)));
}

TEST_F(AppWindowProgram, DemoPrintsTheScreensItReachesWithScreenshotsAndFailsWhenEndedEarly) {
  UseConfigFake();
  const std::string shots = m_work.File("shots");
  // The time limit only bounds a demo that would not end: the test ends it.
  Run({"--data-dir", m_docs.Path(), "--resources", m_resources.Path(), "--demo", shots, "--seconds", "120"}, Offscreen());
  ASSERT_TRUE(WaitText("screen terms (main-state 0)")) << m_text;
  ASSERT_TRUE(WaitText("screen login (main-state 4)")) << m_text;
  // The road goes no further here (no account fake): ended now (as by the time limit: the same end of the
  // main loop), which is a failure.
  ::kill(m_pid, SIGTERM);
  EXPECT_EQ(Status(), 1) << m_text;
  EXPECT_TRUE(std::filesystem::exists(shots + "/01-terms.png"));
  EXPECT_TRUE(std::filesystem::exists(shots + "/02-login.png"));
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(PL::Sdl::ReadPng(shots + "/02-login.png", rgba, w, h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
}

}  // namespace
}  // namespace AppSdl_Test
