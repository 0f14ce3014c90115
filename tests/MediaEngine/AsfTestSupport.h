// Shared pieces of the ASF parser and demultiplexer tests: byte builders for headers and packets (for the
// edge cases), the stream writer of the test peers (tests/fakes/asfgen.py, real ffmpeg-made fixtures
// re-muxed as the device sends them) with the frames it expects, and a command runner for ffprobe.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "MediaEngine/Components/AsfStructs.h"
#include "PeerProcess.h"
#include "support/Hex.h"
#include "support/StreamWriter.h"
#include "support/TempDir.h"

namespace SE_AsfTest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xffff);
  Put16(b, v >> 16);
}
inline void Put64(Bytes& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v));
  Put32(b, static_cast<uint32_t>(v >> 32));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void AppendGuid(Bytes& b, const SE_ASFSTRUCTS::AsfGuid& g) { b.insert(b.end(), g.b, g.b + 16); }

// An object: GUID, 64-bit size, body.
inline Bytes Obj(const SE_ASFSTRUCTS::AsfGuid& g, const Bytes& body) {
  Bytes b;
  AppendGuid(b, g);
  Put64(b, 24 + body.size());
  Append(b, body);
  return b;
}

inline Bytes FileProps(uint32_t preroll, uint32_t minPacket, uint32_t maxPacket, size_t size = 104) {
  Bytes body(16, 0x11);  // file id
  Put64(body, 0);         // file size
  Put64(body, 0);         // creation date
  Put64(body, 0);         // packets
  Put64(body, 0);         // play duration
  Put64(body, 0);         // send duration
  Put64(body, preroll);
  Put32(body, 2);         // flags
  Put32(body, minPacket);
  Put32(body, maxPacket);
  Put32(body, 1000000);   // max bitrate
  body.resize(size - 24, 0);
  return Obj(SE_ASFSTRUCTS::kse_asf_object_file_properties_guid, body);
}

inline Bytes StreamProps(const SE_ASFSTRUCTS::AsfGuid& type, uint8_t number, const Bytes& typeData) {
  Bytes body;
  AppendGuid(body, type);
  Bytes ec(16, 0);
  Append(body, ec);
  Put64(body, 0);  // time offset
  Put32(body, static_cast<uint32_t>(typeData.size()));
  Put32(body, 0);  // error-correction data length
  Put16(body, number);
  Put32(body, 0);  // reserved
  Append(body, typeData);
  return Obj(SE_ASFSTRUCTS::kse_asf_object_stream_properties_guid, body);
}

inline Bytes AudioData(uint16_t tag, const Bytes& extra = {}, int32_t cbSize = -1) {
  Bytes t;
  Put16(t, tag);
  Put16(t, 1);      // channels
  Put32(t, 32000);  // samples per second
  Put32(t, 4000);   // average bytes per second
  Put16(t, 1);      // block alignment
  Put16(t, 16);     // bits per sample
  Put16(t, cbSize < 0 ? static_cast<uint32_t>(extra.size()) : static_cast<uint32_t>(cbSize));
  Append(t, extra);
  return t;
}

inline uint32_t Fourcc(const char* s) {
  return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16 |
         static_cast<uint32_t>(s[3]) << 24;
}

// Video type-specific data: 11 bytes, a 40-byte BITMAPINFOHEADER, extra data; cut (or padded) to length
// when length is given.
inline Bytes VideoData(uint32_t w, uint32_t h, const char* fourcc, const Bytes& extra = {}, int32_t length = -1) {
  Bytes t;
  Put32(t, w);
  Put32(t, h);
  t.push_back(2);
  Put16(t, static_cast<uint32_t>(40 + extra.size()));
  Put32(t, static_cast<uint32_t>(40 + extra.size()));
  Put32(t, w);
  Put32(t, h);
  Put16(t, 1);
  Put16(t, 24);
  Put32(t, Fourcc(fourcc));
  Put32(t, w * h * 3);
  Put32(t, 0);
  Put32(t, 0);
  Put32(t, 0);
  Put32(t, 0);
  Append(t, extra);
  if (length >= 0) t.resize(static_cast<size_t>(length), 0);
  return t;
}

// Binary Media type-specific data; with a descriptor: format byte 1, three values, crop top, bottom, left,
// right.
inline Bytes BinaryData(bool descriptor, uint8_t top = 0, uint8_t bottom = 0, uint8_t left = 0, uint8_t right = 0) {
  Bytes t(32, 0x5a);
  Put32(t, 0);
  Put32(t, 0);
  Put32(t, 0);
  Bytes format(16, 0x5b);
  Append(t, format);
  if (!descriptor) {
    Put32(t, 0);
    return t;
  }
  Put32(t, 11);
  t.push_back(1);
  Put16(t, 1);
  Put16(t, 2);
  Put16(t, 3);
  t.push_back(top);
  t.push_back(bottom);
  t.push_back(left);
  t.push_back(right);
  return t;
}

// A Header Object holding objs, followed by the Data Object preamble.
inline Bytes Header(const std::vector<Bytes>& objs, bool preamble = true) {
  Bytes body;
  for (const Bytes& o : objs) Append(body, o);
  Bytes b;
  AppendGuid(b, SE_ASFSTRUCTS::kse_asf_object_header_guid);
  Put64(b, 30 + body.size());
  Put32(b, static_cast<uint32_t>(objs.size()));
  b.push_back(1);
  b.push_back(2);
  Append(b, body);
  if (preamble) {
    AppendGuid(b, SE_ASFSTRUCTS::kse_asf_object_data_guid);
    Put64(b, 0);
    Bytes id(16, 0x11);
    Append(b, id);
    Put64(b, 0);
    Put16(b, 0x0101);
  }
  return b;
}

