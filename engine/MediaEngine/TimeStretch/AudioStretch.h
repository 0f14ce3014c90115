// The audio time-stretch controller: keeps live sound playing with a steady amount of buffered media.
//
// Its user (the audio renderer, or the A/V sink) hands it each decoded 16-bit PCM block with the block's
// start time and the buffered level of the audio path in milliseconds (SetInputSamples), and takes the
// sound to play from it (GetOutputSamples).
//
// Tempo. From the level L and the required level R it chooses a target tempo: 10 (10 percent slower) while
// too little is buffered, 0, or -10 (faster) while too much is; each target needs five consecutive levels
// that call for it:
//   target -10: L above R + 550 clears the lower counter; any other level counts it, and its fifth count
//               makes the target 0;
//   target 0:   L above R x 75 / 100 clears the lower counter, and L at or above R x 125 / 100 counts the
//               raise counter (fifth count: target -10); L at or below R x 75 / 100 clears the raise
//               counter and counts the lower counter (fifth count: target 10);
//   target 10:  L below R - 550 clears the raise counter; any other level counts it (fifth count: 0).
// The tempo follows the target by one percent at most once per second of input time (more than 999 ms of
// input start times since the last step). A new stream starts at tempo 10.
//
// Modes. At tempo 0 the blocks pass through unchanged (the pass-through buffer); at any other tempo they go
// through the time-stretch processor (TimeStretchProcessor.h). When the tempo reaches 0 the processor's
// remaining sound is handed out first, then the pass-through blocks.
//
// Media time. Every output block carries the media time of its first frame. While stretching, the output
// time is anchored to the start time of the first input after an output, less what the processor still
// held, and advances by the output's duration; in pass-through it is the input's start time, advanced by
// what has been handed out. Durations use rate / 1000 whole frames per millisecond (44100 Hz: 44).
//
// Threads. Not locked: its user serialises the calls (the audio renderer under its state lock).
//
// Ownership. CreateAudioStretch hands out one reference; the processor and the pass-through buffer belong
// to the controller.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Base.h"
#include "MediaEngine/TimeStretch/TimeStretchProcessor.h"

// Stream format handed to NewStream; maxOutputSize is written back.
struct tStretchConfParams {
  uint32_t bitsPerSample = 0;
  uint32_t channels = 0;
  uint32_t sampleRate = 0;     // Hz
  uint32_t workSize = 0;       // bytes of input the processor should be able to hold (less 164 ms)
  uint32_t maxOutputSize = 0;  // bytes the processor can hold as output (written by NewStream)
};

// Answers of SetInputSamples.
constexpr int32_t SE_STRETCH_PASSED_THROUGH = 1;  // taken for pass-through without a change of mode
constexpr int32_t SE_STRETCH_TAKEN = 2;           // stretched, or the mode changed

class ISE_AudioStretch : public ISE_Base {
 public:
  // A new controller (tempo 0, no processor, hysteresis 550 ms). The caller owns the returned reference;
  // null when memory is short.
  static ISE_AudioStretch* CreateAudioStretch();

