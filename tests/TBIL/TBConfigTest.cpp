// The device configuration on its own, over the part of a session it uses (SE_TBTest::TestSession, whose
// header kind the tests set): replies stored as they arrive
// (short, overlong and garbled ones included), properties by header kind and presence flags, the feature
// decisions by product signature, firmware and capability words, capability records and connection types,
// the payloads of the set messages, accounts, and the private-reply reader.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceSessionSupport.h"
#include "TBIL/Session/TBConfigRequest.h"

using namespace SE_TBTest;
namespace P = SE_TBConfigProp;

namespace {

// The tests patch built messages in place and rely on this layout: the payload starts at byte 32
// of the message, and the header keeps the payload length as a 32-bit word at byte 16. Payload
// offset 24 is therefore message byte 32 + 24.
std::vector<uint8_t> Reply(uint32_t type, const std::vector<uint8_t>& payload) { return Message(type, payload); }

// Offsets here count from the start of the payload, before the header is put in front. Nothing
// checks the bounds, so the vector must already reach past the bytes written.
void Put16(std::vector<uint8_t>& p, uint32_t at, uint16_t v) { SE_StoreLE16(p.data() + at, v); }
void Put32(std::vector<uint8_t>& p, uint32_t at, uint32_t v) { SE_StoreLE32(p.data() + at, v); }

// An identity reply (109) with the signature and firmware given.
std::vector<uint8_t> Identity(const uint8_t sig[3], uint16_t major, uint16_t minor, uint16_t build) {
  // The payload holds a 16-byte id at 4, the name at 20, three 16-bit firmware numbers at 84, 86
  // and 88, and the signature at 115. The id bytes run from 0xA0 to 0xAF, so a copy that is
  // shifted by a byte shows at either end.
  std::vector<uint8_t> p(120, 0);
  for (int i = 0; i < 16; ++i) p[4 + i] = static_cast<uint8_t>(0xA0 + i);
  // The size given when writing wire text is in bytes, while SE_WireText16 is given a count of
  // 16-bit units when reading. These 64 bytes are 32 units and end at 84, where the firmware
  // begins.
  SE_WirePutText16(p.data() + 20, 64, CSE_UAL_Desc16("Living Room"));
  Put16(p, 84, major);
  Put16(p, 86, minor);
  Put16(p, 88, build);
  std::memcpy(p.data() + 115, sig, 3);
  return Reply(109, p);
}

// A fixed-form capabilities reply (172) with words A and B and optional records after offset 56.
std::vector<uint8_t> FixedCaps(uint32_t a, uint32_t b, uint32_t resMask = 0, std::vector<uint32_t> records = {},
                               std::vector<uint8_t> connections = {}) {
  // The fixed part is 56 bytes: word A at 16, the resolution mask at 20, the record offset at 24,
  // word B at 40 and the connection list offset at 48. An offset left at zero means the reply
  // carries no such block.
  std::vector<uint8_t> p(56, 0);
  Put32(p, 16, a);
  Put32(p, 20, resMask);
  Put32(p, 40, b);
  if (!records.empty()) {
    // The offset counts from its own position in the payload, not from the payload's start.
    // Records placed right after the fixed part give 56 - 24 = 32.
    Put32(p, 24, static_cast<uint32_t>(p.size()) - 24);
    for (uint32_t w : records) {
      p.resize(p.size() + 4);
      SE_StoreLE32(p.data() + p.size() - 4, w);
    }
  }
  if (!connections.empty()) {
    // This offset too is relative to its own field. Without records the list starts at 56, so the
    // stored value is 56 - 48 = 8; with records in front it grows by their size.
    Put32(p, 48, static_cast<uint32_t>(p.size()) - 48);
    p.insert(p.end(), connections.begin(), connections.end());
  }
  while (p.size() % 8) p.push_back(0);
  // The payload has been padded to a multiple of 8, so it can be longer than its contents: three
  // seven-word records end at 56 + 84 = 140, and the payload is 144 bytes. Tests that cut a reply
  // at an exact byte must allow for the padding.
  return Reply(172, p);
}

// Gives each test a fresh configuration over a test session. Replies go in through Copy and Caps
// as whole messages, and results come back through the property getters, so parsing and reading
// are tested together.
class TBConfigTest : public LibraryFixture {
 protected:
  // The base fixture is set up first because the session is built over its m_context. SE_Create
  // hands over a reference that the caller owns, so it is adopted; wrapping it the ordinary way
  // would leave one reference too many.
  void SetUp() override {
    LibraryFixture::SetUp();
    m_session = SE_Ref<TestSession>(new TestSession(m_context.Get()));
    m_config = SE_Ref<CSE_TBConfig>::Adopt(CSE_TBConfig::SE_Create(m_session.Get()));
    ASSERT_TRUE(m_config);
  }
  // Releases in the reverse order of SetUp, so that the configuration and the session are let go
  // before the library fixture is torn down.
  void TearDown() override {
    m_config.Reset();  // it holds the session
    m_session.Reset();
    LibraryFixture::TearDown();
  }
  void Copy(const std::vector<uint8_t>& m) { m_config->SE_CopyIdentity(m.data(), static_cast<uint32_t>(m.size())); }
  // The extended argument tells the parser which layout the bytes have: false for the fixed form
  // (172), true for the presence-flag form (1007). It must agree with the reply that was built.
  void Caps(const std::vector<uint8_t>& m, bool extended = false) {
    m_config->SE_CopyCaps(m.data(), static_cast<uint32_t>(m.size()), extended);
  }
  // The value is returned even when the read fails. A test that must tell a failure from a stored
  // zero passes result and checks it as well.
  uint32_t Number(int32_t id, SE::SE_Result* result = nullptr) {
    CSE_SMValue v;
    const SE::SE_Result r = m_config->SE_GetProperty(id, v);
    if (result) *result = r;
    return static_cast<uint32_t>(v);
  }
  // Accepts both wide and narrow text properties. A failed read and a value that is not text come
  // back as marker strings, so a comparison with the expected text fails with a readable message,
  // while a descriptor with null data counts as empty text.
  std::string Text(int32_t id) {
    CSE_SMValue v;
    if (SE::SE_Failed(m_config->SE_GetProperty(id, v))) return "<fail>";
    if (const CSE_UAL_Desc16* t = v) return t->Data() ? CSE_UAL_Desc8(t->Data()).Data() : "";
    if (const CSE_UAL_Desc8* t = v) return t->Data() ? t->Data() : "";
    return "<not text>";
  }

