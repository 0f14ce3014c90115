// The view manager's core: construction, the first screen, the teardown of the screens and termination. The
// reachability watch, the engine start-up and shut-down, background and foreground are the life cycle's
// (NUILifeCycleController.cpp).
#include "ViewManager/NUIViewManager.h"

#include "Account/NUIConnectView.h"
#include "Common/UIViewHelpers.h"
#include "Guide/CUIEPGListener.h"
#include "Settings/NUIEulaView.h"
#include "platform/ui/Analytics.h"
#include "Streaming/NUIStreamingView.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/SDKEventHandler.h"
#include "platform/TemporaryFiles.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/FileManager.h"
#include "platform/ui/Results.h"

namespace {

// Player parameter set with no value before a stop.
constexpr int32_t kPlayerStopParameter = 514;

}  // namespace

// ---- Construction

NUIViewManager::NUIViewManager(const PL::Ref<PL::Window>& w) : window(w) {
  mFeatures = NUIFeatures{.lifeCycle = mLifeCycle.get(),
                          .analytics = mAnalytics.get(),
                          .guide = mGuide.get(),
                          .favorites = mFavorites.get(),
                          .viVavid = mViVavid.get(),
                          .streaming = mStreaming.get(),
                          .account = mAccount.get(),
                          .settings = mSettings.get(),
                          .optionsBar = mOptions.get(),
                          .bars = mBars.get(),
                          .channelOverlays = mChannelOverlays.get(),
                          .streamingOverlays = mOverlays.get(),
                          .remote = mRemote.get(),
                          .remoteKeys = mRemoteKeys.get(),
                          .directory = mDirectory.get(),
                          .streamingStart = mStreamingStart.get(),
                          .streamingErrors = mStreamingErrors.get(),
                          .streamInfo = mStreamInfo.get(),
                          .streamStatus = mStreamStatus.get(),
                          .sharing = mSharing.get(),
                          .engineEvents = mEngineEvents.get(),
                          .screenMaking = mScreenFactory.get(),
                          .usageRecording = mAnalytics.get(),
                          .guideActions = mGuide.get(),
                          .favoritesActions = mFavorites.get(),
                          .viVavidActions = mViVavid.get(),
                          .streamingActions = mStreaming.get(),
                          .accountActions = mAccount.get(),
                          .directoryActions = mDirectory.get(),
                          .streamingStartActions = mStreamingStart.get(),
                          .streamingErrorsActions = mStreamingErrors.get(),
                          .streamInfoActions = mStreamInfo.get(),
                          .streamStatusActions = mStreamStatus.get(),
                          .statusChanges = mEngineEvents.get(),
                          .lifeCycleActions = mLifeCycle.get(),
                          .sharingActions = mSharing.get(),
                          .settingsActions = mSettings.get()};
  mStage = PL::Make<NUITPMState>();
  // The stream-key URL protocol is registered by the streaming screens on their movie player's loader,
  // not process-wide here, so no page loaded elsewhere can reach it.
  setBooleanState(EBooleanStateAudioOnly, false);

  // The layout list and its view-transition durations.
  if (PL::Bundle::Main().PropertyList("Size", &mSession.mSizeDict) != PL::kOK)
    mSession.mSizeDict = PL::Value(PL::Value::DictType{});
  if (const PL::Value* controller = mSession.mSizeDict.Find("UIController")) mSession.mControllerDict = *controller;

  // Temporary files that a write cut short (the program killed) left in the documents folder go before
  // anything reads or writes there; a temporary file another live writer holds stays.
  SE_Platform::RemoveStaleTemporaryFiles(PL::FileManager::DocumentsDirectory());
  mHandles.mDataArchiver = PL::Make<NUIDataArchiver>();
  // The user's usage-analytics switch gates every usage-analytics call.
  PL::AnalyticsClient::SetUsageAllowed(mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled);

  mLifeCycle->startReachabilityWatch();

  createViewController();
  if (mHandles.mDataArchiver->mMiscData->mEulaAccepted) {
    mSession.mViewToLaunchAtStartUp = 0;
    if (mViewController && mViewController->IsViewLoaded()) doNextStepAfterLoadView();
  } else {
    mSession.mViewToLaunchAtStartUp = 2;
  }
}

