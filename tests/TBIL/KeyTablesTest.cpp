// Key derivation against the device side's own derivation (a separate implementation in tests/fakes),
// peer identities, model words and resolution codes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "Config/ConfigResults.h"
#include "Config/ConfigService.h"
#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "HTTP/InitHTTPData.h"
#include "PeerProcess.h"
#include "SM/PropSet.h"
#include "TBIL/DeviceTables.h"
#include "TBIL/Session/KeyDerivation.h"
#include "TBIL/Session/PeerIdentity.h"
#include "TBIL/TBILResults.h"
#include "UAL/Settings.h"
#include "support/Hex.h"
#include "support/HttpLayer.h"
#include "support/TempDir.h"

namespace {

using SE_Test::Hex;

std::string Text(ISE_SMPropSet* set, int32_t id) {
  CSE_SMValue v;
  if (set->SE_GetProperty(id, v) != 0) return "<none>";
  const CSE_UAL_Desc16* s = v;
  return s && s->Data() ? std::string(CSE_UAL_Desc8(s->Data()).Data()) : std::string();
}

TEST(KeyDerivation, MatchesTheDeviceSidesDerivation) {
  // The peer gets the rotation setting as the engine currently reads it, so both derivations work
  // from the same setting and a difference in the keys comes from the derivation itself.
  CSE_UAL_Desc8 rotation = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::KeyRotation);
  SE_Test::PeerProcess peer;
  ASSERT_TRUE(peer.Start("keyderive_peer.py", {"--rotation", rotation.Data()})) << peer.Error();
  struct Case {
    uint8_t deviceFill;  // byte i of D is fill * (i + 1)
    uint16_t id;
    uint8_t seedFill;
  };
  // 0x00FF and 0xFF00 under the same fills are there to show up a derivation that takes the two
  // bytes of the id in the wrong order.
  const Case cases[] = {{0x00, 0x0000, 0x00}, {0x11, 0x0000, 0x22}, {0x11, 0xFFFF, 0x22}, {0x5A, 0x00FF, 0xA5},
                        {0x5A, 0xFF00, 0xA5}, {0x01, 0x1234, 0x80}, {0xFF, 0x8001, 0x7F}, {0x3C, 0x0001, 0xC3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    uint8_t d[16], s[16], k[16];
    for (int i = 0; i < 16; ++i) {
      // The cast keeps the low byte: a fill of 0x5A gives 0x5A, 0xB4, then 0x0E, because 0x5A * 3
      // is 0x10E.
      d[i] = static_cast<uint8_t>(c.deviceFill * (i + 1));
      s[i] = static_cast<uint8_t>(c.seedFill * (i + 1));
    }
    uint8_t dCopy[16], sCopy[16];
    std::memcpy(dCopy, d, 16);
    std::memcpy(sCopy, s, 16);
    ASSERT_TRUE(DataEncryptionHash128(d, c.id, s, k));
    EXPECT_EQ(std::memcmp(d, dCopy, 16), 0);  // inputs untouched
    EXPECT_EQ(std::memcmp(s, sCopy, 16), 0);
    // The id travels as a decimal number and the byte arrays as hex text. The keys are compared as
    // text too, so both sides must write hex digits in the same case.
    std::string reply = peer.Control(R"({"cmd":"derive","device":")" + Hex(d, 16) + R"(","id":)" +
                                     std::to_string(c.id) + R"(,"seed":")" + Hex(s, 16) + R"("})");
    EXPECT_EQ(SE_Test::JsonMember(reply, "key"), Hex(k, 16)) << reply;
    // A second call with the same inputs must give the same key, so no state may carry over from
    // one derivation to the next.
    uint8_t again[16];
    ASSERT_TRUE(DataEncryptionHash128(d, c.id, s, again));
    EXPECT_EQ(std::memcmp(k, again, 16), 0);
  }
}

TEST(KeyDerivation, ZeroInputsAndAnUnreadableSetting) {
  const uint8_t zero[16] = {};
  uint8_t k[16];
  memset(k, 0xEE, sizeof k);
  ASSERT_TRUE(DataEncryptionHash128(zero, 0, zero, k));
  EXPECT_EQ(Hex(k, 16), std::string(32, '0'));

  uint8_t d[16], s[16];
  for (int i = 0; i < 16; ++i) {
    // Non-zero inputs, so zeros in the output further down cannot be put down to zero inputs. The
    // seed bytes wrap: i = 15 gives 442, stored as 186.
    d[i] = static_cast<uint8_t>(i * 13 + 1);
    s[i] = static_cast<uint8_t>(i * 29 + 7);
  }
  // A rotation setting that cannot be read gives no key.
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::KeyRotation, "1,2,3");
  // The buffer is filled again because it holds zeros from the first derivation, which would hide
  // a failing call that leaves its output alone.
  memset(k, 0xEE, sizeof k);
  EXPECT_FALSE(DataEncryptionHash128(d, 1, s, k));
  EXPECT_EQ(Hex(k, 16), std::string(32, '0'));
  // The setting is process-wide and must be cleared, or later derivations would still see "1,2,3".
  // The checks since it was set are EXPECTs, which do not return early, so this line is reached
  // even when one fails.
  SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::KeyRotation);
}

