// The connection objects of the socket layer: CSE_NAL_TcpConn and CSE_NAL_UdpConn over the shared socket
// base CSE_NAL_SockBase. Users see them only through the interfaces of Conn.h; the network manager reaches
// their fields directly.
//
// Every arming operation holds the connection's own lock for its whole length and takes the manager's
// lock inside it (busy test, arming, closing), always in that order. Fields that the network thread reads
// while a record is armed (the proxy record, the proxy destination, the listeners) are changed only while
// that side is not armed, or under the manager's lock.
#pragma once

#include <cstdint>
#include <memory>

#include "Base/Base.h"
#include "NAL/Conn.h"
#include "NAL/NetMgrImpl.h"
#include "OSAL/Lock.h"

namespace SE_NAL {

class CSE_NAL_SockBase {
 public:
  // The mapped code of errno, which is then cleared; with errno 0: SE_NAL_OK for socket -1, otherwise the
  // socket's mapped pending error (SE_NAL_OK when that query fails).
  static SE::SE_Result SE_GetNALLastError(int socket);
  // The socket's mapped pending error only (reading it clears it); SE_NAL_OK for socket -1 or when the
  // query fails (which is printed).
  static SE::SE_Result SE_GetNALSocketError(int socket);
  // The errno mapping table of the layer.
  static SE::SE_Result SE_MapSystemError(int err);
  // Host text to an address: a dotted IPv4 address (neither 0 nor 255.255.255.255) as it is, otherwise the
  // system resolver (getaddrinfo, thread-safe) and the last IPv4 address of its answer. False when the name
  // does not resolve.
  static bool SE_ResolveHostName(const char* host, CSE_NAL_NetAddress& out);
  // How many times SE_ResolveHostName asked the system resolver in this process (for tests).
  static uint32_t SE_HostLookups();

  int SE_GetSocket() const { return m_socket; }
  void* SE_GetUserData() const { return m_pData; }
  CSE_NAL_SockInfo* SE_GetRecvInfo() const { return m_pRecvInfo.get(); }
  CSE_NAL_SockInfo* SE_GetSendInfo() const { return m_pSendInfo.get(); }

  virtual void SE_FillListenersInfo(_SocketConnListnersInfo& info) = 0;

  // For the network thread, under the manager's lock. A stream socket that does not listen is watched for
  // changes (edges) rather than states; readPending then tells whether bytes (or the end of the stream, or
  // an error) may be waiting to be received, so that a receive armed later is tried at once.
  bool SE_IsStream() const { return m_stream; }
  bool m_readPending = true;
  bool m_readEnded = false;  // the peer's end of the stream (or an error) has been reported: it stays
  // Sets the socket's receive low-water mark (the bytes queued before the system reports an arrival) when it
  // differs from the one set; manager's lock held. False when the system refuses it.
  bool SE_SetLowWater(uint32_t bytes);

 protected:
  CSE_NAL_SockBase(CSE_NAL_NetMgr* manager) : m_pMgr(manager), m_pSlot(manager ? &manager->SE_Slot() : nullptr) {}
  virtual ~CSE_NAL_SockBase();

  // Readies the open socket m_socket for conn: non-blocking, the connection's lock and its two records.
  // The socket is closed when it cannot be made non-blocking.
  SE::SE_Result Open(ISE_NAL_BaseConn* conn);
  // Makes the socket non-blocking (close-on-exec as well).
  SE::SE_Result MakeNonBlocking();
  // Makes the two idle records for conn.
  SE::SE_Result MakeRecords(ISE_NAL_BaseConn* conn);
  // True when the socket can be armed on the network thread (open, with its records and a manager).
  bool Armable() const;
  // With the connection's lock held: SE_NAL_OK when a send of length bytes from buffer may start now;
  // otherwise SE_NAL_NO_SOCKET, SE_NAL_BUSY (a send-side operation is still armed) or SE_NAL_FAIL (bad
  // arguments).
  SE::SE_Result SendSideFreeLocked(const char* buffer, int32_t length);
  // True (with a log line) when called from a socket callback on the network thread, which holds the
  // manager's lock: operation is refused there instead of waiting on that lock for ever.
  bool RefusedInCallback(const char* operation) const;
  // Fills record and arms it (managerLocked: the caller already holds the manager's lock, and wakes the
  // network thread after giving it up when this returns true).
  bool FillAndArm(CSE_NAL_SockInfo* record, uint32_t state, uint8_t* buffer, int32_t length, uint32_t minimum,
                  int32_t timeout, bool managerLocked = false);
  // Marks armed records closed (manager lock held by the caller), frees the others, forgets both. True
  // when a record was armed.
  bool DropRecordsLocked();
  void CloseSocket();

