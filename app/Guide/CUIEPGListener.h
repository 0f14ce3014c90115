// CUIEPGListener: the listener the guide controller hands to the guide query manager. The manager calls it
// on the engine thread with each query's results. It keeps the newest response in the guide controller (any
// query's, the prefetch query's too) and posts a refresh of the visible guide to the main thread, at most
// one per 0.5 seconds of the main loop's calendar time, and the visible query's completion. It touches the
// controller's query fields only under the controller's lock (mMonitor) and never calls into views.
// The guide controller owns it and deletes it only after the manager is gone.
#pragma once

#include <cstdint>

#include "EPG/EPG.h"

class NUIGuideController;

class CUIEPGListener final : public SE::ISE_EPGListener {
 public:
  // Seconds between two refreshes of the visible guide.
  static constexpr double kRefreshInterval = 0.5;

  // The guide controller is not retained.
  explicit CUIEPGListener(NUIGuideController* controller) : mController(controller) {}
  ~CUIEPGListener() override = default;

  void OnDataAvailable(SE::ISE_EPGQuery* query, SE::ISE_EPGResponse* response) override;
  void OnDataComplete(SE::ISE_EPGQuery* query, int32_t status) override;

  NUIGuideController* mController;
};
