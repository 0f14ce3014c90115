// Finder-id text as typed or listed, to the 16 bytes of a device record: dashes are dropped; with at least
// 32 characters left the first 32 become 16 bytes, high digit first (a character that is no hexadecimal
// digit counts as 0); a shorter text leaves the output as it was.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "UAL/Data.h"
#include "Streaming/NUIStreamingController.h"

namespace {
int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ISE_SMData* raw = nullptr;
  ISE_SMData::SE_SMNewData(&raw);
  if (!raw) return 0;
  SE_Ref<ISE_SMData> out = SE_Ref<ISE_SMData>::Adopt(raw);
  const uint8_t before[2] = {0xAA, 0x55};
  out->SE_SetData(before, sizeof before);
  NUIStreamingController::convertFinderIdToByteArray(text, out.Get());
  std::string digits;
  for (char c : text)
    if (c != '-') digits += c;
  if (digits.size() < 32) {
    FUZZ_CHECK(out->SE_ActualLength() == 2 && out->SE_Data()[0] == 0xAA && out->SE_Data()[1] == 0x55);
    return 0;
  }
  FUZZ_CHECK(out->SE_ActualLength() == 16);
  for (size_t i = 0; i < 16; ++i)
    FUZZ_CHECK(out->SE_Data()[i] == static_cast<uint8_t>(Nibble(digits[2 * i]) << 4 | Nibble(digits[2 * i + 1])));
  NUIStreamingController::convertFinderIdToByteArray(text, nullptr);  // no output: nothing happens
  return 0;
}
