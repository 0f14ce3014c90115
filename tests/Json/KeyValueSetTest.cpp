// Key-value sets and key-value property sets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Json/KeyValuePropSet.h"
#include "Json/KeyValueSet.h"
#include "UAL/UALResults.h"
#include "support/KeyTable.h"

namespace {

using SE_Json::SE_JSON_Parser;
using SE_Json::SE_Value;
using namespace SE_UAL;

using SE_KeyTableTest::kBound;
// Ids 10-20, bound 21; 19 the play-to size limit of a capabilities reply.
const auto kTable = SE_KeyTableTest::KeyTable("capabilities:playto:maxsizeinmb");

std::unique_ptr<SE_Value> Json(const std::string& doc) {
  SE_JSON_Parser p;
  SE_Value* v = nullptr;
  EXPECT_EQ(p.SE_Parse(CSE_UAL_Desc8(doc.c_str()), &v), SE_Json::SE_JSON_OK) << doc;
  return std::unique_ptr<SE_Value>(v);
}

// Holds a set (one reference) and installs the test table.
struct Set {
  CSE_KeyValueSet* s = nullptr;
  explicit Set(CSE_KeyValueSet* set) : s(set) {
    if (s) s->SetLocalKeyDetails(kTable.data(), kBound);
  }
  Set(const std::string& doc, int32_t childKind = 0, int32_t ownKind = 0)
      : Set(CSE_KeyValueSet::GetInstance(Json(doc).get(), childKind, ownKind)) {}
  ~Set() {
    if (s) s->ReleaseRef();
  }
  CSE_KeyValueSet* operator->() const { return s; }
  std::string Written() const {
    CSE_UAL_Desc8 out("<nothing>");
    s->GetJSONQuery(out);
    return out.Data();
  }
};

std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : "<null>"; }

TEST(KeyValueSet, KeyTableBoundsAndFlags) {
  Set s("{\"text\":\"t\",\"secret\":\"s\"}");
  ASSERT_TRUE(s.s);
  CSE_UAL_Desc8 out("keep");
  EXPECT_EQ(s->GetKeyValue(20u, out), SE_UAL_OK);  // one below the bound
  EXPECT_EQ(Text(out), "t");
  EXPECT_EQ(s->GetKeyValue(21u, out), SE_UAL_FAIL);  // the bound itself
  EXPECT_EQ(s->GetKeyValue(9u, out), SE_UAL_FAIL);   // below row 0
  EXPECT_EQ(s->GetKeyValue(14u, out), SE_UAL_BAD_ARG);  // flag 0x10
  EXPECT_EQ(s->SetKeyValue(14u, CSE_UAL_Desc8("x")), SE_UAL_BAD_ARG);
  Set bare(SE_MakeKeyValueSet(0));
  bare->SetLocalKeyDetails(nullptr, 0);
  CSE_KeyValueSet* noTable = SE_MakeKeyValueSet(0);
  EXPECT_EQ(noTable->GetKeyValue(10u, out), SE_UAL_FAIL);
  noTable->ReleaseRef();
  EXPECT_EQ(Text(out), "t");
}

TEST(KeyValueSet, PathKeysBothShapes) {
  Set nested("{\"config\":{\"sessiontimeout\":30},\"x\":1}");
  uint32_t v = 0;
  EXPECT_EQ(nested->GetKeyValue(11u, v), SE_UAL_OK);
  EXPECT_EQ(v, 30u);
  Set flat("{\"config\":5}");
  EXPECT_EQ(flat->GetKeyValue(11u, v), SE_UAL_OK);
  EXPECT_EQ(v, 5u);

  Set caps("{\"capabilities\":{\"playto\":{\"maxsizeinmb\":100}},\"caps\":{\"flags\":6},\"flags\":5}");
  ISE_KeyValueSet* playto = nullptr;
  ASSERT_EQ(caps->GetKeyValue(19u, playto), SE_UAL_OK);
  uint32_t max = 0;
  EXPECT_EQ(CSE_KeyValueSet::FromInterface(playto)->GetKeyValue(CSE_UAL_Desc8("maxsizeinmb"), max), SE_UAL_OK);
  EXPECT_EQ(max, 100u);
  playto->ReleaseRef();
  uint8_t flag = 9;
  EXPECT_EQ(caps->GetKeyValue(16u, flag), SE_UAL_OK);  // 6 & 4
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(caps->GetKeyValue(17u, flag), SE_UAL_OK);  // 5 & 2
  EXPECT_EQ(flag, 0);
}

