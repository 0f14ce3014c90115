#include "HTTP/HttpConnection.h"

#include <new>
#include <utility>

#include "HTTP/HttpExpiry.h"
#include "HTTP/HttpRequest.h"
#include "NAL/ReservedName.h"
#include "OSAL/Lock.h"
#include "OSAL/OSALResults.h"
#include "UAL/Settings.h"

namespace SE_HTTP {
namespace {

CSE_UAL_Desc8 Narrow(const CSE_UAL_Desc16& text) {
  CSE_UAL_Desc8 out("");
  SE_ConvertDesc16ToDescr8(text, out);
  return out;
}

// The folder of the system's trusted certificates as libcurl was built to use it (Debian: /etc/ssl/certs).
const char* SystemCaFolder() {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  return v && v->capath ? v->capath : "/etc/ssl/certs";
}

}  // namespace

CSE_HttpConnection::CSE_HttpConnection(CSE_HttpManager* manager, uint8_t kind, ISE_HttpListener* listener,
                                       void* context)
    : m_listener(listener), m_context(context), m_kind(kind), m_manager(manager) {}

CSE_HttpConnection::~CSE_HttpConnection() {
  // The last reference goes only after the worker has ended (it holds one while it runs) or never ran.
  m_thread.Reset();
  for (SE_Ref<CSE_HttpRequest>& r : m_queue) r.Reset();
  m_queue.clear();
  if (m_curl) curl_easy_cleanup(m_curl);
  m_authPassword.SE_Wipe();
}

CSE_HttpConnection* CSE_HttpConnection::SE_Create(CSE_HttpManager* manager, uint8_t kind, ISE_HttpListener* listener,
                                                  void* context, const CSE_UAL_Desc8& host, int16_t port,
                                                  SE_OSAL::ISE_OSAL_Thread::EThreadPriority priority,
                                                  const SE_AuthHTTPData& auth, SE_WeakLink* listenerLife) {
  if (!manager || !listener || host.Length() == 0) return nullptr;
  SE_Ref<CSE_HttpConnection> c = SE_Make<CSE_HttpConnection>(manager, kind, listener, context);
  if (!c) return nullptr;
  // Everything the worker reads is in place before it starts.
  c->m_host = host;
  c->m_port = port;
  c->m_listenerLife = SE_Ref<SE_WeakLink>(listenerLife);
  c->m_proxy = manager->Proxy();
  c->m_userAgent = manager->UserAgent();
  c->m_caFile = manager->CaFile();
  if (c->m_caFile.Length() == 0) c->m_caFile = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::HttpCaFile);
  c->m_authScheme = auth.m_scheme;
  c->m_authUser = Narrow(auth.m_user);
  c->m_authPassword = Narrow(auth.m_password);
  if (c->m_host.Length() != host.Length()) return nullptr;
  c->m_startedEvent.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  c->m_queueEvent.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  if (!c->m_queueEvent) return nullptr;
  if (!c->m_startedEvent) return nullptr;
  c->m_thread.Attach(SE_OSAL::ISE_OSAL_Thread::SE_CreateThread(*c));
  if (!c->m_thread) return nullptr;
  c->m_thread->SE_SetThreadPriority(priority);
  c->m_startedEvent->SE_Wait();
  if (!c->m_startOk) {
    // The worker could not make its libcurl handle and has ended (or is ending) on its own.
    c->m_thread->SE_WaitTillThreadCloses();
    return nullptr;
  }
  return c.Detach();
}

// ---- requests -------------------------------------------------------------------------------------------

CSE_HttpRequest* CSE_HttpConnection::Own(ISE_HttpRequest* request) const {
  auto* r = static_cast<CSE_HttpRequest*>(request);
  return r && r->m_connection == this ? r : nullptr;
}

ISE_HttpRequest* CSE_HttpConnection::SE_HttpCreateRequest(const CSE_UAL_Desc8* objectName, EHttpRequestType type,
                                                          uint8_t cacheable, const _SSE_Time* expiry) {
  if (!objectName || m_stopping.load()) return nullptr;
  return CSE_HttpRequest::SE_Create(this, *objectName, type, cacheable != 0, expiry);
}

