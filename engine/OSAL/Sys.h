// Clock, identifiers and calendar time of the platform layer.
#pragma once

#include <cstdint>

// Calendar time: year (four digits), month 1-12, day 1-31, hour, minute, second, millisecond.
struct _SSE_Time {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
};

namespace SE_OSAL {

class ISE_OSAL_SYS {
 public:
  // Milliseconds since the first call in the process, truncated to 32 bits (wraps after about 49.7 days).
  // Read from the engine clock's monotonic time (OSAL/Clock.h), so changing the system time does not move it.
  static uint32_t SE_GetTickCount();
  // Fills buf with the first count bytes (at most 16) of a fresh random 16-byte identifier; returns 1.
  // The bytes come from the kernel's cryptographic generator.
  static int32_t SE_CreateUID(uint8_t* buf, uint32_t count);
  // The current UTC date and time from the engine clock's calendar time; the millisecond field is 0.
  // Returns 1.
  static int32_t SE_GetSystemTime(_SSE_Time& t);
};

}  // namespace SE_OSAL
