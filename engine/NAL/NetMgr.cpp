#include "NAL/NetMgr.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "NAL/NALResults.h"
#include "NAL/NetMgrImpl.h"
#include "NAL/SockConn.h"
#include "OSAL/Clock.h"
#include "OSAL/Sys.h"
#include "SM/SharedInstance.h"
#include "UAL/TextEncoding.h"

namespace SE_NAL {
namespace {

using SE::SE_Result;
using Info = CSE_NAL_SockInfo;

// The manager whose network thread this is (null on any other thread): the one a listener's work handed
// back with SE_AfterCallbacks goes to.
thread_local CSE_NAL_NetMgr* t_networkThreadOf = nullptr;

constexpr uint16_t kFirstWakePort = 49152;
// Marks beside the epoll bits of a descriptor's readiness: a record that reads, or one that writes, was armed
// on it when the readiness was dispatched.
constexpr uint32_t kClaimedRead = 1u << 28;
constexpr uint32_t kClaimedWrite = 1u << 29;
constexpr int kWakeLen = 5;

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// The sooner of a record's time-out and its linger, in ms left; -1 when it has neither.
int32_t Deadline(const Info* e) {
  if (e->m_linger < 0) return e->m_timeout;
  if (e->m_timeout < 0) return e->m_linger;
  return std::min(e->m_timeout, e->m_linger);
}

bool SetNonBlockingFd(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) flags = 0;
  return fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Position just past the first "\r\n\r\n" in bytes [0, n), searching from from; 0 when there is none.
uint32_t FindHeaderEnd(const uint8_t* bytes, uint32_t n, uint32_t from) {
  for (uint32_t i = from; i + 4 <= n; ++i)
    if (bytes[i] == '\r' && bytes[i + 1] == '\n' && bytes[i + 2] == '\r' && bytes[i + 3] == '\n') return i + 4;
  return 0;
}

// The tunnel is open when the status line is "HTTP/1.0 200" or "HTTP/1.1 200" as a whole status code.
bool ProxyAccepted(const uint8_t* reply, uint32_t n) {
  if (n < 13) return false;
  if (memcmp(reply, "HTTP/1.0 200", 12) != 0 && memcmp(reply, "HTTP/1.1 200", 12) != 0) return false;
  return reply[12] == ' ' || reply[12] == '\r';
}

}  // namespace

// ---- records -----------------------------------------------------------------------------------------

CSE_NAL_SockInfo::~CSE_NAL_SockInfo() { FreeOwnBuffer(); }

void CSE_NAL_SockInfo::FreeOwnBuffer() {
  if (m_ownBuffer) {
    // The handshake buffer held the proxy credentials.
    explicit_bzero(m_ownBuffer.get(), m_ownSize);
    m_ownBuffer.reset();
  }
  m_ownSize = 0;
}

// ---- static entry points ------------------------------------------------------------------------------

SE_Result ISE_NAL_NetMgr::SE_Init(SE_NetMgrSlot& slot) {
  CSE_NAL_NetMgr* m = slot.Acquire([&slot] {
    return SE_MakeInit<CSE_NAL_NetMgr>([](CSE_NAL_NetMgr* made) { return SE::SE_Succeeded(made->SE_Init()); }, slot)
        .Detach();
  });
  return m ? SE_NAL_OK : SE_NAL_FAIL;
}

// The last use stops and joins the network thread, outside the slot's mutex.
void ISE_NAL_NetMgr::SE_Cleanup(SE_NetMgrSlot& slot) { slot.Release(); }

ISE_NAL_BaseConn* ISE_NAL_NetMgr::SE_CreateConnection(SE_NetMgrSlot& slot, ENetConnProto protocol,
                                                      ISE_NAL_AsyncConnListner& listener, void* data) {
  SE_Ref<CSE_NAL_NetMgr> m = slot.Get();
  if (!m) return nullptr;
  switch (protocol) {
    case SE_NAL_PROTO_TCP:
      // A connection that only listens may be made with a listener that has no TCP callbacks.
      return CSE_NAL_TcpConn::SE_Create(m.Get(), dynamic_cast<ISE_NAL_AsynTCPConnListner*>(&listener), data);
    case SE_NAL_PROTO_UDP:
    case SE_NAL_PROTO_ICMP:
      return CSE_NAL_UdpConn::SE_Create(m.Get(), dynamic_cast<ISE_NAL_AsynUDPConnListner*>(&listener), protocol,
                                        data);
    default:
      return nullptr;
  }
}

void ISE_NAL_NetMgr::SE_CloseConnection(ISE_NAL_BaseConn* connection) {
  if (!connection) return;
  SE_Ref<ISE_NAL_BaseConn> held = SE_Ref<ISE_NAL_BaseConn>::Adopt(connection);  // the caller's, given back
  held->SE_Close();
  held.Reset();
}

bool ISE_NAL_NetMgr::SE_AfterCallbacks(std::function<void()> work) {
  CSE_NAL_NetMgr* m = t_networkThreadOf;
  return m && work && m->SE_AfterCallbacks(work);
}

void ISE_NAL_NetMgr::SE_WaitForAfterCallbacks(SE_NetMgrSlot& slot) {
  if (SE_Ref<CSE_NAL_NetMgr> m = slot.Get()) m->SE_WaitForAfterCallbacks();
}

uint16_t ISE_NAL_NetMgr::SE_htons(uint16_t v) { return htons(v); }
uint32_t ISE_NAL_NetMgr::SE_htonl(uint32_t v) { return htonl(v); }
uint32_t ISE_NAL_NetMgr::SE_ntohl(uint32_t v) { return ntohl(v); }

CSE_NAL_NetMgr* CSE_NAL_NetMgr::SE_NetworkThreadManager() { return t_networkThreadOf; }

int32_t CSE_NAL_NetMgr::SE_HttpBase64Encoding(const uint8_t* in, uint8_t* out, int32_t length) {
  if (!in || !out || length <= 0) return 1;
  CSE_UAL_Desc8 text;
  if (SE_UAL::SE_Base64Encode(in, static_cast<uint32_t>(length), text) && text.Data())
    memcpy(out, text.Data(), text.Length());
  return 1;
}

// ---- set-up and teardown ------------------------------------------------------------------------------

SE_Result CSE_NAL_NetMgr::SE_Init() {
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  if (m_epoll < 0) return SE_NAL_FAIL;
  m_wakeEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_wakeEvent < 0) return SE_NAL_FAIL;
  {
    // Watched for edges: every write to the counter reports once, so the counter is never read back (it
    // cannot fill: one write per wait).
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLET;
    ev.data.fd = m_wakeEvent;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeEvent, &ev) != 0) return SE_NAL_FAIL;
  }
  m_wakeRecv = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  m_wakeSend = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_wakeRecv < 0) return SE_NAL_FAIL;
  if (!SetNonBlockingFd(m_wakeRecv)) return SE_NAL_FAIL;
  // Bound to loopback only: nothing but this process's own wake-ups is meant to reach it.
  uint32_t port = kFirstWakePort;
  for (;; ++port) {
    if (port > 65535) return SE_NAL_FAIL;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    errno = 0;
    if (bind(m_wakeRecv, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) break;
    if (CSE_NAL_SockBase::SE_GetNALLastError(-1) != SE_NAL_ADDR_IN_USE) return SE_NAL_FAIL;
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (getsockname(m_wakeRecv, reinterpret_cast<sockaddr*>(&bound), &len) != 0) return SE_NAL_FAIL;
  m_wakePort = ntohs(bound.sin_port);

  m_wakeInfo.m_state = Info::SE_STATE_IDLE;
  m_wakeInfo.m_timeout = -1;
  m_wakeInfo.m_priority = 0;
  m_wakeInfo.m_inList = true;
  m_pFirst = &m_wakeInfo;

  if (m_wakeSend < 0 || !SetNonBlockingFd(m_wakeSend)) return SE_NAL_FAIL;
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_lock) return SE_NAL_FAIL;
  m_thread.Attach(SE_OSAL::ISE_OSAL_Thread::SE_CreateThread(*this));
  if (!m_thread) return SE_NAL_FAIL;
  // A wait begun on the system clock may be long: a manual clock put in place ends it, so that the next
  // one is made in slices that follow that clock.
  m_clockListener = SE_OSAL::SE_Clock::AddChangeListener([this] { WriteWakeUp(); });
  return SE_NAL_OK;
}

