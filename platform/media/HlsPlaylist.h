// A media playlist of HTTP live streaming, as far as the movie player needs it: the media sequence number,
// the target duration, whether the list has ended, and each segment with its duration, address and the key
// that applies to it (method, key address, initialisation vector when the tag gives one).
//
// ParseHlsPlaylist reads outside bytes: every number is range-checked, unknown tags are skipped, and a
// text that does not start with "#EXTM3U" or holds more than kMaxSegments segments is refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PL {

struct HlsKey {
  std::string method;  // "NONE", "AES-128", ...
  std::string uri;     // as written (resolve it against the playlist's address)
  std::optional<std::array<uint8_t, 16>> iv;
};

struct HlsSegment {
  double duration = 0;
  std::string uri;
  int64_t sequence = 0;
  std::optional<HlsKey> key;  // none, or the last EXT-X-KEY before the segment (method NONE: none)
};

struct HlsPlaylist {
  static constexpr size_t kMaxSegments = 10000;
  int64_t mediaSequence = 0;
  double targetDuration = 0;
  bool endList = false;
  std::vector<HlsSegment> segments;
};

std::optional<HlsPlaylist> ParseHlsPlaylist(std::string_view text);

// The address of `reference` read against `base` (absolute addresses, with or without a scheme, are kept;
// "/path" keeps the base's scheme and authority; anything else replaces the base's last path segment).
std::string ResolveHlsUrl(const std::string& base, const std::string& reference);

}  // namespace PL
