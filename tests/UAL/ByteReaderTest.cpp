/*
 * Checks bounded readers and writers over small byte arrays, plus a most-significant-bit-first bit
 * reader, against values worked out by hand. Sequential calls move a cursor and share a failure
 * state: once one call does not fit, later ones are refused too, even where bytes remain. Calls
 * that take an offset instead report failure through their result and leave the cursor and state
 * as they were. Most reader cases use the same nine ascending bytes, so an expected value shows
 * which bytes were read and in what order.
 */
#include "UAL/ByteReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

enum class Op { U8, U16LE, U16BE, U32LE, U32BE, U64LE, U64BE, Skip, Take };

// Widens every kind of answer to uint64_t so that one table can hold them all. Skip's bool becomes
// 1 or 0, and a refused Take gives 0, like a failed numeric read.
uint64_t Apply(CSE_UAL_ByteReader& r, Op op, uint32_t n) {
  switch (op) {
    case Op::U8:
      return r.U8();
    case Op::U16LE:
      return r.U16LE();
    case Op::U16BE:
      return r.U16BE();
    case Op::U32LE:
      return r.U32LE();
    case Op::U32BE:
      return r.U32BE();
    case Op::U64LE:
      return r.U64LE();
    case Op::U64BE:
      return r.U64BE();
    case Op::Skip:
      return r.Skip(n);
    case Op::Take: {
      uint8_t out[16] = {};
      if (!r.Take(out, n)) return 0;
      uint64_t v = 0;
      // Folds the first taken byte into the highest place: 03 04 05 becomes 0x030405. Bytes after
      // the eighth are left out because the result has no room for them.
      for (uint32_t i = 0; i < n && i < 8; ++i) v = (v << 8) | out[i];
      return v;
    }
  }
  return 0;
}

// Each case: where the cursor starts (a skip), one read, what it answers and where the cursor ends.
struct ReadCase {
  const char* name;
  uint32_t length;  // of kBytes
  uint32_t start;
  Op op;
  uint32_t n;  // for Skip and Take
  uint64_t value;
  bool ok;
  // Equals start in the failing rows: a refused read does not move the cursor, not even over the
  // bytes that were there.
  uint32_t endPosition;
};

const ReadCase kReads[] = {
    {"u8", 9, 0, Op::U8, 0, 0x01, true, 1},
    {"u8 last byte", 9, 8, Op::U8, 0, 0x09, true, 9},
    {"u8 at end", 9, 9, Op::U8, 0, 0, false, 9},
    {"u16 little", 9, 1, Op::U16LE, 0, 0x0302, true, 3},
    {"u16 big", 9, 1, Op::U16BE, 0, 0x0203, true, 3},
    {"u16 one byte short", 9, 8, Op::U16LE, 0, 0, false, 8},
    {"u32 little", 9, 0, Op::U32LE, 0, 0x04030201u, true, 4},
    {"u32 big", 9, 0, Op::U32BE, 0, 0x01020304u, true, 4},
    {"u32 short", 3, 0, Op::U32BE, 0, 0, false, 0},
    {"u64 little", 9, 1, Op::U64LE, 0, 0x0908070605040302ull, true, 9},
    {"u64 big", 9, 0, Op::U64BE, 0, 0x0102030405060708ull, true, 8},
    {"u64 short", 9, 2, Op::U64LE, 0, 0, false, 2},
    {"skip to end", 9, 4, Op::Skip, 5, 1, true, 9},
    {"skip past end", 9, 4, Op::Skip, 6, 0, false, 4},
    {"skip nothing at end", 9, 9, Op::Skip, 0, 1, true, 9},
    {"take", 9, 2, Op::Take, 3, 0x030405, true, 5},
    {"take past end", 9, 7, Op::Take, 3, 0, false, 7},
    {"empty range", 0, 0, Op::U8, 0, 0, false, 0},
};

TEST(ByteReader, CursorReadsAndBounds) {
  for (const ReadCase& c : kReads) {
    CSE_UAL_ByteReader r(kBytes, c.length);
    // Must succeed before the read under test, since a failed skip would itself leave the reader
    // failed. It also covers skipping 0 in an empty range and skipping exactly to the end.
    ASSERT_TRUE(r.Skip(c.start)) << c.name;
    EXPECT_EQ(Apply(r, c.op, c.n), c.value) << c.name;
    EXPECT_EQ(r.Ok(), c.ok) << c.name;
    EXPECT_EQ(r.Position(), c.endPosition) << c.name;
    EXPECT_EQ(r.Remaining(), c.length - c.endPosition) << c.name;
  }
}

