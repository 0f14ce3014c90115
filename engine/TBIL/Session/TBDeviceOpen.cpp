// Opening a device session: the open request, the connect through the path selector, the relay-instance
// exchange on a relay's shared port, the identification text, the open message (103), the key exchange
// (198), the configuration and current-input loads, and the completions that make the session ready or
// end the open (the open part, TBIL/Session/TBDeviceOpen.h).
#include "TBIL/Session/TBDeviceOpen.h"

#include <cstring>
#include <new>

#include "Analytics/LogAnalytics.h"
#include "OSAL/Clock.h"
#include "OSAL/Lock.h"
#include "OSAL/Log.h"
#include "OSAL/Sys.h"
#include "TBIL/CPS/RelayInstance.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/OpenMessages.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBContextStay.h"
#include "TBIL/Session/TBControlChannel.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/Session/TBDeviceFlags.h"
#include "TBIL/Session/TBDeviceInputs.h"
#include "TBIL/Session/TBDeviceRouting.h"
#include "TBIL/Session/TBKeepAlive.h"
#include "TBIL/Session/TBPath.h"
#include "TBIL/Session/TBPropertyCache.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/Session/ValueText.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

namespace {

constexpr uint32_t kHeader = _tsSMTL_MsgHeader::kSize;
constexpr int32_t kFieldSessionId = 5608;   // "tb_session_id"
constexpr int32_t kFieldConfigLoad = 5587;  // the configuration load failed: "180"
// The current-input load of a pipelined open.
constexpr uint32_t kInputLoadMask = 0x3FFF;

// The open request: its start runs the open on the session's thread. A start that finds the request already
// completed (cancelled after a submission from another thread had queued its start) opens nothing: nobody would
// hear of that open, and the session would hold the completed request, which holds the session, for ever.
class CSE_TBOpenRequest final : public CSE_TBRequest {
 public:
  static CSE_TBOpenRequest* SE_Create(ISE_TBDeviceOpenHost* host, CSE_TBDeviceOpen* part, ISE_SMNotify* listener) {
    return SE_Make<CSE_TBOpenRequest>(host, part, listener).Detach();
  }

 protected:
  void OnStart() override {
    if (SE_IsCompleted()) return;
    m_part->OnStart(this);
  }

 private:
  SE_MAKE_FRIENDS;
  CSE_TBOpenRequest(ISE_TBDeviceOpenHost* host, CSE_TBDeviceOpen* part, ISE_SMNotify* listener)
      : CSE_TBRequest(host, listener), m_host(host), m_part(part) {}
  ~CSE_TBOpenRequest() override = default;
  // The session, held while the request lives; the part is its member.
  SE_Ref<ISE_TBDeviceOpenHost> m_host;
  CSE_TBDeviceOpen* m_part;
};

ISE_SMError* NewError(int32_t operation, SE_Result code, int32_t exCode = 0) {
  return CSE_SMError::SE_CreateError(operation, code, exCode);
}

}  // namespace

CSE_TBDeviceOpen::CSE_TBDeviceOpen(ISE_TBDeviceOpenHost& host, const SParts& parts) : m_host(host), m_parts(parts) {}

CSE_TBDeviceOpen::~CSE_TBDeviceOpen() = default;

// ---- the open request ----

SE_Result CSE_TBDeviceOpen::Open(ISE_SMNotify* listener, ISE_SMRequest** out) {
  SE_Ref<CSE_TBOpenRequest> request =
      SE_Ref<CSE_TBOpenRequest>::Adopt(CSE_TBOpenRequest::SE_Create(&m_host, this, listener));
  if (!request) return SE::SE_Code(0x80020002);
  // A previous session whose clean-up is still queued gets a little time to finish it; the wait holds no
  // session lock (the clean-up needs them), and the context's own thread never waits for itself.
  if (m_host.SE_GetFlags(SE_TBFlag::InUse) && !m_host.OpenOnContext()) {
    std::unique_lock<SE_OSAL::SE_Mutex> g(m_waitLock);
    const uint64_t seen = m_cleanups;
    SE_OSAL::SE_Clock::WaitFor(m_wait, g, std::chrono::milliseconds(kOpenWaitMs),
                               [&] { return m_cleanups != seen || !m_host.SE_GetFlags(SE_TBFlag::InUse); });
  }
  m_parts.analytics.StopRoundTrip();
  if (out) {
    request->AddRef();
    *out = static_cast<ISE_SMRequest*>(request.Get());
  }
  const SE_Result r = m_host.SE_SubmitRequest(request.Get());
  return SE::SE_Failed(r) ? r : SE::SE_TB_OK;
}

