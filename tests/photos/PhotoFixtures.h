// Media for the photo-library tests, made by the ffmpeg program once per test process (a JPEG and a PNG
// photo, 5 s and 65 s MP4 videos, a video whose display matrix turns it by 90 degrees), and a helper that
// lays out a library folder <root>/<kind>/<album>/<file> from them.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace Photo_Test {

inline bool RunFfmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The media files of this process, made on first use.
class Media {
 public:
  static const Media& Get() {
    static Media media;
    return media;
  }
  bool ok = false;
  std::string jpg, png, video5, video65, rotated;

 private:
  Media() {
    jpg = m_dir.File("photo.jpg");
    png = m_dir.File("photo.png");
    video5 = m_dir.File("video5.mp4");
    video65 = m_dir.File("video65.mp4");
    rotated = m_dir.File("rotated.mp4");
    ok = RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1", "-frames:v", "1", jpg}) &&
         RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=48x64:rate=1", "-frames:v", "1", png}) &&
         RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "5", "-c:v", "mpeg4", "-pix_fmt",
                    "yuv420p", video5}) &&
         RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=1", "-t", "65", "-c:v", "mpeg4", "-pix_fmt",
                    "yuv420p", video65}) &&
         RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "1", "-c:v", "mpeg4", "-pix_fmt",
                    "yuv420p", m_dir.File("upright.mp4")}) &&
         RunFfmpeg({"-i", m_dir.File("upright.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated});
  }
  SE_Test::TempDir m_dir;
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

}  // namespace Photo_Test
