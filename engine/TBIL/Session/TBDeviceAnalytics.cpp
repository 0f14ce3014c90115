// The device session's analytics object (TBIL/Session/TBDeviceAnalytics.h): the field set, the round-trip
// measurement of the control connection, the encode parameters a stream asked for, and the bit rate,
// resolution, volume and length of a live-streaming session as the device reports them in its event 29.
#include "Analytics/LogAnalytics.h"
#include "OSAL/Lock.h"
#include "OSAL/Sys.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

namespace {

namespace Field {
// Property ids handed to the field set through LogField. A change here changes which property a
// value lands in, not just a local name.
constexpr int32_t RequestedResolution = 5582;
constexpr int32_t RequestedAudioCodec = 5583;
constexpr int32_t RequestedVideoCodec = 5584;
constexpr int32_t RequestedProfile = 5585;
constexpr int32_t SessionLength = 5595;
// AllDataIn and AverageBitRate are written on every accepted stream sample and once more when the
// stream is reset, so the reset's values replace the running ones.
constexpr int32_t AllDataIn = 5596;
constexpr int32_t AverageBitRate = 5601;
constexpr int32_t ResolutionAtStart = 5604;
constexpr int32_t BitRateAtQuit = 5606;
constexpr int32_t ResolutionAtQuit = 5607;
constexpr int32_t EncryptionScheme = 5617;
}  // namespace Field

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

// The same profile code reads differently by form. With form 1, code 7 is "3.0", 255 is "none" and
// anything else falls to "2.0". With other forms, 2 and 3 map directly and anything else is
// "none". Code 7 is therefore "3.0" in form 1 but "none" elsewhere.
const char* ProfileName(uint8_t form, uint8_t code) {
  if (form == 1) return code == 7 ? "3.0" : (code == 255 ? "none" : "2.0");
  return code == 2 ? "2.0" : (code == 3 ? "3.0" : "none");
}

// Seconds of the system tick count.
uint32_t Now() { return SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() / 1000u; }

}  // namespace

CSE_TBDeviceAnalytics::CSE_TBDeviceAnalytics(ISE_TBDeviceAnalyticsHost& host) : m_host(host) {}

CSE_TBDeviceAnalytics::~CSE_TBDeviceAnalytics() = default;

// ---- the field set ----

void CSE_TBDeviceAnalytics::SetFieldSet(ISE_LogAnalytics* fields) {
  // A null argument leaves the current set in place, so this call cannot be used to detach one.
  if (!fields) return;
  SE_OSAL::SE_LockGuard g(m_fieldsLock);
  m_fields = SE_Ref<ISE_LogAnalytics>(fields);
}

// Hands out a counted reference taken under the lock, so callers can use the set after the lock is
// released, even if SetFieldSet swaps it meanwhile.
SE_Ref<ISE_LogAnalytics> CSE_TBDeviceAnalytics::FieldSet() {
  SE_OSAL::SE_LockGuard g(m_fieldsLock);
  return m_fields;
}

bool CSE_TBDeviceAnalytics::Enabled() {
  const SE_Ref<ISE_LogAnalytics> fields = FieldSet();
  return fields && fields->SE_IsLoggingEnabled();
}

// Silently drops the value when no field set has been given yet.
void CSE_TBDeviceAnalytics::LogField(int32_t id, const CSE_SMValue& value) {
  const SE_Ref<ISE_LogAnalytics> fields = FieldSet();
  if (fields) fields->SE_SetProperty(id, value);
}

// ---- round trip ----

void CSE_TBDeviceAnalytics::StartRoundTrip() {
  {
    // The state is cleared before the ping goes out, because OnRoundTripSample discards samples
    // while m_measuring is false. The host is called after the lock is released.
    SE_OSAL::SE_LockGuard g(m_rttLock);
    m_measuring = true;
    m_rttCount = 0;
    m_rttAverage = 0;
  }
  m_host.PingForRoundTrip();
}

