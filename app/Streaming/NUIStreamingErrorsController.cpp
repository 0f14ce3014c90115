// What the engine reports about one streaming attempt, turned into screens, alerts, analytics records and
// recovery: the player's statuses (connect-screen labels, the buffering progress, the first picture's switch
// to the streaming view), the start result in each main state, the successful start's stream mode, the
// completions of stop and input change (the channel change's is the channel-overlays controller's: it shows
// the new channel's logo), and the error side: could not connect, the stream conflict with its take-over,
// credentials, the lookup-service and address errors, stream disabled, connection lost, taken over, the
// device events and the internet-viewing notice.
//
// Everything here runs on the main thread, called by the drains and the dispatcher. A property that cannot
// be read falls back as each step says; a missing device, player or view ends a step quietly. No password
// ever goes into a log, an analytics text or a recorded call.
#include "Streaming/NUIStreamingErrorsController.h"

#include <optional>
#include <string>
#include <utility>

#include "Account/NUIConnectView.h"
#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Base/PlayerResults.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIProperties.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Dialogs/NUIKickUserView.h"
#include "Directory/NUIDirectoryController.h"
#include "Engine/BoxListEnum.h"
#include "Guide/NUIFavoritesController.h"
#include "Guide/NUIGuideController.h"
#include "Player/RuvuvIvizud.h"
#include "Player/Tavrabox.h"
#include "Player/VideoInput.h"
#include "RCIL/RemoteControl.h"
#include "Remote/NUIRemoteController.h"
#include "SM/BoxProps.h"
#include "Settings/Raterbell.h"
#include "Streaming/NUISharingController.h"
#include "Streaming/NUIStreamInfoController.h"
#include "Streaming/NUIStreamStatusController.h"
#include "Streaming/NUIStreamingController.h"
#include "Streaming/NUIStreamingStartController.h"
#include "Streaming/NUIStreamingView.h"
#include "TAC/TACSession.h"
#include "TBIL/Input/TBInput.h"
#include "ViVavid/NUIViVavidController.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUIEngineEventsController.h"
#include "ViewManager/NUILifeCycleController.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/SMText.h"

namespace {

// Player properties.
constexpr int32_t kPropBufferFill = 508;
// handleCouldNotConnect() turns the values 1 to 6 of this property into a message of their own;
// any other value, or one that cannot be read, leaves the generic reason standing.
constexpr int32_t kPropCouldNotConnectReason = 524;
constexpr int32_t kPropDeviceConfigured = 243;
constexpr int32_t kPropPlaylistAddress = 2006;
constexpr int32_t kPropStreamMode = 2007;
constexpr int32_t kPropPossibleStreamMode = 2022;
// Written here and not read: handleStartCompletedWithError() sets it to 1 once a start result is
// in, and kickUser() sets it from the configuration just before a take-over starts.
constexpr int32_t kPropHttpOverRelay = 2024;
constexpr int32_t kPropHlsProfile = 5512;
constexpr int32_t kPropFirstHlsMode = 5516;
constexpr int32_t kPropSecondHlsMode = 5517;
constexpr int32_t kPropHdSupported = 5518;
// Device properties.
constexpr int32_t kBoxModel = 200;
constexpr int32_t kBoxUser = 206;
constexpr int32_t kBoxPassword = 207;
constexpr int32_t kBoxOnLan = 208;
// Read from the box record the start was made with (mBoxProps), not from the connected device. The
// value 1 means that the user is not asked for a password or offered a take-over, except when the
// device's user is the administrator.
constexpr int32_t kBoxAutoPassword = 238;
// Start flag of a take-over.
constexpr uint32_t kStartTakeOver = 1;
// Seconds between two buffering-progress ticks.
constexpr double kBufferingTickSeconds = 0.1;
// The transition that brings the streaming view in over the connect screen.
constexpr int32_t kStreamingViewTransition = EViewTransitionFadeInStreamingViewOnly;
// The start of the timed event and its ends (connection lost, taken over, device events) must name
// the same event, so they share this constant.
constexpr const char* kSessionTimedEvent = "Streaming Session Timed Event";
// Compared exactly with the device's user name in resolveConflict(), and written as the user when
// kickUser() is given a password.
constexpr const char* kAdminUser = "admin";


// The code goes in as text through UIFillPlaces(), so a start log ending in "Invalid IP or
// Port(%d)" with result 14 ends in "Invalid IP or Port(14)".
std::string FormatText(const std::string& format, int32_t code) { return UIFillPlaces(format, {std::to_string(code)}); }

// Replaces the first "%d", "%i" or "%@" of a string-table format with the number (the format is never
// handed to printf).
std::string FormatWithNumber(const std::string& format, int32_t number) {
  // An unmatched percent sign is skipped together with the character after it, so "%%" passes as a
  // pair and its second sign cannot start a place. With "100%% of %d" and 7 the search stops at 3,
  // goes on from 5, finds the place at 9 and gives "100%% of 7". A lone percent sign at the very
  // end stops the loop before it reads past the text.
  for (size_t at = format.find('%'); at != std::string::npos && at + 1 < format.size(); at = format.find('%', at + 2)) {
    const char c = format[at + 1];
    if (c == 'd' || c == 'i' || c == '@') return format.substr(0, at) + std::to_string(number) + format.substr(at + 2);
  }
  // Without a place the text comes back unchanged and the number does not show.
  return format;
}

// An alert with the localised title (none for an empty key) and a message already localised and formatted.
void ShowAlertText(const std::optional<std::string>& titleKey, const std::optional<std::string>& message) {
  const std::string title = titleKey && !titleKey->empty() ? UILocalizedString(*titleKey) : std::string();
  PL::Make<NUICustomAlertView>(title, message, nullptr, UILocalizedString("OKText"), std::nullopt)->show();
}

// The interface state with its transition state set (main and sub-state kept).
void SetTransition(NUIStreamingErrorsNavigator& nav, int32_t transition) {
  nav.setMainState(nav.mainState(), nav.subState(), transition);
}
// Ends the pending transition. The error handlers that use it call it before they stop the stream,
// so the return home does not run with an input change or a guide load still marked as going on.
void SetTransitionNone(NUIStreamingErrorsNavigator& nav) { SetTransition(nav, ETransitionStateNone); }

// The remote control of the connected device, fetched again.
void RefetchRemoteControl(NUIStreamingErrorsNavigator& nav) {
  // The old control is dropped before anything is asked for, so with no device, or a device that
  // refuses, the handle is empty and does not hold the control of an earlier connection or input.
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl>& handle = nav.handles().mSDK_RemoteControl;
  handle.Reset();
  SE::ISE_Tavrabox* device = nav.handles().mSDK_TavraBox.Get();
  if (!device) return;
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> control;  // one refused comes back here and goes at once
  if (SE::SE_Succeeded(device->GetRemoteControl(control.Out()))) handle = std::move(control);
}

// ", Box Input:<name> (<archived input kind>)" for the current input; nothing without one.
void AppendInput(NUIStreamingErrorsNavigator& nav, std::string& text) {
  SE::ISE_Tavrabox* device = nav.handles().mSDK_TavraBox.Get();
  if (!device) return;
  SE_Ref<SE::ISE_TB_VideoInput> input;
  if (SE::SE_Failed(device->GetCurrentVideoInput(input.Out())) || !input) return;
  CSE_UAL_Desc16 name;
  input->SE_GetInputDeviceName(name);
  NUIDataArchiver* archive = nav.handles().mDataArchiver.Get();
  // The kind comes from the archive, not from the input just read, so the callers run
  // storeBoxSpecificEPGData() first. Without an archive or a guide record it is 0.
  const int32_t kind = archive && archive->mEPGData ? archive->mEPGData->mInputType : 0;
  text += ", Box Input:" + UIUtf8FromDesc16(name) + " (" + std::to_string(kind) + ")";
}

// Takes a finished text, such as one holding the buffering level, where the status changes hand
// setLabelText() a string-table key. A missing connect view or label is passed over.
void SetLabel(NUIConnectView* connect, const std::string& text) {
  if (connect && connect->mLabel) connect->mLabel->SetText(text);
}

// The start errors that stop, log one error record and show one alert.
struct StartError {
  // The log text is written as it stands; the title and the message are string-table keys handed
  // to showCustomAlert().
  const char* log;
  const char* title;
  const char* message;
};
// The analytics recorder's events naming the current device.
NUIDeviceUsageLogging& UsageLog(NUIStreamingErrorsNavigator& nav) { return *nav.usageRecording()->deviceUsageLog(); }

// The stream is stopped and the screen switched before the alert is shown, so the alert comes
// after the view change. A start error that needs a code in its message, or a choice between
// messages, has a handler of its own instead.
void StopLogAndAlert(NUIStreamingErrorsNavigator& nav, const StartError& e) {
  SetTransitionNone(nav);
  nav.screenMaking()->stopStreamingSwitchToNonStreamingView(4);
  UsageLog(nav).logWrenErrorWithFIDAndErr(e.log, std::string());
  showCustomAlert(std::string(e.title), std::string(e.message));
}

// The controller's commands, a row each: the command, its data's type and its handler. The typed passwords
// are texts; the other commands carry no data.
using StreamingErrorsTable = NUICommandTable<NUIStreamingErrorsController>;
// Both password answers share one handler, which is given the command number and tells the
// administrator's answer from the guest's by it. The connection-lost row lets a command run the
// same steps as the engine's own report.
constexpr StreamingErrorsTable::Row kStreamingErrorsCommands[] = {
    StreamingErrorsTable::Command<void, &NUIStreamingErrorsController::handleKickUserViewKickCmd>(
        EKickUserViewKickCmd),
    StreamingErrorsTable::Command<const std::string,
                                  &NUIStreamingErrorsController::handleKickUserViewKickWithPasswordCmd>(
        EKickUserViewKickWithPasswordCmd),
    StreamingErrorsTable::Command<void, &NUIStreamingErrorsController::handleKickUserViewCancelCmd>(
        EKickUserViewCancelCmd),
    StreamingErrorsTable::Command<const std::string, &NUIStreamingErrorsController::handleAskPasswordViewAnswerCmd>(
        EAskPasswordViewAdminCmd),
    StreamingErrorsTable::Command<const std::string, &NUIStreamingErrorsController::handleAskPasswordViewAnswerCmd>(
        EAskPasswordViewGuestCmd),
    StreamingErrorsTable::Command<void, &NUIStreamingErrorsController::handleAskPasswordViewCancelCmd>(
        EAskPasswordViewCancelCmd),
    StreamingErrorsTable::Command<void, &NUIStreamingErrorsController::handleConnectionLost>(EConnectionLostCmd),
};

// Two rows for one command would leave one of them unreachable, so this stops the build.
static_assert(StreamingErrorsTable::HasUniqueCommands(kStreamingErrorsCommands));
// Checks the table against the command groups: a command added to IsStreamingErrorsCommand()
// without a row here, or a row outside that range, fails at compile time and not when the command
// is sent.
static_assert(UIHasOneRowPerCommandWhere(kStreamingErrorsCommands,
                                         [](int32_t c) {
                                           return UICommandGroupOf(c) == EUICommandGroup::Streaming &&
                                                  NUIStreamingErrorsController::IsStreamingErrorsCommand(c);
                                         }),
              "a row for each of 73-75, 77-79 and 117, and no other");

}  // namespace

