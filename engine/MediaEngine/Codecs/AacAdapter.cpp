/*
 * Wraps libavcodec's AAC decoder so that a successful call turns one compressed frame into one PCM
 * frame of fixed size. Opening settles the rate and channel configuration and builds a new AAC-LC
 * config from them. Decoding refills a packet kept in the handle, takes the first frame that comes
 * out and discards the rest.
 */
#include "MediaEngine/Codecs/AacAdapter.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Base/Base.h"
#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/Codecs/LibavSupport.h"

using namespace SE_Codecs;

namespace {

struct AacDecoder {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;  // kept from one input to the next
  uint32_t channels = 0;
  // The libav free functions accept null pointers, so a decoder that was only partly built is
  // released the same way.
  ~AacDecoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }
};

}  // namespace

void* SE_aacd_API_decoderInit(const SE_aacd_InitRecord* init) {
  if (!init || init->channels == 0 || init->channels > kMaxAacChannels) return nullptr;
  uint32_t rate = init->sampleRate;
  uint32_t channelConfig = AacChannelConfigFor(init->channels);
  SE_AacConfig given;
  // The stream's own config wins only if it describes AAC-LC and agrees on the channel count;
  // otherwise the caller's values stand. For explicit SBR the parser hands back the core's object
  // type, so such a config can pass too, with the core's rate.
  if (init->extraData && ParseAacConfig(init->extraData, init->extraDataSize, given) && given.objectType == 2 &&
      AacChannelsOf(given.channelConfig) == init->channels) {
    rate = given.sampleRate;
    channelConfig = given.channelConfig;
  }
  // Seven channels end here, as no channel configuration stands for them.
  if (channelConfig == 0) return nullptr;
  uint8_t config[8];
  const uint32_t configBytes = BuildAacLcConfig(rate, channelConfig, config);
  if (!configBytes) return nullptr;
  std::unique_ptr<AacDecoder> d = SE_MakeUnique<AacDecoder>();
  if (!d) return nullptr;
  d->channels = init->channels;
  SE_DecoderParams p;
  p.id = AV_CODEC_ID_AAC;
  p.extraData = config;
  p.extraDataSize = configBytes;
  p.channels = init->channels;
  p.sampleRate = rate;
  d->ctx = SE_OpenDecoder(p);
  d->frame = av_frame_alloc();
  if (!d->ctx || !d->frame) return nullptr;
  return d.release();  // the caller's handle until SE_aacd_API_decoderDeInit
}

int32_t SE_aacd_API_decode(void* handle, SE_aacd_DecodeRecord* rec) {
  auto* d = static_cast<AacDecoder*>(handle);
  if (!d || !rec) return -1;
  rec->produced = 0;
  // The size is fixed by the opened channel count, not by what the frame turns out to hold, so
  // callers can reserve room in advance.
  const uint32_t frameBytes = kAacFrameSamples * d->channels * 2;
  if (!rec->output || rec->outputRoom < frameBytes || !rec->input || !rec->inputLength) return -1;
  AVPacket* pkt = SE_RefillPacket(d->packet, rec->input, rec->inputLength, AV_NOPTS_VALUE);
  if (!pkt) return -1;
  int r = avcodec_send_packet(d->ctx, pkt);
  if (r < 0) {
    // A decoder left holding output (it never should) is emptied so that it takes input again.
    while (avcodec_receive_frame(d->ctx, d->frame) == 0) av_frame_unref(d->frame);
    return -1;
  }
  r = avcodec_receive_frame(d->ctx, d->frame);
  if (r < 0) return -1;
  // The clamp keeps the write within the room checked above.
  const uint32_t samples = std::min<uint32_t>(static_cast<uint32_t>(d->frame->nb_samples), kAacFrameSamples);
  const bool ok = SE_WritePcm16(d->frame, 0, samples, d->channels, reinterpret_cast<int16_t*>(rec->output));
  // Anything more libavcodec has for this packet is not ours to give out.
  av_frame_unref(d->frame);
  while (avcodec_receive_frame(d->ctx, d->frame) == 0) av_frame_unref(d->frame);
  if (!ok) return -1;
  // A stereo frame of 960 samples writes 3840 bytes, and the remaining 256 of 4096 become silence.
  const uint32_t written = samples * d->channels * 2;
  std::memset(rec->output + written, 0, frameBytes - written);
  rec->produced = frameBytes;
  return 0;
}

void SE_aacd_API_decoderDeInit(void* handle) { std::unique_ptr<AacDecoder> ended(static_cast<AacDecoder*>(handle)); }
