// The ASF parser: header acceptance, packet layouts, frame assembly and the device's own stream, checked on
// hand-built bytes for the edge cases and on real ffmpeg-made fixtures re-muxed by the test peers' writer
// (tests/fakes/asfgen.py), with ffprobe as the independent reader of the fixture itself.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "AsfTestSupport.h"
#include "Base/SMResults.h"
#include "MediaEngine/Components/AsfDemux.h"
#include "SM/ExecContext.h"
#include "TBIL/Stream/DecrypterEx.h"
#include "support/TempDir.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

using namespace SE_AsfTest;
using SE_DEMUX::CAsfDemux;
using SE_DEMUXSTRUCTS::_teStreamType;

namespace {

// The parser's observer: hands out plain samples (the binary stream's are 1024 bytes, as the component's)
// and records what comes back.
class Recorder final : public SE_DEMUX::ISE_AsfDemuxObserver {
 public:
  // A copy of what the sample held when it came back, taken inside the callback so that later
  // changes to the pooled sample cannot alter what a test compares.
  struct Out {
    uint32_t type = 0, stream = 0;
    uint8_t success = 0;
    Bytes data;
    uint32_t start = 0;
    bool sync = false, discontinuity = false;
    std::string cc;
  };

  // Requests are counted before the refusal is decided, so failAt is the 1-based number of the
  // call that gets null. A refused call leaves outstanding alone because nothing was handed out.
  ISE_MediaSample* GetMediaSample(uint32_t size, _teStreamType type, uint32_t) override {
    ++asked;
    if (failAt == asked) return nullptr;
    // The requested size is ignored for binary samples, so a frame longer than 1024 bytes cannot
    // fit. ABinaryFrameOverItsSampleIsAbandoned relies on this.
    if (type == SE_DEMUXSTRUCTS::kStreamBinary) size = 1024;
    // Adopt takes over the reference from new and the pool keeps one of its own, so the raw
    // pointer returned below stays valid after s goes out of scope. A zero size is raised to 1 to
    // avoid an empty buffer.
    auto s = SE_Ref<CMediaSample>::Adopt(new CMediaSample(size ? size : 1, 0));
    pool.push_back(s);
    ++outstanding;
    return s.Get();
  }
  // The meaning of data depends on the event, so it is cast for control blocks and nothing else.
  // The block is stored by value because the pointer is not kept past the call.
  void OnDemuxEvent(SE_DEMUX::_teDemuxEvent event, void* data) override {
    if (event == SE_DEMUX::kDemuxVideoDiscontinuity) ++discontinuities;
    if (event == SE_DEMUX::kDemuxControlBlock) blocks.push_back(*static_cast<SE_ASFSTRUCTS::_tsKeyFrameStateInfo*>(data));
  }
  void OnDemuxNewSample(ISE_MediaSample* s, _teStreamType type, uint32_t stream, uint8_t success) override {
    // Failed samples count as returned too. TearDown checks this balance, so a frame the parser
    // abandons must still come back through here.
    --outstanding;
    Out o;
    o.type = type;
    o.stream = stream;
    o.success = success;
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    // Abandoned frames can carry no bytes, and data then stays empty instead of being built from a
    // null or zero-length range.
    if (p && s->GetActualDataLength()) o.data.assign(p, p + s->GetActualDataLength());
    s->GetTime(&o.start, nullptr);
    o.sync = s->IsSyncPoint();
    o.discontinuity = s->IsDiscontinuity();
    // GetCCData reports the caption length through n, which starts at 0, so a sample without
    // captions gives an empty string. The length is explicit because the buffer is not treated as
    // zero-terminated.
    uint32_t n = 0;
    char cc[1024];
    s->GetCCData(reinterpret_cast<uint8_t*>(cc), n);
    o.cc.assign(cc, n);
    outs.push_back(o);
  }
  bool WantsStream(_teStreamType type) override { return type != SE_DEMUXSTRUCTS::kStreamAudio || wantAudio; }

  // Successful frames of one stream (binary frames come back with success 0 once read).
  std::vector<Out> Frames(uint32_t stream, bool all = false) const {
    // Arrival order is kept, so indexes in the result follow the order in which the parser
    // finished the frames of that stream.
    std::vector<Out> r;
    for (const auto& o : outs)
      if (o.stream == stream && (all || o.success)) r.push_back(o);
    return r;
  }

