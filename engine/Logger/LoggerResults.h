// Result codes of the analytics loggers (facility 0x12).
#pragma once

#include "Base/Types.h"

namespace SE_Logger {
constexpr SE::SE_Result SE_LOGGER_OK = SE::SE_Code(0x120000);
// Every failure of the loggers without a more precise code: bad argument, empty text, a record without
// "table_name", an object that cannot be made, a failed delivery, an entry too long for its length field.
constexpr SE::SE_Result SE_LOGGER_FAIL = SE::SE_Code(0x80120001);
// The manager refuses to upload cached records: its start-up upload could not begin (no index file yet).
constexpr SE::SE_Result SE_LOGGER_CACHED_REFUSED = SE::SE_Code(0x80120006);
}  // namespace SE_Logger
