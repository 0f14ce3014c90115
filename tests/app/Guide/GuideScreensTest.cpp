// The guide container and the programme list on the manual clock (UTC, C locale): the query each segment
// builds and the master-list round trip, the no-favourites fallback, index entries, completion statuses;
// the list's time texts, slot limits, programme choice, refresh and taps. The guide's channel data are the
// engine's own, parsed from search replies; the channel lists are the account client's.
#include <cstdlib>
#include <ctime>

#include "support/ScopedTimeZone.h"
#include "Directory/NUITavraBoxItem.h"
#include "EPG/ChannelData.h"
#include "EPG/EPGQueryFixture.h"
#include "EPG/ProgramData.h"
#include "Guide/NUIEPGMainView.h"
#include "Guide/NUIEPGView.h"
#include "Common/NUIProgressView.h"
#include "Common/UIText.h"
#include "Common/UITime.h"
#include "app/AppFixture.h"
#include "platform/ui/AlertView.h"

namespace NUI_Test {
namespace {

using SE_EPGTest::Entry;

// The guide controller's side of the container (its delegate): every command with what its data says.
class RecordingViewManager final : public NUIEPGViewDelegate {
 public:
  struct Command {
    int32_t command = 0;
    int32_t minChannels = -1, channelsType = -1, cache = -1, localTime = 0;
    bool hdOnly = false;
    std::string text;
  };
  void handleCommand(int32_t command, NUICommandData data) override {
    Command c;
    c.command = command;
    if (auto* p = data.As<NUIEPGQueryParams>(); command == EEPGViewQueryCmd && p) {
      c.minChannels = p->mMinChannelsNo;
      c.channelsType = p->mChannelsType;
      c.cache = p->mCacheDurationInMins;
      c.localTime = p->mLocalTime;
      c.hdOnly = p->mHDListOnly;
    }
    if (const auto* text = data.As<const std::string>(); command == ELogEventCmd && text) c.text = *text;
    commands.push_back(c);
  }
  int64_t getCurrentTavraBoxId() override { return 7; }
  std::vector<int32_t> Numbers() const {
    std::vector<int32_t> out;
    for (const Command& c : commands) out.push_back(c.command);
    return out;
  }
  std::vector<Command> commands;
};

// The list's side of the container.
class RecordingParent final : public NUIEpgSubViewProtcol {
 public:
  void epgSubViewEvent(int32_t event, void* data) override {
    events.push_back(event);
    if (event == 5 && data) tuned.push_back(static_cast<NUIEPGCellItem*>(data)->mChannelNumber);
  }
  int64_t getCurrentTavraBoxId() override { return 7; }
  std::vector<int32_t> events;
  std::vector<std::string> tuned;
};

class GuideScreensTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    PL::AlertView::ClearVisible();
  }
  void TearDown() override {
    PL::AlertView::ClearVisible();
    AppTest::TearDown();
  }
  // Sets the manual clock's calendar time (UTC).
  static void At(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    Loop().UseManualClock(std::chrono::system_clock::from_time_t(timegm(&t)));
  }
  static std::vector<std::string> AlertMessages() {
    std::vector<std::string> out;
    for (const auto& a : PL::AlertView::Visible()) out.push_back(a->Message());
    return out;
  }
  // A channel of the engine's guide data with programmes {start, end, title} ("" for no title).
  static SE_Ref<SE::ISE_ChannelData> Channel(const std::string& number,
                                             const std::vector<std::tuple<std::string, std::string, std::string>>& shows) {
    std::string docs;
    for (const auto& [start, end, title] : shows) {
      docs += (docs.empty() ? "" : ",") + std::string(R"({"tms_channel_no":")") + number + R"(","start_date_time":")" +
              start + R"(","end_date_time":")" + end + "\"" +
              (title.empty() ? std::string() : R"(,"title":")" + title + "\"") + "}";
    }
    const std::string reply = R"({"response":{"docs":[)" + docs + "]}}";
    auto list = SE_Ref<SE_UAL::ISE_UAL_List>::Adopt(SE_UAL::ISE_UAL_List::SE_CreateList());
    CSE_ProgramData::SE_Parse(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()), list.Get());
    auto channel = SE_Ref<CSE_ChannelData>::Adopt(CSE_ChannelData::SE_CreateFromNumber(CSE_UAL_Desc8(number.c_str())));
    while (auto* p = static_cast<CSE_ProgramData*>(list->SE_Remove(0u))) {
      channel->SE_AddProgram(p);
      p->ReleaseRef();
    }
    return SE_Ref<SE::ISE_ChannelData>(channel.Get());
  }
  static std::vector<Entry> Numbered(const std::vector<std::string>& numbers) {
    std::vector<Entry> out;
    for (const std::string& n : numbers) out.push_back({n, 5000 + std::atoi(n.c_str()), false});
    return out;
  }

  SE_Test::ScopedTimeZone m_tz{"UTC"};
};

