// Player operations whose full work is not built yet, and the small ones the connect and dispatch roads
// need now. What each answers until it is built:
//   - properties: the player's own values (221, 501, 506, 510-513, 521, 522, 524, 2005), the forwarding
//     to the device session, the stream session, the analytics and the connected-device facade; the rows
//     read from the media chain answer 0x80070000;
//   - device lists, local discovery and the device-list lookup: 0x80070000, and no discovery runs (a start
//     that asks for the local network first therefore fails at once);
//   - device events: the queue is drained and every event is dropped;
//   - remote control: key sequences and tuner channel changes are queued as device requests (without the
//     10-second channel-change timer); the remote control is not configured for the input
//     (InitializeRemoteCtrl answers 0x80070000);
//   - account-service results: the login status is kept, the rest is dropped.
#include <cstdio>

#include "C2P2/C2P2Client.h"
#include "Player/Player.h"
#include "Player/Tavrabox.h"
#include "SM/PlayerResults.h"
#include "SM/SMResults.h"
#include "UAL/Utils.h"

using SE::SE_Result;

namespace {

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;
// Answered by Pause, GetPosition and SetPosition. It is a different code from kFail, so a caller
// can tell an operation that live playback does not have from one that was tried and failed.
constexpr SE_Result kNotSupported = SE::SE_Code(0x70001);
constexpr int32_t kFieldErrorCode = 5616;

// Folds a component's result into the player's two codes: what SE_Failed counts as a failure
// becomes kFail, everything else kOk. The component's own code is lost here, so a method whose
// caller needs it must return the result unfolded.
SE_Result BySign(SE_Result r) { return SE::SE_Failed(r) ? kFail : kOk; }

bool IsOneOf(int32_t id, std::initializer_list<int32_t> ids) {
  for (int32_t i : ids)
    if (i == id) return true;
  return false;
}

}  // namespace

// ---- properties ----

SE_Result CRuvuvIvizudImpl::SE_SetProperty(int32_t id, CSE_SMValue value) {
  // SE_SetBool writes to a plain byte, so the atomic is copied out, converted into and stored
  // back. What ends up in the field is whatever SE_SetBool left in v, and the caller learns of a
  // failed conversion only from the result.
  auto flag = [&](std::atomic<uint8_t>& field) {
    uint8_t v = field.load();
    const SE_Result r = ::SE_SetBool(v, value);
    field = v;
    return BySign(r);
  };
  // The text properties are strings and cannot be atomics like the flags. They are written under
  // m_textLock, which the getter of 501 takes as well.
  auto text = [&](CSE_UAL_Desc16& field) {
    std::lock_guard<std::mutex> g(m_textLock);
    return BySign(::SE_SetString(field, value));
  };
  // These ids go to the device session unchanged and are tested before the switch, so a case added
  // below for one of them would never be reached.
  if (IsOneOf(id, {213, 226, 228, 229, 295, 503, 504, 526, 2024, 2025, 5510, 5513, 5515}))
    return m_device ? BySign(m_device->SE_SetProperty(id, value)) : kFail;
  switch (id) {
    case 2005:
      // Kept before the device is looked at: without a device session the call answers kFail, yet
      // SE_GetProperty(2005) returns the new value.
      m_prop2005 = static_cast<uint32_t>(value);
      return m_device ? BySign(m_device->SE_SetProperty(id, value)) : kFail;
    case 220:
      // The library knows this property under its own id, 112.
      return m_library ? BySign(m_library->SE_SetProperty(112, value)) : kFail;
    case 221: return flag(m_updateAccessTime);
    case 501: return text(m_remoteDirectory);
    case 506: return flag(m_favourites);
    case 510: return flag(m_unconfiguredAllowed);
    case 511: return text(m_channel);
    case 512: return text(m_irKeyNames);
    case 513: return text(m_irCodes);
    case 522: return flag(m_remoteSetting);
    case 2001:
    case 2102:
    case 2110: {
      // SE_GetStream hands over a reference, so it is adopted, not counted again, and is released
      // on return.
      SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
      return stream ? BySign(stream->SE_SetProperty(id, value)) : kFail;
    }
    case 5501:
    case 5502:
      return m_logAnalytics ? BySign(m_logAnalytics->SE_SetProperty(id, value)) : kFail;
    case 5511:
      return m_analyticsHelper ? BySign(m_analyticsHelper->SetUUID(value)) : kFail;
    case 5519:
      return m_analyticsHelper ? BySign(m_analyticsHelper->SE_SetProperty(id, value)) : kFail;
    case 5514:
      // Stored in the analytics under field 5587, not under the property's own id.
      return m_logAnalytics ? BySign(m_logAnalytics->SE_SetProperty(5587, value)) : kFail;
    default:
      break;
  }
  if (id >= 5520 && id <= 5524) {
    // Indexed by id - 5520, and the fields are not in ascending order: 5521 gives index 1 and
    // field 5621, 5523 gives index 3 and field 5624. The order of the entries must be kept.
    static const int32_t kFields[] = {5625, 5621, 5622, 5624, 5623};
    if (!m_logAnalytics) return kFail;
    // The analytics' result is ignored and the device session's decides the answer. Without
    // analytics the method has already returned, so the device does not get the value either.
    m_logAnalytics->SE_SetProperty(kFields[id - 5520], value);
    return m_device ? BySign(m_device->SE_SetProperty(id, value)) : kFail;
  }
  return kFail;
}