// Replicated data: object size and presentation time.
inline Bytes Rep(uint32_t objectSize, uint32_t presentation) {
  Bytes r;
  Put32(r, objectSize);
  Put32(r, presentation);
  return r;
}

struct Pl {
  uint8_t stream;  // with bit 7 for a key frame
  uint8_t object;
  uint32_t offset;
  Bytes replicated;
  Bytes data;
  int64_t lengthOverride = -1;  // payload length field written instead of data.size()
};

// A data packet of size bytes: error-correction bytes {ec, 0, 0} unless ec is 0, property flags 0x5D
// (replicated length byte, offset dword, object number byte, stream number byte), padding length word,
// send time, then the payloads (multiple: a count byte with word lengths, or one payload).
inline Bytes Packet(uint32_t size, const std::vector<Pl>& payloads, uint8_t ec = 0x82, bool multiple = true,
                    uint32_t sendTime = 0, uint32_t payloadLengthType = 2) {
  Bytes b;
  if (ec) {
    b.push_back(ec);
    b.push_back(0);
    b.push_back(0);
  }
  b.push_back(static_cast<uint8_t>((multiple ? 1 : 0) | (2 << 3)));
  b.push_back(0x5D);
  const size_t paddingAt = b.size();
  Put16(b, 0);
  Put32(b, sendTime);
  Put16(b, 0);
  if (multiple) b.push_back(static_cast<uint8_t>(payloadLengthType << 6 | payloads.size()));
  for (const Pl& p : payloads) {
    b.push_back(p.stream);
    b.push_back(p.object);
    Put32(b, p.offset);
    b.push_back(static_cast<uint8_t>(p.replicated.size()));
    Append(b, p.replicated);
    const uint32_t len = p.lengthOverride >= 0 ? static_cast<uint32_t>(p.lengthOverride) : static_cast<uint32_t>(p.data.size());
    if (multiple) {
      if (payloadLengthType == 3)
        Put32(b, len);
      else if (payloadLengthType == 1)
        b.push_back(static_cast<uint8_t>(len));
      else
        Put16(b, len);
    }
    Append(b, p.data);
  }
  if (b.size() > size) b.resize(size);
  const uint32_t padding = static_cast<uint32_t>(size - b.size());
  b[paddingAt] = static_cast<uint8_t>(padding);
  b[paddingAt + 1] = static_cast<uint8_t>(padding >> 8);
  b.resize(size, 0);
  return b;
}

inline Bytes Fill(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

inline Bytes ReadFile(const std::string& path) {
  const std::string bytes = SE_Test::ReadWholeFile(path);
  return Bytes(bytes.begin(), bytes.end());
}

// Runs a shell command and returns what it printed on stdout; ok is false when it failed.
inline std::string Capture(const std::string& cmd, bool* ok = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    if (ok) *ok = false;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (ok) *ok = rc == 0;
  return out;
}

struct ExpectedFrame {
  uint32_t stream = 0;
  uint32_t pts = 0;
  bool key = false;
  Bytes data;
};

// A stream written by the test peers' writer, with the frames it holds.
struct Variant {
  Bytes wire;
  uint32_t video = 0, audio = 0, binary = 0, preroll = 0, packetSize = 0, headerSize = 0;
  std::vector<ExpectedFrame> frames;

  std::vector<ExpectedFrame> Of(uint32_t stream) const {
    std::vector<ExpectedFrame> out;
    for (const auto& f : frames)
      if (f.stream == stream) out.push_back(f);
    return out;
  }
};

// The build directory, where the fixtures are made once for every test (SE_BUILD_DIR, else the directory
// above the one holding this test program).
inline std::string BuildDir() {
  if (const char* b = std::getenv("SE_BUILD_DIR"); b && *b) return b;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().parent_path().string();
}

// Writes the variant of script (a stream script of the simulator) into dir and reads it back. False (with
// a failure recorded) when the writer failed.
inline bool MakeVariant(const std::string& dir, const std::string& name, const std::string& script, Variant& v,
                        int scheme = 0, const std::string& keyHex = "") {
  const std::string out = dir + "/" + name + ".asf";
  std::string why;
  const bool ok = SE_Test::WriteStreamFile(BuildDir(), script, out, scheme, keyHex, why);
  EXPECT_TRUE(ok) << why;
  if (!ok) return false;
  v.wire = ReadFile(out);
  const Bytes data = ReadFile(out + ".data");
  std::ifstream idx(out + ".frames");
  std::string word;
  idx >> word >> word >> v.video >> word >> v.audio >> word >> v.binary >> word >> v.preroll >> word >>
      v.packetSize >> word >> v.headerSize;
  size_t at = 0;
  ExpectedFrame f;
  int key = 0;
  size_t size = 0;
  while (idx >> f.stream >> f.pts >> key >> size) {
    f.key = key != 0;
    if (at + size > data.size()) return false;
    f.data.assign(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + size));
    at += size;
    v.frames.push_back(f);
  }
  return !v.frames.empty();
}

using SE_Test::Hex;

}  // namespace SE_AsfTest
