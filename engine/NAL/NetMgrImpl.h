// The network manager: the network thread, its list of armed operations and the loop-back wake-up.
//
// Data flow. A connection fills one of its two operation records (CSE_NAL_SockInfo) and arms it with
// SE_AddSockInfoToList; the record joins the list in descending priority and takes one reference on its
// connection, and, when the network thread is waiting, a wake-up ends the
// wait (an event counter does the waking; the loop-back wake-up socket of the same name stays bound and is
// drained whenever something arrives on it). Each pass of the network thread brings the epoll registrations in step with the list (a system call
// only for a descriptor whose interest grows, or whose interest shrank and that reported readiness nobody
// armed for), charges the time spent since the last pass to every record with a time-out, waits in
// epoll_wait for at most the smallest time left, and then walks the list in order: records whose time ran
// out get a time-out callback, ready sockets get their socket call and, when the operation is complete or
// failed, their callback. Records armed during the wait were not looked at by that wait and wait for the
// next pass (their descriptor number may have named a socket that was closed meanwhile). A finished record
// is retired: it leaves the list at once and becomes the connection's again (it may be armed anew), while
// the reference it held is given back at the start of the next pass, so no connection is destroyed while
// the walk still needs it.
//
// Readiness keeps the meaning select gave it: a descriptor is readable for the records that read (listen,
// receive, the idle wake-up record) when data, end of stream or an error is pending, writable for the
// records that write (connect, send) when there is room or an error, and exceptional when urgent data is
// pending. The pending socket error is read (getsockopt) only when epoll reports one. A send counts as
// writable the first time it is looked at (the pass then does not wait): a socket nearly always has room,
// and one that has none answers the try with "would block", after which the send waits for room.
// Stream sockets are watched for edges: an arrival of bytes is noted for the connection whether or not a
// receive is armed, and while bytes are known to wait (a receive left some behind, or an edge told of
// them) the socket is not watched for more; a receive armed on them is tried at once, in the pass that
// sees it, and watching starts again once a receive has taken everything.
//
// Filling (ISE_NAL_TcpConn::SE_SetRecvFill): a TCP receive armed while its connection fills completes at
// the fill level instead of its minimum, and the socket's receive low-water mark is that level, so the
// system reports no arrival (and the thread sleeps) until that many bytes are queued. Its linger is
// counted down beside its time-out; when it runs out the receive goes back to its minimum, the mark to one
// byte, and the socket is tried at once. The end of the stream and errors are reported whatever the mark,
// and complete a filling receive at once with the bytes it holds.
//
// Closing: a connection that closes marks its armed records closed (SE_CloseSockInfoFromList), drops its
// descriptor's registration (SE_ForgetSocket) and closes its socket. A closed record gets no callback; the
// network thread frees it when it next walks the list and gives back its reference then.
//
// Locks: one non-recursive lock guards the list, every record in it and the registrations. The network
// thread holds it while it walks the list and while it dispatches (so every callback runs under it), never
// while it waits. Connections take their own lock first and this one second.
//
// Descriptors: any number the process can hold (epoll has no fixed set size).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Base.h"
#include "NAL/Conn.h"
#include "NAL/NetMgr.h"
#include "OSAL/Lock.h"
#include "OSAL/Thread.h"

namespace SE_NAL {

class CSE_NAL_SockBase;
class CSE_NAL_TcpConn;
class CSE_NAL_UdpConn;

// One armed (or armable) operation. Owned by its connection while it is not in the manager's list; by
// the list (that is, the network thread) while it is in it.
struct CSE_NAL_SockInfo {
  enum EState : uint32_t {
    SE_STATE_LISTENING = 1,
    SE_STATE_CONNECTING = 2,
    SE_STATE_RECEIVING = 3,
    SE_STATE_SENDING = 4,
    SE_STATE_CLOSED = 5,
    SE_STATE_DONE = 6,
    SE_STATE_IDLE = 7,
  };

  ISE_NAL_BaseConn* m_pConn = nullptr;    // null for the wake-up record
  CSE_NAL_SockBase* m_pSock = nullptr;    // the same connection's socket base
  uint32_t m_state = SE_STATE_IDLE;
  uint8_t* m_pBuffer = nullptr;
  uint32_t m_done = 0;                    // bytes received or sent so far
  int32_t m_length = 0;                   // buffer size (receive) or data size (send)
  uint32_t m_minimum = 0;                 // a TCP receive completes at this many bytes
  // A TCP receive armed while its connection fills (SE_SetRecvFill) completes at m_target bytes (above its
  // minimum) until m_linger ms have passed; then, or once filling is turned off, at its minimum again.
  // Otherwise m_target is the minimum and m_linger -1.
  uint32_t m_target = 0;
  int32_t m_linger = -1;
  int32_t m_timeout = -1;                 // ms left; -1 for none
  int32_t m_priority = 0;
  CSE_NAL_SockInfo* m_pNext = nullptr;
  CSE_NAL_SockInfo* m_pPrev = nullptr;
  bool m_counted = false;                 // has been through one time-out pass
  // The tick count at its arming: its first pass charges it (its time-out and its linger) the time since then.
  uint32_t m_armedTick = 0;
  // A send is tried as soon as it is armed, without asking the system first whether the socket has room
  // (it nearly always has); only once a try finds no room is the descriptor watched for room.
  bool m_writeBlocked = false;