CSE_NAL_NetMgr::~CSE_NAL_NetMgr() {
  if (m_clockListener) SE_OSAL::SE_Clock::RemoveChangeListener(m_clockListener);
  m_slot->Forget(this);
  m_stop = true;
  if (m_thread) {
    // Written whether or not the thread has announced its wait yet: it may have read the stop flag just
    // before the flag was set, and only the counter ends the wait it is about to begin.
    if (m_wakeEvent >= 0) WriteWakeUp();
    m_thread->SE_WaitTillThreadCloses();
    m_thread.Reset();
  }
  // Records still listed: closed ones are freed; armed ones (a connection not closed before the last
  // clean-up) go back to their connection. Either way their references are given back.
  std::vector<SE_Ref<ISE_NAL_BaseConn>> release;
  release.swap(m_retired);
  for (Info* e = m_pFirst; e;) {
    Info* next = e->m_pNext;
    if (e != &m_wakeInfo) {
      Unlink(e);
      release.push_back(SE_Ref<ISE_NAL_BaseConn>::Adopt(e->m_pConn));  // the record's reference
      if (e->m_state == Info::SE_STATE_CLOSED) {
        delete e;
      } else {
        e->FreeOwnBuffer();
        e->m_proxyHandshake = false;
        e->m_state = Info::SE_STATE_DONE;
      }
    }
    e = next;
  }
  for (SE_Ref<ISE_NAL_BaseConn>& c : release) c.Reset();
  if (m_wakeRecv >= 0) close(m_wakeRecv);
  if (m_wakeSend >= 0) close(m_wakeSend);
  if (m_epoll >= 0) close(m_epoll);
  if (m_wakeEvent >= 0) close(m_wakeEvent);
}

void CSE_NAL_NetMgr::SE_StopThread() { m_stop = true; }

bool CSE_NAL_NetMgr::SE_AfterCallbacks(std::function<void()>& work) {
  // Only a listener called by the dispatch takes this way: the list is the network thread's own.
  if (!m_callout.HeldHere()) return false;
  m_after.push_back(std::move(work));
  return true;
}

void CSE_NAL_NetMgr::SE_WaitForAfterCallbacks() {
  // The network thread holds the lock from its dispatch until the work handed back has been done.
  if (m_afterThread.load() == std::this_thread::get_id()) return;
  std::lock_guard<SE_OSAL::SE_Mutex> g(m_afterLock);
}

void CSE_NAL_NetMgr::RunAfterCallbacks(std::unique_lock<SE_OSAL::SE_Mutex>& held) {
  // The listeners' outcomes go out now that the list's lock is free: a thread they wake can arm its next
  // operation at once instead of waiting for this thread to finish its pass.
  for (std::function<void()>& work : m_after) work();
  m_after.clear();
  if (held.owns_lock()) held.unlock();
}

void CSE_NAL_NetMgr::SendWakeUp() {
  if (TakeWakeUp()) WriteWakeUp();
}

bool CSE_NAL_NetMgr::TakeWakeUp() {
  // Only a thread that waits needs waking: one that is still working through a pass looks at the list
  // again before it waits (it announces the wait under the lock, after its last look).
  return m_wakeEvent >= 0 && m_waiting.exchange(false, std::memory_order_acq_rel);
}

void CSE_NAL_NetMgr::WriteWakeUp() {
  const uint64_t one = 1;
  int saved = errno;
  ssize_t w = write(m_wakeEvent, &one, sizeof one);
  (void)w;  // a counter that is already full wakes the wait all the same
  errno = saved;
}

// ---- the list --------------------------------------------------------------------------------------------

void CSE_NAL_NetMgr::SE_AddSockInfoToList(Info* record) {
  bool wake;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    wake = SE_AddSockInfoToListLocked(record);
  }
  if (wake) WriteWakeUp();
}

bool CSE_NAL_NetMgr::SE_AddSockInfoToListLocked(Info* record) {
  // A receive that the wait in progress already covers leaves the thread asleep: the bytes' arrival (or
  // the stream's end) ends the wait, and the wait ends no later than the receive's time-out. Only such a
  // wake-up would have found nothing to do.
  const bool quiet = m_waiting.load(std::memory_order_acquire) && ArmsQuietly(record);
  const bool wake = !quiet && TakeWakeUp();
  // The interval now being measured began before this record was armed: at its first pass it is charged
  // only the part of that interval since its arming (a record without a time-out is never charged).
  record->m_counted = false;
  record->m_armedTick = Deadline(record) >= 0 ? SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() : 0;
  record->m_writeBlocked = false;
  record->m_pNext = record->m_pPrev = nullptr;
  Info* prev = nullptr;
  Info* at = m_pFirst;
  while (at && at->m_priority > record->m_priority) {
    prev = at;
    at = at->m_pNext;
  }
  record->m_pPrev = prev;
  record->m_pNext = at;
  if (prev)
    prev->m_pNext = record;
  else
    m_pFirst = record;
  if (at) at->m_pPrev = record;
  record->m_inList = true;
  record->m_pConn->AddRef();
  return wake;
}

