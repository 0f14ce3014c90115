/*
 * Sizes, allocates and frees the one or two zeroed pixel planes of a split-mode picture, writing
 * the dimensions into the record last so that a failed allocation leaves it empty.
 */
#include "MediaEngine/MediaFormats.h"

#include <cstdlib>

namespace {

// Pictures wider or taller than this are refused (a texture side of 4096 and more is not drawn anyway).
constexpr uint32_t kMaxSide = 4096;

uint32_t PowerOfTwoAtLeast(uint32_t x) {
  uint32_t p = 2;
  while (p < x) p <<= 1;
  return p;
}

}  // namespace

uint32_t SplitBuffers::PlaneBytes(uint32_t planeWidth, uint32_t height) {
  if (planeWidth == 0 || height == 0 || planeWidth > kMaxSide || height > kMaxSide) return 0;
  // Two bytes per pixel over both rounded sides: a 640 x 360 picture needs 512 x 512 x 2 = 524288
  // and 128 x 512 x 2 = 131072 bytes. The side limit caps the product at 4096 x 4096 x 2, well
  // inside 32 bits.
  return 2u * PowerOfTwoAtLeast(planeWidth) * PowerOfTwoAtLeast(height);
}

bool SplitBuffers::AllocateBuffers(SplitBuffers& record, uint32_t width, uint32_t height) {
  record = SplitBuffers{};
  uint32_t w1 = width;
  uint32_t w2 = 0;
  if (width == 640) {
    w1 = 512;
    w2 = 128;
  } else if (width == 320) {
    w1 = 256;
    w2 = 64;
  }
  const uint32_t bytes1 = PlaneBytes(w1, height);
  const uint32_t bytes2 = w2 ? PlaneBytes(w2, height) : 0;
  if (!bytes1) return false;
  record.plane1 = static_cast<uint8_t*>(std::calloc(bytes1, 1));
  if (w2) record.plane2 = static_cast<uint8_t*>(std::calloc(bytes2, 1));
  if (!record.plane1 || (w2 && !record.plane2)) {
    FreeBuffers(record);
    return false;
  }
  record.height = height;
  record.height2 = height;
  record.width1 = w1;
  record.width2 = w2;
  return true;
}

void SplitBuffers::FreeBuffers(SplitBuffers& record) {
  std::free(record.plane1);
  std::free(record.plane2);
  record = SplitBuffers{};
}
