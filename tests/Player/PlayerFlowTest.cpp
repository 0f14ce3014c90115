// The player end to end: the engine started by the user interface's call order, the configuration from
// the HTTP fake, connects to the device simulator by address, the results of Start, stops with and
// without keeping the session, and the start refused because another viewer holds the stream.
#include <future>
#include <memory>

#include "Config/ConfigResults.h"
#include "Config/ConfigService.h"
#include "Player/EncodeParamsCtrl.h"
#include "Player/PlayerSupport.h"

namespace SE_PlayerTest {
namespace {

constexpr uint32_t kConnectOnly = SE::_SStartParams::kConnectOnly;
// Stream control messages (start and stop) the simulator received, and the streams it served.
const char* const kStreamControlIn = R"({"what":"message","dir":"in","type":126})";
const char* const kStreamServed = R"({"what":"stream_start"})";
const char* const kStreamEnded = R"({"what":"stream_end"})";
const char* const kHoldTheStream = R"(, "pace": "sendtime", "repeat": 100, "at_end": "hold")";

TEST_F(PlayerFixture, EngineReadyAfterTheConfigurationLoads) {
  ASSERT_EQ(StartEngine(), 0);
  EXPECT_EQ(Property(521), 200u);
  int32_t status = -1;
  EXPECT_EQ(m_player->GetStatus(status), SE::SE_PLAYER_OK);
  EXPECT_EQ(status, 0);
  _SE_VersionInfo version;
  EXPECT_EQ(m_player->GetSDKVersion(version), SE::SE_PLAYER_OK);
  EXPECT_EQ(version.m_major, 1u);
  EXPECT_EQ(version.m_minor, 6u);
  EXPECT_EQ(version.m_build, 13u);
  EXPECT_STREQ(version.m_processor, "arm");
  EXPECT_STREQ(version.m_platform, "iPhone");
  // A null sink is refused and the registered one stays.
  EXPECT_EQ(m_player->SetCallback(nullptr), SE::SE_PLAYER_FAIL);
  _teSEOfflineModeOpStatus op = SE_OFFLINE_STATUS_IN_PROGRESS;
  uint8_t flag = 9;
  EXPECT_EQ(m_player->SE_GetOfflineModeOpStatus(static_cast<_teSEOfflineModeOpType>(7), op, flag), SE::SE_PLAYER_OK);
  EXPECT_EQ(op, SE_OFFLINE_STATUS_IN_PROGRESS);
  EXPECT_EQ(m_player->SE_GetOfflineModeOpStatus(SE_OFFLINE_OP_CONFIG, op, flag), SE::SE_PLAYER_OK);
  EXPECT_EQ(op, SE_OFFLINE_STATUS_DONE);
  // The configuration path the player asked for.
  const std::string requests = m_fake.Control(R"({"cmd":"requests","path":"/configservices/rest/v2/configuration"})");
  EXPECT_NE(requests.find("/product/tpm-iphone/version/1.0/device/dev1.json"), std::string::npos) << requests;
}

// The user interface initialises the same player again on its return from the background: the engine
// reports ready again, keeps its open device session, and still stops completely at the end.
TEST_F(PlayerFixture, SecondInitialisationOfTheSamePlayer) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  ASSERT_EQ(StartPastTunerPause(record.Get(), kConnectOnly), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 0);
  const int opens = SimCount(R"({"what":"message","dir":"in","type":103})");

  EXPECT_EQ(m_player->InitializePlayer(), SE::SE_Code(0xf0001));
  EXPECT_EQ(m_events->WaitOp(18, 2), 0);
  EXPECT_TRUE(SE::SE_Succeeded(m_player->SE_ReInitConfigServices(1)));
  // The session opened before is still the one in use: a connect-only start on it opens nothing new.
  EXPECT_EQ(Start(record.Get(), kConnectOnly), SE::SE_PLAYER_OK);
  EXPECT_EQ(SimCount(R"({"what":"message","dir":"in","type":103})"), opens);

