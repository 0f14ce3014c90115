// Encode parameters: the property table, message 181 per video codec choice and device feature (the
// device's capabilities stored from a crafted capability reply), and message 213 without a configuration
// service and with configured WAN records.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Config/ConfigService.h"
#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "SM/ExecContext.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Session/TBEncodeParams.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILLibrary.h"
#include "TBIL/DeviceSessionSupport.h"
#include "TBIL/TBTestSupport.h"
#include "support/HttpLayer.h"
#include "support/TempDir.h"

namespace {

namespace EP = SE_TBEncodeProp;
using Bytes = std::vector<uint8_t>;

// A capability record of a resolution: the mask, then six words (the bit-rate cap is the second value after
// the mask, the codec bits the third).
struct Res {
  uint32_t mask;
  uint32_t cap;
  uint32_t codecs;
};

// An extended-form (1007) capability reply with words A and B, the ASF encryption word, resolution records
// and one 32000 Hz audio record {32000, second word, third word}.
Bytes Caps(uint32_t a, uint32_t b, const std::vector<Res>& res, uint32_t audio2, uint32_t audio3, uint32_t asf = 0) {
  // The payload is a 96-byte fixed part, 28 bytes per resolution record (seven words) and one
  // 24-byte audio record, after the 32-byte header. The zero fill matters: words that are not
  // stored below are sent as 0. With one record the payload is 96 + 28 + 24 = 148 bytes.
  Bytes m(32 + 96 + 28 * res.size() + 24, 0);
  uint8_t* p = m.data() + 32;
  uint32_t resMask = 0;
  // The fixed part announces the union of the record masks, so a resolution given in res is both
  // announced and backed by a record. Masks 0x1 and 0x10 give 0x11.
  for (const Res& r : res) resMask |= r.mask;
  SE_StoreLE32(p + 0, 0x2 | 0x4 | 0x40 | 0x400 | 0x800 | 0x2000 | 0x4000);
  SE_StoreLE32(p + 12, a);
  SE_StoreLE32(p + 16, b);
  SE_StoreLE32(p + 32, asf);
  SE_StoreLE32(p + 56, resMask);
  // Offsets in this form count from the field that holds them, not from the payload start. The
  // records begin at 96 and this field sits at 64, so it holds 32.
  SE_StoreLE32(p + 64, 96 - 64);
  SE_StoreLE32(p + 72, 1);
  // The audio record follows the last resolution record, so its place depends on res.size(). With
  // three records it is at 96 + 84 = 180, and the field at 80 holds 100. Anything inserted between
  // the two must move both this value and the buffer size.
  const uint32_t audioAt = 96 + 28 * static_cast<uint32_t>(res.size());
  SE_StoreLE32(p + 80, audioAt - 80);
  for (size_t i = 0; i < res.size(); ++i) {
    uint8_t* r = p + 96 + 28 * i;
    SE_StoreLE32(r, res[i].mask);
    SE_StoreLE32(r + 8, res[i].cap);
    SE_StoreLE32(r + 12, res[i].codecs);
  }
  SE_StoreLE32(p + audioAt, 32000);
  SE_StoreLE32(p + audioAt + 4, audio2);
  SE_StoreLE32(p + audioAt + 8, audio3);
  _tsSMTL_MsgHeader h;
  h.type = 1007;
  // The length word counts the payload alone, so the 32 header bytes are taken off.
  h.lengthWord = static_cast<uint32_t>(m.size() - 32);
  SE_WriteMsgHeader(h, m.data());
  return m;
}

// An identity reply (109) of product number product.
Bytes Identity(uint32_t product) {
  Bytes m(32 + 120, 0);
  // The product number takes three bytes, highest first, unlike the little-endian words of the
  // capability reply. Product 16 gives 0, 0, 16; bits above the 24th are dropped.
  m[32 + 115] = static_cast<uint8_t>(product >> 16);
  m[32 + 116] = static_cast<uint8_t>(product >> 8);
  m[32 + 117] = static_cast<uint8_t>(product);
  _tsSMTL_MsgHeader h;
  h.type = 109;
  h.lengthWord = 120;
  SE_WriteMsgHeader(h, m.data());
  return m;
}

constexpr uint32_t kBitH264 = 1u << 28;       // word B: feature 40
constexpr uint32_t kBitDisplay = 1u << 7;      // word B: feature 28
constexpr uint32_t kBitHlsOpt213 = 1u << 18;   // word B: feature 31

// Shared by both suites below. Device() builds a session view from crafted replies, and m_devices
// keeps each view until TearDown, so a test may let its own reference go at any point.
class EncodeParamsTest : public SE_TBTest::LibraryFixture {
 protected:
  // A device session of its own (no connection) seen with a configuration that holds product and caps, made
  // for the session as its open makes one.
  SE_Ref<SE_TBTest::SessionView> Device(uint32_t product, const Bytes& caps, const char* address = nullptr) {
    SE_Ref<CSE_TBDevice> session =
        SE_Ref<CSE_TBDevice>::Adopt(CSE_TBDevice::SE_Create(m_context.Get(), m_tbil.Get()));
    EXPECT_TRUE(session);
    // The local session reference ends when Device returns. From then on the session lives through
    // the configuration assigned next, so a view without one could not be used by the tests.
    SE_Ref<SE_TBTest::SessionView> d(new SE_TBTest::SessionView(session.Get()));
    d->config = SE_Ref<CSE_TBConfig>::Adopt(CSE_TBConfig::SE_Create(session.Get()));
    EXPECT_TRUE(d->config);
    const Bytes id = Identity(product);
    d->config->SE_CopyIdentity(id.data(), static_cast<uint32_t>(id.size()));
    d->config->SE_CopyCaps(caps.data(), static_cast<uint32_t>(caps.size()), 1);
    if (address) d->SE_SetProperty(202, CSE_SMValue(CSE_UAL_Desc16(address)));
    m_devices.push_back(d);
    return d;
  }
  void TearDown() override {
    // Each view holds its configuration, which holds its session.
    m_devices.clear();
    // The sessions were created from the base fixture's context and library, so they are released
    // before the base takes those down.
    SE_TBTest::LibraryFixture::TearDown();
  }
  std::vector<SE_Ref<SE_TBTest::SessionView>> m_devices;
  // A failed read marks the test as failed but does not stop it; the caller then compares whatever
  // the value converts to, so look at the first failure reported.
  static uint32_t Get(ISE_SMPropSet* p, int32_t id) {
    CSE_SMValue v;
    EXPECT_EQ(p->SE_GetProperty(id, v), SE::SE_TB_OK);
    return static_cast<uint32_t>(v);
  }
};

TEST_F(EncodeParamsTest, PropertyTable) {
  auto e = SE_Ref<CSE_TBEncodeParams>::Adopt(CSE_TBEncodeParams::SE_Create());
  // The rows run in order on one object, so they are steps rather than separate cases. An accepted
  // value stays in place while later rows are refused.
  struct Case {
    int32_t id;
    CSE_SMValue value;
    SE::SE_Result result;
  };
  const Case cases[] = {
      {EP::VideoBitRate, CSE_SMValue(64u), SE::SE_TB_OK},
      {EP::VideoBitRate, CSE_SMValue(63u), SE::SE_TB_FAIL},
      {EP::VideoBitRate, CSE_SMValue(25601u), SE::SE_TB_FAIL},
      {EP::Quality, CSE_SMValue(101u), SE::SE_TB_FAIL},
      {EP::FrameRate, CSE_SMValue(0u), SE::SE_TB_FAIL},
      {EP::SecondRate, CSE_SMValue(30u), SE::SE_TB_OK},
      {EP::Flag3015, CSE_SMValue(2u), SE::SE_TB_FAIL},
      {EP::Flag3016, CSE_SMValue(CSE_UAL_Desc8("1")), SE::SE_TB_FAIL},
      {EP::EffectiveVideoCodec, CSE_SMValue(1u), SE::SE_TB_FAIL},
      {EP::MarigoldMode, CSE_SMValue(1u), SE::SE_TB_FAIL},
      {4000, CSE_SMValue(1u), SE::SE_TB_UNKNOWN_PROPERTY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(e->SE_SetProperty(c.id, c.value), c.result);
  }
  // 64 was accepted before 63 and 25601 were refused, so reading 64 here shows that a refused set
  // leaves the stored value alone.
  EXPECT_EQ(Get(e.Get(), EP::VideoBitRate), 64u);
  EXPECT_EQ(Get(e.Get(), EP::SecondRate), 30u);
  // Taking the flag also clears it. The two accepted sets above are reported as one change, and
  // the second call finds nothing new.
  EXPECT_EQ(e->SE_TakeChanged(), 1);
  EXPECT_EQ(e->SE_TakeChanged(), 0);
  // The codec choice is copied to the effective choice.
  ASSERT_EQ(e->SE_SetProperty(EP::VideoCodec, CSE_SMValue(4u)), SE::SE_TB_OK);
  EXPECT_EQ(Get(e.Get(), EP::EffectiveVideoCodec), 4u);
  int32_t id = 0;
  // Enumeration follows the table's position, not the numeric id: 3018 comes between 3014 and
  // 3015. Index 17 is the last valid one, so 18 must fail.
  const int32_t order[] = {3001, 3002, 3003, 3004, 3005, 3006, 3007, 3008, 3009, 3010, 3011, 3012, 3013, 3014, 3018, 3015, 3016, 3017};
  for (int32_t i = 0; i < 18; ++i) {
    ASSERT_EQ(e->SE_EnumProperties(i, id), SE::SE_TB_OK);
    EXPECT_EQ(id, order[i]);
  }
  EXPECT_EQ(e->SE_EnumProperties(18, id), SE::SE_TB_FAIL);
}

TEST_F(EncodeParamsTest, Message181ByCodecChoiceAndFeatures) {
  // Each row pairs a device (product, word B, codec bits) with the two codec choices and gives the
  // bytes expected in the message. The second and last rows differ only in the product number: 16
  // gives 32 and 32, while 5 gives 16 and 16.
  struct Case {
    const char* name;
    uint32_t product;
    uint32_t wordB;
    uint32_t codecs;  // codec bits of the 320x240 record
    int32_t videoChoice;
    int32_t audioChoice;
    uint8_t video, audio;
    // The usual value is 0xc. Choice 3 with feature 40 adds 0x200, which makes 0x20c, and is also
    // the one row where byte 67 is not 0.
    uint32_t mask;
    uint8_t byte67;
    // This equals the requested choice except for choice 3 without feature 40, which ends as 0.
    uint32_t effective;
  };
  const Case cases[] = {
      {"H.264 choice without feature 40", 16, 0, 0x10, 1, 2, 32, 32, 0xc, 0, 1},
      {"WMV choice on an H.264 record", 16, 0, 0x10, 2, 2, 32, 32, 0xc, 0, 2},
      {"WMV choice on a plain record", 16, 0, 0x00, 2, 2, 16, 16, 0xc, 0, 2},
      {"WMV choice, record with bit 0x80 and feature 40", 16, kBitH264, 0x90, 2, 2, 35, 32, 0xc, 0, 2},
      {"choice 3 with feature 40", 16, kBitH264, 0x10, 3, 2, 35, 32, 0x20c, 40, 3},
      {"choice 3 without feature 40", 16, 0, 0x10, 3, 2, 16, 16, 0xc, 0, 0},
      {"choice 4 with feature 40", 16, kBitH264, 0x10, 4, 2, 33, 32, 0xc, 0, 4},
      {"choice 5 with feature 40", 16, kBitH264, 0x10, 5, 2, 34, 32, 0xc, 0, 5},
      {"audio choice 1 keeps AAC", 16, 0, 0x10, 1, 1, 32, 32, 0xc, 0, 1},
      {"product below 8 and WMV: WMA", 5, 0, 0x10, 2, 2, 16, 16, 0xc, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The audio record: WMA allowed for the channel mode (h1), AAC allowed with H.264 (h3).
    SE_Ref<SE_TBTest::SessionView> d = Device(c.product, Caps(0, c.wordB, {{0x1, 400, c.codecs}}, 0x1, 0x1));
    // A new object per row, because GetParams changes the effective codec and that must not carry
    // over into the next row.
    auto e = SE_Ref<CSE_TBEncodeParams>::Adopt(CSE_TBEncodeParams::SE_Create());
    ASSERT_EQ(e->SE_SetProperty(EP::VideoCodec, CSE_SMValue(static_cast<uint32_t>(c.videoChoice))), SE::SE_TB_OK);
    ASSERT_EQ(e->SE_SetProperty(EP::AudioCodec, CSE_SMValue(static_cast<uint32_t>(c.audioChoice))), SE::SE_TB_OK);
    _tsEncCtrlReqRspExtMsg m;
    // The call does more than fill the message. It settles the effective codec property, which
    // setting the choice had made equal to the choice, and it records the requested resolution in
    // the device's analytics; both are checked below.
    e->GetParams(d.Get(), m);
    const uint8_t* p = m.Payload();
    EXPECT_EQ(SE_LoadLE32(p + 0), 3u);     // control value
    EXPECT_EQ(SE_LoadLE32(p + 4), 161u);   // request kind, no display mode
    EXPECT_EQ(SE_LoadLE32(p + 8), 1u);     // the WAN's 320x240, which the device has
    EXPECT_EQ(SE_LoadLE32(p + 24), 1u);    // audio flags
    EXPECT_EQ(SE_LoadLE32(p + 28), 1u);    // channel mode for property 3014 = 0
    EXPECT_EQ(p[20], 1);
    EXPECT_EQ(p[22], 1);                     // property 3008
    EXPECT_EQ(p[63], 1);                     // property 3016
    EXPECT_EQ(p[60], c.video);
    EXPECT_EQ(p[61], c.audio);
    EXPECT_EQ(SE_LoadLE32(p + 36), c.mask);
    EXPECT_EQ(p[67], c.byte67);
    EXPECT_EQ(Get(e.Get(), EP::EffectiveVideoCodec), c.effective);
    EXPECT_EQ(d->SE_Analytics().RequestedResolution(), 1u);
    // This answer follows the choice, not the codec byte. Choice 2 gives false even in rows where
    // byte 60 is 32 or 35, and choice 3 needs feature 40 to give true.
    EXPECT_EQ(e->SE_IsEncodeH264(d.Get()), c.videoChoice == 1 || ((c.wordB & kBitH264) && c.videoChoice >= 3));
  }
}

TEST_F(EncodeParamsTest, Message181ResolutionChoicesAndManualSettings) {
  // Records for 320x240 (cap 400), 640x480 and 1280x720; feature 28 (display mode) on.
  const Bytes caps = Caps(0, kBitDisplay, {{0x1, 400, 0x10}, {0x10, 900, 0x10}, {0x800, 3000, 0x10}}, 1, 1);
  // A resolution code n matches mask bit n - 1, so the three records offer codes 1 (0x1), 5 (0x10)
  // and 12 (0x800). LAN code 17 has no record, and the result is then 1, not the WAN code 5 that
  // the same row holds.
  struct Case {
    const char* name;
    const char* address;
    int32_t mode;
    int32_t lan, wan;
    uint32_t resolution;
    // Feature 28 adds 0x100 to the kind: 161 is 0xa1, and it becomes 0x1a1 here. Manual mode gives
    // 0x1ff instead.
    uint32_t kind;
  };
  const Case cases[] = {
      {"network choice on the WAN", nullptr, 0, 512, 512, 1, 0x1a1},
      {"network choice on the LAN: 1080 missing, the next preferred", "192.168.1.20", 0, 512, 512, 12, 0x1a1},
      {"per network, WAN code the device has", nullptr, 2, 512, 5, 5, 0x1a1},
      {"per network, LAN code missing", "192.168.1.20", 2, 17, 5, 1, 0x1a1},
      {"manual, 512 on the WAN", nullptr, 1, 512, 512, 1, 0x1ff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<SE_TBTest::SessionView> d = Device(16, caps, c.address);
    auto e = SE_Ref<CSE_TBEncodeParams>::Adopt(CSE_TBEncodeParams::SE_Create());
    e->SE_SetProperty(EP::EncodeMode, CSE_SMValue(c.mode));
    e->SE_SetProperty(EP::LanResolution, CSE_SMValue(c.lan));
    e->SE_SetProperty(EP::WanResolution, CSE_SMValue(c.wan));
    // Set in every row but checked in manual mode alone. There the resolution is 1, whose record
    // has the cap 400, so 1000 is lowered to 400; the caps 900 and 3000 belong to the other
    // records.
    e->SE_SetProperty(EP::VideoBitRate, CSE_SMValue(1000u));
    _tsEncCtrlReqRspExtMsg m;
    e->GetParams(d.Get(), m);
    const uint8_t* p = m.Payload();
    EXPECT_EQ(SE_LoadLE32(p + 8), c.resolution);
    EXPECT_EQ(SE_LoadLE32(p + 4), c.kind);
    // Manual mode also changes fields that the previous test saw with other values: the control
    // value is 255 instead of 3, and the audio flags are 3 instead of 1.
    if (c.mode == 1) {
      EXPECT_EQ(SE_LoadLE32(p + 0), 255u);
      EXPECT_EQ(SE_LoadLE32(p + 12), 1u);
      EXPECT_EQ(SE_LoadLE16(p + 16), 400u);  // capped by the record's bit rate
      EXPECT_EQ(SE_LoadLE32(p + 24), 3u);
      EXPECT_EQ(SE_LoadLE16(p + 32), 32u);
    }
  }
}

TEST_F(EncodeParamsTest, Message213WithoutConfigurationService) {
  SE_Ref<SE_TBTest::SessionView> d = Device(16, Caps(0, kBitHlsOpt213, {{0x1, 400, 0x10}}, 1, 1));
  auto e = SE_Ref<CSE_TBEncodeParams>::Adopt(CSE_TBEncodeParams::SE_Create());
  e->SE_SetProperty(EP::AudioChannels, CSE_SMValue(2u));
  ASSERT_EQ(d->SE_SetProperty(213, CSE_SMValue(0u)), SE::SE_TB_OK);
  Bytes m;
  ASSERT_EQ(e->GetParams(d.Get(), m, 0), SE::SE_TB_OK);
  // The size is a 32-byte header, a 32-byte fixed part and one 32-byte record. Without a
  // configuration service a single record is still written.
  ASSERT_EQ(m.size(), 96u);
  _tsSMTL_MsgHeader h;
  ASSERT_TRUE(SE_ReadMsgHeader(m.data(), 96, h));
  EXPECT_EQ(h.type, 213u);
  EXPECT_EQ(h.PayloadLength(), 64u);
  const uint8_t* p = m.data() + 32;
  EXPECT_EQ(SE_LoadLE32(p), 0x3u);  // always 1; options present (feature 31, property 213 read)
  EXPECT_EQ(p[4], 1);
  EXPECT_EQ(p[5], 1);                  // property 213 reads 0
  const uint8_t* r = p + 32;
  // The first 21 bytes of the record are compared as they lie in memory. Bytes 4 to 7 are the
  // resolution code 1, and 0xf4, 0x01 is the bit rate 500 in little-endian order.
  const Bytes expected = {3, 1, 32, 20, 1, 0, 0, 0, 0xf4, 0x01, 30, 32, 6, 0, 0, 0, 32, 0, 32, 0, 0};
  EXPECT_EQ(Bytes(r, r + expected.size()), expected);
  EXPECT_EQ(Get(e.Get(), EP::MarigoldMode), 0u);
}

// The live-streaming records of a configuration document.
class EncodeParamsConfigTest : public EncodeParamsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_httpLayer.Start(m_dir.Path()), SE_HTTP::SE_HTTP_OK);
    // A fatal failure inside the helper would return from the helper alone; the wrapper makes
    // SetUp stop too. The document is uneven on purpose of the checks below: two segment counts
    // serve three WAN records, the frame rate has a separate wifi value, and the LAN count is
    // above 255.
    ASSERT_NO_FATAL_FAILURE(SE_TBTest::LoadCachedConfig(
        m_dir.Path(),
        R"({"config":{"version":"1.0","set":[{"name":"applehttp","r":[)"
        R"({"name":"bitrate-record-count-wan","content":"3"},)"
        R"({"name":"bitrate-record-count-lan","content":"400"},)"
        R"({"name":"video-resolution-wan","content":"5,6,1"},)"
        R"({"name":"max-resolution-without-encryption","content":"5"},)"
        R"({"name":"segments-count","content":"4,5"},)"
        R"({"name":"frame-rate","wifi":"25,25,25","content":"15"},)"
        R"({"name":"marigold-tolerance","content":"2,2,2"},)"
        R"({"name":"max-marigold-tolerance","content":"3,3,3"}]}]}})",
        m_service));
    // The service goes into m_config before the base SetUp runs; anything that SetUp builds from
    // m_config would miss it if it were assigned later.
    m_config.m_configService = m_service.Get();
    EncodeParamsTest::SetUp();
  }
  // This undoes SetUp in reverse: first the sessions and library, then the service, and the HTTP
  // layer last.
  void TearDown() override {
    EncodeParamsTest::TearDown();
    m_service.Reset();
    m_httpLayer.Stop();
  }
  // Members are destroyed in reverse order of declaration, so the directory outlives the HTTP
  // layer that was started on its path.
  SE_Test::TempDir m_dir;
  SE_Test::HttpLayer m_httpLayer{SE::CSE_EngineContext::Default().HttpManagerSlot()};
  SE_Ref<ISE_ConfigServiceEx> m_service;
};

TEST_F(EncodeParamsConfigTest, ThreeWanRecordsWithTheQualityFlag) {
  // Features 34 (live-stream encryption: HLS word), 35 and 36 (word B bits 23, 24).
  Bytes caps = Caps(0, (1u << 23) | (1u << 24), {{0x1, 400, 0x10}, {0x10, 900, 0x20}}, 1, 1);
  // Caps leaves the word at payload offset 36 at zero, so it is patched in the finished reply; the
  // extra 32 skips the header.
  SE_StoreLE32(caps.data() + 32 + 36, 0xffffffffu);
  SE_Ref<SE_TBTest::SessionView> d = Device(16, caps);
  ASSERT_EQ(d->SE_SetProperty(5515, CSE_SMValue(1u)), SE::SE_TB_OK);
  // This network word selects the wifi attribute of the frame-rate entry, which is why the records
  // carry 25 and not the entry's content of 15.
  ASSERT_EQ(d->SE_SetProperty(5510, CSE_SMValue(CSE_UAL_Desc8("wifi"))), SE::SE_TB_OK);
  auto e = SE_Ref<CSE_TBEncodeParams>::Adopt(CSE_TBEncodeParams::SE_Create());
  Bytes m;
  ASSERT_EQ(e->GetParams(d.Get(), m, 0), SE::SE_TB_OK);
  ASSERT_EQ(m.size(), 64u + 3 * 32);
  const uint8_t* p = m.data() + 32;
  EXPECT_EQ(p[4], 3);
  // The third record has no entry in the list "4,5" and gets 3 segments, the count also seen
  // without a configuration service. The document names no bit rates; they start at 500 and rise
  // by 100 per record.
  struct Rec {
    uint8_t segments;
    uint32_t resolution;
    uint8_t video;
    uint16_t rate;
  };
  // "5,6,1": 640x480 has a record with bit 0x20 (choice 4, byte 33); 640x240 none (choice 3, byte 32).
  const Rec expected[] = {{4, 5, 33, 500}, {5, 6, 32, 600}, {3, 1, 32, 700}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Records start after the 32-byte fixed part and are 32 bytes apart, so record 2 begins at
    // payload offset 96.
    const uint8_t* r = p + 32 + 32 * i;
    EXPECT_EQ(r[0], expected[i].segments);
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(SE_LoadLE32(r + 4), expected[i].resolution);
    EXPECT_EQ(r[2], expected[i].video);
    EXPECT_EQ(SE_LoadLE16(r + 8), expected[i].rate);
    EXPECT_EQ(r[10], 25);  // under the network word's attribute
    EXPECT_EQ(r[20], 2);   // tolerances 2 (plain) and 3 (max) with features 35 and 36
  }
  // 640x240 is above the limit 5: encryption needed, and the device has feature 34.
  EXPECT_EQ(p[6], 1);
  // The mask checks bits 0, 2 and 3 and leaves bit 1 out. Bit 1 is the options bit of the previous
  // message 213 test, which depends on feature 31, and that feature is not set here.
  EXPECT_EQ(SE_LoadLE32(p) & 0xd, 0xdu);
  EXPECT_EQ(Get(e.Get(), EP::MarigoldMode), 2u);
  EXPECT_EQ(Get(e.Get(), EP::MarigoldPlain), 2u);
  EXPECT_EQ(Get(e.Get(), EP::MarigoldMax), 3u);
  // The first record used choice 4, yet the property reads 3 after the call, so a choice made for
  // one record does not remain in the parameters.
  EXPECT_EQ(Get(e.Get(), EP::VideoCodec), 3u);
}

TEST_F(EncodeParamsConfigTest, RecordCountThatDoesNotFitIsClamped) {
  // The private address selects the LAN count of 400.
  SE_Ref<SE_TBTest::SessionView> d = Device(16, Caps(0, 0, {{0x1, 400, 0x10}}, 1, 1), "192.168.1.20");
  auto e = SE_Ref<CSE_TBEncodeParams>::Adopt(CSE_TBEncodeParams::SE_Create());
  Bytes m;
  ASSERT_EQ(e->GetParams(d.Get(), m, 0), SE::SE_TB_OK);
  EXPECT_EQ(m.size(), 64u + 255 * 32);
  // The count field is one byte, where 400 would wrap to 144 and disagree with the records that
  // follow. Clamping to 255 keeps the count, the buffer size (64 + 8160 = 8224) and the header's
  // payload length (8192) in step.
  EXPECT_EQ(m[32 + 4], 255);
  _tsSMTL_MsgHeader h;
  ASSERT_TRUE(SE_ReadMsgHeader(m.data(), static_cast<uint32_t>(m.size()), h));
  EXPECT_EQ(h.PayloadLength(), 32u + 255 * 32);
}

}  // namespace
