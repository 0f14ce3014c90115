// The player's start and stop: checking a start's request, handing the connect road to the connection part,
// starting the stream, input configuration loads, and stopping (each change of state an event of m_state);
// and the connection part's host.
#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Player/Player.h"
#include "Player/PlayerValues.h"
#include "Player/Tavrabox.h"
#include "RCIL/RemoteControl.h"
#include "SM/BoxProps.h"

using SE::SE_Result;
using namespace SE_PlayerFlag;

namespace {

using SE_PlayerValues::Read;
using SE_PlayerValues::ReadNumber;

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;
constexpr SE_Result kOtherDevice = SE::SE_Code(0x8007000d);

// Device-session and record properties used here.
namespace Prop {
constexpr int32_t FinderId = 201;
constexpr int32_t Address = 202;
constexpr int32_t ByFinderId = 205;
constexpr int32_t User = 206;
constexpr int32_t LongKind = 230;
constexpr int32_t Zodu = 240;
constexpr int32_t ConnStatus = 252;
constexpr int32_t CurrentInput = 254;
constexpr int32_t FirstInput = 256;
constexpr int32_t ActualStreamMode = 2007;
constexpr int32_t StreamState = 2100;
constexpr int32_t RawData = 2102;
}  // namespace Prop

constexpr uint32_t kNoMediaChain = SE::_SStartParams::kConnectOnly | SE::_SStartParams::kRawStreamData | 0x80;
constexpr int32_t kMaxInputs = 16;
constexpr uint32_t kCloseMs = 7000;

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
    m_box.Attach(CTavraBoxImpl::SE_Create(this, m_device.Get()));
    if (m_box) {
      // The facade keeps the remote; the player reaches it through the facade.
      SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote;
      m_box->GetRemoteControl(remote.Out());
    }
  }
  if (out && m_box) {
    m_box->AddRef();
    *out = m_box.Get();
  }

  if (PendingRequest(SE_PlayerReq::Open) || PendingRequest(SE_PlayerReq::StreamStart) ||
      PendingRequest(SE_PlayerReq::StreamStop) || PendingRequest(SE_PlayerReq::Close))
    return SE::SE_PLAYER_BUSY;
  const bool connected = IsConnected();
  if (m_state.SE_StartBusy(connected)) return SE::SE_PLAYER_BUSY;

  if (!connected) {
    m_state.SE_Fire(SE_PlayerEvent::InputForgotten);
    if (m_logAnalytics) m_logAnalytics->SE_EnableLogging(7, 1);
    if (m_analyticsHelper) m_analyticsHelper->ResetAllFields();
  } else if (!(m_startFlags.load() & SE::_SStartParams::kConnectOnly)) {
    if (m_logAnalytics) m_logAnalytics->SE_EnableLogging(7, 1);
  }

  m_state.SE_Fire(SE_PlayerEvent::StartTaken);
  for (auto& step : m_startSteps) step = 0;
  NoteStartStep(StartStep::Start);
  m_connection->PrepareStart(params.m_flags);
  m_startFlags = params.m_flags;
  if (SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream()))
    stream->SE_SetProperty(Prop::RawData, CSE_SMValue(static_cast<uint32_t>((params.m_flags >> 2) & 1)));

  const uint32_t state = ReadNumber(m_device.Get(), Prop::ConnStatus, 0);
  if (m_analyticsHelper) m_analyticsHelper->LogPersistentFields();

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
      same = a && b && *a == *b;
    }
    if (!same) return kOtherDevice;
    if (params.m_flags & SE::_SStartParams::kConnectOnly) return kOk;
    if (IsStreaming()) return kOk;
    // This start goes on with the session connected: that session, and a load of its current input
    // still on its way, are now this start's.
    const uint32_t earlier = m_startCount.fetch_add(1);
    m_sessionStart.store(earlier + 1);
    uint32_t loadStart = earlier;
    m_inputLoadStart.compare_exchange_strong(loadStart, earlier + 1);
    m_state.SE_Fire(SE_PlayerEvent::StartBegins);
    OweStartOutcome();
    if (m_state.SE_StreamBusy()) {
      uint8_t changed = 0;
      SE_Result r = m_connection->ChangeCredentials(record, changed);
      if (!changed) r = StartStream();
      return r;
    }
    m_connection->StartConnected();
    return kOk;
  }

  // Counted before the connect road wants a session: an end of an earlier session handled from here on is
  // not this start's (its own session begins with its open).
  m_startCount.fetch_add(1);
  // Owed before the connect road runs: its first step may fail and report on the engine thread before
  // this call returns.
  OweStartOutcome();
  const SE_Result r = m_connection->Connect(record);
  if (SE::SE_Failed(r)) {
    m_state.SE_Fire(SE_PlayerEvent::ConnectRefused);
    ForgetStartOutcome();
  } else {
    m_state.SE_Fire(SE_PlayerEvent::StartBegins);
  }
  return r;
}

// ---- the stream ----

