// CSE_C2P2HandlingCount: how many replies an object is handling on connection threads right now, so that
// its destructor can wait until none is left before its members go.
//
// The count is guarded by the owner's lock (the one under which the owner decides to take a reply up):
// Begin is called with that lock held; End and WaitIdle take it themselves. The last End signals the idle
// event, which wakes a destructor waiting in WaitIdle; the wait goes in steps of 200 ms, so a signal that
// came between its look at the count and its wait costs one step at most.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "OSAL/WaitableObj.h"

namespace SE_C2P2 {

class CSE_C2P2HandlingCount {
 public:
  CSE_C2P2HandlingCount() = default;
  CSE_C2P2HandlingCount(const CSE_C2P2HandlingCount&) = delete;
  CSE_C2P2HandlingCount& operator=(const CSE_C2P2HandlingCount&) = delete;
  ~CSE_C2P2HandlingCount() = default;

  // Makes the idle event; false when it cannot be made.
  bool Init() {
    if (!m_idle) m_idle.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
    return static_cast<bool>(m_idle);
  }

  // With the owner's lock held: one more reply is being handled.
  void Begin() { ++m_count; }

  // Takes lock: one reply fewer; the last one signals the idle event.
  void End(SE_OSAL::ISE_OSAL_Lock* lock) {
    SE_OSAL::SE_LockGuard g(lock);
    if (g && m_count > 0 && --m_count == 0) m_idle->SE_Signal();
  }

  // Returns once no reply is being handled (or lock cannot be taken).
  void WaitIdle(SE_OSAL::ISE_OSAL_Lock* lock) {
    for (;;) {
      {
        SE_OSAL::SE_LockGuard g(lock);
        if (!g || m_count == 0) return;
      }
      m_idle->SE_Wait(kIdleWaitMs);
    }
  }

 private:
  static constexpr uint32_t kIdleWaitMs = 200;
  uint32_t m_count = 0;
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_idle;
};

}  // namespace SE_C2P2
