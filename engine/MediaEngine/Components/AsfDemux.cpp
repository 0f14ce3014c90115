/*
 * Splits ASF data into per-stream frames and hands them to an observer. Init copies and checks the
 * header's objects and builds one record per stream. DemuxPacket then walks each fixed-size packet
 * payload by payload, HandlePiece gathers the pieces in a sample obtained from the observer, and
 * SendFrame stamps and delivers the finished frame. When no sample is available, the position
 * inside the packet is remembered, and the caller must offer the same packet again. Captions taken
 * from the binary stream wait in a shared buffer until the next video frame carries them away.
 */
#include "MediaEngine/Components/AsfDemux.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "UAL/ByteReader.h"

using SE::SE_Result;
using SE_ASFSTRUCTS::AsfGuid;
using SE_ASFSTRUCTS::_tsAsfStream;
using SE_DEMUXSTRUCTS::_teStreamType;

namespace SE_ASFSTRUCTS {
namespace {
// A GUID in its stored form: the first three groups little-endian, the last eight bytes in order.
constexpr AsfGuid MakeGuid(uint32_t a, uint16_t b, uint16_t c, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3,
                           uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7) {
  // The value 0x75B22630 becomes the bytes 30 26 B2 75, so a GUID can be compared with file bytes
  // by a plain memcmp on a machine of either byte order.
  return AsfGuid{{static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16),
                  static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8),
                  static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), d0, d1, d2, d3, d4, d5, d6, d7}};
}
}  // namespace

