// CPlayerRemote (Player/PlayerRemote.h): the remote control's set-up, its requests to the device, the
// channel-change timers and the private messages.
//
// InitializeRemoteCtrl tells the remote control which key map fits the current input (the input's device
// type, manufacturer and IR set-up code, whether it is a tuner, the remote-definition URL of the
// configuration); the remote control then asks the part, through ISE_RemoteEventListener, to send IR key
// sequences and to switch the tuner. Each becomes a device request on the input with the mailbox as
// listener, kept by the player in the channel array (kind 32: a channel change that is counted) or the IR
// array (kind 33). A tuner switch also starts a 10-second timer: when it expires before the switch
// completes, operation 6 is reported with 13 (time-out).
#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Player/PlayerRemote.h"
#include "Player/PlayerValues.h"

using SE::SE_Result;

namespace {

using SE_PlayerValues::BySign;

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;
constexpr uint32_t kChannelTimeoutMs = 10000;
constexpr int32_t kDeviceValueProperty = 335;

// The 8-bit text of an input property, when the input answers it with a text.
bool InputText(ISE_TBInput* input, int32_t id, CSE_UAL_Desc8& out) {
  // The value converts to a text pointer only for the type it holds, so the 8-bit form is tried
  // first and the 16-bit form is then narrowed by the assignment. An answer of another type, such
  // as a number, gives false and leaves out untouched.
  CSE_SMValue v;
  if (SE::SE_Failed(input->SE_GetProperty(id, v))) return false;
  if (const CSE_UAL_Desc8* a = v) {
    out = *a;
    return true;
  }
  if (const CSE_UAL_Desc16* w = v) {
    out = w->Data();
    return true;
  }
  return false;
}

}  // namespace

// ---- life, messages and properties ----

CPlayerRemote::CPlayerRemote(ISE_PlayerRemoteHost& host) : m_host(host) {}

// Calling this again keeps the containers that already exist and creates only a missing one. The
// capacity matters later: StartChannelTimer starts no timer once the array reports itself full.
SE_Result CPlayerRemote::Init(uint32_t capacity) {
  SE_OSAL::SE_LockGuard g(m_remoteTimerLock);
  if (!m_timerMap) m_timerMap.Attach(SE_UAL::ISE_UAL_Map::SE_CreateMap(nullptr, SE_UAL::ISE_UAL_Map::SE_MAP_INT_KEYS));
  if (!m_timerArray) m_timerArray.Attach(SE_UAL::ISE_UAL_Array::SE_CreateArray(capacity));
  return m_timerMap && m_timerArray ? kOk : kFail;
}

void CPlayerRemote::Release() {
  // Must come first: the timers can be found only through the two containers that are taken away
  // below.
  CancelAllRemoteCmdTimers();
  // Declared outside the locked block so that the containers' references are dropped after the
  // lock is released. From then on the timer methods find null members and do nothing.
  SE_Ref<SE_UAL::ISE_UAL_Map> map;
  SE_Ref<SE_UAL::ISE_UAL_Array> array;
  {
    SE_OSAL::SE_LockGuard g(m_remoteTimerLock);
    map = std::move(m_timerMap);
    array = std::move(m_timerArray);
  }
}

bool CPlayerRemote::OnMessage(const SE::SMailBoxMessage& m) {
  switch (m.messageId) {
    case SE_PlayerMsg::RemoteTimer:
      // The pointer field carries the timer id itself, put there by SE_OnTimerTask; it is not an
      // address to read from.
      OnRemoteTimerEvent(reinterpret_cast<SE_OSAL::SE_TimerId>(m.pointer));
      return true;
    case SE_PlayerMsg::RemoteRefresh:
      // The value is the ok flag of OnRemoteDataRefresh. With 0 nothing is reported, yet the
      // message still counts as handled.
      if (m.value != 0 && m_host.SE_StartReportWanted())
        if (SE_Ref<SE::ISE_Events> events = m_host.SE_EventSink()) events->OnOperationComplete(20, 0);
      return true;
    case SE_PlayerMsg::RemoteProgress:
      return true;
    default:
      return false;
  }
}

bool CPlayerRemote::SetProperty(int32_t id, const CSE_SMValue& value, SE_Result& result) {
  if (id != 522) return false;
  // The setter works on a plain byte, so the atomic is copied out and written back. The return
  // value says that the id belongs to this part, even when the conversion fails; the outcome is in
  // result. InitializeRemoteCtrl reads the setting the next time it builds its parameters.
  uint8_t v = m_remoteSetting.load();
  result = BySign(::SE_SetBool(v, value));
  m_remoteSetting = v;
  return true;
}

