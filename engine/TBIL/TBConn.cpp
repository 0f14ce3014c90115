#include "TBIL/TBConn.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "Base/InterfaceTable.h"
#include "NAL/IpHelper.h"
#include "NAL/NALResults.h"
#include "NAL/NetAddress.h"
#include "OSAL/Lock.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

namespace {

// A new error record; the caller owns the returned reference (null when memory is short).
ISE_SMError* MakeError(int32_t operation, SE_Result code, SE_Result exCode) {
  return CSE_SMError::SE_CreateError(operation, code, exCode);
}

// The socket layer reports a peer that closed or reset the connection as one of these.
bool IsPeerClosed(SE_Result r) {
  return r == SE_NAL::SE_NAL_CONN_RESET || r == SE::SE_Code(0x8001000d) || r == SE_NAL::SE_NAL_FAIL;
}

// A text property of the device-interface object as 8-bit text (empty when absent).
CSE_UAL_Desc8 TextProperty(ISE_TBIL* device, int32_t id) {
  CSE_SMValue v;
  if (!device || SE::SE_Failed(device->SE_GetProperty(id, v))) return CSE_UAL_Desc8("");
  const CSE_UAL_Desc16* s = v;
  if (!s || !s->Data()) return CSE_UAL_Desc8("");
  return CSE_UAL_Desc8(s->Data());
}

}  // namespace

SE_Result SE_MapSocketError(SE_Result r) {
  switch (static_cast<uint32_t>(r)) {
    case 0x8001000au: return SE::SE_TB_EX_CONN_REFUSED;
    case 0x8001000cu: return SE::SE_TB_EX_TIMED_OUT;
    case 0x8001000fu: return SE::SE_TB_EX_CONN_ABORTED;
    case 0x80010010u: return SE::SE_TB_EX_HOST_UNREACHABLE;
    case 0x80010011u: return SE::SE_TB_EX_NET_UNREACHABLE;
    case 0x80010012u: return SE::SE_TB_EX_HOST_NOT_FOUND;
    case 0x80010013u: return SE::SE_TB_EX_CONN_RESET;
    default: return 0;
  }
}

bool SE_IsLocalAddress(uint32_t a) {
  return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
}

bool CSE_TBConn::SE_IsLocalHost(const char* text) {
  SE_NAL::CSE_NAL_NetAddress address(text);
  return SE_IsLocalAddress(ntohl(address.GetIPAddressInteger()));
}

// ---- CSE_TBConn_Base ----

CSE_TBConn_Base::CSE_TBConn_Base(ISE_SMExecContext* context, ISE_TBConnListener* listener, ISE_TBIL* device,
                                 uint8_t kind)
    : m_kind(kind), m_context(context), m_device(device), m_listener(listener) {
  m_sendDone.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
}

CSE_TBConn_Base::~CSE_TBConn_Base() = default;

bool CSE_TBConn_Base::Post(EOutcome outcome, ISE_BaseEx* data, uint32_t value) {
  if (!m_context) return false;
  SOutcome entry{outcome, value, SE_Ref<ISE_BaseEx>(data)};
  {
    // The entry and its call go in together, so a refused call finds its entry the newest.
    SE_OSAL::SE_LockGuard g(m_outcomeLock);
    if (!m_outcomes.Push(std::move(entry))) return false;
    if (QueueDelivery()) return true;
    entry = m_outcomes.TakeNewest();
  }
  return false;  // the refused entry's data goes here, outside the lock
}

bool CSE_TBConn_Base::QueueDelivery() {
  // The call names only the connection: the context stores it in place, so a post allocates nothing.
  static_assert(std::is_trivially_copyable_v<SDeliverNext> && sizeof(SDeliverNext) <= 2 * sizeof(void*) &&
                    alignof(SDeliverNext) <= alignof(void*),
                "the call queued per outcome must fit in the call's own storage");
  return m_context && m_context->SE_PostCall(static_cast<ISE_BaseEx*>(this), SDeliverNext{this}) == SE::SE_TB_OK;
}

