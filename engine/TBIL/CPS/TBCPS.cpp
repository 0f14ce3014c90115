// The path side of the connection path selector: connects, the modes tried in order, the attempts'
// notices, the outcome of a connect and the winner's accessors. The lookup side and the analytics are in
// CPSLookup.cpp.
#include "TBIL/CPS/TBCPS.h"

#include <new>
#include <string>

#include "Base/SMResults.h"
#include "SM/Request.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;
namespace P = SE_ConnModeProp;

namespace {

// The caller owns the reference of the new error: it is either adopted into an SE_Ref or returned
// to the next caller.
ISE_SMError* MakeError(SE_Result code) { return CSE_SMError::SE_CreateError(SE::SE_TBOp::kConnect, code); }

// Gives "" for a null mode or an unreadable status. That equals neither "0" nor "1", so
// AllConnectionsFailed counts such a mode as failed.
CSE_UAL_Desc8 StatusOf(CSE_TBConnectionMode* mode) {
  CSE_SMValue v;
  CSE_UAL_Desc8 out("");
  if (mode && SE::SE_Succeeded(mode->SE_GetProperty(P::Status, v))) {
    if (const CSE_UAL_Desc8* s = v) out = *s;
  }
  return out;
}

// A null mode or an unreadable property gives 0, which the callers read for AttemptOrder as a mode
// not taken yet.
uint32_t NumberOf(CSE_TBConnectionMode* mode, int32_t id) {
  CSE_SMValue v;
  if (!mode || SE::SE_Failed(mode->SE_GetProperty(id, v))) return 0;
  return static_cast<uint32_t>(v);
}

}  // namespace

ISE_TBCPS* ISE_TBCPS::GetCPSObject() { return SE_Make<CSE_TBCPS>().Detach(); }

CSE_TBCPS::~CSE_TBCPS() {
  // UnInitialize normally ran; attempts left here are told to go so their connections close.
  ReleaseAttempts();
}

SE_Result CSE_TBCPS::SE_GetOtherInterface(uint32_t, void**) { return SE::SE_TB_CPS_FAIL; }

SE_Result CSE_TBCPS::Initialize(const _tsCPSInitParams& params) {
  m_init = params;
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_config = SE_Ref<ISE_ConfigService>(params.m_config.m_configService);
  m_timer.Attach(SE_OSAL::ISE_OSAL_Timer::SE_CreateTimer());
  // SE_Connect refuses to work while this is false, so a failed Initialize cannot lead to a
  // connect without a lock or timer.
  m_initialised = m_lock && m_timer;
  return m_initialised ? SE::SE_TB_OK : SE::SE_TB_FAIL;
}

bool CSE_TBCPS::PostCall(SE_SMCall call) {
  if (!m_init.m_context) return false;
  return SE::SE_Succeeded(m_init.m_context->SE_PostCall(static_cast<ISE_BaseEx*>(this), std::move(call)));
}

bool CSE_TBCPS::PostRunQuery(CSE_TBQuerySRS* query) {
  // The call holds the query, so the comparison at its turn is with the object it was queued for.
  SE_Ref<CSE_TBQuerySRS> held(query);
  // The bare this is enough here because PostCall binds the selector itself to the queued call.
  return PostCall([this, held] {
    if (held.Get() == m_lookupQuery.Get() || held.Get() == m_wanQuery.Get()) held->SE_Run();
  });
}

// Each type other than SE_CONN_RELAY lands in the TCP slot, so callers rule out other types first,
// as Winner and EstablishConnection do.
SE_Ref<CSE_TB_CPSConn>& CSE_TBCPS::AttemptSlot(int32_t type) {
  return type == SE_CONN_RELAY ? m_relayAttempt : m_tcpAttempt;
}

SE_Ref<CSE_TB_CPSConn> CSE_TBCPS::Winner() {
  if (m_winner != SE_CONN_TCP && m_winner != SE_CONN_RELAY) return SE_Ref<CSE_TB_CPSConn>();
  return AttemptSlot(m_winner);
}

void CSE_TBCPS::ReleaseAttempts() {
  for (SE_Ref<CSE_TB_CPSConn>* slot : {&m_tcpAttempt, &m_relayAttempt}) {
    // The slot is emptied before Detach runs, so a notice raised from inside Detach no longer
    // passes IsOurAttempt and is ignored.
    SE_Ref<CSE_TB_CPSConn> attempt = std::move(*slot);
    if (attempt) attempt->Detach();
  }
}

