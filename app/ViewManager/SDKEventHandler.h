// CUISDKEventHandler: the object through which the player reports to the user interface (SE::ISE_Events).
// The view manager makes it when it makes the engine and hands it to the player, which holds a reference.
//
// The player calls it on engine threads (the engine thread, and the threads on which account and
// directory results complete). For each event it either packs the event into a record (SDKEvents.h),
// appends the record to one of the engine-events controller's queues (NUIEngineEventsController.h) under
// the view manager's lock (mMonitor) and posts that queue's drain to the main loop, or, for the device and
// channel lists, stores the list in the view manager under the same lock and posts the matching completion.
// The drain or completion is posted whatever thread raised the event, the main thread included (it then
// runs on the next turn), so no event waits for a later one to be seen. An engine thread never waits for the
// main thread.
//
// Reference rules. A device list given to OnDiscoveryComplete or OnGetTavraBoxDirectoryComplete, an
// information set given to OnAsyncInfo and the device list of a device-list refresh (type 3) each carry one
// reference for the handler; channel lists (OnGetChannelsComplete, refresh types 4 and 5) carry none, so a
// reference is added where one is kept. Whatever is dropped is released at once.
//
// Background. While the application is in the background (the life cycle's m_bAppIsInBackGround) every
// event is dropped at entry; a stop completion (operation 2) still sets the session's mStopCompleted.
//
// Lifetime. The handler does not retain the view manager, nor do its posts (so the view manager goes, and
// stops the engine, as soon as its owner lets it go); each post holds the handler. The view manager
// detaches itself (Detach) first thing when it goes; events and posts that come later are dropped.
//
// The engine's log file: getLogFilePath (platform/LogPath.h) answers none, so the engine keeps no log file.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "Engine/Events.h"
#include "platform/ui/Object.h"

class NUIEngineEventsController;
class NUIViewManager;

class CUISDKEventHandler final : public SE::ISE_Events {
 public:
  // The result of the operations that have one.
  static constexpr SE::SE_Result kHandled = 0x70000;

  // viewManager is not retained.
  explicit CUISDKEventHandler(NUIViewManager* viewManager) : mViewManager(viewManager) {}

  SE::SE_Result OnStatusChange(int32_t status) override;
  SE::SE_Result OnDiscoveryComplete(SE::ISE_TB_BoxListEnum* devices) override;
  SE::SE_Result OnStreamData(const uint8_t* bytes, uint32_t length) override;
  void OnOperationComplete(int32_t operation, int32_t result) override;
  void OnError(int32_t error) override;
  void OnAsyncEvent(int32_t event) override;
  SE::SE_Result OnGetTavraBoxDirectoryComplete(SE::ISE_TB_BoxListEnum* devices) override;
  void OnTACFavUpdateComplete(CSE_UAL_Desc8& listId, ISE_SMPropSet* channel, ETACUpdateType update,
                              int32_t result) override;
  void OnGetChannelsComplete(SE::ISE_TACChannelList* list, ETACChannelListType kind, int32_t result) override;
  void OnRefreshComplete(_teSEOfflineModeOpType type, _teSEOfflineModeOpStatus status, uint8_t changed,
                         void* data) override;
  void OnPvtMsgStatus(ISE_SMPropSet* request, ISE_SMPropSet* reply, int32_t result) override;
  void OnAsyncInfo(int32_t code, ISE_SMPropSet* info) override;
  void OnVornexDiscoveryComplete(const int32_t& result, SE::ISE_TB_BoxListEnum* devices) override;

  // No later event reaches the view manager (called by it before it goes).
  void Detach();

  // Whether an operation completion is dropped at entry (operations 0, 3 and 13).
  static bool IsDroppedOperation(int32_t operation) {
    const uint32_t op = static_cast<uint32_t>(operation);
    return op <= 13 && ((0x2009u >> op) & 1u) != 0;
  }

 protected:
  ~CUISDKEventHandler() override = default;

 private:
  // Runs fn on the main loop with the view manager, unless it has detached by then; the handler is held
  // until then.
  void PostToMain(std::function<void(NUIViewManager&)> fn);
  // Appends record to the queue under the view manager's lock and posts the drain.
  void Enqueue(NUIViewManager& vm, std::vector<PL::Ref<PL::Object>> NUIEngineEventsController::*queue,
               PL::Ref<PL::Object> record, std::function<void(NUIViewManager&)> drain);

  // Guards mViewManager. An engine thread holds it while it queues an event, so the view manager's
  // destructor (which detaches first) waits for that event to be queued; lock order: this, then the view
  // manager's mMonitor.
  std::mutex mLock;
  NUIViewManager* mViewManager;
};
