// Fuzz target: the reader of lookup-service replies (device record and connection modes).
#include <cstddef>
#include <cstdint>

#include "TBIL/CPS/ConnectionMode.h"
#include "TBIL/CPS/QuerySRS.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CSE_TBSRSDeviceInfo* record = CSE_TBSRSDeviceInfo::SE_CreateInstance();
  if (!record) return 0;
  CSE_TBConnModeList modes;
  if (CSE_TBQuerySRS::ReadReply(data, static_cast<uint32_t>(size), record, &modes, false) == 0x30000) modes.SortList();
  record->ReleaseRef();
  return 0;
}
