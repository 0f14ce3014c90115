// Node-level reader and writer: token rules, parser results, chunked feeding, tree helpers, writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Json/JsonBaseParser.h"
#include "OSAL/Memory.h"

namespace {

using namespace SE_Json;

// Writes a tree to a std::string ("<error N>" on failure).
std::string Write(const _JSON_Node* root) {
  char* text = nullptr;
  uint32_t len = 0;
  int32_t r = SE_ConvertTreeToString(root, &text, &len);
  if (r != JSON_RESULT_SUCCESS) return "<error " + std::to_string(r) + ">";
  std::string s(text, len);
  SE_OSAL::ISE_OSAL_Memory::SE_Free(text);
  return s;
}

// Parses a whole document; returns the result and, on success, the compact rewrite.
int32_t ParseWhole(const std::string& doc, std::string* written = nullptr) {
  _JSON_Node* root = nullptr;
  int32_t r = SE_Parse_JSON_Complete(&root, doc.data(), static_cast<uint32_t>(doc.size()));
  if (r == JSON_RESULT_SUCCESS) {
    EXPECT_NE(root, nullptr);
    if (written) *written = Write(root);
    SE_DeleteJSONTree(root);
  } else {
    EXPECT_EQ(root, nullptr);
  }
  return r;
}

// Feeds doc in the given chunks; returns each chunk's result, and the rewrite of the final tree.
struct Feed {
  std::vector<int32_t> results;
  std::string written;
};
Feed FeedChunks(const std::vector<std::string>& chunks) {
  Feed f;
  sJSONParsingContext ctx;
  SE_InitJSONParser(&ctx);
  for (const auto& c : chunks) f.results.push_back(SE_Parse_JSON_Fragment(&ctx, c.data(), static_cast<uint32_t>(c.size())));
  _JSON_Node* root = SE_JSONContextRoot(&ctx);
  if (!f.results.empty() && f.results.back() == JSON_RESULT_COMPLETE) f.written = Write(root);
  SE_ReleaseJSONParserText(&ctx);
  SE_DeleteJSONTree(root);
  return f;
}

TEST(JsonParser, DocumentTable) {
  struct Case {
    std::string doc;
    int32_t result;
  };
  const Case cases[] = {
      // Valid documents.
      {"{}", JSON_RESULT_SUCCESS},
      {"[]", JSON_RESULT_SUCCESS},
      {" \t\r\n{ \"a\" : 1 }\n ", JSON_RESULT_SUCCESS},
      {"[1,]", JSON_RESULT_SUCCESS},
      {"[01]", JSON_RESULT_SUCCESS},
      {"[-0,0.5,1e+5,1E-2,-12.25e3]", JSON_RESULT_SUCCESS},
      {"[true,false,null]", JSON_RESULT_SUCCESS},
      {"[\"a\nb\"]", JSON_RESULT_SUCCESS},                      // raw line feed kept
      {"[\"\x07\r\xc3\xa9\xff\"]", JSON_RESULT_SUCCESS},        // 0x07, CR and bytes >= 0x80 pass
      {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\uABCD\"]", JSON_RESULT_SUCCESS},
      {"{\"a\":[1,2,{\"b\":null}],\"c\":{\"d\":[]}}", JSON_RESULT_SUCCESS},
      {"[[[]],[{}]]", JSON_RESULT_SUCCESS},
      // Runs of integers, read in one step inside an array, end at the same delimiters as any number.
      {"[1,22,-333, 4444 ,\t55555\n,6\r]", JSON_RESULT_SUCCESS},
      {"[1,2,-0,0,3.5,4e2,01,5]", JSON_RESULT_SUCCESS},
      {"[[1,2],[3],{\"a\":[4,5]}]", JSON_RESULT_SUCCESS},
      // Not a document: the root must be an object or an array.
      {"\"s\"", JSON_RESULT_MALFORMED},
      {"1", JSON_RESULT_MALFORMED},
      {"true", JSON_RESULT_MALFORMED},
      {"   ", JSON_RESULT_MALFORMED},
      {"]", JSON_RESULT_MALFORMED},
      // Structure errors.
      {"{\"a\":1,}", JSON_RESULT_MALFORMED},
      {"{\"a\":1}x", JSON_RESULT_MALFORMED},
      {"{\"a\":1}{}", JSON_RESULT_MALFORMED},
      {"{\"a\" 1}", JSON_RESULT_MALFORMED},
      {"{\"a\":}", JSON_RESULT_MALFORMED},
      {"{1:2}", JSON_RESULT_MALFORMED},
      {"{x}", JSON_RESULT_MALFORMED},                   // illegal byte where a name is expected first
      {"[1 2]", JSON_RESULT_MALFORMED},
      {"[1:2]", JSON_RESULT_ILLEGAL_CHAR},             // ':' is not a number delimiter
      {"[truex]", JSON_RESULT_MALFORMED},               // true is complete at its last letter
      {"[1,]]", JSON_RESULT_MALFORMED},
      {"[1,2}", JSON_RESULT_MALFORMED},
      {"[1,2 3]", JSON_RESULT_MALFORMED},
      {"[1,,2]", JSON_RESULT_MALFORMED},
      // Token errors where a value or a next member is expected: illegal character.
      {"[00]", JSON_RESULT_ILLEGAL_CHAR},
      {"[1.e5]", JSON_RESULT_ILLEGAL_CHAR},
      {"[1.]", JSON_RESULT_ILLEGAL_CHAR},
      {"[-]", JSON_RESULT_ILLEGAL_CHAR},
      {"[1e]", JSON_RESULT_ILLEGAL_CHAR},
      {"[1e5x]", JSON_RESULT_ILLEGAL_CHAR},
      {"[+1]", JSON_RESULT_ILLEGAL_CHAR},
      {"[1,-x]", JSON_RESULT_ILLEGAL_CHAR},
      {"[1,23x]", JSON_RESULT_ILLEGAL_CHAR},
      {"[1,2:3]", JSON_RESULT_ILLEGAL_CHAR},
      {"[tru]", JSON_RESULT_ILLEGAL_CHAR},
      {"[nul1]", JSON_RESULT_ILLEGAL_CHAR},
      {"[\"a\tb\"]", JSON_RESULT_ILLEGAL_CHAR},        // raw tab inside a string
      {"[\"\\x\"]", JSON_RESULT_ILLEGAL_CHAR},
      {"[\"\\u12G4\"]", JSON_RESULT_ILLEGAL_CHAR},
      {"{\"a\":1,x}", JSON_RESULT_ILLEGAL_CHAR},
      {"{\"a\":x}", JSON_RESULT_ILLEGAL_CHAR},
      // Zero bytes inside a chunk are illegal characters, never the end of the chunk.
      {std::string("[1,\0 2]", 7), JSON_RESULT_ILLEGAL_CHAR},
      {std::string("[\"a\0b\"]", 7), JSON_RESULT_ILLEGAL_CHAR},
      {std::string("{\0}", 3), JSON_RESULT_MALFORMED},
      {std::string("{}\0", 3), JSON_RESULT_MALFORMED},
      // Unfinished documents.
      {"", JSON_RESULT_INCOMPLETE},
      {"[1", JSON_RESULT_INCOMPLETE},
      {"[1,23", JSON_RESULT_INCOMPLETE},
      {"[1,23 ", JSON_RESULT_INCOMPLETE},
      {"{\"a\":1", JSON_RESULT_INCOMPLETE},
      {"{\"a\":\"b", JSON_RESULT_INCOMPLETE},
      {"[tr", JSON_RESULT_INCOMPLETE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.doc));
    EXPECT_EQ(ParseWhole(c.doc), c.result);
  }
}

