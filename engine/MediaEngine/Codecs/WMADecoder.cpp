/*
 * Decodes WMA input samples into 16-bit PCM, gathering the sound of one input in one output
 * sample. ProcessBuffer drives each step: a changed header goes to TakeHeader, which replaces the
 * decoder and describes the PCM to come, and other input goes through Decode. All calls to the
 * decoder pass through m_adapter, which carries the input, the output position and the handle. A
 * null handle means no decoder is open; input is then consumed without giving sound.
 */
#include "MediaEngine/Codecs/WMADecoder.h"

#include <cstdlib>
#include <cstring>

#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/MediaResults.h"

using SE::SE_Result;

namespace {
// The record a new component starts with: WMA 2, stereo, 32000 Hz.
constexpr uint8_t DEFAULTWMAEXTRADATA[10] = {0x00, 0x90, 0x00, 0x00, 0x17, 0x00, 0x00, 0x06, 0x00, 0x00};
}  // namespace

SE_WMADecoder::SE_WMADecoder(ISE_ComponentEvents* listener)
    : SE_DecoderFilter(listener, kGetAudioRecord, kSetAudioRecord, kInputReqts) {
  m_record.codec = 3;
  m_record.channels = 2;
  m_record.samplesPerSec = 32000;
  m_record.avgBytesPerSec = 4000;
  m_record.blockAlign = 1536;
  m_record.bitsPerSample = 16;
  m_record.extraDataSize = m_record.extraDataSize2 = sizeof(DEFAULTWMAEXTRADATA);
  std::memcpy(m_record.extraData, DEFAULTWMAEXTRADATA, sizeof(DEFAULTWMAEXTRADATA));
  // The adapter keeps a pointer to m_format, so later changes to that member are seen through it.
  m_adapter.format = &m_format;
  m_adapter.alloc = &std::malloc;
  m_adapter.free = &std::free;
}

SE_WMADecoder::~SE_WMADecoder() {
  // The thread must end first, because its steps use the handle that DeleteDecoder gives up.
  SE_EndThread();
  DeleteDecoder();
}

ISE_Component* SE_WMADecoder::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_MakeInit<SE_WMADecoder>([](SE_WMADecoder* c) { return c->Create(); }, listener).Detach();
}

void SE_WMADecoder::DeleteDecoder() {
  if (m_adapter.handle) wmadec_SM_API_Delete(m_adapter.handle);
  m_adapter.handle = nullptr;
}

void SE_WMADecoder::TakeHeader(ISE_MediaSample* in) {
  // The old decoder was created with pointers to m_format and m_extraData, so it goes before they
  // are overwritten.
  DeleteDecoder();
  ReadRecordHeader(in);
  const uint32_t extra = SE_Codecs::AudioExtraBytes(m_record);
  std::memcpy(m_extraData, m_record.extraData, extra);
  m_format = SE_WMAStreamFormat{};
  m_format.channels = m_record.channels;
  m_format.samplesPerSec = m_record.samplesPerSec;
  m_format.avgBytesPerSec = m_record.avgBytesPerSec;
  m_format.blockAlign = m_record.blockAlign;
  m_format.extraData = m_extraData;
  m_format.extraDataLength = extra;
  m_format.formatTag = SE_Codecs::WmaTagOf(m_record.codec);
  // What comes out is 16-bit PCM, whatever the compressed stream's record says about bits.
  m_pcmMode = SE_ME_Audio_PCMMode{};
  m_pcmMode.channels = m_record.channels;
  m_pcmMode.bitsPerSample = 16;
  m_pcmMode.sampleRate = m_record.samplesPerSec;
  m_adapter.format = &m_format;
  // A failure is not reported from here: ProcessBuffer still attaches the PCM header, and finds
  // the null handle on later inputs.
  if (wmadec_SM_API_Create(&m_adapter) == 0) wmadec_SM_API_Init(&m_adapter);  // a failed Init clears the handle
}

