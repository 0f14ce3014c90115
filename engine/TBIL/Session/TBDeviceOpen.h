// CSE_TBDeviceOpen: the open of a device session: the open request, the connect through the path selector, the
// relay-instance exchange on a relay's shared port, the identification text, the open message (103), the key
// exchange (198), the configuration and current-input loads, and the completions that make the session ready
// or end the open.
//
// Steps. Open makes the open request (kOpenTimeoutMs) and submits it; from another thread than the context's
// it first waits (at most kOpenWaitMs) for a clean-up still queued by an earlier session. The request's start
// (OnStart) refuses a session in use, resets what an earlier session left, sets the in-use, clean-up and open
// flags, queues the open-began event, stores the device record's address data and queues the connect on the
// session's context (ConnectTo, the host's PostConnect). At its turn the connect (OnConnectCall) asks the path
// selector for a connection (OpenConnection, keeping the connection parameters of the session's own connect);
// a refusal ends the session. The path's connection (OnConnected) becomes the control connection; on a relay's
// shared port the relay-instance line goes first and its reply (OnRelayReply) must accept it. Then the
// identification text, and 103 (OpenSessionMsg) under the fixed key; its reply gives the header kind, the
// supported messages and the session id; 198 (SetEncryption) exchanges the session key (a 198 answered with
// status 15 or 45 leaves the session in fixed-key mode); the configuration load (mask 0x7000003) completes the
// open: the keep-alive starts and the session is ready. With property 240 set ("bolt-enabled") 103, 198 and
// the current-input load go out at once and the configuration load follows the open reply. A reconnection's
// 103 that keeps the session id restarts the stream; one that does not ends the session.
//
// The next connect. While 103 is outstanding on an open session (NextConnectRequired), an ending of the
// session drops the connection and asks the path selector for its next path (the session queues a call to
// OnNextConnect on its context), keeping what broke the connection (KeepNextConnectError); with no further
// path the open ends with that error.
//
// What it needs of the session goes through ISE_TBDeviceOpenHost (the requests' session, the inputs' host, the
// listener of its loads, its flags, the queuing of the connect on its context and its endings) and the
// session's other parts (SParts), the routing part among them for the control connection.
//
// Threads. Open and Pending from any thread; everything else on the session's request-framework thread. The
// open request for Pending is kept under a lock of the part's own, and the open's wait under another; no lock
// is held while the host or a part is called.
//
// Ownership. The session owns the part (a member) and outlives it. The part holds one reference on the open
// request, its messages and loads, the pipelined current input, the relay's reply buffer and the error kept
// for the next connect; the open request holds one on the session. The session lets them go at its clean-up
// (Reset).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/CPS/TBCPS.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/TBConn.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

class CSE_TBConfig;
class CSE_TBContextStay;
class CSE_TBControlChannel;
class CSE_TBDeviceAnalytics;
class CSE_TBDeviceInputs;
class CSE_TBDeviceRouting;
class CSE_TBInput;
class CSE_TBKeepAlive;
class CSE_TBPath;
class CSE_TBPropertyCache;
class ISE_TBIL;
class ISE_TBStream;

// The session's side of its open. Request-framework thread, except SE_GetFlags and OpenOnContext.
class ISE_TBDeviceOpenHost : public virtual ISE_SMNotify,
                             public virtual ISE_TBRequestSession,
                             public virtual ISE_TBEventQueue,
                             public virtual ISE_TBSessionEnd,
                             public virtual ISE_TBConnectionGiveUp {
 public:
  // The session as its inputs see it (the pipelined current input's host).
  virtual ISE_TBInputHost* OpenInputHost() = 0;
  // Sets one of the session's properties (the path's lookup values on a path through the finder).
  virtual SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) = 0;
  // The registered stream session with a reference for the caller, or null.
  virtual ISE_TBStream* SE_GetRegisteredStream() = 0;
  // Whether the caller runs on the session's context. Any thread.
  virtual bool OpenOnContext() = 0;
  // The session's flags AND mask (any thread); sets (set != 0) or clears mask bits.
  virtual uint32_t SE_GetFlags(uint32_t mask) const = 0;
  virtual void SE_SetFlags(uint32_t mask, uint8_t set) = 0;
  // Queues on the context, bound to the session (held until the call has run or been dropped with the loop's
  // end), a call to the open's OnConnectCall: null, or a new error (one reference for the caller) when the
  // context takes no more calls.
  virtual ISE_SMError* PostConnect() = 0;
  // A "connection" configuration value's low byte; 0 without one.
  virtual uint8_t PropsConnectionConfigByte(const char* name) = 0;
  // The device-interface object the session was made by (not held), or null.
  virtual ISE_TBIL* PathDeviceInterface() = 0;
  // The configuration with a reference for the caller, or null.
  virtual CSE_TBConfig* SE_GetConfig() = 0;

 protected:
  ~ISE_TBDeviceOpenHost() override = default;
};

class CSE_TBDeviceOpen {
 public:
  static constexpr uint32_t kOpenTimeoutMs = 120000;
  static constexpr uint32_t kOpenWaitMs = 2000;  // an open waits this long for a previous clean-up

