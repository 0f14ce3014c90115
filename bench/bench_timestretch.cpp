// Time-stretch throughput: the fixed-point overlap-add processor beside SoundTouch and Rubber Band on the
// same sound, 44.1 kHz stereo, at the tempos the controller uses (10 percent slower and faster) and at the
// processor's limit (50 percent slower).
//
// The sound is a mix of tones with a slow amplitude envelope (speech-like in its changes), 16-bit stereo.
// Our processor takes it as it is; the peers take floats (SoundTouch interleaved, Rubber Band one array per
// channel), converted before timing, so only the stretching is measured. Each side processes the sound in
// blocks of 4096 frames and takes all output after each block, as the audio renderer does. SoundTouch runs
// with its default sequence, seek and overlap settings; Rubber Band in its real-time mode with default
// options (the faster engine), pitch unchanged.
//
// After the Google Benchmark runs, one line per tempo prints the speed of each (seconds of sound
// stretched per second of processing, best of five runs over 20 s of sound) and the ratio ours / peer.
// The peers are built in when their headers are installed (scripts/bench installs libsoundtouch-dev and
// librubberband-dev).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "MediaEngine/TimeStretch/TimeStretchProcessor.h"

#if defined(SE_HAVE_SOUNDTOUCH)
#include <soundtouch/SoundTouch.h>
#endif
#if defined(SE_HAVE_RUBBERBAND)
#include <rubberband/RubberBandStretcher.h>
#endif

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kChannels = 2;
constexpr int32_t kBlock = 4096;

struct Sound {
  std::vector<int16_t> pcm;           // interleaved
  std::vector<float> interleaved;     // the same as floats
  std::vector<std::vector<float>> planar;
  int32_t frames = 0;
};

Sound MakeSound(double seconds) {
  Sound s;
  s.frames = static_cast<int32_t>(seconds * kRate);
  s.pcm.resize(static_cast<size_t>(s.frames) * kChannels);
  s.interleaved.resize(s.pcm.size());
  s.planar.assign(kChannels, std::vector<float>(static_cast<size_t>(s.frames)));
  for (int32_t i = 0; i < s.frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = 0.55 + 0.45 * std::sin(2 * M_PI * 3.1 * t);
    for (int32_t c = 0; c < kChannels; ++c) {
      const double v = env * (0.5 * std::sin(2 * M_PI * (220 + 30 * c) * t) + 0.3 * std::sin(2 * M_PI * 557 * t) +
                              0.2 * std::sin(2 * M_PI * 1733 * t + c));
      const auto q = static_cast<int16_t>(v * 12000);
      const size_t at = static_cast<size_t>(i) * kChannels + c;
      s.pcm[at] = q;
      s.interleaved[at] = static_cast<float>(q) / 32768.0f;
      s.planar[static_cast<size_t>(c)][static_cast<size_t>(i)] = static_cast<float>(q) / 32768.0f;
    }
  }
  return s;
}

const Sound& TheSound() {
  static const Sound s = MakeSound(20.0);
  return s;
}

// Output frames per input frame for a tempo (positive = slower).
double Ratio(int32_t tempo) { return 2.0 - (1.0 - tempo / 100.0); }

// Our processor over the whole sound; answers the output frames.
int64_t RunOurs(const Sound& s, int32_t tempo) {
  TavraSS_ConfigParams c;
  c.sampleRate = kRate;
  c.channels = kChannels;
  c.tempo = tempo;
  c.bitsPerSample = 16;
  c.bufferMs = 930;
  TavraSS_Handle h = nullptr;
  if (TavraSS_Init(&h, c) != TAVRASS_OK) return 0;
  static std::vector<int16_t> out(1 << 20);
  const int32_t room = static_cast<int32_t>(out.size()) / kChannels;
  int64_t produced = 0;
  for (int32_t at = 0; at < s.frames; at += kBlock) {
    const int32_t n = std::min(kBlock, s.frames - at);
    TavraSS_Process(h, s.pcm.data() + static_cast<size_t>(at) * kChannels, n);
    produced += TavraSS_GetSamples(h, out.data(), room, TAVRASS_MODE_PROCESSED);
  }
  produced += TavraSS_GetSamples(h, out.data(), room, TAVRASS_MODE_FINAL);
  TavraSS_DeInit(h);
  return produced;
}

