
#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <utility>

#include "HttpServer/HttpRequestParse.h"
#include "HttpServer/HttpServerImpl.h"
#include "HttpServer/HttpServerResults.h"
#include "NAL/NALResults.h"
#include "OSAL/Sys.h"
#include "SM/Value.h"
#include "UAL/Settings.h"

namespace {

using SE_HttpRequestParse::EScan;

// Properties of the queue items of the server's own: a reply instead of a request, and the mark of the last
// item the connection serves (a reply of its own, or a request).
constexpr int32_t kServerStatusProperty = 0x7fff0000;  // _HTTP_STATUS_CODE_E to send
constexpr int32_t kCloseAfterProperty = 0x7fff0001;    // 1: end the connection after it
constexpr int32_t kSentProperty = 0x7fff0002;          // bytes of the status reply already sent

// The write-ready callback that keeps the ring from ever waiting for space on the server's thread.
void RingFull(uint32_t const&, void*) {}

// Milliseconds a reply may wait for its client to take any of its bytes: the setting, its default when
// it is not a positive number.
uint32_t SendTimeoutMs() {
  using SE_UAL::SE_Settings;
  int32_t value = SE_Settings::GetInt(SE_UAL::SE_SettingKey::HttpServerSendTimeoutMs, 0);
  if (value < 1) value = CSE_UAL_Desc8::SE_Atoi(SE_Settings::Default(SE_UAL::SE_SettingKey::HttpServerSendTimeoutMs));
  return value < 1 ? 1u : static_cast<uint32_t>(value);
}

// How long one armed send may wait before the writer looks whether it made progress: a quarter of the
// time-out, between 10 ms and 1 s, so a stalled client is let go at most that much after its time is up
// and a slow one's progress is seen that often.
uint32_t SendSliceMs(uint32_t timeoutMs) { return std::clamp<uint32_t>(timeoutMs / 4, 10, 1000); }

}  // namespace

CSE_HttpServerConn* CSE_HttpServerConn::GetInstance(SE_UAL::ISE_UALExecContext* context,
                                                    SE_NAL::ISE_NAL_TcpConn* connection,
                                                    ISE_HttpServerConnObserver* observer,
                                                    SE_HttpServerManagerSlot& managerSlot) {
  return SE_MakeInit<CSE_HttpServerConn>([&](CSE_HttpServerConn* c) {
           if (SE::SE_Succeeded(c->Init(context, connection, observer, managerSlot))) return true;
           c->Close();  // a thread already started ends before the factory's release
           return false;
         })
      .Detach();
}

SE::SE_Result CSE_HttpServerConn::Init(SE_UAL::ISE_UALExecContext* context, SE_NAL::ISE_NAL_TcpConn* connection,
                                       ISE_HttpServerConnObserver* observer,
                                       SE_HttpServerManagerSlot& managerSlot) {
  if (!context || !connection || !observer) return SE_HTTPSERVER_FAIL;
  m_manager.Attach(CSE_HttpServerManager::GetInstance(managerSlot));
  if (!m_manager) return SE_HTTPSERVER_FAIL;
  m_net = &static_cast<CSE_HttpServerManager*>(m_manager.Get())->SE_NetLayer();
  m_context = SE_Ref<SE_UAL::ISE_UALExecContext>(context);
  m_connection = SE_Ref<SE_NAL::ISE_NAL_TcpConn>(connection);
  m_observer = observer;
  m_peerAddress = connection->SE_GetSockAddress()->GetNetAddress().GetIPAddressInteger();
  m_idleSince = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  m_sendTimeoutMs = SendTimeoutMs();
  m_peer = connection->SE_GetSockAddress()->GetNetAddress().ToString().c_str();

  SE::SE_Result r = connection->SE_SetOption(SE_NAL::ISE_NAL_NetMgr::SE_NAL_OPT_SNDBUF, 65536);
  if (SE::SE_Failed(r)) return r;
  r = connection->SE_SetOption(SE_NAL::ISE_NAL_NetMgr::SE_NAL_OPT_KEEPALIVE, 1);
  if (SE::SE_Failed(r)) return r;
  // A reply goes out as a header write followed by body writes; with the small-segment delay on, the first
  // body segment waits for the client's delayed acknowledgement of the header (tens of milliseconds per
  // reply, every range request of a video paying it again).
  r = connection->SE_SetOption(SE_NAL::ISE_NAL_NetMgr::SE_NAL_OPT_NODELAY, 1);
  if (SE::SE_Failed(r)) return r;
  connection->SE_SetAsyncListener(*this);

  m_startEvent.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  m_sendEvent.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  m_requests.Attach(SE_UAL::ISE_UAL_Queue::SE_CreateExtendableQueue(100));
  m_ring.Attach(SE_UAL::ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(kRingSize));
  if (!m_startEvent || !m_sendEvent || !m_requests || !m_ring) return SE_HTTPSERVER_FAIL;
  m_ring->SE_RegisterWriteReadyCB(&RingFull, nullptr);
  m_thread.Attach(SE_OSAL::ISE_OSAL_Thread::SE_CreateThread(*this));
  if (!m_thread) return SE_HTTPSERVER_FAIL;
  m_thread->SE_SetThreadPriority(SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_3);
  m_startEvent->SE_Wait();
  return ArmReceive();
}

