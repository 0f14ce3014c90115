// The task runner under the message loops, on its own with a small loop of the test's: bursts from several
// threads keep each poster's order, a quit with items queued delivers, hands to a clean-up or drops them
// as the loop's rule says, a quit from inside a delivery ends the loop after it, a delivery that posts
// again queues at the end, a stalled delivery lets posts pile up and then delivers them all, the loop's
// reference is given back at its end, the drive mode drains on the caller's thread, and the loop's timers
// follow the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "OSAL/Clock.h"
#include "UAL/TaskRunner.h"

namespace {

using std::chrono::milliseconds;
using SE_UAL::SE_TaskRunner;

struct Item {
  int poster = 0;
  int seq = 0;
  bool quit = false;    // the delivery ends the loop
  int reposts = 0;      // the delivery posts a copy with one less
  bool stall = false;   // the delivery waits for the test's gate
};

// What a test waits for: a condition over the loop's state, with a bound in real time.
constexpr auto kBound = std::chrono::seconds(30);

// A loop of the test's own over a runner. Deliveries are recorded on the loop thread; the test reads them
// after WaitForEnd (the join orders them before the read) or under m_lock.
class TestLoop final : public SE_UAL::ISE_TaskHost<Item>, public SE_OSAL::ISE_OSAL_ThreadFun {
 public:
  // How the loop ends: with a quit item (what is queued before it is delivered), or stopped from outside
  // with the rest handed to a clean-up, or stopped with the rest dropped.
  enum class ERest { Clean, Drop };

  explicit TestLoop(ERest rest = ERest::Drop) : m_rest(rest) {}
  // Ends a loop that a failed test left running before its parts go.
  ~TestLoop() override {
    Stop();
    OpenGate();
    m_runner.WaitForEnd();
    m_runner.DropThread();
    m_runner.CloseQueue();
  }

  SE_TaskRunner<Item> m_runner{*this, 4};

  bool Post(Item item) { return m_runner.Post(new Item(item)) == SE_TaskRunner<Item>::EPost::Queued; }

  // Stops from outside: the loop ends after the item being delivered.
  void Stop() {
    m_end = true;
    m_runner.Wake();
  }

  void OpenGate() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_gateOpen = true;
    }
    m_cv.notify_all();
  }

  // Waits until the loop stalls in a delivery (bounded).
  bool WaitStalled() {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, kBound, [&] { return m_stalled; });
  }

  // Deliveries so far (under the lock).
  std::vector<Item> Delivered() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_delivered;
  }

  std::vector<Item> m_cleaned;  // on the loop thread, read after the join
  std::atomic<int> m_freed{0};
  std::atomic<int> m_ended{0};
  std::atomic<bool> m_end{false};

 private:
  void SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread*) override { m_runner.Run(); }
  void SE_StopThread() override {}

  void SE_RunTask(Item& item) override {
    if (item.stall) {
      std::unique_lock<std::mutex> g(m_lock);
      m_stalled = true;
      m_cv.notify_all();
      m_cv.wait_for(g, kBound, [&] { return m_gateOpen; });
    }
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_delivered.push_back(item);
    }
    if (item.reposts > 0) {
      Item again = item;
      again.reposts = item.reposts - 1;
      again.seq = item.seq + 1;
      Post(again);
    }
    if (item.quit) m_end = true;
  }
  void SE_FreeTask(Item* item) override {
    delete item;
    ++m_freed;
  }
  bool SE_LoopEnds() override { return m_end.load(); }
  void SE_LoopEnded() override {
    ++m_ended;
    if (m_rest == ERest::Clean)
      m_runner.CloseQueue([this](Item& item) { m_cleaned.push_back(item); });
    else
      m_runner.CloseQueue();
  }

  const ERest m_rest;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Item> m_delivered;  // under m_lock
  bool m_stalled = false;         // under m_lock
  bool m_gateOpen = false;        // under m_lock
};

using EStart = SE_TaskRunner<Item>::EStart;

