#include "UAL/UALExecContext.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Base/InterfaceTable.h"
#include "OSAL/Lock.h"
#include "OSAL/Thread.h"
#include "OSAL/WaitableObj.h"
#include "UAL/Array.h"
#include "UAL/TaskRunner.h"
#include "UAL/UALResults.h"

namespace SE_UAL {
namespace {

using SParams = ISE_SMNotify::SParams;

// One queued message: references on receiver, sender and data until it is destroyed (taken in that
// order, given back in the reverse one).
struct _MESSAGE_X {
  _MESSAGE_X(ISE_SMNotify* r, const SParams& p)
      : receiver(r), params(p), receiverRef(r), senderRef(p.sender), dataRef(p.data) {}
  _MESSAGE_X(const _MESSAGE_X&) = delete;
  _MESSAGE_X& operator=(const _MESSAGE_X&) = delete;
  ISE_SMNotify* receiver;
  SParams params;

 private:
  SE_Ref<ISE_SMNotify> receiverRef;
  SE_Ref<ISE_BaseEx> senderRef;
  SE_Ref<ISE_BaseEx> dataRef;
};

// The thread, the queue and the loop are the context's task runner's (UAL/TaskRunner.h); the context
// keeps its own rules: the quit message, the two kinds of stop, the quit broadcast and the clean-up.
class CSE_UALExecContext final : public ISE_UALExecContext,
                                 public SE_OSAL::ISE_OSAL_ThreadFun,
                                 private ISE_TaskHost<_MESSAGE_X> {
 public:
  // Makes the start event, the receiver array and the queue; false when any is missing.
  bool SE_Init() {
    m_startEvent.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
    m_receivers.Attach(ISE_UAL_Array::SE_CreateArray(KMaxNotifierArraySize));
    const bool queued = m_runner.OpenQueue();
    return m_startEvent && m_receivers && queued;
  }

  // Starts the loop (holding a reference on the context until it ends) and returns once it runs.
  bool Start() {
    using EStart = SE_TaskRunner<_MESSAGE_X>::EStart;
    if (m_runner.Start(*this, this, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2) != EStart::Started) return false;
    m_startEvent->SE_Wait();
    return true;
  }

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    static constexpr SE_InterfaceRow<CSE_UALExecContext> kInterfaces[] = {SE_As<ISE_BaseEx>(SE_IID::BaseEx)};
    return SE_AnswerInterface(this, kInterfaces, id, out, {SE_UAL_OK, SE_UAL_FAIL, SE_UAL_BAD_ARG});
  }

  SE::SE_Result SE_PostMessage(ISE_SMNotify* receiver, const SParams& params) override {
    auto msg = SE_MakeUnique<_MESSAGE_X>(receiver, params);
    if (!msg) return SE_UAL_NO_MEMORY;
    SE::SE_Result r = SE_UAL_OK;
    // Discarded (r stays 0) or refused, the runner frees it: its references go outside the queue's lock.
    m_runner.Post(msg.release(), &r);
    return r;
  }

  SE::SE_Result SE_AddNotify(ISE_SMNotify* receiver) override {
    if (!receiver) return SE_UAL_BAD_ARG;
    if (!m_receivers) return SE_UAL_FAIL;
    SE_OSAL::SE_LockGuard g(m_receiversLock);
    if (IndexOf(receiver) >= 0) return SE_UAL_OK;
    return m_receivers->SE_Append(receiver);
  }

  SE::SE_Result SE_RemoveNotify(ISE_SMNotify* receiver) override {
    if (!receiver) return SE_UAL_BAD_ARG;
    if (!m_receivers) return SE_UAL_FAIL;
    std::unique_lock<SE_OSAL::SE_Mutex> g(m_receiversLock);
    int32_t i = IndexOf(receiver);
    if (i >= 0) m_receivers->SE_Remove(static_cast<uint32_t>(i));
    // Removed from another thread while the quit is being delivered to it: the call ends before this one
    // returns, so that nothing reaches a receiver after its removal.
    if (m_runner.IsCurrent() == 0) m_quitDelivered.wait(g, [&] { return m_quitTo != receiver; });
    return SE_UAL_OK;
  }

  int32_t SE_IsCurrent() override { return m_runner.IsCurrent(); }

  SE::SE_Result SE_StopExectionContext(uint8_t wait, const uint32_t& value) override {
    if (wait == 1) {
      if (!m_runner.HasThread()) return SE_UAL_OK;
      bool asked = false;
      {
        SE_OSAL::SE_LockGuard g(m_stopLock);
        asked = std::exchange(m_stopAsked, true);
      }
      // After an earlier stop the loop is ending already: only the wait is left. A second quit would
      // reach the clean-up callback, or be delivered in place of the broadcast of the stop without waiting.
      if (!asked) {
        SParams quit;
        quit.sender = this;
        quit.messageId = kQuitMessage;
        quit.value = value;
        SE_PostMessage(nullptr, quit);
      }
      m_runner.WaitForEnd();
      return SE_UAL_OK;
    }
    {
      SE_OSAL::SE_LockGuard g(m_stopLock);
      m_stopping = true;
      m_stopAsked = true;
    }
    m_runner.Wake();
    return SE_UAL_OK;
  }

