/*
 * Loads and saves a device configuration group by group and exchanges one private message, each as
 * a request that sends message requests and waits for them. For the configuration, OnStart notes
 * the groups wanted in m_pending and Send issues one message per group. Each finished message
 * comes back to OnSubRequestComplete, which works out its group, stores the reply when loading,
 * and calls Finish to clear the group's bits. The request completes when no bit is left, so the
 * whole of m_pending must be set before the first Send. The private request has a single message
 * and completes with it.
 */
#include "TBIL/Session/TBConfigRequest.h"

#include <cstring>
#include <new>
#include <vector>

#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;
namespace G = SE_TBConfigGroup;

namespace {

constexpr uint32_t kHeader = _tsSMTL_MsgHeader::kSize;
constexpr SE_Result kUnexpectedType = SE::SE_Code(0x80030131);
// A set payload carries the 32-byte account name at bytes 4 to 35, while a query payload starts
// with it, so the two completion handlers look for it in different places.
constexpr uint32_t kAccountNameOffset = 4;
constexpr uint32_t kPrivateMessage = 1002;  // in the set payload (112); the query (111) holds only the name

// The sent payload of a message request (what follows its header), or an empty range.
CSE_UAL_ByteReader SentPayload(CSE_TBMsgRequest* msg) {
  ISE_SMData* m = msg->SE_GetMessage();
  // The length test must come before the unsigned subtraction below, which would wrap to a huge
  // length for a message shorter than its header.
  if (!m || m->SE_ActualLength() < kHeader) return CSE_UAL_ByteReader();
  return CSE_UAL_ByteReader(m->SE_Data() + kHeader, m->SE_ActualLength() - kHeader);
}

// Hands request out (one reference) when out is given, then submits it through the session.
SE_Result HandOutAndSubmit(CSE_TBRequest* request, ISE_TBRequestSession* session, ISE_SMRequest** out) {
  // The caller's reference is stored before submitting, so out is already valid if the request
  // finishes during the submit call. It is also set when submitting fails, so the caller has a
  // reference to release either way.
  if (out) {
    request->AddRef();
    *out = request;
  }
  return session->SE_SubmitRequest(request);
}

// Returns an owned reference: wrap it in Adopt, as the callers here do, or the error object leaks.
ISE_SMError* NewError(int32_t operation, SE_Result code) { return CSE_SMError::SE_CreateError(operation, code); }

}  // namespace

// ---- CSE_TBConfigGroupRequest ----

CSE_TBConfigGroupRequest::CSE_TBConfigGroupRequest(uint32_t mask, CSE_TBConfig* config, ISE_SMNotify* listener)
    : CSE_TBRequest(config->SE_GetSession(), listener), m_mask(mask), m_config(config) {}

CSE_TBConfigGroupRequest::~CSE_TBConfigGroupRequest() = default;

// Derived needs a constructor taking (mask, config, listener). The null test has to stay ahead of
// SE_Make because the base constructor dereferences config to get the session.
template <class Derived>
SE_Result CSE_TBConfigGroupRequest::Submit(uint32_t mask, CSE_TBConfig* config, ISE_SMNotify* listener,
                                           ISE_SMRequest** out) {
  if (!config || !config->SE_GetSession()) return SE::SE_TB_FAIL;
  SE_Ref<Derived> r = SE_Make<Derived>(mask, config, listener);
  if (!r) return SE::SE_Code(0x80020002);
  return HandOutAndSubmit(r.Get(), config->SE_GetSession(), out);
}

void CSE_TBConfigGroupRequest::Send(uint32_t type, uint32_t group, const uint8_t* payload, uint32_t length) {
  SE_Ref<CSE_TBMsgRequest> msg = SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_CreateWithPayload(SE_GetSession(), nullptr, type, payload, length));
  if (!msg) {
    // No message exists that could report back for this group, so the group is finished here with
    // the error; otherwise its bits would stay in m_pending.
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kSend, SE::SE_Code(0x80020002)));
    Finish(group, error.Get());
    return;
  }
  SE_SubmitRequest(msg.Get());  // a failure to submit completes the message, which reaches OnSubRequestComplete
}

