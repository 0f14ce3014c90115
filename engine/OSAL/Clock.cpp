#include "OSAL/Clock.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "OSAL/Lock.h"
#include "OSAL/Timer.h"

namespace SE_OSAL {
namespace {

// The manual clock's state; gManual is read without the lock on every look at the time.
std::atomic<bool> gManual{false};
SE_Mutex gLock;
SE_Clock::TimePoint gManualNow;
SE_Clock::TimePoint gManualOrigin;
SE_Clock::WallPoint gWallOrigin;

void SetManualNow(SE_Clock::TimePoint t) {
  SE_LockGuard g(gLock);
  gManualNow = std::max(gManualNow, t);
}

}  // namespace

SE_Clock::TimePoint SE_Clock::Now() {
  if (!gManual.load(std::memory_order_acquire)) return std::chrono::steady_clock::now();
  SE_LockGuard g(gLock);
  return gManualNow;
}

SE_Clock::WallPoint SE_Clock::WallNow() {
  if (!gManual.load(std::memory_order_acquire)) return std::chrono::system_clock::now();
  SE_LockGuard g(gLock);
  return gWallOrigin + std::chrono::duration_cast<std::chrono::system_clock::duration>(gManualNow - gManualOrigin);
}

bool SE_Clock::IsManual() { return gManual.load(std::memory_order_acquire); }

SE_ManualClock::SE_ManualClock(SE_Clock::WallPoint wallOrigin) {
  {
    SE_LockGuard g(gLock);
    if (gManual.load()) std::abort();  // one manual clock at a time
    gManualNow = std::chrono::steady_clock::now();
    gManualOrigin = gManualNow;
    gWallOrigin = wallOrigin;
    gManual.store(true, std::memory_order_release);
  }
  SE_TimerClock::ClockChanged();
}

SE_ManualClock::~SE_ManualClock() {
  gManual.store(false, std::memory_order_release);
  SE_TimerClock::ClockChanged();
}

void SE_ManualClock::Advance(std::chrono::milliseconds step) {
  const SE_Clock::TimePoint target = SE_Clock::Now() + std::max(step, std::chrono::milliseconds(0));
  // Each round moves the clock to the next due time (or the target) and lets the timer thread run what is
  // due; a timer that keeps adding timers due at once cannot hold the clock for ever.
  for (int round = 0; round < 1000000; ++round) {
    const SE_Clock::TimePoint now = SE_Clock::Now();
    const SE_Clock::TimePoint next = std::clamp(SE_TimerClock::NextDue(), now, target);
    SetManualNow(next);
    SE_TimerClock::CatchUp();
    if (next >= target) break;
  }
  SetManualNow(target);
}

bool SE_ManualClock::AdvanceUntil(const std::function<bool()>& done, std::chrono::milliseconds step,
                                  std::chrono::milliseconds limit, std::chrono::milliseconds pause) {
  std::chrono::milliseconds moved(0);
  for (;;) {
    if (done()) return true;
    if (moved >= limit) return done();
    Advance(step);
    moved += step;
    std::this_thread::sleep_for(pause);
  }
}

std::chrono::milliseconds SE_ManualClock::Elapsed() const {
  SE_LockGuard g(gLock);
  return std::chrono::duration_cast<std::chrono::milliseconds>(gManualNow - gManualOrigin);
}

}  // namespace SE_OSAL
