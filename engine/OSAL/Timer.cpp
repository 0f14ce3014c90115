#include "OSAL/Timer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "OSAL/Lock.h"
#include "OSAL/OSALResults.h"
#include "OSAL/Thread.h"
#include "OSAL/WaitableObj.h"
#include "platform/RunLoop.h"

namespace SE_OSAL {
namespace {

class CSE_OSAL_Timer;

// The timer thread: runs one run loop until it is stopped. The thread never holds its own object: the object
// (with the thread object in it) is owned by the process-wide slots below and by whoever stops the thread,
// and it is freed only by an owner once the thread has been joined. So the thread object outlives every join
// of it, also when the thread ends while another thread stops it. The last timer object destroyed on the
// timer thread itself hands the thread to the retired slot, whose next user joins it.
class TimerThread final : public ISE_OSAL_ThreadFun {
 public:
  ~TimerThread() override { m_thread.Reset(); }

  static std::shared_ptr<TimerThread> Start() {
    auto t = std::make_shared<TimerThread>();
    t->m_ready.Attach(ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
    if (!t->m_ready) return nullptr;
    if (SE_Clock::IsManual())
      t->m_loop.UseManualClock(SE_Clock::WallNow(), SE_Clock::Now());
    else
      t->m_loop.UseRealClock(SE_Clock::RealAhead());
    t->m_thread.Attach(ISE_OSAL_Thread::SE_CreateThread(*t));
    if (!t->m_thread) return nullptr;
    t->m_ready->SE_Wait();  // until the loop runs
    return t;
  }

  void SE_ThreadFunction(ISE_OSAL_Thread*) override {
    m_loop.Perform([this] { m_ready->SE_Signal(); });
    m_loop.Run();
  }
  void SE_StopThread() override {}

  // Stops the loop; joins the thread unless called on it (then Join() is left for later).
  void Stop() {
    m_loop.Stop();
    Join();
  }
  void Join() {
    if (m_thread && m_thread->SE_IsCurrent() == 0) m_thread->SE_WaitTillThreadCloses();
  }
  bool IsCurrent() { return m_thread && m_thread->SE_IsCurrent() == 1; }

  SE_Platform::RunLoop m_loop;

 private:
  SE_Ref<ISE_OSAL_WaitableObj> m_ready;
  SE_Ref<ISE_OSAL_Thread> m_thread;
};

struct TimerNode {
  SE_Platform::RunLoop::TimerId id;
  CSE_OSAL_Timer* owner;
};

// Process-wide state. gCreateLock serialises making and destroying timer objects (and so starting and
// stopping the thread); gTimerLock guards the node list and the running-callback record.
SE_Mutex gCreateLock;
SE_Mutex gTimerLock;
// The callback record's condition and the node list are never destroyed: a thread that outlives main (an
// execution context releasing its last object, whose destructor cancels a timer) may still use them after
// static destruction.
std::condition_variable_any& CallbackDone() {
  static auto* done = new std::condition_variable_any;
  return *done;
}
// The running timer thread, and a timer thread stopped from its own callback (it ends by itself and is
// joined by the next thread that makes a timer object; one still retired at exit is left to end with the
// process, its loop already stopped). Never destroyed either: a timer object destroyed after static
// destruction must still find the thread's real owner here, or it would stop and join a thread whose object
// nobody owns any more.
std::shared_ptr<TimerThread>& Running() {
  static auto* running = new std::shared_ptr<TimerThread>;
  return *running;
}
std::shared_ptr<TimerThread>& Retired() {
  static auto* retired = new std::shared_ptr<TimerThread>;
  return *retired;
}
int32_t gTimerObjects = 0;
std::list<TimerNode>& Nodes() {
  static auto* nodes = new std::list<TimerNode>;
  return *nodes;
}
const CSE_OSAL_Timer* gRunningOwner = nullptr;

std::shared_ptr<TimerThread> CurrentThread() {
  SE_LockGuard g(gTimerLock);
  return Running();
}

class CSE_OSAL_Timer final : public ISE_OSAL_Timer {
 public:
  SE_TimerId SE_ScheduleTimer(ISE_OSAL_TimerTask* task, uint32_t ms) override {
    return SE_ScheduleRepeatTimer(task, 0, ms);
  }

  SE_TimerId SE_ScheduleRepeatTimer(ISE_OSAL_TimerTask* task, uint32_t first, uint32_t period) override {
    if (!task) return SE_OSAL_FAIL;
    SE_LockGuard g(gTimerLock);
    if (!Running()) return SE_OSAL_FAIL;
    using std::chrono::milliseconds;
    auto cb = [this, task](SE_Platform::RunLoop::TimerId id) { Dispatch(this, task, id); };
    auto id = Running()->m_loop.AddTimer(milliseconds(uint64_t(first) + period), milliseconds(period), cb);
    Nodes().push_back(TimerNode{id, this});
    return static_cast<SE_TimerId>(id);
  }

  SE::SE_Result SE_CancelTimer(SE_TimerId id) override {
    std::unique_lock<SE_Mutex> g(gTimerLock);
    for (auto it = Nodes().begin(); it != Nodes().end(); ++it) {
      if (static_cast<SE_TimerId>(it->id) == id && it->owner == this) {
        if (Running()) Running()->m_loop.RemoveTimer(it->id);
        Nodes().erase(it);
        break;
      }
    }
    WaitForCallback(g);
    return SE_OSAL_OK;
  }

