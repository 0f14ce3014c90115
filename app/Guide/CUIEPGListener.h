// CUIEPGListener: the listener the view manager hands to the guide query manager. The manager calls it on
// the engine thread with each query's results. It keeps the newest response in the view manager (any
// query's, the prefetch query's too) and posts a refresh of the visible guide to the main thread, at most
// one per 0.5 seconds of the main loop's calendar time, and the visible query's completion. It touches the
// view manager's guide fields only under the view manager's lock (mMonitor) and never calls into views.
// The view manager owns it and deletes it only after the manager is gone.
#pragma once

#include <cstdint>

#include "EPG/EPG.h"

class NUIViewManager;

class CUIEPGListener final : public SE::ISE_EPGListener {
 public:
  // Seconds between two refreshes of the visible guide.
  static constexpr double kRefreshInterval = 0.5;

  // The view manager is not retained.
  explicit CUIEPGListener(NUIViewManager* viewManager) : mViewManager(viewManager) {}
  ~CUIEPGListener() override = default;

  void OnDataAvailable(SE::ISE_EPGQuery* query, SE::ISE_EPGResponse* response) override;
  void OnDataComplete(SE::ISE_EPGQuery* query, int32_t status) override;

  NUIViewManager* mViewManager;
};
