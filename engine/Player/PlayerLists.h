// CPlayerLists: the player's device lists and where they come from. Its one job is to keep the three lists
// the user interface is handed (the directory, the local discovery's list and the account's list of the
// user's devices), to run the local discovery and the device-list look-up on the web service, and to
// deliver the directory when the halves asked for have ended.
//
// Lists. The discovery list holds one record per discovery answer; the account list is the account
// session's own list (shared with it, one reference held); the directory list is rebuilt from the two and
// is what OnGetTavraBoxDirectoryComplete hands out. The three pointers are guarded by the lists lock;
// every user takes a referenced snapshot and works without it (each list has its own lock).
//
// A directory request (GetTavraboxDirectory) asks for the local half (flag 0x2), the account half (0x4)
// or both; each half clears its complete flag when it starts and sets it when it ends, and the directory
// is delivered once, when the halves that were asked for have both ended. Flag 0x1 delivers what the lists
// hold now (message 1003). A discovery asked for by DiscoverLocal (flag 0x40) reports through
// OnDiscoveryComplete instead; one for a start (flag 0x20) ends in the host's connect road.
//
// The device-list look-up is one HTTP request at a time: its manager and request live from
// SE_DiscoverVornexBoxes until the reply has been handled on the engine thread (message 1013). The reply
// is a JSON list of device objects, read through a key table into device records.
//
// Threads and locks. GetTavraboxDirectory, DiscoverLocal and SE_DiscoverVornexBoxes run on the user
// interface's thread; discovery reports, request completions and messages 1002, 1003, 1007 and 1013 on the
// engine thread; the HTTP notification on the HTTP connection's thread, where it only posts. The lists
// lock guards the three list pointers, the look-up lock the look-up's manager and request, the deferred
// lock the queue of discoveries put off while the player stops. None of them is held while the host, the
// event sink, the device library or a list is called.
//
// Ownership. The player owns the part (made with the player, destroyed with it) and reaches it only
// through its methods; the part reaches back only through ISE_PlayerListsHost. The part is the HTTP
// look-up's listener: ReleaseVornexLookup, called where the player tears down, cancels the look-up before
// the part can go.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "Config/ConfigService.h"
#include "Engine/Events.h"
#include "Engine/MailBox.h"
#include "HTTP/JsonHttpRequestManager.h"
#include "OSAL/Lock.h"
#include "Player/BoxList.h"
#include "Player/PlayerPartHost.h"
#include "SM/Request.h"
#include "UAL/List.h"

class CTBProps;

// The lists' messages to the engine thread.
namespace SE_PlayerMsg {
constexpr uint32_t AccountListReady = 1002;  // the account's list of the user's devices has come
constexpr uint32_t DirectoryReady = 1003;    // deliver the directory as the lists hold it now
constexpr uint32_t DiscoverLocal = 1007;     // a discovery put off while the player stopped
constexpr uint32_t VornexReply = 1013;       // the device-list look-up has been answered
}  // namespace SE_PlayerMsg

// What the lists need of the player.
class ISE_PlayerListsHost : public virtual ISE_PlayerPartHost {
 public:
  // Whether the player is stopping (a discovery then waits for the engine thread).
  virtual bool SE_PlayerStopping() = 0;
  // The configuration service (null when there is none).
  virtual ISE_ConfigService* SE_GetConfigService() = 0;
  // The slot of the player's HTTP layer (its engine context's), over which the device-list look-up talks.
  virtual SE_HTTP::SE_HttpManagerSlot& SE_HttpLayer() = 0;
  // Whether a local discovery can be started (the device library and the engine mailbox exist), and
  // starts one with the mailbox as its listener: the request with a reference for the caller in out (null
  // when none was made).
  virtual bool SE_CanDiscover() = 0;
  virtual SE::SE_Result SE_StartLibraryDiscovery(ISE_SMData* finderId, uint32_t ms, uint8_t resend, uint8_t flag,
                                                 ISE_SMRequest** out) = 0;
  // The player's bookkeeping of the discovery request: keep it (the subscription's result; the answers it
  // already holds are then listed at the engine thread's next turn), whether one has not completed, and
  // drop it.
  virtual SE::SE_Result SE_KeepDiscoveryRequest(ISE_SMRequest* request) = 0;
  virtual bool SE_DiscoveryPending() = 0;
  virtual void SE_DropDiscoveryRequest() = 0;
  // Whether the user is logged in to the account service, and the account session's request for the
  // user's devices (a failure: no answer will come).
  virtual bool SE_AccountLoggedIn() = 0;
  virtual SE::SE_Result SE_RequestAccountDevices(uint32_t ms) = 0;
  // A discovery has ended: a start that waited for it goes on.
  virtual void SE_OnDiscoveryEnded() = 0;

 protected:
  virtual ~ISE_PlayerListsHost() = default;
};

class CPlayerLists final : public SE_HTTP_CLIENT::ISE_HttpClientNotify {
 public:
  explicit CPlayerLists(ISE_PlayerListsHost& host);
  ~CPlayerLists() override;
  CPlayerLists(const CPlayerLists&) = delete;
  CPlayerLists& operator=(const CPlayerLists&) = delete;

