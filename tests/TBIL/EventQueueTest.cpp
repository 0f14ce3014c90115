// A device session's event queue on its own: when its listener is told (once, until the mask is read),
// what it keeps (at most 256 sets, in order), that the listener is called with no lock held and on a
// reference of its own, and a listener cleared while two threads queue events as fast as they can.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/Session/TBEventQueue.h"
#include "TBIL/TBILResults.h"

namespace event_queue_test {

// The listener: records each notice (its mask, sender and data) and runs an optional hook inside it.
class EventQueueListener final : public ISE_SMNotify {
 public:
  struct Notice {
    uint32_t messageId;
    uint32_t mask;
    ISE_BaseEx* sender;
    ISE_BaseEx* data;
  };
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      notices.push_back({p.messageId, p.value, p.sender, p.data});
    }
    if (hook) hook();
    return SE::SE_TB_OK;
  }
  std::vector<uint32_t> Masks() {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<uint32_t> out;
    for (const Notice& n : notices) out.push_back(n.mask);
    return out;
  }

  std::function<void()> hook;
  std::vector<Notice> notices;  // under m_lock

 private:
  std::mutex m_lock;
};

// Takes every queued set: their ids, oldest first.
std::vector<uint32_t> EventQueueDrain(CSE_TBEventQueue& queue) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 1000; ++i) {
    ISE_SMPropSet* set = nullptr;
    if (queue.GetEvent(&set) != SE::SE_TB_OK) break;
    SE_Ref<ISE_SMPropSet> held = SE_Ref<ISE_SMPropSet>::Adopt(set);
    CSE_SMValue id;
    EXPECT_TRUE(SE::SE_Succeeded(held->SE_GetProperty(SE_TBEventProp::Id, id)));
    ids.push_back(static_cast<uint32_t>(id));
  }
  return ids;
}

class EventQueueTest : public ::testing::Test {
 protected:
  EventQueueTest() : m_owner(SE_Ref<ISE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance())) {}
  ISE_BaseEx* Owner() { return static_cast<ISE_BaseEx*>(m_owner.Get()); }

  SE_Ref<ISE_SMPropSet> m_owner;  // the notices' sender, as the session is
};

