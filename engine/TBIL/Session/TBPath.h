// CSE_TBPath: a device session's side of its path selector (TBIL/CPS/TBCPS.h): the selector itself, made
// with the session and uninitialised when it goes; the snapshot of what the selector knows, for property
// reads from other threads; and the player's calls that the selector must run on the execution context.
//
// The selector. SE_Make makes one (ISE_TBCPS::GetCPSObject), or takes the one the session was made with
// (tests give their own), and initialises it with the session's record (_tsCPSInitParams): the name
// "device session", the host's device-interface object and execution context, the link
// (TBIL/Session/DeviceLink.h) as the device property set the selector's relay requests read, and the device
// library's configuration record. The link is also the selector's control listener for the session's own
// connects (Listener). SE_SetPathSelector puts another selector in its place: the new one is initialised
// with the same record, the old one is uninitialised on the context and the snapshot is refreshed there; a
// selector that fails to initialise is not taken. SE_UnInitialize (the
// session is going) detaches the link, so a notice that crosses the session's end reaches nobody, and
// uninitialises the selector on the context: at once when called there, else posted there holding the
// selector, the link and the context until it has run (on the calling thread when the context takes no
// more messages, as nothing else runs there any more).
//
// The snapshot. The selector is called on the execution context only. What property reads from other
// threads need of it (the winning type, the network type of the winner's control connection, a relay
// winner's client id, address and port, the bit-rate limit, the lookup record) they read from a snapshot
// (SE_GetPathInfo) that the session refreshes on the context (RefreshPathInfo) after every call into the
// selector and every notice it handles. SE_GetPathInfo on the context refreshes it first.
//
// The player's calls. InitWanDiscovery (the lookup of the device's record by finder id) and SE_LogCpsData
// (the connect's outcome written into the analytics field set) run on the context and wait for it there, at
// most kContextCallMs of engine time (OSAL/Clock.h), so their answers and written fields are there when they
// return: a call that has not started by then is withdrawn and never runs (answer 0x80030000); one that has
// started is waited for. On the context they run at once. Without a selector both answer 0x80030000. Before
// each of them, and before every connect (AttachAnalytics), the host's analytics field set, when there is
// one, goes to the selector, whose attempts cannot be made without it.
//
// What it needs of the session goes through ISE_TBPathHost: the execution context, the device-interface
// object (the selector's record is that of the device library the object came from) and the analytics
// object. The path never holds the session.
//
// Threads. Selector, SE_GetPathInfo, LookupRecord, SE_SetPathSelector, InitWanDiscovery, SE_LogCpsData and
// SE_UnInitialize may be called from any thread; SE_Make at the session's construction; RefreshPathInfo,
// AttachAnalytics and Listener on the context. One lock of the path's own guards the selector pointer and the
// snapshot; nothing is called and no reference is given back while it is held, and the session holds none of
// its own locks when it calls the path, so the lock comes after no other and before none.
//
// Ownership. The session owns the path (a member) and outlives it. The path holds the selector and the link
// (one reference each; the link is set by SE_Make, before any other thread can reach the session, and stays
// for the path's life) and the snapshot's lookup record.
#pragma once

#include <cstdint>
#include <functional>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "TBIL/CPS/TBCPS.h"
#include "TBIL/Session/DeviceLink.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

class ISE_TBIL;

// The session's side of the path.
class ISE_TBPathHost {
 public:
  // The execution context the selector is initialised with and called on; may be null.
  virtual ISE_SMExecContext* SE_GetExecContext() = 0;
  // The device-interface object the selector is initialised with (its connections' proxy settings).
  virtual ISE_TBIL* PathDeviceInterface() = 0;
  // The analytics object: its field set goes to the selector before every connect and every lookup.
  virtual CSE_TBDeviceAnalytics& SE_Analytics() = 0;

 protected:
  ~ISE_TBPathHost() = default;
};

class CSE_TBPath {
 public:
  // A call that waits for the context waits this long (engine time).
  static constexpr uint32_t kContextCallMs = 10000;

