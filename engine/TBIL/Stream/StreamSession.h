// CSE_TBStream: the stream session, one object per stream, made by the device library's SE_CreateStream.
//
// Control side (StreamSession.cpp). Over an open device session, which it sees only as its host
// (ISE_TBStreamHost, TBIL/Session/SessionHosts.h), it asks the device to start (message 126 type 1), stop (126
// type 3), restart and re-encode its stream, takes the stream over from another viewer (106) when the start
// mode allows it, announces the client capabilities (166, built by the device session), sends the encode
// parameters (181, or 213 for live streaming over HTTP, built by CSE_TBEncodeParams), chooses the stream
// encryption scheme (1 TEA with feature 9, else 4 AES with feature 20, else none) and derives the stream key
// from the device id, the session id and a fresh random seed that goes out in 181. Without "bolt-enabled"
// (device property 240) the start is strictly sequential: 126, then 166 and 181 once 126 is answered, then the
// stream connection once 181 is answered; the start completes when the connection is open. With it, everything
// goes out at once and the start completes when 126, 166, 181 and the connection are all done (progress mask
// 15); a 166 that the session did not send (nothing changed) counts as done.
//
// Data side (StreamConnection.cpp). The stream connection is opened through the device session's path
// selector (the winning path's address: the device for TCP, the relay server for RELAY), named "Stream" with
// the connection-identification text, keyed through the decrypter's handshake (no bytes on the wire for
// schemes 1 and 4), and read straight into a 128 KiB ring (SE_UAL::ISE_UAL_CircularBuffer) that the player's
// network source reads. Each receive is placed at the ring's write position with the contiguous free space as
// its capacity and the read chunk (3000 bytes by default) as its minimum; a full ring pauses reading, and the
// ring's write-ready callback (on the reader's thread) queues a call to the stream that resumes it. While the
// player asks for receive filling (SE_SetReadFill), the connection completes a receive at the fill level or
// after the linger instead (ISE_TB_Conn::SE_SetRecvFill); a new connection starts without. The selector hands
// the stream connection over to the stream (ISE_TBConnListener), which reads it itself and gives the path's
// outcomes back. Connection failures become event 1 (property 1001 the error) and a stall to the device session
// (ISE_TBStreamHost::OnStreamStalled); receive time-outs become its OnStreamRecvTimedOut. Both, and the
// filling asked for, go through the context's queue as calls bound to the stream (SE_PostCall): the device
// session the stream has when they run hears of them, the connection takes the filling asked for last, each
// in its place among the stream's other queued work. The decrypter ends its handshake the same way
// (ISE_HandShakeListener, TBIL/Stream/Decrypter.h): the call names the decrypter, and the end of a handshake
// of a decrypter the stream no longer holds (a restart made a new one) is ignored.
//
// Events are queued on the device session (mask 2): 1, 201 started, 202 start begun, 203 stop begun, 204
// stopped, 205 take-over begun, 207 restart begun, 208/209 control mode started/ended, 210, 211 stream
// connection open.
//
// Threads. Every handler runs on the execution context's thread. SE_Start, SE_Stop, SE_Restart and
// SE_UpdateEncodeParams may be called from any thread: they only make and submit requests (without a device
// session, a request runs through a call the stream queues to itself, SE_PostCall bound to the stream; a
// refused call fails the request with {6, the post's code}). Property 2103 is applied through such a call
// too (a refused one answers the post's code). Properties are readable from any thread: what other threads
// read is kept in atomics or under m_lock, which is never held while anything else is called. The queue holds
// the stream until each of its calls has run or been dropped.
//
// Ownership. SE_CreateStream hands out one reference. The stream holds its context, its encode parameters,
// the bound device session (from a start until the stop completes; the device session holds the stream as
// its registered player in that time), the path selector, the connection, the ring, the decrypter and its
// pending requests. The stream listener (ISE_TBStreamNotify) is not referenced.
#pragma once

#include <atomic>
#include <cstdint>

