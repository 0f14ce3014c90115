// SE::ISE_Events: the one callback interface through which the player reports to the user interface.
//
// The user interface implements it and hands it to the player (SetCallback), which holds one reference.
// The player calls it on the engine thread, except where the media chain or the account service report
// directly from their own threads. An implementation only records each call and hands it to its own
// thread; it never calls back into the engine from inside a call. No result of these operations is relied
// on.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "Engine/EventTypes.h"
#include "UAL/Desc.h"

class ISE_SMPropSet;

namespace SE {

class ISE_TB_BoxListEnum;
class ISE_TACChannelList;

class ISE_Events : public virtual ISE_Base {
 public:
  // Connection status (0-7, 10-16).
  virtual SE_Result OnStatusChange(int32_t status) = 0;
  // The devices found on the local network (a reference for the callee), or null.
  virtual SE_Result OnDiscoveryComplete(ISE_TB_BoxListEnum* devices) = 0;
  // Raw stream bytes, valid only during the call.
  virtual SE_Result OnStreamData(const uint8_t* bytes, uint32_t length) = 0;
  virtual void OnOperationComplete(int32_t operation, int32_t result) = 0;
  virtual void OnError(int32_t error) = 0;
  virtual void OnAsyncEvent(int32_t event) = 0;
  // The account's devices (a reference for the callee).
  virtual SE_Result OnGetTavraBoxDirectoryComplete(ISE_TB_BoxListEnum* devices) = 0;
  virtual void OnTACFavUpdateComplete(CSE_UAL_Desc8& listId, ISE_SMPropSet* channel, ETACUpdateType update,
                                      int32_t result) = 0;
  // A null list with result 2 when the favourites could not be asked for.
  virtual void OnGetChannelsComplete(ISE_TACChannelList* list, ETACChannelListType kind, int32_t result) = 0;
  virtual void OnRefreshComplete(_teSEOfflineModeOpType type, _teSEOfflineModeOpStatus status, uint8_t changed,
                                 void* data) = 0;
  virtual void OnPvtMsgStatus(ISE_SMPropSet* request, ISE_SMPropSet* reply, int32_t result) = 0;
  // 16 stream details, 18 resolution change (6001 width, 6002 height, 6003 resolution code), 19 busy.
  virtual void OnAsyncInfo(int32_t code, ISE_SMPropSet* info) = 0;
  virtual void OnVornexDiscoveryComplete(const int32_t& result, ISE_TB_BoxListEnum* devices) = 0;

 protected:
  ~ISE_Events() override = default;
};

}  // namespace SE
