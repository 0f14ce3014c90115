// Where nodes live: trees and subtrees outlive the thread and the context that parsed them, are released
// from other threads while a parse goes on, and texts of every length (in-place, split over chunks, too
// long for a slab, replaced, cleared) come out as written. Under the sanitizers a block released twice,
// read after release or never released fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Json/JsonBaseParser.h"
#include "Json/JsonMemberIndex.h"
#include "Json/JsonValue.h"
#include "Json/KeyValueSet.h"
#include "OSAL/Memory.h"

namespace {

using namespace SE_Json;

std::string Write(const _JSON_Node* root) {
  char* text = nullptr;
  uint32_t len = 0;
  if (SE_ConvertTreeToString(root, &text, &len) != JSON_RESULT_SUCCESS) return "<error>";
  std::string s(text, len);
  SE_OSAL::ISE_OSAL_Memory::SE_Free(text);
  return s;
}

// An array of count objects, each with a number and a string member.
std::string Items(int count) {
  std::string doc = "[";
  for (int i = 0; i < count; ++i) {
    if (i) doc += ",";
    doc += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) + "\"}";
  }
  return doc + "]";
}

TEST(JsonNodeStorage, TreeOutlivesTheParsingThreadAndItsContext) {
  const std::string doc = Items(5000);  // several slabs' worth of nodes
  _JSON_Node* root = nullptr;
  std::thread parser([&] {
    sJSONParsingContext ctx;
    SE_InitJSONParser(&ctx);
    // 1460-byte chunks, so that tokens are split over chunks too.
    int32_t r = JSON_RESULT_INCOMPLETE;
    for (size_t at = 0; at < doc.size(); at += 1460) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(1460, doc.size() - at));
      r = SE_Parse_JSON_Fragment(&ctx, doc.data() + at, n);
    }
    EXPECT_EQ(r, JSON_RESULT_COMPLETE);
    root = SE_JSONContextRoot(&ctx);
    SE_ReleaseJSONParserText(&ctx);
  });
  parser.join();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Write(root), doc);
  SE_DeleteJSONTree(root);
}

// Items are cut out of the array as they complete and released on another thread while the parse goes on
// filling the same slabs.
TEST(JsonNodeStorage, SubtreesReleasedOnAnotherThreadDuringTheParse) {
  constexpr int kItems = 4000;
  const std::string doc = Items(kItems);
  std::mutex mu;
  std::condition_variable cv;
  std::deque<_JSON_Node*> handed;
  bool done = false;
  std::atomic<int> released{0};
  std::thread releaser([&] {
    for (;;) {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return done || !handed.empty(); });
      if (handed.empty()) return;
      _JSON_Node* item = handed.front();
      handed.pop_front();
      lock.unlock();
      EXPECT_EQ(item->type, EJSONType_Object);
      SE_DeleteJSONTree(item);
      released++;
    }
  });

  sJSONParsingContext ctx;
  SE_InitJSONParser(&ctx);
  int32_t r = JSON_RESULT_INCOMPLETE;
  for (size_t at = 0; at < doc.size(); at += 200) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(200, doc.size() - at));
    r = SE_Parse_JSON_Fragment(&ctx, doc.data() + at, n);
    ASSERT_TRUE(r == JSON_RESULT_INCOMPLETE || r == JSON_RESULT_COMPLETE) << r;
    // Every complete item but the one the cursor may still stand on is unlinked and handed over.
    _JSON_Node* arr = SE_JSONContextRoot(&ctx);
    while (arr && arr->child && arr->child != ctx.cursor && arr->child->next) {
      _JSON_Node* item = arr->child;
      arr->child = item->next;
      item->parent = item->next = nullptr;
      std::lock_guard<std::mutex> g(mu);
      handed.push_back(item);
      cv.notify_one();
    }
  }
  EXPECT_EQ(r, JSON_RESULT_COMPLETE);
  _JSON_Node* root = SE_JSONContextRoot(&ctx);
  SE_ReleaseJSONParserText(&ctx);
  {
    std::lock_guard<std::mutex> g(mu);
    done = true;
  }
  cv.notify_one();
  releaser.join();
  ASSERT_NE(root, nullptr);
  int left = 0;
  for (_JSON_Node* c = root->child; c; c = c->next) ++left;
  EXPECT_GT(released.load(), kItems / 2);
  EXPECT_EQ(released.load() + left, kItems);
  SE_DeleteJSONTree(root);
}

