#include "HTTP/JsonHttpRequestManager.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Json/JsonValue.h"
#include "OSAL/Lock.h"
#include "OSAL/Memory.h"

namespace SE_HTTP_CLIENT {

using SE::SE_Result;
using namespace SE_HTTP;

namespace {

using Mem = SE_OSAL::ISE_OSAL_Memory;

SE_Result CopyText(const CSE_UAL_Desc8& text, CSE_UAL_Desc8& out) {
  if (!text.Data() || text.Length() == 0) return SE_HTTPCLIENT_FAIL;
  out = text;
  return SE_HTTPCLIENT_OK;
}

// ---------------------------------------------------------------------------------------------------------
// One request.

class CSE_HttpClientReq final : public ISE_HttpClientReqEx {
 public:
  CSE_HttpClientReq(ISE_HttpClientMgr* manager, int8_t opcode, const CSE_UAL_Desc8& host,
                    const CSE_UAL_Desc8& objectName, const CSE_UAL_Desc8& method, ISE_HttpClientNotify* listener,
                    const CSE_UAL_Desc8& query, uint32_t requestTimeout, uint32_t connectTimeout, uint32_t batchSize,
                    SE_WeakLink* listenerLife)
      : m_pMgr(manager), m_opcode(opcode), m_host(host), m_object(objectName), m_method(method), m_query(query),
        m_reqTimeout(requestTimeout), m_connTimeout(connectTimeout), m_batchSize(batchSize), m_pListener(listener),
        m_listenerLife(listenerLife) {}

  // ISE_HttpClientReq
  SE_Result GetResult() const override { return m_result.load(); }
  uint32_t GetProgress() const override {
    const uint64_t expected = m_expected.load();
    if (expected == 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(m_kept.load()) * 100 / expected);
  }
  bool IsCompleted() const override { return m_state.load() == SE_HTTPCLIENT_STATE_COMPLETED; }
  ISE_KeyValueSet* GetResponse() const override {
    if (!IsCompleted() || !m_pSet) return nullptr;
    return SE_Ref<ISE_KeyValueSet>(m_pSet).Detach();  // one reference for the caller
  }
  SE_Result CancelRequest() override;
  SE_Result GetRawResponse(uint8_t** buffer, uint32_t& length) const override;

  // ISE_HttpClientReqEx
  int8_t GetOpcode() const override { return m_opcode; }
  SE_Result GetHostName(CSE_UAL_Desc8& out) const override { return CopyText(m_host, out); }
  SE_Result GetReqObjectName(CSE_UAL_Desc8& out) const override { return CopyText(m_object, out); }
  SE_Result GetReqType(CSE_UAL_Desc8& out) const override { return CopyText(m_method, out); }
  SE_Result GetQuery(CSE_UAL_Desc8& out) const override { return CopyText(m_query, out); }
  SE_Result GetCookie(CSE_UAL_Desc8& out) const override { return CopyText(m_cookie, out); }
  uint32_t GetReqTimeOut() const override { return m_reqTimeout; }
  uint32_t GetConnTimeOut() const override { return m_connTimeout; }
  int32_t GetRequestState() const override { return m_state.load(); }
  SE_Result GetResponseHeader(CSE_UAL_Desc8& out) const override { return CopyText(m_responseHeader, out); }
  void ProcessHttpResponse(ISE_HttpResponse* response) override;
  void ProcessHttpData(const uint8_t* data, uint32_t length) override;
  void ProcessHttpComplete(SE_Result httpResult) override;
  // Under m_lock: settles the result and state at the end of the transfer; true when the listener is to
  // be told.
  bool FinishLocked(SE_Result httpResult);
  void SetParentRequest(ISE_HttpClientReq* parent) override { m_pParent = parent; }
  ISE_HttpClientReq* GetParentRequest() const override { return m_pParent; }
  void Notify(SE_Result result, uint8_t more) override;
  void StoreRawResponse() override { m_keepRaw.store(true); }
  SE_Result SetCookie(const CSE_UAL_Desc8& cookie) override {
    if (!cookie.Data() || cookie.Length() == 0) return SE_HTTPCLIENT_FAIL;
    m_cookie = cookie;
    return SE_HTTPCLIENT_OK;
  }

 private:
  ~CSE_HttpClientReq() override {
    // A request reaches its last reference only when no connection holds it any more, so there is
    // nothing to take back from the manager (which may be gone already).
    ReleaseJson();
    m_pSet.Reset();
    Mem::SE_Free(m_pRaw);
  }

