// The device session's and the stream session's events, as the player turns them into status changes,
// failure reasons, analytics outcomes and the user interface's event calls.
//
// The device session queues its events and signals the mailbox once (notification 1300, owner the device);
// the dispatcher then calls OnDeviceNotification on the engine thread, which drains the whole queue. An
// event whose id cannot be read, or an error event without its error object, is skipped.
#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Player/Player.h"
#include "Player/Tavrabox.h"
#include "SM/Error.h"

using SE::SE_Result;

namespace {

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;

constexpr int32_t kEventId = 1000;
constexpr int32_t kEventError = 1001;
constexpr int32_t kEventPeer = 1008;
constexpr int32_t kFieldOutcome = 5587;
constexpr int32_t kActualStreamMode = 2007;

// The last failure reason an extended code of a connection error gives.
uint32_t ConnectionFailureReason(int32_t exCode) {
  switch (static_cast<uint32_t>(exCode)) {
    case 0x8001000au: return 213;
    case 0x8001000cu: return 216;
    case 0x8001000du: return 204;
    case 0x8001000eu: return 202;
    case 0x8001000fu: return 215;
    case 0x80010011u: return 217;
    case 0x80010012u: return 212;
    case 0x80010013u: return 214;
    case 0x9236000cu: return 206;
    default: return 200;
  }
}

}  // namespace

SE_Result CRuvuvIvizudImpl::TBHelpGetEventInfo(ISE_SMPropSet* event, uint32_t& id, ISE_SMError** error) {
  if (!event) return kFail;
  CSE_SMValue v;
  if (SE::SE_Failed(event->SE_GetProperty(kEventId, v))) return kFail;
  id = static_cast<uint32_t>(v);
  CSE_SMValue e;
  if (error && SE::SE_Succeeded(event->SE_GetProperty(kEventError, e)) && e.GetBase())
    *error = SE_QueryInterface<ISE_SMError>(e.GetBase(), SE_IID::SMError).Detach();
  return kOk;
}

void CRuvuvIvizudImpl::OnDeviceNotification() {
  if (!m_device) return;
  m_device->SE_GetEventMask();
  for (;;) {
    ISE_SMPropSet* raw = nullptr;
    if (m_device->SE_GetEvent(&raw) != SE::SE_SM_OK || !raw) break;
    SE_Ref<ISE_SMPropSet> event = SE_Ref<ISE_SMPropSet>::Adopt(raw);
    uint32_t id = 0;
    ISE_SMError* rawError = nullptr;
    const SE_Result r = TBHelpGetEventInfo(event.Get(), id, &rawError);
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(rawError);
    if (r == kOk) OnDeviceEvent(id, event.Get(), error.Get());
  }
}

bool CRuvuvIvizudImpl::RequestHeld(int32_t kind) {
  if (kind < 0 || kind >= SE_PlayerReq::TableSize) return false;
  SE_OSAL::SE_LockGuard g(m_requestLock);
  return static_cast<bool>(m_requests[kind]);
}

void CRuvuvIvizudImpl::OnSessionErrorEvent(ISE_SMError* error) {
  SE_Ref<SE::ISE_Events> events = Events();
  switch (static_cast<uint32_t>(error->SE_GetCode())) {
    case 0x80030003u:
      if (m_logAnalytics)
        m_logAnalytics->SE_SetProperty(kFieldOutcome, CSE_SMValue(CSE_UAL_Desc8(m_headerReceived.load() ? "501" : "500")));
      if (events) events->OnError(45);
      break;
    case 0x80030004u:
      if (m_logAnalytics) m_logAnalytics->SE_SetProperty(kFieldOutcome, CSE_SMValue(CSE_UAL_Desc8("400")));
      break;
    case 0x80030016u:
      m_lastFailureReason = 209;
      break;
    case 0x80072746u:
      if (events) events->OnError(47);
      break;
    default:
      break;
  }
}

