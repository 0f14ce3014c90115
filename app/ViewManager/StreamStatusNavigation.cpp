// What the stream-status controller asks of the view manager that the header does not answer inline: the
// usage counters, which most streaming features raise.
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::countUsage(int32_t n) {
  if (!isUsageCountingAllowed() || !mAnalytics->mReporterCount || n < 0 ||
      static_cast<size_t>(n) >= NUIReporterCount::kCounterCount)
    return;
  ++mAnalytics->mReporterCount->mIntPropArray[static_cast<size_t>(n)];
}
