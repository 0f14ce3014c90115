/*
 * Creates the guide manager, keeps submitted queries in order and lends them the search request,
 * disk cache and channel lists they share. A submitted query is posted a start message and waits
 * in the running list; its own calls to UpdateQueryStatus later move it on or release it. Moving a
 * query between lists moves the reference the list held, so each path either hands that reference
 * on or drops it. SE_Init must supply a listener before SE_CreateQuery gives out queries. Objects
 * whose release may run other code are mostly moved into locals and let go after the lock.
 */
#include "EPG/EPGQueryManager.h"

#include <vector>

#include "Config/ConfigService.h"
#include "Engine/EngineContext.h"
#include "EPG/EPGQuery.h"
#include "EPG/EPGResults.h"

namespace SE {

ISE_EPGQueryManagerEx* ISE_EPGQueryManagerEx::SE_CreateManager(const _SE_ConfigData& config, ISE_MailBox* mailbox) {
  return SE_CreateManager(config, mailbox, CSE_EngineContext::Default());
}

ISE_EPGQueryManagerEx* ISE_EPGQueryManagerEx::SE_CreateManager(const _SE_ConfigData& config, ISE_MailBox* mailbox,
                                                               CSE_EngineContext& context) {
  // Without a mailbox no guide message could be delivered, so creation gives null before anything
  // is started.
  if (!mailbox) return nullptr;
  return SE_MakeInit<CSE_EPGQueryManager>([&](CSE_EPGQueryManager* m) { return m->Init(config, mailbox); },
                                          context.GuideCacheSlot(), context.HttpManagerSlot())
      .Detach();
}

}  // namespace SE

namespace {

using QueryRefs = std::vector<SE_Ref<CSE_EPGQuery>>;

// Takes every query out of list, handing its reference to out.
void TakeAll(SE_UAL::ISE_UAL_List* list, QueryRefs& out) {
  // Removal by index hands back the entry with the list's reference, and null once the list is
  // empty, which ends the loop. Adopt takes that reference over without adding another.
  while (auto q = SE_Ref<CSE_EPGQuery>::Adopt(static_cast<CSE_EPGQuery*>(list->SE_Remove(0u))))
    out.push_back(std::move(q));
}

}  // namespace

bool CSE_EPGQueryManager::Init(const _SE_ConfigData& config, SE::ISE_MailBox* mailbox) {
  SE_HTTP::SE_InitHTTPData http;
  SE_FillHttpInitData(config.m_flags, config.m_httpData, http);
  // The outcome is kept only so the destructor undoes what was started; a failed HTTP start does
  // not fail Init.
  m_httpUp = SE_HTTP::ISE_HttpManager::SE_HttpInitialize(*m_http, http) == SE_HTTP::SE_HTTP_OK;
  m_pNotifier.Attach(CSE_EPGNotifier::SE_Create(this, mailbox));
  // The global index of the disk cache; a cache that cannot be used leaves the guide working without it.
  CSE_EPGCache::SE_Init(*m_cacheSlot, config);
  m_cacheUp = true;
  m_pLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_dataDirectory = config.m_httpData.m_dataDirectory;
  // Cache paths can then be built by plain appending: "/data/epg" becomes "/data/epg/" and
  // "/data/epg/" stays as it is. An empty directory stays empty, since a lone "/" would point at
  // the root.
  if (m_dataDirectory.Length() != 0 && m_dataDirectory.Data()[m_dataDirectory.Length() - 1] != '/')
    m_dataDirectory += "/";
  // With no configuration service the host and path stay empty and the port keeps its initial -1.
  if (ISE_ConfigService* service = config.m_configService) {
    const CSE_UAL_Desc8 set("epg"), content("content");
    CSE_UAL_Desc8 port("");
    ISE_ConfigService::GetResourceInfo(service, set, CSE_UAL_Desc8("hostname"), content, m_searchHost);
    ISE_ConfigService::GetResourceInfo(service, set, CSE_UAL_Desc8("port"), content, port);
    ISE_ConfigService::GetResourceInfo(service, set, CSE_UAL_Desc8("urlresource"), content, m_searchPath);
    m_searchPort = static_cast<int16_t>(port.SE_Atoi());
  }
  m_pRunning.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_pCancelled.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_pPrefetch.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  // Only the notifier, the lock and the three lists are required, because the other methods use
  // them without a null check.
  return m_pNotifier && m_pLock && m_pRunning && m_pCancelled && m_pPrefetch;
}

