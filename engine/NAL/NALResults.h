// Result codes of the socket layer (facility 0x01).
//
// System socket errors are mapped by their errno value (CSE_NAL_SockBase::SE_GetNALLastError); the layer
// also produces a few codes of its own (no socket, busy, time-out, proxy refused).
#pragma once

#include "Base/Types.h"

namespace SE_NAL {
constexpr SE::SE_Result SE_NAL_OK = SE::SE_Code(0x10000);
// General failure; also: the peer closed the connection, a set-up step failed, a name did not resolve.
constexpr SE::SE_Result SE_NAL_FAIL = SE::SE_Code(0x80010000);
// No socket (never opened, closed, or creation failed), or an option number out of range.
constexpr SE::SE_Result SE_NAL_NO_SOCKET = SE::SE_Code(0x80010003);
constexpr SE::SE_Result SE_NAL_ADDR_IN_USE = SE::SE_Code(0x80010004);   // EADDRINUSE
constexpr SE::SE_Result SE_NAL_IS_CONNECTED = SE::SE_Code(0x80010005);  // EISCONN
constexpr SE::SE_Result SE_NAL_NO_PROTO_OPT = SE::SE_Code(0x80010006);  // ENOPROTOOPT
constexpr SE::SE_Result SE_NAL_NO_BUFFERS = SE::SE_Code(0x80010007);    // ENOBUFS
constexpr SE::SE_Result SE_NAL_WOULD_BLOCK = SE::SE_Code(0x80010008);   // EAGAIN, EWOULDBLOCK, EINPROGRESS
// An operation of the same direction is already armed on the connection.
constexpr SE::SE_Result SE_NAL_BUSY = SE::SE_Code(0x80010009);
constexpr SE::SE_Result SE_NAL_CONN_RESET = SE::SE_Code(0x8001000a);    // ECONNRESET, ETIMEDOUT, ECONNREFUSED
constexpr SE::SE_Result SE_NAL_MSG_SIZE = SE::SE_Code(0x8001000b);      // EMSGSIZE
// An armed operation ran out of time.
constexpr SE::SE_Result SE_NAL_TIMEOUT = SE::SE_Code(0x8001000c);
// The HTTP proxy refused the tunnel (or its reply could not be read as an HTTP reply).
constexpr SE::SE_Result SE_NAL_PROXY_REFUSED = SE::SE_Code(0x8001000e);
constexpr SE::SE_Result SE_NAL_BROKEN_PIPE = SE::SE_Code(0x80010013);   // EPIPE
}  // namespace SE_NAL
