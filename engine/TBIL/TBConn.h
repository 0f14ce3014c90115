// Device TCP connections: every TCP connection the engine makes to a device or a relay, for the control
// session and for the stream alike.
//
// Data flow. The connection attempt of the path selector makes a CSE_TBConn_TCP bound to itself and calls
// SE_Connect; once the connection has won, the selector binds it to its owner (the device session's link or
// the stream session), which sends with SE_SendData, asks for bytes with SE_RecvData and gives the outcomes
// that belong to the path back to the selector.
// Underneath is one TCP connection of the socket layer (NAL/Conn.h), whose outcomes arrive on the socket
// thread (OnConnect, OnRecv, OnSend). The connection turns each into a typed outcome, queued through the
// execution context to the connection itself, and calls the matching method of the listener it is bound to
// (ISE_TBConnListener) when the context delivers it, so its users see every outcome on the request-framework
// thread only, in the order the socket thread reported them:
//   OnConnFailed      connect failed, or a receive failed (other than a control connection's peer close or a
//                     stream connection's timed receive); the error record
//   OnConnected       connected (once per attempt)
//   OnConnClosed      closed by SE_Close (once); the reason given
//   OnConnBytes       bytes received; the pending receive buffer (or none after a raw-buffer receive) and the
//                     count. When the peer closes or resets a stream connection, the bytes that the receive
//                     holds short of its minimum are reported this way too (and nothing else), so no byte the
//                     device sent before its end is lost.
//   OnConnPeerClosed  the peer closed or reset the connection; {114, 0x800300e0, 0}
//   OnConnRecvTimedOut a timed receive on a stream connection expired; {114, 0x800300e0, 0}
// Socket failures become error records {operation, code, extended code = 0x80070000 + the Windows Sockets
// number}; operation 110 is connecting, 114 receiving.
//
// Binding. The listener is looked up when an outcome is delivered, not when it is queued. SE_Bind (on the
// context's thread) therefore hands the connection over cleanly: every outcome delivered after it, including
// those the socket thread had already queued, goes to the new listener, none to the old one, and the order
// stays the socket thread's. A connection bound to nothing drops what it delivers.
//
// Threads. SE_Connect, SE_SendData, SE_RecvData, SE_SetConnInfo, SE_GetConnInfo, SE_Bind and SE_Close run on
// the context's thread. The socket-layer callbacks run on the socket thread with the socket layer's lock
// held; they only record and queue, and never call into the socket layer; the calls that announce their
// outcomes are queued at the end of the network thread's pass, once that lock is free (a connection's
// outcomes keep the order they were reported in, and SE_Close waits for those still going out before it
// queues the close). The connection's own lock guards the receive side and the binding and is never held
// while the socket layer or a listener is called, so the two locks are never taken in opposite orders.
// SE_SendData blocks its thread for at most 5000 ms until the socket thread reports the send; a send the
// socket layer has not finished yet keeps its buffer, and a new send is refused until it finishes.
//
// Queued outcomes. Each outcome waits in the connection's own first-in first-out list of pending outcomes
// (its kind, its data object and its count) and is announced by a call queued on the context, bound to the
// connection and naming nothing but the connection: each call, at its turn, delivers the oldest pending
// outcome, so the outcomes are delivered in the order they were added to the list, one per call. An outcome
// of the context's own steps is added with its call under the list's lock; a call the context refuses takes
// its entry back at once (the caller learns of the refusal as before). An outcome of the socket layer's is
// added to the list at once, in the socket thread's order, and only its call waits for the network thread's
// end of pass: the work handed over for it names only the connection, and the connection holds a reference
// on itself while such work is pending (outside a socket-layer callback the call is queued at once, as
// above). A call refused then finds its entry no longer the newest in the list (outcomes added since follow
// it): the newest entry goes instead, so the list keeps one entry per call queued or still to come, and the
// outcomes that are still delivered keep their order. Neither the calls nor the list allocate per outcome
// once the list has grown to what is pending at a time, which matters for the bytes outcome of every read of
// a playing stream. The calls still queued when the context's loop ends are dropped unrun: their entries
// stay in the list, which nothing reads any more, and go with the connection. The list's lock may be taken
// inside the socket layer's lock (a socket-layer callback adds its outcome) and inside the connection's own
// lock (a receive that cannot be armed reports under it), and the queue's lock inside the list's; a listener
// is called with none of them held.
//
// Ownership. The connection holds references on the context, its listener and the device-interface object
// (whose properties 104-107 name the proxy); a queued outcome holds the connection, and its entry holds the
// data object until it is delivered or goes with the connection (or with a refused call); while the call of
// a socket-layer outcome waits for the end of the network thread's pass, the connection holds itself. While
// its socket exists the connection also holds a reference on itself, so the socket layer can never report
// to a destroyed object; SE_Close drops the socket and that reference. Owners close a connection before
// they release their last reference.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Base/Base.h"
#include "NAL/Conn.h"
#include "NAL/NetMgr.h"
#include "OSAL/Lock.h"
#include "OSAL/WaitableObj.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

