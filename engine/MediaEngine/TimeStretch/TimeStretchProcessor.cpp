#include "MediaEngine/TimeStretch/TimeStretchProcessor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "Base/Base.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SE_TS_AVX2 1
#endif

namespace {

constexpr int32_t kMaxTempo = 50;
constexpr int32_t kExtraMs = 164;       // added to the configured buffer length
constexpr double kOutputScale = 1.6;    // the output store is this much longer than the input store
constexpr uintptr_t kAlign = 16;
constexpr int64_t kMaxStoreBytes = std::numeric_limits<int32_t>::max();

// An allocation of bytes + 16 whose start, rounded up to 16 bytes, is handed out in *aligned.
void* AlignedAlloc(int64_t bytes, int16_t** aligned) {
  if (bytes <= 0 || bytes > kMaxStoreBytes) return nullptr;
  void* raw = std::calloc(1, static_cast<size_t>(bytes) + kAlign);
  if (!raw) return nullptr;
  uintptr_t p = (reinterpret_cast<uintptr_t>(raw) + kAlign - 1) & ~(kAlign - 1);
  *aligned = reinterpret_cast<int16_t*>(p);
  return raw;
}

int32_t RoundHalfUp(double v) { return static_cast<int32_t>(v + 0.5); }

// The power of two nearest to g, the larger one on a tie; 1 for g of 0 or 1.
int32_t NearestPowerOfTwo(int32_t g, int32_t* shift) {
  int32_t k = 0;
  if (g <= 1) {
    *shift = 0;
    return 1;
  }
  while ((int64_t{1} << (k + 1)) <= g) ++k;
  const int64_t lower = int64_t{1} << k;
  const int64_t upper = lower << 1;
  if (lower == g || g - lower < upper - g) {
    *shift = k;
    return static_cast<int32_t>(lower);
  }
  *shift = k + 1;
  return static_cast<int32_t>(upper);
}

void ComputeParameters(TavraSS_Instance* s) {
  const double r = s->sampleRate;
  const double f = s->tempoFactor;
  const double seqMs = 150.0 - 50.0 * f;
  const int32_t seq = seqMs < 50.0 ? 50 : seqMs > 125.0 ? 125 : RoundHalfUp(seqMs);
  s->sequenceLength = static_cast<int32_t>(r * seq / 1000.0);
  const double seekMs = 28.333334 - 6.666667 * f;
  const int32_t seek = seekMs < 15.0 ? 15 : seekMs > 25.0 ? 25 : RoundHalfUp(seekMs);
  s->seekLength = static_cast<int32_t>(r * seek / 1000.0);
  const int32_t g = static_cast<int32_t>(r * 8 / 1000.0);
  s->overlapLength = NearestPowerOfTwo(g, &s->overlapShift);
  const uint32_t L = static_cast<uint32_t>(s->overlapLength);
  s->slopingDivider = (L * L - 1) / 3;
  s->nominalSkip = static_cast<float>((s->sequenceLength - s->overlapLength) / (2.0 - f));
  s->skipRemainder = 0.0f;
  const int32_t step = s->overlapLength + RoundHalfUp(s->nominalSkip);
  s->requiredFrames = std::max(step, s->sequenceLength) + s->seekLength;
}

int32_t FrameBytes(const TavraSS_Instance* s) { return s->channels * 2; }

// Moves the frames not yet handed out to the front of the output store, so new frames always follow them
// and the room left is the capacity less what waits.
void CompactOutput(TavraSS_Instance* s) {
  if (s->outputReadPos == 0) return;
  if (s->outputFrames > 0)
    std::memmove(s->output, s->output + static_cast<size_t>(s->outputReadPos) * s->channels,
                 static_cast<size_t>(s->outputFrames) * FrameBytes(s));
  s->outputReadPos = 0;
}

bool OutputFits(const TavraSS_Instance* s, int64_t frames) {
  return (static_cast<int64_t>(s->outputFrames) + frames) * FrameBytes(s) <= static_cast<int64_t>(s->outputCapacity);
}

void DropInput(TavraSS_Instance* s, int32_t frames) {
  frames = std::min(frames, s->inputFrames);
  if (frames <= 0) return;
  s->inputFrames -= frames;
  if (s->inputFrames > 0)
    std::memmove(s->input, s->input + static_cast<size_t>(frames) * s->channels,
                 static_cast<size_t>(s->inputFrames) * FrameBytes(s));
}

// The sloped copy of the overlap that candidates are compared with: overlap[i] x i x (L - i) / divider.
void BuildReference(TavraSS_Instance* s) {
  const int32_t L = s->overlapLength;
  const int32_t ch = s->channels;
  const int64_t divider = s->slopingDivider ? s->slopingDivider : 1;
  for (int32_t i = 0; i < L; ++i) {
    const int64_t slope = static_cast<int64_t>(i) * (L - i);
    for (int32_t c = 0; c < ch; ++c)
      s->reference[i * ch + c] = static_cast<int16_t>(s->overlap[i * ch + c] * slope / divider);
  }
}

// The first position in [0, positions) with the strictly greatest correlation; 0 when there is none.
int32_t BestPosition(const TavraSS_Instance* s, int32_t positions) {
  int32_t best = 0;
  int64_t bestValue = std::numeric_limits<int64_t>::min();
  const int32_t L = s->overlapLength;
  const int32_t k = s->overlapShift;
  for (int32_t p = 0; p < positions; ++p) {
    const int16_t* candidate = s->input + static_cast<size_t>(p) * s->channels;
    const int64_t v = s->channels == 2 ? TavraSS_ComputeCrossCorrStereo(candidate, s->reference, L, k)
                                       : TavraSS_ComputeCrossCorrMono(candidate, s->reference, L, k);
    if (v > bestValue) {
      bestValue = v;
      best = p;
    }
  }
  return best;
}

// Appends the L frames cross-faded from the overlap into the input at position best.
void AppendCrossFade(TavraSS_Instance* s, int32_t best) {
  int16_t* dest = s->output + static_cast<size_t>(s->outputFrames) * s->channels;
  if (s->channels == 2)
    TavraSS_OverlapAddStereo(dest, s->input, s->overlap, best, s->overlapLength, s->overlapShift);
  else
    TavraSS_OverlapAddMono(dest, s->input, s->overlap, best, s->overlapLength, s->overlapShift);
  s->outputFrames += s->overlapLength;
}

void AppendInput(TavraSS_Instance* s, int32_t from, int32_t frames) {
  if (frames <= 0) return;
  std::memcpy(s->output + static_cast<size_t>(s->outputFrames) * s->channels,
              s->input + static_cast<size_t>(from) * s->channels, static_cast<size_t>(frames) * FrameBytes(s));
  s->outputFrames += frames;
}

// One processing step on the held input (at least the required frames are held). False when its output
// would not fit.
bool RunStep(TavraSS_Instance* s) {
  const int32_t L = s->overlapLength;
  const int32_t seq = s->sequenceLength;
  CompactOutput(s);
  if (!OutputFits(s, seq - L)) return false;
  BuildReference(s);
  const int32_t best = s->seekLength > 0 ? BestPosition(s, s->seekLength) : 0;
  AppendCrossFade(s, best);
  if (seq != 2 * L) AppendInput(s, best + L, seq - 2 * L);
  std::memcpy(s->overlap, s->input + static_cast<size_t>(best + seq - L) * s->channels,
              static_cast<size_t>(L) * FrameBytes(s));
  s->skipRemainder += s->nominalSkip;
  const int32_t n = static_cast<int32_t>(s->skipRemainder);
  s->skipRemainder -= static_cast<float>(n);
  DropInput(s, n);
  return true;
}

// Turns what is held into output: one cross-fade at the best position the held frames allow, then the
// rest of them. Skipped (the input stays) while that output would not fit.
void FinalStep(TavraSS_Instance* s) {
  const int32_t L = s->overlapLength;
  if (s->firstStep || s->inputFrames <= 0 || s->inputFrames < L) return;
  const int32_t positions = std::min(s->seekLength, s->inputFrames - L);
  BuildReference(s);
  const int32_t best = positions > 0 ? BestPosition(s, positions) : 0;
  CompactOutput(s);
  if (!OutputFits(s, s->inputFrames - best)) return;
  AppendCrossFade(s, best);
  AppendInput(s, best + L, s->inputFrames - best - L);
  s->inputFrames = 0;
  s->firstStep = 1;
}

}  // namespace

