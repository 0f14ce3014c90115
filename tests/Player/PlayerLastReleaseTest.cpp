// The player's last reference given back on the thread of a configuration download's completion. The
// application lets the player go and the engine stops while the completion's post to the engine is on its
// way: the engine refuses it, and the message's reference, the player's last, goes on the HTTP connection's
// thread inside the configuration service's round of notifiers. The player holds the service's last
// reference. Everything must still end cleanly: the service outlives its own round, and the player, the
// service and the HTTP layer they started are all released.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Config/ConfigResults.h"
#include "Config/ConfigService.h"
#include "Engine/EngineContext.h"
#include "Engine/MailBox.h"
#include "Player/Player.h"
#include "SM/ExecContext.h"
#include "UAL/Settings.h"
#include "fakes/PeerProcess.h"
#include "support/EngineRecord.h"
#include "support/Gate.h"
#include "support/TempDir.h"

namespace SE_PlayerLastReleaseTest {

using namespace std::chrono_literals;

// The engine loop behind a gate: the first call posted to it waits at the gate until the test opens it, then
// goes on to the real loop (which the test has stopped meanwhile, so it is refused there). Everything else goes
// straight to the real loop.
class GatedLoop final : public ISE_SMExecContext {
 public:
  explicit GatedLoop(ISE_SMExecContext* real) : m_real(real) {}

  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_PostMessage(ISE_SMNotify* receiver, const ISE_SMNotify::SParams& params) override {
    return m_real->SE_PostMessage(receiver, params);
  }
  SE::SE_Result SE_PostCall(ISE_BaseEx* bound, SE_SMCall call) override {
    if (!m_first.exchange(true)) m_gate.Enter(60s);
    return m_real->SE_PostCall(bound, std::move(call));
  }
  SE::SE_Result SE_AddNotify(ISE_SMNotify* receiver) override { return m_real->SE_AddNotify(receiver); }
  SE::SE_Result SE_RemoveNotify(ISE_SMNotify* receiver) override { return m_real->SE_RemoveNotify(receiver); }
  SE::SE_Result SE_SetTimer(ISE_SMNotify* receiver, uint32_t id, uint32_t ms) override {
    return m_real->SE_SetTimer(receiver, id, ms);
  }
  SE::SE_Result SE_KillTimer(ISE_SMNotify* receiver, uint32_t id) override { return m_real->SE_KillTimer(receiver, id); }
  int32_t SE_IsCurrent() override { return m_real->SE_IsCurrent(); }

  // Waits (bounded) until a call is held at the gate.
  bool WaitHeld() { return m_gate.WaitEntered(60s); }
  void Open() { m_gate.Release(); }

 private:
  ~GatedLoop() override = default;

  SE_Ref<ISE_SMExecContext> m_real;
  std::atomic<bool> m_first{false};
  SE_Test::HoldingGate m_gate;
};

// A second listener of the configuration service, registered behind the player: its call says the round went
// on past the player's.
class RoundWitness final : public ISE_ConfigDownloadNotifier {
 public:
  void OnConfigReqComplete(const _CONFIGOPCODE_E_&, const _CONFIGERRORCODE_E_&) override { m_called.Open(); }
  bool WaitCalled() { return m_called.Wait(60s); }

 private:
  SE_Test::Gate m_called;
};

class PlayerLastReleaseTest : public ::testing::Test {
 protected:
  // The rows' engine contexts, never destroyed (as the default context): the HTTP layer ends on the connection's
  // worker, which still leaves the layer's slot after the slot reads empty and is not joined, and a context must
  // outlive all that.
  static SE::CSE_EngineContext* Contexts() {
    static SE::CSE_EngineContext* const contexts = new SE::CSE_EngineContext[2];
    return contexts;
  }
  void SetUp() override {
    ASSERT_TRUE(m_fake.Start("httpfake.py")) << m_fake.Error();
    const std::string server = "http://127.0.0.1:" + std::to_string(m_fake.Port());
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ConfigServer, server.c_str());
  }
  void TearDown() override {
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::ConfigServer);
    m_fake.Stop();
  }

  SE_Test::TempDir m_dir;
  SE_Test::PeerProcess m_fake;
};

