// Runs the application program (app/tavra-app beside the test's build tree) as a child process of its
// own, with its output on a pipe, for the tests of the program as a whole. Every wait is bounded; the
// child is killed at the end of a test that left it running.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/AppFixture.h"

namespace NUI_Test {

class AppProgramTest : public AppTest {
 protected:
  using Env = std::vector<std::pair<std::string, std::string>>;

  void TearDown() override {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
    // Programs started side by side that the test did not wait for.
    for (const Child& c : m_started) {
      if (c.pid == m_pid) continue;
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, nullptr, 0);
      if (c.out >= 0 && c.out != m_out) ::close(c.out);
    }
    m_started.clear();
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

  // A program started by Start: its process id and the read end of the pipe of its output.
  struct Child {
    pid_t pid = -1;
    int out = -1;
  };

  // Runs the program in the work folder with args, env added (an empty value removes the variable) and
  // its standard output on the pipe; with errorsToo, its standard error as well. It is the program the
  // reads and waits below are about.
  void Run(const std::vector<std::string>& args, const Env& env = {}, bool errorsToo = false) {
    const Child c = Start(args, env, errorsToo);
    ASSERT_GT(c.pid, 0);
    Take(c);
  }

  // Starts the program as Run does, without making it the one the reads and waits are about: programs
  // that a test runs one after the other to the same end are started side by side (each start of the
  // sanitizer-built program takes about a second), then taken in turn. A failed start is a test failure
  // and a child with no process.
  Child Start(const std::vector<std::string>& args, const Env& env = {}, bool errorsToo = false) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe for the program";
      return {};
    }
    const std::string program = Program();
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid < 0) {
      ADD_FAILURE() << "the program could not be started";
      ::close(fds[0]);
      ::close(fds[1]);
      return {};
    }
    if (pid == 0) {
      ::dup2(fds[1], 1);
      if (errorsToo) ::dup2(fds[1], 2);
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
    m_started.push_back({pid, fds[0]});
    return m_started.back();
  }

  // Makes a started program the one the reads and waits are about.
  void Take(const Child& c) {
    m_pid = c.pid;
    m_out = c.out;
  }

  // Reads what the program has written into m_text, waiting at most left for it: false when nothing came
  // or the output has ended.
  bool ReadMore(std::chrono::milliseconds left) {
    if (left.count() <= 0 || m_out < 0) return false;
    pollfd p{m_out, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[512];
    const ssize_t n = ::read(m_out, buf, sizeof buf);
    if (n <= 0) return false;
    m_text.append(buf, static_cast<size_t>(n));
    return true;
  }

  // Reads the program's output until a line equal to line comes (true) or bound passes (false); the lines
  // read are kept in m_lines and leave m_text.
  bool WaitLine(const std::string& line, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      for (size_t nl = m_text.find('\n'); nl != std::string::npos; nl = m_text.find('\n')) {
        const std::string got = m_text.substr(0, nl);
        m_text.erase(0, nl + 1);
        m_lines.push_back(got);
        if (got == line) return true;
      }
      if (!ReadMore(Left(end))) return false;
    }
  }

  // Reads output until m_text contains text (true), or the bound passes.
  bool WaitText(const std::string& text, std::chrono::milliseconds bound = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (m_text.find(text) == std::string::npos) {
      if (!ReadMore(Left(end))) return false;
    }
    return true;
  }

  // Waits (bounded) for the program to end, keeping its pipe drained meanwhile: the exit status, 128 + the
  // signal when a signal ended it, or -1 when it did not end.
  int Status(std::chrono::milliseconds bound = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        std::erase_if(m_started, [this](const Child& c) { return c.pid == m_pid; });
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (!ReadMore(std::chrono::milliseconds(20))) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // Sends SIGTERM and waits as Status does.
  int Terminate(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    ::kill(m_pid, SIGTERM);
    return Status(bound);
  }

  // Closes the pipe of a program that has ended, before the next Run.
  void ClosePipe() {
    if (m_out < 0) return;
    ::close(m_out);
    // A started program's record no longer names the pipe, so tear-down never closes its number again
    // (by then it may be another file's).
    for (Child& c : m_started)
      if (c.out == m_out) c.out = -1;
    m_out = -1;
  }

  pid_t m_pid = -1;
  int m_out = -1;
  // Every program started and not yet waited for (TearDown ends them).
  std::vector<Child> m_started;
  std::string m_text;
  std::vector<std::string> m_lines;
  SE_Test::TempDir m_work;

 private:
  static std::chrono::milliseconds Left(std::chrono::steady_clock::time_point end) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  }
};

}  // namespace NUI_Test
