// A player made by an engine context of its own takes its services from that context: its configuration
// service is the context's, its copy-to/play-to client's media objects register with the context's local
// HTTP server manager, and its device library (with the execution context every device session runs on) is
// the context's. The process's default context makes none of them. Two engines in one process each reach
// their own device, one held up by its device does not hold up the other, and one stopping leaves the other
// working.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Base/PlayerResults.h"
#include "C2P2/C2P2Client.h"
#include "Config/ConfigService.h"
#include "Engine/EngineContext.h"
#include "HttpServer/HttpServerImpl.h"
#include "HttpServer/HttpServerResults.h"
#include "Player/Player.h"
#include "Player/PlayerSupport.h"
#include "Player/RuvuvIvizud.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILLibrary.h"
#include "support/EngineRecord.h"
#include "support/LoopbackPort.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// A reader with no files: the media object is only registered here, never asked for bytes.
class EmptyReader final : public SE_C2P2::ISE_C2P2FileReader {
 public:
  static SE_Ref<EmptyReader> Make() {
    auto* r = new EmptyReader();
    r->AddRef();
    return SE_Ref<EmptyReader>::Adopt(r);
  }
  SE::SE_Result SE_ReadFileData(const CSE_UAL_Desc8&, uint64_t, uint64_t& length, uint8_t*) override {
    length = 0;
    return SE::SE_PLAYER_FAIL;
  }
  SE::SE_Result SE_ReadFileInfo(const CSE_UAL_Desc8&, ISE_KeyValueSet*& info) override {
    info = nullptr;
    return SE::SE_PLAYER_FAIL;
  }
  uint64_t SE_GetFileLength(const CSE_UAL_Desc8&) override { return 0; }

 private:
  EmptyReader() = default;
  ~EmptyReader() override = default;
};