#if defined(SE_HAVE_SOUNDTOUCH)
int64_t RunSoundTouch(const Sound& s, int32_t tempo) {
  soundtouch::SoundTouch st;
  st.setSampleRate(kRate);
  st.setChannels(kChannels);
  st.setTempo(1.0 / Ratio(tempo));
  static std::vector<float> out(1 << 20);
  const unsigned room = static_cast<unsigned>(out.size()) / kChannels;
  int64_t produced = 0;
  for (int32_t at = 0; at < s.frames; at += kBlock) {
    const int32_t n = std::min(kBlock, s.frames - at);
    st.putSamples(s.interleaved.data() + static_cast<size_t>(at) * kChannels, static_cast<unsigned>(n));
    while (unsigned got = st.receiveSamples(out.data(), room)) produced += got;
  }
  st.flush();
  while (unsigned got = st.receiveSamples(out.data(), room)) produced += got;
  return produced;
}
#endif

#if defined(SE_HAVE_RUBBERBAND)
int64_t RunRubberBand(const Sound& s, int32_t tempo) {
  RubberBand::RubberBandStretcher rb(kRate, kChannels, RubberBand::RubberBandStretcher::OptionProcessRealTime,
                                     Ratio(tempo), 1.0);
  static std::vector<std::vector<float>> out(kChannels, std::vector<float>(1 << 18));
  float* outs[kChannels];
  for (int c = 0; c < kChannels; ++c) outs[c] = out[static_cast<size_t>(c)].data();
  const float* ins[kChannels];
  int64_t produced = 0;
  auto drain = [&] {
    for (int avail = rb.available(); avail > 0; avail = rb.available())
      produced += static_cast<int64_t>(rb.retrieve(outs, std::min<size_t>(static_cast<size_t>(avail), 1 << 18)));
  };
  for (int32_t at = 0; at < s.frames; at += kBlock) {
    const int32_t n = std::min(kBlock, s.frames - at);
    for (int c = 0; c < kChannels; ++c) ins[c] = s.planar[static_cast<size_t>(c)].data() + at;
    rb.process(ins, static_cast<size_t>(n), at + n >= s.frames);
    drain();
  }
  drain();
  return produced;
}
#endif

template <int64_t (*Run)(const Sound&, int32_t)>
void BM_Stretch(benchmark::State& state) {
  const Sound& s = TheSound();
  const auto tempo = static_cast<int32_t>(state.range(0));
  int64_t produced = 0;
  for (auto _ : state) {
    produced = Run(s, tempo);
    benchmark::DoNotOptimize(produced);
  }
  state.SetItemsProcessed(state.iterations() * s.frames);
  state.counters["out/in"] = static_cast<double>(produced) / s.frames;
}

BENCHMARK_TEMPLATE(BM_Stretch, RunOurs)->Arg(10)->Arg(-10)->Arg(50)->Unit(benchmark::kMillisecond);
#if defined(SE_HAVE_SOUNDTOUCH)
BENCHMARK_TEMPLATE(BM_Stretch, RunSoundTouch)->Arg(10)->Arg(-10)->Arg(50)->Unit(benchmark::kMillisecond);
#endif
#if defined(SE_HAVE_RUBBERBAND)
BENCHMARK_TEMPLATE(BM_Stretch, RunRubberBand)->Arg(10)->Arg(-10)->Arg(50)->Unit(benchmark::kMillisecond);
#endif

// Seconds of sound per second of processing, best of five runs.
double Speed(int64_t (*run)(const Sound&, int32_t), int32_t tempo) {
  const Sound& s = TheSound();
  double best = 0;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run(s, tempo));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::max(best, (static_cast<double>(s.frames) / kRate) / secs);
  }
  return best;
}

void PrintComparison() {
  std::printf("\ntime-stretch, 44.1 kHz stereo, seconds of sound per second (best of 5, 20 s of sound):\n");
  for (int32_t tempo : {10, -10, 50}) {
    const double ours = Speed(&RunOurs, tempo);
    std::printf("tempo %+d%%: ours %.0fx", tempo, ours);
#if defined(SE_HAVE_SOUNDTOUCH)
    const double st = Speed(&RunSoundTouch, tempo);
    std::printf(" | SoundTouch %.0fx, ratio %.2f", st, ours / st);
#else
    std::printf(" | SoundTouch not built in");
#endif
#if defined(SE_HAVE_RUBBERBAND)
    const double rb = Speed(&RunRubberBand, tempo);
    std::printf(" | Rubber Band %.0fx, ratio %.2f", rb, ours / rb);
#else
    std::printf(" | Rubber Band not built in");
#endif
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintComparison();
  return 0;
}