void CSE_TBDeviceOpen::OnStart(CSE_TBRequest* request) {
  if (!request) return;
  if (m_host.SE_GetFlags(SE_TBFlag::InUse)) {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kSessionState, SE::SE_TB_SESSION_IN_USE));
    request->SE_Complete(e.Get());
    return;
  }
  // What an earlier session left behind is reset for this one.
  m_parts.keepAlive.DisarmStall();
  m_parts.stay.ForgetQuit();
  m_parts.analytics.RestartStreamStatistics();
  m_parts.channel.SE_SetSupportedMessages(nullptr, 0);
  m_parts.inputs.SE_MakeConfig();
  m_host.SE_SetFlags(SE_TBFlag::InUse | SE_TBFlag::CleanupPending | SE_TBFlag::Open, 1);
  m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::OpenBegan, nullptr);
  m_request = SE_Ref<CSE_TBRequest>(request);
  {
    SE_OSAL::SE_LockGuard g(m_viewLock);
    m_view = m_request;
  }
  request->SE_SetTimeout(kOpenTimeoutMs);
  SE_Ref<ISE_SMPropSet> record = m_parts.props.DeviceRecord();
  SE_Ref<ISE_SMError> posting = SE_Ref<ISE_SMError>::Adopt(ConnectTo(record.Get()));
  if (posting) {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kConnect, SE::SE_TB_CONNECT_POST));
    CompleteOpen(e.Get());
  }
}

ISE_SMError* CSE_TBDeviceOpen::ConnectTo(ISE_SMPropSet* record) {
  if (record) {
    CSE_SMValue address, port, v122, user, password;
    if (SE::SE_Succeeded(record->SE_GetProperty(202, address)) && SE::SE_Succeeded(record->SE_GetProperty(203, port)) &&
        SE::SE_Succeeded(record->SE_GetProperty(122, v122)) && SE::SE_Succeeded(record->SE_GetProperty(206, user)) &&
        SE::SE_Succeeded(record->SE_GetProperty(207, password))) {
      CSE_SMValue udp;
      const bool haveUdp = SE::SE_Succeeded(record->SE_GetProperty(212, udp));
      CSE_UAL_Desc16 a, u, p;
      SE_ValueText16(address, a);
      SE_ValueText16(user, u);
      SE_ValueText16(password, p);
      const uint32_t udpPort = haveUdp ? static_cast<uint32_t>(udp) : 0;
      m_parts.props.StoreRecordAddress(a, static_cast<uint32_t>(port), haveUdp ? &udpPort : nullptr, u, p);
    }
  }
  return m_host.PostConnect();
}

void CSE_TBDeviceOpen::OnConnectCall() {
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(OpenConnection(static_cast<ISE_BaseEx*>(&m_host), true));
  if (error) m_host.SignalCloseWith(error.Get());
}

