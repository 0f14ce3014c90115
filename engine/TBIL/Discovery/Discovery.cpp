/*
 * Searches for devices by sending UDP probes from the host's adapters and queuing the replies as
 * records that listeners fetch one at a time. Running the request sends the first round, and an
 * optional timer repeats it. Socket callbacks on the network thread do little more than post to
 * the execution context, where the second probe is sent and replies are parsed. The request ends
 * on a reply matching the finder id, on time-out, on context quit or on an error, and completion
 * then closes the sockets. One lock guards both the record queue and the reference the request
 * holds on itself.
 */
#include "TBIL/Discovery/Discovery.h"

#include <cstring>
#include <new>

#include "Base/SMResults.h"
#include "Engine/EngineContext.h"
#include "NAL/IpHelper.h"
#include "NAL/NALResults.h"
#include "OSAL/Lock.h"
#include "OSAL/Sys.h"
#include "SM/Error.h"

using SE::SE_Result;
using SE_NAL::CSE_NAL_NetAddress;
using SE_NAL::CSE_NAL_SockAddress;
using SE_NAL::ISE_NAL_NetMgr;
using IpHelper = SE_NAL::ISE_NAL_IpHelper;

namespace {

// The system's adapters (through the socket layer's adapter list) and the real limited broadcast.
class CSystemNetwork final : public ISE_TBDiscoveryNetwork {
 public:
  bool SE_GetAdapters(std::vector<SAdapter>& out) override {
    SE_Ref<IpHelper::ISE_NetworkAdapterList> list =
        SE_Ref<IpHelper::ISE_NetworkAdapterList>::Adopt(IpHelper::ISE_NetworkAdapterList::SE_CreateAdapterList());
    if (!list) return false;
    SE_Ref<IpHelper::ISE_NetworkAdapterInfo> info;
    // The next adapter is looked up from the current one before Attach replaces it, so the current
    // entry is still held during the call.
    for (info.Attach(list->SE_GetNext(nullptr)); info; info.Attach(list->SE_GetNext(info.Get()))) {
      SAdapter a;
      a.type = info->SE_GetType();
      info->SE_GetIpAdddress(a.address);
      info->SE_GetMaskAdddress(a.mask);
      out.push_back(a);
    }
    return true;
  }
  CSE_NAL_NetAddress SE_GetLimitedBroadcast() override { return CSE_NAL_NetAddress(0xFFFFFFFFu); }
};

// Low byte first whatever the host's byte order: 0x0201 is written as 01 02.
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool IsSkippedType(uint32_t type) {
  return type == IpHelper::SE_ADAPTER_PPP || type == IpHelper::SE_ADAPTER_LOOPBACK || type == IpHelper::SE_ADAPTER_SLIP;
}

}  // namespace

ISE_TBDiscoveryNetwork* ISE_TBDiscoveryNetwork::SE_CreateSystemNetwork() { return SE_Make<CSystemNetwork>().Detach(); }

// ---- construction ----

void CSE_TBDiscovery::BuildProbe(uint16_t kind, uint32_t type, uint8_t* out, uint32_t size) {
  // Clearing first leaves bytes 2 and 3 and everything from byte 8 on at zero. The new probe
  // therefore starts 01 02 00 00 03 00 00 00. The size must be at least 8.
  std::memset(out, 0, size);
  PutU16(out, kind);
  PutU32(out + 4, type);
}

CSE_TBDiscovery::CSE_TBDiscovery(ISE_SMData* finderId, uint32_t timeoutMs, ISE_SMExecContext* context,
                                 ISE_SMNotify* listener, uint8_t resend, uint8_t newProbeOnly,
                                 ISE_TBDiscoveryNetwork* network)
    : CSE_SMRequest(context, listener),
      m_timeout(timeoutMs == 0 ? kDefaultTimeoutMs : timeoutMs),
      m_resend(resend),
      m_newProbeOnly(newProbeOnly),
      m_network(network) {
  // The id is copied into an object of this request's own. If that object cannot be made,
  // m_finderId stays null and SE_CreateInstance detects it.
  if (finderId && ISE_SMData::SE_SMNewData(m_finderId.Out()) == 0 && m_finderId)
    m_finderId->SE_SetData(finderId->SE_Data(), finderId->SE_ActualLength());
  BuildProbe(0x0101, 2, m_probeOld, sizeof m_probeOld);
  BuildProbe(0x0201, 3, m_probeNew, sizeof m_probeNew);
  SE_SetTimeout(m_timeout);
}

