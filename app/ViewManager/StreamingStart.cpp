// The view manager's streaming start: from a device record to a running Start of the player, and the two
// functions through which the video renderer reaches the streaming view.
//
// A start checks that streaming is allowed on the current network, sets the encode parameters by phone
// class and configuration, tells the player the client's name, device type, connection type, start
// options and video quality, and calls Start with the record and one connection-path flag. While the
// player is still busy with a previous stop (0x80070006 and mStopCompleted NO) it waits in 0.5 s steps on
// the main loop and then connects with mBoxProps. After a successful start the analytics table names and
// the connection report are logged and the video renderer gets mSDK_VideoControlsData: the main run loop,
// DrawFun, AspectRatioFunc and the view manager. Any other failure is reported as could-not-connect.
//
// Threads: everything runs on the main thread except AspectRatioFunc, which the renderer calls on the
// thread that delivers its samples. That function touches nothing of the view manager there: it posts
// all its view work to the main loop, where it runs only while the view manager and a streaming view
// still exist.
#include "ViewManager/StreamingStart.h"

#include <algorithm>
#include <cctype>

#include "Base/PlayerResults.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "MediaEngine/VideoControls.h"
#include "Player/EncodeParamsCtrl.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/GLES.h"
#include "ViewManager/NetworkWakeUp.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceInfo.h"
#include "platform/ui/GLContextProbe.h"
#include "platform/ui/Settings.h"

