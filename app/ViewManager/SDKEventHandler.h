// CUISDKEventHandler: the object through which the player reports to the user interface (SE::ISE_Events).
// The view manager makes it when it makes the engine and hands it to the player, which holds a reference.
//
// The player calls it on engine threads. Until the engine-event bridge hands the events to the main thread
// through the view manager's queues, the handler takes each event and lets it go: a device list handed
// over with a reference is released at once, so nothing the engine gives is kept or leaked. It never calls
// back into the engine and never touches the view manager from an engine thread.
#pragma once

#include "Engine/Events.h"

class NUIViewManager;

class CUISDKEventHandler final : public SE::ISE_Events {
 public:
  // viewManager is not retained: the view manager owns the handler and outlives the player's use of it.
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

  NUIViewManager* mViewManager;

 protected:
  ~CUISDKEventHandler() override = default;
};
