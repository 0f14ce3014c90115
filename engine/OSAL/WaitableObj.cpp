#include "OSAL/WaitableObj.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "OSAL/OSALResults.h"

namespace SE_OSAL {
namespace {

// Signals are tickets: a signal given while threads wait is reserved for one of them (m_wakeups), so a
// second signal wakes a second waiter instead of being taken by the first one again.
class CSE_OSAL_WaitableObj final : public ISE_OSAL_WaitableObj {
 public:
  SE::SE_Result SE_Wait() override {
    std::unique_lock<std::mutex> g(m_mutex);
    if (m_pending > 0) {
      --m_pending;
      return SE_OSAL_OK;
    }
    ++m_waiting;
    m_cond.wait(g, [this] { return m_wakeups > 0; });
    --m_wakeups;
    --m_waiting;
    return SE_OSAL_OK;
  }

  SE::SE_Result SE_Wait(uint32_t ms) override {
    std::unique_lock<std::mutex> g(m_mutex);
    if (m_pending > 0) {
      --m_pending;
      return SE_OSAL_OK;
    }
    if (ms == 0) return SE_OSAL_TIMEOUT;
    ++m_waiting;
    bool got = m_cond.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_wakeups > 0; });
    --m_waiting;
    if (!got) return SE_OSAL_TIMEOUT;
    --m_wakeups;
    return SE_OSAL_OK;
  }

  SE::SE_Result SE_Signal() override {
    // The waiters are woken after the lock is given up, so that they do not wake only to wait for it. A
    // woken waiter may let go of the object at once: the reference taken here keeps it until this returns.
    SE_Ref<ISE_OSAL_WaitableObj> self(this);
    bool wake = false;
    {
      std::lock_guard<std::mutex> g(m_mutex);
      if (m_waiting > m_wakeups) {
        ++m_wakeups;
        wake = true;
      } else {
        ++m_pending;
      }
    }
    if (wake) m_cond.notify_all();
    return SE_OSAL_OK;
  }

 private:
  ~CSE_OSAL_WaitableObj() override = default;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  int32_t m_pending = 0;   // signals given while nobody waited
  int32_t m_waiting = 0;   // threads inside a wait
  int32_t m_wakeups = 0;   // signals handed to waiting threads, not yet taken
};

}  // namespace

ISE_OSAL_WaitableObj* ISE_OSAL_WaitableObj::SE_CreateWaitableObj() {
  return SE_InitNewObject(new (std::nothrow) CSE_OSAL_WaitableObj());
}

}  // namespace SE_OSAL
