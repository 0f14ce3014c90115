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

// The device's model code (device property 200); -1 without a device or when it refuses the property.
constexpr int32_t kUIDeviceModelCode = 200;
inline int32_t UIDeviceModel(ISE_SMPropSet* device) {
  int32_t model = -1;
  return UIReadNumber(device, kUIDeviceModelCode, model) ? model : -1;
}

// The models of the first family (model codes 7, 8, 13, 17 and 18): their high quality comes with a firmware
// update, and a stream started on one counts toward the rating prompt.
constexpr bool UIIsFirstFamilyModel(int32_t model) {
  return model == 7 || model == 8 || model == 13 || model == 17 || model == 18;
}
