// Property sets: bags of values addressed by numeric property ids (interface id 1).
//
// ISE_SMPropSet is the one interface through which nearly every engine object's properties are read and
// written. CSE_SMPropSet is its generic implementation, which keeps any id with any value in ascending id
// order (a set replaces an earlier value of the id; ids are never removed). It is also the base of records
// that add interfaces of their own; they derive from it (virtually where several bases meet) and override
// SE_GetOtherInterface.
//
// The typed setters below are for property sets with fixed fields (the device record and others): each
// accepts a value of the right tag into a field and records in an optional change mask that the field
// changed.
//
// CSE_SMPropSet guards its entries with a mutex of its own: a set handed to other threads (a plain copy of
// a channel in a list that renumbers it, for one) can be read while it is written. Under the mutex it only
// moves values; a value it gives up or hands over is released after the mutex is let go. The typed
// setters below do not lock: their fields belong to a record that guards them, or to one thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/Value.h"
#include "UAL/Desc.h"

class ISE_SMPropSet : public virtual ISE_BaseEx {
 public:
  // The id of the property at position (0 upwards, ascending ids): 0; past the end or negative:
  // the set's failure code.
  virtual SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) = 0;
  // Stores a copy of value under id.
  virtual SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) = 0;
  // Assigns the value of id to value; an absent id leaves value untouched and fails.
  virtual SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) = 0;

 protected:
  ~ISE_SMPropSet() override = default;
};

class CSE_SMPropSet : public virtual ISE_SMPropSet {
 public:
  // A new empty set; the caller owns the returned reference. Null when memory is short.
  static CSE_SMPropSet* SE_CreateInstance();

  // 0 gives the ISE_BaseEx view, 1 the ISE_SMPropSet view (result 0); other ids or a null out 0x80020001.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // 0, or 0x80020001 for a position that does not exist.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  // 0 when stored (replacing the entry of id or inserting one in id order); 0x80020000 when memory is
  // short.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  // 0 and value assigned; 0x80020001 when no entry has the id.
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  // Number of entries.
  uint32_t SE_Count() const;

 protected:
  SE_MAKE_FRIENDS;
  CSE_SMPropSet() = default;
  ~CSE_SMPropSet() override = default;

 private:
  mutable SE_OSAL::SE_Mutex m_lock;                        // guards m_entries
  std::vector<std::pair<int32_t, CSE_SMValue>> m_entries;  // strictly ascending ids
};

// Typed setters. Each checks the value's tag first: a wrong tag gives 0x80020000 and leaves field and
// mask untouched. Otherwise the field is stored, the result is 0, and when mask is given and the field
// changed, bit is ORed into *mask.
// Tag 3; a copy of the string; a change when the texts differ.
SE::SE_Result SE_SetString(CSE_UAL_Desc16& field, const CSE_SMValue& value, uint32_t* mask = nullptr,
                           uint32_t bit = 0);
// Tag 4; as SE_SetString for 8-bit texts.
SE::SE_Result SE_SetAString(CSE_UAL_Desc8& field, const CSE_SMValue& value, uint32_t* mask = nullptr,
                            uint32_t bit = 0);
// Tag 1; the 32-bit value.
SE::SE_Result SE_SetI32(int32_t& field, const CSE_SMValue& value, uint32_t* mask = nullptr, uint32_t bit = 0);
SE::SE_Result SE_SetUI32(uint32_t& field, const CSE_SMValue& value, uint32_t* mask = nullptr, uint32_t bit = 0);
// Tag 1; the low 16 bits; a change when the old field (sign-, respectively zero-extended) differs from the
// whole 32-bit value.
SE::SE_Result SE_SetI16(int16_t& field, const CSE_SMValue& value, uint32_t* mask = nullptr, uint32_t bit = 0);
SE::SE_Result SE_SetUI16(uint16_t& field, const CSE_SMValue& value, uint32_t* mask = nullptr, uint32_t bit = 0);
// Tag 1; the low 8 bits; a change when the old byte differs from them.
SE::SE_Result SE_SetUI8(uint8_t& field, const CSE_SMValue& value, uint32_t* mask = nullptr, uint32_t bit = 0);
// Tag 1; the low 8 bits as they are (no normalisation to 0/1); a change when the old byte differs from the
// whole 32-bit value.
SE::SE_Result SE_SetBool(uint8_t& field, const CSE_SMValue& value, uint32_t* mask = nullptr, uint32_t bit = 0);
// Tag 1 and minimum <= value <= maximum (unsigned, inclusive); outside the range 0x80020000 and the field
// stays as it was.
SE::SE_Result SE_SetNumberRange(uint32_t& field, const CSE_SMValue& value, uint32_t minimum, uint32_t maximum,
                                uint32_t* mask = nullptr, uint32_t bit = 0);

// Readers that take a text of either kind (tag 3 or 4): true with the text in out; false, out untouched,
// for any other value.
// 8-bit: an 8-bit text as it is; a UTF-16 text by the low byte of each of its units.
bool SE_GetText(const CSE_SMValue& value, CSE_UAL_Desc8& out);
// UTF-16: a UTF-16 text as it is; an 8-bit text up to its first zero byte, each byte widened to a unit.
bool SE_GetText(const CSE_SMValue& value, CSE_UAL_Desc16& out);
