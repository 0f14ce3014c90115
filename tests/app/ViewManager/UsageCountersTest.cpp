// The usage counters: the counter table and its bounds, the counted lists and their limits, the order by
// count, and the reset; the view manager's recording methods without counters.
#include "ViewManager/NUIReporterCount.h"
#include "app/ViewManager/HeadlessViewManager.h"

namespace NUI_Test {
namespace {

// Exercises the usage counters from two sides: directly on the counter object that the view
// manager owns, and through the view manager's recording methods, whose effect is then read back
// from the counter object's lists. SetUp builds a new view manager for each test and stops the
// test if it has no counter object, because C() dereferences that pointer unchecked. The last test
// drops the counter object on purpose and so must not use C().
class UsageCountersTest : public HeadlessViewManagerTest {
 protected:
  void SetUp() override {
    HeadlessViewManagerTest::SetUp();
    MakeViewManager();
    ASSERT_TRUE(m_vm->mReporterCount);
  }
  NUIReporterCount& C() { return *m_vm->mReporterCount; }
  // Flattens the entries into text and count pairs, so that one comparison covers the texts, the
  // counts and the order of first recording.
  static std::vector<std::pair<std::string, int32_t>> Entries(const std::vector<PL::Ref<NUIReporterCountObj>>& list) {
    std::vector<std::pair<std::string, int32_t>> out;
    for (const auto& e : list) out.emplace_back(e->mString, e->mCount);
    return out;
  }
};

TEST_F(UsageCountersTest, CounterKeysAndBounds) {
  const char* keys[] = {"up_down_gestures_count", "left_right_gestures_channel_change_count", "numeric_keypad_count",
                        "double_tap_gestures_count", "favorite_saved_count", "guide_by_ir_count", "guide_by_epg_count",
                        "dvr_mainbar_count", "dvr_epg_screen_count", "epg_screen_count", "epg_show_on_now_count",
                        "epg_show_on_later_count", "epg_refresh_clicked_count", "favorite_added_removed_count",
                        "video_resolution_change_count", "apple_hls_bitrate_drop_count", "manual_copyto_count",
                        "auto_copyto_count", "playto_count"};
  for (int32_t i = 0; i < 19; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(NUIReporterCount::KeyForIndex(i), keys[i]);
    // Two different amounts show that the value is added and not overwritten: index 4 gets 5 and
    // then 2 and must read 7, which is i + 3.
    C().setIntProp(i, i + 1);
    C().setIntProp(i, 2);
    EXPECT_EQ(C().getIntPropCount(i), i + 3);
  }
  // A copy of the whole table, so that a write through a bad index into some valid slot would show
  // in the comparison after the loop.
  const auto before = C().mIntPropArray;
  for (int32_t bad : {-1, 19, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(bad);
    C().setIntProp(bad, 5);
    EXPECT_EQ(C().getIntPropCount(bad), 0);
    EXPECT_EQ(NUIReporterCount::KeyForIndex(bad), nullptr);
  }
  EXPECT_EQ(C().mIntPropArray, before);
}

TEST_F(UsageCountersTest, CountedListsAndLimits) {
  // The second argument is the amount to add: MENU gets 1 and 3 and ends at 4, keeping its place
  // before GUIDE.
  m_vm->remoteControlPressed("MENU", 1);
  m_vm->remoteControlPressed("GUIDE", 2);
  m_vm->remoteControlPressed("MENU", 3);
  m_vm->remoteControlPressed("menu", 1);  // texts compare exactly
  EXPECT_EQ(Entries(C().mRemoteControlArray),
            (std::vector<std::pair<std::string, int32_t>>{{"MENU", 4}, {"GUIDE", 2}, {"menu", 1}}));
  m_vm->setFavoriteName("NEWS", 1);
  m_vm->setFavoriteName("NEWS", 1);
  EXPECT_EQ(Entries(C().mFavoriteArray), (std::vector<std::pair<std::string, int32_t>>{{"NEWS", 2}}));
  m_vm->setMultipleArrayCmd("UP");
  m_vm->setMultipleArrayCmd("UP");
  m_vm->setMultipleArrayCmd("LEFT");
  EXPECT_EQ(Entries(C().mMultipleCmdArray), (std::vector<std::pair<std::string, int32_t>>{{"UP", 2}, {"LEFT", 1}}));

  // Call signs: the first three distinct ones, a repeat not recorded twice, the fourth dropped.
  for (auto [sign, method] : std::vector<std::pair<std::string, int32_t>>{
           {"KABC", 0}, {"KABC", 1}, {"WXYZ", 1}, {"KQED", 7}, {"KNBC", 0}}) {
    m_vm->setCallSignName(sign, method);
  }
  ASSERT_EQ(C().mCallSignsArray.size(), 3u);
  EXPECT_EQ(C().mCallSignsArray[0]->mString, "KABC");
  // The repeat of KABC came with method 1; the first recording's method 0 must survive it.
  EXPECT_EQ(C().mCallSignsArray[0]->mMethod, 0);
  EXPECT_EQ(C().mCallSignsArray[2]->mString, "KQED");

  // The repeated News takes no place, so Film and Quiz still fit under the limit of three and Talk
  // is dropped.
  for (const char* show : {"News", "News", "Film", "Quiz", "Talk"}) m_vm->setEpgShowName(show);
  EXPECT_EQ(C().mEpgShowsArray, (std::vector<std::string>{"News", "Film", "Quiz"}));

  // Channel numbers: repeats kept, the sixth dropped.
  for (const char* n : {"2", "2", "4", "7.1", "9", "11"}) m_vm->setChannelNumber(n);
  EXPECT_EQ(C().mChannelNumberArray, (std::vector<std::string>{"2", "2", "4", "7.1", "9"}));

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
  // The four fields were set to 1, 2, 3 and 4, so whichever of them the reset missed would leave a
  // sum other than zero.
  EXPECT_EQ(C().m_TimeWhenTheUserStartsStreaming + C().m_TimeTillPlay + C().mSessionLength +
                C().mTimeWhenFirstFrameRendered,
            0u);
}

TEST_F(UsageCountersTest, OrderByCountHighestFirst) {
  auto obj = [](int32_t count) {
    auto o = PL::Make<NUIReporterCountObj>();
    o->mCount = count;
    return o;
  };
  struct Case {
    int32_t mine;
    std::optional<int32_t> other;
    int32_t expected;
  } cases[] = {{3, std::nullopt, -1}, {3, 3, 0}, {2, 3, 1}, {4, 3, -1}, {-1, 0, 1}};
  for (const Case& c : cases) {
    // No value becomes an empty reference, so sortMethod receives null; the object that exists
    // then sorts first (-1). A result of 1 puts the other object first, as for 2 against 3.
    auto other = c.other ? obj(*c.other) : PL::Ref<NUIReporterCountObj>();
    EXPECT_EQ(obj(c.mine)->sortMethod(other.Get()), c.expected);
  }
  std::vector<PL::Ref<NUIReporterCountObj>> list = {obj(1), obj(5), obj(3)};
  const auto sorted = NUIReporterCountObj::SortedByCount(list);
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0]->mCount, 5);
  EXPECT_EQ(sorted[2]->mCount, 1);
}

TEST_F(UsageCountersTest, RecordingWithoutCountersDoesNothing) {
  // From here on the recording methods have to check for the missing counter object themselves,
  // and they must not create a new one.
  m_vm->mReporterCount.Reset();
  m_vm->remoteControlPressed("MENU", 1);
  m_vm->setFavoriteName("NEWS", 1);
  m_vm->setMultipleArrayCmd("UP");
  m_vm->setCallSignName("KABC", 0);
  m_vm->setEpgShowName("News");
  m_vm->setChannelNumber("2");
  EXPECT_FALSE(m_vm->mReporterCount);
}

}  // namespace
}  // namespace NUI_Test
