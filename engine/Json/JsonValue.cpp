/*
 * Puts handles over tree nodes, so that callers can read, build, parse and write JSON without
 * handling nodes. Ownership follows the parent link: a handle over a parentless node deletes the
 * tree with itself, one over a child is only a view, and hanging a node into another tree turns
 * its handle from owner into view. Handles hold plain pointers, so delete the views before the
 * root's handle. A chunked parse keeps its state in a context carried from call to call; the
 * caller frees it unless a malformed document already has.
 */
#include "Json/JsonValue.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "Base/Base.h"
#include "OSAL/Memory.h"
#include "UAL/UALResults.h"

namespace SE_Json {
namespace {

using Mem = SE_OSAL::ISE_OSAL_Memory;

uint32_t CountChildren(const _JSON_Node* n) {
  uint32_t c = 0;
  for (const _JSON_Node* k = n->child; k; k = k->next) ++c;
  return c;
}

bool IsHexDigit(char c, uint32_t& d) {
  if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
  else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
  else return false;
  return true;
}

// strtol(text, 16) with the 32-bit result wrapping around instead of saturating.
int32_t ParseHex(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  uint32_t d = 0;
  // The prefix is skipped only when a hex digit follows it; "0xg" reads the single 0 and stops at
  // the x. The digit stored in d here is overwritten by the loop.
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && IsHexDigit(s[2], d)) s += 2;
  uint32_t v = 0;
  while (IsHexDigit(*s, d)) {
    v = v * 16 + d;
    ++s;
  }
  // Unsigned arithmetic makes the wrap well defined: "1FFFFFFFF" leaves 0xFFFFFFFF, which is -1,
  // and "-1" ends at the same bits.
  if (neg) v = 0u - v;
  return static_cast<int32_t>(v);
}

SE::SE_Result KindAsInt(const _JSON_Node* n, int32_t& out) {
  if (n && n->type == EJSONType_True) out = 1;
  else if (n && n->type == EJSONType_False) out = 0;
  else return SE_JSON_FAIL;
  return SE_JSON_OK;
}

class CSE_ValueIterator final : public SE_ValueIterator {
 public:
  explicit CSE_ValueIterator(_JSON_Node* first) : m_pCurrent(first), m_pFirst(first) {}
  SE_Value* GetNextValue() override;
  // With a parse context the iterator moves to the first item of the current batch and remembers
  // it as its new start; without one it rewinds to the remembered start. A context whose batch is
  // still empty also gives success, and GetNextValue then returns null.
  SE::SE_Result ReSet(const void* context) override {
    if (context) {
      m_pFirst = m_pCurrent = static_cast<const sJSONParsingContext*>(context)->batchFirstItem;
      return SE_JSON_OK;
    }
    m_pCurrent = m_pFirst;
    return m_pFirst ? SE_JSON_OK : SE_JSON_FAIL;
  }

 private:
  _JSON_Node* m_pCurrent;
  _JSON_Node* m_pFirst;
};

class CSE_Value final : public SE_Value {
 public:
  explicit CSE_Value(_JSON_Node* node) : SE_Value(node) {}
  ~CSE_Value() override { clear(); }

  SE::SE_Result asString(CSE_UAL_Desc8& out) const override {
    if (!m_pNode || !m_pNode->text) return SE_JSON_FAIL;
    out = "";
    out.Append(m_pNode->text, static_cast<uint32_t>(std::strlen(m_pNode->text)));
    return SE_JSON_OK;
  }

  SE::SE_Result asInt(int32_t& out) const override { return SE_JSONNodeAsInt(m_pNode, out); }

  SE::SE_Result asUInt(uint32_t& out) const override { return SE_JSONNodeAsUInt(m_pNode, out); }

