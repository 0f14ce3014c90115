// The view commands of the screens outside streaming: the connect screen, the account login form, the
// add-a-device form, the device directory, the home screen, settings and its sub-screens (video quality,
// launch preference, home channel, privacy, help, feedback) and the terms of use, one table row each.
//
// Each command tests the states it depends on, changes the interface state, makes the new screen (the old
// one in that field is taken off the screen and released first) and switches to it; the engine and account
// calls follow where the command names them. Commands that need a data object and arrive without one
// change nothing (5, 29, 55); a directory command without a row, or with a row at or beyond the number of
// account rows, only leaves the stored device as it was. Usage counting happens only under the privacy
// switch. Main thread only.
#include <optional>
#include <string>

#include "Account/NUIAddTavraboxView.h"
#include "Account/NUIConnectView.h"
#include "Directory/NUIDirectoryView.h"
#include "Home/NUINonStreamingView.h"
#include "Account/NUITACLoginView.h"
#include "Directory/NUITavraBoxItem.h"
#include "Archive/NUIConfigServiceData.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGView.h"
#include "Settings/NUIEulaView.h"
#include "Settings/NUIFeedbackView.h"
#include "Settings/NUIHelpView.h"
#include "Settings/NUIHomeChannelView.h"
#include "Settings/NUILaunchPreferenceScreen.h"
#include "Settings/NUIPrivacyPolicyView.h"
#include "Settings/NUIVideoQualityScreen.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Screen.h"

namespace {

// The usage counter of guide launches.
constexpr size_t kGuideLaunchCounter = 9;
// The timed usage event a connection runs under.
constexpr const char* kStreamingSessionTimedEvent = "Streaming Session Timed Event";
// The feedback record's analytics record type.
constexpr int32_t kFeedbackRecordType = 8;

// Read from the status bar at the moment of the call, so a command that turns the screen uses the
// orientation it is in then. Portrait and landscape-right both give false.
bool LandscapeLeft() { return PL::Application::Shared().StatusBarOrientation() == PL::Orientation::LandscapeLeft; }

// "by orientation a/b": a in landscape-left, b otherwise.
int32_t ByOrientation(int32_t landscapeLeft, int32_t other) { return LandscapeLeft() ? landscapeLeft : other; }

}  // namespace

namespace {

// Helpers that need the view manager's fields.
struct AccountCommandHelpers {
  // The helper is built on the stack for one command and keeps nothing but this reference, so all
  // changes land directly in the view manager's own fields.
  NUIViewManager& vm;

  // Dereferenced without a test: the archiver must exist before a command that uses it runs.
  NUIDataArchiver& Archive() const { return *vm.mDataArchiver; }

  // Writes the whole archive, not one record, so changes made earlier in memory by other commands
  // reach the file here too.
  void Commit() const { vm.mDataArchiver->commitAllDataToFile(); }

  // Stores the chosen row as the last streamed device (written at once); no row, or one at or beyond the
  // number of account rows, keeps the stored device.
  void StoreChosenRow(const int32_t* row) const {
    // The negative test comes before the cast to size_t, so the comparison with the array size
    // only sees real indexes. With three account rows, 0 to 2 are accepted, while 3, -1 and a null
    // pointer return early.
    if (!row || *row < 0 || static_cast<size_t>(*row) >= vm.mTACTavraBoxItemsArray.size()) return;
    // The array holds base-class references, so an entry that is empty or of another type gives
    // null here and the stored device stays.
    auto* item = dynamic_cast<NUITavraBoxItem*>(vm.mTACTavraBoxItemsArray[static_cast<size_t>(*row)].Get());
    if (!item) return;
    // The id is stored rather than the row number, so the choice does not depend on the order of
    // the list.
    Archive().mMiscData->mLastStreamedBoxId = item->mBoxId;
    Commit();
  }

  // A new login screen (the one in the field is replaced).
  PL::Ref<PL::View> NewLoginView() const {
    // createTACLoginView fills the field itself. The returned reference is to that same view, so a
    // caller that assigns the result to mTACLoginView stores the object already there.
    vm.createTACLoginView();
    return vm.mTACLoginView;
  }

