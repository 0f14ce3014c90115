// Player operations whose full work is not built yet, and the small ones the connect and dispatch roads
// need now. What each answers until it is built:
//   - device events: the queue is drained and every event is dropped;
#include "Player/Player.h"
#include "SM/PlayerResults.h"
#include "SM/SMResults.h"

using SE::SE_Result;

namespace {

constexpr SE_Result kNotSupported = SE::SE_Code(0x70001);

}  // namespace

// ---- playback operations the live player does not support ----

SE_Result CRuvuvIvizudImpl::Pause(uint8_t) { return kNotSupported; }
SE_Result CRuvuvIvizudImpl::GetPosition(uint32_t&, uint32_t&, uint32_t&) { return kNotSupported; }
SE_Result CRuvuvIvizudImpl::SetPosition(uint32_t) { return kNotSupported; }

// ---- the stream's callbacks ----

void CRuvuvIvizudImpl::OnStreamData(const uint8_t* bytes, uint32_t length) {
  if (!(m_startFlags.load() & SE::_SStartParams::kRawStreamData)) return;
  if (SE_Ref<SE::ISE_Events> events = Events()) events->OnStreamData(bytes, length);
}

void CRuvuvIvizudImpl::OnNewBuffer(SE_UAL::ISE_UAL_CircularBuffer* buffer) {
  if (m_startFlags.load() & (SE::_SStartParams::kConnectOnly | SE::_SStartParams::kRawStreamData | 0x80)) return;
  {
    SE_OSAL::SE_LockGuard g(m_requestLock.Get());
    m_circularBuffer = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>(buffer);
  }
  PostSelf(SE_PlayerMsg::StartMedia, 0);
}

// ---- self messages of the parts not built yet ----

void CRuvuvIvizudImpl::OnPendingSelfMessage(const SE::SMailBoxMessage& m) {
  if (m.messageId == SE_PlayerMsg::StartMedia) {
    StartMediaEngine();
    CSE_SMValue level;
    if (m_logAnalytics && SE::SE_Succeeded(SE_GetProperty(505, level))) m_logAnalytics->SE_SetProperty(5605, level);
  }
}

// ---- device events ----

void CRuvuvIvizudImpl::OnDeviceNotification() {
  if (!m_device) return;
  m_device->SE_GetEventMask();
  for (;;) {
    ISE_SMPropSet* event = nullptr;
    if (m_device->SE_GetEvent(&event) != SE::SE_SM_OK || !event) break;
    event->ReleaseRef();
  }
}
