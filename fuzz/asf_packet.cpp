// Fuzzes the ASF packet reader and frame assembly. A fixed header describes an H.264 video stream (with
// codec-private data), an audio stream and the device's own binary stream with a descriptor; the input
// chooses the packet size and whether a decrypter is set, then is cut into packets. The observer hands
// out samples of the size asked for (binary: 1024 bytes) and, as the input says, none at all, so the
// "offered again" path runs too. Every sample handed out must come back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "MediaEngine/Components/AsfDemux.h"
#include "TBIL/Stream/DecrypterEx.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as ASF stores integers; Put32 and Put64 keep that order by writing their low
// half first.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xffff);
  Put16(b, v >> 16);
}
void Put64(Bytes& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v));
  Put32(b, static_cast<uint32_t>(v >> 32));
}
// Wraps body as an ASF object: a 16-byte identifier, then an 8-byte size that counts these 24
// bytes too, so the 80 bytes of file properties give 104.
Bytes Obj(const SE_ASFSTRUCTS::AsfGuid& g, const Bytes& body) {
  Bytes b(g.b, g.b + 16);
  Put64(b, 24 + body.size());
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
// Puts 54 fixed bytes before the type-specific data t: two 16-byte identifiers, the second all
// zero, then 22 bytes of fields, among them the length of t and the stream number.
Bytes Stream(const SE_ASFSTRUCTS::AsfGuid& type, uint8_t number, const Bytes& t) {
  Bytes body(type.b, type.b + 16);
  body.resize(body.size() + 16, 0);
  Put64(body, 0);
  Put32(body, static_cast<uint32_t>(t.size()));
  Put32(body, 0);
  Put16(body, number);
  Put32(body, 0);
  body.insert(body.end(), t.begin(), t.end());
  return Obj(SE_ASFSTRUCTS::kse_asf_object_stream_properties_guid, body);
}

Bytes MakeHeader(uint32_t packetSize) {
  using namespace SE_ASFSTRUCTS;
  Bytes props(16, 0);
  for (int i = 0; i < 5; ++i) Put64(props, 0);
  Put64(props, 3100);
  Put32(props, 2);
  // Smallest and largest packet size are equal: packets have one fixed size, the one the input is
  // cut into.
  Put32(props, packetSize);
  Put32(props, packetSize);
  Put32(props, 0);
  Bytes video;
  Put32(video, 160);
  Put32(video, 120);
  video.push_back(2);
  Put16(video, 48);
  // 48 is the 40-byte bitmap header plus the 8 private bytes appended below; the 16-bit length
  // just above must hold the same number.
  Put32(video, 48);
  Put32(video, 160);
  Put32(video, 120);
  Put16(video, 1);
  Put16(video, 24);
  Put32(video, 0x34363268);  // "h264"
  for (int i = 0; i < 5; ++i) Put32(video, 0);
  for (int i = 0; i < 8; ++i) video.push_back(static_cast<uint8_t>(i));
  Bytes audio;
  Put16(audio, 255);
  Put16(audio, 1);
  Put32(audio, 32000);
  Put32(audio, 4000);
  Put16(audio, 1);
  Put16(audio, 16);
  Put16(audio, 2);
  Put16(audio, 0x1290);
  Bytes binary(44, 0);
  binary.resize(60, 0);
  Put32(binary, 11);
  binary.push_back(1);
  for (int i = 0; i < 10; ++i) binary.push_back(static_cast<uint8_t>(i));
  std::vector<Bytes> objs{Obj(kse_asf_object_file_properties_guid, props), Stream(kse_asf_object_stream_type_video, 1, video),
                          Stream(kse_asf_object_stream_type_audio, 2, audio),
                          Stream(kse_asf_object_stream_type_binary, 3, binary)};
  Bytes body;
  for (const Bytes& o : objs) body.insert(body.end(), o.begin(), o.end());
  Bytes h(kse_asf_object_header_guid.b, kse_asf_object_header_guid.b + 16);
  // 30 is the identifier (16), this size (8), the object count (4) and the two single bytes after
  // it.
  Put64(h, 30 + body.size());
  Put32(h, static_cast<uint32_t>(objs.size()));
  h.push_back(1);
  h.push_back(2);
  h.insert(h.end(), body.begin(), body.end());
  return h;
}

class Observer final : public SE_DEMUX::ISE_AsfDemuxObserver {
 public:
  explicit Observer(uint8_t refuse) : m_refuse(refuse) {}
  ISE_MediaSample* GetMediaSample(uint32_t size, SE_DEMUXSTRUCTS::_teStreamType type, uint32_t) override {
    // With m_refuse 0 nothing is refused here; with 3 the third, sixth and ninth requests fail;
    // with 1 every request does.
    if (m_refuse && (++m_asked % m_refuse) == 0) return nullptr;
    if (type == SE_DEMUXSTRUCTS::kStreamBinary) size = 1024;
    if (size > (1u << 20)) return nullptr;  // the arena would not hold it
    auto* s = new CMediaSample(size ? size : 1, 0);
    ++m_out;
    return s;
  }
  void OnDemuxEvent(SE_DEMUX::_teDemuxEvent, void*) override {}
  void OnDemuxNewSample(ISE_MediaSample* s, SE_DEMUXSTRUCTS::_teStreamType, uint32_t, uint8_t) override {
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    volatile uint8_t x = 0;
    // Reads the whole payload through a volatile, so the compiler keeps the reads and a sanitizer
    // can see one outside the buffer.
    for (uint32_t i = 0; p && i < s->GetActualDataLength(); ++i) x = x ^ p[i];
    // Only delivery lowers the count, so a sample dropped without being handed back here stays
    // outstanding and ends the run in abort.
    --m_out;
    s->ReleaseRef();
  }
  int Outstanding() const { return m_out; }

 private:
  uint8_t m_refuse;
  uint32_t m_asked = 0;
  int m_out = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Gives 32 to 4127 bytes; input bytes 1 and 0 make 256, hence 288.
  const uint32_t packetSize = 32 + ((static_cast<uint32_t>(data[0]) << 8 | data[1]) % 4096);
  const uint8_t flags = data[2];
  data += 3;
  size -= 3;
  Observer observer(flags & 7);
  observer.AddRef();
  auto demux = SE_Ref<SE_DEMUX::CAsfDemux>::Adopt(SE_DEMUX::CAsfDemux::Create(&observer));
  const Bytes header = MakeHeader(packetSize);
  if (demux->Init(header.data(), static_cast<uint32_t>(header.size()), 0) != SE::SE_ASF_OK) abort();
  SE_Ref<ISE_Decrypter> decrypter;
  if (flags & 0x18) {
    decrypter = SE_Ref<ISE_Decrypter>::Adopt(ISE_DecrypterEx::Create((flags & 0x10) ? 4 : 1, 0));
    auto hs = SE_QueryInterface<ISE_HandShake>(decrypter.Get(), SE_IID::HandShake);
    const uint8_t id[16] = {1}, seed[16] = {2};
    hs->Init(nullptr, nullptr);
    hs->StartSession(id, 1, seed);
    demux->SetDecrypter(decrypter.Get());
  }
  for (size_t at = 0; at < size; at += packetSize) {
    // A fresh buffer of exact size for each packet, zero where the input runs out: 600 bytes at
    // packet size 288 give three packets, the last with 24 input bytes.
    Bytes packet(packetSize, 0);
    for (size_t i = 0; i < packetSize && at + i < size; ++i) packet[i] = data[at + i];
    SE::SE_Result r = demux->DemuxPacket(packet.data(), packetSize);
    if (r == SE::SE_ASF_NO_SAMPLE) {
      r = demux->DemuxPacket(packet.data(), packetSize);  // offered again
      // A second refusal gives the packet up, since the next round passes different bytes.
      if (r == SE::SE_ASF_NO_SAMPLE) demux->CancelResume();
    }
  }
  // Must come before the count is checked, so that samples held for unfinished frames can be
  // handed back first.
  demux->Uninitialize();
  if (observer.Outstanding() != 0) abort();
  return 0;
}
