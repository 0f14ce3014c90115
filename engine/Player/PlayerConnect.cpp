// The road from Start to a running stream and back through Stop: checking the request, choosing how to
// reach the device, opening the device session, the firmware check, the IR keys and channel that may go
// out before streaming, starting the stream, input configuration loads, and stopping.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Player/Player.h"
#include "Player/Tavrabox.h"
#include "RCIL/RemoteCommand.h"
#include "RCIL/RemoteControl.h"
#include "SM/BoxProps.h"
#include "TBIL/DeviceTables.h"

using SE::SE_Result;
using namespace SE_PlayerFlag;

namespace {

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;
constexpr SE_Result kNoDevice = SE::SE_PLAYER_NO_MORE;  // 0x80070002: record or device missing
constexpr SE_Result kMissingUser = SE::SE_PLAYER_TAKEOVER_REFUSED;  // 0x80070008
constexpr SE_Result kMissingPassword = SE::SE_Code(0x80070009);
constexpr SE_Result kOtherDevice = SE::SE_Code(0x8007000d);

// Device-session and record properties used here.
namespace Prop {
constexpr int32_t Product = 200;
constexpr int32_t FinderId = 201;
constexpr int32_t Address = 202;
constexpr int32_t Port = 203;
constexpr int32_t ByFinderId = 205;
constexpr int32_t User = 206;
constexpr int32_t Password = 207;
constexpr int32_t FoundOnLan = 208;
constexpr int32_t LongKind = 230;
constexpr int32_t Zodu = 240;
constexpr int32_t HttpResponse = 241;
constexpr int32_t DeviceRecord = 251;
constexpr int32_t ConnStatus = 252;
constexpr int32_t CurrentInput = 254;
// Input number i is read as property 256 + i, so with kMaxInputs at 16 the ids run from 256 to
// 271.
constexpr int32_t FirstInput = 256;
constexpr int32_t Firmware = 301;
constexpr int32_t Build = 302;
constexpr int32_t ActualStreamMode = 2007;
constexpr int32_t StreamState = 2100;
constexpr int32_t RawData = 2102;
}  // namespace Prop

// StopPlayer leaves the media object alone when the start flags hold any of these bits.
constexpr uint32_t kNoMediaChain = SE::_SStartParams::kConnectOnly | SE::_SStartParams::kRawStreamData | 0x80;
// This is both the size of the key buffer in SendIRCommandsBeforeStartStrm and the limit of the
// loop in ExtractComands, which gets a bare pointer and cannot check the size itself.
constexpr uint32_t kMaxKeys = 118;
constexpr int32_t kMaxInputs = 16;
constexpr uint32_t kCloseMs = 7000;

// A null set counts as a failed read, so callers can pass the device or stream without testing it
// first.
bool Read(ISE_SMPropSet* set, int32_t id, CSE_SMValue& v) { return set && SE::SE_Succeeded(set->SE_GetProperty(id, v)); }

uint32_t ReadNumber(ISE_SMPropSet* set, int32_t id, uint32_t def) {
  CSE_SMValue v;
  return Read(set, id, v) ? static_cast<uint32_t>(v) : def;
}

// A text property that is readable and not empty; a record that has no such property at all passes
// (a device record answers an empty text as not set, which fails).
bool TextPresentOrAbsent(ISE_SMPropSet* record, int32_t id) {
  CSE_SMValue v;
  const SE_Result r = record->SE_GetProperty(id, v);
  if (SE::SE_Failed(r)) return r == SE::SE_PLAYER_NO_SUCH_PROPERTY;
  const CSE_UAL_Desc16* w = v;
  const CSE_UAL_Desc8* a = v;
  return (w && w->Length() > 0) || (a && a->Length() > 0);
}

// A missing source fails like an unreadable property, but the target must not be null.
SE_Result Copy(ISE_SMPropSet* from, ISE_SMPropSet* to, int32_t id) {
  CSE_SMValue v;
  if (!Read(from, id, v)) return kFail;
  return SE::SE_Failed(to->SE_SetProperty(id, v)) ? kFail : kOk;
}

}  // namespace

// ---- predicates ----

bool CRuvuvIvizudImpl::IsConnected() { return ReadNumber(m_device.Get(), Prop::ConnStatus, 0) == 2; }

bool CRuvuvIvizudImpl::IsStreaming() {
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
  return ReadNumber(stream.Get(), Prop::StreamState, 0) == 2;
}

bool CRuvuvIvizudImpl::IsTuner() {
  ISE_TBInput* raw = nullptr;
  if (!GetInputByIndex(-1, &raw)) return false;
  SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(raw);
  return input->IsTuner();
}

uint32_t CRuvuvIvizudImpl::GetActualStreamMode() { return ReadNumber(m_device.Get(), Prop::ActualStreamMode, 0); }

bool CRuvuvIvizudImpl::WantedNotStopping() const { return ShouldStartProceed(); }

