// Scoped holding of an ISE_OSAL_Lock that reports whether the lock was taken, for objects whose
// operations fail with their own code when their lock cannot be taken.
#pragma once

#include "OSAL/Lock.h"

namespace SE_UAL {

class SE_HeldLock {
 public:
  explicit SE_HeldLock(SE_OSAL::ISE_OSAL_Lock* lock)
      : m_lock(lock && lock->SE_Lock() == 0 ? lock : nullptr) {}
  ~SE_HeldLock() {
    if (m_lock) m_lock->SE_ReleaseLock();
  }
  SE_HeldLock(const SE_HeldLock&) = delete;
  SE_HeldLock& operator=(const SE_HeldLock&) = delete;

  // True when the lock is held.
  explicit operator bool() const { return m_lock != nullptr; }

 private:
  SE_OSAL::ISE_OSAL_Lock* m_lock;
};

}  // namespace SE_UAL