  int asked = 0;
  // The value -1 never matches, since asked starts at 0 and only grows. To refuse the next request
  // a test sets this to asked + 1.
  int failAt = -1;
  // Samples handed out and not yet returned; it must be back at 0 once the parser is
  // uninitialized.
  int outstanding = 0;
  bool wantAudio = true;
  int discontinuities = 0;
  std::vector<SE_ASFSTRUCTS::_tsKeyFrameStateInfo> blocks;
  std::vector<Out> outs;
  // Holds one reference to each sample until the recorder is destroyed, whatever the parser does
  // with its pointer.
  std::vector<SE_Ref<CMediaSample>> pool;
};

// Enciphers the whole 16-byte blocks of a packet with AES-128-ECB, as the device does.
void EncipherAes(const uint8_t* key, Bytes& packet) {
  // Works in place. ECB needs no IV, and the length passed is a multiple of 16, so nothing stays
  // buffered and no final call is needed. A packet of 208 bytes is 13 whole blocks; one of 1000
  // bytes is 62 blocks with the last 8 bytes left clear.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int out = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, packet.data(), &out, packet.data(), static_cast<int>(packet.size() - packet.size() % 16));
  EVP_CIPHER_CTX_free(ctx);
}

// The result of Init and then one result per packet in stream order. When init is not SE_ASF_OK no
// packet was offered and the list is empty.
struct Parsed {
  SE::SE_Result init = 0;
  std::vector<SE::SE_Result> packets;
  size_t Count(SE::SE_Result r) const { return static_cast<size_t>(std::count(packets.begin(), packets.end(), r)); }
};

// Feeds a whole stream: the header (found at byte 0), then every packet after it.
Parsed Feed(CAsfDemux* d, Bytes wire) {
  // The stream is taken by value because DemuxPacket may decipher its buffer in place. A caller
  // can therefore feed the same wire bytes a second time, as
  // EncipheredStreamsParseToTheClearFrames does.
  Parsed p;
  uint32_t size = 0, offset = 0;
  if (!SE_DEMUX::ISE_AsfDemux::CheckForHeader(wire.data(), static_cast<uint32_t>(wire.size()), size, offset, 1)) {
    p.init = SE::SE_ASF_BAD_HEADER;
    return p;
  }
  // The size found can exceed the buffer, and is 0xffffffff when the size field itself is
  // incomplete, so it is limited to the bytes really there.
  p.init = d->Init(wire.data(), static_cast<uint32_t>(std::min<size_t>(size, wire.size())), 0);
  if (p.init != SE::SE_ASF_OK) return p;
  const uint32_t P = d->GetDataPacketSize();
  // Packets have a fixed length and start right after the header and its preamble. A shorter
  // remainder at the end is not offered. The loop needs P above 0, which holds because Init
  // refuses a packet size of 0.
  for (size_t at = size; at + P <= wire.size(); at += P) p.packets.push_back(d->DemuxPacket(wire.data() + at, P));
  return p;
}

struct Fixture : ::testing::Test {
  // Declared before demux, which is given its address: members are destroyed in reverse order, so
  // the observer outlives the parser's reference held here.
  Recorder rec;
  SE_Ref<CAsfDemux> demux = SE_Ref<CAsfDemux>::Adopt(CAsfDemux::Create(&rec));
  void TearDown() override {
    // Must come before the balance check, because a frame may still be partly assembled in a
    // sample the parser holds when a test ends.
    demux->Uninitialize();
    EXPECT_EQ(rec.outstanding, 0) << "every sample handed out comes back";
  }
};

Bytes SimpleHeader(uint32_t packetSize = 200, uint32_t preroll = 100, const Bytes& videoExtra = {},
                   const char* fourcc = "WMV3", bool binary = false) {
  // Stream numbers are fixed here at 1 for video, 2 for audio and 3 for binary, and the hand-built
  // payloads below rely on them. The packet size is passed as both minimum and maximum, since a
  // header where they differ is refused.
  std::vector<Bytes> objs{FileProps(preroll, packetSize, packetSize),
                          StreamProps(SE_ASFSTRUCTS::kse_asf_object_stream_type_video, 1, VideoData(160, 120, fourcc, videoExtra)),
                          StreamProps(SE_ASFSTRUCTS::kse_asf_object_stream_type_audio, 2, AudioData(353, Fill(10, 1)))};
  if (binary) objs.push_back(StreamProps(SE_ASFSTRUCTS::kse_asf_object_stream_type_binary, 3, BinaryData(true)));
  return Header(objs);
}

// ---- header ----

TEST(AsfHeader, CheckForHeaderAtTheStartOrAnywhere) {
  Bytes h = SimpleHeader();
  // Five bytes in front move the header to offset 5, which is found by scanning but not when the
  // search is limited to the start.
  Bytes shifted(5, 0x30);
  Append(shifted, h);
  struct Case {
    const char* name;
    Bytes bytes;
    uint8_t atStart;
    uint8_t found;
    uint32_t offset, size;
  };
  const uint32_t total = static_cast<uint32_t>(h.size());  // header + 50-byte preamble
  // The 20-byte case has the 16-byte GUID and 4 of the 8 size bytes. It counts as found, with size
  // 0xffffffff meaning the length is not known yet, so a caller must not use that value as a
  // length. A miss leaves offset and size at 0.
  const Case cases[] = {
      {"at 0", h, 1, 1, 0, total},
      {"at 5, looked for at the start only", shifted, 1, 0, 0, 0},
      {"at 5, scanned", shifted, 0, 1, 5, total},
      {"16 bytes only", Bytes(h.begin(), h.begin() + 16), 1, 0, 0, 0},
      {"GUID without its size", Bytes(h.begin(), h.begin() + 20), 1, 1, 0, 0xffffffffu},
      {"not a header", Fill(100, 3), 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nonzero starting values show that the call writes both outputs, even when it finds nothing.
    uint32_t size = 7, offset = 7;
    EXPECT_EQ(SE_DEMUX::ISE_AsfDemux::CheckForHeader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), size,
                                                     offset, c.atStart),
              c.found);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(size, c.size);
  }
  uint32_t size = 1, offset = 1;
  EXPECT_EQ(SE_DEMUX::ISE_AsfDemux::CheckForHeader(nullptr, 100, size, offset, 0), 0);
  EXPECT_EQ(size, 0u);
}

