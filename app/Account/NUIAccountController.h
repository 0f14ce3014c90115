// NUIAccountController: the account feature's screens, moved out of the view manager a part at a time. It
// now holds the connect screen's cancel, the login and add-a-device forms and the home screen (commands 1-5
// and 12-16), and the feedback part: the subjects list screen and the feedback form (commands 22 and
// 27-31), with the form's text kept while the user picks a subject, and the login road: logging in with
// the archived credentials, the login's answer with the request for the account's device directory, the
// login screen with the alert of a failure, and logging out (AccountFlow.cpp).
//
// It runs those commands from its own command table (NUIAccountController.cpp); the rest of the account
// group is the directory controller's (the directory screen's commands 6-11,
// Directory/NUIDirectoryController.h) and the settings controller's (settings and its other sub-screens,
// and the terms of use, Settings/NUISettingsController.h). The view manager routes an account-group command
// to the directory controller first, then here.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIAccountNavigator (not retained). The controller owns the two feedback
// screens' slots and the form's text. What the feature shares with others stays with the navigator and is
// reached through that interface: the interface state's main state, the view switch, the screens' slots
// that the engine-event drains, the launch road and streaming use too (connect, login, add-a-device,
// directory, home, settings), the settings archive, the interface state's flags, the player and the
// account session, the account service's last result and the engine's directory lists (the event handler
// writes them), the directory's operations (the directory controller), the list of feedback subjects
// (filled from the
// configuration). What a command mostly does in another feature is one navigator call: opening the guide
// and the photos-and-videos screens.
//
// It also makes the screens the other features switch to on the account's behalf (AccountScreens.cpp): the
// connect screen, the login form, and connecting to a device (the connect screen switched to; the
// directory controller and the launch road ask for it through accountActions()); and it cancels a
// connection being made and sends the feedback record (logged on the player with the last connected
// device's finder id through the engine's entry points).
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Player/RuvuvIvizud.h"
#include "TAC/TACSession.h"
#include "ViewManager/EngineEntry.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Object.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIScreenMaking;
class NUIConnectView;
class NUIDataArchiver;

class NUIUsageRecording;
class NUIDirectoryActions;
class NUIStreamingStartActions;
class NUISettingsActions;
class NUIGuideActions;