// ---- notices to the listeners ----

void CSE_TBCPS::HandOver(ISE_TB_Conn* connection, ISE_TBPathListener* listener) {
  if (!connection || !listener) return;
  SE_Ref<ISE_TBConnListener> owner =
      SE_QueryInterface<ISE_TBConnListener>(static_cast<ISE_BaseEx*>(listener), SE_IID::TBConnListener);
  if (owner) connection->SE_Bind(owner.Get());
}

void CSE_TBCPS::ReportConnectFailure(ISE_SMError* error) {
  // One outcome per connect: a connect that has a winner, or whose failure went out, reports no other.
  if (m_failureReported || m_winner != SE_CONN_NONE) return;
  // Set before the listener is called: if the listener's reaction causes another failure of the
  // same connect, that one is dropped above.
  m_failureReported = true;
  if (SE_Ref<ISE_TBPathListener> listener = ControlListener()) listener->OnPathFailed(this, error);
}

void CSE_TBCPS::ReportConnectFailure(SE_Result code) {
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(MakeError(code));
  ReportConnectFailure(error.Get());
}

// ---- connecting ----

ISE_SMError* CSE_TBCPS::SE_Connect(uint8_t stream, const _tsCPSConnParams* params, ISE_TBPathListener* listener) {
  // The check stands before any change of state, so a refused call leaves the previous connect,
  // its listener and its winner as they were.
  if (!params || !listener || !m_initialised || !m_init.m_context) return MakeError(SE::SE_TB_CPS_ARGS);
  m_stream = stream;
  if (stream) {
    m_streamListener = SE_Ref<ISE_TBPathListener>(listener);
  } else {
    m_conn = *params;
    m_reconnect = 0;
    m_stopped = 0;
    m_winner = SE_CONN_NONE;
    m_failureReported = false;
    m_controlListener = listener;
    m_streamListener.Reset();
    // EstablishConnection reuses an attempt it finds in a slot, and an attempt is made with the
    // m_conn of its time. Without this release, the new connect would run on attempts made for the
    // old parameters.
    ReleaseAttempts();
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    LogPathKind();
    DropWanAddressQuery();
    StartWanAddressQuery();
    // A direct connect does not wait for this lookup: OnConnectCall goes straight to ConnectToBox.
    // A finder id that cannot be copied or looked up therefore does not stop the connect.
    if (m_conn.m_flags & SE_CPSFlag::Direct) {
      m_lookupModes.ClearConnectionModeList();
      if (m_conn.m_finderIdLength != 0) {
        SE_Ref<ISE_SMData> finderId;
        if (ISE_SMData::SE_SMNewData(finderId.Out()) == 0 && finderId &&
            finderId->SE_SetData(m_conn.m_finderId, sizeof m_conn.m_finderId)) {
          DropLookupQuery(false);
          StartLookupQuery(finderId.Get());
        }
      }
    }
  }
  const uint32_t which = stream ? 1u : 0u;
  // If the post fails, OnConnectCall does not run for this connect, and the returned error tells
  // the caller so.
  if (!PostCall([this, which] { OnConnectCall(which); })) return MakeError(SE::SE_TB_CPS_ARGS);
  return nullptr;
}

