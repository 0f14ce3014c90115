// The account controller: its life and its commands, one table row each (see NUIAccountController.h).
//
// Each command tests the states it depends on, changes the interface state, makes the new screen (the old
// one in that field is taken off the screen and released first) and switches to it; the account calls
// follow where the command names them. Commands that need a data object and arrive without one change
// nothing (5, 29). A send without a text tells the form it failed.
#include "Account/NUIAccountController.h"

#include "Account/NUIAddTavraboxView.h"
#include "Account/NUIConnectView.h"
#include "Archive/NUIDataArchiver.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Directory/NUIDirectoryController.h"
#include "Guide/NUIGuideController.h"
#include "Settings/NUIFeedbackSubjectsScreen.h"
#include "Settings/NUIFeedbackView.h"
#include "Settings/NUISettingsController.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "platform/ui/Application.h"

namespace {

// "by orientation a/b": a while the status bar is landscape-left, b otherwise.
int32_t AccountTransitionByOrientation(int32_t landscapeLeft, int32_t other) {
  // Landscape-right and both upright positions all take the second value.
  return PL::Application::Shared().StatusBarOrientation() == PL::Orientation::LandscapeLeft ? landscapeLeft : other;
}

using AccountControllerTable = NUICommandTable<NUIAccountController>;
// The first template argument is the type of the command's data: void rows call a handler without
// arguments, the others hand over a pointer that can be null, which the handler must test.
constexpr AccountControllerTable::Row kAccountControllerCommands[] = {
    // ---- Connect screen, login and add-a-device form
    AccountControllerTable::Command<void, &NUIAccountController::handleConnectViewCancelCmd>(EConnectViewCancelCmd),
    AccountControllerTable::Command<void, &NUIAccountController::handleTACLoginViewLoginCmd>(ETACLoginViewLoginCmd),
    AccountControllerTable::Command<void, &NUIAccountController::handleTACLoginViewNewUserLoginCmd>(
        ETACLoginViewNewUserLoginCmd),
    AccountControllerTable::Command<void, &NUIAccountController::handleAddTavraboxViewCancelCmd>(
        EAddTavraboxViewCancelCmd),
    AccountControllerTable::Command<PL::Object, &NUIAccountController::handleAddTavraboxViewAddCmd>(
        EAddTavraboxViewAddCmd),
    // ---- Home screen
    AccountControllerTable::Command<void, &NUIAccountController::handleNonStreamingViewSettingsCmd>(
        ENonStreamingViewSettingsCmd),
    AccountControllerTable::Command<void, &NUIAccountController::handleNonStreamingViewConnectCmd>(
        ENonStreamingViewConnectCmd),
    AccountControllerTable::Command<void, &NUIAccountController::handleNonStreamingViewGuideCmd>(
        ENonStreamingViewGuideCmd),
    AccountControllerTable::Command<void, &NUIAccountController::handleNonStreamingViewDirectoryCmd>(
        ENonStreamingViewDirectoryCmd),
    AccountControllerTable::Command<void, &NUIAccountController::handleNonStreamingViewViVavidCmd>(
        ENonStreamingViewViVavidCmd),
    // ---- Feedback screens
    AccountControllerTable::Command<void, &NUIAccountController::handleSettingsViewFeedbackCmd>(
        ESettingsViewFeedbackCmd),
    AccountControllerTable::Command<void, &NUIAccountController::handleFeedbackViewSubjectsCmd>(
        EFeedbackViewSubjectsCmd),
    AccountControllerTable::Command<void, &NUIAccountController::handleFeedbackViewCancelCmd>(EFeedbackViewCancelCmd),
    AccountControllerTable::Command<const std::string, &NUIAccountController::handleFeedbackViewSendCmd>(
        EFeedbackViewSendCmd),
    AccountControllerTable::Command<void, &NUIAccountController::handleFeedbackSubjectsReturnCmd>(
        EFeedbackSubjectsReturnCmd),
    AccountControllerTable::Command<void, &NUIAccountController::handleFeedbackSubjectsSelectCmd>(
        EFeedbackSubjectsSelectCmd),
};

// A command listed twice would leave it unclear which handler runs, so it stops the build.
static_assert(AccountControllerTable::HasUniqueCommands(kAccountControllerCommands));
// Ties the table to IsAccountControllerCommand in the header. A new command needs both its row
// here and its place in that function's ranges; one without the other does not compile.
static_assert(UIHasOneRowPerCommandWhere(kAccountControllerCommands,
                                         [](int32_t c) {
                                           // The group alone is too wide, since the directory and
                                           // settings controllers own other commands of the
                                           // account group.
                                           return UICommandGroupOf(c) == EUICommandGroup::Account &&
                                                  NUIAccountController::IsAccountControllerCommand(c);
                                         }),
              "a row for each of 1-5, 12-16, 22 and 27-31, and no other");

}  // namespace