NUIStreamingErrorsController::NUIStreamingErrorsController(NUIStreamingErrorsNavigator& navigator)
    : mNavigator(navigator) {}

// The buffering timer's block holds its own copy of mLiveness and may outlive this object. The
// pointer inside is set to null first, so a tick that still arrives finds no controller and
// returns; then the timer is stopped.
NUIStreamingErrorsController::~NUIStreamingErrorsController() {
  *mLiveness = nullptr;
  if (mBufferingTimer) mBufferingTimer->Invalidate();
  mBufferingTimer.Reset();
}

// The table does the work: it finds the command's row and passes the data on as that row's type.
// The handlers that take a text check for null themselves.
bool NUIStreamingErrorsController::handleStreamingErrorsCommand(int32_t command, NUICommandData data) {
  return StreamingErrorsTable::Dispatch(kStreamingErrorsCommands, *this, command, data);
}

// ---- Statuses

void NUIStreamingErrorsController::handleTbilStatusChange() {
  // Empties the queue of status changes in one call. The main state and the connect view are read
  // again for each code, because a code can change them: with 4, 6 and 1 waiting, 4 sets the
  // starting label, 6 moves from connecting to streaming, and 1 then finds the connecting state
  // gone and sets no label.
  int32_t code = 0;
  while (mNavigator.statusChanges()->takeStatusChange(code)) {
    const bool connecting = mNavigator.mainState() == EMainStateConnecting;
    NUIConnectView* connect = mNavigator.screens().mConnectView.Get();
    switch (code) {
      case 1:
        if (connecting && connect) connect->setLabelText("LocatingText");
        break;
      case 2:
        if (connecting && connect) connect->setLabelText("ConnectingText");
        break;
      case 4:
        if (connecting && connect) connect->setLabelText("StartingText");
        break;
      // Buffering is handled in both the connecting and the streaming state;
      // handleBufferingState() sorts out which, so there is no test here.
      case 5:
        UsageLog(mNavigator).logWrenEventWithFIDAndMsg("TBILStatus: Buffering");
        handleBufferingState();
        break;
      case 6:
      case 7:
        handleStreamingState();
        break;
      // Codes without a case, such as 3, are taken off the queue and dropped.
      default:
        break;
    }
  }
}

// Starts the progress display for a buffering pause. While connecting only the timer starts, and
// its first tick writes the level into the connect screen's label. While streaming the level box
// and the activity indicator come up at once. handleStreamingState() undoes both when pictures
// arrive.
void NUIStreamingErrorsController::handleBufferingState() {
  const int32_t main = mNavigator.mainState(), sub = mNavigator.subState();
  if (main != EMainStateConnecting && main != EMainStateStreaming) return;
  // With the guide over the picture no progress is shown and no timer started.
  if (sub == EStreamingSubStateGuide || sub == EStreamingSubStateGuideFavoritesEditing) return;
  // During a quality switch the streaming view has its own switching text, so the level box and
  // the indicator are left out; the timer still starts.
  if (main == EMainStateStreaming && sub != EStreamingSubStateQualitySwitch) {
    if (NUIStreamingView* view = mNavigator.streamingView()) {
      // The level shows with its text at once: until the first tick the box would be empty, or hold the level
      // of an earlier buffering.
      view->showBufferingLevelText(true);
      view->mLabels->setBufferingLevelText(bufferingLevelText());
    }
    mNavigator.showAcitivityIndicator(true);
  }
  // A second buffering report while the timer runs keeps that timer, so repeated reports do not
  // pile up ticks.
  if (mBufferingTimer && mBufferingTimer->IsValid()) return;
  // The block captures this shared holder and not the controller itself, which the destructor
  // relies on.
  std::shared_ptr<NUIStreamingErrorsController*> owner = mLiveness;
  mBufferingTimer = PL::Timer::Scheduled(kBufferingTickSeconds, true, [owner](PL::Timer& t) {
    if (NUIStreamingErrorsController* c = *owner) c->bufferingTimerCallBack(t);
  });
}

