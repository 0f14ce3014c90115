#include "SM/ExecContext.h"

#include <new>
#include <utility>
#include <vector>

#include "Base/InterfaceTable.h"
#include "Base/SMResults.h"
#include "OSAL/Lock.h"

using SE::SE_Result;
using SParams = ISE_SMNotify::SParams;

// One queued message, or a queued call (receiver null, data the call's bound object): references on receiver,
// sender and data until it is destroyed. They are taken in that order and given back in the reverse one
// (members go in reverse declaration order), after the call itself has gone.
struct SE_SMDetail::SQueuedMessage {
  SQueuedMessage(ISE_SMNotify* r, const SParams& p) : receiver(r), params(p), sender(p.sender), data(p.data) {}
  SQueuedMessage(const SQueuedMessage&) = delete;
  SQueuedMessage& operator=(const SQueuedMessage&) = delete;
  const SE_Ref<ISE_SMNotify> receiver;
  SParams params;

 private:
  const SE_Ref<ISE_BaseEx> sender;  // params.sender's reference
  const SE_Ref<ISE_BaseEx> data;    // params.data's reference

 public:
  SE_SMCall call;  // empty for a message
  // A timer expiry's schedule: the timer record's schedule when its expiry was posted (0 for anything else).
  uint64_t timerSchedule = 0;
};

// One receiver timer, identified by (receiver, timer id). Reference counted: the timer array holds one
// reference, and a scheduled platform timer another, given back only after the platform timer has been
// cancelled (which waits for an expiry being delivered), so an expiry never reads a freed record.
//
// Each scheduling of the record gets a number of its own (m_schedule), and each expiry carries the number
// of the schedule that posted it: the timer thread can post an expiry just before the owner kills or
// restarts the timer, and the loop then delivers it only while that schedule still runs.
class CSMExecContext::CSE_TBIL_STimer final : public ISE_Base, public SE_OSAL::ISE_OSAL_TimerTask {
 public:
  CSE_TBIL_STimer(ISE_SMNotify* receiver, uint32_t timerId, CSMExecContext* context)
      : m_receiver(receiver), m_timerId(timerId), m_context(context) {}

  // On the timer thread: posts message 51 to the receiver.
  void SE_OnTimerTask(SE_OSAL::SE_TimerId) override {
    SParams p;
    p.sender = m_context;
    p.messageId = SE_SMMsg::kTimer;
    p.value = m_timerId;
    SMessage* msg = m_context->NewMessage(m_receiver.Get(), p);
    if (!msg) return;
    msg->timerSchedule = m_schedule.load(std::memory_order_acquire);
    m_context->m_runner.Post(msg);  // refused (the loop has ended), it is freed by the runner
  }

  const SE_Ref<ISE_SMNotify> m_receiver;
  const uint32_t m_timerId;
  CSMExecContext* const m_context;
  // The number of the running schedule, set under the context's timer lock before the platform timer is
  // scheduled (and so before any of its expiries); read on the timer thread, which takes no lock of ours.
  std::atomic<uint64_t> m_schedule{0};
  SE_OSAL::SE_TimerId m_platformId = 0;  // under the context's timer lock; 0: no platform timer runs
  // The platform timer's reference, held while m_platformId is set (the timer holds the record bare).
  SE_Ref<CSE_TBIL_STimer> m_scheduled;

 private:
  ~CSE_TBIL_STimer() override = default;
};

CSMExecContext* CSMExecContext::SE_CreateExecContext(int32_t priority) {
  return SE_MakeInit<CSMExecContext>(
             [&](CSMExecContext* made) { return made->Init() && SE::SE_Succeeded(made->SE_Start(priority)); })
      .Detach();
}

bool CSMExecContext::Init() {
  const bool queued = m_runner.OpenQueue();
  m_receivers.Attach(SE_UAL::ISE_UAL_Array::SE_CreateArray(kMaxReceivers));
  m_timers.Attach(SE_UAL::ISE_UAL_Array::SE_CreateArray(kMaxTimers));
  const bool timers = m_runner.OpenTimers();
  m_spare.reserve(kSpareMessages);
  return queued && m_receivers && m_timers && timers;
}

CSMExecContext::SMessage* CSMExecContext::NewMessage(ISE_SMNotify* receiver, const SParams& params) {
  void* storage = nullptr;
  {
    SE_OSAL::SE_LockGuard g(m_spareLock);
    if (!m_spare.empty()) {
      storage = m_spare.back();
      m_spare.pop_back();
    }
  }
  if (!storage) storage = ::operator new(sizeof(SMessage), std::nothrow);
  return storage ? new (storage) SMessage(receiver, params) : nullptr;
}

