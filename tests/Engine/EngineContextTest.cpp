// Engine contexts: two in one process, each with services of its own (configuration services loaded from
// real HTTP peers with different documents, HTTP server managers serving different owners on different
// loopback ports, controllers with their own engine threads), and the default context untouched by them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Analytics/LogAnalytics.h"
#include "Base/PlayerResults.h"
#include "Config/ConfigResults.h"
#include "Config/ConfigService.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/EngineController.h"
#include "HTTP/HttpTestSupport.h"
#include "HttpServer/HttpServerImpl.h"
#include "HttpServer/HttpServerResults.h"
#include "Logger/LoggerManager.h"
#include "NAL/NalTestUtil.h"
#include "support/DescText.h"
#include "support/HttpLayer.h"
#include "support/LoopbackPort.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 20s;

using SE_Test::Quote;
using SE_Test::Str;

// A configuration document in which "connection"/"bolt-enabled" has the content bolt.
std::string Doc(const std::string& bolt) {
  return R"({"config":{"version":"1.0","set":[{"name":"connection","r":[{"name":"bolt-enabled","content":")" + bolt +
         R"(","type":"string"}]}]}})";
}

// Waits (bounded) for the first completion of a configuration load.
class Notifier : public ISE_ConfigDownloadNotifier {
 public:
  void OnConfigReqComplete(const _CONFIGOPCODE_E_&, const _CONFIGERRORCODE_E_&) override {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_calls;
    m_cv.notify_all();
  }
  bool WaitFirst() {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, kWait, [&] { return m_calls > 0; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  int m_calls = 0;
};

// Answers every request with status 200 and its own fixed body.
class FixedOwner final : public ISE_HttpObjectOwner {
 public:
  static SE_Ref<FixedOwner> Make(const std::string& body) {
    auto* o = new FixedOwner(body);
    o->AddRef();
    return SE_Ref<FixedOwner>::Adopt(o);
  }
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE_HTTPSERVER_FAIL; }
  SE::SE_Result GetObject(ISE_HttpObjectHandler* handler, ISE_SMPropSet*, const uint8_t*) const override {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_body.size()) + "\r\n\r\n";
    handler->OnHttpHeader(nullptr, reinterpret_cast<const uint8_t*>(head.data()), static_cast<uint32_t>(head.size()));
    handler->OnHttpData(nullptr, reinterpret_cast<const uint8_t*>(m_body.data()), static_cast<uint32_t>(m_body.size()));
    return SE_HTTPSERVER_OK;
  }

 private:
  explicit FixedOwner(std::string body) : m_body(std::move(body)) {}
  ~FixedOwner() override = default;
  std::string m_body;
};

std::string Reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
const std::string k404 = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// Starts manager's server on a loopback port that was free a moment ago and makes sure it answers.
uint16_t StartOnFreePort(CSE_HttpServerManager* manager) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const uint16_t port = SE_Test::FreePort();
    EXPECT_EQ(manager->StartHttpServer(port), 0);
    const int fd = SE_NalTest::PlainConnect(port);
    if (fd >= 0) {
      close(fd);
      return port;
    }
    manager->StopHttpServer(port);
  }
  return 0;
}

// Waits (bounded) until context's server manager is gone: connection threads end on their own and hold it
// until then.
bool ServerManagerGone(SE::CSE_EngineContext& context) {
  for (int i = 0; i < 2000 && context.HasHttpServerManager(); ++i) std::this_thread::sleep_for(5ms);
  return !context.HasHttpServerManager();
}

