// The player's device lists: the directory, the local discovery and the device-list look-up (see
// Player/PlayerLists.h for the lists, the threads and the locks).
#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Json/KeyValueSet.h"
#include "Player/BoxList.h"
#include "Player/PlayerLists.h"
#include "SM/BoxProps.h"
#include "UAL/Settings.h"
#include "UAL/Utils.h"

using SE::SE_Result;

namespace {

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;
constexpr SE_Result kBusy = SE::SE_PLAYER_BUSY;
constexpr SE_Result kBadArg = SE::SE_PLAYER_BAD_ARG;

// Discovery flags.
constexpr uint32_t kDeliverNow = 0x1;
// The two half flags stay set in m_discoveryFlags after their half has ended. They tell which
// halves were asked for, while the two complete flags tell which have finished.
constexpr uint32_t kLocalHalf = 0x2;
constexpr uint32_t kAccountHalf = 0x4;
constexpr uint32_t kForConnect = 0x20;
constexpr uint32_t kDiscoverLocal = 0x40;

constexpr uint32_t kAccountListMs = 30000;
// The time used by OnDeferredDiscovery when its message brings no queued record.
constexpr uint32_t kDeferredDiscoveryMs = 2000;
constexpr const char* kVornexPath = "rest/v1/tavraboxes/discover.json";

// The device-list reply's keys, registered on each device object of the reply.
const _KEY_VALUE_KEY_TABLE_X kVornexKeys[] = {
    {0, CSE_UAL_Desc8("finderid"), 2},
    {1, CSE_UAL_Desc8("name"), 2},
    {2, CSE_UAL_Desc8("deviceAddress"), 2},
    {3, CSE_UAL_Desc8("lanIp"), 2},
    {4, CSE_UAL_Desc8("devicePort"), 2},
    {5, CSE_UAL_Desc8("numberOfUpdates"), 2},
    {6, CSE_UAL_Desc8("lastUpdated"), 2},
    {7, CSE_UAL_Desc8("isPingEnabled"), 2},
    {8, CSE_UAL_Desc8("pingPeriod"), 2},
    {9, CSE_UAL_Desc8("canStreamOnLan"), 2},
    {10, CSE_UAL_Desc8("canStreamOnWan"), 2},
    {11, CSE_UAL_Desc8("isSubscription"), 2},
    {12, CSE_UAL_Desc8("streamingDisabledReasonCode"), 2},
    {13, CSE_UAL_Desc8("macAddress"), 2},
    {14, CSE_UAL_Desc8("productSignature"), 2},
    {15, CSE_UAL_Desc8("firmwareVersion"), 2},
};
constexpr uint32_t kVornexKeyCount = sizeof kVornexKeys / sizeof kVornexKeys[0];
namespace VKey {
// These indexes must match the first column of kVornexKeys, because GetKeyValue is asked by index
// and not by name.
constexpr uint32_t FinderId = 0;
constexpr uint32_t Name = 1;
constexpr uint32_t LanIp = 3;
constexpr uint32_t Port = 4;
constexpr uint32_t LastUpdated = 6;
constexpr uint32_t ProductSignature = 14;
}  // namespace VKey

// A discovery answer's ids copied into a device record: public ones, then the ones only the engine writes.
constexpr int32_t kPublicDiscoveryIds[] = {201, 202, 203, 212, 204, 239, 240, 241, 206, 207, 205};
// These are written with a third argument of 1 to SE_SetProperty, unlike the public ids.
constexpr int32_t kPrivilegedDiscoveryIds[] = {200, 209, 122, 210};

// True only when both half bits are set, whatever the other bits are: 0x6 and 0x26 pass, 0x2 and
// 0x24 do not.
bool Both(uint32_t flags) { return (flags & (kLocalHalf | kAccountHalf)) == (kLocalHalf | kAccountHalf); }

// Adds each record of from to the list with a reference; a record the list refuses (merged into an entry
// it holds, or refused) keeps only its own references.
template <class Next>
void AddAll(CBoxList* to, Next next) {
  // A null from next ends the walk, so the source needs no count of its own here.
  while (SE::ISE_TB_BoxProps* record = next()) {
    SE_Ref<SE::ISE_TB_BoxProps> held(record);
    // Detach must follow a successful AddBox: without it held would release the reference that the
    // list now relies on. After a failure held gives the extra reference back.
    if (SE::SE_Succeeded(to->AddBox(record))) held.Detach();  // the list keeps this reference
  }
}

}  // namespace

