// What the device session measures and records: the round-trip time of the control connection (three
// pings on request), the encode parameters a stream asked for, and the bit rate, resolution, volume and
// length of a live-streaming session as the device reports them in its event 29.
#include "Analytics/LogAnalytics.h"
#include "OSAL/Lock.h"
#include "OSAL/Sys.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

namespace {

namespace Field {
constexpr int32_t RequestedResolution = 5582;
constexpr int32_t RequestedAudioCodec = 5583;
constexpr int32_t RequestedVideoCodec = 5584;
constexpr int32_t RequestedProfile = 5585;
constexpr int32_t SessionLength = 5595;
constexpr int32_t AllDataIn = 5596;
constexpr int32_t AverageBitRate = 5601;
constexpr int32_t ResolutionAtStart = 5604;
constexpr int32_t BitRateAtQuit = 5606;
constexpr int32_t ResolutionAtQuit = 5607;
constexpr int32_t EncryptionScheme = 5617;
}  // namespace Field

constexpr uint32_t kRoundTripSamples = 3;

const char* VideoCodecName(uint8_t code) {
  switch (code) {
    case 16: return "wmv_main";
    case 17: return "wmv_simple";
    case 32: return "h264";
    case 33: return "h264_main";
    case 34: return "h264_high";
    case 35: return "h264_baseline";
    case 48: return "mpeg2_main";
    default: return "unknown";
  }
}

const char* AudioCodecName(uint8_t code) {
  switch (code) {
    case 1: return "raw_pcm";
    case 16: return "wma_default";
    case 32: return "aac_lc";
    default: return "unknown";
  }
}

const char* ProfileName(uint8_t form, uint8_t code) {
  if (form == 1) return code == 7 ? "3.0" : (code == 255 ? "none" : "2.0");
  return code == 2 ? "2.0" : (code == 3 ? "3.0" : "none");
}

// Seconds of the system tick count.
uint32_t Now() { return SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() / 1000u; }

}  // namespace

bool CSE_TBDevice::AnalyticsEnabled() {
  SE_Ref<ISE_LogAnalytics> analytics;
  {
    SE_OSAL::SE_LockGuard g(m_stateLock);
    analytics = m_analytics;
  }
  return analytics && analytics->SE_IsLoggingEnabled();
}

void CSE_TBDevice::LogField(int32_t id, const CSE_SMValue& value) {
  SE_Ref<ISE_LogAnalytics> analytics;
  {
    SE_OSAL::SE_LockGuard g(m_stateLock);
    analytics = m_analytics;
  }
  if (analytics) analytics->SE_SetProperty(id, value);
}

// ---- round trip ----

void CSE_TBDevice::StartRoundTrip() {
  {
    SE_OSAL::SE_LockGuard g(m_rttLock);
    m_measuring = true;
    m_rttCount = 0;
    m_rttAverage = 0;
  }
  // The pings belong to the session's thread.
  if (OnContext()) {
    SE_PingIfNeeded();
    return;
  }
  SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(SE_PostMessage(SE::SE_TBMsg::kPingNow, nullptr, 0));
}

bool CSE_TBDevice::SE_IsMeasuringRoundTrip() {
  SE_OSAL::SE_LockGuard g(m_rttLock);
  return m_measuring;
}

void CSE_TBDevice::OnRoundTripSample(CSE_TBMsgRequest* ping) {
  bool finished = false;
  {
    SE_OSAL::SE_LockGuard g(m_rttLock);
    if (!m_measuring) return;
    ++m_rttCount;
    uint32_t ms = 0;
    if (!ping || !ping->SE_GetResponseTime(ms)) ms = 0;
    m_rttAverage = (ms + m_rttAverage * (m_rttCount - 1)) / m_rttCount;
    if (m_rttCount >= kRoundTripSamples) {
      m_rttCount = 0;
      m_measuring = false;
      finished = true;
    }
  }
  if (finished) SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::RoundTrip, nullptr);
}

// ---- stream records ----

void CSE_TBDevice::SE_LogEncodeParams(const _tsSE_AnalyticsEncParams& params) {
  if (!AnalyticsEnabled()) return;
  CSE_UAL_Desc8 resolution("unknown");
  if (params.m_resolution == 0)
    resolution = CSE_UAL_Desc8("video_disable");
  else if (params.m_resolution > 17 || SE::SE_Failed(MapHTTPVideoResolution(params.m_resolution, resolution)))
    resolution = CSE_UAL_Desc8("unknown");
  LogField(Field::RequestedResolution, CSE_SMValue(resolution));
  LogField(Field::RequestedVideoCodec, CSE_SMValue(CSE_UAL_Desc8(VideoCodecName(params.m_videoCodec))));
  LogField(Field::RequestedAudioCodec, CSE_SMValue(CSE_UAL_Desc8(AudioCodecName(params.m_audioCodec))));
  LogField(Field::RequestedProfile, CSE_SMValue(CSE_UAL_Desc8(ProfileName(params.m_form, params.m_profile))));
}

