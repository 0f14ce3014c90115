/*
 * Moves media samples around a closed circuit between two connected components. The output port
 * keeps a queue of free samples and the input port a queue of filled ones; a sample goes from the
 * free queue through the producer to the peer's filled queue, and returns through the peer's
 * FillThisBuffer. The ports must be connected before the output port's AllocateBuffer settles
 * count and sizes and gives both sides their queues. Start and Stop switch an atomic state that
 * the waiting loops check again each time they wake. Queues carry plain pointers, while the pools
 * hold the references that keep samples alive.
 */
#include "MediaEngine/BasePorts.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "MediaEngine/BaseFilter.h"
#include "MediaEngine/MediaResults.h"

using SE::SE_Result;
using SE_UAL::ISE_UAL_Queue;

namespace {

// Longest single blocking wait. The loops look again at the stop state and the current queue after
// each step, so a thread that was not woken still notices a change within about a second.
constexpr int32_t kWaitStepMs = 1000;

// Makes link.count samples with make() into a new fixed queue holding them; false (and nothing kept)
// when the queue or any sample cannot be made.
template <class Make>
bool MakeLinkSamples(const SE_ME_LinkBuffer& link, Make make, SE_Ref<ISE_UAL_Queue>& queue,
                     std::vector<SE_Ref<ISE_MediaSample>>& pool) {
  SE_Ref<ISE_UAL_Queue> q = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(link.count, 0));
  if (!q) return false;
  // Samples collect in a local pool, so an early return releases the ones already made and leaves
  // the caller's queue and pool as they were.
  std::vector<SE_Ref<ISE_MediaSample>> made;
  made.reserve(link.count);
  for (uint32_t i = 0; i < link.count; ++i) {
    auto s = SE_Ref<ISE_MediaSample>::Adopt(make(link));
    if (!s) return false;
    if (SE::SE_Failed(q->SE_PushElement(s.Get()))) return false;
    made.push_back(std::move(s));
  }
  queue = std::move(q);
  pool = std::move(made);
  return true;
}

// Hands out the one reference the caller adopts. A sample that was constructed but reports itself
// invalid counts as not made, which makes the whole allocation fail.
ISE_MediaSample* DefaultSample(const SE_ME_LinkBuffer& link) {
  SE_Ref<CMediaSample> s = SE_MakeSample<CMediaSample>(link.size, link.headerSize);
  if (s && !s->IsValid()) return nullptr;
  return s.Detach();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Output port

SE_BaseOutputPort::SE_BaseOutputPort(ISE_Component* component, const SE_ME_BufferReqts& reqts)
    : m_pComponent(component), m_reqts(reqts) {
  m_peerLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_linkLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
}

SE_BaseOutputPort::~SE_BaseOutputPort() = default;

ISE_MediaSample* SE_BaseOutputPort::NewSample(const SE_ME_LinkBuffer& link) { return DefaultSample(link); }

// Returns a counted reference, not a bare pointer: the caller may block on this queue after the
// lock is released, and InstallLink may replace it meanwhile.
SE_Ref<ISE_UAL_Queue> SE_BaseOutputPort::CurrentQueue() const {
  SE_OSAL::SE_LockGuard g(m_linkLock.Get());
  return m_queue;
}

uint32_t SE_BaseOutputPort::FreeCount() const {
  auto q = CurrentQueue();
  return q ? q->SE_Count() : 0;
}

SE_Result SE_BaseOutputPort::GetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  if (id == SE_ME_BUFFER_REQTS) {
    if (!data) return SE::SE_ME_FAIL;
    *static_cast<SE_ME_BufferReqts*>(data) = m_reqts;
  } else if (id == SE_ME_LINK_BUFFER) {
    if (!data) return SE::SE_ME_FAIL;
    // Copied under the lock so that the count, sizes and queue pointer all belong to the same
    // link.
    SE_OSAL::SE_LockGuard g(m_linkLock.Get());
    *static_cast<SE_ME_LinkBuffer*>(data) = m_link;
  }
  return SE::SE_ME_OK;
}

