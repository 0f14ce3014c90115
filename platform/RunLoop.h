// A run loop with timers on a monotonic clock: the stand-in for the system run loop that the engine's
// timer thread runs, and that the application's main thread runs for the video presentation timer (the
// user interface hands the engine its main loop as SE_VideoData::mRunLoopRef, a RunLoop*).
//
// One thread calls Run(); it sleeps until the next timer is due or work is posted, calls the due timer
// callbacks and posted work one after another on that thread, and returns after Stop(). Timers and posted
// work may be added or removed from any thread. No lock of the loop is held while a callback runs, so a
// callback may add or remove timers (including its own).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace SE_Platform {

class RunLoop {
 public:
  using TimerId = uintptr_t;  // never 0 for a timer that was added
  using TimerCallback = std::function<void(TimerId)>;

  RunLoop() = default;
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Adds a timer whose first expiry comes after `first` and then every `interval` (an interval of 0 gives
  // one expiry; the timer then stays registered, firing no more, until removed). Returns its id.
  TimerId AddTimer(std::chrono::microseconds first, std::chrono::microseconds interval, TimerCallback cb);
  // Removes a timer; no expiry of it starts afterwards. Returns false for an unknown id.
  bool RemoveTimer(TimerId id);
  // Runs fn once on the loop's thread, in posting order, before the next timer check.
  void Perform(std::function<void()> fn);

  // Runs the loop on the calling thread until Stop() is called.
  void Run();
  // Makes Run() return after the callback in progress (if any); callable from any thread.
  void Stop();
  // True on the thread that is inside Run().
  bool IsCurrent() const;
  // Timers now registered (a timer counts until it is removed, even after its one expiry).
  size_t TimerCount() const;

  // The loop of the application's main thread (created on first use; the main thread runs it).
  static RunLoop& Main();

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    Clock::time_point due;
    std::chrono::microseconds interval;
    std::shared_ptr<TimerCallback> cb;
    bool fired_once = false;
  };

  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::map<TimerId, Timer> m_timers;
  std::vector<std::function<void()>> m_posted;
  TimerId m_nextId = 1;
  bool m_stop = false;
  std::thread::id m_runner;
};

}  // namespace SE_Platform
