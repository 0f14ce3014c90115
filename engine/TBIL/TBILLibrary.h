// The device interface library: the entry point of the device layer.
//
// Data flow. The player initialises its engine context's library once during its own initialisation
// (ISE_TBIL_Library::SE_TBILInitialize with the context's library slot and the engine's configuration
// record) and uninitialises it at its end. While it is initialised the library owns one request-framework
// execution context (SM/ExecContext.h) on which every device session, path selection, device request, LAN
// discovery and stream session made through it runs, and keeps a copy of the configuration record, through
// which device-layer code reaches the configuration service (SE_GetConfigData). SE_TBILGetInstance hands out
// device-interface objects (TBIL/TBIL.h) that remember the slot they came from; they create sessions, streams
// and discovery requests on that slot's library's context, and the sessions read that library's record.
//
// One library per engine context. A library lives in the slot its engine context keeps
// (SE::SE_DeviceLibrarySlot, SE::CSE_EngineContext::DeviceLibrarySlot), so two engine contexts in one process
// have two libraries, each with its own context thread. The operations without a slot reach the default
// engine context's, which is what a process with one engine uses.
//
// Start and stop. A library has an initialisation count. Only its 0-to-1 step starts the socket layer, then
// the stream decrypters' start-up hook, then the execution context (a context that cannot be made undoes the
// step: the decrypters' shut-down hook, the socket layer's stop, the count back at 0); only its 1-to-0 step
// stops the context (queuing the quit message, with the time-out as its value, and waiting until every
// receiver has left and the thread has ended), then calls the decrypters' shut-down hook, then stops the
// socket layer (only when its own start of it succeeded), and drops the library from its slot. Later
// initialisations only refresh the configuration copy. The socket layer is started in the socket manager slot
// of the slot's engine context (the default context's for a slot of none), which counts its starts, so a
// library stopping it takes back only its own start and leaves it running for another user of that slot.
//
// Threads and locks. The player calls the library on its engine thread. The slot's life lock serialises
// whole initialise and uninitialise calls on one library; the library is kept in the slot's shared instance
// (SM/SharedInstance.h: two first initialisations never make two, and a library being dropped is never
// handed out again); the library's own lock guards the count, the context and the configuration copy. None
// of them is held while the context stops, so receivers' quit handlers that ask the library for its
// context (they get none once stopping has begun) cannot deadlock against the stop. Everything a library
// creates runs on its one context thread, so device objects need no locks against each other; the socket
// thread and the timer thread reach them only by posting to that context.
//
// Ownership. A library keeps one reference of its own from the first initialisation to the last
// uninitialise, which takes it out of its slot at once (holders of a reference keep it alive, out of
// reach). The library holds one reference on the context; each device, stream, discovery and
// connection object holds its own, so the context object lives until the last of them goes, but its
// thread has ended once the library has stopped. The slot belongs to the engine context, which outlives
// everything made through it.
#pragma once

#include <cstdint>
#include <mutex>

#include "Base/Base.h"
#include "Engine/ConfigData.h"
#include "NAL/NetMgr.h"
#include "OSAL/Lock.h"
#include "SM/ExecContext.h"
#include "SM/SharedInstance.h"

class ISE_TBIL;
namespace SE {
struct SE_DeviceLayerHooks;
struct SE_DeviceLibrarySlot;
}

class ISE_TBIL_Library {
 public:
  ISE_TBIL_Library() = delete;

  // Makes the library in slot when there is none and adds one initialisation: 0x30000, or 0x80030000 when
  // the execution context cannot be started (then the layers it started are stopped again and the count is
  // not raised: there is nothing to uninitialise, and a later initialisation starts afresh).
  static SE::SE_Result SE_TBILInitialize(SE::SE_DeviceLibrarySlot& slot, const _SE_ConfigData& config);
  // Takes one initialisation back; the last stops the library (ms is the quit value handed to the
  // context; 0 is passed on as -1) and drops it from slot. 0x30000, or 0x80030000 without a library.
  static SE::SE_Result SE_TBILUninitialize(SE::SE_DeviceLibrarySlot& slot, uint32_t ms);
  // A new device-interface object of slot's library with one reference for the caller: 0x30000, or
  // 0x80030000 without a library.
  static SE::SE_Result SE_TBILGetInstance(SE::SE_DeviceLibrarySlot& slot, ISE_TBIL** out);

  // The same on the default engine context's library.
  static SE::SE_Result SE_TBILInitialize(const _SE_ConfigData& config);
  static SE::SE_Result SE_TBILUninitialize(uint32_t ms);
  static SE::SE_Result SE_TBILGetInstance(ISE_TBIL** out);
};

class CSE_TBIL_Library final : public ISE_BaseEx {
 public:
  // The layers the library starts and stops (set per engine context: SE::SE_DeviceLibrarySlot::layerHooks).
  using SLayerHooks = SE::SE_DeviceLayerHooks;

  // Where the default engine context's library lives.
  static SE::SE_DeviceLibrarySlot& DefaultSlot();

  // The library in slot with a reference for the caller, or null.
  static CSE_TBIL_Library* SE_GetCurrent(SE::SE_DeviceLibrarySlot& slot);
  // The execution context of the library in slot with a reference for the caller, or null when there is no
  // library or it has no context.
  static ISE_SMExecContext* SE_GetCurrentContext(SE::SE_DeviceLibrarySlot& slot);
  // The same for the default engine context's library.
  static CSE_TBIL_Library* SE_GetCurrent();
  static ISE_SMExecContext* SE_GetCurrentContext();

  // Adds one initialisation (the first starts the layers and the context) and copies config: 0x30000, or
  // 0x80030000 when the context cannot be made (the count is left as it was and config is not copied).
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
  explicit CSE_TBIL_Library(SE::SE_DeviceLibrarySlot& slot) : m_slot(slot) {}
  ~CSE_TBIL_Library() override;
  friend class ISE_TBIL_Library;

  // The slot's hooks, or the defaults when it has none.
  SLayerHooks Hooks() const;

  // The socket manager slot of the context this library's slot belongs to (the default context's for a
  // slot of none): the library starts and stops the socket layer there.
  SE_NAL::SE_NetMgrSlot& NetLayer() const;

  SE::SE_DeviceLibrarySlot& m_slot;  // where this library lives; it outlives the library
  SE_OSAL::SE_Mutex m_lock;
  int32_t m_initCount = 0;
  bool m_netStarted = false;  // the 0-to-1 step's start of the socket layer succeeded
  SE_Ref<CSMExecContext> m_context;
  _SE_ConfigData m_config;
};
