// The interface through which the engine reads and builds JSON.
//
// SE_JSON_Parser turns text into a tree (whole documents, or chunk by chunk as an HTTP body arrives) and a
// tree back into compact text. SE_Value is a typed handle on one node of a tree: accessors convert the
// stored text into integers, booleans and strings, navigation goes by member name, element index or
// iterator, and setters build trees. SE_ValueIterator walks the children of an object or an array.
// SE_JSON_Helper reads one member of an object in one call.
//
// Ownership: values are plain heap objects (not reference counted). A value whose node has no parent (a
// root) owns the whole tree and releases it when deleted or cleared; a value over an inner node owns
// nothing. Values handed out by get, getIterator and the iterator are new heap objects over inner nodes:
// the caller deletes them, and they must not outlive their tree. After SetValue / Insert the member's node
// belongs to the target tree.
//
// Text is kept as it stood in the document: strings hold their JSON-escaped form, and the setters store
// text as given. Code that puts its own text into a tree escapes it first, once, with SE_JSON_Escape
// (Json/JsonEscape.h).
//
// Batch reading: a reply that is one long array of objects (possibly inside an outer object) can be read
// with SE_ParseFragment and maxItems > 0; each time maxItems more objects of the array are complete the
// call answers SE_JSON_BATCH_READY and *value stands for the array; size() is the number of items in the
// batch and an iterator ReSet with the context starts at the batch's first item.
//
// No locking: a tree, its values and a parse context are used by one thread at a time.
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "Json/JsonBaseParser.h"
#include "Json/JsonResults.h"
#include "UAL/Desc.h"

namespace SE_Json {

enum _SE_VALUE_TYPE_E : int32_t {
  SE_VALUE_STRING = 0,
  SE_VALUE_NUMBER = 1,
  SE_VALUE_OBJECT = 2,
  SE_VALUE_ARRAY = 3,
  SE_VALUE_TRUE = 4,
  SE_VALUE_FALSE = 5,
  SE_VALUE_NULL = 6,
};

class SE_ValueIterator;

class SE_Value {
 public:
  // Releases the tree when the node is a root.
  virtual ~SE_Value() = default;

  // The node's text (string or number, escapes as written): SE_JSON_OK; no text: SE_JSON_FAIL.
  virtual SE::SE_Result asString(CSE_UAL_Desc8& out) const = 0;
  // With text: out = its leading decimal integer (atoi rules, 32-bit wrap-around on overflow); SE_JSON_FAIL
  // (out still set) when that is 0 while the text is not exactly "0". Without text: true 1, false 0, other
  // kinds SE_JSON_FAIL.
  virtual SE::SE_Result asInt(int32_t& out) const = 0;
  virtual SE::SE_Result asUInt(uint32_t& out) const = 0;
  // The low byte of the asInt value; failure when that byte is 0 and the text is not "0".
  virtual SE::SE_Result asBool(uint8_t& out) const = 0;
  // With text: its hexadecimal value (optional sign and "0x", 32-bit wrap-around), always SE_JSON_OK.
  virtual SE::SE_Result asHexInt(int32_t& out) const = 0;

  virtual bool isNull() const = 0;
  virtual bool isBool() const = 0;
  virtual bool isInt() const = 0;
  virtual bool isUInt() const = 0;  // a number whose integer value is not negative
  virtual bool isIntegral() const = 0;
  virtual bool isString() const = 0;
  virtual bool isArray() const = 0;
  virtual bool isObject() const = 0;
  // Object or array: the completed count when not 0, else the number of children; 0 for other kinds.
  virtual uint32_t size() const = 0;
  // Always false; callers use size().
  virtual bool empty() const = 0;
  // The node's kind; SE_VALUE_NULL without node.
  virtual _SE_VALUE_TYPE_E GetType() const = 0;
  // A root value releases its tree and forgets the node; an inner value is left as it is.
  virtual void clear() = 0;

  // On an object: a new value over the first member called name, or fallback itself when there is none;
  // on anything else null. The caller deletes a returned value that is not the fallback.
  virtual SE_Value* get(const char* name, const SE_Value* fallback) const = 0;
  // On an array: a new value over element index, or fallback itself beyond the last; else null.
  virtual SE_Value* get(uint32_t index, const SE_Value* fallback) const = 0;
  // On an object or array: a new iterator over its children (an object's children are its labels);
  // else null. The caller deletes it.
  virtual SE_ValueIterator* getIterator() const = 0;