CSE_TBDiscovery* CSE_TBDiscovery::SE_CreateInstance(ISE_SMData* finderId, uint32_t timeoutMs,
                                                    ISE_SMExecContext* context, ISE_SMNotify* listener,
                                                    uint8_t resend, const CSE_UAL_Desc8* target,
                                                    uint8_t newProbeOnly, ISE_TBDiscoveryNetwork* network,
                                                    SE_NAL::SE_NetMgrSlot* netSlot) {
  SE_Ref<ISE_TBDiscoveryNetwork> net(network);
  if (!net) net.Attach(ISE_TBDiscoveryNetwork::SE_CreateSystemNetwork());
  if (!net) return nullptr;
  auto init = [&](CSE_TBDiscovery* self) {
    self->m_net = netSlot ? netSlot : &SE::CSE_EngineContext::Default().NetMgrSlot();
    // Without this check a failed copy would look like a search without an id, which OnTimeout
    // ends as a success instead of reporting that the device was not found.
    if (finderId && !self->m_finderId) return false;
    if (target && target->Length() > 0) {
      self->m_target = *target;
      self->m_hasTarget = true;
    }
    return true;
  };
  return SE_MakeInit<CSE_TBDiscovery>(init, finderId, timeoutMs, context, listener, resend, newProbeOnly, net.Get())
      .Detach();
}

CSE_TBDiscovery::~CSE_TBDiscovery() {
  if (SE_Context()) SE_Context()->SE_KillTimer(this, kResendTimerId);
  CloseAllSlots();
  m_records.clear();
}

SE_Result CSE_TBDiscovery::SE_Run() {
  {
    SE_OSAL::SE_LockGuard g(m_recordsLock);
    // Holds the request alive from the run until OnComplete drops the reference. A request that
    // has already completed takes none, because OnComplete is the place that releases it.
    if (!m_self && !SE_IsCompleted()) m_self = SE_Ref<CSE_TBDiscovery>(this);
  }
  return CSE_SMRequest::SE_Run();
}

// ---- results ----

SE_Result CSE_TBDiscovery::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  // Reading this property consumes it: each read removes the oldest record, so a listener can
  // repeat the read until it gets SE_TB_NO_MORE_REPLIES.
  if (id != kPropNextReply) return CSE_SMRequest::SE_GetProperty(id, value);
  SE_Ref<CTBDiscoveryInfo> record;
  {
    SE_OSAL::SE_LockGuard g(m_recordsLock);
    if (m_records.empty()) return SE::SE_TB_NO_MORE_REPLIES;
    record = std::move(m_records.front());
    m_records.erase(m_records.begin());
  }
  value = static_cast<ISE_BaseEx*>(record.Get());
  return SE::SE_SM_OK;
}

// The message carries the property id and not the record; the listener fetches the record through
// SE_GetProperty.
void CSE_TBDiscovery::NotifyListeners() {
  SE_Notify(static_cast<ISE_BaseEx*>(static_cast<CSE_SMRequest*>(this)), kMsgReplyQueued,
            static_cast<ISE_BaseEx*>(static_cast<CSE_SMRequest*>(this)), static_cast<uint32_t>(kPropNextReply));
}

void CSE_TBDiscovery::CompleteWithError(int32_t operation, SE_Result code, int32_t exCode) {
  SE_Ref<CSE_SMError> e = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(operation, code, exCode));
  SE_Complete(e.Get());
}

// ---- the run ----

