// The streaming-start controller on its own, with a navigator double in place of the view manager, a player
// double that keeps the properties written, an encode control and video controls that note what they are
// given, on the manual clock: the rules by phone model and the start flags; what an ordinary connection
// writes before the start by phone class, network and quality setting, and the refusal on a cellular
// network; the start options with the reminder's launch; the stop check while the player is busy, its
// retries, its connection once the stop completed, and its end with the controller; the failed start's
// quality-switch clean-up; the renderer's video data; and the two video callbacks, on the engine's thread and
// the main one, after their controller has gone, and while controllers come and go under callers at full
// pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Archive/NUIDataArchiver.h"
#include "Common/NUICustomAlertView.h"
#include "SM/BoxProps.h"
#include "Streaming/NUIStreamingStartController.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUITPMState.h"
#include "app/AlertsOnScreen.h"
#include "app/Common/InterfaceStateStandIn.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/Streaming/StreamingFixture.h"
#include "app/ViewManager/PropertyPlayerDouble.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/DeviceInfo.h"
#include "platform/ui/GLES.h"
#include "platform/ui/Settings.h"

namespace Streaming_Test {
namespace {

using NUI_Test::PlayerDouble;
using NUI_Test::ValueText;
using std::chrono::milliseconds;
using Controller = NUIStreamingStartController;

// An encode control that notes every write, the client capabilities and the apply into a log it shares with
// the navigator double, so that their order shows.
class LoggingEncodeControlDouble final : public SE::ISE_TB_EncodeControl {
 public:
  explicit LoggingEncodeControlDouble(std::vector<std::string>& log) : m_log(log) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override {
    m_log.push_back(std::to_string(id) + "=" + std::to_string(static_cast<uint32_t>(value)));
    return SE::SE_PLAYER_OK;
  }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result ApplyEncodeParams(uint8_t flush) override {
    m_log.push_back("apply " + std::to_string(flush));
    return SE::SE_PLAYER_OK;
  }
  SE::SE_Result SetControlMode(uint8_t) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SetClientCapabilities(uint32_t video, uint32_t fps, uint32_t audio, uint32_t fps2,
                                      uint8_t flush) override {
    m_log.push_back("caps " + std::to_string(video) + " " + std::to_string(fps) + " " + std::to_string(audio) + " " +
                    std::to_string(fps2) + " " + std::to_string(flush));
    return SE::SE_PLAYER_OK;
  }
  SE::SE_Result SetClientCapabilities() override { return SE::SE_PLAYER_FAIL; }

 private:
  std::vector<std::string>& m_log;
};

// Video controls that keep the video data and rectangle of each SetVideoWindow.
class VideoControlsDouble final : public SE::ISE_VideoControls {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SetVideoWindow(const SE_VideoData* data, const _SE_Rect& window) override {
    windows.push_back(window);
    if (data) given.push_back(*data);
    return SE::SE_PLAYER_OK;
  }
  SE::SE_Result SetAspectRatio(_teSE_VideoControls_AspectRatio, uint8_t) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result GetAspectRatio(_teSE_VideoControls_AspectRatio&, uint8_t&) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result SetUIVideoRendering(uint8_t) override { return SE::SE_PLAYER_FAIL; }
  SE::SE_Result GetRenderFramerate(uint32_t&) override { return SE::SE_PLAYER_FAIL; }

  std::vector<SE_VideoData> given;
  std::vector<_SE_Rect> windows;
};

// Stands in for the view manager: notes every call that changes something or asks another feature, in order
// (into the log the encode control shares); queries are answered from its fields.
class StreamingStartNavigatorDouble final : public NUIStreamingStartNavigator,
                                            public UI_Test::QuietInterfaceState,
                                            public UI_Test::SessionStateStandIn,
                                            public QuietUsageRecording,
                                            public QuietStreamingErrorsActions,
                                            public QuietGuideActions,
                                            public QuietLifeCycleActions {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.screenMaking = &screenMakingDouble,
                         .usageRecording = this,
                         .guideActions = this,
                         .streamingActions = &streamingActionsDouble,
                         .streamingErrorsActions = this,
                         .lifeCycleActions = this};
  // The previous stop has completed unless a test says otherwise.
  explicit StreamingStartNavigatorDouble(NUIViewSwitching& commands) : commands(commands) {
    mSessionState.mStopCompleted = true;
  }

