/*
 * Runs a media component's processing step, either on a worker thread of its own or, when the
 * component asks for no thread, through calls to TakeFilledBuffer. Samples move from the ports
 * into one slot per port, through ProcessBuffer, and then on or back through the ports.
 * HandleCommand drives the state from the caller's thread, and the worker follows it by way of
 * m_runEvent, m_stateEvent and the flags guarded by m_stateLock. Init must succeed before any
 * command is given, and SE_EndThread ends the worker. The sink and source bases at the end reduce
 * all this to a single input or a single output port.
 */
#include "MediaEngine/BaseFilter.h"

#include <algorithm>

#include "MediaEngine/MediaResults.h"
#include "UAL/Utils.h"

using SE::SE_Result;

namespace {
// Upper bound of one wait on m_stateEvent. Both waiting loops test their condition again after it,
// so a missed signal costs about 50 ms rather than a hang.
constexpr uint32_t kStopPollMs = 50;

// Out-of-range priorities are pulled to the nearest end: 7 becomes 4 and -1 becomes 0.
SE_OSAL::ISE_OSAL_Thread::EThreadPriority ClampPriority(int32_t p) {
  return static_cast<SE_OSAL::ISE_OSAL_Thread::EThreadPriority>(std::clamp(p, 0, 4));
}
}  // namespace

void BaseFilter_ThreadFun::SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread*) { m_pFilter->ThreadFunction(); }

ISE_BaseFilter::ISE_BaseFilter(ISE_ComponentEvents* listener) : m_pListener(listener) {}

ISE_BaseFilter::~ISE_BaseFilter() { SE_EndThread(); }

// The port table, the slots and the lock come before the thread because the worker uses them as
// soon as it runs. A component without a thread returns early and has neither events nor a worker,
// which is why other methods test m_thread or m_runEvent first.
SE_Result ISE_BaseFilter::Init() {
  if (SE::SE_Failed(GetPorts(m_ports))) return SE::SE_ME_FAIL;
  m_inSlots.assign(m_ports.inputs, nullptr);
  m_outSlots.assign(m_ports.outputs, nullptr);
  m_stateLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_stateLock) return SE::SE_ME_FAIL;
  GetThreadReqts(m_threadReqts);
  if (m_threadReqts.noThread) return SE::SE_ME_OK;

  m_runEvent.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  m_stateEvent.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  if (!m_runEvent || !m_stateEvent) return SE::SE_ME_FAIL;
  m_thread.Attach(SE_OSAL::ISE_OSAL_Thread::SE_CreateThread(m_threadFun));
  if (!m_thread) return SE::SE_ME_FAIL;
  int32_t priority = 2;
  SE_UAL::ISE_UAL_Utils::SE_GetConfigIntValue(SE_UAL::ISE_UAL_Utils::kThreadPrioritySection, kPriorityKey,
                                              priority);
  m_thread->SE_SetThreadPriority(ClampPriority(priority));
  m_thread->SE_SetThreadPriority(ClampPriority(m_threadReqts.priority));
  // The thread signals once its start-up has run, successfully or not.
  while (!m_started.load()) m_stateEvent->SE_Wait(kStopPollMs);
  if (m_startFailed.load()) {
    // The worker has already left its function or is about to. Resetting m_thread here leaves
    // SE_EndThread nothing to do later.
    m_thread->SE_WaitTillThreadCloses();
    m_thread.Reset();
    return SE::SE_ME_FAIL;
  }
  return SE::SE_ME_OK;
}

