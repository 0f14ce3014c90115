// The H.264 decoder component on real streams made by the ffmpeg program, fed frame by frame as the
// demultiplexer would, its pictures checked against the ffmpeg program's own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>

#include "CodecFixtures.h"
#include "MediaEngine/Codecs/H264Decoder.h"
#include "MediaEngine/Components/VideoRenderer.h"

using namespace SE_Test;

namespace {

SE_ME_VideoFormatHeader HeaderOf(const HarnessSample& s) {
  SE_ME_VideoFormatHeader h;
  if (s.header.size() >= sizeof(h)) std::memcpy(&h, s.header.data(), sizeof(h));
  return h;
}

struct H264Run {
  std::vector<HarnessSample> outputs;
  std::vector<HarnessEvent> events;
};

// Feeds the header and every frame of a fixture's video (end of stream on the last) and collects one
// output per frame plus the late pictures of the drain.
H264Run Decode(const AsfFixture& fx, bool legacy, size_t frameLimit = SIZE_MAX,
               const std::function<std::vector<uint8_t>(size_t, const std::vector<uint8_t>&)>& edit = nullptr,
               const std::vector<uint32_t>* times = nullptr) {
  H264Run run;
  ComponentHarness h;
  if (!h.Attach(SE_TatvikH264Decoder::CreateComponent(&h), 0, 1)) return run;
  if (legacy) {
    int any = 1;
    h.Component()->SetParameter(SE_TatvikH264Decoder::kLegacyMode, 4, &any);
  }
  if (!h.Start()) return run;
  const SE_ME_VideoStreamRecord record = VideoRecordOf(*fx.Stream(1));
  EXPECT_GE(PushHeader(h, record), 0);
  const auto frames = fx.FramesOf(1);
  const size_t n = std::min(frames.size(), frameLimit);
  for (size_t i = 0; i < n; ++i) {
    const auto bytes = edit ? edit(i, frames[i].data) : frames[i].data;
    const uint32_t t = times && i < times->size() ? (*times)[i] : frames[i].pts;
    EXPECT_GE(PushSample(h, bytes, t, t, nullptr, 0, i + 1 == n), 0);
  }
  // One output for the header, one per frame; the end-of-stream one comes last.
  EXPECT_TRUE(h.WaitOutputs(n + 1));
  for (int spins = 0; spins < 500; ++spins) {
    auto outs = h.Outputs();
    if (!outs.empty() && outs.back().eos) break;
    h.WaitOutputs(outs.size() + 1, std::chrono::milliseconds(20));
  }
  run.outputs = h.Outputs();
  run.events = h.Events();
  return run;
}

std::vector<const HarnessSample*> Pictures(const H264Run& run) {
  std::vector<const HarnessSample*> p;
  for (const auto& o : run.outputs)
    if (!o.data.empty()) p.push_back(&o);
  return p;
}

}  // namespace

TEST(H264Decoder, OutputFormatFollowsTheOutputMode) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("h264_only", fx));
  struct Case {
    const char* name;
    bool legacy;
    uint32_t bytesPerPixel;
    uint32_t colourFormat;
  };
  const Case cases[] = {{"mode 16 gives BGRA", false, 4, SE_ME_COLOUR_BGRA},
                        {"legacy gives RGB565 reported as 6", true, 2, SE_ME_COLOUR_RGB565_LEGACY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const H264Run run = Decode(fx, c.legacy, 3);
    ASSERT_FALSE(run.outputs.empty());
    const HarnessSample& first = run.outputs.front();
    ASSERT_TRUE(first.headerChanged);
    ASSERT_EQ(first.header.size(), sizeof(SE_ME_VideoFormatHeader));
    const SE_ME_VideoFormatHeader hdr = HeaderOf(first);
    EXPECT_EQ(hdr.flags, 1u);
    EXPECT_EQ(hdr.width, 160u);
    EXPECT_EQ(hdr.height, 120u);
    EXPECT_EQ(hdr.colourFormat, c.colourFormat);
    const auto pics = Pictures(run);
    ASSERT_FALSE(pics.empty());
    EXPECT_EQ(pics[0]->data.size(), 160u * 120u * c.bytesPerPixel);
    // Events 3 (0) then 3 (1), once each for one header.
    std::vector<uint32_t> streamEvents;
    for (const auto& e : run.events)
      if (e.code == SE_EVT_STREAM_PARAMS) streamEvents.push_back(e.value);
    EXPECT_EQ(streamEvents, (std::vector<uint32_t>{0, 1}));
  }
}