  int32_t mainState() const override { return main; }
  void setBooleanState(uint32_t mask, bool value) override {
    Note("boolean " + std::to_string(mask) + (value ? " on" : " off"));
  }
  NUIStreamingView* streamingView() override { return streaming.Get(); }
  void createStreamingViewAndVideoRenderer() {
    Note("new streaming view");
    streaming = PL::Make<NUIStreamingView>(&commands, false);
    streaming->setStreamingProtocol(EStreamingProtocolNative);
  }
  // The screen requests come here through screenMaking().
  ScreenMakingOf<StreamingStartNavigatorDouble> screenMakingDouble{*this};
  void stopStreamingSwitchToNonStreamingView(int32_t transition) {
    Note("home " + std::to_string(transition));
  }
  // The device, the record and the archive are the handles' own fields; the player is playerDouble.
  NUIEngineHandles& handles() override {
    engine.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(playerDouble.Get());
    return engine;
  }
  bool launchedFromReminder() const override { return fromReminder; }
  void clearLaunchedFromReminder() override {
    Note("reminder launch cleared");
    fromReminder = false;
  }
  void setHttpHostResolutionStatus() override { Note("host resolution"); }
  void handleCouldNotConnect() override {
    Note("could not connect");
    touchesDisabledThen = streaming && streaming->mAllTouchDisabled;
  }
  void pauseGuideQueries() override { Note("guide paused"); }
  bool isCurrentConnectionTypeWifi() override { return wifi; }
  void setTableNames() override { Note("table names"); }
  void doConnectTimeStatReporting() override { Note("connect report"); }
  void logTimeTillPlay(bool flag) override { Note(std::string("time till play ") + (flag ? "1" : "0")); }

  void Note(const std::string& call) { log.push_back(call); }

  NUIViewSwitching& commands;
  PL::Ref<NUIStreamingView> streaming;
  NUIEngineHandles engine;
  SE_Ref<PlayerDouble> playerDouble;
  SE_Ref<SE::ISE_Tavrabox>& device = engine.mSDK_TavraBox;
  SE_Ref<SE::ISE_TB_BoxProps>& record = engine.mBoxProps;
  PL::Ref<NUIDataArchiver>& archive = engine.mDataArchiver;
  int32_t main = EMainStateConnecting;
  // The session's video quality type and whether the previous stop has completed.
  int32_t& quality = mSessionState.mVideoQualityType;
  std::atomic<bool>& stopped = mSessionState.mStopCompleted;
  bool fromReminder = false;
  bool wifi = true;
  bool touchesDisabledThen = false;  // the streaming view's touches at the could-not-connect step
  std::vector<std::string> log;  // the navigator's calls and the encode control's, in order
  // The stream's control: each request goes to this double's method of the same name.
  StreamingActionsOf<StreamingStartNavigatorDouble> streamingActionsDouble{*this};
};

// The configuration's encode values, each different so that a value from the wrong field shows.
constexpr int32_t kResolutionHigh = 0x106, kResolutionLow = 2, kFpsHigh = 30, kFpsLow = 12;
constexpr int32_t kWifiHigh = 2000, kWifiLow = 1000, kCellHigh = 800, kCellLow = 400;
constexpr int32_t kProfileHigh = 4, kProfileLow = 3, kMari3 = 1, kAudioWifi = 48, kAudioCell = 16;

class StreamingStartControllerTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    m_root = ShowRootWindow();
    m_player = SE_Ref<PlayerDouble>(new PlayerDouble());
    m_navigator = std::make_unique<StreamingStartNavigatorDouble>(m_commands);
    StreamingStartNavigatorDouble& nav = *m_navigator;
    m_encode = SE_Ref<LoggingEncodeControlDouble>(new LoggingEncodeControlDouble(nav.log));
    m_video = SE_Ref<VideoControlsDouble>(new VideoControlsDouble());
    m_player->encodeControl = SE_Ref<SE::ISE_TB_EncodeControl>(m_encode.Get());
    m_player->videoControls = SE_Ref<SE::ISE_VideoControls>(m_video.Get());
    nav.playerDouble = m_player;
    nav.record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(CTBProps::SE_CreateInstance());
    nav.archive = PL::Make<NUIDataArchiver>();
    NUIConfigServiceData& config = *nav.archive->mConfigData;
    config.mResolutionHigh = kResolutionHigh;
    config.mResolutionLow = kResolutionLow;
    config.mFramerateHigh = kFpsHigh;
    config.mFramerateLow = kFpsLow;
    config.mBitrateWifiHigh = kWifiHigh;
    config.mBitrateWifiLow = kWifiLow;
    config.mBitrateCellHigh = kCellHigh;
    config.mBitrateCellLow = kCellLow;
    config.mH264ProfileHigh = kProfileHigh;
    config.mH264ProfileLow = kProfileLow;
    config.mMari3SupportedForASF = kMari3;
    config.mStereoHighAudioBitRate = kAudioWifi;
    config.m3GAudioBitRate = kAudioCell;
    // No network wake-up fetch on a cellular start.
    PL::Settings::Update([](PL::Settings& s) { s.networkWakeUpUrl.clear(); });
    m_controller = std::make_unique<Controller>(nav);
  }
  void TearDown() override {
    m_controller.reset();
    m_player->encodeControl.Reset();
    m_player->videoControls.Reset();
    m_encode.Reset();  // before the navigator, whose log it writes
    m_video.Reset();
    m_navigator.reset();
    m_player.Reset();
    PL::Settings::Update([](PL::Settings& s) {
      s.machineModel.clear();
      s.glES2Available = true;
    });
    StreamingTest::TearDown();
  }

  static void SetModel(const std::string& model) {
    PL::Settings::Update([&](PL::Settings& s) { s.machineModel = model; });
  }
  // The text or number the player was given for id; "-" when it was not written.
  std::string Written(int32_t id) const {
    auto it = m_player->set.find(id);
    if (it == m_player->set.end()) return "-";
    const int32_t type = it->second.Type();
    return type == CSE_SMValue::SE_TYPE_STRING || type == CSE_SMValue::SE_TYPE_ASTRING
               ? ValueText(it->second)
               : std::to_string(static_cast<uint32_t>(it->second));
  }
  // The custom alerts on the root view.
  std::vector<NUICustomAlertView*> Alerts() const { return NUI_Test::AlertsIn(m_root); }
  static bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  StreamingStartNavigatorDouble& Nav() { return *m_navigator; }

  PL::View* m_root = nullptr;
  SE_Ref<PlayerDouble> m_player;
  SE_Ref<LoggingEncodeControlDouble> m_encode;
  SE_Ref<VideoControlsDouble> m_video;
  std::unique_ptr<StreamingStartNavigatorDouble> m_navigator;
  std::unique_ptr<Controller> m_controller;
};

