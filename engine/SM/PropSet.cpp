/*
 * Two independent pieces of storage code: a set that keeps values in a vector sorted by id, and
 * helpers that move tagged values into and out of plain fields. The set finds entries by binary
 * search under its mutex, so reads and inserts both depend on the ids staying strictly ascending.
 * The typed setters share one path: check the tag, compare with the old field, store, then OR the
 * caller's bit into the mask. They keep no state; field and mask belong to the caller.
 */
#include "SM/PropSet.h"

#include <algorithm>
#include <new>

#include "Base/InterfaceTable.h"
#include "UAL/UALResults.h"

using SE_UAL::SE_UAL_BAD_ARG;
using SE_UAL::SE_UAL_FAIL;
using SE_UAL::SE_UAL_OK;

CSE_SMPropSet* CSE_SMPropSet::SE_CreateInstance() { return SE_Make<CSE_SMPropSet>().Detach(); }

SE::SE_Result CSE_SMPropSet::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_SMPropSet> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_UAL_OK, SE_UAL_BAD_ARG, SE_UAL_BAD_ARG});
}

uint32_t CSE_SMPropSet::SE_Count() const {
  SE_OSAL::SE_LockGuard held(m_lock);
  return static_cast<uint32_t>(m_entries.size());
}

// A position is an index into the sorted entries, not a stable cursor. With ids 2, 5 and 9,
// position 1 gives 5; if id 3 is then inserted, position 2 gives 5 again.
SE::SE_Result CSE_SMPropSet::SE_EnumProperties(int32_t position, int32_t& id) {
  SE_OSAL::SE_LockGuard held(m_lock);
  if (position < 0 || static_cast<size_t>(position) >= m_entries.size()) return SE_UAL_BAD_ARG;
  id = m_entries[static_cast<size_t>(position)].first;
  return SE_UAL_OK;
}

SE::SE_Result CSE_SMPropSet::SE_SetProperty(int32_t id, CSE_SMValue value) {
  // Must stay declared ahead of the guard: locals are destroyed in reverse order, so the mutex
  // goes first.
  CSE_SMValue previous;  // the replaced value, released after the lock
  SE_OSAL::SE_LockGuard held(m_lock);
  // lower_bound yields the first entry whose id is not below the wanted one, which is either the
  // match or the insertion point. With ids 2, 5 and 9, id 5 finds its own entry, while id 7 lands
  // on 9 and is inserted before it.
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                             [](const auto& e, int32_t key) { return e.first < key; });
  if (it != m_entries.end() && it->first == id) {
    previous = std::move(it->second);
    it->second = std::move(value);
    return SE_UAL_OK;
  }
  try {
    m_entries.emplace(it, id, std::move(value));
  } catch (const std::bad_alloc&) {
    return SE_UAL_FAIL;
  }
  return SE_UAL_OK;
}

SE::SE_Result CSE_SMPropSet::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  CSE_SMValue found;
  {
    SE_OSAL::SE_LockGuard held(m_lock);
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                               [](const auto& e, int32_t key) { return e.first < key; });
    if (it == m_entries.end() || it->first != id) return SE_UAL_BAD_ARG;
    found = it->second;
  }
  // What value held before is released here, outside the lock.
  value = std::move(found);
  return SE_UAL_OK;
}

namespace {

// Stores v (already checked for tag 1) into an integer field and marks a change when changed(old) says so.
template <class T, class Changed>
SE::SE_Result StoreNumber(T& field, uint32_t v, uint32_t* mask, uint32_t bit, Changed changed) {
  // Saved because changed runs after the store. The cast narrows v, while each caller's changed
  // decides whether the old value is compared with the narrowed or the whole number.
  const T old = field;
  field = static_cast<T>(v);
  if (mask && changed(old)) *mask |= bit;
  return SE_UAL_OK;
}

}  // namespace

SE::SE_Result SE_SetString(CSE_UAL_Desc16& field, const CSE_SMValue& value, uint32_t* mask, uint32_t bit) {
  if (value.Type() != CSE_SMValue::SE_TYPE_STRING) return SE_UAL_FAIL;
  const CSE_UAL_Desc16* s = value;
  // When the tag fits but the value yields no string, the call succeeds and leaves field and mask
  // alone.
  if (!s) return SE_UAL_OK;
  const bool changed = !(field == *s);
  field = *s;
  if (mask && changed) *mask |= bit;
  return SE_UAL_OK;
}