// Ends one group and, when it was the last, the request. With an opening load of 0x07000003, the
// identity reply leaves 0x07000000 pending, and the request completes once the other three bits
// have gone too. Group 0 stands for a message that matched no group: no status is written and
// m_pending stays as it was.
void CSE_TBConfigGroupRequest::Finish(uint32_t group, ISE_SMError* error) {
  if (group) {
    if (error) {
      m_config->SE_SetPropertyGroupStatus(group, error->SE_GetCode());
    } else {
      m_config->SE_SetPropertyGroupStatus(group, 0);
      // After a successful load or save the group counts as unchanged. On failure its modified
      // bits stay, so a later save of the modified mask still covers it.
      m_config->SE_ClearModified(group);
    }
  }
  // One failed group does not stop the others. Only the first error becomes the request's result;
  // later ones can be read from their group's status word.
  if (error && !m_firstError) m_firstError = SE_Ref<ISE_SMError>(error);
  m_pending &= ~group;
  if (m_pending == 0) SE_Complete(m_firstError.Get());
}

// Runs the base class's handling first, then gives the message behind sub. On null the request has
// already been completed with an error, so the caller must return without touching any group.
SE_Ref<CSE_TBMsgRequest> CSE_TBConfigGroupRequest::FinishedMessage(ISE_SMRequest* sub) {
  CSE_TBRequest::OnSubRequestComplete(sub);
  SE_Ref<CSE_TBMsgRequest> msg = SE_QueryInterface<CSE_TBMsgRequest>(sub, SE_IID::TBMsgRequest);
  if (!msg) {
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kReplyStatus, SE::SE_TB_NO_PROPERTY_SET));
    SE_Complete(error.Get());
  }
  return msg;
}

// ---- CSE_TBRequestGetConfig ----

SE_Result CSE_TBRequestGetConfig::SE_Submit(uint32_t mask, CSE_TBConfig* config, ISE_SMNotify* listener,
                                            ISE_SMRequest** out) {
  return Submit<CSE_TBRequestGetConfig>(mask, config, listener, out);
}

void CSE_TBRequestGetConfig::OnStart() {
  m_pending = m_mask & 0x073fffffu;
  m_firstError.Reset();
  ISE_TBRequestSession* session = SE_GetSession();
  // Every group that will be asked for is pending before the first query goes out.
  const uint32_t order[] = {G::Identity, G::Account0, G::Account1, G::AvInfo, G::Status, G::Caps, G::Lan, G::Router, G::Wan};
  const uint32_t asked = m_pending;
  m_pending = 0;
  // One bit is enough to ask for a whole group, because one message fetches all of it: mask 0x100
  // makes the full router group 0x700 pending, which matches what Finish later clears.
  for (uint32_t group : order)
    if (asked & group) m_pending |= group;
  if (m_pending == 0) {
    SE_Complete(nullptr);
    return;
  }
  // A copy is tested below because Send can finish a group at once, clearing bits of m_pending
  // while this function is still running.
  const uint32_t todo = m_pending;
  // The extended identity is preferred when the device supports that message. The type sent also
  // decides in OnSubRequestComplete which layout the reply is stored as.
  if (todo & G::Identity)
    Send(session->DoesBoxSupportMessage(SW_GET_IDENTITY_VAR_TB) ? SW_GET_IDENTITY_VAR_TB : SW_GET_IDENTITY_TB,
         G::Identity, nullptr, 0);
  for (uint32_t index = 0; index < 2; ++index) {
    const uint32_t group = index == 0 ? G::Account0 : G::Account1;
    if (!(todo & group)) continue;
    uint8_t query[CSE_TBConfig::kAccountQueryPayload];
    // The device is asked for an account by name, so the query carries the name the configuration
    // holds at this moment.
    m_config->SE_GetAccountQuery(index, query);
    Send(SW_GET_USER_ACCOUNT_TB, group, query, sizeof query);
  }
  if (todo & G::AvInfo) Send(SW_GET_AV_INFO_TB, G::AvInfo, nullptr, 0);
  if (todo & G::Status) Send(SC_GET_STATUS_FLAGS_TB, G::Status, nullptr, 0);
  if (todo & G::Caps) {
    m_config->SE_SetCapsForm(0);
    Send(session->DoesBoxSupportMessage(SC_BOX_CAPS_GET_VAR_TB) ? SC_BOX_CAPS_GET_VAR_TB : SC_BOX_CAPS_GET_TB, G::Caps,
         nullptr, 0);
  }
  if (todo & G::Lan) Send(SW_GET_LAN_CONFIG_TB, G::Lan, nullptr, 0);
  if (todo & G::Router) Send(SW_GET_ROUTER_INFO_TB, G::Router, nullptr, 0);
  if (todo & G::Wan) Send(SW_GET_WAN_CONFIG_TB, G::Wan, nullptr, 0);
}

