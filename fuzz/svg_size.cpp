// The size of a bundle drawing from the start of its SVG text: never reads past the bytes given, and a size
// it gives is positive, finite and within the limit, with a fixed border no wider than half the smaller side.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/ui/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double w = 0, h = 0, caps = -1;
  if (!PL::ReadSvgSize(reinterpret_cast<const char*>(data), size, &w, &h, &caps)) {
    FUZZ_CHECK(w == 0 && h == 0);
    return 0;
  }
  FUZZ_CHECK(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && w <= 100000 && h <= 100000);
  FUZZ_CHECK(caps >= 0 && caps <= std::min(w, h) / 2);
  return 0;
}
