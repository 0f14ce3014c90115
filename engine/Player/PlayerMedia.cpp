// The player's media engine: the media controller it owns, starting the live chain on the stream's receive
// ring, handing the stream's decrypter to the demultiplexer, the chain's events, and the playback
// operations the user interface reaches through the player (flush, controls, platform-sink parameters).
//
// Threads. StartMediaEngine, the chain rebuild and the restart run on the engine thread. The chain's
// events (OperationComplete) arrive on component threads, several at once: they update the stream
// records under the media-information lock and call the event sink directly, but never command the
// chain from there (a component thread must not wait for its own chain): the rebuild after event 4 and
// the flush and restart after event 11 are posted to the engine thread. The media controller's pointer
// is read under its own lock and held for each call, so a teardown on the engine thread never frees it
// under a component thread's question.
#include <cstring>

#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "OSAL/Sys.h"
#include "Player/Player.h"
#include "TBIL/DeviceTables.h"

using SE::SE_Result;

namespace {

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;
constexpr SE_Result kNotSupported = SE::SE_PLAYER_NOT_SUPPORTED;

constexpr uint32_t kNoMediaChain = SE::_SStartParams::kConnectOnly | SE::_SStartParams::kRawStreamData | 0x80;

constexpr int32_t kFieldOutcome = 5587;
constexpr int32_t kInfoWidth = 6001;
constexpr int32_t kInfoHeight = 6002;
constexpr int32_t kInfoResolution = 6003;

// Media parameter ids the player uses.
constexpr SE_ME_TypeIndexE kSinkMode = static_cast<SE_ME_TypeIndexE>(0x9000036);
constexpr SE_ME_TypeIndexE kDemuxKilobytes = static_cast<SE_ME_TypeIndexE>(0x9000042);
constexpr uint32_t kPlatformSinkParam = 0x7f000001;
constexpr uint32_t kSinkParam509 = 0x9000040;

// Stream properties read for the decrypter.
constexpr int32_t kStreamEncrypted = 2001;
constexpr int32_t kStreamDecrypter = 2106;
constexpr int32_t kStreamDecryptMode = 2112;
constexpr int32_t kStreamDecryptReset = 2113;

SE_Result BySign(SE_Result r) { return SE::SE_Failed(r) ? kFail : kOk; }

}  // namespace

// ---- the media controller ----

SE_Ref<SE::ISE_MediaCtrl> CRuvuvIvizudImpl::SE_GetMediaCtrl() {
  SE_OSAL::SE_LockGuard g(m_mediaLock);
  return m_mediaCtrl;
}

SE_Result CRuvuvIvizudImpl::CreateMediaController() {
  SE_Ref<SE::ISE_MediaCtrl> made = SE_Ref<SE::ISE_MediaCtrl>::Adopt(SE::ISE_MediaCtrl::SE_CreateMediaCtrl());
  SE_Ref<SE::ISE_MediaCtrl> old;
  {
    SE_OSAL::SE_LockGuard g(m_mediaLock);
    old = std::move(m_mediaCtrl);
    m_mediaCtrl = made;
    if (made) ApplyRenderingSettings(made.Get());
  }
  return made ? kOk : kFail;
}

void CRuvuvIvizudImpl::SetRenderingSetting(int32_t id, uint8_t value) {
  SE_OSAL::SE_LockGuard g(m_mediaLock);
  (id == 518 ? m_legacyRendering : m_splitBuffer) = value;
  if (m_mediaCtrl) ApplyRenderingSettings(m_mediaCtrl.Get());
}

void CRuvuvIvizudImpl::ApplyRenderingSettings(SE::ISE_MediaCtrl* ctrl) {
  if (m_legacyRendering >= 0) ctrl->SetLegacyRendering(static_cast<uint8_t>(m_legacyRendering));
  if (m_splitBuffer >= 0) ctrl->SetUseSplitBuffer(static_cast<uint8_t>(m_splitBuffer));
}

void CRuvuvIvizudImpl::StopMediaEngine() {
  if (SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_GetMediaCtrl()) ctrl->SE_Stop();
}

void CRuvuvIvizudImpl::UnInitializeMediaController() {
  SE_Ref<SE::ISE_MediaCtrl> ctrl;
  {
    SE_OSAL::SE_LockGuard g(m_mediaLock);
    ctrl = std::move(m_mediaCtrl);
  }
  if (!ctrl) return;
  // A chain still running (its stop was skipped because a later start asked for no media chain) is
  // stopped here, so none of its threads calls into the player once the player is gone.
  ctrl->SE_Stop();
  ctrl->SE_UnInitialize();
}

// ---- starting the chain ----