template <class T>
bool CSE_TBConn_Base::CRing<T>::Push(T&& entry) {
  if (m_count == m_entries.size()) {
    std::vector<T> grown;
    try {
      grown.resize(std::max<size_t>(8, m_entries.size() * 2));
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (size_t i = 0; i < m_count; ++i) grown[i] = std::move(m_entries[(m_first + i) % m_entries.size()]);
    m_entries.swap(grown);
    m_first = 0;
  }
  m_entries[(m_first + m_count) % m_entries.size()] = std::move(entry);
  ++m_count;
  return true;
}

template <class T>
T CSE_TBConn_Base::CRing<T>::TakeNewest() {
  --m_count;
  return std::move(m_entries[(m_first + m_count) % m_entries.size()]);
}

template <class T>
T CSE_TBConn_Base::CRing<T>::TakeOldest() {
  T oldest = std::move(m_entries[m_first]);
  m_first = (m_first + 1) % m_entries.size();
  --m_count;
  return oldest;
}

void CSE_TBConn_Base::SE_Bind(ISE_TBConnListener* listener) {
  SE_Ref<ISE_TBConnListener> old;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    old = std::move(m_listener);
    m_listener = SE_Ref<ISE_TBConnListener>(listener);
  }
  // old goes here, outside the lock: it may be its last reference.
}

void CSE_TBConn_Base::DeliverNext() {
  SOutcome outcome;
  {
    SE_OSAL::SE_LockGuard g(m_outcomeLock);
    if (m_outcomes.Count() == 0) return;  // every queued call has its entry; this only guards the ring
    outcome = m_outcomes.TakeOldest();
  }
  // The listener bound at delivery: a hand-over on the context's thread takes every outcome after it.
  SE_Ref<ISE_TBConnListener> listener;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    listener = m_listener;
  }
  if (!listener) return;
  SE_Ref<CSE_TBConn_Base> hold(this);
  ISE_BaseEx* const data = outcome.data.Get();
  switch (outcome.kind) {
    case EOutcome::Failed:
      listener->OnConnFailed(this, SE_QueryInterface<ISE_SMError>(data, SE_IID::SMError).Get());
      break;
    case EOutcome::Connected: listener->OnConnected(this); break;
    case EOutcome::Closed:
      listener->OnConnClosed(this, SE_QueryInterface<ISE_SMError>(data, SE_IID::SMError).Get());
      break;
    case EOutcome::Bytes:
      listener->OnConnBytes(this, SE_QueryInterface<ISE_SMData>(data, SE_IID::SMData).Get(), outcome.value);
      break;
    case EOutcome::PeerClosed:
      listener->OnConnPeerClosed(this, SE_QueryInterface<ISE_SMError>(data, SE_IID::SMError).Get());
      break;
    case EOutcome::RecvTimedOut:
      listener->OnConnRecvTimedOut(this, SE_QueryInterface<ISE_SMError>(data, SE_IID::SMError).Get());
      break;
  }
}

void CSE_TBConn_Base::SE_SetConnInfo(const _tsConnInfoParams& params) {
  SE_OSAL::SE_LockGuard g(m_lock);
  m_recvTimeout = params.m_recvTimeout;
  m_useTimeout = (params.m_useTimeout & 0xff) != 0;
}

