#include "TBIL/CPS/CPSConn.h"

#include <new>

#include "Base/InterfaceTable.h"
#include "Base/SMResults.h"
#include "Config/ConfigService.h"
#include "HTTP/HTTPResults.h"
#include "OSAL/Sys.h"
#include "SM/Request.h"
#include "TBIL/CPS/QueryRelay.h"
#include "TBIL/TBILResults.h"
#include "UAL/Data.h"

using SE::SE_Result;

namespace {

constexpr uint32_t kStatusConnected = 255;
constexpr const char* kCancelledText = "0xFFFF";

// A new error {operation, code, extended code, text}; the caller owns it (null when memory is short).
ISE_SMError* MakeError(int32_t operation, SE_Result code, int32_t exCode = 0, const CSE_UAL_Desc8* text = nullptr) {
  CSE_SMError* e = CSE_SMError::SE_CreateError(operation, code, exCode);
  if (e && text) e->m_text = *text;
  return e;
}

CSE_UAL_Desc8 Hex(uint32_t v) {
  char buf[16];
  CSE_UAL_Desc8::SE_SnPrintf(buf, sizeof buf, "0x%x", v);
  return CSE_UAL_Desc8(buf);
}

// The finder id of the connect arguments as a data object (null when memory is short).
SE_Ref<ISE_SMData> FinderIdData(const _tsCPSConnParams& conn) {
  SE_Ref<ISE_SMData> data;
  if (ISE_SMData::SE_SMNewData(data.Out()) != 0 || !data) return SE_Ref<ISE_SMData>();
  if (!data->SE_SetData(conn.m_finderId, sizeof conn.m_finderId)) return SE_Ref<ISE_SMData>();
  return data;
}

// How the error code of a relay start query maps to the failure the attempt reports and its extended code
// (kOwnExCode: the error's own). The transfer codes of the HTTP layer (transfer set) also stand for
// themselves when a failed query's code is read (SE_CPSFailedQueryCode); any other code is a relay failure.
constexpr int32_t kOwnExCode = -1;
struct RelayFailureRow {
  uint32_t code;
  SE_Result failure;
  int32_t exCode;
  bool transfer;
};
constexpr RelayFailureRow kRelayFailures[] = {
    {0x80080005u, SE::SE_TB_CPS_RELAY_FAIL, 4103, true},
    {0x80080006u, SE::SE_TB_CPS_RELAY_HOST, 4098, true},
    {0x80080008u, SE::SE_TB_CPS_RELAY_FAIL, 4104, true},
    {0x80080009u, SE::SE_TB_CPS_RELAY_CONNECT, 4098, true},
    {404u, SE::SE_TB_CPS_RELAY_404, kOwnExCode, false},
    {405u, SE::SE_TB_CPS_RELAY_405, kOwnExCode, false},
};

const RelayFailureRow* RelayFailureOf(SE_Result code) {
  for (const RelayFailureRow& row : kRelayFailures)
    if (row.code == static_cast<uint32_t>(code)) return &row;
  return nullptr;
}

// The failure code of a relay start query that ended with an error, and the extended code it reports.
void MapRelayError(SE_Result code, int32_t errorExCode, SE_Result& failure, int32_t& exCode) {
  const RelayFailureRow* row = RelayFailureOf(code);
  // 200 (a transfer that failed after a 200 head) included: a failure like any other, never none.
  failure = row ? row->failure : SE::SE_TB_CPS_RELAY_FAIL;
  exCode = row && row->exCode != kOwnExCode ? row->exCode : errorExCode;
}

}  // namespace

SE_Result SE_CPSFailedQueryCode(const ISE_SMError& error, const CSE_SMHttpGetRequest& query) {
  const SE_Result code = error.SE_GetCode();
  if (error.SE_GetOperation() != 0 || SE::SE_Facility(code) != SE::SE_Facility(SE_HTTP::SE_HTTP_FAIL)) return code;
  if (const RelayFailureRow* row = RelayFailureOf(code); row && row->transfer) return code;
  const int32_t status = query.SE_GetHttpStatus();
  return status > 0 ? status : code;
}

