// The AAC-LC decoder component on streams made by the ffmpeg program, its PCM checked against the ffmpeg
// program's own decode.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "CodecFixtures.h"
#include "MediaEngine/Codecs/AACDecoder.h"
#include "MediaEngine/MediaSample.h"
#include "UAL/Queue.h"

using namespace SE_Test;

namespace {

// Feeds a header and frames; waits for the outputs that hold sound (and the end-of-stream one).
struct AacRun {
  std::vector<HarnessSample> outputs;
  std::vector<uint8_t> pcm;
};

AacRun Feed(ComponentHarness& h, const SE_ME_AudioStreamRecord& record, const std::vector<FixtureFrame>& frames,
           const std::function<std::vector<uint8_t>(size_t, const std::vector<uint8_t>&)>& edit = nullptr) {
  AacRun run;
  EXPECT_GE(PushHeader(h, record), 0);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto bytes = edit ? edit(i, frames[i].data) : frames[i].data;
    EXPECT_GE(PushSample(h, bytes, frames[i].pts, frames[i].pts), 0);
  }
  EXPECT_GE(PushSample(h, {}, 0, 0, nullptr, 0, true), 0);  // the demultiplexer's end-of-stream sample
  for (int spins = 0; spins < 500; ++spins) {
    auto outs = h.Outputs();
    if (!outs.empty() && outs.back().eos) break;
    h.WaitOutputs(outs.size() + 1, std::chrono::milliseconds(20));
  }
  run.outputs = h.Outputs();
  run.pcm = h.OutputBytes();
  return run;
}

int MaxSampleDiff(const std::vector<uint8_t>& a, const uint8_t* b, size_t bytes) {
  int worst = 0;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    int16_t x, y;
    std::memcpy(&x, a.data() + i, 2);
    std::memcpy(&y, b + i, 2);
    worst = std::max(worst, std::abs(x - y));
  }
  return worst;
}

// Exposes one processing step, for the cases the framework's thread would hide.
class StepAac : public SE_TatvikAACDecoder {
 public:
  static StepAac* Make() {
    return SE_InitNewObject(new StepAac(), [](StepAac* c) { return c->Create(); });
  }
  using SE_TatvikAACDecoder::CommandHandler;
  using SE_TatvikAACDecoder::ProcessBuffer;

 private:
  StepAac() : SE_TatvikAACDecoder(nullptr) {}
};

}  // namespace

TEST(AacDecoder, PcmMatchesTheIndependentDecode) {
  struct Case {
    const char* fixture;
    uint32_t channels;
    uint32_t outputBytes;  // bytes of each full output sample
  };
  // Four stereo frames make 16384 bytes; a 5.1 output needs two frames (24576 bytes) and grows.
  const Case cases[] = {{"aac_stereo48", 2, 16384}, {"aac_51", 6, 24576}, {"aac_only", 1, 16384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    AsfFixture fx;
    ASSERT_TRUE(LoadFixture(c.fixture, fx));
    const auto ref = ReferenceDecode(fx.path, "s16", {"-map", "0:a:0", "-f", "s16le"});
    ASSERT_FALSE(ref.empty());
    ComponentHarness h;
    ASSERT_TRUE(h.Attach(SE_TatvikAACDecoder::CreateComponent(&h), 0, 1));
    ASSERT_TRUE(h.Start());
    const SE_ME_AudioStreamRecord record = AudioRecordOf(*fx.Stream(2));
    const auto frames = fx.FramesOf(2);
    const AacRun run = Feed(h, record, frames);
    ASSERT_FALSE(run.outputs.empty());
    // The header sample goes on at once, without sound, carrying the PCM mode.
    const HarnessSample& first = run.outputs.front();
    ASSERT_TRUE(first.headerChanged);
    EXPECT_TRUE(first.data.empty());
    ASSERT_EQ(first.header.size(), sizeof(SE_ME_Audio_PCMMode));
    SE_ME_Audio_PCMMode mode;
    std::memcpy(&mode, first.header.data(), sizeof(mode));
    EXPECT_EQ(mode.channels, c.channels);
    EXPECT_EQ(mode.bitsPerSample, 16u);
    EXPECT_EQ(mode.sampleRate, record.samplesPerSec);
    // Every output between it and the last (end of stream, what remained) has exactly the gathered size.
    ASSERT_GE(run.outputs.size(), 3u);
    for (size_t i = 1; i + 1 < run.outputs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(run.outputs[i].data.size(), c.outputBytes);
    }
    EXPECT_TRUE(run.outputs.back().eos);
    const size_t frameBytes = 1024u * c.channels * 2;
    ASSERT_EQ(run.pcm.size(), frames.size() * frameBytes);
    ASSERT_EQ(ref.size(), run.pcm.size());
    EXPECT_LE(MaxSampleDiff(run.pcm, ref.data(), ref.size()), 1);
    // Times: the first frame's start; the end of the last frame gathered.
    const uint32_t frameMs = static_cast<uint32_t>(1024ull * 1000 / record.samplesPerSec);
    const size_t perOutput = c.outputBytes / frameBytes;
    EXPECT_EQ(run.outputs[1].start, frames[0].pts);
    EXPECT_EQ(run.outputs[1].stop, frames[perOutput - 1].pts + frameMs);
  }
}

TEST(AacDecoder, AFrameThatFailsBecomesSilenceOfOneFrame) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("aac_stereo48", fx));
  auto frames = fx.FramesOf(2);
  frames.resize(8);
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(SE_TatvikAACDecoder::CreateComponent(&h), 0, 1));
  ASSERT_TRUE(h.Start());
  const AacRun run = Feed(h, AudioRecordOf(*fx.Stream(2)), frames, [](size_t i, const std::vector<uint8_t>& d) {
    return i == 5 ? std::vector<uint8_t>(7, 0xA5) : d;  // garbage in place of frame 5
  });
  ASSERT_EQ(run.pcm.size(), 8u * 4096u);
  const uint8_t* silence = run.pcm.data() + 5 * 4096;
  EXPECT_TRUE(std::all_of(silence, silence + 4096, [](uint8_t b) { return b == 0; }));
  // The frames around it still carry sound.
  const uint8_t* after = run.pcm.data() + 6 * 4096;
  EXPECT_FALSE(std::all_of(after, after + 4096, [](uint8_t b) { return b == 0; }));
}