SE_Result CRuvuvIvizudImpl::StartMediaEngine() {
  if (PendingRequest(SE_PlayerReq::StreamStop) || PendingRequest(SE_PlayerReq::Close) || m_status.load() == 0)
    return kOk;
  SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_GetMediaCtrl();
  if (!ctrl) return kFail;
  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> buffer;
  {
    SE_OSAL::SE_LockGuard g(m_requestLock);
    buffer = m_circularBuffer;
  }
  const uint32_t chain = (m_startFlags.load() & SE::_SStartParams::kAVSinkChain)
                             ? (SE::SE_CHAIN_LIVE | SE::SE_CHAIN_AVSINK)
                             : SE::SE_CHAIN_LIVE;
  if (ctrl->SE_Initialize(this) != kOk || ctrl->SE_BuildChain(chain) != kOk ||
      ctrl->SE_SetDataBuffer(buffer.Get(), nullptr) != kOk)
    return kFail;
  SetDecrypterOnDemux();
  return ctrl->SE_Start() == kOk ? kOk : kFail;
}

void CRuvuvIvizudImpl::SetDecrypterOnDemux() {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_GetMediaCtrl();
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
  if (!ctrl || !stream) return;
  CSE_SMValue v;
  if (stream->SE_GetProperty(kStreamEncrypted, v) == SE::SE_SM_OK && static_cast<uint32_t>(v) == 1) {
    CSE_SMValue decrypter;
    if (stream->SE_GetProperty(kStreamDecrypter, decrypter) == SE::SE_SM_OK && decrypter.GetBase())
      ctrl->SetDecrypter(decrypter.GetBase());
  }
  CSE_SMValue mode;
  if (stream->SE_GetProperty(kStreamDecryptMode, mode) != SE::SE_SM_OK) return;
  const uint32_t m = static_cast<uint32_t>(mode);
  if (m != 3 && m != 4) return;
  uint32_t flag = m == 4 ? 1 : 0;
  ctrl->SE_SetParam(-1, SE_ME_VIDEO_DECRYPT_MODE, flag);
  CSE_SMValue reset;
  if (stream->SE_GetProperty(kStreamDecryptReset, reset) == SE::SE_SM_OK) {
    uint32_t r = static_cast<uint32_t>(reset);
    ctrl->SE_SetParam(-1, SE_ME_VIDEO_DECRYPT_RESET, r);
  }
}

// ---- the stream's callbacks ----

void CRuvuvIvizudImpl::OnStreamData(const uint8_t* bytes, uint32_t length) {
  if (!(m_startFlags.load() & SE::_SStartParams::kRawStreamData)) return;
  if (SE_Ref<SE::ISE_Events> events = Events()) events->OnStreamData(bytes, length);
}

void CRuvuvIvizudImpl::OnNewBuffer(SE_UAL::ISE_UAL_CircularBuffer* buffer) {
  if (m_startFlags.load() & kNoMediaChain) return;
  {
    SE_OSAL::SE_LockGuard g(m_requestLock);
    m_circularBuffer = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>(buffer);
  }
  PostSelf(SE_PlayerMsg::StartMedia, 0);
}

// ---- the engine thread's media messages ----

void CRuvuvIvizudImpl::OnMediaMessage(const SE::SMailBoxMessage& m) {
  switch (m.messageId) {
    case SE_PlayerMsg::StartMedia: {
      StartMediaEngine();
      CSE_SMValue level;
      if (m_logAnalytics && SE::SE_Succeeded(SE_GetProperty(505, level))) m_logAnalytics->SE_SetProperty(5605, level);
      break;
    }
    case SE_PlayerMsg::ChainParams:
      OnChainParams();
      break;
    case SE_PlayerMsg::ChainRestart:
      if (m_restartCount.load() > 0) {
        Stop(0);
      } else {
        Flush();
        SE_RestartStream(0);
        m_restartCount++;
      }
      break;
    default:
      break;
  }
}

