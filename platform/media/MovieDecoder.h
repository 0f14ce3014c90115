// MovieDecoder: one movie's pictures and sound, decoded with libavformat/libavcodec.
//
// Opened on a local file (OpenFile) or on a transport-stream segment held in memory (OpenSegment). The
// best video stream and the best audio stream are decoded (either may be missing, not both). Next() hands
// out the next picture or the next piece of sound in the order the container interleaves them:
//   - pictures as BGRA bytes (rows top-down) with square pixels (the sample aspect ratio applied), made no
//     larger than kMaxWidth x kMaxHeight with libswscale;
//   - sound as 16-bit signed interleaved samples at the stream's rate, mono or stereo (libswresample).
// Times are seconds from the container's start (its start time is taken off), so a file's first picture is
// at 0; a segment's times are the stream's own (the caller lines segments up).
//
// Seek() goes to the key frame at or before the time and drops what decodes before it (sound is cut to
// the sample). A decoding error in one packet drops that packet only; a read error of the container, or a
// container that ends before anything decoded, ends with Result::Error.
//
// Not thread-safe: one thread opens it, then one thread (at a time) reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PL {

struct MoviePicture {
  double time = 0;      // seconds
  double duration = 0;  // seconds the picture lasts (from the frame rate; 0 when unknown)
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
};

struct MovieSound {
  double time = 0;  // seconds of the first sample
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

class MovieDecoder {
 public:
  static constexpr int kMaxWidth = 1280;
  static constexpr int kMaxHeight = 720;
  enum class Result { Picture, Sound, End, Error };

  MovieDecoder();
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  // False (with *error set) when the file is not media with a decodable picture or sound stream.
  bool OpenFile(const std::string& path, std::string* error = nullptr);
  // A transport stream in memory (kept by the decoder).
  bool OpenSegment(std::string bytes, std::string* error = nullptr);

  // Seconds (0 when the container does not say); the container's start time in seconds.
  double Duration() const;
  double StartTime() const;
  bool HasPicture() const;
  bool HasSound() const;
  // The picture size after the aspect ratio and the size limit; the sound's rate and channels (1 or 2).
  int PictureWidth() const;
  int PictureHeight() const;
  int SoundRate() const;
  int SoundChannels() const;

  bool Seek(double seconds);
  // Fills picture or sound and says which; End when everything was handed out, Error on a read error.
  Result Next(MoviePicture& picture, MovieSound& sound);
  // Pictures and pieces of sound handed out so far, and packets a decoder refused.
  int64_t PicturesDecoded() const;
  int64_t BadPackets() const;

  // The decoder's state (MovieDecoder.cpp).
  struct Impl;

 private:
  std::unique_ptr<Impl> m;
};

}  // namespace PL
