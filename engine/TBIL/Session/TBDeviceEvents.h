// The device session's queued events as the objects it makes see them: the ids of the device's own events,
// the bits of the event mask, the ids of queued events and the properties of their sets, and
// ISE_TBEventQueue, the one call an object needs to queue an event on its session without knowing the
// session itself.
#pragma once

#include <cstdint>

#include "SM/PropSet.h"

// Device event ids (the status field of a type-101 message): the session turns them into queued events or
// hands them to the objects they concern (an input takes the channel events).
namespace SE_TBDeviceEvent {
constexpr uint32_t SessionEnded = 0;
constexpr uint32_t Check5 = 5;
constexpr uint32_t Stream6 = 6;
constexpr uint32_t Event8 = 8;
constexpr uint32_t Busy9 = 9;
constexpr uint32_t ChannelChanged = 10;
constexpr uint32_t ChannelListEntry = 15;
constexpr uint32_t AudioTracks = 20;
constexpr uint32_t HttpStream = 29;
constexpr uint32_t PrivateReply = 31;
constexpr uint32_t BusyEvent = 32;
constexpr uint32_t HdmiStatus = 33;
}  // namespace SE_TBDeviceEvent

// Bits of the event mask.
namespace SE_TBEventMask {
constexpr uint32_t Status = 0x1;  // the session's status changed
constexpr uint32_t Event = 0x2;   // an event was queued
}  // namespace SE_TBEventMask

// Ids of queued events (property 1000 of each queued set).
namespace SE_TBEvent {
constexpr uint32_t ConnectionError = 1;
constexpr uint32_t Ready = 101;
constexpr uint32_t OpenBegan = 102;
constexpr uint32_t CloseBegan = 103;
constexpr uint32_t Ended = 104;
constexpr uint32_t PathSelector = 105;
constexpr uint32_t Busy106 = 106;           // device event 9 with flag value 2
constexpr uint32_t InputChanged = 107;
constexpr uint32_t InputLoaded = 108;
constexpr uint32_t AudioTracks = 109;
constexpr uint32_t Channel = 110;
constexpr uint32_t Device8 = 111;           // device event 8
constexpr uint32_t Idle112 = 112;           // device event 9 with neither flag
constexpr uint32_t Busy113 = 113;           // device event 9 with flag value 1
constexpr uint32_t HttpStream = 138;
constexpr uint32_t RoundTrip = 139;
constexpr uint32_t PrivateReply = 140;
constexpr uint32_t BusyEvent = 141;
constexpr uint32_t Hdmi = 143;
constexpr uint32_t DeviceBase = 1000;       // device events 4, 5, 6, 7, 11, 12, 14-18 as 1000 + id
}  // namespace SE_TBEvent

// Properties of queued event sets.
namespace SE_TBEventProp {
constexpr int32_t Id = 1000;
constexpr int32_t Error = 1001;
constexpr int32_t Event5Value = 1002;
constexpr int32_t ChannelValue = 1004;
constexpr int32_t InputIndex = 1006;
constexpr int32_t ChannelName = 1007;
constexpr int32_t PeerIdentity = 1008;
constexpr int32_t Reason = 1016;
constexpr int32_t BusyFlag = 6004;
constexpr int32_t BusyKind = 6005;
constexpr int32_t BusyValue1 = 6006;
constexpr int32_t BusyValue2 = 6007;
constexpr int32_t BusyValue3 = 6008;
constexpr int32_t BusyValue2b = 6009;
constexpr int32_t HttpResolution = 6010;
constexpr int32_t HttpBitRate = 6011;
constexpr int32_t HttpFlags = 6012;
constexpr int32_t HttpValue = 6013;
constexpr int32_t HttpExtra1 = 6014;
constexpr int32_t HttpExtra2 = 6015;
}  // namespace SE_TBEventProp

// Where an object of the session queues its events (the session, TBIL/Session/TBDevice.h).
class ISE_TBEventQueue {
 public:
  // Queues an event (any thread): with no listener nothing happens. mask is ORed into the event mask; with
  // bit value 2 the property set (a reference added; an empty one is made when null) gets property 1000 =
  // id and is appended (lost when 256 are queued). The first change of the mask from 0 notifies the
  // session's listener once.
  virtual void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet* properties) = 0;

 protected:
  ~ISE_TBEventQueue() = default;
};
