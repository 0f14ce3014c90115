// What the engine reports about one streaming attempt, turned into screens, alerts, analytics records and
// recovery: the player's statuses (connect-screen labels, the buffering progress, the first picture's switch
// to the streaming view), the start result in each main state, the successful start's stream mode, the
// completions of stop and input change (the channel change's is the channel-overlays controller's: it shows
// the new channel's logo), and the error side: could not connect, the stream conflict with its take-over,
// credentials, the lookup-service and address errors, stream disabled, connection lost, taken over, the
// device events and the internet-viewing notice.
//
// Everything here runs on the main thread, called by the drains (EventDrains.cpp) and the dispatcher. A
// property that cannot be read falls back as each step says; a missing device, player or view ends a step
// quietly. No password ever goes into a log, an analytics text or a recorded call.
#include <cstdio>
#include <string>

#include "Account/NUIConnectView.h"
#include "Base/PlayerResults.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Dialogs/NUIKickUserView.h"
#include "Guide/NUIEPGView.h"
#include "Player/VideoInput.h"
#include "Settings/Raterbell.h"
#include "Streaming/NUIStreamingView.h"
#include "TBIL/Input/TBInput.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/SDKEvents.h"
#include "ViewManager/SMText.h"

namespace {

// Player properties.
constexpr int32_t kPropBufferFill = 508;
constexpr int32_t kPropCouldNotConnectReason = 524;
constexpr int32_t kPropDeviceConfigured = 243;
constexpr int32_t kPropPlaylistAddress = 2006;
constexpr int32_t kPropStreamMode = 2007;
constexpr int32_t kPropPossibleStreamMode = 2022;
constexpr int32_t kPropHttpOverRelay = 2024;
constexpr int32_t kPropHlsProfile = 5512;
constexpr int32_t kPropFirstHlsMode = 5516;
constexpr int32_t kPropSecondHlsMode = 5517;
constexpr int32_t kPropHdSupported = 5518;
// Device properties.
constexpr int32_t kBoxModel = 200;
constexpr int32_t kBoxUser = 206;
constexpr int32_t kBoxPassword = 207;
// Read from the entry in the directory list, not from the connected device; the value 1 means
// local network.
constexpr int32_t kBoxOnLan = 208;
// The value 1 marks a password kept by the account. Such a user gets an alert instead of a
// password or take-over prompt.
constexpr int32_t kBoxAutoPassword = 238;
// Start flag of a take-over.
constexpr uint32_t kStartTakeOver = 1;
// Seconds between two buffering-progress ticks.
constexpr double kBufferingTickSeconds = 0.1;
// The transition that brings the streaming view in over the connect screen.
constexpr int32_t kStreamingViewTransition = EViewTransitionFadeInStreamingViewOnly;
// Starting and ending the timed event both use this one constant: onStreamingStartedSuccessfully
// starts it, and the connection-lost, taken-over and device-event handlers end it. The two sides
// must agree on the name for the session to be timed.
constexpr const char* kSessionTimedEvent = "Streaming Session Timed Event";
// resolveConflict compares the device's user with this text exactly, case included, and kickUser
// writes it as the user when a password is supplied.
constexpr const char* kAdminUser = "admin";

// Gives null both when there is no view and when the member holds a view of another class, so
// callers test the result before each use.
NUIStreamingView* StreamingViewOf(NUIViewManager& vm) {
  return dynamic_cast<NUIStreamingView*>(vm.mStreamingView.Get());
}

// Tests IsViewLoaded first, so GetView is not called on a controller whose view has yet to load.
// Null then means that a prompt is created but not added to the screen.
PL::View* RootOf(NUIViewManager& vm) {
  return vm.mViewController && vm.mViewController->IsViewLoaded() ? vm.mViewController->GetView() : nullptr;
}

// Leaves out untouched on failure, and a null set counts as failure. Callers depend on this: they
// preset a fallback such as -1 or 0, or keep a member's earlier value by assigning only on true.
bool ReadNumber(ISE_SMPropSet* set, int32_t id, int32_t& out) {
  CSE_SMValue v;
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v))) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Puts the code into the text's place as a decimal number: "Stream Conflict(%d)" with 5 gives
// "Stream Conflict(5)".
std::string FormatText(const std::string& format, int32_t code) { return UIFillPlaces(format, {std::to_string(code)}); }

// An alert with the localised title (none for an empty key) and a message already localised and formatted.
void ShowAlertText(const std::optional<std::string>& titleKey, const std::optional<std::string>& message) {
  // A missing key and an empty key both give an empty title, and neither is looked up.
  const std::string title = titleKey && !titleKey->empty() ? UILocalizedString(*titleKey) : std::string();
  PL::Make<NUICustomAlertView>(title, message, nullptr, UILocalizedString("OKText"), std::nullopt)->show();
}

void SetTransitionNone(NUIViewManager& vm) { vm.mStage->mTransitionState = ETransitionStateNone; }

// The remote control of the connected device, fetched again.
void RefetchRemoteControl(NUIViewManager& vm) {
  // Dropped before the fetch, so that a missing device or a failed call leaves null and not the
  // remote control of the previous device or input.
  vm.mSDK_RemoteControl.Reset();
  if (!vm.mSDK_TavraBox) return;
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> control;  // one refused comes back here and goes at once
  if (SE::SE_Succeeded(vm.mSDK_TavraBox->GetRemoteControl(control.Out()))) vm.mSDK_RemoteControl = std::move(control);
}

