// The requests of an input: the configuration load and save of its six groups, and the channel change.
//
//   group         bits        load              save
//   AV interface  0x00000fff  1005 (or 131)     1006 (or 130)
//   key map       0x00003000  134               never
//   tuner         0x0000c000  138 operation 4   138 operation 2
//   video         0x000f0000  146               145
//   audio         0x00300000  162               161
//   specific      0x0fc00000  188               187 (not on 0x0201 sessions)
//
// Every message goes out at once as a sub-request; each reply is folded into the input as it comes (replies
// shorter than their layouts read as zero-filled) and the request completes when every group has
// answered, or at once with the first failure that is not dropped. During a load the channel list arrives
// as device events 15, which the load request consumes.
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "TBIL/Input/TBInput.h"
#include "TBIL/Input/TBTunerChannel.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;
namespace G = SE_TBInputGroup;
namespace K = SE_TBChannelKind;

namespace {

constexpr uint32_t kHeader = _tsSMTL_MsgHeader::kSize;
constexpr SE_Result kUnexpectedType = SE::SE_Code(0x80030131);
// The union of the six groups' bits in the table above. Load and save mask the caller's value with
// it, because a bit outside it belongs to no group, would never be cleared by a reply, and would
// keep the request waiting.
constexpr uint32_t kLoadableBits = 0x0fffffffu;

// Message payloads and layouts.
constexpr uint32_t kAvIntf = 72;        // 130, 131
// The last field used is the 4-byte linked input at offset 148, so the layout ends at 152.
constexpr uint32_t kAvIntfVar = 152;    // 1006, the reply to 1005
constexpr uint32_t kAvIntfVarQuery = 16;
constexpr uint32_t kVideoCtrl = 16;     // 145, 146
constexpr uint32_t kAudioCtrl = 24;     // 161, 162
constexpr uint32_t kKeyMap = 256;       // 134
constexpr uint32_t kTuner = 256;        // 138
constexpr uint32_t kSpecificQuery = 8;  // 188
constexpr uint32_t kSpecificSet = 136;  // 187
constexpr uint32_t kSwitch = 16;        // 137
constexpr uint32_t kGetAvIntfVar = 1005;
constexpr uint32_t kSetAvIntfVar = SW_SET_AV_INTF_VAR_TB;

// The stream-control groups: video and audio are asked, answered and set alike, each with its own message
// types, payload size and selector. The input keeps each group's settings as {selector, value}.
struct ControlGroup {
  uint32_t group;
  uint32_t getType;
  uint32_t setType;
  uint32_t size;
  // Goes out at offset 4 of the message and is kept as the first of the group's two settings.
  uint32_t selector;
};
constexpr ControlGroup kControls[] = {
    {G::Video, SC_STR_VID_CTRL_GET_TB, SC_STR_VID_CTRL_SET_TB, kVideoCtrl, 15},
    {G::Audio, SC_STR_AUD_CTRL_GET_TB, SC_STR_AUD_CTRL_SET_TB, kAudioCtrl, 3},
};

// The control group a message type belongs to, or null.
const ControlGroup* ControlOf(uint32_t type) {
  // FoldReply uses the result without a null test, since its case labels for these messages are
  // exactly the four types in kControls. A new row in the table needs matching labels there.
  for (const ControlGroup& c : kControls)
    if (type == c.getType || type == c.setType) return &c;
  return nullptr;
}

// A control message for the input at index: its index byte, the group's selector and the value (0 in a query).
std::vector<uint8_t> ControlPayload(const ControlGroup& c, uint8_t index, uint32_t value) {
  // The zero fill covers the three bytes after the index and everything from offset 12 on. A
  // group's size must be at least 12 for the value to fit.
  std::vector<uint8_t> p(c.size, 0);
  p[0] = index;
  SE_StoreLE32(p.data() + 4, c.selector);
  SE_StoreLE32(p.data() + 8, value);
  return p;
}

// The device's "unknown message type" reply, which some groups take as "nothing to say".
bool IsUnknownType(ISE_SMError* e) { return e && e->SE_GetCode() == SE::SE_TBReplyResult(TAVRA_RSP_MSG_TYPE_UNKNOWN); }

// The payload length of the reply (what arrived of it).
uint32_t ReplyLength(CSE_TBMsgRequest* request) {
  // A missing reply, or one shorter than the header, counts as length 0, so a nonzero result also
  // tells the caller that SE_GetReply is not null.
  ISE_SMData* reply = request->SE_GetReply();
  if (!reply || reply->SE_ActualLength() < kHeader) return 0;
  _tsSMTL_MsgHeader h;
  SE_ReadMsgHeader(reply->SE_Data(), reply->SE_ActualLength(), h);
  const uint32_t length = h.PayloadLength();
  // The header's own length is capped by the bytes that came: a header announcing 152 payload
  // bytes with 100 present gives 100.
  return length > reply->SE_ActualLength() - kHeader ? reply->SE_ActualLength() - kHeader : length;
}

// The reply's payload as a fixed-size zero-filled copy.
std::vector<uint8_t> ReplyPayload(CSE_TBMsgRequest* request, uint32_t size) {
  // The vector has the full size whatever arrived, so callers may load from fixed offsets without
  // testing the length again. A field beyond the end of the reply reads as 0.
  std::vector<uint8_t> out(size, 0);
  if (const uint32_t length = ReplyLength(request))
    CSE_UAL_ByteReader(request->SE_GetReply()->SE_Data() + kHeader, length).BytesZeroFilled(0, out.data(), size);
  return out;
}

// A text without data becomes the empty string, so the wire writers get a real pointer.
CSE_UAL_Desc8 Narrow(const CSE_UAL_Desc16& text) { return text.Data() ? CSE_UAL_Desc8(text.Data()) : CSE_UAL_Desc8(""); }

CSE_UAL_Desc16 Text16Of8(const uint8_t* field, uint32_t bytes) {
  const CSE_UAL_Desc8 t = SE_WireText8(field, bytes);
  return CSE_UAL_Desc16(t.Data() ? t.Data() : "");
}

}  // namespace

