// Result codes of the player facade and the device record (facility 0x07).
#pragma once

#include "Base/Types.h"

namespace SE {
constexpr SE_Result SE_PLAYER_OK = SE_Code(0x70000);                   // success (also: request sent)
constexpr SE_Result SE_PLAYER_FAIL = SE_Code(0x80070000);              // failure, refused write, value not set
constexpr SE_Result SE_PLAYER_STEP_FAILED = SE_Code(0x80070001);       // an analytics step failed or was skipped
constexpr SE_Result SE_PLAYER_NO_MORE = SE_Code(0x80070002);           // enumeration position out of range
constexpr SE_Result SE_PLAYER_BAD_ARG = SE_Code(0x80070003);           // bad argument
constexpr SE_Result SE_PLAYER_NOT_OFFERED = SE_Code(0x80070004);       // the operation is not offered
constexpr SE_Result SE_PLAYER_NOT_SUPPORTED = SE_Code(0x70001);        // not supported by the live player (nothing done)
constexpr SE_Result SE_PLAYER_ALREADY_CURRENT = SE_Code(0x7000a);      // the input is already the current one (nothing sent)
constexpr SE_Result SE_PLAYER_SAME_CHANNEL = SE_Code(0x7000b);         // the tuner already shows that channel (nothing sent)
constexpr SE_Result SE_PLAYER_NOTHING_TO_APPLY = SE_Code(0x7000c);     // no stream is running: nothing to apply
constexpr SE_Result SE_PLAYER_BUSY = SE_Code(0x80070006);              // busy
constexpr SE_Result SE_PLAYER_NO_SUCH_PROPERTY = SE_Code(0x80070007);  // not a property, or not writable here
constexpr SE_Result SE_PLAYER_TAKEOVER_REFUSED = SE_Code(0x80070008);  // stream take-over refused
constexpr SE_Result SE_PLAYER_WAN_NOT_ALLOWED = SE_Code(0x8007000f);   // WAN connection not allowed
}  // namespace SE
