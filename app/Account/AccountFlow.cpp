// The account controller's login road and logout: logging in to the account service with the archived
// credentials (the archive record's fields; the password is never logged) and the login context and policy
// code of the settings, the login's answer with the request for the account's device directory, the login
// screen with the alert of a failure, and logging out.
//
// Every failure of the login road ends in main state 4 on a fresh login screen, logged out, with the alert
// of its code. The login's answer checks the main state it is meant for, so a late answer never pulls the
// user back from another screen. The directory's answers and local discovery are the directory
// controller's (Directory/DirectoryFlow.cpp). Main thread only.
#include <cstdio>
#include <string>

#include "Account/NUIAccountController.h"
#include "Account/NUIConnectView.h"
#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/SettingsRecords.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Directory/NUIDirectoryController.h"
#include "Streaming/NUIStreamingStartController.h"
#include "UAL/Desc.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/PendingOperations.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Settings.h"

namespace {

std::string Format(const char* format, long value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void LogEvent(const std::string& event) { PL::AnalyticsClient::LogEvent(event); }

}  // namespace

// ---- Login

void NUIAccountController::doTACLogin() {
  if (mNavigator.getBoolFlagValue(EBooleanStateDeviceListLoaded)) return;
  mNavigator.setMainState(EMainStateLoggingIn);
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  if (!archive || !archive->mTACLoginViewData) return;
  const NUITACLoginViewData& login = *archive->mTACLoginViewData;
  const PL::Settings settings = PL::Settings::Current();
  const CSE_UAL_Desc8 context(settings.tacLoginContext.c_str());
  const CSE_UAL_Desc8 policy(settings.tacLoginPolicyCode.c_str());
  const CSE_UAL_Desc8 email(login.mTACLoginName.c_str());
  const CSE_UAL_Desc8 password(login.mTACLoginPassWord.c_str());
  const bool wifi = mNavigator.usageRecording()->isCurrentConnectionTypeWifi();
  mNavigator.streamingStartActions()->connectTheNetwork(wifi);
  SE::ISE_TACSession* session = mNavigator.handles().mSDK_TACSession.Get();
  if (!session || session->SE_Login(context, policy, email, password, nullptr, nullptr) != 0)
    showTACLoginErrorMsg(kTacServiceFailure);
}

void NUIAccountController::loginCompletedWithError(int32_t code) {
  NUIPending::Note("loginCompletedWithError " + std::to_string(code));
  if (mNavigator.mainState() != EMainStateLoggingIn) return;
  if (code != kTacSuccess) {
    showTACLoginErrorMsg(code);
    return;
  }
  LogEvent(Format("TAC: Login Completed (%ld)", 0));
  mNavigator.setBooleanState(EBooleanStateLoginDone, true);
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  if (player && player->GetTavraboxDirectory(NUIDirectoryController::kAccountDirectory, nullptr, 0, 0) ==
                    NUIDirectoryController::kDirectoryRequestSent)
    return;
  if (mNavigator.mainState() == EMainStateLoggingIn) showTACLoginErrorMsg(kTacServiceFailure);
}

void NUIAccountController::showTACLoginErrorMsg(int32_t code) {
  mNavigator.setMainState(EMainStateLoginScreen);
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

void NUIAccountController::showTACDeviceListGetErrorMsg() {
  mNavigator.setMainState(EMainStateLoginScreen);
  createAndSwitchToTACLoginView();
  const int32_t code = mNavigator.session().mTacError;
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

void NUIAccountController::createAndSwitchToTACLoginView() {
  PL::Ref<PL::View>& login = mNavigator.screens().mTACLoginView;
  removeSuperViewAndRelease(login);
  if (!UIIsStringValid(PL::Bundle::Main().LocalizedString("TACLoginViewStaticText"))) return;
  createTACLoginView();
  if (!login) return;
  mNavigator.switchToView(login.Get(), &mNavigator.screens().mConnectView, EViewTransitionFlipFromLeft, false);
}

// ---- Logout

void NUIAccountController::doTACLogout() {
  if (SE::ISE_TACSession* session = mNavigator.handles().mSDK_TACSession.Get()) session->SE_Logout();
  mNavigator.setBooleanState(EBooleanStateLoginDone | EBooleanStateDeviceListLoaded, false);
  mNavigator.directoryActions()->forgetDeviceLists();
}
