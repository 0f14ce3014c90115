// Bytes as lower-case hexadecimal text, two digits a byte, for comparisons and for peers' commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace SE_Test {

inline std::string Hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

}  // namespace SE_Test