// A negative index means the current input. On success the caller receives a reference, which
// callers here take over with Adopt; on failure out is not written.
uint8_t CRuvuvIvizudImpl::GetInputByIndex(int32_t index, ISE_TBInput** out) {
  if (!m_device || !out) return 0;
  CSE_SMValue v;
  const int32_t id = index < 0 ? Prop::CurrentInput : Prop::FirstInput + index;
  if (m_device->SE_GetProperty(id, v) != SE::SE_SM_OK || !v.GetBase()) return 0;
  SE_Ref<ISE_TBInput> input = SE_QueryInterface<ISE_TBInput>(v.GetBase(), SE_IID::TBInput);
  if (!input) return 0;
  *out = input.Detach();
  return 1;
}

// ---- Start ----

SE_Result CRuvuvIvizudImpl::Start(const SE::_SStartParams& params, SE::ISE_Tavrabox** out) {
  SE::ISE_TB_BoxProps* record = params.m_boxProps;
  // A takeover is refused unless the record's user is exactly "admin". The test comes before any
  // state is changed, so a refused request leaves a running session as it was.
  if (params.m_flags & SE::_SStartParams::kTakeOver) {
    CSE_SMValue user;
    const CSE_UAL_Desc16* text = nullptr;
    if (record && SE::SE_Succeeded(record->SE_GetProperty(Prop::User, user))) text = user;
    if (!text || CSE_UAL_Desc8(text->Data()) != "admin") return SE::SE_PLAYER_TAKEOVER_REFUSED;
  }
  m_lastFailureReason = 200;
  m_connectFailHint = 0;
  m_inputUpdatePending = 0;
  if (!m_device) return kFail;

  if (!m_box) {
    // The box is made on the first Start that finds none and is reused by later ones.
    m_box.Attach(CTavraBoxImpl::SE_Create(this, m_device.Get()));
    if (m_box) {
      // The facade keeps the remote; the player reaches it through the facade.
      SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote;
      m_box->GetRemoteControl(remote.Out());
    }
  }
  // The caller gets the box with its own reference before the busy checks, so out can be filled
  // even when Start then returns an error.
  if (out && m_box) {
    m_box->AddRef();
    *out = m_box.Get();
  }

  if (PendingRequest(SE_PlayerReq::Open) || PendingRequest(SE_PlayerReq::StreamStart) ||
      PendingRequest(SE_PlayerReq::StreamStop) || PendingRequest(SE_PlayerReq::Close))
    return SE::SE_PLAYER_BUSY;
  const bool connected = IsConnected();
  // SessionWanted without a connection means that an earlier request is still on its way to the
  // device.
  if ((m_flags.load() & StartInProgress) || ((m_flags.load() & SessionWanted) && !connected))
    return SE::SE_PLAYER_BUSY;

  if (!connected) {
    m_flags.fetch_and(~InputLoaded);
    if (m_logAnalytics) m_logAnalytics->SE_EnableLogging(7, 1);
    if (m_analyticsHelper) m_analyticsHelper->ResetAllFields();
  } else if (!(m_startFlags.load() & SE::_SStartParams::kConnectOnly)) {
    if (m_logAnalytics) m_logAnalytics->SE_EnableLogging(7, 1);
  }

  m_flags.fetch_and(~StoppedIdle);
  {
    SE_OSAL::SE_LockGuard g(m_textLock);
    // Both states follow the same steps: 0 nothing to send, 1 waiting to be sent, 2 sent and
    // waiting for the reply, 3 answered, 4 answered with a failure. A new Start sets them back to
    // 0 or 1 from the stored texts, which are read under the lock.
    m_channelState = m_channel.Length() != 0 ? 1 : 0;
    m_irState = (m_irCodes.Length() != 0 || m_irKeyNames.Length() != 0) ? 1 : 0;
  }
  // With kConnectOnly the flag stays 0, which keeps the pre-start code and the reply handlers from
  // starting a stream.
  m_preStartActions = (params.m_flags & SE::_SStartParams::kConnectOnly) ? 0 : 1;
  m_startFlags = params.m_flags;
  // Bit 2 of the flags becomes the property's 0 or 1: flags of 4 give (4 >> 2) & 1 = 1.
  if (SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream()))
    stream->SE_SetProperty(Prop::RawData, CSE_SMValue(static_cast<uint32_t>((params.m_flags >> 2) & 1)));

  const uint32_t state = ReadNumber(m_device.Get(), Prop::ConnStatus, 0);
  if (m_analyticsHelper) m_analyticsHelper->LogPersistentFields();

  // A session is already open or on its way, so it is reused if the record names the same device.
  // The comparison is by finder id or by address, whichever the record connects with.
  if (state == 1 || state == 2) {
    if (!record) return kFail;
    const int32_t id = ReadNumber(record, Prop::ByFinderId, 0) ? Prop::FinderId : Prop::Address;
    CSE_SMValue mine;
    CSE_SMValue theirs;
    if (!Read(m_device.Get(), id, mine) || !Read(record, id, theirs)) return kFail;
    bool same = false;
    if (id == Prop::FinderId) {
      same = mine == theirs;
    } else {
      const CSE_UAL_Desc16* a = mine;
      const CSE_UAL_Desc16* b = theirs;
      // Addresses are compared as wide texts, and a missing text on either side counts as a
      // different device.
      same = a && b && *a == *b;
    }
    if (!same) return kOtherDevice;
    if (params.m_flags & SE::_SStartParams::kConnectOnly) return kOk;
    if (IsStreaming()) return kOk;
    m_flags.fetch_or(StartInProgress);
    if (m_flags.load() & StreamBusy) {
      uint8_t changed = 0;
      SE_Result r = ChangeCredentials(record, changed);
      // If the credentials changed, the stream is not started here; only unchanged ones lead
      // straight to StartStream.
      if (!changed) r = StartStream();
      return r;
    }
    const SE_Result ir = SendIRCommandsBeforeStartStrm();
    const SE_Result channel = m_channelState.load() == 1 ? SetChannelBeforeStart() : kFail;
    // The stream starts at once only if neither the keys nor the channel went out. Otherwise the
    // reply handlers start it when nothing is waiting any more.
    if (SE::SE_Failed(ir) && SE::SE_Failed(channel) && m_preStartActions.load() && WantedNotStopping()) StartStream();
    return kOk;
  }

  // Success means that the connection was set going, not that the device answered. After a failure
  // SessionWanted has to be cleared, because ConnectByID may set it before a later step fails, for
  // example on a missing user; left set, it would make the next Start return busy.
  const SE_Result r = Connect(record);
  if (SE::SE_Failed(r))
    m_flags.fetch_and(~SessionWanted);
  else
    m_flags.fetch_or(StartInProgress);
  return r;
}

