// CUIEPGListener: the listener the view manager hands to the guide query manager. The manager calls it on
// the engine thread with each query's results. Stand-in until the guide screens land: it counts the
// results it was given and notes each outcome (ViewManager/PendingOperations.h). The view manager owns it
// and deletes it only after the manager is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "EPG/EPG.h"
#include "ViewManager/PendingOperations.h"

class NUIViewManager;

class CUIEPGListener final : public SE::ISE_EPGListener {
 public:
  // The view manager is not retained.
  explicit CUIEPGListener(NUIViewManager* viewManager) : mViewManager(viewManager) {}
  ~CUIEPGListener() override = default;

  void OnDataAvailable(SE::ISE_EPGQuery*, SE::ISE_EPGResponse*) override { ++mDataAvailableCount; }
  void OnDataComplete(SE::ISE_EPGQuery*, int32_t status) override {
    ++mDataCompleteCount;
    NUIPending::Note("CUIEPGListener.OnDataComplete " + std::to_string(status));
  }

  NUIViewManager* mViewManager;
  std::atomic<uint32_t> mDataAvailableCount{0};
  std::atomic<uint32_t> mDataCompleteCount{0};
};