TEST_F(Fixture, HeaderAcceptanceTable) {
  using namespace SE_ASFSTRUCTS;
  const Bytes video = StreamProps(kse_asf_object_stream_type_video, 1, VideoData(160, 120, "WMV3"));
  const Bytes audio = StreamProps(kse_asf_object_stream_type_audio, 2, AudioData(353, Fill(10, 1)));
  const Bytes props = FileProps(100, 200, 200);
  // Twenty filler objects push both File Properties and Stream Properties beyond the number of
  // sub-objects that are read, so the header is refused as if they were absent.
  std::vector<Bytes> many(20, Obj(kse_asf_object_marker_guid, Bytes(8, 0)));
  many.push_back(props);
  many.push_back(video);
  Bytes shortObject = Header({props, video});
  // The Header Object's fixed part is 30 bytes and a sub-object's size follows its 16-byte GUID,
  // so index 46 is the low byte of the first sub-object's size. A sub-object needs at least 24
  // bytes for GUID and size, which makes 20 impossible.
  shortObject[30 + 16] = 20;  // the first sub-object claims 20 bytes
  Bytes pastHeader = Header({props, video});
  pastHeader[30 + 16] = 0xf0;  // runs past the header
  Bytes notHeader = Header({props, video});
  // One flipped bit in the GUID is enough for Init to refuse the header.
  notHeader[3] ^= 1;
  Bytes cut = Header({props, video}, false);
  cut.resize(cut.size() - 1);

  struct Case {
    const char* name;
    Bytes header;
    SE::SE_Result result;
    uint8_t video, audio;
  };
  // Two kinds of failure are kept apart. A broken structure gives SE_ASF_BAD_HEADER, while a
  // well-formed header whose streams are all unusable gives SE_ASF_NO_STREAM. One unusable stream
  // beside a good one is just left out. The 51-byte limit for video is 11 bytes of dimensions and
  // format size plus the 40-byte bitmap header; extra data of 129 bytes makes a stream unusable.
  const Case cases[] = {
      {"video and audio", Header({props, video, audio}), SE::SE_ASF_OK, 1, 1},
      {"File Properties of 103 bytes", Header({FileProps(100, 200, 200, 103), video}), SE::SE_ASF_BAD_HEADER, 0, 0},
      {"no File Properties", Header({video, audio}), SE::SE_ASF_BAD_HEADER, 0, 0},
      {"minimum and maximum packet size differ", Header({FileProps(100, 200, 201), video}), SE::SE_ASF_BAD_HEADER, 0, 0},
      {"packet size 0", Header({FileProps(100, 0, 0), video}), SE::SE_ASF_BAD_HEADER, 0, 0},
      {"packet size above the cap", Header({FileProps(100, 65537, 65537), video}), SE::SE_ASF_BAD_HEADER, 0, 0},
      {"packet size at the cap", Header({FileProps(100, 65536, 65536), video}), SE::SE_ASF_OK, 1, 0},
      {"no Stream Properties", Header({props}), SE::SE_ASF_BAD_HEADER, 0, 0},
      {"Stream Properties under 78 bytes", Header({props, Obj(kse_asf_object_stream_properties_guid, Bytes(50, 0))}),
       SE::SE_ASF_BAD_HEADER, 0, 0},
      {"only video, 50 bytes of type data",
       Header({props, StreamProps(kse_asf_object_stream_type_video, 1, VideoData(160, 120, "WMV3", {}, 50))}),
       SE::SE_ASF_NO_STREAM, 0, 0},
      {"only video, 51 bytes of type data",
       Header({props, StreamProps(kse_asf_object_stream_type_video, 1, VideoData(160, 120, "WMV3", {}, 51))}),
       SE::SE_ASF_OK, 1, 0},
      {"short video beside audio",
       Header({props, StreamProps(kse_asf_object_stream_type_video, 1, VideoData(160, 120, "WMV3", {}, 50)), audio}),
       SE::SE_ASF_OK, 0, 1},
      {"audio extra data of 129 bytes",
       Header({props, video, StreamProps(kse_asf_object_stream_type_audio, 2, AudioData(353, Fill(129, 1)))}),
       SE::SE_ASF_OK, 1, 0},
      {"audio extra size beyond its data",
       Header({props, video, StreamProps(kse_asf_object_stream_type_audio, 2, AudioData(353, Fill(4, 1), 40))}),
       SE::SE_ASF_OK, 1, 0},
      {"video extra data of 129 bytes",
       Header({props, StreamProps(kse_asf_object_stream_type_video, 1, VideoData(160, 120, "WMV3", Fill(129, 1))), audio}),
       SE::SE_ASF_OK, 0, 1},
      {"a sub-object of 20 bytes", shortObject, SE::SE_ASF_BAD_HEADER, 0, 0},
      {"a sub-object past the header", pastHeader, SE::SE_ASF_BAD_HEADER, 0, 0},
      {"not a Header Object", notHeader, SE::SE_ASF_BAD_HEADER, 0, 0},
      {"header cut short", cut, SE::SE_ASF_BAD_HEADER, 0, 0},
      {"streams after the 20th sub-object are not read", Header(many), SE::SE_ASF_BAD_HEADER, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same parser runs through the whole table, so a refused header must also clear what an
    // accepted one left behind. The second case expects no streams and packet size 0 right after a
    // header with video and audio succeeded.
    EXPECT_EQ(demux->Init(c.header.data(), static_cast<uint32_t>(c.header.size()), 0), c.result);
    EXPECT_EQ(demux->IsVideoPresent(), c.video);
    EXPECT_EQ(demux->IsAudioPresent(), c.audio);
    if (c.result == SE::SE_ASF_OK) {
      // The accepted headers use 200 or 65536, so a lower bound covers both.
      EXPECT_GE(demux->GetDataPacketSize(), 200u);
    } else {
      EXPECT_EQ(demux->GetDataPacketSize(), 0u);
    }
  }
  // A null header is reported as SE_ASF_NOT_READY, not as a malformed header.
  EXPECT_EQ(demux->Init(nullptr, 100, 0), SE::SE_ASF_NOT_READY);
}

TEST_F(Fixture, StreamInformation) {
  const Bytes cp = Fill(20, 9);
  Bytes h = SimpleHeader(200, 100, cp, "h264", true);
  ASSERT_EQ(demux->Init(h.data(), static_cast<uint32_t>(h.size()), 0), SE::SE_ASF_OK);
  EXPECT_EQ(demux->GetNumberOfStreams(), 3u);
  EXPECT_EQ(demux->GetStreamNumberFromStreamType(1), 1);
  EXPECT_EQ(demux->GetStreamNumberFromStreamType(2), 2);
  EXPECT_EQ(demux->GetStreamNumberFromStreamType(3), 3);
  // Stream number 0 is the answer for a type the header does not have, so callers can test it as
  // false.
  EXPECT_EQ(demux->GetStreamNumberFromStreamType(4), 0);
  SE_DEMUXSTRUCTS::_AsfStreamInfo info;
  ASSERT_EQ(demux->GetStreamInfo(&info, 1), SE::SE_ASF_OK);
  EXPECT_EQ(info.kind, 1u);
  EXPECT_EQ(info.width, 160u);
  EXPECT_EQ(info.height, 120u);
  EXPECT_EQ(info.compression, Fourcc("h264"));
  // The format data is the 40-byte bitmap header plus the 20 bytes of extra data, 60 in all;
  // extraLength covers the extra part alone.
  EXPECT_EQ(info.formatDataSize, 60u);
  EXPECT_EQ(Bytes(info.extra, info.extra + info.extraLength), cp);
  ASSERT_EQ(demux->GetStreamInfo(&info, 2), SE::SE_ASF_OK);
  EXPECT_EQ(info.formatTag, 353);
  EXPECT_EQ(info.samplesPerSec, 32000u);
  EXPECT_EQ(info.extraLength, 10u);
  ASSERT_EQ(demux->GetStreamInfo(&info, 3), SE::SE_ASF_OK);
  EXPECT_EQ(info.kind, 3u);
  EXPECT_EQ(demux->GetStreamInfo(&info, 4), SE::SE_ASF_NOT_READY);
  EXPECT_EQ(demux->GetStreamInfo(nullptr, 1), SE::SE_ASF_NOT_READY);
  // The video stream has 50 bytes of type data, one too few, while the audio keeps Init
  // successful. GetStreamInfo must then tell a stream that is listed but unusable from a number
  // the header does not contain.
  Bytes other = Header({FileProps(0, 200, 200), StreamProps(SE_ASFSTRUCTS::kse_asf_object_stream_type_video, 1,
                                                            VideoData(1, 1, "WMV3", {}, 50)),
                        StreamProps(SE_ASFSTRUCTS::kse_asf_object_stream_type_audio, 2, AudioData(1))});
  ASSERT_EQ(demux->Init(other.data(), static_cast<uint32_t>(other.size()), 0), SE::SE_ASF_OK);
  EXPECT_EQ(demux->GetStreamInfo(&info, 1), SE::SE_ASF_UNUSABLE_STREAM);
}

// ---- packets ----

struct Expect {
  // Type is 1 for video, 2 for audio and 3 for binary; start is relative to the first frame sent.
  // When success is 0 the remaining fields are not compared.
  uint32_t type;
  uint8_t success;
  Bytes data;
  uint32_t start;
  bool sync;
};

// Takes the bytes from index from to the end; from must not exceed the size.
Bytes Tail(const Bytes& b, size_t from) { return Bytes(b.begin() + static_cast<long>(from), b.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) Append(b, p);
  return b;
}

TEST_F(Fixture, PacketTable) {
  const uint32_t P = 200;
  // Each sub-payload is one length byte followed by that many bytes, so these 12 bytes hold frames
  // of 3, 2 and 4 bytes.
  const Bytes compressed = Cat({{3}, Fill(3, 1), {2}, Fill(2, 2), {4}, Fill(4, 3)});
  struct Case {
    const char* name;
    std::vector<Bytes> packets;
    // One result per packet, so it must be as long as packets: the loop below indexes both with
    // the same i.
    std::vector<SE::SE_Result> results;
    std::vector<Expect> outs;
  };
  // A payload lists the stream byte (number in the low 7 bits, 0x80 for a key frame), object
  // number, offset, replicated data, data and optionally a false length. Rep gives the object's
  // size and time. One byte of replicated data marks a compressed payload, whose offset field is a
  // time instead: 400 plus the delta 20 is 420, and less the first frame's 150 that gives 270.
  // Where the audio sent first has time 160, the video frame of time 150 comes out as 0, not as a
  // wrapped negative.
  const Case cases[] = {
      {"error correction 0x82, one key frame",
       {Packet(P, {{0x81, 0, 0, Rep(10, 150), Fill(10, 1)}})},
       {SE::SE_ASF_OK},
       {{1, 1, Fill(10, 1), 0, true}}},
      {"error correction 0x81 is refused", {Packet(P, {{0x81, 0, 0, Rep(10, 150), Fill(10, 1)}}, 0x81)}, {SE::SE_ASF_BAD_PACKET}, {}},
      {"no error correction, one payload with padding",
       {Packet(P, {{0x02, 0, 0, Rep(30, 200), Fill(30, 2)}}, 0, false)},
       {SE::SE_ASF_OK},
       {{2, 1, Fill(30, 2), 0, false}}},
      {"a frame in pieces over two packets, audio between",
       {Packet(P, {{0x81, 1, 0, Rep(150, 150), Fill(100, 3)}, {0x02, 0, 0, Rep(30, 160), Fill(30, 4)}}),
        Packet(P, {{0x81, 1, 100, Rep(150, 150), Tail(Fill(150, 3), 100)}})},
       {SE::SE_ASF_OK, SE::SE_ASF_OK},
       {{2, 1, Fill(30, 4), 0, false}, {1, 1, Fill(150, 3), 0, true}}},
      {"compressed payload: one frame per sub-payload, one time",
       {Packet(P, {{0x81, 0, 0, Rep(5, 150), Fill(5, 5)}, {0x02, 0, 400, {20}, compressed}})},
       {SE::SE_ASF_OK},
       {{1, 1, Fill(5, 5), 0, true}, {2, 1, Fill(3, 1), 270, false}, {2, 1, Fill(2, 2), 270, false},
        {2, 1, Fill(4, 3), 270, false}}},
      {"replicated data of 4 bytes", {Packet(P, {{0x02, 0, 0, Fill(4, 0), Fill(10, 1)}})}, {SE::SE_ASF_BAD_PACKET}, {}},
      {"replicated data past the packet", {Packet(P, {{0x02, 0, 0, Bytes(250, 0), {}}})}, {SE::SE_ASF_BAD_PACKET}, {}},
      {"payload length past the packet",
       {Packet(P, {{0x02, 0, 0, Rep(500, 200), Fill(20, 1), 500}})},
       {SE::SE_ASF_BAD_PACKET},
       {}},
      {"32-bit payload length with bit 31",
       {Packet(P, {{0x02, 0, 0, Rep(20, 200), Fill(20, 1), 0x80000014}}, 0x82, true, 0, 3)},
       {SE::SE_ASF_BAD_PACKET},
       {}},
      {"compressed sub-payload past its payload",
       {Packet(P, {{0x02, 0, 400, {20}, Cat({{5}, Fill(2, 1)})}})},
       {SE::SE_ASF_BAD_PACKET},
       {}},
      {"a piece past its object abandons the frame",
       {Packet(P, {{0x81, 0, 0, Rep(10, 150), Fill(20, 1)}})},
       {SE::SE_ASF_OK},
       {{1, 0, {}, 0, false}}},
      {"no replicated data: sized from the payload, timed by the packet",
       {Packet(P, {{0x02, 0, 0, {}, Fill(60, 6)}}, 0x82, true, 500)},
       {SE::SE_ASF_OK},
       {{2, 1, Fill(60, 6), 0, false}}},
      {"a stream the header does not have", {Packet(P, {{0x09, 0, 0, Rep(10, 150), Fill(10, 1)}})}, {SE::SE_ASF_OK}, {}},
  };
  const Bytes h = SimpleHeader(P);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.outs.clear();
    // Starts each case afresh: object numbers begin at 0 again and the first frame sent defines
    // time 0 anew.
    ASSERT_EQ(demux->Init(h.data(), static_cast<uint32_t>(h.size()), 0), SE::SE_ASF_OK);
    for (size_t i = 0; i < c.packets.size(); ++i) {
      // DemuxPacket takes a writable buffer, so the constant table entry is copied.
      Bytes p = c.packets[i];
      ASSERT_EQ(p.size(), P);
      EXPECT_EQ(demux->DemuxPacket(p.data(), P), c.results[i]) << "packet " << i;
    }
    // Stops here on a wrong count, because the loop below indexes both lists by the expected one.
    ASSERT_EQ(rec.outs.size(), c.outs.size());
    for (size_t i = 0; i < c.outs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rec.outs[i].type, c.outs[i].type);
      EXPECT_EQ(rec.outs[i].success, c.outs[i].success);
      if (!c.outs[i].success) continue;
      EXPECT_EQ(rec.outs[i].data, c.outs[i].data);
      EXPECT_EQ(rec.outs[i].start, c.outs[i].start);
      EXPECT_EQ(rec.outs[i].sync, c.outs[i].sync);
    }
  }
  Bytes p = Packet(P, {});
  EXPECT_EQ(demux->DemuxPacket(nullptr, P), SE::SE_ASF_BAD_PACKET);
  // A length below the packet size announced in the header is refused before any payload is read.
  EXPECT_EQ(demux->DemuxPacket(p.data(), P - 1), SE::SE_ASF_BAD_PACKET);
  demux->Uninitialize();
  // Without a header the parser answers SE_ASF_NOT_READY, even for a packet of the right size.
  EXPECT_EQ(demux->DemuxPacket(p.data(), P), SE::SE_ASF_NOT_READY);
}