  void KeepRaw(const uint8_t* data, uint32_t length);
  // Under m_lock: parses one chunk of the body; a batch to deliver (one reference) or null.
  ISE_KeyValueSet* ParseChunk(const uint8_t* data, uint32_t length);
  // Under m_lock: the next batch as a new set (one reference), or null when none can be made.
  ISE_KeyValueSet* TakeBatch();
  // With no lock of ours held, so a listener may cancel, post or read the request from its OnNotify.
  void NotifyListener(ISE_KeyValueSet* batch);
  void ReleaseJson();

  ISE_HttpClientMgr* const m_pMgr;
  const int8_t m_opcode;
  const CSE_UAL_Desc8 m_host, m_object, m_method, m_query;
  CSE_UAL_Desc8 m_cookie;
  const uint32_t m_reqTimeout, m_connTimeout, m_batchSize;
  ISE_HttpClientNotify* const m_pListener;
  const SE_Ref<SE_WeakLink> m_listenerLife;  // the listener's object, held across each call when given
  ISE_HttpClientReq* m_pParent = nullptr;

  // Guards the state changes and the JSON data; never held while a listener is called, nor by the read
  // accessors.
  mutable SE_OSAL::SE_Mutex m_lock;
  std::atomic<uint32_t> m_expected{0};  // declared Content-Length of a 200 reply, 0 unknown
  std::atomic<uint32_t> m_kept{0};      // bytes in the raw copy
  CSE_UAL_Desc8 m_responseHeader;
  mutable SE_OSAL::SE_Mutex m_rawLock;         // the raw copy (inside m_lock where both are taken)
  uint8_t* m_pRaw = nullptr;
  uint32_t m_rawCapacity = 0;
  SE_Ref<ISE_KeyValueSet> m_pSet;
  void* m_pParseContext = nullptr;
  SE_Json::SE_Value* m_pRoot = nullptr;
  bool m_parseComplete = false;
  bool m_parseOver = false;  // the body is not parsed any further (malformed, stopped or finished)
  bool m_notified = false;   // a batch has been delivered
  std::atomic<int32_t> m_state{SE_HTTPCLIENT_STATE_OPEN};
  std::atomic<SE_Result> m_result{SE_HTTPCLIENT_NO_ANSWER};
  std::atomic<bool> m_keepRaw{false};
};

SE_Result CSE_HttpClientReq::CancelRequest() {
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    const int32_t s = m_state.load();
    if (s == SE_HTTPCLIENT_STATE_CANCELLED || s == SE_HTTPCLIENT_STATE_COMPLETED || !m_pMgr) return 0;
  }
  // The manager is asked without this request's lock: taking a transfer back waits for the HTTP request's
  // lock, under which the connection's thread may be waiting for this lock (in ProcessHttpData).
  SE_Result r = m_pMgr->CancelRequest(this);
  if (SE::SE_Succeeded(r)) {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (m_state.load() == SE_HTTPCLIENT_STATE_OPEN) m_state.store(SE_HTTPCLIENT_STATE_CANCELLED);
  }
  return r;
}

SE_Result CSE_HttpClientReq::GetRawResponse(uint8_t** buffer, uint32_t& length) const {
  if (!buffer) return SE_HTTPCLIENT_FAIL;
  SE_OSAL::SE_LockGuard g(m_rawLock);
  const uint32_t kept = m_kept.load();
  if (!m_pRaw || kept == 0) return SE_HTTPCLIENT_FAIL;
  auto* copy = static_cast<uint8_t*>(Mem::SE_Alloc(kept));
  if (!copy) return SE_HTTPCLIENT_FAIL;
  Mem::SE_Memcpy(copy, m_pRaw, kept);
  *buffer = copy;
  length = kept;
  return SE_HTTPCLIENT_OK;
}

void CSE_HttpClientReq::ProcessHttpResponse(ISE_HttpResponse* response) {
  SE_OSAL::SE_LockGuard g(m_lock);
  if (!response || m_state.load() != SE_HTTPCLIENT_STATE_OPEN) return;
  CSE_UAL_Desc8 status;
  int32_t code = 0;
  // The last status line counts (an interim "100 Continue" block is passed over).
  if (response->SE_HttpGetKeyValue(CSE_UAL_Desc8(""), status, 1) == SE_HTTP_OK) code = status.SE_Atoi();
  switch (code) {
    case 200: {
      m_result.store(SE_HTTPCLIENT_OK);
      m_expected.store(response->SE_HttpGetContentLength());
      m_kept.store(0);
      if (m_keepRaw.load()) {
        m_responseHeader = "";
        response->SE_HttpGetHeader(m_responseHeader);
        // The declared length is the server's word: allocate at most a bound now, grow as bytes arrive.
        SE_OSAL::SE_LockGuard rg(m_rawLock);
        Mem::SE_Free(m_pRaw);
        m_rawCapacity = std::min(m_expected.load(), kRawInitialBound);
        m_pRaw = m_rawCapacity ? static_cast<uint8_t*>(Mem::SE_Alloc(m_rawCapacity)) : nullptr;
        if (!m_pRaw) m_rawCapacity = 0;
      }
      break;
    }
    case 401:
    case 403: m_result.store(SE_HTTPCLIENT_UNAUTHORIZED); break;
    case 422: m_result.store(SE_HTTPCLIENT_UNPROCESSABLE); break;
    case 500: m_result.store(SE_HTTPCLIENT_SERVER_ERROR); break;
    default: m_result.store(SE_HTTPCLIENT_FAIL); break;
  }
}

void CSE_HttpClientReq::KeepRaw(const uint8_t* data, uint32_t length) {
  SE_OSAL::SE_LockGuard g(m_rawLock);
  const uint32_t expected = m_expected.load();
  const uint32_t kept = m_kept.load();
  uint32_t n = length;
  if (expected) {
    if (kept >= expected) return;  // bytes beyond the declared length are dropped
    n = std::min(n, expected - kept);
  } else {
    n = std::min(n, 0xffffffffu - kept);
  }
  if (n == 0) return;
  const uint32_t need = kept + n;
  if (need > m_rawCapacity) {
    uint64_t cap = std::max<uint64_t>({need, static_cast<uint64_t>(m_rawCapacity) * 2, 4096});
    if (expected) cap = std::min<uint64_t>(cap, expected);
    cap = std::min<uint64_t>(cap, 0xffffffffu);
    auto* grown = static_cast<uint8_t*>(Mem::SE_Alloc(static_cast<uint32_t>(cap)));
    if (!grown) return;
    Mem::SE_Memcpy(grown, m_pRaw, kept);
    Mem::SE_Free(m_pRaw);
    m_pRaw = grown;
    m_rawCapacity = static_cast<uint32_t>(cap);
  }
  Mem::SE_Memcpy(m_pRaw + kept, data, n);
  m_kept.store(need);
}

void CSE_HttpClientReq::ReleaseJson() {
  SE_Json::SE_JSON_Parser parser;
  if (m_pRoot) {
    // A value over the document's root owns the tree; a value over the item array of a batch read does not.
    const bool ownsTree = !m_pRoot->GetNode() || !m_pRoot->GetNode()->parent;
    delete m_pRoot;
    m_pRoot = nullptr;
    if (m_pParseContext) parser.SE_FreeParseContext(m_pParseContext, ownsTree ? 1 : 0);
  } else if (m_pParseContext) {
    parser.SE_FreeParseContext(m_pParseContext, 0);
  }
  m_pParseContext = nullptr;
  m_parseOver = true;
}

ISE_KeyValueSet* CSE_HttpClientReq::TakeBatch() {
  ISE_KeyValueSet* set = nullptr;
  if (SE::SE_Failed(ISE_KeyValueSet::GetInstance(&set, 0))) return nullptr;
  // The batch's items start at the context's batch first item; without one (every item was delivered
  // before) the batch is an empty set.
  if (m_pRoot && m_pRoot->isArray()) {
    std::unique_ptr<SE_Json::SE_ValueIterator> it(m_pRoot->getIterator());
    std::unique_ptr<SE_Json::SE_Value> first;
    if (it && SE::SE_Succeeded(it->ReSet(m_pParseContext))) first.reset(it->GetNextValue());
    if (first) CSE_KeyValueSet::FromInterface(set)->SetSEValue(m_pRoot, 0, first.get());
  }
  m_notified = true;
  return set;
}

void CSE_HttpClientReq::NotifyListener(ISE_KeyValueSet* batch) {
  SE_Ref<ISE_KeyValueSet> owned = SE_Ref<ISE_KeyValueSet>::Adopt(batch);  // the batch's one reference
  SE_Ref<ISE_Base> held;  // the listener's object for the call; a listener that is going is not called
  if (m_listenerLife) held = m_listenerLife->SE_Hold();
  if (m_pListener && (!m_listenerLife || held)) {
    if (batch)
      m_pListener->OnNotify(this, batch);
    else
      m_pListener->OnNotify(this);
  }
  owned.Reset();
}

void CSE_HttpClientReq::ProcessHttpData(const uint8_t* data, uint32_t length) {
  ISE_KeyValueSet* batch = nullptr;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (!data || length == 0 || m_state.load() == SE_HTTPCLIENT_STATE_CANCELLED) return;
    if (m_keepRaw.load()) KeepRaw(data, length);
    if (m_parseOver) return;
    batch = ParseChunk(data, length);
  }
  if (batch) NotifyListener(batch);
}

