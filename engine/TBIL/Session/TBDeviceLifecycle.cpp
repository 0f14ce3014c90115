// The device session's lifecycle: its flags, the end signal and the clean-up (TBIL/Session/TBDeviceLifecycle.h).
#include "TBIL/Session/TBDeviceLifecycle.h"

#include "TBIL/Session/TBDeviceFlags.h"
#include "TBIL/TBILResults.h"

void CSE_TBDeviceLifecycle::SetFlags(uint32_t mask, uint8_t set) {
  const uint32_t old = m_flags.load();
  const uint32_t now = set ? (old | mask) : ((mask & SE_TBFlag::InUse) ? 0 : (old & ~mask));
  if (now == old) return;
  m_flags.store(now);
  if (set) {
    // A session opened again stays with its context; while its clean-up is to come it hears the context's quit.
    m_host.LifecycleStay(((now ^ old) & SE_TBFlag::CleanupPending) != 0);
    if ((now ^ old) & SE_TBFlag::Ready) m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::Ready, nullptr);
    return;
  }
  if (now != 0) return;
  // The session leaves its context once what the clean-up set going has run (TBIL/Session/TBContextStay.h).
  SE_Ref<CSE_SMPropSet> props = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  const SE_Ref<ISE_SMPropSet> peer = m_host.LifecycleLeave(props && m_closingError);
  if (props && m_closingError) {
    props->SE_SetProperty(SE_TBEventProp::Error, CSE_SMValue(static_cast<ISE_BaseEx*>(m_closingError.Get())));
    if (peer) props->SE_SetProperty(SE_TBEventProp::PeerIdentity, CSE_SMValue(static_cast<ISE_BaseEx*>(peer.Get())));
  }
  m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::Ended, props.Get());
  m_host.SE_QueueEvent(SE_TBEventMask::Status, 0, nullptr);
}

ISE_SMError* CSE_TBDeviceLifecycle::SignalClose(ISE_SMError* error) {
  // The connection broke while the open message was outstanding: the open goes on along the next path.
  ISE_SMError* posting = nullptr;
  if (m_host.LifecycleNextPath(error, posting)) return posting;
  if (!Flags(SE_TBFlag::CleanupPending)) return nullptr;
  SetFlags(SE_TBFlag::CleanupPending, 0);
  m_closingError = SE_Ref<ISE_SMError>(error);
  return m_host.PostCleanup();
}

void CSE_TBDeviceLifecycle::OnCleanup() {
  m_host.CleanupReleaseConnection();
  SE_Ref<ISE_SMError> cancelled =
      SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(SE::SE_TBOp::kClose, SE::SE_TB_CANCELLED));
  m_host.CleanupFailPending(cancelled.Get());
  SetFlags(SE_TBFlag::InUse, 0);
  m_host.CleanupForget();
}