// ---- messages ----

SE_Result CSE_TBInput::SubmitMessage(uint32_t type, const uint8_t* payload, uint32_t length, ISE_SMNotify* listener,
                                     ISE_SMRequest** out) {
  if (!m_device) return SE::SE_TB_FAIL;
  SE_Ref<CSE_TBMsgRequest> r = SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_CreateWithPayload(m_device.Get(), listener, type, payload, length));
  if (!r) return SE::SE_Code(0x80020002);
  // The caller receives a reference of its own, and receives it before the submit. It therefore
  // has to release the request even when this method returns a failure.
  if (out) {
    r->AddRef();
    *out = r.Get();
  }
  const SE_Result submitted = m_device->SE_SubmitRequest(r.Get());
  return SE::SE_Succeeded(submitted) ? SE::SE_TB_OK : submitted;
}

// ---- folding replies into the input ----

void CSE_TBInput::GetAVInfoLocked(const uint8_t* block) {
  // The caller holds m_fieldLock and passes at least kAttribSize bytes. The whole block is kept
  // because a later save sends it back with just a few fields replaced.
  std::memcpy(m_attrib, block, kAttribSize);
  // The name runs to the first zero byte or the field's end.
  uint32_t n = 0;
  while (n < 16 && block[48 + n]) ++n;
  m_reportedTypeName = CSE_UAL_Desc8(block + 48, n);
  m_hasReportedTypeName = true;
  int32_t type = ProgramTypeOfName(m_reportedTypeName);
  const uint32_t code = CodeTypeLocked();
  // For the code types in this range the code decides and the type found from the name is
  // discarded. The arithmetic lowers the code by 12, so 36 would become 24, and it relies on both
  // numberings running in the same order.
  if (code >= AUX_DEV_DIGITAL_ANT && code <= AUX_DEV_ANA_DIGI_CABLE) type = static_cast<int32_t>(code - 34 + 22);
  m_programType = type;
}

// The caller holds m_fieldLock. Byte 0 is the marker that FoldReply tests; the three texts follow
// without gaps, at 1 to 24, 25 to 40 and 41 to 59.
void CSE_TBInput::ReadSpecificBlockLocked() {
  m_model = Text16Of8(m_specific + 1, 24);
  m_postal = Text16Of8(m_specific + 25, 16);
  m_lineup = Text16Of8(m_specific + 41, 19);
}

