/*
 * Takes guide query results on the engine thread, stores them in the controller under its lock,
 * and passes news of the visible query to the main loop. Whether to post is decided under the
 * lock, but posting happens after it is released.
 */
#include "Guide/CUIEPGListener.h"

#include <memory>

#include "Guide/NUIGuideController.h"
#include "platform/RunLoop.h"

namespace {

using SE_Platform::RunLoop;

// Runs fn on the main loop with the guide controller, unless the controller has gone by then.
template <class F>
void PostToGuideController(NUIGuideController* controller, F fn) {
  std::weak_ptr<NUIGuideController*> owner = controller->mLiveness;
  RunLoop::Main().Perform([owner, fn] {
    if (auto o = owner.lock(); o && *o) fn(**o);
  });
}

}  // namespace

void CUIEPGListener::OnDataAvailable(SE::ISE_EPGQuery* query, SE::ISE_EPGResponse* response) {
  NUIGuideController* c = mController;
  if (!c) return;
  bool post = false;
  {
    PL::MonitorGuard g(c->mMonitor);
    c->mEPGResponse = SE_Ref<SE::ISE_EPGResponse>(response);
    if (query && query == c->mUIEPGQuery.Get()) {
      const double now = RunLoop::Main().WallNow();
      // The first response always passes. With responses at 10.0, 10.3 and 10.6 s, the first and
      // last post; the middle one is only stored.
      if (!c->mEPGResponseTime || now - *c->mEPGResponseTime >= kRefreshInterval) {
        c->mEPGResponseTime = now;
        post = true;
      }
    }
  }
  if (post && !RunLoop::IsMainThread())
    PostToGuideController(c, [](NUIGuideController& m) { m.handleOnDataAvailable(); });
}

void CUIEPGListener::OnDataComplete(SE::ISE_EPGQuery* query, int32_t status) {
  NUIGuideController* c = mController;
  if (!c) return;
  bool visible = false;
  {
    PL::MonitorGuard g(c->mMonitor);
    c->mEPGStatus = status;
    // Only the finished query's own reference is dropped, so a newer prefetch query stays in
    // place.
    if (query && query == c->mDefaultEPGQuery.Get()) c->mDefaultEPGQuery.Reset();
    visible = query && query == c->mUIEPGQuery.Get();
  }
  if (visible && !RunLoop::IsMainThread())
    PostToGuideController(c, [](NUIGuideController& m) { m.handleOnDataComplete(); });
}
