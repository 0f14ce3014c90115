#include "MediaEngine/Codecs/H264Decoder.h"

#include <cstdio>

#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/Codecs/LibavSupport.h"
#include "MediaEngine/MediaResults.h"
#include "OSAL/Memory.h"
#include "OSAL/Sys.h"

using SE::SE_Result;

namespace {

constexpr uint32_t kStatisticPeriodMs = 30000;

void* DecoderAlloc(uint32_t size) { return SE_OSAL::ISE_OSAL_Memory::SE_Alloc(size); }
void DecoderFree(void* p) { SE_OSAL::ISE_OSAL_Memory::SE_Free(p); }

}  // namespace

SE_TatvikH264Decoder::SE_TatvikH264Decoder(ISE_ComponentEvents* listener)
    : SE_DecoderFilter(listener, kGetVideoRecord, kSetVideoRecord, TatvikH264DecoderInputBufferReqts,
                       TatvikH264DecoderOutputBufferReqts) {
  m_record.width = 320;
  m_record.height = 240;
  m_record.planes = 1;
  m_record.bitCount = 24;
  m_record.formatDataSize = 44;
  m_record.codec = SE_Codecs::FourCC('h', '2', '6', '4');
  m_outHeader.colourFormat = m_outputMode;
}

SE_TatvikH264Decoder::~SE_TatvikH264Decoder() {
  SE_EndThread();
  ReleaseDecoder();
}

ISE_Component* SE_TatvikH264Decoder::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_MakeInit<SE_TatvikH264Decoder>([](SE_TatvikH264Decoder* c) { return c->Create(); }, listener).Detach();
}

SE_Result SE_TatvikH264Decoder::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id == kPlatformData) {
    m_platformData = data;
    return SE::SE_ME_OK;
  }
  if (id == kLegacyMode) {
    if (data) m_outputMode = 0;
    return SE::SE_ME_OK;
  }
  return SE_DecoderFilter::SetParameter(id, size, data);
}

void SE_TatvikH264Decoder::ReleaseDecoder() {
  if (m_decoder) SE_h264d_API_decoderDeInit(m_decoder);
  m_decoder = nullptr;
}

SE_Result SE_TatvikH264Decoder::OnProcessingStop() {
  // The slots have gone back; a held input is no longer ours.
  m_heldInput = nullptr;
  return SE::SE_ME_OK;
}

SE_Result SE_TatvikH264Decoder::TakeHeader(ISE_MediaSample* in) {
  ReadRecordHeader(in);
  m_outHeader.flags = m_record.kind;
  if (m_record.kind == 2) {
    SE_Codecs::PictureChangeFromRecord(m_record, m_outHeader);
    m_headerPending = true;
    return SE::SE_ME_OK;
  }
  if (m_record.kind != 1) return SE::SE_ME_OK;

  CallBacktoClient(SE_EVT_STREAM_PARAMS, 0, nullptr);
  uint32_t colourCode = 10;
  if (m_outputMode == SE_ME_COLOUR_BGRA) {
    colourCode = 6;
  } else if (m_outputMode == SE_ME_COLOUR_RGBA) {
    colourCode = 11;
  } else {
    m_outputMode = SE_ME_COLOUR_RGB565_LEGACY;
  }
  ReleaseDecoder();
  m_heldInput = nullptr;
  m_bytesPerPicture = 0;
  if (!SE_Codecs::PictureSizeOk(m_record.width, m_record.height)) {
    // No picture can be made for this size: frames pass as empty outputs until the next header.
    return SE::SE_ME_OK;
  }
  m_initRecord = SE_h264d_InitRecord{};
  m_initRecord.colourCode = colourCode;
  m_initRecord.platformData = m_platformData;
  m_initRecord.extraData = m_record.extraData;
  m_initRecord.extraDataSize = SE_Codecs::VideoExtraBytes(m_record);
  m_decoder = SE_h264d_API_decoderInit(&m_initRecord, &DecoderAlloc, &DecoderFree);
  if (!m_decoder) return SE::SE_ME_FAIL;
  const bool wide = m_outputMode == SE_ME_COLOUR_BGRA || m_outputMode == SE_ME_COLOUR_RGBA;
  m_bytesPerPicture = m_record.width * m_record.height * (wide ? 4 : 2);
  SE_Codecs::PictureHeaderFromRecord(m_record, m_outHeader);
  m_outHeader.colourFormat = m_outputMode;
  m_headerPending = true;
  return SE::SE_ME_OK;
}

SE_Result SE_TatvikH264Decoder::ProcessBuffer(ISE_MediaSample** inArr, ISE_MediaSample** outArr) {
  ISE_MediaSample* in = inArr[0];
  ISE_MediaSample* out = outArr[0];
  if (!in || !out) return SE::SE_ME_FAIL;
  const uint32_t tick = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  const bool fresh = in != m_heldInput;
  uint32_t start = 0;
  in->GetTime(&start, nullptr);
  const uint32_t length = in->GetActualDataLength();
  uint8_t* data = nullptr;
  in->GetPointer(&data);

  if (fresh && in->HasHeaderChanged()) {
    const SE_Result r = TakeHeader(in);
    if (SE::SE_Failed(r)) return r;
  }
  if (SendPendingHeader(out, m_outHeader)) CallBacktoClient(SE_EVT_STREAM_PARAMS, 1, nullptr);
  out->SetActualDataLength(0);

  const bool hasData = fresh && data && length;
  const bool drain = fresh && in->IsEndOfStream();
  uint32_t pending = 0;
  if (m_decoder && (hasData || drain || !fresh)) {
    if (!SE_Codecs::MakePictureRoom(out, m_bytesPerPicture)) return SE::SE_ME_FAIL;
    uint8_t* outData = nullptr;
    out->GetPointer(&outData);
    m_decodeRecord = SE_h264d_DecodeRecord{};
    m_decodeRecord.input = hasData ? data : nullptr;
    m_decodeRecord.inputLength = hasData ? length : 0;
    m_decodeRecord.width = m_record.width;
    m_decodeRecord.height = m_record.height;
    m_decodeRecord.output = outData;
    m_decodeRecord.outputSize = out->GetSize();
    m_decodeRecord.endOfStream = drain ? 1 : 0;
    m_decodeRecord.inputTime = start;
    const int32_t r = SE_h264d_API_decode(m_decoder, &m_decodeRecord, &m_decodeRecord);
    m_decodeMs += SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() - tick;
    pending = m_decodeRecord.pendingPictures;
    if (m_decodeRecord.picturePresent) {
      ++m_frames;
      const uint32_t t0 = m_decodeRecord.outputTime;
      const uint32_t t1 = t0 + 1;
      out->SetTime(&t0, &t1);
      out->SetActualDataLength(static_cast<int32_t>(m_bytesPerPicture));
    } else if (hasData) {
      std::printf("SE_h264d_API_decode udwDecodedDataNotPresent: %d /r/n", r);
    }
  }
  if (m_decodeMs >= kStatisticPeriodMs) {
    std::printf("FPS Achived : %f\n", m_frames / (m_decodeMs / 1000.0));
    m_frames = 0;
    m_decodeMs = 0;
  }
  if (pending) {
    // Pictures are still waiting: keep this input and send one of them with each step.
    in->SetBufferProcessed(0);
    m_heldInput = in;
  } else {
    in->SetBufferProcessed(1);
    m_heldInput = nullptr;
    if (in->IsEndOfStream()) out->SetEndOfStream();
    in->SetActualDataLength(0);
  }
  return SE::SE_ME_DONE;
}
