// The settings controller: its life and its commands, one table row each (see NUISettingsController.h).
//
// Each command changes the interface state, makes the new screen (the old one in that field is taken off
// the screen and released first) and switches to it. The commands that leave a screen where the user may
// have changed a setting write the archive first (log out, back, privacy return, the launch-preference and
// video-quality returns, both answers to the terms of use); the home channel's set without a text changes
// nothing. Refusing the terms ends the program through the application's terminate hook, with status 0.
#include "Settings/NUISettingsController.h"

#include "Account/NUIAccountController.h"
#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIConfigServiceData.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/SettingsRecords.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIGuideController.h"
#include "Settings/NUIEulaView.h"
#include "Settings/NUIHelpView.h"
#include "Settings/NUIHomeChannelView.h"
#include "Settings/NUILaunchPreferenceScreen.h"
#include "Settings/NUIPrivacyPolicyView.h"
#include "Settings/NUIVideoQualityScreen.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUILifeCycleController.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"

namespace {

// "by orientation a/b": a in landscape-left, b otherwise.
int32_t ByOrientation(int32_t landscapeLeft, int32_t other) {
  return PL::Application::Shared().StatusBarOrientation() == PL::Orientation::LandscapeLeft ? landscapeLeft : other;
}

using SettingsControllerTable = NUICommandTable<NUISettingsController>;
// Dispatch finds a command's row here and calls the member named in it. The first template
// argument is the type of the command's data: void for rows without any, const std::string for the
// home channel's text. A handler shared by two rows takes the command number to tell them apart,
// as the video-quality and sub-screen return handlers do.
constexpr SettingsControllerTable::Row kSettingsControllerCommands[] = {
    // ---- Settings screen
    SettingsControllerTable::Command<void, &NUISettingsController::handleSettingsViewVideoQualityCmd>(
        ESettingsViewCellularQualityCmd),
    SettingsControllerTable::Command<void, &NUISettingsController::handleSettingsViewVideoQualityCmd>(
        ESettingsViewWifiQualityCmd),
    SettingsControllerTable::Command<void, &NUISettingsController::handleSettingsViewLogoutCmd>(ESettingsViewLogoutCmd),
    SettingsControllerTable::Command<void, &NUISettingsController::handleSettingsViewBackCmd>(ESettingsViewBackCmd),
    SettingsControllerTable::Command<void, &NUISettingsController::handleSettingsViewLaunchPreferenceCmd>(
        ESettingsViewLaunchPreferenceCmd),
    SettingsControllerTable::Command<void, &NUISettingsController::handleSettingsViewHomeChannelCmd>(
        ESettingsViewHomeChannelCmd),
    SettingsControllerTable::Command<void, &NUISettingsController::handleSettingsViewPrivacyPolicyCmd>(
        ESettingsViewPrivacyPolicyCmd),
    SettingsControllerTable::Command<void, &NUISettingsController::handleSettingsViewHelpCmd>(ESettingsViewHelpCmd),
    // ---- Its sub-screens' returns
    SettingsControllerTable::Command<void, &NUISettingsController::handlePrivacyPolicyViewReturnCmd>(
        EPrivacyPolicyViewReturnCmd),
    SettingsControllerTable::Command<void, &NUISettingsController::handleHelpViewCloseCmd>(EHelpViewCloseCmd),
    SettingsControllerTable::Command<void, &NUISettingsController::handleHomeChannelViewReturnCmd>(
        EHomeChannelViewReturnCmd),
    SettingsControllerTable::Command<const std::string, &NUISettingsController::handleHomeChannelViewSetCmd>(
        EHomeChannelViewSetCmd),
    SettingsControllerTable::Command<void, &NUISettingsController::handleSettingsSubScreenReturnCmd>(
        ELaunchPreferenceReturnCmd),
    SettingsControllerTable::Command<void, &NUISettingsController::handleSettingsSubScreenReturnCmd>(
        EVideoQualityScreenReturnCmd),
    // ---- Terms of use
    SettingsControllerTable::Command<void, &NUISettingsController::handleEulaViewAcceptCmd>(EEulaViewAcceptCmd),
    SettingsControllerTable::Command<void, &NUISettingsController::handleEulaViewRejectCmd>(EEulaViewRejectCmd),
};

// Two rows for one command would make its handler ambiguous, so a duplicate stops the build.
static_assert(SettingsControllerTable::HasUniqueCommands(kSettingsControllerCommands));
// Ties the table to IsSettingsControllerCommand: a number accepted there without a row here, or a
// row outside it, fails to compile, so adding a command means changing both. The feedback command
// lies inside the predicate's first range but is excluded there, and so has no row.
static_assert(UIHasOneRowPerCommandWhere(kSettingsControllerCommands,
                                         [](int32_t c) {
                                           return UICommandGroupOf(c) == EUICommandGroup::Account &&
                                                  NUISettingsController::IsSettingsControllerCommand(c);
                                         }),
              "a row for each of 17-21, 23-26, 32, 54-55 and 80-83, and no other");

}  // namespace