void ISE_BaseFilter::ThreadFunction() {
  if (SE::SE_Failed(OnThreadInit())) {
    CallBacktoClient(SE_EVT_THREAD_ERROR, 0, nullptr);
    // Set before m_started: Init stops waiting once m_started is true and then reads this flag, so
    // the other order could report a failed start as a success.
    m_startFailed.store(true);
    m_started.store(true);
    m_stateEvent->SE_Signal();
    return;
  }
  m_started.store(true);
  m_stateEvent->SE_Signal();
  for (;;) {
    // Wait for a run. A wake-up in any other state (a stop's signal, for one) is waited out.
    for (;;) {
      m_runEvent->SE_Wait();
      bool exit = false;
      {
        SE_OSAL::SE_LockGuard g(m_stateLock.Get());
        exit = m_exit.load();
        if (!exit && m_state.load() == SE_STATE_RUNNING) {
          // Set under the same lock as the exit test. SE_EndThread therefore either sees the
          // worker in the loop and stops it, or has set m_exit in time for the test above.
          m_inLoop = true;
          break;
        }
      }
      if (exit) {
        OnThreadExit();
        return;
      }
    }
    if (SE::SE_Failed(OnProcessingStart())) {
      CallBacktoClient(SE_EVT_THREAD_ERROR, 0, nullptr);
      {
        // A failed start counts as a stop: the worker goes back to waiting, and a new PREPARE and
        // RUN are needed to try again.
        SE_OSAL::SE_LockGuard g(m_stateLock.Get());
        m_state.store(SE_STATE_STOPPED);
        m_inLoop = false;
      }
      StopPorts();
    } else {
      ProcessingLoop();
      // Samples still in the slots go back to their ports before m_inLoop is cleared, so whoever
      // waits for the loop to end finds no sample left here.
      HandOnSlots(true);
      if (SE::SE_Failed(OnProcessingStop())) CallBacktoClient(SE_EVT_THREAD_ERROR, 0, nullptr);
      SE_OSAL::SE_LockGuard g(m_stateLock.Get());
      m_inLoop = false;
    }
    // Wakes StopPortsAndWait, which then reads m_inLoop as false.
    m_stateEvent->SE_Signal();
  }
}

// A slot that still holds a sample is left alone, so an unfinished sample is offered to
// ProcessBuffer again. Stopped ports and unconnected outputs give nothing, and their slots stay
// null.
bool ISE_BaseFilter::FillSlots(bool waitInputs) {
  for (uint32_t i = 0; i < m_ports.inputs; ++i) {
    SE_BaseInputPort* port = m_ports.in[i];
    if (m_inSlots[i] || !port || port->IsStopped()) continue;
    m_inSlots[i] = waitInputs ? port->GetFreeBuffer() : port->TakeQueuedBuffer();
  }
  for (uint32_t j = 0; j < m_ports.outputs; ++j) {
    SE_BaseOutputPort* port = m_ports.out[j];
    if (m_outSlots[j] || !port || port->IsStopped() || !port->IsConnected()) continue;
    m_outSlots[j] = port->GetFreeBuffer();
  }
  return true;
}

// Without force only processed samples leave their slots; with force all of them do. Returns
// whether any slot was emptied, which ProcessingLoop uses to tell progress from idling.
bool ISE_BaseFilter::HandOnSlots(bool force) {
  bool emptied = false;
  for (uint32_t i = 0; i < m_ports.inputs; ++i) {
    ISE_MediaSample* s = m_inSlots[i];
    if (!s || (!force && !s->IsBufferProcessed())) continue;
    m_inSlots[i] = nullptr;
    emptied = true;
    m_ports.in[i]->PassEmptyBuffer(s);
  }
  for (uint32_t j = 0; j < m_ports.outputs; ++j) {
    ISE_MediaSample* s = m_outSlots[j];
    if (!s || (!force && !s->IsBufferProcessed())) continue;
    m_outSlots[j] = nullptr;
    emptied = true;
    if (force) {
      m_ports.out[j]->FillThisBuffer(s);  // unfinished: back onto the own free queue
      continue;
    }
    // Reported before the sample is passed on, because it may belong to the next component
    // afterwards. A forced hand-back skips the event, as that sample was never delivered.
    if (s->IsEndOfStream()) CallBacktoClient(SE_EVT_END_OF_STREAM, 0, nullptr);
    m_ports.out[j]->PassFilledBuffer(s);
  }
  return emptied;
}

// Only forgets the pointers and returns nothing to the ports. It is for SE_ME_TAKEN, where the
// component has taken over the samples.
void ISE_BaseFilter::ClearSlots() {
  std::fill(m_inSlots.begin(), m_inSlots.end(), nullptr);
  std::fill(m_outSlots.begin(), m_outSlots.end(), nullptr);
}

void ISE_BaseFilter::BackOff() {
  // Waiting on the run event instead of sleeping lets the signal of a stop cut the pause short.
  if (m_runEvent) m_runEvent->SE_Wait(kBackOffMs);
}

