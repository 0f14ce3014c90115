#include "HTTP/HttpRequest.h"

#include <cstring>
#include <new>

#include "HTTP/HttpConnection.h"
#include "HTTP/HttpExpiry.h"
#include "OSAL/Lock.h"
#include "OSAL/Log.h"

namespace SE_HTTP {
namespace {

bool HasLineBreak(const CSE_UAL_Desc8& text) {
  const uint8_t* b = text.Bytes();
  for (uint32_t i = 0; b && i < text.Length(); ++i)
    if (b[i] == '\r' || b[i] == '\n') return true;
  return false;
}

SE::SE_Result MapCurlCode(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return SE_HTTP_OK;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return SE_HTTP_PROXY_NOT_RESOLVED;
    case CURLE_COULDNT_RESOLVE_HOST:
      return SE_HTTP_HOST_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return SE_HTTP_CONNECT_FAILED;
    case CURLE_PARTIAL_FILE:  // the body ended before its declared length
    case CURLE_RECV_ERROR:
      return SE_HTTP_RECEIVE_FAILED;
    case CURLE_OPERATION_TIMEDOUT:
      return SE_HTTP_TIMED_OUT;
    default:
      return SE_HTTP_FAIL;
  }
}

}  // namespace

CSE_HttpRequest::CSE_HttpRequest(CSE_HttpConnection* connection, EHttpRequestType type, bool cacheable)
    : m_connection(connection), m_type(type), m_cacheable(cacheable) {}

CSE_HttpRequest::~CSE_HttpRequest() {
  if (m_headers) curl_slist_free_all(m_headers);
}

CSE_HttpRequest* CSE_HttpRequest::SE_Create(CSE_HttpConnection* connection, const CSE_UAL_Desc8& objectName,
                                            EHttpRequestType type, bool cacheable, const _SSE_Time* expiry) {
  return SE_MakeInit<CSE_HttpRequest>(
             [&](CSE_HttpRequest* r) {
               r->m_objectName = objectName;
               if (expiry) r->m_expiry = *expiry;
               return objectName.Length() == r->m_objectName.Length();
             },
             connection, type, cacheable && type == SE_HTTP_GET)
      .Detach();
}

bool CSE_HttpRequest::StillListening(ISE_HttpListener* listener) const {
  return m_listenerRegistered && m_connection->Listener() == listener;
}

bool CSE_HttpRequest::Listening(ISE_HttpListener* listener) {
  SE_OSAL::SE_LockGuard g(m_lock);
  return StillListening(listener);
}

template <class F>
bool CSE_HttpRequest::CallListener(ISE_HttpListener* listener, F call) {
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (!StillListening(listener)) return false;
    m_callingOut = true;
  }
  // Ends the call's mark even if the listener throws (the body callback turns that into a refused chunk).
  struct End {
    CSE_HttpRequest* r;
    ~End() {
      {
        SE_OSAL::SE_LockGuard g(r->m_lock);
        r->m_callingOut = false;
      }
      r->m_calloutEnded.notify_all();
    }
  } end{this};
  SE_OSAL::SE_CalloutMark::Scope calling(m_callout);
  call();
  return true;
}

void CSE_HttpRequest::WaitCalloutEnded() {
  std::unique_lock<SE_OSAL::SE_Mutex> g(m_lock);
  m_calloutEnded.wait(g, [&] { return !m_callingOut; });
}

bool CSE_HttpRequest::RefusedInCallback(const char* operation) const {
  if (!m_callout.HeldHere()) return false;
  SE_OSAL::ISE_Log::SE_Write("HTTP: %s refused inside a response callback", operation);
  return true;
}

SE::SE_Result CSE_HttpRequest::SE_HttpReqAddHeader(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& value) {
  if (RefusedInCallback("adding a header")) return SE_HTTP_FAIL;
  // A line break in either text would let caller data add header lines or a body of its own.
  if (HasLineBreak(name) || HasLineBreak(value)) return SE_HTTP_FAIL;
  CSE_UAL_Desc8 line(name);
  line += ":";
  line += value;
  if (line.Length() != name.Length() + 1 + value.Length()) return SE_HTTP_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock);
  // libcurl reads the list without copying it while the request is performed.
  if (m_state.load() != SE_STATE_READY) return SE_HTTP_FAIL;
  curl_slist* list = curl_slist_append(m_headers, line.Data());
  if (!list) return SE_HTTP_FAIL;
  m_headers = list;
  return SE_HTTP_OK;
}