ISE_KeyValueSet* CSE_HttpClientReq::ParseChunk(const uint8_t* data, uint32_t length) {
  ISE_KeyValueSet* batch = nullptr;
  SE_Json::SE_JSON_Parser parser;
  const SE_Result r = parser.SE_ParseFragment(reinterpret_cast<const char*>(data), length, &m_pParseContext,
                                              &m_pRoot, m_batchSize);
  if (r == SE_Json::SE_JSON_BATCH_READY) {
    batch = TakeBatch();
  } else if (r == SE_Json::SE_JSON_OK) {
    m_parseComplete = true;
    if (m_notified) {
      m_state.store(SE_HTTPCLIENT_STATE_COMPLETED);
      batch = TakeBatch();
      ReleaseJson();
    }
  } else if (r == SE_Json::SE_JSON_MALFORMED) {
    // The parser has released everything; the rest of this body is not a new document.
    m_pParseContext = nullptr;
    m_pRoot = nullptr;
    m_parseOver = true;
  } else if (r == SE_Json::SE_JSON_STOPPED) {
    ReleaseJson();
  }
  return batch;
}

void CSE_HttpClientReq::ProcessHttpComplete(SE_Result httpResult) {
  bool notify = false;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    notify = FinishLocked(httpResult);
  }
  if (notify) NotifyListener(nullptr);
}

