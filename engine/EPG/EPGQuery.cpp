/*
 * Runs one guide query as a state machine driven by guide messages. The start message builds the
 * channel list, then one fetcher at a time fills a batch of channels; each batch end comes back as
 * a message that either asks for the next batch, turns to prefetching or ends the query. State
 * changes are decided under the query's lock and collected in an SAfter record, which Run carries
 * out once the lock is free, so manager and listener are called without it. A ticket, raised at
 * every resume, separates messages of the current run from older ones.
 */
#include "EPG/EPGQuery.h"

#include <memory>

#include "Base/InterfaceTable.h"
#include "EPG/EPGQueryManager.h"
#include "EPG/EPGResults.h"
#include "EPG/EPGUtils.h"
#include "TAC/TACResults.h"

// ---- life ---------------------------------------------------------------------------------------------

CSE_EPGQuery* CSE_EPGQuery::SE_Create(CSE_EPGNotifier* notifier, SE::ISE_EPGListener* listener) {
  if (!notifier) return nullptr;
  return SE_MakeInit<CSE_EPGQuery>([](CSE_EPGQuery* q) { return q->Init(); }, notifier, listener).Detach();
}

CSE_EPGQuery::CSE_EPGQuery(CSE_EPGNotifier* notifier, SE::ISE_EPGListener* listener)
    : m_pNotifier(notifier), m_pListener(listener) {}

bool CSE_EPGQuery::Init() {
  m_pChannels.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_pLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_pChannels || !m_pLock) return false;
  m_registered = m_pNotifier->SE_RegisterNotify(this, 1) == SE::SE_EPG_OK;
  return m_registered;
}

// Unregistering comes first so that no message reaches a half-destroyed query, and the notifier
// goes last because unregistering needs it.
CSE_EPGQuery::~CSE_EPGQuery() {
  Unregister();
  if (m_pFetcher) {
    m_pFetcher->SE_Cleanup();
    m_pFetcher.Reset();
  }
  if (m_pChannels) {
    ReleaseChannels();
    m_pChannels.Reset();
  }
  m_cache.Reset();
  m_pLock.Reset();
  m_pNotifier.Reset();
}

void CSE_EPGQuery::ReleaseChannels() {
  // Each list entry is a raw pointer that carries one reference; adopting it releases that
  // reference at the end of the pass. The loop ends when the list hands back null.
  while (auto c = SE_Ref<CSE_ChannelData>::Adopt(static_cast<CSE_ChannelData*>(m_pChannels->SE_Remove(0u)))) {
  }
}

void CSE_EPGQuery::Unregister() {
  // The exchange lets only one caller unregister, since both Run and the destructor come through
  // here.
  if (m_registered.exchange(false)) m_pNotifier->SE_RegisterNotify(this, 0);
}

void CSE_EPGQuery::PostToSelf(uint32_t id, uint32_t value) {
  m_pNotifier->SE_PostEPGMsg(this, id, nullptr, value, m_ticket);
}

SE::SE_Result CSE_EPGQuery::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_EPGQuery> kInterfaces[] = {SE_As<ISE_SMNotify>(SE_IID::SMNotify)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_EPG_OK, SE::SE_EPG_FAIL, SE::SE_EPG_FAIL});
}

int32_t CSE_EPGQuery::SE_GetState() {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  return m_state;
}

// ---- properties ---------------------------------------------------------------------------------------

SE::SE_Result CSE_EPGQuery::SE_EnumProperties(int32_t, int32_t&) { return SE::SE_EPG_OK; }
SE::SE_Result CSE_EPGQuery::SE_GetProperty(int32_t, CSE_SMValue&) { return SE::SE_EPG_OK; }

// One settable property: its id and the writer that takes a value into the query (under the query's
// lock), returning the setter's result.
struct CSE_EPGQuery::SPropRow {
  int32_t id;
  SE::SE_Result (*write)(CSE_EPGQuery& q, const CSE_SMValue& value);
};

