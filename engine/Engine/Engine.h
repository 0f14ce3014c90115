// SE::SE_Engine: the engine's static entry for the user interface.
//
// Call order: SE_Initialize (once, or nested), SE_SetHttpHostResolutionStatus, SE_CreatePlayer (once per
// player); SE_Uninitialize after every player and every other engine interface has been released. All are
// called from the user interface's main thread.
//
// SE_Initialize starts, on its first call, the engine controller (engine thread and mailbox), and on every
// call adds one use of the HTTP layer, the engine log and the local HTTP server manager; SE_Uninitialize
// gives one use of each back, and the last one stops the engine thread (discarding queued messages) and then
// waits, bounded, for a player still ending on another thread that held it past its release (see
// Engine/EngineContext.h).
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
class ISE_WebRequest;
class ISE_WebRequestListener;

class SE_Engine {
 public:
  SE_Engine() = delete;

  // Starts (or adds a use of) the engine: always 0x70000. A controller that failed to start shows later as
  // SE_CreatePlayer answering 0x80070000. An empty data directory is taken as ".".
  static SE_Result SE_Initialize(const _tsConfigData& record);
  // Gives back one use. Refused (nothing happens) on the engine thread itself, which cannot stop itself. The
  // last use returns once every player has ended (or after CSE_EngineContext::kPlayerEndWaitMs of waiting).
  static void SE_Uninitialize();
  // Switches host-name resolution of the HTTP layer: 0x70000, or 0x80070000 when the layer refuses.
  static SE_Result SE_SetHttpHostResolutionStatus(uint8_t status);
  // A new player with one reference for the caller: 0x70000; 0x80070000 when the controller cannot make
  // one; 0x70000 and a null player when no engine is initialised. Defined by the player layer.
  static SE_Result SE_CreatePlayer(ISE_RuvuvIvizud** out);

  // True while an engine controller exists (for tests and diagnostics).
  static bool SE_IsRunning();

  // The user interface's own web requests (Engine/WebRequest.h), over the engine's HTTP layer.
  // One more use of the HTTP layer, for a user whose web requests may outlive the engine's own use: the layer
  // is made with its default settings when nothing has made it yet (normally the engine has, with its own).
  // 0x70000, or 0x80070000 when the layer cannot be made; each success is given back with SE_ReleaseHttpUse
  // (the last use stops the layer and waits for every connection's worker).
  static SE_Result SE_AddHttpUse();
  static void SE_ReleaseHttpUse();
  // A new GET of host + "/" + object (host: scheme, host and optional port; object: the path and query
  // without the leading "/", may be empty) whose calls go to listener; one reference for the caller. Null
  // without an HTTP layer, without a listener, for an empty host, or when a resource cannot be made.
  // Defined beside the web request (Engine/WebRequest.cpp).
  static ISE_WebRequest* SE_CreateWebRequest(const char* host, const char* object, ISE_WebRequestListener* listener);
};

}  // namespace SE
