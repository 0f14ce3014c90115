#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

#include "OSAL/Clock.h"
#include "UAL/Array.h"
#include "UAL/List.h"
#include "UAL/Map.h"
#include "UAL/Queue.h"
#include "UAL/UALResults.h"
#include "support/ThreadState.h"
#include "support/Wait.h"

using namespace SE_UAL;

namespace {

// Integer items travel as pointer values.
void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }
uintptr_t V(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// ---- Array ----------------------------------------------------------------------------------------

std::vector<uintptr_t> Items(ISE_UAL_Array* a) {
  std::vector<uintptr_t> out;
  for (uint32_t i = 0; i < a->SE_Count(); ++i) out.push_back(V(a->SE_GetAt(i)));
  return out;
}

TEST(Array, CreateRefusesZeroAndHugeCapacities) {
  EXPECT_EQ(ISE_UAL_Array::SE_CreateArray(0), nullptr);
  EXPECT_EQ(ISE_UAL_Array::SE_CreateArray(0x40000000u), nullptr);
  SE_Ref<ISE_UAL_Array> a = SE_Ref<ISE_UAL_Array>::Adopt(ISE_UAL_Array::SE_CreateArray(1));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->SE_RefCount(), 1);
}

TEST(Array, InsertAndRemoveTable) {
  struct Case {
    const char* what;
    uint32_t index;
    const void* item;
    SE::SE_Result result;
    std::vector<uintptr_t> after;
  };
  // Each case starts from {1, 2, 3} in an array of capacity 4.
  const Case cases[] = {
      {"front", 0, P(9), SE_UAL_OK, {9, 1, 2, 3}},
      {"middle", 1, P(9), SE_UAL_OK, {1, 9, 2, 3}},
      {"index == count appends", 3, P(9), SE_UAL_OK, {1, 2, 3, 9}},
      {"index > count", 4, P(9), SE_UAL_BAD_ARG, {1, 2, 3}},
      {"null item", 0, nullptr, SE_UAL_BAD_ARG, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = SE_Ref<ISE_UAL_Array>::Adopt(ISE_UAL_Array::SE_CreateArray(4));
    for (uintptr_t v : {1, 2, 3}) ASSERT_EQ(a->SE_Append(P(v)), SE_UAL_OK);
    EXPECT_EQ(a->SE_Insert(c.item, c.index), c.result);
    EXPECT_EQ(Items(a.Get()), c.after);
  }

  auto a = SE_Ref<ISE_UAL_Array>::Adopt(ISE_UAL_Array::SE_CreateArray(3));
  for (uintptr_t v : {1, 2, 3}) ASSERT_EQ(a->SE_Append(P(v)), SE_UAL_OK);
  EXPECT_TRUE(a->SE_IsFull());
  EXPECT_EQ(a->SE_Append(P(4)), SE_UAL_FULL);
  EXPECT_EQ(a->SE_Insert(P(4), 1), SE_UAL_FULL);
  EXPECT_EQ(a->SE_Insert(P(4), 3), SE_UAL_BAD_ARG);  // not below capacity
  EXPECT_EQ(V(a->SE_Remove(1)), 2u);
  EXPECT_EQ(Items(a.Get()), (std::vector<uintptr_t>{1, 3}));
  EXPECT_EQ(a->SE_Remove(2), nullptr);
  EXPECT_EQ(a->SE_SetAt(nullptr, 0), SE_UAL_OK);  // null accepted
  EXPECT_EQ(a->SE_SetAt(P(5), 2), SE_UAL_BAD_ARG);
  EXPECT_EQ((*a)[0], nullptr);
  EXPECT_EQ(V((*a)[1]), 3u);
  EXPECT_EQ(V(a->SE_Remove(1)), 3u);
  EXPECT_EQ(a->SE_Remove(0), nullptr);  // the null item set above
  EXPECT_TRUE(a->SE_IsEmpty());
  EXPECT_EQ(a->SE_GetAt(0), nullptr);
  a->SE_Append(P(1));
  EXPECT_EQ(a->SE_Empty(), SE_UAL_OK);
  EXPECT_EQ(a->SE_Count(), 0u);
}

// ---- List -----------------------------------------------------------------------------------------

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { list = SE_Ref<ISE_UAL_List>::Adopt(ISE_UAL_List::SE_CreateList()); }
  // Appends 1..n, keeping the node handles.
  void Fill(uintptr_t n) {
    for (uintptr_t v = 1; v <= n; ++v) {
      ISE_UAL_ListNode* node = nullptr;
      ASSERT_EQ(list->SE_Append(P(v), &node), SE_UAL_OK);
      ASSERT_EQ(V(node->Data()), v);
      nodes.push_back(node);
    }
  }
  std::vector<uintptr_t> Items() {
    std::vector<uintptr_t> out;
    for (uint32_t i = 0; i < list->SE_Count(); ++i) out.push_back(V((*list)[i]));
    return out;
  }
  uintptr_t Next(uint8_t first = 0) {
    void* item = P(0xdead);
    SE::SE_Result r = list->SE_GetNext(&item, first);
    return r == SE_UAL_OK ? V(item) : (item == nullptr && r == SE_UAL_NO_MORE ? 0 : 0xbad);
  }
  SE_Ref<ISE_UAL_List> list;
  std::vector<ISE_UAL_ListNode*> nodes;
};

