/*
 * Decodes Windows Media Audio packets to interleaved 16-bit PCM through libavcodec, behind a
 * C-style interface whose calls share one caller-owned record. Create places the decoder object in
 * memory from the caller's allocator, Init opens the codec, and Decode moves a small state machine
 * between wanting input, decoding and handing out PCM. Init must have succeeded before Decode is
 * called, because Decode uses the codec context and channel count without checking them. Progress
 * is reported in produced and needsInput, not in the return value.
 */
#include "MediaEngine/Codecs/WmaAdapter.h"

#include <algorithm>
#include <new>

#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/Codecs/LibavSupport.h"

using namespace SE_Codecs;

namespace {

// The decode states the adapter steps through.
enum WmaState : int32_t { kDone = 0, kInputWanted = 1, kDecode = 2, kPcmReady = 3 };

struct WmaDecoder {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  WmaState state = kInputWanted;
  bool draining = false;
  uint32_t ready = 0;      // sample frames of the current frame not yet handed out
  uint32_t taken = 0;      // sample frames of the current frame handed out
  uint32_t channels = 0;
  SE_WMAFreeFn free = nullptr;
  ~WmaDecoder() {
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

void Destroy(WmaDecoder* d) {
  if (!d) return;
  // The free function is stored inside the object, so it is copied out before the destructor ends
  // that object's life.
  SE_WMAFreeFn free = d->free;
  d->~WmaDecoder();
  free(d);
}

}  // namespace

int32_t wmadec_SM_API_Create(SE_WMAAdapterRecord* rec) {
  if (!rec || !rec->alloc || !rec->free) return 1;
  void* mem = rec->alloc(sizeof(WmaDecoder));
  if (!mem) return 1;
  auto* d = new (mem) WmaDecoder;
  d->free = rec->free;
  d->frame = av_frame_alloc();
  if (!d->frame) {
    Destroy(d);
    return 1;
  }
  rec->handle = d;
  return 0;
}

int32_t wmadec_SM_API_Init(SE_WMAAdapterRecord* rec) {
  if (!rec) return 1;
  auto* d = static_cast<WmaDecoder*>(rec->handle);
  const SE_WMAStreamFormat* f = rec->format;
  // Each refusal deletes the decoder and clears the handle, so a later Delete gets null and does
  // nothing.
  if (!d || !f || f->channels == 0 || f->channels > kMaxWmaChannels || f->samplesPerSec == 0 ||
      f->samplesPerSec > kMaxAudioRate || f->blockAlign == 0) {
    Destroy(d);
    rec->handle = nullptr;
    return 1;
  }
  SE_DecoderParams p;
  p.id = f->formatTag == kWmaV1Tag ? AV_CODEC_ID_WMAV1 : AV_CODEC_ID_WMAV2;
  p.extraData = f->extraData;
  p.extraDataSize = f->extraData ? std::min(f->extraDataLength, kWmaMaxExtraData) : 0;
  p.channels = f->channels;
  p.sampleRate = f->samplesPerSec;
  p.blockAlign = f->blockAlign;
  // The product is formed in 64 bits because 536870912 bytes per second times 8 would wrap to 0 in
  // 32 bits; larger results are capped at 0x7fffffff.
  p.bitRate = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(f->avgBytesPerSec) * 8, 0x7fffffff));
  d->ctx = SE_OpenDecoder(p);
  if (!d->ctx) {
    Destroy(d);
    rec->handle = nullptr;
    return 1;
  }
  d->channels = f->channels;
  d->state = kInputWanted;
  d->ready = d->taken = 0;
  return 0;
}

int32_t wmadec_SM_API_Decode(SE_WMAAdapterRecord* rec) {
  if (!rec) return 1;
  rec->produced = 0;
  auto* d = static_cast<WmaDecoder*>(rec->handle);
  if (!d) return 1;
  if (d->state == kInputWanted && (!rec->input || !rec->inputLength)) {
    if (!rec->endOfStream || d->draining) {
      rec->needsInput = 1;
      return 1;
    }
    // A null packet tells libavcodec that no more input follows, so the receive calls below return
    // the held-back sound until AVERROR_EOF.
    avcodec_send_packet(d->ctx, nullptr);
    d->draining = true;
    rec->needsInput = 0;
    d->state = kDecode;
  }
  if (d->state == kInputWanted) {
    AVPacket* pkt = SE_MakePacket(rec->input, rec->inputLength, AV_NOPTS_VALUE);
    if (!pkt) return 1;
    const int r = avcodec_send_packet(d->ctx, pkt);
    av_packet_free(&pkt);
    if (r < 0) return 1;
    rec->needsInput = 0;
    d->state = kDecode;
  }
  // Runs until a frame with samples is ready or the decoder wants input; a frame without samples
  // loops back to receive the next one.
  for (bool pcm = false; !pcm;) {
    switch (d->state) {
      case kDone:
        return 1;
      case kInputWanted:
        rec->needsInput = 1;
        return 1;
      case kDecode: {
        av_frame_unref(d->frame);
        const int r = avcodec_receive_frame(d->ctx, d->frame);
        if (r == AVERROR_EOF) {
          avcodec_flush_buffers(d->ctx);  // drained: ready for a new stream
          d->state = kInputWanted;
          rec->needsInput = 1;
          return 1;
        }
        if (r == AVERROR(EAGAIN)) {
          d->state = kInputWanted;
        } else if (r < 0) {
          return 1;  // a damaged frame: the next call finds the decoder wanting input
        } else {
          d->ready = static_cast<uint32_t>(std::max(d->frame->nb_samples, 0));
          d->taken = 0;
          d->state = d->ready ? kPcmReady : kDecode;
        }
        break;
      }
      case kPcmReady:
        pcm = true;
        break;
    }
  }
  const uint32_t frameBytes = d->channels * 2;
  // Only whole sample frames are copied. With stereo, 2048 ready and 6000 bytes of room, 1500 go
  // out as 6000 bytes and the other 548 wait for the next call, which starts at taken = 1500. Init
  // refuses zero channels, so the divisor is not zero.
  const uint32_t count = std::min(d->ready, rec->room / frameBytes);
  if (!rec->output || !SE_WritePcm16(d->frame, d->taken, count, d->channels, reinterpret_cast<int16_t*>(rec->output)))
    return 1;
  d->taken += count;
  d->ready -= count;
  if (d->ready == 0) d->state = kDecode;
  rec->produced = count * frameBytes;
  return 1;
}

void wmadec_SM_API_Delete(void* handle) { Destroy(static_cast<WmaDecoder*>(handle)); }
