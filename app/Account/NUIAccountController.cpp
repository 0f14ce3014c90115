// The account controller: its life and its commands, one table row each (see NUIAccountController.h).
//
// Each command changes the interface state, makes the new screen (the old one in that field is taken off
// the screen and released first) and switches to it. A send without a text tells the form it failed.
#include "Account/NUIAccountController.h"

#include "Common/UIViewHelpers.h"
#include "Settings/NUIFeedbackSubjectsScreen.h"
#include "Settings/NUIFeedbackView.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUITPMState.h"

namespace {

using AccountControllerTable = NUICommandTable<NUIAccountController>;
constexpr AccountControllerTable::Row kAccountControllerCommands[] = {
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

static_assert(AccountControllerTable::HasUniqueCommands(kAccountControllerCommands));
static_assert(UIHasOneRowPerCommandWhere(kAccountControllerCommands,
                                         [](int32_t c) {
                                           return UICommandGroupOf(c) == EUICommandGroup::Account &&
                                                  NUIAccountController::IsAccountControllerCommand(c);
                                         }),
              "a row for each of 22 and 27-31, and no other");

}  // namespace

NUIAccountController::NUIAccountController(NUIAccountNavigator& navigator) : mNavigator(navigator) {}

bool NUIAccountController::handleAccountCommand(int32_t command, void* data) {
  return AccountControllerTable::Dispatch(kAccountControllerCommands, *this, command, data);
}

void NUIAccountController::handleSettingsViewFeedbackCmd() {
  mNavigator.setMainState(EMainStateFeedbackSubjects);
  mNavigator.populateFeedbackSubjects();
  removeSuperViewAndRelease(mFeedbackSubjectsView);
  mFeedbackText.clear();
  mFeedbackSubjectsView =
      PL::Make<NUIFeedbackSubjectsScreen>(&mNavigator.commandTarget(), mNavigator.feedbackSubjects(), -1, true);
  mNavigator.switchToView(mFeedbackSubjectsView.Get(), mNavigator.settingsViewField(), EViewTransitionSlideFromRight,
                          false);
}

void NUIAccountController::handleFeedbackViewSubjectsCmd() {
  auto* form = dynamic_cast<NUIFeedbackView*>(mFeedbackView.Get());
  mNavigator.setMainState(EMainStateFeedbackSubjects);
  removeSuperViewAndRelease(mFeedbackSubjectsView);
  mFeedbackText = form ? form->mTextField->Text() : std::string();
  mFeedbackSubjectsView = PL::Make<NUIFeedbackSubjectsScreen>(
      &mNavigator.commandTarget(), mNavigator.feedbackSubjects(), form ? form->mSelectedSubject : -1, false);
  mNavigator.switchToView(mFeedbackSubjectsView.Get(), &mFeedbackView, EViewTransitionSlideFromRight, false);
}

void NUIAccountController::handleFeedbackViewCancelCmd() { mNavigator.backToSettings(&mFeedbackView); }

void NUIAccountController::handleFeedbackViewSendCmd(const std::string* text) {
  if (text)
    mNavigator.sendFeedbackRecord(*text);
  else if (auto* form = dynamic_cast<NUIFeedbackView*>(mFeedbackView.Get()))
    form->setSendStatus(false);
}

void NUIAccountController::handleFeedbackSubjectsReturnCmd() { mNavigator.backToSettings(&mFeedbackSubjectsView); }

void NUIAccountController::handleFeedbackSubjectsSelectCmd() {
  auto* list = dynamic_cast<NUIFeedbackSubjectsScreen*>(mFeedbackSubjectsView.Get());
  mNavigator.setMainState(EMainStateFeedback);
  removeSuperViewAndRelease(mFeedbackView);
  mFeedbackView = PL::Make<NUIFeedbackView>(&mNavigator.commandTarget(), mFeedbackText, mNavigator.feedbackSubjects(),
                                            list ? list->mSelectedSubject : -1);
  mFeedbackText.clear();
  mNavigator.switchToView(mFeedbackView.Get(), &mFeedbackSubjectsView, EViewTransitionSlideFromLeft, false);
}