  SE::SE_Result asBool(uint8_t& out) const override {
    if (!m_pNode) return SE_JSON_FAIL;
    if (m_pNode->text) {
      out = static_cast<uint8_t>(CSE_UAL_Desc8::SE_Atoi(m_pNode->text) & 0xff);
      // As in SE_JSONNodeAsInt, a result of 0 counts only when the text is exactly "0"; the test
      // runs on the low byte, and out is written even on failure.
      return (out == 0 && std::strcmp(m_pNode->text, "0") != 0) ? SE_JSON_FAIL : SE_JSON_OK;
    }
    int32_t v = 0;
    if (FromKind(v) != SE_JSON_OK) return SE_JSON_FAIL;
    out = static_cast<uint8_t>(v);
    return SE_JSON_OK;
  }

  SE::SE_Result asHexInt(int32_t& out) const override {
    if (!m_pNode) return SE_JSON_FAIL;
    if (m_pNode->text) {
      out = ParseHex(m_pNode->text);
      return SE_JSON_OK;
    }
    return FromKind(out);
  }

  bool isNull() const override { return Is(EJSONType_Null); }
  bool isBool() const override { return Is(EJSONType_True) || Is(EJSONType_False); }
  bool isInt() const override { return Is(EJSONType_Number); }
  bool isUInt() const override {
    return Is(EJSONType_Number) && m_pNode->text && CSE_UAL_Desc8::SE_Atoi(m_pNode->text) >= 0;
  }
  bool isIntegral() const override { return Is(EJSONType_Number) || isBool(); }
  bool isString() const override { return Is(EJSONType_String); }
  bool isArray() const override { return Is(EJSONType_Array); }
  bool isObject() const override { return Is(EJSONType_Object); }

  uint32_t size() const override {
    if (!isArray() && !isObject()) return 0;
    // A non-zero completed count saves the walk over the children.
    const uint32_t completed = SE_JSONCompleted(m_pNode);
    return completed ? completed : CountChildren(m_pNode);
  }
  bool empty() const override { return false; }
  _SE_VALUE_TYPE_E GetType() const override {
    // The cast holds only while both enums number their kinds alike; CreateValueInstance relies on
    // the same match. A handle without a node reports the null kind here, yet isNull answers false
    // for it.
    return m_pNode ? static_cast<_SE_VALUE_TYPE_E>(m_pNode->type) : SE_VALUE_NULL;
  }

  void clear() override {
    // Only a parentless node is deleted; a view keeps its node. The parent link is read here, so
    // the node must still exist when its handle is destroyed.
    if (m_pNode && !m_pNode->parent) {
      SE_DeleteJSONTree(m_pNode);
      m_pNode = nullptr;
    }
  }

  SE_Value* get(const char* name, const SE_Value* fallback) const override {
    if (!isObject() || !name) return nullptr;
    _JSON_Node* label = SE_FindFirst_JSONNode(m_pNode, name);
    // A label whose value has not arrived yet, as in a chunked parse, counts as absent. The
    // fallback comes back as the same object, not a copy, whereas a found member gets a new handle
    // that the caller deletes.
    if (!label || !label->child) return const_cast<SE_Value*>(fallback);
    return SE_MakeUnique<CSE_Value>(label->child).release();
  }

  SE_Value* get(uint32_t index, const SE_Value* fallback) const override {
    if (!isArray()) return nullptr;
    _JSON_Node* n = m_pNode->child;
    // Each call walks from the first element, so visiting a long array by index takes quadratic
    // time; getIterator does it in one pass.
    for (uint32_t i = 0; n && i < index; ++i) n = n->next;
    if (!n) return const_cast<SE_Value*>(fallback);
    return SE_MakeUnique<CSE_Value>(n).release();
  }

  // For an object the iterator yields the labels, so asString on its handles gives member names.
  // An empty container still gets an iterator, whose first GetNextValue returns null.
  SE_ValueIterator* getIterator() const override {
    if (!isArray() && !isObject()) return nullptr;
    return SE_MakeUnique<CSE_ValueIterator>(m_pNode->child).release();
  }

