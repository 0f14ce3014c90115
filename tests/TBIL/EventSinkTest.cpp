// The listener that the device and stream tests wait on (SE_TBTest::EventSink): its wait wakes for an
// event queued at any moment of its drain. The session raises notice 1300 only for the first event after
// the mask was read, so an event queued while the drain runs may bring its notice before the wait begins,
// or bring none at all (an earlier event of the same drain raised it); a wait that misses that notice
// sleeps out its bound with the event queued. Against a double that queues at each such moment on the
// drain's own thread (the interleavings the session's context thread makes only now and then), and against
// a real session that another thread feeds as fast as it can.
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "DeviceSessionSupport.h"
#include "RCIL/RefusingDevice.h"

namespace {

using SE_TBTest::DrainedEvent;
using SE_TBTest::EventSink;

// A device whose event queue the test fills, as the session fills its own: queuing sets the event bit of
// the mask, and the first event after the mask was read raises notice 1300. An event is queued at once
// or when the listener's drain reaches a moment: it has read the mask, it has taken an event, it has found
// the queue empty. Each scheduled event is queued once, at the first such moment.
class ScheduledEventsDevice final : public SE_RemoteTest::RefusingDevice {
 public:
  enum class Moment { MaskRead, Taken, QueueEmpty };

  SE::SE_Result SE_SetNotify(ISE_SMNotify* listener) override {
    m_listener = listener;
    return SE::SE_TB_OK;
  }
  uint32_t SE_GetEventMask() override {
    const uint32_t mask = m_mask;
    m_mask = 0;
    Reached(Moment::MaskRead);
    return mask;
  }
  SE::SE_Result SE_GetEvent(ISE_SMPropSet** out) override {
    if (!out) return kRefused;
    if (m_events.empty()) {
      Reached(Moment::QueueEmpty);
      return kRefused;
    }
    *out = m_events.front().Detach();
    m_events.pop_front();
    Reached(Moment::Taken);
    return SE::SE_TB_OK;
  }

  void Queue(uint32_t id) {
    SE_Ref<ISE_SMPropSet> set = SE_Ref<ISE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
    ASSERT_TRUE(set);
    set->SE_SetProperty(SE_TBEventProp::Id, CSE_SMValue(id));
    m_events.push_back(set);
    const bool first = m_mask == 0;
    m_mask |= SE_TBEventMask::Event;
    if (!first || !m_listener) return;
    ISE_SMNotify::SParams p;
    p.sender = static_cast<ISE_BaseEx*>(this);
    p.messageId = SE::SE_TBMsg::kNewEvent;
    p.data = static_cast<ISE_BaseEx*>(this);
    p.value = m_mask;
    m_listener->OnNotify(p);
  }
  void QueueAt(Moment moment, uint32_t id) { m_scheduled.push_back({moment, id}); }

 private:
  struct Scheduled {
    Moment moment;
    uint32_t id;
  };
  void Reached(Moment moment) {
    for (auto it = m_scheduled.begin(); it != m_scheduled.end(); ++it) {
      if (it->moment != moment) continue;
      const uint32_t id = it->id;
      m_scheduled.erase(it);
      Queue(id);
      return;
    }
  }

