// SE::CSE_EngineContext: the services one engine uses, and the entry's record of its initialisations.
//
// A context holds the slots its shared services live in: the engine controller (made by the entry's first
// Initialize), the HTTP layer's manager, the local HTTP server manager, the configuration service, the
// analytics logger manager, the programme guide cache's shared state, the device library (with the
// request-framework execution context it owns) and the socket manager (with its network thread). Each service
// is made by its first user and destroyed with its last reference, as before; what the context adds is
// *which* one a user gets. Code that needs a service gets it from the context it was given (the controller
// hands its context to the player factory; the player asks its context), not from a process-wide accessor,
// so two contexts in one process have services of their own.
//
// Every context owns all its slots, the default one included; no layer keeps a slot of its own. The default
// context (Default()) is the process's: it is made on first use and never destroyed, and the outermost
// callers reach its services through it (SE_Engine's entry, ISE_EngineController::CreateEngineController,
// ISE_LogAnalytics::SE_GetLogAnalyticsInterface without a slot, the guide cache's and query manager's
// operations without a context, the device library's ISE_TBIL_Library operations without a slot). The
// layers below this one (the HTTP layer, the local HTTP server, the configuration service) cannot see a
// context and have no operations without a slot: their callers pass the slot of their context, the
// outermost ones the default context's (for example Default().HttpManagerSlot()). A context made with the
// public constructor is not the default one, so none of its services is anyone else's.
//
// Initialize/Uninitialize are the entry's nested pair (SE_Engine::SE_Initialize forwards to the default
// context's): the first Initialize starts the context's controller; every Initialize adds one use of the
// context's HTTP layer, of the engine log and of the context's HTTP server manager; the last Uninitialize
// stops the engine thread. The HTTP layer is the context's own: its users (the configuration service, the
// logger manager, the guide, the account session, the device library's queries) start and reach the one
// in their context's slot, so one context's last user stopping it leaves another's running. So is the socket
// layer: the context's HTTP server manager and device library start it in the context's slot, make their
// connections there and stop it there, so each context has its own network thread and sockets. The engine
// log stays one per process (it counts its users, so two contexts do not stop it under each other).
//
// Players. Every player made for a context holds a mark on it (PlayerLife) from its making to the end of its
// destruction, so the context knows how many of its players have not yet ended. A player ends on the thread
// that gives back its last reference, and that need not be the application's: a call in flight on another
// thread (a configuration completion posting to the player while the engine stops, whose refused post frees
// the message there) may hold the last one past the application's release. The last Uninitialize therefore
// waits, once the engine thread has stopped and with no lock held, until every player of the context has
// ended (the device library, its sessions and the socket layer go with the last one), so the termination does
// not return while one still winds down elsewhere, possibly overlapping the process's exit. The wait is
// bounded (kPlayerEndWaitMs of engine time): past that it is logged and given up, and the player ends later
// where it is held.
//
// Lifetime: a context of its own must outlive everything made through it (services, servers, their
// connections and players); destroy it after the last of them has been released. The default context is
// never destroyed before exit.
//
// Threads: every operation may be called from any thread, except as SE_Engine documents for the entry's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>

#include "Base/Base.h"
#include "Base/Types.h"
#include "Engine/ConfigData.h"
#include "Logger/Logger.h"
#include "NAL/NetMgr.h"
#include "OSAL/Lock.h"
#include "SM/SharedInstance.h"

class CSE_HttpServerManager;
struct SE_HttpServerManagerSlot;
class CSE_ConfigService;
class CSE_TBIL_Library;
class CSMExecContext;
class CSE_EPGCacheState;
class ISE_ConfigServiceEx;
class ISE_SMData;
class ISE_SMNotify;
class ISE_SMRequest;
class ISE_TBIL;
class ISE_TBStream;

namespace SE_HTTP {
class CSE_HttpManager;
}

