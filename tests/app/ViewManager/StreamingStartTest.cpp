// The streaming start inside the whole application (the streaming-start controller's own cases are in
// tests/app/Streaming/StreamingStartControllerTest.cpp): the encode parameters by phone class and network as
// the real player's encode control holds them, the quality properties, the network permission with the home
// screen it returns to, and the start itself against the device simulator: connect, stream, frames drawn
// through DrawFun on the main loop, and the wait for a previous stop while the player is busy.
#include "MediaEngine/Components/VideoRenderer.h"
#include "Player/EncodeParamsCtrl.h"
#include "Player/Player.h"
#include "Streaming/NUIStreamingStartController.h"
#include "Streaming/NUIStreamingView.h"
#include "app/AppFixture.h"
#include "platform/ui/Reachability.h"
#include "support/TunerPause.h"

namespace NUI_Test {
namespace {

// Player operations it reports; sets the view manager's stop flag when a stop completes, as the stop
// completion does, on the engine thread that reports it.
class StopWatch final : public SE::ISE_Events {
 public:
  explicit StopWatch(NUIViewManager* vm) : m_vm(vm) {}
  SE::SE_Result OnStatusChange(int32_t) override { return 0; }
  SE::SE_Result OnDiscoveryComplete(SE::ISE_TB_BoxListEnum* d) override {
    if (d) d->ReleaseRef();
    return 0;
  }
  SE::SE_Result OnStreamData(const uint8_t*, uint32_t) override { return 0; }
  void OnOperationComplete(int32_t op, int32_t result) override {
    if (op == 2) m_vm->mSession.mStopCompleted = true;
    if (op == 1) {
      (result == 0 ? starts : failedStarts)++;
      lastStart = result;
    }
  }
  void OnError(int32_t) override {}
  void OnAsyncEvent(int32_t) override {}
  SE::SE_Result OnGetTavraBoxDirectoryComplete(SE::ISE_TB_BoxListEnum* d) override {
    if (d) d->ReleaseRef();
    return 0;
  }
  void OnTACFavUpdateComplete(CSE_UAL_Desc8&, ISE_SMPropSet*, ETACUpdateType, int32_t) override {}
  void OnGetChannelsComplete(SE::ISE_TACChannelList*, ETACChannelListType, int32_t) override {}
  void OnRefreshComplete(_teSEOfflineModeOpType type, _teSEOfflineModeOpStatus, uint8_t, void* data) override {
    if (type == SE_OFFLINE_OP_DEVICE_LIST && data) static_cast<SE::ISE_TB_BoxListEnum*>(data)->ReleaseRef();
  }
  void OnPvtMsgStatus(ISE_SMPropSet*, ISE_SMPropSet*, int32_t) override {}
  void OnAsyncInfo(int32_t, ISE_SMPropSet*) override {}
  void OnVornexDiscoveryComplete(const int32_t&, SE::ISE_TB_BoxListEnum* d) override {
    if (d) d->ReleaseRef();
  }

  std::atomic<int> starts{0};
  std::atomic<int> failedStarts{0};
  std::atomic<int32_t> lastStart{0};

 private:
  NUIViewManager* m_vm;
};

class StreamingStartTest : public AppTest {
 protected:
  void TearDown() override {
    PL::Reachability::SetRoute(PL::Reachability::kReachableViaWiFi);
    AppTest::TearDown();
  }

