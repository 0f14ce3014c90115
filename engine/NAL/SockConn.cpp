#include "NAL/SockConn.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "NAL/NALResults.h"
#include "NAL/ReservedName.h"
#include "OSAL/Log.h"

namespace SE_NAL {
namespace {

using SE::SE_Result;
using Info = CSE_NAL_SockInfo;

std::atomic<uint32_t> g_hostLookups{0};

sockaddr_in ToSockAddr(const CSE_NAL_NetAddress& address, uint16_t portNetOrder) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address.GetIPAddressInteger();
  sa.sin_port = portNetOrder;
  return sa;
}

// The level and name of an option of the layer; false for a number outside 1-7.
bool OptionName(uint32_t option, int& level, int& name) {
  switch (option) {
    case ISE_NAL_NetMgr::SE_NAL_OPT_NODELAY: level = IPPROTO_TCP; name = TCP_NODELAY; return true;
    case ISE_NAL_NetMgr::SE_NAL_OPT_KEEPALIVE: level = SOL_SOCKET; name = SO_KEEPALIVE; return true;
    case ISE_NAL_NetMgr::SE_NAL_OPT_RCVBUF: level = SOL_SOCKET; name = SO_RCVBUF; return true;
    case ISE_NAL_NetMgr::SE_NAL_OPT_SNDBUF: level = SOL_SOCKET; name = SO_SNDBUF; return true;
    case ISE_NAL_NetMgr::SE_NAL_OPT_BROADCAST: level = SOL_SOCKET; name = SO_BROADCAST; return true;
    case ISE_NAL_NetMgr::SE_NAL_OPT_NOSIGPIPE: level = SOL_SOCKET; name = 0; return true;
    case ISE_NAL_NetMgr::SE_NAL_OPT_REUSEADDR: level = SOL_SOCKET; name = SO_REUSEADDR; return true;
    default: return false;
  }
}

}  // namespace

// ---- socket base -------------------------------------------------------------------------------------

SE_Result CSE_NAL_SockBase::SE_MapSystemError(int err) {
  switch (err) {
    case 0: return SE_NAL_OK;
    case EPIPE: return SE_NAL_BROKEN_PIPE;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: return SE_NAL_WOULD_BLOCK;
    case EMSGSIZE: return SE_NAL_MSG_SIZE;
    case ENOPROTOOPT: return SE_NAL_NO_PROTO_OPT;
    case EADDRINUSE: return SE_NAL_ADDR_IN_USE;
    case ECONNRESET:
    case ETIMEDOUT:
    case ECONNREFUSED: return SE_NAL_CONN_RESET;
    case ENOBUFS: return SE_NAL_NO_BUFFERS;
    case EISCONN: return SE_NAL_IS_CONNECTED;
    default: return SE_NAL_FAIL;
  }
}

SE_Result CSE_NAL_SockBase::SE_GetNALLastError(int socket) {
  int err = errno;
  if (err != 0) {
    errno = 0;
    return SE_MapSystemError(err);
  }
  if (socket == -1) return SE_NAL_OK;
  int pending = 0;
  socklen_t len = sizeof pending;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
    errno = 0;
    return SE_NAL_OK;
  }
  return SE_MapSystemError(pending);
}

SE_Result CSE_NAL_SockBase::SE_GetNALSocketError(int socket) {
  if (socket == -1) return SE_NAL_OK;
  int pending = 0;
  socklen_t len = sizeof pending;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
    int err = errno;
    char text[128];
    const char* msg = strerror_r(err, text, sizeof text);
    printf("getsocopt error: %u %s\n", static_cast<unsigned>(err), msg);
    errno = 0;
    return SE_NAL_OK;
  }
  return SE_MapSystemError(pending);
}

bool CSE_NAL_SockBase::SE_ResolveHostName(const char* host, CSE_NAL_NetAddress& out) {
  if (!host || !*host) return false;
  CSE_NAL_NetAddress literal(host);
  if (literal.GetIPAddressInteger() != 0 && literal.GetIPAddressInteger() != INADDR_NONE) {
    out = literal;
    return true;
  }
  if (IsReservedInvalidName(host)) return false;
  g_hostLookups.fetch_add(1, std::memory_order_relaxed);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return false;
  bool found = false;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family != AF_INET || !a->ai_addr || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    out = CSE_NAL_NetAddress(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    found = true;  // keep going: the last address of the answer wins
  }
  freeaddrinfo(list);
  return found;
}

