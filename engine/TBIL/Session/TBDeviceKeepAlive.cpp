// The session's side of keeping it alive and closing it: what the keep-alive object (TBIL/Session/
// TBKeepAlive.h) and the analytics object ask of the session (its ping request and the round-trip pings), and
// what the close part (TBIL/Session/TBDeviceClose.h) asks of it. A lost or failed control connection and the
// reconnection along the path are the connection part's (TBIL/Session/TBDeviceConnection.h).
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
