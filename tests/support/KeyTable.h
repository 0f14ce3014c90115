// The key table the key-value set tests and the key-value set fuzz target read through: ids 10-20 (bound
// 21) with plain names, a two-level path, flag masks on a path and on a name, a secret, and at id 19 a
// deeper path each of them chooses.
#pragma once

#include <array>
#include <cstdint>

#include "Json/KeyValueSet.h"

namespace SE_KeyTableTest {

constexpr uint32_t kBound = 21;

inline std::array<_KEY_VALUE_KEY_TABLE_X, 11> KeyTable(const char* deepPath) {
  return {{
      {10, "name", 1},
      {11, "config:sessiontimeout", 5},
      {12, "enabled", 2},
      {13, "count", 2},
      {14, "secret", 0x10},
      {15, "config", 1},
      {16, "caps:flags|4", 0x04 | 0x08},
      {17, "flags|2", 0x08},
      {18, "list", 1},
      {19, deepPath, 5},
      {20, "text", 1},
  }};
}

}  // namespace SE_KeyTableTest
