// The device session's path (TBIL/Session/TBPath.h): its path selector's making and uninitialising, the calls
// that must run on the execution context, and the snapshot of what the selector knows for property reads
// from other threads.
#include "TBIL/Session/TBPath.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <utility>

#include "Analytics/LogAnalytics.h"
#include "OSAL/Clock.h"
#include "OSAL/Lock.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

// ---- calls on the context ----

namespace {

// A function run once on the execution context. A waiter that gives up first withdraws it, so the
// function never runs after its caller has returned; with mustRun it runs when its queued call is dropped
// unrun (the context has ended), on the thread that drops it.
class CSE_TBContextCall final : public ISE_BaseEx {
 public:
  static CSE_TBContextCall* SE_Create(std::function<void()> fn, bool mustRun) {
    return SE_Make<CSE_TBContextCall>(std::move(fn), mustRun).Detach();
  }
  SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  // Runs the function unless it ran or was withdrawn.
  void Run() {
    uint32_t pending = kPending;
    if (!m_state.compare_exchange_strong(pending, kRunning)) return;
    m_fn();
    {
      SE_OSAL::SE_LockGuard g(m_lock);
      m_state = kDone;
    }
    m_cv.notify_all();
  }
  // Waits until it has run: true; false when it was withdrawn after ms without having started.
  bool Wait(uint32_t ms) {
    std::unique_lock<SE_OSAL::SE_Mutex> g(m_lock);
    if (SE_OSAL::SE_Clock::WaitFor(m_cv, g, std::chrono::milliseconds(ms), [&] { return m_state == kDone; })) return true;
    uint32_t pending = kPending;
    if (m_state.compare_exchange_strong(pending, kWithdrawn)) return false;
    // It is running now: it finishes shortly.
    m_cv.wait(g, [&] { return m_state == kDone; });
    return true;
  }

 private:
  static constexpr uint32_t kPending = 0, kRunning = 1, kDone = 2, kWithdrawn = 3;
  SE_MAKE_FRIENDS;
  CSE_TBContextCall(std::function<void()> fn, bool mustRun) : m_fn(std::move(fn)), m_mustRun(mustRun) {}
  ~CSE_TBContextCall() override {
    if (m_mustRun) Run();
  }

  std::function<void()> m_fn;
  const bool m_mustRun;
  std::atomic<uint32_t> m_state{kPending};
  SE_OSAL::SE_Mutex m_lock;
  std::condition_variable_any m_cv;
};

// Queues call on context as a call bound to it (the queue holds it until the call has run or been dropped):
// true when it was queued.
bool Post(ISE_SMExecContext* context, CSE_TBContextCall* call) {
  return context && context->SE_PostCall(call, [call] { call->Run(); }) == SE::SE_TB_OK;
}

}  // namespace

bool CSE_TBPath::OnContext() {
  ISE_SMExecContext* context = m_host.SE_GetExecContext();
  return context && context->SE_IsCurrent() == 1;
}

bool CSE_TBPath::RunOnContext(const std::function<void()>& fn) {
  if (OnContext()) {
    fn();
    return true;
  }
  SE_Ref<CSE_TBContextCall> call = SE_Ref<CSE_TBContextCall>::Adopt(CSE_TBContextCall::SE_Create(fn, false));
  if (!call) return false;
  if (!Post(m_host.SE_GetExecContext(), call.Get())) {
    // The context takes no more messages: nothing else runs there any more, so the call runs here.
    call->Run();
    return true;
  }
  return call->Wait(kContextCallMs);
}

void CSE_TBPath::UnInitializeSelector(SE_Ref<ISE_TBCPS> selector) {
  if (!selector) return;
  if (OnContext()) {
    selector->UnInitialize();
    return;
  }
  // The task holds the selector, the link (the selector's listener) and the context until it has run.
  SE_Ref<CSE_TBDeviceLink> link = m_link;
  SE_Ref<ISE_SMExecContext> context(m_host.SE_GetExecContext());
  SE_Ref<CSE_TBContextCall> call = SE_Ref<CSE_TBContextCall>::Adopt(
      CSE_TBContextCall::SE_Create([selector, link, context] { selector->UnInitialize(); }, true));
  if (!call) {
    selector->UnInitialize();
    return;
  }
  if (!Post(context.Get(), call.Get())) call->Run();
}

// ---- the selector ----

CSE_TBPath::~CSE_TBPath() { SE_UnInitialize(); }

