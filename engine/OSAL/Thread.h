// Threads of the platform layer.
//
// A thread runs the SE_ThreadFunction of a body that its owner implements. Every engine thread starts with
// all signals blocked except SIGPIPE (which stays as it was in the creating thread); the creating thread's
// own mask is restored exactly after the start. The thread object neither joins nor detaches on its own:
// an owner that needs the thread finished calls SE_WaitTillThreadCloses before releasing the object; a
// thread never joined is detached when its object goes.
#pragma once

#include <functional>

#include "Base/Base.h"

namespace SE_OSAL {

class ISE_OSAL_Thread;

// The body of a thread, implemented by its owner (not reference counted).
class ISE_OSAL_ThreadFun {
 public:
  // Runs on the new thread; the thread ends when it returns.
  virtual void SE_ThreadFunction(ISE_OSAL_Thread* thread) = 0;
  // Asks the body to stop; may be called from any thread.
  virtual void SE_StopThread() = 0;

 protected:
  virtual ~ISE_OSAL_ThreadFun() = default;
};

class ISE_OSAL_Thread : public ISE_Base {
 public:
  // Five priority levels; they correspond to the scheduling priorities 0, 24, 49, 74 and 99.
  enum EThreadPriority : int32_t { SE_PRIORITY_0 = 0, SE_PRIORITY_1, SE_PRIORITY_2, SE_PRIORITY_3, SE_PRIORITY_4 };

  // Starts a thread running body.SE_ThreadFunction. The caller owns the returned reference; null when the
  // thread cannot be started. The body is held as a plain pointer and must outlive the thread.
  static ISE_OSAL_Thread* SE_CreateThread(ISE_OSAL_ThreadFun& body);
  // The same; the stack size is not applied (every thread gets the system defaults).
  static ISE_OSAL_Thread* SE_CreateThread(ISE_OSAL_ThreadFun& body, uint32_t stackSize);

  // Priorities are accepted and not applied: every engine thread runs at the system default. Returns 0.
  virtual SE::SE_Result SE_SetThreadPriority(EThreadPriority level) = 0;
  // The level 0-4 when the scheduling priority is exactly 0, 24, 49, 74 or 99, else that priority.
  virtual int32_t SE_GetThreadPriority() = 0;
  // Joins the thread: 0 once it has ended, SE_OSAL_FAIL when it cannot be joined (for example from the
  // thread itself).
  virtual SE::SE_Result SE_WaitTillThreadCloses() = 0;
  // 1 when called on the thread itself, else 0.
  virtual int32_t SE_IsCurrent() = 0;

 protected:
  ~ISE_OSAL_Thread() override = default;
};

// A thread running a function, for owners that have no body object of their own. The function gets the
// thread object; Stop() calls the stop function given at start (if any).
class SE_FunctionThread final : public ISE_OSAL_ThreadFun {
 public:
  explicit SE_FunctionThread(std::function<void()> run, std::function<void()> stop = {})
      : m_run(std::move(run)), m_stop(std::move(stop)) {}
  ~SE_FunctionThread() override { Join(); }

  // Starts the thread; false when it could not be started or already runs.
  bool Start();
  // Joins the thread if it runs (not from the thread itself); returns true when it has ended.
  bool Join();
  bool IsCurrent() const { return m_thread && m_thread->SE_IsCurrent() == 1; }

  void SE_ThreadFunction(ISE_OSAL_Thread*) override { m_run(); }
  void SE_StopThread() override {
    if (m_stop) m_stop();
  }

 private:
  std::function<void()> m_run;
  std::function<void()> m_stop;
  SE_Ref<ISE_OSAL_Thread> m_thread;
};

}  // namespace SE_OSAL
