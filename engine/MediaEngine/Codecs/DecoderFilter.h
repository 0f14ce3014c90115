// SE_DecoderFilter: what the decoder components (H.264, WMV, AAC, WMA) have in common.
//
// Ports: 0 input (an SE_BaseInputPort with the decoder's requirements), 1 output (OutPort: the base output
// port, or a decoder's own port type made from the arguments the decoder passes on). Both live as long as
// the component; GetPorts hands out the pair.
//
// The stream record (Record: the demultiplexer's video or audio record) is the component's description
// of its input stream. It is read and written as a whole through the decoder's two parameter ids (get,
// set): a null data pointer, or a size other than 0 that is smaller than the record, is refused with
// 0x80060000. A sample whose header changed carries a new record: ReadRecordHeader copies it in through
// the length-checked readers of CodecConfig.h.
//
// A header for the output (the decoder's picture or sound format) is attached to the next output sample
// once it is pending (SendPendingHeader), or at once (AttachHeader).
//
// SE_OwnLinkOutputPort is the output port of a decoder that does not negotiate its link: it makes the link
// in the shape it was given, with samples of its own making, and hands the link to the connected input
// port (the renderer's).
//
// m_state keeps the last prepare, run or pause command, for decoders that act on it from their thread.
// Threading as for every filter (BaseFilter.h): parameters are set from the engine thread before the
// chain runs; the rest runs on the component thread.
#pragma once

#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "MediaEngine/BaseFilter.h"
#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/Codecs/LibavSupport.h"
#include "MediaEngine/MediaFormats.h"
#include "MediaEngine/MediaResults.h"
#include "MediaEngine/MediaSample.h"

class SE_OwnLinkOutputPort : public SE_BaseOutputPort {
 public:
  // link: count, size and header size of the link the port makes.
  SE_OwnLinkOutputPort(ISE_Component* component, const SE_ME_BufferReqts& reqts, const SE_ME_LinkBuffer& link)
      : SE_BaseOutputPort(component, reqts), m_shape(link) {}

  SE::SE_Result Connect(ISE_Port* peer) override {
    m_peer.store(peer);
    return SE_BaseOutputPort::Connect(peer);
  }

  SE::SE_Result Disconnect() override {
    const SE::SE_Result r = SE_BaseOutputPort::Disconnect();
    m_peer.store(nullptr);
    return r;
  }

  // Makes the link, its samples, and gives the peer the link. 0x80060000 without a peer or when the samples
  // cannot be made.
  SE::SE_Result AllocateBuffer() override {
    ISE_Port* peer = m_peer.load();
    if (!peer) return SE::SE_ME_FAIL;
    SE_ME_LinkBuffer link;
    link.count = m_shape.count;
    link.size = m_shape.size;
    link.headerSize = m_shape.headerSize;
    if (SE::SE_Failed(AllocateBuffer(link))) return SE::SE_ME_FAIL;
    peer->SetParameter(SE_ME_LINK_BUFFER, sizeof(link), &link);
    return SE::SE_ME_OK;
  }
  using SE_BaseOutputPort::AllocateBuffer;

 private:
  const SE_ME_LinkBuffer m_shape;
  std::atomic<ISE_Port*> m_peer{nullptr};
};

// SE_PrefaultedOutputPort is the output port of a decoder whose link holds many samples that the decoder
// fills in turn (the free samples come back in order, so each is used again only after all the others):
// every sample's payload is written once as the link is made, so its pages are in memory before the
// stream plays, instead of each first write faulting them in during the first seconds of playback.
class SE_PrefaultedOutputPort : public SE_BaseOutputPort {
 public:
  SE_PrefaultedOutputPort(ISE_Component* component, const SE_ME_BufferReqts& reqts)
      : SE_BaseOutputPort(component, reqts) {}

 protected:
  // The base sample, its payload zeroed; the caller owns the returned reference.
  ISE_MediaSample* NewSample(const SE_ME_LinkBuffer& link) override {
    ISE_MediaSample* sample = SE_BaseOutputPort::NewSample(link);
    uint8_t* data = nullptr;
    if (sample && sample->GetPointer(&data) == SE::SE_ME_OK && data) std::memset(data, 0, sample->GetSize());
    return sample;
  }
};

template <class Record, class OutPort = SE_BaseOutputPort>
class SE_DecoderFilter : public ISE_BaseFilter {
 public:
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override {
    if (id == m_getRecordId) {
      if (!data || (size && size < sizeof(m_record))) return SE::SE_ME_FAIL;
      std::memcpy(data, &m_record, sizeof(m_record));
      return SE::SE_ME_OK;
    }
    return ISE_BaseFilter::GetParameter(id, size, data);
  }

  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override {
    if (id == m_setRecordId) {
      if (!data || (size && size < sizeof(m_record))) return SE::SE_ME_FAIL;
      std::memcpy(&m_record, data, sizeof(m_record));
      return SE::SE_ME_OK;
    }
    return ISE_BaseFilter::SetParameter(id, size, data);
  }

