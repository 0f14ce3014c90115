/*
 * Keeps one process-wide settings value behind a plain mutex. Readers get a copy taken under the
 * lock, and Update() holds that same non-recursive lock while its callback runs.
 */
#include "platform/ui/Settings.h"

#include <mutex>

namespace PL {

namespace {
std::mutex gSettingsLock;
Settings& Stored() {
  static Settings s;
  return s;
}
}  // namespace

Settings Settings::Current() {
  std::lock_guard<std::mutex> g(gSettingsLock);
  return Stored();
}

void Settings::Set(const Settings& s) {
  std::lock_guard<std::mutex> g(gSettingsLock);
  Stored() = s;
}

void Settings::Update(const std::function<void(Settings&)>& change) {
  std::lock_guard<std::mutex> g(gSettingsLock);
  change(Stored());
}

void Settings::Reset() { Set(Settings{}); }

}  // namespace PL
