// The socket layer's entry points and listener interfaces.
//
// Every socket of a socket manager runs on that manager's one network thread. A caller never blocks on the
// network: it arms one operation on a connection (connect, send, receive, listen, send a datagram, receive a
// datagram) with a time-out and returns at once; the network thread waits for every armed socket in one wait (epoll),
// performs the socket call when the socket is ready and reports the outcome to the connection's listener.
//
// Threading and locks: every listener call comes on the network thread with the network manager's lock
// held, and that lock is not recursive. A listener therefore never arms, closes or otherwise calls into the
// socket layer from a callback (reading a connection's addresses is allowed); it hands the event to a
// thread of its own. Other threads arm and close operations through the connections (Conn.h); each such
// call takes the connection's own lock first and the manager's lock second.
// Such a call made from a callback anyway is refused with SE_NAL_FAIL (and a line in the engine log)
// instead of waiting for the lock its own thread holds.
//
// Lifetime: a manager lives in a slot (SE_NetMgrSlot) that its owner keeps, one per engine context
// (Engine/EngineContext.h), so two contexts in one process have managers, network threads and sockets of
// their own. Every successful SE_Init of a slot is paired with one SE_Cleanup of the same slot; the last
// SE_Cleanup stops and joins that slot's network thread. Connections must be closed and released before
// that last SE_Cleanup, and SE_Cleanup must not be called from a listener. A slot outlives every manager
// made in it and every connection made through it.
#pragma once

#include <cstdint>
#include <functional>

#include "Base/Types.h"
#include "NAL/NALResults.h"
#include "NAL/NetAddress.h"
#include "SM/SharedInstance.h"

namespace SE_NAL {

class ISE_NAL_BaseConn;
class CSE_NAL_NetMgr;

// Where one socket manager lives: made by the slot's first SE_Init, destroyed by its last SE_Cleanup.
using SE_NetMgrSlot = SE_SharedInstance<CSE_NAL_NetMgr>;

// The common type of the listeners that SE_CreateConnection takes. The TCP and UDP listener interfaces
// derive from it virtually, so one object may implement both and still be passed as one listener.
class ISE_NAL_AsyncConnListner {
 public:
  virtual ~ISE_NAL_AsyncConnListner() = default;
};

// Listener of a TCP connection. data is the connection's user pointer, bytes the count done so far by the
// operation, result a code of NALResults.h.
class ISE_NAL_AsynTCPConnListner : public virtual ISE_NAL_AsyncConnListner {
 public:
  virtual void OnConnect(void* data, ISE_NAL_BaseConn& connection, int32_t result) = 0;
  virtual void OnRecv(void* data, ISE_NAL_BaseConn& connection, int32_t bytes, int32_t result) = 0;
  virtual void OnSend(void* data, ISE_NAL_BaseConn& connection, int32_t bytes, int32_t result) = 0;
};

// Listener of a UDP (or ICMP) connection. sender is the datagram's source, port in network order (an
// empty address on failure).
class ISE_NAL_AsynUDPConnListner : public virtual ISE_NAL_AsyncConnListner {
 public:
  virtual void OnRecvFrom(void* data, ISE_NAL_BaseConn& connection, CSE_NAL_SockAddress& sender, int32_t bytes,
                          int32_t result) = 0;
  virtual void OnSendTo(void* data, ISE_NAL_BaseConn& connection, int32_t bytes, int32_t result) = 0;
};

// Listener of a listening TCP connection. accepted is a new connection whose one reference passes to the
// callee, or null on failure (result negative: the listen has ended and must be armed again).
class ISE_NAL_ServerConnListner {
 public:
  virtual void OnListen(ISE_NAL_BaseConn* accepted, ISE_NAL_BaseConn& listening, void* data, int32_t result) = 0;

 protected:
  virtual ~ISE_NAL_ServerConnListner() = default;
};

class ISE_NAL_NetMgr {
 public:
  enum ENetConnProto : uint32_t { SE_NAL_PROTO_TCP = 0, SE_NAL_PROTO_UDP = 1, SE_NAL_PROTO_ICMP = 4 };
  // Socket options: all at level SOL_SOCKET but the first (IPPROTO_TCP). Option 6 (no broken-pipe signal)
  // is accepted and has nothing to do on this platform: every send is made with MSG_NOSIGNAL.
  enum ESockOption : uint32_t {
    SE_NAL_OPT_NODELAY = 1,
    SE_NAL_OPT_KEEPALIVE = 2,
    SE_NAL_OPT_RCVBUF = 3,
    SE_NAL_OPT_SNDBUF = 4,
    SE_NAL_OPT_BROADCAST = 5,
    SE_NAL_OPT_NOSIGPIPE = 6,
    SE_NAL_OPT_REUSEADDR = 7,
  };
  // Operations are dispatched in descending priority; connections start at 2.
  using EConnPriority = int32_t;
  static constexpr EConnPriority kDefaultPriority = 2;

  // Makes the network manager in slot when there is none, or adds a reference to it. SE_NAL_OK, or
  // SE_NAL_FAIL when a new manager could not be set up (no manager exists in the slot then).
  static SE::SE_Result SE_Init(SE_NetMgrSlot& slot);
  // Gives back one reference on slot's manager; the last one stops its network thread and destroys it.
  static void SE_Cleanup(SE_NetMgrSlot& slot);
  // A new connection on slot's manager with one reference for the caller: TCP for protocol 0, datagram for
  // 1 (UDP) and 4 (ICMP over a raw socket). listener should implement ISE_NAL_AsynTCPConnListner (TCP) or
  // ISE_NAL_AsynUDPConnListner (UDP, ICMP); data is handed back in every callback. Null for another
  // protocol, when the slot holds no manager, or when the socket cannot be made.
  static ISE_NAL_BaseConn* SE_CreateConnection(SE_NetMgrSlot& slot, ENetConnProto protocol,
                                               ISE_NAL_AsyncConnListner& listener, void* data);
  // Closes the connection and releases the caller's reference (on the manager it was made on). Null: nothing.
  static void SE_CloseConnection(ISE_NAL_BaseConn* connection);
  // Work that a listener, called by the network thread, hands back to be done on that thread once it has
  // let go of the socket layer's lock at the end of its pass, in the order handed over. A listener posts its
  // outcomes this way so that the thread it wakes does not find the lock still held (its first act is
  // usually to arm the next operation, which takes the lock). The work goes to the manager whose network
  // thread is calling. True when the work was taken; false outside such a call: the caller then does the
  // work itself at once.
  static bool SE_AfterCallbacks(std::function<void()> work);
  // Returns once the work handed over by the pass in progress (if any) of slot's network thread has been
  // done; at once on that network thread itself, or when the slot holds no manager. A connection that is
  // closed calls it (with the slot it was made through) before it reports its close, so that the report
  // never overtakes an outcome handed over just before.
  static void SE_WaitForAfterCallbacks(SE_NetMgrSlot& slot);

  static uint16_t SE_htons(uint16_t v);
  static uint32_t SE_htonl(uint32_t v);
  static uint32_t SE_ntohl(uint32_t v);
};

}  // namespace SE_NAL
