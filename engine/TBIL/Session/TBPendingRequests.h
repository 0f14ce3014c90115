// CSE_TBPendingRequests: the device requests a session is running, from their submission until their
// completion, and the offer of every whole message received to them.
//
// A request submitted on the session's request-framework thread is registered and run at once; from any other
// thread its submission is queued on the context as a call bound to the session and holding the request (the
// host's PostSubmit), which registers and runs it there at its turn (RunPosted); a submission the context
// refuses, or that is still queued when the loop ends, completes the request with the posting error
// {6, 0x80030000} and gives it back unrun. A registered request has the session as a listener, so its completion
// reaches the session, which unregisters it. The list holds at most kMaxPending: a request past that, or one
// already completed, runs without being registered (it sees no messages). Every registration and
// unregistration queues a status change. Each whole message received is offered to every registered device
// request (CSE_TBRequest::SE_OfferReceived), whatever the others answer; it counts as consumed when one of them
// consumed it. Only requests in this session's list are offered its messages: a request belongs to the session
// it was submitted through, so no check of where the message came from is needed. A registered request that is
// not a device request (the stream's own requests, submitted through the session too) is kept, completed and
// cancelled like the others but offered nothing. The list may change while requests complete, so the offer and
// the cancellation walk a snapshot; the cancellation completes the last registered first.
//
// What it needs of the session goes through ISE_TBPendingRequestsHost: the session is the requests' listener,
// its context tells the thread, it queues a submission from another thread on its context and its event queue
// takes the status changes.
//
// Threads. Submit from any thread; everything else on the session's request-framework thread only. No lock is
// held; the requests and the host are called directly.
//
// Ownership. The session owns the part (a member) and outlives it. The part holds one reference on every
// registered request (which holds the session); the session lets them go at its clean-up and, should any be
// left, at its destruction (Clear).
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Base.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/Request.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "UAL/Data.h"

// The session's side of its pending requests.
class ISE_TBPendingRequestsHost : public virtual ISE_SMNotify, public virtual ISE_TBEventQueue {
 public:
  // The context the requests run on; may be null.
  virtual ISE_SMExecContext* SE_GetExecContext() = 0;
  // Queues on the context, bound to the session, a call that holds request and hands it to RunPosted at its
  // turn (both are held until the call has run or been dropped with the loop's end; a call that goes unrun
  // completes the request with the posting error): null, or a new error (one reference for the caller) when
  // the context takes no more calls.
  virtual ISE_SMError* PostSubmit(CSE_SMRequest* request) = 0;

 protected:
  ~ISE_TBPendingRequestsHost() override = default;
};

class CSE_TBPendingRequests {
 public:
  static constexpr uint32_t kMaxPending = 256;

  explicit CSE_TBPendingRequests(ISE_TBPendingRequestsHost& host) : m_host(host) {}
  CSE_TBPendingRequests(const CSE_TBPendingRequests&) = delete;
  CSE_TBPendingRequests& operator=(const CSE_TBPendingRequests&) = delete;

  // Registers and runs request on the context's thread, or posts it there: 0x30000, the run's failure, or
  // the posting's (the request is then completed with the posting error); 0x80030000 for none.
  SE::SE_Result Submit(CSE_SMRequest* request);
  // A submission from another thread at its turn on the context: request is registered and run.
  void RunPosted(CSE_SMRequest* request);
  // Registers (add 1) or unregisters (add 0) request (see above); a status change is queued either way.
  // 0x30000.
  SE::SE_Result Register(CSE_SMRequest* request, uint8_t add);
  // Offers message to every registered device request: true when one consumed it.
  bool Offer(ISE_SMData* message);
  // Completes every registered request with error, the last registered first.
  void CancelAll(ISE_SMError* error);
  bool Empty() const { return m_pending.empty(); }
  size_t Count() const { return m_pending.size(); }
  // Lets every registered request go, the last first, without completing it (the session's destruction).
  void Clear();

 private:
  bool OnContext();

  ISE_TBPendingRequestsHost& m_host;
  std::vector<SE_Ref<CSE_SMRequest>> m_pending;
};
