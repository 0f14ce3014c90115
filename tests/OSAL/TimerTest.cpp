#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OSAL/OSALResults.h"
#include "OSAL/Sys.h"
#include "OSAL/Timer.h"
#include "OSAL/WaitableObj.h"
#include "support/ThreadState.h"

using namespace SE_OSAL;
using Clock = std::chrono::steady_clock;

namespace {

SE_Ref<ISE_OSAL_Timer> NewTimer() { return SE_Ref<ISE_OSAL_Timer>::Adopt(ISE_OSAL_Timer::SE_CreateTimer()); }
SE_Ref<ISE_OSAL_WaitableObj> NewEvent() {
  return SE_Ref<ISE_OSAL_WaitableObj>::Adopt(ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
}

// Records expiries (time since scheduling and id) and signals an event at each.
class Recorder final : public ISE_OSAL_TimerTask {
 public:
  explicit Recorder(ISE_OSAL_Timer* timer = nullptr, bool cancelInCallback = false)
      : m_timer(timer), m_cancel(cancelInCallback), m_event(NewEvent()) {}
  void Begin() { m_start = Clock::now(); }
  void SE_OnTimerTask(SE_TimerId id) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count());
      m_ids.push_back(id);
    }
    if (m_cancel) m_timer->SE_CancelTimer(id);
    m_event->SE_Signal();
  }
  bool WaitFor(size_t n, uint32_t ms = 10000) {
    for (;;) {
      if (Count() >= n) return true;
      if (m_event->SE_Wait(ms) != 0) return Count() >= n;
    }
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_at.size();
  }
  std::vector<long> Times() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_at;
  }
  std::vector<SE_TimerId> Ids() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_ids;
  }

 private:
  ISE_OSAL_Timer* m_timer;
  bool m_cancel;
  SE_Ref<ISE_OSAL_WaitableObj> m_event;
  std::mutex m_lock;
  Clock::time_point m_start = Clock::now();
  std::vector<long> m_at;
  std::vector<SE_TimerId> m_ids;
};

TEST(OsalTimer, RepeatsUntilCancelledInFirstCallback) {
  auto timer = NewTimer();
  ASSERT_TRUE(timer);
  Recorder once(timer.Get(), true);
  Recorder control;
  once.Begin();
  SE_TimerId id = timer->SE_ScheduleTimer(&once, 40);
  ASSERT_GT(id, 0);
  timer->SE_ScheduleTimer(&control, 40);
  ASSERT_TRUE(control.WaitFor(4));  // the control timer repeats meanwhile
  EXPECT_EQ(once.Count(), 1u);
  EXPECT_EQ(once.Ids().front(), id);
  EXPECT_GE(once.Times().front(), 35);
  timer.Reset();  // the control timer stops (and a running expiry ends) before the recorders go
}

TEST(OsalTimer, FirstExpiryAfterFirstPlusPeriodThenEveryPeriod) {
  auto timer = NewTimer();
  Recorder r;
  r.Begin();
  ASSERT_GT(timer->SE_ScheduleRepeatTimer(&r, 100, 25), 0);
  ASSERT_TRUE(r.WaitFor(3));
  timer->SE_CancelAllTimers();
  auto t = r.Times();
  EXPECT_GE(t[0], 120);  // first + period = 125 ms
  EXPECT_GE(t[2], 170);  // the third expiry is due no earlier than 125 + 2 * 25 ms
}

TEST(OsalTimer, PeriodZeroFiresOnce) {
  Recorder once, control;  // declared first: destroying the timer object stops their timers before they go
  auto timer = NewTimer();
  once.Begin();
  ASSERT_GT(timer->SE_ScheduleRepeatTimer(&once, 30, 0), 0);
  timer->SE_ScheduleTimer(&control, 30);
  ASSERT_TRUE(control.WaitFor(5));
  EXPECT_EQ(once.Count(), 1u);
  EXPECT_GE(once.Times().front(), 25);
}

TEST(OsalTimer, ForeignCancelLeavesTimerRunningAndDestroyingCancelsOwnOnly) {
  Recorder ra, rb;
  auto a = NewTimer();
  auto b = NewTimer();
  SE_TimerId ida = a->SE_ScheduleTimer(&ra, 20);
  b->SE_ScheduleTimer(&rb, 20);
  EXPECT_EQ(b->SE_CancelTimer(ida), 0);  // not b's timer
  EXPECT_EQ(b->SE_CancelTimer(12345), 0);
  size_t before = ra.Count();
  ASSERT_TRUE(ra.WaitFor(before + 2));
  b.Reset();  // cancels rb's timer; ra's keeps going
  size_t rbCount = rb.Count();
  size_t now = ra.Count();
  ASSERT_TRUE(ra.WaitFor(now + 3));
  EXPECT_EQ(rb.Count(), rbCount);
}