void CSMExecContext::FreeMessage(SMessage* msg) {
  // The message's references may be the last ones on an object that holds this context (a refused call bound
  // to a mailbox that holds its context): the context is held while they go, unless it is already being
  // destroyed (its destructor frees what is still queued), and may go at the end of this call.
  SE_Ref<CSMExecContext> self;
  if (TryAddRef()) self = SE_Ref<CSMExecContext>::Adopt(this);
  msg->~SMessage();  // its references go with no lock of ours held
  {
    SE_OSAL::SE_LockGuard g(m_spareLock);
    if (m_spare.size() < kSpareMessages) {
      m_spare.push_back(msg);
      return;
    }
  }
  ::operator delete(static_cast<void*>(msg));
}

CSMExecContext::~CSMExecContext() {
  // The loop holds a reference while it runs, so it has ended here unless it never started.
  m_runner.DropThread();
  m_runner.CloseQueue();
  for (void* storage : m_spare) ::operator delete(storage);
  m_spare.clear();
  m_runner.CancelAll();
  if (m_timers) {
    for (uint32_t n = m_timers->SE_Count(); n > 0; --n) {
      auto rec = SE_Ref<CSE_TBIL_STimer>::Adopt(static_cast<CSE_TBIL_STimer*>(m_timers->SE_Remove(n - 1)));
      if (rec->m_platformId) rec->m_scheduled.Reset();
      rec.Reset();                               // the array's
    }
  }
  m_runner.EndTimers().Reset();
  if (m_receivers)
    for (uint32_t n = m_receivers->SE_Count(); n > 0; --n)
      SE_Ref<ISE_SMNotify>::Adopt(static_cast<ISE_SMNotify*>(m_receivers->SE_Remove(n - 1))).Reset();
}

SE_Result CSMExecContext::SE_Start(int32_t priority) {
  // The loop's reference on the context is given back when the loop ends.
  using EStart = SE_UAL::SE_TaskRunner<SMessage>::EStart;
  return m_runner.Start(*this, this, priority) == EStart::Failed ? SE::SE_SM_FAIL : SE::SE_SM_OK;
}

SE_Result CSMExecContext::SE_Stop(uint32_t value) {
  if (!m_runner.HasThread()) return SE::SE_SM_OK;
  SParams quit;
  quit.sender = this;
  quit.messageId = SE_SMMsg::kQuit;
  quit.value = value;
  SE_Result r = SE_PostMessage(nullptr, quit);
  if (SE::SE_Failed(r) && m_runner.IsClosed()) r = SE::SE_SM_OK;  // the loop has already ended
  m_runner.WaitForEnd();
  return r;
}

void CSMExecContext::SE_StopThread() {
  if (m_stopping || m_runner.IsClosed()) return;
  SE_Stop(static_cast<uint32_t>(-1));
}

SE_Result CSMExecContext::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSMExecContext> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMExecContext>(SE_IID::SMExecContext)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_SM_OK, SE::SE_SM_FAIL, SE::SE_SM_FAIL});
}

SE_Result CSMExecContext::SE_PostMessage(ISE_SMNotify* receiver, const SParams& params) {
  SMessage* msg = NewMessage(receiver, params);
  if (!msg) return SE::SE_SM_FAIL;
  // Refused, it is freed by the runner: its references go outside the queue's lock.
  return m_runner.Post(msg) == SE_UAL::SE_TaskRunner<SMessage>::EPost::Queued ? SE::SE_SM_OK : SE::SE_SM_FAIL;
}

SE_Result CSMExecContext::SE_PostCall(ISE_BaseEx* bound, SE_SMCall call) {
  if (!bound || !call) return SE::SE_SM_FAIL;
  SParams params;
  params.data = bound;
  SMessage* msg = NewMessage(nullptr, params);
  if (!msg) return SE::SE_SM_FAIL;
  msg->call = std::move(call);
  return m_runner.Post(msg) == SE_UAL::SE_TaskRunner<SMessage>::EPost::Queued ? SE::SE_SM_OK : SE::SE_SM_FAIL;
}

SE_Result CSMExecContext::SE_AddNotify(ISE_SMNotify* receiver) {
  if (!receiver || !m_receivers) return SE::SE_SM_FAIL;
  SE_OSAL::SE_LockGuard g(m_receiversLock);
  if (m_stopping || FindReceiver(receiver) >= 0) return SE::SE_SM_FAIL;
  if (m_receivers->SE_Append(receiver) != 0) return SE::SE_SM_FAIL;
  receiver->AddRef();
  return SE::SE_SM_OK;
}

