// One slot of an engine object shared by reference count. The slots of the engine controller, the HTTP
// layer's manager, the local server manager, the socket manager, the logger manager, the configuration
// service, the device library and the guide cache's shared state belong to an engine context
// (Engine/EngineContext.h), one of each per context.
//
// The first user makes the object; every user holds one reference; the last reference destroys it on
// the thread that gives it back. An object whose count has reached 0 is never handed out again, even
// while its destructor still runs: the next user gets a new object.
//
// Two ways of giving references back:
//  - Users that received the object itself release it with ReleaseRef; the object's destructor then calls
//    Forget(this) (as its last step, or its first, depending on how long it should stay findable). An
//    owner whose object's published life ends before its last reference goes (an uninitialise with other
//    holders still about) calls Forget(obj) itself, then gives its reference back.
//  - Users of an initialise/uninitialise pair call Release(), which takes the object out of reach before
//    the last reference goes, so nobody can find it while it is torn down.
//
// Threads: Acquire, Get, Exists, Release and Forget may be called from any thread. The slot's mutex is
// held for making and initialising a new object (so two first users never make two), never while an
// object is destroyed by its last reference.
#pragma once

#include <atomic>

#include "Base/Base.h"
#include "OSAL/Lock.h"

template <class T>
class SE_SharedInstance {
 public:
  // The live object with one reference added for the caller; without one, make() is called under the
  // slot's mutex to make a new one (it returns the object with its first reference, or null; an object
  // that fails its set-up is released inside make() and must not have been published). Null when none can
  // be had.
  template <class Make>
  T* Acquire(Make&& make) {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (T* live = m_obj.load(); live && live->TryAddRef()) return live;
    T* made = make();
    // A dying object left in the slot is replaced; its destructor's Forget leaves the new one alone.
    m_obj.store(made);
    return made;
  }

  // The live object, referenced for the holder; empty when there is none (or it is being destroyed).
  SE_Ref<T> Get() {
    SE_OSAL::SE_LockGuard g(m_lock);
    T* live = m_obj.load();
    return live && live->TryAddRef() ? SE_Ref<T>::Adopt(live) : SE_Ref<T>();
  }

  // The object in the slot without a reference, for tests and diagnostics only.
  T* Peek() const { return m_obj.load(); }

  // True while an object is in the slot (a dying one included, until it has forgotten itself).
  bool Exists() {
    SE_OSAL::SE_LockGuard g(m_lock);
    return m_obj.load() != nullptr;
  }

  // Gives back one reference that Acquire handed to an initialise/uninitialise user. The last one takes
  // the object out of the slot first and destroys it on this thread, outside the mutex.
  void Release() {
    T* obj = nullptr;
    {
      SE_OSAL::SE_LockGuard g(m_lock);
      obj = m_obj.load();
      if (!obj) return;
      // Counts only rise under this mutex, so 1 here means the reference given back is the last one.
      if (obj->SE_RefCount() == 1) m_obj.store(nullptr);
    }
    obj->ReleaseRef();
  }

  // Clears the slot when it still holds obj (called by the object's destructor, or by an owner ending its
  // published life early). An object that was never
  // published (it failed its set-up inside make()) does not touch the mutex, which its maker holds.
  void Forget(T* obj) {
    if (m_obj.load() != obj) return;
    SE_OSAL::SE_LockGuard g(m_lock);
    if (m_obj.load() == obj) m_obj.store(nullptr);
  }

 private:
  SE_OSAL::SE_Mutex m_lock;
  std::atomic<T*> m_obj{nullptr};
};