int32_t CSE_NAL_NetMgr::SE_CloseSockInfoFromList(Info* record) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return SE_CloseSockInfoLocked(record);
}

int32_t CSE_NAL_NetMgr::SE_CloseSockInfoLocked(Info* record) {
  if (!record || !record->m_inList) return 0;
  record->m_state = Info::SE_STATE_CLOSED;
  return 1;
}

void CSE_NAL_NetMgr::Unlink(Info* e) {
  if (e->m_pPrev)
    e->m_pPrev->m_pNext = e->m_pNext;
  else if (m_pFirst == e)
    m_pFirst = e->m_pNext;
  if (e->m_pNext) e->m_pNext->m_pPrev = e->m_pPrev;
  e->m_pPrev = e->m_pNext = nullptr;
  e->m_inList = false;
}

void CSE_NAL_NetMgr::Retire(Info* e) {
  if (e == &m_wakeInfo || !e->m_inList) return;
  Unlink(e);
  e->m_state = Info::SE_STATE_DONE;
  m_retired.push_back(SE_Ref<ISE_NAL_BaseConn>::Adopt(e->m_pConn));  // the record's reference
}

void CSE_NAL_NetMgr::SE_ForgetSocket(int fd) {
  if (fd < 0) return;
  // A connection may be destroyed inside a callback (an accepted one nobody takes): the lock is held then.
  SE_OSAL::SE_LockGuard g(SE_InCallback() ? nullptr : m_lock.Get());
  if (static_cast<size_t>(fd) < m_registered.size() && m_registered[fd]) {
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    m_registered[fd] = 0;
  }
  if (static_cast<size_t>(fd) < m_owner.size()) m_owner[fd] = nullptr;
  // Readiness the last wait reported for the old socket must not reach a new one of the same number.
  if (static_cast<size_t>(fd) < m_ready.size()) m_ready[fd] = 0;
}

bool CSE_NAL_NetMgr::Register(int fd, uint32_t events) {
  if (static_cast<size_t>(fd) >= m_registered.size()) m_registered.resize(static_cast<size_t>(fd) + 1, 0);
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  int saved = errno;
  int r = epoll_ctl(m_epoll, m_registered[fd] ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev);
  if (r != 0 && errno == ENOENT) r = epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
  if (r != 0 && errno == EEXIST) r = epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
  errno = saved;
  m_registered[fd] = r == 0 ? events : 0;
  return r == 0;
}

// ---- the network thread ---------------------------------------------------------------------------------

int32_t CSE_NAL_NetMgr::SE_ReInitSetsFromSockInfo(std::vector<SE_Ref<ISE_NAL_BaseConn>>& release) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  release.swap(m_retired);
  // What the armed records need of each descriptor: reading (listen, receive, the idle wake-up record) or
  // writing (connect, a send that found no room); urgent data for every one.
  m_trySends = false;
  for (Info* e = m_pFirst; e;) {
    Info* next = e->m_pNext;
    if (e->m_state == Info::SE_STATE_CLOSED) {
      Unlink(e);
      release.push_back(SE_Ref<ISE_NAL_BaseConn>::Adopt(e->m_pConn));  // the record's reference
      delete e;
      e = next;
      continue;
    }
    int fd = e == &m_wakeInfo ? m_wakeRecv : e->m_pSock->SE_GetSocket();
    if (fd >= 0) {
      bool tryNow = false;
      const uint32_t want = WantedEvents(e, tryNow);
      if (tryNow) m_trySends = true;
      const bool edges = WatchesEdges(e);
      if (edges) {
        if (static_cast<size_t>(fd) >= m_owner.size()) m_owner.resize(static_cast<size_t>(fd) + 1, nullptr);
        m_owner[fd] = e->m_pSock;
      }
      if (static_cast<size_t>(fd) >= m_wanted.size()) m_wanted.resize(static_cast<size_t>(fd) + 1, 0);
      if (!m_wanted[fd]) m_wantedList.push_back(fd);
      m_wanted[fd] |= want;
    }
    e = next;
  }
  // A registration grows at once; it shrinks only when the descriptor reports readiness that no record
  // needs (see Dispatch), so a connection that arms its next receive soon after the last one costs no
  // system call at all.
  for (int fd : m_wantedList) {
    const uint32_t want = m_wanted[fd];
    const uint32_t have = static_cast<size_t>(fd) < m_registered.size() ? m_registered[fd] : 0;
    if ((want & ~have) != 0) Register(fd, want | have);
  }
  // Charge the interval measured by the last pass to every record that was armed before it began, and
  // to a record armed during it the part of that interval since its arming (up to where the pass stopped
  // counting: the next pass counts on from there). A manual clock moved between an arming and the
  // thread's next look is so charged to the record, whether or not the arming woke the thread. A filling
  // receive's linger is charged alike, and the wait ends no later than the first of either to run out.
  int32_t smallest = -1;
  for (Info* e = m_pFirst; e; e = e->m_pNext) {
    if (Deadline(e) >= 0) {
      const int32_t charge = e->m_counted ? m_interval : static_cast<int32_t>(m_countedTo - e->m_armedTick);
      if (charge > 0) {
        for (int32_t* left : {&e->m_timeout, &e->m_linger})
          if (*left >= 0) *left = charge >= *left ? 0 : *left - charge;
      }
      const int32_t due = Deadline(e);
      if (smallest < 0 || due < smallest) smallest = due;
    }
    e->m_counted = true;
  }
  m_interval = smallest;
  for (int fd : m_wantedList) m_wanted[fd] = 0;
  m_wantedList.clear();
  // From here on an arming wakes the thread: it has taken its last look at the list before the wait.
  m_waiting.store(true, std::memory_order_release);
  return m_interval;
}

bool CSE_NAL_NetMgr::WatchesEdges(const Info* e) const {
  return e != &m_wakeInfo && e->m_pSock->SE_IsStream() && e->m_state != Info::SE_STATE_LISTENING;
}

