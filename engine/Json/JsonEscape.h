// The one JSON string escaper of the engine.
//
// JSON trees keep strings in their escaped form (the parser keeps the bytes as written and the writer puts
// them back unchanged), so text that comes from a caller - a device name, a file name, a password - must be
// escaped exactly once before it is stored in a tree. The key-value sets do it in their text setters; code
// that builds SE_Json::SE_Value trees directly calls SE_JSON_Escape itself. Never escape text that came out
// of a parsed document (it is escaped already), and never escape twice.
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "UAL/Desc.h"

namespace SE_Json {

// Writes the escaped form of n bytes into out (replacing it): '"' and '\' get a backslash, 0x08, 0x09,
// 0x0A, 0x0C and 0x0D become \b \t \n \f \r, every other byte below 0x20 becomes \u00xx; all other bytes
// (UTF-8 included) stay as they are. Empty input gives an empty text. SE_JSON_OK, or SE_JSON_FAIL for a
// null pointer with a non-zero length or when memory fails (out then empty).
SE::SE_Result SE_JSON_Escape(const void* bytes, uint32_t n, CSE_UAL_Desc8& out);
SE::SE_Result SE_JSON_Escape(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out);

}  // namespace SE_Json