SE::SE_Result CSE_HttpRequest::SE_HttpSetBody(const void* bytes, uint32_t len) {
  if (m_type != SE_HTTP_POST && m_type != SE_HTTP_PUT && m_type != SE_HTTP_DELETE) return SE_HTTP_BODY_NOT_ALLOWED;
  if (RefusedInCallback("setting the body")) return SE_HTTP_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock);
  // libcurl sends the body from this buffer without a copy while the request is performed.
  if (m_state.load() != SE_STATE_READY) return SE_HTTP_FAIL;
  m_body.clear();
  m_body.shrink_to_fit();
  if (!bytes || len == 0) return SE_HTTP_FAIL;
  try {
    m_body.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + len);
  } catch (const std::bad_alloc&) {
    return SE_HTTP_FAIL;
  }
  return SE_HTTP_OK;
}

void CSE_HttpRequest::Cancel() {
  SE_OSAL::SE_LockGuard g(m_lock);
  m_state.store(SE_STATE_CANCELLED);
}

// ---- libcurl callbacks --------------------------------------------------------------------------------

size_t CSE_HttpRequest::SE_cURLHeaderCallback(char* data, size_t size, size_t count, void* userdata) {
  auto* r = static_cast<CSE_HttpRequest*>(userdata);
  size_t len = size * count;
  if (!r || !data || len > 0xffffffffu) return 0;
  SE_OSAL::SE_LockGuard g(r->m_lock);
  // Nothing may unwind through libcurl's C frames: a failure here refuses the line.
  try {
    return r->SE_HandleRespHdr(reinterpret_cast<const uint8_t*>(data), static_cast<uint32_t>(len)) ? len : 0;
  } catch (...) {
    return 0;
  }
}

size_t CSE_HttpRequest::SE_cURLBodyCallback(char* data, size_t size, size_t count, void* userdata) {
  auto* r = static_cast<CSE_HttpRequest*>(userdata);
  size_t len = size * count;
  if (!r || !data || len > 0xffffffffu) return 0;
  // The listener's object is held across the calls below; one that is going ends the transfer.
  SE_Ref<ISE_Base> held;
  if (!r->m_connection->HoldListener(held)) return 0;
  try {
    return r->SE_HandleRespData(reinterpret_cast<const uint8_t*>(data), static_cast<uint32_t>(len)) ? len : 0;
  } catch (...) {
    r->m_deliveringTo = nullptr;
    return 0;
  }
}

int CSE_HttpRequest::SE_cURLProgressCallback(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* r = static_cast<CSE_HttpRequest*>(userdata);
  if (!r) return 0;
  if (r->m_state.load() == SE_STATE_CANCELLED) return 1;
  // Under a manual engine clock the whole-transfer time-out is counted on that clock as well (the transfer
  // library calls this at least about once a second, also while nothing arrives).
  if (r->m_totalTimeout != -1 && SE_OSAL::SE_Clock::IsManual() &&
      SE_OSAL::SE_Clock::Now() - r->m_performStart >= std::chrono::milliseconds(r->m_totalTimeout)) {
    r->m_clockTimedOut.store(true);
    return 1;
  }
  return 0;
}

// ---- handlers -------------------------------------------------------------------------------------------

bool CSE_HttpRequest::SE_HandleRespHdr(const uint8_t* data, uint32_t len) {
  if (m_state.load() != SE_STATE_PERFORMING) return false;
  if (!m_response) {
    m_response.Attach(CSE_HttpResponse::SE_Create(m_cacheable));
    if (!m_response || m_response->SE_Initialize() != SE_HTTP_OK) {
      m_response.Reset();
      return false;
    }
    if (m_expiry) {
      m_response->SE_SetContentExpiry(*m_expiry);
      m_expiry.reset();
    }
  }
  if (m_response->SE_AddHeaderFields(data, len) != SE_HTTP_OK) return false;
  if (m_cacheable) {
    // The fields a cache entry keeps, taken from the lines as they arrive.
    CSE_UAL_Desc8 v;
    if (CSE_HttpResponse::LineValue(data, len, "Content-Type", v)) {
      m_response->SE_SetContentType(v);
    } else if (CSE_HttpResponse::LineValue(data, len, "Content-Length", v)) {
      m_response->SE_SetContentLength(CSE_HttpResponse::ParseLength(v.Bytes(), v.Length()));
    } else if (CSE_HttpResponse::LineValue(data, len, "Content-Encoding", v)) {
      m_response->SE_SetContentEncoding(v);
    } else if (CSE_HttpResponse::LineValue(data, len, "Expires", v)) {
      _SSE_Time t;
      if (SE_ParseHttpExpiry(v, t)) m_response->SE_SetContentExpiry(t);
    }
  }
  return true;
}

