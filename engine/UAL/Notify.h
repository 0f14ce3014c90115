// The receiver of messages queued on the engine's task queue, shared by both execution contexts on it: the
// request framework's (SM/ExecContext.h) and the message-loop context of the service components
// (UAL/UALExecContext.h). It sits in this layer so that both include it without an upward include.
//
// A message is seven words. Each context names its own message ids (the request framework's in
// SM/ExecContext.h; 5000 is the message-loop context's quit) and documents when it calls, and on which
// thread; either queue holds a reference on the receiver, the sender and the data object until the message
// has been handled.
#pragma once

#include <cstdint>

#include "Base/Base.h"

// A receiver of execution-context messages.
class ISE_SMNotify : public virtual ISE_BaseEx {
 public:
  struct SParams {
    ISE_BaseEx* sender = nullptr;  // referenced while queued
    uint32_t messageId = 0;
    ISE_BaseEx* data = nullptr;    // optional object, referenced while queued
    uint32_t value = 0;            // a cancel code, a timer id, a stop value, a count
    uint32_t value2 = 0;           // free for the sender's use
    uint32_t reserved = 0;         // 0 in the contexts' own messages
    void* pointer = nullptr;       // carried unchanged, not referenced
  };

  // Called on the delivering context's thread (the request framework's message 0 on the completing
  // thread); the result is ignored.
  virtual SE::SE_Result OnNotify(SParams& params) = 0;

 protected:
  ~ISE_SMNotify() override = default;
};