  // The bytes go into the tree as given, so the caller escapes them first. A descriptor without
  // data sets an empty text.
  SE::SE_Result SetString(const CSE_UAL_Desc8* text) override {
    if (!text || !m_pNode) return SE_JSON_FAIL;
    return SetText(EJSONType_String, text->Data(), text->Data() ? text->Length() : 0);
  }
  SE::SE_Result SetInt(const int32_t& v) override {
    if (!m_pNode) return SE_JSON_FAIL;
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 bytes hold any
    // result.
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%d", v);
    return SetText(EJSONType_Number, buf, static_cast<uint32_t>(n));
  }
  SE::SE_Result SetUInt(const uint32_t& v) override {
    if (!m_pNode) return SE_JSON_FAIL;
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%u", v);
    return SetText(EJSONType_Number, buf, static_cast<uint32_t>(n));
  }
  SE::SE_Result SetBool(const uint8_t& v) override {
    if (!m_pNode) return SE_JSON_FAIL;
    m_pNode->type = v == 1 ? EJSONType_True : EJSONType_False;
    // Readers look at the text before the kind, so an old number left here would hide the new true
    // or false.
    SE_ClearJSONNodeText(m_pNode);
    return SE_JSON_OK;
  }

  // On success the member's node gets a parent and its handle becomes a view; on failure the
  // handle keeps owning the node. Insert follows the same rule.
  SE::SE_Result SetValue(const char* name, const SE_Value* member) override {
    if (!name || !member || !member->GetNode() || !isObject()) return SE_JSON_FAIL;
    return SE_InsertPair(m_pNode, name, member->GetNode()) == JSON_RESULT_SUCCESS ? SE_JSON_OK : SE_JSON_FAIL;
  }
  SE::SE_Result Insert(const SE_Value* element) override {
    if (!element || !element->GetNode() || !isArray()) return SE_JSON_FAIL;
    return SE_InsertChild(m_pNode, element->GetNode()) == JSON_RESULT_SUCCESS ? SE_JSON_OK : SE_JSON_FAIL;
  }

 private:
  bool Is(EJSON_DataType t) const { return m_pNode && m_pNode->type == t; }

  SE::SE_Result FromKind(int32_t& out) const { return KindAsInt(m_pNode, out); }

  // The kind changes only once the text is stored. If memory fails, the old text is dropped too
  // and the node becomes null, so the previous value cannot pass for the new one.
  SE::SE_Result SetText(EJSON_DataType type, const char* bytes, uint32_t n) {
    if (!SE_SetJSONNodeText(m_pNode, bytes, n)) {
      SE_ClearJSONNodeText(m_pNode);
      m_pNode->type = EJSONType_Null;
      return SE_JSON_NO_MEMORY;
    }
    m_pNode->type = type;
    return SE_JSON_OK;
  }
};

SE_Value* CSE_ValueIterator::GetNextValue() {
  if (!m_pCurrent) return nullptr;
  SE_Value* v = SE_MakeUnique<CSE_Value>(m_pCurrent).release();
  // Stepping on only after a handle was made lets the caller retry the same item when memory
  // fails; null therefore means either the end or no memory.
  if (v) m_pCurrent = m_pCurrent->next;
  return v;
}

// Releases the tree of a parse, the value handed out for it and the context.
void DiscardParse(sJSONParsingContext* ctx, SE_Value** value) {
  // The root is found first, while the cursor's nodes still exist. The handle goes before the tree
  // because its destructor reads its node's parent link.
  _JSON_Node* root = SE_JSONContextRoot(ctx);
  if (value && *value) {
    const _JSON_Node* n = (*value)->GetNode();
    if (n && n == root) root = nullptr;  // the value owns the tree and releases it
    delete *value;
    *value = nullptr;
  }
  SE_DeleteJSONTree(root);
  SE_ReleaseJSONParserText(ctx);
  Mem::SE_Free(ctx);
}

}  // namespace

