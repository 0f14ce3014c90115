/*
 * Turns compressed AAC frames into 16-bit PCM and gathers several decoded frames in one output
 * sample before letting it go. A processing step first takes over a changed stream header, then
 * opens the decoder if none is ready, decodes behind the bytes already gathered and decides
 * whether to send. The processed flag on a sample tells whether it is finished or must be offered
 * again. A flush merely sets an atomic flag, which leaves the gathering state to the processing
 * thread.
 */
#include "MediaEngine/Codecs/AACDecoder.h"

#include <cstring>

#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/MediaResults.h"
#include "OSAL/Sys.h"

using SE::SE_Result;

namespace {
constexpr uint16_t kCodecAac = 4;
constexpr uint32_t kStatisticPeriodMs = 100;
}  // namespace

SE_TatvikAACDecoder::SE_TatvikAACDecoder(ISE_ComponentEvents* listener)
    : SE_DecoderFilter(listener, kGetAudioRecord, kSetAudioRecord, TatvikAACDecoderInputBufferReqts,
                       TatvikAACDecoderOutputBufferReqts) {
  // The defaults agree with one another: 32000 samples x 2 channels x 2 bytes = 128000 bytes per
  // second.
  m_record.channels = 2;
  m_record.samplesPerSec = 32000;
  m_record.avgBytesPerSec = 128000;
  m_record.bitsPerSample = 16;
}

SE_TatvikAACDecoder::~SE_TatvikAACDecoder() {
  // The thread must end first: its processing step uses the decoder freed on the next line, and it
  // runs this class's overrides, which are gone once this destructor has finished.
  SE_EndThread();
  ReleaseDecoder();
}

ISE_Component* SE_TatvikAACDecoder::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_MakeInit<SE_TatvikAACDecoder>([](SE_TatvikAACDecoder* c) { return c->Create(); }, listener).Detach();
}

SE_Result SE_TatvikAACDecoder::CommandHandler(ECommand command) {
  SE_DecoderFilter::CommandHandler(command);
  // The gathered state belongs to the component thread: it drops it at its next step.
  if (command == SE_CMD_FLUSH) m_flushRequested.store(true);
  return SE::SE_ME_OK;
}

void SE_TatvikAACDecoder::ReleaseDecoder() {
  if (m_decoder) SE_aacd_API_decoderDeInit(m_decoder);
  m_decoder = nullptr;
  m_decoderReady = false;
}

SE_Result SE_TatvikAACDecoder::OnProcessingStop() {
  // The output sample that was gathering has gone back to its queue.
  ClearGathered();
  return SE::SE_ME_OK;
}

void SE_TatvikAACDecoder::ClearGathered() {
  m_gathered = 0;
  m_haveStart = false;
  m_gatheredStart = 0;
  m_gatheredStop = 0;
}

void SE_TatvikAACDecoder::Unusable() {
  ReleaseDecoder();
  m_unusable = true;
  if (!m_unusableReported) CallBacktoClient(SE_EVT_VIDEO_PRESENTED, 4, nullptr);
  m_unusableReported = true;
}

void SE_TatvikAACDecoder::TakeHeader(ISE_MediaSample* in) {
  ReadRecordHeader(in);
  CallBacktoClient(SE_EVT_STREAM_PARAMS, 0, nullptr);
  ReleaseDecoder();
  m_unusable = false;
  m_unusableReported = false;
  const uint32_t channels = m_record.channels;
  const uint32_t rate = m_record.samplesPerSec;
  // Refusing a zero rate or channel count here also keeps m_pcmByteRate, a divisor in
  // ProcessBuffer, from being zero.
  if (m_record.codec != kCodecAac || channels == 0 || channels > SE_Codecs::kMaxAacChannels || rate == 0 ||
      rate > SE_Codecs::kMaxAudioRate) {
    Unusable();
    return;
  }
  m_initRecord = SE_aacd_InitRecord{};
  m_initRecord.streamFormat = 1;
  m_initRecord.sampleRate = rate;
  m_initRecord.channels = static_cast<uint16_t>(channels);
  // The config bytes are not copied. The decoder is opened at a later step, so m_record must stay
  // unchanged until then; a new header rebuilds this record as well.
  m_initRecord.extraData = m_record.extraData;
  m_initRecord.extraDataSize = SE_Codecs::AudioExtraBytes(m_record);
  // What comes out is 16-bit PCM, whatever the compressed stream's record says about bits.
  m_pcmByteRate = rate * channels * 2;
  m_record.avgBytesPerSec = m_pcmByteRate;
  m_pcmMode = SE_ME_Audio_PCMMode{};
  m_pcmMode.channels = channels;
  m_pcmMode.bitsPerSample = 16;
  m_pcmMode.sampleRate = rate;
  // Stereo gives 2 x 1024 x 2 = 4096 bytes per decoded frame.
  m_bytesPerFrame = channels * kAacFrameSamples * 2;
  m_headerPending = true;
}

