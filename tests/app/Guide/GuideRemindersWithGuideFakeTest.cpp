// Reminders on the guide's list with the real engine: the guide opened from home asks the guide search fake
// on loopback for the favourites' programmes; a double tap on a row of the next slot sets a reminder for the
// device the guide data names, and a second double tap cancels it.
#include "support/ScopedTimeZone.h"
#include "EPG/EPGQueryFixture.h"
#include "Common/UIText.h"
#include "Common/UITime.h"
#include "Guide/NUIEPGMainView.h"
#include "Guide/NUIEPGView.h"
#include "app/Guide/GuideAccountFake.h"
#include "app/Guide/GuideFakeFixture.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

namespace NUI_Test {
namespace {

using SE_EPGTest::Entry;

// The guide fake with the account fake holding the favourites request.
using GuideRemindersWithGuideFakeTest = GuideFakeTest;

TEST_F(GuideRemindersWithGuideFakeTest, SetAndCancelOnTheNextSlot) {
  const std::vector<Entry> channels = SE_EPGTest::Entries(3);
  NUIViewManager* vm = LaunchWithGuide(channels, true);
  ASSERT_TRUE(vm);
  vm->mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId = 0x1234;
  vm->mHandles.mUserFavoriteList = SE_EPGTest::ChannelList(channels);
  vm->setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  vm->handleCommand(ENonStreamingViewGuideCmd, nullptr);
  auto* guide = dynamic_cast<NUIEPGView*>(vm->mEPGView.Get());
  ASSERT_TRUE(guide);
  guide->startFavQueryWithFavList(vm->mHandles.mUserFavoriteList.Get());
  NUIEPGMainView* list = guide->mEPGMainView.Get();
  ASSERT_TRUE(list);
  auto cell = [&](int row) {
    PL::TableView* t = list->getCurrentTableView();
    return t ? dynamic_cast<NUIEPGMainViewCell*>(t->CellForRow({0, row})) : nullptr;
  };
  auto title = [&](int row) -> std::string { return cell(row) ? cell(row)->mTitle()->Text() : std::string(); };
  // The next slot (22:30 on the manual clock's 22:13): its programmes start in the future.
  Advance(std::chrono::milliseconds(20));
  ASSERT_TRUE(Poll([&] { return title(2).rfind("Show 103", 0) == 0; })) << title(2);
  const std::string current = title(1);
  list->rightbuttonClicked();
  Advance(std::chrono::milliseconds(1200));
  ASSERT_TRUE(list->mCanGoBack);
  ASSERT_TRUE(Poll([&] { return title(1).rfind("Show 102", 0) == 0 && title(1) != current; })) << title(1);
  const std::string show = title(1);

  PL::AlertView::ClearVisible();
  list->DidSelectRow(*list->getCurrentTableView(), {0, 1});
  list->DidSelectRow(*list->getCurrentTableView(), {0, 1});
  ASSERT_EQ(PL::AlertView::Visible().size(), 1u);
  EXPECT_EQ(PL::AlertView::Visible()[0]->Title(), show);
  ASSERT_TRUE(PL::AlertView::Visible()[0]->PressButton(1));
  std::vector<PL::LocalNotification> scheduled = PL::Application::Shared().Scheduled();
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled[0].fireDate, list->mEPGQueryParam->mLocalTime - 120);
  EXPECT_EQ(scheduled[0].userInfo["TBID"].AsString(), std::to_string(0x1234));
  EXPECT_EQ(scheduled[0].userInfo["ChannelNum"].AsString(), "102");
  ASSERT_TRUE(cell(1));
  EXPECT_FALSE(cell(1)->mReminderIndView()->IsHidden());
  EXPECT_TRUE(cell(0)->mReminderIndView()->IsHidden());

  // The guide's data refresh keeps the mark; the second double tap cancels.
  list->reloadTableView();
  EXPECT_FALSE(cell(1)->mReminderIndView()->IsHidden());
  PL::AlertView::ClearVisible();
  list->DidSelectRow(*list->getCurrentTableView(), {0, 1});
  list->DidSelectRow(*list->getCurrentTableView(), {0, 1});
  ASSERT_EQ(PL::AlertView::Visible().size(), 1u);
  EXPECT_EQ(PL::AlertView::Visible()[0]->Title(), UILocalizedString("EPGReminderAlertTitleCannotSet"));
  ASSERT_TRUE(PL::AlertView::Visible()[0]->PressButton(1));
  EXPECT_TRUE(PL::Application::Shared().Scheduled().empty());
  EXPECT_TRUE(cell(1)->mReminderIndView()->IsHidden());
  Advance(std::chrono::seconds(2));
}

}  // namespace
}  // namespace NUI_Test
