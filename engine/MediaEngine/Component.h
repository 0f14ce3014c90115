// Media components and their ports: the interfaces every stage of the media chain implements.
//
// The chain. A media chain is a short list of components (network or file source, demultiplexer,
// decoders, renderers, clock, copy filter, file sink, A/V sink), one per row, made and linked by the chain
// controller (ChainController.h). A component has numbered ports: its input ports first (0 .. inputs-1),
// then its output ports. An output port of one component is connected to an input port of a later one; a
// renderer's port 1 is its clock port, linked from the clock (Clock.h), on which no samples travel.
//
// Data flow on a link. Before the chain runs, the two ports of each link agree on a set of samples
// (SE_BaseOutputPort::AllocateBuffer, BasePorts.h): count, payload size and header size are the larger of
// what the two ports state, and the side that asks for it (or else the output side) creates them. The
// free samples then always live in the output port's free queue. A producer takes an empty sample from its
// output port, fills it and passes it on (output port -> peer's EmptyThisBuffer); the consumer processes it
// and gives it back (input port -> peer's FillThisBuffer), which resets it and puts it on the free queue.
// The samples circulate like this for the life of the link; nothing is allocated per sample.
//
// Commands and states. Every component obeys five commands (SE_ME_Command: 1 prepare, 2 run, 3 pause,
// 4 stop, 5 flush) and is in one of five states (SE_ME_State: 0 created, 1 prepared, 2 running, 3 paused,
// 4 stopped). The chain controller sends them on the engine thread; a component reports the outcome and
// everything else through ISE_ComponentEvents::OperationComplete (codes in SE_ME_EventCode).
//
// Threading. A threaded component (ISE_BaseFilter, BaseFilter.h) runs its processing on a thread of its
// own; a threadless one (the renderers) processes on the producer's thread, inside EmptyThisBuffer. Port
// queues lock themselves and are the only hand-over between threads. Events are raised on whatever thread
// noticed them (a component thread, or the thread that sent the command); a listener must accept calls
// from several threads at once, and must not call back into the component that raised the event from
// inside the call.
//
// Ownership. Components are reference counted; the factory hands out one reference and the chain
// controller releases it. A component owns its ports (they live exactly as long as the component and are
// never reference counted); GetPort hands out a plain pointer. Connect stores the peer as a plain pointer:
// the chain controller disconnects every link before it releases the components at either end.
//
// Results. 32-bit codes of facility 6 (MediaResults.h). No exception leaves a component.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "MediaEngine/MediaSample.h"
#include "MediaEngine/MediaTypes.h"

// Kinds of message sent upstream with SendMsgUpstream; the values belong to the components that use them.
enum EMsgType : int32_t { SE_MSG_NONE = 0 };

// Receives a component's events. Called on the thread that raised the event, with none of the
// component's locks held.
class ISE_ComponentEvents {
 public:
  using EventCode = SE_ME_EventCode;
  // value: the event's 32-bit value; data: an event record owned by the caller, valid during the call.
  virtual SE::SE_Result OperationComplete(EventCode code, uint32_t value, void* data) = 0;

 protected:
  virtual ~ISE_ComponentEvents() = default;
};

class ISE_Port {
 public:
  // Parameters of the port (SE_ME_BUFFER_REQTS, SE_ME_LINK_BUFFER, and port-specific ids).
  virtual SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) = 0;
  virtual SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) = 0;
  // Remembers the peer port (a plain pointer).
  virtual SE::SE_Result Connect(ISE_Port* peer) = 0;
  // Forgets the peer. When it returns, no call from this port into the old peer is in progress and none
  // will start (an input port keeps its peer to hand samples back; see BasePorts.h).
  virtual SE::SE_Result Disconnect() = 0;
  // Negotiates the link with the connected peer (output ports; see BasePorts.h).
  virtual SE::SE_Result AllocateBuffer() = 0;
  // Creates the samples of an agreed link on this side.
  virtual SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer& link) = 0;
  // Input side: takes a filled sample from the peer.
  virtual SE::SE_Result EmptyThisBuffer(ISE_MediaSample* sample) = 0;
  // Output side: takes back a consumed sample, to be refilled.
  virtual SE::SE_Result FillThisBuffer(ISE_MediaSample* sample) = 0;
  virtual SE::SE_Result SendMsgUpstream(EMsgType type, uint32_t value, void* data) {
    (void)type;
    (void)value;
    (void)data;
    return 0;
  }
  virtual ~ISE_Port() = default;
};

class ISE_Component : public ISE_Base {
 public:
  using ECommand = SE_ME_Command;

  // Carries out a command (see the class that implements it for the per-state rules).
  virtual SE::SE_Result HandleCommand(ECommand command) = 0;
  virtual SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) = 0;
  virtual SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) = 0;
  // Stores port n (a plain pointer, owned by the component) in *port.
  virtual SE::SE_Result GetPort(uint32_t n, ISE_Port** port) = 0;
  virtual int32_t GetState() = 0;
  virtual SE::SE_Result SendMsgUpstream(EMsgType type, uint32_t value, void* data) {
    (void)type;
    (void)value;
    (void)data;
    return 0;
  }

 protected:
  ~ISE_Component() override = default;
};

// Signature of every component factory: makes, initialises and hands out one reference, or null.
using SE_CreateComponentFn = ISE_Component* (*)(ISE_ComponentEvents* listener);