// Event 104: the session ended. While the open, the stream start or the current input's configuration
// load has not been handled yet, or the start's open steps have not ended, the start fails with operation
// (1, 1) and those requests are dropped; otherwise the player stops (status 10) and reports why the session
// ended.
//
// A start's outcome is reported once. The connection's loss fails every request of the start, and their
// failures may be handled before this event: a start already reported as failed is not reported again
// (nor is an error added where the start's own failure road would have said nothing). A start already
// reported as a success with such a request still held (an input's reload after a change) lost a running
// session: that takes the road of any session lost, after the request is dropped.
//
// A session ends on the device's own thread, so the end of one that the player already let go (its open
// failed and its start was reported, or it was closed) may come after a later Start was taken: before that
// start's open, or after it but before the session it opens has begun (event 102). That end is not the
// later start's: it neither fails it (its own open goes on) nor stops it, and nothing of the player is left
// to end. The end of a session whose open failed is no start's even before a later Start is taken: the
// Start the user interface makes on the failure's report may be called at any moment around it.
void CRuvuvIvizudImpl::OnSessionEnded(ISE_SMPropSet* event, ISE_SMError* error) {
  if (m_sessionStart.load() != m_startCount.load()) return;
  SE_Ref<SE::ISE_Events> events = Events();
  const SE_Result code = error->SE_GetCode();
  const uint32_t c = static_cast<uint32_t>(code);
  const bool held = RequestHeld(SE_PlayerReq::Open) || RequestHeld(SE_PlayerReq::StreamStart) ||
                    RequestHeld(SE_PlayerReq::CurrentInputConfig);
  if (held) {
    CleanupRequest(SE_PlayerReq::Open, 0);
    CleanupRequest(SE_PlayerReq::StreamStart, 0);
    CleanupRequest(SE_PlayerReq::CurrentInputConfig, 0);
  }
  // The session may end before the player has handled its open's success (the peer closed the connection
  // and the step that connects again ran and failed first): that success then asked nothing of the session,
  // so none of the start's requests is held, but the open's steps have not ended and its outcome is still
  // owed. That start has failed as if its requests had been dropped here.
  const bool openStepRunning = m_state.SE_Flags(SE_PlayerFlag::OpenOutstanding) != 0 &&
                               m_state.SE_StartInProgress() &&
                               m_state.SE_Outcome() == CSE_PlayerStateMachine::kOutcomeOwed;
  // The outcome matters only with a request held: a start reported as a success (0) with one still held
  // lost a running session, which takes the road further down; an open step running owes its outcome.
  if ((held && m_state.SE_Outcome() != 0) || openStepRunning) {
    LogConnStatus("Failed");
    if (c == 0x80030110u && m_logAnalytics)
      m_logAnalytics->SE_SetProperty(kFieldOutcome, CSE_SMValue(CSE_UAL_Desc8("401")));
    bool report = false;
    if (events) {
      m_state.SE_Fire(SE_PlayerEvent::StartEnded);
      FlushCommonFields();
      report = IsErrorCallbackReqd();
    }
    // The dropped requests would have ended the start and cleared what it wanted; the session is gone, so
    // nothing is wanted any more and the next Start is taken.
    m_state.SE_Fire(SE_PlayerEvent::SessionLost);
    UpdateStatus(0);
    if (report) ReportStartOutcome(1);
    return;
  }
  // The start failed and was reported, and the player stopped on that failure (its stream's start or its
  // input's load failed as the connection went, or the open's checks refused the device): this end is that
  // failure's, which the report has told already. The player still stops as below, but reports no error: a
  // failed start is reported once. (A failure that keeps the session, a conflict or a firmware upgrade,
  // does not stop the player; the later loss of that session is reported as any other.)
  const bool failureReported = m_state.SE_Outcome() > 0 && m_state.SE_Stopping();
  if (m_analyticsHelper) {
    m_analyticsHelper->LogStreamData();
    CSE_SMValue written;
    const bool outcomeWritten = m_logAnalytics && SE::SE_Succeeded(m_logAnalytics->SE_GetProperty(5614, written)) &&
                                static_cast<uint32_t>(written) == 1;
    if (!outcomeWritten) m_analyticsHelper->LogOutComeField(code);
  }
  StopPlayer(0);
  if (failureReported || !IsErrorCallbackReqd() || !events) return;
  if (c == 0x80030110u) {
    CSE_SMValue peer;
    if (event && SE::SE_Succeeded(event->SE_GetProperty(kEventPeer, peer)) && peer.GetBase())
      m_peerIdentity = SE_QueryInterface<ISE_SMPropSet>(peer.GetBase(), SE_IID::SMPropSet);
    events->OnError(6);
  } else if (c >= 0x80030112u && c <= 0x80030116u) {
    events->OnError(static_cast<int32_t>(49 + (c - 0x80030112u)));
  } else if (c == 0x80030118u) {
    m_lastFailureReason = 218;
    events->OnError(7);
  } else if (c == 0x80030119u) {
    m_lastFailureReason = 219;
    events->OnError(7);
  } else if (c == 0x80030011u) {
    m_lastFailureReason = 205;
    events->OnError(7);
  } else {
    events->OnError(7);
  }
}

