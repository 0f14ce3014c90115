#include "ViewManager/SDKEventHandler.h"

#include "Engine/BoxListEnum.h"

SE::SE_Result CUISDKEventHandler::OnStatusChange(int32_t) { return 0; }

SE::SE_Result CUISDKEventHandler::OnDiscoveryComplete(SE::ISE_TB_BoxListEnum* devices) {
  if (devices) devices->ReleaseRef();  // the reference handed over
  return 0;
}

SE::SE_Result CUISDKEventHandler::OnStreamData(const uint8_t*, uint32_t) { return 0; }

void CUISDKEventHandler::OnOperationComplete(int32_t, int32_t) {}

void CUISDKEventHandler::OnError(int32_t) {}

void CUISDKEventHandler::OnAsyncEvent(int32_t) {}

SE::SE_Result CUISDKEventHandler::OnGetTavraBoxDirectoryComplete(SE::ISE_TB_BoxListEnum* devices) {
  if (devices) devices->ReleaseRef();  // the reference handed over
  return 0;
}

void CUISDKEventHandler::OnTACFavUpdateComplete(CSE_UAL_Desc8&, ISE_SMPropSet*, ETACUpdateType, int32_t) {}

void CUISDKEventHandler::OnGetChannelsComplete(SE::ISE_TACChannelList*, ETACChannelListType, int32_t) {}

void CUISDKEventHandler::OnRefreshComplete(_teSEOfflineModeOpType, _teSEOfflineModeOpStatus, uint8_t, void*) {}

void CUISDKEventHandler::OnPvtMsgStatus(ISE_SMPropSet*, ISE_SMPropSet*, int32_t) {}

void CUISDKEventHandler::OnAsyncInfo(int32_t, ISE_SMPropSet*) {}

void CUISDKEventHandler::OnVornexDiscoveryComplete(const int32_t&, SE::ISE_TB_BoxListEnum*) {}
