// Runs a piece of a test in a forked child whose regular-file writes fail past a size limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored so the write returns EFBIG instead of killing the child), so a
// "disk full half-way through" failure happens for real. The parent gets the child's exit code.
//
// The child should make the engine objects it needs itself (fork keeps only the calling thread) and end
// through the body's return value; nothing it prints or leaks is checked. It ends by the exit system call
// itself: _exit would run the sanitizers' exit checks, which would turn what the child leaves behind (an
// HTTP connection thread that ended without being joined, because the child's last release ran on it)
// into a failed exit code in place of the body's answer.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace SE_Test {

// Ends the calling process with code at once, past every exit hook.
[[noreturn]] inline void EndChild(int code) {
  for (;;) syscall(SYS_exit_group, code);
}

// Exit code of the child that ran body under the limit; -1 when the child could not be made, did not end
// within bound (it is then killed), or ended by a signal.
inline int RunWithFileSizeLimit(rlim_t limitBytes, const std::function<int()>& body,
                                std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit r{limitBytes, limitBytes};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) EndChild(120);
    EndChild(body());
  }
  const auto end = std::chrono::steady_clock::now() + bound;
  int status = 0;
  for (;;) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 || std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace SE_Test
