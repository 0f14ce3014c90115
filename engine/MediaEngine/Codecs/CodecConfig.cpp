/*
 * Reads and writes the small binary descriptions that tell decoders what a stream holds. Stream
 * headers are copied into fixed records, whose extra data sizes are bounded before use. AAC
 * configs are parsed bit by bit, and new ones are built as plain AAC-LC; both directions share one
 * rate table.
 */
#include "MediaEngine/Codecs/CodecConfig.h"

#include <algorithm>
#include <cstring>

#include "UAL/ByteReader.h"

namespace SE_Codecs {
namespace {

// A rate's position is the 4-bit index stored in an AAC config, so the order must not change.
constexpr uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

using BitReader = CSE_UAL_BitReader;

class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : m_out(out) {}
  void Write(uint32_t width, uint32_t value) {
    for (int32_t i = static_cast<int32_t>(width) - 1; i >= 0; --i, ++m_pos) {
      // A byte is cleared when its first bit is reached, so the caller's buffer needs no
      // initialising. There is no bounds check: the buffer must hold all bits written.
      if ((m_pos & 7) == 0) m_out[m_pos >> 3] = 0;
      if ((value >> i) & 1u) m_out[m_pos >> 3] |= static_cast<uint8_t>(0x80u >> (m_pos & 7));
    }
  }
  uint32_t Bytes() const { return (m_pos + 7) / 8; }

 private:
  uint8_t* m_out;
  uint32_t m_pos = 0;
};

bool ReadObjectType(BitReader& r, uint32_t& type) {
  if (!r.Read(5, type)) return false;
  // 31 is an escape: six more bits follow, giving types 32 to 95.
  if (type == 31) {
    uint32_t ext = 0;
    if (!r.Read(6, ext)) return false;
    type = 32 + ext;
  }
  return true;
}

bool ReadRate(BitReader& r, uint32_t& index, uint32_t& rate) {
  if (!r.Read(4, index)) return false;
  // Index 15 means that the rate itself follows in 24 bits; 13 and 14 have no rate and fail.
  if (index == 15) return r.Read(24, rate);
  if (index >= 13) return false;
  rate = kAacRates[index];
  return true;
}

template <typename Record>
bool CopyRecord(const uint8_t* header, uint32_t length, Record& record) {
  if (!header) return false;
  record = Record{};
  // A short header fills the record's first bytes; the rest keeps its defaults.
  CSE_UAL_ByteReader r(header, length);
  r.Take(&record, std::min<uint32_t>(length, sizeof(Record)));
  return true;
}

}  // namespace

bool ReadVideoRecord(const uint8_t* header, uint32_t length, SE_ME_VideoStreamRecord& record) {
  return CopyRecord(header, length, record);
}

bool ReadAudioRecord(const uint8_t* header, uint32_t length, SE_ME_AudioStreamRecord& record) {
  return CopyRecord(header, length, record);
}

// The size field comes from the stream and may claim more than the array holds, so readers must
// use this bounded value.
uint32_t VideoExtraBytes(const SE_ME_VideoStreamRecord& record) {
  return std::min<uint32_t>(record.extraDataSize, sizeof(record.extraData));
}

uint32_t AudioExtraBytes(const SE_ME_AudioStreamRecord& record) {
  return std::min<uint32_t>(record.extraDataSize, sizeof(record.extraData));
}

bool PictureSizeOk(uint32_t width, uint32_t height) {
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

SE_WmvKind WmvKindOf(uint32_t codecField) {
  if (codecField == FourCC('W', 'M', 'V', '1')) return SE_WmvKind::WMV1;
  if (codecField == FourCC('W', 'M', 'V', '2')) return SE_WmvKind::WMV2;
  return SE_WmvKind::WMV3;
}

uint16_t WmaTagOf(uint16_t codecField) { return codecField == kWmaV1Tag ? kWmaV1Tag : kWmaV2Tag; }

bool ParseAacConfig(const uint8_t* data, uint32_t length, SE_AacConfig& config) {
  config = SE_AacConfig{};
  if (!data) return false;
  BitReader r(data, length);
  if (!ReadObjectType(r, config.objectType)) return false;
  if (!ReadRate(r, config.sampleRateIndex, config.sampleRate)) return false;
  if (!r.Read(4, config.channelConfig)) return false;
  if (config.objectType == 5 || config.objectType == 29) {
    // Explicit SBR (or PS): an extension rate and the core object type follow.
    uint32_t index = 0;
    uint32_t rate = 0;
    // The extension rate is read to step over it; config.sampleRate keeps the core's rate.
    if (!ReadRate(r, index, rate) || !ReadObjectType(r, config.objectType)) return false;
    config.sbr = 1;
    return true;
  }
  // GASpecificConfig of the core: frame length, depends-on-core-coder (+14 bits), extension flag.
  uint32_t frameLength = 0, dependsOnCore = 0, extension = 0, delay = 0;
  // Running out of bits from here on still counts as success, because type, rate and channels are
  // known. A two-byte config ends exactly after the extension flag: 5 + 4 + 4 + 3 = 16 bits.
  if (!r.Read(1, frameLength) || !r.Read(1, dependsOnCore)) return true;
  if (dependsOnCore && !r.Read(14, delay)) return true;
  if (!r.Read(1, extension)) return true;
  // Backward-compatible SBR signalling: sync word 0x2b7, extension type 5, presence bit.
  uint32_t syncWord = 0;
  // Sixteen bits cover the sync word and the 5-bit type. Peeking leaves the reader in place when
  // the word does not match. With channel configuration 0 a channel layout follows here instead,
  // so its bits must not be taken for a sync word.
  if (config.channelConfig != 0 && r.Left() >= 16 && r.Peek(11, syncWord) && syncWord == 0x2b7) {
    uint32_t sync = 0, ext = 0, present = 0;
    r.Read(11, sync);
    if (ReadObjectType(r, ext) && ext == 5 && r.Read(1, present)) config.sbr = static_cast<int32_t>(present);
  }
  return true;
}

// Configuration 7 means eight channels, so a count of seven has no match and gives 0, as does any
// count above eight.
uint32_t AacChannelConfigFor(uint32_t channels) {
  if (channels >= 1 && channels <= 6) return channels;
  return channels == 8 ? 7 : 0;
}

uint32_t AacChannelsOf(uint32_t channelConfig) {
  if (channelConfig >= 1 && channelConfig <= 6) return channelConfig;
  return channelConfig == 7 ? 8 : 0;
}

// Returns the bytes written, or 0 if the values do not fit their fields. 44100 Hz with
// configuration 2 takes 33 bits, so five bytes: 12 10 56 E5 00. A rate outside the table adds 24
// bits, and the resulting 57 fill all eight bytes of out.
uint32_t BuildAacLcConfig(uint32_t sampleRate, uint32_t channelConfig, uint8_t out[8]) {
  if (sampleRate == 0 || sampleRate > 0xFFFFFF || channelConfig > 7) return 0;
  uint32_t index = 15;
  for (uint32_t i = 0; i < 13; ++i)
    if (kAacRates[i] == sampleRate) index = i;
  BitWriter w(out);
  w.Write(5, 2);  // AAC-LC
  w.Write(4, index);
  if (index == 15) w.Write(24, sampleRate);
  w.Write(4, channelConfig);
  w.Write(3, 0);      // 1024-sample frames, no core coder, no extension
  w.Write(11, 0x2b7); // SBR signalled absent
  w.Write(5, 5);
  w.Write(1, 0);
  return w.Bytes();
}

}  // namespace SE_Codecs
