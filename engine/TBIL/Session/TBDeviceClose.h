// CSE_TBDeviceClose: the orderly close of a device session: the close request, the close message (104)
// and the close's own timer.
//
// SE_Close makes a close request (time-out ms, kCloseTimeoutMs for 0) and submits it through the session;
// without a listener, without a request to hand out and without a configuration (nothing was ever opened)
// it does nothing. When the request starts, the session stops its path selector and its registered stream;
// on a session that is not open the request fails with {kSessionState, SE_TB_SESSION_NOT_OPEN}. Otherwise
// the close timer (kTimer) runs with the request's time-out, the open flag is cleared, the close-began event
// is queued and the request is kept; without a session id the request succeeds at once, else message 104 goes out under
// it (kCloseMsgTimeoutMs) and the request succeeds once 104 has completed, whatever the device answered.
// The 104's completion forgets the session id. The request's completion ends the session: a close that ran
// out of time ends it as the close timer does, {105, 0x80030011}, whichever of the two expires first;
// otherwise with no error. A control connection that closes while the request runs completes it with the
// connection's error.
//
// What it needs of the session goes through ISE_TBDeviceCloseHost: the session is the requests' session,
// the timer's receiver and an event queue; it stops the traffic, keeps the flags, the configuration and the
// session id, and ends the session.
//
// Threads. Close and Pending from any thread; everything else on the session's request-framework thread.
// No lock is held; the host is called directly.
//
// Ownership. The session owns the part (a member) and outlives it. The part holds one reference on the
// running close request and its 104; the close request holds one on the session.
#pragma once

#include <atomic>
#include <cstdint>

#include "Base/Base.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/Request.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/Session/TBRequest.h"

class CSE_TBConfig;

// The session's side of its close. Request-framework thread, except SE_GetConfig (any thread).
class ISE_TBDeviceCloseHost : public virtual ISE_SMNotify,
                              public virtual ISE_TBRequestSession,
                              public virtual ISE_TBEventQueue,
                              public virtual ISE_TBSessionEnd {
 public:
  // The configuration with a reference for the caller, or null (the session never opened).
  virtual CSE_TBConfig* SE_GetConfig() = 0;
  // The session's flags AND mask; sets (set != 0) or clears mask bits.
  virtual uint32_t SE_GetFlags(uint32_t mask) const = 0;
  virtual void SE_SetFlags(uint32_t mask, uint8_t set) = 0;
  // Stops the path selector and the registered stream session.
  virtual void CloseStopTraffic() = 0;
  // The session id the device assigned (0 = none); the close's 104 completed: it is forgotten.
  virtual uint16_t SE_GetSessionId() const = 0;
  virtual void CloseForgetSessionId() = 0;

 protected:
  ~ISE_TBDeviceCloseHost() override = default;
};

class CSE_TBDeviceClose {
 public:
  static constexpr uint32_t kCloseTimeoutMs = 7000;  // a close with time-out 0
  static constexpr uint32_t kCloseMsgTimeoutMs = 5000;
  // The close's timer id on the execution context, its receiver the session (the keep-alive object's are 0,
  // 2 and 3).
  static constexpr uint32_t kTimer = 1;

  explicit CSE_TBDeviceClose(ISE_TBDeviceCloseHost& host) : m_host(host) {}
  CSE_TBDeviceClose(const CSE_TBDeviceClose&) = delete;
  CSE_TBDeviceClose& operator=(const CSE_TBDeviceClose&) = delete;

  // Makes and submits the close request (see above); the request is handed out in out (one reference) when
  // given. 0x30000, the submission's failure, or 0x80020002 when memory is short.
  SE::SE_Result Close(uint32_t ms, ISE_SMNotify* listener, ISE_SMRequest** out);
  // The close request started.
  void OnStart(CSE_TBRequest* request);
  // A request of the session completed: true when it was the close's (104 or the close request).
  bool OnRequestComplete(ISE_SMRequest* request);
  // The context's timer id expired: true when it was the close's (the session is then ended).
  bool OnTimer(uint32_t id);
  // The control connection closed: a running close request completes with error; true when there was one.
  bool OnConnectionClosed(ISE_SMError* error);
  // After the context's quit has stopped every timer: a running close gets its time-out again, from now.
  void RearmTimer();
  // The clean-up: the close timer stops.
  void StopTimer();
  // A close request or its 104 runs.
  bool Closing() const { return m_request || m_message; }
  // A close request exists (property 252). Any thread.
  bool Pending() const { return m_pending.load(); }

 private:
  ISE_TBDeviceCloseHost& m_host;
  SE_Ref<CSE_TBRequest> m_request;
  SE_Ref<CSE_TBMsgRequest> m_message;
  uint32_t m_timeoutMs = 0;  // the running close's time-out
  std::atomic<bool> m_pending{false};
};