// ---- The container's queries

TEST_F(GuideScreensTest, FavouritesQueryByListSizeAndSlot) {
  At(2024, 6, 3, 10, 5);
  const double slot = UIGetCurrentTimeSlot();
  struct Case {
    int favourites;
    double ahead;  // seconds after the current slot
    int32_t minChannels, cache;
  } cases[] = {{35, 0, 20, 10080}, {3, 0, 3, 10080}, {3, 7200, 3, 9960}, {20, 1800, 20, 10050}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.favourites);
    RecordingViewManager vm;
    auto guide = PL::Make<NUIEPGView>(&vm, 0, nullptr, SE_EPGTest::ChannelList(SE_EPGTest::Entries(c.favourites)).Get());
    guide->startFavQueryWithFavList(guide->mUserFavoriteList.Get());
    guide->mEPGQueryParam->mLocalTime = static_cast<int32_t>(slot + c.ahead);
    Advance(std::chrono::milliseconds(20));
    ASSERT_EQ(vm.Numbers(), std::vector<int32_t>{EEPGViewQueryCmd});
    EXPECT_EQ(vm.commands[0].channelsType, 1);
    EXPECT_EQ(vm.commands[0].minChannels, c.minChannels);
    EXPECT_EQ(vm.commands[0].cache, c.cache);
    EXPECT_FALSE(vm.commands[0].hdOnly);
    EXPECT_EQ(guide->mEPGQueryParam->mFilterType, 2);
    EXPECT_EQ(guide->mEPGQueryParam->mMinDurationInMins, 25);
    EXPECT_EQ(UIGetLocalTime(guide->mEPGQueryParam->mUTCTime), static_cast<int32_t>(slot + c.ahead));
  }
}

// All channels and HD without a master list ask for it (111); the query is built when it arrives. A failed
// download shows its alert and sends nothing.
TEST_F(GuideScreensTest, MasterListAskedForThenQueried) {
  for (int segment : {0, 1}) {
    SCOPED_TRACE(segment);
    RecordingViewManager vm;
    auto guide = PL::Make<NUIEPGView>(&vm, 0, nullptr, SE_EPGTest::ChannelList(SE_EPGTest::Entries(3)).Get());
    guide->mEPGMainView->mCurrentSegment = segment;
    guide->doQuery(false);
    Advance(std::chrono::milliseconds(20));
    EXPECT_EQ(vm.Numbers(), std::vector<int32_t>{EEPGViewDownloadMasterListCmd});
    EXPECT_TRUE(guide->mDontHandleMasterListEvntForEditFavView);
    guide->masterListDownloaded(SE_EPGTest::ChannelList(SE_EPGTest::Entries(30)).Get(), true);
    Advance(std::chrono::milliseconds(20));
    ASSERT_EQ(vm.Numbers(), (std::vector<int32_t>{EEPGViewDownloadMasterListCmd, EEPGViewQueryCmd}));
    EXPECT_EQ(vm.commands[1].channelsType, 0);
    EXPECT_EQ(vm.commands[1].minChannels, 20);
    EXPECT_EQ(vm.commands[1].cache, 0);
    EXPECT_EQ(vm.commands[1].hdOnly, segment == 1);
  }
  RecordingViewManager vm;
  auto guide = PL::Make<NUIEPGView>(&vm, 0, nullptr, nullptr);
  guide->masterListDownloaded(nullptr, false);
  EXPECT_EQ(AlertMessages(), std::vector<std::string>{UILocalizedString("EditFavGettingMasterListFailed")});
  EXPECT_FALSE(guide->mMasterFavList);
  EXPECT_TRUE(vm.commands.empty());
}

