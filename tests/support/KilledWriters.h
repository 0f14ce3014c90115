// Writers killed in the middle of a write, for real: each writer is a forked child process that replaces a
// file again and again; the parent waits until the child's temporary file is in the folder, stops the child
// there (SIGSTOP) and, when the file is still there, kills it (SIGKILL), so the temporary file stays behind
// exactly as a program killed during a write leaves it. When the child had already renamed its file, it goes
// on and is caught at a later write. Every loop is bounded in count and in time.
//
// The child runs only the write it is given (fork keeps only the calling thread) and ends with _exit.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace SE_Test {

// The names in dir for which isTemp answers true.
inline std::set<std::string> NamesIn(const std::string& dir, const std::function<bool(const std::string&)>& isTemp) {
  std::set<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (isTemp(e->d_name)) out.insert(e->d_name);
    ::closedir(d);
  }
  return out;
}

// A child that calls write() up to maxWrites times (it stops early when a write fails: exit status 1).
inline pid_t StartWriter(const std::function<bool()>& write, int maxWrites = 100000) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (int i = 0; i < maxWrites; ++i)
    if (!write()) ::_exit(1);
  ::_exit(0);
}

// Waits until a temporary file (isTemp) that was not in before shows up in dir while the writer pid is
// stopped; the writer is then left stopped and the new name goes to *caught. False when the bound passed or
// the writer ended first (it is not stopped then).
inline bool StopWriterMidWrite(pid_t pid, const std::string& dir, const std::set<std::string>& before,
                               const std::function<bool(const std::string&)>& isTemp, std::string* caught,
                               std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  auto fresh = [&] {
    for (const std::string& n : NamesIn(dir, isTemp))
      if (!before.count(n)) return n;
    return std::string();
  };
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    if (fresh().empty()) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      continue;
    }
    ::kill(pid, SIGSTOP);
    // Stopped for sure before looking again: the file seen now is the one it is writing.
    if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return false;
    const std::string name = fresh();
    if (!name.empty()) {
      if (caught) *caught = name;
      return true;
    }
    ::kill(pid, SIGCONT);
  }
  return false;
}

// Starts children writers one after another and kills each in the middle of a write (above). Returns how many
// were killed with their temporary file left behind; a child that could not be caught within the bound is
// killed all the same and not counted.
inline int KillWritersMidWrite(const std::string& dir, int children, const std::function<bool()>& write,
                               const std::function<bool(const std::string&)>& isTemp,
                               std::chrono::milliseconds boundEach = std::chrono::seconds(60)) {
  int left = 0;
  for (int i = 0; i < children; ++i) {
    const std::set<std::string> before = NamesIn(dir, isTemp);
    const pid_t pid = StartWriter(write);
    if (pid < 0) break;
    std::string caught;
    const bool stopped = StopWriterMidWrite(pid, dir, before, isTemp, &caught, boundEach);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (stopped && NamesIn(dir, isTemp).count(caught)) ++left;
  }
  return left;
}

}  // namespace SE_Test
