#include "Logger/LogSender.h"

#include <vector>

#include "OSAL/Lock.h"

namespace SE_Logger {

CSE_LogSender* CSE_LogSender::GetInstance(SE_HTTP::SE_HttpManagerSlot& http, _LOG_SENDER_TYPE_E type,
                                          const CSE_UAL_Desc8& server) {
  return SE_MakeInit<CSE_LogSender>([&](CSE_LogSender* made) { return SE::SE_Succeeded(made->Init(http, server)); },
                                    type)
      .Detach();
}

SE::SE_Result CSE_LogSender::Init(SE_HTTP::SE_HttpManagerSlot& http, const CSE_UAL_Desc8& server) {
  if (server.Length() == 0) return SE_LOGGER_FAIL;
  m_server = server;
  if (m_server.Length() != server.Length()) return SE_LOGGER_FAIL;
  SE_HTTP::SE_AuthHTTPData noAuth;
  m_connection.Attach(SE_HTTP::ISE_HttpManager::SE_HttpCreateConnection(
      http, 0, this, nullptr, m_server, -1, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2, noAuth));
  m_queue.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_queueLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_processingLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_connection || !m_queue || !m_queueLock || !m_processingLock) return SE_LOGGER_FAIL;
  return SE_LOGGER_OK;
}

CSE_LogSender::~CSE_LogSender() {
  // The connection holds this sender as a plain listener: unregister it before the sender goes.
  if (m_connection && !m_closed.exchange(true)) m_connection->SE_InitiateClose();
  SE_Ref<SE_HTTP::ISE_HttpRequest>::Adopt(m_current.exchange(nullptr)).Reset();
  if (m_queue) {
    while (auto* info = static_cast<_SEND_DATA_INFO_X*>(m_queue->SE_Remove(0u))) FreeInfo(info, false);
  }
}

SE::SE_Result CSE_LogSender::GetServerName(CSE_UAL_Desc8& out) const {
  if (m_server.Length() == 0) return SE_LOGGER_FAIL;
  out = m_server;
  return SE_LOGGER_OK;
}

void CSE_LogSender::FreeInfo(_SEND_DATA_INFO_X* info, bool reported) {
  std::unique_ptr<_SEND_DATA_INFO_X> owned(info);
  if (!owned) return;
  if (!reported && owned->deleter) owned->deleter(owned->context);
  owned->listener.Reset();
  owned.reset();
}

SE::SE_Result CSE_LogSender::SendData(ISE_LogDataListener* listener, _LOG_TYPE_E logType, const CSE_UAL_Desc8& url,
                                      const CSE_UAL_Desc8& data, int32_t timeout, const void* context,
                                      ContextDeleter deleter, bool* queued) {
  if (queued) *queued = false;
  if (!listener) {
    if (deleter) deleter(context);
    return SE_LOGGER_FAIL;
  }
  std::unique_ptr<_SEND_DATA_INFO_X> made = SE_MakeUnique<_SEND_DATA_INFO_X>();
  if (!made) {
    if (deleter) deleter(context);
    return SE_LOGGER_FAIL;
  }
  _SEND_DATA_INFO_X* info = made.release();  // the queue's, or freed below by FreeInfo
  info->listener = SE_Ref<ISE_LogDataListener>(listener);
  info->logType = logType;
  info->url = url;
  info->data = data;
  info->timeout = timeout;
  info->context = context;
  info->deleter = deleter;
  SE::SE_Result r = SE_LOGGER_FAIL;
  {
    SE_OSAL::SE_LockGuard q(m_queueLock.Get());
    if (q && m_queue) r = m_queue->SE_Append(info);
  }
  if (SE::SE_Failed(r)) {
    FreeInfo(info, false);
    return r;
  }
  if (queued) *queued = true;
  return ProcessNextRequest();
}

SE::SE_Result CSE_LogSender::ProcessNextRequest() {
  _SEND_DATA_INFO_X* failed = nullptr;
  SE::SE_Result result = SE_LOGGER_OK;
  {
    SE_OSAL::SE_LockGuard processing(m_processingLock.Get());
    if (!processing) return SE_LOGGER_FAIL;
    SE_OSAL::SE_LockGuard queue(m_queueLock.Get());
    if (!queue) return SE_LOGGER_FAIL;
    if (m_current.load() || m_queue->SE_Count() == 0 || m_closed.load()) return 0;

    m_lastStatus.store(SE_LOGGER_FAIL);
    auto* info = static_cast<_SEND_DATA_INFO_X*>((*m_queue)[0]);
    SE_HTTP::EHttpRequestType method = SE_HTTP::SE_HTTP_GET;
    CSE_UAL_Desc8 path(info->url);
    bool known = true;
    if (info->logType == SE_LOG_TYPE_POST) {
      method = SE_HTTP::SE_HTTP_POST;
    } else if (info->logType == SE_LOG_TYPE_GET) {
      path += "/";
      path += info->data;
    } else {
      known = false;
    }

    SE::SE_Result sent = SE_LOGGER_FAIL;
    if (known) {
      SE_Ref<SE_HTTP::ISE_HttpRequest> request =
          SE_Ref<SE_HTTP::ISE_HttpRequest>::Adopt(m_connection->SE_HttpCreateRequest(&path, method, 0, nullptr));
      // No request now: the record stays at the head of the queue for the next SendData.
      if (!request) return SE_LOGGER_OK;
      sent = SE_LOGGER_OK;
      // A POST carries the record as its body.
      if (method == SE_HTTP::SE_HTTP_POST) sent = request->SE_HttpSetBody(info->data.Data(), info->data.Length());
      if (SE::SE_Succeeded(sent)) {
        // Current before sending: the worker may report on it before SE_HttpSendRequest returns.
        m_current.store(request.Get());
        sent = m_connection->SE_HttpSendRequest(request.Get(), info->timeout, kConnectTimeoutMs);
        if (SE::SE_Failed(sent)) m_current.store(nullptr);
      }
      if (SE::SE_Succeeded(sent)) {
        result = sent;
        request.Detach();  // m_current's now
      } else {
        request.Reset();
      }
    }
    if (SE::SE_Failed(sent)) {
      m_queue->SE_Remove(0u);
      failed = info;
      result = sent;
    }
  }
  // Reported with no lock of ours held: the listener may send, cancel or drop the sender from here.
  if (failed) failed->listener->OnSendDataComplete(failed->context, SE_SEND_FAILED);
  FreeInfo(failed, true);
  return result;
}

