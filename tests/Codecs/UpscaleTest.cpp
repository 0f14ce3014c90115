// The fixed-size upscalers, the packing into RGB565 and the split-buffer sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MediaEngine/Codecs/Upscale.h"
#include "MediaEngine/MediaFormats.h"

using namespace SE_Codecs;

namespace {

std::vector<uint8_t> Upscale(const std::vector<uint8_t>& src) {
  std::vector<uint8_t> dst(kUpscaleDstBytes, 0xEE);
  Tavra_Upscale(src.data(), dst.data(), 160, 120, 320, 240);
  return dst;
}

const uint8_t* Pixel(const std::vector<uint8_t>& pic, uint32_t x, uint32_t y) {
  return pic.data() + y * kUpscaleDstStride + 3 * x;
}

struct Yuv224 {
  std::vector<uint8_t> y = std::vector<uint8_t>(kYuv224LumaStride * 176, 0);
  std::vector<uint8_t> u = std::vector<uint8_t>(kYuv224ChromaStride * 88, 128);
  std::vector<uint8_t> v = std::vector<uint8_t>(kYuv224ChromaStride * 88, 128);
  std::vector<uint8_t> work = std::vector<uint8_t>(kYuv224WorkBytes);
  std::vector<uint8_t> out = std::vector<uint8_t>(kUpscaleDstBytes, 0xEE);
  void Run() { Tavra_Upscale_224x176_YUV_colorconv(y.data(), u.data(), v.data(), work.data(), 224, 176, 320, 240, out.data()); }
};

}  // namespace

TEST(Upscale, UniformPictureStaysUniform) {
  std::vector<uint8_t> src(kUpscaleSrcStride * 120);
  for (size_t i = 0; i < src.size(); i += 3) {
    src[i] = 10;
    src[i + 1] = 20;
    src[i + 2] = 30;
  }
  const auto dst = Upscale(src);
  for (size_t i = 0; i < dst.size(); i += 3) {
    ASSERT_EQ(dst[i], 10) << i;
    ASSERT_EQ(dst[i + 1], 20) << i;
    ASSERT_EQ(dst[i + 2], 30) << i;
  }
}

TEST(Upscale, NeighboursAreAveragedWithTruncation) {
  std::vector<uint8_t> src(kUpscaleSrcStride * 120, 0);
  // Row 0: pixel 0 black, pixel 1 white; row 1 all 101 (odd rows average rows 0 and 2 of the output).
  std::memset(src.data() + 3, 255, 3);
  std::memset(src.data() + kUpscaleSrcStride, 101, kUpscaleSrcStride);
  // Last source pixel of row 2 distinct, to see output pixel 319.
  std::memset(src.data() + 2 * kUpscaleSrcStride + 159 * 3, 77, 3);
  const auto dst = Upscale(src);
  struct Case {
    uint32_t x, y;
    uint8_t value;
  };
  const Case cases[] = {
      {0, 0, 0}, {1, 0, 127}, {2, 0, 255}, {3, 0, 127},  // (0 + 255) / 2 and (255 + 0) / 2, truncated
      {0, 2, 101}, {0, 1, 50},                            // (0 + 101) / 2
      {2, 1, 178},                                        // (255 + 101) / 2
      {318, 4, 77}, {319, 4, 77}, {317, 4, 38},           // the last pixel is copied, the one before averaged
      {319, 3, 89},                                       // (101 + 77) / 2 between output rows 2 and 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Pixel(dst, c.x, c.y)[k], c.value);
  }
}

TEST(Upscale, LastRowRepeatsTheOneAbove) {
  std::vector<uint8_t> src(kUpscaleSrcStride * 120);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + i / 480);
  const auto dst = Upscale(src);
  EXPECT_EQ(std::memcmp(Pixel(dst, 0, 239), Pixel(dst, 0, 238), kUpscaleDstStride), 0);
  // Row 237 lies between 236 and 238.
  for (uint32_t x = 0; x < 320; ++x) EXPECT_EQ(Pixel(dst, x, 237)[0], (Pixel(dst, x, 236)[0] + Pixel(dst, x, 238)[0]) / 2);
}

