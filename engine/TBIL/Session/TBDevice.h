// ISE_TBDevice and CSE_TBDevice: the control session with one device.
//
// Data flow. Every request to the device (TBIL/Session/TBRequest.h) is submitted through the session,
// which keeps it pending until it completes and runs it on the request-framework context. A message
// request's OnStart hands its message to SE_SendTBMessage: the session numbers it (sequence counter and
// session id written into the request's own message), enciphers a copy under the fixed client key, or
// under the session key once one is installed (every message but the open, 103), and sends the copy on
// the control connection. The connection's bytes come back as notice 1404: the session reads a 32-byte
// header, then exactly the payload the header announces (at most 65536 bytes, else the session ends),
// deciphers the message by its mode bits and offers it to every pending request (notice 1353). A message
// that fails to decipher is dropped. A device event (type 101) that no request consumed becomes a queued
// event: the session's listener is told once with notice 1300 {value = the event mask} and drains the
// queue with SE_GetEventMask and SE_GetEvent; later events raise no new 1300 until the mask is read.
//
// Ending. Every ending passes through SE_SignalClose: the first call of a session posts the clean-up
// (1350), which closes the connection, completes every pending request with {105, 0x80030012}, clears the
// flags (queuing event 104 with the closing error and a status change) and drops what the session learnt.
//
// Threads. The session's own work runs on the request-framework thread: sending, framing, dispatch,
// routing, clean-up, and the pending-request list. SE_SubmitRequest, SE_QueueEvent, SE_GetEventMask,
// SE_GetEvent, SE_SetNotify, SE_GetFlags, SE_IsLongKind and DoesBoxSupportMessage may be called from any
// thread. The event lock guards mask, queue and listener; the listener is called with no lock held, on a
// referenced snapshot taken under the lock. The session lock guards the configuration against the clean-up
// for property calls from other threads.
//
// Ownership. The device library's SE_CreateDevice hands out one reference. The session holds references on
// its context, the device-interface object, the control connection, every pending request, queued events,
// the configuration and the registered stream session. The listener is not referenced: its owner clears it
// (SE_SetNotify(null)) before it goes. While flags are set the context holds the session (it is subscribed
// for the quit message), and the control connection holds it as its listener until it is released.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "SM/Base.h"
#include "SM/Data.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/TBConn.h"

class ISE_TBIL;
class ISE_TBStream;
class CSE_TBConfig;
class CSE_TBHDMI;
class CSE_TBInput;

// Session flags (SE_GetFlags, SE_SetFlags).
namespace SE_TBFlag {
constexpr uint32_t InUse = 0x1;           // an open was accepted, until the clean-up
constexpr uint32_t CleanupPending = 0x2;  // the clean-up is still to run
constexpr uint32_t Open = 0x4;            // open and not closing
constexpr uint32_t Ready = 0x10;          // the configuration is loaded
constexpr uint32_t Reconnecting = 0x20;
}  // namespace SE_TBFlag

// Bits of the event mask.
namespace SE_TBEventMask {
constexpr uint32_t Status = 0x1;  // the session's status changed
constexpr uint32_t Event = 0x2;   // an event was queued
}  // namespace SE_TBEventMask

// Ids of queued events (property 1000 of each queued set).
namespace SE_TBEvent {
constexpr uint32_t ConnectionError = 1;
constexpr uint32_t Ready = 101;
constexpr uint32_t OpenBegan = 102;
constexpr uint32_t CloseBegan = 103;
constexpr uint32_t Ended = 104;
constexpr uint32_t PathSelector = 105;
constexpr uint32_t Busy106 = 106;           // device event 9 with flag value 2
constexpr uint32_t InputChanged = 107;
constexpr uint32_t InputLoaded = 108;
constexpr uint32_t AudioTracks = 109;
constexpr uint32_t Channel = 110;
constexpr uint32_t Device8 = 111;           // device event 8
constexpr uint32_t Idle112 = 112;           // device event 9 with neither flag
constexpr uint32_t Busy113 = 113;           // device event 9 with flag value 1
constexpr uint32_t HttpStream = 138;
constexpr uint32_t RoundTrip = 139;
constexpr uint32_t PrivateReply = 140;
constexpr uint32_t BusyEvent = 141;
constexpr uint32_t Hdmi = 143;
constexpr uint32_t DeviceBase = 1000;       // device events 4, 5, 6, 7, 11, 12, 14-18 as 1000 + id
}  // namespace SE_TBEvent

