// Timers. Every expiry of every engine timer is delivered on one process-wide timer thread, one after
// another, with no lock of this layer held. The thread runs while at least one timer object exists: the
// first SE_CreateTimer starts it, destroying the last timer object stops it.
//
// A timer with a non-zero period repeats at that period until it is cancelled, whichever operation made
// it; period 0 gives one expiry. SE_ScheduleTimer(task, ms) is SE_ScheduleRepeatTimer(task, 0, ms): it
// repeats every ms. The first expiry comes first + period milliseconds after scheduling.
//
// Cancelling (one timer, all timers of an object, or destroying the object) waits for a callback of that
// timer object that is running on the timer thread, unless it is called from the timer thread itself; so
// once it returns, the object's tasks are no longer called and may be freed.
//
// Due times are read from the engine clock (OSAL/Clock.h): under a manual clock a timer fires only when
// the clock is moved past its due time.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "OSAL/Clock.h"

namespace SE_OSAL {

// Timer ids are pointer-sized and never 0 for a scheduled timer.
using SE_TimerId = intptr_t;

class ISE_OSAL_TimerTask {
 public:
  // Called on the timer thread at each expiry with the timer's id.
  virtual void SE_OnTimerTask(SE_TimerId id) = 0;

 protected:
  virtual ~ISE_OSAL_TimerTask() = default;
};

class ISE_OSAL_Timer : public ISE_Base {
 public:
  // A new timer object; the caller owns the returned reference. Null when the timer thread cannot start.
  static ISE_OSAL_Timer* SE_CreateTimer();

  // Timer id, or SE_OSAL_FAIL. The task is held as a plain pointer.
  virtual SE_TimerId SE_ScheduleTimer(ISE_OSAL_TimerTask* task, uint32_t ms) = 0;
  virtual SE_TimerId SE_ScheduleRepeatTimer(ISE_OSAL_TimerTask* task, uint32_t first, uint32_t period) = 0;
  // Removes the timer when it belongs to this object; any other id is left alone. Always 0.
  virtual SE::SE_Result SE_CancelTimer(SE_TimerId id) = 0;
  // Removes every timer of this object. Always 0.
  virtual SE::SE_Result SE_CancelAllTimers() = 0;

  // True on the timer thread (for callers that must not wait on it).
  static bool SE_IsTimerThread();

 protected:
  ~ISE_OSAL_Timer() override = default;
};

// How the timer thread follows the engine clock (OSAL/Clock.cpp calls these).
namespace SE_TimerClock {
// A manual clock was put in place or taken away: the timer thread's loop follows the change.
void ClockChanged();
// The earliest due time of a timer that still has an expiry; TimePoint::max() when none.
SE_Clock::TimePoint NextDue();
// Runs, on the timer thread, every expiry due by the engine clock's time; returns once they have run (at
// once when called on the timer thread, which runs them itself).
void CatchUp();
}  // namespace SE_TimerClock

}  // namespace SE_OSAL