TEST_F(Fixture, AVideoObjectNumberJumpWaitsForAKeyFrame) {
  const uint32_t P = 200;
  const Bytes h = SimpleHeader(P);
  ASSERT_EQ(demux->Init(h.data(), static_cast<uint32_t>(h.size()), 0), SE::SE_ASF_OK);
  // Video objects are numbered 0, 1, 3, 4, 5 and only 0 and 5 are key frames. Number 2 is missing,
  // so 3 and 4 are dropped and 5 ends the wait. Audio is held back as well: its frames at 200 and
  // 250 are lost, and the one at 300 passes because it follows the key frame in the same packet.
  const std::vector<Bytes> packets = {
      Packet(P, {{0x81, 0, 0, Rep(10, 100), Fill(10, 1)}, {0x02, 0, 0, Rep(8, 100), Fill(8, 2)}}),
      Packet(P, {{0x01, 1, 0, Rep(10, 150), Fill(10, 3)}}),
      Packet(P, {{0x01, 3, 0, Rep(10, 200), Fill(10, 4)}, {0x02, 1, 0, Rep(8, 200), Fill(8, 5)}}),  // 1 -> 3
      Packet(P, {{0x01, 4, 0, Rep(10, 250), Fill(10, 6)}, {0x02, 2, 0, Rep(8, 250), Fill(8, 7)}}),
      Packet(P, {{0x81, 5, 0, Rep(10, 300), Fill(10, 8)}, {0x02, 3, 0, Rep(8, 300), Fill(8, 9)}}),
  };
  for (Bytes p : packets) EXPECT_EQ(demux->DemuxPacket(p.data(), P), SE::SE_ASF_OK);
  // Reported at the jump and again for each video payload skipped while waiting (their numbers are not
  // taken as the last one seen).
  EXPECT_EQ(rec.discontinuities, 3);
  std::vector<Bytes> video, audio;
  for (const auto& o : rec.Frames(1)) video.push_back(o.data);
  for (const auto& o : rec.Frames(2)) audio.push_back(o.data);
  EXPECT_EQ(video, (std::vector<Bytes>{Fill(10, 1), Fill(10, 3), Fill(10, 8)}));
  EXPECT_EQ(audio, (std::vector<Bytes>{Fill(8, 2), Fill(8, 9)}));
  auto v = rec.Frames(1);
  EXPECT_FALSE(v[1].discontinuity);
  // The mark goes on the first frame delivered after the gap, not on the last one before it.
  EXPECT_TRUE(v[2].discontinuity);
  EXPECT_TRUE(v[2].sync);
}

