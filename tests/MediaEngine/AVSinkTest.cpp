// The A/V sink with the test platform sink: payloads reach the dump files in order (checked against the
// frames the stream writer reads back independently from the same ASF), a format change on one medium waits
// for the other, a stop ends such a wait, and video times follow the audio stretching.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "Base/PlayerResults.h"
#include "ComponentHarness.h"
#include "MediaChainSupport.h"
#include "MediaEngine/Components/AVSink.h"
#include "MediaEngine/MediaResults.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Waits (bounded) until the file holds at least n bytes.
bool WaitFileSize(const std::string& path, size_t n, std::chrono::milliseconds bound = 60s) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) >= n) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The two upstream ports a demultiplexer would be, feeding the sink's audio and video ports.
class AVSinkFixture : public ::testing::Test {
 protected:
  static constexpr SE_ME_BufferReqts kUpstream{8, 256, 192, 1, 0};

  void SetUp() override {
    m_sink.Attach(SE_BaseAVSink::CreateComponent(&m_events));
    ASSERT_TRUE(m_sink);
    for (uint32_t i = 0; i < 2; ++i) {
      ISE_Port* p = nullptr;
      ASSERT_EQ(m_sink->GetPort(i, &p), 0);
      m_up[i].Connect(p);
      p->Connect(&m_up[i]);
      ASSERT_EQ(m_up[i].AllocateBuffer(), 0);
      m_up[i].Start();
    }
    ASSERT_EQ(m_sink->HandleCommand(SE_CMD_PREPARE), 0);
    ASSERT_EQ(m_sink->HandleCommand(SE_CMD_RUN), 0);
    ASSERT_EQ(m_sink->GetState(), SE_STATE_RUNNING);
  }
  void TearDown() override {
    if (m_sink) m_sink->HandleCommand(SE_CMD_STOP);
  }
  SE::SE_Result Push(uint32_t medium, std::vector<uint8_t> bytes, uint32_t t, const void* header = nullptr,
                     uint32_t headerSize = 0) {
    ISE_MediaSample* s = m_up[medium].GetFreeBufferWithin(10000);
    if (!s) return SE::SE_ME_FAIL;
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    std::memcpy(p, bytes.data(), bytes.size());
    s->SetActualDataLength(static_cast<int32_t>(bytes.size()));
    s->SetTime(&t, &t);
    if (header) {
      s->SetHeader(static_cast<const uint8_t*>(header), headerSize);
      s->SetHeaderChanged();
    }
    return m_up[medium].PassFilledBuffer(s);
  }

  SE_Test::TempDir m_dir{true};
  SE_Test::ComponentHarness m_events;  // only its event recording is used
  SE_Ref<ISE_Component> m_sink;
  SE_BaseOutputPort m_up[2] = {SE_BaseOutputPort(nullptr, kUpstream), SE_BaseOutputPort(nullptr, kUpstream)};
};

