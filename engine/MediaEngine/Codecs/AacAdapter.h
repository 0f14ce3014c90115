// The AAC-LC decoder adapter: the three calls the AAC component makes, over libavcodec's AAC decoder.
//
// A decoder is opened for a sample rate and channel count (and, when the stream gave one, its
// AudioSpecificConfig: used when it describes AAC-LC). It is always opened as plain AAC-LC with SBR
// signalled absent, so every frame gives 1024 sample frames at the stream's own rate. Raw frames and ADTS
// frames are both accepted. Each decode call decodes one frame into exactly one frame of 16-bit PCM,
// interleaved, of the channel count the decoder was opened with (decoded channels beyond it are dropped,
// missing ones repeat the decoded ones; a short frame is padded with silence).
//
// Ownership: decoderInit hands out a decoder that decoderDeInit releases; buffers in the records belong to
// the caller. One thread uses a decoder at a time.
#pragma once

#include <cstdint>

struct SE_aacd_InitRecord {
  uint32_t streamFormat = 1;         // 1 raw blocks (or ADTS); 0 and 2 are taken the same way
  uint32_t sampleRate = 0;
  uint16_t channels = 0;             // 1 .. 8, with an AAC channel configuration
  const uint8_t* extraData = nullptr;  // the stream's AudioSpecificConfig, or null
  uint32_t extraDataSize = 0;
};

struct SE_aacd_DecodeRecord {
  const uint8_t* input = nullptr;
  uint32_t inputLength = 0;
  uint8_t* output = nullptr;         // write position
  uint32_t outputRoom = 0;           // bytes that may be written there
  uint32_t produced = 0;             // written: bytes written (one frame on success)
};

// Samples per channel in one decoded frame.
constexpr uint32_t kAacFrameSamples = 1024;

// A new decoder, or null when the rate or channel count cannot be described or libavcodec refuses.
void* SE_aacd_API_decoderInit(const SE_aacd_InitRecord* init);
// Decodes one frame. 0 on success; non-zero when the frame is refused or yields nothing, or the room is
// smaller than one frame (nothing is written then).
int32_t SE_aacd_API_decode(void* handle, SE_aacd_DecodeRecord* rec);
void SE_aacd_API_decoderDeInit(void* handle);