TEST(Upscale, Yuv224StepBetweenS2AndS3FeedsTheMean) {
  Yuv224 p;
  // Every row: luma 0 in columns 0-2 of each group of seven, 255 from column 3 on.
  for (uint32_t row = 0; row < 176; ++row)
    for (uint32_t x = 0; x < 224; ++x) p.y[row * kYuv224LumaStride + x] = (x % 7) >= 3 ? 255 : 0;
  p.Run();
  uint8_t expected[3];
  YuvToBgr(127, 128, 128, expected);  // the fourth pixel of a group is (s2 + s3) / 2 = 127
  for (uint32_t row : {0u, 100u, 239u})
    for (uint32_t g : {0u, 5u, 31u}) EXPECT_EQ(std::memcmp(Pixel(p.out, g * 10 + 3, row), expected, 3), 0);
  uint8_t black[3], white[3];
  YuvToBgr(0, 128, 128, black);
  YuvToBgr(255, 128, 128, white);
  EXPECT_EQ(std::memcmp(Pixel(p.out, 0, 10), black, 3), 0);
  EXPECT_EQ(std::memcmp(Pixel(p.out, 9, 10), white, 3), 0);  // the tenth pixel is s6
}

TEST(Upscale, Yuv224VerticalWeightsAndLastRow) {
  Yuv224 p;
  // Luma by row: 0 everywhere but source row 1 (64) and the last row 175 (200).
  for (uint32_t x = 0; x < 224; ++x) {
    p.y[1 * kYuv224LumaStride + x] = 64;
    p.y[175 * kYuv224LumaStride + x] = 200;
  }
  p.Run();
  // Work rows are the scaled luma (column 6 of a group passes straight through the horizontal pass).
  auto work = [&](uint32_t row) { return p.work[row * 224 + 6]; };
  EXPECT_EQ(work(0), 0 - (0 >> 2) + (64 >> 2));   // w(r0, 1/4, r1) = 16
  EXPECT_EQ(work(1), 64 - (64 >> 3) + (0 >> 3));  // w(r1, 1/8, r2) = 56
  EXPECT_EQ(work(2), 0 + (64 >> 3));              // w(r2, 1/8, r1) = 8
  EXPECT_EQ(work(3), 0);
  EXPECT_EQ(work(239), 200);                      // the last output row copies the last source row
  EXPECT_EQ(work(238), 200 - (200 >> 3) + 0);     // w(r10, 1/8, r9) of the last group, r10 the last row
}

TEST(Upscale, PackingIntoRgb565WithTwoPlanes) {
  // 4 x 1 picture: blue, green, red, white; plane 1 gets three columns, plane 2 the fourth.
  const uint8_t src[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  uint8_t p1[6] = {}, p2[2] = {};
  PackBgr24To565(src, 12, 1, p1, 3, p2, 1);
  auto word = [](const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); };
  EXPECT_EQ(word(p1), 0x001F);
  EXPECT_EQ(word(p1 + 2), 0x07E0);
  EXPECT_EQ(word(p1 + 4), 0xF800);
  EXPECT_EQ(word(p2), 0xFFFF);
}

TEST(SplitBuffers, PlaneSizesFollowThePictureWidth) {
  struct Case {
    uint32_t width, height;
    uint32_t width1, width2, bytes1, bytes2;
  };
  const Case cases[] = {
      {320, 240, 256, 64, 131072, 32768},   // 512 x 256 and 128 x 256 bytes
      {640, 480, 512, 128, 2 * 512 * 512, 2 * 128 * 512},
      {176, 144, 176, 0, 2 * 256 * 256, 0},
      {176, 120, 176, 0, 2 * 256 * 128, 0},
      {1, 1, 1, 0, 2 * 2 * 2, 0},           // powers of two count from 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    SplitBuffers r;
    ASSERT_TRUE(SplitBuffers::AllocateBuffers(r, c.width, c.height));
    EXPECT_EQ(r.width1, c.width1);
    EXPECT_EQ(r.width2, c.width2);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.height2, c.height);
    EXPECT_EQ(SplitBuffers::PlaneBytes(c.width1, c.height), c.bytes1);
    if (c.width2) {
      EXPECT_EQ(SplitBuffers::PlaneBytes(c.width2, c.height), c.bytes2);
    }
    EXPECT_EQ(r.plane2 != nullptr, c.width2 != 0);
    // Every byte of each plane can be written (ASan checks the extent).
    std::memset(r.plane1, 1, c.bytes1);
    if (r.plane2) std::memset(r.plane2, 2, c.bytes2);
    SplitBuffers::FreeBuffers(r);
    EXPECT_EQ(r.plane1, nullptr);
  }
  SplitBuffers r;
  EXPECT_FALSE(SplitBuffers::AllocateBuffers(r, 0, 240));
  EXPECT_FALSE(SplitBuffers::AllocateBuffers(r, 320, 100000));
}
