// Result codes of the copy-to/play-to client (facility 0x19).
#pragma once

#include "Base/Types.h"

namespace SE_C2P2 {
constexpr SE::SE_Result SE_C2P2_OK = SE::SE_Code(0x190000);
// General failure: a resource missing, an object not made, nothing to act on, no open session.
constexpr SE::SE_Result SE_C2P2_FAIL = SE::SE_Code(0x80190000);
// Bad argument or unsupported kind.
constexpr SE::SE_Result SE_C2P2_BAD_ARG = SE::SE_Code(0x80190001);
// The name is registered already.
constexpr SE::SE_Result SE_C2P2_ALREADY_REGISTERED = SE::SE_Code(0x80190002);
// A capabilities request is under way.
constexpr SE::SE_Result SE_C2P2_CAPS_PENDING = SE::SE_Code(0x80190003);
// The file reader failed, or stopped delivering, in the middle of a body: the response cannot be completed.
constexpr SE::SE_Result SE_C2P2_READ_FAILED = SE::SE_Code(0x80190004);
}  // namespace SE_C2P2
