#include "MediaEngine/Codecs/H264Decoder.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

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
    : ISE_BaseFilter(listener),
      m_inPort(this, TatvikH264DecoderInputBufferReqts),
      m_outPort(this, TatvikH264DecoderOutputBufferReqts),
      m_inArr{&m_inPort},
      m_outArr{&m_outPort} {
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

bool SE_TatvikH264Decoder::Create() {
  return m_inPort.IsValid() && m_outPort.IsValid() && Init() == SE::SE_ME_OK;
}

ISE_Component* SE_TatvikH264Decoder::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_InitNewObject(new (std::nothrow) SE_TatvikH264Decoder(listener),
                          [](SE_TatvikH264Decoder* c) { return c->Create(); });
}

SE_Result SE_TatvikH264Decoder::GetPorts(SE_Ports& ports) {
  ports.inputs = 1;
  ports.outputs = 1;
  ports.in = m_inArr;
  ports.out = m_outArr;
  return SE::SE_ME_OK;
}

SE_Result SE_TatvikH264Decoder::CommandHandler(ECommand command) {
  if (command == SE_CMD_PREPARE || command == SE_CMD_RUN || command == SE_CMD_PAUSE) m_state.store(command);
  return SE::SE_ME_OK;
}

SE_Result SE_TatvikH264Decoder::GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id == kGetVideoRecord) {
    if (!data || (size && size < sizeof(m_record))) return SE::SE_ME_FAIL;
    std::memcpy(data, &m_record, sizeof(m_record));
    return SE::SE_ME_OK;
  }
  return ISE_BaseFilter::GetParameter(id, size, data);
}

SE_Result SE_TatvikH264Decoder::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id == kSetVideoRecord) {
    if (!data || (size && size < sizeof(m_record))) return SE::SE_ME_FAIL;
    std::memcpy(&m_record, data, sizeof(m_record));
    return SE::SE_ME_OK;
  }
  if (id == kPlatformData) {
    m_platformData = data;
    return SE::SE_ME_OK;
  }
  if (id == kLegacyMode) {
    if (data) m_outputMode = 0;
    return SE::SE_ME_OK;
  }
  return ISE_BaseFilter::SetParameter(id, size, data);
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
  uint32_t length = 0;
  in->GetHeader(nullptr, &length);
  std::vector<uint8_t> header(length);
  if (length) in->GetHeader(header.data(), &length);
  SE_Codecs::ReadVideoRecord(header.data(), length, m_record);
  m_outHeader.flags = m_record.kind;
  if (m_record.kind == 2) {
    m_outHeader.aspectWidth = static_cast<int32_t>(m_record.aspectWidth);
    m_outHeader.aspectHeight = static_cast<int32_t>(m_record.aspectHeight);
    m_outHeader.videoPresent = static_cast<uint8_t>(m_record.videoPresent);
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
  m_outHeader.width = m_record.width;
  m_outHeader.height = m_record.height;
  m_outHeader.colourFormat = m_outputMode;
  m_outHeader.aspectWidth = static_cast<int32_t>(m_record.aspectWidth);
  m_outHeader.aspectHeight = static_cast<int32_t>(m_record.aspectHeight);
  m_outHeader.xOffset = m_record.xOffset;
  m_outHeader.yOffset = m_record.yOffset;
  m_outHeader.visibleWidth = m_record.visibleWidth;
  m_outHeader.visibleHeight = m_record.visibleHeight;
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
  if (m_headerPending) {
    out->SetHeaderChanged();
    out->SetHeader(reinterpret_cast<const uint8_t*>(&m_outHeader), sizeof(m_outHeader));
    m_headerPending = false;
    CallBacktoClient(SE_EVT_STREAM_PARAMS, 1, nullptr);
  }
  out->SetActualDataLength(0);

  const bool hasData = fresh && data && length;
  const bool drain = fresh && in->IsEndOfStream();
  uint32_t pending = 0;
  if (m_decoder && (hasData || drain || !fresh)) {
    // Room for the picture and for what the converter may write behind it.
    const uint32_t room = m_bytesPerPicture + SE_Codecs::SE_PictureConverter::kSlack;
    if (out->GetSize() < room && !out->ReallocateBuffer(room)) return SE::SE_ME_FAIL;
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
