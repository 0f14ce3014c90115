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
#include "UAL/CircularBuffer.h"

class ISE_TBDevice;

namespace SE_TBStreamProp {
constexpr int32_t ControlMode = 2103;  // the player control mode: -2 while keys or channel changes go out
constexpr int32_t Restarting = 2109;
}  // namespace SE_TBStreamProp

// How a stream session reports to the player that started it (not reference counted; the player
// outlives its streams). Called on the request-framework thread.
class ISE_TBStreamNotify {
 public:
  // Raw stream bytes while the raw-data flag (2102) is set; valid only during the call.
  virtual void OnStreamData(uint8_t* bytes, uint32_t length) = 0;
  // The receive ring of a stream connection that has opened (no reference added).
  virtual void OnNewBuffer(SE_UAL::ISE_UAL_CircularBuffer* buffer) = 0;
  // The stream's decrypter is ready for the demultiplexer.
  virtual void SetDecrypterOnDemux() = 0;

 protected:
  virtual ~ISE_TBStreamNotify() = default;
};

class ISE_TBStream : public virtual ISE_SMPropSet {
 public:
  // Starts the stream on device with mode (0 normal, 2 take over from another viewer); notify gets the
  // request's completion, listener the stream's data. The request is handed out in out (one reference)
  // when out is given.
  virtual void SE_Start(uint32_t mode, ISE_TBDevice* device, ISE_SMNotify* notify, ISE_SMRequest** out,
                        ISE_TBStreamNotify* listener) = 0;
  // Stops the stream; its request is handed out in out (one reference) when out is given.
  virtual void SE_Stop(ISE_SMNotify* notify, ISE_SMRequest** out) = 0;
  // Restarts the stream with mode; its request is handed out in out (one reference) when out is given.
  virtual void SE_Restart(uint32_t mode, ISE_SMNotify* notify, ISE_SMRequest** out) = 0;
  // Sends the stream's encode parameters anew with mode; the request is handed out in out (one reference)
  // when out is given.
  virtual void SE_UpdateEncodeParams(uint32_t mode, ISE_SMNotify* notify, ISE_SMRequest** out) = 0;
  // The encode-parameter property set with one reference for the caller: 0x30000, or 0x80030000.
  virtual SE::SE_Result SE_GetEncodeParams(ISE_SMPropSet** out) = 0;
  // Non-zero from the moment a start begins until a stop begins or the start fails: while it is, a stream
  // condition reported by the device ends the device session.
  virtual uint8_t SE_IsErrorHandlingRequired() = 0;

 protected:
  ~ISE_TBStream() override = default;
};