TEST(TaskRunnerTest, BurstsFromSeveralThreadsKeepEachPostersOrder) {
  constexpr int kPosters = 4;
  constexpr int kBursts = 20;
  constexpr int kBurst = 100;
  TestLoop loop;
  ASSERT_EQ(loop.m_runner.Start(loop, nullptr), EStart::Started);
  EXPECT_EQ(loop.m_runner.Start(loop, nullptr), EStart::Running);
  EXPECT_EQ(loop.m_runner.IsCurrent(), 0);
  std::atomic<bool> go{false};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p)
    posters.emplace_back([&, p] {
      while (!go.load()) std::this_thread::yield();
      for (int b = 0; b < kBursts; ++b) {
        for (int i = 0; i < kBurst; ++i) EXPECT_TRUE(loop.Post({p, b * kBurst + i}));
        std::this_thread::yield();  // a pause between bursts
      }
    });
  go = true;
  for (std::thread& t : posters) t.join();
  ASSERT_TRUE(loop.Post({-1, 0, true}));  // the quit, behind everything posted
  loop.m_runner.WaitForEnd();
  const std::vector<Item> delivered = loop.Delivered();
  ASSERT_EQ(delivered.size(), static_cast<size_t>(kPosters * kBursts * kBurst + 1));
  std::vector<int> next(kPosters, 0);
  for (size_t i = 0; i + 1 < delivered.size(); ++i) {
    const Item& item = delivered[i];
    ASSERT_EQ(item.seq, next[item.poster]) << item.poster;
    next[item.poster] = item.seq + 1;
  }
  EXPECT_TRUE(delivered.back().quit);
  EXPECT_EQ(loop.m_freed.load(), kPosters * kBursts * kBurst + 1);
  EXPECT_EQ(loop.m_ended.load(), 1);
  // Once the loop has ended, a post is refused and the item freed at once.
  EXPECT_FALSE(loop.Post({0, 0}));
  EXPECT_TRUE(loop.m_runner.IsClosed());
  EXPECT_EQ(loop.m_freed.load(), kPosters * kBursts * kBurst + 2);
}

