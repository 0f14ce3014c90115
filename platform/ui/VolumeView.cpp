#include "platform/ui/VolumeView.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/RunLoop.h"
#include "platform/ui/NotificationCenter.h"

namespace PL {

namespace {
std::atomic<double> g_level{SystemVolume::kDefaultLevel};
}  // namespace

double SystemVolume::Get() { return g_level.load(); }

void SystemVolume::Set(double level) {
  if (!std::isfinite(level)) return;
  level = std::clamp(level, 0.0, 1.0);
  if (g_level.exchange(level) == level) return;
  SE_Platform::RunLoop::Main().Perform([level] {
    Value info{Value::DictType{}};
    info.Set("Volume", level);
    NotificationCenter::Default().Post(kChangeNotification, {}, std::move(info));
  });
}

void SystemVolume::Reset() { g_level.store(kDefaultLevel); }

}  // namespace PL
