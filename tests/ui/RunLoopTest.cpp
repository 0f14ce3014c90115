// The run loop as the application's main loop: posts from many threads, turns, timers on the real and on
// the manual clock, driving from a test's thread, stopping and closing.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/ui/Timer.h"

namespace {

using namespace std::chrono_literals;
using PL::Ref;
using PL::Timer;
using SE_Platform::RunLoop;

TEST(RunLoop, PostsFromManyThreadsKeepEachThreadsOrderAndNothingIsLost) {
  RunLoop loop;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);  // touched on the loop's thread only
  std::atomic<int> ran{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kPerThread; ++i)
        ASSERT_TRUE(loop.Perform([&, t, i] {
          seen[t].push_back(i);
          ++ran;
        }));
    });
  go = true;
  EXPECT_TRUE(loop.RunUntil([&] { return ran.load() == kThreads * kPerThread; }, 60s));
  for (auto& p : posters) p.join();
  loop.RunPending();
  EXPECT_EQ(ran.load(), kThreads * kPerThread);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(seen[t].size(), size_t(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST(RunLoop, APostFromTheLoopsThreadRunsInTheNextTurn) {
  RunLoop loop;
  std::vector<std::pair<std::string, uint64_t>> log;
  loop.Perform([&] {
    log.emplace_back("first", loop.TurnCount());
    loop.Perform([&] { log.emplace_back("posted inside", loop.TurnCount()); });
  });
  loop.Perform([&] { log.emplace_back("second", loop.TurnCount()); });
  const uint64_t before = loop.TurnCount();
  EXPECT_EQ(loop.RunPending(1), 1u);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].first, "first");
  EXPECT_EQ(log[1].first, "second");
  EXPECT_EQ(log[0].second, before);  // the count moves when the turn ends
  EXPECT_EQ(loop.RunPending(), 1u);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].first, "posted inside");
  EXPECT_EQ(log[2].second, before + 1);
  EXPECT_EQ(loop.RunPending(), 0u);
}

TEST(RunLoop, TurnObserversSeeEveryTurnThatRanSomething) {
  RunLoop loop;
  std::vector<uint64_t> turns;
  const auto id = loop.AddTurnObserver([&](uint64_t turn) { turns.push_back(turn); });
  EXPECT_NE(id, 0u);
  loop.Perform([] {});
  loop.RunPending();
  loop.RunPending();  // nothing ready: no turn
  loop.Perform([] {});
  loop.RunPending();
  EXPECT_EQ(turns, (std::vector<uint64_t>{1, 2}));
  EXPECT_TRUE(loop.RemoveTurnObserver(id));
  EXPECT_FALSE(loop.RemoveTurnObserver(id));
  loop.Perform([] {});
  loop.RunPending();
  EXPECT_EQ(turns.size(), 2u);
  EXPECT_EQ(loop.TurnCount(), 3u);
}

TEST(RunLoop, RealClockTimersOneShotAndRepeating) {
  RunLoop loop;
  int once = 0, repeats = 0;
  Ref<Timer> a = Timer::ScheduledOn(loop, 0.01, false, [&](Timer&) { ++once; });
  Ref<Timer> b = Timer::ScheduledOn(loop, 0.005, true, [&](Timer& t) {
    if (++repeats == 3) t.Invalidate();
  });
  EXPECT_TRUE(loop.RunUntil([&] { return once == 1 && repeats == 3; }, 30s));
  EXPECT_FALSE(a->IsValid());  // a one-shot timer ends after its callback
  EXPECT_FALSE(b->IsValid());
  EXPECT_EQ(loop.TimerCount(), 0u);
}

TEST(RunLoop, ManualClockFiresEachExpiryAtItsOwnTime) {
  RunLoop loop;
  loop.UseManualClock();
  const auto start = loop.Now();
  std::vector<std::chrono::microseconds> at;
  Ref<Timer> t = Timer::ScheduledOn(loop, 1.0, true, [&](Timer&) {
    at.push_back(std::chrono::duration_cast<std::chrono::microseconds>(loop.Now() - start));
  });
  int oneShot = 0;
  Timer::ScheduledOn(loop, 2.5, false, [&](Timer&) { ++oneShot; });
  EXPECT_TRUE(loop.Advance(2s));
  EXPECT_EQ(at, (std::vector<std::chrono::microseconds>{1s, 2s}));
  EXPECT_EQ(oneShot, 0);
  EXPECT_TRUE(loop.Advance(500ms));
  EXPECT_EQ(oneShot, 1);
  EXPECT_TRUE(loop.Advance(3s));
  EXPECT_EQ(at.size(), 5u);
  EXPECT_EQ(at.back(), 5s);
  t->Invalidate();
  t->Invalidate();  // twice: nothing more happens
  EXPECT_TRUE(loop.Advance(10s));
  EXPECT_EQ(at.size(), 5u);
  EXPECT_EQ(loop.TimerCount(), 0u);
}