// Builds the text for both the first showing and the ticks. A level that cannot be read counts as
// 0, and one above 100 is cut, so 130 reads "100%"; there is no lower limit.
std::string NUIStreamingErrorsController::bufferingLevelText() {
  int32_t fill = 0;
  if (!UIReadNumber(mNavigator.handles().mSDK_RuvuvIvizud.Get(), kPropBufferFill, fill)) fill = 0;
  if (fill > 100) fill = 100;
  return UILocalizedString("BufferingText") + std::to_string(fill) + "%";
}

// Writes the current level to whichever screen the main state says is up. In other states a tick
// does nothing, but it does not stop the timer either.
void NUIStreamingErrorsController::bufferingTimerCallBack(PL::Timer&) {
  const std::string text = bufferingLevelText();
  if (mNavigator.mainState() == EMainStateConnecting) {
    SetLabel(mNavigator.screens().mConnectView.Get(), text);
  } else if (mNavigator.mainState() == EMainStateStreaming) {
    if (NUIStreamingView* view = mNavigator.streamingView()) view->mLabels->setBufferingLevelText(text);
  }
}

// Handles two cases: the first picture of a connection, which moves the interface from the connect
// screen to the streaming view, and the end of a buffering pause in a stream already on screen,
// which only takes the progress display away.
void NUIStreamingErrorsController::handleStreamingState() {
  // The handle is emptied as well as stopped, so the next buffering report makes a new timer.
  if (mBufferingTimer) mBufferingTimer->Invalidate();
  mBufferingTimer.Reset();
  NUIStreamingView* view = mNavigator.streamingView();
  if (mNavigator.mainState() == EMainStateConnecting) {
    // A reference to the screen's slot, not a copy: the view switch further down is given the
    // address of this same slot as the view to replace.
    PL::Ref<NUIConnectView>& connect = mNavigator.screens().mConnectView;
    if (connect) {
      connect->setLabelText("BufferingCompleteText");
      connect->stopAnimation();
    }
    SE::ISE_Tavrabox* device = mNavigator.handles().mSDK_TavraBox.Get();
    // A quality switch is not a new viewing, so it is not counted towards the review prompt.
    if (mNavigator.subState() != EStreamingSubStateQualitySwitch && device) {
      if (!Raterbell::streamStartedOnModel(UIDeviceModel(device)))
        mNavigator.usageRecording()->setAnalyticsDataAfterReviewPrompt(0);
    }
    // The view is held by a reference of its own while the state and the screens change, since the
    // pointer from the navigator does not keep it alive.
    PL::Ref<NUIStreamingView> keep(view);
    if (view) view->setStreamingProtocol(EStreamingProtocolNative);
    // The state changes before the view switch and changes even without a streaming view; only the
    // switch is then left out. The pending transition is kept.
    mNavigator.setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, mNavigator.transitionState());
    NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
    // Until the gesture help has been shown once, by the archive's record, the streaming view
    // comes in with its bars hidden.
    if (view && archive && archive->mMiscData && !archive->mMiscData->mGestureViewShown)
      view->hideBarViewAndSliderControlWithAnimation(true);
    if (view) mNavigator.switchToView(view, &mNavigator.screens().mConnectView, kStreamingViewTransition, false);
    mNavigator.streamStatusActions()->showHDMINagDialog();
  } else {
    // The protocol is set again only with the bare picture on screen; in other sub-states just the
    // progress display goes.
    if (view && mNavigator.mainState() == EMainStateStreaming && mNavigator.subState() == EStreamingSubStateVideoOnly)
      view->setStreamingProtocol(EStreamingProtocolNative);
    if (view) view->showBufferingLevelText(false);
    mNavigator.showAcitivityIndicator(false);
  }
  // Both cases end here. The timer callback is run once by hand so that the stream information is
  // filled at once and does not wait for the first tick.
  mNavigator.streamInfoActions()->createStreamInfoAndRttRefreshTimer();
  mNavigator.streamInfoActions()->streamInfoTimerTriggered(nullptr);
}

// ---- The start result

void NUIStreamingErrorsController::handleStartCompletedWithError(int32_t result) {
  // A result that arrives in another main state, for instance after the user has gone home, is
  // dropped here before anything is logged or shown.
  const int32_t main = mNavigator.mainState();
  if (main != EMainStateConnecting && main != EMainStateGuideConfigLoad && main != EMainStateStreaming) return;
  // Result 5 is the stream conflict. The time is taken before the take-over dialog opens, so the
  // user's time in front of the dialog is not part of it.
  if (result == 5) mNavigator.usageRecording()->recordTimeTillPlay();
  if (SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get())
    player->SE_SetProperty(kPropHttpOverRelay, CSE_SMValue(static_cast<uint32_t>(1)));

  const bool streaming = main == EMainStateConnecting || main == EMainStateStreaming;
  // These two flags pick the handler. Result 14, for example, calls handleInvalidIPOrPortNum()
  // while connecting or streaming, and the directory's handleLoadConfigError() during a guide
  // load, where there is no stream view to leave.
  const bool guideLoad =
      main == EMainStateGuideConfigLoad && mNavigator.transitionState() == ETransitionStateGuideConfigLoad;
  // In a guide-only load of another transition, only success and an unconfigured device act; the other
  // rows only log.
  std::string logText;
  // For the results that need just a stop and a fixed alert, without a handler of their own.
  auto stopWithAlert = [this](const char* title, const char* message) {
    mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(4);
    showCustomAlert(std::string(title), std::string(message));
  };
  switch (result) {
    case 0:
      onStreamingStartedSuccessfully();
      break;
    case 3:
      logText = "TBIL:Could not connect. Invalid Credentials(%d) (handleStartCompletedWithError)";
      if (streaming)
        handleInvalidCredentials();
      else if (guideLoad)
        mNavigator.directoryActions()->handleInvalidCredentialsForLoadConfig();
      break;
    case 5:
      logText = "TBIL:Could not connect. Stream Conflict(%d) (handleStartCompletedWithError)";
      if (streaming) resolveConflict();
      break;
    case 8:
      logText = "TBIL:Could not connect. Stream Disabled(%d) (handleStartCompletedWithError)";
      if (streaming) handleStreamDisabled();
      break;
    case 11:
      if (streaming) {
        logText = "TBIL:Could not connect. Firmware upgrade in progress(%d) (handleStartCompletedWithError)";
        stopWithAlert("TBILErrorsFwUpgradeTitle", "TBILErrorsFwUpgradeMsg");
      } else if (guideLoad) {
        mNavigator.directoryActions()->handleLoadConfigError();
      }
      break;
    // An unconfigured device ends the attempt in all three accepted main states, so there is no
    // test of the flags here.
    case 12:
      stopWithAlert("TBILErrorsBoxUnconfiguredTitle", "ViVavidDirectoryBoxUnconfiguredErrorText");
      break;
    case 14:
      logText = "TBIL:Could not connect. Invalid IP or Port(%d) (handleStartCompletedWithError)";
      if (streaming)
        handleInvalidIPOrPortNum();
      else if (guideLoad)
        mNavigator.directoryActions()->handleLoadConfigError();
      break;
    case 19:
      logText = "TBIL: VORNEX:Could not connect. Invalid Finder Id(%d) (handleStartCompletedWithError)";
      if (streaming)
        handleInvalidFinderId();
      else if (guideLoad)
        mNavigator.directoryActions()->handleLoadConfigError();
      break;
    case 22:
      logText = "TBIL: VORNEX:Could not connect. Invalid Respose(%d) (handleStartCompletedWithError)";
      if (streaming)
        handleVornexInvalidResponse();
      else if (guideLoad)
        mNavigator.directoryActions()->handleLoadConfigError();
      break;
    case 23:
      logText = "TBIL:Could not connect. VORNEX Not Registered(%d) (handleStartCompletedWithError)";
      if (streaming)
        handleVornexNotRegistered();
      else if (guideLoad)
        mNavigator.directoryActions()->handleLoadConfigError();
      break;
    case 24:
      logText = "TBIL:Could not connect. VORNEX Connection List Empty(%d) (handleStartCompletedWithError)";
      if (streaming)
        handleVornexConModesDisabled();
      else if (guideLoad)
        mNavigator.directoryActions()->handleLoadConfigError();
      break;
    // Results without a row of their own set no log text here; while streaming,
    // handleCouldNotConnect() works out the reason and logs it with its own code.
    default:
      if (streaming)
        handleCouldNotConnect();
      else if (guideLoad)
        mNavigator.directoryActions()->handleLoadConfigError();
      break;
  }
  // Runs after the handler, so this record follows those the handler wrote. The result's number is
  // put into the text; where no text was chosen, an empty one goes out.
  UsageLog(mNavigator).logWrenErrorWithFIDAndErr(logText.empty() ? std::string() : FormatText(logText, result),
                                                 std::string());
}

