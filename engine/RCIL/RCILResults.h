// Result codes of the remote-control descriptions (facility 0x1b). The package expander answers in the core
// containers' codes (UAL/UALResults.h) and the public channel and key operations in the player's.
#pragma once

#include "Base/Types.h"

namespace SE_RCIL {
constexpr SE::SE_Result SE_RCIL_OK = SE::SE_Code(0x1b0000);
// Every failure: missing argument or object, a look-up that found nothing, a refused text, a failed step.
constexpr SE::SE_Result SE_RCIL_FAIL = SE::SE_Code(0x801b0000);
}  // namespace SE_RCIL
