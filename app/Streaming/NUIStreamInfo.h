// NUIStreamInfo: the statistics record of a running stream. Stand-in until the stream statistics land: it
// keeps what the view manager's drains set and notes each call (ViewManager/PendingOperations.h). Main
// thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ViewManager/PendingOperations.h"
#include "platform/ui/Object.h"

class NUIStreamInfo final : public PL::Object {
 public:
  void setMRoundTripTime(int32_t ms) {
    mRoundTripTime = ms;
    NUIPending::Note("NUIStreamInfo.setMRoundTripTime " + std::to_string(ms));
  }
  int32_t mRoundTripTime = 0;
};