TEST_F(ListTest, InsertPositions) {
  Fill(2);
  EXPECT_EQ(list->SE_Insert(P(7), 0), SE_UAL_OK);
  EXPECT_EQ(list->SE_Insert(P(8), 3), SE_UAL_OK);  // count: new tail
  EXPECT_EQ(list->SE_Insert(P(9), 2), SE_UAL_OK);  // in front of the element at 2
  EXPECT_EQ(list->SE_Insert(P(6), 6), SE_UAL_BAD_ARG);
  EXPECT_EQ(list->SE_Insert(nullptr, 0), SE_UAL_BAD_ARG);
  EXPECT_EQ(list->SE_Append(nullptr), SE_UAL_BAD_ARG);
  EXPECT_EQ(Items(), (std::vector<uintptr_t>{7, 1, 9, 2, 8}));
  EXPECT_EQ((*list)[5], nullptr);
  EXPECT_EQ(V(list->SE_Remove(uint32_t{2})), 9u);
  EXPECT_EQ(list->SE_Remove(uint32_t{4}), nullptr);
  EXPECT_EQ(Items(), (std::vector<uintptr_t>{7, 1, 2, 8}));
}

TEST_F(ListTest, EmptyListIteration) {
  EXPECT_EQ(Next(1), 0u);
  EXPECT_EQ(list->SE_GetNext(nullptr, 1), SE_UAL_BAD_ARG);
  EXPECT_EQ(list->SE_Remove(uint32_t{0}), nullptr);
}

TEST_F(ListTest, CursorStepsPastRemovedNode) {
  Fill(4);
  EXPECT_EQ(Next(1), 1u);  // cursor now on 2
  ASSERT_EQ(list->SE_Remove(nodes[1], 0), SE_UAL_OK);
  EXPECT_EQ(Next(), 3u);  // the successor of the removed node
  ASSERT_EQ(list->SE_Remove(P(4)), SE_UAL_OK);  // the node under the cursor, removed by item
  EXPECT_EQ(Next(), 0u);
  EXPECT_EQ(Items(), (std::vector<uintptr_t>{1, 3}));
}

TEST_F(ListTest, CursorStepsPastMovedNode) {
  Fill(3);
  EXPECT_EQ(Next(1), 1u);  // cursor on 2
  ASSERT_EQ(list->SE_Remove(nodes[1], 1), SE_UAL_OK);  // 2 moves to the tail
  EXPECT_EQ(Items(), (std::vector<uintptr_t>{1, 3, 2}));
  EXPECT_EQ(V((*list)[list->SE_Count() - 1]), 2u);
  EXPECT_EQ(Next(), 3u);
  EXPECT_EQ(Next(), 2u);
  EXPECT_EQ(Next(), 0u);
}