// ---- life ----

CSE_TB_CPSConn::CSE_TB_CPSConn(int32_t type, const _tsCPSInitParams& init, const _tsCPSConnParams& conn)
    : m_type(type),
      m_name(init.m_name),
      m_device(init.m_device),
      m_context(init.m_context),
      m_deviceProps(init.m_deviceProps),
      m_config(init.m_config),
      m_conn(conn),
      m_status("") {}

CSE_TB_CPSConn::~CSE_TB_CPSConn() {
  // Connections and queries hold the attempt while they may report, so none is left to cancel here but
  // a pending start on the timer.
  CancelTimer();
}

CSE_TB_CPSConn* CSE_TB_CPSConn::GetInstance(int32_t type, const _tsCPSInitParams& init, const _tsCPSConnParams& conn,
                                            SE_OSAL::ISE_OSAL_Timer* timer, ISE_TBAttemptListener* listener,
                                            ISE_SMPropSet* lookupRecord, ISE_LogAnalytics* analytics) {
  return SE_MakeInit<CSE_TB_CPSConn>(
             [&](CSE_TB_CPSConn* a) { return a->Init(timer, listener, lookupRecord, analytics); }, type, init, conn)
      .Detach();
}

bool CSE_TB_CPSConn::Init(SE_OSAL::ISE_OSAL_Timer* timer, ISE_TBAttemptListener* listener, ISE_SMPropSet* lookupRecord,
                          ISE_LogAnalytics* analytics) {
  if (!timer || !listener || !analytics || !m_device || !m_context) return false;
  if (m_type != SE_CONN_TCP && m_type != SE_CONN_RELAY) return false;
  // The relay service names the device by its finder id. A TCP attempt goes to the address and port alone:
  // a device known only by its address (a direct connect) has no finder id and is still reached.
  if (m_type == SE_CONN_RELAY && m_conn.m_finderIdLength == 0) return false;
  m_timer = SE_Ref<SE_OSAL::ISE_OSAL_Timer>(timer);
  m_listener = listener;
  m_lookupRecord = SE_Ref<ISE_SMPropSet>(lookupRecord);
  m_analytics = SE_Ref<ISE_LogAnalytics>(analytics);
  return true;
}

SE_Result CSE_TB_CPSConn::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TB_CPSConn> kInterfaces[] = {SE_As<CSE_TB_CPSConn>(SE_IID::TBCPSConn)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_CPS_FAIL, SE::SE_TB_CPS_FAIL});
}

void CSE_TB_CPSConn::Detach() {
  SE_Ref<CSE_TB_CPSConn> hold(this);
  m_listener = nullptr;
  m_deviceProps = nullptr;
  Cancel();
  // The connection's close report will no longer be taken from it, so the relay instance goes now.
  RequestRelayClose();
  // Nobody else will drop the stop query if the context quits before it has run: the attempt stays a
  // receiver of the context until the query completes or the quit comes.
  if (m_stopQuery) {
    if (SE::SE_Succeeded(m_context->SE_AddNotify(this)))
      m_registered = true;
    else
      DropStopQuery();
  }
  SE_Ref<ISE_TB_Conn> control = std::move(m_control);
  SE_Ref<ISE_TB_Conn> stream = std::move(m_stream);
}

void CSE_TB_CPSConn::DropStopQuery() {
  SE_Ref<CSE_TBQueryRelay> query = std::move(m_stopQuery);
  if (!query) return;
  query->SE_RemoveNotify(this);
  if (!query->SE_IsCompleted()) query->SE_Cancel(SE::SE_SM_CONTEXT_QUIT);
}

void CSE_TB_CPSConn::Unregister() {
  if (!m_registered) return;
  m_registered = false;
  m_context->SE_RemoveNotify(this);
}