// ---- the remote control's record ----

SE_Result CPlayerRemote::InitializeRemoteCtrl() {
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote = m_host.SE_GetRemoteControl();
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host.SE_GetDeviceSession());
  if (!device || !remote) return kFail;

  SE_RCIL::_REMOTE_REQUEST_PARAMS_X params;
  CSE_UAL_Desc8 host;
  CSE_UAL_Desc8 path;
  CSE_UAL_Desc8 method;
  // The URL is optional: when the lookup fails, m_listUrl keeps its initial value and the set-up
  // goes on. Host "h" and path "p" give "h/p".
  if (SE::SE_Succeeded(ISE_ConfigService::GetURLInfo(m_host.SE_GetConfigService(), "remote-controls",
                                                     "remote-control-download", host, path, method))) {
    params.m_listUrl = host;
    params.m_listUrl += "/";
    params.m_listUrl += path;
  }

  SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(m_host.SE_GetCurrentInput());
  if (!input) return kFail;
  params.m_isTuner = input->IsTuner() ? 1 : 0;
  if (params.m_isTuner) params.m_splitsChannels = input->SE_SupportsSplitDigitalChannels() ? 1 : 0;
  // All three texts are required, because together they identify the key map and are compared with
  // the current record below.
  if (!InputText(input.Get(), 4014, params.m_deviceType) || !InputText(input.Get(), 4009, params.m_manufacturer) ||
      !InputText(input.Get(), 4008, params.m_setupCode))
    return kFail;
  CSE_SMValue deviceValue;
  // Optional as well: a failed read or a value that is not an integer leaves the default. Only the
  // low byte is passed on, so 0x1234 becomes 0x34.
  if (SE::SE_Succeeded(device->SE_GetProperty(kDeviceValueProperty, deviceValue)) &&
      deviceValue.Type() == CSE_SMValue::SE_TYPE_INT)
    params.m_playerValue = static_cast<uint32_t>(deviceValue) & 0xff;
  CSE_SMValue keys;
  input->SE_GetProperty(4017, keys);
  ISE_SMData* keyData = keys.GetData();
  // An input that is not a tuner is driven by its key data and cannot be set up without it. A
  // tuner may go on with none, so keyData can be null in the last call. This test also covers a
  // failed read of 4017.
  if (!params.m_isTuner && (!keyData || keyData->SE_Size() == 0)) return kFail;
  params.m_skinWanted = m_remoteSetting.load();
  params.m_reportProgress = 0;

  SE_RCIL::_REMOTE_REQUEST_PARAMS_X current;
  remote->GetRemoteRequestParams(current);
  // The same device type, manufacturer and set-up code mean that the key map already fits, so
  // running timers and the loaded map are left alone. A difference in another field alone, such as
  // m_skinWanted, does not cause a new set-up.
  if (current.m_deviceType == params.m_deviceType && current.m_manufacturer == params.m_manufacturer &&
      current.m_setupCode == params.m_setupCode)
    return kOk;
  // The pending time-outs belong to changes requested under the old key map; once cancelled here
  // they report nothing.
  CancelAllRemoteCmdTimers();
  remote->CleanUp();
  return remote->SetRemoteControlParms(params, keyData);
}

// ---- the remote control's requests ----

SE_Result CPlayerRemote::SwitchTunerChannel(ISE_TBInput* input, int32_t major, int32_t minor,
                                            ISE_TBInput::tagTunerControl control, uint8_t flush,
                                            uint8_t channelChange) {
  SE_Ref<SE::ISE_MailBox> mailBox = m_host.SE_RequestListener();
  if (!input || !mailBox) return kFail;
  // Done after the checks, so a call without an input or listener leaves the media untouched.
  m_host.SE_FlushMedia();
  ISE_SMRequest* raw = nullptr;
  input->SE_SwitchToChannel(flush, &raw, mailBox.Get(), static_cast<uint32_t>(major), minor, control);
  // The call's own result is not used: whether a request came back decides between success and
  // failure.
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  // A non-zero channelChange selects array 0, the channel array, and is passed on for counting;
  // zero selects array 1, the IR array.
  const SE_Result r = m_host.SE_KeepArrayRequest(channelChange ? 0 : 1, request.Get(), channelChange);
  if (SE::SE_Failed(r)) return r;
  // Reached only when the player has kept the request. A timer that cannot be started does not
  // fail the switch; it then simply has no time-out.
  StartChannelTimer();
  return r;
}

