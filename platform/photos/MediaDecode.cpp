/*
 * Turns encoded photos and videos into tightly packed RGBA rasters and derives new rasters from
 * those. Photo bytes are told apart by signature and go to libjpeg or libpng; videos are opened
 * through libavformat, decoded by libavcodec and converted by libswscale. The pixel limit is
 * checked before an output raster is allocated, and the decoders clear the caller's result first
 * and fill it only on success. Decoding leaves pixels as stored: the orientation helpers only name
 * a turn, which a caller passes to TurnUpright for an upright picture.
 */
#include "platform/photos/MediaDecode.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <png.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace PL {

namespace {

// Callers pass 32-bit sides, so the 64-bit product cannot wrap. 8192 x 8192 is exactly the limit
// and passes; 8193 x 8192 is refused.
bool SizeAllowed(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w * h <= kMaxPixels; }

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the decoder.
struct JpegError {
  // Must stay the first member: libjpeg keeps a pointer to mgr, and JpegErrorExit casts that
  // pointer back to the whole JpegError to reach jump.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// The jump runs no destructors, so the functions that call setjmp hold only plain structs and
// leave vectors to their callers.
void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}
void JpegQuietOutput(j_common_ptr) {}

}  // namespace

namespace {

// The decoder proper; the picture lives in the caller's frame, so nothing of this frame that changes after
// setjmp is used once libjpeg jumped back.
bool DecodeJpegInto(const uint8_t* data, size_t size, DecodedImage* result) {
  // Zeroed so that jpeg_destroy_decompress finds nothing to release if the jump comes before the
  // decompressor is set up.
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegQuiet;
  err.mgr.output_message = JpegQuietOutput;
  // Gives 0 on the first pass and 1 when JpegErrorExit jumps back. It has to precede the first
  // libjpeg call that can fail, or the jump would have no valid target.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !SizeAllowed(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Set after the header is read, which fills in a default, and before decompression starts, which
  // fixes the output format. Grey and YCbCr files thus also come out as four bytes per pixel, with
  // the alpha byte opaque.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  result->width = cinfo.output_width;
  result->height = cinfo.output_height;
  result->rgba.assign(size_t(result->width) * result->height * 4, 0);
  // libjpeg advances output_scanline itself, so it serves as both the row index and the loop
  // condition. A read that yields no row leaves it short of the height, which the check after the
  // loop turns into a failure.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = result->rgba.data() + size_t(cinfo.output_scanline) * result->width * 4;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  if (cinfo.output_scanline != cinfo.output_height) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Allowed only once all rows were read, since libjpeg raises an error otherwise; that is why the
  // short case above destroys without finishing.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

namespace {

// The encoder proper; jpeg_mem_dest's buffer is malloc'd by libjpeg and freed here on every path.
bool EncodeJpegInto(const DecodedImage& in, int quality, unsigned char** mem, unsigned long* memSize) {
  jpeg_compress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegQuiet;
  err.mgr.output_message = JpegQuietOutput;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, mem, memSize);
  // Size, component count and colour space must be in place before jpeg_set_defaults, which picks
  // the file's colour space from them. The fourth byte of each pixel is skipped, so transparency
  // is not kept.
  cinfo.image_width = in.width;
  cinfo.image_height = in.height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, but the compressor only reads the row.
    JSAMPROW row = const_cast<uint8_t*>(in.rgba.data()) + size_t(cinfo.next_scanline) * in.width * 4;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Flushes the last data and stores the final buffer address and length through mem and memSize;
  // the length is not valid before this.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const DecodedImage& in, double quality) {
  // The encoder computes row addresses from width and height alone, so a raster whose byte count
  // disagrees with them is refused here.
  if (in.Empty() || !SizeAllowed(in.width, in.height) || in.rgba.size() != size_t(in.width) * in.height * 4)
    return {};
  // 0.85 becomes 85. 0.004 rounds to 0 and is raised to 1 in the call below, the lowest quality
  // libjpeg takes.
  const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  const bool ok = EncodeJpegInto(in, std::max(q, 1), &mem, &memSize);
  std::vector<uint8_t> out;
  if (ok && mem) out.assign(mem, mem + memSize);
  std::free(mem);
  return out;
}

bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* out) {
  *out = {};
  // jpeg_mem_src takes an unsigned long, which has only 32 bits on some platforms; the upper limit
  // keeps the cast from cutting the size.
  if (!data || size < 4 || size > 0xffffffffu) return false;
  DecodedImage result;
  if (!DecodeJpegInto(data, size, &result)) return false;
  *out = std::move(result);
  return true;
}

bool DecodePng(const uint8_t* data, size_t size, DecodedImage* out) {
  *out = {};
  if (!data || size < 8) return false;
  png_image image{};
  // libpng checks the version field and expects the rest of the struct zeroed before reading
  // begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  // Must be set before PNG_IMAGE_SIZE, which computes the byte count from it. libpng then converts
  // palette, grey and 16-bit files to this 8-bit form.
  image.format = PNG_FORMAT_RGBA;
  DecodedImage result;
  result.width = image.width;
  result.height = image.height;
  result.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  // The row stride of 0 means tightly packed rows, matching the raster's layout. No background
  // colour is needed because the alpha channel is kept.
  if (!png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  *out = std::move(result);
  return true;
}

// The signature only picks the decoder, which still makes its own checks: the three bytes FF D8 FF
// alone go to DecodeJpeg, which refuses them as shorter than four.
bool DecodePhoto(const uint8_t* data, size_t size, DecodedImage* out) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (data && size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return DecodeJpeg(data, size, out);
  if (data && size >= 8 && std::memcmp(data, kPng, 8) == 0) return DecodePng(data, size, out);
  *out = {};
  return false;
}

// Works in two stages: walk the JPEG segments to the first Exif block, then read the TIFF
// structure inside it and search its first directory for the orientation tag.
int32_t JpegExifOrientation(const uint8_t* data, size_t size) {
  if (!data || size < 4 || data[0] != 0xff || data[1] != 0xd8) return 0;
  size_t pos = 2;
  // Walk the marker segments up to the start of the scan; each step checks its length against the rest.
  while (pos + 4 <= size) {
    if (data[pos] != 0xff) return 0;
    const uint8_t marker = data[pos + 1];
    // After the start of scan (DA) comes entropy-coded data without segment lengths, and D9 ends
    // the image, so the walk cannot go on.
    if (marker == 0xda || marker == 0xd9) return 0;
    const size_t len = (size_t(data[pos + 2]) << 8) | data[pos + 3];
    // The length counts its own two bytes but not the marker's. With a length of 16 the payload is
    // 14 bytes and the next marker lies 18 bytes on. The loop condition keeps the subtraction from
    // wrapping.
    if (len < 2 || len > size - pos - 2) return 0;
    const uint8_t* seg = data + pos + 4;
    const size_t segLen = len - 2;
    // 14 bytes are the 6-byte Exif signature plus the 8-byte TIFF header, so the header reads
    // below stay inside the segment. An APP1 block with other content is stepped over.
    if (marker == 0xe1 && segLen >= 14 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
      const uint8_t* tiff = seg + 6;
      const size_t tiffLen = segLen - 6;
      bool little;
      if (tiff[0] == 'I' && tiff[1] == 'I') little = true;
      else if (tiff[0] == 'M' && tiff[1] == 'M') little = false;
      else return 0;
      // Neither reader checks bounds; each use below must have proved its offset first. The bytes
      // 12 01 read as 0x0112 in little-endian order, as 01 12 do in big-endian.
      const auto u16 = [&](size_t at) -> uint32_t {
        return little ? uint32_t(tiff[at]) | uint32_t(tiff[at + 1]) << 8 : uint32_t(tiff[at]) << 8 | tiff[at + 1];
      };
      const auto u32 = [&](size_t at) -> uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
      };
      if (u16(2) != 42) return 0;
      const uint32_t ifd = u32(4);
      // The directory offset counts from the TIFF header and cannot point into its 8 bytes.
      // tiffLen is at least 8 here, so the subtraction cannot wrap, and the two bytes of the entry
      // count are in range.
      if (ifd < 8 || ifd > tiffLen - 2) return 0;
      const uint32_t count = u16(ifd);
      for (uint32_t i = 0; i < count; ++i) {
        // An entry is 12 bytes: tag 2, type 2, count 4, value 4. With the directory at 8, the
        // first entry starts at 10 and its value at 18. The check that follows stops a count
        // larger than the block holds.
        const size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        if (entry + 12 > tiffLen) return 0;
        if (u16(entry) == 0x0112) {
          if (u16(entry + 2) != 3 || u32(entry + 4) < 1) return 0;  // one SHORT
          // A single SHORT fills the first two bytes of the value field in either byte order.
          const uint32_t v = u16(entry + 8);
          return v >= 1 && v <= 8 ? int32_t(v) : 0;
        }
      }
      // The first Exif block decides; later segments are not searched when it lacks the tag.
      return 0;
    }
    pos += 2 + len;
  }
  return 0;
}

// The enum's numbers do not follow EXIF's, so a cast would be wrong: EXIF 6 is Right, whose own
// value is 3.
ImageOrientation OrientationFromExif(int32_t exif) {
  switch (exif) {
    case 2: return ImageOrientation::UpMirrored;
    case 3: return ImageOrientation::Down;
    case 4: return ImageOrientation::DownMirrored;
    case 5: return ImageOrientation::LeftMirrored;
    case 6: return ImageOrientation::Right;
    case 7: return ImageOrientation::RightMirrored;
    case 8: return ImageOrientation::Left;
    default: return ImageOrientation::Up;
  }
}

ImageOrientation OrientationFromRotation(int32_t clockwiseDegrees) {
  // The remainder of a negative number is negative in C++, hence the added 360: -90 becomes 270
  // (Left), and 450 becomes 90 (Right). An angle that is not a quarter turn, such as 45, gives Up.
  switch (((clockwiseDegrees % 360) + 360) % 360) {
    case 90: return ImageOrientation::Right;
    case 180: return ImageOrientation::Down;
    case 270: return ImageOrientation::Left;
    default: return ImageOrientation::Up;
  }
}

namespace {

// The libav free calls take a pointer's address and null it. In these deleters that is their own
// parameter, so the unique_ptr is not affected.
struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

// Opens path and finds its best video stream; null when either fails.
FormatPtr OpenVideo(const std::string& path, int* streamIndex) {
  AVFormatContext* raw = nullptr;
  // On failure libavformat frees the context itself, so ownership is taken only after success;
  // from then on an early return closes the file.
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  FormatPtr fmt(raw);
  if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return nullptr;
  const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return nullptr;
  *streamIndex = index;
  return fmt;
}

// The decoded frame as RGBA; false for a size outside the limits or a failed conversion.
bool FrameToRgba(const AVFrame* frame, DecodedImage* out) {
  // A negative side becomes 0 and is refused, rather than turning into a huge unsigned number.
  if (!SizeAllowed(uint32_t(std::max(0, frame->width)), uint32_t(std::max(0, frame->height)))) return false;
  const int w = frame->width, h = frame->height;
  // Source and target sizes are equal, so only the pixel format changes.
  SwsContext* sws = sws_getContext(w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGBA, SWS_POINT, nullptr,
                                   nullptr, nullptr);
  if (!sws) return false;
  DecodedImage result;
  result.width = uint32_t(w);
  result.height = uint32_t(h);
  result.rgba.assign(size_t(w) * h * 4, 0);
  uint8_t* dst[4] = {result.rgba.data(), nullptr, nullptr, nullptr};
  // The pixel limit keeps w at 67108864 or less, so w * 4 fits an int.
  int dstStride[4] = {w * 4, 0, 0, 0};
  const int rows = sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
  sws_freeContext(sws);
  if (rows != h) return false;
  *out = std::move(result);
  return true;
}

}  // namespace

bool ProbeVideo(const std::string& path, VideoInfo* out) {
  *out = {};
  int index = -1;
  FormatPtr fmt = OpenVideo(path, &index);
  if (!fmt) return false;
  AVStream* st = fmt->streams[index];
  VideoInfo info;
  // The container's duration is in microseconds: 2500000 gives 2.5 seconds. Without it the
  // stream's own units serve: 225000 at 1/90000 is also 2.5. When neither is known the duration
  // stays 0.
  if (fmt->duration > 0) info.duration = double(fmt->duration) / AV_TIME_BASE;
  else if (st->duration > 0) info.duration = double(st->duration) * av_q2d(st->time_base);
  info.width = uint32_t(std::max(0, st->codecpar->width));
  info.height = uint32_t(std::max(0, st->codecpar->height));
  size_t sdSize = 0;
  if (const uint8_t* sd = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &sdSize); sd && sdSize >= 9 * 4) {
    // The angle as libavutil reads it from the stream's matrix; a recorder that writes the rotate tag 90 for
    // a portrait recording gives 90 here, which is the clockwise turn that shows the picture upright.
    const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(sd));
    // A matrix that cannot be inverted gives NaN, which must not reach lround; the rotation then
    // stays 0.
    if (std::isfinite(angle)) {
      // Rounds to the nearest quarter turn, then brings it into 0 to 270: 88 gives 90, and -90
      // gives 270.
      const int32_t turn = int32_t(std::lround(angle / 90.0)) * 90;
      info.rotation = ((turn % 360) + 360) % 360;
    }
  }
  *out = info;
  return true;
}

