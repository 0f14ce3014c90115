/*
 * Pins down how a property record answers by numeric id: the kind of value an id takes, which way
 * of setting it is accepted, what a new record returns and which code a refusal gives. Values
 * travel wrapped in CSE_SMValue, go in through SE_SetProperty and are read back through
 * SE_GetProperty. Tests start from a new record, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Base/PlayerResults.h"
#include "SM/BoxProps.h"
#include "UAL/UALResults.h"

using namespace SE;

namespace {

constexpr SE_Result OK = SE_PLAYER_OK;
constexpr SE_Result STORED = 0;  // typed setters answer 0
constexpr SE_Result FAIL = SE_PLAYER_FAIL;
constexpr SE_Result NOPROP = SE_PLAYER_NO_SUCH_PROPERTY;

SE_Ref<CTBProps> NewRecord() { return SE_Ref<CTBProps>::Adopt(CTBProps::SE_CreateInstance()); }

SE_Ref<ISE_SMData> Bytes(const void* p, uint32_t n) {
  SE_Ref<ISE_SMData> d;
  ISE_SMData::SE_SMNewData(d.Out());
  d->SE_SetData(p, n);
  return d;
}

enum Kind { TEXT, NUMBER, DATA };

// For DATA the buffer is also stored in keep, so the caller still holds it for the later
// comparison; the other kinds leave keep alone.
CSE_SMValue ValueOf(Kind kind, SE_Ref<ISE_SMData>& keep) {
  switch (kind) {
    case TEXT: return CSE_SMValue(CSE_UAL_Desc16("v"));
    case NUMBER: return CSE_SMValue(80u);
    default: {
      const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
      keep = Bytes(id, 16);
      return CSE_SMValue(keep.Get());
    }
  }
}

TEST(BoxProps, EveryIdAndSetter) {
  struct Row {
    int32_t id;
    Kind kind;
    // publicSet is the result of the two-argument setter, privilegedSet that with a third argument
    // of 1, and freshGet that of reading before anything is set. For example, 207 can be set both
    // ways, 214 only the privileged way, and 213 is unknown to all three.
    SE_Result publicSet, privilegedSet, freshGet;
  };
  const Row rows[] = {
      {201, DATA, OK, NOPROP, OK},        {202, TEXT, STORED, NOPROP, FAIL},  {204, TEXT, STORED, NOPROP, FAIL},
      {206, TEXT, STORED, NOPROP, FAIL},  {207, TEXT, STORED, STORED, FAIL},  {122, TEXT, FAIL, STORED, FAIL},
      {211, TEXT, FAIL, STORED, FAIL},    {203, NUMBER, OK, NOPROP, FAIL},    {212, NUMBER, OK, NOPROP, FAIL},
      {239, NUMBER, OK, NOPROP, FAIL},    {205, NUMBER, STORED, NOPROP, OK},  {241, NUMBER, STORED, NOPROP, OK},
      {237, NUMBER, STORED, NOPROP, FAIL}, {238, NUMBER, STORED, NOPROP, FAIL}, {240, NUMBER, STORED, NOPROP, OK},
      {200, NUMBER, FAIL, STORED, OK},    {208, NUMBER, FAIL, STORED, OK},    {209, NUMBER, FAIL, STORED, OK},
      {210, NUMBER, FAIL, STORED, OK},    {214, NUMBER, NOPROP, STORED, OK},  {213, NUMBER, NOPROP, NOPROP, NOPROP},
      {215, NUMBER, NOPROP, NOPROP, NOPROP}, {236, NUMBER, NOPROP, NOPROP, NOPROP}, {0, NUMBER, NOPROP, NOPROP, NOPROP},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    SE_Ref<ISE_SMData> keep;
    CSE_SMValue v = ValueOf(r.kind, keep);

    auto fresh = NewRecord();
    CSE_SMValue got(12345u);
    EXPECT_EQ(fresh->SE_GetProperty(r.id, got), r.freshGet);
    if (r.freshGet != OK) {
      EXPECT_EQ(static_cast<uint32_t>(got), 12345u);  // untouched on failure
    }
    // A third argument of 0 is refused with FAIL for every row, even for ids that otherwise answer
    // NOPROP.
    EXPECT_EQ(fresh->SE_SetProperty(r.id, v, 0), FAIL);

    // Each way of setting gets its own record, so a value stored by one cannot hide a failure of
    // the other.
    auto pub = NewRecord();
    EXPECT_EQ(pub->SE_SetProperty(r.id, v), r.publicSet);
    auto priv = NewRecord();
    EXPECT_EQ(priv->SE_SetProperty(r.id, v, 1), r.privilegedSet);

    // Whichever setter stored the value, reading gives it back.
    for (CTBProps* rec : {pub.Get(), priv.Get()}) {
      SE_Result set = rec == pub.Get() ? r.publicSet : r.privilegedSet;
      if (set < 0) continue;
      CSE_SMValue back;
      ASSERT_EQ(rec->SE_GetProperty(r.id, back), OK);
      if (r.kind == DATA) {
        // Data is compared by content, where 1 means equal, because the record keeps its own
        // buffer and the pointers differ.
        EXPECT_EQ(ISE_SMData::SE_SMDataCompare(back.GetData(), keep.Get()), 1);
      } else {
        EXPECT_TRUE(back == v);
      }
    }
  }
}

TEST(BoxProps, FreshRecordValues) {
  auto rec = NewRecord();
  CSE_SMValue v;
  ASSERT_EQ(rec->SE_GetProperty(200, v), OK);
  EXPECT_EQ(static_cast<int32_t>(v), -1);
  ASSERT_EQ(rec->SE_GetProperty(205, v), OK);
  EXPECT_EQ(static_cast<int32_t>(v), 0);
  // An unset 201 reads successfully as an empty buffer, so the result code alone does not tell
  // whether it was set.
  ASSERT_EQ(rec->SE_GetProperty(201, v), OK);
  EXPECT_EQ(v.Type(), 2);
  EXPECT_EQ(v.GetData()->SE_ActualLength(), 0u);
}

TEST(BoxProps, Ports) {
  struct Case {
    CSE_SMValue value;
    SE_Result result;
  };
  const Case cases[] = {
      {CSE_SMValue(0u), FAIL},
      {CSE_SMValue(65536u), FAIL},
      {CSE_SMValue(1u), OK},
      {CSE_SMValue(65535u), OK},
      {CSE_SMValue(CSE_UAL_Desc16("80")), FAIL},  // a text is refused, not read as a number
      {CSE_SMValue(CSE_UAL_Desc8("80")), FAIL},
  };
  for (int32_t id : {203, 212, 239}) {
    for (const auto& c : cases) {
      auto rec = NewRecord();
      // Storing 8080 first shows that a refusal keeps the old value: 65536 fails and 8080 is read
      // back, while 65535 replaces it.
      ASSERT_EQ(rec->SE_SetProperty(id, CSE_SMValue(8080u)), OK);
      EXPECT_EQ(rec->SE_SetProperty(id, c.value), c.result) << id;
      CSE_SMValue back;
      ASSERT_EQ(rec->SE_GetProperty(id, back), OK);
      EXPECT_EQ(static_cast<uint32_t>(back), c.result == OK ? static_cast<uint32_t>(c.value) : 8080u);
    }
  }
}

TEST(BoxProps, TextsNeedTheirTag) {
  auto rec = NewRecord();
  // There is no conversion in either direction: a text property refuses the 8-bit form, and a
  // number property refuses the text "1".
  EXPECT_EQ(rec->SE_SetProperty(204, CSE_SMValue(CSE_UAL_Desc8("box"))), SE_UAL::SE_UAL_FAIL);
  EXPECT_EQ(rec->SE_SetProperty(204, CSE_SMValue(CSE_UAL_Desc16("box"))), 0);
  EXPECT_EQ(rec->SE_SetProperty(205, CSE_SMValue(CSE_UAL_Desc16("1"))), SE_UAL::SE_UAL_FAIL);
}

TEST(BoxProps, FinderIdIsCopied) {
  auto rec = NewRecord();
  const uint8_t id[16] = {0xaa, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  auto mine = Bytes(id, 16);
  ASSERT_EQ(rec->SE_SetProperty(201, CSE_SMValue(mine.Get())), OK);
  // Changing the source after the set must not reach the record, whose first byte stays 0xaa.
  mine->SE_Data()[0] = 0x55;
  CSE_SMValue v;
  ASSERT_EQ(rec->SE_GetProperty(201, v), OK);
  ISE_SMData* own = v.GetData();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, mine.Get());
  EXPECT_EQ(own->SE_Data()[0], 0xaa);
  // The getter hands out the record's own buffer, not a copy.
  CSE_SMValue again;
  rec->SE_GetProperty(201, again);
  EXPECT_EQ(again.GetData(), own);
  // Setting the record's own buffer back leaves it intact.
  ASSERT_EQ(rec->SE_SetProperty(201, v), OK);
  // A setter that cleared its buffer before copying would lose the bytes here, as source and
  // target are the same.
  EXPECT_EQ(own->SE_Data()[0], 0xaa);
  EXPECT_EQ(own->SE_Size(), 16u);

  // Missing buffers are refused.
  SE_Ref<ISE_SMData> noArray;
  // This data object exists but was never given bytes; the number tried after it carries no data
  // object at all.
  ISE_SMData::SE_SMNewData(noArray.Out());
  EXPECT_EQ(rec->SE_SetProperty(201, CSE_SMValue(noArray.Get())), FAIL);
  EXPECT_EQ(rec->SE_SetProperty(201, CSE_SMValue(1u)), FAIL);
}

TEST(BoxProps, EnumerationAndInterfaces) {
  auto rec = NewRecord();
  // The order is fixed and not ascending, and some settable ids, such as 212 and 214, are not
  // listed.
  const int32_t expected[12] = {201, 202, 203, 204, 206, 207, 205, 200, 209, 208, 210, 122};
  int32_t id = 0;
  for (int32_t pos = 0; pos < 12; ++pos) {
    ASSERT_EQ(rec->SE_EnumProperties(pos, id), 0);
    EXPECT_EQ(id, expected[pos]);
  }
  EXPECT_EQ(rec->SE_EnumProperties(12, id), SE_PLAYER_NO_MORE);
  EXPECT_EQ(rec->SE_EnumProperties(-1, id), SE_PLAYER_NO_MORE);

  ISE_TB_BoxProps* created = ISE_TB_BoxProps::CreateBoxProps();
  ASSERT_NE(created, nullptr);
  auto ps = SE_QueryInterface<ISE_SMPropSet>(created, SE_IID::SMPropSet);
  ASSERT_TRUE(ps);
  EXPECT_EQ(ps.Get(), static_cast<ISE_SMPropSet*>(created));
  // One reference comes from CreateBoxProps and one from the query, so both ps and created must be
  // released below.
  EXPECT_EQ(created->SE_RefCount(), 2);
  void* out = nullptr;
  EXPECT_EQ(created->SE_GetOtherInterface(SE_IID::SMData, &out), FAIL);
  EXPECT_EQ(out, nullptr);
  ps.Reset();
  created->ReleaseRef();
}

}  // namespace