#include "OSAL/Lock.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "TBIL/CPS/TBCPS.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBEncodeParams.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/Stream/Decrypter.h"
#include "TBIL/Stream/StreamRequests.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBConn.h"
#include "UAL/CircularBuffer.h"
#include "UAL/Data.h"
#include "UAL/MovingAverage.h"

class CSE_TBStream final : public ISE_TBStream,
                           public ISE_SMNotify,
                           public ISE_TBConnListener,
                           public ISE_TBPathListener,
                           public ISE_HandShakeListener {
 public:
  static constexpr uint32_t kRingSize = 0x20000;
  static constexpr uint32_t kFirstRead = 1024;
  static constexpr int32_t kDefaultChunk = 3000;
  static constexpr uint32_t kStopCtrlTimeoutMs = 30000;
  static constexpr uint32_t kRelayReplyBuffer = 1024;
  static constexpr uint32_t kControlModeTimer = 5;
  static constexpr uint32_t kShortControlMode = 0xFFFFFFFEu;  // a control mode of 1500 ms
  static constexpr uint32_t kIndefinite = 0xFFFFFFFFu;

  // A new idle stream session on context; the caller owns the returned reference. Null when memory is short
  // or context is null.
  static CSE_TBStream* SE_Create(ISE_SMExecContext* context);

  // 0 (the object), 1 and 109 (the ISE_TBStream view), 101 (the ISE_SMNotify view), 122 (the connection
  // owner), 123 (the selector's listener), each with a reference: 0x30000; others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Positions 0-7: 2100, 2103, 2002, 2101, 2102, 2001, 2104, 2105; others 0x80030000.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  void SE_Start(uint32_t mode, ISE_TBDevice* device, ISE_SMNotify* notify, ISE_SMRequest** out,
                ISE_TBStreamNotify* listener) override;
  void SE_Stop(ISE_SMNotify* notify, ISE_SMRequest** out) override;
  void SE_Restart(uint32_t mode, ISE_SMNotify* notify, ISE_SMRequest** out) override;
  void SE_UpdateEncodeParams(uint32_t mode, ISE_SMNotify* notify, ISE_SMRequest** out) override;
  SE::SE_Result SE_GetEncodeParams(ISE_SMPropSet** out) override;
  uint8_t SE_IsErrorHandlingRequired() override { return m_errorHandling.load(); }
  void SE_SetReadFill(uint32_t level, uint32_t lingerMs) override;

  // Request completions, and the context's quit and the control mode's timer.
  SE::SE_Result OnNotify(SParams& params) override;

  // The end of the key handshake of which (ISE_HandShakeListener), on the context's thread: it completes
  // the handshake under way only when which is the stream's decrypter now; one of an earlier decrypter, or
  // one with no handshake under way, is ignored.
  void OnHandShakeEnded(ISE_Decrypter* which, bool ok) override;

  // The selector's notices of the stream connection (ISE_TBPathListener), on the context's thread; those of
  // a selector other than the stream's are ignored. Connected: the connection is the stream's (relay line or
  // identification, then open); failed: the path is closed, the error is the stream's and a stall goes to
  // the device session; closed: the stream's connection closed.
  void OnPathFailed(ISE_TBCPS* selector, ISE_SMError* error) override;
  void OnPathConnected(ISE_TBCPS* selector, ISE_TB_Conn* connection) override;
  void OnPathClosed(ISE_TBCPS* selector, ISE_SMError* reason) override;
  void OnPathSelecting(ISE_TBCPS*) override {}

  // The stream connection's outcomes, as its owner (the selector hands it over before OnPathConnected), on
  // the context's thread. The stream reads the bytes of its current connection, and on a TCP path turns a
  // peer close into a stall and a timed receive into a timed receive of the device session; every other
  // outcome, and a relay path's peer close or timed receive, goes back to the selector that handed the
  // connection over, whose attempt keeps the path's bookkeeping and reports the failure or the close
  // (OnPathFailed, OnPathClosed).
  void OnConnFailed(ISE_TB_Conn* connection, ISE_SMError* error) override;
  void OnConnected(ISE_TB_Conn* connection) override;
  void OnConnClosed(ISE_TB_Conn* connection, ISE_SMError* reason) override;
  void OnConnBytes(ISE_TB_Conn* connection, ISE_SMData* buffer, uint32_t count) override;
  void OnConnPeerClosed(ISE_TB_Conn* connection, ISE_SMError* error) override;
  void OnConnRecvTimedOut(ISE_TB_Conn* connection, ISE_SMError* error) override;

  // Called by the stream's requests, on the context's thread.
  void OnPlayerStartRequest(CTBStartRequest* request);
  void OnPlayerStopRequest(CTBStopRequest* request);
  void OnPlayerRestartRequest(CTBRestartRequest* request);
  void OnPlayerHandShakeRequest(CTBHandshakeRequest* request);
  // Builds and sends the encode message (181 or 213) with listener; the message request goes into slot.
  // Null, or the error (one reference for the caller).
  ISE_SMError* SubmitSetEncodeParams(CSE_TBEncodeParams* params, ISE_SMNotify* listener,
                                     SE_Ref<CSE_TBMsgRequest>& slot);
  CSE_TBEncodeParams* SE_EncodeParams() const { return m_encodeParams.Get(); }

  // The ring's write-ready callback (reader's thread): queues ResumeRead to the stream.
  static void BufferAvailableCallback(uint32_t const& freeBytes, void* stream);

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_TBStream(ISE_SMExecContext* context);
  ~CSE_TBStream() override;

  // The stream as the object its queued calls are bound to.
  ISE_BaseEx* Self() { return static_cast<ISE_BaseEx*>(static_cast<ISE_SMNotify*>(this)); }
  SE_Ref<ISE_TBStreamHost> Device();
  // Hands request to the device session, or without one queues RunRequest to the stream (behind what it
  // queued before; the call holds the request). A refused call completes the request with {6, code}.
  void SubmitRequest(CSE_SMRequest* request);
  // A request the stream queued to itself, at its turn on the context's thread.
  void RunRequest(CSE_SMRequest* request);
  void QueueEvent(uint32_t id, ISE_SMPropSet* properties = nullptr);
  uint32_t DeviceNumber(int32_t id, uint32_t def = 0);
  bool Bolt() { return DeviceNumber(240) > 0; }

  // Control (StreamSession.cpp).
  void SubmitMsgStreamCtrl(uint32_t type, SE_Ref<CSE_TBMsgRequest>& slot);
  SE::SE_Result EnableEncryption();
  void SendCapsAndEncode();
  void CompleteStart(ISE_SMError* error);
  void CompleteStartWith(int32_t operation, SE::SE_Result code);
  void CheckProgress();
  void OnRequestComplete(ISE_SMRequest* request);
  void OnStartControlReply(CSE_TBMsgRequest* request);
  void StreamDone();
  void SetControlModeDuration(uint32_t duration, uint8_t resend);
  bool ControlModeActive();
  void SetStartRequest(CTBStartRequest* request);
  void SetStopRequest(CTBStopRequest* request);
  void SetRestartRequest(CTBRestartRequest* request);
  void ReleaseDevice();
  // Runs a start that waited for the stream's own stop after a refused start (see OnPlayerStartRequest).
  void RunDeferredStart();

  // Connection (StreamConnection.cpp).
  ISE_SMError* SE_OpenConnection(CSE_SMRequest* waiting);
  int32_t StartHandShake();
  void OnConnectionOpen(uint8_t identify);
  void OnReceivedData(uint32_t count);
  void ReadNext();
  // Queued by the ring's write-ready callback: reading resumes unless a receive is outstanding.
  void ResumeRead();
  void OnConnectionError(ISE_SMError* error);
  void OnConnectionClosed(ISE_SMError* error);
  // The selector that handed the stream connection over (the one the path's outcomes go back to), or none.
  SE_Ref<ISE_TBCPS> ConnectionPath();
  void ReleaseConnection();
  void CloseStreamPath();
  // A notice of the stream's troubles to its device session (OnStreamStalled, OnStreamRecvTimedOut).
  using DeviceNotice = void (ISE_TBStreamHost::*)(ISE_TBStream* stream);
  // Queues a call bound to the stream behind what it queued before; at its turn the call gives notice to the
  // device session the stream has then.
  void PostToDevice(DeviceNotice notice);

  const SE_Ref<ISE_SMExecContext> m_context;
  SE_Ref<CSE_TBEncodeParams> m_encodeParams;

  // Guarded by m_lock (read from any thread); nothing is called while it is held.
  mutable SE_OSAL::SE_Mutex m_lock;
  SE_Ref<ISE_TBStreamHost> m_device;
  SE_Ref<ISE_Decrypter> m_decrypter;
  SE_Ref<ISE_SMPropSet> m_peerIdentity;
  SE_Ref<ISE_SMData> m_streamKey;

  // Context thread only.
  SE_Ref<CTBStartRequest> m_startRequest;
  SE_Ref<CTBStopRequest> m_stopRequest;
  SE_Ref<CTBRestartRequest> m_restartRequest;
  SE_Ref<CSE_TBMsgRequest> m_startCtrl;
  SE_Ref<CSE_TBMsgRequest> m_stopCtrl;
  SE_Ref<CSE_TBMsgRequest> m_takeoverMsg;
  SE_Ref<CSE_TBMsgRequest> m_capsMsg;
  SE_Ref<CSE_TBMsgRequest> m_encodeMsg;
  SE_Ref<CTBHandshakeRequest> m_handshake;
  SE_Ref<ISE_TBCPS> m_selector;
  SE_Ref<ISE_TBCPS> m_connectionPath;  // the selector of the last stream connection handed over
  SE_Ref<ISE_TB_Conn> m_connection;
  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> m_ring;
  SE_Ref<ISE_SMData> m_relayBuffer;
  SE_Ref<ISE_SMData> m_handshakeBuffer;  // a handshake exchange under way (no scheme of ours has one)
  uint8_t m_seed[16] = {};               // a secret with the key: never logged
  uint8_t* m_recvPosition = nullptr;      // where the outstanding receive writes in the ring
  bool m_reading = false;                 // a receive into the ring is outstanding
  uint32_t m_progress = 0;                // 1 start control, 2 capabilities, 4 encode parameters, 8 connection
  uint8_t m_takeover = 0;
  // The stream stops itself after a refused start; a start that comes meanwhile waits for that stop
  // instead of being refused, since nobody but the stream asked for it.
  uint8_t m_ownStop = 0;
  SE_Ref<CTBStartRequest> m_deferredStart;
  uint32_t m_controlDeadline = 0;         // tick; 0 none, 0xFFFFFFFF indefinite

  // Read from any thread.
  std::atomic<uint8_t> m_errorHandling{0};
  std::atomic<uint8_t> m_restarting{0};
  std::atomic<uint8_t> m_discard{0};
  std::atomic<uint8_t> m_raw{0};
  std::atomic<uint8_t> m_encryption{1};
  std::atomic<uint32_t> m_scheme{0};
  std::atomic<int32_t> m_readChunk{-1};
  // The receive filling asked for last (SE_SetReadFill), applied to the connection on the context's thread.
  std::atomic<uint32_t> m_fillLevel{0};
  std::atomic<uint32_t> m_fillLingerMs{0};
  std::atomic<uint32_t> m_kilobytes{0};
  std::atomic<uint32_t> m_deadlineShadow{0};  // m_controlDeadline for property 2103
  std::atomic<bool> m_startPending{false};
  std::atomic<bool> m_stopPending{false};
  std::atomic<bool> m_restartPending{false};
  std::atomic<bool> m_hasConnection{false};
  std::atomic<ISE_TBStreamNotify*> m_listener{nullptr};

  SE_OSAL::SE_Mutex m_statLock;
  CMovingAverage m_throughput;  // under m_statLock
};
