#include "ViewManager/EngineEntry.h"

#include "Engine/Engine.h"

NUIEngineEntry NUIEngineEntry::Engine() {
  NUIEngineEntry e;
  e.initialize = [](const _tsConfigData& record) { return SE::SE_Engine::SE_Initialize(record); };
  e.uninitialize = [] { SE::SE_Engine::SE_Uninitialize(); };
  e.setHttpHostResolutionStatus = [](uint8_t status) { return SE::SE_Engine::SE_SetHttpHostResolutionStatus(status); };
  e.createPlayer = [](SE::ISE_RuvuvIvizud** out) { return SE::SE_Engine::SE_CreatePlayer(out); };
  return e;
}

NUIEngineEntry& NUIEngineEntry::Current() {
  static NUIEngineEntry current = Engine();
  return current;
}
