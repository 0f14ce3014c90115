// Result codes of the JSON reader and writer (facility 0x09).
#pragma once

#include "Base/Types.h"

namespace SE_Json {
constexpr SE::SE_Result SE_JSON_OK = SE::SE_Code(0x90000);
// Null argument, value without node, wrong kind, text that does not convert, document not complete.
constexpr SE::SE_Result SE_JSON_FAIL = SE::SE_Code(0x80090000);
// Chunk accepted; the document is not complete yet.
constexpr SE::SE_Result SE_JSON_INCOMPLETE = SE::SE_Code(0x80090002);
// Malformed document; the parse context and the tree have been released.
constexpr SE::SE_Result SE_JSON_MALFORMED = SE::SE_Code(0x80090004);
// Out of memory; from chunked parsing also: not complete and no value to hand out yet.
constexpr SE::SE_Result SE_JSON_NO_MEMORY = SE::SE_Code(0x80090006);
// The parser stopped (illegal character, bad structure, memory, internal failure); context and tree kept.
constexpr SE::SE_Result SE_JSON_STOPPED = SE::SE_Code(0x8009000a);
// Chunk accepted and a full batch of items is ready.
constexpr SE::SE_Result SE_JSON_BATCH_READY = SE::SE_Code(0x8009000b);
}  // namespace SE_Json