// ---- state made by Initialize, released by UnInitialize ----

CPlayerLists::CPlayerLists(ISE_PlayerListsHost& host) : m_host(host) {}

// The look-up request was made with this object as its listener, so it has to be cancelled before
// the object goes.
CPlayerLists::~CPlayerLists() { ReleaseVornexLookup(); }

SE_Result CPlayerLists::Init() {
  SE_OSAL::SE_LockGuard g(m_listsLock);
  // Existing lists are kept, so a repeated call makes just what is missing, for example after one
  // of the two creations failed.
  if (!m_directoryList) m_directoryList.Attach(CBoxList::SE_CreateInstance());
  if (!m_discoveryList) m_discoveryList.Attach(CBoxList::SE_CreateInstance());
  return m_directoryList && m_discoveryList ? kOk : kFail;
}

// Both pointers are taken out under the lock and the request is cancelled after it is released. A
// reply message already posted then finds m_vornexRequest empty in OnVornexReply and is dropped.
// Calling this with no look-up running does nothing.
void CPlayerLists::ReleaseVornexLookup() {
  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientReqEx> request;
  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientMgr> manager;
  {
    SE_OSAL::SE_LockGuard g(m_vornexLock);
    request = std::move(m_vornexRequest);
    manager = std::move(m_vornexManager);
  }
  if (request) request->CancelRequest();
  request.Reset();
  manager.Reset();
}

void CPlayerLists::Release() {
  SE_Ref<CBoxList> directory;
  SE_Ref<CBoxList> discovery;
  // The account list is released but not emptied, because the account session shares it. The other
  // two lists are cleared, which also empties them for holders of an earlier snapshot.
  SE_Ref<SE_UAL::ISE_UAL_List> accountList;
  {
    SE_OSAL::SE_LockGuard g(m_listsLock);
    directory = std::move(m_directoryList);
    discovery = std::move(m_discoveryList);
    accountList = std::move(m_accountDevices);
  }
  if (directory) directory->ClearDevList();
  if (discovery) discovery->ClearDevList();
  std::deque<SDeferredDiscovery> deferred;
  {
    SE_OSAL::SE_LockGuard g(m_deferredLock);
    // Swapping the queue out lets the finder ids be released after the lock is given up.
    deferred.swap(m_deferredDiscoveries);
  }
}

SE_Ref<CBoxList> CPlayerLists::DirectoryList() {
  SE_OSAL::SE_LockGuard g(m_listsLock);
  return m_directoryList;
}

SE_Ref<CBoxList> CPlayerLists::DiscoveryList() {
  SE_OSAL::SE_LockGuard g(m_listsLock);
  return m_discoveryList;
}

SE_Ref<SE_UAL::ISE_UAL_List> CPlayerLists::AccountDevices() {
  SE_OSAL::SE_LockGuard g(m_listsLock);
  return m_accountDevices;
}

// Replaces the directory instead of clearing it, so a list already handed to the event sink keeps
// its records. If no new list can be made the directory becomes null, and UpdateBoxList and
// DeliverDirectory then do nothing.
void CPlayerLists::NewDirectoryList() {
  SE_Ref<CBoxList> fresh = SE_Ref<CBoxList>::Adopt(CBoxList::SE_CreateInstance());
  // Declared outside the locked block so that a last release of the old list runs without the
  // lock.
  SE_Ref<CBoxList> old;
  {
    SE_OSAL::SE_LockGuard g(m_listsLock);
    old = std::move(m_directoryList);
    m_directoryList = std::move(fresh);
  }
}

// ---- the account's list ----

void CPlayerLists::OnAccountDevices(SE_UAL::ISE_UAL_List* devices) {
  {
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the lock is
    // freed first and the previous list, swapped into held, is released after it.
    SE_Ref<SE_UAL::ISE_UAL_List> held(devices);
    SE_OSAL::SE_LockGuard g(m_listsLock);
    std::swap(m_accountDevices, held);
  }
  if (!m_host.SE_PlayerClosing()) m_host.SE_PostToEngine(SE_PlayerMsg::AccountListReady, 0, nullptr);
}