TEST_F(Fixture, APacketOfferedAgainAfterNoSampleGoesOnWhereItStopped) {
  const uint32_t P = 208;  // a multiple of 16: enciphered whole
  const Bytes h = SimpleHeader(P);
  SE_Ref<CSMExecContext> context = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
  // Scheme 0 runs without a decrypter and scheme 4 enciphers whole packets, where resuming has the
  // added risk of deciphering the same buffer twice.
  for (uint32_t scheme : {0u, 4u}) {
    SCOPED_TRACE(scheme);
    rec.outs.clear();
    // failAt is compared with a running count, so the count must restart for the fixed value 2
    // below to hit the second frame in both runs.
    rec.asked = 0;
    ASSERT_EQ(demux->Init(h.data(), static_cast<uint32_t>(h.size()), 0), SE::SE_ASF_OK);
    Bytes clear = Packet(P, {{0x02, 0, 0, Rep(8, 100), Fill(8, 1)},
                             {0x02, 1, 0, Rep(8, 110), Fill(8, 2)},
                             {0x02, 2, 0, Rep(8, 120), Fill(8, 3)}});
    Bytes wire = clear;
    SE_Ref<ISE_Decrypter> d;
    if (scheme == 4) {
      d = SE_Ref<ISE_Decrypter>::Adopt(ISE_DecrypterEx::Create(4, 0));
      auto hs = SE_QueryInterface<ISE_HandShake>(d.Get(), SE_IID::HandShake);
      const uint8_t dev[16] = {1}, seed[16] = {2};
      hs->Init(nullptr, nullptr);
      hs->StartSession(dev, 1, seed);  // the key is derived; the post has nowhere to go
      ISE_CryptoProp* prop = nullptr;
      ASSERT_EQ(d->GetCryptoProp(&prop), SE::SE_SM_OK);
      // The key belongs to prop, so it is used before ReleaseRef.
      const uint8_t* key = static_cast<CSE_StreamCryptoProp*>(prop)->Key();
      EncipherAes(key, wire);
      prop->ReleaseRef();
      demux->SetDecrypter(d.Get());
    }
    rec.failAt = 2;  // the second frame finds no sample
    // One buffer serves both calls. The first call deciphers it in place, so the second must
    // neither decipher it again nor deliver the first frame again. Offering a fresh copy of wire
    // here would hand a resuming parser enciphered bytes.
    Bytes packet = wire;
    EXPECT_EQ(demux->DemuxPacket(packet.data(), P), SE::SE_ASF_NO_SAMPLE);
    EXPECT_TRUE(demux->IsResuming());
    EXPECT_EQ(demux->DemuxPacket(packet.data(), P), SE::SE_ASF_OK);  // the same bytes, deciphered already
    std::vector<Bytes> audio;
    for (const auto& o : rec.Frames(2)) audio.push_back(o.data);
    EXPECT_EQ(audio, (std::vector<Bytes>{Fill(8, 1), Fill(8, 2), Fill(8, 3)}));
    // Not offered again: the next packet is read whole.
    rec.failAt = rec.asked + 1;
    Bytes again = wire;
    EXPECT_EQ(demux->DemuxPacket(again.data(), P), SE::SE_ASF_NO_SAMPLE);
    // Drops the saved position. The packet that follows is a fresh copy of wire and has to be
    // deciphered and read from its first payload.
    demux->CancelResume();
    Bytes next = wire;
    EXPECT_EQ(demux->DemuxPacket(next.data(), P), SE::SE_ASF_OK);
    // Three frames from the resumed packet, none from the cancelled one and three from the last.
    EXPECT_EQ(rec.Frames(2).size(), 6u);
    // Detaches the decrypter before d goes out of scope at the end of this pass.
    demux->SetDecrypter(nullptr);
  }
}

TEST_F(Fixture, CodecPrivateDataGoesBeforeTheFirstH264FrameOnly) {
  const uint32_t P = 200;
  const Bytes cp = Fill(12, 40);
  struct Case {
    const char* name;
    const char* fourcc;
    Bytes first;
    Bytes expectFirst;
  };
  // The 12 private bytes are put before a 30-byte first frame, giving 42 bytes although the
  // payload declares 30. A frame that already begins with them is left as it is, so they are never
  // doubled. The four-character code is matched in either case.
  const Case cases[] = {
      {"h264, frame without it", "h264", Fill(30, 1), Cat({cp, Fill(30, 1)})},
      {"H264, frame without it", "H264", Fill(30, 1), Cat({cp, Fill(30, 1)})},
      {"h264, frame that starts with it", "h264", Cat({cp, Fill(5, 2)}), Cat({cp, Fill(5, 2)})},
      {"WMV3 is never changed", "WMV3", Fill(30, 1), Fill(30, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.outs.clear();
    const Bytes h = SimpleHeader(P, 100, cp, c.fourcc);
    // A new Init makes the next video frame the first one again, so each case sees the insertion
    // decided anew.
    ASSERT_EQ(demux->Init(h.data(), static_cast<uint32_t>(h.size()), 0), SE::SE_ASF_OK);
    Bytes p1 = Packet(P, {{0x81, 0, 0, Rep(static_cast<uint32_t>(c.first.size()), 100), c.first}});
    Bytes p2 = Packet(P, {{0x01, 1, 0, Rep(30, 130), Fill(30, 3)}});
    EXPECT_EQ(demux->DemuxPacket(p1.data(), P), SE::SE_ASF_OK);
    EXPECT_EQ(demux->DemuxPacket(p2.data(), P), SE::SE_ASF_OK);
    auto v = rec.Frames(1);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].data, c.expectFirst);
    EXPECT_EQ(v[1].data, Fill(30, 3));
  }
}

