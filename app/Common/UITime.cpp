/*
 * Converts between clock seconds and calendar fields, reading the present from the main run loop
 * in whole seconds.
 */
#include "Common/UITime.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "platform/RunLoop.h"

namespace {
// A calendar field less an offset, kept within int (absurd fields then make timegm fail instead of
// overflowing).
int Field(int32_t value, int64_t offset) {
  return static_cast<int>(std::clamp<int64_t>(int64_t{value} - offset, INT32_MIN, INT32_MAX));
}

time_t Now() { return static_cast<time_t>(std::floor(SE_Platform::RunLoop::Main().WallNow())); }
}  // namespace

double UIGetCurrentTimeSlot() {
  const time_t now = Now();
  std::tm local{};
  if (!localtime_r(&now, &local)) return static_cast<double>(now);
  // tm_isdst stays as localtime_r() set it, so mktime() reads the changed time with the same
  // daylight-saving state.
  local.tm_sec = 0;
  const int minute = local.tm_min;
  local.tm_min = minute <= 25 ? 0 : 30;
  const time_t slot = mktime(&local);
  // The half hour is added to the finished seconds: 23:57 becomes 23:30 plus 1800, which is
  // midnight, with no date carry to handle.
  return static_cast<double>(slot) + (minute >= 56 ? 1800 : 0);
}

double UIGetCurrentTime() { return static_cast<double>(Now()); }

int32_t UIGetLocalTime(const _SSE_Time& utc) {
  std::tm t{};
  t.tm_year = Field(utc.year, 1900);
  t.tm_mon = Field(utc.month, 1);
  t.tm_mday = utc.day;
  t.tm_hour = utc.hour;
  t.tm_min = utc.minute;
  t.tm_sec = utc.second;
  const int64_t seconds = static_cast<int64_t>(timegm(&t));
  // Keeps the low 32 bits, so 2147483648 comes out as -2147483648; a failing timegm() gives -1.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
}

_SSE_Time UIGetUTCTime(double secondsSince1970) {
  _SSE_Time out;
  // Beyond about 292 billion years either way the seconds do not fit a time_t.
  if (!(std::fabs(secondsSince1970) < 9.0e18)) return out;
  // floor() takes -0.5 to -1, which is 23:59:59 on 31 December 1969; a plain cast would give 0.
  const time_t t = static_cast<time_t>(std::floor(secondsSince1970));
  std::tm u{};
  if (!gmtime_r(&t, &u)) return out;
  out.year = u.tm_year + 1900;
  out.month = u.tm_mon + 1;
  out.day = u.tm_mday;
  out.hour = u.tm_hour;
  out.minute = u.tm_min;
  out.second = u.tm_sec;
  out.millisecond = 0;
  return out;
}