TEST(RunLoop, ATimerInvalidatedInsideItsCallbackFiresNoMore) {
  RunLoop loop;
  loop.UseManualClock();
  int fired = 0;
  Ref<Timer> t = Timer::ScheduledOn(loop, 0.5, true, [&](Timer& self) {
    ++fired;
    if (fired == 2) {
      self.Invalidate();
      self.Invalidate();
    }
  });
  t.Reset();  // the loop alone holds it now
  EXPECT_TRUE(loop.Advance(10s));
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(loop.TimerCount(), 0u);
}

TEST(RunLoop, InvalidateFromAnotherThreadStopsTheTimer) {
  RunLoop loop;
  loop.UseManualClock();
  std::atomic<int> fired{0};
  Ref<Timer> t = Timer::ScheduledOn(loop, 1.0, true, [&](Timer&) { ++fired; });
  EXPECT_TRUE(loop.Advance(1s));
  std::thread other([&] { t->Invalidate(); });
  other.join();
  EXPECT_TRUE(loop.Advance(5s));
  EXPECT_EQ(fired.load(), 1);
}

// An object that keeps its timer while the timer's callback holds the object (a layer and the timer that
// ends its animation): once the loop lets go of the timer - after a one-shot's call, after an
// invalidation from another thread or from inside its call, or when the loop is reset with the timer
// pending - the pair is freed, and what the callback holds lives through each call.
TEST(RunLoop, ATimerLetsGoOfItsCallbackWhenTheLoopLetsGoOfIt) {
  struct Owner : PL::Object {
    explicit Owner(std::atomic<int>* gone) : gone(gone) {}
    ~Owner() override { ++*gone; }
    std::atomic<int>* gone;
    Ref<Timer> timer;
  };
  enum class End { Fired, InvalidatedElsewhere, InvalidatedInsideItsCall, LoopReset };
  for (End end : {End::Fired, End::InvalidatedElsewhere, End::InvalidatedInsideItsCall, End::LoopReset}) {
    SCOPED_TRACE(static_cast<int>(end));
    RunLoop loop;
    loop.UseManualClock();
    std::atomic<int> gone{0};
    int calls = 0;
    Timer* timer = nullptr;
    {
      Ref<Owner> owner = PL::Make<Owner>(&gone);
      Ref<Owner> held = owner;
      const bool repeats = end == End::InvalidatedInsideItsCall;
      owner->timer = Timer::ScheduledOn(loop, 1.0, repeats, [held, &calls, end](Timer& self) {
        ++calls;
        if (end == End::InvalidatedInsideItsCall) self.Invalidate();
        EXPECT_EQ(held->gone->load(), 0);
      });
      timer = owner->timer.Get();
    }
    EXPECT_EQ(gone.load(), 0);  // the loop holds the timer, the timer the owner
    switch (end) {
      case End::Fired:
      case End::InvalidatedInsideItsCall:
        EXPECT_TRUE(loop.Advance(5s));
        EXPECT_EQ(calls, 1);
        break;
      case End::InvalidatedElsewhere: {
        std::thread other([timer] { timer->Invalidate(); });
        other.join();
        loop.Advance(5s);
        EXPECT_EQ(calls, 0);
        break;
      }
      case End::LoopReset:
        loop.Reset();
        EXPECT_EQ(calls, 0);
        break;
    }
    EXPECT_EQ(gone.load(), 1);
    EXPECT_EQ(loop.TimerCount(), 0u);
  }
}

TEST(RunLoop, TheEnginesHandleTakesARepeatingPresentationTimer) {
  // The engine receives the loop as an untyped handle and adds its 1/30 s timer to it.
  RunLoop loop;
  loop.UseManualClock();
  void* handle = &loop;
  int frames = 0;
  auto* engineSide = static_cast<RunLoop*>(handle);
  const RunLoop::TimerId id =
      engineSide->AddTimer(std::chrono::microseconds(0), std::chrono::microseconds(33333), [&](RunLoop::TimerId) { ++frames; });
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(loop.Advance(1s));
  EXPECT_EQ(frames, 31);  // at 0 and then every 33.333 ms up to 1 s
  EXPECT_TRUE(engineSide->RemoveTimer(id));
  EXPECT_TRUE(loop.Advance(1s));
  EXPECT_EQ(frames, 31);
}