_tsCPSInitParams CSE_TBPath::SelectorInitParams() {
  _tsCPSInitParams init;
  init.m_name = CSE_UAL_Desc16("device session");
  init.m_device = m_host.PathDeviceInterface();
  init.m_context = m_host.SE_GetExecContext();
  init.m_deviceProps = static_cast<ISE_SMPropSet*>(m_link.Get());
  // The record of the library the device-interface object came from (left empty without one).
  if (auto* tbil = dynamic_cast<CSE_TBIL*>(init.m_device)) tbil->SE_GetLibraryConfig(init.m_config);
  return init;
}

bool CSE_TBPath::SE_Make(CSE_TBDeviceLink* link, ISE_TBCPS* given) {
  m_link = SE_Ref<CSE_TBDeviceLink>(link);
  if (!m_link) return false;
  SE_Ref<ISE_TBCPS> selector =
      given ? SE_Ref<ISE_TBCPS>(given) : SE_Ref<ISE_TBCPS>::Adopt(ISE_TBCPS::GetCPSObject());
  if (!selector || SE::SE_Failed(selector->Initialize(SelectorInitParams()))) return false;
  SE_OSAL::SE_LockGuard g(m_lock);
  m_selector = std::move(selector);
  return true;
}

SE_Ref<ISE_TBCPS> CSE_TBPath::Selector() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_selector;
}

void CSE_TBPath::SE_SetPathSelector(ISE_TBCPS* selector) {
  if (!selector || SE::SE_Failed(selector->Initialize(SelectorInitParams()))) return;
  SE_Ref<ISE_TBCPS> old;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    old = std::move(m_selector);
    m_selector = SE_Ref<ISE_TBCPS>(selector);
  }
  UnInitializeSelector(std::move(old));
  RunOnContext([this] { RefreshPathInfo(); });
}

void CSE_TBPath::SE_UnInitialize() {
  // The selector no longer reaches the session; it is uninitialised on the context.
  if (m_link) m_link->SE_Detach();
  SE_Ref<ISE_TBCPS> selector;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    selector = std::move(m_selector);
  }
  UnInitializeSelector(std::move(selector));
}

// ---- the snapshot ----

void CSE_TBPath::RefreshPathInfo() {
  SPathInfo info;
  const SE_Ref<ISE_TBCPS> selector = Selector();
  if (selector) {
    info.selector = true;
    selector->SE_GetCurrConnType(info.type);
    info.nwType = CSE_UAL_Desc8("");
    selector->SE_GetNwTypeUsed(info.nwType);
    if (info.type == SE_CONN_RELAY) {
      info.relayClientId = CSE_UAL_Desc8("");
      selector->SE_GetRelayClientid(info.relayClientId);
      info.relayAddress = CSE_UAL_Desc8("");
      info.relayKnown = SE::SE_Succeeded(selector->SE_GetRelayIp(info.relayAddress, info.relayPort));
    }
    info.maxBitRate = selector->SE_GetMaxBitRate();
    info.lookup = SE_Ref<ISE_SMPropSet>::Adopt(selector->SE_GetLookupRecord());
  }
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    std::swap(m_info, info);
  }
  // The replaced snapshot (with its lookup record) is let go here, after the lock.
}

CSE_TBPath::SPathInfo CSE_TBPath::SE_GetPathInfo() {
  if (OnContext()) RefreshPathInfo();
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_info;
}

// ---- analytics and the player's calls ----

void CSE_TBPath::AttachAnalytics(ISE_TBCPS* selector) {
  const SE_Ref<ISE_LogAnalytics> analytics = m_host.SE_Analytics().FieldSet();
  if (selector && analytics) selector->SE_SetLogInterface(analytics.Get());
}

SE_Result CSE_TBPath::SE_LogCpsData(SE_Result result) {
  if (!Selector()) return SE::SE_TB_FAIL;
  // The fields are written when this returns: the player flushes them next.
  const bool ran = RunOnContext([this, result] {
    const SE_Ref<ISE_TBCPS> selector = Selector();
    AttachAnalytics(selector.Get());
    if (selector) selector->LogCPSStats(result);
  });
  return ran ? SE::SE_TB_OK : SE::SE_TB_FAIL;
}

SE_Result CSE_TBPath::InitWanDiscovery(ISE_SMData* finderId) {
  if (!Selector()) return SE::SE_TB_FAIL;
  SE_Result answer = SE::SE_TB_FAIL;
  const bool ran = RunOnContext([this, finderId, &answer] {
    const SE_Ref<ISE_TBCPS> selector = Selector();
    if (!selector) return;
    AttachAnalytics(selector.Get());
    answer = selector->InitiateVornexRequest(finderId);
    RefreshPathInfo();
  });
  return ran ? answer : SE::SE_TB_FAIL;
}
