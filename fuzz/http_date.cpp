// HTTP date texts ("Expires" values come from servers): the date parser, the expiry reader and the minute
// comparison. A parsed date has a month of 1-12; the comparison is antisymmetric and, for dates of
// ordinary ranges, equals the minutes between the two as the C library counts them.
//
// Input: two date texts separated by a zero byte.
#include <time.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "HTTP/HttpExpiry.h"
#include "UAL/TimeText.h"

namespace {

using SE_UAL::ISE_UAL_Time;

bool Parse(const std::string& text, _SSE_Time& t) {
  const bool ok = ISE_UAL_Time::SE_ConvertStrToTime(text.c_str(), t) == 0;
  _SSE_Time viaExpiry;
  const bool expiry = SE_HTTP::SE_ParseHttpExpiry(CSE_UAL_Desc8(text.c_str()), viaExpiry);
  // The expiry reader takes exactly the dates that parse with a real month.
  FUZZ_CHECK(expiry == (ok && t.month >= 1 && t.month <= 12));
  if (expiry) FUZZ_CHECK(viaExpiry.year == t.year && viaExpiry.month == t.month && viaExpiry.day == t.day);
  return expiry;
}

bool Ordinary(const _SSE_Time& t) {
  return t.year >= 1970 && t.year <= 2400 && t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 23 &&
         t.minute >= 0 && t.minute <= 59;
}

int64_t Minutes(const _SSE_Time& t) {
  struct tm tm {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  return static_cast<int64_t>(timegm(&tm)) / 60;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t zero = all.find('\0');
  const std::string first = all.substr(0, zero);
  const std::string second = zero == std::string::npos ? std::string() : all.substr(zero + 1);

  ISE_UAL_Time::GetMonth(first.c_str());
  _SSE_Time a, b;
  const bool haveA = Parse(first, a);
  const bool haveB = Parse(second.c_str(), b);
  if (!haveA) return 0;
  FUZZ_CHECK(ISE_UAL_Time::SE_CompareTimes(a, a) == 0);
  FUZZ_CHECK(SE_HTTP::SE_IsExpiryFresh(a, a));
  if (!haveB) return 0;
  const int64_t ab = ISE_UAL_Time::SE_CompareTimes(a, b);
  const int64_t ba = ISE_UAL_Time::SE_CompareTimes(b, a);
  if (ab == INT32_MIN || ab == INT32_MAX)
    FUZZ_CHECK(ba == (ab == INT32_MIN ? INT32_MAX : INT32_MIN));
  else
    FUZZ_CHECK(ab == -ba);
  FUZZ_CHECK(SE_HTTP::SE_IsExpiryFresh(a, b) == (ab >= 0));
  if (Ordinary(a) && Ordinary(b)) FUZZ_CHECK(ab == Minutes(a) - Minutes(b));
  return 0;
}