SE_Result CRuvuvIvizudImpl::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  if (IsOneOf(id, {213, 225, 227, 230, 233, 243, 2006, 2007, 2022, 5504, 5509, 5512, 5516, 5517, 5518}))
    return m_device ? BySign(m_device->SE_GetProperty(id, value)) : kFail;
  switch (id) {
    case 502:
      // Unlike the device rows above, 502 also needs an established connection; a device session
      // alone is not enough.
      if (!m_device || !IsConnected()) return kFail;
      return BySign(m_device->SE_GetProperty(id, value));
    case 501: {
      std::lock_guard<std::mutex> g(m_textLock);
      // The directory is kept as 16-bit text but answered as 8-bit text. When none was set, the
      // data directory of the configuration is answered instead, so a caller cannot tell from the
      // value which of the two it got.
      CSE_UAL_Desc8 text(m_remoteDirectory.Data());
      if (text.Length() == 0) text = m_config.m_httpData.m_dataDirectory;
      value = text;
      return kOk;
    }
    case 506: value = static_cast<uint32_t>(m_favourites.load()); return kOk;
    case 521: value = m_lastFailureReason.load(); return kOk;
    case 524: value = m_connectFailHint.load(); return kOk;
    case 2005: value = m_prop2005.load(); return kOk;
    case 2001:
    case 2002: {
      SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
      return stream ? BySign(stream->SE_GetProperty(id, value)) : kFail;
    }
    case 5503:
      return m_logAnalytics ? BySign(m_logAnalytics->SE_GetProperty(id, value)) : kFail;
    case 217:
    case 218:
    case 219:
    case 242: {
      // Covers the run 217 to 219: 217 gives 5005, 218 gives 5001 and 219 gives 5007. 242 is
      // picked out before the table is indexed, because 242 - 217 = 25 would lie far past its
      // three entries.
      static const int32_t kPeer[] = {5005, 5001, 5007};
      const int32_t peerId = id == 242 ? 5011 : kPeer[id - 217];
      return m_peerIdentity ? BySign(m_peerIdentity->SE_GetProperty(peerId, value)) : kFail;
    }
    default:
      break;
  }
  // Rows answered by the media chain are not built yet.
  if (IsOneOf(id, {223, 224, 505, 507, 508, 515, 516, 517, 2003, 2004, 2008, 2009, 2010, 2011, 2012, 2013, 2014, 2015}))
    return kFail;
  // Any id not claimed above goes to the box facade, and its result is returned as it is, not
  // folded by BySign.
  return m_box ? m_box->SE_GetProperty(id, value) : kFail;
}

// ---- playback operations the live player does not support ----

