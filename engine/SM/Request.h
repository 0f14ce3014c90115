// Requests of the request framework: asynchronous state machines that run on the framework's execution
// context (SM/ExecContext.h).
//
// Life of a request. SE_Run arms the time-out (a receiver timer with id 0) and queues the start message
// 1200 to the request itself; cancelling queues 1201 with the cancel code; completion records the first
// error, signals the completion event, tells every listener with message 0 synchronously on the completing
// thread (in the order they were added) and queues the clean-up 1202, which releases the listeners and
// the parent link. Handlers (OnStart, OnCancel, OnTimeout, OnExecQuit, OnCleanup, OnSubRequestComplete and
// subclasses' own messages) run on the framework thread. Any thread may run, cancel or complete a request;
// completion is decided atomically, so listeners are told exactly once.
//
// Sub-requests. A parent registered with SE_AddSubRequest listens to the sub-request and is held by it.
// When the sub-request completes, the parent queues 1203 to itself during the listener call, so the
// parent's OnSubRequestComplete runs before the sub-request's own clean-up (the queue is first in, first
// out). The base never completes a parent because of a sub-request.
//
// Results: property 2 the error (may be empty), 3 the elapsed milliseconds, 4 the result data; 2 and 4 are
// readable once the request has completed.
//
// A message that cannot be posted (no context, or a context whose loop has ended) completes the request
// with the error {6, 0x80030000}.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "OSAL/WaitableObj.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "UAL/List.h"

// Listeners of one request, in the order they were added, one reference held per entry.
class CSE_SMNotifyArray {
 public:
  CSE_SMNotifyArray();
  virtual ~CSE_SMNotifyArray();
  CSE_SMNotifyArray(const CSE_SMNotifyArray&) = delete;
  CSE_SMNotifyArray& operator=(const CSE_SMNotifyArray&) = delete;

  // Adds listener with a reference: 0x30000; 0x80030000 for null, a listener already present, or when the
  // list fails.
  virtual SE::SE_Result SE_AddNotify(ISE_SMNotify* listener);
  // Removes the first entry equal to listener and drops its reference. 0x30000 always.
  virtual SE::SE_Result SE_RemoveNotify(ISE_SMNotify* listener);
  // Drops every listener's reference and empties the list.
  virtual void SE_NotifyReleaseAll();
  // Calls OnNotify of every listener in list order, on this thread, with {sender, messageId, data,
  // value}. The listeners are those present when the call begins, each held for its call.
  virtual void SE_Notify(ISE_BaseEx* sender, uint32_t messageId, ISE_BaseEx* data, uint32_t value);

 private:
  SE_Ref<SE_UAL::ISE_UAL_List> m_listeners;  // ISE_SMNotify*
  SE_OSAL::SE_Mutex m_lock;
};

class ISE_SMRequest : public virtual ISE_SMPropSet {
 public:
  // Request property ids.
  static constexpr int32_t kPropError = 2;
  static constexpr int32_t kPropElapsed = 3;
  static constexpr int32_t kPropData = 4;

  // 1 once the request has completed, else 0.
  virtual int32_t SE_IsCompleted() = 0;
  // Queues a cancel with code: the result of posting; 0x80030000 when completed, when an error is already
  // recorded or a cancel already requested, or without a context.
  virtual SE::SE_Result SE_Cancel(SE::SE_Result code) = 0;

  // 0x30000 once completed, storing the error (with a reference) when there is one and leaving *out
  // untouched otherwise; 0x80030000 before completion.
  SE::SE_Result SE_GetResult(ISE_SMError** out);

 protected:
  ~ISE_SMRequest() override = default;
};

class CSE_SMRequest : public virtual ISE_SMRequest, public virtual ISE_SMNotify, public CSE_SMNotifyArray {
 public:
  static constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;
  static constexpr uint32_t kTimeoutTimerId = 0;

  // Ids 0, 1, 100 and 107 give the request, 101 its receiver side, each with a reference (0x30000);
  // others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Position 0 is property 2, position 1 property 3; others 0x80030000.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  // Always 0x80030000: a request's properties are read-only.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;
  int32_t SE_IsCompleted() override;
  SE::SE_Result SE_Cancel(SE::SE_Result code) override;
  // The framework's messages for the request; subclasses handle their own ids and hand the rest here.
  // Unknown messages from other senders: 0x80030000.
  SE::SE_Result OnNotify(SParams& params) override;