// No favourites: the alert once per container, and after 0.1 s the list switches itself to all channels
// (which asks for the master list).
TEST_F(GuideScreensTest, NoFavouritesFallsBackToAllChannelsOnce) {
  RecordingViewManager vm;
  auto guide = PL::Make<NUIEPGView>(&vm, 0, nullptr, nullptr);
  guide->startFavQueryWithFavList(nullptr);
  Advance(std::chrono::milliseconds(20));
  EXPECT_TRUE(vm.commands.empty());
  EXPECT_EQ(AlertMessages(), std::vector<std::string>{UILocalizedString("EPGErrorNoUserFav")});
  Advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(guide->IsUserInteractionEnabled());
  EXPECT_EQ(guide->mEPGMainView->mCurrentSegment, 0);
  Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(vm.Numbers(), (std::vector<int32_t>{EEPGViewCancelQueryCmd, EEPGViewDownloadMasterListCmd}));
  // Back on the favourites segment, still none: no second alert.
  PL::AlertView::ClearVisible();
  guide->mEPGMainView->setSegmentIndex(2);
  Advance(std::chrono::milliseconds(500));
  EXPECT_TRUE(AlertMessages().empty());
  EXPECT_EQ(guide->mEPGMainView->mCurrentSegment, 0);
}

// Completion statuses: the alert text and the logged text of each.
TEST_F(GuideScreensTest, CompletionStatusAlertsAndLogs) {
  struct Case {
    int32_t status;
    const char* alert;
    const char* log;
  } cases[] = {
      {3, "EPGViewDataErrorPaused", "EPG: Data Error. Request Paused.(3)"},
      {4, "EPGViewDataErrorMaxVal", "EPG: Data Error. Max Value Reached.(4)"},
      {-1, "EPGViewDataErrorGeneric", "EPG: Data Error. Generic Error.(-1)"},
      {-2, "EPGViewDataErrorTimeOut", "EPG: Data Error. Request timed Out.(-2)"},
      {-3, "EPGViewDataErrorServerNotAvailable", "EPG: Data Error. Unable to reach Server.(-3)"},
      {-4, "EPGViewDataErrorConnFailed", "EPG: Data Error. Could not connect to server.(-4)"},
      {-5, "EPGViewDataErrorServerError", "EPG: Data Error. Invalid Response from Server.(-5)"},
      {0, nullptr, ""},
      {2, nullptr, ""},
      {-6, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    PL::AlertView::ClearVisible();
    RecordingViewManager vm;
    auto guide = PL::Make<NUIEPGView>(&vm, 0, nullptr, nullptr);
    guide->handleOnDataCompleteWithError(c.status, nullptr);
    ASSERT_EQ(vm.Numbers(), std::vector<int32_t>{ELogEventCmd});
    EXPECT_EQ(vm.commands[0].text, c.log);
    if (c.alert) {
      ASSERT_EQ(PL::AlertView::Visible().size(), 1u);
      EXPECT_EQ(PL::AlertView::Visible()[0]->Title(), UILocalizedString("EPGViewDataErrorTitle"));
      EXPECT_EQ(PL::AlertView::Visible()[0]->Message(), UILocalizedString(c.alert));
    } else {
      EXPECT_TRUE(PL::AlertView::Visible().empty());
    }
  }
  // Not on the list (the picker is shown): nothing.
  RecordingViewManager vm;
  auto guide = PL::Make<NUIEPGView>(&vm, 0, nullptr, nullptr);
  guide->epgSubViewEvent(3, nullptr);
  vm.commands.clear();
  guide->handleOnDataCompleteWithError(-1, nullptr);
  EXPECT_TRUE(vm.commands.empty());
  // Events 19 and above do nothing.
  guide->epgSubViewEvent(19, nullptr);
  guide->epgSubViewEvent(40, nullptr);
  EXPECT_TRUE(vm.commands.empty());
}

// Done in the picker with a time before the current slot shows the current slot.
TEST_F(GuideScreensTest, PickerTimeBeforeTheCurrentSlot) {
  At(2024, 6, 3, 10, 5);
  RecordingViewManager vm;
  auto guide = PL::Make<NUIEPGView>(&vm, 0, nullptr, nullptr);
  guide->epgSubViewEvent(3, nullptr);
  EXPECT_EQ(guide->mCurrentEPGSubView, 5);
  double earlier = UIGetCurrentTimeSlot() - 7200;
  guide->epgSubViewEvent(11, &earlier);
  EXPECT_EQ(guide->mEPGQueryParam->mLocalTime, static_cast<int32_t>(UIGetCurrentTimeSlot()));
  EXPECT_EQ(guide->mCurrentEPGSubView, 2);
  double later = UIGetCurrentTimeSlot() + 3600;
  guide->epgSubViewEvent(3, nullptr);
  Advance(std::chrono::seconds(2));
  guide->epgSubViewEvent(11, &later);
  EXPECT_EQ(guide->mEPGQueryParam->mLocalTime, static_cast<int32_t>(later));
  Advance(std::chrono::seconds(2));
}

// Saving favourites: unchanged sends no command 107 and goes back to the list; changed shows the overlay
// and sends 107; a failed save shows its message for 2 s, a successful one returns to the list.
TEST_F(GuideScreensTest, SavingFavourites) {
  for (bool withGuide : {true, false}) {
    SCOPED_TRACE(withGuide);
    RecordingViewManager vm;
    auto data = PL::Make<NUIEPGData>();
    data->mIsFavoriteEPG = withGuide;
    SE_Ref<SE::ISE_TACChannelList> favourites = SE_EPGTest::ChannelList(SE_EPGTest::Entries(3));
    auto guide = PL::Make<NUIEPGView>(&vm, 0, data.Get(), favourites.Get());
    guide->epgSubViewEvent(4, nullptr);
    EXPECT_EQ(guide->mCurrentEPGSubView, 3);
    guide->updateRefreshedUserFavList(favourites.Get());
    ASSERT_EQ(guide->mUserFavListUIArray.size(), 3u);
    Advance(std::chrono::seconds(2));
    vm.commands.clear();
    guide->epgSubViewEvent(15, nullptr);
    EXPECT_TRUE(vm.commands.empty());
    EXPECT_EQ(guide->mCurrentEPGSubView, 2);
    Advance(std::chrono::seconds(2));

    guide->epgSubViewEvent(4, nullptr);
    guide->updateRefreshedUserFavList(favourites.Get());
    Advance(std::chrono::seconds(2));
    guide->mUserFavListUIArray.pop_back();
    vm.commands.clear();
    guide->epgSubViewEvent(15, nullptr);
    ASSERT_EQ(vm.Numbers(), std::vector<int32_t>{EEPGViewUpdateFavoritesCmd});
    ASSERT_TRUE(guide->mProgressView);
    guide->favoriteUpdated(false);
    EXPECT_EQ(guide->mProgressView->mMsgLabel()->Text(), UILocalizedString("EPGEditFavFailureGeneric"));
    Advance(std::chrono::milliseconds(2100));
    EXPECT_FALSE(guide->mProgressView);
    guide->favoriteUpdated(true);
    EXPECT_EQ(guide->mCurrentEPGSubView, 2);
    Advance(std::chrono::seconds(2));
  }
}

// ---- Index entries

TEST_F(GuideScreensTest, IndexEntries) {
  std::vector<int32_t> sixty;
  for (int i = 0; i < 59; ++i) sixty.push_back(2 + i);
  sixty.push_back(100);
  struct Case {
    std::vector<int32_t> numbers;
    std::vector<std::string> ranges;
    std::vector<int32_t> positions;
  } cases[] = {
      {sixty, {"2-12", "13-23", "24-34", "35-45", "46-56", "57-100"}, {0, 11, 22, 33, 44, 55}},
      {{5, 7, 9}, {"5-5", "6-6", "7-7", "8-8", "9-9", "10-9"}, {0, 1, 1, 2, 2, -1}},
  };
  for (const Case& c : cases) {
    const auto entries = UIMakeNumberBarEntries(c.numbers, -1);
    std::vector<std::string> ranges;
    std::vector<int32_t> positions;
    for (const auto& e : entries) {
      ranges.push_back(e->mFirstChannelNumber + "-" + e->mSecondChannelNumber);
      positions.push_back(e->mIndexInMasterList);
    }
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(positions, c.positions);
  }
  EXPECT_TRUE(UIMakeNumberBarEntries({}, 0).empty());
  // Over a master list whose numbers have minor parts: the major numbers count.
  RecordingViewManager vm;
  auto guide = PL::Make<NUIEPGView>(&vm, 0, nullptr, nullptr);
  guide->mMasterFavList = SE_EPGTest::ChannelList(Numbered({"7.1", "7.2", "9.1"}));
  guide->createNumberBarArray();
  ASSERT_EQ(guide->mNumberBarArray.size(), 6u);
  EXPECT_EQ(guide->mNumberBarArray.front()->mFirstChannelNumber, "7");
  EXPECT_EQ(guide->mNumberBarArray.back()->mSecondChannelNumber, "9");
}

// The list's own index bar, over the response's channels, only in the all-channels segment: unreached
// entries take the last position; a touched entry scrolls the table to its row.
TEST_F(GuideScreensTest, ListIndexBar) {
  RecordingParent parent;
  auto params = PL::Make<NUIEPGQueryParams>();
  auto list = PL::Make<NUIEPGMainView>(&parent, false, params.Get());
  std::vector<std::string> numbers;
  for (int i = 0; i < 59; ++i) numbers.push_back(std::to_string(2 + i));
  numbers.push_back("100.2");
  list->setMMasterFavList(SE_EPGTest::ChannelList(Numbered(numbers)).Get());
  auto fill = [&](const std::vector<std::string>& ns) {
    list->mChannelDataArray.clear();
    for (const std::string& n : ns) {
      auto item = PL::Make<NUIChannelDataItem>();
      item->mChannelData = Channel(n, {});
      list->mChannelDataArray.push_back(item);
    }
  };
  fill(numbers);
  list->updateNumberBarView();  // segment 2: no bar
  EXPECT_FALSE(list->mChannelBarView);
  params->mEPGMainViewMode = 0;
  list->mCurrentSegment = 0;
  list->reloadTableView();
  list->updateNumberBarView();
  ASSERT_TRUE(list->mChannelBarView);
  ASSERT_EQ(list->mChannelBarArray.size(), 6u);
  EXPECT_EQ(list->mChannelBarArray[1]->mFirstChannelNumber, "13");
  EXPECT_EQ(list->mChannelBarArray[5]->mSecondChannelNumber, "100");
  list->mChannelBarView->labelTouchedWithIndex(2);
  EXPECT_EQ(list->getCurrentTableView()->ContentOffset().y, 22 * NUIEPGMainView::kRowHeight);

  fill({"5", "7", "9"});
  list->updateNumberBarView();
  ASSERT_EQ(list->mChannelBarArray.size(), 6u);
  EXPECT_EQ(list->mChannelBarArray[5]->mIndexInMasterList, 2);
  fill({});
  list->updateNumberBarView();
  EXPECT_FALSE(list->mChannelBarView);
}

// ---- The programme list

TEST_F(GuideScreensTest, TimeTexts) {
  auto at = [](int hour, int minute) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 3;
    t.tm_hour = hour;
    t.tm_min = minute;
    return static_cast<double>(timegm(&t));
  };
  const std::string am = UILocalizedString("EPGMainViewTimeTypeAM"), pm = UILocalizedString("EPGMainViewTimeTypePM");
  EXPECT_EQ(NUIEPGMainView::getTimeTextForStartTime(at(10, 30), at(11, 0)), "(10:30" + am + "-11:00" + am + ")");
  EXPECT_EQ(NUIEPGMainView::getTimeTextForStartTime(at(0, 5), at(12, 0)), "(12:05" + am + "-12:00" + pm + ")");
  EXPECT_EQ(NUIEPGMainView::getTimeTextForStartTime(at(13, 0), at(23, 59)), "(1:00" + pm + "-11:59" + pm + ")");
  EXPECT_EQ(NUIEPGMainView::slotText(at(10, 30), true), "Mon 06/03, 10:30 - 11:00 AM");
  EXPECT_EQ(NUIEPGMainView::slotText(at(0, 0), false), "Mon 06/03, 12:00 AM");
  EXPECT_EQ(NUIEPGMainView::slotText(at(12, 0), false), "Mon 06/03, 12:00 PM");
}