CSE_HttpServerConn::~CSE_HttpServerConn() {
  Abort();
  m_destroyed = true;
  DrainQueue();
  m_thread.Reset();
}

SE::SE_Result CSE_HttpServerConn::SE_GetOtherInterface(uint32_t, void**) { return SE_HTTPSERVER_FAIL; }

// ---- receiving (network thread, then the server's context thread) ----------------------------------------

SE::SE_Result CSE_HttpServerConn::ArmReceive() {
  if (m_receiveArmed) return SE_HTTPSERVER_OK;
  // A full ring is never asked for space: the parse has already dealt with it.
  if (m_ring->SE_Count() >= kRingSize) return SE_HTTPSERVER_OK;
  uint32_t len = kReceivePiece;
  uint8_t* p = m_ring->SE_GetWritePointer(len);
  if (!p || len == 0) return SE_HTTPSERVER_FAIL;
  SE::SE_Result r = m_connection->SE_Recv(reinterpret_cast<char*>(p), static_cast<int32_t>(len), 1, -1);
  if (SE::SE_Failed(r)) return r;
  m_receiveArmed = true;
  return SE_HTTPSERVER_OK;
}

void CSE_HttpServerConn::Post(uint32_t message, uint32_t value) {
  SParams p;
  p.sender = static_cast<ISE_SMNotify*>(this);
  p.messageId = message;
  p.value = value;
  m_context->SE_PostMessage(this, p);
}

void CSE_HttpServerConn::OnConnect(void*, SE_NAL::ISE_NAL_BaseConn&, int32_t) {}

void CSE_HttpServerConn::OnRecv(void*, SE_NAL::ISE_NAL_BaseConn&, int32_t bytes, int32_t result) {
  const uint32_t message = result < 0 ? SE_CONN_FAILED : SE_CONN_BYTES_RECEIVED;
  const uint32_t value = result < 0 ? 0 : static_cast<uint32_t>(bytes);
  // Posted once the network thread has let go of the socket layer's lock at the end of its pass: the
  // context thread this wakes arms the next receive after a short parse, and would otherwise wait for that
  // lock (a sleep and a wake-up more per request). Outcomes handed over this way keep their order.
  // The work holds a reference of its own, given back once it has posted; a bare pointer keeps the work
  // small enough to be stored without an allocation.
  AddRef();
  CSE_HttpServerConn* self = this;
  if (SE_NAL::ISE_NAL_NetMgr::SE_AfterCallbacks([self, message, value] {
        self->Post(message, value);
        self->ReleaseRef();
      }))
    return;
  Post(message, value);
  ReleaseRef();
}