TEST(OsalTimer, LastObjectEndsThreadAndNewObjectRestartsIt) {
  {
    Recorder r;
    auto t = NewTimer();
    t->SE_ScheduleTimer(&r, 10);
    ASSERT_TRUE(r.WaitFor(1));
  }
  Recorder r2;
  auto t2 = NewTimer();
  ASSERT_TRUE(t2);
  ASSERT_GT(t2->SE_ScheduleTimer(&r2, 10), 0);
  EXPECT_TRUE(r2.WaitFor(2));
}

// A slow callback must have finished when cancellation returns, so the task can be freed right after.
class SlowTask final : public ISE_OSAL_TimerTask {
 public:
  void SE_OnTimerTask(SE_TimerId) override {
    inside = true;
    entered->SE_Signal();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    inside = false;
  }
  std::atomic<bool> inside{false};
  SE_Ref<ISE_OSAL_WaitableObj> entered = NewEvent();
};

TEST(OsalTimer, CancelWaitsForRunningCallback) {
  auto timer = NewTimer();
  SlowTask task;
  timer->SE_ScheduleTimer(&task, 10);
  ASSERT_EQ(task.entered->SE_Wait(10000), 0);
  timer->SE_CancelAllTimers();
  EXPECT_FALSE(task.inside.load());
}

// Every way of ending a timer waits for its callback that is running: cancelling that one timer, and
// destroying its timer object (while another object keeps the thread running).
TEST(OsalTimer, CancelOneAndDestroyWaitForRunningCallback) {
  enum class End { CancelOne, Destroy };
  for (End end : {End::CancelOne, End::Destroy}) {
    SCOPED_TRACE(end == End::CancelOne ? "cancel one" : "destroy");
    auto keeper = NewTimer();
    auto timer = NewTimer();
    ASSERT_TRUE(keeper && timer);
    SlowTask task;
    SE_TimerId id = timer->SE_ScheduleTimer(&task, 10);
    ASSERT_GT(id, 0);
    ASSERT_EQ(task.entered->SE_Wait(10000), 0);
    if (end == End::CancelOne) {
      EXPECT_EQ(timer->SE_CancelTimer(id), 0);
    } else {
      timer.Reset();
    }
    EXPECT_FALSE(task.inside.load());
  }
}

// The kernel's id of the calling thread, and whether a thread of this process with that id still exists.
pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }
bool ThreadAlive(pid_t tid) { return access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0; }

class TidRecorder final : public ISE_OSAL_TimerTask {
 public:
  void SE_OnTimerTask(SE_TimerId) override {
    tid = ThreadId();
    fired->SE_Signal();
  }
  std::atomic<pid_t> tid{0};
  SE_Ref<ISE_OSAL_WaitableObj> fired = NewEvent();
};

