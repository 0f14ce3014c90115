// Stand-ins for the usage-analytics client and the crash reporter. They record the calls the application
// makes, in order, and never send anything anywhere. The crash reporter keeps whether a secret was given,
// never the secret itself. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace PL {

class AnalyticsClient {
 public:
  using Parameters = std::map<std::string, std::string>;
  struct Call {
    std::string method;  // "StartSession", "SetSessionReportsOnClose", "LogEvent", "EndTimedEvent",
                         // "LogError", "LogPageViews"
    std::string name;    // the key, event or error name, or the navigation owner's description
    Parameters parameters;
    bool flag = false;   // reports on close; a timed event
    std::string message;  // an error's message
    std::string exception;  // an error's exception text
  };

  static void StartSession(const std::string& appKey);
  static void SetSessionReportsOnClose(bool on);
  static void LogEvent(const std::string& event, const Parameters& parameters = {}, bool timed = false);
  static void EndTimedEvent(const std::string& event, const Parameters& parameters = {});
  static void LogError(const std::string& error, const std::string& message, const std::string& exception);
  // Page views of a navigation owner are logged from now on (recorded once per call).
  static void LogPageViews(const std::string& owner);

  // The user's permission for usage analytics: while it is off, events, timed events, errors and page
  // views are dropped (the one gate every such call passes). On at start and after Clear().
  static void SetUsageAllowed(bool allowed);
  static bool IsUsageAllowed();

  static std::vector<Call> Calls();
  static void Clear();
};

class CrashReporter {
 public:
  static void Start(const std::string& appId, const std::string& key, const std::string& secret);
  static bool IsStarted();
  static int32_t StartCount();
  static std::string AppId();
  static std::string Key();
  static bool SecretGiven();
  static void Clear();
};

}  // namespace PL
