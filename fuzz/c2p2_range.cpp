// The media object's reading of a request: the "Range" header value against a file length (the first
// 8 bytes of the input give the length) and the object path check.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "C2P2/C2P2MediaObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t length = 0;
  std::memcpy(&length, data, sizeof length);
  const CSE_UAL_Desc8 value(data + 8, static_cast<uint32_t>(size - 8));
  const SE_C2P2::_C2P2_RANGE_X r = SE_C2P2::CSE_C2P2MediaObject::ParseRange(&value, length);
  if (r.kind == SE_C2P2::_C2P2_RANGE_X::PARTIAL && (r.first > r.last || r.last >= length)) __builtin_trap();
  SE_C2P2::CSE_C2P2MediaObject::IsPlainObjectPath(value);
  return 0;
}