TEST(ByteReader, FailureSticksAndLaterReadsReadNothing) {
  CSE_UAL_ByteReader r(kBytes, 3);
  EXPECT_EQ(r.U16LE(), 0x0201);
  EXPECT_EQ(r.U16LE(), 0);  // one byte left: fails
  EXPECT_TRUE(r.Failed());
  // The byte that was left is not read by anything once the reader failed.
  EXPECT_EQ(r.U8(), 0);
  // Skipping nothing succeeds on a healthy reader even at its end, so this false comes from the
  // earlier failure alone.
  EXPECT_FALSE(r.Skip(0));
  EXPECT_EQ(r.PeekOr(0xEE), 0xEE);
  EXPECT_EQ(r.Position(), 2u);
  CSE_UAL_ByteReader sub = r.Sub(0);
  EXPECT_TRUE(sub.Failed());
}

TEST(ByteReader, SubReadersAreBoundedToTheirBytes) {
  CSE_UAL_ByteReader r(kBytes, sizeof(kBytes));
  r.Skip(1);
  // Takes bytes 02 03 04 and moves the parent from 1 to 4, past the whole sub-range, however much
  // of it the sub-reader later consumes.
  CSE_UAL_ByteReader sub = r.Sub(3);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Position(), 4u);
  EXPECT_EQ(sub.Length(), 3u);
  EXPECT_EQ(sub.U16BE(), 0x0203);
  EXPECT_EQ(sub.U16BE(), 0);  // its fourth byte lies outside the sub-reader although the parent has it
  EXPECT_TRUE(sub.Failed());
  EXPECT_TRUE(r.Ok());  // a failing sub-reader leaves its parent alone
  EXPECT_EQ(r.U8(), 0x05);

  // Only four bytes remain. An oversized request fails both the new reader and the parent, whose
  // position stays at 5.
  CSE_UAL_ByteReader tooLong = r.Sub(100);
  EXPECT_TRUE(tooLong.Failed());
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.Position(), 5u);

  const CSE_UAL_ByteReader whole(kBytes, sizeof(kBytes));
  EXPECT_EQ(whole.At(7, 2).U16BE(), 0x0809);
  EXPECT_TRUE(whole.At(8, 2).Failed());
  // An offset equal to the length gives a valid empty reader; one further is a failure.
  EXPECT_EQ(whole.From(9).Remaining(), 0u);
  EXPECT_TRUE(whole.From(10).Failed());
  EXPECT_TRUE(whole.Ok());
}