// Runs for result 0 and splits three ways by state. A guide load stores the guide data and goes on
// to the guide or to a normal connection; a state that is neither connecting nor streaming only
// logs; otherwise the views are made and the player's stream mode decides between HLS and native
// playback. One log text is built up along the way and written at the end of each path.
void NUIStreamingErrorsController::onStreamingStartedSuccessfully() {
  std::string text = "Streaming started(0)";
  text += mNavigator.usageRecording()->isCurrentConnectionTypeWifi() ? ", Conn Type: WiFi" : ", Conn Type: 3G";
  int32_t listModel = -1;
  {
    bool onLan = false;
    SE_Ref<SE::ISE_TB_BoxListEnum> list;
    {
      // The monitor is held just long enough to take a reference to the directory list. The
      // reference keeps this list alive for the reads below even if the handle is given another
      // list meanwhile.
      PL::MonitorGuard g(mNavigator.eventMonitor());
      list = SE_Ref<SE::ISE_TB_BoxListEnum>(mNavigator.handles().mTACDirectoryList.Get());
    }
    const int32_t index = mNavigator.directoryActions()->getLastConnectedBoxIndex();
    SE::ISE_TB_BoxProps* raw = nullptr;
    // A negative index means no last connected device. That, a missing list or a failed read
    // leaves the model at -1 and the connection logged as WAN.
    if (list && index >= 0 && SE::SE_Succeeded(list->GetAt(static_cast<uint32_t>(index), &raw)) && raw) {
      // GetAt() hands over a reference with the pointer; adopting it releases the entry at the end
      // of the block without adding a second reference.
      SE_Ref<SE::ISE_TB_BoxProps> entry = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(raw);
      int32_t lan = 0;
      onLan = UIReadNumber(entry.Get(), kBoxOnLan, lan) && lan == 1;
      if (!UIReadNumber(entry.Get(), kBoxModel, listModel)) listModel = -1;
    }
    text += onLan ? " LAN" : " WAN";
  }
  text += ", Prod Id: " + std::to_string(listModel);
  // Started for a guide load too, since this comes before the split by state. The disconnect
  // handlers end it by the same name.
  UsageLog(mNavigator).startTimedWrenEvent(kSessionTimedEvent);
  mNavigator.usageRecording()->logConnectionErrorMessage(0);

  const int32_t main = mNavigator.mainState();
  if (main == EMainStateGuideConfigLoad && mNavigator.transitionState() == ETransitionStateGuideConfigLoad) {
    RefetchRemoteControl(mNavigator);
    // Must come before the input is added to the text and before the two support flags are read:
    // both are taken from the record stored here.
    mNavigator.guideActions()->storeBoxSpecificEPGData();
    AppendInput(mNavigator, text);
    NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
    const NUIEPGData* epg = archive ? archive->mEPGData.Get() : nullptr;
    // Both the device's country and the current input must support the guide. If either does not,
    // or there is no record, the request for the guide becomes a normal connection.
    if (epg && epg->mDoesBoxCountrySupportEpg && epg->mDoesInputSupportEPG)
      boxSupportsEPG();
    else
      boxDontSupportsEPG();
    UsageLog(mNavigator).logWrenEventWithFIDAndMsg(text);
    return;
  }
  // Reached for a guide-only load with another transition: the start is logged, and the views and
  // the player are left alone.
  if (main != EMainStateConnecting && main != EMainStateStreaming) {
    UsageLog(mNavigator).logWrenEventWithFIDAndMsg(text);
    return;
  }
  RefetchRemoteControl(mNavigator);
  // The device's and its input's guide data, stored after every stream start: the home screen offers the
  // guide for the device last watched, and the streaming bar its guide button, by this record.
  mNavigator.guideActions()->storeBoxSpecificEPGData();
  AppendInput(mNavigator, text);
  mNavigator.streamingActions()->createStreamingStateViewsWhileConnectingToBox();
  NUIStreamingView* view = mNavigator.streamingView();
  NUIStreamValues values = mNavigator.session().streamValues();
  if (view && mNavigator.handles().mSDK_RuvuvIvizud) {
    PL::Ref<NUIStreamingView> keep(view);
    ISE_SMPropSet* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
    int32_t v = 0;
    // The stream mode is always taken (0 when it cannot be read); the others keep their value then.
    mStreamMode = UIReadNumber(player, kPropStreamMode, v) ? v : 0;
    if (UIReadNumber(player, kPropPossibleStreamMode, v)) values.mPossibleStreamMode = v;
    if (UIReadNumber(player, kPropSecondHlsMode, v)) values.mMariProfileSecondMode = v;
    // Whether the device can do HD is asked only when there is a second profile mode; otherwise
    // the earlier answer stays.
    if (values.mMariProfileSecondMode != 0 && UIReadNumber(player, kPropHdSupported, v)) values.mHDSupported = v != 0;
    if (UIReadNumber(player, kPropFirstHlsMode, v)) values.mMariProfileFirstMode = v;
    if (UIReadNumber(mNavigator.handles().mSDK_TavraBox.Get(), kBoxModel, v)) values.mProductID = v;
    // Mode 1 is HTTP live streaming, played by the view's HTTP player; any other mode, including
    // one that could not be read and so counts as 0, takes the native path.
    if (mStreamMode == 1) {
      view->setStreamingProtocol(EStreamingProtocolHttp);
      text += ", Streaming Protocol: HLS";
      CSE_SMValue address;
      // If the address cannot be read the player's URL is not set, but the key data and the
      // settings below are still handed over.
      if (SE::SE_Succeeded(player->SE_GetProperty(kPropPlaylistAddress, address)))
        if (std::optional<std::string> url = UISMValueText(address)) view->mHttpPlayer->setURLforHttpStreaming(*url);
      // The stream keys are answered from this start's password and session id.
      NUIStreamingActions* streaming = mNavigator.streamingController();
      // Both calls answer only while streaming or connecting, which this path has already checked.
      // A missing password is passed as an empty text.
      view->mHttpPlayer->setStreamKeySnapshot(streaming->getCurrentTavraboxPwd().value_or(std::string()),
                                              streaming->getCurrentSessionId());
      view->mHttpPlayer->setStreamKeyErrorHandler([this](int32_t code) { showSequoiaEncryptionErrorMsg(code); });
    } else {
      view->setStreamingProtocol(EStreamingProtocolNative);
      text += ", Streaming Protocol: ASF";
      // The native path sets its quality here, in the view and in the stream values together; for
      // HLS this is done at the end of the method from the player's profile.
      view->setVideoQuality(2);
      values.mVideoQualityType = 2;
    }
    view->setVideoQualityBtnDisabled(false);
    NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
    if (archive && archive->mConfigData) {
      // Handed to the HTTP player whichever protocol was chosen. Without configuration data the
      // player keeps the values it has.
      const NUIConfigServiceData& config = *archive->mConfigData;
      view->mHttpPlayer->setMBufferingPauseTime(config.mBufferingPauseTime);
      view->mHttpPlayer->setMPrechargePercentage(config.mPrechargePercentage);
      view->mHttpPlayer->setMPrechargeDuration(config.mPrechargeDuration);
      view->mHttpPlayer->setMWaitForMPSeekInLowBandwidthCase(config.mWaitForMPSeekInLowBandwidthCase);
    }
  }
  // Taken once, because the sub-state is reset below.
  const bool qualitySwitch = mNavigator.subState() == EStreamingSubStateQualitySwitch;
  // The notice belongs to a fresh start: with mode 0 and product 12 it is considered, but not for
  // mode 1, for products 17 and 18, or when the start is the second half of a quality switch.
  if (mStreamMode == 0 && values.mProductID != 17 && values.mProductID != 18 && !qualitySwitch)
    showInternetViewingMsg();
  if (qualitySwitch) {
    // Fetched again and not reused, since the view may have changed since it was read above.
    if ((view = mNavigator.streamingView())) {
      view->mLabels->hideVideoQualitySwitchingText();
      view->setMAllTouchDisabled(false);
    }
    // Ends the quality switch begun before the stop. It must come before the call for HTTP
    // streaming below, which returns at once while the sub-state is still the quality switch.
    mNavigator.setSubState(EStreamingSubStateNone);
  }
  mNavigator.viVavidActions()->changeAutoCopyToState();
  if (mStreamMode == 1) setVideoQualityForHTTPStreaming();
  UsageLog(mNavigator).logWrenEventWithFIDAndMsg(text);
}