// Returns the error that should fail the request, or null when there is none or it was dropped;
// the caller owns the reference. The group is reported for failed replies too, so that the caller
// can clear its bits in either case.
ISE_SMError* CSE_TBInput::FoldReply(CSE_TBMsgRequest* request, uint32_t& group) {
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request));
  const uint32_t type = request->SE_GetMsgType();
  group = 0;
  switch (type) {
    case SW_GET_AV_INTF_TB:
      group = G::AvInterface;
      if (!error) {
        const std::vector<uint8_t> p = ReplyPayload(request, kAvIntf);
        SE_OSAL::SE_LockGuard g(m_fieldLock);
        GetAVInfoLocked(p.data());
        // The country is folded from this reply and not from the 1005 one, whose branch leaves
        // m_country as it was.
        m_country = static_cast<int32_t>(SE_LoadLE32(p.data() + 68));
      }
      break;
    case SW_SET_AV_INTF_TB:
    case kSetAvIntfVar:
      group = G::AvInterface;
      break;
    case kGetAvIntfVar:
      group = G::AvInterface;
      if (!error) {
        const std::vector<uint8_t> p = ReplyPayload(request, kAvIntfVar);
        // The first word tells which fields the reply carries, and a field whose bit is clear
        // leaves the input's value alone. The next two words describe flags: one says which flags
        // are valid, the other holds their values.
        const uint32_t mask = SE_LoadLE32(p.data());
        const uint32_t valid = SE_LoadLE32(p.data() + 4);
        const uint32_t values = SE_LoadLE32(p.data() + 8);
        {
          SE_OSAL::SE_LockGuard g(m_fieldLock);
          if (mask & 0x20) m_lineup = Text16Of8(p.data() + 100, 16);
          if (mask & 0x40) m_model = Text16Of8(p.data() + 116, 24);
          if (mask & 0x2) GetAVInfoLocked(p.data() + 12);
        }
        // The two flags treat "not valid" differently. With valid 3 and values 2, the further flag
        // becomes 0 and linked becomes 1; with valid 0, the further flag keeps its old value while
        // linked is set to 0.
        if ((mask & 0x1) && (valid & 0x1)) m_furtherFlag = values & 0x1;
        if (mask & 0x1) m_linked = (valid & 0x2) ? ((values >> 1) & 1) : 0;
        if (mask & 0x100) m_linkMode = SE_LoadLE32(p.data() + 144);
        if (mask & 0x200) m_linkedInput = static_cast<int32_t>(SE_LoadLE32(p.data() + 148));
      }
      break;
    case SC_STR_VID_CTRL_GET_TB:
    case SC_STR_VID_CTRL_SET_TB:
    case SC_STR_AUD_CTRL_GET_TB:
    case SC_STR_AUD_CTRL_SET_TB: {
      const ControlGroup& c = *ControlOf(type);
      group = c.group;
      // A reply to a set is taken as a bare acknowledgement; the settings change on a successful
      // get alone.
      if (!error && type == c.getType) {
        uint32_t* settings = ControlSettings(c.group);
        settings[0] = c.selector;
        settings[1] = SE_LoadLE32(ReplyPayload(request, c.size).data() + 8);
      }
      // A device that does not know the message does not fail the request, and the settings stay
      // as they were.
      if (IsUnknownType(error.Get())) error.Reset();
      break;
    }
    case SC_GET_DEV_IR_KEYMAP_TB: {
      group = G::KeyMap;
      std::vector<uint8_t> keys;
      if (!error) {
        // Key codes from offset 1 to the first zero byte (or the end of what arrived), at most 255.
        const uint32_t length = ReplyLength(request);
        // At least one byte is asked for so that the vector is not empty; with a length of 0 or 1
        // the loop below does not run and the key list ends up empty.
        const std::vector<uint8_t> p = ReplyPayload(request, length > 1 ? length : 1);
        for (uint32_t i = 1; i < length && p[i] && keys.size() < 255; ++i) keys.push_back(p[i]);
      }
      {
        // The keys are parsed before the lock is taken and swapped in under it. After a failed
        // reply the new list is empty, so the swap also clears keys from an earlier load.
        SE_OSAL::SE_LockGuard g(m_fieldLock);
        m_keys.swap(keys);
      }
      // Whatever went wrong, a key map failure is dropped and the load goes on with no keys.
      error.Reset();
      break;
    }
    case SC_ANA_DIGI_TUNER_CONTROL_TB:
      group = G::Tuner;
      // Tuner errors are dropped as well. The channels do not come in this reply but as events,
      // and once the caller has cleared the tuner bit for it, OnReceivedData turns further entries
      // away.
      error.Reset();
      break;
    case SW_GET_WIO_AVSPEC_INFO_TB:
      group = G::Specific;
      if (!error) {
        const std::vector<uint8_t> p = ReplyPayload(request, 1 + kSpecificSize);
        // The block starts after the reply's first byte, and its own first byte must be 1 to be
        // accepted. An empty or one-byte reply reads as 0 here and leaves the kept block
        // untouched.
        if (p[1] == 1) {
          const bool texts = !IsLongKind();  // the 1005 reply carries these texts there
          SE_OSAL::SE_LockGuard g(m_fieldLock);
          std::memcpy(m_specific, p.data() + 1, kSpecificSize);
          m_hasSpecific = true;
          if (texts) ReadSpecificBlockLocked();
        }
        // Set even when the block was not accepted, because the device did answer. The
        // unknown-type reply clears it, and another error leaves it alone and is returned.
        m_specificLoaded = true;
      } else if (IsUnknownType(error.Get())) {
        error.Reset();
        m_specificLoaded = false;
      }
      break;
    case SW_SET_WIO_AVSPEC_INFO_TB:
      group = G::Specific;
      if (IsUnknownType(error.Get())) error.Reset();
      break;
    default:
      // The group stays 0 here, so no bits are cleared for such a reply; the request ends through
      // the error instead.
      error = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(SE::SE_TBOp::kReplyStatus, kUnexpectedType));
      break;
  }
  return error.Detach();
}