void CSE_TBConn_Base::SE_GetConnInfo(CSE_UAL_Desc8& address, CSE_UAL_Desc8& adapter) {
  CSE_UAL_Desc8 local;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    local = m_localAddress;
  }
  if (local.Length() > 0) address = local;
  using SE_NAL::ISE_NAL_IpHelper;
  SE_Ref<ISE_NAL_IpHelper::ISE_NetworkAdapterList> list =
      SE_Ref<ISE_NAL_IpHelper::ISE_NetworkAdapterList>::Adopt(
          ISE_NAL_IpHelper::ISE_NetworkAdapterList::SE_CreateAdapterList());
  if (!list) return;
  SE_Ref<ISE_NAL_IpHelper::ISE_NetworkAdapterInfo> info;
  for (;;) {
    info = SE_Ref<ISE_NAL_IpHelper::ISE_NetworkAdapterInfo>::Adopt(list->SE_GetNext(info.Get()));
    if (!info) return;
    const uint32_t type = info->SE_GetType();
    if (type == ISE_NAL_IpHelper::SE_ADAPTER_PPP || type == ISE_NAL_IpHelper::SE_ADAPTER_LOOPBACK ||
        type == ISE_NAL_IpHelper::SE_ADAPTER_SLIP)
      continue;
    SE_NAL::CSE_NAL_NetAddress a;
    if (!info->SE_GetIpAdddress(a)) continue;
    const std::string text = a.ToString();
    const bool match = local.Length() > 0 ? local == text.c_str() : a.GetIPAddressInteger() != 0;
    if (!match) continue;
    char name[64] = {};
    info->SE_GetAdapterName(name, sizeof name - 1);
    adapter = name;
    if (address.Length() == 0) address = text.c_str();
    return;
  }
}

// ---- CSE_TBConn_TCP ----

CSE_TBConn_TCP::CSE_TBConn_TCP(ISE_SMExecContext* context, ISE_TBConnListener* listener, ISE_TBIL* device,
                               uint8_t kind)
    : CSE_TBConn_Base(context, listener, device, kind), m_net(&CSE_TBIL::SE_NetLayerOf(device)) {}

CSE_TBConn_TCP::~CSE_TBConn_TCP() {
  // A socket always holds a reference on the connection, so none is left here; this only guards against
  // a socket made by a failed SE_Connect that was never closed.
  if (SE_NAL::ISE_NAL_TcpConn* s = m_socket.Detach()) SE_NAL::ISE_NAL_NetMgr::SE_CloseConnection(s);
}

CSE_TBConn_TCP* CSE_TBConn_TCP::SE_Create(ISE_SMExecContext* context, ISE_TBConnListener* listener,
                                          ISE_TBIL* device, uint8_t kind) {
  if (!context || !listener) return nullptr;
  return SE_MakeInit<CSE_TBConn_TCP>([](CSE_TBConn_TCP* c) { return static_cast<bool>(c->m_sendDone); }, context,
                                     listener, device, kind)
      .Detach();
}

SE_Result CSE_TBConn_TCP::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBConn_TCP> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_TB_Conn>(SE_IID::TBConnTCP)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

SE_Ref<SE_NAL::ISE_NAL_TcpConn> CSE_TBConn_TCP::Socket() {
  SE_OSAL::SE_LockGuard g(m_socketLock);
  return m_socket;
}

bool CSE_TBConn_TCP::IsOurs(const SE_NAL::ISE_NAL_BaseConn& connection) {
  SE_OSAL::SE_LockGuard g(m_socketLock);
  return m_socket && static_cast<const SE_NAL::ISE_NAL_BaseConn*>(m_socket.Get()) == &connection;
}

