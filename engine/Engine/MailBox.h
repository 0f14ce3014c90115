// The engine mailbox: the one queue through which work reaches the player on the engine thread.
//
// Data flow. Whatever completes asynchronously (a device request, the device session's event notices, a
// stream request, the guide notifier, an HTTP callback) and whatever the player posts to itself is handed
// to the mailbox as an ISE_SMNotify::SParams record through OnNotify, from any thread. The mailbox copies
// the record into a queued SMailBoxMessage whose owner is the record's data object (seen as ISE_Base) and
// holds one reference on that owner while the message is queued. The queue is the engine thread's: the
// engine controller (Engine/EngineController.h) runs that thread as a request-framework execution context
// (SM/ExecContext.h) and hands it to Initialize, and each message goes onto it as a call bound to the
// mailbox (SE_PostCall), in its place among everything else queued there. At its turn, on the engine
// thread, the message goes to the reader that subscribed earliest for the message's owner (OnMailBoxMessage,
// with a pointer to the SMailBoxMessage, valid for the call only); a message whose owner has no reader is
// dropped. After the call the owner reference is released and the message freed. Once delivery is stopped
// (SE_StopDelivering, the engine's stop) the messages still queued are dropped at their turn instead.
//
// A mailbox initialised without an execution context keeps its messages in a queue of its own, which its
// owner empties on its own thread with ProcessQueue (tests and tools that deliver by hand).
//
// Readers. A reader (the player, the guide notifier) subscribes for each producer whose messages it takes:
// itself, the device session, each request it starts. SubscribeReader counts repeated subscriptions of
// one pair; UnsubscribeReader takes one back (or every one when the owner argument is null). A
// subscription normally holds a reference on its owner; with the no-reference flag it does not (a reader
// subscribing for itself).
//
// Threads and locks. OnNotify runs on any thread. The timer object, and without an execution context the
// queue, are the mailbox's task runner's (UAL/TaskRunner.h), which has no thread of its own: ProcessQueue
// drains that queue on its caller's thread; the queue (UAL/TaskQueue.h) has its own lock. The reader list has its
// own lock, which is never held while a reader is called: the delivering thread notes which reader it is
// calling, releases the lock and calls. A reader may therefore subscribe and unsubscribe from inside its
// handler without blocking. A thread other than the one delivering that unsubscribes a reader waits until a
// call to that reader in progress has returned, so after UnsubscribeReader returns the reader is no longer
// called and may go. The timer calls its reader's OnTimerExpired on the timer thread, also without a lock.
//
// Ownership. The mailbox is reference counted; the engine controller holds one reference and each player
// one more, every message queued on the execution context one (until it has been delivered or dropped), and
// a post one while it runs (a refused post frees its message, which may end the owner and the owner's
// reference on the mailbox with it).
// The mailbox holds the execution context it was given until it is destroyed. Subscriptions and queued
// messages hold references on their owners; UnInitialize discards its own queue and drops every
// subscription, giving those references back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "OSAL/Timer.h"
#include "SM/ExecContext.h"
#include "UAL/List.h"
#include "UAL/TaskRunner.h"

namespace SE {

// One queued message. The order differs from SParams: the owner comes first and the sender follows the
// value. Readers compare the owner with the producers they know.
struct SMailBoxMessage {
  ISE_Base* owner = nullptr;  // the posted data object's ISE_Base, referenced while queued
  uint32_t messageId = 0;
  ISE_BaseEx* data = nullptr;
  uint32_t value = 0;
  ISE_BaseEx* sender = nullptr;  // not referenced
  uint32_t value2 = 0;
  uint32_t reserved = 0;  // carried unchanged
  void* pointer = nullptr;
};

class ISE_MailBoxReader {
 public:
  // message points at an SMailBoxMessage, valid only during the call.
  virtual void OnMailBoxMessage(void* message) = 0;
  // The mailbox timer expired (on the timer thread).
  virtual void OnTimerExpired() = 0;

 protected:
  virtual ~ISE_MailBoxReader() = default;
};

class ISE_MailBox : public virtual ISE_SMNotify {
 public:
  // Subscribes reader for the messages of owner: 0x70000; 0x80070003 for a null reader or owner, or
  // without a list; 0x80070000 when the list refuses the entry. noReference 0: the entry holds a
  // reference on owner.
  virtual SE_Result SubscribeReader(ISE_MailBoxReader* reader, ISE_Base* owner, uint8_t noReference) = 0;
  // Takes back one subscription of every matching entry (null matches any); an entry goes when its count
  // reaches 0, or at once when owner is null. 0x70000 when an entry matched, else 0x80070000.
  virtual SE_Result UnsubscribeReader(ISE_MailBoxReader* reader, ISE_Base* owner) = 0;
  // Calls reader's OnTimerExpired every ms milliseconds on the timer thread; nothing for a null reader or
  // ms 0. A second call replaces the first.
  virtual void SetTimer(uint32_t ms, ISE_MailBoxReader* reader) = 0;
  virtual void KillTimer() = 0;
  // Queues the record as OnNotify does, but the message takes over a reference the caller already holds on
  // the data object instead of adding one. An object posting to itself from another thread uses it so that
  // it never holds a reference of its own across the post: that reference could be the last one (the
  // message handled and the object's owner gone meanwhile), and the object would end on the posting thread,
  // inside whatever called it. When the record cannot be queued the reference is given back here.
  virtual SE_Result SE_PostHoldingOwner(SParams& params) = 0;