SE_Value* SE_Value::CreateValueInstance(const _SE_VALUE_TYPE_E& kind) {
  if (kind < SE_VALUE_STRING || kind > SE_VALUE_NULL) return nullptr;
  _JSON_Node* n = SE_CreateJSONValue(static_cast<EJSON_DataType>(kind));
  if (!n) return nullptr;
  // An empty text is set at once because asString fails on a node without text. Until a handle
  // exists the node belongs to this function, so each failure path deletes it.
  if ((kind == SE_VALUE_STRING || kind == SE_VALUE_NUMBER) && !SE_SetJSONNodeText(n, "", 0)) {
    SE_DeleteJSONTree(n);
    return nullptr;
  }
  SE_Value* v = SE_MakeUnique<CSE_Value>(n).release();
  if (!v) SE_DeleteJSONTree(n);
  return v;
}

SE::SE_Result SE_JSONNodeAsInt(const _JSON_Node* node, int32_t& out) {
  if (!node) return SE_JSON_FAIL;
  if (node->text) {
    out = CSE_UAL_Desc8::SE_Atoi(node->text);
    // Zero is accepted only when spelled "0", which tells it from text that does not convert; "00"
    // fails too. out is already overwritten by then.
    return (out == 0 && std::strcmp(node->text, "0") != 0) ? SE_JSON_FAIL : SE_JSON_OK;
  }
  return KindAsInt(node, out);
}

SE::SE_Result SE_JSONNodeAsUInt(const _JSON_Node* node, uint32_t& out) {
  int32_t v = 0;
  SE::SE_Result r = SE_JSONNodeAsInt(node, v);
  // A text that fails to convert still stores its result, as asInt does. Negative numbers wrap: -1
  // becomes 4294967295.
  if (SE::SE_Succeeded(r) || (node && node->text)) out = static_cast<uint32_t>(v);
  return r;
}

// A parentless node passes into the new handle's ownership; if null comes back, the caller still
// has the node.
SE_Value* SE_Value::CreateValueOver(_JSON_Node* node) {
  return node ? SE_MakeUnique<CSE_Value>(node).release() : nullptr;
}

SE::SE_Result SE_JSON_Parser::SE_Parse(const CSE_UAL_Desc8& text, SE_Value** out) {
  if (!text.Data() || !out) return SE_JSON_FAIL;
  _JSON_Node* root = nullptr;
  if (SE_Parse_JSON_Complete(&root, text.Data(), text.Length()) != JSON_RESULT_SUCCESS) return SE_JSON_FAIL;
  SE_Value* v = SE_MakeUnique<CSE_Value>(root).release();
  if (!v) {
    SE_DeleteJSONTree(root);
    return SE_JSON_NO_MEMORY;
  }
  *out = v;
  return SE_JSON_OK;
}

// Start with a null *context and pass the same context and value pointers with each chunk. The new
// context is stored before parsing, so the caller can free it whatever the result.
SE::SE_Result SE_JSON_Parser::SE_ParseFragment(const char* chunk, uint32_t length, void** context,
                                               SE_Value** value, uint32_t maxItems) {
  if (!chunk || !context || !value) return SE_JSON_FAIL;
  auto* ctx = static_cast<sJSONParsingContext*>(*context);
  if (!ctx) {
    ctx = static_cast<sJSONParsingContext*>(Mem::SE_Alloc(sizeof(sJSONParsingContext)));
    if (!ctx) return SE_JSON_FAIL;
    SE_InitJSONParser(ctx);
    *context = ctx;
  }
  const bool items = maxItems != 0;
  // The parser is not told maxItems, so one chunk may complete more items than that, hence >=. The
  // reset must come before parsing, which adds to these counts.
  if (items && ctx->batchCount >= maxItems) {
    // The previous call handed out a full batch: the next one starts here.
    if (ctx->batchFirstItem && ctx->batchFirstItem->parent) SE_JSONSetCompleted(ctx->batchFirstItem->parent, 0);
    ctx->batchFirstItem = nullptr;
    ctx->batchCount = 0;
  }
  switch (SE_Parse_JSON_Fragment(ctx, chunk, length)) {
    case JSON_RESULT_INCOMPLETE:
      if (!*value) {
        // The chunk has been consumed even though this code is returned: go on with the next
        // chunk, do not repeat this one. In batch mode the value covers the array holding the
        // items, not the root.
        if (!items || !ctx->batchFirstItem) return SE_JSON_NO_MEMORY;
        *value = SE_MakeUnique<CSE_Value>(ctx->batchFirstItem->parent).release();
        if (!*value) return SE_JSON_NO_MEMORY;
      }
      return (items && ctx->batchCount >= maxItems) ? SE_JSON_BATCH_READY : SE_JSON_INCOMPLETE;
    case JSON_RESULT_COMPLETE:
      // A value handed out earlier stays as it is, even if it covers only the batch array.
      if (!*value) {
        _JSON_Node* root = SE_JSONContextRoot(ctx);
        if (!root) return SE_JSON_NO_MEMORY;
        *value = SE_MakeUnique<CSE_Value>(root).release();
        if (!*value) return SE_JSON_NO_MEMORY;
      }
      return SE_JSON_OK;
    case JSON_RESULT_MALFORMED:
      DiscardParse(ctx, value);
      *context = nullptr;
      return SE_JSON_MALFORMED;
    // The caller still holds the context and has to free it.
    default:
      return SE_JSON_STOPPED;
  }
}

