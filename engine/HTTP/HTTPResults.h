// Result codes of the HTTP client layer (facility 0x08).
#pragma once

#include "Base/Types.h"

namespace SE_HTTP {
constexpr SE::SE_Result SE_HTTP_OK = SE::SE_Code(0x80000);                 // success
constexpr SE::SE_Result SE_HTTP_FROM_CACHE = SE::SE_Code(0x80001);         // success, served from / stored in the cache
constexpr SE::SE_Result SE_HTTP_FAIL = SE::SE_Code(0x80080000);            // general failure
constexpr SE::SE_Result SE_HTTP_BODY_NOT_ALLOWED = SE::SE_Code(0x80080005);  // body for a method that takes none
constexpr SE::SE_Result SE_HTTP_HOST_NOT_RESOLVED = SE::SE_Code(0x80080006);  // or resolution switched off
constexpr SE::SE_Result SE_HTTP_PROXY_NOT_RESOLVED = SE::SE_Code(0x80080007);
constexpr SE::SE_Result SE_HTTP_TIMED_OUT = SE::SE_Code(0x80080008);
constexpr SE::SE_Result SE_HTTP_CONNECT_FAILED = SE::SE_Code(0x80080009);
constexpr SE::SE_Result SE_HTTP_CACHE_FAILED = SE::SE_Code(0x8008000a);    // not stored, or no cache file
constexpr SE::SE_Result SE_HTTP_RECEIVE_FAILED = SE::SE_Code(0x8008000b);  // also: body shorter than declared
constexpr SE::SE_Result SE_HTTP_CANCELLED = SE::SE_Code(0x8008000c);       // cancelled, or not performed
}  // namespace SE_HTTP