uint32_t CSE_NAL_SockBase::SE_HostLookups() { return g_hostLookups.load(std::memory_order_relaxed); }

CSE_NAL_SockBase::~CSE_NAL_SockBase() {
  // The socket goes first: from then on the network thread no longer finds this connection by its
  // descriptor. No record of a connection being destroyed is in the manager's list (each armed record
  // holds a reference), so both are the connection's own.
  CloseSocket();
  m_pRecvInfo.reset();
  m_pSendInfo.reset();
}

SE_Result CSE_NAL_SockBase::Open(ISE_NAL_BaseConn* conn) {
  if (m_socket < 0) return SE_NAL_NO_SOCKET;
  if (SE::SE_Failed(MakeNonBlocking())) {
    CloseSocket();
    return SE_NAL_FAIL;
  }
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_lock || SE::SE_Failed(MakeRecords(conn))) return SE_NAL_FAIL;
  return SE_NAL_OK;
}

SE_Result CSE_NAL_SockBase::MakeNonBlocking() {
  int flags = fcntl(m_socket, F_GETFL, 0);
  if (flags < 0) flags = 0;
  if (fcntl(m_socket, F_SETFL, flags | O_NONBLOCK) != 0) return SE_NAL_FAIL;
  fcntl(m_socket, F_SETFD, FD_CLOEXEC);
  return SE_NAL_OK;
}

SE_Result CSE_NAL_SockBase::MakeRecords(ISE_NAL_BaseConn* conn) {
  m_pRecvInfo = SE_MakeUnique<Info>();
  m_pSendInfo = SE_MakeUnique<Info>();
  if (!m_pRecvInfo || !m_pSendInfo) return SE_NAL_FAIL;
  for (Info* r : {m_pRecvInfo.get(), m_pSendInfo.get()}) {
    r->m_pConn = conn;
    r->m_pSock = this;
    r->m_priority = m_priority;
  }
  return SE_NAL_OK;
}

bool CSE_NAL_SockBase::RefusedInCallback(const char* operation) const {
  if (!m_pMgr || !m_pMgr->SE_InCallback()) return false;
  SE_OSAL::ISE_Log::SE_Write("NAL: %s refused inside a socket callback", operation);
  return true;
}

bool CSE_NAL_SockBase::Armable() const {
  return m_socket >= 0 && m_pRecvInfo && m_pSendInfo && m_pMgr;
}

SE_Result CSE_NAL_SockBase::SendSideFreeLocked(const char* buffer, int32_t length) {
  if (!Armable()) return SE_NAL_NO_SOCKET;
  {
    // An armed send (or connect, or proxy handshake) owns the sending side until it has been reported and
    // retired; arming another needs the connection's lock, which the caller holds.
    SE_OSAL::SE_LockGuard mg(m_pMgr->SE_GetLock());
    if (m_pSendInfo->m_inList) return SE_NAL_BUSY;
  }
  if ((!buffer && length > 0) || length < 0) return SE_NAL_FAIL;
  return SE_NAL_OK;
}

bool CSE_NAL_SockBase::FillAndArm(Info* r, uint32_t state, uint8_t* buffer, int32_t length, uint32_t minimum,
                                  int32_t timeout, bool managerLocked) {
  r->m_priority = m_priority;
  r->m_state = state;
  r->m_pBuffer = buffer;
  r->m_length = length;
  r->m_minimum = minimum;
  r->m_target = minimum;
  r->m_linger = -1;
  // A TCP receive armed while its connection fills waits for the level, and the socket reports no arrival
  // short of it; any other receive has every arrival reported. (Only a TCP connection fills, and it arms
  // its receives under the manager's lock that guards the fill fields.)
  if (state == Info::SE_STATE_RECEIVING && (m_fillLevel > 0 || m_lowWater > 1)) {
    const uint32_t level = std::min(m_fillLevel, static_cast<uint32_t>(length));
    if (level > minimum && SE_SetLowWater(level)) {
      r->m_target = level;
      r->m_linger = m_fillLingerMs;
    } else {
      SE_SetLowWater(1);
    }
  }
  r->m_timeout = timeout < 0 ? -1 : timeout;
  r->m_done = 0;
  r->m_pNext = r->m_pPrev = nullptr;
  r->m_proxyHandshake = false;
  if (managerLocked) return m_pMgr->SE_AddSockInfoToListLocked(r);
  m_pMgr->SE_AddSockInfoToList(r);
  return false;
}

