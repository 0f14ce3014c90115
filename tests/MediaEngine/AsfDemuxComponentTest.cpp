// The ASF demultiplexer component between a fake source port and two fake decoder ports (real framework
// ports, so links, arenas and sample circulation run as in a chain), and once behind the real network
// source reading a receive ring.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "AsfTestSupport.h"
#include "MediaEngine/BasePorts.h"
#include "MediaEngine/ComponentFactory.h"
#include "MediaEngine/Components/AsfDemuxComponent.h"
#include "MediaEngine/Components/TBSource.h"
#include "TBIL/Stream/DecrypterEx.h"
#include "UAL/CircularBuffer.h"
#include "UAL/UALResults.h"
#include "support/TempDir.h"

using namespace SE_AsfTest;
using namespace std::chrono_literals;

namespace {

struct Got {
  Bytes data;
  Bytes header;
  bool headerChanged = false, eos = false, sync = false;
  uint32_t start = 0;
  std::string cc;
};

// record holds a copy of the structure passed with the event, so tests can read it after the
// callback has returned. It stays empty for events whose structure is not known to
// OperationComplete.
struct Event {
  int32_t code;
  uint32_t value;
  Bytes record;
};

// Passes itself to the component as its event receiver. The nested ports keep a pointer back to
// the Rig and write into its lists, so they must not outlive it.
class Rig : public ISE_ComponentEvents {
 public:
  // The source's side: records the sizes asked for and the lengths samples come back with.
  class Upstream final : public SE_BaseOutputPort {
   public:
    // The source owns a single sample of 200000 bytes. A push therefore waits until the sample of
    // the push before has come back, which keeps the entries of returned in step with the pushes.
    explicit Upstream(Rig* r) : SE_BaseOutputPort(nullptr, SE_ME_BufferReqts{1, 200000, 0, 0, 0}), m_r(r) {}
    // The component uses this parameter to tell the source how many bytes it wants in the next
    // sample. The request is only recorded: tests choose the size of each push themselves.
    SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override {
      if (id == SE_ME_DEMUX_PACKET_SIZE) {
        std::lock_guard<std::mutex> g(m_r->lock);
        m_r->asked.push_back(*static_cast<uint32_t*>(data));
        return 0;
      }
      return SE_BaseOutputPort::SetParameter(id, size, data);
    }
    // The component hands a sample back here. Its length is read before the base class frees the
    // sample, because after that the next push may overwrite it. A length of 0 means nothing was
    // consumed and the same bytes have to be offered again with more behind them.
    SE::SE_Result FillThisBuffer(ISE_MediaSample* s) override {
      {
        std::lock_guard<std::mutex> g(m_r->lock);
        m_r->returned.push_back(s->GetActualDataLength());
      }
      return SE_BaseOutputPort::FillThisBuffer(s);
    }

   private:
    Rig* m_r;
  };
  // A decoder's side: records each sample and hands it back, or holds it.
  class Downstream final : public SE_BaseInputPort {
   public:
    explicit Downstream(Rig* r) : SE_BaseInputPort(nullptr, SE_ME_BufferReqts{1, 0, 0, 0, 0}), m_r(r) {}
    // Copies everything a test may look at before the sample goes back, since the component
    // refills returned samples with later frames.
    SE::SE_Result EmptyThisBuffer(ISE_MediaSample* s) override {
      Got g;
      uint8_t* p = nullptr;
      s->GetPointer(&p);
      if (p && s->GetActualDataLength()) g.data.assign(p, p + s->GetActualDataLength());
      uint32_t hl = 0;
      // The first call, without a buffer, only asks for the header length; the second fetches the
      // bytes.
      s->GetHeader(nullptr, &hl);
      g.header.resize(hl);
      if (hl) s->GetHeader(g.header.data(), &hl);
      g.headerChanged = s->HasHeaderChanged();
      g.eos = s->IsEndOfStream();
      g.sync = s->IsSyncPoint();
      s->GetTime(&g.start, nullptr);
      char cc[1024];
      uint32_t n = 0;
      s->GetCCData(reinterpret_cast<uint8_t*>(cc), n);
      g.cc.assign(cc, n);
      bool hold;
      {
        std::lock_guard<std::mutex> l(m_r->lock);
        got.push_back(g);
        // Read under the same lock that adds the sample to held, so Release either finds the
        // sample in the list or has already cleared holding.
        hold = holding;
        if (hold) held.push_back(s);
        m_r->cond.notify_all();
      }
      // Done after the lock is released: the mutex is not recursive, and other callbacks of the
      // Rig take it too.
      if (!hold) PassEmptyBuffer(s);
      return 0;
    }
    // Ends the holding and returns the samples held so far. The list is swapped out under the lock
    // and the samples are passed back outside it, for the same reason as in EmptyThisBuffer.
    void Release() {
      std::vector<ISE_MediaSample*> h;
      {
        std::lock_guard<std::mutex> l(m_r->lock);
        h.swap(held);
        holding = false;
      }
      for (auto* s : h) PassEmptyBuffer(s);
    }
    std::vector<Got> got;
    std::vector<ISE_MediaSample*> held;
    // Set by a test before it starts pushing, to play a decoder that keeps its samples.
    bool holding = false;

   private:
    Rig* m_r;
  };