void CSE_TBRequestGetConfig::OnSubRequestComplete(ISE_SMRequest* sub) {
  SE_Ref<CSE_TBMsgRequest> msg = FinishedMessage(sub);
  if (!msg) return;
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(SE_GetRequestResult(sub));
  ISE_SMData* reply = msg->SE_GetReply();
  // A message that succeeded without a reply passes null and length 0 on, so the SE_Copy*
  // operations have to accept that.
  const uint8_t* bytes = reply ? reply->SE_Data() : nullptr;
  const uint32_t available = reply ? reply->SE_ActualLength() : 0;
  uint32_t group = 0;
  switch (msg->SE_GetMsgType()) {
    case SW_GET_IDENTITY_TB:
      group = G::Identity;
      if (!error) m_config->SE_CopyIdentity(bytes, available);
      break;
    case SW_GET_IDENTITY_VAR_TB:
      group = G::Identity;
      if (!error) m_config->SE_CopyIdentityExt(bytes, available);
      break;
    case SW_GET_LAN_CONFIG_TB:
      group = G::Lan;
      if (!error) m_config->SE_CopyLan(bytes, available);
      break;
    case SW_GET_ROUTER_INFO_TB:
      group = G::Router;
      if (!error) m_config->SE_CopyRouter(bytes, available);
      break;
    case SW_GET_WAN_CONFIG_TB:
      group = G::Wan;
      if (!error) m_config->SE_CopyWan(bytes, available);
      break;
    case SW_GET_AV_INFO_TB:
      group = G::AvInfo;
      if (!error) m_config->SE_CopyAvInfo(bytes, available);
      break;
    case SC_GET_STATUS_FLAGS_TB:
      group = G::Status;
      if (!error) m_config->SE_CopyStatus(bytes, available);
      break;
    case SW_GET_USER_ACCOUNT_TB: {
      // Both account queries have the same message type, so the name in the sent payload is
      // matched against the configuration to tell which account the reply belongs to. Without a
      // match the index is -1, nothing is stored and the group is 0.
      const CSE_UAL_ByteReader sent = SentPayload(msg.Get());
      const int32_t index = m_config->SE_AccountOfPayload(sent.Data(), sent.Length());
      group = index == 0 ? G::Account0 : (index == 1 ? G::Account1 : 0);
      if (!error && index >= 0) m_config->SE_CopyAccount(static_cast<uint32_t>(index), bytes, available);
      break;
    }
    case SC_BOX_CAPS_GET_TB:
    case SC_BOX_CAPS_GET_VAR_TB:
      if (!error) {
        m_config->SE_CopyCaps(bytes, available, msg->SE_GetMsgType() == SC_BOX_CAPS_GET_VAR_TB);
        Finish(G::Caps, nullptr);
      } else {
        // The built-in capabilities take the place of the device's; the failure stays in the group's status.
        m_config->SE_SetDefaultBoxCaps();
        // Finish is bypassed on purpose: it would put this error in m_firstError and fail the
        // whole load. Here a device that does not answer the capabilities query still gives a
        // successful load if the other groups succeed. The status is written after the defaults
        // are stored so that the failure is what remains.
        m_config->SE_SetPropertyGroupStatus(G::Caps, error->SE_GetCode());
        m_pending &= ~G::Caps;
        if (m_pending == 0) SE_Complete(m_firstError.Get());
      }
      return;
    default:
      error = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kReplyStatus, kUnexpectedType));
      break;
  }
  Finish(group, error.Get());
}