TEST(KeyValueSet, ReadingByNameTable) {
  Set s("{\"f\":false,\"t\":\"false\",\"y\":\"Y\",\"ly\":\"y\",\"e\":\"\",\"zero\":0,\"one\":1,\"twelve\":12,"
        "\"n\":null,\"o\":{\"a\":1},\"s\":\"15abc\"}");
  ASSERT_TRUE(s.s);
  struct FlagCase {
    const char* name;
    SE::SE_Result result;
    uint8_t value;
  };
  const FlagCase flags[] = {
      {"f", SE_UAL_NOT_FOUND, 7}, {"t", SE_UAL_OK, 0},    {"y", SE_UAL_OK, 1},    {"ly", SE_UAL_BAD_ARG, 7},
      {"e", SE_UAL_NOT_FOUND, 7}, {"zero", SE_UAL_NOT_FOUND, 7}, {"one", SE_UAL_OK, 1}, {"n", SE_UAL_FAIL, 7},
      {"o", SE_UAL_FAIL, 7},      {"missing", SE_UAL_BAD_ARG, 7},
  };
  for (const auto& c : flags) {
    SCOPED_TRACE(c.name);
    uint8_t out = 7;
    EXPECT_EQ(s->GetKeyValue(CSE_UAL_Desc8(c.name), out), c.result);
    EXPECT_EQ(out, c.value);
  }
  struct TextCase {
    const char* name;
    SE::SE_Result result;
    const char* value;
  };
  const TextCase texts[] = {
      {"zero", SE_UAL_NOT_FOUND, "keep"}, {"twelve", SE_UAL_OK, "12"}, {"one", SE_UAL_OK, "1"},
      {"f", SE_UAL_NOT_FOUND, "keep"},    {"o", SE_UAL_BAD_ARG, "keep"}, {"n", SE_UAL_BAD_ARG, "keep"},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.name);
    CSE_UAL_Desc8 out("keep");
    EXPECT_EQ(s->GetKeyValue(CSE_UAL_Desc8(c.name), out), c.result);
    EXPECT_EQ(Text(out), c.value);
  }
  int32_t n = 0;
  EXPECT_EQ(s->GetKeyValue(CSE_UAL_Desc8("s"), n), SE_UAL_OK);
  EXPECT_EQ(n, 15);
  EXPECT_EQ(s->GetKeyValue(CSE_UAL_Desc8("e"), n), SE_UAL_NOT_FOUND);
  ISE_KeyValueSet* sub = nullptr;
  EXPECT_EQ(s->GetKeyValue(CSE_UAL_Desc8("n"), sub), SE_UAL_BAD_ARG);  // JSON null is not a set
  _KEY_VALUE_DATA_TYPE_E kind;
  EXPECT_EQ(s->GetKeyType(CSE_UAL_Desc8("n"), kind), SE_UAL_OK);
  EXPECT_EQ(kind, KEY_VALUE_SET);
  EXPECT_EQ(s->GetKeyType(CSE_UAL_Desc8("missing"), kind), SE_UAL_FAIL);
}