  Rig() : src(this), audio(this), video(this) {}
  // The order matters. Stopping comes first so that no further samples arrive, then held samples
  // go back while the links that carry them still exist, and only then are the ports disconnected
  // and the component released. A Rig that was never attached has nothing to undo.
  ~Rig() override {
    if (!demux) return;
    demux->HandleCommand(SE_CMD_STOP);
    audio.Release();
    video.Release();
    for (ISE_Port* p : {in, aout, vout})
      if (p) p->Disconnect();
    src.Disconnect();
    demux.Reset();
  }

  // Creates the component by its registered name and links its ports: 0 is the input, 1 audio and
  // 2 video. A link needs a Connect call on both sides. Passing false leaves a decoder port open,
  // as in a chain whose decoders are not known yet.
  bool Attach(bool connectAudio = true, bool connectVideo = true) {
    ISE_Component* c = nullptr;
    if (CSE_ComponentFactory::SE_CreateComponent(CSE_UAL_Desc8("SE_AsfDemux"), &c, this) != 0 || !c) return false;
    demux.Attach(c);
    demux->GetPort(0, &in);
    demux->GetPort(1, &aout);
    demux->GetPort(2, &vout);
    src.Connect(in);
    in->Connect(&src);
    if (connectAudio) {
      aout->Connect(&audio);
      audio.Connect(aout);
    }
    if (connectVideo) {
      vout->Connect(&video);
      video.Connect(vout);
    }
    return true;
  }
  // Allocates the samples before anything runs, and for the decoder links only where a decoder is
  // connected. Sample counts and sizes must therefore be set between Attach and Start to take
  // effect in these allocations.
  bool Start() {
    if (src.AllocateBuffer() != 0) return false;
    if (audio.Peer() && aout->AllocateBuffer() != 0) return false;
    if (video.Peer() && vout->AllocateBuffer() != 0) return false;
    src.Start();
    audio.Start();
    video.Start();
    demux->HandleCommand(SE_CMD_PREPARE);
    demux->HandleCommand(SE_CMD_RUN);
    return demux->GetState() == SE_STATE_RUNNING;
  }
  // One sample with bytes; the length it came back with.
  uint32_t Push(const Bytes& bytes, bool eos = false) {
    // Waits up to 10 seconds for the one source sample. 0xffffffff reports that none came, a value
    // no pushed length reaches.
    ISE_MediaSample* s = src.GetFreeBufferWithin(10000);
    if (!s) return 0xffffffffu;
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    // The bytes are copied without a size check, so callers keep them within the 200000 of the
    // source's sample.
    std::memcpy(p, bytes.data(), bytes.size());
    s->SetActualDataLength(static_cast<int32_t>(bytes.size()));
    if (eos) s->SetEndOfStream();
    // The component works inside this call, so by the time it returns the last entry of returned
    // belongs to this sample.
    src.PassFilledBuffer(s);
    std::lock_guard<std::mutex> g(lock);
    return returned.empty() ? 0xffffffffu : returned.back();
  }
  // The header sample, then every packet of a stream.
  void PushStream(const Bytes& wire, uint32_t headerSize, uint32_t packetSize) {
    Push(Bytes(wire.begin(), wire.begin() + headerSize));
    // Pushes whole packets only; a shorter rest at the end of the stream is left out.
    for (size_t at = headerSize; at + packetSize <= wire.size(); at += packetSize)
      Push(Bytes(wire.begin() + static_cast<long>(at), wire.begin() + static_cast<long>(at + packetSize)));
  }

  // The event code, and for stream parameters also the value, decides which structure data points
  // to: value 0 brings the audio record, value 2 the video record. The size must match that type,
  // because this many bytes are copied from the pointer.
  SE::SE_Result OperationComplete(EventCode code, uint32_t value, void* data) override {
    Event e{code, value, {}};
    size_t n = 0;
    if (code == SE_EVT_DECODERS_NEEDED) n = sizeof(SE_DemuxMediaParams);
    if (code == SE_EVT_STREAM_PARAMS && value == 0) n = sizeof(SE_DemuxAudioRecord);
    if ((code == SE_EVT_STREAM_PARAMS && value == 2) || code == SE_EVT_VIDEO_RECORD) n = sizeof(SE_DemuxVideoRecord);
    if (data && n) e.record.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
    std::lock_guard<std::mutex> g(lock);
    events.push_back(e);
    return 0;
  }
  // Returns copies in order of arrival, so the caller can go through them without holding the
  // lock.
  std::vector<Event> EventsOf(int32_t code) {
    std::lock_guard<std::mutex> g(lock);
    std::vector<Event> r;
    for (auto& e : events)
      if (e.code == code) r.push_back(e);
    return r;
  }
  template <class T>
  static T As(const Bytes& b) {
    // Copied byte by byte because a byte vector gives no guarantee of alignment for T. The vector
    // must hold at least sizeof(T) bytes.
    T t;
    std::memcpy(&t, b.data(), sizeof(T));
    return t;
  }
  // Samples with payload on a port (the header-only and end-of-stream samples left out).
  static std::vector<Got> Frames(const std::vector<Got>& all) {
    std::vector<Got> r;
    for (const auto& g : all)
      if (!g.eos && !g.data.empty()) r.push_back(g);
    return r;
  }
  uint32_t Param(SE_ME_TypeIndexE id) {
    // Stays 0 if the component writes nothing, so a comparison with a nonzero number also shows
    // that the parameter was answered.
    uint32_t v = 0;
    demux->GetParameter(id, 4, &v);
    return v;
  }