SE_Result CSMExecContext::SE_RemoveNotify(ISE_SMNotify* receiver) {
  if (!receiver || !m_receivers) return SE::SE_SM_FAIL;
  SE_Ref<ISE_SMNotify> removed;
  {
    SE_OSAL::SE_LockGuard g(m_receiversLock);
    int32_t i = FindReceiver(receiver);
    if (i < 0) return SE::SE_SM_FAIL;
    m_receivers->SE_Remove(static_cast<uint32_t>(i));
    removed = SE_Ref<ISE_SMNotify>::Adopt(receiver);  // the array's reference
    if (m_receivers->SE_Count() == 0) {
      SParams wake;
      wake.sender = this;
      wake.messageId = SE_SMMsg::kWakeUp;
      SE_PostMessage(nullptr, wake);
    }
  }
  removed.Reset();  // outside the lock: it may be the last reference
  return SE::SE_SM_OK;
}

SE_Result CSMExecContext::SE_SetTimer(ISE_SMNotify* receiver, uint32_t timerId, uint32_t ms) {
  if (!receiver || !m_timers) return SE::SE_SM_FAIL;
  SE_OSAL::SE_LockGuard g(m_timerLock);
  if (!m_runner.HasTimers()) return SE::SE_SM_FAIL;  // the loop has ended
  CSE_TBIL_STimer* rec;
  int32_t i = FindTimer(receiver, timerId);
  if (i >= 0) {
    rec = static_cast<CSE_TBIL_STimer*>(m_timers->SE_GetAt(static_cast<uint32_t>(i)));
    CancelPlatformTimer(rec);
  } else {
    SE_Ref<CSE_TBIL_STimer> made = SE_Make<CSE_TBIL_STimer>(receiver, timerId, this);
    if (!made || m_timers->SE_Append(made.Get()) != 0) return SE::SE_SM_FAIL;
    rec = made.Detach();  // the array's reference
  }
  // First expiry after ms, then one every ms. A record whose timer cannot be scheduled stays registered. An
  // expiry of its previous schedule still queued is not delivered (SE_RunTask).
  rec->m_schedule.store(++m_timerSchedules, std::memory_order_release);
  SE_OSAL::SE_TimerId id = m_runner.Schedule(rec, 0, ms);
  if (id <= 0) return SE::SE_SM_FAIL;
  rec->m_platformId = id;
  rec->m_scheduled = SE_Ref<CSE_TBIL_STimer>(rec);
  return SE::SE_SM_OK;
}

SE_Result CSMExecContext::SE_KillTimer(ISE_SMNotify* receiver, uint32_t timerId) {
  if (!receiver || !m_timers) return SE::SE_SM_FAIL;
  SE_Ref<CSE_TBIL_STimer> rec;
  {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    int32_t i = FindTimer(receiver, timerId);
    if (i < 0) return SE::SE_SM_FAIL;
    rec.Attach(static_cast<CSE_TBIL_STimer*>(m_timers->SE_Remove(static_cast<uint32_t>(i))));
    CancelPlatformTimer(rec.Get());
  }
  return SE::SE_SM_OK;  // the array's reference goes here, outside the lock
}

int32_t CSMExecContext::SE_IsCurrent() { return m_runner.IsCurrent(); }

// The runner's loop; its last step gives back the loop's reference (the context may be destroyed there,
// on its own thread).
void CSMExecContext::SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread*) { m_runner.Run(); }

// The loop ends once the quit has been handled and every receiver has removed itself.
bool CSMExecContext::SE_LoopEnds() {
  if (!m_stopping) return false;
  SE_OSAL::SE_LockGuard g(m_receiversLock);
  return m_receivers->SE_Count() == 0;
}

void CSMExecContext::SE_LoopEnded() {
  m_runner.CloseQueue();
  // A receiver may have set a timer while it wound down after the quit. It can never run now, and its
  // record holds the receiver, which may hold this context: the records go, outside the lock.
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> timer;
  std::vector<SE_Ref<CSE_TBIL_STimer>> records;
  {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    records = TakeTimers();
    timer = m_runner.EndTimers();
  }
  records.clear();
  timer.Reset();
}