SE_Result CPlayerRemote::SendIRCommands(ISE_TBInput* input, const ISE_TBInput::SKeyInfo* keys, uint32_t count,
                                        uint8_t flush, uint8_t channelChange) {
  SE_Ref<SE::ISE_MailBox> mailBox = m_host.SE_RequestListener();
  if (!input || !mailBox) return kFail;
  m_host.SE_FlushMedia();
  ISE_SMRequest* raw = nullptr;
  input->SE_SendKeys(keys, static_cast<int32_t>(count), flush, mailBox.Get(), &raw);
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  // Only the exact value 1 is a channel change here: 2 goes to the IR array with 0, whereas
  // SwitchTunerChannel accepts any non-zero value. No timer is started for key sequences.
  return m_host.SE_KeepArrayRequest(channelChange == 1 ? 0 : 1, request.Get(), channelChange == 1 ? 1 : 0);
}

void CPlayerRemote::OnRemoteDataRefresh(uint8_t ok) {
  if (!m_host.SE_PlayerClosing()) m_host.SE_PostToEngine(SE_PlayerMsg::RemoteRefresh, ok, nullptr);
}

void CPlayerRemote::OnRemoteDownloadProg(int32_t) {
  if (!m_host.SE_PlayerClosing()) m_host.SE_PostToEngine(SE_PlayerMsg::RemoteProgress, 0, nullptr);
}

// ---- channel-change timers ----

void CPlayerRemote::StartChannelTimer() {
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> timer = SE_Ref<SE_OSAL::ISE_OSAL_Timer>::Adopt(SE_OSAL::ISE_OSAL_Timer::SE_CreateTimer());
  if (!timer) return;
  SE_OSAL::SE_LockGuard g(m_remoteTimerLock);
  if (!m_timerMap || !m_timerArray || m_timerArray->SE_IsFull()) return;
  // Scheduled with the lock held: even if the timer expires at once, OnRemoteTimerEvent cannot
  // search the array until the id has been entered.
  const SE_OSAL::SE_TimerId id = timer->SE_ScheduleTimer(this, kChannelTimeoutMs);
  if (id <= 0) return;  // not scheduled
  const void* key = reinterpret_cast<const void*>(id);
  if (SE::SE_Failed(m_timerMap->SE_Insert(key, timer.Get()))) {
    timer->SE_CancelTimer(id);
    return;
  }
  if (SE::SE_Failed(m_timerArray->SE_Append(key))) {
    // Undoes the insertion so that map and array keep holding the same ids.
    m_timerMap->SE_Remove(key);
    timer->SE_CancelTimer(id);
    return;
  }
  timer.Detach();  // the map holds it now
}

// Takes no lock and touches no container; it only passes the id to the engine, where
// OnRemoteTimerEvent does the work.
void CPlayerRemote::SE_OnTimerTask(SE_OSAL::SE_TimerId id) {
  if (m_host.SE_PlayerClosing()) return;
  m_host.SE_PostToEngine(SE_PlayerMsg::RemoteTimer, static_cast<uint32_t>(id), reinterpret_cast<void*>(id));
}

void CPlayerRemote::OnRemoteTimerEvent(SE_OSAL::SE_TimerId id) {
  bool found = false;
  uint32_t index = 0;
  {
    SE_OSAL::SE_LockGuard g(m_remoteTimerLock);
    for (uint32_t i = 0; m_timerArray && i < m_timerArray->SE_Count(); ++i)
      if (reinterpret_cast<SE_OSAL::SE_TimerId>(m_timerArray->SE_GetAt(i)) == id) {
        index = i;
        found = true;
        break;
      }
  }
  if (!found) return;  // the change completed and took its timer before this expiry was handled
  // The timer has already expired, so cancel is 0 and the call only removes the entry. It returns
  // a failure in that case, which is why the result is ignored.
  HandleChannelChange(index, 0);
  if (SE_Ref<SE::ISE_Events> events = m_host.SE_EventSink()) {
    DropChannelChange();
    events->OnOperationComplete(6, 13);
  }
}

