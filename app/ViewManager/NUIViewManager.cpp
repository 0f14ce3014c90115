// The view manager's core: construction, the reachability watch that decides when the engine may start,
// the engine start-up, the replacement of the engine's cached configuration, the first screen, and the
// background, foreground and termination steps.
#include "ViewManager/NUIViewManager.h"

#include <cctype>

#include "Account/NUIConnectView.h"
#include "Common/UIViewHelpers.h"
#include "Engine/ConfigData.h"
#include "Guide/CUIEPGListener.h"
#include "OSAL/Log.h"
#include "SM/Value.h"
#include "Settings/NUIEulaView.h"
#include "platform/ui/Analytics.h"
#include "Settings/NUIPrivacyPolicyView.h"
#include "Settings/NUISettingsView.h"
#include "Streaming/NUIStreamingView.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/SDKEventHandler.h"
#include "platform/TemporaryFiles.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/DeviceInfo.h"
#include "platform/ui/FileManager.h"
#include "platform/ui/Results.h"
#include "platform/ui/Settings.h"

namespace {

constexpr uint32_t kHttpCacheSize = 10240;
constexpr const char* kClientId = "tpm-iphone";
// Player property: whether remote-control downloads also fetch the skin.
constexpr int32_t kPlayerRemoteSkinProperty = 522;
// Player parameter set with no value before a stop.
constexpr int32_t kPlayerStopParameter = 514;

// One dotted part: its leading decimal number (saturated) and the text after it.
struct VersionPart {
  uint64_t number = 0;
  std::string rest;
};

std::vector<VersionPart> SplitVersion(const std::string& v) {
  std::vector<VersionPart> parts;
  size_t at = 0;
  while (at <= v.size()) {
    const size_t dot = v.find('.', at);
    const std::string piece = v.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    VersionPart p;
    size_t i = 0;
    while (i < piece.size() && std::isdigit(static_cast<unsigned char>(piece[i]))) {
      if (p.number < (UINT64_MAX - 9) / 10) p.number = p.number * 10 + static_cast<uint64_t>(piece[i] - '0');
      ++i;
    }
    p.rest = piece.substr(i);
    parts.push_back(std::move(p));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return parts;
}

}  // namespace

int NUICompareDottedVersions(const std::string& a, const std::string& b) {
  const std::vector<VersionPart> pa = SplitVersion(a), pb = SplitVersion(b);
  const size_t n = std::max(pa.size(), pb.size());
  for (size_t i = 0; i < n; ++i) {
    const VersionPart x = i < pa.size() ? pa[i] : VersionPart();
    const VersionPart y = i < pb.size() ? pb[i] : VersionPart();
    if (x.number != y.number) return x.number < y.number ? -1 : 1;
    if (const int c = x.rest.compare(y.rest); c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

const std::vector<std::string>& NUIViewManager::DefaultRemoteFiles() {
  static const std::vector<std::string> files = {
      "Default.tpr",          "Default.CABLEBOX.json", "Default.DVDP.json",   "Default.PVR.json",
      "Default.SATELLITE.json", "Default.VCR.json",    "Default.ANTENNA.json",
  };
  return files;
}

// ---- Construction

NUIViewManager::NUIViewManager(const PL::Ref<PL::Window>& w) : window(w), mEngineEntry(NUIEngineEntry::Current()) {
  mStage = PL::Make<NUITPMState>();
  // The stream-key URL protocol is registered by the streaming screens on their movie player's loader,
  // not process-wide here, so no page loaded elsewhere can reach it.
  setBooleanState(EBooleanStateAudioOnly, false);

  // The layout list and its view-transition durations.
  if (PL::Bundle::Main().PropertyList("Size", &mSizeDict) != PL::kOK) mSizeDict = PL::Value(PL::Value::DictType{});
  if (const PL::Value* controller = mSizeDict.Find("UIController")) mControllerDict = *controller;

  // Temporary files that a write cut short (the program killed) left in the documents folder go before
  // anything reads or writes there; a temporary file another live writer holds stays.
  SE_Platform::RemoveStaleTemporaryFiles(PL::FileManager::DocumentsDirectory());
  mHandles.mDataArchiver = PL::Make<NUIDataArchiver>();
  // The user's usage-analytics switch gates every usage-analytics call.
  PL::AnalyticsClient::SetUsageAllowed(mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled);

  PL::NotificationCenter::Default().AddObserver(this, PL::Reachability::kChangedNotification,
                                                [this](const PL::Notification& n) { reachabilityChanged(n); });
  m_timerReachability =
      PL::Timer::Scheduled(kReachabilityTickSeconds, true, [this](PL::Timer& t) { reachabilityTimerFunc(t); });

  m_bNetworkReachable = false;
  m_bFirstTime = true;
  checkForReachability();
  getReachabilityStatus();

  createViewController();
  if (mHandles.mDataArchiver->mMiscData->mEulaAccepted) {
    mViewToLaunchAtStartUp = 0;
    if (mViewController && mViewController->IsViewLoaded()) doNextStepAfterLoadView();
  } else {
    mViewToLaunchAtStartUp = 2;
  }
}

void NUIViewManager::createViewController() {
  if (mViewController) return;
  mViewToLaunchAtStartUp = 5;
  mViewController = PL::Make<NUIViewManagerController>(this);
}

// ---- Reachability

void NUIViewManager::checkForReachability() {
  if (hostReach) return;
  hostReach = PL::Reachability::ForHostName(PL::Settings::Current().reachabilityHost);
  if (hostReach) hostReach->StartNotifier();
}

void NUIViewManager::getReachabilityStatus() {
  if (hostReach) {
    switch (hostReach->CurrentStatus()) {
      case PL::Reachability::kReachableViaWiFi:
      case PL::Reachability::kReachableViaCellular:
        m_bNetworkReachable = true;
        break;
      case PL::Reachability::kNotReachable:
        m_bNetworkReachable = false;
        break;
      default:
        break;
    }
  }
  // Before the engine starts there is nothing to tell (the start passes the status itself), and while the
  // terms of use are pending no engine call may be made.
  if (mEngineStarted) mEngineEntry.setHttpHostResolutionStatus(m_bNetworkReachable ? 1 : 0);
}

void NUIViewManager::reachabilityChanged(const PL::Notification&) {
  getReachabilityStatus();
  if (m_bFirstTime) continueInitialization();
  hostReach.Reset();
}

void NUIViewManager::reachabilityTimerFunc(PL::Timer&) {
  checkForReachability();
  if (m_bFirstTime) continueInitialization();
}

// ---- Engine start-up

void NUIViewManager::continueInitialization() {
  if (mStage->mMainState == EMainStateNone) return;
  m_bFirstTime = false;
  // With the photo library in use, the media model and the copy-to/play-to controller are made here once
  // screen creation provides them.
  createAndInitializeTPEK_SDK();
  getConfigsFromSDK();
  m_bAppIsInBackGround = false;
  mAnalytics->m_bFirstFrameRendered = false;
  mAnalytics->m_ReviewPromptFieldLogged = false;
  mStreamInfo->closeRttLogFile();
}

void NUIViewManager::createAndInitializeTPEK_SDK() {
  {
    PL::MonitorGuard g(mMonitor);
    mEngineEvents->clearQueuesLocked();
    mViVavid->clearReportQueuesLocked();
  }
  mViVavid->releaseEngineObjects();
  if (mSDK_EventHandler) mSDK_EventHandler->Detach();
  mSDK_EventHandler = SE_Make<CUISDKEventHandler>(this);

  _tsConfigData record;
  record.m_flag = 1;
  const std::string documents = PL::FileManager::DocumentsDirectory();
  record.m_httpData.m_dataDirectory = documents.c_str();
  record.m_httpData.m_size = kHttpCacheSize;
  record.m_configServiceData.m_clientId = kClientId;

  initializeRemoteControlResources();
  const std::string version = PL::Bundle::Main().InfoString("CFBundleVersion");
  checkIfReplaceDefaultConfig(version);
  record.m_configServiceData.m_appVersion = version.c_str();
  const std::string deviceId = PL::DeviceInfo::UniqueIdentifier();
  record.m_configServiceData.m_deviceId = deviceId.c_str();

  mEngineEntry.initialize(record);  // its result is not needed: a failed start shows in the player's creation
  mEngineStarted = true;
  mEngineEntry.setHttpHostResolutionStatus(m_bNetworkReachable ? 1 : 0);

  SE::ISE_RuvuvIvizud* player = nullptr;
  mEngineEntry.createPlayer(&player);
  mHandles.mSDK_RuvuvIvizud.Attach(player);
  if (mHandles.mSDK_RuvuvIvizud) {
    mHandles.mSDK_RuvuvIvizud->SetCallback(mSDK_EventHandler.Get());
    // With the photo library in use, the copy-to/play-to client is asked for here once Vi Vavid provides it.
    mHandles.mSDK_RuvuvIvizud->SE_SetProperty(kPlayerRemoteSkinProperty, CSE_SMValue(static_cast<uint32_t>(0)));
  }
  mHandles.mSDK_TavraBox.Reset();
  mHandles.mSDK_TACSession.Reset();
  mHandles.mSDK_RemoteControl.Reset();
  mHandles.mConfigService.Reset();
}

std::string NUIViewManager::DefaultRemoteFileSource(const std::string& documentName) {
  return documentName == "Default.tpr" ? std::string("Default.spr") : documentName;
}

bool NUIViewManager::initializeRemoteControlResources() {
  bool result = false;
  for (const std::string& name : DefaultRemoteFiles()) {
    const std::string from = PL::Bundle::Main().PathForFile(DefaultRemoteFileSource(name));
    const std::string to = PL::FileManager::DocumentPath(name);
    // A file already in the documents folder (a newer download) is never overwritten.
    if (from.empty() || to.empty() || !PL::FileManager::Exists(from) || PL::FileManager::Exists(to)) continue;
    const int32_t r = PL::FileManager::Copy(from, to);
    result = r == PL::kOK;
    if (!result) fileOperationFailedWithError(r);
  }
  return result;
}

void NUIViewManager::fileOperationFailedWithError(int32_t) {}

void NUIViewManager::checkIfReplaceDefaultConfig(const std::string& version) {
  const std::string path = PL::FileManager::DocumentPath(kConfigCacheFileName);
  if (path.empty()) return;
  NUIMiscData& misc = *mHandles.mDataArchiver->mMiscData;
  if (PL::FileManager::Exists(path) && misc.mDefaultConfigVersion &&
      NUICompareDottedVersions(version, *misc.mDefaultConfigVersion) <= 0)
    return;
  // Without a default configuration in the bundle the cached copy stays as it is.
  const std::string source = PL::Bundle::Main().Path("DefaultConfig", "dat");
  std::vector<uint8_t> bytes;
  if (source.empty() || PL::FileManager::ReadAll(source, &bytes) != PL::kOK) return;
  // The cached copy is replaced in one step; the version is recorded only once the copy is in place, so a
  // copy that failed (a cache that cannot be replaced) is tried again at the next start.
  if (PL::FileManager::WriteAtomically(path, bytes, 0600) != PL::kOK) return;
  misc.mDefaultConfigVersion = version;
  mHandles.mDataArchiver->commitAllDataToFile();
}

void NUIViewManager::getConfigsFromSDK() {
  if (!mHandles.mSDK_RuvuvIvizud) return;
  // Off Wi-Fi the cellular link is woken here, once the streaming start provides it; on Wi-Fi there is
  // nothing to do.
  if (SE::SE_Failed(mHandles.mSDK_RuvuvIvizud->InitializePlayer())) {
    // The initialising screen stays, with an error, instead of ending the program.
    SE_OSAL::ISE_Log::SE_Write("Initilization failed...");
    mViewToLaunchAtStartUp = 0;
    if (!mViewController || mViewController->IsViewLoaded()) doNextStepAfterLoadView();
    auto alert = PL::Make<PL::AlertView>(std::string(), PL::Bundle::Main().LocalizedString("InitializationFailedText"),
                                         nullptr, PL::Bundle::Main().LocalizedString("OKText"),
                                         std::vector<std::string>());
    alert->Show();
    return;
  }
  _teSEOfflineModeOpStatus status = SE_OFFLINE_STATUS_IN_PROGRESS;
  uint8_t flag = 0;
  const SE::SE_Result r = mHandles.mSDK_RuvuvIvizud->SE_GetOfflineModeOpStatus(SE_OFFLINE_OP_CONFIG, status, flag);
  if (SE::SE_Failed(r) || status != SE_OFFLINE_STATUS_DONE) {
    mViewToLaunchAtStartUp = 0;
    if (!mViewController || mViewController->IsViewLoaded()) doNextStepAfterLoadView();
  } else {
    mStage->mMainState = EMainStateInitializing;
  }
}

// ---- The first screen

void NUIViewManager::doNextStepAfterLoadView() {
  PL::View* root = mViewController ? mViewController->GetView() : nullptr;
  auto layoutOf = [this](const char* className) {
    const PL::Value* e = mSizeDict.Find(className);
    return e ? *e : PL::Value(PL::Value::DictType{});
  };
  switch (mViewToLaunchAtStartUp) {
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
      createTACLoginView();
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

// ---- Background, foreground, termination

void NUIViewManager::prepareForAppExit(bool) {
  if (m_bAppIsInBackGround) return;
  const int32_t main = mStage->mMainState;
  if (main == EMainStateStreaming || main == EMainStateConnecting) {
    // The streaming session's timed analytics event ends here with usage analytics.
    stopStreamingAndDeleteStreamingViews(false, true);
  }
  switch (main) {
    case EMainStateDirectory:
      if (mDirectoryView) mDirectoryView->RemoveFromSuperview();
      mDirectoryView.Reset();
      break;
    case EMainStateSettings:
      if (auto* settings = dynamic_cast<NUISettingsView*>(mSettingsView.Get())) settings->syncDataWithoutErrorCheck();
      break;
    case EMainStatePrivacyPolicy:
      if (auto* privacy = dynamic_cast<NUIPrivacyPolicyView*>(mSettings->mPrivacyPolicyView.Get())) {
        privacy->syncData();
        PL::AnalyticsClient::SetUsageAllowed(mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled);
        mAnalytics->setTPEKAnalyticsCapture(mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled);
      }
      break;
    default:
      // Vi Vavid closes its session here once that screen exists.
      break;
  }
  mHandles.mDataArchiver->commitAllDataToFile();
  m_bAppIsInBackGround = true;
  cleanupViewController();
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
  PL::NotificationCenter::Default().RemoveObserver(this);
  for (auto* rows : {&mAllTavraBoxItemsArray, &mDirectory->mTACTavraBoxItemsArray, &mLANAndTACHazelsArray,
                     &mDirectory->mLANOnlyHazelsArray, &mDirectory->mTACOnlyHazelsArray})
    rows->clear();
  mLastDirectoryRefreshTimeStamp.reset();
  mViVavid->tearDownSessions();
}

void NUIViewManager::appEnteredForeground() {
  m_bAppIsInBackGround = false;
  mStage->mSubState = EStreamingSubStateNone;
  mStage->mTransitionState = ETransitionStateNone;
  mStage->mBooleanState = 0;
  if (mHandles.mDataArchiver->mMiscData->mEulaAccepted)
    getConfigsFromSDK();
  else
    mViewToLaunchAtStartUp = 2;
  if (mHandles.mSDK_RuvuvIvizud) mHandles.mSDK_RuvuvIvizud->SE_ReInitConfigServices(1);
}

bool NUIViewManager::allowOpenURL() const { return mStage->mMainState == EMainStateNone; }

NUIViewManager::~NUIViewManager() {
  // No engine event reaches this view manager from here on.
  if (mSDK_EventHandler) mSDK_EventHandler->Detach();
  // Nor a copy-to/play-to report, nor a call of the media model.
  mViVavid->detachFromNavigator();
  cleanupViewController();
  hostReach.Reset();
  // The streaming start's, the channel overlays', the streaming errors' and the statistics' timers stop where
  // they stood among the view manager's own (the statistics' last, with their log).
  for (PL::Ref<PL::Timer>* t :
       {&m_timerReachability, &mStreamingStart->mStopCheckTimer, &mChannelOverlays->mChannelUpDownTimer,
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
  mWhatsConnectedInputArray.clear();
  mRemote->mRemoteUIArray.clear();
  mDroppedCmdList.clear();
  mFeedbackSubjects.clear();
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
  if (mEngineStarted) mEngineEntry.uninitialize();
  mEngineStarted = false;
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
  mStopCompleted = true;
  if (mHandles.mSDK_RuvuvIvizud) {
    mHandles.mSDK_RuvuvIvizud->SetParameter(kPlayerStopParameter, nullptr);
    if (SE::SE_Succeeded(mHandles.mSDK_RuvuvIvizud->Stop(keepDevice ? 1 : 0))) {
      mStopCompleted = false;  // the stop's completion sets it again
      if (appExit) m_bLogsSentOnAppExit = true;
      if (!keepDevice) mAnalytics->m_bFirstFrameRendered = false;
    }
  }
  m_bSendAnalytics = true;
  if (!appExit) mGuide->resumeGuideQueries();
  if (!keepDevice) {
    if (mStage->mSubState != EStreamingSubStateQualitySwitch) mHandles.mBoxProps.Reset();
    mHandles.mUserFavoriteList.Reset();
  }
  mShowDPadDuringStreamStart = false;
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
  mWhatsConnectedInputArray.clear();
  mHandles.mMasterFavList.Reset();
  mOptions->mDimAVModeButtonInOptionsView = false;
  mShowDPadDuringStreamStart = false;
  mShowFSV = false;
  mCustomIR = false;
  setBooleanState(EBooleanStateFavoritesAvailable, false);
  PL::Application::Shared().SetStatusBarHidden(false, false);
}