SE::SE_Result CSE_HttpServerConn::OnNotify(SParams& params) {
  if (params.messageId == SE_CONN_FAILED) {
    m_receiveArmed = false;
    if (!m_errorReported) {
      m_errorReported = true;
      m_observer->OnConnectionError(this);  // the server removes and stops this connection
    }
  } else if (params.messageId == SE_CONN_BYTES_RECEIVED) {
    HandleReceiveData(params.value);
  } else if (params.messageId == SE_CONN_QUEUE_ROOM) {
    // The requests held back in the ring come first; receiving goes on after them.
    if (m_errorReported) return SE_HTTPSERVER_OK;
    ParseAndReceive();
  }
  return SE_HTTPSERVER_OK;
}

void CSE_HttpServerConn::HandleReceiveData(uint32_t count) {
  m_receiveArmed = false;
  if (count == 0 || m_errorReported) return;
  if (SE::SE_Failed(m_ring->SE_OffsetWritePointer(count))) {
    Post(SE_CONN_FAILED, 0);
    return;
  }
  ParseAndReceive();
}

void CSE_HttpServerConn::ParseAndReceive() {
  SE_OSAL::SE_LockGuard g(m_lock);
  ParseReceivedData();
  // The next receive is armed after the parse, into the room it left, and before the parsed requests wake
  // the connection's thread. Arming takes the socket layer's locks: the network thread posts a receive
  // only after giving them up (see OnRecv), and once the connection's thread has a request it takes them
  // to send; in between both are free. With the queue full the receive waits for the room message
  // instead.
  if (!m_paused && SE::SE_Failed(ArmReceive())) Post(SE_CONN_FAILED, 0);
  HandOver();
}

bool CSE_HttpServerConn::PauseWhenQueueFull() {
  // The requests parsed in this pass and not yet handed over wait as well.
  if (m_requests->SE_Count() + m_pendingCount < kMaxQueued) return false;
  m_paused = true;
  // The connection's thread may have taken a request between the count and the flag: whichever of the two
  // takes the flag back goes on (this thread, or the thread through its room message).
  if (m_requests->SE_Count() + m_pendingCount >= kMaxQueued) return true;
  return !m_paused.exchange(false);
}

void CSE_HttpServerConn::ParseReceivedData() {
  uint32_t count = m_ring->SE_Count();
  if (m_closing) {
    m_ring->SE_Flush(0);  // the connection is ending: bytes are dropped unparsed
    return;
  }
  if (count == 0) return;
  // The requests are read where they lie in the ring; only bytes that wrap around its end are copied out
  // first. Either way the ring keeps them until they are consumed below.
  uint8_t copy[kRingSize];
  const uint8_t* bytes = m_ring->SE_GetReadPointer(count);
  const bool inPlace = bytes != nullptr;
  if (!inPlace) {
    count = m_ring->SE_Peek(copy, count);
    bytes = copy;
  }
  uint32_t pos = 0;
  while (pos < count) {
    if (PauseWhenQueueFull()) break;
    SE_HttpRequestParse::SScan scan = SE_HttpRequestParse::SE_ScanRequest(bytes + pos, count - pos, kRingSize);
    if (scan.result == EScan::SE_SCAN_NEED_MORE) break;
    if (scan.result != EScan::SE_SCAN_COMPLETE) {
      // A request that can never be whole in the ring, an invalid or ambiguous body length, a transfer
      // coding, or a line end other than "\r\n": where this request ends is unknown, so this connection
      // cannot go on. The reply follows whatever is queued; the rest is dropped.
      QueueStatus(scan.result == EScan::SE_SCAN_UNSUPPORTED_CODING ? kNotImplemented : SE_HTTP_STATUS_BAD_REQUEST,
                  true);
      m_closing = true;
      pos = count;
      break;
    }
    const uint8_t* header = bytes + pos;
    bool closeAfter = false;
    CSE_SMPropSet* request = SE_HttpRequestParse::SE_BuildRequest(header, scan.headerLength,
                                                                  header + scan.headerLength + 4,
                                                                  scan.bodyLength, m_peer.Data(), &closeAfter);
    if (!request) {
      QueueStatus(SE_HTTP_STATUS_BAD_REQUEST, closeAfter);
    } else if (closeAfter) {
      request->SE_SetProperty(kCloseAfterProperty, CSE_SMValue(static_cast<uint32_t>(1)));
      Queue(request);
    } else if (MayAnswerNow() && !OwnerRegistered(request)) {
      // The server's own 404, answered by this thread after the parse (see HandOver).
      request->SE_SetProperty(kServerStatusProperty, CSE_SMValue(static_cast<uint32_t>(SE_HTTP_STATUS_NOT_FOUND)));
      m_answerFirst = true;
      Queue(request);
    } else {
      Queue(request);
    }
    pos += scan.total;
    if (closeAfter) {
      // Nothing after this request is read: the connection ends with its reply.
      m_closing = true;
      pos = count;
      break;
    }
  }
  if (inPlace)
    m_ring->SE_OffsetReadPointer(pos);  // also ends the hold when nothing was consumed
  else if (pos > 0)
    m_ring->SE_Flush(pos);
}