  // Guards the four lists below as well as got, held and holding of both decoder ports. Tests read
  // got without it only when no push is under way.
  std::mutex lock;
  std::condition_variable cond;
  std::vector<uint32_t> asked, returned;
  std::vector<Event> events;
  Upstream src;
  Downstream audio, video;
  // Declared after the ports, so it would be destroyed before them even without the explicit
  // Reset.
  SE_Ref<ISE_Component> demux;
  ISE_Port* in = nullptr;
  ISE_Port* aout = nullptr;
  ISE_Port* vout = nullptr;
};

// Builds an ASF header with video as stream 1, audio as stream 2 and, if binaryCrop is not
// negative, a binary stream 3 that carries the crop. The top and bottom crop are binaryCrop, left
// and right twice that: 4 gives 4, 4, 8 and 8. P is used for both the smallest and the largest
// packet size, which the component requires to be equal.
Bytes MakeHeader(uint16_t tag, const char* fourcc, uint32_t w = 160, uint32_t h = 120, int binaryCrop = -1,
                 uint32_t P = 200, size_t padTo = 0, bool withAudio = true) {
  std::vector<Bytes> objs{FileProps(100, P, P),
                          StreamProps(SE_ASFSTRUCTS::kse_asf_object_stream_type_video, 1, VideoData(w, h, fourcc))};
  if (withAudio) objs.push_back(StreamProps(SE_ASFSTRUCTS::kse_asf_object_stream_type_audio, 2, AudioData(tag, Fill(2, 1))));
  if (binaryCrop >= 0) {
    const uint8_t c = static_cast<uint8_t>(binaryCrop);
    objs.push_back(StreamProps(SE_ASFSTRUCTS::kse_asf_object_stream_type_binary, 3,
                               BinaryData(true, c, c, static_cast<uint8_t>(c * 2), static_cast<uint8_t>(c * 2))));
  }
  Bytes hdr = Header(objs);
  if (padTo > hdr.size()) {
    // An ASF object starts with 24 bytes, a 16-byte GUID and an 8-byte size, which count towards
    // the padding. padTo must therefore exceed the unpadded size by at least 24, or the
    // subtraction would wrap.
    objs.push_back(Obj(SE_ASFSTRUCTS::kse_asf_object_marker_guid, Bytes(padTo - hdr.size() - 24, 0)));
    hdr = Header(objs);
  }
  return hdr;
}

TEST(AsfDemuxComponent, AskForTheWholeHeaderThenPackets) {
  Rig r;
  ASSERT_TRUE(r.Attach());
  ASSERT_TRUE(r.Start());
  const uint32_t P = 200;
  Bytes h = MakeHeader(0x161, "WMV3", 160, 120, -1, P, 5050);
  ASSERT_EQ(h.size(), 5050u);  // a 5000-byte Header Object and the 50-byte preamble
  Bytes first(h.begin(), h.begin() + 1000);
  EXPECT_EQ(r.Push(first), 0u);                    // nothing consumed
  EXPECT_EQ(r.asked, (std::vector<uint32_t>{5050}));  // the header with the preamble
  // The header is offered again from its first byte, because the short sample was not consumed.
  EXPECT_EQ(r.Push(h), 5050u);
  // With the header read, the component switches its request to the packet size.
  EXPECT_EQ(r.asked.back(), P);
  auto roles = r.EventsOf(SE_EVT_DECODERS_NEEDED);
  ASSERT_EQ(roles.size(), 1u);
  auto params = Rig::As<SE_DemuxMediaParams>(roles[0].record);
  EXPECT_STREQ(params.audioRole, "wmadecoder");
  EXPECT_STREQ(params.videoRole, "wmvdecoder");
  auto stream = r.EventsOf(SE_EVT_STREAM_PARAMS);
  ASSERT_EQ(stream.size(), 2u);
  EXPECT_EQ(stream[0].value, 0u);
  EXPECT_EQ(stream[1].value, 2u);
  auto audio = Rig::As<SE_DemuxAudioRecord>(stream[0].record);
  EXPECT_EQ(audio.codec, 3);
  EXPECT_EQ(audio.samplesPerSec, 32000u);
  // The two extra bytes that MakeHeader gives the audio stream.
  EXPECT_EQ(audio.extraDataSize, 2);
  // Each port first gets a sample carrying only its record.
  ASSERT_EQ(r.audio.got.size(), 1u);
  EXPECT_TRUE(r.audio.got[0].headerChanged);
  EXPECT_EQ(r.audio.got[0].header.size(), sizeof(SE_DemuxAudioRecord));
  EXPECT_TRUE(r.audio.got[0].data.empty());
  ASSERT_EQ(r.video.got.size(), 1u);
  EXPECT_EQ(r.video.got[0].header.size(), sizeof(SE_DemuxVideoRecord));

  // The top bit of the stream byte marks a key frame: 0x81 is a key frame of stream 1, while 0x02
  // belongs to stream 2 without the mark.
  Bytes packet = Packet(P, {{0x81, 0, 0, Rep(10, 150), Fill(10, 1)}, {0x02, 0, 0, Rep(8, 150), Fill(8, 2)}});
  EXPECT_EQ(r.Push(packet), P);
  EXPECT_EQ(r.Push(Bytes(P - 1, 0)), P - 1);  // a sample of another size is ignored
  EXPECT_EQ(r.Push(packet, true), P);         // end of stream goes on to both ports
  auto v = r.video.got;
  // The record-only sample, one frame from each of the two good packets and the end-of-stream
  // sample. The packet of the wrong size added none.
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[1].data, Fill(10, 1));
  EXPECT_TRUE(v[1].sync);
  EXPECT_FALSE(v[1].headerChanged);  // the record went out already
  EXPECT_TRUE(v[3].eos);
  ASSERT_EQ(r.audio.got.size(), 4u);
  EXPECT_EQ(r.audio.got[1].data, Fill(8, 2));
  EXPECT_TRUE(r.audio.got[3].eos);
  EXPECT_EQ(r.EventsOf(SE_EVT_HEADER_UNPARSED).size(), 0u);
}

