// Fixed-capacity array of untyped pointers.
//
// The array holds the caller's pointers in slots 0 to count-1, in order and without gaps; inserting or
// removing moves the slots above the position by one. Its capacity is fixed when it is made and never
// grows. Items are stored as given: the array never copies, frees or reference-counts them.
//
// Every operation holds the array's own lock, so one array may be shared by threads. Failures: 0x80020000
// when the array is not set up or its lock cannot be taken, 0x80020001 for a null item or an index out of
// range, 0x80020003 when full; operations that return an item return null instead, counts return 0 and
// predicates 0.
#pragma once

#include <cstdint>

#include "Base/Base.h"

namespace SE_UAL {

class ISE_UAL_Array : public ISE_Base {
 public:
  // A new empty array of capacity slots; the caller owns the returned reference. Null when capacity is 0,
  // when the slots cannot be allocated (0x40000000 slots or more never can) or the lock cannot be made.
  static ISE_UAL_Array* SE_CreateArray(uint32_t capacity);

  // Puts item into slot count: 0; null item 0x80020001; full 0x80020003.
  virtual SE::SE_Result SE_Append(const void* item) = 0;
  // Puts item into slot index, moving the items from index upwards up one slot; index == count appends.
  // Null item, index > count or index >= capacity: 0x80020001; full: 0x80020003.
  virtual SE::SE_Result SE_Insert(const void* item, uint32_t index) = 0;
  // The item in slot index, or null when index >= count.
  virtual void* SE_GetAt(uint32_t index) const = 0;
  // Replaces the item in slot index (null accepted): 0; index >= count: 0x80020001.
  virtual SE::SE_Result SE_SetAt(void* item, uint32_t index) = 0;
  // Same as SE_GetAt.
  virtual void* operator[](uint32_t index) const = 0;
  // Takes the item out of slot index and moves the items above it down one slot; null when
  // index >= count.
  virtual void* SE_Remove(uint32_t index) = 0;
  virtual uint32_t SE_Count() const = 0;
  virtual uint8_t SE_IsEmpty() const = 0;
  virtual uint8_t SE_IsFull() const = 0;
  // Count becomes 0; the items themselves are untouched. 0.
  virtual SE::SE_Result SE_Empty() = 0;

 protected:
  ~ISE_UAL_Array() override = default;
};

}  // namespace SE_UAL
