/*
 * Decodes Windows Media Video frames through libavcodec and writes them as packed or planar
 * pictures, optionally split by columns into two planes. The caller goes through create, Init,
 * then Decode and GetOutput for each frame; Decode leaves the newest picture in the decoder object
 * and GetOutput converts it once. GetOutput checks the buffers and stores the output parameters,
 * which the colour conversion then reads from the same object. Two small source sizes are enlarged
 * to 320 x 240 by dedicated upscalers working in the caller's staging buffer, while other sizes
 * are cut or scaled by the converter.
 */
#include "MediaEngine/Codecs/WmvAdapter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/Codecs/LibavSupport.h"
#include "MediaEngine/Codecs/Upscale.h"

using namespace SE_Codecs;

namespace {

struct WmvDecoder {
  SE_WMVFreeFn free = nullptr;
  uint32_t fourcc = 0;
  AVCodecID id = AV_CODEC_ID_WMV3;
  uint32_t width = 0;
  uint32_t height = 0;
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  bool haveFrame = false;
  uint32_t outputFormat = kWMVOutputRGB565;
  // Output parameters of the GetOutput in progress.
  bool upscaleMode = false;
  uint32_t outWidth = 0;
  uint32_t outHeight = 0;
  uint32_t plane2Width = 0;
  // Borrowed from the caller's record in GetOutput and never freed here.
  uint8_t* staging = nullptr;
  uint32_t outputSize = 0;
  SE_PictureConverter converter;
  std::vector<uint8_t> whole;  // a whole picture before it is split into planes