// What event 4 asks of the engine thread: the decoders for the streams found, then the platform data and
// the sink mode, which delivers a sink event held until the mode was known.
void CRuvuvIvizudImpl::OnChainParams() {
  SE_DemuxMediaParams params;
  bool rebuild = false;
  {
    SE_OSAL::SE_LockGuard g(m_mediaInfoLock);
    params = m_chainParams;
    rebuild = m_chainRebuildWanted;
    m_chainRebuildWanted = false;
  }
  SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_GetMediaCtrl();
  // The chain may have been stopped since the event was raised: nothing to rebuild then.
  if (!ctrl || !static_cast<CSE_MediaCtrl*>(ctrl.Get())->Controller()) return;
  if (rebuild && ctrl->SE_ReBuildChain(params.audioPresent, params.videoPresent, params.audioRole,
                                       params.videoRole) != kOk)
    PostSelf(SE_PlayerMsg::StopPlayer, 0);
  ctrl->SetPlatformData(&m_config.m_flags);
  uint32_t mode = 0;
  if (ctrl->SE_GetParam(1, kSinkMode, mode) != kOk) return;
  const int32_t answer = static_cast<int32_t>(mode & 0xff);
  const int32_t pending = m_pendingSinkEvent.load();
  if (m_sinkMode.exchange(answer) == -1 && answer == 0 && pending >= 0) {
    m_pendingSinkEvent = -1;
    if (SE_Ref<SE::ISE_Events> events = Events()) events->OnAsyncEvent(pending);
  }
}

// ---- the chain's events ----

SE_Result CRuvuvIvizudImpl::OperationComplete(int32_t code, uint32_t value, void* data, uint32_t row) {
  SE_Ref<SE::ISE_Events> events = Events();
  switch (code) {
    case SE_EVT_STREAM_PARAMS:
      if (row == 1) OnStreamRecord(value, data, events.Get());
      break;
    case SE_EVT_DECODERS_NEEDED: {
      m_headerReceived = 1;
      {
        SE_OSAL::SE_LockGuard g(m_mediaInfoLock);
        if (!(m_startFlags.load() & SE::_SStartParams::kAVSinkChain) && data) {
          std::memcpy(&m_chainParams, data, sizeof m_chainParams);
          m_chainRebuildWanted = true;
        }
      }
      PostSelf(SE_PlayerMsg::ChainParams, 0);
      break;
    }
    case SE_EVT_VIDEO_RECORD: {
      if (!data) break;
      uint32_t present = 0;
      uint32_t second = 0;
      {
        SE_OSAL::SE_LockGuard g(m_mediaInfoLock);
        std::memcpy(&m_videoInfo, data, sizeof m_videoInfo);
        present = m_videoInfo.videoPresent;
        second = m_videoInfo.secondControlFlag;
      }
      if ((m_startFlags.load() & SE::_SStartParams::kAVSinkChain) && m_sinkMode.load() == 1 && events)
        events->OnAsyncEvent(second ? 3 : (present ? 1 : 2));
      break;
    }
    case SE_EVT_BUFFERED_MS_REQUEST: {
      SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_GetMediaCtrl();
      return ctrl ? ctrl->GetParameterMediaChain(static_cast<SE_ME_TypeIndexE>(value), sizeof(uint32_t), data) : kFail;
    }
    case SE_EVT_BUFFERING:
      if (value) UpdateStatus(5);
      break;
    case SE_EVT_PLAYBACK_STARTED:
      UpdateStatus(value ? 6 : 7);
      break;
    case SE_EVT_PLATFORM_SINK:
      if (m_sinkMode.load() == 1 && events) events->OnAsyncEvent(value ? 1 : 2);
      break;
    case SE_EVT_RESTART_NEEDED:
      PostSelf(SE_PlayerMsg::ChainRestart, 0);
      break;
    case SE_EVT_AUDIO_INTERRUPTION:
      if (events) events->OnAsyncEvent(12);
      PostSelf(SE_PlayerMsg::StopPlayer, 0);
      break;
    case SE_EVT_HEADER_UNPARSED:
      if (m_logAnalytics) m_logAnalytics->SE_SetProperty(kFieldOutcome, CSE_SMValue(CSE_UAL_Desc8("503")));
      break;
    case SE_EVT_VIDEO_PRESENTED:
      if (value >= 1 && value <= 4) {
        if (m_logAnalytics) m_logAnalytics->SE_SetProperty(kFieldOutcome, CSE_SMValue(CSE_UAL_Desc8("550")));
      } else if (value == 0) {
        m_counters.lastTick = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
        if (m_logAnalytics) m_logAnalytics->SE_SetProperty(kFieldOutcome, CSE_SMValue(CSE_UAL_Desc8("0")));
        if (events) events->OnAsyncEvent(13);
      }
      break;
    default:
      break;
  }
  return kOk;
}

