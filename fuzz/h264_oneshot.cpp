// The sharing road's one-shot decoder: any bytes taken as an H.264 segment and turned into one small
// picture (32 x 24 so that a run stays short). Damaged or foreign bytes must give a failure or no
// picture, never a read or write outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/photos/H264OneShotDecoder.h"

namespace {
void* Allocate(size_t n) { return std::malloc(n); }
void Release(void* p) { std::free(p); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 256 * 1024) return 0;
  const PL::H264DecoderConfig config;
  void* kit = PL::SE_h264d_API_decoderInit(&config, &Allocate, &Release);
  if (!kit) return 0;
  std::vector<uint8_t> output(32 * 24 * 4, 0);
  PL::H264DecodeRequest request;
  request.input = data;
  request.inputLength = static_cast<uint32_t>(size);
  request.width = 32;
  request.height = 24;
  request.output = output.data();
  PL::SE_h264d_API_decode(kit, &request);
  PL::SE_h264d_API_decoderDeInit(kit);
  return 0;
}