bool CSE_HttpClientReq::FinishLocked(SE_Result httpResult) {
  bool notify = false;
  if (m_state.load() == SE_HTTPCLIENT_STATE_CANCELLED || httpResult == SE_HTTP_CANCELLED) {
    ReleaseJson();
    return false;
  }
  if (m_state.load() != SE_HTTPCLIENT_STATE_COMPLETED) {
    if (httpResult == SE_HTTP_HOST_NOT_RESOLVED || httpResult == SE_HTTP_CONNECT_FAILED) {
      m_result.store(SE_HTTPCLIENT_UNREACHABLE);
    } else if (httpResult == SE_HTTP_TIMED_OUT) {
      m_result.store(SE_HTTPCLIENT_TIMED_OUT);
    } else if (httpResult != SE_HTTP_OK && httpResult != SE_HTTP_FROM_CACHE) {
      m_result.store(SE_HTTPCLIENT_FAIL);
    }
  }
  if (!m_notified) {
    if (m_pRoot && m_parseComplete) {
      SE_Ref<ISE_KeyValueSet> set;
      if (SE::SE_Succeeded(ISE_KeyValueSet::GetInstance(set.Out(), 0))) {
        CSE_KeyValueSet::FromInterface(set.Get())->SetSEValue(m_pRoot, 0);
        m_pSet = std::move(set);
      }
    }
    ReleaseJson();
    m_state.store(SE_HTTPCLIENT_STATE_COMPLETED);
    notify = true;
  } else if (m_state.load() != SE_HTTPCLIENT_STATE_COMPLETED) {
    // Batches went out but the document never completed: the listener still learns that it has ended.
    ReleaseJson();
    m_state.store(SE_HTTPCLIENT_STATE_COMPLETED);
    notify = true;
  }
  ReleaseJson();
  return notify;
}

