// The analytics recorder on its own, with a source double in place of the view manager, a player double that
// keeps every logged field with its records, the properties set and the sends, and a real archive in the
// test's documents folder, on the main loop's manual clock: the report counts (the counter table and its
// bounds, the counted lists and their limits, the order by count, the reset), what each kind of recorded use
// puts into the usage record and in which order, the first call signs, guide shows and channel numbers with
// fewer, exactly as many and more entries than are reported, the time fields, the send step under the
// analytics switch and the connection report; the privacy guard with the usage counters and the first action,
// the stream's start time and time till play, and the connection's fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Analytics/NUIReporterCount.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/SettingsRecords.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/ViewManager/PropertyPlayerDouble.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/Settings.h"
#include "ui/UiFixture.h"

namespace NUI_Test {
namespace {

// Stands in for the view manager: hands out the player double and a real archive (whose settings record holds
// the analytics switch), the event lock, the session's record and a quiet directory (no last device).
class RecorderSourceDouble final : public NUIAnalyticsSource, public UI_Test::SessionStateStandIn {
 public:
  // The player is playerDouble; the archive is the handles' own field; no configuration service, no device.
  NUIEngineHandles& handles() override {
    // The handle is filled again from playerDouble at every call, so a test that swaps or resets
    // playerDouble changes what the recorder gets the next time it asks for the handles. The tests
    // without a player rest on this.
    engine.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(playerDouble.Get());
    return engine;
  }
  PL::Monitor& eventMonitor() override { return monitor; }
  NUIFeatures& features() override { return mFeatures; }
  // The settings' privacy switch in the archive.
  void SetAllowed(bool allowed) { archive->mSettingsViewData->mIsPrivacyPolicyEnabled = allowed; }

  // Declared before archive, since members are built in declaration order and archive is bound to
  // a field of this object.
  NUIEngineHandles engine;
  SE_Ref<PlayerDouble> playerDouble = SE_Ref<PlayerDouble>(new PlayerDouble());
  // A reference, not a second handle: assigning or resetting archive changes engine.mDataArchiver
  // itself, which is what handles() hands out. SetAllowed goes through it and needs both an
  // archive and its settings record in place.
  PL::Ref<NUIDataArchiver>& archive = engine.mDataArchiver;
  PL::Monitor monitor;
  QuietDirectoryActions directory;
  // Holds the address of directory, which is declared just above so that it is built before this
  // field and outlives it.
  NUIFeatures mFeatures{.directoryActions = &directory};
};

// A new fixture object is made for every test and every table case, so each starts with a fresh
// recorder, fresh counts and an empty player double. Tests that loop over cases inside one body
// have to clear that state themselves.
class AnalyticsRecorderTest : public PL_Test::UiTest {
 protected:
  // The base fixture is set up first, then the device texts, then the archive. The recorder
  // already exists by now, as it is a member built with the fixture, so it was constructed before
  // the source had the archive made here.
  void SetUp() override {
    PL_Test::UiTest::SetUp();
    PL::Settings::Update([](PL::Settings& s) {
      // These texts are made up so that they can be told from real device values; they come back
      // in the expected fields as player_instance_id, device_model, os_name and os_ver.
      s.uniqueIdentifier = "recorder-instance-id";
      s.machineModel = "RecorderPhone1,1";
      s.systemName = "RecorderOS";
      s.systemVersion = "9.3";
    });
    m_source.archive = PL::Make<NUIDataArchiver>();
    // The analytics switch is on by default for every test; those about the switched-off state
    // turn it off themselves. It must come after the archive is made, because it writes into the
    // archive's settings record.
    m_source.SetAllowed(true);
  }
  void TearDown() override {
    // Taken down in the reverse order of use: the recorder works on the source, so it goes while
    // the archive still stands, and the base fixture goes last.
    m_recorder.reset();
    m_source.archive.Reset();
    PL_Test::UiTest::TearDown();
  }

  NUIAnalyticsRecorder& R() { return *m_recorder; }
  // Dereferences the recorder's counts, so it must not be called while a test has reset
  // mReporterCount. Such tests keep their own handle on the counts and read through that.
  NUIReporterCount& C() { return *m_recorder->mReporterCount; }
  // The logged fields as "key=value", in order.
  std::vector<std::string> Fields() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : m_source.playerDouble->fields) out.push_back(k + "=" + v);
    return out;
  }
  // The logged fields whose key is one of keys, as "key=value", in order.
  std::vector<std::string> FieldsOf(const std::vector<std::string>& keys) const {
    std::vector<std::string> out;
    // Walks the logged fields rather than keys, so the result keeps the logging order and repeats.
    // Comparing it with an exact list therefore also catches a wrong order, a doubled field and a
    // field that should be missing.
    for (const auto& [k, v] : m_source.playerDouble->fields)
      if (std::find(keys.begin(), keys.end(), k) != keys.end()) out.push_back(k + "=" + v);
    return out;
  }
  // The records the logged field key went into (each time it was logged).
  std::vector<int32_t> MasksOf(const std::string& key) const {
    std::vector<int32_t> out;
    const auto& fields = m_source.playerDouble->fields;
    // fields and fieldMasks run in parallel: entry i of one belongs to entry i of the other. Tests
    // that clear one have to clear the other too, or the masks read here belong to other fields;
    // at() throws if there are too few masks.
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].first == key) out.push_back(m_source.playerDouble->fieldMasks.at(i));
    return out;
  }
  bool Logged(const std::string& key) const { return !P().Logged(key).empty(); }
  // Dereferences the source's current player, so it is only usable while playerDouble is set.
  // Tests that take the player away hold a handle of their own to look at it.
  PlayerDouble& P() const { return *m_source.playerDouble; }
  // Each of expected among the logged fields, in that order (others may lie between); "key=" stands for the
  // key with any value.
  void ExpectInOrder(const std::vector<std::string>& expected) const {
    const std::vector<std::string> fields = Fields();
    // The search position only moves forward. With fields a=1, b=2, c=3 the expectation {a=1, c=3}
    // passes, while {c=3, a=1} fails, because a=1 is looked for only behind c=3.
    auto at = fields.begin();
    for (const std::string& f : expected) {
      SCOPED_TRACE(f);
      auto found = std::find_if(at, fields.end(), [&f](const std::string& field) {
        // A whole match, or a prefix match if the expected text ends in "=": "local_end_time="
        // accepts "local_end_time=2023-11-14 22:14:21". The call to back() needs a text that is
        // not empty.
        return field == f || (f.back() == '=' && field.rfind(f, 0) == 0);
      });
      // A fatal assertion in a helper leaves only the helper: the remaining expected fields are
      // skipped, but the calling test goes on to its next line.
      ASSERT_NE(found, fields.end()) << ::testing::PrintToString(fields);
      // Stepping past the match keeps one logged field from satisfying two expected entries.
      at = found + 1;
    }
  }
  int32_t SetProperty(int32_t id) const {
    auto it = P().set.find(id);
    // The -1 stands for "never set", so a test that expects 0 also proves that the property was
    // really handed to the player.
    return it == P().set.end() ? -1 : static_cast<int32_t>(it->second);
  }
  // Flattens the counted objects into pairs, so that a whole list, with its order, can be compared
  // in one step and is printed readably when it differs.
  static std::vector<std::pair<std::string, int32_t>> Entries(const std::vector<PL::Ref<NUIReporterCountObj>>& list) {
    std::vector<std::pair<std::string, int32_t>> out;
    for (const auto& e : list) out.emplace_back(e->mString, e->mCount);
    return out;
  }

  RecorderSourceDouble m_source;
  // Declared after m_source, which its initialiser passes on: the source is built before the
  // recorder and destroyed after it.
  std::unique_ptr<NUIAnalyticsRecorder> m_recorder = std::make_unique<NUIAnalyticsRecorder>(m_source);
};

