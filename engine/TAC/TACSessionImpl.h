// CSE_TACSessionEx: the account session (see TACSession.h for what callers see).
//
// Data flow: a public operation makes sure its connection exists (the accounts connection, secure, for
// everything but the master list; the services connection, plain HTTP, for the master list), asks a helper
// (login, device list, channel lists) to build the request from a configured resource, adds the headers
// ("Authorization: Basic base64(ticket:)" on the accounts connection except for login and logout,
// "If-None-Match" with the cached ETag for the list requests) and queues it through SendHTTPRequest, which
// records it in the request list. The reply handler (TACHttpResponse.h) finds the record again on the
// connection's thread and reports through the listener.
//
// Threads and locks. Public operations run on their callers' threads (main, engine); replies on the two
// connection threads. Locks, in the order they may be taken: the request lock (request list), then the
// re-login lock (re-login flag) and the failed-queue lock (held-back requests); the state lock guards the
// texts (ticket, authorization value, credentials, ids, ETags) and the connection pointers and is taken
// last, never while calling out. The collection lock guards find-then-change steps on the device list and
// the favourite-list array; only the lists' own locks are taken inside it. The status word is atomic. The
// listener is called with no lock held.
//
// Secrets: the password, the ticket and the authorization value are never logged.
//
// Owners and life. The factory hands out a handle (CSE_TACSessionHandle below), which every owner holds and
// which forwards each operation to the session. Both connections hold the session itself through its life
// link (SE_WeakLink) for the whole of each call into the reply handler. So:
// - an owner that lets go of the last handle while a completion is reported to it (inside the listener
//   call, on the connection's thread) closes the session there, and the completion still finishes its own
//   work on a whole session; the session ends on that thread once the call has returned;
// - an owner that lets go of the last handle on another thread returns only when no callback of the
//   session runs any more, so its listener may go right after (the listener must outlive the handles).
// Closing (Close) cuts the life link and the listener (no callback starts, the listener hears nothing more),
// cancels the requests in flight (so a held-open reply does not keep a worker busy) and closes both
// connections, which waits for a callback in progress on a connection unless it is the calling thread's
// own. The session's destructor closes it as well (a session that never had a handle) and releases the rest.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Config/ConfigService.h"
#include "HTTP/Http.h"
#include "OSAL/Lock.h"
#include "SM/WeakLink.h"
#include "TAC/TACSession.h"
#include "UAL/List.h"

class CSE_TACLogin;
class CSE_TACCache;
class CSE_TACBoxOps;
class CSE_TACChListsOps;
class CSE_TACHttpResponse;
class CSE_TACChannelList;
struct STACRequest;

// The session's listener as its helpers see it: forwards every call to the owner's listener until the
// session is closed, and nothing from then on.
class CSE_TACListenerGate final : public SE::ISE_TACListener {
 public:
  explicit CSE_TACListenerGate(SE::ISE_TACListener* listener) : m_listener(listener) {}
  void Close() { m_closed.store(true); }

  void OnTACRequestComplete(SE::ETACOperationType operation, SE::SE_Result result, uint8_t final,
                            void* data) override {
    if (SE::ISE_TACListener* l = Open()) l->OnTACRequestComplete(operation, result, final, data);
  }
  void OnTACBoxListComplete(SE_UAL::ISE_UAL_List* devices, SE::SE_Result result, uint8_t fresh) override {
    if (SE::ISE_TACListener* l = Open()) l->OnTACBoxListComplete(devices, result, fresh);
  }
  void OnTACFavUpdateComplete(CSE_UAL_Desc8& listId, ISE_SMPropSet* channel, SE::ETACUpdateType type,
                              SE::SE_Result result) override {
    if (SE::ISE_TACListener* l = Open()) l->OnTACFavUpdateComplete(listId, channel, type, result);
  }
  void OnGetChannelsComplete(SE::ISE_TACChannelList* list, SE::ETACChannelListType kind, SE::SE_Result result,
                             uint8_t fresh) override {
    if (SE::ISE_TACListener* l = Open()) l->OnGetChannelsComplete(list, kind, result, fresh);
  }
  void OnUpdateLogInStatus(uint8_t status) override {
    if (SE::ISE_TACListener* l = Open()) l->OnUpdateLogInStatus(status);
  }