Bytes BinaryFrame(const std::string& captions, int control = -1, bool captionLengthPastFrame = false) {
  // Byte 0 has bit 0 for captions and bit 1 for a control block. Captions follow as a 16-bit
  // length and the text, so "AB" becomes 1, 2, 0, 'A', 'B'. The block is a 16-bit length of 5,
  // 32-bit flags of 1 and one control byte. Control uses -1 for none because 0 is a valid control
  // byte.
  Bytes f{static_cast<uint8_t>((captions.empty() ? 0 : 1) | (control >= 0 ? 2 : 0))};
  if (!captions.empty()) {
    // The false length exceeds the text by 100: "QQ" claims 102 bytes while 2 follow.
    Put16(f, static_cast<uint32_t>(captions.size() + (captionLengthPastFrame ? 100 : 0)));
    f.insert(f.end(), captions.begin(), captions.end());
  }
  if (control >= 0) {
    Put16(f, 5);
    Put32(f, 1);
    f.push_back(static_cast<uint8_t>(control));
  }
  return f;
}

TEST_F(Fixture, TheDevicesOwnStreamCarriesCaptionsAndControlBlocks) {
  const uint32_t P = 400;
  const Bytes h = SimpleHeader(P, 100, {}, "WMV3", true);
  ASSERT_EQ(demux->Init(h.data(), static_cast<uint32_t>(h.size()), 0), SE::SE_ASF_OK);
  // Binary and video objects are counted separately, because the parser checks video numbers for
  // gaps. A braced list is evaluated left to right, so the packets below receive their numbers in
  // order.
  uint8_t obj = 0;
  auto bin = [&](const Bytes& f) { return Pl{0x83, obj++, 0, Rep(static_cast<uint32_t>(f.size()), 100), f}; };
  uint8_t vobj = 0;
  auto vid = [&]() { return Pl{0x81, vobj++, 0, Rep(4, 100), Fill(4, 1)}; };
  const std::string big(200, 'x');
  // Captions gather until the next video frame takes them. The two blocks of 200 make 400, over
  // the 256 limit, so both are lost and "XY" starts from nothing. The last two packets hold
  // damaged control blocks: one claims 50 bytes where 5 follow, the other sets flags for fields
  // its 5 bytes cannot hold.
  std::vector<Bytes> packets = {
      Packet(P, {bin(BinaryFrame("AB")), vid()}),                   // "AB" goes with this frame
      Packet(P, {vid()}),                                           // nothing gathered: none
      Packet(P, {bin(BinaryFrame(big))}),                           // 200 bytes held
      Packet(P, {bin(BinaryFrame(big))}),                           // would pass 256: all dropped
      Packet(P, {bin(BinaryFrame("XY")), vid()}),                   // only what came after the overflow
      Packet(P, {bin(BinaryFrame("QQ", -1, true)), vid()}),         // caption length past the frame: none
      Packet(P, {bin(BinaryFrame("", 0x00))}),                      // control byte only, video absent
      Packet(P, {bin(BinaryFrame("", 0x13))}),                      // control bits 0, 1 and 4
      Packet(P, {bin(Bytes{2, 50, 0, 1, 0, 0, 0, 2})}),             // block length past the frame: ignored
      Packet(P, {bin(Bytes{2, 5, 0, 6, 0, 0, 0, 2})}),              // fields announced but missing: ignored
  };
  // Damage inside a binary frame concerns that frame's content alone, so even these packets return
  // SE_ASF_OK.
  for (Bytes& p : packets) EXPECT_EQ(demux->DemuxPacket(p.data(), P), SE::SE_ASF_OK);
  std::vector<std::string> cc;
  for (const auto& o : rec.Frames(1)) cc.push_back(o.cc);
  EXPECT_EQ(cc, (std::vector<std::string>{"AB", "", "XY", ""}));
  // Four control blocks were sent and the two damaged ones must raise no event.
  ASSERT_EQ(rec.blocks.size(), 2u);
  EXPECT_EQ(rec.blocks[0].blockFlags, 1u);
  EXPECT_EQ(rec.blocks[0].videoPresent, 0);
  EXPECT_EQ(rec.blocks[0].aspectWidth, 0);
  EXPECT_EQ(rec.blocks[0].aspectHeight, 0);
  // Control byte 0x13 is 0001 0011 in binary: bit 0 sets controlBit0, bit 1 videoPresent and bit 4
  // controlBit4.
  EXPECT_EQ(rec.blocks[1].controlBit0, 1);
  EXPECT_EQ(rec.blocks[1].videoPresent, 1);
  EXPECT_EQ(rec.blocks[1].controlBit4, 1);
  // Binary frames come back once read (success 0, the sample free again).
  EXPECT_EQ(rec.Frames(3, true).size(), 9u);
}

TEST_F(Fixture, ABinaryFrameOverItsSampleIsAbandoned) {
  const uint32_t P = 1200;
  const Bytes h = SimpleHeader(P, 100, {}, "WMV3", true);
  ASSERT_EQ(demux->Init(h.data(), static_cast<uint32_t>(h.size()), 0), SE::SE_ASF_OK);
  // The frame is 1 flag byte, 2 length bytes and 1100 characters, 1103 in all. It fits the
  // 1200-byte packet but not the 1024-byte sample, so the frame is given up while the packet still
  // succeeds.
  Bytes f = BinaryFrame(std::string(1100, 'c'));
  Bytes p = Packet(P, {{0x83, 0, 0, Rep(static_cast<uint32_t>(f.size()), 100), f}});
  EXPECT_EQ(demux->DemuxPacket(p.data(), P), SE::SE_ASF_OK);
  auto outs = rec.Frames(3, true);
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0].success, 0);
  EXPECT_TRUE(outs[0].data.empty());
}

// ---- real streams ----

