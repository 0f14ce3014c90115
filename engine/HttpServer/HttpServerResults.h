// Result codes of the local HTTP server (facility 0x17).
#pragma once

#include "Base/Types.h"

constexpr SE::SE_Result SE_HTTPSERVER_OK = SE::SE_Code(0x170000);
// Bad argument, missing object, unknown owner, parse error, a part that could not be made.
constexpr SE::SE_Result SE_HTTPSERVER_FAIL = SE::SE_Code(0x80170000);
// A write through a connection that is being stopped or destroyed.
constexpr SE::SE_Result SE_HTTPSERVER_CONN_GONE = SE::SE_Code(0x80170001);