namespace {

// Player properties written by the start.
constexpr int32_t kPropClientName = 220;
constexpr int32_t kPropStartChannel = 511;
constexpr int32_t kPropStartKeyFunction = 512;
constexpr int32_t kPropStartFlag = 506;
constexpr int32_t kPropHttpOverRelay = 2024;
constexpr int32_t kPropConnectionType = 5510;
constexpr int32_t kPropClientDeviceType = 5513;
constexpr int32_t kPropAdaptiveQuality = 2005;
constexpr int32_t kPropHighQuality = 5515;
constexpr int32_t kPropDeviceMode = 2001;
constexpr int32_t kPropSplitBuffer = 520;

// Encode-parameter control properties.
constexpr int32_t kEncProfile = 3011;
constexpr int32_t kEncMari3ForAsf = 3017;
constexpr int32_t kEnc3012 = 3012;
constexpr int32_t kEncPlayerMode = 3013;
// One resolution value from the configuration goes to each of these ids;
// setEncodeParamsBeforeConnect loops over them.
constexpr int32_t kEncResolutionIds[] = {3002, 3003, 3004, 3020, 3021};
constexpr int32_t kEncFrameRate = 3009;
constexpr int32_t kEnc3001 = 3001;
constexpr int32_t kEncAudioBitRate = 3006;
constexpr int32_t kEncStereo = 3014;

constexpr const char* kClientName = "iPhone TPM";
constexpr const char* kKeepAwakeFunction = "F_SELECT";
// Used for the first wait in startRuvuvIvizud and for each further one in stopCheckTimerCallback.
constexpr double kStopCheckSeconds = 0.5;
constexpr uint32_t kColourFormatBgra = 16;
constexpr int32_t kGLES2 = 2;
// The window rectangle handed with the video data (the streaming view lays the picture out itself).
constexpr _SE_Rect kVideoWindow{0, 0, 0, 0};

// The cast to unsigned char comes first because std::tolower is undefined for negative values
// other than EOF, which a plain char may hold.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The sizes are compared first: this form of std::equal reads as many characters from t as a has,
// so a longer a would run past the end of t.
bool SameNoCase(const std::string& a, const char* b) {
  const std::string t(b);
  return a.size() == t.size() && std::equal(a.begin(), a.end(), t.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// A text shorter than the prefix fails at once. "iPod4,1" against "iPod" compares its first four
// characters and matches; "iPo" does not.
bool StartsNoCase(const std::string& s, const char* prefix) {
  const std::string p(prefix);
  return s.size() >= p.size() && SameNoCase(s.substr(0, p.size()), prefix);
}

SE::SE_Result SetText16(ISE_SMPropSet* set, int32_t id, const std::string& text) {
  return set->SE_SetProperty(id, CSE_SMValue(CSE_UAL_Desc16(text.c_str())));
}

// Values go out unsigned, so callers cast their signed configuration numbers and a negative one
// would arrive as a large number. The set must not be null. The result is returned, but the
// start's steps do not act on it.
SE::SE_Result SetNumber(ISE_SMPropSet* set, int32_t id, uint32_t value) {
  return set->SE_SetProperty(id, CSE_SMValue(value));
}

// Asks the player for its control on each call and adopts the returned reference, so the control
// is released when the caller's SE_Ref goes. An empty answer means no player or a failed query,
// and callers then skip their work.
SE_Ref<SE::ISE_TB_EncodeControl> EncodeControl(SE::ISE_RuvuvIvizud* player) {
  if (!player) return {};
  SE::ISE_TB_EncodeControl* raw = nullptr;
  if (SE::SE_Failed(player->GetEncodeParamControl(&raw))) return {};
  return SE_Ref<SE::ISE_TB_EncodeControl>::Adopt(raw);
}

// The pointer is borrowed from mStreamingView and is null when there is no view or one of another
// type. Look it up again after a step that may replace the view.
NUIStreamingView* StreamingViewOf(NUIViewManager& vm) { return dynamic_cast<NUIStreamingView*>(vm.mStreamingView.Get()); }

// The configuration record, or its defaults when the archive has none.
const NUIConfigServiceData& ConfigOf(NUIViewManager& vm) {
  // Built once, at the first call, and kept, so the returned reference stays valid when the
  // defaults are used. A reference to the archive's own record lasts only as long as that record
  // does.
  static const PL::Ref<NUIConfigServiceData> defaults = PL::Make<NUIConfigServiceData>();
  return vm.mDataArchiver && vm.mDataArchiver->mConfigData ? *vm.mDataArchiver->mConfigData : *defaults;
}

}  // namespace

// ---- Rules by model and flags

int32_t UIPhoneClassForModel(const std::optional<std::string>& model) {
  // An unknown model counts as high, so a device not listed below gets the high settings.
  if (!model) return EUIPhoneClassHigh;
  const std::string& m = *model;
  // This test must stay ahead of the "iPod" prefix test, which would otherwise put "iPod3,1" in
  // the middle class. By these rules "iPod4,1" is middle, "iPad1,1" is middle and "iPad2,1" is
  // high.
  if (SameNoCase(m, "iPod3,1") || SameNoCase(m, "iPhone2,1")) return EUIPhoneClassLow;
  if (StartsNoCase(m, "iPod") || SameNoCase(m, "iPhone3,1") || SameNoCase(m, "iPad1,1") || SameNoCase(m, "iPhone3,3"))
    return EUIPhoneClassMiddle;
  return EUIPhoneClassHigh;
}

std::optional<std::string> UIClientDeviceTypeForModel(const std::optional<std::string>& model) {
  // No model gives no type, and setClientDeviceType then leaves the player's property as it is.
  if (!model) return std::nullopt;
  const std::string& m = *model;
  if (SameNoCase(m, "iPhone1,2")) return std::string("iphone3g");
  if (SameNoCase(m, "iPhone2,1") || SameNoCase(m, "iPod3,1")) return std::string("iphone3gs");
  if (SameNoCase(m, "iPhone3,1") || SameNoCase(m, "iPhone3,3") || SameNoCase(m, "iPhone4,1"))
    return std::string("iphone4");
  if (StartsNoCase(m, "iPad")) return std::string("ipad");
  // The fallback for every other model: "iPod4,1", for example, is reported as "iphone4".
  return std::string("iphone4");
}

// An empty name from the platform becomes nullopt, so both model rules treat it as a missing model
// and not as an unmatched name.
std::optional<std::string> NUIViewManager::machine() {
  std::string model = PL::DeviceInfo::Machine();
  if (model.empty()) return std::nullopt;
  return model;
}

// ---- Connection paths

void NUIViewManager::connectToSpecifiedbox(SE::ISE_TB_BoxProps* box) {
  // The new view has to exist before the quality step and the start: writeVideoQualityProperties
  // passes the quality to it, and startRuvuvIvizud sets its control-bar option.
  if (!box || !mSDK_RuvuvIvizud) return;
  const bool wifi = mAnalytics->isCurrentConnectionTypeWifi();
  // More than a query: a refusal on a cellular connection also shows an alert and leaves for the
  // home screen, so nothing may follow it here.
  if (!allowStreaming(wifi)) return;
  setEncodeParamsBeforeConnect();
  createStreamingViewAndVideoRenderer();
  setStartOptions();
  setVideoQualityOnSDK(wifi);
  startRuvuvIvizud(wifi, box, false);
}

// Connects with the view kept or made anew, as the caller chooses; the wait for a previous stop
// passes false and keeps it. Unlike connectToSpecifiedbox it writes the client name but neither
// the start channel nor the start key, and it leaves mLaunchedFromNotif alone.
void NUIViewManager::connectToSpecifiedboxWithCustomIr(SE::ISE_TB_BoxProps* box, bool createStreamingView) {
  if (!box || !mSDK_RuvuvIvizud) return;
  const bool wifi = mAnalytics->isCurrentConnectionTypeWifi();
  if (!allowStreaming(wifi)) return;
  // The record may be mBoxProps itself, which the steps below must not lose.
  SE_Ref<SE::ISE_TB_BoxProps> keep(box);
  setEncodeParamsBeforeConnect();
  if (createStreamingView) createStreamingViewAndVideoRenderer();
  SetText16(mSDK_RuvuvIvizud.Get(), kPropClientName, kClientName);
  // While the main state is already streaming, mVideoQualityType keeps the value in use; otherwise
  // the saved setting for the current network replaces it.
  if (mStage->mMainState != EMainStateStreaming && mDataArchiver && mDataArchiver->mSettingsViewData)
    mVideoQualityType = wifi ? mDataArchiver->mSettingsViewData->mVideoQualityOnWifi
                             : mDataArchiver->mSettingsViewData->mVideoQualityOnCellular;
  writeVideoQualityProperties();
  startRuvuvIvizud(wifi, box, false);
}

// Restarts with mBoxProps and the quality already in mVideoQualityType, passing true for
// qualitySwitch. With no record the properties are still written, but startRuvuvIvizud returns at
// its null check and nothing starts.
void NUIViewManager::startStreamWithNewConnectionMode() {
  const bool wifi = mAnalytics->isCurrentConnectionTypeWifi();
  if (!allowStreaming(wifi) || !mSDK_RuvuvIvizud) return;
  // A reference of its own, so the record survives if mBoxProps is reset during the steps below.
  SE_Ref<SE::ISE_TB_BoxProps> box = mBoxProps;
  setEncodeParamsBeforeConnect();
  SetText16(mSDK_RuvuvIvizud.Get(), kPropClientName, kClientName);
  // setStartOptions is not used here: it would take the channel from the settings and use up
  // mLaunchedFromNotif.
  SetText16(mSDK_RuvuvIvizud.Get(), kPropStartKeyFunction, "");
  SetText16(mSDK_RuvuvIvizud.Get(), kPropStartChannel, "");
  writeVideoQualityProperties();
  startRuvuvIvizud(wifi, box.Get(), true);
}

bool NUIViewManager::allowStreaming(bool wifi) {
  // Without a configuration the answer is no even on Wi-Fi, and without an alert or a change of
  // screen.
  if (!mDataArchiver || !mDataArchiver->mConfigData) return false;
  if (wifi || mDataArchiver->mConfigData->m3gEnabled) return true;
  showCustomAlert(std::nullopt, std::string("3GDisableMessage"));
  // Back to the home screen (the screen teardown's switch, transition 0).
  stopStreamingSwitchToNonStreamingView(0);
  return false;
}

// ---- Encode parameters and client facts

void NUIViewManager::setEncodeParamsBeforeConnect() {
  const bool wifi = mAnalytics->isCurrentConnectionTypeWifi();
  const int32_t phoneClass = UIPhoneClassForModel(machine());
  SE_Ref<SE::ISE_TB_EncodeControl> control = EncodeControl(mSDK_RuvuvIvizud.Get());
  // Leaving here also skips the device mode, the view's display mode and the
  // EBooleanStateEncodeParamsSet flag.
  if (!control) return;
  const NUIConfigServiceData& config = ConfigOf(*this);
  // The high values are the starting point and only the default branch replaces them. The middle
  // class therefore pairs the low H.264 profile with the high resolution, frame rate and bit
  // rates.
  int32_t resolution = config.mResolutionHigh;
  int32_t frameRate = config.mFramerateHigh;
  int32_t wifiBitrate = config.mBitrateWifiHigh;
  int32_t cellBitrate = config.mBitrateCellHigh;
  switch (phoneClass) {
    case EUIPhoneClassHigh:
      SetNumber(control.Get(), kEncProfile, static_cast<uint32_t>(config.mH264ProfileHigh));
      SetNumber(control.Get(), kEncMari3ForAsf, static_cast<uint32_t>(config.mMari3SupportedForASF));
      break;
    case EUIPhoneClassMiddle:
      SetNumber(control.Get(), kEncProfile, static_cast<uint32_t>(config.mH264ProfileLow));
      SetNumber(control.Get(), kEncMari3ForAsf, static_cast<uint32_t>(config.mMari3SupportedForASF));
      break;
    default:
      SetNumber(control.Get(), kEncProfile, static_cast<uint32_t>(config.mH264ProfileLow));
      resolution = config.mResolutionLow;
      wifiBitrate = config.mBitrateWifiLow;
      cellBitrate = config.mBitrateCellLow;
      frameRate = config.mFramerateLow;
      break;
  }
  SetNumber(control.Get(), kEnc3012, 1);
  SetNumber(control.Get(), kEncPlayerMode, 0);
  // Only the low byte of the resolution is sent: 0x0102 would go out as 0x02, and -1 as 255.
  for (int32_t id : kEncResolutionIds) SetNumber(control.Get(), id, static_cast<uint32_t>(resolution) & 0xff);
  // The bit rate passed here is the total for the network in use; setClientCapabilities takes the
  // audio share out of it.
  setClientCapabilities(wifi, frameRate, wifi ? wifiBitrate : cellBitrate);
  setBooleanState(EBooleanStateEncodeParamsSet, true);
  SetNumber(control.Get(), kEncFrameRate, static_cast<uint32_t>(frameRate));
  SetNumber(control.Get(), kEnc3001, 2);
  // Applied after the properties above have been written; a new encode property belongs before
  // this call.
  control->ApplyEncodeParams(0);
  control.Reset();
  SetNumber(mSDK_RuvuvIvizud.Get(), kPropDeviceMode, 0);
  if (NUIStreamingView* view = StreamingViewOf(*this); view && mDataArchiver && mDataArchiver->mMiscData)
    view->setMOptionsDisplayMode(mDataArchiver->mMiscData->mStartVideoMode);
}

// videoBitrate is the total, audio included. With a total of 1000 and an audio rate of 64, 936 is
// passed as the video rate. The difference is cast to unsigned, so the configured total must not
// be below the audio rate for the same network.
void NUIViewManager::setClientCapabilities(bool wifi, int32_t frameRate, int32_t videoBitrate) {
  SE_Ref<SE::ISE_TB_EncodeControl> control = EncodeControl(mSDK_RuvuvIvizud.Get());
  if (!control) return;
  const NUIConfigServiceData& config = ConfigOf(*this);
  const int32_t audio = wifi ? config.mStereoHighAudioBitRate : config.m3GAudioBitRate;
  SetNumber(control.Get(), kEncAudioBitRate, static_cast<uint32_t>(audio));
  setAudioEncodeTypeStereo();
  control->SetClientCapabilities(static_cast<uint32_t>(videoBitrate - audio), static_cast<uint32_t>(frameRate),
                                 static_cast<uint32_t>(audio), static_cast<uint32_t>(frameRate), 0);
}

void NUIViewManager::setAudioEncodeTypeStereo() {
  if (SE_Ref<SE::ISE_TB_EncodeControl> control = EncodeControl(mSDK_RuvuvIvizud.Get()))
    SetNumber(control.Get(), kEncStereo, 0);
}

void NUIViewManager::setClientDeviceType() {
  if (!mSDK_RuvuvIvizud) return;
  if (std::optional<std::string> type = UIClientDeviceTypeForModel(machine()))
    SetText16(mSDK_RuvuvIvizud.Get(), kPropClientDeviceType, *type);
}

// The connection type is sent as 8-bit text, unlike the client name and device type, which go
// through SetText16.
void NUIViewManager::setClientConnectionType(bool wifi) {
  if (!mSDK_RuvuvIvizud) return;
  mSDK_RuvuvIvizud->SE_SetProperty(kPropConnectionType, CSE_SMValue(CSE_UAL_Desc8(wifi ? "wifi" : "3g")));
}

// Does something only on a cellular connection with a wake-up address in the settings.
// startRuvuvIvizud calls it just before Start and does not wait for it.
void NUIViewManager::connectTheNetwork(bool wifi) {
  if (wifi) return;
  const std::string address = PL::Settings::Current().networkWakeUpUrl;
  if (address.empty()) return;
  // The fetch runs on the HTTP connection's own worker; its answer is read and dropped.
  if (!mNetworkWakeUp) mNetworkWakeUp = std::make_shared<NUINetworkWakeUp>();
  mNetworkWakeUp->Start(address);
}

void NUIViewManager::setVideoQualityOnSDK(bool wifi) {
  // Without saved settings mVideoQualityType keeps its earlier value, and that value is written.
  if (mDataArchiver && mDataArchiver->mSettingsViewData)
    mVideoQualityType = wifi ? mDataArchiver->mSettingsViewData->mVideoQualityOnWifi
                             : mDataArchiver->mSettingsViewData->mVideoQualityOnCellular;
  writeVideoQualityProperties();
}

void NUIViewManager::writeVideoQualityProperties() {
  if (mSDK_RuvuvIvizud) {
    ISE_SMPropSet* player = mSDK_RuvuvIvizud.Get();
    // Type 0 writes adaptive 1 and high 0, type 1 writes 1 and 1. Any other type writes only
    // adaptive 0 and leaves kPropHighQuality as it was.
    switch (mVideoQualityType) {
      case 0:
        SetNumber(player, kPropAdaptiveQuality, 1);
        SetNumber(player, kPropHighQuality, 0);
        break;
      case 1:
        SetNumber(player, kPropAdaptiveQuality, 1);
        SetNumber(player, kPropHighQuality, 1);
        break;
      default:
        SetNumber(player, kPropAdaptiveQuality, 0);
        break;
    }
  }
  // The view learns the type even when there is no player to write to.
  if (NUIStreamingView* view = StreamingViewOf(*this)) view->setVideoQuality(mVideoQualityType);
}

void NUIViewManager::setStartOptions() {
  if (!mDataArchiver || !mDataArchiver->mSettingsViewData || !mSDK_RuvuvIvizud) return;
  const NUISettingsViewData& settings = *mDataArchiver->mSettingsViewData;
  ISE_SMPropSet* player = mSDK_RuvuvIvizud.Get();
  SetText16(player, kPropClientName, kClientName);
  SetText16(player, kPropStartKeyFunction, settings.mIsBypassScreenSaverOn ? kKeepAwakeFunction : "");
  std::string channel;
  // The reminder's channel serves one start. With reminder "205" and home channel "4", the start
  // after a notification sends "205" and the next one "4". The flag is cleared even when no
  // reminder number is stored.
  if (mLaunchedFromNotif) {
    if (settings.mReminderChannelNumber) channel = *settings.mReminderChannelNumber;
    mLaunchedFromNotif = false;
  } else {
    channel = settings.mHomeChannelNumber;
  }
  SetText16(player, kPropStartChannel, channel);
}

// ---- The start and the wait for a previous stop

void NUIViewManager::startRuvuvIvizud(bool wifi, SE::ISE_TB_BoxProps* box, bool qualitySwitch) {
  if (!box || !mSDK_RuvuvIvizud) return;
  // Holds the record for the whole call, since params carries only a raw pointer to it.
  SE_Ref<SE::ISE_TB_BoxProps> record(box);
  NUIStreamingView* view = StreamingViewOf(*this);
  if (view && mDataArchiver && mDataArchiver->mSettingsViewData)
    view->setMDontShowControlBarAtStart(!mDataArchiver->mSettingsViewData->mShowStreamingControlBar);
  // Set before the start is tried; stopStreaming lets the idle timer run again.
  PL::Application::Shared().SetIdleTimerDisabled(true);

  ISE_SMPropSet* player = mSDK_RuvuvIvizud.Get();
  SetNumber(player, kPropStartFlag, 1);
  // The condition groups as (qualitySwitch || mStartHttpOverRelay) ? 1 : 0, so a quality switch
  // sends 1 whatever the configuration says.
  SetNumber(player, kPropHttpOverRelay, qualitySwitch || ConfigOf(*this).mStartHttpOverRelay ? 1 : 0);

  SE::_SStartParams params;
  params.m_boxProps = record.Get();
  params.m_flags = UIStartFlags(qualitySwitch, wifi);
  bLoadOnlyMode = false;

  setClientConnectionType(wifi);
  setClientDeviceType();
  connectTheNetwork(wifi);

  // The previous device is let go before Start, so channel and key requests find no device until
  // the new one is attached.
  mSDK_TavraBox.Reset();
  if (mEngineEntry.setHttpHostResolutionStatus) mEngineEntry.setHttpHostResolutionStatus(m_bNetworkReachable ? 1 : 0);

  SE::ISE_Tavrabox* connected = nullptr;
  const SE::SE_Result result = mSDK_RuvuvIvizud->Start(params, &connected);
  // Attach takes over the reference Start hands out, so connected must not be released here as
  // well.
  mSDK_TavraBox.Attach(connected);
  // Guide queries pause whatever the result, also during the wait for a stop; stopStreaming
  // resumes them unless the app is exiting.
  mGuide->pauseGuideQueries();

  if (SE::SE_Succeeded(result)) {
    mAnalytics->setTableNames();
    mAnalytics->doConnectTimeStatReporting();
    setVideoRendererDetails();
    mFirstActionAfterStreamingOn = false;
    mIsInputChanged = false;
    return;
  }
  // Busy leads to a wait only while a stop is still open: stopStreaming clears mStopCompleted when
  // the player accepts Stop, and the stop's completion sets it again. Busy with no stop open is
  // handled as a failure below.
  if (result == SE::SE_PLAYER_BUSY && !mStopCompleted) {
    // Cancels an earlier check so that two waits cannot both end in a connect.
    if (mStopCheckTimer) mStopCheckTimer->Invalidate();
    // The timer captures the shared token instead of this, and reads the view manager through it
    // when it fires; a null there ends the wait.
    std::shared_ptr<NUIViewManager*> owner = mStreamingLiveness.owner;
    mStopCheckTimer = PL::Timer::Scheduled(kStopCheckSeconds, false, [owner](PL::Timer& t) {
      if (NUIViewManager* vm = *owner) vm->stopCheckTimerCallback(t);
    });
    return;
  }
  // The view is looked up again because Start ran in between. No new picture follows a failed
  // switch, so touches are enabled again and the switching text is hidden.
  if (qualitySwitch && (view = StreamingViewOf(*this))) {
    view->setMAllTouchDisabled(false);
    view->hideVideoQualitySwitchingText();
  }
  mStreamingErrors->handleCouldNotConnect();
}

// Looks at mStopCompleted and either connects or schedules the next check. A stop that completes
// 1.2 s after the busy answer is missed at 0.5 and 1.0 s and seen at about 1.5 s.
void NUIViewManager::stopCheckTimerCallback(PL::Timer&) {
  // Cleared before connecting, because that start may find the player busy again and store a new
  // timer here.
  mStopCheckTimer.Reset();
  if (mStopCompleted) {
    // The retry uses mBoxProps as it is now, not the record of the start that had to wait, and
    // goes out as an ordinary start with qualitySwitch false. An empty mBoxProps ends it quietly.
    connectToSpecifiedboxWithCustomIr(mBoxProps.Get(), false);
    return;
  }
  std::shared_ptr<NUIViewManager*> owner = mStreamingLiveness.owner;
  mStopCheckTimer = PL::Timer::Scheduled(kStopCheckSeconds, false, [owner](PL::Timer& t) {
    if (NUIViewManager* vm = *owner) vm->stopCheckTimerCallback(t);
  });
}

// ---- The video renderer

void NUIViewManager::setVideoRendererDetails() {
  if (!mSDK_RuvuvIvizud) return;
  SE::ISE_VideoControls* raw = nullptr;
  if (SE::SE_Succeeded(mSDK_RuvuvIvizud->GetVideoControls(&raw)) && raw) {
    SE_Ref<SE::ISE_VideoControls> controls = SE_Ref<SE::ISE_VideoControls>::Adopt(raw);
    // The renderer is given the address of this member and, in mUserInfo, the view manager itself,
    // so both must outlive its use of them. The fields are filled before SetVideoWindow passes the
    // structure on.
    mSDK_VideoControlsData.mRunLoopRef = &PL::RunLoop::Main();
    mSDK_VideoControlsData.mDrawFunctionPtr = &NUIViewManager::DrawFun;
    mSDK_VideoControlsData.mSetAspectRatioFuncPtr = &NUIViewManager::AspectRatioFunc;
    mSDK_VideoControlsData.mUserInfo = this;
    controls->SetVideoWindow(&mSDK_VideoControlsData, kVideoWindow);
  }
  // Without a GL ES 2 context the renderer delivers two planes.
  SetNumber(mSDK_RuvuvIvizud.Get(), kPropSplitBuffer, PL::GLContextProbe::CanCreate(kGLES2) ? 0 : 1);
}

// Passes the frame's sizes and buffers to the streaming view unchanged. A frame that arrives
// without a view is dropped and not reported to the analytics.
void NUIViewManager::DrawFun(void* user, uint32_t width1, uint32_t width2, uint32_t height, const uint8_t* buffer1,
                             const uint8_t* buffer2) {
  if (!user) return;
  auto* vm = static_cast<NUIViewManager*>(user);
  NUIStreamingView* view = StreamingViewOf(*vm);
  if (!view) return;
  view->DrawOpenGLFrame(width1, width2, height, buffer1, buffer2);
  vm->mAnalytics->logTimeTillPlay(false);
}

void NUIViewManager::AspectRatioFunc(void* user, float, float, float aspectWidth, float aspectHeight, _SE_Rect,
                                     uint8_t videoPresent, uint32_t colourFormat) {
  // A call on the main thread is ignored altogether, so the view work below is posted only from
  // the renderer's thread.
  if (!user || PL::RunLoop::IsMainThread()) return;
  // Only the liveness token is read here: it is made with the view manager and never replaced.
  std::shared_ptr<NUIViewManager*> owner = static_cast<NUIViewManager*>(user)->mStreamingLiveness.owner;
  const char* format = colourFormat == kColourFormatBgra ? PL::kEAGLColorFormatRGBA8 : PL::kEAGLColorFormatRGB565;
  const bool present = videoPresent == 1;
  // An exact comparison of the two numbers, not of their ratio: 4 and 3 count as 4:3, while 8 and
  // 6 do not.
  const bool content43 = aspectWidth == 4.0f && aspectHeight == 3.0f;
  // The lambda captures the token and plain results, not user, so nothing it needs depends on the
  // renderer's arguments once this function has returned.
  PL::RunLoop::Main().Perform([owner, format, present, content43] {
    NUIViewManager* vm = *owner;
    if (!vm) return;
    // Keeps the view alive to the end of this block, even if one of the calls below leads to
    // mStreamingView being replaced.
    PL::Ref<PL::View> held = vm->mStreamingView;
    auto* view = dynamic_cast<NUIStreamingView*>(held.Get());
    if (!view) return;
    view->initOpengl(format);
    if (present)
      view->SetVideoPresent();
    else
      view->SetVideoAbsent();
    view->setMContent_Is_4_3(content43);
  });
}
