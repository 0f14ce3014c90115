// The device session's flags (CSE_TBDevice::SE_GetFlags and SE_SetFlags, TBIL/Session/TBDevice.h), as the
// session and the parts that ask it for them name them.
#pragma once

#include <cstdint>

namespace SE_TBFlag {
constexpr uint32_t InUse = 0x1;           // an open was accepted, until the clean-up
constexpr uint32_t CleanupPending = 0x2;  // the clean-up is still to run
constexpr uint32_t Open = 0x4;            // open and not closing
constexpr uint32_t Ready = 0x10;          // the configuration is loaded
constexpr uint32_t Reconnecting = 0x20;
}  // namespace SE_TBFlag
