// One connection attempt of the path selector (CSE_TB_CPSConn): one way of reaching the device.
//
// A TCP attempt opens a TCP connection (TBIL/TBConn.h) to the device's address and port. A RELAY attempt
// first asks the relay service for a relay instance (TBIL/CPS/QueryRelay.h) and then opens a TCP
// connection to the relay server the service named. The selector makes at most one attempt per type for
// each connect and uses it twice: first for the control connection and, once it has won, for the stream
// connection, which goes to the same place without a new relay request. With a delay (parallel mode) the
// attempt waits on the selector's timer before it starts.
//
// Notices. The attempt is the bound listener of its connections (ISE_TBConnListener, TBIL/TBConn.h: each
// outcome comes as its own call) until the selector hands a connection that has won over to its owner,
// and the listener of its relay queries. It turns what they report into calls of its listener (the
// selector, ISE_TBAttemptListener below), made directly on the execution context. After the hand-over the
// owner reads the connection's bytes and acts on a TCP path's peer close and timed receive itself; the
// failures and closes, and a relay path's peer close and timed receive, come back to the attempt through
// the selector (CSE_TBCPS as ISE_TBConnListener), as the same calls. An outcome of a connection that is no
// longer the attempt's control or stream connection is dropped, and so are bytes and a TCP path's peer
// close or timed receive. Each call names the connection concerned by its role (SE_CPSRoleWord: 1 control,
// 2 stream):
//   OnAttemptFailed     the attempt failed (connect, relay request, a relay's peer close or a relay stream's
//                       timed receive, or a receive); the error
//   OnAttemptConnected  connected; the connection (ISE_TB_Conn)
//   OnAttemptClosed     closed; the close reason or none
// Every failure of the control side reaches the listener as one OnAttemptFailed with operation 110
// (connecting) or the connection's own (114, receiving); a cancelled attempt reports nothing of its own,
// its connections report OnAttemptClosed.
//
// Outcome. The attempt keeps a status text ("1" connected, "0xFFFF" cancelled, the relay service's result
// code such as "0x1064", or "0x" and a failure value in lower-case hexadecimal) and the milliseconds from
// its start to that outcome; the selector copies both into its connection modes.
//
// Threads. Everything runs on the device library's execution context, except the timer expiry, which
// only cancels its timer and queues the delayed start on the context. The attempt's own steps (the run of a
// relay query, the delayed start) are calls it queues to itself there, bound to it, each at its turn behind
// what was queued before it; one still queued when the context's loop ends is dropped unrun. The attempt
// takes no lock.
//
// Ownership. GetInstance hands out one reference. The attempt holds references on the timer, the lookup
// record, the analytics field set, the execution context, its connections and its relay queries; its
// connections and queries hold references on it while they may still report. The listener and the
// device property set are borrowed; the owner calls Detach before it drops the attempt, which forgets
// them, cancels the attempt, tells the relay service to release the relay instance and drops the
// connections and queries, so the attempt goes when the last call or notice for it has been handled (or
// dropped). A detached attempt whose relay stop is still under way stays a receiver of the context until the
// stop completes or the context quits (then the stop is dropped), so a quit that discards its queued calls
// leaves nothing behind.
#pragma once

#include <atomic>
#include <cstdint>

#include "Analytics/LogAnalytics.h"
#include "HTTP/SMHttpGetRequest.h"
#include "OSAL/Timer.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "TBIL/CPS/CPSParams.h"
#include "TBIL/CPS/ConnectionMode.h"
#include "TBIL/TBConn.h"
#include "TBIL/TBIL.h"
#include "UAL/Desc.h"

class CSE_TBQueryRelay;

// Connection roles. An attempt's Connect takes 1 (control) or 0 (stream); its calls to its listener name
// 1 (control) or 2 (stream).
namespace SE_CPSRoleArg {
constexpr uint8_t Stream = 0;
constexpr uint8_t Control = 1;
}  // namespace SE_CPSRoleArg
namespace SE_CPSRoleWord {
constexpr uint32_t Control = 1;
constexpr uint32_t Stream = 2;
}  // namespace SE_CPSRoleWord

class CSE_TB_CPSConn;

