// The finder-id text conversion the connect and add-a-device operations share.
#include <string>

#include "ViewManager/NUIViewManager.h"

// Accepts exactly 32 hex digits in either case and packs each pair high digit first, so "1F" gives
// 1 * 16 + 15 = 31; a bad digit returns false with earlier bytes already overwritten.
bool NUIViewManager::convertFinderIdToByteArray(const std::string& text, uint8_t (&bytes)[16]) {
  if (text.size() != 32) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 16; ++i) {
    const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

