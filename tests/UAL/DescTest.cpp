/*
 * Pins down the exact behaviour of the 8-bit and 16-bit string descriptors: capacity after
 * construction, copying and growth, and the results of assignment, search, field splitting, number
 * conversion and wiping. Two rules run through the tests. Capacity leaves out the terminator, and
 * a descriptor made from a null pointer has no array at all, which differs from one holding an
 * empty text. The capacity figures depend on which constructor or append form was used, so a
 * change to the allocation steps shows up here first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <string>

#include "UAL/Desc.h"
#include "UAL/UALResults.h"

namespace {

TEST(Desc8, CapacityByConstruction) {
  struct Case {
    const char* name;
    CSE_UAL_Desc8 d;
    uint32_t len, cap;
    bool buffer;
  };
  std::string big(300, 'x');
  // Plain text gets capacity in steps of 256 (3 gives 256, 300 gives 512), counted text gets
  // exactly its count, and repeated characters get at least 256 unless the count is 0. Each
  // descriptor is built in place from its temporary; a copy would take on the source's length as
  // capacity and spoil the figures.
  Case cases[] = {
      {"default", CSE_UAL_Desc8(), 0, 256, true},
      {"text", CSE_UAL_Desc8("abc"), 3, 256, true},
      {"long text", CSE_UAL_Desc8(big.c_str()), 300, 512, true},
      {"counted", CSE_UAL_Desc8("a\0b", 3), 3, 3, true},
      {"copies small", CSE_UAL_Desc8('z', 10), 10, 256, true},
      {"copies big", CSE_UAL_Desc8('z', 300), 300, 300, true},
      {"copies none", CSE_UAL_Desc8('z', 0), 0, 0, false},
      {"null text", CSE_UAL_Desc8(static_cast<const char*>(nullptr)), 0, 0, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.d.Length(), c.len);
    EXPECT_EQ(c.d.MaxLength(), c.cap);
    EXPECT_EQ(c.d.Data() != nullptr, c.buffer);
    if (c.buffer) {
      EXPECT_EQ(c.d.Data()[c.len], 0);
    }
  }
}

TEST(Desc8, GrowthByteByByteAndCounted) {
  CSE_UAL_Desc8 d;
  // The 257th character no longer fits in 256, so the capacity grows by another 256 to 512. The
  // counted append below grows only to the 300 needed.
  for (int i = 0; i < 300; ++i) d += 'a';
  EXPECT_EQ(d.Length(), 300u);
  EXPECT_EQ(d.MaxLength(), 512u);

  CSE_UAL_Desc8 e;
  CSE_UAL_Desc8 src('q', 300);
  EXPECT_EQ(e.Append(src), 300u);
  EXPECT_EQ(e.MaxLength(), 300u);

  CSE_UAL_Desc8 five("hello");
  CSE_UAL_Desc8 copy(five);
  EXPECT_EQ(copy.MaxLength(), 5u);
  copy += '!';
  // The copy starts full at 5, so one more character adds a step: 5 + 256 = 261.
  EXPECT_EQ(copy.MaxLength(), 261u);
  EXPECT_STREQ(copy.Data(), "hello!");

  CSE_UAL_Desc8 empty("");
  CSE_UAL_Desc8 emptyCopy(empty);
  // An empty text still yields an array, with room for the terminator only.
  EXPECT_NE(emptyCopy.Data(), nullptr);
  EXPECT_EQ(emptyCopy.MaxLength(), 0u);
}

TEST(Desc8, AssignmentAndAppendForms) {
  CSE_UAL_Desc8 d("abc");
  d.SetDelimitor(',');
  d = "xy";
  // Assigning new text also resets the delimiter set above.
  EXPECT_EQ(d.Delimitor(), 0);
  EXPECT_STREQ(d.Data(), "xy");
  EXPECT_EQ(d.Append("z", 1), 1u);
  EXPECT_EQ(d.Append('-', 3), 3u);
  EXPECT_STREQ(d.Data(), "xyz---");
  d = static_cast<const char*>(nullptr);
  EXPECT_EQ(d.Data(), nullptr);
  EXPECT_EQ(d.MaxLength(), 0u);
  d += "again";  // appending to a descriptor without a buffer starts anew
  EXPECT_STREQ(d.Data(), "again");
  d = 'k';
  EXPECT_STREQ(d.Data(), "k");
  const uint16_t wide[] = {'H', 0xe9, 0};
  d = wide;
  EXPECT_EQ(d.Length(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(d.Data()[1]), 0xe9);
  CSE_UAL_Desc8 self("ab");
  // Source and destination share one array here; the 4 resulting bytes fit in the capacity of 256.
  self.Append(self.Data(), 2);  // appending its own bytes
  EXPECT_STREQ(self.Data(), "abab");
}

TEST(Desc8, ComparisonRules) {
  CSE_UAL_Desc8 a("abc"), b("abd"), none(static_cast<const char*>(nullptr));
  EXPECT_TRUE(a == CSE_UAL_Desc8("abc"));
  EXPECT_TRUE(a != b);
  EXPECT_LT(a.Compare(b), 0);
  // The limit of 2 stops the comparison before the differing third character.
  EXPECT_EQ(a.Compare("abz", 2), 0);
  EXPECT_EQ(a.iCompare("ABC"), 0);
  EXPECT_TRUE(a != static_cast<const char*>(nullptr));
  EXPECT_FALSE(none != static_cast<const char*>(nullptr));
  EXPECT_TRUE(none == static_cast<const char*>(nullptr));
}

TEST(Desc8, Find) {
  CSE_UAL_Desc8 ab("ab");
  // start is both input and output: a hit moves it just past the match (index 1 + length 1 = 2), a
  // miss leaves it alone. The returned index counts from the beginning of the text, not from
  // start.
  uint32_t start = 1;
  EXPECT_EQ(ab.Find("b", 1, start), 1);
  EXPECT_EQ(start, 2u);
  start = 1;
  EXPECT_EQ(ab.Find("a", 1, start), SE_UAL::SE_UAL_NOT_FOUND);
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(ab.Find("abc", 3), SE_UAL::SE_UAL_NOT_FOUND);
  EXPECT_EQ(ab.Find("", 0), SE_UAL::SE_UAL_NOT_FOUND);
  EXPECT_EQ(ab.Find(CSE_UAL_Desc8("")), SE_UAL::SE_UAL_NOT_FOUND);
  EXPECT_EQ(ab.Find('b'), 1);
  EXPECT_EQ(ab.Find('q'), SE_UAL::SE_UAL_NOT_FOUND);
  CSE_UAL_Desc8 text("one two two");
  EXPECT_EQ(text.Find(CSE_UAL_Desc8("two")), 4);
}

TEST(Desc8, GetSubStringSplitsFields) {
  CSE_UAL_Desc8 d("a,,b");
  d.SetDelimitor(',');
  // pos moves past each field and its delimiter: 0, 2, 3, then 5, one beyond the length of 4. An
  // empty field also returns null, so null alone does not mean the end; there pos stays put as
  // well. The caller owns the returned descriptor.
  uint32_t pos = 0;
  std::unique_ptr<CSE_UAL_Desc8> f(d.GetSubString(pos));
  ASSERT_TRUE(f);
  EXPECT_STREQ(f->Data(), "a");
  EXPECT_EQ(f->MaxLength(), 1u);
  EXPECT_EQ(pos, 2u);
  f.reset(d.GetSubString(pos));
  EXPECT_FALSE(f);
  EXPECT_EQ(pos, 3u);
  f.reset(d.GetSubString(pos));
  ASSERT_TRUE(f);
  EXPECT_STREQ(f->Data(), "b");
  EXPECT_EQ(pos, 5u);
  f.reset(d.GetSubString(pos));
  EXPECT_FALSE(f);
  EXPECT_EQ(pos, 5u);

  CSE_UAL_Desc8 nodelim("a,b");
  pos = 0;
  EXPECT_EQ(nodelim.GetSubString(pos), nullptr);
  EXPECT_EQ(pos, 0u);
}

TEST(Desc8, NumbersAndCase) {
  EXPECT_EQ(CSE_UAL_Desc8("  -42xyz").SE_Atoi(), -42);
  EXPECT_EQ(CSE_UAL_Desc8("abc").SE_Atoi(), 0);
  EXPECT_EQ(CSE_UAL_Desc8("9000000000").SE_Atoi64(), 9000000000LL);
  // 4294967297 is 2^32 + 1, so the low 32 bits leave 1.
  EXPECT_EQ(CSE_UAL_Desc8::SE_Atoi("4294967297"), 1);  // defined wrap-around of the 32-bit result

  CSE_UAL_Desc8 d("keep");
  d.SE_Itoa(-5, 16);
  // The value is printed as its unsigned 32-bit pattern: 2^32 - 5 is fffffffb, with no minus sign.
  EXPECT_STREQ(d.Data(), "fffffffb");
  EXPECT_EQ(d.Length(), 8u);
  d.SE_Itoa(-5, 8);
  EXPECT_STREQ(d.Data(), "fffffffb");
  d.SE_Itoa(1234, 10);
  EXPECT_STREQ(d.Data(), "1234");
  char small[4] = "abc";
  // Four bytes hold three digits and the terminator; the remaining digits are dropped.
  EXPECT_STREQ(CSE_UAL_Desc8::SE_Itoa(12345, small, sizeof small, 10), "123");
  // The own array takes at most the capacity in bytes, the terminator included (a copy has exactly its
  // source's length as capacity).
  struct {
    const char* start;
    int32_t value;
    const char* text;
  } own[] = {{"12345", 987654, "9876"}, {"1", 77, ""}, {"abcdefghij", -42, "-42"}};
  for (const auto& c : own) {
    SCOPED_TRACE(c.start);
    // The temporary lives until the end of this declaration, so its Data() is valid while the
    // counted constructor runs.
    CSE_UAL_Desc8 copy(CSE_UAL_Desc8(c.start).Data(), static_cast<uint32_t>(std::strlen(c.start)));
    const uint32_t cap = copy.MaxLength();
    copy.SE_Itoa(c.value, 10);
    // With capacity 5, four digits of 987654 and the terminator fit; with capacity 1, only the
    // terminator does.
    EXPECT_STREQ(copy.Data(), c.text);
    EXPECT_EQ(copy.Length(), std::strlen(c.text));
    EXPECT_EQ(copy.MaxLength(), cap);
  }

  char mixed[] = "aZ\xe9!";
  CSE_UAL_Desc8::SE_StrToUpper(mixed);
  EXPECT_EQ(mixed[0], 'A');
  EXPECT_EQ(static_cast<uint8_t>(mixed[2]), 0xe9);  // bytes >= 0x80 unchanged
  CSE_UAL_Desc8::SE_StrToLower(mixed);
  EXPECT_EQ(mixed[1], 'z');
}

TEST(Desc16, ConstructionEqualityAndConversion) {
  const uint16_t hello[] = {'H', 0xe9, 0};
  CSE_UAL_Desc16 w(hello);
  EXPECT_EQ(w.Length(), 2u);
  EXPECT_EQ(w.MaxLength(), 256u);
  CSE_UAL_Desc8 out("x");
  SE_ConvertDesc16ToDescr8(w, out);
  // The conversion appends: the "x" already there stays at index 0 and the two converted units
  // follow.
  ASSERT_EQ(out.Length(), 3u);
  EXPECT_EQ(static_cast<uint8_t>(out.Data()[1]), 0x48);
  EXPECT_EQ(static_cast<uint8_t>(out.Data()[2]), 0xe9);

  CSE_UAL_Desc16 fromBytes("H\xe9");
  // This holds only if the byte 0xe9 widens to 0x00e9; sign extension would give 0xffe9.
  EXPECT_TRUE(fromBytes == w);
  CSE_UAL_Desc16 none(static_cast<const uint16_t*>(nullptr)), none2(static_cast<const char*>(nullptr));
  EXPECT_TRUE(none == none2);
  EXPECT_TRUE(none != w);
  CSE_UAL_Desc16 copy(w);
  // Unlike the 8-bit copy, which takes its source's length, this one has capacity 256 for 2 units.
  EXPECT_EQ(copy.MaxLength(), 256u);
  copy += static_cast<uint16_t>('!');
  EXPECT_EQ(copy.Append(w), 2u);
  EXPECT_EQ(copy.Length(), 5u);

  uint16_t buf[4] = {9, 9, 9, 9};
  CSE_UAL_Desc16::SE_WStrncpy(buf, hello, 4);
  EXPECT_EQ(buf[2], 0);  // stopped early: terminator written
  uint16_t exact[2] = {9, 9};
  CSE_UAL_Desc16::SE_WStrncpy(exact, hello, 2);
  EXPECT_EQ(exact[1], 0xe9);  // n units copied: no terminator
}

TEST(Desc, WipeClearsTheWholeArrayAndKeepsIt) {
  CSE_UAL_Desc8 secret("hunter2");
  // Keeping the pointer lets the test show that wiping neither frees nor replaces the array.
  const char* array = secret.Data();
  const uint32_t cap = secret.MaxLength();
  secret.SE_Wipe();
  EXPECT_EQ(secret.Data(), array);
  EXPECT_EQ(secret.Length(), 0u);
  EXPECT_EQ(secret.MaxLength(), cap);
  // The bound is inclusive because the array has one element more than its capacity, for the
  // terminator.
  for (uint32_t i = 0; i <= cap; ++i) ASSERT_EQ(array[i], 0) << i;
  secret += "new";  // still usable
  EXPECT_STREQ(secret.Data(), "new");
  CSE_UAL_Desc16 wide("pw");
  wide.SE_Wipe();
  EXPECT_EQ(wide.Length(), 0u);
  for (uint32_t i = 0; i <= wide.MaxLength(); ++i) ASSERT_EQ(wide.Data()[i], 0) << i;
  CSE_UAL_Desc8 none(static_cast<const char*>(nullptr));
  none.SE_Wipe();  // no array: nothing to do
  EXPECT_EQ(none.Data(), nullptr);
}

TEST(Desc, HexChar) {
  EXPECT_EQ(SE_HexChar('F'), 15);
  EXPECT_EQ(SE_HexChar('a'), 10);
  EXPECT_EQ(SE_HexChar('g'), 0);
  EXPECT_EQ(SE_HexChar('7'), 0);
}

}  // namespace
