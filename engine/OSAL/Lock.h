// A plain, non-recursive mutex of the platform layer, the one scoped holder the engine uses for it, and
// the mark that lets an object recognise a call back into itself from a callback it runs under its lock.
#pragma once

#include <atomic>
#include <thread>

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

// Holds an ISE_OSAL_Lock for one scope. Converts to false when the lock could not be taken (or none was
// given), so objects whose operations fail with their own code then can say so.
class SE_LockGuard {
 public:
  explicit SE_LockGuard(ISE_OSAL_Lock* lock) : m_lock(lock && lock->SE_Lock() == 0 ? lock : nullptr) {}
  ~SE_LockGuard() {
    if (m_lock) m_lock->SE_ReleaseLock();
  }
  SE_LockGuard(const SE_LockGuard&) = delete;
  SE_LockGuard& operator=(const SE_LockGuard&) = delete;

  // True when the lock is held.
  explicit operator bool() const { return m_lock != nullptr; }

 private:
  ISE_OSAL_Lock* m_lock;
};

// Names the thread that calls out to listeners while holding an object's lock. An entry point of that
// object that would take the lock again checks HeldHere() first and refuses the call (or does its work
// without taking the lock, where that is safe) instead of waiting on itself for ever.
class SE_CalloutMark {
 public:
  // Marks the calling thread for one scope; scopes nest (the previous mark comes back).
  class Scope {
   public:
    explicit Scope(SE_CalloutMark& mark) : m_mark(mark), m_previous(mark.m_thread.exchange(std::this_thread::get_id())) {}
    ~Scope() { m_mark.m_thread.store(m_previous); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    SE_CalloutMark& m_mark;
    std::thread::id m_previous;
  };

  // True on the thread that is calling out right now.
  bool HeldHere() const { return m_thread.load() == std::this_thread::get_id(); }

 private:
  std::atomic<std::thread::id> m_thread{};
};

}  // namespace SE_OSAL
