// CSE_TBKeepAlive: what keeps a device session's control connection alive and brings it back: the pings
// and their budget, the reconnection after the peer closed the connection, and the stall timer of a stream
// that stopped.
//
// Pings. Once the session is ready it arms the ping timer with the ping period (property 250, 10000 ms by
// default, 5000-60000 as set); every expiry sends a ping (message 102) unless one is outstanding or there
// is no control connection. An answered ping gives the budget back (3); a failed one takes one from it, and
// the third failure in a row ends the session with that ping's error as a closed connection would. Each
// ping's response time (0 for a failed one) is a sample for the analytics object's round-trip measurement;
// while a measurement runs, an answered ping is followed at once by the next.
//
// Reconnection. A peer that closes the control connection (or a stream connection of a product-9 device
// that times out) makes a session with a session id wait one second (kReconnectDelayMs) and then connect
// again along its path; a reconnection that fails the same way waits again, as long as the first close
// of the run is at most 60000 ms (kReconnectWindowMs) ago. Past that window, and at once for a session
// without a session id, the session ends, with the close's error or, without one, {3, 0x800300dc}
// (the session id changed). A close that is running (104) is left to end the session itself. An open message (103) that
// completes, and the clean-up, end the run: the next close starts a new window.
//
// Stall. A stream that reports a stall (stalled, or a timed receive for any device but product 9) arms the
// stall timer once (60000 ms, or the stream-stall setting); when it expires on a session that still has its
// connection, the path selector closes the connection and event 1 is queued with {114, 0x80030000}. A
// connection the session has lost or closed, a new open and every ending disarm it.
//
// Time is the engine clock's (OSAL/Clock.h): the tick count for the window, the context's timers for the
// ping period, the delay and the stall, so a test on a manual clock runs a 60 s window in milliseconds.
//
// What it needs of the session goes through ISE_TBKeepAliveHost; the host is the timers' receiver on its
// context (timer ids 0, 2 and 3 below) and routes their expiries back to OnTimer.
//
// Threads. Everything runs on the session's request-framework thread, except PingPeriod, SetPingPeriod and
// ReconnectPending (any thread). No lock is held; the host is called directly.
//
// Ownership. The session owns the object (a member) and outlives it; the object holds the outstanding ping
// request (one reference) and nothing of the host.
#pragma once

#include <atomic>
#include <cstdint>

#include "Base/Base.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBRequest.h"

// The session's side of the keep-alive object: a receiver of the timers set on its context, its requests,
// what it knows of its connection and close, and its endings (a stalled stream gives the connection up through
// ISE_TBConnectionGiveUp). All on the request-framework thread.
class ISE_TBKeepAliveHost : public virtual ISE_SMNotify,
                            public virtual ISE_TBSessionEnd,
                            public virtual ISE_TBConnectionGiveUp {
 public:
  // The context the pings run on and the timers are set on, with the host as their receiver; may be null.
  virtual ISE_SMExecContext* SE_GetExecContext() = 0;
  // Registers the request as pending and runs it.
  virtual SE::SE_Result SE_SubmitRequest(CSE_SMRequest* request) = 0;
  // The session id the device assigned (0 = none).
  virtual uint16_t SE_GetSessionId() const = 0;
  // The analytics object: each ping's response time is a round-trip sample.
  virtual CSE_TBDeviceAnalytics& SE_Analytics() = 0;
  // One of the session's properties (200: the device's product code).
  virtual SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) = 0;
  // The session has its control connection.
  virtual bool KeepAliveConnected() = 0;
  // A new ping request (message 102) of the session, one reference for the caller; null when it cannot be
  // made.
  virtual CSE_TBRequest* KeepAliveNewPing() = 0;
  // A close of the session (its request or its message 104) is running.
  virtual bool KeepAliveClosing() = 0;
  // Connects again along the session's path after a peer close (the session ends when that cannot start).
  virtual void KeepAliveReconnect() = 0;
  // The ping budget is spent: the connection counts as closed with error.
  virtual void OnConnectionClosed(ISE_SMError* error) = 0;

 protected:
  ~ISE_TBKeepAliveHost() override = default;
};

class CSE_TBKeepAlive {
 public:
  static constexpr uint32_t kPingPeriodMs = 10000;
  static constexpr uint32_t kPingBudget = 3;
  static constexpr uint32_t kReconnectDelayMs = 1000;
  static constexpr uint32_t kReconnectWindowMs = 60000;
  static constexpr uint32_t kStallMs = 60000;
  // The device product whose stream time-out is a peer close.
  static constexpr uint32_t kProductWithStreamTimeout = 9;
  // Timer ids on the session's context (id 1 is the session's close timer).
  static constexpr uint32_t kTimerPing = 0;
  static constexpr uint32_t kTimerReconnect = 2;
  static constexpr uint32_t kTimerStall = 3;

  explicit CSE_TBKeepAlive(ISE_TBKeepAliveHost& host) : m_host(host) {}
  CSE_TBKeepAlive(const CSE_TBKeepAlive&) = delete;
  CSE_TBKeepAlive& operator=(const CSE_TBKeepAlive&) = delete;

  // ---- pings ----
  // The session is ready: the budget is full again and the ping timer runs with the ping period.
  void Start();
  // Sends a ping unless one is outstanding or there is no control connection.
  void PingIfNeeded();
  // The completion of a request of the session: true when it was the outstanding ping (then handled).
  bool OnRequestComplete(ISE_SMRequest* request);
  // Property 250 (any thread); the range is the property's rule.
  uint32_t PingPeriod() const { return m_pingPeriod.load(); }
  void SetPingPeriod(uint32_t ms) { m_pingPeriod.store(ms); }

  // ---- reconnection ----
  // The peer closed the control connection (error: why; may be null), or a reconnection failed.
  void OnConnectionReopen(ISE_SMError* error);
  // The run of reconnections is over (an open message completed, or the clean-up ran).
  void EndReconnectWindow() { m_reconnectStart = 0; }
  // Whether the reconnect timer is armed and its expiry not yet handled (any thread; tests move a manual
  // clock over the delay once it is).
  bool ReconnectPending() const { return m_reconnectArmed.load(); }

  // ---- stall ----
  // The stream reports a stall (OnStreamStalled): the stall timer is armed unless it already is.
  void OnStreamError();
  // The stream's connection timed out (OnStreamRecvTimedOut): a peer close for a product-9 device, else a stall.
  void OnStreamTimeout();
  // Forgets an armed stall timer (it expires without effect).
  void DisarmStall() { m_stallArmed = false; }
  bool StallArmed() const { return m_stallArmed; }

  // An expiry of timer id on the host: true when it was one of this object's (then handled).
  bool OnTimer(uint32_t id);
  // Stops the ping, reconnect and stall timers (the clean-up).
  void StopTimers();

 private:
  void OnPingComplete(CSE_TBRequest* ping);
  void OnTimerReconnect();
  void OnStallTimeout();
  void SetTimer(uint32_t id, uint32_t ms);
  void KillTimer(uint32_t id);

  ISE_TBKeepAliveHost& m_host;
  std::atomic<uint32_t> m_pingPeriod{kPingPeriodMs};
  SE_Ref<CSE_TBRequest> m_ping;     // the outstanding ping
  uint32_t m_pingBudget = kPingBudget;
  uint32_t m_reconnectStart = 0;   // tick of the reconnection window's start, 0: not started
  std::atomic<bool> m_reconnectArmed{false};  // the reconnect timer is set and its expiry not yet handled
  bool m_stallArmed = false;
};
