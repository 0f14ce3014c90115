// The machinery shared by the engine's message loops (the request framework's execution context SM/ExecContext.h, which
// also runs the engine thread, the service contexts UAL/UALExecContext.h, and a context-less engine mailbox's queue
// Engine/MailBox.h): the task queue (UAL/TaskQueue.h), the loop thread, the loop itself, quitting and waiting for the
// end, and the loop's platform timer object. Each loop owns one runner and keeps its own rules: which messages it
// queues, whom it delivers them to, what a quit means and when its loop ends.
//
// The host. A loop implements ISE_TaskHost<T> for its items: SE_RunTask delivers one item, SE_FreeTask
// frees one (its end may release references whose destructors post again, so it is called with no lock of
// the runner or the queue held), SE_LoopEnds answers, on the loop thread after each wake, whether the loop
// is over, and SE_LoopEnded winds the loop down on its thread (typically CloseQueue, then what its rules
// add). SE_LoopStarting runs in Start, under the runner's thread lock, before the thread is made.
//
// Threads. Start makes the loop thread (once) on the owner's thread body; the body's SE_ThreadFunction
// calls Run. Run takes items oldest first and delivers each with no lock held, so a delivery may post
// (the item goes to the end of the queue), register, stop the loop or wait for other threads that post.
// Items from one posting thread are delivered in the order posted. Run looks at SE_LoopEnds after every
// delivery and after every early wake-up (Wake), so a quit asked for from inside a delivery or from
// another thread ends the loop once the item being delivered is done. A runner without a thread (Drive
// mode: a mailbox without an execution context) is emptied by Drain on its owner's thread.
//
// Quitting. Wake makes the loop's wait, and every later one, return at once (the loop still delivers what
// it finds queued until SE_LoopEnds says otherwise). WaitForEnd joins the loop thread unless called on it.
// CloseQueue refuses every later post and frees what was still queued, oldest first, each handed to the
// caller's function first (a clean-up callback) when one is given. What happens to items queued at a quit
// is the loop's rule: delivered first (a quit queued behind them), handed to a clean-up, or dropped.
//
// The loop's reference. Start adds a reference on the owner (keepAlive) and Run gives it back as its last
// step, after SE_LoopEnded: the owner may be destroyed there, on its own thread, and Run touches nothing
// after it. An owner being destroyed calls DropThread first, while it is still whole: the thread object's
// end asks the body to stop (SE_StopThread).
//
// Timers. OpenTimers makes the loop's platform timer object (OSAL/Timer.h); its expiries run on the
// process's timer thread and follow the engine clock (a manual clock in tests). Schedule fails while
// there is none (before OpenTimers, after EndTimers); EndTimers hands it back so that the caller releases
// it outside its own locks (its release waits for an expiry being delivered). The runner's timer lock is
// taken alone or inside an owner's own timer lock, never around a call out: Schedule and Cancel work on a
// referenced snapshot of the object, so a cancel that waits for an expiry holds none of the runner's locks.
//
// Posting. Post queues an item; when the queue is closed or refuses it, the item is freed here, with no
// lock held, and the answer says which.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "OSAL/Thread.h"
#include "OSAL/Timer.h"
#include "UAL/TaskQueue.h"

namespace SE_UAL {

// What a loop supplies to its runner.
template <class T>
class ISE_TaskHost {
 public:
  // Delivers item, on the loop thread (or the draining thread), with no lock of the runner held.
  virtual void SE_RunTask(T& item) = 0;
  // Frees item (delivered, refused or left over), with no lock of the runner or the queue held.
  virtual void SE_FreeTask(T* item) = 0;
  // On the loop thread after each delivery or early wake-up: true ends the loop.
  virtual bool SE_LoopEnds() { return false; }
  // On the loop thread once the loop is over, before the loop's reference goes.
  virtual void SE_LoopEnded() {}
  // In Start, under the runner's thread lock, before the thread is made.
  virtual void SE_LoopStarting() {}