// ---- load and save ----

// A request over some of the input's groups: each group's message goes out as a sub-request and each reply
// is folded into the input as it comes; the first failure that is not dropped completes the request, and
// AllAnswered runs once every group has answered.
class CTB_InputGroupsRequest : public CSE_TBRequest {
 protected:
  // The device is read from the input, so the input must have one; the entry points test m_device
  // before creating a request.
  CTB_InputGroupsRequest(uint32_t mask, CSE_TBInput* input, ISE_SMNotify* listener)
      : CSE_TBRequest(input->SE_GetDevice(), listener), m_mask(mask), m_input(input) {}
  ~CTB_InputGroupsRequest() override = default;

  void OnSubRequestComplete(ISE_SMRequest* sub) override {
    CSE_TBRequest::OnSubRequestComplete(sub);
    SE_Ref<CSE_TBMsgRequest> msg = SE_QueryInterface<CSE_TBMsgRequest>(sub, SE_IID::TBMsgRequest);
    // A sub-request that is not a message answers no group and is left to the base class.
    if (!msg) return;
    uint32_t group = 0;
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(m_input->FoldReply(msg.Get(), group));
    if (error) SE_Complete(error.Get());
    // Clears the group's whole range, even if the caller asked for just one of its bits. With a
    // mask of 0x00010001, the video reply leaves 0x00000001 and the AV interface reply then leaves
    // 0.
    m_mask &= ~group;
    if (m_mask == 0) AllAnswered();
  }

  virtual void AllAnswered() { SE_Complete(nullptr); }

  void Send(uint32_t type, const uint8_t* payload, uint32_t length) {
    // No listener is given: the reply comes back through OnSubRequestComplete.
    SE_Ref<CSE_TBMsgRequest> msg = SE_Ref<CSE_TBMsgRequest>::Adopt(
        CSE_TBMsgRequest::SE_CreateWithPayload(SE_GetSession(), nullptr, type, payload, length));
    if (msg) SE_SubmitRequest(msg.Get());
  }

  uint32_t m_mask;  // the groups not answered yet
  // The reference keeps the input alive while replies are still to be folded into it.
  SE_Ref<CSE_TBInput> m_input;
};

class CTB_LoadConfigRequest final : public CTB_InputGroupsRequest {
 public:
  static CTB_LoadConfigRequest* SE_Create(uint32_t mask, CSE_TBInput* input, ISE_SMNotify* listener) {
    return SE_Make<CTB_LoadConfigRequest>(mask, input, listener).Detach();
  }

