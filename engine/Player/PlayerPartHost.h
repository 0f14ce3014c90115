// ISE_PlayerPartHost: what every part of the player needs of it (the lists and the account glue reach the
// player through interfaces built on this one): posting to the engine thread, the event sink, and whether
// the player is being torn down.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "Engine/Events.h"

class ISE_PlayerPartHost {
 public:
  // Posts message id to the engine thread with value and pointer.
  virtual SE::SE_Result SE_PostToEngine(uint32_t id, uint32_t value, void* pointer) = 0;
  // The event sink with a reference (empty when none).
  virtual SE_Ref<SE::ISE_Events> SE_EventSink() = 0;
  // Whether the player is being torn down (nothing is posted then).
  virtual bool SE_PlayerClosing() = 0;

 protected:
  virtual ~ISE_PlayerPartHost() = default;
};