// The first picture is the picture at time 0 (a stream starting later gives its first one).
bool DecodeVideoFrame(const std::string& path, DecodedImage* out) { return DecodeVideoFrameAt(path, 0, out, nullptr); }

// Seeks back to a key frame, then decodes forward, as later pictures depend on earlier ones. kept
// holds the best candidate so far and frame the picture just decoded; only the final candidate is
// converted to RGBA.
bool DecodeVideoFrameAt(const std::string& path, double seconds, DecodedImage* out, double* pictureTime) {
  *out = {};
  // Infinity also becomes 0, so it gives the first picture and not the last.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  int index = -1;
  FormatPtr fmt = OpenVideo(path, &index);
  if (!fmt) return false;
  AVStream* st = fmt->streams[index];
  const AVCodecParameters* par = st->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec || st->time_base.num <= 0 || st->time_base.den <= 0) return false;
  std::unique_ptr<AVCodecContext, CodecCloser> ctx(avcodec_alloc_context3(codec));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0 || avcodec_open2(ctx.get(), codec, nullptr) < 0)
    return false;
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  std::unique_ptr<AVFrame, FrameFree> kept(av_frame_alloc());
  if (!pkt || !frame || !kept) return false;
  // Times in the stream's own units, counted from its first timestamp.
  const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  // At a time base of 1/90000, 1.5 seconds is 135000 units; with a first timestamp of 9000 the
  // target is 144000.
  const int64_t target = start + av_rescale_q(int64_t(std::llround(seconds * 1000000.0)), AVRational{1, 1000000}, st->time_base);
  // To the key frame at or before the target; a stream that cannot seek is read from its start.
  if (target > start && av_seek_frame(fmt.get(), index, target, AVSEEK_FLAG_BACKWARD) >= 0)
    avcodec_flush_buffers(ctx.get());
  bool have = false, done = false, draining = false;
  int64_t keptPts = start;
  // A bounded number of packets: a damaged stream gives up rather than reading for ever.
  for (int packets = 0; !done && packets < 20000;) {
    if (!draining) {
      const int r = av_read_frame(fmt.get(), pkt.get());
      if (r < 0) {
        draining = true;
        // The null packet tells the decoder that input has ended, so it hands out the pictures it
        // still holds back for reordering.
        avcodec_send_packet(ctx.get(), nullptr);
      } else {
        // Packets of other streams count too, so the limit also ends a file where the video stream
        // has stopped.
        ++packets;
        // The loop below empties the decoder until it asks for input, so there is room for the
        // next packet. A packet it refuses is passed over and reading goes on.
        if (pkt->stream_index == index) avcodec_send_packet(ctx.get(), pkt.get());
        av_packet_unref(pkt.get());
      }
    }
    // One packet may yield no picture or several, so pictures are taken until the decoder wants
    // more input.
    for (;;) {
      const int r = avcodec_receive_frame(ctx.get(), frame.get());
      if (r == AVERROR(EAGAIN)) {
        // Draining reads no packets and so never reaches the packet limit; without this the outer
        // loop could spin for ever.
        if (draining) done = true;
        break;
      }
      // Covers both the normal end after draining and a decoding error. A picture already kept is
      // still returned.
      if (r < 0) {
        done = true;
        break;
      }
      // A picture without a timestamp takes the kept picture's time, or the stream's start when
      // none is kept.
      const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : keptPts;
      // A picture after the target ends the search, unless nothing was kept yet (a time before the first
      // picture gives the first one).
      if (have && pts > target) {
        // With pictures at 0, 3000 and 6000 and a target of 4500, 3000 is in kept when 6000
        // arrives here.
        done = true;
        av_frame_unref(frame.get());
        break;
      }
      // av_frame_move_ref overwrites its destination without releasing it, so the old picture must
      // be dropped first or its buffers would leak.
      av_frame_unref(kept.get());
      av_frame_move_ref(kept.get(), frame.get());
      keptPts = pts;
      have = true;
      if (pts == target) {
        done = true;
        break;
      }
    }
  }
  if (!have || !FrameToRgba(kept.get(), out)) return false;
  // A picture stamped before the stream's start is reported as 0, not as a negative time.
  if (pictureTime) *pictureTime = std::max(0.0, double(keptPts - start) * av_q2d(st->time_base));
  return true;
}