// The listener of connection attempts (the path selector): each outcome of an attempt is one call, made on
// the execution context with no lock held. attempt is the reporting attempt and role its connection's
// (SE_CPSRoleWord); the error, reason and connection are borrowed for the call.
class ISE_TBAttemptListener : public virtual ISE_BaseEx {
 public:
  virtual void OnAttemptFailed(CSE_TB_CPSConn* attempt, uint32_t role, ISE_SMError* error) = 0;
  virtual void OnAttemptConnected(CSE_TB_CPSConn* attempt, uint32_t role, ISE_TB_Conn* connection) = 0;
  virtual void OnAttemptClosed(CSE_TB_CPSConn* attempt, uint32_t role, ISE_SMError* reason) = 0;

 protected:
  ~ISE_TBAttemptListener() override = default;
};

// The code by which a failed service query of the path selector (lookup, relay start) is judged: the
// error's code, except for a transfer that failed in the HTTP layer after a status line had arrived,
// which is judged by that status (so a 404 head followed by a reset counts as a 404), unless the HTTP
// layer's code is one the selector maps itself (host not resolved, no connection, time-out, 0x80080005).
SE::SE_Result SE_CPSFailedQueryCode(const ISE_SMError& error, const CSE_SMHttpGetRequest& query);

class CSE_TB_CPSConn final : public ISE_SMNotify, public ISE_TBConnListener, public SE_OSAL::ISE_OSAL_TimerTask {
 public:
  // Relay stop time-out.
  static constexpr uint32_t kStopTimeoutMs = 2000;
  // Status values of a relay connection that failed: its connect timed out, any other failure.
  static constexpr uint32_t kRelayConnectTimedOut = 4101;
  static constexpr uint32_t kRelayConnectFailed = 4099;

  // A new attempt of type (TCP or RELAY) with one reference for the caller; null when it cannot be made:
  // no timer, listener or field set, no device interface or context in init, no finder id in conn, or
  // another type.
  static CSE_TB_CPSConn* GetInstance(int32_t type, const _tsCPSInitParams& init, const _tsCPSConnParams& conn,
                                     SE_OSAL::ISE_OSAL_Timer* timer, ISE_TBAttemptListener* listener,
                                     ISE_SMPropSet* lookupRecord, ISE_LogAnalytics* analytics);

  // Id 120 gives the attempt with a reference; other ids 0x80030064.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result OnNotify(SParams& params) override;
  void SE_OnTimerTask(SE_OSAL::SE_TimerId id) override;

  // The outcomes of the attempt's connections (on the execution context).
  void OnConnFailed(ISE_TB_Conn* connection, ISE_SMError* error) override;
  void OnConnected(ISE_TB_Conn* connection) override;
  void OnConnClosed(ISE_TB_Conn* connection, ISE_SMError* reason) override;
  void OnConnBytes(ISE_TB_Conn* connection, ISE_SMData* buffer, uint32_t count) override;
  void OnConnPeerClosed(ISE_TB_Conn* connection, ISE_SMError* error) override;
  void OnConnRecvTimedOut(ISE_TB_Conn* connection, ISE_SMError* error) override;

  int32_t GetConnType() const { return m_type; }
  // Whether connection is the attempt's control or stream connection.
  bool Holds(ISE_TB_Conn* connection) const { return RoleOf(connection) != 0; }
  // Starts the attempt for role (SE_CPSRoleArg), after delayMs when not 0. Null when it is under way or
  // its failure was already reported (OnAttemptFailed); otherwise the error (the caller owns it).
  ISE_SMError* Connect(uint8_t role, uint32_t delayMs);
  // Stops the attempt for good: status "0xFFFF" unless it had already ended, no delayed start, no relay
  // reply, its connecting or connected connections closed (they report OnAttemptClosed).
  void Cancel();
  // Cancels the relay start and stop queries with 0x80030159.
  void Stop();
  // Closes the control connection (role 1) or the stream connection (other roles) with reason.
  void Disconnect(uint8_t role, ISE_SMError* reason);
  // RELAY: sends the relay stop, then reconnects on the shared port when the relay port is that port;
  // otherwise (and always for TCP) {110, 0x80030065}. Null when a reconnect started.
  ISE_SMError* ReconnectUsingAltPort();
  // Asks the relay service to release the relay client id (once; nothing without one).
  void RequestRelayClose();
  // Forgets the listener and the device property set, cancels the attempt, releases the relay instance
  // and drops the connections and queries. The owner calls it before dropping its reference.
  void Detach();

