// Reading a configuration document (the grammar is in Config/ConfigService.h) into its sets.
//
// The document comes from the configuration server or from the cache file, so it is outside input: the
// parser takes the text as length-bounded bytes, relies on the JSON reader's own bounds (nesting, zero
// bytes) and reads only what the grammar names.
#pragma once

#include <vector>

#include "Config/ConfigSet.h"

// Parses text into sets (cleared first); false when it is not a configuration document. A document counts
// as accepted or rejected by its last set; an earlier rejected set is left out. version receives
// "config"."version" when present (a string's text as written between its quotes, or a number's literal).
bool SE_ParseConfigDocument(const CSE_UAL_Desc8& text, CSE_UAL_Desc8& version,
                            std::vector<SE_Ref<CSE_ConfigSet>>& sets);
