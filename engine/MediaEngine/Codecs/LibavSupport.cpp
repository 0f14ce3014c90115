/*
 * Wraps the libavcodec and libswscale calls a decoder adapter needs on either side of decoding.
 * SE_OpenDecoder gives the context, SE_MakePacket or SE_RefillPacket wraps each input, and decoded
 * frames go to SE_WritePcm16 for sound or SE_PictureConverter::Convert for pictures. The free
 * functions share no state but the flag in SE_LibavInit. The converter keeps a scaler context and
 * a scratch buffer from call to call, so one object must not be used by two threads at once.
 * Failed libav calls come back as null or false.
 */
#include "MediaEngine/Codecs/LibavSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace SE_Codecs {

void SE_LibavInit() {
  static std::once_flag once;
  // The log level is process-wide while decoders may be opened on several threads, so call_once
  // lets one of them set it and makes the others wait.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

AVCodecContext* SE_OpenDecoder(const SE_DecoderParams& p) {
  SE_LibavInit();
  const AVCodec* codec = avcodec_find_decoder(p.id);
  if (!codec) return nullptr;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return nullptr;
  if (p.extraData && p.extraDataSize) {
    // The codec may read past the end of the extra data, hence the zeroed padding. The block has
    // to come from libav's allocator because avcodec_free_context frees it along with the context.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(p.extraDataSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!ctx->extradata) {
      avcodec_free_context(&ctx);
      return nullptr;
    }
    std::memcpy(ctx->extradata, p.extraData, p.extraDataSize);
    // The size leaves out the padding, or the codec would take the zero bytes for configuration
    // data.
    ctx->extradata_size = static_cast<int>(p.extraDataSize);
  }
  // A zero field is skipped so that libavcodec's own default stands.
  if (p.width) ctx->width = static_cast<int>(p.width);
  if (p.height) ctx->height = static_cast<int>(p.height);
  if (p.channels) av_channel_layout_default(&ctx->ch_layout, static_cast<int>(p.channels));
  if (p.sampleRate) ctx->sample_rate = static_cast<int>(p.sampleRate);
  if (p.blockAlign) ctx->block_align = static_cast<int>(p.blockAlign);
  if (p.bitRate) ctx->bit_rate = p.bitRate;
  // One picture out per packet in, on this thread: no frame threading, no extra threads.
  ctx->thread_count = 1;
  ctx->thread_type = 0;
  // Packet times are in milliseconds: a pts of 40 means 0.040 s.
  ctx->pkt_timebase = AVRational{1, 1000};
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return nullptr;
  }
  return ctx;
}

AVPacket* SE_MakePacket(const uint8_t* data, uint32_t n, int64_t pts) {
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return nullptr;
  // An n above INT32_MAX turns negative in the cast, and av_new_packet refuses it.
  if (av_new_packet(pkt, static_cast<int>(n)) < 0) {  // zeroes the padding
    av_packet_free(&pkt);
    return nullptr;
  }
  if (n) std::memcpy(pkt->data, data, n);
  pkt->pts = pts;
  // Inputs bring a presentation time but no decoding time, so dts is marked unknown rather than
  // given a made-up value.
  pkt->dts = AV_NOPTS_VALUE;
  return pkt;
}