// ---- Rules by model text and flags

TEST_F(StreamingStartControllerTest, PhoneClassAndDeviceTypeByModel) {
  struct Row {
    std::optional<std::string> model;
    int32_t phoneClass;
    std::optional<std::string> type;
  };
  const Row rows[] = {
      {"iPod3,1", EUIPhoneClassLow, "iphone3gs"},
      {"IPOD3,1", EUIPhoneClassLow, "iphone3gs"},
      {"iPhone2,1", EUIPhoneClassLow, "iphone3gs"},
      {"iPod4,1", EUIPhoneClassMiddle, "iphone4"},
      {"ipod5,1", EUIPhoneClassMiddle, "iphone4"},
      {"iPhone3,1", EUIPhoneClassMiddle, "iphone4"},
      {"iPhone3,3", EUIPhoneClassMiddle, "iphone4"},
      {"iPad1,1", EUIPhoneClassMiddle, "ipad"},
      {"iPad2,1", EUIPhoneClassHigh, "ipad"},
      {"iPhone4,1", EUIPhoneClassHigh, "iphone4"},
      {"iPhone1,2", EUIPhoneClassHigh, "iphone3g"},
      {"iPo", EUIPhoneClassHigh, "iphone4"},
      {"x86_64", EUIPhoneClassHigh, "iphone4"},
      {"", EUIPhoneClassHigh, "iphone4"},
      {std::nullopt, EUIPhoneClassHigh, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.model.value_or("<none>"));
    EXPECT_EQ(UIPhoneClassForModel(r.model), r.phoneClass);
    EXPECT_EQ(UIClientDeviceTypeForModel(r.model), r.type);
  }
}

TEST_F(StreamingStartControllerTest, MachineIsTheModelSettingOrTheSystemName) {
  SetModel("iPod3,1");
  EXPECT_EQ(m_controller->machine(), std::optional<std::string>("iPod3,1"));
  SetModel("");
  const std::optional<std::string> system = m_controller->machine();
  ASSERT_TRUE(system);
  EXPECT_EQ(*system, PL::DeviceInfo::Machine());
  EXPECT_FALSE(system->empty());
}

TEST_F(StreamingStartControllerTest, StartFlags) {
  struct Row {
    bool qualitySwitch, wifi;
    uint32_t flags;
  } rows[] = {{false, true, 16}, {true, true, 16}, {true, false, 16}, {false, false, 32}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.qualitySwitch) + "/" + std::to_string(r.wifi));
    EXPECT_EQ(UIStartFlags(r.qualitySwitch, r.wifi), r.flags);
  }
}

// ---- What a connection writes before the start