  // The application launched with accepted terms and its player initialised.
  NUIViewManager* Ready() {
    WriteAcceptedArchive();
    Launch();
    NUIViewManager* vm = VM();
    EXPECT_TRUE(WaitPlayerInitialised(vm));
    return vm;
  }
  static void SetModel(const std::string& model) {
    PL::Settings::Update([&](PL::Settings& s) { s.machineModel = model; });
  }
  static uint32_t Encode(NUIViewManager* vm, int32_t id) {
    SE::ISE_TB_EncodeControl* raw = nullptr;
    EXPECT_EQ(vm->mHandles.mSDK_RuvuvIvizud->GetEncodeParamControl(&raw), SE::SE_PLAYER_OK);
    SE_Ref<SE::ISE_TB_EncodeControl> c = SE_Ref<SE::ISE_TB_EncodeControl>::Adopt(raw);
    CSE_SMValue v;
    if (!c || SE::SE_Failed(c->SE_GetProperty(id, v))) return 0xffffffffu;
    return static_cast<uint32_t>(v);
  }
  static void SetEncode(NUIViewManager* vm, int32_t id, uint32_t value) {
    SE::ISE_TB_EncodeControl* raw = nullptr;
    ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->GetEncodeParamControl(&raw), SE::SE_PLAYER_OK);
    SE_Ref<SE::ISE_TB_EncodeControl> c = SE_Ref<SE::ISE_TB_EncodeControl>::Adopt(raw);
    c->SE_SetProperty(id, CSE_SMValue(value));
  }
  static uint32_t PlayerNumber(NUIViewManager* vm, int32_t id) {
    CSE_SMValue v;
    if (SE::SE_Failed(vm->mHandles.mSDK_RuvuvIvizud->SE_GetProperty(id, v))) return 0xffffffffu;
    return static_cast<uint32_t>(v);
  }
  static NUIStreamingView* StreamingView(NUIViewManager* vm) {
    return dynamic_cast<NUIStreamingView*>(vm->mStreamingView.Get());
  }
  static bool Recorded(NUIViewManager* vm, const std::string& call) {
    for (const std::string& c : vm->mSession.mRecordedCalls)
      if (c == call) return true;
    return false;
  }
  // Whether the could-not-connect step ran: its analytics error record.
  static bool CouldNotConnectReported() {
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls())
      if (c.method == "LogError" && c.name.rfind("TBIL: Could not connect.", 0) == 0) return true;
    return false;
  }
  void StreamScript() {
    ASSERT_TRUE(SimStreams());
  }
  // Stops the player and waits until the device session has closed.
  void StopAndWaitClosed(NUIViewManager* vm, int closes) {
    ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Stop(0), SE::SE_PLAYER_OK);
    EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})", closes));
  }
};

// ---- Encode parameters, quality, permission (real player, no device)

TEST_F(StreamingStartTest, EncodeParametersByPhoneClassAndNetwork) {
  NUIViewManager* vm = Ready();
  ASSERT_TRUE(vm);
  NUIConfigServiceData& config = *vm->mHandles.mDataArchiver->mConfigData;
  config.mResolutionHigh = 0x106;  // only the low 8 bits go out
  config.mResolutionLow = 2;
  config.mFramerateHigh = 30;
  config.mFramerateLow = 12;
  config.mBitrateWifiHigh = 2000;
  config.mBitrateWifiLow = 1000;
  config.mBitrateCellHigh = 800;
  config.mBitrateCellLow = 400;
  config.mH264ProfileHigh = 4;
  config.mH264ProfileLow = 3;
  config.mMari3SupportedForASF = 1;
  config.mStereoHighAudioBitRate = 48;
  config.m3GAudioBitRate = 16;
  struct Row {
    const char* model;
    bool wifi;
    uint32_t profile, mari3, resolution, fps, audio, video;
  };
  constexpr uint32_t kUntouched = 0;  // 3017 is cleared before each row
  const Row rows[] = {
      {"iPhone4,1", true, 4, 1, 6, 30, 48, 2000 - 48},
      {"iPhone4,1", false, 4, 1, 6, 30, 16, 800 - 16},
      {"iPod4,1", true, 3, 1, 6, 30, 48, 2000 - 48},
      {"iPhone3,1", false, 3, 1, 6, 30, 16, 800 - 16},
      {"iPod3,1", true, 3, kUntouched, 2, 12, 48, 1000 - 48},
      {"iPhone2,1", false, 3, kUntouched, 2, 12, 16, 400 - 16},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.model) + (r.wifi ? " wifi" : " cellular"));
    SetModel(r.model);
    PL::Reachability::SetRoute(r.wifi ? PL::Reachability::kReachableViaWiFi : PL::Reachability::kReachableViaCellular);
    SetEncode(vm, 3017, kUntouched);
    SetEncode(vm, 3013, 7);
    SetEncode(vm, 3014, 7);
    vm->setBooleanState(EBooleanStateEncodeParamsSet, false);
    vm->streamingStartController()->setEncodeParamsBeforeConnect();
    EXPECT_EQ(Encode(vm, 3011), r.profile);
    EXPECT_EQ(Encode(vm, 3017), r.mari3);
    for (int32_t id : {3002, 3003, 3004, 3020, 3021}) EXPECT_EQ(Encode(vm, id), r.resolution) << id;
    EXPECT_EQ(Encode(vm, 3009), r.fps);
    EXPECT_EQ(Encode(vm, 3006), r.audio);
    EXPECT_EQ(Encode(vm, 3012), 1u);
    EXPECT_EQ(Encode(vm, 3013), 0u);
    EXPECT_EQ(Encode(vm, 3014), 0u);
    EXPECT_EQ(Encode(vm, 3001), 2u);
    const auto& caps = static_cast<CRuvuvIvizudImpl*>(vm->mHandles.mSDK_RuvuvIvizud.Get())->SE_ClientCaps();
    EXPECT_EQ(caps.videoBitRate, r.video);
    EXPECT_EQ(caps.frameRate, r.fps);
    EXPECT_EQ(caps.audioBitRate, r.audio);
    EXPECT_TRUE(vm->getBoolFlagValue(EBooleanStateEncodeParamsSet));
  }
}