// Calls the decoder until it asks for more input, appending at gathered. Since gathered is passed
// in and out, a drain after a normal decode adds its sound behind what is already there. False
// means the output could not grow.
bool SE_WMADecoder::Decode(const uint8_t* data, uint32_t length, bool drain, ISE_MediaSample* out, uint32_t& gathered) {
  const uint32_t frameBytes = static_cast<uint32_t>(m_format.channels) * 2;
  uint8_t* outData = nullptr;
  out->GetPointer(&outData);
  m_adapter.input = data;
  m_adapter.inputLength = length;
  m_adapter.endOfStream = drain ? 1 : 0;
  m_adapter.needsInput = 0;
  m_adapter.output = outData + gathered;
  // Guards the unsigned subtraction, which would wrap to a huge room if gathered exceeded the
  // buffer size.
  m_adapter.room = out->GetSize() > gathered ? out->GetSize() - gathered : 0;
  m_adapter.produced = 0;
  const uint32_t before = gathered;
  for (uint32_t idle = 0; m_adapter.needsInput == 0;) {
    // Less than one sample for every channel (4 bytes in stereo) is no room to decode into.
    if (m_adapter.room < frameBytes) {
      // Grow, keeping what has been written.
      out->SetActualDataLength(static_cast<int32_t>(gathered));
      if (!out->ReallocateBuffer(gathered + kGrowBytes)) return false;
      // Reallocation may move the buffer, so the pointer is fetched again and the write position
      // rebuilt from gathered.
      out->GetPointer(&outData);
      m_adapter.room = kGrowBytes;
      m_adapter.output = outData + gathered;
    }
    wmadec_SM_API_Decode(&m_adapter);
    if (m_adapter.produced == 0 && m_adapter.needsInput == 0 && ++idle >= kMaxIdleRounds) {
      // The decoder neither gives sound nor takes input: give this input up.
      m_adapter.needsInput = 1;
      // Partial sound from this input is dropped: with 4096 bytes on entry and 6144 now, the count
      // returns to 4096. The result is still true, so the stream goes on with the next input.
      gathered = before;
      break;
    }
    // produced counts the bytes of this round, not a running total.
    gathered += m_adapter.produced;
    m_adapter.room -= m_adapter.produced;
    m_adapter.output += m_adapter.produced;
  }
  return true;
}

SE_Result SE_WMADecoder::ProcessBuffer(ISE_MediaSample** inArr, ISE_MediaSample** outArr) {
  ISE_MediaSample* in = inArr[0];
  ISE_MediaSample* out = outArr[0];
  if (!in || !out) return SE::SE_ME_FAIL;
  uint32_t start = 0, stop = 0;
  in->GetTime(&start, &stop);
  in->SetBufferProcessed(1);
  out->SetBufferProcessed(1);
  out->SetActualDataLength(0);
  if (in->HasHeaderChanged()) {
    // A header takes a step of its own, so the PCM format goes out ahead of any sound in that
    // format.
    TakeHeader(in);
    AttachHeader(out, m_pcmMode);
    if (in->IsEndOfStream()) out->SetEndOfStream();
    in->SetActualDataLength(0);
    return SE::SE_ME_DONE;
  }
  uint32_t gathered = 0;
  uint8_t* data = nullptr;
  in->GetPointer(&data);
  const uint32_t length = in->GetActualDataLength();
  if (m_adapter.handle && data && length && !Decode(data, length, false, out, gathered)) return SE::SE_ME_FAIL;
  // At the end of the stream the decoder gives up the sound it still holds.
  if (m_adapter.handle && in->IsEndOfStream() && !Decode(nullptr, 0, true, out, gathered)) return SE::SE_ME_FAIL;
  in->SetActualDataLength(0);
  out->SetActualDataLength(static_cast<int32_t>(gathered));
  // The output takes the input's times unchanged, however much sound was gathered.
  out->SetTime(&start, &stop);
  // The end mark has to go out even when no sound is left, so this test comes before the one for
  // an empty output.
  if (in->IsEndOfStream()) {
    out->SetEndOfStream();
  } else if (gathered == 0) {
    out->SetBufferProcessed(0);  // nothing to send: the sample stays for the next input
  }
  return SE::SE_ME_DONE;
}