void CSE_HttpServerConn::QueueStatus(_HTTP_STATUS_CODE_E status, bool close) {
  CSE_SMPropSet* item = CSE_SMPropSet::SE_CreateInstance();
  if (!item) return;
  item->SE_SetProperty(kServerStatusProperty, CSE_SMValue(static_cast<uint32_t>(status)));
  item->SE_SetProperty(kCloseAfterProperty, CSE_SMValue(static_cast<uint32_t>(close ? 1 : 0)));
  if (!close && MayAnswerNow()) m_answerFirst = true;
  Queue(item);
}

bool CSE_HttpServerConn::MayAnswerNow() const {
  // Nothing of this connection queued, waiting in this parse or being answered: no reply can be under way,
  // and the last one ended whole (the connection's thread marks a connection that must end before it
  // counts the reply answered).
  return m_pendingCount == 0 && m_inProgress.load(std::memory_order_acquire) == 0 && !m_stop && !m_abort;
}

bool CSE_HttpServerConn::OwnerRegistered(CSE_SMPropSet* request) const {
  CSE_SMValue owner;
  const CSE_UAL_Desc8* name = nullptr;
  if (request->SE_GetProperty(SE_HTTP_REQ_OWNER, owner) >= 0) name = owner;
  SE_Ref<ISE_HttpObjectOwner> found;
  return name && SE::SE_Succeeded(m_manager->RetreiveOwner(*name, found.Out())) && found;
}

bool CSE_HttpServerConn::AnswerNow(CSE_SMPropSet* item) {
  if (m_stop || m_abort || m_destroyed) return false;
  CSE_SMValue status;
  if (item->SE_GetProperty(kServerStatusProperty, status) < 0) return false;
  CSE_UAL_Desc8 scratch;
  const CSE_UAL_Desc8& reply = Reply(static_cast<_HTTP_STATUS_CODE_E>(static_cast<uint32_t>(status)), scratch);
  // A writer still at work (an owner writing after its GetObject returned) keeps the reply for the
  // connection's thread: this thread never waits for one.
  std::unique_lock<SE_OSAL::SE_Mutex> writing(m_writeMutex, std::try_to_lock);
  if (!writing) return false;
  int32_t sent = 0;
  const SE::SE_Result r = m_connection->SE_SendNow(reply.Data(), static_cast<int32_t>(reply.Length()), sent);
  writing.unlock();
  if (SE::SE_Failed(r) || sent < static_cast<int32_t>(reply.Length())) {
    // The socket has no room for all of it (or refused it): the connection's thread sends the rest, waiting
    // as it does, and meets any failure as it does.
    if (sent > 0) item->SE_SetProperty(kSentProperty, CSE_SMValue(static_cast<uint32_t>(sent)));
    return false;
  }
  SE_Ref<CSE_SMPropSet>::Adopt(item).Reset();
  Answered();
  return true;
}

