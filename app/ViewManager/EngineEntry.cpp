/*
 * Fills a table of callables that forward to the engine's static functions and to a player's
 * analytics methods, turning strings into the engine's descriptors on the way. Engine() builds a
 * fresh table on each call. Current() keeps one table, built on first use and returned by
 * reference, so replacements put there last.
 */
#include "ViewManager/EngineEntry.h"

#include "Engine/Engine.h"
#include "Player/RuvuvIvizud.h"

NUIEngineEntry NUIEngineEntry::Engine() {
  NUIEngineEntry e;
  e.initialize = [](const _tsConfigData& record) { return SE::SE_Engine::SE_Initialize(record); };
  e.uninitialize = [] { SE::SE_Engine::SE_Uninitialize(); };
  e.setHttpHostResolutionStatus = [](uint8_t status) { return SE::SE_Engine::SE_SetHttpHostResolutionStatus(status); };
  e.createPlayer = [](SE::ISE_RuvuvIvizud** out) { return SE::SE_Engine::SE_CreatePlayer(out); };
  e.logField = [](SE::ISE_RuvuvIvizud* player, const std::string& name, const std::string& value, int32_t type,
                  uint8_t flag) {
    return player->SE_LogField(CSE_UAL_Desc8(name.c_str()), CSE_UAL_Desc8(value.c_str()), type, flag);
  };
  e.sendAnalytics = [](SE::ISE_RuvuvIvizud* player, int32_t type, uint8_t flag) {
    return player->SE_SendAnalytics(type, flag, static_cast<_teSEAnalyticsUserState>(0), nullptr);
  };
  return e;
}

NUIEngineEntry& NUIEngineEntry::Current() {
  static NUIEngineEntry current = Engine();
  return current;
}