TEST(JsonParser, CompactDocumentsRoundTripByteForByte) {
  const char* docs[] = {
      "{}", "[]", "[1]", "{\"k\":5}",
      "{\"a\":\"x\\u00e9\\n\"}",  // the letter x, a six-byte escape and a two-byte escape stay as written
      "[01,-0.5e+7,\"\\\"q\\\\\",true,false,null,{},[]]",
      "{\"config\":{\"set\":[{\"name\":\"a\",\"r\":[{\"n\":\"u\",\"v\":\"http://x/\"}]}],\"version\":\"1.0\"}}",
      "{\"a\":1,\"a\":2}",
  };
  for (const char* d : docs) {
    SCOPED_TRACE(d);
    std::string out;
    ASSERT_EQ(ParseWhole(d, &out), JSON_RESULT_SUCCESS);
    EXPECT_EQ(out, d);
  }
  std::string out;
  ASSERT_EQ(ParseWhole("[1,]", &out), JSON_RESULT_SUCCESS);
  EXPECT_EQ(out, "[1]");
  ASSERT_EQ(ParseWhole(" { \"a\" :\n[ 1 , 2 ] } ", &out), JSON_RESULT_SUCCESS);
  EXPECT_EQ(out, "{\"a\":[1,2]}");
}

TEST(JsonParser, OneBytePerChunk) {
  const std::string doc = "{\"a\":1}";
  std::vector<std::string> chunks;
  for (char c : doc) chunks.emplace_back(1, c);
  chunks.emplace_back();
  Feed f = FeedChunks(chunks);
  ASSERT_EQ(f.results.size(), doc.size() + 1);
  for (size_t i = 0; i + 2 < f.results.size(); ++i) EXPECT_EQ(f.results[i], JSON_RESULT_INCOMPLETE) << i;
  EXPECT_EQ(f.results[doc.size() - 1], JSON_RESULT_COMPLETE);
  EXPECT_EQ(f.results[doc.size()], JSON_RESULT_COMPLETE);
  EXPECT_EQ(f.written, doc);
}