TEST(EngineContext, TwoContextsHaveTheirOwnConfigurationServices) {
  SE_Test::PeerProcess fake;
  ASSERT_TRUE(fake.Start("httpfake.py")) << fake.Error();
  const std::string server = "http://127.0.0.1:" + std::to_string(fake.Port());
  // One product's document trickles out a few bytes at a time, the other's comes late and in small chunks,
  // so both loads are under way at once.
  const struct {
    const char* product;
    const char* bolt;
    const char* pace;
  } cases[] = {{"alpha", "1", R"("trickle":{"bytes":7,"delay_ms":1})"},
               {"beta", "2", R"("delay_ms":200,"chunked":true,"chunks":[3,3,3,3])"}};
  for (const auto& c : cases) {
    const std::string route = R"({"cmd":"route","path":"/configservices/rest/v2/configuration/product/)" +
                              std::string(c.product) + R"(/","match":"prefix","reply":{"status":200,"body":)" +
                              Quote(Doc(c.bolt)) + "," + c.pace + "}}";
    ASSERT_TRUE(SE_HttpTest::Ok(fake.Control(route))) << route;
  }

  SE_Test::TempDir dirs[2];
  SE_Test::HttpLayer layer;
  ASSERT_EQ(layer.Start(dirs[0].Path()), SE_HTTP::SE_HTTP_OK);
  {
    SE::CSE_EngineContext contexts[2];
    SE_Ref<ISE_ConfigServiceEx> services[2];
    Notifier notifiers[2];
    for (int i = 0; i < 2; ++i) {
      ISE_ConfigServiceEx* s = nullptr;
      ASSERT_EQ(contexts[i].GetConfigService(&s), SE_CONFIG_OK);
      services[i].Attach(s);
      ISE_ConfigServiceEx* again = nullptr;
      ASSERT_EQ(contexts[i].GetConfigService(&again), SE_CONFIG_OK);
      EXPECT_EQ(again, s);  // one service per context
      again->ReleaseRef();
    }
    EXPECT_NE(services[0].Get(), services[1].Get());
    EXPECT_FALSE(SE::CSE_EngineContext::Default().HasConfigService());

    for (int i = 0; i < 2; ++i)
      services[i]->InitConfigs(CSE_UAL_Desc8(dirs[i].Path().c_str()), CSE_UAL_Desc8(server.c_str()),
                               "configservices/rest/v2/configuration", cases[i].product, "1.0", &notifiers[i], "dev1",
                               1);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(cases[i].product);
      ASSERT_TRUE(notifiers[i].WaitFirst());
      CSE_UAL_Desc8 value("<default>");
      EXPECT_GE(services[i]->SE_GetResource("connection", "bolt-enabled", "content", value), 0);
      EXPECT_EQ(Str(value), cases[i].bolt);
    }
    for (int i = 0; i < 2; ++i) {
      services[i]->SE_UnregisterNotifier(&notifiers[i]);
      services[i].Reset();
      EXPECT_FALSE(contexts[i].HasConfigService());
    }
  }
  EXPECT_FALSE(SE::CSE_EngineContext::Default().HasConfigService());
}

TEST(EngineContext, TwoContextsServeTheirOwnOwnersOnTheirOwnPorts) {
  SE::CSE_EngineContext contexts[2];
  const char* bodies[2] = {"first context", "second context"};
  {
    SE_Ref<CSE_HttpServerManager> managers[2];
    SE_Ref<FixedOwner> owners[2];
    uint16_t ports[2] = {};
    for (int i = 0; i < 2; ++i) {
      managers[i] = SE_Ref<CSE_HttpServerManager>::Adopt(contexts[i].GetHttpServerManager());
      ASSERT_TRUE(managers[i]);
      owners[i] = FixedOwner::Make(bodies[i]);
      // Only the first context knows "only-first"; both know "shared", each with its own owner.
      ASSERT_EQ(managers[i]->RegisterOwner("shared", owners[i].Get()), 0);
      if (i == 0) ASSERT_EQ(managers[i]->RegisterOwner("only-first", owners[i].Get()), 0);
      ports[i] = StartOnFreePort(managers[i].Get());
      ASSERT_NE(ports[i], 0);
    }
    EXPECT_NE(managers[0].Get(), managers[1].Get());
    EXPECT_NE(ports[0], ports[1]);
    EXPECT_FALSE(CSE_HttpServerManager::SE_Exists());  // the default context's was never made

    // A burst on each server at once: a client per context sends its requests in one write, pipelined.
    constexpr int kBurst = 8;
    std::string answers[2];
    std::vector<std::thread> clients;
    for (int i = 0; i < 2; ++i)
      clients.emplace_back([&, i] {
        const int fd = SE_NalTest::PlainConnect(ports[i]);
        if (fd < 0) return;
        std::string burst;
        for (int k = 0; k < kBurst; ++k) burst += "GET /shared/x HTTP/1.1\r\nHost: h\r\n\r\n";
        burst += "GET /only-first/x HTTP/1.1\r\nHost: h\r\n\r\n";
        std::string expected;
        for (int k = 0; k < kBurst; ++k) expected += Reply(bodies[i]);
        expected += i == 0 ? Reply(bodies[0]) : k404;
        if (SE_NalTest::SendAll(fd, burst.data(), burst.size()))
          answers[i] = SE_NalTest::RecvExact(fd, expected.size(), kWait) == expected ? "as expected" : "other";
        close(fd);
      });
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(answers[0], "as expected");
    EXPECT_EQ(answers[1], "as expected");

    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(managers[i]->StopHttpServer(ports[i]), 0);
      managers[i]->UnRegisterOwner("shared");
      managers[i]->UnRegisterOwner("only-first");
      managers[i].Reset();
    }
  }
  for (SE::CSE_EngineContext& c : contexts) EXPECT_TRUE(ServerManagerGone(c));
  EXPECT_FALSE(CSE_HttpServerManager::SE_Exists());
}

// Waits (bounded) until slot is empty: a logger manager may end on its own context thread a moment after
// its last reference goes.
bool SlotEmpty(SE_Logger::SE_LoggerManagerSlot& slot) {
  for (int i = 0; i < 2000 && slot.Exists(); ++i) std::this_thread::sleep_for(5ms);
  return !slot.Exists();
}

