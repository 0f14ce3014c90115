// The connection path selector (ISE_TBCPS, made by ISE_TBCPS::GetCPSObject): how the device session
// reaches a device, and the opening of the session's connections.
//
// Three kinds of path. A direct connect goes to a known address and port; a LAN connect to a device that
// discovery found in the home network; a WAN connect reaches a device from outside by its finder id: the
// selector fetches the device's record from the lookup service (TBIL/CPS/QuerySRS.h) and tries the
// connection modes the record offers (TBIL/CPS/ConnectionMode.h), highest priority first, either one
// after another (serial) or all at once with a start delay per mode (parallel, when the configuration's
// "wan-parallel-connection" is 1). Each mode is tried by a connection attempt (TBIL/CPS/CPSConn.h); the
// first that connects wins and the others are cancelled (their modes read "0xFFFF"). A stream connect
// later opens the stream connection along the winning path.
//
// The lookup and the WAN connect run side by side: the session starts the lookup by finder id
// (InitiateVornexRequest) before it connects, and the WAN path goes on, exactly once per lookup, when both
// the lookup result and the connect are there, in either order. Every control connect also asks the
// address-echo service for the client's WAN address, for analytics only.
//
// Notices to the listeners (ISE_TBPathListener), called synchronously on the execution context with none
// of the selector's locks held, with the selector as their first argument; the control listener hears of the
// control connection, the stream listener of the stream connection:
//   OnPathFailed     control listener, the error: the connect failed (once per connect: {110, code} with the
//                    codes below), or the control connection failed later; or a stream connect could not start
//   OnPathConnected  the connection (ISE_TB_Conn): connected
//   OnPathClosed     the close reason or none: the winning control connection was closed
//   OnPathSelecting  control listener: the modes of a LAN or WAN path are tried now
//   OnPathFailed, OnPathConnected, OnPathClosed: the same to the stream listener for the stream connection
// Hand-over. Before it passes a winning control connection (or a stream connection) on with OnPathConnected,
// the selector binds it (ISE_TB_Conn::SE_Bind) to the listener's owner side, the ISE_TBConnListener that the
// listener answers for interface id 122; a listener without one leaves the connection with its attempt. The
// owner reads the bytes and acts on a peer close or a timed receive on a TCP path (SE_GetConnPathType)
// itself, and hands every other outcome back to the selector, which is an ISE_TBConnListener too: it
// passes each to the attempt holding the connection, which keeps the path's bookkeeping (relay release,
// status text, network type, the connections it holds) and reports as above.
// Connect failures ({110, code}): 0x80030064 no path kind, a mode whose type cannot be read, an attempt
// that cannot be made, a stream connect without a winner or after SE_Stop, a lookup that could not start
// or a record without address or port; 0x80030065 arguments or listener missing, a failed post;
// 0x80030068, 0x8003006a, 0x8003006c, 0x8003006e, 0x80030070 the lookup failed (HTTP layer could not
// connect, host not resolved, 404, anything else, 405); 0x80030073 no (further) mode to try; 0x80030074
// every mode failed and the relay service reports the device as not connected ("0x0001" or "0x1064");
// 0x80030075 every mode failed.
//
// Analytics: the selector and its attempts write the connection fields of the attached field set
// (ISE_LogAnalytics): the path kind, each mode's attempt order, time, status and capability, the device
// record's signature, product name, versions and addresses, the client's WAN and LAN addresses, the relay
// used, the port connected to and the winning type.
//
// Threads. Every operation is called, and every step and notice handled, on the device library's execution
// context (the device session calls the selector there); the selector's lock guards the mode lists and
// the queries where the work also reaches the analytics field set. The selector's own steps (a connect, the
// path phase, the run of a query) are calls it queues to itself on the context, bound to it, so each runs at
// its turn behind what was queued before it; one still queued when the context's loop ends is dropped unrun.
// Its notices are only its queries' completions.
//
// Ownership. GetCPSObject hands out one reference. The owner (the device session) calls Initialize, any
// number of connects, and UnInitialize before it drops its reference. The control listener is borrowed
// (the owner is that listener and outlives the selector's use of it: UnInitialize forgets it); the stream
// listener is held with a reference until the next control connect or UnInitialize. The selector holds
// its attempts, queries, lookup record, timer, configuration service and field set.
#pragma once

#include <cstdint>

#include "Analytics/LogAnalytics.h"
#include "Config/ConfigService.h"
#include "OSAL/Lock.h"
#include "OSAL/Timer.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "TBIL/CPS/CPSConn.h"
#include "TBIL/CPS/CPSParams.h"
#include "TBIL/CPS/ConnectionMode.h"
#include "TBIL/CPS/QuerySRS.h"
#include "TBIL/TBConn.h"
#include "UAL/Desc.h"

