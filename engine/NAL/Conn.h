// Connection interfaces of the socket layer: TCP and datagram (UDP or ICMP).
//
// A connection owns one non-blocking IPv4 socket and two operation records: one for receiving or
// listening, one for sending or connecting. Each operation only arms a record on the network manager and
// returns; its outcome arrives later through the connection's listener on the network thread (NetMgr.h).
// At most one operation per side is armed at a time; a second one of the same side answers SE_NAL_BUSY.
// Buffers handed to an operation must stay valid until its callback (or until the connection is closed).
// The one operation that arms nothing is a TCP connection's SE_SendNow: it sends on the calling thread and
// returns what went, with no callback.
//
// Byte order of the port in an address:
//   given to SE_Bind, SE_Connect, SE_SendTo, and the proxy address         host order
//   SE_GetSockAddress of a TCP connection after SE_Connect (the address    network order
//     actually connected to: the proxy's when one is used)
//   SE_GetSockAddress of an accepted connection (the peer)                 network order
//   SE_GetSockAddress of a datagram connection (last SE_SendTo, as given)  host order
//   SE_GetSockHostAddress (the local address)                              network order
//   sender handed to OnRecvFrom                                            network order
// The address part is always in network order.
//
// Results are codes of NALResults.h: SE_NAL_OK, SE_NAL_NO_SOCKET without a socket (never opened or
// closed), SE_NAL_BUSY, or a mapped system error.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "NAL/NetAddress.h"
#include "NAL/NetMgr.h"

namespace SE_NAL {

class ISE_NAL_BaseConn : public ISE_Base {
 public:
  // 0 for TCP, 1 for datagram connections (UDP and ICMP alike).
  virtual uint32_t SE_GetConnType() = 0;
  // The peer or destination (byte order per the table above).
  virtual CSE_NAL_SockAddress* SE_GetSockAddress() = 0;
  // The local address, port in network order; asked of the system while its kept port is 0. Takes no
  // lock, so a listener may call it.
  virtual CSE_NAL_SockAddress* SE_GetSockHostAddress() = 0;
  // Closes the socket; armed operations are dropped without a callback. Afterwards every operation
  // answers SE_NAL_NO_SOCKET.
  virtual SE::SE_Result SE_Close() = 0;
  // Stored for the next arming.
  virtual void SE_SetPriority(ISE_NAL_NetMgr::EConnPriority priority) = 0;
  // SE_NAL_NO_SOCKET without a socket, else the priority.
  virtual int32_t SE_GetPriority() = 0;
  // Binds to address and port (port in host order).
  virtual SE::SE_Result SE_Bind(const CSE_NAL_SockAddress& address) = 0;
  // Options 1-7 (ISE_NAL_NetMgr::ESockOption); value as a 32-bit integer.
  virtual SE::SE_Result SE_SetOption(ISE_NAL_NetMgr::ESockOption option, int32_t value) = 0;
  // Options 1-4 only; others SE_NAL_NO_SOCKET.
  virtual SE::SE_Result SE_GetOption(ISE_NAL_NetMgr::ESockOption option, int32_t& value) = 0;

 protected:
  ~ISE_NAL_BaseConn() override = default;
};

class ISE_NAL_TcpConn : public ISE_NAL_BaseConn {
 public:
  // Starts connecting to destination (port in host order), through proxy when given (an HTTP CONNECT
  // tunnel; the proxy record is copied). time-out in ms or -1. The outcome comes through OnConnect.
  virtual SE::SE_Result SE_Connect(const CSE_NAL_SockAddress& destination, const CSE_NAL_ProxyInfo* proxy,
                                   int32_t timeout) = 0;
  // The same with a host text: a dotted IPv4 address is used as it is; a name is resolved on the calling
  // thread (the last IPv4 address of the answer). A name that does not resolve fails at once with
  // SE_NAL_FAIL and nothing is sent.
  virtual SE::SE_Result SE_Connect(const char* host, uint16_t port, const CSE_NAL_ProxyInfo* proxy,
                                   int32_t timeout) = 0;
  // Receives into buffer until at least minimum bytes have arrived (0 or 1: the first bytes; a minimum
  // above length counts as length). OnRecv reports the bytes received.
  virtual SE::SE_Result SE_Recv(char* buffer, int32_t length, int32_t minimum, int32_t timeout) = 0;
  // Sends all length bytes; OnSend reports them.
  virtual SE::SE_Result SE_Send(const char* buffer, int32_t length, int32_t timeout) = 0;
  // Hands the socket, on the calling thread, as many of the length bytes as it has room for at this
  // moment, without arming anything: no callback follows. sent receives the count (0 when there is no room;
  // the rest is the caller's to send, with SE_Send for instance). SE_NAL_OK, SE_NAL_BUSY while a send or a
  // connect is armed, SE_NAL_NO_SOCKET without a socket, SE_NAL_FAIL for bad arguments or from inside a
  // socket callback, or the mapped error of the send (as OnSend would report it). For a writer that waits
  // for its bytes anyway: a send the socket takes at once costs no trip through the network thread.
  virtual SE::SE_Result SE_SendNow(const char* buffer, int32_t length, int32_t& sent) = 0;
  // Receive filling, for a stream that is read in large pieces: while it is on (level > 1 and lingerMs >
  // 0), a receive armed from then on whose minimum is below level completes only once it holds level bytes
  // (its length when that is less), or, from lingerMs after its arming on, once it holds its minimum; the
  // socket's receive low-water mark is set to level, so the network thread is not woken for fewer bytes.
  // The peer's end of the stream or an error completes such a receive at once with the bytes it holds
  // (when they reach its minimum; otherwise the end is reported as before). Turning it off (level <= 1 or
  // lingerMs <= 0) makes an armed receive complete at its minimum again, the bytes it holds and those
  // queued on the socket tried at once. Time-outs are not changed. SE_NAL_OK, SE_NAL_NO_SOCKET without a
  // socket, SE_NAL_FAIL from inside a socket callback or when the system refuses to lower the mark (a
  // receive whose mark cannot be raised does not fill).
  virtual SE::SE_Result SE_SetRecvFill(int32_t level, int32_t lingerMs) = 0;
  // Listens and accepts until an error or the time-out; each client arrives by OnListen as a new
  // connection with one reference. data replaces the connection's user data.
  virtual SE::SE_Result SE_Listen(ISE_NAL_ServerConnListner& listener, void* data, int32_t backlog,
                                  int32_t timeout) = 0;
  // Replaces the TCP listener (an accepted connection starts with the listening connection's).
  virtual void SE_SetAsyncListener(ISE_NAL_AsynTCPConnListner& listener) = 0;

 protected:
  ~ISE_NAL_TcpConn() override = default;
};

class ISE_NAL_UdpConn : public ISE_NAL_BaseConn {
 public:
  // Sends one datagram to destination (port in host order), which becomes the connection's address;
  // OnSendTo reports it.
  virtual SE::SE_Result SE_SendTo(const char* buffer, int32_t length, const CSE_NAL_SockAddress& destination,
                                  int32_t timeout) = 0;
  // Receives one datagram of at most length bytes; OnRecvFrom reports it with its sender.
  virtual SE::SE_Result SE_RecvFrom(char* buffer, int32_t length, int32_t timeout) = 0;

 protected:
  ~ISE_NAL_UdpConn() override = default;
};

}  // namespace SE_NAL
