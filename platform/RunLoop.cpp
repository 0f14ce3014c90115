#include "platform/RunLoop.h"

namespace SE_Platform {

RunLoop::TimerId RunLoop::AddTimer(std::chrono::microseconds first, std::chrono::microseconds interval,
                                   TimerCallback cb) {
  std::lock_guard<std::mutex> g(m_lock);
  TimerId id = m_nextId++;
  if (m_nextId == 0) m_nextId = 1;
  m_timers[id] = Timer{Clock::now() + first, interval, std::make_shared<TimerCallback>(std::move(cb))};
  m_wake.notify_all();
  return id;
}

bool RunLoop::RemoveTimer(TimerId id) {
  std::lock_guard<std::mutex> g(m_lock);
  return m_timers.erase(id) != 0;
}

void RunLoop::Perform(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(m_lock);
  m_posted.push_back(std::move(fn));
  m_wake.notify_all();
}

void RunLoop::Stop() {
  std::lock_guard<std::mutex> g(m_lock);
  m_stop = true;
  m_wake.notify_all();
}

bool RunLoop::IsCurrent() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_runner == std::this_thread::get_id();
}

size_t RunLoop::TimerCount() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_timers.size();
}

void RunLoop::Run() {
  std::unique_lock<std::mutex> g(m_lock);
  m_runner = std::this_thread::get_id();
  while (!m_stop) {
    if (!m_posted.empty()) {
      std::vector<std::function<void()>> work;
      work.swap(m_posted);
      g.unlock();
      for (auto& fn : work) fn();
      g.lock();
      continue;
    }
    // Find the earliest timer that still has an expiry to deliver.
    auto now = Clock::now();
    TimerId dueId = 0;
    Clock::time_point next = Clock::time_point::max();
    for (auto& [id, t] : m_timers) {
      if (t.fired_once && t.interval.count() == 0) continue;
      if (t.due < next) {
        next = t.due;
        dueId = id;
      }
    }
    if (dueId != 0 && next <= now) {
      Timer& t = m_timers[dueId];
      std::shared_ptr<TimerCallback> cb = t.cb;
      t.fired_once = true;
      if (t.interval.count() > 0) {
        // Keep the schedule: skip expiries that were missed while the loop was busy.
        t.due += t.interval;
        if (t.due <= now) t.due = now + t.interval;
      }
      g.unlock();
      (*cb)(dueId);
      g.lock();
      continue;
    }
    if (dueId == 0)
      m_wake.wait(g);
    else
      m_wake.wait_until(g, next);
  }
  m_stop = false;
  m_runner = std::thread::id();
}

RunLoop& RunLoop::Main() {
  static RunLoop loop;
  return loop;
}

}  // namespace SE_Platform
