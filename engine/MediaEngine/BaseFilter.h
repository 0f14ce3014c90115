// ISE_BaseFilter: the base of every framework component, with its command and state machine and the
// filter thread's take-process-pass loop; ISE_BaseSink (one input) and ISE_BaseSource (one output).
//
// A component derives from one of the three, implements ProcessBuffer, CommandHandler and GetPorts (and
// GetPort for the sink and source), and is made by a factory function that constructs it, calls Init and
// hands out one reference (SE_InitNewObject). Init asks the component for its ports and its thread
// requirements and, unless it wants no thread, starts the filter thread and waits until it is up.
//
// The filter thread. Between runs it waits on the run event. On run it calls OnProcessingStart and then
// loops, for as long as the filter is not stopped:
//   a. every input slot that is empty is filled from its port (waiting in 1000 ms steps until a sample
//      arrives or the port stops);
//   b. every output slot that is empty is filled with a free, reset sample from its port (same waiting;
//      skipped while the port is stopped or unconnected);
//   c. when the filter is stopped the loop ends;
//   d. ProcessBuffer is called with the two slot arrays (a slot that could not be filled holds null);
//   e. on SE_ME_TAKEN every slot is emptied without touching the samples (the component owns them now);
//   f. on a failure the slots stay as they are and the same samples are offered again after a short pause
//      (the thread waits up to 20 ms for a state change, so a failing component never spins);
//   g. on 0 or SE_ME_DONE each input sample flagged processed goes back upstream, each output sample
//      flagged processed goes on downstream (end-of-stream ones raise event 2 first), and their slots are
//      emptied; samples not flagged processed stay for the next call. A call that emptied no slot also
//      pauses as in f.
// When the loop ends, the samples still in slots go back or on, OnProcessingStop runs, and the thread
// waits for the next run. The thread ends only when the filter is destroyed.
//
// Commands (HandleCommand; sent from another thread, usually the engine thread):
//   1 prepare  from 0 or 4: CommandHandler(1), state 1, event 0 (1); from 1 it acts as run.
//   2 run      from 1 only: CommandHandler(2), ports started, state 2, the thread woken, event 0 (2).
//   3 pause    from 2 only: CommandHandler(3), state 3, event 0 (3). The loop goes on; a component acts on
//              pause in its CommandHandler.
//   4 stop     from 2 or 3: state 4, every port stopped (queues unblocked), CommandHandler(4), the thread
//              woken and waited for until it has left its loop (UnblockWaits is called while waiting, so
//              a component can wake a wait of its own), samples queued at input ports handed back,
//              event 0 (4). From any other state: state 4, nothing else.
//   5 flush    from 2 only: CommandHandler(5), samples queued at input ports handed back, times cleared,
//              event 0 (5). Samples in the slots are not touched.
// The state is atomic; the stop synchronises with the thread through the run and state events.
//
// Threadless components (GetThreadReqts sets noThread; the renderers) process inside their input port's
// EmptyThisBuffer, on the producer's thread, through TakeFilledBuffer.
//
// Destruction. The thread calls the component's virtual functions, so every threaded component must stop
// it before its own members go: the destructor of each concrete class calls SE_EndThread() first. The base
// destructor calls it again (a no-op by then).
//
// Events are raised through the listener given at construction, with none of the filter's locks held.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "MediaEngine/BasePorts.h"
#include "MediaEngine/Component.h"
#include "OSAL/Lock.h"
#include "OSAL/Thread.h"
#include "OSAL/WaitableObj.h"

// The ports of a framework component.
struct SE_Ports {
  uint32_t inputs = 0;
  uint32_t outputs = 0;
  SE_BaseInputPort** in = nullptr;
  SE_BaseOutputPort** out = nullptr;
};

class ISE_BaseFilter;

// The body of a filter thread.
class BaseFilter_ThreadFun final : public SE_OSAL::ISE_OSAL_ThreadFun {
 public:
  explicit BaseFilter_ThreadFun(ISE_BaseFilter* filter) : m_pFilter(filter) {}
  void SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread* thread) override;
  void SE_StopThread() override {}

 private:
  ISE_BaseFilter* const m_pFilter;
};

class ISE_BaseFilter : public ISE_Component {
 public:
  // Pause of the filter thread after a failed or fruitless processing call.
  static constexpr uint32_t kBackOffMs = 20;
  // Settings key of every filter thread's priority (section "ThreadPriority.TPSDK").
  static constexpr const char* kPriorityKey = "DEMUX";

  explicit ISE_BaseFilter(ISE_ComponentEvents* listener);

  // Asks for the ports and thread requirements and starts the thread (see the header comment). 0, or
  // 0x80060000 when the thread could not be started or its start-up failed.
  SE::SE_Result Init();

  SE::SE_Result HandleCommand(ECommand command) override;
  int32_t GetState() override { return m_state.load(std::memory_order_acquire); }
  // SE_ME_BUFFERED_MS is answered by input port 0; any other id answers 0 without writing.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // SE_ME_SPLIT_BUFFER goes to every port whose slot is empty. The answer is 0x80060000 for every id.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // Input port n, or output port n - inputs; 0x80060000 otherwise.
  SE::SE_Result GetPort(uint32_t n, ISE_Port** port) override;
  // Through each input port; the last answer.
  SE::SE_Result SendMsgUpstream(EMsgType type, uint32_t value, void* data) override;

