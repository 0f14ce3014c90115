// The player's mailbox dispatcher: routing of self messages, device notices and request completions, the
// request bookkeeping, the success and failure handlers of each request kind, the error mapping, the
// status reports and the connect-failure hint.
#include <cstdlib>

#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "OSAL/Sys.h"
#include "OSAL/WaitableObj.h"
#include "Player/Player.h"
#include "Player/PlayerValues.h"
#include "Player/Tavrabox.h"
#include "RCIL/RemoteControl.h"
#include "UAL/TimeText.h"

using SE::SE_Result;
using namespace SE_PlayerFlag;

namespace {

using SE_PlayerValues::ReadNumber;

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;

constexpr int32_t kFieldOutcome = 5587;
constexpr int32_t kFieldConnStatus = 5597;
constexpr int32_t kDevZodu = 240;
constexpr int32_t kDevDiscoveryFlags = 210;
constexpr int32_t kDevSupports1003 = 296;
constexpr uint32_t kUnconfigured = 0x10;
constexpr int32_t kStreamPeer = 2107;
constexpr uint32_t kFailureFirmware = 207;
constexpr uint32_t kFailureStream = 208;

struct MapRow {
  uint32_t code;
  int32_t result;
  uint32_t reason;  // last failure reason, 0: unchanged
};

const MapRow kErrorMap[] = {
    {0x000a0003u, 36, 0},  {0x80030002u, 43, 209}, {0x80030007u, 1, 203},  {0x80030011u, 13, 0},
    {0x80030014u, 210, 0}, {0x80030015u, 211, 0},  {0x80030064u, 16, 0},  {0x80030075u, 16, 0},
    {0x80030066u, 22, 0},  {0x80030067u, 30, 0},   {0x80030068u, 17, 0},  {0x80030069u, 25, 0},
    {0x8003006au, 18, 0},  {0x8003006bu, 26, 0},   {0x8003006cu, 19, 0},  {0x8003006du, 27, 0},
    {0x8003006eu, 20, 0},  {0x8003006fu, 28, 0},   {0x80030070u, 21, 0},  {0x80030071u, 29, 0},
    {0x80030072u, 23, 0},  {0x80030073u, 24, 0},   {0x80030074u, 46, 0},  {0x80050002u, 3, 0},
    {0x80050013u, 5, 0},   {0x80050018u, 11, 0},   {0x8005002bu, 9, 0},   {0x80050034u, 10, 0},
    {0x800a0006u, 40, 0},  {0x800a0007u, 39, 0},   {0x800a0011u, 35, 0},  {0x800a0012u, 35, 0},
    {0x800a0013u, 37, 0},  {0x800a0014u, 38, 0},   {0x800a0015u, 41, 0},  {0x800a0016u, 42, 0},
};

// The operation numbers reported for the simple request kinds.
int32_t SimpleOperation(int32_t kind) {
  switch (kind) {
    case SE_PlayerReq::EncodeParams: return 8;
    case SE_PlayerReq::MakeCurrent: return 7;
    case SE_PlayerReq::ClientCaps: return 10;
    case SE_PlayerReq::InputConfig: return 11;
    case SE_PlayerReq::InputFlush: return 21;
    case SE_PlayerReq::BusyEvents: return 24;
    case SE_PlayerReq::InternalIr: return 25;
    default: return -1;
  }
}

ISE_Base* BaseOf(ISE_BaseEx* object) { return object; }

}  // namespace

// ---- tables ----

int32_t CRuvuvIvizudImpl::MapErrorCode(SE_Result code, uint32_t* reason) {
  for (const MapRow& row : kErrorMap) {
    if (row.code != static_cast<uint32_t>(code)) continue;
    if (reason) *reason = row.reason;
    return row.result;
  }
  if (reason) *reason = 0;
  return 1;
}

int32_t CRuvuvIvizudImpl::MapErrorCodes(SE_Result code) {
  uint32_t reason = 0;
  const int32_t result = MapErrorCode(code, &reason);
  if (reason) m_lastFailureReason = reason;
  return result;
}

void CRuvuvIvizudImpl::UpdateStatus(int32_t status) {
  if (status == 6) NoteStartStep(StartStep::SoundStarted);
  if (m_status.exchange(status) == status) return;
  if (SE_Ref<SE::ISE_Events> events = Events()) events->OnStatusChange(status);
}

bool CRuvuvIvizudImpl::ShouldStartProceed() const { return m_state.SE_ShouldStartProceed(); }

bool CRuvuvIvizudImpl::IsErrorCallbackReqd() const { return m_state.SE_ErrorReportWanted(); }

bool CRuvuvIvizudImpl::IsStartCallbackReqd() const {
  return m_state.SE_StartReportWanted((m_startFlags.load() & SE::_SStartParams::kConnectOnly) != 0);
}

// ---- request bookkeeping ----

