// The device session's decoding of the device's own events (TBIL/Session/TBDeviceEventDecoder.h).
#include "TBIL/Session/TBDeviceEventDecoder.h"

#include "OSAL/Log.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Input/TBTunerChannel.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/PeerIdentity.h"
#include "TBIL/Session/TBConfigRequest.h"
#include "TBIL/Session/TBDeviceInputs.h"
#include "TBIL/Session/TBHDMI.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBILResults.h"
#include "UAL/ByteReader.h"

using SE::SE_Result;
namespace EP = SE_TBEventProp;

namespace {

// Payload offsets and the minimum lengths below count from the end of this header, while calls
// that take SE_Data() get the message with its header.
constexpr uint32_t kEventHeader = _tsSMTL_MsgHeader::kSize;

// Close codes of device event 6 by reason.
constexpr SE_Result kStopCode0 = SE::SE_TB_EVENT6_OTHER;

// The fixed lengths an event's fields need (payload bytes).
constexpr uint32_t kEvent5Value = 168;
// The reason is the 32-bit word at offset 168, so its last byte is 171 and 172 bytes are needed.
constexpr uint32_t kEvent6Length = 172;
constexpr uint32_t kEvent9Length = 8;
constexpr uint32_t kEvent29Length = 10;
constexpr uint32_t kEvent29ExtLength = 14;
constexpr uint32_t kEvent32Length = 20;

}  // namespace

// ---- device events ----

