// Fuzz target: the device's replies to the open message (103) and to the key exchange (198), read as the
// device session reads them. Byte 0 picks the reader (even: the open reply, odd: the key-exchange reply);
// the rest is the whole reply message as it arrived (32-byte header and payload).
#include <cstddef>
#include <cstdint>

#include "TBIL/Session/OpenMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0x20000) return 0;
  const uint8_t* message = data + 1;
  const uint32_t available = static_cast<uint32_t>(size - 1);
  if ((data[0] & 1) == 0) {
    _tsOpenReply reply;
    if (SE_ReadOpenReply(message, available, reply) && reply.m_count > _tsOpenReply::kMaxTypes) __builtin_trap();
    return 0;
  }
  uint8_t nonce[16];
  uint8_t proof = 0;
  SE_ReadKeyExchangeReply(message, available, nonce, proof);
  return 0;
}