void CSE_HttpClientReq::Notify(SE_Result result, uint8_t more) {
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (m_state.load() != SE_HTTPCLIENT_STATE_COMPLETED) m_result.store(result);
    if (more == 0) m_state.store(SE_HTTPCLIENT_STATE_COMPLETED);
  }
  NotifyListener(nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// One HTTP connection with its own queue of client requests.

class CSE_HttpClientConn final : public ISE_HttpListener, public ISE_Base {
 public:
  enum _CONN_TYPE_E : int32_t { SHARED = 0, DEDICATED = 1 };

  // A connection to host, with one reference; null when the HTTP connection cannot be made.
  static CSE_HttpClientConn* GetInstance(SE_HttpManagerSlot& http, _CONN_TYPE_E type, const CSE_UAL_Desc8& host,
                                         int16_t port, uint8_t kind, const SE_AuthHTTPData& auth,
                                         SE_OSAL::ISE_OSAL_Thread::EThreadPriority prio) {
    if (!host.Data() || host.Length() == 0) return nullptr;
    return SE_MakeInit<CSE_HttpClientConn>(
               [&](CSE_HttpClientConn* c) {
                 // The HTTP worker holds this connection across each callback: a listener it notifies from there may
                 // give back the last reference of the manager that holds this connection.
                 c->m_life.Attach(SE_WeakLink::SE_Create(static_cast<ISE_Base*>(c)));
                 if (!c->m_life) return false;
                 c->m_pConn.Attach(ISE_HttpManager::SE_HttpCreateConnection(http, kind, c, nullptr, host, port, prio,
                                                                            auth, c->m_life.Get()));
                 return static_cast<bool>(c->m_pConn);
               },
               type)
        .Detach();
  }

  _CONN_TYPE_E GetType() const { return m_type; }

  // Waiting requests (the one in flight not counted).
  uint32_t GetTrafficLength() {
    SE_OSAL::SE_LockGuard g(m_queueLock);
    return static_cast<uint32_t>(m_waiting.size());
  }

  SE_Result ProcessRequest(ISE_HttpClientReqEx* request) {
    SE_OSAL::SE_LockGuard g(m_queueLock);
    if (m_pClientReq || !m_waiting.empty()) {
      m_waiting.push_back(SE_Ref<ISE_HttpClientReqEx>(request));
      return SE_HTTPCLIENT_OK;
    }
    return SendRequest(request);
  }

  SE_Result CancelRequest(const ISE_HttpClientReqEx* request) {
    SE_Ref<ISE_HttpRequest> http;
    SE_Ref<ISE_HttpClientReqEx> client;
    {
      SE_OSAL::SE_LockGuard g(m_queueLock);
      if (request != m_pClientReq.Get()) {
        auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                               [request](const SE_Ref<ISE_HttpClientReqEx>& r) { return r.Get() == request; });
        if (it == m_waiting.end()) return SE_HTTPCLIENT_FAIL;
        SE_Ref<ISE_HttpClientReqEx> r = std::move(*it);
        m_waiting.erase(it);
        r.Reset();
        return SE_HTTPCLIENT_OK;
      }
      if (m_completing) return SE_HTTPCLIENT_FAIL;  // its completion is being delivered already
      http = std::move(m_pHttpReq);
      client = std::move(m_pClientReq);
    }
    // Outside the queue lock: the HTTP layer takes the transfer's lock, which its thread holds while it
    // calls OnHttpData (and that call takes the queue lock).
    m_pConn->SE_HttpCancelRequest(http.Get());
    http.Reset();
    client.Reset();
    std::vector<SE_Ref<ISE_HttpClientReqEx>> failed;
    {
      SE_OSAL::SE_LockGuard g(m_queueLock);
      SendNextRequest(failed);
    }
    NotifyFailed(failed);
    return SE_HTTPCLIENT_OK;
  }

  // ISE_HttpListener, on the HTTP connection's thread.
  void OnHttpResponse(void*, ISE_HttpRequest* request, ISE_HttpResponse* response) override {
    if (SE_Ref<ISE_HttpClientReqEx> c = InFlight(request)) c->ProcessHttpResponse(response);
  }
  void OnHttpData(void*, ISE_HttpRequest* request, const uint8_t* data, uint32_t length) override {
    if (SE_Ref<ISE_HttpClientReqEx> c = InFlight(request)) c->ProcessHttpData(data, length);
  }
  void OnHttpComplete(void*, ISE_HttpRequest* request, SE_Result result) override {
    ISE_HttpClientReqEx* client = nullptr;  // kept alive by the in-flight slot until taken below
    {
      SE_OSAL::SE_LockGuard g(m_queueLock);
      if (request != m_pHttpReq.Get() || !m_pClientReq) return;
      m_completing = true;
      client = m_pClientReq.Get();
    }
    client->ProcessHttpComplete(result);
    SE_Ref<ISE_HttpRequest> http;
    SE_Ref<ISE_HttpClientReqEx> done;
    std::vector<SE_Ref<ISE_HttpClientReqEx>> failed;
    {
      SE_OSAL::SE_LockGuard g(m_queueLock);
      m_completing = false;
      http = std::move(m_pHttpReq);
      done = std::move(m_pClientReq);
      SendNextRequest(failed);
    }
    http.Reset();
    done.Reset();
    NotifyFailed(failed);
  }

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_HttpClientConn(_CONN_TYPE_E type) : m_type(type) {}

  ~CSE_HttpClientConn() override {
    if (m_life) m_life->SE_Forget();
    SE_Ref<ISE_HttpRequest> http;
    SE_Ref<ISE_HttpClientReqEx> client;
    std::deque<SE_Ref<ISE_HttpClientReqEx>> waiting;
    {
      SE_OSAL::SE_LockGuard g(m_queueLock);
      http = std::move(m_pHttpReq);
      client = std::move(m_pClientReq);
      waiting.swap(m_waiting);
    }
    if (m_pConn) {
      if (http) m_pConn->SE_HttpCancelRequest(http.Get());
      // No callback reaches this object after this (a callback in progress is waited for).
      m_pConn->SE_InitiateClose();
    }
    http.Reset();
    client.Reset();
    for (SE_Ref<ISE_HttpClientReqEx>& r : waiting) r.Reset();  // released without being notified
    m_pConn.Reset();
  }

  // The client request in flight for this HTTP request, with a reference for the caller; null when the
  // call is about another request or the completion is being delivered.
  SE_Ref<ISE_HttpClientReqEx> InFlight(ISE_HttpRequest* request) {
    SE_OSAL::SE_LockGuard g(m_queueLock);
    if (request != m_pHttpReq.Get() || !m_pClientReq || m_completing) return SE_Ref<ISE_HttpClientReqEx>();
    return m_pClientReq;
  }

  // Sends request now (under the queue lock). On success it becomes the request in flight, with a reference.
  SE_Result SendRequest(ISE_HttpClientReqEx* request) {
    CSE_UAL_Desc8 object, query, method, cookie;
    if (SE::SE_Failed(request->GetReqObjectName(object))) return SE_HTTPCLIENT_FAIL;
    request->GetQuery(query);
    request->GetReqType(method);
    request->GetCookie(cookie);
    EHttpRequestType type;
    const char* m = method.Data() ? method.Data() : "";
    if (CSE_UAL_Desc8::SE_Stricmp(m, "GET") == 0) type = SE_HTTP_GET;
    else if (CSE_UAL_Desc8::SE_Stricmp(m, "PUT") == 0) type = SE_HTTP_PUT;
    else if (CSE_UAL_Desc8::SE_Stricmp(m, "POST") == 0) type = SE_HTTP_POST;
    else if (CSE_UAL_Desc8::SE_Stricmp(m, "DELETE") == 0) type = SE_HTTP_DELETE;
    else return SE_HTTPCLIENT_FAIL;
    SE_Ref<ISE_HttpRequest> http =
        SE_Ref<ISE_HttpRequest>::Adopt(m_pConn->SE_HttpCreateRequest(&object, type, 0, nullptr));
    if (!http) return SE_HTTPCLIENT_FAIL;
    bool ok = http->SE_HttpReqAddHeader(CSE_UAL_Desc8("Content-Type"),
                                        CSE_UAL_Desc8("application/x-www-form-urlencoded")) == SE_HTTP_OK;
    // A cookie holding a line break is refused by the HTTP layer, so it cannot add header lines.
    if (ok && cookie.Length() > 0) ok = http->SE_HttpReqAddHeader(CSE_UAL_Desc8("Cookie"), cookie) == SE_HTTP_OK;
    if (ok && query.Length() > 0) http->SE_HttpSetBody(query.Data(), query.Length());  // a GET takes none
    if (ok) {
      ok = m_pConn->SE_HttpSendRequest(http.Get(), static_cast<int32_t>(request->GetReqTimeOut()),
                                       static_cast<int32_t>(request->GetConnTimeOut())) == SE_HTTP_OK;
    }
    if (!ok) return SE_HTTPCLIENT_FAIL;
    m_pHttpReq = std::move(http);
    m_pClientReq = SE_Ref<ISE_HttpClientReqEx>(request);
    return SE_HTTPCLIENT_OK;
  }

  // Under the queue lock: sends the first waiting request that can be sent; those that cannot are handed
  // back in failed (with the queue's reference) to be told outside the lock.
  void SendNextRequest(std::vector<SE_Ref<ISE_HttpClientReqEx>>& failed) {
    while (!m_pClientReq && !m_waiting.empty()) {
      SE_Ref<ISE_HttpClientReqEx> r = std::move(m_waiting.front());
      m_waiting.pop_front();
      if (SE::SE_Succeeded(SendRequest(r.Get()))) {
        r.Reset();  // the in-flight slot holds its own
      } else {
        failed.push_back(std::move(r));
      }
    }
  }

  static void NotifyFailed(std::vector<SE_Ref<ISE_HttpClientReqEx>>& failed) {
    for (SE_Ref<ISE_HttpClientReqEx>& r : failed) {
      r->Notify(SE_HTTPCLIENT_FAIL, 0);
      r.Reset();
    }
    failed.clear();
  }

  const _CONN_TYPE_E m_type;
  SE_Ref<SE_WeakLink> m_life;  // the HTTP worker's way to hold this connection across a callback
  SE_Ref<ISE_HttpConnection> m_pConn;
  SE_Ref<ISE_HttpRequest> m_pHttpReq;  // the HTTP request in flight
  std::deque<SE_Ref<ISE_HttpClientReqEx>> m_waiting;
  SE_Ref<ISE_HttpClientReqEx> m_pClientReq;       // the client request in flight
  bool m_completing = false;                      // OnHttpComplete of the request in flight is running
  SE_OSAL::SE_Mutex m_queueLock;
};