void CPlayerLists::OnHeldAccountDevices(SE_Ref<SE_UAL::ISE_UAL_List> devices) {
  {
    SE_Ref<SE_UAL::ISE_UAL_List> held = std::move(devices);
    SE_OSAL::SE_LockGuard g(m_listsLock);
    std::swap(m_accountDevices, held);
  }
  // Starting from an empty directory drops the records of the previous account list, since
  // UpdateBoxList adds and does not remove. The directory is filled here but not delivered.
  NewDirectoryList();
  const uint32_t f = m_discoveryFlags.load();
  if (Both(f))
    UpdateBoxList(1, 1);
  else if (f & kAccountHalf)
    UpdateBoxList(0, 1);
}

// ---- the directory ----

SE_Result CPlayerLists::GetTavraboxDirectory(uint32_t flags, ISE_SMData* finderId, uint32_t ms, uint8_t resend) {
  NewDirectoryList();
  // Forgets the halves of the previous request but keeps the mark of a discovery for a start,
  // which EndDiscoveryForConnect still has to find. For example 0x26 becomes 0x20.
  m_discoveryFlags.fetch_and(kForConnect);
  if (flags & kDeliverNow) {
    // No half is started. The flags are stored so that OnDirectoryReady can pick its sources: when
    // logged in, 0x7 gives both lists, 0x5 the account list and 0x3 the discovery list.
    m_discoveryFlags.fetch_or(flags);
    m_host.SE_PostToEngine(SE_PlayerMsg::DirectoryReady, 0, nullptr);
    return kOk;
  }
  SE_Result r = kOk;
  if (flags & kLocalHalf) {
    // The half is marked as running before it starts, so that a discovery ending at once finds it so.
    m_lanListComplete = 0;
    m_discoveryFlags.fetch_or(kLocalHalf);
    r = DiscoverLocalInternal(finderId, ms, resend);
    if (SE::SE_Failed(r)) {
      m_lanListComplete = 1;
      // Without the local flag the account half no longer waits for a discovery. A request for 0x6
      // whose local half fails goes on as 0x4, and OnAccountListReady delivers the account's
      // devices alone.
      m_discoveryFlags.fetch_and(~kLocalHalf);
    }
  }
  if (flags & kAccountHalf) {
    // The account flag is not set yet at this point, so a local half started above goes on as a
    // request for 0x2 and can still deliver, although the caller gets a failure.
    if (!m_host.SE_AccountLoggedIn()) return kFail;
    // Cleared and flagged before the request goes out, so that an early answer is not overwritten
    // by a late clearing.
    m_accountListComplete = 0;
    m_discoveryFlags.fetch_or(kAccountHalf);
    const SE_Result a = m_host.SE_RequestAccountDevices(kAccountListMs);
    if (SE::SE_Failed(a)) {
      // No answer will come: the half has ended.
      m_accountListComplete = 1;
      return kFail;
    }
    // Once the account half is running a directory can still come, so an earlier failure of the
    // local half is not returned.
    r = kOk;
  }
  return r;
}

// Merges the chosen lists into the current directory without clearing it first. Account records go
// in before discovery records, so for a box known from both the account entry is already there
// when the discovery record arrives and is merged or refused.
void CPlayerLists::UpdateBoxList(uint8_t fromDiscovery, uint8_t fromAccount) {
  SE_Ref<CBoxList> directory = DirectoryList();
  if (!directory) return;
  if (fromAccount) {
    SE_Ref<SE_UAL::ISE_UAL_List> accounts = AccountDevices();
    uint32_t i = 0;
    // With no account list yet the count is 0 and the walk ends at once.
    const uint32_t n = accounts ? accounts->SE_Count() : 0;
    AddAll(directory.Get(), [&]() -> SE::ISE_TB_BoxProps* {
      return i < n ? static_cast<SE::ISE_TB_BoxProps*>((*accounts)[i++]) : nullptr;
    });
  }
  if (fromDiscovery) {
    SE_Ref<CBoxList> discovery = DiscoveryList();
    uint32_t count = 0;
    if (discovery) discovery->GetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
      SE_Ref<SE::ISE_TB_BoxProps> record;
      // The count was read once and the list may be cleared by another thread during the loop, so
      // a failed or empty read ends the copy.
      if (SE::SE_Failed(discovery->GetAt(i, record.Out())) || !record) break;
      if (SE::SE_Succeeded(directory->AddBox(record.Get()))) record.Detach();  // the list keeps this reference
    }
  }
}

