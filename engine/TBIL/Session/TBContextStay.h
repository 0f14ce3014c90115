// CSE_TBContextStay: when a device session stays among its execution context's receivers and when it leaves
// them, and what the context's quit asks of it.
//
// While its flags are set the session is one of its context's receivers, which keeps the context's loop
// running for it. The clean-up completes every pending request at once, but what those completions set going
// runs later on this context: each request's own clean-up (its listeners and its parent link released) and
// each parent's handling of its finished sub-request (the parent lets it go). A parent and its sub-request
// hold each other, and both hold the session, until then; the clean-up also starts work of its own (the
// registered stream's stop). A stopping context ends its loop as soon as its last receiver leaves and drops
// whatever is still queued, so a session that left at once could strand those messages and requests and, with
// them, itself and the device library it holds. The idle session therefore leaves from a call of its own
// queued behind them (the host's PostLeave, OnLeaveCall at its turn), and only once no request of it is
// pending: the last completion queues the leave again (OnRequestDone). Once the context's quit has been
// handled the timers that would end such a request are gone, so the idle session then completes what is
// pending with {105, 0x80030012} before it leaves, in at most kLeaveRounds rounds; then it leaves regardless.
// A session whose flags are set again (Stay) stays. When the leave cannot be posted the loop has ended: the
// session leaves at once.
//
// The quit. The first quit of an open (OnQuit) closes the session with the quit's value as the close's
// time-out; every quit is followed by a call of the session's own (the host's PostAfterQuit, OnAfterQuit at
// its turn), which comes after the context has stopped every timer: a close that was already running gets its
// time-out again (the host's RearmCloseTimer), counted from then, and an idle session waiting to leave tries
// again from a leave queued then (a clean-up that ran since has queued its follow-ups behind the quit's
// call).
//
// What it needs of the session goes through ISE_TBContextStayHost: the session is the context's receiver, it
// queues the part's two calls on its context, and it gives its flags, its close and the close timer. The
// pending requests it takes from the session's pending-request part (TBIL/Session/TBPendingRequests.h).
//
// Threads. Everything runs on the session's request-framework thread. No lock is held; the host is called
// directly.
//
// Ownership. The session owns the object (a member) and outlives it; the object holds nothing.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/Request.h"

class CSE_TBPendingRequests;

// The session's side of its stay on the context. Request-framework thread.
class ISE_TBContextStayHost : public virtual ISE_SMNotify {
 public:
  // The context the session is a receiver of; may be null.
  virtual ISE_SMExecContext* SE_GetExecContext() = 0;
  // Queue on the context, bound to the session (held until the call has run or been dropped with the loop's
  // end), the stay's OnLeaveCall and its OnAfterQuit: null, or a new error (one reference for the caller)
  // when the context takes no more calls.
  virtual ISE_SMError* PostLeave() = 0;
  virtual ISE_SMError* PostAfterQuit() = 0;
  // The session's flags AND mask.
  virtual uint32_t SE_GetFlags(uint32_t mask) const = 0;
  // Closes the session (time-out ms, no listener, no request handed out).
  virtual SE::SE_Result SE_Close(uint32_t ms, ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  // A close that is running gets its time-out again, counted from now.
  virtual void RearmCloseTimer() = 0;

 protected:
  ~ISE_TBContextStayHost() override = default;
};

class CSE_TBContextStay {
 public:
  // Rounds of cancelling that an idle session on a stopping context makes before it leaves it regardless.
  static constexpr uint32_t kLeaveRounds = 8;

  CSE_TBContextStay(ISE_TBContextStayHost& host, CSE_TBPendingRequests& pending) : m_host(host), m_pending(pending) {}
  CSE_TBContextStay(const CSE_TBContextStay&) = delete;
  CSE_TBContextStay& operator=(const CSE_TBContextStay&) = delete;

  // The session's flags were set: it stays.
  void Stay() { m_leaving = false; }
  // The session's last flag was cleared: it is to leave once what its clean-up set going has run.
  void Leave();
  // The session's own leave call (PostLeave).
  void OnLeaveCall();
  // A request of the session completed and was unregistered.
  void OnRequestDone();
  // The context's quit, with its value.
  void OnQuit(uint32_t value);
  // The session's own call that follows every quit (PostAfterQuit).
  void OnAfterQuit();
  // A new open: its first quit closes it again.
  void ForgetQuit() { m_quitHandled = false; }
  bool Leaving() const { return m_leaving; }

 private:
  void PostLeave();
  void LeaveNow();

  ISE_TBContextStayHost& m_host;
  CSE_TBPendingRequests& m_pending;
  bool m_leaving = false;      // the idle session is still to leave
  bool m_quitSeen = false;     // its context's quit has arrived
  bool m_quitHandled = false;  // the quit has closed the current open
  uint32_t m_leaveRounds = 0;  // cancelling rounds made for the current leave
};