TEST_F(GuideScreensTest, ProgrammeChoice) {
  At(2024, 6, 3, 10, 5);
  const double now = UIGetCurrentTime();
  SE_Ref<SE::ISE_ChannelData> two = Channel("7", {{"2024-06-03T09:30:00Z", "2024-06-03T10:00:00Z", "Early"},
                                                  {"2024-06-03T10:00:00Z", "2024-06-03T10:30:00Z", "Late"}});
  SE_Ref<SE::ISE_ChannelData> over = Channel("7", {{"2024-06-03T08:00:00Z", "2024-06-03T09:00:00Z", "A"},
                                                   {"2024-06-03T09:00:00Z", "2024-06-03T10:00:00Z", "B"}});
  SE_Ref<SE::ISE_ChannelData> none = Channel("7", {});
  EXPECT_EQ(NUIEPGMainView::programmeIndexToShow(two.Get(), true, now), 1u);
  EXPECT_EQ(NUIEPGMainView::programmeIndexToShow(two.Get(), false, now), 0u);  // a later slot: the first
  EXPECT_EQ(NUIEPGMainView::programmeIndexToShow(over.Get(), true, now), 1u);  // none ends later: the last
  EXPECT_EQ(NUIEPGMainView::programmeIndexToShow(none.Get(), true, now), std::nullopt);

  // The row shows it: title, time text; a programme without a title shows the no-information text.
  RecordingParent parent;
  auto params = PL::Make<NUIEPGQueryParams>();
  params->mIsValid = true;
  params->mLocalTime = static_cast<int32_t>(UIGetCurrentTimeSlot());
  auto list = PL::Make<NUIEPGMainView>(&parent, false, params.Get());
  list->setMUserFavoriteList(SE_EPGTest::ChannelList(Numbered({"7", "8", "9"})).Get());
  for (const auto& ch : {two, Channel("8", {{"2024-06-03T10:00:00Z", "2024-06-03T11:00:00Z", ""}})}) {
    auto item = PL::Make<NUIChannelDataItem>();
    item->mChannelData = ch;
    list->mChannelDataArray.push_back(item);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Late", "(10:00" + UILocalizedString("EPGMainViewTimeTypeAM") + "-10:30" + UILocalizedString("EPGMainViewTimeTypeAM") + ")"},
      {UILocalizedString("EPGMainViewChannelNoInfo"), "(10:00" + UILocalizedString("EPGMainViewTimeTypeAM") + "-11:00" +
                                                          UILocalizedString("EPGMainViewTimeTypeAM") + ")"},
      {UILocalizedString("EPGMainViewChannelLoadingData"), ""},
  };
  for (int row = 0; row < 3; ++row) {
    auto cell = PL::Make<NUIEPGMainViewCell>(0);
    list->populateCell(*cell, row);
    EXPECT_EQ(cell->mTitle()->Text(), expected[static_cast<size_t>(row)].first) << row;
    EXPECT_EQ(cell->mTime()->Text(), expected[static_cast<size_t>(row)].second) << row;
    EXPECT_EQ(cell->mChannelNumber()->Text(), std::to_string(7 + row));
    // A row still loading shows no empty time or description line (the screen check's "label without text").
    EXPECT_EQ(cell->mTime()->IsHidden(), row == 2) << row;
    EXPECT_TRUE(cell->mDesc()->IsHidden()) << row;  // none of these programmes has a description
  }
  // A cell reused for a row with a programme shows its time again.
  auto cell = PL::Make<NUIEPGMainViewCell>(0);
  list->populateCell(*cell, 2);
  list->populateCell(*cell, 0);
  EXPECT_FALSE(cell->mTime()->IsHidden());
}