// Sets the time zone for one test and puts the old one back.
class RecorderTimeZone {
 public:
  // Changes the TZ variable of the whole process, so the object has to live as long as the test
  // formats local times, and tests in the same process must not run side by side with it. tzset
  // makes the C library take up the new value.
  explicit RecorderTimeZone(const char* zone) {
    // The text is copied before setenv runs, since the pointer from getenv may no longer be valid
    // once the variable is changed.
    if (const char* old = std::getenv("TZ")) m_old = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Runs also when a fatal assertion ends the test early, so a failing test does not leave its
  // zone to the next one.
  ~RecorderTimeZone() {
    if (m_old)
      ::setenv("TZ", m_old->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty means that TZ was not set at all, which is put back with unsetenv; an empty TZ text is a
  // different state to the C library.
  std::optional<std::string> m_old;
};

// ---- The report counts

TEST_F(AnalyticsRecorderTest, CounterKeysAndBounds) {
  // The position in this list is the counter's index, so the order matters as much as the names.
  // The key names the field under which the counter is reported.
  const char* keys[] = {"up_down_gestures_count", "left_right_gestures_channel_change_count", "numeric_keypad_count",
                        "double_tap_gestures_count", "favorite_saved_count", "guide_by_ir_count", "guide_by_epg_count",
                        "dvr_mainbar_count", "dvr_epg_screen_count", "epg_screen_count", "epg_show_on_now_count",
                        "epg_show_on_later_count", "epg_refresh_clicked_count", "favorite_added_removed_count",
                        "video_resolution_change_count", "apple_hls_bitrate_drop_count", "manual_copyto_count",
                        "auto_copyto_count", "playto_count"};
  for (int32_t i = 0; i < 19; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(NUIReporterCount::KeyForIndex(i), keys[i]);
    C().setIntProp(i, i + 1);
    // The second call shows that amounts are added, not stored: counter 18 gets 19 and then 2 and
    // has to read 21. The first amount differs for each counter, so two indexes sharing one slot
    // would show up.
    C().setIntProp(i, 2);
    EXPECT_EQ(C().getIntPropCount(i), i + 3);
  }
  // A copy of the whole table, because reading a bad index gives 0 in any case and would not show
  // a write that landed in another slot.
  const auto before = C().mIntPropArray;
  // The nearest values outside the range on both sides, and the extremes, where index arithmetic
  // could overflow.
  for (int32_t bad : {-1, 19, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(bad);
    C().setIntProp(bad, 5);
    EXPECT_EQ(C().getIntPropCount(bad), 0);
    EXPECT_EQ(NUIReporterCount::KeyForIndex(bad), nullptr);
  }
  EXPECT_EQ(C().mIntPropArray, before);
}

TEST_F(AnalyticsRecorderTest, CountedListsAndLimits) {
  R().remoteControlPressed("MENU", 1);
  R().remoteControlPressed("GUIDE", 2);
  R().remoteControlPressed("MENU", 3);
  R().remoteControlPressed("menu", 1);  // texts compare exactly
  // MENU adds up to 1 + 3 = 4 and keeps its first place: a repeated text raises the count of its
  // entry and does not move it.
  EXPECT_EQ(Entries(C().mRemoteControlArray),
            (std::vector<std::pair<std::string, int32_t>>{{"MENU", 4}, {"GUIDE", 2}, {"menu", 1}}));
  R().setFavoriteName("NEWS", 1);
  R().setFavoriteName("NEWS", 1);
  EXPECT_EQ(Entries(C().mFavoriteArray), (std::vector<std::pair<std::string, int32_t>>{{"NEWS", 2}}));
  R().setMultipleArrayCmd("UP");
  R().setMultipleArrayCmd("UP");
  R().setMultipleArrayCmd("LEFT");
  EXPECT_EQ(Entries(C().mMultipleCmdArray), (std::vector<std::pair<std::string, int32_t>>{{"UP", 2}, {"LEFT", 1}}));

  // Call signs: the first three distinct ones, a repeat not recorded twice, the fourth dropped.
  for (auto [sign, method] :
       std::vector<std::pair<std::string, int32_t>>{{"KABC", 0}, {"KABC", 1}, {"WXYZ", 1}, {"KQED", 7}, {"KNBC", 0}}) {
    R().setCallSignName(sign, method);
  }
  ASSERT_EQ(C().mCallSignsArray.size(), 3u);
  EXPECT_EQ(C().mCallSignsArray[0]->mString, "KABC");
  // The repeated KABC came with method 1, yet the entry keeps the 0 of its first recording.
  EXPECT_EQ(C().mCallSignsArray[0]->mMethod, 0);
  EXPECT_EQ(C().mCallSignsArray[2]->mString, "KQED");

  for (const char* show : {"News", "News", "Film", "Quiz", "Talk"}) R().setEpgShowName(show);
  // The repeated News takes up no place, so Quiz still fits as the third distinct show and Talk is
  // the one dropped.
  EXPECT_EQ(C().mEpgShowsArray, (std::vector<std::string>{"News", "Film", "Quiz"}));

  // Channel numbers: repeats kept, the sixth dropped.
  for (const char* n : {"2", "2", "4", "7.1", "9", "11"}) R().setChannelNumber(n);
  EXPECT_EQ(C().mChannelNumberArray, (std::vector<std::string>{"2", "2", "4", "7.1", "9"}));

  // Every kind of field gets a value other than its cleared one before the reset, so a field that
  // resetAll leaves out is noticed. A field newly added to the counts should be added here and to
  // the checks below.
  C().mFirstAction = "swipe";
  C().mUserFavoriteStatus = true;
  C().m_TimeWhenTheUserStartsStreaming = 1;
  C().m_TimeTillPlay = 2;
  C().mSessionLength = 3;
  C().mTimeWhenFirstFrameRendered = 4;
  C().setIntProp(5, 9);
  C().resetAll();
  for (int32_t i = 0; i < 19; ++i) EXPECT_EQ(C().getIntPropCount(i), 0);
  EXPECT_TRUE(C().mRemoteControlArray.empty() && C().mFavoriteArray.empty() && C().mMultipleCmdArray.empty());
  EXPECT_TRUE(C().mCallSignsArray.empty() && C().mEpgShowsArray.empty() && C().mChannelNumberArray.empty());
  EXPECT_FALSE(C().mFirstAction);
  EXPECT_FALSE(C().mUserFavoriteStatus);
  // The four times are unsigned and held 1 to 4, so their sum is 0 only if each of them was
  // cleared.
  EXPECT_EQ(C().m_TimeWhenTheUserStartsStreaming + C().m_TimeTillPlay + C().mSessionLength +
                C().mTimeWhenFirstFrameRendered,
            0u);
}

TEST_F(AnalyticsRecorderTest, OrderByCountHighestFirst) {
  auto obj = [](int32_t count) {
    auto o = PL::Make<NUIReporterCountObj>();
    o->mCount = count;
    return o;
  };
  struct Case {
    int32_t mine;
    std::optional<int32_t> other;
    // Negative puts this object ahead of the other and positive behind it, which sorts high counts
    // first: 4 against 3 gives -1, 2 against 3 gives 1. Without another object the answer is -1.
    int32_t expected;
  } cases[] = {{3, std::nullopt, -1}, {3, 3, 0}, {2, 3, 1}, {4, 3, -1}, {-1, 0, 1}};
  for (const Case& c : cases) {
    // A case without a count for the other object passes a null pointer to sortMethod.
    auto other = c.other ? obj(*c.other) : PL::Ref<NUIReporterCountObj>();
    EXPECT_EQ(obj(c.mine)->sortMethod(other.Get()), c.expected);
  }
  std::vector<PL::Ref<NUIReporterCountObj>> list = {obj(1), obj(5), obj(3)};
  // Counts 1, 5, 3 come back as 5, 3, 1; with the size fixed at three, checking both ends settles
  // the order.
  const auto sorted = NUIReporterCountObj::SortedByCount(list);
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0]->mCount, 5);
  EXPECT_EQ(sorted[2]->mCount, 1);
}

// Without the report counts (only while the owner goes away) recording and sending touch nothing of them.
TEST_F(AnalyticsRecorderTest, RecordingWithoutCountsDoesNothing) {
  // From here on C() must not be used, as it would dereference the empty handle.
  m_recorder->mReporterCount.Reset();
  R().remoteControlPressed("MENU", 1);
  R().setFavoriteName("NEWS", 1);
  R().setMultipleArrayCmd("UP");
  R().setCallSignName("KABC", 0);
  R().setEpgShowName("News");
  R().setChannelNumber("2");
  R().setLocalStartTime();
  R().logTimeTillPlay(false);
  R().sendAnalyticsData(false);
  // None of the calls made a new set of counts behind the owner's back.
  EXPECT_FALSE(m_recorder->mReporterCount);
  // Sending still goes through without counts: the favourites are reported as a total of 0, the
  // review prompt gets its default 0, and one send reaches the player. Only the fields read from
  // the counts are left out.
  ExpectInOrder({"total_favorite_count=0", "review_prompt_code=0"});
  for (const char* absent : {"up_down_gestures_count", "multiple_arrow_count", "total_remote_count", "time_till_play"})
    EXPECT_FALSE(Logged(absent)) << absent;
  EXPECT_EQ(P().sends.size(), 1u);
}

// ---- What each kind of recorded use puts into the usage record, one session per case

struct RecorderUseCase {
  const char* name;
  std::function<void(NUIAnalyticsRecorder&)> record;
  // Other logged fields may lie between these, and an entry ending in "=" accepts any value.
  std::vector<std::string> fields;  // in order
  std::vector<std::string> absent;
};
// GoogleTest finds this by its name and argument types and prints the case name with it; without
// it a failing case would be shown as raw bytes.
void PrintTo(const RecorderUseCase& c, std::ostream* os) { *os << c.name; }

class AnalyticsRecorderUseTest : public AnalyticsRecorderTest,
                                 public ::testing::WithParamInterface<RecorderUseCase> {};

// Runs one session from end to end: the case records its use, one send turns the counts into
// fields, and the counts must then be empty again. The switch is on from SetUp, without which the
// send would log nothing.
TEST_P(AnalyticsRecorderUseTest, UsageRecordFields) {
  const RecorderUseCase& c = GetParam();
  c.record(R());
  R().sendAnalyticsData(false);
  ExpectInOrder(c.fields);
  // A field that is absent must not be logged at all; a rank or list place without an entry is
  // left out, not reported as empty.
  for (const std::string& f : c.absent) EXPECT_FALSE(Logged(f)) << f;
  // Every counted field goes into the usage record only.
  for (const char* key : {"total_remote_count", "multiple_arrow_count", "user_fav_status", "total_favorite_count"})
    EXPECT_EQ(MasksOf(key), std::vector<int32_t>{4}) << key;
  // The session's counts went with the send: the next session counts from nothing.
  EXPECT_TRUE(C().mRemoteControlArray.empty() && C().mMultipleCmdArray.empty() && C().mFavoriteArray.empty());
  for (int32_t i = 0; i < 19; ++i) EXPECT_EQ(C().getIntPropCount(i), 0) << i;
  EXPECT_FALSE(C().mFirstAction);
  ASSERT_EQ(P().sends.size(), 1u);
  // Masks are sums of record bits: 7 = 1 + 2 + 4 sends three records together, while the counted
  // fields above carry only bit 4.
  EXPECT_EQ(P().sends[0].mask, 7);
}

// The last argument makes the case name part of the test name, so each name must be unique in its
// table and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Table, AnalyticsRecorderUseTest,
    ::testing::Values(
        RecorderUseCase{"nothing_used",
                        [](NUIAnalyticsRecorder&) {},
                        {"up_down_gestures_count=0", "multiple_arrow_count=0", "user_fav_status=false",
                         "playto_count=0", "total_remote_count=0", "total_favorite_count=0", "review_prompt_code=0"},
                        {"max_multiple_arrow_command", "popular_remote_1", "first_action", "first_call_sign",
                         "first_epg_show", "first_channel_number"}},
        RecorderUseCase{"one_key_pressed_in_a_burst",
                        [](NUIAnalyticsRecorder& r) { r.remoteControlPressed("MENU", 500); },
                        {"popular_remote_1=MENU", "remote_1_count=500", "total_remote_count=500"},
                        {"popular_remote_2", "popular_remote_3"}},
        // Equal counts keep the order in which the keys were first pressed; names compare exactly.
        RecorderUseCase{"keys_ranked_third_first",
                        [](NUIAnalyticsRecorder& r) {
                          // A ends at 1 + 1 = 2, B and C at 3, a at 2, D at 1. B leads C and A
                          // leads a only because they were pressed earlier. The total of 11 covers
                          // all keys, also a and D, which are not among the reported three.
                          for (auto [k, n] : std::vector<std::pair<const char*, int32_t>>{
                                   {"A", 1}, {"B", 3}, {"C", 3}, {"a", 2}, {"A", 1}, {"D", 1}})
                            r.remoteControlPressed(k, n);
                        },
                        {"popular_remote_3=A", "remote_3_count=2", "popular_remote_2=C", "remote_2_count=3",
                         "popular_remote_1=B", "remote_1_count=3", "total_remote_count=11"},
                        {"popular_remote_4"}},
        RecorderUseCase{"repeated_arrows",
                        [](NUIAnalyticsRecorder& r) {
                          // UP and DOWN both end at 2 and LEFT at 1, so the total is 5 and the tie
                          // for the most used arrow goes to UP, which came first.
                          for (const char* k : {"UP", "DOWN", "DOWN", "UP", "LEFT"}) r.setMultipleArrayCmd(k);
                        },
                        {"multiple_arrow_count=5", "max_multiple_arrow_command=UP", "user_fav_status=false"},
                        {}},
        RecorderUseCase{"favourites_summed",
                        [](NUIAnalyticsRecorder& r) {
                          r.setFavoriteName("NEWS", 2);
                          r.setFavoriteName("FILM", 3);
                          // NEWS reaches 2 + 1 = 3 and FILM has 3; the single field reports the
                          // sum over all names, 6.
                          r.setFavoriteName("NEWS", 1);
                        },
                        {"total_remote_count=0", "total_favorite_count=6", "review_prompt_code=0"},
                        {}},
        // Counters 0, 3, 2, 1, the arrow fields, the favourite status, counters 5-13, 4, then 14-18.
        RecorderUseCase{"counters_in_record_order",
                        [](NUIAnalyticsRecorder& r) {
                          // Counter i holds 100 + i, so the value in a field tells which counter
                          // it was read from: double_tap_gestures_count=103 can only be counter 3.
                          for (int32_t i = 0; i < 19; ++i) r.mReporterCount->setIntProp(i, 100 + i);
                          r.mReporterCount->mUserFavoriteStatus = true;
                        },
                        {"up_down_gestures_count=100", "double_tap_gestures_count=103", "numeric_keypad_count=102",
                         "left_right_gestures_channel_change_count=101", "multiple_arrow_count=0",
                         "user_fav_status=true", "guide_by_ir_count=105", "epg_refresh_clicked_count=112",
                         "favorite_added_removed_count=113", "favorite_saved_count=104",
                         "video_resolution_change_count=114", "playto_count=118", "total_remote_count=0"},
                        {}},
        RecorderUseCase{"first_action",
                        [](NUIAnalyticsRecorder& r) { r.mReporterCount->mFirstAction = "Tap On video"; },
                        {"local_end_time=", "first_action=Tap On video", "up_down_gestures_count=0"},
                        {}}),
    [](const ::testing::TestParamInfo<RecorderUseCase>& i) { return std::string(i.param.name); });

// ---- The first call signs, guide shows and channel numbers: fewer, exactly as many and more than reported

struct RecorderListCase {
  const char* name;
  // Given the running number of the entry, so that each call can make a distinct text and the
  // expected fields show which entries were kept.
  std::function<void(NUIAnalyticsRecorder&, int)> record;  // records entry i
  std::vector<std::string> keys;                            // the fields of this list
  int entries;
  // Compared as a whole, so keys not named here must not have been logged; this is how the cases
  // with fewer entries check the unused places.
  std::vector<std::string> fields;  // exactly these of keys, in this order
};
void PrintTo(const RecorderListCase& c, std::ostream* os) { *os << c.name; }

// The keys of one list in report order, two for each call sign. FieldsOf only uses them as a
// filter, so their order here does not affect the comparison.
const std::vector<std::string> kRecorderCallSignKeys = {"first_call_sign",  "first_call_sign_method",
                                                        "second_call_sign", "second_call_sign_method",
                                                        "third_call_sign",  "third_call_sign_method"};
const std::vector<std::string> kRecorderShowKeys = {"first_epg_show", "second_epg_show", "third_epg_show"};
const std::vector<std::string> kRecorderChannelKeys = {"first_channel_number", "second_channel_number",
                                                       "third_channel_number", "forth_channel_number",
                                                       "fifth_channel_number"};

// Methods 0, 1 and 2 are reported as epg, favorite and swipe in the tables below. Entry 3 carries
// 7, but it lies beyond the three call signs that are kept, so that value must not turn up in the
// fields.
void RecordCallSign(NUIAnalyticsRecorder& r, int i) { r.setCallSignName("CS" + std::to_string(i), i == 3 ? 7 : i); }
void RecordShow(NUIAnalyticsRecorder& r, int i) { r.setEpgShowName("Show" + std::to_string(i)); }
void RecordChannel(NUIAnalyticsRecorder& r, int i) { r.setChannelNumber(std::to_string(i) + ".1"); }

class AnalyticsRecorderListTest : public AnalyticsRecorderTest,
                                  public ::testing::WithParamInterface<RecorderListCase> {};

TEST_P(AnalyticsRecorderListTest, FirstEntriesOnly) {
  const RecorderListCase& c = GetParam();
  for (int i = 0; i < c.entries; ++i) c.record(R(), i);
  R().sendAnalyticsData(false);
  EXPECT_EQ(FieldsOf(c.keys), c.fields);
  // For a key that was never logged the mask list is empty and nothing is compared, so the check
  // also holds for the cases with no entries.
  for (const std::string& key : c.keys)
    for (int32_t mask : MasksOf(key)) EXPECT_EQ(mask, 4) << key;
}

// Each list is tried empty, partly filled, exactly full and overfull. In call_signs_more, CS3 and
// CS4 come after the three places are taken and vanish; in channels_more the sixth number, 5.1,
// does.
INSTANTIATE_TEST_SUITE_P(
    Table, AnalyticsRecorderListTest,
    ::testing::Values(
        RecorderListCase{"call_signs_none", RecordCallSign, kRecorderCallSignKeys, 0, {}},
        RecorderListCase{"call_signs_fewer",
                         RecordCallSign,
                         kRecorderCallSignKeys,
                         2,
                         {"first_call_sign=CS0", "first_call_sign_method=epg", "second_call_sign=CS1",
                          "second_call_sign_method=favorite"}},
        RecorderListCase{"call_signs_exactly",
                         RecordCallSign,
                         kRecorderCallSignKeys,
                         3,
                         {"first_call_sign=CS0", "first_call_sign_method=epg", "second_call_sign=CS1",
                          "second_call_sign_method=favorite", "third_call_sign=CS2", "third_call_sign_method=swipe"}},
        RecorderListCase{"call_signs_more",
                         RecordCallSign,
                         kRecorderCallSignKeys,
                         5,
                         {"first_call_sign=CS0", "first_call_sign_method=epg", "second_call_sign=CS1",
                          "second_call_sign_method=favorite", "third_call_sign=CS2", "third_call_sign_method=swipe"}},
        RecorderListCase{"shows_none", RecordShow, kRecorderShowKeys, 0, {}},
        RecorderListCase{
            "shows_fewer", RecordShow, kRecorderShowKeys, 2, {"first_epg_show=Show0", "second_epg_show=Show1"}},
        RecorderListCase{"shows_exactly",
                         RecordShow,
                         kRecorderShowKeys,
                         3,
                         {"first_epg_show=Show0", "second_epg_show=Show1", "third_epg_show=Show2"}},
        RecorderListCase{"shows_more",
                         RecordShow,
                         kRecorderShowKeys,
                         4,
                         {"first_epg_show=Show0", "second_epg_show=Show1", "third_epg_show=Show2"}},
        RecorderListCase{"channels_none", RecordChannel, kRecorderChannelKeys, 0, {}},
        RecorderListCase{"channels_fewer",
                         RecordChannel,
                         kRecorderChannelKeys,
                         3,
                         {"first_channel_number=0.1", "second_channel_number=1.1", "third_channel_number=2.1"}},
        RecorderListCase{"channels_exactly",
                         RecordChannel,
                         kRecorderChannelKeys,
                         5,
                         {"first_channel_number=0.1", "second_channel_number=1.1", "third_channel_number=2.1",
                          "forth_channel_number=3.1", "fifth_channel_number=4.1"}},
        RecorderListCase{"channels_more",
                         RecordChannel,
                         kRecorderChannelKeys,
                         6,
                         {"first_channel_number=0.1", "second_channel_number=1.1", "third_channel_number=2.1",
                          "forth_channel_number=3.1", "fifth_channel_number=4.1"}}),
    [](const ::testing::TestParamInfo<RecorderListCase>& i) { return std::string(i.param.name); });

// ---- Times

TEST_F(AnalyticsRecorderTest, ElapsedTimeNeverWraps) {
  const uint64_t now = NUIAnalyticsRecorder::currentTimeMillis();
  // The manual clock starts at this fixed moment and only moves through Advance, which is why
  // times can be compared exactly throughout these tests.
  EXPECT_EQ(now, 1700000000000u);
  struct Case {
    // A start that lies in the future counts as 0 elapsed. Plain unsigned subtraction of now + 1
    // from now would instead give the largest 64-bit number.
    uint64_t since, elapsed;
  } cases[] = {{now, 0}, {now - 1999, 1999}, {0, now}, {now + 1, 0}, {UINT64_MAX, 0}};
  for (const Case& c : cases) EXPECT_EQ(NUIAnalyticsRecorder::getTimeElapsedSince(c.since), c.elapsed) << c.since;
}

// The clock read in whole milliseconds: exactly the milliseconds the clock moved, whatever fraction of a
// second it stands at.
TEST_F(AnalyticsRecorderTest, MillisecondsAsTheClockMoves) {
  const uint64_t start = NUIAnalyticsRecorder::currentTimeMillis();
  uint64_t moved = 0;
  // Uneven steps leave the clock at ever different fractions of a second, 65973 ms in all. The
  // total is checked after each step, so an error of one millisecond from converting fractions
  // shows at the step that causes it.
  for (uint64_t step : {1u, 233u, 1000u, 1234u, 999u, 2500u, 59999u, 7u}) {
    SCOPED_TRACE(step);
    Advance(std::chrono::milliseconds(step));
    moved += step;
    EXPECT_EQ(NUIAnalyticsRecorder::currentTimeMillis(), start + moved);
    EXPECT_EQ(NUIAnalyticsRecorder::getTimeElapsedSince(start), moved);
  }
  // Below a millisecond nothing shows; a whole one does.
  Advance(std::chrono::microseconds(999));
  // Parts of a millisecond are cut off, not rounded up: 999 microseconds add nothing, and the one
  // that follows completes the millisecond.
  EXPECT_EQ(NUIAnalyticsRecorder::currentTimeMillis(), start + moved);
  Advance(std::chrono::microseconds(1));
  EXPECT_EQ(NUIAnalyticsRecorder::currentTimeMillis(), start + moved + 1);
}

TEST_F(AnalyticsRecorderTest, StartAndEndTimes) {
  // The expected texts are local times, so the zone is fixed at an offset of zero; otherwise they
  // would depend on the machine that runs the test.
  RecorderTimeZone utc("UTC0");
  EXPECT_EQ(NUIAnalyticsRecorder::getCurrentTime(), "2023-11-14 22:13:20");
  R().setLocalStartTime();
  EXPECT_EQ(C().m_TimeWhenTheUserStartsStreaming, 1700000000000u);
  // 61 seconds carry over into the minutes, so the end reads 22:14:21 after a start at 22:13:20.
  Advance(std::chrono::seconds(61));
  R().logTimeRelatedFields();
  EXPECT_EQ(Fields(), (std::vector<std::string>{"local_start_time=2023-11-14 22:13:20",
                                                "local_end_time=2023-11-14 22:14:21", "time_type=local"}));
  // The start time goes into records 1 and 2 (3 = 1 + 2), the end time into record 2 and the time
  // type into record 1.
  EXPECT_EQ(P().fieldMasks, (std::vector<int32_t>{3, 2, 1}));
}

// Time till play: whole seconds (rounded down) into the connection path record, once per stream.
struct RecorderTillPlayCase {
  const char* name;
  int64_t startedAgoMs;  // < 0: no start time; the clock may also have been set back (start in the future)
  bool startInFuture;
  uint64_t tillPlay;  // the time before a stall (0: none)
  // When true, tillPlay alone is the result; when false, the time since the start is added to it.
  bool flag;
  bool alreadyLogged;
  // Empty means that nothing may be logged, which differs from "0", a logged time of less than a
  // second.
  std::optional<std::string> logged;
};
void PrintTo(const RecorderTillPlayCase& c, std::ostream* os) { *os << c.name; }

class AnalyticsRecorderTillPlayTest : public AnalyticsRecorderTest,
                                      public ::testing::WithParamInterface<RecorderTillPlayCase> {};

TEST_P(AnalyticsRecorderTillPlayTest, TimeTillPlay) {
  const RecorderTillPlayCase& c = GetParam();
  const uint64_t now = NUIAnalyticsRecorder::currentTimeMillis();
  // A negative value leaves the start time at 0, which means no start is known. The sign is
  // checked first because the arithmetic with now is unsigned.
  if (c.startedAgoMs >= 0)
    C().m_TimeWhenTheUserStartsStreaming = c.startInFuture ? now + c.startedAgoMs : now - c.startedAgoMs;
  C().m_TimeTillPlay = c.tillPlay;
  m_recorder->m_bFirstFrameRendered = c.alreadyLogged;
  R().logTimeTillPlay(c.flag);
  // The flag goes up also when no start was known and nothing was logged, so each stream gets a
  // single try.
  EXPECT_TRUE(m_recorder->m_bFirstFrameRendered);
  if (c.logged) {
    // The full list is compared, so the call may log this one field and nothing besides.
    EXPECT_EQ(Fields(), std::vector<std::string>{"time_till_play=" + *c.logged});
    EXPECT_EQ(MasksOf("time_till_play"), std::vector<int32_t>{1});
  } else {
    EXPECT_TRUE(Fields().empty()) << ::testing::PrintToString(Fields());
  }
  // A second call in the same stream logs nothing more.
  const size_t logged = P().fields.size();
  R().logTimeTillPlay(c.flag);
  EXPECT_EQ(P().fields.size(), logged);
}

// The sum is cut to whole seconds: 1999 ms gives 1, and 4000 + 2500 = 6500 ms gives 6. With the
// flag set the 2500 ms are ignored and 4000 gives 4. A clock set back counts as no wait but is
// still logged, as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, AnalyticsRecorderTillPlayTest,
    ::testing::Values(RecorderTillPlayCase{"no_start", -1, false, 0, false, false, std::nullopt},
                      RecorderTillPlayCase{"already_logged", 5000, false, 0, false, true, std::nullopt},
                      RecorderTillPlayCase{"under_a_second", 999, false, 0, false, false, "0"},
                      RecorderTillPlayCase{"rounded_down", 1999, false, 0, false, false, "1"},
                      RecorderTillPlayCase{"long_wait", 3600 * 1000 + 1, false, 0, false, false, "3600"},
                      RecorderTillPlayCase{"clock_set_back", 5000, true, 0, false, false, "0"},
                      RecorderTillPlayCase{"stall_is_the_whole_time", 2500, false, 4000, true, false, "4"},
                      RecorderTillPlayCase{"stall_plus_the_wait", 2500, false, 4000, false, false, "6"}),
    [](const ::testing::TestParamInfo<RecorderTillPlayCase>& i) { return std::string(i.param.name); });