  // Bind and the options take the connection's lock.
  SE::SE_Result Bind(const CSE_NAL_SockAddress& address);
  SE::SE_Result SetOption(ISE_NAL_NetMgr::ESockOption option, int32_t value);
  SE::SE_Result GetOption(ISE_NAL_NetMgr::ESockOption option, int32_t& value);
  int32_t Priority() const { return m_socket < 0 ? SE_NAL_NO_SOCKET : m_priority; }
  CSE_NAL_SockAddress* HostAddress();

  friend class CSE_NAL_NetMgr;

  int m_socket = -1;
  std::unique_ptr<CSE_NAL_SockInfo> m_pRecvInfo;
  std::unique_ptr<CSE_NAL_SockInfo> m_pSendInfo;
  CSE_NAL_SockAddress m_address;
  CSE_NAL_SockAddress m_hostAddress;
  void* m_pData = nullptr;
  ISE_NAL_NetMgr::EConnPriority m_priority = ISE_NAL_NetMgr::kDefaultPriority;
  bool m_stream = false;  // a TCP socket
  // Receive filling of a TCP connection (ISE_NAL_TcpConn::SE_SetRecvFill), under the manager's lock: the
  // level (0: off), the linger of each receive, and the low-water mark now set on the socket.
  uint32_t m_fillLevel = 0;
  int32_t m_fillLingerMs = 0;
  uint32_t m_lowWater = 1;
  CSE_NAL_NetMgr* m_pMgr;
  // The slot m_pMgr was made in: a connection released after that manager's last clean-up finds it no
  // longer there (the slot outlives its managers and their connections).
  SE_NetMgrSlot* m_pSlot;
  // Held for the whole length of every operation of the connection (see the top of this file).
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
};

class CSE_NAL_TcpConn final : public ISE_NAL_TcpConn, public CSE_NAL_SockBase {
 public:
  // A new connection (one reference) over a new TCP socket; null when it cannot be made. tcpListener may
  // be null (a connection that only listens).
  static CSE_NAL_TcpConn* SE_Create(CSE_NAL_NetMgr* manager, ISE_NAL_AsynTCPConnListner* tcpListener, void* data);
  // The same over an accepted socket (which it owns from then on, also on failure); peer is the address
  // accept gave (port in network order).
  static CSE_NAL_TcpConn* SE_CreateAccepted(CSE_NAL_NetMgr* manager, int socket, ISE_NAL_AsynTCPConnListner* tcpListener,
                                            void* data, const CSE_NAL_SockAddress& peer);

  SE::SE_Result Init(ISE_NAL_AsynTCPConnListner* listener, void* data);
  SE::SE_Result Init(int socket, ISE_NAL_AsynTCPConnListner* listener, void* data);

  uint32_t SE_GetConnType() override { return 0; }
  CSE_NAL_SockAddress* SE_GetSockAddress() override { return &m_address; }
  CSE_NAL_SockAddress* SE_GetSockHostAddress() override { return HostAddress(); }
  SE::SE_Result SE_Close() override;
  void SE_SetPriority(ISE_NAL_NetMgr::EConnPriority priority) override { m_priority = priority; }
  int32_t SE_GetPriority() override { return Priority(); }
  SE::SE_Result SE_Bind(const CSE_NAL_SockAddress& address) override { return Bind(address); }
  SE::SE_Result SE_SetOption(ISE_NAL_NetMgr::ESockOption option, int32_t value) override {
    return SetOption(option, value);
  }
  SE::SE_Result SE_GetOption(ISE_NAL_NetMgr::ESockOption option, int32_t& value) override {
    return GetOption(option, value);
  }