// ---- CSE_TBRequestSetConfig ----

SE_Result CSE_TBRequestSetConfig::SE_Submit(uint32_t mask, CSE_TBConfig* config, ISE_SMNotify* listener,
                                            ISE_SMRequest** out) {
  return Submit<CSE_TBRequestSetConfig>(mask, config, listener, out);
}

void CSE_TBRequestSetConfig::OnStart() {
  // The special value is compared as a whole, not bit by bit. The modified mask is read when the
  // request starts, so changes made between submitting and starting are included.
  const uint32_t mask = m_mask == G::SaveModified ? m_config->SE_GetModifiedMask() : m_mask;
  // Only the identity and the accounts have messages to save them; the other groups stay modified.
  m_pending = mask & (G::Identity | G::Account0 | G::Account1);
  m_firstError.Reset();
  if (m_pending == 0) {
    SE_Complete(nullptr);
    return;
  }
  // Unlike in the load, a partial identity mask such as 0x1 stays partial here. That is enough,
  // since Send is given the full group 0x3 and Finish clears both bits.
  const uint32_t todo = m_pending;
  if (todo & G::Identity) {
    if (SE_GetSession()->DoesBoxSupportMessage(SW_SET_IDENTITY_VAR_TB)) {
      uint8_t payload[CSE_TBConfig::kIdentityExtPayload];
      m_config->SE_GetIdentityExt(payload);
      Send(SW_SET_IDENTITY_VAR_TB, G::Identity, payload, sizeof payload);
    } else {
      uint8_t payload[CSE_TBConfig::kIdentityPayload];
      m_config->SE_GetIdentity(payload);
      Send(SW_SET_IDENTITY_TB, G::Identity, payload, sizeof payload);
    }
  }
  for (uint32_t index = 0; index < 2; ++index) {
    const uint32_t group = index == 0 ? G::Account0 : G::Account1;
    if (!(todo & group)) continue;
    uint8_t payload[CSE_TBConfig::kAccountPayload];
    m_config->SE_GetAccountPayload(index, payload);
    Send(SW_SET_USER_ACCOUNT_TB, group, payload, sizeof payload);
  }
}

// Nothing is copied from the reply, since the configuration already holds the values that were
// sent. Only the group is worked out, so that Finish can set its status and clear its modified
// bits.
void CSE_TBRequestSetConfig::OnSubRequestComplete(ISE_SMRequest* sub) {
  SE_Ref<CSE_TBMsgRequest> msg = FinishedMessage(sub);
  if (!msg) return;
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(SE_GetRequestResult(sub));
  uint32_t group = 0;
  switch (msg->SE_GetMsgType()) {
    case SW_SET_IDENTITY_TB:
    case SW_SET_IDENTITY_VAR_TB:
      group = G::Identity;
      break;
    case SW_SET_USER_ACCOUNT_TB: {
      const CSE_UAL_ByteReader sent = SentPayload(msg.Get());
      const int32_t index = sent.Has(kAccountNameOffset, 32)
                                ? m_config->SE_AccountOfPayload(sent.Data() + kAccountNameOffset, 32)
                                : -1;
      group = index == 0 ? G::Account0 : (index == 1 ? G::Account1 : 0);
      break;
    }
    default:
      error = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kReplyStatus, kUnexpectedType));
      break;
  }
  Finish(group, error.Get());
}

