#include "HTTP/SMHttpGetRequest.h"

#include "Base/SMResults.h"
#include "OSAL/Lock.h"
#include "SM/Error.h"

using namespace SE_HTTP;

CSE_SMHttpGetRequest::CSE_SMHttpGetRequest(ISE_SMExecContext* context, const CSE_UAL_Desc16& host,
                                           const CSE_UAL_Desc16& path, ISE_SMNotify* notify, ISE_TBIL* tbil)
    : CSE_SMRequest(context, notify), m_host(host), m_path(path), m_tbil(tbil) {}

CSE_SMHttpGetRequest::CSE_SMHttpGetRequest(ISE_SMExecContext* context, ISE_SMNotify* notify)
    : CSE_SMRequest(context, notify) {}

CSE_SMHttpGetRequest::~CSE_SMHttpGetRequest() {
  // No callback starts from here on (none could since the count reached 0); one in progress holds a
  // reference, so there is none now.
  if (m_life) m_life->SE_Forget();
  SE_Ref<ISE_HttpConnection> connection;
  SE_Ref<ISE_HttpRequest> request;
  {
    SE_OSAL::SE_LockGuard g(m_httpLock);
    connection = std::move(m_connection);
    request = std::move(m_request);
  }
  if (connection && request) connection->SE_HttpCancelRequest(request.Get());
  request.Reset();
  // After this no callback of the connection reaches the request (a running one is waited for).
  if (connection) connection->SE_InitiateClose();
}

void CSE_SMHttpGetRequest::CompleteWithError(int32_t operation, SE::SE_Result code) {
  SE_Ref<CSE_SMError> error = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(operation, code));
  SE_Complete(error.Get());
}

void CSE_SMHttpGetRequest::OnStart() {
  CSE_UAL_Desc8 host("");
  SE_ConvertDesc16ToDescr8(m_host, host);
  CSE_UAL_Desc8 path("");
  SE_ConvertDesc16ToDescr8(m_path, path);
  // The connection's worker holds this request across each callback, so the request is never called while
  // its owner's last release destroys it on another thread.
  m_life.Attach(SE_WeakLink::SE_Create(static_cast<ISE_Base*>(this)));
  if (!m_life || !m_http) {
    CompleteWithError(kOpSetupFailed, kSetupFailed);
    return;
  }
  SE_Ref<ISE_HttpConnection> connection = SE_Ref<ISE_HttpConnection>::Adopt(ISE_HttpManager::SE_HttpCreateConnection(
      *m_http, 0, this, nullptr, host, -1, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2, SE_AuthHTTPData(), m_life.Get()));
  if (!connection) {
    CompleteWithError(kOpSetupFailed, kSetupFailed);
    return;
  }
  SE_Ref<ISE_HttpRequest> request =
      SE_Ref<ISE_HttpRequest>::Adopt(connection->SE_HttpCreateRequest(&path, SE_HTTP_GET, 0, nullptr));
  {
    SE_OSAL::SE_LockGuard g(m_httpLock);
    m_connection = connection;
    m_request = request;
  }
  if (!request) {
    CompleteWithError(kOpSetupFailed, kSetupFailed);
    return;
  }
  request->SE_HttpReqAddHeader(CSE_UAL_Desc8("Connection"), CSE_UAL_Desc8("close"));
  m_active.store(request.Get());
  // A cancel that came before the start has already completed the request; nothing is sent then.
  if (SE_IsCompleted()) return;
  connection->SE_HttpSendRequest(request.Get(), kTotalTimeoutMs, kConnectTimeoutMs);
}

SE::SE_Result CSE_SMHttpGetRequest::SE_Cancel(SE::SE_Result code) {
  {
    SE_OSAL::SE_LockGuard g(m_httpLock);
    if (m_connection && m_request) m_connection->SE_HttpCancelRequest(m_request.Get());
  }
  return CSE_SMRequest::SE_Cancel(code);
}

void CSE_SMHttpGetRequest::OnExecQuit() {
  CSE_SMRequest::OnExecQuit();
  SE_Cancel(SE::SE_SM_CONTEXT_QUIT);
}

void CSE_SMHttpGetRequest::OnComplete() {
  SE_Ref<ISE_HttpConnection> connection;
  {
    SE_OSAL::SE_LockGuard g(m_httpLock);
    connection = std::move(m_connection);
  }
  // Each query has a connection (and a worker thread) of its own for its one transfer.
  if (connection) connection->SE_InitiateClose();
  connection.Reset();
  CSE_SMRequest::OnComplete();
}

void CSE_SMHttpGetRequest::OnCleanup() { CSE_SMRequest::OnCleanup(); }

// ---- HTTP callbacks (connection's worker) -------------------------------------------------------------

void CSE_SMHttpGetRequest::OnHttpResponse(void*, ISE_HttpRequest* request, ISE_HttpResponse* response) {
  if (!IsOurs(request) || !response) return;
  // The status line's text after its first space; with an interim block the final status line's.
  CSE_UAL_Desc8 status;
  if (response->SE_HttpGetKeyValue(CSE_UAL_Desc8(""), status, 1) == SE_HTTP_OK) {
    m_status.store(status.SE_Atoi());
    m_httpStatus.store(status.SE_Atoi());
  }
  if (response->SE_HttpGetContentLength() != 0 && !m_body) ISE_SMData::SE_SMNewData(m_body.Out());
}

void CSE_SMHttpGetRequest::OnHttpData(void*, ISE_HttpRequest* request, const uint8_t* data, uint32_t len) {
  if (!IsOurs(request) || !data || len == 0) return;
  if (!m_body) ISE_SMData::SE_SMNewData(m_body.Out());
  if (m_body) m_body->SE_Append(data, len);
}

void CSE_SMHttpGetRequest::OnHttpComplete(void*, ISE_HttpRequest* request, SE::SE_Result result) {
  if (!IsOurs(request)) return;
  if (result == SE_HTTP_CANCELLED) return;  // the framework's cancellation completes the request
  if (SE::SE_Succeeded(result)) {
    SE_Ref<ISE_SMData> body = std::move(m_body);
    SE_PostMessage(kMsgTransferDone, body.Get(), 0, 0, nullptr);
    return;
  }
  // Every failure completes with the HTTP layer's own code, never with 0 or an HTTP status.
  m_status.store(result);
  SE_PostMessage(kMsgTransferFailed, nullptr, 0, 0, nullptr);
}

// ---- framework thread -----------------------------------------------------------------------------------

ISE_SMError* CSE_SMHttpGetRequest::OnResponse(ISE_BaseEx* data) {
  SE_SetData(data);
  return nullptr;
}

SE::SE_Result CSE_SMHttpGetRequest::OnNotify(SParams& params) {
  SE::SE_Result handled = CSE_SMRequest::OnNotify(params);
  if (params.sender != static_cast<ISE_BaseEx*>(this)) return handled;
  switch (params.messageId) {
    case kMsgTransferFailed:
      if (!SE_IsCompleted()) CompleteWithError(0, m_status.load());
      return SE::SE_SM_OK;
    case kMsgTransferDone:
      if (!SE_IsCompleted()) {
        SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(OnResponse(params.data));
        SE_Complete(error.Get());
      }
      return SE::SE_SM_OK;
    default:
      return handled;
  }
}
