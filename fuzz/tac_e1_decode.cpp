// Fuzz target: "E1:" values as read back from the account credentials file and device entries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "TAC/TACHelper.h"
#include "UAL/Desc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t key[16] = {0xe7, 0x90, 0x25, 0x93, 0x55, 0x56, 0xcb, 0x1f,
                                  0xd1, 0x67, 0x11, 0x5d, 0x6f, 0x05, 0x2e, 0x51};
  // The bytes as UTF-16 units (each byte widened, as the credentials file is read), zero-terminated.
  std::vector<uint16_t> units(data, data + size);
  units.push_back(0);
  CSE_UAL_Desc16 out;
  ISE_TAC_Helper::SMDecodeString(key, units.data(), out);
  return 0;
}