// ---- CSE_TBPvtRequest ----

CSE_TBPvtRequest::CSE_TBPvtRequest(ISE_SMPropSet* properties, ISE_TBRequestSession* session, ISE_SMNotify* listener)
    : CSE_TBRequest(session, listener), m_request(properties) {}

CSE_TBPvtRequest::~CSE_TBPvtRequest() = default;

// The caller owns the returned reference. Null properties are accepted here and make OnStart end
// the request with an error.
CSE_TBPvtRequest* CSE_TBPvtRequest::SE_Create(ISE_SMPropSet* properties, ISE_TBRequestSession* session,
                                              ISE_SMNotify* listener) {
  if (!session) return nullptr;
  return SE_Make<CSE_TBPvtRequest>(properties, session, listener).Detach();
}

// Set1 is the property set being sent and Set2 the one read from the reply. Set2 fails until a
// reply has been parsed, and each success adds a reference for the caller.
SE_Result CSE_TBPvtRequest::SE_GetOtherInterface(uint32_t id, void** out) {
  if (id == SE_IID::TBPvtRequestSet1 || id == SE_IID::TBPvtRequestSet2) {
    ISE_SMPropSet* set = id == SE_IID::TBPvtRequestSet1 ? m_request.Get() : m_reply.Get();
    if (!out || !set) return SE::SE_TB_FAIL;
    set->AddRef();
    *out = set;
    return SE::SE_TB_OK;
  }
  return CSE_TBRequest::SE_GetOtherInterface(id, out);
}

void CSE_TBPvtRequest::OnStart() {
  if (!m_request) {
    // Nothing to send: the request ends now instead of waiting for its time-out.
    SE_Ref<ISE_SMError> error =
        SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kPropertyRead, SE::SE_TB_NO_PROPERTY_SET));
    SE_Complete(error.Get());
    return;
  }
  CSE_SMValue a, b, d;
  m_request->SE_GetProperty(SE_TBPvtProp::ValueA, a);
  m_request->SE_GetProperty(SE_TBPvtProp::ValueB, b);
  m_request->SE_GetProperty(SE_TBPvtProp::Data, d);
  // A property that is missing or not an integer counts as 0, and 0 is sent as absent: its field
  // stays zero and its flag bit stays clear.
  const uint32_t valueA = a.Type() == CSE_SMValue::SE_TYPE_INT ? static_cast<uint32_t>(a) : 0;
  const uint32_t valueB = b.Type() == CSE_SMValue::SE_TYPE_INT ? static_cast<uint32_t>(b) : 0;
  ISE_SMData* data = d.GetData();
  // The bytes in use are sent, never the buffer's spare room.
  const uint32_t n = data && data->SE_Data() ? data->SE_ActualLength() : 0;
  if (n > _tsSMTL_MsgHeader::kMaxPayload - kFixedPart) {  // cannot fit one message
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kSend, SE::SE_TB_FAIL));
    SE_Complete(error.Get());
    return;
  }
  // Enciphered payloads are whole 8-byte blocks: the data is zero-padded to one, as the device pads its own.
  const uint32_t padded = (n + 7u) & ~7u;
  // The buffer starts zeroed, which supplies the padding and every field not written below. With
  // 13 data bytes, padded is (13 + 7) & ~7 = 16, so the payload is 24 + 16 = 40 bytes; with no
  // data it is the fixed part alone.
  std::vector<uint8_t> bytes(kHeader + kFixedPart + padded, 0);
  _tsSMTL_MsgHeader h;
  h.type = kPrivateMessage;
  h.lengthWord = kFixedPart + padded;
  SE_WriteMsgHeader(h, bytes.data());
  uint8_t* payload = bytes.data() + kHeader;
  uint32_t flags = 0;
  if (n > 0) {
    std::memcpy(payload + kFixedPart, data->SE_Data(), n);
    flags |= 0x4;
  }
  if (valueA != 0) {
    SE_StoreLE32(payload + 12, valueA);
    flags |= 0x2;
  }
  if (valueB != 0) {
    SE_StoreLE32(payload + 8, valueB);
    flags |= 0x1;
  }
  SE_StoreLE32(payload, flags);
  m_message = SE_Ref<CSE_TBMsgRequest>::Adopt(
      CSE_TBMsgRequest::SE_Create(SE_GetSession(), nullptr, bytes.data(), static_cast<uint32_t>(bytes.size())));
  if (!m_message) {
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kSend, SE::SE_Code(0x80020002)));
    SE_Complete(error.Get());
    return;
  }
  // m_message must be set before this call, because OnSubRequestComplete ignores any request that
  // is not m_message, even one finishing during the submit.
  SE_SubmitRequest(m_message.Get());
}

