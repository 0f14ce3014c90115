// The device session: construction and destruction, interfaces, the event calls, routing of notices and what
// the lifecycle part asks of it (the flags, the end signal and the clean-up are that part's,
// TBDeviceLifecycle.cpp). Sending, framing, deciphering and the keys are the control channel's
// (TBControlChannel.cpp); the control connection's bytes and the routing of whole messages are the routing
// part's (TBDeviceRouting.cpp), opening in TBDeviceOpen.cpp, the keep-alive object's and the close's side
// in TBDeviceKeepAlive.cpp, the rest of the property interface in TBDeviceProps.cpp. The parts have files of
// their own: the session as a property set (its own rows and their order, TBDeviceProperties.cpp), the device
// events' decoding (TBDeviceEventDecoder.cpp), the control connection along the path (the selector's
// notices, the connection's outcomes and loss, the reconnection and release: TBDeviceConnection.cpp), the
// configuration
// and inputs (TBDeviceInputs.cpp), the small commands (TBDeviceRequests.cpp), the pending requests
// (TBPendingRequests.cpp), the stay on the context (TBContextStay.cpp), measurements and analytics
// (TBDeviceAnalytics.cpp), the health check (TBDeviceHealth.cpp), the registered stream (TBDeviceStream.cpp),
// the keep-alive object (TBKeepAlive.cpp), the event queue (TBEventQueue.cpp), the path (the path selector
// and the snapshot of what it knows, TBPath.cpp) and the selector's link (DeviceLink.cpp).
#include "TBIL/Session/TBDevice.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "Analytics/LogAnalytics.h"
#include "Base/InterfaceTable.h"
#include "Config/ConfigService.h"
#include "Engine/ConfigData.h"
#include "Engine/EngineContext.h"
#include "OSAL/Lock.h"
#include "OSAL/Sys.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/DeviceLink.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBHDMI.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;


CSE_TBDevice::CSE_TBDevice(ISE_SMExecContext* context, ISE_TBIL* device)
    : m_context(context), m_device(device), m_library(dynamic_cast<CSE_TBIL*>(device)) {}

ISE_ConfigService* CSE_TBDevice::LibraryConfigService(bool* library) {
  _SE_ConfigData config;
  const bool initialised = m_library && m_library->SE_GetLibraryConfig(config);
  if (library) *library = initialised;
  return initialised ? config.m_configService : nullptr;
}

SE_HTTP::SE_HttpManagerSlot& CSE_TBDevice::LibraryHttpLayer() {
  return m_library ? m_library->SE_HttpLayer() : SE::CSE_EngineContext::Default().HttpManagerSlot();
}

uint8_t CSE_TBDevice::ConnectionConfigByte(const char* name) {
  ISE_ConfigService* service = LibraryConfigService();
  if (!service) return 0;
  CSE_UAL_Desc8 text("");
  if (SE::SE_Failed(ISE_ConfigService::GetResourceInfo(service, CSE_UAL_Desc8("connection"), CSE_UAL_Desc8(name),
                                                       CSE_UAL_Desc8("content"), text)) ||
      !text.Data())
    return 0;
  return static_cast<uint8_t>(std::atoi(text.Data()));
}

CSE_TBDevice::~CSE_TBDevice() {
  m_health.Cancel();
  // The HDMI object may outlive the session in a facade: it queues nothing more.
  if (const SE_Ref<CSE_TBHDMI> hdmi = m_inputs.HdmiIfMade()) hdmi->SE_DetachSession();
  // Pending requests hold the session, so normally none is left here; any that is gets a cancellation.
  if (!m_pending.Empty()) {
    SE_Ref<ISE_SMError> cancelled =
        SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(SE::SE_TBOp::kClose, SE::SE_TB_CANCELLED));
    m_pending.CancelAll(cancelled.Get());
    m_pending.Clear();
  }
  m_events.SetNotify(nullptr);
  // The selector no longer reaches the session; it is uninitialised on the context.
  m_path.SE_UnInitialize();
  // The control channel wipes the session key and the client nonce as it goes.
}

CSE_TBDevice* CSE_TBDevice::SE_Create(ISE_SMExecContext* context, ISE_TBIL* device, ISE_TBCPS* selector) {
  if (!context) return nullptr;
  // The path selector is made (or the one given taken) and initialised with the session; the session's link
  // is its control listener from the first connect on.
  return SE_MakeInit<CSE_TBDevice>(
             [selector](CSE_TBDevice* d) {
               if (!d->m_props.SE_IsMade()) return false;
               SE_Ref<CSE_TBDeviceLink> link = SE_Ref<CSE_TBDeviceLink>::Adopt(CSE_TBDeviceLink::SE_Create(d));
               return d->m_path.SE_Make(link.Get(), selector);
             },
             context, device)
      .Detach();
}