// Frames of stream n as the parser gave them equal the writer's; times keep their distances, and every
// stream is shifted by the same amount (the first frame sent is time 0).
void ExpectSameFrames(const Recorder& rec, const Variant& v, uint32_t n, const Bytes& codecPrivate,
                      int64_t* shift) {
  // The shift is shared between calls: INT64_MIN means unset, the first frame compared fixes it
  // and later streams must agree. If the first frame has pts 150 and start 0 the shift is 150, and
  // a frame with pts 183 must then start at 33. Callers reset it for each parse, since a new parse
  // has a new time 0.
  const auto got = rec.Frames(n);
  const auto exp = v.Of(n);
  ASSERT_EQ(got.size(), exp.size()) << "stream " << n;
  for (size_t i = 0; i < exp.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "stream " << n << " frame " << i);
    // The first video frame may arrive with or without the private data in front, as the writer's
    // frame may already begin with it. Later frames and other streams must match exactly.
    if (i == 0 && n == v.video && got[i].data != exp[i].data && !codecPrivate.empty()) {
      EXPECT_EQ(got[i].data, Cat({codecPrivate, exp[i].data}));
    } else {
      EXPECT_EQ(got[i].data, exp[i].data);
    }
    EXPECT_EQ(got[i].sync, exp[i].key);
    // Widened to signed 64 bits first, so a wrong start gives a negative difference instead of an
    // unsigned wrap.
    const int64_t s = static_cast<int64_t>(exp[i].pts) - got[i].start;
    if (*shift == INT64_MIN) *shift = s;
    EXPECT_EQ(s, *shift);
  }
}

Bytes CodecPrivate(CAsfDemux* d, uint32_t video) {
  SE_DEMUXSTRUCTS::_AsfStreamInfo info;
  // Or-ing with 0x20 changes the lowest byte, which holds the first character, so "H264" and
  // "h264" compare equal while the digits stay untouched. For other codecs or no video the result
  // is empty, and ExpectSameFrames then accepts no added bytes.
  if (!video || d->GetStreamInfo(&info, video) != SE::SE_ASF_OK || (info.compression | 0x20) != Fourcc("h264")) return {};
  return Bytes(info.extra, info.extra + info.extraLength);
}

