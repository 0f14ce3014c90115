/*
 * Decodes a tuner's binary events into one channel and answers the player's queries about it.
 * Buildfrom fills the number, frequency, signal and programme fields from a channel event, and
 * SetAudioTracks adds the tracks from a separate event. The kind flags given to Buildfrom steer
 * the rest: they choose how the number is stored and printed, which type is reported and which
 * queries succeed.
 */
#include "TBIL/Input/TBTunerChannel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;
namespace K = SE_TBChannelKind;

namespace {

// A frequency field times 100, truncated; a value that is not finite or does not fit becomes 0.
int32_t Frequency(const uint8_t* p) {
  const uint32_t bits = SE_LoadLE32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  const double scaled = static_cast<double>(f) * 100.0;
  // Converting a double outside the int32_t range is undefined, so the range is tested first.
  // Truncation goes toward zero, which is why anything above -2147483649 still fits. 55.25 gives
  // 5525, while 0.29, held as a float just below it, gives 28.
  if (!std::isfinite(scaled) || scaled >= 2147483648.0 || scaled <= -2147483649.0) return 0;
  return static_cast<int32_t>(scaled);
}

}  // namespace

CSE_UAL_Desc16 CSE_TBTunerChannel::CSE_TBChannelNumber::GetChannelNumStr() const {
  char text[32];
  if (K::IsSingle(m_kind)) {
    // The word is printed whole, with the minor still in its upper half: major 5 and minor 1 print
    // as 65541.
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(m_number));
  } else if (K::IsSplit(m_kind)) {
    std::snprintf(text, sizeof text, "%u.%d", m_number, m_minor);
  } else {
    std::snprintf(text, sizeof text, "n/a");
  }
  return CSE_UAL_Desc16(text);
}

CSE_TBTunerChannel* CSE_TBTunerChannel::SE_Create() { return SE_Make<CSE_TBTunerChannel>().Detach(); }

uint32_t CSE_TBTunerChannel::SE_GetType() {
  SE_OSAL::SE_LockGuard g(m_lock);
  // The first match wins, so the order matters for a kind with several flags. 0x12 gives 2 and
  // 0x18 gives 8.
  if (m_kind & K::Analog) return 1;
  if (m_kind & K::Atsc) return 2;
  if (m_kind & K::SingleDigital) return 8;
  if (m_kind & K::DigitalCable) return 4;
  return 0;
}

SE_Result CSE_TBTunerChannel::SE_GetFrequency(int32_t& out) {
  SE_OSAL::SE_LockGuard g(m_lock);
  out = m_frequency;
  return SE::SE_TB_OK;
}

SE_Result CSE_TBTunerChannel::SE_GetSignalStrength(int32_t& out) {
  SE_OSAL::SE_LockGuard g(m_lock);
  if (!(m_kind & (K::Atsc | K::DigitalCable))) return SE::SE_TB_FAIL;
  out = m_signal;
  return SE::SE_TB_OK;
}

SE_Result CSE_TBTunerChannel::SE_GetChannelNumberAsString(CSE_UAL_Desc16& out) {
  CSE_TBChannelNumber number;
  {
    // Only the copy is made under the lock; the text is formatted after it is released.
    SE_OSAL::SE_LockGuard g(m_lock);
    number = m_number;
  }
  out = number.GetChannelNumStr();
  return SE::SE_TB_OK;
}

SE_Result CSE_TBTunerChannel::SE_GetDigitalProgramInfo(_SE_DigitalProgramInfo& out) {
  // Cleared before the kind test, so a failed call leaves an empty structure and not the caller's
  // old contents.
  out = _SE_DigitalProgramInfo();
  SE_OSAL::SE_LockGuard g(m_lock);
  if (!(m_kind & (K::Atsc | K::DigitalCable | K::SingleDigital))) return SE::SE_TB_FAIL;
  out.m_program = m_program;
  std::memcpy(out.m_name, m_programName, sizeof out.m_name);
  out.m_flags = m_programFlags;
  std::memcpy(out.m_trackNames, m_trackNames, sizeof out.m_trackNames);
  out.m_currentTrack = m_currentTrack;
  out.m_trackCount = m_trackCount;
  return SE::SE_TB_OK;
}