  bool m_inList = false;
  // Set while this (send) record runs the HTTP proxy handshake; the buffer is then m_ownBuffer.
  bool m_proxyHandshake = false;
  std::unique_ptr<uint8_t[]> m_ownBuffer;
  uint32_t m_ownSize = 0;

  ~CSE_NAL_SockInfo();
  void FreeOwnBuffer();
};

// What the dispatch needs of the connection behind one list entry (each null when it does not apply).
struct _SocketConnListnersInfo {
  int socket = -1;
  CSE_NAL_TcpConn* tcpConn = nullptr;
  CSE_NAL_UdpConn* udpConn = nullptr;
  ISE_NAL_ServerConnListner* serverListener = nullptr;
  ISE_NAL_AsynTCPConnListner* tcpListener = nullptr;
  ISE_NAL_AsynUDPConnListner* udpListener = nullptr;
};

class CSE_NAL_NetMgr final : public ISE_Base, public SE_OSAL::ISE_OSAL_ThreadFun {
 public:
  // The manager whose network thread calls this; null on any other thread.
  static CSE_NAL_NetMgr* SE_NetworkThreadManager();
  // The slot this manager was made in (it outlives the manager).
  SE_NetMgrSlot& SE_Slot() const { return *m_slot; }

  // Arms a record the connection has filled in: wakes the network thread (unless the wait in progress
  // already covers the record), inserts the record by priority and takes one reference on its connection.
  void SE_AddSockInfoToList(CSE_NAL_SockInfo* record);
  // The same with the lock already held by the caller, who then wakes the thread (SE_WriteWakeUp) after
  // giving up the lock when this returns true (so that the thread does not wake only to wait for it).
  bool SE_AddSockInfoToListLocked(CSE_NAL_SockInfo* record);
  void SE_WriteWakeUp() { WriteWakeUp(); }
  // When the record is in the list marks it closed (the network thread frees it) and returns 1; otherwise
  // returns 0 and the record stays the caller's. Takes the lock.
  int32_t SE_CloseSockInfoFromList(CSE_NAL_SockInfo* record);
  // The same with the lock already held by the caller.
  int32_t SE_CloseSockInfoLocked(CSE_NAL_SockInfo* record);
  // Ends a wait in progress, so that the next pass frees the records a connection has just closed.
  void SE_WakeUp() { SendWakeUp(); }
  // Drops the registration of a descriptor that its connection is about to close (so that a new socket
  // given the same number is registered afresh). Takes the lock; never called on the network thread while
  // it holds it.
  void SE_ForgetSocket(int fd);
  // The lock over the list; connections take it (second) for their busy tests and closing.
  SE_OSAL::ISE_OSAL_Lock* SE_GetLock() const { return m_lock.Get(); }
  // True on the network thread while it calls listeners under the lock: a connection refuses to arm,
  // read, send or close from there rather than wait for the lock its own thread holds.
  bool SE_InCallback() const { return m_callout.HeldHere(); }
  // See ISE_NAL_NetMgr::SE_AfterCallbacks and SE_WaitForAfterCallbacks.
  bool SE_AfterCallbacks(std::function<void()>& work);
  void SE_WaitForAfterCallbacks();
  // Does the work handed back by the last pass, then gives up held (when it holds the lock).
  void RunAfterCallbacks(std::unique_lock<SE_OSAL::SE_Mutex>& held);

  // Standard Base64 of length bytes into out (4 * ceil(length / 3) characters, no terminator; the caller
  // sizes out). Any length. Returns 1.
  static int32_t SE_HttpBase64Encoding(const uint8_t* in, uint8_t* out, int32_t length);

  void SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread* thread) override;
  void SE_StopThread() override;

  // The port the wake-up socket is bound to on 127.0.0.1 (host order).
  uint16_t SE_GetWakeUpPort() const { return m_wakePort; }

  // Largest proxy reply header block the handshake reads.
  static constexpr uint32_t kProxyReplyMax = 8192;

 private:
  friend class ISE_NAL_NetMgr;
  SE_MAKE_FRIENDS;
  explicit CSE_NAL_NetMgr(SE_NetMgrSlot& slot) : m_slot(&slot) {}
  ~CSE_NAL_NetMgr() override;
  SE::SE_Result SE_Init();
  void SendWakeUp();
  bool TakeWakeUp();   // true when the thread waits and this caller is the one to wake it
  void WriteWakeUp();