SE_Result CRuvuvIvizudImpl::SE_KeepRequest(int32_t kind, ISE_SMRequest* request) {
  if (!request || kind < 0 || kind >= SE_PlayerReq::TableSize || !m_mailBox) return kFail;
  const SE_Result r = m_mailBox->SubscribeReader(this, BaseOf(request), 0);
  if (SE::SE_Failed(r)) return r;
  SE_Ref<ISE_SMRequest> old;
  {
    SE_OSAL::SE_LockGuard g(m_requestLock);
    old = std::move(m_requests[kind]);
    m_requests[kind] = SE_Ref<ISE_SMRequest>(request);
  }
  if (old && old.Get() != request) m_mailBox->UnsubscribeReader(this, BaseOf(old.Get()));
  RepostIfCompleted(request);
  return r;
}

void CRuvuvIvizudImpl::RepostIfCompleted(ISE_SMRequest* request) {
  // A request runs on the request-framework thread from the moment it is made, so it may complete before
  // the player has subscribed for it and kept it (the user interface's thread starts some of them). The
  // mailbox drops a completion whose owner has no reader yet, so a request found complete here gets its
  // completion notice again. When the first one was delivered after all, the request is no longer kept
  // then and the second finds no reader or no table entry: each completion is handled once.
  if (!request || !m_mailBox || !request->SE_IsCompleted()) return;
  ISE_SMNotify::SParams p;
  p.sender = static_cast<ISE_BaseEx*>(request);
  p.messageId = SE_SMMsg::kRequestCompleted;
  p.data = static_cast<ISE_BaseEx*>(request);
  m_mailBox->OnNotify(p);
}

bool CRuvuvIvizudImpl::PendingRequest(int32_t kind) {
  if (kind < 0 || kind >= SE_PlayerReq::TableSize) return false;
  SE_Ref<ISE_SMRequest> request;
  {
    SE_OSAL::SE_LockGuard g(m_requestLock);
    request = m_requests[kind];
  }
  return request && !request->SE_IsCompleted();
}

int32_t CRuvuvIvizudImpl::GetReqType(ISE_Base* owner, ISE_SMRequest** out) {
  SE_OSAL::SE_LockGuard g(m_requestLock);
  for (int32_t kind = 0; kind < SE_PlayerReq::TableSize; ++kind) {
    if (!m_requests[kind] || BaseOf(m_requests[kind].Get()) != owner) continue;
    if (out) {
      m_requests[kind]->AddRef();
      *out = m_requests[kind].Get();
    }
    return kind;
  }
  int32_t found = SE_PlayerReq::Unknown;
  ISE_SMRequest* match = nullptr;
  for (int32_t a = 0; a < 3; ++a) {
    if (!m_arrays[a]) continue;
    for (uint32_t i = 0; i < m_arrays[a]->SE_Count(); ++i) {
      auto* r = static_cast<ISE_SMRequest*>(m_arrays[a]->SE_GetAt(i));
      if (r && BaseOf(r) == owner) {
        found = SE_PlayerReq::Channel + a;  // a later array's match wins
        match = r;
        break;
      }
    }
  }
  if (match && out) {
    match->AddRef();
    *out = match;
  }
  return found;
}

void CRuvuvIvizudImpl::CleanupRequest(int32_t kind, uint8_t all) {
  std::vector<SE_Ref<ISE_SMRequest>> gone;
  {
    SE_OSAL::SE_LockGuard g(m_requestLock);
    if (all) {
      for (auto& r : m_requests)
        if (r) gone.push_back(std::move(r));
      for (auto& array : m_arrays) {
        if (!array) continue;
        for (uint32_t i = 0; i < array->SE_Count(); ++i)
          if (auto* r = static_cast<ISE_SMRequest*>(array->SE_GetAt(i))) gone.push_back(SE_Ref<ISE_SMRequest>::Adopt(r));
        array->SE_Empty();
      }
    } else if (kind >= 0 && kind < SE_PlayerReq::TableSize) {
      if (m_requests[kind]) gone.push_back(std::move(m_requests[kind]));
    } else if ((kind == SE_PlayerReq::Channel || kind == SE_PlayerReq::IrKeys) &&
               m_arrays[kind - SE_PlayerReq::Channel] && m_arrays[kind - SE_PlayerReq::Channel]->SE_Count() > 0) {
      if (auto* r = static_cast<ISE_SMRequest*>(m_arrays[kind - SE_PlayerReq::Channel]->SE_Remove(0)))
        gone.push_back(SE_Ref<ISE_SMRequest>::Adopt(r));
    }
  }
  if (m_mailBox)
    for (auto& r : gone) m_mailBox->UnsubscribeReader(this, BaseOf(r.Get()));
}

