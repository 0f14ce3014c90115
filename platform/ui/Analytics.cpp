/*
 * Records analytics calls and crash reporter starts in process-wide memory, where they can be read
 * back. Usage calls pass through a permission check, while session calls are recorded regardless.
 * One mutex guards the call list, the permission and the crash state.
 */
#include "platform/ui/Analytics.h"

#include <mutex>

namespace PL {

namespace {
// Not recursive, so a function holding it must not call another that takes it.
std::mutex gLock;
bool gUsageAllowed = true;  // under gLock
// Returns a bare reference; callers must hold gLock for as long as they use it.
std::vector<AnalyticsClient::Call>& Recorded() {
  static std::vector<AnalyticsClient::Call> calls;
  return calls;
}
void Record(AnalyticsClient::Call c) {
  std::lock_guard<std::mutex> g(gLock);
  Recorded().push_back(std::move(c));
}
// A usage call: recorded only while the user allows usage analytics.
void RecordUsage(AnalyticsClient::Call c) {
  std::lock_guard<std::mutex> g(gLock);
  // Checking and appending under one lock means no usage call is added once SetUsageAllowed(false)
  // has returned, until permission is restored.
  if (gUsageAllowed) Recorded().push_back(std::move(c));
}

struct CrashState {
  int32_t starts = 0;
  std::string appId, key;
  bool secret = false;
};
// As with Recorded(), the caller must hold gLock.
CrashState& Crash() {
  static CrashState s;
  return s;
}
}  // namespace

void AnalyticsClient::StartSession(const std::string& appKey) { Record({"StartSession", appKey, {}, false, {}, {}}); }

void AnalyticsClient::SetSessionReportsOnClose(bool on) { Record({"SetSessionReportsOnClose", {}, {}, on, {}, {}}); }

void AnalyticsClient::LogEvent(const std::string& event, const Parameters& parameters, bool timed) {
  RecordUsage({"LogEvent", event, parameters, timed, {}, {}});
}

void AnalyticsClient::EndTimedEvent(const std::string& event, const Parameters& parameters) {
  RecordUsage({"EndTimedEvent", event, parameters, false, {}, {}});
}

void AnalyticsClient::LogError(const std::string& error, const std::string& message, const std::string& exception) {
  RecordUsage({"LogError", error, {}, false, message, exception});
}

void AnalyticsClient::LogPageViews(const std::string& owner) { RecordUsage({"LogPageViews", owner, {}, false, {}, {}}); }

void AnalyticsClient::SetUsageAllowed(bool allowed) {
  std::lock_guard<std::mutex> g(gLock);
  gUsageAllowed = allowed;
}

bool AnalyticsClient::IsUsageAllowed() {
  std::lock_guard<std::mutex> g(gLock);
  return gUsageAllowed;
}

std::vector<AnalyticsClient::Call> AnalyticsClient::Calls() {
  std::lock_guard<std::mutex> g(gLock);
  // The copy is made under the lock, so the caller's list is unaffected by later calls.
  return Recorded();
}

// Leaves the crash reporter's state alone; that has its own Clear.
void AnalyticsClient::Clear() {
  std::lock_guard<std::mutex> g(gLock);
  Recorded().clear();
  gUsageAllowed = true;
}

void CrashReporter::Start(const std::string& appId, const std::string& key, const std::string& secret) {
  std::lock_guard<std::mutex> g(gLock);
  CrashState& s = Crash();
  // Repeated starts are counted, and the latest ids replace the earlier ones.
  ++s.starts;
  s.appId = appId;
  s.key = key;
  s.secret = !secret.empty();
}

// Takes no lock itself, because StartCount locks the same mutex.
bool CrashReporter::IsStarted() { return StartCount() > 0; }

int32_t CrashReporter::StartCount() {
  std::lock_guard<std::mutex> g(gLock);
  return Crash().starts;
}

std::string CrashReporter::AppId() {
  std::lock_guard<std::mutex> g(gLock);
  return Crash().appId;
}

std::string CrashReporter::Key() {
  std::lock_guard<std::mutex> g(gLock);
  return Crash().key;
}

bool CrashReporter::SecretGiven() {
  std::lock_guard<std::mutex> g(gLock);
  return Crash().secret;
}

void CrashReporter::Clear() {
  std::lock_guard<std::mutex> g(gLock);
  Crash() = CrashState{};
}

}  // namespace PL