// ---- The send step under the analytics switch

TEST_F(AnalyticsRecorderTest, SendStepFollowsTheSwitch) {
  struct Case {
    bool allowed;
    bool sendFlag;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.allowed) + " " + std::to_string(c.sendFlag));
    // All four cases share one player double, so everything it has kept is cleared; otherwise the
    // checks for empty lists and for exactly one send would see the case before.
    P().fields.clear();
    P().fieldMasks.clear();
    P().sends.clear();
    P().set.clear();
    m_source.SetAllowed(c.allowed);
    C().resetAll();
    // Counts, first action, user state and both flags are all set away from their cleared values,
    // so that the checks can tell a state that was kept from one that was reset.
    C().setIntProp(3, 2);
    C().mFirstAction = "swipe";
    R().eSEAnalyticsUserState = 3;
    m_recorder->m_bFirstFrameRendered = true;
    m_recorder->m_ReviewPromptFieldLogged = true;
    R().sendAnalyticsData(c.sendFlag);
    // The player is told the state of the switch in both directions, also when it is off and the
    // rest of the step is skipped.
    EXPECT_EQ(SetProperty(5501), c.allowed ? 1 : 0);
    if (!c.allowed) {
      // Only the switch went to the player: nothing logged, reset or sent.
      EXPECT_TRUE(P().fields.empty());
      EXPECT_TRUE(P().sends.empty());
      EXPECT_EQ(C().getIntPropCount(3), 2);
      EXPECT_EQ(C().mFirstAction, "swipe");
      EXPECT_EQ(R().eSEAnalyticsUserState, 3);
      EXPECT_TRUE(m_recorder->m_bFirstFrameRendered);
      EXPECT_TRUE(m_recorder->m_ReviewPromptFieldLogged);
      continue;
    }
    ExpectInOrder({"os_name=RecorderOS", "os_ver=9.3", "local_end_time=", "time_type=local",
                   "device_model=RecorderPhone1,1", "first_action=swipe", "double_tap_gestures_count=2",
                   "total_favorite_count=0"});
    // The operating system's name goes into records 1 and 4 (5 = 1 + 4), the device model only
    // into record 4.
    EXPECT_EQ(MasksOf("os_name"), std::vector<int32_t>{5});
    EXPECT_EQ(MasksOf("device_model"), std::vector<int32_t>{4});
    EXPECT_FALSE(Logged("review_prompt_code"));  // logged earlier in the session
    ASSERT_EQ(P().sends.size(), 1u);
    EXPECT_EQ(P().sends[0].mask, 7);
    // A true flag does not skip the call: the player's send is still made, but with its noSend
    // argument at 1.
    EXPECT_EQ(P().sends[0].noSend, c.sendFlag ? 1 : 0);
    // The player receives the 3 although the recorder's own state reads 0 afterwards, so the send
    // has to come before the reset.
    EXPECT_EQ(P().sends[0].userState, 3);
    EXPECT_EQ(C().getIntPropCount(3), 0);
    EXPECT_EQ(R().eSEAnalyticsUserState, 0);
    // Both once-per-session flags come down again with the send, which lets the next stream log
    // its time till play and the next session its review code.
    EXPECT_FALSE(m_recorder->m_bFirstFrameRendered);
    EXPECT_FALSE(m_recorder->m_ReviewPromptFieldLogged);
  }
}