void CSE_HttpRequest::DeliverInflated(void* self, const uint8_t* data, uint32_t len) {
  auto* r = static_cast<CSE_HttpRequest*>(self);
  // A listener that closed the connection from an earlier piece of this chunk hears no more.
  ISE_HttpListener* listener = r->m_deliveringTo;
  r->CallListener(listener, [&] { listener->OnHttpData(r->m_connection->Context(), r, data, len); });
}

bool CSE_HttpRequest::SE_HandleRespData(const uint8_t* data, uint32_t len) {
  ISE_HttpListener* listener = m_connection->Listener();
  if (m_state.load() != SE_STATE_PERFORMING || !listener || !m_response || !Listening(listener)) return false;
  if (!m_responseDelivered) {
    m_status200 = m_response->GetHttpResponseCode() == 200;
    CSE_UAL_Desc8 encoding;
    m_gzip = m_response->SE_HttpGetKeyValue(CSE_UAL_Desc8("Content-Encoding"), encoding, 0) == SE_HTTP_OK &&
             encoding.Length() >= 5 && std::memcmp(encoding.Data(), " gzip", 5) == 0;
    if (m_gzip) {
      m_decoder = SE_MakeUnique<CSE_HttpGzipDecoder>();
      if (m_decoder && !m_decoder->Init()) m_decoder.reset();
    }
    const bool called =
        CallListener(listener, [&] { listener->OnHttpResponse(m_connection->Context(), this, m_response.Get()); });
    m_responseDelivered = true;
    // Closed from inside OnHttpResponse (or meanwhile): nothing more reaches the listener, and the transfer
    // ends here.
    if (!called || !Listening(listener)) return false;
  }
  CSE_HttpManager* manager = m_connection->Manager();
  if (m_cacheable && (!manager || m_response->SE_HttpGetContentLength() > manager->CacheBound())) m_cacheable = false;
  if (m_cacheable) return CacheHttpData(data, len);
  if (!data) return false;
  if (!m_gzip) return CallListener(listener, [&] { listener->OnHttpData(m_connection->Context(), this, data, len); });
  if (!m_decoder) return false;
  m_deliveringTo = listener;
  bool taken = m_decoder->Feed(data, len, &CSE_HttpRequest::DeliverInflated, this);
  m_deliveringTo = nullptr;
  return taken;
}

bool CSE_HttpRequest::CacheHttpData(const uint8_t* data, uint32_t len) {
  if (!m_cacheItem) {
    // Only a 200 reply is stored; anything else fails the transfer.
    if (!m_status200) return false;
    m_cacheItem = SE_MakeUnique<CSE_CacheItem>();
    if (!m_cacheItem || m_cacheItem->Init(m_key) != SE_HTTP_OK) {
      m_cacheItem.reset();
      return false;
    }
    _SSE_Time expiry;
    if (m_response->SE_HttpGetExpiry(expiry) == SE_HTTP_OK)
      m_cacheItem->SetContentFields(m_response->ContentType(), m_response->ContentEncoding(), expiry,
                                    m_response->SE_HttpGetContentLength());
  }
  return m_cacheItem->AppendData(data, len);
}

// ---- completion ---------------------------------------------------------------------------------------------

SE::SE_Result CSE_HttpRequest::FinishCaching(CSE_HttpManager* manager) {
  if (!m_cacheItem) return SE_HTTP_FAIL;  // no body arrived
  CSE_CacheManager* cache = manager ? manager->Cache() : nullptr;
  if (!cache) return SE_HTTP_CACHE_FAILED;
  CSE_UAL_Desc8 path;
  if (cache->AddCacheItem(m_cacheItem, &path) != SE_HTTP_OK || path.Length() == 0) return SE_HTTP_CACHE_FAILED;
  m_response->SE_SetCachePath(path);
  return SE_HTTP_FROM_CACHE;
}

