// The life cycle: the reachability watch that decides when the engine may start, the engine start-up, the
// replacement of the engine's cached configuration, the engine's shut-down, and the background and
// foreground steps.
#include "ViewManager/NUILifeCycleController.h"

#include <algorithm>
#include <cctype>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Engine/ConfigData.h"
#include "OSAL/LogWrite.h"
#include "Player/RuvuvIvizud.h"
#include "SM/Value.h"
#include "Settings/NUIPrivacyPolicyView.h"
#include "Settings/NUISettingsController.h"
#include "Settings/NUISettingsView.h"
#include "Streaming/NUIStreamInfoController.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/NUIViVavidController.h"
#include "ViVavid/UserBoxInteractionDelegate.h"
#include "ViewManager/NUIEngineEventsController.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/NUIViewManagerController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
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

// Whether an earlier launch recorded that the photo library is used (copy-to and play-to).
bool AssetLibraryRequired(NUILifeCycleNavigator& navigator) {
  const NUIDataArchiver* archiver = navigator.handles().mDataArchiver.Get();
  return archiver && archiver->mMiscData && archiver->mMiscData->mAssetLibraryRequired;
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

const std::vector<std::string>& NUILifeCycleController::DefaultRemoteFiles() {
  static const std::vector<std::string> files = {
      "Default.tpr",          "Default.CABLEBOX.json", "Default.DVDP.json",   "Default.PVR.json",
      "Default.SATELLITE.json", "Default.VCR.json",    "Default.ANTENNA.json",
  };
  return files;
}

std::string NUILifeCycleController::DefaultRemoteFileSource(const std::string& documentName) {
  return documentName == "Default.tpr" ? std::string("Default.spr") : documentName;
}

NUILifeCycleController::NUILifeCycleController(NUILifeCycleNavigator& navigator)
    : mNavigator(navigator), mEngineEntry(NUIEngineEntry::Current()) {}

// ---- Reachability

void NUILifeCycleController::startReachabilityWatch() {
  PL::NotificationCenter::Default().AddObserver(&mNavigator.lifetimeOwner(), PL::Reachability::kChangedNotification,
                                                [this](const PL::Notification& n) { reachabilityChanged(n); });
  m_timerReachability =
      PL::Timer::Scheduled(kReachabilityTickSeconds, true, [this](PL::Timer& t) { reachabilityTimerFunc(t); });

  m_bNetworkReachable = false;
  m_bFirstTime = true;
  checkForReachability();
  getReachabilityStatus();
}

void NUILifeCycleController::checkForReachability() {
  if (hostReach) return;
  hostReach = PL::Reachability::ForHostName(PL::Settings::Current().reachabilityHost);
  if (hostReach) hostReach->StartNotifier();
}

void NUILifeCycleController::getReachabilityStatus() {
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

void NUILifeCycleController::reachabilityChanged(const PL::Notification&) {
  getReachabilityStatus();
  if (m_bFirstTime) continueInitialization();
  hostReach.Reset();
}

void NUILifeCycleController::reachabilityTimerFunc(PL::Timer&) {
  checkForReachability();
  if (m_bFirstTime) continueInitialization();
}

void NUILifeCycleController::setHttpHostResolutionStatus() {
  if (mEngineEntry.setHttpHostResolutionStatus) mEngineEntry.setHttpHostResolutionStatus(m_bNetworkReachable ? 1 : 0);
}

// ---- Engine start-up

void NUILifeCycleController::continueInitialization() {
  if (mNavigator.mainState() == EMainStateNone) return;
  m_bFirstTime = false;
  // With the photo library in use (recorded by an earlier launch), the media model and the copy-to/play-to
  // controller are made before the engine, whose player then gets its copy-to/play-to client.
  if (NUIScreenMaking* screens = mNavigator.screenMaking(); screens && AssetLibraryRequired(mNavigator))
    screens->createMediaAssetsAndC2P2Controllers();
  createAndInitializeTPEK_SDK();
  getConfigsFromSDK();
  m_bAppIsInBackGround = false;
  NUIAnalyticsRecorder* analytics = mNavigator.analyticsRecorder();
  analytics->m_bFirstFrameRendered = false;
  analytics->m_ReviewPromptFieldLogged = false;
  mNavigator.streamInfoController()->closeRttLogFile();
}

void NUILifeCycleController::createAndInitializeTPEK_SDK() {
  NUIViVavidController* viVavid = mNavigator.viVavidController();
  {
    PL::MonitorGuard g(mNavigator.eventMonitor());
    mNavigator.engineEventsController()->clearQueuesLocked();
    viVavid->clearReportQueuesLocked();
  }
  viVavid->releaseEngineObjects();
  SE::ISE_Events* events = mNavigator.renewEventHandler();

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

  NUIEngineHandles& handles = mNavigator.handles();
  SE::ISE_RuvuvIvizud* player = nullptr;
  mEngineEntry.createPlayer(&player);
  handles.mSDK_RuvuvIvizud.Attach(player);
  if (handles.mSDK_RuvuvIvizud) {
    handles.mSDK_RuvuvIvizud->SetCallback(events);
    if (AssetLibraryRequired(mNavigator)) viVavid->initC2P2Client();
    handles.mSDK_RuvuvIvizud->SE_SetProperty(kPlayerRemoteSkinProperty, CSE_SMValue(static_cast<uint32_t>(0)));
  }
  handles.mSDK_TavraBox.Reset();
  handles.mSDK_TACSession.Reset();
  handles.mSDK_RemoteControl.Reset();
  handles.mConfigService.Reset();
}

bool NUILifeCycleController::initializeRemoteControlResources() {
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

void NUILifeCycleController::fileOperationFailedWithError(int32_t) {}

void NUILifeCycleController::checkIfReplaceDefaultConfig(const std::string& version) {
  const std::string path = PL::FileManager::DocumentPath(kConfigCacheFileName);
  if (path.empty()) return;
  NUIDataArchiver& archiver = *mNavigator.handles().mDataArchiver;
  NUIMiscData& misc = *archiver.mMiscData;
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
  archiver.commitAllDataToFile();
}

void NUILifeCycleController::getConfigsFromSDK() {
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  if (!player) return;
  // Off Wi-Fi the cellular link is woken here, once the streaming start provides it; on Wi-Fi there is
  // nothing to do.
  if (SE::SE_Failed(player->InitializePlayer())) {
    // The initialising screen stays, with an error, instead of ending the program.
    SE_OSAL::SE_LogWrite("Initilization failed...");
    mNavigator.session().mViewToLaunchAtStartUp = 0;
    NUIViewManagerController* root = mNavigator.rootViewController();
    if (!root || root->IsViewLoaded()) mNavigator.doNextStepAfterLoadView();
    auto alert = PL::Make<PL::AlertView>(std::string(), PL::Bundle::Main().LocalizedString("InitializationFailedText"),
                                         nullptr, PL::Bundle::Main().LocalizedString("OKText"),
                                         std::vector<std::string>());
    alert->Show();
    return;
  }
  _teSEOfflineModeOpStatus status = SE_OFFLINE_STATUS_IN_PROGRESS;
  uint8_t flag = 0;
  const SE::SE_Result r = player->SE_GetOfflineModeOpStatus(SE_OFFLINE_OP_CONFIG, status, flag);
  if (SE::SE_Failed(r) || status != SE_OFFLINE_STATUS_DONE) {
    mNavigator.session().mViewToLaunchAtStartUp = 0;
    NUIViewManagerController* root = mNavigator.rootViewController();
    if (!root || root->IsViewLoaded()) mNavigator.doNextStepAfterLoadView();
  } else {
    mNavigator.setMainState(EMainStateInitializing);
  }
}

void NUILifeCycleController::uninitializeEngine() {
  if (mEngineStarted) mEngineEntry.uninitialize();
  mEngineStarted = false;
}

// ---- Background, foreground

void NUILifeCycleController::prepareForAppExit(bool) {
  if (m_bAppIsInBackGround) return;
  const int32_t main = mNavigator.mainState();
  if (main == EMainStateStreaming || main == EMainStateConnecting) {
    // The streaming session's timed analytics event ends here with usage analytics.
    mNavigator.stopStreamingAndDeleteStreamingViews(false, true);
  }
  NUIScreens& screens = mNavigator.screens();
  NUIEngineHandles& handles = mNavigator.handles();
  switch (main) {
    case EMainStateDirectory:
      if (screens.mDirectoryView) screens.mDirectoryView->RemoveFromSuperview();
      screens.mDirectoryView.Reset();
      break;
    case EMainStateSettings:
      if (auto* settings = dynamic_cast<NUISettingsView*>(screens.mSettingsView.Get())) {
        settings->syncDataWithoutErrorCheck();
      }
      break;
    case EMainStatePrivacyPolicy:
      if (auto* privacy =
              dynamic_cast<NUIPrivacyPolicyView*>(mNavigator.settingsController()->mPrivacyPolicyView.Get())) {
        privacy->syncData();
        PL::AnalyticsClient::SetUsageAllowed(handles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled);
        mNavigator.analyticsRecorder()->setTPEKAnalyticsCapture(
            handles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled);
      }
      break;
    case EMainStateViVavid:
      // The session with the media-capable device is closed.
      if (auto* controller = dynamic_cast<CopyToPlayToController*>(mNavigator.viVavidController()->mC2P2Controller.Get()))
        controller->updateMediaSessionStateWith(EUserBoxActionClose, controller->mCurrentMediaSessionType());
      break;
    default:
      break;
  }
  handles.mDataArchiver->commitAllDataToFile();
  m_bAppIsInBackGround = true;
  mNavigator.cleanupViewController();
}

void NUILifeCycleController::appEnteredForeground() {
  m_bAppIsInBackGround = false;
  // The sub- and transition states and every boolean flag are cleared; the main state stays.
  mNavigator.setMainState(mNavigator.mainState(), EStreamingSubStateNone, ETransitionStateNone);
  mNavigator.setBooleanState(~0u, false);
  NUIEngineHandles& handles = mNavigator.handles();
  if (handles.mDataArchiver->mMiscData->mEulaAccepted)
    getConfigsFromSDK();
  else
    mNavigator.session().mViewToLaunchAtStartUp = 2;
  if (handles.mSDK_RuvuvIvizud) handles.mSDK_RuvuvIvizud->SE_ReInitConfigServices(1);
}

bool NUILifeCycleController::allowOpenURL() const { return mNavigator.mainState() == EMainStateNone; }