class ISE_TBIL;

// Receive settings of a connection: the time-out of raw-buffer receives and whether it is used (low byte).
struct _tsConnInfoParams {
  uint32_t m_recvTimeout = 60000;
  uint32_t m_useTimeout = 0;
};

class ISE_TB_Conn;

// The owner of a connection: its outcomes, one method each, called on the execution context's thread with
// no lock of the connection held. connection is the reporting connection (borrowed for the call); the error
// and buffer arguments are borrowed too (take a reference to keep them).
class ISE_TBConnListener : public virtual ISE_BaseEx {
 public:
  virtual void OnConnFailed(ISE_TB_Conn* connection, ISE_SMError* error) = 0;
  virtual void OnConnected(ISE_TB_Conn* connection) = 0;
  virtual void OnConnClosed(ISE_TB_Conn* connection, ISE_SMError* reason) = 0;
  // buffer is the data given to SE_RecvData (its used length already grown by count), or null after a
  // raw-buffer receive.
  virtual void OnConnBytes(ISE_TB_Conn* connection, ISE_SMData* buffer, uint32_t count) = 0;
  virtual void OnConnPeerClosed(ISE_TB_Conn* connection, ISE_SMError* error) = 0;
  virtual void OnConnRecvTimedOut(ISE_TB_Conn* connection, ISE_SMError* error) = 0;

 protected:
  ~ISE_TBConnListener() override = default;
};

class ISE_TB_Conn : public virtual ISE_BaseEx {
 public:
  // Sends the data's used bytes and waits for the outcome: 0x30000; 0x80030011 (no outcome within 5000 ms,
  // or the send timed out); 0x80030000 (refused, failed, no socket, or an earlier send still in progress).
  virtual SE::SE_Result SE_SendData(ISE_SMData* data) = 0;
  // Asks for at least minimum (all of length when minimum < 1) and at most length bytes into buffer, which
  // must stay valid until the outcome (OnConnBytes or another) or SE_Close. Nothing happens without a socket or while a
  // receive is outstanding (one at a time).
  virtual void SE_RecvData(uint8_t* buffer, int32_t length, int32_t minimum) = 0;
  // The same into the free tail of data (from its used length to its size); the used length grows by what
  // arrives. The connection holds a reference on data until the next receive or SE_Close.
  virtual void SE_RecvData(ISE_SMData* data, int32_t minimum) = 0;
  // Receive filling while a stream plays (SE_NAL::ISE_NAL_TcpConn::SE_SetRecvFill): on (level > 1 and
  // lingerMs > 0), each receive asked for from then on completes once it holds level bytes (fewer when its
  // buffer is smaller), or, from lingerMs after it was asked for on, once it holds its minimum, so the
  // socket thread is not woken for every piece the peer sends; off (0, 0), a receive outstanding completes
  // at its minimum again, with what is there delivered at once. The peer's close or reset and time-outs are
  // reported as before. Any thread; nothing happens without a socket (or for a connection that has none).
  virtual void SE_SetRecvFill(uint32_t level, uint32_t lingerMs) { (void)level, (void)lingerMs; }
  // The local address (control connections, once connected) and the name of the adapter that has it.
  virtual void SE_GetConnInfo(CSE_UAL_Desc8& address, CSE_UAL_Desc8& adapter) = 0;
  virtual void SE_SetConnInfo(const _tsConnInfoParams& params) = 0;
  // Starts connecting to host (dotted IPv4 text) and port (low 16 bits); the third argument is ignored.
  // Null when the attempt has started (the outcome comes as OnConnFailed or OnConnected), or an error
  // record (one reference for the caller) when it failed at once.
  virtual ISE_SMError* SE_Connect(const CSE_UAL_Desc16& host, uint32_t port, const CSE_UAL_Desc16& unused) = 0;
  // Closes the connection with reason (may be null): 1 when OnConnClosed was queued, 0 when it was already
  // closed.
  virtual int32_t SE_Close(ISE_SMError* reason) = 0;
  // Binds the connection to listener (held with a reference; null: to nothing), on the context's thread:
  // every outcome delivered from now on goes to it, those already queued included.
  virtual void SE_Bind(ISE_TBConnListener* listener) = 0;