// An ordinary connection by phone class, network and the network's quality setting: the encode parameters in
// their order (the capabilities between the resolution and the frame rate, the encode-parameters flag set
// after them, the apply last), then the player's properties and the start's flags; a cellular network with
// cellular streaming off is refused before anything is written.
TEST_F(StreamingStartControllerTest, PropertiesWrittenBeforeConnect) {
  // The encode control's log of a connection: the low class writes no Marigold-3 support.
  const auto encodeSteps = [](bool low, int32_t profile, int32_t resolution, int32_t fps, int32_t video,
                              int32_t audio) {
    std::vector<std::string> s{"3011=" + std::to_string(profile)};
    if (!low) s.push_back("3017=" + std::to_string(kMari3));
    s.push_back("3012=1");
    s.push_back("3013=0");
    for (int32_t id : {3002, 3003, 3004, 3020, 3021})
      s.push_back(std::to_string(id) + "=" + std::to_string(resolution));
    s.push_back("3006=" + std::to_string(audio));
    s.push_back("3014=0");
    const std::string f = std::to_string(fps);
    s.push_back("caps " + std::to_string(video - audio) + " " + f + " " + std::to_string(audio) + " " + f + " 0");
    s.push_back("boolean " + std::to_string(EBooleanStateEncodeParamsSet) + " on");
    s.push_back("3009=" + std::to_string(fps));
    s.push_back("3001=2");
    s.push_back("apply 0");
    return s;
  };
  struct Row {
    const char* name;
    const char* model;
    bool wifi;
    int32_t wifiQuality, cellQuality;  // the settings' quality for each network
    std::vector<std::string> encode;    // the encode control's log up to the apply
    std::string adaptive, high;         // 2005, 5515 ("-": not written)
    std::string connection, deviceType;  // 5510, 5513
    uint32_t flags;
  };
  const Row rows[] = {
      {"high class on wifi, high quality", "iPhone4,1", true, 1, 2,
       encodeSteps(false, kProfileHigh, kResolutionHigh & 0xff, kFpsHigh, kWifiHigh, kAudioWifi), "1", "1", "wifi",
       "iphone4", 16},
      {"high class on cellular, automatic quality", "iPad2,1", false, 2, 0,
       encodeSteps(false, kProfileHigh, kResolutionHigh & 0xff, kFpsHigh, kCellHigh, kAudioCell), "1", "0", "3g",
       "ipad", 32},
      {"middle class on wifi, standard quality", "iPod4,1", true, 2, 1,
       encodeSteps(false, kProfileLow, kResolutionHigh & 0xff, kFpsHigh, kWifiHigh, kAudioWifi), "0", "-",
       "wifi", "iphone4", 16},
      {"low class on cellular, standard quality", "iPod3,1", false, 0, 2,
       encodeSteps(true, kProfileLow, kResolutionLow, kFpsLow, kCellLow, kAudioCell), "0", "-", "3g",
       "iphone3gs", 32},
      {"low class on wifi, an unknown quality is standard", "iPhone2,1", true, 7, 0,
       encodeSteps(true, kProfileLow, kResolutionLow, kFpsLow, kWifiLow, kAudioWifi), "0", "-", "wifi",
       "iphone3gs", 16},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetModel(r.model);
    StreamingStartNavigatorDouble& nav = Nav();
    nav.wifi = r.wifi;
    nav.archive->mConfigData->m3gEnabled = true;
    nav.archive->mSettingsViewData->mVideoQualityOnWifi = r.wifiQuality;
    nav.archive->mSettingsViewData->mVideoQualityOnCellular = r.cellQuality;
    nav.archive->mSettingsViewData->mHomeChannelNumber = "4";
    nav.log.clear();
    m_player->set.clear();
    m_player->starts.clear();
    nav.mSessionState.bLoadOnlyMode = true;
    nav.mSessionState.mIsInputChanged = nav.mSessionState.mFirstActionAfterStreamingOn = true;

    m_controller->connectToSpecifiedbox(nav.record.Get());

    // The encode parameters before the streaming view, then the view told of the quality, then the start;
    // the stream is no configuration load, and the stream-start flags are cleared.
    std::vector<std::string> expected = r.encode;
    expected.push_back("new streaming view");
    expected.push_back("host resolution");
    expected.push_back("guide paused");
    expected.push_back("table names");
    expected.push_back("connect report");
    EXPECT_EQ(nav.log, expected);
    EXPECT_FALSE(nav.mSessionState.bLoadOnlyMode);
    EXPECT_FALSE(nav.mSessionState.mIsInputChanged);
    EXPECT_FALSE(nav.mSessionState.mFirstActionAfterStreamingOn);
    EXPECT_EQ(nav.quality, r.wifi ? r.wifiQuality : r.cellQuality);
    ASSERT_TRUE(nav.streaming);
    EXPECT_EQ(nav.streaming->mBarView->mVideoQuality, nav.quality);
    EXPECT_EQ(Written(220), "iPhone TPM");
    EXPECT_EQ(Written(2001), "0");
    EXPECT_EQ(Written(2005), r.adaptive);
    EXPECT_EQ(Written(5515), r.high);
    EXPECT_EQ(Written(5510), r.connection);
    EXPECT_EQ(Written(5513), r.deviceType);
    EXPECT_EQ(Written(506), "1");
    EXPECT_EQ(Written(2024), "0");
    EXPECT_EQ(Written(511), "4");
    ASSERT_EQ(m_player->starts.size(), 1u);
    EXPECT_EQ(m_player->starts[0].flags, r.flags);
  }

  // Cellular streaming switched off: on a cellular network the user is told and sent home; nothing is
  // written and nothing starts. On Wi-Fi it makes no difference.
  SetModel("iPhone4,1");
  Nav().archive->mConfigData->m3gEnabled = false;
  for (bool wifi : {false, true}) {
    SCOPED_TRACE(wifi ? "wifi" : "cellular");
    Nav().wifi = wifi;
    Nav().log.clear();
    m_player->set.clear();
    m_player->starts.clear();
    m_controller->connectToSpecifiedbox(Nav().record.Get());
    if (wifi) {
      EXPECT_EQ(m_player->starts.size(), 1u);
      continue;
    }
    EXPECT_EQ(Nav().log, std::vector<std::string>{"home 0"});
    EXPECT_TRUE(m_player->set.empty());
    EXPECT_TRUE(m_player->starts.empty());
    ASSERT_FALSE(Alerts().empty());
    EXPECT_EQ(Alerts().back()->mMessage()->Text(), PL::Bundle::Main().LocalizedString("3GDisableMessage"));
  }
  // Without a configuration record nothing is allowed, and nothing is said.
  Nav().archive->mConfigData.Reset();
  Nav().log.clear();
  EXPECT_FALSE(m_controller->allowStreaming(true));
  EXPECT_TRUE(Nav().log.empty());
}