TEST(AsfDemuxComponent, DecoderRolesFollowTheStreams) {
  Rig r;
  ASSERT_TRUE(r.Attach());
  ASSERT_TRUE(r.Start());
  // All rows go through one Rig, so the changed flags compare each header with the row before it
  // and the order of the rows matters. The LATM row keeps the AAC decoder but still counts as
  // changed, since its format tag differs. In the last row the missing audio is itself reported as
  // a change.
  struct Case {
    const char* name;
    Bytes header;
    bool event;
    uint8_t audioPresent, audioChanged, videoChanged;
    const char* audioRole;
    const char* videoRole;
  };
  const Case cases[] = {
      {"WMA 2 and WMV3", MakeHeader(0x161, "WMV3"), true, 1, 1, 1, "wmadecoder", "wmvdecoder"},
      {"the same again", MakeHeader(0x161, "WMV3"), false, 1, 0, 0, "", ""},
      {"AAC and h264", MakeHeader(255, "h264"), true, 1, 1, 1, "aacdecoder", "h264decoder"},
      {"AAC (LATM tag), same video", MakeHeader(28781, "h264"), true, 1, 1, 0, "aacdecoder", "h264decoder"},
      {"unknown tag and H264 upper case: no decoders", MakeHeader(0x1234, "H264"), true, 1, 1, 1, "", ""},
      {"no audio any more", MakeHeader(0, "h264", 160, 120, -1, 200, 0, false), true, 0, 1, 1, "", "h264decoder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that each row sees only the events of its own header.
    r.events.clear();
    EXPECT_EQ(r.Push(c.header), c.header.size());
    auto ev = r.EventsOf(SE_EVT_DECODERS_NEEDED);
    // A repeated header must not raise the event, otherwise the receiver would be asked for
    // decoders it already has.
    ASSERT_EQ(ev.size(), c.event ? 1u : 0u);
    if (!c.event) continue;
    auto p = Rig::As<SE_DemuxMediaParams>(ev[0].record);
    EXPECT_EQ(p.audioPresent, c.audioPresent);
    EXPECT_EQ(p.audioChanged, c.audioChanged);
    EXPECT_EQ(p.videoChanged, c.videoChanged);
    EXPECT_EQ(p.videoPresent, 1);
    EXPECT_STREQ(p.audioRole, c.audioRole);
    EXPECT_STREQ(p.videoRole, c.videoRole);
  }
}

TEST(AsfDemuxComponent, DisplayRectangle) {
  struct Case {
    const char* name;
    uint32_t w, h;
    int crop;  // top and bottom crop; left and right are twice it (-1: no binary stream)
    uint32_t x, y, vw, vh;
  };
  // With a crop the offsets are the left and top values and both sides come off the size: 352 - 8
  // - 8 = 336 and 240 - 4 - 4 = 232. When the crop exceeds the picture, the offsets stay as given
  // and the size stops at 0 instead of wrapping around.
  const Case cases[] = {
      {"352x240 without a binary stream", 352, 240, -1, 0, 0, 352, 234},
      {"352x240 cropped 4, 4, 8, 8", 352, 240, 4, 8, 4, 336, 232},
      {"640x480 without", 640, 480, -1, 0, 0, 640, 464},
      {"720x576 without", 720, 576, -1, 0, 0, 720, 576},
      {"a picture of 4 rows", 8, 4, -1, 0, 0, 8, 0},
      {"crop larger than the picture", 16, 8, 100, 200, 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Rig for each row, so that every header is the first one its component sees.
    Rig r;
    ASSERT_TRUE(r.Attach());
    ASSERT_TRUE(r.Start());
    Bytes h = MakeHeader(255, "h264", c.w, c.h, c.crop);
    r.Push(h);
    auto ev = r.EventsOf(SE_EVT_STREAM_PARAMS);
    ASSERT_EQ(ev.size(), 2u);
    // The audio record is reported first, the video record second.
    auto v = Rig::As<SE_DemuxVideoRecord>(ev[1].record);
    EXPECT_EQ(v.kind, 1u);
    EXPECT_EQ(v.codec, 2u);
    EXPECT_EQ(v.videoPresent, 1u);
    EXPECT_EQ(v.xOffset, c.x);
    EXPECT_EQ(v.yOffset, c.y);
    EXPECT_EQ(v.visibleWidth, c.vw);
    EXPECT_EQ(v.visibleHeight, c.vh);
  }
}

TEST(AsfDemuxComponent, AControlBlockChangesTheVideoRecord) {
  Rig r;
  ASSERT_TRUE(r.Attach());
  ASSERT_TRUE(r.Start());
  const uint32_t P = 200;
  // A crop of 0 still declares the binary stream, to which the control blocks below are sent.
  r.Push(MakeHeader(255, "h264", 160, 120, 0, P));
  Bytes block{2};  // item flags: a control block
  // Equals the number of bytes after it: four of block flags and one control byte.
  Put16(block, 5);
  Put32(block, 1);   // block flags: the control byte only
  block.push_back(0);  // video absent
  r.Push(Packet(P, {{0x83, 0, 0, Rep(static_cast<uint32_t>(block.size()), 150), block}}));
  // A new object number and a later time, but the same content: only a real change may raise the
  // event.
  r.Push(Packet(P, {{0x83, 1, 0, Rep(static_cast<uint32_t>(block.size()), 160), block}}));  // the same: nothing
  auto ev = r.EventsOf(SE_EVT_VIDEO_RECORD);
  ASSERT_EQ(ev.size(), 1u);
  auto v = Rig::As<SE_DemuxVideoRecord>(ev[0].record);
  EXPECT_EQ(v.kind, 2u);
  EXPECT_EQ(v.videoPresent, 0u);
  // The block carried no aspect values, so both stay 0.
  EXPECT_EQ(v.aspectWidth, 0u);
  EXPECT_EQ(v.aspectHeight, 0u);
  // The next video frame carries the changed record.
  r.Push(Packet(P, {{0x81, 0, 0, Rep(10, 170), Fill(10, 1)}}));
  auto frames = Rig::Frames(r.video.got);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].headerChanged);
  // Kind 1 is the record made from the header, kind 2 the one changed by a control block.
  EXPECT_EQ(Rig::As<SE_DemuxVideoRecord>(frames[0].header).kind, 2u);
}