void CSE_TBCPS::OnConnectCall(uint32_t stream) {
  if (stream) {
    // The stream connection goes along the winning path; its failure to start goes to the control listener.
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(
        m_winner == SE_CONN_NONE ? MakeError(SE::SE_TB_CPS_FAIL)
                                 : EstablishConnection(m_winner, SE_CPSRoleArg::Stream, 0));
    // A null error means the stream attempt is under way; its outcome comes later through
    // OnAttemptConnected or OnAttemptFailed with the stream role.
    SE_Ref<ISE_TBPathListener> listener = ControlListener();
    if (error && listener) listener->OnPathFailed(this, error.Get());
    return;
  }
  // The stream branch has returned by now, so a stream connect leaves the control connect's modes
  // and their outcomes in place.
  m_active.ClearConnectionModeList();
  const bool direct = (m_conn.m_flags & SE_CPSFlag::Direct) != 0;
  if (m_conn.m_userList && !direct) m_active.ChangePriorityAsUser(&m_conn.m_userModes, ',');

  SE_Ref<ISE_SMError> error;
  if (direct) {
    // m_parallel outlives a connect, so a value of 1 left by an earlier WAN connect must be
    // cleared here. Otherwise ConnectToBox would run this path in parallel mode.
    m_parallel = 0;
    if (m_active.AddConnMode(CSE_TBConnectionMode::SE_CreateInstance(SE_CONN_TCP, CSE_UAL_Desc16("TCP"),
                                                                     SE_CONN_CAP_LOCAL, 1, kDefaultBitRate)))
      LogConnCapsInfo(m_active);
    error.Attach(ConnectToBox());
  } else if (m_conn.m_flags & SE_CPSFlag::Lan) {
    m_parallel = 0;
    // The phase step is queued, not called, so it runs after this step has ended and ConnectToBox
    // has already made its first try.
    PostCall([this] { OnPathPhase(SE_PHASE_LAN); });
    // With a user list the modes come from ChangePriorityAsUser above, and the default local mode
    // is not added to them.
    if (!m_conn.m_userList) CreateConnModeListForLocalBox();
    if (SE_Ref<ISE_TBPathListener> listener = ControlListener()) listener->OnPathSelecting(this);
    error.Attach(ConnectToBox());
  } else if (m_conn.m_flags & SE_CPSFlag::Wan) {
    // The present value serves as the default text, and a failed read leaves m_parallel as it is.
    // A content of "1" selects parallel mode, any other number serial mode.
    CSE_UAL_Desc8 content(std::to_string(m_parallel).c_str());
    if (SE::SE_Succeeded(ISE_ConfigService::GetResourceInfo(m_config.Get(), "connection", "wan-parallel-connection",
                                                            "content", content)))
      m_parallel = content.SE_Atoi();
    PostCall([this] { OnPathPhase(SE_PHASE_WAN); });
    // The WAN path goes on when the lookup result is there.
  } else {
    error.Attach(MakeError(SE::SE_TB_CPS_FAIL));
  }
  if (error) ReportConnectFailure(error.Get());
}

void CSE_TBCPS::CreateConnModeListForLocalBox() {
  // Priority 2 needs all three conditions: a port of 5000 with m_capBit5 set and m_capBit4 clear
  // gives 2, while port 0 gives 1. The list is empty when this is called, so the mode is the only
  // one either way.
  const int32_t priority = (m_conn.m_deviceUdpPort >= 1 && m_conn.m_capBit5 && !m_conn.m_capBit4) ? 2 : 1;
  m_active.AddConnMode(CSE_TBConnectionMode::SE_CreateInstance(SE_CONN_TCP, CSE_UAL_Desc16("TCP"), SE_CONN_CAP_LOCAL,
                                                               priority, kDefaultBitRate));
}

uint32_t CSE_TBCPS::GetConnectionDelay(int32_t type) {
  const char* resource = type == SE_CONN_RELAY   ? "relay-parallel-conn-delay"
                         : type == SE_CONN_SNATT ? "snatt-parallel-conn-delay"
                         : type == SE_CONN_TCP   ? "tcp-parallel-conn-delay"
                                                 : nullptr;
  if (!resource) return 0;
  CSE_UAL_Desc8 content("");
  if (SE::SE_Failed(ISE_ConfigService::GetResourceInfo(m_config.Get(), "connection", resource, "content", content)))
    return 0;
  // Seconds in the configuration; a value outside 0-60 s is taken at the nearer bound.
  const int64_t ms = content.SE_Atoi64() * 1000;
  // A configured "2" gives 2000 ms, "-5" gives 0, and "90" gives 90000 ms, which is cut to 60000.
  if (ms <= 0) return 0;
  return ms > kMaxDelayMs ? kMaxDelayMs : static_cast<uint32_t>(ms);
}

