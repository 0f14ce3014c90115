// The account's channel lists of the connected device, in the view manager: the user's favourite list and
// the master channel list arriving from the account service (the event handler stores each with the result
// in mUserFavoriteList / mMasterFavList and mTacError under mMonitor, then posts the completion here),
// whether the current input offers favourites and the guide, enabling or dimming the favourites controls
// of the streaming screens, opening the guide with the favourites after a guide launch, and sending an
// edited favourite list back to the account service.
//
// An edited list is sent without empty places: only the items that carry a channel go out, numbered 1..n
// in their order, with n as the count, so the service never receives a list with holes.
//
// Main thread only.
#include <cstdlib>
#include <string>
#include <vector>

#include "Archive/NUIEPGData.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIEPGSubViews.h"
#include "Guide/NUIEPGView.h"
#include "Player/VideoInput.h"
#include "SM/Value.h"
#include "Streaming/NUIListenOnlyView.h"
#include "Streaming/NUIOptionsBar.h"
#include "Streaming/NUIStreamingView.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUIViewManager.h"

namespace {

// Input property: the input supports favourites.
constexpr int32_t kInputPropFavoritesSupported = 4020;
// Favourite-list property: the list's numeric id; channel property: its place in the list, from 1.
constexpr int32_t kListPropId = 501;
constexpr int32_t kChannelPropPosition = 506;
// Usage counters: guide launches, edited lists, channels added or removed by an edit.
constexpr int32_t kCounterGuideLaunch = 9;
constexpr int32_t kCounterFavoriteListEdited = 4;
constexpr int32_t kCounterFavoriteChannelsChanged = 13;
// The listen-only overlay made after a list failure.
constexpr int32_t kListenOnlyWithoutFavorites = 3;

}  // namespace

bool NUIViewManager::isFavoriteSupported() {
  if (!mSDK_TavraBox) return true;
  SE_Ref<SE::ISE_TB_VideoInput> input;
  if (SE::SE_Failed(mSDK_TavraBox->GetCurrentVideoInput(input.Out())) || !input) return true;
  return UIPropNumber(input.Get(), kInputPropFavoritesSupported).value_or(0) != 0;
}

void NUIViewManager::getUserFavouriteListCompletedForList() {
  const int32_t main = mStage->mMainState;
  if (main != EMainStateStreaming && main != EMainStateConnecting && main != EMainStateGuideConfigLoad &&
      main != EMainStateGuide)
    return;
  if (!isFavoriteSupported()) return;
  SE_Ref<SE::ISE_TACChannelList> list;
  int32_t error = 0;
  {
    PL::MonitorGuard g(mMonitor);
    list = mUserFavoriteList;
    error = mTacError;
  }
  if (error != 0 || !list) {
    handleFavoriteListError();
    return;
  }
  const bool launching = mStage->mTransitionState == ETransitionStateGuideFavoritesDownload;
  auto* guide = dynamic_cast<NUIEPGView*>(mEPGView.Get());
  if (main == EMainStateGuideConfigLoad && launching) {
    createAndLoadEPGView();
    return;
  }
  if (main == EMainStateGuide && launching) {
    if (guide && isGuideOnScreen()) {
      guide->startFavQueryWithFavList(list.Get());
      guide->updateRefreshedUserFavList(list.Get());
    }
    return;
  }
  if (main == EMainStateStreaming && mStage->mSubState == EStreamingSubStateGuide && guide && isGuideOnScreen())
    guide->startFavQueryWithFavList(list.Get());
  setBooleanState(EBooleanStateGuideSupported, isEPGSupported());
  setFavoriteStatus();
}

void NUIViewManager::createAndLoadEPGView() {
  SE_Ref<SE::ISE_TACChannelList> list;
  {
    PL::MonitorGuard g(mMonitor);
    list = mUserFavoriteList;
  }
  removeSuperViewAndRelease(mEPGView);
  setMainState(EMainStateGuide);
  mStage->mSubState = EStreamingSubStateNone;
  auto guide = PL::Make<NUIEPGView>(this, 0, mDataArchiver->mEPGData.Get(), list.Get());
  mEPGView = guide;
  if (guide) {
    guide->startFavQueryWithFavList(list.Get());
    switchToView(mEPGView.Get(), connectViewToRemove(), EViewTransitionFlipFromLeft, false);
    showFirstTimeEPGLaunchTipMessage();
  }
  countUsage(kCounterGuideLaunch);
}

void NUIViewManager::setFavoriteStatus() {
  SE_Ref<SE::ISE_TACChannelList> list;
  {
    PL::MonitorGuard g(mMonitor);
    list = mUserFavoriteList;
  }
  uint32_t count = 0;
  if (!list || SE::SE_Failed(list->GetCount(count))) return;
  enableFavoriteButton();
  if (isUsageCountingAllowed() && !mIsInputChanged && mReporterCount) mReporterCount->mUserFavoriteStatus = count >= 1;
}

void NUIViewManager::enableFavoriteButton() {
  setBooleanState(EBooleanStateFavoritesAvailable, true);
  if (auto* streaming = dynamic_cast<NUIStreamingView*>(mStreamingView.Get())) streaming->setFavoriteButtonDimmed(false);
  mDimAVModeButtonInOptionsView = false;
  mListenOnlyViewType = 0;
  if (auto* options = dynamic_cast<NUIOptionsBar*>(mOptionsView.Get())) options->dimAVModeButton(false);
}