ISE_SMError* CSE_TBDeviceOpen::OpenConnection(ISE_BaseEx* opener, bool self) {
  _tsCPSConnParams params;
  if (!opener) return NewError(SE::SE_TBOp::kConnect, SE::SE_TB_CONNECT_POST);
  // The cached values: finder id, flags, address and port, user list and modes, network word, UDP port.
  SE_Ref<ISE_SMPropSet> record = m_parts.props.FillConnParams(params);
  if (params.m_flags == SE_CPSFlag::Lan) {
    CSE_SMValue v;
    if (SE::SE_Succeeded(record->SE_GetProperty(201, v)) && v.GetData() && v.GetData()->SE_ActualLength() >= 16) {
      std::memcpy(params.m_finderId, v.GetData()->SE_Data(), 16);
      params.m_finderIdLength = 16;
    }
    CSE_SMValue caps;
    if (SE::SE_Succeeded(record->SE_GetProperty(210, caps))) {
      const uint32_t bits = static_cast<uint32_t>(caps);
      params.m_capBit5 = (bits & 32) ? 1 : 0;
      params.m_capBit4 = (bits & 16) ? 1 : 0;
    }
  }
  // The session's own notices come through its link (the selector's borrowed control listener); a stream
  // session is held by the selector as its stream listener.
  SE_Ref<ISE_TBPathListener> notify = self ? SE_Ref<ISE_TBPathListener>(m_parts.path.Listener())
                                           : SE_QueryInterface<ISE_TBPathListener>(opener, SE_IID::TBPathListener);
  const SE_Ref<ISE_TBCPS> selector = m_parts.path.Selector();
  if (!selector || !notify) return NewError(SE::SE_TBOp::kConnect, SE::SE_TB_CPS_ARGS);
  if (self) m_connParams = params;
  ISE_SMError* answer = nullptr;
  if (m_host.SE_GetFlags(SE_TBFlag::Reconnecting)) {
    answer = selector->SE_Reconnect(self ? 1 : 0);
  } else {
    // The selector's attempts cannot be made without the field set: it goes along before every connect.
    m_parts.path.AttachAnalytics(selector.Get());
    answer = selector->SE_Connect(self ? 0 : 1, &params, notify.Get());
  }
  m_parts.path.RefreshPathInfo();
  return answer;
}

// ---- connected ----

void CSE_TBDeviceOpen::OnConnected(ISE_TB_Conn* connection) {
  m_parts.routing.Attach(connection);
  DropRelayReply();
  if (!m_host.SE_GetFlags(SE_TBFlag::Open)) {
    // A connection that arrives after a close began gets a clean-up of its own.
    m_host.SE_SetFlags(SE_TBFlag::CleanupPending, 1);
    m_host.SignalCloseWith(nullptr);
    return;
  }
  const SE_Ref<ISE_TBCPS> selector = m_parts.path.Selector();
  if (m_connParams.m_flags == SE_CPSFlag::Wan) {
    SE_Ref<ISE_SMPropSet> lookup = m_parts.path.LookupRecord();
    const int32_t from[] = {240, 241, 282};
    const int32_t to[] = {240, 241, 243};
    for (int i = 0; lookup && i < 3; ++i) {
      CSE_SMValue v;
      if (SE::SE_Succeeded(lookup->SE_GetProperty(from[i], v))) m_host.SE_SetProperty(to[i], v);
    }
  } else {
    SE_Ref<ISE_SMPropSet> record = m_parts.props.DeviceRecord();
    CSE_SMValue caps;
    if (record && SE::SE_Succeeded(record->SE_GetProperty(210, caps)))
      m_parts.props.SetProp243(1u - (static_cast<uint32_t>(caps) & 1u));
  }
  ISE_TB_Conn* control = m_parts.routing.Connection();
  if (selector && selector->IsRISharedPortUsed()) {
    if (SE::SE_Failed(SendConnInitiationMsg(control))) return;  // the open runs into its time-out
    m_relayBuffer.Reset();
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(m_relayBuffer.Out())) ||
        !m_relayBuffer->SE_Alloc(CSE_TBRelayInstance::kReplyMax)) {
      m_relayBuffer.Reset();
      return;
    }
    m_relayBuffer->SE_SetPosition(0);
    control->SE_RecvData(m_relayBuffer.Get(), CSE_TBRelayInstance::kFirstRead);
    return;
  }
  OnConnectionOpen();
}