TEST(H264Decoder, PicturesMatchTheIndependentDecode) {
  struct Case {
    const char* fixture;
    uint32_t width, height;
    size_t reorderDepth;  // frames the decoder holds back (the stream's B-frames)
  };
  const Case cases[] = {{"h264_only", 160, 120, 0}, {"h264_bframes", 320, 240, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    AsfFixture fx;
    ASSERT_TRUE(LoadFixture(c.fixture, fx));
    const auto ref = ReferenceDecode(fx.path, "bgra",
                                     {"-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra"});
    const size_t picBytes = static_cast<size_t>(c.width) * c.height * 4;
    ASSERT_FALSE(ref.empty());
    ASSERT_EQ(ref.size() % picBytes, 0u);
    const H264Run run = Decode(fx, false);
    const auto pics = Pictures(run);
    // Every picture the independent decode gives, the late ones included (end-of-stream drain).
    ASSERT_EQ(pics.size(), ref.size() / picBytes);
    ASSERT_TRUE(run.outputs.back().eos);
    std::vector<uint32_t> times;
    for (size_t i = 0; i < pics.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(pics[i]->data.size(), picBytes);
      EXPECT_GE(Psnr(pics[i]->data.data(), ref.data() + i * picBytes, picBytes), 40.0);
      EXPECT_EQ(pics[i]->stop, pics[i]->start + 1);
      times.push_back(pics[i]->start);
    }
    // The ffmpeg program's ASF writer stores decoding times. Each picture has its presentation time: the
    // time of the frame that many frames after it in decoding order, where the reordering that B-frames
    // need releases it; so the times rise in output order. The pictures the end of stream releases follow
    // the last one a frame's step apart.
    std::vector<uint32_t> inputTimes;
    for (const auto& f : fx.FramesOf(1)) inputTimes.push_back(f.pts);
    ASSERT_EQ(inputTimes.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
      SCOPED_TRACE(i);
      if (i + c.reorderDepth < inputTimes.size()) {
        EXPECT_EQ(times[i], inputTimes[i + c.reorderDepth]);
      } else {
        EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), 1000.0 / 15, 1.0);
      }
    }
  }
}

// The same B-frame stream with presentation times at input (each frame's own, reordered with the frames, as
// a stream muxed that way carries them): each picture keeps its own frame's time, so the pictures come out
// with the same rising times as from the decoding times the file stores.
TEST(H264Decoder, PresentationTimesAtInputStayWithTheirPictures) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("h264_bframes", fx));
  const auto frames = fx.FramesOf(1);
  // The ffmpeg program's decode order of each picture in output order.
  const std::string orderFile = fx.path + ".order.ref";
  ASSERT_TRUE(MakeOnce(orderFile, {"ffprobe", "-hide_banner", "-loglevel", "error", "-select_streams", "v:0",
                                   "-show_entries", "frame=coded_picture_number", "-of", "csv=p=0", "-o", "@OUT@",
                                   fx.path}));
  std::vector<size_t> decodeIndex;
  {
    std::ifstream in(orderFile);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) decodeIndex.push_back(static_cast<size_t>(std::stoul(line)));
  }
  ASSERT_EQ(decodeIndex.size(), frames.size());
  const H264Run fileRun = Decode(fx, false);
  const auto fromFile = Pictures(fileRun);
  ASSERT_EQ(fromFile.size(), frames.size());
  std::vector<uint32_t> presentation(frames.size(), 0);
  for (size_t i = 0; i < fromFile.size(); ++i) {
    ASSERT_LT(decodeIndex[i], presentation.size());
    presentation[decodeIndex[i]] = fromFile[i]->start;
  }
  ASSERT_FALSE(std::is_sorted(presentation.begin(), presentation.end())) << "no frame is reordered";

  const H264Run run = Decode(fx, false, SIZE_MAX, nullptr, &presentation);
  const auto pics = Pictures(run);
  ASSERT_EQ(pics.size(), fromFile.size());
  for (size_t i = 0; i < pics.size(); ++i) EXPECT_EQ(pics[i]->start, fromFile[i]->start) << i;
}