class ISE_TBCPS;

// A listener of the selector's connects (see Notices above): the device session's link for the control
// connection, the stream session for the stream connection. Each call is made on the execution context with
// no lock of the selector held; selector is the one that reports (borrowed for the call), the error, reason
// and connection are borrowed too (take a reference to keep them).
class ISE_TBPathListener : public virtual ISE_BaseEx {
 public:
  virtual void OnPathFailed(ISE_TBCPS* selector, ISE_SMError* error) = 0;
  virtual void OnPathConnected(ISE_TBCPS* selector, ISE_TB_Conn* connection) = 0;
  virtual void OnPathClosed(ISE_TBCPS* selector, ISE_SMError* reason) = 0;
  virtual void OnPathSelecting(ISE_TBCPS* selector) = 0;

 protected:
  ~ISE_TBPathListener() override = default;
};

// As an ISE_TBConnListener the selector takes the outcomes an owner hands back (see Hand-over above) and
// passes each to the attempt holding the connection (dropped when none does).
class ISE_TBCPS : public ISE_TBConnListener {
 public:
  // A new selector with one reference for the caller, or null.
  static ISE_TBCPS* GetCPSObject();

  // Copies the record, makes the lock and the timer, takes the configuration service. 0x30000, or
  // 0x80030000 when the lock or the timer cannot be made.
  virtual SE::SE_Result Initialize(const _tsCPSInitParams& params) = 0;
  // Starts a control connect (stream 0) or a stream connect along the winner (stream 1) for listener.
  // Null when it has started (the outcome comes as notices), or the error (the caller owns it):
  // {110, 0x80030065} without arguments, listener or Initialize, or when the selector cannot post.
  virtual ISE_SMError* SE_Connect(uint8_t stream, const _tsCPSConnParams* params, ISE_TBPathListener* listener) = 0;
  // Asks the winner to reconnect on its alternate port: null when it did (the winner is forgotten); else
  // the error: {110, 0x80030064} without a winner, {110, 0x80030065} when it does not apply.
  virtual ISE_SMError* SE_NextConnect() = 0;
  // Sets the reconnect flag (the next failure of a control attempt ends the connect) and answers
  // {110, 0x80030065}: the selector makes no reconnection.
  virtual ISE_SMError* SE_Reconnect(uint8_t flag) = 0;
  // Closes the winner's control connection (role 1) or stream connection (role 0) with reason: 0x30000,
  // or 0x80030064 without a winner.
  virtual SE::SE_Result SE_Close(uint8_t role, ISE_SMError* reason) = 0;
  // No further attempts until the next control connect; the attempts' relay queries and the lookup
  // query are cancelled with 0x80030159. Connections already made stay open.
  virtual void SE_Stop() = 0;
  // Forgets the listeners, empties the mode lists, cancels unfinished queries and drops the attempts
  // (cancelled: their connections close), the lookup record, the timer, the lock, the field set and the
  // configuration service.
  virtual void UnInitialize() = 0;
  // 500, or the bit rate of the last RELAY mode a connect started.
  virtual uint32_t SE_GetMaxBitRate() = 0;
  // The winner's type (0 while none): 0x30000.
  virtual SE::SE_Result SE_GetCurrConnType(int32_t& type) = 0;
  // The name of the network adapter the winner's control connection uses; nothing without a winner.
  virtual void SE_GetNwTypeUsed(CSE_UAL_Desc8& type) = 0;
  // True when the winner is RELAY and its relay port is the relay instance's shared port.
  virtual bool IsRISharedPortUsed() = 0;
  // With a RELAY winner its relay client id and the answer (0x30000, or 0x80030064 when it has none);
  // otherwise 0x30000 and id unchanged.
  virtual SE::SE_Result SE_GetRelayClientid(CSE_UAL_Desc8& id) = 0;
  // With a RELAY winner its relay address and the answer; otherwise 0x30000 and address unchanged.
  virtual SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8& address) = 0;
  // With a RELAY winner its relay address and port (0x30000, or 0x80030064 without an address);
  // otherwise 0x80030064.
  virtual SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8& address, uint32_t& port) = 0;
  // Keeps the analytics field set (a reference); null is ignored. Attempts cannot be made without one.
  virtual void SE_SetLogInterface(ISE_LogAnalytics* analytics) = 0;
  // Writes the attempts' outcome to the field set for the whole connect's result (negative: failed).
  virtual void LogCPSStats(SE::SE_Result result) = 0;
  // Starts the lookup of the device's record by its 16-byte finder id: the start's result; 0x80030064
  // without a finder id or when the query cannot be made or posted.
  virtual SE::SE_Result InitiateVornexRequest(ISE_SMData* finderId) = 0;
  // The lookup record of the last lookup result with a reference for the caller (interface 113), or null.
  virtual ISE_SMPropSet* SE_GetLookupRecord() = 0;
  // The type of the attempt holding connection as its control or stream connection (SE_CONN_TCP or
  // SE_CONN_RELAY), or SE_CONN_NONE when none does.
  virtual int32_t SE_GetConnPathType(ISE_TB_Conn* connection) = 0;

 protected:
  ~ISE_TBCPS() override = default;
};

