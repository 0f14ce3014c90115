#include <gtest/gtest.h>

#include <cstring>

#include "SM/PropRows.h"

namespace {

// A record with one member of each kind a row can hold.
struct Record {
  uint8_t flag = 7;
  uint32_t number = 9;
  CSE_UAL_Desc8 text8{"old8"};
  CSE_UAL_Desc16 text16{"old16"};
  CSE_UAL_Desc16 checked{"0.0.0.0"};
  CSE_UAL_Desc16 narrowed{"before"};
};

bool NoSpace(const CSE_UAL_Desc8& text) { return text.Data() && !std::strchr(text.Data(), ' '); }

using Row = SE_PropRow<Record>;
constexpr Row kRows[] = {
    Row::Of(1, &Record::flag),          Row::Of(2, &Record::number),
    Row::Of(3, &Record::text8),         Row::Of(4, &Record::text16),
    Row::Narrowed(5, &Record::checked, NoSpace), Row::Narrowed(6, &Record::narrowed),
};

// Each row takes the values of its kind, refuses the others and leaves its member as it was, and reads
// back what it kept in the member's width.
TEST(PropRows, WriteTakesItsKindAndReadGivesTheMember) {
  struct Case {
    const char* name;
    int32_t id;
    CSE_SMValue value;
    bool written;
    CSE_SMValue readBack;
  };
  const Case cases[] = {
      {"8-bit number keeps the low byte", 1, CSE_SMValue(0x1ffu), true, CSE_SMValue(0xffu)},
      {"8-bit number refuses a text", 1, CSE_SMValue(CSE_UAL_Desc8("1")), false, CSE_SMValue(7u)},
      {"number", 2, CSE_SMValue(0xfffffffeu), true, CSE_SMValue(0xfffffffeu)},
      {"number refuses an empty value", 2, CSE_SMValue(), false, CSE_SMValue(9u)},
      {"8-bit text from UTF-16", 3, CSE_SMValue(CSE_UAL_Desc16("ab")), true, CSE_SMValue(CSE_UAL_Desc8("ab"))},
      {"8-bit text refuses a number", 3, CSE_SMValue(3u), false, CSE_SMValue(CSE_UAL_Desc8("old8"))},
      {"UTF-16 text from 8-bit", 4, CSE_SMValue(CSE_UAL_Desc8("xy")), true, CSE_SMValue(CSE_UAL_Desc16("xy"))},
      {"UTF-16 text refuses a number", 4, CSE_SMValue(4u), false, CSE_SMValue(CSE_UAL_Desc16("old16"))},
      {"checked text that passes", 5, CSE_SMValue(CSE_UAL_Desc8("10.0.0.1")), true,
       CSE_SMValue(CSE_UAL_Desc16("10.0.0.1"))},
      {"checked text that fails", 5, CSE_SMValue(CSE_UAL_Desc16("10.0.0.1 x")), false,
       CSE_SMValue(CSE_UAL_Desc16("0.0.0.0"))},
      {"checked text refuses a number", 5, CSE_SMValue(5u), false, CSE_SMValue(CSE_UAL_Desc16("0.0.0.0"))},
      {"narrowed text without a check", 6, CSE_SMValue(CSE_UAL_Desc16("after")), true,
       CSE_SMValue(CSE_UAL_Desc16("after"))},
      {"narrowed empty text", 6, CSE_SMValue(CSE_UAL_Desc8("")), true, CSE_SMValue(CSE_UAL_Desc16(""))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record record;
    const Row* row = SE_FindPropRow(kRows, c.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Write(record, c.value), c.written);
    CSE_SMValue read;
    row->Read(record, read);
    EXPECT_EQ(read.Type(), c.readBack.Type());
    EXPECT_TRUE(read == c.readBack);
  }
}

TEST(PropRows, UnknownIdsHaveNoRow) {
  for (int32_t id : {0, 7, -1, 0x7fffffff}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(SE_FindPropRow(kRows, id), nullptr);
  }
  EXPECT_EQ(SE_FindPropRow(kRows, 6), &kRows[5]);
}

}  // namespace