void NUIViewManager::createViewController() {
  if (mViewController) return;
  mSession.mViewToLaunchAtStartUp = 5;
  mViewController = PL::Make<NUIViewManagerController>(this);
}

// ---- The first screen

void NUIViewManager::doNextStepAfterLoadView() {
  PL::View* root = mViewController ? mViewController->GetView() : nullptr;
  auto layoutOf = [this](const char* className) {
    const PL::Value* e = mSession.mSizeDict.Find(className);
    return e ? *e : PL::Value(PL::Value::DictType{});
  };
  switch (mSession.mViewToLaunchAtStartUp) {
    case 0:
      if (mConnectView) mConnectView->RemoveFromSuperview();
      mStage->mMainState = EMainStateInitializing;
      mConnectView = PL::Make<NUIConnectView>("IntializingText", this, layoutOf("NUIConnectView"));
      mConnectView->hideCancelBtn(true);
      if (root) root->AddSubview(mConnectView);
      break;
    case 2:
      if (mEulaView) mEulaView->RemoveFromSuperview();
      mEulaView = PL::Make<NUIEulaView>(this);
      mStage->mMainState = EMainStateNone;
      switchToView(mEulaView.Get(), nullptr, 8, false);
      break;
    case 3:
      mStage->mMainState = EMainStateLoginScreen;
      removeSuperViewAndRelease(mTACLoginView);
      mAccount->createTACLoginView();
      if (root && mTACLoginView) root->AddSubview(mTACLoginView);
      break;
    case 4:
      if (mConnectView) mConnectView->RemoveFromSuperview();
      mConnectView = PL::Make<NUIConnectView>("TACLoginText", this, layoutOf("NUIConnectView"));
      if (root) root->AddSubview(mConnectView);
      mAccount->doTACLogin();
      break;
    default:
      break;
  }
}

// ---- Teardown, termination

SE::ISE_Events* NUIViewManager::renewEventHandler() {
  if (mSDK_EventHandler) mSDK_EventHandler->Detach();
  mSDK_EventHandler = SE_Make<CUISDKEventHandler>(this);
  return mSDK_EventHandler.Get();
}

void NUIViewManager::cleanupViewController() {
  if (mViewController) {
    if (mViewController->IsViewLoaded()) {
      PL::View* root = mViewController->GetView();
      const std::vector<PL::Ref<PL::View>> subviews = root->Subviews();
      for (const auto& v : subviews) v->RemoveFromSuperview();
      root->RemoveFromSuperview();
      mViewController->SetView(nullptr);
    }
    mViewController->mParent = nullptr;
    mViewController.Reset();
  }
  {
    PL::MonitorGuard g(mMonitor);
    mEngineEvents->clearQueuesLocked();
  }
  // The life cycle's reachability watch observes under lifetimeOwner().
  PL::NotificationCenter::Default().RemoveObserver(&lifetimeOwner());
  for (auto* rows : {&mDirectory->mLan.mAllTavraBoxItemsArray, &mDirectory->mTACTavraBoxItemsArray,
                     &mDirectory->mLan.mLANAndTACHazelsArray, &mDirectory->mLan.mLANOnlyHazelsArray,
                     &mDirectory->mTACOnlyHazelsArray})
    rows->clear();
  mLastDirectoryRefreshTimeStamp.reset();
  mViVavid->tearDownSessions();
}

