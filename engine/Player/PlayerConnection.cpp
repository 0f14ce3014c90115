// The connection part: the connect roads from a start's device record to the device session's open, the
// credentials change, the firmware check and the IR keys and channel sent before the stream starts.
#include "Player/PlayerConnection.h"

#include <cstdlib>
#include <cstring>

#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Engine/StartParams.h"
#include "Player/PlayerValues.h"
#include "RCIL/RemoteCommand.h"
#include "SM/PropSet.h"
#include "TBIL/DeviceTables.h"

using SE::SE_Result;

namespace {

using SE_PlayerValues::Read;
using SE_PlayerValues::ReadNumber;

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;
constexpr SE_Result kNoDevice = SE::SE_PLAYER_NO_MORE;  // 0x80070002: record or device missing
constexpr SE_Result kMissingUser = SE::SE_PLAYER_TAKEOVER_REFUSED;  // 0x80070008
constexpr SE_Result kMissingPassword = SE::SE_Code(0x80070009);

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
constexpr int32_t Zodu = 240;
constexpr int32_t HttpResponse = 241;
constexpr int32_t DeviceRecord = 251;
constexpr int32_t Firmware = 301;
constexpr int32_t Build = 302;
}  // namespace Prop

// Size of the key buffer in SendIRCommandsBeforeStartStrm and the limit ExtractComands stops at;
// the two must stay the same, since ExtractComands gets no buffer length. Further keys in a longer
// list are dropped without an error.
constexpr uint32_t kMaxKeys = 118;

// A text property that is readable and not empty; a record that has no such property at all passes
// (a device record answers an empty text as not set, which fails).
bool TextPresentOrAbsent(ISE_SMPropSet* record, int32_t id) {
  CSE_SMValue v;
  const SE_Result r = record->SE_GetProperty(id, v);
  // Only the "no such property" code counts as absent; another read error makes the check fail.
  if (SE::SE_Failed(r)) return r == SE::SE_PLAYER_NO_SUCH_PROPERTY;
  // The text may be held as wide or as narrow characters, so both views are tried and one that
  // isn't empty is enough.
  const CSE_UAL_Desc16* w = v;
  const CSE_UAL_Desc8* a = v;
  return (w && w->Length() > 0) || (a && a->Length() > 0);
}

// A failed read and a failed write both give kFail. After a failed read the target is not touched
// and keeps its earlier value, which matters to the callers that ignore the result.
SE_Result Copy(ISE_SMPropSet* from, ISE_SMPropSet* to, int32_t id) {
  CSE_SMValue v;
  if (!Read(from, id, v)) return kFail;
  return SE::SE_Failed(to->SE_SetProperty(id, v)) ? kFail : kOk;
}

}  // namespace

// Runs the open that DoConnect posted. A message of this kind counts as handled even when the open
// fails, because the failure is reported here as start outcome 1 and not through the return value.
bool CPlayerConnection::OnMessage(const SE::SMailBoxMessage& message) {
  if (message.messageId != SE_PlayerMsg::DoConnect) return false;
  if (SE::SE_Failed(ProcessDoConnect())) {
    m_host.SE_FirePlayerEvent(SE_PlayerEvent::StartEnded);
    m_host.SE_FlushCommonFields();
    m_host.SE_ReportStartOutcome(1);
  }
  return true;
}

// ---- the connect roads ----

void CPlayerConnection::SetConnectFlags() { m_host.SE_FirePlayerEvent(SE_PlayerEvent::SessionWanted); }

// Entry to the connect roads. The finder id goes to the device first and is required even for a
// direct connection; the record's ByFinderId value then picks ConnectByID (not zero) or
// MakeDirectConnection (zero).
SE_Result CPlayerConnection::Connect(SE::ISE_TB_BoxProps* record) {
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host.SE_GetDeviceSession());
  if (!record || !device) return SE::SE_PLAYER_BAD_ARG;
  CSE_SMValue byId;
  CSE_SMValue finderId;
  if (!Read(record, Prop::ByFinderId, byId) || !Read(record, Prop::FinderId, finderId)) return kFail;
  if (SE_Ref<CAnalyticsHelper> analytics = m_host.SE_GetAnalytics()) analytics->LogFinderID(finderId);
  if (SE::SE_Failed(device->SE_SetProperty(Prop::FinderId, finderId))) return kFail;
  // These two are optional: their results are ignored, so a record without them still connects.
  Copy(record, device.Get(), Prop::Zodu);
  Copy(record, device.Get(), Prop::HttpResponse);
  if (static_cast<uint32_t>(byId)) {
    m_host.SE_UpdateStatus(1);
    return ConnectByID(record);
  }
  m_host.SE_UpdateStatus(2);
  return MakeDirectConnection(record);
}

