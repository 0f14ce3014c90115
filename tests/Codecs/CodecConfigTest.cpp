// Reading the format descriptions: records from headers of any length, the codec choice, the AAC config.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/ComponentFactory.h"
#include "UAL/Desc.h"

using namespace SE_Codecs;

// Checks the helpers that turn stream headers into decoder settings, using hand-written bytes and
// records with no media files. Records are read from buffers of differing lengths, codec codes and
// tags are mapped to decoder kinds, and AAC configs are parsed from literal bytes, then built and
// parsed back. The last test looks up each decoder by role in the component factory, creates it by
// the name found there and probes its ports.
TEST(CodecConfig, RecordsFromHeadersOfAnyLength) {
  SE_ME_VideoStreamRecord full;
  full.kind = 1;
  full.width = 640;
  full.extraDataSize = 9000;  // more than the record holds
  full.secondControlFlag = 7;
  // The 50 trailing 0xAB bytes stand past the record, so the longer case shows that surplus input
  // leaves the fields unchanged.
  std::vector<uint8_t> bytes(sizeof(full) + 50, 0xAB);
  std::memcpy(bytes.data(), &full, sizeof(full));
  struct Case {
    const char* name;
    uint32_t length;
    uint32_t width;
    uint32_t secondControlFlag;
  };
  const Case cases[] = {{"whole", sizeof(full), 640, 7},
                        {"longer: cut", static_cast<uint32_t>(bytes.size()), 640, 7},
                        {"shorter: the rest zero", 12, 640, 0},
                        {"empty", 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_ME_VideoStreamRecord r;
    // A stale value: height must read back as 0 even for an empty header, so the reader has to
    // overwrite the whole record, not just the bytes supplied.
    r.height = 99;
    ASSERT_TRUE(ReadVideoRecord(bytes.data(), c.length, r));
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, 0u);
    EXPECT_EQ(r.secondControlFlag, c.secondControlFlag);
  }
  SE_ME_VideoStreamRecord r;
  ASSERT_TRUE(ReadVideoRecord(bytes.data(), sizeof(full), r));
  // The stored size stays 9000 as the header claimed; the helper caps it at the 128 bytes the
  // record can hold, so copy lengths must come from it and not from extraDataSize.
  EXPECT_EQ(VideoExtraBytes(r), 128u);
  EXPECT_FALSE(ReadVideoRecord(nullptr, 10, r));
  SE_ME_AudioStreamRecord a;
  a.extraDataSize = 3;
  EXPECT_EQ(AudioExtraBytes(a), 3u);
  a.extraDataSize = 200;
  EXPECT_EQ(AudioExtraBytes(a), 128u);
}

TEST(CodecConfig, CodecChoiceByCodeAndTag) {
  EXPECT_EQ(WmvKindOf(FourCC('W', 'M', 'V', '1')), SE_WmvKind::WMV1);
  EXPECT_EQ(WmvKindOf(FourCC('W', 'M', 'V', '2')), SE_WmvKind::WMV2);
  EXPECT_EQ(WmvKindOf(FourCC('W', 'M', 'V', '3')), SE_WmvKind::WMV3);
  EXPECT_EQ(WmvKindOf(1), SE_WmvKind::WMV3);  // the demultiplexer's "not H.264"
  EXPECT_EQ(WmaTagOf(0x160), 0x160);
  EXPECT_EQ(WmaTagOf(0x161), 0x161);
  EXPECT_EQ(WmaTagOf(3), 0x161);
  EXPECT_TRUE(PictureSizeOk(1, 1));
  EXPECT_TRUE(PictureSizeOk(4096, 4096));
  EXPECT_FALSE(PictureSizeOk(0, 240));
  EXPECT_FALSE(PictureSizeOk(4097, 240));
}