// The timer thread ends with the last timer object, and not before: while a second object lives it runs on.
TEST(OsalTimer, TimerThreadEndsWithTheLastObject) {
  auto first = NewTimer();
  auto second = NewTimer();
  TidRecorder r;
  ASSERT_GT(first->SE_ScheduleTimer(&r, 10), 0);
  ASSERT_EQ(r.fired->SE_Wait(10000), 0);
  pid_t tid = r.tid.load();
  ASSERT_NE(tid, ThreadId());
  first.Reset();
  EXPECT_TRUE(ThreadAlive(tid));
  TidRecorder r2;
  ASSERT_GT(second->SE_ScheduleTimer(&r2, 10), 0);
  ASSERT_EQ(r2.fired->SE_Wait(10000), 0);
  EXPECT_EQ(r2.tid.load(), tid);
  second.Reset();  // the thread is stopped and joined here; the kernel may take a moment to forget it
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    gone = !ThreadAlive(tid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

// The last timer object released inside its own callback must not join the timer thread from itself.
class SelfRelease final : public ISE_OSAL_TimerTask {
 public:
  void SE_OnTimerTask(SE_TimerId) override {
    if (ISE_OSAL_Timer* t = timer.exchange(nullptr)) {
      onTimerThread = ISE_OSAL_Timer::SE_IsTimerThread();
      t->ReleaseRef();
      done->SE_Signal();
    }
  }
  std::atomic<ISE_OSAL_Timer*> timer{nullptr};
  std::atomic<bool> onTimerThread{false};
  SE_Ref<ISE_OSAL_WaitableObj> done = NewEvent();
};

TEST(OsalTimer, LastObjectDestroyedOnTimerThread) {
  SelfRelease task;
  ISE_OSAL_Timer* t = ISE_OSAL_Timer::SE_CreateTimer();
  ASSERT_NE(t, nullptr);
  task.timer = t;
  t->SE_ScheduleTimer(&task, 10);
  ASSERT_EQ(task.done->SE_Wait(10000), 0);
  EXPECT_TRUE(task.onTimerThread.load());
  Recorder r;
  auto again = NewTimer();  // a new thread starts and works
  again->SE_ScheduleTimer(&r, 10);
  EXPECT_TRUE(r.WaitFor(1));
}

TEST(OsalTimer, ConcurrentScheduleAndCancelFromSeveralThreads) {
  auto timer = NewTimer();
  std::vector<std::thread> ts;
  std::atomic<int> scheduled{0};
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      Recorder r;
      for (int k = 0; k < 50; ++k) {
        SE_TimerId id = timer->SE_ScheduleTimer(&r, 1 + k % 3);
        if (id > 0) ++scheduled;
        if (k % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        timer->SE_CancelTimer(id);
      }
      // r goes out of scope here: no callback may still reach it.
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(scheduled.load(), 200);
}

// Releases its timer object inside its first callback; the event is signalled last, from a reference of
// its own, since the waiter may free this task as soon as it sees the signal.
class ReleaseInCallback final : public ISE_OSAL_TimerTask {
 public:
  void SE_OnTimerTask(SE_TimerId) override {
    ISE_OSAL_Timer* t = timer.exchange(nullptr);
    if (!t) return;
    SE_Ref<ISE_OSAL_WaitableObj> signal = done;
    t->ReleaseRef();
    signal->SE_Signal();
  }
  std::atomic<ISE_OSAL_Timer*> timer{nullptr};
  SE_Ref<ISE_OSAL_WaitableObj> done = NewEvent();
};

// Several threads make timer objects and end them while the timer thread ends: in half of the rounds the
// object is released inside its own callback (when it was the last one, the timer thread ends by itself
// and the next maker joins it), in the others by its maker after the first expiry (when it was the last
// one, the maker stops and joins the thread, which may be ending meanwhile). Every round's timer fires and
// nothing of an ended thread is used after it was freed (an AddressSanitizer build checks that). Bounded
// in rounds and in time.
TEST(OsalTimer, ThreadsEndTimerObjectsWhileTheTimerThreadEnds) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 80;
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  std::atomic<int> rounds{0};
  std::atomic<int> fired{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; ++i)
    ts.emplace_back([&, i] {
      for (int k = 0; k < kRounds && Clock::now() < deadline; ++k) {
        ++rounds;
        if ((i + k) % 2 == 0) {
          ReleaseInCallback task;
          ISE_OSAL_Timer* t = ISE_OSAL_Timer::SE_CreateTimer();
          if (!t) continue;
          task.timer = t;
          if (t->SE_ScheduleTimer(&task, 1 + k % 2) > 0 && task.done->SE_Wait(60000) == 0) ++fired;
          // Not fired: released here instead (which waits for a callback that is running).
          if (ISE_OSAL_Timer* left = task.timer.exchange(nullptr)) left->ReleaseRef();
        } else {
          Recorder r;
          auto t = NewTimer();  // goes before r: no callback reaches r afterwards
          if (t && t->SE_ScheduleTimer(&r, 1 + k % 2) > 0 && r.WaitFor(1, 60000)) ++fired;
        }
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_GT(rounds.load(), 0);
  EXPECT_EQ(fired.load(), rounds.load());
  // The timer thread still starts and works afterwards.
  Recorder r;
  auto again = NewTimer();
  ASSERT_TRUE(again);
  ASSERT_GT(again->SE_ScheduleTimer(&r, 1), 0);
  EXPECT_TRUE(r.WaitFor(2));
}

// Work to run once every static object of the program has been destroyed (set by a child process just
// before it ends), and the hook that runs it: registered with atexit by a constructor of the first user
// priority, before any static object is made, so that it runs after all of their destructors.
std::atomic<void (*)()> gAfterStaticObjects{nullptr};
__attribute__((constructor(101))) void RegisterAfterStaticObjects() {
  std::atexit([] {
    if (void (*work)() = gAfterStaticObjects.load()) work();
  });
}

// The last timer object of a child process that the hook above releases, on the main thread or on a thread
// that outlives main (as an execution context's thread does). Never freed: the timer thread runs on after
// the static objects are gone, so nothing it may still use can go before it stops.
struct LateRelease {
  std::mutex lock;
  std::condition_variable cv;
  bool go = false;
  bool done = false;
  ISE_OSAL_Timer* timer = nullptr;
  Recorder* task = nullptr;
};
LateRelease* gLateRelease = nullptr;

// A program whose last timer object is released after every static object is gone (a thread that outlives
// main releasing the last object that holds a timer): releasing it stops and joins the timer thread, whose
// objects must still have a real owner then, so that the thread's end cannot free them under the join. Run
// in a child process per case, which must exit cleanly; an AddressSanitizer build reports a thread object
// used after it was freed there, and the child fails.
TEST(OsalTimerExit, LastTimerObjectReleasedAfterStaticObjectsAreGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool otherThread : {true, false}) {
    SCOPED_TRACE(otherThread ? "on a thread that outlives main" : "on the main thread");
    EXPECT_EXIT(
        {
          auto* late = new LateRelease;
          gLateRelease = late;
          late->task = new Recorder;
          late->timer = ISE_OSAL_Timer::SE_CreateTimer();
          if (!late->timer) std::_Exit(2);
          if (late->timer->SE_ScheduleTimer(late->task, 1) <= 0 || !late->task->WaitFor(2)) std::_Exit(3);
          if (otherThread) {
            std::thread([late] {
              std::unique_lock<std::mutex> g(late->lock);
              late->cv.wait(g, [late] { return late->go; });
              late->timer->ReleaseRef();
              late->done = true;
              late->cv.notify_all();
            }).detach();
            gAfterStaticObjects = [] {
              LateRelease* l = gLateRelease;
              std::unique_lock<std::mutex> g(l->lock);
              l->go = true;
              l->cv.notify_all();
              if (!l->cv.wait_for(g, std::chrono::seconds(60), [l] { return l->done; })) std::_Exit(4);
            };
          } else {
            gAfterStaticObjects = [] { gLateRelease->timer->ReleaseRef(); };
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(OsalWaitable, SignalsAreCountedAndTimedWaitRunsOut) {
  auto e = NewEvent();
  EXPECT_EQ(e->SE_Signal(), 0);
  EXPECT_EQ(e->SE_Signal(), 0);
  EXPECT_EQ(e->SE_Wait(), 0);
  EXPECT_EQ(e->SE_Wait(1), 0);
  EXPECT_EQ(e->SE_Wait(0), SE_OSAL_TIMEOUT);
  auto t0 = Clock::now();
  EXPECT_EQ(e->SE_Wait(50), SE_OSAL_TIMEOUT);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(45));
}

TEST(OsalWaitable, SignalWakesWaiterWithoutCounting) {
  auto e = NewEvent();
  std::atomic<int> result{-1};
  SE_Test::ThreadParkWatch parked;
  std::thread w([&] {
    parked.Publish();
    result = e->SE_Wait();
  });
  // Once the waiter is parked a signal must wake it, not be counted for later.
  ASSERT_TRUE(parked.WaitParked());
  e->SE_Signal();
  w.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(e->SE_Wait(0), SE_OSAL_TIMEOUT);
}

TEST(OsalWaitable, TwoWaitersTwoSignalsBothWake) {
  auto e = NewEvent();
  std::atomic<int> woke{0};
  std::vector<std::thread> ws;
  SE_Test::ThreadParkWatch parked[2];
  for (int i = 0; i < 2; ++i)
    ws.emplace_back([&, i] {
      parked[i].Publish();
      if (e->SE_Wait(60000) == 0) ++woke;
    });
  for (auto& p : parked) ASSERT_TRUE(p.WaitParked());
  e->SE_Signal();
  e->SE_Signal();
  for (auto& w : ws) w.join();
  EXPECT_EQ(woke.load(), 2);
  EXPECT_EQ(e->SE_Wait(0), SE_OSAL_TIMEOUT);
}

}  // namespace