bool CPlayerRemote::DropChannelChange() {
  // Lowers the count without passing below zero. A failed exchange reloads n: with a count of 1
  // and two callers, one swaps 1 for 0 and returns true, the other reloads 0 and returns false.
  uint32_t n = m_channelChangeCount.load();
  while (n > 0 && !m_channelChangeCount.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0;
}

// Removes one timer from both containers by its array position. With cancel set, the result is
// that of the cancellation; with 0 it is a failure even though the entry was removed.
SE_Result CPlayerRemote::HandleChannelChange(uint32_t& index, uint8_t cancel) {
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> timer;
  SE_OSAL::SE_TimerId id = 0;
  {
    SE_OSAL::SE_LockGuard g(m_remoteTimerLock);
    if (!m_timerArray || !m_timerMap || index >= m_timerArray->SE_Count()) return kFail;
    void* key = m_timerArray->SE_GetAt(index);
    void* value = nullptr;
    if (!m_timerMap->SE_Fetch(key, &value) || !value) return kFail;
    id = reinterpret_cast<SE_OSAL::SE_TimerId>(key);
    m_timerMap->SE_Remove(key);
    m_timerArray->SE_Remove(index);
    // Takes back the reference that StartChannelTimer left with the map, so the timer is released
    // here and not by the removal.
    timer = SE_Ref<SE_OSAL::ISE_OSAL_Timer>::Adopt(static_cast<SE_OSAL::ISE_OSAL_Timer*>(value));
  }
  SE_Result r = kFail;
  if (cancel) r = BySign(timer->SE_CancelTimer(id));
  timer.Reset();
  return r;
}

void CPlayerRemote::CancelAllRemoteCmdTimers() {
  // The timers are collected and the containers emptied under the lock, then cancelled outside it.
  // An expiry already posted to the engine no longer finds its id and is dropped without a report.
  std::vector<std::pair<SE_OSAL::SE_TimerId, SE_Ref<SE_OSAL::ISE_OSAL_Timer>>> gone;
  {
    SE_OSAL::SE_LockGuard g(m_remoteTimerLock);
    if (!m_timerArray || !m_timerMap) return;
    for (uint32_t i = 0; i < m_timerArray->SE_Count(); ++i) {
      void* key = m_timerArray->SE_GetAt(i);
      void* value = nullptr;
      if (m_timerMap->SE_Fetch(key, &value) && value)
        gone.emplace_back(reinterpret_cast<SE_OSAL::SE_TimerId>(key),
                          SE_Ref<SE_OSAL::ISE_OSAL_Timer>::Adopt(static_cast<SE_OSAL::ISE_OSAL_Timer*>(value)));
    }
    m_timerArray->SE_Empty();
    m_timerMap->SE_Reset();
  }
  for (auto& t : gone) t.second->SE_CancelTimer(t.first);
}

uint32_t CPlayerRemote::ChannelTimerCount() {
  SE_OSAL::SE_LockGuard g(m_remoteTimerLock);
  // Also 0 before Init and after Release, when there is no array.
  return m_timerArray ? m_timerArray->SE_Count() : 0;
}

// ---- private messages ----

SE_Result CPlayerRemote::CreatePvtMsgReq(ISE_SMPropSet** out) {
  if (!out) return kFail;
  // The new set is handed to the caller and no reference to it is kept here.
  CSE_SMPropSet* set = CSE_SMPropSet::SE_CreateInstance();
  if (!set) return kFail;
  *out = set;
  return kOk;
}

SE_Result CPlayerRemote::SendPvtMsgReq(ISE_SMPropSet* message) {
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host.SE_GetDeviceSession());
  SE_Ref<SE::ISE_MailBox> mailBox = m_host.SE_RequestListener();
  if (!device || !mailBox) return kFail;
  ISE_SMRequest* raw = nullptr;
  device->SE_SendPvtMessage(message, mailBox.Get(), &raw);
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  // Kept in array 2, apart from the channel and IR requests, and not marked as a channel change.
  // Success means that the device produced a request, not that the message was answered.
  m_host.SE_KeepArrayRequest(2, request.Get(), 0);
  return kOk;
}

SE_Ref<ISE_SMPropSet> CPlayerRemote::PvtMessageSet(ISE_SMRequest* request, uint32_t which) {
  void* out = nullptr;
  // A null request, a failed query and an empty answer all give an empty reference, so the caller
  // has one case to test. Otherwise the reference obtained by the query passes to the returned
  // object.
  if (!request || SE::SE_Failed(request->SE_GetOtherInterface(which, &out)) || !out) return SE_Ref<ISE_SMPropSet>();
  return SE_Ref<ISE_SMPropSet>::Adopt(static_cast<ISE_SMPropSet*>(out));
}