// Connects by address and port, without discovery. Address, port, user and password must all be
// readable in the record; the first that can't be copied ends the attempt before anything is
// posted.
SE_Result CPlayerConnection::MakeDirectConnection(SE::ISE_TB_BoxProps* record) {
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host.SE_GetDeviceSession());
  if (!record || !device) return kNoDevice;
  // The empty value removes a device record that an earlier ConnectToLanBox may have put on the
  // session.
  if (SE::SE_Failed(device->SE_SetProperty(Prop::DeviceRecord, CSE_SMValue()))) return kFail;
  for (int32_t id : {Prop::Address, Prop::Port, Prop::User, Prop::Password})
    if (SE::SE_Failed(Copy(record, device.Get(), id))) return kFail;
  if (SE::SE_Failed(device->SE_SetProperty(Prop::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0))))) return kFail;
  SetConnectFlags();
  DoConnect();
  return kOk;
}

// Takes one of three roads: a record already marked as found on the LAN connects at once, the
// kLanFirst flag parks the record until a discovery ends, and otherwise ConnectToBox decides
// straight away.
SE_Result CPlayerConnection::ConnectByID(SE::ISE_TB_BoxProps* record) {
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host.SE_GetDeviceSession());
  if (!record || !device) return kNoDevice;
  CSE_SMValue lan;
  if (!Read(record, Prop::FoundOnLan, lan)) return kFail;
  if (static_cast<uint32_t>(lan)) {
    device->SE_SetProperty(Prop::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0)));
    SetConnectFlags();
    return ConnectToLanBox(record);
  }
  CSE_SMValue finderId;
  if (!Read(record, Prop::FinderId, finderId)) return kFail;
  device->InitHealthCheckRequest();
  // This result counts only on the kLanFirst road, and there only if no discovery is begun below;
  // the last road returns what ConnectToBox gives.
  SE_Result r = device->InitWanDiscovery(finderId.GetData());
  if (m_host.SE_GetStartFlags() & SE::_SStartParams::kLanFirst) {
    // The record waits for the discovery's end (DoAutoConnect); the connect lock keeps the discovery's
    // start and the record together against that end and against a stop.
    m_host.SE_UnderConnectLock([&] {
      SetConnectFlags();
      if (m_host.SE_BeginDiscoveryForConnect()) {
        r = m_host.SE_DiscoverForConnect(finderId.GetData(), 1000, 1);
        // A busy answer is taken as success, and the record is still parked for DoAutoConnect.
        if (r == SE::SE_PLAYER_BUSY) r = kOk;
      }
      m_autoConnectRecord = SE_Ref<SE::ISE_TB_BoxProps>(record);
    });
    return r;
  }
  SetConnectFlags();
  return ConnectToBox(record);
}

// Chooses LAN or WAN for a finder id. An entry from the discovery decides by its FoundOnLan value;
// with no entry, or with kSkipDiscovery set, only the WAN road is left, and kNoWan closes that
// one.
SE_Result CPlayerConnection::ConnectToBox(SE::ISE_TB_BoxProps* record) {
  CSE_SMValue finderId;
  if (!Read(record, Prop::FinderId, finderId)) return kFail;
  const uint32_t flags = m_host.SE_GetStartFlags();
  if (!(flags & SE::_SStartParams::kSkipDiscovery)) {
    if (SE_Ref<SE::ISE_TB_BoxProps> entry = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(m_host.SE_FindDiscoveredBox(finderId))) {
      // ConnectToLanBox gets the discovered entry, not the caller's record, so the caller's
      // credentials have to be moved onto the entry first. A failed copy is not an error here;
      // ConnectToLanBox checks the entry's texts itself.
      Copy(record, entry.Get(), Prop::User);
      Copy(record, entry.Get(), Prop::Password);
      CSE_SMValue lan;
      const SE_Result r = entry->SE_GetProperty(Prop::FoundOnLan, lan);
      if (r != kOk) return r;
      if (static_cast<uint32_t>(lan) == 1) return ConnectToLanBox(entry.Get());
      if (flags & SE::_SStartParams::kNoWan) return SE::SE_PLAYER_WAN_NOT_ALLOWED;
      return ConnectToWanBox(record);
    }
  }
  if (flags & SE::_SStartParams::kNoWan) return SE::SE_PLAYER_WAN_NOT_ALLOWED;
  return ConnectToWanBox(record);
}