namespace SE {

class CEngineController;
class CSE_EngineContext;
class ISE_EngineController;
class ISE_MailBox;
class ISE_RuvuvIvizud;

// Makes a player bound to mailbox and to the engine context whose controller asks, hands it the start-up
// record and stores it in *out with one reference: 0x70000, or a failure. The player layer sets its maker on
// each context that is to make players (this layer cannot see the player layer).
using SE_PlayerFactory = SE_Result (*)(ISE_MailBox* mailbox, const _tsConfigData& record, CSE_EngineContext& context,
                                       ISE_RuvuvIvizud** out);

// The layers a device library starts at its first initialisation and stops at its last uninitialise, and the
// maker of its execution context (every member is called). A slot without hooks of its own uses the socket
// layer's and the stream decrypters' hooks and the request framework's maker (TBIL/TBILLibrary.cpp); a test
// hands in its own to watch the order or to fail a start.
struct SE_DeviceLayerHooks {
  // Start and stop the socket layer in the library's context's socket manager slot.
  SE_Result (*netInit)(SE_NAL::SE_NetMgrSlot& net);
  void (*netCleanup)(SE_NAL::SE_NetMgrSlot& net);
  SE_Result (*decrypterInit)();
  void (*decrypterDeInit)();
  // A new execution context with one reference for the caller, or null when none can be made.
  CSMExecContext* (*createContext)();
};

// Makes a player's stream session in place of its device-interface object's SE_CreateStream (library is that
// object, possibly null): success with *out set to a stream with one reference for the caller, or a failure.
using SE_StreamFactory = SE_Result (*)(ISE_TBIL* library, ISE_TBStream** out);

// Starts a player's local discovery in place of its device-interface object's SE_DiscoverLocal (library is that
// object, never null): the same arguments (listener is the player's mailbox) and the same answer, with *out set
// to the running request with one reference for the caller.
using SE_DiscoveryStarter = SE_Result (*)(ISE_TBIL* library, ISE_SMData* ids, uint32_t ms, ISE_SMNotify* listener,
                                          ISE_SMRequest** out, uint8_t resend, uint8_t flag);

// Where a context's device library lives (TBIL/TBILLibrary.h makes it there and drops it): the library's
// slot, and the lock that serialises the library's whole initialise and uninitialise calls. The device layer
// sits above this one, so the context keeps the place and the library fills it.
//
// The slot also carries the context's seams for tests, each this context's own (null: the real one), so two
// contexts in one process may have different ones and a seam goes with its context. Set the hooks and the
// stream maker before the context's engine starts (before the library in this slot is first initialised,
// before its player makes a stream session); both are atomics, since the library reads the hooks on the thread
// that initialises or uninitialises it and the player reads the stream maker on its engine thread. The
// discovery starter may be set and cleared while the engine runs: the player reads it each time it starts a
// discovery. What they point to must outlive the context's use of them (tests hand in functions and constant
// tables).
struct SE_DeviceLibrarySlot {
  SE_SharedInstance<CSE_TBIL_Library> instance;
  SE_OSAL::SE_Mutex life;
  // The layers the library in this slot starts and stops.
  std::atomic<const SE_DeviceLayerHooks*> layerHooks{nullptr};
  // The maker of this context's players' stream sessions.
  std::atomic<SE_StreamFactory> streamFactory{nullptr};
  // What starts this context's players' local discoveries.
  std::atomic<SE_DiscoveryStarter> discoveryStarter{nullptr};
  // The network the discoveries of this slot's device-interface objects probe (null: the system's). It is an
  // ISE_TBDiscoveryNetwork, held by its base because that interface sits above this layer; set it with
  // CSE_TBIL::SE_SetDiscoveryNetwork (TBIL/TBIL.h), which types it. Discoveries start on any thread and the
  // seam may be changed while a library is up, so it is set and read under discoveryLock (held for the copy
  // only, nothing is called under it).
  SE_OSAL::SE_Mutex discoveryLock;
  SE_Ref<ISE_Base> discoveryNetwork;  // under discoveryLock
  // The HTTP layer of the context that holds this slot, over which the library's service queries talk; set
  // by the context as it is made and never changed. Null in a slot of no context: the default context's.
  SE_SharedInstance<SE_HTTP::CSE_HttpManager>* http = nullptr;
  // Likewise the socket manager slot of that context, where the library starts the socket layer and its
  // connections and discoveries make their sockets. Null in a slot of no context: the default context's.
  SE_NAL::SE_NetMgrSlot* net = nullptr;
};

class CSE_EngineContext {
 public:
  // A context with slots of its own (every context's are its own): none of its services is any other
  // context's.
  CSE_EngineContext();
  ~CSE_EngineContext();
  CSE_EngineContext(const CSE_EngineContext&) = delete;
  CSE_EngineContext& operator=(const CSE_EngineContext&) = delete;