// Relies on in.rgba holding width x height x 4 bytes, since only the dimensions are checked.
DecodedImage ScaleImage(const DecodedImage& in, uint32_t w, uint32_t h) {
  DecodedImage out;
  if (in.Empty() || w == 0 || h == 0) return out;
  out.width = w;
  out.height = h;
  out.rgba.resize(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    // Rounds down, so the index stays below the source height; 64 bits keep the product from
    // wrapping. Scaling 4 rows to 2 takes rows 0 and 2.
    const uint32_t sy = uint32_t(uint64_t(y) * in.height / h);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t sx = uint32_t(uint64_t(x) * in.width / w);
      std::memcpy(&out.rgba[(size_t(y) * w + x) * 4], &in.rgba[(size_t(sy) * in.width + sx) * 4], 4);
    }
  }
  return out;
}

DecodedImage SquareThumbnail(const DecodedImage& in, uint32_t side) {
  if (in.Empty() || side == 0) return {};
  const uint32_t s = std::min(in.width, in.height);
  DecodedImage crop;
  crop.width = crop.height = s;
  crop.rgba.resize(size_t(s) * s * 4);
  // For 1920 x 1080 the square is 1080 wide and starts at x 420, y 0. With an odd surplus the
  // extra column or row is cut from the right or bottom.
  const uint32_t x0 = (in.width - s) / 2, y0 = (in.height - s) / 2;
  for (uint32_t y = 0; y < s; ++y)
    std::memcpy(&crop.rgba[size_t(y) * s * 4], &in.rgba[(size_t(y0 + y) * in.width + x0) * 4], size_t(s) * 4);
  return ScaleImage(crop, side, side);
}