// Teardown runs from users to what they use: the notifier is told first, since queries hold
// references to it and can outlive the manager, then the request, the cache object and the queries
// go, and the cache's shared state and the HTTP layer come last. The null checks and the two flags
// let it also run on a manager whose Init failed.
CSE_EPGQueryManager::~CSE_EPGQueryManager() {
  if (m_pNotifier) m_pNotifier->SE_ForgetManager();
  if (m_pRequest) {
    m_pRequest->SE_Exit();
    m_pRequest.Reset();
  }
  m_pCache.Reset();
  QueryRefs queries;
  for (SE_Ref<SE_UAL::ISE_UAL_List>* list : {&m_pRunning, &m_pPrefetch, &m_pCancelled}) {
    if (!*list) continue;
    TakeAll(list->Get(), queries);
    list->Reset();
  }
  queries.clear();
  m_pFavourites.Reset();
  m_pMaster.Reset();
  m_pNotifier.Reset();
  m_pLock.Reset();
  if (m_cacheUp) CSE_EPGCache::SE_Exit(*m_cacheSlot);
  if (m_httpUp) SE_HTTP::ISE_HttpManager::SE_HttpUninitialize(*m_http);
}

// ---- the user interface's operations -------------------------------------------------------------------

int32_t CSE_EPGQueryManager::SE_Init(const SE::_SE_EPGInitParams* params) {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  // A second call fails while a listener is set, so the listener, fields and limits stay as first
  // given for the manager's life.
  if (!held || !params || !params->listener || m_pListener) return SE::SE_EPG_FAIL;
  m_pListener = params->listener;
  CSE_EPGHTTPRequest::SE_SetEPGReqFlds(params, m_fields, m_limits);
  return SE::SE_EPG_OK;
}

// Replaces both channel lists on each call, but drops queries and cache only when the headend id
// differs. Calling it again with the same id and a new favourite list leaves the running query at
// work.
int32_t CSE_EPGQueryManager::SE_UpdateTACDetails(const CSE_UAL_Desc16& headend, SE::ISE_TACChannelList* favourites,
                                                 SE::ISE_TACChannelList* master) {
  CSE_UAL_Desc8 id("");
  SE_ConvertDesc16ToDescr8(headend, id);
  // These locals are declared outside the locked block so that the old queries, cache and lists
  // are released only after the lock is gone.
  SE_Ref<CSE_EPGQuery> running;
  QueryRefs dropped;
  SE_Ref<CSE_EPGCache> oldCache;
  SE_Ref<SE::ISE_TACChannelList> oldFavourites, oldMaster;
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    if (!held) return SE::SE_EPG_FAIL;
    if (!(id == m_headend)) {
      m_headend = id;
      auto* first = static_cast<CSE_EPGQuery*>((*m_pRunning)[0]);
      if (!first) first = static_cast<CSE_EPGQuery*>((*m_pPrefetch)[0]);
      // Takes a reference of its own, because TakeAll next empties the list that kept this query
      // alive.
      running = SE_Ref<CSE_EPGQuery>(first);
      TakeAll(m_pRunning.Get(), dropped);
      TakeAll(m_pPrefetch.Get(), dropped);
      // The next query opens the cache of the new headend.
      oldCache = std::move(m_pCache);
    }
    oldFavourites = std::move(m_pFavourites);
    oldMaster = std::move(m_pMaster);
    m_pFavourites = SE_Ref<SE::ISE_TACChannelList>(favourites);
    m_pMaster = SE_Ref<SE::ISE_TACChannelList>(master);
  }
  // The running query is cancelled after the manager's lock is released: the query takes its own lock,
  // and a completing query takes the manager's lock after its own.
  if (running) {
    // The silent flag must be set before the cancel, or the listener would hear of a cancellation
    // it did not ask for.
    running->SE_SetSilentCancel();
    running->SE_Pause(0);
  }
  return SE::SE_EPG_OK;
}

// Gives null until SE_Init has set a listener. The new query is in no list yet; it belongs to the
// caller until SE_ProcessQuery adds the list's own reference.
SE::ISE_EPGQuery* CSE_EPGQueryManager::SE_CreateQuery() {
  SE::ISE_EPGListener* listener = nullptr;
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    listener = m_pListener;
  }
  if (!listener) return nullptr;
  return CSE_EPGQuery::SE_Create(m_pNotifier.Get(), listener);
}

