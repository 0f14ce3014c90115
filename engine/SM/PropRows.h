// Property rows: a record whose properties are plain members reads and writes them from one table declared
// beside the class (a static member, so its rows may name private members) instead of a switch per
// direction. A row is a property id and its member; the member's type says how a value is taken:
//  - uint8_t: a number (tag 1), kept in 8 bits (SE_SetUI8) and read back widened to 32 bits;
//  - uint32_t: a number (tag 1, SE_SetUI32);
//  - CSE_UAL_Desc8 / CSE_UAL_Desc16: a text of either kind (SE_GetText), kept in the member's width;
//  - Narrowed: a UTF-16 member that takes its text through 8 bits (each unit's low byte) and keeps it only
//    when an optional check passes, for values that go into 8-bit protocol text later.
// Locking is the record's business, as for every property set.
//
// CSE_PropRecord<C> is the property set over such a table: the record C declares only its tables (interfaces,
// enum list, rows) and its result codes, and overrides a call only where it has a special case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "Base/InterfaceTable.h"
#include "SM/PropSet.h"
#include "SM/Value.h"
#include "UAL/Desc.h"

template <class C>
struct SE_PropRow {
  using Check = bool (*)(const CSE_UAL_Desc8& text);

  int32_t id;
  uint8_t C::*u8 = nullptr;
  uint32_t C::*u32 = nullptr;
  CSE_UAL_Desc8 C::*text8 = nullptr;
  CSE_UAL_Desc16 C::*text16 = nullptr;
  bool narrow = false;    // text16 only: taken through 8 bits
  Check check = nullptr;  // narrowed text only: must pass before it is kept

  // The row of a member of one of the kinds above.
  template <class M>
  static constexpr SE_PropRow Of(int32_t id, M C::*member) {
    SE_PropRow r{id};
    if constexpr (std::is_same_v<M, uint8_t>)
      r.u8 = member;
    else if constexpr (std::is_same_v<M, uint32_t>)
      r.u32 = member;
    else if constexpr (std::is_same_v<M, CSE_UAL_Desc8>)
      r.text8 = member;
    else if constexpr (std::is_same_v<M, CSE_UAL_Desc16>)
      r.text16 = member;
    else
      static_assert(sizeof(M) == 0, "a row holds an 8-bit or 32-bit unsigned number or a text");
    return r;
  }
  static constexpr SE_PropRow Narrowed(int32_t id, CSE_UAL_Desc16 C::*member, Check check = nullptr) {
    SE_PropRow r = Of(id, member);
    r.narrow = true;
    r.check = check;
    return r;
  }

  // Assigns the member's value to value.
  void Read(const C& self, CSE_SMValue& value) const {
    if (u8)
      value = static_cast<uint32_t>(self.*u8);
    else if (u32)
      value = self.*u32;
    else if (text8)
      value = self.*text8;
    else if (text16)
      value = self.*text16;
  }

  // Takes value into the member: true when it was of the row's kind (and passed the check); otherwise the
  // member is left as it was.
  bool Write(C& self, const CSE_SMValue& value) const {
    if (u8) return SE_SetUI8(self.*u8, value) == 0;
    if (u32) return SE_SetUI32(self.*u32, value) == 0;
    if (text8) return SE_GetText(value, self.*text8);
    if (!text16) return false;
    if (!narrow) return SE_GetText(value, self.*text16);
    CSE_UAL_Desc8 text("");
    if (!SE_GetText(value, text) || (check && !check(text))) return false;
    self.*text16 = CSE_UAL_Desc16(text.Data());
    return true;
  }
};

// The row of id, or null.
template <class C, std::size_t N>
const SE_PropRow<C>* SE_FindPropRow(const SE_PropRow<C> (&rows)[N], int32_t id) {
  for (const SE_PropRow<C>& row : rows)
    if (row.id == id) return &row;
  return nullptr;
}

// The result codes of one record's property calls.
struct SE_PropRecordCodes {
  SE::SE_Result ok;       // a call that did what it was asked
  SE::SE_Result enumEnd;  // SE_EnumProperties: a position outside the enum list (id untouched)
  SE::SE_Result refused;  // SE_SetProperty: an id without a row, or a value the row does not take
  SE::SE_Result unknown;  // SE_GetProperty: an id without a row (value untouched)
};

// A property set whose calls are answered from tables the record C declares beside itself (as static
// members, friend of this base so they may stay private):
//   kInterfaces  SE_InterfaceRow<C>[]: the interfaces SE_GetOtherInterface answers, with kInterfaceCodes;
//   kEnumIds     int32_t[]: the ids SE_EnumProperties walks, in order;
//   kPropRows    SE_PropRow<C>[]: the members SE_GetProperty and SE_SetProperty read and write;
//   kCodes       SE_PropRecordCodes: the result codes of the property calls.
// A record with a special case overrides that call and may hand the rest to this base's version.
template <class C>
class CSE_PropRecord : public ISE_SMPropSet {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    return SE_AnswerInterface(Self(), C::kInterfaces, id, out, C::kInterfaceCodes);
  }

  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override {
    if (position < 0 || static_cast<std::size_t>(position) >= std::size(C::kEnumIds)) return C::kCodes.enumEnd;
    id = C::kEnumIds[position];
    return C::kCodes.ok;
  }

  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override {
    const Row* row = SE_FindPropRow(C::kPropRows, id);
    return row && row->Write(*Self(), value) ? C::kCodes.ok : C::kCodes.refused;
  }

  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override {
    const Row* row = SE_FindPropRow(C::kPropRows, id);
    if (!row) return C::kCodes.unknown;
    row->Read(*Self(), value);
    return C::kCodes.ok;
  }

 protected:
  using Row = SE_PropRow<C>;

  CSE_PropRecord() = default;
  ~CSE_PropRecord() override = default;

 private:
  C* Self() { return static_cast<C*>(this); }
};