TEST(KeyValueSet, StoringByIdFollowsTheFlags) {
  Set s("{\"name\":\"a\",\"count\":1,\"config\":{\"x\":1},\"enabled\":true}");
  // Flags 1 and 5: a number changes nothing and reports success.
  EXPECT_EQ(s->SetKeyValue(10u, 7u), SE_UAL_OK);
  EXPECT_EQ(s->SetKeyValue(11u, 7u), SE_UAL_OK);
  // Flags 2: replaces the member's value.
  EXPECT_EQ(s->SetKeyValue(13u, 42u), SE_UAL_OK);
  EXPECT_EQ(s->SetKeyValue(12u, static_cast<uint8_t>(0)), SE_UAL_OK);
  EXPECT_EQ(s.Written(), "{\"name\":\"a\",\"count\":42,\"config\":{\"x\":1},\"enabled\":0}");
  // Text replaces by name, whatever the kind was.
  EXPECT_EQ(s->SetKeyValue(15u, CSE_UAL_Desc8("flat")), SE_UAL_OK);
  EXPECT_EQ(s.Written(), "{\"name\":\"a\",\"count\":42,\"config\":\"flat\",\"enabled\":0}");
  Set other("{\"name\":\"a\"}");
  EXPECT_EQ(other->SetKeyValue(13u, 1u), SE_UAL_BAD_ARG);  // members, but none of that name
  Set empty(SE_MakeKeyValueSet(0));
  EXPECT_EQ(empty->SetKeyValue(13u, 1u), SE_UAL_FAIL);      // no members at all
  EXPECT_EQ(empty->SetKeyValue(10u, CSE_UAL_Desc8("x")), SE_UAL_FAIL);
}

// The answer of reading a path key into a set, by the shape of the document.
TEST(KeyValueSet, PathIntoASet) {
  const _KEY_VALUE_KEY_TABLE_X paths[] = {
      {1, "outer:inner", 6},
      {2, "capabilities:playto:maxsizeinmb", 5},
      {3, "outer::inner", 4},  // an empty name ends the path: "outer"
  };
  struct Case {
    const char* doc;
    uint32_t id;
    SE::SE_Result result;
    const char* answer;  // the answered set written as JSON
  };
  const Case cases[] = {
      {R"({"outer":{"inner":{"k":1}}})", 1, SE_UAL_OK, R"({"k":1})"},
      {R"({"outer":{"inner":[{"k":1},{"k":2}]}})", 1, SE_UAL_OK, R"([{"k":1},{"k":2}])"},
      // The last name holds a value: the set holding it.
      {R"({"outer":{"inner":"text"}})", 1, SE_UAL_OK, R"({"inner":"text"})"},
      {R"({"capabilities":{"playto":{"maxsizeinmb":100}}})", 2, SE_UAL_OK, R"({"maxsizeinmb":100})"},
      {R"({"outer":{"k":1}})", 3, SE_UAL_OK, R"({"k":1})"},
      // Paths that do not exist answer nothing (not the last set reached).
      {R"({"x":1})", 1, SE_UAL_BAD_ARG, ""},
      {R"({"outer":{"other":1}})", 1, SE_UAL_BAD_ARG, ""},
      {R"({"outer":5})", 1, SE_UAL_BAD_ARG, ""},
      {R"({"outer":"text","inner":{"k":1}})", 1, SE_UAL_BAD_ARG, ""},
      {R"({"outer":{"inner":null}})", 1, SE_UAL_BAD_ARG, ""},
      {R"({"outer":{"inner":[]},"n":0})", 1, SE_UAL_BAD_ARG, ""},
      {R"({"capabilities":{"playto":{"other":1}}})", 2, SE_UAL_BAD_ARG, ""},
      {R"({"capabilities":{"playto":7}})", 2, SE_UAL_BAD_ARG, ""},
      {R"({"x":1})", 3, SE_UAL_BAD_ARG, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.doc) + " id " + std::to_string(c.id));
    CSE_KeyValueSet* s = CSE_KeyValueSet::GetInstance(Json(c.doc).get(), 0, 0);
    ASSERT_NE(s, nullptr);
    s->SetLocalKeyDetails(paths, 4);
    auto* const untouched = static_cast<ISE_KeyValueSet*>(s);
    ISE_KeyValueSet* out = untouched;
    EXPECT_EQ(s->GetKeyValue(c.id, out), c.result);
    if (c.result == SE_UAL_OK) {
      ASSERT_NE(out, nullptr);
      CSE_UAL_Desc8 written("<nothing>");
      CSE_KeyValueSet::FromInterface(out)->GetJSONQuery(written);
      EXPECT_EQ(Text(written), c.answer);
      out->ReleaseRef();
    } else {
      EXPECT_EQ(out, untouched);
    }
    s->ReleaseRef();
  }
}

