// The WMV decoder component and its adapter on streams made by the ffmpeg program, pictures checked against
// the ffmpeg program's own decode. No WMV3 encoder exists here: the WMV3 path is checked as far as the
// sequence header opening the decoder with the right profile and size; WMV7 and WMV8 content runs through
// the same component code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "CodecFixtures.h"
#include "MediaEngine/Codecs/LibavSupport.h"
#include "MediaEngine/Codecs/Upscale.h"
#include "MediaEngine/Codecs/WMVDecoder.h"

using namespace SE_Test;

namespace {

void WaitEos(ComponentHarness& h) {
  for (int spins = 0; spins < 500; ++spins) {
    auto outs = h.Outputs();
    if (!outs.empty() && outs.back().eos) return;
    h.WaitOutputs(outs.size() + 1, std::chrono::milliseconds(20));
  }
}

// Feeds a fixture's whole video (end of stream on the last frame) through a WMV decoder.
std::vector<HarnessSample> DecodeAll(const AsfFixture& fx, bool split, std::vector<std::vector<uint8_t>>* planes = nullptr) {
  ComponentHarness h;
  if (!h.Attach(SE_WMVDecoder::CreateComponent(&h), 0, 1)) return {};
  std::optional<ComponentHarness::ConsumerScope> consumerScope;
  if (split) {
    uint8_t on = 1;
    h.Component()->SetParameter(SE_ME_SPLIT_BUFFER, 1, &on);
    // Split pictures live in the sample's planes: copy them out while the sample is here.
    consumerScope.emplace(h.SetConsumer([planes](ISE_MediaSample* s) {
      uint8_t* p = nullptr;
      s->GetPointer(&p);
      if (!planes || !p || !s->GetActualDataLength()) return;
      SplitBuffers r;
      std::memcpy(&r, p, sizeof(r));
      std::vector<uint8_t> pic;
      for (uint32_t y = 0; y < r.height; ++y) {
        pic.insert(pic.end(), r.plane1 + y * r.width1 * 2, r.plane1 + (y + 1) * r.width1 * 2);
        if (r.plane2) pic.insert(pic.end(), r.plane2 + y * r.width2 * 2, r.plane2 + (y + 1) * r.width2 * 2);
      }
      planes->push_back(std::move(pic));
    }));
  }
  if (!h.Start()) return {};
  EXPECT_GE(PushHeader(h, VideoRecordOf(*fx.Stream(1))), 0);
  const auto frames = fx.FramesOf(1);
  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_GE(PushSample(h, frames[i].data, frames[i].pts, frames[i].pts, nullptr, 0, i + 1 == frames.size()), 0);
  WaitEos(h);
  return h.Outputs();
}

struct WmvHandle {
  void* h = nullptr;
  ~WmvHandle() {
    if (h) wmvdec_SM_API_Delete(h);
  }
};

}  // namespace

TEST(WmvDecoder, PicturesMatchTheIndependentDecode) {
  struct Case {
    const char* fixture;
    uint32_t width, height;
  };
  const Case cases[] = {{"wmv2_wma2", 160, 120}, {"wmv1_only", 160, 120}, {"wmv2_320", 320, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    AsfFixture fx;
    ASSERT_TRUE(LoadFixture(c.fixture, fx));
    const auto ref = ReferenceDecode(fx.path, "rgb565",
                                     {"-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb565le"});
    const size_t picBytes = static_cast<size_t>(c.width) * c.height * 2;
    ASSERT_FALSE(ref.empty());
    const auto outs = DecodeAll(fx, false);
    ASSERT_FALSE(outs.empty());
    // The first output carries the format: kind 1, the size, colour format 0, the record's bit count.
    ASSERT_TRUE(outs[0].headerChanged);
    SE_ME_VideoFormatHeader hdr;
    ASSERT_EQ(outs[0].header.size(), sizeof(hdr));
    std::memcpy(&hdr, outs[0].header.data(), sizeof(hdr));
    EXPECT_EQ(hdr.flags, 1u);
    EXPECT_EQ(hdr.width, c.width);
    EXPECT_EQ(hdr.height, c.height);
    EXPECT_EQ(hdr.colourFormat, SE_ME_COLOUR_RGB565);
    EXPECT_EQ(hdr.bitCount, 24u);
    EXPECT_TRUE(outs[0].data.empty());  // the header-only input passes it on an empty output
    std::vector<const HarnessSample*> pics;
    for (const auto& o : outs)
      if (!o.data.empty()) pics.push_back(&o);
    ASSERT_EQ(pics.size(), ref.size() / picBytes);
    const auto frames = fx.FramesOf(1);
    for (size_t i = 0; i < pics.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(pics[i]->data.size(), picBytes);
      EXPECT_LE(MaxRgb565Diff(pics[i]->data.data(), ref.data() + i * picBytes, picBytes / 2), 8);
      EXPECT_EQ(pics[i]->start, frames[i].pts);
    }
    EXPECT_TRUE(outs.back().eos);
  }
}

TEST(WmvDecoder, SplitModeWritesTheColumnsIntoTwoPlanes) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("wmv2_320", fx));
  const auto plain = DecodeAll(fx, false);
  std::vector<std::vector<uint8_t>> planes;
  const auto split = DecodeAll(fx, true, &planes);
  std::vector<const HarnessSample*> pics;
  for (const auto& o : plain)
    if (!o.data.empty()) pics.push_back(&o);
  ASSERT_EQ(planes.size(), pics.size());
  for (size_t i = 0; i < pics.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(planes[i], pics[i]->data);  // plane 1 columns 0-255, plane 2 columns 256-319, row by row
  }
}

