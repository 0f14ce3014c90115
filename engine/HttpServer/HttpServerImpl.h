// Implementation of the local HTTP server: the manager (servers by port, owners by name), the server of
// one port and its client connections.
//
// Data flow for one client. The network thread accepts it and reports OnListen to the server, which posts
// the new socket connection to its message-loop context; there a CSE_HttpServerConn is made, which starts
// its own thread and arms a receive into its 4096-byte ring. Each OnRecv (network thread) posts the byte
// count to the server's context, once that thread has let go of the socket layer's lock at the end of its
// pass (in the order of the receives), where the bytes are committed to the ring and parsed; every complete
// request becomes a property set, the next receive is armed, and then the requests go on the connection's
// request queue (so arming never waits for the thread that a request has just woken). The
// connection's thread takes the requests one by one, looks up the owner by name and lets it write the
// response (OnHttpHeader / OnHttpData send synchronously: the bytes the socket has room for go out on the
// connection's thread, the rest as one send armed at a time, the writer waiting for OnSend). The server's
// own 400 and 404 replies go through the same queue, so the replies of one connection always leave in
// request order and never mix with an owner's response, and the server's thread never waits on a client.
// One exception saves a thread hop per reply: when nothing of the connection is queued or being answered,
// the first of the parsed items that is such a reply (a request for an owner not registered, or one not
// ending the connection that cannot be read) is sent by the context thread itself after the parse, as much
// of it as the socket takes without waiting; whatever does not fit goes through the queue as usual.
//
// A request that cannot fit into the ring (a header block larger than it, or a body that cannot fit with
// its header block), that carries an invalid "Content-Length", whose end could be read in more than one
// way (a header name with a blank in it or before its colon, two "Content-Length" lines, a
// "Transfer-Encoding" not ending in "chunked"), whose header block has a line end other than "\r\n", or
// whose version is neither "HTTP/1.0" nor "HTTP/1.1" gets "400 Bad Request" and the connection is closed
// after it; a chunked body, which the server does not decode, gets "501 Not Implemented" in the same way.
// From then on received bytes are dropped unparsed. An HTTP/1.0 request without "Connection: keep-alive"
// is served and the connection closed after its reply in the same way, and so is a request whose owner's
// GetObject fails (its reply may be short of its promised length). A peer that closes or a receive that
// fails removes the connection: its queued requests are dropped and its thread closes the socket.
//
// Hostile clients. Any host on the local network can reach the server. A connection holds at most
// kMaxQueued requests waiting to be served; with that many waiting it stops parsing and receiving (the
// bytes stay in the ring, the socket's own buffers fill, the client's sends stall) until its thread has
// taken one, so a client that pipelines without reading the replies costs a bounded amount of memory.
// Connections cost a descriptor and a thread each, so neither idle ones nor ones whose client stopped
// reading stay:
//  - a connection with no request in progress (none queued or being answered; the bytes of a request not
//    yet whole do not count, so a header sent slowly does not keep it) for longer than the setting
//    SE_SettingKey::HttpServerIdleTimeoutMs is closed; a timer posts the check to the context thread, where
//    it runs between receiving and parsing;
//  - a reply whose client takes none of its bytes for longer than SE_SettingKey::HttpServerSendTimeoutMs
//    ends its connection: the write fails with the socket layer's time-out code and the socket is closed;
//  - a client address holds at most SE_SettingKey::HttpServerMaxConnectionsPerClient connections and the
//    server at most SE_SettingKey::HttpServerMaxConnections: a new connection beyond either cap takes the
//    place of the quietest connection (of that address, or of all) that is idle or whose reply is waiting
//    for its client to take bytes, the longest without either a request or the client's progress going
//    first; that one is closed, a write in progress failing with 0x80170001. When every one of them has
//    an owner at work (not waiting for its client), the new connection is closed as soon as it is
//    accepted.
// A request whose owner is at work is never cut by any of these rules.
//
// Lifetimes. The manager is counted and shared through a slot (SE_HttpServerManagerSlot), an engine
// context's (Engine/EngineContext.h); the slot outlives every manager, server and connection made through
// it. Every server connection holds a reference on its server's manager, as does whoever called GetHandle.
// A server lives while its port has more starts than stops; the stop that ends it closes its listening
// connection, drains and ends its context, and stops every client connection. A client connection lives
// while its list entry, its thread, a queued message or a receive report waiting for the end of the
// network thread's pass holds it; its thread, ending, waits for such a report to be posted before it lets go.
//
// Locks: the manager's servers lock and owners lock guard their maps; a server's list lock guards its
// connections; a connection's lock guards parsing (with the arming of the next receive and the hand-over of
// what was parsed) and the final draining of its queue. No lock of the server is held while an owner runs
// or while a writer waits for a send; the context thread only tries the writers' lock, never waits for it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "HttpServer/HttpServer.h"
#include "NAL/Conn.h"
#include "NAL/NetMgr.h"
#include "OSAL/Lock.h"
#include "OSAL/Thread.h"
#include "OSAL/Timer.h"
#include "OSAL/WaitableObj.h"
#include "UAL/CircularBuffer.h"
#include "UAL/List.h"
#include "UAL/Map.h"
#include "UAL/Queue.h"
#include "UAL/UALExecContext.h"