// Event 3 of the demultiplexer: a stream's record arrived (value 0 audio, 2 video) or its stream went
// (1 audio, 3 video).
void CRuvuvIvizudImpl::OnStreamRecord(uint32_t value, const void* data, SE::ISE_Events* events) {
  bool audioValid = false;
  bool resized = false;
  uint32_t width = 0;
  uint32_t height = 0;
  SE_DemuxVideoRecord video;
  {
    SE_OSAL::SE_LockGuard g(m_mediaInfoLock);
    switch (value) {
      case 0:
        m_audioValid = true;
        if (data) std::memcpy(&m_audioInfo, data, sizeof m_audioInfo);
        return;
      case 1:
        m_audioValid = false;
        m_audioInfo = SE_DemuxAudioRecord();
        return;
      case 2: {
        const uint32_t oldWidth = m_videoInfo.width;
        const uint32_t oldHeight = m_videoInfo.height;
        m_videoValid = true;
        if (data) std::memcpy(&m_videoInfo, data, sizeof m_videoInfo);
        width = m_videoInfo.width;
        height = m_videoInfo.height;
        resized = (oldWidth != 0 || oldHeight != 0) && (oldWidth != width || oldHeight != height);
        audioValid = m_audioValid;
        video = m_videoInfo;
        break;
      }
      case 3:
        m_videoValid = false;
        m_videoInfo = SE_DemuxVideoRecord();
        audioValid = m_audioValid;
        break;
      default:
        return;
    }
  }
  if (value == 3) {
    if (audioValid && events) events->OnAsyncEvent(5);
    return;
  }
  if (resized && events) {
    SE_Ref<CSE_SMPropSet> info = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
    if (info) {
      info->SE_SetProperty(kInfoWidth, CSE_SMValue(width));
      info->SE_SetProperty(kInfoHeight, CSE_SMValue(height));
      info->SE_SetProperty(kInfoResolution, CSE_SMValue(static_cast<uint32_t>(MapVideoResolution(
                                                static_cast<int32_t>(height), static_cast<int32_t>(width)))));
      events->OnAsyncInfo(18, info.Get());
    }
  }
  if (events) events->OnAsyncEvent(audioValid ? 4 : 6);
  if (m_analyticsHelper) m_analyticsHelper->UpdateResolution(reinterpret_cast<const uint8_t*>(&video));
}

bool CRuvuvIvizudImpl::SE_GetAudioInfo(SE_DemuxAudioRecord& out) {
  SE_OSAL::SE_LockGuard g(m_mediaInfoLock);
  out = m_audioInfo;
  return m_audioValid;
}

bool CRuvuvIvizudImpl::SE_GetVideoInfo(SE_DemuxVideoRecord& out) {
  SE_OSAL::SE_LockGuard g(m_mediaInfoLock);
  out = m_videoInfo;
  return m_videoValid;
}

void CRuvuvIvizudImpl::ClearMediaInfo() {
  SE_OSAL::SE_LockGuard g(m_mediaInfoLock);
  m_audioValid = false;
  m_videoValid = false;
  m_audioInfo = SE_DemuxAudioRecord();
  m_videoInfo = SE_DemuxVideoRecord();
  m_sinkMode = -1;
  m_pendingSinkEvent = -1;
}

// ---- playback operations ----

SE_Result CRuvuvIvizudImpl::Flush() {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_GetMediaCtrl();
  return ctrl ? ctrl->SE_Flush() : kFail;
}

SE_Result CRuvuvIvizudImpl::GetVideoControls(SE::ISE_VideoControls** out) {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_GetMediaCtrl();
  return ctrl ? ctrl->SE_GetVideoControls(out) : kFail;
}

SE_Result CRuvuvIvizudImpl::GetAudioControls(SE::ISE_AudioControls** out) {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_GetMediaCtrl();
  return ctrl ? ctrl->SE_GetAudioControls(out) : kFail;
}

SE_Result CRuvuvIvizudImpl::GetParameter(int32_t id, void* data) {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_GetMediaCtrl();
  return ctrl ? ctrl->SE_GetPlatformSinkParam(static_cast<uint32_t>(id), data) : kFail;
}

SE_Result CRuvuvIvizudImpl::SetParameter(int32_t id, void* data) {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_GetMediaCtrl();
  if (!ctrl) return kFail;
  uint32_t mapped = static_cast<uint32_t>(id);
  if (id == 514)
    mapped = kPlatformSinkParam;
  else if (id == 509)
    mapped = kSinkParam509;
  return ctrl->SE_SetPlatformSinkParam(mapped, data);
}

SE_Result CRuvuvIvizudImpl::SE_GetDemuxKilobytes(uint32_t& value) {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_GetMediaCtrl();
  return ctrl ? BySign(ctrl->SE_GetDemuxStat(kDemuxKilobytes, value)) : kFail;
}

SE_Result CRuvuvIvizudImpl::Pause(uint8_t) { return kNotSupported; }
SE_Result CRuvuvIvizudImpl::GetPosition(uint32_t&, uint32_t&, uint32_t&) { return kNotSupported; }
SE_Result CRuvuvIvizudImpl::SetPosition(uint32_t) { return kNotSupported; }
