// A transport-stream segment as the movie player checks it: whole 188-byte packets with the sync byte,
// then demultiplexed with libavformat from memory (the elementary streams found and the packets read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace PL {

struct TransportStreamInfo {
  int32_t streams = 0;  // elementary streams found
  int32_t videoStreams = 0;
  int64_t packets = 0;  // demultiplexed packets
};

// True when data is a transport stream that demultiplexes into at least one stream with packets.
bool DemuxTransportStream(const std::string& data, TransportStreamInfo* info = nullptr);

}  // namespace PL