  // Replace the node's content. The text is stored as given (callers pass JSON-escaped text). Out of
  // memory turns the node into a null node and answers SE_JSON_NO_MEMORY.
  virtual SE::SE_Result SetString(const CSE_UAL_Desc8* text) = 0;
  virtual SE::SE_Result SetInt(const int32_t& v) = 0;
  virtual SE::SE_Result SetUInt(const uint32_t& v) = 0;
  virtual SE::SE_Result SetBool(const uint8_t& v) = 0;  // 1 true, anything else false
  // This value must be an object: adds name (copied) with member's node as its value.
  virtual SE::SE_Result SetValue(const char* name, const SE_Value* member) = 0;
  // This value must be an array: appends element's node.
  virtual SE::SE_Result Insert(const SE_Value* element) = 0;

  _JSON_Node* GetNode() const { return m_pNode; }

  // A new root value of that kind (strings and numbers with the empty text); null for an unknown kind or
  // when memory fails.
  static SE_Value* CreateValueInstance(const _SE_VALUE_TYPE_E& kind);
  // A new value over node, as get and the iterators hand out (it owns the tree only when node is a root);
  // null for a null node or when memory fails.
  static SE_Value* CreateValueOver(_JSON_Node* node);

 protected:
  explicit SE_Value(_JSON_Node* node) : m_pNode(node) {}
  _JSON_Node* m_pNode = nullptr;
};

class SE_ValueIterator {
 public:
  virtual ~SE_ValueIterator() = default;
  // A new value over the current node (the caller deletes it); the iterator moves on. Null at the end.
  virtual SE_Value* GetNextValue() = 0;
  // With a chunked-parse context: start at that context's batch first item. With null: back to the first
  // node (SE_JSON_FAIL when there is none).
  virtual SE::SE_Result ReSet(const void* context) = 0;
};

class SE_JSON_Parser {
 public:
  // Parses a whole document: *out = a new root value; SE_JSON_FAIL for null arguments or a text that is
  // not one complete, well-formed document (*out untouched); SE_JSON_NO_MEMORY.
  SE::SE_Result SE_Parse(const CSE_UAL_Desc8& text, SE_Value** out);

  // Feeds one chunk of length bytes of a document; *context (null at the start) keeps the parse between
  // calls and *value receives the value to read. maxItems > 0 turns on batch reading. Results:
  //  SE_JSON_OK            the document is complete; *value stands for the root (or, with batches, for
  //                        the item array); delete it, then SE_FreeParseContext(context, 1) - or, when
  //                        *value is not a root, SE_FreeParseContext(context, 0) releases the tree.
  //  SE_JSON_INCOMPLETE    chunk accepted, a value has been handed out, no full batch yet
  //  SE_JSON_BATCH_READY   chunk accepted and at least maxItems items are complete in this batch
  //  SE_JSON_NO_MEMORY     not complete and nothing to hand out yet (also a memory failure)
  //  SE_JSON_MALFORMED     the tree, *value and the context were released; both pointers are null
  //  SE_JSON_STOPPED       illegal character, bad structure, memory: the caller frees the context
  //  SE_JSON_FAIL          null arguments, or no context could be made
  // A zero byte inside the chunk is an illegal character.
  SE::SE_Result SE_ParseFragment(const char* chunk, uint32_t length, void** context, SE_Value** value,
                                 uint32_t maxItems);
  // The same for a zero-terminated chunk.
  SE::SE_Result SE_ParseFragment(const char* chunk, void** context, SE_Value** value, uint32_t maxItems);
  // Frees a parse context; unless keepTree is 1 the whole tree it built is released too.
  SE::SE_Result SE_FreeParseContext(void* context, const uint8_t& keepTree);

  // Writes the tree below value's node as compact text: *text is zero-terminated platform-layer memory
  // the caller frees with SE_OSAL::ISE_OSAL_Memory::SE_Free; optionally its length in *length.
  SE::SE_Result SE_WriteJSON(const SE_Value* value, char** text, uint32_t* length = nullptr);
};

// The integer readings of SE_Value::asInt and asUInt, for code that walks nodes itself.
SE::SE_Result SE_JSONNodeAsInt(const _JSON_Node* node, int32_t& out);
SE::SE_Result SE_JSONNodeAsUInt(const _JSON_Node* node, uint32_t& out);

class SE_JSON_Helper {
 public:
  // Member name of object as text / as integer: 0; 0x80020001 null argument; 0x80020000 missing member,
  // object not an object, or a member that does not convert.
  static SE::SE_Result ExtractKeyAsStringA(const SE_Value* object, const char* name, CSE_UAL_Desc8& out);
  static SE::SE_Result ExtractKeyAsInt(const SE_Value* object, const char* name, int32_t& out);
};

}  // namespace SE_Json