void CRuvuvIvizudImpl::SetConnectFlags() {
  uint32_t f = m_flags.load();
  // Clearing and setting happen in one atomic exchange, so other threads do not see the state in
  // between. When the exchange fails, f is reloaded with the current flags and the new value is
  // worked out again.
  while (!m_flags.compare_exchange_weak(f, (f & ~ConnectClears) | SessionWanted)) {
  }
}

SE_Result CRuvuvIvizudImpl::Connect(SE::ISE_TB_BoxProps* record) {
  if (!record || !m_device) return SE::SE_PLAYER_BAD_ARG;
  CSE_SMValue byId;
  CSE_SMValue finderId;
  // Both properties are required, even for a connection by address, since the finder id is always
  // given to the session.
  if (!Read(record, Prop::ByFinderId, byId) || !Read(record, Prop::FinderId, finderId)) return kFail;
  if (m_analyticsHelper) m_analyticsHelper->LogFinderID(finderId);
  if (SE::SE_Failed(m_device->SE_SetProperty(Prop::FinderId, finderId))) return kFail;
  // This property and the next are optional: a record without them still connects, so the results
  // are ignored.
  Copy(record, m_device.Get(), Prop::Zodu);
  Copy(record, m_device.Get(), Prop::HttpResponse);
  if (static_cast<uint32_t>(byId)) {
    UpdateStatus(1);
    return ConnectByID(record);
  }
  UpdateStatus(2);
  return MakeDirectConnection(record);
}

SE_Result CRuvuvIvizudImpl::MakeDirectConnection(SE::ISE_TB_BoxProps* record) {
  if (!record || !m_device) return kNoDevice;
  // ConnectToLanBox may have left a device record in the session; it is cleared before the address
  // and credentials are set one by one.
  if (SE::SE_Failed(m_device->SE_SetProperty(Prop::DeviceRecord, CSE_SMValue()))) return kFail;
  // All four values are required. A failure returns before SetConnectFlags, so the session is not
  // marked as wanted.
  for (int32_t id : {Prop::Address, Prop::Port, Prop::User, Prop::Password})
    if (SE::SE_Failed(Copy(record, m_device.Get(), id))) return kFail;
  if (SE::SE_Failed(m_device->SE_SetProperty(Prop::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0))))) return kFail;
  SetConnectFlags();
  DoConnect();
  return kOk;
}

SE_Result CRuvuvIvizudImpl::ConnectByID(SE::ISE_TB_BoxProps* record) {
  if (!record || !m_device) return kNoDevice;
  CSE_SMValue lan;
  if (!Read(record, Prop::FoundOnLan, lan)) return kFail;
  // A record already marked as found on the local network needs no discovery and goes straight to
  // the LAN connection.
  if (static_cast<uint32_t>(lan)) {
    m_device->SE_SetProperty(Prop::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0)));
    SetConnectFlags();
    return ConnectToLanBox(record);
  }
  CSE_SMValue finderId;
  if (!Read(record, Prop::FinderId, finderId)) return kFail;
  m_device->InitHealthCheckRequest();
  SE_Result r = m_device->InitWanDiscovery(finderId.GetData());
  if (m_startFlags.load() & SE::_SStartParams::kLanFirst) {
    // DoAutoConnect takes the same lock, so it cannot run between the start of the discovery and
    // the storing of the record below, which would leave it without a record to connect to.
    SE_OSAL::SE_LockGuard g(m_connectLock);
    SetConnectFlags();
    if (m_lists->BeginDiscoveryForConnect()) {
      r = m_lists->DiscoverLocalInternal(finderId.GetData(), 1000, 1);
      // Busy means that a discovery is already running, and its end serves this connection just as
      // well.
      if (r == SE::SE_PLAYER_BUSY) r = kOk;
    }
    m_autoConnectRecord = SE_Ref<SE::ISE_TB_BoxProps>(record);
    return r;
  }
  // Without kLanFirst the result of the WAN discovery call is not used; ConnectToBox decides the
  // outcome.
  SetConnectFlags();
  return ConnectToBox(record);
}

