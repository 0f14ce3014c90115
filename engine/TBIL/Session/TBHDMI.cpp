/*
 * Keeps the device's last HDMI status report as separate atomics, serves it as read-only
 * properties and announces each report on the session's event queue. HandleHDMIStatusResponse does
 * the writing: it decodes the payload, stores the fields and then queues the event, so a listener
 * that reads the properties on the event finds that report already stored. SE_GetProperty fails
 * until a first message has arrived.
 */
#include "TBIL/Session/TBHDMI.h"

#include <new>

#include "Base/InterfaceTable.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;
namespace P = SE_TBHDMIProp;

CSE_TBHDMI* CSE_TBHDMI::SE_Create(ISE_TBEventQueue* session) { return SE_Make<CSE_TBHDMI>(session).Detach(); }

SE_Result CSE_TBHDMI::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBHDMI> kInterfaces[] = {
      SE_As<ISE_SMPropSet>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet),
      SE_As<ISE_SMPropSet>(SE_IID::TBHDMI), SE_As<ISE_SMPropSet>(SE_IID::TBHDMIImpl),
      SE_As<ISE_SMNotify>(SE_IID::SMNotify)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {kOk, kFail, kFail});
}

SE_Result CSE_TBHDMI::SE_EnumProperties(int32_t, int32_t&) { return kFail; }
SE_Result CSE_TBHDMI::SE_SetProperty(int32_t, CSE_SMValue) { return kFail; }

SE_Result CSE_TBHDMI::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  if (!m_received.load()) return kFail;
  switch (id) {
    case P::Connected: value = static_cast<uint32_t>(m_connected.load()); break;
    case P::VideoPresent: value = static_cast<uint32_t>(m_video.load()); break;
    case P::CopyProtection: value = static_cast<uint32_t>(m_copyProtection.load()); break;
    case P::CodeANotGiven: value = static_cast<uint32_t>(m_codeANotGiven.load()); break;
    case P::CodeBNotGiven: value = static_cast<uint32_t>(m_codeBNotGiven.load()); break;
    // A code keeps its last given value when a later report leaves it out, so it is current only
    // while its NotGiven property is 0.
    case P::CodeA: value = m_codeA.load(); break;
    case P::CodeB: value = m_codeB.load(); break;
    default: return kFail;
  }
  return kOk;
}

SE_Result CSE_TBHDMI::OnNotify(SParams& params) {
  SE_Ref<CSE_TBMsgRequest> request = SE_QueryInterface<CSE_TBMsgRequest>(params.sender, SE_IID::TBMsgRequest);
  if (!request) return SE::SE_TB_FAIL;
  if (params.messageId != SE_SMMsg::kRequestCompleted) return SE::SE_TB_FAIL;
  request->SE_RemoveNotify(this);
  return SE::SE_TB_OK;
}

void CSE_TBHDMI::SE_DetachSession() { m_session.store(nullptr); }

void CSE_TBHDMI::HandleHDMIStatusResponse(const uint8_t* message, uint32_t available, uint8_t reason) {
  if (!message) return;
  // Set before decoding: reads succeed from here on even if the header is unreadable or the valid
  // bit is clear, and the fields then keep their earlier values (0 at first).
  m_received.store(1);
  _tsSMTL_MsgHeader h;
  uint8_t p[12] = {};
  if (SE_ReadMsgHeader(message, available, h)) {
    uint32_t length = h.PayloadLength();
    if (length > available - _tsSMTL_MsgHeader::kSize) length = available - _tsSMTL_MsgHeader::kSize;
    CSE_UAL_ByteReader(message + _tsSMTL_MsgHeader::kSize, length).BytesZeroFilled(0, p, sizeof p);
  }
  if (SE_LoadLE32(p) & 1) {
    const uint8_t m = p[4], v = p[8];
    // A status bit counts only with its mask bit; without it the field becomes 0. With m = 0x42
    // and v = 0x43, connected and copy protection become 1 but video becomes 0.
    m_connected.store((m & 0x02) ? ((v >> 1) & 1) : 0);
    m_video.store((m & 0x01) ? (v & 1) : 0);
    m_copyProtection.store((m & 0x40) ? ((v >> 6) & 1) : 0);
    // One mask bit of the pair is enough. 0x08 gives code 1 and 0x04 gives code 2; 0x00 and 0x0C
    // count as not given.
    const uint8_t a = v & 0x0C;
    if ((m & 0x0C) && a == 0x08) {
      m_codeA.store(1);
      m_codeANotGiven.store(0);
    } else if ((m & 0x0C) && a == 0x04) {
      m_codeA.store(2);
      m_codeANotGiven.store(0);
    } else {
      m_codeANotGiven.store(1);
    }
    // The order is the reverse of code A's: the lower bit (0x10) gives 1, the higher (0x20) gives
    // 2.
    const uint8_t b = v & 0x30;
    if ((m & 0x30) && b == 0x10) {
      m_codeB.store(1);
      m_codeBNotGiven.store(0);
    } else if ((m & 0x30) && b == 0x20) {
      m_codeB.store(2);
      m_codeBNotGiven.store(0);
    } else {
      m_codeBNotGiven.store(1);
    }
  }
  // Reached without a valid report too, so the event is still queued then.
  ISE_TBEventQueue* session = m_session.load();
  if (!session) return;
  SE_Ref<CSE_SMPropSet> props = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  if (props) props->SE_SetProperty(SE_TBEventProp::Reason, CSE_SMValue(static_cast<uint32_t>(reason)));
  session->SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::Hdmi, props.Get());
}
