// tavra-app's window and demo modes run as their own process on SDL's offscreen and dummy drivers: without
// a display and without the offscreen driver it says so and exits 3; the window ends cleanly on SIGTERM
// while the engine starts, writing its archive; the demo prints the screens it reaches, writes their
// screenshots, and fails (status 1) when it is ended before the road's end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/AppFixture.h"
#include "platform/sdl/Presenter.h"

namespace AppSdl_Test {
namespace {

using namespace std::chrono_literals;

class AppWindowProgram : public NUI_Test::AppTest {
 protected:
  void TearDown() override {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
    AppTest::TearDown();
  }
  static std::string Program() {
    std::string build;
    if (const char* b = std::getenv("SE_BUILD_DIR"); b && *b) {
      build = b;
    } else {
      std::error_code ec;
      build = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path().string();
    }
    return std::filesystem::absolute(build + "/app/tavra-app").string();
  }
  // Runs the program in the work folder with env added, standard output and error on one pipe.
  void Run(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::string program = Program();
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    m_pid = ::fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      for (const auto& [k, v] : env) {
        if (v.empty())
          ::unsetenv(k.c_str());
        else
          ::setenv(k.c_str(), v.c_str(), 1);
      }
      if (::chdir(m_work.Path().c_str()) != 0) ::_exit(126);
      std::vector<char*> raw;
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      ::execv(program.c_str(), raw.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    m_out = fds[0];
  }
  // Reads output until it contains text (true), or the bound passes.
  bool WaitText(const std::string& text, std::chrono::milliseconds bound = 120s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      if (m_text.find(text) != std::string::npos) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[512];
      const ssize_t n = ::read(m_out, buf, sizeof buf);
      if (n <= 0) return false;
      m_text.append(buf, static_cast<size_t>(n));
    }
  }
  // Waits (bounded) for the exit status; -1 when the program did not end.
  int Status(std::chrono::milliseconds bound = 120s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      WaitText("\x01", 20ms);  // keeps the pipe drained
    }
    return -1;
  }
  void UseConfigFake() {
    StartConfigFake();
    WriteFile(m_work.File("TPEK.ini"),
              "[Engine.Settings]\nservice.config_server = http://127.0.0.1:" + std::to_string(m_fake.Port()) + "\n");
  }
  std::vector<std::pair<std::string, std::string>> Offscreen() const {
    return {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}};
  }

  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_text;
  SE_Test::TempDir m_work;
};

TEST_F(AppWindowProgram, NoDisplayAndNoOffscreenDriverIsAClearErrorWithStatus3) {
  for (const char* driver : {"x11", "no-such-driver"}) {
    SCOPED_TRACE(driver);
    m_text.clear();
    Run({"--data-dir", m_docs.Path(), "--resources", m_resources.Path(), "--window"},
        {{"SDL_VIDEODRIVER", driver}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(Status(), 3);
    WaitText("offscreen", 1s);
    EXPECT_NE(m_text.find("SDL_VIDEODRIVER=offscreen"), std::string::npos) << m_text;
    ::close(m_out);
    m_out = -1;
  }
}

TEST_F(AppWindowProgram, BadSizesAreRefused) {
  for (const char* size : {"0x10", "10", "20000x10", "axb"}) {
    SCOPED_TRACE(size);
    Run({"--window", "--size", size}, Offscreen());
    EXPECT_EQ(Status(), 2);
    ::close(m_out);
    m_out = -1;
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
  Run({"--data-dir", m_docs.Path(), "--resources", m_resources.Path(), "--demo", shots, "--seconds", "15"}, Offscreen());
  ASSERT_TRUE(WaitText("screen terms (main-state 0)")) << m_text;
  ASSERT_TRUE(WaitText("screen login (main-state 4)")) << m_text;
  // The road goes no further here (no account fake): it is ended by the time limit, which is a failure.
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
