// The device interface library: the entry point of the device layer.
//
// Data flow. The player initialises the library once during its own initialisation
// (ISE_TBIL_Library::SE_TBILInitialize with the engine's configuration record) and uninitialises it at its
// end. While it is initialised the library owns the one request-framework execution context
// (SM/ExecContext.h) on which every device session, path selection, device request, LAN discovery and
// stream session runs, and keeps a copy of the configuration record, through which device-layer code
// reaches the configuration service (SE_GetConfigData). SE_TBILGetInstance hands out device-interface
// objects (TBIL/TBIL.h), which create sessions, streams and discovery requests on that context.
//
// Start and stop. The library is a process-wide singleton with an initialisation count. Only the 0-to-1
// step starts the socket layer, then the stream decrypters' start-up hook, then the execution context;
// only the 1-to-0 step stops the context (queuing the quit message, with the time-out as its value, and
// waiting until every receiver has left and the thread has ended), then calls the decrypters' shut-down
// hook, then stops the socket layer, and drops the singleton. Later initialisations only refresh the
// configuration copy.
//
// Threads and locks. The player calls the library on its engine thread. The life lock serialises whole
// initialise and uninitialise calls; the singleton is kept in its shared-instance slot (SM/SharedInstance.h:
// two first initialisations never make two, and a singleton being dropped is never handed out again);
// the library's own lock guards the count, the context and the configuration copy. None
// of them is held while the context stops, so receivers' quit handlers that ask the library for its
// context (they get none once stopping has begun) cannot deadlock against the stop. Everything the library creates runs on the one context thread, so device objects need no locks
// against each other; the socket thread and the timer thread reach them only by posting to that context.
//
// Ownership. The singleton keeps one reference of its own from the first initialisation to the last
// uninitialise, which takes it out of its slot at once (holders of a reference keep it alive, out of
// reach). The singleton holds one reference on the context; each device, stream, discovery and
// connection object holds its own, so the context object lives until the last of them goes, but its
// thread has ended once the library has stopped.
#pragma once

#include <cstdint>
#include <mutex>

#include "Base/Base.h"
#include "Engine/ConfigData.h"
#include "OSAL/Lock.h"
#include "SM/ExecContext.h"
#include "SM/SharedInstance.h"

class ISE_TBIL;

class ISE_TBIL_Library {
 public:
  ISE_TBIL_Library() = delete;

  // Makes the singleton when there is none and adds one initialisation: 0x30000, or 0x80030000 when the
  // execution context cannot be started (the count stays raised until the matching uninitialise).
  static SE::SE_Result SE_TBILInitialize(const _SE_ConfigData& config);
  // Takes one initialisation back; the last stops the library (ms is the quit value handed to the
  // context; 0 is passed on as -1) and drops the singleton. 0x30000, or 0x80030000 without a singleton.
  static SE::SE_Result SE_TBILUninitialize(uint32_t ms);
  // A new device-interface object with one reference for the caller: 0x30000, or 0x80030000 without a
  // singleton.
  static SE::SE_Result SE_TBILGetInstance(ISE_TBIL** out);
};

class CSE_TBIL_Library final : public ISE_BaseEx {
 public:
  // The layers the library starts and stops. The defaults are the socket layer and the stream decrypters'
  // hooks; tests may wrap them to watch the order.
  struct SLayerHooks {
    SE::SE_Result (*netInit)();
    void (*netCleanup)();
    SE::SE_Result (*decrypterInit)();
    void (*decrypterDeInit)();
  };
  // Replaces the hooks (null restores the defaults).
  static void SE_SetLayerHooks(const SLayerHooks* hooks);

  // The current singleton with a reference for the caller, or null.
  static CSE_TBIL_Library* SE_GetCurrent();
  // The current singleton's execution context with a reference for the caller, or null when there is no
  // singleton or it has no context.
  static ISE_SMExecContext* SE_GetCurrentContext();

  // Adds one initialisation (the first starts the layers and the context) and copies config: 0x30000 or
  // 0x80030000.
  SE::SE_Result SE_Initialize(const _SE_ConfigData& config);
  // Takes one initialisation back (the last stops everything, see above); returns the new count.
  int32_t SE_Shutdown(int32_t ms);
  // A copy of the configuration record.
  _SE_ConfigData SE_GetConfigData();
  // The context with a reference for the caller, or null.
  ISE_SMExecContext* SE_GetExecContext();
  int32_t SE_GetInitCount();

  // Id 0 gives the library with a reference (0x30000); others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

 private:
  SE_MAKE_FRIENDS;
  CSE_TBIL_Library() = default;
  ~CSE_TBIL_Library() override;

  static SE_SharedInstance<CSE_TBIL_Library>& Slot();
  static SE_OSAL::SE_Mutex& LifeLock();
  friend class ISE_TBIL_Library;

  SE_OSAL::SE_Mutex m_lock;
  int32_t m_initCount = 0;
  SE_Ref<CSMExecContext> m_context;
  _SE_ConfigData m_config;
};
