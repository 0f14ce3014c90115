#include "OSAL/WaitableObj.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "OSAL/Clock.h"
#include "OSAL/Lock.h"
#include "OSAL/OSALResults.h"

namespace SE_OSAL {
namespace {

// The event's futex word: the signals given and not yet taken in its low 24 bits, and above them a count of
// kicks. A kick is no signal: it only makes every sleeper of the event look at the engine clock again.
constexpr uint32_t kSignalMask = (1u << 24) - 1;
constexpr uint32_t kKick = 1u << 24;
// How long a timed wait that could not register for kicks sleeps before it looks at the clock again.
constexpr std::chrono::milliseconds kUnregisteredSlice{50};

class CSE_OSAL_WaitableObj;

// The events that a thread sleeps on in a timed wait on the system clock (one entry per sleeping thread).
// Such a wait sleeps until its deadline, without looking at the clock in between; when a manual clock is put
// in place or taken away, every one of them is kicked, so that each wait follows the new clock from then on
// (instead of first sleeping out what was left of its time-out in real time). The registry is never
// destroyed, as the clock's own listener registry.
struct TimedSleepers {
  SE_Mutex lock;
  std::vector<CSE_OSAL_WaitableObj*> events;
};
TimedSleepers& Sleepers();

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
      Sleep(nullptr, m_word.load(std::memory_order_seq_cst));
    }
  }

  SE::SE_Result SE_Wait(uint32_t ms) override {
    if (TakeSignal()) return SE_OSAL_OK;
    if (ms == 0) return SE_OSAL_TIMEOUT;
    const auto deadline = SE_Clock::Now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = deadline - SE_Clock::Now();
      if (left <= std::chrono::nanoseconds(0)) return TakeSignal() ? SE_OSAL_OK : SE_OSAL_TIMEOUT;
      if (SE_Clock::IsManual()) {
        // Under a manual clock the deadline passes only when the clock is moved: look again shortly.
        const auto slice = std::min<std::chrono::nanoseconds>(left, SE_Clock::kManualSlice);
        const timespec ts = ToTimespec(slice);
        Sleep(&ts, m_word.load(std::memory_order_seq_cst));
      } else {
        // On the system clock the wait sleeps to its deadline: a thread parked for long wakes only for its
        // signal or its time-out, not again and again to look at the clock.
        SleepOnSystemClock(left);
      }
      if (TakeSignal()) return SE_OSAL_OK;
    }
  }

  SE::SE_Result SE_Signal() override {
    // A woken sleeper may let go of the object at once: the reference taken here keeps it until this
    // returns.
    SE_Ref<ISE_OSAL_WaitableObj> self(this);
    m_word.fetch_add(1, std::memory_order_seq_cst);
    if (m_sleepers.load(std::memory_order_seq_cst) > 0)
      syscall(SYS_futex, reinterpret_cast<int32_t*>(&m_word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    return SE_OSAL_OK;
  }

  // Wakes every sleeper without giving a signal (the clock changed). Called with the registry's lock held,
  // while a thread sleeps on the event, so the event is alive.
  void Kick() {
    m_word.fetch_add(kKick, std::memory_order_seq_cst);
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&m_word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
  }

 private:
  ~CSE_OSAL_WaitableObj() override = default;

  static timespec ToTimespec(std::chrono::nanoseconds d) {
    const auto ns = d.count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return ts;
  }

  bool TakeSignal() {
    uint32_t n = m_word.load(std::memory_order_acquire);
    while ((n & kSignalMask) > 0) {
      if (m_word.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
    }
    return false;
  }

  // Sleeps for at most left on the system clock, unless a manual clock comes meanwhile. The event is
  // registered before the clock is looked at: a manual clock put in place before the registration is seen
  // here, one put in place after it kicks the event, which changes the word the sleep waits on.
  void SleepOnSystemClock(std::chrono::nanoseconds left) {
    TimedSleepers& sleepers = Sleepers();
    try {
      SE_LockGuard g(sleepers.lock);
      sleepers.events.push_back(this);
    } catch (...) {
      // No room to register: sleep in short slices instead, looking at the clock after each.
      const timespec ts = ToTimespec(std::min<std::chrono::nanoseconds>(left, kUnregisteredSlice));
      Sleep(&ts, m_word.load(std::memory_order_seq_cst));
      return;
    }
    const uint32_t seen = m_word.load(std::memory_order_seq_cst);
    if (!SE_Clock::IsManual()) {
      const timespec ts = ToTimespec(left);
      Sleep(&ts, seen);
    }
    SE_LockGuard g(sleepers.lock);
    auto& events = sleepers.events;
    for (size_t i = events.size(); i-- > 0;) {
      if (events[i] != this) continue;
      events[i] = events.back();
      events.pop_back();
      break;
    }
  }

  // Sleeps while the word still holds seen and no signal is pending (returns at once otherwise), at most
  // *timeout when given; may return early (a signal taken by another thread, a kick, an interruption).
  void Sleep(const timespec* timeout, uint32_t seen) {
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    if ((seen & kSignalMask) == 0 && m_word.load(std::memory_order_seq_cst) == seen) {
      const int saved = errno;
      syscall(SYS_futex, reinterpret_cast<int32_t*>(&m_word), FUTEX_WAIT_PRIVATE, static_cast<int32_t>(seen),
              timeout, nullptr, 0);
      errno = saved;
    }
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
  }

  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(int32_t), "futex word");
  std::atomic<uint32_t> m_word{0};     // signals given and not yet taken (low bits), kicks (high bits)
  std::atomic<int32_t> m_sleepers{0};  // threads inside Sleep
};

TimedSleepers& Sleepers() {
  static TimedSleepers* const sleepers = [] {
    auto* made = new TimedSleepers;
    SE_Clock::AddChangeListener([made] {
      SE_LockGuard g(made->lock);
      for (CSE_OSAL_WaitableObj* event : made->events) event->Kick();
    });
    return made;
  }();
  return *sleepers;
}

}  // namespace

ISE_OSAL_WaitableObj* ISE_OSAL_WaitableObj::SE_CreateWaitableObj() {
  return SE_Make<CSE_OSAL_WaitableObj>().Detach();
}

}  // namespace SE_OSAL
