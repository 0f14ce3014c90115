// Result codes of the JSON HTTP request manager (facility 0x18).
#pragma once

#include "Base/Types.h"

namespace SE_HTTP_CLIENT {
constexpr SE::SE_Result SE_HTTPCLIENT_OK = SE::SE_Code(0x180000);              // success; status 200
// Bad argument, request not made or not sent, any other status, any other transport failure.
constexpr SE::SE_Result SE_HTTPCLIENT_FAIL = SE::SE_Code(0x80180000);
constexpr SE::SE_Result SE_HTTPCLIENT_TIMED_OUT = SE::SE_Code(0x80180002);
constexpr SE::SE_Result SE_HTTPCLIENT_UNREACHABLE = SE::SE_Code(0x80180003);   // not resolved, or refused
constexpr SE::SE_Result SE_HTTPCLIENT_NO_ANSWER = SE::SE_Code(0x80180004);     // initial value
constexpr SE::SE_Result SE_HTTPCLIENT_UNAUTHORIZED = SE::SE_Code(0x80180005);  // status 401 or 403
constexpr SE::SE_Result SE_HTTPCLIENT_UNPROCESSABLE = SE::SE_Code(0x80180006); // status 422
constexpr SE::SE_Result SE_HTTPCLIENT_SERVER_ERROR = SE::SE_Code(0x80180007);  // status 500
}  // namespace SE_HTTP_CLIENT
