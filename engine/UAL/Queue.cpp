#include "UAL/Queue.h"

#include <memory>
#include <utility>

#include "OSAL/Lock.h"
#include "OSAL/WaitableObj.h"
#include "UAL/UALResults.h"

namespace SE_UAL {
namespace {

class CSE_UAL_Queue final : public ISE_UAL_Queue {
 public:
  CSE_UAL_Queue(uint32_t capacity, bool extendable) : m_extendable(extendable), m_capacity(capacity) {}

  // Makes the slots, the event and the lock; false when any of them cannot be made.
  bool InitQue() {
    m_slots = SE_MakeUniqueArray<void*>(m_capacity);
    m_getEvent.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
    m_putEvent.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
    m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
    return m_slots && m_getEvent && m_putEvent && m_lock;
  }

  SE::SE_Result SE_PushElement(const void* item) override {
    if (!m_lock || m_lock->SE_Lock() != 0) return SE_UAL_FAIL;
    bool wakeGetter = false;
    SE::SE_Result r = m_putParked ? SE_UAL_FULL : Put(item, wakeGetter);
    m_lock->SE_ReleaseLock();
    if (wakeGetter) m_getEvent->SE_Signal();
    return r;
  }

  void* SE_GetElement() override {
    if (!m_lock || m_lock->SE_Lock() != 0) return nullptr;
    void* item = m_getParked ? nullptr : Take();
    const bool wakePutter = TakeWakePutter();
    m_lock->SE_ReleaseLock();
    if (wakePutter) m_putEvent->SE_Signal();
    return item;
  }

  SE::SE_Result SE_PushElementBlocking(const void* item) override {
    if (!m_lock || m_lock->SE_Lock() != 0) return SE_UAL_FAIL;
    if (m_putParked) {
      m_lock->SE_ReleaseLock();
      return SE_UAL_FULL;
    }
    if (!m_extendable && m_count == m_capacity) {
      m_putParked = true;
      m_wakePutter = true;
      m_lock->SE_ReleaseLock();
      m_putEvent->SE_Wait();
      if (m_lock->SE_Lock() != 0) return SE_UAL_FAIL;
      m_putParked = false;
    }
    bool wakeGetter = false;
    SE::SE_Result r = Put(item, wakeGetter);
    m_lock->SE_ReleaseLock();
    if (wakeGetter) m_getEvent->SE_Signal();
    return r;
  }

  void* SE_GetElementBlocking(int32_t timeoutMs) override {
    if (!m_lock || m_lock->SE_Lock() != 0) return nullptr;
    if (m_getParked) {
      m_lock->SE_ReleaseLock();
      return nullptr;
    }
    const bool mayWait = timeoutMs > 0 || (timeoutMs < 0 && m_unblockMode == 0);
    if (m_count == 0 && mayWait) {
      m_getParked = true;
      m_wakeGetter = true;
      m_lock->SE_ReleaseLock();
      if (timeoutMs < 0)
        m_getEvent->SE_Wait();
      else
        m_getEvent->SE_Wait(static_cast<uint32_t>(timeoutMs));
      if (m_lock->SE_Lock() != 0) return nullptr;
      m_getParked = false;
      m_wakeGetter = false;  // woken or timed out, nobody waits any more: a later put signals no one
    }
    void* item = Take();
    const bool wakePutter = TakeWakePutter();
    m_lock->SE_ReleaseLock();
    if (wakePutter) m_putEvent->SE_Signal();
    return item;
  }

  uint8_t SE_UnBlock(uint8_t mode) override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return 0;
    m_unblockMode = mode;
    if (!m_wakeGetter && !m_wakePutter) return 0;
    bool ok = true;
    if (m_wakeGetter) ok = m_getEvent->SE_Signal() == 0 && ok;
    if (m_wakePutter) ok = m_putEvent->SE_Signal() == 0 && ok;
    m_wakeGetter = m_wakePutter = false;
    return ok ? 1 : 0;
  }

