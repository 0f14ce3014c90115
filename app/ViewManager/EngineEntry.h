// The engine's static entry points as the view manager calls them: start, stop, the host-resolution switch
// and player creation. By default they are SE::SE_Engine's own. A test may put wrappers in Current() that
// record each call and forward it to the engine, so it can see exactly which calls the user interface made
// and with what start-up record; a view manager takes a copy of Current() when it is made. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Base/Types.h"
#include "Engine/ConfigData.h"

namespace SE {
class ISE_RuvuvIvizud;
}

struct NUIEngineEntry {
  std::function<SE::SE_Result(const _tsConfigData& record)> initialize;
  std::function<void()> uninitialize;
  std::function<SE::SE_Result(uint8_t status)> setHttpHostResolutionStatus;
  std::function<SE::SE_Result(SE::ISE_RuvuvIvizud** out)> createPlayer;
  // The player's analytics record calls the user interface makes for its own records (the feedback
  // record): one field (name, value, record type, flag), and the send of a record type.
  std::function<SE::SE_Result(SE::ISE_RuvuvIvizud* player, const std::string& name, const std::string& value,
                              int32_t type, uint8_t flag)>
      logField;
  std::function<SE::SE_Result(SE::ISE_RuvuvIvizud* player, int32_t type, uint8_t flag)> sendAnalytics;

  // SE::SE_Engine's entry points.
  static NUIEngineEntry Engine();
  // What new view managers call (Engine() until changed).
  static NUIEngineEntry& Current();
};
