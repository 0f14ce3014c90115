// Memory helpers of the platform layer. The copy and fill helpers do nothing for a null pointer or a
// zero length; SE_Memcmp answers -1 in those cases.
#pragma once

#include <cstdint>

namespace SE_OSAL {

class ISE_OSAL_Memory {
 public:
  // A new byte array of size bytes, or null for size 0 or when memory is short. Free with SE_Free.
  static void* SE_Alloc(uint32_t size);
  static void SE_Free(void* p);
  static void* SE_Memset(void* dst, int byte, uint32_t len);
  static void* SE_Memcpy(void* dst, const void* src, uint32_t len);
  static void* SE_Memmove(void* dst, const void* src, uint32_t len);
  static int32_t SE_Memcmp(const void* a, const void* b, uint32_t len);
};

}  // namespace SE_OSAL
