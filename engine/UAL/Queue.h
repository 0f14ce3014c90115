// First-in first-out queue of untyped pointers, with blocking put and get.
//
// A fixed queue holds exactly its capacity (at most 2048); an extendable one starts with its initial
// capacity (100 when 0) and grows by 100 slots whenever a put finds it full. Items are stored as given
// (null accepted), never copied or freed.
//
// Every operation holds the queue's lock. At most one blocking put and one blocking get may be parked at
// any time; a second one fails at once. Parked callers release the lock while they wait on a counting
// event of their side, which the opposite operation signals (a put only once the get wake level is
// reached, see SE_SetGetWakeLevel). Because events count signals, a get that
// timed out may leave a signal that lets a later blocking get return null early: callers treat null from
// SE_GetElementBlocking as "nothing yet" and call again. A queue must not be destroyed while a thread is
// parked in it.
#pragma once

#include <cstdint>

#include "Base/Base.h"

namespace SE_UAL {

class ISE_UAL_Queue : public ISE_Base {
 public:
  static constexpr uint32_t kMaxFixedCapacity = 2048;
  static constexpr uint32_t kGrowStep = 100;

  // A fixed queue of exactly capacity slots; the caller owns the returned reference. Null when capacity is
  // above 2048, or when setting up fails. Capacity 0 gives a queue that is both empty and full. flag has
  // no effect.
  static ISE_UAL_Queue* SE_CreateFixedQueue(uint32_t capacity, uint8_t flag);
  // An extendable queue of initial slots (100 when 0); null when setting up fails.
  static ISE_UAL_Queue* SE_CreateExtendableQueue(uint32_t initial);

  // Appends item: 0; 0x80020003 while a blocking put is parked or when a fixed queue is full; 0x80020002
  // when an extendable queue cannot grow; 0x80020000 lock. Wakes a parked getter.
  virtual SE::SE_Result SE_PushElement(const void* item) = 0;
  // Takes the oldest item; null when empty, while a blocking get is parked, or on lock failure. Wakes a
  // parked putter.
  virtual void* SE_GetElement() = 0;
  // As SE_PushElement, but a full fixed queue parks the caller without time-out until a get makes room;
  // still full after waking: 0x80020003. A second blocking put while one is parked: 0x80020003 at once.
  virtual SE::SE_Result SE_PushElementBlocking(const void* item) = 0;
  // As SE_GetElement, but an empty queue parks the caller: at most timeoutMs when timeoutMs >= 0 (0 does
  // not wait); without limit when negative, unless the unblock mode is set (then it does not wait). Null
  // when still empty after waking, or when another blocking get is parked.
  virtual void* SE_GetElementBlocking(int32_t timeoutMs) = 0;
  // Stores the unblock mode (non-zero: unlimited blocking gets on an empty queue return null at once;
  // 0: they wait again) and wakes a parked put and a parked get once. 1 when it signalled, else 0.
  virtual uint8_t SE_UnBlock(uint8_t mode) = 0;
  // Count equals the current capacity.
  virtual uint8_t SE_IsQueFull() const = 0;
  virtual uint8_t SE_IsQueEmpty() const = 0;
  virtual uint32_t SE_Count() const = 0;
  // Drops every item (count and indexes 0); nobody is woken. 0.
  virtual SE::SE_Result SE_Empty() = 0;
  // How many items must be queued before a put wakes a get parked on the empty queue: the put that brings
  // the count to level wakes it (1 by default; 0 acts as 1). A taker with work enough ahead of it (a
  // decoder waiting for free pictures while several are still to be shown) then wakes once to take several
  // items instead of once for each. A timed get still returns what is there when its time is up, and
  // SE_UnBlock wakes a parked get at any level.
  virtual void SE_SetGetWakeLevel(uint32_t level) = 0;

 protected:
  ~ISE_UAL_Queue() override = default;
};

}  // namespace SE_UAL