int32_t CSE_TBTunerChannel::SE_GetChannelNumber(uint32_t& major, int32_t& minor) {
  SE_OSAL::SE_LockGuard g(m_lock);
  major = m_number.m_number;
  // For a single-number kind, major receives the whole packed word and -1 says that there is no
  // separate minor.
  minor = K::IsSingle(m_number.m_kind) ? -1 : m_number.m_minor;
  return 1;
}

bool CSE_TBTunerChannel::Buildfrom(const uint8_t* payload, uint32_t length, uint32_t kind) {
  if (!payload) return true;
  // This length covers each fixed offset read below, the last being the minor at 108 and 109. The
  // checks come before the first write, so a rejected event leaves the channel as it was.
  if (length < SE_kChannelEventLength) return false;
  const CSE_UAL_ByteReader r(payload, length);
  const uint32_t eventKind = r.U32Or(8);
  if (eventKind != 1 && eventKind != 2) return false;
  SE_OSAL::SE_LockGuard g(m_lock);
  m_kind = kind;
  m_number.m_kind = kind;
  const uint32_t major = r.U16Or(0);
  const uint32_t minor = r.U16Or(108);
  if (K::IsSingle(kind)) {
    // Major 7 with minor 2 is stored as 7 + 2 * 65536 = 131079.
    m_number.m_number = major | (minor << 16);
  } else if (K::IsSplit(kind)) {
    m_number.m_number = major;
    m_number.m_minor = static_cast<int32_t>(minor);
  }
  if (eventKind == 1) {
    m_frequency = Frequency(payload + 4);
    return true;
  }
  m_signal = static_cast<int32_t>(r.U8Or(53)) * 100;
  m_frequency = Frequency(payload + 12);
  m_program = r.U16Or(16);
  const uint8_t flags = r.U8Or(18);
  // Wire flags are renumbered: none set becomes 0x01 and wire bit 0x01 becomes 0x02, so wire 0x05
  // adds 0x06. Wire bit 0x02 is not carried over; it selects the name's encoding below.
  if (flags == 0) m_programFlags |= 0x1;
  if (flags & 0x01) m_programFlags |= 0x02;
  if (flags & 0x04) m_programFlags |= 0x04;
  if (flags & 0x08) m_programFlags |= 0x08;
  if (flags & 0x10) m_programFlags |= 0x10;
  // Clearing all 32 units removes a longer earlier name and ends the new one, since the loops
  // write 23 or 31 units at most.
  std::memset(m_programName, 0, sizeof m_programName);
  if (flags & 0x02) {
    // The UTF-16 name ends at offset 102 at the latest.
    for (uint32_t i = 0; i < 23; ++i) {
      const uint16_t unit = SE_LoadLE16(payload + 56 + 2 * i);
      if (!unit) break;
      m_programName[i] = unit;
    }
  } else {
    // The 8-bit name ends at offset 51 at the latest.
    for (uint32_t i = 0; i < 31 && payload[20 + i]; ++i) m_programName[i] = payload[20 + i];
  }
  m_valid = 1;
  return true;
}

// There is no length parameter: the caller must have checked that the payload reaches offset 259.
// Names lie in eight 32-byte slots, so track 2 starts at offset 64.
void CSE_TBTunerChannel::SetAudioTracks(const uint8_t* payload) {
  SE_OSAL::SE_LockGuard g(m_lock);
  m_currentTrack = payload[258];
  m_trackCount = payload[259];
  std::memset(m_trackNames, 0, sizeof m_trackNames);
  for (int t = 0; t < 8; ++t)
    for (int i = 0; i < 31 && payload[32 * t + i]; ++i) m_trackNames[t][i] = payload[32 * t + i];
}