 protected:
  ~ISE_TaskHost() = default;
};

template <class T>
class SE_TaskRunner {
 public:
  enum class EPost {
    Queued,   // the queue holds the item
    Closed,   // the queue is closed: the item has been freed
    Refused,  // the storage refused it (its code in *refusal): the item has been freed
  };
  enum class EStart { Started, Running, Failed };

  // initialSlots: the queue's first storage (100 when 0; it grows by 100).
  SE_TaskRunner(ISE_TaskHost<T>& host, uint32_t initialSlots) : m_host(host), m_initialSlots(initialSlots) {}
  SE_TaskRunner(const SE_TaskRunner&) = delete;
  SE_TaskRunner& operator=(const SE_TaskRunner&) = delete;

  // --- The queue ---

  // Opens the queue (making its storage when there is none): false when the storage cannot be made.
  bool OpenQueue() { return m_queue.Open(m_initialSlots); }

  EPost Post(T* item, SE::SE_Result* refusal = nullptr) {
    switch (m_queue.Push(item, refusal)) {
      case SE_TaskQueue<T>::EPush::Queued:
        return EPost::Queued;
      case SE_TaskQueue<T>::EPush::Closed:
        m_host.SE_FreeTask(item);
        return EPost::Closed;
      case SE_TaskQueue<T>::EPush::Refused:
        break;
    }
    m_host.SE_FreeTask(item);
    return EPost::Refused;
  }

  // Refuses every later post and frees what is still queued, oldest first, each passed to before(T&)
  // first (outside every lock).
  template <class F>
  void CloseQueue(F&& before) {
    for (T* item : m_queue.Close()) {
      before(*item);
      m_host.SE_FreeTask(item);
    }
  }
  void CloseQueue() {
    CloseQueue([](T&) {});
  }

  bool IsClosed() { return m_queue.IsClosed(); }
  uint32_t Count() { return m_queue.Count(); }

  // Drive mode: takes every queued item, oldest first, including those queued meanwhile; delivers it when
  // deliver() holds at its turn, and frees it. On the caller's thread, with no lock held.
  template <class F>
  void Drain(F&& deliver) {
    while (T* item = m_queue.TryTake()) {
      if (deliver()) m_host.SE_RunTask(*item);
      m_host.SE_FreeTask(item);
    }
  }

  // --- The thread and the loop ---

  // Makes the loop thread on body (whose SE_ThreadFunction calls Run), adding the loop's reference on
  // keepAlive (may be null); priority < 0 leaves the thread's priority alone. Running when a thread was
  // made before; Failed when the queue cannot be opened or the thread cannot be made.
  EStart Start(SE_OSAL::ISE_OSAL_ThreadFun& body, ISE_Base* keepAlive, int32_t priority = -1) {
    SE_OSAL::SE_LockGuard g(m_threadLock);
    if (m_thread) return EStart::Running;
    if (!OpenQueue()) return EStart::Failed;
    m_host.SE_LoopStarting();
    m_keepAlive = keepAlive;
    if (m_keepAlive) m_keepAlive->AddRef();
    m_thread.Attach(SE_OSAL::ISE_OSAL_Thread::SE_CreateThread(body));
    if (!m_thread) {
      if (m_keepAlive) std::exchange(m_keepAlive, nullptr)->ReleaseRef();
      return EStart::Failed;
    }
    using EPriority = SE_OSAL::ISE_OSAL_Thread::EThreadPriority;
    if (priority >= 0) m_thread->SE_SetThreadPriority(static_cast<EPriority>(priority));
    return EStart::Started;
  }

  // The loop, on the loop thread: delivers and frees items oldest first until SE_LoopEnds, then lets the
  // host wind down and gives back the loop's reference (the owner, and this runner, may go there).
  void Run() {
    for (;;) {
      // Null means nothing yet (or an early wake-up): look at the end condition and wait again.
      if (T* item = m_queue.TakeBlocking(-1)) {
        m_host.SE_RunTask(*item);
        m_host.SE_FreeTask(item);
      }
      if (m_host.SE_LoopEnds()) break;
    }
    m_host.SE_LoopEnded();
    ISE_Base* keepAlive;
    {
      SE_OSAL::SE_LockGuard g(m_threadLock);
      keepAlive = std::exchange(m_keepAlive, nullptr);
    }
    if (keepAlive) keepAlive->ReleaseRef();  // the last step: nothing of this runner is touched after it
  }

