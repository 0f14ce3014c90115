// One H.264 elementary stream segment (Annex B, Baseline, a few frames of the ffmpeg test pattern), made
// by the ffmpeg program once per build (support/MadeOnce.h). Empty when ffmpeg cannot make it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/MadeOnce.h"
#include "support/TempDir.h"

namespace Streaming_Test {

inline std::vector<uint8_t> H264Segment(int width = 640, int height = 480) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const SE_Test::MadeFiles& made = SE_Test::MadeOnceInProcess(
      "h264-segments", {{{"segment_" + size + ".h264",
                          {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=" + size + ":rate=10", "-frames:v", "3", "-c:v", "libx264", "-profile:v",
                           "baseline", "-pix_fmt", "yuv420p", "-f", "h264", "@OUT@"}}}});
  if (!made.Ok()) return {};
  const std::string bytes = SE_Test::ReadWholeFile(made.Path("segment_" + size + ".h264"));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace Streaming_Test