SE_Result CRuvuvIvizudImpl::Pause(uint8_t) { return kNotSupported; }
// The three outputs are not written, so a caller must look at the result before reading them.
SE_Result CRuvuvIvizudImpl::GetPosition(uint32_t&, uint32_t&, uint32_t&) { return kNotSupported; }
SE_Result CRuvuvIvizudImpl::SetPosition(uint32_t) { return kNotSupported; }

// ---- the stream's callbacks ----

void CRuvuvIvizudImpl::OnStreamData(const uint8_t* bytes, uint32_t length) {
  if (!(m_startFlags.load() & SE::_SStartParams::kRawStreamData)) return;
  // The sink is held by reference for the length of the call, so it cannot be freed while it is
  // handling the bytes.
  if (SE_Ref<SE::ISE_Events> events = Events()) events->OnStreamData(bytes, length);
}

void CRuvuvIvizudImpl::OnNewBuffer(SE_UAL::ISE_UAL_CircularBuffer* buffer) {
  // Any one of these three bits means the start wants no media chain: the buffer is then not kept
  // and no start is posted.
  if (m_startFlags.load() & (SE::_SStartParams::kConnectOnly | SE::_SStartParams::kRawStreamData | 0x80)) return;
  {
    // The ring is stored before StartMedia is posted, so the handler of that message finds it. The
    // lock covers the store alone and is released before posting.
    SE_OSAL::SE_LockGuard g(m_requestLock.Get());
    m_circularBuffer = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>(buffer);
  }
  PostSelf(SE_PlayerMsg::StartMedia, 0);
}

// ---- self messages of the parts not built yet ----

void CRuvuvIvizudImpl::OnPendingSelfMessage(const SE::SMailBoxMessage& m) {
  if (m.messageId == SE_PlayerMsg::StartMedia) {
    StartMediaEngine();
    CSE_SMValue level;
    if (m_logAnalytics && SE::SE_Succeeded(SE_GetProperty(505, level))) m_logAnalytics->SE_SetProperty(5605, level);
  }
}

// ---- device events ----

void CRuvuvIvizudImpl::OnDeviceNotification() {
  if (!m_device) return;
  m_device->SE_GetEventMask();
  // Empties the queue in one go, ending at the first answer that is not SE_SM_OK or carries no
  // event. Each event arrives with a reference that has to be released here.
  for (;;) {
    ISE_SMPropSet* event = nullptr;
    if (m_device->SE_GetEvent(&event) != SE::SE_SM_OK || !event) break;
    event->ReleaseRef();
  }
}

// ---- device lists and discovery ----

SE_Result CRuvuvIvizudImpl::GetTavraboxDirectory(uint32_t, ISE_SMData*, uint32_t, uint8_t) { return kFail; }
SE_Result CRuvuvIvizudImpl::DiscoverLocal(ISE_SMData*, uint32_t, uint8_t, uint8_t) { return kFail; }
SE_Result CRuvuvIvizudImpl::DiscoverLocalInternal(ISE_SMData*, uint32_t, uint8_t) { return kFail; }
SE_Result CRuvuvIvizudImpl::SE_DiscoverVornexBoxes() { return kFail; }
void CRuvuvIvizudImpl::OnDiscoveryRequest(ISE_SMRequest*, ISE_SMError*) {}
void CRuvuvIvizudImpl::OnNotify(SE_HTTP_CLIENT::ISE_HttpClientReq*) {}
SE::ISE_TB_BoxProps* CRuvuvIvizudImpl::FindDiscoveredBox(const CSE_SMValue&) { return nullptr; }

// ---- remote control ----

SE_Result CRuvuvIvizudImpl::InitializeRemoteCtrl() { return kFail; }
void CRuvuvIvizudImpl::CancelAllRemoteCmdTimers() {}
SE_Result CRuvuvIvizudImpl::HandleChannelChange(uint32_t&, uint8_t) { return kFail; }
void CRuvuvIvizudImpl::SE_OnTimerTask(SE_OSAL::SE_TimerId) {}

