/*
 * Keeps per-version counters in the user defaults and posts a three-button alert to the main run
 * loop once enough significant events are counted. Counting goes through Increment, which also
 * detects a changed bundle version and starts the record afresh. The defaults are updated before
 * ratingConditionsHaveBeenMet is tested, so the event just counted can itself make the prompt due.
 * The answer arrives in customAlertViewClickedButtonAtIndex, which changes keys that the test
 * reads and then reports a code.
 */
#include "Settings/Raterbell.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "AppDelegate/NUIAppDelegate.h"
#include "Common/UIProperties.h"
#include "Common/UIText.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Settings.h"
#include "platform/ui/UserDefaults.h"

namespace {

// The comparison is strict: a count of 4 is not yet due, 5 is.
constexpr int64_t kPromptAfterEvents = 4;  // the prompt is due above this count

// The main loop's calendar time (the one time source of the application's "now").
double SecondsSince1970() { return SE_Platform::RunLoop::Main().WallNow(); }

// The key's text filled with the bundle's display name (the first "%@").
std::string WithAppName(const char* key) {
  std::string text = UILocalizedString(key);
  const std::string name = PL::Bundle::Main().InfoString("CFBundleName");
  if (const size_t at = text.find("%@"); at != std::string::npos) text.replace(at, 2, name);
  return text;
}

}  // namespace

Raterbell::Raterbell() {
  // The delegate and its view manager are looked up when a code is reported, so neither has to
  // exist when the instance is made; without them the code is dropped.
  mReportCode = [](int32_t code) {
    auto* delegate = dynamic_cast<NUIAppDelegate*>(PL::Application::Shared().Delegate());
    if (delegate && delegate->mViewManager)
      delegate->mViewManager->analyticsRecorder()->setAnalyticsDataAfterReviewPrompt(code);
  };
}

// The instance is never deleted, so pointers to it held by posted prompts and detached threads
// stay valid.
Raterbell& Raterbell::sharedInstance() {
  // Made once, under the initialisation lock of a function-local static.
  static Raterbell* instance = new Raterbell();
  return *instance;
}

void Raterbell::userDidSignificantEvent(bool mayPrompt) { sharedInstance().incrementSignificantEventAndRate(mayPrompt); }

bool Raterbell::streamStartedOnModel(int32_t model) {
  if (!UIIsFirstFamilyModel(model)) return false;
  // Passes false so the event is only counted here; with true, a due prompt would be posted by
  // this call and again by checkAndRate.
  userDidSignificantEvent(false);
  return checkAndRate();
}

bool Raterbell::checkAndRate() {
  Raterbell& self = sharedInstance();
  if (!self.ratingConditionsHaveBeenMet()) return false;
  SE_Platform::RunLoop::Main().Perform([&self] { self.showRatingAlert(); });
  return true;
}

void Raterbell::resetSignificantCount() {
  PL::UserDefaults& d = PL::UserDefaults::Standard();
  d.SetInteger(kSignificantEventCount, 0);
  d.Synchronize();
}

void Raterbell::rateApp() {
  PL::UserDefaults& d = PL::UserDefaults::Standard();
  d.SetBool(kRatedCurrentVersion, true);
  d.Synchronize();
  PL::Application::Shared().OpenURL(PL::Settings::Current().storeReviewUrl);
}

namespace {
std::atomic<int32_t> gCountingThreads{0};

// Counts a use on a detached thread of its own.
void CountUseDetached(bool mayPrompt) {
  // Raised before the thread starts, so isCounting is already true when the caller returns; it
  // drops only after the count is written and a due prompt is posted.
  ++gCountingThreads;
  std::thread([mayPrompt] {
    Raterbell::sharedInstance().incrementAndRate(mayPrompt);
    --gCountingThreads;
  }).detach();
}
}  // namespace

void Raterbell::appLaunched(bool mayPrompt) { CountUseDetached(mayPrompt); }