// A stream with B-frames as the ffmpeg program writes it (-bf 2), decoded and handed to the video renderer
// whose clock stands at each picture's presentation slot in turn (the first picture's time plus one frame
// interval per picture): every decoded picture is drawn, none is dropped as late or held as early.
TEST(H264Decoder, EveryPictureOfABFrameStreamIsPresented) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("h264_bframes", fx));
  const H264Run run = Decode(fx, false);
  const auto pics = Pictures(run);
  ASSERT_EQ(pics.size(), fx.FramesOf(1).size());
  ASSERT_FALSE(run.outputs.empty());
  ASSERT_TRUE(run.outputs.front().headerChanged);

  // The clock: a picture's offset from the current slot.
  class SlotClock final : public ISE_Port {
   public:
    std::atomic<int64_t> now{0};
    SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) override {
      if (id != SE_ME_CLOCK_MEDIA_TIME || !data) return SE::SE_ME_FAIL;
      auto* r = static_cast<SE_ME_MediaClockType*>(data);
      r->offset = static_cast<int32_t>(static_cast<int64_t>(r->sampleTime) - now.load());
      return 0;
    }
    SE::SE_Result SetParameter(SE_ME_TypeIndexE, uint32_t, void*) override { return 0; }
    SE::SE_Result Connect(ISE_Port*) override { return 0; }
    SE::SE_Result Disconnect() override { return 0; }
    SE::SE_Result AllocateBuffer() override { return 0; }
    SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer&) override { return 0; }
    SE::SE_Result EmptyThisBuffer(ISE_MediaSample*) override { return 0; }
    SE::SE_Result FillThisBuffer(ISE_MediaSample*) override { return 0; }
  } clock;
  struct Screen {
    std::atomic<uint32_t> draws{0};
    static void OnDraw(void* user, uint32_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*) {
      ++static_cast<Screen*>(user)->draws;
    }
    static void OnAspect(void*, float, float, float, float, _SE_Rect, uint8_t, uint32_t) {}
  } screen;

  ComponentHarness h(SE_ME_BufferReqts{14, 64, 48, 1, 0}, cInputBufferReqts);
  ASSERT_TRUE(h.Attach(SE_VideoRenderer::CreateComponent(&h), 0, -1));
  ISE_Port* clockPort = nullptr;
  ASSERT_EQ(h.Component()->GetPort(1, &clockPort), 0);
  ASSERT_TRUE(h.Start());
  clockPort->Connect(&clock);
  SE_VideoData window;
  window.mDrawFunctionPtr = &Screen::OnDraw;
  window.mSetAspectRatioFuncPtr = &Screen::OnAspect;
  window.mUserInfo = &screen;
  ASSERT_EQ(h.Component()->SetParameter(SE_ME_VIDEO_DATA, sizeof(window), &window), 0);
  auto* renderer = static_cast<SE_VideoRenderer*>(h.Component());

  const std::vector<uint8_t>& header = run.outputs.front().header;
  for (size_t i = 0; i < pics.size(); ++i) {
    ISE_MediaSample* s = h.SourcePort().GetFreeBufferWithin(10000);
    ASSERT_NE(s, nullptr);
    const std::vector<uint8_t>& bytes = pics[i]->data;
    if (bytes.size() > s->GetSize()) s->ReallocateBuffer(static_cast<uint32_t>(bytes.size()));
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    std::memcpy(p, bytes.data(), bytes.size());
    s->SetActualDataLength(static_cast<int32_t>(bytes.size()));
    uint32_t start = pics[i]->start;
    uint32_t stop = pics[i]->stop;
    s->SetTime(&start, &stop);
    if (i == 0) {
      s->SetHeader(header.data(), static_cast<uint32_t>(header.size()));
      s->SetHeaderChanged();
    }
    ASSERT_EQ(h.SourcePort().PassFilledBuffer(s), SE::SE_ME_TAKEN);
    clock.now = static_cast<int64_t>(pics[0]->start) + static_cast<int64_t>(std::llround(i * 1000.0 / 15));
    renderer->TimerCallBack();
  }
  EXPECT_EQ(renderer->DroppedCount(), 0u);
  EXPECT_EQ(screen.draws.load(), pics.size()) << "dropped " << renderer->DroppedCount();
  h.Stop();
  clockPort->Disconnect();
}

TEST(H264Decoder, DamagedFramesGiveEmptyOutputsAndDecodingGoesOn) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("h264_only", fx));
  const size_t n = fx.FramesOf(1).size();
  // Frame 3 cut to a few garbage bytes, frame 4 emptied of everything but its first byte.
  const H264Run run = Decode(fx, false, SIZE_MAX, [](size_t i, const std::vector<uint8_t>& d) {
    if (i == 3) return std::vector<uint8_t>{0x00, 0x00, 0x01, 0x65, 0xff, 0x13, 0x37};
    if (i == 4) return std::vector<uint8_t>(d.begin(), d.begin() + 1);
    return d;
  });
  // One output per input plus the header's: nothing stalls.
  ASSERT_EQ(run.outputs.size(), n + 1);
  const auto pics = Pictures(run);
  EXPECT_GE(pics.size(), 15u);  // the second group of pictures decodes after its key frame
  for (const auto& o : run.outputs)
    if (o.data.empty()) {
      EXPECT_EQ(o.start, 0u);  // an output without a picture carries no times
    }
}