// After a flush, frames of both streams are dropped until a video key frame arrives, so that
// decoding does not resume on a frame that needs earlier ones.
TEST(AsfDemuxComponent, AfterAFlushOnlyAVideoSyncPointEndsTheDrop) {
  Rig r;
  ASSERT_TRUE(r.Attach());
  ASSERT_TRUE(r.Start());
  const uint32_t P = 200;
  r.Push(MakeHeader(255, "h264", 160, 120, -1, P));
  r.Push(Packet(P, {{0x81, 0, 0, Rep(10, 150), Fill(10, 1)}, {0x02, 0, 0, Rep(8, 150), Fill(8, 1)}}));
  EXPECT_EQ(r.demux->HandleCommand(SE_CMD_FLUSH), 0);
  // Stream byte 0x01 has no key mark, so this video frame is dropped, and the audio beside it as
  // well.
  r.Push(Packet(P, {{0x01, 1, 0, Rep(10, 180), Fill(10, 2)}, {0x02, 1, 0, Rep(8, 180), Fill(8, 2)}}));
  // The key frame stands first in the packet and ends the drop in time for the audio behind it to
  // pass.
  r.Push(Packet(P, {{0x81, 2, 0, Rep(10, 210), Fill(10, 3)}, {0x02, 2, 0, Rep(8, 210), Fill(8, 3)}}));
  std::vector<Bytes> v, a;
  for (auto& g : Rig::Frames(r.video.got)) v.push_back(g.data);
  for (auto& g : Rig::Frames(r.audio.got)) a.push_back(g.data);
  EXPECT_EQ(v, (std::vector<Bytes>{Fill(10, 1), Fill(10, 3)}));
  EXPECT_EQ(a, (std::vector<Bytes>{Fill(8, 1), Fill(8, 3)}));
}

TEST(AsfDemuxComponent, HeadersThatCannotBeReadRaiseEvent14) {
  struct Case {
    const char* name;
    Bytes first;
    uint32_t returned;
  };
  Bytes huge = MakeHeader(255, "h264");
  // A Header Object size that needs more than the receive ring holds.
  Bytes hugeSize = huge;
  // Bytes 16 to 23 hold the object's size, lowest byte first, after the 16-byte GUID. Setting
  // these three to 00 00 02 gives 0x20000, or 131072 bytes, before the preamble is added.
  hugeSize[16] = 0x00;
  hugeSize[17] = 0x00;
  hugeSize[18] = 0x02;  // 128 KiB
  // The smallest packet size is 200 and the largest 300, but the component only reads streams with
  // a fixed packet size.
  Bytes unequal = Header({FileProps(100, 200, 300),
                          StreamProps(SE_ASFSTRUCTS::kse_asf_object_stream_type_video, 1, VideoData(8, 8, "h264"))});
  const Case cases[] = {
      {"larger than the ring", Bytes(hugeSize.begin(), hugeSize.begin() + 1000 > hugeSize.end() ? hugeSize.end() : hugeSize.begin() + 1000), 0},
      {"packet sizes differ", unequal, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    ASSERT_TRUE(r.Attach());
    ASSERT_TRUE(r.Start());
    const uint32_t back = r.Push(c.first);
    // This differs from a header that is merely incomplete, which comes back with length 0 to be
    // offered again.
    EXPECT_EQ(back, c.first.size());  // consumed: the source moves on
    auto ev = r.EventsOf(SE_EVT_HEADER_UNPARSED);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].value, 0u);
    // No larger sample may be requested for a header that is given up.
    EXPECT_TRUE(r.asked.empty());
  }
}