// ", Box Input:<name> (<archived input kind>)" for the current input; nothing without one.
void AppendInput(NUIViewManager& vm, std::string& text) {
  if (!vm.mSDK_TavraBox) return;
  SE_Ref<SE::ISE_TB_VideoInput> input;
  if (SE::SE_Failed(vm.mSDK_TavraBox->GetCurrentVideoInput(input.Out())) || !input) return;
  CSE_UAL_Desc16 name;
  input->SE_GetInputDeviceName(name);
  // The kind comes from the archived guide data, not from the input object, so callers store the
  // guide data before they call this. Without archived data it is logged as 0.
  const int32_t kind = vm.mDataArchiver && vm.mDataArchiver->mEPGData ? vm.mDataArchiver->mEPGData->mInputType : 0;
  text += ", Box Input:" + UIUtf8FromDesc16(name) + " (" + std::to_string(kind) + ")";
}

void SetLabel(NUIConnectView* connect, const std::string& text) {
  if (connect && connect->mLabel) connect->mLabel->SetText(text);
}

}  // namespace

// ---- Statuses

void NUIViewManager::handleTbilStatusChange() {
  // Empties the queue in one call. The lock covers only the removal of one record; the handlers
  // run outside it, as they switch views and start timers and should not hold up a thread that is
  // adding a status.
  for (;;) {
    PL::Ref<PL::Object> record;
    {
      PL::MonitorGuard g(mMonitor);
      if (mStatusQueue.empty()) return;
      record = std::move(mStatusQueue.front());
      mStatusQueue.erase(mStatusQueue.begin());
    }
    const int32_t code = static_cast<NUISDKStatusChangeEvent*>(record.Get())->mEvent;
    // Read again for each record, because a status handled earlier in the same drain can change
    // it. After a 6 has moved the state to streaming, a 1, 2 or 4 still in the queue no longer
    // touches the connect screen.
    const bool connecting = mStage->mMainState == EMainStateConnecting;
    switch (code) {
      case 1:
        if (connecting && mConnectView) mConnectView->setLabelText("LocatingText");
        break;
      case 2:
        if (connecting && mConnectView) mConnectView->setLabelText("ConnectingText");
        break;
      case 4:
        if (connecting && mConnectView) mConnectView->setLabelText("StartingText");
        break;
      case 5:
        logWrenEventWithFIDAndMsg("TBILStatus: Buffering");
        handleBufferingState();
        break;
      // Both statuses mean the same here: buffering is over and pictures are running.
      case 6:
      case 7:
        handleStreamingState();
        break;
      default:
        break;
    }
  }
}

// Starts the progress display. On the connect screen only the timer is needed, since its ticks
// write into the existing label; in the streaming state the text and the activity indicator must
// first be made visible. While the guide covers the stream, nothing is shown and no timer starts.
void NUIViewManager::handleBufferingState() {
  const int32_t main = mStage->mMainState, sub = mStage->mSubState;
  if (main != EMainStateConnecting && main != EMainStateStreaming) return;
  if (sub == EStreamingSubStateGuide || sub == EStreamingSubStateGuideFavoritesEditing) return;
  // During a quality switch the overlay and the indicator are left alone, but the timer below
  // still starts.
  if (main == EMainStateStreaming && sub != EStreamingSubStateQualitySwitch) {
    if (NUIStreamingView* view = StreamingViewOf(*this)) view->showBufferingLevelText(true);
    showAcitivityIndicator(true);
  }
  // The buffering status can arrive repeatedly; a running timer is kept, so ticks don't double up.
  if (mBufferingTimer && mBufferingTimer->IsValid()) return;
  // The timer's block holds this shared cell and not the manager itself. A tick that finds null in
  // the cell does nothing, so the block never has to reach through a stale manager pointer.
  std::shared_ptr<NUIViewManager*> owner = mStreamingLiveness.owner;
  mBufferingTimer = PL::Timer::Scheduled(kBufferingTickSeconds, true, [owner](PL::Timer& t) {
    if (NUIViewManager* vm = *owner) vm->bufferingTimerCallBack(t);
  });
}

// Chooses the target on each tick from the current main state, so one timer can serve both the
// connect label and the streaming view. In other states the text is built but shown nowhere.
void NUIViewManager::bufferingTimerCallBack(PL::Timer&) {
  int32_t fill = 0;
  // An unreadable level is shown as 0%, so the label keeps its form.
  if (!ReadNumber(mSDK_RuvuvIvizud.Get(), kPropBufferFill, fill)) fill = 0;
  // Caps the display: a reading of 104 is shown as 100%.
  if (fill > 100) fill = 100;
  const std::string text = UILocalizedString("BufferingText") + std::to_string(fill) + "%";
  if (mStage->mMainState == EMainStateConnecting) {
    SetLabel(mConnectView.Get(), text);
  } else if (mStage->mMainState == EMainStateStreaming) {
    if (NUIStreamingView* view = StreamingViewOf(*this)) view->setBufferingLevelText(text);
  }
}

