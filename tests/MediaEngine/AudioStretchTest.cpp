/*
 * Feeds synthetic tones to the audio stretcher and checks its play rate, output bytes and media
 * times. The fixture gives each test a new stretcher with a required level of 5000 and a 16-bit
 * stereo stream at 44100 Hz, so a frame is 4 bytes. Every block carries a time and a buffer level:
 * runs of levels move a target tempo, while input time paces the current rate towards it. Output
 * is pulled separately, and GetPlayRate(0, ...) switches to pass-through, where the bytes come out
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MediaEngine/MediaResults.h"
#include "MediaEngine/TimeStretch/AudioStretch.h"

namespace {

// Builds little-endian 16-bit stereo. Dividing i by 4 gives the frame index, so both channels of a
// frame get the same value. Bytes left over after the last whole 16-bit value stay zero.
std::vector<uint8_t> Tone(uint32_t bytes, uint32_t seed = 0) {
  std::vector<uint8_t> v(bytes);
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    const auto s = static_cast<int16_t>(9000.0 * std::sin((i / 4 + seed) * 0.0627));
    v[i] = static_cast<uint8_t>(s & 0xff);
    v[i + 1] = static_cast<uint8_t>((s >> 8) & 0xff);
  }
  return v;
}

class StretchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_stretch.Attach(ISE_AudioStretch::CreateAudioStretch());
    ASSERT_TRUE(m_stretch);
    m_stretch->SetRequiredBufferLevel(5000);
    // NewStream writes maxOutputSize back into this struct, so the tests can read the result from
    // m_config.
    m_config = {16, 2, 44100, 0x28000, 0};
    ASSERT_EQ(m_stretch->NewStream(m_config), 0);
  }
  // The cast is unchecked: it holds only while CreateAudioStretch returns an SE_AudioStretch.
  SE_AudioStretch* Impl() { return static_cast<SE_AudioStretch*>(m_stretch.Get()); }
  // One small block at the given time and level.
  int32_t Feed(uint32_t timeMs, uint32_t level) {
    static const std::vector<uint8_t> block = Tone(1024);
    return m_stretch->SetInputSamples(block.data(), static_cast<uint32_t>(block.size()), timeMs, level);
  }
  uint32_t Waiting() {
    uint32_t n = 0;
    m_stretch->GetOutputBufferBytes(n);
    return n;
  }

  SE_Ref<ISE_AudioStretch> m_stretch;
  tStretchConfParams m_config;
};

TEST_F(StretchFixture, NewStreamConfiguresTheProcessor) {
  // 0x28000 bytes at 176 bytes/ms is 930 ms; the output holds trunc(1094 x 1.6) = 1750 ms.
  EXPECT_EQ(m_config.maxOutputSize, 1750u * 2 * 44100 / 1000 * 16 / 8);
  uint32_t max = 0;
  m_stretch->GetMaxOutputDataSize(max);
  EXPECT_EQ(max, m_config.maxOutputSize);
  // A positive tempo means slower: 10 gives 10000 / 110, cut to 90.
  EXPECT_EQ(m_stretch->GetCurrentPlayRate(), 90u);
  EXPECT_EQ(Impl()->TargetTempo(), 10);
}

// With R = 5000, the way back to normal lies at 4450 or 5550, while leaving normal takes 3750 or
// 6250. The gap keeps the target from flipping on small changes of level.
TEST_F(StretchFixture, TargetTempoNeedsFiveLevelsInARow) {
  struct Case {
    const char* name;
    std::vector<uint32_t> prefix;  // levels fed first
    std::vector<uint32_t> levels;
    std::vector<int32_t> targets;  // after each of levels
  };
  // A new stream starts with target 10, so five levels at R are needed to reach normal, and five
  // more at 6250 to reach -10.
  const std::vector<uint32_t> toZero(5, 5000);
  std::vector<uint32_t> toFaster = toZero;
  toFaster.insert(toFaster.end(), 5, 6250);
  // In the second case 4449 comes after four good levels and resets the count, so the target
  // changes only at the tenth level, the fifth of the new run.
  const Case cases[] = {
      {"slower: five levels at R - 550 make it normal", {}, {4450, 4450, 4450, 4450, 4450}, {10, 10, 10, 10, 0}},
      {"slower: a level below R - 550 breaks the run",
       {},
       {4450, 4450, 4450, 4450, 4449, 4450, 4450, 4450, 4450, 4450},
       {10, 10, 10, 10, 10, 10, 10, 10, 10, 0}},
      {"normal: five at 125 percent make it faster", toZero, {6250, 6250, 6250, 6250, 6250}, {0, 0, 0, 0, -10}},
      {"normal: just below 125 percent stays", toZero, {6249, 6249, 6249, 6249, 6249, 6249}, {0, 0, 0, 0, 0, 0}},
      {"normal: five at 75 percent make it slower", toZero, {3750, 3750, 3750, 3750, 3750}, {0, 0, 0, 0, 10}},
      {"normal: just above 75 percent stays", toZero, {3751, 3751, 3751, 3751, 3751}, {0, 0, 0, 0, 0}},
      {"normal: a low level breaks a run of high ones",
       toZero,
       {6250, 6250, 6250, 6250, 3000, 6250, 6250, 6250, 6250},
       {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"faster: levels above R + 550 keep it", toFaster, {5551, 5551, 5551, 5551, 5551, 5551}, {-10, -10, -10, -10, -10, -10}},
      {"faster: five at R + 550 make it normal", toFaster, {5550, 5550, 5550, 5550, 5550}, {-10, -10, -10, -10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarts with the same format and puts the target back to 10, so no case inherits the state
    // of the one before.
    ASSERT_EQ(m_stretch->NewStream(), 0);
    uint32_t t = 0;
    for (uint32_t level : c.prefix) Feed(t += 10, level);
    ASSERT_EQ(c.levels.size(), c.targets.size());
    for (size_t i = 0; i < c.levels.size(); ++i) {
      SCOPED_TRACE(i);
      Feed(t += 10, c.levels[i]);
      EXPECT_EQ(Impl()->TargetTempo(), c.targets[i]);
    }
  }
}

TEST_F(StretchFixture, TempoStepsOnePercentPerSecondOfInput) {
  // Five levels at R make the target 0; from then on the tempo may move once for every second of input
  // time, and never past the target.
  uint32_t t = 0;
  for (int i = 0; i < 5; ++i) Feed(t += 100, 5000);
  ASSERT_EQ(Impl()->TargetTempo(), 0);
  EXPECT_EQ(m_stretch->GetCurrentPlayRate(), 90u);  // no second of input has passed yet
  std::vector<uint32_t> rates;
  for (int i = 0; i < 30; ++i) {
    // The first of these blocks is at 1000 ms and brings 91; the tenth step comes at i = 18, at
    // 10000 ms, and the remaining eleven blocks must stay at 100.
    Feed(t += 500, 5000);
    rates.push_back(m_stretch->GetCurrentPlayRate());
  }
  // Blocks 500 ms apart: a step on every other block (91, 91, 92, 92, ...) up to 100 and no further.
  uint32_t expected = 90;
  for (size_t i = 0; i < rates.size(); ++i) {
    SCOPED_TRACE(i);
    if (i % 2 == 0 && expected < 100) ++expected;
    EXPECT_EQ(rates[i], expected);
  }
  EXPECT_EQ(rates.back(), 100u);
}

TEST_F(StretchFixture, NewStreamStartsSlowerAndReachesNormalAfterTenSteps) {
  uint32_t t = 0;
  int blocks = 0;
  // The bound of 100 blocks turns a rate that never arrives into a failed expectation instead of
  // an endless loop.
  while (m_stretch->GetCurrentPlayRate() != 100 && blocks < 100) {
    Feed(t += 1000, 5000);
    ++blocks;
  }
  // Five levels to change the target (the fifth steps at once), then nine more steps.
  EXPECT_EQ(blocks, 14);
}

TEST_F(StretchFixture, PassThroughHandsOutWhatItWasGiven) {
  uint32_t rate = 0;
  // This is more than a query: asking for 0 also moves the current rate from its starting 90 to
  // 100.
  m_stretch->GetPlayRate(0, rate);
  EXPECT_EQ(rate, 100u);
  EXPECT_EQ(m_stretch->GetCurrentPlayRate(), 100u);
  auto block = Tone(4096);
  // Nothing was fed before the switch, so the very first block passes through. After stretched
  // input one more block is still taken, as the draining test shows.
  EXPECT_EQ(m_stretch->SetInputSamples(block.data(), 4096, 700, 5000), SE_STRETCH_PASSED_THROUGH);  // within a second: no step
  EXPECT_EQ(Waiting(), 4096u);
  std::vector<uint8_t> out(11289);
  // bytes carries the room in and the count out; here the room exceeds what is waiting.
  uint32_t bytes = 11289, media = 0;
  rate = 12345;
  EXPECT_EQ(m_stretch->GetOutputSamples(out.data(), bytes, rate, media), 0);
  EXPECT_EQ(bytes, 4096u);
  EXPECT_EQ(media, 700u);
  EXPECT_EQ(rate, 12345u);  // not written in pass-through
  EXPECT_TRUE(std::equal(block.begin(), block.end(), out.begin()));
  // The input time advanced by what was handed out: 4096 / 176 = 23 ms.
  bytes = 100;
  // An empty pull still writes the media time, 700 + 23.
  m_stretch->GetOutputSamples(out.data(), bytes, rate, media);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(media, 723u);
}

TEST_F(StretchFixture, PartialFramesAreNotHandedOut) {
  uint32_t rate = 0;
  m_stretch->GetPlayRate(0, rate);
  // 4099 bytes are 1024 frames and 3 spare bytes, which must not count as waiting output.
  auto block = Tone(4099);
  m_stretch->SetInputSamples(block.data(), 4099, 0, 5000);
  EXPECT_EQ(Waiting(), 4096u);
  std::vector<uint8_t> out(8192);
  uint32_t bytes = 1003, media = 0;  // room for 250.75 frames
  m_stretch->GetOutputSamples(out.data(), bytes, rate, media);
  EXPECT_EQ(bytes, 1000u);
}

TEST_F(StretchFixture, OutputTimesFollowTheInput) {
  // Stretching from the start: the first output carries the first block's time (nothing held before).
  uint32_t t = 40000;
  uint32_t firstTime = 0;
  bool got = false;
  std::vector<uint8_t> out(65536);
  auto block = Tone(4096);
  // The processor may hold back several blocks before it gives output, hence the loop. Blocks are
  // 23 ms apart, the length of 4096 bytes.
  for (int i = 0; i < 40 && !got; ++i) {
    EXPECT_EQ(m_stretch->SetInputSamples(block.data(), 4096, t + i * 23, 5000), SE_STRETCH_TAKEN);
    if (Waiting() > 0) {
      uint32_t bytes = 4096, rate = 0;
      m_stretch->GetOutputSamples(out.data(), bytes, rate, firstTime);
      EXPECT_EQ(rate, 10000u / 110);
      got = bytes > 0;
    }
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(firstTime, t);

  // After an output the next input re-anchors: its time less what the processor still holds.
  uint32_t held = 0;
  // Must be read before the next input, which would add to what is held. Dividing by 4 turns bytes
  // into frames.
  m_stretch->GetUnprocessedInputBytes(held);
  held /= 4;
  // A jump of five seconds, far from where the old timeline would continue, shows that the time
  // comes from the new input.
  const uint32_t next = t + 5000;
  m_stretch->SetInputSamples(block.data(), 4096, next, 5000);
  uint32_t bytes = 256, rate = 0, media = 0;
  m_stretch->GetOutputSamples(out.data(), bytes, rate, media);
  ASSERT_GT(bytes, 0u);
  EXPECT_EQ(media, next - held / 44);
  // The next output follows by the duration of this one (whole milliseconds at 44 frames each).
  uint32_t media2 = 0;
  // 256 bytes are 64 frames, and 64 / 44 gives 1 ms.
  bytes = 256;
  m_stretch->GetOutputSamples(out.data(), bytes, rate, media2);
  EXPECT_EQ(media2, media + 64 / 44);
}

TEST_F(StretchFixture, SwitchingToPassThroughDrainsTheProcessorFirst) {
  auto block = Tone(8192);
  uint32_t t = 0;
  for (int i = 0; i < 10; ++i) m_stretch->SetInputSamples(block.data(), 8192, t += 46, 5000);
  std::vector<uint8_t> out(1 << 20);
  uint32_t bytes = 4096, rate = 0, media = 0;
  // Only part of the output is pulled, so the switch below happens with stretched audio still
  // pending.
  m_stretch->GetOutputSamples(out.data(), bytes, rate, media);
  ASSERT_EQ(bytes, 4096u);
  m_stretch->GetPlayRate(0, rate);
  EXPECT_EQ(m_stretch->SetInputSamples(block.data(), 8192, t += 46, 5000), SE_STRETCH_TAKEN);  // mode changed
  EXPECT_EQ(m_stretch->SetInputSamples(block.data(), 8192, t += 46, 5000), SE_STRETCH_PASSED_THROUGH);
  uint32_t unprocessed = 0;
  m_stretch->GetUnprocessedInputBytes(unprocessed);
  EXPECT_GT(unprocessed, 0u);
  bytes = static_cast<uint32_t>(out.size());
  m_stretch->GetOutputSamples(out.data(), bytes, rate, media);
  // The processor's rest (its final step included) and then the whole pass-through block.
  m_stretch->GetUnprocessedInputBytes(unprocessed);
  EXPECT_EQ(unprocessed, 0u);
  // The count is the drained rest plus 8192, so the untouched block must be the tail of the
  // output. The older audio has to come first to keep the sound in order.
  EXPECT_GT(bytes, 8192u);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), out.begin() + (bytes - 8192)));
  EXPECT_EQ(Waiting(), 0u);
}

TEST_F(StretchFixture, UnusableFormatIsReportedAndPassesThrough) {
  struct Case {
    const char* name;
    tStretchConfParams config;
  };
  // At 500 Hz the whole frames per millisecond come to 500 / 1000 = 0.
  const Case cases[] = {
      {"8 bits", {8, 2, 44100, 0x28000, 0}},
      {"three channels", {16, 3, 44100, 0x28000, 0}},
      {"rate below one frame per millisecond", {16, 2, 500, 0x28000, 0}},
      {"no channel", {16, 0, 44100, 0x28000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tStretchConfParams cfg = c.config;
    EXPECT_EQ(m_stretch->NewStream(cfg), SE::SE_ME_FAIL);
    EXPECT_EQ(cfg.maxOutputSize, 0u);
    EXPECT_EQ(m_stretch->NewStream(), 0);
    auto block = Tone(600);
    // Frame sizes are 2, 6, 4 and 0 bytes. 600 divides evenly by the first three, so everything
    // comes back; with no channel there is no frame, and nothing may come out.
    const uint32_t fb = c.config.channels * c.config.bitsPerSample / 8;
    m_stretch->SetInputSamples(block.data(), 600, 100, 5000);
    std::vector<uint8_t> out(1200);
    uint32_t bytes = 1200, rate = 0, media = 0;
    m_stretch->GetOutputSamples(out.data(), bytes, rate, media);
    EXPECT_EQ(bytes, fb ? 600 / fb * fb : 0u);
    EXPECT_EQ(m_stretch->GetCurrentPlayRate(), 100u);
  }
}

}  // namespace
