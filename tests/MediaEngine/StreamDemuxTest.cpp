// A stream started on a device-simulator session, read from the stream session's ring and demultiplexed by
// the ASF parser with the stream session's own decrypter: the frames are the clear frames of the fixture,
// for TEA on frames and AES on whole packets.
#include <gtest/gtest.h>

#include "AsfTestSupport.h"
#include "MediaEngine/Components/AsfDemux.h"
#include "MediaEngine/MediaSample.h"
#include "Stream/StreamSessionSupport.h"

namespace {

using SE_DEMUXSTRUCTS::_teStreamType;

// Hands out plain samples and keeps every frame that comes back complete, per stream number.
class FrameRecorder final : public SE_DEMUX::ISE_AsfDemuxObserver {
 public:
  ISE_MediaSample* GetMediaSample(uint32_t size, _teStreamType type, uint32_t) override {
    if (type == SE_DEMUXSTRUCTS::kStreamBinary) size = 1024;
    auto s = SE_Ref<CMediaSample>::Adopt(new CMediaSample(size ? size : 1, 0));
    m_pool.push_back(s);
    return s.Get();
  }
  void OnDemuxEvent(SE_DEMUX::_teDemuxEvent, void*) override {}
  void OnDemuxNewSample(ISE_MediaSample* s, _teStreamType, uint32_t stream, uint8_t success) override {
    if (!success) return;
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    frames[stream].push_back(p ? SE_AsfTest::Bytes(p, p + s->GetActualDataLength()) : SE_AsfTest::Bytes());
  }
  std::map<uint32_t, std::vector<SE_AsfTest::Bytes>> frames;

 private:
  std::vector<SE_Ref<CMediaSample>> m_pool;
};

class StreamDemuxTest : public SE_StreamTest::StreamFixture {};

TEST_F(StreamDemuxTest, RingDemultiplexesToTheClearFramesWithTheStreamsDecrypter) {
  struct Case {
    const char* name;
    const char* config;
    int scheme;
  };
  const Case cases[] = {
      {"TEA on audio frames and video key frames", R"({"caps":{"asf_encryption":1}})", 1},
      {"AES-128-ECB on whole packets", R"({"caps":{"asf_encryption":4}})", 4},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device closes at the end, so the whole stream reaches the ring (the last bytes of a stream held
    // open would wait for a read's minimum).
    OpenWithStream("h264_aac", R"(,"at_end":"close")", c.config);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Start(), SE::SE_TB_OK);
    ASSERT_EQ(StreamNumber(SE_TBStreamProp::Scheme), static_cast<uint32_t>(c.scheme));
    SE_AsfTest::Variant v;
    ASSERT_TRUE(SE_AsfTest::MakeVariant(m_dir.Path(), "demux" + std::to_string(index++), R"({"file":"h264_aac"})", v,
                                        c.scheme, SimStreamKey()));
    SE_AsfTest::Bytes ring = ReadRing(v.wire.size());
    ASSERT_EQ(ring.size(), v.wire.size());

    CSE_SMValue d;
    ASSERT_EQ(m_stream->SE_GetProperty(SE_TBStreamProp::Decrypter, d), SE::SE_TB_OK);
    ASSERT_NE(d.GetBase(), nullptr);
    FrameRecorder rec;
    SE_Ref<SE_DEMUX::CAsfDemux> demux = SE_Ref<SE_DEMUX::CAsfDemux>::Adopt(SE_DEMUX::CAsfDemux::Create(&rec));
    demux->SetDecrypter(d.GetBase());
    uint32_t size = 0, offset = 0;
    ASSERT_TRUE(SE_DEMUX::ISE_AsfDemux::CheckForHeader(ring.data(), static_cast<uint32_t>(ring.size()), size, offset, 1));
    ASSERT_EQ(demux->Init(ring.data(), size, 0), SE::SE_ASF_OK);
    const uint32_t P = demux->GetDataPacketSize();
    for (size_t at = size; at + P <= ring.size(); at += P)
      EXPECT_EQ(demux->DemuxPacket(ring.data() + at, P), SE::SE_ASF_OK);
    for (uint32_t stream : {v.audio, v.video}) {
      SCOPED_TRACE(stream);
      const auto expected = v.Of(stream);
      const auto& got = rec.frames[stream];
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        // The first H.264 frame may come with the codec's set-up data in front.
        if (i == 0 && stream == v.video && got[i].size() > expected[i].data.size())
          EXPECT_TRUE(std::equal(expected[i].data.rbegin(), expected[i].data.rend(), got[i].rbegin()));
        else
          EXPECT_TRUE(got[i] == expected[i].data) << "frame " << i;
      }
    }
    demux->Uninitialize();
    EXPECT_EQ(Stop(), SE::SE_TB_OK);
    TearDown();
    LibraryFixture::SetUp();
    m_sink = SE_Ref<SE_TBTest::EventSink>(new SE_TBTest::EventSink);
  }
}

}  // namespace
