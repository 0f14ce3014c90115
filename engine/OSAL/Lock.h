// A plain, non-recursive mutex of the platform layer, and a scoped holder for it.
#pragma once

#include "SM/Base.h"

namespace SE_OSAL {

class ISE_OSAL_Lock : public ISE_Base {
 public:
  // A new lock; the caller owns the returned reference. Null when the mutex cannot be made.
  static ISE_OSAL_Lock* SE_CreateLock();

  // 0, or SE_OSAL_FAIL when the mutex cannot be taken (the caller then must not release it).
  virtual SE::SE_Result SE_Lock() = 0;
  // Always 0.
  virtual SE::SE_Result SE_ReleaseLock() = 0;

 protected:
  ~ISE_OSAL_Lock() override = default;
};

// Holds an ISE_OSAL_Lock for one scope.
class SE_LockGuard {
 public:
  explicit SE_LockGuard(ISE_OSAL_Lock* lock) : m_lock(lock) {
    if (m_lock && m_lock->SE_Lock() != 0) m_lock = nullptr;
  }
  ~SE_LockGuard() {
    if (m_lock) m_lock->SE_ReleaseLock();
  }
  SE_LockGuard(const SE_LockGuard&) = delete;
  SE_LockGuard& operator=(const SE_LockGuard&) = delete;

 private:
  ISE_OSAL_Lock* m_lock;
};

}  // namespace SE_OSAL