// A quality switch writes no start options and keeps the quality type; the start goes over the relay's HTTP
// and on the direct path. The connection after a wait writes only the client name and, outside streaming,
// takes the quality from the settings.
TEST_F(StreamingStartControllerTest, QualitySwitchAndConnectionAfterAWait) {
  StreamingStartNavigatorDouble& nav = Nav();
  nav.wifi = false;
  nav.archive->mConfigData->m3gEnabled = true;
  nav.archive->mSettingsViewData->mVideoQualityOnCellular = 0;
  nav.quality = 2;
  m_controller->startStreamWithNewConnectionMode();
  EXPECT_EQ(nav.quality, 2);
  EXPECT_EQ(Written(512), "");
  EXPECT_EQ(Written(511), "");
  EXPECT_EQ(Written(2005), "0");
  EXPECT_EQ(Written(2024), "1");
  ASSERT_EQ(m_player->starts.size(), 1u);
  EXPECT_EQ(m_player->starts[0].flags, kUIStartFlagDirectPath);
  EXPECT_FALSE(Has(nav.log, "new streaming view"));

  struct Row {
    const char* name;
    int32_t main;
    bool createView;
    int32_t quality;  // the quality type after
  } rows[] = {
      {"connecting, with a new view", EMainStateConnecting, true, 0},
      {"streaming keeps the quality", EMainStateStreaming, false, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    nav.main = r.main;
    nav.quality = 2;
    nav.log.clear();
    m_player->set.clear();
    m_controller->connectToSpecifiedboxWithCustomIr(nav.record.Get(), r.createView);
    EXPECT_EQ(Has(nav.log, "new streaming view"), r.createView);
    EXPECT_EQ(nav.quality, r.quality);
    EXPECT_EQ(Written(220), "iPhone TPM");
    EXPECT_EQ(Written(511), "-");
    EXPECT_EQ(Written(512), "-");
    EXPECT_EQ(Written(2024), "0");
  }
}

// ---- Start options

// The screen-saver key, and the channel: the reminder's (once, an empty or missing one giving none) while
// the reminder's launch is cleared, else the home channel.
TEST_F(StreamingStartControllerTest, StartOptions) {
  struct Row {
    const char* name;
    bool bypass, fromReminder;
    std::optional<std::string> reminderChannel;
    std::string key, channel;
  } rows[] = {
      {"home channel, screen saver kept awake", true, false, "7", "F_SELECT", "4"},
      {"home channel", false, false, std::nullopt, "", "4"},
      {"reminder's channel", false, true, "7", "", "7"},
      {"reminder without a channel", true, true, std::nullopt, "F_SELECT", ""},
      {"reminder with an empty channel", false, true, "", "", ""},
  };
  NUISettingsViewData& settings = *Nav().archive->mSettingsViewData;
  settings.mHomeChannelNumber = "4";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    settings.mIsBypassScreenSaverOn = r.bypass;
    settings.mReminderChannelNumber = r.reminderChannel;
    Nav().fromReminder = r.fromReminder;
    Nav().log.clear();
    m_player->set.clear();
    m_controller->setStartOptions();
    EXPECT_EQ(Written(220), "iPhone TPM");
    EXPECT_EQ(Written(512), r.key);
    EXPECT_EQ(Written(511), r.channel);
    EXPECT_FALSE(Nav().fromReminder);
    EXPECT_EQ(Has(Nav().log, "reminder launch cleared"), r.fromReminder);
  }
  // Without a settings record or a player nothing is written and the reminder's launch stays.
  for (bool noSettings : {true, false}) {
    SCOPED_TRACE(noSettings ? "no settings" : "no player");
    PL::Ref<NUISettingsViewData> keep = Nav().archive->mSettingsViewData;
    if (noSettings) Nav().archive->mSettingsViewData.Reset();
    if (!noSettings) Nav().playerDouble.Reset();
    Nav().fromReminder = true;
    m_player->set.clear();
    m_controller->setStartOptions();
    EXPECT_TRUE(m_player->set.empty());
    EXPECT_TRUE(Nav().fromReminder);
    Nav().archive->mSettingsViewData = keep;
    Nav().playerDouble = m_player;
  }
}

// ---- The stop check

