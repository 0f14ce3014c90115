// NUIAppDelegate: the application's delegate. It owns the window and the one view manager, starts the
// usage-analytics session and the crash reporter at launch, turns the platform's life-cycle calls into
// view-manager calls, and handles the guide reminders (local notifications) at launch and while running.
// It makes no engine call of its own. Main thread only.
//
// Reminders carry a user-info dictionary of which two keys are read: "ChannelNum" (the channel to tune)
// and "TBID" (the device id, parsed as an unsigned number of any base prefix, as C's strtoull with base 0).
// A reminder whose fire date is not after the last one acted on (mCurrNotifFireDate) is dropped silently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ViewManager/NUIViewManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

class NUIAppDelegate final : public PL::ApplicationDelegate, public PL::AlertViewDelegate {
 public:
  NUIAppDelegate() = default;
  ~NUIAppDelegate() override;

  bool DidFinishLaunching(PL::Application& app, const PL::LaunchOptions& options) override;
  void DidReceiveLocalNotification(PL::Application& app, const PL::LocalNotification& n) override;
  void DidEnterBackground(PL::Application& app) override;
  void WillEnterForeground(PL::Application& app) override;
  void WillTerminate(PL::Application& app) override;
  void DidReceiveMemoryWarning(PL::Application& app) override;
  bool HandleOpenURL(PL::Application& app, const std::string& url) override;
  // The reminder alert's answer: only Start (index 1) acts.
  void ClickedButtonAtIndex(PL::AlertView& alert, int32_t index) override;

  // Makes the view manager when there is none, then its root controller when there is none.
  void createViewManager();

  // The text a user-info value gives when formatted as an object ("(null)" when missing).
  static std::string UserInfoText(const PL::Value::DictType& info, const std::string& key);
  // A reminder's device id: the "TBID" text parsed like strtoull with base 0 (0 when not a number).
  static int64_t ReminderDeviceId(const PL::Value::DictType& info);

  PL::Ref<PL::Window> window;
  PL::Ref<NUIViewManager> mViewManager;
  std::optional<std::string> mChannelNumToSwitchTo;
  std::optional<double> mCurrNotifFireDate;  // seconds since 1970
  int64_t mTBID_t = 0;
  PL::Ref<PL::Object> shareClient;  // the sharing client: never made
};

// Tall-screen pictures: on a phone whose screen is more than 480 points high, picture look-ups prefer the
// "-568h" variants the bundle holds. Installed once at program start.
namespace NUIImageH568 {
// Installs the look-up rule when the screen calls for it; true when installed.
bool Install();
// The name a look-up of name turns into under the rule.
std::string Rewrite(const std::string& name);
}  // namespace NUIImageH568
