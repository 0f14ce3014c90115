// A device session's event queue (TBIL/Session/TBEventQueue.h): the event mask, the queued sets and the
// listener told of the first new event.
#include "TBIL/Session/TBEventQueue.h"

#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

SE_Result CSE_TBEventQueue::SetNotify(ISE_SMNotify* listener) {
  // The dropped sets are released after the lock.
  std::deque<SE_Ref<ISE_SMPropSet>> dropped;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    m_listener = listener;
    m_mask = 0;
    dropped.swap(m_events);
  }
  return SE::SE_TB_OK;
}

uint32_t CSE_TBEventQueue::GetEventMask() {
  SE_OSAL::SE_LockGuard g(m_lock);
  const uint32_t mask = m_mask;
  m_mask = 0;
  return mask;
}

SE_Result CSE_TBEventQueue::GetEvent(ISE_SMPropSet** out) {
  if (!out) return SE::SE_TB_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock);
  if (m_events.empty()) return SE::SE_TB_FAIL;
  *out = m_events.front().Detach();
  m_events.pop_front();
  return SE::SE_TB_OK;
}

void CSE_TBEventQueue::QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet* properties) {
  // The set is prepared before the lock: nothing is called on another object while it is held.
  SE_Ref<ISE_SMPropSet> set;
  if (mask & SE_TBEventMask::Event) {
    set = properties ? SE_Ref<ISE_SMPropSet>(properties)
                     : SE_Ref<ISE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
    if (set) set->SE_SetProperty(SE_TBEventProp::Id, CSE_SMValue(id));
  }
  SE_Ref<ISE_SMNotify> notify;
  uint32_t newMask = 0;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (!m_listener) return;
    const uint32_t old = m_mask;
    m_mask |= mask;
    if (set && m_events.size() < kMaxEvents) m_events.push_back(set);
    if (old == 0 && m_mask != 0) {
      notify = SE_Ref<ISE_SMNotify>(m_listener);
      newMask = m_mask;
    }
  }
  // The listener is told with no lock held; it only posts the notice and drains later.
  if (notify) {
    ISE_SMNotify::SParams p;
    p.sender = m_owner;
    p.messageId = SE::SE_TBMsg::kNewEvent;
    p.data = m_owner;
    p.value = newMask;
    notify->OnNotify(p);
  }
}
