// CSE_TBDeviceLifecycle: the device session's lifecycle: its flags word (TBIL/Session/TBDeviceFlags.h), the
// signal of its end and the clean-up that returns it to idle.
//
// The flags. Setting bits makes the session stay with its context; setting the clean-up flag makes it hear
// its context's quit message; setting the ready flag queues event 101. Clearing bit value 1 clears every
// flag; clearing the last flag makes the session leave its context and queues event 104 (with the closing
// error as property 1001 and the identity of a viewer who took the stream over as 1008, when there is a
// closing error) and a status change.
//
// The end signal (SignalClose). Every ending of the session passes through it. The stall timer stops first;
// while the open message is outstanding the open goes on along the next path and nothing else happens.
// Otherwise the first signal of a session (the clean-up flag is set) clears the clean-up flag, keeps its
// error as the closing error and queues the clean-up on the session's context; a later one does nothing,
// and its error is not kept.
//
// The clean-up (OnCleanup). The session's timers stop and its connection is let go, every pending request
// completes with {105, 0x80030012}, the flags are cleared (queuing event 104 with the closing error and a
// status change) and what the session learnt is dropped (the configuration and inputs, the registered
// stream, the open's state, the channel's keys, session id and supported messages, the client capabilities
// sent, the product code).
//
// What it needs of the session goes through ISE_TBLifecycleHost: its context stay, the peer identity, the
// next path, the queuing of the clean-up, and what the clean-up does to the other parts (the connection,
// the pending requests, the learnt state); events are queued on the host.
//
// Threads. Flags (the read) from any thread; everything else on the session's request-framework thread. The
// flags word is atomic; the closing error belongs to the request-framework thread. No lock is held; the
// host is called directly.
//
// Ownership. The session owns the part (a member) and outlives it. The part holds one reference on the
// closing error.
#pragma once

#include <atomic>
#include <cstdint>

#include "Base/Base.h"
#include "SM/Error.h"
#include "SM/PropSet.h"
#include "TBIL/Session/TBDeviceEvents.h"

// The session's side of its lifecycle. Request-framework thread.
class ISE_TBLifecycleHost : public virtual ISE_TBEventQueue {
 public:
  // Flags were set: the session stays with its context; with quit (the clean-up flag was set now) it hears
  // its context's quit message.
  virtual void LifecycleStay(bool quit) = 0;
  // The last flag was cleared: the session leaves its context once what its clean-up set going has run. With
  // peer, the identity of a viewer who took the stream over is handed out (null without one); else none is.
  virtual SE_Ref<ISE_SMPropSet> LifecycleLeave(bool peer) = 0;
  // The end signal's first step: the stall timer stops. While the open message is outstanding the open goes on
  // along the next path with error kept for it (its connection released and the next connect queued): true,
  // with posting = the posting error (one reference) or null. Otherwise false and nothing more.
  virtual bool LifecycleNextPath(ISE_SMError* error, ISE_SMError*& posting) = 0;
  // Queues the part's clean-up (OnCleanup) on the session's context: null, or the posting error (one
  // reference for the caller).
  virtual ISE_SMError* PostCleanup() = 0;
  // The clean-up's steps, in this order around the flags' clearing: the close and keep-alive timers stop
  // and the connection is let go; every pending request completes with cancelled; what the session learnt
  // is dropped.
  virtual void CleanupReleaseConnection() = 0;
  virtual void CleanupFailPending(ISE_SMError* cancelled) = 0;
  virtual void CleanupForget() = 0;

 protected:
  ~ISE_TBLifecycleHost() = default;
};

class CSE_TBDeviceLifecycle {
 public:
  explicit CSE_TBDeviceLifecycle(ISE_TBLifecycleHost& host) : m_host(host) {}
  CSE_TBDeviceLifecycle(const CSE_TBDeviceLifecycle&) = delete;
  CSE_TBDeviceLifecycle& operator=(const CSE_TBDeviceLifecycle&) = delete;

  // Flags AND mask. Any thread.
  uint32_t Flags(uint32_t mask) const { return m_flags.load() & mask; }
  // Sets (set != 0) or clears the mask bits (see above).
  void SetFlags(uint32_t mask, uint8_t set);
  // Ends the session with error (may be null; see above). Null, or the posting error (one reference for the
  // caller).
  ISE_SMError* SignalClose(ISE_SMError* error);
  // The clean-up queued by the first end signal (see above).
  void OnCleanup();

 private:
  ISE_TBLifecycleHost& m_host;
  std::atomic<uint32_t> m_flags{0};
  SE_Ref<ISE_SMError> m_closingError;
};
