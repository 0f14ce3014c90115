// AssetImageGenerator: one still picture of a movie asset at a chosen time, decoded with libavformat and
// libavcodec. The decoder seeks to the key frame at or before the time and decodes on to the last picture
// that starts at or before it (the picture on screen at that time); a time past the end gives the last
// picture. With appliesPreferredTrackTransform the picture is turned upright as the track's transform says;
// with a maximumSize it is scaled down (never up) to fit inside it, keeping its aspect ratio.
//
// Times are media times: a value counted in units of 1/timescale seconds (the callers use 600).
//
// Threads: CopyImageAtTime decodes on the calling thread (callers run it on a worker, never on the main
// thread); the generator keeps no state between calls, so one generator may be used from several threads.
#pragma once

#include <cstdint>

#include "platform/photos/AVAsset.h"
#include "platform/ui/Image.h"

namespace PL {

struct MediaTime {
  int64_t value = 0;
  int32_t timescale = 600;
  // The time nearest to seconds in units of 1/timescale (a timescale below 1 counts as 1).
  static MediaTime WithSeconds(double seconds, int32_t timescale);
  double Seconds() const { return timescale > 0 ? double(value) / timescale : 0; }
};

class AssetImageGenerator : public Object {
 public:
  // The caller keeps its reference to the asset; the generator takes one of its own.
  explicit AssetImageGenerator(Ref<URLAsset> asset) : m_asset(std::move(asset)) {}

  bool appliesPreferredTrackTransform = false;
  Size maximumSize;  // zero in either direction: no limit

  // The picture shown at time; null for an asset without a video track or a file that does not decode.
  // actual (when given) gets the start time of the picture returned.
  Ref<Image> CopyImageAtTime(MediaTime time, MediaTime* actual) const;

 private:
  Ref<URLAsset> m_asset;
};

}  // namespace PL
