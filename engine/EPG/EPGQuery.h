// CSE_EPGQuery: one guide query, its response, and the receiver of its own guide messages.
//
// The user interface makes a query through the manager, sets its start time and properties and submits
// it. On message 3 (start, engine thread) the query builds its channel list from the favourite list, the
// master list (both through the manager, with the HD-only filter and the rotating first index) or the
// typed channel numbers, then fetches programme data ten channels at a time, one batch fetcher per batch.
// After each batch the listener hears OnDataAvailable once enough channels have data; after the last,
// OnDataComplete(0). With a prefetch horizon the query then prefetches the period after its window into
// the disk cache batch by batch, silently. A failed search ends the query with its code; during the
// prefetch it ends the prefetch silently.
//
// States: 0 idle, 1 fetching, 2 prefetching, 3 done, 4 cancelled, 5 paused. Message 7 pauses (value 1) or
// cancels (0); the batch fetcher's stop then comes back as message 4 and completes the pause (status 3) or
// the cancellation (status 2, none for a silent cancel after a headend change). SE_Resume continues a
// paused query on the caller's thread from the slot its batch was working on.
//
// Threads and locks. Messages arrive on the engine thread; the read operations may be called on any
// thread; SE_Pause (silent cancel) and SE_Resume come from the main thread through the manager. The
// query's lock guards the channel list, the counters, the state and the fetcher. The listener and the
// manager's UpdateQueryStatus are called with no lock of the query held; calls into the batch fetcher are
// made under it (query lock, then fetcher lock). Messages that could be stale after a resume carry a
// ticket (value2) and are dropped unless it is the current one; a start (3) is taken only by an idle
// query and a next-batch (6) only by a running one.
//
// Ownership. The channel list holds one reference per channel; the query holds the current fetcher, the
// cache object while it runs, and the notifier. The listener is not owned.
#pragma once

#include <atomic>
#include <cstdint>

#include "EPG/ChannelData.h"
#include "EPG/EPG.h"
#include "EPG/EPGCache.h"
#include "EPG/EPGNotifier.h"
#include "EPG/EPGResults.h"
#include "EPG/LstChannelData.h"
#include "OSAL/Lock.h"
#include "SM/ExecContext.h"
#include "UAL/Desc.h"
#include "UAL/List.h"

class CSE_EPGQuery final : public SE::ISE_EPGQuery, public SE::ISE_EPGResponse, public ISE_SMNotify {
 public:
  // A new idle query (channel source 1) registered with the mailbox; one reference for the caller, or null.
  static CSE_EPGQuery* SE_Create(CSE_EPGNotifier* notifier, SE::ISE_EPGListener* listener);

  // ISE_SMPropSet: properties are write-only; enumeration and reading give nothing back and return 0.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  // 0, or -1 for a value of the wrong kind or an unknown id.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  void SE_SetEPGStartTime(const _SSE_Time& start) override;
  uint32_t SE_GetTotalChannelCount() override;
  uint32_t SE_GetDataAvailChannelCount() override;
  int32_t SE_GetChannelDataAtIndex(uint32_t index, SE::ISE_ChannelData** out) override;

  // Messages 3-7.
  SE::SE_Result OnNotify(SParams& params) override;
  // Id 101 gives the ISE_SMNotify view (reference added); other ids -1.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  // pause 1: pause (nothing when idle, done or cancelled); 0: cancel (nothing when done or cancelled).
  void SE_Pause(uint8_t pause);
  // Continues a paused query on the caller's thread; nothing in other states.
  void SE_Resume();
  // The next cancellation reports nothing to the listener (a headend change).
  void SE_SetSilentCancel() { m_silentCancel.store(true); }

  int32_t SE_GetState();
  ISE_SMNotify* NotifyView() { return this; }

 private:
  // What to do once the lock is released.
  struct SAfter {
    bool available = false;  // OnDataAvailable
    bool updateStatus = false;
    int32_t status = 0;  // for UpdateQueryStatus
    bool complete = false;
    int32_t completion = 0;  // for OnDataComplete
    bool finish = false;     // unregister, release the cache
    SE_Ref<CSE_LstChannelData> dropFetcher;
  };
  // The settable properties, one row each: the id and how a value is taken (see EPGQuery.cpp).
  struct SPropRow;
  static const SPropRow kPropRows[];

  SE_MAKE_FRIENDS;
  CSE_EPGQuery(CSE_EPGNotifier* notifier, SE::ISE_EPGListener* listener);
  ~CSE_EPGQuery() override;
  bool Init();

  void SE_Init();
  void SE_CreateEPGResponse();
  // Under the lock, on the engine thread.
  void GetChannelDataLocked(bool advance);
  void AdvanceAvailableLocked();
  void SE_OnChannelData(int32_t status);
  void OnCancelLocked(bool paused, SAfter& after);
  void Run(SAfter& after);
  void Unregister();
  void PostToSelf(uint32_t id, uint32_t value);
  void ReleaseChannels();

  CSE_UAL_Desc8 m_headend;
  int32_t m_duration = 0;
  _SSE_Time m_start;
  _SSE_Time m_end;
  int32_t m_prefetchHorizon = 0;
  int16_t m_channelSource = 1;
  CSE_UAL_Desc8 m_channelNumbers;
  int32_t m_filter = 0;
  int32_t m_minChannels = 0;
  int32_t m_batchStart = 0;
  int32_t m_available = 0;
  SE_Ref<SE_UAL::ISE_UAL_List> m_pChannels;  // CSE_ChannelData*, one reference each
  int32_t m_state = SE::EPG_STATE_IDLE;
  int32_t m_runningState = SE::EPG_STATE_IDLE;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pLock;
  SE_Ref<CSE_EPGNotifier> m_pNotifier;
  SE::ISE_EPGListener* m_pListener;          // not owned
  SE_Ref<CSE_LstChannelData> m_pFetcher;
  SE_Ref<CSE_EPGCache> m_cache;
  std::atomic<bool> m_silentCancel{false};
  uint8_t m_hdOnly = 0;
  uint32_t m_firstIndex = 0;
  uint32_t m_ticket = 1;
  std::atomic<bool> m_registered{false};
};
