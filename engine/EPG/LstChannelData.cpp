#include "EPG/LstChannelData.h"

#include <cstdio>
#include <set>
#include <string>

#include "Base/InterfaceTable.h"
#include "EPG/EPGQueryManager.h"
#include "EPG/EPGResults.h"
#include "EPG/EPGUtils.h"
#include "EPG/ProgramData.h"

namespace {

std::string StdText(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

}  // namespace

CSE_LstChannelData* CSE_LstChannelData::SE_Create(CSE_EPGNotifier* notifier, ISE_SMNotify* query) {
  if (!notifier || !query) return nullptr;
  return SE_MakeInit<CSE_LstChannelData>([](CSE_LstChannelData* f) { return f->Init(); }, notifier, query).Detach();
}

CSE_LstChannelData::CSE_LstChannelData(CSE_EPGNotifier* notifier, ISE_SMNotify* query)
    : m_pQuery(query), m_pNotifier(notifier) {}

bool CSE_LstChannelData::Init() {
  m_pLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_pPrograms.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_pIds.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  if (!m_pLock || !m_pPrograms || !m_pIds) return false;
  m_registered = m_pNotifier->SE_RegisterNotify(this, 1) == SE::SE_EPG_OK;
  return m_registered;
}

CSE_LstChannelData::~CSE_LstChannelData() {
  if (m_registered) m_pNotifier->SE_RegisterNotify(this, 0);
  if (m_pPrograms) {
    ReleasePrograms();
    m_pPrograms.Reset();
  }
  m_pIds.Reset();
  m_pRequest.Reset();
  m_pLock.Reset();
  m_pNotifier.Reset();
}

SE::SE_Result CSE_LstChannelData::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_LstChannelData> kInterfaces[] = {SE_As<ISE_SMNotify>(SE_IID::SMNotify)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_EPG_OK, SE::SE_EPG_FAIL, SE::SE_EPG_FAIL});
}

int32_t CSE_LstChannelData::SE_GetState() {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  return m_state;
}

void CSE_LstChannelData::ReleasePrograms() {
  while (auto p = SE_Ref<CSE_ProgramData>::Adopt(static_cast<CSE_ProgramData*>(m_pPrograms->SE_Remove(0u)))) {
  }
}

void CSE_LstChannelData::PostToQuery(uint32_t id, int32_t value) {
  // The query may be on its way out on another thread (it cleans this fetcher up before it goes, which
  // waits for this lock): it is told nothing once its count has reached 0.
  if (m_cleanedUp || !m_pQuery || !m_pQuery->TryAddRef()) return;
  SE_Ref<ISE_SMNotify> query = SE_Ref<ISE_SMNotify>::Adopt(m_pQuery);
  m_pNotifier->SE_PostEPGMsg(query.Get(), id, nullptr, static_cast<uint32_t>(value), m_batch.ticket);
}

int32_t CSE_LstChannelData::SE_Initialize(SEPGBatch batch, uint8_t prefetch) {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held || m_state != SE::EPG_STATE_IDLE || m_cleanedUp) return SE::SE_EPG_FAIL;
  m_batch = std::move(batch);
  if (m_batch.channels.size() > kBatchSize) m_batch.channels.resize(kBatchSize);
  m_prefetch = prefetch != 0;
  m_slotStart = m_batch.start;
  if (!m_prefetch) {
    m_windowEnd = CSE_EPGUtils::IncrTimeForDuration(m_batch.start, m_batch.duration);
    m_state = SE::EPG_STATE_FETCHING;
  } else {
    m_windowEnd = CSE_EPGUtils::IncrTimeForDuration(m_batch.start, m_batch.prefetchHorizon);
    CSE_EPGUtils::IncrTime(m_slotStart, m_batch.duration);
    m_state = SE::EPG_STATE_PREFETCHING;
  }
  CSE_EPGUtils::AdjustTimeToPriorSlot(m_slotStart);
  ReleasePrograms();
  GetNextProgData(false);
  return SE::SE_EPG_OK;
}

