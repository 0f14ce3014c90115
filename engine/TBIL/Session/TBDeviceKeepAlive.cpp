// Keeping a device session alive and ending it: the pings and their budget, what a lost or failed control
// connection does, the reconnection window, the stall timer of a stream that stopped, and the orderly
// close with message 104.
#include <new>

#include "OSAL/Lock.h"
#include "OSAL/Sys.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBILResults.h"
#include "UAL/Settings.h"

using SE::SE_Result;

namespace {

constexpr uint32_t kProductWithStreamTimeout = 9;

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

void CSE_TBDevice::SE_PingIfNeeded() {
  if (m_pingMsg || !m_connection) return;
  SE_Ref<CSE_TBMsgRequest> ping =
      SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(this, nullptr, TAVRA_MSG_PING));
  if (!ping) return;
  m_pingMsg = ping;
  SE_SubmitRequest(ping.Get());
}

void CSE_TBDevice::OnPingComplete(CSE_TBMsgRequest* ping) {
  // A ping without a response time (it failed) counts as 0 ms.
  uint32_t ms = 0;
  if (!ping || !ping->SE_GetResponseTime(ms)) ms = 0;
  m_analytics.OnRoundTripSample(ms);
  m_pingMsg.Reset();
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(ping));
  if (error) {
    if (m_pingBudget > 0) --m_pingBudget;
    if (m_pingBudget == 0) OnConnectionClosed(error.Get());
    return;
  }
  m_pingBudget = kPingBudget;
  if (m_analytics.IsMeasuringRoundTrip() && m_connection) SE_PingIfNeeded();
}

// The pings of a round-trip measurement belong to the session's thread.
void CSE_TBDevice::PingForRoundTrip() {
  if (OnContext()) {
    SE_PingIfNeeded();
    return;
  }
  SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(SE_PostMessage(SE::SE_TBMsg::kPingNow, nullptr, 0));
}

void CSE_TBDevice::OnRoundTripMeasured() { SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::RoundTrip, nullptr); }

bool CSE_TBDevice::OnKeepAliveSlotComplete(ISE_SMRequest* request) {
  if (!request) return false;
  if (m_pingMsg && request == static_cast<ISE_SMRequest*>(m_pingMsg.Get())) {
    SE_Ref<CSE_TBMsgRequest> ping = m_pingMsg;
    OnPingComplete(ping.Get());
    return true;
  }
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
  const SE_Ref<ISE_TBCPS> selector = Selector();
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

// ---- connection loss ----

void CSE_TBDevice::OnConnectionFailed(ISE_SMError* error) {
  m_relayBuffer.Reset();
  if (SE_GetFlags(SE_TBFlag::Reconnecting)) {
    OnConnectionReopen(error);
    return;
  }
  if (m_connection) {
    const SE_Ref<ISE_TBCPS> selector = Selector();
    if (selector) selector->SE_Close(1, error);
    OnConnectionError(error);
    return;
  }
  OnConnectionClosed(error);
}

void CSE_TBDevice::OnConnectionError(ISE_SMError* error) {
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
  m_stallTimer = false;
}

void CSE_TBDevice::OnConnectionReopen(ISE_SMError* error) {
  if (m_closeRequest || m_closeMsg) return;
  SE_Ref<ISE_SMError> reason(error);
  if (m_channel.SE_GetSessionId() != 0) {
    const uint32_t now = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
    if (m_reconnectStart == 0) m_reconnectStart = now == 0 ? 1 : now;
    if (now - m_reconnectStart < kReconnectWindowMs + 1) {
      if (m_context) m_context->SE_SetTimer(this, SE_TIMER_RECONNECT, kReconnectDelayMs);
      return;
    }
    if (m_context) m_context->SE_KillTimer(this, SE_TIMER_RECONNECT);
  }
  if (!reason)
    reason = SE_Ref<ISE_SMError>::Adopt(
        NewError(SE::SE_TBOp::kSessionState, SE::SE_TB_SESSION_ID_CHANGED, SE::SE_TB_EX_SESSION_ID_CHANGED));
  SignalCloseWith(reason.Get());
}

void CSE_TBDevice::OnTimerReconnect() {
  if (m_context) m_context->SE_KillTimer(this, SE_TIMER_RECONNECT);
  SE_SetFlags(SE_TBFlag::Reconnecting, 1);
  SE_CloseConnection();
  SE_Ref<ISE_SMPropSet> record;
  {
    SE_OSAL::SE_LockGuard g(m_propLock);
    record = m_deviceRecord;
  }
  SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(SE_ConnectTo(record.Get()));
  if (posting) SignalCloseWith(posting.Get());
}

// ---- a stalled stream ----

void CSE_TBDevice::OnStreamError() {
  if (m_stallTimer) return;
  m_stallTimer = true;
  const int32_t ms = SE_UAL::SE_Settings::GetInt(SE_UAL::SE_SettingKey::StreamStallMs, static_cast<int32_t>(kStallMs));
  if (m_context) m_context->SE_SetTimer(this, SE_TIMER_STALL, ms > 0 ? static_cast<uint32_t>(ms) : kStallMs);
}

void CSE_TBDevice::SE_HandleStreamTimeOut() {
  CSE_SMValue product;
  if (SE::SE_Succeeded(SE_GetProperty(200, product)) && static_cast<uint32_t>(product) == kProductWithStreamTimeout) {
    OnConnectionReopen(nullptr);
    return;
  }
  OnStreamError();
}

void CSE_TBDevice::OnStallTimeout() {
  if (m_context) m_context->SE_KillTimer(this, SE_TIMER_STALL);
  if (!m_stallTimer) return;
  m_stallTimer = false;
  if (!m_connection) return;
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kReceive, SE::SE_TB_FAIL));
  const SE_Ref<ISE_TBCPS> selector = Selector();
  if (selector) selector->SE_Close(1, error.Get());
  OnConnectionError(error.Get());
}
