/*
 * Drives one view manager through launch, background, foreground and exit, and routes reminders to
 * its guide controller. createViewManager runs at launch and at each return to the foreground, and
 * the window's root controller is detached before the manager is told to prepare for exit. A
 * reminder that arrives while running leaves its channel and device in members, which the alert's
 * answer reads later. mCurrNotifFireDate links the launch, arrival and answer paths. The last part
 * is independent: a picture-name hook for tall screens.
 */
#include "AppDelegate/NUIAppDelegate.h"

#include <cstdio>
#include <cstdlib>

#include "platform/RunLoop.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Settings.h"

namespace {

constexpr const char* kLaunchEvent = "Tavra Player App Started";

double Now() { return SE_Platform::RunLoop::Main().WallNow(); }

std::string Text(const std::string& key) { return PL::Bundle::Main().LocalizedString(key); }

}  // namespace

NUIAppDelegate::~NUIAppDelegate() {
  // The window lets go of the root controller before the manager that made it is released. After
  // WillTerminate the manager reference is already empty and Reset has nothing left to drop.
  if (window) window->SetRootViewController(nullptr);
  mViewManager.Reset();
}

std::string NUIAppDelegate::UserInfoText(const PL::Value::DictType& info, const std::string& key) {
  auto it = info.find(key);
  if (it == info.end() || it->second.IsNull()) return "(null)";
  const PL::Value& v = it->second;
  switch (v.GetKind()) {
    case PL::Value::Kind::String: return v.AsString();
    case PL::Value::Kind::Bool: return v.AsBool() ? "1" : "0";
    case PL::Value::Kind::Int32:
    case PL::Value::Kind::Int64: return std::to_string(v.AsInt64());
    case PL::Value::Kind::Real: {
      char buf[32];
      // Whole numbers come out without a fraction: 7.0 gives "7", 7.5 gives "7.5".
      std::snprintf(buf, sizeof buf, "%.15g", v.AsReal());
      return buf;
    }
    // Other kinds give an empty text, which ReminderDeviceId turns into 0.
    default: return std::string();
  }
}

int64_t NUIAppDelegate::ReminderDeviceId(const PL::Value::DictType& info) {
  const std::string text = UserInfoText(info, "TBID");
  // Base 0 reads "0x1F" as 31 and "010" as 8; "(null)" gives 0. Parsing unsigned keeps all 64
  // bits, so an id with the top bit set comes out negative: 0xFFFFFFFFFFFFFFFF becomes -1.
  return static_cast<int64_t>(std::strtoull(text.c_str(), nullptr, 0));
}

void NUIAppDelegate::createViewManager() {
  if (!mViewManager) mViewManager = PL::Make<NUIViewManager>(window);
  mViewManager->createViewController();
}

bool NUIAppDelegate::DidFinishLaunching(PL::Application& app, const PL::LaunchOptions& options) {
  mCurrNotifFireDate.reset();
  // The window must exist before createViewManager, which hands it to the new manager.
  window = PL::Make<PL::Window>(PL::Screen::Main().Bounds());
  window->SetBackgroundColor(PL::Color::White(0, 1));
  app.SetIconBadgeNumber(0);
  createViewManager();
  window->SetRootViewController(mViewManager->mViewController);

  // Usage analytics only while the user allows it.
  const PL::Settings settings = PL::Settings::Current();
  // The flag lives in the manager's data archiver, so this test has to follow createViewManager.
  if (mViewManager->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled) {
    PL::AnalyticsClient::StartSession(settings.analyticsKey);
    PL::AnalyticsClient::SetSessionReportsOnClose(false);
    PL::AnalyticsClient::LogEvent(kLaunchEvent);
  }
  PL::CrashReporter::Start(settings.crashReporterAppId, settings.crashReporterKey, settings.crashReporterSecret);
  window->MakeKeyAndVisible();

  if (options.localNotification) {
    const PL::LocalNotification& n = *options.localNotification;
    const std::string channel = UserInfoText(n.userInfo, "ChannelNum");
    const int64_t device = ReminderDeviceId(n.userInfo);
    // Holds the time of handling, not the reminder's fire date. If the same reminder is delivered
    // again after launch, its fire date is already past and no alert shows.
    mCurrNotifFireDate = Now();
    if (mViewManager) mViewManager->guideController()->setHomeChannelNumTo(channel, device);
    app.Cancel(n);
  }
  return true;
}