TEST(PeerIdentity, RecordToProperties) {
  // The record holds the address in bytes 0 to 3, one text from byte 4, a second from byte 36 and
  // the client type in the last four bytes. Texts are 16-bit units, low byte first; the zero fill
  // supplies the high bytes and the second text's terminator.
  uint8_t bytes[168] = {};
  bytes[0] = 192;
  bytes[1] = 168;
  bytes[2] = 1;
  bytes[3] = 20;
  // The letters A to P take all 16 units up to byte 36, so a reader looking for a terminator would
  // run on into the second text.
  for (int i = 0; i < 16; ++i) bytes[4 + 2 * i] = static_cast<uint8_t>('A' + i);  // no terminator
  const char* second = "Living room";
  for (size_t i = 0; second[i]; ++i) bytes[36 + 2 * i] = static_cast<uint8_t>(second[i]);
  struct Case {
    uint32_t clientType;
    uint32_t expected;
  };
  const Case cases[] = {{1, 1}, {9, 9}, {0, 0}, {10, 0}, {12, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clientType);
    std::memcpy(&bytes[164], &c.clientType, 4);
    _tsPeerIdentity id;
    // One byte less than the full record must be refused.
    EXPECT_FALSE(SE_ReadPeerIdentity(bytes, 167, id));
    ASSERT_TRUE(SE_ReadPeerIdentity(bytes, sizeof bytes, id));
    SE_Ref<CSE_SMPropSet> set = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
    SE_GetPeerIdentity(id, set.Get());
    EXPECT_EQ(Text(set.Get(), 5005), "192.168.1.20");
    EXPECT_EQ(Text(set.Get(), 5001), "ABCDEFGHIJKLMNO");  // cut to 15 units
    EXPECT_EQ(Text(set.Get(), 5007), "Living room");
    CSE_SMValue type;
    ASSERT_EQ(set->SE_GetProperty(5011, type), 0);
    EXPECT_EQ(static_cast<uint32_t>(type), c.expected);
  }
  CSE_UAL_Desc16 text;
  // The integer form has the first part of the address in its top byte: 0xC0 is 192, 0xA8 is 168,
  // then 0 and 1.
  SE_GetIpAddressString(0xC0A80001u, text);
  EXPECT_EQ(CSE_UAL_Desc8(text.Data()), "192.168.0.1");
}

TEST(DeviceTables, ResolutionCodes) {
  struct Case {
    int32_t height;
    int32_t width;
    int32_t code;
  };
  // Height comes first, so 1920 by 1080 finds no code. The three widths at height 544 show that
  // both dimensions count, and 480 by 641 that a near size is not rounded to a known one.
  const Case cases[] = {{1080, 1920, 16}, {1920, 1080, 0}, {544, 1440, 13}, {544, 1680, 14}, {544, 1920, 15},
                        {240, 320, 1},    {120, 176, 4},   {270, 360, 17},  {720, 1280, 12}, {0, 0, 0},
                        {480, 641, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + "x" + std::to_string(c.width));
    EXPECT_EQ(MapVideoResolution(c.height, c.width), c.code);
  }
}

class ProductSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but gtest still calls TearDown, so Stop also runs
    // after a failed Start.
    ASSERT_EQ(m_httpLayer.Start(m_dir.Path()), SE_HTTP::SE_HTTP_OK);
  }
  void TearDown() override { m_httpLayer.Stop(); }
  // Declared before the HTTP layer and therefore destroyed after it, so the directory outlasts the
  // layer started on it.
  SE_Test::TempDir m_dir;
  SE_Test::HttpLayer m_httpLayer{SE::CSE_EngineContext::Default().HttpManagerSlot()};
};