NUISettingsController::NUISettingsController(NUISettingsNavigator& navigator) : mNavigator(navigator) {}

bool NUISettingsController::handleSettingsCommand(int32_t command, NUICommandData data) {
  return SettingsControllerTable::Dispatch(kSettingsControllerCommands, *this, command, data);
}

// ---- Settings screen

void NUISettingsController::handleSettingsViewVideoQualityCmd(int32_t command) {
  NUIDataArchiver& archive = *mNavigator.handles().mDataArchiver.Get();
  NUISettingsViewData& settings = *archive.mSettingsViewData;
  // Whatever is not the cellular command counts as Wi-Fi; the table sends only those two here.
  // With ESettingsViewWifiQualityCmd, cellular is false and the screen gets mHttpAVBitRateWifi.
  const bool cellular = command == ESettingsViewCellularQualityCmd;
  const NUIConfigServiceData& config = *archive.mConfigData;
  mNavigator.setMainState(EMainStateVideoQuality);
  // The old screen has to leave its superview before the slot is overwritten; otherwise the
  // superview could keep it on display with nothing here left to remove it.
  removeSuperViewAndRelease(mVideoQualityScreen);
  // The record is passed by address, so the screen works on the archive's own record, which must
  // outlive it.
  mVideoQualityScreen = PL::Make<NUIVideoQualityScreen>(&mNavigator.commandTarget(), &settings, cellular,
                                                        cellular ? config.mHttpAVBitRate3G : config.mHttpAVBitRateWifi);
  mNavigator.switchToView(mVideoQualityScreen.Get(), &mNavigator.screens().mSettingsView, EViewTransitionSlideFromRight,
                          false);
}

// Logging out is the account's: the session's logout and the login screen are the navigator's.
void NUISettingsController::handleSettingsViewLogoutCmd() {
  // logoutBtnClicked has just copied the switches into the record, so this write saves them before
  // the session ends.
  mNavigator.handles().mDataArchiver->commitAllDataToFile();
  mNavigator.accountActions()->doTACLogout();
  mNavigator.setMainState(EMainStateLoginScreen);
  // login names the slot rather than the view in it, so View() after createTACLoginView finds the
  // view just made.
  const NUIViewFieldAddress login = &mNavigator.screens().mTACLoginView;
  if (!login.View()) mNavigator.accountActions()->createTACLoginView();
  mNavigator.switchToView(login.View(), &mNavigator.screens().mSettingsView, EViewTransitionFlipFromLeft, false);
}

// Back to the home screen, which the navigator makes.
void NUISettingsController::handleSettingsViewBackCmd() {
  // The settings page synced its switches before sending the command, so they are on file before
  // the home screen is made.
  mNavigator.handles().mDataArchiver->commitAllDataToFile();
  mNavigator.setMainState(EMainStateHome);
  mNavigator.screenMaking()->createNonStreamingView();
  // The transition depends on the orientation: 1 in landscape-left, 0 otherwise.
  mNavigator.switchToView(mNavigator.screens().mNonStreamingView.Get(), &mNavigator.screens().mSettingsView,
                          ByOrientation(1, 0), false);
}