// Takes modes from m_active and starts them. Serial mode returns after one start, and
// OnControlFailure calls again for the next mode; parallel mode goes round until the list is used
// up. A returned error is for the caller to report as the connect's failure. Null means that the
// attempts' notices will decide, or that SE_Stop has been called.
ISE_SMError* CSE_TBCPS::ConnectToBox() {
  if (m_stopped) return nullptr;
  const bool parallel = m_parallel == 1;
  uint32_t taken = 0;
  SE_Ref<ISE_SMError> answer;
  for (;;) {
    CSE_TBConnectionMode* next = nullptr;
    if (!m_active.GetNextConnMode(&next)) {
      // Reaching the end of the list is an error in serial mode, since each earlier try has failed
      // by then. In parallel mode it is one only when no attempt was started at all.
      if (!parallel || taken == 0) return MakeError(SE::SE_TB_CPS_NO_MODE);
      // An attempt still under way decides the connect; an answer now would be a second outcome.
      if (answer && AnyAttemptPending()) return nullptr;
      return answer.Detach();
    }
    SE_Ref<CSE_TBConnectionMode> mode = SE_Ref<CSE_TBConnectionMode>::Adopt(next);
    CSE_SMValue typeValue;
    if (SE::SE_Failed(mode->SE_GetProperty(P::Type, typeValue))) return MakeError(SE::SE_TB_CPS_FAIL);
    const int32_t type = typeValue;
    if (type != SE_CONN_TCP && type != SE_CONN_RELAY) {
      // No attempt can try a mode of another kind: it counts as failed and the next one is taken.
      mode->SE_SetProperty(P::Status, CSE_SMValue(CSE_UAL_Desc8("0x80030064")));
      // taken is not raised, so a skipped mode does not make the next one wait as if another
      // attempt were already running.
      continue;
    }
    // Only the second and later parallel modes wait. The first one starts at once, whatever delay
    // is configured for its type.
    const uint32_t delay = parallel && taken > 0 ? GetConnectionDelay(type) : 0;
    ++taken;
    // answer keeps only the latest start's result. If TCP starts and RELAY then fails to start,
    // answer is set, but TCP still reads "0" and the connect stays open. If TCP fails to start and
    // RELAY starts, answer ends as null.
    answer.Attach(EstablishConnection(type, SE_CPSRoleArg::Control, delay));
    // Status "0" means that no outcome was recorded during the start. Writing the error code, for
    // example "0x80030064", lets AllConnectionsFailed count this mode; a status already set is
    // kept.
    if (answer && StatusOf(mode.Get()) == "0") {
      char text[16];
      CSE_UAL_Desc8::SE_SnPrintf(text, sizeof text, "0x%x", static_cast<uint32_t>(answer->SE_GetCode()));
      mode->SE_SetProperty(P::Status, CSE_SMValue(CSE_UAL_Desc8(text)));
    }
    if (type == SE_CONN_RELAY) {
      CSE_SMValue rate;
      // Taken over even when the start failed. Without a readable rate, m_maxBitRate keeps its
      // former value.
      if (SE::SE_Succeeded(mode->SE_GetProperty(P::BitRate, rate))) m_maxBitRate = static_cast<uint32_t>(rate);
    }
    if (!parallel) return answer.Detach();
  }
}

ISE_SMError* CSE_TBCPS::EstablishConnection(int32_t type, uint8_t role, uint32_t delayMs) {
  if (m_stopped) return MakeError(SE::SE_TB_CPS_FAIL);
  if (type != SE_CONN_TCP && type != SE_CONN_RELAY) return nullptr;
  SE_Ref<CSE_TB_CPSConn>& slot = AttemptSlot(type);
  // The attempt is made on first use and then shared: a stream connect runs on the same object as
  // the control connection that won, and so does a further mode of the same type.
  if (!slot) {
    slot.Attach(CSE_TB_CPSConn::GetInstance(type, m_init, m_conn, m_timer.Get(), this, m_lookupRecord.Get(),
                                            m_analytics.Get()));
    // An attempt that cannot be made is a failure of the connect, not a wait for its time-out.
    if (!slot) return MakeError(SE::SE_TB_CPS_FAIL);
  }
  // The local reference keeps the attempt alive through Connect even if a notice raised meanwhile
  // empties the slot.
  SE_Ref<CSE_TB_CPSConn> attempt = slot;
  return attempt->Connect(role, delayMs);
}

// ---- the queries' and the attempts' notices ----

SE_Result CSE_TBCPS::OnNotify(SParams& p) {
  SE_Ref<CSE_TBCPS> hold(this);
  if (p.messageId == SE_SMMsg::kRequestCompleted) {
    // Comparing the sender with the present queries drops the completion of a query that has since
    // been replaced. The local reference keeps the query alive while its handler may clear the
    // member.
    if (m_lookupQuery && p.sender == static_cast<ISE_BaseEx*>(m_lookupQuery.Get())) {
      SE_Ref<CSE_TBQuerySRS> query = m_lookupQuery;
      OnLookupComplete(query.Get());
    } else if (m_wanQuery && p.sender == static_cast<ISE_BaseEx*>(m_wanQuery.Get())) {
      SE_Ref<CSE_TBQuerySRS> query = m_wanQuery;
      OnWanAddressComplete(query.Get());
    }
    return SE::SE_TB_OK;
  }
  return SE::SE_TB_OK;
}

