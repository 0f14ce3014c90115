// ISE_PlayerPartHost: what every part of the player needs of it (each part's host interface is built on
// this one): posting to the engine thread, the event sink, and whether the player is being torn down. The
// player's request kinds are declared here too, and its flags and events come with it
// (Player/PlayerStateMachine.h): the parts fire the player's events and keep requests through their hosts.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "Engine/Events.h"
#include "Player/PlayerStateMachine.h"

// Player request kinds (the request table holds kinds 0-30; 32-34 are the arrays).
namespace SE_PlayerReq {
constexpr int32_t Open = 0;
constexpr int32_t Close = 1;
constexpr int32_t StreamStart = 2;
constexpr int32_t StreamStop = 3;
constexpr int32_t Credentials = 4;
constexpr int32_t Discovery = 5;
constexpr int32_t EncodeParams = 6;
constexpr int32_t MakeCurrent = 7;
constexpr int32_t ClientCaps = 8;
constexpr int32_t CurrentInputConfig = 11;
constexpr int32_t InputConfig = 12;
constexpr int32_t Restart = 18;
constexpr int32_t InputFlush = 20;
constexpr int32_t BusyEvents = 29;
constexpr int32_t InternalIr = 30;
constexpr int32_t TableSize = 31;
constexpr int32_t Channel = 32;
constexpr int32_t IrKeys = 33;
constexpr int32_t PrivateMsg = 34;
constexpr int32_t Unknown = 255;
constexpr uint32_t ArrayCapacity = 50;
}  // namespace SE_PlayerReq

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
