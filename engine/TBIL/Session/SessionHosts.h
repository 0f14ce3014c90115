// ISE_TBStreamHost and ISE_TBInputHost: the device session as the stream session (TBIL/Stream/StreamSession.h)
// and the inputs (TBIL/Input/TBInput.h) see it. The device session (CSE_TBDevice, TBIL/Session/TBDevice.h)
// implements both; the stream and the inputs hold and call only these, so they need nothing else of its class.
//
// What both take of the session: the device requests run through it (ISE_TBRequestSession,
// TBIL/Session/TBRequest.h), events are queued on it (ISE_TBEventQueue, TBIL/Session/TBDeviceEvents.h) and
// its properties are read (ISE_SMPropSet: the session's property tables). The stream also tells it of the
// stream-connection troubles it must act on (OnStreamStalled, OnStreamRecvTimedOut, with the stream as
// argument). These bases are virtual, so one session object is each of them once.
//
// Threads. As the session's own calls (TBIL/Session/TBDevice.h): the path and connection calls on the
// request-framework context only; the event queue, the property reads, the request submission and the
// analytics object from any thread.
//
// Ownership. Reference counted as the session itself (one count, whichever view holds it). The stream holds
// its host from a start until its stop completes, while the host holds the stream as its registered stream
// (SE_RegisterPlayer); an input holds its host for its whole life, while the host holds its inputs until it
// rebuilds the list or cleans up.
//
// ISE_TBSessionEnd is the one way every part of the session (the open, the close, the keep-alive object, the
// event decoder and the message routing) ends it: one call with the closing error, which every part's host
// interface takes from here, so the session answers it once. Giving up the control connection while the
// session goes on (ISE_TBConnectionGiveUp: the connection-error event, the open's and the keep-alive
// object's) and a lost connection (the keep-alive object's, which a running open or close takes first) are
// other calls: they end the session only through the ending, if at all.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/Session/TBRequest.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

class CSE_TBConfig;
class CSE_TBInput;
class CSE_TBMsgRequest;
class ISE_ConfigService;
class ISE_TBCPS;
class ISE_TB_Conn;
class ISE_TBStream;

// How a part ends the device session. Request-framework thread.
class ISE_TBSessionEnd {
 public:
  // Ends the session with error (may be null): while the open message is outstanding the open goes on along
  // the next path, otherwise the first ending of a session posts its clean-up with error as the closing
  // error, and later ones do nothing.
  virtual void SignalCloseWith(ISE_SMError* error) = 0;
  // The same with a new error record {operation, code, exCode}.
  void CloseWith(int32_t operation, SE::SE_Result code, int32_t exCode) {
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(operation, code, exCode));
    SignalCloseWith(error.Get());
  }

 protected:
  ~ISE_TBSessionEnd() = default;
};

// How a part gives up the session's control connection while the session goes on. Request-framework
// thread.
class ISE_TBConnectionGiveUp {
 public:
  // Closes the control connection through the path selector and queues the connection-error event (1) with
  // error; the session is not ended by it.
  virtual void OnConnectionError(ISE_SMError* error) = 0;

 protected:
  ~ISE_TBConnectionGiveUp() = default;
};

