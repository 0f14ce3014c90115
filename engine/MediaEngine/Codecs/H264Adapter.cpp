#include "MediaEngine/Codecs/H264Adapter.h"

#include <new>
#include <vector>

#include "MediaEngine/Codecs/LibavSupport.h"

using namespace SE_Codecs;

namespace {

// Pictures held beyond this are dropped oldest first (libavcodec never holds more than its reorder depth).
constexpr size_t kMaxPending = 32;

struct H264Decoder {
  AVCodecContext* ctx = nullptr;
  SE_PixelLayout layout = SE_PixelLayout::BGRA32;
  SE_PictureConverter converter;
  // Pictures taken from libavcodec, oldest first: a ring of kMaxPending places.
  AVFrame* pending[kMaxPending] = {};
  size_t first = 0;
  size_t count = 0;
  // Emptied frames kept for the next pictures, and the packet kept for the next input, so that decoding
  // allocates nothing once it runs.
  std::vector<AVFrame*> spare;
  AVPacket* packet = nullptr;
  SE_h264d_FreeFn free = nullptr;

  // Picture times. Each input's time goes in as both the packet's presentation and decoding time, so a
  // picture libavcodec releases carries two: its own frame's (pts) and that of the input that released it
  // (pkt_dts). Streams whose times are presentation times want the first. Streams muxed with decoding
  // times (the ffmpeg program's ASF writer stores those) want the second: the decoder holds pictures back
  // by the stream's reorder depth, so the input that releases a picture carries its presentation time,
  // while its own frame's time would put each reference picture behind the B-pictures shown before it.
  // Presentation times go backwards at input wherever frames are reordered, decoding times never do; and
  // in output order it is the other way round, counted as libavcodec's best-effort time does. Pictures
  // that the end of stream releases have no releasing input and follow the last one a frame's step later.
  int64_t lastInput = AV_NOPTS_VALUE;
  bool inputsWentBack = false;
  int64_t lastOwn = AV_NOPTS_VALUE;
  int64_t lastReleasing = AV_NOPTS_VALUE;
  uint32_t faultyOwn = 0;
  uint32_t faultyReleasing = 0;
  int64_t lastOut = AV_NOPTS_VALUE;
  int64_t step = 0;
  bool timesEnded = false;  // the stream ended: the times start again once its last pictures are out

  void NoteInput(int64_t t) {
    if (lastInput != AV_NOPTS_VALUE && t < lastInput) inputsWentBack = true;
    lastInput = t;
  }

  void ResetTimes() {
    lastInput = lastOwn = lastReleasing = lastOut = AV_NOPTS_VALUE;
    inputsWentBack = false;
    faultyOwn = faultyReleasing = 0;
    step = 0;
    timesEnded = false;
  }

  // The presentation time of picture f (see above), or AV_NOPTS_VALUE.
  int64_t PictureTime(const AVFrame* f) {
    const int64_t own = f->pts;
    const int64_t releasing = f->pkt_dts;
    if (own != AV_NOPTS_VALUE) {
      if (lastOwn != AV_NOPTS_VALUE && own <= lastOwn) ++faultyOwn;
      lastOwn = own;
    }
    if (releasing != AV_NOPTS_VALUE) {
      if (lastReleasing != AV_NOPTS_VALUE && releasing <= lastReleasing) ++faultyReleasing;
      lastReleasing = releasing;
    }
    const bool decodingTimes =
        faultyOwn > faultyReleasing || (faultyOwn == faultyReleasing && !inputsWentBack);
    int64_t t = own;
    if (decodingTimes) {
      if (releasing != AV_NOPTS_VALUE) {
        t = releasing;
      } else if (lastOut != AV_NOPTS_VALUE) {
        t = lastOut + (step > 0 ? step : 1);
      }
    } else if (t == AV_NOPTS_VALUE) {
      t = releasing;
    }
    if (t != AV_NOPTS_VALUE) {
      if (lastOut != AV_NOPTS_VALUE && t > lastOut) step = t - lastOut;
      lastOut = t;
    }
    return t;
  }

  ~H264Decoder() {
    while (count) av_frame_free(&Pop());
    for (AVFrame* f : spare) av_frame_free(&f);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }

  AVFrame*& Pop() {
    AVFrame*& f = pending[first];
    first = (first + 1) % kMaxPending;
    --count;
    return f;
  }

  // An empty frame: a spare one, or a new one.
  AVFrame* TakeFrame() {
    if (spare.empty()) return av_frame_alloc();
    AVFrame* f = spare.back();
    spare.pop_back();
    return f;
  }

