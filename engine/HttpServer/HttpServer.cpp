#include <new>

#include "HttpServer/HttpServerImpl.h"
#include "HttpServer/HttpServerResults.h"
#include "NAL/NALResults.h"
#include "UAL/Settings.h"

namespace {

// Messages the server posts to its own context.
constexpr uint32_t kAccepted = 0;      // pointer: the accepted connection, with the reference it came with
constexpr uint32_t kListenFailed = 1;  // listen again

// The cap on connections per client address; a setting below 1 (or not a number) counts as the default.
uint32_t MaxConnectionsPerClient() {
  using SE_UAL::SE_Settings;
  const char* key = SE_UAL::SE_SettingKey::HttpServerMaxConnectionsPerClient;
  int32_t cap = SE_Settings::GetInt(key, 0);
  if (cap < 1) cap = CSE_UAL_Desc8::SE_Atoi(SE_Settings::Default(key));
  return cap < 1 ? 1u : static_cast<uint32_t>(cap);
}

}  // namespace

CSE_HttpServer* CSE_HttpServer::GetInstance(uint16_t port, uint8_t backlog) {
  return SE_InitNewObject(new (std::nothrow) CSE_HttpServer(port, backlog), [](CSE_HttpServer* s) {
    s->m_context.Attach(SE_UAL::ISE_UALExecContext::SE_GetNewExecutionContext());
    s->m_connections.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
    s->m_listLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
    if (s->m_context && s->m_connections && s->m_listLock && s->MakeListener()) return true;
    // Whatever was made is ended before the factory's release destroys the server.
    s->Shutdown();
    return false;
  });
}

bool CSE_HttpServer::MakeListener() {
  SE_NAL::ISE_NAL_BaseConn* c =
      SE_NAL::ISE_NAL_NetMgr::SE_CreateConnection(SE_NAL::ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, *this, nullptr);
  m_listener = static_cast<SE_NAL::ISE_NAL_TcpConn*>(c);
  return c != nullptr;
}

void CSE_HttpServer::CloseListener() {
  // Closing waits for a callback in progress; no OnListen of this connection follows.
  if (SE_NAL::ISE_NAL_TcpConn* l = m_listener.exchange(nullptr)) SE_NAL::ISE_NAL_NetMgr::SE_CloseConnection(l);
}

void CSE_HttpServer::StartServer() {
  SE_NAL::ISE_NAL_TcpConn* l = m_listener;
  if (!l) return;
  l->SE_SetOption(SE_NAL::ISE_NAL_NetMgr::SE_NAL_OPT_REUSEADDR, 1);
  SE_NAL::CSE_NAL_SockAddress any(SE_NAL::CSE_NAL_NetAddress("0.0.0.0"), m_port);
  if (SE::SE_Succeeded(l->SE_Bind(any))) l->SE_Listen(*this, nullptr, m_backlog, -1);
}

CSE_HttpServer::~CSE_HttpServer() {
  // Shutdown has run (the manager calls it before giving back the map's reference); this only frees.
  CloseListener();
}

void CSE_HttpServer::Shutdown() {
  {
    std::lock_guard<std::mutex> g(m_listenerMutex);
    m_stopping = true;
    CloseListener();
  }
  // Everything queued is handled first (accepted connections are released unserved), then the thread ends.
  if (m_context) {
    uint32_t value = 0;
    m_context->SE_StopExectionContext(1, value);
  }
  CleanupConnections();
}

void CSE_HttpServer::CleanupConnections() {
  if (!m_connections) return;
  for (;;) {
    SE_Ref<CSE_HttpServerConn> conn;  // the list's reference
    {
      SE_OSAL::SE_LockGuard g(m_listLock.Get());
      conn.Attach(static_cast<CSE_HttpServerConn*>(m_connections->SE_Remove(0u)));
    }
    if (!conn) break;
    conn->Abort();
  }
}