// Hands the whole entry to the session as its device record, with ByFinderId at 0, instead of
// copying single properties. The credentials are then only checked: empty text is refused, while
// an entry that lacks the property passes.
SE_Result CPlayerConnection::ConnectToLanBox(SE::ISE_TB_BoxProps* entry) {
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host.SE_GetDeviceSession());
  if (!device || !entry) return kFail;
  device->SE_SetProperty(Prop::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0)));
  device->SE_SetProperty(Prop::DeviceRecord, CSE_SMValue(static_cast<ISE_BaseEx*>(entry)));
  if (SE_Ref<CAnalyticsHelper> analytics = m_host.SE_GetAnalytics()) {
    CSE_SMValue product;
    if (Read(entry, Prop::Product, product)) {
      device->SE_SetProperty(Prop::Product, product);
      analytics->LogTBProductId();
    }
  }
  if (!TextPresentOrAbsent(entry, Prop::User)) return kMissingUser;
  if (!TextPresentOrAbsent(entry, Prop::Password)) return kMissingPassword;
  DoConnect();
  return kOk;
}

// The counterpart of ConnectToLanBox: ByFinderId is 1, the device record is cleared, and the
// finder id and credentials are copied onto the session. Here a user or password that can't be
// read is an error, even if the record has no such property.
SE_Result CPlayerConnection::ConnectToWanBox(SE::ISE_TB_BoxProps* record) {
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host.SE_GetDeviceSession());
  if (!device || !record) return kFail;
  device->SE_SetProperty(Prop::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
  device->SE_SetProperty(Prop::DeviceRecord, CSE_SMValue());
  if (SE::SE_Failed(Copy(record, device.Get(), Prop::FinderId))) return kFail;
  if (SE::SE_Failed(Copy(record, device.Get(), Prop::User))) return kMissingUser;
  if (SE::SE_Failed(Copy(record, device.Get(), Prop::Password))) return kMissingPassword;
  DoConnect();
  return kOk;
}

// Only posts the message; the session is opened later, when OnMessage receives it. kOk from a
// connect road therefore means that the open was queued, not that the device answered, and the
// session's properties must be set before this call.
SE_Result CPlayerConnection::DoConnect() {
  m_host.SE_PostToEngine(SE_PlayerMsg::DoConnect, 0, nullptr);
  return kOk;
}

SE_Result CPlayerConnection::ProcessDoConnect() {
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host.SE_GetDeviceSession());
  if (!device) return kFail;
  SE_Ref<SE::ISE_MailBox> mailbox = m_host.SE_RequestListener();
  ISE_SMRequest* raw = nullptr;
  device->SE_Open(mailbox.Get(), &raw);
  // The returned request, not the result of SE_Open, tells whether an open is under way. Adopt
  // then takes over the reference held in raw.
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  const SE_Result r = m_host.SE_KeepRequest(SE_PlayerReq::Open, request.Get());
  m_host.SE_FirePlayerEvent(SE_PlayerEvent::OpenSent);
  // If the host could not keep the request, this failure makes OnMessage report the start as
  // failed, although OpenSent has already been fired.
  return r;
}

void CPlayerConnection::DoAutoConnect() {
  // Nothing happens when no discovery for a start was running or the start has gone meanwhile.
  SE_Ref<SE::ISE_TB_BoxProps> record;
  bool due = false;
  m_host.SE_UnderConnectLock([&] {
    // The order matters: SE_EndDiscoveryForConnect has to run on each call, and the question about
    // the start is asked only if a discovery was really ended.
    if (!m_host.SE_EndDiscoveryForConnect() || !m_host.SE_ShouldStartProceed()) return;
    due = true;
    // Moving the record out under the lock leaves the member empty and lets ConnectToBox run after
    // the lock is released.
    record = std::move(m_autoConnectRecord);
  });
  if (!due) return;
  const SE_Result r = record ? ConnectToBox(record.Get()) : kFail;
  SE_Ref<SE::ISE_Events> events = m_host.SE_EventSink();
  if (SE::SE_Failed(r) && events) {
    m_host.SE_FlushCommonFields();
    m_host.SE_FirePlayerEvent(SE_PlayerEvent::AutoConnectFailed);
    // Outcome 3 stands for a missing password and 54 for a WAN connection that is not allowed;
    // other failures, a missing user or missing record among them, give 1.
    m_host.SE_ReportStartOutcome(r == kMissingPassword ? 3 : (r == SE::SE_PLAYER_WAN_NOT_ALLOWED ? 54 : 1));
  }
}

