// The readers of our own resource files: property lists (JSON) and the string table; and the PNG header
// that gives a picture's size.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/Results.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/Value.h"

namespace {

using PL::Value;

// Feeds in-memory bytes to the readers of property lists, string tables and PNG headers, mostly
// through tables of accepted and refused inputs. Each table loop sets its output to a known value
// before the call, so a row checks the result code and also what the reader leaves behind: a
// refused text must not disturb the caller's value or map. Accepted property lists are also
// written out, compared with their expected text and read again, which ties reader and writer
// together. The tests share no state and can run in any order.
TEST(PropertyList, DocumentTable) {
  struct Case {
    std::string text;
    int32_t result;
    std::string rewritten;  // WritePropertyList of what was read (for kOK)
  };
  // Some rows pin how numbers are kept. 9223372036854775808 is one above the largest signed 64-bit
  // integer, so it comes back as a real, 9.2233720368547758e+18, while its two neighbours stay
  // integers. 1e2 is written as 100.0, so its text still shows a real. Keys come out sorted,
  // whatever their order in the input. Nesting of 64 levels is accepted and 65 is refused with its
  // own result.
  const Case cases[] = {
      {"{}", PL::kOK, "{}"},
      {"[]", PL::kOK, "[]"},
      {" \n\t{ \"a\" : 1 }\r\n", PL::kOK, "{\"a\":1}"},
      {"{\"XOffset\": 10, \"Width\": 2.5, \"On\": true, \"Off\": false, \"None\": null}", PL::kOK,
       "{\"None\":null,\"Off\":false,\"On\":true,\"Width\":2.5,\"XOffset\":10}"},
      {"[9223372036854775807, -9223372036854775808, 9223372036854775808]", PL::kOK,
       "[9223372036854775807,-9223372036854775808,9.2233720368547758e+18]"},
      {"[1e2, -0.5, 0]", PL::kOK, "[100.0,-0.5,0]"},
      {"[\"\\u00e9\\ud83d\\ude00\\n\\\"\\\\\\/\"]", PL::kOK, "[\"\xc3\xa9\xf0\x9f\x98\x80\\n\\\"\\\\/\"]"},
      {"{\"a\":{\"b\":[{\"c\":[]}]}}", PL::kOK, "{\"a\":{\"b\":[{\"c\":[]}]}}"},
      {"[\"\xea\xb0\x80\"]", PL::kOK, "[\"\xea\xb0\x80\"]"},
      // Refused.
      {"", PL::kErrMalformed, ""},
      {"1", PL::kErrMalformed, ""},
      {"\"text\"", PL::kErrMalformed, ""},
      {"{", PL::kErrMalformed, ""},
      {"{\"a\":1,}", PL::kErrMalformed, ""},
      {"[1,]", PL::kErrMalformed, ""},
      {"{\"a\" 1}", PL::kErrMalformed, ""},
      {"{a:1}", PL::kErrMalformed, ""},
      {"{\"a\":1,\"a\":2}", PL::kErrMalformed, ""},  // a key twice
      {"[01]", PL::kErrMalformed, ""},
      {"[1.]", PL::kErrMalformed, ""},
      {"[.5]", PL::kErrMalformed, ""},
      {"[1e]", PL::kErrMalformed, ""},
      {"[1e999]", PL::kErrMalformed, ""},
      {"[-]", PL::kErrMalformed, ""},
      {"[tru]", PL::kErrMalformed, ""},
      {"[\"a\nb\"]", PL::kErrMalformed, ""},       // raw control character
      {"[\"\\x\"]", PL::kErrMalformed, ""},        // unknown escape
      {"[\"\\ud800\"]", PL::kErrMalformed, ""},    // lone high surrogate
      {"[\"\\udc00\"]", PL::kErrMalformed, ""},    // lone low surrogate
      {"[\"\\u12\"]", PL::kErrMalformed, ""},
      {"[\"\xff\"]", PL::kErrMalformed, ""},       // not UTF-8
      {"[\"\xc0\xaf\"]", PL::kErrMalformed, ""},   // overlong
      {"[\"abc", PL::kErrMalformed, ""},
      {"{} {}", PL::kErrMalformed, ""},
      {"[1] x", PL::kErrMalformed, ""},
      {std::string("[1]\0", 4), PL::kErrMalformed, ""},
      {std::string(64, '[') + std::string(64, ']'), PL::kOK, std::string(64, '[') + std::string(64, ']')},
      {std::string(65, '[') + std::string(65, ']'), PL::kErrTooDeep, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Value v("untouched");
    EXPECT_EQ(PL::ReadPropertyList(c.text, &v), c.result);
    if (c.result == PL::kOK) {
      EXPECT_EQ(PL::WritePropertyList(v), c.rewritten);
      Value again;
      EXPECT_EQ(PL::ReadPropertyList(PL::WritePropertyList(v), &again), PL::kOK);
      EXPECT_EQ(again, v);
    } else {
      // This holds for texts that go wrong late as well, such as "[1] x", whose array is complete
      // before the stray text: a partly read value must not reach the caller.
      EXPECT_EQ(v.AsString(), "untouched");
    }
  }
}

// A missing key and a value of the wrong kind answer differently: Find gives null for the first,
// while the second is found and reads as 0.
TEST(PropertyList, ReadingsOfALayoutEntry) {
  Value v;
  ASSERT_EQ(PL::ReadPropertyList(R"({"UIConnectView": {"Label": {"XOffset": 12, "YOffset": 4.5, "Width": "x"}}})", &v),
            PL::kOK);
  const Value* label = v.Find("UIConnectView")->Find("Label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Find("XOffset")->AsReal(), 12.0);
  EXPECT_EQ(label->Find("YOffset")->AsReal(), 4.5);
  // The same entry reads as 4.5 through AsReal; as an integer it loses its fraction.
  EXPECT_EQ(label->Find("YOffset")->AsInt64(), 4);
  EXPECT_EQ(label->Find("Width")->AsReal(), 0.0);  // a text reads as 0
  EXPECT_EQ(label->Find("Height"), nullptr);
  EXPECT_EQ(v.Find("UIConnectView")->Find("missing"), nullptr);
  // The shift is done in 64 bits because it would overflow an int. The value, 1099511627776, is
  // above the 32-bit limit of 2147483647.
  EXPECT_EQ(Value(int64_t{1} << 40).AsInt32(), 0);  // does not fit
  EXPECT_EQ(PL::ReadPropertyList("{}", nullptr), PL::kErrInvalidArgument);
  // Blanks alone hold no document and would be malformed, so this result shows that the size limit
  // takes precedence over the content.
  EXPECT_EQ(PL::ReadPropertyList(std::string(PL::kMaxPropertyListBytes + 1, ' '), &v), PL::kErrTooLarge);
}

TEST(StringTable, FileTable) {
  using Entries = std::map<std::string, std::string>;
  struct Case {
    std::string text;
    int32_t result;
    Entries entries;
  };
  // A line is split at its first equals sign, so "Eq = a = b" gives "a = b". Blanks around key and
  // value are dropped, but those inside a value stay. An empty value is allowed, an empty key is
  // not, and the last line needs no line end.
  const Case cases[] = {
      {"", PL::kOK, {}},
      {"OKText = OK\n", PL::kOK, {{"OKText", "OK"}}},
      {"# a comment\n\n  \t\nA=1\r\nB =  two words  \nC=", PL::kOK, {{"A", "1"}, {"B", "two words"}, {"C", ""}}},
      {"Msg = line one\\nline two\\t\\\\", PL::kOK, {{"Msg", "line one\nline two\t\\"}}},
      {"Eq = a = b", PL::kOK, {{"Eq", "a = b"}}},
      {"Korean = \xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", PL::kOK, {{"Korean", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4"}}},
      {"  # indented comment\nK=v", PL::kOK, {{"K", "v"}}},
      // Refused as a whole.
      {"no equals sign", PL::kErrMalformed, {}},
      {"= value", PL::kErrMalformed, {}},
      {"two words = v", PL::kErrMalformed, {}},
      {"A=1\nA=2", PL::kErrMalformed, {}},
      {"A=bad \\q escape", PL::kErrMalformed, {}},
      {"A=trailing \\", PL::kErrMalformed, {}},
      {std::string("A=1\0B=2", 7), PL::kErrMalformed, {}},
      {"A=\xff", PL::kErrMalformed, {}},
      {"A=\x01", PL::kErrMalformed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The seeded entry must be gone after an accepted text, even the empty one: reading replaces
    // the map and does not add to it.
    Entries out{{"untouched", "yes"}};
    EXPECT_EQ(PL::ReadStringTable(c.text, &out), c.result);
    if (c.result == PL::kOK)
      EXPECT_EQ(out, c.entries);
    else
      EXPECT_EQ(out, (Entries{{"untouched", "yes"}}));
  }
  Entries out;
  // A run of # signs is a single comment line and would be accepted at a smaller size, so only the
  // length can cause the refusal.
  EXPECT_EQ(PL::ReadStringTable(std::string(PL::kMaxStringTableBytes + 1, '#'), &out), PL::kErrTooLarge);
}

// PNG header bytes of a picture of w x h.
std::string PngHeader(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  // The explicit length is needed because the literal begins with zero bytes, which would
  // otherwise end the string at once. 0x0d is the 13 bytes of IHDR data: two 4-byte sizes and 5
  // more bytes.
  s += std::string("\0\0\0\x0d", 4) + "IHDR";
  // PNG stores numbers with the most significant byte first, so 30 becomes 00 00 00 1e.
  for (uint32_t v : {w, h})
    for (int k = 3; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xff);
  s += std::string("\x08\x06\0\0\0", 5);
  return s;
}

TEST(PngHeader, SizeTable) {
  struct Case {
    std::string bytes;
    bool ok;
    uint32_t w, h;
  };
  // A side may be 1 to 0x7fffffff, the largest size PNG allows. The height ends at byte 24 (8 + 4
  // + 4 + 8), so a cut to 23 bytes loses its last byte. The last two rows carry sizes of
  // 0x01010101, which are in range, so they fail only for the chunk length of 12 and the chunk
  // name IDAT.
  const Case cases[] = {
      {PngHeader(30, 40), true, 30, 40},
      {PngHeader(0x7fffffff, 1), true, 0x7fffffff, 1},
      {PngHeader(0, 40), false, 0, 0},
      {PngHeader(0x80000000u, 1), false, 0, 0},
      {PngHeader(30, 40).substr(0, 23), false, 0, 0},
      {"GIF89a", false, 0, 0},
      {"", false, 0, 0},
      {std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0c", 4) + "IHDR" + std::string(8, '\1'), false, 0, 0},
      {std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0d", 4) + "IDAT" + std::string(8, '\1'), false, 0, 0},
  };
  for (const Case& c : cases) {
    // The bytes are binary, so they go through the gtest printer to be readable in a failure
    // message.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    uint32_t w = 0, h = 0;
    EXPECT_EQ(PL::ReadPngSize(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &w, &h), c.ok);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

}  // namespace