TEST(WmvDecoder, ControlBlockHeaderKeepsTheDecoder) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("wmv2_wma2", fx));
  const auto ref = ReferenceDecode(fx.path, "rgb565",
                                   {"-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb565le"});
  const auto frames = fx.FramesOf(1);
  ComponentHarness h;
  SE_ME_VideoStreamRecord record;
  ASSERT_NO_FATAL_FAILURE(StartVideoOnKeyFrame(h, SE_WMVDecoder::CreateComponent(&h), fx, record));
  SE_ME_VideoStreamRecord block = ControlBlockOf(record, 4, 3, 1);
  block.width = 999;  // not read for kind 2
  ASSERT_GE(PushSample(h, {}, 0, 0, &block, sizeof(block)), 0);
  // A delta frame decodes only with the decoder's state from the key frame.
  ASSERT_GE(PushSample(h, frames[1].data, frames[1].pts, frames[1].pts), 0);
  ASSERT_TRUE(h.WaitOutputs(4));
  const auto outs = h.Outputs();
  SE_ME_VideoFormatHeader hdr;
  std::memcpy(&hdr, outs[2].header.data(), sizeof(hdr));
  EXPECT_TRUE(outs[2].headerChanged);
  EXPECT_EQ(hdr.flags, 2u);
  EXPECT_EQ(hdr.aspectWidth, 4);
  EXPECT_EQ(hdr.width, 160u);
  ASSERT_EQ(outs[3].data.size(), 160u * 120u * 2u);
  EXPECT_LE(MaxRgb565Diff(outs[3].data.data(), ref.data() + 160 * 120 * 2, 160 * 120), 8);
}

TEST(WmvDecoder, DamagedFramesSendNoPicture) {
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("wmv2_wma2", fx));
  const auto frames = fx.FramesOf(1);
  ComponentHarness h;
  ASSERT_TRUE(h.Attach(SE_WMVDecoder::CreateComponent(&h), 0, 1));
  ASSERT_TRUE(h.Start());
  ASSERT_GE(PushHeader(h, VideoRecordOf(*fx.Stream(1))), 0);
  ASSERT_GE(PushSample(h, {0x00, 0x01}, 5, 5), 0);                         // cut short
  ASSERT_GE(PushSample(h, std::vector<uint8_t>(3000, 0xFF), 6, 6), 0);     // garbage
  ASSERT_GE(PushSample(h, frames[0].data, frames[0].pts, frames[0].pts, nullptr, 0, true), 0);
  WaitEos(h);
  const auto outs = h.Outputs();
  ASSERT_EQ(outs.size(), 4u);
  EXPECT_TRUE(outs[1].data.empty());
  EXPECT_TRUE(outs[2].data.empty());
  EXPECT_EQ(outs[3].data.size(), 160u * 120u * 2u);  // decoding goes on with the next key frame
}

