// NUIEPGViewDelegate: what the guide screen (NUIEPGView) asks of its controller, the guide controller
// (NUIGuideController). Main thread only.
#pragma once

#include <cstdint>

#include "ViewManager/NUICommandData.h"

class NUIEPGViewDelegate {
 public:
  virtual ~NUIEPGViewDelegate() = default;
  // One view command with its data (see EUICommand): the guide's own, and the favourites strip's done
  // (72) and the usage log (132), which the controller passes on. The caller keeps the data.
  virtual void handleCommand(int32_t command, NUICommandData data) = 0;
  // The last connected device id of the archived guide data (0 without one).
  virtual int64_t getCurrentTavraBoxId() = 0;
};