// Ends buffering and splits on the main state. While connecting this is the first picture, which
// records the rating event and switches to the streaming view; otherwise it is a resume, which
// only takes the buffering display down. Both ways end by starting the stream-info refresh.
void NUIViewManager::handleStreamingState() {
  // Stopped before anything else, so that no later tick writes a percentage over the completed
  // text. Clearing the member lets the next buffering status start a new timer.
  if (mBufferingTimer) mBufferingTimer->Invalidate();
  mBufferingTimer.Reset();
  NUIStreamingView* view = StreamingViewOf(*this);
  if (mStage->mMainState == EMainStateConnecting) {
    if (mConnectView) {
      mConnectView->setLabelText("BufferingCompleteText");
      mConnectView->stopAnimation();
    }
    // A quality switch restarts the stream within the same viewing, so it is not counted as a new
    // significant event for the rating prompt.
    if (mStage->mSubState != EStreamingSubStateQualitySwitch && mSDK_TavraBox) {
      // -1 is in none of the comparisons below, so a device whose model can't be read does not
      // count.
      int32_t model = -1;
      ReadNumber(mSDK_TavraBox.Get(), kBoxModel, model);
      const bool counts = model == 7 || model == 8 || model == 13 || model == 17 || model == 18;
      bool prompted = false;
      if (counts) {
        Raterbell& rater = Raterbell::sharedInstance();
        rater.userDidSignificantEvent(false);
        prompted = rater.checkAndRate();
      }
      // Reached for models that don't count as well as for counted ones where no prompt came up.
      // When checkAndRate did prompt, this step does not report.
      if (!prompted) setAnalyticsDataAfterReviewPrompt(0);
    }
    // Holds the view through the state change and the switch below, both of which run code that
    // may replace the member.
    PL::Ref<NUIStreamingView> keep(view);
    if (view) view->setStreamingProtocol(EStreamingProtocolNative);
    // The state is set before the views are switched, and the current transition state is passed
    // through unchanged.
    setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, mStage->mTransitionState);
    if (view && mDataArchiver && mDataArchiver->mMiscData && !mDataArchiver->mMiscData->mGestureViewShown)
      view->hideBarViewAndSliderControlWithAnimation(true);
    if (view) switchToView(view, &mConnectView, kStreamingViewTransition, false);
    showHDMINagDialog();
  } else {
    // Only plain video is set back to the native protocol; with another sub-state on top, the
    // view's protocol stays as it is.
    if (view && mStage->mMainState == EMainStateStreaming && mStage->mSubState == EStreamingSubStateVideoOnly)
      view->setStreamingProtocol(EStreamingProtocolNative);
    if (view) view->showBufferingLevelText(false);
    showAcitivityIndicator(false);
  }
  createStreamInfoAndRttRefreshTimer();
  // Called once by hand, with no timer, so the first stream information does not wait for the
  // first tick.
  streamInfoTimerTriggered(nullptr);
}

// ---- The start result

void NUIViewManager::handleStartCompletedWithError(int32_t result) {
  // A start result is acted on in three main states only. In another state, for instance after the
  // user has left the connect screen, it is dropped without a log entry.
  const int32_t main = mStage->mMainState;
  if (main != EMainStateConnecting && main != EMainStateGuideConfigLoad && main != EMainStateStreaming) return;
  // On a conflict the time so far is recorded here, before the prompt, so the user's thinking time
  // in the dialog is not part of it.
  if (result == 5 && mReporterCount)
    mReporterCount->m_TimeTillPlay = getTimeElapsedSince(mReporterCount->m_TimeWhenTheUserStartsStreaming);
  // Set to 1 after each result handled here, which also replaces the value that kickUser took from
  // the configuration for its take-over start.
  if (mSDK_RuvuvIvizud) mSDK_RuvuvIvizud->SE_SetProperty(kPropHttpOverRelay, CSE_SMValue(static_cast<uint32_t>(1)));

  // These two flags pick the handler: streaming errors go to this class's own screens and alerts,
  // while errors of a guide-only load go to the directory. At most one of them is true.
  const bool streaming = main == EMainStateConnecting || main == EMainStateStreaming;
  const bool guideLoad = main == EMainStateGuideConfigLoad && mStage->mTransitionState == ETransitionStateGuideConfigLoad;
  // In a guide-only load of another transition, only success and an unconfigured device act; the other
  // rows only log.
  std::string logText;
  // Leaves the streaming screens first and then shows the alert, so the alert comes up over the
  // screen the user lands on.
  auto stopWithAlert = [this](const char* title, const char* message) {
    stopStreamingSwitchToNonStreamingView(4);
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
        mDirectory->handleInvalidCredentialsForLoadConfig();
      break;
    case 5:
      logText = "TBIL:Could not connect. Stream Conflict(%d) (handleStartCompletedWithError)";
      if (streaming) resolveConflict();
      break;
    case 8:
      logText = "TBIL:Could not connect. Stream Disabled(%d) (handleStartCompletedWithError)";
      if (streaming) handleStreamDisabled();
      break;
    // Unlike the neighbouring cases, the log text is set only when streaming; a guide load passes
    // the error to the directory and logs an empty text.
    case 11:
      if (streaming) {
        logText = "TBIL:Could not connect. Firmware upgrade in progress(%d) (handleStartCompletedWithError)";
        stopWithAlert("TBILErrorsFwUpgradeTitle", "TBILErrorsFwUpgradeMsg");
      } else if (guideLoad) {
        mDirectory->handleLoadConfigError();
      }
      break;
    // Not tied to either flag, so an unconfigured device stops the attempt and shows its alert in
    // a guide load too.
    case 12:
      stopWithAlert("TBILErrorsBoxUnconfiguredTitle", "ViVavidDirectoryBoxUnconfiguredErrorText");
      break;
    case 14:
      logText = "TBIL:Could not connect. Invalid IP or Port(%d) (handleStartCompletedWithError)";
      if (streaming)
        handleInvalidIPOrPortNum();
      else if (guideLoad)
        mDirectory->handleLoadConfigError();
      break;
    case 19:
      logText = "TBIL: VORNEX:Could not connect. Invalid Finder Id(%d) (handleStartCompletedWithError)";
      if (streaming)
        handleInvalidFinderId();
      else if (guideLoad)
        mDirectory->handleLoadConfigError();
      break;
    case 22:
      logText = "TBIL: VORNEX:Could not connect. Invalid Respose(%d) (handleStartCompletedWithError)";
      if (streaming)
        handleVornexInvalidResponse();
      else if (guideLoad)
        mDirectory->handleLoadConfigError();
      break;
    case 23:
      logText = "TBIL:Could not connect. VORNEX Not Registered(%d) (handleStartCompletedWithError)";
      if (streaming)
        handleVornexNotRegistered();
      else if (guideLoad)
        mDirectory->handleLoadConfigError();
      break;
    case 24:
      logText = "TBIL:Could not connect. VORNEX Connection List Empty(%d) (handleStartCompletedWithError)";
      if (streaming)
        handleVornexConModesDisabled();
      else if (guideLoad)
        mDirectory->handleLoadConfigError();
      break;
    // Sets no log text here, because handleCouldNotConnect looks up the detailed reason and logs
    // it itself.
    default:
      if (streaming)
        handleCouldNotConnect();
      else if (guideLoad)
        mDirectory->handleLoadConfigError();
      break;
  }
  // The texts above hold a place for the number, filled here in one spot: result 19 ends as
  // "Invalid Finder Id(19)". An empty text skips the formatting.
  logWrenErrorWithFIDAndErr(logText.empty() ? std::string() : FormatText(logText, result), std::string());
}