TEST(CodecConfig, AacConfigs) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    uint32_t objectType, rate, channelConfig;
    // 1 when SBR is signalled, 0 when it is signalled absent, -1 when the config says nothing
    // about it.
    int32_t sbr;
  };
  // Fields are packed from the top bit: 5 bits object type, 4 bits rate index, 4 bits channel
  // config. 0x11 0x90 is 00010 0011 0010, giving type 2, index 3 (48000 Hz) and config 2. Index 15
  // puts a 24-bit rate next, here 0x00BB80 = 48000. Type 31 escapes to 32 plus the next 6 bits.
  const Case cases[] = {
      {"LC 32 kHz mono, SBR signalled absent", {0x12, 0x88, 0x56, 0xE5, 0x00}, true, 2, 32000, 1, 0},
      {"LC 48 kHz stereo", {0x11, 0x90}, true, 2, 48000, 2, -1},
      {"LC with an explicit rate", {0x17, 0x80, 0x5D, 0xC0, 0x10}, true, 2, 48000, 2, -1},
      {"explicit SBR: core object type follows", {0x2B, 0x11, 0x88, 0x00}, true, 2, 24000, 2, 1},
      {"escaped object type", {0xF8, 0x06, 0x40}, true, 32 + 0, 48000, 2, -1},
      {"rate index 13 does not exist", {0x16, 0x90}, false, 0, 0, 0, -1},
      {"cut short", {0x12}, false, 0, 0, 0, -1},
      {"empty", {}, false, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_AacConfig cfg;
    // An empty vector's data() may be null, so a real address is passed and the refusal comes from
    // the zero length.
    const uint8_t dummy = 0;
    ASSERT_EQ(ParseAacConfig(c.bytes.empty() ? &dummy : c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), cfg), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(cfg.objectType, c.objectType);
    EXPECT_EQ(cfg.sampleRate, c.rate);
    EXPECT_EQ(cfg.channelConfig, c.channelConfig);
    EXPECT_EQ(cfg.sbr, c.sbr);
  }
}

TEST(CodecConfig, BuiltAacConfigsReadBack) {
  struct Case {
    uint32_t rate, channels;
  };
  // 12345 Hz has no rate index and must travel as an explicit 24-bit rate; 8 channels map to
  // config 7, so count and config differ.
  const Case cases[] = {{48000, 2}, {32000, 1}, {44100, 6}, {12345, 2}, {96000, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    uint8_t buf[8];
    const uint32_t config = AacChannelConfigFor(c.channels);
    ASSERT_NE(config, 0u);
    const uint32_t n = BuildAacLcConfig(c.rate, config, buf);
    ASSERT_GT(n, 0u);
    SE_AacConfig cfg;
    ASSERT_TRUE(ParseAacConfig(buf, n, cfg));
    EXPECT_EQ(cfg.objectType, 2u);
    EXPECT_EQ(cfg.sampleRate, c.rate);
    EXPECT_EQ(AacChannelsOf(cfg.channelConfig), c.channels);
    EXPECT_EQ(cfg.sbr, 0);
  }
  uint8_t buf[8];
  EXPECT_EQ(BuildAacLcConfig(0, 2, buf), 0u);
  // The second argument is a channel config, not a channel count, so 8 is refused here although 8
  // channels are accepted above.
  EXPECT_EQ(BuildAacLcConfig(48000, 8, buf), 0u);
  EXPECT_EQ(AacChannelConfigFor(7), 0u);
}

TEST(CodecConfig, FactoryMakesEveryDecoder) {
  struct Case {
    const char* name;
    const char* role;
  };
  const Case cases[] = {{"SE_TatvikAACDecoder", "aacdecoder"},
                        {"SE_WMADecoder", "wmadecoder"},
                        {"SE_TatvikH264Decoder", "h264decoder"},
                        {"SE_WMVDecoder", "wmvdecoder"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t count = 0;
    // Room for two names, while exactly one component may claim the role.
    CSE_UAL_Desc8 names[2];
    CSE_ComponentFactory::SE_GetComponentsOfRole(CSE_UAL_Desc8(c.role), count, names, 2);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(names[0].Data(), c.name);
    ISE_Component* component = nullptr;
    ASSERT_EQ(CSE_ComponentFactory::SE_CreateComponent(CSE_UAL_Desc8(c.name), &component, nullptr), 0);
    ASSERT_NE(component, nullptr);
    ISE_Port* in = nullptr;
    ISE_Port* out = nullptr;
    EXPECT_EQ(component->GetPort(0, &in), 0);
    EXPECT_EQ(component->GetPort(1, &out), 0);
    EXPECT_NE(component->GetPort(2, &out), 0);
    component->ReleaseRef();
  }
}
