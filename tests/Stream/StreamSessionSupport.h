// Stream-session tests against the device simulator: a fixture that opens a device session on the simulator
// (TBIL/DeviceSessionSupport.h), makes a stream session through the device library, starts and stops it,
// reads the receive ring as the player's network source would, and writes the bytes the simulator sends for
// a stream script with the test peers' stream writer (tests/fakes/asfgen.py) for comparison.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "TBIL/DeviceSessionSupport.h"
#include "TBIL/Stream/StreamSession.h"
#include "TBIL/Stream/TBStream.h"
#include "UAL/CircularBuffer.h"
#include "support/StreamWriter.h"
#include "support/MadeOnce.h"
#include "support/TempDir.h"

namespace SE_StreamTest {

using Bytes = std::vector<uint8_t>;

// The player's side of a stream: the ring it was handed, raw chunks, and how often it was told to hand a new
// decrypter to the demultiplexer.
class StreamListener final : public ISE_TBStreamNotify {
 public:
  void OnStreamData(const uint8_t* bytes, uint32_t length) override {
    std::lock_guard<std::mutex> g(m_lock);
    raw.insert(raw.end(), bytes, bytes + length);
  }
  void OnNewBuffer(SE_UAL::ISE_UAL_CircularBuffer* ring) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_ring = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>(ring);
    ++newBuffers;
  }
  void SetDecrypterOnDemux() override { ++decrypterCalls; }

  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> Ring() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_ring;
  }
  size_t RawSize() {
    std::lock_guard<std::mutex> g(m_lock);
    return raw.size();
  }

  std::atomic<int> newBuffers{0};
  std::atomic<int> decrypterCalls{0};
  Bytes raw;  // under m_lock

 private:
  std::mutex m_lock;
  SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> m_ring;
};

inline std::string BuildDir() {
  if (const char* b = std::getenv("SE_BUILD_DIR"); b && *b) return b;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().parent_path().string();
}

inline Bytes ReadFile(const std::string& path) {
  const std::string bytes = SE_Test::ReadWholeFile(path);
  return Bytes(bytes.begin(), bytes.end());
}

inline Bytes FromHex(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return b;
}

// What the writer says about a stream it wrote.
struct Written {
  Bytes wire;
  uint32_t packetSize = 0;
  uint32_t headerSize = 0;
};

// The bytes the simulator sends for script (its "file" a fixture name) under scheme and key (32 hex digits).
inline bool WriteStream(const std::string& dir, const std::string& script, int scheme, const std::string& keyHex,
                        Written& out) {
  static int counter = 0;
  const std::string path = dir + "/stream" + std::to_string(counter++) + ".asf";
  std::string why;
  if (!SE_Test::WriteStreamFile(BuildDir(), script, path, scheme, keyHex, why)) {
    ADD_FAILURE() << why;
    return false;
  }
  out.wire = ReadFile(path);
  std::ifstream idx(path + ".frames");
  std::string word;
  uint32_t n = 0;
  idx >> word >> word >> n >> word >> n >> word >> n >> word >> n >> word >> out.packetSize >> word >> out.headerSize;
  return !out.wire.empty() && out.packetSize != 0;
}

// The fixture file of name, made by the ffmpeg program (tests/data/make_fixtures.sh) on first use in the
// build directory, where the writer finds it too. The script alone, not a whole run of the writer, and only
// when the fixture is missing (SE_Test::MadeAsfFixture).
inline std::string FixtureFile(const char* name) {
  const std::string dir = BuildDir() + "/asf-fixtures";
  EXPECT_NE(SE_Test::MadeAsfFixture(SE_Test::PeerProcess::SourceDir(), dir, name), "")
      << "fixture " << name << " could not be made";
  const std::string file = dir + "/" + name + ".asf";
  EXPECT_GT(std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0u, 0u) << file;
  return file;
}

class StreamFixture : public SE_TBTest::DeviceSimFixture {
 protected:
  void TearDown() override {
    if (m_stream) {
      CSE_SMValue state;
      m_stream->SE_GetProperty(SE_TBStreamProp::State, state);
      if (static_cast<uint32_t>(state) != SE_TBStreamState::Idle) {
        SE_Ref<ISE_SMRequest> stop;
        m_stream->SE_Stop(nullptr, stop.Out());
        if (stop) Wait(stop.Get(), 30000);
      }
    }
    DeviceSimFixture::TearDown();
    m_stream.Reset();
  }

