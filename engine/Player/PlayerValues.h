// Small value helpers the player and its parts share: a result folded to the player's two codes, and
// property reads that tell a missing set or a refused read from a value.
#pragma once

#include <cstdint>

#include "Base/PlayerResults.h"
#include "SM/PropSet.h"

namespace SE_PlayerValues {

// Any failure as the player's failure code, anything else as its success code.
inline SE::SE_Result BySign(SE::SE_Result r) { return SE::SE_Failed(r) ? SE::SE_PLAYER_FAIL : SE::SE_PLAYER_OK; }

// Property id of set into v: false when set is null or refuses the read.
inline bool Read(ISE_SMPropSet* set, int32_t id, CSE_SMValue& v) {
  return set && SE::SE_Succeeded(set->SE_GetProperty(id, v));
}

// Property id of set as a number, or def when it cannot be read.
inline uint32_t ReadNumber(ISE_SMPropSet* set, int32_t id, uint32_t def) {
  CSE_SMValue v;
  return Read(set, id, v) ? static_cast<uint32_t>(v) : def;
}

}  // namespace SE_PlayerValues
