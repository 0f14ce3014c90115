#include <algorithm>
#include <vector>

#include "HttpServer/HttpServerImpl.h"
#include "HttpServer/HttpServerResults.h"
#include "NAL/NALResults.h"
#include "OSAL/Sys.h"
#include "UAL/Settings.h"

namespace {

// Messages the server posts to its own context.
constexpr uint32_t kAccepted = 0;      // pointer: the accepted connection, with the reference it came with
constexpr uint32_t kListenFailed = 1;  // listen again
constexpr uint32_t kIdleCheck = 2;     // close the connections idle for longer than the setting

// A positive setting; below 1 (or not a number) it counts as its default.
uint32_t PositiveSetting(const char* key) {
  using SE_UAL::SE_Settings;
  int32_t value = SE_Settings::GetInt(key, 0);
  if (value < 1) value = CSE_UAL_Desc8::SE_Atoi(SE_Settings::Default(key));
  return value < 1 ? 1u : static_cast<uint32_t>(value);
}

uint32_t MaxConnectionsPerClient() {
  return PositiveSetting(SE_UAL::SE_SettingKey::HttpServerMaxConnectionsPerClient);
}
uint32_t MaxConnections() { return PositiveSetting(SE_UAL::SE_SettingKey::HttpServerMaxConnections); }
uint32_t IdleTimeoutMs() { return PositiveSetting(SE_UAL::SE_SettingKey::HttpServerIdleTimeoutMs); }

// How often the idle connections are looked for: a quarter of the time-out, between 10 ms and 1 s, so a
// connection is closed at most that much after its time is up.
uint32_t IdleCheckPeriodMs(uint32_t timeoutMs) { return std::clamp<uint32_t>(timeoutMs / 4, 10, 1000); }

}  // namespace

CSE_HttpServer* CSE_HttpServer::GetInstance(uint16_t port, uint8_t backlog, SE_HttpServerManagerSlot& managerSlot) {
  return SE_MakeInit<CSE_HttpServer>(
             [](CSE_HttpServer* s) {
               s->m_context.Attach(SE_UAL::ISE_UALExecContext::SE_GetNewExecutionContext());
               s->m_connections.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
               s->m_timer.Attach(SE_OSAL::ISE_OSAL_Timer::SE_CreateTimer());
               if (s->m_context && s->m_connections && s->m_timer && s->MakeListener()) {
                 const uint32_t period = IdleCheckPeriodMs(IdleTimeoutMs());
                 if (s->m_timer->SE_ScheduleRepeatTimer(s, 0, period) > 0) return true;
               }
               // Whatever was made is ended before the factory's release destroys the server.
               s->Shutdown();
               return false;
             },
             port, backlog, managerSlot)
      .Detach();
}

bool CSE_HttpServer::MakeListener() {
  SE_NAL::SE_NetMgrSlot* net = m_managerSlot->net.load();
  if (!net) return false;
  SE_NAL::ISE_NAL_BaseConn* c =
      SE_NAL::ISE_NAL_NetMgr::SE_CreateConnection(*net, SE_NAL::ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, *this, nullptr);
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
    SE_OSAL::SE_LockGuard g(m_listenerMutex);
    m_stopping = true;
    CloseListener();
  }
  // Once this returns no idle check is posted any more (one running on the timer thread is waited for).
  if (m_timer) m_timer->SE_CancelAllTimers();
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
      SE_OSAL::SE_LockGuard g(m_listLock);
      conn.Attach(static_cast<CSE_HttpServerConn*>(m_connections->SE_Remove(0u)));
    }
    if (!conn) break;
    conn->Abort();
  }
}

bool CSE_HttpServer::MakeRoom(uint32_t peerAddress, SE_Ref<CSE_HttpServerConn>& evicted) {
  const uint32_t perClient = MaxConnectionsPerClient();
  const uint32_t total = MaxConnections();
  const uint32_t now = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  SE_OSAL::SE_LockGuard g(m_listLock);
  if (!g) return true;
  uint32_t all = 0, held = 0;
  // The quietest connections: idle, or with a reply waiting for a client that takes nothing.
  CSE_HttpServerConn* idlest = nullptr;        // of every connection
  CSE_HttpServerConn* idlestHere = nullptr;    // of the client's address
  uint32_t idlestMs = 0, idlestHereMs = 0;
  void* item = nullptr;
  for (uint8_t first = 1; SE::SE_Succeeded(m_connections->SE_GetNext(&item, first)) && item; first = 0) {
    auto* c = static_cast<CSE_HttpServerConn*>(item);
    ++all;
    const bool here = c->PeerAddress() == peerAddress;
    held += here;
    uint32_t idleMs = 0;
    if (!c->QuietFor(now, idleMs)) continue;  // an owner at work is never cut
    if (!idlest || idleMs > idlestMs) {
      idlest = c;
      idlestMs = idleMs;
    }
    if (here && (!idlestHere || idleMs > idlestHereMs)) {
      idlestHere = c;
      idlestHereMs = idleMs;
    }
  }
  CSE_HttpServerConn* victim = nullptr;
  if (held >= perClient) {
    // The address's own quietest connection makes way (which frees a place of the total as well).
    if (!idlestHere) return false;
    victim = idlestHere;
  } else if (all >= total) {
    if (!idlest) return false;
    victim = idlest;
  }
  if (victim && SE::SE_Succeeded(m_connections->SE_Remove(static_cast<const void*>(victim))))
    evicted.Attach(victim);  // the list's reference
  return true;
}