SE_Result CSE_TBDeviceOpen::SendConnInitiationMsg(ISE_TB_Conn* connection) {
  const SE_Ref<ISE_TBCPS> selector = m_parts.path.Selector();
  if (!connection || !selector || !selector->IsRISharedPortUsed()) return SE::SE_TB_FAIL;
  CSE_UAL_Desc8 clientId(""), relay(""), line;
  selector->SE_GetRelayClientid(clientId);
  if (SE::SE_Failed(selector->SE_GetRelayIp(relay))) return SE::SE_TB_FAIL;
  if (SE::SE_Failed(CSE_TBRelayInstance::FormatLine(clientId, relay, line))) {
    SE_OSAL::ISE_Log::SE_Write("device session: no relay-instance line for this relay; not sent");
    return SE::SE_TB_FAIL;
  }
  SE_Ref<ISE_SMData> data;
  if (SE::SE_Failed(ISE_SMData::SE_SMNewData(data.Out())) || !data->SE_SetData(line.Data(), line.Length()))
    return SE::SE_TB_FAIL;
  return connection->SE_SendData(data.Get());
}

SE_Result CSE_TBDeviceOpen::HandleRelayReply(ISE_TB_Conn* connection, ISE_SMData* data, CSE_UAL_Desc8& errorText) {
  if (!data) return SE::SE_TB_FAIL;
  int32_t status = 0;
  const SE_Result r = CSE_TBRelayInstance::ReadReply(data->SE_Data(), data->SE_ActualLength(), status, errorText);
  if (r != SE::SE_TB_RELAY_INSTANCE_MORE) return r;
  // A reply that fills the whole buffer without its blank line cannot be read on: the exchange fails.
  if (data->SE_ActualLength() >= data->SE_Size()) return SE::SE_TB_FAIL;
  if (connection) connection->SE_RecvData(data, CSE_TBRelayInstance::kMoreRead);
  return r;
}

void CSE_TBDeviceOpen::OnRelayReply(ISE_SMData* data) {
  CSE_UAL_Desc8 text("");
  const SE_Result r = HandleRelayReply(m_parts.routing.Connection(), data, text);
  if (r == SE::SE_TB_RELAY_INSTANCE_MORE) return;
  m_relayBuffer.Reset();
  if (SE::SE_Succeeded(r)) {
    OnConnectionOpen();
    return;
  }
  SE_OSAL::ISE_Log::SE_Write("device session: the relay refused the relay-instance line");
  SE_Ref<CSE_SMError> error = SE_Ref<CSE_SMError>::Adopt(
      CSE_SMError::SE_CreateError(SE::SE_TBOp::kRelayInstance, SE::SE_TB_RELAY_INSTANCE_REFUSED,
                                  SE::SE_TB_RELAY_INSTANCE_REFUSED));
  if (error) error->m_text = text;
  const SE_Ref<ISE_TBCPS> selector = m_parts.path.Selector();
  if (selector) selector->SE_Close(1, error.Get());
  m_host.OnConnectionError(error.Get());
}

SE_Result CSE_TBDeviceOpen::SendConnectionIdentify(ISE_TB_Conn* connection) {
  if (!connection) return SE::SE_TB_FAIL;
  const SE_ConnRole role = connection == m_parts.routing.Connection() ? SE_ConnRole::Control : SE_ConnRole::Stream;
  CSE_UAL_Desc8 clientSessionId;
  const bool withClientId = m_host.PropsConnectionConfigByte("send-client-sessionid") == 1;
  if (withClientId) clientSessionId = m_parts.props.ClientSessionId();
  const CSE_UAL_Desc8 text =
      SE_BuildConnectionIdentify(role, m_parts.props.Mtw(), m_parts.props.Pipelined(),
                                 m_parts.channel.SE_GetSessionId(), withClientId ? &clientSessionId : nullptr);
  SE_Ref<ISE_SMData> data;
  if (SE::SE_Failed(ISE_SMData::SE_SMNewData(data.Out())) || !data->SE_SetData(text.Data(), text.Length()))
    return SE::SE_TB_FAIL;
  return connection->SE_SendData(data.Get());
}

void CSE_TBDeviceOpen::OnConnectionOpen() {
  SendConnectionIdentify(m_parts.routing.Connection());
  m_parts.channel.SE_StartReading();
  if (m_parts.props.Pipelined() != 0)
    SendDeviceOpenMessages();
  else
    OpenSessionMsg();
}