 protected:
  void OnStart() override {
    m_mask &= kLoadableBits;
    if (m_mask == 0) {
      SE_Complete(nullptr);
      return;
    }
    CSE_TBInput* in = m_input.Get();
    const uint8_t index = in->IndexByte();
    // Sending goes by this copy, because m_mask is the list of outstanding groups and loses bits
    // as replies are folded.
    const uint32_t mask = m_mask;
    if (mask & G::AvInterface) {
      if (SE_GetSession()->DoesBoxSupportMessage(kGetAvIntfVar)) {
        // The reply writes these two only when its mask has 0x100 and 0x200, so they are reset
        // first. Otherwise the link of an earlier load would survive a reply that does not mention
        // one.
        in->m_linkMode = 0;
        in->m_linkedInput = -1;
        uint8_t p[kAvIntfVarQuery] = {};
        SE_StoreLE32(p, 0x2);
        SE_StoreLE32(p + 12, index);
        Send(kGetAvIntfVar, p, sizeof p);
      } else {
        uint8_t p[kAvIntf] = {};
        // The index follows the 64 bytes in front of it here, while in message 1006 the block
        // starts at 12 and the index is at 76, the same distance from the block's start.
        p[64] = index;
        Send(SW_GET_AV_INTF_TB, p, sizeof p);
      }
    }
    for (const ControlGroup& c : kControls) {
      if (!(mask & c.group)) continue;
      const std::vector<uint8_t> p = ControlPayload(c, index, 0);
      Send(c.getType, p.data(), c.size);
    }
    if (mask & G::KeyMap) {
      uint8_t p[kKeyMap] = {index};
      Send(SC_GET_DEV_IR_KEYMAP_TB, p, sizeof p);
    }
    if (mask & G::Tuner) {
      // The old list is emptied before the message goes out, so that entries arriving in answer to
      // it are not mixed with old ones or wiped by a late clear.
      in->ClearChannelList();
      uint8_t p[kTuner] = {index, 4};
      Send(SC_ANA_DIGI_TUNER_CONTROL_TB, p, sizeof p);
    }
    if (mask & G::Specific) {
      uint8_t p[kSpecificQuery] = {index};
      Send(SW_GET_WIO_AVSPEC_INFO_TB, p, sizeof p);
    }
  }

  // The channel list of a tuner load arrives as events 15 for this input's index.
  SE_Result OnReceivedData(ISE_SMData* message) override {
    // Entries are taken only while the tuner group is outstanding. Each failure return in this
    // method means that the message is not an entry for this load.
    if (!message || !(m_mask & G::Tuner)) return SE::SE_TB_FAIL;
    _tsSMTL_MsgHeader h;
    if (!SE_ReadMsgHeader(message->SE_Data(), message->SE_ActualLength(), h)) return SE::SE_TB_FAIL;
    if (h.type != TAVRA_MSG_EVENT || h.status != SE_TBDeviceEvent::ChannelListEntry) return SE::SE_TB_FAIL;
    // The input index is byte 52 of the payload, so 53 bytes are needed, both in what arrived and
    // in what the header announces.
    if (message->SE_ActualLength() < kHeader + 53 || h.PayloadLength() < 53) return SE::SE_TB_FAIL;
    // Several inputs can share a device, so an entry carrying another input's index is left alone.
    if (message->SE_Data()[kHeader + 52] != m_input->IndexByte()) return SE::SE_TB_FAIL;
    return m_input->AddChannel(message->SE_Data(), message->SE_ActualLength());
  }

 private:
  SE_MAKE_FRIENDS;
  CTB_LoadConfigRequest(uint32_t mask, CSE_TBInput* input, ISE_SMNotify* listener)
      : CTB_InputGroupsRequest(mask, input, listener) {}
  ~CTB_LoadConfigRequest() override = default;

  // Completes and tells that the input is loaded, once.
  void AllAnswered() override {
    // Guards the event as well as the completion: a second call must not announce the input as
    // loaded again.
    if (m_done) return;
    m_done = true;
    SE_Complete(nullptr);
    SE_Ref<CSE_SMPropSet> props = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
    if (props) props->SE_SetProperty(SE_TBEventProp::InputIndex, CSE_SMValue(m_input->SE_GetIndex()));
    m_input->SE_GetDevice()->SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::InputLoaded, props.Get());
  }

  bool m_done = false;
};

// ---- save ----

class CSE_TBSaveConfigRequest final : public CTB_InputGroupsRequest {
 public:
  static CSE_TBSaveConfigRequest* SE_Create(uint32_t mask, CSE_TBInput* input, ISE_SMNotify* listener) {
    return SE_Make<CSE_TBSaveConfigRequest>(mask, input, listener).Detach();
  }