TEST_F(ListTest, MoveAndRemoveByNode) {
  Fill(3);
  ASSERT_EQ(list->SE_Remove(nodes[2], 1), SE_UAL_OK);  // the tail stays
  EXPECT_EQ(Items(), (std::vector<uintptr_t>{1, 2, 3}));
  ASSERT_EQ(list->SE_Remove(nodes[0], 1), SE_UAL_OK);  // the head moves
  EXPECT_EQ(Items(), (std::vector<uintptr_t>{2, 3, 1}));
  ASSERT_EQ(list->SE_Remove(nodes[2], 0), SE_UAL_OK);
  EXPECT_EQ(Items(), (std::vector<uintptr_t>{2, 1}));
  EXPECT_EQ(list->SE_Remove(static_cast<ISE_UAL_ListNode*>(nullptr), 0), SE_UAL_BAD_ARG);

  // A handle of another list is refused instead of corrupting both.
  auto other = SE_Ref<ISE_UAL_List>::Adopt(ISE_UAL_List::SE_CreateList());
  ISE_UAL_ListNode* foreign = nullptr;
  other->SE_Append(P(5), &foreign);
  EXPECT_EQ(list->SE_Remove(foreign, 0), SE_UAL_BAD_ARG);
  EXPECT_EQ(other->SE_Count(), 1u);
}

TEST_F(ListTest, RemoveByItemTakesFirstOnly) {
  list->SE_Append(P(1));
  list->SE_Append(P(2));
  list->SE_Append(P(1));
  EXPECT_EQ(list->SE_Remove(P(1)), SE_UAL_OK);
  EXPECT_EQ(Items(), (std::vector<uintptr_t>{2, 1}));
  EXPECT_EQ(list->SE_Remove(P(3)), SE_UAL_NOT_FOUND);
  EXPECT_EQ(list->SE_Remove(static_cast<const void*>(nullptr)), SE_UAL_BAD_ARG);
  EXPECT_EQ(list->SE_Empty(), SE_UAL_OK);
  EXPECT_EQ(list->SE_Count(), 0u);
  // The first node linked into the emptied list becomes the cursor again.
  list->SE_Append(P(4));
  EXPECT_EQ(Next(), 4u);
}

// ---- Map ------------------------------------------------------------------------------------------

std::map<uintptr_t, int> gCleaned;
void CountCleanup(const void* key, const void* value) {
  EXPECT_EQ(V(key) * 10, V(value));
  ++gCleaned[V(key)];
}

TEST(Map, AscendingKeysStayBalancedAndCleanUpOncePerKey) {
  gCleaned.clear();
  auto m = SE_Ref<ISE_UAL_Map>::Adopt(ISE_UAL_Map::SE_CreateMap(nullptr, ISE_UAL_Map::SE_MAP_INT_KEYS));
  ASSERT_TRUE(m);
  m->SE_RegisterCleanupCallBack(&CountCleanup);
  const uintptr_t n = 1000;
  for (uintptr_t k = 1; k <= n; ++k) {
    ASSERT_EQ(m->SE_Insert(P(k), P(k * 10)), SE_UAL_OK);
    // An AVL tree of k nodes is at most about 1.44 log2(k + 2) high.
    ASSERT_LE(m->SE_Height(), static_cast<int32_t>(1.45 * std::log2(double(k) + 2)));
  }
  EXPECT_LE(m->SE_Height(), 10);  // 1000 nodes: a perfectly filled tree would be 9 high
  for (uintptr_t k = 1; k <= n; ++k) {
    void* v = nullptr;
    ASSERT_EQ(m->SE_Fetch(P(k), &v), 1) << k;
    ASSERT_EQ(V(v), k * 10);
  }
  EXPECT_TRUE(gCleaned.empty());
  // Remove in an order that exercises every removal shape, checking balance on the way.
  for (uintptr_t step : {7u, 3u, 1u}) {
    for (uintptr_t k = step; k <= n; k += step) {
      if (gCleaned.count(k)) continue;
      ASSERT_EQ(V(m->SE_Remove(P(k))), k * 10);
      ASSERT_LE(m->SE_Height(), 14);
    }
  }
  EXPECT_EQ(m->SE_Height(), -1);
  ASSERT_EQ(gCleaned.size(), n);
  for (auto& [k, count] : gCleaned) EXPECT_EQ(count, 1) << k;
}

