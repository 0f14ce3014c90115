// Gates for forcing an order between threads in tests: a one-shot gate that a thread waits at until another
// opens it, and a holding gate that holds the thread entering it until the test lets it go.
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

// A holding gate: the thread that enters it (the code under test, in a callback or a step the test hooks) is
// held there until the test releases it, so that the test acts while that thread stands at a known point. The
// test waits (bounded) until a thread has entered. Once released it holds no one; every wait is bounded, so a
// failing test ends instead of hanging.
class HoldingGate {
 public:
  HoldingGate() = default;
  HoldingGate(const HoldingGate&) = delete;
  HoldingGate& operator=(const HoldingGate&) = delete;
  // Releases the gate and waits (bounded) until every thread held in it has left: a released thread still
  // takes the gate's lock and reads it on its way out, which must not meet a gate already gone.
  ~HoldingGate() {
    std::unique_lock<std::mutex> g(m_lock);
    m_released = true;
    m_cond.notify_all();
    m_cond.wait_for(g, std::chrono::seconds(30), [&] { return m_inside == 0; });
  }
  // Notes the entry and holds the caller until Release (at most bound).
  void Enter(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> g(m_lock);
    ++m_inside;
    m_entered = true;
    m_cond.notify_all();
    m_cond.wait_for(g, bound, [&] { return m_released; });
    --m_inside;
    m_cond.notify_all();
  }
  // Answers whether a thread entered within bound.
  bool WaitEntered(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] { return m_entered; });
  }
  bool Entered() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_entered;
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_lock);
    m_released = true;
    m_cond.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  bool m_entered = false;
  bool m_released = false;
  int m_inside = 0;  // threads held in Enter
};

}  // namespace SE_Test
