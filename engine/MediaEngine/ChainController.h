// The chain controller: builds a media chain from a description, connects its ports, negotiates its
// buffers, starts, pauses, flushes and stops it, rebuilds the tail of a running chain, and forwards every
// component event, tagged with the component's row, to one ISE_ControllerEvents listener.
//
// A chain is a list of rows, one component each, with links {source port, destination row, destination
// port} from an output port of one row to an input port of another (usually later; the clock links back
// to the renderers). A row without outgoing links is a sink. The media controller builds the head of a
// live chain (network source, demultiplexer) first and, once the demultiplexer has found out which
// streams are present, rebuilds everything after row 1 with the decoders, renderers and clock.
//
// Order. Start prepares and runs the rows from the last to the first, consumers before producers. Stop
// stops row 1, then row 0, then the rest from the last down to row 2, so the demultiplexer and the source
// quiet first. Destruction (SE_DestroyChain, a new build, or the controller's release) disconnects every
// link first and then releases the components from the last row to the first, so no component ever calls
// into one already released; a running threaded component stops its own thread when released.
//
// Events. CSE_EventHandler, one per row, is each component's listener. When an end-of-stream event (code
// 2, value 0) comes from a sink row, the count of sinks that have not ended drops; the one that brings it
// to 0 makes the listener first receive event 6 (all sinks ended, value 0, data 0, that row), then the
// end-of-stream event itself. Every other event is forwarded as it is, with the row. Events reach the
// listener on the thread that raised them, with none of the controller's locks held: an event raised on
// the thread that is carrying out a controller operation (a command's own "done" event) is delivered when
// that operation has released its lock. The listener must accept calls from several threads at once and
// must not call chain operations synchronously from a component thread (post them to its own thread).
//
// Locks. One operation lock serialises the operations that change the chain or command its components
// (build, rebuild, destroy, buffer negotiation, start, stop, flush, pause, speed). A second, short lock
// guards the row table for readers (SE_GetComponent, SE_GetMediaPosition), which never wait for an
// operation in progress; the component pointer SE_GetComponent gives is valid until the next build,
// rebuild or destroy.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "MediaEngine/Component.h"
#include "MediaEngine/ComponentFactory.h"
#include "OSAL/Lock.h"
#include "UAL/Desc.h"

// Receives the chain's events with the row of the component that raised them.
class ISE_ControllerEvents {
 public:
  // code: an SE_ME_EventCode; data: the component's event record, valid during the call.
  virtual SE::SE_Result OperationComplete(int32_t code, uint32_t value, void* data, uint32_t row) = 0;

 protected:
  virtual ~ISE_ControllerEvents() = default;
};

class ISE_ChainController : public ISE_Base {
 public:
  struct _SLink {
    uint32_t sourcePort = 0;
    uint32_t destRow = 0;
    uint32_t destPort = 0;
  };
  // The build description: rowCount rows, each with a component name and its outgoing links.
  struct _SChain {
    uint32_t rowCount = 0;
    std::vector<CSE_UAL_Desc8> names;        // one per row
    std::vector<std::vector<_SLink>> links;  // one list per row (a missing list: no links)
  };

  // A new controller with no rows, over the engine's component kinds; one reference for the caller; null
  // on failure. The listener is kept without a reference and must outlive the controller.
  static ISE_ChainController* SE_GetChainController(ISE_ControllerEvents* listener);
  // The same over another table of component kinds, which must outlive the controller.
  static ISE_ChainController* SE_GetChainController(ISE_ControllerEvents* listener,
                                                    std::span<const SE_ComponentKind> kinds);

  // Destroys any existing chain, then makes one component per row and connects the links whose ports
  // exist. 0; the factory's code (0x80020000) at the first component that cannot be made (rows made so far
  // stay). Buffers are not negotiated here.
  virtual SE::SE_Result SE_BuildChain(const _SChain& chain) = 0;
  // Sets what the new rows of a rebuild need before their threads run. rows holds the component of every
  // row of the new chain (the kept rows included; not referenced, null for a missing row).
  using SE_ConfigureRows = std::function<void(const std::vector<ISE_Component*>& rows)>;
  // Rebuilds everything after row fromRow from the description, keeping rows 0 .. fromRow running: stops
  // and releases the later rows, makes the new ones, connects and negotiates each new link at once, then
  // prepares and runs the new rows in increasing order. 0; the factory's code or 0x80060000 on failure
  // (the chain is then rows 0 .. fromRow).
  virtual SE::SE_Result SE_BuildChain(const _SChain& chain, uint32_t fromRow) = 0;
  // The same; configure (when given) is called once the new rows are made and linked and before the first
  // of them is prepared, on the calling thread with the operation lock held: a parameter set there is in
  // place before the component's thread first runs, so no component thread reads it while it changes.
  // configure must not call the controller.
  virtual SE::SE_Result SE_BuildChain(const _SChain& chain, uint32_t fromRow, const SE_ConfigureRows& configure) = 0;
  virtual SE::SE_Result SE_DestroyChain() = 0;
  // The row's component without a reference; 0x80060000 without rows, out pointer, or for a bad row.
  virtual SE::SE_Result SE_GetComponent(uint32_t row, ISE_Component** component) = 0;
  // Negotiates every link (the source port's AllocateBuffer()); 0x80060000 when a source port is
  // missing; the ports' own answers are ignored.
  virtual SE::SE_Result SE_AllocateBuffer() = 0;
  // Prepare and run from the last row to row 0; 0x80060000 at the first row that refuses (the rest stay
  // unstarted).
  virtual SE::SE_Result SE_Start() = 0;
  // Stop row 1, row 0, then the last row down to row 2; 0x80060000 at the first refusal among the latter.
  virtual SE::SE_Result SE_Stop() = 0;
  // Flush every row in order; 0x80060000 at the first refusal.
  virtual SE::SE_Result SE_Flush() = 0;
  // Pause (true) or run (false) every row in order; 0x80060000 at the first refusal.
  virtual SE::SE_Result SE_Pause(bool pause) = 0;
  // SE_ME_PLAY_SPEED on every row in order; 0x80060000 at the first refusal.
  virtual SE::SE_Result SE_SetPlaySpeed(int32_t speed) = 0;
  // SE_ME_MEDIA_POSITION of the row into position; 0 (0x80060000 without rows or for a bad row).
  virtual SE::SE_Result SE_GetMediaPosition(SE_ME_MediaPosition& position, uint32_t row) = 0;