// What a stream session needs of the device session that carries it.
class ISE_TBStreamHost : public virtual ISE_TBRequestSession,
                         public virtual ISE_TBEventQueue,
                         public virtual ISE_SMPropSet {
 public:
  // Makes stream the registered stream session (reg != 0; a reference is held; 0x30000), or forgets the
  // registered one (reg 0): 0x30000 when it was stream, else 0x80030000.
  virtual SE::SE_Result SE_RegisterPlayer(ISE_TBStream* stream, uint8_t reg) = 0;
  // Registers (add 1) or unregisters (add 0) a pending request; a status change is queued either way.
  // Request-framework thread. 0x30000.
  virtual SE::SE_Result SE_RegisterPendingRequest(CSE_SMRequest* request, uint8_t add) = 0;
  // The configuration with a reference for the caller, or null.
  virtual CSE_TBConfig* SE_GetConfig() = 0;
  // The session id the device assigned (0 = none).
  virtual uint16_t SE_GetSessionId() const = 0;
  // The session's analytics object (the stream's encode parameters, encryption scheme and statistics go
  // there). Any thread; it lives as long as the session.
  virtual CSE_TBDeviceAnalytics& SE_Analytics() = 0;
  // Whether the device is on the local network.
  virtual uint8_t IsLocal() = 0;
  // The device's country name in lower case into country (left as it was when unknown).
  virtual void GetTBBoxCountry(CSE_UAL_Desc8& country) = 0;
  // The configuration service of the device library the session belongs to (not held), or null (none, or
  // that library is not initialised).
  virtual ISE_ConfigService* SE_LibraryConfigService() = 0;
  // Fixes the actual mode of the stream that starts now: HTTP live streaming when it was asked for and this
  // path allows it, else none.
  virtual void SetActualStreamMode() = 0;
  // The stream's client capabilities (166) with what changed since the last message; the request (one
  // reference) in out, which stays as it was when nothing changed. 0x30000.
  virtual SE::SE_Result SE_UpdateClientCaps(ISE_SMNotify* listener, CSE_TBMsgRequest*& out) = 0;

  // The stream connection, along the session's path.
  // The path selector with a reference for the caller, or null. It is called on the execution context only.
  virtual ISE_TBCPS* SE_GetPathSelector() = 0;
  // Asks the path selector for a connection for opener (the stream's ISE_TBPathListener, interface 123, gets
  // the notices). Null, or the error (one reference for the caller).
  virtual ISE_SMError* SE_OpenConnection(ISE_BaseEx* opener) = 0;
  // Sends the identification text on connection ("Stream..." for any connection but the control one): the
  // send's result; 0x80030000 without a connection.
  virtual SE::SE_Result SE_SendConnectionIdentify(ISE_TB_Conn* connection) = 0;
  // Sends the relay-instance line on connection: the send's result; 0x80030000 when the path does not go
  // through a relay's shared port or the line cannot be made.
  virtual SE::SE_Result SE_SendConnInitiationMsg(ISE_TB_Conn* connection) = 0;
  // Judges the relay's reply received so far into data: 0x30000 accepted; 0x80030157 more is needed (a read
  // of at least 1 more byte is asked of connection); any other code is a refusal (errorText from the reply).
  virtual SE::SE_Result HandleRelaySharedRIRespData(ISE_TB_Conn* connection, ISE_SMData* data,
                                                    CSE_UAL_Desc8& errorText) = 0;
  // For a product-9 device: a stream connection of a TCP path gets a 10000 ms receive time-out (flag: use).
  virtual void SE_SetDeviceSpecificTimeOut(ISE_TB_Conn* connection, uint8_t flag) = 0;

  // The stream's troubles on a TCP path, called on the request-framework thread once the stream has let its
  // notice through the context's queue (in its place among the stream's other messages), with no lock
  // held. stream is the reporting stream (borrowed for the call); the host acts only on its registered one.
  // The stream connection stalled: the peer closed it, or it failed.
  virtual void OnStreamStalled(ISE_TBStream* stream) = 0;
  // A timed receive on the stream connection expired.
  virtual void OnStreamRecvTimedOut(ISE_TBStream* stream) = 0;

 protected:
  ~ISE_TBStreamHost() override = default;
};

// What an input needs of the device session that made it.
class ISE_TBInputHost : public virtual ISE_TBRequestSession,
                        public virtual ISE_TBEventQueue,
                        public virtual ISE_SMPropSet {
 public:
  // 0x30000 when input is the device's current one, else 0x80030000. Any thread.
  virtual SE::SE_Result IsCurrentInput(CSE_TBInput* input) = 0;
  // Makes input the device's current one (message 133); the request is handed out in out (one reference)
  // when given. The result of submitting.
  virtual SE::SE_Result SE_ChangeInput(CSE_TBInput* input, ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  // The registered stream session with a reference for the caller, or null.
  virtual ISE_TBStream* SE_GetRegisteredStream() = 0;

 protected:
  ~ISE_TBInputHost() override = default;
};