// Empty arrays and objects inside a document fill like any other member, wherever they stand; only a
// document that is itself empty gives no set.
TEST(KeyValueSet, EmptyListsAndObjectsInsideADocument) {
  struct Case {
    const char* doc;
    const char* written;  // null: the factory gives nothing
  };
  const Case cases[] = {
      {R"({"a":1,"list":[]})", R"({"a":1,"list":null})"},
      {R"({"list":[],"a":1})", R"({"list":null,"a":1})"},
      {R"({"a":1,"o":{}})", R"({"a":1,"o":null})"},
      {R"({"o":{"in":[]}})", R"({"o":{"in":null}})"},
      {R"({"membertavraboxes":{"membertavrabox":[]}})", R"({"membertavraboxes":{"membertavrabox":null}})"},
      {R"({"l":[{"x":1},{}]})", R"({"l":[{"x":1}]})"},  // an empty element writes nothing
      {R"({"l":[[]]})", R"({"l":[]})"},
      {R"([{}])", R"([])"},
      {R"([])", nullptr},
      {R"({})", nullptr},
      // What the set cannot hold still fails as the last member.
      {R"({"a":1,"n":[1,2]})", nullptr},
      {R"({"a":0.5})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    CSE_KeyValueSet* s = CSE_KeyValueSet::GetInstance(Json(c.doc).get(), 0, 0);
    if (!c.written) {
      EXPECT_EQ(s, nullptr);
      if (s) s->ReleaseRef();
      continue;
    }
    ASSERT_NE(s, nullptr);
    CSE_UAL_Desc8 out("<nothing>");
    s->GetJSONQuery(out);
    EXPECT_EQ(Text(out), c.written);
    s->ReleaseRef();
  }
  // The empty member keeps its name at kind 0.
  Set ok("{\"a\":1,\"list\":[]}");
  ASSERT_TRUE(ok.s);
  _KEY_VALUE_DATA_TYPE_E kind;
  ASSERT_EQ(ok->GetKeyType(18u, kind), SE_UAL_OK);
  EXPECT_EQ(kind, KEY_VALUE_NONE);
}

TEST(KeyValueSet, FillingFromJson) {
  _KEY_VALUE_DATA_TYPE_E kind;

  // An array of numbers is left out (kind 0); an array of strings becomes a list of text sets.
  Set arrays("{\"nums\":[1,2],\"strs\":[\"x\",\"y\"]}");
  ASSERT_TRUE(arrays.s);
  EXPECT_EQ(arrays->GetKeyType(CSE_UAL_Desc8("nums"), kind), SE_UAL_OK);
  EXPECT_EQ(kind, KEY_VALUE_NONE);
  ISE_KeyValueSet* strs = nullptr;
  ASSERT_EQ(arrays->GetKeyValue(CSE_UAL_Desc8("strs"), strs), SE_UAL_OK);
  EXPECT_EQ(strs->Size(), 2u);
  ISE_KeyValueSet* y = strs->Get(1);
  ASSERT_NE(y, nullptr);
  CSE_UAL_Desc8 text;
  EXPECT_EQ(y->GetText(text), SE_UAL_OK);
  EXPECT_EQ(Text(text), "y");
  EXPECT_EQ(y->GetType(), KEY_VALUE_BASE_TEXT);
  y->ReleaseRef();
  strs->ReleaseRef();
  EXPECT_EQ(arrays.Written(), "{\"nums\":null,\"strs\":[\"x\",\"y\"]}");

  // Numbers that do not read as unsigned integers fail; a repeated name reads its first value.
  EXPECT_EQ(CSE_KeyValueSet::GetInstance(Json("{\"a\":0.5}").get(), 0, 0), nullptr);
  Set dup("{\"a\":1,\"a\":2,\"b\":true}");
  EXPECT_EQ(dup.Written(), "{\"a\":1,\"a\":1,\"b\":true}");
  // Top-level kinds.
  EXPECT_EQ(CSE_KeyValueSet::GetInstance(Json("[1]").get(), 0, 0), nullptr);
  Set top("[\"only\"]");
  ASSERT_TRUE(top.s);
  EXPECT_EQ(top.Written(), "[\"only\"]");
  // Texts keep their bytes: a document read and written again is unchanged.
  const std::string doc = "{\"n\":\"a\\\"b\\\\c\\u00e9\\n\",\"o\":{\"k\":[{\"x\":\"1\"},{\"y\":2}]},\"t\":false}";
  Set round(doc);
  EXPECT_EQ(round.Written(), doc);
}

// Names and texts filled from a document belong to the sets: a nested set outlives its parent and the
// tree, a set filled again forgets its old members, and texts stored later replace the filled ones.
TEST(KeyValueSet, FilledTextsOutliveTheTreeAndTheParent) {
  ISE_KeyValueSet* inner = nullptr;
  {
    Set outer("{\"name\":\"outer\",\"o\":{\"name\":\"inner \\u00e9\",\"empty\":\"\",\"n\":7}}");
    ASSERT_TRUE(outer.s);
    ASSERT_EQ(outer->GetKeyValue(CSE_UAL_Desc8("o"), inner), SE_UAL_OK);
  }
  CSE_UAL_Desc8 text("previous");
  EXPECT_EQ(CSE_KeyValueSet::FromInterface(inner)->GetKeyValue(CSE_UAL_Desc8("name"), text), SE_UAL_OK);
  EXPECT_EQ(Text(text), "inner \\u00e9");
  EXPECT_EQ(CSE_KeyValueSet::FromInterface(inner)->GetKeyValue(CSE_UAL_Desc8("empty"), text), SE_UAL_OK);
  EXPECT_EQ(Text(text), "");
  uint32_t number = 0;
  EXPECT_EQ(CSE_KeyValueSet::FromInterface(inner)->GetKeyValue(CSE_UAL_Desc8("empty"), number), SE_UAL_NOT_FOUND);
  inner->ReleaseRef();

  Set set("{\"name\":\"first\",\"count\":3}");
  ASSERT_TRUE(set.s);
  EXPECT_EQ(set->SetKeyValue(10, CSE_UAL_Desc8("new \"one\"")), SE_UAL_OK);
  EXPECT_EQ(set.Written(), "{\"name\":\"new \\\"one\\\"\",\"count\":3}");
  EXPECT_EQ(set->SetSEValue(Json("{\"text\":\"again\"}").get(), 0), SE_Json::SE_JSON_OK);
  EXPECT_EQ(set.Written(), "{\"text\":\"again\"}");
  EXPECT_EQ(set->GetKeyValue(20, text), SE_UAL_OK);
  EXPECT_EQ(Text(text), "again");
  EXPECT_EQ(set->GetKeyValue(10, text), SE_UAL_BAD_ARG);
}

TEST(KeyValueSet, DeepestDocumentFillsAndWritesBack) {
  // The parser's nesting bound also bounds the recursion of filling and building.
  std::string doc;
  for (uint32_t i = 0; i + 1 < SE_Json::kJSONMaxNesting; ++i) doc += (i % 2 ? "[" : "{\"a\":");
  doc += "{\"x\":1}";
  for (uint32_t i = SE_Json::kJSONMaxNesting - 1; i-- > 0;) doc += (i % 2 ? "]" : "}");
  Set deep(doc);
  ASSERT_TRUE(deep.s);
  EXPECT_EQ(deep.Written(), doc);
}

TEST(KeyValueSet, AppendingMembersAndElements) {
  Set s(SE_MakeKeyValueSet(0));
  EXPECT_EQ(s.Written(), "<nothing>");
  EXPECT_EQ(s->AppendKeyValue(10u, CSE_UAL_Desc8("dev")), SE_UAL_OK);
  EXPECT_EQ(s->AppendKeyValue(13u, 3u), SE_UAL_OK);
  Set inner(SE_MakeKeyValueSet(0));
  inner->AppendKeyValue(20u, CSE_UAL_Desc8("in"));
  EXPECT_EQ(s->AppendKeyValue(15u, inner.s), SE_UAL_OK);
  EXPECT_EQ(s->AppendKeyValue(10u, CSE_UAL_Desc8("again")), SE_UAL_OK);
  EXPECT_EQ(s.Written(), "{\"name\":\"dev\",\"count\":3,\"config\":{\"text\":\"in\"},\"name\":\"again\"}");
  // An id that fails the look-up adds nothing (no nameless member).
  EXPECT_EQ(s->AppendKeyValue(99u, 1u), SE_UAL_FAIL);
  EXPECT_EQ(s->AppendKeyValue(14u, CSE_UAL_Desc8("x")), SE_UAL_BAD_ARG);
  EXPECT_EQ(s->AppendKeyValue(10u, static_cast<ISE_KeyValueSet*>(nullptr)), SE_UAL_FAIL);
  EXPECT_EQ(s->Size(), 4u);
  EXPECT_TRUE(s->IsList());
  EXPECT_TRUE(s->IsEmpty());  // members only
  EXPECT_EQ(s->GetIterator(), nullptr);

  // Elements grow by ten.
  std::string doc = "[";
  for (int i = 0; i < 12; ++i) doc += (i ? ",{\"i\":" : "{\"i\":") + std::to_string(i) + "}";
  Set list(doc + "]");
  ASSERT_TRUE(list.s);
  EXPECT_EQ(list->Size(), 12u);
  EXPECT_EQ(list->ElementCapacity(), 12u);
  EXPECT_EQ(list->Append(inner.s), SE_UAL_OK);
  EXPECT_EQ(list->Size(), 13u);
  EXPECT_EQ(list->ElementCapacity(), 22u);
  Set fresh(SE_MakeKeyValueSet(0));
  EXPECT_EQ(fresh->Append(inner.s), SE_UAL_OK);
  EXPECT_EQ(fresh->ElementCapacity(), 10u);
  EXPECT_FALSE(fresh->IsEmpty());
}

TEST(KeyValueSet, IteratorOverThreeElements) {
  Set s("[{\"i\":0},{\"i\":1},{\"i\":2}]");
  ISE_KeyValueIterator* it = s->GetIterator();
  ASSERT_NE(it, nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t i = 0; i < 3; ++i) {
      ISE_KeyValueSet* e = it->GetNextValue();
      ASSERT_NE(e, nullptr);
      uint32_t v = 99;
      CSE_KeyValueSet::FromInterface(e)->GetKeyValue(CSE_UAL_Desc8("i"), v);
      EXPECT_EQ(v, i);
      e->ReleaseRef();
      if (pass == 1) break;  // after ReSet it starts again at element 0
    }
    if (pass == 0) {
      EXPECT_EQ(it->GetNextValue(), nullptr);
    }
    it->ReSet();
  }
  it->ReleaseRef();
  // Kind 3 walks nested members by position.
  CSE_KeyValueSet* indexed = CSE_KeyValueSet::GetInstance(Json("{\"a\":{\"x\":1},\"b\":2}").get(), 0, 3);
  ASSERT_NE(indexed, nullptr);
  ISE_KeyValueSet* a = indexed->Get(0);
  EXPECT_NE(a, nullptr);
  if (a) a->ReleaseRef();
  EXPECT_EQ(indexed->Get(1), nullptr);
  ISE_KeyValueIterator* mit = indexed->GetIterator();
  EXPECT_NE(mit, nullptr);
  if (mit) mit->ReleaseRef();
  indexed->ReleaseRef();
}