  SE::SE_Result SE_RegisterCleanupCallBack(SE_CleanupCallBack callback) override {
    m_cleanup.store(callback);
    return SE_UAL_OK;
  }

  // The runner's loop; its last step gives back the loop's reference (the context may be destroyed there,
  // on its own thread).
  void SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread*) override {
    m_startEvent->SE_Signal();
    m_runner.Run();
  }

  void SE_StopThread() override {
    {
      SE_OSAL::SE_LockGuard g(m_stopLock);
      if (m_stopping) return;
    }
    SE_StopExectionContext(0, static_cast<uint32_t>(-1));
  }

 private:
  ~CSE_UALExecContext() override {
    // Releases the thread object first: its destructor calls SE_StopThread on this body.
    m_runner.DropThread();
    m_runner.CloseQueue();
  }

  void SE_FreeTask(_MESSAGE_X* msg) override { delete msg; }

  // After each message or early wake-up (an unblocked queue): the loop ends once it is stopping.
  bool SE_LoopEnds() override {
    SE_OSAL::SE_LockGuard g(m_stopLock);
    return m_stopping;
  }

  void SE_LoopEnded() override {
    if (!m_quitDone) {
      // Stopped without waiting: the receivers still get the quit, with value 0.
      {
        SE_OSAL::SE_LockGuard g(m_stopLock);
        m_stopping = false;
      }
      OnQuit(0);
    }
    // Everything still queued goes to the clean-up callback; the callback runs and the references go
    // outside the queue's lock, so they may post (their posts are discarded).
    const SE_CleanupCallBack cleanup = m_cleanup.load();
    m_runner.CloseQueue([cleanup](_MESSAGE_X& msg) {
      if (cleanup) cleanup(msg.params);
    });
  }

  int32_t IndexOf(ISE_SMNotify* receiver) {
    uint32_t n = m_receivers->SE_Count();
    for (uint32_t i = 0; i < n; ++i)
      if (m_receivers->SE_GetAt(i) == receiver) return static_cast<int32_t>(i);
    return -1;
  }

  void SE_RunTask(_MESSAGE_X& msg) override {
    if (msg.params.sender == static_cast<ISE_BaseEx*>(this)) {
      if (msg.params.messageId == kQuitMessage) OnQuit(msg.params.value);
      return;
    }
    if (msg.receiver) msg.receiver->OnNotify(msg.params);
  }

  void OnQuit(uint32_t value) {
    m_quitDone = true;
    {
      SE_OSAL::SE_LockGuard g(m_stopLock);
      if (m_stopping) return;
      m_stopping = true;
    }
    SParams quit;
    quit.sender = this;
    quit.messageId = kQuitMessage;
    quit.value = value;
    // In array order, to the receivers registered when the broadcast began, each called with no lock held
    // (a receiver may add or remove receivers, or take locks of its own that other threads hold while they
    // call this context). Receivers are held without references, as registered: each is looked up again
    // under the lock just before its call, so one removed meanwhile (by an earlier receiver's handler or by
    // another thread) is not called, and a removal from another thread while its call is under way waits
    // for that call to end; after SE_RemoveNotify has returned, the receiver is not touched again.
    std::vector<ISE_SMNotify*> snapshot;
    {
      SE_OSAL::SE_LockGuard g(m_receiversLock);
      if (!m_receivers) return;
      for (uint32_t i = 0, n = m_receivers->SE_Count(); i < n; ++i)
        snapshot.push_back(static_cast<ISE_SMNotify*>(m_receivers->SE_GetAt(i)));
    }
    for (ISE_SMNotify* r : snapshot) {
      {
        SE_OSAL::SE_LockGuard g(m_receiversLock);
        if (IndexOf(r) < 0) continue;
        m_quitTo = r;
      }
      SParams p = quit;  // a copy each: a receiver may change the record it is handed
      r->OnNotify(p);
      {
        SE_OSAL::SE_LockGuard g(m_receiversLock);
        m_quitTo = nullptr;
      }
      m_quitDelivered.notify_all();
    }
  }

  SE_TaskRunner<_MESSAGE_X> m_runner{*this, 100};  // the queue is closed once the loop has ended
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_startEvent;
  SE_Ref<ISE_UAL_Array> m_receivers;  // plain pointers, no references
  SE_OSAL::SE_Mutex m_receiversLock;
  ISE_SMNotify* m_quitTo = nullptr;         // under m_receiversLock: the receiver the quit is being delivered to
  std::condition_variable_any m_quitDelivered;   // signalled when that delivery ends
  bool m_stopping = false;  // under m_stopLock
  bool m_stopAsked = false; // under m_stopLock: a stop of either form was asked for
  std::atomic<SE_CleanupCallBack> m_cleanup{nullptr};
  bool m_quitDone = false;  // only on the context's thread
  SE_OSAL::SE_Mutex m_stopLock;
};

}  // namespace

ISE_UALExecContext* ISE_UALExecContext::SE_GetNewExecutionContext() {
  return SE_MakeInit<CSE_UALExecContext>(
             [](CSE_UALExecContext* made) { return !(!made->SE_Init() || !made->Start()); })
      .Detach();
}

}  // namespace SE_UAL
