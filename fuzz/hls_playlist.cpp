// Playlists of HTTP live streaming as the movie player reads them from the device: the reader, then the
// address of every segment and key resolved against the playlist's address. A list that reads keeps its
// limits: consecutive sequence numbers from the media sequence, finite durations within a day, at most
// kMaxSegments segments, keys with an address.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/media/HlsPlaylist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<PL::HlsPlaylist> list = PL::ParseHlsPlaylist(text);
  if (!list) return 0;
  FUZZ_CHECK(list->segments.size() <= PL::HlsPlaylist::kMaxSegments);
  FUZZ_CHECK(list->targetDuration >= 0 && list->targetDuration <= 86400);
  int64_t expected = list->mediaSequence;
  for (const PL::HlsSegment& seg : list->segments) {
    FUZZ_CHECK(seg.sequence == expected++);
    FUZZ_CHECK(std::isfinite(seg.duration) && seg.duration >= 0 && seg.duration <= 86400);
    FUZZ_CHECK(!seg.uri.empty());
    (void)PL::ResolveHlsUrl("http://127.0.0.1:8080/hls/live-0.m3u8", seg.uri);
    if (seg.key) {
      FUZZ_CHECK(!seg.key->uri.empty() && seg.key->method != "NONE");
      (void)PL::ResolveHlsUrl("http://127.0.0.1:8080/hls/live-0.m3u8", seg.key->uri);
    }
  }
  return 0;
}