void CSE_HttpServerConn::Queue(CSE_SMPropSet* item) {
  // In progress from now until the connection's thread has answered it.
  m_inProgress.fetch_add(1, std::memory_order_relaxed);
  if (m_pendingCount < m_pending.size()) {
    m_pending[m_pendingCount++] = item;  // the caller's reference, handed over after the parse
    return;
  }
  Push(item);
}

void CSE_HttpServerConn::HandOver() {
  uint32_t i = 0;
  // A reply of the server's own with nothing before it goes out on this thread, when the socket takes all
  // of it: waking the connection's thread for a few bytes would cost more than the parse.
  if (std::exchange(m_answerFirst, false) && m_pendingCount > 0 && AnswerNow(m_pending[0])) m_pending[i++] = nullptr;
  for (; i < m_pendingCount; ++i) Push(std::exchange(m_pending[i], nullptr));
  m_pendingCount = 0;
}

void CSE_HttpServerConn::Push(CSE_SMPropSet* item) {
  SE_Ref<CSE_SMPropSet> held = SE_Ref<CSE_SMPropSet>::Adopt(item);  // the caller's reference
  if (SE::SE_Succeeded(m_requests->SE_PushElement(item))) {
    held.Detach();  // the queue's now
    return;
  }
  held.Reset();
  m_inProgress.fetch_sub(1, std::memory_order_release);
}

void CSE_HttpServerConn::Answered() {
  m_idleSince.store(SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount(), std::memory_order_relaxed);
  m_inProgress.fetch_sub(1, std::memory_order_release);
}

// ---- serving (the connection's own thread) -------------------------------------------------------------

void CSE_HttpServerConn::SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread*) {
  AddRef();  // the thread's own reference
  m_startEvent->SE_Signal();
  while (!m_stop) {
    // The queue's reference.
    auto request = SE_Ref<CSE_SMPropSet>::Adopt(static_cast<CSE_SMPropSet*>(m_requests->SE_GetElementBlocking(-1)));
    if (!request) continue;  // nothing yet, or woken to stop
    // Receiving paused on a full queue goes on now that there is room.
    if (m_paused.exchange(false)) Post(SE_CONN_QUEUE_ROOM, 0);
    if (m_stop) break;
    CSE_SMValue status;
    bool ownerFailed = false;
    if (request->SE_GetProperty(kServerStatusProperty, status) >= 0) {
      CSE_SMValue sent;
      SendHTTPStatus(static_cast<_HTTP_STATUS_CODE_E>(static_cast<uint32_t>(status)),
                     request->SE_GetProperty(kSentProperty, sent) >= 0 ? static_cast<uint32_t>(sent) : 0);
    } else {
      CSE_SMValue owner;
      SE_Ref<ISE_HttpObjectOwner> found;
      const CSE_UAL_Desc8* name = nullptr;
      if (request->SE_GetProperty(SE_HTTP_REQ_OWNER, owner) >= 0) name = owner;
      if (name && SE::SE_Succeeded(m_manager->RetreiveOwner(*name, found.Out())) && found) {
        // A failed answer may stop short of the length its head promised (a file that could not be read
        // to its end): the client would wait for the missing bytes for ever, and nothing after them could
        // be framed. The server cannot tell a short reply from a whole one, so the connection ends here.
        ownerFailed = SE::SE_Failed(found->GetObject(this, request.Get(), nullptr));
      } else {
        SendHTTPStatus(SE_HTTP_STATUS_NOT_FOUND);
      }
    }
    CSE_SMValue close;
    // A reply its client stopped taking ended the connection already (its socket is closed).
    const bool end = ownerFailed || m_sendTimedOut ||
                     (request->SE_GetProperty(kCloseAfterProperty, close) >= 0 && static_cast<uint32_t>(close) == 1);
    // Marked before it counts as answered: the context thread writes a reply of its own only while nothing
    // is in progress, and never after a reply that ends the connection.
    if (end) m_stop = true;
    Answered();
    if (end) Post(SE_CONN_FAILED, 0);  // the server removes this connection
  }
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    m_closing = true;
    DrainQueue();
  }
  m_connection->SE_Close();
  // A receive reported just before the close may still be waiting for the end of the network thread's pass
  // with a reference on this connection: it is posted before this thread lets go of its own, so that the
  // last reference (and with it the server's manager and the socket layer) is never given back on the
  // network thread.
  if (m_net) SE_NAL::ISE_NAL_NetMgr::SE_WaitForAfterCallbacks(*m_net);
  ReleaseRef();  // may destroy this object: nothing of it is touched afterwards
}

