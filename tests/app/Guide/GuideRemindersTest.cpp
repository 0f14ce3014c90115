// Programme reminders of the guide's list on the manual clock: the dialog a double tap opens for each kind
// of row, the notification a reminder schedules (fire date, badge, user info), cancelling it, the row marks,
// and the matching rule over the device id's text forms.
#include "Common/UIText.h"
#include "Common/UITime.h"
#include "app/Guide/GuideSubViewsFixture.h"
#include "platform/ui/Application.h"

namespace NUI_Test {
namespace {

class GuideRemindersTest : public GuideSubViewsTest {
 protected:
  void SetUp() override {
    GuideSubViewsTest::SetUp();
    At(2024, 6, 3, 10, 5);
    params = PL::Make<NUIEPGQueryParams>();
    params->mIsValid = true;
    params->mLocalTime = static_cast<int32_t>(UIGetCurrentTimeSlot());
    list = PL::Make<NUIEPGMainView>(&parent, false, params.Get());
    favourites = StationList({k7, k8, k9});
    list->setMUserFavoriteList(favourites.Get());
    // Row 0: one programme from 10:30 to 11:00; row 1: a channel without programmes; row 2: no data yet.
    for (const auto& ch : {Channel(k7, {{"2024-06-03T10:30:00Z", "2024-06-03T11:00:00Z", "Late"}}), Channel(k8, {})}) {
      auto item = PL::Make<NUIChannelDataItem>();
      item->mChannelData = ch;
      list->mChannelDataArray.push_back(item);
    }
    list->reloadTableView();
  }
  void TearDown() override {
    list.Reset();
    GuideSubViewsTest::TearDown();
  }

  // A double tap on the row (two selections within the tap time).
  void DoubleTap(int32_t row) {
    PL::AlertView::ClearVisible();
    PL::TableView* t = list->getCurrentTableView();
    ASSERT_TRUE(t);
    list->DidSelectRow(*t, {0, row});
    list->DidSelectRow(*t, {0, row});
  }
  static PL::AlertView* Dialog() {
    const auto visible = PL::AlertView::Visible();
    return visible.size() == 1 ? visible[0].Get() : nullptr;
  }
  bool Marked(int32_t row) {
    list->reloadTableView();
    auto* cell = dynamic_cast<NUIEPGMainViewCell*>(list->getCurrentTableView()->CellForRow({0, row}));
    EXPECT_TRUE(cell) << row;
    return cell && !cell->mReminderIndView()->IsHidden();
  }
  static std::vector<PL::LocalNotification> Scheduled() { return PL::Application::Shared().Scheduled(); }
  static std::string Text(const PL::LocalNotification& n, const char* key) {
    auto it = n.userInfo.find(key);
    return it == n.userInfo.end() ? "(absent)" : it->second.AsString();
  }

  const Station k7{"7", "K7", "Seven", 5007, 0}, k8{"8", "K8", "Eight", 5008, 0}, k9{"9", "K9", "Nine", 5009, 0};
  SubViewEventRecorder parent;
  PL::Ref<NUIEPGQueryParams> params;
  PL::Ref<NUIEPGMainView> list;
  SE_Ref<SE::ISE_TACChannelList> favourites;
};

// Rows that cannot get a reminder: the programme starts within two minutes, or there is no programme or no
// data; nothing is scheduled.
TEST_F(GuideRemindersTest, CannotSetDialogs) {
  struct Case {
    int hour, minute, second;
    int32_t row;
    const char* messageKey;
    std::string name;
  } cases[] = {
      {10, 28, 30, 0, "EPGReminderAlertShowTimePassed", "Late"},  // 90 s before the start
      {10, 45, 0, 0, "EPGReminderAlertShowTimePassed", "Late"},
      {10, 5, 0, 1, "EPGReminderAlertMessageCannotSet", ""},  // no programme
      {10, 5, 0, 2, "EPGReminderAlertMessageCannotSet", ""},  // no data yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messageKey + std::string(" row ") + std::to_string(c.row));
    At(2024, 6, 3, c.hour, c.minute, c.second);
    DoubleTap(c.row);
    PL::AlertView* dialog = Dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Title(), UILocalizedString("EPGReminderAlertTitleCannotSet"));
    const std::string format = UILocalizedString(c.messageKey);
    EXPECT_EQ(dialog->Message(), format.substr(0, format.find("%@")) + c.name + format.substr(format.find("%@") + 2));
    EXPECT_EQ(dialog->ButtonTitles(), std::vector<std::string>{UILocalizedString("EPGReminderAlertTextOK")});
    EXPECT_TRUE(dialog->PressButton(0));
    // Set anyway (the set button's own road): still nothing.
    list->scheduleNotification();
    EXPECT_TRUE(Scheduled().empty());
    EXPECT_TRUE(parent.logs.empty());
  }
}

// Set: scheduled two minutes before the start with badge + 1 and the four user-info values, the row marked;
// a second double tap offers cancelling, which removes it and the mark.
TEST_F(GuideRemindersTest, SetThenCancel) {
  PL::Application::Shared().SetIconBadgeNumber(3);
  DoubleTap(0);
  PL::AlertView* dialog = Dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Title(), "Late");
  EXPECT_NE(dialog->Message().find("10:30 AM"), std::string::npos) << dialog->Message();
  EXPECT_NE(dialog->Message().find("11:00 AM"), std::string::npos) << dialog->Message();
  EXPECT_NE(dialog->Message().find("About Late"), std::string::npos) << dialog->Message();
  EXPECT_EQ(dialog->ButtonTitles(), (std::vector<std::string>{UILocalizedString("EPGReminderAlertButtonCancel"),
                                                              UILocalizedString("EPGReminderAlertButtonSetReminder")}));
  EXPECT_FALSE(Marked(0));
  ASSERT_TRUE(dialog->PressButton(1));

