// The player's side of the remote control, and the private messages the user interface sends to the device
// through the player.
//
// Remote control. InitializeRemoteCtrl tells the remote control which key map fits the current input (the
// input's device type, manufacturer and IR set-up code, whether it is a tuner, the remote-definition URL
// of the configuration); the remote control then asks the player, through ISE_RemoteEventListener, to
// send IR key sequences and to switch the tuner. Each becomes a device request on the input with the
// mailbox as listener, kept in the channel array (kind 32: a channel change that is counted) or the IR
// array (kind 33). A tuner switch also starts a 10-second timer: when it expires before the switch
// completes, operation 6 is reported with 13 (time-out); the oldest timer goes when a switch completes.
//
// Timers. Each switch gets its own timer object; the map from timer id to object and the array of ids in
// start order are guarded by the remote-timer lock. The timer thread only posts message 1006; the engine
// thread finds and releases the timer. Releasing a timer object waits for its running expiry, which never
// takes a lock of the player, so that wait cannot block.
//
// Threads: the listener calls come on the user interface's thread or the engine's timer thread; they add
// to the request arrays under the request lock. Everything else here runs on the engine thread, except
// the private-message operations, which the user interface calls.
#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Player/Player.h"
#include "Player/Tavrabox.h"
#include "RCIL/RemoteControl.h"

using SE::SE_Result;

