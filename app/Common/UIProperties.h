// Reading the engine's property sets from the application.
#pragma once

#include <cstdint>

#include "SM/PropSet.h"
#include "SM/Value.h"

// Reads property id of set as a number into out; false (out untouched) without a set or when the set
// refuses the property.
inline bool UIReadNumber(ISE_SMPropSet* set, int32_t id, int32_t& out) {
  CSE_SMValue v;
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v))) return false;
  out = static_cast<int32_t>(v);
  return true;
}
