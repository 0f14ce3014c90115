// The engine clock and the manual clock that replaces it in tests: the tick count and the time of day
// follow it, timers fire only as it passes their due times (each at its own due time, in order, a repeating
// one once per period), timed waits end once it passes their deadlines and never before, and the system
// clocks come back when it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OSAL/Clock.h"
#include "OSAL/OSALResults.h"
#include "OSAL/Sys.h"
#include "OSAL/Timer.h"
#include "OSAL/WaitableObj.h"
#include "support/ThreadState.h"

using namespace SE_OSAL;
using std::chrono::milliseconds;

namespace {

// Records the tick count at each expiry.
class TickRecorder final : public ISE_OSAL_TimerTask {
 public:
  void SE_OnTimerTask(SE_TimerId) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_ticks.push_back(ISE_OSAL_SYS::SE_GetTickCount());
  }
  std::vector<uint32_t> Ticks() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_ticks;
  }

 private:
  std::mutex m_lock;
  std::vector<uint32_t> m_ticks;
};

SE_Ref<ISE_OSAL_Timer> NewTimer() { return SE_Ref<ISE_OSAL_Timer>::Adopt(ISE_OSAL_Timer::SE_CreateTimer()); }

}  // namespace

TEST(ManualClockTest, TickCountAndTimeOfDayFollowIt) {
  // 2012-11-05 08:00:00 UTC.
  const auto origin = std::chrono::system_clock::from_time_t(1352102400);
  SE_ManualClock clock(origin);
  EXPECT_TRUE(SE_Clock::IsManual());
  const uint32_t t0 = ISE_OSAL_SYS::SE_GetTickCount();
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(ISE_OSAL_SYS::SE_GetTickCount(), t0) << "time stands still";
  clock.Advance(milliseconds(90061001));  // 1 day, 1 h, 1 min, 1 s, 1 ms
  EXPECT_EQ(ISE_OSAL_SYS::SE_GetTickCount() - t0, 90061001u);
  EXPECT_EQ(clock.Elapsed(), milliseconds(90061001));
  _SSE_Time t;
  ASSERT_EQ(ISE_OSAL_SYS::SE_GetSystemTime(t), 1);
  EXPECT_EQ(t.year, 2012);
  EXPECT_EQ(t.month, 11);
  EXPECT_EQ(t.day, 6);
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 1);
  EXPECT_EQ(t.second, 1);
}