void CRuvuvIvizudImpl::CloseRequests() {
  std::vector<SE_Ref<ISE_SMRequest>> all;
  {
    SE_OSAL::SE_LockGuard g(m_requestLock);
    for (auto& r : m_requests)
      if (r) all.push_back(r);
    for (auto& array : m_arrays) {
      if (!array) continue;
      for (uint32_t i = 0; i < array->SE_Count(); ++i)
        if (auto* r = static_cast<ISE_SMRequest*>(array->SE_GetAt(i))) all.push_back(SE_Ref<ISE_SMRequest>(r));
    }
  }
  for (auto& r : all) r->SE_Cancel(SE::SE_SM_CANCELLED);
}

void CRuvuvIvizudImpl::CleanupArrayRequest(int32_t arrayIndex, ISE_SMRequest* request) {
  if (arrayIndex < 0 || arrayIndex > 2 || !request) return;
  SE_Ref<ISE_SMRequest> gone;
  {
    SE_OSAL::SE_LockGuard g(m_requestLock);
    SE_UAL::ISE_UAL_Array* array = m_arrays[arrayIndex].Get();
    if (!array) return;
    for (uint32_t i = 0; i < array->SE_Count(); ++i) {
      if (array->SE_GetAt(i) != request) continue;
      gone = SE_Ref<ISE_SMRequest>::Adopt(static_cast<ISE_SMRequest*>(array->SE_Remove(i)));
      break;
    }
  }
  if (gone && m_mailBox) m_mailBox->UnsubscribeReader(this, BaseOf(gone.Get()));
}

void CRuvuvIvizudImpl::SE_CancelIRandChannelChangeReqs() {
  std::vector<SE_Ref<ISE_SMRequest>> all;
  {
    SE_OSAL::SE_LockGuard g(m_requestLock);
    for (auto& array : m_arrays) {
      if (!array) continue;
      for (uint32_t i = 0; i < array->SE_Count(); ++i)
        if (auto* r = static_cast<ISE_SMRequest*>(array->SE_GetAt(i))) all.push_back(SE_Ref<ISE_SMRequest>(r));
    }
  }
  for (auto& r : all) r->SE_Cancel(SE::SE_SM_CANCELLED);
}

// ---- routing ----

void CRuvuvIvizudImpl::OnMailBoxMessage(void* message) {
  auto* m = static_cast<SE::SMailBoxMessage*>(message);
  if (!m) return;
  if (m->owner == static_cast<ISE_Base*>(static_cast<ISE_BaseEx*>(this))) {
    OnSelfMessage(*m);
    return;
  }
  if (m_device && m->owner == BaseOf(m_device.Get())) {
    OnDeviceNotification();
    return;
  }
  ISE_SMRequest* raw = nullptr;
  const int32_t kind = GetReqType(m->owner, &raw);
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  if (kind > SE_PlayerReq::PrivateMsg || !request) return;
  if (!request->SE_IsCompleted()) {
    if (kind == SE_PlayerReq::Discovery) m_lists->OnDiscoveryRequest(request.Get(), nullptr);
    return;
  }
  ISE_SMError* rawError = nullptr;
  request->SE_GetResult(&rawError);
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(rawError);
  CleanupRequest(kind, 0);
  if (error) {
    if (kind != SE_PlayerReq::Discovery) LogErrorContextAndCode(error.Get());
    OnRequestFailure(kind, request.Get(), error.Get());
  } else {
    OnRequestSuccess(kind, request.Get());
  }
}

void CRuvuvIvizudImpl::OnSelfMessage(const SE::SMailBoxMessage& m) {
  switch (m.messageId) {
    case SE_PlayerMsg::ConfigInit:
    case SE_PlayerMsg::ConfigInitRefresh:
    case SE_PlayerMsg::ConfigReInit:
    case SE_PlayerMsg::ConfigReInitRefresh:
      OnConfigMessage(m.messageId, m.value);
      break;
    case SE_PlayerMsg::StopPlayer:
      StopPlayer(static_cast<uint8_t>(m.value));
      break;
    case SE_PlayerMsg::StartMedia:
    case SE_PlayerMsg::ChainParams:
    case SE_PlayerMsg::ChainRestart:
      OnMediaMessage(m);
      break;
    case SE_PlayerMsg::DoConnect:
      m_connection->OnMessage(m);
      break;
    case SE_PlayerMsg::TunerPauseDone: {
      // Only the expiry of the pause still pending counts (a cancelled or replaced one is dropped).
      SE_OSAL::SE_TimerId expected = static_cast<SE_OSAL::SE_TimerId>(reinterpret_cast<intptr_t>(m.pointer));
      if (expected != 0 && m_tunerPauseId.compare_exchange_strong(expected, 0)) {
        ContinueInputConfigSuccess(m_tunerPauseZodu.load(), m_tunerPauseFirst.load());
        // An input change reported during the pause reloads now, after the step.
        if (m_inputChangeAfterPause.exchange(false) && ShouldStartProceed()) OnCurrentInputUpdate(0, 1);
      }
      break;
    }
    default:
      OnGlueSelfMessage(m);
      break;
  }
}