 protected:
  void OnStart() override {
    CSE_TBInput* in = m_input.Get();
    // The key map has no save message, so its bits would wait for a reply that cannot come. A mask
    // of 0x00003000 therefore completes at once with success.
    m_mask &= kLoadableBits & ~G::KeyMap;
    if (in->IsLongKind()) m_mask &= ~G::Specific;
    if (m_mask == 0) {
      SE_Complete(nullptr);
      return;
    }
    const uint8_t index = in->IndexByte();
    const uint32_t mask = m_mask;
    if (mask & G::AvInterface) {
      // The attribute block as kept, with the input's type, its code type, the current major's low byte and
      // the name of its program type.
      uint8_t block[CSE_TBInput::kAttribSize];
      CSE_UAL_Desc16 lineup;
      CSE_UAL_Desc16 model;
      uint32_t currentMajor = 0;
      {
        // The fields are copied together under the lock, so that they belong to the same state,
        // and the message is built and sent after the lock is released.
        SE_OSAL::SE_LockGuard g(in->m_fieldLock);
        std::memcpy(block, in->m_attrib, sizeof block);
        lineup = in->m_lineup;
        model = in->m_model;
        currentMajor = in->m_currentMajor;
      }
      // Read from the copy and not from the input, so that it agrees with the block being sent
      // even if the input changes meanwhile.
      const uint32_t codeType = CSE_TBInput::CodeTypeOf(block);
      SE_StoreLE32(block, in->m_avType);
      // The major is split between two places. With a digital antenna and major 291 (0x0123), this
      // byte is 0x23 and the high byte 0x01 goes out separately below; for other code types the
      // high byte is sent as 0.
      block[12] = static_cast<uint8_t>(currentMajor);
      if (const char* name = CSE_TBInput::NameOfProgramType(in->m_programType)) SE_WirePutText8(block + 48, 16, CSE_UAL_Desc8(name), 16);
      const uint8_t high = codeType == AUX_DEV_DIGITAL_ANT ? static_cast<uint8_t>(currentMajor >> 8) : 0;
      if (SE_GetSession()->DoesBoxSupportMessage(kSetAvIntfVar)) {
        uint8_t p[kAvIntfVar] = {};
        // The sum is 0x67, naming the fields that are filled in whatever the link state; the texts
        // and the block sit at the offsets FoldReply reads them from.
        uint32_t fields = 0x1 | 0x2 | 0x4 | 0x20 | 0x40;
        uint32_t valid = 0, values = 0;
        std::memcpy(p + 12, block, sizeof block);
        SE_StoreLE32(p + 76, index);
        SE_WirePutText8(p + 100, 16, Narrow(lineup), 15);
        SE_WirePutText8(p + 116, 24, Narrow(model), 23);
        p[140] = high;
        // A linked input raises the field mask to 0x367 and adds mode and partner. Without a link,
        // bit 0x1 still goes out with valid and values at 0, and the link fields are not named.
        if (in->m_linked == 1) {
          valid |= 0x2;
          values |= 0x2;
          fields |= 0x300;
          // Modes other than 1 and 2 are sent as 0.
          SE_StoreLE32(p + 144, in->m_linkMode == 2 ? 2 : (in->m_linkMode == 1 ? 1 : 0));
          SE_StoreLE32(p + 148, static_cast<uint32_t>(in->m_linkedInput));
        }
        SE_StoreLE32(p, fields);
        SE_StoreLE32(p + 4, valid);
        SE_StoreLE32(p + 8, values);
        Send(kSetAvIntfVar, p, sizeof p);
      } else {
        // This shorter form carries the country but has no place for the lineup and model texts,
        // which are not sent here.
        uint8_t p[kAvIntf] = {};
        std::memcpy(p, block, sizeof block);
        p[64] = index;
        p[65] = high;
        SE_StoreLE32(p + 68, static_cast<uint32_t>(in->m_country));
        Send(SW_SET_AV_INTF_TB, p, sizeof p);
      }
    }
    for (const ControlGroup& c : kControls) {
      if (!(mask & c.group)) continue;
      const std::vector<uint8_t> p = ControlPayload(c, index, in->ControlSettings(c.group)[1]);
      Send(c.setType, p.data(), c.size);
    }
    if (mask & G::Tuner) {
      uint8_t p[kTuner] = {index, 2};
      Send(SC_ANA_DIGI_TUNER_CONTROL_TB, p, sizeof p);
    }
    if (mask & G::Specific) {
      uint8_t p[kSpecificSet] = {index};
      {
        SE_OSAL::SE_LockGuard g(in->m_fieldLock);
        // An input that has not received a block sends a zeroed one. It is kept as the input's own
        // block from then on, so later saves reuse it.
        if (!in->m_hasSpecific) {
          std::memset(in->m_specific, 0, sizeof in->m_specific);
          in->m_hasSpecific = true;
        }
        // The same marker that FoldReply requires of a block from the device.
        in->m_specific[0] = 1;
        std::memcpy(p + 1, in->m_specific, CSE_TBInput::kSpecificSize);
      }
      Send(SW_SET_WIO_AVSPEC_INFO_TB, p, sizeof p);
    }
  }