TEST(ByteReader, ReadsByOffsetAnswerFalseOutsideAndKeepTheCursor) {
  const CSE_UAL_ByteReader r(kBytes, sizeof(kBytes));
  // 0x77 is preloaded into each output and also passed as the fallback, so a refused read must
  // leave the output untouched. Offset 0xFFFFFFFF with width 4 guards the bounds check against
  // overflow: added in 32 bits, the sum wraps to 3 and would seem to fit.
  struct {
    uint32_t offset;
    uint32_t width;
    bool ok;
    uint64_t value;
  } const cases[] = {
      {0, 1, true, 0x01},       {8, 1, true, 0x09},  {9, 1, false, 0x77},           {7, 2, true, 0x0908},
      {8, 2, false, 0x77},      {5, 4, true, 0x09080706}, {6, 4, false, 0x77},      {1, 8, true, 0x0908070605040302ull},
      {2, 8, false, 0x77},      {0xFFFFFFFFu, 4, false, 0x77},
  };
  for (const auto& c : cases) {
    bool ok = false;
    uint64_t v = 0x77;
    if (c.width == 1) {
      uint8_t x = 0x77;
      ok = r.U8(c.offset, x);
      v = x;
      EXPECT_EQ(r.U8Or(c.offset, 0x77), v) << c.offset;
    } else if (c.width == 2) {
      uint16_t x = 0x77;
      ok = r.U16(c.offset, x);
      v = x;
      EXPECT_EQ(r.U16Or(c.offset, 0x77), v) << c.offset;
    } else if (c.width == 4) {
      uint32_t x = 0x77;
      ok = r.U32(c.offset, x);
      v = x;
      EXPECT_EQ(r.U32Or(c.offset, 0x77), v) << c.offset;
    } else {
      uint64_t x = 0x77;
      ok = r.U64(c.offset, x);
      v = x;
      EXPECT_EQ(r.U64Or(c.offset, 0x77), v) << c.offset;
    }
    EXPECT_EQ(ok, c.ok) << c.offset << "/" << c.width;
    EXPECT_EQ(v, c.value) << c.offset << "/" << c.width;
  }
  EXPECT_EQ(r.Position(), 0u);
  EXPECT_TRUE(r.Ok());

  uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_FALSE(r.Bytes(7, out, 4));
  EXPECT_EQ(out[0], 0xAA);
  // Unlike Bytes, which copies all or nothing, this copies the two bytes that exist, zeroes the
  // rest and returns the number copied.
  EXPECT_EQ(r.BytesZeroFilled(7, out, 4), 2u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x08, 0x09, 0x00, 0x00}));
  EXPECT_EQ(r.BytesZeroFilled(20, out, 4), 0u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(ByteReader, NullDataIsAnEmptyRange) {
  CSE_UAL_ByteReader r(nullptr, 10);
  EXPECT_EQ(r.Length(), 0u);
  EXPECT_EQ(r.U8(), 0);
  EXPECT_TRUE(r.Failed());
  uint32_t v = 0;
  EXPECT_FALSE(CSE_UAL_ByteReader(nullptr, 4).U32(0, v));
}

TEST(ByteWriter, WritesWhatTheReaderReadsAndNothingOutside) {
  uint8_t buf[16];
  std::fill(std::begin(buf), std::end(buf), 0xCC);
  // One byte shorter than the array, so buf[15] keeps its 0xCC as a guard. The five writes below
  // use 1 + 2 + 2 + 4 + 4 = 13 bytes and leave two.
  CSE_UAL_ByteWriter w(buf, 15);
  EXPECT_TRUE(w.U8(0x01));
  EXPECT_TRUE(w.U16LE(0x0302));
  EXPECT_TRUE(w.U16BE(0x0405));
  EXPECT_TRUE(w.U32BE(0x06070809));
  EXPECT_TRUE(w.U32LE(0x0D0C0B0A));
  EXPECT_EQ(w.Remaining(), 2u);
  EXPECT_FALSE(w.U32LE(0xFFFFFFFF));  // does not fit: nothing written, the failure sticks
  EXPECT_FALSE(w.U8(0xFF));
  EXPECT_FALSE(w.Ok());
  EXPECT_EQ(buf[13], 0xCC);
  EXPECT_EQ(buf[15], 0xCC);

  CSE_UAL_ByteReader r(buf, 13);
  EXPECT_EQ(r.U8(), 0x01);
  EXPECT_EQ(r.U16LE(), 0x0302);
  EXPECT_EQ(r.U16BE(), 0x0405);
  EXPECT_EQ(r.U32BE(), 0x06070809u);
  EXPECT_EQ(r.U32LE(), 0x0D0C0B0Au);
  EXPECT_TRUE(r.Ok());

  CSE_UAL_ByteWriter at(buf, 4);
  EXPECT_TRUE(at.U16At(2, 0xBEEF));
  // 3 + 2 passes the four-byte limit, as does 1 + 4 below. These refusals do not stick: the U8At
  // that follows still succeeds.
  EXPECT_FALSE(at.U16At(3, 0x1111));
  EXPECT_FALSE(at.U32At(1, 0x11111111));
  EXPECT_TRUE(at.U8At(0, 0x5A));
  EXPECT_FALSE(at.BytesAt(4, "x", 1));
  EXPECT_EQ(buf[0], 0x5A);
  EXPECT_EQ(SE_LoadLE16(buf + 2), 0xBEEF);
  EXPECT_EQ(buf[4], 0x05);  // outside the writer of four bytes

  uint8_t wide[8];
  CSE_UAL_ByteWriter w64(wide, 8);
  EXPECT_TRUE(w64.U64BE(0x0102030405060708ull));
  EXPECT_EQ(SE_LoadBE64(wide), 0x0102030405060708ull);
  EXPECT_EQ(SE_LoadLE64(wide), 0x0807060504030201ull);
}

TEST(BitReader, ReadsMostSignificantFirstAndFailsPastTheEnd) {
  const uint8_t bits[] = {0xA5, 0x3C};  // 1010 0101 0011 1100
  CSE_UAL_BitReader r(bits, 2);
  uint32_t v = 0;
  // The first four steps use 1 + 3 + 0 + 8 = 12 bits, leaving 1100. Asking for 5 fails, and then
  // even 1 bit is refused although four were left.
  struct {
    uint32_t width;
    bool ok;
    uint32_t value;
  } const steps[] = {{1, true, 1}, {3, true, 0b010}, {0, true, 0}, {8, true, 0b01010011}, {5, false, 0}, {1, false, 0}};
  for (const auto& s : steps) {
    v = 0;
    EXPECT_EQ(r.Read(s.width, v), s.ok) << s.width;
    if (s.ok) {
      EXPECT_EQ(v, s.value) << s.width;
    }
  }
  EXPECT_FALSE(r.Ok());

  CSE_UAL_BitReader p(bits, 2);
  EXPECT_TRUE(p.Peek(11, v));
  EXPECT_EQ(v, 0b10100101001u);
  EXPECT_EQ(p.Left(), 16u);
  // 17 is more than the 16 bits left; 33 is also wider than the 32-bit output.
  EXPECT_FALSE(p.Peek(17, v));
  EXPECT_FALSE(p.Read(33, v));
  EXPECT_FALSE(p.Ok());
}

}  // namespace