SE_Result CRuvuvIvizudImpl::StartStream() {
  if (!SE_Ref<ISE_TBStream>::Adopt(SE_GetStream()) && SE::SE_Failed(CreateStreamSession())) return kFail;
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
  SE_Result r = kOk;
  // The pre-start actions are over once a start is under way. The flag is cleared before the request is
  // made: a Start on the user interface's thread makes it, and its completion (which looks at the flag
  // to decide whether to start again) may be handled on the engine thread before this call returns.
  const uint8_t preStart = m_connection->TakePreStartActions();
  if (!PendingRequest(SE_PlayerReq::StreamStart)) {
    ClearMediaInfo();
    ISE_SMRequest* raw = nullptr;
    const uint32_t mode = (m_startFlags.load() & SE::_SStartParams::kTakeOver) ? 2 : 0;
    NoteStartStep(StartStep::StreamAsked);
    stream->SE_Start(mode, m_device.Get(), m_mailBox.Get(), &raw, m_media.get());
    if (raw) {
      SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
      r = SE_KeepRequest(SE_PlayerReq::StreamStart, request.Get());
    } else {
      r = kFail;
    }
  }
  if (SE::SE_Failed(r)) {
    m_connection->RestorePreStartActions(preStart);
    return r;
  }
  if (m_inputUpdatePending.load() == 1) OnCurrentInputUpdate(1, 0);
  return r;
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
      if (!GetInputByIndex(i, &other)) break;
      SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(other);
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
    m_inputLoadStart.store(m_startCount.load());
    SE_KeepRequest(SE_PlayerReq::CurrentInputConfig, request.Get());
  }
}

// ---- stopping ----

SE_Result CRuvuvIvizudImpl::Stop(int32_t code) {
  SE_OSAL::SE_LockGuard g(m_connectLock);
  m_stopCode = static_cast<uint32_t>(code);
  m_connection->SetCredentialsChanged(0);
  m_state.SE_Fire(SE_PlayerEvent::StopCalled);
  if (m_analyticsHelper) {
    m_analyticsHelper->StopTimer();
    if (IsConnected()) m_analyticsHelper->LogStreamData();
  }
  m_counters.lastTick = 0;
  // Nothing to stop without a session wanted; a stop already under way is only asked for again.
  const CSE_PlayerStateMachine::SE_FireResult asked = m_state.SE_Fire(SE_PlayerEvent::StopRequested);
  if (!asked.applied) return kFail;
  if (asked.before & Stopping) return kOk;
  m_remotePart->CancelAllRemoteCmdTimers();
  CancelTunerPause();
  if (m_box)
    if (SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote = SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx>::Adopt(m_box->SE_GetRemoteControlEx()))
      remote->CleanUp();
  m_state.SE_Fire(SE_PlayerEvent::StopPosted);
  PostSelf(SE_PlayerMsg::StopPlayer, 1);
  return kOk;
}

SE_Result CRuvuvIvizudImpl::StopPlayer(uint8_t keepPending) {
  m_state.SE_Fire(SE_PlayerEvent::StopPlayer);
  CancelTunerPause();
  const bool outstanding = PendingRequest(SE_PlayerReq::StreamStop) || PendingRequest(SE_PlayerReq::Close);
  if (keepPending == 0) {
    m_stopCode = 0;
    UpdateStatus(10);
    if (m_analyticsHelper) {
      m_analyticsHelper->StopTimer();
      if (IsConnected()) m_analyticsHelper->LogStreamData();
    }
    m_counters.lastTick = 0;
    if (!outstanding) m_state.SE_Fire(SE_PlayerEvent::StoppedIdle);
  }
  if (outstanding) {
    if (keepPending == 0) return SE::SE_PLAYER_BUSY;
    if (m_stopPending.exchange(1)) return SE::SE_PLAYER_BUSY;
    return kOk;
  }
  m_stopPending = keepPending;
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
  const bool keep = (m_stopCode.load() & 1) != 0;
  m_state.SE_Fire(keep ? SE_PlayerEvent::SessionKept : SE_PlayerEvent::SessionLetGo);
  if (!m_device || keep) return;
  FlushCommonFields();
  ISE_SMRequest* raw = nullptr;
  m_closeStart.store(m_startCount.load());
  m_device->SE_Close(kCloseMs, m_mailBox.Get(), &raw);
  if (raw) {
    SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
    SE_KeepRequest(SE_PlayerReq::Close, request.Get());
  }
}

SE_Result CRuvuvIvizudImpl::SE_RestartStream(uint8_t mode) {
  if (!m_device) return kFail;
  ISE_SMRequest* raw = nullptr;
  m_device->SE_RestartStream(mode, m_mailBox.Get(), &raw);
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  return SE_KeepRequest(SE_PlayerReq::Restart, request.Get());
}

// ---- the connection part's host ----

void CRuvuvIvizudImpl::SE_UnderConnectLock(const std::function<void()>& work) {
  SE_OSAL::SE_LockGuard g(m_connectLock);
  work();
}

SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> CRuvuvIvizudImpl::SE_GetRemoteControl() {
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> remote;
  if (m_box) remote.Attach(m_box->SE_GetRemoteControlEx());
  return remote;
}
