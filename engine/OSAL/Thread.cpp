#include "OSAL/Thread.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <memory>

#include "OSAL/Lock.h"
#include "OSAL/OSALResults.h"

namespace SE_OSAL {
namespace {

const int kLevelPriorities[] = {0, 24, 49, 74, 99};

class CSE_OSAL_Thread final : public ISE_OSAL_Thread {
 public:
  explicit CSE_OSAL_Thread(ISE_OSAL_ThreadFun& body) : m_body(&body) {}

  bool Start() {
    if (pthread_attr_init(&m_attr) != 0) return false;
    m_attrOk = true;
    // Block every signal but SIGPIPE in the caller so the new thread inherits that mask, then restore the
    // caller's mask exactly.
    sigset_t all, old;
    sigfillset(&all);
    sigdelset(&all, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &all, &old) != 0) return false;
    auto start = SE_MakeUnique<StartArgs>(m_body, this);
    if (!start) {
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      return false;
    }
    // The gate keeps the new thread from running its body before the handle is recorded here.
    start->gate.lock();
    int rc = pthread_create(&m_handle, &m_attr, &CSE_OSAL_Thread::Entry, start.get());
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0) {
      start->gate.unlock();
      return false;
    }
    m_started = true;
    StartArgs* handed = start.release();  // the new thread owns it now and frees it
    handed->gate.unlock();                // not touched here afterwards
    return true;
  }

  SE::SE_Result SE_SetThreadPriority(EThreadPriority) override { return SE_OSAL_OK; }

  int32_t SE_GetThreadPriority() override {
    if (!m_started || m_ended.load()) return SE_OSAL_FAIL;
    int policy = 0;
    sched_param sp{};
    if (pthread_getschedparam(m_handle, &policy, &sp) != 0) return SE_OSAL_FAIL;
    for (int level = 0; level < 5; ++level)
      if (sp.sched_priority == kLevelPriorities[level]) return level;
    return sp.sched_priority;
  }

  SE::SE_Result SE_WaitTillThreadCloses() override {
    if (!m_started) return SE_OSAL_FAIL;
    if (pthread_equal(pthread_self(), m_handle)) return SE_OSAL_FAIL;
    SE_LockGuard g(m_joinLock);
    if (m_ended.load()) return SE_OSAL_OK;  // already joined
    if (pthread_join(m_handle, nullptr) != 0) return SE_OSAL_FAIL;
    m_ended = true;
    return SE_OSAL_OK;
  }

  int32_t SE_IsCurrent() override { return m_started && pthread_equal(pthread_self(), m_handle) ? 1 : 0; }

 private:
  ~CSE_OSAL_Thread() override {
    if (m_body) m_body->SE_StopThread();
    if (m_started && !m_ended.load()) pthread_detach(m_handle);
    if (m_attrOk) pthread_attr_destroy(&m_attr);
  }

  // The new thread gets the body and the object by value: the owner may release the object while the
  // body runs (the body itself must stay valid until it returns).
  struct StartArgs {
    StartArgs(ISE_OSAL_ThreadFun* b, ISE_OSAL_Thread* s) : body(b), self(s) {}
    ISE_OSAL_ThreadFun* body;
    ISE_OSAL_Thread* self;
    SE_Mutex gate;
  };
  static void* Entry(void* arg) {
    std::unique_ptr<StartArgs> start(static_cast<StartArgs*>(arg));  // handed over by Start
    { SE_LockGuard g(start->gate); }
    ISE_OSAL_ThreadFun* body = start->body;
    ISE_OSAL_Thread* self = start->self;
    start.reset();
    body->SE_ThreadFunction(self);
    return nullptr;
  }

  ISE_OSAL_ThreadFun* m_body;
  pthread_t m_handle{};
  pthread_attr_t m_attr{};
  bool m_attrOk = false;
  bool m_started = false;
  SE_Mutex m_joinLock;
  std::atomic<bool> m_ended{false};  // joined
};

}  // namespace

ISE_OSAL_Thread* ISE_OSAL_Thread::SE_CreateThread(ISE_OSAL_ThreadFun& body) {
  return SE_MakeInit<CSE_OSAL_Thread>([&](CSE_OSAL_Thread* made) { return made->Start(); }, body).Detach();
}

ISE_OSAL_Thread* ISE_OSAL_Thread::SE_CreateThread(ISE_OSAL_ThreadFun& body, uint32_t) {
  return SE_CreateThread(body);
}

bool SE_FunctionThread::Start() {
  if (m_thread) return false;
  m_thread.Attach(ISE_OSAL_Thread::SE_CreateThread(*this));
  return static_cast<bool>(m_thread);
}

bool SE_FunctionThread::Join() {
  if (!m_thread) return true;
  if (m_thread->SE_IsCurrent() == 1) return false;
  m_thread->SE_WaitTillThreadCloses();
  m_thread.Reset();
  return true;
}

}  // namespace SE_OSAL