  SE::SE_Result SE_CancelAllTimers() override {
    std::unique_lock<SE_Mutex> g(gTimerLock);
    RemoveAllLocked();
    WaitForCallback(g);
    return SE_OSAL_OK;
  }

  static void Dispatch(CSE_OSAL_Timer* owner, ISE_OSAL_TimerTask* task, SE_Platform::RunLoop::TimerId id) {
    {
      SE_LockGuard g(gTimerLock);
      bool live = false;
      for (auto& n : Nodes())
        if (n.id == id && n.owner == owner) live = true;
      if (!live) return;  // cancelled after the loop picked it
      gRunningOwner = owner;
    }
    task->SE_OnTimerTask(static_cast<SE_TimerId>(id));
    {
      SE_LockGuard g(gTimerLock);
      gRunningOwner = nullptr;
    }
    CallbackDone().notify_all();
  }

  ~CSE_OSAL_Timer() override {
    SE_CancelAllTimers();
    std::shared_ptr<TimerThread> stopping;
    {
      SE_LockGuard c(gCreateLock);
      SE_LockGuard g(gTimerLock);
      if (--gTimerObjects == 0) stopping = std::move(Running());
    }
    if (!stopping) return;
    stopping->Stop();
    if (stopping->IsCurrent()) {
      SE_LockGuard c(gCreateLock);
      JoinRetiredLocked();  // an older one, never this thread
      Retired() = std::move(stopping);
    }
  }

  // Joins a retired timer thread unless called on it; gCreateLock held.
  static void JoinRetiredLocked() {
    if (Retired() && !Retired()->IsCurrent()) {
      Retired()->Join();
      Retired().reset();
    }
  }

 private:
  void RemoveAllLocked() {
    for (auto it = Nodes().begin(); it != Nodes().end();) {
      if (it->owner == this) {
        if (Running()) Running()->m_loop.RemoveTimer(it->id);
        it = Nodes().erase(it);
      } else {
        ++it;
      }
    }
  }
  // Waits until no callback of this object runs, unless on the timer thread (where it would be our own).
  void WaitForCallback(std::unique_lock<SE_Mutex>& g) {
    if (Running() && Running()->IsCurrent()) return;
    CallbackDone().wait(g, [this] { return gRunningOwner != this; });
  }
};

// Joins a retired timer thread at exit, so no timer thread outlives the program's static data.
struct RetiredJoinAtExit {
  ~RetiredJoinAtExit() {
    SE_LockGuard c(gCreateLock);
    CSE_OSAL_Timer::JoinRetiredLocked();
  }
} gRetiredJoinAtExit;

}  // namespace

ISE_OSAL_Timer* ISE_OSAL_Timer::SE_CreateTimer() {
  SE_LockGuard c(gCreateLock);
  CSE_OSAL_Timer::JoinRetiredLocked();
  {
    SE_LockGuard g(gTimerLock);
    if (!Running()) {
      auto t = TimerThread::Start();
      if (!t) return nullptr;
      Running() = std::move(t);
    }
  }
  return SE_MakeInit<CSE_OSAL_Timer>([](CSE_OSAL_Timer*) {
    SE_LockGuard g(gTimerLock);
    ++gTimerObjects;
    return true;
  }).Detach();
}

bool ISE_OSAL_Timer::SE_IsTimerThread() {
  auto t = CurrentThread();
  return t && t->IsCurrent();
}

namespace SE_TimerClock {

void ClockChanged() {
  SE_LockGuard g(gTimerLock);
  if (!Running()) return;
  if (SE_Clock::IsManual())
    Running()->m_loop.UseManualClock(SE_Clock::WallNow(), SE_Clock::Now());
  else
    Running()->m_loop.UseRealClock(SE_Clock::RealAhead());
}

SE_Clock::TimePoint NextDue() {
  auto t = CurrentThread();
  return t ? t->m_loop.NextDue() : SE_Clock::TimePoint::max();
}

void CatchUp() {
  auto t = CurrentThread();
  if (!t) return;
  auto step = [loop = &t->m_loop] {
    // Rounded up: a due time between two microseconds is reached, not stopped short of.
    const auto behind = std::chrono::ceil<std::chrono::microseconds>(SE_Clock::Now() - loop->Now());
    loop->Advance(std::max(behind, std::chrono::microseconds(0)));
  };
  if (t->IsCurrent()) {
    step();
    return;
  }
  struct Done {
    SE_Mutex lock;
    std::condition_variable_any cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  const bool posted = t->m_loop.Perform([step, done] {
    step();
    {
      SE_LockGuard g(done->lock);
      done->done = true;
    }
    done->cv.notify_all();
  });
  if (!posted) return;
  // A bound in real time, so a timer callback that waits for the caller cannot hold it for good.
  std::unique_lock<SE_Mutex> g(done->lock);
  done->cv.wait_for(g, std::chrono::seconds(60), [&] { return done->done; });
}

}  // namespace SE_TimerClock

}  // namespace SE_OSAL