// The slot limits: at the current slot the left arrow is off and a swipe left does nothing; six days ahead
// the right arrow is off; a later slot's time text carries the end time.
TEST_F(GuideScreensTest, SlotLimitsAndArrows) {
  At(2024, 6, 3, 10, 5);
  const int32_t slot = static_cast<int32_t>(UIGetCurrentTimeSlot());
  RecordingParent parent;
  auto params = PL::Make<NUIEPGQueryParams>();
  params->mIsValid = true;
  params->mLocalTime = slot;
  auto list = PL::Make<NUIEPGMainView>(&parent, false, params.Get());
  EXPECT_FALSE(list->mLeftButton->IsEnabled());
  EXPECT_TRUE(list->mRightButton->IsEnabled());
  EXPECT_EQ(list->mTimeText, "Mon 06/03, 10:00 AM");
  list->mScrollView->SetContentOffset(PL::Point{0, 0});
  list->mContentOffsetX = 480;
  list->ScrollViewDidEndDecelerating(*list->mScrollView);
  EXPECT_TRUE(parent.events.empty());
  EXPECT_EQ(params->mLocalTime, slot);

  // The right arrow: a slot later, a query, both arrows on.
  list->rightbuttonClicked();
  Advance(std::chrono::seconds(1));
  EXPECT_EQ(params->mLocalTime, slot + 1800);
  EXPECT_EQ(parent.events, std::vector<int32_t>{2});
  EXPECT_TRUE(list->mLeftButton->IsEnabled());
  EXPECT_EQ(list->mTimeText, "Mon 06/03, 10:30 - 11:00 AM");

  params->mLocalTime = slot + 518400;
  list->resetScrollView();
  EXPECT_FALSE(list->mRightButton->IsEnabled());
  EXPECT_TRUE(list->mLeftButton->IsEnabled());
  EXPECT_EQ(list->getCurrentTableView(), list->mScrollView->Subviews()[2].Get());
  params->mLocalTime = slot + 518400 - 1800;
  list->resetScrollView();
  EXPECT_TRUE(list->mRightButton->IsEnabled());
}

