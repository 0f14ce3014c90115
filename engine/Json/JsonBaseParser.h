// The engine's JSON reader and writer at node level: a byte-level tokenizer, a resumable parser that turns
// JSON text, whole or in chunks of any size, into a tree of nodes, helpers that build trees, and a writer
// that turns a tree back into compact text.
//
// Text is never decoded: strings and numbers keep the exact bytes that stood in the document (escape
// sequences included) and the writer puts them back as they are, so a tree built by hand must hold its
// strings in JSON-escaped form (see Json/JsonEscape.h).
//
// Data flow: a caller keeps one sJSONParsingContext per document and feeds it chunks with
// SE_Parse_JSON_Fragment; the tree grows under the context's cursor and its root is found by climbing
// `parent` from the cursor. Chunks are length-bounded: a zero byte inside a chunk is an illegal character,
// never the end of the chunk. Objects and arrays may nest at most kJSONMaxNesting deep; deeper text is
// malformed. Tree release and the writer walk the tree without recursion, so no document can exhaust the
// stack.
//
// Ownership: a node owns its text and its children; deleting a root (SE_DeleteJSONTree) deletes the whole
// tree. All memory comes from the platform layer (SE_OSAL::ISE_OSAL_Memory). Nothing here locks: a tree and
// its context are used by one thread at a time. Most callers use the value layer (Json/JsonValue.h) instead.
//
// Storage: nodes come from a per-thread pool of 64 KiB slabs (bump allocation, no per-token heap call): node
// records from the front of a slab, their texts, byte by byte, from its end. A slab goes back to the heap
// once every node in it has been deleted, whichever thread deletes them, so trees and subtrees keep the
// ownership rules above and may outlive the parse, its context and its thread. A token's text is copied
// once, from the chunk straight into the slab; only a token split over chunks is gathered in the context's
// own buffer first. Labels and scalar values are 40-byte records; objects and arrays add their last child
// and their completed count (_JSON_Container), so a long array of small values costs some 40 bytes per
// element besides its text.
#pragma once

#include <cstdint>