NUIAccountController::NUIAccountController(NUIAccountNavigator& navigator) : mNavigator(navigator) {}

bool NUIAccountController::handleAccountCommand(int32_t command, NUICommandData data) {
  return AccountControllerTable::Dispatch(kAccountControllerCommands, *this, command, data);
}

// ---- Connect screen, login and add-a-device form

// Cancel on the connect screen: while logging in, back to a new login form, logged out; while loading a
// guide-only configuration, back home; while connecting, the connection is cancelled (streaming's).
void NUIAccountController::handleConnectViewCancelCmd() {
  switch (mNavigator.mainState()) {
    case EMainStateLoggingIn: {
      doTACLogout();
      // Leaving the logging-in state is what makes loginCompletedWithError ignore an answer that
      // still arrives for the cancelled login.
      mNavigator.setMainState(EMainStateLoginScreen);
      PL::Ref<PL::View>& login = mNavigator.screens().mTACLoginView;
      // The old form goes first because createTACLoginView can return without touching the slot,
      // which would otherwise bring the old form back.
      removeSuperViewAndRelease(login);
      createTACLoginView();
      mNavigator.switchToView(login.Get(), &mNavigator.screens().mConnectView, EViewTransitionFlipFromLeft, false);
      break;
    }
    case EMainStateGuideConfigLoad:
      mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(EViewTransitionFadeIn);
      break;
    case EMainStateConnecting:
      cancelConnecting();
      break;
    // A cancel that arrives after the state has moved on, for example once the login has already
    // failed, changes nothing.
    default:
      break;
  }
}

// LoginCommand saves the archive, sets the state and shows the connect screen. The request itself
// is made by doTACLogin, which no handler here calls.
void NUIAccountController::handleTACLoginViewLoginCmd() { LoginCommand(); }

void NUIAccountController::handleTACLoginViewNewUserLoginCmd() {
  // Must come before LoginCommand, so that the previous account's data is forgotten before the
  // archive is written and the new login begins.
  mNavigator.directoryActions()->resetDataOnEmailIdChange();
  LoginCommand();
}

void NUIAccountController::handleAddTavraboxViewCancelCmd() {
  mNavigator.setMainState(EMainStateDirectory);
  // The factory fills the directory slot, so the slot may be read for the switch only after this
  // call.
  mNavigator.screenMaking()->createDirectoryViewWithMode(1);
  mNavigator.switchToView(mNavigator.screens().mDirectoryView.Get(), &mNavigator.screens().mAddTavraBoxView,
                          EViewTransitionFlipFromLeft, false);
}

void NUIAccountController::handleAddTavraboxViewAddCmd(PL::Object* form) {
  if (!form) return;
  // Only a request that could not go is reported here. After one that went, the form stays on the
  // screen as it is, and the main state does not change.
  if (!mNavigator.directoryActions()->addTavraBox(form))
    if (auto* view = dynamic_cast<NUIAddTavraboxView*>(mNavigator.screens().mAddTavraBoxView.Get()))
      view->handleAddTavraboxResponse(false);
}

// ---- Home screen

// Settings flip in from the side the status bar is on; upright, the state changes and nothing is shown.
void NUIAccountController::handleNonStreamingViewSettingsCmd() {
  mNavigator.setMainState(EMainStateSettings);
  mNavigator.screenMaking()->createSettingsView();
  const PL::Orientation o = PL::Application::Shared().StatusBarOrientation();
  // The two landscape sides are tested one by one; AccountTransitionByOrientation would give an
  // upright status bar a transition too.
  if (o == PL::Orientation::LandscapeLeft)
    mNavigator.switchToView(mNavigator.screens().mSettingsView.Get(), &mNavigator.screens().mNonStreamingView,
                            EViewTransitionFlipFromLeft, false);
  else if (o == PL::Orientation::LandscapeRight)
    mNavigator.switchToView(mNavigator.screens().mSettingsView.Get(), &mNavigator.screens().mNonStreamingView,
                            EViewTransitionFlipFromRight, false);
}

