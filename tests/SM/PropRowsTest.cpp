/*
 * Checks table-driven properties at two levels. Single rows, each tying an id to a member, are
 * found by id, written and read back on a plain record. Then a small property set built on
 * CSE_PropRecord is called through its public methods, which answer from static tables of
 * interfaces, enumerable ids and rows. Cases that write start from a new record, so a refused
 * write shows as the member's initial value.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "SM/PropRows.h"

namespace {

// A record with one member of each kind a row can hold.
struct Record {
  // The initial values differ from what the cases write, so a refused write can be told from an
  // accepted one.
  uint8_t flag = 7;
  uint32_t number = 9;
  CSE_UAL_Desc8 text8{"old8"};
  CSE_UAL_Desc16 text16{"old16"};
  CSE_UAL_Desc16 checked{"0.0.0.0"};
  CSE_UAL_Desc16 narrowed{"before"};
};

// The check receives 8-bit text even though the members it guards are UTF-16. Null data is refused
// before strchr could read it.
bool NoSpace(const CSE_UAL_Desc8& text) { return text.Data() && !std::strchr(text.Data(), ' '); }

using Row = SE_PropRow<Record>;
// Ids run from 1 to 6 in table order, so id n sits at index n - 1. Row 5 passes its text through
// NoSpace, while row 6 has no check and takes an empty text too.
constexpr Row kRows[] = {
    Row::Of(1, &Record::flag),          Row::Of(2, &Record::number),
    Row::Of(3, &Record::text8),         Row::Of(4, &Record::text16),
    Row::Narrowed(5, &Record::checked, NoSpace), Row::Narrowed(6, &Record::narrowed),
};

// Each row takes the values of its kind, refuses the others and leaves its member as it was, and reads
// back what it kept in the member's width.
TEST(PropRows, WriteTakesItsKindAndReadGivesTheMember) {
  // For a refused write, readBack is the member's initial value from Record.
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
    // Fatal, because the row is dereferenced next.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Write(record, c.value), c.written);
    CSE_SMValue read;
    row->Read(record, read);
    // Comparing the type separately reports a text of the wrong width as such, not just as an
    // unequal value.
    EXPECT_EQ(read.Type(), c.readBack.Type());
    EXPECT_TRUE(read == c.readBack);
  }
}

// Tries the ids just outside 1 to 6, a negative one and the largest. The last check compares
// addresses: the look-up must return the table's own row, here index 5 for id 6.
TEST(PropRows, UnknownIdsHaveNoRow) {
  for (int32_t id : {0, 7, -1, 0x7fffffff}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(SE_FindPropRow(kRows, id), nullptr);
  }
  EXPECT_EQ(SE_FindPropRow(kRows, 6), &kRows[5]);
}

// A record over rows, with a result code of its own for every outcome so each call's path shows, and one
// special case (id 9 reads as a constant) handed to the base for the rest.
class TableRecord final : public CSE_PropRecord<TableRecord> {
 public:
  // Id 9 has no row, so it must be caught before the base looks for one. The qualified call
  // reaches the base version; an unqualified one would recurse.
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override {
    if (id != 9) return CSE_PropRecord::SE_GetProperty(id, value);
    value = 99u;
    return kCodes.ok;
  }

 private:
  // The tables and codes are private, and the base reads them from the derived class.
  friend CSE_PropRecord;
  static const SE_InterfaceRow<TableRecord> kInterfaces[2];
  // In order: found, unknown id, null out pointer.
  static constexpr SE_InterfaceCodes kInterfaceCodes{SE::SE_Code(0x11), SE::SE_Code(0x80000012),
                                                     SE::SE_Code(0x80000013)};
  static const int32_t kEnumIds[3];
  // Row here is the name inherited from the base, for rows over TableRecord, not the alias above
  // for rows over Record.
  static const Row kPropRows[2];
  // In order: success, position outside the enumeration, refused set, get of an unknown id.
  static constexpr SE_PropRecordCodes kCodes{SE::SE_Code(0x21), SE::SE_Code(0x80000022), SE::SE_Code(0x80000023),
                                             SE::SE_Code(0x80000024)};

  SE_MAKE_FRIENDS;
  TableRecord() = default;
  ~TableRecord() override = default;

  uint32_t m_number = 5;
  CSE_UAL_Desc8 m_text{"t"};
};

const SE_InterfaceRow<TableRecord> TableRecord::kInterfaces[] = {SE_As<ISE_SMPropSet>(SE_IID::SMPropSet),
                                                                 SE_As<ISE_BaseEx>(SE_IID::BaseEx)};
// Enumeration follows this order, not the order of ids or rows: position 1 gives id 9, which is
// listed although it has no row.
const int32_t TableRecord::kEnumIds[] = {2, 9, 1};
const TableRecord::Row TableRecord::kPropRows[] = {Row::Of(1, &TableRecord::m_number),
                                                   Row::Of(2, &TableRecord::m_text)};

// Every call of the property set is answered from the record's tables with the record's own codes, and a
// failed call leaves what it was given untouched.
TEST(PropRecord, AnswersFromItsTablesWithItsCodes) {
  SE_Ref<TableRecord> record = SE_Make<TableRecord>();
  ASSERT_TRUE(record);

  struct EnumCase {
    int32_t position;
    SE::SE_Result result;
    int32_t id;  // -7: untouched
  };
  // Three ids make positions 0 to 2 valid; 3 and -1 fall just outside and must leave the -7 in
  // place.
  for (const EnumCase& c : {EnumCase{0, SE::SE_Code(0x21), 2}, EnumCase{1, SE::SE_Code(0x21), 9},
                            EnumCase{2, SE::SE_Code(0x21), 1}, EnumCase{3, SE::SE_Code(0x80000022), -7},
                            EnumCase{-1, SE::SE_Code(0x80000022), -7}}) {
    SCOPED_TRACE(c.position);
    int32_t id = -7;
    EXPECT_EQ(record->SE_EnumProperties(c.position, id), c.result);
    EXPECT_EQ(id, c.id);
  }

  struct PropCase {
    const char* name;
    int32_t id;
    // With an empty value the set is skipped and setResult is not looked at.
    CSE_SMValue value;  // set first, unless empty
    SE::SE_Result setResult;
    SE::SE_Result getResult;
    CSE_SMValue readBack;  // 77 when the get must leave the value untouched
  };
  // Setting the number to the text "6" is refused, so the get still succeeds with the initial 5.
  // Id 3 fails both ways with different codes, and the 77 placed in the output survives.
  const PropCase cases[] = {
      {"number read", 1, CSE_SMValue(), 0, SE::SE_Code(0x21), CSE_SMValue(5u)},
      {"number written", 1, CSE_SMValue(6u), SE::SE_Code(0x21), SE::SE_Code(0x21), CSE_SMValue(6u)},
      {"value of another kind refused", 1, CSE_SMValue(CSE_UAL_Desc8("6")), SE::SE_Code(0x80000023),
       SE::SE_Code(0x21), CSE_SMValue(5u)},
      {"text written", 2, CSE_SMValue(CSE_UAL_Desc16("u")), SE::SE_Code(0x21), SE::SE_Code(0x21),
       CSE_SMValue(CSE_UAL_Desc8("u"))},
      {"id without a row refused and unknown", 3, CSE_SMValue(1u), SE::SE_Code(0x80000023), SE::SE_Code(0x80000024),
       CSE_SMValue(77u)},
      {"special case before the rows", 9, CSE_SMValue(), 0, SE::SE_Code(0x21), CSE_SMValue(99u)},
  };
  for (const PropCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record per case keeps the 6 written by one case from reaching the next, which expects
    // 5 again.
    SE_Ref<TableRecord> fresh = SE_Make<TableRecord>();
    ASSERT_TRUE(fresh);
    if (c.value.Type() != CSE_SMValue().Type()) EXPECT_EQ(fresh->SE_SetProperty(c.id, c.value), c.setResult);
    CSE_SMValue read(77u);
    EXPECT_EQ(fresh->SE_GetProperty(c.id, read), c.getResult);
    EXPECT_TRUE(read == c.readBack);
  }

  struct InterfaceCase {
    uint32_t id;
    bool withOut;
    SE::SE_Result result;
    bool found;
  };
  // The last case asks for an offered id with a null out pointer: it must get the null-pointer
  // code, and the local pointer stays null.
  for (const InterfaceCase& c : {InterfaceCase{SE_IID::SMPropSet, true, SE::SE_Code(0x11), true},
                                 InterfaceCase{SE_IID::BaseEx, true, SE::SE_Code(0x11), true},
                                 InterfaceCase{SE_IID::SMData, true, SE::SE_Code(0x80000012), false},
                                 InterfaceCase{SE_IID::SMPropSet, false, SE::SE_Code(0x80000013), false}}) {
    SCOPED_TRACE(c.id);
    void* out = nullptr;
    EXPECT_EQ(record->SE_GetOtherInterface(c.id, c.withOut ? &out : nullptr), c.result);
    EXPECT_EQ(out != nullptr, c.found);
    // The reference the look-up added goes back with the view it came with.
    SE_Ref<ISE_BaseEx> asBase =
        SE_Ref<ISE_BaseEx>::Adopt(c.id == SE_IID::BaseEx ? static_cast<ISE_BaseEx*>(out) : nullptr);
    // At most one of the two holders receives the view, cast back to the interface that was asked
    // for, since a void* no longer knows which sub-object it points to. The holder releases it at
    // the end of the iteration; after a failed look-up both are empty.
    SE_Ref<ISE_SMPropSet> asSet =
        SE_Ref<ISE_SMPropSet>::Adopt(c.id == SE_IID::SMPropSet ? static_cast<ISE_SMPropSet*>(out) : nullptr);
  }
}

}  // namespace
