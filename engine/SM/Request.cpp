/*
 * Runs a request as a state machine that posts messages to itself through its execution context
 * and acts on them in OnNotify, which sorts them by sender before looking at the id. Every way to
 * finish, be it a cancel, a time-out, a failed post or a dropped call, ends in SE_Complete, where
 * m_completing picks one winner and m_completed publishes the outcome. The request's own m_lock
 * guards error, data and parent; the listener array has a separate mutex. References are released
 * and listeners called outside these locks, because either can run code that comes back into the
 * request.
 */
#include "SM/Request.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Base/InterfaceTable.h"
#include "Base/SMResults.h"
#include "OSAL/Lock.h"
#include "OSAL/Sys.h"

using SE::SE_Result;
using SParams = ISE_SMNotify::SParams;

namespace {
// Operation numbers of the framework's own errors.
constexpr int32_t kOpCancel = 1;
constexpr int32_t kOpPost = 6;
}  // namespace

// ---- CSE_SMNotifyArray ----

CSE_SMNotifyArray::CSE_SMNotifyArray() : m_listeners(SE_Ref<SE_UAL::ISE_UAL_List>::Adopt(SE_UAL::ISE_UAL_List::SE_CreateList())) {}

CSE_SMNotifyArray::~CSE_SMNotifyArray() { SE_NotifyReleaseAll(); }

SE_Result CSE_SMNotifyArray::SE_AddNotify(ISE_SMNotify* listener) {
  if (!listener || !m_listeners) return SE::SE_SM_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock);
  for (uint32_t i = 0, n = m_listeners->SE_Count(); i < n; ++i)
    if ((*m_listeners)[i] == listener) return SE::SE_SM_FAIL;
  // The reference is taken only after the append succeeds, so a failure leaves nothing to undo,
  // and still under the lock, so a concurrent remove cannot drop it before it exists.
  if (m_listeners->SE_Append(listener) != 0) return SE::SE_SM_FAIL;
  listener->AddRef();
  return SE::SE_SM_OK;
}

SE_Result CSE_SMNotifyArray::SE_RemoveNotify(ISE_SMNotify* listener) {
  if (!listener || !m_listeners) return SE::SE_SM_OK;
  bool removed;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    removed = m_listeners->SE_Remove(static_cast<const void*>(listener)) == 0;
  }
  if (removed) SE_Ref<ISE_SMNotify>::Adopt(listener).Reset();  // outside the lock: it may be the last reference
  return SE::SE_SM_OK;
}

void CSE_SMNotifyArray::SE_NotifyReleaseAll() {
  if (!m_listeners) return;
  // Takes over the list's references, so emptying the list under the lock releases nobody yet. The
  // explicit loop below fixes the release order, which the vector's own destruction would not
  // promise.
  std::vector<SE_Ref<ISE_SMNotify>> gone;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    while (m_listeners->SE_Count() > 0)
      gone.push_back(SE_Ref<ISE_SMNotify>::Adopt(static_cast<ISE_SMNotify*>(m_listeners->SE_Remove(0u))));
  }
  for (SE_Ref<ISE_SMNotify>& l : gone) l.Reset();  // outside the lock, first to last
}

void CSE_SMNotifyArray::SE_Notify(ISE_BaseEx* sender, uint32_t messageId, ISE_BaseEx* data, uint32_t value) {
  if (!m_listeners) return;
  // A snapshot with its own references lets a listener add or remove listeners from inside
  // OnNotify without disturbing the loop. One removed during the round is still called; one added
  // is not.
  std::vector<SE_Ref<ISE_SMNotify>> listeners;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    void* item = nullptr;
    for (SE::SE_Result r = m_listeners->SE_GetNext(&item, 1); r == 0 && item; r = m_listeners->SE_GetNext(&item, 0))
      listeners.emplace_back(static_cast<ISE_SMNotify*>(item));
  }
  for (SE_Ref<ISE_SMNotify>& l : listeners) {
    SParams p;
    p.sender = sender;
    p.messageId = messageId;
    p.data = data;
    p.value = value;
    l->OnNotify(p);
    l.Reset();
  }
}

// ---- ISE_SMRequest ----

