/*
 * Decodes a movie file or a transport-stream segment held in memory into BGRA pictures and 16-bit
 * interleaved sound, using FFmpeg. Both ways of opening end in Impl::Open, which picks at most one
 * video and one audio stream and sets the sound format handed out. Next() then alternates between
 * emptying the decoders and feeding them one packet, until a frame converts. Seek() moves the
 * reader, flushes the decoders and sets dropBefore, by which TakePicture and TakeSound discard
 * what precedes the target. Decoder state lives in Impl and is changed without locks.
 */
#include "platform/media/MovieDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace PL {

namespace {

struct Decoding {
  int index = -1;
  AVCodecContext* ctx = nullptr;
  AVRational timeBase{0, 1};
  bool done = false;  // the decoder gave its last frame after the end
};

int ReadMemory(void* opaque, uint8_t* buf, int size);

}  // namespace

struct MovieDecoder::Impl {
  AVFormatContext* fmt = nullptr;
  AVIOContext* io = nullptr;
  std::string memory;
  size_t at = 0;
  Decoding video, audio;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  // The input the resampler was built for; TakeSound compares each frame with these three values
  // and rebuilds on a difference.
  AVChannelLayout swrInLayout{};
  int swrInFormat = -1, swrInRate = 0;
  int outWidth = 0, outHeight = 0;  // for the stream's coded size
  int rate = 0, channels = 0;
  double origin = 0;         // seconds taken off every time
  double frameDuration = 0;  // seconds of one picture
  // The seek target in seconds; negative until the first seek, which means nothing is dropped.
  double dropBefore = -1;
  double nextSoundTime = 0;  // for sound frames without a time
  bool eof = false;
  // handedOut counts pictures and sound pieces since opening, and a seek does not reset it; Next()
  // uses it to tell an end from a stream that gave nothing.
  int64_t handedOut = 0, pictures = 0, bad = 0;

