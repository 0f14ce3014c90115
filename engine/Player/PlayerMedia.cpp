// The player's media part (Player/PlayerMedia.h): the media controller it owns, starting the live chain on
// the stream's receive ring, handing the stream's decrypter to the demultiplexer, the chain's events, and
// the playback operations the user interface reaches through the player (flush, controls, platform-sink
// parameters).
//
// Threads. StartMediaEngine and the chain rebuild run on the engine thread. The chain's events
// (OperationComplete) arrive on component threads, several at once: they update the stream records under
// the media-information lock and call the event sink directly, but never command the chain from there (a
// component thread must not wait for its own chain): the rebuild after event 4 and the flush and restart
// after event 11 are posted to the engine thread. The media controller's pointer is read under its own
// lock and held for each call, so a teardown on the engine thread never frees it under a component
// thread's question.
#include <cstring>

#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Player/PlayerMedia.h"
#include "Player/PlayerValues.h"
#include "TBIL/DeviceTables.h"

using SE::SE_Result;

namespace {

using SE_PlayerValues::BySign;

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;

constexpr uint32_t kNoMediaChain = SE::_SStartParams::kConnectOnly | SE::_SStartParams::kRawStreamData | 0x80;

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

}  // namespace

// ---- the media controller ----

SE_Ref<SE::ISE_MediaCtrl> CPlayerMedia::MediaCtrl() {
  SE_OSAL::SE_LockGuard g(m_mediaLock);
  return m_mediaCtrl;
}