// Only SE_STATE_STOPPED ends the loop, so a paused filter keeps calling ProcessBuffer. The state
// is tested after the slots are filled because a stop may be what ended a port's wait. On a result
// other than OK, DONE or TAKEN the slots are kept and the same samples are tried again after a
// back-off.
void ISE_BaseFilter::ProcessingLoop() {
  for (;;) {
    FillSlots(true);
    if (m_state.load() == SE_STATE_STOPPED) return;
    SE_Result r = ProcessBuffer(m_inSlots.data(), m_outSlots.data());
    if (r == SE::SE_ME_TAKEN) {
      ClearSlots();
      continue;
    }
    if (r != SE::SE_ME_OK && r != SE::SE_ME_DONE) {
      BackOff();
      continue;
    }
    if (!HandOnSlots(false)) BackOff();
  }
}

// One pass of the processing step on the caller's thread. Inputs are taken from the queue with
// TakeQueuedBuffer, unlike in the worker's loop.
SE_Result ISE_BaseFilter::TakeFilledBuffer(ISE_MediaSample** processed) {
  if (processed) *processed = nullptr;
  FillSlots(false);
  SE_Result r = SE::SE_ME_OK;
  if (m_state.load() != SE_STATE_STOPPED) r = ProcessBuffer(m_inSlots.data(), m_outSlots.data());
  if (r == SE::SE_ME_TAKEN) {
    ClearSlots();
  } else if (r == SE::SE_ME_OK || r == SE::SE_ME_DONE) {
    if (m_ports.outputs > 0) {
      HandOnSlots(false);
    } else {
      // Without outputs the input slot only carries the sample through this step: the caller hands it
      // back (SE_ME_DONE) or the component has kept it (0).
      if (processed && m_ports.inputs > 0) *processed = m_inSlots[0];
      std::fill(m_inSlots.begin(), m_inSlots.end(), nullptr);
    }
  }
  if (m_state.load() == SE_STATE_STOPPED && r != SE::SE_ME_TAKEN) {
    HandOnSlots(true);
    if (processed) *processed = nullptr;
  }
  return r;
}

void ISE_BaseFilter::StopPorts() {
  for (uint32_t i = 0; i < m_ports.inputs; ++i)
    if (m_ports.in[i]) m_ports.in[i]->Stop();
  for (uint32_t j = 0; j < m_ports.outputs; ++j)
    if (m_ports.out[j]) m_ports.out[j]->Stop();
}

void ISE_BaseFilter::StopPortsAndWait(bool waitThread) {
  StopPorts();
  if (!m_thread) return;
  m_runEvent->SE_Signal();
  // The worker itself must not wait here, since m_inLoop is cleared only after it returns to
  // ThreadFunction.
  if (!waitThread || m_thread->SE_IsCurrent()) return;
  // Wake every wait again while waiting: a wait that began after the first wake-up would otherwise sleep
  // on (a port step, or a wait of the component's own).
  for (;;) {
    {
      SE_OSAL::SE_LockGuard g(m_stateLock.Get());
      if (!m_inLoop) return;
    }
    UnblockWaits();
    StopPorts();
    m_runEvent->SE_Signal();
    m_stateEvent->SE_Wait(kStopPollMs);
  }
}