// ---- status and notices ----

void CSE_TB_CPSConn::SaveConnStatusInfo(uint32_t code, const CSE_UAL_Desc8& text, bool useText) {
  if (m_status == kCancelledText) return;
  m_elapsed = m_startTick != 0 ? SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() - m_startTick : 0;
  if (useText && text.Length() > 0)
    m_status = text;
  else if (code == 0)
    m_status = "0";
  else if (code == kStatusConnected)
    m_status = "1";
  else
    m_status = Hex(code);
}

void CSE_TB_CPSConn::GetConnDetails(uint32_t& elapsed, CSE_UAL_Desc8& status) const {
  elapsed = m_elapsed;
  status = m_status;
}

void CSE_TB_CPSConn::ReportFailed(uint32_t role, ISE_SMError* error) {
  if (SE_Ref<ISE_TBAttemptListener> listener = Listener()) listener->OnAttemptFailed(this, role, error);
}

void CSE_TB_CPSConn::LogField(int32_t id, const CSE_SMValue& value) {
  if (m_analytics) m_analytics->SE_SetProperty(id, value);
}

void CSE_TB_CPSConn::ReadConnInfo() {
  if (m_control) m_control->SE_GetConnInfo(m_localAddress, m_nwType);
}

// ---- connecting ----

ISE_SMError* CSE_TB_CPSConn::Connect(uint8_t role, uint32_t delayMs) {
  SE_Ref<CSE_TB_CPSConn> hold(this);
  m_role = role;
  if (delayMs == 0) return Start(role);

  CancelTimer();
  m_delayedRole.store(role);
  const SE_OSAL::SE_TimerId id = m_timer->SE_ScheduleTimer(this, delayMs);
  if (id > 0) {
    m_timerId.store(id);
    return nullptr;
  }
  // The timer refused the delayed start: a failed attempt like any other.
  auto error = SE_Ref<ISE_SMError>::Adopt(MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_CPS_FAIL));
  if (role != SE_CPSRoleArg::Control || m_reentry) return error.Detach();
  SaveConnStatusInfo(static_cast<uint32_t>(SE::SE_TB_CPS_FAIL), CSE_UAL_Desc8(""), false);
  ReportFailed(SE_CPSRoleWord::Control, error.Get());
  return nullptr;
}

ISE_SMError* CSE_TB_CPSConn::Start(uint8_t role) {
  if (role == SE_CPSRoleArg::Control) m_startTick = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  SE_Ref<ISE_SMError> error;
  if (m_type == SE_CONN_RELAY && role == SE_CPSRoleArg::Control) {
    error.Attach(InitiateRelayConn());
  } else {
    SE_Ref<ISE_TB_Conn> made;
    if (m_type == SE_CONN_RELAY)
      error.Attach(InitiateTCPConn(role, m_conn.m_relayAddress, m_conn.m_relayPort, made.Out()));
    else
      error.Attach(InitiateTCPConn(role, m_conn.m_deviceAddress, m_conn.m_devicePort, made.Out()));
    if (made) SetConnection(role, made.Get());
  }
  if (!error) return nullptr;
  if (role != SE_CPSRoleArg::Control || m_reentry) return error.Detach();
  const int32_t ex = error->SE_GetExCode();
  SaveConnStatusInfo(static_cast<uint32_t>(ex != 0 ? ex : error->SE_GetCode()), CSE_UAL_Desc8(""), false);
  ReportFailed(SE_CPSRoleWord::Control, error.Get());
  return nullptr;
}