SE_Result ISE_SMRequest::SE_GetResult(ISE_SMError** out) {
  CSE_SMValue v;
  SE_Result r = SE_GetProperty(kPropError, v);
  if (SE::SE_Failed(r)) return r;
  if (out && v.GetBase()) {
    void* e = nullptr;
    // The query supplies the reference that the caller receives and must release; v's own
    // reference ends with this method.
    if (v.GetBase()->SE_GetOtherInterface(SE_IID::SMError, &e) >= 0 && e) *out = static_cast<ISE_SMError*>(e);
  }
  return SE::SE_SM_OK;
}

// ---- CSE_SMRequest ----

CSE_SMRequest::CSE_SMRequest(ISE_SMExecContext* context, ISE_SMNotify* firstListener)
    : m_completionEvent(SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj>::Adopt(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj())),
      m_context(context) {
  if (firstListener) SE_AddNotify(firstListener);
}

CSE_SMRequest::~CSE_SMRequest() = default;

SE_Result CSE_SMRequest::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_SMRequest> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet),
      SE_As<ISE_SMRequest>(SE_IID::SMRequest), SE_As<CSE_SMRequest>(SE_IID::SMRequestImpl),
      SE_As<ISE_SMNotify>(SE_IID::SMNotify)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_SM_OK, SE::SE_SM_FAIL, SE::SE_SM_FAIL});
}

// Property 4 is not listed here, although SE_GetProperty answers it; callers have to ask for it by
// id.
SE_Result CSE_SMRequest::SE_EnumProperties(int32_t position, int32_t& id) {
  if (position == 0) {
    id = kPropError;
  } else if (position == 1) {
    id = kPropElapsed;
  } else {
    return SE::SE_SM_FAIL;
  }
  return SE::SE_SM_OK;
}

SE_Result CSE_SMRequest::SE_SetProperty(int32_t, CSE_SMValue) { return SE::SE_SM_FAIL; }

SE_Result CSE_SMRequest::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  switch (id) {
    case kPropError: {
      if (!m_completed) return SE::SE_SM_FAIL;
      SE_OSAL::SE_LockGuard g(m_lock);
      value = m_error ? static_cast<ISE_BaseEx*>(m_error.Get()) : nullptr;
      return SE::SE_SM_OK;
    }
    case kPropElapsed: {
      uint32_t end = m_completed ? m_endTick.load() : SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
      // Unsigned subtraction survives a wrap of the tick counter: a start of 0xFFFFFFF0 and an end
      // of 0x10 give 0x20, that is 32 ms.
      value = static_cast<uint32_t>(end - m_startTick.load());
      return SE::SE_SM_OK;
    }
    case kPropData: {
      if (!m_completed) return SE::SE_SM_FAIL;
      SE_OSAL::SE_LockGuard g(m_lock);
      if (!m_data) return SE::SE_SM_FAIL;
      value = m_data.Get();
      return SE::SE_SM_OK;
    }
    default:
      return SE::SE_SM_FAIL;
  }
}

int32_t CSE_SMRequest::SE_IsCompleted() { return m_completed ? 1 : 0; }

SE_Result CSE_SMRequest::SE_Cancel(SE_Result code) {
  if (m_completing || !m_context) return SE::SE_SM_FAIL;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (m_error) return SE::SE_SM_FAIL;
  }
  // Lets one cancel into the queue. The error is recorded only when OnNotify handles the message,
  // so until then an SE_Complete from elsewhere can still finish the request first.
  if (m_cancelRequested.exchange(true)) return SE::SE_SM_FAIL;
  return SE_PostMessage(SE_SMMsg::kCancel, nullptr, static_cast<uint32_t>(code), 0, nullptr);
}

SE_Result CSE_SMRequest::SE_Run() {
  if (m_completing) return 1;
  // Stamped before the time-out is armed, so the elapsed time of a request that timed out is never
  // shorter than its time-out (the calling thread may be held up between the two).
  m_startTick = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  uint32_t timeout = m_timeout;
  if (timeout != kNoTimeout && m_context) {
    SE_Result r = m_context->SE_SetTimer(this, kTimeoutTimerId, timeout);
    if (SE::SE_Failed(r)) SE_Cancel(r);  // queued ahead of the start
  }
  m_started = true;
  return SE_PostMessage(SE_SMMsg::kStart, nullptr, 0, 0, nullptr);
}

