// NUIStreamingErrorsController: what the engine reports about one streaming attempt, moved out of the view
// manager and turned into screens, alerts, analytics records and recovery: the player's statuses (the
// connect screen's labels, the buffering progress and its 0.1 s timer, the first picture's switch to the
// streaming view), the start result in each main state, the successful start's stream mode and what it
// tells the streaming view, the guide-only load's end (the guide, or the connection again), the completions
// of stop and input change, and the error side: could not connect, the stream conflict with its take-over,
// credentials, the lookup-service and address errors, stream disabled, connection lost, taken over, the
// device events and the internet-viewing notice. It runs the commands of its own table
// (NUIStreamingErrorsController.cpp): 117, the streaming screen's report that the connection is lost, and
// the answers of the dialogs the errors bring up: the take-over dialog's (73-75: take over, with the
// administrator's password typed, or give up) and the device-password dialog's (77-79: the password for the
// administrator or the guest, or cancel), which the navigator's password prompts then check.
//
// What stays with the navigator, and why. The interface state, the view switch, the connect, home and
// streaming screens, the dialogs' slots but the take-over dialog's (the password dialogs are made by the
// directory and the password prompts too, the gesture help and the sharing screen belong to their commands),
// the player, the connected
// device and its remote-control handle, the connection's device record and the stop are shared with every
// other streaming feature. The stream's values that a successful start reads from the player (possible stream mode, the
// profile's modes, HD, product id, video quality, profile) are read by the quality screen, the statistics
// and the start too, so they are the session's (streamValues()). The guide data, the automatic copy and
// the guide-only load's failures are other controllers' and are asked for by name. The analytics records
// and counters are the view manager's. The password prompts' checks (a device without a password, a
// refused password) are the account's and the directory's as well, so the navigator keeps them.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIStreamingErrorsNavigator (not retained). The controller owns the
// take-over dialog (mKickUserView: it makes it for a conflict and takes it away with the answer) and the
// buffering timer, which reaches it through the controller's liveness token (cleared when the controller
// goes, so a tick after that does nothing); the view manager sits the controller where that timer stood
// among its own and stops it with them.
//
// Passwords. The take-over's typed password goes only into the connection's device record, and the
// device-password dialog's to the navigator's password prompts; neither is logged.
//
// Threads. Main thread only; the status records come from the navigator's queue, which engine threads fill.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Base/Base.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/Object.h"
#include "platform/ui/Timer.h"
#include "platform/ui/View.h"

class NUIStreamingActions;
class NUIScreenMaking;
class NUIConnectView;
class NUIDataArchiver;
class NUIRemoteController;
class NUIStreamingView;

namespace SE {
class ISE_RuvuvIvizud;
class ISE_TACSession;
class ISE_TB_BoxListEnum;
class ISE_TB_BoxProps;
class ISE_Tavrabox;
}  // namespace SE

namespace SE_RCIL {
class ISE_TB_RemoteControl;
}  // namespace SE_RCIL


class NUIUsageRecording;
class NUIDirectoryActions;
class NUIFavoritesActions;
class NUIGuideActions;
class NUIViVavidActions;
class NUIStatusChanges;
class NUIStreamInfoActions;
class NUIStreamStatusActions;
class NUIStreamingStartActions;