TEST(RunLoop, WallTimeFollowsTheManualClock) {
  RunLoop loop;
  loop.UseManualClock(std::chrono::system_clock::from_time_t(1000));
  EXPECT_DOUBLE_EQ(loop.WallNow(), 1000.0);
  EXPECT_TRUE(loop.Advance(90s));
  EXPECT_DOUBLE_EQ(loop.WallNow(), 1090.0);
  loop.UseRealClock();
  EXPECT_FALSE(loop.Advance(1s));  // only the manual clock can be moved
  EXPECT_GT(loop.WallNow(), 1.6e9);
}

TEST(RunLoop, RunUntilEndsAtItsLimitWhenTheConditionNeverHolds) {
  RunLoop loop;
  EXPECT_FALSE(loop.RunUntil([] { return false; }, 20ms));
}

TEST(RunLoop, PostsFromOtherThreadsWakeRunUntilOnTheManualClock) {
  RunLoop loop;
  loop.UseManualClock();
  std::atomic<bool> done{false};
  std::thread poster([&] { loop.Perform([&] { done = true; }); });
  EXPECT_TRUE(loop.RunUntil([&] { return done.load(); }, 30s));
  poster.join();
}

TEST(RunLoop, APostAfterTheLoopStoppedWaitsForTheNextRun) {
  RunLoop loop;
  std::atomic<bool> started{false};
  std::thread runner([&] {
    loop.Perform([&] { started = true; });
    loop.Run();
  });
  while (!started.load()) std::this_thread::yield();
  loop.Stop();
  runner.join();
  bool ran = false;
  EXPECT_TRUE(loop.Perform([&] { ran = true; }));
  EXPECT_FALSE(ran);
  loop.Perform([&] { loop.Stop(); });
  loop.Run();
  EXPECT_TRUE(ran);
}

TEST(RunLoop, AClosedLoopRefusesPostsAndTimers) {
  RunLoop loop;
  bool ran = false;
  loop.Perform([&] { ran = true; });
  loop.Close();
  EXPECT_TRUE(loop.IsClosed());
  EXPECT_FALSE(loop.Perform([&] { ran = true; }));
  EXPECT_EQ(loop.AddTimer(0us, 0us, [](RunLoop::TimerId) {}), 0u);
  Ref<Timer> t = Timer::ScheduledOn(loop, 0, false, [](Timer&) {});
  EXPECT_FALSE(t->IsValid());
  t->Invalidate();
  loop.Run();  // returns at once: the loop is stopped for good
  EXPECT_EQ(loop.RunPending(), 0u);
  EXPECT_FALSE(ran);
  loop.Reset();
  EXPECT_FALSE(loop.IsClosed());
  EXPECT_TRUE(loop.Perform([&] { ran = true; }));
  loop.RunPending();
  EXPECT_TRUE(ran);
}

TEST(RunLoop, OnlyOneThreadDrivesTheLoop) {
  RunLoop loop;
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::thread runner([&] {
    loop.Perform([&] {
      inside = true;
      while (!release.load()) std::this_thread::yield();
    });
    loop.Perform([&] { loop.Stop(); });
    loop.Run();
  });
  while (!inside.load()) std::this_thread::yield();
  EXPECT_EQ(loop.RunPending(), 0u);
  EXPECT_FALSE(loop.RunUntil([] { return true; }, 10ms));
  EXPECT_FALSE(loop.IsCurrent());
  release = true;
  runner.join();
}

TEST(RunLoop, CurrentIsTheLoopBeingDriven) {
  RunLoop loop;
  RunLoop* seen = nullptr;
  bool current = false;
  loop.Perform([&] {
    seen = RunLoop::Current();
    current = loop.IsCurrent();
  });
  loop.RunPending();
  EXPECT_EQ(seen, &loop);
  EXPECT_TRUE(current);
  EXPECT_TRUE(loop.IsCurrent());  // stays bound to the thread that drove it last
  // A timer scheduled from a callback lands on the loop that runs the callback.
  int fired = 0;
  loop.Perform([&] { Timer::Scheduled(0, false, [&](Timer&) { ++fired; }); });
  loop.RunPending();
  loop.RunPending();
  EXPECT_EQ(fired, 1);
}

TEST(RunLoop, MainLoopBindsToItsThread) {
  RunLoop::Main().BindToCurrentThread();
  EXPECT_TRUE(RunLoop::IsMainThread());
  bool other = true;
  std::thread t([&] { other = RunLoop::IsMainThread(); });
  t.join();
  EXPECT_FALSE(other);
  EXPECT_EQ(RunLoop::Current(), &RunLoop::Main());
}

}  // namespace