void CSE_TBDeviceAnalytics::StopRoundTrip() {
  SE_OSAL::SE_LockGuard g(m_rttLock);
  // The count and average stay as they are, so RoundTripAverage still returns the partial result
  // until the next start.
  m_measuring = false;
}

bool CSE_TBDeviceAnalytics::IsMeasuringRoundTrip() {
  SE_OSAL::SE_LockGuard g(m_rttLock);
  return m_measuring;
}

uint32_t CSE_TBDeviceAnalytics::RoundTripAverage() {
  SE_OSAL::SE_LockGuard g(m_rttLock);
  return m_rttAverage;
}

void CSE_TBDeviceAnalytics::OnRoundTripSample(uint32_t ms) {
  bool finished = false;
  {
    SE_OSAL::SE_LockGuard g(m_rttLock);
    if (!m_measuring) return;
    ++m_rttCount;
    // Running mean in whole milliseconds, with the count already including this sample. Samples of
    // 10 and 21 give 10, then (21 + 10 * 1) / 2 = 15; each step drops the fraction.
    m_rttAverage = (ms + m_rttAverage * (m_rttCount - 1)) / m_rttCount;
    if (m_rttCount >= kRoundTripSamples) {
      // Only the count is cleared. The average must survive for the host to read once it is told
      // the measurement is complete.
      m_rttCount = 0;
      m_measuring = false;
      finished = true;
    }
  }
  // Called outside m_rttLock, so the host may call RoundTripAverage or StartRoundTrip from the
  // callback without meeting a lock this thread already holds.
  if (finished) m_host.OnRoundTripMeasured();
}

// ---- stream records ----

void CSE_TBDeviceAnalytics::LogEncodeParams(const _tsSE_AnalyticsEncParams& params) {
  if (!Enabled()) return;
  CSE_UAL_Desc8 resolution("unknown");
  // Zero means video is off and is tested first, since MapHTTPVideoResolution rejects it like an
  // unknown code.
  if (params.m_resolution == 0)
    resolution = CSE_UAL_Desc8("video_disable");
  else if (params.m_resolution > 17 || SE::SE_Failed(MapHTTPVideoResolution(params.m_resolution, resolution)))
    resolution = CSE_UAL_Desc8("unknown");
  LogField(Field::RequestedResolution, CSE_SMValue(resolution));
  LogField(Field::RequestedVideoCodec, CSE_SMValue(CSE_UAL_Desc8(VideoCodecName(params.m_videoCodec))));
  LogField(Field::RequestedAudioCodec, CSE_SMValue(CSE_UAL_Desc8(AudioCodecName(params.m_audioCodec))));
  LogField(Field::RequestedProfile, CSE_SMValue(CSE_UAL_Desc8(ProfileName(params.m_form, params.m_profile))));
}

void CSE_TBDeviceAnalytics::LogEncrScheme(uint32_t scheme) {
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
  if (!FieldSet()) return;
  // Both an index past the table and the empty slot at 3 end up as "unknown". The table is indexed
  // by scheme value, so entries must keep their positions.
  const char* name = scheme < sizeof kNames / sizeof kNames[0] ? kNames[scheme] : nullptr;
  LogField(Field::EncryptionScheme, CSE_SMValue(CSE_UAL_Desc8(name ? name : "unknown")));
}

// Adds what the last reported rate carried from the last sample up to NOW and returns the average rate since
// the first sample (FALLBACK when no time has passed since it).
uint32_t CSE_TBDeviceAnalytics::AccumulateStreamRate(uint32_t now, uint32_t fallback) {
  // The elapsed time is charged at the previous rate. With 800 reported at second 100 and 400 at
  // 110, the second sample adds 800 * 10 = 8000 and averages 800; a third at 120 adds 4000 and
  // averages 12000 / 20 = 600.
  m_accumulated += m_lastRate * (now - m_lastTime);
  return now != m_startTime ? m_accumulated / (now - m_startTime) : fallback;
}

