#include "Engine/WebRequest.h"

#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "HTTP/Http.h"

namespace SE {
namespace {

// How each failure of the HTTP layer shows to the user of a web request; any other failure is SE_WEB_FAILED.
struct EndRow {
  SE_Result result;
  _WEB_REQUEST_END_E end;
};
constexpr EndRow kEnds[] = {
    {SE_HTTP::SE_HTTP_CANCELLED, SE_WEB_CANCELLED},
    {SE_HTTP::SE_HTTP_TIMED_OUT, SE_WEB_TIMED_OUT},
    {SE_HTTP::SE_HTTP_HOST_NOT_RESOLVED, SE_WEB_HOST_NOT_RESOLVED},
    {SE_HTTP::SE_HTTP_CONNECT_FAILED, SE_WEB_CONNECT_FAILED},
};

_WEB_REQUEST_END_E EndOf(SE_Result result) {
  if (SE_Succeeded(result)) return SE_WEB_DONE;
  for (const EndRow& row : kEnds)
    if (row.result == result) return row.end;
  return SE_WEB_FAILED;
}

// The web request over one connection of the HTTP layer: the connection's listener, passing each call on.
class CSE_WebRequest final : public ISE_WebRequest, private SE_HTTP::ISE_HttpListener {
 public:
  explicit CSE_WebRequest(ISE_WebRequestListener* listener) : m_listener(listener) {}

  // The connection is made by the HTTP layer of http (the entry's: the default engine context's).
  bool Init(SE_HTTP::SE_HttpManagerSlot& http, const char* host, const char* object) {
    m_connection.Attach(SE_HTTP::ISE_HttpManager::SE_HttpCreateConnection(
        http, 0, this, nullptr, CSE_UAL_Desc8(host), -1, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2,
        SE_HTTP::SE_AuthHTTPData()));
    if (!m_connection) return false;
    const CSE_UAL_Desc8 name(object);
    m_request.Attach(m_connection->SE_HttpCreateRequest(&name, SE_HTTP::SE_HTTP_GET, 0, nullptr));
    return static_cast<bool>(m_request);
  }

  SE_Result SE_Send(int32_t totalTimeoutMs, int32_t connectTimeoutMs) override {
    return m_connection->SE_HttpSendRequest(m_request.Get(), totalTimeoutMs, connectTimeoutMs);
  }
  void SE_Cancel() override { m_connection->SE_HttpCancelRequest(m_request.Get()); }
  void SE_Close() override {
    if (m_connection) m_connection->SE_Close();
  }

 private:
  // The connection is closed (waiting for its worker) before the request and the connection are let go.
  ~CSE_WebRequest() override {
    SE_Close();
    m_request.Reset();
    m_connection.Reset();
  }

  void OnHttpResponse(void*, SE_HTTP::ISE_HttpRequest*, SE_HTTP::ISE_HttpResponse* response) override {
    CSE_UAL_Desc8 head;
    if (!response || SE_Failed(response->SE_HttpGetHeader(head))) head = CSE_UAL_Desc8();
    m_listener->OnWebResponse(head.Data(), head.Length());
  }
  void OnHttpData(void*, SE_HTTP::ISE_HttpRequest*, const uint8_t* data, uint32_t len) override {
    m_listener->OnWebData(data, len);
  }
  void OnHttpComplete(void*, SE_HTTP::ISE_HttpRequest*, SE_Result result) override {
    m_listener->OnWebEnd(EndOf(result));
  }

  ISE_WebRequestListener* const m_listener;
  SE_Ref<SE_HTTP::ISE_HttpConnection> m_connection;
  SE_Ref<SE_HTTP::ISE_HttpRequest> m_request;
};

}  // namespace

ISE_WebRequest* SE_Engine::SE_CreateWebRequest(const char* host, const char* object,
                                               ISE_WebRequestListener* listener) {
  if (!host || !object || !listener) return nullptr;
  SE_HTTP::SE_HttpManagerSlot& http = CSE_EngineContext::Default().HttpManagerSlot();
  return SE_MakeInit<CSE_WebRequest>([&](CSE_WebRequest* r) { return r->Init(http, host, object); }, listener)
      .Detach();
}

}  // namespace SE