  ASSERT_EQ(Scheduled().size(), 1u);
  const PL::LocalNotification n = Scheduled()[0];
  EXPECT_EQ(n.fireDate, Utc(2024, 6, 3, 10, 28));
  EXPECT_EQ(n.badgeNumber, 4);
  EXPECT_EQ(n.soundName, PL::kLocalNotificationDefaultSound);
  EXPECT_EQ(n.timeZone, "UTC");
  EXPECT_EQ(n.alertAction, UILocalizedString("EPGReminderNotifButton"));
  for (const char* part : {"Late", "10:30 AM", "11:00 AM", "K7"}) EXPECT_NE(n.alertBody.find(part), std::string::npos) << part;
  EXPECT_EQ(n.userInfo.size(), 4u);
  EXPECT_EQ(Text(n, "TBID"), "7");
  EXPECT_EQ(Text(n, "ChannelNum"), "7");
  EXPECT_EQ(Text(n, "ChannelTitle"), "K7");
  EXPECT_EQ(Text(n, "ProgStartTime"), "2024-06-03 10:28:00 +0000");
  EXPECT_EQ(parent.logs, std::vector<std::string>{"EPG: Reminder Set"});
  ASSERT_TRUE(Dialog());
  EXPECT_EQ(Dialog()->Title(), UILocalizedString("EPGReminderAlertTitleReminderSet"));
  EXPECT_TRUE(Marked(0));
  EXPECT_FALSE(Marked(1));

  // The second double tap: already set, offer to cancel. OK keeps it.
  DoubleTap(0);
  ASSERT_TRUE(Dialog());
  EXPECT_EQ(Dialog()->Title(), UILocalizedString("EPGReminderAlertTitleCannotSet"));
  EXPECT_EQ(Dialog()->ButtonTitles(), (std::vector<std::string>{UILocalizedString("EPGReminderAlertTextOK"),
                                                                 UILocalizedString("EPGReminderAlertTextCancel")}));
  EXPECT_TRUE(list->mRemoveReminder);
  EXPECT_EQ(list->mReminderInd, 0);
  Dialog()->PressButton(0);
  EXPECT_EQ(Scheduled().size(), 1u);