void CSE_HttpRequest::SE_UpdateStatus(CURLcode code) {
  SE_Ref<ISE_Base> held;  // the listener's object across the calls below
  const bool alive = m_connection->HoldListener(held);
  m_completed.store(true);
  ISE_HttpListener* listener = m_connection->Listener();
  auto drop = [&] {
    m_response.Reset();
    m_decoder.reset();
    m_cacheItem.reset();
  };
  if (!alive || !listener || !Listening(listener)) {
    drop();
    return;
  }
  SE::SE_Result result;
  if (m_state.load() == SE_STATE_PERFORMING) {
    if (m_response && !m_responseDelivered) {
      CallListener(listener, [&] { listener->OnHttpResponse(m_connection->Context(), this, m_response.Get()); });
      m_responseDelivered = true;
    }
    if (!Listening(listener)) {
      drop();
      return;
    }
    // A transfer whose time-out ran out on the manual engine clock ends as one whose own time-out did.
    if (code == CURLE_ABORTED_BY_CALLBACK && m_clockTimedOut.load()) code = CURLE_OPERATION_TIMEDOUT;
    result = MapCurlCode(code);
    // A gzip body whose deflate stream never ended arrived incomplete.
    if (result == SE_HTTP_OK && m_decoder && m_decoder->Started() && !m_decoder->Finished())
      result = SE_HTTP_RECEIVE_FAILED;
    if (result == SE_HTTP_OK && m_cacheable) result = FinishCaching(m_connection->Manager());
    m_response.Reset();
  } else {
    result = SE_HTTP_CANCELLED;
  }
  if (!BeginCompletion(listener)) {
    drop();
    return;
  }
  listener->OnHttpComplete(m_connection->Context(), this, result);
  EndCompletion();
  drop();
}

bool CSE_HttpRequest::BeginCompletion(ISE_HttpListener* listener) {
  SE_OSAL::SE_LockGuard g(m_lock);
  // Closed meanwhile: no completion. Otherwise a close from another thread now waits for the worker.
  if (!StillListening(listener)) return false;
  m_inCompletion = true;
  return true;
}

void CSE_HttpRequest::EndCompletion() {
  SE_OSAL::SE_LockGuard g(m_lock);
  m_inCompletion = false;
}

void CSE_HttpRequest::HandlePresentCacheItem(const CSE_CacheItem& item) {
  SE_Ref<ISE_Base> held;  // the listener's object across the calls below
  const bool alive = m_connection->HoldListener(held);
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    m_state.store(SE_STATE_PERFORMING);  // answered: it is never performed afterwards
  }
  m_completed.store(true);
  ISE_HttpListener* listener = m_connection->Listener();
  if (!alive || !listener || !Listening(listener)) return;
  SE_Ref<CSE_HttpResponse> response = SE_Ref<CSE_HttpResponse>::Adopt(CSE_HttpResponse::SE_Create(true));
  SE::SE_Result result = SE_HTTP_FROM_CACHE;
  if (response) {
    response->SE_SetContentType(item.ContentType());
    response->SE_SetContentEncoding(item.ContentEncoding());
    response->SE_SetContentLength(item.Size());
    response->SE_SetCachePath(item.FilePath());
    response->SE_SetContentExpiry(item.Expiry());
    CallListener(listener, [&] { listener->OnHttpResponse(m_connection->Context(), this, response.Get()); });
    m_responseDelivered = true;
    if (!Listening(listener)) return;
  } else {
    result = SE_HTTP_FAIL;
  }
  if (!BeginCompletion(listener)) return;
  listener->OnHttpComplete(m_connection->Context(), this, result);
  response.Reset();
  EndCompletion();
}

void CSE_HttpRequest::CompleteNotPerformed() {
  SE_Ref<ISE_Base> held;  // the listener's object across the call below
  const bool alive = m_connection->HoldListener(held);
  m_completed.store(true);
  ISE_HttpListener* listener = m_connection->Listener();
  if (!alive || !listener || !BeginCompletion(listener)) return;
  listener->OnHttpComplete(m_connection->Context(), this, SE_HTTP_CANCELLED);
  EndCompletion();
}

}  // namespace SE_HTTP