TEST(Map, ReplaceAbsentKeysAndReset) {
  gCleaned.clear();
  auto m = SE_Ref<ISE_UAL_Map>::Adopt(ISE_UAL_Map::SE_CreateMap(nullptr, ISE_UAL_Map::SE_MAP_INT_KEYS));
  m->SE_RegisterCleanupCallBack(&CountCleanup);
  m->SE_Insert(P(1), P(10));
  m->SE_Insert(P(1), P(10));  // replace: no clean-up, still one entry
  EXPECT_TRUE(gCleaned.empty());
  EXPECT_EQ(m->SE_Height(), 0);
  EXPECT_EQ(m->SE_Remove(P(2)), nullptr);
  EXPECT_TRUE(gCleaned.empty());
  void* v = nullptr;
  EXPECT_EQ(m->SE_Fetch(P(1), nullptr), 0);
  EXPECT_EQ(m->SE_Fetch(P(2), &v), 0);
  for (uintptr_t k = 2; k <= 5; ++k) m->SE_Insert(P(k), P(k * 10));
  EXPECT_EQ(m->SE_Reset(), SE_UAL_OK);
  EXPECT_EQ(gCleaned.size(), 5u);
  EXPECT_EQ(m->SE_Fetch(P(3), &v), 0);
  // Destruction cleans up what is left.
  m->SE_Insert(P(6), P(60));
  m.Reset();
  EXPECT_EQ(gCleaned[6], 1);
}

TEST(Map, IntegerKeysUseLow32BitsSigned) {
  EXPECT_EQ(CSE_UAL_Map::CompareInt(P(1), P(2)), -1);
  EXPECT_EQ(CSE_UAL_Map::CompareInt(P(0xffffffffu), P(0)), -1);  // -1 < 0
  EXPECT_EQ(CSE_UAL_Map::CompareInt(P(5), P(5)), 0);
}

TEST(Map, StringKeys) {
  auto m = SE_Ref<ISE_UAL_Map>::Adopt(ISE_UAL_Map::SE_CreateMap(nullptr, ISE_UAL_Map::SE_MAP_STRING_KEYS));
  ASSERT_TRUE(m);
  char key[] = "alpha";
  m->SE_Insert(key, P(1));
  m->SE_Insert("beta", P(2));
  void* v = nullptr;
  EXPECT_EQ(m->SE_Fetch("alpha", &v), 1);  // a different pointer, the same text
  EXPECT_EQ(V(v), 1u);
  EXPECT_EQ(m->SE_Fetch(nullptr, &v), 0);
  EXPECT_EQ(m->SE_Remove(nullptr), nullptr);
  EXPECT_EQ(V(m->SE_Remove("beta")), 2u);
  EXPECT_EQ(ISE_UAL_Map::SE_CreateMap(nullptr, static_cast<ISE_UAL_Map::_EMapInputType>(2)), nullptr);
  // A caller's own comparison is used whatever the kind.
  auto own = SE_Ref<ISE_UAL_Map>::Adopt(
      ISE_UAL_Map::SE_CreateMap(&CSE_UAL_Map::CompareInt, static_cast<ISE_UAL_Map::_EMapInputType>(2)));
  EXPECT_TRUE(own);
}

// ---- Queue ----------------------------------------------------------------------------------------

TEST(Queue, FixedCapacityLimits) {
  EXPECT_EQ(ISE_UAL_Queue::SE_CreateFixedQueue(2049, 0), nullptr);
  auto q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(2048, 0));
  ASSERT_TRUE(q);
  for (uintptr_t i = 0; i < 2048; ++i) ASSERT_EQ(q->SE_PushElement(P(i)), SE_UAL_OK);
  EXPECT_TRUE(q->SE_IsQueFull());
  EXPECT_EQ(q->SE_PushElement(P(1)), SE_UAL_FULL);
  EXPECT_EQ(q->SE_GetElement(), P(0));
  EXPECT_EQ(q->SE_Empty(), SE_UAL_OK);
  EXPECT_TRUE(q->SE_IsQueEmpty());
  EXPECT_EQ(q->SE_GetElement(), nullptr);
}

