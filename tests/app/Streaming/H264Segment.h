// One H.264 elementary stream segment (Annex B, Baseline, a few frames of the ffmpeg test pattern), made
// by the ffmpeg program on first use in a temporary folder. Empty when ffmpeg cannot make it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace Streaming_Test {

inline std::vector<uint8_t> H264Segment(int width = 640, int height = 480) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "se-h264-segments";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path file = dir / ("segment_" + std::to_string(width) + "x" + std::to_string(height) + ".h264");
  if (!std::filesystem::exists(file)) {
    const std::filesystem::path part = dir / (file.filename().string() + "." + std::to_string(::getpid()) + ".part");
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" +
                            std::to_string(width) + "x" + std::to_string(height) +
                            ":rate=10 -frames:v 3 -c:v libx264 -profile:v baseline -pix_fmt yuv420p -f h264 '" +
                            part.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    std::filesystem::rename(part, file, ec);
    if (ec) return {};
  }
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace Streaming_Test