SE_Result CSE_TBDevice::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBDevice> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet), SE_As<ISE_SMNotify>(SE_IID::SMNotify),
      SE_As<ISE_TBDevice>(SE_IID::TBDevice), SE_As<ISE_TBDevice>(SE_IID::TBDevice2)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

// ---- events (the event queue, TBIL/Session/TBEventQueue.h) ----

SE_Result CSE_TBDevice::SE_SetNotify(ISE_SMNotify* listener) { return m_events.SetNotify(listener); }

uint32_t CSE_TBDevice::SE_GetEventMask() { return m_events.GetEventMask(); }

SE_Result CSE_TBDevice::SE_GetEvent(ISE_SMPropSet** out) { return m_events.GetEvent(out); }

void CSE_TBDevice::SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet* properties) {
  m_events.QueueEvent(mask, id, properties);
}

// ---- configuration ----

SE_Result CSE_TBDevice::SE_LoadConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
  if (!config) return SE::SE_TB_FAIL;
  return SE::SE_Succeeded(config->SE_Load(mask, listener, out)) ? SE::SE_TB_OK : SE::SE_TB_FAIL;
}

SE_Result CSE_TBDevice::SE_SaveConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
  if (!config) return SE::SE_TB_FAIL;
  return SE::SE_Succeeded(config->SE_Save(mask, listener, out)) ? SE::SE_TB_OK : SE::SE_TB_FAIL;
}

// ---- pending requests ----

ISE_SMError* CSE_TBDevice::PostCall(SE_SMCall call) {
  const SE_Result r =
      m_context ? m_context->SE_PostCall(static_cast<ISE_BaseEx*>(this), std::move(call)) : SE::SE_TB_FAIL;
  if (r == SE::SE_TB_OK) return nullptr;
  return CSE_SMError::SE_CreateError(SE::SE_TBOp::kPosting, SE::SE_Failed(r) ? r : SE::SE_TB_FAIL);
}

ISE_SMError* CSE_TBDevice::PostSubmit(CSE_SMRequest* request) {
  // The call holds the request until it has run; one that goes unrun (refused, or dropped with the loop's
  // end) completes it with the posting error {6, 0x80030000}.
  return PostCall(SE_RequestCall(
      request, [this](CSE_SMRequest* r) { m_pending.RunPosted(r); }, SE::SE_TBOp::kPosting, SE::SE_TB_FAIL));
}

void CSE_TBDevice::OnRequestComplete(ISE_SMRequest* request) {
  // The session's own slots first, in the order the open, the keep-alive and the close test them.
  if (m_open.OnRequestComplete(request) || m_keepAlive.OnRequestComplete(request) ||
      m_close.OnRequestComplete(request))
    return;
  SE_Ref<CSE_TBMsgRequest> msg = SE_QueryInterface<CSE_TBMsgRequest>(request, SE_IID::TBMsgRequest);
  if (!msg) return;
  const uint32_t type = msg->SE_GetMsgType();
  if (type == SW_GET_AV_INPUT_STATUS_VAR_TB) return;
  if (type == SW_SET_AV_CURRENT_INP_TB) {
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request));
    ISE_SMData* sent = msg->SE_GetMessage();
    if (error || !sent || sent->SE_ActualLength() <= _tsSMTL_MsgHeader::kSize) return;
    m_inputs.OnInputChanged(sent->SE_Data()[_tsSMTL_MsgHeader::kSize]);
    return;
  }
  // Every input sees the other completions (the audio-track selection among them).
  m_inputs.OnRequestComplete(msg.Get());
}

// ---- the registered stream (the stream part, TBIL/Session/TBDeviceStream.h) ----

ISE_TBStream* CSE_TBDevice::SE_GetRegisteredStream() { return m_stream.Get().Detach(); }

SE_Result CSE_TBDevice::SE_RegisterPlayer(ISE_TBStream* stream, uint8_t reg) { return m_stream.Register(stream, reg); }

// ---- routing ----

bool CSE_TBDevice::RouteRelayReply(ISE_SMData* data) {
  if (!m_open.IsRelayReply(data)) return false;
  m_open.OnRelayReply(data);
  return true;
}

// ---- the stream's troubles ----

void CSE_TBDevice::OnStreamStalled(ISE_TBStream* stream) { m_stream.OnStalled(stream); }

void CSE_TBDevice::OnStreamRecvTimedOut(ISE_TBStream* stream) { m_stream.OnRecvTimedOut(stream); }