TEST(WmvDecoder, SequenceHeaderOpensWmv3WithItsProfileAndSize) {
  const uint8_t mainProfile[4] = {0x4C, 0x69, 0xC0, 0x88};  // the component's default record
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    uint32_t width, height;
    bool opens;
    int32_t profile;
  };
  const Case cases[] = {
      {"main profile", {mainProfile, mainProfile + 4}, 320, 240, true, 1},
      {"main profile, size from the record", {mainProfile, mainProfile + 4}, 176, 144, true, 1},
      {"no sequence header", {}, 320, 240, false, -1},
      {"advanced profile in a simple/main header", {0xC0, 0x00, 0x00, 0x00}, 320, 240, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_WMVInitRecord init;
    init.width = c.width;
    init.height = c.height;
    init.fourcc = SE_Codecs::FourCC('W', 'M', 'V', '3');
    init.sequenceHeader = c.header.data();
    init.sequenceHeaderLength = static_cast<uint32_t>(c.header.size());
    init.alloc = &std::malloc;
    init.free = &std::free;
    WmvHandle d;
    d.h = wmvdec_SM_API_create(&init);
    ASSERT_NE(d.h, nullptr);
    EXPECT_EQ(wmvdec_SM_API_Init(&d.h, &init) == 0, c.opens);
    if (!c.opens) continue;
    SE_WMVStreamInfo info;
    ASSERT_EQ(wmvdec_SM_API_GetStreamInfo(d.h, &info), 0);
    EXPECT_EQ(info.fourcc, SE_Codecs::FourCC('W', 'M', 'V', '3'));
    EXPECT_EQ(info.profile, c.profile);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
  }
  SE_WMVInitRecord init;
  init.width = 320;
  init.height = 240;
  init.alloc = &std::malloc;
  init.free = &std::free;
  init.outputFormat = 4;
  WmvHandle d;
  d.h = wmvdec_SM_API_create(&init);
  ASSERT_NE(d.h, nullptr);
  EXPECT_EQ(wmvdec_SM_API_Init(&d.h, &init), 5);  // output formats above 3
}

TEST(WmvDecoder, SmallFramesAreEnlargedForA320x240Picture) {
  // A 160 x 120 WMV 8 stream decoded for a 320 x 240 picture goes through Tavra_Upscale: the result is
  // the enlargement of the frame as the ffmpeg program decodes it (3-byte pixels), packed to RGB565.
  AsfFixture fx;
  ASSERT_TRUE(LoadFixture("wmv2_wma2", fx));
  const auto ref = ReferenceDecode(fx.path, "bgr24",
                                   {"-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr24"});
  ASSERT_GE(ref.size(), 160u * 120u * 3u);
  const auto frames = fx.FramesOf(1);
  const SE_ME_VideoStreamRecord record = VideoRecordOf(*fx.Stream(1));
  SE_WMVInitRecord init;
  init.width = 160;
  init.height = 120;
  init.fourcc = record.codec;
  init.sequenceHeader = record.extraData;
  init.sequenceHeaderLength = record.extraDataSize;
  init.alloc = &std::malloc;
  init.free = &std::free;
  WmvHandle d;
  d.h = wmvdec_SM_API_create(&init);
  ASSERT_NE(d.h, nullptr);
  ASSERT_EQ(wmvdec_SM_API_Init(&d.h, &init), 0);
  std::vector<uint8_t> staging(kWMVStagingBytes), out(320 * 240 * 2);
  SE_WMVAdapterRecord rec;
  rec.input = frames[0].data.data();
  rec.inputLength = static_cast<uint32_t>(frames[0].data.size());
  rec.output = out.data();
  rec.outputSize = static_cast<uint32_t>(out.size());
  rec.width = 320;
  rec.height = 240;
  rec.staging = staging.data();
  ASSERT_EQ(wmvdec_SM_API_Decode(d.h, &rec), 0);
  EXPECT_EQ(rec.flags & 1u, 1u);  // a key frame
  ASSERT_EQ(wmvdec_SM_API_GetOutput(d.h, &rec), 0);
  EXPECT_NE(wmvdec_SM_API_GetOutput(d.h, &rec), 0);  // a picture is handed out once
  std::vector<uint8_t> enlarged(SE_Codecs::kUpscaleDstBytes), expected(320 * 240 * 2);
  Tavra_Upscale(ref.data(), enlarged.data(), 160, 120, 320, 240);
  SE_Codecs::PackBgr24To565(enlarged.data(), SE_Codecs::kUpscaleDstStride, 240, expected.data(), 320, nullptr, 0);
  EXPECT_EQ(out, expected);
}