void CSE_TBDiscovery::OnStart() {
  // Must be set before the first broadcast, because sending starts a receive whose time limit
  // TimeLeft computes from this tick.
  m_startTick = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  BroadcastDiscoveryMsg();
  // The broadcast may already have completed the request with an error, and a timer set after that
  // would outlive the cleanup in OnComplete.
  if (SE_IsCompleted() || !m_resend) return;
  SE_Result r = SE_Context() ? SE_Context()->SE_SetTimer(this, kResendTimerId, ResendPeriod(m_timeout)) : SE::SE_SM_FAIL;
  if (r != SE::SE_SM_OK) CompleteWithError(kOpTimer, SE::SE_TB_DISCOVERY_TIMER_REFUSED);
}

void CSE_TBDiscovery::BroadcastDiscoveryMsg() {
  std::vector<ISE_TBDiscoveryNetwork::SAdapter> adapters;
  if (!m_network || !m_network->SE_GetAdapters(adapters)) {
    CompleteWithError(kOpAdapters, SE::SE_TB_DISCOVERY_NO_ADAPTERS);
    return;
  }
  const CSE_NAL_NetAddress loopback("127.0.0.1");
  uint32_t sent = 0;
  // Adapters are probed only while the running total is at most 3. With two counted adapters and
  // no target the total goes 2, then 4, so the third round skips this loop and uses only the
  // limited broadcast below.
  if (m_probeTotal <= 3) {
    for (const auto& a : adapters) {
      if (IsSkippedType(a.type)) continue;
      if (a.address.GetIPAddressInteger() == 0 || a.address == loopback) continue;
      const CSE_NAL_NetAddress broadcast(a.address.GetIPAddressInteger() | ~a.mask.GetIPAddressInteger());
      if (SSlot* slot = SearchBroadCast(a.address, a.mask)) {
        if (!SendOrClose(*slot, broadcast)) continue;  // the adapter is not counted
      }
      ++sent;  // also when no slot was free
      if (m_hasTarget) {
        // After a successful send the slot is open, so this finds the same socket again; it is
        // null when no slot was free for the adapter.
        SSlot* again = SearchBroadCast(a.address, a.mask);
        if (again && SendOrClose(*again, CSE_NAL_NetAddress(m_target.Data()))) ++sent;
      }
    }
  }
  // Reached when no adapter was usable, when their sends all failed, or when the total has passed
  // the limit. Having no free slot counts as sent, so only a failed send leaves the count at zero.
  if (sent == 0) {
    SSlot* any = SearchBroadCast(CSE_NAL_NetAddress(), CSE_NAL_NetAddress());
    if (!any || SendOrClose(*any, m_network->SE_GetLimitedBroadcast())) sent = 1;
  }
  m_probeTotal += sent;
  // The total spans all rounds, so a later round that sends nothing does not end a discovery whose
  // earlier probes may still be answered.
  if (m_probeTotal == 0) CompleteWithError(kOpSend, SE::SE_TB_DISCOVERY_NOTHING_SENT);
}

// Prefers the open slot of the same adapter so that later rounds reuse its socket. Otherwise it
// labels a closed slot with the address and mask but does not open it; SendRxPacket does that.
// Returns null when all slots are open for other adapters.
CSE_TBDiscovery::SSlot* CSE_TBDiscovery::SearchBroadCast(const CSE_NAL_NetAddress& address,
                                                         const CSE_NAL_NetAddress& mask) {
  for (SSlot& s : m_slots)
    if (s.open && s.address == address && s.mask == mask) return &s;
  for (SSlot& s : m_slots) {
    if (!s.open) {
      s.address = address;
      s.mask = mask;
      return &s;
    }
  }
  return nullptr;
}