SE_Result CRuvuvIvizudImpl::ConnectToBox(SE::ISE_TB_BoxProps* record) {
  CSE_SMValue finderId;
  if (!Read(record, Prop::FinderId, finderId)) return kFail;
  const uint32_t flags = m_startFlags.load();
  if (!(flags & SE::_SStartParams::kSkipDiscovery)) {
    if (SE_Ref<SE::ISE_TB_BoxProps> entry = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(m_lists->FindDiscoveredBox(finderId))) {
      // ConnectToLanBox hands the discovered entry itself to the session, so the caller's
      // credentials have to be put into it first. The results can be ignored because that method
      // checks both texts.
      Copy(record, entry.Get(), Prop::User);
      Copy(record, entry.Get(), Prop::Password);
      CSE_SMValue lan;
      const SE_Result r = entry->SE_GetProperty(Prop::FoundOnLan, lan);
      if (r != kOk) return r;
      if (static_cast<uint32_t>(lan) == 1) return ConnectToLanBox(entry.Get());
      if (flags & SE::_SStartParams::kNoWan) return SE::SE_PLAYER_WAN_NOT_ALLOWED;
      // The WAN path uses the caller's record, not the discovered entry.
      return ConnectToWanBox(record);
    }
  }
  if (flags & SE::_SStartParams::kNoWan) return SE::SE_PLAYER_WAN_NOT_ALLOWED;
  return ConnectToWanBox(record);
}

SE_Result CRuvuvIvizudImpl::ConnectToLanBox(SE::ISE_TB_BoxProps* entry) {
  if (!m_device || !entry) return kFail;
  m_device->SE_SetProperty(Prop::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0)));
  // The session gets the record as an object here, while ConnectToWanBox clears it and copies
  // single properties instead. The two methods also set ByFinderId to opposite values, so each
  // undoes what the other left.
  m_device->SE_SetProperty(Prop::DeviceRecord, CSE_SMValue(static_cast<ISE_BaseEx*>(entry)));
  if (m_analyticsHelper) {
    CSE_SMValue product;
    if (Read(entry, Prop::Product, product)) {
      m_device->SE_SetProperty(Prop::Product, product);
      m_analyticsHelper->LogTBProductId();
    }
  }
  if (!TextPresentOrAbsent(entry, Prop::User)) return kMissingUser;
  if (!TextPresentOrAbsent(entry, Prop::Password)) return kMissingPassword;
  DoConnect();
  return kOk;
}