int32_t TavraSS_Init(TavraSS_Handle* handle, const TavraSS_ConfigParams& config) {
  if (!handle) return TAVRASS_ERR_MEMORY;
  if (config.channels < 1 || config.channels > 2) return TAVRASS_ERR_CHANNELS;
  if (config.bitsPerSample != 16) return TAVRASS_ERR_BITS;
  if (config.sampleRate < TAVRASS_MIN_RATE || config.sampleRate > TAVRASS_MAX_RATE) return TAVRASS_ERR_RATE;
  std::unique_ptr<TavraSS_Instance> made = SE_MakeUnique<TavraSS_Instance>();
  if (!made) return TAVRASS_ERR_MEMORY;
  TavraSS_Instance* s = made.get();
  s->sampleRate = config.sampleRate;
  s->channels = s->inputChannels = s->outputChannels = config.channels;
  const int32_t tempo = std::clamp(config.tempo, -kMaxTempo, kMaxTempo);
  s->tempoFactor = 1.0f - static_cast<float>(tempo) / 100.0f;
  s->bufferMs = config.bufferMs;
  ComputeParameters(s);

  const int64_t frameBytes = FrameBytes(s);
  const int64_t inMs = static_cast<int64_t>(config.bufferMs) + kExtraMs;
  const int64_t outMs = static_cast<int64_t>(static_cast<double>(inMs) * kOutputScale);
  const int64_t inBytes = frameBytes * config.sampleRate * inMs / 1000;
  const int64_t outBytes = frameBytes * config.sampleRate * outMs / 1000;
  const int64_t overlapBytes = static_cast<int64_t>(s->overlapLength) * frameBytes;
  s->overlapAlloc = AlignedAlloc(overlapBytes, &s->overlap);
  s->referenceAlloc = AlignedAlloc(overlapBytes, &s->reference);
  s->inputAlloc = AlignedAlloc(inBytes, &s->input);
  s->outputAlloc = AlignedAlloc(outBytes, &s->output);
  if (!s->overlapAlloc || !s->referenceAlloc || !s->inputAlloc || !s->outputAlloc) {
    TavraSS_DeInit(made.release());
    return TAVRASS_ERR_MEMORY;
  }
  s->inputCapacity = static_cast<uint32_t>(inBytes);
  s->outputCapacity = static_cast<uint32_t>(outBytes);
  *handle = made.release();  // the caller owns it until TavraSS_DeInit
  return TAVRASS_OK;
}