// Opens the slot's socket on first use, sends one probe and starts the first receive. On failure
// it leaves the slot partly set up, and SendOrClose undoes that.
SE_Result CSE_TBDiscovery::SendRxPacket(SSlot& slot, const CSE_NAL_NetAddress& destination) {
  if (!slot.connection) {
    if (ISE_NAL_NetMgr::SE_Init(*m_net) != SE_NAL::SE_NAL_OK) return SE_NAL::SE_NAL_FAIL;
    // Set directly after SE_Init succeeds, so that CloseSlot balances it with one SE_Cleanup even
    // if creating, configuring or binding the connection then fails.
    slot.open = 1;
    SE_NAL::ISE_NAL_BaseConn* c =
        ISE_NAL_NetMgr::SE_CreateConnection(*m_net, ISE_NAL_NetMgr::SE_NAL_PROTO_UDP, *this, &slot);
    if (!c) return SE_NAL::SE_NAL_FAIL;
    slot.connection = static_cast<SE_NAL::ISE_NAL_UdpConn*>(c);
    // Broadcasting must be enabled before the send. Binding to the adapter's own address with port
    // 0 lets the system choose the port.
    if (slot.connection->SE_SetOption(ISE_NAL_NetMgr::SE_NAL_OPT_BROADCAST, 1) != SE_NAL::SE_NAL_OK ||
        slot.connection->SE_Bind(CSE_NAL_SockAddress(slot.address, 0)) != SE_NAL::SE_NAL_OK)
      return SE_NAL::SE_NAL_FAIL;
  }
  // Kept in the slot because OnSecondProbe takes the address from here and changes only the port.
  slot.destination = CSE_NAL_SockAddress(destination, m_newProbeOnly ? kPortNew : kPortOld);
  SE_Result r = m_newProbeOnly ? slot.connection->SE_SendTo(reinterpret_cast<const char*>(m_probeNew),
                                                             sizeof m_probeNew, slot.destination,
                                                             static_cast<int32_t>(m_timeout))
                               : slot.connection->SE_SendTo(reinterpret_cast<const char*>(m_probeOld),
                                                             sizeof m_probeOld, slot.destination,
                                                             static_cast<int32_t>(m_timeout));
  if (r != SE_NAL::SE_NAL_OK) return r;
  // Only the first send starts a receive; afterwards OnReply restarts it. The slot has one buffer,
  // so a resend must not start a second receive into it.
  if (slot.firstSend) {
    slot.firstSend = 0;
    StartReceive(slot);  // a receive that cannot start is not a failed send
  }
  return SE_NAL::SE_NAL_OK;
}

bool CSE_TBDiscovery::SendOrClose(SSlot& slot, const CSE_NAL_NetAddress& destination) {
  SE_Result r = SendRxPacket(slot, destination);
  if (r == SE_NAL::SE_NAL_OK) return true;
  // A busy connection stays open for a later round, though this send still counts as failed. Any
  // other failure closes the slot and makes it available to another adapter.
  if (r != SE_NAL::SE_NAL_BUSY && slot.open) CloseSlot(slot);
  return false;
}

// Can be called repeatedly on the same slot: the connection and open checks make a second call
// harmless, which matters because both OnComplete and the destructor close all slots.
void CSE_TBDiscovery::CloseSlot(SSlot& slot) {
  if (slot.connection) {
    ISE_NAL_NetMgr::SE_CloseConnection(slot.connection);  // no callback of it comes after this
    slot.connection = nullptr;
  }
  if (slot.open) ISE_NAL_NetMgr::SE_Cleanup(*m_net);
  slot.open = 0;
  // A socket opened again later needs its own first receive.
  slot.firstSend = 1;
}

void CSE_TBDiscovery::CloseAllSlots() {
  for (SSlot& s : m_slots) CloseSlot(s);
}

int32_t CSE_TBDiscovery::TimeLeft() const {
  // Unsigned subtraction stays correct when the tick counter wraps: start 0xFFFFFFF0 and now 0x10
  // give 32 ms used.
  uint32_t used = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() - m_startTick;
  return used >= m_timeout ? 0 : static_cast<int32_t>(m_timeout - used);
}

