// Guide reminders at launch and while running: what a launch from a reminder stores, which reminder alerts
// offer Start, the answer to Start, and reminders that are not newer than the last one acted on. The guide
// support of a streaming device is read from a device simulator's input.
#include <filesystem>

#include "app/AppFixture.h"
#include "Engine/StartParams.h"
#include "platform/ui/Bundle.h"

namespace NUI_Test {
namespace {

class RemindersTest : public AppTest {
 protected:
  static PL::LocalNotification Reminder(double fireDate, PL::Value channel, PL::Value device,
                                        const std::string& body = "Starts soon") {
    PL::LocalNotification n;
    n.fireDate = fireDate;
    n.alertBody = body;
    if (!channel.IsNull()) n.userInfo["ChannelNum"] = channel;
    if (!device.IsNull()) n.userInfo["TBID"] = device;
    n.userInfo["ChannelTitle"] = PL::Value("News");
    return n;
  }
  static double Now() { return Loop().WallNow(); }
  static std::string Text(const char* key) { return PL::Bundle::Main().LocalizedString(key); }

  // The one reminder alert on screen: whether it offers Start. Fails the test when there is not exactly one.
  static std::optional<bool> OffersStart(const std::string& body = "Starts soon") {
    const auto alerts = PL::AlertView::Visible();
    if (alerts.size() != 1) {
      ADD_FAILURE() << alerts.size() << " alerts on screen";
      return std::nullopt;
    }
    const PL::AlertView& a = *alerts[0];
    EXPECT_EQ(a.Title(), Text("AppDelegateReminderAlertTitle"));
    EXPECT_EQ(a.Message(), body);
    if (a.NumberOfButtons() == 2) {
      EXPECT_EQ(a.ButtonTitle(0), Text("AppDelegateReminderAlertButtonCancel"));
      EXPECT_EQ(a.ButtonTitle(1), Text("AppDelegateReminderNotifButtonStart"));
      return true;
    }
    EXPECT_EQ(a.NumberOfButtons(), 1);
    EXPECT_EQ(a.ButtonTitle(0), Text("AppDelegateReminderAlertTextOK"));
    return false;
  }
};

TEST_F(RemindersTest, LaunchFromAReminderStoresTheChannelAndTheDevice) {
  PL::Application& app = PL::Application::Shared();
  // The reminder is also still scheduled: handling it takes it off the list.
  PL::LocalNotification scheduled = app.Schedule(Reminder(Now() + 3600, PL::Value("702"), PL::Value("0x10")));
  PL::LaunchOptions options;
  options.localNotification = scheduled;
  Launch(options);
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  EXPECT_TRUE(vm->mGuide->mLaunchedFromNotif);
  EXPECT_EQ(vm->mHandles.mDataArchiver->mSettingsViewData->mReminderChannelNumber, std::optional<std::string>("702"));
  EXPECT_EQ(vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId, 16);
  EXPECT_EQ(PL::Make<NUIDataArchiver>()->mMiscData->mLastStreamedBoxId, 16);  // written at once
  ASSERT_TRUE(m_delegate->mCurrNotifFireDate);
  EXPECT_EQ(*m_delegate->mCurrNotifFireDate, Now());
  EXPECT_TRUE(app.Scheduled().empty());
  EXPECT_TRUE(PL::AlertView::Visible().empty());
  EXPECT_TRUE(m_calls.empty());  // no engine call: the terms are still pending

  // The same reminder delivered while running (its date is not after the launch) is dropped silently.
  app.SetIconBadgeNumber(3);
  app.DeliverLocalNotification(Reminder(Now(), PL::Value("702"), PL::Value("0x10")));
  EXPECT_TRUE(PL::AlertView::Visible().empty());
  EXPECT_EQ(app.IconBadgeNumber(), 0);
  app.DeliverLocalNotification(Reminder(Now() - 60, PL::Value("702"), PL::Value("0x10")));
  EXPECT_TRUE(PL::AlertView::Visible().empty());
  // A later one is offered.
  app.DeliverLocalNotification(Reminder(Now() + 1, PL::Value("703"), PL::Value("0x10")));
  EXPECT_EQ(PL::AlertView::Visible().size(), 1u);
}

TEST_F(RemindersTest, UserInfoTexts) {
  struct Row {
    const char* name;
    PL::Value device;
    int64_t id;
  } rows[] = {
      {"decimal text", PL::Value("77"), 77},
      {"hexadecimal text", PL::Value("0x4D"), 77},
      {"octal text", PL::Value("0115"), 77},
      {"a number", PL::Value(int64_t{77}), 77},
      {"not a number", PL::Value("abc"), 0},
      {"missing", PL::Value(), 0},
      {"beyond 63 bits", PL::Value("18446744073709551615"), -1},
      {"a negative text", PL::Value("-2"), -2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PL::Value::DictType info;
    if (!r.device.IsNull()) info["TBID"] = r.device;
    EXPECT_EQ(NUIAppDelegate::ReminderDeviceId(info), r.id);
  }
  EXPECT_EQ(NUIAppDelegate::UserInfoText({{"ChannelNum", PL::Value(int32_t{5})}}, "ChannelNum"), "5");
  EXPECT_EQ(NUIAppDelegate::UserInfoText({}, "ChannelNum"), "(null)");
}

TEST_F(RemindersTest, AlertTableWithoutAConnectedDevice) {
  Launch();
  PL::Application& app = PL::Application::Shared();
  NUIViewManager* vm = VM();
  // Without a connected device the current input has no guide.
  EXPECT_FALSE(vm->guideController()->isEPGSupported());
  struct Row {
    const char* name;
    int64_t current;  // the archived guide data's last connected device
    PL::Value device;
    int32_t main, sub;
    bool start;
  } rows[] = {
      {"matching device on the idle home screen", 77, PL::Value("77"), EMainStateHome, 0, true},
      {"home screen with an overlay", 77, PL::Value("77"), EMainStateHome, 3, false},
      {"another device on the home screen", 77, PL::Value("78"), EMainStateHome, 0, false},
      {"streaming without guide", 77, PL::Value("77"), EMainStateStreaming, 1, false},
      {"streaming with the guide over the video but no guide support", 77, PL::Value("77"), EMainStateStreaming, 8, false},
      {"guide screen", 77, PL::Value("77"), EMainStateGuide, 0, false},
      {"terms of use pending", 77, PL::Value("77"), EMainStateNone, 0, false},
      {"hexadecimal id of the same device", 77, PL::Value("0x4D"), EMainStateHome, 0, true},
      {"id that is not a number against device 0", 0, PL::Value("abc"), EMainStateHome, 0, true},
      {"id that is not a number against a fresh guide record", -1, PL::Value("abc"), EMainStateHome, 0, false},
  };
  double fire = Now();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PL::AlertView::ClearVisible();
    vm->mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId = r.current;
    vm->setMainState(r.main, r.sub, 0);
    app.SetIconBadgeNumber(2);
    app.DeliverLocalNotification(Reminder(fire += 10, PL::Value("702"), r.device));
    EXPECT_EQ(OffersStart(), std::optional<bool>(r.start));
    EXPECT_EQ(app.IconBadgeNumber(), 0);
    EXPECT_EQ(m_delegate->mChannelNumToSwitchTo, std::optional<std::string>("702"));
  }
}

TEST_F(RemindersTest, StartStoresTheChannelAndDeviceAndLaterRemindersMustBeNewer) {
  Launch();
  PL::Application& app = PL::Application::Shared();
  NUIViewManager* vm = VM();
  vm->mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId = 77;
  vm->setMainState(EMainStateHome, 0, 0);

  // Cancel stores nothing.
  app.DeliverLocalNotification(Reminder(Now() + 100, PL::Value("702"), PL::Value("77")));
  ASSERT_EQ(OffersStart(), std::optional<bool>(true));
  ASSERT_TRUE(PL::AlertView::Visible()[0]->PressButton(0));
  EXPECT_FALSE(vm->mGuide->mLaunchedFromNotif);
  EXPECT_EQ(vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId, -1);
  EXPECT_FALSE(m_delegate->mCurrNotifFireDate);

  // Start stores the channel and device, written to the archive, and remembers when. (The main loop's time
  // is not moved: a tick in a main state other than 0 would start the engine.)
  app.DeliverLocalNotification(Reminder(Now() + 100, PL::Value(int32_t{9}), PL::Value("77")));
  ASSERT_EQ(OffersStart(), std::optional<bool>(true));
  ASSERT_TRUE(PL::AlertView::Visible()[0]->PressButton(1));
  EXPECT_TRUE(vm->mGuide->mLaunchedFromNotif);
  EXPECT_EQ(vm->mHandles.mDataArchiver->mSettingsViewData->mReminderChannelNumber, std::optional<std::string>("9"));
  EXPECT_EQ(PL::Make<NUIDataArchiver>()->mMiscData->mLastStreamedBoxId, 77);
  ASSERT_TRUE(m_delegate->mCurrNotifFireDate);
  const double actedAt = *m_delegate->mCurrNotifFireDate;
  EXPECT_EQ(actedAt, Now());
  EXPECT_TRUE(PL::AlertView::Visible().empty());

  // Reminders dated at or before that moment are dropped; later ones are offered.
  struct Row {
    const char* name;
    double fireDate;
    bool shown;
  } rows[] = {{"same moment", actedAt, false}, {"earlier", actedAt - 1, false}, {"later", actedAt + 1, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PL::AlertView::ClearVisible();
    app.DeliverLocalNotification(Reminder(r.fireDate, PL::Value("1"), PL::Value("77")));
    EXPECT_EQ(PL::AlertView::Visible().size(), r.shown ? 1u : 0u);
  }

  // Without a view manager a reminder still shows its alert, with OK only, and Start would do nothing.
  PL::AlertView::ClearVisible();
  PL::Ref<NUIViewManager> keep = m_delegate->mViewManager;
  m_delegate->mViewManager.Reset();
  app.DeliverLocalNotification(Reminder(Now() + 500, PL::Value("1"), PL::Value("0")));
  EXPECT_EQ(OffersStart(), std::optional<bool>(false));
  m_delegate->ClickedButtonAtIndex(*PL::AlertView::Visible()[0], 1);
  m_delegate->mViewManager = keep;
}

TEST_F(RemindersTest, StreamingDeviceWithGuideOffersStart) {
  StartConfigFakeAndSim();
  WriteAcceptedArchive();
  Launch();
  PL::Application& app = PL::Application::Shared();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(WaitPlayerInitialised(vm));
  // Connected to the simulator, whose current input is a tuner with a channel line-up.
  SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
  SE::_SStartParams params;
  params.m_boxProps = record.Get();
  params.m_flags = SE::_SStartParams::kConnectOnly;
  SE::ISE_Tavrabox* box = nullptr;
  ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Start(params, &box), SE::SE_PLAYER_OK);
  vm->mHandles.mSDK_TavraBox.Attach(box);
  ASSERT_TRUE(Poll([vm] { return vm->guideController()->isEPGSupported(); }));

  vm->mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId = 77;
  struct Row {
    const char* name;
    PL::Value device;
    int32_t main, sub;
    bool start;
  } rows[] = {
      {"streaming, matching device", PL::Value("77"), EMainStateStreaming, 1, true},
      {"streaming with an overlay, matching device", PL::Value("77"), EMainStateStreaming, 5, true},
      {"streaming, another device", PL::Value("78"), EMainStateStreaming, 1, false},
      {"connecting, matching device", PL::Value("77"), EMainStateConnecting, 0, false},
  };
  double fire = Now();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PL::AlertView::ClearVisible();
    vm->setMainState(r.main, r.sub, 0);
    app.DeliverLocalNotification(Reminder(fire += 10, PL::Value("702"), r.device));
    EXPECT_EQ(OffersStart(), std::optional<bool>(r.start));
  }
  ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Stop(0), SE::SE_PLAYER_OK);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})"));
}

}  // namespace
}  // namespace NUI_Test