void Raterbell::appEnteredForeground(bool mayPrompt) { CountUseDetached(mayPrompt); }

bool Raterbell::isCounting() { return gCountingThreads.load() != 0; }

bool Raterbell::ratingConditionsHaveBeenMet() const {
  const PL::UserDefaults& d = PL::UserDefaults::Standard();
  return d.Integer(kSignificantEventCount) > kPromptAfterEvents && !d.Bool(kDeclinedToRate) &&
         !d.Bool(kRatedCurrentVersion);
}

void Raterbell::resetSignificantUseCount() { resetSignificantCount(); }

// With no version stored, the current one is adopted and the event counted. With the same version,
// the chosen counter goes up by one. A different version clears the event count and both answers;
// a use then leaves a use count of 1 and the current time, a significant event leaves both counts
// and the date at 0.
void Raterbell::Increment(bool significantEvent) {
  PL::UserDefaults& d = PL::UserDefaults::Standard();
  const std::string version = PL::Bundle::Main().InfoString("CFBundleVersion");
  std::optional<std::string> tracked = d.String(kCurrentVersion);
  if (!tracked) {
    d.SetString(kCurrentVersion, version);
    tracked = version;
  }
  if (*tracked == version) {
    // A date of 0 means not yet set, so the next counted event fills it in.
    if (d.Double(kFirstUseDate) == 0) d.SetDouble(kFirstUseDate, SecondsSince1970());
    const char* counter = significantEvent ? kSignificantEventCount : kUseCount;
    d.SetInteger(counter, d.Integer(counter) + 1);
  } else {
    d.SetString(kCurrentVersion, version);
    d.SetInteger(kSignificantEventCount, 0);
    d.SetBool(kRatedCurrentVersion, false);
    d.SetBool(kDeclinedToRate, false);
    d.SetDouble(kReminderRequestDate, 0);
    d.SetDouble(kFirstUseDate, significantEvent ? 0 : SecondsSince1970());
    d.SetInteger(kUseCount, significantEvent ? 0 : 1);
  }
  d.Synchronize();
}

void Raterbell::incrementAndRate(bool mayPrompt) {
  incrementUseCount();
  if (mayPrompt && ratingConditionsHaveBeenMet())
    SE_Platform::RunLoop::Main().Perform([this] { showRatingAlert(); });
}

void Raterbell::incrementSignificantEventAndRate(bool mayPrompt) {
  incrementSignificantEventCount();
  if (mayPrompt && ratingConditionsHaveBeenMet())
    SE_Platform::RunLoop::Main().Perform([this] { showRatingAlert(); });
}

void Raterbell::showRatingAlert() {
  // The button texts must keep this order, since the answer is handled by index: rate, remind, do
  // not rate.
  auto alert = PL::Make<NUICustomAlertView>(WithAppName("AppReviewPromptTitle"), WithAppName("AppReviewPromptMessage"),
                                            this, WithAppName("AppReviewPromptRateButton"),
                                            UILocalizedString("AppReviewPromptRemindButton"),
                                            UILocalizedString("AppReviewPromptDontRateButton"));
  alert->show();
}

void Raterbell::customAlertViewClickedButtonAtIndex(int32_t index) {
  PL::UserDefaults& d = PL::UserDefaults::Standard();
  switch (index) {
    case 0:
      rateApp();
      Report(kCodeRate);
      break;
    case 1:
      // Only the event count is cleared, so the prompt is due again after five more events.
      d.SetInteger(kSignificantEventCount, 0);
      d.Synchronize();
      Report(kCodeRemindLater);
      break;
    case 2:
      // Holds until Increment sees a different version and clears it.
      d.SetBool(kDeclinedToRate, true);
      d.Synchronize();
      Report(kCodeDoNotRate);
      break;
    default:
      break;
  }
}

void Raterbell::Report(int32_t code) {
  if (mReportCode) mReportCode(code);
}
