// The two fixed-size upscalers of the Windows Media video path, the YUV-to-RGB tables they share with
// the colour conversion, and packing of their 3-byte pixels into the 16-bit RGB565 pictures the video
// renderer draws.
//
// Low-bit-rate streams may carry frames coded smaller than the 320 x 240 picture their header announces;
// the video adapter (WMVAdapter.h) enlarges 160 x 120 frames with Tavra_Upscale and 224 x 176 frames with
// Tavra_Upscale_224x176_YUV_colorconv. Both work on 3-byte pixels (B, G, R) in 960-byte rows; every output
// component is the mean of at most two input components, in unsigned 8-bit arithmetic with truncating
// division. They are straight-line code for their one size: no allocation, no division but by powers of
// two. The caller owns every buffer.
#pragma once

#include <cstdint>

// Enlarges a 160 x 120 picture of 3-byte pixels (rows of 480 bytes) to 320 x 240 (rows of 960 bytes) by
// two in each direction. Only these sizes exist; the size arguments are not read.
void Tavra_Upscale(const uint8_t* src, uint8_t* dst, int srcWidth, int srcHeight, int dstWidth, int dstHeight);

// Converts a 224 x 176 YUV 4:2:0 frame to 320 x 240 pixels of 3 bytes (B, G, R; rows of 960 bytes) while
// enlarging it. y: rows of 384 bytes (224 used); u, v: rows of 192 bytes (112 used); work: 224 x 240 bytes
// for the vertically scaled luma. The size arguments are not read.
void Tavra_Upscale_224x176_YUV_colorconv(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* work,
                                         int srcWidth, int srcHeight, int dstWidth, int dstHeight, uint8_t* dst);

namespace SE_Codecs {

// Row strides and buffer sizes of the fixed upscaler layouts.
constexpr uint32_t kUpscaleSrcStride = 480;
constexpr uint32_t kUpscaleDstStride = 960;
constexpr uint32_t kUpscaleDstBytes = kUpscaleDstStride * 240;
constexpr uint32_t kYuv224LumaStride = 384;
constexpr uint32_t kYuv224ChromaStride = 192;
constexpr uint32_t kYuv224WorkBytes = 224 * 240;

// One pixel of limited-range BT.601 YUV as B, G, R through the tables the 224 x 176 upscaler uses.
void YuvToBgr(uint8_t y, uint8_t u, uint8_t v, uint8_t bgr[3]);

// Packs a picture of 3-byte pixels (B, G, R; rows srcStride bytes apart) into RGB565 words: columns
// 0 .. width1 - 1 into rows of width1 words at dst1, the columns after them into rows of width2 words at
// dst2 (when dst2 is given; width1 + width2 columns are read).
void PackBgr24To565(const uint8_t* src, uint32_t srcStride, uint32_t height, uint8_t* dst1, uint32_t width1,
                    uint8_t* dst2, uint32_t width2);

}  // namespace SE_Codecs