  // The process's default context, made on first use and never destroyed; the static accessors that take
  // no slot reach its slots.
  static CSE_EngineContext& Default();

  // ---- the entry's pair (see SE_Engine) ----
  // Always 0x70000; an empty data directory is taken as ".".
  SE_Result Initialize(const _tsConfigData& record);
  // Gives back one use; refused on this context's engine thread. The last one stops the engine thread and then
  // waits (at most kPlayerEndWaitMs of engine time, then logs and returns) until every player of this context
  // has ended, wherever its last reference went. Call it where no player's end waits for the calling thread
  // (the application's main thread).
  void Uninitialize();
  // True while this context's entry holds a controller.
  bool IsRunning();
  // A new player from this context's controller (see SE_Engine::SE_CreatePlayer): 0x70000 and a null
  // player when not running; 0x80070000 when the controller cannot make one (no player factory set on this
  // context, or the factory failed).
  SE_Result CreatePlayer(ISE_RuvuvIvizud** out);

  // ---- the player factory ----
  // What this context's controller makes its players with (null: none, so CreatePlayer fails). Set by the
  // player layer on the context it is given (the entry's SE_CreatePlayer sets the default context's), or by a
  // test on its own context; it may be set while the engine runs, since the controller reads it at each
  // CreatePlayer. Another context's factory is never used.
  void SetPlayerFactory(SE_PlayerFactory factory) { m_playerFactory.store(factory); }
  SE_PlayerFactory PlayerFactory() const { return m_playerFactory.load(); }

  // ---- the players' lives ----
  // A player's mark on the context it belongs to: the context counts the player from the mark's making to
  // its destruction. The player keeps it as its first member, so the mark goes after everything else the
  // player holds (its parts, the device library, the configuration service), on the thread where the player
  // ended.
  class PlayerLife {
   public:
    explicit PlayerLife(CSE_EngineContext& context);
    ~PlayerLife();
    PlayerLife(const PlayerLife&) = delete;
    PlayerLife& operator=(const PlayerLife&) = delete;

   private:
    CSE_EngineContext& m_context;
  };
  // How long the last Uninitialize waits for the players still ending, in engine time (OSAL/Clock.h).
  static constexpr uint32_t kPlayerEndWaitMs = 5000;
  // The players of this context that have not yet ended (for tests and diagnostics).
  uint32_t LivePlayers();
  // True while the last Uninitialize waits for them (for tests and diagnostics).
  bool AwaitingPlayers();

