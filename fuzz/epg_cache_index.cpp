// Fuzz target: the guide cache's files as read back from the data directory. Byte 0 picks the reader:
// a slot index file searched for a few channel ids, a global index file split into its entries as a
// purge reads them, or the global index header.
#include <cstddef>
#include <cstdint>

#include "EPG/EPGCache.h"
#include "UAL/List.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0xffffffu) return 0;
  const uint8_t* body = data + 1;
  const auto len = static_cast<uint32_t>(size - 1);
  switch (data[0] % 3) {
    case 0: {
      static const char* const kIds[] = {"702", "70", "5", "7", "1234567890"};
      auto ids = SE_Ref<SE_UAL::ISE_UAL_List>::Adopt(SE_UAL::ISE_UAL_List::SE_CreateList());
      auto covered = SE_Ref<SE_UAL::ISE_UAL_List>::Adopt(SE_UAL::ISE_UAL_List::SE_CreateList());
      if (!ids || !covered) return 0;
      for (const char* id : kIds) ids->SE_Append(id);
      int64_t offset = 0, length = 0;
      CSE_EPGCache::SE_SearchIndex(ids.Get(), body, len, offset, length, covered.Get());
      break;
    }
    case 1: {
      uint32_t start = 0;
      while (start < len) {
        uint32_t end = start;
        while (end < len && body[end] != ',') ++end;
        CSE_UAL_Desc8 headend;
        _SSE_Time slot;
        CSE_EPGCache::SE_ParseEntry(reinterpret_cast<const char*>(body + start), end - start, headend, slot);
        start = end + 1;
      }
      break;
    }
    default: {
      _SSE_Time t;
      CSE_EPGCache::SE_ParseHeader(body, len, t);
      break;
    }
  }
  return 0;
}
