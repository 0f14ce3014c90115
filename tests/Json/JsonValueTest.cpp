// Values, parser facade and batch reading.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Json/JsonEscape.h"
#include "Json/JsonValue.h"
#include "OSAL/Memory.h"
#include "UAL/UALResults.h"

namespace {

using namespace SE_Json;

// The expectation doesn't abort, so a rejected document records a failure with its text and the
// caller gets whatever the parser left in v. The parser is a local and is gone on return, while
// the value lives on in the unique_ptr.
std::unique_ptr<SE_Value> Parse(const std::string& doc) {
  SE_JSON_Parser p;
  SE_Value* v = nullptr;
  EXPECT_EQ(p.SE_Parse(CSE_UAL_Desc8(doc.data(), static_cast<uint32_t>(doc.size())), &v), SE_JSON_OK) << doc;
  return std::unique_ptr<SE_Value>(v);
}

// The writer allocates the text and the caller must release it with SE_Free, so the bytes are
// copied by length first. A failed write returns "<error>", which then shows up in the caller's
// comparison.
std::string Write(const SE_Value* v) {
  SE_JSON_Parser p;
  char* text = nullptr;
  uint32_t len = 0;
  if (p.SE_WriteJSON(v, &text, &len) != SE_JSON_OK) return "<error>";
  std::string s(text, len);
  SE_OSAL::ISE_OSAL_Memory::SE_Free(text);
  return s;
}

// Decodes the JSON string escapes a writer produces (test-side check that escaped text reads back as the
// caller's bytes).
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': out += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16)); i += 4; break;
      default: out += c; break;
    }
  }
  return out;
}