int32_t TavraSS_SetTempo(TavraSS_Handle s, int32_t tempo) {
  if (!s) return TAVRASS_OK;
  tempo = std::clamp(tempo, -kMaxTempo, kMaxTempo);
  const float factor = 1.0f - static_cast<float>(tempo) / 100.0f;
  if (factor != s->tempoFactor) {
    s->tempoFactor = factor;
    ComputeParameters(s);
  }
  return TAVRASS_OK;
}

int32_t TavraSS_Process(TavraSS_Handle s, const int16_t* frames, int32_t count) {
  if (!s || count < 0 || (count > 0 && !frames)) return TAVRASS_ERR_INPUT_FULL;
  if ((static_cast<int64_t>(s->inputFrames) + count) * FrameBytes(s) > static_cast<int64_t>(s->inputCapacity))
    return TAVRASS_ERR_INPUT_FULL;
  if (count > 0) {
    std::memcpy(s->input + static_cast<size_t>(s->inputFrames) * s->channels, frames,
                static_cast<size_t>(count) * FrameBytes(s));
    s->inputFrames += count;
  }
  if (s->firstStep) {
    if (s->inputFrames < s->overlapLength) return s->outputFrames;
    std::memcpy(s->overlap, s->input, static_cast<size_t>(s->overlapLength) * FrameBytes(s));
    DropInput(s, s->overlapLength);
    s->firstStep = 0;
  }
  while (s->inputFrames >= s->requiredFrames)
    if (!RunStep(s)) return TAVRASS_ERR_OUTPUT_FULL;
  return s->outputFrames;
}

int32_t TavraSS_GetSamples(TavraSS_Handle s, int16_t* dest, int32_t wanted, int32_t mode) {
  if (mode != TAVRASS_MODE_PROCESSED && mode != TAVRASS_MODE_FINAL) return TAVRASS_ERR_MODE;
  if (!s) return 0;
  if (mode == TAVRASS_MODE_FINAL) FinalStep(s);
  const int32_t n = std::min(wanted, s->outputFrames);
  if (n <= 0 || !dest) return 0;
  std::memcpy(dest, s->output + static_cast<size_t>(s->outputReadPos) * s->channels,
              static_cast<size_t>(n) * FrameBytes(s));
  if (n == s->outputFrames) {
    s->outputFrames = 0;
    s->outputReadPos = 0;
  } else {
    s->outputFrames -= n;
    s->outputReadPos += n;
  }
  return n;
}

int32_t TavraSS_Flush(TavraSS_Handle s) {
  if (!s) return TAVRASS_OK;
  ComputeParameters(s);
  s->inputFrames = 0;
  s->outputFrames = 0;
  s->outputReadPos = 0;
  s->firstStep = 1;
  return TAVRASS_OK;
}