 private:
  SE_MAKE_FRIENDS;
  CSE_TBSaveConfigRequest(uint32_t mask, CSE_TBInput* input, ISE_SMNotify* listener)
      : CTB_InputGroupsRequest(mask, input, listener) {}
  ~CSE_TBSaveConfigRequest() override = default;
};

// ---- channel change ----

class CSE_TBSwitchChannelRequest final : public CSE_TBRequest {
 public:
  static CSE_TBSwitchChannelRequest* SE_Create(CSE_TBInput* input, ISE_SMNotify* listener) {
    return SE_Make<CSE_TBSwitchChannelRequest>(input, listener).Detach();
  }

  // These fields are filled in by SE_SwitchToChannel after creation and must be set before the
  // request is submitted, because OnStart builds the message from them. A minor of -1 means that
  // there is none.
  uint32_t m_major = 0;
  int32_t m_minor = -1;
  uint32_t m_kind = 0;
  uint8_t m_flush = 0;
  ISE_TBInput::tagTunerControl m_control = ISE_TBInput::SE_CHANNEL_SET;

 protected:
  void OnStart() override {
    CSE_TBInput* in = m_input.Get();
    // Tested when the request starts and not when it is created, since the current input may have
    // changed while it was waiting.
    if (in->SE_GetDevice()->IsCurrentInput(in) != SE::SE_TB_OK) {
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(2, SE::SE_TB_FAIL));
      SE_Complete(e.Get());
      return;
    }
    in->SetPlayerControlMode(-2);
    // Operation 2 sets a channel and is the one that carries a number; up, down and last leave the
    // value at 0.
    uint32_t op = 2, value = 0;
    switch (m_control) {
      case ISE_TBInput::SE_CHANNEL_UP: op = 0; break;
      case ISE_TBInput::SE_CHANNEL_DOWN: op = 1; break;
      case ISE_TBInput::SE_CHANNEL_LAST: op = 3; break;
      default: {
        const int32_t minor = K::IsSingle(m_kind) ? -1 : m_minor;
        // The major takes the low 16 bits and the minor the high 16, so major 7 with minor 3 gives
        // 0x00030007. Both must already fit in 16 bits, which SE_SwitchToChannel sees to.
        value = minor == -1 ? m_major : (m_major | (static_cast<uint32_t>(minor) << 16));
        break;
      }
    }
    uint8_t p[kSwitch] = {};
    SE_StoreLE32(p, op);
    SE_StoreLE32(p + 4, value);
    p[8] = in->IndexByte();
    p[12] = 1;
    // The sense is inverted on the wire: a nonzero flush is sent as 0.
    p[13] = m_flush ? 0 : 1;
    // Kept in a member before it is submitted, because OnSubRequestComplete recognises the reply
    // by comparing with it.
    m_message = SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_CreateWithPayload(SE_GetSession(), nullptr, SC_SET_CHANNEL_CONTROL_TB, p, sizeof p));
    if (!m_message) {
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(SE::SE_TBOp::kSend, SE::SE_Code(0x80020002)));
      SE_Complete(e.Get());
      return;
    }
    SE_SubmitRequest(m_message.Get());
  }

  void OnSubRequestComplete(ISE_SMRequest* sub) override {
    CSE_TBRequest::OnSubRequestComplete(sub);
    if (!m_message || sub != static_cast<ISE_SMRequest*>(m_message.Get())) return;
    // The result is taken before the message reference is dropped. With m_message empty, a further
    // completion is ignored by the test above.
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(SE_GetRequestResult(sub));
    m_message.Reset();
    SE_Complete(error.Get());
  }

 private:
  SE_MAKE_FRIENDS;
  CSE_TBSwitchChannelRequest(CSE_TBInput* input, ISE_SMNotify* listener)
      : CSE_TBRequest(input->SE_GetDevice(), listener), m_input(input) {}
  ~CSE_TBSwitchChannelRequest() override = default;

  SE_Ref<CSE_TBInput> m_input;
  SE_Ref<CSE_TBMsgRequest> m_message;
};

// ---- the input's entry points ----

