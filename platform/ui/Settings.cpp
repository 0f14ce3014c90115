#include "platform/ui/Settings.h"

#include <mutex>

namespace PL {

namespace {
std::mutex gLock;
Settings& Stored() {
  static Settings s;
  return s;
}
}  // namespace

Settings Settings::Current() {
  std::lock_guard<std::mutex> g(gLock);
  return Stored();
}

void Settings::Set(const Settings& s) {
  std::lock_guard<std::mutex> g(gLock);
  Stored() = s;
}

void Settings::Update(const std::function<void(Settings&)>& change) {
  std::lock_guard<std::mutex> g(gLock);
  change(Stored());
}

void Settings::Reset() { Set(Settings{}); }

}  // namespace PL