TEST_F(EventQueueTest, TheListenerIsToldOnceUntilTheMaskIsRead) {
  // Steps: E an event (mask bit 2; its id is its position, from 1), S a status change (bit 1), B both
  // bits, Z a zero mask, M the mask read, G one set taken, N the listener set again, X no listener.
  struct Case {
    const char* name;
    const char* steps;
    std::vector<uint32_t> notices;  // the mask each notice carried
    std::vector<uint32_t> left;     // the ids still queued at the end
  };
  const Case cases[] = {
      {"the first event notifies once", "EEE", {2}, {1, 2, 3}},
      {"a status change first", "SE", {1}, {2}},
      {"a read mask lets the next event notify", "EMEME", {2, 2, 2}, {1, 3, 5}},
      {"taking a set without reading the mask does not", "EGE", {2}, {3}},
      {"both bits at once", "B", {3}, {1}},
      {"a zero mask neither notifies nor queues", "ZZE", {2}, {3}},
      {"a status change queues no set", "SMS", {1, 1}, {}},
      {"no listener: nothing is kept", "XEES", {}, {}},
      {"a listener set again empties mask and queue", "EENE", {2, 2}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<EventQueueListener> listener(new EventQueueListener);
    CSE_TBEventQueue queue(Owner());
    ASSERT_EQ(queue.SetNotify(listener.Get()), SE::SE_TB_OK);
    uint32_t position = 0;
    for (const char* s = c.steps; *s; ++s) {
      ++position;
      switch (*s) {
        case 'E': queue.QueueEvent(SE_TBEventMask::Event, position, nullptr); break;
        case 'S': queue.QueueEvent(SE_TBEventMask::Status, position, nullptr); break;
        case 'B': queue.QueueEvent(SE_TBEventMask::Status | SE_TBEventMask::Event, position, nullptr); break;
        case 'Z': queue.QueueEvent(0, position, nullptr); break;
        case 'M': queue.GetEventMask(); break;
        case 'G': {
          ISE_SMPropSet* set = nullptr;
          ASSERT_EQ(queue.GetEvent(&set), SE::SE_TB_OK);
          const SE_Ref<ISE_SMPropSet> taken = SE_Ref<ISE_SMPropSet>::Adopt(set);
          break;
        }
        case 'N': queue.SetNotify(listener.Get()); break;
        case 'X': queue.SetNotify(nullptr); break;
        default: FAIL() << *s;
      }
    }
    EXPECT_EQ(listener->Masks(), c.notices);
    for (const EventQueueListener::Notice& n : listener->notices) {
      EXPECT_EQ(n.messageId, SE::SE_TBMsg::kNewEvent);
      EXPECT_EQ(n.sender, Owner());
      EXPECT_EQ(n.data, Owner());
    }
    EXPECT_EQ(EventQueueDrain(queue), c.left);
  }
}

TEST_F(EventQueueTest, QueuedSets) {
  SE_Ref<EventQueueListener> listener(new EventQueueListener);
  CSE_TBEventQueue queue(Owner());
  queue.SetNotify(listener.Get());
  // A set given is queued itself, with its id written in; the mask reads once, then 0.
  SE_Ref<ISE_SMPropSet> given = SE_Ref<ISE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  given->SE_SetProperty(SE_TBEventProp::InputIndex, CSE_SMValue(3u));
  queue.QueueEvent(SE_TBEventMask::Event, SE_TBEvent::InputChanged, given.Get());
  EXPECT_EQ(queue.GetEventMask(), SE_TBEventMask::Event);
  EXPECT_EQ(queue.GetEventMask(), 0u);
  ISE_SMPropSet* out = nullptr;
  ASSERT_EQ(queue.GetEvent(&out), SE::SE_TB_OK);
  SE_Ref<ISE_SMPropSet> taken = SE_Ref<ISE_SMPropSet>::Adopt(out);
  EXPECT_EQ(taken.Get(), given.Get());
  CSE_SMValue id;
  ASSERT_TRUE(SE::SE_Succeeded(taken->SE_GetProperty(SE_TBEventProp::Id, id)));
  EXPECT_EQ(static_cast<uint32_t>(id), SE_TBEvent::InputChanged);
  // Nothing left; a null out is refused.
  EXPECT_EQ(queue.GetEvent(&out), SE::SE_TB_FAIL);
  EXPECT_EQ(queue.GetEvent(nullptr), SE::SE_TB_FAIL);
}

TEST_F(EventQueueTest, AtMost256SetsAreKept) {
  SE_Ref<EventQueueListener> listener(new EventQueueListener);
  CSE_TBEventQueue queue(Owner());
  queue.SetNotify(listener.Get());
  for (uint32_t id = 1; id <= CSE_TBEventQueue::kMaxEvents + 1; ++id) queue.QueueEvent(SE_TBEventMask::Event, id, nullptr);
  EXPECT_EQ(listener->Masks(), std::vector<uint32_t>{2});
  std::vector<uint32_t> expected;
  for (uint32_t id = 1; id <= CSE_TBEventQueue::kMaxEvents; ++id) expected.push_back(id);
  EXPECT_EQ(EventQueueDrain(queue), expected);  // the 257th is lost
  // Once drained there is room again.
  queue.QueueEvent(SE_TBEventMask::Event, 1000, nullptr);
  EXPECT_EQ(EventQueueDrain(queue), std::vector<uint32_t>{1000});
}

TEST_F(EventQueueTest, TheListenerIsCalledWithNoLockHeldOnAReferenceOfItsOwn) {
  // Inside its call the listener reads the mask and drains from another thread, as a player's engine
  // thread does; a lock still held would keep that thread waiting. The snapshot holds its own reference.
  SE_Ref<EventQueueListener> listener(new EventQueueListener);
  CSE_TBEventQueue queue(Owner());
  queue.SetNotify(listener.Get());
  const int32_t outside = listener->SE_RefCount();
  int32_t inside = 0;
  bool drainedInTime = false;
  uint32_t maskRead = 0;
  std::vector<uint32_t> drained;
  // The other thread's future is kept outside the call: were the lock held, the thread could only finish
  // once the call has returned.
  std::future<void> other;
  listener->hook = [&] {
    inside = listener->SE_RefCount();
    other = std::async(std::launch::async, [&] {
      maskRead = queue.GetEventMask();
      drained = EventQueueDrain(queue);
    });
    drainedInTime = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  };
  queue.QueueEvent(SE_TBEventMask::Event, 7, nullptr);
  ASSERT_TRUE(other.valid());
  other.wait();
  listener->hook = nullptr;
  EXPECT_TRUE(drainedInTime);
  EXPECT_EQ(inside, outside + 1);
  EXPECT_EQ(maskRead, SE_TBEventMask::Event);
  EXPECT_EQ(drained, std::vector<uint32_t>{7});
}

TEST_F(EventQueueTest, AListenerClearedWhileTwoThreadsQueue) {
  // Two threads queue events as fast as they can; the listener drains in each of its calls, as the player
  // does. The test clears the listener mid-way and lets its own reference go at once, while the threads
  // keep queuing. A call under way at the clear may still come (at most one per thread, from a snapshot
  // taken before it) and must find its listener alive; none may begin from a later snapshot, and nothing
  // is kept after the clear. Each thread's events are drained in the order it queued them.
  struct Shared {
    std::mutex lock;
    std::vector<uint32_t> drained;  // thread << 24 | sequence
    std::atomic<bool> cleared{false};
    std::atomic<int> callsAfterClear{0};
    std::atomic<int> calls{0};
  };
  auto shared = std::make_shared<Shared>();
  CSE_TBEventQueue queue(Owner());
  SE_Ref<EventQueueListener> listener(new EventQueueListener);
  listener->hook = [shared, &queue] {
    if (shared->cleared.load()) ++shared->callsAfterClear;
    ++shared->calls;
    // One drain at a time, so the drained list keeps the queue's order.
    std::lock_guard<std::mutex> g(shared->lock);
    queue.GetEventMask();
    std::vector<uint32_t> ids = EventQueueDrain(queue);
    shared->drained.insert(shared->drained.end(), ids.begin(), ids.end());
  };
  queue.SetNotify(listener.Get());

  constexpr uint32_t kMaxPerThread = 200000;  // a bound on each thread's loop
  constexpr uint32_t kAfterClear = 2000;      // events each thread queues once it has seen the clear
  std::atomic<uint32_t> queued[2] = {0, 0};
  const auto produce = [&](uint32_t thread) {
    uint32_t afterClear = 0;
    for (uint32_t i = 1; i <= kMaxPerThread && afterClear < kAfterClear; ++i) {
      if (shared->cleared.load()) ++afterClear;
      queue.QueueEvent(SE_TBEventMask::Event | SE_TBEventMask::Status, thread << 24 | i, nullptr);
      queued[thread].store(i);
    }
  };
  std::thread a(produce, 0u), b(produce, 1u);
  // Both threads are under way (bounded real time), then the clear.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((queued[0].load() < 500 || queued[1].load() < 500) && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  queue.SetNotify(nullptr);
  shared->cleared.store(true);
  listener.Reset();  // in-flight calls hold their own reference
  a.join();
  b.join();

  EXPECT_GE(queued[0].load(), 500u);
  EXPECT_GE(queued[1].load(), 500u);
  EXPECT_GT(shared->calls.load(), 0);
  EXPECT_LE(shared->callsAfterClear.load(), 2);
  EXPECT_EQ(queue.GetEventMask(), 0u);
  EXPECT_TRUE(EventQueueDrain(queue).empty());
  uint32_t last[2] = {0, 0};
  for (uint32_t id : shared->drained) {
    const uint32_t thread = id >> 24, seq = id & 0xFFFFFFu;
    ASSERT_LT(thread, 2u);
    EXPECT_GT(seq, last[thread]) << "thread " << thread;
    last[thread] = seq;
  }
}

}  // namespace event_queue_test