class CSE_TBCPS final : public ISE_TBCPS, public ISE_SMNotify, public ISE_TBAttemptListener {
 public:
  // The bit rate of a path without a RELAY mode.
  static constexpr uint32_t kDefaultBitRate = 500;
  // Configured parallel start delays are taken within these bounds.
  static constexpr uint32_t kMaxDelayMs = 60000;

  enum EPhase : uint32_t { SE_PHASE_NONE = 0, SE_PHASE_WAN = 1, SE_PHASE_LAN = 2 };
  enum ELookup : uint32_t { SE_LOOKUP_NONE = 0, SE_LOOKUP_PENDING = 1, SE_LOOKUP_DONE = 2, SE_LOOKUP_FAILED = 3 };

  // Always 0x80030064.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result OnNotify(SParams& params) override;

  SE::SE_Result Initialize(const _tsCPSInitParams& params) override;
  ISE_SMError* SE_Connect(uint8_t stream, const _tsCPSConnParams* params, ISE_TBPathListener* listener) override;
  ISE_SMError* SE_NextConnect() override;
  ISE_SMError* SE_Reconnect(uint8_t flag) override;
  SE::SE_Result SE_Close(uint8_t role, ISE_SMError* reason) override;
  void SE_Stop() override;
  void UnInitialize() override;
  uint32_t SE_GetMaxBitRate() override { return m_maxBitRate; }
  SE::SE_Result SE_GetCurrConnType(int32_t& type) override;
  void SE_GetNwTypeUsed(CSE_UAL_Desc8& type) override;
  bool IsRISharedPortUsed() override;
  SE::SE_Result SE_GetRelayClientid(CSE_UAL_Desc8& id) override;
  SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8& address) override;
  SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8& address, uint32_t& port) override;
  void SE_SetLogInterface(ISE_LogAnalytics* analytics) override;
  void LogCPSStats(SE::SE_Result result) override;
  SE::SE_Result InitiateVornexRequest(ISE_SMData* finderId) override;
  ISE_SMPropSet* SE_GetLookupRecord() override;
  int32_t SE_GetConnPathType(ISE_TB_Conn* connection) override;
  void OnConnFailed(ISE_TB_Conn* connection, ISE_SMError* error) override;
  void OnConnected(ISE_TB_Conn* connection) override;
  void OnConnClosed(ISE_TB_Conn* connection, ISE_SMError* reason) override;
  void OnConnBytes(ISE_TB_Conn* connection, ISE_SMData* buffer, uint32_t count) override;
  void OnConnPeerClosed(ISE_TB_Conn* connection, ISE_SMError* error) override;
  void OnConnRecvTimedOut(ISE_TB_Conn* connection, ISE_SMError* error) override;
  // The outcomes of the selector's own attempts (others are ignored).
  void OnAttemptFailed(CSE_TB_CPSConn* attempt, uint32_t role, ISE_SMError* error) override;
  void OnAttemptConnected(CSE_TB_CPSConn* attempt, uint32_t role, ISE_TB_Conn* connection) override;
  void OnAttemptClosed(CSE_TB_CPSConn* attempt, uint32_t role, ISE_SMError* reason) override;

  // The analytics product name of a product number (the lookup record's signature read as hexadecimal)
  // with the region bits of its hardware version: the built-in names of 0-19, "" for -1, otherwise the
  // configuration's "product-signature" / "prodkey%06x" / "analytics-prod-name", or "unknown".
  static CSE_UAL_Desc8 AnalyticsProductName(ISE_ConfigService* service, int32_t product, uint16_t regionBits);

  // Diagnostics for tests (read on the execution context): the state of the lookup side and the modes of
  // the last connect with their outcomes.
  uint32_t PathPhase() const { return m_phase; }
  uint32_t LookupState() const { return m_lookupState; }
  const CSE_TBConnModeList& ActiveModes() const { return m_active; }

 private:
  friend class ISE_TBCPS;
  SE_MAKE_FRIENDS;
  CSE_TBCPS() = default;
  ~CSE_TBCPS() override;

  // Connecting.
  // The connect's step on the context (stream 1: the stream connect), queued by SE_Connect.
  void OnConnectCall(uint32_t stream);
  ISE_SMError* ConnectToBox();
  ISE_SMError* EstablishConnection(int32_t type, uint8_t role, uint32_t delayMs);
  void CreateConnModeListForLocalBox();
  uint32_t GetConnectionDelay(int32_t type);
  bool IsOurAttempt(CSE_TB_CPSConn* attempt) const;
  void OnControlFailure(CSE_TB_CPSConn* attempt, ISE_SMError* error);
  void CancelOtherConnections();
  void CopyAttemptStatus(CSE_TB_CPSConn* attempt);
  void SetConnStatusInfo(int32_t type, uint32_t elapsed, const CSE_UAL_Desc8& text);
  bool AllConnectionsFailed() const;
  bool AnyAttemptPending() const;
  bool IsTavraBoxOffline() const;
  // The connect's failure, to the control listener once per connect (later ones are dropped).
  void ReportConnectFailure(ISE_SMError* error);
  void ReportConnectFailure(SE::SE_Result code);
  // The listeners as they are now, each with a reference (none when there is none).
  SE_Ref<ISE_TBPathListener> ControlListener() const { return SE_Ref<ISE_TBPathListener>(m_controlListener); }
  SE_Ref<ISE_TBPathListener> StreamListener() const { return m_streamListener; }
  // Binds connection (before OnPathConnected) to the owner side of listener, when it has one.
  static void HandOver(ISE_TB_Conn* connection, ISE_TBPathListener* listener);
  // The attempt holding connection, or none.
  SE_Ref<CSE_TB_CPSConn> AttemptOf(ISE_TB_Conn* connection);
  SE_Ref<CSE_TB_CPSConn>& AttemptSlot(int32_t type);
  SE_Ref<CSE_TB_CPSConn> Winner();
  void ReleaseAttempts();
  // Queues a step of the selector's own on the context, bound to it (held until it has run or been
  // dropped with the loop's end), behind what was queued before it: false when there is no context or the
  // context refuses it.
  bool PostCall(SE_SMCall call);
  // Queues the run of query (held by the call) at its turn; it runs only if it is still the lookup or the
  // WAN-address query then. False when the call cannot be queued.
  bool PostRunQuery(CSE_TBQuerySRS* query);

  // Lookup side.
  SE::SE_Result StartLookupQuery(ISE_SMData* finderId);
  void DropLookupQuery(bool cancel);
  void OnLookupComplete(CSE_TBQuerySRS* query);
  void OnPathPhase(uint32_t phase);
  SE::SE_Result HandleVORNEXResponse(CSE_TBQuerySRS* query);
  SE::SE_Result SortConnModeList();
  void ConnectToWanBox();
  void NotifyWanConnectError(SE::SE_Result code);
  void StartWanAddressQuery();
  void DropWanAddressQuery();
  void OnWanAddressComplete(CSE_TBQuerySRS* query);

  // Analytics.
  void LogField(int32_t id, const CSE_SMValue& value);
  void LogPathKind();
  void LogConnCapsInfo(CSE_TBConnModeList& list);
  void LogTBProdName();
  void LogLanNotUsedConnDetails();
  void LogModeOutcome(CSE_TBConnectionMode* mode, SE::SE_Result result);

  _tsCPSInitParams m_init;
  bool m_initialised = false;
  _tsCPSConnParams m_conn;
  uint8_t m_reconnect = 0;
  int32_t m_winner = SE_CONN_NONE;
  CSE_TBConnModeList m_active;
  CSE_TBConnModeList m_lookupModes;
  _tsCPSConnParams m_wanTarget;  // only its device address and port
  SE_Ref<CSE_TBQuerySRS> m_lookupQuery;
  SE_Ref<CSE_TBQuerySRS> m_wanQuery;
  ISE_TBPathListener* m_controlListener = nullptr;  // borrowed
  SE_Ref<ISE_TBPathListener> m_streamListener;
  uint32_t m_maxBitRate = kDefaultBitRate;
  uint8_t m_stream = 0;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  SE_Ref<ISE_LogAnalytics> m_analytics;
  SE_Ref<ISE_ConfigService> m_config;
  uint8_t m_stopped = 0;
  uint32_t m_phase = SE_PHASE_NONE;
  uint32_t m_lookupState = SE_LOOKUP_NONE;
  SE::SE_Result m_lookupFailure = SE::SE_TB_CPS_FAIL;
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> m_timer;
  SE_Ref<CSE_TB_CPSConn> m_tcpAttempt;
  SE_Ref<CSE_TB_CPSConn> m_relayAttempt;
  SE_Ref<ISE_SMPropSet> m_lookupRecord;
  int32_t m_parallel = 0;  // 1: parallel mode; any other value: serial
  bool m_failureReported = false;  // the connect's failure has gone to the control listener
};