ISE_HttpRequest* CSE_HttpConnection::SE_HttpCloneRequest(ISE_HttpRequest* source, uint8_t copyHeaders,
                                                         uint8_t copyBody) {
  auto* src = static_cast<CSE_HttpRequest*>(source);
  if (!src || (copyHeaders != 1 && copyBody != 1) || m_stopping.load()) return nullptr;
  if (src->RefusedInCallback("cloning")) return nullptr;
  SE_OSAL::SE_LockGuard g(src->m_lock);
  SE_Ref<CSE_HttpRequest> clone =
      SE_Ref<CSE_HttpRequest>::Adopt(CSE_HttpRequest::SE_Create(this, src->m_objectName, src->m_type, false, nullptr));
  if (!clone) return nullptr;
  if (copyHeaders == 1) {
    for (curl_slist* l = src->m_headers; l; l = l->next) {
      curl_slist* list = curl_slist_append(clone->m_headers, l->data);
      if (!list) return nullptr;
      clone->m_headers = list;
    }
  }
  if (copyBody == 1) {
    try {
      clone->m_body = src->m_body;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return clone.Detach();
}

SE::SE_Result CSE_HttpConnection::SE_HttpSendRequest(ISE_HttpRequest* request, int32_t totalTimeoutMs,
                                                     int32_t connectTimeoutMs) {
  CSE_HttpRequest* r = Own(request);
  if (!r || r->RefusedInCallback("sending again")) return SE_HTTP_FAIL;
  bool wake = false;
  {
    SE_OSAL::SE_LockGuard g(m_queueLock);
    if (m_stop) return SE_HTTP_FAIL;
    {
      SE_OSAL::SE_LockGuard rg(r->m_lock);
      r->m_totalTimeout = totalTimeoutMs;
      r->m_connectTimeout = connectTimeoutMs;
    }
    try {
      m_queue.push_back(SE_Ref<CSE_HttpRequest>(r));
    } catch (const std::bad_alloc&) {
      return SE_HTTP_FAIL;
    }
    wake = std::exchange(m_workerIdle, false);
  }
  // Woken after the lock is given up, so that the worker does not wake only to wait for it. (The caller's
  // reference keeps the connection alive.)
  if (wake) m_queueEvent->SE_Signal();
  return SE_HTTP_OK;
}

void CSE_HttpConnection::SE_HttpCancelRequest(ISE_HttpRequest* request) {
  CSE_HttpRequest* r = Own(request);
  if (!r) return;
  SE_OSAL::SE_LockGuard g(m_queueLock);
  r->Cancel();
}

void CSE_HttpConnection::SE_GetHostName(CSE_UAL_Desc8& out) { out = m_host; }

// ---- stopping -------------------------------------------------------------------------------------------

void CSE_HttpConnection::SE_StopThread() {
  bool wake = false;
  {
    SE_OSAL::SE_LockGuard g(m_queueLock);
    if (m_stop) return;
    m_stop = true;
    m_stopping.store(true);
    wake = std::exchange(m_workerIdle, false);
  }
  if (wake) m_queueEvent->SE_Signal();
}

void CSE_HttpConnection::WaitEnded() {
  if (m_thread && m_thread->SE_IsCurrent() != 1) m_thread->SE_WaitTillThreadCloses();
}

void CSE_HttpConnection::SE_Close() {
  if (m_stopping.load()) return;
  SE_StopThread();
  WaitEnded();
}

void CSE_HttpConnection::SE_InitiateClose() {
  bool wasStopping = m_stopping.load();
  SE_StopThread();
  bool hadCurrent = false;
  bool inCompletion = false;
  SE_Ref<CSE_HttpRequest> callingOut;  // the current request while the worker calls the listener
  {
    SE_OSAL::SE_LockGuard g(m_currentLock);
    if (m_current) {
      hadCurrent = true;
      SE_OSAL::SE_LockGuard rg(m_current->m_lock);
      m_current->m_listenerRegistered = false;
      inCompletion = m_current->m_inCompletion;
      if (m_current->m_callingOut && !m_current->m_callout.HeldHere()) callingOut = SE_Ref<CSE_HttpRequest>(m_current);
    }
    // No new callback reaches the user from here on.
    m_listener.store(nullptr);
  }
  // A listener call under way on the worker ends before this returns (waited for with no lock held, since
  // the listener may call into the connection meanwhile); from inside that call it is not waited for.
  if (callingOut) callingOut->WaitCalloutEnded();
  if (wasStopping) return;
  // A worker busy with a transfer ends on its own when the transfer does; one inside OnHttpComplete is
  // waited for unless this call comes from that callback.
  if (!hadCurrent || inCompletion) WaitEnded();
}

// ---- the worker ---------------------------------------------------------------------------------------

SE_Ref<CSE_HttpRequest> CSE_HttpConnection::TakeNext() {
  std::unique_lock<SE_OSAL::SE_Mutex> g(m_queueLock);
  while (!m_stop && m_queue.empty()) {
    m_workerIdle = true;
    g.unlock();
    m_queueEvent->SE_Wait();
    g.lock();
    m_workerIdle = false;
  }
  if (m_stop) return SE_Ref<CSE_HttpRequest>();
  SE_Ref<CSE_HttpRequest> r = std::move(m_queue.front());
  m_queue.pop_front();
  return r;
}

void CSE_HttpConnection::DrainQueue() {
  std::deque<SE_Ref<CSE_HttpRequest>> left;
  {
    SE_OSAL::SE_LockGuard g(m_queueLock);
    left.swap(m_queue);
  }
  for (SE_Ref<CSE_HttpRequest>& r : left) {
    r->CompleteNotPerformed();
    r.Reset();
  }
}

void CSE_HttpConnection::SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread*) {
  AddRef();  // the worker's own reference, for its whole life
  m_curl = curl_easy_init();
  m_startOk = m_curl != nullptr;
  m_startedEvent->SE_Signal();
  if (m_curl) {
    for (;;) {
      SE_Ref<CSE_HttpRequest> r = TakeNext();
      if (!r) break;
      {
        SE_OSAL::SE_LockGuard g(m_currentLock);
        m_current = r.Get();  // the queue's reference is now the current request's
      }
      PerformRequest(r.Get());
      {
        SE_OSAL::SE_LockGuard g(m_currentLock);
        m_current = nullptr;
      }
      r.Reset();
    }
    DrainQueue();
    curl_easy_reset(m_curl);
    curl_easy_cleanup(m_curl);
    m_curl = nullptr;
  }
  if (CSE_HttpManager* manager = m_manager.load()) manager->RemoveConnection(this);
  ReleaseRef();
}

void CSE_HttpConnection::PerformRequest(CSE_HttpRequest* r) {
  CSE_UAL_Desc8 key(m_host);
  key += "/";
  key += r->m_objectName;
  r->m_key = key;
  CSE_HttpManager* manager = m_manager.load();
  // Only GET responses are ever cached, so only a GET can be answered from the cache.
  if (manager && manager->Cache() && r->m_type == SE_HTTP_GET &&
      r->m_state.load() == CSE_HttpRequest::SE_STATE_READY) {
    CSE_CacheItem item;
    if (manager->Cache()->GetCachedItem(key, item)) {
      _SSE_Time now;
      SE_OSAL::ISE_OSAL_SYS::SE_GetSystemTime(now);
      if (SE_IsExpiryFresh(item.Expiry(), now)) {
        r->HandlePresentCacheItem(item);
        return;
      }
      manager->Cache()->RemoveCacheItem(item.Hash1(), item.Hash2());
    }
  }
  CURLcode code;
  if (!SE_SetRequestForCURLSession(r)) {
    code = CURLE_INTERFACE_FAILED;
  } else if (!HasHostResolved(m_host) && (!manager || manager->HostResolution() == 0)) {
    code = CURLE_COULDNT_RESOLVE_HOST;  // not attempted: no traffic at all
  } else if (SE_NAL::IsReservedInvalidName(
                 SE_NAL::HostOfUrl(std::string_view(m_host.Data() ? m_host.Data() : "", m_host.Length())))) {
    code = CURLE_COULDNT_RESOLVE_HOST;  // a reserved name: no resolver is asked
  } else {
    code = curl_easy_perform(m_curl);
  }
  r->SE_UpdateStatus(code);
}

bool CSE_HttpConnection::SE_SetRequestForCURLSession(CSE_HttpRequest* r) {
  SE_OSAL::SE_LockGuard g(r->m_lock);
  if (r->m_state.load() != CSE_HttpRequest::SE_STATE_READY) return false;
  r->m_state.store(CSE_HttpRequest::SE_STATE_PERFORMING);
  r->m_performStart = SE_OSAL::SE_Clock::Now();
  r->m_clockTimedOut.store(false);
  CURL* h = m_curl;
  curl_easy_reset(h);
  bool ok = true;
  auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };

  const char* method = nullptr;
  switch (r->m_type) {
    case SE_HTTP_PUT: method = "PUT"; break;
    case SE_HTTP_DELETE: method = "DELETE"; break;
    case SE_HTTP_OPTIONS: method = "OPTIONS"; break;
    case SE_HTTP_HEAD:
      method = "HEAD";
      set(curl_easy_setopt(h, CURLOPT_NOBODY, 1L));
      break;
    case SE_HTTP_TRACE: method = "TRACE"; break;
    case SE_HTTP_CONNECT: method = "CONNECT"; break;
    case SE_HTTP_POST:
    case SE_HTTP_GET: break;
    default: return false;
  }
  if (method) set(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method));

  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CSE_HttpRequest::SE_cURLHeaderCallback));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CSE_HttpRequest::SE_cURLBodyCallback));
  set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CSE_HttpRequest::SE_cURLProgressCallback));
  // The 16 bits are the port number (ports above 32767 arrive negative); -1 keeps the URL's port.
  if (m_port != -1) set(curl_easy_setopt(h, CURLOPT_PORT, static_cast<long>(static_cast<uint16_t>(m_port))));
  // Only HTTP and HTTPS, also for any redirect a caller might follow itself.
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  // The peer's certificate and name are always verified. An extra CA file replaces libcurl's default
  // bundle file, so the system's certificate folder is named beside it: both are trusted.
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  if (m_caFile.Length() > 0) {
    set(curl_easy_setopt(h, CURLOPT_CAINFO, m_caFile.Data()));
    set(curl_easy_setopt(h, CURLOPT_CAPATH, SystemCaFolder()));
  }
  if (m_kind == 1) set(curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L));
  if (m_proxy) {
    long type;
    if (m_proxy->m_type == SE_HTTP_PROXY_HTTP) {
      type = CURLPROXY_HTTP;
    } else if (m_proxy->m_type == SE_HTTP_PROXY_SOCKS5) {
      type = CURLPROXY_SOCKS5;
    } else {
      return false;
    }
    if (m_proxy->m_proxy.Length() == 0) return false;
    CSE_UAL_Desc8 credentials("");
    if (m_proxy->m_user.Length() > 0) {
      credentials += m_proxy->m_user;
      credentials += ":";
    }
    credentials += m_proxy->m_password;
    if (credentials.Length() == 0) return false;
    set(curl_easy_setopt(h, CURLOPT_PROXYTYPE, type));
    set(curl_easy_setopt(h, CURLOPT_PROXY, m_proxy->m_proxy.Data()));
    // libcurl keeps its own copy; ours is wiped at once.
    set(curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, credentials.Data()));
    credentials.SE_Wipe();
  } else {
    // No proxy of our own: none from the environment either.
    set(curl_easy_setopt(h, CURLOPT_PROXY, ""));
  }
  if (m_userAgent.Length() > 0) set(curl_easy_setopt(h, CURLOPT_USERAGENT, m_userAgent.Data()));
  switch (m_authScheme) {
    case 0: break;
    case 1: set(curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC))); break;
    case 2: set(curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST))); break;
    default: return false;
  }
  if (m_authScheme != 0) {
    set(curl_easy_setopt(h, CURLOPT_USERNAME, m_authUser.Data() ? m_authUser.Data() : ""));
    set(curl_easy_setopt(h, CURLOPT_PASSWORD, m_authPassword.Data() ? m_authPassword.Data() : ""));
  }
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, r));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, r));
  set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, r));
  // Signals are never used, with or without time-outs.
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  if (r->m_totalTimeout != -1) set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(r->m_totalTimeout)));
  if (r->m_connectTimeout != -1)
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r->m_connectTimeout)));
  set(curl_easy_setopt(h, CURLOPT_URL, r->m_key.Data()));
  if (r->m_headers) set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, r->m_headers));
  if (!r->m_body.empty()) {
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(r->m_body.size())));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, r->m_body.data()));
  } else if (r->m_type == SE_HTTP_POST) {
    set(curl_easy_setopt(h, CURLOPT_POST, 1L));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L));
  }
  return ok;
}

bool CSE_HttpConnection::HasHostResolved(const CSE_UAL_Desc8& host) {
  const char* b = host.Data();
  uint32_t n = host.Length();
  if (!b) return false;
  uint32_t start = 0;
  for (uint32_t i = 0; i + 1 < n; ++i)
    if (b[i] == '/' && b[i + 1] == '/') {
      start = i + 2;
      break;
    }
  uint32_t end = start;
  while (end < n && b[end] != ':' && b[end] != '/') ++end;
  if (end == start) return false;
  uint32_t partLen = 0;
  for (uint32_t i = start; i <= end; ++i) {
    if (i == end || b[i] == '.') {
      if (partLen < 1 || partLen > 3) return false;
      partLen = 0;
    } else if (b[i] >= '0' && b[i] <= '9') {
      ++partLen;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace SE_HTTP
