// A counting event. Each SE_Signal either wakes one waiting thread or, with nobody waiting, is counted; a
// wait takes one pending signal at once or sleeps until a signal arrives or its time runs out. A wait never
// returns 0 without a signal: spurious wake-ups are waited out. Time-outs are counted on the engine clock
// (OSAL/Clock.h).
#pragma once

#include "Base/Base.h"

namespace SE_OSAL {

class ISE_OSAL_WaitableObj : public ISE_Base {
 public:
  // A new event with no pending signal; the caller owns the returned reference.
  static ISE_OSAL_WaitableObj* SE_CreateWaitableObj();

  // 0 when a signal was taken; SE_OSAL_FAIL when waiting fails.
  virtual SE::SE_Result SE_Wait() = 0;
  // 0 when a signal was taken; SE_OSAL_TIMEOUT (6) when the time ran out; SE_OSAL_FAIL on failure.
  virtual SE::SE_Result SE_Wait(uint32_t ms) = 0;
  // 0, or SE_OSAL_FAIL.
  virtual SE::SE_Result SE_Signal() = 0;

 protected:
  ~ISE_OSAL_WaitableObj() override = default;
};

}  // namespace SE_OSAL