// Handles two kinds of success. A guide-only load stores the guide data, then opens the guide or
// falls back to streaming. A real stream start builds the streaming views and hands them the
// stream's mode and settings. The analytics text grows along the way and is logged once, at
// whichever exit is taken.
void NUIViewManager::onStreamingStartedSuccessfully() {
  std::string text = "Streaming started(0)";
  text += isCurrentConnectionTypeWifi() ? ", Conn Type: WiFi" : ", Conn Type: 3G";
  // Stays -1, and is logged so, when the last connected device is not in the list or its model
  // can't be read.
  int32_t listModel = -1;
  {
    bool onLan = false;
    SE_Ref<SE::ISE_TB_BoxListEnum> list;
    {
      // Only the reference is copied under the lock. The local copy keeps the list alive for the
      // reads below, even if the member is replaced meanwhile.
      PL::MonitorGuard g(mMonitor);
      list = mTACDirectoryList;
    }
    const int32_t index = getLastConnectedBoxIndex();
    SE::ISE_TB_BoxProps* raw = nullptr;
    if (list && index >= 0 && SE::SE_Succeeded(list->GetAt(static_cast<uint32_t>(index), &raw)) && raw) {
      // Takes over the reference that GetAt returned, so it is released at the end of this block.
      SE_Ref<SE::ISE_TB_BoxProps> entry = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(raw);
      int32_t lan = 0;
      // LAN needs a successful read and the value 1. Everything else, including a device missing
      // from the list, is logged as WAN.
      onLan = ReadNumber(entry.Get(), kBoxOnLan, lan) && lan == 1;
      if (!ReadNumber(entry.Get(), kBoxModel, listModel)) listModel = -1;
    }
    text += onLan ? " LAN" : " WAN";
  }
  text += ", Prod Id: " + std::to_string(listModel);
  startTimedWrenEvent(kSessionTimedEvent);
  // Code 0 records the success in the same series as the failure codes of handleCouldNotConnect.
  logConnectionErrorMessage(0);

  const int32_t main = mStage->mMainState;
  if (main == EMainStateGuideConfigLoad && mStage->mTransitionState == ETransitionStateGuideConfigLoad) {
    RefetchRemoteControl(*this);
    // Must come before the two steps below: the input kind in the log and the choice between guide
    // and streaming are both read from the archived guide data.
    mGuide->storeBoxSpecificEPGData();
    AppendInput(*this, text);
    const NUIEPGData* epg = mDataArchiver ? mDataArchiver->mEPGData.Get() : nullptr;
    // The guide opens only when both the device's country and its current input support it;
    // missing data counts as no support.
    if (epg && epg->mDoesBoxCountrySupportEpg && epg->mDoesInputSupportEPG)
      boxSupportsEPG();
    else
      boxDontSupportsEPG();
    logWrenEventWithFIDAndMsg(text);
    return;
  }
  // A guide load under another transition ends here: the success is logged, but no streaming view
  // is made.
  if (main != EMainStateConnecting && main != EMainStateStreaming) {
    logWrenEventWithFIDAndMsg(text);
    return;
  }
  RefetchRemoteControl(*this);
  // The device's and its input's guide data, stored after every stream start: the home screen offers the
  // guide for the device last watched, and the streaming bar its guide button, by this record.
  mGuide->storeBoxSpecificEPGData();
  AppendInput(*this, text);
  // Has to run before the view is looked up, because on a first connection the streaming view may
  // not exist yet.
  createStreamingStateViewsWhileConnectingToBox();
  NUIStreamingView* view = StreamingViewOf(*this);
  if (view && mSDK_RuvuvIvizud) {
    PL::Ref<NUIStreamingView> keep(view);
    ISE_SMPropSet* player = mSDK_RuvuvIvizud.Get();
    int32_t v = 0;
    // The stream mode is always taken (0 when it cannot be read); the others keep their value then.
    mStreamMode = ReadNumber(player, kPropStreamMode, v) ? v : 0;
    if (ReadNumber(player, kPropPossibleStreamMode, v)) mPossibleStreamMode = v;
    if (ReadNumber(player, kPropSecondHlsMode, v)) mMariProfileSecondMode = v;
    // Asked only when there is a second mode; with mode 0 the earlier mHDSupported value stays.
    if (mMariProfileSecondMode != 0 && ReadNumber(player, kPropHdSupported, v)) mHDSupported = v != 0;
    if (ReadNumber(player, kPropFirstHlsMode, v)) mMariProfileFirstMode = v;
    if (ReadNumber(mSDK_TavraBox.Get(), kBoxModel, v)) mProductID = v;
    // Mode 1 is played from a playlist address over HTTP; any other value, including the 0 of a
    // failed read, takes the native path with quality 2.
    if (mStreamMode == 1) {
      view->setStreamingProtocol(EStreamingProtocolHttp);
      text += ", Streaming Protocol: HLS";
      CSE_SMValue address;
      if (SE::SE_Succeeded(player->SE_GetProperty(kPropPlaylistAddress, address)))
        if (std::optional<std::string> url = UISMValueText(address)) view->setURLforHttpStreaming(*url);
      // The stream keys are answered from this start's password and session id.
      view->setStreamKeySnapshot(getCurrentTavraboxPwd().value_or(std::string()), getCurrentSessionId());
      view->setStreamKeyErrorHandler([this](int32_t code) { showSequoiaEncryptionErrorMsg(code); });
    } else {
      view->setStreamingProtocol(EStreamingProtocolNative);
      text += ", Streaming Protocol: ASF";
      view->setVideoQuality(2);
      // Kept equal to the quality just given to the view, as setVideoQualityForHTTPStreaming also
      // does.
      mVideoQualityType = 2;
    }
    view->setVideoQualityBtnDisabled(false);
    if (mDataArchiver && mDataArchiver->mConfigData) {
      const NUIConfigServiceData& config = *mDataArchiver->mConfigData;
      view->setMBufferingPauseTime(config.mBufferingPauseTime);
      view->setMPrechargePercentage(config.mPrechargePercentage);
      view->setMPrechargeDuration(config.mPrechargeDuration);
      view->setMWaitForMPSeekInLowBandwidthCase(config.mWaitForMPSeekInLowBandwidthCase);
    }
  }
  // Remembered now, because the sub-state is cleared below while the decision is still needed.
  // During a quality switch the internet notice is left out, since the viewing is not new.
  const bool qualitySwitch = mStage->mSubState == EStreamingSubStateQualitySwitch;
  if (mStreamMode == 0 && mProductID != 17 && mProductID != 18 && !qualitySwitch) showInternetViewingMsg();
  if (qualitySwitch) {
    // Undoes what the switch put on the screen: the switching text goes and touches work again.
    if ((view = StreamingViewOf(*this))) {
      view->hideVideoQualitySwitchingText();
      view->setMAllTouchDisabled(false);
    }
    // Cleared before the HLS quality step at the end, which returns at once while the sub-state is
    // still a quality switch.
    mStage->mSubState = EStreamingSubStateNone;
  }
  mViVavid->changeAutoCopyToState();
  if (mStreamMode == 1) setVideoQualityForHTTPStreaming();
  logWrenEventWithFIDAndMsg(text);
}

