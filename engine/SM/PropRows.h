// Property rows: a record whose properties are plain members reads and writes them from one table declared
// beside the class (a static member, so its rows may name private members) instead of a switch per
// direction. A row is a property id and its member; the member's type says how a value is taken:
//  - uint8_t: a number (tag 1), kept in 8 bits (SE_SetUI8) and read back widened to 32 bits;
//  - uint32_t: a number (tag 1, SE_SetUI32);
//  - CSE_UAL_Desc8 / CSE_UAL_Desc16: a text of either kind (SE_GetText), kept in the member's width;
//  - Narrowed: a UTF-16 member that takes its text through 8 bits (each unit's low byte) and keeps it only
//    when an optional check passes, for values that go into 8-bit protocol text later.
// Locking is the record's business, as for every property set.
#pragma once

#include <cstddef>
#include <cstdint>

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

  static constexpr SE_PropRow Of(int32_t id, uint8_t C::*member) {
    SE_PropRow r{id};
    r.u8 = member;
    return r;
  }
  static constexpr SE_PropRow Of(int32_t id, uint32_t C::*member) {
    SE_PropRow r{id};
    r.u32 = member;
    return r;
  }
  static constexpr SE_PropRow Of(int32_t id, CSE_UAL_Desc8 C::*member) {
    SE_PropRow r{id};
    r.text8 = member;
    return r;
  }
  static constexpr SE_PropRow Of(int32_t id, CSE_UAL_Desc16 C::*member) {
    SE_PropRow r{id};
    r.text16 = member;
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