// The packet is taken by reference so that one made here on first use stays with the caller. On
// failure it may be left without data, but it is still valid to refill or free.
AVPacket* SE_RefillPacket(AVPacket*& packet, const uint8_t* data, uint32_t n, int64_t pts) {
  if (!packet && !(packet = av_packet_alloc())) return nullptr;
  AVPacket* pkt = packet;
  const size_t room = static_cast<size_t>(n) + AV_INPUT_BUFFER_PADDING_SIZE;
  // A decoder that still references the old input makes the buffer unwritable; overwriting it then
  // would corrupt data being decoded, so the other branch drops this reference and takes a new
  // buffer.
  if (pkt->buf && av_buffer_is_writable(pkt->buf) && pkt->buf->size >= room && n <= INT32_MAX) {
    // Only this packet holds the buffer: the decoder has let go of the previous input.
    av_packet_free_side_data(pkt);
    pkt->data = pkt->buf->data;
    pkt->size = static_cast<int>(n);
    // A shorter input leaves bytes of the longer one behind it: after 1000 bytes, a 600-byte input
    // would be followed by old data from offset 600 on.
    std::memset(pkt->data + n, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    pkt->flags = 0;
    pkt->duration = 0;
    pkt->pos = -1;
  } else {
    av_packet_unref(pkt);
    // Half as much again as this input asks for, so a stream whose frames grow (the next larger key
    // frame) stops replacing the buffer after a few of them instead of with every new largest one.
    const size_t grown = static_cast<size_t>(n) + n / 2;
    // For n = 1000 this asks for 1500 bytes. The cap keeps the value within int, and the test
    // below refuses an n that the capped buffer could not hold.
    const int make = static_cast<int>(std::min<size_t>(grown, INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE));
    if (n > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE || av_new_packet(pkt, make) < 0) return nullptr;
    pkt->size = static_cast<int>(n);
    // av_new_packet zeroed the padding behind the enlarged size (offset 1500 for n = 1000), so the
    // bytes right behind the real input need clearing too.
    std::memset(pkt->data + n, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  }
  if (n) std::memcpy(pkt->data, data, n);
  pkt->pts = pts;
  pkt->dts = AV_NOPTS_VALUE;
  return pkt;
}

namespace {

inline int16_t FloatToS16(float x) {
  // Full scale is asymmetric: 1.0 gives 32768 and is clipped to 32767, while -1.0 gives -32768 and
  // fits.
  const long v = std::lrintf(x * 32768.0f);
  return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
}

template <typename Read>
void Interleave(const AVFrame* f, uint32_t first, uint32_t count, uint32_t outCh, int16_t* dst, bool planar,
                Read read) {
  const uint32_t inCh = static_cast<uint32_t>(f->ch_layout.nb_channels);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t s = first + i;
    for (uint32_t c = 0; c < outCh; ++c) {
      // The modulo repeats channels when more are wanted than decoded: mono to stereo reads
      // channel 0 twice. With six decoded and two wanted, channels 0 and 1 are taken without
      // mixing.
      const uint32_t from = c % inCh;
      const uint8_t* base = planar ? f->extended_data[from] : f->extended_data[0];
      // Planar sound has one array per channel, indexed by sample. Packed sound has one array:
      // sample 5 of channel 1 in stereo is at index 5 * 2 + 1 = 11.
      const size_t index = planar ? s : static_cast<size_t>(s) * inCh + from;
      dst[static_cast<size_t>(i) * outCh + c] = read(base, index);
    }
  }
}

}  // namespace

bool SE_WritePcm16(const AVFrame* f, uint32_t first, uint32_t count, uint32_t outChannels, int16_t* dst) {
  if (!f || !dst || outChannels == 0 || f->ch_layout.nb_channels <= 0) return false;
  // The sum is made in 64 bits so that a large first cannot wrap around and pass the test.
  if (static_cast<uint64_t>(first) + count > static_cast<uint64_t>(std::max(f->nb_samples, 0))) return false;
  const AVSampleFormat fmt = static_cast<AVSampleFormat>(f->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  auto rdFloat = [](const uint8_t* b, size_t i) {
    float v;
    std::memcpy(&v, b + i * sizeof(float), sizeof v);
    return FloatToS16(v);
  };
  auto rdS16 = [](const uint8_t* b, size_t i) {
    int16_t v;
    std::memcpy(&v, b + i * sizeof(int16_t), sizeof v);
    return v;
  };
  auto rdS32 = [](const uint8_t* b, size_t i) {
    int32_t v;
    std::memcpy(&v, b + i * sizeof(int32_t), sizeof v);
    // Keeps the upper 16 bits, without rounding.
    return static_cast<int16_t>(v >> 16);
  };
  // Planar formats are mapped to their packed twin, so each case serves both layouts; the planar
  // flag picks the addressing in Interleave.
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_FLT:
      Interleave(f, first, count, outChannels, dst, planar, rdFloat);
      return true;
    case AV_SAMPLE_FMT_S16:
      Interleave(f, first, count, outChannels, dst, planar, rdS16);
      return true;
    case AV_SAMPLE_FMT_S32:
      Interleave(f, first, count, outChannels, dst, planar, rdS32);
      return true;
    default:
      return false;
  }
}

uint32_t SE_BytesPerPixel(SE_PixelLayout layout) {
  switch (layout) {
    case SE_PixelLayout::BGRA32:
    case SE_PixelLayout::RGBA32:
      return 4;
    case SE_PixelLayout::RGB565:
    case SE_PixelLayout::RGB555:
      return 2;
    case SE_PixelLayout::BGR24:
      return 3;
    case SE_PixelLayout::I420:
      return 0;
  }
  return 0;
}

namespace {

AVPixelFormat AvFormatOf(SE_PixelLayout layout) {
  switch (layout) {
    case SE_PixelLayout::BGRA32:
      return AV_PIX_FMT_BGRA;
    case SE_PixelLayout::RGBA32:
      return AV_PIX_FMT_RGBA;
    case SE_PixelLayout::RGB565:
      return AV_PIX_FMT_RGB565LE;
    case SE_PixelLayout::RGB555:
      return AV_PIX_FMT_RGB555LE;
    case SE_PixelLayout::BGR24:
      return AV_PIX_FMT_BGR24;
    case SE_PixelLayout::I420:
      return AV_PIX_FMT_YUV420P;
  }
  return AV_PIX_FMT_NONE;
}

}  // namespace

SE_PictureConverter::~SE_PictureConverter() { sws_freeContext(m_sws); }

bool SE_PictureConverter::Convert(const AVFrame* f, uint32_t srcX, uint32_t srcW, uint32_t srcH,
                                  SE_PixelLayout layout, uint32_t dstW, uint32_t dstH, uint8_t* dst,
                                  uint32_t dstStride, size_t dstCapacity) {
  // An odd srcX would fall between two chroma samples of a horizontally halved plane.
  if (!f || !dst || srcW == 0 || srcH == 0 || dstW == 0 || dstH == 0 || (srcX & 1)) return false;
  const size_t bpp = SE_BytesPerPixel(layout);
  const size_t rowBytes = bpp * dstW;
  if (layout != SE_PixelLayout::I420 && dstStride < rowBytes) return false;
  // Chroma sizes round up: a 5 x 3 I420 picture has 3 x 2 chroma planes and needs 15 + 2 * 6 = 27
  // bytes. For packed layouts the last row counts its pixels but not its stride gap, so a buffer
  // ending right after the last pixel is accepted.
  const size_t cw = (dstW + 1) / 2, ch = (dstH + 1) / 2;
  const size_t needed = layout == SE_PixelLayout::I420 ? static_cast<size_t>(dstW) * dstH + 2 * cw * ch
                                                       : static_cast<size_t>(dstH - 1) * dstStride + rowBytes;
  if (needed > dstCapacity) return false;
  if (f->width <= 0 || f->height <= 0) return false;
  if (static_cast<uint64_t>(srcX) + srcW > static_cast<uint64_t>(f->width) || srcH > static_cast<uint32_t>(f->height))
    return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  // The code below finds columns by whole bytes per plane, which hardware surfaces and bitstream
  // formats do not allow.
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR))
    return false;
  const AVPixelFormat out = AvFormatOf(layout);
  // The ffmpeg program's default scaler flags, so that a plain conversion gives its pixels.
  m_sws = sws_getCachedContext(m_sws, static_cast<int>(srcW), static_cast<int>(srcH),
                               static_cast<AVPixelFormat>(f->format), static_cast<int>(dstW),
                               static_cast<int>(dstH), out, SWS_BICUBIC, nullptr, nullptr, nullptr);
  // When the shape changes, sws_getCachedContext frees the old context itself, so after a failure
  // m_sws is null and no stale pointer remains.
  if (!m_sws) return false;
  const uint8_t* src[4] = {nullptr, nullptr, nullptr, nullptr};
  int srcStride[4] = {0, 0, 0, 0};
  for (int p = 0; p < 4 && f->data[p]; ++p) {
    // Byte step of this plane and whether it holds chroma (subsampled horizontally).
    uint32_t step = 1;
    bool chroma = false;
    for (int c = 0; c < desc->nb_components; ++c) {
      if (desc->comp[c].plane != p) continue;
      step = std::max<uint32_t>(step, static_cast<uint32_t>(desc->comp[c].step));
      chroma = chroma || c == 1 || c == 2;
    }
    // With srcX = 6 and 4:2:0 chroma the column is 3. Separate U and V planes have step 1 and
    // start at byte 3; an interleaved UV plane has step 2 and starts at byte 6.
    const uint32_t column = chroma ? (srcX >> desc->log2_chroma_w) : srcX;
    src[p] = f->data[p] + static_cast<size_t>(column) * step;
    srcStride[p] = f->linesize[p];
  }
  uint8_t* dstPlanes[4] = {dst, nullptr, nullptr, nullptr};
  int dstStrides[4] = {static_cast<int>(dstStride), 0, 0, 0};
  if (layout == SE_PixelLayout::I420) {
    // Each plane in the scratch buffer with room behind every row, then packed into dst.
    const size_t ys = (dstW + 63) & ~size_t{63}, cs = (cw + 63) & ~size_t{63};
    // Resized before the plane pointers are taken, since growing the vector may move its storage.
    m_scratch.resize(ys * dstH + 2 * cs * ch + kSlack);
    dstPlanes[0] = m_scratch.data();
    dstPlanes[1] = dstPlanes[0] + ys * dstH;
    dstPlanes[2] = dstPlanes[1] + cs * ch;
    dstStrides[0] = static_cast<int>(ys);
    dstStrides[1] = dstStrides[2] = static_cast<int>(cs);
    if (sws_scale(m_sws, src, srcStride, 0, static_cast<int>(srcH), dstPlanes, dstStrides) != static_cast<int>(dstH))
      return false;
    uint8_t* out = dst;
    for (size_t y = 0; y < dstH; ++y, out += dstW) std::memcpy(out, dstPlanes[0] + y * ys, dstW);
    for (int p = 1; p < 3; ++p)
      for (size_t y = 0; y < ch; ++y, out += cw) std::memcpy(out, dstPlanes[p] + y * cs, cw);
    return true;
  }
  if (dstCapacity >= needed + kSlack)
    return sws_scale(m_sws, src, srcStride, 0, static_cast<int>(srcH), dstPlanes, dstStrides) == static_cast<int>(dstH);
  // Too little room behind the picture: through the scratch buffer.
  m_scratch.resize(needed + kSlack);
  dstPlanes[0] = m_scratch.data();
  if (sws_scale(m_sws, src, srcStride, 0, static_cast<int>(srcH), dstPlanes, dstStrides) != static_cast<int>(dstH))
    return false;
  // The scratch picture uses the same stride as dst, so row offsets match. Copying rowBytes per
  // row leaves the gaps between the caller's rows untouched.
  for (size_t y = 0; y < dstH; ++y) std::memcpy(dst + y * dstStride, m_scratch.data() + y * dstStride, rowBytes);
  return true;
}

}  // namespace SE_Codecs