void CSE_LogSender::CancelAllRequests() {
  SE_Ref<SE_HTTP::ISE_HttpRequest> current;
  {
    SE_OSAL::SE_LockGuard processing(m_processingLock.Get());
    if (processing) current.Attach(m_current.exchange(nullptr));
  }
  // Outside the locks: the worker may be waiting for them inside OnHttpComplete, and closing the
  // connection waits for that callback to end.
  if (current) {
    if (m_connection) m_connection->SE_HttpCancelRequest(current.Get());
    current.Reset();
  }
  if (m_connection && !m_closed.exchange(true)) m_connection->SE_InitiateClose();

  std::vector<_SEND_DATA_INFO_X*> dropped;
  {
    SE_OSAL::SE_LockGuard processing(m_processingLock.Get());
    SE_OSAL::SE_LockGuard queue(m_queueLock.Get());
    if (processing && queue && m_queue) {
      while (auto* info = static_cast<_SEND_DATA_INFO_X*>(m_queue->SE_Remove(0u))) dropped.push_back(info);
    }
  }
  for (auto* info : dropped) FreeInfo(info, false);
}

void CSE_LogSender::OnHttpResponse(void*, SE_HTTP::ISE_HttpRequest* request, SE_HTTP::ISE_HttpResponse* response) {
  if (!request || !response || request != m_current.load()) return;
  // The status line of the final header block ("200 OK"); an interim "100 Continue" is passed over.
  CSE_UAL_Desc8 status;
  CSE_UAL_Desc8 noKey("");
  if (SE::SE_Failed(response->SE_HttpGetKeyValue(noKey, status, 1)) || !status.Data()) return;
  int32_t code = 0;
  bool digits = false;
  for (const char* p = status.Data(); *p >= '0' && *p <= '9' && code < 100000; ++p) {
    code = code * 10 + (*p - '0');
    digits = true;
  }
  if (digits) m_lastStatus.store(code);
}

void CSE_LogSender::OnHttpData(void*, SE_HTTP::ISE_HttpRequest*, const uint8_t*, uint32_t) {
  // Reply bodies are not used.
}

void CSE_LogSender::OnHttpComplete(void*, SE_HTTP::ISE_HttpRequest* request, SE::SE_Result result) {
  _SEND_DATA_INFO_X* done = nullptr;
  _SEND_STATUS_E status = SE_SEND_FAILED;
  // Held across the report: the listener may give back the last reference to this sender. A sender whose
  // count is already 0 is being destroyed on a thread that waits for this callback to end.
  SE_Ref<CSE_LogSender> self = TryAddRef() ? SE_Ref<CSE_LogSender>::Adopt(this) : SE_Ref<CSE_LogSender>();
  {
    SE_OSAL::SE_LockGuard processing(m_processingLock.Get());
    if (!processing) return;
    SE_OSAL::SE_LockGuard queue(m_queueLock.Get());
    if (!queue) return;
    if (!request || request != m_current.load()) return;
    done = static_cast<_SEND_DATA_INFO_X*>(m_queue->SE_Remove(0u));
    if (result == SE_HTTP::SE_HTTP_CANCELLED) {
      status = SE_SEND_CANCELLED;
    } else if (result == SE_HTTP::SE_HTTP_OK && m_lastStatus.load() == 200) {
      status = SE_SEND_DELIVERED;
    }
    SE_Ref<SE_HTTP::ISE_HttpRequest>::Adopt(m_current.exchange(nullptr)).Reset();  // request, m_current's
  }
  // Reported with no lock of ours held (see ProcessNextRequest).
  if (done) done->listener->OnSendDataComplete(done->context, status);
  FreeInfo(done, true);
  // After a failed transfer the queue waits for the next SendData.
  if (SE::SE_Succeeded(result)) ProcessNextRequest();
}

}  // namespace SE_Logger
