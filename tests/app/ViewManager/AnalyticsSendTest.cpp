// The usage-analytics fields and the send step with the real engine: the analytics loggers upload to the
// loopback fake's collector, configured by the configuration the fake serves. The privacy switch, the
// fields of the usage record and their order, the remote-key ranking, the review prompt once per session,
// time till play, table names and the connection report.
#include <algorithm>

#include "Analytics/NUIReporterCount.h"
#include "app/ViewManager/HeadlessViewManager.h"

namespace NUI_Test {
namespace {

// Fixture for tests that launch the app against the fake configuration and read back what the
// loggers uploaded. Records are plain "key=value" fields joined by "&", so the helpers search text
// instead of parsing. The fake is started in SetUp, after the base fixture's and before a test
// launches anything.
class AnalyticsSendTest : public HeadlessViewManagerTest {
 protected:
  void SetUp() override {
    HeadlessViewManagerTest::SetUp();
    StartConfigFake();
  }
  // Looks the counter object up on each call instead of keeping a reference, so a test reads
  // whichever object the recorder holds at that moment. The pointer is dereferenced unchecked, so
  // it must not be null.
  NUIReporterCount& C() { return *VM()->analyticsRecorder()->mReporterCount; }
  void SetAllowed(bool on) { VM()->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = on; }

