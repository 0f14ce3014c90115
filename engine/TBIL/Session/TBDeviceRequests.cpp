// The small commands of a device session (TBIL/Session/TBDeviceRequests.h).
#include "TBIL/Session/TBDeviceRequests.h"

#include <cstring>
#include <new>

#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBConfigRequest.h"
#include "TBIL/Session/TBDeviceFlags.h"
#include "TBIL/Session/TBPropertyCache.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

namespace {

// Sends the small commands to the device as requests and can hand the caller a reference to each.
// Commands with a plain byte payload go through SubmitMessage, while private messages build their
// own request. The input change wraps its message in a request of its own: OnStart submits the
// message as a sub-request, and OnSubRequestComplete turns its result into the end of the whole
// change and may start a stream restart. The public methods fill out before they submit, so the
// caller holds a reference even when the submit result is a failure.
class CSE_TBChangeInputRequest final : public CSE_TBRequest {
 public:
  static CSE_TBChangeInputRequest* SE_Create(ISE_TBDeviceRequestsHost* device, uint32_t index,
                                             ISE_SMNotify* listener) {
    return SE_Make<CSE_TBChangeInputRequest>(device, index, listener).Detach();
  }

 protected:
  void OnStart() override {
    uint8_t payload[8] = {};
    payload[0] = static_cast<uint8_t>(m_index);
    // The message gets no listener of its own; its end comes back through OnSubRequestComplete,
    // which knows it by the pointer kept in m_message.
    m_message = SE_Ref<CSE_TBMsgRequest>::Adopt(
        CSE_TBMsgRequest::SE_CreateWithPayload(m_device.Get(), nullptr, SW_SET_AV_CURRENT_INP_TB, payload, sizeof payload));
    if (!m_message) {
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(SE::SE_TBOp::kSend, SE::SE_Code(0x80020002)));
      SE_Complete(e.Get());
      return;
    }
    SE_SubmitRequest(m_message.Get());
  }

  // Two sub-requests can end here and are told apart by address. The end of the restart only drops
  // its reference, because the result of the change does not depend on it.
  void OnSubRequestComplete(ISE_SMRequest* sub) override {
    CSE_TBRequest::OnSubRequestComplete(sub);
    if (m_restart && sub == m_restart.Get()) {
      m_restart.Reset();
      return;
    }
    if (!m_message || sub != static_cast<ISE_SMRequest*>(m_message.Get())) return;
    // A null error means the message succeeded; an error object ends the change with that same
    // error, and no restart is tried.
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(SE_GetRequestResult(sub));
    m_message.Reset();
    if (error) {
      SE_Complete(error.Get());
      return;
    }
    // A device that drops its stream on an input change gets it restarted; the change does not wait.
    SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(m_device->SE_GetRegisteredStream());
    SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(m_device->SE_GetConfig());
    // A missing configuration counts as a device without the feature, so the stream is restarted.
    // Passing this as the listener and keeping the request in m_restart lets the first test above
    // recognise the end of the restart.
    if (stream && !(config && config->SE_HasSupport(SE_SUPPORT_INPUT_CHANGE_KEEPS_STREAM)))
      stream->SE_Restart(0, this, m_restart.Out());
    SE_Complete(nullptr);
  }

 private:
  SE_MAKE_FRIENDS;
  CSE_TBChangeInputRequest(ISE_TBDeviceRequestsHost* device, uint32_t index, ISE_SMNotify* listener)
      : CSE_TBRequest(device, listener), m_device(device), m_index(index) {}
  ~CSE_TBChangeInputRequest() override = default;

  SE_Ref<ISE_TBDeviceRequestsHost> m_device;
  uint32_t m_index;
  SE_Ref<CSE_TBMsgRequest> m_message;
  SE_Ref<ISE_SMRequest> m_restart;
};

}  // namespace

SE_Result CSE_TBDeviceRequests::SE_ChangeInput(CSE_TBInput* input, ISE_SMNotify* listener, ISE_SMRequest** out) {
  if (!input) return SE::SE_TB_FAIL;
  SE_Ref<CSE_TBChangeInputRequest> r =
      SE_Ref<CSE_TBChangeInputRequest>::Adopt(CSE_TBChangeInputRequest::SE_Create(&m_host, input->SE_GetIndex(),
                                                                                listener));
  if (!r) return SE::SE_Code(0x80020002);
  if (out) {
    r->AddRef();
    *out = r.Get();
  }
  const SE_Result submitted = m_host.SE_SubmitRequest(r.Get());
  return SE::SE_Succeeded(submitted) ? SE::SE_TB_OK : submitted;
}