// Puts the record's user and password on the session and asks the device to change them if needed.
// The changed output is 1 if a value differs from the session's or m_credentialsChanged is already
// set, so a request can go out even for equal values.
SE_Result CPlayerConnection::ChangeCredentials(ISE_SMPropSet* record, uint8_t& changed) {
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host.SE_GetDeviceSession());
  if (!record || !device) {
    changed = m_credentialsChanged.load();
    return kFail;
  }
  bool differs = false;
  SE_Result r = kOk;
  for (int32_t id : {Prop::User, Prop::Password}) {
    CSE_SMValue next;
    CSE_SMValue now;
    // A credential the record doesn't hold is skipped, and the session keeps its own.
    if (!Read(record, id, next)) continue;
    Read(device.Get(), id, now);
    // The comparison must come before the write below, which replaces the old value on the
    // session.
    if (!(now == next)) differs = true;
    r = SE::SE_Failed(device->SE_SetProperty(id, next)) ? kFail : kOk;
  }
  changed = (differs || m_credentialsChanged.load()) ? 1 : 0;
  SE_Ref<SE::ISE_MailBox> mailbox = m_host.SE_RequestListener();
  if (changed && mailbox) {
    ISE_SMRequest* raw = nullptr;
    device->SE_ChangeSessionCredentials(mailbox.Get(), &raw);
    if (raw) {
      SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
      m_host.SE_KeepRequest(SE_PlayerReq::Credentials, request.Get());
      // Once a request exists, its answer decides, so an earlier failure to set a property is
      // overridden.
      r = kOk;
    }
  }
  return r;
}

// ---- the pre-start actions ----

void CPlayerConnection::PrepareStart(uint32_t startFlags) {
  {
    // Both states use the same numbers: 0 nothing to send, 1 waiting to be sent, 2 sent and
    // awaiting its answer, 3 answered well, 4 answered with a failure.
    SE_OSAL::SE_LockGuard g(m_textLock);
    m_channelState = m_channel.Length() != 0 ? 1 : 0;
    m_irState = (m_irCodes.Length() != 0 || m_irKeyNames.Length() != 0) ? 1 : 0;
  }
  // With kConnectOnly this is 0, and neither SendPreStartActions nor the answer handlers start the
  // stream.
  m_preStartActions = (startFlags & SE::_SStartParams::kConnectOnly) ? 0 : 1;
}

void CPlayerConnection::DoPreStartStreamActions() { SendPreStartActions(true); }

void CPlayerConnection::StartConnected() { SendPreStartActions(false); }

void CPlayerConnection::SendPreStartActions(bool clearChannel) {
  const SE_Result ir = SendIRCommandsBeforeStartStrm();
  const SE_Result channel = m_channelState.load() == 1 ? SetChannelBeforeStart() : kFail;
  // A channel still in state 1 has just been tried and become 2 or 0, so this clears the result of
  // an earlier request (3 or 4) and leaves a running one alone.
  if (clearChannel && m_channelState.load() != 2) m_channelState = 0;
  // If at least one request went out, the stream waits for its answer, and the handlers below
  // start it. Only when nothing was sent is it started here.
  if (SE::SE_Succeeded(ir) || SE::SE_Succeeded(channel)) return;
  if (m_preStartActions.load() && m_host.SE_ShouldStartProceed()) m_host.SE_StartStream();
}

SE_Result CPlayerConnection::SetChannelBeforeStart() {
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote = m_host.SE_GetRemoteControl();
  CSE_UAL_Desc16 channel;
  {
    SE_OSAL::SE_LockGuard g(m_textLock);
    // The copy lets the remote control be called without holding m_textLock.
    channel = m_channel;
  }
  SE_Result r = remote ? remote->SetChannel(channel, 1, 1) : kFail;
  // Being on the wanted channel already counts as a failure here, so the state becomes 0 and the
  // start doesn't wait for an answer.
  if (r == SE::SE_PLAYER_SAME_CHANNEL) r = kFail;
  m_channelState = SE::SE_Succeeded(r) ? 2 : 0;
  return r;
}