TEST_F(StreamingStartTest, QualityPropertiesByTypeAndNetwork) {
  NUIViewManager* vm = Ready();
  ASSERT_TRUE(vm);
  vm->mStreaming->createStreamingViewAndVideoRenderer();
  NUISettingsViewData& settings = *vm->mHandles.mDataArchiver->mSettingsViewData;
  settings.mVideoQualityOnWifi = 1;
  settings.mVideoQualityOnCellular = 2;
  struct Row {
    bool wifi;
    int32_t type;       // the quality the network's setting gives
    uint32_t adaptive;  // 2005
  } rows[] = {{true, 1, 1}, {false, 2, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.wifi ? "wifi" : "cellular");
    StreamingView(vm)->mBarView->mVideoQuality = -5;
    vm->streamingStartController()->setVideoQualityOnSDK(r.wifi);
    EXPECT_EQ(vm->mSession.mVideoQualityType, r.type);
    EXPECT_EQ(PlayerNumber(vm, 2005), r.adaptive);
    EXPECT_EQ(StreamingView(vm)->mBarView->mVideoQuality, r.type);  // the streaming view was told
  }
  // Automatic quality keeps adaptive quality on; an unknown type is standard.
  for (auto [type, adaptive] : {std::pair{0, 1u}, std::pair{7, 0u}, std::pair{1, 1u}, std::pair{-1, 0u}}) {
    vm->mSession.mVideoQualityType = type;
    vm->streamingStartController()->writeVideoQualityProperties();
    EXPECT_EQ(PlayerNumber(vm, 2005), adaptive) << type;
  }
}