// Acts only once the main state is streaming, so a start still on the connect screen passes
// through without effect. Profile 0 gives quality 1, another profile such as 2 gives quality 0,
// and an unreadable profile gives 1 and leaves mHLSMariProfile as it was.
void NUIViewManager::setVideoQualityForHTTPStreaming() {
  if (mStage->mMainState != EMainStateStreaming || mStage->mSubState == EStreamingSubStateQualitySwitch) return;
  NUIStreamingView* view = StreamingViewOf(*this);
  int32_t profile = 0;
  int32_t quality = 1;
  if (ReadNumber(mSDK_RuvuvIvizud.Get(), kPropHlsProfile, profile)) {
    mHLSMariProfile = profile;
    quality = profile == 0 ? 1 : 0;
  }
  if (view) view->setVideoQuality(quality);
  mVideoQualityType = quality;
}

// The stream was started only to read the guide data, so it is stopped first. With a line-up id
// the favourites are downloaded before the guide is shown; without one the guide opens at once.
void NUIViewManager::boxSupportsEPG() {
  stopStreaming(false, false);
  NUIEPGData* epg = mDataArchiver ? mDataArchiver->mEPGData.Get() : nullptr;
  if (epg && !epg->mLineUpId.empty()) {
    // Set before the download starts, so that a completion can be matched to this step. If the
    // download can't be started, the error goes to the directory's load handler.
    mStage->mTransitionState = ETransitionStateGuideFavoritesDownload;
    if (!downloadFavList(true)) mDirectory->handleLoadConfigError();
    return;
  }
  setMainState(EMainStateGuide, EStreamingSubStateNone, ETransitionStateNone);
  // The old guide view is taken off the screen before a new one replaces it in the member;
  // otherwise it would stay in the view tree.
  removeSuperViewAndRelease(mEPGView);
  mEPGView = PL::Make<NUIEPGView>(mGuide.get(), 1, epg, nullptr);
  switchToView(mEPGView.Get(), &mConnectView, 0, false);
}