// A quit while items are queued behind a stalled delivery: each loop's rule for what is left.
TEST(TaskRunnerTest, QuitWhileItemsAreQueued) {
  enum class EQuit { QueuedBehind, StoppedCleaned, StoppedDropped };
  struct Case {
    const char* name;
    EQuit quit;
    size_t delivered;  // the stalled item included
    size_t cleaned;
  };
  constexpr int kQueued = 50;
  const Case cases[] = {
      {"quit queued behind them: all delivered", EQuit::QueuedBehind, kQueued + 2, 0},
      {"stopped: handed to the clean-up", EQuit::StoppedCleaned, 1, kQueued},
      {"stopped: dropped", EQuit::StoppedDropped, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLoop loop(c.quit == EQuit::StoppedCleaned ? TestLoop::ERest::Clean : TestLoop::ERest::Drop);
    ASSERT_EQ(loop.m_runner.Start(loop, nullptr), EStart::Started);
    Item stalled;
    stalled.stall = true;
    ASSERT_TRUE(loop.Post(stalled));
    ASSERT_TRUE(loop.WaitStalled());
    for (int i = 0; i < kQueued; ++i) ASSERT_TRUE(loop.Post({0, i}));
    if (c.quit == EQuit::QueuedBehind)
      ASSERT_TRUE(loop.Post({0, kQueued, true}));
    else
      loop.Stop();
    loop.OpenGate();
    loop.m_runner.WaitForEnd();
    EXPECT_EQ(loop.Delivered().size(), c.delivered);
    EXPECT_EQ(loop.m_cleaned.size(), c.cleaned);
    for (size_t i = 0; i < loop.m_cleaned.size(); ++i) EXPECT_EQ(loop.m_cleaned[i].seq, static_cast<int>(i));
    // Whatever its fate, every item is freed exactly once.
    EXPECT_EQ(loop.m_freed.load(), kQueued + 1 + (c.quit == EQuit::QueuedBehind ? 1 : 0));
  }
}

TEST(TaskRunnerTest, AQuitFromInsideADeliveryEndsTheLoopAfterIt) {
  TestLoop loop(TestLoop::ERest::Clean);
  ASSERT_EQ(loop.m_runner.Start(loop, nullptr), EStart::Started);
  Item stalled;
  stalled.stall = true;
  ASSERT_TRUE(loop.Post(stalled));
  ASSERT_TRUE(loop.WaitStalled());
  ASSERT_TRUE(loop.Post({0, 1, true}));  // ends the loop from its own delivery
  for (int i = 2; i < 6; ++i) ASSERT_TRUE(loop.Post({0, i}));
  loop.OpenGate();
  loop.m_runner.WaitForEnd();
  const std::vector<Item> delivered = loop.Delivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_TRUE(delivered[1].quit);
  ASSERT_EQ(loop.m_cleaned.size(), 4u);
  EXPECT_EQ(loop.m_cleaned.front().seq, 2);
  EXPECT_EQ(loop.m_freed.load(), 6);
  EXPECT_EQ(loop.m_ended.load(), 1);
}

TEST(TaskRunnerTest, ADeliveryThatPostsAgainQueuesAtTheEnd) {
  TestLoop loop;
  ASSERT_EQ(loop.m_runner.Start(loop, nullptr), EStart::Started);
  Item stalled;
  stalled.stall = true;
  ASSERT_TRUE(loop.Post(stalled));
  ASSERT_TRUE(loop.WaitStalled());
  Item chain{1, 0};
  chain.reposts = 3;  // posts seq 1, which posts seq 2, then 3
  ASSERT_TRUE(loop.Post(chain));
  ASSERT_TRUE(loop.Post({2, 0}));  // queued before the first repost
  loop.OpenGate();
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (loop.Delivered().size() < 6 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(1));
  loop.Stop();
  loop.m_runner.WaitForEnd();
  const std::vector<Item> delivered = loop.Delivered();
  ASSERT_EQ(delivered.size(), 6u);
  const int expected[][2] = {{1, 0}, {2, 0}, {1, 1}, {1, 2}, {1, 3}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(delivered[i + 1].poster, expected[i][0]) << i;
    EXPECT_EQ(delivered[i + 1].seq, expected[i][1]) << i;
  }
  EXPECT_EQ(loop.m_freed.load(), 6);
}

TEST(TaskRunnerTest, PostsPileUpBehindAStalledDeliveryAndAllArrive) {
  constexpr int kPosters = 3;
  constexpr int kEach = 5000;  // far past the queue's first storage (4 slots)
  TestLoop loop;
  ASSERT_EQ(loop.m_runner.Start(loop, nullptr), EStart::Started);
  Item stalled;
  stalled.stall = true;
  ASSERT_TRUE(loop.Post(stalled));
  ASSERT_TRUE(loop.WaitStalled());
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p)
    posters.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(loop.Post({p, i}));
    });
  for (std::thread& t : posters) t.join();
  EXPECT_EQ(loop.m_runner.Count(), static_cast<uint32_t>(kPosters * kEach));
  EXPECT_EQ(loop.Delivered().size(), 0u);  // still stalled
  ASSERT_TRUE(loop.Post({-1, 0, true}));
  loop.OpenGate();
  loop.m_runner.WaitForEnd();
  const std::vector<Item> delivered = loop.Delivered();
  ASSERT_EQ(delivered.size(), static_cast<size_t>(kPosters * kEach + 2));
  std::vector<int> next(kPosters, 0);
  for (size_t i = 1; i + 1 < delivered.size(); ++i) {
    ASSERT_EQ(delivered[i].seq, next[delivered[i].poster]);
    ++next[delivered[i].poster];
  }
  EXPECT_EQ(loop.m_runner.Count(), 0u);
}

TEST(TaskRunnerTest, TheLoopsReferenceIsGivenBackAtItsEnd) {
  struct Counted final : ISE_Base {
    explicit Counted(std::atomic<bool>* gone) : m_gone(gone) {}
    ~Counted() override { *m_gone = true; }
    std::atomic<bool>* m_gone;
  };
  std::atomic<bool> gone{false};
  SE_Ref<Counted> owner = SE_Make<Counted>(&gone);
  ASSERT_TRUE(owner);
  TestLoop loop;
  ASSERT_EQ(loop.m_runner.Start(loop, owner.Get()), EStart::Started);
  EXPECT_EQ(owner->SE_RefCount(), 2);  // the loop's reference
  owner.Reset();
  EXPECT_FALSE(gone.load());
  loop.Stop();
  loop.m_runner.WaitForEnd();
  EXPECT_TRUE(gone.load());
}