// Refresh twice before data comes starts one refresh; data ends the wait.
TEST_F(GuideScreensTest, OneRefreshWhilePending) {
  RecordingParent parent;
  auto params = PL::Make<NUIEPGQueryParams>();
  auto list = PL::Make<NUIEPGMainView>(&parent, false, params.Get());
  list->refreshBtnClicked();
  list->refreshBtnClicked();
  EXPECT_EQ(parent.events, (std::vector<int32_t>{6, 2}));
  list->updateResponse(nullptr);
  list->refreshBtnClicked();
  EXPECT_EQ(parent.events, (std::vector<int32_t>{6, 2, 6, 2}));
}

// One tap tunes after 0.4 s with the row's number; two taps on a row within 0.4 s do not tune (they open the
// reminder dialog); a tap on
// another row while one is pending drops both.
TEST_F(GuideScreensTest, SingleVersusDoubleTap) {
  RecordingParent parent;
  auto params = PL::Make<NUIEPGQueryParams>();
  auto list = PL::Make<NUIEPGMainView>(&parent, false, params.Get());
  list->setMUserFavoriteList(SE_EPGTest::ChannelList(Numbered({"7.1", "9"})).Get());
  list->reloadTableView();
  PL::TableView* table = list->getCurrentTableView();
  ASSERT_TRUE(table);
  ASSERT_EQ(table->NumberOfRows(0), 2);

  list->DidSelectRow(*table, {0, 1});
  Advance(std::chrono::milliseconds(399));
  EXPECT_TRUE(parent.tuned.empty());
  Advance(std::chrono::milliseconds(2));
  EXPECT_EQ(parent.tuned, std::vector<std::string>{"9"});

  list->DidSelectRow(*table, {0, 0});
  Advance(std::chrono::milliseconds(300));
  list->DidSelectRow(*table, {0, 0});
  Advance(std::chrono::seconds(1));
  EXPECT_EQ(parent.tuned.size(), 1u);
  // The double tap opened the reminder dialog: the row's data has not come, so nothing can be set.
  ASSERT_EQ(PL::AlertView::Visible().size(), 1u);
  EXPECT_EQ(PL::AlertView::Visible()[0]->Title(), UILocalizedString("EPGReminderAlertTitleCannotSet"));
  EXPECT_EQ(PL::AlertView::Visible()[0]->ButtonTitles(), std::vector<std::string>{UILocalizedString("EPGReminderAlertTextOK")});
  PL::AlertView::ClearVisible();

  list->DidSelectRow(*table, {0, 0});
  list->DidSelectRow(*table, {0, 1});
  Advance(std::chrono::seconds(1));
  EXPECT_EQ(parent.tuned.size(), 1u);
  list->DidSelectRow(*table, {0, 0});
  Advance(std::chrono::seconds(1));
  EXPECT_EQ(parent.tuned, (std::vector<std::string>{"9", "7.1"}));
}

}  // namespace
}  // namespace NUI_Test
