// A test harness for one media component: the component is wrapped between a fake upstream output port
// and a fake downstream input port (both real framework ports, so link negotiation, sample circulation and
// stopping run as in a chain), samples are pushed in, and what comes out is recorded for assertions.
//
//   SE_Test::ComponentHarness h;                       // is the component's event listener
//   ASSERT_TRUE(h.Attach(SE_MemcpyFilter::CreateComponent(&h), 0, 1));  // feed port 0, drain port 1
//   ASSERT_TRUE(h.Start());                            // negotiates both links, prepare, run
//   h.Push({1, 2, 3}, 7, 7);
//   ASSERT_TRUE(h.WaitOutputs(1));
//   EXPECT_EQ(h.Outputs()[0].data, (std::vector<uint8_t>{1, 2, 3}));
//
// Either side may be left out (-1) for a source or a sink. Output samples are copied when they arrive and
// handed straight back to the component, unless Hold(true) keeps them until ReleaseHeld(). A consumer
// function can act as the next component would (set the consumed length, ask upstream for another size)
// before a sample goes back. Every wait is bounded; every event the component raises is recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "MediaEngine/BaseFilter.h"
#include "MediaEngine/BasePorts.h"
#include "MediaEngine/Component.h"
#include "MediaEngine/MediaResults.h"

namespace SE_Test {

using namespace std::chrono_literals;

struct HarnessSample {
  std::vector<uint8_t> data;
  uint32_t start = 0;
  uint32_t stop = 0;
  bool eos = false;
  bool sync = false;
  bool discontinuity = false;
  bool headerChanged = false;
  std::vector<uint8_t> header;
};

struct HarnessEvent {
  int32_t code;
  uint32_t value;
};

inline HarnessSample CopySample(ISE_MediaSample* s) {
  HarnessSample h;
  uint8_t* p = nullptr;
  s->GetPointer(&p);
  const uint32_t n = s->GetActualDataLength();
  if (p && n) h.data.assign(p, p + n);
  s->GetTime(&h.start, &h.stop);
  h.eos = s->IsEndOfStream();
  h.sync = s->IsSyncPoint();
  h.discontinuity = s->IsDiscontinuity();
  h.headerChanged = s->HasHeaderChanged();
  uint32_t hl = 0;
  s->GetHeader(nullptr, &hl);
  if (hl) {
    h.header.resize(hl);
    s->GetHeader(h.header.data(), &hl);
  }
  return h;
}

class ComponentHarness : public ISE_ComponentEvents {
 public:
  using Consumer = std::function<void(ISE_MediaSample*)>;

  // upstream: requirements of the fake output port feeding the component; downstream: of the fake input
  // port draining it.
  explicit ComponentHarness(const SE_ME_BufferReqts& upstream = cOutputBufferReqts,
                            const SE_ME_BufferReqts& downstream = cInputBufferReqts)
      : m_source(this, upstream), m_sink(this, downstream) {}

  ~ComponentHarness() override {
    if (m_component) {
      Stop();
      ReleaseHeld();
      if (m_inPort) m_inPort->Disconnect();
      if (m_outPort) m_outPort->Disconnect();
      m_source.Disconnect();
      m_component.Reset();
    }
  }

  // Takes over the factory's reference and connects the harness to component ports inPort and outPort
  // (-1: none). False when the component is null or a port cannot be had.
  bool Attach(ISE_Component* component, int32_t inPort, int32_t outPort) {
    m_component.Attach(component);
    if (!m_component) return false;
    if (inPort >= 0) {
      if (SE::SE_Failed(m_component->GetPort(static_cast<uint32_t>(inPort), &m_inPort)) || !m_inPort) return false;
      m_source.Connect(m_inPort);
      m_inPort->Connect(&m_source);
    }
    if (outPort >= 0) {
      if (SE::SE_Failed(m_component->GetPort(static_cast<uint32_t>(outPort), &m_outPort)) || !m_outPort)
        return false;
      m_outPort->Connect(&m_sink);
      m_sink.Connect(m_outPort);
    }
    return true;
  }

  ISE_Component* Component() const { return m_component.Get(); }
  ISE_Port* ComponentInPort() const { return m_inPort; }
  ISE_Port* ComponentOutPort() const { return m_outPort; }
  SE_BaseOutputPort& SourcePort() { return m_source; }
  SE_BaseInputPort& SinkPort() { return m_sink; }

