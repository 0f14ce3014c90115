// The view manager's account category: logging in to the account service, the account's device directory
// (first download, the refresh's answer, the table of the directory screen; the refresh request is the
// directory controller's), local discovery of media-capable devices with the Vi Vavid button decision, and
// logging out.
//
// The login runs with the archived credentials (the archive record's fields; the password is never logged)
// and the login context and policy code of the settings. Every failure of the login road ends in main state
// 4 on a fresh login screen, logged out, with the alert of its code. Completions check the main state they
// are meant for, so a late answer never pulls the user back from another screen.
//
// Local discovery runs as a chain of one-shot timers while the user is logging in, on the home screen or in
// Vi Vavid and no media-capable device is known on the local network: 3 s after a finished discovery, 5 s
// after one that could not start or while off Wi-Fi. Main thread only.
//
// The guide operations the account commands also reach (favourites download, guide-only configuration load,
// the account-change reset) belong to the guide controller (GuideCategory.cpp).
#include <cstdio>
#include <string>

#include "Account/NUIAddTavraboxView.h"
#include "Account/NUIConnectView.h"
#include "Account/NUITACLoginView.h"
#include "Archive/SettingsRecords.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Directory/NUIDirectoryView.h"
#include "Directory/NUITavraBoxItem.h"
#include "Home/NUINonStreamingView.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Settings.h"