bool CSE_NAL_SockBase::DropRecordsLocked() {
  bool armed = false;
  for (std::unique_ptr<Info>* slot : {&m_pRecvInfo, &m_pSendInfo}) {
    if (!*slot) continue;
    // An armed record now belongs to the network thread, which frees it without a callback.
    if (m_pMgr && m_pMgr->SE_CloseSockInfoLocked(slot->get())) {
      armed = true;
      slot->release();
    } else {
      slot->reset();
    }
  }
  return armed;
}

bool CSE_NAL_SockBase::SE_SetLowWater(uint32_t bytes) {
  if (m_socket < 0) return false;
  if (bytes == m_lowWater) return true;
  const int v = static_cast<int>(bytes);
  const int saved = errno;
  const bool set = setsockopt(m_socket, SOL_SOCKET, SO_RCVLOWAT, &v, sizeof v) == 0;
  errno = saved;
  if (set) m_lowWater = bytes;
  return set;
}

void CSE_NAL_SockBase::CloseSocket() {
  if (m_socket >= 0) {
    // A connection released after its manager's last clean-up has no manager left to tell. On its
    // manager's own network thread (a retired record's reference was the last) the manager is alive;
    // elsewhere the one it registered with is held while it is told, if it is still in its slot.
    if (m_pMgr && CSE_NAL_NetMgr::SE_NetworkThreadManager() == m_pMgr) {
      m_pMgr->SE_ForgetSocket(m_socket);
    } else if (m_pMgr && m_pSlot) {
      SE_Ref<CSE_NAL_NetMgr> live = m_pSlot->Get();
      if (live && live.Get() == m_pMgr) m_pMgr->SE_ForgetSocket(m_socket);
    }
    close(m_socket);
  }
  m_socket = -1;
}

SE_Result CSE_NAL_SockBase::Bind(const CSE_NAL_SockAddress& address) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return SE_NAL_NO_SOCKET;
  if (m_socket < 0) return SE_NAL_NO_SOCKET;
  sockaddr_in sa = ToSockAddr(address.GetNetAddress(), htons(address.GetPort()));
  errno = 0;
  if (bind(m_socket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return SE_GetNALLastError(-1);
  m_hostAddress = CSE_NAL_SockAddress();  // asked again on the next request
  return SE_NAL_OK;
}

SE_Result CSE_NAL_SockBase::SetOption(ISE_NAL_NetMgr::ESockOption option, int32_t value) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return SE_NAL_NO_SOCKET;
  if (m_socket < 0) return SE_NAL_NO_SOCKET;
  int level = 0, name = 0;
  if (!OptionName(option, level, name)) return SE_NAL_NO_SOCKET;
  // No broken-pipe signal: every send of the layer uses MSG_NOSIGNAL, so there is nothing to set.
  if (option == ISE_NAL_NetMgr::SE_NAL_OPT_NOSIGPIPE) return SE_NAL_OK;
  int v = value;
  errno = 0;
  if (setsockopt(m_socket, level, name, &v, sizeof v) != 0) return SE_GetNALLastError(-1);
  return SE_NAL_OK;
}

SE_Result CSE_NAL_SockBase::GetOption(ISE_NAL_NetMgr::ESockOption option, int32_t& value) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return SE_NAL_NO_SOCKET;
  if (m_socket < 0) return SE_NAL_NO_SOCKET;
  if (option < ISE_NAL_NetMgr::SE_NAL_OPT_NODELAY || option > ISE_NAL_NetMgr::SE_NAL_OPT_SNDBUF)
    return SE_NAL_NO_SOCKET;
  int level = 0, name = 0;
  OptionName(option, level, name);
  int v = 0;
  socklen_t len = sizeof v;
  errno = 0;
  if (getsockopt(m_socket, level, name, &v, &len) != 0) return SE_GetNALLastError(-1);
  value = v;
  return SE_NAL_OK;
}

