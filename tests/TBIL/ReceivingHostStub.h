// The session's side of its receive path's parts (the routing, the pending requests, the event decoder, the
// inputs and the analytics object) with answers that do nothing: no other interface, no properties, no
// context, nothing sent (null), nothing submitted or changed (0x80030000), the short header kind and no
// message type supported, no registered stream, the one connection on the path and no relay reply awaited,
// a queued submission taken (null); notices, events, endings and round-trip calls go nowhere. A stand-in
// for the session (a test's or a fuzz target's) derives from it, holds the parts and overrides what it does;
// the inputs' current-input check and the analytics object are its own, since it holds those parts.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBDeviceEventDecoder.h"
#include "TBIL/Session/TBDeviceRouting.h"
#include "TBIL/Session/TBPendingRequests.h"
#include "TBIL/TBConn.h"
#include "TBIL/TBILResults.h"
#include "UAL/Data.h"

namespace SE_TBTest {

class ReceivingHostStub : public ISE_TBDeviceRoutingHost,
                          public ISE_TBPendingRequestsHost,
                          public ISE_TBDeviceEventDecoderHost,
                          public ISE_TBInputHost,
                          public ISE_TBDeviceAnalyticsHost {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams&) override { return SE::SE_TB_OK; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return SE::SE_TB_FAIL; }
  // The request session.
  ISE_SMExecContext* SE_GetExecContext() override { return nullptr; }
  ISE_SMError* SE_SendTBMessage(ISE_SMData*) override { return nullptr; }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest*) override { return SE::SE_TB_FAIL; }
  uint8_t SE_IsLongKind() override { return 0; }
  uint8_t DoesBoxSupportMessage(uint32_t) override { return 0; }
  void SE_QueueEvent(uint32_t, uint32_t, ISE_SMPropSet*) override {}
  // The inputs', the event decoder's and the analytics object's.
  SE::SE_Result SE_ChangeInput(CSE_TBInput*, ISE_SMNotify*, ISE_SMRequest**) override { return SE::SE_TB_FAIL; }
  ISE_TBStream* SE_GetRegisteredStream() override { return nullptr; }
  void PingForRoundTrip() override {}
  void OnRoundTripMeasured() override {}
  // The ending, every part's.
  void SignalCloseWith(ISE_SMError*) override {}
  // The routing's own.
  bool RouteOnPath(ISE_TB_Conn*) override { return true; }
  bool RouteRelayReply(ISE_SMData*) override { return false; }
  // The pending requests'.
  ISE_SMError* PostSubmit(CSE_SMRequest*) override { return nullptr; }
};

}  // namespace SE_TBTest