void CPlayerLists::DeliverDirectory() {
  SE_Ref<SE::ISE_Events> events = m_host.SE_EventSink();
  SE_Ref<CBoxList> directory = DirectoryList();
  if (!events || !directory) return;
  // The snapshot's own reference goes when this method returns, so the sink is given one to keep.
  directory->AddRef();  // the callee's
  events->OnGetTavraBoxDirectoryComplete(directory.Get());
}

void CPlayerLists::OnAccountListReady() {
  // Each half sets its own flag before it looks at the other's, so the half that ends second
  // delivers. With 0x6 and the account first, this method returns below and OnDiscoveryRequest
  // delivers; with the discovery first, it finds the account unfinished and the delivery happens
  // here.
  m_accountListComplete = 1;
  const uint32_t f = m_discoveryFlags.load();
  if (Both(f)) {
    if (!m_lanListComplete.load()) return;  // the discovery delivers
    UpdateBoxList(1, 1);
    DeliverDirectory();
  } else if (f & kAccountHalf) {
    UpdateBoxList(0, 1);
    DeliverDirectory();
  }
}

void CPlayerLists::OnDirectoryReady() {
  const uint32_t f = m_discoveryFlags.load();
  // Account records are used only while the user is logged in. A request for 0x7 made while logged
  // out is answered from the discovery list alone.
  const bool loggedIn = m_host.SE_AccountLoggedIn();
  if (Both(f) && loggedIn)
    UpdateBoxList(1, 1);
  else if ((f & kAccountHalf) && loggedIn)
    UpdateBoxList(0, 1);
  else
    UpdateBoxList(1, 0);
  DeliverDirectory();
}

// ---- local discovery ----

bool CPlayerLists::BeginDiscoveryForConnect() {
  if (!m_autoConnect.load() || m_discoveryForConnect.load()) return false;
  // With this at 0, OnDiscoveryRequest neither delivers a directory nor reports a failed
  // operation, since the discovery serves a start. m_discoveryForConnect in turn keeps
  // DiscoverLocalInt from replacing the directory.
  m_autoConnect = 0;
  m_discoveryForConnect = 1;
  m_discoveryFlags.fetch_or(kForConnect);
  return true;
}

bool CPlayerLists::EndDiscoveryForConnect() {
  // The flag bit decides whether there is something to end, so a second call returns false and
  // changes nothing.
  if (!(m_discoveryFlags.load() & kForConnect)) return false;
  m_autoConnect = 1;
  m_discoveryForConnect = 0;
  m_discoveryFlags.fetch_and(~kForConnect);
  return true;
}

SE_Result CPlayerLists::KeepDiscovery(ISE_SMRequest* request) {
  // Whatever failure the host reports, callers see the single code kFail.
  const SE_Result r = m_host.SE_KeepDiscoveryRequest(request);
  return SE::SE_Failed(r) ? kFail : kOk;
}

SE_Result CPlayerLists::DiscoverLocal(ISE_SMData* finderId, uint32_t ms, uint8_t resend, uint8_t flag) {
  // A discovery running already is left as it is, flags included.
  if (m_host.SE_DiscoveryPending()) return kBusy;
  if (!m_host.SE_CanDiscover()) return kBadArg;
  // The list is emptied, not replaced, so that what it holds afterwards comes from the new
  // discovery.
  if (SE_Ref<CBoxList> discovery = DiscoveryList()) discovery->ClearDevList();
  ISE_SMRequest* raw = nullptr;
  m_host.SE_StartLibraryDiscovery(finderId, ms, resend, flag, &raw);
  // Success is judged by the request pointer, as the call's own result is not looked at.
  if (!raw) {
    m_host.SE_DropDiscoveryRequest();
    return kFail;
  }
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  // Set before the request is kept, because its answers are handled on the engine thread and the
  // completion must already find the flag to answer through OnDiscoveryComplete.
  m_discoveryFlags.fetch_or(kDiscoverLocal);
  const SE_Result r = KeepDiscovery(request.Get());
  // A flag left behind would make the completion of a later discovery look like one asked for by
  // the user interface.
  if (SE::SE_Failed(r)) m_discoveryFlags.fetch_and(~kDiscoverLocal);
  return r;
}