// Connect: nothing before the device list has loaded; the directory without a last device, else
// connecting to it (streaming's).
void NUIAccountController::handleNonStreamingViewConnectCmd() {
  // doTACLogout clears this flag, so after a logout the button does nothing until a device list
  // has loaded again.
  if (!mNavigator.getBoolFlagValue(EBooleanStateDeviceListLoaded)) return;
  // -1 stands for no last connected device. Row 0 is a valid device and goes on to connecting.
  if (mNavigator.directoryActions()->getLastConnectedBoxIndex() == -1) {
    mNavigator.setMainState(EMainStateDirectory);
    mNavigator.screenMaking()->createDirectoryViewWithMode(1);
    mNavigator.switchToView(mNavigator.screens().mDirectoryView.Get(), &mNavigator.screens().mNonStreamingView,
                            EViewTransitionFadeIn, false);
    return;
  }
  // Sets the main state and prepares the connect screen itself, so nothing needs to be set here
  // first.
  switchToConnecting(1, &mNavigator.screens().mNonStreamingView, EViewTransitionFadeIn);
}

void NUIAccountController::handleNonStreamingViewGuideCmd() { mNavigator.guideActions()->launchGuideFromHome(); }

void NUIAccountController::handleNonStreamingViewDirectoryCmd() {
  mNavigator.setMainState(EMainStateDirectory);
  mNavigator.screenMaking()->createDirectoryViewWithMode(1);
  // Landscape-left gives transition 0, any other orientation 1. Unlike the settings command, this
  // one switches in every orientation.
  mNavigator.switchToView(mNavigator.screens().mDirectoryView.Get(), &mNavigator.screens().mNonStreamingView,
                          AccountTransitionByOrientation(0, 1), false);
}

void NUIAccountController::handleNonStreamingViewViVavidCmd() {
  // No view switch follows in this handler; its last step is the factory call.
  mNavigator.setMainState(EMainStateViVavid);
  mNavigator.screenMaking()->createViVavidViewController();
}

// ---- Steps the handlers share

void NUIAccountController::LoginCommand() {
  // The login form is made on the archive's login record, and doTACLogin later reads name and
  // password from that record. Writing the archive first puts them on file before the login
  // starts. The archive must exist here.
  mNavigator.handles().mDataArchiver->commitAllDataToFile();
  // Has to be set before the login's answer can come, since loginCompletedWithError drops an
  // answer in any other main state.
  mNavigator.setMainState(EMainStateLoggingIn);
  // A reference to the slot, not a copy: when ensureConnectView below fills the slot, the switch
  // at the end sees the new screen through it.
  PL::Ref<NUIConnectView>& connect = mNavigator.screens().mConnectView;
  // ensureConnectView leaves an existing screen's text alone, so a screen last used for connecting
  // would still show that text without this branch.
  if (connect)
    connect->setLabelText("TACLoginText");
  else
    ensureConnectView("TACLoginText");
  mNavigator.switchToView(connect.Get(), &mNavigator.screens().mTACLoginView, EViewTransitionFlipFromLeft, false);
}

// ---- Feedback screens

void NUIAccountController::populateFeedbackSubjects() {
  std::vector<PL::Ref<PL::Object>>& subjects = mNavigator.session().mFeedbackSubjects;
  // The list is shared through the session and chosen subjects are kept as positions in it, so it
  // is not rebuilt while it has entries.
  if (!subjects.empty()) return;
  // Each row holds the localization keys of a subject and of its mapping; the keys must match the
  // string table letter for letter, odd spellings included. Several subjects share a mapping, so a
  // mapping does not identify a subject. The order matters, because a selection is an index into
  // this list: 3 is FeedbackViewSubjectNotLoggingIn, and sendFeedbackRecord logs that row's two
  // texts.
  static const char* const kSubjects[][2] = {
      {"FeedbackViewSubjectOnlyConnectAtHome", "FeedbackViewSubjectMappingConnetingToTb"},
      {"FeedbackViewSubjectOnlyConnectFromPC", "FeedbackViewSubjectMappingConnetingToTb"},
      {"FeedbackViewSubjectCantConnect", "FeedbackViewSubjectMappingConnetingToTb"},
      {"FeedbackViewSubjectNotLoggingIn", "FeedbackViewSubjectMappingRozerUrururer"},
      {"FeedbackViewSubjectRemote", "FeedbackViewSubjectMappingRemote"},
      {"FeedbackViewSubjectSetup", "FeedbackViewSubjectMappingSetup"},
      {"FeedbackViewSubjectVideoQuality", "FeedbackViewSubjectMappingGeneral"},
      {"FeedbackViewSubjectLoveIt", "FeedbackViewSubjectMappingGeneral"},
      {"FeedbackViewSubjectSuggestions", "FeedbackViewSubjectMappingGeneral"},
      {"FeedbackViewSubjectOther", "FeedbackViewSubjectMappingGeneral"},
  };
  for (const auto& s : kSubjects) {
    auto subject = PL::Make<NUIFeedbackSubjects>();
    // The localized text is stored, not the key, so the feedback record carries the wording the
    // user saw.
    subject->mSubject = UILocalizedString(s[0]);
    subject->mMapping = UILocalizedString(s[1]);
    subjects.push_back(subject);
  }
}