// Sets the quality shown for an HLS stream from the profile the player is using. It acts only once
// the main state is streaming, so it does nothing for a start that is still connecting.
void NUIStreamingErrorsController::setVideoQualityForHTTPStreaming() {
  if (mNavigator.mainState() != EMainStateStreaming || mNavigator.subState() == EStreamingSubStateQualitySwitch)
    return;
  NUIStreamingView* view = mNavigator.streamingView();
  NUIStreamValues values = mNavigator.session().streamValues();
  int32_t profile = 0;
  int32_t quality = 1;
  if (UIReadNumber(mNavigator.handles().mSDK_RuvuvIvizud.Get(), kPropHlsProfile, profile)) {
    values.mHLSMariProfile = profile;
    // Profile 0 gives quality 1 and any other profile gives 0. When the profile cannot be read the
    // quality is 1 and the stored profile stays as it was.
    quality = profile == 0 ? 1 : 0;
  }
  if (view) view->setVideoQuality(quality);
  values.mVideoQualityType = quality;
}

// The stream was started only to learn the device's guide data, so it is stopped first. With a
// line-up known, the favourites are downloaded before the guide opens; without one, the guide is
// shown straight away.
void NUIStreamingErrorsController::boxSupportsEPG() {
  mNavigator.stopStreaming(false, false);
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  NUIEPGData* epg = archive ? archive->mEPGData.Get() : nullptr;
  if (epg && !epg->mLineUpId.empty()) {
    SetTransition(mNavigator, ETransitionStateGuideFavoritesDownload);
    // A download that could not be started is reported as a failed configuration load, as nothing
    // would come back later to end the waiting.
    if (!mNavigator.favoritesActions()->downloadFavList(true))
      mNavigator.directoryActions()->handleLoadConfigError();
    return;
  }
  // The state is set before the guide view is made and switched in, in place of the connect
  // screen.
  mNavigator.setMainState(EMainStateGuide, EStreamingSubStateNone, ETransitionStateNone);
  PL::View* guide = mNavigator.replaceGuideView(1);
  mNavigator.switchToView(guide, &mNavigator.screens().mConnectView, 0, false);
}

// Turns a request for the guide into normal viewing: the stream of the guide load is stopped and a
// new connection is started on the connect screen.
void NUIStreamingErrorsController::boxDontSupportsEPG() {
  mNavigator.stopStreaming(false, false);
  mNavigator.directoryActions()->takeCustomIr();  // the custom-IR flag is cleared
  mNavigator.session().mConnectType = 3;
  // Set before the new connection starts. handleStartCompletedWithError() chooses by the main
  // state, so the next result is then treated as a stream's and not as a guide load's.
  mNavigator.setMainState(EMainStateConnecting, EStreamingSubStateNone, ETransitionStateNone);
  mNavigator.setLabelForConnectingView();
  if (SE::ISE_TACSession* session = mNavigator.handles().mSDK_TACSession.Get())
    session->SE_GetChannels(static_cast<ETACChannelListType>(0), nullptr);
  mNavigator.handleConnectingToBox();
}

// ---- Completions

void NUIStreamingErrorsController::handleStopCompletedWithError(int32_t) {
  // Set before the restart below, so that the new start finds the stop recorded as finished.
  mNavigator.session().mStopCompleted = true;
  // A quality switch is a stop followed by a start in the new mode, and its second half begins
  // here. The sub-state stays set until onStreamingStartedSuccessfully() clears it.
  if (mNavigator.subState() == EStreamingSubStateQualitySwitch)
    mNavigator.streamingStartActions()->startStreamWithNewConnectionMode();
  else
    mNavigator.viVavidActions()->changeAutoCopyToState();
}

