// Test input for the decoder components: ASF files made by the ffmpeg program (tests/data/make_fixtures.sh),
// their media objects read out by the test-side ASF reader (tests/fakes/asfframes.py, which links no
// engine code), the demultiplexer records built from their stream descriptions, and the ffmpeg program's
// own decode of the same files as the reference.
//
// Files are made once per build directory (in $SE_BUILD_DIR/asf-fixtures, else a temporary directory)
// under names of their own, so parallel tests never see half-made files (support/MadeOnce.h). Every child
// program runs with a time bound.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../MediaEngine/ComponentHarness.h"
#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/MediaFormats.h"
#include "PeerProcess.h"
#include "support/MadeOnce.h"

namespace SE_Test {

// The whole file in one read (reference decodes run to tens of megabytes).
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<uint8_t> b(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(b.data()), size)) return {};
  return b;
}

inline std::string FixtureDir() {
  static const std::string dir = [] {
    const char* build = std::getenv("SE_BUILD_DIR");
    std::string d = build && *build ? std::string(build) + "/asf-fixtures"
                                    : (std::filesystem::temp_directory_path() / "se-codec-fixtures").string();
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Path of one fixture of tests/data/make_fixtures.sh, made when missing ("" when it could not be made).
inline std::string Fixture(const std::string& name) {
  return MadeAsfFixture(PeerProcess::SourceDir(), FixtureDir(), name);
}

struct FixtureStream {
  uint8_t number = 0;
  uint8_t kind = 0;  // 1 video, 2 audio
  std::vector<uint8_t> typeData;
};

struct FixtureFrame {
  uint8_t stream = 0;
  bool key = false;
  uint32_t pts = 0;
  std::vector<uint8_t> data;
};

struct AsfFixture {
  std::string path;
  std::vector<FixtureStream> streams;
  std::vector<FixtureFrame> frames;

  const FixtureStream* Stream(uint8_t kind) const {
    for (const auto& s : streams)
      if (s.kind == kind) return &s;
    return nullptr;
  }
  std::vector<FixtureFrame> FramesOf(uint8_t kind) const {
    std::vector<FixtureFrame> out;
    const FixtureStream* s = Stream(kind);
    if (!s) return out;
    for (const auto& f : frames)
      if (f.stream == s->number) out.push_back(f);
    return out;
  }
};

// Reads a fixture's streams and media objects through the test-side ASF reader.
inline bool LoadFixture(const std::string& name, AsfFixture& fx) {
  fx.path = Fixture(name);
  if (fx.path.empty()) return false;
  const std::string dump = fx.path + ".frames";
  if (!MakeOnce(dump, {PeerProcess::Python(), PeerProcess::SourceDir() + "/tests/fakes/asfframes.py", fx.path, "@OUT@"}))
    return false;
  const std::vector<uint8_t> b = ReadFileBytes(dump);
  size_t pos = 0;
  auto need = [&](size_t n) { return pos + n <= b.size(); };
  auto u32 = [&] {
    uint32_t v;
    std::memcpy(&v, b.data() + pos, 4);
    pos += 4;
    return v;
  };
  if (!need(8) || std::memcmp(b.data(), "SEFR", 4) != 0) return false;
  pos = 4;
  const uint32_t streams = u32();
  for (uint32_t i = 0; i < streams; ++i) {
    if (!need(6)) return false;
    FixtureStream s;
    s.number = b[pos];
    s.kind = b[pos + 1];
    pos += 2;
    const uint32_t n = u32();
    if (!need(n)) return false;
    s.typeData.assign(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
    pos += n;
    fx.streams.push_back(std::move(s));
  }
  if (!need(4)) return false;
  const uint32_t frames = u32();
  for (uint32_t i = 0; i < frames; ++i) {
    if (!need(10)) return false;
    FixtureFrame f;
    f.stream = b[pos];
    f.key = b[pos + 1] != 0;
    pos += 2;
    f.pts = u32();
    const uint32_t n = u32();
    if (!need(n)) return false;
    f.data.assign(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
    pos += n;
    fx.frames.push_back(std::move(f));
  }
  return true;
}

// The video record the demultiplexer makes from a video stream description: kind 1, the
// BITMAPINFOHEADER's fields, the bytes after it as extra data, the full picture as display rectangle.
inline SE_ME_VideoStreamRecord VideoRecordOf(const FixtureStream& s) {
  SE_ME_VideoStreamRecord r;
  const uint8_t* t = s.typeData.data();
  auto rd32 = [&](size_t o) {
    uint32_t v = 0;
    if (o + 4 <= s.typeData.size()) std::memcpy(&v, t + o, 4);
    return v;
  };
  uint16_t formatSize = 0;
  if (s.typeData.size() >= 11) std::memcpy(&formatSize, t + 9, 2);
  r.kind = 1;
  r.formatDataSize = formatSize;
  r.width = rd32(15);
  r.height = rd32(19);
  r.planes = 1;
  r.bitCount = 24;
  const uint32_t fourcc = rd32(27);
  r.codec = fourcc == SE_Codecs::FourCC('h', '2', '6', '4') ? 2 : fourcc;
  r.extraDataSize = formatSize > 40 ? formatSize - 40u : 0;
  const size_t avail = s.typeData.size() > 51 ? s.typeData.size() - 51 : 0;
  std::memcpy(r.extraData, t + 51, std::min<size_t>({avail, r.extraDataSize, sizeof(r.extraData)}));
  r.videoPresent = 1;
  r.visibleWidth = r.width;
  r.visibleHeight = r.height;
  return r;
}

// The audio record the demultiplexer makes from an audio stream description (WAVEFORMATEX).
inline SE_ME_AudioStreamRecord AudioRecordOf(const FixtureStream& s) {
  SE_ME_AudioStreamRecord r;
  const uint8_t* t = s.typeData.data();
  uint16_t tag = 0, cb = 0;
  std::memcpy(&tag, t, 2);
  std::memcpy(&r.channels, t + 2, 2);
  std::memcpy(&r.samplesPerSec, t + 4, 4);
  std::memcpy(&r.avgBytesPerSec, t + 8, 4);
  std::memcpy(&r.blockAlign, t + 12, 2);
  std::memcpy(&r.bitsPerSample, t + 14, 2);
  if (s.typeData.size() >= 18) std::memcpy(&cb, t + 16, 2);
  r.codec = (tag == 0xFF || tag == 0x706D || tag == 0xFFFE) ? 4 : 3;
  if (tag == 0xFFFE) cb = 0;  // the extensible form's extra bytes are no codec config
  r.extraDataSize = r.extraDataSize2 = cb;
  const size_t avail = s.typeData.size() > 18 ? s.typeData.size() - 18 : 0;
  std::memcpy(r.extraData, t + 18, std::min<size_t>({avail, cb, sizeof(r.extraData)}));
  return r;
}

// The ffmpeg program's decode of the first stream of a kind (args: e.g. {"-map", "0:v:0", "-f", "rawvideo",
// "-pix_fmt", "bgra"}), made once per fixture and form.
inline std::vector<uint8_t> ReferenceDecode(const std::string& path, const std::string& form,
                                            const std::vector<std::string>& args) {
  const std::string out = path + "." + form + ".ref";
  std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-threads", "1",
                                "-i", path};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("-y");
  argv.push_back("@OUT@");
  if (!MakeOnce(out, argv)) return {};
  return ReadFileBytes(out);
}

// Pushes a sample with an optional header into the component under test.
inline SE::SE_Result PushSample(ComponentHarness& h, const std::vector<uint8_t>& bytes, uint32_t start, uint32_t stop,
                                const void* header = nullptr, uint32_t headerLength = 0, bool eos = false) {
  return h.PushWithHeader(bytes, start, stop, header, headerLength, eos);
}

template <typename Record>
SE::SE_Result PushHeader(ComponentHarness& h, const Record& record, uint32_t start = 0) {
  return PushSample(h, {}, start, start, &record, sizeof(record));
}

// Peak signal-to-noise ratio of two byte pictures of the same size, over the given bytes (infinite when equal).
// Starts a video decoder component on the harness and gives it the header of the fixture's video stream
// and the stream's first (key) frame; the header record goes to record (use under ASSERT_NO_FATAL_FAILURE).
inline void StartVideoOnKeyFrame(ComponentHarness& h, ISE_Component* decoder, const AsfFixture& fx,
                                 SE_ME_VideoStreamRecord& record) {
  ASSERT_TRUE(h.Attach(decoder, 0, 1));
  ASSERT_TRUE(h.Start());
  const auto frames = fx.FramesOf(1);
  ASSERT_FALSE(frames.empty());
  record = VideoRecordOf(*fx.Stream(1));
  ASSERT_GE(PushHeader(h, record), 0);
  ASSERT_GE(PushSample(h, frames[0].data, frames[0].pts, frames[0].pts), 0);
}

// A control block's header record made from record: kind 2 with the aspect and video-present values given.
inline SE_ME_VideoStreamRecord ControlBlockOf(SE_ME_VideoStreamRecord record, uint32_t aspectWidth,
                                              uint32_t aspectHeight, uint32_t videoPresent) {
  record.kind = 2;
  record.aspectWidth = aspectWidth;
  record.aspectHeight = aspectHeight;
  record.videoPresent = videoPresent;
  return record;
}

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    se += d * d;
  }
  if (se == 0) return 1e9;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

// The largest difference of one colour channel between two RGB565 pictures, in 8-bit steps.
inline int MaxRgb565Diff(const uint8_t* a, const uint8_t* b, size_t pixels) {
  int worst = 0;
  for (size_t i = 0; i < pixels; ++i) {
    uint16_t x, y;
    std::memcpy(&x, a + 2 * i, 2);
    std::memcpy(&y, b + 2 * i, 2);
    const int dr = std::abs(((x >> 11) & 31) - ((y >> 11) & 31)) * 8;
    const int dg = std::abs(((x >> 5) & 63) - ((y >> 5) & 63)) * 4;
    const int db = std::abs((x & 31) - (y & 31)) * 8;
    worst = std::max({worst, dr, dg, db});
  }
  return worst;
}

}  // namespace SE_Test