  // A sample the component took over (SE_ME_TAKEN) is finished: event 2 when it is end of stream, then it
  // goes back through input port n.
  SE::SE_Result ProcessBufferDone(uint32_t port, ISE_MediaSample* sample);
  // Raises an event on the listener, when there is one.
  SE::SE_Result CallBacktoClient(ISE_ComponentEvents::EventCode code, uint32_t value, void* data);
  // One synchronous processing step of a threadless component (see the header comment). When the
  // component has no output ports and the step answered 0 or SE_ME_DONE, *processed receives the input
  // sample it was given, which the caller hands back.
  SE::SE_Result TakeFilledBuffer(ISE_MediaSample** processed = nullptr);
  bool HasThread() const { return static_cast<bool>(m_thread); }

  // The filter thread's body.
  void ThreadFunction();

 protected:
  ~ISE_BaseFilter() override;

  virtual SE::SE_Result OnThreadInit() { return 0; }
  virtual SE::SE_Result OnThreadExit() { return 0; }
  virtual SE::SE_Result OnProcessingStart() { return 0; }
  virtual SE::SE_Result OnProcessingStop() { return 0; }
  // in: one slot per input port; out: one per output port.
  virtual SE::SE_Result ProcessBuffer(ISE_MediaSample** in, ISE_MediaSample** out) = 0;
  // Base: a thread of priority 2.
  virtual void GetThreadReqts(SE_ME_ThreadReqts& reqts) {
    reqts.noThread = 0;
    reqts.priority = 2;
  }
  virtual SE::SE_Result CommandHandler(ECommand command) = 0;
  virtual SE::SE_Result GetPorts(SE_Ports& ports) = 0;
  // Called on the commanding thread while a stop waits for the filter thread to leave its loop (first
  // right after CommandHandler(4), then every 50 ms): wake any wait of the component's own.
  virtual void UnblockWaits() {}

  // Stops the filter thread for good and joins it. Every threaded component's destructor calls it first.
  void SE_EndThread();

  ISE_ComponentEvents* const m_pListener;

 private:
  void ProcessingLoop();
  bool FillSlots(bool waitInputs);
  // Returns or passes the samples in the slots that are processed (all of them with force); true when a
  // slot was emptied.
  bool HandOnSlots(bool force);
  void ClearSlots();
  void BackOff();
  void StopPorts();
  void StopPortsAndWait(bool waitThread);

  std::atomic<int32_t> m_state{SE_STATE_CREATED};
  SE_Ports m_ports;
  std::vector<ISE_MediaSample*> m_inSlots;
  std::vector<ISE_MediaSample*> m_outSlots;
  SE_ME_ThreadReqts m_threadReqts;
  BaseFilter_ThreadFun m_threadFun{this};
  SE_Ref<SE_OSAL::ISE_OSAL_Thread> m_thread;
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_runEvent;
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_stateEvent;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_stateLock;  // the state and the in-loop flag, changed together
  bool m_inLoop = false;                       // under m_stateLock
  std::atomic<bool> m_exit{false};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_startFailed{false};
};

// A component with one input port and no output.
class ISE_BaseSink : public ISE_BaseFilter {
 public:
  using ISE_BaseFilter::ISE_BaseFilter;

 protected:
  using ISE_BaseFilter::ProcessBuffer;
  // Calls ProcessBuffer with the input sample.
  SE::SE_Result ProcessBuffer(ISE_MediaSample** in, ISE_MediaSample** out) override;
  virtual SE::SE_Result ProcessBuffer(ISE_MediaSample* sample) = 0;
  // The sink's input port's GetFreeBuffer and PassEmptyBuffer.
  virtual ISE_MediaSample* GetFreeBufferFromPort();
  virtual SE::SE_Result PassFilledBufferToPort(ISE_MediaSample* sample);
  // One input, the component's own GetPort(0).
  SE::SE_Result GetPorts(SE_Ports& ports) override;

 private:
  SE_BaseInputPort* m_pInArr[1] = {nullptr};
};

// A component with one output port and no input.
class ISE_BaseSource : public ISE_BaseFilter {
 public:
  using ISE_BaseFilter::ISE_BaseFilter;

 protected:
  using ISE_BaseFilter::ProcessBuffer;
  // Calls ProcessBuffer with the output sample.
  SE::SE_Result ProcessBuffer(ISE_MediaSample** in, ISE_MediaSample** out) override;
  virtual SE::SE_Result ProcessBuffer(ISE_MediaSample* sample) = 0;
  // The source's output port's GetFreeBuffer and PassFilledBuffer.
  virtual ISE_MediaSample* GetFreeBufferFromPort();
  virtual SE::SE_Result PassFilledBufferToPort(ISE_MediaSample* sample);
  // One output, the component's own GetPort(0).
  SE::SE_Result GetPorts(SE_Ports& ports) override;

 private:
  SE_BaseOutputPort* m_pOutArr[1] = {nullptr};
};