 private:
  SE::ISE_TACListener* Open() const { return m_closed.load() ? nullptr : m_listener; }

  SE::ISE_TACListener* m_listener;  // not counted, may be null
  std::atomic<bool> m_closed{false};
};

class CSE_TACSessionEx : public SE::ISE_TACSessionEx {
 public:
  // Total and connect time-outs of every account request.
  static constexpr int32_t kTotalTimeoutMs = 30000;
  static constexpr int32_t kConnectTimeoutMs = 10000;

  CSE_TACSessionEx(SE::ISE_TACListener* listener, SE_HTTP::SE_HttpManagerSlot& http);
  // Creates the lists, locks and helpers: true when all exist.
  bool Init();

  // ---- ISE_BaseEx / ISE_SMPropSet
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  // ---- ISE_TACSession
  SE::SE_Result SE_Login(const CSE_UAL_Desc8& context, const CSE_UAL_Desc8& policy, const CSE_UAL_Desc8& email,
                         const CSE_UAL_Desc8& password, const CSE_UAL_Desc8* ticket,
                         const CSE_UAL_Desc8* memberId) override;
  SE::SE_Result SE_Login(const CSE_UAL_Desc16& context, const CSE_UAL_Desc16& policy, const CSE_UAL_Desc16& email,
                         const CSE_UAL_Desc16& password, const CSE_UAL_Desc16* ticket,
                         const CSE_UAL_Desc16* memberId) override;
  SE::SE_Result SE_GetMemberInfo(ISE_SMPropSet** out) const override;
  SE::SE_Result SE_Logout() override;
  SE::SE_Result SE_UpdateTACBox(const SE::ISE_TB_BoxProps& box, const SE::ETACUpdateType& type,
                                uint8_t notify) override;
  SE::SE_Result SE_GetChannels(const SE::ETACChannelListType& kind, const SE::_tsFavConfigInfo* context) override;
  SE::SE_Result SE_GetNextFavoriteList(const CSE_UAL_Desc8& listId, SE::ISE_TACChannelList** out) const override;
  SE::SE_Result SE_UpdateFavorite(const CSE_UAL_Desc8& listId, const CSE_UAL_Desc8& favoriteId,
                                  const ISE_SMPropSet* channel, const SE::ETACUpdateType& type,
                                  const SE::_tsFavConfigInfo* context) override;
  SE::SE_Result SE_UpdateFavoriteList(const CSE_UAL_Desc8& listId, const ISE_SMPropSet** channels,
                                      const int32_t& count, const SE::_tsFavConfigInfo* context) override;

  // ---- ISE_TACSessionEx
  SE::SE_Result GetTACBoxList(const uint32_t& unused) override;
  SE::SE_Result SE_Initialize(const _SE_ConfigData& config) override;
  SE::SE_Result SE_GetStatus(const SE::ETACOperationType& operation, uint32_t& status, uint8_t& flag) const override;
  SE::SE_Result SE_PurgeCachedData(const int32_t& mask) override;

  // Closes the session (see the header comment); once only, later calls do nothing. Called by the last
  // handle and by the destructor; on any thread, also a connection's inside a callback.
  void Close();
  // Whether Close has begun.
  bool Closed() const;