  ASSERT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(2), 0);
  // The player is registered with the configuration service once, however often it was initialised: one
  // registration to take back (the player's end then finds none).
  SE_Ref<ISE_ConfigService> service;
  ASSERT_EQ(m_player->GetConfigServices(service.Out()), SE::SE_PLAYER_OK);
  auto* registry = dynamic_cast<ISE_ConfigServiceEx*>(service.Get());
  ASSERT_NE(registry, nullptr);
  const ISE_ConfigDownloadNotifier* notifier = Impl();
  EXPECT_EQ(registry->SE_UnregisterNotifier(notifier), SE_CONFIG_OK);
  EXPECT_EQ(registry->SE_UnregisterNotifier(notifier), 0);
  m_player.Reset();
  SE::SE_Engine::SE_Uninitialize();
  m_engine = false;
  EXPECT_FALSE(SE::SE_Engine::SE_IsRunning());
  // The device library was taken once and given back once.
  EXPECT_EQ(SE_Ref<CSE_TBIL_Library>::Adopt(CSE_TBIL_Library::SE_GetCurrent()).Get(), nullptr);
}

// The user interface may ask for the account session, the guide manager and the encode-parameter control
// before the engine reports ready: each getter makes its part when Initialize (on the engine thread) has
// not, and Initialize makes it when no getter has. Asked without pause from the moment the player is
// initialised until it is ready (bounded), every answer is the one part the player keeps.
TEST_F(PlayerFixture, PartsAskedForWhileTheEngineInitialisesAreMadeOnce) {
  m_events = SE_Ref<EventRecorder>(new EventRecorder());
  ASSERT_EQ(StartPlayerWith(m_dir.Path(), m_events.Get()), 0);
  std::vector<SE_Ref<SE::ISE_TACSession>> accounts;
  std::vector<SE_Ref<SE::ISE_EPGQueryManager>> guides;
  std::vector<SE_Ref<SE::ISE_TB_EncodeControl>> controls;
  const auto ask = [&] {
    SE::ISE_TACSession* account = nullptr;
    if (m_player->GetRozerUrururer(&account) >= 0 && account) accounts.push_back(SE_Ref<SE::ISE_TACSession>::Adopt(account));
    SE::ISE_EPGQueryManager* guide = nullptr;
    if (m_player->GetEPGQueryManager(&guide) >= 0 && guide) guides.push_back(SE_Ref<SE::ISE_EPGQueryManager>::Adopt(guide));
    SE::ISE_TB_EncodeControl* control = nullptr;
    if (m_player->GetEncodeParamControl(&control) >= 0 && control)
      controls.push_back(SE_Ref<SE::ISE_TB_EncodeControl>::Adopt(control));
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (int i = 0; i < 100000 && m_events->CountOp(18) == 0 && std::chrono::steady_clock::now() < deadline; ++i) {
    ask();
    if (accounts.size() > 200) accounts.erase(accounts.begin() + 1, accounts.end() - 1);
    if (guides.size() > 200) guides.erase(guides.begin() + 1, guides.end() - 1);
    if (controls.size() > 200) controls.erase(controls.begin() + 1, controls.end() - 1);
  }
  ASSERT_EQ(m_events->WaitOp(18), 0);
  ask();
  const auto allSame = [](const auto& parts) {
    for (const auto& p : parts)
      if (p.Get() != parts.back().Get()) return false;
    return !parts.empty();
  };
  EXPECT_TRUE(allSame(accounts)) << accounts.size();
  EXPECT_TRUE(allSame(guides)) << guides.size();
  EXPECT_TRUE(allSame(controls)) << controls.size();
}

TEST_F(PlayerFixture, ConfigurationDownloadFailureStillInitialises) {
  Control("fake", R"({"cmd":"config_set","status":500})");
  ASSERT_EQ(StartEngine(), 1);
  EXPECT_EQ(Property(521), 201u);
  // The engine runs from the built-in configuration: a start reaches the connect road.
  StartSim();
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  EXPECT_EQ(StartPastTunerPause(record.Get(), kConnectOnly), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_events->WaitOp(1), 0);
}

TEST_F(PlayerFixture, ConnectOnlyStartAndStop) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  ASSERT_EQ(StartPastTunerPause(record.Get(), kConnectOnly), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 0);
  EXPECT_TRUE(m_events->WaitStatus(2));
  EXPECT_TRUE(m_events->WaitStatus(3));
  EXPECT_EQ(SimCount(kStreamControlIn), 0);
  CSE_SMValue state;
  EXPECT_EQ(m_player->SE_GetProperty(252, state), SE::SE_PLAYER_OK);
  EXPECT_EQ(static_cast<uint32_t>(state), 2u);

  ASSERT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_events->WaitOp(2), 0);
  EXPECT_TRUE(m_events->WaitStatus(0));
  EXPECT_EQ(m_events->CountOp(1), 1u);
  // Nothing is wanted any more.
  EXPECT_EQ(m_player->Stop(0), SE::SE_PLAYER_FAIL);
}

