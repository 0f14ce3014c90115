// Fuzz target: the content of the account credentials file ("E1:" values joined by "-").
#include <cstddef>
#include <cstdint>

#include "TAC/TACCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CSE_UAL_Desc8 content(data, static_cast<uint32_t>(size));
  CSE_UAL_Desc8 fields[4];
  CSE_TACCache::SplitCredentials(content, fields);
  return 0;
}