CSE_NAL_SockAddress* CSE_NAL_SockBase::HostAddress() {
  if (m_hostAddress.GetPort() == 0 && m_socket >= 0) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&sa), &len) == 0 && sa.sin_family == AF_INET)
      m_hostAddress = CSE_NAL_SockAddress(CSE_NAL_NetAddress(sa.sin_addr.s_addr), sa.sin_port);
  }
  return &m_hostAddress;
}

// ---- TCP ---------------------------------------------------------------------------------------------

CSE_NAL_TcpConn* CSE_NAL_TcpConn::SE_Create(CSE_NAL_NetMgr* manager, ISE_NAL_AsynTCPConnListner* tcpListener,
                                            void* data) {
  return SE_MakeInit<CSE_NAL_TcpConn>(
             [&](CSE_NAL_TcpConn* made) { return SE::SE_Succeeded(made->Init(tcpListener, data)); }, manager)
      .Detach();
}

CSE_NAL_TcpConn* CSE_NAL_TcpConn::SE_CreateAccepted(CSE_NAL_NetMgr* manager, int socket,
                                                    ISE_NAL_AsynTCPConnListner* tcpListener, void* data,
                                                    const CSE_NAL_SockAddress& peer) {
  bool made = false;
  // A connection that fails its set-up is released, which closes the socket.
  SE_Ref<CSE_NAL_TcpConn> c = SE_MakeInit<CSE_NAL_TcpConn>(
      [&](CSE_NAL_TcpConn* conn) {
        made = true;
        return SE::SE_Succeeded(conn->Init(socket, tcpListener, data));
      },
      manager);
  if (!made && socket >= 0) close(socket);  // no connection took the socket over
  if (c) c->m_address = peer;
  return c.Detach();
}

SE_Result CSE_NAL_TcpConn::Init(ISE_NAL_AsynTCPConnListner* listener, void* data) {
  m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (m_socket < 0) return SE_NAL_NO_SOCKET;
  return Init(m_socket, listener, data);
}

SE_Result CSE_NAL_TcpConn::Init(int socket, ISE_NAL_AsynTCPConnListner* listener, void* data) {
  m_socket = socket;
  m_stream = true;
  SE_Result r = Open(this);
  if (SE::SE_Failed(r)) return r;
  m_pTcpListener = listener;
  m_pData = data;
  return SE_NAL_OK;
}

CSE_NAL_TcpConn::~CSE_NAL_TcpConn() = default;

void CSE_NAL_TcpConn::SE_FillListenersInfo(_SocketConnListnersInfo& info) {
  info.socket = m_socket;
  info.tcpConn = this;
  info.serverListener = m_pServerListener;
  info.tcpListener = m_pTcpListener;
}

SE_Result CSE_NAL_TcpConn::SE_Connect(const CSE_NAL_SockAddress& destination, const CSE_NAL_ProxyInfo* proxy,
                                      int32_t timeout) {
  return Connect(nullptr, destination, proxy, timeout);
}

SE_Result CSE_NAL_TcpConn::SE_Connect(const char* host, uint16_t port, const CSE_NAL_ProxyInfo* proxy,
                                      int32_t timeout) {
  if (!host) return SE_NAL_FAIL;
  return Connect(host, CSE_NAL_SockAddress(CSE_NAL_NetAddress(), port), proxy, timeout);
}