// Also works with nothing gathered: the output then leaves with length 0, which is how an end of
// stream travels on without sound. Clearing comes last because the length and times are read
// first.
void SE_TatvikAACDecoder::SendGathered(ISE_MediaSample* in, ISE_MediaSample* out) {
  out->SetActualDataLength(static_cast<int32_t>(m_gathered));
  out->SetTime(&m_gatheredStart, &m_gatheredStop);
  if (in->IsEndOfStream()) out->SetEndOfStream();
  out->SetBufferProcessed(1);
  ClearGathered();
}

SE_Result SE_TatvikAACDecoder::ProcessBuffer(ISE_MediaSample** inArr, ISE_MediaSample** outArr) {
  ISE_MediaSample* in = inArr[0];
  ISE_MediaSample* out = outArr[0];
  if (!in || !out) return SE::SE_ME_FAIL;
  if (m_state.load() != SE_STATE_RUNNING) {
    // Not running: consume nothing; the same samples come back.
    in->SetBufferProcessed(0);
    out->SetBufferProcessed(0);
    return SE::SE_ME_OK;
  }
  in->SetBufferProcessed(1);
  // The exchange reads and clears the request in one step, so a flush arriving at the same moment
  // is not lost. A request made while not running waits until the first running step.
  if (m_flushRequested.exchange(false)) ClearGathered();
  const uint32_t tick = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  uint8_t* data = nullptr;
  in->GetPointer(&data);
  const uint32_t length = in->GetActualDataLength();

  if (in->HasHeaderChanged()) TakeHeader(in);
  if (m_unusable) {
    // No sound for this stream: the frame is consumed; only an end of stream goes on.
    ClearGathered();
    in->SetActualDataLength(0);
    if (in->IsEndOfStream()) {
      SendGathered(in, out);
    } else {
      out->SetActualDataLength(0);
      out->SetBufferProcessed(0);
    }
    return SE::SE_ME_OK;
  }
  if (SendPendingHeader(out, m_pcmMode)) CallBacktoClient(SE_EVT_STREAM_PARAMS, 1, nullptr);
  // Opening happens once per header: a failure marks the stream unusable, so later frames do not
  // try again.
  if (!m_decoderReady) {
    m_decoder = SE_aacd_API_decoderInit(&m_initRecord);
    if (!m_decoder) {
      Unusable();
      in->SetActualDataLength(0);
      out->SetActualDataLength(0);
      out->SetBufferProcessed(0);
      return SE::SE_ME_OK;
    }
    m_decoderReady = true;
  }
  // Room for one more frame behind what is gathered, keeping the gathered bytes.
  if (out->GetSize() < m_gathered + m_bytesPerFrame) {
    // The length tells the sample how many bytes are in use before it grows. With six channels a
    // frame is 12288 bytes: the first fits in 16384, the second needs 24576.
    out->SetActualDataLength(static_cast<int32_t>(m_gathered));
    if (!out->ReallocateBuffer(m_gathered + m_bytesPerFrame)) return SE::SE_ME_FAIL;
  }
  if (!data || !length) {
    in->SetActualDataLength(0);
    SendGathered(in, out);
    return SE::SE_ME_DONE;
  }
  uint8_t* outData = nullptr;
  // The pointer is fetched after the possible reallocation, since growing may move the buffer.
  out->GetPointer(&outData);
  m_decodeRecord = SE_aacd_DecodeRecord{};
  m_decodeRecord.input = data;
  m_decodeRecord.inputLength = length;
  m_decodeRecord.output = outData + m_gathered;
  m_decodeRecord.outputRoom = out->GetSize() - m_gathered;
  // A failed frame still fills its full place with silence and counts as gathered, so the sound
  // after it keeps its position in time.
  if (SE_aacd_API_decode(m_decoder, &m_decodeRecord) != 0) std::memset(outData + m_gathered, 0, m_bytesPerFrame);
  ++m_frames;
  m_decodeMs += SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() - tick;

  uint32_t start = 0;
  in->GetTime(&start, nullptr);
  if (!m_haveStart) {
    m_haveStart = true;
    m_gatheredStart = start;
  }
  // Each end time starts from the input's own start time, so rounding does not add up. At 48 kHz
  // stereo, 4096 x 1000 / 192000 gives 21 ms.
  m_gatheredStop = start + static_cast<uint32_t>(static_cast<uint64_t>(m_bytesPerFrame) * 1000 / m_pcmByteRate);
  m_gathered += m_bytesPerFrame;
  if (m_gathered >= kGatherBytes || in->IsEndOfStream()) {
    SendGathered(in, out);
  } else {
    // Length 0 here does not mean empty: m_gathered holds the real count, and the next frame is
    // written behind those bytes when the same sample comes back.
    out->SetActualDataLength(0);
    out->SetBufferProcessed(0);
  }
  if (m_decodeMs >= kStatisticPeriodMs) {
    m_frames = 0;
    m_decodeMs = 0;
  }
  in->SetActualDataLength(0);
  return SE::SE_ME_OK;
}
