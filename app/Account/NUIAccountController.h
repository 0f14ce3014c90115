// NUIAccountController: the account feature's screens behind the settings screen, moved out of the view
// manager a part at a time. It now holds the feedback part: the subjects list screen and the feedback form
// (commands 22 and 27-31), with the form's text kept while the user picks a subject.
//
// It runs those commands from its own command table (NUIAccountController.cpp); the rest of the account
// group (login, directory, home, the other settings screens and the terms of use) is still the view
// manager's (ViewManager/AccountCommands.cpp), which routes a command here first.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIAccountNavigator (not retained). The controller owns the two feedback
// screens' slots and the form's text. What the feature shares with others stays with the navigator and is
// reached through that interface: the interface state's main state, the view switch, the settings screen,
// the list of feedback subjects (filled from the configuration), and the sending of the feedback record
// (it is logged on the player with the last connected device's finder id).
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"

// What the account controller asks of the navigator that owns it. Main thread only.
class NUIAccountNavigator {
 public:
  virtual ~NUIAccountNavigator() = default;

  // The receiver of the screens' commands (the dispatcher).
  virtual NUIViewSwitching& commandTarget() = 0;
  // Sets the main state of the interface state.
  virtual void setMainState(int32_t state) = 0;
  // Shows newView in place of the view in the field fromView (see NUIViewSwitching's view switch).
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  // The settings screen's field: the screen the feedback screens are entered from.
  virtual NUIViewFieldAddress settingsViewField() = 0;
  // Back to the settings screen (main state settings, the screen made when missing) from the view in from.
  virtual void backToSettings(NUIViewFieldAddress from) = 0;
  // Fills the feedback subjects from the configuration when the list is empty; the list.
  virtual void populateFeedbackSubjects() = 0;
  virtual const std::vector<PL::Ref<PL::Object>>& feedbackSubjects() const = 0;
  // Logs the feedback record with text on the player and sends it; the form in mFeedbackView is told how
  // the send went.
  virtual void sendFeedbackRecord(const std::string& text) = 0;
};

class NUIAccountController final {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIAccountController(NUIAccountNavigator& navigator);
  NUIAccountController(const NUIAccountController&) = delete;
  NUIAccountController& operator=(const NUIAccountController&) = delete;

  // Whether command is one of the controller's (22, 27-31).
  static constexpr bool IsAccountControllerCommand(int32_t command) {
    return command == ESettingsViewFeedbackCmd ||
           (command >= EFeedbackViewSubjectsCmd && command <= EFeedbackSubjectsSelectCmd);
  }
  // Runs the command's row; false (nothing done) for a command that is not the controller's.
  bool handleAccountCommand(int32_t command, void* data);

  // ---- The table's handlers
  void handleSettingsViewFeedbackCmd();
  void handleFeedbackViewSubjectsCmd();
  void handleFeedbackViewCancelCmd();
  // text: the typed text; without one the form is told that the send failed.
  void handleFeedbackViewSendCmd(const std::string* text);
  void handleFeedbackSubjectsReturnCmd();
  void handleFeedbackSubjectsSelectCmd();

  // ===== State
  NUIAccountNavigator& mNavigator;
  // The feedback form and the subjects list screen (a new one replaces the old, which leaves the screen).
  PL::Ref<PL::View> mFeedbackView;
  PL::Ref<PL::View> mFeedbackSubjectsView;
  // The form's text while a subject is being picked; empty otherwise.
  std::string mFeedbackText;
};
