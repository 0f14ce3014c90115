/*
 * Steers the playing tempo by the buffered level and routes sound through the stretch processor or
 * a pass-through store. On input, the level picks a target, the tempo steps toward it, and the
 * resulting tempo decides where the block goes. Output reads the same tempo to choose its source,
 * and sets it to 0 itself when the processor yields nothing. Set the required level and start a
 * stream before the first block, and take output between blocks.
 */
#include "MediaEngine/TimeStretch/AudioStretch.h"

#include <algorithm>
#include <cstring>

#include "MediaEngine/MediaResults.h"

using SE::SE_Result;

namespace {
// Largest pass-through buffer the controller keeps (bytes); larger blocks are taken whole all the same.
constexpr uint64_t kMaxPassThroughBytes = 64u << 20;
}  // namespace

ISE_AudioStretch* ISE_AudioStretch::CreateAudioStretch() { return SE_Make<SE_AudioStretch>().Detach(); }

SE_AudioStretch::~SE_AudioStretch() { EndProcessor(); }

// A null handle is accepted by TavraSS_DeInit; clearing the handle keeps a second call from
// freeing it twice.
void SE_AudioStretch::EndProcessor() {
  TavraSS_DeInit(m_hProcessor);
  m_hProcessor = nullptr;
}

SE_Result SE_AudioStretch::SetRequiredBufferLevel(uint32_t ms) {
  m_uiRequired = ms;
  // Multiplying first keeps precision: 1000 ms gives a low mark of 750 and a high one of 1250.
  m_uiLow = ms * 75 / 100;
  m_uiHigh = ms * 125 / 100;
  return 0;
}

SE_Result SE_AudioStretch::NewStream(tStretchConfParams& config) {
  EndProcessor();
  m_config.bitsPerSample = config.bitsPerSample;
  m_config.channels = config.channels;
  m_config.sampleRate = config.sampleRate;
  m_config.workSize = config.workSize;
  // Bytes of sound per millisecond, in the order of the format's own arithmetic (44100 Hz stereo: 176).
  const uint64_t bytesPerMs = uint64_t{config.channels} * config.sampleRate / 1000 * config.bitsPerSample / 8;
  bool ok = bytesPerMs > 0;
  // 17600 bytes at 176 bytes per ms make 100 ms; a format with less than one byte per ms must not
  // reach this division.
  m_uiBufferMs = ok ? static_cast<uint32_t>(config.workSize / bytesPerMs) : 0;
  if (ok) {
    TavraSS_ConfigParams pc;
    pc.sampleRate = static_cast<int32_t>(std::min<uint32_t>(config.sampleRate, INT32_MAX));
    pc.channels = static_cast<int32_t>(std::min<uint32_t>(config.channels, INT32_MAX));
    pc.tempo = kStartTempo;
    pc.bitsPerSample = static_cast<int32_t>(std::min<uint32_t>(config.bitsPerSample, INT32_MAX));
    // Half the range leaves the processor room to add its own 164 ms without overflow.
    pc.bufferMs = static_cast<int32_t>(std::min<uint32_t>(m_uiBufferMs, INT32_MAX / 2));
    ok = TavraSS_Init(&m_hProcessor, pc) == TAVRASS_OK;
    if (!ok) m_hProcessor = nullptr;
  }
  uint64_t maxOut = 0;
  // For a 100 ms buffer the processor reports (100 + 164) x 1.6 = 422 ms, which is 74440 bytes of
  // 44100 Hz 16-bit stereo.
  if (m_hProcessor)
    maxOut = uint64_t(TavraSS_GetInfo(m_hProcessor, TAVRASS_INFO_OUTPUT_MS)) * config.channels * config.sampleRate /
             1000 * config.bitsPerSample / 8;
  m_uiMaxOutput = static_cast<uint32_t>(std::min<uint64_t>(maxOut, UINT32_MAX));
  config.maxOutputSize = m_uiMaxOutput;
  m_iTempo = kStartTempo;
  m_iTargetTempo = kStartTempo;
  m_ucAnchored = 0;
  m_uiHeldFrames = 0;
  m_uiRaiseCount = m_uiLowerCount = 0;
  const uint64_t passBytes =
      uint64_t{m_uiBufferMs} * (config.sampleRate / 1000) * config.channels * (config.bitsPerSample / 8);
  m_passThrough.assign(static_cast<size_t>(std::min(passBytes, kMaxPassThroughBytes)), 0);
  m_uiPassOffset = 0;
  m_uiPassLeft = 0;
  return ok ? 0 : SE::SE_ME_FAIL;
}