TEST_F(StreamingStartTest, StreamingAllowedByNetworkAndConfiguration) {
  m_vm = PL::Make<NUIViewManager>(PL::Ref<PL::Window>());
  struct Row {
    const char* name;
    bool wifi, cellularEnabled, config;
    bool allowed;
  } rows[] = {
      {"wifi, cellular streaming off", true, false, true, true},
      {"cellular, cellular streaming on", false, true, true, true},
      {"cellular, cellular streaming off", false, false, true, false},
      {"no configuration record", true, true, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PL::AlertView::ClearVisible();
    m_vm->mSession.mRecordedCalls.clear();
    m_vm->setMainState(EMainStateConnecting, 0, 0);
    m_vm->mNonStreamingView.Reset();
    m_vm->mHandles.mDataArchiver->mConfigData =
        r.config ? PL::Make<NUIConfigServiceData>() : PL::Ref<NUIConfigServiceData>();
    if (r.config) m_vm->mHandles.mDataArchiver->mConfigData->m3gEnabled = r.cellularEnabled;
    EXPECT_EQ(m_vm->streamingStartController()->allowStreaming(r.wifi), r.allowed);
    const bool refused = r.config && !r.allowed;
    // A refusal goes back to the home screen.
    EXPECT_EQ(m_vm->mStage->mMainState == EMainStateHome && static_cast<bool>(m_vm->mNonStreamingView), refused);
  }
}

// ---- Against the simulator

// A device row connects and streams: the client name and the home channel reach the device, the renderer
// gets the start controller's video data, frames are drawn on the main loop and the aspect callback reaches the
// streaming view through the main loop; a second connection after a stop does the same.
TEST_F(StreamingStartTest, ConnectsStreamsAndDrawsFrames) {
  StartConfigFakeAndSim();
  StreamScript();
  struct Row {
    const char* name;
    bool gl;
  } rows[] = {{"first connection", true}, {"second connection", true}};
  NUIViewManager* vm = Ready();
  ASSERT_TRUE(vm);
  SetModel("iPhone4,1");
  vm->mHandles.mDataArchiver->mSettingsViewData->mHomeChannelNumber = "4";
  vm->mHandles.mDataArchiver->mSettingsViewData->mShowStreamingControlBar = false;
  int round = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ++round;
    PL::Settings::Update([&](PL::Settings& s) { s.glES2Available = r.gl; });
    SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
    vm->mHandles.mBoxProps = record;
    vm->mSession.mRecordedCalls.clear();
    vm->streamingStartController()->connectToSpecifiedbox(record.Get());
    EXPECT_FALSE(CouldNotConnectReported());
    ASSERT_TRUE(vm->mHandles.mSDK_TavraBox);
    SE_Test::PassArmedTunerPause(vm->mHandles.mSDK_RuvuvIvizud.Get());
    NUIStreamingView* view = StreamingView(vm);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->mDontShowControlBarAtStart);
    EXPECT_TRUE(PL::Application::Shared().IdleTimerDisabled());
    EXPECT_EQ(vm->streamingStartController()->mSDK_VideoControlsData.mUserInfo, vm->streamingStartController());
    EXPECT_EQ(vm->streamingStartController()->mSDK_VideoControlsData.mRunLoopRef, &Loop());
    EXPECT_EQ(PlayerNumber(vm, 506), 1u);
    EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":103,"fields":{"client_name":"iPhone TPM"}})", round));
    EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":137,"fields":{"op":2,"value":4}})", round));
    ASSERT_TRUE(SimSaw(R"({"what":"stream_start"})", round));

    // The renderer's presentation timer runs on the main loop's (manual) clock.
    ASSERT_TRUE(Poll([&] {
      Loop().Advance(std::chrono::milliseconds(40));
      return view->mOpenglView && view->mOpenglView->mEAGLLayer &&
             view->mOpenglView->mEAGLLayer->PresentCount() >= 3;
    }));
    // The aspect callback set the surface up for the stream's colour format and showed the picture; the
    // frames were drawn at the stream's size, from one plane.
    EXPECT_TRUE(view->mOpenglView->mOpenglInitCalled);
    EXPECT_FALSE(view->mOpenglView->mColorFormat.empty());
    EXPECT_TRUE(view->mVideoSignalPresent);
    EXPECT_GT(view->mOpenglView->mPresentWidth1, 0u);
    EXPECT_GT(view->mOpenglView->mPresentHeight, 0u);
    EXPECT_EQ(view->mOpenglView->mPresentWidth2, 0u);

    vm->mSession.mStopCompleted = false;
    StopAndWaitClosed(vm, round);
    vm->mHandles.mSDK_TavraBox.Reset();
    vm->mStreamingView.Reset();
    // Let the player finish its stop before the next round connects: its completion, which the player
    // reports only once it has let the session go, reaches the view manager on the main loop. (The close
    // request alone is done earlier: a start between the two is refused as busy.)
    ASSERT_TRUE(Poll([&] { return vm->mSession.mStopCompleted.load(); }));
  }
}