SE_Result CPlayerLists::DiscoverLocalInternal(ISE_SMData* finderId, uint32_t ms, uint8_t resend) {
  if (m_host.SE_PlayerStopping()) {
    // While the player stops, the discovery waits for the engine thread.
    {
      SE_OSAL::SE_LockGuard g(m_deferredLock);
      // The record is queued before the message is posted, so the engine thread finds it. The
      // message value 1 says that a record belongs to it.
      m_deferredDiscoveries.push_back({ms, SE_Ref<ISE_SMData>(finderId), resend});
    }
    m_host.SE_PostToEngine(SE_PlayerMsg::DiscoverLocal, 1, nullptr);
    // This means accepted, not started. A failure to start is reported later by
    // OnDeferredDiscovery.
    return kOk;
  }
  return DiscoverLocalInt(finderId, ms, resend);
}

SE_Result CPlayerLists::DiscoverLocalInt(ISE_SMData* finderId, uint32_t ms, uint8_t resend) {
  if (m_host.SE_DiscoveryPending()) {
    // Lets the discovery already running pass the m_autoConnect test in OnDiscoveryRequest when it
    // ends. Which lists it then delivers still depends on the flags.
    m_autoConnect = 1;
    return kBusy;
  }
  if (!m_host.SE_CanDiscover()) return kBadArg;
  if (SE_Ref<CBoxList> discovery = DiscoveryList()) discovery->ClearDevList();
  // A start keeps the present directory, while a discovery for the user interface begins with an
  // empty one.
  if (!m_discoveryForConnect.load()) NewDirectoryList();
  ISE_SMRequest* raw = nullptr;
  m_host.SE_StartLibraryDiscovery(finderId, ms, resend, 0, &raw);
  if (!raw) return kFail;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  return KeepDiscovery(request.Get());
}

void CPlayerLists::OnDeferredDiscovery(uint32_t hasRecord) {
  // These defaults hold when the message value is 0 or the queue is empty. Otherwise the oldest
  // record is taken, one for each message, so put-off discoveries run in the order they were asked
  // for.
  SDeferredDiscovery d{kDeferredDiscoveryMs, SE_Ref<ISE_SMData>(), 0};
  if (hasRecord) {
    SE_OSAL::SE_LockGuard g(m_deferredLock);
    if (!m_deferredDiscoveries.empty()) {
      d = std::move(m_deferredDiscoveries.front());
      m_deferredDiscoveries.pop_front();
    }
  }
  // DiscoverLocalInt is called directly, so the discovery is not put off again even if the player
  // is still stopping. The caller has long had kOk, so a failure goes to the event sink.
  if (SE::SE_Failed(DiscoverLocalInt(d.finderId.Get(), d.ms, d.resend)))
    if (SE_Ref<SE::ISE_Events> events = m_host.SE_EventSink()) events->OnOperationComplete(9, 1);
}

void CPlayerLists::HandleDiscoveryEvent(ISE_SMRequest* request) {
  if (!request) return;
  // Drains the answers waiting on the request: property 100 is read again and again until the read
  // fails or returns code 0x30001. A value that is not a property set is passed over, since the
  // result of SetDiscoveryInfo does not stop the loop.
  for (;;) {
    CSE_SMValue v;
    const SE_Result r = request->SE_GetProperty(100, v);
    if (SE::SE_Failed(r) || r == SE::SE_Code(0x30001)) break;
    SE_Ref<ISE_SMPropSet> set = SE_QueryInterface<ISE_SMPropSet>(v.GetBase(), SE_IID::SMPropSet);
    SetDiscoveryInfo(set.Get());
  }
}