SE_Result SE_BaseOutputPort::SetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  if (id != SE_ME_LINK_BUFFER) return SE::SE_ME_OK;
  if (!data) return SE::SE_ME_FAIL;
  const SE_ME_LinkBuffer& link = *static_cast<SE_ME_LinkBuffer*>(data);
  SE_Ref<ISE_UAL_Queue> queue(link.queue);
  // Adopt the samples of a queue made by the peer: take each out once, hold a reference, put it back.
  std::vector<SE_Ref<ISE_MediaSample>> pool;
  // The queue is emptied completely before anything is put back; pushing inside the first loop
  // would feed it for ever. With 4 samples: four are taken, the fifth take gives null, then four
  // are referenced and pushed.
  if (queue) {
    std::vector<void*> items;
    while (void* item = queue->SE_GetElement()) items.push_back(item);
    for (void* item : items) {
      pool.emplace_back(static_cast<ISE_MediaSample*>(item));
      queue->SE_PushElement(item);
    }
  }
  SE_OSAL::SE_LockGuard g(m_linkLock.Get());
  InstallLink(link, std::move(queue), std::move(pool));
  return SE::SE_ME_OK;
}

// The caller must hold m_linkLock. Both ways of allocating end here, whichever side made the
// samples.
void SE_BaseOutputPort::InstallLink(const SE_ME_LinkBuffer& link, SE_Ref<ISE_UAL_Queue> queue,
                                    std::vector<SE_Ref<ISE_MediaSample>> pool) {
  if (m_queue) {
    // Samples idle in the old free queue can go now; the others may still be held by a thread.
    std::unordered_set<void*> idle;
    while (void* item = m_queue->SE_GetElement()) idle.insert(item);
    // Samples missing from the old free queue are in use somewhere, so their references move to
    // m_retired. With a pool of 4 and 3 idle, one is retired and the clear below drops the
    // references to the other three.
    for (auto& s : m_pool) {
      if (!idle.count(s.Get())) m_retired.push_back(std::move(s));
    }
    m_pool.clear();
    SE_Ref<ISE_UAL_Queue> old = std::move(m_queue);
    old->SE_UnBlock(0);  // a producer parked on the old queue retries with the new one
  }
  m_link = link;
  // The record carries a plain pointer; the reference that keeps the queue alive is the one in
  // m_queue.
  m_link.queue = queue.Get();
  m_queue = std::move(queue);
  m_pool = std::move(pool);
}

SE_Result SE_BaseOutputPort::Connect(ISE_Port* peer) {
  SE_OSAL::SE_LockGuard g(m_peerLock.Get());
  m_pPeer.store(peer, std::memory_order_release);
  return SE::SE_ME_OK;
}

// Takes the lock that PassFilledBuffer holds during its call into the peer, so a disconnect from
// another thread waits until that delivery has returned.
SE_Result SE_BaseOutputPort::Disconnect() {
  SE_OSAL::SE_LockGuard g(m_peerLock.Get());
  m_pPeer.store(nullptr, std::memory_order_release);
  return SE::SE_ME_OK;
}

SE_Result SE_BaseOutputPort::AllocateBuffer() {
  SE_OSAL::SE_LockGuard g(m_peerLock.Get());
  ISE_Port* peer = m_pPeer.load(std::memory_order_acquire);
  if (!peer) return SE::SE_ME_FAIL;
  SE_ME_BufferReqts theirs;
  if (SE::SE_Failed(peer->GetParameter(SE_ME_BUFFER_REQTS, sizeof(theirs), &theirs))) return SE::SE_ME_FAIL;
  SE_ME_LinkBuffer link;
  // The larger demand wins field by field: 4 samples of 1000 bytes against 8 of 500 gives 8 of
  // 1000.
  link.count = std::max(m_reqts.count, theirs.count);
  link.size = std::max(m_reqts.size, theirs.size);
  link.headerSize = std::max(m_reqts.headerSize, theirs.headerSize);
  // The input side allocates only when it asks to and this side does not; if both or neither ask,
  // the samples are made here.
  if (m_reqts.allocateHere || !theirs.allocateHere) {
    if (SE::SE_Failed(AllocateBuffer(link))) return SE::SE_ME_FAIL;
    // The peer builds its filled queue from this record, with room for link.count samples, so the
    // whole pool can be queued there at once.
    peer->SetParameter(SE_ME_LINK_BUFFER, sizeof(link), &link);
  } else {
    // The peer puts its queue of new samples into the link, and SetParameter then adopts that
    // queue and references its samples.
    if (SE::SE_Failed(peer->AllocateBuffer(link))) return SE::SE_ME_FAIL;
    SetParameter(SE_ME_LINK_BUFFER, sizeof(link), &link);
  }
  return SE::SE_ME_OK;
}