// What the streaming-errors controller asks of the navigator that owns it. Main thread only.
class NUIStreamingErrorsNavigator : public virtual NUIInterfaceStateNavigator,
                                    public virtual NUISessionNavigator,
                                    public virtual NUIFeatureAccess {
 public:
  virtual ~NUIStreamingErrorsNavigator() = default;

  // ---- The interface state, the screens and the view switch
  // The receiver of the dialogs' commands (the dispatcher).
  virtual NUIViewSwitching& commandTarget() = 0;
  // Shows newView in place of the view in the field fromView (see NUIViewSwitching's view switch).
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  // The root view the dialogs go onto (null while the root controller has no view loaded).
  virtual PL::View* overlaysRootView() = 0;
  // The screens' slots (ViewManager/NUIScreens.h): the connect screen's, the password dialogs' (of a refused
  // password and of a device the account keeps no password for), the home screen's and the gesture help's.
  virtual NUIScreens& screens() = 0;
  // The connect screen's label for the connect type.
  virtual void setLabelForConnectingView() = 0;
  // The streaming screen (null without one).
  virtual NUIStreamingView* streamingView() = 0;
  // The screen factories (the home screen made anew; the stream stopped and the home screen back).
  // (NUIFeatureAccess's screenMaking().)
  // Takes the guide screen off (released) and makes a new one of mode (1: the page of an input without a
  // guide) over the archived guide data, kept in the guide screen's slot; returns it.
  virtual PL::View* replaceGuideView(int32_t mode) = 0;
  virtual void showAcitivityIndicator(bool show) = 0;
  // The connection to the device of the connect type.
  virtual void handleConnectingToBox() = 0;

  // ---- The stream
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the player, the connected device (null without one; the take-over replaces it), the connection's
  // device record, the application's one handle to the connected device's remote control, the account session,
  // the account directory (engine threads replace it under eventMonitor()) and the archive.
  // The last device's row in the account directory.
  virtual NUIEngineHandles& handles() = 0;
  virtual PL::Monitor& eventMonitor() = 0;
  // (The stream values a successful start writes are the session's streamValues().)
  // Stops the stream (the device kept on request).
  virtual void stopStreaming(bool keepDevice, bool appExit) = 0;
  // (That the player's stop has completed is the session's mStopCompleted.)
  // The stream's control (Streaming/NUIStreamingController.h): the streaming views after a successful
  // start, and again after a completed input change; whether the stream comes through the relay rather than
  // directly; whether the current input takes its keys as IR.
  // (NUIFeatureAccess's streamingActions().)
  // The remote controller (its remote list).
  // (NUIFeatureAccess's remoteController().)
  // (The load-only flag and the connect type are the session's.)
  // (The typed device passwords go to the directory controller's devicePasswords().)

  // ---- Analytics
  // (Whether the stream's analytics are sent when it stops is the session's m_bSendAnalytics.)

  // ---- What it asks of the other features
  // The analytics recorder (the send, the review prompt's code, the table names, the user state 2 when the
  // user gave up the stream, the time till play and the stream's start time, the disconnect method and the
  // connection's error code, the events naming the device; whether the phone is on Wi-Fi).
  // (NUIFeatureAccess's usageRecording().)
  // The directory (the last device's row, the guide-only load's refused password and its failure).
  // (NUIFeatureAccess's directoryActions().)
  // The guide (its archived data of the device, and of its input).
  // (NUIFeatureAccess's guideActions().)
  // The favourites (the request for the user's list a guide-only configuration load ends with; false when
  // it could not be asked for).
  // (NUIFeatureAccess's favoritesActions().)
  // Vi Vavid (the automatic copy's state for the stream as it is).
  // (NUIFeatureAccess's viVavidActions().)
  // The engine's events (the next status the engine reported, false when none is waiting).
  // (NUIFeatureAccess's statusChanges().)
  // The stream information (the statistics and round-trip timers, and one statistics tick).
  // (NUIFeatureAccess's streamInfoActions().)
  // The stream status (the HDMI notice, unless the user asked not to see it again).
  // (NUIFeatureAccess's streamStatusActions().)
  // The streaming start (restarts the current device record as a quality switch).
  // (NUIFeatureAccess's streamingStartActions().)
};

// What the other streaming features ask of the streaming-errors controller (reached through their
// navigators' streamingErrorsController()). Main thread only.
class NUIStreamingErrorsActions {
 public:
  virtual void setVideoQualityForHTTPStreaming() = 0;
  virtual void handleCouldNotConnect() = 0;

 protected:
  ~NUIStreamingErrorsActions() = default;
};

class NUIStreamingErrorsController final : public NUIStreamingErrorsActions {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIStreamingErrorsController(NUIStreamingErrorsNavigator& navigator);
  // Clears the liveness token and stops the buffering timer.
  ~NUIStreamingErrorsController();
  NUIStreamingErrorsController(const NUIStreamingErrorsController&) = delete;
  NUIStreamingErrorsController& operator=(const NUIStreamingErrorsController&) = delete;

