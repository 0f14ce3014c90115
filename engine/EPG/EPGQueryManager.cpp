#include "EPG/EPGQueryManager.h"

#include <new>
#include <vector>

#include "Config/ConfigService.h"
#include "EPG/EPGQuery.h"
#include "EPG/EPGResults.h"

namespace SE {

ISE_EPGQueryManagerEx* ISE_EPGQueryManagerEx::SE_CreateManager(const _SE_ConfigData& config, ISE_MailBox* mailbox) {
  if (!mailbox) return nullptr;
  return SE_InitNewObject(new (std::nothrow) CSE_EPGQueryManager(),
                          [&](CSE_EPGQueryManager* m) { return m->Init(config, mailbox); });
}

}  // namespace SE

namespace {

using QueryRefs = std::vector<SE_Ref<CSE_EPGQuery>>;

// Takes every query out of list, handing its reference to out.
void TakeAll(SE_UAL::ISE_UAL_List* list, QueryRefs& out) {
  while (auto* q = static_cast<CSE_EPGQuery*>(list->SE_Remove(0u))) out.push_back(SE_Ref<CSE_EPGQuery>::Adopt(q));
}

}  // namespace

bool CSE_EPGQueryManager::Init(const _SE_ConfigData& config, SE::ISE_MailBox* mailbox) {
  SE_HTTP::SE_InitHTTPData http;
  SE_FillHttpInitData(config.m_flags, config.m_httpData, http);
  m_httpUp = SE_HTTP::ISE_HttpManager::SE_HttpInitialize(http) == SE_HTTP::SE_HTTP_OK;
  m_pNotifier = CSE_EPGNotifier::SE_Create(this, mailbox);
  // The global index of the disk cache; a cache that cannot be used leaves the guide working without it.
  CSE_EPGCache::SE_Init(config);
  m_cacheUp = true;
  m_pLock = SE_OSAL::ISE_OSAL_Lock::SE_CreateLock();
  m_dataDirectory = config.m_httpData.m_dataDirectory;
  if (m_dataDirectory.Length() != 0 && m_dataDirectory.Data()[m_dataDirectory.Length() - 1] != '/')
    m_dataDirectory += "/";
  if (ISE_ConfigService* service = config.m_configService) {
    const CSE_UAL_Desc8 set("epg"), content("content");
    CSE_UAL_Desc8 port("");
    ISE_ConfigService::GetResourceInfo(service, set, CSE_UAL_Desc8("hostname"), content, m_searchHost);
    ISE_ConfigService::GetResourceInfo(service, set, CSE_UAL_Desc8("port"), content, port);
    ISE_ConfigService::GetResourceInfo(service, set, CSE_UAL_Desc8("urlresource"), content, m_searchPath);
    m_searchPort = static_cast<int16_t>(port.SE_Atoi());
  }
  m_pRunning = SE_UAL::ISE_UAL_List::SE_CreateList();
  m_pCancelled = SE_UAL::ISE_UAL_List::SE_CreateList();
  m_pPrefetch = SE_UAL::ISE_UAL_List::SE_CreateList();
  return m_pNotifier && m_pLock && m_pRunning && m_pCancelled && m_pPrefetch;
}

CSE_EPGQueryManager::~CSE_EPGQueryManager() {
  if (m_pNotifier) m_pNotifier->SE_ForgetManager();
  if (m_pRequest) {
    m_pRequest->SE_Exit();
    m_pRequest->ReleaseRef();
  }
  if (m_pCache) m_pCache->ReleaseRef();
  QueryRefs queries;
  for (SE_UAL::ISE_UAL_List* list : {m_pRunning, m_pPrefetch, m_pCancelled}) {
    if (!list) continue;
    TakeAll(list, queries);
    list->ReleaseRef();
  }
  queries.clear();
  if (m_pFavourites) m_pFavourites->ReleaseRef();
  if (m_pMaster) m_pMaster->ReleaseRef();
  if (m_pNotifier) m_pNotifier->ReleaseRef();
  if (m_pLock) m_pLock->ReleaseRef();
  if (m_cacheUp) CSE_EPGCache::SE_Exit();
  if (m_httpUp) SE_HTTP::ISE_HttpManager::SE_HttpUninitialize();
}

// ---- the user interface's operations -------------------------------------------------------------------

int32_t CSE_EPGQueryManager::SE_Init(const SE::_SE_EPGInitParams* params) {
  SE_OSAL::SE_LockGuard held(m_pLock);
  if (!held || !params || !params->listener || m_pListener) return SE::SE_EPG_FAIL;
  m_pListener = params->listener;
  CSE_EPGHTTPRequest::SE_SetEPGReqFlds(params, m_fields, m_limits);
  return SE::SE_EPG_OK;
}