void NUIViewManager::handleFavoriteListError() {
  const bool launching = mStage->mTransitionState == ETransitionStateGuideFavoritesDownload;
  if (mStage->mMainState == EMainStateGuideConfigLoad && launching) {
    handleLoadConfigError();
    return;
  }
  if (mStage->mMainState == EMainStateGuide && launching) {
    handleFavDownloadErrForEPG();
    return;
  }
  SE_Ref<SE::ISE_TACChannelList> dropped;
  {
    PL::MonitorGuard g(mMonitor);
    dropped = std::move(mUserFavoriteList);
  }
  dropped.Reset();
  removeSuperViewAndRelease(mFavoriteView);
  if (mStage->mMainState == EMainStateStreaming && mStage->mSubState == EStreamingSubStateGuide && isGuideOnScreen()) {
    mStage->mSubState = EStreamingSubStateVideoOnly;
    removeStreamingSubView(&mEPGView, EViewTransitionStreamingFade, false);
  }
  logWrenErrorWithFIDAndErr("EPG: " + UILocalizedString("FavoriteDownloadFailureMsg") +
                                " (TACCategory:handleFavoriteListError)",
                            std::string());
  showCustomAlert(std::nullopt, std::string("FavoriteDownloadFailureMsg"));
  if (auto* streaming = dynamic_cast<NUIStreamingView*>(mStreamingView.Get())) streaming->setFavoriteButtonDimmed(true);
  mDimAVModeButtonInOptionsView = false;
  createListenView();
  if (auto* options = dynamic_cast<NUIOptionsBar*>(mOptionsView.Get())) options->dimAVModeButton(false);
  if (isUsageCountingAllowed() && !mIsInputChanged && mReporterCount) mReporterCount->mUserFavoriteStatus = false;
}

void NUIViewManager::handleFavDownloadErrForEPG() {
  logWrenErrorWithFIDAndErr("EPG: " + UILocalizedString("UserFavDownloadErrorForEPG") +
                                " (TACCategory:handleFavDownloadErrForEPG)",
                            std::string());
  showCustomAlert(std::nullopt, std::string("UserFavDownloadErrorForEPG"));
  setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  createNonStreamingView();
  switchToView(mNonStreamingView.Get(), &mEPGView, EViewTransitionFlipFromRight, false);
}

void NUIViewManager::createListenView() {
  removeSuperViewAndRelease(mListenOnlyView);
  mListenOnlyView = PL::Make<NUIListenOnlyView>(this, kListenOnlyWithoutFavorites, PL::Ref<NUIFavoriteView>());
}

void NUIViewManager::getMasterFavouriteListCompletedForList() {
  auto* guide = dynamic_cast<NUIEPGView*>(mEPGView.Get());
  if (!guide) return;
  SE_Ref<SE::ISE_TACChannelList> list;
  int32_t error = 0;
  {
    PL::MonitorGuard g(mMonitor);
    list = mMasterFavList;
    error = mTacError;
  }
  if (error != 0)
    guide->masterListDownloaded(nullptr, false);
  else
    guide->masterListDownloaded(list.Get(), true);
}

bool NUIViewManager::updateFavoriteList(void* change) {
  auto* items = static_cast<const std::vector<PL::Ref<PL::Object>>*>(change);
  SE_Ref<SE::ISE_TACChannelList> current;
  {
    PL::MonitorGuard g(mMonitor);
    current = mUserFavoriteList;
  }
  if (!items || !mSDK_TACSession || !current) return false;
  const std::optional<int64_t> listId = UIPropNumber(current.Get(), kListPropId);
  if (!listId) return false;
  // Only items with a channel go out, numbered from 1 in their order.
  std::vector<SE_Ref<ISE_SMPropSet>> sent;
  for (const PL::Ref<PL::Object>& o : *items) {
    auto* item = dynamic_cast<NUIEPGChannelItem*>(o.Get());
    if (!item || !item->mChannelPtr) continue;
    sent.push_back(item->mChannelPtr);
    item->mChannelPtr->SE_SetProperty(kChannelPropPosition, CSE_SMValue(static_cast<int32_t>(sent.size())));
  }
  uint32_t oldCount = 0;
  if (isUsageCountingAllowed() && mReporterCount && SE::SE_Succeeded(current->GetCount(oldCount))) {
    mReporterCount->setIntProp(kCounterFavoriteChannelsChanged,
                               std::abs(static_cast<int32_t>(oldCount) - static_cast<int32_t>(sent.size())));
    mReporterCount->setIntProp(kCounterFavoriteListEdited, 1);
  }
  const std::string idText = std::to_string(*listId);
  const NUIEPGData* guide = mDataArchiver ? mDataArchiver->mEPGData.Get() : nullptr;
  if (!guide) return false;
  SE::_tsFavConfigInfo context;
  context.m_inputType = static_cast<uint32_t>(guide->mInputType);
  if (UIIsStringValid(guide->mFinderId)) context.m_finderId = CSE_UAL_Desc8(guide->mFinderId.c_str());
  if (UIIsStringValid(guide->mLineUpId)) context.m_lineupId = CSE_UAL_Desc8(guide->mLineUpId.c_str());
  std::vector<const ISE_SMPropSet*> channels;
  for (const SE_Ref<ISE_SMPropSet>& c : sent) channels.push_back(c.Get());
  const int32_t count = static_cast<int32_t>(channels.size());
  return mSDK_TACSession->SE_UpdateFavoriteList(CSE_UAL_Desc8(idText.c_str()), channels.empty() ? nullptr : channels.data(),
                                                count, &context) >= 0;
}

void NUIViewManager::updateFavoriteListCompleted(int32_t code) {
  auto* guide = dynamic_cast<NUIEPGView*>(mEPGView.Get());
  if (!guide) return;
  guide->favoriteUpdated(code == 0);
}