// ---- the open's messages ----

void CSE_TBDeviceOpen::OpenSessionMsg() {
  m_parts.channel.SE_SetLongKind(0);
  uint8_t message[kHeader + SE_kOpenPayload] = {};
  _tsSMTL_MsgHeader h;
  h.type = TAVRA_MSG_SESSION_OPEN_TB;
  h.lengthWord = SE_kOpenPayload;
  SE_WriteMsgHeader(h, message);
  CSE_UAL_Desc16 user, password, clientName;
  m_parts.props.Credentials(user, password);
  CSE_SMValue name;
  ISE_TBIL* device = m_host.PathDeviceInterface();
  if (device && SE::SE_Succeeded(device->SE_GetProperty(112, name))) SE_ValueText16(name, clientName);
  SE_BuildOpenPayload(user, password, clientName, message + kHeader);
  SE_Ref<CSE_TBMsgRequest> msg =
      SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(&m_host, nullptr, message, sizeof message));
  std::memset(message, 0, sizeof message);  // the password does not stay on the stack
  if (!msg) return;
  m_openMsg = msg;
  if (m_request)
    m_request->SE_SubmitRequest(msg.Get());
  else
    m_host.SE_SubmitRequest(msg.Get());
}

void CSE_TBDeviceOpen::SetEncryption() {
  if (!m_request) return;
  if (!m_parts.channel.SE_NewClientNonce()) {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kEncipher, SE::SE_TB_FAIL));
    CompleteOpen(e.Get());
    return;
  }
  uint8_t message[kHeader + SE_kKeyExchangePayload] = {};
  _tsSMTL_MsgHeader h;
  h.type = TAVRA_MSG_SESSION_ENCR_PARAM_TB;
  h.lengthWord = SE_kKeyExchangePayload;
  SE_WriteMsgHeader(h, message);
  SE_BuildKeyExchangePayload(m_parts.channel.SE_ClientNonce(), message + kHeader);
  SE_Ref<CSE_TBMsgRequest> msg =
      SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(&m_host, nullptr, message, sizeof message));
  if (!msg) return;
  m_keyxMsg = msg;
  m_request->SE_SubmitRequest(msg.Get());
}

void CSE_TBDeviceOpen::SendDeviceOpenMessages() {
  OpenSessionMsg();
  SetEncryption();
  // The current input's configuration goes with them. The device configuration waits for the open reply:
  // its identity and capability messages depend on the supported-message list (the identity of a device
  // that lists 1003 is read only from 1003), so it starts as soon as that list is known.
  m_pipelinedInput = SE_Ref<CSE_TBInput>::Adopt(CSE_TBInput::SE_Create(
      m_host.OpenInputHost(), CSE_TBInput::kCurrentInputIndex, AV_INPUT_NOT_APPLICABLE, CSE_TBInput::SE_DEMOD_NONE));
  if (m_pipelinedInput) {
    m_inputLoad.Reset();
    m_pipelinedInput->SE_LoadConfig(kInputLoadMask, &m_host, m_inputLoad.Out());
  }
}

void CSE_TBDeviceOpen::StartConfigLoad(ISE_SMNotify* listener) {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(m_host.SE_GetConfig());
  if (!config) return;
  m_configLoad.Reset();
  config->SE_Load(SE_TBConfigGroup::OpenLoad, listener, m_configLoad.Out());
}

// ---- completions ----

void CSE_TBDeviceOpen::CompleteOpen(ISE_SMError* error) {
  SE_Ref<CSE_TBRequest> open = m_request;
  if (open) open->SE_Complete(error);
}