// A start refused as busy while the previous stop has not completed: a 0.5 s check that goes again while
// the stop is pending, connects with the connection's record (no new view) once it has completed, and is
// gone then. The controller going stops a waiting check.
TEST_F(StreamingStartControllerTest, StopCheckTimerWaitsForTheStop) {
  StreamingStartNavigatorDouble& nav = Nav();
  nav.archive->mSettingsViewData->mVideoQualityOnWifi = 1;
  nav.stopped = false;
  m_player->startResult = SE::SE_PLAYER_BUSY;
  m_controller->connectToSpecifiedbox(nav.record.Get());
  EXPECT_FALSE(Has(nav.log, "could not connect"));
  ASSERT_TRUE(m_controller->mStopCheckTimer);
  EXPECT_TRUE(m_controller->mStopCheckTimer->IsValid());
  EXPECT_DOUBLE_EQ(m_controller->mStopCheckTimer->Interval(), 0.5);
  ASSERT_EQ(m_player->starts.size(), 1u);

  // Checks while the stop is pending start nothing; each schedules the next.
  for (int i = 0; i < 3; ++i) {
    Advance(milliseconds(500));
    ASSERT_TRUE(m_controller->mStopCheckTimer);
    EXPECT_TRUE(m_controller->mStopCheckTimer->IsValid());
    EXPECT_EQ(m_player->starts.size(), 1u);
  }
  // Just short of the next check nothing happens; at it the connection goes ahead.
  nav.stopped = true;
  m_player->startResult = SE::SE_PLAYER_OK;
  nav.log.clear();
  m_player->set.clear();
  nav.mSessionState.mIsInputChanged = nav.mSessionState.mFirstActionAfterStreamingOn = true;
  Advance(milliseconds(499));
  EXPECT_EQ(m_player->starts.size(), 1u);
  Advance(milliseconds(1));
  EXPECT_EQ(m_player->starts.size(), 2u);
  EXPECT_FALSE(m_controller->mStopCheckTimer);
  EXPECT_FALSE(Has(nav.log, "new streaming view"));
  EXPECT_FALSE(nav.mSessionState.mIsInputChanged);  // the stream-start flags cleared
  EXPECT_FALSE(nav.mSessionState.mFirstActionAfterStreamingOn);
  EXPECT_EQ(Written(2005), "1");  // the wifi quality, read again outside streaming

  // A controller that goes with a check waiting leaves nothing that fires.
  nav.stopped = false;
  m_player->startResult = SE::SE_PLAYER_BUSY;
  m_controller->connectToSpecifiedbox(nav.record.Get());
  ASSERT_TRUE(m_controller->mStopCheckTimer);
  PL::Ref<PL::Timer> waiting = m_controller->mStopCheckTimer;
  m_controller.reset();
  EXPECT_FALSE(waiting->IsValid());
  nav.stopped = true;
  Advance(milliseconds(2000));
  EXPECT_EQ(m_player->starts.size(), 3u);
}

