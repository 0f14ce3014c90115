// CSE_EPGUtils: the guide's calendar arithmetic on _SSE_Time (UTC).
//
// The guide works in 4-hour slots starting at 00:00, 04:00, ... 20:00. Times are added to minute by
// minute with carries into hours, days, months and years (February has 29 days in leap years); times are
// compared by year, month, day, hour and minute, never by seconds. Everything works on the arguments only.
#pragma once

#include <cstdint>

#include "OSAL/Sys.h"

class CSE_EPGUtils {
 public:
  CSE_EPGUtils() = delete;

  // Length of a guide slot in minutes: 240.
  static int32_t SlotDuration() { return 240; }
  // In place: the hour becomes the largest multiple of 4 not above it (an hour above 23 becomes 20);
  // minute and second become 0; the other fields stay.
  static void AdjustTimeToPriorSlot(_SSE_Time& t);
  // In place: adds minutes with carries; a negative number of minutes adds nothing.
  static void IncrTime(_SSE_Time& t, int32_t minutes);
  // In place: adds one slot (240 minutes).
  static void IncrTimeToNextSlot(_SSE_Time& t);
  // start plus minutes, as a new time.
  static _SSE_Time IncrTimeForDuration(const _SSE_Time& start, int32_t minutes);
  // 1 when a is later than b, -1 when earlier, 0 when equal to the minute.
  static int32_t TimeCompare(const _SSE_Time& a, const _SSE_Time& b);
  // Days of month (1-12) in year; 0 for a month outside 1-12.
  static int32_t DaysInMonth(int32_t year, int32_t month);
};
