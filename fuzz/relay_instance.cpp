// Fuzz target: the reader of the relay-instance reply. The input is read as it grows, the way a
// connection delivers it: the first 32 bytes, then one byte more at a time, up to the reader's buffer.
#include <cstddef>
#include <cstdint>

#include "TBIL/CPS/RelayInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t total = size > CSE_TBRelayInstance::kReplyMax ? CSE_TBRelayInstance::kReplyMax
                                                                : static_cast<uint32_t>(size);
  uint32_t have = total < CSE_TBRelayInstance::kFirstRead ? total : CSE_TBRelayInstance::kFirstRead;
  for (;;) {
    int32_t status = 0;
    CSE_UAL_Desc8 text("");
    const SE::SE_Result r = CSE_TBRelayInstance::ReadReply(data, have, status, text);
    if (r != SE::SE_Code(0x80030157) || have >= total) break;
    have += CSE_TBRelayInstance::kMoreRead;
  }
  return 0;
}
