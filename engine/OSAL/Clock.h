// The engine's one clock. The tick count and the time of day (OSAL/Sys.h), the engine timers (OSAL/Timer.h)
// and every wait with a time-out (OSAL/WaitableObj.h, SE_Clock::WaitFor) read it. It follows the system's
// monotonic and calendar clocks unless a test has put a manual clock in their place (SE_ManualClock): time
// then stands still until the test moves it; as it moves, each engine timer fires at its own due time and
// each timed wait whose deadline it passes ends, so a test of a 30 s time-out runs without waiting 30 s.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace SE_OSAL {

class SE_Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using WallPoint = std::chrono::system_clock::time_point;

  // Monotonic time: the system's monotonic clock, or the manual clock's time.
  static TimePoint Now();
  // Calendar time: the system clock, or the manual clock's calendar origin plus what it has been moved.
  static WallPoint WallNow();
  // True while a manual clock is in place.
  static bool IsManual();
  // How far the monotonic time runs ahead of the system's monotonic clock (0 until a manual clock has come
  // and gone: the time then goes on from where that clock stood, never back).
  static TimePoint::duration RealAhead();

  // Listeners told (on the thread that does it, with no lock of the clock held) when a manual clock is put
  // in place or taken away, for threads that sleep in the system's own waits and must look at the clock
  // again. AddChangeListener answers an id (never 0); RemoveChangeListener returns once no call of that
  // listener runs (unless called from one).
  static uint64_t AddChangeListener(std::function<void()> listener);
  static void RemoveChangeListener(uint64_t id);

  // Waits on cv (lock held by g) until pred() holds or ms of engine time have passed; answers pred().
  // Under the manual clock it sleeps in short real slices and ends once the clock has passed the deadline.
  template <class CondVar, class Lock, class Pred>
  static bool WaitFor(CondVar& cv, Lock& g, std::chrono::milliseconds ms, Pred pred) {
    const TimePoint deadline = Now() + ms;
    while (!pred()) {
      const TimePoint now = Now();
      if (now >= deadline) return pred();
      if (IsManual())
        cv.wait_for(g, kManualSlice);
      else
        cv.wait_for(g, deadline - now);
    }
    return true;
  }

  // The real time a wait sleeps between two looks at the manual clock.
  static constexpr std::chrono::milliseconds kManualSlice{1};
};

// A clock that moves only when told to. While one exists it is the engine clock (one at a time: a second
// one aborts the program); it starts at the present monotonic time, with wallOrigin as its calendar time,
// and its destruction puts the system clocks back (the monotonic time going on from where it stood).
class SE_ManualClock {
 public:
  explicit SE_ManualClock(SE_Clock::WallPoint wallOrigin = std::chrono::system_clock::now());
  ~SE_ManualClock();
  SE_ManualClock(const SE_ManualClock&) = delete;
  SE_ManualClock& operator=(const SE_ManualClock&) = delete;

  // Moves the clock forward by step. Every engine timer expiry in the step runs at its own due time (the
  // clock reads that time while it runs), in order, on the timer thread; returns once they have run.
  void Advance(std::chrono::milliseconds step);
  // Advances in steps of `step`, giving the engine's threads `pause` of real time after each, until done()
  // holds or the clock has moved `limit`; answers done().
  bool AdvanceUntil(const std::function<bool()>& done, std::chrono::milliseconds step, std::chrono::milliseconds limit,
                    std::chrono::milliseconds pause = std::chrono::milliseconds(2));
  // How far the clock has been moved since it was put in place.
  std::chrono::milliseconds Elapsed() const;
};

}  // namespace SE_OSAL
