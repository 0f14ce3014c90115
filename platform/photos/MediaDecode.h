// Decoding of the photo library's files: JPEG (libjpeg) and PNG (libpng) photos to RGBA pixels, the
// orientation a JPEG's EXIF block records, and for videos (libavformat, libavcodec, libswscale) the
// duration, the picture size, the rotation of the display matrix and the first frame.
//
// Every routine takes bytes or a path its caller enumerated itself, fails cleanly on damaged input (a
// corrupt image decodes to nothing, a zero-length video has no duration) and refuses pictures larger than
// kMaxPixels so a forged header cannot ask for unbounded memory. Thread-safe: no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PL {

// Image orientations: how the stored picture must be turned to show upright.
enum class ImageOrientation : int32_t {
  Up = 0,
  Down = 1,
  Left = 2,
  Right = 3,
  UpMirrored = 4,
  DownMirrored = 5,
  LeftMirrored = 6,
  RightMirrored = 7,
};

struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4 bytes, rows top to bottom
  bool Empty() const { return width == 0 || height == 0; }
};

constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* out);
bool DecodePng(const uint8_t* data, size_t size, DecodedImage* out);
// The picture as JPEG at quality 0.0-1.0 (libjpeg's 1-100 scale); empty for an empty or oversized picture.
std::vector<uint8_t> EncodeJpeg(const DecodedImage& in, double quality);
// JPEG or PNG by the leading signature; false for anything else.
bool DecodePhoto(const uint8_t* data, size_t size, DecodedImage* out);

// The EXIF orientation tag (1-8) of a JPEG's APP1 block, or 0 when there is none or it is damaged. Reads
// only inside the bytes given.
int32_t JpegExifOrientation(const uint8_t* data, size_t size);
// EXIF orientation 1-8 as an image orientation (Up for anything else).
ImageOrientation OrientationFromExif(int32_t exif);

struct VideoInfo {
  double duration = 0;  // seconds
  uint32_t width = 0;   // of the first video stream, as stored
  uint32_t height = 0;
  int32_t rotation = 0;  // clockwise degrees that show the stored picture upright: 0, 90, 180 or 270
};
// Probes the file at path. False when it is not a readable container with a video stream.
bool ProbeVideo(const std::string& path, VideoInfo* out);
// The first decodable frame of the first video stream as RGBA, as stored (not rotated).
bool DecodeVideoFrame(const std::string& path, DecodedImage* out);
// The picture of the best video stream shown at seconds from the stream's start (the last one starting at
// or before that time; the first one for a time before it, the last one for a time past the end), as RGBA
// as stored. pictureTime (when given) gets that picture's start in seconds from the stream's start.
bool DecodeVideoFrameAt(const std::string& path, double seconds, DecodedImage* out, double* pictureTime);
ImageOrientation OrientationFromRotation(int32_t clockwiseDegrees);

// The stored picture turned as its orientation says, so it shows upright: Down a half turn, Right a quarter
// turn clockwise (EXIF 6), Left a quarter turn anticlockwise (EXIF 8), the mirrored forms flipped as EXIF 2, 4,
// 5 and 7 say. Left, Right and their mirrors swap width and height. Empty for an empty or short picture.
DecodedImage TurnUpright(const DecodedImage& in, ImageOrientation orientation);
// The picture scaled (nearest sample) to w x h.
DecodedImage ScaleImage(const DecodedImage& in, uint32_t w, uint32_t h);
// The centred square of the picture, scaled to side x side.
DecodedImage SquareThumbnail(const DecodedImage& in, uint32_t side);
// The picture scaled down (never up) to fit inside maxW x maxH, keeping its aspect ratio.
DecodedImage FitInside(const DecodedImage& in, uint32_t maxW, uint32_t maxH);

}  // namespace PL
