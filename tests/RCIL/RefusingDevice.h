// A device double for the remote control's tests: every slot refuses (0x80030000), except the notify
// registration, which succeeds, and IsLocal, which answers yes. A test derives from it to answer the few
// properties it needs.
#pragma once

#include "TBIL/Session/TBDeviceInterface.h"
#include "TBIL/TBIL.h"

namespace SE_RemoteTest {

// Refusing slots return at once, never call the notify object they are given and leave their out
// parameters untouched. Callers must therefore look at the result before they use a value or a
// request pointer, and a derived class that answers a slot has to fill these itself.
class RefusingDevice : public ISE_TBDevice {
 public:
  // Public, so that derived doubles and tests can return or compare the same code. Its top bit is
  // set, which makes it negative as a signed 32-bit result.
  static constexpr SE::SE_Result kRefused = SE::SE_Code(0x80030000);

  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return kRefused; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return kRefused; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return kRefused; }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return kRefused; }
  // A success code other than 0, so code that compares with 0 instead of testing the sign would
  // take it for a failure. The pointer is not kept: a double that wants to send events must
  // override this and store it.
  SE::SE_Result SE_SetNotify(ISE_SMNotify*) override { return 0x30000; }
  uint32_t SE_GetEventMask() override { return 0; }
  SE::SE_Result SE_GetEvent(ISE_SMPropSet**) override { return kRefused; }
  SE::SE_Result SE_LoadConfig(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override { return kRefused; }
  SE::SE_Result SE_SaveConfig(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override { return kRefused; }
  void SE_SetStatsInterface(ISE_LogAnalytics*) override {}
  SE::SE_Result SE_LogCpsData(SE::SE_Result) override { return kRefused; }
  SE::SE_Result SE_Open(ISE_SMNotify*, ISE_SMRequest**) override { return kRefused; }
  SE::SE_Result SE_Close(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override { return kRefused; }
  SE::SE_Result SE_ChangeSessionCredentials(ISE_SMNotify*, ISE_SMRequest**) override { return kRefused; }
  SE::SE_Result SE_UpdateClientCaps(uint32_t, uint32_t, uint32_t, uint32_t, ISE_SMNotify*, ISE_SMRequest**) override {
    return kRefused;
  }
  SE::SE_Result SE_ApplyClientCaps(ISE_SMNotify*, ISE_SMRequest**) override { return kRefused; }
  uint8_t SE_IsMarigold30Supported() override { return 0; }
  SE::SE_Result SE_RegisterForBoxBusyAsyncEvents(const _teSEBoxBusyAsyncEventTypes&, ISE_SMNotify*,
                                                 ISE_SMRequest**) override {
    return kRefused;
  }
  SE::SE_Result SE_RestartStream(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override { return kRefused; }
  uint8_t IsLocal() override { return 1; }
  // There is no result to signal a refusal; the structure simply keeps what the caller put in it.
  void SE_GetLastBoxProperties(_tsLastBoxProp_&) override {}
  SE::SE_Result SE_GetMinPossibleVideoBitRate(uint32_t&) override { return kRefused; }
  SE::SE_Result SE_SendPvtMessage(ISE_SMPropSet*, ISE_SMNotify*, ISE_SMRequest**) override { return kRefused; }
  SE::SE_Result InitWanDiscovery(ISE_SMData*) override { return kRefused; }
  SE::SE_Result InitHealthCheckRequest() override { return kRefused; }
  SE::SE_Result SE_SetInternalIrStatus(uint8_t, ISE_SMNotify*, ISE_SMRequest**) override { return kRefused; }
};

}  // namespace SE_RemoteTest
