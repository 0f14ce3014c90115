// Media for the photo-library tests, made by the ffmpeg program (a JPEG and a PNG photo, 5 s and 65 s MP4
// videos, a video whose display matrix turns it by 90 degrees), and a helper that lays out a library folder
// <root>/<kind>/<album>/<file> from them.
//
// The media are made once per build when the build folder is known (CTest sets SE_BUILD_DIR): into
// $SE_BUILD_DIR/photo-media/<digest of the recipes>/ (support/MadeOnce.h), where every later test process
// takes them (each process of the suites made them anew, about three seconds of ffmpeg starts apiece); else
// once per test process, into a temporary folder of its own. Tests only read them (a library folder gets
// copies).
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/photos/MediaDecode.h"

#include "support/MadeOnce.h"
#include "support/TempDir.h"

namespace Photo_Test {

// The ffmpeg program's arguments ahead of a recipe's own.
inline std::vector<std::string> FfmpegArgs(const std::vector<std::string>& args) {
  std::vector<std::string> all{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Starts the ffmpeg program with args; its process id, or -1 when it could not be started.
inline pid_t StartFfmpeg(const std::vector<std::string>& args) { return SE_Test::StartProgram(FfmpegArgs(args)); }

// Waits (at most two minutes) for a program StartFfmpeg started; whether it ended with status 0.
inline bool FfmpegSucceeded(pid_t pid) {
  return SE_Test::ProgramSucceeded(pid, std::chrono::steady_clock::now() + std::chrono::seconds(120));
}

inline bool RunFfmpeg(const std::vector<std::string>& args) { return FfmpegSucceeded(StartFfmpeg(args)); }

// A file of a set made once per build (SE_Test::MadeFiles) by the ffmpeg program: args come before the path
// it writes.
inline SE_Test::Recipe FfmpegRecipe(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv = FfmpegArgs(args);
  argv.push_back("@OUT@");
  return SE_Test::Recipe{name, argv};
}

// The media files of the build (or of this process), made on first use.
class Media {
 public:
  static const Media& Get() {
    static Media media;
    return media;
  }
  bool ok = false;
  std::string jpg, png, video5, video65, rotated;

 private:
  // Each file: its name and the ffmpeg arguments before its path; "@/" in an argument stands for the folder
  // of the media (a file made by an earlier round).
  static std::vector<std::vector<SE_Test::Recipe>> Rounds() {
    const auto file = FfmpegRecipe;
    // The rotated movie is made from the upright one, so it comes after it.
    return {
        {
            file("photo.jpg", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1", "-frames:v", "1"}),
            file("photo.png", {"-f", "lavfi", "-i", "testsrc=size=48x64:rate=1", "-frames:v", "1"}),
            file("video5.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "5", "-c:v", "mpeg4", "-pix_fmt", "yuv420p"}),
            file("video65.mp4", {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=1", "-t", "65", "-c:v", "mpeg4", "-pix_fmt", "yuv420p"}),
            file("upright.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "1", "-c:v", "mpeg4", "-pix_fmt", "yuv420p"}),
        },
        {
            file("rotated.mp4", {"-i", "@/upright.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90"}),
        },
    };
  }

  Media() : m_files("photo-media", Rounds()) {
    ok = m_files.Ok();
    jpg = m_files.Path("photo.jpg");
    png = m_files.Path("photo.png");
    video5 = m_files.Path("video5.mp4");
    video65 = m_files.Path("video65.mp4");
    rotated = m_files.Path("rotated.mp4");
  }
  SE_Test::MadeFiles m_files;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A library folder: Put("saved", "Camera Roll", "1.jpg", Media::Get().jpg) copies a media file in.
class LibraryFolder {
 public:
  const std::string& Root() const { return m_dir.Path(); }
  std::string PathOf(const std::string& kind, const std::string& album, const std::string& name) const {
    return m_dir.Path() + "/" + kind + "/" + album + "/" + name;
  }
  void Put(const std::string& kind, const std::string& album, const std::string& name, const std::string& source) const {
    WriteBytes(PathOf(kind, album, name), ReadBytes(source));
  }
  void PutBytes(const std::string& kind, const std::string& album, const std::string& name,
                const std::vector<uint8_t>& bytes) const {
    WriteBytes(PathOf(kind, album, name), bytes);
  }
  void Remove(const std::string& kind, const std::string& album, const std::string& name) const {
    std::filesystem::remove(PathOf(kind, album, name));
  }

 private:
  SE_Test::TempDir m_dir;
};

// A JPEG with an EXIF block carrying one orientation entry, in either byte order.
inline std::vector<uint8_t> WithExif(const std::vector<uint8_t>& jpeg, uint16_t orientation, bool little) {
  std::vector<uint8_t> tiff;
  const auto u16 = [&](uint16_t v) {
    if (little) tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)});
    else tiff.insert(tiff.end(), {uint8_t(v >> 8), uint8_t(v)});
  };
  const auto u32 = [&](uint32_t v) {
    if (little) { u16(uint16_t(v)); u16(uint16_t(v >> 16)); }
    else { u16(uint16_t(v >> 16)); u16(uint16_t(v)); }
  };
  tiff.insert(tiff.end(), little ? std::initializer_list<uint8_t>{'I', 'I'} : std::initializer_list<uint8_t>{'M', 'M'});
  u16(42);
  u32(8);
  u16(1);
  u16(0x0112);
  u16(3);
  u32(1);
  u16(orientation);
  u16(0);
  u32(0);
  std::vector<uint8_t> seg{'E', 'x', 'i', 'f', 0, 0};
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  std::vector<uint8_t> out{0xff, 0xd8, 0xff, 0xe1, uint8_t((seg.size() + 2) >> 8), uint8_t(seg.size() + 2)};
  out.insert(out.end(), seg.begin(), seg.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A picture of four flat quarters: red top left, green top right, blue bottom left, white bottom right, so
// a test can tell how a picture was turned from its corners.
enum Quarter { kRed, kGreen, kBlue, kWhite, kNoQuarter };
inline PL::DecodedImage Quarters(uint32_t w, uint32_t h) {
  static const uint8_t kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  PL::DecodedImage d;
  d.width = w;
  d.height = h;
  d.rgba.resize(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const int q = (y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1);
      uint8_t* p = &d.rgba[(size_t(y) * w + x) * 4];
      p[0] = kColours[q][0], p[1] = kColours[q][1], p[2] = kColours[q][2], p[3] = 255;
    }
  return d;
}
// The quarter colour of the pixel at (x, y), within a tolerance for JPEG's losses; kNoQuarter for none.
inline Quarter QuarterAt(const PL::DecodedImage& d, uint32_t x, uint32_t y) {
  if (x >= d.width || y >= d.height || d.rgba.size() < size_t(d.width) * d.height * 4) return kNoQuarter;
  const uint8_t* p = &d.rgba[(size_t(y) * d.width + x) * 4];
  const auto near = [](uint8_t v, int want) { return std::abs(int(v) - want) <= 60; };
  for (Quarter q : {kRed, kGreen, kBlue, kWhite}) {
    const int r = q == kRed || q == kWhite ? 255 : 0, g = q == kGreen || q == kWhite ? 255 : 0,
              b = q == kBlue || q == kWhite ? 255 : 0;
    if (near(p[0], r) && near(p[1], g) && near(p[2], b)) return q;
  }
  return kNoQuarter;
}
// The quarters shown at the corners, a few pixels in: top left, top right, bottom left, bottom right.
inline std::vector<Quarter> Corners(const PL::DecodedImage& d) {
  const uint32_t in = std::min<uint32_t>(4, std::min(d.width, d.height) / 4);
  if (d.Empty()) return {};
  return {QuarterAt(d, in, in), QuarterAt(d, d.width - 1 - in, in), QuarterAt(d, in, d.height - 1 - in),
          QuarterAt(d, d.width - 1 - in, d.height - 1 - in)};
}

}  // namespace Photo_Test