bool CSE_TBCPS::IsOurAttempt(CSE_TB_CPSConn* attempt) const {
  // The null test matters because an empty slot's Get() would otherwise equal a null attempt.
  return attempt && (attempt == m_tcpAttempt.Get() || attempt == m_relayAttempt.Get());
}

void CSE_TBCPS::OnAttemptFailed(CSE_TB_CPSConn* attempt, uint32_t role, ISE_SMError* error) {
  if (!IsOurAttempt(attempt)) return;
  SE_Ref<CSE_TBCPS> hold(this);
  SE_Ref<CSE_TB_CPSConn> held(attempt);
  if (role == SE_CPSRoleWord::Stream) {
    if (SE_Ref<ISE_TBPathListener> listener = StreamListener()) listener->OnPathFailed(this, error);
    return;
  }
  // Only an error with the operation kConnect counts as a failed try that can lead to another
  // mode. Anything else goes straight to the listener, outside the rule of one report per connect.
  if (!error || error->SE_GetOperation() != SE::SE_TBOp::kConnect) {
    if (SE_Ref<ISE_TBPathListener> listener = ControlListener()) listener->OnPathFailed(this, error);
    return;
  }
  OnControlFailure(attempt, error);
}

void CSE_TBCPS::OnAttemptConnected(CSE_TB_CPSConn* attempt, uint32_t role, ISE_TB_Conn* connection) {
  if (!IsOurAttempt(attempt)) return;
  SE_Ref<CSE_TBCPS> hold(this);
  SE_Ref<CSE_TB_CPSConn> held(attempt);
  if (role == SE_CPSRoleWord::Stream) {
    SE_Ref<ISE_TBPathListener> listener = StreamListener();
    HandOver(connection, listener.Get());
    if (listener) listener->OnPathConnected(this, connection);
    return;
  }
  if (m_winner != SE_CONN_NONE || m_failureReported) {
    // A late winner: its connection is closed and nobody hears of it.
    attempt->Disconnect(SE_CPSRoleArg::Control, nullptr);
    return;
  }
  // Set before anything else happens: CancelOtherConnections picks the loser by it, and from here
  // on ReportConnectFailure drops failures of the other attempt.
  m_winner = attempt->GetConnType();
  if (m_parallel == 1) CancelOtherConnections();
  CopyAttemptStatus(attempt);
  SE_Ref<ISE_TBPathListener> listener = ControlListener();
  HandOver(connection, listener.Get());
  if (listener) listener->OnPathConnected(this, connection);
}

void CSE_TBCPS::OnAttemptClosed(CSE_TB_CPSConn* attempt, uint32_t role, ISE_SMError* reason) {
  if (!IsOurAttempt(attempt)) return;
  SE_Ref<CSE_TBCPS> hold(this);
  SE_Ref<CSE_TB_CPSConn> held(attempt);
  if (role == SE_CPSRoleWord::Stream) {
    if (SE_Ref<ISE_TBPathListener> listener = StreamListener()) listener->OnPathClosed(this, reason);
    return;
  }
  // After SE_NextConnect has cleared m_winner, the close of the old connection matches no type
  // here. It is then only noted in the mode's status and not reported as a closed path.
  if (attempt->GetConnType() == m_winner) {
    if (SE_Ref<ISE_TBPathListener> listener = ControlListener()) listener->OnPathClosed(this, reason);
  } else {
    CopyAttemptStatus(attempt);
  }
}

void CSE_TBCPS::OnControlFailure(CSE_TB_CPSConn* attempt, ISE_SMError*) {
  // Must come first, because AllConnectionsFailed and IsTavraBoxOffline judge by the status texts
  // in the mode list. In serial mode, a mode still reading "0" keeps the connect going through
  // ConnectToBox.
  CopyAttemptStatus(attempt);
  // m_reconnect, set by SE_Reconnect, ends the connect at this failure even if untried modes
  // remain.
  if (AllConnectionsFailed() || m_reconnect) {
    ReportConnectFailure(IsTavraBoxOffline() ? SE::SE_TB_CPS_OFFLINE : SE::SE_TB_CPS_ALL_FAILED);
    return;
  }
  if (m_parallel == 1) return;  // the other attempts are still under way
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(ConnectToBox());
  if (error) ReportConnectFailure(error.Get());
}

