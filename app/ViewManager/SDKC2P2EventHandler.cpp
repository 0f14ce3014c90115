#include "ViewManager/SDKC2P2EventHandler.h"

#include <vector>

#include "ViewManager/NUIViewManager.h"
#include "platform/RunLoop.h"

namespace {

SE_Ref<SE_C2P2::ISE_C2P2MediaSession> Hold(const SE_C2P2::ISE_C2P2MediaSession* session) {
  // The client delivers every report holding the session, so a reference may be added here.
  return SE_Ref<SE_C2P2::ISE_C2P2MediaSession>(const_cast<SE_C2P2::ISE_C2P2MediaSession*>(session));
}

}  // namespace

void CUISDKC2P2EventHandler::Enqueue(std::vector<PL::Ref<PL::Object>> NUIViewManager::*queue,
                                     PL::Ref<PL::Object> record, void (NUIViewManager::*drain)()) {
  {
    std::lock_guard<std::mutex> g(mLock);
    if (!mViewManager) return;
    PL::MonitorGuard q(mViewManager->mMonitor);
    (mViewManager->*queue).push_back(std::move(record));
  }
  PL::Ref<CUISDKC2P2EventHandler> self(this);
  SE_Platform::RunLoop::Main().Perform([self, drain] {
    NUIViewManager* vm = nullptr;
    {
      std::lock_guard<std::mutex> g(self->mLock);
      vm = self->mViewManager;
    }
    if (!vm || !vm->TryRetain()) return;
    PL::Ref<NUIViewManager> keep = PL::Ref<NUIViewManager>::Adopt(vm);
    (vm->*drain)();
  });
}

void CUISDKC2P2EventHandler::OnRequestComplete(const SE_C2P2::ISE_C2P2MediaSession* session,
                                               SE_C2P2::_C2P2_REQ_TYPE_E kind, SE::SE_Result result,
                                               ISE_KeyValueSet* info) {
  SE_Ref<ISE_KeyValueSet> held = SE_Ref<ISE_KeyValueSet>::Adopt(info);
  if (!session) return;  // a report of no session is dropped (its set released)
  auto record = PL::Make<NUIC2P2OperationCompleteEvent>();
  record->mKeyValueSet = std::move(held);
  record->mMediaSession = Hold(session);
  record->mRequestType = kind;
  record->mStatus = result;
  Enqueue(&NUIViewManager::mC2P2RequestCompleteQueue, record, &NUIViewManager::handleRequestComplete);
}

void CUISDKC2P2EventHandler::OnEvent(const SE_C2P2::ISE_C2P2MediaSession* session, SE_C2P2::_C2P2_EVENT_TYPE_E kind,
                                     ISE_KeyValueSet* info) {
  SE_Ref<ISE_KeyValueSet> held = SE_Ref<ISE_KeyValueSet>::Adopt(info);
  if (!session) return;  // a report of no session is dropped (its set released)
  auto record = PL::Make<NUIC2P2Event>();
  record->mKeyValueSet = std::move(held);
  record->mMediaSession = Hold(session);
  record->mEventType = kind;
  Enqueue(&NUIViewManager::mC2P2EventQueue, record, &NUIViewManager::handleC2P2Event);
}

void CUISDKC2P2EventHandler::OnError(const SE_C2P2::ISE_C2P2MediaSession* session, SE_C2P2::_C2P2_ERROR_TYPE_E kind,
                                     ISE_KeyValueSet* info) {
  SE_Ref<ISE_KeyValueSet> held = SE_Ref<ISE_KeyValueSet>::Adopt(info);
  if (!session) return;  // a report of no session is dropped (its set released)
  auto record = PL::Make<NUIC2P2ErrorEvent>();
  record->mKeyValueSet = std::move(held);
  record->mMediaSession = Hold(session);
  record->mErrorType = kind;
  Enqueue(&NUIViewManager::mC2P2ErrorQueue, record, &NUIViewManager::handleC2P2Error);
}

void CUISDKC2P2EventHandler::Detach() {
  std::lock_guard<std::mutex> g(mLock);
  mViewManager = nullptr;
}

void CUISDKC2P2EventHandler::Retire(PL::Ref<CUISDKC2P2EventHandler> handler) {
  if (!handler) return;
  handler->Detach();
  static std::mutex lock;
  static std::vector<PL::Ref<CUISDKC2P2EventHandler>>* retired = new std::vector<PL::Ref<CUISDKC2P2EventHandler>>();
  std::lock_guard<std::mutex> g(lock);
  retired->push_back(std::move(handler));
}
