// Lets a test see that another thread of its own has gone to sleep (parked in a wait), so a step that
// must come after the park is not left to a pause that "should be long enough".
//
// The thread publishes its kernel id with Publish() just before the blocking call; the test then waits
// (bounded) until the kernel reports that thread as sleeping.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace SE_Test {

class ThreadParkWatch {
 public:
  // Called on the watched thread right before it blocks.
  void Publish() { m_tid.store(static_cast<pid_t>(syscall(SYS_gettid))); }

  // True once the published thread is asleep; false when that did not happen within bound.
  bool WaitParked(std::chrono::milliseconds bound = std::chrono::seconds(30)) const {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      pid_t tid = m_tid.load();
      if (tid > 0 && State(tid) == 'S') return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // True while the published thread is asleep now (no waiting): a thread that a call has just woken is
  // runnable, not asleep, as soon as that call has returned.
  bool Parked() const {
    pid_t tid = m_tid.load();
    return tid > 0 && State(tid) == 'S';
  }

 private:
  // The state letter of /proc/self/task/<tid>/stat (after the parenthesised name), or 0.
  static char State(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
  }

  std::atomic<pid_t> m_tid{0};
};

}  // namespace SE_Test