DecodedImage FitInside(const DecodedImage& in, uint32_t maxW, uint32_t maxH) {
  if (in.Empty() || maxW == 0 || maxH == 0) return {};
  if (in.width <= maxW && in.height <= maxH) return in;
  // The tighter side sets the factor: 4000 x 3000 into 1000 x 1000 gives 0.25 and so 1000 x 750.
  const double k = std::min(double(maxW) / in.width, double(maxH) / in.height);
  // Truncating keeps the result inside the box. A very thin picture can truncate to 0, which
  // ScaleImage would answer with an empty picture, so each side is at least 1.
  const uint32_t w = std::max<uint32_t>(1, uint32_t(in.width * k));
  const uint32_t h = std::max<uint32_t>(1, uint32_t(in.height * k));
  return ScaleImage(in, w, h);
}

DecodedImage TurnUpright(const DecodedImage& in, ImageOrientation orientation) {
  // The loop below reads any pixel the dimensions allow, so a raster shorter than they promise is
  // refused.
  if (in.Empty() || in.rgba.size() < size_t(in.width) * in.height * 4) return {};
  const uint32_t w = in.width, h = in.height;
  const bool sideways = orientation == ImageOrientation::Left || orientation == ImageOrientation::Right ||
                        orientation == ImageOrientation::LeftMirrored || orientation == ImageOrientation::RightMirrored;
  DecodedImage out;
  out.width = sideways ? h : w;
  out.height = sideways ? w : h;
  out.rgba.resize(in.rgba.size());
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      // The stored pixel shown at (x, y).
      uint32_t sx = x, sy = y;
      // Walks the output and looks up its source, so each output pixel is written once. For Right
      // on a 3 x 2 picture the output is 2 x 3, and its (0, 0) comes from stored (0, 1): the
      // bottom left corner moves to the top left.
      switch (orientation) {
        case ImageOrientation::Down: sx = w - 1 - x; sy = h - 1 - y; break;
        case ImageOrientation::Right: sx = y; sy = h - 1 - x; break;        // turned a quarter clockwise
        case ImageOrientation::Left: sx = w - 1 - y; sy = x; break;         // a quarter anticlockwise
        case ImageOrientation::UpMirrored: sx = w - 1 - x; break;
        case ImageOrientation::DownMirrored: sy = h - 1 - y; break;
        case ImageOrientation::LeftMirrored: sx = y; sy = x; break;         // across the main diagonal
        case ImageOrientation::RightMirrored: sx = w - 1 - y; sy = h - 1 - x; break;
        default: break;
      }
      std::memcpy(&out.rgba[(size_t(y) * out.width + x) * 4], &in.rgba[(size_t(sy) * w + sx) * 4], 4);
    }
  }
  return out;
}

}  // namespace PL
