// Whole JSON documents: the node-level parser, the value layer over the same text, and the writer. A
// document that parses is written, parsed again and written again: the second text must equal the first
// (the writer keeps every text as it stood, so writing is a fixed point), and both layers must agree.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "Json/JsonBaseParser.h"
#include "Json/JsonValue.h"
#include "OSAL/Memory.h"

using namespace SE_Json;
using Mem = SE_OSAL::ISE_OSAL_Memory;

namespace {

// Reads every value below v through the accessors, as callers do; bounded by the tree itself.
void Walk(const SE_Value* v, uint32_t depth) {
  CSE_UAL_Desc8 text;
  int32_t i = 0;
  uint32_t u = 0;
  uint8_t b = 0;
  v->asString(text);
  v->asInt(i);
  v->asUInt(u);
  v->asBool(b);
  v->asHexInt(i);
  (void)(v->isNull() + v->isBool() + v->isInt() + v->isUInt() + v->isIntegral() + v->isString());
  if (!v->isArray() && !v->isObject()) return;
  FUZZ_CHECK(depth <= kJSONMaxNesting);
  std::unique_ptr<SE_ValueIterator> it(v->getIterator());
  FUZZ_CHECK(it);
  while (SE_Value* child = it->GetNextValue()) {
    std::unique_ptr<SE_Value> owned(child);
    if (depth >= 64) continue;  // the walk stays shallow; the parser's own bound is tested elsewhere
    if (!v->isObject()) {
      Walk(child, depth + 1);
      continue;
    }
    // An object's children are its labels, each with the member's value below it; a look-up by the name
    // finds that value or the one of an earlier member of the same name.
    const _JSON_Node* label = child->GetNode();
    FUZZ_CHECK(label && label->type == EJSONType_String && label->text && label->child);
    std::unique_ptr<SE_Value> member(v->get(label->text, nullptr));
    FUZZ_CHECK(member && member->GetNode() && member->GetNode()->parent &&
               strcmp(member->GetNode()->parent->text, label->text) == 0);
    if (member->GetNode() == label->child) Walk(member.get(), depth + 1);
  }
  if (v->isArray()) {
    std::unique_ptr<SE_Value> first(v->get(0u, nullptr));
    FUZZ_CHECK(static_cast<bool>(first) == (v->GetNode()->child != nullptr));
  }
}

// The text of a tree, or empty when the writer fails.
std::string Write(const _JSON_Node* root) {
  char* text = nullptr;
  uint32_t length = 0;
  if (SE_ConvertTreeToString(root, &text, &length) != JSON_RESULT_SUCCESS) return std::string();
  std::string out(text, length);
  FUZZ_CHECK(strlen(text) == length);
  Mem::SE_Free(text);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  _JSON_Node* root = nullptr;
  int32_t r = SE_Parse_JSON_Complete(&root, text, static_cast<uint32_t>(size));

  SE_JSON_Parser parser;
  SE_Value* value = nullptr;
  SE::SE_Result vr = parser.SE_Parse(CSE_UAL_Desc8(text, static_cast<uint32_t>(size)), &value);
  std::unique_ptr<SE_Value> owned(value);
  // Both layers agree on what is a document (a memory failure aside).
  if (r != JSON_RESULT_NO_MEMORY && vr != SE_JSON_NO_MEMORY) FUZZ_CHECK((r == JSON_RESULT_SUCCESS) == (vr == SE_JSON_OK));
  if (r != JSON_RESULT_SUCCESS) {
    FUZZ_CHECK(root == nullptr);
    return 0;
  }
  FUZZ_CHECK(root != nullptr);
  FUZZ_CHECK(root->type == EJSONType_Object || root->type == EJSONType_Array);

  const std::string first = Write(root);
  FUZZ_CHECK(!first.empty());
  _JSON_Node* again = nullptr;
  FUZZ_CHECK(SE_Parse_JSON_Complete(&again, first.data(), static_cast<uint32_t>(first.size())) == JSON_RESULT_SUCCESS);
  FUZZ_CHECK(Write(again) == first);
  SE_DeleteJSONTree(again);
  SE_DeleteJSONTree(root);

  if (owned) {
    Walk(owned.get(), 0);
    char* written = nullptr;
    uint32_t length = 0;
    FUZZ_CHECK(parser.SE_WriteJSON(owned.get(), &written, &length) == SE_JSON_OK);
    FUZZ_CHECK(std::string(written, length) == first);
    Mem::SE_Free(written);
  }
  return 0;
}
