// First occurrences of member names in a JSON object, found in one pass.
//
// A look-up by name answers the first member of that name. Code that visits every member of an object and
// wants, for each, what a look-up by its name would answer (the key-value sets do, so that a repeated
// name reads its first occurrence) would otherwise scan the object once per member. SE_FirstLabels gives
// all those answers at once: one hash probe per member.
#pragma once

#include <cstdint>

#include "Json/JsonBaseParser.h"

namespace SE_Json {

// For the first n labels of object (fewer when it has fewer children), in order: out[i] is the first
// label of the object whose text equals the text of label i byte for byte (label i itself unless an
// earlier label has the same name). A label without text counts as the empty name. out has room for n;
// returns the number of labels written.
uint32_t SE_FirstLabels(const _JSON_Node* object, uint32_t n, const _JSON_Node** out);

// A caller's array of first labels and how many it holds.
struct SE_LabelSpan {
  const _JSON_Node** first;
  uint32_t count;
};

}  // namespace SE_Json
