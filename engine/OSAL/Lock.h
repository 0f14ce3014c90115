// The engine's one lock type (SE_Mutex: a plain, non-recursive mutex of the platform layer), its
// reference-counted face for the interfaces that hand locks around (ISE_OSAL_Lock, made on an SE_Mutex),
// the one scoped holder for both (SE_LockGuard), and the mark that lets an object recognise a call back
// into itself from a callback it runs under its lock.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "Base/Base.h"

namespace SE_OSAL {

// A plain, non-recursive mutex held as a member. It meets the standard's lockable requirements, so a
// condition variable can wait on it (std::condition_variable_any, or std::unique_lock over it).
class SE_Mutex {
 public:
  constexpr SE_Mutex() noexcept = default;  // constant-initialised, so a global one is safe before main
  SE_Mutex(const SE_Mutex&) = delete;
  SE_Mutex& operator=(const SE_Mutex&) = delete;

  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }
  bool try_lock() { return m_mutex.try_lock(); }

 private:
  std::mutex m_mutex;
};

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

// Holds a lock for one scope. Converts to false when an ISE_OSAL_Lock could not be taken (or none was
// given), so objects whose operations fail with their own code then can say so; an SE_Mutex is always
// taken.
class SE_LockGuard {
 public:
  explicit SE_LockGuard(SE_Mutex& mutex) : m_mutex(&mutex) { mutex.lock(); }
  explicit SE_LockGuard(ISE_OSAL_Lock* lock) : m_lock(lock && lock->SE_Lock() == 0 ? lock : nullptr) {}
  ~SE_LockGuard() {
    if (m_mutex) m_mutex->unlock();
    if (m_lock) m_lock->SE_ReleaseLock();
  }
  SE_LockGuard(const SE_LockGuard&) = delete;
  SE_LockGuard& operator=(const SE_LockGuard&) = delete;

  // True when the lock is held.
  explicit operator bool() const { return m_mutex != nullptr || m_lock != nullptr; }

 private:
  SE_Mutex* m_mutex = nullptr;
  ISE_OSAL_Lock* m_lock = nullptr;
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
