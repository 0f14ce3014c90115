// SE_WMADecoder: the media-chain component (role "wmadecoder") that turns the demultiplexer's Windows
// Media Audio frames into 16-bit PCM for the audio renderer.
//
// Ports: 0 input (frames; {2, 1536, 152, not here}), 1 output (PCM; SE_WMADecOutputPort). The output port
// does not negotiate: it makes the link {kLinkSamples samples of 16384 bytes, header 96} itself and hands it
// to the renderer's input port. Its own thread, priority 4.
//
// Data flow, on the component thread, one input and one output sample per step:
//   - An input whose header changed carries the demultiplexer's audio record (SE_ME_AudioStreamRecord).
//     The decoder is remade for it (WMA 2, or WMA 1 when the record's codec field is the tag 0x160) and
//     the output goes on without sound, carrying the 96-byte SE_ME_Audio_PCMMode (16 bits, the record's
//     channels and rate) as a changed header. A record the decoder cannot take leaves no decoder.
//   - A frame is decoded through the adapter (WmaAdapter.h) until the decoder wants the next input; the
//     PCM is written behind what the output already holds, the output growing in 32768-byte steps when
//     its room runs out. The output goes on with the input's times when it holds sound; a frame that
//     yields none (refused, damaged, or no decoder) gives no output.
//   - End of stream on the input drains the sound the decoder still holds into the output, which carries
//     end of stream and goes on even when empty.
// Events: the framework's only.
#pragma once

#include <atomic>

#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/Codecs/DecoderFilter.h"
#include "MediaEngine/Codecs/WmaAdapter.h"
#include "MediaEngine/MediaFormats.h"

// The WMA decoder's output port: makes its own link and hands it to the renderer. Each output sample holds
// the sound of one input (at least one whole frame, the sample growing when a superframe needs more), so the
// renderer, which holds the link's samples until one second of sound waits, needs as many samples as the
// most frames a second can bring: 2048-sample frames at 96 kHz (fewer at every lower rate), plus the sample
// being filled and one in hand-over.
class SE_WMADecOutputPort final : public SE_OwnLinkOutputPort {
 public:
  static constexpr uint32_t kLinkSamples = (SE_Codecs::kMaxAudioRate + 2047) / 2048 + 2;
  static constexpr SE_ME_BufferReqts kReqts{kLinkSamples, 98304, 96, 1, 0};
  static constexpr uint32_t kLinkSampleBytes = 0x4000;
  static constexpr uint32_t kLinkHeaderBytes = 96;

  explicit SE_WMADecOutputPort(ISE_Component* component)
      : SE_OwnLinkOutputPort(component, kReqts, SE_ME_LinkBuffer{kLinkSamples, kLinkSampleBytes, kLinkHeaderBytes}) {}
};

class SE_WMADecoder : public SE_DecoderFilter<SE_ME_AudioStreamRecord, SE_WMADecOutputPort> {
 public:
  explicit SE_WMADecoder(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  static constexpr SE_ME_TypeIndexE kGetAudioRecord = static_cast<SE_ME_TypeIndexE>(0x400000b);  // get, 152 bytes
  static constexpr SE_ME_TypeIndexE kSetAudioRecord = static_cast<SE_ME_TypeIndexE>(0x4000001);  // set, 152 bytes
  static constexpr SE_ME_BufferReqts kInputReqts{2, 1536, 152, 0, 0};
  // Step by which an output sample grows when its room runs out.
  static constexpr uint32_t kGrowBytes = 0x8000;
  // Decoding calls on one input that produce nothing before it is given up.
  static constexpr uint32_t kMaxIdleRounds = 16;

  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

 protected:
  ~SE_WMADecoder() override;

  SE::SE_Result ProcessBuffer(ISE_MediaSample** in, ISE_MediaSample** out) override;
  void GetThreadReqts(SE_ME_ThreadReqts& reqts) override {
    reqts.noThread = 0;
    reqts.priority = 4;
  }

 private:
  void TakeHeader(ISE_MediaSample* in);
  void DeleteDecoder();
  // Decodes one input (or, with drain, what the decoder still holds) into out behind the gathered bytes,
  // adding what it writes to gathered. False when out cannot grow.
  bool Decode(const uint8_t* data, uint32_t length, bool drain, ISE_MediaSample* out, uint32_t& gathered);

  SE_WMAStreamFormat m_format;
  uint8_t m_extraData[sizeof(SE_ME_AudioStreamRecord::extraData)] = {};
  SE_ME_Audio_PCMMode m_pcmMode;
  SE_WMAAdapterRecord m_adapter;
};