namespace SE_Json {

enum EJSON_DataType : int32_t {
  EJSONType_String = 0,
  EJSONType_Number = 1,
  EJSONType_Object = 2,
  EJSONType_Array = 3,
  EJSONType_True = 4,
  EJSONType_False = 5,
  EJSONType_Null = 6,
};

// One node of a tree. An object's children are labels: string nodes whose text is the member name and
// whose one child is the member's value. An array's children are its elements. Siblings are linked one
// way: a node's predecessor is found from its parent's first child.
struct _JSON_Node {
  EJSON_DataType type;
  uint32_t storage;  // how the node and its text were allocated (internal; fills the padding after type)
  char* text;  // zero-terminated, owned; strings and numbers only (null for the other kinds)
  _JSON_Node* next;
  _JSON_Node* parent;
  _JSON_Node* child;  // first child
};

// An object or an array (as made; the record stays one if its kind is changed later): a node with its last
// child, for appending, and its completed count: completed members of an object, completed object elements
// of an array (scalars and arrays do not count); 0 tells readers to count the children instead.
struct _JSON_Container : _JSON_Node {
  _JSON_Node* lastChild;
  uint32_t completed;
};

// Storage bit of a node made as an object or an array (a _JSON_Container).
constexpr uint32_t kJSONNodeContainer = 1u << 29;

// The container record of node, or null when it was not made as an object or an array.
inline _JSON_Container* SE_JSONContainer(_JSON_Node* node) {
  return node && (node->storage & kJSONNodeContainer) ? static_cast<_JSON_Container*>(node) : nullptr;
}
inline const _JSON_Container* SE_JSONContainer(const _JSON_Node* node) {
  return node && (node->storage & kJSONNodeContainer) ? static_cast<const _JSON_Container*>(node) : nullptr;
}
// The completed count of an object or an array; 0 for every other node.
inline uint32_t SE_JSONCompleted(const _JSON_Node* node) {
  const _JSON_Container* c = SE_JSONContainer(node);
  return c ? c->completed : 0;
}
// Sets the completed count of an object or an array (other nodes have none).
inline void SE_JSONSetCompleted(_JSON_Node* node, uint32_t completed) {
  if (_JSON_Container* c = SE_JSONContainer(node)) c->completed = completed;
}

// Growable text: zero-terminated after every change; capacity excludes the terminator.
struct _JSON_String {
  char* text;
  uint32_t length;
  uint32_t capacity;
};

// State of one chunked parse; zero-filled at the start (SE_InitJSONParser).
struct sJSONParsingContext {
  int32_t state;             // parser state (0 before the document ... 99 complete)
  uint32_t lexerState;       // tokenizer state of a token split over chunks
  _JSON_String* lexerText;   // text of a string or number split over chunks (kept for reuse, emptied
                             // between tokens); tokens inside one chunk are read in place
  const char* position;      // next byte of the current chunk (null between calls)
  _JSON_Node* cursor;        // the node being filled
  uint32_t batchCount;       // items completed in the current batch
  int32_t arrayDepth;        // arrays currently open
  _JSON_Node* batchFirstItem;
  uint32_t depth;            // objects and arrays currently open (bounded by kJSONMaxNesting)
};

// Deepest nesting of objects and arrays a document may have.
constexpr uint32_t kJSONMaxNesting = 512;

// Tokens returned by sParse.
enum : int32_t {
  JSON_TOKEN_MORE = 0,
  JSON_TOKEN_ILLEGAL = 1,
  JSON_TOKEN_TRUE = 2,
  JSON_TOKEN_FALSE = 3,
  JSON_TOKEN_NULL = 4,
  JSON_TOKEN_OBJECT_OPEN = 5,
  JSON_TOKEN_OBJECT_CLOSE = 6,
  JSON_TOKEN_ARRAY_OPEN = 7,
  JSON_TOKEN_ARRAY_CLOSE = 8,
  JSON_TOKEN_COLON = 9,
  JSON_TOKEN_COMMA = 10,
  JSON_TOKEN_STRING = 11,
  JSON_TOKEN_NUMBER = 12,
  JSON_TOKEN_NO_MEMORY = 14,
};

// Parser results.
enum : int32_t {
  JSON_RESULT_SUCCESS = 1,       // tree functions
  JSON_RESULT_INCOMPLETE = 2,    // more chunks needed
  JSON_RESULT_COMPLETE = 3,
  JSON_RESULT_MALFORMED = 4,
  JSON_RESULT_NO_MEMORY = 6,
  JSON_RESULT_ILLEGAL_CHAR = 7,
  JSON_RESULT_BAD_STRUCTURE = 8,
  JSON_RESULT_INTERNAL = 10,
};

// Zero-fills ctx and returns it.
sJSONParsingContext* SE_InitJSONParser(sJSONParsingContext* ctx);
// Frees the token text a context may hold (not the tree, not the context itself).
void SE_ReleaseJSONParserText(sJSONParsingContext* ctx);
// The root of the tree a context has built (climbing from its cursor), or null.
_JSON_Node* SE_JSONContextRoot(const sJSONParsingContext* ctx);

// Reads one token from [*position, end) (starting at buffer when *position is null) and advances
// *position; a token split over chunks is kept in *lexerState and *text. Returns a JSON_TOKEN_* value.
int32_t sParse(const char* buffer, const char* end, const char** position, uint32_t* lexerState,
               _JSON_String** text);

// Feeds one chunk of length bytes; returns JSON_RESULT_INCOMPLETE, _COMPLETE, _MALFORMED, _NO_MEMORY,
// _ILLEGAL_CHAR, _BAD_STRUCTURE or _INTERNAL. Failures other than malformed leave the context as it was.
int32_t SE_Parse_JSON_Fragment(sJSONParsingContext* ctx, const char* buffer, uint32_t length);

// Parses a whole document with a fresh context: JSON_RESULT_SUCCESS and *root set (the caller deletes it
// with SE_DeleteJSONTree); otherwise the parser result, *root null and the partial tree released.
int32_t SE_Parse_JSON_Complete(_JSON_Node** root, const char* text, uint32_t length);
int32_t SE_Parse_JSON_Complete(_JSON_Node** root, const char* text);  // zero-terminated text

// A node of that kind without text or links; null when memory fails. The caller owns it.
_JSON_Node* SE_CreateJSONValue(EJSON_DataType type);
// A string or number node holding a copy of text (stored as given); null when memory fails.
_JSON_Node* SE_CreateJSONString(const char* text);
_JSON_Node* SE_CreateJSONNumber(const char* text);
// Replaces a node's text with a copy of n bytes; false (text unchanged) when memory fails.
bool SE_SetJSONNodeText(_JSON_Node* node, const char* bytes, uint32_t n);
// Frees a node's text (wherever it is stored) and leaves the node without one.
void SE_ClearJSONNodeText(_JSON_Node* node);

// Appends child as the last child of parent: JSON_RESULT_SUCCESS; JSON_RESULT_BAD_STRUCTURE when the kinds
// do not fit (an object takes only string children; a string or an array takes an object, an array or a
// childless scalar; scalars take no children) or when child already has a parent or is parent or one of
// its ancestors.
int32_t SE_InsertChild(_JSON_Node* parent, _JSON_Node* child);
// Makes a label with a copy of label, hangs value under it and appends it to object: JSON_RESULT_SUCCESS,
// JSON_RESULT_NO_MEMORY, or JSON_RESULT_BAD_STRUCTURE (nothing changed).
int32_t SE_InsertPair(_JSON_Node* object, const char* label, _JSON_Node* value);
// The first label of object whose text equals label byte for byte, or null.
_JSON_Node* SE_FindFirst_JSONNode(const _JSON_Node* object, const char* label);

// Unlinks node from its parent (if any) and deletes it with all its descendants, without recursion.
void SE_DeleteJSONTree(_JSON_Node* node);

// Writes the tree below root as compact text: JSON_RESULT_SUCCESS and *text (zero-terminated, freed by
// the caller with SE_OSAL::ISE_OSAL_Memory::SE_Free), optionally its length in *length;
// JSON_RESULT_NO_MEMORY, JSON_RESULT_BAD_STRUCTURE (a label without a value) or JSON_RESULT_INTERNAL (a node
// of unknown kind); nothing is handed out on failure.
int32_t SE_ConvertTreeToString(const _JSON_Node* root, char** text, uint32_t* length = nullptr);

}  // namespace SE_Json
