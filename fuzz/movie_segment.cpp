// Transport-stream segments as the movie player decodes them (after their checks, from the device or any
// server of a stream): opened from memory, then every picture and piece of sound read. What comes out keeps
// its limits: pictures within the size limit with all their bytes, sound in one or two channels of whole
// frames at a positive rate, and the reading ends.
#include <cmath>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/media/MovieDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PL::MovieDecoder decoder;
  if (!decoder.OpenSegment(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  PL::MoviePicture picture;
  PL::MovieSound sound;
  for (int i = 0; i < 2000; ++i) {
    const PL::MovieDecoder::Result r = decoder.Next(picture, sound);
    if (r == PL::MovieDecoder::Result::End || r == PL::MovieDecoder::Result::Error) return 0;
    if (r == PL::MovieDecoder::Result::Picture) {
      FUZZ_CHECK(picture.width > 0 && picture.width <= PL::MovieDecoder::kMaxWidth);
      FUZZ_CHECK(picture.height > 0 && picture.height <= PL::MovieDecoder::kMaxHeight);
      FUZZ_CHECK(picture.bgra.size() == static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4);
      FUZZ_CHECK(std::isfinite(picture.time));
    } else {
      FUZZ_CHECK(sound.channels == 1 || sound.channels == 2);
      FUZZ_CHECK(sound.rate > 0);
      FUZZ_CHECK(sound.samples.size() % static_cast<size_t>(sound.channels) == 0);
      FUZZ_CHECK(std::isfinite(sound.time));
    }
  }
  return 0;
}