// Without a player nothing is logged, switched or sent, and the session's counts and flags stay.
TEST_F(AnalyticsRecorderTest, NothingWithoutAPlayer) {
  // Keeps the double alive and readable after the source has let go of it; P() cannot be used in
  // this test, as it would dereference the empty handle.
  const SE_Ref<PlayerDouble> gone = m_source.playerDouble;
  m_source.playerDouble.Reset();
  // Counting needs no player, so this entry is recorded, and the send at the end must not clear
  // it.
  R().remoteControlPressed("MENU", 1);
  R().eSEAnalyticsUserState = 2;
  R().setTableNames();
  R().setAnalyticsStatus(1);
  R().setAnalyticsDataAfterReviewPrompt(3);
  R().doConnectTimeStatReporting();
  R().setClientDetails();
  R().setTPEKAnalyticsCapture(1);
  R().logOutcomeAndFirstFrameRendered();
  R().sendAnalyticsData(true);
  EXPECT_EQ(C().mRemoteControlArray.size(), 1u);
  EXPECT_EQ(R().eSEAnalyticsUserState, 2);
  // The flag stays down although a review code was given and a send was tried: it only goes up
  // when the field really reached a player.
  EXPECT_FALSE(m_recorder->m_ReviewPromptFieldLogged);
  // The connection report's user-and-partner step did not run (it names the partner to the player).
  EXPECT_EQ(gone->set.count(5523), 0u);
  EXPECT_NE(C().mTimeWhenFirstFrameRendered, 0u);  // the first frame's time is the recorder's own
}

