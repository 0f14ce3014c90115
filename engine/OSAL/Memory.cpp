/*
 * Wraps the C memory functions with checks for null pointers and zero lengths, so those cases
 * return before the library is reached.
 */
#include "OSAL/Memory.h"

#include <cstdlib>
#include <cstring>

namespace SE_OSAL {

// malloc(0) may return a non-null pointer, so size 0 is answered here.
void* ISE_OSAL_Memory::SE_Alloc(uint32_t size) { return size == 0 ? nullptr : std::malloc(size); }

void ISE_OSAL_Memory::SE_Free(void* p) { std::free(p); }

void* ISE_OSAL_Memory::SE_Memset(void* dst, int byte, uint32_t len) {
  if (dst && len) std::memset(dst, byte, len);
  return dst;
}

void* ISE_OSAL_Memory::SE_Memcpy(void* dst, const void* src, uint32_t len) {
  if (dst && src && len) std::memcpy(dst, src, len);
  return dst;
}

void* ISE_OSAL_Memory::SE_Memmove(void* dst, const void* src, uint32_t len) {
  // Unlike SE_Memcpy, the ranges may overlap.
  if (dst && src && len) std::memmove(dst, src, len);
  return dst;
}

int32_t ISE_OSAL_Memory::SE_Memcmp(const void* a, const void* b, uint32_t len) {
  if (!a || !b || len == 0) return -1;
  return std::memcmp(a, b, len);
}

}  // namespace SE_OSAL