// With no guide to show, the load turns into an ordinary connection: the guide-only stream is
// stopped, the state goes back to connecting, and handleConnectingToBox starts again from there.
void NUIViewManager::boxDontSupportsEPG() {
  stopStreaming(false, false);
  mCustomIR = false;
  mConnectType = 3;
  setMainState(EMainStateConnecting, EStreamingSubStateNone, ETransitionStateNone);
  setLabelForConnectingView();
  if (mSDK_TACSession) mSDK_TACSession->SE_GetChannels(static_cast<ETACChannelListType>(0), nullptr);
  handleConnectingToBox();
}

// ---- Completions

void NUIViewManager::handleStopCompletedWithError(int32_t) {
  mStopCompleted = true;
  if (mStage->mSubState == EStreamingSubStateQualitySwitch)
    startStreamWithNewConnectionMode();
  else
    mViVavid->changeAutoCopyToState();
}

// A failure puts the controls back and keeps the current views. A success counts only while the
// input change is still pending in the streaming state; a late one is ignored.
void NUIViewManager::handleInputChangeCompletedWithError(int32_t result) {
  NUIStreamingView* view = StreamingViewOf(*this);
  if (result != 0) {
    SetTransitionNone(*this);
    if (view) {
      view->disableButtonAndSwipeGesture(false);
      // The remote button stays disabled only for a device that uses IR blast and has no remote
      // layouts loaded. A device without IR blast, or one with at least one layout, gets it back.
      const bool remote = !isCurrentDeviceUsesIrBlast() || !mRemote->mRemoteUIArray.empty();
      view->disableRemoteBtn(!remote);
    }
    return;
  }
  if (mStage->mMainState != EMainStateStreaming || mStage->mTransitionState != ETransitionStateInputChange) return;
  SetTransitionNone(*this);
  // The remote control and the stored guide data are renewed before the views are rebuilt, so the
  // new views don't start from those of the old input.
  RefetchRemoteControl(*this);
  mGuide->storeInputSpecificEPGDataToFile();
  recreateViewsAfterInputChange();
  showHDMINagDialog();
}

// ---- Errors