void NUISettingsController::handleSettingsViewLaunchPreferenceCmd() {
  NUISettingsViewData& settings = *mNavigator.handles().mDataArchiver->mSettingsViewData;
  mNavigator.setMainState(EMainStateLaunchPreference);
  removeSuperViewAndRelease(mLaunchPreferenceScreen);
  // Made anew on each visit, so whether the guide is offered follows the guide controller's answer
  // at this moment.
  mLaunchPreferenceScreen = PL::Make<NUILaunchPreferenceScreen>(
      &mNavigator.commandTarget(), &settings, mNavigator.guideActions()->showGuideInNonStreamingView());
  mNavigator.switchToView(mLaunchPreferenceScreen.Get(), &mNavigator.screens().mSettingsView,
                          EViewTransitionSlideFromRight, false);
}

void NUISettingsController::handleSettingsViewHomeChannelCmd() {
  NUISettingsViewData& settings = *mNavigator.handles().mDataArchiver->mSettingsViewData;
  // The slot is normally empty, since the return paths switch away without retaining the view; one
  // that is still there is shown again as it is.
  if (!mHomeChannelView) {
    const PL::Value* layout = mNavigator.screenMaking()->getSizeDict("NUIHomeChannelView");
    // A class without a layout entry yields null, and the view then gets an empty value.
    mHomeChannelView =
        PL::Make<NUIHomeChannelView>(&mNavigator.commandTarget(), &settings, layout ? *layout : PL::Value());
  }
  mNavigator.setMainState(EMainStateHomeChannel);
  mNavigator.switchToView(mHomeChannelView.Get(), &mNavigator.screens().mSettingsView, EViewTransitionSlideFromRight,
                          false);
}

void NUISettingsController::handleSettingsViewPrivacyPolicyCmd() {
  NUISettingsViewData& settings = *mNavigator.handles().mDataArchiver->mSettingsViewData;
  // The view reads the record's flag only in its constructor, so one still in the slot shows its
  // switch as last left.
  if (!mPrivacyPolicyView)
    mPrivacyPolicyView =
        PL::Make<NUIPrivacyPolicyView>(&mNavigator.commandTarget(), UILocalizedString("PrivacyText"), &settings);
  mNavigator.setMainState(EMainStatePrivacyPolicy);
  mNavigator.switchToView(mPrivacyPolicyView.Get(), &mNavigator.screens().mSettingsView, EViewTransitionSlideFromRight,
                          false);
}

void NUISettingsController::handleSettingsViewHelpCmd() {
  mNavigator.setMainState(EMainStateHelp);
  // Must come before the switch, which reads the slot that this call fills.
  createHelpView();
  mNavigator.switchToView(mNavigator.screens().mHelpView.Get(), &mNavigator.screens().mSettingsView,
                          EViewTransitionSlideFromRight, false);
}

// ---- Its sub-screens' returns

// The privacy switch decides the usage analytics of the platform's client and of the engine.
void NUISettingsController::handlePrivacyPolicyViewReturnCmd() {
  NUIDataArchiver& archive = *mNavigator.handles().mDataArchiver.Get();
  NUISettingsViewData& settings = *archive.mSettingsViewData;
  // The page has already copied its switch into this record, so the file and both calls below see
  // the new choice. With the switch off, false is saved and both are called with false.
  archive.commitAllDataToFile();
  PL::AnalyticsClient::SetUsageAllowed(settings.mIsPrivacyPolicyEnabled);
  mNavigator.usageRecording()->setTPEKAnalyticsCapture(settings.mIsPrivacyPolicyEnabled);
  // Comes last because switching away releases the privacy page.
  backToSettings(&mPrivacyPolicyView);
}

// The slot emptied here is the navigator's, not one of this controller's; the next createHelpView
// then builds a fresh page.
void NUISettingsController::handleHelpViewCloseCmd() { backToSettings(&mNavigator.screens().mHelpView); }

// Leaving without a choice: this handler does not touch mHomeChannelNumber.
void NUISettingsController::handleHomeChannelViewReturnCmd() { backToSettings(&mHomeChannelView); }

