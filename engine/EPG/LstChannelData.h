// CSE_LstChannelData: the channel batch fetcher, which fetches the programme data of one batch of up to
// ten channels of a query.
//
// Data flow. The query makes one fetcher per batch and starts it with a copy of what the batch needs
// (SEPGBatch, taken under the query's lock). The fetcher walks the batch's window in 4-hour slots: for
// each slot it takes from the disk cache whatever stored replies cover the batch's channel ids, then asks
// the search service (the manager's shared search request) for the ids left, parses every reply and saves
// fresh replies in the cache. At the end of the window it attaches the programmes that fall into the
// query's window to the batch's channels (each programme once), marks the channels as having data and
// tells the query (message 4). In prefetch mode it only fills the cache and tells the query with message
// 5. A failed search ends the batch: message 5 with the failure code.
//
// Which ids are searched. A channel's id is its major number; ids that are not 1 to 10 decimal digits
// cannot be searched or cached and are left out (such channels get no programmes).
//
// Threads and locks. Messages 0 (a search result) and 8 (next slot) arrive on the engine thread; the query
// calls SE_Initialize, SE_Cancel and SE_Cleanup there or on the main thread, and SE_Resume on the thread
// that resumes the query. The fetcher's lock serialises all of these. The query calls into the fetcher
// with its own lock held, so the order is query lock, then fetcher lock; the fetcher never calls the query,
// it only posts messages to it. Messages to the query carry the ticket the query gave (value2), so the
// query can tell messages of a run it has resumed past; search results carry their search's number, and a
// result for a search the fetcher no longer waits for is ignored.
//
// Ownership. The fetcher holds references on the notifier, the batch's channels, the cache object and the
// search request (until SE_Cleanup: the request holds its client too); not on the query, which owns the
// fetcher and calls SE_Cleanup before letting it go. After SE_Cleanup no message reaches the fetcher and it
// posts nothing more to the query.
#pragma once

#include <cstdint>
#include <vector>

#include "EPG/ChannelData.h"
#include "EPG/EPGCache.h"
#include "EPG/EPGHTTPRequest.h"
#include "EPG/EPGNotifier.h"
#include "OSAL/Lock.h"
#include "SM/ExecContext.h"
#include "UAL/Desc.h"
#include "UAL/List.h"

// What a batch needs of its query.
struct SEPGBatch {
  CSE_UAL_Desc8 headend;
  _SSE_Time start;              // the query's start time
  _SSE_Time end;                // the query's end time (start plus duration)
  int32_t duration = 0;         // minutes
  int32_t prefetchHorizon = 0;  // minutes from the start time
  int32_t filter = 0;
  int16_t channelSource = 1;                      // 2: programmes are matched by channel number, else by channel key
  std::vector<SE_Ref<CSE_ChannelData>> channels;  // at most ten, in list order
  SE_Ref<CSE_EPGCache> cache;                     // may be empty
  uint32_t ticket = 0;                            // value2 of every message to the query
};

class CSE_LstChannelData final : public ISE_SMNotify {
 public:
  static constexpr uint32_t kBatchSize = 10;

  // A new fetcher registered with the mailbox, posting to query (not referenced); one reference for the
  // caller, or null.
  static CSE_LstChannelData* SE_Create(CSE_EPGNotifier* notifier, ISE_SMNotify* query);

  // Sets up the window from batch and starts fetching (prefetching when prefetch is 1). Nothing unless
  // the fetcher is new. 0, or -1 when it was not new.
  int32_t SE_Initialize(SEPGBatch batch, uint8_t prefetch);
  // Stops the batch: paused (pause 1) or cancelled; stops the search in progress (waiting for the HTTP
  // layer's report) and posts message 4 to the query, from now on with ticket. 0.
  int32_t SE_Cancel(uint8_t pause, uint32_t ticket);
  // Continues a paused batch from its current slot (cache, then service), in the mode it had, with ticket
  // for its messages. 0, or -1 when it was not paused.
  int32_t SE_Resume(uint32_t ticket);
  // Unregisters from the mailbox; the fetcher does nothing more.
  void SE_Cleanup();

  // Message 0 (search result: value = code, value2 = search number, data = reply) and 8 (next slot).
  SE::SE_Result OnNotify(SParams& params) override;
  // Id 101 gives the ISE_SMNotify view (reference added); other ids -1.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  int32_t SE_GetState();

 private:
  SE_MAKE_FRIENDS;
  CSE_LstChannelData(CSE_EPGNotifier* notifier, ISE_SMNotify* query);
  ~CSE_LstChannelData() override;
  bool Init();

  // All of these run with the fetcher's lock held.
  void GetNextProgData(bool advance);
  // A reply (code 0 from the service, 5 or 8 from the cache) or a failure code.
  void OnProgData(int32_t code, ISE_SMData* reply);
  void AlterProgramsForQuery();
  void PostToQuery(uint32_t id, int32_t value);
  void FillIds();
  void ReleasePrograms();

  _SSE_Time m_slotStart;
  _SSE_Time m_windowEnd;
  int32_t m_state = 0;
  bool m_prefetch = false;
  bool m_cleanedUp = false;
  ISE_SMNotify* m_pQuery;                           // not referenced
  SE_Ref<CSE_EPGNotifier> m_pNotifier;
  SE_Ref<CSE_EPGHTTPRequest> m_pRequest;            // taken on first need
  SE_HTTP::ISE_HttpRequest* m_pTransfer = nullptr;  // the search in progress (names it only)
  uint32_t m_searchNumber = 0;                      // the number of the search waited for; 0 none
  SE_Ref<SE_UAL::ISE_UAL_List> m_pPrograms;         // CSE_ProgramData*, one reference each
  SE_Ref<SE_UAL::ISE_UAL_List> m_pIds;              // const char*, texts of the batch's channels
  SEPGBatch m_batch;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pLock;
  bool m_registered = false;
};
