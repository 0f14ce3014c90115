// A player made by an engine context of its own takes its services from that context: its configuration
// service is the context's, and its copy-to/play-to client's media objects register with the context's
// local HTTP server manager. The process's default context makes none of them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Base/PlayerResults.h"
#include "C2P2/C2P2Client.h"
#include "Config/ConfigService.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "HttpServer/HttpServerImpl.h"
#include "HttpServer/HttpServerResults.h"
#include "Player/RuvuvIvizud.h"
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
  // The player layer registers its factory on the entry's first SE_CreatePlayer; with no engine initialised
  // that call makes no player.
  SE::ISE_RuvuvIvizud* none = nullptr;
  ASSERT_EQ(SE::SE_Engine::SE_CreatePlayer(&none), SE::SE_PLAYER_OK);
  ASSERT_EQ(none, nullptr);

  SE_Test::TempDir dir;
  _tsConfigData record;
  record.m_httpData.m_dataDirectory = dir.Path().c_str();
  SE::CSE_EngineContext context;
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
    EXPECT_FALSE(CSE_HttpServerManager::SE_Exists());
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

}  // namespace