ISE_SMError* CSE_TB_CPSConn::InitiateTCPConn(uint8_t role, const CSE_UAL_Desc16& address, uint32_t port,
                                             ISE_TB_Conn** made) {
  *made = nullptr;
  const uint8_t kind = role == SE_CPSRoleArg::Control ? CSE_TBConn_Base::SE_CONN_CONTROL : CSE_TBConn_Base::SE_CONN_STREAM;
  SE_Ref<CSE_TBConn_TCP> connection =
      SE_Ref<CSE_TBConn_TCP>::Adopt(CSE_TBConn_TCP::SE_Create(m_context.Get(), this, m_device.Get(), kind));
  if (!connection) return MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_FAIL);
  if (ISE_SMError* error = connection->SE_Connect(address, port, CSE_UAL_Desc16(""))) {
    connection->SE_Close(nullptr);  // drops a socket that was made; its close is of no connection of ours
    return error;
  }
  *made = connection.Detach();
  return nullptr;
}

void CSE_TB_CPSConn::SetConnection(uint8_t role, ISE_TB_Conn* connection) {
  SE_Ref<ISE_TB_Conn>& slot = role == SE_CPSRoleArg::Control ? m_control : m_stream;
  SE_Ref<ISE_TB_Conn> old = std::move(slot);
  slot = SE_Ref<ISE_TB_Conn>(connection);
  if (old && old.Get() != connection) old->SE_Close(nullptr);
}

ISE_SMError* CSE_TB_CPSConn::InitiateRelayConn() {
  ISE_ConfigService* service = m_config.m_configService;
  CSE_UAL_Desc8 host(""), path(""), method("");
  uint8_t typed = 1;
  if (SE::SE_Failed(ISE_ConfigService::GetURLInfo(service, "connection", "http-relay-request", host, path, method))) {
    typed = 0;
    host = "";
    path = "";
    if (SE::SE_Failed(ISE_ConfigService::GetURLInfo(service, "connection", "relay-request", host, path, method)))
      return MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_CPS_FAIL);
  }
  m_startQuery.Reset();
  SE_Ref<ISE_SMData> finderId = FinderIdData(m_conn);
  if (!finderId) return MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_CPS_FAIL);
  SE_Ref<CSE_TBQueryRelay> query = SE_Ref<CSE_TBQueryRelay>::Adopt(CSE_TBQueryRelay::SE_CreateInstance(
      finderId.Get(), 0, m_context.Get(), this, m_device.Get(), host, path, CSE_UAL_Desc8(""), typed,
      CSE_UAL_Desc8("2"), 1, CSE_UAL_Desc16(""), CSE_UAL_Desc16("")));
  if (!query) return MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_CPS_FAIL);
  query->AppendClientDetails(m_lookupRecord.Get(), m_deviceProps);
  m_startQuery = query;
  if (!PostQuery(query.Get())) {
    m_startQuery.Reset();
    return MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_CPS_FAIL);
  }
  return nullptr;
}

bool CSE_TB_CPSConn::PostQuery(CSE_TBQueryRelay* query) {
  // The call holds the query, so the comparison at its turn is with the object it was queued for.
  SE_Ref<CSE_TBQueryRelay> held(query);
  const SE_Result r = m_context->SE_PostCall(static_cast<ISE_BaseEx*>(this), [this, held] {
    if (held.Get() == m_startQuery.Get() && !m_cancelled) held->SE_Run();
    if (held.Get() == m_stopQuery.Get()) held->SE_Run();
  });
  if (SE::SE_Succeeded(r)) return true;
  query->SE_RemoveNotify(this);
  return false;
}

void CSE_TB_CPSConn::OnRelayStartComplete(CSE_TBQueryRelay* query) {
  SE_Ref<CSE_TBQueryRelay> held = std::move(m_startQuery);
  SE_Result failure = 0;
  int32_t exCode = 0;
  CSE_UAL_Desc8 text("");
  ISE_SMError* raw = nullptr;
  query->SE_GetResult(&raw);
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(raw);
  if (error) {
    error->SE_GetErrorCode(text);
    MapRelayError(SE_CPSFailedQueryCode(*error, *query), error->SE_GetExCode(), failure, exCode);
  } else if (SE::SE_Failed(HandleRelayResponse(query))) {
    failure = SE::SE_TB_CPS_RELAY_CONN;
    exCode = 0;
  }
  if (failure == 0) return;
  if (text.Length() == 0) text = Hex(static_cast<uint32_t>(exCode));
  SaveConnStatusInfo(static_cast<uint32_t>(failure), text, true);
  SE_Ref<ISE_SMError> report = SE_Ref<ISE_SMError>::Adopt(MakeError(SE::SE_TBOp::kConnect, failure, exCode, &text));
  ReportFailed(SE_CPSRoleWord::Control, report.Get());
}

