// Fuzz target: the relay's reply to the relay-instance line on a relay's shared port, judged each time more
// bytes arrive, as the device session does, in a 1024-byte buffer. Byte 0 is the size of the pieces the
// bytes arrive in (0: all at once); the rest is what the relay sends.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TBIL/Session/OpenMessages.h"
#include "TBIL/TBILResults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t piece = data[0];
  uint8_t buffer[1024];
  uint32_t held = 0;
  size_t at = 1;
  while (at < size && held < sizeof buffer) {
    uint32_t n = static_cast<uint32_t>(size - at);
    if (piece && n > piece) n = piece;
    if (n > sizeof buffer - held) n = sizeof buffer - held;
    std::memcpy(buffer + held, data + at, n);
    held += n;
    at += n;
    int32_t status = 0;
    CSE_UAL_Desc8 text;
    const SE::SE_Result r = SE_ParseRelayInstanceReply(buffer, held, status, text);
    if (r != SE::SE_TB_RELAY_INSTANCE_MORE) break;
    if (text.Length() > held) __builtin_trap();
  }
  return 0;
}
