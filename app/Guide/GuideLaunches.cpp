// The guide controller's launches: the guide opened from the directory, from the home screen and after the
// launch's connection (the full guide with the user's favourites downloaded first, or the blank guide), and
// the guide-only configuration load the directory screen starts. Each keeps the order of states, screens,
// requests and alerts it had when it was the view manager's. Main thread only.
#include <optional>
#include <string>

#include "Account/NUIAccountController.h"
#include "Account/NUIConnectView.h"
#include "Analytics/NUIAnalyticsRecorder.h"
#include "Analytics/NUIReporterCount.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/NUIEPGData.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Directory/NUIDirectoryController.h"
#include "Guide/NUIEPGView.h"
#include "Guide/NUIFavoritesController.h"
#include "Guide/NUIGuideController.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Application.h"

namespace {

// The usage counter of guide launches.
constexpr size_t kGuideLaunchCounter = 9;
// The guide screen's modes: the full guide, and the blank one of an account without a line-up.
constexpr int32_t kFullGuide = 0;
constexpr int32_t kBlankGuide = 1;

// "by orientation a/b": a while the status bar is landscape-left, b otherwise.
int32_t GuideTransitionByOrientation(int32_t landscapeLeft, int32_t other) {
  return PL::Application::Shared().StatusBarOrientation() == PL::Orientation::LandscapeLeft ? landscapeLeft : other;
}

void ShowGuideDownloadFailed() { showCustomAlert(std::nullopt, std::string("UserFavDownloadErrorForEPG")); }

// The transition state alone (the main and sub-states stay).
void SetTransitionState(NUIGuideNavigator& navigator, int32_t transition) {
  navigator.setMainState(navigator.mainState(), navigator.subState(), transition);
}

// A new guide screen of the mode in the guide's slot (the old one leaves the screen first), with the guide
// controller as its delegate and the archived guide data.
PL::View* MakeGuideScreen(NUIGuideNavigator& navigator, NUIGuideController& delegate, int32_t mode) {
  PL::Ref<PL::View>& slot = navigator.screens().mEPGView;
  removeSuperViewAndRelease(slot);
  slot = PL::Make<NUIEPGView>(&delegate, mode, navigator.handles().mDataArchiver->mEPGData.Get(), nullptr);
  return slot.Get();
}

// The guide launch counted, only while usage counting is allowed.
void CountGuideLaunch(NUIGuideNavigator& navigator) {
  NUIReporterCount* counter = navigator.usageRecording()->allowedUsageCounter();
  if (counter && kGuideLaunchCounter < NUIReporterCount::kCounterCount) ++counter->mIntPropArray[kGuideLaunchCounter];
}

// The favourites download a new guide screen needs could not start: the alert, and the home screen in the
// guide's place.
void HomeAfterFailedDownload(NUIGuideNavigator& navigator) {
  ShowGuideDownloadFailed();
  NUIScreens& screens = navigator.screens();
  navigator.setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  navigator.screenMaking()->createNonStreamingView();
  navigator.switchToView(screens.mNonStreamingView.Get(), &screens.mEPGView, EViewTransitionFlipFromRight, false);
}

}  // namespace

void NUIGuideController::launchGuideFromDirectory() {
  NUIScreens& screens = mNavigator.screens();
  mNavigator.setMainState(EMainStateGuide, EStreamingSubStateNone, mNavigator.transitionState());
  PL::View* guide = MakeGuideScreen(mNavigator, *this, kFullGuide);
  mNavigator.switchToView(guide, &screens.mDirectoryView, EViewTransitionFlipFromLeft, false);
  CountGuideLaunch(mNavigator);
  SetTransitionState(mNavigator, ETransitionStateGuideFavoritesDownload);
  if (mNavigator.favoritesActions()->downloadFavList(true)) {
    mNavigator.showFirstTimeEPGLaunchTipMessage();
    return;
  }
  HomeAfterFailedDownload(mNavigator);
}

void NUIGuideController::launchGuideFromHome() {
  NUIScreens& screens = mNavigator.screens();
  removeSuperViewAndRelease(screens.mEPGView);
  const bool hasLineUp = UIIsStringValid(mNavigator.handles().mDataArchiver->mEPGData->mLineUpId);
  if (hasLineUp) {
    SetTransitionState(mNavigator, ETransitionStateGuideFavoritesDownload);
    if (!mNavigator.favoritesActions()->downloadFavList(true)) {
      ShowGuideDownloadFailed();
      SetTransitionState(mNavigator, ETransitionStateNone);
      return;
    }
  }
  screens.mEPGView = PL::Make<NUIEPGView>(this, hasLineUp ? kFullGuide : kBlankGuide,
                                          mNavigator.handles().mDataArchiver->mEPGData.Get(), nullptr);
  mNavigator.setMainState(EMainStateGuide, EStreamingSubStateNone, mNavigator.transitionState());
  mNavigator.switchToView(screens.mEPGView.Get(), &screens.mNonStreamingView, GuideTransitionByOrientation(0, 1),
                          false);
  CountGuideLaunch(mNavigator);
  mNavigator.showFirstTimeEPGLaunchTipMessage();
}

void NUIGuideController::startGuideConfigLoad() {
  NUIScreens& screens = mNavigator.screens();
  mNavigator.setMainState(EMainStateGuideConfigLoad);
  SetTransitionState(mNavigator, ETransitionStateGuideConfigLoad);
  removeSuperViewAndRelease(screens.mConnectView);
  mNavigator.accountActions()->ensureConnectView("ConnectViewLoadConfigText");
  mNavigator.switchToView(screens.mConnectView.Get(), &screens.mDirectoryView, EViewTransitionFlipFromLeft, false);
  NUIDirectoryActions* directory = mNavigator.directoryActions();
  if (!directory->startloadConfig(directory->getLastConnectedBoxIndex())) directory->handleLoadConfigError();
}

void NUIGuideController::launchEPGScreen() {
  mNavigator.setMainState(EMainStateGuide);
  mNavigator.setSubState(EStreamingSubStateNone);
  PL::View* guide = MakeGuideScreen(mNavigator, *this, kFullGuide);
  mNavigator.switchToView(guide, mNavigator.connectViewLeaving(), EViewTransitionFlipFromLeft, false);
  CountGuideLaunch(mNavigator);
  SetTransitionState(mNavigator, ETransitionStateGuideFavoritesDownload);
  if (mNavigator.favoritesActions()->downloadFavList(true)) {
    mNavigator.handleCommand(ELaunchEPGCmd, nullptr);
    return;
  }
  HomeAfterFailedDownload(mNavigator);
}

void NUIGuideController::launchBlankEPGScreen() {
  mNavigator.setMainState(EMainStateGuide, EStreamingSubStateNone, ETransitionStateNone);
  PL::View* guide = MakeGuideScreen(mNavigator, *this, kBlankGuide);
  mNavigator.switchToView(guide, mNavigator.connectViewLeaving(), EViewTransitionFlipFromLeft, false);
  CountGuideLaunch(mNavigator);
}