  // The connect view with textKey when there is none (the existing one keeps its text).
  void EnsureConnectView(const std::string& textKey) const {
    // Because an existing view is left as it is, a caller that needs its own text must either set
    // the label afterwards, as LoginCommand does, or release the old view first, as
    // handleDirectoryViewSelectBoxCmd does.
    if (!vm.mConnectView) vm.mConnectView = PL::Make<NUIConnectView>(textKey, &vm, UIGetViewDict("NUIConnectView"));
  }

  // Adds one to a usage counter. Nothing is counted when usage counting is not allowed, when there
  // is no counter record, or when the index is not below kCounterCount, which keeps the write
  // inside the array.
  void CountUsage(size_t counter) const {
    if (vm.isUsageCountingAllowed() && vm.mReporterCount && counter < NUIReporterCount::kCounterCount)
      ++vm.mReporterCount->mIntPropArray[counter];
  }

  // Back to the settings screen from the screen in from (code 7).
  void BackToSettings(NUIViewFieldAddress from) const { vm.backToSettings(from); }

  // A connection to the stored device starts when the switch to the connect screen ends.
  void SwitchToConnecting(int32_t connectType, NUIViewFieldAddress from, int32_t transition) const {
    // The connect type is stored before the switch because the connection that follows the switch
    // belongs to it. The directory commands pass 0 and the home screen's connect command passes 1.
    // The label is set separately after EnsureConnectView, since a view left from an earlier use
    // would still show its old text.
    vm.mConnectType = connectType;
    vm.setMainState(EMainStateConnecting);
    EnsureConnectView("LocatingText");
    vm.setLabelForConnectingView();
    vm.switchToView(vm.mConnectView.Get(), from, transition, false);
  }

  // Shared by both login commands. The archive is written first, then the connect screen takes the
  // login form's place with the login text. The main state set here is also what
  // handleConnectViewCancelCmd looks at to know that a cancel means leaving the login rather than
  // a connection.
  void LoginCommand() const {
    Commit();
    vm.setMainState(EMainStateLoggingIn);
    if (vm.mConnectView)
      vm.mConnectView->setLabelText("TACLoginText");
    else
      EnsureConnectView("TACLoginText");
    vm.switchToView(vm.mConnectView.Get(), &vm.mTACLoginView, EViewTransitionFlipFromLeft, false);
  }

