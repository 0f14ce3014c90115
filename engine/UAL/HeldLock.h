// The runtime's containers name the platform layer's scoped lock holder by this older name.
#pragma once

#include "OSAL/Lock.h"

namespace SE_UAL {
using SE_HeldLock = SE_OSAL::SE_LockGuard;
}  // namespace SE_UAL