SE_Result CPlayerLists::SetDiscoveryInfo(ISE_SMPropSet* set) {
  if (!set) return SE::SE_PLAYER_NO_MORE;
  SE_Ref<CTBProps> record = SE_Ref<CTBProps>::Adopt(CTBProps::SE_CreateInstance());
  SE_Ref<CBoxList> discovery = DiscoveryList();
  if (!record || !discovery) return kFail;
  for (int32_t id : kPublicDiscoveryIds) {
    CSE_SMValue v;
    // An id missing from the answer stays unset in the record and does not reject it.
    if (SE::SE_Succeeded(set->SE_GetProperty(id, v))) record->SE_SetProperty(id, v);
  }
  for (int32_t id : kPrivilegedDiscoveryIds) {
    CSE_SMValue v;
    if (SE::SE_Succeeded(set->SE_GetProperty(id, v))) record->SE_SetProperty(id, v, 1);
  }
  // Written by the engine itself and not copied from the answer: it marks the box as seen on the
  // local network.
  record->SE_SetProperty(SE::SE_BoxProp::FoundOnLan, CSE_SMValue(static_cast<uint32_t>(1)), 1);
  if (SE::SE_Succeeded(discovery->AddBox(record.Get()))) record.Detach();  // the list holds it now
  // Also returned when the list merged or refused the record, which record then releases.
  return kOk;
}

SE::ISE_TB_BoxProps* CPlayerLists::FindDiscoveredBox(const CSE_SMValue& finderId) {
  SE_Ref<CBoxList> discovery = DiscoveryList();
  int32_t index = -1;
  // The index starts at -1, so a search that leaves it untouched is treated as not found before it
  // is cast to unsigned.
  if (!discovery || !discovery->FindBox(finderId, index) || index < 0) return nullptr;
  SE::ISE_TB_BoxProps* record = nullptr;
  if (SE::SE_Failed(discovery->GetAt(static_cast<uint32_t>(index), &record))) return nullptr;
  return record;
}

void CPlayerLists::OnDiscoveryRequest(ISE_SMRequest* request, ISE_SMError* error) {
  if (!request) return;
  if (!request->SE_IsCompleted()) {
    HandleDiscoveryEvent(request);
    return;
  }
  SE_Ref<SE::ISE_Events> events = m_host.SE_EventSink();
  // One reading of the flags is used for the rest of the method, so clearing kDiscoverLocal below
  // does not change which branch is taken.
  const uint32_t f = m_discoveryFlags.load();
  // Answers that came with the completion are listed before anything is delivered, or the last
  // boxes would be missing.
  if (!error) HandleDiscoveryEvent(request);
  // A failed discovery has ended the local half whoever asked for it.
  if (error) m_lanListComplete = 1;
  if (f & kDiscoverLocal) {
    // A discovery the user interface asked for by itself answers only through OnDiscoveryComplete.
    m_discoveryFlags.fetch_and(~kDiscoverLocal);
    if (events) {
      // After an error the sink gets a null list, which is how it tells a failed discovery from
      // one that found nothing.
      SE_Ref<CBoxList> discovery = error ? SE_Ref<CBoxList>() : DiscoveryList();
      if (discovery) discovery->AddRef();  // the callee's
      events->OnDiscoveryComplete(discovery.Get());
    }
    m_host.SE_OnDiscoveryEnded();
    return;
  }
  m_lanListComplete = 1;
  if (events && m_autoConnect.load()) {
    const bool accountDone = m_accountListComplete.load() != 0;
    if (!error) {
      // With 0x6 and the account unfinished nothing is delivered here; OnAccountListReady does it
      // later. With 0x2 the discovery list alone fills the directory.
      if ((Both(f) && accountDone) || (f & (kLocalHalf | kAccountHalf)) == kLocalHalf) {
        UpdateBoxList(1, Both(f) ? 1 : 0);
        DeliverDirectory();
      }
    } else if (Both(f)) {
      if (accountDone) {
        // The discovery failed but the account half is done, so the account's devices are
        // delivered without the discovery list.
        UpdateBoxList(0, 1);
        DeliverDirectory();
      }
    } else if (f & kLocalHalf) {
      // With the local half alone there is nothing to deliver, so the failure itself is reported.
      events->OnOperationComplete(9, 1);
    }
  }
  // Comes after the delivery, so a start that waited goes on once the lists are up to date.
  m_host.SE_OnDiscoveryEnded();
}

// ---- the device-list look-up ----

