#include "HTTP/HttpExpiry.h"

#include "UAL/TimeText.h"
#include "UAL/UALResults.h"

namespace SE_HTTP {
namespace {

bool ValidMonth(const _SSE_Time& t) { return t.month >= 1 && t.month <= 12; }

}  // namespace

bool SE_ParseHttpExpiry(const CSE_UAL_Desc8& text, _SSE_Time& t) {
  if (!text.Data()) return false;
  _SSE_Time parsed = t;
  if (SE_UAL::ISE_UAL_Time::SE_ConvertStrToTime(text.Data(), parsed) != SE_UAL::SE_UAL_OK || !ValidMonth(parsed))
    return false;
  t = parsed;
  return true;
}

bool SE_IsExpiryFresh(const _SSE_Time& expiry, const _SSE_Time& now) {
  // The time comparison answers 0 for a month it cannot use, which would read as "fresh".
  if (!ValidMonth(expiry) || !ValidMonth(now)) return false;
  return SE_UAL::ISE_UAL_Time::SE_CompareTimes(expiry, now) >= 0;
}

}  // namespace SE_HTTP