TEST_F(Fixture, WriterVariantsParseToTheWritersFrames) {
  SE_Test::TempDir dir;
  struct Case {
    const char* name;
    std::string script;
    // Number of packets that must come back as SE_ASF_BAD_PACKET.
    size_t damaged;
  };
  const Case cases[] = {
      {"h264_aac as written", R"({"file":"h264_aac"})", 0},
      {"one payload per packet", R"({"file":"h264_aac","asf":{"payloads":"single"}})", 0},
      {"compressed audio payloads", R"({"file":"h264_aac","asf":{"compress":["audio"]}})", 0},
      {"audio without replicated data", R"({"file":"h264_aac","asf":{"no_replicated":["audio"]}})", 0},
      {"no error correction, byte padding, packet length",
       R"({"file":"h264_aac","asf":{"error_correction":false,"padding_type":1,"packet_length_type":2}})", 0},
      {"1000-byte packets", R"({"file":"h264_aac","asf":{"packet_size":1000}})", 0},
      {"live broadcast header", R"({"file":"h264_aac","asf":{"broadcast":true,"replicated_len":12}})", 0},
      // Audio only: a damaged packet in a video stream also makes the parser wait for a key frame.
      {"damaged packets", R"({"file":"aac_only","asf":{"damage":{"1":"bad_ec","2":"overrun"}}})", 2},
      {"damaged packets, one payload each", R"({"file":"wma1","asf":{"payloads":"single","damage":{"1":"bad_ec","3":"overrun"}}})", 2},
      {"wmv2_wma2", R"({"file":"wmv2_wma2"})", 0},
      {"wma1", R"({"file":"wma1"})", 0},
      {"aac_only", R"({"file":"aac_only"})", 0},
      {"h264_only", R"({"file":"h264_only"})", 0},
      {"device stream without descriptor", R"({"file":"h264_aac","binary":{"descriptor":null,"captions_per_video_frame":"CC"}})", 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.outs.clear();
    Variant v;
    // The index gives each variant its own file name within the one temporary directory.
    ASSERT_TRUE(MakeVariant(dir.Path(), "v" + std::to_string(index++), c.script, v));
    Parsed p = Feed(demux.Get(), v.wire);
    ASSERT_EQ(p.init, SE::SE_ASF_OK);
    EXPECT_EQ(demux->GetDataPacketSize(), v.packetSize);
    EXPECT_EQ(p.Count(SE::SE_ASF_BAD_PACKET), c.damaged);
    // Together with the count above, this leaves no room for a third result such as
    // SE_ASF_NO_SAMPLE.
    EXPECT_EQ(p.Count(SE::SE_ASF_OK), p.packets.size() - c.damaged);
    // One shift for the case, passed to each stream in turn, so a stream that is consistent in
    // itself but offset against the others fails.
    int64_t shift = INT64_MIN;
    const Bytes cp = CodecPrivate(demux.Get(), v.video);
    if (v.video) ExpectSameFrames(rec, v, v.video, cp, &shift);
    if (v.audio) ExpectSameFrames(rec, v, v.audio, cp, &shift);
    // Without a descriptor binary frames are handed on as they are.
    if (v.binary) ExpectSameFrames(rec, v, v.binary, cp, &shift);
  }
}

TEST_F(Fixture, AGapInVideoObjectsDropsFramesUpToTheNextKeyFrame) {
  SE_Test::TempDir dir;
  Variant v;
  ASSERT_TRUE(MakeVariant(dir.Path(), "gap", R"({"file":"h264_only","asf":{"gaps":[["video",5]]}})", v));
  ASSERT_EQ(Feed(demux.Get(), v.wire).init, SE::SE_ASF_OK);
  const auto exp = v.Of(v.video);
  // Frames 0 to 4 come before the gap and frame 5 is lost with it, so the search for the frame
  // that ends the wait starts at 6.
  size_t nextKey = 6;
  while (nextKey < exp.size() && !exp[nextKey].key) ++nextKey;
  // Without a later key frame nothing would follow the gap and the checks below would index past
  // the end.
  ASSERT_LT(nextKey, exp.size());
  const auto got = rec.Frames(v.video);
  // Frames 5 up to nextKey - 1 are missing. With the next key frame at 12, for example, that is 7
  // frames, and frame 12 arrives at index 5.
  ASSERT_EQ(got.size(), exp.size() - (nextKey - 5));
  EXPECT_EQ(got[4].data, exp[4].data);
  EXPECT_EQ(got[5].data, exp[nextKey].data);
  EXPECT_TRUE(got[5].discontinuity);
  // Only a lower bound, since the parser reports again for video payloads met while waiting and
  // their number depends on the fixture.
  EXPECT_GE(rec.discontinuities, 1);
}

TEST_F(Fixture, EncipheredStreamsParseToTheClearFrames) {
  SE_Test::TempDir dir;
  SE_Ref<CSMExecContext> context = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
  const uint8_t dev[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  const uint8_t seed[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  struct Case {
    const char* name;
    uint32_t scheme;
    std::string script;
  };
  // Scheme 1 enciphers frame data and scheme 4 the packets themselves, so the parser must decipher
  // after assembling a frame in one case and before reading a payload in the other. With 1000-byte
  // packets 62 blocks are enciphered and the last 8 bytes are not.
  const Case cases[] = {
      {"TEA on audio frames and video key frames", 1, R"({"file":"h264_aac"})"},
      {"TEA with compressed audio", 1, R"({"file":"h264_aac","asf":{"compress":["audio"]}})"},
      {"AES on whole packets", 4, R"({"file":"h264_aac"})"},
      {"AES on packets of 1000 bytes, tails clear", 4, R"({"file":"wmv2_wma2","asf":{"packet_size":1000}})"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.outs.clear();
    auto d = SE_Ref<ISE_Decrypter>::Adopt(ISE_DecrypterEx::Create(c.scheme, 0));
    auto hs = SE_QueryInterface<ISE_HandShake>(d.Get(), SE_IID::HandShake);
    hs->Init(nullptr, nullptr);
    // The session must be started before the key is read, because the key is derived here from
    // dev, the session number and seed.
    hs->StartSession(dev, 0x1201, seed);
    ISE_CryptoProp* prop = nullptr;
    ASSERT_EQ(d->GetCryptoProp(&prop), SE::SE_SM_OK);
    // Converted to a string while prop is still held. The writer enciphers with this same key, so
    // the test checks the decrypter and the parser together.
    const std::string key = Hex(static_cast<CSE_StreamCryptoProp*>(prop)->Key(), 16);
    prop->ReleaseRef();
    Variant v;
    ASSERT_TRUE(MakeVariant(dir.Path(), "e" + std::to_string(index++), c.script, v, static_cast<int>(c.scheme), key));
    // Set before Feed, which calls Init, so the decrypter has to remain in place when a header is
    // accepted.
    demux->SetDecrypter(d.Get());
    Parsed p = Feed(demux.Get(), v.wire);
    ASSERT_EQ(p.init, SE::SE_ASF_OK);
    EXPECT_EQ(p.Count(SE::SE_ASF_OK), p.packets.size());
    int64_t shift = INT64_MIN;
    const Bytes cp = CodecPrivate(demux.Get(), v.video);
    ExpectSameFrames(rec, v, v.video, cp, &shift);
    ExpectSameFrames(rec, v, v.audio, cp, &shift);
    // The same bytes without the decrypter do not parse to the same frames.
    rec.outs.clear();
    demux->SetDecrypter(nullptr);
    // Feed worked on a copy in the first run, so v.wire is still enciphered here.
    Feed(demux.Get(), v.wire);
    size_t same = 0;
    const auto exp = v.Of(v.audio);
    const auto got = rec.Frames(v.audio);
    // Enciphered bytes may yield fewer or more frames than the writer made, so only the common
    // range is compared. One frame that differs or is absent is enough for the check to hold.
    for (size_t i = 0; i < std::min(exp.size(), got.size()); ++i) same += got[i].data == exp[i].data;
    EXPECT_LT(same, exp.size());
  }
}

// ffprobe reads the fixture's bytes: every frame has its size and time (pts, or dts where ffprobe gives no
// pts) in milliseconds, the first H.264 frame possibly with the codec-private data in front.
TEST_F(Fixture, FramesOfTheFixtureEqualFfprobesPacketList) {
  SE_Test::TempDir dir;
  Variant v;  // the fixture's own header and packets, as ffmpeg wrote them
  ASSERT_TRUE(MakeVariant(dir.Path(), "probe", R"({"file":"h264_aac","raw":true})", v));
  const std::string file = dir.File("probe.asf");
  bool ok = false;
  const std::string kinds = Capture("ffprobe -v error -show_entries stream=index,codec_type -of csv=p=0 '" + file + "'", &ok);
  // A failed ffprobe run fails the test here; it is not skipped.
  ASSERT_TRUE(ok);
  const std::string packets =
      Capture("ffprobe -v error -show_entries packet=stream_index,pts,dts,size -of csv=p=0 '" + file + "'", &ok);
  ASSERT_TRUE(ok);
  std::map<int, std::string> kindOf;
  std::istringstream ks(kinds);
  // Each line is the stream index, a comma and the kind. The conversion to int stops at the comma,
  // and the rest after it becomes the name used as the key of probe.
  for (std::string line; std::getline(ks, line);) kindOf[std::stoi(line)] = line.substr(line.find(',') + 1);
  struct Probe {
    int64_t time;
    size_t size;
  };
  std::map<std::string, std::vector<Probe>> probe;
  std::istringstream ps(packets);
  for (std::string line; std::getline(ps, line);) {
    std::vector<std::string> f;
    std::istringstream ls(line);
    for (std::string w; std::getline(ls, w, ',');) f.push_back(w);
    ASSERT_EQ(f.size(), 4u) << line;
    // The fields come as index, pts, dts, size. With pts "N/A" the dts in f[2] takes its place.
    const std::string& t = f[1] != "N/A" ? f[1] : f[2];
    probe[kindOf[std::stoi(f[0])]].push_back({std::stoll(t), std::stoul(f[3])});
  }
  Parsed p = Feed(demux.Get(), v.wire);
  ASSERT_EQ(p.init, SE::SE_ASF_OK);
  const Bytes cp = CodecPrivate(demux.Get(), 1);
  // The fixture has H.264 video, so an empty result would mean its private data was not read from
  // the header.
  ASSERT_FALSE(cp.empty());
  // Shared by both kinds, so video and audio must keep their offset to each other as ffprobe sees
  // it.
  int64_t shift = INT64_MIN;
  for (const char* kind : {"video", "audio"}) {
    SCOPED_TRACE(kind);
    const uint32_t n = demux->GetStreamNumberFromStreamType(std::string(kind) == "video" ? 1 : 2);
    const auto got = rec.Frames(n);
    const auto& exp = probe[kind];
    ASSERT_EQ(got.size(), exp.size());
    for (size_t i = 0; i < exp.size(); ++i) {
      SCOPED_TRACE(i);
      // The packet list has sizes but no bytes, so added private data shows up as a size
      // difference. It is allowed for the first video frame alone and must then be exactly the
      // length of cp.
      const size_t extra = (i == 0 && n == 1 && got[i].data.size() != exp[i].size) ? cp.size() : 0;
      EXPECT_EQ(got[i].data.size(), exp[i].size + extra);
      const int64_t s = exp[i].time - got[i].start;
      if (shift == INT64_MIN) shift = s;
      EXPECT_EQ(s, shift);
    }
  }
}

}  // namespace