TEST_F(AnalyticsRecorderTest, ReviewPromptOncePerSession) {
  R().setAnalyticsDataAfterReviewPrompt(2);
  R().setAnalyticsDataAfterReviewPrompt(5);
  R().sendAnalyticsData(false);
  R().sendAnalyticsData(false);
  // The first code, 2, wins and the 5 is dropped. The first send finds the field already logged,
  // adds no default and clears the flag, so the second send logs the default 0 for the new
  // session.
  EXPECT_EQ(P().Logged("review_prompt_code"), (std::vector<std::string>{"2", "0"}));
  EXPECT_EQ(MasksOf("review_prompt_code"), (std::vector<int32_t>{4, 4}));
}

// ---- Table names, switches and client details

TEST_F(AnalyticsRecorderTest, TableNamesSwitchesAndClientDetails) {
  R().setTableNames();
  R().setAnalyticsStatus(1);
  EXPECT_EQ(P().Logged("table_name"),
            (std::vector<std::string>{"veruzore_cps_v2", "veruzore_connection_v2", "tpm_ios_v2", "mobile_feedback"}));
  // Each table has a bit of its own, and the masks elsewhere are sums of these: 7 covers the first
  // three tables and leaves out the one with bit 8.
  EXPECT_EQ(MasksOf("table_name"), (std::vector<int32_t>{1, 2, 4, 8}));
  EXPECT_EQ(SetProperty(5501), 1);
  R().setTPEKAnalyticsCapture(0);
  // This call switches two properties, 5501 and 5502. The 0 at 5501 replaces the 1 from
  // setAnalyticsStatus just above.
  EXPECT_EQ(SetProperty(5501), 0);
  EXPECT_EQ(SetProperty(5502), 0);
  // Drops the table names logged so far, so that the exact comparisons that follow see only the
  // client details.
  P().fields.clear();
  P().fieldMasks.clear();
  R().setClientDetails();
  EXPECT_EQ(Fields(), (std::vector<std::string>{"player_instance_id=recorder-instance-id", "client_id=tpm-iphone"}));
  EXPECT_EQ(P().fieldMasks, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(ValueText(P().set.at(5524)), "recorder-instance-id");
  EXPECT_EQ(ValueText(P().set.at(5521)), "tpm-iphone");
  EXPECT_TRUE(P().set.count(5522));
  R().logOutcomeAndFirstFrameRendered();
  EXPECT_EQ(ValueText(P().set.at(5514)), "0");
  EXPECT_EQ(C().mTimeWhenFirstFrameRendered, 1700000000000u);
}

// ---- The connection report

struct RecorderReportCase {
  const char* name;
  bool allowed;
  int32_t videoMode;
  // Reported one higher than it is stored, 0 as 1 and 2 as 3; for a value outside the known range
  // the launch_preference field is left out.
  int32_t launchPref;
  // Only whether it is empty matters to the report, as home_channel_enabled; the number itself is
  // not logged.
  std::string homeChannel;
  bool controlBar;
  std::vector<std::string> fields;  // exactly, before the source's user step
};
void PrintTo(const RecorderReportCase& c, std::ostream* os) { *os << c.name; }

class AnalyticsRecorderReportTest : public AnalyticsRecorderTest,
                                    public ::testing::WithParamInterface<RecorderReportCase> {};

TEST_P(AnalyticsRecorderReportTest, ConnectionReport) {
  const RecorderReportCase& c = GetParam();
  RecorderTimeZone utc("UTC0");
  // The report reads its settings from the archive, so they all have to be in place before the
  // call.
  m_source.SetAllowed(c.allowed);
  m_source.archive->mMiscData->mStartVideoMode = c.videoMode;
  m_source.archive->mSettingsViewData->mLaunchPref = c.launchPref;
  m_source.archive->mSettingsViewData->mHomeChannelNumber = c.homeChannel;
  m_source.archive->mSettingsViewData->mShowStreamingControlBar = c.controlBar;
  R().doConnectTimeStatReporting();
  if (!c.allowed) {
    EXPECT_TRUE(Fields().empty());
    EXPECT_EQ(P().set.count(5523), 0u);  // no user-and-partner step
    // With the switch off, the report does not even note the start time, so a later time till play
    // has nothing to count from.
    EXPECT_EQ(C().m_TimeWhenTheUserStartsStreaming, 0u);
    return;
  }
  // Without a connected device the connection type is not reported. The user-and-partner step comes last,
  // once: without an account session no user id, the partner and client names to the player, then the client
  // details' fields.
  std::vector<std::string> expected = c.fields;
  expected.insert(expected.end(), {"player_instance_id=recorder-instance-id", "client_id=tpm-iphone"});
  // An exact comparison: a connection type or a user id in the list would make it fail.
  EXPECT_EQ(Fields(), expected);
  EXPECT_EQ(P().setCounts[5523], 1);
  EXPECT_EQ(ValueText(P().set.at(5523)), "tavra");
  EXPECT_EQ(ValueText(P().set.at(5520)), "tpm-iphone");
  EXPECT_EQ(C().m_TimeWhenTheUserStartsStreaming, 1700000000000u);
}

// Video modes 0 to 3 are covered once each with the switch on. Preferences 3 and -1 lie just
// outside the known range on either side, so their lists lack launch_preference.
INSTANTIATE_TEST_SUITE_P(
    Table, AnalyticsRecorderReportTest,
    ::testing::Values(RecorderReportCase{"switched_off", false, 1, 0, "4", true, {}},
                      RecorderReportCase{"standard",
                                         true,
                                         0,
                                         0,
                                         "",
                                         false,
                                         {"aspect_ratio_at_launch=Standard", "launch_preference=1",
                                          "home_channel_enabled=false", "show_control_bar_setting=false",
                                          "local_start_time=2023-11-14 22:13:20"}},
                      RecorderReportCase{"letterbox_home_channel",
                                         true,
                                         1,
                                         2,
                                         "4",
                                         true,
                                         {"aspect_ratio_at_launch=LetterBox", "launch_preference=3",
                                          "home_channel_enabled=true", "show_control_bar_setting=true",
                                          "local_start_time=2023-11-14 22:13:20"}},
                      RecorderReportCase{"pillarbox_unknown_preference",
                                         true,
                                         2,
                                         3,
                                         "",
                                         true,
                                         {"aspect_ratio_at_launch=PillarBox", "home_channel_enabled=false",
                                          "show_control_bar_setting=true", "local_start_time=2023-11-14 22:13:20"}},
                      RecorderReportCase{"auto_negative_preference",
                                         true,
                                         3,
                                         -1,
                                         "",
                                         false,
                                         {"aspect_ratio_at_launch=Auto", "home_channel_enabled=false",
                                          "show_control_bar_setting=false", "local_start_time=2023-11-14 22:13:20"}}),
    [](const ::testing::TestParamInfo<RecorderReportCase>& i) { return std::string(i.param.name); });

// ---- The privacy guard, the usage counters and the first action

TEST_F(AnalyticsRecorderTest, PrivacyGuard) {
  struct Case {
    const char* name;
    bool switchOn;
    bool counts;
    bool settings;
    // Needs the switch and a settings record but no counts, which is why the "no counts" case has
    // true here and false in the next column.
    bool countingAllowed;  // isUsageCountingAllowed
    bool enabled;          // isPrivacyPolicyEnabled, and the counter handed out
  } cases[] = {
      {"switch on", true, true, true, true, true},
      {"switch off", false, true, true, false, false},
      {"no counts", true, false, true, true, false},
      {"no settings record", true, true, false, false, false},
  };
  // Both handles are kept so that each case can take an object away and the next one can put the
  // same object back.
  const PL::Ref<NUIReporterCount> counts = m_recorder->mReporterCount;
  const PL::Ref<NUISettingsViewData> settings = m_source.archive->mSettingsViewData;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings record has to be back before SetAllowed, which writes into it, and may only be
    // taken away after that.
    m_source.archive->mSettingsViewData = settings;
    m_source.SetAllowed(c.switchOn);
    m_recorder->mReporterCount = c.counts ? counts : PL::Ref<NUIReporterCount>();
    if (!c.settings) m_source.archive->mSettingsViewData.Reset();
    EXPECT_EQ(R().isUsageCountingAllowed(), c.countingAllowed);
    EXPECT_EQ(R().isPrivacyPolicyEnabled(), c.enabled);
    // Compares addresses: the caller must get the recorder's own counts, since counting on a copy
    // would be lost.
    EXPECT_EQ(R().allowedUsageCounter(), c.enabled ? counts.Get() : nullptr);
  }
  // Counts and settings are put back first, so that the missing archive is the only reason left
  // for the refusals below.
  m_source.archive->mSettingsViewData = settings;
  m_recorder->mReporterCount = counts;
  m_source.archive.Reset();
  EXPECT_FALSE(R().isUsageCountingAllowed());  // no archive
  EXPECT_FALSE(R().isPrivacyPolicyEnabled());
}