 protected:
  // outArgs: what OutPort is made from besides the component.
  template <class... OutArgs>
  SE_DecoderFilter(ISE_ComponentEvents* listener, SE_ME_TypeIndexE getRecordId, SE_ME_TypeIndexE setRecordId,
                   const SE_ME_BufferReqts& inReqts, OutArgs&&... outArgs)
      : ISE_BaseFilter(listener),
        m_inPort(this, inReqts),
        m_outPort(this, std::forward<OutArgs>(outArgs)...),
        m_inArr{&m_inPort},
        m_outArr{&m_outPort},
        m_getRecordId(getRecordId),
        m_setRecordId(setRecordId) {}

  // The factories' second step: the ports are usable and the filter thread is up.
  bool Create() { return m_inPort.IsValid() && m_outPort.IsValid() && Init() == SE::SE_ME_OK; }

  SE::SE_Result GetPorts(SE_Ports& ports) override {
    ports.inputs = 1;
    ports.outputs = 1;
    ports.in = m_inArr;
    ports.out = m_outArr;
    return SE::SE_ME_OK;
  }

  SE::SE_Result CommandHandler(ECommand command) override {
    if (command == SE_CMD_PREPARE || command == SE_CMD_RUN || command == SE_CMD_PAUSE) m_state.store(command);
    return SE::SE_ME_OK;
  }

  // Copies the changed header of in into m_record (see the header comment).
  void ReadRecordHeader(ISE_MediaSample* in) {
    uint32_t length = 0;
    in->GetHeader(nullptr, &length);
    std::vector<uint8_t> header(length);
    if (length) in->GetHeader(header.data(), &length);
    if constexpr (std::is_same_v<Record, SE_ME_VideoStreamRecord>) {
      SE_Codecs::ReadVideoRecord(header.data(), length, m_record);
    } else {
      SE_Codecs::ReadAudioRecord(header.data(), length, m_record);
    }
  }

  // Marks out's header as changed and gives it header's bytes.
  template <class Header>
  static void AttachHeader(ISE_MediaSample* out, const Header& header) {
    out->SetHeaderChanged();
    out->SetHeader(reinterpret_cast<const uint8_t*>(&header), sizeof(header));
  }

  // Attaches header to out when one is pending; true when it did.
  template <class Header>
  bool SendPendingHeader(ISE_MediaSample* out, const Header& header) {
    if (!m_headerPending) return false;
    AttachHeader(out, header);
    m_headerPending = false;
    return true;
  }

  SE_BaseInputPort m_inPort;
  OutPort m_outPort;
  SE_BaseInputPort* m_inArr[1];
  SE_BaseOutputPort* m_outArr[1];
  std::atomic<int32_t> m_state{SE_STATE_CREATED};
  Record m_record;
  bool m_headerPending = false;

 private:
  const SE_ME_TypeIndexE m_getRecordId;
  const SE_ME_TypeIndexE m_setRecordId;
};

namespace SE_Codecs {

// The picture header fields a record sets: size, aspect, offsets and visible size (the caller sets the
// colour format and, where it keeps it, the bit count and video presence).
inline void PictureHeaderFromRecord(const SE_ME_VideoStreamRecord& record, SE_ME_VideoFormatHeader& header) {
  header.width = record.width;
  header.height = record.height;
  header.aspectWidth = static_cast<int32_t>(record.aspectWidth);
  header.aspectHeight = static_cast<int32_t>(record.aspectHeight);
  header.xOffset = record.xOffset;
  header.yOffset = record.yOffset;
  header.visibleWidth = record.visibleWidth;
  header.visibleHeight = record.visibleHeight;
}

// A record of kind 2 (a control block changed the picture): the fields of the picture header it changes.
inline void PictureChangeFromRecord(const SE_ME_VideoStreamRecord& record, SE_ME_VideoFormatHeader& header) {
  header.aspectWidth = static_cast<int32_t>(record.aspectWidth);
  header.aspectHeight = static_cast<int32_t>(record.aspectHeight);
  header.videoPresent = static_cast<uint8_t>(record.videoPresent);
}

// Grows out to hold a picture of bytes and what the converter may write behind it; false when it cannot.
inline bool MakePictureRoom(ISE_MediaSample* out, uint32_t bytes) {
  const uint32_t room = bytes + SE_PictureConverter::kSlack;
  return out->GetSize() >= room || out->ReallocateBuffer(room);
}

}  // namespace SE_Codecs
