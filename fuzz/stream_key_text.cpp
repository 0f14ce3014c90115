// The key text of a stream-key address (from the device's playlist) through the key routine: any text
// ends in 0 or one of the routine's negative codes, the answer stays within the buffer's capacity and the
// length is written only on success. The iteration counts are lowered so each input runs fast.
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "Streaming/NUITavraUrlProtocol.h"
#include "platform/ui/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool settled = [] {
    PL::Settings::Update([](PL::Settings& s) {
      s.streamKeyIvIterations = 1;
      s.streamKeyIterations = 1;
    });
    return true;
  }();
  (void)settled;
  static const char kPassword[] = "tavra-test";
  const uint8_t salt[2] = {0x01, 0x12};
  uint8_t out[32 + 8];
  std::memset(out, 0xA5, sizeof out);
  size_t length = 32;
  const int32_t code =
      encif_deobfuscate(reinterpret_cast<const char*>(data), size, reinterpret_cast<const uint8_t*>(kPassword),
                        sizeof kPassword - 1, salt, 2, out, &length);
  FUZZ_CHECK(code == 0 || (code >= -89 && code <= -75));
  if (code == 0) {
    FUZZ_CHECK(length <= 32);
  } else {
    FUZZ_CHECK(length == 32);
  }
  for (size_t i = 32; i < sizeof out; ++i) FUZZ_CHECK(out[i] == 0xA5);
  return 0;
}
