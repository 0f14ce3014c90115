// The configuration values copied into the archived configuration record, with the real engine reading the
// configuration from the loopback fake: every row of the table (set, resource, attribute -> member), the
// conversions, missing and empty values, the two attributes of "video-bitrate-wan", the language choice and
// the archive written afterwards.
#include "Archive/NUIConfigServiceData.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "platform/ui/UserDefaults.h"

namespace NUI_Test {
namespace {

class ConfigValuesTest : public HeadlessViewManagerTest {
 protected:
  NUIConfigServiceData& Record() { return *VM()->mHandles.mDataArchiver->mConfigData; }
  static PL::Ref<NUIConfigServiceData> Archived() { return PL::Make<NUIDataArchiver>()->mConfigData; }
};

// Every integer row of the table with a value of its own; every flag and address row. Values are chosen
// so that no two rows share one.
TEST_F(ConfigValuesTest, EveryRowReachesItsMemberAndTheArchive) {
  StartConfigFake();
  int32_t next = 1001;
  std::map<std::string, int32_t> integers;
  for (const NUIConfigServiceData::Field& f : NUIConfigServiceData::Fields()) {
    if (f.kind != NUIConfigServiceData::Kind::Integer) continue;
    if (std::string(f.attribute) == "content") {
      integers[f.key] = next;
      ConfigResource(f.set, f.resource, std::to_string(next++));
    }
  }
  // "video-bitrate-wan": "content" the cellular value, "wifi" the Wi-Fi value.
  ConfigResource("applehttp", "video-bitrate-wan", "900", R"({"wifi":"1200"})");
  integers["mHttpAVBitRate3G"] = 900;
  integers["mHttpAVBitRateWifi"] = 1200;
  const std::map<std::string, std::pair<std::string, bool>> flags = {
      {"enable-3g-streaming", {"-1", false}},       // > 0 only
      {"display-stream-stats", {"-1", true}},       // any non-zero
      {"enable-tavra-sync", {"1", true}},
      {"enable-video-tavra-projector", {"0", false}},
      {"start-http-over-relay", {"2", true}},
  };
  ConfigResource("streaming", "enable-3g-streaming", "-1");
  ConfigResource("streaming", "display-stream-stats", "-1");
  ConfigResource("support", "enable-tavra-sync", "1");
  ConfigResource("support", "enable-video-tavra-projector", "0");
  ConfigResource("applehttp", "start-http-over-relay", "2");
  ConfigResource("support", "help-url", "http://127.0.0.1/help");
  ConfigResource("support", "fw-update-url", "http://127.0.0.1/fw");
  ConfigResource("support", "legacy-box-update-url", "http://127.0.0.1/legacy");
  ConfigResource("support", "privacy-policy-url", "http://127.0.0.1/privacy");
  ConfigResource("support", "tac-create-url", "http://127.0.0.1/create");
  ConfigResource("support", "tavrabox-url", "http://127.0.0.1/box");
  PL::UserDefaults::Standard().SetStringArray(PL::UserDefaults::kLanguagesKey, {"en"});
  LaunchWithFakeConfig();

  VM()->lifeCycleController()->updateConfigData();
  for (const PL::Ref<NUIConfigServiceData>& r : {PL::Ref<NUIConfigServiceData>(&Record()), Archived()}) {
    ASSERT_TRUE(r);
    for (const NUIConfigServiceData::Field& f : NUIConfigServiceData::Fields()) {
      SCOPED_TRACE(f.key);
      if (f.kind == NUIConfigServiceData::Kind::Integer) {
        EXPECT_EQ((*r).*f.integer, integers.at(f.key));
      } else if (f.kind == NUIConfigServiceData::Kind::Boolean) {
        EXPECT_EQ((*r).*f.boolean, flags.at(f.resource).second);
      }
    }
    EXPECT_EQ(r->mHelpUrl, "http://127.0.0.1/help");
    EXPECT_EQ(r->mFwUpdateUrl, "http://127.0.0.1/fw");
    EXPECT_EQ(r->mLegacyBoxUpdateUrl, "http://127.0.0.1/legacy");
    EXPECT_EQ(r->mPrivacyPolicyUrl, "http://127.0.0.1/privacy");
    EXPECT_EQ(r->mTacCreateUrl, "http://127.0.0.1/create");
    EXPECT_EQ(r->mTavraBoxUrl, "http://127.0.0.1/box");
  }
}

// Missing sets, missing resources and empty values leave members unchanged; "0" and "-1" are values.
TEST_F(ConfigValuesTest, MissingOrEmptyLeavesTheMemberUnchanged) {
  StartConfigFake();
  ConfigResource("streaming", "high-quality-height", "");           // empty
  ConfigResource("streaming", "high-quality-width", "0");           // a value
  ConfigResource("streaming", "standard-quality-width", "-1");      // a value
  ConfigResource("applehttp", "video-bitrate-wan", "700");          // no "wifi" attribute
  ConfigResource("streaming", "enable-3g-streaming", "0");
  LaunchWithFakeConfig();
  // Earlier values (as an earlier copy or an archive would have left them).
  Record().mHQHeight = 111;
  Record().mSQHeight = 222;
  Record().mHttpAVBitRateWifi = 333;
  Record().mBitrateCellHigh = 444;
  Record().mResolutionLow = 555;
  Record().mHelpUrl = "kept";
  VM()->lifeCycleController()->updateConfigData();
  struct Row {
    const char* what;
    int32_t actual, expected;
  } rows[] = {
      {"empty value", Record().mHQHeight, 111},
      {"value 0", Record().mHQWidth, 0},
      {"value -1", Record().mSQWidth, -1},
      {"missing resource", Record().mSQHeight, 222},
      {"attribute present", Record().mHttpAVBitRate3G, 700},
      {"attribute missing", Record().mHttpAVBitRateWifi, 333},
      {"no streaming-v2 set (first)", Record().mBitrateCellHigh, 444},
      {"no streaming-v2 set (last)", Record().mResolutionLow, 555},
      {"streaming-v2 default untouched", Record().mMariHigh, 3},
  };
  for (const Row& r : rows) EXPECT_EQ(r.actual, r.expected) << r.what;
  EXPECT_FALSE(Record().m3gEnabled);
  EXPECT_EQ(Record().mHelpUrl, "kept");
  EXPECT_EQ(Archived()->mHQHeight, 111);
}

// The set "streaming-v2" present: its eleven members are copied.
TEST_F(ConfigValuesTest, StreamingV2Set) {
  StartConfigFake();
  const char* names[] = {"bitrate-cell-high", "bitrate-cell-low", "bitrate-wifi-high", "bitrate-wifi-low",
                         "framerate-high", "framerate-low", "h264-profile-high", "h264-profile-low",
                         "mari-high", "mari-low", "resolution-high", "resolution-low"};
  int32_t v = 1;
  for (const char* n : names) ConfigResource("streaming-v2", n, std::to_string(v++));
  LaunchWithFakeConfig();
  VM()->lifeCycleController()->updateConfigData();
  const NUIConfigServiceData& r = Record();
  EXPECT_EQ((std::vector<int32_t>{r.mBitrateCellHigh, r.mBitrateCellLow, r.mBitrateWifiHigh, r.mBitrateWifiLow,
                                  r.mFramerateHigh, r.mFramerateLow, r.mH264ProfileHigh, r.mH264ProfileLow,
                                  r.mMariHigh, r.mMariLow, r.mResolutionHigh, r.mResolutionLow}),
            (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// The first preferred language picks the regional addresses: only exactly "ja" or "ko", in any case.
TEST_F(ConfigValuesTest, LanguageChoosesTheRegionalResources) {
  StartConfigFake();
  for (const char* region : {"", "-japan", "-korea"}) {
    const std::string r = region;
    ConfigResource("support", "legacy-box-update" + r + "-url", "legacy" + r);
    ConfigResource("support", "tac-create" + r + "-url", "create" + r);
    ConfigResource("support", "tavrabox" + r + "-url", "box" + r);
  }
  ConfigResource("support", "help-url", "help");
  LaunchWithFakeConfig();
  struct Case {
    std::vector<std::string> languages;
    std::string suffix;
  } cases[] = {
      {{"ja"}, "-japan"},   {{"JA"}, "-japan"}, {{"ja-JP"}, ""}, {{"ko"}, "-korea"}, {{"KO"}, "-korea"},
      {{"ko-KR"}, ""},      {{"en", "ja"}, ""}, {{}, ""},        {{"kor"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.languages.empty() ? std::string("none") : c.languages.front());
    PL::UserDefaults::Standard().SetStringArray(PL::UserDefaults::kLanguagesKey, c.languages);
    Record().mLegacyBoxUpdateUrl = Record().mTacCreateUrl = Record().mTavraBoxUrl = "";
    VM()->lifeCycleController()->updateConfigData();
    EXPECT_EQ(Record().mLegacyBoxUpdateUrl, "legacy" + c.suffix);
    EXPECT_EQ(Record().mTacCreateUrl, "create" + c.suffix);
    EXPECT_EQ(Record().mTavraBoxUrl, "box" + c.suffix);
    EXPECT_EQ(Record().mHelpUrl, "help");  // never regional
  }
}

TEST_F(ConfigValuesTest, NothingWithoutServiceOrRecord) {
  MakeViewManager();
  m_vm->mHandles.mDataArchiver->mConfigData->mHQHeight = 1;
  m_vm->lifeCycleController()->updateConfigData();  // no configuration service
  EXPECT_EQ(m_vm->mHandles.mDataArchiver->mConfigData->mHQHeight, 1);
  m_vm->mHandles.mDataArchiver->mConfigData.Reset();
  m_vm->lifeCycleController()->updateConfigData();
}

}  // namespace
}  // namespace NUI_Test
