// Session analytics: the name and outcome tables, the error context, and the persistent identifier file
// against a real data directory. Fields are read back from a field set that records what it is given.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "Base/PlayerResults.h"
#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "Player/AnalyticsHelper.h"
#include "support/TempDir.h"

namespace {

// A field set that keeps the last value written to each field id.
class RecordingFields final : public ISE_LogAnalytics {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_PLAYER_FAIL; }
  // Text and numbers both end up as strings, so a test compares a logged 800 with "800". A value
  // that yields a text descriptor is stored as its text. Any other value is converted to uint32_t
  // and printed in decimal.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override {
    std::lock_guard<std::mutex> g(m_lock);
    std::string text;
    // A descriptor may hold no buffer. Its null Data() is stored as an empty string, because a
    // std::string must not be assigned from a null pointer.
    if (const CSE_UAL_Desc8* a = value)
      text = a->Data() ? a->Data() : "";
    else
      text = std::to_string(static_cast<uint32_t>(value));
    // A second write to the same id replaces the first. Tests that log in a loop therefore have to
    // check the field before the next write.
    fields[id] = text;
    return SE::SE_PLAYER_OK;
  }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result Initialize(ISE_ConfigService*, const CSE_UAL_Desc8&) override { return SE::SE_PLAYER_OK; }
  void UnInitialize() override {}
  SE::SE_Result LogStats(const CSE_UAL_Desc8&, const CSE_SMValue&, const uint32_t&,
                         const _LOGGER_FIELD_TYPE_E_&) override {
    return SE::SE_PLAYER_OK;
  }
  SE::SE_Result SE_SendData(const uint32_t&, uint8_t, CSE_UAL_Desc8*) override { return SE::SE_PLAYER_OK; }
  void ResetAnalyticsFields() override {}
  uint8_t SE_IsLoggingEnabled() override { return 1; }
  void SE_EnableLogging(const uint32_t&, uint8_t) override {}
  SE::SE_Result SE_FlushAnalyticsData(const uint32_t&) override { return 0; }
  SE::SE_Result SE_SendCachedData() override { return SE::SE_PLAYER_OK; }
  void SE_FlushCommonFields() override {}

  std::string Field(int32_t id) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = fields.find(id);
    return it == fields.end() ? std::string("<none>") : it->second;
  }
  // Public so that a test can empty it between two helpers. Access from outside the class does not
  // take m_lock, so it belongs at points where no helper is writing.
  std::map<int32_t, std::string> fields;

 private:
  std::mutex m_lock;
};

// The player's side, with a data directory and counters and no device.
class Host final : public ISE_AnalyticsHost {
 public:
  explicit Host(std::string dir) : m_dir(std::move(dir)) {}
  void SE_GetDataDirectory(CSE_UAL_Desc8& out) override { out = m_dir.c_str(); }
  ISE_TBDevice* SE_GetDeviceSession() override { return nullptr; }
  ISE_TBInput* SE_GetCurrentInput() override { return nullptr; }
  SE::SE_Result SE_GetHostProperty(int32_t, CSE_SMValue&) override { return SE::SE_PLAYER_FAIL; }
  // Only text values are kept in set. A number is accepted with the same success result but leaves
  // no entry.
  SE::SE_Result SE_SetHostProperty(int32_t id, const CSE_SMValue& value) override {
    if (const CSE_UAL_Desc8* a = value) set[id] = a->Data();
    return SE::SE_PLAYER_OK;
  }
  SE_SessionCounters& SE_Counters() override { return counters; }
  // Returns the bits of the mask that are set, not a plain 0 or 1: with flags 6 and mask 3 the
  // answer is 2.
  uint32_t SE_GetFlags(uint32_t mask) override { return flags & mask; }
  // Changes only the bits in the mask. With flags 6, switching mask 3 on gives 7 and switching it
  // off gives 4.
  void SE_SetFlags(uint32_t mask, uint8_t on) override { flags = on ? (flags | mask) : (flags & ~mask); }
  uint32_t SE_GetStreamKilobytes() override { return streamKb; }
  SE::SE_Result SE_GetDemuxKilobytes(uint32_t& v) override {
    v = demuxKb;
    return SE::SE_PLAYER_OK;
  }
  ISE_ConfigService* SE_GetConfigService() override { return nullptr; }
  SE_HTTP::SE_HttpManagerSlot& SE_HttpLayer() override { return SE::CSE_EngineContext::Default().HttpManagerSlot(); }