// A device known only by its address (a device added to the account by address, or typed in): its record
// has an address, a port, a user and a password but no finder id. The player reaches it at that address
// whatever connection-path choice the start carries.
TEST_F(PlayerFixture, ADeviceKnownOnlyByItsAddressIsReached) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  const struct {
    const char* name;
    uint32_t flags;
  } cases[] = {
      {"no path choice", kConnectOnly},
      {"local network first", kConnectOnly | SE::_SStartParams::kLanFirst},
      {"no discovery list", kConnectOnly | SE::_SStartParams::kSkipDiscovery},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    SE_Ref<SE::ISE_TB_BoxProps> record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
    ASSERT_TRUE(record);
    record->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16("127.0.0.1")));
    record->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(static_cast<uint32_t>(m_sim.Port())));
    record->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16("admin")));
    record->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(kPassword)));
    ASSERT_EQ(StartPastTunerPause(record.Get(), c.flags), SE::SE_PLAYER_OK);
    ASSERT_EQ(m_events->WaitOp(1, static_cast<size_t>(n)), 0);
    EXPECT_TRUE(SimSaw(R"({"what":"connect"})", n));
    EXPECT_EQ(Property(252), 2u);
    ASSERT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
    ASSERT_EQ(m_events->WaitOp(2, static_cast<size_t>(n)), 0);
    ASSERT_TRUE(m_events->WaitStatus(0));
  }
}

TEST_F(PlayerFixture, StartResults) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  SE_Ref<SE::ISE_TB_BoxProps> guest = Record("127.0.0.1", "guest");
  // Checked before anything else.
  EXPECT_EQ(Start(guest.Get(), SE::_SStartParams::kTakeOver), SE::SE_PLAYER_TAKEOVER_REFUSED);
  EXPECT_EQ(Start(nullptr, 0), SE::SE_PLAYER_BAD_ARG);

  ASSERT_EQ(Start(record.Get(), kConnectOnly), SE::SE_PLAYER_OK);
  // A second start while the first is opening.
  EXPECT_EQ(Start(record.Get(), kConnectOnly), SE::SE_PLAYER_BUSY);
  ASSERT_EQ(m_events->WaitOp(1), 0);

  struct Row {
    const char* name;
    SE_Ref<SE::ISE_TB_BoxProps> record;
    uint32_t flags;
    SE::SE_Result result;
  };
  const Row rows[] = {
      {"another device", Record("127.0.0.2"), kConnectOnly, SE::SE_Code(0x8007000d)},
      {"the open device, connect only", Record(), kConnectOnly, SE::SE_PLAYER_OK},
      {"take-over by a user other than admin", Record("127.0.0.1", "guest"), SE::_SStartParams::kTakeOver,
       SE::SE_PLAYER_TAKEOVER_REFUSED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Start(row.record.Get(), row.flags), row.result);
  }
  // Only the one start was reported.
  EXPECT_EQ(m_events->CountOp(1), 1u);
}

