// The time-stretch processor: changes the playing speed of 16-bit PCM sound (mono or interleaved stereo)
// without changing its pitch, by synchronised overlap-add.
//
// How it works. The input is cut into overlapping sequences. For each sequence the processor searches,
// within a short seek window, the position whose first L frames best match the tail of the previous
// sequence (the "overlap"), by fixed-point cross-correlation against a sloped copy of that tail; it
// cross-fades the two over L frames (L a power of two, about 8 ms of sound), copies the rest of the
// sequence, keeps its last L frames as the next overlap and advances the input by a fractional nominal
// skip. The output of one step is sequence - L frames; the skip is (sequence - L) / (2 - f) for the tempo
// factor f = 1 - tempo / 100, so a positive tempo (slower) produces more output than it consumes and a
// negative one (faster) less. The tempo is a whole percentage, clamped to -50..50.
//
// Data flow. TavraSS_Process appends frames to the input store and runs every step the held input allows;
// processed frames wait in the output store, first in first out, until TavraSS_GetSamples takes them
// (mode 0), or until a final step (mode 1) has also turned what is left of the input into output.
//
// Arithmetic. Inside the loops only 16-bit samples, 32-bit products and shifts are used (the loops work in
// blocks of 8 frames and pair the two stereo channels); correlation sums are added up in 64 bits, so a
// loud stereo signal cannot overflow them. Stores are 16-byte aligned.
//
// Threads. An instance is not locked; its user serialises the calls (the time-stretch controller does).
//
// Ownership. TavraSS_Init allocates an instance and hands its handle to the caller, who frees it with
// TavraSS_DeInit.
#pragma once

#include <cstdint>

// Results.
constexpr int32_t TAVRASS_OK = 0;
constexpr int32_t TAVRASS_ERR_BITS = -1;         // bits per sample other than 16
constexpr int32_t TAVRASS_ERR_CHANNELS = -2;     // no channel, or three or more
constexpr int32_t TAVRASS_ERR_MEMORY = -3;       // an allocation failed (or the stores would be too large)
constexpr int32_t TAVRASS_ERR_INPUT_FULL = -4;   // the input would not fit (or no handle / no frames)
constexpr int32_t TAVRASS_ERR_MODE = -5;         // unknown TavraSS_GetSamples mode
constexpr int32_t TAVRASS_ERR_INFO_TYPE = -6;    // unknown TavraSS_GetInfo type
constexpr int32_t TAVRASS_ERR_OUTPUT_FULL = -7;  // the output would not fit
constexpr int32_t TAVRASS_ERR_RATE = -8;         // sample rate outside 1000..768000 Hz

// Sample rates the processor accepts. Below 1000 Hz the controller's per-millisecond frame count is 0;
// far above the highest audio rates the overlap grows past what 32-bit cross-fade products hold.
constexpr int32_t TAVRASS_MIN_RATE = 1000;
constexpr int32_t TAVRASS_MAX_RATE = 768000;

// TavraSS_GetSamples modes.
constexpr int32_t TAVRASS_MODE_PROCESSED = 0;  // take processed frames
constexpr int32_t TAVRASS_MODE_FINAL = 1;      // run the final step on what is held first, then take

// TavraSS_GetInfo types.
constexpr int32_t TAVRASS_INFO_INPUT_MS = 0;       // input capacity in ms (buffer ms + 164)
constexpr int32_t TAVRASS_INFO_OUTPUT_MS = 1;      // output capacity in ms (trunc((buffer ms + 164) x 1.6))
constexpr int32_t TAVRASS_INFO_INPUT_FRAMES = 2;   // input frames held
constexpr int32_t TAVRASS_INFO_OUTPUT_FRAMES = 3;  // output frames available
constexpr int32_t TAVRASS_INFO_FRAMES_NEEDED = 4;  // frames still needed for the next step

// Configuration record.
struct TavraSS_ConfigParams {
  int32_t sampleRate = 0;     // Hz
  int32_t channels = 0;       // 1 or 2
  int32_t tempo = 0;          // percent, positive = slower
  int32_t bitsPerSample = 0;  // 16
  int32_t bufferMs = 0;       // input store length in ms, less the 164 ms the processor adds
};