// What the account controller asks of the navigator that owns it. Main thread only.
class NUIAccountNavigator : public virtual NUIInterfaceStateNavigator,
                            public virtual NUISessionNavigator,
                            public virtual NUIFeatureAccess {
 public:
  virtual ~NUIAccountNavigator() = default;

  // ---- The interface state and the view switch

  // The receiver of the screens' commands (the dispatcher).
  virtual NUIViewSwitching& commandTarget() = 0;
  // Shows newView in place of the view in the field fromView (see NUIViewSwitching's view switch).
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  // The screens' slots (ViewManager/NUIScreens.h): the settings screen's (the screen the feedback screens are
  // entered from and the home screen leads to), and those of the screens the controller's commands replace:
  // the connect, login, add-a-device, directory and home screens (the view manager's other features use them
  // too; the connect screen's slot is empty while there is none).
  virtual NUIScreens& screens() = 0;
  // The screen factories, each making its screen in its slot anew (the old one leaves the screen and is
  // released): the directory in a mode (1: the account's devices), the home screen and the settings screen
  // (also the return home after a stream and the photos-and-videos screens).
  // (NUIFeatureAccess's screenMaking(); its getSizeDict gives the login form's layout entry.)
  // The connect screen's label for the connect type and state (the connecting screen's text).
  virtual void setLabelForConnectingView() = 0;

  // ---- The account: the archive, the login road and the device directory
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the settings archive, the player (null before the engine starts) and the account session (null
  // without one).
  virtual NUIEngineHandles& handles() = 0;
  // (The account service's last result, as the event handler stored it, is the session's mTacError.)
  // (The logout forgets the device lists through the directory controller's forgetDeviceLists.)

  // The engine's entry points as this view manager calls them (the feedback record's log and send).
  virtual const NUIEngineEntry& engineEntry() const = 0;

  // (Connecting: the connect type is the session's mConnectType; a cancelled connection's analytics, the
  // disconnect method and the end of the timed event, are usageRecording()'s.)

  // (The feedback screens' subjects are the session's mFeedbackSubjects.)

  // ---- What it asks of the other features
  // The analytics recorder (whether the client is on Wi-Fi now).
  // (NUIFeatureAccess's usageRecording().)
  // The directory (the row of the last connected device in the account's list, or -1; forgetting what
  // belonged to the previous account before a new user logs in; the account service asked to add the device
  // of the filled-in form, false when the request could not go).
  // (NUIFeatureAccess's directoryActions().)
  // The streaming start (the network prepared for the account service's requests as for a stream).
  // (NUIFeatureAccess's streamingStartActions().)
  // The settings (the way back to the settings screen from the feedback screens).
  // (NUIFeatureAccess's settingsActions().)
  // The guide (opened from the home screen, with the favourites download it needs).
  // (NUIFeatureAccess's guideActions().)
};

// What the other features ask of the account controller (reached through their navigators'
// accountController()). Main thread only.
class NUIAccountActions {
 public:
  virtual void loginCompletedWithError(int32_t code) = 0;
  virtual void showTACDeviceListGetErrorMsg() = 0;
  virtual void doTACLogout() = 0;
  // Makes the connect screen with the text of textKey when there is none (an existing one keeps its text).
  virtual void ensureConnectView(const std::string& textKey) = 0;
  // Makes the login form in its slot from the archived login and configuration records (nothing without
  // them).
  virtual void createTACLoginView() = 0;
  // Connecting to a device: the connect type, main state connecting, the connect screen ("LocatingText"
  // when made) with the connecting label, switched to from the view in from; the connection starts when the
  // switch ends.
  virtual void switchToConnecting(int32_t connectType, NUIViewFieldAddress from, int32_t transition) = 0;

 protected:
  ~NUIAccountActions() = default;
};

class NUIAccountController final : public NUIAccountActions {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIAccountController(NUIAccountNavigator& navigator);
  NUIAccountController(const NUIAccountController&) = delete;
  NUIAccountController& operator=(const NUIAccountController&) = delete;

  // Whether command is one of the controller's (1-5, 12-16, 22, 27-31).
  static constexpr bool IsAccountControllerCommand(int32_t command) {
    return (command >= EConnectViewCancelCmd && command <= EAddTavraboxViewAddCmd) ||
           (command >= ENonStreamingViewSettingsCmd && command <= ENonStreamingViewViVavidCmd) ||
           command == ESettingsViewFeedbackCmd ||
           (command >= EFeedbackViewSubjectsCmd && command <= EFeedbackSubjectsSelectCmd);
  }
  // Runs the command's row; false (nothing done) for a command that is not the controller's.
  bool handleAccountCommand(int32_t command, NUICommandData data);

  // ---- The table's handlers (data: the add-a-device form, the feedback text)
  // Connect screen, login and add-a-device form.
  void handleConnectViewCancelCmd();
  void handleTACLoginViewLoginCmd();
  void handleTACLoginViewNewUserLoginCmd();
  void handleAddTavraboxViewCancelCmd();
  void handleAddTavraboxViewAddCmd(PL::Object* form);
  // Home screen.
  void handleNonStreamingViewSettingsCmd();
  void handleNonStreamingViewConnectCmd();
  void handleNonStreamingViewGuideCmd();
  void handleNonStreamingViewDirectoryCmd();
  void handleNonStreamingViewViVavidCmd();
  // Feedback screens.
  // The feedback subjects (the session's mFeedbackSubjects) made from the localized texts when the list is
  // empty: ten subjects, each with its mapping; a list already made is kept.
  void populateFeedbackSubjects();
  void handleSettingsViewFeedbackCmd();
  void handleFeedbackViewSubjectsCmd();
  void handleFeedbackViewCancelCmd();
  // text: the typed text; without one the form is told that the send failed.
  void handleFeedbackViewSendCmd(const std::string* text);
  void handleFeedbackSubjectsReturnCmd();
  void handleFeedbackSubjectsSelectCmd();

  // ---- Steps the handlers share
  // Writes the archive, then the connect screen with the login text, switched to from the login form.
  void LoginCommand();

  // ---- The login road and logout (AccountFlow.cpp)
  // The account result codes the reactions tell apart.
  static constexpr int32_t kTacSuccess = 0;
  static constexpr int32_t kTacOtherFailure = 1;
  static constexpr int32_t kTacAuthenticationFailed = 35;
  static constexpr int32_t kTacNoDevices = 36;
  static constexpr int32_t kTacServiceFailure = 39;
  static constexpr int32_t kTacNotReachable = 40;
  static constexpr int32_t kTacServiceFailure41 = 41;
  static constexpr int32_t kTacServiceFailure42 = 42;
  // The codes that say the account service failed on its side.
  static constexpr bool IsServerDown(int32_t code) {
    return code == kTacOtherFailure || code == kTacServiceFailure || code == kTacServiceFailure41 ||
           code == kTacServiceFailure42;
  }
  // Logs in with the archived credentials (main state 3) unless the device list is loaded already; a login
  // that cannot be sent fails as a service failure.
  void doTACLogin();
  // The login's answer (only in main state 3): a failure's login screen and alert, or the request for the
  // account's device directory (its refusal fails as a service failure).
  void loginCompletedWithError(int32_t code) override;
  // Login failures: main state 4, logged out, a fresh login screen and the alert of the code.
  void showTACLoginErrorMsg(int32_t code);
  // The first directory failed (the session's mTacError): main state 4, a fresh login screen and the
  // alert of the code.
  void showTACDeviceListGetErrorMsg() override;
  // A new login screen, switched to from the connect screen (nothing without the explanatory text).
  void createAndSwitchToTACLoginView();
  // Logs out of the account service, clears the login-done and device-list-loaded flags and forgets the
  // device lists.
  void doTACLogout() override;

  // ---- The screens it makes for the other features, connecting and the feedback record
  // (AccountScreens.cpp)
  void ensureConnectView(const std::string& textKey) override;
  void createTACLoginView() override;
  void switchToConnecting(int32_t connectType, NUIViewFieldAddress from, int32_t transition) override;
  // The user cancelled a connection being made: disconnect method 3 logged, the streaming session's timed
  // event ended, analytics user state 1, back home with a fade (the stream stops), and time till play logged
  // as none.
  void cancelConnecting();
  // The feedback form's send (command 29) with the typed text: the finder id of the last connected device,
  // the client's version and id, the text and the chosen subject when there is one, logged on the player in
  // this order and sent; the form in mFeedbackView is told how the send went (failed without a player).
  void sendFeedbackRecord(const std::string& text);

  // ===== State
  NUIAccountNavigator& mNavigator;
  // The feedback form and the subjects list screen (a new one replaces the old, which leaves the screen).
  PL::Ref<PL::View> mFeedbackView;
  PL::Ref<PL::View> mFeedbackSubjectsView;
  // The form's text while a subject is being picked; empty otherwise.
  std::string mFeedbackText;
};
