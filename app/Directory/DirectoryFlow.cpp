// The directory controller's answers: the account directory's (the first directory of a login, a refresh
// on the directory screen, the end of adding a device, an offline refresh), the directory screen's table,
// and local discovery of media-capable devices with the home screen's Vi Vavid button.
//
// Completions check the main state they are meant for, so a late answer never pulls the user back from
// another screen. Local discovery runs as a chain of one-shot timers while the user is logging in, on the
// home screen or in Vi Vavid and no media-capable device is known on the local network: 3 s after a
// finished discovery (in Vi Vavid), 5 s after one that could not start or while off Wi-Fi. Main thread
// only.
#include <cstdio>
#include <optional>
#include <string>

#include "Account/NUIAccountController.h"
#include "Account/NUIAddTavraboxView.h"
#include "Analytics/NUIAnalyticsRecorder.h"
#include "Common/UIViewHelpers.h"
#include "Directory/NUIDirectoryController.h"
#include "Directory/NUIDirectoryView.h"
#include "Home/NUINonStreamingView.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/PendingOperations.h"
#include "platform/ui/Analytics.h"

namespace {

// Local discovery: how long the player listens (ms), and the chain's delays (s).
constexpr uint32_t kDiscoveryListenMs = 1000;
constexpr double kDiscoveryRepeatSeconds = 3.0;
constexpr double kDiscoveryRetrySeconds = 5.0;

using Account = NUIAccountController;

std::string Format(const char* format, long value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void LogEvent(const std::string& event) { PL::AnalyticsClient::LogEvent(event); }

uint32_t CountOf(SE::ISE_TB_BoxListEnum* list) {
  uint32_t n = 0;
  if (!list || SE::SE_Failed(list->GetCount(n))) return 0;
  return n;
}

}  // namespace

NUIDirectoryController::~NUIDirectoryController() {
  *mLiveness = nullptr;
  if (mLanDiscoveryTimer) mLanDiscoveryTimer->Invalidate();
}

// ---- The account directory's answers

void NUIDirectoryController::tacDiretoryDownloadComplete() {
  NUIPending::Note("tacDiretoryDownloadComplete");
  mDiscoveringLanBoxes = false;
  switch (mNavigator.mainState()) {
    case EMainStateLoggingIn:
      handleDeviceListComplete();
      break;
    case EMainStateDirectory:
      handleDeviceListRefreshComplete();
      break;
    case EMainStateAddDevice:
      if (auto* form = dynamic_cast<NUIAddTavraboxView*>(mNavigator.screens().mAddTavraBoxView.Get()))
        form->handleAddTavraboxResponse(true);
      mNavigator.setMainState(EMainStateDirectory);
      populateDitrectoryViewArray();
      mNavigator.screenMaking()->createDirectoryViewWithMode(1);
      mNavigator.switchToView(mNavigator.screens().mDirectoryView.Get(), &mNavigator.screens().mAddTavraBoxView,
                              EViewTransitionFlipFromLeft, false);
      break;
    default:
      break;
  }
}

void NUIDirectoryController::handleDeviceListComplete() {
  if (mNavigator.mainState() != EMainStateLoggingIn) return;
  mNavigator.setViewToLaunchAtStartUp(5);
  switch (mNavigator.tacError()) {
    case Account::kTacSuccess:
      handlePopulatingOfTavraBoxes();
      break;
    case Account::kTacNoDevices:
      mNavigator.setBooleanState(EBooleanStateDeviceListLoaded, true);
      populateDitrectoryViewArray();
      handleNoTavrabox();
      break;
    case Account::kTacOtherFailure:
    case Account::kTacAuthenticationFailed:
    case Account::kTacServiceFailure:
    case Account::kTacNotReachable:
    case Account::kTacServiceFailure41:
    case Account::kTacServiceFailure42:
      mNavigator.accountController()->doTACLogout();
      mNavigator.accountController()->showTACDeviceListGetErrorMsg();
      break;
    default:
      break;
  }
}

void NUIDirectoryController::handleDeviceListRefreshComplete() {
  const int32_t code = mNavigator.tacError();
  const bool listed = code == Account::kTacSuccess || code == Account::kTacNoDevices;
  // A failed refresh brings no list: the screen keeps the rows it shows.
  if (listed) populateDitrectoryViewArray();
  refreshTable();
  if (listed) {
    if (code == Account::kTacNoDevices || CountOf(mNavigator.handles().mTACDirectoryList.Get()) == 0) {
      showCustomAlert(std::nullopt, std::string("TACNoTavraboxesMsg"));
      LogEvent(Format("TAC: Device List Refresh: No Tavraboxes Present (%ld)", code));
    }
  } else if (code == Account::kTacNotReachable) {
    showCustomAlert(std::string("TACNoInternetTitle"), std::string("TACNoInternetMsg"));
    LogEvent(Format("TAC: Device List Refresh: Server not available. (%ld)", code));
  } else if (Account::IsServerDown(code) || code == Account::kTacAuthenticationFailed) {
    showCustomAlert(std::string("TACServerDownTitle"), std::string("TACServerDownMsg"));
    LogEvent(Format("TAC: Device List Refresh: Server side Error (%ld)", code));
  } else {
    LogEvent(Format("TAC: Device List Refresh: default case error (%ld)", code));
  }
}

void NUIDirectoryController::refreshTable() {
  if (mNavigator.mainState() != EMainStateDirectory) return;
  auto* directory = dynamic_cast<NUIDirectoryView*>(mNavigator.screens().mDirectoryView.Get());
  if (!directory) return;
  if (auto rows = rowsForMode(directory->mMode)) directory->refreshTable(*rows);
}

std::optional<std::vector<PL::Ref<PL::Object>>> NUIDirectoryController::rowsForMode(int32_t mode) {
  switch (mode) {
    case 0:
      return mLANOnlyHazelsArray;
    case 1:
      return mTACTavraBoxItemsArray;
    case 2:
      return mNavigator.lanAndTacHazels();
    case 3:
      return mTACOnlyHazelsArray;
    default:
      return std::nullopt;
  }
}

void NUIDirectoryController::switchToAddTavraBoxView() {
  mNavigator.setMainState(EMainStateAddDevice, EStreamingSubStateNone, ETransitionStateNone);
  mNavigator.screenMaking()->createAddTavraBoxView();
  mNavigator.switchToView(mNavigator.screens().mAddTavraBoxView.Get(), &mNavigator.screens().mDirectoryView,
                          EViewTransitionSlideFromRight, false);
  showCustomAlert(std::nullopt, std::string("TACNoTavraboxesMsg"));
}

void NUIDirectoryController::offlineModeBoxListRefresh(SE::ISE_TB_BoxListEnum* list) {
  if (!list) return;
  mNavigator.adoptAccountDirectory(list);
  populateDitrectoryViewArray();
  const int32_t main = mNavigator.mainState();
  if (main == EMainStateDirectory) {
    auto* directory = dynamic_cast<NUIDirectoryView*>(mNavigator.screens().mDirectoryView.Get());
    if (!directory) return;
    // An offline refresh leaves the account's rows on screen when it brought none.
    const bool accountRows = directory->mMode == 1 || directory->mMode == 3;
    if (auto rows = rowsForMode(directory->mMode); rows && !(accountRows && rows->empty()))
      directory->refreshTable(*rows);
  } else if (main == EMainStateAddDevice) {
    if (auto* add = dynamic_cast<NUIAddTavraboxView*>(mNavigator.screens().mAddTavraBoxView.Get()))
      add->handleAddTavraboxResponse(true);
    mNavigator.setMainState(EMainStateDirectory);
    populateDitrectoryViewArray();
    mNavigator.screenMaking()->createDirectoryViewWithMode(1);
    mNavigator.switchToView(mNavigator.screens().mDirectoryView.Get(), &mNavigator.screens().mAddTavraBoxView, 0,
                            false);
  }
}

// ---- Local discovery

bool NUIDirectoryController::mayRepeatLanDiscovery() const {
  if (!mLANOnlyHazelsArray.empty()) return false;
  const int32_t main = mNavigator.mainState();
  return main == EMainStateViVavid || main == EMainStateLoggingIn ||
         (main == EMainStateHome && mNavigator.subState() == EStreamingSubStateNone);
}

void NUIDirectoryController::refreshLANDirectory() {
  if (mNavigator.analyticsRecorder()->isCurrentConnectionTypeWifi()) {
    mDiscoveringLanBoxes = true;
    SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
    if (!player) return;
    const SE::SE_Result r = player->DiscoverLocal(nullptr, kDiscoveryListenMs, 1, 1);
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

void NUIDirectoryController::startLanDiscoveryTimerWithInterval(double seconds) {
  if (mLanDiscoveryTimer) mLanDiscoveryTimer->Invalidate();
  std::shared_ptr<NUIDirectoryController*> owner = mLiveness;
  mLanDiscoveryTimer = PL::Timer::Scheduled(seconds, false, [owner](PL::Timer&) {
    if (NUIDirectoryController* c = *owner) c->discoveryTimerTriggered();
  });
}

void NUIDirectoryController::discoveryTimerTriggered() {
  mLanDiscoveryTimer.Reset();
  refreshLANDirectory();
}

void NUIDirectoryController::lanDirectoryDownloadComplete() {
  NUIPending::Note("lanDirectoryDownloadComplete");
  const int32_t main = mNavigator.mainState();
  const bool homeOrLogin =
      main == EMainStateLoggingIn || (main == EMainStateHome && mNavigator.subState() == EStreamingSubStateNone);
  if (homeOrLogin && mNavigator.screens().mNonStreamingView) {
    if (CountOf(mNavigator.handles().mLANBoxDirectoryList.Get()) > 0) populateLANDirectoryViewArray();
    const bool known = !mLANOnlyHazelsArray.empty() || !mTACOnlyHazelsArray.empty();
    if (known != mIsViVavidBtnDisplayed) {
      if (known) mNavigator.screenMaking()->prepareViVavidOnce();
      if (auto* home = dynamic_cast<NUINonStreamingView*>(mNavigator.screens().mNonStreamingView.Get()))
        home->refreshControlsAndShowViVavid(known);
      mIsViVavidBtnDisplayed = known;
    }
  }
  if (main != EMainStateViVavid) mDoLANDiscovery = false;
  mNavigator.lanDirectoryForViVavid(main == EMainStateViVavid);

  mDiscoveringLanBoxes = false;
  if (mayRepeatLanDiscovery() && mDoLANDiscovery) {
    mDiscoveringLanBoxes = true;
    startLanDiscoveryTimerWithInterval(kDiscoveryRepeatSeconds);
  }
  mDoLANDiscovery = true;
  LogEvent(Format("Discovery Completed: lanDirectoryDownloadComplete, count: %ld)",
                  static_cast<long>(mLANOnlyHazelsArray.size())));
}
