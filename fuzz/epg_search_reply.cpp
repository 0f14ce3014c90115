// Fuzz target: guide search replies as the search service sends them ({"response": {"docs": [...]}}),
// parsed into programme objects, each read back through the interface the user interface uses.
#include <cstddef>
#include <cstdint>

#include "EPG/ProgramData.h"
#include "UAL/List.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xffffffu) return 0;
  auto list = SE_Ref<SE_UAL::ISE_UAL_List>::Adopt(SE_UAL::ISE_UAL_List::SE_CreateList());
  if (!list) return 0;
  CSE_ProgramData::SE_Parse(data, static_cast<uint32_t>(size), list.Get());
  while (auto* p = static_cast<CSE_ProgramData*>(list->SE_Remove(0u))) {
    CSE_SMValue v;
    p->SE_GetProperty(2, v);
    p->SE_GetProperty(3, v);
    _SSE_Time t;
    p->SE_GetProgStartTime(t);
    p->SE_GetProgEndTime(t);
    p->ReleaseRef();
  }
  return 0;
}