TEST(AsfDemuxComponent, BufferingDurationSizesThePortsSamples) {
  Rig r;
  ASSERT_TRUE(r.Attach());
  // The requirements are read without starting the Rig, because they can be inspected before any
  // samples are allocated.
  SE_ME_BufferReqts a, v;
  r.aout->GetParameter(SE_ME_BUFFER_REQTS, sizeof(a), &a);
  r.vout->GetParameter(SE_ME_BUFFER_REQTS, sizeof(v), &v);
  EXPECT_EQ(a.count, 170u);
  EXPECT_EQ(a.size, 1536u);
  EXPECT_EQ(a.headerSize, 152u);
  EXPECT_EQ(v.count, 150u);
  EXPECT_EQ(v.size, 40960u);
  EXPECT_EQ(v.headerSize, 192u);
  // A buffering duration replaces the defaults of both ports: audio goes from 170 samples of 1536
  // bytes to 225 of 1066, video from 150 of 40960 to 225 of 26200.
  uint32_t d = 5000;
  EXPECT_EQ(r.demux->SetParameter(SE_ME_BUFFER_LEVEL, 4, &d), 0);
  r.aout->GetParameter(SE_ME_BUFFER_REQTS, sizeof(a), &a);
  r.vout->GetParameter(SE_ME_BUFFER_REQTS, sizeof(v), &v);
  EXPECT_EQ(a.count, 225u);
  EXPECT_EQ(a.size, 1066u);
  EXPECT_EQ(v.count, 225u);
  EXPECT_EQ(v.size, 26200u);
  EXPECT_EQ(r.Param(SE_ME_BUFFER_LEVEL), 5000u);
  d = 1;  // too short for one sample a second: still one sample
  r.demux->SetParameter(SE_ME_BUFFER_LEVEL, 4, &d);
  r.aout->GetParameter(SE_ME_BUFFER_REQTS, sizeof(a), &a);
  EXPECT_EQ(a.count, 1u);
  EXPECT_GE(a.size, 1u);
  uint32_t n = 7;
  // A count set on the port replaces the computed one, and the refused call without data after it
  // must leave the 7 in place.
  EXPECT_EQ(r.aout->SetParameter(SE_ME_DEMUX_AUDIO_COUNT, 4, &n), 0);
  EXPECT_EQ(r.aout->SetParameter(SE_ME_DEMUX_AUDIO_COUNT, 4, nullptr), SE::SE_ME_FAIL);
  r.aout->GetParameter(SE_ME_BUFFER_REQTS, sizeof(a), &a);
  EXPECT_EQ(a.count, 7u);
  // Starts as a non-null dummy so that the test can see GetPort set it to null for an unknown
  // port.
  ISE_Port* none = reinterpret_cast<ISE_Port*>(1);
  EXPECT_EQ(r.demux->GetPort(3, &none), SE_UAL::SE_UAL_FAIL);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(r.demux->HandleCommand(static_cast<SE_ME_Command>(9)), SE::SE_ME_FAIL);
}

// A fixture re-muxed by the peers' writer, four times over (8 s), through the component: every frame
// arrives on its port, and the statistics come out of it.
TEST(AsfDemuxComponent, AFixtureStreamThroughTheComponent) {
  SE_Test::TempDir dir;
  Variant v;
  ASSERT_TRUE(MakeVariant(dir.Path(), "rep", R"({"file":"h264_aac","repeat":4})", v));
  // The second pass leaves the audio port open: video and its statistics must not depend on an
  // audio decoder being there.
  for (bool audioConnected : {true, false}) {
    SCOPED_TRACE(audioConnected);
    Rig r;
    ASSERT_TRUE(r.Attach(audioConnected));
    ASSERT_TRUE(r.Start());
    r.PushStream(v.wire, v.headerSize, v.packetSize);
    auto video = Rig::Frames(r.video.got);
    auto expVideo = v.Of(v.video);
    ASSERT_EQ(video.size(), expVideo.size());
    // Starts at 1 because the demultiplexer puts the codec-private bytes in front of the first
    // video frame, which then differs from the frame in the file.
    for (size_t i = 1; i < video.size(); ++i) EXPECT_EQ(video[i].data, expVideo[i].data) << i;
    EXPECT_TRUE(video[0].sync);
    if (audioConnected) {
      auto audio = Rig::Frames(r.audio.got);
      auto expAudio = v.Of(v.audio);
      ASSERT_EQ(audio.size(), expAudio.size());
      for (size_t i = 0; i < audio.size(); ++i) EXPECT_EQ(audio[i].data, expAudio[i].data) << i;
      EXPECT_NEAR(r.Param(SE_ME_DEMUX_AUDIO_KBPS), 32, 8);
    }
    EXPECT_NEAR(r.Param(SE_ME_DEMUX_FRAME_RATE), 1500, 100);
    EXPECT_NEAR(r.Param(SE_ME_DEMUX_KEY_INTERVAL), 1000, 70);
    EXPECT_GT(r.Param(SE_ME_DEMUX_VIDEO_KBPS), 0u);
    EXPECT_GT(r.Param(SE_ME_DEMUX_KILOBYTES), 0u);
    // Starts at a value other than the expected 0, so the check only passes if the component
    // writes its answer.
    uint8_t binary = 9;
    r.demux->GetParameter(SE_ME_DEMUX_BINARY_PRESENT, 1, &binary);
    EXPECT_EQ(binary, 0);
  }
}