// ---------------------------------------------------------------------------------------------------------
// The connections of one host name.

class CSE_HttpClientConnMgr final : public ISE_Base {
 public:
  static constexpr uint8_t kMaxSharing = 3;

  static CSE_HttpClientConnMgr* GetInstance(SE_HttpManagerSlot& http, const CSE_UAL_Desc8& host) {
    return SE_Make<CSE_HttpClientConnMgr>(http, host).Detach();
  }

  const CSE_UAL_Desc8& GetHostName() const { return m_host; }

  SE_Result AddRequest(ISE_HttpClientReqEx* request, int32_t& connectionId) {
    CSE_HttpClientConn* c = nullptr;
    {
      SE_OSAL::SE_LockGuard g(m_lock);
      if (connectionId == -1) {
        c = GetBestGenericConnection();
      } else if (connectionId == -2) {
        c = MakeConnection(CSE_HttpClientConn::DEDICATED);
        if (c) connectionId = static_cast<int32_t>(m_connections.size());
      } else if (connectionId >= 1 && static_cast<size_t>(connectionId) <= m_connections.size() &&
                 m_connections[connectionId - 1]->GetType() == CSE_HttpClientConn::DEDICATED) {
        c = m_connections[connectionId - 1].Get();
      }
    }
    // Connections stay listed until this host manager goes, so c outlives the call without the lock.
    if (!c) return SE_HTTPCLIENT_FAIL;
    return c->ProcessRequest(request);
  }