TEST(KeyValueSet, CallerTextIsEscapedForJsonBodies) {
  Set s(SE_MakeKeyValueSet(0));
  const std::string nasty = "My \"TV\" \\ room\",\"admin\":true,\"x\":\"\n";
  ASSERT_EQ(s->AppendKeyValue(10u, CSE_UAL_Desc8(nasty.c_str())), SE_UAL_OK);
  ASSERT_EQ(s->AppendKeyValue(20u, CSE_UAL_Desc8("plain")), SE_UAL_OK);
  ASSERT_EQ(s->SetKeyValue(20u, CSE_UAL_Desc8("a\\b")), SE_UAL_OK);
  std::string body = s.Written();
  // The body parses and holds exactly the two members that were appended.
  Set back(body);
  ASSERT_TRUE(back.s) << body;
  EXPECT_EQ(back->Size(), 2u);
  CSE_UAL_Desc8 name;
  ASSERT_EQ(back->GetKeyValue(10u, name), SE_UAL_OK);
  EXPECT_EQ(Text(name), "My \\\"TV\\\" \\\\ room\\\",\\\"admin\\\":true,\\\"x\\\":\\\"\\n");
  _KEY_VALUE_DATA_TYPE_E kind;
  EXPECT_EQ(back->GetKeyType(CSE_UAL_Desc8("admin"), kind), SE_UAL_FAIL);
  CSE_UAL_Desc8 t;
  ASSERT_EQ(back->GetKeyValue(20u, t), SE_UAL_OK);
  EXPECT_EQ(Text(t), "a\\\\b");
  // A text set.
  Set text(SE_MakeKeyValueSet(0));
  EXPECT_EQ(text->SetText(CSE_UAL_Desc8("")), SE_UAL_FAIL);
  EXPECT_EQ(text->SetText(CSE_UAL_Desc8("q\"")), SE_UAL_OK);
  CSE_UAL_Desc8 bare("keep");
  EXPECT_EQ(text->GetJSONQuery(bare), SE_Json::SE_JSON_FAIL);  // a lone string is no document
  Set list(SE_MakeKeyValueSet(0));
  list->Append(text.s);
  EXPECT_EQ(list.Written(), "[\"q\\\"\"]");
  EXPECT_EQ(text->SetType(3), SE_UAL_FAIL);  // kind is 1 now
}

