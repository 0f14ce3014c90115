// Fuzz target: the reader of health-check replies.
#include <cstddef>
#include <cstdint>

#include "SM/Error.h"
#include "TBIL/Health/HealthCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Starts null, so the release below is skipped when the reader sets no entry.
  CSE_TBHealthCheckInfo* entry = nullptr;
  ISE_SMError* error = CSE_TBHealthCheck::ReadReply(data, static_cast<uint32_t>(size), 200, &entry);
  // Error and entry are tested separately, so neither result's reference leaks whichever comes
  // back.
  if (error) error->ReleaseRef();
  if (entry) entry->ReleaseRef();
  return 0;
}