namespace {

// The account result codes the reactions tell apart.
constexpr int32_t kTacSuccess = 0;
constexpr int32_t kTacOtherFailure = 1;
constexpr int32_t kTacAuthenticationFailed = 35;
constexpr int32_t kTacNoDevices = 36;
constexpr int32_t kTacServiceFailure = 39;
constexpr int32_t kTacNotReachable = 40;
constexpr int32_t kTacServiceFailure41 = 41;
constexpr int32_t kTacServiceFailure42 = 42;

// Local discovery: how long the player listens (ms), and the chain's delays (s).
constexpr uint32_t kDiscoveryListenMs = 1000;
constexpr double kDiscoveryRepeatSeconds = 3.0;
constexpr double kDiscoveryRetrySeconds = 5.0;

// Groups codes 1, 39, 41 and 42, which share the server-down alert. 35 and 40 are left out on
// purpose: callers test them in their own branches, so adding either here would hide those
// branches.
bool IsServerDown(int32_t code) {
  return code == kTacOtherFailure || code == kTacServiceFailure || code == kTacServiceFailure41 ||
         code == kTacServiceFailure42;
}

// The format must hold exactly one %ld, because the single argument is passed as a long. Text
// beyond 159 characters is cut by snprintf, which still ends it with a zero.
std::string Format(const char* format, long value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void LogEvent(const std::string& event) { PL::AnalyticsClient::LogEvent(event); }

// A null list and a failed GetCount both count as 0, so callers can't tell "no list" from "empty
// list" and treat them alike.
uint32_t CountOf(SE::ISE_TB_BoxListEnum* list) {
  uint32_t n = 0;
  if (!list || SE::SE_Failed(list->GetCount(n))) return 0;
  return n;
}

}  // namespace

// ---- Login

void NUIViewManager::doTACLogin() {
  if (getBoolFlagValue(EBooleanStateDeviceListLoaded)) return;
  // The state is set before the request goes out, because loginCompletedWithError drops a
  // completion that arrives in another main state.
  setMainState(EMainStateLoggingIn);
  if (!mDataArchiver || !mDataArchiver->mTACLoginViewData) return;
  const NUITACLoginViewData& login = *mDataArchiver->mTACLoginViewData;
  // Kept in a named local so that the strings behind the c_str() pointers outlive the SE_Login
  // call; a temporary would be gone at the end of its own statement.
  const PL::Settings settings = PL::Settings::Current();
  const CSE_UAL_Desc8 context(settings.tacLoginContext.c_str());
  const CSE_UAL_Desc8 policy(settings.tacLoginPolicyCode.c_str());
  const CSE_UAL_Desc8 email(login.mTACLoginName.c_str());
  const CSE_UAL_Desc8 password(login.mTACLoginPassWord.c_str());
  mStreamingStart->connectTheNetwork(mAnalytics->isCurrentConnectionTypeWifi());
  // The session test comes first and short-circuits, so a missing session and a login refused on
  // the spot take the same path: code 39, which IsServerDown accepts, giving the server-down
  // alert. When the call returns 0, the outcome is handled in loginCompletedWithError.
  if (!mSDK_TACSession || mSDK_TACSession->SE_Login(context, policy, email, password, nullptr, nullptr) != 0)
    showTACLoginErrorMsg(kTacServiceFailure);
}

void NUIViewManager::loginCompletedWithError(int32_t code) {
  NUIPending::Note("loginCompletedWithError " + std::to_string(code));
  if (mStage->mMainState != EMainStateLoggingIn) return;
  if (code != kTacSuccess) {
    showTACLoginErrorMsg(code);
    return;
  }
  LogEvent(Format("TAC: Login Completed (%ld)", 0));
  setBooleanState(EBooleanStateLoginDone, true);
  // A successful login leads straight to the account directory request. Once that is sent, the
  // road continues in tacDiretoryDownloadComplete, which picks handleDeviceListComplete because
  // the main state is still logging in.
  if (mSDK_RuvuvIvizud && mSDK_RuvuvIvizud->GetTavraboxDirectory(NUIDirectoryController::kAccountDirectory, nullptr, 0,
                                                                  0) == NUIDirectoryController::kDirectoryRequestSent)
    return;
  // Reached when the directory request could not be sent. The state is tested again after the
  // call, so the error screen appears only if the user is still logging in.
  if (mStage->mMainState == EMainStateLoggingIn) showTACLoginErrorMsg(kTacServiceFailure);
}

// Leaves the logging-in state before anything else, so a login completion arriving from here on is
// dropped by its state check. The alert comes last, after the login screen is in place. For
// example, code 41 gives the server-down alert, 35 the invalid user name alert and 40 the
// no-internet alert.
void NUIViewManager::showTACLoginErrorMsg(int32_t code) {
  setMainState(EMainStateLoginScreen);
  doTACLogout();
  createAndSwitchToTACLoginView();
  if (IsServerDown(code)) {
    showCustomAlert(std::string("TACServerDownTitle"), std::string("TACServerDownMsg"));
    LogEvent(Format("TAC Login: Server Side Error (%ld)", code));
  } else if (code == kTacAuthenticationFailed) {
    showCustomAlert(std::string("TACLoginInvalidUserNameTitle"), std::string("TACLoginInvalidUserNameMsg"));
    LogEvent(Format("TAC Login: Authentication failed (%ld)", code));
  } else if (code == kTacNotReachable) {
    showCustomAlert(std::string("TACNoInternetTitle"), std::string("TACNoInternetMsg"));
    LogEvent(Format("TAC Login: Server not available.(%ld)", code));
  } else {
    LogEvent("");
  }
}

// Counterpart of showTACLoginErrorMsg for a failed first directory download. It takes its code
// from mTacError instead of a parameter and does not log out itself: handleDeviceListComplete
// calls doTACLogout just before.
void NUIViewManager::showTACDeviceListGetErrorMsg() {
  setMainState(EMainStateLoginScreen);
  createAndSwitchToTACLoginView();
  const int32_t code = mTacError;
  if (IsServerDown(code)) {
    showCustomAlert(std::string("TACServerDownTitle"), std::string("TACServerDownMsg"));
    LogEvent(Format("TAC: Login Error:Server Side Error (%ld)", code));
  } else if (code == kTacNotReachable) {
    showCustomAlert(std::string("TACNoInternetTitle"), std::string("TACNoInternetMsg"));
    LogEvent(Format("TAC: Login Error:Server Not Available (%ld)", code));
  } else {
    LogEvent("");
  }
}

void NUIViewManager::createAndSwitchToTACLoginView() {
  // The old login view is released first, so each visit starts from a newly created one. If the
  // static text is missing or creation yields no view, the method returns without switching, and
  // the current view stays.
  removeSuperViewAndRelease(mTACLoginView);
  if (!UIIsStringValid(PL::Bundle::Main().LocalizedString("TACLoginViewStaticText"))) return;
  createTACLoginView();
  if (!mTACLoginView) return;
  switchToView(mTACLoginView.Get(), &mConnectView, EViewTransitionFlipFromLeft, false);
}

// ---- Directory

void NUIViewManager::tacDiretoryDownloadComplete() {
  NUIPending::Note("tacDiretoryDownloadComplete");
  mDiscoveringLanBoxes = false;
  // One completion serves three requests, and the main state tells which: first download after
  // login, refresh on the directory screen, or a device being added. In other states the answer
  // changes no screen.
  switch (mStage->mMainState) {
    case EMainStateLoggingIn:
      handleDeviceListComplete();
      break;
    case EMainStateDirectory:
      handleDeviceListRefreshComplete();
      break;
    case EMainStateAddDevice:
      // The cast gives null if the view is gone or of another type; the form is then skipped, but
      // the change to the directory screen still happens. The directory rows are filled before the
      // view that shows them is created.
      if (auto* form = dynamic_cast<NUIAddTavraboxView*>(mAddTavraBoxView.Get())) form->handleAddTavraboxResponse(true);
      setMainState(EMainStateDirectory);
      mDirectory->populateDitrectoryViewArray();
      createDirectoryViewWithMode(1);
      switchToView(mDirectoryView.Get(), &mAddTavraBoxView, EViewTransitionFlipFromLeft, false);
      break;
    default:
      break;
  }
}

void NUIViewManager::handleDeviceListComplete() {
  if (mStage->mMainState != EMainStateLoggingIn) return;
  mViewToLaunchAtStartUp = 5;
  switch (mTacError) {
    case kTacSuccess:
      mDirectory->handlePopulatingOfTavraBoxes();
      break;
    // An account without devices is a completed download, not a failure: the loaded flag is set,
    // so doTACLogin returns at once until doTACLogout clears it.
    case kTacNoDevices:
      setBooleanState(EBooleanStateDeviceListLoaded, true);
      mDirectory->populateDitrectoryViewArray();
      mDirectory->handleNoTavrabox();
      break;
    case kTacOtherFailure:
    case kTacAuthenticationFailed:
    case kTacServiceFailure:
    case kTacNotReachable:
    case kTacServiceFailure41:
    case kTacServiceFailure42:
      // The logout belongs here because showTACDeviceListGetErrorMsg only changes the screen and
      // shows the alert.
      doTACLogout();
      showTACDeviceListGetErrorMsg();
      break;
    default:
      break;
  }
}

void NUIViewManager::handleDeviceListRefreshComplete() {
  const int32_t code = mTacError;
  // A failed refresh brings no list: the screen keeps the rows it shows.
  if (code == kTacSuccess || code == kTacNoDevices) mDirectory->populateDitrectoryViewArray();
  refreshTable();
  if (code == kTacSuccess || code == kTacNoDevices) {
    // Success with a null or empty list is treated like code 36: both show the no-devices alert.
    if (code == kTacNoDevices || CountOf(mTACDirectoryList.Get()) == 0) {
      showCustomAlert(std::nullopt, std::string("TACNoTavraboxesMsg"));
      LogEvent(Format("TAC: Device List Refresh: No Tavraboxes Present (%ld)", code));
    }
  } else if (code == kTacNotReachable) {
    showCustomAlert(std::string("TACNoInternetTitle"), std::string("TACNoInternetMsg"));
    // Unlike at login, 35 shares the server-down alert here, and the user stays on the directory
    // screen.
    LogEvent(Format("TAC: Device List Refresh: Server not available. (%ld)", code));
  } else if (IsServerDown(code) || code == kTacAuthenticationFailed) {
    showCustomAlert(std::string("TACServerDownTitle"), std::string("TACServerDownMsg"));
    LogEvent(Format("TAC: Device List Refresh: Server side Error (%ld)", code));
  } else {
    LogEvent(Format("TAC: Device List Refresh: default case error (%ld)", code));
  }
}

void NUIViewManager::refreshTable() {
  // The table is refilled only while its screen is the current one; the rows come from the array
  // that matches the view's mode.
  if (mStage->mMainState != EMainStateDirectory) return;
  auto* directory = dynamic_cast<NUIDirectoryView*>(mDirectoryView.Get());
  if (!directory) return;
  switch (directory->mMode) {
    case 0:
      directory->refreshTable(mDirectory->mLANOnlyHazelsArray);
      break;
    case 1:
      directory->refreshTable(mDirectory->mTACTavraBoxItemsArray);
      break;
    case 2:
      // The combined array is rebuilt right before use, while the other modes hand over the
      // directory controller's arrays as they are.
      createLANAndTACHazelsArray();
      directory->refreshTable(mLANAndTACHazelsArray);
      break;
    case 3:
      directory->refreshTable(mDirectory->mTACOnlyHazelsArray);
      break;
    default:
      break;
  }
}

void NUIViewManager::switchToAddTavraBoxView() {
  // This state must be set for the add-device branch of tacDiretoryDownloadComplete to run when
  // the directory answer arrives.
  setMainState(EMainStateAddDevice, EStreamingSubStateNone, ETransitionStateNone);
  createAddTavraBoxView();
  switchToView(mAddTavraBoxView.Get(), &mDirectoryView, EViewTransitionSlideFromRight, false);
  showCustomAlert(std::nullopt, std::string("TACNoTavraboxesMsg"));
}

// ---- Local discovery

bool NUIViewManager::mayRepeatLanDiscovery() const {
  // One known local device is enough to end the chain. With none known, the home screen counts
  // only in its plain sub-state, so discovery does not repeat during its other sub-states.
  if (!mDirectory->mLANOnlyHazelsArray.empty()) return false;
  const int32_t main = mStage->mMainState;
  return main == EMainStateViVavid || main == EMainStateLoggingIn ||
         (main == EMainStateHome && mStage->mSubState == EStreamingSubStateNone);
}

void NUIViewManager::refreshLANDirectory() {
  if (mAnalytics->isCurrentConnectionTypeWifi()) {
    mDiscoveringLanBoxes = true;
    if (!mSDK_RuvuvIvizud) return;
    const SE::SE_Result r = mSDK_RuvuvIvizud->DiscoverLocal(nullptr, kDiscoveryListenMs, 1, 1);
    // A discovery that failed to start is retried from here after 5 s, provided
    // mayRepeatLanDiscovery still agrees.
    if (SE::SE_Failed(r)) {
      mDiscoveringLanBoxes = false;
      if (mayRepeatLanDiscovery()) startLanDiscoveryTimerWithInterval(kDiscoveryRetrySeconds);
    }
    LogEvent(Format("Discovery: Fired LAN Discovery, error: %ld)", r));
    return;
  }
  mDiscoveringLanBoxes = false;
  if (mayRepeatLanDiscovery()) startLanDiscoveryTimerWithInterval(kDiscoveryRetrySeconds);
}

void NUIViewManager::startLanDiscoveryTimerWithInterval(double seconds) {
  // A pending timer is cancelled before a new one replaces it, so at most one discovery is waiting
  // however often this is called.
  if (mLanDiscoveryTimer) mLanDiscoveryTimer->Invalidate();
  // The timer holds the shared owner slot instead of this. The slot is read when the timer fires,
  // and a null there makes the callback do nothing.
  std::shared_ptr<NUIViewManager*> owner = mStreamingLiveness.owner;
  mLanDiscoveryTimer = PL::Timer::Scheduled(seconds, false, [owner](PL::Timer&) {
    if (NUIViewManager* vm = *owner) vm->discoveryTimerTriggered();
  });
}

void NUIViewManager::discoveryTimerTriggered() {
  // Cleared before the refresh, because refreshLANDirectory may store a new timer in the same
  // member; clearing afterwards would drop that one.
  mLanDiscoveryTimer.Reset();
  refreshLANDirectory();
}

void NUIViewManager::lanDirectoryDownloadComplete() {
  NUIPending::Note("lanDirectoryDownloadComplete");
  const int32_t main = mStage->mMainState;
  const bool homeOrLogin = main == EMainStateLoggingIn || (main == EMainStateHome && mStage->mSubState == 0);
  if (homeOrLogin && mNonStreamingView) {
    // An empty answer leaves the local array as it was instead of refilling it.
    if (CountOf(mLANBoxDirectoryList.Get()) > 0) mDirectory->populateLANDirectoryViewArray();
    const bool known = !mDirectory->mLANOnlyHazelsArray.empty() || !mDirectory->mTACOnlyHazelsArray.empty();
    // The button is touched only when its state changes. With one device found and the button
    // hidden, it is prepared and shown; a second answer with the same device changes nothing.
    if (known != mIsViVavidBtnDisplayed) {
      if (known) prepareViVavidOnce();
      if (auto* home = dynamic_cast<NUINonStreamingView*>(mNonStreamingView.Get())) home->refreshControlsAndShowViVavid(known);
      mIsViVavidBtnDisplayed = known;
    }
  }
  if (main != EMainStateViVavid) mDoLANDiscovery = false;

  auto* controller = dynamic_cast<CopyToPlayToController*>(mViVavid->mC2P2Controller.Get());
  // Evaluated when called, not here, so each branch below sees the state of that moment. The
  // controller and archive record are tested for null before either is read.
  auto autoCopyWaiting = [&] {
    if (!controller || !mDataArchiver->mPrevAutoCopyToData) return false;
    const int64_t last = mDataArchiver->mPrevAutoCopyToData->mLastAutoCopyToState;
    return controller->mCurrentMediaSessionType() == 2 && (last == 0 || last == 1) &&
           controller->mModelCreationComplete();
  };
  if (main != EMainStateViVavid) {
    if (autoCopyWaiting()) {
      mViVavid->mViVavidC2P2DiscoveryData = nullptr;
      mDirectory->populateLANDirectoryViewArray();
      mViVavid->handleViVavidDiscoveryWithNewList();
    }
  } else {
    mDirectory->populateLANDirectoryViewArray();
    if (mViVavid->mStartAutoCopyTo) {
      if (autoCopyWaiting()) mViVavid->handleViVavidDiscoveryWithNewList();
      // Cleared whether or not the copy was waiting, so a start request is used up by the first
      // discovery answer in Vi Vavid.
      mViVavid->mStartAutoCopyTo = false;
    }
  }

  mDiscoveringLanBoxes = false;
  if (mayRepeatLanDiscovery() && mDoLANDiscovery) {
    mDiscoveringLanBoxes = true;
    startLanDiscoveryTimerWithInterval(kDiscoveryRepeatSeconds);
  }
  mDoLANDiscovery = true;
  LogEvent(Format("Discovery Completed: lanDirectoryDownloadComplete, count: %ld)",
                  static_cast<long>(mDirectory->mLANOnlyHazelsArray.size())));
}

// ---- Logout

void NUIViewManager::doTACLogout() {
  if (mSDK_TACSession) mSDK_TACSession->SE_Logout();
  // Clears both flags in one call; with the loaded flag down, doTACLogin can run again.
  setBooleanState(EBooleanStateLoginDone | EBooleanStateDeviceListLoaded, false);
  {
    // The lock covers only the two list references and is released before the item arrays are
    // emptied.
    PL::MonitorGuard g(mMonitor);
    mTACDirectoryList.Reset();
    mLANBoxDirectoryList.Reset();
  }
  mAllTavraBoxItemsArray.clear();
  mDirectory->mTACTavraBoxItemsArray.clear();
  mDirectory->mTACOnlyHazelsArray.clear();
  // With this array empty, the first test of mayRepeatLanDiscovery passes again, so discovery may
  // resume for the next login.
  mDirectory->mLANOnlyHazelsArray.clear();
  mLANAndTACHazelsArray.clear();
}