bool CSE_HttpServer::AtClientCap(uint32_t peerAddress) {
  const uint32_t cap = MaxConnectionsPerClient();
  SE_OSAL::SE_LockGuard g(m_listLock.Get());
  if (!g) return false;
  uint32_t held = 0;
  void* item = nullptr;
  for (uint8_t first = 1; SE::SE_Succeeded(m_connections->SE_GetNext(&item, first)) && item; first = 0)
    if (static_cast<CSE_HttpServerConn*>(item)->PeerAddress() == peerAddress) ++held;
  return held >= cap;
}

int32_t CSE_HttpServer::SE_ConnectionCount() {
  SE_OSAL::SE_LockGuard g(m_listLock.Get());
  return g && m_connections ? static_cast<int32_t>(m_connections->SE_Count()) : -1;
}

SE::SE_Result CSE_HttpServer::SE_GetOtherInterface(uint32_t, void**) { return SE_HTTPSERVER_FAIL; }

// Network thread, under the socket layer's lock: only posts.
void CSE_HttpServer::OnListen(SE_NAL::ISE_NAL_BaseConn* accepted, SE_NAL::ISE_NAL_BaseConn& listening, void*,
                              int32_t result) {
  if (&listening != static_cast<SE_NAL::ISE_NAL_BaseConn*>(m_listener.load())) {
    if (accepted) accepted->ReleaseRef();
    return;
  }
  _PARAMS_X p;
  p.sender = this;
  if (result < 0 || !accepted) {
    if (accepted) accepted->ReleaseRef();
    p.messageId = kListenFailed;
  } else {
    p.messageId = kAccepted;
    p.pointer = accepted;
  }
  if (SE::SE_Failed(m_context->SE_PostMessage(this, p)) && p.pointer) accepted->ReleaseRef();
}

SE::SE_Result CSE_HttpServer::OnNotify(const _PARAMS_X& params) {
  if (params.sender != static_cast<ISE_BaseEx*>(this)) return SE_HTTPSERVER_OK;
  if (params.messageId == kAccepted) {
    // The reference the accepted connection came with.
    auto accepted = SE_Ref<SE_NAL::ISE_NAL_TcpConn>::Adopt(static_cast<SE_NAL::ISE_NAL_TcpConn*>(params.pointer));
    if (!accepted) return SE_HTTPSERVER_OK;
    if (!m_stopping && AtClientCap(accepted->SE_GetSockAddress()->GetNetAddress().GetIPAddressInteger())) {
      // One host may not hold every connection the process can take: this one is closed unserved.
      accepted->SE_Close();
    } else if (!m_stopping) {
      auto conn =
          SE_Ref<CSE_HttpServerConn>::Adopt(CSE_HttpServerConn::GetInstance(m_context.Get(), accepted.Get(), this));
      if (conn) {
        SE_OSAL::SE_LockGuard g(m_listLock.Get());
        if (g && SE::SE_Succeeded(m_connections->SE_Append(conn.Get()))) {
          conn.Detach();  // the list's reference
        } else {
          conn->Close();
        }
      }
    }
    // The server connection holds a reference of its own; a connection not served is closed by its
    // last release.
    if (m_stopping) accepted->SE_Close();
  } else if (params.messageId == kListenFailed) {
    // The listen has ended (accept failure or expiry): a new listening connection on the same port.
    std::lock_guard<std::mutex> g(m_listenerMutex);
    if (!m_stopping) {
      CloseListener();
      if (MakeListener()) StartServer();
    }
  }
  return SE_HTTPSERVER_OK;
}

void CSE_HttpServer::OnConnectionError(CSE_HttpServerConn* connection) {
  SE_Ref<CSE_HttpServerConn> removed;  // the list's reference, given back after the lock
  {
    SE_OSAL::SE_LockGuard g(m_listLock.Get());
    if (!g || SE::SE_Failed(m_connections->SE_Remove(static_cast<const void*>(connection)))) return;
    removed.Attach(connection);
    // Stopped before the list lock goes: whoever sees the connection gone from the count (a request in
    // hand may still be finishing) knows that no queued request of it will be served any more.
    connection->Close();
  }
}
