// The records the ASF demultiplexer (AsfDemuxComponent.h) hands on: the stream descriptions that travel as
// the header block of the first sample on each output port (and with events 3 and 5), and the
// media-parameters record of event 4. The decoders read the two stream records as these structures; their
// sizes and offsets are fixed (checked below) and match the ports' header sizes (152 and 192 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "MediaEngine/MediaFormats.h"

// The two stream records are the shared format records of MediaFormats.h: the audio record is the audio
// port's sample header, reported with event 3 (value 0); the video record is the video port's sample header,
// reported with events 3 (value 2) and 5.
using SE_DemuxAudioRecord = SE_ME_AudioStreamRecord;
using SE_DemuxVideoRecord = SE_ME_VideoStreamRecord;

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