  void GetConnDetails(uint32_t& elapsed, CSE_UAL_Desc8& status) const;
  // The relay client id: 0x30000, or 0x80030064 when there is none.
  SE::SE_Result GetRelayClientID(CSE_UAL_Desc8& id) const;
  // The relay address and port: 0x30000, or 0x80030064 when the address is empty.
  SE::SE_Result GetRelayIpAndPort(CSE_UAL_Desc8& address, uint32_t& port) const;
  bool IsRISharedPortUsed() const;
  // The name of the network adapter the control connection uses.
  void GetNwTypeUsed(CSE_UAL_Desc8& type) const;
  // Analytics: 5570 the port connected to (device port, or relay port), 5594 the type's name.
  void LogConnectedPort();
  void LogConnectionType();

 private:
  SE_MAKE_FRIENDS;
  CSE_TB_CPSConn(int32_t type, const _tsCPSInitParams& init, const _tsCPSConnParams& conn);
  ~CSE_TB_CPSConn() override;
  bool Init(SE_OSAL::ISE_OSAL_Timer* timer, ISE_TBAttemptListener* listener, ISE_SMPropSet* lookupRecord,
            ISE_LogAnalytics* analytics);

  // Connect without a delay.
  ISE_SMError* Start(uint8_t role);
  // A new connection of role to address:port; the error (the caller owns it) or null with *made set.
  ISE_SMError* InitiateTCPConn(uint8_t role, const CSE_UAL_Desc16& address, uint32_t port, ISE_TB_Conn** made);
  ISE_SMError* InitiateRelayConn();
  // Queues the run of query (held by the call) on the execution context; at its turn it runs if it is still
  // the attempt's stop query, or its start query while the attempt is not cancelled. False, with this
  // attempt no longer its listener, when the call cannot be queued.
  bool PostQuery(CSE_TBQueryRelay* query);
  // The delayed start of role at its turn on the context (queued from the timer thread).
  void OnDelayedStart(uint8_t role);
  void OnRelayStartComplete(CSE_TBQueryRelay* query);
  SE::SE_Result HandleRelayResponse(CSE_TBQueryRelay* query);
  // The role word of connection: control, stream, or 0 when it is neither of the attempt's connections.
  uint32_t RoleOf(ISE_TB_Conn* connection) const;
  void HandleControlFailure(ISE_SMError* error);
  // Replaces the connection of role, closing and releasing the one it replaces.
  void SetConnection(uint8_t role, ISE_TB_Conn* connection);
  void SaveConnStatusInfo(uint32_t code, const CSE_UAL_Desc8& text, bool useText);
  // The listener with a reference, or none once detached.
  SE_Ref<ISE_TBAttemptListener> Listener() const { return SE_Ref<ISE_TBAttemptListener>(m_listener); }
  // Reports a failure of the connection of role to the listener.
  void ReportFailed(uint32_t role, ISE_SMError* error);
  void ReadConnInfo();
  void CancelTimer();
  void DropStopQuery();
  void Unregister();
  void LogField(int32_t id, const CSE_SMValue& value);

  const int32_t m_type;
  CSE_UAL_Desc16 m_name;
  SE_Ref<ISE_TBIL> m_device;
  SE_Ref<ISE_SMExecContext> m_context;
  ISE_SMPropSet* m_deviceProps;          // borrowed; cleared by Detach
  _SE_ConfigData m_config;
  _tsCPSConnParams m_conn;               // the relay address and relay port come from the relay reply
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> m_timer;
  ISE_TBAttemptListener* m_listener = nullptr;  // borrowed; cleared by Detach
  SE_Ref<ISE_SMPropSet> m_lookupRecord;
  SE_Ref<ISE_LogAnalytics> m_analytics;
  uint8_t m_role = SE_CPSRoleArg::Control;
  uint8_t m_reentry = 0;
  bool m_registered = false;  // a receiver of the context while a detached attempt's stop query runs
  std::atomic<bool> m_cancelled{false};
  SE_Ref<CSE_TBQueryRelay> m_startQuery;
  SE_Ref<CSE_TBQueryRelay> m_stopQuery;
  CSE_UAL_Desc16 m_relayClientId;
  SE_Ref<ISE_TB_Conn> m_control;
  SE_Ref<ISE_TB_Conn> m_stream;
  CSE_UAL_Desc8 m_nwType;
  CSE_UAL_Desc8 m_localAddress;
  uint32_t m_startTick = 0;
  uint32_t m_sharedPort = 0;
  uint32_t m_replyPort = 0;
  uint8_t m_altPort = 0;
  uint32_t m_elapsed = 0;
  CSE_UAL_Desc8 m_status;
  std::atomic<SE_OSAL::SE_TimerId> m_timerId{0};
  std::atomic<uint8_t> m_delayedRole{SE_CPSRoleArg::Control};
};
