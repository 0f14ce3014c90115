// What the directory controller asks of the view manager that the header does not answer inline: the
// connect-only start of the guide-only configuration load and the account directory an offline refresh
// brings; and the screens the launch after the first directory switches to (the guide with its favourites
// download, the blank guide, home, the directory). Main thread only.
#include <string>

#include "Archive/NUIEPGData.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Engine/StartParams.h"
#include "Guide/NUIEPGView.h"
#include "ViewManager/NUIViewManager.h"
#include "Streaming/NUIStreamingStartController.h"

namespace {

// Usage counter: the guide was opened.
constexpr int32_t kGuideLaunchCounter = 9;
// The load-only connection: connect without a stream, over the direct connection path.
constexpr uint32_t kLoadOnlyStartFlags = SE::_SStartParams::kConnectOnly | kUIStartFlagDirectPath;

void ShowAlert(const char* messageKey) { showCustomAlert(std::nullopt, std::string(messageKey)); }

}  // namespace

// ---- The directory controller's navigator

bool NUIViewManager::startConnectOnly(SE::ISE_TB_BoxProps* entry) {
  const bool wifi = mAnalytics->isCurrentConnectionTypeWifi();
  mStreamingStart->setVideoQualityOnSDK(wifi);
  mStreamingStart->setClientConnectionType(wifi);
  mStreamingStart->connectTheNetwork(wifi);
  mStreamingStart->setClientDeviceType();
  mLifeCycle->setHttpHostResolutionStatus();
  SE::_SStartParams params;
  params.m_boxProps = entry;
  params.m_flags = kLoadOnlyStartFlags;
  SE::ISE_Tavrabox* connected = nullptr;
  const SE::SE_Result result = mHandles.mSDK_RuvuvIvizud->Start(params, &connected);
  mHandles.mSDK_TavraBox.Attach(connected);
  if (SE::SE_Failed(result)) return false;
  mAnalytics->setTableNames();
  return true;
}

void NUIViewManager::adoptAccountDirectory(SE::ISE_TB_BoxListEnum* list) {
  PL::MonitorGuard g(mMonitor);
  mHandles.mTACDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>::Adopt(list);
}

// ---- The launch's screens

void NUIViewManager::launchEPGScreen() {
  setMainState(EMainStateGuide);
  mStage->mSubState = EStreamingSubStateNone;
  removeSuperViewAndRelease(mEPGView);
  mEPGView = PL::Make<NUIEPGView>(mGuide.get(), 0, mHandles.mDataArchiver->mEPGData.Get(), nullptr);
  switchToView(mEPGView.Get(), connectViewToRemove(), EViewTransitionFlipFromLeft, false);
  mAnalytics->countUsage(kGuideLaunchCounter);
  mStage->mTransitionState = ETransitionStateGuideFavoritesDownload;
  if (mFavorites->downloadFavList(true)) {
    handleCommand(ELaunchEPGCmd, nullptr);
    return;
  }
  ShowAlert("UserFavDownloadErrorForEPG");
  setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  mScreenFactory->createNonStreamingView();
  switchToView(mNonStreamingView.Get(), &mEPGView, EViewTransitionFlipFromRight, false);
}

void NUIViewManager::launchBlankEPGScreen() {
  setMainState(EMainStateGuide, EStreamingSubStateNone, ETransitionStateNone);
  removeSuperViewAndRelease(mEPGView);
  mEPGView = PL::Make<NUIEPGView>(mGuide.get(), 1, mHandles.mDataArchiver->mEPGData.Get(), nullptr);
  switchToView(mEPGView.Get(), connectViewToRemove(), EViewTransitionFlipFromLeft, false);
  mAnalytics->countUsage(kGuideLaunchCounter);
}

void NUIViewManager::launchNonStreamingScreen() {
  mScreenFactory->createNonStreamingView();
  switchToView(mNonStreamingView.Get(), connectViewToRemove(), EViewTransitionFlipFromLeft, false);
}

void NUIViewManager::launchDirectoryScreen() {
  setMainState(EMainStateDirectory);
  mScreenFactory->createDirectoryViewWithMode(1);
  switchToView(mDirectoryView.Get(), connectViewToRemove(), EViewTransitionFlipOrSlide, false);
}