  // ---- used by the helpers and the reply handler
  // Sends the member-profile request (operation 4).
  SE::SE_Result SE_GetMemberInfo();
  // Stores status | flag << 7 in the byte of operation 1, 3, 8 or 9; other operations are ignored.
  void SE_SetStatus(SE::ETACOperationType operation, uint32_t status, uint8_t flag);
  // Records and queues a request (see the transport rules in TACSession.cpp). Takes over the creator's
  // reference of request, and the heap texts extraText and listId, whatever the result. 0 when queued or
  // held back.
  SE::SE_Result SendHTTPRequest(SE_HTTP::ISE_HttpConnection* connection, SE_Ref<SE_HTTP::ISE_HttpRequest> request,
                                const SE::ETACOperationType& operation, const uint8_t& cached,
                                std::unique_ptr<CSE_UAL_Desc8> extraText, ISE_SMPropSet* set,
                                std::unique_ptr<CSE_UAL_Desc8> listId, ISE_SMData* replyBytes,
                                const uint8_t& notify);
  // The record of request with a reference for the caller and its index, or null. With completing 1 the
  // record is marked as being handled (in the same step), so that a re-login does not take it away.
  STACRequest* GetTACRequest(SE_HTTP::ISE_HttpRequest* request, int32_t& index, uint8_t completing = 0);
  // Takes the entry at index out of the request list (-1: the last) without releasing it.
  void RemoveTACRequest(int32_t index);
  // Takes record out of the request list (wherever it now stands) and returns the list's reference;
  // empty when it was not there.
  SE_Ref<STACRequest> RemoveTACRequest(STACRequest* record);
  // Number of records in flight, and held back during a re-login.
  uint32_t RequestCount() const;
  uint32_t FailedRequestCount() const;
  // The reply cache with a reference for the caller, or null.
  CSE_TACCache* GetTACCache() const;
  // Rebuilds the authorization value from the ticket (kept as it was when encoding fails).
  void SetBase64TicketID();

  // Re-login: sets the flag and moves every request in flight (cancelled) to the failed-request queue.
  void PopulateFailedRequestQueue();
  void CancelPendingReqAndAddtoFailedReqQ();
  // The record at index of the failed-request queue (no reference added), or null.
  STACRequest* GetFailedRequest(uint32_t index) const;
  // Sends every held-back request again with the new authorization value; clears nothing itself. A
  // request that cannot be sent again stays queued.
  SE::SE_Result ResendFailedRequests();
  // Ends a re-login under the request lock, so that no request can be held back after it: clears the
  // flag and, with resend 1, sends every held-back request again with the new authorization value. The
  // records not sent (every one with resend 0) are moved to left, one reference each, for the caller to
  // report.
  void FinishRelogin(uint8_t resend, std::vector<SE_Ref<STACRequest>>& left);
  uint8_t IsReloginPending() const;
  void SetReloginPending(uint8_t pending);
  // Sets the login status to 1 unless it already is: true when the caller is the one to send the login
  // (two replies answered 403 at once start one login).
  bool MarkLoginSent();

  // The connection an operation uses (no reference added; null before first use).
  SE_HTTP::ISE_HttpConnection* ConnectionFor(SE::ETACOperationType operation) const;
  // HTTP requests in flight with their connections, one reference on each request.
  using InFlightList = std::vector<std::pair<SE_HTTP::ISE_HttpConnection*, SE_Ref<SE_HTTP::ISE_HttpRequest>>>;
  // Appends the request of every record of records (under the request lock).
  void TakeInFlight(SE_UAL::ISE_UAL_List* records, InFlightList& out) const;
  // Cancels each (with no lock of ours held: a cancel waits for a running reply callback of its request,
  // which takes the request lock) and gives its reference back.
  static void CancelInFlight(InFlightList& requests);

  // Texts, copied under the state lock.
  CSE_UAL_Desc8 Ticket() const;
  CSE_UAL_Desc8 Authorization() const;
  CSE_UAL_Desc8 MemberId() const;
  CSE_UAL_Desc8 Email() const;
  CSE_UAL_Desc8 Password() const;
  CSE_UAL_Desc8 Context() const;
  CSE_UAL_Desc8 PolicyCode() const;
  CSE_UAL_Desc8 FinderId() const;
  CSE_UAL_Desc8 LineupId() const;
  CSE_UAL_Desc8 InputTypeName() const;
  CSE_UAL_Desc8 CountryCode() const;
  CSE_UAL_Desc8 AccountsBase() const;
  CSE_UAL_Desc8 ServicesBase() const;
  void SetTicket(const CSE_UAL_Desc8& ticket);
  void SetMemberId(const CSE_UAL_Desc8& memberId);
  // ETag of the list reply of operation 3, 8 or 9.
  void SetETag(SE::ETACOperationType operation, const CSE_UAL_Desc8& etag);
  CSE_UAL_Desc8 ETag(SE::ETACOperationType operation) const;