SE_Result CSE_TB_CPSConn::HandleRelayResponse(CSE_TBQueryRelay* query) {
  CSE_SMValue data;
  if (SE::SE_Failed(query->SE_GetProperty(ISE_SMRequest::kPropData, data))) return SE::SE_TB_CPS_FAIL;
  SE_Ref<ISE_SMPropSet> record = SE_QueryInterface<ISE_SMPropSet>(data.GetBase(), SE_IID::TBRelayDeviceInfo);
  if (!record) return SE::SE_TB_CPS_FAIL;
  CSE_SMValue v;
  if (SE::SE_Failed(record->SE_GetProperty(SE_RelayProp::ClientId, v)) ||
      SE::SE_Failed(SE_SetString(m_relayClientId, v)))
    return SE::SE_TB_CPS_FAIL;
  if (SE::SE_Failed(record->SE_GetProperty(SE_RelayProp::ServerIp, v)) ||
      SE::SE_Failed(SE_SetString(m_conn.m_relayAddress, v)))
    return SE::SE_TB_CPS_FAIL;
  // The reply's shared port is not taken: it stays 0, so the alternate-port reconnect never applies.
  m_sharedPort = 0;
  m_replyPort = 0;
  if (SE::SE_Failed(record->SE_GetProperty(SE_RelayProp::SpPort, v)) || SE::SE_Failed(SE_SetUI32(m_replyPort, v)))
    return SE::SE_TB_CPS_FAIL;
  if (m_replyPort != 0 && !m_altPort) m_conn.m_relayPort = static_cast<uint16_t>(m_replyPort);

  CSE_UAL_Desc8 id(""), address("");
  SE_ConvertDesc16ToDescr8(m_relayClientId, id);
  SE_ConvertDesc16ToDescr8(m_conn.m_relayAddress, address);
  LogField(5586, CSE_SMValue(id));
  LogField(5619, CSE_SMValue(address));
  if (SE::SE_Succeeded(record->SE_GetProperty(SE_RelayProp::ServerName, v))) {
    if (const CSE_UAL_Desc8* name = v; name && name->Length() > 0) LogField(5618, v);
  }

  SE_Ref<ISE_TB_Conn> made;
  auto error = SE_Ref<ISE_SMError>::Adopt(
      InitiateTCPConn(SE_CPSRoleArg::Control, m_conn.m_relayAddress, m_conn.m_relayPort, made.Out()));
  if (error) return SE::SE_TB_CPS_FAIL;
  SetConnection(SE_CPSRoleArg::Control, made.Get());
  return SE::SE_TB_OK;
}

// ---- notices ----

SE_Result CSE_TB_CPSConn::OnNotify(SParams& p) {
  SE_Ref<CSE_TB_CPSConn> hold(this);
  if (m_context && p.sender == static_cast<ISE_BaseEx*>(m_context.Get())) {
    if (p.messageId == SE_SMMsg::kQuit) {
      DropStopQuery();
      Unregister();
    }
    return SE::SE_TB_OK;
  }
  if (p.messageId == SE_SMMsg::kRequestCompleted) {
    if (m_startQuery && p.sender == static_cast<ISE_BaseEx*>(m_startQuery.Get())) {
      SE_Ref<CSE_TBQueryRelay> query = m_startQuery;
      OnRelayStartComplete(query.Get());
    } else if (m_stopQuery && p.sender == static_cast<ISE_BaseEx*>(m_stopQuery.Get())) {
      // The stop's outcome is not reported.
      SE_Ref<ISE_SMError> error;
      m_stopQuery->SE_GetResult(error.Out());
      error.Reset();
      m_stopQuery.Reset();
      Unregister();
    }
    return SE::SE_TB_OK;
  }
  return SE::SE_TB_OK;
}