SE_Result CRuvuvIvizudImpl::ConnectToWanBox(SE::ISE_TB_BoxProps* record) {
  if (!m_device || !record) return kFail;
  m_device->SE_SetProperty(Prop::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
  m_device->SE_SetProperty(Prop::DeviceRecord, CSE_SMValue());
  if (SE::SE_Failed(Copy(record, m_device.Get(), Prop::FinderId))) return kFail;
  // The user and the password fail with codes of their own, so the caller can tell which is
  // missing; DoAutoConnect reports a missing password as 3.
  if (SE::SE_Failed(Copy(record, m_device.Get(), Prop::User))) return kMissingUser;
  if (SE::SE_Failed(Copy(record, m_device.Get(), Prop::Password))) return kMissingPassword;
  DoConnect();
  return kOk;
}

// This only posts the message. The device is opened later in ProcessDoConnect, so kOk says nothing
// about the connection.
SE_Result CRuvuvIvizudImpl::DoConnect() {
  PostSelf(SE_PlayerMsg::DoConnect, 0);
  return kOk;
}

SE_Result CRuvuvIvizudImpl::ProcessDoConnect() {
  if (!m_device) return kFail;
  ISE_SMRequest* raw = nullptr;
  m_device->SE_Open(m_mailBox.Get(), &raw);
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  // The open finishes later. While the request is kept under this slot, Start answers busy.
  const SE_Result r = SE_KeepRequest(SE_PlayerReq::Open, request.Get());
  m_flags.fetch_or(OpenOutstanding);
  return r;
}

void CRuvuvIvizudImpl::DoAutoConnect() {
  SE_Ref<SE::ISE_TB_BoxProps> record;
  {
    SE_OSAL::SE_LockGuard g(m_connectLock);
    // A false answer means that no connection is waiting for the discovery, so there is nothing to
    // do.
    if (!m_lists->EndDiscoveryForConnect()) return;
    if (!WantedNotStopping()) return;
    // The record is taken out under the lock and used after it is released. Moving it empties the
    // member, so the same record is not connected twice.
    record = std::move(m_autoConnectRecord);
  }
  const SE_Result r = record ? ConnectToBox(record.Get()) : kFail;
  SE_Ref<SE::ISE_Events> events = Events();
  if (SE::SE_Failed(r) && events) {
    FlushCommonFields();
    // The flags are cleared before the callback; otherwise a Start made from inside it would be
    // refused as busy.
    m_flags.fetch_and(~(SessionWanted | StartInProgress));
    // A missing password becomes 3 and a forbidden WAN connection 54. Other failures, a missing
    // user or record among them, become 1.
    events->OnOperationComplete(1, r == kMissingPassword ? 3 : (r == SE::SE_PLAYER_WAN_NOT_ALLOWED ? 54 : 1));
  }
}

SE_Result CRuvuvIvizudImpl::ChangeCredentials(ISE_SMPropSet* record, uint8_t& changed) {
  if (!record || !m_device) {
    changed = m_credentialsChanged.load();
    return kFail;
  }
  bool differs = false;
  SE_Result r = kOk;
  for (int32_t id : {Prop::User, Prop::Password}) {
    CSE_SMValue next;
    CSE_SMValue now;
    // A value the record cannot give is skipped, so the session keeps its own.
    if (!Read(record, id, next)) continue;
    Read(m_device.Get(), id, now);
    if (!(now == next)) differs = true;
    r = SE::SE_Failed(m_device->SE_SetProperty(id, next)) ? kFail : kOk;
  }
  // A change noted earlier in m_credentialsChanged counts as well, even if the texts now match
  // those in the session.
  changed = (differs || m_credentialsChanged.load()) ? 1 : 0;
  if (changed && m_mailBox) {
    ISE_SMRequest* raw = nullptr;
    m_device->SE_ChangeSessionCredentials(m_mailBox.Get(), &raw);
    if (raw) {
      SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
      SE_KeepRequest(SE_PlayerReq::Credentials, request.Get());
      r = kOk;
    }
  }
  return r;
}

// ---- the stream ----

SE_Result CRuvuvIvizudImpl::StartStream() {
  // The stream session is made on demand. The reference taken for this test is dropped at once,
  // and the next line fetches the stream again, whether it was there before or has just been made.
  if (!SE_Ref<ISE_TBStream>::Adopt(SE_GetStream()) && SE::SE_Failed(CreateStreamSession())) return kFail;
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
  SE_Result r = kOk;
  // The pre-start actions are over once a start is under way. The flag is cleared before the request is
  // made: a Start on the user interface's thread makes it, and its completion (which looks at the flag
  // to decide whether to start again) may be handled on the engine thread before this call returns.
  const uint8_t preStart = m_preStartActions.exchange(0);
  // If a start is already pending, no second request is made and the call succeeds.
  if (!PendingRequest(SE_PlayerReq::StreamStart)) {
    ClearMediaInfo();
    ISE_SMRequest* raw = nullptr;
    const uint32_t mode = (m_startFlags.load() & SE::_SStartParams::kTakeOver) ? 2 : 0;
    stream->SE_Start(mode, m_device.Get(), m_mailBox.Get(), &raw, m_media.get());
    if (raw) {
      SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
      r = SE_KeepRequest(SE_PlayerReq::StreamStart, request.Get());
    } else {
      r = kFail;
    }
  }
  if (SE::SE_Failed(r)) {
    // The start did not get under way, so the flag goes back to its old value and a later reply
    // can still try again.
    m_preStartActions = preStart;
    return r;
  }
  // An input update was put off until the stream start; it now loads the configuration of all
  // inputs.
  if (m_inputUpdatePending.load() == 1) OnCurrentInputUpdate(1, 0);
  return r;
}

SE_Result CRuvuvIvizudImpl::SetChannelBeforeStart() {
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote;
  if (m_box) remote.Attach(m_box->SE_GetRemoteControlEx());
  CSE_UAL_Desc16 channel;
  {
    SE_OSAL::SE_LockGuard g(m_textLock);
    // The text is copied so that the remote is not called with the lock held.
    channel = m_channel;
  }
  SE_Result r = remote ? remote->SetChannel(channel, 1, 1) : kFail;
  // If the channel is already the right one, there is no change to wait for. Treating this as a
  // failure sets the state to 0, so the stream does not wait for a reply.
  if (r == SE::SE_PLAYER_SAME_CHANNEL) r = kFail;
  m_channelState = SE::SE_Succeeded(r) ? 2 : 0;
  return r;
}

void CRuvuvIvizudImpl::DoPreStartStreamActions() {
  const SE_Result ir = SendIRCommandsBeforeStartStrm();
  const SE_Result channel = m_channelState.load() == 1 ? SetChannelBeforeStart() : kFail;
  if (m_channelState.load() != 2) m_channelState = 0;
  // Something was sent, so the start is left to the reply handlers.
  if (SE::SE_Succeeded(ir) || SE::SE_Succeeded(channel)) return;
  if (m_preStartActions.load() && WantedNotStopping()) StartStream();
}

SE_Result CRuvuvIvizudImpl::SendIRCommandsBeforeStartStrm() {
  // The state leaves 1 in the first attempt, so the keys go out at most once for each Start.
  if (m_irState.load() != 1) return kFail;
  CSE_UAL_Desc16 codes;
  CSE_UAL_Desc16 names;
  {
    SE_OSAL::SE_LockGuard g(m_textLock);
    codes = m_irCodes;
    names = m_irKeyNames;
  }
  const bool asNumbers = codes.Length() != 0;
  uint8_t keys[kMaxKeys];
  uint32_t count = 0;
  // Codes take precedence: the key names are used only when the code text is empty. Success alone
  // is not enough, since a text of unknown names gives a count of 0.
  SE_Result r = ExtractComands(asNumbers ? codes : names, asNumbers ? 1 : 0, keys, count);
  if (SE::SE_Succeeded(r) && count >= 1) {
    SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote;
    if (m_box) remote.Attach(m_box->SE_GetRemoteControlEx());
    r = remote ? remote->SendCommand(keys, count, 1) : kFail;
  } else {
    r = kFail;
  }
  m_irState = SE::SE_Succeeded(r) ? 2 : 0;
  return SE::SE_Succeeded(r) ? kOk : kFail;
}

SE_Result CRuvuvIvizudImpl::ExtractComands(const CSE_UAL_Desc16& text, uint8_t asNumbers, uint8_t* codes,
                                           uint32_t& count) {
  count = 0;
  CSE_UAL_Desc8 narrow(text.Data());
  if (narrow.Length() == 0) return kFail;
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote;
  if (!asNumbers && m_box) remote.Attach(m_box->SE_GetRemoteControlEx());
  const char* p = narrow.Data();
  // Keys beyond kMaxKeys are ignored without an error. A trailing comma adds no key, because the
  // loop stops at the end of the text.
  while (*p && count < kMaxKeys) {
    const char* end = std::strchr(p, ',');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    const CSE_UAL_Desc8 piece(p, static_cast<uint32_t>(n));
    if (asNumbers) {
      // Numbers are reduced to one byte: "12,300" gives 12 and 44. An empty piece between two
      // commas gives 0.
      codes[count++] = static_cast<uint8_t>(std::strtol(piece.Data() ? piece.Data() : "0", nullptr, 10) % 256);
    } else if (remote) {
      // A name the remote does not know is skipped and the rest are still used.
      if (auto command = SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(remote->GetCommandByFunction(piece)))
        codes[count++] = command->GetCode();
    }
    if (!end) break;
    p = end + 1;
  }
  return kOk;
}

void CRuvuvIvizudImpl::HandleSendCmdBeforeStrmStartResp(uint8_t failed) {
  m_irState = failed ? 4 : 3;
  // A failed reply does not hold the stream back. If both were sent and this reply comes first,
  // the channel state is still 2 and nothing starts; the channel's reply then finds this state at
  // 3 or 4 and starts the stream. StartStream clears m_preStartActions, which prevents a second
  // start.
  if (m_channelState.load() != 2 && m_preStartActions.load() && WantedNotStopping()) StartStream();
}

void CRuvuvIvizudImpl::HandleSetChBeforeStrmStartResp(uint8_t failed) {
  m_channelState = failed ? 4 : 3;
  if (m_irState.load() != 2 && m_preStartActions.load() && WantedNotStopping()) StartStream();
}

// ---- the firmware check ----

CSE_UAL_Desc8 CRuvuvIvizudImpl::CompatibilityKey(uint32_t product) {
  // The position in the table is the product number, so the order must not change: 0 gives
  // "min-firmware-alder" and 19 gives "min-firmware-pecan-913". From 20 on, the word comes from
  // MapProductSignature, and an empty key means that none was found.
  static const char* const kWords[] = {"alder",   "birch",  "rowan",  "cedar",   "dogwood", "aspen",    "tmodem",
                                       "linden",  "birch-hd", "sequoia", "linden-hd", "larch", "etavra", "juniper",
                                       "maple",   "ginkgo", "pecan",  "olive",   "hazel",   "pecan-913"};
  CSE_UAL_Desc8 key("min-firmware-");
  if (product < sizeof kWords / sizeof kWords[0]) {
    key += kWords[product];
    return key;
  }
  CSE_UAL_Desc8 word("");
  if (SE::SE_Failed(MapProductSignature(product, word)) || word.Length() == 0) return CSE_UAL_Desc8("");
  key += word;
  return key;
}

bool CRuvuvIvizudImpl::ConvertFwVerfromStrtoUInt32(const CSE_UAL_Desc8& text, uint32_t& version, uint32_t& build) {
  if (!text.Data()) return false;
  uint32_t parts[3] = {0, 0, 0};
  int count = 0;
  const char* p = text.Data();
  while (count < 3) {
    parts[count++] = static_cast<uint32_t>(std::strtoul(p, nullptr, 10));
    const char* dot = std::strchr(p, '.');
    if (!dot) break;
    p = dot + 1;
  }
  // Three parts are required, and the outputs are not written when there are fewer. Anything after
  // the third part is ignored.
  if (count < 3) return false;
  // The first part goes into the upper 16 bits and the second into the lower: "2.5.120" gives 2 *
  // 65536 + 5 = 131077 and build 120.
  version = parts[0] * 65536u + (parts[1] % 65536u);
  build = parts[2];
  return true;
}

uint32_t CRuvuvIvizudImpl::CompatibilityBits(uint32_t firmware, uint32_t build, const CSE_UAL_Desc8& minimum,
                                             int32_t allowed, int32_t legacy) {
  const uint32_t base = legacy != 0 ? 4 : 0;
  uint32_t result = 0;
  // Without a minimum the result is 4 whatever legacy says. With one, 0x10 means that the firmware
  // is new enough and 0x8 that it is too old. With minimum "2.5.120", version 131077 and build
  // 119, legacy 0 and allowed 0, the result is 0x8 | 0x2 = 0xa.
  if (minimum.Length() == 0) {
    result = 4;
  } else {
    uint32_t minVersion = 0;
    uint32_t minBuild = 0;
    if (!ConvertFwVerfromStrtoUInt32(minimum, minVersion, minBuild))
      result = base;
    else if (firmware > minVersion || (firmware == minVersion && build >= minBuild))
      result = base | 0x10;
    else
      result = base | 0x8;
  }
  if (allowed == 0) result |= 0x2;
  return result;
}

uint32_t CRuvuvIvizudImpl::CheckTavraBoxCompatibility() {
  if (!m_device) return 0;
  uint32_t product = 0;
  uint32_t firmware = 0;
  uint32_t build = 0;
  if (IsConnected()) {
    product = ReadNumber(m_device.Get(), Prop::Product, 0);
    firmware = ReadNumber(m_device.Get(), Prop::Firmware, 0);
    build = ReadNumber(m_device.Get(), Prop::Build, 0);
  } else {
    // Without a connection the check falls back on the last properties the session remembers.
    _tsLastBoxProp_ last;
    m_device->SE_GetLastBoxProperties(last);
    product = last.m_product;
    firmware = last.m_version;
    build = last.m_build;
  }
  // Without a firmware version or build there is nothing to compare, and 0 is returned with no bit
  // set.
  if (firmware == 0 || build == 0) return 0;
  const CSE_UAL_Desc8 key = CompatibilityKey(product);
  // A product without a key is measured against "0.0.0", which any non-zero version passes, so the
  // result is 0x10.
  if (key.Length() == 0) return CompatibilityBits(firmware, build, CSE_UAL_Desc8("0.0.0"), 1, 0);
  ISE_ConfigService* service = m_configService.Get();
  CSE_UAL_Desc8 minimum("");
  CSE_UAL_Desc8 allowed("");
  CSE_UAL_Desc8 legacy("");
  ISE_ConfigService::GetResourceInfo(service, "streaming-compatibility", key, "content", minimum);
  ISE_ConfigService::GetResourceInfo(service, "streaming-compatibility", key, "streaming-allowed", allowed);
  ISE_ConfigService::GetResourceInfo(service, "streaming-compatibility", key, "legacy-box", legacy);
  // A missing entry allows streaming, and on the next line it means not legacy.
  const int32_t allowedValue = allowed.Length() ? static_cast<int32_t>(std::strtol(allowed.Data(), nullptr, 10)) : 1;
  const int32_t legacyValue = legacy.Length() ? static_cast<int32_t>(std::strtol(legacy.Data(), nullptr, 10)) : 0;
  return CompatibilityBits(firmware, build, minimum, allowedValue, legacyValue);
}

// ---- inputs ----

void CRuvuvIvizudImpl::OnCurrentInputUpdate(uint8_t loadAll, uint8_t force) {
  if (!m_device) return;
  const uint32_t n = ReadNumber(m_device.Get(), Prop::Zodu, 0);
  CSE_SMValue probe;
  if (m_device->SE_GetProperty(Prop::CurrentInput, probe) != SE::SE_SM_OK) return;
  ISE_TBInput* raw = nullptr;
  if (!GetInputByIndex(-1, &raw)) return;
  SE_Ref<ISE_TBInput> current = SE_Ref<ISE_TBInput>::Adopt(raw);
  if (loadAll == 1) {
    for (int32_t i = 0; i < kMaxInputs; ++i) {
      ISE_TBInput* other = nullptr;
      // The inputs are numbered without gaps here: the first index that gives none ends the loop.
      if (!GetInputByIndex(i, &other)) break;
      SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(other);
      // The other inputs are loaded without a mailbox or a kept request, so their completion is
      // not followed. The current input is left out when n is at least 1, as it gets its own
      // request below.
      if (n < 1 || input.Get() != current.Get()) input->SE_LoadConfig(4095, nullptr, nullptr);
    }
    m_inputUpdatePending = 0;
  }
  // The current input's configuration: the whole selection when nothing was loaded with the open (or a
  // reload is forced), otherwise only what changes. The input is held for the whole step, and a forced
  // reload asks once.
  ISE_SMRequest* req = nullptr;
  if (n == 0 || force == 1) {
    const uint32_t mask = ReadNumber(m_device.Get(), Prop::LongKind, 0) == 1 ? 0x3000u : 0xfc03000u;
    current->SE_LoadConfig(mask, m_mailBox.Get(), &req);
  } else {
    current->SE_LoadConfig(0, m_mailBox.Get(), &req);
  }
  if (req) {
    SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(req);
    SE_KeepRequest(SE_PlayerReq::CurrentInputConfig, request.Get());
  }
}

// ---- stopping ----

SE_Result CRuvuvIvizudImpl::Stop(int32_t code) {
  // DoAutoConnect checks whether it may go on under this lock, so a stop is seen either before
  // that check or after the record has been taken.
  SE_OSAL::SE_LockGuard g(m_connectLock);
  // Bit 0 of the code decides in Disconnect whether the device session is kept.
  m_stopCode = static_cast<uint32_t>(code);
  m_credentialsChanged = 0;
  m_flags.fetch_and(~(StartInProgress | StoppedIdle | StreamBusy));
  if (m_analyticsHelper) {
    m_analyticsHelper->StopTimer();
    if (IsConnected()) m_analyticsHelper->LogStreamData();
  }
  m_counters.lastTick = 0;
  if (!(m_flags.load() & SessionWanted)) return kFail;
  const uint32_t before = m_flags.fetch_or(StopRequested);
  // A stop is already under way. The new code has been stored, but the clean-up and the message
  // are not repeated.
  if (before & Stopping) return kOk;
  CancelAllRemoteCmdTimers();
  CancelTunerPause();
  if (m_box)
    if (SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote = SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx>::Adopt(m_box->SE_GetRemoteControlEx()))
      remote->CleanUp();
  m_flags.fetch_or(Stopping);
  PostSelf(SE_PlayerMsg::StopPlayer, 1);
  return kOk;
}

SE_Result CRuvuvIvizudImpl::StopPlayer(uint8_t keepPending) {
  m_flags.fetch_and(~StartInProgress);
  m_flags.fetch_or(Stopping);
  CancelTunerPause();
  const bool outstanding = PendingRequest(SE_PlayerReq::StreamStop) || PendingRequest(SE_PlayerReq::Close);
  if (keepPending == 0) {
    // A call with keepPending 0 forgets the stop code, so bit 0 is clear and Disconnect closes the
    // device session as well.
    m_stopCode = 0;
    UpdateStatus(10);
    if (m_analyticsHelper) {
      m_analyticsHelper->StopTimer();
      if (IsConnected()) m_analyticsHelper->LogStreamData();
    }
    m_counters.lastTick = 0;
    if (!outstanding) m_flags.fetch_or(StoppedIdle);
  }
  if (outstanding) {
    if (keepPending == 0) return SE::SE_PLAYER_BUSY;
    // The first call that finds a stop or close outstanding marks another stop as pending and
    // succeeds; further ones return busy while the mark is set.
    if (m_stopPending.exchange(1)) return SE::SE_PLAYER_BUSY;
    return kOk;
  }
  m_stopPending = keepPending;
  // The media object is stopped only if this start used it: not in stream mode 1 and not with any
  // of the kNoMediaChain flags.
  if (GetActualStreamMode() != 1 && !(m_startFlags.load() & kNoMediaChain)) {
    m_headerReceived = 0;
    if (m_media) m_media->Stop();
  }
  Disconnect();
  return kOk;
}

void CRuvuvIvizudImpl::Disconnect() {
  SE_CancelIRandChannelChangeReqs();
  if (SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream())) {
    ISE_SMRequest* raw = nullptr;
    stream->SE_Stop(m_mailBox.Get(), &raw);
    if (raw) {
      SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
      SE_KeepRequest(SE_PlayerReq::StreamStop, request.Get());
    }
  }
  // An odd stop code keeps the device session: 1 stops just the stream, while 0 or 2 goes on to
  // close the device too.
  const bool keep = (m_stopCode.load() & 1) != 0;
  SE_SetFlags(KeepSession, keep ? 1 : 0);
  if (!m_device || keep) return;
  FlushCommonFields();
  ISE_SMRequest* raw = nullptr;
  m_device->SE_Close(kCloseMs, m_mailBox.Get(), &raw);
  if (raw) {
    SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
    // While this request is pending, Start returns busy and StopPlayer does not begin a second
    // close.
    SE_KeepRequest(SE_PlayerReq::Close, request.Get());
  }
}

SE_Result CRuvuvIvizudImpl::SE_RestartStream(uint8_t mode) {
  if (!m_device) return kFail;
  ISE_SMRequest* raw = nullptr;
  m_device->SE_RestartStream(mode, m_mailBox.Get(), &raw);
  // No request means that the restart was not begun. Otherwise it is tracked under its own slot,
  // which is not among those Start checks for busy.
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  return SE_KeepRequest(SE_PlayerReq::Restart, request.Get());
}