void CSE_HttpServer::CloseIdleConnections() {
  const uint32_t timeoutMs = IdleTimeoutMs();
  const uint32_t now = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  std::vector<CSE_HttpServerConn*> idle;
  std::vector<SE_Ref<CSE_HttpServerConn>> expired;  // the list's references, once removed
  {
    SE_OSAL::SE_LockGuard g(m_listLock);
    if (!g) return;
    void* item = nullptr;
    for (uint8_t first = 1; SE::SE_Succeeded(m_connections->SE_GetNext(&item, first)) && item; first = 0) {
      auto* c = static_cast<CSE_HttpServerConn*>(item);
      uint32_t idleMs = 0;
      if (c->IdleFor(now, idleMs) && idleMs >= timeoutMs) idle.push_back(c);
    }
    for (CSE_HttpServerConn* c : idle) {
      m_connections->SE_Remove(static_cast<const void*>(c));
      expired.push_back(SE_Ref<CSE_HttpServerConn>::Adopt(c));
    }
  }
  for (SE_Ref<CSE_HttpServerConn>& c : expired) {
    c->Close();  // its thread closes the socket
    c.Reset();
  }
}

void CSE_HttpServer::SE_OnTimerTask(SE_OSAL::SE_TimerId) {
  // Timer thread: only posts; the check runs on the context thread, between receiving and parsing.
  if (m_stopping) return;
  SParams p;
  p.sender = this;
  p.messageId = kIdleCheck;
  m_context->SE_PostMessage(this, p);
}

int32_t CSE_HttpServer::SE_ConnectionCount() {
  SE_OSAL::SE_LockGuard g(m_listLock);
  return g && m_connections ? static_cast<int32_t>(m_connections->SE_Count()) : -1;
}

SE::SE_Result CSE_HttpServer::SE_GetOtherInterface(uint32_t, void**) { return SE_HTTPSERVER_FAIL; }

// Network thread, under the socket layer's lock: only posts.
void CSE_HttpServer::OnListen(SE_NAL::ISE_NAL_BaseConn* accepted, SE_NAL::ISE_NAL_BaseConn& listening, void*,
                              int32_t result) {
  // The accepted connection comes with one reference: the message takes it, or it goes here.
  SE_Ref<SE_NAL::ISE_NAL_BaseConn> held = SE_Ref<SE_NAL::ISE_NAL_BaseConn>::Adopt(accepted);
  if (&listening != static_cast<SE_NAL::ISE_NAL_BaseConn*>(m_listener.load())) return;
  SParams p;
  p.sender = this;
  if (result < 0 || !accepted) {
    held.Reset();
    p.messageId = kListenFailed;
  } else {
    p.messageId = kAccepted;
    p.pointer = accepted;
  }
  if (SE::SE_Succeeded(m_context->SE_PostMessage(this, p)) && p.pointer) held.Detach();  // the message's now
}

SE::SE_Result CSE_HttpServer::OnNotify(SParams& params) {
  if (params.sender != static_cast<ISE_BaseEx*>(this)) return SE_HTTPSERVER_OK;
  if (params.messageId == kAccepted) {
    // The reference the accepted connection came with.
    auto accepted = SE_Ref<SE_NAL::ISE_NAL_TcpConn>::Adopt(static_cast<SE_NAL::ISE_NAL_TcpConn*>(params.pointer));
    if (!accepted) return SE_HTTPSERVER_OK;
    SE_Ref<CSE_HttpServerConn> evicted;
    if (!m_stopping && !MakeRoom(accepted->SE_GetSockAddress()->GetNetAddress().GetIPAddressInteger(), evicted)) {
      // At a cap with an owner at work on every connection there: this one is closed unserved.
      accepted->SE_Close();
    } else if (!m_stopping) {
      // A quiet connection made way for this one: it ends at once, a reply waiting for its client as well.
      if (evicted) evicted->Abort();
      auto conn = SE_Ref<CSE_HttpServerConn>::Adopt(
          CSE_HttpServerConn::GetInstance(m_context.Get(), accepted.Get(), this, *m_managerSlot));
      if (conn) {
        SE_OSAL::SE_LockGuard g(m_listLock);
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
  } else if (params.messageId == kIdleCheck) {
    if (!m_stopping) CloseIdleConnections();
  } else if (params.messageId == kListenFailed) {
    // The listen has ended (accept failure or expiry): a new listening connection on the same port.
    SE_OSAL::SE_LockGuard g(m_listenerMutex);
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
    SE_OSAL::SE_LockGuard g(m_listLock);
    if (!g || SE::SE_Failed(m_connections->SE_Remove(static_cast<const void*>(connection)))) return;
    removed.Attach(connection);
    // Stopped before the list lock goes: whoever sees the connection gone from the count (a request in
    // hand may still be finishing) knows that no queued request of it will be served any more.
    connection->Close();
  }
}