SE_Result CSE_NAL_TcpConn::Connect(const char* host, const CSE_NAL_SockAddress& given, const CSE_NAL_ProxyInfo* proxy,
                                   int32_t timeout) {
  if (RefusedInCallback("connect")) return SE_NAL_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g || !Armable()) return SE_NAL_NO_SOCKET;
  {
    SE_OSAL::SE_LockGuard mg(m_pMgr->SE_GetLock());
    // The send side is busy while connecting, sending or running a proxy handshake.
    if (m_pSendInfo->m_inList) return SE_NAL_BUSY;
  }
  // From here the send record is not armed, so the network thread reads none of the fields below.
  std::unique_ptr<CSE_NAL_ProxyInfo> copy;
  if (proxy) {
    copy = SE_MakeUnique<CSE_NAL_ProxyInfo>(*proxy);
    if (!copy) return SE_NAL_FAIL;
  }
  m_pProxy = std::move(copy);
  m_pSendInfo->m_state = Info::SE_STATE_CONNECTING;

  CSE_NAL_SockAddress destination = given;
  if (host) {
    CSE_NAL_NetAddress resolved;
    if (!CSE_NAL_SockBase::SE_ResolveHostName(host, resolved)) {
      // A name that does not resolve fails here: nothing is sent anywhere.
      m_pSendInfo->m_state = Info::SE_STATE_IDLE;
      return SE_NAL_FAIL;
    }
    destination.SetNetAddress(resolved);
  }
  m_pProxyConnectAddr.reset();
  CSE_NAL_SockAddress target = destination;
  if (m_pProxy) {
    m_pProxyConnectAddr = SE_MakeUnique<CSE_NAL_SockAddress>(destination);
    if (!m_pProxyConnectAddr) {
      m_pSendInfo->m_state = Info::SE_STATE_IDLE;
      return SE_NAL_FAIL;
    }
    target = m_pProxy->GetAddress();
  }
  sockaddr_in sa = ToSockAddr(target.GetNetAddress(), htons(target.GetPort()));
  errno = 0;
  if (connect(m_socket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    SE_Result r = SE_GetNALLastError(-1);
    if (r != SE_NAL_WOULD_BLOCK) {
      m_pSendInfo->m_state = Info::SE_STATE_IDLE;
      m_pProxyConnectAddr.reset();
      return r == SE_NAL_OK ? SE_NAL_FAIL : r;
    }
  }
  m_address = CSE_NAL_SockAddress(target.GetNetAddress(), htons(target.GetPort()));
  FillAndArm(m_pSendInfo.get(), Info::SE_STATE_CONNECTING, nullptr, 0, 0, timeout);
  return SE_NAL_OK;
}

SE_Result CSE_NAL_TcpConn::SE_Recv(char* buffer, int32_t length, int32_t minimum, int32_t timeout) {
  if (RefusedInCallback("receive")) return SE_NAL_FAIL;
  // The busy tests and the arming under one hold of the manager's lock; the network thread is woken after
  // both locks are given up (the manager outlives every call on its connections).
  bool wake = false;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g || !Armable()) return SE_NAL_NO_SOCKET;
    SE_OSAL::SE_LockGuard mg(m_pMgr->SE_GetLock());
    if (m_pRecvInfo->m_inList) return SE_NAL_BUSY;
    // No receive while the connection is still being made (proxy handshake included).
    if (m_pSendInfo->m_inList &&
        (m_pSendInfo->m_state == Info::SE_STATE_CONNECTING || m_pSendInfo->m_proxyHandshake))
      return SE_NAL_BUSY;
    if (!buffer || length <= 0) return SE_NAL_FAIL;
    uint32_t min = minimum < 0 ? 0 : static_cast<uint32_t>(minimum);
    if (min > static_cast<uint32_t>(length)) min = static_cast<uint32_t>(length);
    wake = FillAndArm(m_pRecvInfo.get(), Info::SE_STATE_RECEIVING, reinterpret_cast<uint8_t*>(buffer), length, min,
                      timeout, true);
  }
  if (wake) m_pMgr->SE_WriteWakeUp();
  return SE_NAL_OK;
}

SE_Result CSE_NAL_TcpConn::SE_Send(const char* buffer, int32_t length, int32_t timeout) {
  if (RefusedInCallback("send")) return SE_NAL_FAIL;
  bool wake = false;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g || !Armable()) return SE_NAL_NO_SOCKET;
    SE_OSAL::SE_LockGuard mg(m_pMgr->SE_GetLock());
    if (m_pSendInfo->m_inList) return SE_NAL_BUSY;
    if ((!buffer && length > 0) || length < 0) return SE_NAL_FAIL;
    wake = FillAndArm(m_pSendInfo.get(), Info::SE_STATE_SENDING, reinterpret_cast<uint8_t*>(const_cast<char*>(buffer)),
                      length, 0, timeout, true);
  }
  if (wake) m_pMgr->SE_WriteWakeUp();
  return SE_NAL_OK;
}