const AsfGuid kse_asf_object_header_guid =
    MakeGuid(0x75B22630, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
const AsfGuid kse_asf_object_data_guid =
    MakeGuid(0x75B22636, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
const AsfGuid kse_asf_object_simple_index_guid =
    MakeGuid(0x33000890, 0xE5B1, 0x11CF, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB);
const AsfGuid kse_asf_object_file_properties_guid =
    MakeGuid(0x8CABDCA1, 0xA947, 0x11CF, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
const AsfGuid kse_asf_object_stream_properties_guid =
    MakeGuid(0xB7DC0791, 0xA9B7, 0x11CF, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
const AsfGuid kse_asf_object_header_extension_guid =
    MakeGuid(0x5FBF03B5, 0xA92E, 0x11CF, 0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
const AsfGuid kse_asf_object_codec_list_guid =
    MakeGuid(0x86D15240, 0x311D, 0x11D0, 0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6);
const AsfGuid kse_asf_object_marker_guid =
    MakeGuid(0xF487CD01, 0xA951, 0x11CF, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
const AsfGuid kse_asf_object_content_description_guid =
    MakeGuid(0x75B22633, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
const AsfGuid kse_asf_object_stream_bitrate_properties_guid =
    MakeGuid(0x7BF875CE, 0x468D, 0x11D1, 0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2);
const AsfGuid kse_asf_object_stream_type_audio =
    MakeGuid(0xF8699E40, 0x5B4D, 0x11CF, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B);
const AsfGuid kse_asf_object_stream_type_video =
    MakeGuid(0xBC19EFC0, 0x5B4D, 0x11CF, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B);
const AsfGuid kse_asf_object_stream_type_binary =
    MakeGuid(0x3AFB65E2, 0x47EF, 0x40F2, 0xAC, 0x2C, 0x70, 0xA9, 0x0D, 0x71, 0xD3, 0x43);

// A null pointer compares unequal. Otherwise the caller must guarantee 16 readable bytes at p.
bool GuidEquals(const uint8_t* p, const AsfGuid& g) { return p && std::memcmp(p, g.b, sizeof(g.b)) == 0; }

// Looks only at the 16 GUID bytes; the object's size is left to the caller to read and check. An
// object that is not in the table is reported as unknown, and InitHeader keeps it without
// interpreting it.
AsfObjectType ReadObjectCommon(const uint8_t* p) {
  static const struct {
    const AsfGuid* guid;
    AsfObjectType type;
  } kTypes[] = {
      {&kse_asf_object_header_guid, kObjectHeader},
      {&kse_asf_object_data_guid, kObjectData},
      {&kse_asf_object_simple_index_guid, kObjectSimpleIndex},
      {&kse_asf_object_file_properties_guid, kObjectFileProperties},
      {&kse_asf_object_stream_properties_guid, kObjectStreamProperties},
      {&kse_asf_object_header_extension_guid, kObjectHeaderExtension},
      {&kse_asf_object_codec_list_guid, kObjectCodecList},
      {&kse_asf_object_marker_guid, kObjectMarker},
      {&kse_asf_object_content_description_guid, kObjectContentDescription},
      {&kse_asf_object_stream_bitrate_properties_guid, kObjectStreamBitrateProperties},
  };
  for (const auto& t : kTypes)
    if (GuidEquals(p, *t.guid)) return t.type;
  return kObjectUnknown;
}

}  // namespace SE_ASFSTRUCTS

namespace SE_DEMUX {

namespace {

// A field by its two-bit length type: 0 absent (0), 1 byte, 2 word, 3 double word. A field past the end
// fails the reader.
uint32_t ByType(CSE_UAL_ByteReader& r, uint32_t type) {
  // Callers shift a flag byte and leave the higher bits in place, so the mask is needed. With
  // flags 0x10, a shift by 3 gives 2, and a word is read. A failed read is not reported here:
  // callers must test the reader's Ok() before trusting the values.
  switch (type & 3) {
    case 0:
      return 0;
    case 1:
      return r.U8();
    case 2:
      return r.U16LE();
    default:
      return r.U32LE();
  }
}

// The first character is the lowest byte, so or-ing a compression value with 0x20 turns a leading
// 'H' (0x48) into 'h' (0x68), and one comparison covers both spellings.
constexpr uint32_t kFourccH264 = 0x34363268;  // "h264" read as a little-endian value

}  // namespace

// One payload's fields, as the piece handler needs them.
struct CAsfDemux::SPayload {
  uint8_t key = 0;
  bool hasObjectSize = false;  // replicated data of 8 or more bytes
  // The full length of the media object over all its pieces, meaningful only when hasObjectSize is
  // set.
  uint32_t objectSize = 0;
};

// Searches the bytes for the header object's GUID and returns 1 with its offset when found. The
// size is that of the header plus the data preamble, in other words what a caller must collect
// before the packets begin. With atStart set, only offset 0 is tried.
uint8_t ISE_AsfDemux::CheckForHeader(const uint8_t* data, uint32_t length, uint32_t& size, uint32_t& offset,
                                     uint8_t atStart) {
  size = 0;
  offset = 0;
  if (!data || length < 17) return 0;
  // The header's size field (8 bytes at 16) is read only when it lies within the bytes given.
  const uint32_t last = atStart ? 0 : length - 17;
  // The last position tried is length - 17, so the 16-byte comparison stays inside the buffer.
  // With 40 bytes, positions 0 to 23 are tried.
  for (uint32_t at = 0; at <= last; ++at) {
    if (data[at] != 0x30 || !SE_ASFSTRUCTS::GuidEquals(data + at, SE_ASFSTRUCTS::kse_asf_object_header_guid))
      continue;
    offset = at;
    if (length - at >= 24) {
      // The sum is made in 64 bits and clamped, because a size near the 32-bit limit would
      // otherwise wrap to a small number and look like a short header.
      const uint64_t total = (SE_LoadLE64(data + at + 16) & 0xffffffffu) + CAsfDemux::kDataPreambleSize;
      size = total > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(total);
    } else {
      size = 0xffffffffu;  // the size is not in these bytes yet: more are needed
    }
    return 1;
  }
  return 0;
}

// The reference is detached from its holder, so the caller owns it and must release it.
CAsfDemux* CAsfDemux::Create(ISE_AsfDemuxObserver* observer) {
  return SE_Make<CAsfDemux>(observer).Detach();
}

CAsfDemux::CAsfDemux(ISE_AsfDemuxObserver* observer) : m_pObserver(observer) {}

// Uninitialize hands half-filled samples back through the observer, so the observer must outlive
// this object.
CAsfDemux::~CAsfDemux() { Uninitialize(); }

_tsAsfStream* CAsfDemux::Record(uint32_t streamNumber) const {
  // Stream numbers in packets have 7 bits and always fit, but GetStreamInfo passes on a number
  // chosen by its caller, hence the bound.
  return streamNumber < 128 ? m_sys.streams[streamNumber].get() : nullptr;
}

// The stream members hold -1 before Init and 0 when a kind is absent, so numbers of 0 and below
// are refused before comparing. If a header has two streams of one kind, the later one takes the
// member, and payloads of the earlier one get no type and are skipped.
_teStreamType CAsfDemux::TypeOf(uint32_t streamNumber) const {
  const int32_t n = static_cast<int32_t>(streamNumber);
  if (n <= 0) return SE_DEMUXSTRUCTS::kStreamNone;
  if (n == m_iVideoStream) return SE_DEMUXSTRUCTS::kStreamVideo;
  if (n == m_iAudioStream) return SE_DEMUXSTRUCTS::kStreamAudio;
  if (n == m_iBinaryStream) return SE_DEMUXSTRUCTS::kStreamBinary;
  return SE_DEMUXSTRUCTS::kStreamNone;
}

// Gives -1 before a successful Init, 0 when the header has no such stream, otherwise the stream
// number.
int32_t CAsfDemux::GetStreamNumberFromStreamType(uint32_t type) const {
  switch (type) {
    case SE_DEMUXSTRUCTS::kStreamVideo:
      return m_iVideoStream;
    case SE_DEMUXSTRUCTS::kStreamAudio:
      return m_iAudioStream;
    case SE_DEMUXSTRUCTS::kStreamBinary:
      return m_iBinaryStream;
    default:
      return 0;
  }
}

// Only forgets the sample and does not give it back. A caller that still has to deliver or return
// the sample must copy the pointer first, as SendFrame and Abandon do. The stream's format
// information stays.
void CAsfDemux::ClearAssembly(_tsAsfStream& s) {
  s.frameTime = 0;
  s.frameBuffer = nullptr;
  s.assembled = 0;
  s.frameCapacity = 0;
  s.sample = nullptr;
  s.active = false;
  s.hasObjectSize = false;
  s.objectSize = 0;
}

void CAsfDemux::Uninitialize() {
  for (uint32_t n = 0; n < 128; ++n) {
    // The record leaves the table before the observer is called, so a callback that looks up this
    // stream finds nothing instead of a half-dismantled frame.
    std::unique_ptr<_tsAsfStream> s = std::move(m_sys.streams[n]);
    if (!s) continue;
    if (s->sample && m_pObserver)
      m_pObserver->OnDemuxNewSample(s->sample, static_cast<_teStreamType>(s->info.kind), n, 0);
  }
  // The decrypter and the key are not reset here. Init starts with this method, so both may be set
  // before Init and still apply afterwards.
  m_sys = SDemuxSys();
  m_headerObjects.clear();
  std::memset(m_lastObjectNumber, 0, sizeof(m_lastObjectNumber));
  m_ucWaitForKeyFrame = 0;
  m_iVideoStream = m_iAudioStream = m_iBinaryStream = -1;
  CancelResume();
  m_uiDataPacketSize = 0;
  m_ucBinaryDescriptorMissing = 0;
  m_iCodecPrivateLength = -1;
  // A negative base time means that no frame has been sent yet; the next frame sent becomes time
  // 0.
  m_iBaseTime = -1;
  m_ucInitialised = 0;
}

// Clears the old state first, so it can be called again for a new header. A failure clears once
// more, so no partly parsed streams remain visible.
SE_Result CAsfDemux::Init(const uint8_t* header, uint32_t length, uint8_t /*flag*/) {
  Uninitialize();
  if (!header) return SE::SE_ASF_NOT_READY;
  SE_Result r = InitHeader(header, length);
  if (SE::SE_Failed(r)) {
    Uninitialize();
    return r;
  }
  m_ucInitialised = 1;
  m_uiDataPacketSize = m_sys.fileProps.minDataPacketSize;
  return SE::SE_ASF_OK;
}

// Works in three passes: copy the sub-objects, take the File Properties, then parse the streams.
// The copies let the later passes run independently of the objects' order in the header, and the
// caller's buffer is not needed afterwards.
SE_Result CAsfDemux::InitHeader(const uint8_t* h, uint32_t length) {
  using namespace SE_ASFSTRUCTS;
  m_iVideoStream = m_iAudioStream = m_iBinaryStream = 0;
  m_iCodecPrivateLength = -1;
  // The fixed part is 30 bytes: the GUID, an 8-byte size at 16, a 4-byte object count at 24 and
  // two more bytes. The whole header must already be in the buffer, so a partial one is refused.
  if (length < 30 || ReadObjectCommon(h) != kObjectHeader) return SE::SE_ASF_BAD_HEADER;
  const uint64_t headerSize = SE_LoadLE64(h + 16);
  if (headerSize < 30 || headerSize > length) return SE::SE_ASF_BAD_HEADER;
  const uint32_t size = static_cast<uint32_t>(headerSize);
  const uint32_t count = SE_LoadLE32(h + 24);

  // Sub-objects, each copied whole; at most kMaxHeaderObjects are kept.
  uint32_t offset = 30;
  // Stops at the declared count, at the end of the header or at the cap, whichever comes first.
  // Fewer objects than declared is not an error.
  for (uint32_t read = 0; read < count && offset < size && m_headerObjects.size() < kMaxHeaderObjects; ++read) {
    if (size - offset < 24) return SE::SE_ASF_BAD_HEADER;
    const uint64_t objectSize = SE_LoadLE64(h + offset + 16);
    // The lower bound keeps the loop moving, since a size of 0 would reread the same object. The
    // upper bound keeps the copy inside the header: with a header of 100 bytes and an offset of
    // 30, sizes from 24 to 70 pass.
    if (objectSize < 24 || objectSize > size - offset) return SE::SE_ASF_BAD_HEADER;
    try {
      SHeaderObject o;
      o.bytes.assign(h + offset, h + offset + objectSize);
      o.type = ReadObjectCommon(h + offset);
      m_headerObjects.push_back(std::move(o));
    } catch (const std::bad_alloc&) {
      return SE::SE_ASF_NO_MEMORY;
    }
    offset += static_cast<uint32_t>(objectSize);
  }

  // File Properties: the first one of at least 104 bytes.
  bool haveProps = false;
  bool haveStreams = false;
  for (const SHeaderObject& o : m_headerObjects) {
    haveStreams = haveStreams || o.type == kObjectStreamProperties;
    if (haveProps || o.type != kObjectFileProperties || o.bytes.size() < 104) continue;
    const uint8_t* p = o.bytes.data();
    _tsFileProperties& f = m_sys.fileProps;
    f.fileSize = SE_LoadLE32(p + 40);
    f.creationDate = SE_LoadLE32(p + 48);
    f.dataPacketsCount = SE_LoadLE32(p + 56);
    f.playDuration = SE_LoadLE32(p + 64);
    f.sendDuration = SE_LoadLE32(p + 72);
    f.preroll = SE_LoadLE32(p + 80);
    f.flags = SE_LoadLE32(p + 88);
    f.minDataPacketSize = SE_LoadLE32(p + 92);
    f.maxDataPacketSize = SE_LoadLE32(p + 96);
    f.maxBitrate = SE_LoadLE32(p + 100);
    haveProps = true;
  }
  if (!haveProps || !haveStreams) return SE::SE_ASF_BAD_HEADER;
  const _tsFileProperties& f = m_sys.fileProps;
  // DemuxPacket takes one fixed size for every packet, so the minimum and maximum must agree. Zero
  // and oversized values are refused here, once, and not per packet.
  if (f.minDataPacketSize != f.maxDataPacketSize || f.minDataPacketSize == 0 || f.minDataPacketSize > kMaxPacketSize)
    return SE::SE_ASF_BAD_HEADER;

  // Stream Properties: at most three, in header order.
  uint32_t streamsRead = 0;
  uint32_t refusedShortVideo = 0;
  for (const SHeaderObject& o : m_headerObjects) {
    // Stream objects after the third are passed over without a look at their size.
    if (o.type != kObjectStreamProperties || streamsRead == 3) continue;
    if (o.bytes.size() < 78) return SE::SE_ASF_BAD_HEADER;
    bool shortVideo = false;
    SE_Result r = ParseStreamProperties(o.bytes.data(), static_cast<uint32_t>(o.bytes.size()), shortVideo);
    if (SE::SE_Failed(r)) return r;
    ++streamsRead;
    refusedShortVideo += shortVideo;
  }
  // At least one stream object was read by now, so the counts cannot both be 0. A file with sound
  // and a too-short video format passes (1 of 2 refused), while a file with only that video fails.
  if (refusedShortVideo == streamsRead) return SE::SE_ASF_NO_STREAM;
  return SE::SE_ASF_OK;
}

// The kind is set only after a stream's checks have passed. An early SE_ASF_OK therefore leaves a
// record without a usable kind: the header stays valid, GetStreamInfo reports the stream as
// unusable and DemuxPacket skips its payloads. The caller must have checked that the object has at
// least 78 bytes.
SE_Result CAsfDemux::ParseStreamProperties(const uint8_t* o, uint32_t size, bool& refusedShortVideo) {
  using namespace SE_ASFSTRUCTS;
  const uint32_t typeLength = SE_LoadLE32(o + 64);
  const uint32_t number = SE_LoadLE16(o + 72) & 0x7f;
  // A record exists for every stream read; stream number 0 is not a stream (0 means "none" here).
  if (number == 0) return SE::SE_ASF_OK;
  _tsAsfStream* s = m_sys.streams[number].get();
  if (!s) {
    m_sys.streams[number] = SE_MakeUnique<_tsAsfStream>();
    s = m_sys.streams[number].get();
    if (!s) return SE::SE_ASF_NO_MEMORY;
    // Counts distinct stream numbers, including streams that later prove unusable.
    ++m_sys.streamCount;
  } else {
    *s = _tsAsfStream();  // a second object for the same number replaces the first
  }
  // The type-specific data must lie inside its object; otherwise the stream is unusable.
  if (typeLength > size - 78) return SE::SE_ASF_OK;
  const uint8_t* t = o + 78;
  SE_DEMUXSTRUCTS::_AsfStreamInfo& info = s->info;

  if (GuidEquals(o + 24, kse_asf_object_stream_type_audio)) {
    if (typeLength < 18) return SE::SE_ASF_OK;
    uint32_t extra = typeLength >= 19 ? SE_LoadLE16(t + 16) : 0;
    // The first test keeps the copy's source inside the object, the second keeps its destination
    // inside the extra array.
    if (extra > typeLength - 18 || extra > SE_DEMUXSTRUCTS::kMaxExtraData) return SE::SE_ASF_OK;
    info.formatTag = SE_LoadLE16(t);
    info.channels = SE_LoadLE16(t + 2);
    info.samplesPerSec = SE_LoadLE32(t + 4);
    info.avgBytesPerSec = SE_LoadLE32(t + 8);
    info.blockAlign = SE_LoadLE16(t + 12);
    info.bitsPerSample = SE_LoadLE16(t + 14);
    info.extraDataSize = static_cast<uint16_t>(extra);
    info.extraLength = extra;
    std::memcpy(info.extra, t + 18, extra);
    info.kind = SE_DEMUXSTRUCTS::kStreamAudio;
    m_iAudioStream = static_cast<int32_t>(number);
  } else if (GuidEquals(o + 24, kse_asf_object_stream_type_video)) {
    if (typeLength < 51) {
      refusedShortVideo = true;
      return SE::SE_ASF_OK;
    }
    // The video format starts at 11 and has 40 fixed bytes, so the extra data starts at 51.
    // Limiting the size to what follows byte 11 also bounds the extra data: with 91 bytes of type
    // data and a declared size of 80, extra is 40 and ends exactly at 91.
    const uint32_t formatSize = std::min<uint32_t>(SE_LoadLE16(t + 9), typeLength - 11);
    const uint32_t extra = formatSize > 40 ? formatSize - 40 : 0;
    if (extra > SE_DEMUXSTRUCTS::kMaxExtraData) return SE::SE_ASF_OK;
    info.formatDataSize = formatSize;
    info.width = SE_LoadLE32(t + 15);
    info.height = SE_LoadLE32(t + 19);
    info.planes = SE_LoadLE16(t + 23);
    info.bitCount = SE_LoadLE16(t + 25);
    info.compression = SE_LoadLE32(t + 27);
    info.imageSize = SE_LoadLE32(t + 31);
    info.xPelsPerMeter = SE_LoadLE32(t + 35);
    info.yPelsPerMeter = SE_LoadLE32(t + 39);
    info.clrUsed = SE_LoadLE32(t + 43);
    info.clrImportant = SE_LoadLE32(t + 47);
    info.extraLength = extra;
    std::memcpy(info.extra, t + 51, extra);
    info.kind = SE_DEMUXSTRUCTS::kStreamVideo;
    // "h264" or "H264": the first frame is checked for the codec-private data.
    if ((info.compression | 0x20) == kFourccH264 && extra > 0) m_iCodecPrivateLength = static_cast<int32_t>(extra);
    m_iVideoStream = static_cast<int32_t>(number);
  } else if (GuidEquals(o + 24, kse_asf_object_stream_type_binary)) {
    info.kind = SE_DEMUXSTRUCTS::kStreamBinary;
    m_iBinaryStream = static_cast<int32_t>(number);
    const uint32_t formatLength = typeLength >= 64 ? SE_LoadLE32(t + 60) : 0;
    // Without a descriptor, SendFrame passes the binary frames to the observer unparsed instead of
    // to HandleBinaryStream.
    m_ucBinaryDescriptorMissing = formatLength == 0;
    // The descriptor takes 11 bytes from 64 to 74, hence the 75. When its first byte is not 1, the
    // values keep their defaults.
    if (formatLength >= 11 && typeLength >= 75 && t[64] == 1) {
      info.binaryValues[0] = SE_LoadLE16(t + 65);
      info.binaryValues[1] = SE_LoadLE16(t + 67);
      info.binaryValues[2] = SE_LoadLE16(t + 69);
      info.cropTop = t[71];
      info.cropBottom = t[72];
      info.cropLeft = t[73];
      info.cropRight = t[74];
    }
  }
  return SE::SE_ASF_OK;
}

uint32_t CAsfDemux::GetDataPacketSize() {
  m_uiDataPacketSize = m_ucInitialised ? m_sys.fileProps.minDataPacketSize : 0;
  return m_uiDataPacketSize;
}

uint32_t CAsfDemux::GetNumberOfStreams() { return m_sys.streamCount; }

// The information is copied out for an unusable stream too; only SE_ASF_NOT_READY leaves the
// caller's structure untouched.
SE_Result CAsfDemux::GetStreamInfo(SE_DEMUXSTRUCTS::_AsfStreamInfo* info, uint32_t stream) {
  const _tsAsfStream* s = m_ucInitialised ? Record(stream) : nullptr;
  if (!info || !s) return SE::SE_ASF_NOT_READY;
  *info = s->info;
  return s->info.kind == SE_DEMUXSTRUCTS::kStreamNone ? SE::SE_ASF_UNUSABLE_STREAM : SE::SE_ASF_OK;
}

// m_cryptoProp is set only when m_decrypter is, so the other methods test m_cryptoProp alone
// before using either. Attach takes over the reference that GetCryptoProp gave out. Null removes
// both.
void CAsfDemux::SetDecrypter(ISE_BaseEx* decrypter) {
  m_cryptoProp.Reset();
  m_decrypter.Reset();
  if (!decrypter) return;
  m_decrypter = SE_QueryInterface<ISE_Decrypter>(decrypter, SE_IID::Decrypter);
  ISE_CryptoProp* prop = nullptr;
  if (m_decrypter && m_decrypter->GetCryptoProp(&prop) >= 0 && prop) m_cryptoProp.Attach(prop);
}

void CAsfDemux::SetDecryptionKey(const uint8_t* key, uint32_t length, uint32_t scheme) {
  // A null key sets the length to 0, and a key longer than the buffer is cut to fit.
  m_uiKeyLength = key ? std::min<uint32_t>(length, sizeof(m_key)) : 0;
  if (m_uiKeyLength) std::memcpy(m_key, key, m_uiKeyLength);
  m_uiScheme = scheme == 1 || scheme == 2 ? scheme : 0;
}

namespace {
ISE_Decrypter::_teStreamType DecryptTypeOf(_teStreamType type, uint8_t key) {
  switch (type) {
    case SE_DEMUXSTRUCTS::kStreamBinary:
      return ISE_Decrypter::kBinaryFrame;
    case SE_DEMUXSTRUCTS::kStreamAudio:
      return ISE_Decrypter::kAudioFrame;
    case SE_DEMUXSTRUCTS::kStreamVideo:
      return key ? ISE_Decrypter::kVideoKeyFrame : ISE_Decrypter::kVideoFrame;
    default:
      return ISE_Decrypter::kNone;
  }
}
}  // namespace

// Parses one packet and passes on its payloads. The packet must be writable, because deciphering
// happens in place. After SE_ASF_NO_SAMPLE the next call must bring the same packet, since that
// call skips what was already handled and does not decipher the packet again.
SE_Result CAsfDemux::DemuxPacket(uint8_t* packet, uint32_t length) {
  if (!packet) return SE::SE_ASF_BAD_PACKET;
  if (!m_ucInitialised) return SE::SE_ASF_NOT_READY;
  const uint32_t P = m_uiDataPacketSize;
  if (length < P) return SE::SE_ASF_BAD_PACKET;
  // A packet offered again after "no sample" was deciphered the first time; its handled pieces are skipped.
  const bool resuming = m_bResume;
  const uint32_t skipPayloads = m_uiResumeSkip;
  const uint32_t skipPieces = m_uiResumeSkipPieces;
  // The resume position serves one call only. It is copied to locals first because this call
  // clears it, and a further shortage below records a new one.
  CancelResume();
  if (!resuming && m_cryptoProp && m_cryptoProp->ShouldDecryptPacket()) {
    SE_Result r = m_decrypter->Decrypt(ISE_Decrypter::kPacket, packet, P);
    if (SE::SE_Failed(r)) return r;
  }

  // The reader covers exactly one packet, even when the caller passes more bytes.
  CSE_UAL_ByteReader rd(packet, P);
  if (packet[0] & 0x80) {
    // Error-correction data: only two bytes, no opaque data, length type 0.
    if ((packet[0] & 0x7f) != 2 || !rd.Skip(3)) return SE::SE_ASF_BAD_PACKET;
  }
  const uint32_t lengthFlags = rd.U8();
  const uint32_t propertyFlags = rd.U8();
  // The order of these reads is the order of the fields in the packet. Their length types share
  // one byte: bit 0 marks multiple payloads, bits 1-2 the sequence, 3-4 the padding, 5-6 the
  // packet length. Flags of 0x09 mean multiple payloads and a one-byte padding field.
  uint32_t packetLength = ByType(rd, lengthFlags >> 5);
  ByType(rd, lengthFlags >> 1);  // the sequence, not used
  const uint32_t padding = ByType(rd, lengthFlags >> 3);
  const uint32_t sendTime = rd.U32LE();
  rd.U16LE();  // the duration, not used
  if (!rd.Ok()) return SE::SE_ASF_BAD_PACKET;
  if (((lengthFlags >> 5) & 3) == 0) packetLength = P;
  const bool multiple = lengthFlags & 1;
  uint32_t payloadCount = 1, payloadLengthType = 0;
  if (multiple) {
    const uint32_t b = rd.U8();
    if (!rd.Ok()) return SE::SE_ASF_BAD_PACKET;
    // The low six bits are the count, the top two the type of each payload's length field: 0x82
    // means two payloads with word lengths.
    payloadCount = b & 0x3f;
    payloadLengthType = b >> 6;
  }
  if (rd.Remaining() == 0) return SE::SE_ASF_BAD_PACKET;
  const uint32_t preroll = m_sys.fileProps.preroll;

  for (uint32_t i = 0; i < payloadCount; ++i) {
    if (rd.Remaining() == 0) return SE::SE_ASF_BAD_PACKET;
    const uint32_t streamByte = rd.U8();
    const uint32_t objectNumber = ByType(rd, propertyFlags >> 4);
    uint32_t objectOffset = ByType(rd, propertyFlags >> 2);
    const uint32_t replicatedLength = ByType(rd, propertyFlags);
    if (!rd.Ok()) return SE::SE_ASF_BAD_PACKET;
    const uint32_t streamNumber = streamByte & 0x7f;
    SPayload pl;
    pl.key = (streamByte & 0x80) ? 1 : 0;
    // Payloads handled before the interruption are still parsed, because only their fields tell
    // where the next payload starts.
    const bool handled = resuming && i < skipPayloads;

    // The same number means another piece of the same object, the next number a new object;
    // anything else is a gap. The comparison is on 8 bits, so 255 followed by 0 counts as
    // consecutive. A resumed packet went through this test the first time.
    if (!resuming && static_cast<int32_t>(streamNumber) == m_iVideoStream) {
      const uint8_t last = m_lastObjectNumber[streamNumber];
      const uint8_t now = static_cast<uint8_t>(objectNumber);
      if (now != last && now != static_cast<uint8_t>(last + 1)) {
        m_ucWaitForKeyFrame = 1;
        if (m_pObserver) m_pObserver->OnDemuxEvent(kDemuxVideoDiscontinuity, nullptr);
      }
    }

    uint32_t presentationTime = sendTime, timeStep = 0;
    bool compressed = false;
    if (replicatedLength >= 8) {
      // At least one byte must follow the replicated data, hence the test for "less or equal".
      if (rd.Remaining() <= replicatedLength) return SE::SE_ASF_BAD_PACKET;
      CSE_UAL_ByteReader replicated = rd.Sub(replicatedLength);
      pl.hasObjectSize = true;
      pl.objectSize = replicated.U32LE();
      presentationTime = replicated.U32LE();
    } else if (replicatedLength >= 2) {
      return SE::SE_ASF_BAD_PACKET;  // too short to hold the object size and time
    } else if (replicatedLength == 1) {
      // In this form the offset field carries the presentation time, and the payload is a row of
      // whole objects, each behind a length byte.
      compressed = true;
      presentationTime = objectOffset;
      objectOffset = 0;
      timeStep = rd.U8();
      if (!rd.Ok()) return SE::SE_ASF_BAD_PACKET;
    }

    uint32_t payloadLength = 0;
    if (multiple) {
      payloadLength = ByType(rd, payloadLengthType);
      if (!rd.Ok()) return SE::SE_ASF_BAD_PACKET;
      if (payloadLength & 0x80000000u) return SE::SE_ASF_BAD_PACKET;
    } else {
      // A single payload has no length field and fills the packet up to the padding: length 1000,
      // padding 20 and position 30 give 950. The signed 64-bit sum lets too much padding show as
      // negative instead of wrapping.
      const int64_t left = static_cast<int64_t>(packetLength) - padding - rd.Position();
      if (left < 0) return SE::SE_ASF_BAD_PACKET;
      payloadLength = static_cast<uint32_t>(left);
    }
    if (payloadLength > rd.Remaining()) return SE::SE_ASF_BAD_PACKET;
    uint8_t* data = packet + rd.Position();
    // The reader moves past the payload before any of the tests below can skip it, so the next
    // payload is found in every case.
    rd.Skip(payloadLength);

    if (handled) continue;
    const _teStreamType type = TypeOf(streamNumber);
    if (type == SE_DEMUXSTRUCTS::kStreamNone) continue;
    _tsAsfStream* s = Record(streamNumber);
    // A second stream object for the same number may have replaced a good record with an unusable
    // one while the stream member still names it, so the kind is tested as well.
    if (!s || s->info.kind == SE_DEMUXSTRUCTS::kStreamNone) continue;
    if (m_pObserver && !m_pObserver->WantsStream(type)) continue;
    // While waiting for a key frame, audio is dropped along with dependent video; binary payloads
    // still pass. HandlePiece ends the wait when it gets a sample for a video frame.
    if (m_ucWaitForKeyFrame) {
      if (type == SE_DEMUXSTRUCTS::kStreamAudio) continue;
      if (type == SE_DEMUXSTRUCTS::kStreamVideo && !pl.key) continue;
    }
    const uint32_t time = (presentationTime > preroll ? presentationTime - preroll : 0) + timeStep * i;
    const uint32_t firstPiece = resuming && i == skipPayloads ? skipPieces : 0;

    uint32_t number = objectNumber;
    uint32_t pieceIndex = 0;
    if (compressed) {
      CSE_UAL_ByteReader sub(data, payloadLength);
      while (sub.Remaining() > 0) {
        const uint32_t n = sub.U8();
        if (n > sub.Remaining()) return SE::SE_ASF_BAD_PACKET;
        uint8_t* piece = data + sub.Position();
        sub.Skip(n);
        m_lastObjectNumber[streamNumber] = static_cast<uint8_t>(number++);
        // The length bytes are read even for pieces already handled, to reach the first one still
        // open.
        if (pieceIndex++ < firstPiece) continue;
        SE_Result r = HandlePiece(*s, streamNumber, pl, piece, n, 0, time);
        if (r == SE::SE_ASF_NO_SAMPLE) {
          m_bResume = true;
          m_uiResumeSkip = i;
          // pieceIndex has already moved on, so one less is the piece that got no sample and must
          // be tried again.
          m_uiResumeSkipPieces = pieceIndex - 1;
        }
        if (SE::SE_Failed(r)) return r;
      }
    } else {
      m_lastObjectNumber[streamNumber] = static_cast<uint8_t>(number);
      SE_Result r = HandlePiece(*s, streamNumber, pl, data, payloadLength, objectOffset, time);
      if (r == SE::SE_ASF_NO_SAMPLE) {
        m_bResume = true;
        m_uiResumeSkip = i;
        m_uiResumeSkipPieces = 0;
      }
      if (SE::SE_Failed(r)) return r;
    }
  }
  return SE::SE_ASF_OK;
}

// Returns an unfinished frame's sample to the observer with success 0. The state is cleared before
// the call, so the sample cannot be handed back a second time. With no sample held, only the state
// is cleared.
void CAsfDemux::Abandon(_tsAsfStream& s, uint32_t streamNumber) {
  ISE_MediaSample* sample = s.sample;
  const _teStreamType type = static_cast<_teStreamType>(s.info.kind);
  ClearAssembly(s);
  if (sample && m_pObserver) m_pObserver->OnDemuxNewSample(sample, type, streamNumber, 0);
}

// Adds one piece to its stream's frame, starting a frame when none is open and sending it when
// complete. Lost data drops the frame and still returns SE_ASF_OK; failures are a missing sample
// and a failed decryption.
SE_Result CAsfDemux::HandlePiece(_tsAsfStream& s, uint32_t streamNumber, const SPayload& pl, uint8_t* piece,
                                 uint32_t n, uint32_t objectOffset, uint32_t time) {
  const _teStreamType type = static_cast<_teStreamType>(s.info.kind);
  // A piece must start where the last one ended. If 1000 bytes are assembled and the next offset
  // is 1400, something was lost. If the offset is 0, a new object has begun, and a video frame
  // that is not a key frame may depend on the lost one, so it is dropped too.
  if (objectOffset != s.assembled) {
    Abandon(s, streamNumber);
    if (objectOffset == 0 && type == SE_DEMUXSTRUCTS::kStreamVideo && !pl.key) {
      m_ucWaitForKeyFrame = 1;
      return SE::SE_ASF_OK;
    }
  }
  if (!s.active) {
    s.frameTime = time;
    s.hasObjectSize = pl.hasObjectSize;
    s.objectSize = pl.objectSize;
    // Without an object size the frame is this one piece: the sample is sized from it.
    const uint32_t want = pl.hasObjectSize ? pl.objectSize : n;
    ISE_MediaSample* sample = m_pObserver ? m_pObserver->GetMediaSample(want, type, streamNumber) : nullptr;
    // Binary frames go on without a sample: their pieces are counted but not stored, and the frame
    // is forgotten when complete. Other streams report the shortage, which makes DemuxPacket
    // remember its position.
    if (!sample && type != SE_DEMUXSTRUCTS::kStreamBinary) {
      ClearAssembly(s);
      return SE::SE_ASF_NO_SAMPLE;
    }
    s.active = true;
    s.sample = sample;
    if (sample) {
      uint8_t* buffer = nullptr;
      sample->GetPointer(&buffer);
      s.frameBuffer = buffer;
      // A sample without a buffer has capacity 0, so the first piece with any bytes abandons the
      // frame.
      s.frameCapacity = buffer ? sample->GetSize() : 0;
      if (type == SE_DEMUXSTRUCTS::kStreamVideo) {
        // The first video frame after a wait is marked as discontinuous. Clearing the flag also
        // lets audio through again.
        sample->SetDiscontinuity(m_ucWaitForKeyFrame ? 1 : 0);
        m_ucWaitForKeyFrame = 0;
      }
    }
  }
  // Decryption comes after the sample is secured. A piece refused for want of a sample is offered
  // again, and deciphering it in place twice would ruin it.
  if (m_cryptoProp && m_cryptoProp->ShouldDecryptPayload()) {
    SE_Result r = m_decrypter->Decrypt(DecryptTypeOf(type, pl.key), piece, n);
    if (SE::SE_Failed(r)) return r;
  }
  // A piece that would pass the end of its media object, or of its sample, abandons the frame.
  if ((s.hasObjectSize && n > s.objectSize - s.assembled) || (s.sample && n > s.frameCapacity - s.assembled)) {
    Abandon(s, streamNumber);
    return SE::SE_ASF_OK;
  }
  if (s.frameBuffer && n) std::memcpy(s.frameBuffer + s.assembled, piece, n);
  s.assembled += n;
  // An object of 3000 bytes arriving as 1400, 1400 and 200 completes with the third piece. Without
  // an object size, one piece at offset 0 is a whole frame.
  const bool complete = s.hasObjectSize ? s.assembled == s.objectSize : objectOffset == 0;
  if (complete) {
    if (s.sample)
      SendFrame(s, streamNumber, pl.key);
    else
      ClearAssembly(s);
  }
  return SE::SE_ASF_OK;
}

// Takes the sample out of the stream's state before anything else, so from here on it belongs to
// this call and goes to the observer once.
void CAsfDemux::SendFrame(_tsAsfStream& s, uint32_t streamNumber, uint8_t key) {
  ISE_MediaSample* sample = s.sample;
  uint8_t* frame = s.frameBuffer;
  uint32_t length = s.assembled;
  const uint32_t frameTime = s.frameTime;
  const _teStreamType type = static_cast<_teStreamType>(s.info.kind);
  ClearAssembly(s);

  // All streams share this base, which keeps them in step: with a base of 2000, a frame at 2040
  // starts at 40, and one at 1990 at 0.
  if (m_iBaseTime < 0) m_iBaseTime = frameTime;
  // A frame older than the first one sent starts at 0 rather than wrapping around.
  const uint32_t start = frameTime >= m_iBaseTime ? frameTime - static_cast<uint32_t>(m_iBaseTime) : 0;
  const uint32_t stop = start + 1;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(key);
  sample->SetActualDataLength(static_cast<int32_t>(length));

  uint8_t success = 1;
  // A failed decryption does not drop the frame: the sample still goes to the observer, marked
  // with success 0, so that it returns to circulation.
  if (m_cryptoProp && m_cryptoProp->ShouldDecryptVideoFrame() && frame)
    success = SE::SE_Failed(m_decrypter->Decrypt(DecryptTypeOf(type, key), frame, length)) ? 0 : 1;

  switch (type) {
    case SE_DEMUXSTRUCTS::kStreamVideo: {
      // Done for the first video frame that deciphers well, then switched off with -1. A failed
      // frame leaves the check pending for the next.
      if (m_iCodecPrivateLength > 0 && success) {
        const uint32_t cpLength = static_cast<uint32_t>(m_iCodecPrivateLength);
        const uint8_t* cp = s.info.extra;
        if (!frame || std::memcmp(frame, cp, std::min(length, cpLength)) != 0) {
          // The buffer may have moved, so its pointer is fetched again. The old and new places of
          // the frame can overlap, hence memmove. With 5000 frame bytes and 30 private bytes, the
          // frame moves to offset 30 and the length becomes 5030. If the buffer cannot grow, the
          // frame goes out as it was.
          if (sample->ReallocateBuffer(length + cpLength)) {
            uint8_t* p = nullptr;
            sample->GetPointer(&p);
            if (p) {
              std::memmove(p + cpLength, p, length);
              std::memcpy(p, cp, cpLength);
              sample->SetActualDataLength(static_cast<int32_t>(length + cpLength));
            }
          }
        }
        m_iCodecPrivateLength = -1;
      }
      if (m_uiCaptionCount) {
        sample->SetCCData(m_caption, m_uiCaptionCount);
        m_uiCaptionCount = 0;
      } else {
        // Samples are reused, so captions from an earlier frame must be removed when there are
        // none for this one.
        sample->ResetCCData();
      }
      if (m_pObserver) m_pObserver->OnDemuxNewSample(sample, type, streamNumber, success);
      break;
    }
    case SE_DEMUXSTRUCTS::kStreamBinary:
      if (success && !m_ucBinaryDescriptorMissing)
        HandleBinaryStream(sample, frame, length, streamNumber);
      else if (m_pObserver)
        m_pObserver->OnDemuxNewSample(sample, type, streamNumber, success && m_ucBinaryDescriptorMissing ? 1 : 0);
      break;
    default:
      if (m_pObserver) m_pObserver->OnDemuxNewSample(sample, type, streamNumber, success);
      break;
  }
}

// Reads the sections that the first byte announces, in their fixed order. The sample goes back
// with success 0 even after a good parse, because its content has already been taken here and
// reaches the outside as captions and events.
void CAsfDemux::HandleBinaryStream(ISE_MediaSample* sample, const uint8_t* f, uint32_t length,
                                   uint32_t streamNumber) {
  CSE_UAL_ByteReader rd(f, length);
  const uint32_t flags = rd.U8();
  if (rd.Ok()) {
    bool ok = true;
    if (flags & 1) {
      const uint32_t captionLength = rd.U16LE();
      ok = rd.Ok() && captionLength <= rd.Remaining();
      if (ok) {
        // Captions that would not fit empty the buffer and are dropped with it.
        if (captionLength > kCaptionCapacity - m_uiCaptionCount) {
          m_uiCaptionCount = 0;
          rd.Skip(captionLength);
        } else {
          // Captions of several binary frames add up here until SendFrame attaches them to a video
          // frame.
          rd.Take(m_caption + m_uiCaptionCount, captionLength);
          m_uiCaptionCount += captionLength;
        }
      }
    }
    // A bad caption length leaves the start of this section unknown, so it is read only when the
    // captions were sound.
    if (ok && (flags & 2)) {
      const uint32_t blockLength = rd.U16LE();
      ok = rd.Ok() && blockLength <= rd.Remaining();
      if (ok) {
        CSE_UAL_ByteReader block = rd.Sub(blockLength);
        const uint32_t blockFlags = block.U32LE();
        if (block.Ok()) {
          // Bytes needed after the flags: flags of 7 need 1 + 2 + 2 = 5. Checking them together,
          // before the state is reset, means that a short block leaves the previous state intact
          // and raises no event.
          const uint32_t fields = ((blockFlags & 1) ? 1 : 0) + ((blockFlags & 2) ? 2 : 0) + ((blockFlags & 4) ? 2 : 0);
          if (block.Remaining() >= fields) {
            m_keyFrameState = SE_ASFSTRUCTS::_tsKeyFrameStateInfo();
            m_keyFrameState.blockFlags = blockFlags;
            if (blockFlags & 1) {
              const uint32_t v = block.U8();
              // A byte of 0x12 gives controlBit0 0, videoPresent 1 and controlBit4 1; the other
              // bits are ignored.
              m_keyFrameState.controlBit0 = v & 1;
              m_keyFrameState.videoPresent = (v >> 1) & 1;
              m_keyFrameState.controlBit4 = (v >> 4) & 1;
            }
            if (blockFlags & 2) {
              m_keyFrameState.aspectWidth = block.U8();
              m_keyFrameState.aspectHeight = block.U8();
            }
            if (blockFlags & 4) m_keyFrameState.value = block.U16LE();
            if (m_pObserver) m_pObserver->OnDemuxEvent(kDemuxControlBlock, &m_keyFrameState);
          }
        }
      }
    }
    // A word follows under flag 4; nothing reads it.
  }
  if (m_pObserver) m_pObserver->OnDemuxNewSample(sample, SE_DEMUXSTRUCTS::kStreamBinary, streamNumber, 0);
}

}  // namespace SE_DEMUX
