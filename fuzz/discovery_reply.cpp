// Fuzz target: the reader of LAN discovery answers (any datagram of up to 1024 bytes, as received).
#include <cstddef>
#include <cstdint>

#include "Base/Base.h"
#include "SM/PropSet.h"
#include "TBIL/Discovery/DiscoveryInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > CTBDiscoveryInfo::kMaxDatagram) size = CTBDiscoveryInfo::kMaxDatagram;
  CTBDiscoveryInfo* record =
      CTBDiscoveryInfo::GetInstance(0x0100007f, 0x0200007f, reinterpret_cast<const int8_t*>(data), static_cast<uint32_t>(size));
  if (!record) return 0;
  for (int32_t position = 0;; ++position) {
    int32_t id = 0;
    if (record->SE_EnumProperties(position, id) != 0x30000) break;
    CSE_SMValue value;
    record->SE_GetProperty(id, value);
  }
  record->ReleaseRef();
  return 0;
}