SE_Result CPlayerLists::SE_DiscoverVornexBoxes() {
  // Held until the request is posted, so two calls cannot both find no look-up running.
  // OnVornexReply needs the same lock and so sees the members fully set, or already reset.
  SE_OSAL::SE_LockGuard g(m_vornexLock);
  // Both members are empty again only after the reply, a cancellation or a failed post, which
  // limits the look-up to one at a time.
  if (m_vornexManager || m_vornexRequest) return kBusy;
  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientMgr> manager = SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientMgr>::Adopt(
      SE_HTTP_CLIENT::ISE_HttpClientMgr::GetInstance(m_host.SE_HttpLayer()));
  if (!manager) return kFail;
  CSE_UAL_Desc8 host;
  CSE_UAL_Desc8 path;
  CSE_UAL_Desc8 method;
  if (SE::SE_Failed(ISE_ConfigService::GetURLInfo(m_host.SE_GetConfigService(), "connection", "tb-vornex-discovery-url", host,
                                                  path, method))) {
    // Without a configured address all three parts are replaced together, so nothing left by the
    // failed read is mixed in.
    host = "http://";
    host += SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::LookupHost);
    path = kVornexPath;
    method = "GET";
  }
  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientReqEx> request = SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientReqEx>::Adopt(
      SE_HTTP_CLIENT::ISE_HttpClientReqEx::GetInstance(manager.Get(), 0, host, path, method, this, CSE_UAL_Desc8(""),
                                                       0xFFFFFFFFu, 0xFFFFFFFFu, 0));
  if (!request) return kFail;
  // Held before it is posted: the reply may come before PostRequest returns.
  m_vornexManager = manager;
  m_vornexRequest = request;
  if (SE::SE_Failed(manager->PostRequest(request.Get()))) {
    // Nothing will be notified: the look-up is over.
    m_vornexRequest.Reset();
    m_vornexManager.Reset();
    return kFail;
  }
  return kOk;
}

// Takes no lock, so it may run while SE_DiscoverVornexBoxes is still inside PostRequest. The
// request pointer serves OnVornexReply for comparison, not for access.
void CPlayerLists::OnNotify(SE_HTTP_CLIENT::ISE_HttpClientReq* request) {
  if (m_host.SE_PlayerClosing()) return;
  m_host.SE_PostToEngine(SE_PlayerMsg::VornexReply, 0, request);
}

void CPlayerLists::OnVornexReply(void* pointer) {
  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientReqEx> request;
  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientMgr> manager;
  {
    SE_OSAL::SE_LockGuard g(m_vornexLock);
    // The posted pointer went through void* as an ISE_HttpClientReq, so the held request is cast
    // to that same base before the addresses are compared.
    if (!m_vornexRequest ||
        static_cast<SE_HTTP_CLIENT::ISE_HttpClientReq*>(m_vornexRequest.Get()) != static_cast<SE_HTTP_CLIENT::ISE_HttpClientReq*>(pointer))
      return;  // a reply of a look-up that was given up
    // Emptying the members before the reply is handled allows the event sink to start another
    // look-up from within its callback.
    request = std::move(m_vornexRequest);
    manager = std::move(m_vornexManager);
  }
  HandleVornexDiscovery(request.Get());
  request.Reset();
  manager.Reset();
}

void CPlayerLists::HandleVornexDiscovery(SE_HTTP_CLIENT::ISE_HttpClientReq* request) {
  // Stays kFail when the request failed or brought no response. A response that is not a device
  // list gives kOk with a null list, and an empty one gives kOk with an empty list.
  SE_Result result = kFail;
  SE_Ref<CBoxList> list;
  if (request && !SE::SE_Failed(request->GetResult())) {
    SE_Ref<ISE_KeyValueSet> response = SE_Ref<ISE_KeyValueSet>::Adopt(request->GetResponse());
    if (response) {
      result = kOk;
      list.Attach(BuildVornexList(response.Get()));
    }
  }
  if (SE_Ref<SE::ISE_Events> events = m_host.SE_EventSink()) events->OnVornexDiscoveryComplete(result, list.Get());
}

// Whether the reply is a list of devices. The key-value set calls an object a list too (by its members), so a
// device list is one with elements, or one with nothing at all (the empty list "[]").
bool IsDeviceList(const ISE_KeyValueSet* response) {
  // An object such as {"a":1} counts as a list here but has no elements, so it is turned down.
  if (response->IsList()) return !response->IsEmpty();
  // The type test keeps a plain text reply, which has no elements either, from passing as an empty
  // list.
  return response->Size() == 0 && response->GetType() != KEY_VALUE_BASE_TEXT;
}