TEST(PlayerContext, APlayerTakesItsServicesFromItsContext) {
  SE_Test::TempDir dir;
  _tsConfigData record;
  record.m_httpData.m_dataDirectory = dir.Path().c_str();
  SE::CSE_EngineContext context;
  CRuvuvIvizudImpl::SE_RegisterWith(context);
  ASSERT_EQ(context.Initialize(record), SE::SE_PLAYER_OK);
  {
    SE_Ref<SE::ISE_RuvuvIvizud> player;
    ASSERT_EQ(context.CreatePlayer(player.Out()), SE::SE_PLAYER_OK);
    ASSERT_TRUE(player);

    SE_Ref<ISE_ConfigService> theirs;
    ASSERT_EQ(player->GetConfigServices(theirs.Out()), SE::SE_PLAYER_OK);
    SE_Ref<ISE_ConfigServiceEx> ours;
    ASSERT_EQ(context.GetConfigService(ours.Out()), static_cast<SE::SE_Result>(0xf0000));
    EXPECT_EQ(theirs.Get(), static_cast<ISE_ConfigService*>(ours.Get()));
    EXPECT_FALSE(SE::CSE_EngineContext::Default().HasConfigService());

    SE_Ref<SE_C2P2::ISE_C2P2Client> client;
    ASSERT_EQ(player->SE_GetC2P2Client(client.Out()), SE::SE_PLAYER_OK);
    SE_Ref<EmptyReader> reader = EmptyReader::Make();
    const uint16_t port = SE_Test::FreePort();
    ASSERT_NE(port, 0);
    ASSERT_GE(client->SE_RegMediaObject(port, CSE_UAL_Desc8("vivavid"), reader.Get()), 0);
    {
      SE_Ref<CSE_HttpServerManager> manager = SE_Ref<CSE_HttpServerManager>::Adopt(context.GetHttpServerManager());
      ASSERT_TRUE(manager);
      SE_Ref<ISE_HttpObjectOwner> owner;
      EXPECT_EQ(manager->RetreiveOwner(CSE_UAL_Desc8("vivavid"), owner.Out()), SE_HTTPSERVER_OK);
      EXPECT_TRUE(owner);
      EXPECT_GE(manager->SE_GetConnectionCount(port), 0);  // its server was started there
    }
    EXPECT_FALSE(SE::CSE_EngineContext::Default().HasHttpServerManager());
    EXPECT_GE(client->SE_UnRegMediaObjects(), 0);
  }
  context.Uninitialize();
  EXPECT_FALSE(context.IsRunning());
  // Server connection threads and a configuration load may hold their services a moment longer.
  for (int i = 0; i < 2000 && (context.HasHttpServerManager() || context.HasConfigService()); ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(context.HasHttpServerManager());
  EXPECT_FALSE(context.HasConfigService());
}

// One engine of its own: its context (whose players the player layer makes), its player and what the player
// reported.
struct OwnEngine {
  OwnEngine() { CRuvuvIvizudImpl::SE_RegisterWith(context); }
  SE::CSE_EngineContext context;
  SE_Ref<SE_PlayerTest::EventRecorder> events{new SE_PlayerTest::EventRecorder()};
  SE_Ref<SE::ISE_RuvuvIvizud> player;
  bool initialised = false;

  // Initialises the context on dir, makes and initialises its player and waits (bounded) for the engine's
  // readiness: its result (0 when the configuration loaded), or -1001 when no player was made.
  int32_t Start(const std::string& dir) {
    std::filesystem::create_directories(dir);
    _tsConfigData record = SE_Test::EngineRecord(dir);
    if (context.Initialize(record) != SE::SE_PLAYER_OK) return -1001;
    initialised = true;
    if (context.CreatePlayer(player.Out()) != SE::SE_PLAYER_OK || !player) return -1001;
    if (player->SetCallback(events.Get()) != SE::SE_PLAYER_OK) return -1001;
    player->InitializePlayer();
    return events->WaitOp(18);
  }
  // A connect-only start to record.
  SE::SE_Result Connect(SE::ISE_TB_BoxProps* record) {
    SE::_SStartParams params;
    params.m_boxProps = record;
    params.m_flags = SE::_SStartParams::kConnectOnly;
    SE::ISE_Tavrabox* box = nullptr;
    const SE::SE_Result r = player->Start(params, &box);
    if (box) box->ReleaseRef();
    return r;
  }
  // The library in this context's slot (referenced), or none.
  SE_Ref<CSE_TBIL_Library> Library() {
    return SE_Ref<CSE_TBIL_Library>::Adopt(CSE_TBIL_Library::SE_GetCurrent(context.DeviceLibrarySlot()));
  }
  // Closes the session (bounded), lets the player go and gives the context's use back; then waits (bounded)
  // until the threads that may hold the context's services a moment longer have let them go, so the context
  // can be destroyed.
  void Stop() {
    if (player) {
      const size_t stops = events->CountOp(2);
      if (player->Stop(0) == SE::SE_PLAYER_OK) events->WaitOp(2, stops + 1, 30s);
      player.Reset();
    }
    if (initialised) context.Uninitialize();
    initialised = false;
    for (int i = 0; i < 2000 && Busy(); ++i) std::this_thread::sleep_for(5ms);
  }
  bool Busy() {
    return context.HasHttpServerManager() || context.HasConfigService() || context.LoggerManagerSlot().Exists() ||
           context.GuideCacheSlot().Exists() || context.DeviceLibrarySlot().instance.Exists();
  }
  ~OwnEngine() { Stop(); }
};

// The player's stream maker for the next test: its first call fails, every later one makes the library's stream.
std::atomic<int> gStreamCalls{0};
SE::SE_Result FailFirstStream(ISE_TBIL* library, ISE_TBStream** out) {
  if (gStreamCalls.fetch_add(1) == 0) return SE::SE_SM_FAIL;
  return library->SE_CreateStream(out);
}

// The user interface initialises the player again when it comes back from the background. When the first
// initialisation failed after the player had taken the device library, the second one keeps that library
// rather than taking it again, so the player's end gives back all it took: the library and its execution
// context go with the engine.
TEST(PlayerContext, AnInitialisationTriedAgainAfterAFailureTakesTheDeviceLibraryOnce) {
  gStreamCalls = 0;
  SE_Test::TempDir dir;
  OwnEngine engine;
  engine.context.DeviceLibrarySlot().streamFactory = &FailFirstStream;
  // No configuration server answers here: each initialisation reports its end (18) as failed either way; the
  // stream maker's calls say how far each got.
  ASSERT_NE(engine.Start(dir.Path()), -1001);
  EXPECT_EQ(gStreamCalls.load(), 1);
  EXPECT_TRUE(engine.Library());
  engine.player->InitializePlayer();
  engine.events->WaitOp(18, 2);
  EXPECT_EQ(gStreamCalls.load(), 2);
  ASSERT_TRUE(engine.Library());
  engine.Stop();
  EXPECT_FALSE(engine.Library());
  EXPECT_FALSE(engine.context.DeviceLibrarySlot().instance.Exists());
}

// Two stream makers for the next test, each counting its calls: one always fails, one makes the library's.
std::atomic<int> gFailingMakerCalls{0};
std::atomic<int> gMakingMakerCalls{0};
SE::SE_Result FailingStream(ISE_TBIL*, ISE_TBStream**) {
  gFailingMakerCalls.fetch_add(1);
  return SE::SE_SM_FAIL;
}
SE::SE_Result MakingStream(ISE_TBIL* library, ISE_TBStream** out) {
  gMakingMakerCalls.fetch_add(1);
  return library ? library->SE_CreateStream(out) : SE::SE_SM_FAIL;
}

// A stream maker is its engine context's: two engines in one process, each with its own maker, each player
// asks only its own context's, and the default context has none afterwards.
TEST(PlayerContext, EachContextsPlayerMakesItsStreamWithItsOwnContextsMaker) {
  gFailingMakerCalls = 0;
  gMakingMakerCalls = 0;
  SE_Test::TempDir dir;
  OwnEngine failing;
  OwnEngine making;
  failing.context.DeviceLibrarySlot().streamFactory = &FailingStream;
  making.context.DeviceLibrarySlot().streamFactory = &MakingStream;
  ASSERT_NE(failing.Start(dir.Path() + "/failing"), -1001);
  EXPECT_EQ(gFailingMakerCalls.load(), 1);
  EXPECT_EQ(gMakingMakerCalls.load(), 0);
  ASSERT_NE(making.Start(dir.Path() + "/making"), -1001);
  EXPECT_EQ(gFailingMakerCalls.load(), 1);
  EXPECT_EQ(gMakingMakerCalls.load(), 1);
  // The failing one's player tries again while the other's engine runs: it still reaches only its own maker.
  failing.player->InitializePlayer();
  failing.events->WaitOp(18, 2);
  EXPECT_EQ(gFailingMakerCalls.load(), 2);
  EXPECT_EQ(gMakingMakerCalls.load(), 1);
  EXPECT_EQ(SE::CSE_EngineContext::Default().DeviceLibrarySlot().streamFactory.load(), nullptr);
  failing.Stop();
  making.Stop();
}

class TwoEngines : public SE_PlayerTest::PlayerFixture {
 protected:
  void TearDown() override {
    m_engines[0].reset();
    m_engines[1].reset();
    m_otherSim.Stop();
    PlayerFixture::TearDown();
  }
  // The second simulator, started like the fixture's.
  void StartOtherSim() {
    CSE_UAL_Desc8 rotation = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::KeyRotation);
    CSE_UAL_Desc8 key = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::ClientKey);
    ASSERT_TRUE(m_otherSim.Start("devsim.py", {"--quiet", "--rotation", rotation.Data(), "--client-key", key.Data(),
                                               "--password", kPassword}))
        << m_otherSim.Error();
  }
  // How many entries matching match sim has logged.
  static int Count(SE_Test::PeerProcess& sim, const std::string& match) {
    const std::string reply = sim.Control(R"({"cmd":"log","match":)" + match + "}");
    int n = 0;
    for (size_t at = reply.find("\"what\""); at != std::string::npos; at = reply.find("\"what\"", at + 1)) ++n;
    return n;
  }
  static bool Saw(SE_Test::PeerProcess& sim, const std::string& match) {
    const std::string wait = R"({"cmd":"wait","match":)" + match + R"(,"count":1,"timeout_ms":30000})";
    return SE_Test::ReplyOk(sim.Control(wait, 50s));
  }

  SE_Test::PeerProcess m_otherSim;
  std::unique_ptr<OwnEngine> m_engines[2];
};

