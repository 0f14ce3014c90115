// The task queue under the message loops: closed until opened, oldest first, a closed queue refuses and
// hands back what it held, many pushers at once lose nothing and keep each pusher's order, a blocked
// taker is released by Unblock, and a close amid pushers and a taker hands back exactly what was not taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "UAL/TaskQueue.h"

namespace {

using namespace std::chrono_literals;

using SE_UAL::SE_TaskQueue;
using EPush = SE_TaskQueue<int>::EPush;

std::vector<int> Values(const std::vector<int*>& items) {
  std::vector<int> out;
  for (int* p : items) out.push_back(*p);
  return out;
}

TEST(TaskQueueTest, OpenCloseAndOrder) {
  int items[4] = {1, 2, 3, 4};
  SE_TaskQueue<int> q;
  EXPECT_TRUE(q.IsClosed());
  EXPECT_EQ(q.Push(&items[0]), EPush::Closed);  // closed until opened
  EXPECT_EQ(q.TryTake(), nullptr);
  ASSERT_TRUE(q.Open(1));  // grows past its first slot
  for (int& i : items) EXPECT_EQ(q.Push(&i), EPush::Queued);
  EXPECT_EQ(q.Count(), 4u);
  EXPECT_EQ(q.TryTake(), &items[0]);
  EXPECT_EQ(q.TakeBlocking(0), &items[1]);
  // Closing hands back the rest, oldest first, and refuses later pushes.
  EXPECT_EQ(Values(q.Close()), (std::vector<int>{3, 4}));
  EXPECT_TRUE(q.IsClosed());
  EXPECT_EQ(q.Push(&items[0]), EPush::Closed);
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_TRUE(q.Close().empty());
  // Opened again, it takes pushes as before.
  ASSERT_TRUE(q.Open(0));
  EXPECT_EQ(q.Push(&items[2]), EPush::Queued);
  EXPECT_EQ(Values(q.Close()), (std::vector<int>{3}));
}

TEST(TaskQueueTest, ManyPushersAtOnceLoseNothingAndKeepEachPushersOrder) {
  constexpr int kPushers = 4;
  constexpr int kEach = 2000;
  struct Item {
    int pusher;
    int seq;
  };
  SE_TaskQueue<Item> q;
  ASSERT_TRUE(q.Open(0));
  std::vector<std::unique_ptr<Item>> items;
  for (int p = 0; p < kPushers; ++p)
    for (int i = 0; i < kEach; ++i) items.push_back(std::make_unique<Item>(Item{p, i}));
  std::atomic<bool> go{false};
  std::vector<std::thread> pushers;
  for (int p = 0; p < kPushers; ++p)
    pushers.emplace_back([&, p] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i) EXPECT_EQ(q.Push(items[p * kEach + i].get()), SE_TaskQueue<Item>::EPush::Queued);
    });
  go = true;
  std::vector<int> next(kPushers, 0);
  int taken = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (taken < kPushers * kEach && std::chrono::steady_clock::now() < deadline) {
    Item* item = q.TakeBlocking(100);
    if (!item) continue;
    EXPECT_EQ(item->seq, next[item->pusher]) << item->pusher;
    next[item->pusher] = item->seq + 1;
    ++taken;
  }
  for (std::thread& t : pushers) t.join();
  EXPECT_EQ(taken, kPushers * kEach);
  EXPECT_TRUE(q.Close().empty());
}

TEST(TaskQueueTest, UnblockReleasesAWaitingTaker) {
  SE_TaskQueue<int> q;
  ASSERT_TRUE(q.Open(0));
  std::atomic<bool> returned{false};
  std::thread taker([&] {
    EXPECT_EQ(q.TakeBlocking(-1), nullptr);
    returned = true;
  });
  // Whether the taker is parked yet or not, Unblock makes its wait (and every later one) end at once.
  q.Unblock();
  taker.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(q.TakeBlocking(-1), nullptr);
  int item = 7;
  EXPECT_EQ(q.Push(&item), EPush::Queued);
  EXPECT_EQ(q.TakeBlocking(-1), &item);
}

// A taker waits without the queue's lock: before the first Open there is nothing to wait on, and a close
// made while pushers and a taker run at their fastest pace loses nothing and hands nothing out twice. A
// close that meets the taker parked in its wait hands back nothing (a plain get does not take from under a
// parked blocking get): what arrived meanwhile stays for the taker, or for the owner once the taker's loop
// has ended, which is when the loops close their queues.
TEST(TaskQueueTest, CloseWhilePushersAndATakerRunLosesNothing) {
  {
    SE_TaskQueue<int> never;
    EXPECT_EQ(never.TakeBlocking(-1), nullptr);  // no storage yet: returns at once
  }
  constexpr int kPushers = 3;
  constexpr int kEach = 3000;
  SE_TaskQueue<int> q;
  ASSERT_TRUE(q.Open(0));
  std::vector<int> items(kPushers * kEach);
  std::vector<std::atomic<int>> seen(items.size());
  std::atomic<int> taken{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> pushers;
  for (int p = 0; p < kPushers; ++p)
    pushers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        items[p * kEach + i] = p * kEach + i;
        if (q.Push(&items[p * kEach + i]) != EPush::Queued) seen[p * kEach + i] += 100;  // refused: the pusher's
      }
    });
  std::thread taker([&] {
    for (int i = 0; i < 100000 && !stop; ++i)
      if (int* item = q.TakeBlocking(10)) {
        ++seen[*item];
        ++taken;
      }
  });
  for (int i = 0; i < 2000 && taken.load() < 1000; ++i) std::this_thread::sleep_for(1ms);
  for (int* item : q.Close()) ++seen[*item];
  for (std::thread& t : pushers) t.join();
  stop = true;
  q.Unblock();
  taker.join();
  while (int* item = q.TryTake()) ++seen[*item];
  int lost = 0, twice = 0;
  for (auto& n : seen) {
    lost += n.load() == 0;
    twice += n.load() != 1 && n.load() != 100;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_GT(taken.load(), 0);
}

}  // namespace