SE_Result CSE_TBDeviceRequests::SubmitMessage(uint32_t type, const uint8_t* payload, uint32_t length,
                                              ISE_SMNotify* listener, ISE_SMRequest** out) {
  // A length of 72 still passes; 73 fails before a request exists, and out is left untouched.
  if (length > kMaxPayload) return SE::SE_TB_FAIL;
  SE_Ref<CSE_TBMsgRequest> request =
      SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_CreateWithPayload(&m_host, listener, type, payload, length));
  if (!request) return SE::SE_Code(0x80020002);
  if (out) {
    request->AddRef();
    *out = static_cast<ISE_SMRequest*>(request.Get());
  }
  const SE_Result r = m_host.SE_SubmitRequest(request.Get());
  return SE::SE_Failed(r) ? r : SE::SE_TB_OK;
}

SE_Result CSE_TBDeviceRequests::SE_ChangeSessionCredentials(ISE_SMNotify* listener, ISE_SMRequest** out) {
  uint8_t payload[kMaxPayload] = {};
  {
    CSE_UAL_Desc16 user, password;
    m_props.Credentials(user, password);
    // The user fills bytes 0 to 31 and the password bytes 32 to 63. The last 8 of the 72 bytes
    // sent stay zero from the initialiser.
    SE_WirePutText16(payload, 32, user);
    SE_WirePutText16(payload + 32, 32, password);
  }
  const SE_Result r = SubmitMessage(SC_CHANGE_SESS_CRED_TB, payload, sizeof payload, listener, out);
  std::memset(payload, 0, sizeof payload);
  return r;
}

SE_Result CSE_TBDeviceRequests::SE_RegisterForBoxBusyAsyncEvents(const _teSEBoxBusyAsyncEventTypes& type,
                                                                 ISE_SMNotify* listener, ISE_SMRequest** out) {
  if (!m_host.DoesBoxSupportMessage(SC_REGISTER_EVT_VAR_TB)) return SE::SE_TB_FAIL;
  uint8_t payload[16] = {};
  SE_StoreLE32(payload, 2);
  // Bytes 4 to 11 stay zero from the initialiser. A type other than SE_BOX_BUSY_EVENTS_ON sends 0
  // here.
  SE_StoreLE32(payload + 12, type == SE_BOX_BUSY_EVENTS_ON ? 1 : 0);
  return SubmitMessage(SC_REGISTER_EVT_VAR_TB, payload, sizeof payload, listener, out);
}

SE_Result CSE_TBDeviceRequests::SE_SetInternalIrStatus(uint8_t status, ISE_SMNotify* listener, ISE_SMRequest** out) {
  if (!m_host.DoesBoxSupportMessage(kInternalIrStatus)) return SE::SE_TB_FAIL;
  uint8_t payload[16] = {};
  SE_StoreLE32(payload, 2);
  // Status 1 sends 1; other values, 0 included, send 2, so this word is never 0.
  SE_StoreLE32(payload + 12, status == 1 ? 1 : 2);
  return SubmitMessage(kInternalIrStatus, payload, sizeof payload, listener, out);
}

SE_Result CSE_TBDeviceRequests::SE_SendPvtMessage(ISE_SMPropSet* message, ISE_SMNotify* listener,
                                                  ISE_SMRequest** out) {
  if (!m_host.DoesBoxSupportMessage(kPrivateMessage) || !m_host.SE_GetFlags(SE_TBFlag::Open)) return SE::SE_TB_FAIL;
  SE_Ref<CSE_TBPvtRequest> request =
      SE_Ref<CSE_TBPvtRequest>::Adopt(CSE_TBPvtRequest::SE_Create(message, &m_host, listener));
  if (!request) return SE::SE_Code(0x80020002);
  // Sent whether or not the caller keeps the request.
  if (out) {
    request->AddRef();
    *out = static_cast<ISE_SMRequest*>(request.Get());
  }
  const SE_Result r = m_host.SE_SubmitRequest(request.Get());
  return SE::SE_Failed(r) ? r : SE::SE_TB_OK;
}
