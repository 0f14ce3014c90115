// Stream status on the main thread: the stream information set of the HTTP-live-streaming mode turned into
// the streaming view's aspect, signal and audio-only notices and into platform-player starts, restarts and
// flushes; the audio-only check and the unsupported-model notice of the asynchronous events; the switch to
// the streaming view with its rating prompt and HDMI notice. The statistics timers that the switch and a
// ready stream start are the stream-information controller's, asked for through the navigator.
//
// Everything here runs on the main thread (the information and event drains call it there).
#include "Streaming/NUIStreamStatusController.h"

#include <chrono>
#include <string>

#include "Account/NUIConnectView.h"
#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Common/UIProperties.h"
#include "Common/UIText.h"
#include "Player/EncodeParamsCtrl.h"
#include "Player/RuvuvIvizud.h"
#include "Player/Tavrabox.h"
#include "Player/VideoInput.h"
#include "SM/Value.h"
#include "Settings/Raterbell.h"
#include "Streaming/NUIStreamInfoController.h"
#include "Streaming/NUIStreamingErrorsController.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUITPMState.h"
#include "platform/RunLoop.h"
#include "platform/ui/UserDefaults.h"

namespace {

// Properties of the stream information set.
constexpr int32_t kInfoResolution = 6010;
constexpr int32_t kInfoBitRate = 6011;
constexpr int32_t kInfoPictureFlags = 6012;
constexpr int32_t kInfoStateFlags = 6013;

// Picture-flag bits.
constexpr uint32_t kPictureAudioOnly = 0x1;
constexpr uint32_t kPictureContent43 = 0x2;
constexpr uint32_t kPictureContentNot43 = 0x4;
constexpr uint32_t kPictureNoVideoLock = 0x200;

// State-flag bits, in the order they are taken.
constexpr uint32_t kStateReady = 0x1;
constexpr uint32_t kStateNoComm = 0x2;
constexpr uint32_t kStateRequestPlayerStop = 0x4;

// The usage counter raised when the bit rate drops.
constexpr int32_t kCounterBitRateDrop = 15;

// Input properties the HDMI notice reads.
constexpr int32_t kInputType = 4002;
constexpr int32_t kInputPictureKnown = 4043;
constexpr int32_t kInputPairedIndex = 4045;
constexpr int32_t kInputTypeHDMI = 8;

// The player's mode in its encode-parameter control (0 audio and video).
constexpr int32_t kEncodePlayerMode = 3013;
constexpr SE::SE_Result kPlayerOk = 0x70000;

// Player-flush reason used for both the restart and the stop request.
constexpr int32_t kFlushReasonHttp = 6;

}  // namespace

NUIStreamStatusController::NUIStreamStatusController(NUIStreamStatusNavigator& navigator) : mNavigator(navigator) {}

void NUIStreamStatusController::setStreamInfo(ISE_SMPropSet* info) {
  NUIStreamingView* view = mNavigator.streamingView();
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  if (!mNavigator.handles().mSDK_RuvuvIvizud || !view || !archive || !archive->mSettingsViewData || !info) return;
  PL::Ref<NUIStreamingView> keep(view);  // the steps below may replace the navigator's streaming view
  mNavigator.streamingErrorsActions()->setVideoQualityForHTTPStreaming();
  int32_t resolution = 0;
  if (UIReadNumber(info, kInfoResolution, resolution))
    mNavigator.streamInfoActions()->setHTTPStreamResolution(resolution);

  int32_t flagsValue = 0;
  UIReadNumber(info, kInfoPictureFlags, flagsValue);
  const uint32_t flags = static_cast<uint32_t>(flagsValue);
  const bool aspectKnown = setStreamingAspectRatio(flags);
  if (isVideoLockPresentInHLS(flags))
    keep->SetVideoSignalState(true, -1);
  else
    keep->SetVideoSignalState(false, 2);
  keep->setAudioOnlyChannel(!aspectKnown && (flags & kPictureAudioOnly) != 0);

  int32_t bitrate = 0;
  if (UIReadNumber(info, kInfoBitRate, bitrate)) {
    mHTTPStreamBitrate = bitrate;
    if (bitrate < keep->mHttpBitrate) mNavigator.usageRecording()->countUsage(kCounterBitRateDrop);
    keep->mHttpBitrate = bitrate;
  }

  int32_t stateValue = 0;
  UIReadNumber(info, kInfoStateFlags, stateValue);
  const uint32_t state = static_cast<uint32_t>(stateValue);
  if (state & kStateReady)
    setStreamForBoxReady();
  else if (state & kStateNoComm)
    setStreamForBoxNoComm();
  else if (state & kStateRequestPlayerStop)
    setStreamForBoxRequestPlayerStop();
  mNavigator.streamingErrorsActions()->setVideoQualityForHTTPStreaming();
}