void NUIViewManager::handleCouldNotConnect() {
  SetTransitionNone(*this);
  // A failed connection starts the count towards the rating prompt over.
  Raterbell::sharedInstance().resetSignificantCount();
  struct Reason {
    const char* message;
    int32_t code;
    const char* log;
  };
  // Used when the player's reason can't be read or is not among those below.
  Reason reason{"TBILErrorsNoConnectionMsg", 8, "TBIL: Could not connect. Generic Error. (%d)"};
  bool format = true;
  // Without a network on this device the player's reason is not asked for, as it would say nothing
  // about the box. This message is shown as it is, with no code filled in.
  if (!m_bNetworkReachable) {
    reason = {"TBILErrorsNoConnectionOnClientMsg", 1, "TBIL: Could not connect. No Internet Connection on Device. (%d)"};
    format = false;
  } else {
    int32_t v = 0;
    if (ReadNumber(mSDK_RuvuvIvizud.Get(), kPropCouldNotConnectReason, v)) {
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
        // Player reasons 3, 5 and 6 show the same message text; only the codes 2, 3 and 4 tell
        // them apart in a support case.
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
  logWrenErrorWithFIDAndErr(FormatText(reason.log, reason.code), std::string());
  logConnectionErrorMessage(reason.code);
  stopStreamingSwitchToNonStreamingView(4);
  ShowAlertText(std::string("TBILErrorsNoConnectionTitle"), message);
}

// Decides who may take the stream over. The administrator, or a guest whose password is not kept
// by the account, gets the take-over dialog; a guest with a kept password gets an alert and the
// dialog's cancel path.
void NUIViewManager::resolveConflict() {
  SetTransitionNone(*this);
  if (!mSDK_TavraBox) return;
  CSE_SMValue user;
  // A user name that can't be read counts as a guest.
  const bool admin = SE::SE_Succeeded(mSDK_TavraBox->SE_GetProperty(kBoxUser, user)) &&
                     UISMValueText(user).value_or(std::string()) == kAdminUser;
  int32_t autoPassword = 0;
  // An unreadable flag is treated as not kept, which leads to the dialog and not to the refusal.
  if (!ReadNumber(mBoxProps.Get(), kBoxAutoPassword, autoPassword)) autoPassword = 0;
  if (admin || autoPassword != 1) {
    // One dialog at a time: a second conflict while it is up adds nothing.
    if (!mKickUserView) {
      mKickUserView = PL::Make<NUIKickUserView>(this, !admin);
      if (PL::View* root = RootOf(*this)) root->AddSubview(mKickUserView.Get());
    }
    return;
  }
  // A guest whose password the account keeps cannot take the stream over.
  logWrenEventWithFIDAndMsg("TBIL: " + UILocalizedString("ConflictReadOnlyPasswordMessage"));
  showCustomAlert(std::string("KickFirstViewTitle"), std::string("ConflictReadOnlyPasswordMessage"));
  // Sends the same command as a cancelled dialog, so the waiting start is wound up in one place.
  handleCommand(EKickUserViewCancelCmd, nullptr);
}

// Carries out the answer to the take-over dialog. Declining stops the player and leaves; accepting
// starts again with the take-over flag. A password, when given, is for the administrator, so the
// user name is changed with it; without one the properties keep their present credentials.
void NUIViewManager::kickUser(bool takeOver, const std::optional<std::string>& password) {
  if (!mSDK_TavraBox) return;
  if (!takeOver) {
    if (mSDK_RuvuvIvizud) mSDK_RuvuvIvizud->Stop(0);
    mBoxProps.Reset();
    stopStreamingSwitchToNonStreamingView(4);
    return;
  }
  if (!mBoxProps) {
    mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
    if (!mBoxProps) return;
  }
  if (password) {
    mBoxProps->SE_SetProperty(kBoxPassword, CSE_SMValue(CSE_UAL_Desc16(password->c_str())));
    mBoxProps->SE_SetProperty(kBoxUser, CSE_SMValue(CSE_UAL_Desc16(kAdminUser)));
  }
  bLoadOnlyMode = false;
  // The old connection is released before the new start; Start hands back its replacement.
  mSDK_TavraBox.Reset();
  if (!mSDK_RuvuvIvizud) return;
  // Missing configuration counts as no relay.
  const bool overRelay = mDataArchiver && mDataArchiver->mConfigData && mDataArchiver->mConfigData->mStartHttpOverRelay;
  mSDK_RuvuvIvizud->SE_SetProperty(kPropHttpOverRelay, CSE_SMValue(static_cast<uint32_t>(overRelay ? 1 : 0)));
  SE::_SStartParams params;
  // The parameters hold a plain pointer, so mBoxProps must stay set for the length of the Start
  // call.
  params.m_boxProps = mBoxProps.Get();
  params.m_flags = kStartTakeOver;
  SE::ISE_Tavrabox* connected = nullptr;
  const SE::SE_Result result = mSDK_RuvuvIvizud->Start(params, &connected);
  // Attached before the result is tested, so an object handed back along with an error is still
  // owned and released.
  mSDK_TavraBox.Attach(connected);
  // Cleans up as a declined take-over does. Success here means only that the attempt was accepted;
  // its outcome is reported through handleStartCompletedWithError.
  if (SE::SE_Failed(result)) {
    mSDK_RuvuvIvizud->Stop(0);
    mBoxProps.Reset();
    stopStreamingSwitchToNonStreamingView(4);
    return;
  }
  setTableNames();
}

// Asks for the password again, except where the account keeps it: the user can't correct that one
// here, so an alert takes the prompt's place.
void NUIViewManager::handleInvalidCredentials() {
  // An earlier prompt is removed first, so a second wrong password does not stack two of them.
  removeSuperViewAndRelease(mAskPasswordView);
  logDisconnectMethod(3);
  sendAnalyticsData(false);
  int32_t autoPassword = 0;
  if (ReadNumber(mBoxProps.Get(), kBoxAutoPassword, autoPassword) && autoPassword == 1) {
    int32_t configured = 0;
    // Tells a wrong kept password from a device that has not been set up: an unreadable value
    // gives the password alert and cancels, while 0 gives the unconfigured alert.
    if (!ReadNumber(mSDK_RuvuvIvizud.Get(), kPropDeviceConfigured, configured)) {
      logWrenEventWithFIDAndMsg("TBIL:handleInvalidCredentials Invalid Credentials");
      showCustomAlert(std::string("AskPasswordViewHeaderText"), std::string("InvalidPwdReadOnlyMessage"));
      handleCommand(EAskPasswordViewCancelCmd, nullptr);
    } else if (configured == 0) {
      stopStreamingSwitchToNonStreamingView(4);
      showCustomAlert(std::string("TBILErrorsBoxUnconfiguredTitle"), std::string("ViVavidDirectoryBoxUnconfiguredErrorText"));
    }
    return;
  }
  mAskPasswordView = PL::Make<NUIAskPasswordView>(this);
  if (PL::View* root = RootOf(*this)) root->AddSubview(mAskPasswordView.Get());
}

namespace {
// The start errors that stop, log one error record and show one alert.
struct StartError {
  const char* log;
  const char* title;
  const char* message;
};
// The shared path for errors without a code of their own: the log text is written as it stands,
// with no place to fill, and title and message are text keys.
void StopLogAndAlert(NUIViewManager& vm, const StartError& e) {
  SetTransitionNone(vm);
  vm.stopStreamingSwitchToNonStreamingView(4);
  vm.logWrenErrorWithFIDAndErr(e.log, std::string());
  showCustomAlert(std::string(e.title), std::string(e.message));
}
}  // namespace

void NUIViewManager::handleInvalidFinderId() {
  StopLogAndAlert(*this, {"TBIL: Invalid Finder Id", "TBILErrorsInvalidFinderIdTitle", "TBILErrorsInvalidFinderIdMsg"});
}
void NUIViewManager::handleVornexNotRegistered() {
  StopLogAndAlert(*this, {"TBIL: Remote Streaming is not activated.", "TBILErrorsVornexNotRegisteredTitle",
                          "TBILErrorsVornexNotRegisteredMsg"});
}
void NUIViewManager::handleVornexInvalidResponse() {
  StopLogAndAlert(*this, {"TBIL: VORNEX Invalid Response.", "TBILErrorsVornexInvalidResponseTitle",
                          "TBILErrorsVornexInvalidResponseMsg"});
}
void NUIViewManager::handleInvalidIPOrPortNum() {
  StopLogAndAlert(*this, {"TBIL: Invalid IP or Port", "TBILErrorsInvalidIpAddressOrPortNumberTitle",
                          "TBILErrorsInvalidIpAddressOrPortNumberMsg"});
}

// Reports the same message and code as player reason 1 in handleCouldNotConnect. The code 5 is
// separate from the start result 24 that led here, which the caller logs in its own entry.
void NUIViewManager::handleVornexConModesDisabled() {
  constexpr int32_t kCode = 5;
  SetTransitionNone(*this);
  logWrenErrorWithFIDAndErr(FormatText("TBIL: VORNEX connection mode disabled(%d)", kCode), std::string());
  logConnectionErrorMessage(kCode);
  stopStreamingSwitchToNonStreamingView(4);
  ShowAlertText(std::string("TBILErrorsVornexConModeDisabledTitle"),
                FormatText(UILocalizedString("ConnectFailedNoInternetOnBox"), kCode));
}

void NUIViewManager::handleStreamDisabled() {
  SetTransitionNone(*this);
  // The model is read before the stop takes the stream down.
  const bool device = static_cast<bool>(mSDK_TavraBox);
  // -1 matches neither unsupported model, so an unreadable model gets the general message with the
  // address.
  int32_t model = -1;
  if (device) ReadNumber(mSDK_TavraBox.Get(), kBoxModel, model);
  stopStreamingSwitchToNonStreamingView(4);
  // Without a device the streaming screens are still left, but no alert follows.
  if (!device) return;
  if (model == 9 || model == 14) {
    logWrenEventWithFIDAndMsg("TBIL: Device not supported");
    showCustomAlert(std::string("TBILErrorsStreamDisabledTitle"), std::string("TBILErrorSequoiaMapleBoxNotSupportedMsg"));
    return;
  }
  // Empty without configuration data; the alert is then shown with nothing in the address place.
  const std::string url =
      mDataArchiver && mDataArchiver->mConfigData ? mDataArchiver->mConfigData->mTavraBoxUrl : std::string();
  logWrenEventWithFIDAndMsg(UIFillPlaces("TBIL: Stream Disabled for TavraBoxURL:%@", {url}));
  ShowAlertText(std::string("TBILErrorsStreamDisabledTitle"),
                UIFillPlaces(UILocalizedString("TBILErrorsStreamDisabledMsg"), {url}));
}

void NUIViewManager::handleConnectionLost() {
  SetTransitionNone(*this);
  logDisconnectMethod(2);
  endTimedWrenEvent(kSessionTimedEvent);
  logWrenEventWithFIDAndMsg("TBIL: RuvuvIvizud Connection Lost");
  // The argument depends on where the loss happened: 0 when a stream was being watched, 4 when it
  // was still connecting. It is worked out before the stop changes the state.
  stopStreamingSwitchToNonStreamingView(mStage->mMainState == EMainStateStreaming ? 0 : 4);
  showCustomAlert(std::string("TBILErrorsConnectionLostTitle"), std::string("TBILErrorsConnectionLostMsg"));
}

void NUIViewManager::handleGotKicked() {
  SetTransitionNone(*this);
  logDisconnectMethod(1);
  endTimedWrenEvent(kSessionTimedEvent);
  // The gesture and share views lie over the stream, so they are taken away before the streaming
  // view goes.
  removeSuperViewAndRelease(mGestureView);
  removeSuperViewAndRelease(mShareComposeView);
  stopStreamingSwitchToNonStreamingView(0);
  logWrenEventWithFIDAndMsg("TBIL: Disconnected. Another authorized user is using the box.");
  showCustomAlert(std::string("TBILErrorsGotKickedTitle"), std::string("TBILErrorsGotKickedMsg"));
}

// Maps a device event to a disconnect method for analytics and a message key; code 51, for
// example, logs method 14. An unlisted code is logged as 255 and still ends the session, with no
// message passed to the alert.
void NUIViewManager::handleMapleEvents(int32_t code) {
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
  SetTransitionNone(*this);
  logDisconnectMethod(method);
  endTimedWrenEvent(kSessionTimedEvent);
  stopStreamingSwitchToNonStreamingView(0);
  showCustomAlert(std::nullopt, message);
}

// Shows the notice on the first relay connection and then on every tenth. With a stored count of 0
// it appears and the count becomes 1; counts 1 to 9 pass silently; at 10 the count goes back to 0
// and the notice appears again.
void NUIViewManager::showInternetViewingMsg() {
  if (!isConnectionModeRelay() || !mDataArchiver || !mDataArchiver->mMiscData) return;
  uint32_t& count = mDataArchiver->mMiscData->mRelayConnectionCount;
  if (count > 9) count = 0;
  if (count % 10 == 0) {
    const std::string url = mDataArchiver->mConfigData ? mDataArchiver->mConfigData->mTavraBoxUrl : std::string();
    ShowAlertText(std::nullopt, UIFillPlaces(UILocalizedString("InternetViewingMsg"), {url}));
  }
  ++count;
  // Saved after each relay connection, shown or not, so the count goes on across launches.
  mDataArchiver->commitAllDataToFile();
}