int32_t TavraSS_DeInit(TavraSS_Handle s) {
  if (!s) return TAVRASS_OK;
  std::unique_ptr<TavraSS_Instance> owned(s);  // the handle ends here
  std::free(s->overlapAlloc);
  std::free(s->referenceAlloc);
  std::free(s->inputAlloc);
  std::free(s->outputAlloc);
  return TAVRASS_OK;
}

int32_t TavraSS_GetInfo(TavraSS_Handle s, int32_t type) {
  if (!s) return TAVRASS_ERR_INFO_TYPE;
  switch (type) {
    case TAVRASS_INFO_INPUT_MS:
      return s->bufferMs + kExtraMs;
    case TAVRASS_INFO_OUTPUT_MS:
      return static_cast<int32_t>(static_cast<double>(s->bufferMs + kExtraMs) * kOutputScale);
    case TAVRASS_INFO_INPUT_FRAMES:
      return s->inputFrames;
    case TAVRASS_INFO_OUTPUT_FRAMES:
      return s->outputFrames;
    case TAVRASS_INFO_FRAMES_NEEDED:
      if (s->inputFrames > s->requiredFrames) return 0;
      if (s->firstStep) return s->requiredFrames + s->overlapLength;
      return s->requiredFrames - s->inputFrames;
    default:
      return TAVRASS_ERR_INFO_TYPE;
  }
}

// Correlation bounds: each shifted term is at most 2^(31 - k) in size (2^(30 - k) in mono), so four
// 32-bit lanes, each adding up L / 4 terms, stay within 2^29; the lanes are added up in 64 bits. With SSE2
// (every x86-64) the stereo loop multiplies and pairs a frame's two channels in one instruction.

namespace {
#if !defined(__SSE2__)
// (l x l' + r x r') >> k for one stereo frame. The sum of the two products lies in [-2^31 + 2^16, 2^31]:
// it is added with 32-bit wrap-around, and the one value that wraps (2^31, both products -32768 squared)
// is put right after the shift.
inline int32_t PairShifted(int16_t l, int16_t lr, int16_t r, int16_t rr, int32_t k) {
  const auto pair = static_cast<int32_t>(static_cast<uint32_t>(int32_t{l} * lr) + static_cast<uint32_t>(int32_t{r} * rr));
  return (pair >> k) + (pair == INT32_MIN ? (1 << (32 - k)) : 0);
}
#else
int64_t SumLanes(__m128i v) {
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  return int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}
#endif
}  // namespace

#if defined(SE_TS_AVX2)
// The same sums eight 32-bit lanes wide, on processors that have AVX2 (chosen once at run time). A lane
// adds half the terms a lane of the 128-bit loops adds, so the bounds above hold, and the 64-bit total is
// the same.
namespace {

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

__attribute__((target("avx2"))) int64_t SumLanes8(__m256i v) {
  alignas(32) int32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  int64_t sum = 0;
  for (int32_t lane : lanes) sum += lane;
  return sum;
}

// L a multiple of 16.
__attribute__((target("avx2"))) int64_t CrossCorrMonoAvx2(const int16_t* candidate, const int16_t* reference,
                                                          int32_t L, int32_t k) {
  const __m128i shift = _mm_cvtsi32_si128(k);
  __m256i acc = _mm256_setzero_si256();
  for (int32_t i = 0; i < L; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(candidate + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(reference + i));
    const __m256i lo = _mm256_mullo_epi16(a, b);
    const __m256i hi = _mm256_mulhi_epi16(a, b);
    acc = _mm256_add_epi32(acc, _mm256_sra_epi32(_mm256_unpacklo_epi16(lo, hi), shift));
    acc = _mm256_add_epi32(acc, _mm256_sra_epi32(_mm256_unpackhi_epi16(lo, hi), shift));
  }
  return SumLanes8(acc);
}

// L a multiple of 8.
__attribute__((target("avx2"))) int64_t CrossCorrStereoAvx2(const int16_t* candidate, const int16_t* reference,
                                                            int32_t L, int32_t k) {
  const __m128i shift = _mm_cvtsi32_si128(k);
  const __m256i wrapped = _mm256_set1_epi32(INT32_MIN);
  const __m256i fix = _mm256_set1_epi32(static_cast<int32_t>(1u << (32 - k)));
  __m256i acc = _mm256_setzero_si256();
  for (int32_t i = 0; i < 2 * L; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(candidate + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(reference + i));
    const __m256i pair = _mm256_madd_epi16(a, b);  // l x l' + r x r' of eight frames, wrapping at 2^31
    const __m256i shifted = _mm256_sra_epi32(pair, shift);
    acc = _mm256_add_epi32(acc, _mm256_add_epi32(shifted, _mm256_and_si256(_mm256_cmpeq_epi32(pair, wrapped), fix)));
  }
  return SumLanes8(acc);
}

}  // namespace
#endif