// One processor. Its user treats it as an opaque handle; the fields are readable for diagnostics.
struct TavraSS_Instance {
  int32_t sampleRate = 0;
  int32_t channels = 0;
  float tempoFactor = 1.0f;       // 1 - tempo / 100
  float nominalSkip = 0.0f;       // input frames consumed per step (fractional)
  float skipRemainder = 0.0f;     // fraction carried to the next step
  int32_t overlapLength = 0;      // L, a power of two
  int32_t seekLength = 0;         // positions searched per step
  int32_t sequenceLength = 0;     // frames of one sequence
  int32_t requiredFrames = 0;     // frames held before a step can run
  int32_t overlapShift = 0;       // k, L = 2^k
  uint32_t slopingDivider = 0;    // (L x L - 1) / 3
  int32_t firstStep = 1;          // 1 until the first overlap has been taken from the input
  int32_t bufferMs = 0;
  int16_t* overlap = nullptr;     // L frames
  void* overlapAlloc = nullptr;
  int16_t* reference = nullptr;   // L frames
  void* referenceAlloc = nullptr;
  int16_t* input = nullptr;
  void* inputAlloc = nullptr;
  uint32_t inputCapacity = 0;     // bytes
  int32_t inputFrames = 0;        // frames held
  int32_t inputChannels = 0;
  int16_t* output = nullptr;
  void* outputAlloc = nullptr;
  uint32_t outputCapacity = 0;    // bytes
  int32_t outputFrames = 0;       // frames not yet handed out
  int32_t outputChannels = 0;
  int32_t outputReadPos = 0;      // frame index of the next frame to hand out
};

using TavraSS_Handle = TavraSS_Instance*;

// Validates the configuration (channels, then bits, then rate), allocates an instance with its stores and
// computes its parameters. TAVRASS_OK with *handle set (the caller owns it), or an error with *handle
// untouched.
int32_t TavraSS_Init(TavraSS_Handle* handle, const TavraSS_ConfigParams& config);
// Clamps the tempo to -50..50; when the factor changes, recomputes the parameters (the skip remainder
// restarts at 0). TAVRASS_OK.
int32_t TavraSS_SetTempo(TavraSS_Handle handle, int32_t tempo);
// Appends count interleaved frames and runs every step the held input allows. The frames now available
// for output, TAVRASS_ERR_INPUT_FULL (nothing appended) or TAVRASS_ERR_OUTPUT_FULL (the frames were
// appended; the steps that fit have run).
int32_t TavraSS_Process(TavraSS_Handle handle, const int16_t* frames, int32_t count);
// Copies up to wanted frames of output into dest, oldest first. Mode 1 first turns what is held into output
// (the final step; it is skipped, keeping the input, while its output would not fit). The frames copied, or
// TAVRASS_ERR_MODE.
int32_t TavraSS_GetSamples(TavraSS_Handle handle, int16_t* dest, int32_t wanted, int32_t mode);
// Drops all input and output and starts over with the current tempo. TAVRASS_OK.
int32_t TavraSS_Flush(TavraSS_Handle handle);
// Frees the instance and its stores (null is accepted). TAVRASS_OK.
int32_t TavraSS_DeInit(TavraSS_Handle handle);
// One of the TAVRASS_INFO_ values, or TAVRASS_ERR_INFO_TYPE.
int32_t TavraSS_GetInfo(TavraSS_Handle handle, int32_t type);

// Correlation of the L frames at candidate with the reference: the sum of the products, each (each frame's
// pair of products in stereo) shifted right by k. 0 when L is below 8.
int64_t TavraSS_ComputeCrossCorrMono(const int16_t* candidate, const int16_t* reference, int32_t L, int32_t k);
int64_t TavraSS_ComputeCrossCorrStereo(const int16_t* candidate, const int16_t* reference, int32_t L, int32_t k);
// Cross-fades L frames: dest[i] = (overlap[i] x (L - i) + input[position + i] x i + (k >> 1)) >> k for each
// channel. position is in frames.
void TavraSS_OverlapAddMono(int16_t* dest, const int16_t* input, const int16_t* overlap, int32_t position, int32_t L,
                            int32_t k);
void TavraSS_OverlapAddStereo(int16_t* dest, const int16_t* input, const int16_t* overlap, int32_t position, int32_t L,
                              int32_t k);
