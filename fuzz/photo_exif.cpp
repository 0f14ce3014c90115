// The orientation of a photo from its JPEG EXIF block: never reads past the bytes given, and answers
// either nothing (0) or an orientation 1-8.
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/photos/MediaDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t o = PL::JpegExifOrientation(data, size);
  FUZZ_CHECK(o >= 0 && o <= 8);
  FUZZ_CHECK(o == 0 || (size >= 4 && data[0] == 0xff && data[1] == 0xd8));
  return 0;
}