void CSE_TBDevice::LogEncrScheme(uint32_t scheme) {
  static const char* const kNames[] = {"STRM_ENCR_ASF_DISABLE",
                                       "STRM_ENCR_ASF_TAVRA_TEA_FRAME_IFRAME",
                                       "STRM_ENCR_ASF_TAVRA_TEA_ASF_PAYLOAD",
                                       nullptr,
                                       "STRM_ENCR_ASF_TAVRA_AES128ECB_ASF_PAYLOAD",
                                       "STRM_ENCR_ASF_UNUSED1",
                                       "STRM_ENCR_ASF_UNUSED2",
                                       "STRM_ENCR_ASF_UNUSED3",
                                       "STRM_ENCR_ASF_WV_AES128ECB_FRAME_ALL",
                                       "STRM_ENCR_ASF_WV_AES128ECB_ASF_PACKET",
                                       "STRM_ENCR_ASF_NV_AES128ECB_ASF_PACKET",
                                       "STRM_ENCR_ASF_MAX"};
  {
    SE_OSAL::SE_LockGuard g(m_stateLock);
    if (!m_analytics) return;
  }
  const char* name = scheme < sizeof kNames / sizeof kNames[0] ? kNames[scheme] : nullptr;
  LogField(Field::EncryptionScheme, CSE_SMValue(CSE_UAL_Desc8(name ? name : "unknown")));
}

// Adds what the last reported rate carried from the last sample up to NOW and returns the average rate since
// the first sample (FALLBACK when no time has passed since it). Called with m_streamStatsLock held.
uint32_t CSE_TBDevice::AccumulateStreamRate(uint32_t now, uint32_t fallback) {
  m_accumulated += m_lastRate * (now - m_lastTime);
  return now != m_startTime ? m_accumulated / (now - m_startTime) : fallback;
}

void CSE_TBDevice::LogHTTPStreamDetails(const uint8_t* details, uint32_t available) {
  _tsSMTL_MsgHeader h;
  if (!details || !SE_ReadMsgHeader(details, available, h)) return;
  uint32_t length = h.PayloadLength();
  if (length > available - _tsSMTL_MsgHeader::kSize) length = available - _tsSMTL_MsgHeader::kSize;
  const CSE_UAL_ByteReader r(details + _tsSMTL_MsgHeader::kSize, length);
  uint32_t code = 0;
  uint16_t rate = 0;
  if (!r.U32(0, code) || !r.U16(4, rate)) return;
  CSE_UAL_Desc8 text;
  const bool named = SE::SE_Succeeded(MapHTTPVideoResolution(code, text));
  // The statistics change under their lock; the fields are logged after it is let go.
  uint32_t average = 0, accumulated = 0;
  bool first = false;
  {
    SE_OSAL::SE_LockGuard g(m_streamStatsLock);
    const uint32_t now = Now();
    first = m_firstSample;
    if (m_firstSample) {
      m_accumulated = 0;
      m_startTime = now;
      m_firstSample = false;
    }
    average = AccumulateStreamRate(now, rate);
    accumulated = m_accumulated;
    m_lastRate = rate;
    m_lastTime = now;
  }
  LogField(Field::BitRateAtQuit, CSE_SMValue(static_cast<uint32_t>(rate)));
  LogField(Field::AverageBitRate, CSE_SMValue(average));
  LogField(Field::AllDataIn, CSE_SMValue(accumulated >> 3));
  if (first && named) LogField(Field::ResolutionAtStart, CSE_SMValue(text));
  if (named) LogField(Field::ResolutionAtQuit, CSE_SMValue(text));
}

void CSE_TBDevice::ResetHTTPStreamData() {
  bool sampled = false;
  uint32_t length = 0, average = 0, accumulated = 0;
  {
    SE_OSAL::SE_LockGuard g(m_streamStatsLock);
    if (!m_firstSample) {
      sampled = true;
      const uint32_t now = Now();
      length = now - m_startTime;
      average = AccumulateStreamRate(now, 0);
      accumulated = m_accumulated;
    }
    m_firstSample = true;
    m_accumulated = 0;
    m_lastRate = 0;
    m_startTime = 0;
    m_lastTime = 0;
  }
  if (sampled) {
    LogField(Field::SessionLength, CSE_SMValue(length));
    LogField(Field::AverageBitRate, CSE_SMValue(average));
    LogField(Field::AllDataIn, CSE_SMValue(accumulated >> 3));
  }
}
