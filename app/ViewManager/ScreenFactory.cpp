// The view manager's usage-analytics operations that name the current device. Main thread only. The screen
// factories are the screen factory's (NUIScreenFactory.h); the lists of media-capable devices are the directory
// controller's (Directory/DeviceLists.cpp).
#include "Common/UIText.h"
#include "Guide/NUIEPGRecords.h"
#include "UAL/Data.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/Analytics.h"

// ---- Usage analytics naming the current device

std::optional<std::string> NUIViewManager::getCurrBoxFinderId() {
  // The list reference is copied while the monitor is held and used after the guard has gone, so
  // the lock is not held during the device calls below.
  SE_Ref<SE::ISE_TB_BoxListEnum> list;
  {
    PL::MonitorGuard g(mMonitor);
    list = mHandles.mTACDirectoryList;
  }
  if (!list) return std::nullopt;
  // A negative index means there is no last connected device. It has to be turned away before the
  // cast below, where -1 would become 4294967295.
  const int32_t index = mDirectory->getLastConnectedBoxIndex();
  if (index < 0) return std::nullopt;
  SE::ISE_TB_BoxProps* raw = nullptr;
  if (SE::SE_Failed(list->GetAt(static_cast<uint32_t>(index), &raw)) || !raw) return std::nullopt;
  // Adopt takes over the reference that GetAt handed out, so every return from here on releases
  // the box properties.
  SE_Ref<SE::ISE_TB_BoxProps> box = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(raw);
  CSE_SMValue value;
  if (SE::SE_Failed(box->SE_GetProperty(SE::SE_BoxProp::FinderId, value))) return std::nullopt;
  return UIFinderIdText(value.GetData());
}

// Without a finder ID the event is still logged, with the FID key absent rather than empty.
void NUIViewManager::logWrenEventWithFIDAndMsg(const std::string& event) {
  const std::optional<std::string> fid = getCurrBoxFinderId();
  PL::AnalyticsClient::Parameters p;
  if (fid) p["FID"] = *fid;
  PL::AnalyticsClient::LogEvent(event, p);
}

// An error is logged with an empty ID when no device is known, where the event routines leave the
// key out.
void NUIViewManager::logWrenErrorWithFIDAndErr(const std::string& error, const std::string& exception) {
  PL::AnalyticsClient::LogError(error, getCurrBoxFinderId().value_or(std::string()), exception);
}

void NUIViewManager::startTimedWrenEvent(const std::string& event) {
  const std::optional<std::string> fid = getCurrBoxFinderId();
  PL::AnalyticsClient::Parameters p;
  if (fid) p["FID"] = *fid;
  // The third argument marks the event as timed; endTimedWrenEvent closes it under the same event
  // name.
  PL::AnalyticsClient::LogEvent(event, p, true);
}

void NUIViewManager::endTimedWrenEvent(const std::string& event) {
  // The ID is looked up anew, so the end can carry another FID than the start if the last
  // connected device changed in between.
  const std::optional<std::string> fid = getCurrBoxFinderId();
  PL::AnalyticsClient::Parameters p;
  if (fid) p["FID"] = *fid;
  PL::AnalyticsClient::EndTimedEvent(event, p);
}
