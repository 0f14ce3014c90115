// The two base ports every framework component is built from, and how two of them agree on a link.
//
// Link negotiation (SE_BaseOutputPort::AllocateBuffer(), called by the chain controller for every link
// before the chain runs): both ports state their requirements (SE_ME_BUFFER_REQTS); the link takes the
// larger count, payload size and header size. When the output port asks to allocate, or the input port
// does not, the output port creates the samples and the input port receives the link (SE_ME_LINK_BUFFER);
// otherwise the input port creates them and the output port receives the link. Either way the queue of
// free samples ends with the output port, and the input port gets a new empty queue for filled samples
// with one place per sample.
//
// Ownership of samples. The port that creates the samples of a link holds one reference on each; the
// output port holds one on each too (it adopts them when it receives a link made by its peer). So the
// samples outlive whichever end goes first. When an output port gets a new link while its component runs
// (a chain rebuilt behind a running producer), the old samples that are idle in the old free queue are
// released at once and the ones in flight are kept until the port is destroyed, so a sample a thread still
// holds is never freed under it.
//
// Data flow and threads. The producer's thread takes empty samples (GetFreeBuffer, waiting in steps of
// 1000 ms until one comes back or the port stops) and passes them on (PassFilledBuffer -> the peer's
// EmptyThisBuffer). The consumer's thread takes filled samples from its input port (GetFreeBuffer of the
// input port, same waiting rule) and gives them back (PassEmptyBuffer -> the peer's FillThisBuffer, which
// resets the sample and queues it as free). A threadless consumer processes inside EmptyThisBuffer, on the
// producer's thread. Queues lock themselves; a port's state is atomic; Disconnect waits for a pass into
// the old peer that is in progress, so after it returns the output port never calls the old peer again.
// Disconnect must not be called from inside a call that the port itself is making into its peer.
//
// A stopped input port hands any sample it is given straight back upstream, so no sample is stranded in
// a stopped consumer (and replayed when it runs again).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "MediaEngine/Component.h"
#include "OSAL/Lock.h"
#include "UAL/Queue.h"

class ISE_BaseFilter;

class SE_BaseOutputPort : public ISE_Port {
 public:
  // component: the component whose SendMsgUpstream the port forwards to (may be null).
  explicit SE_BaseOutputPort(ISE_Component* component, const SE_ME_BufferReqts& reqts = cOutputBufferReqts);
  ~SE_BaseOutputPort() override;
  SE_BaseOutputPort(const SE_BaseOutputPort&) = delete;
  SE_BaseOutputPort& operator=(const SE_BaseOutputPort&) = delete;

  // False when the port's locks could not be made; such a port must not be used.
  bool IsValid() const { return m_peerLock && m_linkLock; }

  // SE_ME_BUFFER_REQTS: the requirements (SE_ME_BufferReqts); SE_ME_LINK_BUFFER: a copy of the link
  // (SE_ME_LinkBuffer, the queue as a plain pointer). Other ids: 0, nothing written.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // SE_ME_LINK_BUFFER: takes over the whole link and its queue of free samples. Other ids: 0.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result Connect(ISE_Port* peer) override;
  SE::SE_Result Disconnect() override;
  bool IsConnected() const { return m_pPeer.load(std::memory_order_acquire) != nullptr; }
  // Negotiates the link with the connected input port: 0, or 0x80060000 (no peer, no requirements, no
  // samples).
  SE::SE_Result AllocateBuffer() override;
  // Creates link.count samples (NewSample) in a fixed queue, sets link.createdByOutput and link.queue and
  // keeps the link. 0x80060000 when a sample or the queue cannot be made (the old link stays).
  SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer& link) override;
  // Does nothing; 0.
  SE::SE_Result EmptyThisBuffer(ISE_MediaSample* sample) override;
  // Resets the sample and queues it as free. 0; 0x80060000 for null or when the queue refuses it.
  SE::SE_Result FillThisBuffer(ISE_MediaSample* sample) override;
  SE::SE_Result SendMsgUpstream(EMsgType type, uint32_t value, void* data) override;

  // The next free sample, reset; null when the port is stopped or unconnected. Waits in steps of 1000 ms
  // until a sample comes back or the port stops.
  ISE_MediaSample* GetFreeBuffer();
  // As GetFreeBuffer, but gives up after about boundMs milliseconds.
  ISE_MediaSample* GetFreeBufferWithin(uint32_t boundMs);
  // Stopped port or no peer: the sample goes back onto the free queue. Otherwise the peer's
  // EmptyThisBuffer, whose answer is returned.
  SE::SE_Result PassFilledBuffer(ISE_MediaSample* sample);
  // State 2; state 4 and the free queue unblocked.
  void Start();
  void Stop();
  int32_t GetPortState() const { return m_state.load(std::memory_order_acquire); }
  bool IsStopped() const { return GetPortState() == SE_STATE_STOPPED; }
  // Free samples now queued (for tests and diagnostics).
  uint32_t FreeCount() const;

 protected:
  // A new sample for a link this port creates, with one reference for the caller; null on failure. The
  // base makes a CMediaSample of the link's size and header size.
  virtual ISE_MediaSample* NewSample(const SE_ME_LinkBuffer& link);
  // The current free queue with a reference (empty when there is none).
  SE_Ref<SE_UAL::ISE_UAL_Queue> CurrentQueue() const;

  ISE_Component* const m_pComponent;
  const SE_ME_BufferReqts m_reqts;

 private:
  // With the link lock held: installs queue and pool as the new link, retiring the old pool.
  void InstallLink(const SE_ME_LinkBuffer& link, SE_Ref<SE_UAL::ISE_UAL_Queue> queue,
                   std::vector<SE_Ref<ISE_MediaSample>> pool);
  ISE_MediaSample* TakeFree(int64_t boundMs);

  std::atomic<ISE_Port*> m_pPeer{nullptr};
  std::atomic<int32_t> m_state{SE_STATE_CREATED};
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_peerLock;  // Connect/Disconnect against a pass into the peer
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_linkLock;  // the link record, queue and pools
  SE_ME_LinkBuffer m_link;
  SE_Ref<SE_UAL::ISE_UAL_Queue> m_queue;
  std::vector<SE_Ref<ISE_MediaSample>> m_pool;     // samples of the current link
  std::vector<SE_Ref<ISE_MediaSample>> m_retired;  // samples of earlier links that were in flight
};