void CSE_TB_CPSConn::HandleControlFailure(ISE_SMError* error) {
  ReadConnInfo();
  uint32_t status;
  if (m_type == SE_CONN_RELAY) {
    status = error && error->SE_GetExCode() == SE::SE_TB_EX_TIMED_OUT ? kRelayConnectTimedOut : kRelayConnectFailed;
  } else {
    const int32_t ex = error ? error->SE_GetExCode() : 0;
    status = static_cast<uint32_t>(ex != 0 ? ex : (error ? error->SE_GetCode() : 0));
  }
  SaveConnStatusInfo(status, CSE_UAL_Desc8(""), false);
  if (error) ReportFailed(SE_CPSRoleWord::Control, error);
}

uint32_t CSE_TB_CPSConn::RoleOf(ISE_TB_Conn* connection) const {
  if (!connection) return 0;
  if (connection == m_control.Get()) return SE_CPSRoleWord::Control;
  if (connection == m_stream.Get()) return SE_CPSRoleWord::Stream;
  return 0;
}

void CSE_TB_CPSConn::OnConnFailed(ISE_TB_Conn* connection, ISE_SMError* error) {
  SE_Ref<CSE_TB_CPSConn> hold(this);
  const uint32_t role = RoleOf(connection);
  if (role == SE_CPSRoleWord::Control) {
    // A cancelled attempt has its outcome; what its closing connection still reports is not a failure.
    if (m_cancelled) return;
    HandleControlFailure(error);
  } else if (role == SE_CPSRoleWord::Stream) {
    ReportFailed(SE_CPSRoleWord::Stream, error);
  }
}

void CSE_TB_CPSConn::OnConnected(ISE_TB_Conn* connection) {
  SE_Ref<CSE_TB_CPSConn> hold(this);
  const uint32_t role = RoleOf(connection);
  if (role == SE_CPSRoleWord::Control) {
    if (m_cancelled) return;
    ReadConnInfo();
    SaveConnStatusInfo(kStatusConnected, CSE_UAL_Desc8(""), false);
    LogField(5581, CSE_SMValue(m_localAddress));
    SE_Ref<ISE_TB_Conn> made = m_control;
    if (SE_Ref<ISE_TBAttemptListener> listener = Listener())
      listener->OnAttemptConnected(this, SE_CPSRoleWord::Control, made.Get());
  } else if (role == SE_CPSRoleWord::Stream) {
    SE_Ref<ISE_TB_Conn> made = m_stream;
    if (SE_Ref<ISE_TBAttemptListener> listener = Listener())
      listener->OnAttemptConnected(this, SE_CPSRoleWord::Stream, made.Get());
  }
}

void CSE_TB_CPSConn::OnConnClosed(ISE_TB_Conn* connection, ISE_SMError* reason) {
  SE_Ref<CSE_TB_CPSConn> hold(this);
  const uint32_t role = RoleOf(connection);
  if (role == SE_CPSRoleWord::Control) {
    SE_Ref<ISE_TB_Conn> closed = m_control;
    if (m_type == SE_CONN_RELAY) RequestRelayClose();
    if (SE_Ref<ISE_TBAttemptListener> listener = Listener()) listener->OnAttemptClosed(this, role, reason);
    if (m_control.Get() == closed.Get()) m_control.Reset();
  } else if (role == SE_CPSRoleWord::Stream) {
    SE_Ref<ISE_TB_Conn> closed = m_stream;
    if (SE_Ref<ISE_TBAttemptListener> listener = Listener()) listener->OnAttemptClosed(this, role, reason);
    if (m_stream.Get() == closed.Get()) m_stream.Reset();
  }
}