// Any other failed start, and busy with the stop already completed, is could-not-connect with no check; a
// failed quality switch first gives the touches back and takes its switching text off.
TEST_F(StreamingStartControllerTest, FailedStartIsCouldNotConnect) {
  struct Row {
    const char* name;
    SE::SE_Result result;
    bool stopped;
    bool qualitySwitch;
  } rows[] = {
      {"refused", SE::SE_PLAYER_FAIL, false, false},
      {"busy after the stop completed", SE::SE_PLAYER_BUSY, true, false},
      {"refused quality switch", SE::SE_PLAYER_FAIL, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StreamingStartNavigatorDouble& nav = Nav();
    nav.createStreamingViewAndVideoRenderer();
    nav.streaming->mAllTouchDisabled = true;
    nav.streaming->mLabels->showVideoQualitySwitchingText(1);
    nav.streaming->mCalls.clear();
    nav.stopped = r.stopped;
    m_player->startResult = r.result;
    m_video->given.clear();
    nav.log.clear();
    if (r.qualitySwitch)
      m_controller->startStreamWithNewConnectionMode();
    else
      m_controller->startRuvuvIvizud(true, nav.record.Get(), false);
    EXPECT_FALSE(m_controller->mStopCheckTimer);
    EXPECT_TRUE(m_video->given.empty());  // no renderer details
    ASSERT_FALSE(nav.log.empty());
    EXPECT_EQ(nav.log.back(), "could not connect");
    EXPECT_FALSE(Has(nav.log, "table names"));
    EXPECT_EQ(nav.touchesDisabledThen, !r.qualitySwitch);
    EXPECT_EQ(nav.streaming->mAllTouchDisabled, !r.qualitySwitch);
    EXPECT_EQ(static_cast<bool>(nav.streaming->mLabels->mVidSwitchTextLabel->Superview()), !r.qualitySwitch);
  }
  // No record or no player: nothing at all.
  Nav().log.clear();
  m_controller->startRuvuvIvizud(true, nullptr, false);
  Nav().playerDouble.Reset();
  m_controller->startRuvuvIvizud(true, Nav().record.Get(), false);
  m_controller->connectToSpecifiedbox(Nav().record.Get());
  EXPECT_TRUE(Nav().log.empty());
}

// ---- The renderer

// A successful start hands the renderer the main loop, the two callbacks and the controller, with an empty
// window; the split-buffer property says whether a GL ES 2 context can be made, with video controls or not.
TEST_F(StreamingStartControllerTest, RendererDetails) {
  struct Row {
    const char* name;
    bool gl, videoControls;
    std::string split;
  } rows[] = {
      {"GL ES 2", true, true, "0"},
      {"no GL ES 2: two planes", false, true, "1"},
      {"no video controls", true, false, "0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PL::Settings::Update([&](PL::Settings& s) { s.glES2Available = r.gl; });
    m_player->videoControls =
        r.videoControls ? SE_Ref<SE::ISE_VideoControls>(m_video.Get()) : SE_Ref<SE::ISE_VideoControls>();
    m_video->given.clear();
    m_video->windows.clear();
    m_player->set.clear();
    m_controller->connectToSpecifiedbox(Nav().record.Get());
    EXPECT_EQ(Written(520), r.split);
    if (!r.videoControls) {
      EXPECT_TRUE(m_video->given.empty());
      continue;
    }
    ASSERT_EQ(m_video->given.size(), 1u);
    const SE_VideoData& d = m_video->given[0];
    EXPECT_EQ(d.mRunLoopRef, &Loop());
    EXPECT_EQ(d.mDrawFunctionPtr, &Controller::DrawFun);
    EXPECT_EQ(d.mSetAspectRatioFuncPtr, &Controller::AspectRatioFunc);
    EXPECT_EQ(d.mUserInfo, m_controller.get());
    ASSERT_EQ(m_video->windows.size(), 1u);
    EXPECT_EQ(m_video->windows[0].width, 0);
    EXPECT_EQ(m_video->windows[0].height, 0);
  }
}

// ---- The video callbacks

TEST_F(StreamingStartControllerTest, AspectCallbackPostsItsViewWorkToTheMainLoop) {
  Nav().createStreamingViewAndVideoRenderer();
  auto fromEngine = [&](float aw, float ah, uint8_t present, uint32_t format) {
    std::thread t(
        [&] { Controller::AspectRatioFunc(m_controller.get(), 640, 480, aw, ah, _SE_Rect{}, present, format); });
    t.join();
  };
  struct Row {
    const char* name;
    float aw, ah;
    uint8_t present;
    uint32_t format;
    std::vector<std::string> calls;
  } rows[] = {
      {"4:3, video, BGRA", 4, 3, 1, 16, {"EAGLColorFormatRGBA8", "present", "4:3"}},
      {"16:9, no video, RGB565", 16, 9, 0, 5, {"EAGLColorFormatRGB565", "absent", "other"}},
      {"4:4, present 2", 4, 4, 2, 0, {"EAGLColorFormatRGB565", "absent", "other"}},
  };
  // What the view shows of the calls: the surface's colour format, the signal and the content's aspect.
  auto seen = [](NUIStreamingView* v) {
    return std::vector<std::string>{v->mOpenglView->mColorFormat, v->mVideoSignalPresent ? "present" : "absent",
                                    v->mContent_Is_4_3() ? "4:3" : "other"};
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    NUIStreamingView* view = Nav().streaming.Get();
    // A fresh surface set-up each row (the colour format is set once), the flags opposite to the row's.
    view->mOpenglView->mOpenglInitCalled = false;
    view->mOpenglView->mColorFormat = "none";
    view->mVideoSignalPresent = r.calls[1] != "present";
    view->mContent43 = r.calls[2] != "4:3";
    fromEngine(r.aw, r.ah, r.present, r.format);
    EXPECT_EQ(view->mOpenglView->mColorFormat, "none");  // nothing touched on the engine thread
    Turn();
    EXPECT_EQ(seen(view), r.calls);
  }

  // On the main thread it does nothing.
  NUIStreamingView* view = Nav().streaming.Get();
  view->mOpenglView->mOpenglInitCalled = false;
  view->mOpenglView->mColorFormat = "none";
  Controller::AspectRatioFunc(m_controller.get(), 640, 480, 4, 3, _SE_Rect{}, 1, 16);
  Turn();
  EXPECT_EQ(view->mOpenglView->mColorFormat, "none");
  Controller::AspectRatioFunc(nullptr, 640, 480, 4, 3, _SE_Rect{}, 1, 16);

  // A callback whose streaming view is replaced, or whose controller is gone, before the main loop runs
  // its work changes nothing.
  PL::Ref<NUIStreamingView> old = Nav().streaming;
  fromEngine(4, 3, 1, 16);
  old->mOpenglView->mOpenglInitCalled = false;
  old->mOpenglView->mColorFormat = "none";
  Nav().streaming.Reset();
  Turn();
  EXPECT_EQ(old->mOpenglView->mColorFormat, "none");
  Nav().createStreamingViewAndVideoRenderer();
  Nav().streaming->mOpenglView->mColorFormat = "none";
  fromEngine(4, 3, 1, 16);
  m_controller.reset();
  Turn();
  EXPECT_EQ(Nav().streaming->mOpenglView->mColorFormat, "none");
}

TEST_F(StreamingStartControllerTest, DrawCallbackDrawsIntoTheStreamingView) {
  const uint8_t y[4] = {1, 2, 3, 4};
  Controller::DrawFun(m_controller.get(), 2, 0, 2, y, nullptr);  // no streaming view: nothing
  Controller::DrawFun(nullptr, 2, 0, 2, y, nullptr);
  EXPECT_TRUE(Nav().log.empty());
  Nav().createStreamingViewAndVideoRenderer();
  NUIStreamingView* view = Nav().streaming.Get();
  ASSERT_TRUE(view->mOpenglView);
  view->initOpengl(PL::kEAGLColorFormatRGBA8);
  view->mOpenglView->mDrawFrames = true;
  // The first frame of a size only lays the surface out; the next ones are drawn.
  // Pictures of 4 bytes a pixel: a 2x2 first plane and a 1x2 second plane.
  const std::vector<uint8_t> left(2 * 2 * 4, 0x40), right(1 * 2 * 4, 0x80);
  Nav().log.clear();
  for (int i = 0; i < 3; ++i) Controller::DrawFun(m_controller.get(), 2, 1, 2, left.data(), right.data());
  ASSERT_TRUE(view->mOpenglView->mEAGLLayer);
  EXPECT_GE(view->mOpenglView->mEAGLLayer->PresentCount(), 1u);
  EXPECT_EQ(view->mOpenglView->mPresentWidth2, 1u);
  EXPECT_EQ(Nav().log, std::vector<std::string>(3, "time till play 0"));
}

// The renderer keeps the user pointer it was given and may call with it after the controller has gone:
// neither callback reads anything through a pointer that is no longer a live controller, whichever thread
// it comes on.
TEST_F(StreamingStartControllerTest, VideoCallbacksOfAGoneControllerTouchNothing) {
  Nav().createStreamingViewAndVideoRenderer();
  NUIStreamingView* view = Nav().streaming.Get();
  view->initOpengl(PL::kEAGLColorFormatRGBA8);
  view->mOpenglView->mDrawFrames = true;
  view->mOpenglView->mColorFormat = "none";
  const std::vector<uint8_t> picture(2 * 2 * 4, 0x40);

  auto gone = std::make_unique<Controller>(Nav());
  void* const user = gone.get();
  gone.reset();
  Nav().log.clear();
  std::thread([user] { Controller::AspectRatioFunc(user, 640, 480, 4, 3, _SE_Rect{}, 1, 16); }).join();
  Turn();
  Controller::DrawFun(user, 2, 0, 2, picture.data(), nullptr);
  EXPECT_EQ(view->mOpenglView->mColorFormat, "none");
  EXPECT_TRUE(Nav().log.empty());  // no time till play: nothing drawn
}

// Engine threads call the aspect callback as fast as they can, for as long as controllers are made and
// destroyed on the main thread, with the pointers of the current one (destroyed while they may be inside the
// callback with it) and of the one just gone: the live ones' work reaches the view through the main loop, the
// gone ones' is dropped, and nothing of a gone controller is read.
TEST_F(StreamingStartControllerTest, AspectCallbackWhileControllersComeAndGo) {
  Nav().createStreamingViewAndVideoRenderer();
  NUIStreamingView* view = Nav().streaming.Get();
  m_controller.reset();
  constexpr int kControllers = 200;
  constexpr int kCallers = 4;
  constexpr long kMostCallsEach = 20000000;  // the callers run until the main thread is done, within this
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::atomic<void*> current{nullptr};
  std::atomic<void*> last{nullptr};
  std::atomic<bool> done{false};
  std::atomic<long> calls{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      for (long n = 0; n < kMostCallsEach && !done.load(); ++n) {
        for (void* user : {current.load(), last.load()})
          if (user) Controller::AspectRatioFunc(user, 640, 480, 4, 3, _SE_Rect{}, 1, 16);
        calls.fetch_add(1);
      }
    });
  }
  int reachedTheView = 0;
  for (int i = 0; i < kControllers && std::chrono::steady_clock::now() < deadline; ++i) {
    auto controller = std::make_unique<Controller>(Nav());
    current.store(controller.get());
    // Let the callers see this one a few times.
    const long seen = calls.load();
    while (calls.load() < seen + 2 * kCallers && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    // One of its posted work items while it lives (the callers post faster than the main loop runs them, so
    // only one), then it goes while the callers may be inside the callback with its pointer, and the rest of
    // its work finds it gone.
    view->mOpenglView->mOpenglInitCalled = false;
    Loop().RunPending(1);
    if (view->mOpenglView->mOpenglInitCalled) ++reachedTheView;
    controller.reset();
    last.store(current.exchange(nullptr));
    Turn();
  }
  done.store(true);
  for (std::thread& t : callers) t.join();
  Turn();
  EXPECT_LT(calls.load(), kCallers * kMostCallsEach);  // the callers ran until the end
  EXPECT_GT(reachedTheView, 0);  // the live controllers' work did reach the view
}

}  // namespace
}  // namespace Streaming_Test