  // Stamps the start, arms the time-out and queues 1200: the result of posting; 1 (nothing posted) on a
  // request that has completed. The elapsed time of a request that timed out is never below its time-out.
  virtual SE::SE_Result SE_Run();
  // Completes the request (any thread): the given error is kept unless one is recorded already; listeners
  // are told once. A second call does nothing. 0x30000.
  virtual SE::SE_Result SE_Complete(ISE_SMError* error);
  // Signalled once, when the request completes (no reference added). The completed state itself is kept
  // apart from the event, so a thread waiting on it takes nothing from SE_IsCompleted.
  virtual SE_OSAL::ISE_OSAL_WaitableObj* SE_CompletionEvent();

  // Queues a message from the request to itself: the context's result. Without a context, or when the
  // context refuses, the request completes with {6, 0x80030000} and 0x80030000 is returned.
  SE::SE_Result SE_PostMessage(uint32_t messageId, ISE_BaseEx* data, uint32_t value, uint32_t value2,
                               void* pointer);
  // Stores the time-out (kNoTimeout: none); on a started request restarts the timer from now, or stops it.
  void SE_SetTimeout(uint32_t ms);
  // Makes this request the parent and a listener of sub: the result of adding the listener.
  SE::SE_Result SE_AddSubRequest(CSE_SMRequest* sub);
  // Replaces the result data (property 4), holding a reference; null clears it.
  void SE_SetData(ISE_BaseEx* data);

 protected:
  // context may be null (every post then fails); firstListener, when given, is added to the listeners.
  CSE_SMRequest(ISE_SMExecContext* context, ISE_SMNotify* firstListener);
  ~CSE_SMRequest() override;

  // Hooks, on the framework thread unless said otherwise.
  virtual void OnStart() {}
  // After a cancel was recorded; the default completes with the recorded error.
  virtual void OnCancel();
  // The time-out expired; the default cancels with 0x80030011.
  virtual void OnTimeout();
  // The context is quitting.
  virtual void OnExecQuit() {}
  // On the completing thread: kills the time-out, tells the listeners, queues the clean-up.
  virtual void OnComplete();
  // Releases the listeners and the parent link.
  virtual void OnCleanup();
  // A sub-request completed; the default unlinks it (its parent link and this listener).
  virtual void OnSubRequestComplete(ISE_SMRequest* sub);

  ISE_SMExecContext* SE_Context() const { return m_context.Get(); }

 private:
  void SE_SetParent(CSE_SMRequest* parent);
  bool IsFrom(const SParams& p, ISE_BaseEx* who) const { return p.sender && p.sender == who; }

  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_completionEvent;
  SE_Ref<ISE_SMExecContext> m_context;
  std::atomic<uint32_t> m_timeout{kNoTimeout};
  std::atomic<uint32_t> m_startTick{0};
  std::atomic<uint32_t> m_endTick{0};
  std::atomic<bool> m_started{false};
  SE_Ref<CSE_SMRequest> m_parent;     // under m_lock
  SE_Ref<ISE_BaseEx> m_data;          // under m_lock
  SE_Ref<ISE_SMError> m_error;        // under m_lock; the first error recorded
  std::atomic<bool> m_completing{false};       // the one completion has been claimed
  std::atomic<bool> m_completed{false};        // ... and carried out
  std::atomic<bool> m_cancelRequested{false};  // a cancel has been queued
  mutable SE_OSAL::SE_Mutex m_lock;
};

// A call to queue on an execution context (ISE_SMExecContext::SE_PostCall) that hands request to run at its
// turn, on the context's thread. The call holds the request until it has run. When it goes unrun (the context
// refused it, or it was still queued when the context's loop ended) the request completes with the error
// {operation, code} instead, on the thread that drops the call, so its listeners are not left waiting; a
// completion the poster makes after a refusal is then a no-op (a request completes once).
SE_SMCall SE_RequestCall(CSE_SMRequest* request, std::function<void(CSE_SMRequest*)> run, int32_t operation,
                         SE::SE_Result code);