 protected:
  ~ISE_ChainController() override = default;
};

class CSE_ChainController;

// A component's listener: the controller and the component's row.
class CSE_EventHandler final : public ISE_ComponentEvents {
 public:
  CSE_EventHandler(CSE_ChainController* controller, uint32_t row) : m_pController(controller), m_uiRow(row) {}
  SE::SE_Result OperationComplete(EventCode code, uint32_t value, void* data) override;
  void SetSink(bool sink) { m_sink.store(sink); }
  bool IsSink() const { return m_sink.load(); }
  uint32_t Row() const { return m_uiRow; }

 private:
  CSE_ChainController* const m_pController;
  const uint32_t m_uiRow;
  std::atomic<bool> m_sink{false};
};

class CSE_ChainController final : public ISE_ChainController {
 public:
  CSE_ChainController(ISE_ControllerEvents* listener, std::span<const SE_ComponentKind> kinds);
  bool Init();

  SE::SE_Result SE_BuildChain(const _SChain& chain) override;
  SE::SE_Result SE_BuildChain(const _SChain& chain, uint32_t fromRow) override;
  SE::SE_Result SE_BuildChain(const _SChain& chain, uint32_t fromRow, const SE_ConfigureRows& configure) override;
  SE::SE_Result SE_DestroyChain() override;
  SE::SE_Result SE_GetComponent(uint32_t row, ISE_Component** component) override;
  SE::SE_Result SE_AllocateBuffer() override;
  SE::SE_Result SE_Start() override;
  SE::SE_Result SE_Stop() override;
  SE::SE_Result SE_Flush() override;
  SE::SE_Result SE_Pause(bool pause) override;
  SE::SE_Result SE_SetPlaySpeed(int32_t speed) override;
  SE::SE_Result SE_GetMediaPosition(SE_ME_MediaPosition& position, uint32_t row) override;

  // From a row's event handler.
  SE::SE_Result OnComponentEvent(const CSE_EventHandler& handler, int32_t code, uint32_t value, void* data);
  // Sink rows that have not reported end of stream (for tests and diagnostics).
  int32_t SinksPending() const { return m_sinksPending.load(); }

 private:
  struct SRow {
    SE_Ref<ISE_Component> component;
    std::unique_ptr<CSE_EventHandler> handler;
    uint32_t linkCount = 0;
    std::vector<ISE_Port*> sourcePorts;  // one per link (null when the port could not be had)
    std::vector<ISE_Port*> destPorts;
    bool sink = false;
  };
  class SOperation;

  ~CSE_ChainController() override;

  // Makes rows [from, chain.rowCount) into table; false with the factory's code in result.
  bool MakeRows(const _SChain& chain, uint32_t from, std::vector<SRow>& table, SE::SE_Result& result);
  // Connects the links of rows [from, end) of table; with allocate, negotiates each link at once.
  void LinkRows(const _SChain& chain, uint32_t from, std::vector<SRow>& table, bool allocate);
  // Disconnects every link of rows [from, end) and releases those rows' components from the last down.
  static void ReleaseRows(std::vector<SRow>& table, uint32_t from);
  void SetTable(std::vector<SRow> table);
  int32_t CountSinks(const std::vector<SRow>& table) const;
  void Deliver(int32_t code, uint32_t value, void* data, uint32_t row);

  ISE_ControllerEvents* const m_pListener;
  const std::span<const SE_ComponentKind> m_kinds;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_opLock;     // serialises chain operations
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_tableLock;  // the row table's structure, for readers
  std::vector<SRow> m_rows;
  std::atomic<int32_t> m_sinksPending{0};
  std::atomic<std::thread::id> m_opOwner{};
  // Events raised on the operating thread while it holds the operation lock (touched by that thread only).
  struct SDeferred {
    int32_t code;
    uint32_t value;
    uint32_t row;
  };
  std::vector<SDeferred> m_deferred;
};
