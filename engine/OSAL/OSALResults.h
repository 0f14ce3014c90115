// Result codes of the platform layer (facility 0x00).
#pragma once

#include "Base/Types.h"

namespace SE_OSAL {
constexpr SE::SE_Result SE_OSAL_OK = 0;
constexpr SE::SE_Result SE_OSAL_FAIL = SE::SE_Code(0x80000000);
constexpr SE::SE_Result SE_OSAL_BAD_ARG = SE::SE_Code(0x80000001);
constexpr SE::SE_Result SE_OSAL_NO_STREAM = SE::SE_Code(0x80000003);
constexpr SE::SE_Result SE_OSAL_NOT_FOUND = SE::SE_Code(0x80000008);
constexpr SE::SE_Result SE_OSAL_EOF = SE::SE_Code(0x8000000b);
// A stored file larger than its kind's cap (SE_ReadWholeFile): damaged, never read.
constexpr SE::SE_Result SE_OSAL_TOO_LARGE = SE::SE_Code(0x8000000c);
// A timed wait that ran out (facility 0, detail 6; not a failure).
constexpr SE::SE_Result SE_OSAL_TIMEOUT = 6;
}  // namespace SE_OSAL
