// The Windows Media video adapter: the calls the WMV component makes, over libavcodec's WMV 7, 8 and 9
// decoders, and the colour conversion into the 16-bit pictures the video renderer draws.
//
// create makes a decoder for a four-character code (WMV1, WMV2; anything else WMV3) and a picture size;
// Init opens it with the stream's sequence header (the codec-private bytes, with their real length) and
// the output format. Decode decodes one compressed frame (at most one picture out per call, on the
// caller's thread); GetOutput writes the picture last decoded into the record's output, once:
//   - a 160 x 120 (or 160 x 128) frame for a 320 x 240 picture is enlarged with Tavra_Upscale;
//   - a 224 x 176 frame for a 320 x 240 picture goes through Tavra_Upscale_224x176_YUV_colorconv;
//   - any other frame is converted as it is (cut to the picture when larger, scaled when smaller).
// In split output (record plane 2 given) the columns beyond plane 1 go to plane 2; each plane's rows are
// packed tightly. Nothing is written beyond the output and plane sizes the record states. The upscalers apply to RGB565 output; other output formats are always converted.
// The record's staging buffer is the adapter's work memory and must hold kWMVStagingBytes.
//
// Ownership: create hands out a decoder (made with the record's allocation function) that Delete
// releases; every buffer in the records belongs to the caller. One thread uses a decoder at a time.
#pragma once

#include <cstddef>
#include <cstdint>

using SE_WMVAllocFn = void* (*)(size_t size);
using SE_WMVFreeFn = void (*)(void* p);

// Output formats of SE_WMVInitRecord::outputFormat.
constexpr uint32_t kWMVOutputRGB24 = 0;   // 3 bytes per pixel: B, G, R
constexpr uint32_t kWMVOutputRGB565 = 1;
constexpr uint32_t kWMVOutputRGB555 = 2;
constexpr uint32_t kWMVOutputI420 = 3;

struct SE_WMVInitRecord {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fourcc = 0;                       // "WMV1", "WMV2"; anything else is WMV3
  uint32_t outputFormat = kWMVOutputRGB565;
  uint32_t reserved4 = 0;
  uint32_t reserved5 = 0;
  const uint8_t* sequenceHeader = nullptr;
  uint32_t sequenceHeaderLength = 0;
  SE_WMVAllocFn alloc = nullptr;
  SE_WMVFreeFn free = nullptr;
};

struct SE_WMVAdapterRecord {
  uint32_t inputLength = 0;
  const uint8_t* input = nullptr;
  uint8_t* output = nullptr;                 // plane 1 in split output
  uint32_t width = 0;                        // picture size
  uint32_t height = 0;
  uint8_t* plane2 = nullptr;                 // split output: plane 2, or null
  uint32_t plane2Width = 0;
  uint32_t plane2Height = 0;
  uint8_t* staging = nullptr;                // kWMVStagingBytes of work memory
  uint32_t flags = 0;                        // written by Decode: bit 0 key frame
  uint32_t outputSize = 0;                   // bytes the output (plane 1) can hold
  uint32_t plane2Size = 0;                   // bytes plane 2 can hold
};

// Work memory GetOutput needs: the frame to enlarge (or its padded planes), the vertically scaled luma,
// and the enlarged 3-byte picture.
constexpr uint32_t kWMVStagingFrameBytes = 384 * 176 + 2 * 192 * 88;
constexpr uint32_t kWMVStagingWorkBytes = 224 * 240;
constexpr uint32_t kWMVStagingOutBytes = 960 * 240;
constexpr uint32_t kWMVStagingBytes = kWMVStagingFrameBytes + kWMVStagingWorkBytes + kWMVStagingOutBytes;

// A decoder for the record's code and size, or null (unknown size, no such decoder, no memory).
void* wmvdec_SM_API_create(const SE_WMVInitRecord* init);
// Opens *handle with the sequence header and output format. 0 on success; 5 for an output format above
// 3; another non-zero value when the decoder refuses.
int32_t wmvdec_SM_API_Init(void** handle, SE_WMVInitRecord* init);
// Decodes rec->input. 0 when a picture is ready for GetOutput; non-zero otherwise.
int32_t wmvdec_SM_API_Decode(void* handle, SE_WMVAdapterRecord* rec);
// Writes the ready picture (see the header comment). 0 on success; non-zero when there is none or it
// cannot be written.
int32_t wmvdec_SM_API_GetOutput(void* handle, SE_WMVAdapterRecord* rec);
void wmvdec_SM_API_Delete(void* handle);

// The colour-conversion step: writes the ready picture into dst (and dst2 in split output) at the output
// parameters GetOutput set; in upscale mode through the 224 x 176 upscaler. 0 on success.
int32_t Tavra_WMVideoDecColorConvertPacked(void* decoder, uint8_t* dst, uint8_t* dst2);

// What a decoder was opened as, for diagnostics and tests.
struct SE_WMVStreamInfo {
  uint32_t fourcc = 0;   // the code of the decoder made
  int32_t profile = -1;  // the profile the sequence header gave (WMV3: 0 simple, 1 main)
  uint32_t width = 0;
  uint32_t height = 0;
};
int32_t wmvdec_SM_API_GetStreamInfo(void* handle, SE_WMVStreamInfo* info);