  // One pass, split as the thread runs it.
  int32_t SE_ReInitSetsFromSockInfo(std::vector<SE_Ref<ISE_NAL_BaseConn>>& release);
  void Dispatch(bool timedOut);
  // True for a record on a stream socket that does not listen: its descriptor is watched for edges.
  bool WatchesEdges(const CSE_NAL_SockInfo* e) const;
  // True for a record whose arming need not end the wait in progress: a receive on a stream socket that
  // the wait already watches for arriving bytes (none are known to wait), whose time-out does not end
  // before the wait does. Lock held, thread waiting.
  bool ArmsQuietly(const CSE_NAL_SockInfo* e) const;
  // True for a send that is tried without waiting for room (one not yet found blocked).
  static bool TriesSend(const CSE_NAL_SockInfo* e);
  // The events one live record needs of its descriptor; tryNow is set for a record to be tried without
  // waiting (a send not yet found blocked, a receive on bytes known to be there).
  uint32_t WantedEvents(const CSE_NAL_SockInfo* e, bool& tryNow) const;
  // Fills m_wanted (and m_wantedList) with the events the list's live records need of each descriptor.
  void GatherNeeds();
  // Registers fd for events (adding or changing its registration); false when the system refuses.
  bool Register(int fd, uint32_t events);
  // Readiness of fd from the last wait (epoll event bits), 0 when it reported nothing.
  uint32_t ReadyBits(int fd) const { return fd >= 0 && static_cast<size_t>(fd) < m_ready.size() ? m_ready[fd] : 0; }
  // The connection whose stream socket fd is watched for edges, or null.
  CSE_NAL_SockBase* OwnerOf(int fd) const {
    return fd >= 0 && static_cast<size_t>(fd) < m_owner.size() ? m_owner[fd] : nullptr;
  }
  void FillInfo(CSE_NAL_SockInfo* e, _SocketConnListnersInfo& info) const;
  void HandleSelectTimeout(CSE_NAL_SockInfo* e, const _SocketConnListnersInfo& info);
  // A filling receive whose linger ran out: it completes at its minimum from now on, the socket's low-water
  // mark goes back to one byte, and the socket is tried at once.
  void EndFill(CSE_NAL_SockInfo* e, const _SocketConnListnersInfo& info);
  void HandleReadSetStateChange(CSE_NAL_SockInfo* e, const _SocketConnListnersInfo& info, int32_t sockErr);
  void HandleWriteSetStateChange(CSE_NAL_SockInfo* e, const _SocketConnListnersInfo& info, int32_t sockErr);
  void HandleExceptSetStateChange(CSE_NAL_SockInfo* e, const _SocketConnListnersInfo& info);
  void Accept(CSE_NAL_SockInfo* e, const _SocketConnListnersInfo& info, int32_t sockErr);
  void StartProxyHandshake(CSE_NAL_SockInfo* e, const _SocketConnListnersInfo& info);
  void ProxyReceive(CSE_NAL_SockInfo* e, const _SocketConnListnersInfo& info);
  void EndProxyHandshake(CSE_NAL_SockInfo* e, const _SocketConnListnersInfo& info, int32_t result);
  void Retire(CSE_NAL_SockInfo* e);
  void Unlink(CSE_NAL_SockInfo* e);

  SE_NetMgrSlot* m_slot;
  int m_epoll = -1;
  int m_wakeEvent = -1;                // event counter that ends a wait (beside the wake-up datagram)
  uint64_t m_clockListener = 0;        // wakes the wait when a manual engine clock comes or goes
  std::vector<uint32_t> m_registered;  // per descriptor: the events it is registered for (0: none)
  std::vector<uint32_t> m_wanted;      // per descriptor: what the armed records need (scratch of a pass)
  std::vector<int> m_wantedList;       // descriptors set in m_wanted (scratch of a pass)
  std::vector<uint32_t> m_ready;       // per descriptor: what the last wait reported
  std::vector<CSE_NAL_SockBase*> m_owner;  // per descriptor watched for edges: its connection
  std::vector<int> m_readyList;        // descriptors set in m_ready
  std::atomic<bool> m_waiting{false};  // the thread is in (or about to enter) its wait
  bool m_trySends = false;             // this pass has sends or receives to try without waiting
  CSE_NAL_SockInfo* m_pFirst = nullptr;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  SE_OSAL::SE_CalloutMark m_callout;  // the network thread while it dispatches
  // Work listeners handed back during a pass (network thread only), done once the list's lock is given up.
  // The thread holds m_afterLock from the start of its dispatch until that work is done, so that a closing
  // connection can wait for it.
  std::vector<std::function<void()>> m_after;
  SE_OSAL::SE_Mutex m_afterLock;
  std::atomic<std::thread::id> m_afterThread{};  // the network thread
  int m_wakeRecv = -1;
  int m_wakeSend = -1;
  uint16_t m_wakePort = 0;
  int32_t m_interval = -1;
  // The tick count up to which the last pass counted the time it took (network thread only).
  uint32_t m_countedTo = 0;
  SE_Ref<SE_OSAL::ISE_OSAL_Thread> m_thread;
  std::atomic<bool> m_stop{false};

  CSE_NAL_SockInfo m_wakeInfo;                  // the wake-up record, last in the list for priorities >= 0
  std::vector<SE_Ref<ISE_NAL_BaseConn>> m_retired;  // references of retired records, given back next pass
};

}  // namespace SE_NAL