// A command that does not fit the current state returns SE_ME_OK and raises no event. A second
// PREPARE acts as RUN: created, PREPARE, prepared, PREPARE, running.
SE_Result ISE_BaseFilter::HandleCommand(ECommand command) {
  const int32_t state = m_state.load();
  switch (command) {
    case SE_CMD_PREPARE:
      if (state == SE_STATE_CREATED || state == SE_STATE_STOPPED) {
        SE_Result r = CommandHandler(SE_CMD_PREPARE);
        m_state.store(SE_STATE_PREPARED);
        CallBacktoClient(SE_EVT_COMMAND_DONE, SE_STATE_PREPARED, nullptr);
        return r;
      }
      if (state == SE_STATE_PREPARED) return HandleCommand(SE_CMD_RUN);
      return SE::SE_ME_OK;

    case SE_CMD_RUN:
      if (state != SE_STATE_PREPARED) return SE::SE_ME_OK;
      CommandHandler(SE_CMD_RUN);
      // Ports start before the state changes, because FillSlots passes over stopped ports once the
      // worker wakes.
      for (uint32_t i = 0; i < m_ports.inputs; ++i)
        if (m_ports.in[i]) m_ports.in[i]->Start();
      for (uint32_t j = 0; j < m_ports.outputs; ++j)
        if (m_ports.out[j]) m_ports.out[j]->Start();
      {
        SE_OSAL::SE_LockGuard g(m_stateLock.Get());
        m_state.store(SE_STATE_RUNNING);
      }
      // Signalled after the state is stored; a worker woken earlier would see another state and
      // wait again.
      if (m_runEvent) m_runEvent->SE_Signal();
      CallBacktoClient(SE_EVT_COMMAND_DONE, SE_STATE_RUNNING, nullptr);
      return SE::SE_ME_OK;

    case SE_CMD_PAUSE:
      if (state != SE_STATE_RUNNING) return SE::SE_ME_OK;
      CommandHandler(SE_CMD_PAUSE);
      m_state.store(SE_STATE_PAUSED);
      CallBacktoClient(SE_EVT_COMMAND_DONE, SE_STATE_PAUSED, nullptr);
      return SE::SE_ME_OK;

    case SE_CMD_STOP: {
      // A paused filter's loop still runs, so a stop from pause is a full stop too.
      {
        SE_OSAL::SE_LockGuard g(m_stateLock.Get());
        const int32_t now = m_state.load();
        // Stored whatever the state was, so a filter that was only created or prepared also ends
        // as stopped, but without the handler call or the event.
        m_state.store(SE_STATE_STOPPED);
        if (now != SE_STATE_RUNNING && now != SE_STATE_PAUSED) return SE::SE_ME_OK;
      }
      // Stops the ports and wakes the worker without waiting, so that the component's own stop
      // handler runs before the full wait below.
      StopPortsAndWait(false);
      CommandHandler(SE_CMD_STOP);
      UnblockWaits();
      StopPortsAndWait(true);
      // Done after the wait, when the worker no longer takes samples from these queues.
      for (uint32_t i = 0; i < m_ports.inputs; ++i)
        if (m_ports.in[i]) m_ports.in[i]->HandBackQueued();
      CallBacktoClient(SE_EVT_COMMAND_DONE, SE_STATE_STOPPED, nullptr);
      return SE::SE_ME_OK;
    }

    case SE_CMD_FLUSH: {
      if (state != SE_STATE_RUNNING) return SE::SE_ME_OK;
      SE_Result r = CommandHandler(SE_CMD_FLUSH);
      for (uint32_t i = 0; i < m_ports.inputs; ++i) {
        SE_BaseInputPort* port = m_ports.in[i];
        if (!port) continue;
        if (port->QueuedCount() > 0) r = port->HandBackQueued();
        port->ClearTimes();
      }
      // Carries the command instead of a state, since a flush leaves the filter running.
      CallBacktoClient(SE_EVT_COMMAND_DONE, SE_CMD_FLUSH, nullptr);
      return r;
    }
  }
  return SE::SE_ME_OK;
}

// A worker inside the loop is first brought out by a stop; an idle one only needs the signal below
// to wake and see m_exit. Calling this again does nothing, because m_thread is null by then.
void ISE_BaseFilter::SE_EndThread() {
  if (!m_thread) return;
  bool running;
  {
    SE_OSAL::SE_LockGuard g(m_stateLock.Get());
    m_exit.store(true);
    running = m_inLoop;
    if (running) m_state.store(SE_STATE_STOPPED);
  }
  if (running) StopPortsAndWait(true);
  m_runEvent->SE_Signal();
  m_thread->SE_WaitTillThreadCloses();
  m_thread.Reset();
}

SE_Result ISE_BaseFilter::GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id == SE_ME_BUFFERED_MS && m_ports.inputs > 0 && m_ports.in[0])
    return m_ports.in[0]->GetParameter(id, size, data);
  return SE::SE_ME_OK;
}

SE_Result ISE_BaseFilter::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id == SE_ME_SPLIT_BUFFER) {
    for (uint32_t i = 0; i < m_ports.inputs; ++i)
      if (!m_inSlots[i] && m_ports.in[i]) m_ports.in[i]->SetParameter(id, size, data);
    for (uint32_t j = 0; j < m_ports.outputs; ++j)
      if (!m_outSlots[j] && m_ports.out[j]) m_ports.out[j]->SetParameter(id, size, data);
  }
  return SE::SE_ME_FAIL;
}