TEST_F(PlayerFixture, StreamStartReportedOnceAndStopKeepingTheSession) {
  StartSim();
  SetStreamScript("h264_aac", kHoldTheStream);
  ASSERT_EQ(StartEngine(), 0);
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  ASSERT_EQ(StartPastTunerPause(record.Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 0);
  EXPECT_TRUE(SimSaw(kStreamServed));

  // Stop keeping the session: the stream stops, the session stays open (status 3).
  ASSERT_EQ(m_player->Stop(1), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(2), 0);
  EXPECT_TRUE(SimSaw(kStreamEnded));
  CSE_SMValue state;
  m_player->SE_GetProperty(252, state);
  EXPECT_EQ(static_cast<uint32_t>(state), 2u);
  int32_t status = -1;
  m_player->GetStatus(status);
  EXPECT_EQ(status, 3);

  // A new start on the open session starts only the stream.
  const int opens = SimCount(R"({"what":"message","dir":"in","type":103})");
  ASSERT_EQ(Start(record.Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1, 2), 0);
  EXPECT_TRUE(SimSaw(kStreamServed, 2));
  EXPECT_EQ(SimCount(R"({"what":"message","dir":"in","type":103})"), opens);

  ASSERT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(2, 2), 0);
  EXPECT_TRUE(m_events->WaitStatus(0));
  EXPECT_EQ(m_events->CountOp(1), 2u);
}

// The application may call the player back from inside the start's report: a Stop made there (here on
// another thread, waited for with a bound, so that a report made under the player's lock shows as a
// failure rather than a hang) returns at once, and the start is reported once.
TEST_F(PlayerFixture, StopFromInsideTheStartReport) {
  StartSim();
  SetStreamScript("h264_aac", kHoldTheStream);
  ASSERT_EQ(StartEngine(), 0);
  struct Counts {
    std::atomic<int> inTime{0};
    std::atomic<int> late{0};
  };
  auto counts = std::make_shared<Counts>();
  SE::ISE_RuvuvIvizud* player = m_player.Get();
  m_events->onOperation = [counts, player](int32_t op, int32_t) {
    if (op != 1) return;
    std::promise<SE::SE_Result> stopped;
    std::future<SE::SE_Result> result = stopped.get_future();
    std::thread stopper([&] { stopped.set_value(player->Stop(0)); });
    const bool inTime = result.wait_for(30s) == std::future_status::ready;
    (inTime ? counts->inTime : counts->late)++;
    stopper.join();  // a stop that was held up goes on once the report returns
  };
  struct Row {
    const char* name;
    uint32_t flags;
  };
  const Row rows[] = {{"connect only", kConnectOnly}, {"with the stream", 0}};
  size_t n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++n;
    ASSERT_EQ(StartPastTunerPause(Record().Get(), row.flags), SE::SE_PLAYER_OK);
    ASSERT_EQ(m_events->WaitOp(1, n), 0);
    ASSERT_EQ(m_events->WaitOp(2, n), 0);
    EXPECT_EQ(counts->inTime.load(), static_cast<int>(n));
    EXPECT_EQ(counts->late.load(), 0);
    EXPECT_EQ(m_events->CountOp(1), n);
  }
}

