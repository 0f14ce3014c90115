// Decrypted segments of a live stream as the movie player checks them: the transport-stream packet check,
// then libavformat's demultiplexer reading from memory. A segment that passes names a stream and a packet.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/media/TransportStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 188 * 200) return 0;
  PL::TransportStreamInfo info;
  if (PL::DemuxTransportStream(std::string(reinterpret_cast<const char*>(data), size), &info)) {
    FUZZ_CHECK(info.streams > 0 && info.packets > 0);
    FUZZ_CHECK(info.videoStreams <= info.streams);
  }
  return 0;
}
