// A one-shot gate: a thread waits at it (bounded) until another opens it; once open it stays open.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace SE_Test {

class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> g(m_lock);
    m_open = true;
    m_cond.notify_all();
  }
  // Answers whether the gate was opened within bound.
  bool Wait(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] { return m_open; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  bool m_open = false;
};

}  // namespace SE_Test