SE_Result SE_BaseOutputPort::AllocateBuffer(SE_ME_LinkBuffer& link) {
  SE_Ref<ISE_UAL_Queue> queue;
  std::vector<SE_Ref<ISE_MediaSample>> pool;
  // Samples are made before the link lock is taken, so threads using the present queue are not
  // held up by the allocation.
  if (!MakeLinkSamples(link, [this](const SE_ME_LinkBuffer& l) { return NewSample(l); }, queue, pool))
    return SE::SE_ME_FAIL;
  link.createdByOutput = 1;
  link.queue = queue.Get();
  SE_OSAL::SE_LockGuard g(m_linkLock.Get());
  InstallLink(link, std::move(queue), std::move(pool));
  return SE::SE_ME_OK;
}

SE_Result SE_BaseOutputPort::EmptyThisBuffer(ISE_MediaSample*) { return SE::SE_ME_OK; }

// Needs the link lock but not the peer lock: a threadless peer can return a sample from inside
// EmptyThisBuffer, while PassFilledBuffer on the same thread still holds the peer lock.
SE_Result SE_BaseOutputPort::FillThisBuffer(ISE_MediaSample* sample) {
  if (!sample) return SE::SE_ME_FAIL;
  // Reset comes before the push, because once queued the sample may be taken by another thread.
  sample->Reset();
  auto q = CurrentQueue();
  if (!q || SE::SE_Failed(q->SE_PushElement(sample))) return SE::SE_ME_FAIL;
  return SE::SE_ME_OK;
}

SE_Result SE_BaseOutputPort::SendMsgUpstream(EMsgType type, uint32_t value, void* data) {
  return m_pComponent ? m_pComponent->SendMsgUpstream(type, value, data) : SE::SE_ME_OK;
}

// A negative bound waits until a sample arrives, the port stops or it loses its peer or queue. The
// queue is fetched anew each round, so a waiter moves to a replacement link.
ISE_MediaSample* SE_BaseOutputPort::TakeFree(int64_t boundMs) {
  int64_t waited = 0;
  for (;;) {
    if (IsStopped() || !IsConnected()) return nullptr;
    auto q = CurrentQueue();
    if (!q) return nullptr;
    int32_t step = kWaitStepMs;
    // A bound of 2500 gives steps of 1000, 1000 and 500; a bound of 0 gives one attempt with a
    // step of 0.
    if (boundMs >= 0) step = static_cast<int32_t>(std::min<int64_t>(kWaitStepMs, std::max<int64_t>(boundMs - waited, 0)));
    if (auto* s = static_cast<ISE_MediaSample*>(q->SE_GetElementBlocking(step))) {
      s->Reset();
      return s;
    }
    // Time is counted in steps, not read from a clock, so a wait cut short by an unblock counts in
    // full.
    waited += step;
    if (boundMs >= 0 && waited >= boundMs) return nullptr;
  }
}

ISE_MediaSample* SE_BaseOutputPort::GetFreeBuffer() { return TakeFree(-1); }

ISE_MediaSample* SE_BaseOutputPort::GetFreeBufferWithin(uint32_t boundMs) { return TakeFree(boundMs); }

SE_Result SE_BaseOutputPort::PassFilledBuffer(ISE_MediaSample* sample) {
  if (!sample) return SE::SE_ME_FAIL;
  if (!IsStopped()) {
    // Held across the delivery so that the peer cannot be disconnected by another thread halfway
    // through it. With a threadless peer this covers its processing too.
    SE_OSAL::SE_LockGuard g(m_peerLock.Get());
    if (ISE_Port* peer = m_pPeer.load(std::memory_order_acquire)) return peer->EmptyThisBuffer(sample);
  }
  // Stopped or unconnected: the content is dropped and the sample goes back to the free queue, so
  // the pool does not shrink.
  return FillThisBuffer(sample);
}

void SE_BaseOutputPort::Start() { m_state.store(SE_STATE_RUNNING, std::memory_order_release); }

void SE_BaseOutputPort::Stop() {
  // The state is set before the unblock, so a thread woken in TakeFree sees the stop; the other
  // way round it could start another wait.
  m_state.store(SE_STATE_STOPPED, std::memory_order_release);
  if (auto q = CurrentQueue()) q->SE_UnBlock(0);
}

// ---------------------------------------------------------------------------------------------------------
// Input port

SE_BaseInputPort::SE_BaseInputPort(ISE_BaseFilter* filter, const SE_ME_BufferReqts& reqts)
    : m_pFilter(filter), m_reqts(reqts) {
  m_linkLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
}