  // Negotiates the links (as the chain controller does before a start). False when a negotiation fails.
  bool Negotiate() {
    bool ok = true;
    if (m_inPort) ok = SE::SE_Succeeded(m_source.AllocateBuffer()) && ok;
    if (m_outPort) ok = SE::SE_Succeeded(m_outPort->AllocateBuffer()) && ok;
    return ok;
  }
  // Negotiates, then prepare and run; the harness ports run too.
  bool Start() {
    if (!Negotiate()) return false;
    m_source.Start();
    m_sink.Start();
    if (SE::SE_Failed(m_component->HandleCommand(SE_CMD_PREPARE))) return false;
    m_component->HandleCommand(SE_CMD_RUN);
    return m_component->GetState() == SE_STATE_RUNNING;
  }
  void Stop() {
    if (m_component) m_component->HandleCommand(SE_CMD_STOP);
  }

  // Fills a free upstream sample with bytes and flags and passes it to the component. 0x80060000 when no
  // free sample came back within bound or the bytes do not fit; otherwise the component port's answer.
  SE::SE_Result Push(const std::vector<uint8_t>& bytes, uint32_t start = 0, uint32_t stop = 0, bool eos = false,
                     std::chrono::milliseconds bound = 10s) {
    return PushWithHeader(bytes, start, stop, nullptr, 0, eos, bound);
  }
  // As Push; the sample also carries header (headerLength bytes) as a changed header when header is given.
  SE::SE_Result PushWithHeader(const std::vector<uint8_t>& bytes, uint32_t start, uint32_t stop, const void* header,
                               uint32_t headerLength, bool eos = false, std::chrono::milliseconds bound = 10s) {
    ISE_MediaSample* s = m_source.GetFreeBufferWithin(static_cast<uint32_t>(bound.count()));
    if (!s) return SE::SE_ME_FAIL;
    if (bytes.size() > s->GetSize() && !s->ReallocateBuffer(static_cast<uint32_t>(bytes.size()))) {
      m_source.FillThisBuffer(s);
      return SE::SE_ME_FAIL;
    }
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    s->SetActualDataLength(static_cast<int32_t>(bytes.size()));
    s->SetTime(&start, &stop);
    if (header) {
      s->SetHeader(static_cast<const uint8_t*>(header), headerLength);
      s->SetHeaderChanged();
    }
    if (eos) s->SetEndOfStream();
    return m_source.PassFilledBuffer(s);
  }

  // Output samples: copied on arrival, then handed back (or held).
  void Hold(bool hold) {
    std::lock_guard<std::mutex> g(m_lock);
    m_hold = hold;
  }
  // Clears the consumer when it goes out of scope, once a call in progress has returned. A consumer that
  // captures a test's locals must not outlive them while the component still runs: declare the scope after
  // those locals, so it ends first.
  class ConsumerScope {
   public:
    explicit ConsumerScope(ComponentHarness* h) : m_h(h) {}
    ConsumerScope(ConsumerScope&& o) noexcept : m_h(std::exchange(o.m_h, nullptr)) {}
    ConsumerScope(const ConsumerScope&) = delete;
    ConsumerScope& operator=(const ConsumerScope&) = delete;
    ConsumerScope& operator=(ConsumerScope&&) = delete;
    ~ConsumerScope() {
      if (m_h) m_h->ClearConsumer();
    }