class CSE_HttpServerConn;

// Told by a server connection that its client has gone (implemented by the server).
class ISE_HttpServerConnObserver {
 public:
  virtual void OnConnectionError(CSE_HttpServerConn* connection) = 0;

 protected:
  virtual ~ISE_HttpServerConnObserver() = default;
};

class CSE_HttpServerManager final : public ISE_HttpObjectManager {
 public:
  // The manager of slot with one more reference, made when there is none; null when that fails.
  static CSE_HttpServerManager* GetInstance(SE_HttpServerManagerSlot& slot);

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result StartHttpServer(uint16_t port) override;
  SE::SE_Result StopHttpServer(uint16_t port) override;
  SE::SE_Result RegisterOwner(const CSE_UAL_Desc8& name, ISE_HttpObjectOwner* owner) override;
  SE::SE_Result UnRegisterOwner(const CSE_UAL_Desc8& name) override;
  SE::SE_Result RetreiveOwner(const CSE_UAL_Desc8& name, ISE_HttpObjectOwner** owner) override;

  // The socket manager slot this manager's servers and connections use (set once it is made).
  SE_NAL::SE_NetMgrSlot& SE_NetLayer() const { return *m_net; }

  // Client connections the server of port holds, or -1 without a server (for tests and diagnostics).
  int32_t SE_GetConnectionCount(uint16_t port);

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_HttpServerManager(SE_HttpServerManagerSlot& slot) : m_slot(&slot) {}
  ~CSE_HttpServerManager() override;
  SE::SE_Result Init();

  SE_HttpServerManagerSlot* m_slot;  // the slot this manager was made in
  SE_Ref<SE_UAL::ISE_UAL_Map> m_servers;
  SE_OSAL::SE_Mutex m_serversLock;
  SE_Ref<SE_UAL::ISE_UAL_Map> m_owners;
  SE_OSAL::SE_Mutex m_ownersLock;
  // The socket manager slot of this manager's engine (its slot's, read once at its set-up): its servers'
  // and connections' sockets are made and waited for there.
  SE_NAL::SE_NetMgrSlot* m_net = nullptr;
  bool m_netInit = false;
};