// Each receive gets only the time that remains, so a restarted one does not run past the
// discovery: with a timeout of 5000 and 1200 used, it waits at most 3800 ms. Returns false once
// the time is up.
bool CSE_TBDiscovery::StartReceive(SSlot& slot) {
  int32_t left = TimeLeft();
  if (!slot.connection || left <= 0) return false;
  // Clears the previous reply, so a shorter one is not followed by leftover bytes.
  std::memset(slot.buffer, 0, sizeof slot.buffer);
  return slot.connection->SE_RecvFrom(reinterpret_cast<char*>(slot.buffer), sizeof slot.buffer, left) ==
         SE_NAL::SE_NAL_OK;
}

// Turns the pointer given to SE_CreateConnection back into a slot number, or -1 if it belongs to
// no slot.
int32_t CSE_TBDiscovery::SlotIndex(const void* data) const {
  for (uint32_t i = 0; i < kSlots; ++i)
    if (data == &m_slots[i]) return static_cast<int32_t>(i);
  return -1;
}

// ---- network thread ----

void CSE_TBDiscovery::PostFromNetwork(SE_SMCall call) {
  ISE_SMExecContext* context = SE_Context();
  if (!context) return;
  // A context that has ended takes nothing; the quit ends the request.
  context->SE_PostCall(static_cast<ISE_BaseEx*>(static_cast<CSE_SMRequest*>(this)), std::move(call));
}

void CSE_TBDiscovery::OnSendTo(void* data, SE_NAL::ISE_NAL_BaseConn&, int32_t bytes, int32_t result) {
  int32_t index = SlotIndex(data);
  if (index < 0 || result != SE_NAL::SE_NAL_OK || SE_IsCompleted()) return;
  // Only a completed send of exactly the old probe's size leads to the new probe.
  if (bytes != static_cast<int32_t>(sizeof m_probeOld)) return;
  const uint32_t slot = static_cast<uint32_t>(index);
  PostFromNetwork([this, slot] { OnSecondProbe(slot); });
}

void CSE_TBDiscovery::OnRecvFrom(void* data, SE_NAL::ISE_NAL_BaseConn&, CSE_NAL_SockAddress& sender, int32_t bytes,
                                 int32_t result) {
  int32_t index = SlotIndex(data);
  if (index < 0 || SE_IsCompleted()) return;
  // A time-out or any other failure ends receiving on this slot.
  if (result != SE_NAL::SE_NAL_OK || bytes < 0) return;
  // The sender and buffer can stay in the slot while the call is queued, because OnReply starts
  // the next receive only after it has read both. The posted call needs just the index and length.
  m_slots[index].lastFrom = sender;
  const uint32_t slot = static_cast<uint32_t>(index), length = static_cast<uint32_t>(bytes);
  PostFromNetwork([this, slot, length] { OnReply(slot, length); });
}

// ---- framework thread ----

SE_Result CSE_TBDiscovery::OnNotify(SParams& p) {
  ISE_BaseEx* context = SE_Context() ? static_cast<ISE_BaseEx*>(SE_Context()) : nullptr;
  if (context && p.sender == context && p.messageId == SE_SMMsg::kTimer && p.value == kResendTimerId) {
    // A tick may still be delivered after completion; it is consumed without sending, since a
    // broadcast would open sockets again.
    if (!SE_IsCompleted()) BroadcastDiscoveryMsg();
    return SE::SE_SM_OK;
  }
  return CSE_SMRequest::OnNotify(p);
}

void CSE_TBDiscovery::OnSecondProbe(uint32_t index) {
  // Checked again here because the request may have completed, or the slot been closed, between
  // the post and this call.
  if (index >= kSlots || SE_IsCompleted()) return;
  SSlot& slot = m_slots[index];
  if (!slot.connection) return;
  CSE_NAL_SockAddress to(slot.destination.GetNetAddress(), kPortNew);
  slot.connection->SE_SendTo(reinterpret_cast<const char*>(m_probeNew), sizeof m_probeNew, to,
                             static_cast<int32_t>(m_timeout));
}

