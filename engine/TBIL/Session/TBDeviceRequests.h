// CSE_TBDeviceRequests: the small commands a device session sends on request of its user: the input change
// (message 133), the credentials (147), the busy-event registration (1009), the internal infrared status
// (1015) and private messages (1002).
//
// Each command is one message request submitted through the session, handed out to the caller (one
// reference in out, when given) whether or not the caller keeps it. The input change is a request of its
// own: once the device has taken it, a device that cannot keep its stream through an input change (no
// feature 1 in the configuration) gets the registered stream restarted, and the change completes without
// waiting for the restart; the session's completion routing then makes the input current and queues event
// 107. The credentials carry the user and the password of the property cache (each 32 bytes of UTF-16);
// the payload is wiped once the request has its copy. The busy-event registration, the infrared status and
// private messages go out only to a device that lists their message as supported, private messages only
// while the session is open.
//
// What it needs of the session goes through ISE_TBDeviceRequestsHost: the request framework (the requests
// run through it), its flags, the registered stream and the configuration. The user and the password it
// takes from the session's property cache (TBIL/Session/TBPropertyCache.h).
//
// Threads. Any thread, as the session's submission is: a request submitted from another thread runs on the
// session's request-framework thread. The part keeps no state and takes no lock.
//
// Ownership. The session owns the part (a member) and outlives it. An input change request holds the host
// (the session) until it has gone, as every request of the session does.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "TBIL/Session/TBRequest.h"

class CSE_TBConfig;
class CSE_TBInput;
class CSE_TBPropertyCache;
class ISE_TBStream;

// The session's side of the commands.
class ISE_TBDeviceRequestsHost : public virtual ISE_TBRequestSession {
 public:
  // The session's flags AND mask (TBIL/Session/TBDeviceFlags.h). Any thread.
  virtual uint32_t SE_GetFlags(uint32_t mask) const = 0;
  // The registered stream session with a reference for the caller, or null.
  virtual ISE_TBStream* SE_GetRegisteredStream() = 0;
  // The configuration with a reference for the caller, or null.
  virtual CSE_TBConfig* SE_GetConfig() = 0;

 protected:
  ~ISE_TBDeviceRequestsHost() override = default;
};

class CSE_TBDeviceRequests {
 public:
  // The longest payload of a command.
  static constexpr uint32_t kMaxPayload = 72;
  static constexpr uint32_t kInternalIrStatus = 1015;
  static constexpr uint32_t kPrivateMessage = 1002;

  CSE_TBDeviceRequests(ISE_TBDeviceRequestsHost& host, CSE_TBPropertyCache& props) : m_host(host), m_props(props) {}
  CSE_TBDeviceRequests(const CSE_TBDeviceRequests&) = delete;
  CSE_TBDeviceRequests& operator=(const CSE_TBDeviceRequests&) = delete;

  // Makes input the device's current one (message 133, payload {index, 7 zero bytes}): 0x80030000 without an
  // input, 0x80020002 when memory is short, else the result of submitting (0x30000 on success).
  SE::SE_Result SE_ChangeInput(CSE_TBInput* input, ISE_SMNotify* listener, ISE_SMRequest** out);
  // Message 147 {user, password}: the result of submitting.
  SE::SE_Result SE_ChangeSessionCredentials(ISE_SMNotify* listener, ISE_SMRequest** out);
  // Message 1009 {2, 0, 0, on}: 0x80030000 when the device does not take it.
  SE::SE_Result SE_RegisterForBoxBusyAsyncEvents(const _teSEBoxBusyAsyncEventTypes& type, ISE_SMNotify* listener,
                                                 ISE_SMRequest** out);
  // Message 1015 {2, 0, 0, 1 (status 1) or 2}: 0x80030000 when the device does not take it.
  SE::SE_Result SE_SetInternalIrStatus(uint8_t status, ISE_SMNotify* listener, ISE_SMRequest** out);
  // Message 1002 from message's properties (TBIL/Session/TBConfigRequest.h): 0x80030000 when the device does
  // not take it or the session is not open.
  SE::SE_Result SE_SendPvtMessage(ISE_SMPropSet* message, ISE_SMNotify* listener, ISE_SMRequest** out);

 private:
  // A message request of type with length payload bytes (at most kMaxPayload), submitted.
  SE::SE_Result SubmitMessage(uint32_t type, const uint8_t* payload, uint32_t length, ISE_SMNotify* listener,
                              ISE_SMRequest** out);

  ISE_TBDeviceRequestsHost& m_host;
  CSE_TBPropertyCache& m_props;
};