class CSE_HttpServer final : public ISE_SMNotify,
                             public SE_NAL::ISE_NAL_ServerConnListner,
                             public SE_NAL::ISE_NAL_AsyncConnListner,
                             public ISE_HttpServerConnObserver,
                             public SE_OSAL::ISE_OSAL_TimerTask {
 public:
  // A new server (one reference) with its context and listening connection; its connections answer for the
  // owners registered with the manager of managerSlot. Null when a part cannot be made.
  static CSE_HttpServer* GetInstance(uint16_t port, uint8_t backlog, SE_HttpServerManagerSlot& managerSlot);

  // Reuse-address, bind to 0.0.0.0 and the port, listen. Failures are not reported (the server then
  // exists without listening).
  void StartServer();
  // Ends the server: no more accepts, the context drained and ended, every connection stopped. Called
  // once, by the manager, before it gives back its reference.
  void Shutdown();

  // Starts counted by the manager under its servers lock.
  int32_t m_starts = 0;
  int32_t SE_ConnectionCount();

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result OnNotify(SParams& params) override;
  void OnListen(SE_NAL::ISE_NAL_BaseConn* accepted, SE_NAL::ISE_NAL_BaseConn& listening, void* data,
                int32_t result) override;
  void OnConnectionError(CSE_HttpServerConn* connection) override;
  // The idle check's timer (timer thread): posts the check to the context.
  void SE_OnTimerTask(SE_OSAL::SE_TimerId id) override;

 private:
  SE_MAKE_FRIENDS;
  CSE_HttpServer(uint16_t port, uint8_t backlog, SE_HttpServerManagerSlot& managerSlot)
      : m_managerSlot(&managerSlot), m_port(port), m_backlog(backlog) {}
  ~CSE_HttpServer() override;
  bool MakeListener();
  void CloseListener();
  // Before a connection from peerAddress (network order) is admitted, on the context thread: at a cap,
  // takes the quietest connection that can make way (CSE_HttpServerConn::QuietFor) out of the list into
  // evicted (the list's reference, for the caller to end). False when the new connection must be refused
  // (every candidate has an owner at work).
  bool MakeRoom(uint32_t peerAddress, SE_Ref<CSE_HttpServerConn>& evicted);
  // Closes the connections that have been idle for longer than the setting (context thread).
  void CloseIdleConnections();
  void CleanupConnections();

  SE_Ref<SE_UAL::ISE_UALExecContext> m_context;
  // One reference. Replaced on the context thread and closed by Shutdown, both under m_listenerMutex;
  // read by the network thread (OnListen) without it.
  std::atomic<SE_NAL::ISE_NAL_TcpConn*> m_listener{nullptr};
  SE_OSAL::SE_Mutex m_listenerMutex;
  SE_Ref<SE_UAL::ISE_UAL_List> m_connections;     // one reference per entry
  SE_OSAL::SE_Mutex m_listLock;
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> m_timer;         // the idle check
  SE_HttpServerManagerSlot* m_managerSlot;          // where the connections find the owners' manager
  uint16_t m_port;
  uint8_t m_backlog;
  std::atomic<bool> m_stopping{false};
};

