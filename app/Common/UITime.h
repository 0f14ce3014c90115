// Calendar helpers of the screens: guide time slots and conversions between seconds since 1970 and UTC
// calendar records. "Now" is the main loop's calendar time (RunLoop::WallNow), so a test on the loop's
// manual clock decides it; local time follows the process's time zone.
#pragma once

#include <cstdint>

#include "OSAL/Sys.h"

// The start of the current guide half-hour, in seconds since 1970: local minutes 0-25 give the full hour,
// 26-55 half past, 56-59 the next full hour (seconds dropped).
double UIGetCurrentTimeSlot();

// Now, in whole seconds since 1970.
double UIGetCurrentTime();

// The seconds since 1970 of a UTC calendar record (year to second; the milliseconds are ignored), cut to a
// signed 32-bit number. Fields out of their ranges carry into the next ones (minute 60 is the next hour).
int32_t UIGetLocalTime(const _SSE_Time& utc);

// The UTC calendar record of a time in seconds since 1970 (a fraction is dropped towards the past);
// millisecond 0.
_SSE_Time UIGetUTCTime(double secondsSince1970);
