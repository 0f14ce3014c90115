/*
 * Turns compressed video frames into RGB565 pictures, one input and one output sample per step.
 * ProcessBuffer drives the work: a changed input header goes through TakeHeader, which may rebuild
 * the decoder in Configure, then the pending output header is attached, and DecodeInto runs the
 * adapter's Decode and GetOutput. The picture lands in the output's payload or in the planes of
 * its SplitBuffers record, depending on split flags kept by both the component and its port.
 * Decoder and staging buffer are made and released together, so between steps a non-null m_decoder
 * implies a staging buffer.
 */
#include "MediaEngine/Codecs/WMVDecoder.h"

#include <cstdlib>
#include <cstring>

#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/Codecs/LibavSupport.h"
#include "MediaEngine/MediaResults.h"
#include "MediaEngine/MediaSample.h"

using SE::SE_Result;

namespace {

// The sequence header of a new component's record: WMV3 main profile.
constexpr uint8_t DEFAULTEXTRAVIDEODATA[4] = {0x4C, 0x69, 0xC0, 0x88};

// A picture sample whose payload starts as a SplitBuffers record; it owns the planes the record points
// to and frees them when it is destroyed or its payload is replaced by a plain picture buffer.
class SplitRecordSample final : public CMediaSample {
 public:
  // The payload starts zeroed so that plane1 reads as null, which makes DecodeInto allocate the
  // planes on first use.
  explicit SplitRecordSample(uint32_t headerSize) : CMediaSample(sizeof(SplitBuffers), headerSize) {
    if (m_pData) std::memset(m_pData, 0, sizeof(SplitBuffers));
  }
  int32_t ReallocateBuffer(uint32_t n) override {
    const int32_t r = CMediaSample::ReallocateBuffer(n);
    // The planes are freed only once the base class reports success, and through m_saved, because
    // the payload that held the record has been replaced by then.
    if (r && m_recordPlanes) {
      SplitBuffers::FreeBuffers(m_saved);
      m_recordPlanes = false;
    }
    return r;
  }
  // The record in the payload, while the payload is one.
  SplitBuffers* Record() {
    if (!m_recordPayload()) return nullptr;
    return reinterpret_cast<SplitBuffers*>(m_pData);
  }
  // Remembers the planes now in the record (so that they are freed with the sample).
  void Adopt() {
    // The copy lives outside the payload and must be renewed after each change of the record's
    // planes; otherwise m_saved would keep pointing to planes already freed.
    if (SplitBuffers* r = Record()) {
      m_saved = *r;
      m_recordPlanes = true;
    }
  }

 protected:
  ~SplitRecordSample() override {
    if (m_recordPlanes) SplitBuffers::FreeBuffers(m_saved);
  }

 private:
  bool m_recordPayload() const { return m_pData && m_uiSize == sizeof(SplitBuffers) && !m_ucBorrowed; }
  SplitBuffers m_saved;
  bool m_recordPlanes = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------

SE_Result SE_WMVDecOutputPort::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id == SE_ME_SPLIT_BUFFER) {
    if (data) m_split.store(*static_cast<const uint8_t*>(data) != 0);
    return SE::SE_ME_OK;
  }
  return SE_OwnLinkOutputPort::SetParameter(id, size, data);
}

ISE_MediaSample* SE_WMVDecOutputPort::NewSample(const SE_ME_LinkBuffer& link) {
  SE_Ref<SplitRecordSample> s = SE_MakeSample<SplitRecordSample>(link.headerSize);
  if (s && !s->IsValid()) return nullptr;
  return s.Detach();
}

// ---------------------------------------------------------------------------------------------------------