// Ends an input change either way. A failure gives the controls back on the input still in use; a
// success rebuilds what depends on the input.
void NUIStreamingErrorsController::handleInputChangeCompletedWithError(int32_t result) {
  NUIStreamingView* view = mNavigator.streamingView();
  if (result != 0) {
    SetTransitionNone(mNavigator);
    if (view) {
      view->disableButtonAndSwipeGesture(false);
      NUIRemoteController* remotes = mNavigator.remoteController();
      // The remote button works for a tuner, or for an input with IR keys when its remote list is
      // not empty. An IR input with an empty list leaves the button disabled.
      const bool remote = !mNavigator.streamingActions()->isCurrentDeviceUsesIrBlast() ||
                          (remotes && !remotes->mRemoteUIArray.empty());
      view->disableRemoteBtn(!remote);
    }
    return;
  }
  // A success is used only while streaming with the change still pending. If an error or a stop
  // has cleared the transition in between, a late completion rebuilds nothing.
  if (mNavigator.mainState() != EMainStateStreaming || mNavigator.transitionState() != ETransitionStateInputChange)
    return;
  SetTransitionNone(mNavigator);
  // The order matters: the remote control and the stored guide data are brought up to the new
  // input first, and the views made afterwards are built for that input.
  RefetchRemoteControl(mNavigator);
  mNavigator.guideActions()->storeInputSpecificEPGDataToFile();
  mNavigator.streamingActions()->recreateViewsAfterInputChange();
  mNavigator.streamStatusActions()->showHDMINagDialog();
}

// ---- Errors

void NUIStreamingErrorsController::handleCouldNotConnect() {
  SetTransitionNone(mNavigator);
  Raterbell::sharedInstance().resetSignificantCount();
  struct Reason {
    const char* message;
    int32_t code;
    const char* log;
  };
  // The generic reason, kept when the player gives none or one without a case. The code goes into
  // the message, the log and the usage record, so one failure carries the same number in all
  // three.
  Reason reason{"TBILErrorsNoConnectionMsg", 8, "TBIL: Could not connect. Generic Error. (%d)"};
  bool format = true;
  // Checked before the player is asked: without a network on this side, a reason about the box or
  // its port would mislead. This message takes no code, so its text is used as it stands.
  if (!mNavigator.lifeCycleActions()->isNetworkReachable()) {
    reason = {"TBILErrorsNoConnectionOnClientMsg", 1, "TBIL: Could not connect. No Internet Connection on Device. (%d)"};
    format = false;
  } else {
    int32_t v = 0;
    if (UIReadNumber(mNavigator.handles().mSDK_RuvuvIvizud.Get(), kPropCouldNotConnectReason, v)) {
      // The player's reason is not the code shown. Reason 3, for example, gives code 2 and "No
      // Port Forwarding. (2)" in the log. Reasons 1 and 2 share a message, as do 3, 5 and 6, and
      // the code is what tells them apart.
      switch (v) {
        case 1:
          reason = {"ConnectFailedNoInternetOnBox", 5, "TBIL: Could not connect. No Internet. (%d)"};
          break;
        case 2:
          reason = {"ConnectFailedNoInternetOnBox", 7, "TBIL: Could not connect. VORNEX not updated. (%d)"};
          break;
        case 3:
          reason = {"ConnectFailedNoPortForwarding", 2, "TBIL: Could not connect. No Port Forwarding. (%d)"};
          break;
        case 4:
          reason = {"ConnectFailedOldFirmware", 6, "TBIL: Could not connect. Firmware out of date. (%d)"};
          break;
        case 5:
          reason = {"ConnectFailedNoPortForwarding", 3, "TBIL: Could not connect. Birch Box Failure. (%d)"};
          break;
        case 6:
          reason = {"ConnectFailedNoPortForwarding", 4, "TBIL: Could not connect. Failure on current box. (%d)"};
          break;
        default:
          break;
      }
    }
  }
  const std::string localised = UILocalizedString(reason.message);
  const std::string message = format ? FormatText(localised, reason.code) : localised;
  // The log text has a place for the code in every row, so it is filled even when the message is
  // not.
  UsageLog(mNavigator).logWrenErrorWithFIDAndErr(FormatText(reason.log, reason.code), std::string());
  mNavigator.usageRecording()->logConnectionErrorMessage(reason.code);
  mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(4);
  ShowAlertText(std::string("TBILErrorsNoConnectionTitle"), message);
}

// Decides what a user may do when someone else is watching. The administrator, or a user whose
// password is not kept by the account, gets the take-over dialog; the others get an alert and go
// home.
void NUIStreamingErrorsController::resolveConflict() {
  SetTransitionNone(mNavigator);
  SE::ISE_Tavrabox* device = mNavigator.handles().mSDK_TavraBox.Get();
  if (!device) return;
  CSE_SMValue user;
  // A user name that cannot be read counts as not being the administrator, and the dialog is then
  // told so through its second argument.
  const bool admin = SE::SE_Succeeded(device->SE_GetProperty(kBoxUser, user)) &&
                     UISMValueText(user).value_or(std::string()) == kAdminUser;
  int32_t autoPassword = 0;
  if (!UIReadNumber(mNavigator.handles().mBoxProps.Get(), kBoxAutoPassword, autoPassword)) autoPassword = 0;
  if (admin || autoPassword != 1) {
    PL::Ref<PL::View>& kick = mKickUserView;
    // A second conflict while the dialog is up keeps that dialog and does not lay another over it.
    if (!kick) {
      kick = PL::Make<NUIKickUserView>(&mNavigator.commandTarget(), !admin);
      if (PL::View* root = mNavigator.overlaysRootView()) root->AddSubview(kick.Get());
    }
    return;
  }
  // A guest whose password the account keeps cannot take the stream over.
  UsageLog(mNavigator).logWrenEventWithFIDAndMsg("TBIL: " + UILocalizedString("ConflictReadOnlyPasswordMessage"));
  showCustomAlert(std::string("KickFirstViewTitle"), std::string("ConflictReadOnlyPasswordMessage"));
  // Sent as if the user had pressed Cancel, so the stop, the return home and the usage records
  // follow the same path, handleKickUserViewCancelCmd().
  mNavigator.commandTarget().handleCommand(EKickUserViewCancelCmd, nullptr);
}

// Answers the take-over dialog. With takeOver false the attempt is given up. With it true, the
// player is started again with the take-over flag on the same box record, optionally with a new
// administrator password.
void NUIStreamingErrorsController::kickUser(bool takeOver, const std::optional<std::string>& password) {
  SE_Ref<SE::ISE_Tavrabox>& device = mNavigator.handles().mSDK_TavraBox;
  if (!device) return;
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  SE_Ref<SE::ISE_TB_BoxProps>& record = mNavigator.handles().mBoxProps;
  if (!takeOver) {
    // The record is dropped too, so the next connection does not begin with the one given up here.
    if (player) player->Stop(0);
    record.Reset();
    mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(4);
    return;
  }
  if (!record) {
    // CreateBoxProps() returns a reference that is adopted, not added to. If none could be made
    // there is nothing to start with, and the method ends.
    record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
    if (!record) return;
  }
  // A typed password is the administrator's, so the user is changed along with it. Without one,
  // the credentials already in the record are used.
  if (password) {
    record->SE_SetProperty(kBoxPassword, CSE_SMValue(CSE_UAL_Desc16(password->c_str())));
    record->SE_SetProperty(kBoxUser, CSE_SMValue(CSE_UAL_Desc16(kAdminUser)));
  }
  mNavigator.session().bLoadOnlyMode = false;
  // The old device is released before the start, which hands back a new one. From here until
  // Attach() the handle is empty.
  device.Reset();
  if (!player) return;
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  const bool overRelay = archive && archive->mConfigData && archive->mConfigData->mStartHttpOverRelay;
  // Replaces the 1 written when the conflict's start result came in, so the take-over follows the
  // configuration; without one it is 0.
  player->SE_SetProperty(kPropHttpOverRelay, CSE_SMValue(static_cast<uint32_t>(overRelay ? 1 : 0)));
  SE::_SStartParams params;
  params.m_boxProps = record.Get();
  params.m_flags = kStartTakeOver;
  SE::ISE_Tavrabox* connected = nullptr;
  const SE::SE_Result result = player->Start(params, &connected);
  // Attached before the result is looked at, so a device handed back by a failed start is owned
  // and released as well.
  device.Attach(connected);
  // A start refused at once ends like a declined take-over: player stopped, record dropped, and
  // home.
  if (SE::SE_Failed(result)) {
    player->Stop(0);
    record.Reset();
    mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(4);
    return;
  }
  mNavigator.usageRecording()->setTableNames();
}

