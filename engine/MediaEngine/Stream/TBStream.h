// ISE_TBStream: a stream session as its device session sees it.
//
// A stream session registers itself with the device session that carries it (CSE_TBDevice::
// SE_RegisterPlayer) while it streams. The device session asks it whether a stream condition the device
// reports (device event 6) must end the session and reads its properties (2109: the restarting flag,
// non-zero while a restart is under way); it restarts it after an input change on a device that needs
// that, and stops it when the session is cleaned up. Inputs set its player control mode (2103).
#pragma once

#include <cstdint>

#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"

namespace SE_TBStreamProp {
constexpr int32_t ControlMode = 2103;  // the player control mode: -2 while keys or channel changes go out
constexpr int32_t Restarting = 2109;
}  // namespace SE_TBStreamProp

class ISE_TBStream : public virtual ISE_SMPropSet {
 public:
  // Stops the stream; its request is handed out in out (one reference) when out is given.
  virtual void SE_Stop(ISE_SMNotify* notify, ISE_SMRequest** out) = 0;
  // Restarts the stream with mode; its request is handed out in out (one reference) when out is given.
  virtual void SE_Restart(uint32_t mode, ISE_SMNotify* notify, ISE_SMRequest** out) = 0;
  // Non-zero from the moment a start begins until a stop begins or the start fails: while it is, a stream
  // condition reported by the device ends the device session.
  virtual uint8_t SE_IsErrorHandlingRequired() = 0;

 protected:
  ~ISE_TBStream() override = default;
};