constexpr const char* kOpens = R"({"what":"message","dir":"in","type":103})";

// Engine 0 talks to the fixture's simulator, engine 1 to another one that holds its reply to the open (the
// slowest a device can be: it answers only when the test releases it). Both start at once.
TEST_F(TwoEngines, EachEngineHasItsOwnDeviceLibraryAndReachesOnlyItsOwnDevice) {
  StartSim();
  StartOtherSim();
  ASSERT_TRUE(SE_Test::ReplyOk(m_otherSim.Control(R"({"cmd":"script","type":103,"hold":true})")));
  for (auto& engine : m_engines) engine = std::make_unique<OwnEngine>();
  int32_t ready[2] = {-1, -1};
  {
    std::thread second([&] { ready[1] = m_engines[1]->Start(m_dir.Path() + "/1"); });
    ready[0] = m_engines[0]->Start(m_dir.Path() + "/0");
    second.join();
  }
  ASSERT_EQ(ready[0], 0);
  ASSERT_EQ(ready[1], 0);

  // Two libraries, each with its own execution context; the default context's slot stays empty.
  SE_Ref<CSE_TBIL_Library> libraries[2] = {m_engines[0]->Library(), m_engines[1]->Library()};
  ASSERT_TRUE(libraries[0]);
  ASSERT_TRUE(libraries[1]);
  EXPECT_NE(libraries[0].Get(), libraries[1].Get());
  SE_Ref<ISE_SMExecContext> loops[2] = {SE_Ref<ISE_SMExecContext>::Adopt(libraries[0]->SE_GetExecContext()),
                                        SE_Ref<ISE_SMExecContext>::Adopt(libraries[1]->SE_GetExecContext())};
  ASSERT_TRUE(loops[0]);
  ASSERT_TRUE(loops[1]);
  EXPECT_NE(loops[0].Get(), loops[1].Get());
  EXPECT_EQ(SE_Ref<CSE_TBIL_Library>::Adopt(CSE_TBIL_Library::SE_GetCurrent()).Get(), nullptr);
  libraries[0].Reset();
  libraries[1].Reset();
  loops[0].Reset();
  loops[1].Reset();

  SE_Ref<SE::ISE_TB_BoxProps> records[2] = {Record(), Record()};
  records[1]->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(static_cast<uint32_t>(m_otherSim.Port())));
  ASSERT_EQ(m_engines[1]->Connect(records[1].Get()), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_engines[0]->Connect(records[0].Get()), SE::SE_PLAYER_OK);
  // The held device does not hold up the other engine's session.
  ASSERT_TRUE(Saw(m_otherSim, R"({"what":"scripted_hold","type":103})"));
  EXPECT_EQ(m_engines[0]->events->WaitOp(1), 0);
  EXPECT_TRUE(m_engines[0]->events->WaitStatus(3));
  EXPECT_EQ(m_engines[1]->events->CountOp(1), 0u);

  // The first engine stops while the second one's open is still held: its library and its execution context
  // go, the socket layer stays for the second one.
  m_engines[0]->Stop();
  EXPECT_FALSE(m_engines[0]->Library());
  EXPECT_TRUE(m_engines[1]->Library());
  ASSERT_TRUE(SE_Test::ReplyOk(m_otherSim.Control(R"({"cmd":"release"})")));
  EXPECT_EQ(m_engines[1]->events->WaitOp(1), 0);
  EXPECT_TRUE(m_engines[1]->events->WaitStatus(3));
  ASSERT_EQ(m_engines[1]->player->Stop(0), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_engines[1]->events->WaitOp(2), 0);
  // A new session of the second engine still opens.
  ASSERT_EQ(m_engines[1]->Connect(records[1].Get()), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_engines[1]->events->WaitOp(1, 2), 0);

  // Each simulator saw only its own engine: one open to the first, two to the second.
  EXPECT_EQ(Count(m_sim, kOpens), 1);
  EXPECT_EQ(Count(m_otherSim, kOpens), 2);
  m_engines[1]->Stop();
  EXPECT_FALSE(m_engines[1]->Library());
}

}  // namespace