// Handles a refused password in two ways. One the account keeps cannot be corrected by the user,
// so an alert is shown; otherwise the user is asked again.
void NUIStreamingErrorsController::handleInvalidCredentials() {
  PL::Ref<PL::View>& dialog = mNavigator.screens().mAskPasswordView;
  // A dialog left from an earlier refusal is removed first, so two do not lie over each other.
  removeSuperViewAndRelease(dialog);
  mNavigator.usageRecording()->logDisconnectMethod(3);
  mNavigator.usageRecording()->sendAnalyticsData(false);
  int32_t autoPassword = 0;
  if (UIReadNumber(mNavigator.handles().mBoxProps.Get(), kBoxAutoPassword, autoPassword) && autoPassword == 1) {
    int32_t configured = 0;
    // If the player cannot say whether the device is configured, the password is taken as the
    // cause. If it answers 0, the real cause is a device not set up, and the alert says that
    // instead.
    if (!UIReadNumber(mNavigator.handles().mSDK_RuvuvIvizud.Get(), kPropDeviceConfigured, configured)) {
      UsageLog(mNavigator).logWrenEventWithFIDAndMsg("TBIL:handleInvalidCredentials Invalid Credentials");
      showCustomAlert(std::string("AskPasswordViewHeaderText"), std::string("InvalidPwdReadOnlyMessage"));
      // Goes through the dispatcher to the cancel handler, which clears the transition and returns
      // home, as if the user had closed a dialog.
      mNavigator.commandTarget().handleCommand(EAskPasswordViewCancelCmd, nullptr);
    } else if (configured == 0) {
      mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(4);
      showCustomAlert(std::string("TBILErrorsBoxUnconfiguredTitle"), std::string("ViVavidDirectoryBoxUnconfiguredErrorText"));
    }
    return;
  }
  // The dialog says that the password given was refused, so that asking again is not taken for the first ask.
  auto ask = PL::Make<NUIAskPasswordView>(&mNavigator.commandTarget());
  ask->setTitleAndMsg(std::nullopt, UILocalizedString("AskPasswordViewWrongPasswordMsg"));
  dialog = ask;
  if (PL::View* root = mNavigator.overlaysRootView()) root->AddSubview(dialog.Get());
}

void NUIStreamingErrorsController::handleInvalidFinderId() {
  StopLogAndAlert(mNavigator, {"TBIL: Invalid Finder Id", "TBILErrorsInvalidFinderIdTitle", "TBILErrorsInvalidFinderIdMsg"});
}
void NUIStreamingErrorsController::handleVornexNotRegistered() {
  StopLogAndAlert(mNavigator, {"TBIL: Remote Streaming is not activated.", "TBILErrorsVornexNotRegisteredTitle",
                               "TBILErrorsVornexNotRegisteredMsg"});
}
void NUIStreamingErrorsController::handleVornexInvalidResponse() {
  StopLogAndAlert(mNavigator, {"TBIL: VORNEX Invalid Response.", "TBILErrorsVornexInvalidResponseTitle",
                               "TBILErrorsVornexInvalidResponseMsg"});
}
void NUIStreamingErrorsController::handleInvalidIPOrPortNum() {
  StopLogAndAlert(mNavigator, {"TBIL: Invalid IP or Port", "TBILErrorsInvalidIpAddressOrPortNumberTitle",
                               "TBILErrorsInvalidIpAddressOrPortNumberMsg"});
}

void NUIStreamingErrorsController::handleVornexConModesDisabled() {
  // The same code and message as reason 1 in handleCouldNotConnect(), but fixed here without
  // asking the player; the log text is what sets the two apart.
  constexpr int32_t kCode = 5;
  SetTransitionNone(mNavigator);
  UsageLog(mNavigator).logWrenErrorWithFIDAndErr(FormatText("TBIL: VORNEX connection mode disabled(%d)", kCode),
                                                 std::string());
  mNavigator.usageRecording()->logConnectionErrorMessage(kCode);
  mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(4);
  ShowAlertText(std::string("TBILErrorsVornexConModeDisabledTitle"),
                FormatText(UILocalizedString("ConnectFailedNoInternetOnBox"), kCode));
}

void NUIStreamingErrorsController::handleStreamDisabled() {
  SetTransitionNone(mNavigator);
  // The model is read before the stop takes the stream down.
  SE::ISE_Tavrabox* connected = mNavigator.handles().mSDK_TavraBox.Get();
  // Only the fact that there was a device is kept, since the pointer may not be used once the stop
  // has released it.
  const bool device = connected != nullptr;
  int32_t model = -1;
  if (device) UIReadNumber(connected, kBoxModel, model);
  mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(4);
  // Without a device the return home still happens, but no alert is shown.
  if (!device) return;
  // These two models get a message that they are not supported. Any other model, or -1 when it
  // could not be read, gets the general one with the box's web address, which is empty without
  // configuration data.
  if (model == 9 || model == 14) {
    UsageLog(mNavigator).logWrenEventWithFIDAndMsg("TBIL: Device not supported");
    showCustomAlert(std::string("TBILErrorsStreamDisabledTitle"), std::string("TBILErrorSequoiaMapleBoxNotSupportedMsg"));
    return;
  }
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  const std::string url = archive && archive->mConfigData ? archive->mConfigData->mTavraBoxUrl : std::string();
  UsageLog(mNavigator).logWrenEventWithFIDAndMsg(UIFillPlaces("TBIL: Stream Disabled for TavraBoxURL:%@", {url}));
  ShowAlertText(std::string("TBILErrorsStreamDisabledTitle"),
                UIFillPlaces(UILocalizedString("TBILErrorsStreamDisabledMsg"), {url}));
}

void NUIStreamingErrorsController::handleConnectionLost() {
  SetTransitionNone(mNavigator);
  mNavigator.usageRecording()->logDisconnectMethod(2);
  UsageLog(mNavigator).endTimedWrenEvent(kSessionTimedEvent);
  UsageLog(mNavigator).logWrenEventWithFIDAndMsg("TBIL: RuvuvIvizud Connection Lost");
  // Read before the stop changes the state: leaving a running stream uses transition 0, and
  // leaving the connect screen uses 4.
  const int32_t transition = mNavigator.mainState() == EMainStateStreaming ? 0 : 4;
  mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(transition);
  showCustomAlert(std::string("TBILErrorsConnectionLostTitle"), std::string("TBILErrorsConnectionLostMsg"));
}

void NUIStreamingErrorsController::handleGotKicked() {
  SetTransitionNone(mNavigator);
  mNavigator.usageRecording()->logDisconnectMethod(1);
  UsageLog(mNavigator).endTimedWrenEvent(kSessionTimedEvent);
  // The gesture help and the share sheet can lie over the stream, so they are taken away before
  // the screen beneath them is switched.
  removeSuperViewAndRelease(mNavigator.screens().mGestureView);
  removeSuperViewAndRelease(mNavigator.sharingActions()->shareComposeView());
  mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(0);
  UsageLog(mNavigator).logWrenEventWithFIDAndMsg("TBIL: Disconnected. Another authorized user is using the box.");
  showCustomAlert(std::string("TBILErrorsGotKickedTitle"), std::string("TBILErrorsGotKickedMsg"));
}