  ~Impl() {
    avcodec_free_context(&video.ctx);
    avcodec_free_context(&audio.ctx);
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(sws);
    swr_free(&swr);
    av_channel_layout_uninit(&swrInLayout);
    avformat_close_input(&fmt);
    // With custom input the format context does not free its reader, so it is freed here, after
    // the context that used it. The buffer is taken from io because FFmpeg may have replaced the
    // one first given.
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // On failure ctx is left null and index at -1. The rest of the class takes a non-null ctx to
  // mean a stream that decodes.
  bool OpenDecoder(AVMediaType type, Decoding& d) {
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(fmt, type, -1, -1, &codec, 0);
    if (index < 0 || !codec) return false;
    AVStream* st = fmt->streams[index];
    // Cover art in a sound file appears as a video stream; refusing it lets such a file open as
    // sound alone.
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
    d.ctx = avcodec_alloc_context3(codec);
    if (!d.ctx) return false;
    if (avcodec_parameters_to_context(d.ctx, st->codecpar) < 0) {
      avcodec_free_context(&d.ctx);
      return false;
    }
    d.ctx->pkt_timebase = st->time_base;
    d.ctx->thread_count = 1;
    if (avcodec_open2(d.ctx, codec, nullptr) < 0) {
      avcodec_free_context(&d.ctx);
      return false;
    }
    d.index = index;
    d.timeBase = st->time_base;
    return true;
  }

  // The output size for a coded picture: square pixels, within the limits, at least 1 x 1.
  static void FitSize(int w, int h, AVRational sar, int& outW, int& outH) {
    // Only the width is corrected for the pixel shape: 720 x 576 at 16:15 becomes 768 x 576. The
    // scale never exceeds 1, so small pictures are not enlarged. A zero side divides to infinity,
    // leaves the scale to the other terms, and ends as 1.
    double dw = w, dh = h;
    if (sar.num > 0 && sar.den > 0) dw = w * av_q2d(sar);
    const double s = std::min({1.0, kMaxWidth / dw, kMaxHeight / dh});
    outW = std::max(1, static_cast<int>(std::lround(dw * s)));
    outH = std::max(1, static_cast<int>(std::lround(dh * s)));
  }

  bool Open(std::string* error) {
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
      if (error) *error = "no stream information";
      return false;
    }
    // One stream is enough to go on. This local hides the counter of the same name inside Open.
    const bool pictures = OpenDecoder(AVMEDIA_TYPE_VIDEO, video);
    const bool sound = OpenDecoder(AVMEDIA_TYPE_AUDIO, audio);
    if (!pictures && !sound) {
      if (error) *error = "no picture or sound stream that decodes";
      return false;
    }
    if (pictures) {
      AVStream* st = fmt->streams[video.index];
      AVRational sar = av_guess_sample_aspect_ratio(fmt, st, nullptr);
      FitSize(video.ctx->width, video.ctx->height, sar, outWidth, outHeight);
      const AVRational fps = av_guess_frame_rate(fmt, st, nullptr);
      // A rate of 25/1 gives 0.04 seconds; an unknown rate gives 0, and a very slow one is held to
      // a second.
      frameDuration = fps.num > 0 && fps.den > 0 ? av_q2d(av_inv_q(fps)) : 0;
      if (frameDuration > 1) frameDuration = 1;
    }
    if (sound) {
      rate = audio.ctx->sample_rate;
      // Sound with more than two channels is mixed down to stereo by the resampler.
      channels = std::clamp(audio.ctx->ch_layout.nb_channels, 1, 2);
      if (rate <= 0 || rate > 384000) {
        // An unusable rate costs the movie its sound but not its pictures; clearing ctx and index
        // makes the stream look absent everywhere else.
        avcodec_free_context(&audio.ctx);
        audio.index = -1;
        rate = channels = 0;
        if (!pictures) {
          if (error) *error = "no sound rate";
          return false;
        }
      }
    }
    // Allocated last, so a failure in the steps above leaves packet null, which Seek and Next test
    // before doing anything.
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame) {
      if (error) *error = "out of memory";
      return false;
    }
    return true;
  }

  // A timestamp of 180000 in units of 1/90000 is 2 seconds, less the origin.
  double Seconds(int64_t ts, AVRational tb) const { return static_cast<double>(ts) * av_q2d(tb) - origin; }

  // The frame as a picture; false when it lies before the seek target or cannot be converted.
  bool TakePicture(MoviePicture& p) {
    const int64_t ts = frame->best_effort_timestamp;
    p.time = ts == AV_NOPTS_VALUE ? 0 : Seconds(ts, video.timeBase);
    p.duration = frameDuration;
    // Drops a picture that ends by the target, but keeps the one showing at it. At 0.04 seconds
    // each and a target of 1.01, the picture at 0.96 goes and the one at 1.00 stays. The small
    // terms cover an unknown duration and rounding.
    if (dropBefore >= 0 && p.time + std::max(frameDuration, 0.001) <= dropBefore + 1e-6) return false;
    int w = 0, h = 0;
    AVRational sar = frame->sample_aspect_ratio;
    if (sar.num <= 0) sar = av_guess_sample_aspect_ratio(fmt, fmt->streams[video.index], frame);
    FitSize(frame->width, frame->height, sar, w, h);
    if (frame->width <= 0 || frame->height <= 0) return false;
    // Reuses the scaler while sizes and format stay the same and replaces it when they change, so
    // a stream may change resolution midway.
    sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w, h,
                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return false;
    p.width = w;
    p.height = h;
    p.bgra.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    uint8_t* dst[4] = {p.bgra.data(), nullptr, nullptr, nullptr};
    int lines[4] = {w * 4, 0, 0, 0};
    if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, lines) <= 0) return false;
    ++pictures;
    return true;
  }

  // The frame as sound; false when all of it lies before the seek target or it cannot be converted.
  bool TakeSound(MovieSound& s) {
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0) return false;
    const int64_t ts = frame->best_effort_timestamp;
    double t = ts == AV_NOPTS_VALUE ? nextSoundTime : Seconds(ts, audio.timeBase);
    const bool changed = !swr || frame->format != swrInFormat || frame->sample_rate != swrInRate ||
                         av_channel_layout_compare(&frame->ch_layout, &swrInLayout) != 0;
    if (changed) {
      // Freed before the rebuild, so any failure below leaves swr null and the next frame tries
      // again. The output rate and channels stay those chosen at opening, whatever the input turns
      // into.
      swr_free(&swr);
      AVChannelLayout out{};
      av_channel_layout_default(&out, channels);
      if (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, rate, &frame->ch_layout,
                              static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
          swr_init(swr) < 0) {
        av_channel_layout_uninit(&out);
        swr_free(&swr);
        return false;
      }
      av_channel_layout_uninit(&out);
      av_channel_layout_uninit(&swrInLayout);
      if (av_channel_layout_copy(&swrInLayout, &frame->ch_layout) < 0) {
        swr_free(&swr);
        return false;
      }
      swrInFormat = frame->format;
      swrInRate = frame->sample_rate;
    }
    // An upper bound that counts samples held inside the resampler; the buffer is cut to the real
    // count after conversion.
    const int room = swr_get_out_samples(swr, frame->nb_samples);
    if (room <= 0) return false;
    s.samples.resize(static_cast<size_t>(room) * static_cast<size_t>(channels));
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(s.samples.data())};
    const int got = swr_convert(swr, out, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got <= 0) return false;
    s.samples.resize(static_cast<size_t>(got) * static_cast<size_t>(channels));
    s.rate = rate;
    s.channels = channels;
    // Set before any trimming or dropping, so a following frame without a timestamp continues from
    // the true end of this one.
    nextSoundTime = t + static_cast<double>(got) / rate;
    if (dropBefore >= 0 && t < dropBefore) {
      // Sound is cut to the sample: at 48000 Hz, 1024 samples starting at 0.99 with a target of
      // 1.0 lose 480, leaving 544 that start at 1.0.
      const size_t cut = static_cast<size_t>(std::lround((dropBefore - t) * rate));
      if (cut >= static_cast<size_t>(got)) return false;
      s.samples.erase(s.samples.begin(), s.samples.begin() + static_cast<std::ptrdiff_t>(cut * channels));
      t += static_cast<double>(cut) / rate;
    }
    s.time = t;
    return true;
  }
};