TEST_F(ProductSignatureTest, BuiltInWordsAndConfiguredOnes) {
  struct Case {
    uint32_t product;
    const char* word;
    SE::SE_Result result;
  };
  ISE_ConfigServiceEx* raw = nullptr;
  ASSERT_EQ(SE::CSE_EngineContext::Default().GetConfigService(&raw), SE_CONFIG_OK);
  SE_Ref<ISE_ConfigServiceEx> service = SE_Ref<ISE_ConfigServiceEx>::Adopt(raw);
  const Case builtIn[] = {{0, "alder", SE::SE_TB_OK},  {2, "alder", SE::SE_TB_OK},   {5, "alder", SE::SE_TB_OK},
                          {1, "birch", SE::SE_TB_OK},  {9, "sequoia", SE::SE_TB_OK}, {18, "hazel", SE::SE_TB_OK},
                          {19, "pecan-913", SE::SE_TB_OK},
                          // No configuration loaded yet, or none at all: no word, and a failure.
                          {20, "", SE_CONFIG_FAIL},   {26, "", SE_CONFIG_FAIL}};
  // Each product is asked with and without a service, since built-in words must not depend on one.
  ISE_ConfigService* const services[] = {service.Get(), nullptr};
  for (const Case& c : builtIn) {
    for (ISE_ConfigService* asked : services) {
      SCOPED_TRACE(std::to_string(c.product) + (asked ? " with a service" : " without one"));
      // The old content shows that a failed lookup empties the word instead of leaving it.
      CSE_UAL_Desc8 word("stale");
      EXPECT_EQ(MapProductSignature(asked, c.product, word), c.result);
      EXPECT_EQ(word, c.word);
    }
  }

  // A loaded configuration names product 26 under "prodkey00001a".
  std::ofstream(m_dir.Path() + "/{19CDAA26-2CA8-4b77-AEA2-029AC94D0E88}.dat")
      << R"({"config":{"version":"1.0","set":[{"name":"product-signature","r":[)"
      << R"({"name":"prodkey00001a","prod-name":"yew","analytics-prod-name":"Yew"},)"
      << R"({"name":"prodkey000100","prod-name":""}]}]}})";
  ASSERT_EQ(service->InitConfigs(CSE_UAL_Desc8(m_dir.Path().c_str()), "http://127.0.0.1:9", "config", "tpm-iphone",
                                 "1.0", nullptr, "", 0),
            SE_CONFIG_OK);
  // Another context's service, which has loaded nothing: the word is looked up only in the service asked.
  SE::CSE_EngineContext other;
  ISE_ConfigServiceEx* otherRaw = nullptr;
  ASSERT_EQ(other.GetConfigService(&otherRaw), SE_CONFIG_OK);
  SE_Ref<ISE_ConfigServiceEx> otherService = SE_Ref<ISE_ConfigServiceEx>::Adopt(otherRaw);
  ASSERT_NE(otherService.Get(), service.Get());
  // The service is a plain pointer that owns nothing; the references held by the test must outlive
  // its use.
  struct Asked {
    ISE_ConfigService* service;
    Case c;
  };
  // Product numbers appear in the keys as six hex digits: 27 would be "prodkey00001b", which is
  // not in the file, while 256 is "prodkey000100", whose empty name counts as a failure. Product 3
  // is built in and gets its word from either service.
  const Asked configured[] = {{service.Get(), {26, "yew", SE_CONFIG_OK}},
                              {service.Get(), {27, "", SE_CONFIG_FAIL}},
                              {service.Get(), {256, "", SE_CONFIG_FAIL}},
                              {service.Get(), {3, "cedar", SE::SE_TB_OK}},
                              {otherService.Get(), {26, "", SE_CONFIG_FAIL}},
                              {otherService.Get(), {3, "cedar", SE::SE_TB_OK}},
                              {nullptr, {26, "", SE_CONFIG_FAIL}}};
  for (const Asked& a : configured) {
    SCOPED_TRACE(std::to_string(a.c.product) +
                 (!a.service ? " none" : a.service == service.Get() ? " loaded" : " other"));
    CSE_UAL_Desc8 word("stale");
    EXPECT_EQ(MapProductSignature(a.service, a.c.product, word), a.c.result);
    EXPECT_EQ(word, a.c.word);
  }
  // Dropping the test's reference must leave the context without a service, so the context may not
  // keep it alive by itself. The table above still holds the old pointer and must not be used
  // after this.
  otherService.Reset();
  EXPECT_FALSE(other.HasConfigService());
}

}  // namespace
