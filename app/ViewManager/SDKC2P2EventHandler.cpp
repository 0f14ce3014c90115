/*
 * Carries session reports from the thread that raises them to a controller's drain on the main
 * loop. The three entry points share one template, which picks the queue and drain from the record
 * type at compile time. The controller pointer is checked twice, once when the record is queued
 * and again when the posted drain runs, because a detach can fall between the two. Handlers no
 * longer in use are parked in a process-wide list instead of being destroyed.
 */
#include "ViewManager/SDKC2P2EventHandler.h"

#include <vector>

#include "ViVavid/NUIViVavidController.h"
#include "platform/RunLoop.h"

namespace {

SE_Ref<SE_C2P2::ISE_C2P2MediaSession> Hold(const SE_C2P2::ISE_C2P2MediaSession* session) {
  // The client delivers every report holding the session, so a reference may be added here.
  return SE_Ref<SE_C2P2::ISE_C2P2MediaSession>(const_cast<SE_C2P2::ISE_C2P2MediaSession*>(session));
}

}  // namespace

void CUISDKC2P2EventHandler::Enqueue(std::vector<PL::Ref<PL::Object>> NUIViVavidController::*queue,
                                     PL::Ref<PL::Object> record, void (NUIViVavidController::*drain)()) {
  {
    // Held until the record is appended, so Detach cannot return halfway through an append. The
    // lock order is mLock first, then the navigator's event monitor.
    std::lock_guard<std::mutex> g(mLock);
    if (!mController) return;
    PL::MonitorGuard q(mController->mNavigator.eventMonitor());
    (mController->*queue).push_back(std::move(record));
  }
  // The posted step owns a reference, so the handler outlives the wait for the main loop.
  PL::Ref<CUISDKC2P2EventHandler> self(this);
  SE_Platform::RunLoop::Main().Perform([self, drain] {
    NUIViVavidController* controller = nullptr;
    PL::Object* owner = nullptr;
    {
      // Released before the drain runs: mLock is not recursive, so a drain that led to Detach on
      // this handler would otherwise deadlock.
      std::lock_guard<std::mutex> g(self->mLock);
      controller = self->mController;
      owner = self->mOwner;
    }
    if (!controller || !owner || !owner->TryRetain()) return;
    // Takes over the reference TryRetain gained and gives it back once the drain has returned.
    PL::Ref<PL::Object> keep = PL::Ref<PL::Object>::Adopt(owner);
    (controller->*drain)();
  });
}

// The queue and drain of each record type.
template <>
struct CUISDKC2P2EventHandler::QueueOf<NUIC2P2OperationCompleteEvent> {
  static constexpr auto queue = &NUIViVavidController::mC2P2RequestCompleteQueue;
  static constexpr auto drain = &NUIViVavidController::handleRequestComplete;
};
template <>
struct CUISDKC2P2EventHandler::QueueOf<NUIC2P2Event> {
  static constexpr auto queue = &NUIViVavidController::mC2P2EventQueue;
  static constexpr auto drain = &NUIViVavidController::handleC2P2Event;
};
template <>
struct CUISDKC2P2EventHandler::QueueOf<NUIC2P2ErrorEvent> {
  static constexpr auto queue = &NUIViVavidController::mC2P2ErrorQueue;
  static constexpr auto drain = &NUIViVavidController::handleC2P2Error;
};

template <class Record, class Fill>
void CUISDKC2P2EventHandler::Report(const SE_C2P2::ISE_C2P2MediaSession* session, ISE_KeyValueSet* info, Fill fill) {
  // Adopted before the session check, so the early return also gives the reference back.
  SE_Ref<ISE_KeyValueSet> held = SE_Ref<ISE_KeyValueSet>::Adopt(info);
  if (!session) return;  // a report of no session is dropped (its set released)
  auto record = PL::Make<Record>();
  record->mKeyValueSet = std::move(held);
  record->mMediaSession = Hold(session);
  fill(*record);
  Enqueue(QueueOf<Record>::queue, record, QueueOf<Record>::drain);
}

void CUISDKC2P2EventHandler::OnRequestComplete(const SE_C2P2::ISE_C2P2MediaSession* session,
                                               SE_C2P2::_C2P2_REQ_TYPE_E kind, SE::SE_Result result,
                                               ISE_KeyValueSet* info) {
  Report<NUIC2P2OperationCompleteEvent>(session, info, [&](NUIC2P2OperationCompleteEvent& r) {
    r.mRequestType = kind;
    r.mStatus = result;
  });
}

void CUISDKC2P2EventHandler::OnEvent(const SE_C2P2::ISE_C2P2MediaSession* session, SE_C2P2::_C2P2_EVENT_TYPE_E kind,
                                     ISE_KeyValueSet* info) {
  Report<NUIC2P2Event>(session, info, [&](NUIC2P2Event& r) { r.mEventType = kind; });
}

void CUISDKC2P2EventHandler::OnError(const SE_C2P2::ISE_C2P2MediaSession* session, SE_C2P2::_C2P2_ERROR_TYPE_E kind,
                                     ISE_KeyValueSet* info) {
  Report<NUIC2P2ErrorEvent>(session, info, [&](NUIC2P2ErrorEvent& r) { r.mErrorType = kind; });
}

void CUISDKC2P2EventHandler::Detach() {
  std::lock_guard<std::mutex> g(mLock);
  mController = nullptr;
  mOwner = nullptr;
}

void CUISDKC2P2EventHandler::Retire(PL::Ref<CUISDKC2P2EventHandler> handler) {
  if (!handler) return;
  handler->Detach();
  static std::mutex lock;
  // Allocated with new and never deleted, so no static destructor releases the handlers at exit
  // while a session might still call one.
  static std::vector<PL::Ref<CUISDKC2P2EventHandler>>* retired = new std::vector<PL::Ref<CUISDKC2P2EventHandler>>();
  std::lock_guard<std::mutex> g(lock);
  retired->push_back(std::move(handler));
}
