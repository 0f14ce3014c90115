// The Windows Media audio adapter: the calls the WMA component makes, over libavcodec's WMA 1 and WMA 2
// decoders.
//
// The component fills an adapter record (SE_WMAAdapterRecord) and calls Create, then Init with the
// stream format block (channels, rate, byte rate, block alignment, extra data; at most 12 bytes of extra
// data reach the decoder, as the wave format holds no more). Decode then works as a small state machine
// over the decoder: it gives the decoder the record's input when it wants input, lets it decode, and
// copies as many ready 16-bit interleaved sample frames as fit into the room at the write pointer,
// storing the bytes written as produced; when the decoder wants more input it sets needs-input. A frame
// larger than the room is handed out over several calls. The decoder holds back the sound of the last
// packets (its bit reservoir and overlap); a call with end of stream and no input drains it, after which
// the decoder takes a new stream.
//
// Ownership: Create makes the decoder (record word 0) with the record's allocation function; Delete
// releases it. Buffers in the records belong to the caller. One thread uses a decoder at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct SE_WMAStreamFormat {
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint8_t* extraData = nullptr;
  uint32_t extraDataLength = 0;
  uint16_t formatTag = 0x161;  // 0x160 WMA 1, 0x161 WMA 2
};

using SE_WMAAllocFn = void* (*)(size_t size);
using SE_WMAFreeFn = void (*)(void* p);

struct SE_WMAAdapterRecord {
  void* handle = nullptr;
  const uint8_t* input = nullptr;
  uint32_t inputLength = 0;
  uint8_t* output = nullptr;        // write pointer
  uint32_t room = 0;                // bytes that may be written there
  uint32_t produced = 0;            // written: PCM bytes of the last call
  uint32_t needsInput = 0;          // written: 1 when the decoder wants the next input
  SE_WMAStreamFormat* format = nullptr;
  SE_WMAAllocFn alloc = nullptr;
  SE_WMAFreeFn free = nullptr;
  uint32_t endOfStream = 0;         // 1 with no input: take the sound the decoder still holds
};

// Most extra-data bytes the wave format given to the decoder holds.
constexpr uint32_t kWmaMaxExtraData = 12;

// Makes a decoder into rec->handle: 0, or 1 when none could be made.
int32_t wmadec_SM_API_Create(SE_WMAAdapterRecord* rec);
// Opens it for rec->format: 0 on success; otherwise non-zero, the decoder deleted and the handle cleared.
int32_t wmadec_SM_API_Init(SE_WMAAdapterRecord* rec);
// One decoding call (see the header comment). Always 1.
int32_t wmadec_SM_API_Decode(SE_WMAAdapterRecord* rec);
void wmadec_SM_API_Delete(void* handle);