const CSE_EPGQuery::SPropRow CSE_EPGQuery::kPropRows[] = {
    {SE::SE_EPGQueryProp::ChannelSource,
     [](CSE_EPGQuery& q, const CSE_SMValue& v) { return SE_SetI16(q.m_channelSource, v); }},
    {SE::SE_EPGQueryProp::ChannelNumbers,
     [](CSE_EPGQuery& q, const CSE_SMValue& v) {
       SE::SE_Result r = SE::SE_EPG_OK;
       if (const CSE_UAL_Desc16* wide = v) {
         q.m_channelNumbers = "";
         SE_ConvertDesc16ToDescr8(*wide, q.m_channelNumbers);
       } else {
         r = SE_SetAString(q.m_channelNumbers, v);
       }
       // Giving channel numbers switches the source to 2, which makes SE_CreateEPGResponse ask the
       // manager for the headend only and build the channels from this text. A channel source set
       // afterwards replaces that choice.
       if (SE::SE_Succeeded(r)) q.m_channelSource = 2;
       return r;
     }},
    {SE::SE_EPGQueryProp::Filter, [](CSE_EPGQuery& q, const CSE_SMValue& v) { return SE_SetI32(q.m_filter, v); }},
    {SE::SE_EPGQueryProp::Ignored, [](CSE_EPGQuery&, const CSE_SMValue&) -> SE::SE_Result { return SE::SE_EPG_OK; }},
    {SE::SE_EPGQueryProp::Duration,
     [](CSE_EPGQuery& q, const CSE_SMValue& v) {
       const SE::SE_Result r = SE_SetI32(q.m_duration, v);
       // Day 0 stands for a start time not set yet; the end is then worked out in
       // SE_SetEPGStartTime, so duration and start may be set in either order.
       if (SE::SE_Succeeded(r) && q.m_start.day != 0)
         q.m_end = CSE_EPGUtils::IncrTimeForDuration(q.m_start, q.m_duration);
       return r;
     }},
    {SE::SE_EPGQueryProp::PrefetchHorizon,
     [](CSE_EPGQuery& q, const CSE_SMValue& v) { return SE_SetI32(q.m_prefetchHorizon, v); }},
    {SE::SE_EPGQueryProp::MinChannels,
     [](CSE_EPGQuery& q, const CSE_SMValue& v) { return SE_SetI32(q.m_minChannels, v); }},
    {SE::SE_EPGQueryProp::HDOnly, [](CSE_EPGQuery& q, const CSE_SMValue& v) { return SE_SetBool(q.m_hdOnly, v); }},
    {SE::SE_EPGQueryProp::FirstIndex,
     [](CSE_EPGQuery& q, const CSE_SMValue& v) { return SE_SetUI32(q.m_firstIndex, v); }},
};

SE::SE_Result CSE_EPGQuery::SE_SetProperty(int32_t id, CSE_SMValue value) {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE::SE_EPG_FAIL;
  for (const SPropRow& row : kPropRows)
    if (row.id == id) return SE::SE_Succeeded(row.write(*this, value)) ? SE::SE_EPG_OK : SE::SE_EPG_FAIL;
  return SE::SE_EPG_FAIL;
}

void CSE_EPGQuery::SE_SetEPGStartTime(const _SSE_Time& start) {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  m_start = start;
  if (m_duration != 0) m_end = CSE_EPGUtils::IncrTimeForDuration(m_start, m_duration);
}

// ---- the response -------------------------------------------------------------------------------------

void CSE_EPGQuery::AdvanceAvailableLocked() {
  // Counts the unbroken run of channels with data from the front of the list. With data for
  // channels 0, 1 and 3 the count stops at 2; once channel 2 has data, the next call moves it to
  // 4.
  const uint32_t count = m_pChannels->SE_Count();
  while (m_available >= 0 && static_cast<uint32_t>(m_available) < count) {
    auto* c = static_cast<CSE_ChannelData*>((*m_pChannels)[static_cast<uint32_t>(m_available)]);
    if (!c || !c->HasData()) break;
    ++m_available;
  }
}

uint32_t CSE_EPGQuery::SE_GetTotalChannelCount() {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  return m_pChannels ? m_pChannels->SE_Count() : 0;
}

uint32_t CSE_EPGQuery::SE_GetDataAvailChannelCount() {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  AdvanceAvailableLocked();
  return static_cast<uint32_t>(m_available);
}

int32_t CSE_EPGQuery::SE_GetChannelDataAtIndex(uint32_t index, SE::ISE_ChannelData** out) {
  if (!out) return SE::SE_EPG_FAIL;
  *out = nullptr;
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  auto* c = static_cast<CSE_ChannelData*>((*m_pChannels)[index]);
  if (!c) return SE::SE_EPG_FAIL;
  // The added reference belongs to the caller, so the channel outlives a later ReleaseChannels.
  c->AddRef();
  *out = c;
  return SE::SE_EPG_OK;
}

// ---- messages -----------------------------------------------------------------------------------------