  // Empties f and keeps it for a later picture (a bounded number; the rest are freed).
  void GiveBack(AVFrame* f) {
    av_frame_unref(f);
    if (spare.size() < kMaxPending + 1) {
      spare.push_back(f);
    } else {
      av_frame_free(&f);
    }
  }

  // Takes every picture libavcodec has ready. Answers the first error other than "needs more input" and
  // "drained".
  int Collect() {
    for (;;) {
      AVFrame* f = TakeFrame();
      if (!f) return AVERROR(ENOMEM);
      const int r = avcodec_receive_frame(ctx, f);
      if (r < 0) {
        GiveBack(f);
        return (r == AVERROR(EAGAIN) || r == AVERROR_EOF) ? 0 : r;
      }
      if (count == kMaxPending) GiveBack(Pop());
      pending[(first + count) % kMaxPending] = f;
      ++count;
    }
  }
};

bool LayoutOf(uint32_t code, SE_PixelLayout& layout) {
  switch (code) {
    case 6:
      layout = SE_PixelLayout::BGRA32;
      return true;
    case 10:
      layout = SE_PixelLayout::RGB565;
      return true;
    case 11:
      layout = SE_PixelLayout::RGBA32;
      return true;
    default:
      return false;
  }
}

}  // namespace

void* SE_h264d_API_decoderInit(const SE_h264d_InitRecord* init, SE_h264d_AllocFn alloc, SE_h264d_FreeFn free) {
  if (!init || !alloc || !free) return nullptr;
  SE_PixelLayout layout;
  if (!LayoutOf(init->colourCode, layout)) return nullptr;
  void* mem = alloc(sizeof(H264Decoder));
  if (!mem) return nullptr;
  auto* d = new (mem) H264Decoder;
  d->spare.reserve(kMaxPending + 1);
  d->layout = layout;
  d->free = free;
  SE_DecoderParams p;
  p.id = AV_CODEC_ID_H264;
  p.extraData = init->extraData;
  p.extraDataSize = init->extraData ? init->extraDataSize : 0;
  d->ctx = SE_OpenDecoder(p);
  if (!d->ctx && p.extraDataSize) {
    p.extraData = nullptr;
    p.extraDataSize = 0;
    d->ctx = SE_OpenDecoder(p);
  }
  if (!d->ctx) {
    d->~H264Decoder();
    free(mem);
    return nullptr;
  }
  return d;
}

int32_t SE_h264d_API_decode(void* handle, SE_h264d_DecodeRecord* in, SE_h264d_DecodeRecord* out) {
  auto* d = static_cast<H264Decoder*>(handle);
  if (!d || !in || !out) return -1;
  out->picturePresent = 0;
  int result = 0;
  if (in->input && in->inputLength) {
    AVPacket* pkt = SE_RefillPacket(d->packet, in->input, in->inputLength, in->inputTime);
    if (!pkt) return -1;
    pkt->dts = in->inputTime;  // see PictureTime
    d->NoteInput(in->inputTime);
    int r = avcodec_send_packet(d->ctx, pkt);
    if (r == AVERROR(EAGAIN)) {  // full: take what it has, then the packet fits
      d->Collect();
      r = avcodec_send_packet(d->ctx, pkt);
    }
    if (r < 0) result = r;
    const int c = d->Collect();
    if (!result) result = c;
  }
  if (in->endOfStream) {
    avcodec_send_packet(d->ctx, nullptr);
    d->Collect();
    avcodec_flush_buffers(d->ctx);  // ready for a stream that follows
    d->timesEnded = true;
  }
  if (d->count) {
    AVFrame* f = d->Pop();
    const int64_t t = d->PictureTime(f);
    const uint64_t bpp = SE_BytesPerPixel(d->layout);
    const uint64_t need = bpp * out->width * out->height;
    const bool fits = out->output && out->width && out->height && need <= out->outputSize;
    if (fits && d->converter.Convert(f, 0, static_cast<uint32_t>(f->width), static_cast<uint32_t>(f->height),
                                     d->layout, out->width, out->height, out->output,
                                     static_cast<uint32_t>(bpp * out->width), out->outputSize)) {
      out->outputTime = t != AV_NOPTS_VALUE ? static_cast<uint32_t>(t) : in->inputTime;
      out->picturePresent = 1;
    } else if (!result) {
      result = -1;
    }
    d->GiveBack(f);
  }
  if (d->timesEnded && !d->count) d->ResetTimes();
  out->pendingPictures = static_cast<uint32_t>(d->count);
  return result < 0 ? result : 0;
}

void SE_h264d_API_decoderDeInit(void* handle) {
  auto* d = static_cast<H264Decoder*>(handle);
  if (!d) return;
  SE_h264d_FreeFn free = d->free;
  d->~H264Decoder();
  free(d);
}
