// Control-message headers from a device: the header reader, the announced message size, the reply
// matching of a request against the received bytes, and the names of types and reply codes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TBIL/Session/MsgHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  _tsSMTL_MsgHeader h;
  if (SE_ReadMsgHeader(data, n, h)) {
    const uint32_t total = SE_MsgTotalSize(h);
    if (total != 0 && total < 32) __builtin_trap();
    CSE_UAL_Desc8 text;
    SE_FormatMsgType(h.type, text);
    SE_FormatReplyCode(h.status, text);
    // The first 32 bytes as a request, the rest (when it holds a header) as what was received.
    const bool reply = SE_IsReplyTo(data, 32, data + 32, n - 32);
    if (reply) {
      _tsSMTL_MsgHeader got;
      if (!SE_ReadMsgHeader(data + 32, n - 32, got) || got.sequence != h.sequence) __builtin_trap();
    }
    uint8_t copy[32];
    std::memcpy(copy, data, 32);
    SE_StampMsgHeader(copy, sizeof copy, h.sequence + 1, h.sessionId);
  }
  return 0;
}