bool CSE_NAL_NetMgr::ArmsQuietly(const Info* e) const {
  if (e->m_state != Info::SE_STATE_RECEIVING || !WatchesEdges(e)) return false;
  // A time-out (or linger) the wait might pass: the wait is planned to end after m_interval (-1: never).
  const int32_t due = Deadline(e);
  if (due >= 0 && (m_interval < 0 || due < m_interval)) return false;
  // The registration must be this socket's (not one of an earlier socket of the same number) and already
  // hold what the receive needs; bytes known to wait are tried by a pass, which needs the thread awake.
  const int fd = e->m_pSock->SE_GetSocket();
  if (OwnerOf(fd) != e->m_pSock || static_cast<size_t>(fd) >= m_registered.size()) return false;
  bool tryNow = false;
  const uint32_t want = WantedEvents(e, tryNow);
  return !tryNow && (want & ~m_registered[fd]) == 0;
}

bool CSE_NAL_NetMgr::TriesSend(const Info* e) {
  return e->m_state == Info::SE_STATE_SENDING && !e->m_writeBlocked;
}

uint32_t CSE_NAL_NetMgr::WantedEvents(const Info* e, bool& tryNow) const {
  uint32_t want = EPOLLPRI;
  const bool edges = WatchesEdges(e);
  // Bytes known to wait on a stream socket need no watching: a receive armed on it tries them at once.
  const bool pending = edges && e->m_pSock->m_readPending;
  // Otherwise a stream socket is watched for arriving bytes all the time, so that none go unnoticed while
  // no receive is armed.
  if (edges) want |= EPOLLET | (pending ? 0u : static_cast<uint32_t>(EPOLLIN | EPOLLRDHUP));
  switch (e->m_state) {
    case Info::SE_STATE_LISTENING:
    case Info::SE_STATE_IDLE:
      want |= EPOLLIN;
      break;
    case Info::SE_STATE_RECEIVING:
      if (pending) tryNow = true;
      else want |= EPOLLIN;
      break;
    case Info::SE_STATE_CONNECTING:
      want |= EPOLLOUT;
      break;
    case Info::SE_STATE_SENDING:
      if (TriesSend(e))
        tryNow = true;
      else
        want |= EPOLLOUT;
      break;
    default:
      break;
  }
  return want;
}

void CSE_NAL_NetMgr::GatherNeeds() {
  for (const Info* e = m_pFirst; e; e = e->m_pNext) {
    if (e->m_state == Info::SE_STATE_CLOSED) continue;
    const int fd = e == &m_wakeInfo ? m_wakeRecv : e->m_pSock->SE_GetSocket();
    if (fd < 0) continue;
    bool tryNow = false;
    if (static_cast<size_t>(fd) >= m_wanted.size()) m_wanted.resize(static_cast<size_t>(fd) + 1, 0);
    if (!m_wanted[fd]) m_wantedList.push_back(fd);
    m_wanted[fd] |= WantedEvents(e, tryNow);
  }
}

void CSE_NAL_NetMgr::SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread*) {
  std::vector<SE_Ref<ISE_NAL_BaseConn>> release;
  std::vector<epoll_event> events(64);
  bool wasManual = false;     // the last pass was made under a manual engine clock
  // Held from a pass's dispatch until the work its listeners handed back has been done, at the top of the
  // next turn (the list's lock of that pass is given up by then).
  std::unique_lock<SE_OSAL::SE_Mutex> afterHold(m_afterLock, std::defer_lock);
  m_afterThread.store(std::this_thread::get_id());
  t_networkThreadOf = this;
  while (!m_stop.load()) {
    RunAfterCallbacks(afterHold);
    release.clear();
    int32_t interval = SE_ReInitSetsFromSockInfo(release);
    // References are given back outside the lock: a connection destroyed here runs no code under it.
    for (SE_Ref<ISE_NAL_BaseConn>& c : release) c.Reset();
    release.clear();
    if (m_stop.load()) break;

    // Under a manual engine clock the time-outs run out only as the clock is moved: the wait is cut into
    // short slices, and a slice that ends before the clock has passed the smallest time left counts as an
    // interrupted wait (the time the clock moved is charged, as after a signal). The clock moves in steps
    // at any moment, so the time is counted on from where the last pass stopped counting.
    const bool manual = SE_OSAL::SE_Clock::IsManual();
    uint32_t start = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
    if (manual && wasManual) start = m_countedTo;
    wasManual = manual;
    // Sends to try do not wait for anything else.
    const bool trySends = m_trySends;
    const int32_t slice = static_cast<int32_t>(SE_OSAL::SE_Clock::kManualSlice.count());
    const bool sliced = !trySends && interval > slice && manual;
    int n = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), trySends ? 0 : sliced ? slice : interval);
    m_countedTo = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
    if (n == 0 && sliced && m_countedTo - start < static_cast<uint32_t>(interval)) {
      n = -1;
      errno = EINTR;
    }
    const int waitError = n < 0 ? errno : 0;
    if (n < 0) {
      if (waitError != EINTR) {
        printf("NAL:SEL_ERR\n");
        fflush(stdout);
      }
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      m_waiting.store(false, std::memory_order_release);
      m_countedTo = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
      if (m_interval != -1) m_interval = static_cast<int32_t>(m_countedTo - start);
      errno = 0;
      continue;
    }
    afterHold.lock();
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    m_waiting.store(false, std::memory_order_release);
    for (int i = 0; i < n; ++i) {
      const int fd = events[static_cast<size_t>(i)].data.fd;
      if (fd == m_wakeEvent) continue;
      if (fd < 0) continue;
      if (static_cast<size_t>(fd) >= m_ready.size()) m_ready.resize(static_cast<size_t>(fd) + 1, 0);
      if (!m_ready[fd]) m_readyList.push_back(fd);
      const uint32_t bits = events[static_cast<size_t>(i)].events;
      m_ready[fd] |= bits;
      // An edge on a stream socket: bytes (or its end, or an error) wait for a receive, armed or not.
      CSE_NAL_SockBase* owner = OwnerOf(fd);
      if ((bits & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && owner) {
        owner->m_readPending = true;
        // The end of the stream is reported once but stays readable for every receive after it.
        if (bits & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) owner->m_readEnded = true;
      }
    }
    // A full batch of events: make room for more next time.
    if (static_cast<size_t>(n) == events.size() && events.size() < 4096) events.resize(events.size() * 2);
    {
      SE_OSAL::SE_CalloutMark::Scope calling(m_callout);
      Dispatch(n == 0 && !trySends);
    }
    bool needsKnown = false;
    for (int fd : m_readyList) {
      // Readiness that no record was armed for when it was reported: the registration shrinks to what the
      // list still needs, so that the wait does not keep reporting it. (A registration is left as it is
      // while records come and go: the next receive of a connection is usually armed before its data.)
      const uint32_t bits = m_ready[fd];
      m_ready[fd] = 0;
      if (static_cast<size_t>(fd) >= m_registered.size() || !m_registered[fd]) continue;
      uint32_t unclaimed = 0;
      if ((bits & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !(bits & kClaimedRead)) unclaimed |= EPOLLIN;
      if ((bits & (EPOLLOUT | EPOLLERR)) && !(bits & kClaimedWrite)) unclaimed |= EPOLLOUT;
      if ((bits & EPOLLPRI) && !(bits & (kClaimedRead | kClaimedWrite))) unclaimed |= EPOLLPRI;
      if (!unclaimed) continue;
      if (!needsKnown) {
        GatherNeeds();  // what the list needs of every descriptor, in one walk
        needsKnown = true;
      }
      uint32_t need = static_cast<size_t>(fd) < m_wanted.size() ? m_wanted[fd] : 0;
      if (m_registered[fd] & EPOLLET) {
        // A stream socket watched for edges: every arrival of bytes (or room) is one more edge, so it too
        // sheds what nobody needs, but it stays watched for arriving bytes until some are known to wait
        // (a receive armed on those tries them at once).
        CSE_NAL_SockBase* owner = OwnerOf(fd);
        if (!owner) continue;
        need |= EPOLLET | (owner->m_readPending ? 0u : static_cast<uint32_t>(EPOLLIN | EPOLLRDHUP));
      }
      if (need == m_registered[fd]) continue;
      if (need) {
        Register(fd, need);
      } else {
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        m_registered[fd] = 0;
      }
    }
    m_readyList.clear();
    if (needsKnown) {
      for (int fd : m_wantedList) m_wanted[fd] = 0;
      m_wantedList.clear();
    }
    if (m_interval != -1) {
      // The time the pass took is charged to the records it waited for. After a time-out that is at least
      // the time planned (whose records have just been told), and more when the wait overran it: a manual
      // clock moved past the end in one step, or a loaded machine that woke the thread late.
      const bool ranOut = n == 0 && !trySends;
      m_countedTo = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
      const int32_t took = static_cast<int32_t>(std::min<uint32_t>(m_countedTo - start, INT32_MAX));
      m_interval = ranOut ? std::max(m_interval, took) : took;
    }
  }
  RunAfterCallbacks(afterHold);
}

