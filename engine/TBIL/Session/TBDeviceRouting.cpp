// The received side of the device session's control connection (TBIL/Session/TBDeviceRouting.h).
#include "TBIL/Session/TBDeviceRouting.h"

#include <utility>

#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBDeviceEventDecoder.h"
#include "TBIL/Session/TBPendingRequests.h"
#include "TBIL/Session/TBWire.h"

void CSE_TBDeviceRouting::Attach(ISE_TB_Conn* connection) {
  m_connection = SE_Ref<ISE_TB_Conn>(connection);
  m_hasConnection.store(connection != nullptr);
  m_parts.channel.SE_DropMessage();
}

SE_Ref<ISE_TB_Conn> CSE_TBDeviceRouting::Detach() {
  SE_Ref<ISE_TB_Conn> connection = std::move(m_connection);
  m_hasConnection.store(false);
  m_parts.channel.SE_DropMessage();
  return connection;
}

void CSE_TBDeviceRouting::OnControlBytes(ISE_TB_Conn* connection, ISE_SMData* data) {
  if (!m_connection || connection != m_connection.Get() || !m_host.RouteOnPath(connection)) return;
  if (!data) return;
  // The relay's reply to the relay-instance line stands in for message framing until it is settled.
  if (m_host.RouteRelayReply(data)) return;
  m_parts.channel.OnReceivedData(data);
}

void CSE_TBDeviceRouting::OnChannelMessage(ISE_SMData* message) {
  const bool consumed = m_parts.pending.Offer(message);
  _tsSMTL_MsgHeader h;
  SE_ReadMsgHeader(message->SE_Data(), message->SE_ActualLength(), h);
  if (h.type == TAVRA_MSG_EVENT && !consumed) m_parts.decoder.OnDeviceEvent(message);
}