  // The session's other parts the open drives; they live as long as the session.
  struct SParts {
    CSE_TBControlChannel& channel;
    CSE_TBPropertyCache& props;
    CSE_TBPath& path;
    CSE_TBDeviceInputs& inputs;
    CSE_TBKeepAlive& keepAlive;
    CSE_TBDeviceAnalytics& analytics;
    CSE_TBContextStay& stay;
    CSE_TBDeviceRouting& routing;  // the control connection
  };

  // Both out of line: the pipelined input's type is complete only there.
  CSE_TBDeviceOpen(ISE_TBDeviceOpenHost& host, const SParts& parts);
  ~CSE_TBDeviceOpen();
  CSE_TBDeviceOpen(const CSE_TBDeviceOpen&) = delete;
  CSE_TBDeviceOpen& operator=(const CSE_TBDeviceOpen&) = delete;

  // Makes and submits the open request; it is handed out in out (one reference) when given. 0x30000, the
  // submission's failure, or 0x80020002 when memory is short. Any thread.
  SE::SE_Result Open(ISE_SMNotify* listener, ISE_SMRequest** out);
  // The open request started.
  void OnStart(CSE_TBRequest* request);
  // Stores record's address data (may be null) and queues the connect (PostConnect): null, or the posting
  // error (one reference for the caller).
  ISE_SMError* ConnectTo(ISE_SMPropSet* record);
  // The queued connect at its turn: the path selector is asked for the session's own connection; a refusal
  // ends the session with its error.
  void OnConnectCall();
  // Asks the path selector for a connection for opener, the session itself (self) or a stream session: null,
  // or the error (one reference for the caller).
  ISE_SMError* OpenConnection(ISE_BaseEx* opener, bool self);
  // The path selector connected the session's own connection.
  void OnConnected(ISE_TB_Conn* connection);
  // The relay-instance line on connection; the relay's reply so far (see ISE_TBStreamHost).
  SE::SE_Result SendConnInitiationMsg(ISE_TB_Conn* connection);
  SE::SE_Result HandleRelayReply(ISE_TB_Conn* connection, ISE_SMData* data, CSE_UAL_Desc8& errorText);
  // Whether data is the buffer of the relay's reply to the control connection's relay-instance line; its
  // bytes, until settled; the buffer is let go (a new or dropped connection).
  bool IsRelayReply(ISE_SMData* data) const { return m_relayBuffer && data == m_relayBuffer.Get(); }
  void OnRelayReply(ISE_SMData* data);
  void DropRelayReply() { m_relayBuffer.Reset(); }
  // The identification text on connection (see ISE_TBStreamHost).
  SE::SE_Result SendConnectionIdentify(ISE_TB_Conn* connection);
  // A request of the session completed: true when it was one of the open's.
  bool OnRequestComplete(ISE_SMRequest* request);
  // Whether a lost connection should make the path selector try its next path: 103 is outstanding and the
  // session is open and not closing.
  bool NextConnectRequired() const;
  // What ended the connection while 103 was outstanding, for the open's end when no path is left.
  void KeepNextConnectError(ISE_SMError* error) { m_nextConnectError = SE_Ref<ISE_SMError>(error); }
  // The session's next connect, queued on its context by an ending while 103 is outstanding.
  void OnNextConnect();
  // The control connection closed: a running open ends with error unless the next path is tried; true when
  // an open was running.
  bool OnConnectionClosed(ISE_SMError* error);
  // Whether an open request exists that has not completed (property 252). Any thread.
  bool Pending() const;
  // The clean-up: every slot is let go; then an open waiting for it goes on (OnCleanedUp).
  void Reset();
  void OnCleanedUp();

 private:
  void OnConnectionOpen();
  void SendDeviceOpenMessages();
  void OpenSessionMsg();
  void SetEncryption();
  void StartConfigLoad(ISE_SMNotify* listener);
  void OnOpenMessageComplete(CSE_TBMsgRequest* request);
  void OnKeyExchangeComplete(CSE_TBMsgRequest* request);
  void OnOpenRequestComplete(ISE_SMRequest* request);
  // Completes the open request with error (null: success), when there is one.
  void CompleteOpen(ISE_SMError* error);

  ISE_TBDeviceOpenHost& m_host;
  const SParts m_parts;

  // Request-framework thread.
  SE_Ref<CSE_TBRequest> m_request;
  SE_Ref<CSE_TBMsgRequest> m_openMsg;
  SE_Ref<CSE_TBMsgRequest> m_keyxMsg;
  SE_Ref<ISE_SMRequest> m_configLoad;
  SE_Ref<ISE_SMRequest> m_inputLoad;
  SE_Ref<CSE_TBInput> m_pipelinedInput;
  SE_Ref<ISE_SMData> m_relayBuffer;        // the relay's reply to the relay-instance line, until settled
  SE_Ref<ISE_SMError> m_nextConnectError;  // what ended the connection while 103 was outstanding
  _tsCPSConnParams m_connParams;           // the session's own connect's

  // The open request for Pending, under m_viewLock.
  mutable SE_OSAL::SE_Mutex m_viewLock;
  SE_Ref<CSE_TBRequest> m_view;

  // The open's wait for a previous clean-up: signalled by every clean-up.
  SE_OSAL::SE_Mutex m_waitLock;
  std::condition_variable_any m_wait;
  uint64_t m_cleanups = 0;  // under m_waitLock
};
