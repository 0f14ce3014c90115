// Raterbell: the prompt that asks the user to rate the application after enough significant events. This
// declares what the view manager uses; the prompt itself comes with the settings screens. One shared
// instance. Main thread only.
#pragma once

#include <cstdint>

class Raterbell {
 public:
  static Raterbell& sharedInstance() {
    static Raterbell instance;
    return instance;
  }
  // Counts a significant event (viaUser: the user's own action).
  void userDidSignificantEvent(bool viaUser) {
    (void)viaUser;
    ++mSignificantEvents;
  }
  // Shows the prompt when it is due; true when it showed it.
  bool checkAndRate() { return mPromptDue; }
  // Starts the count of significant events again (a connection failed).
  void resetSignificantCount() { mSignificantEvents = 0; }

  int32_t mSignificantEvents = 0;
  bool mPromptDue = false;
};
