// Raterbell: asks the user, after enough successful streaming sessions, to rate the application in the
// store, and records the answer.
//
// The counts live in the standard user defaults (written back after every change) and belong to one
// application version (CFBundleVersion): a new version clears the counts and both answers, and the event
// that found the new version is not counted. The prompt is due when more than four significant events were
// counted and the user has neither rated this version nor declined. The prompt is a three-button alert
// shown on the main thread (posted, never waited for); its answer is reported once to the view manager
// (1 remind later, 2 rate, 3 do not rate). The store's review page is the "storeReviewUrl" setting.
//
// Counting may run on any thread; the user defaults are the only shared state. The shared instance is
// made on first use (thread-safe). The alert and its answer are main-thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "Common/NUICustomAlertView.h"
#include "platform/ui/Object.h"

class Raterbell final : public NUICustomAlertViewProtocol {
 public:
  // User-defaults keys.
  static constexpr const char* kFirstUseDate = "kRaterbellFirstUseDate";
  static constexpr const char* kUseCount = "kRaterbellUseCount";
  static constexpr const char* kSignificantEventCount = "kRaterbellSignificantEventCount";
  static constexpr const char* kCurrentVersion = "kRaterbellCurrentVersion";
  static constexpr const char* kRatedCurrentVersion = "kRaterbellRatedCurrentVersion";
  static constexpr const char* kDeclinedToRate = "kRaterbellDeclinedToRate";
  static constexpr const char* kReminderRequestDate = "kRaterbellReminderRequestDate";
  // Codes reported to the view manager.
  static constexpr int32_t kCodeRemindLater = 1;
  static constexpr int32_t kCodeRate = 2;
  static constexpr int32_t kCodeDoNotRate = 3;

  static Raterbell& sharedInstance();

  // Counts a significant event on the calling thread; with mayPrompt, shows the prompt when it is due.
  static void userDidSignificantEvent(bool mayPrompt);
  // When the prompt is due: posts it to the main thread and answers true; else false.
  static bool checkAndRate();
  // A stream has started on a device of model code model: on the first family's models (UIIsFirstFamilyModel)
  // a significant event is counted and the prompt shown when due. True when it was shown.
  static bool streamStartedOnModel(int32_t model);
  // The significant-event count back to 0 (a connection failed).
  static void resetSignificantCount();
  // Marks this version rated and opens the store's review page.
  static void rateApp();
  // Count a use on a detached thread (with mayPrompt, prompt when due). Nothing in the system calls them.
  static void appLaunched() { appLaunched(true); }
  static void appLaunched(bool mayPrompt);
  static void appEnteredForeground(bool mayPrompt);
  static void appWillResignActive() { sharedInstance().hideRatingAlert(); }
  // Whether a use counted on its own thread is still being counted.
  static bool isCounting();

  bool ratingConditionsHaveBeenMet() const;
  void incrementUseCount() { Increment(false); }
  void incrementSignificantEventCount() { Increment(true); }
  void resetSignificantUseCount();
  void incrementAndRate(bool mayPrompt);
  void incrementSignificantEventAndRate(bool mayPrompt);
  // Shows the prompt (main thread).
  void showRatingAlert();
  void hideRatingAlert() {}
  // The prompt's answer: 0 rate, 1 remind later, 2 do not rate.
  void customAlertViewClickedButtonAtIndex(int32_t index) override;

  // Where the answer's code goes; by default the application delegate's view manager, when there is one.
  std::function<void(int32_t code)> mReportCode;

 private:
  Raterbell();
  void Increment(bool significantEvent);
  void Report(int32_t code);
};