 protected:
  ~ISE_MailBox() override = default;
};

class CMailBox final : public ISE_MailBox,
                       public SE_OSAL::ISE_OSAL_TimerTask,
                       private SE_UAL::ISE_TaskHost<SMailBoxMessage> {
 public:
  // A new mailbox, not yet initialised; the caller owns the returned reference. Null when memory is short.
  static CMailBox* SE_Create();

  // Makes the reader list, the queue (room for 100 messages, growing by 100) and the timer, and takes the
  // execution context whose thread delivers the messages (null: ProcessQueue delivers them); a context
  // given once stays: 0x70000, or 0x80070000 when one cannot be made.
  SE_Result Initialize(ISE_SMExecContext* context = nullptr);
  // Stops the timer, closes the queue (later messages are refused), discards queued messages and
  // subscriptions (giving back their references) and releases the list and timer.
  void UnInitialize();
  // From now on the messages still queued on the execution context are dropped at their turn (their
  // owners' references given back there) and later ones are dropped in the same way; the call being
  // delivered finishes.
  void SE_StopDelivering();
  // Without an execution context: empties the queue, delivering each message (drain 0) or discarding it
  // (drain 1). With stop given, messages are discarded from the moment *stop is set.
  void ProcessQueue(uint8_t drain, const std::atomic<uint8_t>* stop = nullptr);

  // Ids 0 and 101 store the mailbox itself in *out without adding a reference; the answer is 0x80070000
  // for every id, so callers neither use nor release it as a queried reference.
  SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Queues the record: 0x70000; 0x80070000 without a data object or when it cannot be queued.
  SE_Result OnNotify(SParams& params) override;
  SE_Result SE_PostHoldingOwner(SParams& params) override;
  SE_Result SubscribeReader(ISE_MailBoxReader* reader, ISE_Base* owner, uint8_t noReference) override;
  SE_Result UnsubscribeReader(ISE_MailBoxReader* reader, ISE_Base* owner) override;
  void SetTimer(uint32_t ms, ISE_MailBoxReader* reader) override;
  void KillTimer() override;
  void SE_OnTimerTask(SE_OSAL::SE_TimerId id) override;

  // Messages queued now (for tests and diagnostics).
  uint32_t SE_QueuedCount();

 private:
  // Queues a copy of the record, whose owner reference the caller has added (given back when refused).
  SE_Result Queue(SParams& params);
  // Posts the message to the execution context as a call bound to the mailbox: 0x70000 when queued, or
  // when it was refused after delivery stopped (dropped, as the messages queued then are); else 0x80070000.
  // The message is freed (its owner reference given back) with the call, wherever that goes.
  SE_Result PostToContext(SMailBoxMessage* message);

  struct SReaderEntry {
    ISE_MailBoxReader* reader;
    ISE_Base* owner;
    uint32_t count;
    uint8_t noReference;
  };

  SE_MAKE_FRIENDS;
  CMailBox() = default;
  ~CMailBox() override;
  void Deliver(SMailBoxMessage* message);
  static void FreeMessage(SMailBoxMessage* message);
  // The runner's host: a drained message is delivered and freed.
  void SE_RunTask(SMailBoxMessage& message) override { Deliver(&message); }
  void SE_FreeTask(SMailBoxMessage* message) override { FreeMessage(message); }

  SE_Ref<SE_UAL::ISE_UAL_List> m_readers;  // SReaderEntry*, under m_readerLock
  // The queue (open between Initialize and UnInitialize) and the timer object (between the same two).
  SE_UAL::SE_TaskRunner<SMailBoxMessage> m_runner{*this, 0};
  SE_OSAL::SE_Mutex m_readerLock;
  std::condition_variable_any m_deliveryDone;  // with m_readerLock: a reader call has returned
  ISE_MailBoxReader* m_delivering = nullptr;  // under m_readerLock: the reader being called
  std::thread::id m_deliveringThread;         // under m_readerLock: the thread calling it
  SE_Ref<ISE_SMExecContext> m_context;        // set by Initialize before any post; kept until destruction
  std::atomic<bool> m_stopDelivering{false};  // messages on the context are dropped at their turn
  std::atomic<uint32_t> m_onContext{0};       // messages queued on the context
  SE_OSAL::SE_Mutex m_timerLock;  // then the runner's timer lock
  uint32_t m_timerPeriod = 5000;                  // under m_timerLock
  ISE_MailBoxReader* m_timerReader = nullptr;     // under m_timerLock; not referenced
  SE_OSAL::SE_TimerId m_timerId = 0;              // under m_timerLock; 0: none scheduled
};

}  // namespace SE