int32_t CSE_EPGQueryManager::SE_UpdateTACDetails(const CSE_UAL_Desc16& headend, SE::ISE_TACChannelList* favourites,
                                                 SE::ISE_TACChannelList* master) {
  CSE_UAL_Desc8 id("");
  SE_ConvertDesc16ToDescr8(headend, id);
  SE_Ref<CSE_EPGQuery> running;
  QueryRefs dropped;
  SE_Ref<CSE_EPGCache> oldCache;
  SE_Ref<SE::ISE_TACChannelList> oldFavourites, oldMaster;
  {
    SE_OSAL::SE_LockGuard held(m_pLock);
    if (!held) return SE::SE_EPG_FAIL;
    if (!(id == m_headend)) {
      m_headend = id;
      auto* first = static_cast<CSE_EPGQuery*>((*m_pRunning)[0]);
      if (!first) first = static_cast<CSE_EPGQuery*>((*m_pPrefetch)[0]);
      running = SE_Ref<CSE_EPGQuery>(first);
      TakeAll(m_pRunning, dropped);
      TakeAll(m_pPrefetch, dropped);
      // The next query opens the cache of the new headend.
      oldCache = SE_Ref<CSE_EPGCache>::Adopt(m_pCache);
      m_pCache = nullptr;
    }
    oldFavourites = SE_Ref<SE::ISE_TACChannelList>::Adopt(m_pFavourites);
    oldMaster = SE_Ref<SE::ISE_TACChannelList>::Adopt(m_pMaster);
    m_pFavourites = favourites;
    m_pMaster = master;
    if (m_pFavourites) m_pFavourites->AddRef();
    if (m_pMaster) m_pMaster->AddRef();
  }
  // The running query is cancelled after the manager's lock is released: the query takes its own lock,
  // and a completing query takes the manager's lock after its own.
  if (running) {
    running->SE_SetSilentCancel();
    running->SE_Pause(0);
  }
  return SE::SE_EPG_OK;
}

SE::ISE_EPGQuery* CSE_EPGQueryManager::SE_CreateQuery() {
  SE::ISE_EPGListener* listener = nullptr;
  {
    SE_OSAL::SE_LockGuard held(m_pLock);
    listener = m_pListener;
  }
  if (!listener) return nullptr;
  return CSE_EPGQuery::SE_Create(m_pNotifier, listener);
}

void CSE_EPGQueryManager::CancelAllLocked(SE_UAL::ISE_UAL_List* list) {
  while (auto* q = static_cast<CSE_EPGQuery*>(list->SE_Remove(0u))) {
    m_pNotifier->SE_PostEPGMsg(q->NotifyView(), SE::SE_EPGMsg::kPauseCancel, nullptr, 0);
    if (m_pCancelled->SE_Append(q) != 0) q->ReleaseRef();
  }
}

int32_t CSE_EPGQueryManager::SE_ProcessQuery(SE::ISE_EPGQuery* query) {
  auto* q = dynamic_cast<CSE_EPGQuery*>(query);
  if (!q) return SE::SE_EPG_FAIL;
  SE_OSAL::SE_LockGuard held(m_pLock);
  if (!held) return SE::SE_EPG_FAIL;
  // Messages reach the engine thread in posting order: the old queries see their cancel before the new
  // one starts.
  CancelAllLocked(m_pRunning);
  CancelAllLocked(m_pPrefetch);
  m_pNotifier->SE_PostEPGMsg(q->NotifyView(), SE::SE_EPGMsg::kStart, nullptr, 0);
  q->AddRef();
  if (m_pRunning->SE_Append(q) != 0) q->ReleaseRef();
  return SE::SE_EPG_OK;
}

int32_t CSE_EPGQueryManager::SE_CancelQuery(SE::ISE_EPGQuery* query) {
  auto* q = dynamic_cast<CSE_EPGQuery*>(query);
  if (!q) return SE::SE_EPG_FAIL;
  SE_OSAL::SE_LockGuard held(m_pLock);
  if (!held) return SE::SE_EPG_FAIL;
  m_pNotifier->SE_PostEPGMsg(q->NotifyView(), SE::SE_EPGMsg::kPauseCancel, nullptr, 0);
  // The list's reference moves with the query.
  if (Remove(m_pRunning, q) || Remove(m_pPrefetch, q)) {
    if (m_pCancelled->SE_Append(q) != 0) q->ReleaseRef();
  }
  return SE::SE_EPG_OK;
}

int32_t CSE_EPGQueryManager::SE_Purge(const _SSE_Time& time) {
  SE_Ref<CSE_EPGCache> cache;
  {
    SE_OSAL::SE_LockGuard held(m_pLock);
    cache = SE_Ref<CSE_EPGCache>(m_pCache);
  }
  if (!cache) return SE::SE_EPG_FAIL;
  cache->SE_PurgeData(time);
  return SE::SE_EPG_OK;
}