  // Sets R and the low (R x 75 / 100) and high (R x 125 / 100) levels. 0.
  virtual SE::SE_Result SetRequiredBufferLevel(uint32_t ms) = 0;
  // Ends the previous processor and starts one for this format at tempo 10; writes config.maxOutputSize.
  // 0; 0x80060000 when the format is unusable or the processor cannot be made (the controller then passes
  // every block through unchanged).
  virtual SE::SE_Result NewStream(tStretchConfParams& config) = 0;
  // Same format, everything dropped: tempo and target 10, counters and pass-through buffer cleared. 0.
  virtual SE::SE_Result NewStream() = 0;
  // Takes one block (bytes of interleaved frames) with its start time and the buffered level (see the
  // header comment). SE_STRETCH_PASSED_THROUGH or SE_STRETCH_TAKEN.
  virtual SE::SE_Result SetInputSamples(const uint8_t* data, uint32_t bytes, uint32_t startMs, uint32_t levelMs) = 0;
  // Copies up to bytes (in: room, out: bytes written; whole frames only) of output into dest; rate: the
  // play rate in percent (written only while stretching); mediaTime: the time of the first frame. 0.
  virtual SE::SE_Result GetOutputSamples(uint8_t* dest, uint32_t& bytes, uint32_t& rate, uint32_t& mediaTime) = 0;
  // Input bytes the processor holds. 0.
  virtual SE::SE_Result GetUnprocessedInputBytes(uint32_t& bytes) = 0;
  // Output bytes waiting: the processor's output plus the pass-through bytes left. 0.
  virtual SE::SE_Result GetOutputBufferBytes(uint32_t& bytes) = 0;
  // Forces tempo 0 (pass-through) and gives rate 100. 0.
  virtual SE::SE_Result GetPlayRate(uint32_t ignored, uint32_t& rate) = 0;
  // 100 - tempo (90 while 10 percent slower).
  virtual uint32_t GetCurrentPlayRate() = 0;
  // As written back by NewStream. 0.
  virtual SE::SE_Result GetMaxOutputDataSize(uint32_t& bytes) = 0;

 protected:
  ~ISE_AudioStretch() override = default;
};

class SE_AudioStretch final : public ISE_AudioStretch {
 public:
  static constexpr uint32_t kHysteresisMs = 550;
  static constexpr int32_t kStartTempo = 10;
  static constexpr int32_t kCountToSwitch = 5;
  static constexpr uint32_t kStepIntervalMs = 999;

  SE_AudioStretch() = default;

  SE::SE_Result SetRequiredBufferLevel(uint32_t ms) override;
  SE::SE_Result NewStream(tStretchConfParams& config) override;
  SE::SE_Result NewStream() override;
  SE::SE_Result SetInputSamples(const uint8_t* data, uint32_t bytes, uint32_t startMs, uint32_t levelMs) override;
  SE::SE_Result GetOutputSamples(uint8_t* dest, uint32_t& bytes, uint32_t& rate, uint32_t& mediaTime) override;
  SE::SE_Result GetUnprocessedInputBytes(uint32_t& bytes) override;
  SE::SE_Result GetOutputBufferBytes(uint32_t& bytes) override;
  SE::SE_Result GetPlayRate(uint32_t ignored, uint32_t& rate) override;
  uint32_t GetCurrentPlayRate() override;
  SE::SE_Result GetMaxOutputDataSize(uint32_t& bytes) override;

  // The current target tempo (10, 0 or -10); for diagnostics.
  int32_t TargetTempo() const { return m_iTargetTempo; }

 private:
  ~SE_AudioStretch() override;
  void UpdateTarget(uint32_t levelMs);
  void StepTempo(uint32_t inputMs);
  void EndProcessor();
  uint32_t FrameBytes() const { return m_config.channels * (m_config.bitsPerSample / 8); }
  uint32_t FramesPerMs() const { return m_config.sampleRate / 1000; }

  TavraSS_Handle m_hProcessor = nullptr;
  uint32_t m_uiRequired = 0;
  uint32_t m_uiLow = 0;
  uint32_t m_uiHigh = 0;
  int32_t m_iTempo = 0;
  tStretchConfParams m_config;
  uint32_t m_uiBufferMs = 0;
  uint8_t m_ucAnchored = 0;
  uint32_t m_uiOutputMediaTime = 0;
  uint32_t m_uiHeldFrames = 0;
  uint32_t m_uiRaiseCount = 0;
  uint32_t m_uiLowerCount = 0;
  int32_t m_iTargetTempo = 0;
  uint32_t m_uiLastStepTime = 0;
  uint32_t m_uiInputMediaTime = 0;
  std::vector<uint8_t> m_passThrough;
  uint32_t m_uiPassOffset = 0;
  uint32_t m_uiPassLeft = 0;
  uint8_t m_ucStretching = 0;
  uint32_t m_uiMaxOutput = 0;
};