// The messages of the lists, the remote control and the account glue go to those parts.
bool CRuvuvIvizudImpl::OnGlueSelfMessage(const SE::SMailBoxMessage& m) {
  return m_lists->OnMessage(m) || m_remotePart->OnMessage(m) || m_accountPart->OnMessage(m);
}

// ---- analytics shorthands ----

void CRuvuvIvizudImpl::LogConnStatus(const char* status) {
  if (m_logAnalytics) m_logAnalytics->SE_SetProperty(kFieldConnStatus, CSE_SMValue(CSE_UAL_Desc8(status)));
}

void CRuvuvIvizudImpl::FlushCommonFields() {
  if (m_logAnalytics) m_logAnalytics->SE_FlushCommonFields();
}

void CRuvuvIvizudImpl::LogCountryAndZip() {
  if (m_analyticsHelper) m_analyticsHelper->LogCountryAndZipCode();
}

// Called under the connect lock: settles that the start's outcome is reported (once) and ends the start.
// The caller makes the report after the lock with ReportStart.
int32_t CRuvuvIvizudImpl::SettleStart(int32_t result) {
  m_state.SE_Fire(SE_PlayerEvent::StartEnded);
  return result;
}

// Called with no lock of ours held: reports a start outcome settled under the connect lock.
void CRuvuvIvizudImpl::ReportStart(const std::optional<int32_t>& result) {
  if (result) ReportStartOutcome(*result);
}

// Called with no lock of ours held. A start whose requests fail one after the other (the connection lost
// while the stream starts and the input loads) reaches several failure roads; the first reports it.
bool CRuvuvIvizudImpl::ReportStartOutcome(int32_t result) {
  if (!m_state.SE_SettleOutcome(result)) return false;
  if (SE_Ref<SE::ISE_Events> events = Events()) events->OnOperationComplete(1, result);
  return true;
}

// ---- the session's close, whichever way it ended ----

void CRuvuvIvizudImpl::OnCloseComplete(int32_t result) {
  // A close is no longer outstanding once it has completed, so a Start may be taken before its completion
  // is handled here (the player idle, its session let go, when the close was asked for). That close ended
  // the session let go: what the later start wants, its status and its reports are left alone.
  if (m_closeStart.load() != m_startCount.load()) return;
  m_accountPart->SetTACInfo(1);
  m_startReported = 0;
  const bool report = m_stopPending.load() || m_state.SE_StopRequested();
  m_stopPending = 0;
  m_state.SE_Fire(SE_PlayerEvent::Closed);
  m_inputUpdatePending = 0;
  // Status 0 only once nothing is wanted any more: a user interface that starts again on it is taken.
  UpdateStatus(0);
  if (report)
    if (SE_Ref<SE::ISE_Events> events = Events()) events->OnOperationComplete(2, result);
}

// ---- channel changes and IR keys, whichever way they ended ----

void CRuvuvIvizudImpl::ReportRemoteRequest(int32_t kind, int32_t result) {
  const bool channel = kind == SE_PlayerReq::Channel;
  // Sent before the stream started: the pre-start sequence goes on; otherwise operation 6 or 5 reports it.
  if (m_connection->OnRemoteRequestEnded(channel, static_cast<uint8_t>(result))) return;
  if (SE_Ref<SE::ISE_Events> events = Events()) events->OnOperationComplete(channel ? 6 : 5, result);
}

// ---- success handlers ----

void CRuvuvIvizudImpl::OnRequestSuccess(int32_t kind, ISE_SMRequest* request) {
  SE_Ref<SE::ISE_Events> events = Events();
  switch (kind) {
    case SE_PlayerReq::Open:
      OnOpenSuccess();
      break;
    case SE_PlayerReq::Close:
      OnCloseComplete(0);
      break;
    case SE_PlayerReq::StreamStart:
      OnStreamStartSuccess();
      break;
    case SE_PlayerReq::StreamStop:
      m_startReported = 0;
      if ((m_stopPending.load() || m_state.SE_StopRequested()) && (m_stopCode.load() & 1)) {
        m_stopPending = 0;
        m_stopCode = 0;
        UpdateStatus(3);
        m_state.SE_Fire(SE_PlayerEvent::StreamStopped);
        if (events) events->OnOperationComplete(2, 0);
      }
      break;
    case SE_PlayerReq::Credentials:
      if (ShouldStartProceed()) StartStream();
      break;
    case SE_PlayerReq::Discovery:
      m_lists->OnDiscoveryRequest(request, nullptr);
      break;
    case SE_PlayerReq::CurrentInputConfig:
      OnInputConfigSuccess();
      break;
    case SE_PlayerReq::MakeCurrent:
    case SE_PlayerReq::Restart:
      break;
    case SE_PlayerReq::Channel:
      if (!IsTuner()) m_remotePart->DropChannelChange();
      ReportRemoteRequest(SE_PlayerReq::Channel, 0);
      break;
    case SE_PlayerReq::IrKeys:
      ReportRemoteRequest(SE_PlayerReq::IrKeys, 0);
      break;
    case SE_PlayerReq::PrivateMsg: {
      SE_Ref<ISE_SMPropSet> sent = CPlayerRemote::PvtMessageSet(request, CPlayerRemote::kPvtSent);
      SE_Ref<ISE_SMPropSet> reply = CPlayerRemote::PvtMessageSet(request, CPlayerRemote::kPvtReply);
      CleanupArrayRequest(2, request);
      if (events) events->OnPvtMsgStatus(sent.Get(), reply.Get(), kOk);
      break;
    }
    default: {
      const int32_t op = SimpleOperation(kind);
      if (op >= 0 && events) events->OnOperationComplete(op, 0);
      break;
    }
  }
}

