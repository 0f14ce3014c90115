// Texts of engine values for the user interface.
#pragma once

#include <optional>
#include <string>

#include "SM/Value.h"
#include "UAL/Desc.h"

// The UTF-8 text of an 8-bit or UTF-16 text value; none for any other value.
std::optional<std::string> UISMValueText(const CSE_SMValue& value);
// The UTF-8 text of a UTF-16 text (unpaired surrogates become U+FFFD).
std::string UIUtf8FromDesc16(const CSE_UAL_Desc16& text);