SE::SE_Result SE_SetAString(CSE_UAL_Desc8& field, const CSE_SMValue& value, uint32_t* mask, uint32_t bit) {
  if (value.Type() != CSE_SMValue::SE_TYPE_ASTRING) return SE_UAL_FAIL;
  const CSE_UAL_Desc8* s = value;
  if (!s) return SE_UAL_OK;
  const bool changed = !(field == *s);
  field = *s;
  if (mask && changed) *mask |= bit;
  return SE_UAL_OK;
}

SE::SE_Result SE_SetI32(int32_t& field, const CSE_SMValue& value, uint32_t* mask, uint32_t bit) {
  if (value.Type() != CSE_SMValue::SE_TYPE_INT) return SE_UAL_FAIL;
  const uint32_t v = value;
  return StoreNumber(field, v, mask, bit, [&](int32_t old) { return old != static_cast<int32_t>(v); });
}

SE::SE_Result SE_SetUI32(uint32_t& field, const CSE_SMValue& value, uint32_t* mask, uint32_t bit) {
  if (value.Type() != CSE_SMValue::SE_TYPE_INT) return SE_UAL_FAIL;
  const uint32_t v = value;
  return StoreNumber(field, v, mask, bit, [&](uint32_t old) { return old != v; });
}

SE::SE_Result SE_SetI16(int16_t& field, const CSE_SMValue& value, uint32_t* mask, uint32_t bit) {
  if (value.Type() != CSE_SMValue::SE_TYPE_INT) return SE_UAL_FAIL;
  const uint32_t v = value;
  // The comparison uses all 32 bits of v. Over an old -1, 0xFFFFFFFF counts as no change, but
  // 0xFFFF sets the bit although the stored 16 bits are again -1.
  return StoreNumber(field, v, mask, bit,
                     [&](int16_t old) { return static_cast<int32_t>(old) != static_cast<int32_t>(v); });
}

SE::SE_Result SE_SetUI16(uint16_t& field, const CSE_SMValue& value, uint32_t* mask, uint32_t bit) {
  if (value.Type() != CSE_SMValue::SE_TYPE_INT) return SE_UAL_FAIL;
  const uint32_t v = value;
  return StoreNumber(field, v, mask, bit, [&](uint16_t old) { return static_cast<uint32_t>(old) != v; });
}

SE::SE_Result SE_SetUI8(uint8_t& field, const CSE_SMValue& value, uint32_t* mask, uint32_t bit) {
  if (value.Type() != CSE_SMValue::SE_TYPE_INT) return SE_UAL_FAIL;
  const uint32_t v = value;
  // Both sides are cut to 8 bits, so 0x105 over an old 5 is no change.
  return StoreNumber(field, v, mask, bit, [&](uint8_t old) { return old != static_cast<uint8_t>(v); });
}

SE::SE_Result SE_SetBool(uint8_t& field, const CSE_SMValue& value, uint32_t* mask, uint32_t bit) {
  if (value.Type() != CSE_SMValue::SE_TYPE_INT) return SE_UAL_FAIL;
  const uint32_t v = value;
  // Unlike SE_SetUI8, 0x100 over an old 0 sets the bit, although the stored byte is 0 again.
  return StoreNumber(field, v, mask, bit, [&](uint8_t old) { return static_cast<uint32_t>(old) != v; });
}

SE::SE_Result SE_SetNumberRange(uint32_t& field, const CSE_SMValue& value, uint32_t minimum, uint32_t maximum,
                                uint32_t* mask, uint32_t bit) {
  if (value.Type() != CSE_SMValue::SE_TYPE_INT) return SE_UAL_FAIL;
  const uint32_t v = value;
  // Checked before the store, so a refused number changes nothing. With limits 10 and 20, 20
  // passes and 21 fails.
  if (v < minimum || v > maximum) return SE_UAL_FAIL;
  return StoreNumber(field, v, mask, bit, [&](uint32_t old) { return old != v; });
}

bool SE_GetText(const CSE_SMValue& value, CSE_UAL_Desc8& out) {
  if (const CSE_UAL_Desc8* s = value) {
    out = *s;
    return true;
  }
  if (const CSE_UAL_Desc16* w = value) {
    CSE_UAL_Desc8 t("");
    SE_ConvertDesc16ToDescr8(*w, t);
    out = t;
    return true;
  }
  return false;
}

bool SE_GetText(const CSE_SMValue& value, CSE_UAL_Desc16& out) {
  if (const CSE_UAL_Desc16* w = value) {
    out = *w;
    return true;
  }
  if (const CSE_UAL_Desc8* s = value) {
    // A text without a buffer is read as the empty string, so the constructor is not handed a null
    // pointer.
    out = CSE_UAL_Desc16(s->Data() ? s->Data() : "");
    return true;
  }
  return false;
}