TEST(JsonParser, NumberSplitOverTwoChunks) {
  Feed f = FeedChunks({"[12", "34]"});
  EXPECT_EQ(f.results, (std::vector<int32_t>{JSON_RESULT_INCOMPLETE, JSON_RESULT_COMPLETE}));
  EXPECT_EQ(f.written, "[1234]");
}

// A body may arrive with its leading whitespace in a chunk of its own; the chunk waits for the document
// as an empty one does (the whole text "   " stays malformed).
TEST(JsonParser, WhitespaceOnlyFirstChunkWaitsForTheDocument) {
  Feed f = FeedChunks({"  "});
  EXPECT_EQ(f.results, (std::vector<int32_t>{JSON_RESULT_INCOMPLETE}));
  f = FeedChunks({"\r", "\n", "{\"a\":1}"});
  EXPECT_EQ(f.results, (std::vector<int32_t>{JSON_RESULT_INCOMPLETE, JSON_RESULT_INCOMPLETE, JSON_RESULT_COMPLETE}));
  EXPECT_EQ(f.written, "{\"a\":1}");
  f = FeedChunks({"", "  [", "]  ", " "});
  EXPECT_EQ(f.results, (std::vector<int32_t>{JSON_RESULT_INCOMPLETE, JSON_RESULT_INCOMPLETE, JSON_RESULT_COMPLETE,
                                             JSON_RESULT_COMPLETE}));
  // A first token cut by the chunk is refused once it is whole, as in the whole text.
  f = FeedChunks({" tr", "ue"});
  EXPECT_EQ(f.results, (std::vector<int32_t>{JSON_RESULT_INCOMPLETE, JSON_RESULT_MALFORMED}));
}

// A mid-size document with every kind of token, white space and escapes, split at every position into two
// chunks and at every pair of positions 37 bytes apart into three, always gives the same tree.
TEST(JsonParser, EverySplitPointGivesTheSameTree) {
  std::string doc = "{\n  \"config\" : {\"set\": [";
  for (int i = 0; i < 6; ++i) {
    doc += (i ? ", " : "") + std::string("{\"name\":\"set") + std::to_string(i) +
           "\",\"r\":[{\"n\":\"url\",\"v\":\"http://h\\/p?q=\\\"1\\\"\\u00e9\"},{\"n\":\"t\",\"v\":" +
           std::to_string(i * 1234567) + ".5e-3}],\"on\":" + (i % 2 ? "true" : "false") + ",\"x\":null}";
  }
  doc += "],\t\"version\": \"1.0\", \"n\": [0, -1, 01, 2E+10, [], {}, [[ ]] ]}\r\n}\n";
  std::string whole;
  ASSERT_EQ(ParseWhole(doc, &whole), JSON_RESULT_SUCCESS);
  ASSERT_GT(doc.size(), 500u);
  for (size_t i = 0; i <= doc.size(); ++i) {
    Feed f = FeedChunks({doc.substr(0, i), doc.substr(i)});
    ASSERT_EQ(f.results.back(), JSON_RESULT_COMPLETE) << "split at " << i;
    ASSERT_EQ(f.written, whole) << "split at " << i;
  }
  for (size_t i = 0; i + 37 <= doc.size(); ++i) {
    Feed f = FeedChunks({doc.substr(0, i), doc.substr(i, 37), doc.substr(i + 37)});
    ASSERT_EQ(f.written, whole) << "split at " << i;
  }
}