  SE_SessionCounters counters;
  uint32_t flags = 0;
  uint32_t streamKb = 0;
  uint32_t demuxKb = 0;
  std::map<int32_t, std::string> set;

 private:
  std::string m_dir;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own directory,
// zeroed counters and an empty field set. The members must stay in this order: m_host is
// initialised from m_dir.Path(), so m_dir has to be constructed first.
class AnalyticsHelperTest : public ::testing::Test {
 protected:
  SE_Ref<CAnalyticsHelper> Make() {
    // The helper is given plain pointers to fixture members. Tests keep their helpers in local
    // variables, which are released before the fixture is destroyed. Adopt takes over the
    // reference that SE_Create returns, so nothing else has to release it.
    return SE_Ref<CAnalyticsHelper>::Adopt(CAnalyticsHelper::SE_Create(&m_host, &m_fields));
  }
  // Reads in binary mode so that the size check sees the exact bytes on disk. A missing file gives
  // an empty string rather than an error, which the 32-character check then catches.
  std::string FileText() {
    std::ifstream in(m_dir.Path() + "/" + CAnalyticsHelper::kUUIDFileName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  SE_Test::TempDir m_dir;
  Host m_host{m_dir.Path()};
  RecordingFields m_fields;
};

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF, and plain char may be signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// For products 1, 7 and 8 the region picks the suffix, and the value that means "uk" differs by
// product: 0x0008 for 1, 0x0080 for 7 and 0x0010 for 8. The crossed rows check this, since product
// 1 with 0x0080 and product 7 with 0x0008 both give "us".
TEST(AnalyticsTables, ProductNames) {
  const struct {
    int32_t product;
    uint32_t region;
    const char* name;
  } rows[] = {
      {0, 0, "tavrabox_alder"},          {1, 0x0008, "tavrabox_birch_uk"},     {1, 0, "tavrabox_birch_us"},
      {1, 0x0080, "tavrabox_birch_us"},  {7, 0x0080, "tavrabox_linden_uk"},    {7, 0x0008, "tavrabox_linden_us"},
      {8, 0x0010, "tavrabox_birchhd_uk"}, {8, 0, "tavrabox_birchhd_us"},       {9, 0, "tavrabox_sequoias"},
      {12, 0, "tavrabox_sumac_6000"},    {16, 0, "tavrabox_tbsdk_pecan813"}, {19, 0, "tavrabox_tbsdk_pecan913"},
      {-1, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.product);
    // Null and empty are different answers: product -1 has an empty name, while null is what
    // products past the table return.
    ASSERT_NE(CAnalyticsHelper::ProductName(row.product, row.region), nullptr);
    EXPECT_STREQ(CAnalyticsHelper::ProductName(row.product, row.region), row.name);
  }
  // Products past the table are looked up in the configuration.
  EXPECT_EQ(CAnalyticsHelper::ProductName(20, 0), nullptr);
  EXPECT_EQ(CAnalyticsHelper::ProductName(0x1a2b3c, 0), nullptr);
}

// The resolution flag decides the outcome for 0x8003006a, which is "100" without it and "104" with
// it. Neighbouring codes do not share an outcome by range: 0x80030117 gives "1" although
// 0x80030116 gives "109" and 0x80030118 gives "110".
TEST(AnalyticsTables, Outcomes) {
  const struct {
    uint32_t code;
    bool resolution;
    const char* outcome;
  } rows[] = {
      {0x80030002u, true, "450"}, {0x80030011u, true, "112"}, {0x80030066u, true, "105"},
      {0x8003006eu, true, "105"}, {0x8003006au, false, "100"}, {0x8003006au, true, "104"},
      {0x80030068u, false, "104"}, {0x80030070u, true, "101"}, {0x80030072u, true, "101"},
      {0x80030074u, true, "102"}, {0x80030075u, true, "102"}, {0x80030108u, true, "149"},
      {0x80030110u, true, "401"}, {0x80030112u, true, "103"}, {0x80030113u, true, "107"},
      {0x80030114u, true, "108"}, {0x80030115u, true, "111"}, {0x80030116u, true, "109"},
      {0x80030118u, true, "110"}, {0x80030119u, true, "106"}, {0x8003011au, true, "280"},
      {0x80050002u, true, "150"}, {0x80050018u, true, "201"}, {0x8005002bu, true, "250"},
      {0x80050034u, true, "251"}, {0x80050013u, true, "1"},   {0x80030117u, true, "1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.code << " resolution " << row.resolution);
    // The codes have their top bit set, so the table holds them as unsigned and they are cast to
    // the result type only here.
    EXPECT_STREQ(CAnalyticsHelper::OutcomeText(static_cast<SE::SE_Result>(row.code), row.resolution), row.outcome);
  }
}

// The second number matters for type 1, where 0 gives the same name as 21. Type 2 with 20 is still
// plain "composite", and types 0 and 9 both give "unknown".
TEST(AnalyticsTables, InputTypes) {
  const struct {
    uint32_t type;
    uint32_t sub;
    const char* name;
  } rows[] = {
      {1, 20, "coax_analog_cable"}, {1, 22, "coax_digital_antena"}, {1, 25, "coax_hybrid_cable"},
      {1, 21, "coax_analog_antena"}, {1, 0, "coax_analog_antena"}, {2, 20, "composite"},
      {3, 0, "s-video"},            {4, 0, "component"},           {7, 0, "tv3"},
      {8, 0, "hdmi"},               {0, 0, "unknown"},             {9, 0, "unknown"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(CAnalyticsHelper::InputTypeName(row.type, row.sub), row.name);
  }
}

// Kinds 20, 6 and 7 append the detail number to their text, as in "relay_5", while the rows for
// 21, 3 and 11 expect the bare text. All rows write field 5615, and since every text differs, a
// value left by the previous row cannot pass for the current one.
TEST_F(AnalyticsHelperTest, ErrorContext) {
  SE_Ref<CAnalyticsHelper> helper = Make();
  ASSERT_TRUE(helper);
  const struct {
    uint8_t kind;
    uint8_t detail;
    const char* text;
  } rows[] = {{20, 5, "relay_5"}, {21, 0, "dev_strm_stop_reason"}, {3, 0, "tbil"},
              {6, 12, "asf_12"},  {11, 0, "veruzore"},              {7, 1, "os_1"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(helper->LogErrorContext(row.kind, row.detail), SE::SE_PLAYER_OK);
    EXPECT_EQ(m_fields.Field(5615), row.text);
  }
}

TEST_F(AnalyticsHelperTest, IdentifierFileMadeOnceAndReadBack) {
  std::string first;
  {
    // This helper lives in an inner scope so that it is gone before the second one is made, which
    // then cannot take the identifier from the first one's memory.
    SE_Ref<CAnalyticsHelper> helper = Make();
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->LogPersistentFields(), SE::SE_PLAYER_OK);
    first = FileText();
    // The identifier is 32 lower-case hexadecimal digits with no separators or line end. The file
    // keeps it in lower case, while the logged fields carry it in upper case.
    ASSERT_EQ(first.size(), 32u);
    for (char c : first) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << first;
    EXPECT_EQ(m_fields.Field(5588), Upper(first));
    // The session id is a new identifier of its own, in upper case, also handed to the device session.
    const std::string session = m_fields.Field(5503);
    EXPECT_EQ(session.size(), 32u);
    EXPECT_EQ(session, Upper(session));
    EXPECT_NE(session, Upper(first));
    // If the host never received property 295, operator[] would give an empty string here, which
    // cannot equal the 32-character session id.
    EXPECT_EQ(m_host.set[295], session);
  }
  // A new start reads the same identifier back and writes it as the feedback field too.
  m_fields.fields.clear();
  SE_Ref<CAnalyticsHelper> helper = Make();
  // The argument selects the field: 4 writes 5588 and 8 writes 5611. The fields were cleared
  // above, so a match here comes from this call.
  EXPECT_EQ(helper->LogUUID(4), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_fields.Field(5588), Upper(first));
  EXPECT_EQ(helper->LogUUID(8), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_fields.Field(5611), Upper(first));
  EXPECT_EQ(FileText(), first);
  // 5 is refused even though it contains the bit of 4, so the argument cannot be used as a
  // combination of flags.
  EXPECT_EQ(helper->LogUUID(5), SE::SE_PLAYER_FAIL);
}

TEST_F(AnalyticsHelperTest, SetUUIDReplacesTheFile) {
  SE_Ref<CAnalyticsHelper> helper = Make();
  // Creates an identifier first, so that SetUUID has an existing file and a value already logged
  // by this helper to replace.
  ASSERT_EQ(helper->LogUUID(4), SE::SE_PLAYER_OK);
  ASSERT_EQ(helper->SetUUID(CSE_SMValue(CSE_UAL_Desc8("0123456789abcdef0123456789abcdef"))), SE::SE_PLAYER_OK);
  EXPECT_EQ(FileText(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(helper->LogUUID(4), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_fields.Field(5588), "0123456789ABCDEF0123456789ABCDEF");
  // The first helper logged the new value above, and a second helper made from the same directory
  // must report it as well.
  SE_Ref<CAnalyticsHelper> again = Make();
  EXPECT_EQ(again->LogUUID(4), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_fields.Field(5588), "0123456789ABCDEF0123456789ABCDEF");
}

TEST_F(AnalyticsHelperTest, StreamTotals) {
  SE_Ref<CAnalyticsHelper> helper = Make();
  // A session of 0 seconds writes neither the length nor the average bit rate.
  m_host.streamKb = 500;
  // The stream already has 500 kilobytes at this point, so the zero session length is the reason
  // for both failures. It is also the divisor of the average.
  EXPECT_EQ(helper->LogSessionLength(), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(helper->LogAvgBitRate(), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(m_fields.Field(5595), "<none>");
  EXPECT_EQ(m_fields.Field(5601), "<none>");
  m_host.counters.sessionSeconds = 10;
  m_host.counters.kbReceivedBefore = 300;
  m_host.demuxKb = 40;
  m_host.counters.kbDemuxedBefore = 2;
  EXPECT_EQ(helper->LogAvgBitRate(), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_fields.Field(5601), "640");  // (300 + 500) / 10 * 8
  // The return value is the received total in kilobytes, 300 from before plus 500 from the current
  // stream, and the same number goes to field 5596. The demuxed total is 2 + 40 = 42.
  EXPECT_EQ(helper->LogStreamData(), 800u);
  EXPECT_EQ(m_fields.Field(5596), "800");
  EXPECT_EQ(m_fields.Field(5603), "42");
  EXPECT_EQ(m_fields.Field(5595), "10");
  // The call also changes the host's counter, from 2 to the new total of 42, so calling it again
  // is not free of effect.
  EXPECT_EQ(m_host.counters.kbDemuxedBefore.load(), 42u);
  helper->ResetAllFields();
  EXPECT_EQ(m_host.counters.kbReceivedBefore.load(), 0u);
  EXPECT_EQ(m_host.counters.sessionSeconds.load(), 0u);
}

// Width and height are read as little-endian numbers from offsets 8 and 12: 0x80 + 2 * 256 = 640
// and 0xe0 + 1 * 256 = 480. Field 5604 keeps the first resolution seen, and the latest one appears
// in 5607 once LogStreamData runs.
TEST_F(AnalyticsHelperTest, ResolutionLoggedOnce) {
  SE_Ref<CAnalyticsHelper> helper = Make();
  uint8_t record[192] = {};
  record[8] = 0x80;  // width 640
  record[9] = 0x02;
  record[12] = 0xe0;  // height 480
  record[13] = 0x01;
  helper->UpdateResolution(record);
  EXPECT_EQ(m_fields.Field(5604), "640x480");
  // Only the width bytes change, 0x40 + 256 = 320. The height stays at 480, hence the "320x480"
  // expected below.
  record[8] = 0x40;  // width 320
  record[9] = 0x01;
  helper->UpdateResolution(record);
  EXPECT_EQ(m_fields.Field(5604), "640x480");
  helper->LogStreamData();
  EXPECT_EQ(m_fields.Field(5607), "320x480");
}

// Setting property 5519 makes the helper log a SHA-256 digest of the text under 5620. The expected
// value comes from the HTTP layer's own digest function, so this checks that the helper applies
// it, not that the digest itself is correct.
TEST_F(AnalyticsHelperTest, UniqueUserIsADigest) {
  SE_Ref<CAnalyticsHelper> helper = Make();
  EXPECT_EQ(helper->SE_SetProperty(5519, CSE_SMValue(CSE_UAL_Desc8("someone"))), SE::SE_PLAYER_OK);
  CSE_UAL_Desc8 digest;
  ASSERT_TRUE(SE::SE_Succeeded(SE_HTTP::ISE_HttpManager::SE_Sha256Encoding(CSE_UAL_Desc8("someone"), digest)));
  EXPECT_EQ(m_fields.Field(5620), digest.Data());
  EXPECT_EQ(helper->SE_SetProperty(5518, CSE_SMValue(CSE_UAL_Desc8("x"))), SE::SE_PLAYER_FAIL);
}

}  // namespace