void CSE_TBDeviceEventDecoder::OnDeviceEvent(ISE_SMData* message) {
  _tsSMTL_MsgHeader h;
  if (!SE_ReadMsgHeader(message->SE_Data(), message->SE_ActualLength(), h)) return;
  uint32_t length = h.PayloadLength();
  // The length the header claims is cut to the bytes that arrived: a claim of 200 with 50 bytes
  // after the header gives 50. The subtraction is unsigned, so it depends on the header read above
  // having refused a message shorter than a header.
  if (length > message->SE_ActualLength() - kEventHeader) length = message->SE_ActualLength() - kEventHeader;
  const uint8_t* payload = message->SE_Data() + kEventHeader;
  const CSE_UAL_ByteReader r(payload, length);
  // For a device event the header's status field carries the event id.
  const uint32_t id = h.status;
  // True means the event must be dropped, and the drop is logged. It tests the cut length, so a
  // truncated message is caught even when its header claims enough.
  auto tooShort = [&](uint32_t need) {
    if (length >= need) return false;
    SE_OSAL::ISE_Log::SE_Write("device session: event %u with %u payload bytes (needs %u); dropped", id, length, need);
    return true;
  };
  SE_Ref<CSE_SMPropSet> props = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  if (!props) return;
  auto set = [&](int32_t prop, uint32_t value) { props->SE_SetProperty(prop, CSE_SMValue(value)); };
  switch (id) {
    case SE_TBDeviceEvent::SessionEnded:
      m_host.CloseWith(SE::SE_TBOp::kDeviceEnded, SE::SE_TB_DEVICE_ENDED, 0);
      return;
    case 4: case 7: case 11: case 12: case 14: case 15: case 16: case 17: case 18:
      m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::DeviceBase + id, props.Get());
      return;
    case SE_TBDeviceEvent::Check5:
      // Rounding down to whole 32-bit words leaves 171 bytes at 168, which fails, while 172
      // passes. A shorter event is not dropped: it is queued without its value and does not close
      // the session.
      if ((length & ~3u) >= kEvent5Value + 4) {
        const uint32_t value = r.U32Or(kEvent5Value);
        set(EP::Event5Value, value);
        // Any value but 1 ends the session, and the event is still queued afterwards.
        if (value != 1) m_host.CloseWith(SE::SE_TBOp::kReceive, SE::SE_TB_EVENT5_CLOSE, SE::SE_TB_EX_EVENT5_CLOSE);
      }
      m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::DeviceBase + id, props.Get());
      return;
    case SE_TBDeviceEvent::Stream6:
      if (tooShort(kEvent6Length)) return;
      // The ending, if there is one, is requested before the event is queued; the event goes out
      // even when the reason ends nothing.
      OnStreamEvent(r.U32Or(168), payload, length);
      m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::DeviceBase + id, props.Get());
      return;
    case SE_TBDeviceEvent::Event8:
      m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::Device8, props.Get());
      return;
    case SE_TBDeviceEvent::Busy9: {
      if (tooShort(kEvent9Length)) return;
      const uint32_t flags = r.U32Or(4);
      // Bit 2 wins over bit 1: flags 3 give Busy106, 1 gives Busy113, and 0 or 4 give Idle112.
      const uint32_t event =
          (flags & 2) ? SE_TBEvent::Busy106 : ((flags & 1) ? SE_TBEvent::Busy113 : SE_TBEvent::Idle112);
      m_host.SE_QueueEvent(SE_TBEventMask::Event, event, props.Get());
      return;
    }
    case SE_TBDeviceEvent::ChannelChanged: {
      if (tooShort(SE_kChannelEventLength)) return;
      // Payload byte 52 selects the input. An unknown input, or a channel the input refuses, drops
      // the event, so listeners hear of a change only once the input holds it.
      SE_Ref<CSE_TBInput> input = SE_Ref<CSE_TBInput>::Adopt(m_inputs.SE_GetInput(r.U8Or(52)));
      if (!input || SE::SE_Failed(input->SE_SetCurrentChannel(message->SE_Data(), message->SE_ActualLength(), 1)))
        return;
      CSE_UAL_Desc16 text;
      if (input->SE_GetCurrentChannelText(text)) props->SE_SetProperty(EP::ChannelName, CSE_SMValue(text));
      set(EP::ChannelValue, r.U16Or(2));
      m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::Channel, props.Get());
      return;
    }
    case SE_TBDeviceEvent::AudioTracks: {
      SE_Ref<CSE_TBInput> input = m_inputs.CurrentInput();
      // Without a current input the event is still queued; only an input that refuses the tracks
      // suppresses it.
      if (input && SE::SE_Failed(input->SE_SetAudioTracks(message->SE_Data(), message->SE_ActualLength()))) return;
      m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::AudioTracks, props.Get());
      return;
    }
    case SE_TBDeviceEvent::HdmiStatus: {
      // The status goes only to an HDMI object that already exists; none is made for it, and no
      // event is queued here.
      const SE_Ref<CSE_TBHDMI> hdmi = m_inputs.HdmiIfMade();
      if (hdmi) hdmi->HandleHDMIStatusResponse(message->SE_Data(), message->SE_ActualLength(), 1);
      return;
    }
    case SE_TBDeviceEvent::HttpStream: {
      if (tooShort(kEvent29Length)) return;
      const uint16_t flags = r.U16Or(6);
      // Flag 0x400 announces two more 16-bit fields at 10 and 12. If they are missing the whole
      // event is dropped, before the stored resolution or the statistics change.
      if (flags & 0x400) {
        if (tooShort(kEvent29ExtLength)) return;
        set(EP::HttpExtra1, r.U16Or(10));
        set(EP::HttpExtra2, r.U16Or(12));
      }
      m_httpVideoResolution.store(r.U32Or(0));
      m_host.SE_Analytics().LogHTTPStreamDetails(message->SE_Data(), message->SE_ActualLength());
      set(EP::HttpResolution, m_httpVideoResolution.load());
      set(EP::HttpBitRate, r.U16Or(4));
      set(EP::HttpFlags, flags);
      set(EP::HttpValue, r.U16Or(8));
      m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::HttpStream, props.Get());
      return;
    }
    case SE_TBDeviceEvent::PrivateReply: {
      SE_Ref<ISE_SMPropSet> reply = SE_Ref<ISE_SMPropSet>::Adopt(
          CSE_TBPvtRequest::ExtractMsgResp(message->SE_Data(), message->SE_ActualLength()));
      // The length test here serves only to log a reply shorter than the fixed part; the event is
      // dropped either way.
      if (!reply) {
        tooShort(CSE_TBPvtRequest::kFixedPart);
        return;
      }
      m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::PrivateReply, reply.Get());
      return;
    }
    case SE_TBDeviceEvent::BusyEvent: {
      if (tooShort(kEvent32Length)) return;
      const uint32_t flags = r.U32Or(0);
      // Goes on only with both bits set and the word at 12 equal to 1: flags 6 pass, flags 2 or 4
      // alone do not.
      if (!(flags & 2) || !(flags & 4) || r.U32Or(12) != 1) return;
      const uint32_t kind = r.U32Or(16);
      // Kind 2 carries two words, at 20 and 24, and so needs 28 bytes; kinds 1 and 3 carry one and
      // need 24.
      const uint32_t need = kind == 2 ? 28 : 24;
      if (kind < 1 || kind > 3) return;
      if (tooShort(need)) return;
      set(EP::BusyFlag, 1);
      if (kind == 1) set(EP::BusyValue1, r.U32Or(20));
      if (kind == 2) {
        set(EP::BusyValue2, r.U32Or(20));
        set(EP::BusyValue2b, r.U32Or(24));
      }
      if (kind == 3) set(EP::BusyValue3, r.U32Or(20));
      set(EP::BusyKind, kind);
      m_host.SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::BusyEvent, props.Get());
      return;
    }
    default:
      return;
  }
}