int64_t TavraSS_ComputeCrossCorrMono(const int16_t* candidate, const int16_t* reference, int32_t L, int32_t k) {
  if (L < 8) return 0;
#if defined(SE_TS_AVX2)
  if (L % 16 == 0 && HasAvx2()) return CrossCorrMonoAvx2(candidate, reference, L, k);
#endif
#if defined(__SSE2__)
  const __m128i shift = _mm_cvtsi32_si128(k);
  __m128i acc = _mm_setzero_si128();
  for (int32_t i = 0; i < L; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(candidate + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reference + i));
    const __m128i lo = _mm_mullo_epi16(a, b);
    const __m128i hi = _mm_mulhi_epi16(a, b);
    acc = _mm_add_epi32(acc, _mm_sra_epi32(_mm_unpacklo_epi16(lo, hi), shift));
    acc = _mm_add_epi32(acc, _mm_sra_epi32(_mm_unpackhi_epi16(lo, hi), shift));
  }
  return SumLanes(acc);
#else
  int64_t sum = 0;
  for (int32_t i = 0; i < L; i += 8) {
    int32_t block = 0;
    for (int32_t j = i; j < i + 8; ++j) block += (static_cast<int32_t>(candidate[j]) * reference[j]) >> k;
    sum += block;
  }
  return sum;
#endif
}

int64_t TavraSS_ComputeCrossCorrStereo(const int16_t* candidate, const int16_t* reference, int32_t L, int32_t k) {
  if (L < 8) return 0;
#if defined(SE_TS_AVX2)
  if (HasAvx2()) return CrossCorrStereoAvx2(candidate, reference, L, k);
#endif
#if defined(__SSE2__)
  const __m128i shift = _mm_cvtsi32_si128(k);
  const __m128i wrapped = _mm_set1_epi32(INT32_MIN);
  const __m128i fix = _mm_set1_epi32(static_cast<int32_t>(1u << (32 - k)));
  __m128i acc = _mm_setzero_si128();
  for (int32_t i = 0; i < 2 * L; i += 16) {
    for (int32_t h = 0; h < 16; h += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(candidate + i + h));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reference + i + h));
      const __m128i pair = _mm_madd_epi16(a, b);  // l x l' + r x r' of four frames, wrapping at 2^31
      const __m128i shifted = _mm_sra_epi32(pair, shift);
      acc = _mm_add_epi32(acc, _mm_add_epi32(shifted, _mm_and_si128(_mm_cmpeq_epi32(pair, wrapped), fix)));
    }
  }
  return SumLanes(acc);
#else
  int64_t sum = 0;
  for (int32_t i = 0; i < 2 * L; i += 16) {
    int32_t block = 0;
    for (int32_t j = i; j < i + 16; j += 2)
      block += PairShifted(candidate[j], reference[j], candidate[j + 1], reference[j + 1], k);
    sum += block;
  }
  return sum;
#endif
}

void TavraSS_OverlapAddMono(int16_t* dest, const int16_t* input, const int16_t* overlap, int32_t position, int32_t L,
                            int32_t k) {
  const int16_t* in = input + position;
  const int32_t round = k >> 1;
  int32_t i = 0;
  for (; i + 8 <= L; i += 8)
    for (int32_t j = i; j < i + 8; ++j)
      dest[j] = static_cast<int16_t>((overlap[j] * (L - j) + in[j] * j + round) >> k);
  for (; i < L; ++i) dest[i] = static_cast<int16_t>((overlap[i] * (L - i) + in[i] * i + round) >> k);
}

void TavraSS_OverlapAddStereo(int16_t* dest, const int16_t* input, const int16_t* overlap, int32_t position, int32_t L,
                              int32_t k) {
  const int16_t* in = input + static_cast<size_t>(position) * 2;
  const int32_t round = k >> 1;
  auto frame = [&](int32_t f) {
    const int32_t wOld = L - f;
    const int32_t wNew = f;
    dest[2 * f] = static_cast<int16_t>((overlap[2 * f] * wOld + in[2 * f] * wNew + round) >> k);
    dest[2 * f + 1] = static_cast<int16_t>((overlap[2 * f + 1] * wOld + in[2 * f + 1] * wNew + round) >> k);
  };
  int32_t i = 0;
  for (; i + 8 <= L; i += 8)
    for (int32_t j = i; j < i + 8; ++j) frame(j);
  for (; i < L; ++i) frame(i);
}