  uint8_t SE_IsQueFull() const override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    return held && m_count == m_capacity;
  }
  uint8_t SE_IsQueEmpty() const override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    return held && m_count == 0;
  }
  uint32_t SE_Count() const override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    return held ? m_count : 0;
  }
  void SE_SetGetWakeLevel(uint32_t level) override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (held) m_getWakeLevel = level;
  }
  SE::SE_Result SE_Empty() override {
    SE_OSAL::SE_LockGuard held(m_lock.Get());
    if (!held) return SE_UAL_FAIL;
    m_count = m_read = m_write = 0;
    return SE_UAL_OK;
  }

 private:
  ~CSE_UAL_Queue() override = default;

  // Appends under the lock, growing an extendable queue that is full; wakeGetter tells the caller to wake
  // the parked getter once it has given up the lock (so that the getter does not wake only to wait for it),
  // which it does once the get wake level is reached.
  SE::SE_Result Put(const void* item, bool& wakeGetter) {
    if (m_count == m_capacity) {
      if (!m_extendable) return SE_UAL_FULL;
      if (!Grow()) return SE_UAL_NO_MEMORY;
    }
    m_slots[m_write] = const_cast<void*>(item);
    if (++m_write == m_capacity) m_write = 0;
    ++m_count;
    if (m_wakeGetter && m_count >= m_getWakeLevel) {
      m_wakeGetter = false;
      wakeGetter = true;
    }
    return SE_UAL_OK;
  }

  // Takes the oldest item under the lock; null when empty.
  void* Take() {
    if (m_count == 0) return nullptr;
    void* item = m_slots[m_read];
    if (++m_read == m_capacity) m_read = 0;
    --m_count;
    return item;
  }

  // True (once) when a parked putter is to be woken; the caller wakes it after giving up the lock.
  bool TakeWakePutter() {
    if (!m_wakePutter) return false;
    m_wakePutter = false;
    return true;
  }

  // A full queue's items move, in queue order, to the front of an array 100 slots larger.
  bool Grow() {
    if (m_capacity > UINT32_MAX - kGrowStep) return false;
    const uint32_t bigger = m_capacity + kGrowStep;
    std::unique_ptr<void*[]> slots = SE_MakeUniqueArray<void*>(bigger);
    if (!slots) return false;
    for (uint32_t i = 0; i < m_count; ++i) slots[i] = m_slots[(m_read + i) % m_capacity];
    m_slots = std::move(slots);
    m_read = 0;
    m_write = m_count;
    m_capacity = bigger;
    return true;
  }

  std::unique_ptr<void*[]> m_slots;
  const bool m_extendable;
  uint32_t m_capacity;
  uint32_t m_write = 0;
  uint32_t m_read = 0;
  uint32_t m_count = 0;
  // One counting event per side. A putter stays parked until it has retaken the lock, so after a get
  // has signalled it a getter may park too; with one shared event that getter could take the putter's
  // signal and leave the putter waiting for ever.
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_getEvent;
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_putEvent;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  bool m_putParked = false;
  bool m_getParked = false;
  bool m_wakeGetter = false;  // the next put signals the event
  bool m_wakePutter = false;  // the next get signals the event
  uint8_t m_unblockMode = 0;
  uint32_t m_getWakeLevel = 1;  // the put that brings the count to this wakes a parked get
};

ISE_UAL_Queue* MakeQueue(uint32_t capacity, bool extendable) {
  return SE_MakeInit<CSE_UAL_Queue>([](CSE_UAL_Queue* made) { return made->InitQue(); }, capacity, extendable)
      .Detach();
}

}  // namespace

ISE_UAL_Queue* ISE_UAL_Queue::SE_CreateFixedQueue(uint32_t capacity, uint8_t /*flag*/) {
  // A queue of capacity 0 is both empty and full: every put is refused and every get finds nothing; a
  // blocking put and a blocking get may both be parked, and each returns empty-handed once woken.
  if (capacity > kMaxFixedCapacity) return nullptr;
  return MakeQueue(capacity, false);
}

ISE_UAL_Queue* ISE_UAL_Queue::SE_CreateExtendableQueue(uint32_t initial) {
  return MakeQueue(initial == 0 ? kGrowStep : initial, true);
}

}  // namespace SE_UAL