  ~WmvDecoder() {
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

SE_PixelLayout LayoutOf(uint32_t format) {
  switch (format) {
    case kWMVOutputRGB24:
      return SE_PixelLayout::BGR24;
    case kWMVOutputRGB555:
      return SE_PixelLayout::RGB555;
    case kWMVOutputI420:
      return SE_PixelLayout::I420;
    default:
      return SE_PixelLayout::RGB565;
  }
}

// Converts the frame to a w x h picture: cut to it when the frame is at least as large, scaled otherwise.
bool ConvertFrame(WmvDecoder* d, SE_PixelLayout layout, uint32_t w, uint32_t h, uint8_t* dst, uint32_t stride,
                  size_t capacity) {
  const AVFrame* f = d->frame;
  const uint32_t fw = static_cast<uint32_t>(f->width);
  const uint32_t fh = static_cast<uint32_t>(f->height);
  // Both dimensions must be large enough for a cut: 160 x 128 decoded for 160 x 120 loses its last
  // 8 lines, while a frame that is wider but too low is scaled as a whole.
  if (fw >= w && fh >= h) return d->converter.Convert(f, 0, w, h, layout, w, h, dst, stride, capacity);
  return d->converter.Convert(f, 0, fw, fh, layout, w, h, dst, stride, capacity);
}

// Copies the columns of a packed 16-bit picture into the two planes.
void SplitColumns(const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst1, uint32_t width1, uint8_t* dst2) {
  // Each source row is cut at width1. For width 320 and width1 256, the first 512 bytes of a
  // 640-byte row go to the first plane and the other 128 to the second, with both planes packed
  // without row padding.
  const uint32_t width2 = width - width1;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * width * 2;
    std::memcpy(dst1 + static_cast<size_t>(y) * width1 * 2, s, static_cast<size_t>(width1) * 2);
    std::memcpy(dst2 + static_cast<size_t>(y) * width2 * 2, s + static_cast<size_t>(width1) * 2,
                static_cast<size_t>(width2) * 2);
  }
}

// Packs the enlarged 3-byte picture in the staging buffer into the output (split or not).
void PackEnlarged(WmvDecoder* d, uint8_t* dst, uint8_t* dst2) {
  // The staging buffer holds three areas in a row: source frame, work space and enlarged picture.
  // Both upscalers write to this same third area.
  const uint8_t* enlarged = d->staging + kWMVStagingFrameBytes + kWMVStagingWorkBytes;
  const uint32_t w1 = dst2 ? d->outWidth - d->plane2Width : d->outWidth;
  PackBgr24To565(enlarged, kUpscaleDstStride, 240, dst, w1, dst2, dst2 ? d->plane2Width : 0);
}

}  // namespace

// Checks the size and codec and allocates the object, but opens no codec context; until Init has
// done that, Decode returns 1.
void* wmvdec_SM_API_create(const SE_WMVInitRecord* init) {
  if (!init || !init->alloc || !init->free || !PictureSizeOk(init->width, init->height)) return nullptr;
  SE_LibavInit();
  AVCodecID id = AV_CODEC_ID_WMV3;
  switch (WmvKindOf(init->fourcc)) {
    case SE_WmvKind::WMV1:
      id = AV_CODEC_ID_WMV1;
      break;
    case SE_WmvKind::WMV2:
      id = AV_CODEC_ID_WMV2;
      break;
    case SE_WmvKind::WMV3:
      break;
  }
  if (!avcodec_find_decoder(id)) return nullptr;
  void* mem = init->alloc(sizeof(WmvDecoder));
  if (!mem) return nullptr;
  auto* d = new (mem) WmvDecoder;
  // Stored at once, because Delete releases the memory through it, also on the failure path below.
  d->free = init->free;
  d->id = id;
  d->fourcc = id == AV_CODEC_ID_WMV1 ? FourCC('W', 'M', 'V', '1')
              : id == AV_CODEC_ID_WMV2 ? FourCC('W', 'M', 'V', '2')
                                       : FourCC('W', 'M', 'V', '3');
  d->width = init->width;
  d->height = init->height;
  d->frame = av_frame_alloc();
  if (!d->frame) {
    wmvdec_SM_API_Delete(d);
    return nullptr;
  }
  return d;
}

int32_t wmvdec_SM_API_Init(void** handle, SE_WMVInitRecord* init) {
  if (!handle || !*handle || !init) return 1;
  auto* d = static_cast<WmvDecoder*>(*handle);
  if (init->outputFormat > kWMVOutputI420) return 5;
  // Whole macroblocks: a 120-line picture is decoded as 128 lines (the extra lines are cut again).
  const uint32_t height = d->height == 120 ? 128 : d->height;
  SE_DecoderParams p;
  p.id = d->id;
  p.extraData = init->sequenceHeader;
  p.extraDataSize = init->sequenceHeader ? init->sequenceHeaderLength : 0;
  p.width = d->width;
  p.height = height;
  // Dropping the old context lets Init be repeated on one handle. If opening then fails, ctx stays
  // null, Decode refuses to run, and the handle still belongs to the caller, who must delete it.
  avcodec_free_context(&d->ctx);
  d->ctx = SE_OpenDecoder(p);
  if (!d->ctx) return 1;
  d->outputFormat = init->outputFormat;
  d->haveFrame = false;
  return 0;
}

int32_t wmvdec_SM_API_Decode(void* handle, SE_WMVAdapterRecord* rec) {
  auto* d = static_cast<WmvDecoder*>(handle);
  if (!d || !d->ctx || !rec) return 1;
  rec->flags = 0;
  if (!rec->input || !rec->inputLength) return 1;
  AVPacket* pkt = SE_MakePacket(rec->input, rec->inputLength, AV_NOPTS_VALUE);
  if (!pkt) return 1;
  int r = avcodec_send_packet(d->ctx, pkt);
  if (r == AVERROR(EAGAIN)) {
    // Full: a picture nobody fetched is dropped so that the frame can go in.
    while (avcodec_receive_frame(d->ctx, d->frame) == 0) av_frame_unref(d->frame);
    r = avcodec_send_packet(d->ctx, pkt);
  }
  av_packet_free(&pkt);
  if (r < 0) return 1;
  // One picture out per frame in; should the decoder give more, the newest one counts.
  bool got = false;
  for (;;) {
    // avcodec_receive_frame clears the frame it is given even when it has nothing to return, so
    // each try uses a new one. The last picture would otherwise be lost on the call that ends the
    // loop.
    AVFrame* next = av_frame_alloc();
    if (!next) break;
    if (avcodec_receive_frame(d->ctx, next) < 0) {
      av_frame_free(&next);
      break;
    }
    av_frame_free(&d->frame);
    d->frame = next;
    got = true;
  }
  if (!d->frame) d->frame = av_frame_alloc();
  // Set afresh for each accepted packet, so GetOutput cannot return an older picture when this
  // packet produced none.
  d->haveFrame = got && d->frame;
  if (!d->haveFrame) return 1;
  if (d->frame->key_frame) rec->flags |= 1;
  return 0;
}

int32_t wmvdec_SM_API_GetOutput(void* handle, SE_WMVAdapterRecord* rec) {
  auto* d = static_cast<WmvDecoder*>(handle);
  if (!d || !rec || !d->haveFrame || !rec->output || !rec->staging || !PictureSizeOk(rec->width, rec->height))
    return 1;
  // Cleared before the remaining checks, so a picture can be fetched at most once, even if the
  // call then fails.
  d->haveFrame = false;
  d->outWidth = rec->width;
  d->outHeight = rec->height;
  d->plane2Width = rec->plane2 ? rec->plane2Width : 0;
  // Keeps the first plane at least one column wide; a larger second plane would make the unsigned
  // width1 below wrap.
  if (d->plane2Width >= rec->width) return 1;
  d->staging = rec->staging;
  d->upscaleMode = false;
  // The output must hold the picture: 16-bit pixels for the planes and the upscaled forms.
  const uint64_t bpp = d->outputFormat == kWMVOutputI420 ? 0 : SE_BytesPerPixel(LayoutOf(d->outputFormat));
  const uint64_t width1 = rec->width - d->plane2Width;
  // For 320 x 240, RGB565 needs 153600 bytes and I420 needs 115200. With a 64-column second plane,
  // RGB565 needs 256 x 240 x 2 = 122880 bytes in the first plane and 30720 in the second.
  const uint64_t need1 = bpp ? bpp * width1 * rec->height : static_cast<uint64_t>(rec->width) * rec->height * 3 / 2;
  if (rec->outputSize < need1) return 1;
  if (d->plane2Width && rec->plane2Size < 2ull * d->plane2Width * rec->height) return 1;
  d->outputSize = rec->outputSize;
  const uint32_t fw = static_cast<uint32_t>(d->frame->width);
  const uint32_t fh = static_cast<uint32_t>(d->frame->height);
  const bool to320x240 = rec->width == 320 && rec->height == 240 && d->outputFormat == kWMVOutputRGB565;
  uint8_t* plane2 = d->plane2Width ? rec->plane2 : nullptr;
  if (to320x240 && fw == 160 && (fh == 120 || fh == 128)) {
    // Fetched into the staging buffer as 3-byte pixels, then enlarged.
    if (!d->converter.Convert(d->frame, 0, 160, 120, SE_PixelLayout::BGR24, 160, 120, d->staging, kUpscaleSrcStride,
                              kWMVStagingFrameBytes))
      return 1;
    Tavra_Upscale(d->staging, d->staging + kWMVStagingFrameBytes + kWMVStagingWorkBytes, 160, 120, 320, 240);
    PackEnlarged(d, rec->output, plane2);
    return 0;
  }
  // The flag only selects the branch; the conversion call below does the enlarging from the
  // decoded planes.
  if (to320x240 && fw == 224 && fh == 176) d->upscaleMode = true;
  return Tavra_WMVideoDecColorConvertPacked(d, rec->output, plane2);
}

// Relies on the sizes, staging pointer and upscale flag that GetOutput has just stored in the
// decoder, and does not check the destination sizes itself in the upscale branch.
int32_t Tavra_WMVideoDecColorConvertPacked(void* decoder, uint8_t* dst, uint8_t* dst2) {
  auto* d = static_cast<WmvDecoder*>(decoder);
  if (!d || !dst || !d->frame) return 1;
  const uint32_t w = d->outWidth;
  const uint32_t h = d->outHeight;
  if (d->upscaleMode) {
    // The decoded planes, laid out as the upscaler reads them (rows of 384 and 192 bytes).
    const AVFrame* f = d->frame;
    // The copies below assume three 8-bit planes with chroma halved both ways, that is 224 x 176
    // luma and 112 x 88 chroma.
    if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) return 1;
    uint8_t* y = d->staging;
    uint8_t* u = y + kYuv224LumaStride * 176;
    uint8_t* v = u + kYuv224ChromaStride * 88;
    // Rows are copied one at a time because libavcodec's linesize may include padding and differs
    // from the fixed strides the upscaler reads.
    for (uint32_t row = 0; row < 176; ++row)
      std::memcpy(y + row * kYuv224LumaStride, f->data[0] + static_cast<ptrdiff_t>(row) * f->linesize[0], 224);
    for (uint32_t row = 0; row < 88; ++row) {
      std::memcpy(u + row * kYuv224ChromaStride, f->data[1] + static_cast<ptrdiff_t>(row) * f->linesize[1], 112);
      std::memcpy(v + row * kYuv224ChromaStride, f->data[2] + static_cast<ptrdiff_t>(row) * f->linesize[2], 112);
    }
    Tavra_Upscale_224x176_YUV_colorconv(y, u, v, d->staging + kWMVStagingFrameBytes, 224, 176, 320, 240,
                                        d->staging + kWMVStagingFrameBytes + kWMVStagingWorkBytes);
    PackEnlarged(d, dst, dst2);
    return 0;
  }
  const SE_PixelLayout layout = LayoutOf(d->outputFormat);
  if (!dst2) {
    const uint32_t stride = w * SE_BytesPerPixel(layout);
    return ConvertFrame(d, layout, w, h, dst, stride, d->outputSize) ? 0 : 1;
  }
  if (SE_BytesPerPixel(layout) != 2) return 1;  // planes hold 16-bit pixels
  // The whole picture is converted first and its columns divided afterwards. The extra kSlack
  // bytes count towards the capacity given to the converter, and the vector keeps its storage for
  // later frames.
  d->whole.resize(static_cast<size_t>(w) * h * 2 + SE_PictureConverter::kSlack);
  if (!ConvertFrame(d, layout, w, h, d->whole.data(), w * 2, d->whole.size())) return 1;
  SplitColumns(d->whole.data(), w, h, dst, w - d->plane2Width, dst2);
  return 0;
}

void wmvdec_SM_API_Delete(void* handle) {
  auto* d = static_cast<WmvDecoder*>(handle);
  if (!d) return;
  // Copied out first, since the object holding the pointer is destroyed before its memory is
  // returned.
  SE_WMVFreeFn free = d->free;
  d->~WmvDecoder();
  free(d);
}

int32_t wmvdec_SM_API_GetStreamInfo(void* handle, SE_WMVStreamInfo* info) {
  auto* d = static_cast<WmvDecoder*>(handle);
  if (!d || !info) return 1;
  info->fourcc = d->fourcc;
  // Before a successful Init there is no context, so the profile is -1 and the size is the one
  // given to create. Afterwards the context's size is reported, and that context was opened with
  // 128 lines for a 120-line picture.
  info->profile = d->ctx ? d->ctx->profile : -1;
  info->width = d->ctx ? static_cast<uint32_t>(d->ctx->width) : d->width;
  info->height = d->ctx ? static_cast<uint32_t>(d->ctx->height) : d->height;
  return 0;
}