TEST(Queue, ExtendableGrowthKeepsOrderAcrossWrap) {
  auto q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateExtendableQueue(0));
  ASSERT_TRUE(q);
  // Move the read index into the middle so that the 100 items wrap round the end of the slots.
  uintptr_t next = 1, expect = 1;
  for (int i = 0; i < 60; ++i) q->SE_PushElement(P(next++));
  for (int i = 0; i < 60; ++i) ASSERT_EQ(V(q->SE_GetElement()), expect++);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(q->SE_PushElement(P(next++)), SE_UAL_OK);
  EXPECT_TRUE(q->SE_IsQueFull());
  ASSERT_EQ(q->SE_PushElement(P(next++)), SE_UAL_OK);  // the 101st grows the queue to 200
  EXPECT_FALSE(q->SE_IsQueFull());
  for (int i = 0; i < 99; ++i) ASSERT_EQ(q->SE_PushElement(P(next++)), SE_UAL_OK);
  EXPECT_TRUE(q->SE_IsQueFull());
  EXPECT_EQ(q->SE_Count(), 200u);
  while (!q->SE_IsQueEmpty()) ASSERT_EQ(V(q->SE_GetElement()), expect++);
  EXPECT_EQ(expect, next);
}

TEST(Queue, BlockingGetWithoutWaiting) {
  auto q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(4, 0));
  EXPECT_EQ(q->SE_GetElementBlocking(0), nullptr);
  q->SE_PushElement(nullptr);  // null items are accepted
  EXPECT_EQ(q->SE_Count(), 1u);
  EXPECT_EQ(q->SE_GetElementBlocking(0), nullptr);
  EXPECT_EQ(q->SE_Count(), 0u);
  q->SE_PushElement(P(3));
  EXPECT_EQ(V(q->SE_GetElementBlocking(-1)), 3u);
}

// Calls pred until it answers true (bounded); returns whether it did.
template <class Pred>
bool WaitFor(Pred pred) {
  return SE_Test::WaitUntil(pred, std::chrono::seconds(10), std::chrono::milliseconds(5));
}

TEST(Queue, BlockedPutReleasedByGetInAnotherThread) {
  auto q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(1, 0));
  ASSERT_EQ(q->SE_PushElement(P(1)), SE_UAL_OK);
  std::atomic<int> putResult{1};
  SE_Test::ThreadParkWatch parked;
  std::thread putter([&] {
    parked.Publish();
    putResult = q->SE_PushElementBlocking(P(2));
  });
  ASSERT_TRUE(parked.WaitParked());
  EXPECT_EQ(q->SE_PushElement(P(9)), SE_UAL_FULL);
  EXPECT_EQ(V(q->SE_GetElement()), 1u);
  putter.join();
  EXPECT_EQ(putResult.load(), SE_UAL_OK);
  EXPECT_EQ(V(q->SE_GetElement()), 2u);
}

TEST(Queue, BlockedGetReleasedByPut) {
  auto q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateExtendableQueue(2));
  std::atomic<uintptr_t> got{0};
  SE_Test::ThreadParkWatch parked;
  std::thread getter([&] {
    parked.Publish();
    got = V(q->SE_GetElementBlocking(-1));
  });
  ASSERT_TRUE(parked.WaitParked());
  ASSERT_EQ(q->SE_PushElement(P(7)), SE_UAL_OK);
  getter.join();
  EXPECT_EQ(got.load(), 7u);
}

TEST(Queue, UnBlockModes) {
  auto q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(4, 0));
  EXPECT_EQ(q->SE_UnBlock(1), 0);  // nobody parked: nothing signalled
  EXPECT_EQ(q->SE_GetElementBlocking(-1), nullptr);  // returns at once in unblock mode

  // Mode 0: an unlimited get waits again, until an unblock wakes it.
  EXPECT_EQ(q->SE_UnBlock(0), 0);
  std::atomic<bool> returned{false};
  std::thread getter([&] {
    EXPECT_EQ(q->SE_GetElementBlocking(-1), nullptr);
    returned = true;
  });
  // SE_UnBlock answers 1 once the getter has parked (its wake flag is set) and wakes it.
  ASSERT_TRUE(WaitFor([&] { return q->SE_UnBlock(0) == 1; }));
  getter.join();
  EXPECT_TRUE(returned);
}

