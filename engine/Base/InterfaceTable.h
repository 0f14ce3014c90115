// Interface look-up by table, the one way an engine object answers SE_GetOtherInterface (Base/Base.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/Base.h"

// Interface look-up by table. A class declares, beside itself, one row per interface id it answers: the id
// and the view of the object handed out for it (Of<I> or SE_As<I>: the object seen as I; Of<I, Via>: seen
// as I through Via, where I is reached on more than one path). Its SE_GetOtherInterface is then one
// SE_AnswerInterface call over that table with the facility's result codes, so every class answers the same
// way: the view with one reference added to the object, or the failure code and nothing stored.
template <class C>
struct SE_InterfaceRow {
  uint32_t id;
  void* (*view)(C* self);

  template <class I, class Via = I>
  static constexpr SE_InterfaceRow Of(uint32_t id) {
    return {id, [](C* self) -> void* { return &static_cast<I&>(static_cast<Via&>(*self)); }};
  }
};

// A row for any class, written without naming it: SE_As<I>(id) (or SE_As<I, Via>(id)) becomes the class's
// SE_InterfaceRow<C>::Of<I, Via>(id) where a table of that class is initialised with it.
template <class I, class Via = I>
struct SE_As {
  uint32_t id;
  constexpr explicit SE_As(uint32_t i) : id(i) {}
  template <class C>
  constexpr operator SE_InterfaceRow<C>() const {
    return SE_InterfaceRow<C>::template Of<I, Via>(id);
  }
};

// The result codes of one class's look-up.
struct SE_InterfaceCodes {
  SE::SE_Result ok;       // an id in the table: *out holds the view, with one reference added
  SE::SE_Result unknown;  // an id not in the table: nothing stored (see clearUnknown)
  SE::SE_Result noOut;    // out is null: nothing done
  bool clearUnknown = false;  // an unknown id also stores null in *out
};

// The one generic look-up: finds id in rows and answers as SE_GetOtherInterface does (see ISE_BaseEx).
template <class C, std::size_t N>
SE::SE_Result SE_AnswerInterface(C* self, const SE_InterfaceRow<C> (&rows)[N], uint32_t id, void** out,
                                 const SE_InterfaceCodes& codes) {
  if (!out) return codes.noOut;
  for (const SE_InterfaceRow<C>& row : rows) {
    if (row.id != id) continue;
    self->AddRef();
    *out = row.view(self);
    return codes.ok;
  }
  if (codes.clearUnknown) *out = nullptr;
  return codes.unknown;
}
