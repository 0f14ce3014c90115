// ISE_TBStream: a stream session as its device session sees it.
//
// A stream session registers itself with the device session that carries it (CSE_TBDevice::
// SE_RegisterPlayer) while it streams. The device session asks it whether a stream condition the device
// reports (device event 6) must end the session, and reads its properties (2109: the restarting flag,
// non-zero while a restart is under way).
#pragma once

#include <cstdint>

#include "SM/PropSet.h"

namespace SE_TBStreamProp {
constexpr int32_t Restarting = 2109;
}  // namespace SE_TBStreamProp

class ISE_TBStream : public virtual ISE_SMPropSet {
 public:
  // Non-zero from the moment a start begins until a stop begins or the start fails: while it is, a stream
  // condition reported by the device ends the device session.
  virtual uint8_t SE_IsErrorHandlingRequired() = 0;

 protected:
  ~ISE_TBStream() override = default;
};