SE_Result CPlayerConnection::SendIRCommandsBeforeStartStrm() {
  if (m_irState.load() != 1) return kFail;
  CSE_UAL_Desc16 codes;
  CSE_UAL_Desc16 names;
  {
    SE_OSAL::SE_LockGuard g(m_textLock);
    codes = m_irCodes;
    names = m_irKeyNames;
  }
  // Numeric codes win over key names when both are set.
  const bool asNumbers = codes.Length() != 0;
  uint8_t keys[kMaxKeys];
  uint32_t count = 0;
  SE_Result r = ExtractComands(asNumbers ? codes : names, asNumbers ? 1 : 0, keys, count);
  // ExtractComands can succeed with no keys, for instance when none of the names is known, so the
  // count is checked too.
  if (SE::SE_Succeeded(r) && count >= 1) {
    SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote = m_host.SE_GetRemoteControl();
    r = remote ? remote->SendCommand(keys, count, 1) : kFail;
  } else {
    r = kFail;
  }
  m_irState = SE::SE_Succeeded(r) ? 2 : 0;
  return SE::SE_Succeeded(r) ? kOk : kFail;
}

// Splits a comma-separated list into key codes. As numbers, "12,300" gives 12 and 44 (300 % 256),
// and the empty piece in "5,,7" gives 0; a trailing comma adds nothing. As names, a piece the
// remote control doesn't know is skipped. The codes buffer must hold kMaxKeys bytes.
SE_Result CPlayerConnection::ExtractComands(const CSE_UAL_Desc16& text, uint8_t asNumbers, uint8_t* codes,
                                            uint32_t& count) {
  count = 0;
  CSE_UAL_Desc8 narrow(text.Data());
  if (narrow.Length() == 0) return kFail;
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote;
  if (!asNumbers) remote = m_host.SE_GetRemoteControl();
  const char* p = narrow.Data();
  while (*p && count < kMaxKeys) {
    const char* end = std::strchr(p, ',');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    const CSE_UAL_Desc8 piece(p, static_cast<uint32_t>(n));
    if (asNumbers) {
      codes[count++] = static_cast<uint8_t>(std::strtol(piece.Data() ? piece.Data() : "0", nullptr, 10) % 256);
    } else if (remote) {
      if (auto command = SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(remote->GetCommandByFunction(piece)))
        codes[count++] = command->GetCode();
    }
    if (!end) break;
    p = end + 1;
  }
  return kOk;
}

// False means that no pre-start request of this kind was awaiting an answer, so the ended request
// is not consumed here.
bool CPlayerConnection::OnRemoteRequestEnded(bool channel, uint8_t failed) {
  if ((channel ? m_channelState.load() : m_irState.load()) != 2) return false;
  if (channel)
    HandleSetChBeforeStrmStartResp(failed);
  else
    HandleSendCmdBeforeStrmStartResp(failed);
  return true;
}

// The later of the two answers starts the stream. With both at 2, the IR answer sets 3 but sees
// the channel still at 2 and leaves; the channel answer then finds no IR request open and starts
// it. A failed answer doesn't hold the start back.
void CPlayerConnection::HandleSendCmdBeforeStrmStartResp(uint8_t failed) {
  m_irState = failed ? 4 : 3;
  if (m_channelState.load() != 2 && m_preStartActions.load() && m_host.SE_ShouldStartProceed()) m_host.SE_StartStream();
}

void CPlayerConnection::HandleSetChBeforeStrmStartResp(uint8_t failed) {
  m_channelState = failed ? 4 : 3;
  if (m_irState.load() != 2 && m_preStartActions.load() && m_host.SE_ShouldStartProceed()) m_host.SE_StartStream();
}

// The return value tells whether the id belongs to this part; whether the text was stored is in
// result, which stays untouched for other ids.
bool CPlayerConnection::SetProperty(int32_t id, const CSE_SMValue& value, SE_Result& result) {
  CSE_UAL_Desc16* field = id == 511 ? &m_channel : id == 512 ? &m_irKeyNames : id == 513 ? &m_irCodes : nullptr;
  if (!field) return false;
  SE_OSAL::SE_LockGuard g(m_textLock);
  result = SE::SE_Failed(::SE_SetString(*field, value)) ? kFail : kOk;
  return true;
}

// ---- the firmware check ----

