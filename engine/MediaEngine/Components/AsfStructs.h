// Records, constants and result codes of the ASF parser (AsfDemux.h) and the demultiplexer component
// (AsfDemuxComponent.h).
//
// All multi-byte values in ASF are little-endian; the records below are plain host records filled field by
// field, never by casting stream bytes.
#pragma once

#include <cstdint>

#include "Base/Types.h"

class ISE_MediaSample;

namespace SE {
// Facility 0x04: the ASF parser.
constexpr SE_Result SE_ASF_OK = SE_Code(0x40000);
constexpr SE_Result SE_ASF_NOT_HEADER = SE_Code(0x80040003);      // not a Header Object, or a sub-object under 24 bytes
constexpr SE_Result SE_ASF_BAD_HEADER = SE_Code(0x80040004);      // header unusable
constexpr SE_Result SE_ASF_NO_MEMORY_BLOCK = SE_Code(0x80040005); // an output port got no sample arena
constexpr SE_Result SE_ASF_UNUSABLE_STREAM = SE_Code(0x80040006); // stream information of an unusable stream
constexpr SE_Result SE_ASF_NO_STREAM = SE_Code(0x80040008);       // no usable stream
constexpr SE_Result SE_ASF_BAD_PACKET = SE_Code(0x80040009);      // damaged or truncated data packet
constexpr SE_Result SE_ASF_NO_SAMPLE = SE_Code(0x8004000e);       // the observer had no sample
constexpr SE_Result SE_ASF_NOT_READY = SE_Code(0x8004000f);       // not initialised, or no argument
constexpr SE_Result SE_ASF_NO_MEMORY = SE_Code(0x80040011);
}  // namespace SE

namespace SE_DEMUXSTRUCTS {

enum _teStreamType : uint32_t { kStreamNone = 0, kStreamVideo = 1, kStreamAudio = 2, kStreamBinary = 3 };

// Extra data kept per stream (audio: the bytes after the 18-byte wave format; video: the bytes after the
// 40-byte BITMAPINFOHEADER, where the H.264 codec-private data lies). The decoders' records hold 128 bytes,
// so a stream whose extra data is longer is unusable.
constexpr uint32_t kMaxExtraData = 128;

// What GetStreamInfo hands out: the parsed description of one stream.
struct _AsfStreamInfo {
  uint32_t kind = 0;  // 0 unusable, 1 video, 2 audio, 3 binary
  // Audio (wave format).
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraDataSize = 0;
  // Video (BITMAPINFOHEADER).
  uint32_t formatDataSize = 0;  // the BITMAPINFOHEADER with its extra data
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;  // four-character code as a little-endian value ("h264" = 0x34363268)
  uint32_t imageSize = 0;
  uint32_t xPelsPerMeter = 0;
  uint32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
  // The device's own binary stream (format data of its Binary Media record).
  uint16_t binaryValues[3] = {0, 0, 0};
  uint8_t cropTop = 0;
  uint8_t cropBottom = 0;
  uint8_t cropLeft = 0;
  uint8_t cropRight = 0;
  // Extra data (audio and video), extraLength bytes of it.
  uint32_t extraLength = 0;
  uint8_t extra[kMaxExtraData] = {};
};

}  // namespace SE_DEMUXSTRUCTS

namespace SE_ASFSTRUCTS {

// A GUID as its 16 stored bytes.
struct AsfGuid {
  uint8_t b[16];
};

extern const AsfGuid kse_asf_object_header_guid;
extern const AsfGuid kse_asf_object_data_guid;
extern const AsfGuid kse_asf_object_simple_index_guid;
extern const AsfGuid kse_asf_object_file_properties_guid;
extern const AsfGuid kse_asf_object_stream_properties_guid;
extern const AsfGuid kse_asf_object_header_extension_guid;
extern const AsfGuid kse_asf_object_codec_list_guid;
extern const AsfGuid kse_asf_object_marker_guid;
extern const AsfGuid kse_asf_object_content_description_guid;
extern const AsfGuid kse_asf_object_stream_bitrate_properties_guid;
extern const AsfGuid kse_asf_object_stream_type_audio;
extern const AsfGuid kse_asf_object_stream_type_video;
extern const AsfGuid kse_asf_object_stream_type_binary;

// Type codes of the objects the parser knows.
enum AsfObjectType : uint32_t {
  kObjectUnknown = 0,
  kObjectHeader = 2,
  kObjectData = 3,
  kObjectSimpleIndex = 4,
  kObjectFileProperties = 5,
  kObjectStreamProperties = 6,
  kObjectHeaderExtension = 7,
  kObjectCodecList = 8,
  kObjectMarker = 9,
  kObjectContentDescription = 10,
  kObjectStreamBitrateProperties = 11,
};

// The type code of the GUID stored at p (16 bytes).
AsfObjectType ReadObjectCommon(const uint8_t* p);
bool GuidEquals(const uint8_t* p, const AsfGuid& g);

// File Properties values (each 64-bit field kept as its low 32 bits).
struct _tsFileProperties {
  uint32_t fileSize = 0;
  uint32_t creationDate = 0;
  uint32_t dataPacketsCount = 0;
  uint32_t playDuration = 0;
  uint32_t sendDuration = 0;
  uint32_t preroll = 0;  // ms
  uint32_t flags = 0;
  uint32_t minDataPacketSize = 0;
  uint32_t maxDataPacketSize = 0;
  uint32_t maxBitrate = 0;
};

// One stream: its description and the state of the frame being assembled.
struct _tsAsfStream {
  SE_DEMUXSTRUCTS::_AsfStreamInfo info;
  uint32_t frameTime = 0;        // ms, of the frame being assembled
  uint8_t* frameBuffer = nullptr;
  uint32_t assembled = 0;        // bytes assembled so far
  uint32_t frameCapacity = 0;    // bytes the frame's sample holds
  ISE_MediaSample* sample = nullptr;  // the sample the frame is assembled in (the observer's)
  bool active = false;           // a frame is under assembly (a binary frame may have no sample)
  bool hasObjectSize = false;    // its payloads carried the media object size
  uint32_t objectSize = 0;
};

// Control block of the device's own stream (zeroed before each block).
struct _tsKeyFrameStateInfo {
  uint32_t blockFlags = 0;
  uint8_t controlBit0 = 0;
  uint8_t videoPresent = 0;  // control bit 1
  uint8_t controlBit4 = 0;
  uint8_t aspectWidth = 0;
  uint8_t aspectHeight = 0;
  uint16_t value = 0;
};

}  // namespace SE_ASFSTRUCTS

namespace SE_DEMUX {
// Events of the parser to its observer.
enum _teDemuxEvent : uint32_t {
  kDemuxVideoDiscontinuity = 0,  // data: none
  kDemuxControlBlock = 1,        // data: the _tsKeyFrameStateInfo
};
}  // namespace SE_DEMUX