ISE_SMError* CSE_TBConn_TCP::SE_Connect(const CSE_UAL_Desc16& host, uint32_t port, const CSE_UAL_Desc16&) {
  if (Socket()) return MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_FAIL, 0);  // one attempt per connection
  SE_NAL::ISE_NAL_BaseConn* made =
      SE_NAL::ISE_NAL_NetMgr::SE_CreateConnection(*m_net, SE_NAL::ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, *this, nullptr);
  // A socket that cannot be made is reported at once, so the attempt never ends without an error or event.
  if (!made) return MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_FAIL, 0);
  SE_Ref<SE_NAL::ISE_NAL_TcpConn> socket = SE_Ref<SE_NAL::ISE_NAL_TcpConn>::Adopt(
      static_cast<SE_NAL::ISE_NAL_TcpConn*>(made));
  {
    SE_OSAL::SE_LockGuard g(m_socketLock);
    m_socket = socket;
    m_self = SE_Ref<CSE_TBConn_TCP>(this);
  }

  if (m_kind == SE_CONN_STREAM) {
    int32_t size = 0;
    if (socket->SE_GetOption(SE_NAL::ISE_NAL_NetMgr::SE_NAL_OPT_RCVBUF, size) == SE_NAL::SE_NAL_OK &&
        size < kStreamRecvBuffer)
      socket->SE_SetOption(SE_NAL::ISE_NAL_NetMgr::SE_NAL_OPT_RCVBUF, kStreamRecvBuffer);
  }

  // The device proxy of properties 104-107: a dotted IPv4 address only, never a name to resolve.
  SE_NAL::CSE_NAL_ProxyInfo proxy;
  bool useProxy = false;
  CSE_UAL_Desc8 proxyHost = TextProperty(m_device.Get(), 104);
  if (proxyHost.Length() > 0) {
    in_addr parsed{};
    if (inet_pton(AF_INET, proxyHost.Data(), &parsed) != 1 || parsed.s_addr == 0 || parsed.s_addr == INADDR_NONE) {
      m_state.store(SE_CONN_CONNECTING);
      return MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_FAIL, 0);
    }
    CSE_SMValue portValue;
    uint32_t proxyPort = 0;
    if (m_device && SE::SE_Succeeded(m_device->SE_GetProperty(105, portValue))) proxyPort = portValue;
    CSE_UAL_Desc8 user = TextProperty(m_device.Get(), 106);
    CSE_UAL_Desc8 password = TextProperty(m_device.Get(), 107);
    const bool hasUser = user.Length() > 0;
    const bool hasPassword = hasUser && password.Length() > 0;
    proxy = SE_NAL::CSE_NAL_ProxyInfo(
        SE_NAL::CSE_NAL_ProxyInfo::SE_PROXY_HTTP,
        SE_NAL::CSE_NAL_SockAddress(SE_NAL::CSE_NAL_NetAddress(parsed.s_addr), static_cast<uint16_t>(proxyPort)),
        hasUser ? user.Data() : nullptr, hasPassword ? password.Data() : nullptr);
    useProxy = true;
  }

  m_state.store(SE_CONN_CONNECTING);
  CSE_UAL_Desc8 host8(host.Data() ? CSE_UAL_Desc8(host.Data()) : CSE_UAL_Desc8(""));
  SE_Result r = socket->SE_Connect(host8.Data() ? host8.Data() : "", static_cast<uint16_t>(port & 0xffff),
                                   useProxy ? &proxy : nullptr, kConnectTimeoutMs);
  if (SE::SE_Failed(r)) return MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_FAIL, SE_MapSocketError(r));
  return nullptr;
}

void CSE_TBConn_TCP::OnConnect(void*, SE_NAL::ISE_NAL_BaseConn& connection, int32_t result) {
  if (!IsOurs(connection)) return;
  if (m_kind == SE_CONN_CONTROL) {
    if (SE_NAL::CSE_NAL_SockAddress* local = connection.SE_GetSockHostAddress()) {
      if (local->GetNetAddress().GetIPAddressInteger() != 0) {
        SE_OSAL::SE_LockGuard g(m_lock);
        m_localAddress = local->GetNetAddress().ToString().c_str();
      }
    }
  }
  if (result == SE_NAL::SE_NAL_TIMEOUT) {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(
        MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_TIMED_OUT, SE::SE_TB_EX_TIMED_OUT));
    PostFromSocket(EOutcome::Failed, e.Get(), 0);
  } else if (result == SE_NAL::SE_NAL_OK) {
    uint32_t expected = SE_CONN_CONNECTING;
    if (m_state.compare_exchange_strong(expected, SE_CONN_CONNECTED))
      PostFromSocket(EOutcome::Connected, nullptr, 0);
  } else {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(
        MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_FAIL, SE_MapSocketError(result)));
    PostFromSocket(EOutcome::Failed, e.Get(), 0);
  }
}