// Properties of queued event sets.
namespace SE_TBEventProp {
constexpr int32_t Id = 1000;
constexpr int32_t Error = 1001;
constexpr int32_t Event5Value = 1002;
constexpr int32_t ChannelValue = 1004;
constexpr int32_t InputIndex = 1006;
constexpr int32_t ChannelName = 1007;
constexpr int32_t PeerIdentity = 1008;
constexpr int32_t Reason = 1016;
constexpr int32_t BusyFlag = 6004;
constexpr int32_t BusyKind = 6005;
constexpr int32_t BusyValue1 = 6006;
constexpr int32_t BusyValue2 = 6007;
constexpr int32_t BusyValue3 = 6008;
constexpr int32_t BusyValue2b = 6009;
constexpr int32_t HttpResolution = 6010;
constexpr int32_t HttpBitRate = 6011;
constexpr int32_t HttpFlags = 6012;
constexpr int32_t HttpValue = 6013;
constexpr int32_t HttpExtra1 = 6014;
constexpr int32_t HttpExtra2 = 6015;
}  // namespace SE_TBEventProp

// Device event ids (the status field of a type-101 message).
namespace SE_TBDeviceEvent {
constexpr uint32_t SessionEnded = 0;
constexpr uint32_t Check5 = 5;
constexpr uint32_t Stream6 = 6;
constexpr uint32_t Event8 = 8;
constexpr uint32_t Busy9 = 9;
constexpr uint32_t ChannelChanged = 10;
constexpr uint32_t ChannelListEntry = 15;
constexpr uint32_t AudioTracks = 20;
constexpr uint32_t HttpStream = 29;
constexpr uint32_t PrivateReply = 31;
constexpr uint32_t BusyEvent = 32;
constexpr uint32_t HdmiStatus = 33;
}  // namespace SE_TBDeviceEvent

class ISE_TBDevice : public virtual ISE_SMPropSet {
 public:
  // Sets the listener that gets notice 1300 (no reference held), clears the mask and discards every
  // queued event. Any thread. 0x30000.
  virtual SE::SE_Result SE_SetNotify(ISE_SMNotify* listener) = 0;
  // The event mask, cleared by the read. Any thread.
  virtual uint32_t SE_GetEventMask() = 0;
  // Hands the oldest queued event to the caller (one reference): 0x30000; 0x80030000 when the queue is
  // empty. Any thread.
  virtual SE::SE_Result SE_GetEvent(ISE_SMPropSet** out) = 0;
  // The configuration's load, respectively save, of the group mask (TBIL/Session/TBConfig.h) with
  // listener; the request is handed out in out with one reference when out is given. 0x30000 when it was
  // submitted; 0x80030000 (nothing made) without a configuration.
  virtual SE::SE_Result SE_LoadConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  virtual SE::SE_Result SE_SaveConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) = 0;

 protected:
  ~ISE_TBDevice() override = default;
};

class CSE_TBDevice final : public ISE_TBDevice, public ISE_SMNotify, public ISE_TBRequestSession {
 public:
  static constexpr uint32_t kMaxPending = 256;
  static constexpr uint32_t kMaxEvents = 256;
  static constexpr uint32_t kMaxSupported = 33;
  static constexpr uint32_t kMaxInputs = 16;

  // A new idle session on context, made by device (the device-interface object); the caller owns the
  // returned reference. Null when an argument is missing or memory is short.
  static CSE_TBDevice* SE_Create(ISE_SMExecContext* context, ISE_TBIL* device);