void CRuvuvIvizudImpl::OnDeviceEvent(uint32_t id, ISE_SMPropSet* event, ISE_SMError* error) {
  SE_Ref<SE::ISE_Events> events = Events();
  switch (id) {
    case 1:
      if (!error) break;
      LogErrorContextAndCode(error);
      m_lastFailureReason = ConnectionFailureReason(error->SE_GetExCode());
      OnSessionErrorEvent(error);
      break;
    case 102:
      // The session opened from here on belongs to the latest start (only a start's connect road opens).
      m_sessionStart.store(m_startCount.load());
      if (error) OnSessionErrorEvent(error);
      break;
    case 101:
    case 103:
      if (error) OnSessionErrorEvent(error);
      break;
    case 104:
      if (error) OnSessionEnded(event, error);
      break;
    case 105:
      UpdateStatus(2);
      break;
    case 106:
    case 111:
    case 112: {
      const int32_t e = id == 106 ? 3 : (id == 111 ? 1 : 2);
      const int32_t sink = m_sinkMode.load();
      CSE_SMValue mode;
      const bool modeOne = m_device && SE::SE_Succeeded(m_device->SE_GetProperty(kActualStreamMode, mode)) &&
                           static_cast<uint32_t>(mode) == 1;
      if (modeOne) {
        if (sink != 1 && events) events->OnAsyncEvent(e);
      } else if (sink == -1) {
        m_pendingSinkEvent = e;
      } else if (sink == 0 && events) {
        events->OnAsyncEvent(e);
      }
      break;
    }
    case 107:
      if (!ShouldStartProceed()) break;
      // During a tuner's pause the reload waits for the step after it (TunerPauseDone).
      if (m_tunerPauseId.load() != 0)
        m_inputChangeAfterPause = true;
      else
        OnCurrentInputUpdate(0, 1);
      break;
    case 109:
      if (events) events->OnAsyncEvent(0);
      break;
    case 110:
      if (IsTuner() && events && m_remotePart->DropChannelChange()) {
        uint32_t index = 0;
        m_remotePart->HandleChannelChange(index, 1);
        events->OnOperationComplete(6, 0);
      }
      break;
    case 134:
    case 135:
    case 136:
    case 137:
      UpdateStatus(static_cast<int32_t>(id) - 123);
      break;
    case 138:
      if (event) {
        {
          SE_OSAL::SE_LockGuard g(m_infoLock);
          m_lastDeviceInfo = SE_Ref<ISE_SMPropSet>(event);
        }
        if (events) events->OnAsyncInfo(16, event);
      }
      break;
    case 139:
      if (events) events->OnAsyncEvent(17);
      break;
    case 140:
      if (events) events->OnPvtMsgStatus(nullptr, event, kOk);
      break;
    case 141:
      if (events) events->OnAsyncInfo(19, event);
      break;
    case 201:
      if (m_startFlags.load() & SE::_SStartParams::kAVSinkChain) UpdateStatus(7);
      break;
    case 202:
      // A stream start that runs after its session has ended (the player asked for it while the session's
      // end was on its way) begins once that end has failed the start and let the session go: it is no
      // status of the player's any more.
      if (m_state.SE_Flags(SE_PlayerFlag::SessionWanted)) UpdateStatus(4);
      break;
    case 208:
      if (events) events->OnAsyncEvent(8);
      break;
    case 209:
      if (events) events->OnAsyncEvent(7);
      break;
    case 210:
      UpdateStatus(15);
      break;
    case 211:
      UpdateStatus(16);
      break;
    default:
      break;
  }
}
