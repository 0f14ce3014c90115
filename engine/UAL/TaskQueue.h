// The one task queue under the engine's message loops (the request framework's execution context
// SM/ExecContext.h, the service contexts UAL/UALExecContext.h and the engine mailbox Engine/MailBox.h),
// held by each loop's task runner (UAL/TaskRunner.h): items of type T handed over by pointer, taken
// oldest first.
//
// States. A queue starts closed and without storage. Open makes the storage (an extendable queue,
// UAL/Queue.h) when there is none and accepts pushes; Close refuses every later push and hands back what
// is still queued, oldest first; a queue may be opened again. The storage lives as long as the queue.
//
// Ownership. A queued item belongs to the queue's owner, which frees what it takes (and what Close hands
// back) outside the queue's lock: an item's end may release references whose destructors post again. A
// refused item stays with the pusher. The queue never frees an item; its owner empties it (Close) before
// it goes.
//
// Threads. Every operation may be called from any thread. Push, TryTake, Close, Open and Count hold the
// queue's lock for their step only, never while an item is freed or delivered. At most one thread at a
// time may wait in TakeBlocking (the loop's own thread); Unblock makes that wait, and every later one,
// return at once. TakeBlocking takes no lock of the queue's own (only the storage's): a push wakes the
// taker while it still holds the queue's lock, and a taker that went back for the next item through that
// lock would often block on it at once (woken on the pusher's processor, it runs before the pusher lets
// go).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "UAL/Queue.h"

namespace SE_UAL {

template <class T>
class SE_TaskQueue {
 public:
  enum class EPush {
    Queued,   // the queue holds the item
    Closed,   // the queue is closed: the item stays with the caller
    Refused,  // the storage refused it (its code in *refusal): the item stays with the caller
  };

  SE_TaskQueue() = default;
  SE_TaskQueue(const SE_TaskQueue&) = delete;
  SE_TaskQueue& operator=(const SE_TaskQueue&) = delete;

  // Makes the storage (initial slots, 100 when 0; it grows by 100) when there is none and accepts pushes.
  // False when the storage cannot be made (the queue stays closed).
  bool Open(uint32_t initial) {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (!m_storage) m_storage.Attach(ISE_UAL_Queue::SE_CreateExtendableQueue(initial));
    if (!m_storage) return false;
    m_waitStorage.store(m_storage.Get(), std::memory_order_release);
    m_closed = false;
    return true;
  }

  // Queues item at the end, unless the queue is closed or the storage refuses it.
  EPush Push(T* item, SE::SE_Result* refusal = nullptr) {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (m_closed || !m_storage) return EPush::Closed;
    const SE::SE_Result r = m_storage->SE_PushElement(item);
    if (r == 0) return EPush::Queued;
    if (refusal) *refusal = r;
    return EPush::Refused;
  }

  // The oldest item, or null when there is none.
  T* TryTake() {
    SE_OSAL::SE_LockGuard g(m_lock);
    return m_storage ? static_cast<T*>(m_storage->SE_GetElement()) : nullptr;
  }

  // The oldest item, waiting for one up to timeoutMs (without limit when negative). Null means nothing
  // yet (also after an early wake-up): the caller looks at its own end condition and calls again.
  T* TakeBlocking(int32_t timeoutMs) {
    ISE_UAL_Queue* storage = Storage();
    return storage ? static_cast<T*>(storage->SE_GetElementBlocking(timeoutMs)) : nullptr;
  }

  // From now on TakeBlocking returns at once; a wait under way ends.
  void Unblock() {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (m_storage) m_storage->SE_UnBlock(1);
  }

  // Refuses every later push and hands back what is queued, oldest first, for the owner to free.
  std::vector<T*> Close() {
    std::vector<T*> rest;
    SE_OSAL::SE_LockGuard g(m_lock);
    m_closed = true;
    if (m_storage)
      while (auto* item = static_cast<T*>(m_storage->SE_GetElement())) rest.push_back(item);
    return rest;
  }

  bool IsClosed() {
    SE_OSAL::SE_LockGuard g(m_lock);
    return m_closed;
  }

  // Items queued now.
  uint32_t Count() {
    SE_OSAL::SE_LockGuard g(m_lock);
    return m_storage ? m_storage->SE_Count() : 0;
  }

 private:
  // The storage for the wait, read without the queue's lock: it is made once and lives as long as the
  // queue (null before the first Open).
  ISE_UAL_Queue* Storage() { return m_waitStorage.load(std::memory_order_acquire); }

  SE_OSAL::SE_Mutex m_lock;
  bool m_closed = true;                 // under m_lock
  SE_Ref<ISE_UAL_Queue> m_storage;      // made under m_lock, never replaced
  std::atomic<ISE_UAL_Queue*> m_waitStorage{nullptr};  // m_storage, once made
};

}  // namespace SE_UAL