void CSE_TB_CPSConn::OnConnBytes(ISE_TB_Conn*, ISE_SMData*, uint32_t) {
  // Bytes are the owner's: a connection reads only once it has been handed over, so none come here.
}

void CSE_TB_CPSConn::OnConnPeerClosed(ISE_TB_Conn* connection, ISE_SMError* error) {
  SE_Ref<CSE_TB_CPSConn> hold(this);
  const uint32_t role = RoleOf(connection);
  // On a TCP path the owner acts on a peer close itself.
  if (!role || m_type != SE_CONN_RELAY) return;
  if (role == SE_CPSRoleWord::Control) {
    // The relay ends the connection when the device or the relay goes: a failure of the path.
    m_reentry = 1;
    HandleControlFailure(error);
    m_reentry = 0;
  } else {
    ReportFailed(SE_CPSRoleWord::Stream, error);
  }
}

void CSE_TB_CPSConn::OnConnRecvTimedOut(ISE_TB_Conn* connection, ISE_SMError* error) {
  SE_Ref<CSE_TB_CPSConn> hold(this);
  // A relay stream whose timed receive expired has lost its path; any other timed receive is the owner's.
  if (m_type == SE_CONN_RELAY && RoleOf(connection) == SE_CPSRoleWord::Stream)
    ReportFailed(SE_CPSRoleWord::Stream, error);
}

// ---- timer ----

void CSE_TB_CPSConn::SE_OnTimerTask(SE_OSAL::SE_TimerId id) {
  if (id == 0 || m_timerId.load() != id || m_cancelled) return;
  // The attempt may be going away on another thread: only a live one is posted to.
  if (!TryAddRef()) return;
  SE_Ref<CSE_TB_CPSConn> hold = SE_Ref<CSE_TB_CPSConn>::Adopt(this);
  SE_OSAL::SE_TimerId expected = id;
  if (!m_timerId.compare_exchange_strong(expected, 0)) return;
  m_timer->SE_CancelTimer(id);
  // Refused by a context whose loop has ended, the start is dropped: nothing runs on that context any more.
  const uint8_t role = m_delayedRole.load();
  m_context->SE_PostCall(static_cast<ISE_BaseEx*>(this), [this, role] { OnDelayedStart(role); });
}

void CSE_TB_CPSConn::OnDelayedStart(uint8_t role) {
  if (m_cancelled) return;
  if (auto error = SE_Ref<ISE_SMError>::Adopt(Connect(role, 0)))
    ReportFailed(role == SE_CPSRoleArg::Control ? SE_CPSRoleWord::Control : SE_CPSRoleWord::Stream, error.Get());
}

void CSE_TB_CPSConn::CancelTimer() {
  const SE_OSAL::SE_TimerId id = m_timerId.exchange(0);
  if (id != 0 && m_timer) m_timer->SE_CancelTimer(id);
}

// ---- ending ----

void CSE_TB_CPSConn::Cancel() {
  SE_Ref<CSE_TB_CPSConn> hold(this);
  m_cancelled = true;
  // An attempt that has already failed keeps its failure.
  const bool ended = m_status.Length() > 0 && m_status != "0";
  if (!ended || m_status == "1") SaveConnStatusInfo(0, CSE_UAL_Desc8(kCancelledText), true);
  CancelTimer();
  if (m_type == SE_CONN_RELAY && m_startQuery) {
    SE_Ref<CSE_TBQueryRelay> query = std::move(m_startQuery);
    if (!query->SE_IsCompleted()) {
      query->SE_RemoveNotify(this);
      query->SE_Cancel(0);
    }
  }
  // Closing reports OnConnClosed (OnAttemptClosed to the selector) for each connection that was connecting or
  // connected.
  if (SE_Ref<ISE_TB_Conn> c = m_control) c->SE_Close(nullptr);
  if (SE_Ref<ISE_TB_Conn> s = m_stream) s->SE_Close(nullptr);
}