SE_BaseInputPort::~SE_BaseInputPort() = default;

ISE_MediaSample* SE_BaseInputPort::NewSample(const SE_ME_LinkBuffer& link) { return DefaultSample(link); }

SE_Ref<ISE_UAL_Queue> SE_BaseInputPort::CurrentQueue() const {
  SE_OSAL::SE_LockGuard g(m_linkLock.Get());
  return m_filled;
}

uint32_t SE_BaseInputPort::QueuedCount() const {
  auto q = CurrentQueue();
  return q ? q->SE_Count() : 0;
}

SE_Result SE_BaseInputPort::GetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  switch (id) {
    case SE_ME_BUFFER_REQTS:
      if (!data) return SE::SE_ME_FAIL;
      *static_cast<SE_ME_BufferReqts*>(data) = m_reqts;
      break;
    case SE_ME_LINK_BUFFER: {
      if (!data) return SE::SE_ME_FAIL;
      SE_OSAL::SE_LockGuard g(m_linkLock.Get());
      *static_cast<SE_ME_LinkBuffer*>(data) = m_link;
      break;
    }
    // Difference between the start times of the newest sample received and the last one taken:
    // received 5000 and taken 4200 gives 800. Until a sample has been taken the answer is 0.
    case SE_ME_BUFFERED_MS:
      if (!data) return SE::SE_ME_FAIL;
      *static_cast<uint32_t*>(data) =
          m_takenAny.load() ? m_uiLastReceived.load() - m_uiLastTaken.load() : 0;
      break;
    default:
      break;
  }
  return SE::SE_ME_OK;
}

SE_Result SE_BaseInputPort::SetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  if (id != SE_ME_LINK_BUFFER) return SE::SE_ME_OK;
  if (!data) return SE::SE_ME_FAIL;
  const SE_ME_LinkBuffer& link = *static_cast<SE_ME_LinkBuffer*>(data);
  // Made first, so a failure leaves the present link and its queued samples untouched.
  auto fresh = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(link.count, 0));
  if (!fresh) return SE::SE_ME_FAIL;
  // Must run before the link lock is taken: it takes that lock itself through CurrentQueue and
  // calls into the peer.
  HandBackQueued();
  SE_OSAL::SE_LockGuard g(m_linkLock.Get());
  m_link.count = link.count;
  m_link.size = link.size;
  m_link.headerSize = link.headerSize;
  m_link.createdByInput = link.createdByInput;
  m_link.createdByOutput = link.createdByOutput;
  m_link.queue = nullptr;
  // A consumer woken here needs the link lock to fetch the queue again, so it gets the new one
  // installed on the next line.
  if (m_filled) m_filled->SE_UnBlock(0);
  m_filled = std::move(fresh);
  return SE::SE_ME_OK;
}

SE_Result SE_BaseInputPort::Connect(ISE_Port* peer) {
  m_pPeer.store(peer, std::memory_order_release);
  return SE::SE_ME_OK;
}

SE_Result SE_BaseInputPort::Disconnect() { return SE::SE_ME_OK; }

// Negotiation starts at the output port; an input port allocates only when given the agreed link.
SE_Result SE_BaseInputPort::AllocateBuffer() { return SE::SE_ME_FAIL; }

SE_Result SE_BaseInputPort::AllocateBuffer(SE_ME_LinkBuffer& link) {
  SE_Ref<ISE_UAL_Queue> queue;
  std::vector<SE_Ref<ISE_MediaSample>> pool;
  if (!MakeLinkSamples(link, [this](const SE_ME_LinkBuffer& l) { return NewSample(l); }, queue, pool))
    return SE::SE_ME_FAIL;
  // Two queues of the same length are needed: the one above holds the free samples for the output
  // side, this empty one receives them once filled.
  auto fresh = SE_Ref<ISE_UAL_Queue>::Adopt(ISE_UAL_Queue::SE_CreateFixedQueue(link.count, 0));
  if (!fresh) return SE::SE_ME_FAIL;
  link.createdByInput = 1;
  // The queue of new samples goes to the output side with the link; its reference travels with the
  // record until the output port takes its own, so keep one here until then.
  link.queue = queue.Get();
  SE_OSAL::SE_LockGuard g(m_linkLock.Get());
  m_link = link;
  m_link.queue = nullptr;
  m_pool = std::move(pool);
  if (m_filled) m_filled->SE_UnBlock(0);
  m_filled = std::move(fresh);
  m_madeQueue = std::move(queue);
  return SE::SE_ME_OK;
}

