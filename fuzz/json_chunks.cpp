// JSON fed in chunks cut at fuzzer-chosen points, as HTTP bodies arrive. The node-level parse of the
// chunks must end exactly as the parse of the whole text does (same result; the same tree, compared
// through the writer). The same chunks also go through the value layer the way the JSON HTTP request
// manager feeds a reply, batches of array items filling key-value sets included; without batches its
// document must equal the whole parse too.
//
// Input: byte 0 picks the chunk sizes and the batch size, byte 1 seeds the cut points, the rest is the
// document.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Json/JsonBaseParser.h"
#include "Json/JsonValue.h"
#include "Json/KeyValueSet.h"
#include "OSAL/Memory.h"

using namespace SE_Json;
using Mem = SE_OSAL::ISE_OSAL_Memory;

namespace {

std::string Write(const _JSON_Node* root) {
  char* text = nullptr;
  uint32_t length = 0;
  if (!root || SE_ConvertTreeToString(root, &text, &length) != JSON_RESULT_SUCCESS) return std::string();
  std::string out(text, length);
  Mem::SE_Free(text);
  return out;
}

// Chunk lengths covering n bytes: up to 2^(mode & 7) bytes each, some of them empty.
std::vector<uint32_t> Cuts(uint32_t n, uint8_t mode, uint8_t seed) {
  std::vector<uint32_t> cuts;
  const uint32_t most = 1u << (mode & 7);
  uint32_t x = 0x9e3779b9u ^ seed;
  for (uint32_t at = 0; at < n;) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    uint32_t len = x % (most + 1);
    if (len > n - at) len = n - at;
    cuts.push_back(len);
    at += len;
  }
  return cuts;
}

// What the JSON HTTP request manager does with a batch: the items from the batch's first on fill a set.
void DeliverBatch(SE_Value* root, void* context) {
  ISE_KeyValueSet* set = nullptr;
  if (SE::SE_Failed(ISE_KeyValueSet::GetInstance(&set, 0))) return;
  if (root && root->isArray()) {
    std::unique_ptr<SE_ValueIterator> it(root->getIterator());
    std::unique_ptr<SE_Value> first;
    if (it && SE::SE_Succeeded(it->ReSet(context))) first.reset(it->GetNextValue());
    if (first) CSE_KeyValueSet::FromInterface(set)->SetSEValue(root, 0, first.get());
  }
  CSE_UAL_Desc8 query;
  CSE_KeyValueSet::FromInterface(set)->GetJSONQuery(query);
  set->ReleaseRef();
}

void ReleaseJson(SE_JSON_Parser& parser, SE_Value*& root, void*& context) {
  if (root) {
    const bool ownsTree = !root->GetNode() || !root->GetNode()->parent;
    delete root;
    root = nullptr;
    if (context) parser.SE_FreeParseContext(context, ownsTree ? 1 : 0);
  } else if (context) {
    parser.SE_FreeParseContext(context, 0);
  }
  context = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 20)) return 0;
  const uint8_t mode = data[0];
  const char* doc = reinterpret_cast<const char*>(data + 2);
  const uint32_t n = static_cast<uint32_t>(size - 2);
  const std::vector<uint32_t> cuts = Cuts(n, mode, data[1]);

  _JSON_Node* whole = nullptr;
  const int32_t wholeResult = SE_Parse_JSON_Complete(&whole, doc, n);
  const std::string wholeText = Write(whole);
  SE_DeleteJSONTree(whole);

  // Node level.
  sJSONParsingContext ctx;
  SE_InitJSONParser(&ctx);
  int32_t r = JSON_RESULT_INCOMPLETE;
  uint32_t at = 0;
  for (uint32_t len : cuts) {
    r = SE_Parse_JSON_Fragment(&ctx, doc + at, len);
    at += len;
    if (r != JSON_RESULT_INCOMPLETE && r != JSON_RESULT_COMPLETE) break;
  }
  // The body has ended: a text that never began its document is malformed, as in the whole parse.
  if (r == JSON_RESULT_INCOMPLETE && ctx.state == 0) r = JSON_RESULT_MALFORMED;
  SE_ReleaseJSONParserText(&ctx);
  _JSON_Node* root = SE_JSONContextRoot(&ctx);
  if (wholeResult != JSON_RESULT_NO_MEMORY && r != JSON_RESULT_NO_MEMORY) {
    FUZZ_CHECK((wholeResult == JSON_RESULT_SUCCESS ? JSON_RESULT_COMPLETE : wholeResult) == r);
    if (r == JSON_RESULT_COMPLETE) FUZZ_CHECK(Write(root) == wholeText);
  }
  SE_DeleteJSONTree(root);

  // Value layer, as the reply reader of the JSON HTTP request manager.
  static const uint32_t kBatchSizes[] = {0, 1, 2, 5};
  const uint32_t maxItems = kBatchSizes[(mode >> 3) & 3];
  SE_JSON_Parser parser;
  void* context = nullptr;
  SE_Value* value = nullptr;
  bool complete = false, over = false, batched = false;
  at = 0;
  for (uint32_t len : cuts) {
    const char* chunk = doc + at;
    at += len;
    if (len == 0 || over) continue;  // the manager never feeds an empty chunk
    const SE::SE_Result vr = parser.SE_ParseFragment(chunk, len, &context, &value, maxItems);
    if (vr == SE_JSON_BATCH_READY) {
      batched = true;
      DeliverBatch(value, context);
    } else if (vr == SE_JSON_OK) {
      complete = true;
    } else if (vr == SE_JSON_MALFORMED) {
      FUZZ_CHECK(context == nullptr && value == nullptr);
      complete = false;
      over = true;
    } else if (vr == SE_JSON_STOPPED) {
      complete = false;
      ReleaseJson(parser, value, context);
      over = true;
    }
  }
  if (complete && value) {
    if (batched) {
      DeliverBatch(value, context);
    } else {
      ISE_KeyValueSet* set = nullptr;
      if (SE::SE_Succeeded(ISE_KeyValueSet::GetInstance(&set, 0))) {
        CSE_KeyValueSet::FromInterface(set)->SetSEValue(value, 0);
        set->ReleaseRef();
      }
    }
    if (maxItems == 0 && wholeResult == JSON_RESULT_SUCCESS) {
      char* text = nullptr;
      uint32_t length = 0;
      FUZZ_CHECK(parser.SE_WriteJSON(value, &text, &length) == SE_JSON_OK);
      FUZZ_CHECK(std::string(text, length) == wholeText);
      Mem::SE_Free(text);
    }
  }
  if (maxItems == 0 && wholeResult == JSON_RESULT_SUCCESS && !cuts.empty()) FUZZ_CHECK(complete);
  ReleaseJson(parser, value, context);
  return 0;
}
