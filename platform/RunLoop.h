// A run loop with timers and posted work: the stand-in for the system run loop that the engine's timer
// thread runs, and that the application's main thread runs for its timers, its posted work, its animations
// and the video presentation timer (the user interface hands the engine its main loop as
// SE_VideoData::mRunLoopRef, a RunLoop*).
//
// Turns. The loop works in turns. A turn runs, on the loop's thread, the work posted before the turn began
// (in posting order, whatever thread posted it), then every timer that is due at the turn's time (earliest
// first), then tells the turn observers that the turn ended. Work posted during a turn (from the loop's own
// thread too) runs in the next turn. A later presenter draws the view tree from a turn observer.
//
// Driving. Run() runs turns on the calling thread, sleeping when nothing is ready, until Stop(). Tests and
// tools drive a loop from their own thread instead: RunPending() runs the turns that are ready now,
// RunUntil() runs turns until a condition holds or a time limit passes, Advance() moves a manual clock and
// runs every turn that falls in the step. Whichever of these runs a loop binds it to the calling thread:
// IsCurrent() answers true there (also after the driver returned, until another thread drives it), and
// RunLoop::Current() answers the loop that the calling thread is driving, or the main loop when that one
// is bound to the calling thread. Only one thread drives a loop at a time; a second one is refused.
//
// Clock. By default timers run on the monotonic clock. UseManualClock() switches a loop to a clock that
// moves only when Advance() is called, so a test of a 60 s time-out runs in microseconds; WallNow() then
// follows the same manual time from a chosen calendar origin.
//
// Locks. No lock of the loop is held while a callback or an observer runs, so they may add or remove timers
// (their own included) and post work. Timers and posted work may be added or removed from any thread.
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
  using Clock = std::chrono::steady_clock;
  using ObserverId = uintptr_t;
  using TurnObserver = std::function<void(uint64_t turn)>;

  RunLoop() = default;
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Adds a timer whose first expiry comes after `first` and then every `interval` (an interval of 0 gives
  // one expiry; the timer then stays registered, firing no more, until removed). Returns its id, or 0 when
  // the loop is closed.
  TimerId AddTimer(std::chrono::microseconds first, std::chrono::microseconds interval, TimerCallback cb);
  // Removes a timer; no expiry of it starts afterwards. Returns false for an unknown id.
  bool RemoveTimer(TimerId id);
  // Runs fn once on the loop's thread, in posting order, in the next turn. Work posted while the loop is
  // stopped waits for the loop to run again. Returns false (and drops fn at once) when the loop is closed.
  bool Perform(std::function<void()> fn);

  // Runs turns on the calling thread until Stop() is called. A Stop() that came before Run() makes it
  // return at once. Returns at once, doing nothing, while another thread drives the loop.
  void Run();
  // Makes Run() (or RunUntil()) return after the callback in progress (if any); callable from any thread.
  void Stop();
  // Ends the loop for good: stops it, drops every timer and every queued post, and refuses later ones.
  void Close();
  bool IsClosed() const;
  // True on the thread that drives the loop or drove it last.
  bool IsCurrent() const;
  // Timers now registered (a timer counts until it is removed, even after its one expiry).
  size_t TimerCount() const;

  // Binds the loop to the calling thread without running it (so IsCurrent() and Current() answer for it).
  void BindToCurrentThread();
  // The loop the calling thread is driving; otherwise the main loop when it is bound to the calling thread;
  // otherwise null.
  static RunLoop* Current();
  // The loop of the application's main thread (created on first use, never destroyed; the main thread
  // runs it). What is still queued on it when the program ends stays unreleased.
  static RunLoop& Main();
  // True on the thread the main loop is bound to.
  static bool IsMainThread();

  // Turns that ran something, counted from the loop's creation.
  uint64_t TurnCount() const;
  // Adds an observer called on the loop's thread at the end of each turn that ran something, with the
  // turn's number. Returns its id (never 0).
  ObserverId AddTurnObserver(TurnObserver observer);
  bool RemoveTurnObserver(ObserverId id);

  // Runs, on the calling thread, the turns that are ready now, at most maxTurns of them; returns how many
  // ran. 0 when another thread drives the loop.
  size_t RunPending(size_t maxTurns = 10000);
  // Runs turns on the calling thread until done() holds, Stop() is called or `limit` of real time has
  // passed, sleeping while nothing is ready (done() is asked again at least every 10 ms, since another
  // thread may make it hold without posting). Answers done() at the end. With the manual clock, timers fire
  // only when Advance() moves the clock; posts from other threads still wake the loop. False at once while
  // another thread drives the loop.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

  // The loop's time: the monotonic clock, or the manual clock's time.
  Clock::time_point Now() const;
  // The earliest due time of a timer that still has an expiry, or Clock::time_point::max() when none.
  Clock::time_point NextDue() const;
  // Calendar time in seconds since 1970: the system clock, or the manual clock's origin plus its advance.
  double WallNow() const;
  // Switches to the manual clock, standing at `start` (by default the present monotonic time), whose
  // calendar time is wallOrigin. Timers keep their due times.
  void UseManualClock(std::chrono::system_clock::time_point wallOrigin = std::chrono::system_clock::now(),
                      Clock::time_point start = Clock::now());
  // Back to the monotonic clock (timers keep their due times), read `ahead` in advance of it (so that a
  // manual clock that was moved ahead of the monotonic one does not go back when it is left).
  void UseRealClock(Clock::duration ahead = Clock::duration::zero());
  bool IsManualClock() const;
  // Moves the manual clock forward by `step` on the calling thread, running each timer expiry in the step
  // at its own due time (a repeating timer fires once per interval) and the work that each turn posts;
  // ends with the clock at the step's end and the posted work run. False (nothing done) without the manual
  // clock, or while another thread drives the loop. At most 100000 turns run in one call.
  bool Advance(std::chrono::microseconds step);

  // Back to a fresh loop for the next test: drops every timer and queued post, reopens a closed loop,
  // clears a pending Stop() and returns to the monotonic clock. Turn observers and the turn count stay.
  void Reset();

 private:
  struct Timer {
    Clock::time_point due;
    std::chrono::microseconds interval;
    std::shared_ptr<TimerCallback> cb;
    bool fired_once = false;
  };
  class Drive;

  Clock::time_point NowLocked() const;
  // The earliest due time of a timer that still has an expiry, or max() when none.
  Clock::time_point NextDueLocked() const;
  bool ReadyLocked() const;
  // Runs one turn; answers whether anything ran.
  bool RunTurn();

  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::map<TimerId, Timer> m_timers;
  std::vector<std::function<void()>> m_posted;
  std::map<ObserverId, std::shared_ptr<TurnObserver>> m_observers;
  TimerId m_nextId = 1;
  ObserverId m_nextObserver = 1;
  uint64_t m_turns = 0;
  bool m_stop = false;
  bool m_closed = false;
  bool m_manual = false;
  Clock::time_point m_manualNow;
  std::chrono::system_clock::time_point m_wallOrigin;
  Clock::time_point m_manualOrigin;
  Clock::duration m_realAhead{};  // how far the loop's real time runs ahead of the monotonic clock
  std::thread::id m_owner;    // bound thread
  std::thread::id m_driver;   // thread now driving, or none
};

}  // namespace SE_Platform
