// CUISDKC2P2EventHandler: the notify object the Vi Vavid controller hands to every copy-to/play-to session.
// The client calls it on its HTTP threads; each report becomes one record (a request completion, an event
// or an error) appended to the controller's queue under its navigator's event monitor, and the queue's
// drain is posted to the main loop, where it runs with the controller's owner retained. No thread ever
// waits for the main thread.
//
// Reports that name no session (the capabilities request) are dropped. Records hold a reference to their
// session and to their key-value set (the set's reference comes with the report), both released when the record goes, so a session the controller has replaced meanwhile
// is still a whole object when its records are dropped.
//
// Lifetime: sessions keep a plain pointer to their notify object and may report after the controller let
// them go, so a handler is never destroyed while the process runs sessions: the controller detaches the
// handler it replaces or leaves (Retire) and later reports are dropped, releasing what they carry.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "Base/Base.h"
#include "C2P2/C2P2MediaSession.h"
#include "C2P2/C2P2Notify.h"
#include "Json/KeyValueSet.h"
#include "platform/ui/Object.h"

class NUIViVavidController;

// One request completion.
class NUIC2P2OperationCompleteEvent final : public PL::Object {
 public:
  SE_Ref<SE_C2P2::ISE_C2P2MediaSession> mMediaSession;
  int32_t mRequestType = 0;
  SE::SE_Result mStatus = 0;
  SE_Ref<ISE_KeyValueSet> mKeyValueSet;
};

// One event of the device's event list.
class NUIC2P2Event final : public PL::Object {
 public:
  SE_Ref<SE_C2P2::ISE_C2P2MediaSession> mMediaSession;
  int32_t mEventType = 0;
  SE_Ref<ISE_KeyValueSet> mKeyValueSet;
};

// One error of the device's event list.
class NUIC2P2ErrorEvent final : public PL::Object {
 public:
  SE_Ref<SE_C2P2::ISE_C2P2MediaSession> mMediaSession;
  int32_t mErrorType = 0;
  SE_Ref<ISE_KeyValueSet> mKeyValueSet;
};

class CUISDKC2P2EventHandler final : public PL::Object, public SE_C2P2::ISE_C2P2Notify {
 public:
  // Neither is retained; owner is the object that owns the controller (retained while a drain runs).
  CUISDKC2P2EventHandler(NUIViVavidController* controller, PL::Object* owner)
      : mController(controller), mOwner(owner) {}

  void OnRequestComplete(const SE_C2P2::ISE_C2P2MediaSession* session, SE_C2P2::_C2P2_REQ_TYPE_E kind,
                         SE::SE_Result result, ISE_KeyValueSet* info) override;
  void OnEvent(const SE_C2P2::ISE_C2P2MediaSession* session, SE_C2P2::_C2P2_EVENT_TYPE_E kind,
               ISE_KeyValueSet* info) override;
  void OnError(const SE_C2P2::ISE_C2P2MediaSession* session, SE_C2P2::_C2P2_ERROR_TYPE_E kind,
               ISE_KeyValueSet* info) override;

  // No later report reaches the controller.
  void Detach();
  // Detaches the handler and keeps it alive for the sessions that may still report to it.
  static void Retire(PL::Ref<CUISDKC2P2EventHandler> handler);

 private:
  ~CUISDKC2P2EventHandler() override = default;
  // The queue and the drain of a record type.
  template <class Record>
  struct QueueOf;
  // The one shape of the three reports: takes the set's reference, drops a report of no session, makes the
  // record with the session and the set, lets fill set the rest and queues it.
  template <class Record, class Fill>
  void Report(const SE_C2P2::ISE_C2P2MediaSession* session, ISE_KeyValueSet* info, Fill fill);
  // Appends the record to the queue under the navigator's event monitor and posts the drain; drops it when
  // detached.
  void Enqueue(std::vector<PL::Ref<PL::Object>> NUIViVavidController::*queue, PL::Ref<PL::Object> record,
               void (NUIViVavidController::*drain)());

  std::mutex mLock;  // guards mController and mOwner
  NUIViVavidController* mController;
  PL::Object* mOwner;
};