// A decrypter handed over while the component runs is used from the next sample on.
TEST(AsfDemuxComponent, AnAesStreamWithTheDecrypterHandedOver) {
  SE_Test::TempDir dir;
  auto d = SE_Ref<ISE_Decrypter>::Adopt(ISE_DecrypterEx::Create(4, 0));
  auto hs = SE_QueryInterface<ISE_HandShake>(d.Get(), SE_IID::HandShake);
  const uint8_t dev[16] = {7}, seed[16] = {8};
  hs->Init(nullptr, nullptr);
  // The session must be started before the key is read, since the stream is then encrypted with
  // that key.
  hs->StartSession(dev, 5, seed);
  ISE_CryptoProp* prop = nullptr;
  ASSERT_GE(d->GetCryptoProp(&prop), 0);
  const std::string key = Hex(static_cast<CSE_StreamCryptoProp*>(prop)->Key(), 16);
  // The key has been copied into a string by now, so the reference from GetCryptoProp can go.
  prop->ReleaseRef();
  Variant v;
  ASSERT_TRUE(MakeVariant(dir.Path(), "aes", R"({"file":"wmv2_wma2"})", v, 4, key));
  Rig r;
  ASSERT_TRUE(r.Attach());
  ASSERT_TRUE(r.Start());
  // The parameter is passed as an untyped pointer, so the cast fixes which interface the address
  // stands for; the receiver has to read it as the same one.
  EXPECT_EQ(r.demux->SetParameter(SE_ME_DEMUX_DECRYPTER, 0, static_cast<ISE_BaseEx*>(d.Get())), 0);
  r.PushStream(v.wire, v.headerSize, v.packetSize);
  auto audio = Rig::Frames(r.audio.got);
  auto exp = v.Of(v.audio);
  ASSERT_EQ(audio.size(), exp.size());
  // Equal bytes show that the payloads were really decrypted, which a count of frames would not.
  for (size_t i = 0; i < audio.size(); ++i) EXPECT_EQ(audio[i].data, exp[i].data) << i;
  EXPECT_EQ(Rig::Frames(r.video.got).size(), v.Of(v.video).size());
}

// A stop while the source's thread waits for a free video sample (the decoder holds them all) lets it go.
TEST(AsfDemuxComponent, AStopReleasesAThreadWaitingForASample) {
  SE_Test::TempDir dir;
  Variant v;
  ASSERT_TRUE(MakeVariant(dir.Path(), "hold", R"({"file":"h264_only"})", v));
  Rig r;
  ASSERT_TRUE(r.Attach());
  // With only two video samples, the record-only sample and the first frame use them all up, and
  // the next frame has to wait.
  uint32_t count = 2;
  r.vout->SetParameter(SE_ME_DEMUX_VIDEO_COUNT, 4, &count);
  ASSERT_TRUE(r.Start());
  r.video.holding = true;
  auto pushing = std::async(std::launch::async, [&] { r.PushStream(v.wire, v.headerSize, v.packetSize); });
  {
    std::unique_lock<std::mutex> g(r.lock);
    // Both samples are in the decoder's hands from here on, so the pushing thread can get no
    // further than the next video frame.
    ASSERT_TRUE(r.cond.wait_for(g, 10s, [&] { return r.video.held.size() >= 2; }));
  }
  EXPECT_EQ(pushing.wait_for(200ms), std::future_status::timeout);  // waiting for a sample
  // The held samples are still not returned, so only the stop itself can wake the waiting thread.
  r.demux->HandleCommand(SE_CMD_STOP);
  EXPECT_EQ(pushing.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(r.demux->GetState(), SE_STATE_STOPPED);
}

// The real network source reads the stream from a receive ring and drives the demultiplexer on its thread.
TEST(AsfDemuxComponent, BehindTheNetworkSourceReadingARing) {
  SE_Test::TempDir dir;
  Variant v;
  ASSERT_TRUE(MakeVariant(dir.Path(), "ring", R"({"file":"h264_aac"})", v));
  auto ring = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>::Adopt(SE_UAL::ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(128 * 1024));
  ASSERT_TRUE(ring);
  Rig r;
  ASSERT_TRUE(r.Attach());
  // The source's own events are not under test; the demultiplexer still reports to the Rig.
  struct NoEvents : ISE_ComponentEvents {
    SE::SE_Result OperationComplete(EventCode, uint32_t, void*) override { return 0; }
  } quiet;
  auto source = SE_Ref<ISE_Component>::Adopt(SE_TBSource::CreateComponent(&quiet));
  ASSERT_TRUE(source);
  ISE_Port* out = nullptr;
  source->GetPort(0, &out);
  r.in->Disconnect();
  r.src.Disconnect();
  out->Connect(r.in);
  r.in->Connect(out);
  ASSERT_EQ(source->SetParameter(SE_ME_DATA_BUFFER, 4, ring.Get()), 0);
  ASSERT_EQ(out->AllocateBuffer(), 0);
  ASSERT_EQ(r.aout->AllocateBuffer(), 0);
  ASSERT_EQ(r.vout->AllocateBuffer(), 0);
  r.audio.Start();
  r.video.Start();
  // The demultiplexer runs before the source does, so the first sample from the ring finds it
  // ready.
  r.demux->HandleCommand(SE_CMD_PREPARE);
  r.demux->HandleCommand(SE_CMD_RUN);
  source->HandleCommand(SE_CMD_PREPARE);
  source->HandleCommand(SE_CMD_RUN);
  std::thread writer([&] {
    size_t done = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (done < v.wire.size() && std::chrono::steady_clock::now() < until) {
      // The ring may take fewer bytes than offered, or none when it is full, so the position moves
      // by what was accepted. Pieces of 7000 bytes need not end at packet borders, which leaves it
      // to the source to cut the stream to the sizes asked for.
      const uint32_t n = ring->SE_Write(v.wire.data() + done, static_cast<uint32_t>(std::min<size_t>(v.wire.size() - done, 7000)));
      done += n;
      if (!n) std::this_thread::sleep_for(1ms);
    }
  });
  const size_t want = v.Of(v.video).size();
  {
    std::unique_lock<std::mutex> g(r.lock);
    // The condition is evaluated with the lock held, which makes it valid to read got while the
    // source's thread is still delivering.
    EXPECT_TRUE(r.cond.wait_for(g, 20s, [&] { return Rig::Frames(r.video.got).size() >= want; }));
  }
  // The writer gives up after 20 seconds, so this join returns even if nothing empties the ring.
  writer.join();
  // The source stops first, so its thread no longer pushes samples when the demultiplexer is
  // stopped.
  source->HandleCommand(SE_CMD_STOP);
  r.demux->HandleCommand(SE_CMD_STOP);
  // source is destroyed before the Rig, so the link is cut here on both sides; otherwise the Rig's
  // input would still point to a port that is gone.
  out->Disconnect();
  r.in->Disconnect();
  EXPECT_EQ(Rig::Frames(r.video.got).size(), want);
  EXPECT_EQ(Rig::Frames(r.audio.got).size(), v.Of(v.audio).size());
}

}  // namespace

