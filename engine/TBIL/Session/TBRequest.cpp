/*
 * Builds device messages, sends them through the session and matches replies to them. The
 * factories fill one buffer with header and payload, then stamp the session's header kind and the
 * fixed-key bit on it, so a request can be sent once a factory returns it. Starting hands that
 * buffer to the session, which numbers it in place; reply matching reads the same buffer, so it
 * must not be replaced in between. The base class adds response timing, sub-requests on the same
 * session and helpers that turn results into errors.
 */
#include "TBIL/Session/TBRequest.h"

#include <cstring>
#include <new>
#include <vector>

#include "Base/InterfaceTable.h"
#include "OSAL/Sys.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

// ---- CSE_TBRequest ----

CSE_TBRequest::CSE_TBRequest(ISE_TBRequestSession* session, ISE_SMNotify* notify)
    : CSE_SMRequest(session ? session->SE_GetExecContext() : nullptr, notify), m_session(session) {
  SE_SetTimeout(kDefaultTimeoutMs);
}

CSE_TBRequest::~CSE_TBRequest() = default;

bool CSE_TBRequest::SE_OfferReceived(ISE_SMData* message) { return OnReceivedData(message) == SE::SE_TB_OK; }

SE_Result CSE_TBRequest::OnReceivedData(ISE_SMData*) { return SE::SE_TB_FAIL; }

SE_Result CSE_TBRequest::SE_SubmitRequest(CSE_SMRequest* sub) {
  if (!sub || !m_session) return SE::SE_TB_FAIL;
  // Adding comes before submitting, so a sub-request that completes during the submit already has
  // its parent.
  SE_AddSubRequest(sub);
  return m_session->SE_SubmitRequest(sub);
}

void CSE_TBRequest::SE_MarkSent() {
  m_sendTick = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  m_sent = true;
}

void CSE_TBRequest::SE_MarkReplied() {
  m_replyTick = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  m_replied = true;
}

int32_t CSE_TBRequest::SE_GetResponseTime(uint32_t& ms) const {
  if (!m_sent || !m_replied) return 0;
  // Unsigned subtraction stays right when the tick counter wraps: sent at 0xFFFFFFF0 and answered
  // at 0x10 gives 32 ms.
  ms = m_replyTick - m_sendTick;
  return 1;
}

ISE_SMError* CSE_TBRequest::SE_GetRequestResult(ISE_SMRequest* request) {
  if (!request) return nullptr;
  if (!request->SE_IsCompleted()) return CSE_SMError::SE_CreateError(SE::SE_TBOp::kNotCompleted, SE::SE_TB_FAIL);
  SE_Ref<ISE_SMError> error;
  request->SE_GetResult(error.Out());
  // A success record is dropped here and its reference released, so callers need only test for
  // null.
  if (error && error->SE_GetCode() == SE::SE_TB_OK) return nullptr;
  return error.Detach();
}

ISE_SMError* CSE_TBRequest::SE_GetProperty(ISE_SMPropSet* set, int32_t id, CSE_SMValue& value) {
  if (!set) return CSE_SMError::SE_CreateError(SE::SE_TBOp::kNotCompleted, SE::SE_TB_NO_PROPERTY_SET);
  const SE_Result r = set->SE_GetProperty(id, value);
  if (SE::SE_Succeeded(r)) return nullptr;
  return CSE_SMError::SE_CreateError(SE::SE_TBOp::kPropertyRead, r);
}

// ---- CSE_TBMsgRequest ----

CSE_TBMsgRequest::CSE_TBMsgRequest(ISE_TBRequestSession* session, ISE_SMNotify* notify)
    : CSE_TBRequest(session, notify) {}

CSE_TBMsgRequest::~CSE_TBMsgRequest() = default;

CSE_TBMsgRequest* CSE_TBMsgRequest::SE_Create(ISE_TBRequestSession* session, ISE_SMNotify* notify, uint32_t type) {
  if (!session) return nullptr;
  auto init = [type](CSE_TBMsgRequest* r) {
    _tsSMTL_MsgHeader header;
    header.type = type;
    uint8_t bytes[_tsSMTL_MsgHeader::kSize];
    SE_WriteMsgHeader(header, bytes);
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(r->m_message.Out())) ||
        !r->m_message->SE_SetData(bytes, sizeof bytes))
      return false;
    // Comes after the buffer is filled, because CommonConstruct uses m_message and the session
    // without checking them.
    r->CommonConstruct();
    return true;
  };
  return SE_MakeInit<CSE_TBMsgRequest>(init, session, notify).Detach();
}

CSE_TBMsgRequest* CSE_TBMsgRequest::SE_Create(ISE_TBRequestSession* session, ISE_SMNotify* notify,
                                              const uint8_t* message, uint32_t available) {
  _tsSMTL_MsgHeader header;
  if (!session || !SE_ReadMsgHeader(message, available, header)) return nullptr;
  const uint32_t total = SE_MsgTotalSize(header);
  // With a 96-byte payload announced the total is 128: 200 available bytes give a copy of the
  // first 128, while 100 are refused.
  if (total == 0 || total > available) return nullptr;  // the announced length is never trusted past the buffer
  auto init = [&](CSE_TBMsgRequest* r) {
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(r->m_message.Out())) || !r->m_message->SE_SetData(message, total))
      return false;
    r->CommonConstruct();
    return true;
  };
  return SE_MakeInit<CSE_TBMsgRequest>(init, session, notify).Detach();
}

