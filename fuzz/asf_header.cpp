// Fuzzes the ASF header reader: the header search over any bytes, and Init over the same bytes taken as a
// header; a parsed header is then asked for everything it describes.
#include <cstdint>
#include <vector>

#include "MediaEngine/Components/AsfDemux.h"

namespace {
class NullObserver final : public SE_DEMUX::ISE_AsfDemuxObserver {
 public:
  ISE_MediaSample* GetMediaSample(uint32_t, SE_DEMUXSTRUCTS::_teStreamType, uint32_t) override { return nullptr; }
  void OnDemuxEvent(SE_DEMUX::_teDemuxEvent, void*) override {}
  void OnDemuxNewSample(ISE_MediaSample*, SE_DEMUXSTRUCTS::_teStreamType, uint32_t, uint8_t) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t headerSize = 0, offset = 0;
  SE_DEMUX::ISE_AsfDemux::CheckForHeader(data, static_cast<uint32_t>(size), headerSize, offset, 0);
  SE_DEMUX::ISE_AsfDemux::CheckForHeader(data, static_cast<uint32_t>(size), headerSize, offset, 1);
  NullObserver observer;
  observer.AddRef();
  auto demux = SE_Ref<SE_DEMUX::CAsfDemux>::Adopt(SE_DEMUX::CAsfDemux::Create(&observer));
  // A copy of exactly size bytes, so any read past them is caught.
  std::vector<uint8_t> bytes(data, data + size);
  if (demux->Init(bytes.data(), static_cast<uint32_t>(bytes.size()), 0) == SE::SE_ASF_OK) {
    SE_DEMUXSTRUCTS::_AsfStreamInfo info;
    for (uint32_t n = 0; n < 130; ++n) demux->GetStreamInfo(&info, n);
    demux->GetDataPacketSize();
    demux->GetNumberOfStreams();
  }
  demux->Uninitialize();
  return 0;
}
