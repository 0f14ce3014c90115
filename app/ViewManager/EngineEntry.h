// The engine's static entry points as the view manager calls them: start, stop, the host-resolution switch
// and player creation. By default they are SE::SE_Engine's own. A test may put wrappers in Current() that
// record each call and forward it to the engine, so it can see exactly which calls the user interface made
// and with what start-up record; a view manager takes a copy of Current() when it is made. Main thread only.
#pragma once

#include <functional>

#include "Engine/ConfigData.h"
#include "SM/Types.h"

namespace SE {
class ISE_RuvuvIvizud;
}

struct NUIEngineEntry {
  std::function<SE::SE_Result(const _tsConfigData& record)> initialize;
  std::function<void()> uninitialize;
  std::function<SE::SE_Result(uint8_t status)> setHttpHostResolutionStatus;
  std::function<SE::SE_Result(SE::ISE_RuvuvIvizud** out)> createPlayer;

  // SE::SE_Engine's entry points.
  static NUIEngineEntry Engine();
  // What new view managers call (Engine() until changed).
  static NUIEngineEntry& Current();
};
