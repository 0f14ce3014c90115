// Fuzzes the time-stretch controller and its processor with stream-derived formats and sound: the format
// (channels, bits, rate, work size) comes from the input, as it would from a decoder's PCM mode, and so do
// the block sizes, start times, buffered levels, output room and the occasional reset, tempo force or
// level change. Every handed-out count must fit the room given; the run is bounded by the input's length.
//
// Input: bytes 0-7 the format (channels, bits, rate in units of 100 Hz as two bytes, work size in KiB as two
// bytes, required level in units of 100 ms); then records of 8 bytes: block bytes (two), time step (one),
// level in units of 50 ms (one), output room (two), operation (one), one byte of sound seed, followed by
// the block's sound taken from the rest of the input (zero-padded).
#include <cstdint>
#include <cstring>
#include <vector>

#include "MediaEngine/TimeStretch/AudioStretch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  ISE_AudioStretch* stretch = ISE_AudioStretch::CreateAudioStretch();
  if (!stretch) return 0;
  tStretchConfParams config;
  config.channels = data[0] % 4;
  config.bitsPerSample = data[1] % 2 ? 16 : data[1];
  config.sampleRate = (uint32_t{data[2]} | uint32_t{data[3]} << 8) * 100u;
  config.workSize = (uint32_t{data[4]} | uint32_t{data[5]} << 8) % 1024 * 1024u;
  stretch->SetRequiredBufferLevel(uint32_t{data[6]} * 100u);
  stretch->NewStream(config);
  size_t at = 8;
  uint32_t time = data[7] * 1000u;
  std::vector<uint8_t> block;
  std::vector<uint8_t> out;
  for (int round = 0; round < 64 && at + 8 <= size; ++round) {
    const uint8_t* r = data + at;
    at += 8;
    const uint32_t bytes = (uint32_t{r[0]} | uint32_t{r[1]} << 8) % 32768;
    time += r[2] * 7u;
    const uint32_t level = r[3] * 50u;
    const uint32_t room = (uint32_t{r[4]} | uint32_t{r[5]} << 8) % 65536;
    const uint8_t op = r[6];
    block.assign(bytes, r[7]);
    const size_t take = std::min<size_t>(bytes, size - at);
    if (take) std::memcpy(block.data(), data + at, take);
    at += take;
    switch (op % 8) {
      case 0: stretch->NewStream(); break;
      case 1: {
        uint32_t rate = 0;
        stretch->GetPlayRate(0, rate);
        break;
      }
      case 2: stretch->SetRequiredBufferLevel(op * 40u); break;
      default: break;
    }
    stretch->SetInputSamples(bytes ? block.data() : nullptr, bytes, time, level);
    for (int take = 0; take < 4; ++take) {
      out.assign(room + 16, 0xa5);
      uint32_t got = room, rate = 0, media = 0;
      stretch->GetOutputSamples(out.data(), got, rate, media);
      if (got > room) __builtin_trap();
      for (size_t i = room; i < out.size(); ++i)
        if (out[i] != 0xa5) __builtin_trap();  // nothing written past the room
      if (!got) break;
    }
    uint32_t n = 0;
    stretch->GetOutputBufferBytes(n);
    stretch->GetUnprocessedInputBytes(n);
    (void)stretch->GetCurrentPlayRate();
  }
  stretch->ReleaseRef();
  return 0;
}
