// CSE_TBTunerChannel: one channel of a tuner input's list, built from the device's channel events.
//
// A channel event (device event 10 or 15, 110 bytes at least):
//   0 u16 major  2 u16 (the session's own)  4 f32 analog frequency  8 u32 kind (1 analog, 2 digital)
//   12 f32 digital frequency  16 u16 programme number  18 u8 programme flags  20 32 bytes 8-bit name
//   52 u8 input index  53 u8 signal strength  56 46 bytes UTF-16 name  108 u16 minor
// The input decides the channel's kind flags (0x20 analog; 0x10 digital with 0x02 ATSC, 0x04 digital
// cable or 0x08 single-number digital): a single-number kind keeps major | minor << 16 in its number word,
// a two-number kind keeps major and minor apart.
//
// Channels are reference counted; the input's list holds one reference on each and callers that get one
// hold their own. Fields are written on the request-framework thread while the channel is being (re)built
// and read by the player: the channel's own lock guards them, so a reader sees a rebuild whole or not at
// all. No call is made under it; the input's list lock may be held around it (never the other way).
#pragma once

#include <cstdint>

#include "TBIL/Input/TBInput.h"

namespace SE_TBChannelKind {
constexpr uint32_t Analog = 0x20;
constexpr uint32_t Digital = 0x10;
constexpr uint32_t Atsc = 0x02;
constexpr uint32_t DigitalCable = 0x04;
constexpr uint32_t SingleDigital = 0x08;
// Whether a kind keeps one number (major | minor << 16) or two (major and minor).
constexpr bool IsSingle(uint32_t kind) { return (kind & Analog) || ((kind & Digital) && (kind & SingleDigital)); }
constexpr bool IsSplit(uint32_t kind) { return (kind & Digital) && (kind & (Atsc | DigitalCable)); }
}  // namespace SE_TBChannelKind

// The minimum length of a channel event, and of an audio-track event.
constexpr uint32_t SE_kChannelEventLength = 110;
constexpr uint32_t SE_kAudioTrackEventLength = 262;

class CSE_TBTunerChannel final : public SE::ISE_TBTunerChannel {
 public:
  // One channel number {number word, minor (-1 none), kind flags}.
  struct CSE_TBChannelNumber {
    uint32_t m_number = 0;
    int32_t m_minor = -1;
    uint32_t m_kind = 0;
    // "7" (single-number kinds: the number word as a signed decimal), "7.1" (two-number kinds), else "n/a".
    CSE_UAL_Desc16 GetChannelNumStr() const;
  };

  // A new valid channel, number 0 and minor -1; the caller owns the returned reference; null when memory
  // is short.
  static CSE_TBTunerChannel* SE_Create();

  uint32_t SE_GetType() override;
  SE::SE_Result SE_GetFrequency(int32_t& out) override;
  SE::SE_Result SE_GetSignalStrength(int32_t& out) override;
  SE::SE_Result SE_GetChannelNumberAsString(CSE_UAL_Desc16& out) override;
  SE::SE_Result SE_GetDigitalProgramInfo(_SE_DigitalProgramInfo& out) override;
  int32_t SE_GetChannelNumber(uint32_t& major, int32_t& minor) override;

  // Rebuilds the channel from a channel event (payload, its length) with kind: false for an event kind
  // other than 1 and 2 (nothing changes). A null payload changes nothing and succeeds.
  bool Buildfrom(const uint8_t* payload, uint32_t length, uint32_t kind);
  // Takes the audio tracks of an audio-track event payload (already matched to this channel).
  void SetAudioTracks(const uint8_t* payload);
  uint32_t Kind() const {
    SE_OSAL::SE_LockGuard g(m_lock);
    return m_kind;
  }
  uint32_t TrackCount() const {
    SE_OSAL::SE_LockGuard g(m_lock);
    return m_trackCount;
  }
  void SetCurrentTrack(uint32_t track) {
    SE_OSAL::SE_LockGuard g(m_lock);
    m_currentTrack = track;
  }
  uint32_t CurrentTrack() const {
    SE_OSAL::SE_LockGuard g(m_lock);
    return m_currentTrack;
  }

 private:
  SE_MAKE_FRIENDS;
  CSE_TBTunerChannel() = default;
  ~CSE_TBTunerChannel() override = default;

  // Guards every field below.
  mutable SE_OSAL::SE_Mutex m_lock;
  uint32_t m_kind = 0;
  CSE_TBChannelNumber m_number;
  int32_t m_frequency = 0;
  int32_t m_signal = 0;
  uint32_t m_program = 0;
  uint16_t m_programName[32] = {};
  uint32_t m_programFlags = 0;
  uint16_t m_trackNames[8][32] = {};
  uint32_t m_currentTrack = 0;
  uint32_t m_trackCount = 0;
  uint8_t m_valid = 1;
};