SE::SE_Result SE_JSON_Parser::SE_ParseFragment(const char* chunk, void** context, SE_Value** value,
                                               uint32_t maxItems) {
  return SE_ParseFragment(chunk, chunk ? static_cast<uint32_t>(std::strlen(chunk)) : 0, context, value, maxItems);
}

SE::SE_Result SE_JSON_Parser::SE_FreeParseContext(void* context, const uint8_t& keepTree) {
  if (!context) return SE_JSON_FAIL;
  auto* ctx = static_cast<sJSONParsingContext*>(context);
  // Pass 1 when a handle over the root exists, since both would delete the tree, or when that
  // handle is already gone, since climbing from the cursor would then read freed nodes.
  if (keepTree != 1) SE_DeleteJSONTree(SE_JSONContextRoot(ctx));
  SE_ReleaseJSONParserText(ctx);
  Mem::SE_Free(ctx);
  return SE_JSON_OK;
}

SE::SE_Result SE_JSON_Parser::SE_WriteJSON(const SE_Value* value, char** text, uint32_t* length) {
  if (!value || !text || !value->GetNode()) return SE_JSON_FAIL;
  char* out = nullptr;
  if (SE_ConvertTreeToString(value->GetNode(), &out, length) != JSON_RESULT_SUCCESS) return SE_JSON_FAIL;
  *text = out;
  return SE_JSON_OK;
}

SE::SE_Result SE_JSON_Helper::ExtractKeyAsStringA(const SE_Value* object, const char* name, CSE_UAL_Desc8& out) {
  if (!object || !name) return SE_UAL::SE_UAL_BAD_ARG;
  // With a null fallback the result is either null or a fresh handle, so deleting it is right;
  // being a view, it leaves the member in the tree.
  std::unique_ptr<SE_Value> v(object->get(name, nullptr));
  if (!v) return SE_UAL::SE_UAL_FAIL;
  SE::SE_Result r = v->asString(out);
  v.reset();
  return SE::SE_Failed(r) ? SE_UAL::SE_UAL_FAIL : SE_UAL::SE_UAL_OK;
}

// A missing member and one that does not convert give the same failure code, and in the second
// case out may have changed.
SE::SE_Result SE_JSON_Helper::ExtractKeyAsInt(const SE_Value* object, const char* name, int32_t& out) {
  if (!object || !name) return SE_UAL::SE_UAL_BAD_ARG;
  std::unique_ptr<SE_Value> v(object->get(name, nullptr));
  if (!v) return SE_UAL::SE_UAL_FAIL;
  SE::SE_Result r = v->asInt(out);
  v.reset();
  return SE::SE_Failed(r) ? SE_UAL::SE_UAL_FAIL : SE_UAL::SE_UAL_OK;
}

}  // namespace SE_Json
