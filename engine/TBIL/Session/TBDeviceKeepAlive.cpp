// The session's side of keeping it alive and ending it: what the keep-alive object (TBIL/Session/
// TBKeepAlive.h) asks of the session (its ping request, its connection and close state, the reconnection
// along the path), what a lost or failed control connection does, and the orderly close with message 104.
#include <new>

#include "OSAL/Lock.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

namespace {

// The close request: its start runs the close on the session's thread; it succeeds once the close message
// (104) has completed, whatever the device answered.
class CSE_TBCloseRequest final : public CSE_TBRequest {
 public:
  static CSE_TBCloseRequest* SE_Create(CSE_TBDevice* device, ISE_SMNotify* listener, uint32_t ms) {
    return SE_Make<CSE_TBCloseRequest>(device, listener, ms).Detach();
  }
  uint32_t Timeout() const { return m_timeout; }
  void SE_SetCloseMessage(CSE_TBMsgRequest* msg) { m_message = SE_Ref<CSE_TBMsgRequest>(msg); }

 protected:
  void OnStart() override {
    if (SE_IsCompleted()) return;
    m_device->OnRequestClose(this);
  }
  void OnSubRequestComplete(ISE_SMRequest* sub) override {
    CSE_TBRequest::OnSubRequestComplete(sub);
    if (!m_message || sub != static_cast<ISE_SMRequest*>(m_message.Get())) return;
    m_message.Reset();
    SE_Complete(nullptr);
  }

 private:
  SE_MAKE_FRIENDS;
  CSE_TBCloseRequest(CSE_TBDevice* device, ISE_SMNotify* listener, uint32_t ms)
      : CSE_TBRequest(device, listener), m_device(device), m_timeout(ms == 0 ? CSE_TBDevice::kCloseTimeoutMs : ms) {
    SE_SetTimeout(m_timeout);
  }
  ~CSE_TBCloseRequest() override = default;

  SE_Ref<CSE_TBDevice> m_device;
  SE_Ref<CSE_TBMsgRequest> m_message;
  uint32_t m_timeout;
};

ISE_SMError* NewError(int32_t operation, SE_Result code, int32_t exCode = 0) {
  return CSE_SMError::SE_CreateError(operation, code, exCode);
}

}  // namespace

// ---- pings ----

CSE_TBRequest* CSE_TBDevice::KeepAliveNewPing() { return CSE_TBMsgRequest::SE_Create(this, nullptr, TAVRA_MSG_PING); }

// The pings of a round-trip measurement belong to the session's thread.
void CSE_TBDevice::PingForRoundTrip() {
  if (OnContext()) {
    m_keepAlive.PingIfNeeded();
    return;
  }
  SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(SE_PostMessage(SE::SE_TBMsg::kPingNow, nullptr, 0));
}

void CSE_TBDevice::OnRoundTripMeasured() { SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::RoundTrip, nullptr); }

bool CSE_TBDevice::OnKeepAliveSlotComplete(ISE_SMRequest* request) {
  if (!request) return false;
  if (m_keepAlive.OnRequestComplete(request)) return true;
  if (m_closeMsg && request == static_cast<ISE_SMRequest*>(m_closeMsg.Get())) {
    m_channel.SE_SetSessionId(0);
    m_closeMsg.Reset();
    return true;
  }
  if (m_closeRequest && request == static_cast<ISE_SMRequest*>(m_closeRequest.Get())) {
    m_closeRequest.Reset();
    m_closePending.store(false);
    // A close that ran out of time ends the session as the close timer would: {105, 0x80030011}, whichever
    // of the two expires first.
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request));
    if (error && error->SE_GetCode() == SE::SE_TB_TIMED_OUT) {
      CloseWith(SE::SE_TBOp::kClose, SE::SE_TB_TIMED_OUT, 0);
      return true;
    }
    SignalCloseWith(nullptr);
    return true;
  }
  return false;
}

// ---- closing ----

SE_Result CSE_TBDevice::SE_Close(uint32_t ms, ISE_SMNotify* listener, ISE_SMRequest** out) {
  if (!listener && !out) {
    SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
    if (!config) return SE::SE_TB_OK;
  }
  SE_Ref<CSE_TBCloseRequest> request = SE_Ref<CSE_TBCloseRequest>::Adopt(CSE_TBCloseRequest::SE_Create(this, listener, ms));
  if (!request) return SE::SE_Code(0x80020002);
  if (out) {
    request->AddRef();
    *out = static_cast<ISE_SMRequest*>(request.Get());
  }
  const SE_Result r = SE_SubmitRequest(request.Get());
  return SE::SE_Failed(r) ? r : SE::SE_TB_OK;
}

void CSE_TBDevice::OnRequestClose(CSE_TBRequest* request) {
  auto* close = dynamic_cast<CSE_TBCloseRequest*>(request);
  if (!close) return;
  const SE_Ref<ISE_TBCPS> selector = m_path.Selector();
  if (selector) selector->SE_Stop();
  SE_Ref<ISE_TBStream> stream = Stream();
  if (stream) stream->SE_Stop(nullptr, nullptr);
  if (!SE_GetFlags(SE_TBFlag::Open)) {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kSessionState, SE::SE_TB_SESSION_NOT_OPEN));
    close->SE_Complete(e.Get());
    return;
  }
  m_closeTimeoutMs = close->Timeout();
  if (m_closeTimeoutMs != CSE_SMRequest::kNoTimeout && m_context)
    m_context->SE_SetTimer(this, SE_TIMER_CLOSE, m_closeTimeoutMs);
  SE_SetFlags(SE_TBFlag::Open, 0);
  SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::CloseBegan, nullptr);
  m_closeRequest = SE_Ref<CSE_TBRequest>(request);
  m_closePending.store(true);
  if (m_channel.SE_GetSessionId() == 0) {
    close->SE_Complete(nullptr);
    return;
  }
  SE_Ref<CSE_TBMsgRequest> msg =
      SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(this, nullptr, TAVRA_MSG_SESSION_CLOSE_TB));
  if (!msg) {
    close->SE_Complete(nullptr);
    return;
  }
  msg->SE_SetTimeout(kCloseMsgTimeoutMs);
  m_closeMsg = msg;
  close->SE_SetCloseMessage(msg.Get());
  close->SE_SubmitRequest(msg.Get());
}

// The context's quit stops every timer: a close that was already running would then wait for a reply that
// may never come, and the context, which waits for the session to leave, would never end. The close gets
// its time-out again, counted from now, once the quit has been handled.
void CSE_TBDevice::RearmCloseTimer() {
  if (m_closeRequest && m_closeTimeoutMs != CSE_SMRequest::kNoTimeout && m_context)
    m_context->SE_SetTimer(this, SE_TIMER_CLOSE, m_closeTimeoutMs);
}

// ---- connection loss ----

void CSE_TBDevice::OnConnectionFailed(ISE_SMError* error) {
  m_relayBuffer.Reset();
  if (SE_GetFlags(SE_TBFlag::Reconnecting)) {
    m_keepAlive.OnConnectionReopen(error);
    return;
  }
  if (m_connection) {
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
  if (m_openRequest) {
    if (!IsNextConnectRequired()) CompleteOpen(error);
    m_openMsg.Reset();
  } else if (m_closeRequest) {
    SE_Ref<CSE_TBRequest> close = m_closeRequest;
    close->SE_Complete(error);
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
  SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(SE_ConnectTo(record.Get()));
  if (posting) SignalCloseWith(posting.Get());
}