void CSMExecContext::SE_RunTask(SMessage& msg) {
  if (msg.call) {
    msg.call();
    return;
  }
  if (msg.params.sender == static_cast<ISE_BaseEx*>(this)) {
    if (msg.params.messageId == SE_SMMsg::kTimer && msg.receiver &&
        ScheduleRuns(msg.receiver.Get(), msg.params.value, msg.timerSchedule))
      msg.receiver->OnNotify(msg.params);
    else if (msg.params.messageId == SE_SMMsg::kQuit)
      OnQuit(msg.params.value);
    return;  // the wake-up and anything else of our own is dropped
  }
  if (msg.receiver) msg.receiver->OnNotify(msg.params);
}

void CSMExecContext::OnQuit(uint32_t value) {
  std::vector<SE_Ref<ISE_SMNotify>> receivers;
  {
    SE_OSAL::SE_LockGuard g(m_receiversLock);
    if (m_stopping) return;
    m_stopping = true;  // from here on SE_AddNotify fails
    for (uint32_t i = 0, n = m_receivers->SE_Count(); i < n; ++i)
      receivers.emplace_back(static_cast<ISE_SMNotify*>(m_receivers->SE_GetAt(i)));
  }
  SParams quit;
  quit.sender = this;
  quit.messageId = SE_SMMsg::kQuit;
  quit.value = value;
  for (SE_Ref<ISE_SMNotify>& r : receivers) {
    SParams p = quit;
    r->OnNotify(p);
    r.Reset();
  }

  // Every timer stops; each timer owner is told, in array order, and the records go.
  std::vector<SE_Ref<CSE_TBIL_STimer>> records;
  {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    records = TakeTimers();
  }
  for (SE_Ref<CSE_TBIL_STimer>& rec : records) {
    SParams p = quit;
    rec->m_receiver->OnNotify(p);
    rec.Reset();
  }
}

std::vector<SE_Ref<CSMExecContext::CSE_TBIL_STimer>> CSMExecContext::TakeTimers() {
  std::vector<SE_Ref<CSE_TBIL_STimer>> records;
  m_runner.CancelAll();
  for (uint32_t i = 0, n = m_timers->SE_Count(); i < n; ++i) {
    auto* rec = static_cast<CSE_TBIL_STimer*>(m_timers->SE_GetAt(i));
    if (rec->m_platformId) {
      rec->m_platformId = 0;
      rec->m_scheduled.Reset();  // the array's reference, now ours, keeps it
    }
    records.push_back(SE_Ref<CSE_TBIL_STimer>::Adopt(rec));
  }
  m_timers->SE_Empty();
  return records;
}

int32_t CSMExecContext::FindReceiver(ISE_SMNotify* receiver) const {
  for (uint32_t i = 0, n = m_receivers->SE_Count(); i < n; ++i)
    if (m_receivers->SE_GetAt(i) == receiver) return static_cast<int32_t>(i);
  return -1;
}

int32_t CSMExecContext::FindTimer(ISE_SMNotify* receiver, uint32_t timerId) const {
  for (uint32_t i = 0, n = m_timers->SE_Count(); i < n; ++i) {
    auto* rec = static_cast<CSE_TBIL_STimer*>(m_timers->SE_GetAt(i));
    if (rec->m_receiver.Get() == receiver && rec->m_timerId == timerId) return static_cast<int32_t>(i);
  }
  return -1;
}

// An expiry is delivered only while the schedule that posted it runs: not once its timer has been killed,
// restarted or stopped by the quit after the timer thread queued it. The check is made on the loop's thread
// just before the delivery, so a kill made on that thread (an owner's handler, its clean-up) always wins.
bool CSMExecContext::ScheduleRuns(ISE_SMNotify* receiver, uint32_t timerId, uint64_t schedule) {
  SE_OSAL::SE_LockGuard g(m_timerLock);
  const int32_t i = FindTimer(receiver, timerId);
  if (i < 0) return false;
  auto* rec = static_cast<CSE_TBIL_STimer*>(m_timers->SE_GetAt(static_cast<uint32_t>(i)));
  return rec->m_platformId != 0 && rec->m_schedule.load(std::memory_order_relaxed) == schedule;
}

// With the timer lock held: stops the record's platform timer (waiting for an expiry being delivered)
// and gives back the platform timer's reference. The caller still holds a reference on the record.
void CSMExecContext::CancelPlatformTimer(CSE_TBIL_STimer* rec) {
  if (!rec->m_platformId) return;
  m_runner.Cancel(rec->m_platformId);
  rec->m_platformId = 0;
  rec->m_scheduled.Reset();
}
