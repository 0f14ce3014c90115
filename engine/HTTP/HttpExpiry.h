// Expiry times of cached responses: reading an "Expires" value and judging freshness in whole minutes.
#pragma once

#include "OSAL/Sys.h"
#include "UAL/Desc.h"

namespace SE_HTTP {

// Reads an HTTP date (any of the three HTTP/1.1 forms; leading blanks allowed) into t. False when the
// text is not a date with a month of 1-12.
bool SE_ParseHttpExpiry(const CSE_UAL_Desc8& text, _SSE_Time& t);
// True when expiry, compared with now in whole minutes (seconds ignored), is not earlier than now. An
// expiry without a valid month (none was known) is never fresh.
bool SE_IsExpiryFresh(const _SSE_Time& expiry, const _SSE_Time& now);

}  // namespace SE_HTTP
