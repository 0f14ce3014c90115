// The size of a bundle picture from its PNG header: never reads past the bytes given, and a size it gives
// is within the format's range and is the one the header holds.
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/ui/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t w = 0, h = 0;
  if (!PL::ReadPngSize(data, size, &w, &h)) {
    FUZZ_CHECK(w == 0 && h == 0);
    return 0;
  }
  FUZZ_CHECK(size >= 24);
  FUZZ_CHECK(w >= 1 && w <= 0x7fffffffu && h >= 1 && h <= 0x7fffffffu);
  FUZZ_CHECK(w == (uint32_t(data[16]) << 24 | uint32_t(data[17]) << 16 | uint32_t(data[18]) << 8 | data[19]));
  return 0;
}