void CSE_LstChannelData::FillIds() {
  m_pIds->SE_Empty();
  for (const auto& channel : m_batch.channels) {
    const CSE_UAL_Desc8& id = channel->ChannelId();
    if (CSE_EPGHTTPRequest::SE_IsValidChannelId(id.Data())) m_pIds->SE_Append(id.Data());
  }
}

void CSE_LstChannelData::GetNextProgData(bool advance) {
  // Slots with nothing left to ask (no searchable id) are walked here in a loop; a slot the cache covers
  // ends with message 8, a slot asked of the service with its search (message 0 continues it).
  for (;;) {
    if (m_cleanedUp) return;
    if (m_state == SE::EPG_STATE_CANCELLED || m_state == SE::EPG_STATE_PAUSED) {
      PostToQuery(SE::SE_EPGMsg::kBatchEnded, 0);
      return;
    }
    if (advance) CSE_EPGUtils::IncrTimeToNextSlot(m_slotStart);
    advance = true;
    if (CSE_EPGUtils::TimeCompare(m_slotStart, m_windowEnd) >= 0) {
      if (m_state == SE::EPG_STATE_FETCHING) {
        AlterProgramsForQuery();
        PostToQuery(SE::SE_EPGMsg::kBatchEnded, 0);
      } else {
        PostToQuery(SE::SE_EPGMsg::kBatchFailed, 0);
      }
      return;
    }
    FillIds();
    int32_t code = SE::SE_EPG_FAIL;
    do {
      SE_Ref<ISE_SMData> reply;
      code = m_batch.cache && m_pIds->SE_Count() != 0
                 ? m_batch.cache->SE_ReadCachedData(m_pIds.Get(), m_slotStart, reply.Out())
                 : SE::SE_EPG_FAIL;
      if (reply) OnProgData(code, reply.Get());
    } while (code == SE::SE_EPG_CACHE_SOME_LEFT);
    if (code == SE::SE_EPG_CACHE_ALL_COVERED) {
      // The next slot is taken up in a later message, so a long run of cached slots does not hold the
      // engine thread.
      m_pNotifier->SE_PostEPGMsg(this, SE::SE_EPGMsg::kNextSlot, nullptr, 0);
      return;
    }
    if (m_pIds->SE_Count() == 0) continue;  // nothing left to ask: the next slot at once
    if (!m_pRequest) {
      SE_Ref<CSE_EPGQueryManager> manager = m_pNotifier->SE_AcquireManager();
      SE_Ref<CSE_EPGHTTPRequest> request = manager ? manager->GetHttpRequest() : SE_Ref<CSE_EPGHTTPRequest>();
      if (!request) {
        PostToQuery(SE::SE_EPGMsg::kBatchFailed, SE::SE_EPG_STATUS_FAILED);
        return;
      }
      m_pRequest = std::move(request);
    }
    m_pRequest->SE_Init(this);
    const _SSE_Time slotEnd = CSE_EPGUtils::IncrTimeForDuration(m_slotStart, CSE_EPGUtils::SlotDuration());
    m_pTransfer = m_pRequest->SE_Process(m_batch.headend, m_pIds.Get(), m_slotStart, slotEnd, &m_searchNumber);
    return;
  }
}

void CSE_LstChannelData::OnProgData(int32_t code, ISE_SMData* reply) {
  if (code != SE::SE_EPG_STATUS_COMPLETE && code != SE::SE_EPG_CACHE_ALL_COVERED &&
      code != SE::SE_EPG_CACHE_SOME_LEFT) {
    PostToQuery(SE::SE_EPGMsg::kBatchFailed, code);
    return;
  }
  // Programmes are kept while fetching the window; a prefetch only checks what it stores.
  const int32_t parsed =
      CSE_ProgramData::SE_Parse(reply, m_state == SE::EPG_STATE_FETCHING ? m_pPrograms.Get() : nullptr);
  if (code != SE::SE_EPG_STATUS_COMPLETE) return;  // from the cache: the caller reads on
  // A fresh reply is stored only when it parsed with programmes; empty or unreadable replies are not.
  if (m_batch.cache && parsed == SE::SE_EPG_OK) m_batch.cache->SE_SaveCacheData(m_pIds.Get(), m_slotStart, reply);
  GetNextProgData(true);
}