SE_Result CSE_NAL_TcpConn::SE_SendNow(const char* buffer, int32_t length, int32_t& sent) {
  sent = 0;
  if (RefusedInCallback("send")) return SE_NAL_FAIL;
  // The connection's lock is held until the send below is done, so no send can be armed meanwhile.
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return SE_NAL_NO_SOCKET;
  if (const SE_Result free = SendSideFreeLocked(buffer, length); free != SE_NAL_OK) return free;
  if (length == 0) return SE_NAL_OK;
  errno = 0;
  const ssize_t n = send(m_socket, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (n >= 0) {
    sent = static_cast<int32_t>(n);
    return SE_NAL_OK;
  }
  const int err = errno;
  if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) {
    errno = 0;
    return SE_NAL_OK;  // no room now: nothing sent
  }
  // Mapped as the network thread maps a failed send.
  SE_Result r = SE_GetNALLastError(m_socket);
  return r == SE_NAL_OK ? SE_NAL_FAIL : r;
}

SE_Result CSE_NAL_TcpConn::SE_SetRecvFill(int32_t level, int32_t lingerMs) {
  if (RefusedInCallback("receive filling")) return SE_NAL_FAIL;
  bool wake = false;
  bool lowered = true;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g || !Armable()) return SE_NAL_NO_SOCKET;
    SE_OSAL::SE_LockGuard mg(m_pMgr->SE_GetLock());
    if (level > 1 && lingerMs > 0) {
      // From the next receive on; one armed now keeps what it was armed with.
      m_fillLevel = static_cast<uint32_t>(level);
      m_fillLingerMs = lingerMs;
      return SE_NAL_OK;
    }
    m_fillLevel = 0;
    m_fillLingerMs = 0;
    lowered = SE_SetLowWater(1);
    Info* r = m_pRecvInfo.get();
    if (r->m_inList && r->m_state == Info::SE_STATE_RECEIVING && r->m_target > r->m_minimum) {
      // The armed receive completes at its minimum again: what it holds, and what the socket holds that the
      // system did not report under the raised mark, are tried at once.
      r->m_target = r->m_minimum;
      r->m_linger = -1;
      m_readPending = true;
      wake = true;
    }
  }
  if (wake) m_pMgr->SE_WakeUp();
  return lowered ? SE_NAL_OK : SE_NAL_FAIL;
}

SE_Result CSE_NAL_TcpConn::SE_Listen(ISE_NAL_ServerConnListner& listener, void* data, int32_t backlog,
                                     int32_t timeout) {
  if (RefusedInCallback("listen")) return SE_NAL_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g || !Armable()) return SE_NAL_NO_SOCKET;
  {
    // A listen already armed is busy too: arming the same record twice would break the list.
    SE_OSAL::SE_LockGuard mg(m_pMgr->SE_GetLock());
    if (m_pRecvInfo->m_inList) return SE_NAL_BUSY;
  }
  m_pRecvInfo->m_state = Info::SE_STATE_LISTENING;
  errno = 0;
  if (listen(m_socket, backlog) != 0) {
    SE_Result r = SE_GetNALLastError(-1);
    m_pRecvInfo->m_state = Info::SE_STATE_IDLE;
    return r == SE_NAL_OK ? SE_NAL_FAIL : r;
  }
  m_pServerListener = &listener;
  m_pData = data;
  FillAndArm(m_pRecvInfo.get(), Info::SE_STATE_LISTENING, nullptr, 0, 0, timeout);
  return SE_NAL_OK;
}

