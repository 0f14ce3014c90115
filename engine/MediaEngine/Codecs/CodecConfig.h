// Reading the format descriptions the decoders receive from the stream: the demultiplexer's video and
// audio records (copied out of sample headers), the codec choice they imply, and the AAC
// AudioSpecificConfig. Every reader takes an explicit length and trusts no size from the stream: a header
// shorter than its record leaves the rest zero, a longer one is cut, extra data is limited to what the
// record holds, and picture and sound parameters are checked against fixed bounds before anything is
// sized from them.
#pragma once

#include <cstdint>

#include "MediaEngine/MediaFormats.h"

namespace SE_Codecs {

// Largest picture side the decoders accept.
constexpr uint32_t kMaxPictureSide = 4096;
// Largest channel count of the audio decoders (AAC channel configuration 7).
constexpr uint32_t kMaxAacChannels = 8;
constexpr uint32_t kMaxWmaChannels = 2;
// Highest sample rate of the audio decoders (AAC-LC's and Windows Media Audio's highest). The links to the
// audio renderer hold one second of sound at this rate and every channel count (see the decoders' links).
constexpr uint32_t kMaxAudioRate = 96000;

// Four-character codes as read little-endian from a BITMAPINFOHEADER.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// WAVEFORMATEX format tags of the Windows Media audio codecs.
constexpr uint16_t kWmaV1Tag = 0x160;
constexpr uint16_t kWmaV2Tag = 0x161;

// Copies a sample header into a record (see the header comment). False for a null header.
bool ReadVideoRecord(const uint8_t* header, uint32_t length, SE_ME_VideoStreamRecord& record);
bool ReadAudioRecord(const uint8_t* header, uint32_t length, SE_ME_AudioStreamRecord& record);

// Extra-data bytes of a record that may be used: its size field, at most what the record holds.
uint32_t VideoExtraBytes(const SE_ME_VideoStreamRecord& record);
uint32_t AudioExtraBytes(const SE_ME_AudioStreamRecord& record);

// A picture size the decoders accept: both sides 1 .. kMaxPictureSide.
bool PictureSizeOk(uint32_t width, uint32_t height);

enum class SE_WmvKind { WMV1, WMV2, WMV3 };
// The Windows Media video codec of a record's codec field: the four-character codes "WMV1" and "WMV2"
// select those; anything else ("WMV3", or the demultiplexer's 1) is WMV3.
SE_WmvKind WmvKindOf(uint32_t codecField);

// The WAVEFORMATEX tag of a Windows Media audio record's codec field: the tags 0x160 and 0x161 stand for
// themselves; anything else (the demultiplexer's 3) is WMA 2 (0x161).
uint16_t WmaTagOf(uint16_t codecField);

// An MPEG-4 AudioSpecificConfig, as far as the AAC decoder needs it.
struct SE_AacConfig {
  uint32_t objectType = 0;       // 2 = AAC-LC
  uint32_t sampleRateIndex = 0;  // 0..12, or 15 with an explicit rate
  uint32_t sampleRate = 0;       // Hz
  uint32_t channelConfig = 0;    // 0..7
  int32_t sbr = -1;              // -1 not signalled, 0 signalled absent, 1 present
};

// Parses the config at the start of data (at most length bytes). False when it is cut short or names a
// sample-rate index that does not exist.
bool ParseAacConfig(const uint8_t* data, uint32_t length, SE_AacConfig& config);

// Channel configuration for a channel count (1..6 -> 1..6, 8 -> 7), or 0 when there is none.
uint32_t AacChannelConfigFor(uint32_t channels);
// Channels of a channel configuration (0 for 0 and unknown values).
uint32_t AacChannelsOf(uint32_t channelConfig);

// Writes an AAC-LC config for the rate and channel configuration that says explicitly that no SBR data
// follows (so a decoder never doubles the rate on its own). Answers the bytes written (at most 7), 0 when
// the rate is 0 or above 0xFFFFFF or the configuration is above 7.
uint32_t BuildAacLcConfig(uint32_t sampleRate, uint32_t channelConfig, uint8_t out[8]);

}  // namespace SE_Codecs
