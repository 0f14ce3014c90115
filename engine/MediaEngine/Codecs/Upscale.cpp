#include "MediaEngine/Codecs/Upscale.h"

#include <array>
#include <cstring>

namespace {

// a - a*p + b*p with p = 1 / 2^k, each product truncated.
inline uint8_t W(uint8_t a, uint32_t k, uint8_t b) { return static_cast<uint8_t>(a - (a >> k) + (b >> k)); }
inline uint8_t Avg(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b) >> 1); }
// The truncating mean of each of the four bytes of two words.
inline uint32_t Avg4(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1); }

// Limited-range BT.601 in 8.8 fixed point: the luma table, the chroma term tables and a clamping table
// covering every sum they can make.
struct YuvTables {
  int32_t luma[256];
  int32_t blueU[256];
  int32_t greenU[256];
  int32_t greenV[256];
  int32_t redV[256];
  static constexpr int32_t kClampBias = 512;
  uint8_t clamp[1536];
  YuvTables() {
    for (int32_t i = 0; i < 256; ++i) {
      luma[i] = 298 * (i - 16) + 128;
      blueU[i] = 516 * (i - 128);
      greenU[i] = 100 * (i - 128);
      greenV[i] = 208 * (i - 128);
      redV[i] = 409 * (i - 128);
    }
    for (int32_t i = 0; i < 1536; ++i) {
      const int32_t v = i - kClampBias;
      clamp[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  // (sum >> 8) lies within -512 .. 1023 for every table entry combination.
  uint8_t Clamp(int32_t sum) const { return clamp[(sum >> 8) + kClampBias]; }
};

const YuvTables& Tables() {
  static const YuvTables tables;
  return tables;
}

inline void ToBgr(const YuvTables& t, uint8_t y, uint8_t u, uint8_t v, uint8_t* out) {
  const int32_t l = t.luma[y];
  out[0] = t.Clamp(l + t.blueU[u]);
  out[1] = t.Clamp(l - t.greenU[u] - t.greenV[v]);
  out[2] = t.Clamp(l + t.redV[v]);
}

}  // namespace

void Tavra_Upscale(const uint8_t* src, uint8_t* dst, int, int, int, int) {
  constexpr uint32_t kSrcW = 160, kSrcH = 120, kDstS = SE_Codecs::kUpscaleDstStride;
  // Even rows: every source pixel, with the mean of each neighbour pair between them.
  for (uint32_t y = 0; y < kSrcH; ++y) {
    const uint8_t* s = src + y * SE_Codecs::kUpscaleSrcStride;
    uint8_t* d = dst + (2 * y) * kDstS;
    for (uint32_t x = 0; x + 1 < kSrcW; ++x, s += 3, d += 6) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = Avg(s[0], s[3]);
      d[4] = Avg(s[1], s[4]);
      d[5] = Avg(s[2], s[5]);
    }
    d[0] = d[3] = s[0];
    d[1] = d[4] = s[1];
    d[2] = d[5] = s[2];
  }
  // Odd rows: the mean of the even rows around them, four bytes at a time.
  for (uint32_t y = 0; y + 1 < kSrcH; ++y) {
    const uint8_t* above = dst + (2 * y) * kDstS;
    const uint8_t* below = above + 2 * kDstS;
    uint8_t* d = dst + (2 * y + 1) * kDstS;
    for (uint32_t i = 0; i < kDstS; i += 4) {
      uint32_t a, b;
      std::memcpy(&a, above + i, 4);
      std::memcpy(&b, below + i, 4);
      const uint32_t m = Avg4(a, b);
      std::memcpy(d + i, &m, 4);
    }
  }
  std::memcpy(dst + 239 * kDstS, dst + 238 * kDstS, kDstS);
}

void Tavra_Upscale_224x176_YUV_colorconv(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* work, int,
                                         int, int, int, uint8_t* dst) {
  constexpr uint32_t kW = 224, kSrcH = 176, kGroups = kSrcH / 11;
  constexpr uint32_t kYS = SE_Codecs::kYuv224LumaStride, kCS = SE_Codecs::kYuv224ChromaStride;
  // Vertical luma pass: 11 source rows give 15 work rows.
  for (uint32_t g = 0; g < kGroups; ++g) {
    const uint8_t* r[12];
    for (uint32_t k = 0; k < 12; ++k) {
      const uint32_t row = g * 11 + k;
      r[k] = y + (row < kSrcH ? row : kSrcH - 1) * kYS;
    }
    const bool last = g + 1 == kGroups;
    uint8_t* o = work + g * 15 * kW;
    for (uint32_t x = 0; x < kW; ++x) {
      o[0 * kW + x] = W(r[0][x], 2, r[1][x]);
      o[1 * kW + x] = W(r[1][x], 3, r[2][x]);
      o[2 * kW + x] = W(r[2][x], 3, r[1][x]);
      o[3 * kW + x] = Avg(r[2][x], r[3][x]);
      o[4 * kW + x] = W(r[3][x], 2, r[4][x]);
      o[5 * kW + x] = W(r[4][x], 5, r[5][x]);
      o[6 * kW + x] = W(r[5][x], 2, r[4][x]);
      o[7 * kW + x] = Avg(r[5][x], r[6][x]);
      o[8 * kW + x] = W(r[6][x], 2, r[7][x]);
      o[9 * kW + x] = W(r[7][x], 5, r[6][x]);
      o[10 * kW + x] = W(r[8][x], 2, r[7][x]);
      o[11 * kW + x] = Avg(r[8][x], r[9][x]);
      o[12 * kW + x] = W(r[9][x], 3, r[10][x]);
      o[13 * kW + x] = W(r[10][x], 3, r[9][x]);
      // The last group has no row 11: its final row is the last source row.
      o[14 * kW + x] = last ? r[10][x] : W(r[11][x], 2, r[10][x]);
    }
  }
  // Horizontal pass with colour conversion, two output rows (one chroma row) at a time.
  const YuvTables& t = Tables();
  for (uint32_t pair = 0; pair < 120; ++pair) {
    const uint32_t chromaRow = (2 * pair * kSrcH / 240) / 2;
    const uint8_t* cu = u + chromaRow * kCS;
    const uint8_t* cv = v + chromaRow * kCS;
    for (uint32_t half = 0; half < 2; ++half) {
      const uint32_t row = 2 * pair + half;
      const uint8_t* s = work + row * kW;
      uint8_t* d = dst + row * SE_Codecs::kUpscaleDstStride;
      for (uint32_t g = 0; g < kW / 7; ++g, s += 7) {
        const uint8_t l[10] = {W(s[0], 2, s[1]), W(s[1], 4, s[2]), W(s[2], 2, s[1]), Avg(s[2], s[3]),
                               W(s[3], 3, s[4]), W(s[4], 3, s[3]),  Avg(s[4], s[5]), W(s[5], 2, s[6]),
                               W(s[6], 6, s[5]), s[6]};
        for (uint32_t i = 0; i < 10; ++i) {
          const uint32_t x = g * 10 + i;
          const uint32_t chromaCol = (x * kW / 320) / 2;  // the source position the pixel falls in
          ToBgr(t, l[i], cu[chromaCol], cv[chromaCol], d + 3 * x);
        }
      }
    }
  }
}

namespace SE_Codecs {

void YuvToBgr(uint8_t y, uint8_t u, uint8_t v, uint8_t bgr[3]) { ToBgr(Tables(), y, u, v, bgr); }

void PackBgr24To565(const uint8_t* src, uint32_t srcStride, uint32_t height, uint8_t* dst1, uint32_t width1,
                    uint8_t* dst2, uint32_t width2) {
  auto pack = [](const uint8_t* p) {
    return static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3));
  };
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* s = src + static_cast<size_t>(row) * srcStride;
    uint8_t* d = dst1 + static_cast<size_t>(row) * width1 * 2;
    for (uint32_t x = 0; x < width1; ++x, s += 3) {
      const uint16_t w = pack(s);
      d[2 * x] = static_cast<uint8_t>(w);
      d[2 * x + 1] = static_cast<uint8_t>(w >> 8);
    }
    if (!dst2) continue;
    d = dst2 + static_cast<size_t>(row) * width2 * 2;
    for (uint32_t x = 0; x < width2; ++x, s += 3) {
      const uint16_t w = pack(s);
      d[2 * x] = static_cast<uint8_t>(w);
      d[2 * x + 1] = static_cast<uint8_t>(w >> 8);
    }
  }
}

}  // namespace SE_Codecs