TEST(H264Decoder, ControlBlockHeaderChangesAspectOnlyAndKeepsTheDecoder) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("h264_only", fx));
  const auto frames = fx.FramesOf(1);
  ComponentHarness h;
  SE_ME_VideoStreamRecord record;
  ASSERT_NO_FATAL_FAILURE(StartVideoOnKeyFrame(h, SE_TatvikH264Decoder::CreateComponent(&h), fx, record));
  const SE_ME_VideoStreamRecord block = ControlBlockOf(record, 16, 9, 0);
  // The control block's header rides on the next frame, a delta frame that only decodes with the
  // decoder's state from the key frame.
  ASSERT_GE(PushSample(h, frames[1].data, frames[1].pts, frames[1].pts, &block, sizeof(block)), 0);
  ASSERT_TRUE(h.WaitOutputs(3));
  const auto outs = h.Outputs();
  const SE_ME_VideoFormatHeader hdr = HeaderOf(outs[2]);
  EXPECT_TRUE(outs[2].headerChanged);
  EXPECT_EQ(hdr.flags, 2u);
  EXPECT_EQ(hdr.aspectWidth, 16);
  EXPECT_EQ(hdr.aspectHeight, 9);
  EXPECT_EQ(hdr.videoPresent, 0);
  EXPECT_EQ(hdr.width, 160u);
  EXPECT_EQ(hdr.colourFormat, SE_ME_COLOUR_BGRA);
  EXPECT_EQ(outs[2].data.size(), 160u * 120u * 4u);  // still decoding
  EXPECT_EQ(h.EventCount(SE_EVT_STREAM_PARAMS), 3u);  // 3 (0), 3 (1), and 3 (1) for the new header only
}

TEST(H264Decoder, RecordsOutsideTheBoundsGiveNoPictures) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("h264_only", fx));
  const auto frames = fx.FramesOf(1);
  struct Case {
    const char* name;
    uint32_t width, height, extra;
  };
  const Case cases[] = {{"zero width", 0, 120, 36}, {"huge", 100000, 100000, 36}, {"extra beyond the record", 160, 120, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentHarness h;
    ASSERT_TRUE(h.Attach(SE_TatvikH264Decoder::CreateComponent(&h), 0, 1));
    ASSERT_TRUE(h.Start());
    SE_ME_VideoStreamRecord record = VideoRecordOf(*fx.Stream(1));
    record.width = c.width;
    record.height = c.height;
    record.extraDataSize = c.extra;
    ASSERT_GE(PushHeader(h, record), 0);
    for (size_t i = 0; i < 3; ++i) ASSERT_GE(PushSample(h, frames[i].data, frames[i].pts, frames[i].pts), 0);
    ASSERT_TRUE(h.WaitOutputs(4));
    size_t pictures = 0;
    for (const auto& o : h.Outputs()) pictures += !o.data.empty();
    if (c.width == 160) {
      EXPECT_GT(pictures, 0u);  // the extra data is cut to the record; the frames carry their own sets
    } else {
      EXPECT_EQ(pictures, 0u);
    }
  }
}

TEST(H264Decoder, ParametersReadAndReplaceTheRecord) {
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(SE_TatvikH264Decoder::CreateComponent(&h), 0, 1));
  SE_ME_VideoStreamRecord r;
  ASSERT_EQ(h.Component()->GetParameter(SE_TatvikH264Decoder::kGetVideoRecord, sizeof(r), &r), 0);
  EXPECT_EQ(r.width, 320u);
  EXPECT_EQ(r.height, 240u);
  EXPECT_EQ(r.bitCount, 24);
  EXPECT_EQ(r.formatDataSize, 44u);
  EXPECT_EQ(r.codec, SE_Codecs::FourCC('h', '2', '6', '4'));
  r.width = 640;
  ASSERT_EQ(h.Component()->SetParameter(SE_TatvikH264Decoder::kSetVideoRecord, sizeof(r), &r), 0);
  SE_ME_VideoStreamRecord back;
  h.Component()->GetParameter(SE_TatvikH264Decoder::kGetVideoRecord, sizeof(back), &back);
  EXPECT_EQ(back.width, 640u);
  EXPECT_LT(h.Component()->GetParameter(SE_TatvikH264Decoder::kGetVideoRecord, 8, &back), 0);  // too small
}