CSE_TBMsgRequest* CSE_TBMsgRequest::SE_CreateWithPayload(ISE_TBRequestSession* session, ISE_SMNotify* notify,
                                                          uint32_t type, const uint8_t* payload, uint32_t length) {
  // Returning here means payload is never read for length 0, so it may be null then.
  if (length == 0) return SE_Create(session, notify, type);
  std::vector<uint8_t> bytes(_tsSMTL_MsgHeader::kSize + length);
  _tsSMTL_MsgHeader h;
  h.type = type;
  h.lengthWord = length;
  SE_WriteMsgHeader(h, bytes.data());
  std::memcpy(bytes.data() + _tsSMTL_MsgHeader::kSize, payload, length);
  // The buffer holds exactly the announced total, so this overload copies it whole, and its limit
  // on the payload size applies here too.
  CSE_TBMsgRequest* r = SE_Create(session, notify, bytes.data(), static_cast<uint32_t>(bytes.size()));
  std::memset(bytes.data(), 0, bytes.size());
  return r;
}

void CSE_TBMsgRequest::CommonConstruct() {
  _tsSMTL_MsgHeader header;
  uint8_t* bytes = m_message->SE_Data();
  SE_ReadMsgHeader(bytes, m_message->SE_ActualLength(), header);
  // The kind is fixed when the request is built: one made before the open reply keeps the short
  // kind even if the session turns long before it starts.
  header.kind = SE_GetSession()->SE_IsLongKind() ? _tsSMTL_MsgHeader::kKindLong : _tsSMTL_MsgHeader::kKindShort;
  // The bit shares its word with the payload length, so it is ORed in; assigning it would lose the
  // length.
  header.lengthWord |= _tsSMTL_MsgHeader::kFixedKeyBit;
  SE_WriteMsgHeader(header, bytes);
}

SE_Result CSE_TBMsgRequest::SE_GetOtherInterface(uint32_t id, void** out) {
  // The message view is this class's own; every other id is the request's.
  if (id != SE_IID::TBMsgRequest) return CSE_TBRequest::SE_GetOtherInterface(id, out);
  static constexpr SE_InterfaceRow<CSE_TBMsgRequest> kInterfaces[] = {SE_As<CSE_TBMsgRequest>(SE_IID::TBMsgRequest)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

uint32_t CSE_TBMsgRequest::SE_GetMsgType() const {
  _tsSMTL_MsgHeader header;
  if (!m_message || !SE_ReadMsgHeader(m_message->SE_Data(), m_message->SE_ActualLength(), header)) return 0;
  return header.type;
}

void CSE_TBMsgRequest::SE_GetRequestDetails(CSE_UAL_Desc8& text) const {
  if (!m_message) {
    SE_FormatReplyCode(-1, text);
    return;
  }
  SE_FormatMsgType(SE_GetMsgType(), text);
}

void CSE_TBMsgRequest::SE_GetResponseDetails(CSE_UAL_Desc8& text) const {
  _tsSMTL_MsgHeader header;
  if (!m_reply || !SE_ReadMsgHeader(m_reply->SE_Data(), m_reply->SE_ActualLength(), header)) {
    SE_FormatReplyCode(-1, text);
    return;
  }
  SE_FormatReplyCode(header.status, text);
}

void CSE_TBMsgRequest::OnStart() {
  // Marked before the send, so the response time includes the session's numbering and enciphering.
  // If the send fails, no reply is marked and SE_GetResponseTime still answers 0.
  SE_MarkSent();
  if (auto error = SE_Ref<ISE_SMError>::Adopt(SE_GetSession()->SE_SendTBMessage(m_message.Get())))
    SE_Complete(error.Get());
}

SE_Result CSE_TBMsgRequest::OnReceivedData(ISE_SMData* message) {
  // A held reply blocks any further match, so a repeated reply can neither replace it nor complete
  // the request twice.
  if (!message || !m_message || m_reply) return SE::SE_TB_FAIL;
  if (!SE_IsReplyTo(m_message->SE_Data(), m_message->SE_ActualLength(), message->SE_Data(),
                    message->SE_ActualLength()))
    return SE::SE_TB_FAIL;
  // Reply and reply time are stored before SE_Complete, so whatever completion runs can already
  // read both.
  m_reply = SE_Ref<ISE_SMData>(message);
  SE_MarkReplied();
  _tsSMTL_MsgHeader reply;
  SE_ReadMsgHeader(message->SE_Data(), message->SE_ActualLength(), reply);
  if (reply.status == 0) {
    SE_Complete(nullptr);
  } else {
    SE_Ref<CSE_SMError> error =
        SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(SE::SE_TBOp::kReplyStatus, SE::SE_TBReplyResult(reply.status)));
    // Type 166 is kept as 166, but type 300 would be kept as 44.
    if (error) error->m_exOpCode = static_cast<uint8_t>(SE_GetMsgType());  // the record keeps the low byte
    SE_Complete(error.Get());
  }
  // Never consumed: an event that a request took as its reply is still handled as an event.
  return SE::SE_TB_FAIL;
}
