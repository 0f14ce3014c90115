// Device requests: CSE_TBRequest, the base of every request to a device, and CSE_TBMsgRequest, one
// control message and its reply.
//
// Data flow. Code that talks to the device builds a request on the device session that carries it
// (ISE_TBRequestSession below, implemented by the device session) and submits it through the session,
// which keeps it pending until it completes and starts it on the request-framework context. A message
// request's OnStart hands its message to the session (SE_SendTBMessage), which numbers it (sequence and
// session id written into this request's own message), enciphers a copy and sends that. Every message the
// session then receives is offered to every request pending in that session (SE_OfferReceived); a message
// request takes the one whose sequence number equals its own as its reply, keeps it, and completes: with
// success for status 0, else with the error {4, 0x80050000 | status, extended operation = its message type}.
// A device event (type 101) is never taken as the reply of a request of another type. A message request never
// reports a message as consumed, so the session still handles an event as an event.
//
// Threads. Requests run on the session's execution context; construction, start, replies, time-out and
// completion all happen on that thread.
//
// Ownership. A request holds a reference on its session from construction to destruction, owns its
// message, and holds the reply once taken. Factories hand out one reference; the session holds another
// while the request is pending.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Session/MsgHeader.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

// What a device request needs of the session that carries it. The device session implements it.
class ISE_TBRequestSession : public virtual ISE_BaseEx {
 public:
  // The context requests of this session run on (no reference added).
  virtual ISE_SMExecContext* SE_GetExecContext() = 0;
  // Numbers and enciphers the message and sends it on the control connection; null on success, else a new
  // error (one reference for the caller).
  virtual ISE_SMError* SE_SendTBMessage(ISE_SMData* message) = 0;
  // Registers the request as pending and runs it (from any thread): the result of running or posting it.
  virtual SE::SE_Result SE_SubmitRequest(CSE_SMRequest* request) = 0;
  // 1 once the device's open reply asked for header kind 0x0201, else 0.
  virtual uint8_t SE_IsLongKind() = 0;
  // 1 when the device's open reply listed message type among the ones it supports, else 0 (also before
  // any open reply). Any thread.
  virtual uint8_t DoesBoxSupportMessage(uint32_t type) = 0;

 protected:
  ~ISE_TBRequestSession() override = default;
};

class CSE_TBRequest : public CSE_SMRequest {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 30000;

  // Offers a message the session received to this request (the session calls it for each request pending in
  // its list, on its thread): true when the request consumed it (OnReceivedData answered 0x30000).
  bool SE_OfferReceived(ISE_SMData* message);
  // Adds sub as a sub-request (its completion reaches OnSubRequestComplete) and submits it through the
  // session: the session's result.
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest* sub);
  // Reply time minus send time when both are known: 1; else 0 (ms untouched).
  int32_t SE_GetResponseTime(uint32_t& ms) const;
  ISE_TBRequestSession* SE_GetSession() const { return m_session.Get(); }

  // Null for a null request; {51, 0x80030000} for one that has not completed; for a completed request
  // null when it carries no error or an error whose code is 0x30000, else its error. Errors carry one
  // reference for the caller.
  static ISE_SMError* SE_GetRequestResult(ISE_SMRequest* request);
  // Reads one property: null when it succeeded, else a new error {13, the set's failure}, or {51,
  // 0x80030013} for a null set.
  static ISE_SMError* SE_GetProperty(ISE_SMPropSet* set, int32_t id, CSE_SMValue& value);

 protected:
  // Runs on session's context; notify (when given) is the first listener; time-out 30000 ms.
  CSE_TBRequest(ISE_TBRequestSession* session, ISE_SMNotify* notify);
  ~CSE_TBRequest() override;

  // A message this request may consume: the base consumes nothing (0x80030000).
  virtual SE::SE_Result OnReceivedData(ISE_SMData* message);
  void SE_MarkSent();
  void SE_MarkReplied();

 private:
  SE_Ref<ISE_TBRequestSession> m_session;
  uint32_t m_sendTick = 0;
  uint32_t m_replyTick = 0;
  bool m_sent = false;
  bool m_replied = false;
};

class CSE_TBMsgRequest final : public CSE_TBRequest {
 public:
  // A request whose message is a 32-byte header of type with no payload. The caller owns the returned
  // reference; null for a null session or when memory is short.
  static CSE_TBMsgRequest* SE_Create(ISE_TBRequestSession* session, ISE_SMNotify* notify, uint32_t type);
  // A request whose message is a copy of the header at message and of the payload it announces: exactly
  // 32 + payload length bytes of the available ones. Null when the header does not fit, announces more
  // than 65536 bytes or more than are available, or memory is short. The caller keeps its buffer.
  static CSE_TBMsgRequest* SE_Create(ISE_TBRequestSession* session, ISE_SMNotify* notify, const uint8_t* message,
                                     uint32_t available);
  // A request whose message is a header of type followed by the length bytes at payload (none when length
  // is 0). The scratch copy is wiped before it is freed (payloads may carry credentials). Null as above.
  static CSE_TBMsgRequest* SE_CreateWithPayload(ISE_TBRequestSession* session, ISE_SMNotify* notify, uint32_t type,
                                                const uint8_t* payload, uint32_t length);

  // Id 105 gives the request itself with a reference; others as the request framework answers them.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  // The request's message (header and payload, numbered once sent) and the reply taken, or null; no
  // reference added.
  ISE_SMData* SE_GetMessage() const { return m_message.Get(); }
  ISE_SMData* SE_GetReply() const { return m_reply.Get(); }
  uint32_t SE_GetMsgType() const;
  // The name of the message type; of the reply's status ("-1" without a reply).
  void SE_GetRequestDetails(CSE_UAL_Desc8& text) const;
  void SE_GetResponseDetails(CSE_UAL_Desc8& text) const;

 protected:
  void OnStart() override;
  // Takes the reply (see above); always 0x80030000.
  SE::SE_Result OnReceivedData(ISE_SMData* message) override;

 private:
  SE_MAKE_FRIENDS;
  CSE_TBMsgRequest(ISE_TBRequestSession* session, ISE_SMNotify* notify);
  ~CSE_TBMsgRequest() override;
  // Sets the kind from the session and the fixed-key bit on the held message.
  void CommonConstruct();

  SE_Ref<ISE_SMData> m_message;
  SE_Ref<ISE_SMData> m_reply;
};
