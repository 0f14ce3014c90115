// The request framework's execution context: one worker thread with a message queue, registered
// receivers and per-receiver timers. All device work runs on it as requests (SM/Request.h); other threads
// only post messages, and every handler runs on the framework thread.
//
// Messages. A queued message names its receiver and carries SParams; the queue holds references on the
// receiver, the sender and the data object until the message has been handled. The context's own
// messages: 50 quit (queued to itself, then passed to every registered receiver and every timer owner),
// 51 timer expiry (to the timer's receiver, value = the receiver's timer id), 98 wake-up (never
// delivered). An expiry still queued when its timer is killed, restarted or stopped by the quit is dropped:
// the owner never gets an expiry of a timer it has already killed on the context's thread.
//
// Calls. SE_PostCall queues a callable bound to an object instead of a message: it takes its place in the
// same queue, runs on the framework thread at its turn, and the queue holds a reference on the bound object
// until the call has run (or has been dropped at the loop's end). An object that only wants a step of its
// own to keep its position behind what it queued before posts such a call instead of a numbered message to
// itself.
//
// Stopping. SE_Stop(v) queues the quit: the receivers and timer owners get message 50 with v, the timers
// stop, new registrations are refused, and the loop goes on delivering until every receiver has removed
// itself; SE_Stop returns only then. Posting after the loop has ended fails with 0x80030000 (so a request
// posted there completes with an error instead of never completing).
//
// Machinery: the thread, the queue, the loop, the wait for its end and the platform timer object are the
// context's task runner's (UAL/TaskRunner.h): messages are delivered one at a time in queue order with no
// lock held, the loop holds a reference on the context while it runs, and timer expiries come on the
// process's timer thread. The rules above (which messages, the quit broadcast, when the loop ends) are the
// context's own.
//
// Locks: receivers lock, then the queue's own lock (the wake-up post; the queue is the engine's one task
// queue, UAL/TaskQueue.h); the timer lock, then the runner's timer lock. The quit is
// broadcast over a snapshot of the receivers (each held by a reference), with no lock of the context held,
// so a receiver may remove itself or kill its timers straight from its quit handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "OSAL/Thread.h"
#include "OSAL/Timer.h"
#include "UAL/Array.h"
#include "UAL/Notify.h"
#include "UAL/TaskRunner.h"

// Message ids of the request framework.
namespace SE_SMMsg {
constexpr uint32_t kRequestCompleted = 0;  // a request to its listeners, synchronously; data = the request
constexpr uint32_t kQuit = 50;             // the context is quitting; value = the stop value
constexpr uint32_t kTimer = 51;            // a receiver timer expired; value = the receiver's timer id
constexpr uint32_t kWakeUp = 98;           // the last receiver has left; never delivered
constexpr uint32_t kStart = 1200;          // a request's start, queued to itself
constexpr uint32_t kCancel = 1201;         // cancel; value = the cancel code
constexpr uint32_t kCleanup = 1202;        // clean-up after completion
constexpr uint32_t kSubRequestDone = 1203; // a sub-request completed; data = the sub-request
}  // namespace SE_SMMsg

// A call queued on an execution context (SE_PostCall); it runs on the framework thread.
using SE_SMCall = std::function<void()>;

namespace SE_SMDetail {
struct SQueuedMessage;  // one message queued on an execution context (SM/ExecContext.cpp)
}  // namespace SE_SMDetail

class ISE_SMExecContext : public virtual ISE_BaseEx {
 public:
  // Queues params for receiver: 0x30000; 0x80030000 when it cannot be queued or the loop has ended.
  virtual SE::SE_Result SE_PostMessage(ISE_SMNotify* receiver, const ISE_SMNotify::SParams& params) = 0;
  // Queues call, bound to bound (referenced until the call has run or been dropped), behind everything
  // queued before it: 0x30000; 0x80030000 for a null bound or call, when it cannot be queued or the loop
  // has ended (the reference is given back at once then). A call still queued when the loop ends is dropped
  // unrun.
  virtual SE::SE_Result SE_PostCall(ISE_BaseEx* bound, SE_SMCall call) = 0;
  // Registers receiver with a reference: 0x30000; 0x80030000 once stopping, when already registered, for
  // null, or when 256 receivers are registered.
  virtual SE::SE_Result SE_AddNotify(ISE_SMNotify* receiver) = 0;
  // Unregisters receiver and drops its reference: 0x30000; 0x80030000 when it is not registered.
  virtual SE::SE_Result SE_RemoveNotify(ISE_SMNotify* receiver) = 0;
  // Starts (or restarts with the new period) the timer (receiver, timerId): message 51 after ms and then
  // every ms until killed. 0x30000; 0x80030000 for null, 256 timers already, or when it cannot be
  // scheduled (the loop has ended).
  virtual SE::SE_Result SE_SetTimer(ISE_SMNotify* receiver, uint32_t timerId, uint32_t ms) = 0;
  // Stops and forgets the timer: 0x30000; 0x80030000 when there is no such timer or receiver is null.
  virtual SE::SE_Result SE_KillTimer(ISE_SMNotify* receiver, uint32_t timerId) = 0;
  // 1 on the framework thread, else 0.
  virtual int32_t SE_IsCurrent() = 0;