namespace {

// A chain rebuilt once the header named the decoders: the decoders connected after the header get the
// stream's record with their first frame.
TEST(AsfDemuxComponent, DecodersConnectedAfterTheHeaderGetTheRecordWithTheFirstFrame) {
  SE_Test::TempDir dir;
  Variant v;
  ASSERT_TRUE(MakeVariant(dir.Path(), "late", R"({"file":"h264_aac"})", v));
  Rig r;
  // Neither decoder is linked, so Start allocates no samples for the two output ports.
  ASSERT_TRUE(r.Attach(false, false));
  ASSERT_TRUE(r.Start());
  r.Push(Bytes(v.wire.begin(), v.wire.begin() + v.headerSize));
  // The header must name the decoders even while nothing is connected, because the rebuild depends
  // on this event.
  ASSERT_EQ(r.EventsOf(SE_EVT_DECODERS_NEEDED).size(), 1u);
  // Now the rebuild connects both decoders.
  r.aout->Connect(&r.audio);
  r.audio.Connect(r.aout);
  r.vout->Connect(&r.video);
  r.video.Connect(r.vout);
  // Makes up for the allocations that Start skipped; frames need samples on both ports.
  ASSERT_EQ(r.aout->AllocateBuffer(), 0);
  ASSERT_EQ(r.vout->AllocateBuffer(), 0);
  r.audio.Start();
  r.video.Start();
  for (size_t at = v.headerSize; at + v.packetSize <= v.wire.size(); at += v.packetSize)
    r.Push(Bytes(v.wire.begin() + static_cast<long>(at), v.wire.begin() + static_cast<long>(at + v.packetSize)));
  auto audio = Rig::Frames(r.audio.got);
  auto video = Rig::Frames(r.video.got);
  ASSERT_FALSE(audio.empty());
  ASSERT_FALSE(video.empty());
  // Holds the records of both streams in spite of its name: entry 0 is audio, entry 1 video.
  const auto audioRecord = r.EventsOf(SE_EVT_STREAM_PARAMS);
  ASSERT_GE(audioRecord.size(), 2u);
  EXPECT_TRUE(audio[0].headerChanged);
  // The late decoder must see exactly the bytes reported with the event, although the header
  // itself is not sent again.
  EXPECT_EQ(audio[0].header, audioRecord[0].record);
  EXPECT_TRUE(video[0].headerChanged);
  EXPECT_EQ(video[0].header, audioRecord[1].record);
  // The record goes out once; later frames must not make the decoder believe the format has
  // changed again.
  for (size_t i = 1; i < audio.size(); ++i) EXPECT_FALSE(audio[i].headerChanged) << i;
  for (size_t i = 1; i < video.size(); ++i) EXPECT_FALSE(video[i].headerChanged) << i;
}

}  // namespace
