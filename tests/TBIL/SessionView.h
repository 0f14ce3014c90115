// A view of a real device session for the parts it hosts (the inputs, the encode parameters' reads), for
// tests and fuzz targets that meet the session in a state an open would bring it to. No test framework here.
#pragma once

#include <atomic>
#include <cstdint>

#include "Base/Base.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDevice.h"

namespace SE_TBTest {

// A device session as the parts it hosts see it (ISE_TBStreamHost, ISE_TBInputHost): every call goes to the
// real session (held), except two that a test may set instead of an open: the configuration (config, held)
// and the header kind (longKind, when not negative). Parts made over the view (inputs, the encode
// parameters' reads) meet the session in those states; its events and requests are the real session's.
class SessionView final : public ISE_TBStreamHost, public ISE_TBInputHost {
 public:
  explicit SessionView(CSE_TBDevice* device) : m_device(device) {}

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    return m_device->SE_GetOtherInterface(id, out);
  }
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override {
    return m_device->SE_EnumProperties(position, id);
  }
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override { return m_device->SE_SetProperty(id, value); }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override { return m_device->SE_GetProperty(id, value); }
  // The request session and the event queue.
  ISE_SMExecContext* SE_GetExecContext() override { return m_device->SE_GetExecContext(); }
  ISE_SMError* SE_SendTBMessage(ISE_SMData* message) override { return m_device->SE_SendTBMessage(message); }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest* request) override { return m_device->SE_SubmitRequest(request); }
  uint8_t SE_IsLongKind() override {
    return longKind >= 0 ? static_cast<uint8_t>(longKind) : m_device->SE_IsLongKind();
  }
  uint8_t DoesBoxSupportMessage(uint32_t type) override { return m_device->DoesBoxSupportMessage(type); }
  void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet* properties) override {
    m_device->SE_QueueEvent(mask, id, properties);
  }
  // The stream's side.
  SE::SE_Result SE_RegisterPlayer(ISE_TBStream* stream, uint8_t reg) override {
    return m_device->SE_RegisterPlayer(stream, reg);
  }
  SE::SE_Result SE_RegisterPendingRequest(CSE_SMRequest* request, uint8_t add) override {
    return m_device->SE_RegisterPendingRequest(request, add);
  }
  CSE_TBConfig* SE_GetConfig() override {
    if (!config) return m_device->SE_GetConfig();
    config->AddRef();
    return config.Get();
  }
  uint16_t SE_GetSessionId() const override { return m_device->SE_GetSessionId(); }
  CSE_TBDeviceAnalytics& SE_Analytics() override { return m_device->SE_Analytics(); }
  uint8_t IsLocal() override { return m_device->IsLocal(); }
  void GetTBBoxCountry(CSE_UAL_Desc8& country) override { m_device->GetTBBoxCountry(country); }
  ISE_ConfigService* SE_LibraryConfigService() override { return m_device->SE_LibraryConfigService(); }
  void SetActualStreamMode() override { m_device->SetActualStreamMode(); }
  SE::SE_Result SE_UpdateClientCaps(ISE_SMNotify* listener, CSE_TBMsgRequest*& out) override {
    return m_device->SE_UpdateClientCaps(listener, out);
  }
  ISE_TBCPS* SE_GetPathSelector() override { return m_device->SE_GetPathSelector(); }
  ISE_SMError* SE_OpenConnection(ISE_BaseEx* opener) override { return m_device->SE_OpenConnection(opener); }
  SE::SE_Result SE_SendConnectionIdentify(ISE_TB_Conn* c) override { return m_device->SE_SendConnectionIdentify(c); }
  SE::SE_Result SE_SendConnInitiationMsg(ISE_TB_Conn* c) override { return m_device->SE_SendConnInitiationMsg(c); }
  SE::SE_Result HandleRelaySharedRIRespData(ISE_TB_Conn* c, ISE_SMData* data, CSE_UAL_Desc8& errorText) override {
    return m_device->HandleRelaySharedRIRespData(c, data, errorText);
  }
  void SE_SetDeviceSpecificTimeOut(ISE_TB_Conn* c, uint8_t flag) override {
    m_device->SE_SetDeviceSpecificTimeOut(c, flag);
  }
  void OnStreamStalled(ISE_TBStream* stream) override { m_device->OnStreamStalled(stream); }
  void OnStreamRecvTimedOut(ISE_TBStream* stream) override { m_device->OnStreamRecvTimedOut(stream); }
  // The inputs' side.
  SE::SE_Result IsCurrentInput(CSE_TBInput* input) override { return m_device->IsCurrentInput(input); }
  SE::SE_Result SE_ChangeInput(CSE_TBInput* input, ISE_SMNotify* listener, ISE_SMRequest** out) override {
    return m_device->SE_ChangeInput(input, listener, out);
  }
  ISE_TBStream* SE_GetRegisteredStream() override { return m_device->SE_GetRegisteredStream(); }

  SE_Ref<CSE_TBConfig> config;  // set before the parts read it
  std::atomic<int> longKind{-1};

 private:
  const SE_Ref<CSE_TBDevice> m_device;
};

}  // namespace SE_TBTest