bool CSE_TBConn_TCP::BeginReceive(ISE_SMData* data, int32_t& timeout) {
  SE_OSAL::SE_LockGuard g(m_lock);
  // One receive at a time: the socket layer may be writing into the armed one's buffer, which therefore
  // stays as it is until its outcome or SE_Close.
  if (m_recvArmed || !Socket()) return false;
  m_recvArmed = true;
  m_pendingRecv = SE_Ref<ISE_SMData>(data);
  timeout = kRecvTimeoutMs;
  if (!data && m_useTimeout) {
    timeout = static_cast<int32_t>(m_recvTimeout);
    m_timedRecv = true;
  }
  return true;
}

void CSE_TBConn_TCP::Arm(uint8_t* buffer, int32_t length, int32_t minimum, int32_t timeout) {
  SE_Ref<SE_NAL::ISE_NAL_TcpConn> socket = Socket();
  SE_Result r = socket ? socket->SE_Recv(reinterpret_cast<char*>(buffer), length, minimum < 1 ? length : minimum,
                                         timeout)
                       : SE_NAL::SE_NAL_NO_SOCKET;
  if (SE::SE_Failed(r)) {
    // Nothing was armed: reported like a receive that failed at once.
    SE_OSAL::SE_LockGuard g(m_lock);
    m_recvArmed = false;
    m_pendingRecv.Reset();
    m_lastRecvStatus = r;
    SE_Ref<ISE_SMError> e =
        SE_Ref<ISE_SMError>::Adopt(MakeError(SE::SE_TBOp::kReceive, SE::SE_TB_FAIL, SE_MapSocketError(r)));
    Post(EOutcome::Failed, e.Get(), 0);
  }
}

void CSE_TBConn_TCP::SE_RecvData(uint8_t* buffer, int32_t length, int32_t minimum) {
  int32_t timeout = kRecvTimeoutMs;
  if (!buffer || length <= 0 || !BeginReceive(nullptr, timeout)) return;
  Arm(buffer, length, minimum, timeout);
}

void CSE_TBConn_TCP::SE_RecvData(ISE_SMData* data, int32_t minimum) {
  if (!data || !data->SE_Data() || data->SE_ActualLength() >= data->SE_Size()) return;
  int32_t timeout = kRecvTimeoutMs;
  if (!BeginReceive(data, timeout)) return;
  const uint32_t used = data->SE_ActualLength();
  Arm(data->SE_Data() + used, static_cast<int32_t>(data->SE_Size() - used), minimum, timeout);
}

void CSE_TBConn_TCP::SE_SetRecvFill(uint32_t level, uint32_t lingerMs) {
  const bool on = level > 1 && lingerMs > 0;
  if (SE_Ref<SE_NAL::ISE_NAL_TcpConn> socket = Socket())
    socket->SE_SetRecvFill(on ? static_cast<int32_t>(std::min<uint32_t>(level, INT32_MAX)) : 0,
                           on ? static_cast<int32_t>(std::min<uint32_t>(lingerMs, INT32_MAX)) : 0);
}