SE_Result SE_AudioStretch::NewStream() {
  TavraSS_Flush(m_hProcessor);
  m_iTempo = kStartTempo;
  TavraSS_SetTempo(m_hProcessor, m_iTempo);
  m_iTargetTempo = kStartTempo;
  m_ucAnchored = 0;
  m_uiHeldFrames = 0;
  m_uiRaiseCount = m_uiLowerCount = 0;
  m_uiPassOffset = 0;
  m_uiPassLeft = 0;
  return 0;
}

void SE_AudioStretch::UpdateTarget(uint32_t level) {
  if (m_iTargetTempo < 0) {
    if (level > m_uiRequired + kHysteresisMs) {
      m_uiLowerCount = 0;
    } else {
      m_uiRaiseCount = 0;
      if (++m_uiLowerCount == kCountToSwitch) {
        m_uiLowerCount = 0;
        m_iTargetTempo = 0;
      }
    }
  } else if (m_iTargetTempo == 0) {
    // With R 1000, levels from 751 to 1249 leave the raise counter as it stands, so high levels
    // before and after them add up.
    if (level > m_uiLow) {
      m_uiLowerCount = 0;
      if (level >= m_uiHigh && ++m_uiRaiseCount == kCountToSwitch) {
        m_uiRaiseCount = 0;
        m_iTargetTempo = -kStartTempo;
      }
    } else {
      m_uiRaiseCount = 0;
      if (++m_uiLowerCount == kCountToSwitch) {
        m_uiLowerCount = 0;
        m_iTargetTempo = kStartTempo;
      }
    }
  } else {
    // The low edge R - 550 may lie below 0 for a small R: then no level is below it.
    if (m_uiRequired > kHysteresisMs && level < m_uiRequired - kHysteresisMs) {
      m_uiRaiseCount = 0;
    } else {
      m_uiLowerCount = 0;
      if (++m_uiRaiseCount == kCountToSwitch) {
        m_uiRaiseCount = 0;
        m_iTargetTempo = 0;
      }
    }
  }
}

void SE_AudioStretch::StepTempo(uint32_t inputMs) {
  // Unsigned difference: a stream whose times start again from 0 steps at once instead of waiting for its
  // times to pass the old ones.
  if (inputMs - m_uiLastStepTime <= kStepIntervalMs) return;
  if (m_iTempo < m_iTargetTempo)
    ++m_iTempo;
  else if (m_iTempo > m_iTargetTempo)
    --m_iTempo;
  // The time is taken even when no step was needed, so a target chosen 400 ms later waits for the
  // rest of the second. Going from 10 to 0 takes ten steps.
  m_uiLastStepTime = inputMs;
}

SE_Result SE_AudioStretch::SetInputSamples(const uint8_t* data, uint32_t bytes, uint32_t startMs, uint32_t levelMs) {
  m_uiInputMediaTime = startMs;
  // The target comes first so that this block's level can already act on the step, and both
  // precede the routing by tempo.
  UpdateTarget(levelMs);
  StepTempo(startMs);
  const uint32_t fb = FrameBytes();
  // Only whole frames are taken: a partial frame at the end would shift every later frame's channels.
  bytes = fb ? bytes / fb * fb : 0;
  if (!data) bytes = 0;
  // After a failed NewStream the tempo is 10 but there is no processor, so both are tested.
  if (m_iTempo != 0 && m_hProcessor) {
    TavraSS_SetTempo(m_hProcessor, m_iTempo);
    // With 441 frames held at 44 per ms, a block starting at 5000 ms anchors the output at 4990
    // ms.
    if (!m_ucAnchored) {
      m_uiOutputMediaTime = startMs - m_uiHeldFrames / FramesPerMs();
      m_ucAnchored = 1;
    }
    if (bytes) TavraSS_Process(m_hProcessor, reinterpret_cast<const int16_t*>(data), static_cast<int32_t>(bytes / fb));
    m_ucStretching = 1;
    return SE_STRETCH_TAKEN;
  }
  if (bytes > m_passThrough.size()) m_passThrough.resize(bytes);
  if (bytes) std::memcpy(m_passThrough.data(), data, bytes);
  // The new block replaces whatever was left of the previous one.
  m_uiPassOffset = 0;
  m_uiPassLeft = bytes;
  if (m_ucStretching) {
    m_ucStretching = 0;
    return SE_STRETCH_TAKEN;
  }
  return SE_STRETCH_PASSED_THROUGH;
}

