// The WMA decoder component on streams made by the ffmpeg program, its PCM checked against the ffmpeg
// program's own decode.
#include <gtest/gtest.h>

#include <cstring>

#include "CodecFixtures.h"
#include "MediaEngine/Codecs/WMADecoder.h"

using namespace SE_Test;

namespace {

std::vector<uint8_t> Concat(const std::vector<FixtureFrame>& frames, size_t from, size_t to) {
  std::vector<uint8_t> all;
  for (size_t i = from; i < to && i < frames.size(); ++i) all.insert(all.end(), frames[i].data.begin(), frames[i].data.end());
  return all;
}

void WaitEos(ComponentHarness& h) {
  for (int spins = 0; spins < 500; ++spins) {
    auto outs = h.Outputs();
    if (!outs.empty() && outs.back().eos) return;
    h.WaitOutputs(outs.size() + 1, std::chrono::milliseconds(20));
  }
}

}  // namespace

TEST(WmaDecoder, PcmMatchesTheIndependentDecode) {
  for (const char* name : {"wmv2_wma2", "wma1"}) {
    SCOPED_TRACE(name);
    AsfFixture fx;
    ASSERT_TRUE(LoadFixture(name, fx));
    const auto ref = ReferenceDecode(fx.path, "s16", {"-map", "0:a:0", "-f", "s16le"});
    ASSERT_FALSE(ref.empty());
    ComponentHarness h;
    ASSERT_TRUE(h.Attach(SE_WMADecoder::CreateComponent(&h), 0, 1));
    ASSERT_TRUE(h.Start());
    SE_ME_AudioStreamRecord record = AudioRecordOf(*fx.Stream(2));
    uint16_t tag = 0;
    std::memcpy(&tag, fx.Stream(2)->typeData.data(), 2);
    if (tag == SE_Codecs::kWmaV1Tag) record.codec = tag;  // WMA 1 is chosen by its tag
    ASSERT_GE(PushHeader(h, record), 0);
    const auto frames = fx.FramesOf(2);
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_GE(PushSample(h, frames[i].data, frames[i].pts, 0), 0);
    ASSERT_GE(PushSample(h, {}, 0, 0, nullptr, 0, true), 0);
    WaitEos(h);
    const auto outs = h.Outputs();
    ASSERT_FALSE(outs.empty());
    // The header sample: no sound, the PCM mode of the new record.
    ASSERT_TRUE(outs[0].headerChanged);
    EXPECT_TRUE(outs[0].data.empty());
    SE_ME_Audio_PCMMode mode;
    ASSERT_EQ(outs[0].header.size(), sizeof(mode));
    std::memcpy(&mode, outs[0].header.data(), sizeof(mode));
    EXPECT_EQ(mode.channels, record.channels);
    EXPECT_EQ(mode.bitsPerSample, 16u);
    EXPECT_EQ(mode.sampleRate, record.samplesPerSec);
    // Sound goes on with the time of the frame that completed it (the decoder holds two frames back).
    for (size_t i = 2; i < outs.size(); ++i) {
      if (!outs[i].eos && !outs[i].data.empty() && !outs[i - 1].data.empty()) {
        EXPECT_GT(outs[i].start, outs[i - 1].start);
      }
    }
    // The end-of-stream sample carries what the decoder held back.
    EXPECT_TRUE(outs.back().eos);
    EXPECT_FALSE(outs.back().data.empty());
    const auto pcm = h.OutputBytes();
    ASSERT_EQ(pcm.size(), ref.size());
    int worst = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
      int16_t a, b;
      std::memcpy(&a, pcm.data() + i, 2);
      std::memcpy(&b, ref.data() + i, 2);
      worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, 1);
  }
}