TEST(JsonValue, IntegerConversions) {
  // The positions in this array are the index column of the table below, so inserting an element
  // shifts the later cases.
  auto doc = Parse("[0,\"0\",\"abc\",\"00\",12.7,true,false,null,\"15\",4294967297,-2147483649,\"12ab\",{},-3,"
                   "\"256\",\"-0\"]");
  // value is also checked after a failure. Text that doesn't convert leaves 0, while null and an
  // object leave the output at its starting 99. Numbers outside 32 bits wrap: 4294967297 is 2^32 +
  // 1 and gives 1, and -2147483649 gives 2147483647. Trailing letters are dropped ("12ab" gives
  // 12), yet "00" and "-0" fail although "0" converts.
  struct Case {
    uint32_t index;
    SE::SE_Result result;
    int32_t value;
  };
  const Case cases[] = {
      {0, SE_JSON_OK, 0},        {1, SE_JSON_OK, 0},          {2, SE_JSON_FAIL, 0},
      {3, SE_JSON_FAIL, 0},      {4, SE_JSON_OK, 12},         {5, SE_JSON_OK, 1},
      {6, SE_JSON_OK, 0},        {7, SE_JSON_FAIL, 99},       {8, SE_JSON_OK, 15},
      {9, SE_JSON_OK, 1},        {10, SE_JSON_OK, 2147483647}, {11, SE_JSON_OK, 12},
      {12, SE_JSON_FAIL, 99},    {13, SE_JSON_OK, -3},        {14, SE_JSON_OK, 256},
      {15, SE_JSON_FAIL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    std::unique_ptr<SE_Value> v(doc->get(c.index, nullptr));
    ASSERT_TRUE(v);
    int32_t out = 99;
    EXPECT_EQ(v->asInt(out), c.result);
    EXPECT_EQ(out, c.value);
    uint32_t uout = 99;
    // asUInt has to agree with asInt in result and bits, so -3 comes back as 4294967293 with
    // success.
    EXPECT_EQ(v->asUInt(uout), c.result);
    EXPECT_EQ(uout, static_cast<uint32_t>(c.value));
  }
  // asBool keeps the low byte: 256 has none.
  std::unique_ptr<SE_Value> v256(doc->get(14u, nullptr));
  uint8_t b = 7;
  // 256 is 0x100, whose low byte is 0, so the conversion fails even though asInt accepts the same
  // element.
  EXPECT_EQ(v256->asBool(b), SE_JSON_FAIL);
  std::unique_ptr<SE_Value> vt(doc->get(5u, nullptr));
  EXPECT_EQ(vt->asBool(b), SE_JSON_OK);
  EXPECT_EQ(b, 1);
  std::unique_ptr<SE_Value> vneg(doc->get(13u, nullptr));
  // The kind tests look at the sign, unlike asUInt, which accepted this same -3 above.
  EXPECT_TRUE(vneg->isInt());
  EXPECT_FALSE(vneg->isUInt());
}

TEST(JsonValue, HexConversion) {
  auto doc = Parse("[\"ff\",\"0x1F\",\"FFFFFFFF\",\"1FFFFFFFF\",\"zz\",true]");
  // A "0x" prefix is optional. Eight F digits fill 32 bits and read as -1, and a ninth digit still
  // gives -1. "zz" yields 0 with success, where asInt reports failure for text such as "abc", and
  // true counts as 1.
  const int32_t expected[] = {255, 31, -1, -1, 0, 1};
  for (uint32_t i = 0; i < 6; ++i) {
    std::unique_ptr<SE_Value> v(doc->get(i, nullptr));
    int32_t out = 99;
    EXPECT_EQ(v->asHexInt(out), SE_JSON_OK) << i;
    EXPECT_EQ(out, expected[i]) << i;
  }
}

TEST(JsonValue, StringsKeepEscapesAsWritten) {
  auto doc = Parse("{\"a\":\"x\\u00e9\\n\",\"n\":12}");
  CSE_UAL_Desc8 s;
  ASSERT_EQ(SE_JSON_Helper::ExtractKeyAsStringA(doc.get(), "a", s), 0);
  EXPECT_STREQ(s.Data(), "x\\u00e9\\n");
  ASSERT_EQ(SE_JSON_Helper::ExtractKeyAsStringA(doc.get(), "n", s), 0);
  EXPECT_STREQ(s.Data(), "12");
  int32_t n = 0;
  EXPECT_EQ(SE_JSON_Helper::ExtractKeyAsInt(doc.get(), "n", n), 0);
  EXPECT_EQ(n, 12);
  // A missing member and text that isn't a number share one result, while a null object is told
  // apart as a bad argument.
  EXPECT_EQ(SE_JSON_Helper::ExtractKeyAsInt(doc.get(), "missing", n), SE_UAL::SE_UAL_FAIL);
  EXPECT_EQ(SE_JSON_Helper::ExtractKeyAsInt(doc.get(), "a", n), SE_UAL::SE_UAL_FAIL);
  EXPECT_EQ(SE_JSON_Helper::ExtractKeyAsInt(nullptr, "a", n), SE_UAL::SE_UAL_BAD_ARG);
  EXPECT_EQ(doc->asString(s), SE_JSON_FAIL);
}

TEST(JsonValue, NavigationWithFallbacks) {
  auto obj = Parse("{\"a\":[1,2,3],\"b\":[{\"x\":1},{\"y\":2}],\"c\":[1,{}]}");
  // A made-up address that is compared but not dereferenced. It tells "fallback returned" from
  // "null returned", and such results must not go into a unique_ptr, which would delete them.
  SE_Value* fallback = reinterpret_cast<SE_Value*>(0x1234);
  EXPECT_EQ(obj->get("missing", fallback), fallback);
  EXPECT_EQ(obj->get("missing", nullptr), nullptr);
  // get hands out a wrapper that the caller deletes, hence the unique_ptr around real results.
  std::unique_ptr<SE_Value> a(obj->get("a", nullptr));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->get("a", fallback), nullptr);  // by name on an array: null even with a fallback
  EXPECT_EQ(obj->get(0u, fallback), nullptr);  // by index on an object
  EXPECT_EQ(a->size(), 3u);
  EXPECT_EQ(a->get(3u, fallback), fallback);   // index equal to the number of elements
  std::unique_ptr<SE_Value> b(obj->get("b", nullptr));
  EXPECT_EQ(b->size(), 2u);
  EXPECT_EQ(obj->size(), 3u);
  EXPECT_FALSE(obj->empty());

  // An object's iterator walks its labels, whose text is the member name.
  std::unique_ptr<SE_ValueIterator> it(obj->getIterator());
  std::vector<std::string> names;
  // The caller also owns the labels. The name is copied into the vector before its label is
  // deleted, and null ends the walk.
  while (SE_Value* label = it->GetNextValue()) {
    CSE_UAL_Desc8 name;
    label->asString(name);
    names.emplace_back(name.Data());
    delete label;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // Rewinding lets the used-up iterator yield its first label again.
  EXPECT_EQ(it->ReSet(nullptr), SE_JSON_OK);
  std::unique_ptr<SE_Value> first(it->GetNextValue());
  EXPECT_TRUE(first->isString());
  std::unique_ptr<SE_ValueIterator> ait(a->getIterator());
  EXPECT_NE(ait, nullptr);
  std::unique_ptr<SE_Value> one(a->get(0u, nullptr));
  EXPECT_EQ(one->getIterator(), nullptr);

  // Kinds.
  auto kinds = Parse("[\"s\",1,{},[],true,false,null]");
  for (uint32_t i = 0; i < 7; ++i) {
    std::unique_ptr<SE_Value> v(kinds->get(i, nullptr));
    // The elements stand in the order of the enum, from string at 0 to null at 6, so the index
    // doubles as the expected kind.
    EXPECT_EQ(v->GetType(), static_cast<_SE_VALUE_TYPE_E>(i));
  }
}

TEST(JsonValue, BuildersAndOwnership) {
  std::unique_ptr<SE_Value> obj(SE_Value::CreateValueInstance(SE_VALUE_OBJECT));
  SE_Value* num = SE_Value::CreateValueInstance(SE_VALUE_NUMBER);
  ASSERT_TRUE(obj && num);
  EXPECT_EQ(num->SetUInt(4294967295u), SE_JSON_OK);
  EXPECT_EQ(obj->SetValue("n", num), SE_JSON_OK);
  delete num;  // the node now belongs to obj's tree
  std::unique_ptr<SE_Value> arr(SE_Value::CreateValueInstance(SE_VALUE_ARRAY));
  std::unique_ptr<SE_Value> t(SE_Value::CreateValueInstance(SE_VALUE_NULL));
  // The setters replace the kind chosen at creation: a null becomes true here, and a string
  // becomes the number -5 below.
  t->SetBool(1);
  std::unique_ptr<SE_Value> i(SE_Value::CreateValueInstance(SE_VALUE_STRING));
  i->SetInt(-5);
  EXPECT_EQ(arr->Insert(t.get()), SE_JSON_OK);
  EXPECT_EQ(arr->Insert(i.get()), SE_JSON_OK);
  EXPECT_EQ(arr->Insert(i.get()), SE_JSON_FAIL);  // already linked
  EXPECT_EQ(obj->SetValue("a", arr.get()), SE_JSON_OK);
  EXPECT_EQ(arr->SetValue("x", obj.get()), SE_JSON_FAIL);  // not an object
  EXPECT_EQ(obj->Insert(arr.get()), SE_JSON_FAIL);         // not an array
  std::unique_ptr<SE_Value> s(SE_Value::CreateValueInstance(SE_VALUE_STRING));
  CSE_UAL_Desc8 text("plain");
  EXPECT_EQ(s->SetString(&text), SE_JSON_OK);
  EXPECT_EQ(obj->SetValue("s", s.get()), SE_JSON_OK);
  // Linking a value under itself would make the tree a cycle, so it is refused.
  EXPECT_EQ(obj->SetValue("self", obj.get()), SE_JSON_FAIL);
  // Members come out in the order they were set, the refused calls leave no trace, and 4294967295
  // is written unsigned, not as -1.
  EXPECT_EQ(Write(obj.get()), "{\"n\":4294967295,\"a\":[true,-5],\"s\":\"plain\"}");
  EXPECT_EQ(SE_Value::CreateValueInstance(static_cast<_SE_VALUE_TYPE_E>(7)), nullptr);
  arr.reset();  // inner values own nothing (and must go before their tree does)
  t.reset();
  i.reset();
  s.reset();
  // The same text as before shows that deleting the inner wrappers left their nodes in the tree.
  EXPECT_EQ(Write(obj.get()), "{\"n\":4294967295,\"a\":[true,-5],\"s\":\"plain\"}");
  obj->clear();
  // After clear the wrapper has no node, and a value without one reports the null kind.
  EXPECT_EQ(obj->GetNode(), nullptr);
  EXPECT_EQ(obj->GetType(), SE_VALUE_NULL);
}

TEST(JsonValue, EscapedCallerTextRoundTrips) {
  const std::string raw = "say \"hi\" \\ then\n\t\x01 end \xc3\xa9";
  CSE_UAL_Desc8 escaped;
  // Escaping must come before SetString: the writer emits the text as stored, so a raw quote would
  // end the string early.
  ASSERT_EQ(SE_JSON_Escape(raw.data(), static_cast<uint32_t>(raw.size()), escaped), SE_JSON_OK);
  EXPECT_STREQ(escaped.Data(), "say \\\"hi\\\" \\\\ then\\n\\t\\u0001 end \xc3\xa9");
  std::unique_ptr<SE_Value> obj(SE_Value::CreateValueInstance(SE_VALUE_OBJECT));
  std::unique_ptr<SE_Value> s(SE_Value::CreateValueInstance(SE_VALUE_STRING));
  s->SetString(&escaped);
  obj->SetValue("name", s.get());
  std::string body = Write(obj.get());
  auto back = Parse(body);
  CSE_UAL_Desc8 read;
  ASSERT_EQ(SE_JSON_Helper::ExtractKeyAsStringA(back.get(), "name", read), 0);
  // Reading gives the escaped form, which shows that neither writer nor parser added or removed a
  // level of escaping.
  EXPECT_EQ(std::string(read.Data(), read.Length()), std::string(escaped.Data()));
  EXPECT_EQ(Unescape(read.Data()), raw);
  EXPECT_EQ(back->size(), 1u);  // nothing was added by the caller's text
}

TEST(JsonValue, WholeDocumentParsing) {
  SE_JSON_Parser p;
  // A marker address, used to show that a failed parse leaves the output pointer alone.
  SE_Value* v = reinterpret_cast<SE_Value*>(0x1);
  EXPECT_EQ(p.SE_Parse(CSE_UAL_Desc8("{\"a\":1"), &v), SE_JSON_FAIL);
  EXPECT_EQ(v, reinterpret_cast<SE_Value*>(0x1));
  // A lone string is valid JSON text but is refused as a whole document.
  EXPECT_EQ(p.SE_Parse(CSE_UAL_Desc8("\"s\""), &v), SE_JSON_FAIL);
  EXPECT_EQ(p.SE_Parse(CSE_UAL_Desc8(), nullptr), SE_JSON_FAIL);
  CSE_UAL_Desc8 none(static_cast<const char*>(nullptr));
  EXPECT_EQ(p.SE_Parse(none, &v), SE_JSON_FAIL);
}

// Keeps the context and value between chunks. Feed passes their addresses, so the parser can set
// them, and clear them again on malformed input.
struct Chunked {
  SE_JSON_Parser parser;
  void* context = nullptr;
  SE_Value* value = nullptr;
  SE::SE_Result Feed(const std::string& chunk, uint32_t maxItems) {
    return parser.SE_ParseFragment(chunk.data(), static_cast<uint32_t>(chunk.size()), &context, &value, maxItems);
  }
  ~Chunked() {
    // The node is examined before the value is deleted, and the value goes before the context in
    // both branches. A value at the root of its tree pairs with flag 1; a nested one, or none,
    // with flag 0. The parser member outlives this body, so it can still free the context.
    if (value && value->GetNode() && !value->GetNode()->parent) {
      delete value;
      if (context) parser.SE_FreeParseContext(context, 1);
    } else {
      delete value;
      if (context) parser.SE_FreeParseContext(context, 0);
    }
  }
};

TEST(JsonValue, BatchesOfTwoOverFourObjects) {
  for (bool wrapped : {false, true}) {
    SCOPED_TRACE(wrapped);
    Chunked c;
    const std::vector<std::string> chunks = {
        std::string(wrapped ? "{\"list\":" : "") + "[{\"i\":1}", ",{\"i\":2}", ",{\"i\":3}", ",{\"i\":4}",
        wrapped ? "]}" : "]"};
    // With a limit of 2, the second and fourth objects complete a batch, the first and third leave
    // one half full, and the closing bracket ends the document.
    const SE::SE_Result expected[] = {SE_JSON_INCOMPLETE, SE_JSON_BATCH_READY, SE_JSON_INCOMPLETE,
                                      SE_JSON_BATCH_READY, SE_JSON_OK};
    std::vector<int32_t> batchItems;
    for (size_t k = 0; k < chunks.size(); ++k) {
      SE::SE_Result r = c.Feed(chunks[k], 2);
      EXPECT_EQ(r, expected[k]) << k;
      ASSERT_NE(c.value, nullptr);
      EXPECT_TRUE(c.value->isArray());
      if (r == SE_JSON_BATCH_READY) {
        // The size is 2 for the second batch as well, so objects 1 and 2 have left the array by
        // the time 3 and 4 are handed out.
        EXPECT_EQ(c.value->size(), 2u);
        std::unique_ptr<SE_ValueIterator> it(c.value->getIterator());
        // During a chunked parse the iterator is reset with the parse context before it is walked,
        // where a finished tree takes null.
        ASSERT_EQ(it->ReSet(c.context), SE_JSON_OK);
        while (SE_Value* item = it->GetNextValue()) {
          int32_t i = 0;
          SE_JSON_Helper::ExtractKeyAsInt(item, "i", i);
          batchItems.push_back(i);
          delete item;
        }
      }
    }
    EXPECT_EQ(batchItems, (std::vector<int32_t>{1, 2, 3, 4}));
  }
}

TEST(JsonValue, ChunksWithoutBatchesHandOutNothingUntilComplete) {
  Chunked c;
  const std::vector<std::string> chunks = {"{\"a\"", ":[1,", "2]", "}"};
  for (size_t k = 0; k + 1 < chunks.size(); ++k) {
    // With a limit of 0, an unfinished document reports this code instead of SE_JSON_INCOMPLETE,
    // and no value appears until the last brace.
    EXPECT_EQ(c.Feed(chunks[k], 0), SE_JSON_NO_MEMORY);
    EXPECT_EQ(c.value, nullptr);
  }
  EXPECT_EQ(c.Feed(chunks.back(), 0), SE_JSON_OK);
  ASSERT_NE(c.value, nullptr);
  EXPECT_EQ(Write(c.value), "{\"a\":[1,2]}");
}

TEST(JsonValue, MalformedChunkReleasesEverythingAndTheNextStartsAgain) {
  Chunked c;
  // One object meets the limit of 1, so the batch is ready although the array is still open.
  EXPECT_EQ(c.Feed("[{\"i\":1},", 1), SE_JSON_BATCH_READY);
  ASSERT_NE(c.value, nullptr);
  EXPECT_EQ(c.Feed("}", 1), SE_JSON_MALFORMED);
  EXPECT_EQ(c.context, nullptr);
  EXPECT_EQ(c.value, nullptr);
  // The cleared context makes this chunk start a new document, and the limit may differ from the
  // previous call.
  EXPECT_EQ(c.Feed("{\"b\":2}", 0), SE_JSON_OK);
  EXPECT_EQ(Write(c.value), "{\"b\":2}");
}

TEST(JsonValue, StoppedParseKeepsContextForTheCaller) {
  Chunked c;
  EXPECT_EQ(c.Feed("[1,", 0), SE_JSON_NO_MEMORY);
  // The explicit length keeps the zero byte; built from the literal alone, the string would be
  // empty.
  EXPECT_EQ(c.Feed(std::string("\0", 1), 0), SE_JSON_STOPPED);  // a zero byte is an illegal character
  // Unlike after malformed input, the context survives a stop, and here the destructor of c frees
  // it.
  EXPECT_NE(c.context, nullptr);
  // Deep nesting is malformed, and releases the context.
  Chunked d;
  // One bracket more than the permitted depth.
  EXPECT_EQ(d.Feed(std::string(kJSONMaxNesting + 1, '['), 0), SE_JSON_MALFORMED);
  EXPECT_EQ(d.context, nullptr);
  SE_JSON_Parser p;
  EXPECT_EQ(p.SE_FreeParseContext(nullptr, 1), SE_JSON_FAIL);
  EXPECT_EQ(p.SE_ParseFragment(nullptr, 0, &c.context, &c.value, 0), SE_JSON_FAIL);
}

}  // namespace