SE_Result SE_AudioStretch::GetOutputSamples(uint8_t* dest, uint32_t& bytes, uint32_t& rate, uint32_t& mediaTime) {
  const uint32_t fb = FrameBytes();
  const uint32_t room = (dest && fb) ? bytes / fb * fb : 0;
  bytes = 0;
  if (!room) {
    mediaTime = m_iTempo != 0 && m_hProcessor ? m_uiOutputMediaTime : m_uiInputMediaTime;
    return 0;
  }
  if (m_iTempo != 0 && m_hProcessor) {
    const int32_t frames =
        TavraSS_GetSamples(m_hProcessor, reinterpret_cast<int16_t*>(dest), static_cast<int32_t>(room / fb),
                           TAVRASS_MODE_PROCESSED);
    const uint32_t n = frames > 0 ? static_cast<uint32_t>(frames) : 0;
    bytes = n * fb;
    // Whole-number division: tempo 10 gives 90 and -10 gives 111, where GetCurrentPlayRate gives
    // 110.
    rate = static_cast<uint32_t>(10000 / (m_iTempo + 100));
    mediaTime = m_uiOutputMediaTime;
    m_uiOutputMediaTime += n / FramesPerMs();
    if (n) {
      // The next input anchors the time again, so the fractions dropped by the division above do
      // not pile up.
      m_ucAnchored = 0;
      m_uiHeldFrames = static_cast<uint32_t>(TavraSS_GetInfo(m_hProcessor, TAVRASS_INFO_INPUT_FRAMES));
    } else {
      // An empty answer ends stretching at once rather than in steps. The target stays, so later
      // input steps the tempo back toward it.
      m_iTempo = 0;
    }
    return 0;
  }
  uint32_t written = 0;
  if (m_hProcessor) {
    const int32_t frames = TavraSS_GetSamples(m_hProcessor, reinterpret_cast<int16_t*>(dest),
                                              static_cast<int32_t>(room / fb), TAVRASS_MODE_FINAL);
    written = frames > 0 ? static_cast<uint32_t>(frames) * fb : 0;
  }
  if (written < room && m_uiPassLeft > 0) {
    const uint32_t n = std::min(room - written, m_uiPassLeft) / fb * fb;
    std::memcpy(dest + written, m_passThrough.data() + m_uiPassOffset, n);
    m_uiPassOffset += n;
    m_uiPassLeft -= n;
    written += n;
  }
  bytes = written;
  mediaTime = m_uiInputMediaTime;
  const uint32_t bytesPerMs = m_config.channels * m_config.sampleRate / 1000 * m_config.bitsPerSample / 8;
  // 4096 bytes at 176 per ms advance the time by 23 ms.
  if (bytesPerMs) m_uiInputMediaTime += written / bytesPerMs;
  m_ucAnchored = 0;
  return 0;
}

SE_Result SE_AudioStretch::GetUnprocessedInputBytes(uint32_t& bytes) {
  // TavraSS_GetInfo answers a null handle with an error code, which must not be turned into a byte
  // count.
  bytes = m_hProcessor ? static_cast<uint32_t>(TavraSS_GetInfo(m_hProcessor, TAVRASS_INFO_INPUT_FRAMES)) * FrameBytes() : 0;
  return 0;
}

SE_Result SE_AudioStretch::GetOutputBufferBytes(uint32_t& bytes) {
  const uint32_t processed =
      m_hProcessor ? static_cast<uint32_t>(TavraSS_GetInfo(m_hProcessor, TAVRASS_INFO_OUTPUT_FRAMES)) * FrameBytes() : 0;
  bytes = processed + m_uiPassLeft;
  return 0;
}

// Changes state as well as reporting: the tempo drops to 0 but the target stays, so a later input
// step can leave 0 again.
SE_Result SE_AudioStretch::GetPlayRate(uint32_t, uint32_t& rate) {
  m_iTempo = 0;
  TavraSS_SetTempo(m_hProcessor, 0);
  rate = 100;
  return 0;
}

uint32_t SE_AudioStretch::GetCurrentPlayRate() { return m_hProcessor ? static_cast<uint32_t>(100 - m_iTempo) : 100; }

SE_Result SE_AudioStretch::GetMaxOutputDataSize(uint32_t& bytes) {
  bytes = m_uiMaxOutput;
  return 0;
}