CBoxList* CPlayerLists::BuildVornexList(ISE_KeyValueSet* response) {
  if (!response || !IsDeviceList(response)) return nullptr;
  SE_Ref<CBoxList> list = SE_Ref<CBoxList>::Adopt(CBoxList::SE_CreateInstance());
  if (!list) return nullptr;
  const uint32_t count = response->Size();
  for (uint32_t i = 0; i < count; ++i) {
    SE_Ref<ISE_KeyValueSet> element = SE_Ref<ISE_KeyValueSet>::Adopt(response->Get(i));
    CSE_KeyValueSet* keyed = element ? CSE_KeyValueSet::FromInterface(element.Get()) : nullptr;
    // The key table must be registered before ParseBoxKeyValueSet, whose look-ups go by index. An
    // element that is not usable is skipped and the rest of the reply is still read.
    if (!keyed || SE::SE_Failed(keyed->SetLocalKeyDetails(kVornexKeys, kVornexKeyCount))) continue;
    SE_Ref<CTBProps> record = SE_Ref<CTBProps>::Adopt(CTBProps::SE_CreateInstance());
    if (!record) continue;
    ParseBoxKeyValueSet(element.Get(), record.Get());
    if (SE::SE_Succeeded(list->AddBox(record.Get()))) record.Detach();  // the list holds it now
  }
  return list.Detach();
}

// Each property is read by itself, so a missing key leaves that property unset and the others are
// still filled.
void CPlayerLists::ParseBoxKeyValueSet(const ISE_KeyValueSet* element, CTBProps* record) {
  if (!element || !record) return;
  CSE_UAL_Desc8 text;
  if (SE::SE_Succeeded(element->GetKeyValue(VKey::FinderId, text)) && text.Length() > 0) {
    SE_Ref<ISE_SMData> bytes;
    // The finder id arrives as text and is stored as bytes. If the conversion fails the record has
    // no finder id.
    if (SE::SE_Succeeded(ISE_SMData::SE_SMNewData(bytes.Out())) && bytes &&
        SE::SE_Succeeded(SE_UAL::ISE_UAL_Utils::SE_ConvertStrtoByteArray(text, bytes.Get())))
      record->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(bytes.Get()));
  }
  // The buffer is shared by all the text keys and is cleared before each reuse, so one key's text
  // cannot turn up under another.
  text = "";
  if (SE::SE_Succeeded(element->GetKeyValue(VKey::LanIp, text)))
    record->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16(text.Data() ? text.Data() : "")));
  uint32_t port = 0;
  if (SE::SE_Succeeded(element->GetKeyValue(VKey::Port, port)))
    record->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(port));
  text = "";
  if (SE::SE_Succeeded(element->GetKeyValue(VKey::Name, text)))
    record->SE_SetProperty(SE::SE_BoxProp::Name, CSE_SMValue(CSE_UAL_Desc16(text.Data() ? text.Data() : "")));
  text = "";
  // The text is read as hexadecimal, so "1a2b" becomes 6699. Empty text is left out, since it
  // would otherwise be stored as 0.
  if (SE::SE_Succeeded(element->GetKeyValue(VKey::ProductSignature, text)) && text.Length() > 0)
    record->SE_SetProperty(SE::SE_BoxProp::ProductCode,
                           CSE_SMValue(static_cast<uint32_t>(CSE_UAL_Desc8::SE_Strtol(text.Data(), nullptr, 16))), 1);
  text = "";
  if (SE::SE_Succeeded(element->GetKeyValue(VKey::LastUpdated, text)))
    record->SE_SetProperty(SE::SE_BoxProp::LastAccess, CSE_SMValue(CSE_UAL_Desc16(text.Data() ? text.Data() : "")), 1);
}

// ---- the engine thread's messages ----

bool CPlayerLists::OnMessage(const SE::SMailBoxMessage& m) {
  // The account's answer is handled here on the engine thread, where discovery completions run
  // too, so the two halves never test each other's complete flags at the same moment.
  switch (m.messageId) {
    case SE_PlayerMsg::AccountListReady: OnAccountListReady(); return true;
    case SE_PlayerMsg::DirectoryReady: OnDirectoryReady(); return true;
    case SE_PlayerMsg::DiscoverLocal: OnDeferredDiscovery(m.value); return true;
    case SE_PlayerMsg::VornexReply: OnVornexReply(m.pointer); return true;
    default: return false;
  }
}