bool NUIStreamStatusController::setStreamingAspectRatio(uint32_t flags) {
  NUIStreamingView* view = mNavigator.streamingView();
  if (flags & kPictureContent43) {
    if (view) view->setMContent_Is_4_3(true);
    return true;
  }
  if (flags & kPictureContentNot43) {
    if (view) view->setMContent_Is_4_3(false);
    return true;
  }
  if (view) view->setMContent_Is_4_3(true);
  return false;
}

bool NUIStreamStatusController::isVideoLockPresentInHLS(uint32_t flags) { return (flags & kPictureNoVideoLock) == 0; }

void NUIStreamStatusController::checkIfAudioOnlyChannel(int32_t event) {
  NUIStreamingView* view = mNavigator.streamingView();
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  if (!player || !view) return;
  SE_Ref<SE::ISE_TB_EncodeControl> control;
  if (player->GetEncodeParamControl(control.Out()) != kPlayerOk || !control) return;
  CSE_SMValue mode;
  if (control->SE_GetProperty(kEncodePlayerMode, mode) != kPlayerOk) return;
  if (static_cast<uint8_t>(static_cast<uint32_t>(mode)) != 0) return;
  if (event == 5)
    view->setAudioOnlyChannel(true);
  else if (event == 4)
    view->setAudioOnlyChannel(false);
}

void NUIStreamStatusController::handleUnsupportedTBModel() {
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  if (!archive || !archive->mMiscData || !archive->mConfigData) return;
  uint32_t& count = archive->mMiscData->mUnSupportedBoxConnectionCount;
  if (count > 9) count = 0;
  if (count % 10 == 0) {
    std::string text = UILocalizedString("TavraBoxModelDeprecatedText");
    const std::string& url = archive->mConfigData->mLegacyBoxUpdateUrl;
    if (const size_t at = text.find("%@"); at != std::string::npos) text.replace(at, 2, url);
    auto alert =
        PL::Make<NUICustomAlertView>(std::nullopt, text, nullptr, UILocalizedString("CloseText"), std::nullopt);
    alert->show();
  }
  ++count;
  archive->commitAllDataToFile();
}

void NUIStreamStatusController::switchToStreamingView() {
  NUIStreamingView* view = mNavigator.streamingView();
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  SE::ISE_Tavrabox* device = mNavigator.handles().mSDK_TavraBox.Get();
  PL::Ref<NUIConnectView>& connect = mNavigator.screens().mConnectView;
  if (!connect || !view || !archive || !archive->mMiscData || !device) return;
  connect->stopAnimation();
  if (mNavigator.subState() != EStreamingSubStateQualitySwitch) {
    if (Raterbell::streamStartedOnModel(UIDeviceModel(device)))
      view->hideBarViewAndSliderControlWithAnimation(true);
    else
      mNavigator.usageRecording()->setAnalyticsDataAfterReviewPrompt(0);
  }
  mNavigator.setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, mNavigator.transitionState());
  if (!archive->mMiscData->mGestureViewShown) view->hideBarViewAndSliderControlWithAnimation(true);
  mNavigator.switchToView(view, &mNavigator.screens().mConnectView, EViewTransitionFadeIn, false);
  mNavigator.streamInfoActions()->createStreamInfoAndRttRefreshTimer();
  showHDMINagDialog();
}