void NUIStreamingErrorsController::handleMapleEvents(int32_t code) {
  // Stands for a code without a row. Such an event still stops the stream, but the alert is then
  // called with no message. Code 51, as a known one, gives method 14 and the firmware upgrade
  // message.
  int32_t method = 255;
  std::optional<std::string> message;
  switch (code) {
    case 49:
      method = 7, message = "TBMapleDeviceUnplugged";
      break;
    case 50:
      method = 8, message = "TBMapleDeviceRebooted";
      break;
    case 51:
      method = 14, message = "TBMapleDeviceFwUpgradeStarted";
      break;
    case 52:
      method = 9, message = "TBMapleTV2UserDisconnected";
      break;
    case 53:
      method = 10, message = "TBMapleUserSelctedFactoryDefaults";
      break;
    default:
      break;
  }
  SetTransitionNone(mNavigator);
  mNavigator.usageRecording()->logDisconnectMethod(method);
  UsageLog(mNavigator).endTimedWrenEvent(kSessionTimedEvent);
  mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(0);
  showCustomAlert(std::nullopt, message);
}

void NUIStreamingErrorsController::showSequoiaEncryptionErrorMsg(int32_t code) {
  const int32_t state = mNavigator.mainState();
  // A key error that arrives after the stream has been left shows nothing and does not switch the
  // screen again.
  if (state != EMainStateStreaming && state != EMainStateConnecting) return;
  mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(EViewTransitionFadeIn);
  auto alert = PL::Make<NUICustomAlertView>(std::nullopt,
                                            FormatWithNumber(UILocalizedString("ESequoiaEncryptErrorMsg"), code),
                                            nullptr, UILocalizedString("OKText"), std::nullopt);
  alert->show();
}

// Tells the user about viewing through a relay on the first of every ten relayed starts. Nothing
// is counted for a direct connection.
void NUIStreamingErrorsController::showInternetViewingMsg() {
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  if (!mNavigator.streamingActions()->isConnectionModeRelay() || !archive || !archive->mMiscData) return;
  uint32_t& count = archive->mMiscData->mRelayConnectionCount;
  // With the count at 0 the notice shows and the count becomes 1; at 1 to 9 it stays silent; at 10
  // it goes back to 0 and shows again, so the 1st, 11th and 21st relayed starts show it.
  if (count > 9) count = 0;
  if (count % 10 == 0) {
    const std::string url = archive->mConfigData ? archive->mConfigData->mTavraBoxUrl : std::string();
    ShowAlertText(std::nullopt, UIFillPlaces(UILocalizedString("InternetViewingMsg"), {url}));
  }
  ++count;
  // Written to file on each relayed start, shown or not, so that the count goes on after the
  // application restarts.
  archive->commitAllDataToFile();
}

// ---- The dialogs' answers

void NUIStreamingErrorsController::handleKickUserViewKickCmd() {
  removeSuperViewAndRelease(mKickUserView);
  // No password is passed, so the take-over uses the credentials already in the box record.
  kickUser(true, std::nullopt);
  mNavigator.usageRecording()->recordStreamingStartTime();
}

void NUIStreamingErrorsController::handleKickUserViewKickWithPasswordCmd(const std::string* password) {
  if (!password) return;
  // The text is only borrowed through the command's pointer, so it is copied and used before the
  // dialog is released. A command without a text leaves the dialog open.
  kickUser(true, *password);
  removeSuperViewAndRelease(mKickUserView);
}

// Also reached without a dialog, when resolveConflict() refuses the take-over itself.
void NUIStreamingErrorsController::handleKickUserViewCancelCmd() {
  removeSuperViewAndRelease(mKickUserView);
  kickUser(false, std::nullopt);
  mNavigator.usageRecording()->setAnalyticsUserState(2);
  mNavigator.usageRecording()->logTimeTillPlay(true);
}

// One answer serves three situations, told apart by state: a guide load, a device whose password
// is asked for before connecting, and a stream whose password was refused. The last argument of
// handleIncorrectPassword() is true for the guide load and false for the stream.
void NUIStreamingErrorsController::handleAskPasswordViewAnswerCmd(int32_t command, const std::string* answer) {
  if (!answer) return;
  const std::string& password = *answer;
  const bool admin = command == EAskPasswordViewAdminCmd;
  if (mNavigator.mainState() == EMainStateGuideConfigLoad &&
      mNavigator.transitionState() == ETransitionStateGuideConfigLoad) {
    mNavigator.directoryActions()->devicePasswords()->handleIncorrectPassword(password, admin, true);
  } else if (mNavigator.mainState() == EMainStateDevicePassword) {
    // This dialog sits in a slot of its own and is removed whether or not the password was
    // accepted. Accepted, the state moves to connecting; refused, the home screen is made and
    // replaces the connect screen.
    const bool accepted = mNavigator.directoryActions()->devicePasswords()->handlePwdForTACNoPwd(password, admin);
    removeSuperViewAndRelease(mNavigator.screens().mAskPwdViewForTACParseError);
    if (accepted) {
      mNavigator.setMainState(EMainStateConnecting);
    } else {
      mNavigator.setMainState(EMainStateHome);
      mNavigator.screenMaking()->createNonStreamingView();
      mNavigator.switchToView(mNavigator.screens().mNonStreamingView.Get(), &mNavigator.screens().mConnectView,
                              EViewTransitionFadeIn, false);
    }
  } else {
    mNavigator.directoryActions()->devicePasswords()->handleIncorrectPassword(password, admin, false);
  }
}

void NUIStreamingErrorsController::handleAskPasswordViewCancelCmd() {
  if (mNavigator.mainState() == EMainStateGuideConfigLoad &&
      mNavigator.transitionState() == ETransitionStateGuideConfigLoad) {
    // The main state goes home first with the transition kept; the transition is cleared once the
    // dialog is gone. No stop is asked for here, unlike in the last branch.
    mNavigator.setMainState(EMainStateHome, EStreamingSubStateNone, mNavigator.transitionState());
    removeSuperViewAndRelease(mNavigator.screens().mAskPasswordView);
    SetTransitionNone(mNavigator);
    mNavigator.screenMaking()->createNonStreamingView();
    mNavigator.switchToView(mNavigator.screens().mNonStreamingView.Get(), &mNavigator.screens().mConnectView,
                            EViewTransitionFadeIn, false);
  } else if (mNavigator.mainState() == EMainStateDevicePassword) {
    removeSuperViewAndRelease(mNavigator.screens().mAskPwdViewForTACParseError);
    mNavigator.setMainState(EMainStateHome);
    mNavigator.screenMaking()->createNonStreamingView();
    mNavigator.switchToView(mNavigator.screens().mNonStreamingView.Get(), &mNavigator.screens().mConnectView,
                            EViewTransitionFadeIn, false);
  } else {
    removeSuperViewAndRelease(mNavigator.screens().mAskPasswordView);
    SetTransitionNone(mNavigator);
    // Switched off before the stop: handleInvalidCredentials() has already sent this attempt's
    // analytics before the question was put.
    mNavigator.session().m_bSendAnalytics = false;
    mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(4);
  }
}