TEST(EngineContext, TwoContextsHaveTheirOwnLoggerManagers) {
  SE_Test::TempDir dirs[2];
  SE::CSE_EngineContext contexts[2];
  {
    SE_Ref<SE_Logger::ISE_LoggerManager> managers[2];
    SE_Ref<ISE_LogAnalytics> analytics[2];
    for (int i = 0; i < 2; ++i) {
      SE_Logger::_LOGGER_MGR_CFG_X config;
      config.m_directory = dirs[i].Path().c_str();
      ASSERT_EQ(SE_Logger::ISE_LoggerManager::SE_GetLoggerManager(contexts[i].LoggerManagerSlot(), managers[i].Out(),
                                                                    config),
                SE_Logger::SE_LOGGER_OK);
      // The analytics field set made for a context finds its loggers' manager there.
      ASSERT_EQ(ISE_LogAnalytics::SE_GetLogAnalyticsInterface(analytics[i].Out(), contexts[i].LoggerManagerSlot()),
                SE::SE_PLAYER_OK);
      analytics[i]->Initialize(nullptr, CSE_UAL_Desc8(dirs[i].Path().c_str()));
      EXPECT_GE(managers[i]->SE_RefCount(), 2);
    }
    EXPECT_NE(managers[0].Get(), managers[1].Get());
    EXPECT_FALSE(SE_Logger::CSE_LoggerManager::SE_HasLoggerManager());  // the default context's: never made
    for (int i = 0; i < 2; ++i) {
      analytics[i]->UnInitialize();
      analytics[i].Reset();
      managers[i].Reset();
    }
  }
  for (SE::CSE_EngineContext& c : contexts) EXPECT_TRUE(SlotEmpty(c.LoggerManagerSlot()));
}

SE::ISE_MailBox* gMailBoxes[2] = {};
SE::CSE_EngineContext* gContexts[2] = {};
int gMade = 0;
// Records what each call was given and makes no player.
SE::SE_Result RecordingFactory(SE::ISE_MailBox* box, const _tsConfigData&, SE::CSE_EngineContext& context,
                               SE::ISE_RuvuvIvizud** out) {
  if (gMade < 2) {
    gMailBoxes[gMade] = box;
    gContexts[gMade] = &context;
  }
  ++gMade;
  *out = nullptr;
  return SE::SE_PLAYER_OK;
}

TEST(EngineContext, TwoContextsRunTheirOwnControllers) {
  SE_Test::TempDir dir;
  _tsConfigData record;
  record.m_httpData.m_dataDirectory = dir.Path().c_str();
  SE::CSE_EngineContext contexts[2];
  for (SE::CSE_EngineContext& c : contexts) {
    EXPECT_FALSE(c.IsRunning());
    SE::ISE_RuvuvIvizud* player = reinterpret_cast<SE::ISE_RuvuvIvizud*>(1);
    EXPECT_EQ(c.CreatePlayer(&player), SE::SE_PLAYER_OK);  // not running: no player, no failure
    EXPECT_EQ(player, nullptr);
  }
  ASSERT_EQ(contexts[0].Initialize(record), SE::SE_PLAYER_OK);
  ASSERT_EQ(contexts[1].Initialize(record), SE::SE_PLAYER_OK);
  EXPECT_TRUE(contexts[0].IsRunning());
  EXPECT_TRUE(contexts[1].IsRunning());
  EXPECT_FALSE(SE::SE_Engine::SE_IsRunning());
  EXPECT_TRUE(contexts[0].HasHttpServerManager());
  EXPECT_TRUE(contexts[1].HasHttpServerManager());
  EXPECT_FALSE(CSE_HttpServerManager::SE_Exists());

  gMade = 0;
  SE::CEngineController::SE_SetPlayerFactory(&RecordingFactory);
  for (SE::CSE_EngineContext& c : contexts) {
    SE::ISE_RuvuvIvizud* player = nullptr;
    EXPECT_EQ(c.CreatePlayer(&player), SE::SE_PLAYER_FAIL);  // the factory made none
  }
  SE::CEngineController::SE_SetPlayerFactory(nullptr);
  ASSERT_EQ(gMade, 2);
  EXPECT_EQ(gContexts[0], &contexts[0]);
  EXPECT_EQ(gContexts[1], &contexts[1]);
  ASSERT_NE(gMailBoxes[0], nullptr);
  EXPECT_NE(gMailBoxes[0], gMailBoxes[1]);

  // Ending one leaves the other running.
  contexts[0].Uninitialize();
  EXPECT_FALSE(contexts[0].IsRunning());
  EXPECT_TRUE(contexts[1].IsRunning());
  EXPECT_FALSE(contexts[0].HasHttpServerManager());
  contexts[1].Uninitialize();
  EXPECT_FALSE(contexts[1].IsRunning());
  EXPECT_FALSE(contexts[1].HasHttpServerManager());
}

}  // namespace
