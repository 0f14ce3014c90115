// Decoders of every kind at once, each on its own component thread, and stops in the middle of a stream.
#include <gtest/gtest.h>

#include <thread>

#include "CodecFixtures.h"
#include "MediaEngine/Codecs/AACDecoder.h"
#include "MediaEngine/Codecs/H264Decoder.h"
#include "MediaEngine/Codecs/WMADecoder.h"
#include "MediaEngine/Codecs/WMVDecoder.h"

using namespace SE_Test;

namespace {

// Counts the non-empty outputs each decoder gives for a fixture stream, first one job at a time
// and then with all jobs on parallel threads, and requires equal counts. DecodeStream builds its
// own fixture and harness on every call, so parallel jobs share just the job list, which they only
// read. The second test stops one decoder partway through a stream, then prepares and runs the
// same component again and expects a picture for every frame.
struct Job {
  const char* fixture;
  uint8_t kind;  // 1 video, 2 audio
  SE_CreateComponentFn create;
  size_t soundOrPictures = 0;
};

// Decodes one fixture stream; answers the outputs that carry data.
size_t DecodeStream(const Job& job) {
  AsfFixture fx;
  if (!LoadFixture(job.fixture, fx)) return 0;
  ComponentHarness h;
  if (!h.Attach(job.create(&h), 0, 1) || !h.Start()) return 0;
  if (job.kind == 1) {
    PushHeader(h, VideoRecordOf(*fx.Stream(1)));
  } else {
    PushHeader(h, AudioRecordOf(*fx.Stream(2)));
  }
  const auto frames = fx.FramesOf(job.kind);
  for (size_t i = 0; i < frames.size(); ++i)
    PushSample(h, frames[i].data, frames[i].pts, frames[i].pts, nullptr, 0, i + 1 == frames.size());
  // The number of outputs isn't known beforehand, so this polls until the newest one carries the
  // end-of-stream flag. The 1000 waits of up to 20 ms, about 20 s together, keep a stalled decoder
  // from hanging the test.
  for (int spins = 0; spins < 1000; ++spins) {
    auto outs = h.Outputs();
    if (!outs.empty() && outs.back().eos) break;
    h.WaitOutputs(outs.size() + 1, std::chrono::milliseconds(20));
  }
  size_t n = 0;
  for (const auto& o : h.Outputs()) n += !o.data.empty();
  return n;
}

}  // namespace

TEST(DecoderConcurrency, EveryKindAtOnceGivesWhatEachGivesAlone) {
  std::vector<Job> jobs = {
      {"h264_only", 1, &SE_TatvikH264Decoder::CreateComponent},
      {"h264_bframes", 1, &SE_TatvikH264Decoder::CreateComponent},
      {"aac_stereo48", 2, &SE_TatvikAACDecoder::CreateComponent},
      {"wmv2_wma2", 1, &SE_WMVDecoder::CreateComponent},
      {"wmv2_wma2", 2, &SE_WMADecoder::CreateComponent},
      {"wma1", 2, &SE_WMADecoder::CreateComponent},
  };
  std::vector<size_t> alone;
  for (const Job& j : jobs) alone.push_back(DecodeStream(j));
  for (size_t round = 0; round < 2; ++round) {
    std::vector<std::thread> threads;
    // Sized before any thread starts, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<size_t> together(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) threads.emplace_back([&, i] { together[i] = DecodeStream(jobs[i]); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(together, alone);
  }
  // DecodeStream answers 0 when loading, attaching or starting fails, and equal zeros would pass
  // the comparison above.
  for (size_t n : alone) EXPECT_GT(n, 0u);
}

TEST(DecoderConcurrency, StopInTheMiddleAndRunAgain) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("h264_bframes", fx));
  const auto frames = fx.FramesOf(1);
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(SE_TatvikH264Decoder::CreateComponent(&h), 0, 1));
  ASSERT_TRUE(h.Start());
  ASSERT_GE(PushHeader(h, VideoRecordOf(*fx.Stream(1))), 0);
  for (size_t i = 0; i < 10; ++i) ASSERT_GE(PushSample(h, frames[i].data, frames[i].pts, frames[i].pts), 0);
  // Four outputs for eleven pushes (the header and ten frames) show that decoding is under way
  // before the stop.
  ASSERT_TRUE(h.WaitOutputs(4));
  h.Stop();  // while frames may still be queued or held
  EXPECT_TRUE(h.WaitEvent(SE_EVT_COMMAND_DONE, SE_STATE_STOPPED));
  ASSERT_EQ(h.Component()->GetState(), SE_STATE_STOPPED);
  // Prepared and run again, a new stream decodes from its header.
  h.SourcePort().Start();
  ASSERT_EQ(h.Component()->HandleCommand(SE_CMD_PREPARE), 0);
  ASSERT_EQ(h.Component()->HandleCommand(SE_CMD_RUN), 0);
  // Marks where the second run's outputs begin, so pictures from before the stop aren't counted
  // below.
  const size_t before = h.OutputCount();
  ASSERT_GE(PushHeader(h, VideoRecordOf(*fx.Stream(1))), 0);
  for (size_t i = 0; i < frames.size(); ++i)
    ASSERT_GE(PushSample(h, frames[i].data, frames[i].pts, frames[i].pts, nullptr, 0, i + 1 == frames.size()), 0);
  for (int spins = 0; spins < 1000; ++spins) {
    auto outs = h.Outputs();
    if (outs.size() > before && outs.back().eos) break;
    h.WaitOutputs(outs.size() + 1, std::chrono::milliseconds(20));
  }
  size_t pictures = 0;
  const auto outs = h.Outputs();
  for (size_t i = before; i < outs.size(); ++i) pictures += !outs[i].data.empty();
  EXPECT_EQ(pictures, frames.size());
}