  // The shared connection with the fewest waiting requests (earliest on ties); a new one while the host
  // has fewer than 3 connections and the best one has 2 or more waiting. Under the list lock.
  CSE_HttpClientConn* GetBestGenericConnection() {
    CSE_HttpClientConn* best = nullptr;
    uint32_t bestLength = 0;
    for (const SE_Ref<CSE_HttpClientConn>& c : m_connections) {
      if (c->GetType() != CSE_HttpClientConn::SHARED) continue;
      const uint32_t n = c->GetTrafficLength();
      if (!best || n < bestLength) {
        best = c.Get();
        bestLength = n;
      }
    }
    if (m_connections.size() >= kMaxSharing) return best;
    if (best && bestLength < 2) return best;
    return MakeConnection(CSE_HttpClientConn::SHARED);
  }

  SE_Result CancelRequest(const ISE_HttpClientReqEx* request) {
    // The connections are asked outside the list lock (cancelling one may notify listeners); the copy
    // stays valid because connections are only dropped with this host manager.
    std::vector<CSE_HttpClientConn*> connections;
    {
      SE_OSAL::SE_LockGuard g(m_lock);
      for (const SE_Ref<CSE_HttpClientConn>& c : m_connections) connections.push_back(c.Get());
    }
    for (CSE_HttpClientConn* c : connections) {
      if (SE::SE_Succeeded(c->CancelRequest(request))) return SE_HTTPCLIENT_OK;
    }
    return SE_HTTPCLIENT_FAIL;
  }

 private:
  SE_MAKE_FRIENDS;
  CSE_HttpClientConnMgr(SE_HttpManagerSlot& http, const CSE_UAL_Desc8& host) : m_http(&http), m_host(host) {}
  ~CSE_HttpClientConnMgr() override {
    for (SE_Ref<CSE_HttpClientConn>& c : m_connections) c.Reset();
  }

  CSE_HttpClientConn* MakeConnection(CSE_HttpClientConn::_CONN_TYPE_E type) {
    SE_Ref<CSE_HttpClientConn> c = SE_Ref<CSE_HttpClientConn>::Adopt(
        CSE_HttpClientConn::GetInstance(*m_http, type, m_host, m_port, m_kind, m_auth, m_priority));
    CSE_HttpClientConn* made = c.Get();  // kept alive by the list until this host manager goes
    if (c) m_connections.push_back(std::move(c));
    return made;
  }

