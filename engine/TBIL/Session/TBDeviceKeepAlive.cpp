// The session's side of keeping it alive and ending it: what the keep-alive object (TBIL/Session/
// TBKeepAlive.h) asks of the session (its ping request, its connection and close state, the reconnection
// along the path), what a lost or failed control connection does, and what the close part
// (TBIL/Session/TBDeviceClose.h) asks of it.
#include <new>

#include "OSAL/Lock.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

// ---- pings ----

CSE_TBRequest* CSE_TBDevice::KeepAliveNewPing() { return CSE_TBMsgRequest::SE_Create(this, nullptr, TAVRA_MSG_PING); }

// The pings of a round-trip measurement belong to the session's thread.
void CSE_TBDevice::PingForRoundTrip() {
  if (OnContext()) {
    m_keepAlive.PingIfNeeded();
    return;
  }
  SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(PostCall([this] { m_keepAlive.PingIfNeeded(); }));
}

void CSE_TBDevice::OnRoundTripMeasured() { SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::RoundTrip, nullptr); }

// ---- closing ----

void CSE_TBDevice::CloseStopTraffic() {
  const SE_Ref<ISE_TBCPS> selector = m_path.Selector();
  if (selector) selector->SE_Stop();
  m_stream.Stop();
}

// ---- connection loss ----

void CSE_TBDevice::OnConnectionFailed(ISE_SMError* error) {
  m_open.DropRelayReply();
  if (SE_GetFlags(SE_TBFlag::Reconnecting)) {
    m_keepAlive.OnConnectionReopen(error);
    return;
  }
  if (m_routing.Connection()) {
    OnConnectionError(error);
    return;
  }
  OnConnectionClosed(error);
}

void CSE_TBDevice::OnConnectionError(ISE_SMError* error) {
  const SE_Ref<ISE_TBCPS> selector = m_path.Selector();
  if (selector) selector->SE_Close(1, error);
  SE_Ref<CSE_SMPropSet> props = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  if (props && error) props->SE_SetProperty(SE_TBEventProp::Error, CSE_SMValue(static_cast<ISE_BaseEx*>(error)));
  SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::ConnectionError, props.Get());
}

void CSE_TBDevice::OnConnectionClosed(ISE_SMError* error) {
  SE_CloseConnection();
  if (m_open.OnConnectionClosed(error) || m_close.OnConnectionClosed(error)) {
    // A running open ends, or goes on along the next path; a running close completes with the error.
  } else if (!SE_GetFlags(SE_TBFlag::Reconnecting)) {
    SignalCloseWith(error);
  }
  m_keepAlive.DisarmStall();
}

// The reconnect timer of the keep-alive object expired: the connection is made again along the path.
void CSE_TBDevice::KeepAliveReconnect() {
  SE_SetFlags(SE_TBFlag::Reconnecting, 1);
  SE_CloseConnection();
  SE_Ref<ISE_SMPropSet> record = m_props.DeviceRecord();
  SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(m_open.ConnectTo(record.Get()));
  if (posting) SignalCloseWith(posting.Get());
}