TEST(ManualClockTest, SystemClocksComeBackWhenItGoes) {
  // The monotonic time goes on from where the manual clock left it (never back), and a timer scheduled
  // under the manual clock fires on the system clock once it has gone, after the rest of its time.
  SE_Ref<ISE_OSAL_Timer> timer = NewTimer();
  ASSERT_TRUE(timer);
  TickRecorder r;
  SE_Clock::TimePoint left;
  uint32_t leftTick = 0;
  {
    SE_ManualClock clock(std::chrono::system_clock::from_time_t(0));
    _SSE_Time t;
    ISE_OSAL_SYS::SE_GetSystemTime(t);
    EXPECT_EQ(t.year, 1970);
    ASSERT_NE(timer->SE_ScheduleRepeatTimer(&r, 60100, 0), SE_OSAL_FAIL);
    clock.Advance(milliseconds(60000));
    left = SE_Clock::Now();
    leftTick = ISE_OSAL_SYS::SE_GetTickCount();
  }
  EXPECT_GE(SE_Clock::Now(), left);
  EXPECT_GE(ISE_OSAL_SYS::SE_GetTickCount(), leftTick);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (r.Ticks().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  ASSERT_EQ(r.Ticks().size(), 1u);
  EXPECT_GE(r.Ticks()[0], leftTick + 100);
  EXPECT_FALSE(SE_Clock::IsManual());
  _SSE_Time t;
  ISE_OSAL_SYS::SE_GetSystemTime(t);
  EXPECT_GE(t.year, 2020);
  const auto a = SE_Clock::Now();
  std::this_thread::sleep_for(milliseconds(5));
  EXPECT_GT(SE_Clock::Now(), a);
}

TEST(ManualClockTest, TimersFireAtTheirOwnDueTimesAsTheClockPassesThem) {
  SE_ManualClock clock;
  SE_Ref<ISE_OSAL_Timer> timer = NewTimer();
  ASSERT_TRUE(timer);
  TickRecorder once, repeating, later;
  const uint32_t t0 = ISE_OSAL_SYS::SE_GetTickCount();
  ASSERT_NE(timer->SE_ScheduleRepeatTimer(&once, 250, 0), SE_OSAL_FAIL);
  ASSERT_NE(timer->SE_ScheduleRepeatTimer(&repeating, 0, 400), SE_OSAL_FAIL);
  ASSERT_NE(timer->SE_ScheduleRepeatTimer(&later, 5000, 0), SE_OSAL_FAIL);
  // Nothing fires while the clock stands still, however long that lasts.
  std::this_thread::sleep_for(milliseconds(50));
  clock.Advance(milliseconds(249));
  EXPECT_TRUE(once.Ticks().empty());
  EXPECT_TRUE(repeating.Ticks().empty());
  // One step over several due times: each expiry sees its own due time, the repeating timer once per period.
  clock.Advance(milliseconds(1000));
  EXPECT_EQ(once.Ticks(), std::vector<uint32_t>({t0 + 250}));
  EXPECT_EQ(repeating.Ticks(), std::vector<uint32_t>({t0 + 400, t0 + 800, t0 + 1200}));
  EXPECT_TRUE(later.Ticks().empty());
  // A cancelled timer does not fire when its time passes.
  timer->SE_CancelAllTimers();
  clock.Advance(milliseconds(10000));
  EXPECT_EQ(repeating.Ticks().size(), 3u);
  EXPECT_TRUE(later.Ticks().empty());
}

TEST(ManualClockTest, ATimerObjectMadeUnderItFollowsIt) {
  // A manual clock put in place before the timer thread runs, moved first, then a timer scheduled: its due
  // time counts from the clock's time.
  SE_ManualClock clock;
  clock.Advance(milliseconds(60000));
  SE_Ref<ISE_OSAL_Timer> timer = NewTimer();
  ASSERT_TRUE(timer);
  TickRecorder r;
  const uint32_t t0 = ISE_OSAL_SYS::SE_GetTickCount();
  ASSERT_NE(timer->SE_ScheduleTimer(&r, 1000), SE_OSAL_FAIL);
  clock.Advance(milliseconds(999));
  EXPECT_TRUE(r.Ticks().empty());
  clock.Advance(milliseconds(1));
  EXPECT_EQ(r.Ticks(), std::vector<uint32_t>({t0 + 1000}));
}

TEST(ManualClockTest, TimedWaitsEndOnlyWhenTheClockPassesTheirDeadlines) {
  SE_ManualClock clock;
  SE_Ref<ISE_OSAL_WaitableObj> event = SE_Ref<ISE_OSAL_WaitableObj>::Adopt(ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  ASSERT_TRUE(event);
  std::mutex lock;
  std::condition_variable cv;
  std::atomic<int> eventResult{-1};
  std::atomic<int> waitForResult{-1};
  std::thread waiter([&] { eventResult = event->SE_Wait(30000); });
  std::thread cvWaiter([&] {
    std::unique_lock<std::mutex> g(lock);
    waitForResult = SE_Clock::WaitFor(cv, g, milliseconds(30000), [] { return false; }) ? 1 : 0;
  });
  // Far longer in real time than the deadline would allow of a clock that ran: both still wait.
  std::this_thread::sleep_for(milliseconds(100));
  clock.Advance(milliseconds(29999));
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(eventResult.load(), -1);
  EXPECT_EQ(waitForResult.load(), -1);
  // The deadline passes (a waiter that a loaded machine started late ends as the clock goes on).
  EXPECT_TRUE(clock.AdvanceUntil([&] { return eventResult != -1 && waitForResult != -1; }, milliseconds(1),
                                 milliseconds(60000)));
  waiter.join();
  cvWaiter.join();
  EXPECT_EQ(eventResult.load(), SE_OSAL_TIMEOUT);
  EXPECT_EQ(waitForResult.load(), 0);
  // A signal still ends a wait at once, the clock standing still.
  std::thread signaller([&] {
    std::this_thread::sleep_for(milliseconds(20));
    event->SE_Signal();
  });
  EXPECT_EQ(event->SE_Wait(1000), SE_OSAL_OK);
  signaller.join();
}

TEST(ManualClockTest, WaitsBegunOnTheSystemClockFollowItOnceItIsInPlace) {
  // A timed wait starts on the system clock with a minute to go; the manual clock then comes and is moved
  // past its deadline: it ends as the clock passes it, not after a minute of real time.
  SE_Ref<ISE_OSAL_WaitableObj> event = SE_Ref<ISE_OSAL_WaitableObj>::Adopt(ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  ASSERT_TRUE(event);
  std::atomic<int> eventResult{-1};
  const auto realStart = std::chrono::steady_clock::now();
  std::thread waiter([&] { eventResult = event->SE_Wait(60000); });
  std::this_thread::sleep_for(milliseconds(200));
  {
    SE_ManualClock clock;
    EXPECT_TRUE(clock.AdvanceUntil([&] { return eventResult != -1; }, milliseconds(1000), milliseconds(120000)));
  }
  waiter.join();
  EXPECT_EQ(eventResult.load(), SE_OSAL_TIMEOUT);
  // Well short of the minute a wait that slept out its real time would have taken.
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(45));
}

// Several threads asleep in timed waits on the system clock, some on one event and some on events of their
// own, when the manual clock comes: each follows it and ends as it passes its deadline (none sleeps out its
// real time, none ends before its deadline), and the event shared by several gives no signal for it.
TEST(ManualClockTest, EveryWaitAsleepOnTheSystemClockFollowsItOnceItIsInPlace) {
  auto make = [] { return SE_Ref<ISE_OSAL_WaitableObj>::Adopt(ISE_OSAL_WaitableObj::SE_CreateWaitableObj()); };
  SE_Ref<ISE_OSAL_WaitableObj> shared = make();
  struct Waiter {
    SE_Ref<ISE_OSAL_WaitableObj> event;
    uint32_t ms;
    std::atomic<int> result{-1};
    SE_Test::ThreadParkWatch parked;
  };
  std::vector<std::unique_ptr<Waiter>> waiters;
  for (uint32_t ms : {30000u, 45000u, 60000u}) {
    for (int own = 0; own < 2; ++own) {
      auto w = std::make_unique<Waiter>();
      w->event = own ? make() : shared;
      w->ms = ms;
      waiters.push_back(std::move(w));
    }
  }
  const auto realStart = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (auto& w : waiters)
    threads.emplace_back([&w = *w] {
      w.parked.Publish();
      w.result = w.event->SE_Wait(w.ms);
    });
  for (auto& w : waiters) ASSERT_TRUE(w->parked.WaitParked());
  {
    SE_ManualClock clock;
    clock.Advance(milliseconds(25000));
    for (auto& w : waiters) EXPECT_EQ(w->result.load(), -1) << "a wait of " << w->ms << " ms ended early";
    EXPECT_TRUE(clock.AdvanceUntil(
        [&] {
          for (auto& w : waiters)
            if (w->result.load() == -1) return false;
          return true;
        },
        milliseconds(1000), milliseconds(120000)));
  }
  for (auto& t : threads) t.join();
  for (auto& w : waiters) EXPECT_EQ(w->result.load(), SE_OSAL_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(25));
}

// A thread parked in a long timed wait on the system clock stays asleep until its signal: it does not wake
// now and then to look at the clock (each such look is a context switch of a thread that has nothing to do).
TEST(SystemClockWaitTest, ALongTimedWaitSleepsUntilItsSignal) {
  auto event = SE_Ref<ISE_OSAL_WaitableObj>::Adopt(ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  std::atomic<int> result{-1};
  SE_Test::ThreadParkWatch parked;
  std::atomic<pid_t> tid{0};
  std::thread waiter([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    parked.Publish();
    result = event->SE_Wait(60000);
  });
  ASSERT_TRUE(parked.WaitParked());
  auto switches = [&] {
    std::ifstream in("/proc/self/task/" + std::to_string(tid.load()) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1L;
  };
  const long before = switches();
  ASSERT_GE(before, 0);
  // The span over which the thread is watched (not an assertion): ten looks at the clock would fall in it
  // if the wait looked every 50 ms.
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_TRUE(parked.Parked());
  EXPECT_LE(switches() - before, 1);
  event->SE_Signal();
  waiter.join();
  EXPECT_EQ(result.load(), SE_OSAL_OK);
}

TEST(ManualClockTest, AdvanceUntilStopsWhenTheConditionHoldsOrAtItsLimit) {
  SE_ManualClock clock;
  SE_Ref<ISE_OSAL_Timer> timer = NewTimer();
  ASSERT_TRUE(timer);
  TickRecorder r;
  ASSERT_NE(timer->SE_ScheduleTimer(&r, 7000), SE_OSAL_FAIL);
  EXPECT_TRUE(clock.AdvanceUntil([&] { return !r.Ticks().empty(); }, milliseconds(500), milliseconds(60000)));
  EXPECT_EQ(clock.Elapsed(), milliseconds(7000));
  EXPECT_FALSE(clock.AdvanceUntil([] { return false; }, milliseconds(1000), milliseconds(3000)));
  EXPECT_EQ(clock.Elapsed(), milliseconds(10000));
}

TEST(ManualClockTest, TimersOfARunningTimerThreadFollowItOnceItIsInPlace) {
  // The timer thread runs on the system clock when the manual clock comes: a timer scheduled before keeps
  // its due time, one scheduled after counts from the manual clock's time; both fire only as it is moved.
  SE_Ref<ISE_OSAL_Timer> timer = NewTimer();
  ASSERT_TRUE(timer);
  TickRecorder before, after;
  ASSERT_NE(timer->SE_ScheduleTimer(&before, 10000), SE_OSAL_FAIL);
  SE_ManualClock clock;
  ASSERT_NE(timer->SE_ScheduleTimer(&after, 10000), SE_OSAL_FAIL);
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_TRUE(before.Ticks().empty());
  clock.Advance(milliseconds(10000));
  EXPECT_EQ(before.Ticks().size(), 1u);
  EXPECT_EQ(after.Ticks().size(), 1u);
}