void CSE_TBCPS::CancelOtherConnections() {
  SE_Ref<CSE_TB_CPSConn> loser = m_winner == SE_CONN_RELAY ? m_tcpAttempt : m_winner == SE_CONN_TCP ? m_relayAttempt
                                                                                                    : SE_Ref<CSE_TB_CPSConn>();
  if (!loser) return;
  // Cancel comes before the copy so that the loser's mode takes the text it has after being
  // cancelled and does not keep reading "0".
  loser->Cancel();
  CopyAttemptStatus(loser.Get());
}

// Brings the attempt's own elapsed time and status text into the mode list, which the failure
// checks read in place of the attempts.
void CSE_TBCPS::CopyAttemptStatus(CSE_TB_CPSConn* attempt) {
  uint32_t elapsed = 0;
  CSE_UAL_Desc8 status("");
  attempt->GetConnDetails(elapsed, status);
  SetConnStatusInfo(attempt->GetConnType(), elapsed, status);
}

void CSE_TBCPS::SetConnStatusInfo(int32_t type, uint32_t elapsed, const CSE_UAL_Desc8& text) {
  // One attempt serves every mode of its type: each mode of that type already taken gets its outcome
  // (with one mode per type, as the lookup service gives them, that is the last mode of the type).
  SE_Ref<CSE_TBConnectionMode> last;
  bool any = false;
  for (uint32_t i = 0, n = m_active.GetConnCount(); i < n; ++i) {
    CSE_TBConnectionMode* raw = nullptr;
    if (SE::SE_Failed(m_active.GetAt(i, &raw))) continue;
    SE_Ref<CSE_TBConnectionMode> mode = SE_Ref<CSE_TBConnectionMode>::Adopt(raw);
    if (mode->Type() != type) continue;
    last = mode;
    // With two modes of one type of which only the first was taken, just the first gets the
    // outcome, and the second stays open to be tried.
    if (NumberOf(mode.Get(), P::AttemptOrder) == 0) continue;
    mode->SE_SetProperty(P::Elapsed, CSE_SMValue(elapsed));
    mode->SE_SetProperty(P::Status, CSE_SMValue(text));
    any = true;
  }
  // When no mode of the type is marked as taken, the outcome goes to the last one so that it is
  // not lost.
  if (!any && last) {
    last->SE_SetProperty(P::Elapsed, CSE_SMValue(elapsed));
    last->SE_SetProperty(P::Status, CSE_SMValue(text));
  }
}

// "0" and "1" both mean not failed; any other text, even an empty one, counts as a failure. An
// empty list gives true.
bool CSE_TBCPS::AllConnectionsFailed() const {
  for (uint32_t i = 0, n = m_active.GetConnCount(); i < n; ++i) {
    CSE_TBConnectionMode* raw = nullptr;
    if (SE::SE_Failed(m_active.GetAt(i, &raw))) continue;
    SE_Ref<CSE_TBConnectionMode> mode = SE_Ref<CSE_TBConnectionMode>::Adopt(raw);
    const CSE_UAL_Desc8 status = StatusOf(mode.Get());
    if (status == "0" || status == "1") return false;
  }
  return true;
}

bool CSE_TBCPS::AnyAttemptPending() const {
  for (uint32_t i = 0, n = m_active.GetConnCount(); i < n; ++i) {
    CSE_TBConnectionMode* raw = nullptr;
    if (SE::SE_Failed(m_active.GetAt(i, &raw))) continue;
    SE_Ref<CSE_TBConnectionMode> mode = SE_Ref<CSE_TBConnectionMode>::Adopt(raw);
    // The attempt order tells a started mode from one still waiting in the list, as both can read
    // "0". AllConnectionsFailed makes no such distinction.
    if (NumberOf(mode.Get(), P::AttemptOrder) != 0 && StatusOf(mode.Get()) == "0") return true;
  }
  return false;
}