void CSE_HttpServerConn::DrainQueue() {
  if (!m_requests) return;
  while (void* item = m_requests->SE_GetElement())
    SE_Ref<CSE_SMPropSet>::Adopt(static_cast<CSE_SMPropSet*>(item)).Reset();
}

void CSE_HttpServerConn::Abort() {
  m_abort = true;
  SE_StopThread();
  if (m_sendEvent) m_sendEvent->SE_Signal();
}

void CSE_HttpServerConn::SE_StopThread() {
  if (m_stop.exchange(true)) return;
  if (m_requests) m_requests->SE_UnBlock(1);
}

// ---- writing ---------------------------------------------------------------------------------------------

void CSE_HttpServerConn::OnSend(void*, SE_NAL::ISE_NAL_BaseConn&, int32_t bytes, int32_t result) {
  m_lastSendBytes = bytes;
  m_lastSendResult = result;
  m_sendDone = true;
  m_sendEvent->SE_Signal();
}

SE::SE_Result CSE_HttpServerConn::Send(const uint8_t* bytes, uint32_t length) {
  if (m_destroyed || m_abort) return SE_HTTPSERVER_CONN_GONE;
  if (length > 0x7fffffffu || (!bytes && length > 0)) return SE_HTTPSERVER_FAIL;
  SE_OSAL::SE_LockGuard g(m_writeMutex);
  // From here until the call returns the reply waits on its client: at a connection cap this connection
  // may make way for a new one (see QuietFor), measured from the last time the client took bytes.
  m_progressAt.store(SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount(), std::memory_order_relaxed);
  m_inSend.store(true, std::memory_order_release);
  struct Leave {
    std::atomic<bool>& inSend;
    ~Leave() { inSend.store(false, std::memory_order_release); }
  } leave{m_inSend};
  // What the socket has room for goes out on this thread at once; only the rest is armed on the network
  // thread, whose report the writer then waits for. A body piece that fits into the send buffer thus costs
  // no wake-up of either thread. Either way the call returns once every byte has been handed to the
  // socket, with the result of the send that handed over the last of them.
  //
  // An armed send waits at most a slice of the send time-out; when the slice ends the writer counts what
  // went meanwhile and arms the rest again. A client that takes nothing for the whole time-out ends the
  // connection: otherwise it would hold the connection's thread, and a place under the caps, for as long
  // as it likes.
  const char* at = reinterpret_cast<const char*>(bytes);
  int32_t left = static_cast<int32_t>(length);
  for (;;) {
    int32_t sent = 0;
    SE::SE_Result r = m_connection->SE_SendNow(at, left, sent);
    if (SE::SE_Failed(r)) return r;
    if (sent > 0) {
      at += sent;
      left -= sent;
      m_progressAt.store(SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount(), std::memory_order_relaxed);
    }
    if (left == 0) return SE_NAL::SE_NAL_OK;
    const uint32_t now = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
    const int32_t since = static_cast<int32_t>(now - m_progressAt.load(std::memory_order_relaxed));
    const uint32_t quiet = since > 0 ? static_cast<uint32_t>(since) : 0;
    if (quiet >= m_sendTimeoutMs) {
      // Closing tells the client and makes every later write of this reply fail at once; the connection's
      // thread ends the connection once the owner returns.
      m_sendTimedOut = true;
      m_connection->SE_Close();
      return SE_NAL::SE_NAL_TIMEOUT;
    }
    const uint32_t wait = std::min(SendSliceMs(m_sendTimeoutMs), m_sendTimeoutMs - quiet);
    m_sendDone = false;
    r = m_connection->SE_Send(at, left, static_cast<int32_t>(wait));
    if (SE::SE_Failed(r)) return r;
    while (!m_sendDone) {
      if (m_abort) {
        // The server is ending, or this connection made way for another, while the client does not take
        // the bytes: closing drops the armed send, so the caller's buffer is no longer used once this
        // returns.
        m_connection->SE_Close();
        return SE_HTTPSERVER_CONN_GONE;
      }
      m_sendEvent->SE_Wait();
    }
    r = m_lastSendResult;
    if (r != SE_NAL::SE_NAL_TIMEOUT) return r;  // all sent, or the send failed
    // The slice ended: what went meanwhile is progress; the rest goes on from where it stopped.
    const int32_t done = std::clamp<int32_t>(m_lastSendBytes, 0, left);
    if (done > 0) {
      at += done;
      left -= done;
      m_progressAt.store(SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount(), std::memory_order_relaxed);
    }
  }
}