 protected:
  ~ISE_SMExecContext() override = default;
};

class CSMExecContext final : public ISE_SMExecContext,
                             public SE_OSAL::ISE_OSAL_ThreadFun,
                             private SE_UAL::ISE_TaskHost<SE_SMDetail::SQueuedMessage> {
 public:
  // A started context; the caller owns the returned reference. Null when it cannot be made or started.
  // priority (an OSAL thread priority) is given to the thread; < 0 leaves it alone.
  static CSMExecContext* SE_CreateExecContext(int32_t priority = -1);

  // Starts the thread: 0x30000 (also when already started); 0x80030000 when it cannot be made.
  SE::SE_Result SE_Start(int32_t priority = -1);
  // Queues the quit with value and waits until the loop has ended (every receiver removed). 0x30000 (also
  // when never started or already ended); 0x80030000 when the quit cannot be queued. Must not be called on
  // the framework thread (there it only queues the quit).
  SE::SE_Result SE_Stop(uint32_t value);

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_PostMessage(ISE_SMNotify* receiver, const ISE_SMNotify::SParams& params) override;
  SE::SE_Result SE_PostCall(ISE_BaseEx* bound, SE_SMCall call) override;
  SE::SE_Result SE_AddNotify(ISE_SMNotify* receiver) override;
  SE::SE_Result SE_RemoveNotify(ISE_SMNotify* receiver) override;
  SE::SE_Result SE_SetTimer(ISE_SMNotify* receiver, uint32_t timerId, uint32_t ms) override;
  SE::SE_Result SE_KillTimer(ISE_SMNotify* receiver, uint32_t timerId) override;
  int32_t SE_IsCurrent() override;

  void SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread* thread) override;
  void SE_StopThread() override;

  static constexpr uint32_t kMaxReceivers = 256;
  static constexpr uint32_t kMaxTimers = 256;

 private:
  using SMessage = SE_SMDetail::SQueuedMessage;
  class CSE_TBIL_STimer;

  SE_MAKE_FRIENDS;
  CSMExecContext() = default;
  ~CSMExecContext() override;
  bool Init();
  void OnQuit(uint32_t value);
  // The runner's host: deliver and free a message, the loop's end condition and its wind-down.
  void SE_RunTask(SMessage& msg) override;
  void SE_FreeTask(SMessage* msg) override { FreeMessage(msg); }
  bool SE_LoopEnds() override;
  void SE_LoopEnded() override;
  void SE_LoopStarting() override { m_stopping = false; }
  int32_t FindReceiver(ISE_SMNotify* receiver) const;
  int32_t FindTimer(ISE_SMNotify* receiver, uint32_t timerId) const;
  void CancelPlatformTimer(CSE_TBIL_STimer* record);
  // Whether the timer (receiver, timerId) is set and still runs the schedule numbered schedule.
  bool ScheduleRuns(ISE_SMNotify* receiver, uint32_t timerId, uint64_t schedule);
  // With the timer lock held: cancels every platform timer and takes every record out of the array (its
  // references become the caller's, to be given back outside the lock).
  std::vector<SE_Ref<CSE_TBIL_STimer>> TakeTimers();
  // A message made in the storage of a delivered one when there is one (posting allocates nothing once
  // messages flow), and its end: the references go, the storage is kept for the next (up to
  // kSpareMessages). Null when memory is short.
  SMessage* NewMessage(ISE_SMNotify* receiver, const ISE_SMNotify::SParams& params);
  void FreeMessage(SMessage* msg);

  static constexpr size_t kSpareMessages = 64;

  // The thread, the queue (closed once the loop has ended) and the platform timer object (under
  // m_timerLock; gone once the loop has ended).
  SE_UAL::SE_TaskRunner<SMessage> m_runner{*this, 256};
  SE_Ref<SE_UAL::ISE_UAL_Array> m_receivers;    // ISE_SMNotify*, one reference each
  SE_Ref<SE_UAL::ISE_UAL_Array> m_timers;       // CSE_TBIL_STimer*, one reference each
  mutable SE_OSAL::SE_Mutex m_receiversLock;
  mutable SE_OSAL::SE_Mutex m_timerLock;
  uint64_t m_timerSchedules = 0;                // under m_timerLock: the number of the last schedule made
  std::atomic<bool> m_stopping{false};          // the quit has been handled
  SE_OSAL::SE_Mutex m_spareLock;
  std::vector<void*> m_spare;                   // under m_spareLock: storage for messages
};