  // The player's tear-down as a leak check: the device library stops, then (after letGo has let go of what
  // the test itself still holds) the stream, the session, the library and its context are let go, and
  // each was held by nothing else: nothing of them is left holding the others once the library has gone.
  void StopLibraryThenExpectNothingHeld(const std::function<void()>& letGo = {}) {
    m_device->SE_SetNotify(nullptr);
    EXPECT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(10000), SE::SE_TB_OK);
    if (letGo) letGo();
    m_stream.Reset();
    EXPECT_EQ(m_device->SE_RefCount(), 1);
    m_device.Reset();
    EXPECT_EQ(m_tbil->SE_RefCount(), 1);
    EXPECT_EQ(m_context->SE_RefCount(), 1);
    m_tbil.Reset();
    m_context.Reset();
    m_sim.Stop();
  }

  std::string Fixture(const char* name) { return FixtureFile(name); }
  // Gives the simulator the stream script (a JSON object whose "file" is a fixture name).
  void SetStreamScript(const std::string& fixture, const std::string& more = "") {
    const std::string file = Fixture(fixture.c_str());
    ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"stream","script":{"file":")" + file + "\"" + more + "}}")));
  }
  void SimConfig(const std::string& set) {
    ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"config","set":)" + set + "}")));
  }

  void MakeStream() {
    ISE_TBStream* stream = nullptr;
    ASSERT_EQ(m_tbil->SE_CreateStream(&stream), SE::SE_TB_OK);
    ASSERT_NE(stream, nullptr);
    m_stream = SE_Ref<ISE_TBStream>::Adopt(stream);
  }

  static bool Wait(ISE_SMRequest* r, uint32_t ms = 30000) {
    SE_Ref<CSE_SMRequest> impl = SE_QueryInterface<CSE_SMRequest>(r, SE_IID::SMRequestImpl);
    if (!impl) return false;
    impl->SE_CompletionEvent()->SE_Wait(ms);
    return r->SE_IsCompleted() == 1;
  }
  // Starts the stream with mode and waits for the start's completion: its result code.
  SE::SE_Result Start(uint32_t mode = 0, uint32_t ms = 30000) {
    SE_Ref<ISE_SMRequest> r;
    m_stream->SE_Start(mode, m_device.Get(), nullptr, r.Out(), &m_listener);
    EXPECT_TRUE(r);
    if (!r) return SE::SE_TB_FAIL;
    EXPECT_TRUE(Wait(r.Get(), ms));
    return Result(r.Get());
  }
  SE::SE_Result Stop(uint32_t ms = 30000) {
    SE_Ref<ISE_SMRequest> r;
    m_stream->SE_Stop(nullptr, r.Out());
    EXPECT_TRUE(r);
    if (!r) return SE::SE_TB_FAIL;
    EXPECT_TRUE(Wait(r.Get(), ms));
    return Result(r.Get());
  }
  uint32_t StreamNumber(int32_t id) {
    CSE_SMValue v;
    EXPECT_EQ(m_stream->SE_GetProperty(id, v), SE::SE_TB_OK);
    return static_cast<uint32_t>(v);
  }

  // Reads want bytes from the ring handed to the listener (bounded): what arrived.
  Bytes ReadRing(size_t want, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + bound;
    SE_Ref<SE_UAL::ISE_UAL_CircularBuffer> ring;
    while (!(ring = m_listener.Ring()) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!ring) return out;
    Bytes chunk(0x20000);
    while (out.size() < want && std::chrono::steady_clock::now() < end) {
      uint32_t n = ring->SE_Count();
      n = static_cast<uint32_t>(std::min<size_t>(n, want - out.size()));
      if (n == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      if (ring->SE_Read(chunk.data(), n) != n) break;
      out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
    return out;
  }

  // The simulator's stream key of its first session (32 hex digits), or empty.
  std::string SimStreamKey() {
    const std::string s = m_sim.Control(R"({"cmd":"sessions"})");
    std::smatch m;
    static const std::regex key(R"re("stream_key":\s*"([0-9a-f]{32})")re");
    return std::regex_search(s, m, key) ? m[1].str() : std::string();
  }
  std::string SimLog() { return m_sim.Control(R"({"cmd":"log"})"); }
  // Position in the log of the first entry containing text (npos when none).
  static size_t At(const std::string& log, const std::string& text) { return log.find(text); }
  static size_t Count(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Opens the session on a fresh simulator (profile extended) with the stream script and a stream.
  void OpenWithStream(const std::string& fixture = "h264_aac", const std::string& more = "",
                      const std::string& config = "") {
    StartSim();
    if (HasFatalFailure()) return;
    if (!config.empty()) SimConfig(config);
    SetStreamScript(fixture, more);
    MakeDevice();
    Open(true);
    if (HasFatalFailure()) return;
    MakeStream();
  }

  SE_Test::TempDir m_dir;
  StreamListener m_listener;
  SE_Ref<ISE_TBStream> m_stream;
};

}  // namespace SE_StreamTest