void NUIStreamStatusController::showHDMINagDialog() {
  SE::ISE_Tavrabox* device = mNavigator.handles().mSDK_TavraBox.Get();
  if (!device) return;
  SE_Ref<SE::ISE_TB_VideoInput> input;
  if (SE::SE_Failed(device->GetCurrentVideoInput(input.Out())) || !input) return;
  int32_t type = -1;
  if (!UIReadNumber(input.Get(), kInputType, type) || type != kInputTypeHDMI) return;
  int32_t pictureKnown = 0;
  if (!UIReadNumber(input.Get(), kInputPictureKnown, pictureKnown)) pictureKnown = 0;
  if (pictureKnown == 1) return;
  int32_t paired = -1;
  if (!UIReadNumber(input.Get(), kInputPairedIndex, paired)) paired = -1;
  if (paired != -1) {
    SE_Ref<SE::ISE_TB_VideoInputEnum> inputs;
    int32_t count = 0;
    const bool listed = SE::SE_Succeeded(device->GetVideoInputEnum(inputs.Out())) && inputs &&
                        SE::SE_Succeeded(inputs->GetCount(count));
    // A paired input that exists carries the picture.
    if (listed && paired >= 0 && paired < count) return;
  }
  if (PL::UserDefaults::Standard().Integer(kDontShowHDMINagKey) != 0) return;
  auto alert = PL::Make<NUICustomAlertView>(std::nullopt, UILocalizedString("HDMINagMessage"), this,
                                            UILocalizedString("OKText"), UILocalizedString("HDMINagDoNotShowAgain"));
  alert->setMAutoDismiss(true);
  alert->show();
}

void NUIStreamStatusController::customAlertViewClickedButtonAtIndex(int32_t index) {
  if (index != 1) return;
  PL::UserDefaults& defaults = PL::UserDefaults::Standard();
  defaults.SetInteger(kDontShowHDMINagKey, 1);
  defaults.Synchronize();
}

void NUIStreamStatusController::setStreamForBoxReady() {
  if (mNavigator.mainState() == EMainStateConnecting)
    switchToStreamingView();
  else if (mNavigator.mainState() == EMainStateStreaming)
    mNavigator.streamInfoActions()->createStreamInfoAndRttRefreshTimer();
  mNavigator.showAcitivityIndicator(false);
  if (NUIStreamingView* view = mNavigator.streamingView()) view->mHttpPlayer->startPlayer();
  mNavigator.usageRecording()->logTimeTillPlay(false);
  mNavigator.usageRecording()->logOutcomeAndFirstFrameRendered();
}

void NUIStreamStatusController::setStreamForBoxNoComm() {
  if (mNavigator.mainState() != EMainStateConnecting && mNavigator.mainState() != EMainStateStreaming) return;
  NUIStreamingView* view = mNavigator.streamingView();
  if (!view) return;
  // Measured on the main loop's monotonic clock, so a change of the wall clock cannot hold restarts back.
  const SE_Platform::RunLoop::Clock::time_point now = SE_Platform::RunLoop::Main().Now();
  // A restart within the last two seconds is still taking effect; another one would only interrupt it.
  if (mRestartPlayerTime && now - *mRestartPlayerTime <= kRestartPlayerMinTime) return;
  mNavigator.showAcitivityIndicator(false);
  view->FlushForHttpStreaming(kFlushReasonHttp);
  view->restartPlayer();
  mRestartPlayerTime = now;
}

void NUIStreamStatusController::setStreamForBoxRequestPlayerStop() {
  if (mNavigator.mainState() != EMainStateConnecting && mNavigator.mainState() != EMainStateStreaming) return;
  NUIStreamingView* view = mNavigator.streamingView();
  if (!view) return;
  mNavigator.showAcitivityIndicator(false);
  view->FlushForHttpStreaming(kFlushReasonHttp);
}