NUIViewManager::~NUIViewManager() {
  // No engine event reaches this view manager from here on.
  if (mSDK_EventHandler) mSDK_EventHandler->Detach();
  // Nor a copy-to/play-to report, nor a call of the media model.
  mViVavid->detachFromNavigator();
  cleanupViewController();
  mLifeCycle->hostReach.Reset();
  // The streaming start's, the channel overlays', the streaming errors' and the statistics' timers stop where
  // they stood among the view manager's own (the statistics' last, with their log).
  for (PL::Ref<PL::Timer>* t :
       {&mLifeCycle->m_timerReachability, &mStreamingStart->mStopCheckTimer, &mChannelOverlays->mChannelUpDownTimer,
        &mChannelOverlays->mChannelLogoViewTimer, &mChannelOverlays->mSwipeErrorViewTimer, &mStreamingErrors->mBufferingTimer}) {
    if (*t) (*t)->Invalidate();
    t->Reset();
  }
  mStreamInfo->stopStatistics();
  mHandles.mSDK_RemoteControl.Reset();
  // The sharing controller's captured picture and decoder go where they went among the view manager's own.
  mSharing->releaseCapture();
  // The guide listener may still run on the engine's thread until the engine goes: the guide controller
  // takes the fields it writes out under its lock and lets them go outside it.
  mGuide->releaseGuideResponse();
  mRemote->mRemoteBarData.Reset();
  mStreaming->mWhatsConnectedInputArray.clear();
  mRemote->mRemoteUIArray.clear();
  mDroppedCmdList.clear();
  mSession.mFeedbackSubjects.clear();
  mConnectView.Reset();
  mEulaView.Reset();
  mStage.Reset();
  mHandles.mDataArchiver.Reset();
  // Every engine object goes before the engine.
  mHandles.mBoxProps.Reset();
  mHandles.mTACDirectoryList.Reset();
  mHandles.mLANBoxDirectoryList.Reset();
  mHandles.mUserFavoriteList.Reset();
  mHandles.mMasterFavList.Reset();
  mHandles.mSDK_TACSession.Reset();
  mHandles.mSDK_TavraBox.Reset();
  mGuide->releaseGuideQueries();
  mHandles.mConfigService.Reset();
  mViVavid->releaseFileReader();
  mHandles.mSDK_RuvuvIvizud.Reset();
  mSDK_EventHandler.Reset();
  mLifeCycle->uninitializeEngine();
  // The guide listener goes once the guide manager that calls it is gone with the engine.
  mGuide->releaseGuideListener();
  mAnalytics->mReporterCount.Reset();
}

// ---- Streaming teardown used by the life cycle

void NUIViewManager::stopStreamingAndDeleteStreamingViews(bool keepDevice, bool appExit) {
  // Stop the stream.
  mStreamInfo->stopStatistics();
  for (PL::Ref<PL::Timer>* t : {&mStreamingErrors->mBufferingTimer, &mStreamingStart->mStopCheckTimer}) {
    if (*t) (*t)->Invalidate();
    t->Reset();
  }
  mSession.mStopCompleted = true;
  if (mHandles.mSDK_RuvuvIvizud) {
    mHandles.mSDK_RuvuvIvizud->SetParameter(kPlayerStopParameter, nullptr);
    if (SE::SE_Succeeded(mHandles.mSDK_RuvuvIvizud->Stop(keepDevice ? 1 : 0))) {
      mSession.mStopCompleted = false;  // the stop's completion sets it again
      if (appExit) mSession.m_bLogsSentOnAppExit = true;
      if (!keepDevice) mAnalytics->m_bFirstFrameRendered = false;
    }
  }
  mSession.m_bSendAnalytics = true;
  if (!appExit) mGuide->resumeGuideQueries();
  if (!keepDevice) {
    if (mStage->mSubState != EStreamingSubStateQualitySwitch) mHandles.mBoxProps.Reset();
    mHandles.mUserFavoriteList.Reset();
  }
  mSession.mShowDPadDuringStreamStart = false;
  PL::Application::Shared().SetIdleTimerDisabled(false);

  // Drop the streaming screens.
  if (mConnectView) mConnectView->stopAnimation();
  if (auto* streaming = dynamic_cast<NUIStreamingView*>(mStreamingView.Get())) streaming->stopTimer();
  for (PL::Ref<PL::View>* v : {&mStreamingView, &mWhatsConnectedView, &mOptions->mOptionsView, &mListenOnlyView,
                               &mBars->mRemoteBarView, &mEPGView, &mFavoriteView}) {
    if (*v) (*v)->RemoveFromSuperview();
    v->Reset();
  }
  mHandles.mSDK_RemoteControl.Reset();
  mRemote->mNoOfRemotesSorted = 0;
  mRemote->mRemoteUIArray.clear();
  mRemote->mRemoteBarData.Reset();
  mStreaming->mWhatsConnectedInputArray.clear();
  mHandles.mMasterFavList.Reset();
  mOptions->mDimAVModeButtonInOptionsView = false;
  mSession.mShowDPadDuringStreamStart = false;
  mSession.mShowFSV = false;
  mDirectory->mCustomIR = false;
  setBooleanState(EBooleanStateFavoritesAvailable, false);
  PL::Application::Shared().SetStatusBarHidden(false, false);
}