  ISE_ConfigService* ConfigService() const { return m_pConfigService.Get(); }
  SE::ISE_TACListener* Listener() const { return m_pListener; }
  CSE_TACLogin* LoginHelper() const { return m_pLogin.get(); }
  CSE_TACBoxOps* BoxOps() const { return m_pBoxOps.get(); }
  CSE_TACChListsOps* ChListsOps() const { return m_pChListsOps.get(); }
  // The profile set held by the login helper, no reference added.
  ISE_SMPropSet* GetMemberInfo() const;

  // Collections: what the service last said, kept in step with each successful update. The lists lock
  // themselves for each single operation; the find-then-change operations below hold the collection lock
  // so that a device or list found is not released underneath them. No listener is called from here.
  SE_UAL::ISE_UAL_List* BoxList() const { return m_pBoxList.Get(); }          // SE::ISE_TB_BoxProps*
  SE_UAL::ISE_UAL_List* FavListArray() const { return m_pFavListArray.Get(); }  // CSE_TACChannelList*
  // Replaces the master list, respectively the pending channel list (the session takes over the caller's
  // reference).
  void SetMasterList(CSE_TACChannelList* list);
  void SetChannelList(CSE_TACChannelList* list);
  // The master list with a reference for the caller, or null; whether there is one.
  CSE_TACChannelList* TakeMasterList() const;
  bool HasMasterList() const;
  // 1 and the index of the first device whose 214 equals device's; else 0 and -1.
  uint8_t FindTACBox(ISE_SMPropSet* device, int32_t& index) const;
  // Removes (and releases) the device with device's 214.
  void RemoveBoxFromList(ISE_SMPropSet* device);
  // After a successful edit: the stored device with device's 214 takes device's properties and moves to
  // the front. 0xa0000; 0x800a0001 for a null device, no list, or no such device.
  SE::SE_Result EditBox(ISE_SMPropSet* device);
  void CleanupBoxList();
  // 1 and the first favourite list whose 501 equals listId read as a decimal number (a reference for the
  // caller in *list); else 0.
  uint8_t FindFavoriteList(const CSE_UAL_Desc8& listId, CSE_TACChannelList** list) const;
  // After a successful move: the list's channels follow the moved channel (CSE_TACChannelList::Reorder).
  void ReorderFavorites(const CSE_UAL_Desc8& listId, ISE_SMPropSet* channel);
  // After a successful delete: the first channel with channel's station entry id (507) leaves the list,
  // the positions after it close the gap.
  void RemoveFavFromList(const CSE_UAL_Desc8& listId, ISE_SMPropSet* channel);
  // After a successful add: channel joins the list at its position (the list takes over the caller's
  // reference on success). 0xa0007, AddChannel's failure, or 0x800a0001 (null argument, no such list).
  SE::SE_Result SE_AddNewFav(ISE_SMPropSet* channel, const CSE_UAL_Desc8& listId);
  // After a successful replace: the record's list takes the pending channels. 0xa0000; 0x800a0001 (no
  // list id, no such list).
  SE::SE_Result SE_AddNewFavList(const STACRequest* record);
  // The favourite list at index with a reference for the caller: 0xa0004; 0xa000a when there are none;
  // 0x800a0001 for a null out, no array or no list at index.
  SE::SE_Result GetFavChannelList(uint32_t index, SE::ISE_TACChannelList** out) const;
  void CleanupFavListArray();
  // Copies every property that source enumerates and can give onto target.
  static void CopyPropSet(ISE_SMPropSet* target, ISE_SMPropSet* source);