 protected:
  ~ISE_TB_Conn() override = default;
};

// The state every device connection keeps besides its transport, and its queued outcomes: each is a call
// queued on the context that hands the oldest pending outcome to the listener bound at its turn.
class CSE_TBConn_Base : public ISE_TB_Conn {
 public:
  enum EKind : uint8_t { SE_CONN_STREAM = 0, SE_CONN_CONTROL = 1 };
  enum EState : uint32_t { SE_CONN_CLOSED = 0, SE_CONN_CONNECTING = 1, SE_CONN_CONNECTED = 2 };

  void SE_GetConnInfo(CSE_UAL_Desc8& address, CSE_UAL_Desc8& adapter) override;
  void SE_SetConnInfo(const _tsConnInfoParams& params) override;
  int32_t SE_Close(ISE_SMError*) override { return 0; }
  void SE_Bind(ISE_TBConnListener* listener) override;

  uint8_t SE_GetKind() const { return m_kind; }
  uint32_t SE_GetState() const { return m_state.load(); }
  // The socket layer's result of the last receive (0 before any).
  SE::SE_Result SE_GetLastRecvStatus() {
    SE_OSAL::SE_LockGuard g(m_lock);
    return m_lastRecvStatus;
  }

 protected:
  // The outcomes a connection queues to itself.
  enum class EOutcome : uint32_t { Failed = 1, Connected, Closed, Bytes, PeerClosed, RecvTimedOut };

  CSE_TBConn_Base(ISE_SMExecContext* context, ISE_TBConnListener* listener, ISE_TBIL* device, uint8_t kind);
  ~CSE_TBConn_Base() override;
  // Queues outcome {data, value} on the context, behind everything queued there before; true when queued.
  // Refused, nothing of it stays (data is not held).
  bool Post(EOutcome outcome, ISE_BaseEx* data, uint32_t value);
  // With m_outcomeLock held: queues one call that delivers the oldest pending outcome at its turn; true
  // when queued.
  bool QueueDelivery();

  const uint8_t m_kind;
  SE_OSAL::SE_Mutex m_lock;                   // the receive side, the local address and the listener
  CSE_UAL_Desc8 m_localAddress;               // under m_lock
  SE_Ref<ISE_SMData> m_pendingRecv;           // under m_lock
  SE::SE_Result m_lastRecvStatus = 0;         // under m_lock
  bool m_timedRecv = false;                   // under m_lock; set once a raw receive used the time-out
  bool m_recvArmed = false;                   // under m_lock: a receive is armed in the socket layer
  uint32_t m_recvTimeout = 60000;             // under m_lock
  bool m_useTimeout = false;                  // under m_lock
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_sendDone;
  SE_Ref<ISE_SMExecContext> m_context;
  SE_Ref<ISE_TBIL> m_device;
  SE_Ref<ISE_TBConnListener> m_listener;      // under m_lock
  SE_Ref<ISE_SMError> m_closeReason;
  std::atomic<uint32_t> m_state{SE_CONN_CLOSED};

 protected:
  // One outcome waiting for its turn: its kind, its count and its data object (held).
  struct SOutcome {
    EOutcome kind{};
    uint32_t value = 0;
    SE_Ref<ISE_BaseEx> data;
  };
  // A first-in first-out ring of pending entries, guarded by its owner's lock. It grows (to twice its size,
  // at least 8 entries, oldest first) only when it is full and never shrinks, so once it holds what is
  // pending at a time adding an entry allocates nothing.
  template <class T>
  class CRing {
   public:
    size_t Count() const { return m_count; }
    // Adds entry at the end: true; false when the ring is full and cannot grow (entry is left as it was).
    bool Push(T&& entry);
    // With Count() > 0: takes the entry added last back, or the oldest one out.
    T TakeNewest();
    T TakeOldest();

   private:
    std::vector<T> m_entries;
    size_t m_first = 0;
    size_t m_count = 0;
  };

 private:
  // The call queued for each outcome: the connection only, so the context's call stores it in place.
  struct SDeliverNext {
    CSE_TBConn_Base* connection;
    void operator()() const { connection->DeliverNext(); }
  };
  // On the context's thread, at a call's turn: hands the oldest pending outcome to the listener bound now.
  void DeliverNext();

 protected:
  SE_OSAL::SE_Mutex m_outcomeLock;            // the pending outcomes, and each post with its entry
  CRing<SOutcome> m_outcomes;                 // under m_outcomeLock
};