void CRuvuvIvizudImpl::OnOpenSuccess() {
  NoteStartStep(StartStep::SessionOpened);
  SE_Ref<SE::ISE_Events> events = Events();
  const uint32_t n = ReadNumber(m_device.Get(), kDevZodu, 0);
  const uint32_t discovery = ReadNumber(m_device.Get(), kDevDiscoveryFlags, 0);
  bool stop = false;
  if (discovery & kUnconfigured) {
    if (m_unconfiguredAllowed.load()) {
      if (events) events->OnAsyncEvent(11);
    } else {
      if (m_logAnalytics) m_logAnalytics->SE_SetProperty(kFieldOutcome, CSE_SMValue(CSE_UAL_Desc8("301")));
      StopPlayer(0);
      if (events) ReportStartOutcome(12);
      stop = true;
    }
  }
  if (!stop) {
    const uint32_t c = m_connection->CheckTavraBoxCompatibility();
    if (c & 0x4) {
      if ((c & 0x2) && m_logAnalytics) m_logAnalytics->SE_SetProperty(kFieldOutcome, CSE_SMValue(CSE_UAL_Desc8("302")));
      if (events) events->OnAsyncEvent(10);
    }
    if (c & 0x8) {
      if ((c & 0x2) && m_logAnalytics) m_logAnalytics->SE_SetProperty(kFieldOutcome, CSE_SMValue(CSE_UAL_Desc8("300")));
      if (events) events->OnAsyncEvent(9);
      m_lastFailureReason = kFailureFirmware;
    }
    if (c & 0x2) {
      StopPlayer(0);
      if (events) ReportStartOutcome(8);
      stop = true;
    }
  }
  if (!stop && ShouldStartProceed()) {
    if (m_box) m_box->UpdateVideoInputs();
    UpdateStatus(3);
    if (n >= 1) m_inputUpdatePending = 1;
    if (m_startFlags.load() & SE::_SStartParams::kConnectOnly) {
      if (n >= 1 && !m_startReported.load()) {
        m_startReported = 1;
        std::optional<int32_t> report;
        {
          SE_OSAL::SE_LockGuard g(m_connectLock);
          if (IsStartCallbackReqd()) {
            LogConnStatus("Success");
            LogCountryAndZip();
            report = SettleStart(0);
          }
        }
        ReportStart(report);
      } else {
        m_connectOnlyInput = 1;
        OnCurrentInputUpdate(1, 0);
      }
    } else {
      m_connectOnlyInput = 0;
      if (m_connection->PreStartActionsWanted() || ReadNumber(m_device.Get(), kDevSupports1003, 0) == 0) {
        if (n >= 1) {
          SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote;
          if (m_box) remote.Attach(m_box->SE_GetRemoteControlEx());
          if (SE::SE_Succeeded(m_remotePart->InitializeRemoteCtrl())) {
            if (remote && !SE::SE_Failed(remote->LoadRemoteControlData(SE_RCIL::RCIL_LOAD_KEYMAP)))
              m_connection->DoPreStartStreamActions();
          } else if (remote) {
            remote->CleanUp();
          }
        } else {
          OnCurrentInputUpdate(1, 0);
        }
      } else {
        if (n == 0) OnCurrentInputUpdate(1, 0);
        StartStream();
      }
    }
  }
  if (m_analyticsHelper) {
    m_analyticsHelper->LogTime(5589);
    m_analyticsHelper->LogTavraBoxInfo();
  }
  if (m_logAnalytics && m_device) m_device->SE_LogCpsData(kOk);
  if (m_accountPart->AccessTimeWanted()) m_accountPart->UpdateConnectedBoxAccessTime();
}