  // Whether command is one of the controller's (73-75, 77-79, 117).
  static constexpr bool IsStreamingErrorsCommand(int32_t command) {
    return (command >= EKickUserViewKickCmd && command <= EKickUserViewCancelCmd) ||
           (command >= EAskPasswordViewAdminCmd && command <= EAskPasswordViewCancelCmd) ||
           command == EConnectionLostCmd;
  }
  // Runs the command's row; false (nothing done) for a command that is not the controller's.
  bool handleStreamingErrorsCommand(int32_t command, NUICommandData data);

  // ---- The dialogs' answers (the table's handlers; data: the typed password)
  // Command 73: take over; the time the user started the stream is now.
  void handleKickUserViewKickCmd();
  // Command 74: take over with the administrator's password typed.
  void handleKickUserViewKickWithPasswordCmd(const std::string* password);
  // Command 75: give up the stream.
  void handleKickUserViewCancelCmd();
  // Commands 77-78: the device password typed for the administrator or the guest: for the guide-only
  // configuration load, for a device without a password (a connection, or back home), else for a refused
  // password.
  void handleAskPasswordViewAnswerCmd(int32_t command, const std::string* answer);
  // Command 79: the password dialog cancelled: back home (from the configuration load or a device without a
  // password), else the stream stopped without its analytics.
  void handleAskPasswordViewCancelCmd();

  // ---- Statuses
  // Drains the navigator's status records: 1, 2 and 4 label the connect screen while connecting, 5 is
  // buffering, 6 and 7 streaming.
  void handleTbilStatusChange();
  // Connecting or streaming (not under the guide): the level shown over the video while streaming, and one
  // 0.1 s progress timer.
  void handleBufferingState();
  // The 0.1 s buffering-progress tick: the buffer fill (at most 100) on the connect screen or the video.
  void bufferingTimerCallBack(PL::Timer& timer);
  // "BufferingText" and the player's buffer fill (0-100; 0 when unreadable) with a per cent sign.
  std::string bufferingLevelText();
  // The timer stops; while connecting the streaming view comes in over the connect screen.
  void handleStreamingState();

  // ---- The start result
  // Acts on the start's result in main states 5, 16 and 18; nothing at all in any other.
  void handleStartCompletedWithError(int32_t result);
  void onStreamingStartedSuccessfully();
  // The HTTP live stream's profile read from the player and the quality it stands for.
  void setVideoQualityForHTTPStreaming() override;
  // The guide-only load's end: the guide (the favourites first with a line-up), or the connection again.
  void boxSupportsEPG();
  void boxDontSupportsEPG();

  // ---- Completions
  void handleStopCompletedWithError(int32_t result);
  void handleInputChangeCompletedWithError(int32_t result);

  // ---- Errors
  void handleCouldNotConnect() override;
  // The stream conflict: the take-over dialog (asking for the administrator's password for a guest), or for
  // a guest whose password the account keeps, the notice and the cancel.
  void resolveConflict();
  // The take-over dialog's answer: take over (with the administrator's password when typed) or give up.
  void kickUser(bool takeOver, const std::optional<std::string>& password);
  void handleInvalidCredentials();
  void handleInvalidFinderId();
  void handleVornexNotRegistered();
  void handleVornexConModesDisabled();
  void handleVornexInvalidResponse();
  void handleInvalidIPOrPortNum();
  void handleStreamDisabled();
  void handleConnectionLost();
  void handleGotKicked();
  // Device events 49-53 (any other code: method 255 and an empty alert).
  void handleMapleEvents(int32_t code);
  // The notice that the stream goes over the internet: on the first relay connection and every tenth
  // after it, counted in the archive.
  void showInternetViewingMsg();
  // The stream keys could not be used (code: why): while streaming or connecting, the stream stops, the home
  // screen comes back and an alert names the code; nothing in other states.
  void showSequoiaEncryptionErrorMsg(int32_t code);

  // ===== State
  NUIStreamingErrorsNavigator& mNavigator;
  // The take-over dialog (null while none is shown).
  PL::Ref<PL::View> mKickUserView;
  // The buffering-progress timer (null while none runs).
  PL::Ref<PL::Timer> mBufferingTimer;
  // The stream mode of the last successful start (0 native, 1 HTTP live streaming).
  int32_t mStreamMode = 0;

 private:
  // Tells the buffering timer whether this controller still exists.
  std::shared_ptr<NUIStreamingErrorsController*> mLiveness = std::make_shared<NUIStreamingErrorsController*>(this);
};
