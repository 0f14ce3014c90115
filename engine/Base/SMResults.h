// Result codes of the request framework and the device layer (facility 0x03).
#pragma once

#include "Base/Types.h"

namespace SE {
constexpr SE_Result SE_SM_OK = SE_Code(0x30000);
// Every failure of the execution context and of a request without a more precise code.
constexpr SE_Result SE_SM_FAIL = SE_Code(0x80030000);
// A property id the object does not know.
constexpr SE_Result SE_SM_UNKNOWN_PROPERTY = SE_Code(0x8003000f);
// The code placed in the error of a request whose time-out expired.
constexpr SE_Result SE_SM_TIMED_OUT = SE_Code(0x80030011);
// A request cancelled by its owner.
constexpr SE_Result SE_SM_CANCELLED = SE_Code(0x80030012);
// A request could not set up what it needs (an HTTP connection or request).
constexpr SE_Result SE_SM_SETUP_FAILED = SE_Code(0x800300e0);
// A request cancelled because its execution context is quitting.
constexpr SE_Result SE_SM_CONTEXT_QUIT = SE_Code(0x80030159);

// ---- Device layer: discovery, connection modes and the service queries ----
// A discovery request has no further reply record to hand out (a success code).
constexpr SE_Result SE_TB_NO_MORE_REPLIES = SE_Code(0x30001);
// A connection mode, mode list or lookup-service reply that cannot be used (unknown property, value of the
// wrong kind, reply without its required keys, failed sort).
constexpr SE_Result SE_TB_CPS_FAIL = SE_Code(0x80030064);
// Enumeration of a lookup record past its last property.
constexpr SE_Result SE_TB_ENUM_END = SE_Code(0x80030065);
// A lookup-service reply without a body.
constexpr SE_Result SE_TB_NO_BODY = SE_Code(0x80030066);
// LAN discovery: the first probe pass could not send anything.
constexpr SE_Result SE_TB_DISCOVERY_NOTHING_SENT = SE_Code(0x800300dd);
// LAN discovery: the list of network adapters cannot be read.
constexpr SE_Result SE_TB_DISCOVERY_NO_ADAPTERS = SE_Code(0x800300df);
// LAN discovery: the resend timer was refused.
constexpr SE_Result SE_TB_DISCOVERY_TIMER_REFUSED = SE_Code(0x80030158);
// The extended code of a discovery by finder id that ended without finding the device.
constexpr int32_t SE_TB_EX_DEVICE_NOT_FOUND = static_cast<int32_t>(0x92340011u);
// A service query whose own time-out expired (the relay stop query, the lookup query).
constexpr SE_Result SE_TB_QUERY_TIMED_OUT = SE_SM_SETUP_FAILED;

// ---- Device layer: the connection path selector and its attempts (operation 110 unless noted) ----
// Missing connect arguments or listener, a failed post, a reconnect the selector does not make.
constexpr SE_Result SE_TB_CPS_ARGS = SE_Code(0x80030065);
// A good relay reply whose TCP connection to the relay could not be started.
constexpr SE_Result SE_TB_CPS_RELAY_CONN = SE_Code(0x80030067);
// The lookup (...68, ...6a) and relay (...69, ...6b) queries failed in the HTTP layer: no connection to
// the service, the service's host name not resolved.
constexpr SE_Result SE_TB_CPS_LOOKUP_CONNECT = SE_Code(0x80030068);
constexpr SE_Result SE_TB_CPS_RELAY_CONNECT = SE_Code(0x80030069);
constexpr SE_Result SE_TB_CPS_LOOKUP_HOST = SE_Code(0x8003006a);
constexpr SE_Result SE_TB_CPS_RELAY_HOST = SE_Code(0x8003006b);
// The lookup service answered 404 (finder id not known) / the relay service answered 404.
constexpr SE_Result SE_TB_CPS_LOOKUP_404 = SE_Code(0x8003006c);
constexpr SE_Result SE_TB_CPS_RELAY_404 = SE_Code(0x8003006d);
// Any other failure of the lookup query / of the relay request or reply.
constexpr SE_Result SE_TB_CPS_LOOKUP_FAIL = SE_Code(0x8003006e);
constexpr SE_Result SE_TB_CPS_RELAY_FAIL = SE_Code(0x8003006f);
// The lookup service / the relay service answered 405.
constexpr SE_Result SE_TB_CPS_LOOKUP_405 = SE_Code(0x80030070);
constexpr SE_Result SE_TB_CPS_RELAY_405 = SE_Code(0x80030071);
// The mode list holds no (further) mode to try.
constexpr SE_Result SE_TB_CPS_NO_MODE = SE_Code(0x80030073);
// Every mode failed and the relay service reports the device as not connected.
constexpr SE_Result SE_TB_CPS_OFFLINE = SE_Code(0x80030074);
// Every mode failed.
constexpr SE_Result SE_TB_CPS_ALL_FAILED = SE_Code(0x80030075);
// The relay-instance exchange on a relay's shared port: refused (operation 109), or more bytes needed.
constexpr SE_Result SE_TB_RELAY_INSTANCE_REFUSED = SE_Code(0x80030156);
constexpr SE_Result SE_TB_RELAY_INSTANCE_MORE = SE_Code(0x80030157);
}  // namespace SE