void CRuvuvIvizudImpl::OnInputConfigSuccess() {
  if (m_state.SE_Stopping()) {
    m_state.SE_Fire(SE_PlayerEvent::OpenStepEnded);
    return;
  }
  const uint32_t n = ReadNumber(m_device.Get(), kDevZodu, 0);
  const bool first = !m_startReported.load();
  m_state.SE_Fire(SE_PlayerEvent::InputLoaded);
  if (IsTuner()) {
    // The tuner needs a moment after its configuration load before it takes remote-control work. The pause
    // is a one-shot timer, so the engine thread goes on meanwhile (the chain's rebuild among others); the
    // rest of this step runs when it ends (TunerPauseDone). Without a timer the step goes on at once.
    CancelTunerPause(false);  // a load completing again replaces the pause; a deferred change stays
    if (!m_tunerPauseTimer) m_tunerPauseTimer.Attach(SE_OSAL::ISE_OSAL_Timer::SE_CreateTimer());
    if (m_tunerPauseTimer) {
      m_tunerPauseZodu = n;
      m_tunerPauseFirst = first;
      const SE_OSAL::SE_TimerId id = m_tunerPauseTimer->SE_ScheduleRepeatTimer(this, m_tunerPauseMs.load(), 0);
      if (id > 0) {
        m_tunerPauseId.store(id);
        return;
      }
    }
  }
  ContinueInputConfigSuccess(n, first);
}

// The player's one timer is the tuner's pause: its expiry only posts TunerPauseDone (a cancelled or replaced
// pause's late expiry is dropped there, or here when no pause is pending).
void CRuvuvIvizudImpl::SE_OnTimerTask(SE_OSAL::SE_TimerId id) {
  if (m_state.SE_Closing()) return;
  if (id == m_tunerPauseId.load()) PostSelf(SE_PlayerMsg::TunerPauseDone, 0, 0, reinterpret_cast<void*>(id));
}

void CRuvuvIvizudImpl::CancelTunerPause(bool dropDeferred) {
  if (dropDeferred) m_inputChangeAfterPause = false;
  const SE_OSAL::SE_TimerId id = m_tunerPauseId.exchange(0);
  if (!id) return;
  if (m_tunerPauseTimer) m_tunerPauseTimer->SE_CancelTimer(id);
  // The step ends as a load that completes while stopping.
  m_state.SE_Fire(SE_PlayerEvent::OpenStepEnded);
}

void CRuvuvIvizudImpl::ContinueInputConfigSuccess(uint32_t n, bool first) {
  SE_Ref<SE::ISE_Events> events = Events();
  if (m_state.SE_Stopping()) {
    // Stopped during the tuner's pause: as a load that completes while stopping.
    m_state.SE_Fire(SE_PlayerEvent::OpenStepEnded);
    return;
  }
  {
    SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote;
    if (m_box) remote.Attach(m_box->SE_GetRemoteControlEx());
    if (SE::SE_Succeeded(m_remotePart->InitializeRemoteCtrl())) {
      if (remote) remote->LoadRemoteControlData(SE_RCIL::RCIL_LOAD_KEYMAP_AND_SKIN);
    } else if (remote) {
      remote->CleanUp();
    }
  }
  if (first) {
    // The stream's start may have completed during the tuner's pause and reported the start itself: it is
    // reported once, as when that completion comes after this step.
    const bool reportedMeanwhile = m_startReported.exchange(1) != 0;
    std::optional<int32_t> report;
    {
      SE_OSAL::SE_LockGuard g(m_connectLock);
      if (!reportedMeanwhile && IsStartCallbackReqd()) {
        LogConnStatus("Success");
        LogCountryAndZip();
        report = SettleStart(0);
      }
    }
    ReportStart(report);
    if (ShouldStartProceed() && !(m_startFlags.load() & SE::_SStartParams::kConnectOnly) && n == 0)
      m_connection->DoPreStartStreamActions();
  } else {
    m_sessionCounter++;
    if (events) events->OnOperationComplete(7, 0);
  }
  if (m_analyticsHelper) {
    if (!m_state.SE_Flags(LineupLogged)) {
      m_analyticsHelper->LogLineupStatus();
      m_state.SE_SetMarkers(LineupLogged, true);
    }
    if (!m_state.SE_Flags(InputLogged)) {
      m_analyticsHelper->LogInputDetails();
      m_state.SE_SetMarkers(InputLogged, true);
    }
  }
  m_accountPart->SetTACInfo(0);
  if (m_loggedIn.load() && m_accountPart->FavouritesWanted() && ShouldStartProceed() &&
      SE::SE_Failed(m_accountPart->AutoUpdateFavourites()) && events)
    events->OnGetChannelsComplete(nullptr, TAC_CHANNELS_FAVOURITES, 2);
  m_state.SE_Fire(SE_PlayerEvent::OpenStepEnded);
}