int32_t CSE_EPGQueryManager::SE_Pause() {
  SE_OSAL::SE_LockGuard held(m_pLock);
  if (!held) return SE::SE_EPG_FAIL;
  for (SE_UAL::ISE_UAL_List* list : {m_pRunning, m_pPrefetch}) {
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
    SE_OSAL::SE_LockGuard held(m_pLock);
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
  return CSE_EPGCache::SE_GetLastCachedTime(time) ? SE::SE_EPG_OK : SE::SE_EPG_FAIL;
}

// ---- what queries and fetchers use ---------------------------------------------------------------------

SEPGSearchConfig CSE_EPGQueryManager::SE_SearchConfig() {
  SE_OSAL::SE_LockGuard held(m_pLock);
  SEPGSearchConfig config;
  config.host = m_searchHost;
  config.port = m_searchPort;
  config.path = m_searchPath;
  config.fields = m_fields;
  config.limits = m_limits;
  return config;
}

SE_Ref<CSE_EPGHTTPRequest> CSE_EPGQueryManager::GetHttpRequest() {
  SEPGSearchConfig config = SE_SearchConfig();
  SE_OSAL::SE_LockGuard held(m_pLock);
  if (!held) return SE_Ref<CSE_EPGHTTPRequest>();
  if (!m_pRequest) m_pRequest = CSE_EPGHTTPRequest::SE_Create(m_pNotifier, config);
  return SE_Ref<CSE_EPGHTTPRequest>(m_pRequest);
}

SE_Ref<CSE_EPGCache> CSE_EPGQueryManager::GetEPGCache() {
  SE_OSAL::SE_LockGuard held(m_pLock);
  if (!held) return SE_Ref<CSE_EPGCache>();
  if (!m_pCache) m_pCache = CSE_EPGCache::SE_Create(m_headend, m_dataDirectory);
  return SE_Ref<CSE_EPGCache>(m_pCache);
}

void CSE_EPGQueryManager::SE_GetTACDetails(CSE_UAL_Desc8& headend, SE::ISE_TACChannelList** favourites,
                                           SE::ISE_TACChannelList** master) {
  SE_OSAL::SE_LockGuard held(m_pLock);
  if (m_headend.Length() == 0) m_headend = kDefaultHeadend;
  headend = m_headend;
  if (favourites) {
    *favourites = m_pFavourites;
    if (m_pFavourites) m_pFavourites->AddRef();
  }
  if (master) {
    *master = m_pMaster;
    if (m_pMaster) m_pMaster->AddRef();
  }
}

bool CSE_EPGQueryManager::Remove(SE_UAL::ISE_UAL_List* list, CSE_EPGQuery* query) {
  return list->SE_Remove(static_cast<const void*>(query)) == 0;
}

void CSE_EPGQueryManager::UpdateQueryStatus(CSE_EPGQuery* query, int32_t state) {
  if (!query) return;
  SE_Ref<CSE_EPGQuery> released;
  SE_OSAL::SE_LockGuard held(m_pLock);
  if (!held) return;
  switch (state) {
    case SE::EPG_STATE_PREFETCHING:
      if (Remove(m_pRunning, query) && m_pPrefetch->SE_Append(query) != 0) released.Attach(query);
      break;
    case SE::EPG_STATE_DONE: {
      SE_UAL::ISE_UAL_List* left = Remove(m_pRunning, query)    ? m_pRunning
                                   : Remove(m_pPrefetch, query) ? m_pPrefetch
                                                                : nullptr;
      if (left) {
        released.Attach(query);
        if (auto* next = static_cast<CSE_EPGQuery*>((*left)[0]))
          m_pNotifier->SE_PostEPGMsg(next->NotifyView(), SE::SE_EPGMsg::kStart, nullptr, 0);
      } else if (Remove(m_pCancelled, query)) {
        // Finished before its cancel arrived: it leaves the cancelled list too.
        released.Attach(query);
      }
      break;
    }
    case SE::EPG_STATE_CANCELLED:
      if (Remove(m_pCancelled, query)) released.Attach(query);
      break;
    default:
      break;
  }
  // released goes after the lock (declared before the guard).
}

void CSE_EPGQueryManager::SE_QueueCounts(uint32_t& running, uint32_t& prefetch, uint32_t& cancelled) {
  SE_OSAL::SE_LockGuard held(m_pLock);
  running = m_pRunning->SE_Count();
  prefetch = m_pPrefetch->SE_Count();
  cancelled = m_pCancelled->SE_Count();
}