CSE_UAL_Desc8 CPlayerConnection::CompatibilityKey(ISE_ConfigService* service, uint32_t product) {
  // The product number is the index, so the order must not change: 0 gives "min-firmware-alder"
  // and 19 gives "min-firmware-pecan-913".
  static const char* const kWords[] = {"alder",   "birch",  "rowan",  "cedar",   "dogwood", "aspen",    "tmodem",
                                       "linden",  "birch-hd", "sequoia", "linden-hd", "larch", "etavra", "juniper",
                                       "maple",   "ginkgo", "pecan",  "olive",   "hazel",   "pecan-913"};
  CSE_UAL_Desc8 key("min-firmware-");
  if (product < sizeof kWords / sizeof kWords[0]) {
    key += kWords[product];
    return key;
  }
  CSE_UAL_Desc8 word("");
  // Products past the table get their word from the configuration service. An empty key tells
  // CheckTavraBoxCompatibility that there is nothing to look up.
  if (SE::SE_Failed(MapProductSignature(service, product, word)) || word.Length() == 0) return CSE_UAL_Desc8("");
  key += word;
  return key;
}

// Packs the first two parts into one number that can be compared: "2.5.120" gives version 2 *
// 65536 + 5 = 131077 and build 120. Fewer than three parts return false and leave the outputs
// unchanged; parts after the third are ignored.
bool CPlayerConnection::ConvertFwVerfromStrtoUInt32(const CSE_UAL_Desc8& text, uint32_t& version, uint32_t& build) {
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
  if (count < 3) return false;
  // The remainder keeps a large second part from spilling into the first.
  version = parts[0] * 65536u + (parts[1] % 65536u);
  build = parts[2];
  return true;
}

// Bits: 0x10 firmware at or above the minimum, 0x8 below it, 0x4 legacy box or no minimum given,
// 0x2 streaming not allowed. For version 131077 build 100 against "2.5.120" with legacy 1 and
// allowed 0, the versions match but 100 < 120, so 4 | 8 | 2 = 14. A minimum that can't be parsed
// sets neither 0x10 nor 0x8.
uint32_t CPlayerConnection::CompatibilityBits(uint32_t firmware, uint32_t build, const CSE_UAL_Desc8& minimum,
                                              int32_t allowed, int32_t legacy) {
  const uint32_t base = legacy != 0 ? 4 : 0;
  uint32_t result = 0;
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

uint32_t CPlayerConnection::CheckTavraBoxCompatibility() {
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host.SE_GetDeviceSession());
  if (!device) return 0;
  uint32_t product = 0;
  uint32_t firmware = 0;
  uint32_t build = 0;
  // Without a connection the check uses the properties remembered from the last box.
  if (m_host.SE_IsConnected()) {
    product = ReadNumber(device.Get(), Prop::Product, 0);
    firmware = ReadNumber(device.Get(), Prop::Firmware, 0);
    build = ReadNumber(device.Get(), Prop::Build, 0);
  } else {
    _tsLastBoxProp_ last;
    device->SE_GetLastBoxProperties(last);
    product = last.m_product;
    firmware = last.m_version;
    build = last.m_build;
  }
  // A zero version or build counts as unknown, and the answer is 0 with no bits set.
  if (firmware == 0 || build == 0) return 0;
  ISE_ConfigService* service = m_host.SE_GetConfigService();
  const CSE_UAL_Desc8 key = CompatibilityKey(service, product);
  // With no key, the minimum "0.0.0" lets any known firmware pass, which gives 0x10 alone.
  if (key.Length() == 0) return CompatibilityBits(firmware, build, CSE_UAL_Desc8("0.0.0"), 1, 0);
  CSE_UAL_Desc8 minimum("");
  CSE_UAL_Desc8 allowed("");
  CSE_UAL_Desc8 legacy("");
  ISE_ConfigService::GetResourceInfo(service, "streaming-compatibility", key, "content", minimum);
  ISE_ConfigService::GetResourceInfo(service, "streaming-compatibility", key, "streaming-allowed", allowed);
  ISE_ConfigService::GetResourceInfo(service, "streaming-compatibility", key, "legacy-box", legacy);
  // Missing settings fall back to streaming allowed and not a legacy box.
  const int32_t allowedValue = allowed.Length() ? static_cast<int32_t>(std::strtol(allowed.Data(), nullptr, 10)) : 1;
  const int32_t legacyValue = legacy.Length() ? static_cast<int32_t>(std::strtol(legacy.Data(), nullptr, 10)) : 0;
  return CompatibilityBits(firmware, build, minimum, allowedValue, legacyValue);
}