// Needs a RELAY mode, since only its status can carry the two codes. RELAY "0x1064" with TCP
// "0x80030064" gives true; RELAY "0x1064" with TCP "1" gives false. Without a TCP mode the relay's
// word decides alone.
bool CSE_TBCPS::IsTavraBoxOffline() const {
  CSE_TBConnectionMode* raw = nullptr;
  if (!m_active.GetConnectionMode(SE_CONN_RELAY, &raw)) return false;
  SE_Ref<CSE_TBConnectionMode> relay = SE_Ref<CSE_TBConnectionMode>::Adopt(raw);
  const CSE_UAL_Desc8 relayStatus = StatusOf(relay.Get());
  if (relayStatus.iCompare("0x0001") != 0 && relayStatus.iCompare("0x1064") != 0) return false;
  raw = nullptr;
  if (!m_active.GetConnectionMode(SE_CONN_TCP, &raw)) return true;
  SE_Ref<CSE_TBConnectionMode> tcp = SE_Ref<CSE_TBConnectionMode>::Adopt(raw);
  return StatusOf(tcp.Get()) != "1";
}

// ---- the winner ----

ISE_SMError* CSE_TBCPS::SE_NextConnect() {
  SE_Ref<CSE_TB_CPSConn> winner = Winner();
  if (!winner) return MakeError(SE::SE_TB_CPS_FAIL);
  ISE_SMError* error = winner->ReconnectUsingAltPort();
  // Forgetting the winner lets the same attempt win again. With m_winner still set,
  // OnAttemptConnected would take the new connection for a late one and disconnect it. On an error
  // the winner stays.
  if (!error) m_winner = SE_CONN_NONE;
  return error;
}

ISE_SMError* CSE_TBCPS::SE_Reconnect(uint8_t) {
  // OnControlFailure reads this flag, and the next control connect clears it.
  m_reconnect = 1;
  return MakeError(SE::SE_TB_CPS_ARGS);
}

SE_Result CSE_TBCPS::SE_Close(uint8_t role, ISE_SMError* reason) {
  SE_Ref<CSE_TB_CPSConn> winner = Winner();
  if (!winner) return SE::SE_TB_CPS_FAIL;
  // m_winner is left set, so that OnAttemptClosed still recognises the winner's control connection
  // and reports OnPathClosed.
  winner->Disconnect(role, reason);
  return SE::SE_TB_OK;
}

void CSE_TBCPS::SE_Stop() {
  // Set before the attempts are stopped: if stopping one raises a failure notice, ConnectToBox
  // then returns at once and does not start the next mode.
  m_stopped = 1;
  for (SE_Ref<CSE_TB_CPSConn>* slot : {&m_tcpAttempt, &m_relayAttempt}) {
    SE_Ref<CSE_TB_CPSConn> attempt = *slot;
    if (attempt) attempt->Stop();
  }
  if (SE_Ref<CSE_TBQuerySRS> query = m_lookupQuery) query->SE_Cancel(SE::SE_SM_CONTEXT_QUIT);
}

void CSE_TBCPS::UnInitialize() {
  SE_Ref<CSE_TBCPS> hold(this);
  // Cleared before the teardown below, so that notices raised while queries and attempts are
  // dropped no longer reach the owner.
  m_controlListener = nullptr;
  SE_Ref<ISE_TBPathListener> streamListener = std::move(m_streamListener);
  // The lock moves into a local because the guard must still release it at the end of the block,
  // after m_lock has been emptied.
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> lock = std::move(m_lock);
  {
    SE_OSAL::SE_LockGuard held(lock.Get());
    m_active.ClearConnectionModeList();
    m_lookupModes.ClearConnectionModeList();
    DropLookupQuery(true);
    DropWanAddressQuery();
    m_lookupRecord.Reset();
    m_analytics.Reset();
    m_config.Reset();
    // The attempts were given the plain pointer of m_timer, so they are dropped before the timer
    // is.
    ReleaseAttempts();
    m_timer.Reset();
  }
  m_initialised = false;
  m_winner = SE_CONN_NONE;
}

// ---- what owners hand back ----

SE_Ref<CSE_TB_CPSConn> CSE_TBCPS::AttemptOf(ISE_TB_Conn* connection) {
  // The braced list holds copies of both references, and the result is a reference too, so the
  // attempt outlives the call passed on to it even if its slot is emptied meanwhile.
  for (const SE_Ref<CSE_TB_CPSConn>& attempt : {m_tcpAttempt, m_relayAttempt})
    if (attempt && attempt->Holds(connection)) return attempt;
  return SE_Ref<CSE_TB_CPSConn>();
}

int32_t CSE_TBCPS::SE_GetConnPathType(ISE_TB_Conn* connection) {
  SE_Ref<CSE_TB_CPSConn> attempt = AttemptOf(connection);
  return attempt ? attempt->GetConnType() : SE_CONN_NONE;
}