void CSE_TBDiscovery::OnReply(uint32_t index, uint32_t length) {
  if (index >= kSlots || SE_IsCompleted()) return;
  SSlot& slot = m_slots[index];
  if (OnDeviceResponse(slot, length)) {
    SE_Complete(nullptr);
    return;
  }
  // Receiving goes on after a reply that could not be parsed or did not match. If no time is left
  // nothing starts, and OnTimeout ends the run.
  StartReceive(slot);
}

// Turns a slot's buffer into a record and returns true only if it is acceptable and carries the
// wanted finder id, which ends the search. Without a finder id it returns false, so replies are
// collected until the time-out.
bool CSE_TBDiscovery::OnDeviceResponse(const SSlot& slot, uint32_t length) {
  if (length > sizeof slot.buffer) length = sizeof slot.buffer;
  SE_Ref<CTBDiscoveryInfo> record = SE_Ref<CTBDiscoveryInfo>::Adopt(
      CTBDiscoveryInfo::GetInstance(slot.address.GetIPAddressInteger(), slot.lastFrom.GetNetAddress().GetIPAddressInteger(),
                                    reinterpret_cast<const int8_t*>(slot.buffer), length));
  if (!record) return false;
  if (record->IsAcceptable()) {
    // The lock covers only the queue and is released before NotifyListeners, as a listener reading
    // the next reply takes the same lock. When the queue is full the record is dropped from it,
    // but can still be the match.
    SE_OSAL::SE_LockGuard g(m_recordsLock);
    if (m_records.size() < kMaxRecords) m_records.push_back(record);
  }
  bool found = false;
  if (m_finderId && ISE_SMData::SE_SMDataCompare(m_finderId.Get(), record->FinderId()) == 1) {
    if (record->IsAcceptable()) {
      m_candidate.Reset();
      SE_SetData(static_cast<ISE_BaseEx*>(record.Get()));
      found = true;
    } else {
      // A matching device that is not acceptable is held back while an acceptable reply may still
      // come; OnTimeout delivers it if none does. A later one replaces an earlier one.
      m_candidate = record;
    }
  }
  // Sent even when nothing was queued, so a listener must expect SE_TB_NO_MORE_REPLIES.
  NotifyListeners();
  return found;
}

// Running out of time is the normal, successful end when no finder id was given. With an id, a
// held candidate is delivered as the result; without a candidate the request fails as device not
// found.
void CSE_TBDiscovery::OnTimeout() {
  if (!m_finderId) {
    SE_Complete(nullptr);
    return;
  }
  if (m_candidate) {
    SE_Ref<CTBDiscoveryInfo> candidate = std::move(m_candidate);
    {
      SE_OSAL::SE_LockGuard g(m_recordsLock);
      // The candidate was never queued, as OnDeviceResponse queues only acceptable records. It is
      // added here without the kMaxRecords limit, so the result is not lost when the queue is
      // full.
      m_records.push_back(candidate);
    }
    SE_SetData(static_cast<ISE_BaseEx*>(candidate.Get()));
    NotifyListeners();
    SE_Complete(nullptr);
    return;
  }
  CompleteWithError(kOpNotFound, SE::SE_SM_TIMED_OUT, SE::SE_TB_EX_DEVICE_NOT_FOUND);
}

// The context is quitting: a cancel posted now might never be delivered, so the discovery ends here, on
// the context's thread, exactly as the cancel would end it.
void CSE_TBDiscovery::OnExecQuit() { CompleteWithError(kOpCancel, SE::SE_SM_CANCELLED); }

void CSE_TBDiscovery::OnComplete() {
  // The timer and sockets are stopped before the base class completes, so no resend or socket
  // callback follows.
  if (SE_Context()) SE_Context()->SE_KillTimer(this, kResendTimerId);
  CloseAllSlots();
  CSE_SMRequest::OnComplete();
  // Declared outside the locked block so that it is released after the guard. Were the last
  // reference dropped inside, the guard would unlock a lock already destroyed with the object.
  SE_Ref<CSE_TBDiscovery> self;
  {
    SE_OSAL::SE_LockGuard g(m_recordsLock);
    self = std::move(m_self);
  }
  // self may be the last reference: nothing of this object is touched after it goes.
}