TEST(AacDecoder, UnusableStreamsReportOnceAndDoNotStall) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("aac_stereo48", fx));
  const auto frames = fx.FramesOf(2);
  struct Case {
    const char* name;
    uint16_t codec;
    uint16_t channels;
    uint32_t rate;
  };
  const Case cases[] = {{"not AAC", 3, 2, 48000},
                        {"no channels", 4, 0, 48000},
                        {"seven channels have no configuration", 4, 7, 48000},
                        {"more channels than AAC has", 4, 40, 48000},
                        {"no rate", 4, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentHarness h;
    ASSERT_TRUE(h.Attach(SE_TatvikAACDecoder::CreateComponent(&h), 0, 1));
    ASSERT_TRUE(h.Start());
    SE_ME_AudioStreamRecord record = AudioRecordOf(*fx.Stream(2));
    record.codec = c.codec;
    record.channels = c.channels;
    record.samplesPerSec = c.rate;
    record.extraDataSize = 0;
    ASSERT_GE(PushHeader(h, record), 0);
    for (size_t i = 0; i < 6; ++i) ASSERT_GE(PushSample(h, frames[i].data, frames[i].pts, frames[i].pts), 0);
    // Every frame is taken and handed back: the header sample and six frames.
    ASSERT_TRUE(h.WaitReturned(7));
    EXPECT_TRUE(h.WaitEvent(SE_EVT_VIDEO_PRESENTED, 4));
    EXPECT_EQ(h.EventCount(SE_EVT_VIDEO_PRESENTED), 1u);
    EXPECT_EQ(h.OutputBytes().size(), 0u);
    // A usable header afterwards decodes again: its own empty output, then four frames' worth.
    const size_t before = h.OutputCount();
    ASSERT_GE(PushHeader(h, AudioRecordOf(*fx.Stream(2))), 0);
    for (size_t i = 0; i < 4; ++i) ASSERT_GE(PushSample(h, frames[i].data, frames[i].pts, frames[i].pts), 0);
    ASSERT_TRUE(h.WaitOutputs(before + 2));
    EXPECT_EQ(h.Outputs().back().data.size(), 16384u);
  }
}