// Only one blocking put and one blocking get may be parked: whichever of two arrives second is refused at
// once, and the parked one completes when the other side moves an item.
TEST(Queue, SecondBlockingCallIsRefusedWhileOneIsParked) {
  auto q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(1, 0));
  ASSERT_EQ(q->SE_PushElement(P(1)), SE_UAL_OK);
  std::atomic<int> full{0}, ok{0};
  auto put = [&](uintptr_t v) {
    SE::SE_Result r = q->SE_PushElementBlocking(P(v));
    (r == SE_UAL_FULL ? full : ok)++;
  };
  std::thread p1(put, 2), p2(put, 3);
  ASSERT_TRUE(WaitFor([&] { return full == 1; }));
  EXPECT_EQ(ok.load(), 0);
  EXPECT_EQ(V(q->SE_GetElement()), 1u);  // frees the parked put
  p1.join();
  p2.join();
  EXPECT_EQ(ok.load(), 1);
  const uintptr_t stored = V(q->SE_GetElement());
  EXPECT_TRUE(stored == 2 || stored == 3);

  std::atomic<int> none{0}, got{0};
  auto get = [&] { (q->SE_GetElementBlocking(-1) ? got : none)++; };
  std::thread g1(get), g2(get);
  ASSERT_TRUE(WaitFor([&] { return none == 1; }));
  EXPECT_EQ(got.load(), 0);
  ASSERT_EQ(q->SE_PushElement(P(4)), SE_UAL_OK);  // wakes the parked get
  g1.join();
  g2.join();
  EXPECT_EQ(got.load(), 1);
  EXPECT_TRUE(q->SE_IsQueEmpty());
}

// A fixed queue of capacity 0 is both empty and full; a blocking put and a blocking get may then be parked
// at the same time, and SE_UnBlock frees both.
TEST(Queue, CapacityZeroParksPutAndGetUntilUnBlock) {
  auto q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(0, 0));
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->SE_IsQueFull());
  EXPECT_TRUE(q->SE_IsQueEmpty());
  EXPECT_EQ(q->SE_PushElement(P(1)), SE_UAL_FULL);
  EXPECT_EQ(q->SE_GetElement(), nullptr);
  EXPECT_EQ(q->SE_GetElementBlocking(0), nullptr);

  std::atomic<int> done{0};
  std::atomic<int> putResult{0};
  std::thread putter([&] {
    putResult = q->SE_PushElementBlocking(P(2));
    ++done;
  });
  std::thread getter([&] {
    EXPECT_EQ(q->SE_GetElementBlocking(-1), nullptr);
    ++done;
  });
  // Each SE_UnBlock wakes whoever is parked at that moment; repeat until both have returned.
  EXPECT_TRUE(WaitFor([&] {
    q->SE_UnBlock(0);
    return done == 2;
  }));
  putter.join();
  getter.join();
  EXPECT_EQ(putResult.load(), SE_UAL_FULL);
  EXPECT_EQ(q->SE_Count(), 0u);
}

// A get parked on an empty queue with a wake level is woken by the put that brings the count to the level,
// not by the ones before it; level 0 and 1 are the default (every put wakes it).
TEST(Queue, GetWakeLevelWakesAParkedGetOnlyOnceTheLevelIsQueued) {
  struct Case {
    uint32_t level;
    uintptr_t wakingPut;  // the put (1-based) that wakes the parked get
  };
  const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {6, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level);
    auto q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(6, 0));
    q->SE_SetGetWakeLevel(c.level);
    std::atomic<uintptr_t> got{0};
    SE_Test::ThreadParkWatch parked;
    std::thread getter([&] {
      parked.Publish();
      got = V(q->SE_GetElementBlocking(-1));
    });
    ASSERT_TRUE(parked.WaitParked());
    for (uintptr_t i = 1; i < c.wakingPut; ++i) {
      ASSERT_EQ(q->SE_PushElement(P(i)), SE_UAL_OK);
      // A put that woke the get would have left it runnable (or done) by the time it returned.
      EXPECT_TRUE(parked.Parked()) << "woken by put " << i;
      EXPECT_EQ(got.load(), 0u);
    }
    ASSERT_EQ(q->SE_PushElement(P(c.wakingPut)), SE_UAL_OK);
    getter.join();
    EXPECT_EQ(got.load(), 1u);  // the oldest item, whatever woke the get
    EXPECT_EQ(q->SE_Count(), c.wakingPut - 1);
  }
}