void NUIAccountController::handleSettingsViewFeedbackCmd() {
  mNavigator.setMainState(EMainStateFeedbackSubjects);
  // The screen made below is given this list, so it has to be filled first.
  populateFeedbackSubjects();
  removeSuperViewAndRelease(mFeedbackSubjectsView);
  // Entering from settings starts a new feedback: a text left from an earlier visit is dropped,
  // and -1 below opens the list with no subject selected.
  mFeedbackText.clear();
  mFeedbackSubjectsView = PL::Make<NUIFeedbackSubjectsScreen>(&mNavigator.commandTarget(),
                                                              mNavigator.session().mFeedbackSubjects, -1, true);
  mNavigator.switchToView(mFeedbackSubjectsView.Get(), &mNavigator.screens().mSettingsView,
                          EViewTransitionSlideFromRight, false);
}

void NUIAccountController::handleFeedbackViewSubjectsCmd() {
  auto* form = dynamic_cast<NUIFeedbackView*>(mFeedbackView.Get());
  mNavigator.setMainState(EMainStateFeedbackSubjects);
  removeSuperViewAndRelease(mFeedbackSubjectsView);
  // The text is saved now because handleFeedbackSubjectsSelectCmd releases this form and builds
  // another. With "No sound" typed and subject 2 chosen, the text waits in mFeedbackText and the
  // list opens on 2.
  mFeedbackText = form ? form->mTextField->Text() : std::string();
  mFeedbackSubjectsView = PL::Make<NUIFeedbackSubjectsScreen>(
      &mNavigator.commandTarget(), mNavigator.session().mFeedbackSubjects, form ? form->mSelectedSubject : -1, false);
  mNavigator.switchToView(mFeedbackSubjectsView.Get(), &mFeedbackView, EViewTransitionSlideFromRight, false);
}

void NUIAccountController::handleFeedbackViewCancelCmd() {
  mNavigator.settingsActions()->backToSettings(&mFeedbackView);
}

void NUIAccountController::handleFeedbackViewSendCmd(const std::string* text) {
  // The pointer is tested, not the length, so an empty text is still sent as a record.
  if (text)
    sendFeedbackRecord(*text);
  else if (auto* form = dynamic_cast<NUIFeedbackView*>(mFeedbackView.Get()))
    form->setSendStatus(false);
}

// A text kept in mFeedbackText is not cleared on this way out; handleSettingsViewFeedbackCmd
// clears it at the next entry.
void NUIAccountController::handleFeedbackSubjectsReturnCmd() {
  mNavigator.settingsActions()->backToSettings(&mFeedbackSubjectsView);
}

void NUIAccountController::handleFeedbackSubjectsSelectCmd() {
  // The list stays in its slot until the switch below, so its selection can still be read when the
  // new form is made.
  auto* list = dynamic_cast<NUIFeedbackSubjectsScreen*>(mFeedbackSubjectsView.Get());
  mNavigator.setMainState(EMainStateFeedback);
  // The form is rebuilt rather than updated, because text and subject are handed over when it is
  // made. If "No sound" was saved and the user picks 6, the new form opens with "No sound" and
  // subject 6, the video quality one.
  removeSuperViewAndRelease(mFeedbackView);
  mFeedbackView = PL::Make<NUIFeedbackView>(&mNavigator.commandTarget(), mFeedbackText,
                                            mNavigator.session().mFeedbackSubjects, list ? list->mSelectedSubject : -1);
  // Cleared only after the new form has been given the text; done earlier, the user's typing would
  // be lost.
  mFeedbackText.clear();
  mNavigator.switchToView(mFeedbackView.Get(), &mFeedbackSubjectsView, EViewTransitionSlideFromLeft, false);
}
