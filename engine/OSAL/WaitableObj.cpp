#include "OSAL/WaitableObj.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "OSAL/Clock.h"
#include "OSAL/OSALResults.h"

namespace SE_OSAL {
namespace {

// The longest real time a timed wait on the system clock sleeps before it looks at the clock again, so that
// a wait begun before a manual clock was put in place follows that clock from then on (instead of first
// sleeping out what was left of its time-out in real time).
constexpr std::chrono::milliseconds kRealSlice{50};

// Each signal lets exactly one wait return (a second signal wakes a second sleeper, never the same wait
// twice). The count of pending signals is one word that sleepers wait on with the system's futex call: a signal
// with nobody asleep costs no system call, and a woken sleeper takes its signal without contending for any
// lock (a condition variable's sleeper must take the mutex again, often while the signaller still holds
// it).
class CSE_OSAL_WaitableObj final : public ISE_OSAL_WaitableObj {
 public:
  SE::SE_Result SE_Wait() override {
    for (;;) {
      if (TakeSignal()) return SE_OSAL_OK;
      Sleep(nullptr);
    }
  }

  SE::SE_Result SE_Wait(uint32_t ms) override {
    if (TakeSignal()) return SE_OSAL_OK;
    if (ms == 0) return SE_OSAL_TIMEOUT;
    const auto deadline = SE_Clock::Now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = deadline - SE_Clock::Now();
      if (left <= std::chrono::nanoseconds(0)) return TakeSignal() ? SE_OSAL_OK : SE_OSAL_TIMEOUT;
      // Under a manual clock the deadline passes only when the clock is moved: look again shortly. On the
      // system clock, look again now and then too, in case a manual clock is put in place meanwhile.
      const auto slice = SE_Clock::IsManual() ? std::chrono::nanoseconds(SE_Clock::kManualSlice)
                                              : std::chrono::nanoseconds(kRealSlice);
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::min<std::chrono::nanoseconds>(left, slice)).count();
      timespec ts{};
      ts.tv_sec = static_cast<time_t>(ns / 1000000000);
      ts.tv_nsec = static_cast<long>(ns % 1000000000);
      Sleep(&ts);
      if (TakeSignal()) return SE_OSAL_OK;
    }
  }

  SE::SE_Result SE_Signal() override {
    // A woken sleeper may let go of the object at once: the reference taken here keeps it until this
    // returns.
    SE_Ref<ISE_OSAL_WaitableObj> self(this);
    m_signals.fetch_add(1, std::memory_order_seq_cst);
    if (m_sleepers.load(std::memory_order_seq_cst) > 0)
      syscall(SYS_futex, reinterpret_cast<int32_t*>(&m_signals), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    return SE_OSAL_OK;
  }

 private:
  ~CSE_OSAL_WaitableObj() override = default;

  bool TakeSignal() {
    int32_t n = m_signals.load(std::memory_order_acquire);
    while (n > 0) {
      if (m_signals.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_acquire))
        return true;
    }
    return false;
  }

  // Sleeps while no signal is pending (returns at once when one is), at most *timeout when given; may
  // return early (a signal taken by another thread, an interruption).
  void Sleep(const timespec* timeout) {
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (m_signals.load(std::memory_order_seq_cst) == 0) {
      const int saved = errno;
      syscall(SYS_futex, reinterpret_cast<int32_t*>(&m_signals), FUTEX_WAIT_PRIVATE, 0, timeout, nullptr, 0);
      errno = saved;
    }
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
  }

  static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t), "futex word");
  std::atomic<int32_t> m_signals{0};   // signals given and not yet taken
  std::atomic<int32_t> m_sleepers{0};  // threads inside Sleep
};

}  // namespace

ISE_OSAL_WaitableObj* ISE_OSAL_WaitableObj::SE_CreateWaitableObj() {
  return SE_Make<CSE_OSAL_WaitableObj>().Detach();
}

}  // namespace SE_OSAL