namespace {

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;
constexpr uint32_t kChannelTimeoutMs = 10000;
constexpr int32_t kDeviceValueProperty = 335;

SE_Result BySign(SE_Result r) { return SE::SE_Failed(r) ? kFail : kOk; }

// The 8-bit text of an input property, when the input answers it with a text.
bool InputText(ISE_TBInput* input, int32_t id, CSE_UAL_Desc8& out) {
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

// ---- the remote control's record ----

SE_Result CRuvuvIvizudImpl::InitializeRemoteCtrl() {
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote;
  if (m_box) remote.Attach(m_box->SE_GetRemoteControlEx());
  if (!m_device || !remote) return kFail;

  SE_RCIL::_REMOTE_REQUEST_PARAMS_X params;
  CSE_UAL_Desc8 host;
  CSE_UAL_Desc8 path;
  CSE_UAL_Desc8 method;
  if (SE::SE_Succeeded(ISE_ConfigService::GetURLInfo(m_configService.Get(), "remote-controls",
                                                     "remote-control-download", host, path, method))) {
    params.m_listUrl = host;
    params.m_listUrl += "/";
    params.m_listUrl += path;
  }

  ISE_TBInput* raw = nullptr;
  if (!GetInputByIndex(-1, &raw)) return kFail;
  SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(raw);
  params.m_isTuner = input->IsTuner() ? 1 : 0;
  if (params.m_isTuner) params.m_splitsChannels = input->SE_SupportsSplitDigitalChannels() ? 1 : 0;
  if (!InputText(input.Get(), 4014, params.m_deviceType) || !InputText(input.Get(), 4009, params.m_manufacturer) ||
      !InputText(input.Get(), 4008, params.m_setupCode))
    return kFail;
  CSE_SMValue deviceValue;
  if (SE::SE_Succeeded(m_device->SE_GetProperty(kDeviceValueProperty, deviceValue)) &&
      deviceValue.Type() == CSE_SMValue::SE_TYPE_INT)
    params.m_playerValue = static_cast<uint32_t>(deviceValue) & 0xff;
  CSE_SMValue keys;
  input->SE_GetProperty(4017, keys);
  ISE_SMData* keyData = keys.GetData();
  if (!params.m_isTuner && (!keyData || keyData->SE_Size() == 0)) return kFail;
  params.m_skinWanted = m_remoteSetting.load();
  params.m_reportProgress = 0;

  SE_RCIL::_REMOTE_REQUEST_PARAMS_X current;
  remote->GetRemoteRequestParams(current);
  if (current.m_deviceType == params.m_deviceType && current.m_manufacturer == params.m_manufacturer &&
      current.m_setupCode == params.m_setupCode)
    return kOk;
  CancelAllRemoteCmdTimers();
  remote->CleanUp();
  return remote->SetRemoteControlParms(params, keyData);
}

// ---- the remote control's requests ----

SE_Result CRuvuvIvizudImpl::KeepArrayRequest(int32_t arrayIndex, ISE_SMRequest* request, uint8_t countIt) {
  if (!m_mailBox || !request || arrayIndex < 0 || arrayIndex > 2) return kFail;
  SE_Result r = kFail;
  bool kept = false;
  {
    // Subscribing and storing under the request lock: a completion that the engine thread delivers at
    // once waits for the lock and then finds the request in its array.
    SE_OSAL::SE_LockGuard g(m_requestLock);
    r = m_mailBox->SubscribeReader(this, static_cast<ISE_BaseEx*>(request), 0);
    if (SE::SE_Failed(r)) return r;
    if (m_arrays[arrayIndex] && m_arrays[arrayIndex]->SE_Append(request) == 0) {
      request->AddRef();
      kept = true;
      if (countIt) m_channelChangeCount++;
    }
  }
  if (!kept) {
    m_mailBox->UnsubscribeReader(this, static_cast<ISE_BaseEx*>(request));
    return kFail;
  }
  return r;
}

SE_Result CRuvuvIvizudImpl::SwitchTunerChannel(ISE_TBInput* input, int32_t major, int32_t minor,
                                               ISE_TBInput::tagTunerControl control, uint8_t flush,
                                               uint8_t channelChange) {
  if (!input || !m_mailBox) return kFail;
  Flush();
  ISE_SMRequest* raw = nullptr;
  input->SE_SwitchToChannel(flush, &raw, m_mailBox.Get(), static_cast<uint32_t>(major), minor, control);
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  const SE_Result r = KeepArrayRequest(channelChange ? 0 : 1, request.Get(), channelChange);
  if (SE::SE_Failed(r)) return r;
  StartChannelTimer();
  return r;
}

SE_Result CRuvuvIvizudImpl::SendIRCommands(ISE_TBInput* input, const ISE_TBInput::SKeyInfo* keys, uint32_t count,
                                           uint8_t flush, uint8_t channelChange) {
  if (!input || !m_mailBox) return kFail;
  Flush();
  ISE_SMRequest* raw = nullptr;
  input->SE_SendKeys(keys, static_cast<int32_t>(count), flush, m_mailBox.Get(), &raw);
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  return KeepArrayRequest(channelChange == 1 ? 0 : 1, request.Get(), channelChange == 1 ? 1 : 0);
}

void CRuvuvIvizudImpl::OnRemoteDataRefresh(uint8_t ok) {
  if (!(m_flags.load() & SE_PlayerFlag::UnInitialising)) PostSelf(SE_PlayerMsg::RemoteRefresh, ok);
}

void CRuvuvIvizudImpl::OnRemoteDownloadProg(int32_t) {
  if (!(m_flags.load() & SE_PlayerFlag::UnInitialising)) PostSelf(SE_PlayerMsg::RemoteProgress, 0);
}

// ---- channel-change timers ----

void CRuvuvIvizudImpl::StartChannelTimer() {
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> timer = SE_Ref<SE_OSAL::ISE_OSAL_Timer>::Adopt(SE_OSAL::ISE_OSAL_Timer::SE_CreateTimer());
  if (!timer) return;
  SE_OSAL::SE_LockGuard g(m_remoteTimerLock);
  if (!m_timerMap || !m_timerArray || m_timerArray->SE_IsFull()) return;
  const SE_OSAL::SE_TimerId id = timer->SE_ScheduleTimer(this, kChannelTimeoutMs);
  if (id <= 0) return;  // not scheduled
  const void* key = reinterpret_cast<const void*>(id);
  if (SE::SE_Failed(m_timerMap->SE_Insert(key, timer.Get()))) {
    timer->SE_CancelTimer(id);
    return;
  }
  if (SE::SE_Failed(m_timerArray->SE_Append(key))) {
    m_timerMap->SE_Remove(key);
    timer->SE_CancelTimer(id);
    return;
  }
  timer.Detach();  // the map holds it now
}

void CRuvuvIvizudImpl::SE_OnTimerTask(SE_OSAL::SE_TimerId id) {
  if (m_flags.load() & SE_PlayerFlag::UnInitialising) return;
  if (id == m_tunerPauseId.load()) {
    PostSelf(SE_PlayerMsg::TunerPauseDone, 0, 0, reinterpret_cast<void*>(id));
    return;
  }
  PostSelf(SE_PlayerMsg::RemoteTimer, static_cast<uint32_t>(id), 0, reinterpret_cast<void*>(id));
}

void CRuvuvIvizudImpl::OnRemoteTimerEvent(SE_OSAL::SE_TimerId id) {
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
  HandleChannelChange(index, 0);
  if (SE_Ref<SE::ISE_Events> events = Events()) {
    uint32_t n = m_channelChangeCount.load();
    while (n > 0 && !m_channelChangeCount.compare_exchange_weak(n, n - 1)) {
    }
    events->OnOperationComplete(6, 13);
  }
}

SE_Result CRuvuvIvizudImpl::HandleChannelChange(uint32_t& index, uint8_t cancel) {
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
    timer = SE_Ref<SE_OSAL::ISE_OSAL_Timer>::Adopt(static_cast<SE_OSAL::ISE_OSAL_Timer*>(value));
  }
  SE_Result r = kFail;
  if (cancel) r = BySign(timer->SE_CancelTimer(id));
  timer.Reset();
  return r;
}

void CRuvuvIvizudImpl::CancelAllRemoteCmdTimers() {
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

uint32_t CRuvuvIvizudImpl::SE_GetChannelTimerCount() {
  SE_OSAL::SE_LockGuard g(m_remoteTimerLock);
  return m_timerArray ? m_timerArray->SE_Count() : 0;
}

// ---- private messages ----

SE_Result CRuvuvIvizudImpl::SE_CreatePvtMsgReq(ISE_SMPropSet** out) {
  if (!out) return kFail;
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
  KeepArrayRequest(2, request.Get(), 0);
  return kOk;
}

SE_Ref<ISE_SMPropSet> CRuvuvIvizudImpl::PvtMessageSet(ISE_SMRequest* request, uint32_t which) {
  void* out = nullptr;
  if (!request || SE::SE_Failed(request->SE_GetOtherInterface(which, &out)) || !out) return SE_Ref<ISE_SMPropSet>();
  return SE_Ref<ISE_SMPropSet>::Adopt(static_cast<ISE_SMPropSet*>(out));
}