SE::SE_Result CSE_EPGQuery::OnNotify(SParams& params) {
  switch (params.messageId) {
    case SE::SE_EPGMsg::kStart:
      SE_Init();
      break;
    case SE::SE_EPGMsg::kBatchEnded:
    case SE::SE_EPGMsg::kBatchFailed: {
      {
        // A stop or a batch end of a run resumed past since: nothing to do with it.
        SE_OSAL::SE_LockGuard held(m_pLock.Get());
        if (params.value2 != m_ticket) break;
      }
      // The inner block has released the lock by now, because SE_OnChannelData takes it itself.
      SE_OnChannelData(static_cast<int32_t>(params.value));
      break;
    }
    case SE::SE_EPGMsg::kNextBatch: {
      // Only a running query goes on to its next batch: a paused one takes it up when resumed (its
      // fetcher ends the finished batch again), a cancelled one never.
      SE_OSAL::SE_LockGuard held(m_pLock.Get());
      if (m_state == SE::EPG_STATE_FETCHING || m_state == SE::EPG_STATE_PREFETCHING)
        GetChannelDataLocked(params.value != 0);
      break;
    }
    case SE::SE_EPGMsg::kPauseCancel:
      SE_Pause(params.value != 0 ? 1 : 0);
      break;
    default:
      break;
  }
  return SE::SE_EPG_OK;
}

// Must be called without the query's lock. The manager hears the new status before the listener
// hears of completion, and a manager that is already gone does not keep the listener from being
// told.
void CSE_EPGQuery::Run(SAfter& after) {
  if (after.updateStatus || after.complete) {
    SE_Ref<CSE_EPGQueryManager> manager = m_pNotifier->SE_AcquireManager();
    if (after.updateStatus && manager) manager->UpdateQueryStatus(this, after.status);
    if (after.complete && m_pListener) m_pListener->OnDataComplete(this, after.completion);
  }
  if (after.finish) {
    Unregister();
    SE_Ref<CSE_EPGCache> cache;
    {
      SE_OSAL::SE_LockGuard held(m_pLock.Get());
      // Moved into a local so that the query's reference on the cache is released after the lock,
      // not under it.
      cache = std::move(m_cache);
    }
  }
  if (after.dropFetcher) after.dropFetcher->SE_Cleanup();
}

void CSE_EPGQuery::SE_Init() {
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    if (!held || m_state != SE::EPG_STATE_IDLE) return;  // a query starts once
  }
  // Runs without the lock because it calls the manager, so a cancel can slip in meanwhile; that is
  // why the state is tested again below.
  SE_CreateEPGResponse();
  SAfter after;
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    if (m_state != SE::EPG_STATE_IDLE) return;  // cancelled meanwhile: the cancellation completes it
    m_batchStart = 0;
    if (m_pChannels->SE_Count() != 0 && m_headend.Length() != 0) {
      GetChannelDataLocked(false);
      return;
    }
    // Nothing can be fetched without both a headend and a channel, so the query ends at once: a
    // known headend with an empty channel list counts as complete, a missing headend as failed.
    m_state = m_runningState = SE::EPG_STATE_DONE;
    after.finish = true;
    after.updateStatus = true;
    after.status = SE::EPG_STATE_DONE;
    after.complete = true;
    after.completion = m_headend.Length() != 0 ? SE::SE_EPG_STATUS_COMPLETE : SE::SE_EPG_STATUS_FAILED;
  }
  Run(after);
}