TEST(JsonNodeStorage, TextsOfEveryLength) {
  struct Case {
    const char* name;
    size_t length;
    size_t chunk;  // 0: whole
  };
  const Case cases[] = {
      {"empty", 0, 0},           {"short", 5, 0},          {"short split", 5, 3},
      {"slab sized", 3000, 0},   {"beyond a slab block", 70000, 0},
      {"long split", 70000, 1460}, {"long one byte chunks", 9000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string value;
    for (size_t i = 0; i < c.length; ++i) value += static_cast<char>('a' + i % 26);
    if (c.length > 10) value.replace(c.length / 2, 6, "\\u00e9");  // an escape kept as written
    const std::string doc = "{\"k\":\"" + value + "\",\"n\":-12.5e+3}";
    _JSON_Node* root = nullptr;
    if (c.chunk == 0) {
      ASSERT_EQ(SE_Parse_JSON_Complete(&root, doc.data(), static_cast<uint32_t>(doc.size())), JSON_RESULT_SUCCESS);
    } else {
      sJSONParsingContext ctx;
      SE_InitJSONParser(&ctx);
      int32_t r = JSON_RESULT_INCOMPLETE;
      for (size_t at = 0; at < doc.size(); at += c.chunk) {
        const uint32_t n = static_cast<uint32_t>(std::min(c.chunk, doc.size() - at));
        r = SE_Parse_JSON_Fragment(&ctx, doc.data() + at, n);
      }
      ASSERT_EQ(r, JSON_RESULT_COMPLETE);
      root = SE_JSONContextRoot(&ctx);
      SE_ReleaseJSONParserText(&ctx);
    }
    ASSERT_NE(root, nullptr);
    _JSON_Node* k = SE_FindFirst_JSONNode(root, "k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(std::string(k->child->text), value);
    EXPECT_EQ(std::string(SE_FindFirst_JSONNode(root, "n")->child->text), "-12.5e+3");
    EXPECT_EQ(Write(root), doc);

    // Replacing and clearing texts of parsed nodes, then releasing the tree.
    ASSERT_TRUE(SE_SetJSONNodeText(k->child, "x", 1));
    EXPECT_STREQ(k->child->text, "x");
    ASSERT_TRUE(SE_SetJSONNodeText(k->child, "yz", 2));
    EXPECT_STREQ(k->child->text, "yz");
    SE_ClearJSONNodeText(SE_FindFirst_JSONNode(root, "n")->child);
    EXPECT_EQ(SE_FindFirst_JSONNode(root, "n")->child->text, nullptr);
    SE_DeleteJSONTree(root);
  }
}

// Long runs of integer elements fill slab after slab (the run places its nodes in the slab itself): every
// element keeps its exact text and order whether the document comes whole or in chunks that cut numbers,
// beside numbers too long for a slab, other kinds of element and nested arrays.
TEST(JsonNodeStorage, IntegerRunsAcrossSlabs) {
  std::string digits;
  for (int i = 0; i < 5000; ++i) digits += static_cast<char>('1' + i % 9);
  struct Case {
    const char* name;
    std::string element;  // one element; the array repeats it with its index appended
    size_t count;
    size_t chunk;  // 0: whole
  };
  const Case cases[] = {
      {"one digit", "", 30000, 0},
      {"negative, spaced", " -7", 20000, 0},
      {"twenty digits, chunked", "12345678901234567890", 8000, 1460},
      {"too long for a slab", digits, 40, 0},
      {"too long, chunked", digits, 40, 4096},
      {"mixed with other kinds", "3.5,\"s\",[1,2],-0,", 3000, 0},
      {"mixed, one byte chunks", "9,{\"a\":1},", 300, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string doc = "[";
    for (size_t i = 0; i < c.count; ++i) doc += (i ? "," : "") + c.element + std::to_string(i);
    doc += "]";
    _JSON_Node* root = nullptr;
    if (c.chunk == 0) {
      ASSERT_EQ(SE_Parse_JSON_Complete(&root, doc.data(), static_cast<uint32_t>(doc.size())), JSON_RESULT_SUCCESS);
    } else {
      sJSONParsingContext ctx;
      SE_InitJSONParser(&ctx);
      int32_t r = JSON_RESULT_INCOMPLETE;
      for (size_t at = 0; at < doc.size(); at += c.chunk)
        r = SE_Parse_JSON_Fragment(&ctx, doc.data() + at, static_cast<uint32_t>(std::min(c.chunk, doc.size() - at)));
      ASSERT_EQ(r, JSON_RESULT_COMPLETE);
      root = SE_JSONContextRoot(&ctx);
      SE_ReleaseJSONParserText(&ctx);
    }
    ASSERT_NE(root, nullptr);
    std::string compact;
    for (char ch : doc)
      if (ch != ' ') compact += ch;
    EXPECT_TRUE(Write(root) == compact);
    // The last element of each repetition is the integer that ends it, with its parent and no children.
    size_t n = 0;
    const _JSON_Node* last = nullptr;
    for (const _JSON_Node* e = root->child; e; e = e->next, ++n) {
      ASSERT_EQ(e->parent, root);
      last = e;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->type, EJSONType_Number);
    EXPECT_EQ(last->child, nullptr);
    EXPECT_EQ(std::string(last->text), std::string(c.element.empty() || c.element.back() == ',' ? "" : c.element.substr(c.element.find_first_not_of(' '))) + std::to_string(c.count - 1));
    EXPECT_GE(n, c.count);
    SE_DeleteJSONTree(root);
  }
}

TEST(JsonMemberIndex, FirstLabelOfEachName) {
  struct Case {
    const char* name;
    std::string doc;
    uint32_t n;
    std::vector<int> first;  // index of the first label with the same name, per label
  };
  std::string wide = "{";
  std::vector<int> wideFirst;
  for (int i = 0; i < 40; ++i) {
    if (i) wide += ",";
    // Names repeat every 13 members; member 39 is named like member 0.
    wide += "\"m" + std::to_string(i % 13) + "\":" + std::to_string(i);
    wideFirst.push_back(i % 13);
  }
  wide += "}";
  const Case cases[] = {
      {"distinct", "{\"a\":1,\"b\":2,\"c\":3}", 3, {0, 1, 2}},
      {"repeated small", "{\"a\":1,\"b\":2,\"a\":3,\"\":4,\"\":5}", 5, {0, 1, 0, 3, 3}},
      {"fewer asked", "{\"a\":1,\"a\":2,\"a\":3}", 2, {0, 0}},
      {"more asked than members", "{\"a\":1}", 4, {0}},
      {"wide with repeats", wide, 40, wideFirst},
      {"names that differ in length only", "{\"ab\":1,\"a\":2,\"abc\":3,\"a\":4,\"x1\":5,\"x2\":6,\"x3\":7,\"x4\":8,"
                                          "\"x5\":9,\"ab\":10}", 10, {0, 1, 2, 1, 4, 5, 6, 7, 8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _JSON_Node* root = nullptr;
    ASSERT_EQ(SE_Parse_JSON_Complete(&root, c.doc.data(), static_cast<uint32_t>(c.doc.size())), JSON_RESULT_SUCCESS);
    std::vector<const _JSON_Node*> labels;
    for (const _JSON_Node* l = root->child; l; l = l->next) labels.push_back(l);
    std::vector<const _JSON_Node*> first(c.n);
    first.resize(SE_FirstLabels(root, c.n, first.data()));
    ASSERT_EQ(first.size(), c.first.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], labels[static_cast<size_t>(c.first[i])]) << i;
    SE_DeleteJSONTree(root);
  }
}

// A wide object read into a key-value set: every member named like an earlier one takes the earlier
// one's value, as a look-up by name would answer.
TEST(JsonMemberIndex, KeyValueSetOfAWideObjectReadsFirstOccurrences) {
  std::string doc = "{", expected = "{";
  for (int i = 0; i < 30; ++i) {
    const std::string sep = i ? "," : "";
    doc += sep + "\"k" + std::to_string(i % 11) + "\":\"v" + std::to_string(i) + "\"";
    expected += sep + "\"k" + std::to_string(i % 11) + "\":\"v" + std::to_string(i % 11) + "\"";
  }
  doc += "}";
  expected += "}";
  SE_JSON_Parser parser;
  SE_Value* v = nullptr;
  ASSERT_EQ(parser.SE_Parse(CSE_UAL_Desc8(doc.data(), static_cast<uint32_t>(doc.size())), &v), SE_JSON_OK);
  CSE_KeyValueSet* set = CSE_KeyValueSet::GetInstance(v, 0, 0);
  delete v;
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->Size(), 30u);
  CSE_UAL_Desc8 out;
  EXPECT_EQ(set->GetJSONQuery(out), SE_JSON_OK);
  EXPECT_EQ(std::string(out.Data(), out.Length()), expected);
  set->ReleaseRef();
}

}  // namespace