void CSE_TBConn_TCP::OnRecv(void*, SE_NAL::ISE_NAL_BaseConn& connection, int32_t bytes, int32_t result) {
  if (!IsOurs(connection)) return;
  // The outcome is queued once the lock is released: the request thread that takes it arms the next
  // receive at once, which takes this lock; posted under it, that thread would wake only to wait for it.
  // The order of the posts is kept: only the network thread reports receives, and closing waits for this
  // callback to end before it posts its own message.
  struct Outcome {
    EOutcome outcome{};
    SE_Ref<ISE_BaseEx> data;
    uint32_t value = 0;
  };
  Outcome first;
  Outcome second;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    m_recvArmed = false;
    m_lastRecvStatus = result;
    if (result == SE_NAL::SE_NAL_OK) {
      if (m_pendingRecv && bytes > 0) m_pendingRecv->SE_AdvancePosition(static_cast<uint32_t>(bytes));
      first = {EOutcome::Bytes, SE_Ref<ISE_BaseEx>(m_pendingRecv.Get()),
               static_cast<uint32_t>(bytes > 0 ? bytes : 0)};
    } else if (IsPeerClosed(result)) {
      // What arrived before the end is still the stream's, and goes first. Then the peer's close is posted
      // for both kinds: the stream session turns it into its stream error (1406), which starts the device
      // session's stall timer; without it a stream the device ended would be noticed by nobody (no receive
      // is armed any more, so not even a receive time-out would come).
      Outcome* next = &first;
      if (m_kind == SE_CONN_STREAM && bytes > 0) {
        if (m_pendingRecv) m_pendingRecv->SE_AdvancePosition(static_cast<uint32_t>(bytes));
        first = {EOutcome::Bytes, SE_Ref<ISE_BaseEx>(m_pendingRecv.Get()), static_cast<uint32_t>(bytes)};
        next = &second;
      }
      *next = {EOutcome::PeerClosed,
               SE_Ref<ISE_BaseEx>::Adopt(MakeError(SE::SE_TBOp::kReceive, SE::SE_TB_CONN_LOST, 0)), 0};
    } else if (result == SE_NAL::SE_NAL_TIMEOUT) {
      m_lastRecvStatus = SE::SE_TB_FAIL;
      if (m_kind == SE_CONN_STREAM && m_timedRecv)
        first = {EOutcome::RecvTimedOut,
                 SE_Ref<ISE_BaseEx>::Adopt(MakeError(SE::SE_TBOp::kReceive, SE::SE_TB_CONN_LOST, 0)), 0};
      else
        first = {EOutcome::Failed,
                 SE_Ref<ISE_BaseEx>::Adopt(MakeError(SE::SE_TBOp::kReceive, SE::SE_TB_EX_RECV_TIMEOUT, 0)), 0};
    } else {
      first = {EOutcome::Failed,
               SE_Ref<ISE_BaseEx>::Adopt(
                   MakeError(SE::SE_TBOp::kReceive, SE::SE_TB_FAIL, SE_MapSocketError(result))),
               0};
    }
  }
  PostFromSocket(first.outcome, first.data.Get(), first.value);
  if (second.outcome != EOutcome{}) PostFromSocket(second.outcome, second.data.Get(), second.value);
}

void CSE_TBConn_TCP::PostFromSocket(EOutcome outcome, ISE_BaseEx* data, uint32_t value) {
  // The call is handed to the network thread's end of pass, when the socket layer's lock is free again: the
  // request thread it wakes arms its next receive at once, and would otherwise only wait for that lock. The
  // outcome itself goes into the pending outcomes now, in the order the socket thread reports; the work
  // handed over names only the connection, so handing over the outcome of a read allocates nothing.
  static_assert(std::is_trivially_copyable_v<SQueueDeferred> && sizeof(SQueueDeferred) <= 2 * sizeof(void*) &&
                    alignof(SQueueDeferred) <= alignof(void*),
                "the work handed over per outcome must fit in the work's own storage");
  if (!m_context) return;
  SOutcome entry{outcome, value, SE_Ref<ISE_BaseEx>(data)};
  {
    // The entry goes in with the hand-over of its call, or with the call itself, under one lock: a call
    // queued at once and refused finds its entry the newest.
    SE_OSAL::SE_LockGuard g(m_outcomeLock);
    if (!m_outcomes.Push(std::move(entry))) return;  // the list cannot grow: lost as a refused outcome
    if (SE_NAL::ISE_NAL_NetMgr::SE_AfterCallbacks(SQueueDeferred{this})) {
      // The connection holds itself while works of its are pending: one reference, taken with the first and
      // given back when the last is done (QueueDeferred).
      if (m_deferred++ == 0) m_deferredHold = SE_Ref<CSE_TBConn_TCP>(this);
      return;
    }
    // Not handed over (not called from a socket-layer callback): the call is queued at once.
    if (QueueDelivery()) return;
    entry = m_outcomes.TakeNewest();
  }
  // A refused entry's data goes here, outside the lock.
}