SE_Result SE_BaseInputPort::EmptyThisBuffer(ISE_MediaSample* sample) {
  if (!sample) return SE::SE_ME_FAIL;
  if (IsStopped()) return PassEmptyBuffer(sample);
  uint32_t start = 0;
  sample->GetTime(&start, nullptr);
  // Stored before the push. Otherwise the filter thread could take a sample starting at 40 while
  // the received time still read 20, and the unsigned difference would wrap.
  m_uiLastReceived.store(start);
  auto q = CurrentQueue();
  if (!q) return SE::SE_ME_FAIL;
  SE_Result r = q->SE_PushElement(sample);
  if (SE::SE_Failed(r)) return r;
  // Without a filter thread the component processes the sample here, on the producer's thread, and
  // its answer becomes the result of the delivery.
  if (m_pFilter && !m_pFilter->HasThread()) {
    ISE_MediaSample* processed = nullptr;
    r = m_pFilter->TakeFilledBuffer(&processed);
    // Handed back here only on SE_ME_DONE, and not when it marks end of stream.
    if (r == SE::SE_ME_DONE && processed && !processed->IsEndOfStream()) PassEmptyBuffer(processed);
  }
  return r;
}

SE_Result SE_BaseInputPort::FillThisBuffer(ISE_MediaSample*) { return SE::SE_ME_OK; }

SE_Result SE_BaseInputPort::SendMsgUpstream(EMsgType type, uint32_t value, void* data) {
  ISE_Port* peer = Peer();
  return peer ? peer->SendMsgUpstream(type, value, data) : SE::SE_ME_OK;
}

ISE_MediaSample* SE_BaseInputPort::Taken(ISE_MediaSample* sample) {
  if (sample) {
    uint32_t start = 0;
    sample->GetTime(&start, nullptr);
    m_uiLastTaken.store(start);
    m_takenAny.store(true);
  }
  return sample;
}

// Despite the name, gives the next filled sample. Null means the port is stopped or has no queue
// yet, not that a wait ran out.
ISE_MediaSample* SE_BaseInputPort::GetFreeBuffer() {
  for (;;) {
    if (IsStopped()) return nullptr;
    auto q = CurrentQueue();
    if (!q) return nullptr;
    if (auto* s = static_cast<ISE_MediaSample*>(q->SE_GetElementBlocking(kWaitStepMs))) return Taken(s);
  }
}

// Takes a sample without waiting and without checking the stop state; null when nothing is queued.
ISE_MediaSample* SE_BaseInputPort::TakeQueuedBuffer() {
  auto q = CurrentQueue();
  return q ? Taken(static_cast<ISE_MediaSample*>(q->SE_GetElement())) : nullptr;
}

// Sends the sample to the peer's free queue; without a peer it goes into this port's own queue.
SE_Result SE_BaseInputPort::PassEmptyBuffer(ISE_MediaSample* sample) {
  if (!sample) return SE::SE_ME_FAIL;
  if (ISE_Port* peer = Peer()) return peer->FillThisBuffer(sample);
  auto q = CurrentQueue();
  return q ? q->SE_PushElement(sample) : SE::SE_ME_FAIL;
}

SE_Result SE_BaseInputPort::HandBackQueued() {
  auto q = CurrentQueue();
  if (!q) return SE::SE_ME_OK;
  ISE_Port* peer = Peer();
  // Without a peer there is nowhere to return the samples, so they stay queued.
  if (!peer) return SE::SE_ME_OK;
  SE_Result last = SE::SE_ME_OK;
  while (auto* s = static_cast<ISE_MediaSample*>(q->SE_GetElement())) {
    s->Reset();
    last = peer->FillThisBuffer(s);
  }
  return last;
}

void SE_BaseInputPort::Start() { m_state.store(SE_STATE_RUNNING, std::memory_order_release); }

void SE_BaseInputPort::Stop() {
  m_state.store(SE_STATE_STOPPED, std::memory_order_release);
  if (auto q = CurrentQueue()) q->SE_UnBlock(0);
  ClearTimes();
}

void SE_BaseInputPort::ClearTimes() {
  // The flag is cleared first, so a buffered-time query that starts midway answers 0 and not a
  // difference of half-cleared times.
  m_takenAny.store(false);
  m_uiLastTaken.store(0);
  m_uiLastReceived.store(0);
}
