// Fuzz target: the reader of relay-service start replies. The first byte picks the HTTP status (even:
// 200, odd: an error status); the rest is the body.
#include <cstddef>
#include <cstdint>

#include "SM/Error.h"
#include "TBIL/CPS/QueryRelay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t status = (data[0] & 1) ? 404 : 200;
  CSE_TBRelayDeviceInfo* record = nullptr;
  ISE_SMError* error =
      CSE_TBQueryRelay::ReadStartReply(data + 1, static_cast<uint32_t>(size - 1), true, status, &record);
  if (error) error->ReleaseRef();
  if (record) record->ReleaseRef();
  return 0;
}
