// The headless program tavra-app run as its own process: started against the loopback configuration fake
// with an archive that accepted the terms, it reaches the initialising screen with the engine running,
// and ends cleanly on SIGTERM, writing its archive. Without accepted terms it waits and asks the
// configuration server for nothing. Once the engine reports it is ready, the login screen follows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/AppFixture.h"

namespace NUI_Test {
namespace {

class AppMainTest : public AppTest {
 protected:
  void TearDown() override {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
    AppTest::TearDown();
  }

  // The program beside this test binary's build tree (absolute: the child changes its working directory).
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

  // Runs the program in the working directory dir with its output on a pipe.
  void Run(const std::string& dir, const std::vector<std::string>& args) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::string program = Program();
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    m_pid = ::fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      ::dup2(fds[1], 1);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      std::vector<char*> raw;
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      ::execv(program.c_str(), raw.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    m_out = fds[0];
  }

  // Reads the program's output until a line equal to line comes (true) or bound passes (false).
  bool WaitLine(const std::string& line, std::chrono::milliseconds bound = 60s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      for (size_t nl = m_text.find('\n'); nl != std::string::npos; nl = m_text.find('\n')) {
        const std::string got = m_text.substr(0, nl);
        m_text.erase(0, nl + 1);
        m_lines.push_back(got);
        if (got == line) return true;
      }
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

  // Sends SIGTERM and waits (bounded) for the exit status; -1 when it did not end.
  int Terminate(std::chrono::milliseconds bound = 60s) {
    ::kill(m_pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
      if (r == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_text;
  std::vector<std::string> m_lines;
  SE_Test::TempDir m_work;
};

TEST_F(AppMainTest, ProgramIsBuilt) { EXPECT_TRUE(std::filesystem::exists(Program())) << Program(); }

TEST_F(AppMainTest, ReachesTheInitialisingScreenWithTheEngineRunningAndEndsCleanly) {
  StartConfigFake();
  WriteFile(m_work.File("TPEK.ini"),
            "[Engine.Settings]\nservice.config_server = http://127.0.0.1:" + std::to_string(m_fake.Port()) + "\n");
  WriteAcceptedArchive();
  Run(m_work.Path(), {"--data-dir", m_docs.Path(), "--resources", m_resources.Path()});
  ASSERT_TRUE(WaitLine("main-state 1")) << testing::PrintToString(m_lines);
  // The engine runs: it asked the fake for the configuration with the program's identity.
  const std::string seen = m_fake.Control(
      R"({"cmd":"wait_requests","count":1,"path":"/configservices/rest/v2/configuration","timeout_ms":30000})");
  EXPECT_TRUE(SE_Test::ReplyOk(seen)) << seen;
  const std::string requests = m_fake.Control(R"({"cmd":"requests","path":"/configservices/rest/v2/configuration"})");
  EXPECT_NE(requests.find("/product/tpm-iphone/version/1.0/device/"), std::string::npos) << requests;
  EXPECT_TRUE(std::filesystem::exists(Doc(NUIViewManager::kConfigCacheFileName)));
  EXPECT_TRUE(std::filesystem::exists(Doc("Default.tpr")));

  std::filesystem::remove(Doc(NUIDataArchiver::kFileName));
  EXPECT_EQ(Terminate(), 0);
  // The termination wrote the archive.
  struct stat st {};
  ASSERT_EQ(::stat(Doc(NUIDataArchiver::kFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(PL::Make<NUIDataArchiver>()->mMiscData->mEulaAccepted);
}

TEST_F(AppMainTest, ReachesTheLoginScreenOnceTheEngineIsReady) {
  StartConfigFake();
  WriteFile(m_work.File("TPEK.ini"),
            "[Engine.Settings]\nservice.config_server = http://127.0.0.1:" + std::to_string(m_fake.Port()) + "\n");
  WriteAcceptedArchive();
  Run(m_work.Path(), {"--data-dir", m_docs.Path(), "--resources", m_resources.Path()});
  // Initialising, then (no stored login) the login screen once the engine reported it was ready.
  ASSERT_TRUE(WaitLine("main-state 1")) << testing::PrintToString(m_lines);
  ASSERT_TRUE(WaitLine("main-state 4")) << testing::PrintToString(m_lines);
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(AppMainTest, WaitsForTheTermsWithoutTouchingTheNetwork) {
  StartConfigFake();
  WriteFile(m_work.File("TPEK.ini"),
            "[Engine.Settings]\nservice.config_server = http://127.0.0.1:" + std::to_string(m_fake.Port()) + "\n");
  Run(m_work.Path(), {"--data-dir", m_docs.Path(), "--resources", m_resources.Path(), "--seconds", "1"});
  // It ends by itself after the time given, having shown the terms only.
  EXPECT_TRUE(WaitLine("main-state 0"));
  const auto end = std::chrono::steady_clock::now() + 60s;
  int status = -1;
  while (std::chrono::steady_clock::now() < end) {
    int s = 0;
    if (::waitpid(m_pid, &s, WNOHANG) == m_pid) {
      m_pid = -1;
      status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(m_fake.Control(R"({"cmd":"requests","path":"/configservices"})").find("\"path\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Doc(NUIViewManager::kConfigCacheFileName)));
}

TEST_F(AppMainTest, RefusesUnknownArguments) {
  Run(m_work.Path(), {"--bogus"});
  int s = 0;
  ASSERT_EQ(::waitpid(m_pid, &s, 0), m_pid);
  m_pid = -1;
  EXPECT_TRUE(WIFEXITED(s));
  EXPECT_EQ(WEXITSTATUS(s), 2);
}

}  // namespace
}  // namespace NUI_Test
