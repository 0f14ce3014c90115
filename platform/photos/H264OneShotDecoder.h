// The H.264 decoder kit's three calls: one decoder, one picture. The picture is taken from the first frame
// an H.264 elementary stream (Annex B start codes) yields, scaled to the size the request asks for and
// written as 32-bit pixels, blue-green-red with the fourth byte unused (little-endian, no alpha), rows top
// to bottom, width x 4 bytes each.
//
// Decoding goes through libavcodec (parser and decoder) and libswscale. The caller's allocation calls
// hold the kit's own state; damaged or foreign bytes give a failure or no picture, never a crash. A
// request larger than kMaxInput or asking for more than 4096 x 4096 pixels is refused. Thread-safe per
// handle (one handle, one thread).
#pragma once

#include <cstddef>
#include <cstdint>

namespace PL {

// 12 bytes: {0, 6, 0}; the third field is the profile flag (0 Baseline).
struct H264DecoderConfig {
  int32_t reserved = 0;
  int32_t level = 6;
  int32_t profileFlag = 0;
};
static_assert(sizeof(H264DecoderConfig) == 12);

// 48 bytes on 32-bit fields: input, input length, picture width and height, output buffer (width x height x
// 4 bytes), other fields zero, and at the last word the flag the kit sets when it wrote a picture.
struct H264DecodeRequest {
  const uint8_t* input = nullptr;
  uint32_t inputLength = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t* output = nullptr;
  uint32_t reserved[4] = {};
  uint32_t pictureWritten = 0;
};

using H264AllocFn = void* (*)(size_t size);
using H264FreeFn = void (*)(void* pointer);

constexpr uint32_t kH264MaxInput = 64u * 1024 * 1024;

// A decoder, or null when the configuration is not Baseline or the decoder cannot be made.
void* SE_h264d_API_decoderInit(const H264DecoderConfig* config, H264AllocFn allocate, H264FreeFn release);
// 0 when the bytes were read (pictureWritten tells whether a picture came); -1 for a bad request or a
// decoder failure.
int32_t SE_h264d_API_decode(void* handle, H264DecodeRequest* request);
void SE_h264d_API_decoderDeInit(void* handle);

}  // namespace PL