SE_WMVDecoder::SE_WMVDecoder(ISE_ComponentEvents* listener)
    : SE_DecoderFilter(listener, kGetVideoRecord, kSetVideoRecord, kInputReqts) {
  m_record.formatDataSize = 44;
  m_record.width = 320;
  m_record.height = 240;
  m_record.planes = 1;
  m_record.bitCount = 24;
  m_record.codec = SE_Codecs::FourCC('W', 'M', 'V', '3');
  m_record.extraDataSize = sizeof(DEFAULTEXTRAVIDEODATA);
  std::memcpy(m_record.extraData, DEFAULTEXTRAVIDEODATA, sizeof(DEFAULTEXTRAVIDEODATA));
}

SE_WMVDecoder::~SE_WMVDecoder() {
  // The thread ends first, because ProcessBuffer runs on it and uses the decoder and staging
  // buffer released next.
  SE_EndThread();
  ReleaseDecoder();
}

ISE_Component* SE_WMVDecoder::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_MakeInit<SE_WMVDecoder>([](SE_WMVDecoder* c) { return c->Create(); }, listener).Detach();
}

SE_Result SE_WMVDecoder::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id == SE_ME_SPLIT_BUFFER) {
    // Either this flag or the port's is enough for split mode. Null data leaves the flag as it
    // was, and the base filter's result is not passed back.
    if (data) m_split.store(*static_cast<const uint8_t*>(data) != 0);
    ISE_BaseFilter::SetParameter(id, size, data);
    return SE::SE_ME_OK;
  }
  return SE_DecoderFilter::SetParameter(id, size, data);
}

void SE_WMVDecoder::ReleaseDecoder() {
  if (m_decoder) wmvdec_SM_API_Delete(m_decoder);
  m_decoder = nullptr;
  std::free(m_staging);
  m_staging = nullptr;
}

void SE_WMVDecoder::Configure() {
  m_width = m_record.width;
  m_height = m_record.height;
  ReleaseDecoder();
  m_bytesPerPicture = 0;
  // A refused size leaves no decoder, so the frames that follow give empty outputs. The check
  // comes before the product below, which is 153600 bytes for 320 x 240.
  if (!SE_Codecs::PictureSizeOk(m_width, m_height)) return;  // no picture for this size
  m_bytesPerPicture = m_width * m_height * 2;
  SE_WMVInitRecord init;
  init.width = m_width;
  init.height = m_height;
  init.fourcc = m_record.codec;
  init.outputFormat = kWMVOutputRGB565;
  init.sequenceHeader = m_record.extraData;
  init.sequenceHeaderLength = SE_Codecs::VideoExtraBytes(m_record);
  init.alloc = &std::malloc;
  init.free = &std::free;
  m_decoder = wmvdec_SM_API_create(&init);
  // Init does not delete the decoder when it fails, so that case and a failed staging allocation
  // both release it here. The output header is still prepared afterwards.
  if (m_decoder && wmvdec_SM_API_Init(&m_decoder, &init) == 0) {
    m_staging = static_cast<uint8_t*>(std::malloc(kWMVStagingBytes));
    if (!m_staging) ReleaseDecoder();
  } else {
    ReleaseDecoder();
  }
  m_outHeader.bitCount = m_record.bitCount & 0xFF;
  SE_Codecs::PictureHeaderFromRecord(m_record, m_outHeader);
  m_outHeader.colourFormat = SE_ME_COLOUR_RGB565;
  m_outHeader.videoPresent = static_cast<uint8_t>(m_record.videoPresent);
  m_headerPending = true;
}

void SE_WMVDecoder::TakeHeader(ISE_MediaSample* in) {
  ReadRecordHeader(in);
  m_outHeader.flags = m_record.kind;
  // Kind 2 changes header fields and keeps the running decoder; only kind 1 rebuilds it.
  if (m_record.kind == 2) {
    SE_Codecs::PictureChangeFromRecord(m_record, m_outHeader);
    m_headerPending = true;
  } else if (m_record.kind == 1) {
    Configure();
  }
}