  ISE_SMNotify* m_listener = nullptr;
  uint32_t m_mask = 0;
  std::deque<SE_Ref<ISE_SMPropSet>> m_events;
  std::vector<Scheduled> m_scheduled;
};

using Moment = ScheduledEventsDevice::Moment;

TEST(EventSinkTest, AnEventQueuedDuringTheDrainWakesTheWait) {
  constexpr uint32_t kAwaited = 104;
  const struct {
    const char* name;
    std::vector<uint32_t> before;                     // queued before the wait
    std::vector<std::pair<Moment, uint32_t>> during;  // queued at moments of the wait's drains
    std::vector<uint32_t> drained;                    // what the listener drained, in order
  } cases[] = {
      {"queued before the wait", {101, kAwaited}, {}, {101, kAwaited}},
      {"queued once the drain read the mask", {101}, {{Moment::MaskRead, kAwaited}}, {101, kAwaited}},
      {"queued once the drain found the queue empty", {101}, {{Moment::QueueEmpty, kAwaited}}, {101, kAwaited}},
      {"the drain's only notice raised by an earlier event of the same drain",
       {101},
       {{Moment::Taken, 205}, {Moment::QueueEmpty, kAwaited}},
       {101, 205, kAwaited}},
      {"queued after a drain with nothing queued", {}, {{Moment::QueueEmpty, kAwaited}}, {kAwaited}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<ScheduledEventsDevice> device;
    device.Attach(SE_InitNewObject(new ScheduledEventsDevice()));
    ASSERT_TRUE(device);
    SE_Ref<EventSink> sink(new EventSink);
    device->SE_SetNotify(sink.Get());
    for (uint32_t id : c.before) ASSERT_NO_FATAL_FAILURE(device->Queue(id));
    for (const auto& [moment, id] : c.during) device->QueueAt(moment, id);
    DrainedEvent e;
    size_t from = 0;
    // The bound is only there for a wait that misses its notice: a wait that works never sleeps here.
    ASSERT_TRUE(sink->WaitEvent(device.Get(), kAwaited, e, &from, std::chrono::seconds(10)));
    EXPECT_EQ(e.id, kAwaited);
    EXPECT_EQ(sink->boundsRunOut, 0) << "the wait slept out its bound with the event queued";
    std::vector<uint32_t> drained;
    for (const DrainedEvent& d : sink->drained) drained.push_back(d.id);
    EXPECT_EQ(drained, c.drained);
    EXPECT_EQ(from, c.drained.size());
  }
}

// An event that never comes: the wait ends at its bound and says so.
TEST(EventSinkTest, AnEventThatNeverComesEndsTheWaitAtItsBound) {
  SE_Ref<ScheduledEventsDevice> device;
  device.Attach(SE_InitNewObject(new ScheduledEventsDevice()));
  ASSERT_TRUE(device);
  SE_Ref<EventSink> sink(new EventSink);
  device->SE_SetNotify(sink.Get());
  ASSERT_NO_FATAL_FAILURE(device->Queue(101));
  DrainedEvent e;
  size_t from = 0;
  EXPECT_FALSE(sink->WaitEvent(device.Get(), 104, e, &from, std::chrono::milliseconds(50)));
  EXPECT_EQ(sink->boundsRunOut, 1);
  EXPECT_EQ(from, 0u);
  ASSERT_EQ(sink->drained.size(), 1u);
  EXPECT_EQ(sink->drained[0].id, 101u);
}

// A real session's queue fed by another thread at the fastest pace, each event as soon as the waiter has
// found the one before, so that the waiter keeps finding the queue empty just as the next event comes:
// every event is found in order, and no wait sleeps out its bound.
class EventSinkSessionTest : public SE_TBTest::DeviceSimFixture {};

TEST_F(EventSinkSessionTest, AFastFeederNeverLeavesTheWaitAsleep) {
  constexpr uint32_t kEvents = 10000;
  constexpr uint32_t kAhead = 1;
  constexpr uint32_t kFirstId = 5000;
  ASSERT_NO_FATAL_FAILURE(MakeDevice());
  std::atomic<uint32_t> found{0};
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (uint32_t i = 0; i < kEvents && !stop.load(); ++i) {
      while (i >= found.load() + kAhead && !stop.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
      m_device->SE_QueueEvent(SE_TBEventMask::Event, kFirstId + i, nullptr);
    }
  });
  size_t from = 0;
  for (uint32_t i = 0; i < kEvents; ++i) {
    DrainedEvent e;
    const bool ok = m_sink->WaitEvent(m_device.Get(), kFirstId + i, e, &from, std::chrono::seconds(10));
    if (!ok || m_sink->boundsRunOut != 0) {
      stop.store(true);
      feeder.join();
      ASSERT_TRUE(ok) << "event " << i << " never came";
      FAIL() << "the wait for event " << i << " slept out its bound with the event queued";
    }
    found.store(i + 1);
  }
  feeder.join();
  EXPECT_EQ(m_sink->drained.size(), kEvents);
}

}  // namespace
