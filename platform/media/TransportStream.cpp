/*
 * Checks in two stages that a byte string is a usable transport stream: first the packet framing,
 * then a full demultiplexing pass by libavformat, reading from memory. Packets are counted and
 * dropped, not decoded. The caller's result is written only on success.
 */
#include "platform/media/TransportStream.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace PL {
namespace {

struct Reader {
  const std::string* data;
  size_t at = 0;
};

// Copies at most what is left, so the last read may be short; the end must be reported as
// AVERROR_EOF, not 0.
int ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto* r = static_cast<Reader*>(opaque);
  const size_t left = r->data->size() - r->at;
  if (left == 0) return AVERROR_EOF;
  const size_t n = std::min(left, static_cast<size_t>(size));
  std::memcpy(buf, r->data->data() + r->at, n);
  r->at += n;
  return static_cast<int>(n);
}

// 376 bytes need the sync byte at 0 and 188; 377 bytes fail on length alone.
bool SyncBytesOk(const std::string& data) {
  if (data.empty() || data.size() % 188 != 0) return false;
  for (size_t at = 0; at < data.size(); at += 188)
    if (static_cast<uint8_t>(data[at]) != 0x47) return false;
  return true;
}

}  // namespace

bool DemuxTransportStream(const std::string& data, TransportStreamInfo* info) {
  if (!SyncBytesOk(data)) return false;
  const AVInputFormat* mpegts = av_find_input_format("mpegts");
  if (!mpegts) return false;
  constexpr int kBufferSize = 4096;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
  if (!buffer) return false;
  Reader reader{&data};
  AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, &reader, ReadPacket, nullptr, nullptr);
  if (!io) {
    av_free(buffer);
    return false;
  }
  AVFormatContext* format = avformat_alloc_context();
  bool ok = false;
  TransportStreamInfo found;
  if (format) {
    format->pb = io;
    // With this flag, closing the format leaves the I/O context alone, so it is freed separately
    // below.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // avformat_open_input frees the context on failure.
    if (avformat_open_input(&format, nullptr, mpegts, nullptr) == 0) {
      if (avformat_find_stream_info(format, nullptr) >= 0) {
        found.streams = static_cast<int32_t>(format->nb_streams);
        for (unsigned i = 0; i < format->nb_streams; ++i)
          if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++found.videoStreams;
        AVPacket* packet = av_packet_alloc();
        while (packet && av_read_frame(format, packet) >= 0) {
          ++found.packets;
          av_packet_unref(packet);
        }
        av_packet_free(&packet);
        // Streams without a single readable packet are refused.
        ok = found.streams > 0 && found.packets > 0;
      }
      avformat_close_input(&format);
    }
  }
  // libavformat may have replaced the buffer, so it is freed through the context, not the first
  // pointer; freeing the context does not free it.
  av_freep(&io->buffer);
  avio_context_free(&io);
  if (ok && info) *info = found;
  return ok;
}

}  // namespace PL
