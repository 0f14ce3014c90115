#include "platform/photos/H264OneShotDecoder.h"

#include <algorithm>
#include <memory>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace PL {
namespace {

constexpr uint32_t kMaxSide = 4096;
// Calls without input after the last byte: each gives one held unit; a parser never holds this many.
constexpr int kMaxFlushCalls = 64;

struct Kit {
  H264FreeFn release = nullptr;
  AVCodecContext* context = nullptr;
  AVCodecParserContext* parser = nullptr;
};

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Scales the frame into the request's buffer; true when written.
bool WritePicture(const AVFrame& frame, H264DecodeRequest& request) {
  if (frame.width <= 0 || frame.height <= 0 || frame.width > static_cast<int>(kMaxSide) ||
      frame.height > static_cast<int>(kMaxSide))
    return false;
  SwsContext* sws = sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                   static_cast<int>(request.width), static_cast<int>(request.height), AV_PIX_FMT_BGR0,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws) return false;
  uint8_t* dst[4] = {request.output, nullptr, nullptr, nullptr};
  int dstStride[4] = {static_cast<int>(request.width * 4), 0, 0, 0};
  const int rows = sws_scale(sws, frame.data, frame.linesize, 0, frame.height, dst, dstStride);
  sws_freeContext(sws);
  return rows == static_cast<int>(request.height);
}

// Takes every frame the decoder has ready; true once a picture was written.
bool Drain(Kit& kit, AVFrame* frame, H264DecodeRequest& request) {
  for (;;) {
    const int r = avcodec_receive_frame(kit.context, frame);
    if (r < 0) return false;
    const bool written = WritePicture(*frame, request);
    av_frame_unref(frame);
    if (written) return true;
  }
}

}  // namespace

void* SE_h264d_API_decoderInit(const H264DecoderConfig* config, H264AllocFn allocate, H264FreeFn release) {
  if (!config || config->profileFlag != 0 || !allocate || !release) return nullptr;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return nullptr;
  void* memory = allocate(sizeof(Kit));
  if (!memory) return nullptr;
  Kit* kit = new (memory) Kit;
  kit->release = release;
  kit->context = avcodec_alloc_context3(codec);
  kit->parser = av_parser_init(AV_CODEC_ID_H264);
  if (!kit->context || !kit->parser || avcodec_open2(kit->context, codec, nullptr) < 0) {
    SE_h264d_API_decoderDeInit(kit);
    return nullptr;
  }
  return kit;
}

int32_t SE_h264d_API_decode(void* handle, H264DecodeRequest* request) {
  if (!handle || !request) return -1;
  request->pictureWritten = 0;
  if (!request->input || request->inputLength == 0 || request->inputLength > kH264MaxInput || !request->output ||
      request->width == 0 || request->height == 0 || request->width > kMaxSide || request->height > kMaxSide)
    return -1;
  Kit& kit = *static_cast<Kit*>(handle);
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!frame || !packet) return -1;
  // The parser needs padded input: the bytes are copied into a buffer with the padding zeroed.
  std::unique_ptr<uint8_t[]> padded(new (std::nothrow) uint8_t[request->inputLength + AV_INPUT_BUFFER_PADDING_SIZE]());
  if (!padded) return -1;
  std::copy(request->input, request->input + request->inputLength, padded.get());
  const uint8_t* at = padded.get();
  int left = static_cast<int>(request->inputLength);
  int flushCalls = 0;
  for (;;) {
    uint8_t* out = nullptr;
    int outSize = 0;
    // With no bytes left, calls with none give the units still held, the last one included.
    const bool flushing = left <= 0;
    const int used = av_parser_parse2(kit.parser, kit.context, &out, &outSize, flushing ? nullptr : at,
                                      flushing ? 0 : left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) return -1;
    at += used;
    left -= used;
    if (outSize > 0) {
      packet->data = out;
      packet->size = outSize;
      // A unit the decoder refuses is skipped: the stream may still hold a good picture. A full decoder
      // queue is emptied first and the unit sent again.
      const int sent = avcodec_send_packet(kit.context, packet.get());
      if (Drain(kit, frame.get(), *request)) {
        request->pictureWritten = 1;
        return 0;
      }
      if (sent == AVERROR(EAGAIN)) {
        avcodec_send_packet(kit.context, packet.get());
        if (Drain(kit, frame.get(), *request)) {
          request->pictureWritten = 1;
          return 0;
        }
      }
    }
    if (flushing && (outSize == 0 || ++flushCalls > kMaxFlushCalls)) break;
    if (!flushing && used == 0 && outSize == 0) return -1;  // a parser that makes no progress
  }
  avcodec_send_packet(kit.context, nullptr);
  if (Drain(kit, frame.get(), *request)) request->pictureWritten = 1;
  return 0;
}

void SE_h264d_API_decoderDeInit(void* handle) {
  if (!handle) return;
  Kit* kit = static_cast<Kit*>(handle);
  if (kit->parser) av_parser_close(kit->parser);
  if (kit->context) avcodec_free_context(&kit->context);
  H264FreeFn release = kit->release;
  kit->~Kit();
  release(kit);
}

}  // namespace PL