bool CSE_TBDeviceOpen::OnRequestComplete(ISE_SMRequest* request) {
  if (!request) return false;
  if (m_openMsg && request == static_cast<ISE_SMRequest*>(m_openMsg.Get())) {
    SE_Ref<CSE_TBMsgRequest> msg = m_openMsg;
    OnOpenMessageComplete(msg.Get());
    if (m_openMsg.Get() == msg.Get()) m_openMsg.Reset();
    return true;
  }
  if (m_keyxMsg && request == static_cast<ISE_SMRequest*>(m_keyxMsg.Get())) {
    SE_Ref<CSE_TBMsgRequest> msg = m_keyxMsg;
    OnKeyExchangeComplete(msg.Get());
    if (m_keyxMsg.Get() == msg.Get()) m_keyxMsg.Reset();
    return true;
  }
  if (m_configLoad && request == m_configLoad.Get()) {
    m_configLoad.Reset();
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request));
    if (m_request) {
      if (!error) {
        m_parts.keepAlive.Start();
        m_parts.inputs.SE_SetInputInfo(m_pipelinedInput.Get());
        m_host.SE_SetFlags(SE_TBFlag::Ready, 1);
      } else {
        m_parts.analytics.LogField(kFieldConfigLoad, CSE_SMValue(CSE_UAL_Desc8("180")));
      }
      CompleteOpen(error.Get());
    }
    return true;
  }
  if (m_inputLoad && request == m_inputLoad.Get()) {
    m_inputLoad.Reset();
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request));
    if (error && m_request) CompleteOpen(error.Get());
    return true;
  }
  if (m_request && request == static_cast<ISE_SMRequest*>(m_request.Get())) {
    OnOpenRequestComplete(request);
    return true;
  }
  return false;
}

void CSE_TBDeviceOpen::OnOpenMessageComplete(CSE_TBMsgRequest* request) {
  m_host.SE_SetFlags(SE_TBFlag::Reconnecting, 0);
  m_parts.keepAlive.EndReconnectWindow();
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request));
  const bool open = m_host.SE_GetFlags(SE_TBFlag::Open) != 0;
  if (error) {
    if (open && error->SE_GetCode() != SE::SE_TBReplyResult(TAVRA_RSP_AUTH_FAIL))
      m_host.SignalCloseWith(error.Get());  // the next path, while this open message is outstanding
    else
      CompleteOpen(error.Get());
    return;
  }
  if (!open) {
    m_host.SE_SetFlags(SE_TBFlag::CleanupPending, 1);
    m_host.SignalCloseWith(nullptr);
    return;
  }
  ISE_SMData* reply = request->SE_GetReply();
  _tsOpenReply r;
  if (!reply || !SE_ReadOpenReply(reply->SE_Data(), reply->SE_ActualLength(), r)) return;
  if (r.m_longKindValid) m_parts.channel.SE_SetLongKind(r.m_longKind);
  m_parts.channel.SE_SetSupportedMessages(r.m_types, r.m_count);
  const uint16_t current = m_parts.channel.SE_GetSessionId();
  if (current == 0) {
    m_parts.channel.SE_SetSessionId(r.m_sessionId);
    if (m_parts.analytics.Enabled())
      m_parts.analytics.LogField(kFieldSessionId, CSE_SMValue(static_cast<uint32_t>(r.m_sessionId)));
    if (m_parts.props.Pipelined() == 0)
      SetEncryption();
    else if (m_request)
      StartConfigLoad(m_request.Get());
    return;
  }
  if (r.m_sessionId == current) {
    // A reconnection kept the session: the stream starts again on the new connection.
    SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(m_host.SE_GetRegisteredStream());
    if (stream && m_parts.props.ActualStreamMode() != 1) stream->SE_Restart(0, nullptr, nullptr);
    return;
  }
  // The device did not keep the session: it ends here, with no other path to try.
  m_openMsg.Reset();
  m_host.CloseWith(SE::SE_TBOp::kSessionState, SE::SE_TB_SESSION_ID_CHANGED, SE::SE_TB_EX_SESSION_ID_CHANGED);
}