void CSE_NAL_NetMgr::FillInfo(Info* e, _SocketConnListnersInfo& info) const {
  info = _SocketConnListnersInfo();
  if (e == &m_wakeInfo) {
    info.socket = m_wakeRecv;
    return;
  }
  e->m_pSock->SE_FillListenersInfo(info);
}

void CSE_NAL_NetMgr::Dispatch(bool timedOut) {
  for (Info* e = m_pFirst; e;) {
    // Records are only ever unlinked here (never inserted) while the walk holds the lock, and a record
    // unlinks only itself, so its successor can be read first.
    Info* next = e->m_pNext;
    if (e->m_state == Info::SE_STATE_CLOSED) {
      e = next;
      continue;
    }
    // A record armed while the thread waited was not looked at by that wait: what was reported under its
    // descriptor number tells about whatever that number named before (a socket closed meanwhile, whose
    // number a new socket may since have been given). Arming woke the thread, so the next pass, with this
    // record watched, looks at it.
    if (!e->m_counted) {
      // Bytes its own connection has seen arrive are no such report: a receive armed on them is tried
      // in this pass, instead of after one more wait.
      if (!timedOut && e->m_timeout != 0 && WatchesEdges(e) && e->m_state == Info::SE_STATE_RECEIVING &&
          e->m_pSock->m_readPending) {
        _SocketConnListnersInfo info;
        FillInfo(e, info);
        const int fd = info.socket;
        if (fd >= 0) {
          // Readiness this socket reported (its bytes) is taken by this receive: the registration keeps
          // watching for more rather than shrinking as if nobody wanted them.
          if (OwnerOf(fd) == e->m_pSock && ReadyBits(fd)) m_ready[fd] |= kClaimedRead;
          HandleReadSetStateChange(e, info, SE_NAL_OK);
        }
      }
      e = next;
      continue;
    }
    _SocketConnListnersInfo info;
    FillInfo(e, info);
    if (timedOut) {
      HandleSelectTimeout(e, info);
      if (e->m_inList && e->m_linger >= 0 && e->m_linger == m_interval) EndFill(e, info);
      e = next;
      continue;
    }
    int fd = info.socket;
    const bool edges = WatchesEdges(e);
    bool inRead = edges && e->m_state == Info::SE_STATE_RECEIVING && e->m_pSock->m_readPending;
    bool inWrite = TriesSend(e), inError = false, pendingError = false;
    if (fd >= 0 && static_cast<size_t>(fd) < m_ready.size() && m_ready[fd]) {
      uint32_t& bits = m_ready[fd];
      const uint32_t registered = static_cast<size_t>(fd) < m_registered.size() ? m_registered[fd] : 0;
      // What select would have said of the descriptor, for the directions it was watched in.
      if (!edges) inRead = (registered & EPOLLIN) && (bits & (EPOLLIN | EPOLLHUP | EPOLLERR));
      inWrite = inWrite || ((registered & EPOLLOUT) && (bits & (EPOLLOUT | EPOLLERR)));
      inError = (bits & EPOLLPRI) != 0;
      pendingError = (bits & EPOLLERR) != 0;
      switch (e->m_state) {
        case Info::SE_STATE_LISTENING:
        case Info::SE_STATE_RECEIVING:
        case Info::SE_STATE_IDLE:
          bits |= kClaimedRead;
          break;
        case Info::SE_STATE_CONNECTING:
        case Info::SE_STATE_SENDING:
          bits |= kClaimedWrite;
          break;
        default:
          break;
      }
    }
    // The pending error is read only when the system reports one; without it the answer is "none".
    int32_t sockErr = SE_NAL_OK;
    if (e != &m_wakeInfo && pendingError) sockErr = CSE_NAL_SockBase::SE_GetNALSocketError(fd);
    if (e->m_timeout == 0) {
      HandleSelectTimeout(e, info);
    } else if (fd >= 0) {
      if (e->m_linger == 0) {
        EndFill(e, info);  // tries the socket itself
        inRead = false;
      }
      if (inRead) HandleReadSetStateChange(e, info, sockErr);
      if (inWrite && e->m_inList) HandleWriteSetStateChange(e, info, sockErr);
      if (inError && e->m_inList) HandleExceptSetStateChange(e, info);
    }
    e = next;
  }
}