SE_Result CSE_SMRequest::SE_Complete(ISE_SMError* error) {
  // The exchange lets a single caller through. Another caller gets success at once, possibly
  // before the winner has set m_completed.
  if (m_completing.exchange(true)) return SE::SE_SM_OK;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (!m_error && error) m_error = SE_Ref<ISE_SMError>(error);
  }
  m_endTick = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  // Set after the error and end tick, which SE_GetProperty reads once it sees this flag, and
  // before the signal, so a woken thread finds the request completed.
  m_completed = true;
  if (m_completionEvent) m_completionEvent->SE_Signal();
  OnComplete();
  return SE::SE_SM_OK;
}

SE_OSAL::ISE_OSAL_WaitableObj* CSE_SMRequest::SE_CompletionEvent() { return m_completionEvent.Get(); }

SE_Result CSE_SMRequest::SE_PostMessage(uint32_t messageId, ISE_BaseEx* data, uint32_t value, uint32_t value2,
                                        void* pointer) {
  SE_Result r = SE::SE_SM_FAIL;
  if (m_context) {
    SParams p;
    p.sender = static_cast<ISE_BaseEx*>(this);
    p.messageId = messageId;
    p.data = data;
    p.value = value;
    p.value2 = value2;
    p.pointer = pointer;
    r = m_context->SE_PostMessage(this, p);
  }
  if (SE::SE_Failed(r)) {
    SE_Ref<CSE_SMError> e = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(kOpPost, SE::SE_SM_FAIL));
    // This can nest: SE_Complete leads to OnComplete, which posts the clean-up and may fail here
    // again. The inner SE_Complete then finds m_completing set and returns, which ends the
    // recursion.
    SE_Complete(e.Get());
  }
  return r;
}

void CSE_SMRequest::SE_SetTimeout(uint32_t ms) {
  m_timeout = ms;
  if (!m_started || m_completing || !m_context) return;
  if (ms == kNoTimeout)
    m_context->SE_KillTimer(this, kTimeoutTimerId);
  else
    m_context->SE_SetTimer(this, kTimeoutTimerId, ms);
}

SE_Result CSE_SMRequest::SE_AddSubRequest(CSE_SMRequest* sub) {
  if (!sub) return SE::SE_SM_FAIL;
  // The sub-request now holds this request twice, as parent and as listener, while this request
  // takes no reference to it. Link it before it completes, since listeners are told only once.
  sub->SE_SetParent(this);
  return sub->SE_AddNotify(this);
}

void CSE_SMRequest::SE_SetData(ISE_BaseEx* data) {
  SE_Ref<ISE_BaseEx> old;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    old = std::move(m_data);
    m_data = SE_Ref<ISE_BaseEx>(data);
  }
}

void CSE_SMRequest::SE_SetParent(CSE_SMRequest* parent) {
  SE_Ref<CSE_SMRequest> old;
  SE_OSAL::SE_LockGuard g(m_lock);
  old = std::move(m_parent);
  m_parent = SE_Ref<CSE_SMRequest>(parent);
  // `old` is released after the lock (declared before the guard).
}

SE_Result CSE_SMRequest::OnNotify(SParams& p) {
  ISE_BaseEx* self = static_cast<ISE_BaseEx*>(this);
  ISE_BaseEx* context = m_context ? static_cast<ISE_BaseEx*>(m_context.Get()) : nullptr;
  // The sender decides first: a start or cancel id arriving from another object must not drive
  // this request.
  if (context && IsFrom(p, context)) {
    if (p.messageId == SE_SMMsg::kTimer) {
      if (p.value == kTimeoutTimerId) OnTimeout();
      return SE::SE_SM_OK;  // other timer ids belong to subclasses
    }
    if (p.messageId == SE_SMMsg::kQuit) {
      OnExecQuit();
      return SE::SE_SM_OK;
    }
    return SE::SE_SM_FAIL;
  }
  if (IsFrom(p, self)) {
    switch (p.messageId) {
      case SE_SMMsg::kStart:
        OnStart();
        return SE::SE_SM_OK;
      case SE_SMMsg::kCancel: {
        {
          SE_OSAL::SE_LockGuard g(m_lock);
          if (!m_error) {
            m_error = SE_Ref<ISE_SMError>::Adopt(
                CSE_SMError::SE_CreateError(kOpCancel, static_cast<SE_Result>(p.value)));
          }
        }
        // Called after the lock is released, because the default handler goes on to SE_Complete,
        // which takes the same mutex.
        OnCancel();
        return SE::SE_SM_OK;
      }
      case SE_SMMsg::kCleanup:
        OnCleanup();
        return SE::SE_SM_OK;
      case SE_SMMsg::kSubRequestDone: {
        SE_Ref<ISE_SMRequest> sub = SE_QueryInterface<ISE_SMRequest>(p.data, SE_IID::SMRequest);
        if (sub) OnSubRequestComplete(sub.Get());
        return SE::SE_SM_OK;
      }
      default:
        return SE::SE_SM_FAIL;
    }
  }
  // A listener's view of a completed request (message 0): a sub-request of ours has completed.
  if (p.messageId == SE_SMMsg::kRequestCompleted) {
    SE_Ref<CSE_SMRequest> sub = SE_QueryInterface<CSE_SMRequest>(p.data, SE_IID::SMRequestImpl);
    if (sub) {
      // The listener call runs on whichever thread completed the sub-request; posting moves the
      // handling to the framework thread.
      SE_PostMessage(SE_SMMsg::kSubRequestDone, static_cast<ISE_BaseEx*>(sub.Get()), 0, 0, nullptr);
      return SE::SE_SM_OK;
    }
  }
  return SE::SE_SM_FAIL;
}