void NUISettingsController::handleHomeChannelViewSetCmd(const std::string* channel) {
  NUISettingsViewData& settings = *mNavigator.handles().mDataArchiver->mSettingsViewData;
  // Stops before any change of state, so the user stays on the home channel page.
  if (!channel) return;
  // The record must hold the new text before backToSettings, because a settings view fills its
  // home-channel label only while it is constructed. The text is copied, so it stays valid once
  // the page that sent it is released.
  settings.mHomeChannelNumber = *channel;
  backToSettings(&mHomeChannelView);
}

// The archive is written after the main state is set and before the settings screen is made.
void NUISettingsController::handleSettingsSubScreenReturnCmd(int32_t command) {
  mNavigator.setMainState(EMainStateSettings);
  mNavigator.handles().mDataArchiver->commitAllDataToFile();
  // A settings view takes its quality and launch texts from the record during construction, so it
  // has to be made after the sub-screen's edits.
  mNavigator.screenMaking()->createSettingsView();
  // The slot passed must be that of the page being left, since the switch clears it:
  // ELaunchPreferenceReturnCmd picks mLaunchPreferenceScreen, the other command
  // mVideoQualityScreen.
  mNavigator.switchToView(mNavigator.screens().mSettingsView.Get(),
                          command == ELaunchPreferenceReturnCmd ? NUIViewFieldAddress(&mLaunchPreferenceScreen)
                                                                : NUIViewFieldAddress(&mVideoQualityScreen),
                          EViewTransitionSlideFromLeft, false);
}

// ---- Terms of use

// Accepting them at launch starts the engine, which waited for them.
void NUISettingsController::handleEulaViewAcceptCmd() {
  NUIDataArchiver& archive = *mNavigator.handles().mDataArchiver.Get();
  // The acceptance is recorded and written first, so it is on file before the engine start is
  // attempted.
  archive.mMiscData->mEulaAccepted = true;
  archive.commitAllDataToFile();
  const NUIViewFieldAddress terms = &mNavigator.screens().mEulaView;
  // The terms are taken down directly rather than through switchToView, as this handler names no
  // screen to replace them. The slot may be empty, hence the check.
  if (PL::View* view = terms.View()) view->RemoveFromSuperview();
  terms.Clear();
  // With no engine start pending, accepting just closes the page and leaves the main state alone.
  if (mNavigator.lifeCycleActions()->engineStartPending()) {
    // The state is set first so that the initialization runs with it in place.
    mNavigator.setMainState(EMainStateTermsAccepted);
    mNavigator.lifeCycleActions()->continueInitialization();
  }
}

void NUISettingsController::handleEulaViewRejectCmd() {
  NUIDataArchiver& archive = *mNavigator.handles().mDataArchiver.Get();
  archive.mMiscData->mEulaAccepted = false;
  // Must precede Terminate, so that the refusal is on file before the program goes down.
  archive.commitAllDataToFile();
  // The program ends through the application's terminate hook, with status 0.
  PL::Application::Shared().Terminate(0);
}

// ---- What the other features ask of it

void NUISettingsController::backToSettings(NUIViewFieldAddress from) {
  // Shared way back for the privacy, help and home-channel pages, in the order state, screen,
  // switch. The caller passes the slot of the page it leaves, not the view, so that the switch can
  // empty it.
  mNavigator.setMainState(EMainStateSettings);
  mNavigator.screenMaking()->createSettingsView();
  mNavigator.switchToView(mNavigator.screens().mSettingsView.Get(), from, EViewTransitionSlideFromLeft, false);
}

void NUISettingsController::createHelpView() {
  // A reference to the navigator's slot, so the assignment below stores the page there for the
  // other features as well.
  PL::Ref<PL::View>& help = mNavigator.screens().mHelpView;
  // A page already in the slot is kept, so a second call changes nothing.
  if (help) return;
  const PL::Value* layout = mNavigator.screenMaking()->getSizeDict("NUIHelpView");
  help = PL::Make<NUIHelpView>(&mNavigator.commandTarget(), mNavigator.handles().mDataArchiver->mConfigData->mHelpUrl,
                               layout ? *layout : PL::Value());
}