  SE_HttpManagerSlot* const m_http;  // where the HTTP layer of the connections lives
  const CSE_UAL_Desc8 m_host;         // exactly as the requests give it
  const int16_t m_port = -1;
  const uint8_t m_kind = 0;
  const SE_AuthHTTPData m_auth;
  const SE_OSAL::ISE_OSAL_Thread::EThreadPriority m_priority = SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2;
  // One reference each, in the order made. Guarded by m_lock: a request may be cancelled (its own
  // CancelRequest) on another thread while the component posts.
  std::vector<SE_Ref<CSE_HttpClientConn>> m_connections;
  SE_OSAL::SE_Mutex m_lock;
};

// ---------------------------------------------------------------------------------------------------------
// The manager.

class CSE_HttpClientMgr final : public ISE_HttpClientMgr {
 public:
  // A manager over the HTTP layer of http, holding one use of it (given back when the manager goes).
  explicit CSE_HttpClientMgr(SE_HttpManagerSlot& http) : m_http(&http) {}

  SE_Result PostRequest(ISE_HttpClientReqEx* request, int32_t& connectionId) override {
    if (!request) return SE_HTTPCLIENT_FAIL;
    CSE_UAL_Desc8 host;
    if (SE::SE_Failed(request->GetHostName(host))) return SE_HTTPCLIENT_FAIL;
    CSE_HttpClientConnMgr* hm = nullptr;
    {
      SE_OSAL::SE_LockGuard g(m_lock);
      hm = Find(host);
      if (!hm) {
        SE_Ref<CSE_HttpClientConnMgr> made =
            SE_Ref<CSE_HttpClientConnMgr>::Adopt(CSE_HttpClientConnMgr::GetInstance(*m_http, host));
        if (!made) return SE_HTTPCLIENT_FAIL;
        hm = made.Get();
        m_hosts.push_back(std::move(made));
      }
    }
    // Host managers stay listed until this manager goes.
    return hm->AddRequest(request, connectionId);
  }
  SE_Result PostRequest(ISE_HttpClientReqEx* request) override {
    int32_t id = -1;
    return PostRequest(request, id);
  }
  SE_Result CancelRequest(const ISE_HttpClientReqEx* request) override {
    if (!request) return SE_HTTPCLIENT_FAIL;
    CSE_UAL_Desc8 host;
    request->GetHostName(host);
    CSE_HttpClientConnMgr* hm = nullptr;
    {
      SE_OSAL::SE_LockGuard g(m_lock);
      hm = Find(host);
    }
    return hm ? hm->CancelRequest(request) : SE_HTTPCLIENT_OK;
  }

 private:
  ~CSE_HttpClientMgr() override {
    for (SE_Ref<CSE_HttpClientConnMgr>& h : m_hosts) h.Reset();
    m_hosts.clear();
    ISE_HttpManager::SE_HttpUninitialize(*m_http);
  }
  // Under m_lock.
  CSE_HttpClientConnMgr* Find(const CSE_UAL_Desc8& host) const {
    for (const SE_Ref<CSE_HttpClientConnMgr>& h : m_hosts) {
      if (h->GetHostName() == host) return h.Get();
    }
    return nullptr;
  }

  // One reference each. Guarded by m_lock: the component posts on its thread while a request's own
  // CancelRequest may come from another.
  std::vector<SE_Ref<CSE_HttpClientConnMgr>> m_hosts;
  SE_HttpManagerSlot* const m_http;  // where the HTTP layer this manager holds a use of lives
  SE_OSAL::SE_Mutex m_lock;
};

}  // namespace

ISE_HttpClientMgr* ISE_HttpClientMgr::GetInstance(SE_HttpManagerSlot& http) {
  SE_InitHTTPData data;
  if (ISE_HttpManager::SE_HttpInitialize(http, data) != SE_HTTP_OK) return nullptr;
  // The manager's destruction gives the use of the HTTP layer back.
  auto* m = SE_Make<CSE_HttpClientMgr>(http).Detach();
  if (!m) ISE_HttpManager::SE_HttpUninitialize(http);
  return m;
}

ISE_HttpClientReqEx* ISE_HttpClientReqEx::GetInstance(ISE_HttpClientMgr* manager, int8_t opcode,
                                                      const CSE_UAL_Desc8& host, const CSE_UAL_Desc8& objectName,
                                                      const CSE_UAL_Desc8& method, ISE_HttpClientNotify* listener,
                                                      const CSE_UAL_Desc8& query, uint32_t requestTimeoutMs,
                                                      uint32_t connectTimeoutMs, uint32_t batchSize,
                                                      SE_WeakLink* listenerLife) {
  return SE_Make<CSE_HttpClientReq>(manager, opcode, host, objectName, method, listener, query, requestTimeoutMs,
                                    connectTimeoutMs, batchSize, listenerLife)
      .Detach();
}

}  // namespace SE_HTTP_CLIENT