 protected:
  ~CSE_TACSessionEx() override;

 private:
  // Runs send with the operation's status set to 1 (request sent) beforehand, restored when it fails; 0
  // or send's failure.
  SE::SE_Result SendTracked(SE::ETACOperationType operation, const std::function<SE::SE_Result()>& send);
  // Makes the operation's connection when it does not exist yet: it, or null.
  SE_HTTP::ISE_HttpConnection* EnsureConnection(SE::ETACOperationType operation);
  // Adds a header when both texts are non-empty.
  static void AddHeader(SE_HTTP::ISE_HttpRequest* request, const char* name, const CSE_UAL_Desc8& value);
  void AddAuthorization(SE_HTTP::ISE_HttpRequest* request) const;
  // Reads the cached ETag of a list operation into the session and adds "If-None-Match" when not empty.
  void AddIfNoneMatch(SE::ETACOperationType operation, SE_HTTP::ISE_HttpRequest* request);
  void ApplyFavContext(const SE::_tsFavConfigInfo* context);
  SE::SE_Result SE_UpdateFavoriteInt(const CSE_UAL_Desc8& listId, const SE::ETACUpdateType& type,
                                     const ISE_SMPropSet* channel, const ISE_SMPropSet** channels,
                                     const int32_t& count, const SE::_tsFavConfigInfo* context);
  CSE_UAL_Desc8 Read(const CSE_UAL_Desc8& field) const;
  void Write(CSE_UAL_Desc8& field, const CSE_UAL_Desc8& value);
  void ReplaceCache(const CSE_UAL_Desc8& directory);
  // The settable properties, one row each (see TACSession.cpp).
  struct SPropRow;
  static const SPropRow kPropRows[];
  // Sends the queued records again; those not sent go to left, or back to the queue without left. Request
  // and failed-queue locks held by the caller.
  SE::SE_Result ResendLocked(std::vector<SE_Ref<STACRequest>>* left);
  int32_t FindBoxLocked(ISE_SMPropSet* device) const;

  CSE_UAL_Desc8 m_accountsBase;
  CSE_UAL_Desc8 m_servicesBase;
  SE_Ref<SE_UAL::ISE_UAL_List> m_pRequestList;  // STACRequest*, one reference each
  CSE_UAL_Desc8 m_ticket;
  CSE_UAL_Desc8 m_authorization;
  CSE_UAL_Desc8 m_memberId;
  CSE_UAL_Desc8 m_finderId;
  CSE_UAL_Desc8 m_lineupId;
  CSE_UAL_Desc8 m_inputTypeName;
  CSE_UAL_Desc8 m_countryCode;
  CSE_UAL_Desc8 m_email;
  CSE_UAL_Desc8 m_password;
  CSE_UAL_Desc8 m_context;
  CSE_UAL_Desc8 m_policyCode;
  CSE_UAL_Desc8 m_boxListETag;
  CSE_UAL_Desc8 m_favoritesETag;
  CSE_UAL_Desc8 m_masterListETag;
  CSE_TACListenerGate m_listenerGate;
  SE::ISE_TACListener* m_pListener;  // the gate when there is a listener, else null
  bool m_closed = false;             // guarded by the state lock
  SE_Ref<SE_HTTP::ISE_HttpConnection> m_pAccountsConn;  // secure kind
  SE_Ref<SE_HTTP::ISE_HttpConnection> m_pServicesConn;  // plain kind
  SE_Ref<SE_UAL::ISE_UAL_List> m_pBoxList;              // SE::ISE_TB_BoxProps*, one reference each
  SE_Ref<SE_UAL::ISE_UAL_List> m_pFavListArray;         // CSE_TACChannelList*, one reference each
  SE_Ref<CSE_TACChannelList> m_pMasterList;
  std::atomic<uint8_t> m_reloginPending{0};             // also read and written under the re-login lock
  SE_Ref<SE_UAL::ISE_UAL_List> m_pFailedRequests;       // STACRequest*, one reference each
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pRequestLock;
  SE_Ref<CSE_TACChannelList> m_pPendingChannelList;
  SE_Ref<ISE_ConfigService> m_pConfigService;
  std::atomic<uint32_t> m_status{0};
  std::unique_ptr<CSE_TACLogin> m_pLogin;
  SE_Ref<CSE_TACCache> m_pCache;  // guarded by the state lock
  std::unique_ptr<CSE_TACBoxOps> m_pBoxOps;
  std::unique_ptr<CSE_TACChListsOps> m_pChListsOps;
  std::unique_ptr<CSE_TACHttpResponse> m_pResponse;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pReloginLock;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pFailedQueueLock;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pStateLock;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pCollectionLock;  // find-then-change on the device list and list array
  SE_Ref<SE_WeakLink> m_life;  // the connections hold the session through it across each callback
  uint32_t m_httpInitCount = 0;
  SE_HTTP::SE_HttpManagerSlot* m_http;  // where the HTTP layer it starts and talks over lives
};

