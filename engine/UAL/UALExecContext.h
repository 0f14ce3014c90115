// Message-loop execution contexts: a private worker thread with a message queue, owned by one service
// component (configuration service, logger manager, analytics collector, local HTTP server, ...).
//
// The owner registers itself as a receiver (ISE_SMNotify, UAL/Notify.h, the one receiver type of both
// execution contexts), posts messages to itself from any thread and handles them one at a time, in queue
// order, on the context's thread. Receivers are held as plain
// pointers: an owner removes itself (SE_RemoveNotify) before it is destroyed. A queued message holds a
// reference on its receiver, its sender and its data object until it has been handled.
//
// Stopping. A waiting stop (SE_StopExectionContext(1, v)) queues the quit message 5000: everything queued
// before it is delivered first, then every receiver gets 5000 with value v, and the call returns once the
// thread has ended; it must not be called on the context's own thread. A stop without waiting returns at
// once: the loop ends after the message being handled, the receivers get 5000 with value 0 on the
// context's thread, and the messages still queued go to the clean-up callback (or are dropped). A waiting
// stop after a stop without waiting queues nothing more: it only waits until the thread has ended. After
// the loop has ended, posting succeeds without effect.
//
// The quit is broadcast with no lock held: a receiver's quit handler may add or remove receivers (itself
// included), and the broadcast only calls receivers still registered at their turn. A removal from another
// thread while that receiver's quit call is under way returns once the call has ended.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "UAL/Notify.h"

namespace SE_UAL {

class ISE_UALExecContext : public virtual ISE_BaseEx {
 public:
  using SParams = ISE_SMNotify::SParams;
  // Receives the parameters of each message still queued when the loop ends.
  using SE_CleanupCallBack = void (*)(SParams& params);

  static constexpr uint32_t kQuitMessage = 5000;
  static constexpr uint32_t KMaxNotifierArraySize = 256;

  // A new running context; the caller owns the returned reference. Null when it cannot be set up or its
  // thread cannot be started. Returns once the thread runs.
  static ISE_UALExecContext* SE_GetNewExecutionContext();

  // Queues a message for receiver (null: dropped when handled): 0; 0 and nothing queued once the loop has
  // ended; 0x80020002 when the message cannot be made; the queue's failure code.
  virtual SE::SE_Result SE_PostMessage(ISE_SMNotify* receiver, const SParams& params) = 0;
  // Registers receiver (once): 0; null 0x80020001; 256 registered already 0x80020003.
  virtual SE::SE_Result SE_AddNotify(ISE_SMNotify* receiver) = 0;
  // Unregisters receiver: 0 (also when it was not registered); null 0x80020001.
  virtual SE::SE_Result SE_RemoveNotify(ISE_SMNotify* receiver) = 0;
  // 1 on the context's thread, else 0.
  virtual int32_t SE_IsCurrent() = 0;
  // wait 1: queue the quit with value and wait until the thread has ended (not from the context's own
  // thread: there it only queues the quit); when a stop was asked for before, only wait. Any other wait:
  // stop the loop without waiting. 0.
  virtual SE::SE_Result SE_StopExectionContext(uint8_t wait, const uint32_t& value) = 0;
  // Sets (or with null clears) the clean-up callback. 0.
  virtual SE::SE_Result SE_RegisterCleanupCallBack(SE_CleanupCallBack callback) = 0;

 protected:
  ~ISE_UALExecContext() override = default;
};

}  // namespace SE_UAL
