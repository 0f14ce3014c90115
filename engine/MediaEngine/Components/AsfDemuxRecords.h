// The records the ASF demultiplexer (AsfDemuxComponent.h) hands on: the stream descriptions that travel as
// the header block of the first sample on each output port (and with events 3 and 5), and the
// media-parameters record of event 4. The decoders read the two stream records as these structures; their
// sizes and offsets are fixed (checked below) and match the ports' header sizes (152 and 192 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

// Audio record: the audio port's sample header, reported with event 3 (value 0).
struct SE_DemuxAudioRecord {
  uint16_t extraDataSize = 0;
  uint16_t codec = 0;  // 4 AAC (format tags 255 and 28781), 3 otherwise
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraDataSize2 = 0;  // the extra-data size again
  uint8_t extraData[128] = {};
};
static_assert(sizeof(SE_DemuxAudioRecord) == 152);
static_assert(offsetof(SE_DemuxAudioRecord, samplesPerSec) == 8);
static_assert(offsetof(SE_DemuxAudioRecord, extraData) == 22);

// Video record: the video port's sample header, reported with events 3 (value 2) and 5.
struct SE_DemuxVideoRecord {
  uint32_t kind = 0;  // 1 new stream parameters, 2 changed by a control block of the device's own stream
  uint32_t formatDataSize = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t codec = 0;  // 2 H.264, 1 otherwise
  uint32_t imageSize = 0;
  uint32_t aspectWidth = 0;   // from the format's pixels per metre, then from control blocks
  uint32_t aspectHeight = 0;
  uint32_t extraDataSize = 0;  // format data size - 40
  uint8_t extraData[128] = {};
  uint32_t videoPresent = 0;
  uint32_t displayX = 0;  // display rectangle: offsets and visible size
  uint32_t displayY = 0;
  uint32_t displayWidth = 0;
  uint32_t displayHeight = 0;
  uint32_t secondControlFlag = 0;  // control bit 4 of the last control block
};
static_assert(sizeof(SE_DemuxVideoRecord) == 192);
static_assert(offsetof(SE_DemuxVideoRecord, extraData) == 40);
static_assert(offsetof(SE_DemuxVideoRecord, videoPresent) == 168);

// Media-parameters record of event 4: which streams there are, which changed, and the decoder roles the
// chain needs (empty text: no decoder known for the stream).
struct SE_DemuxMediaParams {
  uint8_t audioPresent = 0;
  uint8_t audioChanged = 0;
  uint8_t videoPresent = 0;
  uint8_t videoChanged = 0;
  uint8_t binaryPresent = 0;
  char audioRole[20] = {};
  char videoRole[20] = {};
};

// Data of SE_ME_DEMUX_DECRYPTION_KEY.
struct SE_DemuxDecryptionKey {
  uint32_t scheme = 0;
  uint32_t length = 0;
  const uint8_t* key = nullptr;
};