void CSE_NAL_NetMgr::EndFill(Info* e, const _SocketConnListnersInfo& info) {
  // The linger ran out: the receive completes at its own minimum from now on, and the socket reports every
  // arrival again. Bytes short of the level may be queued without having been reported: they are tried now.
  e->m_linger = -1;
  e->m_target = e->m_minimum;
  e->m_pSock->SE_SetLowWater(1);
  if (info.socket < 0) return;
  e->m_pSock->m_readPending = true;
  HandleReadSetStateChange(e, info, SE_NAL_OK);
}

void CSE_NAL_NetMgr::HandleSelectTimeout(Info* e, const _SocketConnListnersInfo& info) {
  if (m_interval == -1 || m_interval != e->m_timeout) return;
  void* data = e->m_pSock ? e->m_pSock->SE_GetUserData() : nullptr;
  if (e->m_proxyHandshake) {
    // The connect's time-out covers the whole handshake; the caller waits for OnConnect.
    EndProxyHandshake(e, info, SE_NAL_TIMEOUT);
    return;
  }
  switch (e->m_state) {
    case Info::SE_STATE_LISTENING:
      if (info.serverListener) info.serverListener->OnListen(nullptr, *e->m_pConn, data, SE_NAL_TIMEOUT);
      break;
    case Info::SE_STATE_CONNECTING:
      if (info.tcpConn) info.tcpConn->SE_ResetProxyConnectAddress();
      if (info.tcpListener) info.tcpListener->OnConnect(data, *e->m_pConn, SE_NAL_TIMEOUT);
      break;
    case Info::SE_STATE_RECEIVING:
      if (info.tcpConn) {
        printf("NAL_Timedout: TCP\n");
        fflush(stdout);
        if (info.tcpListener)
          info.tcpListener->OnRecv(data, *e->m_pConn, static_cast<int32_t>(e->m_done), SE_NAL_TIMEOUT);
      } else if (info.udpListener) {
        CSE_NAL_SockAddress none;
        info.udpListener->OnRecvFrom(data, *e->m_pConn, none, static_cast<int32_t>(e->m_done), SE_NAL_TIMEOUT);
      }
      break;
    case Info::SE_STATE_SENDING:
      if (info.tcpConn) {
        if (info.tcpListener)
          info.tcpListener->OnSend(data, *e->m_pConn, static_cast<int32_t>(e->m_done), SE_NAL_TIMEOUT);
      } else if (info.udpListener) {
        info.udpListener->OnSendTo(data, *e->m_pConn, static_cast<int32_t>(e->m_done), SE_NAL_TIMEOUT);
      }
      break;
    default:
      return;  // idle or closed: no callback, not retired
  }
  Retire(e);
}