// Ports are numbered with the inputs first. With one input and two outputs, 0 is the input, 1 and
// 2 are the outputs, and 3 fails. The subtraction cannot wrap, since n is at least the input count
// there.
SE_Result ISE_BaseFilter::GetPort(uint32_t n, ISE_Port** port) {
  if (!port) return SE::SE_ME_FAIL;
  if (n < m_ports.inputs) {
    *port = m_ports.in[n];
    return SE::SE_ME_OK;
  }
  if (n - m_ports.inputs < m_ports.outputs) {
    *port = m_ports.out[n - m_ports.inputs];
    return SE::SE_ME_OK;
  }
  return SE::SE_ME_FAIL;
}

// Each input port present gets the message, but only the last one's result is returned; without
// inputs it is SE_ME_OK.
SE_Result ISE_BaseFilter::SendMsgUpstream(EMsgType type, uint32_t value, void* data) {
  SE_Result r = SE::SE_ME_OK;
  for (uint32_t i = 0; i < m_ports.inputs; ++i)
    if (m_ports.in[i]) r = m_ports.in[i]->SendMsgUpstream(type, value, data);
  return r;
}

// Gives back an input sample the component had kept. HandOnSlots reports the end of stream for
// outputs only, so for such a sample the event comes from here.
SE_Result ISE_BaseFilter::ProcessBufferDone(uint32_t port, ISE_MediaSample* sample) {
  if (!sample || port >= m_ports.inputs || !m_ports.in[port]) return SE::SE_ME_FAIL;
  if (sample->IsEndOfStream()) CallBacktoClient(SE_EVT_END_OF_STREAM, 0, nullptr);
  return m_ports.in[port]->PassEmptyBuffer(sample);
}

SE_Result ISE_BaseFilter::CallBacktoClient(ISE_ComponentEvents::EventCode code, uint32_t value, void* data) {
  return m_pListener ? m_pListener->OperationComplete(code, value, data) : SE::SE_ME_OK;
}

// ---------------------------------------------------------------------------------------------------------

SE_Result ISE_BaseSink::ProcessBuffer(ISE_MediaSample** in, ISE_MediaSample**) { return ProcessBuffer(in[0]); }

ISE_MediaSample* ISE_BaseSink::GetFreeBufferFromPort() { return m_pInArr[0] ? m_pInArr[0]->GetFreeBuffer() : nullptr; }

// For a sink, a finished sample goes back through its input port as an empty buffer.
SE_Result ISE_BaseSink::PassFilledBufferToPort(ISE_MediaSample* sample) {
  return m_pInArr[0] ? m_pInArr[0]->PassEmptyBuffer(sample) : SE::SE_ME_FAIL;
}

// Runs while Init is still filling m_ports, so GetPort(0) cannot rely on that table here. A null
// port or one of another kind makes the cast null and Init fail. The table points into this
// object's own array.
SE_Result ISE_BaseSink::GetPorts(SE_Ports& ports) {
  ISE_Port* p = nullptr;
  GetPort(0, &p);
  m_pInArr[0] = dynamic_cast<SE_BaseInputPort*>(p);
  if (!m_pInArr[0]) return SE::SE_ME_FAIL;
  ports.inputs = 1;
  ports.outputs = 0;
  ports.in = m_pInArr;
  ports.out = nullptr;
  return SE::SE_ME_OK;
}

SE_Result ISE_BaseSource::ProcessBuffer(ISE_MediaSample**, ISE_MediaSample** out) { return ProcessBuffer(out[0]); }

ISE_MediaSample* ISE_BaseSource::GetFreeBufferFromPort() {
  return m_pOutArr[0] ? m_pOutArr[0]->GetFreeBuffer() : nullptr;
}

// The counterpart of the sink's method: a source passes its sample onward as filled.
SE_Result ISE_BaseSource::PassFilledBufferToPort(ISE_MediaSample* sample) {
  return m_pOutArr[0] ? m_pOutArr[0]->PassFilledBuffer(sample) : SE::SE_ME_FAIL;
}

SE_Result ISE_BaseSource::GetPorts(SE_Ports& ports) {
  ISE_Port* p = nullptr;
  GetPort(0, &p);
  // As in the sink, a port of the wrong kind ends Init with a failure.
  m_pOutArr[0] = dynamic_cast<SE_BaseOutputPort*>(p);
  if (!m_pOutArr[0]) return SE::SE_ME_FAIL;
  ports.inputs = 0;
  ports.outputs = 1;
  ports.in = nullptr;
  ports.out = m_pOutArr;
  return SE::SE_ME_OK;
}
