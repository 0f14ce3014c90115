// The orderly close of a device session: the close request, message 104 and the close timer.
#include "TBIL/Session/TBDeviceClose.h"

#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDeviceFlags.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

namespace {

// The close request: its start runs the close on the session's thread; it succeeds once the close message
// (104) has completed, whatever the device answered.
class CSE_TBCloseRequest final : public CSE_TBRequest {
 public:
  static CSE_TBCloseRequest* SE_Create(ISE_TBDeviceCloseHost* host, CSE_TBDeviceClose* part, ISE_SMNotify* listener,
                                       uint32_t ms) {
    return SE_Make<CSE_TBCloseRequest>(host, part, listener, ms).Detach();
  }
  uint32_t Timeout() const { return m_timeout; }
  void SE_SetCloseMessage(CSE_TBMsgRequest* msg) { m_message = SE_Ref<CSE_TBMsgRequest>(msg); }

 protected:
  void OnStart() override {
    if (SE_IsCompleted()) return;
    m_part->OnStart(this);
  }
  void OnSubRequestComplete(ISE_SMRequest* sub) override {
    CSE_TBRequest::OnSubRequestComplete(sub);
    if (!m_message || sub != static_cast<ISE_SMRequest*>(m_message.Get())) return;
    m_message.Reset();
    SE_Complete(nullptr);
  }

 private:
  SE_MAKE_FRIENDS;
  CSE_TBCloseRequest(ISE_TBDeviceCloseHost* host, CSE_TBDeviceClose* part, ISE_SMNotify* listener, uint32_t ms)
      : CSE_TBRequest(host, listener),
        m_host(host),
        m_part(part),
        m_timeout(ms == 0 ? CSE_TBDeviceClose::kCloseTimeoutMs : ms) {
    SE_SetTimeout(m_timeout);
  }
  ~CSE_TBCloseRequest() override = default;

  // The session, held while the request lives; the part is its member.
  SE_Ref<ISE_TBDeviceCloseHost> m_host;
  CSE_TBDeviceClose* m_part;
  SE_Ref<CSE_TBMsgRequest> m_message;
  uint32_t m_timeout;
};

}  // namespace

SE_Result CSE_TBDeviceClose::Close(uint32_t ms, ISE_SMNotify* listener, ISE_SMRequest** out) {
  if (!listener && !out) {
    SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(m_host.SE_GetConfig());
    if (!config) return SE::SE_TB_OK;
  }
  SE_Ref<CSE_TBCloseRequest> request =
      SE_Ref<CSE_TBCloseRequest>::Adopt(CSE_TBCloseRequest::SE_Create(&m_host, this, listener, ms));
  if (!request) return SE::SE_Code(0x80020002);
  if (out) {
    request->AddRef();
    *out = static_cast<ISE_SMRequest*>(request.Get());
  }
  const SE_Result r = m_host.SE_SubmitRequest(request.Get());
  return SE::SE_Failed(r) ? r : SE::SE_TB_OK;
}

void CSE_TBDeviceClose::OnStart(CSE_TBRequest* request) {
  auto* close = dynamic_cast<CSE_TBCloseRequest*>(request);
  if (!close) return;
  m_host.CloseStopTraffic();
  if (!m_host.SE_GetFlags(SE_TBFlag::Open)) {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(
        CSE_SMError::SE_CreateError(SE::SE_TBOp::kSessionState, SE::SE_TB_SESSION_NOT_OPEN));
    close->SE_Complete(e.Get());
    return;
  }
  m_timeoutMs = close->Timeout();
  ISE_SMExecContext* context = m_host.SE_GetExecContext();
  if (m_timeoutMs != CSE_SMRequest::kNoTimeout && context) context->SE_SetTimer(&m_host, kTimer, m_timeoutMs);
  m_host.SE_SetFlags(SE_TBFlag::Open, 0);
  m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::CloseBegan, nullptr);
  m_request = SE_Ref<CSE_TBRequest>(request);
  m_pending.store(true);
  if (m_host.SE_GetSessionId() == 0) {
    close->SE_Complete(nullptr);
    return;
  }
  SE_Ref<CSE_TBMsgRequest> msg =
      SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(&m_host, nullptr, TAVRA_MSG_SESSION_CLOSE_TB));
  if (!msg) {
    close->SE_Complete(nullptr);
    return;
  }
  msg->SE_SetTimeout(kCloseMsgTimeoutMs);
  m_message = msg;
  close->SE_SetCloseMessage(msg.Get());
  close->SE_SubmitRequest(msg.Get());
}

bool CSE_TBDeviceClose::OnRequestComplete(ISE_SMRequest* request) {
  if (!request) return false;
  if (m_message && request == static_cast<ISE_SMRequest*>(m_message.Get())) {
    m_host.CloseForgetSessionId();
    m_message.Reset();
    return true;
  }
  if (m_request && request == static_cast<ISE_SMRequest*>(m_request.Get())) {
    m_request.Reset();
    m_pending.store(false);
    // A close that ran out of time ends the session as the close timer would: {105, 0x80030011}, whichever
    // of the two expires first.
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request));
    if (error && error->SE_GetCode() == SE::SE_TB_TIMED_OUT) {
      m_host.CloseWith(SE::SE_TBOp::kClose, SE::SE_TB_TIMED_OUT, 0);
      return true;
    }
    m_host.SignalCloseWith(nullptr);
    return true;
  }
  return false;
}

bool CSE_TBDeviceClose::OnTimer(uint32_t id) {
  if (id != kTimer) return false;
  StopTimer();
  m_host.CloseWith(SE::SE_TBOp::kClose, SE::SE_TB_TIMED_OUT, 0);
  return true;
}

bool CSE_TBDeviceClose::OnConnectionClosed(ISE_SMError* error) {
  if (!m_request) return false;
  SE_Ref<CSE_TBRequest> close = m_request;
  close->SE_Complete(error);
  return true;
}

// The context's quit stops every timer: a close that was already running would then wait for a reply that
// may never come, and the context, which waits for the session to leave, would never end. The close gets
// its time-out again, counted from now, once the quit has been handled.
void CSE_TBDeviceClose::RearmTimer() {
  ISE_SMExecContext* context = m_host.SE_GetExecContext();
  if (m_request && m_timeoutMs != CSE_SMRequest::kNoTimeout && context)
    context->SE_SetTimer(&m_host, kTimer, m_timeoutMs);
}

void CSE_TBDeviceClose::StopTimer() {
  if (ISE_SMExecContext* context = m_host.SE_GetExecContext()) context->SE_KillTimer(&m_host, kTimer);
}