  SE_Ref<TestSession> m_session;
  SE_Ref<CSE_TBConfig> m_config;
};

// The three signature bytes read as one big-endian number through the Product property: these give
// 0, 0x200 and 16. Since kTB10 is all zeros, a signature that never arrived has the same bytes as
// this product.
const uint8_t kTB10[3] = {0, 0, 0};
const uint8_t kTB15[3] = {0, 2, 0};
const uint8_t kOther[3] = {0, 0, 16};

// Each row loads an identity and a capabilities reply and asks for one feature, so the answer
// rests on product, firmware and words A and B together. Pairs of rows on both sides of a limit
// fix the exact build at which a feature opens.
TEST_F(TBConfigTest, FeaturesByProductFirmwareAndCapabilityWords) {
  struct Case {
    const char* name;
    const uint8_t* sig;
    uint16_t major, minor, build;
    uint32_t a, b;
    int32_t feature;
    bool expected;
  };
  // Word A bit 15 decides whether features 14 to 17 consult word B. While it is clear, 14 and 15
  // are true and 16 and 17 are false, even with their B bits set. Once it is set, the B bit
  // decides: 14 with A 0x8000 is false with B 0 and true with B 0x1.
  const Case cases[] = {
      {"TB10 1.0.61 gates 0", kTB10, 1, 0, 61, 0x6, 0, 0, false},
      {"TB10 1.0.61 gates 24", kTB10, 1, 0, 61, 0x6, 0, 24, false},
      {"TB10 1.0.61 gates 25", kTB10, 1, 0, 61, 0x6, 0, 25, false},
      {"TB10 1.0.62 opens 0", kTB10, 1, 0, 62, 0x6, 0, 0, true},
      {"TB10 1.0.62 opens 24", kTB10, 1, 0, 62, 0x6, 0, 24, true},
      {"TB10 1.0.62 opens 25", kTB10, 1, 0, 62, 0x6, 0, 25, true},
      {"TB10 1.0.62 without bits", kTB10, 1, 0, 62, 0x0, 0, 0, false},
      {"other product, old firmware", kOther, 0, 0, 1, 0x6, 0, 0, true},
      {"8 TB10 1.0.81", kTB10, 1, 0, 81, 0, 0, 8, true},
      {"8 TB10 1.0.80", kTB10, 1, 0, 80, 0, 0, 8, false},
      {"8 TB15 1.0.10", kTB15, 1, 0, 10, 0, 0, 8, true},
      {"8 TB15 1.0.9", kTB15, 1, 0, 9, 0, 0, 8, false},
      {"8 other product", kOther, 0, 0, 0, 0, 0, 8, true},
      {"14 with A bit 15 clear", kOther, 1, 0, 0, 0, 0, 14, true},
      {"15 with A bit 15 clear", kOther, 1, 0, 0, 0, 0, 15, true},
      {"16 with A bit 15 clear", kOther, 1, 0, 0, 0, 0x4, 16, false},
      {"17 with A bit 15 clear", kOther, 1, 0, 0, 0, 0x8, 17, false},
      {"14 with A bit 15 set", kOther, 1, 0, 0, 0x8000, 0, 14, false},
      {"14 with A bit 15 and B bit 0", kOther, 1, 0, 0, 0x8000, 0x1, 14, true},
      {"16 with A bit 15 and B bit 2", kOther, 1, 0, 0, 0x8000, 0x4, 16, true},
      {"26 with A bit 15 and B bit 11", kOther, 1, 0, 0, 0x8000, 0x800, 26, true},
      {"1", kOther, 1, 0, 0, 0x1, 0, 1, true},
      {"18", kOther, 1, 0, 0, 0, 0x20, 18, true},
      {"40", kOther, 1, 0, 0, 0, 0x10000000, 40, true},
      {"13 always", kOther, 1, 0, 0, 0, 0, 13, true},
      {"9 fixed form A bit", kOther, 1, 0, 0, 0x100000, 0, 9, true},
      {"20 fixed form A bit", kOther, 1, 0, 0, 0x800000, 0, 20, true},
      {"21 fixed form B bit", kOther, 1, 0, 0, 0, 0x1000, 21, true},
      {"23 fixed form B bit", kOther, 1, 0, 0, 0, 0x8000, 23, true},
      {"34 never in the fixed form", kOther, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 34, false},
      {"37 with B bit 25", kOther, 1, 0, 0, 0, 0x2000000, 37, true},
      {"42 and above", kOther, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 42, false},
      {"negative", kOther, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both replies are loaded again for each row, so no signature, firmware or capability word
    // from the row before can affect the answer.
    Copy(Identity(c.sig, c.major, c.minor, c.build));
    Caps(FixedCaps(c.a, c.b));
    EXPECT_EQ(m_config->SE_HasSupport(c.feature), c.expected);
  }
}

// In the extended form a word counts only while its presence flag is set, and several features
// move from words A and B to the ASF and HLS words. The builder keeps A and B at all ones, so a
// lookup in the wrong word gives true where a row expects false.
TEST_F(TBConfigTest, ExtendedFormEncryptionWordsAndPresence) {
  auto ext = [](uint32_t presence, uint32_t asf, uint32_t hls, uint32_t extra) {
    std::vector<uint8_t> p(88, 0);
    Put32(p, 0, presence);
    Put32(p, 12, 0xFFFFFFFF);  // word A: every bit (the ASF features must not look at it)
    Put32(p, 16, 0xFFFFFFFF);
    Put32(p, 28, extra);
    Put32(p, 32, asf);
    Put32(p, 36, hls);
    return Reply(1007, p);
  };
  // The header kind must be long before the reads, because the configuration asks the session for
  // it when choosing which form to answer from.
  m_session->longKind = 1;
  struct Case {
    const char* name;
    uint32_t presence, asf, hls;
    int32_t feature;
    bool expected;
  };
  // Presence 0x46 is 0x40 + 0x4 + 0x2. Flag 0x40 covers both the ASF and the HLS word, and 0x2
  // covers word A. Dropping 0x40 gives 0x06, which turns features 9 and 34 off although their bits
  // are still in the reply.
  const Case cases[] = {
      {"9 from the ASF word", 0x46, 0x1, 0, 9, true},
      {"9 without flag 0x40", 0x06, 0x1, 0, 9, false},
      {"20 from the ASF word", 0x46, 0x4, 0, 20, true},
      {"23 never in the extended form", 0x46, 0xFFFFFFFF, 0, 23, false},
      {"41", 0x46, 0x20, 0, 41, true},
      {"34 from the HLS word", 0x46, 0, 0x1, 34, true},
      {"38 from the HLS word", 0x46, 0, 0x2, 38, true},
      {"34 without flag 0x40", 0x06, 0, 0x1, 34, false},
      {"word A absent without flag 0x2", 0x44, 0, 0, 1, false},
      {"word A present", 0x46, 0, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Caps(ext(c.presence, c.asf, c.hls, 0), true);
    EXPECT_EQ(m_config->SE_HasSupport(c.feature), c.expected);
  }
  // Property 233: bit 0 of the extra word while its flag is there.
  Caps(ext(0x66, 0, 0, 0x3), true);
  // The extra word is 3 here but the property answers 1, which shows that only bit 0 is taken.
  // Presence 0x66 is 0x46 plus flag 0x20, the one that covers the extra word.
  EXPECT_EQ(Number(P::ExtraCap), 1u);
  Caps(ext(0x46, 0, 0, 0x3), true);
  EXPECT_EQ(Number(P::ExtraCap), 0u);
  // Word C is always 0 in the extended form.
  EXPECT_EQ(Number(P::WordC), 0u);
}

// The default capabilities announce resolutions by mask but bring no records. Mask 15 stands for
// codes 1 to 4, yet the support query is false for these too, because it needs a record and not
// just a mask bit.
TEST_F(TBConfigTest, DefaultCapabilitiesAnswerNoRecords) {
  m_config->SE_SetDefaultBoxCaps();
  _tsVideoResCaps res;
  for (int32_t code = 0; code <= 18; ++code) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(m_config->SE_GetResolutionSupport(code, res));
  }
  _tsBoxCommonCaps caps;
  ASSERT_TRUE(m_config->SE_GetBoxCommonCaps(caps));
  EXPECT_EQ(caps.m_wordA, 0u);
  EXPECT_EQ(caps.m_wordB, 0u);
  EXPECT_EQ(caps.m_resolutionMask, 15u);
  EXPECT_EQ(caps.m_audioMask, 6u);
  EXPECT_FALSE(m_config->SE_HasSupport(9));
  EXPECT_EQ(Number(P::WordC), 0u);
  _tsAudioCaps audio;
  EXPECT_FALSE(m_config->SE_CheckAudioSupport(_tsAudioEncodeConfig(), audio));
  // Without any capabilities reply every test is false.
  m_config->SE_Reset();
  // After a reset there are no capabilities at all, which differs from having the defaults: the
  // common capabilities were readable above with zero words, and now the call itself answers
  // false.
  EXPECT_FALSE(m_config->SE_GetBoxCommonCaps(caps));
  EXPECT_FALSE(m_config->SE_HasSupport(1));
}

// Code n belongs to mask bit n - 1, so 0x811 announces codes 1, 5 and 12. A query succeeds only
// when the whole record lies within the bytes that arrived.
TEST_F(TBConfigTest, ResolutionRecordsAreReadOnlyInsideTheReply) {
  // Records for codes 1 (bit 0x1), 5 (0x10) and 12 (0x800), seven words each.
  const std::vector<uint32_t> records = {0x1,   0, 1500, 0x10, 0, 0, 0, 0x10,  0, 3000, 0x10, 0, 0, 0,
                                         0x800, 0, 6000, 0x30, 0, 0, 0};
  Caps(FixedCaps(0, 0, 0x811, records));
  struct Case {
    int32_t code;
    bool supported;
    uint32_t cap;
  };
  // Codes 0 and 18 lie at the edges of the range that is asked for, and 2 and 17 have no bit in
  // the mask; all four must answer false without a record being read.
  const Case cases[] = {{1, true, 1500}, {5, true, 3000}, {12, true, 6000}, {2, false, 0}, {0, false, 0},
                        {18, false, 0}, {17, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    _tsVideoResCaps res;
    EXPECT_EQ(m_config->SE_GetResolutionSupport(c.code, res), c.supported);
    if (c.supported) {
      // The expected value is the third word of the record, after the code bit and one further
      // word, so this also checks where in the record the copied values begin.
      EXPECT_EQ(res.m_values[1], c.cap);
    }
  }
  // The mask promises a record the reply does not hold: absent, nothing read beyond.
  std::vector<uint8_t> cut = FixedCaps(0, 0, 0x811, records);
  // Removing 28 bytes leaves a payload of 116, so 60 bytes remain after the fixed part: two full
  // records of 28 and 4 bytes of the third. Code 5 is still found, while code 12 has only its
  // first word.
  cut.resize(cut.size() - 28);
  // The length word is lowered to match the cut, so the reply agrees with itself and only the mask
  // still promises the third record.
  SE_StoreLE32(cut.data() + 16, static_cast<uint32_t>(cut.size()) - 32);
  Caps(cut);
  _tsVideoResCaps res;
  EXPECT_TRUE(m_config->SE_GetResolutionSupport(5, res));
  EXPECT_FALSE(m_config->SE_GetResolutionSupport(12, res));
  // Offsets outside the reply, or that would wrap, count as absent.
  for (uint32_t offset : {0x1000u, 0xFFFFFFF0u, 0xFFFFFFE8u}) {
    SCOPED_TRACE(offset);
    std::vector<uint8_t> bad = FixedCaps(0, 0, 0x811, records);
    SE_StoreLE32(bad.data() + 32 + 24, offset);
    Caps(bad);
    EXPECT_FALSE(m_config->SE_GetResolutionSupport(1, res));
  }
  // A length word beyond the bytes that arrived keeps only those bytes.
  std::vector<uint8_t> claims = FixedCaps(0, 0, 0x811, records);
  // The length word claims 60000 bytes but the records really arrived, so the lookup still
  // succeeds: an overlong claim is cut to the received size and does not discard the reply.
  SE_StoreLE32(claims.data() + 16, 60000);
  Caps(claims);
  EXPECT_TRUE(m_config->SE_GetResolutionSupport(12, res));
}

TEST_F(TBConfigTest, ConnectionTypesNeedBothBitsAndAGoodCount) {
  struct Case {
    const char* name;
    uint32_t a, b;
    std::vector<uint8_t> list;
    uint32_t expected;
  };
  // The first list byte is the count and each further byte is one entry. The high nibble n, 1 to
  // 4, sets bit n - 1 when the low nibble is 3 or 4: 0x13 gives 0x1 and 0x43 gives 0x8, together
  // 0x9. Counts 0 and 8 void the list, while 7 is accepted and reads only the entries that
  // arrived.
  const Case cases[] = {
      {"TCP and relay", 0x8000, 0x100, {2, 0x13, 0x43}, 0x9},
      {"all four, low nibble 4", 0x8000, 0x100, {4, 0x14, 0x24, 0x34, 0x44}, 0xF},
      {"other low nibbles skipped", 0x8000, 0x100, {3, 0x15, 0x23, 0x53}, 0x2},
      {"count 0", 0x8000, 0x100, {0, 0x13}, 0},
      {"count 8", 0x8000, 0x100, {8, 0x13, 0x13, 0x13, 0x13, 0x13, 0x13, 0x13, 0x13}, 0},
      {"count past the reply", 0x8000, 0x100, {7, 0x13}, 0x1},
      {"A bit 15 clear", 0, 0x100, {1, 0x13}, 0},
      {"B bit 8 clear", 0x8000, 0, {1, 0x13}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> m = FixedCaps(c.a, c.b, 0, {}, c.list);
    // No padding after the list, so a count that runs past it runs past the reply.
    const uint32_t end = 32 + 56 + static_cast<uint32_t>(c.list.size());
    m.resize(end);
    // The header length must shrink with the message. For the list {7, 0x13} the payload ends at
    // 56 + 2 = 58, so six of the seven promised entries lie outside it.
    SE_StoreLE32(m.data() + 16, end - 32);
    Caps(m);
    EXPECT_EQ(Number(P::ConnectionTypes), c.expected);
  }
}

// Covers the copy functions for the plain replies. Bytes that did not arrive read as zero and
// never as leftovers of an earlier reply, and text is always terminated within its field.
TEST_F(TBConfigTest, RepliesAreStoredZeroFilledAndCutAtTheirFields) {
  // A full identity.
  Copy(Identity(kOther, 1, 2, 30));
  EXPECT_EQ(Number(P::Product), 16u);
  EXPECT_EQ(Number(P::Firmware), 0x10002u);
  EXPECT_EQ(Number(P::FirmwareBuild), 30u);
  // The version packs major, minor and build into one number as major << 24, minor << 16 and
  // build: 1, 2 and 30 give 0x1020000 + 30. The Firmware property packs only the first two, as
  // 0x10002.
  EXPECT_EQ(m_config->SE_GetFirmwareVersion(), 0x1020000u + 30u);
  EXPECT_EQ(Text(P::Name), "Living Room");
  uint8_t id[16];
  ASSERT_TRUE(m_config->SE_GetDeviceID(id));
  EXPECT_EQ(id[0], 0xA0);
  EXPECT_EQ(id[15], 0xAF);

  // A short reply: what arrived is kept, the rest reads as zero (the firmware did not arrive).
  std::vector<uint8_t> shortReply = Identity(kOther, 1, 2, 30);
  // The cut leaves 30 payload bytes, which ends inside the name. The full identity was stored just
  // before, so the zero firmware and product also show that the older values were cleared.
  shortReply.resize(32 + 30);
  SE_StoreLE32(shortReply.data() + 16, 30);
  Copy(shortReply);
  EXPECT_EQ(Number(P::Firmware), 0u);
  EXPECT_EQ(Number(P::Product), 0u);
  EXPECT_EQ(Text(P::Name), "Livin");  // five units arrived at 20-29
  // A header that announces more than arrived.
  std::vector<uint8_t> liar = Identity(kOther, 1, 2, 30);
  // Ninety payload bytes reach just past the build number at 88, so the build is kept, while the
  // signature at 115 did not arrive and reads as 0 in spite of the announced length of 4000.
  liar.resize(32 + 90);
  SE_StoreLE32(liar.data() + 16, 4000);
  Copy(liar);
  EXPECT_EQ(Number(P::FirmwareBuild), 30u);
  EXPECT_EQ(Number(P::Product), 0u);

  // A name that fills its field is cut at the field's last unit.
  std::vector<uint8_t> full = Identity(kOther, 1, 0, 0);
  // Fills all 32 units and leaves no terminator in the field. The last unit has to give way to
  // one, so 31 letters are expected.
  for (uint32_t i = 0; i < 32; ++i) SE_StoreLE16(full.data() + 32 + 20 + 2 * i, 'A');
  Copy(full);
  EXPECT_EQ(Text(P::Name), std::string(31, 'A'));

  // LAN, router and WAN replies, short ones zero-filled.
  std::vector<uint8_t> lan(24, 0);
  Put32(lan, 0, 7);
  lan[4] = 192, lan[5] = 0, lan[6] = 2, lan[7] = 10;
  Put16(lan, 16, 0x1234);
  auto lanReply = Reply(113, lan);
  m_config->SE_CopyLan(lanReply.data(), static_cast<uint32_t>(lanReply.size()));
  EXPECT_EQ(Number(P::LanValue), 7u);
  EXPECT_EQ(Text(P::LanAddress1), "192.0.2.10");
  EXPECT_EQ(Text(P::LanAddress2), "");
  EXPECT_EQ(Number(P::LanValue16), 0x1234u);
  std::vector<uint8_t> router(40, 'r');
  auto routerReply = Reply(143, router);
  m_config->SE_CopyRouter(routerReply.data(), static_cast<uint32_t>(routerReply.size()));
  EXPECT_EQ(Text(P::RouterText), std::string(31, 'r'));
  auto wanReply = Reply(115, std::vector<uint8_t>(8, 0));
  // Only 8 payload bytes arrive. Byte 7 is the last of them and is kept; the value at 20 lies
  // beyond them and must read as zero.
  wanReply[32 + 7] = 1;
  m_config->SE_CopyWan(wanReply.data(), static_cast<uint32_t>(wanReply.size()));
  EXPECT_EQ(Number(P::WanByte7), 1u);
  EXPECT_EQ(Number(P::WanValue20), 0u);
  std::vector<uint8_t> status = Reply(118, {0x10, 0, 0});
  m_config->SE_CopyStatus(status.data(), static_cast<uint32_t>(status.size()));
  EXPECT_EQ(Number(P::StatusWord), 0u);  // three bytes are not a word
}

// The session's header kind chooses which stored identity the getters answer from, and in the long
// kind each group also needs its presence flag. A group without its flag fails, while a property
// that the kind does not have is unknown.
TEST_F(TBConfigTest, LongKindReadsTheExtendedIdentityByPresence) {
  std::vector<uint8_t> p(160, 0);
  for (int i = 0; i < 16; ++i) p[16 + i] = static_cast<uint8_t>(i);
  SE_WirePutText16(p.data() + 32, 64, CSE_UAL_Desc16("Den"));
  Put32(p, 112, static_cast<uint32_t>(-3));
  std::memcpy(p.data() + 116, "ABCDEFGHIJKLMNOPQ", 16);  // no terminator: cut to 15
  Put16(p, 132, 2);
  Put16(p, 134, 5);
  Put16(p, 136, 9);
  p[154] = 0, p[155] = 0, p[156] = 16;
  auto ext = Reply(1003, p);
  // Every identity group is still read from the identity while the session uses kind 0x0101.
  Copy(Identity(kTB15, 1, 0, 0));
  m_config->SE_CopyIdentityExt(ext.data(), static_cast<uint32_t>(ext.size()));
  EXPECT_EQ(Number(P::Product), 0x200u);
  SE::SE_Result r = 0;
  Number(P::Country, &r);
  EXPECT_EQ(r, SE::SE_TB_UNKNOWN_PROPERTY);

  m_session->longKind = 1;
  struct Case {
    uint32_t presence;
    int32_t id;
    SE::SE_Result result;
    uint32_t value;
  };
  // 0x3FE sets the flags of all the groups read here, and each failing row clears one: 0x1FE drops
  // 0x200 (signature), 0x3BE drops 0x40 (firmware), 0x3EE drops 0x10 (country) and 0x3FC drops 0x2
  // (device id).
  const Case cases[] = {
      {0x3FE, P::Product, SE::SE_TB_OK, 16},          {0x1FE, P::Product, SE::SE_TB_FAIL, 0},
      {0x3FE, P::Firmware, SE::SE_TB_OK, 0x20005},    {0x3BE, P::Firmware, SE::SE_TB_FAIL, 0},
      {0x3FE, P::FirmwareBuild, SE::SE_TB_OK, 9},     {0x3FE, P::Country, SE::SE_TB_OK, static_cast<uint32_t>(-3)},
      {0x3EE, P::Country, SE::SE_TB_FAIL, 0},         {0x3FC, P::DeviceId, SE::SE_TB_FAIL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " presence " << c.presence);
    Put32(p, 0, c.presence);
    ext = Reply(1003, p);
    m_config->SE_CopyIdentityExt(ext.data(), static_cast<uint32_t>(ext.size()));
    SE::SE_Result got = 0;
    const uint32_t v = Number(c.id, &got);
    EXPECT_EQ(got, c.result);
    if (c.result == SE::SE_TB_OK) {
      EXPECT_EQ(v, c.value);
    }
  }
  Put32(p, 0, 0x3FE);
  ext = Reply(1003, p);
  m_config->SE_CopyIdentityExt(ext.data(), static_cast<uint32_t>(ext.size()));
  EXPECT_EQ(Text(P::Name), "Den");
  EXPECT_EQ(Text(P::Text232), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(m_config->SE_GetFirmwareVersion(), 0x2050009u);
  uint8_t id[16];
  ASSERT_TRUE(m_config->SE_GetDeviceID(id));
  EXPECT_EQ(id[15], 15);
  Put32(p, 0, 0x3FC);
  ext = Reply(1003, p);
  m_config->SE_CopyIdentityExt(ext.data(), static_cast<uint32_t>(ext.size()));
  EXPECT_FALSE(m_config->SE_GetDeviceID(id));
  // Clearing the device id's flag must not touch other groups: 2, 5 and 9 still give 0x2050009.
  EXPECT_EQ(m_config->SE_GetFirmwareVersion(), 0x2050009u);
  // Without the signature flag the device is neither product: feature 8 is then always true.
  Put32(p, 0, 0x1FE);
  // Firmware 1.0.1 with a zero signature would be the first product below build 81, for which
  // feature 8 is false. The signature flag is clear, so these bytes must not be taken as that
  // product.
  Put16(p, 132, 1), Put16(p, 134, 0), Put16(p, 136, 1);
  p[154] = 0, p[155] = 0, p[156] = 0;
  ext = Reply(1003, p);
  m_config->SE_CopyIdentityExt(ext.data(), static_cast<uint32_t>(ext.size()));
  EXPECT_TRUE(m_config->SE_HasSupport(8));
}

// A successful set that changes a value marks the bit of that property, and the set payloads are
// built from the stored state. Failed sets and sets to an equal value must leave the mask alone.
TEST_F(TBConfigTest, SetsMarkTheModifiedMaskAndBuildTheSetPayloads) {
  Copy(Identity(kOther, 1, 0, 0));
  ASSERT_EQ(m_config->SE_SetProperty(P::Name, CSE_SMValue(CSE_UAL_Desc16("A long device name here"))), SE::SE_TB_OK);
  // The longer name comes first on purpose: the shorter one must clear the rest of the field, or
  // old letters would go out in the payload.
  ASSERT_EQ(m_config->SE_SetProperty(P::Name, CSE_SMValue(CSE_UAL_Desc16("Short"))), SE::SE_TB_OK);
  EXPECT_EQ(Text(P::Name), "Short");
  EXPECT_EQ(m_config->SE_GetModifiedMask(), 0x1u);
  uint8_t id[120];
  m_config->SE_GetIdentity(id);
  EXPECT_EQ(id[0], 1);
  EXPECT_EQ(CSE_UAL_Desc8(SE_WireText16(id + 20, 32).Data()), "Short");
  for (int i = 30; i < 84; ++i) EXPECT_EQ(id[i], 0) << i;  // nothing of the longer name is left
  // The stored identity has major 1 at byte 84 and signature byte 16 at 117, so zeros here prove
  // that the set payload leaves out the fields that cannot be set.
  for (int i = 84; i < 120; ++i) EXPECT_EQ(id[i], 0) << i;

  struct Case {
    int32_t id;
    CSE_SMValue value;
    SE::SE_Result result;
    uint32_t bit;
  };
  // Addresses are given as a number with the first octet in the low byte: 0x0a0200c0 is stored as
  // c0 00 02 0a and reads back as 192.0.2.10. A value of the wrong type fails, and so does wide
  // text for the narrow RouterText.
  const Case cases[] = {
      {P::LanValue, CSE_SMValue(5u), SE::SE_TB_OK, 0x4},
      {P::LanAddress3, CSE_SMValue(0x0a0200c0u), SE::SE_TB_OK, 0x20},
      {P::RouterText, CSE_SMValue(CSE_UAL_Desc8("gw")), SE::SE_TB_OK, 0x400},
      {P::WanByte8, CSE_SMValue(7u), SE::SE_TB_OK, 0x40000},
      {P::WanValue20, CSE_SMValue(9u), SE::SE_TB_OK, 0x20000},
      {P::LanValue, CSE_SMValue(CSE_UAL_Desc16("x")), SE::SE_TB_FAIL, 0},
      {P::RouterText, CSE_SMValue(CSE_UAL_Desc16("wide")), SE::SE_TB_FAIL, 0},
      {P::Product, CSE_SMValue(1u), SE::SE_TB_UNKNOWN_PROPERTY, 0},
      {P::Country, CSE_SMValue(1u), SE::SE_TB_UNKNOWN_PROPERTY, 0},  // kind 0x0101
      {9999, CSE_SMValue(1u), SE::SE_TB_UNKNOWN_PROPERTY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The mask gathers bits over successive sets, so it is cleared before each row to show the bit
    // of that row alone.
    m_config->SE_ClearModified(0xFFFFFFFF);
    EXPECT_EQ(m_config->SE_SetProperty(c.id, c.value), c.result);
    EXPECT_EQ(m_config->SE_GetModifiedMask(), c.bit);
  }
  EXPECT_EQ(Text(P::LanAddress3), "192.0.2.10");
  // The value set was 7, yet 1 is read back: this byte is kept as a yes or no.
  EXPECT_EQ(Number(P::WanByte8), 1u);
  // Setting the same value again marks nothing.
  m_config->SE_ClearModified(0xFFFFFFFF);
  EXPECT_EQ(m_config->SE_SetProperty(P::WanValue20, CSE_SMValue(9u)), SE::SE_TB_OK);
  EXPECT_EQ(m_config->SE_GetModifiedMask(), 0u);

  // The extended identity's set payload (1004).
  m_session->longKind = 1;
  // The filler 0xCC makes the origin of each payload byte visible: bytes kept from the stored
  // reply show 0xCC, and bytes cleared for the set show 0.
  std::vector<uint8_t> p(160, 0xCC);
  Put32(p, 0, 0x3FE);
  auto ext = Reply(1003, p);
  m_config->SE_CopyIdentityExt(ext.data(), static_cast<uint32_t>(ext.size()));
  ASSERT_EQ(m_config->SE_SetProperty(P::Country, CSE_SMValue(28u)), SE::SE_TB_OK);
  ASSERT_EQ(m_config->SE_SetProperty(P::Text232, CSE_SMValue(CSE_UAL_Desc16("LINEUP"))), SE::SE_TB_OK);
  uint8_t set[160];
  m_config->SE_GetIdentityExt(set);
  // The mask in the payload names only what is sent: 0x2 for the device id, 0x10 for the country
  // and 0x20 for the text, together 0x32. The other flags of the stored 0x3FE are dropped.
  EXPECT_EQ(SE_LoadLE32(set), 0x32u);
  EXPECT_EQ(set[12], 1);
  for (int i = 13; i < 32; ++i) EXPECT_EQ(set[i], 0xCC) << i;
  EXPECT_EQ(SE_LoadLE32(set + 112), 28u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(set + 116)), "LINEUP");
  for (int i : {4, 96, 108, 132, 140, 154, 159}) EXPECT_EQ(set[i], 0) << i;
}

// Accounts are found by exact name, case included. The property set handed out for an account is a
// live view: setting its password changes the configuration itself and marks the account's bit,
// 0x200000 for account 1.
TEST_F(TBConfigTest, AccountsCompareExactlyAndMarkTheirBits) {
  EXPECT_EQ(m_config->SE_FindAccount(CSE_UAL_Desc16("admin")), 0);
  EXPECT_EQ(m_config->SE_FindAccount(CSE_UAL_Desc16("guest")), 1);
  EXPECT_EQ(m_config->SE_FindAccount(CSE_UAL_Desc16("Admin")), SE::SE_TB_FAIL);
  ISE_SMPropSet* view = nullptr;
  ASSERT_EQ(m_config->SE_GetAccount(1, &view), SE::SE_TB_OK);
  SE_Ref<ISE_SMPropSet> guest = SE_Ref<ISE_SMPropSet>::Adopt(view);
  EXPECT_EQ(m_config->SE_GetAccount(2, &view), SE::SE_TB_FAIL);
  CSE_SMValue v;
  EXPECT_EQ(guest->SE_GetProperty(P::AccountSecond, v), SE::SE_TB_OK);  // never loaded: 0x3000a is not negative
  EXPECT_EQ(CSE_UAL_Desc8(static_cast<const CSE_UAL_Desc16*>(v)->Data()),
            SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::AccountSecondText));
  EXPECT_EQ(guest->SE_SetProperty(P::AccountPassword, CSE_SMValue(CSE_UAL_Desc16("pw"))), SE::SE_TB_OK);
  EXPECT_EQ(m_config->SE_GetModifiedMask(), 0x200000u);
  m_config->SE_ClearModified(0xFFFFFFFF);
  EXPECT_EQ(guest->SE_SetProperty(P::AccountPassword, CSE_SMValue(CSE_UAL_Desc16("pw"))), SE::SE_TB_OK);
  EXPECT_EQ(m_config->SE_GetModifiedMask(), 0u);
  EXPECT_EQ(guest->SE_SetProperty(P::AccountPassword, CSE_SMValue(3u)), SE::SE_TB_FAIL);
  EXPECT_EQ(guest->SE_SetProperty(403, CSE_SMValue(CSE_UAL_Desc16("x"))), SE::SE_TB_UNKNOWN_PROPERTY);
  // A failed load of the group: the status word is the failure and a get answers 0x3000b.
  m_config->SE_SetPropertyGroupStatus(0x200000, SE::SE_Code(0x80050004));
  EXPECT_EQ(guest->SE_GetProperty(P::AccountName, v), CSE_TBConfig::kStatusNotLoaded);
  // The set payload and the account of a payload.
  uint8_t payload[200];
  // Goes both ways: the payload built for account 1 carries its name at 4 and its password at 68,
  // and looking up the name field leads back to index 1.
  ASSERT_TRUE(m_config->SE_GetAccountPayload(1, payload));
  EXPECT_EQ(SE_LoadLE32(payload), 3u);
  EXPECT_EQ(m_config->SE_AccountOfPayload(payload + 4, 32), 1);
  EXPECT_EQ(CSE_UAL_Desc8(SE_WireText16(payload + 68, 64).Data()), "pw");
  // A reply updates only the password of the account it was asked for.
  std::vector<uint8_t> reply(200, 0);
  // The names in the reply differ from the stored ones on purpose. Only the password may be taken
  // over, so account 0 must still be called admin afterwards.
  SE_WirePutText16(reply.data() + 4, 32, CSE_UAL_Desc16("someone"));
  SE_WirePutText16(reply.data() + 36, 32, CSE_UAL_Desc16("other"));
  SE_WirePutText16(reply.data() + 68, 128, CSE_UAL_Desc16("secret"));
  auto m = Reply(111, reply);
  m_config->SE_CopyAccount(0, m.data(), static_cast<uint32_t>(m.size()));
  CSE_UAL_Desc16 text;
  ASSERT_TRUE(m_config->SE_GetAccountText(0, P::AccountPassword, text));
  EXPECT_EQ(CSE_UAL_Desc8(text.Data()), "secret");
  ASSERT_TRUE(m_config->SE_GetAccountText(0, P::AccountName, text));
  EXPECT_EQ(CSE_UAL_Desc8(text.Data()), "admin");
}

// A status query has two results: the return value says whether the group may be read, and the out
// value is the stored status word. A group that was never loaded still returns success, and only a
// failure word turns the answer into kStatusNotLoaded.
TEST_F(TBConfigTest, GroupStatusWords) {
  SE::SE_Result value = 0;
  EXPECT_EQ(m_config->SE_GetPropertyStatus(0x3, value), SE::SE_TB_OK);
  EXPECT_EQ(value, CSE_TBConfig::kNeverLoaded);
  m_config->SE_SetPropertyGroupStatus(0x1000000, SE::SE_Code(0x8005000d));
  EXPECT_EQ(m_config->SE_GetPropertyStatus(0x1000000, value), CSE_TBConfig::kStatusNotLoaded);
  EXPECT_EQ(value, SE::SE_Code(0x8005000d));
  // The first matching row decides: identity before the audio/video information.
  EXPECT_EQ(m_config->SE_GetPropertyGroupStatus(0x1000001), CSE_TBConfig::kNeverLoaded);
  // A modified bit makes the status success whatever the word.
  ASSERT_EQ(m_config->SE_SetProperty(P::LanValue, CSE_SMValue(9u)), SE::SE_TB_OK);
  // The mask 0x8fc includes bit 0x4, which the set above marked as modified. The failure is
  // recorded for the group, but a value set locally can be read whatever the load did.
  m_config->SE_SetPropertyGroupStatus(0x8fc, SE::SE_Code(0x80030011));
  EXPECT_EQ(m_config->SE_GetPropertyStatus(0x4, value), SE::SE_TB_OK);
}

TEST(TBPrivateReply, ReaderTable) {
  struct Case {
    const char* name;
    uint32_t flags, b, a, offset;
    std::vector<uint8_t> data;
    uint32_t payloadLength;  // 0: 24 + data size
    bool made;
    bool hasA;
    std::vector<uint8_t> expectedData;  // empty: no property 3
  };
  // Data starts after the 24 fixed bytes and the offset counts from there, so offset 6 of 8 bytes
  // leaves {7, 8}. Added to 24 in 32 bits, 0xFFFFFFF0 would wrap to 8, inside the fixed part; it
  // must count as beyond the data.
  const Case cases[] = {
      {"flags 0: only value B", 0, 9, 5, 0, {}, 0, true, false, {}},
      {"value A and B", 0x3, 9, 5, 0, {}, 0, true, true, {}},
      {"data from offset 0", 0x4, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}, 0, true, false, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"data from an offset", 0x4, 0, 0, 6, {1, 2, 3, 4, 5, 6, 7, 8}, 0, true, false, {7, 8}},
      {"offset at the end", 0x4, 0, 0, 8, {1, 2, 3, 4, 5, 6, 7, 8}, 0, true, false, {}},
      {"offset beyond the data", 0x4, 0, 0, 0xFFFFFFF0, {1, 2, 3, 4, 5, 6, 7, 8}, 0, true, false, {}},
      {"data flag without data", 0x4, 0, 0, 0, {}, 0, true, false, {}},
      {"shorter than the fixed part", 0x7, 1, 1, 0, {}, 16, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> p(24, 0);
    SE_StoreLE32(p.data(), c.flags);
    SE_StoreLE32(p.data() + 8, c.b);
    SE_StoreLE32(p.data() + 12, c.a);
    SE_StoreLE32(p.data() + 20, c.offset);
    p.insert(p.end(), c.data.begin(), c.data.end());
    // A nonzero length replaces the natural size: 16 is less than the 24 fixed bytes, so the
    // reader has to refuse the reply and return no property set.
    if (c.payloadLength) p.resize(c.payloadLength);
    std::vector<uint8_t> m = Message(1002, p);
    SE_Ref<ISE_SMPropSet> set =
        SE_Ref<ISE_SMPropSet>::Adopt(CSE_TBPvtRequest::ExtractMsgResp(m.data(), static_cast<uint32_t>(m.size())));
    ASSERT_EQ(static_cast<bool>(set), c.made);
    if (!set) continue;
    CSE_SMValue v;
    EXPECT_EQ(SE::SE_Succeeded(set->SE_GetProperty(SE_TBPvtProp::ValueB, v)), true);
    EXPECT_EQ(static_cast<uint32_t>(v), c.b);
    // Value B is present whatever the flags are, but value A appears only when flagged. The row
    // with flags 0 carries 5 in the field of A and still expects no property.
    EXPECT_EQ(SE::SE_Succeeded(set->SE_GetProperty(SE_TBPvtProp::ValueA, v)), c.hasA);
    const bool hasData = SE::SE_Succeeded(set->SE_GetProperty(SE_TBPvtProp::Data, v));
    // An empty data range, whether from the flag, the offset or the size, makes the property
    // absent; it is not stored as a buffer of length zero.
    EXPECT_EQ(hasData, !c.expectedData.empty());
    if (hasData) {
      ISE_SMData* d = v.GetData();
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(d->SE_Data(), d->SE_Data() + d->SE_ActualLength()), c.expectedData);
    }
  }
}

}  // namespace