SE_Result CSE_NAL_TcpConn::SE_Close() {
  if (RefusedInCallback("close")) return SE_NAL_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return SE_NAL_OK;
  if (m_socket < 0) {
    m_pProxy.reset();
    return SE_NAL_NO_SOCKET;
  }
  bool armed = false;
  if (m_pMgr) {
    // Under the manager's lock: once the records are marked closed the network thread no longer reads the
    // proxy fields, so they can go.
    SE_OSAL::SE_LockGuard mg(m_pMgr->SE_GetLock());
    armed = DropRecordsLocked();
    m_pProxy.reset();
    m_pProxyConnectAddr.reset();
  } else {
    DropRecordsLocked();
    m_pProxy.reset();
    m_pProxyConnectAddr.reset();
  }
  // A listening socket stops taking connections now, whatever the network thread is doing with it at
  // this moment.
  if (m_pServerListener) shutdown(m_socket, SHUT_RDWR);
  CloseSocket();
  if (armed) m_pMgr->SE_WakeUp();  // the network thread frees the closed records at once
  return SE_NAL_OK;
}

// ---- datagram ----------------------------------------------------------------------------------------

CSE_NAL_UdpConn* CSE_NAL_UdpConn::SE_Create(CSE_NAL_NetMgr* manager, ISE_NAL_AsynUDPConnListner* udpListener,
                                            ISE_NAL_NetMgr::ENetConnProto protocol, void* data) {
  return SE_MakeInit<CSE_NAL_UdpConn>(
             [&](CSE_NAL_UdpConn* made) { return SE::SE_Succeeded(made->Init(udpListener, protocol, data)); }, manager)
      .Detach();
}

SE_Result CSE_NAL_UdpConn::Init(ISE_NAL_AsynUDPConnListner* listener, ISE_NAL_NetMgr::ENetConnProto protocol,
                                void* data) {
  if (protocol == ISE_NAL_NetMgr::SE_NAL_PROTO_ICMP) {
    int proto = IPPROTO_ICMP;
    protoent entry{};
    protoent* found = nullptr;
    char buf[1024];
    if (getprotobyname_r("icmp", &entry, buf, sizeof buf, &found) == 0 && found) proto = found->p_proto;
    m_socket = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, proto);
  } else {
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  }
  SE_Result r = Open(this);
  if (SE::SE_Failed(r)) return r;
  m_pUdpListener = listener;
  m_pData = data;
  return SE_NAL_OK;
}

CSE_NAL_UdpConn::~CSE_NAL_UdpConn() = default;

void CSE_NAL_UdpConn::SE_FillListenersInfo(_SocketConnListnersInfo& info) {
  info.socket = m_socket;
  info.udpConn = this;
  info.udpListener = m_pUdpListener;
}

SE_Result CSE_NAL_UdpConn::SE_SendTo(const char* buffer, int32_t length, const CSE_NAL_SockAddress& destination,
                                     int32_t timeout) {
  if (RefusedInCallback("send")) return SE_NAL_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return SE_NAL_NO_SOCKET;
  if (const SE_Result free = SendSideFreeLocked(buffer, length); free != SE_NAL_OK) return free;
  m_address = destination;
  FillAndArm(m_pSendInfo.get(), Info::SE_STATE_SENDING, reinterpret_cast<uint8_t*>(const_cast<char*>(buffer)), length,
             0, timeout);
  return SE_NAL_OK;
}

SE_Result CSE_NAL_UdpConn::SE_RecvFrom(char* buffer, int32_t length, int32_t timeout) {
  if (RefusedInCallback("receive")) return SE_NAL_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g || !Armable()) return SE_NAL_NO_SOCKET;
  {
    SE_OSAL::SE_LockGuard mg(m_pMgr->SE_GetLock());
    if (m_pRecvInfo->m_inList) return SE_NAL_BUSY;
  }
  if (!buffer || length <= 0) return SE_NAL_FAIL;
  FillAndArm(m_pRecvInfo.get(), Info::SE_STATE_RECEIVING, reinterpret_cast<uint8_t*>(buffer), length, 0, timeout);
  return SE_NAL_OK;
}

SE_Result CSE_NAL_UdpConn::SE_Close() {
  if (RefusedInCallback("close")) return SE_NAL_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return SE_NAL_FAIL;
  if (m_socket < 0) return SE_NAL_OK;
  bool armed = false;
  if (m_pMgr) {
    SE_OSAL::SE_LockGuard mg(m_pMgr->SE_GetLock());
    armed = DropRecordsLocked();
  } else {
    DropRecordsLocked();
  }
  CloseSocket();
  if (armed) m_pMgr->SE_WakeUp();
  return SE_NAL_OK;
}

}  // namespace SE_NAL
