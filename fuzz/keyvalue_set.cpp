// Key-value sets: filling from a parsed document (every kind of set and of nested set), reading through a
// key table with plain names, paths and masks, reading by member name and position, storing caller text,
// and the two query writers. Whatever the document and the caller text, the JSON writer's output must
// parse as JSON and give back the caller's text in escaped form, and the URL query writer's output must be
// URL-safe and decode to the caller's text.
//
// Input: byte 0 holds the kinds of set (own kind in bits 0-1, nested kind in bits 2-3); then the caller's
// text and a member name, each ended by a byte 0x01; the rest is the document.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "Json/JsonBaseParser.h"
#include "Json/JsonEscape.h"
#include "Json/JsonValue.h"
#include "Json/KeyValuePropSet.h"
#include "Json/KeyValueSet.h"
#include "../tests/support/KeyTable.h"

using namespace SE_Json;

namespace {

using SE_KeyTableTest::kBound;
// Ids 10-20; 19 a path four levels deep.
const auto kTable = SE_KeyTableTest::KeyTable("a:b:c:d");

std::string Str(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

// The written query must be one JSON document.
void CheckWritten(const CSE_KeyValueSet* set) {
  CSE_UAL_Desc8 out("<none>");
  SE::SE_Result r = set->GetJSONQuery(out);
  if (SE::SE_Failed(r) || Str(out) == "<none>") return;
  _JSON_Node* root = nullptr;
  FUZZ_CHECK(SE_Parse_JSON_Complete(&root, out.Data(), out.Length()) == JSON_RESULT_SUCCESS);
  SE_DeleteJSONTree(root);
}

// Every read of one key (an id or a member name), in every form; the reads must not change the set.
template <typename Key>
void ReadEveryForm(const CSE_KeyValueSet* set, const Key& key) {
  CSE_UAL_Desc8 text;
  int32_t i = 0;
  uint32_t u = 0;
  uint8_t b = 0;
  _KEY_VALUE_DATA_TYPE_E kind;
  set->GetKeyValue(key, text);
  set->GetKeyValue(key, i);
  set->GetKeyValue(key, u);
  set->GetKeyValue(key, b);
  set->GetKeyType(key, kind);
  ISE_KeyValueSet* nested = nullptr;
  if (SE::SE_Succeeded(set->GetKeyValue(key, nested)) && nested) nested->ReleaseRef();
}

// Every read by id, in every form.
void ReadAll(const CSE_KeyValueSet* set) {
  for (uint32_t id = 9; id <= kBound; ++id) ReadEveryForm(set, id);
}

// Walks elements by position and by iterator, a few levels down.
void Walk(const CSE_KeyValueSet* set, uint32_t depth) {
  CSE_UAL_Desc8 text;
  set->GetText(text);
  (void)(set->IsList() + set->IsEmpty() + set->GetType());
  const uint32_t n = set->Size();
  for (uint32_t i = 0; i <= n && i < 64; ++i)
    if (ISE_KeyValueSet* e = set->Get(i)) {
      if (depth < 8) Walk(CSE_KeyValueSet::FromInterface(e), depth + 1);
      e->ReleaseRef();
    }
  if (ISE_KeyValueIterator* it = set->GetIterator()) {
    for (uint32_t i = 0; i < 64; ++i) {
      ISE_KeyValueSet* e = it->GetNextValue();
      if (!e) break;
      e->ReleaseRef();
    }
    it->ReSet();
    it->ReleaseRef();
  }
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The URL query of one text entry: "name=" and the encoded text, which must decode to the text.
void CheckRestQuery(const std::string& text) {
  CSE_KeyValuePropSet* set = CSE_KeyValuePropSet::GetInstance();
  if (!set) return;
  set->SetLocalKeyDetails(kTable.data(), kBound);
  set->SetKeyValue(10u, CSE_UAL_Desc8(text.data(), static_cast<uint32_t>(text.size())));
  CSE_UAL_Desc8 out;
  SE::SE_Result r = set->GetRestQuery(out);
  const std::string q = Str(out);
  if (r == CSE_KeyValuePropSet::kQueryRendered) {
    FUZZ_CHECK(q.rfind("name=", 0) == 0);
    std::string decoded;
    for (size_t i = 5; i < q.size(); ++i) {
      const char c = q[i];
      if (c == '%') {
        FUZZ_CHECK(i + 2 < q.size() && Hex(q[i + 1]) >= 0 && Hex(q[i + 2]) >= 0);
        decoded += static_cast<char>(Hex(q[i + 1]) * 16 + Hex(q[i + 2]));
        i += 2;
        continue;
      }
      FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 strchr("!'()*-._~/:", c) != nullptr);
      decoded += c;
    }
    FUZZ_CHECK(decoded == text);
  } else {
    FUZZ_CHECK(SE::SE_Failed(r));
  }
  set->ReleaseRef();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  if (size < 1) return 0;
  const int32_t ownKind = data[0] & 3;
  const int32_t childKind = (data[0] >> 2) & 3;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  auto field = [&rest] {
    size_t end = rest.find('\x01');
    std::string f = rest.substr(0, end);
    rest.erase(0, end == std::string::npos ? rest.size() : end + 1);
    return f;
  };
  const std::string text = field();
  const std::string name = field();
  const std::string& doc = rest;
  const CSE_UAL_Desc8 callerText(text.data(), static_cast<uint32_t>(text.size()));

  // A set filled from the document.
  SE_JSON_Parser parser;
  SE_Value* value = nullptr;
  if (SE::SE_Succeeded(parser.SE_Parse(CSE_UAL_Desc8(doc.data(), static_cast<uint32_t>(doc.size())), &value))) {
    std::unique_ptr<SE_Value> root(value);
    if (CSE_KeyValueSet* set = CSE_KeyValueSet::GetInstance(root.get(), childKind, ownKind)) {
      set->SetLocalKeyDetails(kTable.data(), kBound);
      ReadAll(set);
      ReadEveryForm(set, CSE_UAL_Desc8(name.c_str()));
      Walk(set, 0);
      CheckWritten(set);
      // Caller text stored into whatever members the table finds, then written again.
      for (uint32_t id = 10; id < kBound; ++id) {
        set->SetKeyValue(id, callerText);
        set->SetKeyValue(id, static_cast<uint32_t>(text.size()));
        set->SetKeyValue(id, static_cast<uint8_t>(1));
      }
      if (!text.empty()) set->AppendKeyValue(20u, callerText);
      CheckWritten(set);
      std::unique_ptr<SE_Value> tree(set->BuildJSONTree());
      set->ReleaseRef();
    }
  }

  // A set built by hand: the caller's text comes back from the written query in escaped form.
  if (CSE_KeyValueSet* set = SE_MakeKeyValueSet(0)) {
    set->SetLocalKeyDetails(kTable.data(), kBound);
    if (SE::SE_Succeeded(set->AppendKeyValue(10u, callerText))) {
      set->AppendKeyValue(13u, 7u);
      CSE_UAL_Desc8 out;
      if (SE::SE_Succeeded(set->GetJSONQuery(out)) && out.Length() > 0) {
        _JSON_Node* root = nullptr;
        FUZZ_CHECK(SE_Parse_JSON_Complete(&root, out.Data(), out.Length()) == JSON_RESULT_SUCCESS);
        const _JSON_Node* label = SE_FindFirst_JSONNode(root, "name");
        CSE_UAL_Desc8 escaped;
        FUZZ_CHECK(SE_JSON_Escape(callerText, escaped) == SE_JSON_OK);
        FUZZ_CHECK(label && label->child && label->child->type == EJSONType_String);
        FUZZ_CHECK(std::string(label->child->text) == Str(escaped));
        SE_DeleteJSONTree(root);
      }
    }
    set->ReleaseRef();
  }

  CheckRestQuery(text);
  return 0;
}