bool SE_WMVDecoder::DecodeInto(ISE_MediaSample* in, ISE_MediaSample* out, bool& refused) {
  // Separates an output that cannot take a picture, which makes ProcessBuffer fail, from a frame
  // that yields no picture, which only leaves the output empty.
  refused = false;
  uint8_t* data = nullptr;
  in->GetPointer(&data);
  // Starting from a fresh record keeps the previous frame's plane2 from surviving; a null plane2
  // tells the adapter to write one packed picture.
  m_adapter = SE_WMVAdapterRecord{};
  m_adapter.input = data;
  m_adapter.inputLength = in->GetActualDataLength();
  m_adapter.width = m_width;
  m_adapter.height = m_height;
  m_adapter.staging = m_staging;
  uint8_t* outData = nullptr;
  if (m_split.load() || m_outPort.SplitMode()) {
    auto* sample = dynamic_cast<SplitRecordSample*>(out);
    SplitBuffers* record = sample ? sample->Record() : nullptr;
    if (!record) {
      refused = true;
      return false;
    }
    // Planes are kept from picture to picture and remade only when the size differs or none exist.
    // Adopt follows a failed allocation too, because m_saved still points to the planes just freed
    // and the sample would free them again.
    if (record->width1 + record->width2 != m_width || record->height != m_height || !record->plane1) {
      SplitBuffers::FreeBuffers(*record);
      if (!SplitBuffers::AllocateBuffers(*record, m_width, m_height)) {
        sample->Adopt();
        refused = true;
        return false;
      }
      sample->Adopt();
    }
    m_adapter.output = record->plane1;
    m_adapter.outputSize = SplitBuffers::PlaneBytes(record->width1, record->height);
    // For other widths the adapter gets plane1 alone, and GetOutput refuses the picture unless
    // that plane can hold its full width.
    if ((m_width == 320 || m_width == 640) && record->plane2) {
      m_adapter.plane2 = record->plane2;
      m_adapter.plane2Width = record->width2;
      m_adapter.plane2Height = record->height2;
      m_adapter.plane2Size = SplitBuffers::PlaneBytes(record->width2, record->height2);
    }
  } else {
    if (!SE_Codecs::MakePictureRoom(out, m_bytesPerPicture)) {
      refused = true;
      return false;
    }
    // Pointer and size are read after the room is made, since making room can replace the payload.
    out->GetPointer(&outData);
    m_adapter.output = outData;
    m_adapter.outputSize = out->GetSize();
  }
  if (wmvdec_SM_API_Decode(m_decoder, &m_adapter) != 0) return false;
  return wmvdec_SM_API_GetOutput(m_decoder, &m_adapter) == 0;
}

SE_Result SE_WMVDecoder::ProcessBuffer(ISE_MediaSample** inArr, ISE_MediaSample** outArr) {
  ISE_MediaSample* in = inArr[0];
  ISE_MediaSample* out = outArr[0];
  if (!in || !out) return SE::SE_ME_FAIL;
  in->SetBufferProcessed(1);
  out->SetBufferProcessed(1);
  if (in->HasHeaderChanged()) TakeHeader(in);
  SendPendingHeader(out, m_outHeader);
  // Empty is the default; only a decoded picture sets a length and times below.
  out->SetActualDataLength(0);
  const bool eos = in->IsEndOfStream();
  uint8_t* data = nullptr;
  in->GetPointer(&data);
  if (data && in->GetActualDataLength() && m_decoder) {
    uint32_t start = 0, stop = 0;
    in->GetTime(&start, &stop);
    bool refused = false;
    const bool picture = DecodeInto(in, out, refused);
    if (refused) return SE::SE_ME_FAIL;
    if (picture) {
      // In split mode the payload is the record; its length never claims more than the payload holds.
      const bool split = m_split.load() || m_outPort.SplitMode();
      out->SetActualDataLength(static_cast<int32_t>(split ? sizeof(SplitBuffers) : m_bytesPerPicture));
      out->SetTime(&start, &stop);
    }
  }
  if (eos) out->SetEndOfStream();
  in->SetActualDataLength(0);
  return SE::SE_ME_DONE;
}