  // Makes the directory and discovery lists (kept when they exist): SE_PLAYER_OK or SE_PLAYER_FAIL.
  SE::SE_Result Init();
  // Empties and releases the lists and drops the deferred discoveries.
  void Release();
  // Cancels the device-list look-up and releases its manager: nothing is notified after it.
  void ReleaseVornexLookup();

  // Handles messages 1002, 1003, 1007 and 1013; false for any other.
  bool OnMessage(const SE::SMailBoxMessage& message);

  // ---- the user interface's calls ----
  SE::SE_Result GetTavraboxDirectory(uint32_t flags, ISE_SMData* finderId, uint32_t ms, uint8_t resend);
  SE::SE_Result DiscoverLocal(ISE_SMData* finderId, uint32_t ms, uint8_t resend, uint8_t flag);
  SE::SE_Result SE_DiscoverVornexBoxes();

  // ---- the connect road ----
  // A local discovery for a start: put off to the engine thread while the player stops.
  SE::SE_Result DiscoverLocalInternal(ISE_SMData* finderId, uint32_t ms, uint8_t resend);
  // The discovery list's entry for the finder id with a reference for the caller, or null.
  SE::ISE_TB_BoxProps* FindDiscoveredBox(const CSE_SMValue& finderId);
  // Marks a discovery for a start as running: true when none was (the caller starts it), else false.
  bool BeginDiscoveryForConnect();
  // Ends the discovery for a start: true when one was running.
  bool EndDiscoveryForConnect();
  // A report or the completion of the discovery request (error: its failure, or null).
  void OnDiscoveryRequest(ISE_SMRequest* request, ISE_SMError* error);

  // ---- the account's list ----
  SE_Ref<CBoxList> DirectoryList();
  SE_Ref<SE_UAL::ISE_UAL_List> AccountDevices();
  // The account session's answer with the user's devices: it replaces the account list and the
  // directory is completed on the engine thread (message 1002).
  void OnAccountDevices(SE_UAL::ISE_UAL_List* devices);
  // The account half has ended without a list.
  void AccountHalfEnded() { m_accountListComplete = 1; }
  // The account session's held list of devices (final): it replaces the account list and a new directory
  // is built from the halves asked for.
  void OnHeldAccountDevices(SE_Ref<SE_UAL::ISE_UAL_List> devices);

  // ---- SE_HTTP_CLIENT::ISE_HttpClientNotify (HTTP connection's thread) ----
  void OnNotify(SE_HTTP_CLIENT::ISE_HttpClientReq* request) override;
  void OnNotify(SE_HTTP_CLIENT::ISE_HttpClientReq*, ISE_KeyValueSet*) override {}

  // The device-list reply (a JSON list of device objects) as a new list of device records with one
  // reference for the caller; null when the reply is not a list.
  static CBoxList* BuildVornexList(ISE_KeyValueSet* response);
  // Fills record from one device object of that reply (its key table registered).
  static void ParseBoxKeyValueSet(const ISE_KeyValueSet* element, CTBProps* record);

 private:
  // A local discovery put off while the player stops (message 1007).
  struct SDeferredDiscovery {
    uint32_t ms;
    SE_Ref<ISE_SMData> finderId;
    uint8_t resend;
  };

  SE_Ref<CBoxList> DiscoveryList();
  void NewDirectoryList();
  void UpdateBoxList(uint8_t fromDiscovery, uint8_t fromAccount);
  void DeliverDirectory();
  void OnAccountListReady();
  void OnDirectoryReady();
  SE::SE_Result KeepDiscovery(ISE_SMRequest* request);
  SE::SE_Result DiscoverLocalInt(ISE_SMData* finderId, uint32_t ms, uint8_t resend);
  void OnDeferredDiscovery(uint32_t hasRecord);
  void HandleDiscoveryEvent(ISE_SMRequest* request);
  SE::SE_Result SetDiscoveryInfo(ISE_SMPropSet* set);
  void OnVornexReply(void* request);
  void HandleVornexDiscovery(SE_HTTP_CLIENT::ISE_HttpClientReq* request);

  ISE_PlayerListsHost& m_host;
  std::atomic<uint32_t> m_discoveryFlags{0};
  std::atomic<uint8_t> m_lanListComplete{1};
  std::atomic<uint8_t> m_accountListComplete{1};
  std::atomic<uint8_t> m_autoConnect{1};
  std::atomic<uint8_t> m_discoveryForConnect{0};
  SE_OSAL::SE_Mutex m_listsLock;  // the three list pointers
  SE_Ref<CBoxList> m_directoryList;
  SE_Ref<CBoxList> m_discoveryList;
  SE_Ref<SE_UAL::ISE_UAL_List> m_accountDevices;  // the account session's list of ISE_TB_BoxProps
  SE_OSAL::SE_Mutex m_vornexLock;                 // the look-up's manager and request
  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientMgr> m_vornexManager;
  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientReqEx> m_vornexRequest;
  SE_OSAL::SE_Mutex m_deferredLock;  // the queue below
  std::deque<SDeferredDiscovery> m_deferredDiscoveries;
};