SE::SE_Result CSE_HttpServerConn::OnHttpHeader(const uint8_t*, const uint8_t* bytes, uint32_t length) {
  return Send(bytes, length);
}

SE::SE_Result CSE_HttpServerConn::OnHttpData(const uint8_t*, const uint8_t* bytes, uint32_t length) {
  return Send(bytes, length);
}

void CSE_HttpServerConn::StatusReply(_HTTP_STATUS_CODE_E status, CSE_UAL_Desc8& reply) {
  if (status == kNotImplemented)
    reply.Append("HTTP/1.1 501 Not Implemented\r\n");
  else
    ISE_HttpServerHelper::GetBasicHeader("HTTP/1.1", status, reply);
  // A length of 0 lets the client of a persistent connection see where this reply ends.
  ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_CONTENT_LENGTH, "0", reply);
  ISE_HttpServerHelper::CommitHeader(reply);
}

const CSE_UAL_Desc8& CSE_HttpServerConn::Reply(_HTTP_STATUS_CODE_E status, CSE_UAL_Desc8& scratch) {
  // The server's own replies never change: the three it sends are made once, on first use, and shared.
  // They are never destroyed, so a connection thread still writing one while the process ends reads
  // nothing freed.
  using Made = std::array<std::pair<_HTTP_STATUS_CODE_E, CSE_UAL_Desc8>, 3>;
  static const Made* const made = [] {
    auto* r = new (std::nothrow) Made{{{SE_HTTP_STATUS_NOT_FOUND, CSE_UAL_Desc8()},
                                       {SE_HTTP_STATUS_BAD_REQUEST, CSE_UAL_Desc8()},
                                       {kNotImplemented, CSE_UAL_Desc8()}}};
    if (r)
      for (auto& [code, bytes] : *r) StatusReply(code, bytes);
    return r;
  }();
  for (size_t i = 0; made && i < made->size(); ++i)
    if ((*made)[i].first == status && (*made)[i].second.Length() > 0) return (*made)[i].second;
  StatusReply(status, scratch);
  return scratch;
}

SE::SE_Result CSE_HttpServerConn::SendHTTPStatus(_HTTP_STATUS_CODE_E status, uint32_t skip) {
  CSE_UAL_Desc8 scratch;
  const CSE_UAL_Desc8& reply = Reply(status, scratch);
  if (skip >= reply.Length()) return SE_HTTPSERVER_OK;
  return Send(reply.Bytes() + skip, reply.Length() - skip);
}
