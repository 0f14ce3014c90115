// Readers of one member of a JSON object, shared by the device layer's service queries (health check,
// relay service, lookup service).
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "Json/JsonValue.h"
#include "UAL/Desc.h"

// The member name of object as text (a string's text as written, or a number's literal): 0x30000 when
// it converts and is not empty; 0x80030064 for a null object, a missing member, a member without text or
// an empty text (out may then hold an empty or partial value).
SE::SE_Result GetJsonValAsString(const SE_Json::SE_Value* object, const char* name, CSE_UAL_Desc8& out);
// The member name of object as a number (a leading decimal integer of its text; true 1, false 0):
// 0x30000, or 0x80030064 for a null object, a missing member or a member that does not convert.
SE::SE_Result GetJsonValAsInt(const SE_Json::SE_Value* object, const char* name, int32_t& out);