  // The first argument is the title, so this alert shows only a message.
  void GuideDownloadFailed() const {
    showCustomAlert(std::nullopt, std::string("UserFavDownloadErrorForEPG"));
  }
};

// The account group's commands that stay with the view manager (the feedback screens' are the account
// controller's), a row each: the command, its data's type and its handler. A directory command's data is
// the chosen row, the add command's the filled-in form, the set command's a text.
using AccountCommandTable = NUICommandTable<NUIViewManager>;
// The table is constexpr so that the two checks below can run at compile time. Two handlers appear
// in two rows each, the video quality one and the sub-screen return one; they take the command
// number as their argument to tell the cases apart.
constexpr AccountCommandTable::Row kAccountCommands[] = {
    // ---- Connect screen, login and add-a-device form
    AccountCommandTable::Command<void, &NUIViewManager::handleConnectViewCancelCmd>(EConnectViewCancelCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleTACLoginViewLoginCmd>(ETACLoginViewLoginCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleTACLoginViewNewUserLoginCmd>(
        ETACLoginViewNewUserLoginCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleAddTavraboxViewCancelCmd>(EAddTavraboxViewCancelCmd),
    AccountCommandTable::Command<PL::Object, &NUIViewManager::handleAddTavraboxViewAddCmd>(EAddTavraboxViewAddCmd),
    // ---- Device directory
    AccountCommandTable::Command<const int32_t, &NUIViewManager::handleDirectoryViewWatchCmd>(EDirectoryViewWatchCmd),
    AccountCommandTable::Command<const int32_t, &NUIViewManager::handleDirectoryViewLaunchGuideCmd>(
        EDirectoryViewLaunchGuideCmd),
    AccountCommandTable::Command<const int32_t, &NUIViewManager::handleDirectoryViewSelectBoxCmd>(
        EDirectoryViewSelectBoxCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleDirectoryViewReturnCmd>(EDirectoryViewReturnCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleDirectoryViewRefreshCmd>(EDirectoryViewRefreshCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleDirectoryViewAddBoxCmd>(EDirectoryViewAddBoxCmd),
    // ---- Home screen
    AccountCommandTable::Command<void, &NUIViewManager::handleNonStreamingViewSettingsCmd>(
        ENonStreamingViewSettingsCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleNonStreamingViewConnectCmd>(ENonStreamingViewConnectCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleNonStreamingViewGuideCmd>(ENonStreamingViewGuideCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleNonStreamingViewDirectoryCmd>(
        ENonStreamingViewDirectoryCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleNonStreamingViewViVavidCmd>(ENonStreamingViewViVavidCmd),
    // ---- Settings and its sub-screens
    AccountCommandTable::Command<void, &NUIViewManager::handleSettingsViewVideoQualityCmd>(
        ESettingsViewCellularQualityCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleSettingsViewVideoQualityCmd>(
        ESettingsViewWifiQualityCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleSettingsViewLogoutCmd>(ESettingsViewLogoutCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleSettingsViewBackCmd>(ESettingsViewBackCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleSettingsViewLaunchPreferenceCmd>(
        ESettingsViewLaunchPreferenceCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleSettingsViewHomeChannelCmd>(
        ESettingsViewHomeChannelCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleSettingsViewPrivacyPolicyCmd>(
        ESettingsViewPrivacyPolicyCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleSettingsViewHelpCmd>(ESettingsViewHelpCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handlePrivacyPolicyViewReturnCmd>(
        EPrivacyPolicyViewReturnCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleHelpViewCloseCmd>(EHelpViewCloseCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleHomeChannelViewReturnCmd>(EHomeChannelViewReturnCmd),
    AccountCommandTable::Command<const std::string, &NUIViewManager::handleHomeChannelViewSetCmd>(
        EHomeChannelViewSetCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleSettingsSubScreenReturnCmd>(ELaunchPreferenceReturnCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleSettingsSubScreenReturnCmd>(
        EVideoQualityScreenReturnCmd),
    // ---- Terms of use
    AccountCommandTable::Command<void, &NUIViewManager::handleEulaViewAcceptCmd>(EEulaViewAcceptCmd),
    AccountCommandTable::Command<void, &NUIViewManager::handleEulaViewRejectCmd>(EEulaViewRejectCmd),
};

// Two rows for one command would leave it unclear which handler runs, so a repeated command stops
// the build.
static_assert(AccountCommandTable::HasUniqueCommands(kAccountCommands));
// Compares the table with the command group in both directions: a new account command without a
// row fails to build, and so does a row for a command that the predicate does not accept.
static_assert(UIHasOneRowPerCommandWhere(kAccountCommands,
                                         [](int32_t c) {
                                           // A command needs a row here when it is in the account
                                           // group and the account controller does not claim it.
                                           // Moving a command to that controller therefore means
                                           // removing its row as well.
                                           return UICommandGroupOf(c) == EUICommandGroup::Account &&
                                                  !NUIAccountController::IsAccountControllerCommand(c);
                                         }),
              "a row for each of 1-21, 23-26, 32, 54-55 and 80-83, and no other (22 and 27-31 are the account "
              "controller's)");

}  // namespace

// The data pointer arrives untyped and its type is known only from the command's row, so a sender
// must pass exactly what that row names: an int32_t for a directory row, a std::string for the
// home channel, the form object for adding a device.
bool NUIViewManager::handleAccountCommand(int32_t command, void* data) {
  return AccountCommandTable::Dispatch(kAccountCommands, *this, command, data);
}

// ---- Connect screen, login and add-a-device form

void NUIViewManager::handleConnectViewCancelCmd() {
  const AccountCommandHelpers h{*this};
  // One connect screen serves login, guide configuration loading and connecting, so the main state
  // decides what is being cancelled. In any other state the command does nothing.
  switch (mStage->mMainState) {
    case EMainStateLoggingIn:
      doTACLogout();
      setMainState(EMainStateLoginScreen);
      // The old form is released before a new one is made, so the user comes back to a fresh login
      // screen and not to the form that was submitted.
      removeSuperViewAndRelease(mTACLoginView);
      mTACLoginView = h.NewLoginView();
      switchToView(mTACLoginView.Get(), &mConnectView, EViewTransitionFlipFromLeft, false);
      break;
    case EMainStateGuideConfigLoad:
      stopStreamingSwitchToNonStreamingView(EViewTransitionFadeIn);
      break;
    case EMainStateConnecting:
      // Only this case logs a disconnect and ends the timed session event, because only here was a
      // connection under way. Both happen before the streaming is stopped; the configuration load
      // above just returns to the home screen.
      logDisconnectMethod(3);
      endTimedWrenEvent(kStreamingSessionTimedEvent);
      eSEAnalyticsUserState = 1;
      stopStreamingSwitchToNonStreamingView(EViewTransitionFadeIn);
      logTimeTillPlay(0);
      break;
    default:
      break;
  }
}

void NUIViewManager::handleTACLoginViewLoginCmd() {
  const AccountCommandHelpers h{*this};
  h.LoginCommand();
}

// The reset has to come before LoginCommand, whose first step writes the archive: in this order
// the file receives the data as it is after the reset.
void NUIViewManager::handleTACLoginViewNewUserLoginCmd() {
  const AccountCommandHelpers h{*this};
  resetDataOnEmailIdChange();
  h.LoginCommand();
}

void NUIViewManager::handleAddTavraboxViewCancelCmd() {
  setMainState(EMainStateDirectory);
  createDirectoryViewWithMode(1);
  switchToView(mDirectoryView.Get(), &mAddTavraBoxView, EViewTransitionFlipFromLeft, false);
}

void NUIViewManager::handleAddTavraboxViewAddCmd(PL::Object* form) {
  if (!form) return;
  // A false result means the request was refused at once, so the form is told of the failure here.
  // After a true result this method reports nothing to the form.
  if (!addTavraBox(form))
    if (auto* view = dynamic_cast<NUIAddTavraboxView*>(mAddTavraBoxView.Get())) view->handleAddTavraboxResponse(false);
}

// ---- Device directory

void NUIViewManager::handleDirectoryViewWatchCmd(const int32_t* row) {
  const AccountCommandHelpers h{*this};
  // When the row is refused, the command still goes on to connect, using the device that was
  // stored before.
  h.StoreChosenRow(row);
  h.SwitchToConnecting(0, &mDirectoryView, EViewTransitionFlipFromLeft);
}

void NUIViewManager::handleDirectoryViewLaunchGuideCmd(const int32_t* row) {
  const AccountCommandHelpers h{*this};
  h.StoreChosenRow(row);
  // The current transition state is handed back in, so changing the main state does not disturb
  // it.
  setMainState(EMainStateGuide, EStreamingSubStateNone, mStage->mTransitionState);
  removeSuperViewAndRelease(mEPGView);
  mEPGView = PL::Make<NUIEPGView>(mGuide.get(), 0, mDataArchiver->mEPGData.Get(), nullptr);
  switchToView(mEPGView.Get(), &mDirectoryView, EViewTransitionFlipFromLeft, false);
  h.CountUsage(kGuideLaunchCounter);
  // Set before the download is requested, so the state is already in place when the result is
  // handled. The guide is on screen by now, unlike in handleNonStreamingViewGuideCmd, which asks
  // for the favourites before it builds the guide.
  mStage->mTransitionState = ETransitionStateGuideFavoritesDownload;
  if (downloadFavList(true)) {
    showFirstTimeEPGLaunchTipMessage();
    return;
  }
  h.GuideDownloadFailed();
  // The download could not start, so the steps above are undone: the transition state is cleared
  // and the home screen replaces the guide, flipping the opposite way. The launch has already been
  // counted at this point.
  setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  createNonStreamingView();
  switchToView(mNonStreamingView.Get(), &mEPGView, EViewTransitionFlipFromRight, false);
}

void NUIViewManager::handleDirectoryViewSelectBoxCmd(const int32_t* row) {
  const AccountCommandHelpers h{*this};
  NUISettingsViewData& settings = *mDataArchiver->mSettingsViewData;
  h.StoreChosenRow(row);
  // Launch preference 1 loads the guide configuration for the chosen device; every other value
  // connects to it.
  if (settings.mLaunchPref != 1) {
    h.SwitchToConnecting(0, &mDirectoryView, EViewTransitionFlipFromLeft);
    return;
  }
  setMainState(EMainStateGuideConfigLoad);
  mStage->mTransitionState = ETransitionStateGuideConfigLoad;
  // EnsureConnectView leaves an existing view untouched, so without this release the screen could
  // keep the text of an earlier connection instead of the one for loading the configuration.
  removeSuperViewAndRelease(mConnectView);
  h.EnsureConnectView("ConnectViewLoadConfigText");
  switchToView(mConnectView.Get(), &mDirectoryView, EViewTransitionFlipFromLeft, false);
  // The index is looked up only after StoreChosenRow, so it follows the device just chosen. The
  // connect screen is already showing when the load starts, and a load that cannot start goes
  // straight to the error handler.
  if (!startloadConfig(getLastConnectedBoxIndex())) handleLoadConfigError();
}

void NUIViewManager::handleDirectoryViewReturnCmd() {
  setMainState(EMainStateHome);
  createNonStreamingView();
  // The reverse of the turn used on the way in: handleNonStreamingViewDirectoryCmd passes (0, 1).
  // In landscape-left the directory opens with transition 0 and closes with 1; otherwise it opens
  // with 1 and closes with 0.
  switchToView(mNonStreamingView.Get(), &mDirectoryView, ByOrientation(1, 0), false);
}

void NUIViewManager::handleDirectoryViewRefreshCmd() {
  // Only a refresh that could not be started is answered here, by redrawing the table as it stands
  // and showing the server alert.
  if (!refreshDirectory()) {
    refreshTable();
    showCustomAlert(std::string("TACServerDownTitle"), std::string("TACServerDownMsg"));
  }
}

void NUIViewManager::handleDirectoryViewAddBoxCmd() {
  setMainState(EMainStateAddDevice);
  createAddTavraBoxView();
  switchToView(mAddTavraBoxView.Get(), &mDirectoryView, EViewTransitionFlipFromRight, false);
}

// ---- Home screen

void NUIViewManager::handleNonStreamingViewSettingsCmd() {
  setMainState(EMainStateSettings);
  createSettingsView();
  const PL::Orientation o = PL::Application::Shared().StatusBarOrientation();
  if (o == PL::Orientation::LandscapeLeft)
    switchToView(mSettingsView.Get(), &mNonStreamingView, EViewTransitionFlipFromLeft, false);
  else if (o == PL::Orientation::LandscapeRight)
    switchToView(mSettingsView.Get(), &mNonStreamingView, EViewTransitionFlipFromRight, false);
}

void NUIViewManager::handleNonStreamingViewConnectCmd() {
  const AccountCommandHelpers h{*this};
  // Until the device list is loaded the tap is ignored, because the lookup below needs that list
  // to find the last device.
  if (!getBoolFlagValue(EBooleanStateDeviceListLoaded)) return;
  // An index of -1 means there is no last device to connect to, so the user is sent to the
  // directory to pick one.
  if (getLastConnectedBoxIndex() == -1) {
    setMainState(EMainStateDirectory);
    createDirectoryViewWithMode(1);
    switchToView(mDirectoryView.Get(), &mNonStreamingView, EViewTransitionFadeIn, false);
    return;
  }
  h.SwitchToConnecting(1, &mNonStreamingView, EViewTransitionFadeIn);
}

void NUIViewManager::handleNonStreamingViewGuideCmd() {
  const AccountCommandHelpers h{*this};
  removeSuperViewAndRelease(mEPGView);
  // Without a line-up id there are no favourites to fetch: the download is skipped and the guide
  // view is created with 1 instead of 0 as its second argument.
  const bool hasLineUp = UIIsStringValid(mDataArchiver->mEPGData->mLineUpId);
  if (hasLineUp) {
    mStage->mTransitionState = ETransitionStateGuideFavoritesDownload;
    // Nothing has been switched yet, so on failure it is enough to show the alert and clear the
    // transition state; the home screen stays where it is.
    if (!downloadFavList(true)) {
      h.GuideDownloadFailed();
      mStage->mTransitionState = ETransitionStateNone;
      return;
    }
  }
  mEPGView = PL::Make<NUIEPGView>(mGuide.get(), hasLineUp ? 0 : 1, mDataArchiver->mEPGData.Get(), nullptr);
  // Passes on the transition state, which with a line-up is the favourites download set above, so
  // the main state change does not wipe it out.
  setMainState(EMainStateGuide, EStreamingSubStateNone, mStage->mTransitionState);
  switchToView(mEPGView.Get(), &mNonStreamingView, ByOrientation(0, 1), false);
  h.CountUsage(kGuideLaunchCounter);
  showFirstTimeEPGLaunchTipMessage();
}

void NUIViewManager::handleNonStreamingViewDirectoryCmd() {
  setMainState(EMainStateDirectory);
  createDirectoryViewWithMode(1);
  switchToView(mDirectoryView.Get(), &mNonStreamingView, ByOrientation(0, 1), false);
}

// Unlike the other home screen commands, this one makes no switchToView call of its own;
// everything after the state change is left to createViVavidViewController.
void NUIViewManager::handleNonStreamingViewViVavidCmd() {
  setMainState(EMainStateViVavid);
  createViVavidViewController();
}

// ---- Settings and its sub-screens

void NUIViewManager::handleSettingsViewVideoQualityCmd(int32_t command) {
  NUISettingsViewData& settings = *mDataArchiver->mSettingsViewData;
  // Both quality commands arrive here, and the number selects the matching value from the service
  // configuration: the 3G bit rates for the cellular command, the Wi-Fi ones otherwise.
  const bool cellular = command == ESettingsViewCellularQualityCmd;
  const NUIConfigServiceData& config = *mDataArchiver->mConfigData;
  setMainState(EMainStateVideoQuality);
  removeSuperViewAndRelease(mVideoQualityScreen);
  mVideoQualityScreen = PL::Make<NUIVideoQualityScreen>(
      this, &settings, cellular, cellular ? config.mHttpAVBitRate3G : config.mHttpAVBitRateWifi);
  switchToView(mVideoQualityScreen.Get(), &mSettingsView, EViewTransitionSlideFromRight, false);
}

void NUIViewManager::handleSettingsViewLogoutCmd() {
  const AccountCommandHelpers h{*this};
  // Written before the logout, so the settings as the user left them are in the file before the
  // logout changes anything.
  h.Commit();
  doTACLogout();
  setMainState(EMainStateLoginScreen);
  if (!mTACLoginView) mTACLoginView = h.NewLoginView();
  switchToView(mTACLoginView.Get(), &mSettingsView, EViewTransitionFlipFromLeft, false);
}

void NUIViewManager::handleSettingsViewBackCmd() {
  const AccountCommandHelpers h{*this};
  // Leaving settings is the point where changes still held only in memory are written, such as a
  // home channel stored by handleHomeChannelViewSetCmd.
  h.Commit();
  setMainState(EMainStateHome);
  createNonStreamingView();
  switchToView(mNonStreamingView.Get(), &mSettingsView, ByOrientation(1, 0), false);
}

void NUIViewManager::handleSettingsViewLaunchPreferenceCmd() {
  NUISettingsViewData& settings = *mDataArchiver->mSettingsViewData;
  setMainState(EMainStateLaunchPreference);
  // This screen is rebuilt on each visit, so it starts from the current settings and the current
  // answer on whether the guide is shown.
  removeSuperViewAndRelease(mLaunchPreferenceScreen);
  mLaunchPreferenceScreen = PL::Make<NUILaunchPreferenceScreen>(this, &settings, showGuideInNonStreamingView());
  switchToView(mLaunchPreferenceScreen.Get(), &mSettingsView, EViewTransitionSlideFromRight, false);
}

void NUIViewManager::handleSettingsViewHomeChannelCmd() {
  NUISettingsViewData& settings = *mDataArchiver->mSettingsViewData;
  // Made only when the field is empty, otherwise reused. A missing layout entry is replaced by an
  // empty value, so the view never receives a null layout.
  if (!mHomeChannelView)
    mHomeChannelView = PL::Make<NUIHomeChannelView>(this, &settings, getSizeDict("NUIHomeChannelView")
                                                                         ? *getSizeDict("NUIHomeChannelView")
                                                                         : PL::Value());
  setMainState(EMainStateHomeChannel);
  switchToView(mHomeChannelView.Get(), &mSettingsView, EViewTransitionSlideFromRight, false);
}

void NUIViewManager::handleSettingsViewPrivacyPolicyCmd() {
  NUISettingsViewData& settings = *mDataArchiver->mSettingsViewData;
  if (!mPrivacyPolicyView)
    mPrivacyPolicyView = PL::Make<NUIPrivacyPolicyView>(this, UILocalizedString("PrivacyText"), &settings);
  setMainState(EMainStatePrivacyPolicy);
  switchToView(mPrivacyPolicyView.Get(), &mSettingsView, EViewTransitionSlideFromRight, false);
}

void NUIViewManager::handleSettingsViewHelpCmd() {
  setMainState(EMainStateHelp);
  createHelpView();
  switchToView(mHelpView.Get(), &mSettingsView, EViewTransitionSlideFromRight, false);
}

void NUIViewManager::handlePrivacyPolicyViewReturnCmd() {
  const AccountCommandHelpers h{*this};
  NUISettingsViewData& settings = *mDataArchiver->mSettingsViewData;
  h.Commit();
  // The switch may have changed on the screen being left. Once saved, it is applied to both the
  // analytics client and the capture setting, so the stored choice and the running state agree.
  PL::AnalyticsClient::SetUsageAllowed(settings.mIsPrivacyPolicyEnabled);
  setTPEKAnalyticsCapture(settings.mIsPrivacyPolicyEnabled);
  setMainState(EMainStateSettings);
  createSettingsView();
  switchToView(mSettingsView.Get(), &mPrivacyPolicyView, EViewTransitionSlideFromLeft, false);
}

void NUIViewManager::handleHelpViewCloseCmd() { AccountCommandHelpers{*this}.BackToSettings(&mHelpView); }

void NUIViewManager::handleHomeChannelViewReturnCmd() {
  AccountCommandHelpers{*this}.BackToSettings(&mHomeChannelView);
}

void NUIViewManager::handleHomeChannelViewSetCmd(const std::string* channel) {
  NUISettingsViewData& settings = *mDataArchiver->mSettingsViewData;
  // Without a text the command ends here: the stored channel is kept and the home channel screen
  // stays up.
  if (!channel) return;
  // Changed in memory only; neither this method nor backToSettings calls Commit, so the file is
  // written by a later command that does, normally the one that leaves settings.
  settings.mHomeChannelNumber = *channel;
  AccountCommandHelpers{*this}.BackToSettings(&mHomeChannelView);
}

void NUIViewManager::handleSettingsSubScreenReturnCmd(int32_t command) {
  const AccountCommandHelpers h{*this};
  setMainState(EMainStateSettings);
  h.Commit();
  createSettingsView();
  // The command number tells which sub-screen is being left, so the right field is handed over.
  // Both branches are converted to NUIViewFieldAddress to give the conditional expression a single
  // type.
  switchToView(mSettingsView.Get(),
               command == ELaunchPreferenceReturnCmd ? NUIViewFieldAddress(&mLaunchPreferenceScreen)
                                                     : NUIViewFieldAddress(&mVideoQualityScreen),
               EViewTransitionSlideFromLeft, false);
}

// ---- Terms of use

void NUIViewManager::handleEulaViewAcceptCmd() {
  // The answer is saved before the screen goes away and before start-up continues, so an accepted
  // agreement is already in the file if anything later fails.
  mDataArchiver->mMiscData->mEulaAccepted = true;
  AccountCommandHelpers{*this}.Commit();
  removeSuperViewAndRelease(mEulaView);
  // Only a first start was waiting for the answer and has initialization left to finish.
  // Otherwise, removing the screen is all that is needed.
  if (m_bFirstTime) {
    setMainState(EMainStateTermsAccepted);
    continueInitialization();
  }
}

void NUIViewManager::handleEulaViewRejectCmd() {
  mDataArchiver->mMiscData->mEulaAccepted = false;
  // Must come before Terminate, which is the last step: a refusal that was not written by then
  // would be lost.
  AccountCommandHelpers{*this}.Commit();
  // The program ends through the application's terminate hook, with status 0.
  PL::Application::Shared().Terminate(0);
}

// Shared way back for sub-screens. It saves nothing itself, so a caller whose changes must be on
// file at once has to commit first.
void NUIViewManager::backToSettings(NUIViewFieldAddress from) {
  setMainState(EMainStateSettings);
  createSettingsView();
  switchToView(mSettingsView.Get(), from, EViewTransitionSlideFromLeft, false);
}

void NUIViewManager::createHelpView() {
  // An existing view is kept together with the help address it was created with; a later change to
  // the configuration does not reach it.
  if (mHelpView) return;
  const PL::Value* layout = getSizeDict("NUIHelpView");
  mHelpView = PL::Make<NUIHelpView>(this, mDataArchiver->mConfigData->mHelpUrl, layout ? *layout : PL::Value());
}

// The feedback record: the finder id of the last connected device, the client's version and id, the text,
// and the chosen subject when there is one, logged on the player in this order and sent.
void NUIViewManager::sendFeedbackRecord(const std::string& text) {
  // The form may be gone or of another type. The record is still sent in that case, and only the
  // subject fields and the status message are left out.
  auto* form = dynamic_cast<NUIFeedbackView*>(mAccount->mFeedbackView.Get());
  // Without a player there is nothing to log on, so the form is told right away that sending
  // failed.
  if (!mSDK_RuvuvIvizud) {
    if (form) form->setSendStatus(false);
    return;
  }
  // Stays empty when there is no last device, no directory list, or when any of the lookups below
  // fails. The field is logged even then, with an empty value.
  std::string finderId;
  if (const int32_t row = getLastConnectedBoxIndex(); row != -1 && row >= 0 && mTACDirectoryList) {
    // The checks run in order and stop at the first failure: fetch the entry, make sure it is not
    // null, then read its finder id. The binary id is converted to text, and a failed conversion
    // also gives an empty string.
    SE_Ref<SE::ISE_TB_BoxProps> entry;
    CSE_SMValue fid;
    if (SE::SE_Succeeded(mTACDirectoryList->GetAt(static_cast<uint32_t>(row), entry.Out())) && entry &&
        SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::FinderId, fid)))
      finderId = convertFIDBinaryDataToObjCString(fid.GetData()).value_or(std::string());
  }
  SE::ISE_RuvuvIvizud* player = mSDK_RuvuvIvizud.Get();
  // Held in a named variable because the two references below may point into it; it has to live
  // until the send at the end of the method.
  const NUIEngineEntry engine = NUIEngineEntry::Engine();
  // Each entry point is chosen on its own: one set in mEngineEntry wins, and an unset one falls
  // back to the engine's, so replacing only logField leaves sending with the engine.
  const auto& logField = mEngineEntry.logField ? mEngineEntry.logField : engine.logField;
  const auto& sendAnalytics = mEngineEntry.sendAnalytics ? mEngineEntry.sendAnalytics : engine.sendAnalytics;
  // Every field carries the same record type as the send call below, which ties them together into
  // one feedback record.
  auto log = [&](const char* name, const std::string& value) { logField(player, name, value, kFeedbackRecordType, 0); };
  log("cached_finder_id", finderId);
  log("client_version", PL::Bundle::Main().InfoString("CFBundleVersion"));
  log("client_id", "tpm-iphone");
  log("feed_back_text", text);
  // A negative selection means no subject was chosen. That, or an index past the end of the list,
  // leaves out both subject fields and the rest of the record is unaffected.
  if (form && form->mSelectedSubject >= 0 && static_cast<size_t>(form->mSelectedSubject) < mFeedbackSubjects.size()) {
    if (auto* subject = dynamic_cast<NUIFeedbackSubjects*>(mFeedbackSubjects[form->mSelectedSubject].Get())) {
      // The subject and its mapping are tested separately, so an entry with only one of them logs
      // just that field.
      if (subject->mSubject) log("feed_back_subject", *subject->mSubject);
      if (subject->mMapping) log("feed_back_subject_map", *subject->mMapping);
    }
  }
  // Brings the player's analytics status in line with the privacy switch, 1 for on and 0 for off,
  // before the record is sent.
  setAnalyticsStatus(mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled ? 1 : 0);
  const SE::SE_Result sent = sendAnalytics(player, kFeedbackRecordType, 0);
  // The form shows the outcome of the send call itself: any result that is not a failure counts as
  // sent.
  if (form) form->setSendStatus(!SE::SE_Failed(sent));
}