SE_Result CPlayerMedia::CreateController() {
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

bool CPlayerMedia::SetProperty(int32_t id, uint8_t value) {
  if (id != 518 && id != 520) return false;
  SE_OSAL::SE_LockGuard g(m_mediaLock);
  (id == 518 ? m_legacyRendering : m_splitBuffer) = value;
  if (m_mediaCtrl) ApplyRenderingSettings(m_mediaCtrl.Get());
  return true;
}

void CPlayerMedia::ApplyRenderingSettings(SE::ISE_MediaCtrl* ctrl) {
  if (m_legacyRendering >= 0) ctrl->SetLegacyRendering(static_cast<uint8_t>(m_legacyRendering));
  if (m_splitBuffer >= 0) ctrl->SetUseSplitBuffer(static_cast<uint8_t>(m_splitBuffer));
}

void CPlayerMedia::Stop() {
  if (SE_Ref<SE::ISE_MediaCtrl> ctrl = MediaCtrl()) ctrl->SE_Stop();
}

void CPlayerMedia::UnInitialize() {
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

SE_Result CPlayerMedia::StartMediaEngine() {
  if (!m_host.SE_IsStreamLive()) return kOk;
  SE_Ref<SE::ISE_MediaCtrl> ctrl = MediaCtrl();
  if (!ctrl) return kFail;
  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> buffer;
  {
    SE_OSAL::SE_LockGuard g(m_mediaLock);
    buffer = m_circularBuffer;
  }
  SetReadBatching(false);
  const uint32_t chain = (m_host.SE_GetStartFlags() & SE::_SStartParams::kAVSinkChain)
                             ? (SE::SE_CHAIN_LIVE | SE::SE_CHAIN_AVSINK)
                             : SE::SE_CHAIN_LIVE;
  if (ctrl->SE_Initialize(this) != kOk || ctrl->SE_BuildChain(chain) != kOk ||
      ctrl->SE_SetDataBuffer(buffer.Get(), nullptr) != kOk)
    return kFail;
  SetDecrypterOnDemux();
  return ctrl->SE_Start() == kOk ? kOk : kFail;
}

void CPlayerMedia::SetDecrypterOnDemux() {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = MediaCtrl();
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(m_host.SE_GetStream());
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

void CPlayerMedia::OnStreamData(const uint8_t* bytes, uint32_t length) {
  if (!(m_host.SE_GetStartFlags() & SE::_SStartParams::kRawStreamData)) return;
  if (SE_Ref<SE::ISE_Events> events = m_host.SE_EventSink()) events->OnStreamData(bytes, length);
}

void CPlayerMedia::OnNewBuffer(SE_UAL::ISE_UAL_CircularBuffer* buffer) {
  if (m_host.SE_GetStartFlags() & kNoMediaChain) return;
  {
    SE_OSAL::SE_LockGuard g(m_mediaLock);
    m_circularBuffer = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>(buffer);
  }
  m_host.SE_PostToEngine(SE_PlayerMsg::StartMedia, 0, nullptr);
}

// ---- the engine thread's media messages ----

bool CPlayerMedia::OnMessage(const SE::SMailBoxMessage& m) {
  switch (m.messageId) {
    case SE_PlayerMsg::StartMedia:
      StartMediaEngine();
      return true;
    case SE_PlayerMsg::ChainParams:
      OnChainParams();
      return true;
    default:
      return false;
  }
}

// What event 4 asks of the engine thread: the decoders for the streams found, then the platform data and
// the sink mode, which delivers a sink event held until the mode was known.
void CPlayerMedia::OnChainParams() {
  SE_DemuxMediaParams params;
  bool rebuild = false;
  {
    SE_OSAL::SE_LockGuard g(m_mediaInfoLock);
    params = m_chainParams;
    rebuild = m_chainRebuildWanted;
    m_chainRebuildWanted = false;
  }
  SE_Ref<SE::ISE_MediaCtrl> ctrl = MediaCtrl();
  // The chain may have been stopped since the event was raised: nothing to rebuild then.
  if (!ctrl || !static_cast<CSE_MediaCtrl*>(ctrl.Get())->Controller()) return;
  if (rebuild && ctrl->SE_ReBuildChain(params.audioPresent, params.videoPresent, params.audioRole,
                                       params.videoRole) != kOk)
    m_host.SE_PostStop();
  ctrl->SetPlatformData(m_host.SE_GetPlatformData());
  uint32_t mode = 0;
  if (ctrl->SE_GetParam(1, kSinkMode, mode) != kOk) return;
  m_host.SE_SetSinkMode(static_cast<int32_t>(mode & 0xff));
}

// ---- the chain's events ----

SE_Result CPlayerMedia::OperationComplete(int32_t code, uint32_t value, void* data, uint32_t row) {
  SE_Ref<SE::ISE_Events> events = m_host.SE_EventSink();
  switch (code) {
    case SE_EVT_STREAM_PARAMS:
      if (row == 1) OnStreamRecord(value, data, events.Get());
      break;
    case SE_EVT_DECODERS_NEEDED: {
      m_host.SE_SetHeaderReceived();
      {
        SE_OSAL::SE_LockGuard g(m_mediaInfoLock);
        if (!(m_host.SE_GetStartFlags() & SE::_SStartParams::kAVSinkChain) && data) {
          std::memcpy(&m_chainParams, data, sizeof m_chainParams);
          m_chainRebuildWanted = true;
        }
      }
      m_host.SE_PostToEngine(SE_PlayerMsg::ChainParams, 0, nullptr);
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
      if ((m_host.SE_GetStartFlags() & SE::_SStartParams::kAVSinkChain) && m_host.SE_GetSinkMode() == 1 && events)
        events->OnAsyncEvent(second ? 3 : (present ? 1 : 2));
      break;
    }
    case SE_EVT_BUFFERED_MS_REQUEST: {
      SE_Ref<SE::ISE_MediaCtrl> ctrl = MediaCtrl();
      return ctrl ? ctrl->GetParameterMediaChain(static_cast<SE_ME_TypeIndexE>(value), sizeof(uint32_t), data) : kFail;
    }
    case SE_EVT_BUFFERING:
      if (value) m_host.SE_UpdateStatus(5);
      break;
    case SE_EVT_PLAYBACK_STARTED:
      m_host.SE_UpdateStatus(value ? 6 : 7);
      break;
    case SE_EVT_PLATFORM_SINK:
      if (m_host.SE_GetSinkMode() == 1 && events) events->OnAsyncEvent(value ? 1 : 2);
      break;
    case SE_EVT_RESTART_NEEDED:
      m_host.SE_PostToEngine(SE_PlayerMsg::ChainRestart, 0, nullptr);
      break;
    case SE_EVT_AUDIO_INTERRUPTION:
      if (events) events->OnAsyncEvent(12);
      m_host.SE_PostStop();
      break;
    case SE_EVT_HEADER_UNPARSED:
      m_host.SE_LogOutcome("503");
      break;
    case SE_EVT_VIDEO_PRESENTED:
      if (value >= 1 && value <= 4) {
        m_host.SE_LogOutcome("550");
      } else if (value == 0) {
        SetReadBatching(true);
        m_host.SE_MarkPlaybackTick();
        m_host.SE_LogOutcome("0");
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
void CPlayerMedia::OnStreamRecord(uint32_t value, const void* data, SE::ISE_Events* events) {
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
  m_host.SE_UpdateResolution(video);
}

bool CPlayerMedia::GetAudioInfo(SE_DemuxAudioRecord& out) {
  SE_OSAL::SE_LockGuard g(m_mediaInfoLock);
  out = m_audioInfo;
  return m_audioValid;
}

bool CPlayerMedia::GetVideoInfo(SE_DemuxVideoRecord& out) {
  SE_OSAL::SE_LockGuard g(m_mediaInfoLock);
  out = m_videoInfo;
  return m_videoValid;
}

void CPlayerMedia::ClearStreamRecords() {
  SE_OSAL::SE_LockGuard g(m_mediaInfoLock);
  m_audioValid = false;
  m_videoValid = false;
  m_audioInfo = SE_DemuxAudioRecord();
  m_videoInfo = SE_DemuxVideoRecord();
}

// ---- playback operations ----

SE_Result CPlayerMedia::Flush() {
  SetReadBatching(false);
  SE_Ref<SE::ISE_MediaCtrl> ctrl = MediaCtrl();
  return ctrl ? ctrl->SE_Flush() : kFail;
}

void CPlayerMedia::SetReadBatching(bool on) {
  // The stream connection fills its receives as the ring batches its reader: the bytes reach the ring about
  // as often as the reader is woken, and no byte waits in either for longer than the ring's delay.
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(m_host.SE_GetStream());
  if (stream) stream->SE_SetReadFill(on ? kReadFillBytes : 0, on ? kReadBatchDelayMs : 0);
  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> ring;
  {
    SE_OSAL::SE_LockGuard g(m_mediaLock);
    ring = m_circularBuffer;
  }
  if (!ring) return;
  if (on)
    ring->SE_SetReadBatch(kReadBatchPackets, kReadBatchDelayMs);
  else
    ring->SE_SetReadBatch(0, 0);
}

SE_Result CPlayerMedia::GetVideoControls(SE::ISE_VideoControls** out) {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = MediaCtrl();
  return ctrl ? ctrl->SE_GetVideoControls(out) : kFail;
}

SE_Result CPlayerMedia::GetAudioControls(SE::ISE_AudioControls** out) {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = MediaCtrl();
  return ctrl ? ctrl->SE_GetAudioControls(out) : kFail;
}

SE_Result CPlayerMedia::GetParameter(int32_t id, void* data) {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = MediaCtrl();
  return ctrl ? ctrl->SE_GetPlatformSinkParam(static_cast<uint32_t>(id), data) : kFail;
}

SE_Result CPlayerMedia::SetParameter(int32_t id, void* data) {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = MediaCtrl();
  if (!ctrl) return kFail;
  uint32_t mapped = static_cast<uint32_t>(id);
  if (id == 514)
    mapped = kPlatformSinkParam;
  else if (id == 509)
    mapped = kSinkParam509;
  return ctrl->SE_SetPlatformSinkParam(mapped, data);
}

SE_Result CPlayerMedia::GetDemuxKilobytes(uint32_t& value) {
  SE_Ref<SE::ISE_MediaCtrl> ctrl = MediaCtrl();
  return ctrl ? BySign(ctrl->SE_GetDemuxStat(kDemuxKilobytes, value)) : kFail;
}