  // What the path selector knows about the winning path and the lookup, as last read on the context.
  struct SPathInfo {
    bool selector = false;         // the session has a selector
    int32_t type = SE_CONN_NONE;   // the winner's type
    CSE_UAL_Desc8 nwType;          // the network adapter of the winner's control connection
    CSE_UAL_Desc8 relayClientId;   // a relay winner's client id (empty otherwise)
    CSE_UAL_Desc8 relayAddress;    // a relay winner's address (empty otherwise)
    uint32_t relayPort = 0;
    bool relayKnown = false;       // the selector answered the relay address and port
    uint32_t maxBitRate = CSE_TBCPS::kDefaultBitRate;
    SE_Ref<ISE_SMPropSet> lookup;  // the lookup record, or none
  };

  explicit CSE_TBPath(ISE_TBPathHost& host) : m_host(host) {}
  // Uninitialises a selector still held (SE_UnInitialize).
  ~CSE_TBPath();
  CSE_TBPath(const CSE_TBPath&) = delete;
  CSE_TBPath& operator=(const CSE_TBPath&) = delete;

  // ---- the selector ----
  // Makes the selector, or takes selector (held) when one is given, and initialises it with link (held) as
  // its device property set and the session's control listener (construction): false when the link is
  // missing or the selector cannot be made or initialised.
  bool SE_Make(CSE_TBDeviceLink* link, ISE_TBCPS* selector = nullptr);
  // The selector (held), or none. Any thread; it is called on the context only.
  SE_Ref<ISE_TBCPS> Selector();
  // Replaces the selector (before an open): the new one is initialised with the session's record, the old
  // one uninitialised on the context, the snapshot refreshed there. A null selector, or one that fails to
  // initialise, changes nothing.
  void SE_SetPathSelector(ISE_TBCPS* selector);
  // The control listener of the session's own connects (the link; held by the path for its life).
  ISE_TBPathListener* Listener() { return m_link.Get(); }
  // The session is going: the link is detached and the selector, forgotten, is uninitialised on the context.
  // Once is enough; a second call finds nothing to do.
  void SE_UnInitialize();

  // ---- the snapshot ----
  // Re-reads the snapshot from the selector (context).
  void RefreshPathInfo();
  // The snapshot (on the context it is refreshed first). Any thread.
  SPathInfo SE_GetPathInfo();
  // The snapshot's lookup record, or none. Any thread.
  SE_Ref<ISE_SMPropSet> LookupRecord() { return SE_GetPathInfo().lookup; }

  // ---- analytics and the player's calls ----
  // Hands the host's field set, when there is one, to selector (context).
  void AttachAnalytics(ISE_TBCPS* selector);
  // The selector writes the connect's outcome (result) into the field set: 0x30000 once it has, 0x80030000
  // without a selector or when the context did not run it in time.
  SE::SE_Result SE_LogCpsData(SE::SE_Result result);
  // The selector starts the lookup of the device's record by finderId: its answer; 0x80030000 without a
  // selector or when the context did not run it in time.
  SE::SE_Result InitWanDiscovery(ISE_SMData* finderId);

 private:
  bool OnContext();
  // The record the selector is initialised with.
  _tsCPSInitParams SelectorInitParams();
  // Runs fn on the context and waits for it (at most kContextCallMs): directly on the context, and
  // directly as well once the context takes no more messages. False when it did not run in time.
  bool RunOnContext(const std::function<void()>& fn);
  // Uninitialises selector on the context (posted, with what it needs held, off the context).
  void UnInitializeSelector(SE_Ref<ISE_TBCPS> selector);

  ISE_TBPathHost& m_host;
  SE_Ref<CSE_TBDeviceLink> m_link;  // set by SE_Make, then only read
  SE_OSAL::SE_Mutex m_lock;
  SE_Ref<ISE_TBCPS> m_selector;  // under m_lock
  SPathInfo m_info;              // under m_lock
};