namespace {

SE_Result HandOutAndSubmit(CSE_TBRequest* request, ISE_TBInputHost* device, ISE_SMRequest** out) {
  // As in SubmitMessage, the caller gets its own reference before the submit, whatever the submit
  // then returns. Other success codes are reduced to SE_TB_OK.
  if (out) {
    request->AddRef();
    *out = request;
  }
  const SE_Result r = device->SE_SubmitRequest(request);
  return SE::SE_Succeeded(r) ? SE::SE_TB_OK : r;
}

}  // namespace

SE_Result CSE_TBInput::SE_LoadConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) {
  if (!m_device) return SE::SE_TB_FAIL;
  SE_Ref<CTB_LoadConfigRequest> r = SE_Ref<CTB_LoadConfigRequest>::Adopt(CTB_LoadConfigRequest::SE_Create(mask, this, listener));
  if (!r) return SE::SE_Code(0x80020002);
  return HandOutAndSubmit(r.Get(), m_device.Get(), out);
}

SE_Result CSE_TBInput::SE_SaveConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) {
  if (!m_device) return SE::SE_TB_FAIL;
  SE_Ref<CSE_TBSaveConfigRequest> r =
      SE_Ref<CSE_TBSaveConfigRequest>::Adopt(CSE_TBSaveConfigRequest::SE_Create(mask, this, listener));
  if (!r) return SE::SE_Code(0x80020002);
  return HandOutAndSubmit(r.Get(), m_device.Get(), out);
}

SE_Result CSE_TBInput::SE_SwitchToChannel(uint8_t flush, ISE_SMRequest** out, ISE_SMNotify* listener, uint32_t major,
                                          int32_t minor, tagTunerControl control) {
  if (!m_device) return SE::SE_TB_FAIL;
  // The kind of the number by what is attached to the input.
  uint32_t kind = 0;
  const uint32_t code = SE_GetCodeType();
  // For other input types the kind stays 0 here.
  if (m_avType == AV_INPUT_RF_COAX) {
    if (code == AUX_DEV_ANALOG_ANT || code == AUX_DEV_BASIC_CABLE) kind = K::Analog;
    else if (code == AUX_DEV_DIGITAL_CABLE) kind = K::Digital | K::DigitalCable;
    else if (code == AUX_DEV_DIGITAL_ANT) kind = SE_IsATSCAvailable(-1) ? (K::Digital | K::Atsc) : (K::Digital | K::SingleDigital);
  }
  // These two code types carry both analog and digital channels, so the number itself decides:
  // without a minor it is analog, with one it is digital. Up, down and last have no number to
  // judge by and skip this.
  if (control == SE_CHANNEL_SET && (code == AUX_DEV_ANA_DIGI_ANT || code == AUX_DEV_ANA_DIGI_CABLE)) {
    if (minor == -1) {
      kind = K::Analog;
    } else {
      kind = K::Digital | K::DigitalCable;
      if (code == AUX_DEV_ANA_DIGI_ANT) {
        const int32_t country = m_country.load() < 1 ? -1 : m_country.load();
        // The range test has to come before the table lookup, because the country is the index. A
        // country outside 1 to 45, or a presence other than SE_DEMOD_1, falls back to single
        // digital numbers.
        if (country < 1 || country > 45 || m_presence != SE_DEMOD_1) kind = K::Digital | K::SingleDigital;
        else kind = m_atscCountries[country] ? (K::Digital | K::Atsc) : (K::Digital | K::SingleDigital);
      }
    }
  }
  SE_Ref<CSE_TBSwitchChannelRequest> r =
      SE_Ref<CSE_TBSwitchChannelRequest>::Adopt(CSE_TBSwitchChannelRequest::SE_Create(this, listener));
  if (!r) return SE::SE_Code(0x80020002);
  r->m_kind = kind;
  // A single number leaves the minor at -1 even if the caller passed one. A kind that is neither
  // single nor split keeps the defaults, major 0 and no minor.
  if (K::IsSingle(kind)) {
    r->m_major = major & 0xFFFF;
  } else if (K::IsSplit(kind)) {
    r->m_major = major & 0xFFFF;
    // A minor of -1 stays "no minor": the message then carries the major alone.
    r->m_minor = minor == -1 ? -1 : (minor & 0xFFFF);
  }
  r->m_flush = flush;
  r->m_control = control;
  return HandOutAndSubmit(r.Get(), m_device.Get(), out);
}