TEST_F(PlayerLastReleaseTest, APlayerEndingInsideTheConfigurationRoundLetsTheServiceFinishIt) {
  struct Row {
    const char* name;
    const char* server;  // how the configuration server answers (a config_set command), or null: the document
  };
  const Row rows[] = {
      {"document loaded", nullptr},
      {"download failed", R"({"cmd":"config_set","status":500})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd":"config_set","reset":true})")));
    ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd":"clear_requests"})")));
    if (row.server) ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(row.server)));
    // A data directory of its own: no cached document, so the completion comes from the download.
    const std::string dir = m_dir.Path() + "/" + std::to_string(&row - rows);
    std::filesystem::create_directories(dir);
    // The witness outlives the service, which may still name it.
    RoundWitness witness;
    SE::CSE_EngineContext& context = Contexts()[&row - rows];

    SE_Ref<CSMExecContext> real = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
    ASSERT_TRUE(real);
    SE_Ref<GatedLoop> loop(new GatedLoop(real.Get()));
    // Whatever happens below, nothing stays held at the gate once the row is over.
    struct OpenAtEnd {
      SE_Ref<GatedLoop> gate;
      ~OpenAtEnd() { gate->Open(); }
    } openAtEnd{loop};
    SE_Ref<SE::CMailBox> mailbox = SE_Ref<SE::CMailBox>::Adopt(SE::CMailBox::SE_Create());
    ASSERT_TRUE(mailbox);
    ASSERT_EQ(mailbox->Initialize(loop.Get()), SE::SE_PLAYER_OK);

    SE_Ref<CRuvuvIvizudImpl> player =
        SE_Ref<CRuvuvIvizudImpl>::Adopt(CRuvuvIvizudImpl::SE_Create(mailbox.Get(), context));
    ASSERT_TRUE(player);
    const _tsConfigData record = SE_Test::EngineRecord(dir);
    player->SetConfigData(record);
    // The server holds its answer until the witness is registered behind the player (a hold of this row's
    // own: a released one stays released).
    const std::string hold = "config-" + std::to_string(&row - rows);
    ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd":"config_set","hold":")" + hold + "\"}")));
    player->InitializePlayer();
    ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(
        R"({"cmd":"wait_requests","count":1,"path":"/configservices","timeout_ms":30000})", 50s)));
    {
      SE_Ref<ISE_ConfigService> service;
      ASSERT_EQ(player->GetConfigServices(service.Out()), SE::SE_PLAYER_OK);
      auto* ex = static_cast<ISE_ConfigServiceEx*>(service.Get());
      const _tsConfigServiceData& id = record.m_configServiceData;
      // The load is running: the call only registers the witness.
      EXPECT_NE(ex->InitConfigs(record.m_httpData.m_dataDirectory, CSE_UAL_Desc8(""), CSE_UAL_Desc8(""), id.m_clientId,
                                id.m_appVersion, &witness, id.m_deviceId, 1),
                SE_CONFIG_OK);
    }
    // From here the player holds the service's only reference.
    ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd":"release","name":")" + hold + "\"}")));
    ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd":"config_set","hold":null})")));
    // The download's completion has taken its reference on the player and is posting to the engine.
    ASSERT_TRUE(loop->WaitHeld()) << "the completion was never posted";

    // The application lets the player go and stops the engine, as its teardown does.
    player.Reset();
    mailbox->SE_StopDelivering();
    ASSERT_EQ(real->SE_Stop(static_cast<uint32_t>(-1)), SE::SE_SM_OK);
    mailbox->UnInitialize();
    mailbox.Reset();
    loop->Open();

    // The refused post gives the player's last reference back inside the round; the round goes on to the
    // witness, and then the service and the HTTP layer it started go.
    EXPECT_TRUE(witness.WaitCalled()) << "the round did not go on past the player";
    for (int i = 0; i < 3000 && context.HasConfigService(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(context.HasConfigService());
    for (int i = 0; i < 3000 && context.HttpManagerSlot().Exists(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(context.HttpManagerSlot().Exists());
    loop.Reset();
    real.Reset();
    if (HasFailure()) return;
  }
}

}  // namespace SE_PlayerLastReleaseTest