class CSE_HttpServerConn final : public ISE_SMNotify,
                                 public SE_OSAL::ISE_OSAL_ThreadFun,
                                 public SE_NAL::ISE_NAL_AsynTCPConnListner,
                                 public ISE_HttpObjectHandler {
 public:
  // Messages a connection posts to the server's context.
  // Message 2 comes from the connection's own thread: its queue has room again after receiving paused.
  enum _CONN_OPCODE_E : uint32_t { SE_CONN_BYTES_RECEIVED = 0, SE_CONN_FAILED = 1, SE_CONN_QUEUE_ROOM = 2 };
  static constexpr uint32_t kRingSize = 4096;
  static constexpr uint32_t kReceivePiece = 1024;
  // Requests that may wait on one connection's queue (the one being served not counted).
  static constexpr uint32_t kMaxQueued = 8;
  // The server's own "501 Not Implemented" (a transfer coding it does not decode), a status beyond those
  // of the owners' helper.
  static constexpr _HTTP_STATUS_CODE_E kNotImplemented = static_cast<_HTTP_STATUS_CODE_E>(0x100);

  // A new connection (one reference) serving connection, looking owners up in the manager of managerSlot;
  // null when it cannot be set up. Called on the server's context thread.
  static CSE_HttpServerConn* GetInstance(SE_UAL::ISE_UALExecContext* context, SE_NAL::ISE_NAL_TcpConn* connection,
                                         ISE_HttpServerConnObserver* observer, SE_HttpServerManagerSlot& managerSlot);

  // Writes the server's own status reply: "HTTP/1.1", the status (one of the helper's, or kNotImplemented),
  // "Content-Length: 0", the empty line; without its first skip bytes (sent already).
  SE::SE_Result SendHTTPStatus(_HTTP_STATUS_CODE_E status, uint32_t skip = 0);
  // The bytes of that reply, appended to reply.
  static void StatusReply(_HTTP_STATUS_CODE_E status, CSE_UAL_Desc8& reply);
  // The bytes of that reply: made once for the statuses the server sends (404, 400, 501), otherwise made
  // into scratch, which is returned.
  static const CSE_UAL_Desc8& Reply(_HTTP_STATUS_CODE_E status, CSE_UAL_Desc8& scratch);
  // Stops the connection: no further request is served, and its thread closes the socket once the request
  // in hand is done.
  void Close() { SE_StopThread(); }
  // Stops it as Close does and also ends a write in progress (0x80170001), for the server's shutdown and
  // for a connection that makes way for a new one.
  void Abort();
  // The client's IPv4 address as it lies in a socket address (network order).
  uint32_t PeerAddress() const { return m_peerAddress; }
  // True when no request is in progress (none queued or being answered), with the milliseconds since the
  // last one ended (or since the connection was made) in idleMs; now is a tick count.
  bool IdleFor(uint32_t now, uint32_t& idleMs) const {
    if (m_inProgress.load(std::memory_order_acquire) > 0) return false;
    // A stamp taken after now (an answer that ended meanwhile) counts as no idle time at all.
    const int32_t since = static_cast<int32_t>(now - m_idleSince.load(std::memory_order_relaxed));
    idleMs = since > 0 ? static_cast<uint32_t>(since) : 0;
    return true;
  }
  // True when the connection may make way for a new one: idle (quietMs as IdleFor gives it), or with its
  // reply waiting for the client to take bytes (quietMs: since the client last took some, or since the
  // write began). False while an owner is at work between writes.
  bool QuietFor(uint32_t now, uint32_t& quietMs) const {
    if (IdleFor(now, quietMs)) return true;
    if (!m_inSend.load(std::memory_order_acquire)) return false;
    const int32_t since = static_cast<int32_t>(now - m_progressAt.load(std::memory_order_relaxed));
    quietMs = since > 0 ? static_cast<uint32_t>(since) : 0;
    return true;
  }

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result OnNotify(SParams& params) override;
  void SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread* thread) override;
  void SE_StopThread() override;
  void OnConnect(void* data, SE_NAL::ISE_NAL_BaseConn& connection, int32_t result) override;
  void OnRecv(void* data, SE_NAL::ISE_NAL_BaseConn& connection, int32_t bytes, int32_t result) override;
  void OnSend(void* data, SE_NAL::ISE_NAL_BaseConn& connection, int32_t bytes, int32_t result) override;
  SE::SE_Result OnHttpHeader(const uint8_t* context, const uint8_t* bytes, uint32_t length) override;
  SE::SE_Result OnHttpData(const uint8_t* context, const uint8_t* bytes, uint32_t length) override;

 private:
  SE_MAKE_FRIENDS;
  CSE_HttpServerConn() = default;
  ~CSE_HttpServerConn() override;
  SE::SE_Result Init(SE_UAL::ISE_UALExecContext* context, SE_NAL::ISE_NAL_TcpConn* connection,
                     ISE_HttpServerConnObserver* observer, SE_HttpServerManagerSlot& managerSlot);
  SE::SE_Result ArmReceive();
  void HandleReceiveData(uint32_t count);
  // Parses what the ring holds, arms the next receive and then hands the parsed requests to the
  // connection's thread, all under the connection's lock (context thread).
  void ParseAndReceive();
  // The parse itself; its requests and replies wait in m_pending (Queue) until HandOver.
  void ParseReceivedData();
  // True when the queue holds kMaxQueued requests or more; then parsing and receiving pause until the
  // connection's thread takes one (it posts SE_CONN_QUEUE_ROOM). Context thread only.
  bool PauseWhenQueueFull();
  // Queues a reply of the server's own, in order with the requests; close: end the connection after it.
  void QueueStatus(_HTTP_STATUS_CODE_E status, bool close);
  // Queues a request or reply (its reference passes to the queue) and counts it in progress. Queued during a
  // parse, it reaches the connection's thread at HandOver.
  void Queue(CSE_SMPropSet* item);
  // Sends the reply of the server's own marked by m_answerFirst at once when it can (AnswerNow), and queues
  // the rest of m_pending in order.
  void HandOver();
  // True when a reply of the server's own may go out on the context thread after this parse: nothing of the
  // connection is in progress and it is not ending (under m_lock).
  bool MayAnswerNow() const;
  // True when the owner a request names is registered now.
  bool OwnerRegistered(CSE_SMPropSet* request) const;
  // Sends the status reply item on the context thread without waiting; true when it is answered (the item
  // released), false when the connection's thread must send it or the rest of it (item unchanged but for
  // the bytes already sent).
  bool AnswerNow(CSE_SMPropSet* item);
  // Puts an item counted in progress on the queue (its reference passes to it), or drops it.
  void Push(CSE_SMPropSet* item);
  // After an item has been answered (on the connection's thread, or on the context thread for a reply it
  // sent itself): one fewer in progress.
  void Answered();
  SE::SE_Result Send(const uint8_t* bytes, uint32_t length);
  void Post(uint32_t message, uint32_t value);
  void DrainQueue();

  SE_Ref<ISE_HttpObjectManager> m_manager;
  SE_NAL::SE_NetMgrSlot* m_net = nullptr;  // the socket manager slot m_connection was made through
  SE_Ref<SE_UAL::ISE_UALExecContext> m_context;
  SE_Ref<SE_NAL::ISE_NAL_TcpConn> m_connection;
  ISE_HttpServerConnObserver* m_observer = nullptr;
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_startEvent;
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_sendEvent;
  SE_Ref<SE_UAL::ISE_UAL_Queue> m_requests;
  SE_OSAL::SE_Mutex m_lock;
  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> m_ring;
  SE_Ref<SE_OSAL::ISE_OSAL_Thread> m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_abort{false};      // writes end at once (shutdown)
  bool m_closing = false;                // under m_lock: received bytes are dropped unparsed
  // Under m_lock: the items of the parse in progress, in order, each with its reference.
  std::array<CSE_SMPropSet*, kMaxQueued> m_pending{};
  uint32_t m_pendingCount = 0;
  bool m_answerFirst = false;  // under m_lock: m_pending[0] is a reply of the server's own to send at once
  bool m_receiveArmed = false;           // context thread only
  bool m_errorReported = false;          // context thread only
  // Set by the context thread when the queue is full, taken back by whichever thread sees room first.
  std::atomic<bool> m_paused{false};
  std::atomic<bool> m_sendDone{false};
  std::atomic<int32_t> m_lastSendResult{0};
  std::atomic<int32_t> m_lastSendBytes{0};  // bytes the last armed send handed over
  // The writer is inside Send, waiting on its client; m_progressAt (tick count) is when the client last
  // took bytes of it, or when the write began.
  std::atomic<bool> m_inSend{false};
  std::atomic<uint32_t> m_progressAt{0};
  std::atomic<bool> m_sendTimedOut{false};  // a write's client took nothing for the send time-out
  uint32_t m_sendTimeoutMs = 0;             // read from the settings when the connection is made
  std::atomic<bool> m_destroyed{false};
  // Requests (and replies of the server's own) queued or being answered: raised by the context thread as
  // it queues one, lowered by the connection's thread once it is answered, after m_idleSince is stamped.
  std::atomic<int32_t> m_inProgress{0};
  std::atomic<uint32_t> m_idleSince{0};  // tick count
  SE_OSAL::SE_Mutex m_writeMutex;               // one writer at a time
  CSE_UAL_Desc8 m_peer;                  // the client's dotted address
  uint32_t m_peerAddress = 0;
};