  // Waits for the n-th usage record and returns it.
  std::string WaitUsageRecord(size_t n) {
    // Declared outside the lambda because each poll overwrites it: the failure message then
    // reports the last number of records seen, and the return below reads the same list. n counts
    // from 1.
    std::vector<std::string> r;
    EXPECT_TRUE(Poll([&] { return (r = UsageRecords()).size() >= n; }, std::chrono::seconds(60)))
        << "usage records: " << r.size();
    // EXPECT_TRUE does not end the function, so a timeout still gets here; the empty string avoids
    // indexing past the end and makes the caller's own checks fail.
    return r.size() >= n ? r[n - 1] : std::string();
  }
  static bool Has(const std::string& record, const std::string& field) {
    // The "&" put in front lets the first field match like the others and stops a key from
    // matching inside a longer one: "remote_1" is not found in "popular_remote_1=MENU". The end
    // stays open, so "review_prompt_code=2" would also match a value of 25; callers add a trailing
    // "&" when the whole value matters.
    return ("&" + record).find("&" + field) != std::string::npos;
  }
  // Position of a field in the record (npos when absent).
  static size_t At(const std::string& record, const std::string& key) { return ("&" + record).find("&" + key + "="); }
};

TEST_F(AnalyticsSendTest, SwitchedOffOnlyHandsTheSwitchToThePlayer) {
  LaunchWithFakeConfig();
  NUIViewManager* vm = VM();
  vm->analyticsRecorder()->setTableNames();
  // Counter 3 is the one reported as double_tap_gestures_count. Its value, like the first action,
  // is set before the refused send and must still be there for the permitted one.
  C().setIntProp(3, 2);
  C().mFirstAction = "swipe";
  vm->analyticsRecorder()->eSEAnalyticsUserState = 3;
  vm->analyticsRecorder()->m_bFirstFrameRendered = true;
  vm->analyticsRecorder()->m_ReviewPromptFieldLogged = true;
  SetAllowed(false);
  vm->analyticsRecorder()->sendAnalyticsData(false);
  // Nothing was logged, reset or sent.
  EXPECT_EQ(C().getIntPropCount(3), 2);
  EXPECT_EQ(C().mFirstAction, "swipe");
  EXPECT_EQ(vm->analyticsRecorder()->eSEAnalyticsUserState, 3);
  EXPECT_TRUE(vm->analyticsRecorder()->m_bFirstFrameRendered);
  EXPECT_TRUE(vm->analyticsRecorder()->m_ReviewPromptFieldLogged);
  // The player took the switch: a field logged now does not reach the usage record.
  vm->analyticsRecorder()->logFieldWithKey("probe_while_off", "1", 4);
  SetAllowed(true);
  vm->analyticsRecorder()->sendAnalyticsData(false);
  const std::string record = WaitUsageRecord(1);
  EXPECT_FALSE(Has(record, "probe_while_off")) << record;
  EXPECT_TRUE(Has(record, "double_tap_gestures_count=2")) << record;
  EXPECT_TRUE(Has(record, "first_action=swipe")) << record;
  // Two sends were made but only one record exists, so the refused send was not merely delayed.
  EXPECT_EQ(UsageRecords().size(), 1u);
  EXPECT_EQ(vm->analyticsRecorder()->eSEAnalyticsUserState, 0);
  EXPECT_FALSE(vm->analyticsRecorder()->m_bFirstFrameRendered);
  EXPECT_FALSE(vm->analyticsRecorder()->m_ReviewPromptFieldLogged);
}

TEST_F(AnalyticsSendTest, UsageRecordFieldsInOrder) {
  LaunchWithFakeConfig();
  NUIViewManager* vm = VM();
  vm->analyticsRecorder()->setTableNames();
  // Each counter gets a value that names its index, for example 103 for counter 3, so two swapped
  // fields cannot pass unnoticed.
  for (int32_t i = 0; i < 19; ++i) C().setIntProp(i, 100 + i);
  C().mUserFavoriteStatus = true;
  // Three commands in all, LEFT twice and UP once: the record should carry a count of 3 and LEFT
  // as the most frequent.
  vm->analyticsRecorder()->setMultipleArrayCmd("UP");
  vm->analyticsRecorder()->setMultipleArrayCmd("LEFT");
  vm->analyticsRecorder()->setMultipleArrayCmd("LEFT");
  // The counts 2 and 3 add up to the total_favorite_count=5 expected below.
  vm->analyticsRecorder()->setFavoriteName("NEWS", 2);
  vm->analyticsRecorder()->setFavoriteName("FILM", 3);
  // The second argument is the method code: WXYZ gets 1 (favorite), KQED gets 9 (swipe), the
  // others 0 (epg). KNBC is one more than the record holds, hence the check that fourth_call_sign
  // is absent.
  for (const char* s : {"KABC", "WXYZ", "KQED", "KNBC"})
    vm->analyticsRecorder()->setCallSignName(s, s[0] == 'W' ? 1 : s[1] == 'Q' ? 9 : 0);
  for (const char* s : {"News", "Film"}) vm->analyticsRecorder()->setEpgShowName(s);
  // Six numbers for five fields: 13 has no place in the record.
  for (const char* n : {"2", "4", "7", "9", "11", "13"}) vm->analyticsRecorder()->setChannelNumber(n);
  vm->analyticsRecorder()->sendAnalyticsData(false);
  const std::string r = WaitUsageRecord(1);
  // Counters 0, 3, 2, 1, the arrow fields, the favourite status, counters 5-13, 4, 14-18.
  std::vector<std::string> order = {"up_down_gestures_count=100", "double_tap_gestures_count=103",
                                    "numeric_keypad_count=102", "left_right_gestures_channel_change_count=101",
                                    "multiple_arrow_count=3", "max_multiple_arrow_command=LEFT", "user_fav_status=true"};
  // The key text comes from KeyForIndex, so for these counters the test pins position and value
  // but not the spelling of the key.
  for (int32_t i = 5; i <= 13; ++i) order.push_back(std::string(NUIReporterCount::KeyForIndex(i)) + "=" + std::to_string(100 + i));
  order.push_back("favorite_saved_count=104");
  for (int32_t i = 14; i <= 18; ++i) order.push_back(std::string(NUIReporterCount::KeyForIndex(i)) + "=" + std::to_string(100 + i));
  order.insert(order.end(), {"total_remote_count=0", "first_call_sign=KABC", "first_call_sign_method=epg",
                             "second_call_sign=WXYZ", "second_call_sign_method=favorite", "third_call_sign=KQED",
                             "third_call_sign_method=swipe", "first_epg_show=News", "second_epg_show=Film",
                             "first_channel_number=2", "second_channel_number=4", "third_channel_number=7",
                             "forth_channel_number=9", "fifth_channel_number=11", "total_favorite_count=5",
                             "review_prompt_code=0"});
  // Positions may only grow from one expected field to the next. Other fields may stand between
  // them, since only the relative order is compared.
  size_t last = 0;
  for (const std::string& f : order) {
    SCOPED_TRACE(f);
    // With "&" on both sides the whole field has to match, so "favorite_saved_count=104" cannot be
    // satisfied by a longer value.
    const size_t at = ("&" + r).find("&" + f + "&");
    ASSERT_NE(at, std::string::npos) << r;
    EXPECT_GE(at, last) << r;
    last = at;
  }
  for (const char* absent : {"third_epg_show", "popular_remote_1", "first_action", "fourth_call_sign"})
    EXPECT_FALSE(Has(r, absent)) << absent;
  EXPECT_TRUE(Has(r, "device_model=")) << r;
  // The counters were reset by the send.
  EXPECT_EQ(C().getIntPropCount(18), 0);
  EXPECT_TRUE(C().mChannelNumberArray.empty());
}

// The remote-key ranking of one session's usage record, one session per case.
struct RankingCase {
  const char* name;
  // Each pair is a key and the count handed to remoteControlPressed, in call order.
  std::vector<std::pair<const char*, int32_t>> presses;
  // Matched as prefixes, with no "&" at the end, so an entry may stop after "=" to leave the value
  // open.
  std::vector<std::string> fields;  // in order
  std::vector<std::string> absent;
};

class AnalyticsRankingTest : public AnalyticsSendTest, public ::testing::WithParamInterface<RankingCase> {};

TEST_P(AnalyticsRankingTest, RemoteKeysRankedByCount) {
  const RankingCase& c = GetParam();
  LaunchWithFakeConfig();
  NUIViewManager* vm = VM();
  for (auto [key, count] : c.presses) vm->analyticsRecorder()->remoteControlPressed(key, count);
  vm->analyticsRecorder()->setTableNames();  // each stream start names the tables of its records
  vm->analyticsRecorder()->sendAnalyticsData(false);
  // The session's counts went into the record: the next session counts from nothing.
  ASSERT_TRUE(vm->analyticsRecorder()->mReporterCount);
  // Checked straight after the send, without waiting for the upload: the counts are cleared by the
  // send itself, not by the record's arrival.
  EXPECT_TRUE(vm->analyticsRecorder()->mReporterCount->mRemoteControlArray.empty());
  const std::string r = WaitUsageRecord(1);
  size_t last = 0;
  for (const std::string& f : c.fields) {
    const size_t at = ("&" + r).find("&" + f);
    ASSERT_NE(at, std::string::npos) << f << " in " << r;
    EXPECT_GE(at, last) << f;
    last = at;
  }
  for (const std::string& f : c.absent) EXPECT_FALSE(Has(r, f)) << f;
}

// The ranks are written from the lowest to the highest, so popular_remote_1 comes last, followed
// by the total. In "four", B=3 and C=2 take ranks 1 and 2, while A and D tie at 1; the third key
// is therefore left open and only its count is checked. The total 1+3+2+1=7 includes the key that
// got no rank among the expected fields.
INSTANTIATE_TEST_SUITE_P(
    Table, AnalyticsRankingTest,
    ::testing::Values(
        RankingCase{"one", {{"MENU", 2}}, {"popular_remote_1=MENU", "remote_1_count=2", "total_remote_count=2"},
                    {"popular_remote_2"}},
        RankingCase{"two",
                    {{"MENU", 1}, {"GUIDE", 4}},
                    {"popular_remote_2=MENU", "remote_2_count=1", "popular_remote_1=GUIDE", "remote_1_count=4",
                     "total_remote_count=5"},
                    {"popular_remote_3"}},
        RankingCase{"four",
                    {{"A", 1}, {"B", 3}, {"C", 2}, {"D", 1}},
                    {"popular_remote_3=", "remote_3_count=1", "popular_remote_2=C", "remote_2_count=2",
                     "popular_remote_1=B", "remote_1_count=3", "total_remote_count=7"},
                    {}}),
    [](const ::testing::TestParamInfo<RankingCase>& i) { return std::string(i.param.name); });

TEST_F(AnalyticsSendTest, ReviewPromptOncePerSession) {
  LaunchWithFakeConfig();
  NUIViewManager* vm = VM();
  vm->analyticsRecorder()->setTableNames();
  vm->analyticsRecorder()->setAnalyticsDataAfterReviewPrompt(2);
  vm->analyticsRecorder()->setAnalyticsDataAfterReviewPrompt(5);  // the second before the send logs nothing
  vm->analyticsRecorder()->sendAnalyticsData(false);
  std::string r = WaitUsageRecord(1);
  EXPECT_TRUE(Has(r, "review_prompt_code=2&")) << r;
  EXPECT_FALSE(Has(r, "review_prompt_code=5")) << r;
  EXPECT_FALSE(Has(r, "review_prompt_code=0")) << r;
  // A new session, sent right after the first: once again, and "0" when the prompt did not run.
  vm->analyticsRecorder()->setTableNames();
  vm->analyticsRecorder()->sendAnalyticsData(false);
  std::vector<std::string> records;
  // The result of Poll is ignored because the assertion after it checks the same condition and
  // must stop the test before records[1] is read.
  Poll([&] { return (records = UsageRecords()).size() >= 2; }, std::chrono::seconds(20));
  ASSERT_GE(records.size(), 2u);
  r = records[1];
  EXPECT_TRUE(Has(r, "review_prompt_code=0&")) << r;
}

TEST_F(AnalyticsSendTest, ConnectionReportAndTimeTillPlay) {
  LaunchWithFakeConfig();
  NUIViewManager* vm = VM();
  vm->analyticsRecorder()->setTableNames();
  // Video mode 1 is reported as LetterBox, and a non-empty home channel number as
  // home_channel_enabled=true.
  vm->mHandles.mDataArchiver->mMiscData->mStartVideoMode = 1;
  vm->mHandles.mDataArchiver->mSettingsViewData->mLaunchPref = 7;  // no field
  vm->mHandles.mDataArchiver->mSettingsViewData->mHomeChannelNumber = "4";
  // Taken before the report so that the stored start time can be bracketed between two clock
  // readings instead of compared with an exact value.
  const auto before = NUIAnalyticsRecorder::currentTimeMillis();
  vm->analyticsRecorder()->doConnectTimeStatReporting();
  EXPECT_GE(C().m_TimeWhenTheUserStartsStreaming, before);
  EXPECT_LE(C().m_TimeWhenTheUserStartsStreaming, NUIAnalyticsRecorder::currentTimeMillis());
  // Started 1999 ms ago: "1" (whole seconds); the second call of the stream logs nothing.
  C().m_TimeWhenTheUserStartsStreaming = NUIAnalyticsRecorder::currentTimeMillis() - 1999;
  vm->analyticsRecorder()->logTimeTillPlay(false);
  EXPECT_TRUE(vm->analyticsRecorder()->m_bFirstFrameRendered);
  // Moving the start back to 9 seconds makes a second logging visible: it would give 9 where the
  // record must still say 1.
  C().m_TimeWhenTheUserStartsStreaming = NUIAnalyticsRecorder::currentTimeMillis() - 9000;
  vm->analyticsRecorder()->logTimeTillPlay(false);
  vm->analyticsRecorder()->sendAnalyticsData(false);
  const std::string usage = WaitUsageRecord(1);
  for (const char* f : {"aspect_ratio_at_launch=LetterBox&", "home_channel_enabled=true&",
                        "show_control_bar_setting=true&", "client_id=tpm-iphone&"})
    EXPECT_TRUE(Has(usage, f)) << f << " in " << usage;
  EXPECT_FALSE(Has(usage, "launch_preference")) << usage;
  std::string path;
  // The play time goes to a different table than the usage record, so the record is picked by its
  // table name among all uploads, which may arrive in any order.
  ASSERT_TRUE(Poll([&] {
    for (const std::string& r : AnalyticsRecords())
      if (r.find("table_name=veruzore_cps") != std::string::npos) path = r;
    return !path.empty();
  }));
  EXPECT_TRUE(Has(path, "time_till_play=1&")) << path;
  EXPECT_TRUE(Has(path, "player_instance_id=" + std::string(kUniqueId))) << path;
  EXPECT_TRUE(Has(path, "local_start_time=")) << path;
  // Secrets never appear in any record.
  for (const std::string& r : AnalyticsRecords()) EXPECT_EQ(r.find(kPassword), std::string::npos) << r;
}

TEST_F(AnalyticsSendTest, TableNamesFromConfigurationOrDefaults) {
  // No configuration has been loaded at this point, so each lookup must hand back the fallback
  // passed to it.
  MakeViewManager();
  EXPECT_EQ(m_vm->analyticsRecorder()->analyticsConfigValue("cps-table-name", "veruzore_cps_v2"), "veruzore_cps_v2");
  EXPECT_EQ(m_vm->analyticsRecorder()->analyticsConfigValue("disconnect-table-name", "veruzore_connection_v2"),
            "veruzore_connection_v2");
  EXPECT_EQ(m_vm->analyticsRecorder()->analyticsConfigValue("business-table-name", "tpm_ios_v2"), "tpm_ios_v2");
  // The first view manager is released before the launch creates another one. The resources are
  // set before the launch too, so that the configuration served then already contains them.
  m_vm.Reset();
  ConfigResource("analytics", "feedback-table-name", "fb_table");
  ConfigResource("analytics", "business-table-name", "");  // empty: the default
  LaunchWithFakeConfig();
  // The fallback "x" differs from the expected name, which proves that the value was read from the
  // configuration.
  EXPECT_EQ(VM()->analyticsRecorder()->analyticsConfigValue("cps-table-name", "x"), "veruzore_cps");
  EXPECT_EQ(VM()->analyticsRecorder()->analyticsConfigValue("business-table-name", "tpm_ios_v2"), "tpm_ios_v2");
  EXPECT_EQ(VM()->analyticsRecorder()->analyticsConfigValue("feedback-table-name", "mobile_feedback"), "fb_table");
}

}  // namespace
}  // namespace NUI_Test
