/*
 * Turns a file URL into a probed movie with at most one video track. The constructor decodes the
 * path, probes the file and fills the members only when both succeed, so a failure leaves path,
 * rotation and tracks at their empty defaults.
 */
#include "platform/photos/AVAsset.h"

#include "platform/photos/MediaDecode.h"

namespace PL {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string URLAsset::PathOfFileURL(const std::string& url) {
  static const std::string kScheme = "file://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) return std::string();
  std::string path;
  for (size_t i = kScheme.size(); i < url.size(); ++i) {
    if (url[i] != '%') {
      path.push_back(url[i]);
      continue;
    }
    const int hi = i + 2 < url.size() ? HexDigit(url[i + 1]) : -1;
    const int lo = i + 2 < url.size() ? HexDigit(url[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::string();  // a broken escape names no file
    const char byte = static_cast<char>(hi * 16 + lo);
    // A zero byte would cut the path short in C file calls.
    if (byte == '\0') return std::string();
    path.push_back(byte);
    i += 2;
  }
  return path.empty() || path[0] != '/' ? std::string() : path;
}

AffineTransform URLAsset::TransformForRotation(int32_t clockwiseDegrees, double w, double h) {
  AffineTransform t;
  // Brings negative turns into range: -90 becomes 270. Angles that are not quarter turns keep the
  // default transform.
  switch (((clockwiseDegrees % 360) + 360) % 360) {
    case 90:
      // Maps (x, y) to (h - y, x): for 1920 x 1080, the corner (0, 1080) lands on (0, 0).
      t = {0, 1, -1, 0, h, 0};
      break;
    case 180:
      t = {-1, 0, 0, -1, w, h};
      break;
    case 270:
      t = {0, -1, 1, 0, 0, w};
      break;
    default:
      break;
  }
  return t;
}

URLAsset::URLAsset(const std::string& url) {
  const std::string path = PathOfFileURL(url);
  VideoInfo info;
  if (path.empty() || !ProbeVideo(path, &info)) return;
  m_path = path;
  m_rotation = info.rotation;
  const Size size{double(info.width), double(info.height)};
  m_video.push_back(Make<AssetTrack>(size, TransformForRotation(info.rotation, size.width, size.height)));
}

std::vector<Ref<AssetTrack>> URLAsset::TracksWithMediaType(const std::string& type) const {
  return type == kMediaTypeVideo ? m_video : std::vector<Ref<AssetTrack>>();
}

}  // namespace PL