// Takes the head of the list until none is left. If the append fails, q still owns the reference
// and releases it at the end of the pass, so nothing leaks.
void CSE_EPGQueryManager::CancelAllLocked(SE_UAL::ISE_UAL_List* list) {
  while (auto q = SE_Ref<CSE_EPGQuery>::Adopt(static_cast<CSE_EPGQuery*>(list->SE_Remove(0u)))) {
    m_pNotifier->SE_PostEPGMsg(q->NotifyView(), SE::SE_EPGMsg::kPauseCancel, nullptr, 0);
    if (m_pCancelled->SE_Append(q.Get()) == 0) q.Detach();  // the list's reference moves with the query
  }
}

int32_t CSE_EPGQueryManager::SE_ProcessQuery(SE::ISE_EPGQuery* query) {
  // The cast turns away null as well as a query of another class.
  auto* q = dynamic_cast<CSE_EPGQuery*>(query);
  if (!q) return SE::SE_EPG_FAIL;
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE::SE_EPG_FAIL;
  // Messages reach the engine thread in posting order: the old queries see their cancel before the new
  // one starts.
  CancelAllLocked(m_pRunning.Get());
  CancelAllLocked(m_pPrefetch.Get());
  // The start is posted before the append, but the lock is held across both, so a status report
  // from the engine thread cannot look for the query before it is listed.
  m_pNotifier->SE_PostEPGMsg(q->NotifyView(), SE::SE_EPGMsg::kStart, nullptr, 0);
  SE_Ref<CSE_EPGQuery> listRef(q);  // the running list's reference, once the append succeeds
  if (m_pRunning->SE_Append(q) == 0) listRef.Detach();
  return SE::SE_EPG_OK;
}

int32_t CSE_EPGQueryManager::SE_CancelQuery(SE::ISE_EPGQuery* query) {
  auto* q = dynamic_cast<CSE_EPGQuery*>(query);
  if (!q) return SE::SE_EPG_FAIL;
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE::SE_EPG_FAIL;
  m_pNotifier->SE_PostEPGMsg(q->NotifyView(), SE::SE_EPGMsg::kPauseCancel, nullptr, 0);
  // The list's reference moves with the query.
  if (Remove(m_pRunning.Get(), q) || Remove(m_pPrefetch.Get(), q)) {
    // Reached only when the query was in one of the two lists; a query found in neither is not
    // added to the cancelled list.
    SE_Ref<CSE_EPGQuery> moved = SE_Ref<CSE_EPGQuery>::Adopt(q);
    if (m_pCancelled->SE_Append(q) == 0) moved.Detach();
  }
  return SE::SE_EPG_OK;
}

int32_t CSE_EPGQueryManager::SE_Purge(const _SSE_Time& time) {
  // The cache is only referenced under the lock and purged after it, so engine thread calls are
  // not held up by the purge. Fails when no query has opened the cache yet.
  SE_Ref<CSE_EPGCache> cache;
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    cache = m_pCache;
  }
  if (!cache) return SE::SE_EPG_FAIL;
  cache->SE_PurgeData(time);
  return SE::SE_EPG_OK;
}

int32_t CSE_EPGQueryManager::SE_Pause() {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE::SE_EPG_FAIL;
  // Paused queries keep their places in the lists, which is how SE_Resume finds them again.
  for (SE_UAL::ISE_UAL_List* list : {m_pRunning.Get(), m_pPrefetch.Get()}) {
    const uint32_t n = list->SE_Count();
    for (uint32_t i = 0; i < n; ++i)
      m_pNotifier->SE_PostEPGMsg(static_cast<CSE_EPGQuery*>((*list)[i])->NotifyView(), SE::SE_EPGMsg::kPauseCancel,
                                 nullptr, 1);
  }
  return SE::SE_EPG_OK;
}

int32_t CSE_EPGQueryManager::SE_Resume() {
  SE_Ref<CSE_EPGQuery> first;
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    if (!held) return SE::SE_EPG_FAIL;
    auto* q = static_cast<CSE_EPGQuery*>((*m_pRunning)[0]);
    if (!q) q = static_cast<CSE_EPGQuery*>((*m_pPrefetch)[0]);
    first = SE_Ref<CSE_EPGQuery>(q);
  }
  // On the caller's thread, with no lock of the manager held.
  if (first) first->SE_Resume();
  return SE::SE_EPG_OK;
}

int32_t CSE_EPGQueryManager::SE_GetLastCachedTime(_SSE_Time& time) {
  // Asks the shared slot, not m_pCache, so it needs neither the lock nor an opened cache object.
  return CSE_EPGCache::SE_GetLastCachedTime(*m_cacheSlot, time) ? SE::SE_EPG_OK : SE::SE_EPG_FAIL;
}