  DoubleTap(0);
  ASSERT_TRUE(Dialog());
  Dialog()->PressButton(1);
  EXPECT_TRUE(Scheduled().empty());
  ASSERT_TRUE(Dialog());
  EXPECT_EQ(Dialog()->Title(), UILocalizedString("EPGReminderAlertCancelled"));
  auto* cell = dynamic_cast<NUIEPGMainViewCell*>(list->getCurrentTableView()->CellForRow({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->mReminderIndView()->IsHidden());
  EXPECT_FALSE(Marked(0));
}

// A scheduled notification marks the row only when it names this device (in any of the usual number forms),
// the channel's number and call sign and the programme's fire date.
TEST_F(GuideRemindersTest, MatchingRule) {
  struct Case {
    const char* name;
    PL::Value tbid;
    std::string number, title, start;
    bool marks;
  } cases[] = {
      {"decimal", PL::Value("7"), "7", "K7", "2024-06-03 10:28:00 +0000", true},
      {"a number value", PL::Value(static_cast<int64_t>(7)), "7", "K7", "2024-06-03 10:28:00 +0000", true},
      {"hexadecimal", PL::Value("0x7"), "7", "K7", "2024-06-03 10:28:00 +0000", true},
      {"octal", PL::Value("07"), "7", "K7", "2024-06-03 10:28:00 +0000", true},
      {"octal 17 is 15", PL::Value("017"), "7", "K7", "2024-06-03 10:28:00 +0000", false},
      {"another device", PL::Value("8"), "7", "K7", "2024-06-03 10:28:00 +0000", false},
      {"another device in hexadecimal", PL::Value("0x17"), "7", "K7", "2024-06-03 10:28:00 +0000", false},
      {"another channel", PL::Value("7"), "8", "K7", "2024-06-03 10:28:00 +0000", false},
      {"another call sign", PL::Value("7"), "7", "K8", "2024-06-03 10:28:00 +0000", false},
      {"another time", PL::Value("7"), "7", "K7", "2024-06-03 10:58:00 +0000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PL::Application::Shared().CancelAll();
    PL::LocalNotification n;
    n.fireDate = Utc(2024, 6, 3, 10, 28);
    n.userInfo = {{"TBID", c.tbid}, {"ChannelNum", PL::Value(c.number)}, {"ChannelTitle", PL::Value(c.title)},
                  {"ProgStartTime", PL::Value(c.start)}};
    PL::Application::Shared().Schedule(n);
    EXPECT_EQ(Marked(0), c.marks);
    EXPECT_FALSE(Marked(1));
    DoubleTap(0);
    EXPECT_EQ(list->mRemoveReminder, c.marks);
  }
}

// Cancelling removes this programme's reminder even when the schedule changed while the dialog was open
// (an earlier reminder fired and left the list).
TEST_F(GuideRemindersTest, CancelAfterTheScheduleChanged) {
  PL::LocalNotification other;
  other.fireDate = Utc(2024, 6, 3, 10, 8);
  other.userInfo = {{"TBID", PL::Value("7")}, {"ChannelNum", PL::Value("9")}, {"ChannelTitle", PL::Value("K9")},
                    {"ProgStartTime", PL::Value("2024-06-03 10:08:00 +0000")}};
  other = PL::Application::Shared().Schedule(other);
  DoubleTap(0);
  Dialog()->PressButton(1);  // set
  ASSERT_EQ(Scheduled().size(), 2u);
  DoubleTap(0);
  EXPECT_EQ(list->mReminderInd, 1);
  PL::Application::Shared().Cancel(other);  // as when it fires
  Dialog()->PressButton(1);
  EXPECT_TRUE(Scheduled().empty());
}

}  // namespace
}  // namespace NUI_Test

namespace NUI_Test {
namespace {

// A reminder that fires while the guide is shown makes the application delegate reload the guide's list,
// whose rows then show the reminders scheduled meanwhile.
TEST_F(GuideSubViewsTest, AFiredReminderReloadsTheGuidesMarks) {
  At(2024, 6, 3, 10, 5);
  Launch();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  vm->mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId = 7;
  const Station k7{"7", "K7", "Seven", 5007, 0};
  SE_Ref<SE::ISE_TACChannelList> favourites = StationList({k7});
  auto guide =
      PL::Make<NUIEPGView>(vm->guideController(), 0, vm->mHandles.mDataArchiver->mEPGData.Get(), favourites.Get());
  vm->mEPGView = guide;
  NUIEPGMainView* list = guide->mEPGMainView.Get();
  ASSERT_TRUE(list);
  list->mEPGQueryParam->mIsValid = true;
  list->mEPGQueryParam->mLocalTime = static_cast<int32_t>(UIGetCurrentTimeSlot());
  auto item = PL::Make<NUIChannelDataItem>();
  item->mChannelData = Channel(k7, {{"2024-06-03T10:30:00Z", "2024-06-03T11:00:00Z", "Late"}});
  list->mChannelDataArray.push_back(item);
  list->reloadTableView();
  auto mark = [&] {
    auto* cell = dynamic_cast<NUIEPGMainViewCell*>(list->getCurrentTableView()->CellForRow({0, 0}));
    return cell && !cell->mReminderIndView()->IsHidden();
  };
  EXPECT_FALSE(mark());

  PL::Application& app = PL::Application::Shared();
  PL::LocalNotification mine;
  mine.fireDate = Utc(2024, 6, 3, 10, 28);
  mine.userInfo = {{"TBID", PL::Value("7")}, {"ChannelNum", PL::Value("7")}, {"ChannelTitle", PL::Value("K7")},
                   {"ProgStartTime", PL::Value(NUIEPGMainView::ReminderDateText(mine.fireDate))}};
  app.Schedule(mine);
  EXPECT_FALSE(mark());  // not drawn yet
  PL::LocalNotification fired;
  fired.fireDate = Utc(2024, 6, 3, 10, 5);
  fired.userInfo = {{"TBID", PL::Value("7")}, {"ChannelNum", PL::Value("9")}};
  app.DeliverLocalNotification(app.Schedule(fired));
  EXPECT_TRUE(mark());
  vm->mEPGView.Reset();
}

}  // namespace
}  // namespace NUI_Test