// What the factory hands out and the session's owners hold: one reference on the session, every operation
// forwarded to it, and the session closed when the last reference to the handle goes (see the header
// comment). Completions hold the session, never the handle.
class CSE_TACSessionHandle final : public SE::ISE_TACSessionEx {
 public:
  // The session behind a handle made by the factory (no reference added), or null for any other object.
  static CSE_TACSessionEx* SessionOf(SE::ISE_TACSession* handle);

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;
  SE::SE_Result SE_Login(const CSE_UAL_Desc8& context, const CSE_UAL_Desc8& policy, const CSE_UAL_Desc8& email,
                         const CSE_UAL_Desc8& password, const CSE_UAL_Desc8* ticket,
                         const CSE_UAL_Desc8* memberId) override;
  SE::SE_Result SE_Login(const CSE_UAL_Desc16& context, const CSE_UAL_Desc16& policy, const CSE_UAL_Desc16& email,
                         const CSE_UAL_Desc16& password, const CSE_UAL_Desc16* ticket,
                         const CSE_UAL_Desc16* memberId) override;
  SE::SE_Result SE_GetMemberInfo(ISE_SMPropSet** out) const override;
  SE::SE_Result SE_Logout() override;
  SE::SE_Result SE_UpdateTACBox(const SE::ISE_TB_BoxProps& box, const SE::ETACUpdateType& type,
                                uint8_t notify) override;
  SE::SE_Result SE_GetChannels(const SE::ETACChannelListType& kind, const SE::_tsFavConfigInfo* context) override;
  SE::SE_Result SE_GetNextFavoriteList(const CSE_UAL_Desc8& listId, SE::ISE_TACChannelList** out) const override;
  SE::SE_Result SE_UpdateFavorite(const CSE_UAL_Desc8& listId, const CSE_UAL_Desc8& favoriteId,
                                  const ISE_SMPropSet* channel, const SE::ETACUpdateType& type,
                                  const SE::_tsFavConfigInfo* context) override;
  SE::SE_Result SE_UpdateFavoriteList(const CSE_UAL_Desc8& listId, const ISE_SMPropSet** channels,
                                      const int32_t& count, const SE::_tsFavConfigInfo* context) override;
  SE::SE_Result GetTACBoxList(const uint32_t& unused) override;
  SE::SE_Result SE_Initialize(const _SE_ConfigData& config) override;
  SE::SE_Result SE_GetStatus(const SE::ETACOperationType& operation, uint32_t& status, uint8_t& flag) const override;
  SE::SE_Result SE_PurgeCachedData(const int32_t& mask) override;

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_TACSessionHandle(SE_Ref<CSE_TACSessionEx> session) : m_pSession(std::move(session)) {}
  // Closes the session, then gives back the handle's reference on it.
  ~CSE_TACSessionHandle() override;

  SE_Ref<CSE_TACSessionEx> m_pSession;
};