TEST(AacDecoder, OnlyARunningDecoderConsumes) {
  SE_Ref<StepAac> c;
  c.Attach(StepAac::Make());
  ASSERT_TRUE(c);
  SE_Ref<CMediaSample> in;
  in.Attach(new CMediaSample(64, 0));
  SE_Ref<CMediaSample> out;
  out.Attach(new CMediaSample(16384, 96));
  uint8_t* p = nullptr;
  in->GetPointer(&p);
  std::memset(p, 0x11, 64);
  in->SetActualDataLength(64);
  ISE_MediaSample* ins[1] = {in.Get()};
  ISE_MediaSample* outs[1] = {out.Get()};
  for (int32_t state : {SE_STATE_PREPARED, SE_STATE_PAUSED}) {
    SCOPED_TRACE(state);
    c->CommandHandler(static_cast<SE_ME_Command>(state));
    EXPECT_EQ(c->ProcessBuffer(ins, outs), 0);
    EXPECT_EQ(in->IsBufferProcessed(), 0);
    EXPECT_EQ(out->IsBufferProcessed(), 0);
    EXPECT_EQ(in->GetActualDataLength(), 64u);
  }
  c->CommandHandler(SE_CMD_RUN);
  c->ProcessBuffer(ins, outs);
  EXPECT_EQ(in->IsBufferProcessed(), 1);
  EXPECT_EQ(in->GetActualDataLength(), 0u);
}

TEST(AacDecoder, FlushDropsWhatWasGathered) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("aac_stereo48", fx));
  const auto frames = fx.FramesOf(2);
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(SE_TatvikAACDecoder::CreateComponent(&h), 0, 1));
  ASSERT_TRUE(h.Start());
  ASSERT_GE(PushHeader(h, AudioRecordOf(*fx.Stream(2))), 0);
  for (size_t i = 0; i < 2; ++i) ASSERT_GE(PushSample(h, frames[i].data, frames[i].pts, frames[i].pts), 0);
  ASSERT_TRUE(h.WaitReturned(3));
  ASSERT_EQ(h.Component()->HandleCommand(SE_CMD_FLUSH), 0);
  for (size_t i = 2; i < 6; ++i) ASSERT_GE(PushSample(h, frames[i].data, frames[i].pts, frames[i].pts), 0);
  ASSERT_TRUE(h.WaitOutputs(2));
  const auto out = h.Outputs()[1];
  EXPECT_EQ(out.data.size(), 16384u);
  EXPECT_EQ(out.start, frames[2].pts);  // the first frame after the flush
}

// The output link goes round a second of sound, each sample used again only after all the others: every
// sample the link is made with is there once, with its whole payload already in memory (and zero), so the
// first seconds of playback write it without faulting its pages in.
TEST(AacDecoder, OutputLinkSamplesAreInMemoryWhenMade) {
  SE_Ref<StepAac> c;
  c.Attach(StepAac::Make());
  ASSERT_TRUE(c);
  ISE_Port* port = nullptr;
  ASSERT_EQ(c->GetPort(1, &port), 0);
  ASSERT_TRUE(port);
  SE_ME_LinkBuffer link;
  link.count = SE_TatvikAACDecoder::kOutputSamples;
  link.size = SE_TatvikAACDecoder::TatvikAACDecoderOutputBufferReqts.size;
  link.headerSize = SE_TatvikAACDecoder::TatvikAACDecoderOutputBufferReqts.headerSize;
  ASSERT_EQ(port->AllocateBuffer(link), 0);
  ASSERT_TRUE(link.queue);
  std::vector<ISE_MediaSample*> taken;
  while (auto* s = static_cast<ISE_MediaSample*>(link.queue->SE_GetElement())) taken.push_back(s);
  EXPECT_EQ(taken.size(), link.count);
  EXPECT_EQ(std::set<ISE_MediaSample*>(taken.begin(), taken.end()).size(), taken.size());
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (size_t i = 0; i < taken.size(); ++i) {
    SCOPED_TRACE(i);
    uint8_t* data = nullptr;
    taken[i]->GetPointer(&data);
    ASSERT_TRUE(data);
    const uint32_t size = taken[i]->GetSize();
    ASSERT_GE(size, link.size);
    EXPECT_TRUE(std::all_of(data, data + size, [](uint8_t b) { return b == 0; }));
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + size;
    std::vector<unsigned char> resident((end - first + page - 1) / page);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
    for (size_t p = 0; p < resident.size(); ++p) EXPECT_TRUE(resident[p] & 1) << "page " << p;
  }
  for (ISE_MediaSample* s : taken) link.queue->SE_PushElement(s);
}