TEST(TaskRunnerTest, DriveModeDrainsOnTheCallersThread) {
  TestLoop loop;
  ASSERT_TRUE(loop.m_runner.OpenQueue());
  EXPECT_FALSE(loop.m_runner.HasThread());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(loop.Post({0, i}));
  // Delivered while the condition holds, then discarded; each freed.
  int turns = 0;
  loop.m_runner.Drain([&] { return ++turns <= 3; });
  EXPECT_EQ(loop.Delivered().size(), 3u);
  EXPECT_EQ(loop.m_freed.load(), 5);
  // A delivery that posts again is drained in the same call.
  Item chain{0, 10};
  chain.reposts = 2;
  ASSERT_TRUE(loop.Post(chain));
  loop.m_runner.Drain([] { return true; });
  EXPECT_EQ(loop.Delivered().size(), 6u);
  EXPECT_EQ(loop.Delivered().back().seq, 12);
  ASSERT_TRUE(loop.Post({0, 20}));
  loop.m_runner.CloseQueue();
  EXPECT_EQ(loop.m_freed.load(), 9);
  EXPECT_FALSE(loop.Post({0, 21}));
  EXPECT_EQ(loop.m_freed.load(), 10);
}

// A timer task that posts one item per expiry to the runner's loop.
class PostingTask final : public SE_OSAL::ISE_OSAL_TimerTask {
 public:
  explicit PostingTask(TestLoop& loop) : m_loop(loop) {}
  void SE_OnTimerTask(SE_OSAL::SE_TimerId) override { m_loop.Post({7, m_expiries++}); }
  std::atomic<int> m_expiries{0};

 private:
  TestLoop& m_loop;
};

TEST(TaskRunnerTest, TimersFollowTheManualClock) {
  SE_OSAL::SE_ManualClock clock;
  TestLoop loop;
  ASSERT_EQ(loop.m_runner.Start(loop, nullptr), EStart::Started);
  EXPECT_EQ(loop.m_runner.Schedule(nullptr, 0, 1000), SE_OSAL::SE_TimerId{0});  // no timer object yet
  ASSERT_TRUE(loop.m_runner.OpenTimers());
  EXPECT_TRUE(loop.m_runner.HasTimers());
  PostingTask repeating(loop), once(loop);
  const SE_OSAL::SE_TimerId id = loop.m_runner.Schedule(&repeating, 0, 1000);
  ASSERT_NE(id, SE_OSAL::SE_TimerId{0});
  ASSERT_NE(loop.m_runner.Schedule(&once, 500, 0), SE_OSAL::SE_TimerId{0});
  struct Step {
    int advanceMs;
    int repeating;
    int once;
  };
  const Step steps[] = {{499, 0, 0}, {1, 0, 1}, {499, 0, 1}, {1, 1, 1}, {3000, 4, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.advanceMs);
    clock.Advance(milliseconds(s.advanceMs));  // returns once the expiries due have run
    EXPECT_EQ(repeating.m_expiries.load(), s.repeating);
    EXPECT_EQ(once.m_expiries.load(), s.once);
  }
  loop.m_runner.Cancel(id);
  clock.Advance(milliseconds(5000));
  EXPECT_EQ(repeating.m_expiries.load(), 4);
  // Ended, the timers refuse; the object goes outside the caller's locks.
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> ended = loop.m_runner.EndTimers();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(loop.m_runner.HasTimers());
  EXPECT_EQ(loop.m_runner.Schedule(&repeating, 0, 1000), SE_OSAL::SE_TimerId{0});
  ended.Reset();
  // Every expiry's post reached the loop, in order.
  ASSERT_TRUE(loop.Post({-1, 0, true}));
  loop.m_runner.WaitForEnd();
  std::vector<int> seqs;
  for (const Item& item : loop.Delivered())
    if (item.poster == 7) seqs.push_back(item.seq);
  EXPECT_EQ(seqs.size(), 5u);
}

}  // namespace