// Turns the reason of event 6 into a close code and ends the session with it. Reasons 16 and 32
// always do so; the others only while a registered stream asks for error handling.
void CSE_TBDeviceEventDecoder::OnStreamEvent(uint32_t reason, const uint8_t* payload, uint32_t length) {
  const SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(m_host.SE_GetRegisteredStream());
  const bool streamCondition = stream && stream->SE_IsErrorHandlingRequired();
  SE_Result code = 0;
  switch (reason) {
    case 0: {
      if (!streamCondition) return;
      CSE_SMValue restarting;
      const bool readable = SE::SE_Succeeded(stream->SE_GetProperty(SE_TBStreamProp::Restarting, restarting));
      // A stream that is restarting keeps the session alive. If the property cannot be read, the
      // stream counts as not restarting and the session ends.
      if (readable && static_cast<uint32_t>(restarting) != 0) return;
      code = kStopCode0;
      break;
    }
    case 16:
    case 32: {
      // Another viewer took the stream over: its identity goes with the ending.
      _tsPeerIdentity identity;
      SE_Ref<CSE_SMPropSet> set = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
      // An unreadable identity leaves the one kept earlier in place; the session ends as taken
      // over all the same.
      if (set && SE_ReadPeerIdentity(payload, length, identity)) {
        SE_GetPeerIdentity(identity, set.Get());
        m_peerIdentity = SE_Ref<ISE_SMPropSet>(set.Get());
      }
      code = SE::SE_TB_TAKEN_OVER;
      break;
    }
    case 4: code = SE::SE_TB_EVENT6_4; break;
    case 64: code = SE::SE_TB_EVENT6_64; break;
    case 256: code = SE::SE_TB_EVENT6_256; break;
    case 512: code = SE::SE_TB_EVENT6_512; break;
    case 1024: code = SE::SE_TB_EVENT6_1024; break;
    case 2048: code = SE::SE_TB_EVENT6_2048; break;
    case 4096: code = SE::SE_TB_EVENT6_4096; break;
    default: code = SE::SE_TB_EVENT6_OTHER; break;
  }
  // Reason 64 with no registered stream, for example, stops here, although its code was already
  // chosen.
  if (reason != 16 && reason != 32 && !streamCondition) return;
  // The raw reason goes along as the extra value, which still tells apart reasons that share a
  // code, such as 16 and 32.
  m_host.CloseWith(SE::SE_TBOp::kDeviceEnded, code, static_cast<int32_t>(reason));
}