  // ---- the services ----
  // The slot this context's engine controller lives in (made by the first Initialize). It lives as long as
  // the context.
  SE_SharedInstance<CEngineController>& ControllerSlot() { return *m_controllerSlot; }
  // The slot this context's HTTP layer lives in (SE_HTTP::ISE_HttpManager's operations with a slot start,
  // stop and reach the manager there). It lives as long as the context.
  SE_SharedInstance<SE_HTTP::CSE_HttpManager>& HttpManagerSlot() { return *m_httpSlot; }
  // The local HTTP server manager with one reference for the caller, made when there is none; null when it
  // cannot be made.
  CSE_HttpServerManager* GetHttpServerManager();
  // True while this context's HTTP server manager exists (its destruction included).
  bool HasHttpServerManager();
  // The slot this context's HTTP server manager lives in, for parts that find the manager on their own each
  // time they need it (the copy-to/play-to client's media objects). It lives as long as the context.
  SE_HttpServerManagerSlot& HttpServerManagerSlot() { return *m_serverManagerSlot; }
  // The slot this context's socket manager lives in: the context's HTTP server manager and device library
  // start the socket layer there and make their connections on it. It lives as long as the context.
  SE_NAL::SE_NetMgrSlot& NetMgrSlot() { return m_netMgr; }
  // The configuration service with one reference for the caller (made on first use): 0xf0000; null out or
  // no service: 0x800f0000.
  SE_Result GetConfigService(ISE_ConfigServiceEx** out);
  // True while this context's configuration service exists, until its end has finished (it may end on its
  // HTTP worker after the last release): a context of its own goes only once this reads false.
  bool HasConfigService();
  // The slot this context's configuration service lives in. It lives as long as the context.
  SE_SharedInstance<CSE_ConfigService>& ConfigServiceSlot() { return *m_configSlot; }
  // The slot this context's logger manager lives in (the analytics field set makes and finds it there). It
  // lives as long as the context.
  SE_Logger::SE_LoggerManagerSlot& LoggerManagerSlot() { return m_loggers; }
  // The slot the programme guide cache's shared state lives in (its query managers are given it; the
  // guide's operations without a slot reach the default context's). It lives as long as the context.
  SE_SharedInstance<CSE_EPGCacheState>& GuideCacheSlot() { return m_guideCache; }
  // Where this context's device library lives (the player initialises it there; the device-interface
  // objects it hands out, and the sessions, streams and discoveries they make, use that library's execution
  // context and configuration record). It lives as long as the context.
  SE_DeviceLibrarySlot& DeviceLibrarySlot() { return m_deviceLibrary; }

 private:
  struct OwnSlots;

  std::unique_ptr<OwnSlots> m_own;  // the slots the four pointers below name (types this header only declares)
  SE_SharedInstance<CEngineController>* m_controllerSlot = nullptr;
  SE_SharedInstance<SE_HTTP::CSE_HttpManager>* m_httpSlot = nullptr;
  SE_HttpServerManagerSlot* m_serverManagerSlot = nullptr;
  SE_SharedInstance<CSE_ConfigService>* m_configSlot = nullptr;
  // Every context's own, the default context's included: nothing reaches a socket manager but through the
  // slot its context hands out. Declared before the slots that name it.
  SE_NAL::SE_NetMgrSlot m_netMgr;
  // Every context's own, the default context's included: the logger layer sits below this one and has no
  // slot of its own, so its users are handed this one.
  SE_Logger::SE_LoggerManagerSlot m_loggers;
  // Every context's own, the default context's included: the guide sits above this layer, so its default
  // slot is this one rather than one of its own.
  SE_SharedInstance<CSE_EPGCacheState> m_guideCache;
  // Likewise every context's own: the device layer sits above this one too.
  SE_DeviceLibrarySlot m_deviceLibrary;
  // Read on the thread that asks the controller for a player, set on any.
  std::atomic<SE_PlayerFactory> m_playerFactory{nullptr};

  // The players' marks: taken and given back on any thread; the last Uninitialize waits on m_playersGone
  // for the count to reach 0. Nothing else is locked or called under m_playersLock.
  SE_OSAL::SE_Mutex m_playersLock;
  std::condition_variable_any m_playersGone;
  uint32_t m_livePlayers = 0;       // under m_playersLock
  bool m_awaitingPlayers = false;   // under m_playersLock

  // The entry's record: one reference on the controller and on the server manager while any Initialize is
  // unmatched. Their own counts cannot tell how many are left: other users (a media object's or a server
  // connection's handle on the server manager) hold references of their own and may give them back after
  // the last Uninitialize.
  SE_OSAL::SE_Mutex m_entryLock;
  int m_entries = 0;                                // under m_entryLock
  ISE_EngineController* m_controller = nullptr;     // under m_entryLock
  CSE_HttpServerManager* m_serverManager = nullptr;  // under m_entryLock
};

}  // namespace SE
