#include "Guide/CUIEPGListener.h"

#include <memory>

#include "ViewManager/NUIViewManager.h"
#include "platform/RunLoop.h"

namespace {

using SE_Platform::RunLoop;

// Runs fn on the main loop with the view manager, unless the view manager has gone by then.
template <class F>
void PostToViewManager(NUIViewManager* vm, F fn) {
  std::weak_ptr<NUIViewManager*> owner = vm->mStreamingLiveness.owner;
  RunLoop::Main().Perform([owner, fn] {
    if (auto o = owner.lock(); o && *o) fn(**o);
  });
}

}  // namespace

void CUIEPGListener::OnDataAvailable(SE::ISE_EPGQuery* query, SE::ISE_EPGResponse* response) {
  NUIViewManager* vm = mViewManager;
  if (!vm) return;
  bool post = false;
  {
    PL::MonitorGuard g(vm->mMonitor);
    vm->mEPGResponse = SE_Ref<SE::ISE_EPGResponse>(response);
    if (query && query == vm->mUIEPGQuery.Get()) {
      const double now = RunLoop::Main().WallNow();
      if (!vm->mEPGResponseTime || now - *vm->mEPGResponseTime >= kRefreshInterval) {
        vm->mEPGResponseTime = now;
        post = true;
      }
    }
  }
  if (post && !RunLoop::IsMainThread()) PostToViewManager(vm, [](NUIViewManager& m) { m.handleOnDataAvailable(); });
}

void CUIEPGListener::OnDataComplete(SE::ISE_EPGQuery* query, int32_t status) {
  NUIViewManager* vm = mViewManager;
  if (!vm) return;
  bool visible = false;
  {
    PL::MonitorGuard g(vm->mMonitor);
    vm->mEPGStatus = status;
    if (query && query == vm->mDefaultEPGQuery.Get()) vm->mDefaultEPGQuery.Reset();
    visible = query && query == vm->mUIEPGQuery.Get();
  }
  if (visible && !RunLoop::IsMainThread()) PostToViewManager(vm, [](NUIViewManager& m) { m.handleOnDataComplete(); });
}
