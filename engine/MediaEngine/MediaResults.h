// Result codes of the media components (facility 0x06).
//
// Processing calls (ProcessBuffer, EmptyThisBuffer of a threadless sink) answer one of three codes besides
// a failure: 0 the samples were handled as flagged (see ISE_MediaSample::SetBufferProcessed),
// SE_ME_DONE the component is done with these samples and the framework passes them on or back, and
// SE_ME_TAKEN the component has taken the samples over and will return or pass them itself.
#pragma once

#include "Base/Types.h"

namespace SE {
constexpr SE_Result SE_ME_OK = 0;
constexpr SE_Result SE_ME_TAKEN = SE_Code(0x60064);   // the component owns the samples now
constexpr SE_Result SE_ME_DONE = SE_Code(0x60065);    // done with the samples; pass them on or back
constexpr SE_Result SE_ME_FAIL = SE_Code(0x80060000); // general media failure
// Answer of GetPort for a port number a component does not have (platform layer's bad argument).
constexpr SE_Result SE_ME_NO_PORT = SE_Code(0x80000001);
}  // namespace SE