  // Ids 0 (the session), 1 (its property set), 101 (its receiver side), 102 and 106 (its device
  // interface), each with a reference: 0x30000; others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  SE::SE_Result SE_SetNotify(ISE_SMNotify* listener) override;
  uint32_t SE_GetEventMask() override;
  SE::SE_Result SE_GetEvent(ISE_SMPropSet** out) override;
  SE::SE_Result SE_LoadConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) override;
  SE::SE_Result SE_SaveConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) override;

  // The routing of every notice that reaches the session (see the .cpp): 0x30000 when routed, 0x80030000
  // for a notice no route takes.
  SE::SE_Result OnNotify(SParams& params) override;

  // ISE_TBRequestSession.
  ISE_SMExecContext* SE_GetExecContext() override { return m_context.Get(); }
  ISE_SMError* SE_SendTBMessage(ISE_SMData* message) override;
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest* request) override;
  uint8_t SE_IsLongKind() override { return m_longKind.load(); }
  uint8_t DoesBoxSupportMessage(uint32_t type) override;

  // Enciphers, respectively deciphers, a whole message (header and payload) in place: 0x30000 or
  // 0x80030000 (TBIL/Session/MsgCipher.h). The key is chosen as for sending: the session key once
  // installed, except for message 103.
  SE::SE_Result SE_EncryptMessage(ISE_SMData* message);
  SE::SE_Result SE_DecryptMessage(ISE_SMData* message);

  // One completed read of the control connection: a header or a whole message (see above).
  void OnReceivedData(ISE_SMData* data);

  // Registers (add 1) or unregisters (add 0) a pending request; a status change is queued either way.
  // Request-framework thread. 0x30000.
  SE::SE_Result SE_RegisterPendingRequest(CSE_SMRequest* request, uint8_t add);
  // Posts {sender = the session, id, data, value} to the session itself: null, or a new error {6, the
  // context's failure} (one reference for the caller).
  ISE_SMError* SE_PostMessage(uint32_t id, ISE_BaseEx* data, uint32_t value);
  // Completes every pending request with error, the last listed first.
  void SE_CancelAllRequests(ISE_SMError* error);
  // Queues an event (any thread): with no listener nothing happens. mask is ORed into the event mask; with
  // bit value 2 the property set (a reference added; an empty one is made when null) gets property 1000 =
  // id and is appended (lost when 256 are queued). The first change of the mask from 0 notifies the
  // listener once: {sender = the session, 1300, data = the session, value = the mask}.
  void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet* properties);
  // The completion of a request the session runs (its own or a caller's message request).
  void OnRequestComplete(ISE_SMRequest* request);

  // Flags AND mask. Any thread.
  uint32_t SE_GetFlags(uint32_t mask) const { return m_flags.load() & mask; }
  // Sets (set != 0) or clears the mask bits; clearing bit value 1 clears every flag. Setting the clean-up
  // flag subscribes the session to its context's quit message, setting the ready flag queues event 101;
  // clearing the last flag unsubscribes and queues event 104 (with the closing error as 1001 and the peer
  // identity as 1008 when there are) and a status change.
  void SE_SetFlags(uint32_t mask, uint8_t set);
  // Ends the session with error (may be null): when the clean-up is due (flag 2) the flag is cleared, the
  // error kept as the closing error and the clean-up (1350) posted; otherwise nothing. Null, or the
  // posting error (one reference for the caller).
  ISE_SMError* SE_SignalClose(ISE_SMError* error);
  // Closes and releases the control connection.
  void SE_CloseConnection();
  // The clean-up that returns the session to idle (message 1350).
  void OnCleanup();

  // Makes stream the registered stream session (register != 0; a reference is held; 0x30000), or forgets
  // the registered one (register 0): 0x30000 when it was stream, else 0x80030000.
  SE::SE_Result SE_RegisterPlayer(ISE_TBStream* stream, uint8_t reg);

  // Set-up steps of an open, request-framework thread. The connection becomes the control connection
  // (null releases it).
  void SE_AttachConnection(ISE_TB_Conn* connection);
  // Makes the 32-byte header buffer, empties it and asks the control connection for the first header.
  void SE_StartReading();
  // The session id the device assigned (0 = none); written into every message sent from now on.
  void SE_SetSessionId(uint16_t id) { m_sessionId.store(id); }
  uint16_t SE_GetSessionId() const { return m_sessionId.load(); }
  // Header kind 0x0201 (1) or 0x0101 (0) for requests made from now on.
  void SE_SetLongKind(uint8_t longKind) { m_longKind.store(longKind ? 1 : 0); }
  // The supported-message list of the open reply: at most 33 entries are kept; count 0 empties it.
  void SE_SetSupportedMessages(const uint32_t* types, uint32_t count);
  // Installs the session key: every message but 103 is enciphered under it from now on. Null uninstalls
  // it (fixed-key mode).
  void SE_InstallSessionKey(const uint8_t* key);
  uint8_t SE_HasSessionKey() const { return m_sessionKeyFlag.load(); }
  // Replaces the configuration by a new one for this session (the old one is released); false when it
  // cannot be made.
  bool SE_MakeConfig();
  // The configuration with a reference for the caller, or null.
  CSE_TBConfig* SE_GetConfig();
  // The sequence counter, for a session that must restore it.
  CSE_TBSequence& SE_Sequence() { return m_sequence; }

  // Rebuilds the input objects from the configuration's audio/video information (u32 count, u32 current
  // index, one u32 input type per input, at most 8): the old ones are released; current, when given (the
  // object a pipelined open made for the current input), takes the place of the current index.
  void SE_SetInputInfo(CSE_TBInput* current);
  uint32_t SE_GetInputCount();
  // The input at index with a reference for the caller, or null.
  CSE_TBInput* SE_GetInput(uint32_t index);
  uint32_t SE_GetCurrentInputIndex() const { return m_currentInput.load(); }
  // 0x30000 when input is the device's current one, else 0x80030000. Any thread.
  SE::SE_Result IsCurrentInput(CSE_TBInput* input);
  // Makes input the device's current one (message 133, request kind 30); the request is handed out in out
  // (one reference) when given. The result of submitting.
  SE::SE_Result SE_ChangeInput(CSE_TBInput* input, ISE_SMNotify* listener, ISE_SMRequest** out);
  // The registered stream session with a reference for the caller, or null.
  ISE_TBStream* SE_GetRegisteredStream();

 private:
  CSE_TBDevice(ISE_SMExecContext* context, ISE_TBIL* device);
  ~CSE_TBDevice() override;

  bool OnContext() const { return m_context && m_context->SE_IsCurrent() == 1; }
  bool IsSelf(ISE_BaseEx* sender) const { return sender == static_cast<const ISE_BaseEx*>(this); }
  // Asks the connection to fill data's free tail.
  void ReadInto(ISE_SMData* data);
  void ArmHeaderRead();
  // Deciphers and dispatches one complete message.
  void OnCompleteMessage(ISE_SMData* message);
  void Dispatch(ISE_SMData* message);
  // A device event (type 101) no request consumed.
  void OnDeviceEvent(ISE_SMData* message);
  void OnStreamEvent(uint32_t reason, const uint8_t* payload, uint32_t length);
  // Ends the session with a new error record.
  void CloseWith(int32_t operation, SE::SE_Result code, int32_t exCode);
  // The control connection was lost (peer closed it) or failed (failed: event 1 first): the session ends
  // with error.
  void OnConnectionLost(ISE_SMError* error, bool failed);
  void OnQuit(uint32_t value);
  // The registered stream session, held.
  SE_Ref<ISE_TBStream> Stream();

  SE_Ref<ISE_SMExecContext> m_context;
  SE_Ref<ISE_TBIL> m_device;
  uint8_t m_fixedKey[16] = {};

  // Request-framework thread, except where marked.
  std::atomic<uint16_t> m_sessionId{0};
  CSE_TBSequence m_sequence;
  std::atomic<uint32_t> m_flags{0};
  std::atomic<uint8_t> m_longKind{0};
  std::atomic<uint8_t> m_sessionKeyFlag{0};
  uint8_t m_sessionKey[16] = {};  // a secret: never logged
  SE_Ref<ISE_TB_Conn> m_connection;
  SE_Ref<ISE_SMData> m_headerBuffer;
  SE_Ref<ISE_SMData> m_messageBuffer;  // the message whose payload is being read
  bool m_reading = false;              // the reader is armed (cleared when a read is refused for good)
  std::vector<SE_Ref<CSE_SMRequest>> m_pending;
  SE_Ref<ISE_SMError> m_closingError;
  SE_Ref<ISE_SMPropSet> m_peerIdentity;
  bool m_quitHandled = false;
  uint32_t m_httpVideoResolution = 0;
  std::atomic<uint32_t> m_currentInput{0};

  // Guarded by m_stateLock (read from any thread); nothing is called while it is held.
  mutable std::mutex m_stateLock;
  SE_Ref<ISE_TBStream> m_stream;
  uint32_t m_supported[kMaxSupported] = {};
  uint32_t m_supportedCount = 0;

  // The configuration, the inputs and the HDMI object, guarded by m_sessionLock.
  std::mutex m_sessionLock;
  SE_Ref<CSE_TBConfig> m_config;
  std::vector<SE_Ref<CSE_TBInput>> m_inputs;  // at most 16
  SE_Ref<CSE_TBHDMI> m_hdmi;

  // Events, guarded by m_eventLock.
  std::mutex m_eventLock;
  uint32_t m_eventMask = 0;
  std::deque<SE_Ref<ISE_SMPropSet>> m_events;
  ISE_SMNotify* m_listener = nullptr;
};