  SE::SE_Result SE_Connect(const CSE_NAL_SockAddress& destination, const CSE_NAL_ProxyInfo* proxy,
                           int32_t timeout) override;
  SE::SE_Result SE_Connect(const char* host, uint16_t port, const CSE_NAL_ProxyInfo* proxy, int32_t timeout) override;
  SE::SE_Result SE_Recv(char* buffer, int32_t length, int32_t minimum, int32_t timeout) override;
  SE::SE_Result SE_Send(const char* buffer, int32_t length, int32_t timeout) override;
  SE::SE_Result SE_SendNow(const char* buffer, int32_t length, int32_t& sent) override;
  SE::SE_Result SE_SetRecvFill(int32_t level, int32_t lingerMs) override;
  SE::SE_Result SE_Listen(ISE_NAL_ServerConnListner& listener, void* data, int32_t backlog, int32_t timeout) override;
  void SE_SetAsyncListener(ISE_NAL_AsynTCPConnListner& listener) override { m_pTcpListener = &listener; }

  const CSE_NAL_ProxyInfo* SE_GetProxyInfo() const { return m_pProxy.get(); }
  ISE_NAL_AsynTCPConnListner* SE_GetAsyncListener() const { return m_pTcpListener; }
  ISE_NAL_ServerConnListner* SE_GetServerListener() const { return m_pServerListener; }
  // The real destination while a proxy handshake is pending (port in host order), else null.
  CSE_NAL_SockAddress* SE_GetProxyConnectAddress() const { return m_pProxyConnectAddr.get(); }
  // Forgets the proxy destination; the network thread calls it when a handshake ends.
  void SE_ResetProxyConnectAddress() { m_pProxyConnectAddr.reset(); }

  void SE_FillListenersInfo(_SocketConnListnersInfo& info) override;

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_NAL_TcpConn(CSE_NAL_NetMgr* manager) : CSE_NAL_SockBase(manager) {}
  ~CSE_NAL_TcpConn() override;
  // The common part of both connect forms; host null means destination is already an address.
  SE::SE_Result Connect(const char* host, const CSE_NAL_SockAddress& destination, const CSE_NAL_ProxyInfo* proxy,
                        int32_t timeout);

  std::unique_ptr<CSE_NAL_ProxyInfo> m_pProxy;
  ISE_NAL_AsynTCPConnListner* m_pTcpListener = nullptr;
  ISE_NAL_ServerConnListner* m_pServerListener = nullptr;
  std::unique_ptr<CSE_NAL_SockAddress> m_pProxyConnectAddr;
};

class CSE_NAL_UdpConn final : public ISE_NAL_UdpConn, public CSE_NAL_SockBase {
 public:
  // A new connection (one reference) over a UDP socket (protocol 1) or a raw ICMP socket (protocol 4);
  // null when it cannot be made.
  static CSE_NAL_UdpConn* SE_Create(CSE_NAL_NetMgr* manager, ISE_NAL_AsynUDPConnListner* udpListener,
                                    ISE_NAL_NetMgr::ENetConnProto protocol, void* data);

  SE::SE_Result Init(ISE_NAL_AsynUDPConnListner* listener, ISE_NAL_NetMgr::ENetConnProto protocol, void* data);

  uint32_t SE_GetConnType() override { return 1; }
  CSE_NAL_SockAddress* SE_GetSockAddress() override { return &m_address; }
  CSE_NAL_SockAddress* SE_GetSockHostAddress() override { return HostAddress(); }
  SE::SE_Result SE_Close() override;
  void SE_SetPriority(ISE_NAL_NetMgr::EConnPriority priority) override { m_priority = priority; }
  int32_t SE_GetPriority() override { return Priority(); }
  SE::SE_Result SE_Bind(const CSE_NAL_SockAddress& address) override { return Bind(address); }
  SE::SE_Result SE_SetOption(ISE_NAL_NetMgr::ESockOption option, int32_t value) override {
    return SetOption(option, value);
  }
  SE::SE_Result SE_GetOption(ISE_NAL_NetMgr::ESockOption option, int32_t& value) override {
    return GetOption(option, value);
  }

  SE::SE_Result SE_SendTo(const char* buffer, int32_t length, const CSE_NAL_SockAddress& destination,
                          int32_t timeout) override;
  SE::SE_Result SE_RecvFrom(char* buffer, int32_t length, int32_t timeout) override;

  ISE_NAL_AsynUDPConnListner* SE_GetAsyncListener() const { return m_pUdpListener; }

  void SE_FillListenersInfo(_SocketConnListnersInfo& info) override;

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_NAL_UdpConn(CSE_NAL_NetMgr* manager) : CSE_NAL_SockBase(manager) {}
  ~CSE_NAL_UdpConn() override;

  ISE_NAL_AsynUDPConnListner* m_pUdpListener = nullptr;
};

}  // namespace SE_NAL