TEST_F(AVSinkFixture, AFormatChangeWaitsForTheOtherMedium) {
  SE_ME_AudioStreamRecord audio;
  audio.channels = 2;
  audio.samplesPerSec = 32000;
  audio.bitsPerSample = 16;
  ASSERT_EQ(Push(0, {1, 2, 3}, 0, &audio, sizeof(audio)), 0);
  ASSERT_EQ(Push(0, {4, 5}, 10), 0);
  std::this_thread::sleep_for(200ms);  // time for the audio thread to go ahead if it wrongly could
  EXPECT_TRUE(ReadFile("audio.dmp").empty());
  // A video record that only changes the aspect is no meeting point.
  SE_ME_VideoStreamRecord video;
  video.kind = 2;
  ASSERT_EQ(Push(1, {9}, 0, &video, sizeof(video)), 0);
  ASSERT_TRUE(WaitFileSize("video.dmp", 1));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(ReadFile("audio.dmp").empty());
  video.kind = 1;
  ASSERT_EQ(Push(1, {7, 8}, 5, &video, sizeof(video)), 0);
  ASSERT_TRUE(WaitFileSize("audio.dmp", 5));
  ASSERT_TRUE(WaitFileSize("video.dmp", 3));
  EXPECT_EQ(ReadFile("audio.dmp"), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ReadFile("video.dmp"), (std::vector<uint8_t>{9, 7, 8}));
  // Every sample went back upstream.
  for (int i = 0; i < 100 && (m_up[0].FreeCount() < 8 || m_up[1].FreeCount() < 8); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(m_up[0].FreeCount(), 8u);
  EXPECT_EQ(m_up[1].FreeCount(), 8u);
}

TEST_F(AVSinkFixture, FormatChangesArrivingTogetherMeetEveryTime) {
  SE_ME_AudioStreamRecord audio;
  audio.channels = 2;
  audio.samplesPerSec = 32000;
  audio.bitsPerSample = 16;
  SE_ME_VideoStreamRecord video;
  video.kind = 1;
  constexpr int kRounds = 40;  // bounded: each round waits at most 10 s
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::thread a([&] { Push(0, {uint8_t(round)}, round, &audio, sizeof(audio)); });
    std::thread v([&] { Push(1, {uint8_t(round)}, round, &video, sizeof(video)); });
    a.join();
    v.join();
    ASSERT_TRUE(WaitFileSize("audio.dmp", round + 1, 10s));
    ASSERT_TRUE(WaitFileSize("video.dmp", round + 1, 10s));
  }
}

