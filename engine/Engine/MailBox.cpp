#include "Engine/MailBox.h"

#include <memory>
#include <vector>

#include "Base/PlayerResults.h"
#include "OSAL/Lock.h"

namespace SE {

CMailBox* CMailBox::SE_Create() { return SE_Make<CMailBox>().Detach(); }

CMailBox::~CMailBox() { UnInitialize(); }

SE_Result CMailBox::Initialize(ISE_SMExecContext* context) {
  if (context && !m_context) m_context = SE_Ref<ISE_SMExecContext>(context);
  m_stopDelivering.store(false);
  bool listed = false;
  {
    // Made under the reader list's lock like every other use of it: a mailbox made ready again after an
    // UnInitialize may meanwhile be subscribed to, or unsubscribed from, on another thread.
    SE_OSAL::SE_LockGuard g(m_readerLock);
    if (!m_readers) m_readers.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
    listed = static_cast<bool>(m_readers);
  }
  const bool queued = m_runner.OpenQueue();
  {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    if (!m_runner.OpenTimers()) return SE_PLAYER_FAIL;
  }
  if (!listed || !queued) return SE_PLAYER_FAIL;
  return SE_PLAYER_OK;
}

void CMailBox::FreeMessage(SMailBoxMessage* message) {
  std::unique_ptr<SMailBoxMessage> owned(message);
  if (owned) SE_Ref<ISE_Base>::Adopt(owned->owner).Reset();  // the owner goes first, then the message
}

void CMailBox::UnInitialize() {
  KillTimer();
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> timer;
  {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    timer = m_runner.EndTimers();
    m_timerReader = nullptr;
  }
  timer.Reset();  // waits for an expiry being delivered, unless on the timer thread

  // Queued messages and subscriptions give back the references they hold, outside every lock.
  m_runner.CloseQueue();
  std::vector<std::unique_ptr<SReaderEntry>> entries;
  {
    SE_OSAL::SE_LockGuard g(m_readerLock);
    if (m_readers) {
      while (m_readers->SE_Count() > 0) entries.emplace_back(static_cast<SReaderEntry*>(m_readers->SE_Remove(0u)));
      m_readers.Reset();
    }
  }
  for (std::unique_ptr<SReaderEntry>& e : entries) {
    if (e && !e->noReference) SE_Ref<ISE_Base>::Adopt(e->owner).Reset();
    e.reset();
  }
}

void CMailBox::SE_StopDelivering() { m_stopDelivering.store(true); }

SE_Result CMailBox::SE_GetOtherInterface(uint32_t id, void** out) {
  if (out && (id == SE_IID::BaseEx || id == SE_IID::SMNotify)) *out = static_cast<ISE_SMNotify*>(this);
  return SE_PLAYER_FAIL;
}

SE_Result CMailBox::OnNotify(SParams& params) {
  if (!params.data) return SE_PLAYER_FAIL;
  static_cast<ISE_Base*>(params.data)->AddRef();
  return Queue(params);
}

SE_Result CMailBox::SE_PostHoldingOwner(SParams& params) {
  if (!params.data) return SE_PLAYER_FAIL;
  return Queue(params);
}

SE_Result CMailBox::Queue(SParams& params) {
  auto made = SE_MakeUnique<SMailBoxMessage>();
  if (!made) {
    SE_Ref<ISE_Base>::Adopt(static_cast<ISE_Base*>(params.data)).Reset();
    return SE_PLAYER_FAIL;
  }
  SMailBoxMessage* m = made.release();  // the queue's, or freed below when refused
  m->owner = static_cast<ISE_Base*>(params.data);
  m->messageId = params.messageId;
  m->data = params.data;
  m->value = params.value;
  m->sender = params.sender;
  m->value2 = params.value2;
  m->reserved = params.reserved;
  m->pointer = params.pointer;
  if (m_context) return PostToContext(m);
  if (m_runner.Post(m) != SE_UAL::SE_TaskRunner<SMailBoxMessage>::EPost::Queued)
    return SE_PLAYER_FAIL;  // freed by the runner: the owner reference goes outside the queue's lock
  return SE_PLAYER_OK;
}

SE_Result CMailBox::PostToContext(SMailBoxMessage* message) {
  // A refused post frees the message here, and its owner reference may be the owner's last: an owner that
  // holds this mailbox (the player) then ends on this thread and may let the mailbox go with it, inside this
  // call. The mailbox keeps itself until the call returns.
  SE_Ref<CMailBox> self(this);
  // Closed by UnInitialize: refused, as the mailbox's own queue refuses once closed.
  if (m_runner.IsClosed()) {
    FreeMessage(message);
    return SE_PLAYER_FAIL;
  }
  // The call carries the message; its last copy frees it (the owner reference goes with it), after the
  // delivery on the engine thread, or here when the post is refused. The queue's reference on the mailbox,
  // given back after the call has gone, keeps this mailbox for the call and for that end.
  m_onContext.fetch_add(1);
  std::shared_ptr<SMailBoxMessage> held(message, [this](SMailBoxMessage* m) {
    FreeMessage(m);
    m_onContext.fetch_sub(1);
  });
  const SE_Result r = m_context->SE_PostCall(static_cast<ISE_BaseEx*>(static_cast<ISE_SMNotify*>(this)),
                                             [this, held = std::move(held)] {
                                               if (!m_stopDelivering.load()) Deliver(held.get());
                                             });
  if (SE_Succeeded(r)) return SE_PLAYER_OK;
  // The engine thread has ended: after the engine's stop this is a message dropped as the queued ones are.
  return m_stopDelivering.load() ? SE_PLAYER_OK : SE_PLAYER_FAIL;
}

uint32_t CMailBox::SE_QueuedCount() { return m_runner.Count() + m_onContext.load(); }

void CMailBox::ProcessQueue(uint8_t drain, const std::atomic<uint8_t>* stop) {
  m_runner.Drain([&] { return !drain && !(stop && stop->load()); });
}

void CMailBox::Deliver(SMailBoxMessage* message) {
  ISE_MailBoxReader* reader = nullptr;
  {
    SE_OSAL::SE_LockGuard g(m_readerLock);
    if (!m_readers) return;
    const uint32_t n = m_readers->SE_Count();
    for (uint32_t i = 0; i < n; ++i) {
      auto* e = static_cast<SReaderEntry*>((*m_readers)[i]);
      if (e && e->owner == message->owner) {
        reader = e->reader;
        break;
      }
    }
    if (!reader) return;
    m_delivering = reader;
    m_deliveringThread = std::this_thread::get_id();
  }
  reader->OnMailBoxMessage(message);
  {
    SE_OSAL::SE_LockGuard g(m_readerLock);
    m_delivering = nullptr;
    m_deliveringThread = std::thread::id();
  }
  m_deliveryDone.notify_all();
}

SE_Result CMailBox::SubscribeReader(ISE_MailBoxReader* reader, ISE_Base* owner, uint8_t noReference) {
  if (!reader || !owner) return SE_PLAYER_BAD_ARG;
  SE_OSAL::SE_LockGuard g(m_readerLock);
  if (!m_readers) return SE_PLAYER_BAD_ARG;
  const uint32_t n = m_readers->SE_Count();
  for (uint32_t i = 0; i < n; ++i) {
    auto* e = static_cast<SReaderEntry*>((*m_readers)[i]);
    if (e && e->reader == reader && e->owner == owner) {
      ++e->count;
      return SE_PLAYER_OK;
    }
  }
  auto e = SE_MakeUnique<SReaderEntry>(SReaderEntry{reader, owner, 1, noReference});
  if (!e || m_readers->SE_Append(e.get()) != 0) return SE_PLAYER_FAIL;
  e.release();  // the list's now, freed when the subscription ends
  // Adding a reference runs no code of the owner, so it may happen under the lock.
  if (!noReference) owner->AddRef();
  return SE_PLAYER_OK;
}

SE_Result CMailBox::UnsubscribeReader(ISE_MailBoxReader* reader, ISE_Base* owner) {
  std::vector<SE_Ref<ISE_Base>> release;
  bool matched = false;
  {
    std::unique_lock<SE_OSAL::SE_Mutex> g(m_readerLock);
    if (!m_readers) return SE_PLAYER_FAIL;
    for (uint32_t i = 0; i < m_readers->SE_Count();) {
      auto* e = static_cast<SReaderEntry*>((*m_readers)[i]);
      if (!e || (reader && e->reader != reader) || (owner && e->owner != owner)) {
        ++i;
        continue;
      }
      matched = true;
      if (e->count > 0) --e->count;
      if (!owner || e->count == 0) {
        std::unique_ptr<SReaderEntry> removed(static_cast<SReaderEntry*>(m_readers->SE_Remove(i)));
        if (!removed->noReference) release.push_back(SE_Ref<ISE_Base>::Adopt(removed->owner));
        continue;
      }
      ++i;
    }
    // A call to the reader in progress on another thread finishes before the reader is let go.
    m_deliveryDone.wait(g, [&] {
      return !m_delivering || m_deliveringThread == std::this_thread::get_id() || (reader && m_delivering != reader);
    });
  }
  for (SE_Ref<ISE_Base>& o : release) o.Reset();  // the owners go outside the lock, first to last
  return matched ? SE_PLAYER_OK : SE_PLAYER_FAIL;
}

void CMailBox::SetTimer(uint32_t ms, ISE_MailBoxReader* reader) {
  if (!reader || ms == 0) return;
  SE_OSAL::SE_TimerId old = 0;
  {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    m_timerPeriod = ms;
    m_timerReader = reader;
    old = m_timerId;
    m_timerId = 0;
  }
  // Outside the lock: a cancel waits for an expiry being delivered. Every ms, the first after ms.
  m_runner.Cancel(old);
  SE_OSAL::SE_TimerId id = m_runner.Schedule(this, 0, ms);
  SE_OSAL::SE_LockGuard g(m_timerLock);
  m_timerId = id;
}

void CMailBox::KillTimer() {
  SE_OSAL::SE_TimerId id = 0;
  {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    id = m_timerId;
    m_timerId = 0;
  }
  m_runner.Cancel(id);
}

void CMailBox::SE_OnTimerTask(SE_OSAL::SE_TimerId) {
  ISE_MailBoxReader* reader = nullptr;
  {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    reader = m_timerReader;
  }
  if (reader) reader->OnTimerExpired();
}

}  // namespace SE
