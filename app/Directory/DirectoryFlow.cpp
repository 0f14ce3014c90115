// The directory controller's answers: the account directory's (the first directory of a login, a refresh
// on the directory screen, the end of adding a device, an offline refresh) and the directory screen's table
// (local discovery is the directory's local-network part's, NUILanDevices.cpp).
//
// Completions check the main state they are meant for, so a late answer never pulls the user back from
// another screen. Main thread only.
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

using Account = NUIAccountController;

// The format must hold exactly one %ld. Text beyond 159 characters is cut off.
std::string Format(const char* format, long value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void LogEvent(const std::string& event) { PL::AnalyticsClient::LogEvent(event); }

// A missing list or a failed count gives 0, so callers treat an unreadable list like an empty one.
uint32_t CountOf(SE::ISE_TB_BoxListEnum* list) {
  uint32_t n = 0;
  if (!list || SE::SE_Failed(list->GetCount(n))) return 0;
  return n;
}

}  // namespace

// ---- The account directory's answers

void NUIDirectoryController::tacDiretoryDownloadComplete() {
  // The main state tells which request this answer belongs to. In a state not listed, no screen
  // changes.
  NUIPending::Note("tacDiretoryDownloadComplete");
  mLan.mDiscoveringLanBoxes = false;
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
      // The form gets its answer first; then the state and the rows are brought up to date before
      // the directory view is made. Mode 1 shows the account's rows (see rowsForMode).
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
  // Set before the result is examined, so it holds for a failed login too.
  mNavigator.session().mViewToLaunchAtStartUp = 5;
  switch (mNavigator.session().mTacError) {
    case Account::kTacSuccess:
      handlePopulatingOfTavraBoxes();
      break;
    // An account without devices is a valid answer: the list counts as loaded and the rows are
    // rebuilt before the empty case is handled.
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
      // These failures end the login: the account is logged out, then the message is shown.
      mNavigator.accountActions()->doTACLogout();
      mNavigator.accountActions()->showTACDeviceListGetErrorMsg();
      break;
    default:
      break;
  }
}

void NUIDirectoryController::handleDeviceListRefreshComplete() {
  const int32_t code = mNavigator.session().mTacError;
  const bool listed = code == Account::kTacSuccess || code == Account::kTacNoDevices;
  // A failed refresh brings no list: the screen keeps the rows it shows.
  if (listed) populateDitrectoryViewArray();
  // Runs after a failure too, and then redraws from the arrays left unchanged above.
  refreshTable();
  if (listed) {
    // The account can be empty in two ways: the service says so by code, or it reports success
    // with a list of 0 entries. Both give the same alert, and the logged code tells them apart.
    if (code == Account::kTacNoDevices || CountOf(mNavigator.handles().mTACDirectoryList.Get()) == 0) {
      showCustomAlert(std::nullopt, std::string("TACNoTavraboxesMsg"));
      LogEvent(Format("TAC: Device List Refresh: No Tavraboxes Present (%ld)", code));
    }
  } else if (code == Account::kTacNotReachable) {
    // Tested before the server errors, so an unreachable service gets its own message.
    showCustomAlert(std::string("TACNoInternetTitle"), std::string("TACNoInternetMsg"));
    LogEvent(Format("TAC: Device List Refresh: Server not available. (%ld)", code));
  } else if (Account::IsServerDown(code) || code == Account::kTacAuthenticationFailed) {
    showCustomAlert(std::string("TACServerDownTitle"), std::string("TACServerDownMsg"));
    LogEvent(Format("TAC: Device List Refresh: Server side Error (%ld)", code));
  } else {
    // Other codes are logged without an alert.
    LogEvent(Format("TAC: Device List Refresh: default case error (%ld)", code));
  }
}

// Redraws in the mode the screen is in. Without a directory view, or with an unknown mode, the
// table is left alone.
void NUIDirectoryController::refreshTable() {
  if (mNavigator.mainState() != EMainStateDirectory) return;
  auto* directory = dynamic_cast<NUIDirectoryView*>(mNavigator.screens().mDirectoryView.Get());
  if (!directory) return;
  if (auto rows = rowsForMode(directory->mMode)) directory->refreshTable(*rows);
}

// Gives a copy of the row array for a directory mode: 0 local network, 1 the account, 2 both
// merged, 3 the account's rows with mIsHazel set. An empty array is a real result that can clear
// the table, while nullopt means that the mode is unknown.
std::optional<std::vector<PL::Ref<PL::Object>>> NUIDirectoryController::rowsForMode(int32_t mode) {
  switch (mode) {
    case 0:
      return mLan.mLANOnlyHazelsArray;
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

// The state is set before the screen is made, because completions go by it to find their screen.
// The alert comes last, after the switch to the new view.
void NUIDirectoryController::switchToAddTavraBoxView() {
  mNavigator.setMainState(EMainStateAddDevice, EStreamingSubStateNone, ETransitionStateNone);
  mNavigator.screenMaking()->createAddTavraBoxView();
  mNavigator.switchToView(mNavigator.screens().mAddTavraBoxView.Get(), &mNavigator.screens().mDirectoryView,
                          EViewTransitionSlideFromRight, false);
  showCustomAlert(std::nullopt, std::string("TACNoTavraboxesMsg"));
}

void NUIDirectoryController::offlineModeBoxListRefresh(SE::ISE_TB_BoxListEnum* list) {
  if (!list) return;
  // The new list is adopted before the rows are rebuilt. A null list has already returned, so it
  // cannot replace the present one.
  mLaunch.adoptAccountDirectory(list);
  populateDitrectoryViewArray();
  const int32_t main = mNavigator.mainState();
  if (main == EMainStateDirectory) {
    auto* directory = dynamic_cast<NUIDirectoryView*>(mNavigator.screens().mDirectoryView.Get());
    if (!directory) return;
    // An offline refresh leaves the account's rows on screen when it brought none.
    const bool accountRows = directory->mMode == 1 || directory->mMode == 3;
    // In mode 1 or 3 an empty array leaves the table as it is; in mode 0 or 2 it is still passed
    // on and empties the table.
    if (auto rows = rowsForMode(directory->mMode); rows && !(accountRows && rows->empty()))
      directory->refreshTable(*rows);
  } else if (main == EMainStateAddDevice) {
    // While a device is being added, the offline list ends that form as a successful answer would,
    // and the user lands on the account's rows.
    if (auto* add = dynamic_cast<NUIAddTavraboxView*>(mNavigator.screens().mAddTavraBoxView.Get()))
      add->handleAddTavraboxResponse(true);
    mNavigator.setMainState(EMainStateDirectory);
    populateDitrectoryViewArray();
    mNavigator.screenMaking()->createDirectoryViewWithMode(1);
    mNavigator.switchToView(mNavigator.screens().mDirectoryView.Get(), &mNavigator.screens().mAddTavraBoxView, 0,
                            false);
  }
}