// Below the level a parked get still ends: a timed one at its time-out with what is queued, an unlimited one
// when SE_UnBlock wakes it.
TEST(Queue, GetWakeLevelLeavesTimeOutsAndUnBlockAsTheyWere) {
  auto q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(6, 0));
  q->SE_SetGetWakeLevel(3);
  {
    SE_OSAL::SE_ManualClock clock;
    std::atomic<uintptr_t> got{0};
    std::atomic<bool> done{false};
    SE_Test::ThreadParkWatch parked;
    std::thread getter([&] {
      parked.Publish();
      got = V(q->SE_GetElementBlocking(1000));
      done = true;
    });
    ASSERT_TRUE(parked.WaitParked());
    ASSERT_EQ(q->SE_PushElement(P(7)), SE_UAL_OK);
    EXPECT_TRUE(clock.AdvanceUntil([&] { return done.load(); }, std::chrono::milliseconds(100),
                                   std::chrono::milliseconds(5000)));
    getter.join();
    EXPECT_EQ(got.load(), 7u);
    EXPECT_GE(clock.Elapsed(), std::chrono::milliseconds(1000));
  }
  std::atomic<bool> returned{false};
  std::thread getter([&] {
    EXPECT_EQ(V(q->SE_GetElementBlocking(-1)), 8u);
    returned = true;
  });
  ASSERT_EQ(q->SE_PushElement(P(8)), SE_UAL_OK);
  ASSERT_TRUE(WaitFor([&] { return q->SE_UnBlock(0) == 1 || returned.load(); }));
  getter.join();
  EXPECT_TRUE(returned.load());
}

// A consumer that takes in batches (wake level 3, timed gets for the tail) from a producer pushing in bursts
// and then stalling, and that stalls itself now and then: every item arrives, in order, and nobody is stuck.
TEST(Queue, GetWakeLevelLosesNothingWithBurstsAndStalls) {
  auto q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(8, 0));
  q->SE_SetGetWakeLevel(3);
  const uintptr_t n = 5000;
  std::atomic<int> failedPuts{0};
  std::thread producer([&] {
    for (uintptr_t i = 1; i <= n; ++i) {
      if (q->SE_PushElementBlocking(P(i)) != SE_UAL_OK) {
        ++failedPuts;
        return;
      }
      if (i % 97 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a stall mid-burst
    }
  });
  uintptr_t expect = 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (expect <= n && std::chrono::steady_clock::now() < deadline) {
    void* item = q->SE_GetElementBlocking(20);
    if (item) ASSERT_EQ(V(item), expect++);
    if (expect % 211 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the taker stalls
  }
  if (expect <= n) q->SE_UnBlock(1);  // frees a producer stuck by a lost wake-up, so the test ends
  producer.join();
  EXPECT_EQ(failedPuts.load(), 0);
  EXPECT_EQ(expect, n + 1);
}

TEST(Queue, ProducerConsumerKeepsEveryItemInOrder) {
  auto q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(8, 0));
  const uintptr_t n = 20000;
  // The consumer's gets time out now and then (leaving stale getter signals) and it parks right after
  // waking a parked producer: neither may cost the producer its wake-up.
  std::atomic<int> failedPuts{0};
  std::thread producer([&] {
    for (uintptr_t i = 1; i <= n; ++i)
      if (q->SE_PushElementBlocking(P(i)) != SE_UAL_OK) {
        ++failedPuts;
        return;
      }
  });
  uintptr_t expect = 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (expect <= n && std::chrono::steady_clock::now() < deadline) {
    void* item = q->SE_GetElementBlocking(100);
    if (item) {
      ASSERT_EQ(V(item), expect++);
    }
  }
  if (expect <= n) q->SE_UnBlock(1);  // frees a producer stuck by a lost wake-up, so the test ends
  producer.join();
  EXPECT_EQ(failedPuts.load(), 0);
  EXPECT_EQ(expect, n + 1);
}

}  // namespace
