// The device session's messaging: offering each whole message of the control channel
// (TBIL/Session/TBControlChannel.h) to the pending requests (TBIL/Session/TBPendingRequests.h), and handing a
// device event that none consumed to the event decoder (TBIL/Session/TBDeviceEventDecoder.h).

#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"

// ---- set-up ----

void CSE_TBDevice::SE_AttachConnection(ISE_TB_Conn* connection) {
  m_connection = SE_Ref<ISE_TB_Conn>(connection);
  m_hasConnection.store(connection != nullptr);
  m_channel.SE_DropMessage();
  m_open.DropRelayReply();
}

// ---- routing of whole messages ----

void CSE_TBDevice::OnChannelMessage(ISE_SMData* message) {
  const bool consumed = m_pending.Offer(message);
  _tsSMTL_MsgHeader h;
  SE_ReadMsgHeader(message->SE_Data(), message->SE_ActualLength(), h);
  if (h.type == TAVRA_MSG_EVENT && !consumed) m_eventDecoder.OnDeviceEvent(message);
}