namespace {

int ReadMemory(void* opaque, uint8_t* buf, int size) {
  auto* m = static_cast<MovieDecoder::Impl*>(opaque);
  const size_t left = m->memory.size() - m->at;
  // FFmpeg expects this code at the end of the data, not a count of 0.
  if (left == 0) return AVERROR_EOF;
  const size_t n = std::min(left, static_cast<size_t>(size));
  std::memcpy(buf, m->memory.data() + m->at, n);
  m->at += n;
  return static_cast<int>(n);
}

}  // namespace

MovieDecoder::MovieDecoder() : m(std::make_unique<Impl>()) {}
MovieDecoder::~MovieDecoder() = default;

bool MovieDecoder::OpenFile(const std::string& path, std::string* error) {
  if (m->fmt) return false;
  if (avformat_open_input(&m->fmt, path.c_str(), nullptr, nullptr) != 0) {
    if (error) *error = "not a media file";
    return false;
  }
  if (!m->Open(error)) return false;
  // Taken off later times so that the file starts near 0. OpenSegment leaves the origin at 0, so a
  // segment keeps the times written in its stream.
  m->origin = m->fmt->start_time == AV_NOPTS_VALUE ? 0 : static_cast<double>(m->fmt->start_time) / AV_TIME_BASE;
  return true;
}

bool MovieDecoder::OpenSegment(std::string bytes, std::string* error) {
  if (m->fmt) return false;
  const AVInputFormat* mpegts = av_find_input_format("mpegts");
  constexpr int kBufferSize = 4096;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
  if (!mpegts || !buffer) {
    av_free(buffer);
    if (error) *error = "no transport-stream reader";
    return false;
  }
  // Must be in place before the open call below, which already reads through ReadMemory.
  m->memory = std::move(bytes);
  m->io = avio_alloc_context(buffer, kBufferSize, 0, m.get(), ReadMemory, nullptr, nullptr);
  if (!m->io) {
    av_free(buffer);
    return false;
  }
  m->fmt = avformat_alloc_context();
  if (!m->fmt) return false;
  m->fmt->pb = m->io;
  m->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&m->fmt, nullptr, mpegts, nullptr) != 0) {  // frees the context on failure
    if (error) *error = "not a transport stream";
    return false;
  }
  return m->Open(error);
}

