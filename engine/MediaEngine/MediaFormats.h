// The format records that travel in sample headers between the demultiplexer, the decoders and the
// renderers, and the split-buffer record of split-mode video.
//
// Who writes and who reads:
//   SE_ME_VideoStreamRecord  demultiplexer -> video decoder (video port header; event 3 and 5 data)
//   SE_ME_AudioStreamRecord  demultiplexer -> audio decoder (audio port header; event 3 data)
//   SE_ME_VideoFormatHeader  video decoder -> video renderer (header of decoded pictures)
//   SE_ME_Audio_PCMMode      audio decoder -> audio renderer (header of decoded sound)
//   SplitBuffers             video decoder -> video renderer (payload of a picture sample in split mode)
// A header is attached to the first sample after a change, with header-changed set; the records keep
// their exact byte layouts (little-endian, the offsets asserted below), so a component may also read a
// header as bytes.
//
// All fields come from the stream (the ASF header, or a control block of the device's own stream) and are
// untrusted: a reader checks sizes and counts before it uses them (see Codecs/CodecConfig.h).
#pragma once

#include <cstddef>
#include <cstdint>

// The demultiplexer's video record (192 bytes).
struct SE_ME_VideoStreamRecord {
  uint32_t kind = 0;             // 1 new stream parameters, 2 changed by a control block
  uint32_t formatDataSize = 0;   // bytes of the BITMAPINFOHEADER and what follows it
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t codec = 0;            // 2 H.264, 1 otherwise; a four-character code is also accepted
  uint32_t imageSize = 0;
  uint32_t aspectWidth = 0;
  uint32_t aspectHeight = 0;
  uint32_t extraDataSize = 0;    // formatDataSize - 40; at most sizeof(extraData) bytes are held
  uint8_t extraData[128] = {};   // codec-private bytes (H.264 parameter sets, WMV sequence header)
  uint32_t videoPresent = 0;
  uint32_t xOffset = 0;          // display rectangle
  uint32_t yOffset = 0;
  uint32_t visibleWidth = 0;
  uint32_t visibleHeight = 0;
  uint32_t secondControlFlag = 0;
};

// The demultiplexer's audio record (152 bytes).
struct SE_ME_AudioStreamRecord {
  uint16_t extraDataSize = 0;
  uint16_t codec = 0;            // 4 AAC, 3 otherwise; a WAVEFORMATEX format tag is also accepted
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraDataSize2 = 0;
  uint8_t extraData[128] = {};   // at most this many bytes are held, whatever the sizes say
};

// Colour formats of SE_ME_VideoFormatHeader::colourFormat. The renderer treats 16 as 32-bit BGRA and
// anything else as 16-bit RGB565 (little-endian words, red in the top five bits).
constexpr uint32_t SE_ME_COLOUR_RGB565 = 0;         // Windows Media pictures
constexpr uint32_t SE_ME_COLOUR_RGB565_LEGACY = 6;  // H.264 pictures in legacy rendering
constexpr uint32_t SE_ME_COLOUR_BGRA = 16;          // H.264 pictures, 4 bytes per pixel B, G, R, A
constexpr uint32_t SE_ME_COLOUR_RGBA = 17;          // 4 bytes per pixel R, G, B, A

// Flags of SE_ME_VideoFormatHeader::flags (its low byte; the video record's kind is copied into it).
constexpr uint32_t SE_ME_VIDEO_FLAG_NEW_STREAM = 1;     // on a sample without data: end of video
constexpr uint32_t SE_ME_VIDEO_FLAG_PRESENT_VALID = 2;  // videoPresent is valid

// The header of decoded pictures (48 bytes). Pictures are tightly packed rows of width pixels.
struct SE_ME_VideoFormatHeader {
  uint32_t flags = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitCount = 0;         // WMV: the low byte of the record's bit count; H.264: not used
  uint32_t colourFormat = 0;
  uint32_t xOffset = 0;          // display rectangle, as in the video record
  uint32_t yOffset = 0;
  uint32_t visibleWidth = 0;
  uint32_t visibleHeight = 0;
  int32_t aspectWidth = 0;
  int32_t aspectHeight = 0;
  uint8_t videoPresent = 0;
  uint8_t reserved[3] = {};
};

// The header of decoded sound (96 bytes): 16-bit signed PCM, interleaved by channel.
struct SE_ME_Audio_PCMMode {
  uint32_t size = 96;
  uint32_t channels = 0;
  uint32_t reserved2 = 0;
  uint32_t mode = 1;
  uint32_t reserved4 = 0;
  uint32_t bitsPerSample = 0;
  uint32_t sampleRate = 0;
  uint32_t reserved[17] = {};
};

// A picture in split mode: two 16-bit planes whose widths and heights are powers of two (textures), rows
// of width1 and width2 pixels packed tightly; the columns of the picture beyond plane 1 are in plane 2.
// The planes are owned by the sample whose payload holds this record (see Codecs/WMVDecoder.h); a reader
// never frees them.
struct SplitBuffers {
  uint8_t* plane1 = nullptr;
  uint8_t* plane2 = nullptr;
  uint32_t height = 0;
  uint32_t height2 = 0;
  uint32_t width1 = 0;
  uint32_t width2 = 0;

  // Makes planes for a picture of width x height (the record's planes must be free). Width 640: planes
  // 512 and 128 wide; 320: 256 and 64; otherwise one plane of the whole width. Each plane holds
  // 2 x P(plane width) x P(height) bytes, P(x) the smallest power of two >= x (from 2). False when memory
  // is short or the size is out of range (the record is then empty).
  static bool AllocateBuffers(SplitBuffers& record, uint32_t width, uint32_t height);
  // Frees both planes and empties the record.
  static void FreeBuffers(SplitBuffers& record);
  // Bytes AllocateBuffers gives a plane of that width for that height (0 when out of range).
  static uint32_t PlaneBytes(uint32_t planeWidth, uint32_t height);
};

static_assert(sizeof(SE_ME_VideoStreamRecord) == 192);
static_assert(offsetof(SE_ME_VideoStreamRecord, extraData) == 40);
static_assert(offsetof(SE_ME_VideoStreamRecord, videoPresent) == 168);
static_assert(offsetof(SE_ME_VideoStreamRecord, secondControlFlag) == 188);
static_assert(sizeof(SE_ME_AudioStreamRecord) == 152);
static_assert(offsetof(SE_ME_AudioStreamRecord, samplesPerSec) == 8);
static_assert(offsetof(SE_ME_AudioStreamRecord, extraData) == 22);
static_assert(sizeof(SE_ME_VideoFormatHeader) == 48);
static_assert(offsetof(SE_ME_VideoFormatHeader, videoPresent) == 44);
static_assert(sizeof(SE_ME_Audio_PCMMode) == 96);