TEST_F(PlayerFixture, StreamRefusedByAnotherViewer) {
  StartSim();
  SetStreamScript("h264_aac", kHoldTheStream);
  Control("sim", R"({"cmd":"config","set":{"stream_holder":{"address":"127.0.0.9","first":"Other","second":"Viewer","client_type":1}}})");
  ASSERT_EQ(StartEngine(), 0);
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  ASSERT_EQ(StartPastTunerPause(record.Get(), 0), SE::SE_PLAYER_OK);
  // Not reported: the session stays open, flag 0x40 marks the refusal for the next start.
  ASSERT_TRUE(SimSaw(R"({"what":"message","dir":"out","type":126,"status":19})"));
  EXPECT_TRUE(Poll([&] { return Impl()->SE_GetFlags(0x40) == 0x40; }));
  EXPECT_EQ(m_events->CountOp(1), 0u);
  CSE_SMValue state;
  m_player->SE_GetProperty(252, state);
  EXPECT_EQ(static_cast<uint32_t>(state), 2u);
  EXPECT_EQ(SimCount(kStreamServed), 0);
  // The other viewer has gone: the next start is taken, the stream comes and that start is reported.
  Control("sim", R"({"cmd":"config","set":{"stream_holder":null}})");
  ASSERT_EQ(Start(record.Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 0);
  EXPECT_TRUE(SimSaw(kStreamServed));
  EXPECT_EQ(m_events->CountOp(1), 1u);
}

// After a refusal the stream stops itself; a start made while the device has not yet answered that stop
// waits for it and then goes on, instead of failing as a start on a stopping stream.
TEST_F(PlayerFixture, StartWhileTheRefusedStreamStillStops) {
  StartSim();
  SetStreamScript("h264_aac", kHoldTheStream);
  Control("sim", R"({"cmd":"config","set":{"stream_holder":{"address":"127.0.0.9","first":"Other","second":"Viewer","client_type":1}}})");
  // The first stream control (the start) is answered at once, the second (the stream's own stop) is held.
  Control("sim", R"({"cmd":"script","type":126})");
  Control("sim", R"({"cmd":"script","type":126,"hold":true})");
  ASSERT_EQ(StartEngine(), 0);
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  ASSERT_EQ(Start(record.Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(SimSaw(R"({"what":"scripted_hold","type":126})"));
  EXPECT_TRUE(Poll([&] { return Impl()->SE_GetFlags(0x40) == 0x40; }));
  Control("sim", R"({"cmd":"config","set":{"stream_holder":null}})");
  ASSERT_EQ(Start(record.Get(), 0), SE::SE_PLAYER_OK);
  Control("sim", R"({"cmd":"release"})");
  ASSERT_EQ(m_events->WaitOp(1), 0);
  EXPECT_TRUE(SimSaw(kStreamServed));
  EXPECT_EQ(m_events->CountOp(1), 1u);
}

TEST_F(PlayerFixture, StopDuringAnOutstandingClose) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  ASSERT_EQ(StartPastTunerPause(record.Get(), kConnectOnly), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 0);
  // The device holds its answer to the close until released, so the second stop finds it outstanding.
  Control("sim", SE_Test::SimScript("close-104-held"));
  ASSERT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
  const std::string seen = m_sim.Control(R"({"cmd":"wait","match":{"what":"scripted_hold","type":104},"count":1,"timeout_ms":20000})");
  ASSERT_TRUE(SE_Test::ReplyOk(seen)) << seen;
  EXPECT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
  Control("sim", R"({"cmd":"release"})");
  ASSERT_EQ(m_events->WaitOp(2), 0);
  EXPECT_TRUE(m_events->WaitStatus(0));
  // Carried out once.
  EXPECT_EQ(m_events->CountOp(2), 1u);
}

TEST_F(PlayerFixture, MissingPasswordOnTheLocalRoad) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  // A record found on the local network, by finder id, without a password.
  SE_Ref<SE::ISE_TB_BoxProps> record = Record("127.0.0.1", "admin", nullptr);
  record->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
  auto* props = dynamic_cast<CTBProps*>(record.Get());
  ASSERT_NE(props, nullptr);
  props->SE_SetProperty(SE::SE_BoxProp::FoundOnLan, CSE_SMValue(static_cast<uint32_t>(1)), 1);
  EXPECT_EQ(Start(record.Get(), kConnectOnly), SE::SE_Code(0x80070009));
  EXPECT_EQ(m_events->CountOp(1), 0u);
}

TEST_F(PlayerFixture, NoInternetWithoutALocalEntry) {
  ASSERT_EQ(StartEngine(), 0);
  StartSim();
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  record->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
  EXPECT_EQ(Start(record.Get(), kConnectOnly | SE::_SStartParams::kNoWan), SE::SE_PLAYER_WAN_NOT_ALLOWED);
  // The refused start leaves nothing wanted: a new start is taken.
  EXPECT_EQ(StartPastTunerPause(Record().Get(), kConnectOnly), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_events->WaitOp(1), 0);
}

}  // namespace
}  // namespace SE_PlayerTest
