// HTTP date texts: parsing the three date forms of HTTP/1.1 and comparing times in minutes.
//
//   RFC 1123   "Sun, 06 Nov 1994 08:49:37 GMT"
//   RFC 850    "Sunday, 06-Nov-94 08:49:37 GMT"   (two-digit years: below 70 -> 20xx, else 19xx)
//   asctime    "Sun Nov  6 08:49:37 1994"
// The zone name is not read and no zone conversion is made. Date texts come from servers ("Expires"),
// so the parser fails cleanly on truncated or garbled texts and on unknown month names.
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "OSAL/Sys.h"

namespace SE_UAL {

class ISE_UAL_Time {
 public:
  // Parses text into year, month, day, hour, minute and second of t (the millisecond is left as it was).
  // 0, or 0x80020000 when the text is null, ends early, lacks a number or ":" where one belongs, or names
  // no known month. A failed parse may leave some fields of t already set.
  static SE::SE_Result SE_ConvertStrToTime(const char* text, _SSE_Time& t);
  // Minutes from b to a (positive when a is later); seconds and milliseconds do not count. Times whose
  // month is outside 1-12 are refused: the answer is then 0. Results beyond 32 bits are clamped.
  static int32_t SE_CompareTimes(const _SSE_Time& a, const _SSE_Time& b);
  // 1 to 12 when the first three characters of text are an English month abbreviation ("Jan" ... "Dec",
  // case-sensitive); otherwise -1.
  static int32_t GetMonth(const char* text);
};

}  // namespace SE_UAL
