// SE_WeakLink: a counted link to an engine object that does not keep the object alive, for a party that
// calls the object back from another thread (a transfer's worker calling its listener).
//
// The caller takes a reference on the object through the link (SE_Hold) for the whole of each call, and
// calls only when it got one. The object cuts the link in its destructor (SE_Forget), before its memory
// goes. SE_Hold gives nothing once the object's count has reached 0 (its destruction has begun, or is
// about to) or the link was cut, so the object is never called while, or after, it is destroyed, and a
// call in progress keeps it whole: the last reference may then go on the caller's thread, after the call.
//
// Threads: SE_Hold and SE_Forget may be called from any thread; the link's mutex is held only for the
// count step, never while the object is called or destroyed.
//
// Ownership: SE_Create hands out one reference; whoever calls through the link holds one for as long as it
// may call. The object itself holds one and gives it back after SE_Forget.
#pragma once

#include "Base/Base.h"
#include "OSAL/Lock.h"

class SE_WeakLink final : public ISE_Base {
 public:
  // A link to object (not referenced); one reference for the caller; null when memory is short.
  static SE_WeakLink* SE_Create(ISE_Base* object) { return SE_Make<SE_WeakLink>(object).Detach(); }

  // The object with a reference for the holder; empty once it is being destroyed or the link was cut.
  SE_Ref<ISE_Base> SE_Hold() {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (!m_object || !m_object->TryAddRef()) return SE_Ref<ISE_Base>();
    return SE_Ref<ISE_Base>::Adopt(m_object);
  }

  // Cuts the link: SE_Hold gives nothing from now on. Returns once a hold being taken has been taken.
  void SE_Forget() {
    SE_OSAL::SE_LockGuard g(m_lock);
    m_object = nullptr;
  }

 private:
  SE_MAKE_FRIENDS;
  explicit SE_WeakLink(ISE_Base* object) : m_object(object) {}
  ~SE_WeakLink() override = default;

  SE_OSAL::SE_Mutex m_lock;
  ISE_Base* m_object;
};
