// CSE_TBEventQueue: a device session's queued events, its event mask and its listener.
//
// Data flow. The session and the objects it made queue events (any thread); each ORs its bits into the
// event mask, and one with the event bit (2) appends a property set carrying its id as property 1000, at
// most kMaxEvents of them (a further one is lost; its bits still count). The first change of the mask from
// 0 tells the listener once with notice 1300 {sender = the owner, data = the owner, value = the mask}; no
// further notice comes until the listener has read (and so cleared) the mask with GetEventMask. It then
// drains the sets with GetEvent, the oldest first. With no listener nothing is queued.
//
// Threads. Every call may come from any thread. One lock guards the mask, the queue and the listener
// pointer. The listener is called with no lock held, on a referenced snapshot taken under the lock, so it
// may read the mask and drain the queue from its call; a listener set to another (or to none) while a
// notice is under way may still receive that one notice.
//
// Ownership. The owner (the session, the notices' sender) owns the object (a member) and outlives it; the
// object does not hold the owner. The listener is not held between calls: its owner clears it
// (SetNotify(null)) before it goes. Each queued set is held until it is drained, or dropped by SetNotify.
#pragma once

#include <cstdint>
#include <deque>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"

class CSE_TBEventQueue {
 public:
  static constexpr uint32_t kMaxEvents = 256;

  // owner is the notices' sender and data (not held).
  explicit CSE_TBEventQueue(ISE_BaseEx* owner) : m_owner(owner) {}
  CSE_TBEventQueue(const CSE_TBEventQueue&) = delete;
  CSE_TBEventQueue& operator=(const CSE_TBEventQueue&) = delete;

  // Makes listener (may be null; not held) the one told of new events; the mask and the queue are
  // emptied. 0x30000.
  SE::SE_Result SetNotify(ISE_SMNotify* listener);
  // The event mask, which is cleared: the next event notifies again.
  uint32_t GetEventMask();
  // The oldest queued set (its reference handed to the caller) in *out: 0x30000; 0x80030000 when none is
  // queued or out is null.
  SE::SE_Result GetEvent(ISE_SMPropSet** out);
  // Queues an event: with no listener nothing happens. mask is ORed into the event mask; with bit value 2
  // the property set (a reference added; an empty one is made when null) gets property 1000 = id and is
  // appended (lost when kMaxEvents are queued). The first change of the mask from 0 notifies the listener.
  void QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet* properties);

 private:
  ISE_BaseEx* const m_owner;
  SE_OSAL::SE_Mutex m_lock;
  uint32_t m_mask = 0;                       // under m_lock
  std::deque<SE_Ref<ISE_SMPropSet>> m_events;  // under m_lock
  ISE_SMNotify* m_listener = nullptr;        // under m_lock; not held
};