void CSE_TBDeviceOpen::OnKeyExchangeComplete(CSE_TBMsgRequest* request) {
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request));
  ISE_SMData* reply = request->SE_GetReply();
  if (error) {
    _tsSMTL_MsgHeader h;
    const bool haveReply = reply && SE_ReadMsgHeader(reply->SE_Data(), reply->SE_ActualLength(), h);
    const bool noKey = haveReply && ((h.status == TAVRA_RSP_MSG_TYPE_UNKNOWN && h.type == TAVRA_MSG_SESSION_ENCR_PARAM_TB) ||
                                     h.status == TAVRA_RSP_INVALID_ENCR_SCHEME);
    if (!noKey) {
      CompleteOpen(error.Get());
      return;
    }
    // The device does without a session key: the session stays in fixed-key mode.
    if (m_parts.props.Pipelined() == 0 && m_request) StartConfigLoad(m_request.Get());
    return;
  }
  uint8_t deviceNonce[16];
  uint8_t proof = 0;
  // The channel derives the session key and installs it when the device's proof matches.
  const bool ok = reply && SE_ReadKeyExchangeReply(reply->SE_Data(), reply->SE_ActualLength(), deviceNonce, proof) &&
                  m_parts.channel.SE_AcceptKeyExchange(deviceNonce, proof);
  if (!ok) {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kEncipher, SE::SE_TB_BAD_PROOF));
    CompleteOpen(e.Get());
    return;
  }
  if (m_parts.analytics.IsMeasuringRoundTrip()) m_parts.keepAlive.PingIfNeeded();
  if (m_parts.props.Pipelined() == 0 && m_request) StartConfigLoad(m_request.Get());
}

void CSE_TBDeviceOpen::OnOpenRequestComplete(ISE_SMRequest* request) {
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request));
  SE_Ref<CSE_TBRequest> open = std::move(m_request);
  {
    SE_OSAL::SE_LockGuard g(m_viewLock);
    m_view.Reset();
  }
  m_openMsg.Reset();
  m_keyxMsg.Reset();
  m_configLoad.Reset();
  m_parts.props.ClearLastBox();
  if (!error) return;
  m_parts.props.StoreLastBoxFromLookup();
  m_pipelinedInput.Reset();
  m_host.SignalCloseWith(error.Get());
}

void CSE_TBDeviceOpen::OnNextConnect() {
  const SE_Ref<ISE_TBCPS> selector = m_parts.path.Selector();
  SE_Ref<ISE_SMError> refused =
      selector ? SE_Ref<ISE_SMError>::Adopt(selector->SE_NextConnect())
               : SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kConnect, SE::SE_TB_CPS_FAIL));
  m_parts.path.RefreshPathInfo();
  SE_Ref<ISE_SMError> reason = std::move(m_nextConnectError);
  if (!refused) return;  // the open goes on along the next path
  // No further path: the open ends now with what broke the connection, rather than by its time-out.
  if (m_request) {
    m_openMsg.Reset();
    CompleteOpen(reason ? reason.Get() : refused.Get());
    return;
  }
  m_host.SignalCloseWith(reason ? reason.Get() : refused.Get());
}

bool CSE_TBDeviceOpen::NextConnectRequired() const { return m_openMsg && m_host.SE_GetFlags(SE_TBFlag::Open) != 0; }

bool CSE_TBDeviceOpen::OnConnectionClosed(ISE_SMError* error) {
  if (!m_request) return false;
  if (!NextConnectRequired()) CompleteOpen(error);
  m_openMsg.Reset();
  return true;
}

bool CSE_TBDeviceOpen::Pending() const {
  SE_OSAL::SE_LockGuard g(m_viewLock);
  // The request's own completed state: it is set before anyone learns of the completion.
  return m_view && !m_view->SE_IsCompleted();
}

// ---- the clean-up ----

void CSE_TBDeviceOpen::Reset() {
  m_request.Reset();
  {
    SE_OSAL::SE_LockGuard lock(m_viewLock);
    m_view.Reset();
  }
  m_openMsg.Reset();
  m_configLoad.Reset();
  m_keyxMsg.Reset();
  m_inputLoad.Reset();
  m_pipelinedInput.Reset();
  m_nextConnectError.Reset();
}

void CSE_TBDeviceOpen::OnCleanedUp() {
  {
    SE_OSAL::SE_LockGuard lock(m_waitLock);
    ++m_cleanups;
  }
  m_wait.notify_all();
}