void CRuvuvIvizudImpl::OnStreamStartSuccess() {
  NoteStartStep(StartStep::StreamStarted);
  m_state.SE_Fire(SE_PlayerEvent::StreamStarted);
  m_connection->SetCredentialsChanged(0);
  std::optional<int32_t> report;
  {
    SE_OSAL::SE_LockGuard g(m_connectLock);
    if (m_analyticsHelper) m_analyticsHelper->LogStreamMode();
    if (IsStartCallbackReqd()) {
      m_startReported = 1;
      LogConnStatus("Success");
      LogCountryAndZip();
      report = SettleStart(0);
    }
  }
  ReportStart(report);
  if (ShouldStartProceed()) m_connection->DoPreStartStreamActions();
  if (m_analyticsHelper) m_analyticsHelper->StartTimer();
}

// ---- failure handlers ----

void CRuvuvIvizudImpl::OnRequestFailure(int32_t kind, ISE_SMRequest* request, ISE_SMError* error) {
  SE_Ref<SE::ISE_Events> events = Events();
  const SE_Result code = error->SE_GetCode();
  switch (kind) {
    case SE_PlayerReq::Open: {
      UpdateStatus(0);
      if (m_logAnalytics) {
        LogConnStatus("Failed");
        if (m_analyticsHelper) m_analyticsHelper->LogStreamData();
        if (m_device) m_device->SE_LogCpsData(code);
      }
      std::optional<int32_t> report;
      {
        SE_OSAL::SE_LockGuard g(m_connectLock);
        if (events && ShouldStartProceed()) {
          const int32_t mapped = MapErrorCodes(code);
          if (m_analyticsHelper) m_analyticsHelper->LogOutComeField(code);
          FlushCommonFields();
          GetOnConnectFailInfo(mapped);
          m_state.SE_Fire(SE_PlayerEvent::OpenFailed);
          // The start lets its session go here: the session's end (event 104), which the device may hand
          // over after this failure, is no start's any more. Left as this start's, it would stop the player
          // and close the session after the failure was reported, refusing as busy (or, handled during it,
          // undoing) a Start the user interface makes on the report.
          m_sessionStart.store(m_startCount.load() - 1);
          report = mapped;
        }
      }
      ReportStart(report);
      break;
    }
    case SE_PlayerReq::Close:
      OnCloseComplete(1);
      break;
    case SE_PlayerReq::StreamStart:
      OnStreamStartFailure(code);
      break;
    case SE_PlayerReq::StreamStop:
      m_startReported = 0;
      if ((m_stopPending.load() || m_state.SE_StopRequested()) && (m_stopCode.load() & 1)) {
        m_stopPending = 0;
        m_stopCode = 0;
        UpdateStatus(3);
        m_state.SE_Fire(SE_PlayerEvent::StreamStopped);
        if (events) events->OnOperationComplete(2, 1);
      }
      break;
    case SE_PlayerReq::Credentials:
      m_connection->SetCredentialsChanged(1);
      m_state.SE_Fire(SE_PlayerEvent::StartEnded);
      if (ShouldStartProceed() && events) {
        if (m_analyticsHelper) m_analyticsHelper->LogOutComeField(code);
        FlushCommonFields();
        ReportStartOutcome(MapErrorCodes(code));
      }
      break;
    case SE_PlayerReq::Discovery:
      m_lists->OnDiscoveryRequest(request, error);
      break;
    case SE_PlayerReq::ClientCaps:
      if (events) events->OnOperationComplete(10, IsConnected() ? 1 : 0);
      break;
    case SE_PlayerReq::Restart:
      Stop(0);
      break;
    case SE_PlayerReq::Channel: {
      m_remotePart->DropChannelChange();
      uint32_t index = 0;
      m_remotePart->HandleChannelChange(index, 1);
      ReportRemoteRequest(SE_PlayerReq::Channel, 1);
      break;
    }
    case SE_PlayerReq::IrKeys:
      ReportRemoteRequest(SE_PlayerReq::IrKeys, 1);
      break;
    case SE_PlayerReq::PrivateMsg: {
      SE_Ref<ISE_SMPropSet> sent = CPlayerRemote::PvtMessageSet(request, CPlayerRemote::kPvtSent);
      CleanupArrayRequest(2, request);
      if (events) events->OnPvtMsgStatus(sent.Get(), nullptr, kFail);
      break;
    }
    case SE_PlayerReq::CurrentInputConfig:
      // The load of a start that failed otherwise (its stream's start refused, its connection lost) may
      // fail only once the player has closed that start's session (the close ends the load still waiting
      // on it): the player is idle then, or a next Start, which the user interface makes on the failure's
      // report, is already taken. That failure is no longer the player's to act on: stopping on it would
      // close again, refusing that next Start as busy, or stop that next start.
      if (!m_state.SE_Flags(SE_PlayerFlag::SessionWanted) || m_inputLoadStart.load() != m_startCount.load()) break;
      LogConnStatus("Failed");
      StopPlayer(0);
      if (events && (ShouldStartProceed() || m_state.SE_StoppedIdle())) {
        m_state.SE_Fire(SE_PlayerEvent::StartEnded);
        if (IsErrorCallbackReqd()) ReportStartOutcome(1);
      }
      break;
    default: {
      const int32_t op = SimpleOperation(kind);
      if (op >= 0 && events) events->OnOperationComplete(op, 1);
      break;
    }
  }
}