TEST_F(AnalyticsRecorderTest, CountersOnlyUnderThePrivacySwitchAndInRange) {
  // Cast to a signed type, because the index is compared with cases that go below zero.
  const int32_t last = static_cast<int32_t>(NUIReporterCount::kCounterCount) - 1;
  struct Case {
    bool allowed;
    int32_t n;
    bool counted;
  } cases[] = {{true, 0, true},   {true, last, true},        {true, -1, false},
               {true, last + 1, false}, {false, 0, false}, {false, last, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.allowed) + " " + std::to_string(c.n));
    C().resetAll();
    m_source.SetAllowed(c.allowed);
    R().countUsage(c.n);
    // Counted twice, so the expected 2 shows both that one use adds one and that uses add up.
    R().countUsage(c.n);
    int32_t total = 0;
    // Summing over every counter also finds a use that was booked under another index, which
    // looking at one counter would miss.
    for (int32_t i = 0; i <= last; ++i) total += C().getIntPropCount(i);
    EXPECT_EQ(total, c.counted ? 2 : 0);
    if (c.counted) EXPECT_EQ(C().getIntPropCount(c.n), 2);
  }
}

TEST_F(AnalyticsRecorderTest, FirstActionOnlyUnderThePrivacySwitch) {
  struct Case {
    const char* name;
    bool privacy;
    bool alreadyRecorded;
    std::vector<std::string> actions;
    std::optional<std::string> stored;
  } cases[] = {
      {"switch on: the first action stays", true, false, {"Remote", "Favorites"}, std::string("Remote")},
      {"switch off: nothing", false, false, {"Remote"}, std::nullopt},
      {"already recorded this stream", true, true, {"Guide"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_source.SetAllowed(c.privacy);
    m_source.mSessionState.mFirstActionAfterStreamingOn = c.alreadyRecorded;
    // The stored text is cleared while the session's flag may be up. In the third case nothing is
    // stored even so, which shows that the flag decides, not whether a text is there.
    C().mFirstAction.reset();
    EXPECT_EQ(R().isUsageCountingAllowed(), c.privacy);
    for (const std::string& a : c.actions) R().recordFirstAction(a);
    EXPECT_EQ(C().mFirstAction, c.stored);
    // With the switch off the flag stays as it was, so a refused action does not use up the
    // stream's one place for a first action.
    EXPECT_EQ(m_source.mSessionState.mFirstActionAfterStreamingOn, c.privacy || c.alreadyRecorded);
  }
}

// The first action is noted in the session's record, so the next stream's start (which clears the session's
// stream-start flags) lets the recorder note that stream's first action.
TEST_F(AnalyticsRecorderTest, FirstActionAgainAfterTheNextStreamStarts) {
  R().recordFirstAction("Remote");
  R().recordFirstAction("Guide");
  EXPECT_EQ(C().mFirstAction, std::optional<std::string>("Remote"));
  m_source.mSessionState.clearStreamStartFlags();
  R().recordFirstAction("Options");
  // The new stream's action replaces "Remote"; the counts hold one text, not one for each stream.
  EXPECT_EQ(C().mFirstAction, std::optional<std::string>("Options"));
  EXPECT_TRUE(m_source.mSessionState.mFirstActionAfterStreamingOn);
}

// ---- The stream's start time and time till play

TEST_F(AnalyticsRecorderTest, StreamStartTimeAndTimeTillPlay) {
  // The start time is the system's calendar time in milliseconds.
  const auto millis = [] {
    // Reads the real system clock, not the manual one, so the recorded start cannot be known
    // exactly and is bracketed between a reading before and one after the call.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  };
  const uint64_t before = millis();
  R().recordStreamingStartTime();
  const uint64_t after = millis();
  EXPECT_GE(C().m_TimeWhenTheUserStartsStreaming, before);
  EXPECT_LE(C().m_TimeWhenTheUserStartsStreaming, after);
  // Time till play: from the start to the main loop's now (1700000000 s on the manual clock).
  C().m_TimeWhenTheUserStartsStreaming = 1700000000000u - 2500;
  // The real start time has been replaced by one placed 2500 ms before the manual clock's now, as
  // the two clocks have nothing to do with each other.
  R().recordTimeTillPlay();
  EXPECT_EQ(C().m_TimeTillPlay, 2500u);
  C().m_TimeWhenTheUserStartsStreaming = 1700000000000u + 1;  // clock set back: none, not a wrapped number
  R().recordTimeTillPlay();
  EXPECT_EQ(C().m_TimeTillPlay, 0u);
  // Without counts both do nothing.
  const PL::Ref<NUIReporterCount> counts = m_recorder->mReporterCount;
  m_recorder->mReporterCount.Reset();
  R().recordStreamingStartTime();
  R().recordTimeTillPlay();
  // Read through the handle kept above, as C() has nothing to dereference here. The start is still
  // the value set by hand, so neither call reached the counts.
  EXPECT_EQ(counts->m_TimeWhenTheUserStartsStreaming, 1700000000000u + 1);
  EXPECT_EQ(counts->m_TimeTillPlay, 0u);
  m_recorder->mReporterCount = counts;
}

// ---- The connection's fields

TEST_F(AnalyticsRecorderTest, ConnectionFieldsOnlyUnderThePrivacySwitchWithAPlayer) {
  struct Case {
    const char* name;
    bool allowed;
    bool counts;
    bool player;
    bool logged;
  } cases[] = {{"allowed", true, true, true, true},
               {"switch off", false, true, true, false},
               {"no counts", true, false, true, false},
               {"no player", true, true, false, false}};
  const PL::Ref<NUIReporterCount> counts = m_recorder->mReporterCount;
  // Held for the whole test, so that the fields can be cleared and checked also in the case where
  // the source hands out no player.
  const SE_Ref<PlayerDouble> player = m_source.playerDouble;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player->fields.clear();
    player->fieldMasks.clear();
    m_source.SetAllowed(c.allowed);
    m_recorder->mReporterCount = c.counts ? counts : PL::Ref<NUIReporterCount>();
    m_source.playerDouble = c.player ? player : SE_Ref<PlayerDouble>();
    R().logDisconnectMethod(3);
    R().logConnectionErrorMessage(-12);
    if (!c.logged) {
      EXPECT_TRUE(player->fields.empty());
      continue;
    }
    // Fields() reads through the source's player, which is only certain to be there in the case
    // that logs; the other cases look at the held handle. The negative code is logged with its
    // sign.
    EXPECT_EQ(Fields(), (std::vector<std::string>{"disconnect_method=3", "connection_error_message=-12"}));
    // The disconnect method goes into records 2 and 4 (6 = 2 + 4), the error message only into
    // record 4.
    EXPECT_EQ(player->fieldMasks, (std::vector<int32_t>{6, 4}));
  }
  // The last case left the source without a player, so both objects are put back before the
  // fixture is taken down.
  m_source.playerDouble = player;
  m_recorder->mReporterCount = counts;
}

}  // namespace
}  // namespace NUI_Test