void NUIAppDelegate::DidReceiveLocalNotification(PL::Application& app, const PL::LocalNotification& n) {
  // With a reminder handled at 1000, one fired at 990 shows no alert and one fired at 1010 does.
  // Both still reach the badge reset and Cancel below.
  if (!mCurrNotifFireDate || *mCurrNotifFireDate < n.fireDate) {
    mChannelNumToSwitchTo = UserInfoText(n.userInfo, "ChannelNum");
    mTBID_t = ReminderDeviceId(n.userInfo);
    int32_t main = -1, sub = -1;
    int64_t current = 0;
    if (mViewManager) {
      main = mViewManager->mStage->mMainState;
      sub = mViewManager->mStage->mSubState;
      current = mViewManager->getCurrentTavraBoxId();
    }
    // Start is offered only for the device currently selected, and only from the plain home screen
    // or from streaming with a guide. Otherwise the alert has just its OK button.
    const bool offerStart = mViewManager && mTBID_t == current &&
                            ((main == EMainStateHome && sub == EStreamingSubStateNone) ||
                             (main == EMainStateStreaming && mViewManager->guideController()->isEPGSupported()));
    if (mViewManager) mViewManager->guideController()->reloadEPGTable();
    PL::Ref<PL::AlertView> alert;
    if (offerStart)
      alert = PL::Make<PL::AlertView>(Text("AppDelegateReminderAlertTitle"), n.alertBody, this,
                                      Text("AppDelegateReminderAlertButtonCancel"),
                                      std::vector<std::string>{Text("AppDelegateReminderNotifButtonStart")});
    else
      alert = PL::Make<PL::AlertView>(Text("AppDelegateReminderAlertTitle"), n.alertBody, this,
                                      Text("AppDelegateReminderAlertTextOK"), std::vector<std::string>());
    alert->Show();
  }
  app.SetIconBadgeNumber(0);
  app.Cancel(n);
}

void NUIAppDelegate::ClickedButtonAtIndex(PL::AlertView&, int32_t index) {
  if (index != 1 || !mViewManager) return;
  // Stamped at the answer, so a reminder that fired while the alert was open and arrives later is
  // dropped.
  mCurrNotifFireDate = Now();
  const std::string channel = mChannelNumToSwitchTo.value_or(std::string());
  mViewManager->guideController()->setHomeChannelNumTo(channel, mTBID_t);
  mViewManager->guideController()->checkStateAndSwitchToChannelNum(channel);
}

void NUIAppDelegate::DidEnterBackground(PL::Application&) {
  if (window) window->SetRootViewController(nullptr);
  if (mViewManager) mViewManager->lifeCycleController()->prepareForAppExit(true);
}

void NUIAppDelegate::WillEnterForeground(PL::Application&) {
  // The manager normally survives the background, so this usually reuses it; the root controller
  // taken off in DidEnterBackground is put back last.
  createViewManager();
  mViewManager->lifeCycleController()->appEnteredForeground();
  if (window) window->SetRootViewController(mViewManager->mViewController);
}

void NUIAppDelegate::WillTerminate(PL::Application&) {
  if (window) window->SetRootViewController(nullptr);
  if (!mViewManager) return;
  mViewManager->lifeCycleController()->prepareForAppExit(true);
  mViewManager.Reset();
}

void NUIAppDelegate::DidReceiveMemoryWarning(PL::Application&) {
  if (mViewManager) mViewManager->lifeCycleController()->handleLowMemoryWarning();
}

bool NUIAppDelegate::HandleOpenURL(PL::Application&, const std::string&) {
  return mViewManager ? mViewManager->lifeCycleController()->allowOpenURL() : false;
}

// ---- Tall-screen pictures

namespace NUIImageH568 {

std::string Rewrite(const std::string& name) {
  std::string base = name;
  const std::string png = ".png";
  if (base.size() >= png.size() && base.compare(base.size() - png.size(), png.size(), png) == 0)
    base.erase(base.size() - png.size());
  const size_t at2x = base.find("@2x");
  if (at2x != std::string::npos)
    base.insert(at2x, "-568h");
  else
    base += "-568h@2x";
  if (PL::Bundle::Main().Path(base, "png").empty()) return name;
  // Only the look-up needs the scale mark; the result carries neither it nor the extension.
  for (size_t at = base.find("@2x"); at != std::string::npos; at = base.find("@2x")) base.erase(at, 3);
  return base;
}

bool Install() {
  if (PL::Settings::Current().userInterfaceIdiom != 0) return false;
  // A height of exactly 480 does not count as tall; 568 does.
  if (PL::Screen::Main().Bounds().Height() <= 480.0) return false;
  PL::Image::SetNameHook(&Rewrite);
  return true;
}

}  // namespace NUIImageH568