  // Makes the loop's wait, and every later one, return at once.
  void Wake() { m_queue.Unblock(); }

  // True once a thread has been made (it stays true after the loop has ended).
  bool HasThread() {
    SE_OSAL::SE_LockGuard g(m_threadLock);
    return static_cast<bool>(m_thread);
  }

  // 1 on the loop thread, else 0.
  int32_t IsCurrent() {
    SE_OSAL::SE_LockGuard g(m_threadLock);
    return m_thread && m_thread->SE_IsCurrent() == 1 ? 1 : 0;
  }

  // Joins the loop thread unless called on it (or there is none).
  void WaitForEnd() {
    SE_OSAL::ISE_OSAL_Thread* thread;
    {
      SE_OSAL::SE_LockGuard g(m_threadLock);
      thread = m_thread.Get();  // never replaced while the owner lives
    }
    if (thread && thread->SE_IsCurrent() == 0) thread->SE_WaitTillThreadCloses();
  }

  // For the owner's destructor, first: releases the thread object (whose end calls the body's
  // SE_StopThread) while the owner is still whole.
  void DropThread() {
    SE_Ref<SE_OSAL::ISE_OSAL_Thread> thread;
    {
      SE_OSAL::SE_LockGuard g(m_threadLock);
      thread = std::move(m_thread);
    }
    thread.Reset();
  }

  // --- The loop's timers ---

  // Makes the platform timer object when there is none: false when it cannot be made.
  bool OpenTimers() {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    if (!m_timer) m_timer.Attach(SE_OSAL::ISE_OSAL_Timer::SE_CreateTimer());
    return static_cast<bool>(m_timer);
  }

  // True while the platform timer object is there (made, not yet ended).
  bool HasTimers() {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    return static_cast<bool>(m_timer);
  }

  // Schedules task (held as a plain pointer): first expiry after first + period ms, then every period ms
  // (period 0: once). The timer's id, or 0 when there is no timer object or it refuses.
  SE_OSAL::SE_TimerId Schedule(SE_OSAL::ISE_OSAL_TimerTask* task, uint32_t first, uint32_t period) {
    SE_Ref<SE_OSAL::ISE_OSAL_Timer> timer = Timer();
    if (!timer) return 0;
    const SE_OSAL::SE_TimerId id = timer->SE_ScheduleRepeatTimer(task, first, period);
    return id > 0 ? id : 0;
  }

  // Cancels one timer, waiting for its expiry being delivered (unless on the timer thread).
  void Cancel(SE_OSAL::SE_TimerId id) {
    SE_Ref<SE_OSAL::ISE_OSAL_Timer> timer = Timer();
    if (timer && id) timer->SE_CancelTimer(id);
  }

  // Cancels every timer of the loop, waiting as Cancel does.
  void CancelAll() {
    if (SE_Ref<SE_OSAL::ISE_OSAL_Timer> timer = Timer()) timer->SE_CancelAllTimers();
  }

  // Takes the platform timer object out (later Schedule fails until OpenTimers makes another) and hands
  // it to the caller, to be released outside the caller's locks.
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> EndTimers() {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    return std::move(m_timer);
  }

 private:
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> Timer() {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    return m_timer;
  }

  ISE_TaskHost<T>& m_host;
  const uint32_t m_initialSlots;
  SE_TaskQueue<T> m_queue;  // closed until Start or OpenQueue, and again once closed
  SE_OSAL::SE_Mutex m_threadLock;
  SE_Ref<SE_OSAL::ISE_OSAL_Thread> m_thread;  // under m_threadLock; made once
  ISE_Base* m_keepAlive = nullptr;            // under m_threadLock: the loop's reference while it runs
  SE_OSAL::SE_Mutex m_timerLock;
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> m_timer;    // under m_timerLock
};

}  // namespace SE_UAL
