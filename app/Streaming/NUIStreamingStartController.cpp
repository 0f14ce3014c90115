// The start of a stream: from a device record to a running Start of the player, and the two functions through
// which the video renderer reaches the streaming view.
//
// Everything runs on the main thread except AspectRatioFunc (see the header): the video callbacks find their
// user pointer in the live registry before they read anything through it, and a controller leaves that
// registry before any of its members goes. A missing player, encode control, video controls, settings record
// or streaming view ends its step quietly.
#include "Streaming/NUIStreamingStartController.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <utility>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Base/PlayerResults.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIGuideController.h"
#include "MediaEngine/VideoControls.h"
#include "Player/EncodeParamsCtrl.h"
#include "Player/RuvuvIvizud.h"
#include "Player/Tavrabox.h"
#include "SM/BoxProps.h"
#include "Streaming/NUIStreamingErrorsController.h"
#include "Streaming/NUIStreamingController.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUILifeCycleController.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/NetworkWakeUp.h"
#include "platform/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceInfo.h"
#include "platform/ui/GLContextProbe.h"
#include "platform/ui/GLES.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/Settings.h"

namespace {

// Player properties written by the start.
constexpr int32_t kPropClientName = 220;
// Written with settings.mHomeChannelNumber or the reminder's channel by setStartOptions, and
// emptied by startStreamWithNewConnectionMode. connectToSpecifiedboxWithCustomIr leaves it as the
// last writer set it.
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
// These ids get one and the same value in setEncodeParamsBeforeConnect, so a change of resolution
// has to go through the whole list.
constexpr int32_t kEncResolutionIds[] = {3002, 3003, 3004, 3020, 3021};
constexpr int32_t kEncFrameRate = 3009;
constexpr int32_t kEnc3001 = 3001;
constexpr int32_t kEncAudioBitRate = 3006;
constexpr int32_t kEncStereo = 3014;

constexpr const char* kClientName = "iPhone TPM";
constexpr const char* kKeepAwakeFunction = "F_SELECT";
// The delay of a one-shot timer that is armed anew after each check. A previous stop that takes
// 1.2 s is noticed at the third check, about 1.5 s after the busy answer.
constexpr double kStopCheckSeconds = 0.5;
constexpr uint32_t kColourFormatBgra = 16;
constexpr int32_t kGLES2 = 2;
// The window rectangle handed with the video data (the streaming view lays the picture out itself).
constexpr _SE_Rect kVideoWindow{0, 0, 0, 0};

using Liveness = std::shared_ptr<NUIStreamingStartController*>;

// The controllers that exist, by address, with their liveness tokens. The renderer's callbacks look their
// user pointer up here (from any thread) and read nothing through a pointer that is not found; a controller
// enters on construction and leaves first thing in its destruction. Made once and never destroyed, so that a
// controller that goes during the program's exit still finds it.
class LiveControllers {
 public:
  // The address serves as a key and is never read through. The token is stored as a second owner,
  // so it can outlive the controller that made it.
  static void Enter(const NUIStreamingStartController* controller, Liveness token) {
    Registry& r = Get();
    PL::MonitorGuard g(r.lock);
    r.live[controller] = std::move(token);
  }
  static void Leave(const NUIStreamingStartController* controller) {
    // Declared before the guard, so it is destroyed after it: locals go in reverse order, and the
    // lock is already free when this reference is dropped.
    Liveness gone;  // let go of outside the lock
    Registry& r = Get();
    PL::MonitorGuard g(r.lock);
    auto it = r.live.find(controller);
    if (it == r.live.end()) return;
    gone = std::move(it->second);
    r.live.erase(it);
  }
  // The token of the live controller at user; null when none lives there.
  static Liveness TokenOf(const void* user) {
    // The copy is made under the lock and keeps the token alive after the lock is free. It does
    // not keep the controller alive: the pointer inside may turn null at any moment on the main
    // thread, so other threads may hold the token but must not read through it.
    Registry& r = Get();
    PL::MonitorGuard g(r.lock);
    auto it = r.live.find(user);
    return it == r.live.end() ? Liveness() : it->second;
  }

