// The usage-analytics events and errors naming the current device. Main thread only.
#include "Analytics/NUIDeviceUsageLog.h"

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Directory/NUIDirectoryController.h"
#include "Engine/BoxListEnum.h"
#include "Guide/NUIEPGRecords.h"
#include "SM/BoxProps.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Monitor.h"

// Tags analytics events and errors with the finder id of the device last connected. Each logging
// call looks the id up afresh, so the start and end of one timed event can carry different ids if
// the device changed in between. The lookup goes from the account's device list to the last
// connected row and that entry's finder id property, and gives none as soon as a step fails. An
// event is then still logged, just without its FID.
std::optional<std::string> NUIDeviceUsageLog::getCurrBoxFinderId() {
  SE_Ref<SE::ISE_TB_BoxListEnum> list;
  {
    // The lock covers only the copying of the reference; the copy keeps this list alive
    // afterwards, even if the handle is changed meanwhile.
    PL::MonitorGuard g(mSource.eventMonitor());
    list = mSource.handles().mTACDirectoryList;
  }
  if (!list) return std::nullopt;
  const int32_t index = mSource.directoryActions()->getLastConnectedBoxIndex();
  // Must come before the unsigned cast below, where -1 would turn into row 4294967295.
  if (index < 0) return std::nullopt;
  SE::ISE_TB_BoxProps* raw = nullptr;
  if (SE::SE_Failed(list->GetAt(static_cast<uint32_t>(index), &raw)) || !raw) return std::nullopt;
  SE_Ref<SE::ISE_TB_BoxProps> box = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(raw);
  CSE_SMValue value;
  if (SE::SE_Failed(box->SE_GetProperty(SE::SE_BoxProp::FinderId, value))) return std::nullopt;
  return UIFinderIdText(value.GetData());
}

void NUIDeviceUsageLog::logWrenEventWithFIDAndMsg(const std::string& event) {
  const std::optional<std::string> fid = getCurrBoxFinderId();
  PL::AnalyticsClient::Parameters p;
  if (fid) p["FID"] = *fid;
  PL::AnalyticsClient::LogEvent(event, p);
}

void NUIDeviceUsageLog::logWrenErrorWithFIDAndErr(const std::string& error, const std::string& exception) {
  PL::AnalyticsClient::LogError(error, getCurrBoxFinderId().value_or(std::string()), exception);
}

void NUIDeviceUsageLog::startTimedWrenEvent(const std::string& event) {
  const std::optional<std::string> fid = getCurrBoxFinderId();
  PL::AnalyticsClient::Parameters p;
  if (fid) p["FID"] = *fid;
  PL::AnalyticsClient::LogEvent(event, p, true);
}

void NUIDeviceUsageLog::endTimedWrenEvent(const std::string& event) {
  const std::optional<std::string> fid = getCurrBoxFinderId();
  PL::AnalyticsClient::Parameters p;
  if (fid) p["FID"] = *fid;
  PL::AnalyticsClient::EndTimedEvent(event, p);
}

std::optional<std::string> NUIDeviceUsageLog::convertFIDBinaryDataToObjCString(ISE_SMData* data) {
  return UIFinderIdText(data);
}