// Flushes the chain, lets the input create the tuner request, subscribes this player to its
// completion through the mailbox and then files the request in an array.
SE_Result CRuvuvIvizudImpl::SwitchTunerChannel(ISE_TBInput* input, int32_t major, int32_t minor,
                                               ISE_TBInput::tagTunerControl control, uint8_t flush,
                                               uint8_t channelChange) {
  if (!input || !m_mailBox) return kFail;
  Flush();
  ISE_SMRequest* raw = nullptr;
  input->SE_SwitchToChannel(flush, &raw, m_mailBox.Get(), static_cast<uint32_t>(major), minor, control);
  // Success is judged by whether a request came back; the input's own result is not looked at.
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  // Subscribing comes before filing: if it fails, the method returns early, the adopted reference
  // is released, and neither the array nor the change counter has been touched.
  const SE_Result r = m_mailBox->SubscribeReader(this, static_cast<ISE_BaseEx*>(request.Get()), 0);
  if (SE::SE_Failed(r)) return r;
  // Slot 0 holds channel changes and slot 1 other remote commands; slot 2 is used by
  // SE_SendPvtMsgReq.
  const int32_t array = channelChange ? 0 : 1;
  if (channelChange) m_channelChangeCount++;
  SE_OSAL::SE_LockGuard g(m_requestLock.Get());
  // SE_Append answers 0 on success, and the array then owns the reference, hence the Detach.
  // Otherwise the reference stays with the local variable and is released on return.
  if (m_arrays[array] && m_arrays[array]->SE_Append(request.Get()) == 0) request.Detach();
  return r;
}

// Takes the same road as SwitchTunerChannel with a key sequence in place of a tuner command. A
// sequence that changes the channel is filed in slot 0 and counted as a change; any other goes to
// slot 1.
SE_Result CRuvuvIvizudImpl::SendIRCommands(ISE_TBInput* input, const ISE_TBInput::SKeyInfo* keys, uint32_t count,
                                           uint8_t flush, uint8_t channelChange) {
  if (!input || !m_mailBox) return kFail;
  Flush();
  ISE_SMRequest* raw = nullptr;
  input->SE_SendKeys(keys, static_cast<int32_t>(count), flush, m_mailBox.Get(), &raw);
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  const SE_Result r = m_mailBox->SubscribeReader(this, static_cast<ISE_BaseEx*>(request.Get()), 0);
  if (SE::SE_Failed(r)) return r;
  const int32_t array = channelChange ? 0 : 1;
  if (channelChange) m_channelChangeCount++;
  SE_OSAL::SE_LockGuard g(m_requestLock.Get());
  if (m_arrays[array] && m_arrays[array]->SE_Append(request.Get()) == 0) request.Detach();
  return r;
}

void CRuvuvIvizudImpl::OnRemoteDataRefresh(uint8_t ok) {
  // Nothing is posted once the player is being uninitialised. Otherwise ok travels as the
  // message's value.
  if (!(m_flags.load() & SE_PlayerFlag::UnInitialising)) PostSelf(SE_PlayerMsg::RemoteRefresh, ok);
}

void CRuvuvIvizudImpl::OnRemoteDownloadProg(int32_t) {
  // The progress figure is not passed on; the message only signals that there was progress.
  if (!(m_flags.load() & SE_PlayerFlag::UnInitialising)) PostSelf(SE_PlayerMsg::RemoteProgress, 0);
}

// ---- private messages, copy-to/play-to, analytics requests ----

SE_Result CRuvuvIvizudImpl::SE_CreatePvtMsgReq(ISE_SMPropSet** out) {
  if (!out) return kFail;
  // The new set's reference goes to the caller, who has to release it.
  CSE_SMPropSet* set = CSE_SMPropSet::SE_CreateInstance();
  if (!set) return kFail;
  *out = set;
  return kOk;
}