void CSE_TBCPS::OnConnFailed(ISE_TB_Conn* connection, ISE_SMError* error) {
  // The attempt does its own bookkeeping first and reports back through OnAttemptFailed, where the
  // role decides which listener hears of it. The handlers below pass their events on in the same
  // way.
  if (SE_Ref<CSE_TB_CPSConn> attempt = AttemptOf(connection)) attempt->OnConnFailed(connection, error);
}

void CSE_TBCPS::OnConnected(ISE_TB_Conn* connection) {
  if (SE_Ref<CSE_TB_CPSConn> attempt = AttemptOf(connection)) attempt->OnConnected(connection);
}

void CSE_TBCPS::OnConnClosed(ISE_TB_Conn* connection, ISE_SMError* reason) {
  if (SE_Ref<CSE_TB_CPSConn> attempt = AttemptOf(connection)) attempt->OnConnClosed(connection, reason);
}

void CSE_TBCPS::OnConnBytes(ISE_TB_Conn* connection, ISE_SMData* buffer, uint32_t count) {
  if (SE_Ref<CSE_TB_CPSConn> attempt = AttemptOf(connection)) attempt->OnConnBytes(connection, buffer, count);
}

void CSE_TBCPS::OnConnPeerClosed(ISE_TB_Conn* connection, ISE_SMError* error) {
  if (SE_Ref<CSE_TB_CPSConn> attempt = AttemptOf(connection)) attempt->OnConnPeerClosed(connection, error);
}

void CSE_TBCPS::OnConnRecvTimedOut(ISE_TB_Conn* connection, ISE_SMError* error) {
  if (SE_Ref<CSE_TB_CPSConn> attempt = AttemptOf(connection)) attempt->OnConnRecvTimedOut(connection, error);
}

SE_Result CSE_TBCPS::SE_GetCurrConnType(int32_t& type) {
  type = m_winner;
  return SE::SE_TB_OK;
}

void CSE_TBCPS::SE_GetNwTypeUsed(CSE_UAL_Desc8& type) {
  // Without a winner, type keeps whatever the caller put in it.
  if (SE_Ref<CSE_TB_CPSConn> winner = Winner()) winner->GetNwTypeUsed(type);
}

bool CSE_TBCPS::IsRISharedPortUsed() {
  SE_Ref<CSE_TB_CPSConn> winner = Winner();
  return winner && m_winner == SE_CONN_RELAY && winner->IsRISharedPortUsed();
}

SE_Result CSE_TBCPS::SE_GetRelayClientid(CSE_UAL_Desc8& id) {
  SE_Ref<CSE_TB_CPSConn> winner = Winner();
  if (!winner || m_winner != SE_CONN_RELAY) return SE::SE_TB_OK;
  return winner->GetRelayClientID(id);
}

SE_Result CSE_TBCPS::SE_GetRelayIp(CSE_UAL_Desc8& address) {
  SE_Ref<CSE_TB_CPSConn> winner = Winner();
  if (!winner || m_winner != SE_CONN_RELAY) return SE::SE_TB_OK;
  // The port is fetched only because GetRelayIpAndPort needs somewhere to put it.
  uint32_t port = 0;
  return winner->GetRelayIpAndPort(address, port);
}

SE_Result CSE_TBCPS::SE_GetRelayIp(CSE_UAL_Desc8& address, uint32_t& port) {
  SE_Ref<CSE_TB_CPSConn> winner = Winner();
  // Without a RELAY winner this overload answers with a failure, where the one above answers
  // SE_TB_OK, so here the result alone shows whether address and port were asked for.
  if (!winner || m_winner != SE_CONN_RELAY) return SE::SE_TB_CPS_FAIL;
  return winner->GetRelayIpAndPort(address, port);
}

void CSE_TBCPS::SE_SetLogInterface(ISE_LogAnalytics* analytics) {
  // EstablishConnection hands the field set to an attempt when it makes it, so it has to be set
  // before the connect; an attempt already made is not told of a new one here.
  if (analytics) m_analytics = SE_Ref<ISE_LogAnalytics>(analytics);
}

ISE_SMPropSet* CSE_TBCPS::SE_GetLookupRecord() {
  // The added reference belongs to the caller, so the record stays valid for it after UnInitialize
  // has reset m_lookupRecord.
  if (m_lookupRecord) m_lookupRecord->AddRef();
  return m_lookupRecord.Get();
}