TEST_F(AVSinkFixture, StopEndsAWaitForTheOtherMedium) {
  SE_ME_AudioStreamRecord audio;
  audio.channels = 1;
  audio.samplesPerSec = 32000;
  audio.bitsPerSample = 16;
  ASSERT_EQ(Push(0, {1}, 0, &audio, sizeof(audio)), 0);
  ASSERT_EQ(Push(0, {2}, 1), 0);
  std::this_thread::sleep_for(100ms);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(m_sink->HandleCommand(SE_CMD_STOP), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
  EXPECT_EQ(m_sink->GetState(), SE_STATE_STOPPED);
  EXPECT_EQ(m_up[0].FreeCount(), 8u);  // the waiting sample and the queued one went back
  // A stopped sink gives a sample straight back.
  EXPECT_NE(Push(0, {3}, 2), 0);
  EXPECT_EQ(m_up[0].FreeCount(), 8u);
}

TEST_F(AVSinkFixture, PortsAndParameters) {
  ISE_Port* p = nullptr;
  EXPECT_EQ(m_sink->GetPort(2, &p), SE::SE_ME_NO_PORT);
  EXPECT_EQ(m_sink->GetPort(0, nullptr), SE::SE_ME_NO_PORT);
  uint32_t v = 7;
  EXPECT_EQ(m_sink->GetParameter(SE_ME_BUFFERED_MS, 4, &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(m_sink->GetParameter(static_cast<SE_ME_TypeIndexE>(0x9000099), 4, &v), SE::SE_ME_FAIL);
  uint32_t level = 3000;
  EXPECT_EQ(m_sink->SetParameter(SE_ME_BUFFER_LEVEL, 4, &level), 0);
  EXPECT_EQ(m_sink->SetParameter(static_cast<SE_ME_TypeIndexE>(0x9000099), 4, &level), 0);
}

TEST(AVSinkTimestamps, VideoTimesFollowTheStretchShift) {
  SE_Test::TempDir dir(true);
  SE_Ref<ISE_Component> c = SE_Ref<ISE_Component>::Adopt(SE_BaseAVSink::CreateComponent(nullptr));
  ASSERT_TRUE(c);
  auto* sink = static_cast<SE_BaseAVSink*>(c.Get());
  auto* sample = new CMediaSample(16, 0);  // one reference, released below
  struct Step {
    const char* name;
    uint32_t start;
    int32_t shift;
    uint32_t rate;
    uint32_t expectStart;
  };
  const Step steps[] = {
      {"the first sample only records its time", 1000, 0, 100, 1000},
      {"normal rate, no shift: unchanged", 1033, 0, 100, 1033},
      {"far behind the shift: later by 15% of the step", 1133, 200, 90, 1148},
      {"times going backwards only take the current correction", 1100, 200, 90, 1115},
      {"still behind: another 15% of the step", 1200, 400, 90, 1230},
      {"past the shift: the correction falls back to the shift", 1300, -100, 110, 1200},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    sink->SetStretchState(s.shift, s.rate);
    uint32_t start = s.start, stop = s.start + 1;
    sample->SetTime(&start, &stop);
    sink->AdjustVideoTimestamp(sample);
    sample->GetTime(&start, &stop);
    EXPECT_EQ(start, s.expectStart);
    EXPECT_EQ(stop, s.expectStart + 1);
  }
  sample->ReleaseRef();
}

// The A/V chain from the network source: every audio and video payload of the stream, in order, in the dump
// files, compared with the frames tests/fakes/asfgen.py reads back from the same script.
TEST(AVSinkChain, TestSinkDumpsEqualTheStreamsFrames) {
  SE_Test::TempDir dir(true);
  const std::string script = R"({"file": "h264_aac", "pace": "fast", "at_end": "hold"})";
  SE_Test::PeerProcess gen;
  ASSERT_TRUE(gen.Start("asfgen.py", {"--script", script, "--out", dir.File("wire.asf")}, 120s)) << gen.Error();
  std::ifstream index(dir.File("wire.asf.frames"));
  std::string line, word;
  std::getline(index, line);
  std::istringstream head(line);
  uint32_t videoStream = 0, audioStream = 0;
  head >> word >> word >> videoStream >> word >> audioStream;
  const std::vector<uint8_t> all = ReadFile(dir.File("wire.asf.data"));
  std::vector<uint8_t> expectAudio, expectVideo;
  size_t at = 0;
  uint32_t stream = 0, pts = 0, key = 0, size = 0;
  while (index >> stream >> pts >> key >> size) {
    ASSERT_LE(at + size, all.size());
    auto& to = stream == audioStream ? expectAudio : expectVideo;
    if (stream == audioStream || stream == videoStream) to.insert(to.end(), all.begin() + at, all.begin() + at + size);
    at += size;
  }
  ASSERT_FALSE(expectAudio.empty());
  ASSERT_FALSE(expectVideo.empty());

  SE_ChainTest::PlayerStandIn player;
  SE_ChainTest::LiveFeed feed;
  SE_Ref<SE::ISE_MediaCtrl> ctrl = SE_Ref<SE::ISE_MediaCtrl>::Adopt(SE::ISE_MediaCtrl::SE_CreateMediaCtrl());
  player.ctrl = ctrl.Get();
  ASSERT_EQ(ctrl->SE_Initialize(&player), SE::SE_PLAYER_OK);
  ASSERT_TRUE(feed.Start(script)) << feed.PeerError();
  ASSERT_EQ(ctrl->SE_BuildChain(SE::SE_CHAIN_LIVE | SE::SE_CHAIN_AVSINK), SE::SE_PLAYER_OK);
  ASSERT_EQ(ctrl->SE_SetDataBuffer(feed.Ring(), nullptr), SE::SE_PLAYER_OK);
  ASSERT_EQ(ctrl->SE_Start(), SE::SE_PLAYER_OK);
  EXPECT_TRUE(WaitFileSize("audio.dmp", expectAudio.size()));
  EXPECT_TRUE(WaitFileSize("video.dmp", expectVideo.size()));
  EXPECT_EQ(ctrl->SE_Stop(), SE::SE_PLAYER_OK);
  feed.Stop();
  EXPECT_EQ(ReadFile("audio.dmp"), expectAudio);
  // The demultiplexer puts the stream's codec-private bytes (the H.264 parameter sets of the ASF header) in
  // front of the first video frame; everything after them is the frames, in order.
  const std::vector<uint8_t> video = ReadFile("video.dmp");
  ASSERT_GT(video.size(), expectVideo.size());
  const size_t prefix = video.size() - expectVideo.size();
  EXPECT_EQ(std::vector<uint8_t>(video.begin() + prefix, video.end()), expectVideo);
  EXPECT_EQ(std::vector<uint8_t>(video.begin(), video.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
  EXPECT_LT(prefix, 128u);
}

}  // namespace