// A control byte put at any position of a valid document, fed whole or split just before the bad byte, is
// refused as malformed or illegal (never accepted, never left waiting for more), and the partial tree is
// released (the sanitizers see any leak).
TEST(JsonParser, ABadByteAtEveryPositionIsRefused) {
  const std::string doc = "{\"a\":[1,-2.5e3,\"s\\u00e9\",true,false,null,{\"b\":{}},[]],\"c\":\"x\"}";
  ASSERT_EQ(ParseWhole(doc), JSON_RESULT_SUCCESS);
  for (size_t i = 0; i < doc.size(); ++i) {
    for (char bad : {'\x01', '\0'}) {
      SCOPED_TRACE("byte " + std::to_string(static_cast<int>(bad)) + " at " + std::to_string(i));
      std::string broken = doc;
      broken[i] = bad;
      const int32_t whole = ParseWhole(broken);
      EXPECT_TRUE(whole == JSON_RESULT_MALFORMED || whole == JSON_RESULT_ILLEGAL_CHAR) << whole;
      Feed f = FeedChunks({broken.substr(0, i), broken.substr(i)});
      EXPECT_EQ(f.results.back(), whole);
    }
  }
}

TEST(JsonParser, NestingIsBounded) {
  auto nested = [](uint32_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(ParseWhole(nested(kJSONMaxNesting)), JSON_RESULT_SUCCESS);
  EXPECT_EQ(ParseWhole(nested(kJSONMaxNesting + 1)), JSON_RESULT_MALFORMED);
  std::string objects;
  for (uint32_t i = 0; i < kJSONMaxNesting + 1; ++i) objects += "{\"a\":";
  EXPECT_EQ(ParseWhole(objects), JSON_RESULT_MALFORMED);
  // A hostile document far deeper than any stack could follow is refused without trouble.
  EXPECT_EQ(ParseWhole(std::string(1000000, '[')), JSON_RESULT_MALFORMED);
}

TEST(JsonParser, DeepTreesAreWrittenAndReleasedWithoutRecursion) {
  // Built by hand, so the parser's bound does not apply; a recursive writer or release would overflow the
  // stack (under the sanitizers, long before this depth).
  // Built from the innermost node outwards: [{"k":[{"k":...}]}].
  constexpr int kDepth = 200000;
  _JSON_Node* n = SE_CreateJSONValue(EJSONType_Array);
  for (int i = kDepth - 1; i >= 0; --i) {
    _JSON_Node* p = SE_CreateJSONValue(i % 2 ? EJSONType_Object : EJSONType_Array);
    if (p->type == EJSONType_Object) {
      ASSERT_EQ(SE_InsertPair(p, "k", n), JSON_RESULT_SUCCESS);
    } else {
      ASSERT_EQ(SE_InsertChild(p, n), JSON_RESULT_SUCCESS);
    }
    n = p;
  }
  _JSON_Node* root = n;
  std::string out = Write(root);
  EXPECT_EQ(out.size(), 2u + kDepth * 2u + (kDepth / 2) * 4u);
  EXPECT_EQ(out.substr(0, 8), "[{\"k\":[{");
  SE_DeleteJSONTree(root);
}

// Siblings are linked one way: deleting a subtree from the first, a middle or the last place of its parent
// leaves the rest in order, and children appended afterwards follow the ones left.
TEST(JsonParser, DeletingAChildKeepsItsSiblingsAndLaterAppends) {
  struct Case {
    const char* doc;
    int remove;  // index of the element deleted
    const char* left;
  };
  const Case cases[] = {
      {"[1,2,3]", 0, "[2,3,9]"},
      {"[1,2,3]", 1, "[1,3,9]"},
      {"[1,2,3]", 2, "[1,2,9]"},
      {"[1]", 0, "[9]"},
      {"[{\"a\":[1]},\"s\",[2]]", 2, "[{\"a\":[1]},\"s\",9]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    _JSON_Node* root = nullptr;
    ASSERT_EQ(SE_Parse_JSON_Complete(&root, c.doc), JSON_RESULT_SUCCESS);
    _JSON_Node* victim = root->child;
    for (int i = 0; i < c.remove; ++i) victim = victim->next;
    SE_DeleteJSONTree(victim);
    ASSERT_EQ(SE_InsertChild(root, SE_CreateJSONNumber("9")), JSON_RESULT_SUCCESS);
    EXPECT_EQ(Write(root), c.left);
    SE_DeleteJSONTree(root);
  }
  // The same for a member of an object, and for the one value under a label.
  _JSON_Node* root = nullptr;
  ASSERT_EQ(SE_Parse_JSON_Complete(&root, "{\"a\":1,\"b\":2}"), JSON_RESULT_SUCCESS);
  SE_DeleteJSONTree(root->child->next);
  ASSERT_EQ(SE_InsertPair(root, "c", SE_CreateJSONNumber("3")), JSON_RESULT_SUCCESS);
  EXPECT_EQ(Write(root), "{\"a\":1,\"c\":3}");
  SE_DeleteJSONTree(root->child->child);
  ASSERT_EQ(SE_InsertChild(root->child, SE_CreateJSONString("x")), JSON_RESULT_SUCCESS);
  EXPECT_EQ(Write(root), "{\"a\":\"x\",\"c\":3}");
  SE_DeleteJSONTree(root);
}

TEST(JsonParser, InsertRulesAndPairs) {
  _JSON_Node* obj = SE_CreateJSONValue(EJSONType_Object);
  ASSERT_EQ(SE_InsertPair(obj, "k", SE_CreateJSONNumber("5")), JSON_RESULT_SUCCESS);
  EXPECT_EQ(Write(obj), "{\"k\":5}");
  _JSON_Node* num = SE_CreateJSONNumber("1");
  EXPECT_EQ(SE_InsertChild(obj, num), JSON_RESULT_BAD_STRUCTURE);          // objects take labels only
  _JSON_Node* t = SE_CreateJSONValue(EJSONType_True);
  EXPECT_EQ(SE_InsertChild(t, num), JSON_RESULT_BAD_STRUCTURE);            // scalars take no children
  EXPECT_EQ(SE_InsertChild(obj, obj), JSON_RESULT_BAD_STRUCTURE);          // not into itself
  _JSON_Node* arr = SE_CreateJSONValue(EJSONType_Array);
  ASSERT_EQ(SE_InsertChild(arr, num), JSON_RESULT_SUCCESS);
  EXPECT_EQ(SE_InsertChild(arr, num), JSON_RESULT_BAD_STRUCTURE);          // already linked
  ASSERT_EQ(SE_InsertPair(obj, "a", arr), JSON_RESULT_SUCCESS);
  EXPECT_EQ(SE_InsertChild(arr, obj), JSON_RESULT_BAD_STRUCTURE);          // no cycles
  ASSERT_EQ(SE_InsertChild(arr, t), JSON_RESULT_SUCCESS);
  EXPECT_EQ(Write(obj), "{\"k\":5,\"a\":[1,true]}");
  ASSERT_NE(SE_FindFirst_JSONNode(obj, "a"), nullptr);
  EXPECT_EQ(SE_FindFirst_JSONNode(obj, "a")->child, arr);
  EXPECT_EQ(SE_FindFirst_JSONNode(obj, "A"), nullptr);
  // A label without a value cannot be written.
  _JSON_Node* bare = SE_CreateJSONString("x");
  ASSERT_EQ(SE_InsertChild(obj, bare), JSON_RESULT_SUCCESS);
  char* text = nullptr;
  EXPECT_EQ(SE_ConvertTreeToString(obj, &text), JSON_RESULT_BAD_STRUCTURE);
  EXPECT_EQ(text, nullptr);
  SE_DeleteJSONTree(obj);
}

TEST(JsonParser, ItemsOfTheOneOpenArray) {
  sJSONParsingContext ctx;
  SE_InitJSONParser(&ctx);
  const std::string doc = "[{\"a\":{\"b\":1}},{\"c\":2}]";
  ASSERT_EQ(SE_Parse_JSON_Fragment(&ctx, doc.data(), static_cast<uint32_t>(doc.size())), JSON_RESULT_COMPLETE);
  _JSON_Node* root = SE_JSONContextRoot(&ctx);
  EXPECT_EQ(ctx.batchCount, 2u);
  EXPECT_EQ(ctx.batchFirstItem, root->child);
  EXPECT_EQ(SE_JSONCompleted(root), 2u);
  EXPECT_EQ(SE_JSONCompleted(root->child), 1u);  // one member
  SE_DeleteJSONTree(root);

  // Items of an array inside an outer object count too; objects in nested arrays do not.
  SE_InitJSONParser(&ctx);
  const std::string doc2 = "{\"list\":[{},{\"x\":[{},{}]},[{}]]}";
  ASSERT_EQ(SE_Parse_JSON_Fragment(&ctx, doc2.data(), static_cast<uint32_t>(doc2.size())), JSON_RESULT_COMPLETE);
  EXPECT_EQ(ctx.batchCount, 2u);
  SE_DeleteJSONTree(SE_JSONContextRoot(&ctx));
}

}  // namespace
