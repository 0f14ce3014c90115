/*
 * Tests a time-stretch processor for 16-bit mono or stereo sound, which changes the length of the
 * sound and keeps its pitch. Frames go in through TavraSS_Process, which runs as many steps as the
 * held input and the free output space allow; TavraSS_GetSamples takes the result, and its final
 * mode also works off the remaining input. The tests cover the parameters derived from rate and
 * tempo, the limits of both stores, the order and length of the output, and the arithmetic of the
 * correlation and cross-fade kernels. Several read or set fields of the instance directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "MediaEngine/TimeStretch/TimeStretchProcessor.h"

namespace {

// A unique_ptr does not call its deleter for a null pointer, so a failed Init, which leaves the
// handle null, causes no DeInit.
struct Deleter {
  void operator()(TavraSS_Instance* s) const { TavraSS_DeInit(s); }
};
using Processor = std::unique_ptr<TavraSS_Instance, Deleter>;

// A failed Init is recorded with EXPECT because googletest's ASSERT macros need a function that
// returns void.
Processor Make(int32_t rate, int32_t channels, int32_t tempo, int32_t bufferMs = 930) {
  TavraSS_ConfigParams c;
  c.sampleRate = rate;
  c.channels = channels;
  c.tempo = tempo;
  c.bitsPerSample = 16;
  c.bufferMs = bufferMs;
  TavraSS_Handle h = nullptr;
  EXPECT_EQ(TavraSS_Init(&h, c), TAVRASS_OK);
  return Processor(h);
}

// Samples are interleaved, and each channel is shifted by 0.3 radians from the one before, so the
// two channels of a stereo signal differ and a swap would change the data.
std::vector<int16_t> Sine(int32_t frames, int32_t channels, double hz, int32_t rate, double amplitude = 12000.0) {
  std::vector<int16_t> v(static_cast<size_t>(frames) * channels);
  for (int32_t i = 0; i < frames; ++i)
    for (int32_t c = 0; c < channels; ++c)
      v[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(amplitude * std::sin(2.0 * M_PI * hz * i / rate + c * 0.3));
  return v;
}

// Feeds everything in blocks, taking all output after each block, then drains with the final step.
std::vector<int16_t> StretchAll(TavraSS_Instance* s, const std::vector<int16_t>& in, int32_t blockFrames) {
  // Lengths passed to the processor count frames, while vector indexes count samples; the factor
  // ch converts between them throughout this function.
  const int32_t ch = s->channels;
  const int32_t total = static_cast<int32_t>(in.size()) / ch;
  std::vector<int16_t> out;
  // Room for 524288 stereo frames. At 44100 Hz the output store holds 1750 ms, or 77175 frames, so
  // one call takes everything that is waiting and a single final call is enough at the end.
  std::vector<int16_t> buf(1 << 20);
  const int32_t bufFrames = static_cast<int32_t>(buf.size()) / ch;
  for (int32_t at = 0; at < total; at += blockFrames) {
    const int32_t n = std::min(blockFrames, total - at);
    EXPECT_GE(TavraSS_Process(s, in.data() + static_cast<size_t>(at) * ch, n), 0);
    const int32_t got = TavraSS_GetSamples(s, buf.data(), bufFrames, TAVRASS_MODE_PROCESSED);
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<size_t>(got) * ch);
  }
  const int32_t got = TavraSS_GetSamples(s, buf.data(), bufFrames, TAVRASS_MODE_FINAL);
  out.insert(out.end(), buf.begin(), buf.begin() + static_cast<size_t>(got) * ch);
  return out;
}

// Upward zero crossings of channel 0 per second.
double Frequency(const std::vector<int16_t>& v, int32_t channels, int32_t rate) {
  // Dividing by the frame count and multiplying by the rate turns the count into crossings per
  // second. A crossing needs a negative sample followed by one at or above zero, so -5, 0, 5
  // counts once.
  const size_t frames = v.size() / channels;
  int crossings = 0;
  for (size_t i = 1; i < frames; ++i)
    if (v[(i - 1) * channels] < 0 && v[i * channels] >= 0) ++crossings;
  return crossings * static_cast<double>(rate) / static_cast<double>(frames);
}

TEST(TimeStretchProcessor, ParametersByRateAndTempo) {
  // The expected values follow from each other. Sequence is 100 ms plus half a millisecond per
  // tempo unit, and overlap is the power of two nearest 8 ms. The divider is overlap squared over
  // 3, such as 65536 / 3 = 21845. Skip is (sequence - overlap) / (1 + tempo / 100), so tempo 10
  // gives 4374 / 1.1 = 3976.36. Required is the larger of sequence and skip + overlap, plus seek:
  // at tempo -50 that is 6102 + 256 + 793 = 7151.
  struct Case {
    const char* name;
    int32_t rate, channels, tempo;
    int32_t sequence, seek, overlap, shift;
    uint32_t divider;
    float skip;
    int32_t required;
  };
  const Case cases[] = {
      {"44100 Hz at tempo 0", 44100, 2, 0, 4410, 970, 256, 8, 21845, 4154.0f, 5380},
      {"48000 Hz: 384 lies midway, the larger power wins", 48000, 2, 0, 4800, 1056, 512, 9, 87381, 4288.0f, 5856},
      {"44100 Hz at tempo 10", 44100, 2, 10, 4630, 970, 256, 8, 21845, 3976.3635f, 5600},
      {"tempo 50", 44100, 1, 50, 5512, 1102, 256, 8, 21845, 3504.0f, 6614},
      {"tempo 60 behaves as 50", 44100, 1, 60, 5512, 1102, 256, 8, 21845, 3504.0f, 6614},
      {"tempo -50", 44100, 1, -50, 3307, 793, 256, 8, 21845, 6102.0f, 7151},
      {"tempo -60 behaves as -50", 44100, 1, -60, 3307, 793, 256, 8, 21845, 6102.0f, 7151},
      {"8000 Hz mono", 8000, 1, 0, 800, 176, 64, 6, 1365, 736.0f, 976},
      {"22050 Hz: 176 is nearer 128", 22050, 2, 0, 2205, 485, 128, 7, 5461, 2077.0f, 2690},
      {"lowest rate", 1000, 1, 0, 100, 22, 8, 3, 21, 92.0f, 122},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Processor p = Make(c.rate, c.channels, c.tempo);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sequenceLength, c.sequence);
    EXPECT_EQ(p->seekLength, c.seek);
    EXPECT_EQ(p->overlapLength, c.overlap);
    EXPECT_EQ(p->overlapShift, c.shift);
    EXPECT_EQ(p->slopingDivider, c.divider);
    EXPECT_FLOAT_EQ(p->nominalSkip, c.skip);
    EXPECT_EQ(p->requiredFrames, c.required);
    EXPECT_EQ(p->firstStep, 1);
    // Stores are 16-byte aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->input) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->output) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->overlap) % 16, 0u);
  }
}

// Tempo is limited to -50 to 50 and kept as the factor 1 - tempo / 100, so 80 gives 0.5 and -90
// gives 1.5.
TEST(TimeStretchProcessor, SetTempoClampsAndRecomputes) {
  Processor p = Make(44100, 2, 0);
  // A marker value: recomputing the parameters sets the remainder to 0, so its survival shows that
  // the call with an unchanged tempo left them alone.
  p->skipRemainder = 0.5f;
  EXPECT_EQ(TavraSS_SetTempo(p.get(), 0), TAVRASS_OK);
  EXPECT_FLOAT_EQ(p->skipRemainder, 0.5f);  // same factor: nothing recomputed
  EXPECT_EQ(TavraSS_SetTempo(p.get(), 80), TAVRASS_OK);
  EXPECT_FLOAT_EQ(p->tempoFactor, 0.5f);
  EXPECT_FLOAT_EQ(p->skipRemainder, 0.0f);
  EXPECT_EQ(p->sequenceLength, 5512);
  EXPECT_EQ(TavraSS_SetTempo(p.get(), -90), TAVRASS_OK);
  EXPECT_FLOAT_EQ(p->tempoFactor, 1.5f);
}

TEST(TimeStretchProcessor, InitRefusesBadFormats) {
  struct Case {
    const char* name;
    int32_t rate, channels, bits;
    int32_t expected;
  };
  const Case cases[] = {
      {"channels are checked before bits", 44100, 3, 8, TAVRASS_ERR_CHANNELS},
      {"no channel", 44100, 0, 16, TAVRASS_ERR_CHANNELS},
      {"8 bits", 44100, 2, 8, TAVRASS_ERR_BITS},
      {"24 bits", 44100, 1, 24, TAVRASS_ERR_BITS},
      {"rate below 1000 Hz", 999, 2, 16, TAVRASS_ERR_RATE},
      {"rate 0", 0, 2, 16, TAVRASS_ERR_RATE},
      {"rate above the highest", 768001, 2, 16, TAVRASS_ERR_RATE},
      {"mono 16 bits", 32000, 1, 16, TAVRASS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TavraSS_ConfigParams cfg;
    cfg.sampleRate = c.rate;
    cfg.channels = c.channels;
    cfg.bitsPerSample = c.bits;
    cfg.bufferMs = 930;
    // An invented address that is only compared. After a refusal it must still be in h, and it
    // must not reach DeInit, which is why that call is limited to the successful row.
    TavraSS_Handle h = reinterpret_cast<TavraSS_Handle>(uintptr_t{0x10});
    EXPECT_EQ(TavraSS_Init(&h, cfg), c.expected);
    if (c.expected == TAVRASS_OK) {
      TavraSS_DeInit(h);
    } else {
      EXPECT_EQ(h, reinterpret_cast<TavraSS_Handle>(uintptr_t{0x10}));  // handle not set
    }
  }
}

TEST(TimeStretchProcessor, InfoAndModeErrors) {
  Processor p = Make(44100, 2, 0);
  int16_t buf[8];
  EXPECT_EQ(TavraSS_GetSamples(p.get(), buf, 4, 2), TAVRASS_ERR_MODE);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), 5), TAVRASS_ERR_INFO_TYPE);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_INPUT_MS), 930 + 164);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_OUTPUT_MS), 1750);
  // Capacities are in bytes, at 4 per stereo frame: 192981 for the input's 1094 ms and 308700 for
  // the output's 1750 ms.
  EXPECT_EQ(p->inputCapacity, 4u * 44100 * 1094 / 1000);
  EXPECT_EQ(p->outputCapacity, 4u * 44100 * 1750 / 1000);
  // The first step also uses up one overlap of 256 frames, so a fresh instance asks for 5636
  // rather than 5380.
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_FRAMES_NEEDED), 5380 + 256);  // before the first step
}

// With 100 frames the 256-frame overlap cannot be filled, so the instance stays in its first-step
// state and waits for more.
TEST(TimeStretchProcessor, FewerThanOverlapOnFreshInstanceIsKept) {
  Processor p = Make(44100, 2, 0);
  auto in = Sine(100, 2, 440, 44100);
  EXPECT_EQ(TavraSS_Process(p.get(), in.data(), 100), 0);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_INPUT_FRAMES), 100);
  EXPECT_EQ(p->firstStep, 1);
  // The final step needs L frames: nothing comes out, the frames stay.
  std::vector<int16_t> out(1000);
  EXPECT_EQ(TavraSS_GetSamples(p.get(), out.data(), 500, TAVRASS_MODE_FINAL), 0);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_INPUT_FRAMES), 100);
}

TEST(TimeStretchProcessor, FramesNeededCountsDown) {
  Processor p = Make(44100, 2, 0);
  auto in = Sine(256 + 1000, 2, 440, 44100);
  // The first 256 frames go to the overlap store and leave the input, so 1000 are held and 4380
  // are still needed.
  TavraSS_Process(p.get(), in.data(), 256 + 1000);
  EXPECT_EQ(p->firstStep, 0);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_INPUT_FRAMES), 1000);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_FRAMES_NEEDED), 5380 - 1000);
}

TEST(TimeStretchProcessor, InputThatWouldNotFitIsRefusedWhole) {
  Processor p = Make(44100, 2, 0, 0);  // 164 ms of input store
  // With bufferMs 0 the store is 28929 bytes, or 7232 whole stereo frames; one frame more must be
  // refused without storing any part of the block.
  const int32_t capacityFrames = static_cast<int32_t>(p->inputCapacity / 4);
  auto in = Sine(capacityFrames + 1, 2, 440, 44100);
  EXPECT_EQ(TavraSS_Process(p.get(), in.data(), capacityFrames + 1), TAVRASS_ERR_INPUT_FULL);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_INPUT_FRAMES), 0);
  EXPECT_EQ(TavraSS_Process(nullptr, in.data(), 10), TAVRASS_ERR_INPUT_FULL);
}

TEST(TimeStretchProcessor, OutputFullStopsStepsUntilTaken) {
  Processor p = Make(44100, 2, 0);
  auto in = Sine(2000, 2, 440, 44100);
  int32_t r = 0;
  int rounds = 0;
  // No output is taken here, so the store of 77175 frames fills after about forty rounds at tempo
  // 0. The limit of 1000 only keeps a broken processor from looping forever.
  for (; rounds < 1000; ++rounds) {
    r = TavraSS_Process(p.get(), in.data(), 2000);
    if (r == TAVRASS_ERR_OUTPUT_FULL) break;
    ASSERT_GE(r, 0);
  }
  ASSERT_EQ(r, TAVRASS_ERR_OUTPUT_FULL);
  const int32_t waiting = TavraSS_GetInfo(p.get(), TAVRASS_INFO_OUTPUT_FRAMES);
  EXPECT_LE(static_cast<int64_t>(waiting) * 4, static_cast<int64_t>(p->outputCapacity));
  // Input is still accepted when the output is full, so at least one whole step's worth is
  // waiting. That makes the later checks meaningful.
  const int32_t held = TavraSS_GetInfo(p.get(), TAVRASS_INFO_INPUT_FRAMES);
  ASSERT_GE(held, p->requiredFrames);

  // The final step would not fit either: it is skipped and keeps the input.
  std::vector<int16_t> out(static_cast<size_t>(waiting) * 2);
  // Asking for 0 frames in final mode tries the final step without making room first, so both
  // stores must keep their counts.
  EXPECT_EQ(TavraSS_GetSamples(p.get(), out.data(), 0, TAVRASS_MODE_FINAL), 0);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_INPUT_FRAMES), held);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_OUTPUT_FRAMES), waiting);

  // Once the output is taken, the held input is processed again.
  EXPECT_EQ(TavraSS_GetSamples(p.get(), out.data(), waiting, TAVRASS_MODE_PROCESSED), waiting);
  // A null input with 0 frames adds nothing and just runs the steps that the full output had held
  // up. They go on until less than one step's input is left.
  EXPECT_GT(TavraSS_Process(p.get(), nullptr, 0), 0);
  EXPECT_LT(TavraSS_GetInfo(p.get(), TAVRASS_INFO_INPUT_FRAMES), p->requiredFrames);
}

TEST(TimeStretchProcessor, OutputIsFirstInFirstOut) {
  // The same input through two instances: one hands out everything at once, the other a little at a time
  // while more is processed. The sound must come out in the same order.
  const int32_t rate = 44100;
  auto in = Sine(rate * 2, 2, 330, rate);
  Processor whole = Make(rate, 2, 10);
  Processor parts = Make(rate, 2, 10);
  std::vector<int16_t> a = StretchAll(whole.get(), in, 3000);
  std::vector<int16_t> b;
  std::vector<int16_t> buf(4000);
  // About 97000 frames come out at tempo 10, but these 30 rounds take at most 1000 each. Some
  // 67000 therefore pile up, which tests the order under a long backlog and still stays below the
  // store's 77175.
  for (int32_t at = 0; at < rate * 2; at += 3000) {
    const int32_t n = std::min(3000, rate * 2 - at);
    ASSERT_GE(TavraSS_Process(parts.get(), in.data() + static_cast<size_t>(at) * 2, n), 0);
    const int32_t got = TavraSS_GetSamples(parts.get(), buf.data(), 1000, TAVRASS_MODE_PROCESSED);
    b.insert(b.end(), buf.begin(), buf.begin() + got * 2);
  }
  for (;;) {
    const int32_t got = TavraSS_GetSamples(parts.get(), buf.data(), 1000, TAVRASS_MODE_PROCESSED);
    if (got <= 0) break;
    b.insert(b.end(), buf.begin(), buf.begin() + got * 2);
  }
  // The final mode is called repeatedly because each call hands out at most 1000 frames; 0 means
  // that nothing is left.
  for (;;) {
    const int32_t got = TavraSS_GetSamples(parts.get(), buf.data(), 1000, TAVRASS_MODE_FINAL);
    if (got <= 0) break;
    b.insert(b.end(), buf.begin(), buf.begin() + got * 2);
  }
  // Two empty results would compare equal, so this keeps the comparison below from passing without
  // any sound.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b);
}

TEST(TimeStretchProcessor, FinalStepDrainsTheInput) {
  Processor p = Make(44100, 1, 0);
  auto in = Sine(10000, 1, 440, 44100);
  ASSERT_GE(TavraSS_Process(p.get(), in.data(), 10000), 0);
  const int32_t held = TavraSS_GetInfo(p.get(), TAVRASS_INFO_INPUT_FRAMES);
  // More than one overlap must be left over, or the final step would have nothing to work on and
  // the test would prove little.
  ASSERT_GT(held, 256);
  std::vector<int16_t> out(20000);
  const int32_t processed = TavraSS_GetSamples(p.get(), out.data(), 20000, TAVRASS_MODE_PROCESSED);
  // Overwrites the frames of the call before, which is fine as only the two counts are used.
  const int32_t rest = TavraSS_GetSamples(p.get(), out.data(), 20000, TAVRASS_MODE_FINAL);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_INPUT_FRAMES), 0);
  EXPECT_EQ(p->firstStep, 1);
  // At tempo 0 every frame but the first overlap's and the search offsets comes out once.
  EXPECT_GT(processed + rest, 10000 - 256 - p->seekLength);
  EXPECT_LE(processed + rest, 10000);
}

TEST(TimeStretchProcessor, LengthFollowsTempoAndPitchStays) {
  struct Case {
    int32_t tempo;
    int32_t channels;
  };
  const Case cases[] = {{0, 1}, {10, 2}, {-10, 2}, {50, 1}, {-50, 2}, {25, 2}};
  const int32_t rate = 44100;
  // One period is exactly 100 frames at this rate.
  const double hz = 441.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tempo " << c.tempo << ", channels " << c.channels);
    Processor p = Make(rate, c.channels, c.tempo);
    auto in = Sine(rate * 4, c.channels, hz, rate);
    auto out = StretchAll(p.get(), in, 4096);
    const double ratio = static_cast<double>(out.size()) / static_cast<double>(in.size());
    // Equals 1 + tempo / 100, so tempo 50 lengthens the sound to 1.5 times and -50 halves it. The
    // 3 percent tolerance allows for frames lost at the ends.
    const double expected = 2.0 - (1.0 - c.tempo / 100.0);
    EXPECT_NEAR(ratio, expected, expected * 0.03);
    // Plain resampling would fail here: stretched 1.5 times, 441 Hz would fall to 294 Hz, far
    // outside the 2 percent allowed.
    EXPECT_NEAR(Frequency(out, c.channels, rate), hz, hz * 0.02);
  }
}

TEST(TimeStretchProcessor, CrossCorrelationSumsIn64Bits) {
  // A full-scale stereo frame pair is 2^31, past what 32 bits hold.
  std::vector<int16_t> a(512, -32768), b(512, -32768);
  // Each frame gives 2^31, shifted right by 8 to 2^23, and 256 of them add up to 2^31 again. Mono
  // has half of that.
  EXPECT_EQ(TavraSS_ComputeCrossCorrStereo(a.data(), b.data(), 256, 8), int64_t{1} << 31);
  EXPECT_EQ(TavraSS_ComputeCrossCorrMono(a.data(), b.data(), 256, 8), int64_t{1} << 30);
  EXPECT_EQ(TavraSS_ComputeCrossCorrMono(a.data(), b.data(), 4, 2), 0);  // L below 8

  // Random sound at every overlap length from 8 up, against the sums written out in 64 bits.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-32768, 32767);
  for (int32_t k = 3; k <= 11; ++k) {
    const int32_t L = 1 << k;
    SCOPED_TRACE(L);
    std::vector<int16_t> x(2 * L), y(2 * L);
    for (auto& v : x) v = static_cast<int16_t>(d(rng));
    for (auto& v : y) v = static_cast<int16_t>(d(rng));
    x[0] = y[0] = x[1] = y[1] = -32768;  // one frame at the wrapping pair
    int64_t mono = 0, stereo = 0;
    // The shift is applied to each frame before adding, and in stereo after the two channels are
    // summed. The order affects rounding: with k = 3, products of -1 and -1 give -2 >> 3 = -1
    // together, but -2 if shifted one by one.
    for (int32_t i = 0; i < L; ++i) {
      mono += (int32_t{x[i]} * y[i]) >> k;
      stereo += (int64_t{x[2 * i]} * y[2 * i] + int64_t{x[2 * i + 1]} * y[2 * i + 1]) >> k;
    }
    EXPECT_EQ(TavraSS_ComputeCrossCorrMono(x.data(), y.data(), L, k), mono);
    EXPECT_EQ(TavraSS_ComputeCrossCorrStereo(x.data(), y.data(), L, k), stereo);
  }
}

// The rounding term is k / 2 = 1, not half of the divisor 8. For mono at i = 1, 963 * 7 - 136 + 1
// = 6606, and 6606 >> 3 is 825, whereas adding 4 would give 826.
TEST(TimeStretchProcessor, CrossFadeRoundsWithHalfTheShift) {
  const int32_t L = 8, k = 3;
  int16_t overlap[16], input[32], mono[8], stereo[16];
  for (int i = 0; i < 16; ++i) overlap[i] = static_cast<int16_t>(1000 - 37 * i);
  for (int i = 0; i < 32; ++i) input[i] = static_cast<int16_t>(-500 + 91 * i);
  // The offset counts frames, so 3 starts at input[3] in mono, while 2 starts at input[4] in
  // stereo.
  TavraSS_OverlapAddMono(mono, input, overlap, 3, L, k);
  TavraSS_OverlapAddStereo(stereo, input, overlap, 2, L, k);
  for (int i = 0; i < L; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mono[i], (overlap[i] * (L - i) + input[3 + i] * i + 1) >> 3);
    for (int c = 0; c < 2; ++c)
      EXPECT_EQ(stereo[2 * i + c], (overlap[2 * i + c] * (L - i) + input[4 + 2 * i + c] * i + 1) >> 3);
  }
}

TEST(TimeStretchProcessor, FlushStartsOver) {
  Processor p = Make(44100, 2, 10);
  auto in = Sine(20000, 2, 440, 44100);
  ASSERT_GT(TavraSS_Process(p.get(), in.data(), 20000), 0);
  // Set by hand so that the zero expected after the flush does not depend on what the steps
  // happened to leave.
  p->skipRemainder = 0.25f;
  EXPECT_EQ(TavraSS_Flush(p.get()), TAVRASS_OK);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_INPUT_FRAMES), 0);
  EXPECT_EQ(TavraSS_GetInfo(p.get(), TAVRASS_INFO_OUTPUT_FRAMES), 0);
  EXPECT_EQ(p->firstStep, 1);
  EXPECT_FLOAT_EQ(p->skipRemainder, 0.0f);
  EXPECT_EQ(p->sequenceLength, 4630);  // the tempo stays
}

}  // namespace