class CSE_TBConn_TCP final : public CSE_TBConn_Base, public SE_NAL::ISE_NAL_AsynTCPConnListner {
 public:
  // A new connection (kind 1 control, 0 stream) reporting to listener through context; the caller owns
  // the returned reference. Null when memory is short or an argument is missing.
  static CSE_TBConn_TCP* SE_Create(ISE_SMExecContext* context, ISE_TBConnListener* listener, ISE_TBIL* device,
                                   uint8_t kind);

  // Ids 0 and 112 give the connection with a reference (0x30000); others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_SendData(ISE_SMData* data) override;
  void SE_RecvData(uint8_t* buffer, int32_t length, int32_t minimum) override;
  void SE_RecvData(ISE_SMData* data, int32_t minimum) override;
  void SE_SetRecvFill(uint32_t level, uint32_t lingerMs) override;
  ISE_SMError* SE_Connect(const CSE_UAL_Desc16& host, uint32_t port, const CSE_UAL_Desc16& unused) override;
  int32_t SE_Close(ISE_SMError* reason) override;

  void OnConnect(void* data, SE_NAL::ISE_NAL_BaseConn& connection, int32_t result) override;
  void OnRecv(void* data, SE_NAL::ISE_NAL_BaseConn& connection, int32_t bytes, int32_t result) override;
  void OnSend(void* data, SE_NAL::ISE_NAL_BaseConn& connection, int32_t bytes, int32_t result) override;

  static constexpr int32_t kConnectTimeoutMs = 15000;
  static constexpr int32_t kRecvTimeoutMs = 60000;
  static constexpr uint32_t kSendWaitMs = 5000;
  static constexpr int32_t kStreamRecvBuffer = 0x10000;

 private:
  SE_MAKE_FRIENDS;
  CSE_TBConn_TCP(ISE_SMExecContext* context, ISE_TBConnListener* listener, ISE_TBIL* device, uint8_t kind);
  ~CSE_TBConn_TCP() override;
  // The socket-layer connection with a reference for the caller, or null.
  SE_Ref<SE_NAL::ISE_NAL_TcpConn> Socket();
  bool IsOurs(const SE_NAL::ISE_NAL_BaseConn& connection);
  // Claims the one receive slot for data (null: a raw-buffer receive) and gives its time-out; false while
  // a receive is armed or without a socket.
  bool BeginReceive(ISE_SMData* data, int32_t& timeout);
  void Arm(uint8_t* buffer, int32_t length, int32_t minimum, int32_t timeout);
  // Adds an outcome from a socket-layer callback to the pending outcomes at once and queues its call once
  // the network thread has let go of its lock (at once when not called from such a callback).
  void PostFromSocket(EOutcome outcome, ISE_BaseEx* data, uint32_t value);
  // The work handed to the network thread per outcome: the connection only, so the work's own storage holds
  // it and handing it over allocates nothing.
  struct SQueueDeferred {
    CSE_TBConn_TCP* connection;
    void operator()() const { connection->QueueDeferred(); }
  };
  // On the network thread, once its lock is free: queues the call of an outcome added by PostFromSocket.
  void QueueDeferred();

  // The socket manager slot of the device-interface object's engine context (the default context's without
  // one): the socket is made there, and the close waits for that manager's network thread.
  SE_NAL::SE_NetMgrSlot* m_net;
  SE_OSAL::SE_Mutex m_socketLock;                    // m_socket and m_self
  SE_Ref<SE_NAL::ISE_NAL_TcpConn> m_socket;   // from a successful creation in SE_Connect to SE_Close
  SE_Ref<CSE_TBConn_TCP> m_self;              // held while m_socket exists
  SE_OSAL::SE_Mutex m_sendLock;                      // the send side
  SE_Ref<ISE_SMData> m_pendingSend;           // under m_sendLock
  bool m_sendInFlight = false;                // under m_sendLock: the socket layer has not reported yet
  SE::SE_Result m_lastSendResult = 0;         // under m_sendLock
  uint32_t m_deferred = 0;                    // under m_outcomeLock: works handed over and not yet done
  SE_Ref<CSE_TBConn_TCP> m_deferredHold;      // under m_outcomeLock: held while m_deferred > 0
};

// The local-address tests that decide whether a device is on the local network.
class CSE_TBConn {
 public:
  CSE_TBConn() = delete;
  // Whether a dotted IPv4 text is a private address (see SE_IsLocalAddress).
  static bool SE_IsLocalHost(const char* text);
};

// True for 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16 (address in host byte order); false for
// everything else, loop-back and link-local included.
bool SE_IsLocalAddress(uint32_t address);

// The extended code of a socket-layer result: 0x80070000 plus the Windows Sockets number, 0 when there is
// no equivalent.
SE::SE_Result SE_MapSocketError(SE::SE_Result socketResult);
