// Property rows read and written by handlers: a row is an id (or a run of ids) with the handler that reads it
// and the one that writes it (none: the side is not the owner's), declared as a table beside the owner C
// instead of a switch per direction. The owner's table derives from SE_HandlerRows<C> and declares its rows:
//   struct C::Rows : SE_HandlerRows<C> { static const Row kRows[]; ... };
// and finds a row with Find(kRows, id). A plain atomic member is read by GetAtomic<&C::member>.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SM/Value.h"
#include "TBIL/TBILResults.h"

template <class C>
struct SE_HandlerRows {
  using Get = SE::SE_Result (*)(C& owner, int32_t id, CSE_SMValue& value);
  using Set = SE::SE_Result (*)(C& owner, int32_t id, const CSE_SMValue& value);
  struct Row {
    int32_t first;
    int32_t last;
    Get get;
    Set set;
  };
  static constexpr Row One(int32_t id, Get get, Set set = nullptr) { return {id, id, get, set}; }
  static constexpr Row Run(int32_t first, int32_t last, Get get, Set set = nullptr) { return {first, last, get, set}; }

  // The row whose ids hold id, or null.
  template <std::size_t N>
  static const Row* Find(const Row (&rows)[N], int32_t id) {
    for (const Row& row : rows)
      if (id >= row.first && id <= row.last) return &row;
    return nullptr;
  }

  // An atomic number or flag member (a flag or byte reads as a 32-bit number).
  template <auto M>
  static SE::SE_Result GetAtomic(C& owner, int32_t, CSE_SMValue& value) {
    const auto n = (owner.*M).load();
    if constexpr (sizeof n == 1)
      value = static_cast<uint32_t>(n);
    else
      value = n;
    return SE::SE_TB_OK;
  }
};