TEST(WmaDecoder, OutputGrowsInSteps) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("wmv2_wma2", fx));
  const auto ref = ReferenceDecode(fx.path, "s16", {"-map", "0:a:0", "-f", "s16le"});
  const auto frames = fx.FramesOf(2);
  ASSERT_GE(frames.size(), 30u);
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(SE_WMADecoder::CreateComponent(&h), 0, 1));
  // Keep the samples to look at their capacity.
  std::vector<uint32_t> sizes;
  std::mutex lock;
  auto consumerScope = h.SetConsumer([&](ISE_MediaSample* s) {
    std::lock_guard<std::mutex> g(lock);
    sizes.push_back(s->GetSize());
  });
  ASSERT_TRUE(h.Start());
  ASSERT_GE(PushHeader(h, AudioRecordOf(*fx.Stream(2))), 0);
  // 30 blocks of 2048 mono samples in one input: 28 blocks' sound comes out (the decoder holds two
  // back), 114688 bytes, beyond the 16384 of a sample.
  const auto block = Concat(frames, 0, 30);
  ASSERT_GE(PushSample(h, block, frames[0].pts, 0), 0);
  ASSERT_TRUE(h.WaitOutputs(2));
  const auto out = h.Outputs()[1];
  ASSERT_EQ(out.data.size(), 28u * 4096u);
  EXPECT_EQ(std::memcmp(out.data.data(), ref.data(), out.data.size()), 0);  // nothing lost when growing
  std::lock_guard<std::mutex> g(lock);
  ASSERT_EQ(sizes.size(), 2u);
  // Grown in steps of 32768 bytes while the room left is short of a block: four steps from 16384.
  EXPECT_EQ(sizes[1], SE_WMADecOutputPort::kLinkSampleBytes + 4 * 0x8000u);
}

TEST(WmaDecoder, DamagedAndRefusedInputsGiveNoSoundAndDecodingGoesOn) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("wmv2_wma2", fx));
  const auto frames = fx.FramesOf(2);
  struct Case {
    const char* name;
    std::function<void(SE_ME_AudioStreamRecord&)> record;
    bool decodes;
  };
  const Case cases[] = {
      {"damaged frames", [](SE_ME_AudioStreamRecord&) {}, true},
      {"three channels", [](SE_ME_AudioStreamRecord& r) { r.channels = 3; }, false},
      {"no block alignment", [](SE_ME_AudioStreamRecord& r) { r.blockAlign = 0; }, false},
      {"extra data size beyond the record", [](SE_ME_AudioStreamRecord& r) { r.extraDataSize = 60000; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentHarness h;
    ASSERT_TRUE(h.Attach(SE_WMADecoder::CreateComponent(&h), 0, 1));
    ASSERT_TRUE(h.Start());
    SE_ME_AudioStreamRecord record = AudioRecordOf(*fx.Stream(2));
    c.record(record);
    ASSERT_GE(PushHeader(h, record), 0);
    // Ten good frames, a garbage one, a cut one, ten more good ones.
    for (size_t i = 0; i < 10; ++i) ASSERT_GE(PushSample(h, frames[i].data, 1000 + i, 0), 0);
    ASSERT_GE(PushSample(h, std::vector<uint8_t>(frames[10].data.size(), 0xFF), 2000, 0), 0);
    ASSERT_GE(PushSample(h, {0x01, 0x02}, 2001, 0), 0);
    for (size_t i = 12; i < 22; ++i) ASSERT_GE(PushSample(h, frames[i].data, 3000 + i, 0), 0);
    ASSERT_GE(PushSample(h, {}, 4000, 0, nullptr, 0, true), 0);
    WaitEos(h);
    size_t before = 0, after = 0;
    for (const auto& o : h.Outputs()) {
      if (o.data.empty()) continue;
      (o.start < 2000 ? before : after) += 1;
    }
    if (c.decodes) {
      EXPECT_GE(before, 7u);
      EXPECT_GE(after, 8u);  // decoding goes on after the damage
    } else {
      EXPECT_EQ(before + after, 0u);
    }
    EXPECT_TRUE(h.Outputs().back().eos);
  }
}

TEST(WmaDecoder, ParametersReadAndReplaceTheRecord) {
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(SE_WMADecoder::CreateComponent(&h), 0, 1));
  SE_ME_AudioStreamRecord r;
  ASSERT_EQ(h.Component()->GetParameter(SE_WMADecoder::kGetAudioRecord, sizeof(r), &r), 0);
  EXPECT_EQ(r.codec, 3);
  EXPECT_EQ(r.channels, 2);
  EXPECT_EQ(r.samplesPerSec, 32000u);
  EXPECT_EQ(r.avgBytesPerSec, 4000u);
  EXPECT_EQ(r.blockAlign, 1536);
  EXPECT_EQ(r.bitsPerSample, 16);
  EXPECT_EQ(r.extraDataSize, 10);
  const uint8_t expected[10] = {0x00, 0x90, 0x00, 0x00, 0x17, 0x00, 0x00, 0x06, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(r.extraData, expected, 10), 0);
  r.channels = 1;
  ASSERT_EQ(h.Component()->SetParameter(SE_WMADecoder::kSetAudioRecord, sizeof(r), &r), 0);
  SE_ME_AudioStreamRecord back;
  h.Component()->GetParameter(SE_WMADecoder::kGetAudioRecord, sizeof(back), &back);
  EXPECT_EQ(back.channels, 1);
}
