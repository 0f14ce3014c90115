// A recursive lock: the owner thread may enter again. It stands in for the object lock that guards the
// application's event queues between engine threads and the main thread.
#pragma once

#include <mutex>

namespace PL {

class Monitor {
 public:
  void Enter() { m_lock.lock(); }
  bool TryEnter() { return m_lock.try_lock(); }
  void Exit() { m_lock.unlock(); }

 private:
  std::recursive_mutex m_lock;
};

// Holds a monitor for a scope.
class MonitorGuard {
 public:
  explicit MonitorGuard(Monitor& m) : m_monitor(m) { m_monitor.Enter(); }
  ~MonitorGuard() { m_monitor.Exit(); }
  MonitorGuard(const MonitorGuard&) = delete;
  MonitorGuard& operator=(const MonitorGuard&) = delete;

 private:
  Monitor& m_monitor;
};

}  // namespace PL
