// Picture conversion never writes outside the destination it is given, whatever the picture's width
// (libswscale itself writes whole blocks of pixels past the end of a row).
#include <gtest/gtest.h>

#include <vector>

#include "MediaEngine/Codecs/LibavSupport.h"

using namespace SE_Codecs;

namespace {

// The caller owns the returned frame and must release it with av_frame_free.
AVFrame* Frame(int w, int h) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  // Format, width and height must be set first, since the plane sizes come from them; the
  // alignment can make linesize larger than the row.
  av_frame_get_buffer(f, 32);
  // Chroma planes round odd sizes up, so a 5x3 picture has 3x2 chroma samples. Values wrap at 256.
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < (p ? (h + 1) / 2 : h); ++y)
      for (int x = 0; x < (p ? (w + 1) / 2 : w); ++x) f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(x * 7 + y * 3 + p * 50);
  return f;
}

}  // namespace

TEST(PictureConverter, StaysInsideAnExactDestination) {
  const SE_PixelLayout layouts[] = {SE_PixelLayout::BGRA32, SE_PixelLayout::RGBA32, SE_PixelLayout::RGB565,
                                    SE_PixelLayout::RGB555, SE_PixelLayout::BGR24, SE_PixelLayout::I420};
  for (int w : {1, 2, 5, 17, 33, 100, 161}) {
    for (int h : {1, 3, 8}) {
      AVFrame* f = Frame(w, h);
      for (SE_PixelLayout layout : layouts) {
        for (int dw : {w, w + 3}) {  // a plain conversion, and one that scales
          SCOPED_TRACE(testing::Message() << w << "x" << h << " to " << dw << " layout " << static_cast<int>(layout));
          const size_t bpp = SE_BytesPerPixel(layout);
          // Zero bytes per pixel selects the planar size: 5x3 takes 15 luma bytes plus 2 * 3 * 2
          // chroma bytes, 27 in all.
          const size_t exact = bpp ? bpp * dw * h : static_cast<size_t>(dw) * h + 2 * ((dw + 1) / 2) * ((h + 1) / 2);
          const size_t guard = 512;
          std::vector<uint8_t> tight(exact + guard, 0xCD), roomy(exact + SE_PictureConverter::kSlack, 0);
          SE_PictureConverter a, b;
          // The size passed is exact, not tight.size(), so the converter is not told of the guard
          // bytes behind the picture.
          ASSERT_TRUE(a.Convert(f, 0, w, h, layout, dw, h, tight.data(), static_cast<uint32_t>(bpp * dw), exact));
          ASSERT_TRUE(b.Convert(f, 0, w, h, layout, dw, h, roomy.data(), static_cast<uint32_t>(bpp * dw), roomy.size()));
          for (size_t i = exact; i < tight.size(); ++i) ASSERT_EQ(tight[i], 0xCD) << "written at " << i;
          // An intact guard alone would also pass if the last pixels were dropped or wrong, so the
          // picture must equal the roomy one.
          EXPECT_TRUE(std::equal(tight.begin(), tight.begin() + static_cast<long>(exact), roomy.begin()));
        }
      }
      av_frame_free(&f);
    }
  }
  // A destination smaller than the picture is refused.
  AVFrame* f = Frame(16, 16);
  // BGRA32 needs 16 * 16 * 4 = 1024 bytes; this is one short.
  std::vector<uint8_t> small(16 * 16 * 4 - 1);
  SE_PictureConverter c;
  EXPECT_FALSE(c.Convert(f, 0, 16, 16, SE_PixelLayout::BGRA32, 16, 16, small.data(), 64, small.size()));
  av_frame_free(&f);
}