void CRuvuvIvizudImpl::OnStreamStartFailure(SE_Result code) {
  SE_Ref<SE::ISE_Events> events = Events();
  if (code == SE::SE_Code(0x80050013) && m_state.SE_Fire(SE_PlayerEvent::StreamRefusedBusy).applied) {
    // Another viewer holds the stream. This refusal is not reported: the session stays open (status 3,
    // stored without a status report) and flag 0x40 makes the next Start change the credentials and start
    // the stream again. The start is no longer in progress, so that next Start is taken; who holds the
    // stream is kept as the peer identity.
    m_status = 3;
    SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
    CSE_SMValue peer;
    if (stream && SE::SE_Succeeded(stream->SE_GetProperty(kStreamPeer, peer)) && peer.GetBase())
      m_peerIdentity = SE_QueryInterface<ISE_SMPropSet>(peer.GetBase(), SE_IID::SMPropSet);
    m_state.SE_Fire(SE_PlayerEvent::StartEnded);
    return;
  }
  // A refusal of the start that flag 0x40 retried is a standing conflict: it takes the road of mapped
  // result 5 below (the peer identity, the session kept, operation 1 with 5), by which the user interface
  // learns of it and offers the take-over, whose Start comes back through the 0x40 road.
  LogConnStatus("Failed");
  if (m_analyticsHelper) m_analyticsHelper->LogStreamMode();
  if (!events || !(ShouldStartProceed() || m_state.SE_StoppedIdle())) return;
  const int32_t mapped = MapErrorCodes(code);
  m_lastFailureReason = kFailureStream;
  if (m_analyticsHelper) m_analyticsHelper->LogOutComeField(mapped == 1 ? SE::SE_Code(0x8003011a) : code);
  if (mapped == 5) {
    SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
    CSE_SMValue peer;
    if (stream && SE::SE_Succeeded(stream->SE_GetProperty(kStreamPeer, peer)) && peer.GetBase())
      m_peerIdentity = SE_QueryInterface<ISE_SMPropSet>(peer.GetBase(), SE_IID::SMPropSet);
  } else if (mapped != 11) {
    StopPlayer(0);
  }
  m_startReported = 1;
  std::optional<int32_t> report;
  {
    SE_OSAL::SE_LockGuard g(m_connectLock);
    report = SettleStart(mapped == 1 ? 44 : mapped);
  }
  ReportStart(report);
}

// ---- the connect-failure hint ----

void CRuvuvIvizudImpl::GetOnConnectFailInfo(int32_t mapped) {
  auto number = [&](const char* resource, int32_t def) {
    CSE_UAL_Desc8 text("");
    if (SE::SE_Failed(ISE_ConfigService::GetResourceInfo(m_configService.Get(), "connection", resource, "content", text)) ||
        text.Length() == 0)
      return def;
    return static_cast<int32_t>(std::strtol(text.Data(), nullptr, 10));
  };
  const int32_t interval = number("max-vornex-update-interval", 30);
  const int32_t factor = number("utc-conversion-factor", 7);
  _tsLastBoxProp_ last;
  if (m_device) m_device->SE_GetLastBoxProperties(last);
  int32_t age = 0;
  if (last.m_time[0] != 0) {
    _SSE_Time now;
    _SSE_Time then;
    SE_OSAL::ISE_OSAL_SYS::SE_GetSystemTime(now);
    then.year = static_cast<int32_t>(last.m_time[0]);
    then.month = static_cast<int32_t>(last.m_time[1]);
    then.day = static_cast<int32_t>(last.m_time[2]);
    then.hour = static_cast<int32_t>(last.m_time[3]);
    then.minute = static_cast<int32_t>(last.m_time[4]);
    then.second = static_cast<int32_t>(last.m_time[5]);
    then.millisecond = static_cast<int32_t>(last.m_time[6]);
    age = SE_UAL::ISE_UAL_Time::SE_CompareTimes(now, then);
  }
  const uint32_t c = (last.m_version != 0 && last.m_build != 0) ? m_connection->CheckTavraBoxCompatibility() : 0;
  const int32_t limit = interval + 60 * factor;
  uint32_t hint = 0;
  if (mapped == 24)
    hint = 1;
  else if (last.m_status == 2 || (last.m_status == 0 && limit != 0 && limit < age))
    hint = 2;
  else if (c & 0x4)
    hint = 3;
  else if (c & 0x8)
    hint = 4;
  else if (last.m_product == 1)
    hint = 5;
  else if (last.m_product == 7 || last.m_product == 8 || last.m_product == 13)
    hint = 6;
  m_connectFailHint = hint;
}
