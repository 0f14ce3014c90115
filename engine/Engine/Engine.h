// SE::SE_Engine: the engine's static entry for the user interface.
//
// Call order: SE_Initialize (once, or nested), SE_SetHttpHostResolutionStatus, SE_CreatePlayer (once per
// player); SE_Uninitialize after every player and every other engine interface has been released. All are
// called from the user interface's main thread.
//
// SE_Initialize starts, on its first call, the engine controller (engine thread and mailbox), and on every
// call adds one use of the HTTP layer, the engine log and the local HTTP server manager; SE_Uninitialize
// gives one use of each back, and the last one stops the engine thread (discarding queued messages).
// Nested initialisations keep the first start-up record.
//
// The entry is the outermost caller of the engine: each operation is the default engine context's
// (Engine/EngineContext.h), which owns the controller and the services the entry starts.
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "Engine/ConfigData.h"

namespace SE {

class ISE_RuvuvIvizud;

class SE_Engine {
 public:
  SE_Engine() = delete;

  // Starts (or adds a use of) the engine: always 0x70000. A controller that failed to start shows later as
  // SE_CreatePlayer answering 0x80070000. An empty data directory is taken as ".".
  static SE_Result SE_Initialize(const _tsConfigData& record);
  // Gives back one use. Refused (nothing happens) on the engine thread itself, which cannot stop itself.
  static void SE_Uninitialize();
  // Switches host-name resolution of the HTTP layer: 0x70000, or 0x80070000 when the layer refuses.
  static SE_Result SE_SetHttpHostResolutionStatus(uint8_t status);
  // A new player with one reference for the caller: 0x70000; 0x80070000 when the controller cannot make
  // one; 0x70000 and a null player when no engine is initialised. Defined by the player layer.
  static SE_Result SE_CreatePlayer(ISE_RuvuvIvizud** out);

  // True while an engine controller exists (for tests and diagnostics).
  static bool SE_IsRunning();
};

}  // namespace SE