void CSE_TBPvtRequest::OnSubRequestComplete(ISE_SMRequest* sub) {
  CSE_TBRequest::OnSubRequestComplete(sub);
  if (!m_message || sub != static_cast<ISE_SMRequest*>(m_message.Get())) return;
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(SE_GetRequestResult(sub));
  if (!error) {
    // The reply set is stored before SE_Complete so that a listener can fetch it straight away. A
    // reply that is missing or cannot be parsed still counts as success, but Set2 then stays
    // unavailable.
    if (ISE_SMData* reply = m_message->SE_GetReply())
      m_reply = SE_Ref<ISE_SMPropSet>::Adopt(ExtractMsgResp(reply->SE_Data(), reply->SE_ActualLength()));
  }
  m_message.Reset();
  SE_Complete(error.Get());
}

// Turns a private reply into a property set owned by the caller, or null when the header or the
// fixed part cannot be read.
ISE_SMPropSet* CSE_TBPvtRequest::ExtractMsgResp(const uint8_t* message, uint32_t available) {
  _tsSMTL_MsgHeader h;
  if (!SE_ReadMsgHeader(message, available, h)) return nullptr;
  uint32_t length = h.PayloadLength();
  // The length claimed by the header is cut to the bytes that arrived. If it claims 64 and only 28
  // follow the header, length is 28 and the data area below is 4 bytes.
  if (length > available - kHeader) length = available - kHeader;
  if (length < kFixedPart) return nullptr;
  const CSE_UAL_ByteReader r(message + kHeader, length);
  SE_Ref<CSE_SMPropSet> set = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  if (!set) return nullptr;
  const uint32_t flags = r.U32Or(0);
  if (flags & 0x2) set->SE_SetProperty(SE_TBPvtProp::ValueA, CSE_SMValue(r.U32Or(12)));
  // ValueB is set whatever the flags say, while ValueA appears only with flag 0x2, so readers must
  // cope with a missing ValueA.
  set->SE_SetProperty(SE_TBPvtProp::ValueB, CSE_SMValue(r.U32Or(8)));
  if (flags & 0x4) {
    // The data area runs from offset 24 to the end of the payload; the data is taken from the reply's
    // offset within it up to the area's end, never beyond.
    const uint32_t area = length - kFixedPart;
    const uint32_t offset = r.U32Or(20);
    // With a 64-byte payload the area is 40 bytes, and offset 8 gives the last 32 of them. An
    // offset equal to the area leaves nothing, so no Data property is set. The length comes from
    // the area and not from a count in the message, so the data can end in padding bytes. If
    // memory is short, the set is returned without Data.
    if (offset < area) {
      SE_Ref<ISE_SMData> data;
      if (SE::SE_Succeeded(ISE_SMData::SE_SMNewData(data.Out())) &&
          data->SE_SetData(message + kHeader + kFixedPart + offset, area - offset))
        set->SE_SetProperty(SE_TBPvtProp::Data, CSE_SMValue(data.Get()));
    }
  }
  return set.Detach();
}
