// What the decoder adapters share over libavcodec and libswscale: opening a decoder for one-in, one-out
// use, packets copied with the zero padding the decoders read past their end, 16-bit PCM from decoded
// sound, and picture conversion into the pixel layouts the renderers draw.
//
// Threads: every object here belongs to the one decoder component thread that made it; nothing is
// shared between decoders (libavcodec and libswscale keep no state between contexts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

struct SwsContext;

namespace SE_Codecs {

// Makes libavcodec quiet (the engine prints only what it is asked to); once per process.
void SE_LibavInit();

// A decoder context for the codec with the extra data copied in (and padded), one thread, no frame
// threading. Width and height are set when non-zero. Null when the codec is missing or cannot be opened.
// For audio, channels, sample rate, block alignment and bit rate are set when non-zero.
struct SE_DecoderParams {
  AVCodecID id = AV_CODEC_ID_NONE;
  const uint8_t* extraData = nullptr;
  uint32_t extraDataSize = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t blockAlign = 0;
  uint32_t bitRate = 0;
};
AVCodecContext* SE_OpenDecoder(const SE_DecoderParams& params);

// A packet holding a copy of n bytes followed by AV_INPUT_BUFFER_PADDING_SIZE zero bytes, with the
// presentation time pts (ms). Null when memory is short.
AVPacket* SE_MakePacket(const uint8_t* data, uint32_t n, int64_t pts);

// The same in a packet a decoder keeps from one input to the next: made on first use, its buffer reused
// while nobody else holds it and it is large enough (so the steady state allocates nothing), else
// replaced by one with room for half as much again. Null when memory is short (the packet, if any, stays
// the caller's to free).
AVPacket* SE_RefillPacket(AVPacket*& packet, const uint8_t* data, uint32_t n, int64_t pts);

// Writes count sample frames of a decoded sound frame, from sample frame first on, as interleaved 16-bit
// PCM of outChannels channels (missing channels repeat the decoded ones, surplus ones are dropped). False
// for a sample format it does not know. Float samples are scaled by 32768, rounded to nearest and
// clipped, as the ffmpeg program's own conversion does.
bool SE_WritePcm16(const AVFrame* frame, uint32_t first, uint32_t count, uint32_t outChannels, int16_t* dst);

// Pixel layouts a picture converter writes.
enum class SE_PixelLayout {
  BGRA32,  // 4 bytes per pixel: B, G, R, A
  RGBA32,  // 4 bytes per pixel: R, G, B, A
  RGB565,  // little-endian 16-bit words, red in the top five bits
  RGB555,  // little-endian 16-bit words, red in bits 10-14
  BGR24,   // 3 bytes per pixel: B, G, R
  I420,    // planar Y, U, V (quarter-size chroma) one after the other
};
uint32_t SE_BytesPerPixel(SE_PixelLayout layout);  // 0 for I420

// Converts decoded pictures into packed pixels with libswscale, keeping its context between calls of the
// same shape.
class SE_PictureConverter {
 public:
  SE_PictureConverter() = default;
  ~SE_PictureConverter();
  SE_PictureConverter(const SE_PictureConverter&) = delete;
  SE_PictureConverter& operator=(const SE_PictureConverter&) = delete;

  // Bytes libswscale may write beyond the last pixel of a picture (it works in blocks of pixels, rounding
  // the row width up). A destination with this much room after the picture is written in place; a
  // smaller one gets the picture through a scratch buffer of the converter.
  static constexpr uint32_t kSlack = 256;

  // Converts the columns srcX .. srcX + srcW - 1 and rows 0 .. srcH - 1 of frame into a dstW x dstH
  // picture at dst, rows dstStride bytes apart (I420: planes packed one after the other, dstStride
  // ignored), scaling when the sizes differ. Nothing is written at or beyond dst + dstCapacity. srcX must
  // be even. False when the region lies outside the frame, the picture does not fit dstCapacity or the
  // conversion cannot be set up.
  bool Convert(const AVFrame* frame, uint32_t srcX, uint32_t srcW, uint32_t srcH, SE_PixelLayout layout,
               uint32_t dstW, uint32_t dstH, uint8_t* dst, uint32_t dstStride, size_t dstCapacity);

 private:
  SwsContext* m_sws = nullptr;
  std::vector<uint8_t> m_scratch;
};

}  // namespace SE_Codecs