// A start while the player is still closing the previous session: the start is refused as busy, the stop
// check retries every 0.5 s while the stop has not completed, and the connection goes ahead once it has.
TEST_F(StreamingStartTest, StartWhileBusyWaitsForTheStop) {
  StartConfigFakeAndSim();
  StreamScript();
  NUIViewManager* vm = Ready();
  ASSERT_TRUE(vm);
  SE_Ref<StopWatch> watch(new StopWatch(vm));
  ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->SetCallback(watch.Get()), SE::SE_PLAYER_OK);
  SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
  vm->mHandles.mBoxProps = record;
  vm->streamingStartController()->connectToSpecifiedbox(record.Get());
  SE_Test::PassArmedTunerPause(vm->mHandles.mSDK_RuvuvIvizud.Get());
  ASSERT_TRUE(SimSaw(R"({"what":"stream_start"})"));
  ASSERT_TRUE(Poll([&] { return watch->starts.load() >= 1; }));  // the start has been reported

  // The device holds its answer to the close until it is released: the player stays busy until then.
  ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"script","type":104,"hold":true})")));
  vm->mSession.mStopCompleted = false;
  ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Stop(0), SE::SE_PLAYER_OK);
  auto* player = static_cast<CRuvuvIvizudImpl*>(vm->mHandles.mSDK_RuvuvIvizud.Get());
  ASSERT_TRUE(Poll([&] { return player->PendingRequest(SE_PlayerReq::Close); }));

  vm->mSession.mRecordedCalls.clear();
  PL::AnalyticsClient::Clear();
  vm->streamingStartController()->connectToSpecifiedbox(record.Get());
  EXPECT_FALSE(CouldNotConnectReported());
  ASSERT_TRUE(vm->streamingStartController()->mStopCheckTimer);
  EXPECT_TRUE(vm->streamingStartController()->mStopCheckTimer->IsValid());
  EXPECT_DOUBLE_EQ(vm->streamingStartController()->mStopCheckTimer->Interval(), 0.5);
  // While the stop has not completed, each check schedules the next one and connects nothing.
  ASSERT_TRUE(SimSaw(R"({"what":"scripted_hold","type":104})"));
  for (int check = 0; check < 2; ++check) {
    SCOPED_TRACE(check);
    Advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(vm->mSession.mStopCompleted);
    ASSERT_TRUE(vm->streamingStartController()->mStopCheckTimer);
    EXPECT_TRUE(vm->streamingStartController()->mStopCheckTimer->IsValid());
  }
  ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"release"})")));
  ASSERT_TRUE(Poll([&] { return vm->mSession.mStopCompleted.load(); }));
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})"));
  Advance(std::chrono::milliseconds(500));
  EXPECT_FALSE(vm->streamingStartController()->mStopCheckTimer);
  EXPECT_FALSE(CouldNotConnectReported());
  // The check's connection started: its tuner's pause passes on a manual clock.
  SE_Test::PassArmedTunerPause(vm->mHandles.mSDK_RuvuvIvizud.Get());
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":103})", 2));
  EXPECT_TRUE(SimSaw(R"({"what":"stream_start"})", 2));
  ASSERT_TRUE(Poll([&] { return watch->starts.load() >= 2; }))
      << watch->starts.load() << " started, " << watch->failedStarts.load() << " failed, last " << watch->lastStart.load();

  // Busy while the stop counts as completed is a failed start: a quality switch gives the touches back and
  // drops its switching text before the could-not-connect step, and no check is scheduled.
  ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"script","type":104,"hold":true})")));
  ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Stop(0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(Poll([&] { return player->PendingRequest(SE_PlayerReq::Close); }));
  vm->mSession.mStopCompleted = true;
  PL::Ref<NUIStreamingView> switching(StreamingView(vm));  // the could-not-connect step drops the view
  switching->mAllTouchDisabled = true;
  switching->mLabels->showVideoQualitySwitchingText(1);
  vm->mSession.mRecordedCalls.clear();
  PL::AnalyticsClient::Clear();
  vm->setMainState(EMainStateStreaming, EStreamingSubStateQualitySwitch, ETransitionStateNone);
  vm->streamingStartController()->startStreamWithNewConnectionMode();
  // Still closing (the device holds its answer): the start was refused as busy.
  EXPECT_TRUE(player->PendingRequest(SE_PlayerReq::Close));
  EXPECT_TRUE(CouldNotConnectReported());
  EXPECT_FALSE(vm->streamingStartController()->mStopCheckTimer);
  EXPECT_FALSE(switching->mAllTouchDisabled);
  EXPECT_FALSE(switching->mLabels->mVidSwitchTextLabel->Superview());  // the switching text is gone
  EXPECT_EQ(vm->mStage->mMainState, EMainStateHome);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})", 2));
  ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"release"})")));
  ASSERT_TRUE(Poll([&] {
    return !player->PendingRequest(SE_PlayerReq::Close) && !player->PendingRequest(SE_PlayerReq::StreamStop);
  }));
  vm->mHandles.mSDK_TavraBox.Reset();
}

// The start options: the screen-saver key, and the reminder's channel used once (an empty one gives no
// channel) while the launch flag is cleared.
TEST_F(StreamingStartTest, StartOptionsClearTheReminderLaunch) {
  NUIViewManager* vm = Ready();
  ASSERT_TRUE(vm);
  NUISettingsViewData& settings = *vm->mHandles.mDataArchiver->mSettingsViewData;
  for (std::optional<std::string> reminder : {std::optional<std::string>(""), std::optional<std::string>("7"),
                                              std::optional<std::string>()}) {
    settings.mReminderChannelNumber = reminder;
    vm->mGuide->mLaunchedFromNotif = true;
    vm->streamingStartController()->setStartOptions();
    EXPECT_FALSE(vm->mGuide->mLaunchedFromNotif);
  }
  // Without a player or settings record nothing is written and the flag stays.
  vm->mGuide->mLaunchedFromNotif = true;
  PL::Ref<NUISettingsViewData> keep = vm->mHandles.mDataArchiver->mSettingsViewData;
  vm->mHandles.mDataArchiver->mSettingsViewData.Reset();
  vm->streamingStartController()->setStartOptions();
  EXPECT_TRUE(vm->mGuide->mLaunchedFromNotif);
  vm->mHandles.mDataArchiver->mSettingsViewData = keep;
}

}  // namespace
}  // namespace NUI_Test
