/*
 * Checks the rules for holding, copying, comparing and converting tagged values, together with the
 * byte buffer and the id-ordered property set that work with them. A value takes a counted
 * reference to an object but makes its own copy of a string, so the tests watch reference counts
 * for the one and addresses for the other. The setters and text readers at the end take such
 * values and must leave the target as it was when the tag or range does not fit. One test runs a
 * writer against two readers to check the set's locking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SM/PropSet.h"
#include "SM/Value.h"
#include "UAL/Data.h"
#include "UAL/UALResults.h"

using SE_UAL::SE_UAL_BAD_ARG;
using SE_UAL::SE_UAL_FAIL;
using SE_UAL::SE_UAL_OK;

namespace {

// The length comes from strlen, so "abc" is stored as three bytes without the terminator. Without
// bytes the buffer has no array yet, which differs from an empty text.
SE_Ref<ISE_SMData> NewData(const char* bytes = nullptr) {
  SE_Ref<ISE_SMData> d;
  EXPECT_EQ(ISE_SMData::SE_SMNewData(d.Out()), SE_UAL_OK);
  if (bytes) d->SE_SetData(bytes, static_cast<uint32_t>(std::strlen(bytes)));
  return d;
}

// ---- CSE_SMValue ----------------------------------------------------------------------------------

TEST(Value, ConstructionTags) {
  auto data = NewData("abc");
  auto set = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  // Tags follow what is held: 0 nothing, 1 integer of either sign, 2 data buffer, 3 16-bit text, 4
  // 8-bit text, 5 other object.
  EXPECT_EQ(CSE_SMValue().Type(), 0);
  EXPECT_EQ(CSE_SMValue(7u).Type(), 1);
  EXPECT_EQ(CSE_SMValue(-7).Type(), 1);
  EXPECT_EQ(CSE_SMValue(data.Get()).Type(), 2);
  EXPECT_EQ(CSE_SMValue(CSE_UAL_Desc16("x")).Type(), 3);
  EXPECT_EQ(CSE_SMValue(CSE_UAL_Desc8("x")).Type(), 4);
  EXPECT_EQ(CSE_SMValue(static_cast<ISE_BaseEx*>(set.Get())).Type(), 5);
  // A null pointer of either kind gives an empty value, so a tag of 2 or 5 here implies an object.
  EXPECT_EQ(CSE_SMValue(static_cast<ISE_BaseEx*>(nullptr)).Type(), 0);
  EXPECT_EQ(CSE_SMValue(static_cast<ISE_SMData*>(nullptr)).Type(), 0);

  CSE_SMValue v(0x12345678u);
  // Narrower readings keep the low bits: 0x12345678 gives 0x5678 and then 0x78.
  EXPECT_EQ(static_cast<uint16_t>(v), 0x5678);
  EXPECT_EQ(static_cast<uint8_t>(v), 0x78);
  EXPECT_EQ(static_cast<const CSE_UAL_Desc8*>(v), nullptr);  // wrong tag: no string
}

TEST(Value, HeldObjectsAreReferencedAndReleased) {
  auto data = NewData("abc");
  ASSERT_EQ(data->SE_RefCount(), 1);
  {
    CSE_SMValue v(data.Get());
    EXPECT_EQ(data->SE_RefCount(), 2);
    CSE_SMValue copy(v);
    EXPECT_EQ(data->SE_RefCount(), 3);
    EXPECT_EQ(copy.GetData(), data.Get());
    copy = data.Get();  // the same object again: still one reference for this value
    EXPECT_EQ(data->SE_RefCount(), 3);
    // Putting an integer in place of the buffer gives its reference back at once, not when the
    // value is destroyed.
    v = 5u;
    EXPECT_EQ(data->SE_RefCount(), 2);
    EXPECT_EQ(v.GetBase(), nullptr);
  }
  // Leaving the block released the copy's reference, so only the test's own remains.
  EXPECT_EQ(data->SE_RefCount(), 1);
}

TEST(Value, CopiesOwnTheirStrings) {
  CSE_SMValue a(CSE_UAL_Desc8("first"));
  CSE_SMValue b(a);
  const CSE_UAL_Desc8* sa = a;
  const CSE_UAL_Desc8* sb = b;
  ASSERT_NE(sa, nullptr);
  ASSERT_NE(sb, nullptr);
  // Different addresses show that the text itself was copied, so changing one value cannot alter
  // the other.
  EXPECT_NE(sa, sb);
  a = CSE_UAL_Desc8("second");
  // Read afresh from the values: the earlier pointers lead into the strings they held at that time
  // and must not be used after an assignment.
  EXPECT_STREQ(static_cast<const CSE_UAL_Desc8*>(b)->Data(), "first");
  EXPECT_STREQ(static_cast<const CSE_UAL_Desc8*>(a)->Data(), "second");
  // Assigning an empty value drops the string.
  a = CSE_SMValue();
  EXPECT_EQ(a.Type(), 0);
  EXPECT_EQ(static_cast<const CSE_UAL_Desc8*>(a), nullptr);
  // SetAString replaces whatever the value held.
  auto data = NewData("x");
  CSE_SMValue c(data.Get());
  CSE_UAL_Desc8 text("t");
  EXPECT_EQ(c.SetAString(&text), 1);
  EXPECT_EQ(c.Type(), 4);
  EXPECT_EQ(data->SE_RefCount(), 1);
  // A null string is accepted and empties the value; it is not reported as a failure.
  EXPECT_EQ(c.SetAString(nullptr), 1);
  EXPECT_EQ(c.Type(), 0);
}

TEST(Value, EqualityTable) {
  auto d1 = NewData("abc");
  auto d2 = NewData("abc");
  auto d3 = NewData("abd");
  auto o1 = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  auto o2 = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  ISE_BaseEx* b1 = static_cast<ISE_BaseEx*>(o1.Get());
  ISE_BaseEx* b2 = static_cast<ISE_BaseEx*>(o2.Get());
  struct Case {
    const char* what;
    CSE_SMValue a, b;
    bool equal;
  };
  // Buffers compare by their bytes, other objects by identity, and texts only within the same
  // width. An empty value equals nothing, not even another empty one, so equality cannot be used
  // to test for emptiness; check the tag instead.
  const Case cases[] = {
      {"empty vs empty", CSE_SMValue(), CSE_SMValue(), false},
      {"same integers", CSE_SMValue(5u), CSE_SMValue(5u), true},
      {"different integers", CSE_SMValue(5u), CSE_SMValue(6u), false},
      {"integer vs empty", CSE_SMValue(0u), CSE_SMValue(), false},
      {"buffers, same bytes", CSE_SMValue(d1.Get()), CSE_SMValue(d2.Get()), true},
      {"buffers, other bytes", CSE_SMValue(d1.Get()), CSE_SMValue(d3.Get()), false},
      {"same 16-bit texts", CSE_SMValue(CSE_UAL_Desc16("ab")), CSE_SMValue(CSE_UAL_Desc16("ab")), true},
      {"same 8-bit texts", CSE_SMValue(CSE_UAL_Desc8("ab")), CSE_SMValue(CSE_UAL_Desc8("ab")), true},
      {"8-bit vs 16-bit text", CSE_SMValue(CSE_UAL_Desc8("ab")), CSE_SMValue(CSE_UAL_Desc16("ab")), false},
      {"other 8-bit texts", CSE_SMValue(CSE_UAL_Desc8("ab")), CSE_SMValue(CSE_UAL_Desc8("ac")), false},
      {"same object", CSE_SMValue(b1), CSE_SMValue(b1), true},
      {"objects with equal content", CSE_SMValue(b1), CSE_SMValue(b2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.what;
}

// ---- ISE_SMData -----------------------------------------------------------------------------------

TEST(Data, AllocAppendAndPositions) {
  EXPECT_EQ(ISE_SMData::SE_SMNewData(nullptr), SE_UAL_BAD_ARG);
  auto d = NewData();
  EXPECT_EQ(d->SE_Size(), 0u);
  EXPECT_EQ(d->SE_GetRequired(), 0u);  // not set: the size
  ASSERT_EQ(d->SE_Append("abc", 3), 1);
  EXPECT_EQ(d->SE_Size(), 3u);
  EXPECT_EQ(d->SE_ActualLength(), 3u);
  EXPECT_EQ(d->SE_Append(nullptr, 1), 0);
  // Appending writes at the current position, which here is the end of "abc".
  ASSERT_EQ(d->SE_Append("de", 2), 1);
  EXPECT_EQ(std::memcmp(d->SE_Data(), "abcde", 5), 0);
  d->SE_SetRequired(100);
  EXPECT_EQ(d->SE_GetRequired(), 100u);

  // The position never passes the allocated size, so a later append cannot read past the array.
  d->SE_SetPosition(1000);
  EXPECT_EQ(d->SE_ActualLength(), 5u);
  d->SE_SetPosition(2);
  EXPECT_EQ(d->SE_AdvancePosition(1), 3u);
  // 3 + 0xffffffff wraps to 2 in 32 bits; the position must stop at the size, 5, instead of moving
  // backwards.
  EXPECT_EQ(d->SE_AdvancePosition(0xffffffffu), 5u);
  d->SE_SetPosition(1);
  // From position 1 the two bytes overwrite "bc" and end at 3, within the existing 5, so the size
  // stays and the tail "de" survives. The actual length follows the position, not the size.
  ASSERT_EQ(d->SE_Append("XY", 2), 1);  // fits: no growth
  EXPECT_EQ(d->SE_Size(), 5u);
  EXPECT_EQ(std::memcmp(d->SE_Data(), "aXYde", 5), 0);
  EXPECT_EQ(d->SE_ActualLength(), 3u);

  // Appends whose length would pass 32 bits are refused and change nothing.
  d->SE_SetPosition(5);
  // 5 + 0xfffffffc is 0x100000001, which wraps to 1 in 32 bits. A check on the wrapped sum would
  // find that it fits and copy far past the array.
  EXPECT_EQ(d->SE_Append("z", 0xfffffffcu), 0);
  EXPECT_EQ(d->SE_ActualLength(), 5u);

  ASSERT_NE(d->SE_Alloc(4), nullptr);
  EXPECT_EQ(d->SE_ActualLength(), 0u);
  EXPECT_EQ(d->SE_GetRequired(), 4u);  // required reset with the array
  // The new array starts zeroed.
  EXPECT_EQ(d->SE_Data()[3], 0);
  // A null source still allocates the 8 bytes, but the length stays 0 because nothing was copied
  // in.
  EXPECT_EQ(d->SE_SetData(nullptr, 8), 1);
  EXPECT_EQ(d->SE_Size(), 8u);
  EXPECT_EQ(d->SE_ActualLength(), 0u);
}

TEST(Data, CompareAndInterfaces) {
  auto a = NewData("abc");
  auto b = NewData("abc");
  auto empty = NewData();
  EXPECT_EQ(ISE_SMData::SE_SMDataCompare(a.Get(), b.Get()), 1);
  EXPECT_EQ(ISE_SMData::SE_SMDataCompare(a.Get(), empty.Get()), 0);
  // A buffer without an array does not even equal itself.
  EXPECT_EQ(ISE_SMData::SE_SMDataCompare(empty.Get(), empty.Get()), 0);  // no arrays
  EXPECT_EQ(ISE_SMData::SE_SMDataCompare(a.Get(), nullptr), 0);
  b->SE_SetPosition(2);
  // The comparison stops at the position: "ab" against "abc" differs although both arrays hold the
  // same bytes.
  EXPECT_EQ(ISE_SMData::SE_SMDataCompare(a.Get(), b.Get()), 0);

  auto d3 = SE_QueryInterface<ISE_SMData>(a.Get(), SE_IID::SMData);
  EXPECT_EQ(d3.Get(), a.Get());
  EXPECT_EQ(a->SE_RefCount(), 2);
  void* out = nullptr;
  EXPECT_EQ(a->SE_GetOtherInterface(SE_IID::SMPropSet, &out), SE_UAL_FAIL);
  EXPECT_EQ(out, nullptr);
}

// ---- CSE_SMPropSet --------------------------------------------------------------------------------

TEST(PropSet, EnumeratesInAscendingIdOrder) {
  auto set = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  // Added out of order so that the ascending order must come from the set: positions 0, 1 and 2
  // give ids 1, 3 and 5.
  for (int32_t id : {5, 1, 3}) ASSERT_EQ(set->SE_SetProperty(id, CSE_SMValue(uint32_t(id * 10))), SE_UAL_OK);
  int32_t id = 0;
  for (int32_t pos = 0; pos < 3; ++pos) {
    ASSERT_EQ(set->SE_EnumProperties(pos, id), SE_UAL_OK);
    EXPECT_EQ(id, 2 * pos + 1);
  }
  EXPECT_EQ(set->SE_EnumProperties(3, id), SE_UAL_BAD_ARG);
  EXPECT_EQ(set->SE_EnumProperties(-1, id), SE_UAL_BAD_ARG);

  // A second set of an id replaces its value.
  ASSERT_EQ(set->SE_SetProperty(3, CSE_SMValue(CSE_UAL_Desc8("three"))), SE_UAL_OK);
  // Still three entries, since the existing one was replaced, and the new value may have a
  // different tag from the old.
  EXPECT_EQ(set->SE_Count(), 3u);
  CSE_SMValue v;
  ASSERT_EQ(set->SE_GetProperty(3, v), SE_UAL_OK);
  EXPECT_EQ(v.Type(), 4);
  // An absent id leaves the caller's value untouched; negative ids order before positive ones.
  CSE_SMValue keep(9u);
  EXPECT_EQ(set->SE_GetProperty(2, keep), SE_UAL_BAD_ARG);
  EXPECT_EQ(static_cast<uint32_t>(keep), 9u);
  // Ids compare as signed numbers; compared as unsigned, -4 would come last.
  ASSERT_EQ(set->SE_SetProperty(-4, CSE_SMValue(1u)), SE_UAL_OK);
  ASSERT_EQ(set->SE_EnumProperties(0, id), SE_UAL_OK);
  EXPECT_EQ(id, -4);
}

TEST(PropSet, InterfaceViewsShareOneCount) {
  auto set = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  ISE_BaseEx* base = static_cast<ISE_BaseEx*>(set.Get());
  void* ps = nullptr;
  void* bx = nullptr;
  ASSERT_EQ(base->SE_GetOtherInterface(SE_IID::SMPropSet, &ps), SE_UAL_OK);
  ASSERT_EQ(base->SE_GetOtherInterface(SE_IID::BaseEx, &bx), SE_UAL_OK);
  // The owner plus the two queries.
  EXPECT_EQ(set->SE_RefCount(), 3);
  // A pointer that came back as void must be cast to exactly the interface asked for; going
  // through another type could give the wrong address in a class with several bases.
  EXPECT_EQ(static_cast<ISE_SMPropSet*>(ps), static_cast<ISE_SMPropSet*>(set.Get()));
  EXPECT_EQ(static_cast<ISE_BaseEx*>(bx), base);
  static_cast<ISE_SMPropSet*>(ps)->ReleaseRef();
  static_cast<ISE_BaseEx*>(bx)->ReleaseRef();
  EXPECT_EQ(set->SE_RefCount(), 1);
  void* none = nullptr;
  EXPECT_EQ(base->SE_GetOtherInterface(SE_IID::SMData, &none), SE_UAL_BAD_ARG);
  EXPECT_EQ(none, nullptr);
}

// A set handed to other threads (a plain copy of a channel in a list, for one) is read while its owner
// writes it: new ids (the entries grow and move), a text replaced again and again, an object value
// replaced (released after the set's lock). Bounded counts; ThreadSanitizer checks the interleavings.
TEST(PropSet, ReadWhileWrittenFromAnotherThread) {
  auto set = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  // Present before any thread starts, so the readers may treat a missing id 0 as an error.
  ASSERT_EQ(set->SE_SetProperty(0, CSE_SMValue(CSE_UAL_Desc8("v0"))), SE_UAL_OK);
  constexpr int kWrites = 300;
  std::atomic<bool> go{false};
  // The threads only count their failures; the verdict is given once they have been joined.
  std::atomic<int> bad{0};
  std::thread writer([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 1; i <= kWrites; ++i) {
      set->SE_SetProperty(i, CSE_SMValue(int32_t{i}));
      set->SE_SetProperty(0, CSE_SMValue(CSE_UAL_Desc8(("v" + std::to_string(i)).c_str())));
      // The local reference ends with each pass, leaving the set as the writer's only holder. The
      // next pass replaces the buffer, and a reader that has already fetched it must keep it alive
      // through its own value.
      auto data = NewData("bytes");
      set->SE_SetProperty(-1, CSE_SMValue(data.Get()));
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kWrites; ++i) {
        CSE_SMValue v;
        if (set->SE_GetProperty(0, v) != SE_UAL_OK || v.Type() != CSE_SMValue::SE_TYPE_ASTRING) ++bad;
        else if (static_cast<const CSE_UAL_Desc8*>(v)->Data()[0] != 'v') ++bad;
        int32_t id = 0;
        const uint32_t n = set->SE_Count();
        // Count and lookup are two separate calls, and the writer may add ids between them. As it
        // never removes any, the position still exists, but the id found there can differ from the
        // one at the time of the count; the value is therefore matched against the id returned.
        if (n > 1 && set->SE_EnumProperties(static_cast<int32_t>(n - 1), id) == SE_UAL_OK) {
          CSE_SMValue last;
          if (set->SE_GetProperty(id, last) != SE_UAL_OK || static_cast<int32_t>(last) != id) ++bad;
        }
        CSE_SMValue held;
        // Id -1 appears only during the writer's first pass, so its absence is no error. Once
        // found, it must hold a complete buffer of the five bytes in "bytes".
        if (set->SE_GetProperty(-1, held) == SE_UAL_OK && (!held.GetData() || held.GetData()->SE_Size() != 5)) ++bad;
      }
    });
  }
  go.store(true);
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  // Ids 1 to 300 plus 0 and -1 make 302.
  EXPECT_EQ(set->SE_Count(), static_cast<uint32_t>(kWrites + 2));
}

// ---- Typed setters --------------------------------------------------------------------------------

TEST(TypedSetters, StoreAndMarkChanges) {
  // The mask gathers the bit passed to each setter whose field counts as changed, and keeps the
  // bits of earlier calls, so the expected values below add up.
  uint32_t mask = 0;
  uint8_t u8 = 5;
  // 0x105 is cut to its low byte, 5, which equals the old field, so bit 1 stays clear.
  EXPECT_EQ(SE_SetUI8(u8, CSE_SMValue(0x105u), &mask, 1), SE_UAL_OK);
  EXPECT_EQ(u8, 5);
  EXPECT_EQ(mask, 0u);  // the low byte did not change

  uint8_t flag = 0;
  EXPECT_EQ(SE_SetBool(flag, CSE_SMValue(2u), &mask, 2), SE_UAL_OK);
  EXPECT_EQ(flag, 2);  // not normalised
  EXPECT_EQ(mask, 2u);

  int16_t i16 = -1;
  EXPECT_EQ(SE_SetI16(i16, CSE_SMValue(-1), &mask, 4), SE_UAL_OK);
  EXPECT_EQ(mask, 2u);  // -1 sign-extended equals the value
  uint16_t u16 = 5;
  // Unlike the 8-bit setter above, this one compares before cutting: 0x10005 differs from 5, so
  // bit 8 is set, 2 + 8 = 10, although the stored field is 5 as before.
  EXPECT_EQ(SE_SetUI16(u16, CSE_SMValue(0x10005u), &mask, 8), SE_UAL_OK);
  EXPECT_EQ(u16, 5);
  EXPECT_EQ(mask, 10u);  // the whole value differs from the old field

  int32_t i32 = 0;
  EXPECT_EQ(SE_SetI32(i32, CSE_SMValue(CSE_UAL_Desc8("1")), &mask, 16), SE_UAL_FAIL);  // wrong tag
  EXPECT_EQ(mask, 10u);
  // The mask is optional: with a null pointer the field is still stored.
  EXPECT_EQ(SE_SetI32(i32, CSE_SMValue(-3), nullptr, 16), SE_UAL_OK);
  EXPECT_EQ(i32, -3);

  CSE_UAL_Desc16 s16("old");
  // The widths are not converted: an 8-bit text is refused for a 16-bit field.
  EXPECT_EQ(SE_SetString(s16, CSE_SMValue(CSE_UAL_Desc8("new")), &mask, 32), SE_UAL_FAIL);
  EXPECT_EQ(SE_SetString(s16, CSE_SMValue(CSE_UAL_Desc16("old")), &mask, 32), SE_UAL_OK);
  EXPECT_EQ(mask, 10u);
  EXPECT_EQ(SE_SetString(s16, CSE_SMValue(CSE_UAL_Desc16("new")), &mask, 32), SE_UAL_OK);
  // 10 + 32; storing the same text just before added nothing.
  EXPECT_EQ(mask, 42u);
  EXPECT_TRUE(s16 == CSE_UAL_Desc16("new"));
  CSE_UAL_Desc8 s8("a");
  EXPECT_EQ(SE_SetAString(s8, CSE_SMValue(CSE_UAL_Desc8("b")), &mask, 64), SE_UAL_OK);
  // 42 + 64.
  EXPECT_EQ(mask, 106u);
  EXPECT_STREQ(s8.Data(), "b");
}

TEST(TypedSetters, NumberRange) {
  struct Case {
    uint32_t value;
    SE::SE_Result result;
  };
  // Both limits belong to the range, so 5000 and 60000 are accepted and their outer neighbours
  // refused.
  const Case cases[] = {{4999, SE_UAL_FAIL}, {5000, SE_UAL_OK}, {60000, SE_UAL_OK}, {60001, SE_UAL_FAIL}};
  for (const auto& c : cases) {
    // 7 lies outside the range, so a refused value that was stored or clamped would show up in the
    // field.
    uint32_t field = 7;
    uint32_t mask = 0;
    EXPECT_EQ(SE_SetNumberRange(field, CSE_SMValue(c.value), 5000, 60000, &mask, 1), c.result) << c.value;
    EXPECT_EQ(field, c.result == SE_UAL_OK ? c.value : 7u);
    EXPECT_EQ(mask, c.result == SE_UAL_OK ? 1u : 0u);
  }
}

TEST(TextReaders, EitherTextKindOtherValuesRefused) {
  const uint16_t wideUnits[] = {'W', 0x0141, 'x', 0};  // the middle unit narrows to its low byte 0x41
  struct Case {
    const char* name;
    CSE_SMValue value;
    bool ok;
    const char* text8;
    const char* text16;  // the UTF-16 result, as its low bytes
  };
  const Case cases[] = {
      {"8-bit", CSE_SMValue(CSE_UAL_Desc8("abc")), true, "abc", "abc"},
      {"UTF-16", CSE_SMValue(CSE_UAL_Desc16(wideUnits)), true, "WAx", "WAx"},
      {"empty 8-bit", CSE_SMValue(CSE_UAL_Desc8("")), true, "", ""},
      {"number", CSE_SMValue(7u), false, "old", "old"},
      {"nothing", CSE_SMValue(), false, "old", "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A known starting text shows that a refused value leaves the target untouched, while an
    // accepted empty text does replace it.
    CSE_UAL_Desc8 t8("old");
    EXPECT_EQ(SE_GetText(c.value, t8), c.ok);
    // An empty text may have a null data pointer, which the string comparison would not match with
    // "".
    EXPECT_STREQ(t8.Data() ? t8.Data() : "", c.text8);
    CSE_UAL_Desc16 t16("old");
    EXPECT_EQ(SE_GetText(c.value, t16), c.ok);
    CSE_UAL_Desc8 narrowed("");
    SE_ConvertDesc16ToDescr8(t16, narrowed);
    EXPECT_STREQ(narrowed.Data() ? narrowed.Data() : "", c.text16);
  }
  // The UTF-16 reader keeps every unit of a UTF-16 text.
  CSE_UAL_Desc16 wide("");
  // The table compares narrowed text, where 0x0141 and 'A' look alike; comparing the units
  // directly shows that the high byte was kept.
  ASSERT_TRUE(SE_GetText(CSE_SMValue(CSE_UAL_Desc16(wideUnits)), wide));
  EXPECT_TRUE(wide == CSE_UAL_Desc16(wideUnits));
}

}  // namespace