class SE_BaseInputPort : public ISE_Port {
 public:
  // filter: the component that processes what arrives; when it has no thread, EmptyThisBuffer runs one
  // processing step at once (may be null: nothing is run).
  explicit SE_BaseInputPort(ISE_BaseFilter* filter, const SE_ME_BufferReqts& reqts = cInputBufferReqts);
  ~SE_BaseInputPort() override;
  SE_BaseInputPort(const SE_BaseInputPort&) = delete;
  SE_BaseInputPort& operator=(const SE_BaseInputPort&) = delete;

  bool IsValid() const { return static_cast<bool>(m_linkLock); }

  // SE_ME_BUFFER_REQTS, SE_ME_LINK_BUFFER (copy), SE_ME_BUFFERED_MS (u32: start time of the newest sample
  // received minus that of the sample last taken; 0 before the first take). Other ids: 0.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // SE_ME_LINK_BUFFER: copies count, size, header size and flags, and replaces the filled queue by a new
  // empty one with one place per sample. Other ids: 0.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result Connect(ISE_Port* peer) override;
  // Keeps the peer (samples are still handed back to it); 0.
  SE::SE_Result Disconnect() override;
  // Refused: 0x80060000 (links are negotiated from the output side).
  SE::SE_Result AllocateBuffer() override;
  // Creates the samples into link.queue (sets createdByInput), keeps references on them, and takes a new
  // empty filled queue for itself. 0x80060000 on failure.
  SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer& link) override;
  // Stopped port: hands the sample straight back upstream. Otherwise records its start time as last
  // received and queues it; for a threadless component runs one processing step at once and, when that
  // step answered 0x60065 and the sample it processed is not an end-of-stream sample, hands that sample
  // back. Answers the queueing result or the step's result.
  SE::SE_Result EmptyThisBuffer(ISE_MediaSample* sample) override;
  // Does nothing; 0.
  SE::SE_Result FillThisBuffer(ISE_MediaSample* sample) override;
  // Forwards to the peer.
  SE::SE_Result SendMsgUpstream(EMsgType type, uint32_t value, void* data) override;

  // The next filled sample (its start time recorded as last taken); null when stopped. Waits in steps of
  // 1000 ms until one arrives or the port stops.
  ISE_MediaSample* GetFreeBuffer();
  // A filled sample that is already queued, or null; never waits.
  ISE_MediaSample* TakeQueuedBuffer();
  // Gives a consumed sample back to the peer's FillThisBuffer (onto its own queue when it has no peer).
  SE::SE_Result PassEmptyBuffer(ISE_MediaSample* sample);
  // Resets every queued sample and hands it back upstream; answers the last hand-back result (0 when
  // nothing was queued).
  SE::SE_Result HandBackQueued();
  void Start();
  // State 4, the filled queue unblocked, both times cleared.
  void Stop();
  void ClearTimes();
  int32_t GetPortState() const { return m_state.load(std::memory_order_acquire); }
  bool IsStopped() const { return GetPortState() == SE_STATE_STOPPED; }
  ISE_Port* Peer() const { return m_pPeer.load(std::memory_order_acquire); }
  uint32_t QueuedCount() const;

 protected:
  virtual ISE_MediaSample* NewSample(const SE_ME_LinkBuffer& link);
  SE_Ref<SE_UAL::ISE_UAL_Queue> CurrentQueue() const;

  ISE_BaseFilter* const m_pFilter;
  const SE_ME_BufferReqts m_reqts;

 private:
  ISE_MediaSample* Taken(ISE_MediaSample* sample);

  std::atomic<ISE_Port*> m_pPeer{nullptr};
  std::atomic<int32_t> m_state{SE_STATE_CREATED};
  std::atomic<uint32_t> m_uiLastTaken{0};
  std::atomic<uint32_t> m_uiLastReceived{0};
  std::atomic<bool> m_takenAny{false};
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_linkLock;
  SE_ME_LinkBuffer m_link;
  SE_Ref<SE_UAL::ISE_UAL_Queue> m_filled;
  std::vector<SE_Ref<ISE_MediaSample>> m_pool;  // samples this port created (it holds one reference each)
  SE_Ref<SE_UAL::ISE_UAL_Queue> m_madeQueue;    // the free queue it made for its peer
};
