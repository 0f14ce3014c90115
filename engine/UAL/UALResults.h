// Result codes of the core containers and data objects (facility 0x02).
#pragma once

#include "Base/Types.h"

namespace SE_UAL {
constexpr SE::SE_Result SE_UAL_OK = 0;
constexpr SE::SE_Result SE_UAL_FAIL = SE::SE_Code(0x80020000);         // general failure
constexpr SE::SE_Result SE_UAL_BAD_ARG = SE::SE_Code(0x80020001);      // bad argument or no such id
constexpr SE::SE_Result SE_UAL_NO_MEMORY = SE::SE_Code(0x80020002);    // out of memory
constexpr SE::SE_Result SE_UAL_FULL = SE::SE_Code(0x80020003);         // container full
constexpr SE::SE_Result SE_UAL_NOT_FOUND = SE::SE_Code(0x80020004);    // not found
constexpr SE::SE_Result SE_UAL_NO_MORE = SE::SE_Code(0x80020005);      // no further element
constexpr SE::SE_Result SE_UAL_NOT_SUPPORTED = SE::SE_Code(0x80020007);  // kind not supported (packages)
constexpr SE::SE_Result SE_UAL_CANCELLED = SE::SE_Code(0x80020008);      // stopped by a cancel (package expansion)
constexpr SE::SE_Result SE_UAL_STREAM_END = SE::SE_Code(0x20006);       // compression stream ended (not a failure)
}  // namespace SE_UAL
