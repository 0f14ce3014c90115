#include "OSAL/Clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <cstdlib>
#include <thread>
#include <vector>

#include "OSAL/Lock.h"
#include "OSAL/Timer.h"

namespace SE_OSAL {
namespace {

// The manual clock's state; gManual is read without the lock on every look at the time.
std::atomic<bool> gManual{false};
SE_Mutex gLock;
SE_Clock::TimePoint gManualNow;
// How far the engine's monotonic time runs ahead of the system's once a manual clock has gone: it goes on
// from where the manual clock stood, never back.
std::atomic<SE_Clock::TimePoint::rep> gAhead{0};
SE_Clock::TimePoint gManualOrigin;
SE_Clock::WallPoint gWallOrigin;

SE_Clock::TimePoint RealNow() {
  return std::chrono::steady_clock::now() + SE_Clock::TimePoint::duration(gAhead.load(std::memory_order_acquire));
}

void SetManualNow(SE_Clock::TimePoint t) {
  SE_LockGuard g(gLock);
  gManualNow = std::max(gManualNow, t);
}

// The change listeners; calls run with no lock held, counted so that a removal can wait for them. The
// registry is never destroyed: an engine object released by a detached thread while the program exits
// still removes its listener after this file's other statics are gone.
struct Listeners {
  SE_Mutex lock;
  std::condition_variable_any idle;
  std::map<uint64_t, std::shared_ptr<std::function<void()>>> byId;
  uint64_t next = 1;
  int calling = 0;
};
Listeners& TheListeners() {
  static Listeners* const listeners = new Listeners;
  return *listeners;
}
thread_local bool tCalling = false;

void TellListeners() {
  Listeners& l = TheListeners();
  std::vector<std::shared_ptr<std::function<void()>>> snapshot;
  {
    SE_LockGuard g(l.lock);
    for (auto& [id, f] : l.byId) snapshot.push_back(f);
    ++l.calling;
  }
  tCalling = true;
  for (auto& f : snapshot) (*f)();
  tCalling = false;
  {
    SE_LockGuard g(l.lock);
    --l.calling;
  }
  l.idle.notify_all();
}

}  // namespace

uint64_t SE_Clock::AddChangeListener(std::function<void()> listener) {
  Listeners& l = TheListeners();
  SE_LockGuard g(l.lock);
  const uint64_t id = l.next++;
  l.byId[id] = std::make_shared<std::function<void()>>(std::move(listener));
  return id;
}

void SE_Clock::RemoveChangeListener(uint64_t id) {
  Listeners& l = TheListeners();
  std::unique_lock<SE_Mutex> g(l.lock);
  l.byId.erase(id);
  if (!tCalling) l.idle.wait(g, [&l] { return l.calling == 0; });
}

SE_Clock::TimePoint SE_Clock::Now() {
  if (!gManual.load(std::memory_order_acquire)) return RealNow();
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
    gManualNow = RealNow();
    gManualOrigin = gManualNow;
    gWallOrigin = wallOrigin;
    gManual.store(true, std::memory_order_release);
  }
  SE_TimerClock::ClockChanged();
  TellListeners();
}

SE_ManualClock::~SE_ManualClock() {
  {
    SE_LockGuard g(gLock);
    gAhead.store((gManualNow - std::chrono::steady_clock::now()).count(), std::memory_order_release);
    gManual.store(false, std::memory_order_release);
  }
  SE_TimerClock::ClockChanged();
  TellListeners();
}

SE_Clock::TimePoint::duration SE_Clock::RealAhead() {
  return TimePoint::duration(gAhead.load(std::memory_order_acquire));
}

void SE_ManualClock::Advance(std::chrono::milliseconds step) {
  const SE_Clock::TimePoint target = SE_Clock::Now() + std::max(step, std::chrono::milliseconds(0));
  // Each round moves the clock to the next due time (or the target) and lets the timer thread run what is
  // due; a timer that keeps adding timers due at once, or a timer thread that does not get round to its
  // expiries, cannot hold the clock for ever.
  int stuck = 0;
  for (int round = 0; round < 1000000 && stuck < 100; ++round) {
    const SE_Clock::TimePoint now = SE_Clock::Now();
    const SE_Clock::TimePoint next = std::clamp(SE_TimerClock::NextDue(), now, target);
    SetManualNow(next);
    SE_TimerClock::CatchUp();
    if (next >= target) break;
    stuck = SE_TimerClock::NextDue() <= next ? stuck + 1 : 0;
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