SE_Result CRuvuvIvizudImpl::SE_SendPvtMsgReq(ISE_SMPropSet* message) {
  if (!m_device || !m_mailBox) return kFail;
  ISE_SMRequest* raw = nullptr;
  m_device->SE_SendPvtMessage(message, m_mailBox.Get(), &raw);
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  m_mailBox->SubscribeReader(this, static_cast<ISE_BaseEx*>(request.Get()), 0);
  SE_OSAL::SE_LockGuard g(m_requestLock.Get());
  // As with the remote commands, the reference passes to the array only when SE_Append answers 0.
  if (m_arrays[2] && m_arrays[2]->SE_Append(request.Get()) == 0) request.Detach();
  return kOk;
}

SE_Result CRuvuvIvizudImpl::SE_GetC2P2Client(SE_C2P2::ISE_C2P2Client** out) {
  if (!out) return kFail;
  *out = SE_C2P2::CSE_C2P2Client::SE_GetInstance();
  return *out ? kOk : kFail;
}

SE_Result CRuvuvIvizudImpl::SE_LogField(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& value, int32_t mask,
                                        uint8_t dynamic) {
  if (!m_logAnalytics) return kFail;
  const uint32_t m = static_cast<uint32_t>(mask);
  // Only the exact value 1 selects a dynamic field; any other value, 2 included, gives a static
  // one.
  const ISE_LogAnalytics::_LOGGER_FIELD_TYPE_E_ type =
      dynamic == 1 ? ISE_LogAnalytics::SE_FIELD_DYNAMIC : ISE_LogAnalytics::SE_FIELD_STATIC;
  return BySign(m_logAnalytics->LogStats(name, CSE_SMValue(value), m, type));
}

SE_Result CRuvuvIvizudImpl::SE_SendAnalytics(int32_t flags, uint8_t noSend, _teSEAnalyticsUserState,
                                             CSE_UAL_Desc8* copyFile) {
  // Clears just these two bits in one atomic step, leaving the other flags as they are. It happens
  // even without analytics, where the call then answers kOk.
  m_flags.fetch_and(~(SE_PlayerFlag::InputLogged | SE_PlayerFlag::LineupLogged));
  if (!m_logAnalytics) return kOk;
  return BySign(m_logAnalytics->SE_SendData(static_cast<uint32_t>(flags), noSend, copyFile));
}

SE_Result CRuvuvIvizudImpl::SE_FlushAnalytics(int32_t mask) {
  if (!m_logAnalytics) return 0;
  // Returned unfolded, so the caller sees the analytics' own code.
  return m_logAnalytics->SE_FlushAnalyticsData(static_cast<uint32_t>(mask));
}

SE_Result CRuvuvIvizudImpl::SE_SendCachedAnalytics() {
  if (!m_logAnalytics) return kFail;
  const SE_Result r = m_logAnalytics->SE_SendCachedData();
  // Busy is let through so that a caller can tell it from a failure; every other result is folded
  // to kOk or kFail.
  return r == SE::SE_PLAYER_BUSY ? r : BySign(r);
}

void CRuvuvIvizudImpl::LogErrorContextAndCode(ISE_SMError* error) {
  if (!error || !m_logAnalytics) return;
  uint8_t context = static_cast<uint8_t>(error->SE_GetErrorScopeID());
  // Scope 3 is split further by operation: operation 0 is logged as context 21, operation 107 as
  // 20, and the rest stay 3.
  if (context == 3) {
    const int32_t op = error->SE_GetOperation();
    context = op == 0 ? 21 : (op == 107 ? 20 : 3);
  }
  if (m_analyticsHelper) m_analyticsHelper->LogErrorContext(context, error->SE_GetExOpCode());
  // The extended code wins when it is not zero; otherwise the plain code is logged.
  const int32_t code = error->SE_GetExCode() != 0 ? error->SE_GetExCode() : error->SE_GetCode();
  char text[21];
  // The cast makes a negative code print as its bit pattern: -2147024896 becomes 0x80070000. The
  // longest text is ten characters and the terminator, well within the buffer.
  std::snprintf(text, sizeof text, "0x%x", static_cast<uint32_t>(code));
  m_logAnalytics->SE_SetProperty(kFieldErrorCode, CSE_SMValue(CSE_UAL_Desc8(text)));
}

