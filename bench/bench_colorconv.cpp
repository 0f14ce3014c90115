// Colour conversion and enlargement of decoded pictures: the decoders' own paths beside libswscale doing
// the same job on the same pictures.
//   - YUV 4:2:0 to 32-bit BGRA and to RGB565 at 1280x720 (ours goes through libswscale with the
//     decoders' settings, so the two should match);
//   - 160x120 to 320x240 RGB565: Tavra_Upscale on 3-byte pixels plus packing, beside libswscale scaling
//     bilinearly from the 3-byte picture;
//   - 224x176 YUV to 320x240 RGB565: the 224x176 upscaler plus packing, beside libswscale scaling from YUV.
#include <benchmark/benchmark.h>

#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "MediaEngine/Codecs/LibavSupport.h"
#include "MediaEngine/Codecs/Upscale.h"

namespace {

// Makes a 4:2:0 picture with a repeatable pattern; the caller frees it. Rows are addressed through
// linesize, which alignment can make larger than the width. Luma wraps at 256: x=100, y=0 gives
// 300, stored as 44.
AVFrame* TestFrame(int w, int h) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  av_frame_get_buffer(f, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(x * 3 + y);
  // The two chroma planes have half the width and height. Multiplying by p makes them differ: at
  // x=10, y=4 plane 1 holds 134 and plane 2 holds 140.
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(128 + (x - y) * p);
  return f;
}

void Ours720p(benchmark::State& state, SE_Codecs::SE_PixelLayout layout) {
  AVFrame* f = TestFrame(1280, 720);
  const uint32_t bpp = SE_Codecs::SE_BytesPerPixel(layout);
  // The converter's kSlack is added to the picture size, and Convert is told the full buffer size.
  std::vector<uint8_t> out(1280 * 720 * bpp + SE_Codecs::SE_PictureConverter::kSlack);
  // Lives outside the loop, so state it keeps between calls is reused, as the swscale context is
  // in Sws720p.
  SE_Codecs::SE_PictureConverter conv;
  for (auto _ : state)
    benchmark::DoNotOptimize(conv.Convert(f, 0, 1280, 720, layout, 1280, 720, out.data(), 1280 * bpp, out.size()));
  av_frame_free(&f);
}

void Sws720p(benchmark::State& state, AVPixelFormat fmt, int bpp) {
  AVFrame* f = TestFrame(1280, 720);
  std::vector<uint8_t> out(1280 * 720 * bpp);
  // Source and target sizes are equal, so this measures format conversion without scaling. Setup
  // stays outside the timed loop.
  SwsContext* sws = sws_getContext(1280, 720, AV_PIX_FMT_YUV420P, 1280, 720, fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
  // Packed RGB uses just the first plane. Its stride is 5120 bytes for BGRA and 2560 for RGB565.
  uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  int stride[4] = {1280 * bpp, 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(sws_scale(sws, f->data, f->linesize, 0, 720, dst, stride));
  sws_freeContext(sws);
  av_frame_free(&f);
}

void BM_Ours_720p_BGRA(benchmark::State& s) { Ours720p(s, SE_Codecs::SE_PixelLayout::BGRA32); }
void BM_Sws_720p_BGRA(benchmark::State& s) { Sws720p(s, AV_PIX_FMT_BGRA, 4); }
void BM_Ours_720p_RGB565(benchmark::State& s) { Ours720p(s, SE_Codecs::SE_PixelLayout::RGB565); }
void BM_Sws_720p_RGB565(benchmark::State& s) { Sws720p(s, AV_PIX_FMT_RGB565LE, 2); }

// Times two steps together, enlarging into a 3-byte-per-pixel picture and packing that to RGB565,
// because sws_scale does both in one call.
void BM_Ours_Upscale160x120(benchmark::State& state) {
  std::vector<uint8_t> src(SE_Codecs::kUpscaleSrcStride * 120), big(SE_Codecs::kUpscaleDstBytes), out(320 * 240 * 2);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 13);
  for (auto _ : state) {
    Tavra_Upscale(src.data(), big.data(), 160, 120, 320, 240);
    SE_Codecs::PackBgr24To565(big.data(), SE_Codecs::kUpscaleDstStride, 240, out.data(), 320, nullptr, 0);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Sws_Upscale160x120(benchmark::State& state) {
  std::vector<uint8_t> src(SE_Codecs::kUpscaleSrcStride * 120), out(320 * 240 * 2);
  // The same formula as in BM_Ours_Upscale160x120, so both sides start from identical bytes.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 13);
  SwsContext* sws = sws_getContext(160, 120, AV_PIX_FMT_BGR24, 320, 240, AV_PIX_FMT_RGB565LE, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  const uint8_t* s[4] = {src.data(), nullptr, nullptr, nullptr};
  // Strides are in bytes: 160 pixels of 3 bytes make 480 here, and 320 pixels of 2 bytes make 640
  // for the output.
  int ss[4] = {480, 0, 0, 0};
  uint8_t* d[4] = {out.data(), nullptr, nullptr, nullptr};
  int ds[4] = {640, 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(sws_scale(sws, s, ss, 0, 120, d, ds));
  sws_freeContext(sws);
}

void BM_Ours_Upscale224x176(benchmark::State& state) {
  // The luma buffer has 384 bytes for each of 176 rows, although the picture is 224 wide, and each
  // chroma buffer has 192 for each of 88. The upscaler receives no strides, so these sizes have to
  // match the layout it assumes. Chroma is constant.
  std::vector<uint8_t> y(384 * 176), u(192 * 88, 120), v(192 * 88, 140), work(224 * 240), big(SE_Codecs::kUpscaleDstBytes),
      out(320 * 240 * 2);
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 5);
  for (auto _ : state) {
    // Does colour conversion and enlargement in one call, with work as scratch space; the packing
    // step below completes the job.
    Tavra_Upscale_224x176_YUV_colorconv(y.data(), u.data(), v.data(), work.data(), 224, 176, 320, 240, big.data());
    SE_Codecs::PackBgr24To565(big.data(), SE_Codecs::kUpscaleDstStride, 240, out.data(), 320, nullptr, 0);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Sws_Upscale224x176(benchmark::State& state) {
  AVFrame* f = TestFrame(224, 176);
  std::vector<uint8_t> out(320 * 240 * 2);
  SwsContext* sws = sws_getContext(224, 176, AV_PIX_FMT_YUV420P, 320, 240, AV_PIX_FMT_RGB565LE, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  uint8_t* d[4] = {out.data(), nullptr, nullptr, nullptr};
  int ds[4] = {640, 0, 0, 0};
  // Starts at row 0 and passes all 176 rows, so each call converts a whole picture.
  for (auto _ : state) benchmark::DoNotOptimize(sws_scale(sws, f->data, f->linesize, 0, 176, d, ds));
  sws_freeContext(sws);
  av_frame_free(&f);
}

}  // namespace

// Registered in pairs so that each result prints next to its rival. No iteration count is set, so
// Google Benchmark picks one.
BENCHMARK(BM_Ours_720p_BGRA);
BENCHMARK(BM_Sws_720p_BGRA);
BENCHMARK(BM_Ours_720p_RGB565);
BENCHMARK(BM_Sws_720p_RGB565);
BENCHMARK(BM_Ours_Upscale160x120);
BENCHMARK(BM_Sws_Upscale160x120);
BENCHMARK(BM_Ours_Upscale224x176);
BENCHMARK(BM_Sws_Upscale224x176);