void CSE_EPGQuery::SE_CreateEPGResponse() {
  int16_t source = 0;
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    source = m_channelSource;
  }
  // The manager is asked without the query's lock held.
  CSE_UAL_Desc8 headend("");
  SE::ISE_TACChannelList* list = nullptr;
  SE_Ref<CSE_EPGCache> cache;
  // The source picks which channel list is requested: 0 the last argument, 1 the middle one, 2
  // none. For another source, or with no manager, the headend stays empty and SE_Init ends the
  // query as failed.
  if (SE_Ref<CSE_EPGQueryManager> manager = m_pNotifier->SE_AcquireManager()) {
    if (source == 0)
      manager->SE_GetTACDetails(headend, nullptr, &list);
    else if (source == 1)
      manager->SE_GetTACDetails(headend, &list, nullptr);
    else if (source == 2)
      manager->SE_GetTACDetails(headend, nullptr, nullptr);
    cache = manager->GetEPGCache();
  }
  SE_Ref<SE::ISE_TACChannelList> held = SE_Ref<SE::ISE_TACChannelList>::Adopt(list);
  SE_OSAL::SE_LockGuard guard(m_pLock.Get());
  m_headend = headend;
  m_cache = cache;
  ReleaseChannels();
  if (list) {
    uint32_t n = 0;
    list->GetCount(n);
    // Entries f .. n-1, then 0 .. f-1; a first index at or past the end visits nothing.
    const uint32_t f = m_firstIndex;
    // With n = 5 and f = 3 the entries visited are 3, 4, 0, 1, 2. An empty list fails f < n at
    // once, so the remainder by n is never taken with n = 0.
    for (uint32_t k = 0; f < n && k < n; ++k) {
      const uint32_t index = (f + k) % n;
      ISE_SMPropSet* entry = nullptr;
      if (SE::SE_Failed(list->GetAt(index, &entry)) || !entry) continue;
      SE_Ref<ISE_SMPropSet> e = SE_Ref<ISE_SMPropSet>::Adopt(entry);
      SE_Ref<CSE_ChannelData> c = SE_Ref<CSE_ChannelData>::Adopt(CSE_ChannelData::SE_CreateFromEntry(entry));
      if (!c || c->Number().Length() == 0 || (m_hdOnly && c->HD() != 1)) continue;
      // A result of 0 means the list took the pointer, and Detach leaves the reference with it;
      // otherwise c releases the channel.
      if (m_pChannels->SE_Append(c.Get()) == 0) c.Detach();
    }
  } else if (m_channelNumbers.Length() != 0) {
    CSE_UAL_Desc8 numbers(m_channelNumbers);
    numbers.SetDelimitor(',');
    uint32_t position = 0;
    for (;;) {
      const uint32_t before = position;
      std::unique_ptr<CSE_UAL_Desc8> piece(numbers.GetSubString(position));
      // A null piece with an unmoved position marks the end of the text, while a null piece with a
      // moved position is an empty one. So "7,,9" gives channels 7 and 9.
      if (!piece && position == before) break;
      if (!piece) continue;  // an empty piece names no channel
      SE_Ref<CSE_ChannelData> c = SE_Ref<CSE_ChannelData>::Adopt(CSE_ChannelData::SE_CreateFromNumber(*piece));
      piece.reset();
      if (c && m_pChannels->SE_Append(c.Get()) == 0) c.Detach();
    }
  }
  const auto count = static_cast<int32_t>(m_pChannels->SE_Count());
  // Without this cap a query with 3 channels and a minimum of 10 would never reach its minimum,
  // and the listener would never be told of available data.
  if (m_minChannels > count) m_minChannels = count;
}

// The caller holds the lock. With advance the window moves on by one batch; without it the batch
// at m_batchStart is fetched, as at the first start and at the start of a prefetch.
void CSE_EPGQuery::GetChannelDataLocked(bool advance) {
  if (advance) {
    m_batchStart += static_cast<int32_t>(CSE_LstChannelData::kBatchSize);
  } else if (m_state == SE::EPG_STATE_IDLE) {
    m_state = m_runningState = SE::EPG_STATE_FETCHING;
  }
  if (m_pFetcher) {
    // The old batch has ended; on the engine thread unregistering never waits.
    m_pFetcher->SE_Cleanup();
    m_pFetcher.Reset();
  }
  m_pFetcher.Attach(CSE_LstChannelData::SE_Create(m_pNotifier.Get(), this));
  if (!m_pFetcher) {
    // Posted rather than handled here, because SE_OnChannelData takes the lock that is held now.
    PostToSelf(SE::SE_EPGMsg::kBatchFailed, static_cast<uint32_t>(SE::SE_EPG_STATUS_FAILED));
    return;
  }
  SEPGBatch batch;
  batch.headend = m_headend;
  batch.start = m_start;
  batch.end = m_end;
  batch.duration = m_duration;
  batch.prefetchHorizon = m_prefetchHorizon;
  batch.filter = m_filter;
  batch.channelSource = m_channelSource;
  batch.cache = m_cache;
  // Batch messages whose ticket differs from the query's current one are dropped in OnNotify.
  batch.ticket = m_ticket;
  const uint32_t count = m_pChannels->SE_Count();
  for (uint32_t i = static_cast<uint32_t>(m_batchStart);
       i < count && batch.channels.size() < CSE_LstChannelData::kBatchSize; ++i)
    batch.channels.emplace_back(static_cast<CSE_ChannelData*>((*m_pChannels)[i]));
  m_pFetcher->SE_Initialize(std::move(batch), m_state == SE::EPG_STATE_PREFETCHING ? 1 : 0);
}