void CSE_NAL_NetMgr::Accept(Info* e, const _SocketConnListnersInfo& info, int32_t sockErr) {
  void* data = e->m_pSock->SE_GetUserData();
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  errno = 0;
  int s = accept4(info.socket, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (s < 0) {
    int err = errno;
    // Nothing to accept after all (the client went away before the accept): keep listening.
    if (WouldBlock(err) || err == ECONNABORTED || err == EPROTO) {
      errno = 0;
      return;
    }
    SE_Result r = CSE_NAL_SockBase::SE_GetNALLastError(info.socket);
    if (r == SE_NAL_OK) r = SE_NAL_FAIL;
    if (info.serverListener) info.serverListener->OnListen(nullptr, *e->m_pConn, data, r);
    Retire(e);
    return;
  }
  CSE_NAL_SockAddress peerAddr(CSE_NAL_NetAddress(peer.sin_addr.s_addr), peer.sin_port);
  SE_Ref<CSE_NAL_TcpConn> accepted =
      SE_Ref<CSE_NAL_TcpConn>::Adopt(CSE_NAL_TcpConn::SE_CreateAccepted(this, s, info.tcpListener, data, peerAddr));
  if (!accepted) return;  // the client sees its connection closed; the listen goes on
  // The listener takes the reference; without one it goes here.
  if (info.serverListener) info.serverListener->OnListen(accepted.Detach(), *e->m_pConn, data, sockErr);
}

void CSE_NAL_NetMgr::HandleReadSetStateChange(Info* e, const _SocketConnListnersInfo& info, int32_t sockErr) {
  int fd = info.socket;
  switch (e->m_state) {
    case Info::SE_STATE_LISTENING:
      Accept(e, info, sockErr);
      return;
    case Info::SE_STATE_IDLE: {
      if (e != &m_wakeInfo) return;
      // Several armings during one wait leave several datagrams; one pass takes them all.
      char drop[8];
      for (int i = 0; i < 256; ++i)
        if (recv(fd, drop, kWakeLen, MSG_DONTWAIT) < 0) break;
      errno = 0;
      return;
    }
    case Info::SE_STATE_RECEIVING:
      break;
    default:
      return;
  }
  void* data = e->m_pSock->SE_GetUserData();
  if (info.tcpConn) {
    if (e->m_proxyHandshake) {
      ProxyReceive(e, info);
      return;
    }
    size_t room = static_cast<size_t>(e->m_length) - e->m_done;
    errno = 0;
    ssize_t n = recv(fd, e->m_pBuffer + e->m_done, room, 0);
    // Fewer bytes than asked for, or none yet: the socket's bytes have all been taken, and the next edge
    // tells of new ones. A full buffer may have left more behind; the end of the stream and errors stay
    // (every further receive meets them again).
    // Only "would block" says that nothing is left; an interrupted call leaves the bytes where they were.
    e->m_pSock->m_readPending = n < 0 ? (errno != EAGAIN && errno != EWOULDBLOCK)
                                      : (n == 0 || static_cast<size_t>(n) == room || e->m_pSock->m_readEnded);
    if (n > 0) {
      e->m_done += static_cast<uint32_t>(n);
      if (e->m_done < e->m_minimum) return;  // stays armed for the rest
      // A filling receive short of its level waits for the rest too, unless the stream has ended: what
      // the peer sent before its end goes out now, and the next receive meets the end.
      if (e->m_done < e->m_target && !e->m_pSock->m_readEnded) return;
      if (info.tcpListener) info.tcpListener->OnRecv(data, *e->m_pConn, static_cast<int32_t>(e->m_done), sockErr);
      Retire(e);
      return;
    }
    if (n < 0 && WouldBlock(errno)) {
      errno = 0;  // readiness that went away again: wait for the next
      // A filling receive whose level was given up (its linger ran out, or filling was turned off) and that
      // already holds its minimum completes with it.
      if (e->m_done > 0 && e->m_done >= e->m_target) {
        if (info.tcpListener)
          info.tcpListener->OnRecv(data, *e->m_pConn, static_cast<int32_t>(e->m_done), SE_NAL_OK);
        Retire(e);
      }
      return;
    }
    SE_Result r = n == 0 ? SE_NAL_FAIL : CSE_NAL_SockBase::SE_GetNALLastError(fd);
    if (r == SE_NAL_OK) r = SE_NAL_FAIL;  // the peer closed
    if (info.tcpListener) info.tcpListener->OnRecv(data, *e->m_pConn, static_cast<int32_t>(e->m_done), r);
    Retire(e);
    return;
  }
  // Datagram.
  sockaddr_in from{};
  socklen_t len = sizeof from;
  size_t room = static_cast<size_t>(e->m_length) - e->m_done;
  errno = 0;
  ssize_t n = recvfrom(fd, e->m_pBuffer + e->m_done, room, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n > 0) {
    e->m_done += static_cast<uint32_t>(n);
    CSE_NAL_SockAddress sender(CSE_NAL_NetAddress(from.sin_addr.s_addr), from.sin_port);
    if (info.udpListener)
      info.udpListener->OnRecvFrom(data, *e->m_pConn, sender, static_cast<int32_t>(e->m_done), sockErr);
    Retire(e);
    return;
  }
  if (n == 0 || WouldBlock(errno)) {
    errno = 0;
    return;
  }
  SE_Result r = CSE_NAL_SockBase::SE_GetNALLastError(fd);
  if (r == SE_NAL_OK) r = SE_NAL_FAIL;
  CSE_NAL_SockAddress none;
  if (info.udpListener) info.udpListener->OnRecvFrom(data, *e->m_pConn, none, static_cast<int32_t>(e->m_done), r);
  Retire(e);
}

void CSE_NAL_NetMgr::HandleWriteSetStateChange(Info* e, const _SocketConnListnersInfo& info, int32_t sockErr) {
  int fd = info.socket;
  void* data = e->m_pSock->SE_GetUserData();
  if (e->m_state == Info::SE_STATE_CONNECTING) {
    if (!info.tcpConn) return;
    if (info.tcpConn->SE_GetProxyConnectAddress() && SE::SE_Succeeded(sockErr)) {
      StartProxyHandshake(e, info);
      return;
    }
    // Connected (or failed: the pending error tells which). A proxy that cannot be reached ends here too.
    info.tcpConn->SE_ResetProxyConnectAddress();
    if (info.tcpListener) info.tcpListener->OnConnect(data, *e->m_pConn, sockErr);
    Retire(e);
    return;
  }
  if (e->m_state != Info::SE_STATE_SENDING) return;

  size_t left = static_cast<size_t>(e->m_length) - e->m_done;
  ssize_t n = 0;
  errno = 0;
  if (left > 0) {
    if (info.tcpConn) {
      n = send(fd, e->m_pBuffer + e->m_done, left, MSG_NOSIGNAL);
    } else {
      const CSE_NAL_SockAddress* dest = e->m_pConn->SE_GetSockAddress();
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = dest->GetNetAddress().GetIPAddressInteger();
      sa.sin_port = htons(dest->GetPort());
      n = sendto(fd, e->m_pBuffer + e->m_done, left, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    if (n < 0 && WouldBlock(errno)) {
      errno = 0;
      e->m_writeBlocked = true;  // from now on the send waits until the socket has room
      return;
    }
  }
  if (n > 0 || left == 0) {
    e->m_done += static_cast<uint32_t>(n);
    if (e->m_done < static_cast<uint32_t>(e->m_length)) {
      e->m_writeBlocked = true;  // the socket took what it had room for
      return;                    // stays armed for the rest
    }
    if (e->m_proxyHandshake) {
      // The request is out: the same record now reads the proxy's reply into the same buffer.
      e->m_state = Info::SE_STATE_RECEIVING;
      e->m_done = 0;
      e->m_length = static_cast<int32_t>(e->m_ownSize);
      return;
    }
    if (info.tcpConn) {
      if (info.tcpListener) info.tcpListener->OnSend(data, *e->m_pConn, static_cast<int32_t>(e->m_done), sockErr);
    } else if (info.udpListener) {
      info.udpListener->OnSendTo(data, *e->m_pConn, static_cast<int32_t>(e->m_done), sockErr);
    }
    Retire(e);
    return;
  }
  SE_Result r = CSE_NAL_SockBase::SE_GetNALLastError(fd);
  if (r == SE_NAL_OK) r = SE_NAL_FAIL;
  if (e->m_proxyHandshake) {
    EndProxyHandshake(e, info, r);
    return;
  }
  if (info.tcpConn) {
    if (info.tcpListener) info.tcpListener->OnSend(data, *e->m_pConn, static_cast<int32_t>(e->m_done), r);
  } else if (info.udpListener) {
    info.udpListener->OnSendTo(data, *e->m_pConn, static_cast<int32_t>(e->m_done), r);
  }
  Retire(e);
}

void CSE_NAL_NetMgr::HandleExceptSetStateChange(Info* e, const _SocketConnListnersInfo& info) {
  SE_Result r = CSE_NAL_SockBase::SE_GetNALLastError(info.socket);
  // An exceptional condition ends the operation; it is never reported as a success.
  if (r == SE_NAL_OK) r = SE_NAL_FAIL;
  void* data = e->m_pSock ? e->m_pSock->SE_GetUserData() : nullptr;
  if (e->m_proxyHandshake) {
    EndProxyHandshake(e, info, r);
    return;
  }
  int32_t done = static_cast<int32_t>(e->m_done);
  switch (e->m_state) {
    case Info::SE_STATE_LISTENING:
      if (info.serverListener) info.serverListener->OnListen(nullptr, *e->m_pConn, data, r);
      break;
    case Info::SE_STATE_CONNECTING:
      if (info.tcpConn) {
        if (info.tcpConn->SE_GetProxyConnectAddress()) r = SE_NAL_PROXY_REFUSED;
        info.tcpConn->SE_ResetProxyConnectAddress();
      }
      if (info.tcpListener) info.tcpListener->OnConnect(data, *e->m_pConn, r);
      break;
    case Info::SE_STATE_RECEIVING:
      if (info.tcpConn) {
        if (info.tcpListener) info.tcpListener->OnRecv(data, *e->m_pConn, done, r);
      } else if (info.udpListener) {
        CSE_NAL_SockAddress none;
        info.udpListener->OnRecvFrom(data, *e->m_pConn, none, done, r);
      }
      break;
    case Info::SE_STATE_SENDING:
      if (info.tcpConn) {
        if (info.tcpListener) info.tcpListener->OnSend(data, *e->m_pConn, done, r);
      } else if (info.udpListener) {
        info.udpListener->OnSendTo(data, *e->m_pConn, done, r);
      }
      break;
    default:
      return;
  }
  Retire(e);
}

// ---- HTTP proxy handshake ---------------------------------------------------------------------------------

void CSE_NAL_NetMgr::StartProxyHandshake(Info* e, const _SocketConnListnersInfo& info) {
  const CSE_NAL_SockAddress* dest = info.tcpConn->SE_GetProxyConnectAddress();
  const CSE_NAL_ProxyInfo* proxy = info.tcpConn->SE_GetProxyInfo();
  std::string address = dest->GetNetAddress().ToString();
  std::string request = "CONNECT " + address + ":" + std::to_string(dest->GetPort()) + " HTTP/1.0\r\nHost: " +
                        address + "\r\n";
  if (proxy && proxy->GetUserName()) {
    // The credentials are encoded whole, whatever their length.
    std::string credentials = std::string(proxy->GetUserName()) + ":" +
                              (proxy->GetPassword() ? proxy->GetPassword() : "");
    CSE_UAL_Desc8 encoded;
    bool ok = SE_UAL::SE_Base64Encode(credentials.data(), static_cast<uint32_t>(credentials.size()), encoded);
    explicit_bzero(credentials.data(), credentials.size());
    if (!ok || !encoded.Data()) {
      EndProxyHandshake(e, info, SE_NAL_FAIL);
      return;
    }
    request += "Proxy-authorization: Basic ";
    request.append(encoded.Data(), encoded.Length());
    request += "\r\n";
    explicit_bzero(encoded.Data(), encoded.Length());
  }
  request += "\r\n";
  // One buffer for the request and then the reply.
  uint32_t size = request.size() > kProxyReplyMax ? static_cast<uint32_t>(request.size()) : kProxyReplyMax;
  e->m_ownBuffer = SE_MakeUniqueBuffer<uint8_t>(size);
  if (!e->m_ownBuffer) {
    explicit_bzero(request.data(), request.size());
    EndProxyHandshake(e, info, SE_NAL_FAIL);
    return;
  }
  e->m_ownSize = size;
  memcpy(e->m_ownBuffer.get(), request.data(), request.size());
  explicit_bzero(request.data(), request.size());
  e->m_proxyHandshake = true;
  e->m_pBuffer = e->m_ownBuffer.get();
  e->m_state = Info::SE_STATE_SENDING;
  e->m_done = 0;
  e->m_length = static_cast<int32_t>(request.size());
}

void CSE_NAL_NetMgr::ProxyReceive(Info* e, const _SocketConnListnersInfo& info) {
  // The reply is read to the end of its header block and no further: the bytes are looked at first and
  // only the header block is taken from the socket, so whatever the tunnel carries after it stays there for
  // the connection's next receive.
  uint8_t* buf = e->m_pBuffer;
  uint32_t room = static_cast<uint32_t>(e->m_length) - e->m_done;
  errno = 0;
  ssize_t n = recv(info.socket, buf + e->m_done, room, MSG_PEEK);
  if (n < 0 && WouldBlock(errno)) {
    e->m_pSock->m_readPending = errno == EINTR || e->m_pSock->m_readEnded;
    errno = 0;
    return;
  }
  if (n <= 0) {
    SE_Result r = n == 0 ? SE_NAL_FAIL : CSE_NAL_SockBase::SE_GetNALLastError(info.socket);
    EndProxyHandshake(e, info, r == SE_NAL_OK ? SE_NAL_FAIL : r);
    return;
  }
  uint32_t have = e->m_done + static_cast<uint32_t>(n);
  uint32_t end = FindHeaderEnd(buf, have, e->m_done >= 3 ? e->m_done - 3 : 0);
  uint32_t take = end ? end - e->m_done : static_cast<uint32_t>(n);
  ssize_t got = recv(info.socket, buf + e->m_done, take, 0);
  if (got != static_cast<ssize_t>(take)) {
    SE_Result r = got < 0 ? CSE_NAL_SockBase::SE_GetNALLastError(info.socket) : SE_NAL_FAIL;
    EndProxyHandshake(e, info, r == SE_NAL_OK ? SE_NAL_FAIL : r);
    return;
  }
  e->m_done += take;
  // What the tunnel carries after the reply is left for the connection's next receive.
  e->m_pSock->m_readPending =
      take < static_cast<uint32_t>(n) || static_cast<uint32_t>(n) == room || e->m_pSock->m_readEnded;
  if (end) {
    EndProxyHandshake(e, info, ProxyAccepted(buf, e->m_done) ? SE_NAL_OK : SE_NAL_PROXY_REFUSED);
    return;
  }
  // A reply header block larger than the buffer is no reply this layer can use.
  if (e->m_done >= static_cast<uint32_t>(e->m_length)) EndProxyHandshake(e, info, SE_NAL_PROXY_REFUSED);
}

void CSE_NAL_NetMgr::EndProxyHandshake(Info* e, const _SocketConnListnersInfo& info, int32_t result) {
  if (info.tcpConn) info.tcpConn->SE_ResetProxyConnectAddress();
  e->FreeOwnBuffer();
  e->m_pBuffer = nullptr;
  e->m_proxyHandshake = false;
  if (info.tcpListener) info.tcpListener->OnConnect(e->m_pSock->SE_GetUserData(), *e->m_pConn, result);
  Retire(e);
}

}  // namespace SE_NAL