   private:
    ComponentHarness* m_h;
  };
  [[nodiscard]] ConsumerScope SetConsumer(Consumer fn) {
    std::lock_guard<std::mutex> call(m_consumerCall);
    std::lock_guard<std::mutex> g(m_lock);
    m_consumer = std::move(fn);
    return ConsumerScope(this);
  }
  void ClearConsumer() {
    std::lock_guard<std::mutex> call(m_consumerCall);
    std::lock_guard<std::mutex> g(m_lock);
    m_consumer = nullptr;
  }
  void ReleaseHeld() {
    std::vector<ISE_MediaSample*> held;
    {
      std::lock_guard<std::mutex> g(m_lock);
      held.swap(m_held);
    }
    for (ISE_MediaSample* s : held) m_sink.PassEmptyBuffer(s);
  }
  size_t HeldCount() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_held.size();
  }
  bool WaitOutputs(size_t n, std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] { return m_outputs.size() >= n; });
  }
  std::vector<HarnessSample> Outputs() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_outputs;
  }
  size_t OutputCount() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_outputs.size();
  }
  // Concatenated payload of every output so far.
  std::vector<uint8_t> OutputBytes() {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<uint8_t> all;
    for (auto& o : m_outputs) all.insert(all.end(), o.data.begin(), o.data.end());
    return all;
  }

  // Input samples the component handed back upstream, with the length each carried on return.
  bool WaitReturned(size_t n, std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] { return m_returnedLengths.size() >= n; });
  }
  size_t ReturnedCount() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_returnedLengths.size();
  }
  std::vector<uint32_t> ReturnedLengths() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_returnedLengths;
  }

  // Events the component raised.
  SE::SE_Result OperationComplete(EventCode code, uint32_t value, void*) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_events.push_back({code, value});
    m_cond.notify_all();
    return 0;
  }
  bool WaitEvent(int32_t code, uint32_t value, std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] {
      for (auto& e : m_events)
        if (e.code == code && e.value == value) return true;
      return false;
    });
  }
  std::vector<HarnessEvent> Events() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events;
  }
  size_t EventCount(int32_t code) {
    std::lock_guard<std::mutex> g(m_lock);
    size_t n = 0;
    for (auto& e : m_events) n += e.code == code;
    return n;
  }
  void ClearEvents() {
    std::lock_guard<std::mutex> g(m_lock);
    m_events.clear();
  }

 private:
  // Upstream: counts what the component hands back before the base port queues it as free.
  class SourcePortImpl final : public SE_BaseOutputPort {
   public:
    SourcePortImpl(ComponentHarness* h, const SE_ME_BufferReqts& r) : SE_BaseOutputPort(nullptr, r), m_h(h) {}
    SE::SE_Result FillThisBuffer(ISE_MediaSample* s) override {
      if (s) {
        std::lock_guard<std::mutex> g(m_h->m_lock);
        m_h->m_returnedLengths.push_back(s->GetActualDataLength());
        m_h->m_cond.notify_all();
      }
      return SE_BaseOutputPort::FillThisBuffer(s);
    }

   private:
    ComponentHarness* m_h;
  };
  // Downstream: records each sample, lets the consumer act, then hands it back (or holds it).
  class SinkPortImpl final : public SE_BaseInputPort {
   public:
    SinkPortImpl(ComponentHarness* h, const SE_ME_BufferReqts& r) : SE_BaseInputPort(nullptr, r), m_h(h) {}
    SE::SE_Result EmptyThisBuffer(ISE_MediaSample* s) override {
      if (!s) return SE::SE_ME_FAIL;
      // Copy what arrived, let the consumer act, and only then make the output visible to waiters, so a
      // test that saw an output also sees what its consumer did.
      HarnessSample copy = CopySample(s);
      {
        // The call runs under its own lock, so ClearConsumer waits for it.
        std::lock_guard<std::mutex> call(m_h->m_consumerCall);
        Consumer consumer;
        {
          std::lock_guard<std::mutex> g(m_h->m_lock);
          consumer = m_h->m_consumer;
        }
        if (consumer) consumer(s);
      }
      bool hold;
      {
        std::lock_guard<std::mutex> g(m_h->m_lock);
        m_h->m_outputs.push_back(std::move(copy));
        hold = m_h->m_hold;
        if (hold) m_h->m_held.push_back(s);
        m_h->m_cond.notify_all();
      }
      if (!hold) PassEmptyBuffer(s);
      return SE::SE_ME_OK;
    }

   private:
    ComponentHarness* m_h;
  };

  std::mutex m_consumerCall;  // held while the consumer runs; taken before m_lock
  std::mutex m_lock;
  std::condition_variable m_cond;
  SE_Ref<ISE_Component> m_component;
  ISE_Port* m_inPort = nullptr;
  ISE_Port* m_outPort = nullptr;
  SourcePortImpl m_source;
  SinkPortImpl m_sink;
  bool m_hold = false;
  Consumer m_consumer;
  std::vector<ISE_MediaSample*> m_held;
  std::vector<HarnessSample> m_outputs;
  std::vector<uint32_t> m_returnedLengths;
  std::vector<HarnessEvent> m_events;
};

}  // namespace SE_Test
