// The records in which the engine-event bridge (SDKEventHandler.h) hands engine events to the main thread.
// A queue of the view manager holds the only reference to each record. What a record carries with a
// reference for the receiver (an information set, the device list of a device-list refresh) is held by the
// record, so it is released exactly once: by the drain that adopts it, or with the record.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "Engine/BoxListEnum.h"
#include "SM/PropSet.h"
#include "platform/ui/Object.h"

// An operation's completion (mOpCode = operation, mErrorCode = result); also a favourite-update completion
// (mOpCode = update type, mErrorCode = result).
class NUISDKEvent final : public PL::Object {
 public:
  int32_t mOpCode = 0;
  int32_t mErrorCode = 0;
};

// An asynchronous event or an error code.
class NUISDKAsyncEvent final : public PL::Object {
 public:
  int32_t mEvent = 0;
};

// An information report with its set (held with the reference it arrived with).
class NUISDKAsyncInfo final : public PL::Object {
 public:
  int32_t mEvent = 0;
  SE_Ref<ISE_SMPropSet> mEventInfo;
};

// A connection status report.
class NUISDKStatusChangeEvent final : public PL::Object {
 public:
  int32_t mEvent = 0;
};

// A refresh report of offline mode. mNewData is the new data as the engine gave it (a device list for
// type 3, a channel list for types 4 and 5, else none); a device list's reference is held in mNewBoxList.
class NUISDKRefreshEvent final : public PL::Object {
 public:
  int32_t mRefreshType = 0;
  int32_t mRefreshStatus = 0;
  uint8_t mChangeStatus = 0;
  void* mNewData = nullptr;
  SE_Ref<SE::ISE_TB_BoxListEnum> mNewBoxList;
};