double MovieDecoder::Duration() const {
  return m->fmt && m->fmt->duration > 0 ? static_cast<double>(m->fmt->duration) / AV_TIME_BASE : 0;
}
double MovieDecoder::StartTime() const {
  return m->fmt && m->fmt->start_time != AV_NOPTS_VALUE ? static_cast<double>(m->fmt->start_time) / AV_TIME_BASE : 0;
}
bool MovieDecoder::HasPicture() const { return m->video.ctx != nullptr; }
bool MovieDecoder::HasSound() const { return m->audio.ctx != nullptr; }
// The size worked out at opening; each picture carries its own, which differs if the stream
// changes size.
int MovieDecoder::PictureWidth() const { return m->outWidth; }
int MovieDecoder::PictureHeight() const { return m->outHeight; }
int MovieDecoder::SoundRate() const { return m->rate; }
int MovieDecoder::SoundChannels() const { return m->channels; }
int64_t MovieDecoder::PicturesDecoded() const { return m->pictures; }
int64_t MovieDecoder::BadPackets() const { return m->bad; }

bool MovieDecoder::Seek(double seconds) {
  if (!m->fmt || !m->packet) return false;
  seconds = std::max(seconds, 0.0);
  // Stream -1 takes the target in microseconds on the file's own clock, hence the origin: 10
  // seconds with an origin of 1.5 gives 11500000.
  const int64_t target = static_cast<int64_t>((seconds + m->origin) * AV_TIME_BASE);
  if (av_seek_frame(m->fmt, -1, target, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(m->fmt, -1, INT64_MIN, target, target, 0) < 0)
    return false;
  // Done only after the reader has moved, so a failed seek leaves the state as it was. Flushing
  // discards frames from the old position and lets a decoder that had reached its end take packets
  // again.
  for (Decoding* d : {&m->video, &m->audio})
    if (d->ctx) {
      avcodec_flush_buffers(d->ctx);
      d->done = false;
    }
  m->eof = false;
  m->dropBefore = seconds;
  m->nextSoundTime = seconds;
  return true;
}

MovieDecoder::Result MovieDecoder::Next(MoviePicture& picture, MovieSound& sound) {
  if (!m->fmt || !m->packet) return Result::Error;
  for (;;) {
    // What the decoders have ready comes first.
    for (Decoding* d : {&m->video, &m->audio}) {
      if (!d->ctx || d->done) continue;
      for (;;) {
        const int r = avcodec_receive_frame(d->ctx, m->frame);
        if (r == AVERROR_EOF) {
          d->done = true;
          break;
        }
        if (r < 0) {
          // Before the end, an error here usually means that the decoder wants more input; after
          // it, any error finishes the stream, which keeps the loop from running forever.
          if (m->eof) d->done = true;  // drained: nothing more will come
          break;
        }
        const bool took = d == &m->video ? m->TakePicture(picture) : m->TakeSound(sound);
        // The picture or sound already holds its own copy, so the frame can be reused, even when
        // it was dropped.
        av_frame_unref(m->frame);
        if (took) {
          ++m->handedOut;
          return d == &m->video ? Result::Picture : Result::Sound;
        }
      }
    }
    if (m->eof) {
      const bool drained = (!m->video.ctx || m->video.done) && (!m->audio.ctx || m->audio.done);
      if (drained) return m->handedOut > 0 ? Result::End : Result::Error;
      continue;
    }
    const int r = av_read_frame(m->fmt, m->packet);
    // Some readers report the end as another error, so the input's own end flag counts too.
    if (r == AVERROR_EOF || (r < 0 && m->fmt->pb && avio_feof(m->fmt->pb))) {
      m->eof = true;
      // A null packet starts draining: the decoders then give up the frames they held back for
      // reordering.
      for (Decoding* d : {&m->video, &m->audio})
        if (d->ctx) avcodec_send_packet(d->ctx, nullptr);
      continue;
    }
    if (r < 0) return Result::Error;
    Decoding* d = m->packet->stream_index == m->video.index   ? &m->video
                  : m->packet->stream_index == m->audio.index ? &m->audio
                                                              : nullptr;
    if (d && d->ctx) {
      const int sent = avcodec_send_packet(d->ctx, m->packet);
      // A damaged packet is counted and skipped, and decoding goes on with the next.
      if (sent < 0 && sent != AVERROR(EAGAIN)) ++m->bad;
    }
    av_packet_unref(m->packet);
  }
}

}  // namespace PL
