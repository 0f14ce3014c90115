/*
 * Forwards the user interface's static calls to the default context and keeps no state itself; the
 * HTTP calls work on that context's slot and reduce the layer's result to the player's two codes.
 */
#include "Engine/Engine.h"

#include "Base/PlayerResults.h"
#include "Engine/EngineContext.h"
#include "HTTP/Http.h"

namespace SE {

// The entry is the outermost caller: each operation is the default context's (Engine/EngineContext.h).

SE_Result SE_Engine::SE_Initialize(const _tsConfigData& record) {
  return CSE_EngineContext::Default().Initialize(record);
}

void SE_Engine::SE_Uninitialize() { CSE_EngineContext::Default().Uninitialize(); }

SE_Result SE_Engine::SE_SetHttpHostResolutionStatus(uint8_t status) {
  SE_HTTP::SE_HttpManagerSlot& http = CSE_EngineContext::Default().HttpManagerSlot();
  return SE_Failed(SE_HTTP::ISE_HttpManager::SE_SetHttpHostResolutionStatus(http, status)) ? SE_PLAYER_FAIL
                                                                                            : SE_PLAYER_OK;
}

SE_Result SE_Engine::SE_AddHttpUse() {
  SE_HTTP::SE_HttpManagerSlot& http = CSE_EngineContext::Default().HttpManagerSlot();
  // Counted by the HTTP layer alone, not in the context's m_entries, so SE_Uninitialize never
  // gives this use back.
  return SE_Failed(SE_HTTP::ISE_HttpManager::SE_HttpInitialize(http, SE_HTTP::SE_InitHTTPData())) ? SE_PLAYER_FAIL
                                                                                                  : SE_PLAYER_OK;
}

void SE_Engine::SE_ReleaseHttpUse() {
  // Call once per successful SE_AddHttpUse; an extra call would take another user's use.
  SE_HTTP::ISE_HttpManager::SE_HttpUninitialize(CSE_EngineContext::Default().HttpManagerSlot());
}

// Turns false once the last SE_Uninitialize clears the controller pointer, while the engine thread
// may still be stopping.
bool SE_Engine::SE_IsRunning() { return CSE_EngineContext::Default().IsRunning(); }

}  // namespace SE