void CSE_TB_CPSConn::Stop() {
  if (SE_Ref<CSE_TBQueryRelay> q = m_startQuery) q->SE_Cancel(SE::SE_SM_CONTEXT_QUIT);
  if (SE_Ref<CSE_TBQueryRelay> q = m_stopQuery) q->SE_Cancel(SE::SE_SM_CONTEXT_QUIT);
}

void CSE_TB_CPSConn::Disconnect(uint8_t role, ISE_SMError* reason) {
  SE_Ref<ISE_TB_Conn> connection = role == SE_CPSRoleArg::Control ? m_control : m_stream;
  if (connection) connection->SE_Close(reason);
}

ISE_SMError* CSE_TB_CPSConn::ReconnectUsingAltPort() {
  if (m_type == SE_CONN_RELAY) {
    RequestRelayClose();
    if (m_replyPort == m_conn.m_relayPort && m_sharedPort != 0) {
      m_altPort = 1;
      return Connect(m_role, 0);
    }
  }
  return MakeError(SE::SE_TBOp::kConnect, SE::SE_TB_CPS_ARGS);
}

void CSE_TB_CPSConn::RequestRelayClose() {
  if (m_relayClientId.Length() == 0 || m_stopQuery || !m_context) return;
  CSE_UAL_Desc8 host(""), path(""), method("");
  if (SE::SE_Failed(ISE_ConfigService::GetURLInfo(m_config.m_configService, "connection", "relay-stop", host, path,
                                                  method)))
    return;
  SE_Ref<ISE_SMData> finderId = FinderIdData(m_conn);
  if (!finderId) return;
  SE_Ref<CSE_TBQueryRelay> query = SE_Ref<CSE_TBQueryRelay>::Adopt(CSE_TBQueryRelay::SE_CreateInstance(
      finderId.Get(), kStopTimeoutMs, m_context.Get(), this, m_device.Get(), host, CSE_UAL_Desc8(""), path, 0,
      CSE_UAL_Desc8("1"), 0, m_relayClientId, m_conn.m_relayAddress));
  if (!query) return;
  m_relayClientId = CSE_UAL_Desc16("");
  m_stopQuery = query;
  if (!PostQuery(query.Get())) m_stopQuery.Reset();
}

// ---- what the selector reads ----

SE_Result CSE_TB_CPSConn::GetRelayClientID(CSE_UAL_Desc8& id) const {
  if (m_relayClientId.Length() == 0) return SE::SE_TB_CPS_FAIL;
  id = "";
  SE_ConvertDesc16ToDescr8(m_relayClientId, id);
  return SE::SE_TB_OK;
}

SE_Result CSE_TB_CPSConn::GetRelayIpAndPort(CSE_UAL_Desc8& address, uint32_t& port) const {
  if (m_conn.m_relayAddress.Length() == 0) return SE::SE_TB_CPS_FAIL;
  address = "";
  SE_ConvertDesc16ToDescr8(m_conn.m_relayAddress, address);
  port = m_conn.m_relayPort;
  return SE::SE_TB_OK;
}

bool CSE_TB_CPSConn::IsRISharedPortUsed() const {
  return m_type == SE_CONN_RELAY && m_conn.m_relayPort == m_sharedPort;
}

void CSE_TB_CPSConn::GetNwTypeUsed(CSE_UAL_Desc8& type) const { type = m_nwType; }

void CSE_TB_CPSConn::LogConnectedPort() {
  char buf[16];
  CSE_UAL_Desc8::SE_SnPrintf(buf, sizeof buf, "%u",
                             static_cast<unsigned>(m_type == SE_CONN_RELAY ? m_conn.m_relayPort : m_conn.m_devicePort));
  LogField(5570, CSE_SMValue(CSE_UAL_Desc8(buf)));
}

void CSE_TB_CPSConn::LogConnectionType() { LogField(5594, CSE_SMValue(CSE_UAL_Desc8(SE_ConnTypeName(m_type)))); }
