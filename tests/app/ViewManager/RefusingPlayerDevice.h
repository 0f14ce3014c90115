// A connected device, as the player hands it out, that refuses every call with the result it is given and supports nothing; the view
// manager tests' device doubles answer only the calls they need on top of it.
#pragma once

#include "Player/Tavrabox.h"

namespace NUI_Test {

class RefusingPlayerDevice : public SE::ISE_Tavrabox {
 public:
  explicit RefusingPlayerDevice(SE::SE_Result refused) : m_refused(refused) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return m_refused; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return m_refused; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return m_refused; }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return m_refused; }
  SE::SE_Result GetVideoInputEnum(SE::ISE_TB_VideoInputEnum**) override { return m_refused; }
  SE::SE_Result GetCurrentVideoInput(SE::ISE_TB_VideoInput**) override { return m_refused; }
  SE::SE_Result GetRemoteControl(SE_RCIL::ISE_TB_RemoteControl**) override { return m_refused; }
  SE::SE_Result ChangeVideoInput(uint32_t) override { return m_refused; }
  SE::SE_Result GetCurrentVideoInputIndex(uint32_t&) override { return m_refused; }
  uint8_t IsMarigold30Supported() override { return 0; }
  SE::SE_Result Flush() override { return m_refused; }
  SE::SE_Result GetHDMIInterface(SE::ISE_HDMI**) override { return m_refused; }
  SE::SE_Result SE_RegisterForBoxBusyAsyncEvents(const _teSEBoxBusyAsyncEventTypes&) override { return m_refused; }
  SE::SE_Result SE_SetInternalIrStatus(uint8_t) override { return m_refused; }

 protected:
  const SE::SE_Result m_refused;
};

}  // namespace NUI_Test
