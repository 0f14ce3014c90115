// The view manager's lists of media-capable devices (the account's, the LAN's and the two merged) and the
// usage-analytics operations that name the current device. Main thread only. The screen factories are the
// screen factory's (NUIScreenFactory.h).
#include "Common/UIText.h"
#include "Directory/NUITavraBoxItem.h"
#include "Guide/NUIEPGRecords.h"
#include "UAL/Data.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/Analytics.h"

namespace {

NUITavraBoxItem* Row(const PL::Ref<PL::Object>& o) { return dynamic_cast<NUITavraBoxItem*>(o.Get()); }

}  // namespace

// ---- Arrays of media-capable devices

void NUIViewManager::createTACOnlyHazelsArray() {
  mDirectory->mTACOnlyHazelsArray.clear();
  for (const PL::Ref<PL::Object>& o : mDirectory->mTACTavraBoxItemsArray)
    if (NUITavraBoxItem* row = Row(o); row && row->mIsHazel) mDirectory->mTACOnlyHazelsArray.push_back(o);
}

void NUIViewManager::createLANOnlyHazelsArray() {
  mDirectory->mLANOnlyHazelsArray.clear();
  for (const PL::Ref<PL::Object>& o : mAllTavraBoxItemsArray)
    if (NUITavraBoxItem* row = Row(o); row && row->mIsOnLAN && row->mIsHazel)
      mDirectory->mLANOnlyHazelsArray.push_back(o);
}

void NUIViewManager::createLANAndTACHazelsArray() {
  mLANAndTACHazelsArray.clear();
  // In account order: every LAN row whose finder id is the account row's (in any case).
  for (const PL::Ref<PL::Object>& a : mDirectory->mTACTavraBoxItemsArray) {
    NUITavraBoxItem* account = Row(a);
    if (!account) continue;
    for (const PL::Ref<PL::Object>& l : mDirectory->mLANOnlyHazelsArray)
      if (NUITavraBoxItem* lan = Row(l); lan && NUITavraBoxItem::SameFinderId(lan->mBoxFinderId, account->mBoxFinderId))
        mLANAndTACHazelsArray.push_back(l);
  }
}

// ---- Usage analytics naming the current device

std::optional<std::string> NUIViewManager::getCurrBoxFinderId() {
  SE_Ref<SE::ISE_TB_BoxListEnum> list;
  {
    PL::MonitorGuard g(mMonitor);
    list = mHandles.mTACDirectoryList;
  }
  if (!list) return std::nullopt;
  const int32_t index = mDirectory->getLastConnectedBoxIndex();
  if (index < 0) return std::nullopt;
  SE::ISE_TB_BoxProps* raw = nullptr;
  if (SE::SE_Failed(list->GetAt(static_cast<uint32_t>(index), &raw)) || !raw) return std::nullopt;
  SE_Ref<SE::ISE_TB_BoxProps> box = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(raw);
  CSE_SMValue value;
  if (SE::SE_Failed(box->SE_GetProperty(SE::SE_BoxProp::FinderId, value))) return std::nullopt;
  return UIFinderIdText(value.GetData());
}

void NUIViewManager::logWrenEventWithFIDAndMsg(const std::string& event) {
  const std::optional<std::string> fid = getCurrBoxFinderId();
  PL::AnalyticsClient::Parameters p;
  if (fid) p["FID"] = *fid;
  PL::AnalyticsClient::LogEvent(event, p);
}

void NUIViewManager::logWrenErrorWithFIDAndErr(const std::string& error, const std::string& exception) {
  PL::AnalyticsClient::LogError(error, getCurrBoxFinderId().value_or(std::string()), exception);
}

void NUIViewManager::startTimedWrenEvent(const std::string& event) {
  const std::optional<std::string> fid = getCurrBoxFinderId();
  PL::AnalyticsClient::Parameters p;
  if (fid) p["FID"] = *fid;
  PL::AnalyticsClient::LogEvent(event, p, true);
}

void NUIViewManager::endTimedWrenEvent(const std::string& event) {
  const std::optional<std::string> fid = getCurrBoxFinderId();
  PL::AnalyticsClient::Parameters p;
  if (fid) p["FID"] = *fid;
  PL::AnalyticsClient::EndTimedEvent(event, p);
}