// Passing null keeps the error recorded with the cancel. An override has to reach SE_Complete
// itself, or the request stays uncompleted.
void CSE_SMRequest::OnCancel() { SE_Complete(nullptr); }

// Takes the cancel route, so a time-out is refused like any second cancel when one is already
// queued.
void CSE_SMRequest::OnTimeout() { SE_Cancel(SE::SE_SM_TIMED_OUT); }

void CSE_SMRequest::OnComplete() {
  if (m_context) m_context->SE_KillTimer(this, kTimeoutTimerId);
  // Listeners may drop their references to the request while being told; this one keeps it alive
  // until the clean-up is queued or done.
  SE_Ref<CSE_SMRequest> hold(this);
  SE_Notify(static_cast<ISE_BaseEx*>(this), SE_SMMsg::kRequestCompleted, static_cast<ISE_BaseEx*>(this), 0);
  // Without a context, or when the context no longer takes messages, the clean-up runs here so the
  // listeners and the parent link are still released.
  if (!m_context || SE::SE_Failed(SE_PostMessage(SE_SMMsg::kCleanup, nullptr, 0, 0, nullptr))) OnCleanup();
}

void CSE_SMRequest::OnCleanup() {
  SE_NotifyReleaseAll();
  SE_SetParent(nullptr);
}

void CSE_SMRequest::OnSubRequestComplete(ISE_SMRequest* sub) {
  SE_Ref<CSE_SMRequest> impl = SE_QueryInterface<CSE_SMRequest>(sub, SE_IID::SMRequestImpl);
  if (!impl) return;
  // These two calls give back the two references that SE_AddSubRequest set up.
  impl->SE_SetParent(nullptr);
  impl->SE_RemoveNotify(this);
}

namespace {

// The request of one queued call, and whether the call has run (the context's thread only).
struct SQueuedRequest {
  SQueuedRequest(CSE_SMRequest* r, std::function<void(CSE_SMRequest*)> f, int32_t op, SE_Result c)
      : request(r), run(std::move(f)), operation(op), code(c) {}
  // A copy would complete the request from its own destructor while the original call was still
  // waiting to run.
  SQueuedRequest(const SQueuedRequest&) = delete;
  SQueuedRequest& operator=(const SQueuedRequest&) = delete;
  ~SQueuedRequest() {
    if (ran || !request) return;
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(operation, code));
    request->SE_Complete(e.Get());
  }
  SE_Ref<CSE_SMRequest> request;
  std::function<void(CSE_SMRequest*)> run;
  int32_t operation;
  SE_Result code;
  bool ran = false;
};

}  // namespace

SE_SMCall SE_RequestCall(CSE_SMRequest* request, std::function<void(CSE_SMRequest*)> run, int32_t operation,
                         SE_Result code) {
  // Copies of the returned call share this one object, so its destructor runs only when the last
  // copy is gone.
  auto queued = std::make_shared<SQueuedRequest>(request, std::move(run), operation, code);
  return [queued] {
    // Set before run is called, so a request that run merely starts, leaving it to complete later,
    // is not failed when the call is dropped.
    queued->ran = true;
    if (queued->request && queued->run) queued->run(queued->request.Get());
  };
}