// ---- account-service glue ----

SE_Result CRuvuvIvizudImpl::GetRozerUrururer(SE::ISE_TACSession** out) {
  if (!out) return kFail;
  // The account session is made on first use, with this player as its listener, and kept for later
  // calls.
  if (!m_account) {
    m_account.Attach(SE::ISE_TACManager::SE_CreateTACSession(this));
    if (!m_account) return kFail;
  }
  // The view only checks that the session answers for interface 0: its reference is released at
  // once. The reference the caller receives is the one added to m_account just below.
  void* view = nullptr;
  if (SE::SE_Failed(m_account->SE_GetOtherInterface(0, &view)) || !view) return kFail;
  static_cast<ISE_BaseEx*>(view)->ReleaseRef();
  m_account->AddRef();
  *out = m_account.Get();
  return kOk;
}

void CRuvuvIvizudImpl::OnTACRequestComplete(SE::ETACOperationType, SE_Result, uint8_t, void*) {}
void CRuvuvIvizudImpl::OnTACBoxListComplete(SE_UAL::ISE_UAL_List*, SE_Result, uint8_t) {}
void CRuvuvIvizudImpl::OnTACFavUpdateComplete(CSE_UAL_Desc8&, ISE_SMPropSet*, SE::ETACUpdateType, SE_Result) {}
void CRuvuvIvizudImpl::OnGetChannelsComplete(SE::ISE_TACChannelList*, SE::ETACChannelListType, SE_Result, uint8_t) {}
void CRuvuvIvizudImpl::OnUpdateLogInStatus(uint8_t status) { m_loggedIn = status; }

SE_Result CRuvuvIvizudImpl::SetTACInfo(uint8_t clear) {
  if (!m_account) return kFail;
  // Copying needs both clear == 0 and a device session. Without a device the method takes the
  // clearing road at the end, whatever clear says.
  if (clear == 0 && m_device) {
    ISE_TBInput* raw = nullptr;
    // Only the answer at the end depends on have; the input itself is tested separately, and the
    // device and box values are copied even when there is no input.
    const bool have = GetInputByIndex(-1, &raw) != 0;
    SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(raw);
    if (input) {
      CSE_SMValue v;
      if (SE::SE_Succeeded(input->SE_GetProperty(4023, v))) {
        // The value may hold 16-bit or 8-bit text, and the conversion to a pointer shows which.
        // The account session is given 8-bit text in both cases.
        CSE_UAL_Desc8 lineup("");
        if (const CSE_UAL_Desc16* w = v) lineup = w->Data();
        else if (const CSE_UAL_Desc8* a = v) lineup = *a;
        m_account->SE_SetProperty(4023, CSE_SMValue(lineup));
      }
      if (SE::SE_Succeeded(input->SE_GetProperty(4002, v))) m_account->SE_SetProperty(4002, v);
    }
    // Property 201 is a byte array on the device side and is handed on as text; if reading or
    // converting fails, the account keeps what it had.
    CSE_SMValue finder;
    CSE_UAL_Desc8 hex;
    if (SE::SE_Succeeded(m_device->SE_GetProperty(201, finder)) &&
        SE::SE_Succeeded(SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(finder.GetData(), hex, 0)))
      m_account->SE_SetProperty(201, CSE_SMValue(hex));
    CSE_SMValue country;
    // Read from the box as 231 but stored in the account session as 4022.
    if (m_box && SE::SE_Succeeded(m_box->SE_GetProperty(231, country))) m_account->SE_SetProperty(4022, country);
    return have ? kOk : kFail;
  }
  m_account->SE_SetProperty(4023, CSE_SMValue(CSE_UAL_Desc8("")));
  m_account->SE_SetProperty(4002, CSE_SMValue(static_cast<uint32_t>(0)));
  m_account->SE_SetProperty(201, CSE_SMValue());
  return kOk;
}

SE_Result CRuvuvIvizudImpl::UpdateConnectedBoxAccessTime() { return kFail; }
SE_Result CRuvuvIvizudImpl::AutoUpdateFavourites() { return kFail; }