SE::SE_Result CSE_LstChannelData::OnNotify(SParams& params) {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held || m_cleanedUp) return SE::SE_EPG_OK;
  if (params.messageId == SE::SE_EPGMsg::kSearchResult) {
    // Only the result of the search waited for: one given up (the batch was resumed and searched again)
    // has nothing more to say.
    if (m_searchNumber == 0 || params.value2 != m_searchNumber) return SE::SE_EPG_OK;
    m_searchNumber = 0;
    m_pTransfer = nullptr;
    OnProgData(static_cast<int32_t>(params.value), params.data ? dynamic_cast<ISE_SMData*>(params.data) : nullptr);
  } else if (params.messageId == SE::SE_EPGMsg::kNextSlot) {
    GetNextProgData(true);
  }
  return SE::SE_EPG_OK;
}

int32_t CSE_LstChannelData::SE_Cancel(uint8_t pause, uint32_t ticket) {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE::SE_EPG_OK;
  m_state = pause ? SE::EPG_STATE_PAUSED : SE::EPG_STATE_CANCELLED;
  m_batch.ticket = ticket;
  if (m_pRequest) m_pRequest->SE_Cancel(m_pTransfer);
  PostToQuery(SE::SE_EPGMsg::kBatchEnded, 0);
  return SE::SE_EPG_OK;
}

int32_t CSE_LstChannelData::SE_Resume(uint32_t ticket) {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held || m_state != SE::EPG_STATE_PAUSED || m_cleanedUp) return SE::SE_EPG_FAIL;
  // A resumed batch goes on in the mode it had: a prefetch stays a prefetch.
  m_state = m_prefetch ? SE::EPG_STATE_PREFETCHING : SE::EPG_STATE_FETCHING;
  m_batch.ticket = ticket;
  m_searchNumber = 0;  // the stopped search's result is of no interest now
  m_pTransfer = nullptr;
  GetNextProgData(false);
  return SE::SE_EPG_OK;
}

void CSE_LstChannelData::SE_Cleanup() {
  SE_Ref<CSE_EPGHTTPRequest> request;
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    if (m_cleanedUp) return;
    m_cleanedUp = true;
    // The search request holds this fetcher as its client: letting go of the request here breaks that
    // cycle.
    request = std::move(m_pRequest);
  }
  // Outside the lock: unregistering from another thread waits for a delivery in progress, which may be
  // waiting for this lock; so may the request's own unregistering when this was its last reference.
  if (m_registered) m_pNotifier->SE_RegisterNotify(this, 0);
  m_registered = false;
  request.Reset();
}

void CSE_LstChannelData::AlterProgramsForQuery() {
  const bool byNumber = m_batch.channelSource == 2;
  std::set<std::string> seen;
  while (auto* p = static_cast<CSE_ProgramData*>(m_pPrograms->SE_Remove(0u))) {
    SE_Ref<CSE_ProgramData> program = SE_Ref<CSE_ProgramData>::Adopt(p);
    const std::string id = StdText(p->Id());
    if (seen.count(id)) continue;
    if (CSE_EPGUtils::TimeCompare(p->EndTime(), m_batch.start) <= 0) continue;
    if (m_batch.filter == 0 && CSE_EPGUtils::TimeCompare(p->StartTime(), m_batch.start) > 0) continue;
    if (m_batch.filter == 1 && CSE_EPGUtils::TimeCompare(p->StartTime(), m_batch.start) < 0) continue;
    if (CSE_EPGUtils::TimeCompare(p->StartTime(), m_batch.end) > 0) continue;
    std::string key;
    if (byNumber) {
      key = StdText(p->ChannelNumber());
    } else {
      char station[16];
      std::snprintf(station, sizeof station, "%d,", p->StationId());
      key = station + StdText(p->ChannelNumber());
    }
    for (const auto& channel : m_batch.channels) {
      if (StdText(byNumber ? channel->Number() : channel->Key()) != key) continue;
      channel->SE_AddProgram(p);
      seen.insert(id);
      break;
    }
  }
  // Marked after the programmes are in, so a reader that sees the mark sees them all.
  for (const auto& channel : m_batch.channels) channel->SetHasData(1);
}