void CSE_TBDeviceAnalytics::LogHTTPStreamDetails(const uint8_t* details, uint32_t available) {
  _tsSMTL_MsgHeader h;
  if (!details || !SE_ReadMsgHeader(details, available, h)) return;
  uint32_t length = h.PayloadLength();
  // The length stated in the header is cut to the bytes actually present, so the reader cannot run
  // past the buffer.
  if (length > available - _tsSMTL_MsgHeader::kSize) length = available - _tsSMTL_MsgHeader::kSize;
  const CSE_UAL_ByteReader r(details + _tsSMTL_MsgHeader::kSize, length);
  uint32_t code = 0;
  uint16_t rate = 0;
  // The payload needs a 32-bit resolution code at offset 0 and a 16-bit rate at offset 4. A
  // shorter one is dropped before any statistic changes.
  if (!r.U32(0, code) || !r.U16(4, rate)) return;
  CSE_UAL_Desc8 text;
  const bool named = SE::SE_Succeeded(MapHTTPVideoResolution(code, text));
  // The statistics change under their lock; the fields are logged after it is let go.
  uint32_t average = 0, accumulated = 0;
  bool first = false;
  {
    SE_OSAL::SE_LockGuard g(m_statsLock);
    const uint32_t now = Now();
    first = m_firstSample;
    if (m_firstSample) {
      // A stream's first sample starts from nothing: a rate left from an earlier stream (an open restarts
      // the statistics without their reset) carries no data into this one.
      m_accumulated = 0;
      m_startTime = now;
      m_lastRate = 0;
      m_lastTime = now;
      m_firstSample = false;
    }
    // Must run before m_lastRate and m_lastTime are overwritten, as it needs the old pair. On a
    // first sample no time has passed, so the reported rate itself serves as the average.
    average = AccumulateStreamRate(now, rate);
    accumulated = m_accumulated;
    m_lastRate = rate;
    m_lastTime = now;
  }
  LogField(Field::BitRateAtQuit, CSE_SMValue(static_cast<uint32_t>(rate)));
  LogField(Field::AverageBitRate, CSE_SMValue(average));
  // Shifting by three turns bits into bytes: 8000 becomes 1000.
  LogField(Field::AllDataIn, CSE_SMValue(accumulated >> 3));
  // Only the first sample can set the starting resolution. If its code has no name, the field is
  // not written for that stream.
  if (first && named) LogField(Field::ResolutionAtStart, CSE_SMValue(text));
  if (named) LogField(Field::ResolutionAtQuit, CSE_SMValue(text));
}

void CSE_TBDeviceAnalytics::ResetHTTPStreamData() {
  bool sampled = false;
  uint32_t length = 0, average = 0, accumulated = 0;
  {
    SE_OSAL::SE_LockGuard g(m_statsLock);
    // Without a sample since the last reset or restart there is nothing to summarise, so a
    // repeated reset logs nothing.
    if (!m_firstSample) {
      sampled = true;
      const uint32_t now = Now();
      length = now - m_startTime;
      // Closes the stretch from the last sample to now at the last rate. This must precede the
      // clearing below.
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

void CSE_TBDeviceAnalytics::RestartStreamStatistics() {
  SE_OSAL::SE_LockGuard g(m_statsLock);
  // Just raises the flag; the next sample then reinitialises the rest. A reset arriving before
  // that sample logs no summary.
  m_firstSample = true;
}

// Leaves the text untouched on failure. Codes index the table directly, so 12 gives "1280x720",
// while 0 and codes past the end fail.
SE_Result CSE_TBDeviceAnalytics::MapHTTPVideoResolution(uint32_t code, CSE_UAL_Desc8& text) {
  static const char* const kNames[] = {nullptr,     "320x240",   "160x120",   "352x240",   "176x120",
                                       "640x480",   "640x240",   "320x480",   "128x096",   "224x176",
                                       "448x240",   "256x192",   "1280x720",  "1440x544",  "1680x544",
                                       "1920x544",  "1920x1080", "360x270",   "720x416"};
  if (code == 0 || code >= sizeof kNames / sizeof kNames[0]) return SE::SE_TB_FAIL;
  text = CSE_UAL_Desc8(kNames[code]);
  return SE::SE_TB_OK;
}
