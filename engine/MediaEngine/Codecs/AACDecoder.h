// SE_TatvikAACDecoder: the media-chain component (role "aacdecoder") that turns the demultiplexer's AAC-LC
// frames into 16-bit PCM for the audio renderer.
//
// Ports: 0 input (frames; {2, 4096, 0, allocated here}), 1 output (PCM; {kOutputSamples, 16384, 96, allocated
// here}: one second of sound at every rate and channel count the decoder takes, up to 96 kHz; an
// SE_PrefaultedOutputPort, so the samples' pages are in memory before the stream plays).
// Its own thread, priority 4.
//
// Data flow, on the component thread, while the component runs (in any other state a step consumes
// nothing and the same samples are offered again):
//   - An input whose header changed carries the demultiplexer's audio record (SE_ME_AudioStreamRecord);
//     event 3 (value 0) follows. A record for AAC (codec 4) with a usable rate and 1 .. 8 channels
//     prepares a decoder (made at the next frame) and a 96-byte SE_ME_Audio_PCMMode (16 bits, the
//     record's rate and channels), which the next output carries as a changed header (event 3, value 1).
//     Any other record, or a decoder that cannot be made, raises event 15 (value 4) once; the frames that
//     follow are consumed without sound until the next header.
//   - Each frame is decoded into 1024 x channels 16-bit sample frames behind the ones already gathered in
//     the output sample; a frame that fails to decode becomes as much silence. Once 16384 bytes or more
//     are gathered (four stereo frames, eight mono ones; the sample grows when more channels need it),
//     the output goes on with the start time of its first frame and the end time of its last.
//   - An input without data (the header sample, an end-of-stream sample) sends what has been gathered;
//     end of stream is carried to the output.
// Flush (command 5) drops what has been gathered.
//
// Events: 3 (0) new format, 3 (1) PCM mode attached, 15 (4) no decoder for the stream; the framework's.
#pragma once

#include <atomic>

#include "MediaEngine/Codecs/AacAdapter.h"
#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/Codecs/DecoderFilter.h"
#include "MediaEngine/MediaFormats.h"

class SE_TatvikAACDecoder : public SE_DecoderFilter<SE_ME_AudioStreamRecord, SE_PrefaultedOutputPort> {
 public:
  explicit SE_TatvikAACDecoder(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  static constexpr SE_ME_TypeIndexE kGetAudioRecord = static_cast<SE_ME_TypeIndexE>(0x4000004);  // get, 152 bytes
  static constexpr SE_ME_TypeIndexE kSetAudioRecord = static_cast<SE_ME_TypeIndexE>(0x4000001);  // set, 152 bytes
  static constexpr SE_ME_BufferReqts TatvikAACDecoderInputBufferReqts{2, 4096, 0, 1, 0};
  // The renderer holds the link's samples until one second of sound waits (its initial fill), so the link
  // has room for a second at the highest rate with one frame per sample (eight channels), plus the sample
  // being gathered and one in hand-over.
  static constexpr uint32_t kOutputSamples = (SE_Codecs::kMaxAudioRate + 1023) / 1024 + 2;
  static constexpr SE_ME_BufferReqts TatvikAACDecoderOutputBufferReqts{kOutputSamples, 16384, 96, 1, 0};
  // Bytes gathered before an output sample goes on.
  static constexpr uint32_t kGatherBytes = 0x4000;

  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

 protected:
  ~SE_TatvikAACDecoder() override;

  SE::SE_Result ProcessBuffer(ISE_MediaSample** in, ISE_MediaSample** out) override;
  // The state as SE_DecoderFilter; flush drops what has been gathered.
  SE::SE_Result CommandHandler(ECommand command) override;
  SE::SE_Result OnProcessingStop() override;
  void GetThreadReqts(SE_ME_ThreadReqts& reqts) override {
    reqts.noThread = 0;
    reqts.priority = 4;
  }

 private:
  void TakeHeader(ISE_MediaSample* in);
  void ClearGathered();
  void ReleaseDecoder();
  // Marks the stream unusable (event 15, value 4) once per header.
  void Unusable();
  // Sends what has been gathered (possibly nothing) on out.
  void SendGathered(ISE_MediaSample* in, ISE_MediaSample* out);

  std::atomic<bool> m_flushRequested{false};
  SE_ME_Audio_PCMMode m_pcmMode;
  bool m_decoderReady = false;
  bool m_unusable = false;
  bool m_unusableReported = false;
  SE_aacd_InitRecord m_initRecord;
  SE_aacd_DecodeRecord m_decodeRecord;
  void* m_decoder = nullptr;
  uint32_t m_bytesPerFrame = 0;
  uint32_t m_pcmByteRate = 0;
  uint32_t m_frames = 0;
  uint32_t m_decodeMs = 0;
  // What the current output sample has gathered.
  uint32_t m_gathered = 0;
  bool m_haveStart = false;
  uint32_t m_gatheredStart = 0;
  uint32_t m_gatheredStop = 0;
};