void CSE_EPGQuery::SE_OnChannelData(int32_t status) {
  SAfter after;
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    if (!held) return;
    const auto count = static_cast<int32_t>(m_pChannels->SE_Count());
    switch (m_state) {
      case SE::EPG_STATE_FETCHING:
        if (status < 0) {
          m_state = m_runningState = SE::EPG_STATE_DONE;
          after.updateStatus = true;
          after.status = SE::EPG_STATE_DONE;
          after.complete = true;
          after.completion = status;
          after.finish = true;
          break;
        }
        AdvanceAvailableLocked();
        // Tested at every successful batch end while fetching. With a minimum of 12, a batch that
        // leaves 10 leading channels filled stays silent, and the next one that brings them to 20
        // is announced.
        after.available = m_available >= m_minChannels;
        if (m_available < count) {
          PostToSelf(SE::SE_EPGMsg::kNextBatch, 1);
          break;
        }
        if (m_prefetchHorizon != 0) {
          // Prefetching walks the same channels again from the first one, hence the start back at
          // 0 and a next-batch message that does not advance.
          m_state = m_runningState = SE::EPG_STATE_PREFETCHING;
          m_batchStart = 0;
          PostToSelf(SE::SE_EPGMsg::kNextBatch, 0);
        } else {
          m_state = m_runningState = SE::EPG_STATE_DONE;
          after.finish = true;
        }
        after.updateStatus = true;
        after.status = m_state;
        // The listener learns that the window is complete even when a prefetch follows.
        after.complete = true;
        after.completion = SE::SE_EPG_STATUS_COMPLETE;
        break;
      case SE::EPG_STATE_PREFETCHING:
        if (status < 0) break;  // the prefetch stops where it is
        // Progress is judged by the batch start here, as the channels were already filled while
        // fetching. With 25 channels and batches of 10, the starts are 0, 10 and 20; then 30 is
        // past the end and the query is done.
        if (m_batchStart + static_cast<int32_t>(CSE_LstChannelData::kBatchSize) < count) {
          PostToSelf(SE::SE_EPGMsg::kNextBatch, 1);
          break;
        }
        m_state = m_runningState = SE::EPG_STATE_DONE;
        after.updateStatus = true;
        after.status = SE::EPG_STATE_DONE;
        after.finish = true;
        break;
      case SE::EPG_STATE_CANCELLED:
        OnCancelLocked(false, after);
        break;
      case SE::EPG_STATE_PAUSED:
        OnCancelLocked(true, after);
        break;
      default:
        break;
    }
  }
  // Called outside the lock because the listener receives the query as its response and may call
  // getters that take it. Available data is announced before completion.
  if (after.available && m_pListener) m_pListener->OnDataAvailable(this, this);
  Run(after);
}

void CSE_EPGQuery::OnCancelLocked(bool paused, SAfter& after) {
  if (paused) {
    // Fetcher, cache and registration stay for SE_Resume.
    after.updateStatus = true;
    after.status = SE::EPG_STATE_PAUSED;
    after.complete = true;
    after.completion = SE::SE_EPG_STATUS_PAUSED;
    return;
  }
  // A silent cancel skips the reports to manager and listener, but the query still unregisters and
  // gives up its cache and fetcher.
  if (!m_silentCancel.load()) {
    after.updateStatus = true;
    after.status = SE::EPG_STATE_CANCELLED;
    after.complete = true;
    after.completion = SE::SE_EPG_STATUS_CANCELLED;
  }
  after.finish = true;
  // Handed to Run so that the fetcher is cleaned up after the lock has been released.
  after.dropFetcher = std::move(m_pFetcher);
}

void CSE_EPGQuery::SE_Pause(uint8_t pause) {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held || m_state == SE::EPG_STATE_DONE || m_state == SE::EPG_STATE_CANCELLED) return;
  if (pause) {
    if (m_state == SE::EPG_STATE_IDLE) return;
    // m_runningState keeps its value, fetching or prefetching, so SE_Resume knows where to return.
    // Manager and listener are told only when the stop message arrives.
    m_state = SE::EPG_STATE_PAUSED;
    if (m_pFetcher) m_pFetcher->SE_Cancel(1, m_ticket);
    return;
  }
  m_state = SE::EPG_STATE_CANCELLED;
  // The fetcher's stop comes back as message 4; without one the query completes its cancellation itself.
  if (m_pFetcher)
    m_pFetcher->SE_Cancel(0, m_ticket);
  else
    PostToSelf(SE::SE_EPGMsg::kBatchFailed, 0);
}

void CSE_EPGQuery::SE_Resume() {
  SE_Ref<CSE_LstChannelData> fetcher;
  uint32_t ticket = 0;
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    if (!held || m_state != SE::EPG_STATE_PAUSED || !m_pFetcher) return;
    m_state = m_runningState;
    // Messages of the stopped run still on their way are told apart by the new ticket.
    ticket = ++m_ticket;
    // This own reference keeps the fetcher alive for the call below, which is made without the
    // lock, even if a cancellation drops the query's reference meanwhile.
    fetcher = m_pFetcher;
  }
  fetcher->SE_Resume(ticket);
}