void CSE_TBConn_TCP::QueueDeferred() {
  SE_Ref<CSE_TBConn_TCP> hold;
  SOutcome refused;
  {
    SE_OSAL::SE_LockGuard g(m_outcomeLock);
    // Refused (the context's loop has ended, or memory is short), the call's entry may no longer be the
    // newest: later outcomes of this pass, or of the context's own steps, may follow it. The newest entry goes
    // instead, so the list keeps one entry per call queued or still to come, and what is still delivered
    // keeps its order.
    if (!QueueDelivery() && m_outcomes.Count() > 0) refused = m_outcomes.TakeNewest();
    if (--m_deferred == 0) hold = std::move(m_deferredHold);
  }
  // refused goes here with its data, outside the lock, then hold, which may be the last reference on the
  // connection: nothing may follow.
}

SE_Result CSE_TBConn_TCP::SE_SendData(ISE_SMData* data) {
  SE_Ref<SE_NAL::ISE_NAL_TcpConn> socket = Socket();
  {
    SE_OSAL::SE_LockGuard g(m_sendLock);
    // The socket layer may still be sending from the buffer of a send that timed out here: it is kept, and
    // nothing new is sent until that send has been reported.
    if (m_sendInFlight || !socket || !data) return SE::SE_TB_FAIL;
    m_pendingSend = SE_Ref<ISE_SMData>(data);
    m_lastSendResult = SE::SE_TB_OK;
    m_sendInFlight = true;
  }
  // A signal left by a send that was reported after its wait had given up belongs to no one now.
  while (m_sendDone->SE_Wait(0u) == 0) {
  }
  SE_Result r = socket->SE_Send(reinterpret_cast<const char*>(data->SE_Data()),
                                static_cast<int32_t>(data->SE_ActualLength()), -1);
  if (SE::SE_Failed(r)) {
    SE_OSAL::SE_LockGuard g(m_sendLock);
    m_sendInFlight = false;
    m_lastSendResult = SE::SE_TB_FAIL;
    return m_lastSendResult;
  }
  const SE_Result waited = m_sendDone->SE_Wait(kSendWaitMs);
  SE_OSAL::SE_LockGuard g(m_sendLock);
  if (waited != 0) m_lastSendResult = SE::SE_TB_TIMED_OUT;
  return m_lastSendResult;
}

void CSE_TBConn_TCP::OnSend(void*, SE_NAL::ISE_NAL_BaseConn& connection, int32_t, int32_t result) {
  if (!IsOurs(connection)) return;
  {
    SE_OSAL::SE_LockGuard g(m_sendLock);
    m_lastSendResult = result == SE_NAL::SE_NAL_OK        ? SE::SE_TB_OK
                       : result == SE_NAL::SE_NAL_TIMEOUT ? SE::SE_TB_TIMED_OUT
                                                          : SE::SE_TB_FAIL;
    m_sendInFlight = false;
  }
  m_sendDone->SE_Signal();
}

int32_t CSE_TBConn_TCP::SE_Close(ISE_SMError* reason) {
  if (m_state.exchange(SE_CONN_CLOSED) == SE_CONN_CLOSED) return 0;
  m_closeReason = SE_Ref<ISE_SMError>(reason);
  SE_Ref<SE_NAL::ISE_NAL_TcpConn> socket;
  SE_Ref<CSE_TBConn_TCP> self;
  {
    SE_OSAL::SE_LockGuard g(m_socketLock);
    socket = std::move(m_socket);
    self = std::move(m_self);
  }
  // Closing waits for a callback in progress and drops armed operations, so no callback follows and the
  // buffers below can go.
  if (socket) SE_NAL::ISE_NAL_NetMgr::SE_CloseConnection(socket.Detach());
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    m_pendingRecv.Reset();
    m_recvArmed = false;
  }
  {
    SE_OSAL::SE_LockGuard g(m_sendLock);
    m_pendingSend.Reset();
    m_sendInFlight = false;
  }
  // Outcomes the network thread reported just before the close may still be on their way out: the close
  // is reported after them.
  SE_NAL::ISE_NAL_NetMgr::SE_WaitForAfterCallbacks(*m_net);
  const int32_t posted = Post(EOutcome::Closed, reason, 0) ? 1 : 0;
  self.Reset();  // may destroy the connection: nothing may follow
  return posted;
}