SE_Result CSE_TBDevice::OnNotify(SParams& params) {
  // The session's own steps reach it as calls queued on its context (PostCall), not as notices.
  ISE_BaseEx* sender = params.sender;
  if (m_context && sender == static_cast<ISE_BaseEx*>(m_context.Get())) {
    if (params.messageId == SE_SMMsg::kQuit) m_stay.OnQuit(params.value);
    if (params.messageId == SE_SMMsg::kTimer) OnTimer(params.value);
    return SE::SE_TB_OK;
  }
  // The health check's query: its completion is the health part's.
  if (m_health.OnNotify(params)) return SE::SE_TB_OK;
  // A device request the session runs: its completion, or its progress.
  SE_Ref<CSE_SMRequest> request = SE_QueryInterface<CSE_SMRequest>(sender, SE_IID::SMRequestImpl);
  if (request) {
    if (params.messageId == SE_SMMsg::kRequestCompleted) {
      if (!OnContext()) {
        // The pending list belongs to the request-framework thread: the completion goes there, in its place
        // among what is queued, with the request held by the call. Refused or dropped with the loop's end, it
        // gives the request back unhandled.
        if (m_context)
          m_context->SE_PostCall(static_cast<ISE_BaseEx*>(this),
                                 [this, request] { FinishRequest(request.Get()); });
        return SE::SE_TB_OK;
      }
      FinishRequest(request.Get());
      return SE::SE_TB_OK;
    }
    if (params.messageId == 1) {
      SE_QueueEvent(SE_TBEventMask::Status, 0, nullptr);
      return SE::SE_TB_OK;
    }
  }
  return SE::SE_TB_FAIL;
}

void CSE_TBDevice::FinishRequest(CSE_SMRequest* request) {
  // The request is held while its completion is handled: the slot that held it may let it go.
  const SE_Ref<CSE_SMRequest> held(request);
  OnRequestComplete(request);
  SE_RegisterPendingRequest(request, 0);
  m_stay.OnRequestDone();
}

void CSE_TBDevice::OnTimer(uint32_t id) {
  // The ping, reconnect and stall timers are the keep-alive object's.
  if (m_keepAlive.OnTimer(id)) return;
  // The close timer is the close part's.
  m_close.OnTimer(id);
}

// ---- the lifecycle part's side (TBIL/Session/TBDeviceLifecycle.h) ----

void CSE_TBDevice::LifecycleStay(bool quit) {
  m_stay.Stay();  // a session opened again stays with its context
  if (quit && m_context) m_context->SE_AddNotify(this);
}

SE_Ref<ISE_SMPropSet> CSE_TBDevice::LifecycleLeave(bool peer) {
  // The session leaves its context once what the clean-up set going has run (TBIL/Session/TBContextStay.h).
  m_stay.Leave();
  return peer ? m_eventDecoder.TakePeerIdentity() : SE_Ref<ISE_SMPropSet>();
}

bool CSE_TBDevice::LifecycleNextPath(ISE_SMError* error, ISE_SMError*& posting) {
  m_keepAlive.DisarmStall();
  if (!m_open.NextConnectRequired()) return false;
  // The connection broke while the open message was outstanding: the open goes on along the next path.
  m_open.KeepNextConnectError(error);
  m_connection.Release();
  posting = PostCall([this] { m_open.OnNextConnect(); });
  return true;
}

void CSE_TBDevice::SignalCloseWith(ISE_SMError* error) {
  SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(SE_SignalClose(error));
}

void CSE_TBDevice::CleanupReleaseConnection() {
  m_close.StopTimer();
  m_keepAlive.StopTimers();
  m_connection.Release();
}

void CSE_TBDevice::CleanupForget() {
  // Property calls from other threads reach the configuration and the inputs under the inputs part's lock;
  // the clean-up takes them away under it, and releases them after it.
  SE_Ref<CSE_TBConfig> config;
  std::vector<SE_Ref<CSE_TBInput>> inputs;
  m_inputs.TakeAway(config, inputs);
  while (!inputs.empty()) inputs.pop_back();  // the last first
  const SE_Ref<ISE_TBStream> stream = m_stream.Take();
  if (stream) stream->SE_Stop(nullptr, nullptr);
  m_open.Reset();
  m_channel.SE_SetSupportedMessages(nullptr, 0);
  m_channel.SE_SetSessionId(0);
  m_props.ForgetClientCaps();
  config.Reset();
  m_channel.SE_InstallSessionKey(nullptr);
  m_props.ForgetProductCode();
  m_path.RefreshPathInfo();
  m_open.OnCleanedUp();
  m_keepAlive.EndReconnectWindow();
}
