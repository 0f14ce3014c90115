// The account's channel lists of the connected device, in the view manager: the user's favourite list
// arriving from the account service (the event handler stores it with the result in mUserFavoriteList and
// mTacError under mMonitor, then posts the completion here), whether the current input offers favourites
// and the guide, enabling or dimming the favourites controls of the streaming screens, and opening the
// guide with the favourites after a guide launch. The master list's arrival and sending an edited favourite
// list are the guide controller's (Guide/NUIGuideController.cpp).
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
#include "Streaming/NUIStreamingView.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUIViewManager.h"

namespace {

// Input property: the input supports favourites.
constexpr int32_t kInputPropFavoritesSupported = 4020;
// Usage counter: guide launches.
constexpr int32_t kCounterGuideLaunch = 9;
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
  auto guide = PL::Make<NUIEPGView>(mGuide.get(), 0, mDataArchiver->mEPGData.Get(), list.Get());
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
  mListenOnlyViewType = 0;
  mOptions->enableAVModeButton();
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
  createListenView();
  mOptions->enableAVModeButton();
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
