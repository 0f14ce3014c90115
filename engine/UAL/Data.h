// Reference-counted byte buffer (interface id 3).
//
// A buffer owns one heap array of SE_Size() bytes (or none). Its used length is also its read/write
// position: SE_SetPosition and SE_AdvancePosition move the same mark that SE_ActualLength reports, and the
// mark never passes the allocated size (both calls clamp to it). Appends grow the array to exactly the
// length needed, with no spare room. The buffer does not lock: one thread uses it at a time, or its owner
// guards it.
#pragma once

#include <cstdint>

#include "Base/Base.h"

class ISE_SMData : public virtual ISE_BaseEx {
 public:
  // A new empty buffer (no array, size 0, used length 0, required -1) stored in *out with one reference
  // for the caller: 0; null out 0x80020001; out of memory 0x80020002 (*out null).
  static SE::SE_Result SE_SMNewData(ISE_SMData** out);
  // 1 when both buffers exist, both have arrays, their used lengths are equal and so are their used bytes.
  static uint8_t SE_SMDataCompare(const ISE_SMData* a, const ISE_SMData* b);

  // The array, or null when there is none.
  virtual uint8_t* SE_Data() const = 0;
  // Bytes allocated; 0 without an array.
  virtual uint32_t SE_Size() const = 0;
  // Drops the old array (size, used length and required become 0, 0, -1) and allocates n zeroed bytes.
  // Returns the array, or null when it cannot be allocated or n is 0.
  virtual uint8_t* SE_Alloc(uint32_t n) = 0;
  // SE_Alloc(n), then copies n bytes from p (when p is not null) and sets the used length to n. 1; 0 when
  // n bytes cannot be allocated.
  virtual uint8_t SE_SetData(const void* p, uint32_t n) = 0;
  // Copies n bytes from p at the used length, growing the array to exactly used length + n when needed.
  // 1; 0 for a null p, when the new length would pass 32 bits, or when growing fails (buffer unchanged).
  virtual uint8_t SE_Append(const void* p, uint32_t n) = 0;
  // The used length (the position).
  virtual uint32_t SE_ActualLength() const = 0;
  // Sets the used length to n, at most the size.
  virtual void SE_SetPosition(uint32_t n) = 0;
  // Stores the number of bytes the buffer should come to hold (-1: not set).
  virtual void SE_SetRequired(int32_t n) = 0;
  // The required count when above 0, else SE_Size().
  virtual uint32_t SE_GetRequired() const = 0;
  // Adds n to the used length, at most up to the size; returns the new used length.
  virtual uint32_t SE_AdvancePosition(uint32_t n) = 0;

 protected:
  ~ISE_SMData() override = default;
};
