// CSE_EPGQueryManager: the programme guide's entry point and what all its queries share.
//
// The manager keeps the submitted queries in three lists: the running queue (the first one is at work),
// the prefetch queue (queries that finished their window and prefetch into the cache) and the cancelled
// list (queries told to cancel whose cancellation has not completed); each list holds one reference per
// query. Submitting a query cancels every running and prefetching one first. All query work happens on the
// engine thread through guide messages posted by the manager's notifier; the manager itself only queues
// queries and posts messages, except that SE_Resume continues the paused query on the caller's thread and
// a headend change cancels the running query directly.
//
// Shared by all queries: the search request (made on first use) with its field and limit lists and the
// search service's host, port and path from the configuration set "epg"; the disk cache object of the
// current headend (made on first use, dropped on a headend change); the headend id and the favourite and
// master channel lists.
//
// Threads and locks. The user interface calls on its main thread; queries and batch fetchers call
// SE_GetTACDetails, GetEPGCache, GetHttpRequest and UpdateQueryStatus on the engine thread (or the main
// thread when resumed). The manager's lock guards the lists, the headend id, the channel lists, the cache
// object and the search request. The manager never calls into a query while holding its lock (it posts
// messages, or calls after unlocking), and queries call the manager without their own lock held, so no
// two locks are ever waited for in opposite orders. The listener is not owned.
#pragma once

#include <cstdint>

#include "EPG/EPG.h"
#include "EPG/EPGCache.h"
#include "EPG/EPGHTTPRequest.h"
#include "EPG/EPGNotifier.h"
#include "HTTP/Http.h"
#include "OSAL/Lock.h"
#include "UAL/Desc.h"
#include "UAL/List.h"

class CSE_EPGQuery;

class CSE_EPGQueryManager final : public SE::ISE_EPGQueryManagerEx {
 public:
  // The headend id used when none was given.
  static constexpr const char* kDefaultHeadend = "43327";

  int32_t SE_Init(const SE::_SE_EPGInitParams* params) override;
  int32_t SE_UpdateTACDetails(const CSE_UAL_Desc16& headend, SE::ISE_TACChannelList* favourites,
                              SE::ISE_TACChannelList* master) override;
  SE::ISE_EPGQuery* SE_CreateQuery() override;
  int32_t SE_ProcessQuery(SE::ISE_EPGQuery* query) override;
  int32_t SE_CancelQuery(SE::ISE_EPGQuery* query) override;
  int32_t SE_Purge(const _SSE_Time& time) override;
  int32_t SE_Pause() override;
  int32_t SE_Resume() override;
  int32_t SE_GetLastCachedTime(_SSE_Time& time) override;

  // The shared search request, made on first use; a reference for the caller, or empty when it cannot be
  // made.
  SE_Ref<CSE_EPGHTTPRequest> GetHttpRequest();
  // The cache object of the current headend, made on first use; a reference for the caller.
  SE_Ref<CSE_EPGCache> GetEPGCache();
  // The headend id (which becomes "43327" when none was given) and, for each non-null out pointer, the
  // list with a reference for the caller (null when none is set).
  void SE_GetTACDetails(CSE_UAL_Desc8& headend, SE::ISE_TACChannelList** favourites, SE::ISE_TACChannelList** master);
  // Moves query between the lists when it reaches state 2, 3 or 4.
  void UpdateQueryStatus(CSE_EPGQuery* query, int32_t state);

  // For tests and diagnostics: the lengths of the three lists.
  void SE_QueueCounts(uint32_t& running, uint32_t& prefetch, uint32_t& cancelled);
  // The search service's host, port and path as read from the configuration.
  SEPGSearchConfig SE_SearchConfig();

 private:
  friend class SE::ISE_EPGQueryManagerEx;
  SE_MAKE_FRIENDS;

  CSE_EPGQueryManager(SE_EPGCacheSlot& cacheSlot, SE_HTTP::SE_HttpManagerSlot& http)
      : m_cacheSlot(&cacheSlot), m_http(&http) {}
  ~CSE_EPGQueryManager() override;
  bool Init(const _SE_ConfigData& config, SE::ISE_MailBox* mailbox);
  // Posts message 7 with value 0 to every query of list and moves it to the cancelled list; under the lock.
  void CancelAllLocked(SE_UAL::ISE_UAL_List* list);
  static bool Remove(SE_UAL::ISE_UAL_List* list, CSE_EPGQuery* query);

  SE_EPGCacheSlot* m_cacheSlot;  // where the disk cache's shared state lives (the engine context's)
  SE_HTTP::SE_HttpManagerSlot* m_http;  // where the HTTP layer it starts and searches over lives (likewise)
  SE_Ref<SE_UAL::ISE_UAL_List> m_pRunning;  // CSE_EPGQuery*, one reference each
  SE_Ref<SE_UAL::ISE_UAL_List> m_pPrefetch;
  SE_Ref<SE_UAL::ISE_UAL_List> m_pCancelled;
  CSE_UAL_Desc8 m_fields;
  CSE_UAL_Desc8 m_limits;
  SE::ISE_EPGListener* m_pListener = nullptr;  // not owned
  SE_Ref<CSE_EPGNotifier> m_pNotifier;
  SE_Ref<CSE_EPGHTTPRequest> m_pRequest;
  CSE_UAL_Desc8 m_headend;
  SE_Ref<SE::ISE_TACChannelList> m_pFavourites;
  SE_Ref<SE::ISE_TACChannelList> m_pMaster;
  SE_Ref<CSE_EPGCache> m_pCache;
  CSE_UAL_Desc8 m_dataDirectory;  // with a trailing "/" when not empty
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pLock;
  CSE_UAL_Desc8 m_searchHost;
  int16_t m_searchPort = -1;
  CSE_UAL_Desc8 m_searchPath;
  bool m_httpUp = false;
  bool m_cacheUp = false;
};