 private:
  struct Registry {
    PL::Monitor lock;
    std::unordered_map<const void*, Liveness> live;  // under lock
  };
  static Registry& Get() {
    // A function-local static is set up once even when several threads come here first, and as a
    // bare pointer it has no destructor to run at exit.
    static Registry* const registry = new Registry;
    return *registry;
  }
};

// The live controller at user, or null (main thread: a controller goes only there).
NUIStreamingStartController* LiveController(const void* user) {
  // The token's pointer is read here without the lock. That holds because the destructor, which
  // nulls it, runs on the same thread; called from another thread, this would race with it.
  Liveness token = LiveControllers::TokenOf(user);
  return token ? *token : nullptr;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can have.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The sizes are compared first because this form of std::equal reads t for as many characters as a
// has and would run past the end of a shorter t.
bool SameNoCase(const std::string& a, const char* b) {
  const std::string t(b);
  return a.size() == t.size() && std::equal(a.begin(), a.end(), t.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// For "iPad2,1" and the prefix "iPad" the first four characters are cut off and compared. A text
// shorter than the prefix never matches.
bool StartsNoCase(const std::string& s, const char* prefix) {
  const std::string p(prefix);
  return s.size() >= p.size() && SameNoCase(s.substr(0, p.size()), prefix);
}

// The callers here drop the result of this and of SetNumber, so a property the player refuses does
// not stop the start.
SE::SE_Result SetText16(ISE_SMPropSet* set, int32_t id, const std::string& text) {
  return set->SE_SetProperty(id, CSE_SMValue(CSE_UAL_Desc16(text.c_str())));
}

SE::SE_Result SetNumber(ISE_SMPropSet* set, int32_t id, uint32_t value) {
  return set->SE_SetProperty(id, CSE_SMValue(value));
}

// Gives an empty reference for a null player or a failed call, so callers test the reference
// alone. Adopt takes over the reference the getter handed out, and the returned object releases
// it.
SE_Ref<SE::ISE_TB_EncodeControl> EncodeControl(SE::ISE_RuvuvIvizud* player) {
  if (!player) return {};
  SE::ISE_TB_EncodeControl* raw = nullptr;
  if (SE::SE_Failed(player->GetEncodeParamControl(&raw))) return {};
  return SE_Ref<SE::ISE_TB_EncodeControl>::Adopt(raw);
}

// The configuration record, or its defaults when the archive has none.
const NUIConfigServiceData& ConfigOf(NUIStreamingStartNavigator& nav) {
  // Made once and kept, so that a reference to it stays valid. Otherwise the reference returned
  // points into the archive's own record and must not be kept past the archive's replacement of
  // it.
  static const PL::Ref<NUIConfigServiceData> defaults = PL::Make<NUIConfigServiceData>();
  NUIDataArchiver* archive = nav.handles().mDataArchiver.Get();
  return archive && archive->mConfigData ? *archive->mConfigData : *defaults;
}

// The settings record (null without one).
NUISettingsViewData* SettingsOf(NUIStreamingStartNavigator& nav) {
  NUIDataArchiver* archive = nav.handles().mDataArchiver.Get();
  return archive ? archive->mSettingsViewData.Get() : nullptr;
}

}  // namespace

// ---- Rules by model and flags

int32_t UIPhoneClassForModel(const std::optional<std::string>& model) {
  // An unknown model counts as high. The exact names come before the "iPod" prefix, which would
  // otherwise catch "iPod3,1" too: "iPod3,1" is low, "iPod4,1" is middle, and "iPad2,1" matches
  // nothing and is high.
  if (!model) return EUIPhoneClassHigh;
  const std::string& m = *model;
  if (SameNoCase(m, "iPod3,1") || SameNoCase(m, "iPhone2,1")) return EUIPhoneClassLow;
  if (StartsNoCase(m, "iPod") || SameNoCase(m, "iPhone3,1") || SameNoCase(m, "iPad1,1") || SameNoCase(m, "iPhone3,3"))
    return EUIPhoneClassMiddle;
  return EUIPhoneClassHigh;
}

// Empty only when there is no model; a model that matches no rule, such as "iPod4,1", gets
// "iphone4". The "iPad" prefix covers every iPad, unlike the class rule above, which singles out
// "iPad1,1".
std::optional<std::string> UIClientDeviceTypeForModel(const std::optional<std::string>& model) {
  if (!model) return std::nullopt;
  const std::string& m = *model;
  if (SameNoCase(m, "iPhone1,2")) return std::string("iphone3g");
  if (SameNoCase(m, "iPhone2,1") || SameNoCase(m, "iPod3,1")) return std::string("iphone3gs");
  if (SameNoCase(m, "iPhone3,1") || SameNoCase(m, "iPhone3,3") || SameNoCase(m, "iPhone4,1"))
    return std::string("iphone4");
  if (StartsNoCase(m, "iPad")) return std::string("ipad");
  return std::string("iphone4");
}

// ---- Life

NUIStreamingStartController::NUIStreamingStartController(NUIStreamingStartNavigator& navigator)
    : mNavigator(navigator) {
  // Members are initialised before the constructor's body runs, so the token already exists and
  // points to this controller when it is registered.
  LiveControllers::Enter(this, mLiveness);
}

// The two steps cover different callers. Leaving the registry stops new lookups; nulling the token
// stops work that already holds a copy of it, such as a block queued on the main run loop by
// AspectRatioFunc or the stop check's timer.
NUIStreamingStartController::~NUIStreamingStartController() {
  // First: from here on no video callback reads anything of this controller.
  LiveControllers::Leave(this);
  *mLiveness = nullptr;
  if (mStopCheckTimer) mStopCheckTimer->Invalidate();
  mStopCheckTimer.Reset();
}

// Turns an empty name into no value, which the rules above read as the high class and as no device
// type to write.
std::optional<std::string> NUIStreamingStartController::machine() {
  std::string model = PL::DeviceInfo::Machine();
  if (model.empty()) return std::nullopt;
  return model;
}

// ---- Connection paths

void NUIStreamingStartController::connectToSpecifiedbox(SE::ISE_TB_BoxProps* box) {
  // The streaming view is made before the quality is written and before the start, because both
  // steps also pass settings to the view and skip them when there is none.
  if (!box || !mNavigator.handles().mSDK_RuvuvIvizud) return;
  const bool wifi = mNavigator.usageRecording()->isCurrentConnectionTypeWifi();
  if (!allowStreaming(wifi)) return;
  setEncodeParamsBeforeConnect();
  mNavigator.streamingActions()->createStreamingViewAndVideoRenderer();
  setStartOptions();
  setVideoQualityOnSDK(wifi);
  startRuvuvIvizud(wifi, box, false);
}

// Unlike connectToSpecifiedbox it does not touch the start channel or the start key function, so
// the player keeps those written before. The retry after a busy player relies on this:
// setStartOptions has by then used up the reminder flag and would pick the home channel instead.
void NUIStreamingStartController::connectToSpecifiedboxWithCustomIr(SE::ISE_TB_BoxProps* box,
                                                                    bool createStreamingView) {
  if (!box || !mNavigator.handles().mSDK_RuvuvIvizud) return;
  const bool wifi = mNavigator.usageRecording()->isCurrentConnectionTypeWifi();
  if (!allowStreaming(wifi)) return;
  // The record may be the connection's record itself, which the steps below must not lose.
  SE_Ref<SE::ISE_TB_BoxProps> keep(box);
  setEncodeParamsBeforeConnect();
  if (createStreamingView) mNavigator.streamingActions()->createStreamingViewAndVideoRenderer();
  SetText16(mNavigator.handles().mSDK_RuvuvIvizud.Get(), kPropClientName, kClientName);
  // While streaming, the session's quality stands, so a choice made during the stream is not
  // overwritten by the saved setting.
  if (mNavigator.mainState() != EMainStateStreaming) {
    if (NUISettingsViewData* settings = SettingsOf(mNavigator))
      mNavigator.session().mVideoQualityType = wifi ? settings->mVideoQualityOnWifi : settings->mVideoQualityOnCellular;
  }
  writeVideoQualityProperties();
  startRuvuvIvizud(wifi, box, false);
}

// Starts again with the record already in the handles, marked as a quality switch. The channel and
// key function are written empty so that those of the earlier start are not applied a second time.
// The session's quality is used as it is, without reading the settings. Without a record the start
// itself does nothing.
void NUIStreamingStartController::startStreamWithNewConnectionMode() {
  const bool wifi = mNavigator.usageRecording()->isCurrentConnectionTypeWifi();
  if (!allowStreaming(wifi) || !mNavigator.handles().mSDK_RuvuvIvizud) return;
  SE_Ref<SE::ISE_TB_BoxProps> box = mNavigator.handles().mBoxProps;
  setEncodeParamsBeforeConnect();
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  SetText16(player, kPropClientName, kClientName);
  SetText16(player, kPropStartKeyFunction, "");
  SetText16(player, kPropStartChannel, "");
  writeVideoQualityProperties();
  startRuvuvIvizud(wifi, box.Get(), true);
}

// A missing configuration refuses even on Wi-Fi, and does so silently. A cellular refusal shows
// the alert and leaves for the home screen, so a caller must return at once on false and not go on
// to set up a stream.
bool NUIStreamingStartController::allowStreaming(bool wifi) {
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  if (!archive || !archive->mConfigData) return false;
  if (wifi || archive->mConfigData->m3gEnabled) return true;
  showCustomAlert(std::nullopt, std::string("3GDisableMessage"));
  // Back to the home screen (the screen teardown's switch, transition 0).
  mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(0);
  return false;
}

// ---- Encode parameters and client facts

void NUIStreamingStartController::setEncodeParamsBeforeConnect() {
  const bool wifi = mNavigator.usageRecording()->isCurrentConnectionTypeWifi();
  const int32_t phoneClass = UIPhoneClassForModel(machine());
  SE_Ref<SE::ISE_TB_EncodeControl> control = EncodeControl(mNavigator.handles().mSDK_RuvuvIvizud.Get());
  // Without the control everything below is skipped, including the encode-params flag, the device
  // mode and the view's display mode.
  if (!control) return;
  const NUIConfigServiceData& config = ConfigOf(mNavigator);
  // Starts from the high values; the switch replaces them for the low class. The middle class
  // keeps them and differs from the high class in its profile alone.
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
  // Only the low byte of the configured value is passed on: 261 (0x105) would arrive as 5.
  for (int32_t id : kEncResolutionIds) SetNumber(control.Get(), id, static_cast<uint32_t>(resolution) & 0xff);
  // Passes the total bit rate for the connection; the audio share is taken off inside.
  setClientCapabilities(wifi, frameRate, wifi ? wifiBitrate : cellBitrate);
  mNavigator.setBooleanState(EBooleanStateEncodeParamsSet, true);
  SetNumber(control.Get(), kEncFrameRate, static_cast<uint32_t>(frameRate));
  SetNumber(control.Get(), kEnc3001, 2);
  // Stays after the property writes above, including those made through setClientCapabilities, so
  // that they are all in place when the parameters are applied.
  control->ApplyEncodeParams(0);
  control.Reset();
  SetNumber(mNavigator.handles().mSDK_RuvuvIvizud.Get(), kPropDeviceMode, 0);
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  // Reaches a view that already exists; connectToSpecifiedbox has its view made after this step.
  if (NUIStreamingView* view = mNavigator.streamingView(); view && archive && archive->mMiscData)
    view->setMOptionsDisplayMode(archive->mMiscData->mStartVideoMode);
}

void NUIStreamingStartController::setClientCapabilities(bool wifi, int32_t frameRate, int32_t videoBitrate) {
  SE_Ref<SE::ISE_TB_EncodeControl> control = EncodeControl(mNavigator.handles().mSDK_RuvuvIvizud.Get());
  if (!control) return;
  const NUIConfigServiceData& config = ConfigOf(mNavigator);
  // The audio rate comes out of the total: with a total of 800 and audio of 64, video is given
  // 736. The configured total must not be below the audio rate, since the difference is cast to
  // unsigned and a negative one would become a huge number.
  const int32_t audio = wifi ? config.mStereoHighAudioBitRate : config.m3GAudioBitRate;
  SetNumber(control.Get(), kEncAudioBitRate, static_cast<uint32_t>(audio));
  setAudioEncodeTypeStereo();
  control->SetClientCapabilities(static_cast<uint32_t>(videoBitrate - audio), static_cast<uint32_t>(frameRate),
                                 static_cast<uint32_t>(audio), static_cast<uint32_t>(frameRate), 0);
}

void NUIStreamingStartController::setAudioEncodeTypeStereo() {
  if (SE_Ref<SE::ISE_TB_EncodeControl> control = EncodeControl(mNavigator.handles().mSDK_RuvuvIvizud.Get()))
    SetNumber(control.Get(), kEncStereo, 0);
}

void NUIStreamingStartController::setClientDeviceType() {
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  if (!player) return;
  // Without a known model the property keeps its earlier value.
  if (std::optional<std::string> type = UIClientDeviceTypeForModel(machine()))
    SetText16(player, kPropClientDeviceType, *type);
}

void NUIStreamingStartController::setClientConnectionType(bool wifi) {
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  if (!player) return;
  player->SE_SetProperty(kPropConnectionType, CSE_SMValue(CSE_UAL_Desc8(wifi ? "wifi" : "3g")));
}

// Does nothing on Wi-Fi or when the address setting is empty. The fetch object is made at the
// first need and used again by later starts.
void NUIStreamingStartController::connectTheNetwork(bool wifi) {
  if (wifi) return;
  const std::string address = PL::Settings::Current().networkWakeUpUrl;
  if (address.empty()) return;
  // The fetch runs on the HTTP connection's own worker; its answer is read and dropped.
  if (!mNetworkWakeUp) mNetworkWakeUp = std::make_shared<NUINetworkWakeUp>();
  mNetworkWakeUp->Start(address);
}

// Without a settings record the session's earlier quality is kept and written.
void NUIStreamingStartController::setVideoQualityOnSDK(bool wifi) {
  if (NUISettingsViewData* settings = SettingsOf(mNavigator))
    mNavigator.session().mVideoQualityType = wifi ? settings->mVideoQualityOnWifi : settings->mVideoQualityOnCellular;
  writeVideoQualityProperties();
}

void NUIStreamingStartController::writeVideoQualityProperties() {
  const int32_t quality = mNavigator.session().mVideoQualityType;
  if (SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get()) {
    // Quality 0 gives adaptive on and high off, 1 gives both on. Any other value turns adaptive
    // off and leaves the high-quality property as last written.
    switch (quality) {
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
  if (NUIStreamingView* view = mNavigator.streamingView()) view->setVideoQuality(quality);
}

void NUIStreamingStartController::setStartOptions() {
  NUISettingsViewData* record = SettingsOf(mNavigator);
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  if (!record || !player) return;
  const NUISettingsViewData& settings = *record;
  SetText16(player, kPropClientName, kClientName);
  SetText16(player, kPropStartKeyFunction, settings.mIsBypassScreenSaverOn ? kKeepAwakeFunction : "");
  std::string channel;
  // The reminder counts for one start: its flag is cleared here, so the next start goes to the
  // home channel. A reminder without a channel number gives an empty channel, not the home
  // channel.
  if (mNavigator.guideActions()->launchedFromReminder()) {
    if (settings.mReminderChannelNumber) channel = *settings.mReminderChannelNumber;
    mNavigator.guideActions()->clearLaunchedFromReminder();
  } else {
    channel = settings.mHomeChannelNumber;
  }
  SetText16(player, kPropStartChannel, channel);
}

// ---- The start and the wait for a previous stop

void NUIStreamingStartController::startRuvuvIvizud(bool wifi, SE::ISE_TB_BoxProps* box, bool qualitySwitch) {
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  if (!box || !player) return;
  // Holds the record through the calls below, which may change the handle the caller took it from.
  SE_Ref<SE::ISE_TB_BoxProps> record(box);
  NUIStreamingView* view = mNavigator.streamingView();
  if (NUISettingsViewData* settings = SettingsOf(mNavigator); view && settings)
    view->setMDontShowControlBarAtStart(!settings->mShowStreamingControlBar);
  // Keeps the device from locking itself while the user watches without touching the screen.
  PL::Application::Shared().SetIdleTimerDisabled(true);

  SetNumber(player, kPropStartFlag, 1);
  // The conditional binds looser than ||, so this reads as (qualitySwitch || mStartHttpOverRelay)
  // ? 1 : 0: a quality switch sets it whatever the configuration says.
  SetNumber(player, kPropHttpOverRelay, qualitySwitch || ConfigOf(mNavigator).mStartHttpOverRelay ? 1 : 0);

  SE::_SStartParams params;
  params.m_boxProps = record.Get();
  params.m_flags = UIStartFlags(qualitySwitch, wifi);
  mNavigator.session().bLoadOnlyMode = false;

  // The client's facts have to be on the player before Start is called, so these come ahead of it.
  setClientConnectionType(wifi);
  setClientDeviceType();
  connectTheNetwork(wifi);

  // A reference to the navigator's own handle, not a copy: the reset lets go of the previous
  // device before the new start, and the attach below fills the same slot.
  SE_Ref<SE::ISE_Tavrabox>& device = mNavigator.handles().mSDK_TavraBox;
  device.Reset();
  mNavigator.lifeCycleActions()->setHttpHostResolutionStatus();

  SE::ISE_Tavrabox* connected = nullptr;
  const SE::SE_Result result = player->Start(params, &connected);
  // Done before the result is looked at, so that whatever Start handed out is owned on every path.
  // When it hands out nothing, the handle stays empty.
  device.Attach(connected);
  mNavigator.guideActions()->pauseGuideQueries();

  if (SE::SE_Succeeded(result)) {
    mNavigator.usageRecording()->setTableNames();
    mNavigator.usageRecording()->doConnectTimeStatReporting();
    setVideoRendererDetails();
    mNavigator.session().clearStreamStartFlags();
    return;
  }
  // Busy while the previous stop is still running means wait and try again. Busy after that stop
  // has completed is treated as a failure like any other, which keeps the retry from looping.
  if (result == SE::SE_PLAYER_BUSY && !mNavigator.session().mStopCompleted) {
    scheduleStopCheck();
    return;
  }
  // The view is asked for again because the calls since the first look may have changed it. A
  // failed quality switch has to give touch back and take the switching text away, or the screen
  // would stay blocked.
  if (qualitySwitch && (view = mNavigator.streamingView())) {
    view->setMAllTouchDisabled(false);
    view->mLabels->hideVideoQualitySwitchingText();
  }
  mNavigator.streamingErrorsActions()->handleCouldNotConnect();
}

// The retry goes through the full connect path, so the connection type and the permission to
// stream are judged anew. It passes false to keep the streaming view made for the first attempt,
// and starts as an ordinary start, not as a quality switch.
void NUIStreamingStartController::stopCheckTimerCallback(PL::Timer&) {
  mStopCheckTimer.Reset();
  if (mNavigator.session().mStopCompleted) {
    connectToSpecifiedboxWithCustomIr(mNavigator.handles().mBoxProps.Get(), false);
    return;
  }
  scheduleStopCheck();
}

// Cancels a check still waiting, so at most one is pending. The block holds the token and not the
// controller, and does nothing once the destructor has nulled it.
void NUIStreamingStartController::scheduleStopCheck() {
  if (mStopCheckTimer) mStopCheckTimer->Invalidate();
  mStopCheckTimer = PL::Timer::Scheduled(kStopCheckSeconds, false, [owner = mLiveness](PL::Timer& t) {
    if (NUIStreamingStartController* controller = *owner) controller->stopCheckTimerCallback(t);
  });
}

// ---- The video renderer

void NUIStreamingStartController::setVideoRendererDetails() {
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  if (!player) return;
  SE::ISE_VideoControls* raw = nullptr;
  if (SE::SE_Succeeded(player->GetVideoControls(&raw)) && raw) {
    SE_Ref<SE::ISE_VideoControls> controls = SE_Ref<SE::ISE_VideoControls>::Adopt(raw);
    // The data block is a member because the controls receive its address, which a local would not
    // keep valid after the return.
    mSDK_VideoControlsData.mRunLoopRef = &PL::RunLoop::Main();
    mSDK_VideoControlsData.mDrawFunctionPtr = &NUIStreamingStartController::DrawFun;
    mSDK_VideoControlsData.mSetAspectRatioFuncPtr = &NUIStreamingStartController::AspectRatioFunc;
    // Has to be the same address the constructor registered: the callbacks look it up in the
    // registry and ignore a pointer they do not find.
    mSDK_VideoControlsData.mUserInfo = this;
    controls->SetVideoWindow(&mSDK_VideoControlsData, kVideoWindow);
  }
  // Without a GL ES 2 context the renderer delivers two planes.
  SetNumber(player, kPropSplitBuffer, PL::GLContextProbe::CanCreate(kGLES2) ? 0 : 1);
}

// Must run on the main thread, since it uses the controller directly. A frame that arrives without
// a controller or a view is dropped, and the time till play is logged after a frame has been
// handed to the view.
void NUIStreamingStartController::DrawFun(void* user, uint32_t width1, uint32_t width2, uint32_t height,
                                          const uint8_t* buffer1, const uint8_t* buffer2) {
  if (!user) return;
  NUIStreamingStartController* controller = LiveController(user);
  if (!controller) return;
  NUIStreamingView* view = controller->mNavigator.streamingView();
  if (!view) return;
  view->DrawOpenGLFrame(width1, width2, height, buffer1, buffer2);
  controller->mNavigator.usageRecording()->logTimeTillPlay(false);
}

void NUIStreamingStartController::AspectRatioFunc(void* user, float, float, float aspectWidth, float aspectHeight,
                                                  _SE_Rect, uint8_t videoPresent, uint32_t colourFormat) {
  // A call on the main thread is ignored; the work below is meant to be handed over from another
  // thread.
  if (!user || PL::RunLoop::IsMainThread()) return;
  // Only the registry is read here: the controller itself may be going on the main thread.
  Liveness owner = LiveControllers::TokenOf(user);
  if (!owner) return;
  const char* format = colourFormat == kColourFormatBgra ? PL::kEAGLColorFormatRGBA8 : PL::kEAGLColorFormatRGB565;
  // Exactly 1 counts as present; any other value takes the absent branch.
  const bool present = videoPresent == 1;
  // An exact comparison of the pair 4 and 3: 16 by 9 is false, and so is 8 by 6 although its ratio
  // is the same.
  const bool content43 = aspectWidth == 4.0f && aspectHeight == 3.0f;
  // The arguments are reduced to plain values before the hop, so the block needs nothing of the
  // caller's. It carries the token, because the controller may go before the main run loop gets to
  // it.
  PL::RunLoop::Main().Perform([owner = std::move(owner), format, present, content43] {
    NUIStreamingStartController* controller = *owner;
    if (!controller) return;
    // Holds the view through the calls below. The GL set-up with the colour format comes first,
    // ahead of the present or absent state and the content shape.
    PL::Ref<NUIStreamingView> view(controller->mNavigator.streamingView());
    if (!view) return;
    view->initOpengl(format);
    if (present)
      view->SetVideoPresent();
    else
      view->SetVideoAbsent();
    view->setMContent_Is_4_3(content43);
  });
}
