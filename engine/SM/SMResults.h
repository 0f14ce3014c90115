// Result codes of the request framework and the device layer (facility 0x03).
#pragma once

#include "SM/Types.h"

namespace SE {
constexpr SE_Result SE_SM_OK = SE_Code(0x30000);
// Every failure of the execution context and of a request without a more precise code.
constexpr SE_Result SE_SM_FAIL = SE_Code(0x80030000);
// A property id the object does not know.
constexpr SE_Result SE_SM_UNKNOWN_PROPERTY = SE_Code(0x8003000f);
// The code placed in the error of a request whose time-out expired.
constexpr SE_Result SE_SM_TIMED_OUT = SE_Code(0x80030011);
// A request cancelled by its owner.
constexpr SE_Result SE_SM_CANCELLED = SE_Code(0x80030012);
// A request could not set up what it needs (an HTTP connection or request).
constexpr SE_Result SE_SM_SETUP_FAILED = SE_Code(0x800300e0);
// A request cancelled because its execution context is quitting.
constexpr SE_Result SE_SM_CONTEXT_QUIT = SE_Code(0x80030159);
}  // namespace SE
