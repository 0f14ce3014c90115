// Result codes of the configuration service, its default table and its look-ups (facility 0x0f).
#pragma once

#include "Base/Types.h"

constexpr SE::SE_Result SE_CONFIG_OK = SE::SE_Code(0xf0000);                   // success
constexpr SE::SE_Result SE_CONFIG_ALREADY_INITIALISED = SE::SE_Code(0xf0001);  // InitConfigs on a loaded service
constexpr SE::SE_Result SE_CONFIG_FAIL = SE::SE_Code(0x800f0000);              // failure / not found
constexpr SE::SE_Result SE_CONFIG_BUSY = SE::SE_Code(0x800f0001);  // the initial load or its refresh still runs