TEST(KeyValueSet, InterfaceIds) {
  Set plain(SE_MakeKeyValueSet(0));
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(plain->SE_GetOtherInterface(SE_IID::KeyValueSet, &out), SE_UAL_OK);
  EXPECT_EQ(out, static_cast<ISE_KeyValueSet*>(plain.s));
  static_cast<ISE_KeyValueSet*>(out)->ReleaseRef();
  EXPECT_EQ(plain->SE_GetOtherInterface(SE_IID::KeyValuePropSet, &out), SE_UAL_BAD_ARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(plain->SE_GetOtherInterface(SE_IID::KeyValueSet, nullptr), SE_UAL_FAIL);
  ISE_KeyValueSet* made = nullptr;
  ASSERT_EQ(ISE_KeyValueSet::GetInstance(&made, 2), SE_UAL_OK);
  EXPECT_EQ(made->SE_GetOtherInterface(SE_IID::KeyValuePropSet, &out), SE_UAL_OK);
  static_cast<CSE_KeyValuePropSet*>(out)->ReleaseRef();
  EXPECT_EQ(made->SE_RefCount(), 1);
  made->ReleaseRef();
  EXPECT_EQ(ISE_KeyValueSet::GetInstance(nullptr, 0), SE_UAL_FAIL);
}

// Property sets: the table maps id 1 to "from" and id 2 to "to".
const _KEY_VALUE_KEY_TABLE_X kQueryTable[] = {{1, "from", 1}, {2, "to", 1}, {3, "hidden", 0x10}};

struct PropSet {
  CSE_KeyValuePropSet* s = CSE_KeyValuePropSet::GetInstance();
  PropSet() { s->SetLocalKeyDetails(kQueryTable, 4); }
  ~PropSet() { s->ReleaseRef(); }
  CSE_KeyValuePropSet* operator->() const { return s; }
  std::pair<SE::SE_Result, std::string> Query() const {
    CSE_UAL_Desc8 out("old");
    SE::SE_Result r = s->GetRestQuery(out);
    return {r, Text(out)};
  }
};

TEST(KeyValuePropSet, QueryRendering) {
  {
    PropSet p;
    p->SetKeyValue(1u, CSE_UAL_Desc8("x y"));
    p->SetKeyValue(2u, 15u);
    EXPECT_EQ(p.Query(), std::make_pair(CSE_KeyValuePropSet::kQueryRendered, std::string("from=x%20y&to=15")));
  }
  {
    PropSet p;  // storage order, not key order
    p->SetKeyValue(2u, 15u);
    p->SetKeyValue(1u, CSE_UAL_Desc8("x y"));
    EXPECT_EQ(p.Query().second, "to=15&from=x%20y");
  }
  {
    PropSet p;
    p->SetKeyValue(1u, CSE_UAL_Desc8("x"));
    p->SetKeyValue(1u, CSE_UAL_Desc8("y"));
    CSE_UAL_Desc8 out;
    EXPECT_EQ(p->GetKeyValue(1u, out), SE_UAL_OK);
    EXPECT_EQ(Text(out), "x");
    EXPECT_EQ(p.Query().second, "from=x&from=y");
  }
  {
    PropSet p;
    p->SetKeyValue(1u, 4294967295u);
    p->SetKeyValue(2u, static_cast<uint8_t>(2));
    uint8_t flag = 0;
    EXPECT_EQ(p->GetKeyValue(2u, flag), SE_UAL_OK);
    EXPECT_EQ(flag, 1);
    int32_t signedValue = 0;
    EXPECT_EQ(p->GetKeyValue(1u, signedValue), SE_UAL_OK);
    EXPECT_EQ(signedValue, -1);
    EXPECT_EQ(p.Query().second, "from=-1&to=2");
  }
  {
    PropSet p;  // an empty value stops the query
    p->SetKeyValue(1u, CSE_UAL_Desc8(""));
    p->SetKeyValue(2u, 1u);
    EXPECT_EQ(p.Query(), std::make_pair(CSE_KeyValuePropSet::kQueryEmptyValue, std::string("from=&")));
  }
  {
    PropSet p;
    EXPECT_EQ(p.Query(), std::make_pair(SE_UAL_FAIL, std::string("")));
    p->SetKeyValue(1u, CSE_UAL_Desc8("a&b=c"));
    p->SetKeyValue(3u, 1u);
    EXPECT_EQ(p.Query(), std::make_pair(SE_UAL_BAD_ARG, std::string("from=a%26b%3dc&")));
  }
  {
    PropSet p;
    p->SetKeyValue(9u, 1u);  // outside the table
    EXPECT_EQ(p.Query().first, SE_UAL_FAIL);
  }
}

TEST(KeyValuePropSet, ReadingEntries) {
  PropSet p;
  p->SetKeyValue(1u, 5u);
  CSE_UAL_Desc8 out("keep");
  EXPECT_EQ(p->GetKeyValue(1u, out), SE_UAL_FAIL);  // a number read as text
  EXPECT_EQ(Text(out), "keep");
  EXPECT_EQ(p->GetKeyValue(2u, out), SE_UAL_BAD_ARG);  // never stored
  ISE_KeyValueSet* set = nullptr;
  EXPECT_EQ(p->GetKeyValue(1u, set), SE_UAL_FAIL);
  // Filled from JSON, a property set keeps its members for the name operations and the JSON writer.
  CSE_KeyValueSet* filled = CSE_KeyValueSet::GetInstance(Json("{\"a\":{\"b\":\"c\"}}").get(), 2, 2);
  ASSERT_NE(filled, nullptr);
  void* ps = nullptr;
  EXPECT_EQ(filled->SE_GetOtherInterface(SE_IID::KeyValuePropSet, &ps), SE_UAL_OK);
  static_cast<CSE_KeyValuePropSet*>(ps)->ReleaseRef();
  ISE_KeyValueSet* a = nullptr;
  ASSERT_EQ(filled->GetKeyValue(CSE_UAL_Desc8("a"), a), SE_UAL_OK);
  EXPECT_EQ(a->SE_GetOtherInterface(SE_IID::KeyValuePropSet, &ps), SE_UAL_OK);  // nested of the child kind
  static_cast<CSE_KeyValuePropSet*>(ps)->ReleaseRef();
  a->ReleaseRef();
  CSE_UAL_Desc8 json;
  EXPECT_EQ(filled->GetJSONQuery(json), SE_Json::SE_JSON_OK);
  EXPECT_EQ(Text(json), "{\"a\":{\"b\":\"c\"}}");
  filled->ReleaseRef();
}

}  // namespace