// ---- what queries and fetchers use ---------------------------------------------------------------------

SEPGSearchConfig CSE_EPGQueryManager::SE_SearchConfig() {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  SEPGSearchConfig config;
  config.host = m_searchHost;
  config.port = m_searchPort;
  config.path = m_searchPath;
  config.fields = m_fields;
  config.limits = m_limits;
  return config;
}

SE_Ref<CSE_EPGHTTPRequest> CSE_EPGQueryManager::GetHttpRequest() {
  // Read before the guard below, because SE_SearchConfig takes the same lock itself. The values
  // matter only on the call that makes the request.
  SEPGSearchConfig config = SE_SearchConfig();
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE_Ref<CSE_EPGHTTPRequest>();
  if (!m_pRequest) m_pRequest.Attach(CSE_EPGHTTPRequest::SE_Create(*m_http, m_pNotifier.Get(), config));
  return m_pRequest;
}

SE_Ref<CSE_EPGCache> CSE_EPGQueryManager::GetEPGCache() {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE_Ref<CSE_EPGCache>();
  if (!m_pCache) m_pCache.Attach(CSE_EPGCache::SE_Create(*m_cacheSlot, m_headend, m_dataDirectory));
  return m_pCache;
}

void CSE_EPGQueryManager::SE_GetTACDetails(CSE_UAL_Desc8& headend, SE::ISE_TACChannelList** favourites,
                                           SE::ISE_TACChannelList** master) {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  // The default is stored, not just returned, so a cache opened afterwards uses the same id and a
  // later SE_UpdateTACDetails with "43327" counts as no change.
  if (m_headend.Length() == 0) m_headend = kDefaultHeadend;
  headend = m_headend;
  if (favourites) *favourites = SE_Ref<SE::ISE_TACChannelList>(m_pFavourites).Detach();
  if (master) *master = SE_Ref<SE::ISE_TACChannelList>(m_pMaster).Detach();
}

bool CSE_EPGQueryManager::Remove(SE_UAL::ISE_UAL_List* list, CSE_EPGQuery* query) {
  // Removal by pointer does not release the list's reference: on true the caller owns it and must
  // pass it on or drop it.
  return list->SE_Remove(static_cast<const void*>(query)) == 0;
}

// If query B is submitted while A runs, A moves to the cancelled list and B to the running one;
// A's later report of state 4 finds it there and releases it. A query in no list, such as one
// dropped on a headend change, matches nothing and is left alone.
void CSE_EPGQueryManager::UpdateQueryStatus(CSE_EPGQuery* query, int32_t state) {
  if (!query) return;
  SE_Ref<CSE_EPGQuery> released;
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return;
  switch (state) {
    case SE::EPG_STATE_PREFETCHING:
      // A query no longer in the running list, say because it was just cancelled, is not put in
      // the prefetch list. If the append fails, released takes the reference.
      if (Remove(m_pRunning.Get(), query) && m_pPrefetch->SE_Append(query) != 0) released.Attach(query);
      break;
    case SE::EPG_STATE_DONE: {
      // The chain stops at the first list that held the query and remembers it, so the next start
      // goes to the new head of that same list.
      SE_UAL::ISE_UAL_List* left = Remove(m_pRunning.Get(), query)    ? m_pRunning.Get()
                                   : Remove(m_pPrefetch.Get(), query) ? m_pPrefetch.Get()
                                                                      : nullptr;
      if (left) {
        released.Attach(query);
        if (auto* next = static_cast<CSE_EPGQuery*>((*left)[0]))
          m_pNotifier->SE_PostEPGMsg(next->NotifyView(), SE::SE_EPGMsg::kStart, nullptr, 0);
      } else if (Remove(m_pCancelled.Get(), query)) {
        // Finished before its cancel arrived: it leaves the cancelled list too.
        released.Attach(query);
      }
      break;
    }
    case SE::EPG_STATE_CANCELLED:
      if (Remove(m_pCancelled.Get(), query)) released.Attach(query);
      break;
    default:
      break;
  }
  // released goes after the lock (declared before the guard).
}

void CSE_EPGQueryManager::SE_QueueCounts(uint32_t& running, uint32_t& prefetch, uint32_t& cancelled) {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  // All three counts are read under one hold of the lock, so a query on its way between lists is
  // not counted twice or missed.
  running = m_pRunning->SE_Count();
  prefetch = m_pPrefetch->SE_Count();
  cancelled = m_pCancelled->SE_Count();
}
