// Engine contexts: two in one process, each with services of its own (configuration services loaded from
// real HTTP peers with different documents, HTTP server managers serving different owners on different
// loopback ports, controllers with their own engine threads, HTTP layers with their own connections and
// switches), and the default context untouched by them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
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
#include "HTTP/JsonHttpRequestManager.h"
#include "HTTP/HttpTestSupport.h"
#include "HttpServer/HttpServerImpl.h"
#include "HttpServer/HttpServerResults.h"
#include "Logger/CacheLogIndex.h"
#include "Logger/LoggerManager.h"
#include "NAL/NetMgrImpl.h"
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
  SE_Test::HttpLayer layer{SE::CSE_EngineContext::Default().HttpManagerSlot()};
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
      // The service's HTTP worker holds it across each call, so its end may come a moment later on that
      // worker; the context must not go before it has.
      EXPECT_TRUE(SE_HttpTest::Eventually([&] { return !contexts[i].HasConfigService(); }));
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
    EXPECT_FALSE(SE::CSE_EngineContext::Default().HasHttpServerManager());  // the default context's was never made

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
  EXPECT_FALSE(SE::CSE_EngineContext::Default().HasHttpServerManager());
}

// Waits (bounded) until slot is empty: a logger manager may end on its own context thread a moment after
// its last reference goes (and give back its use of the HTTP layer there).
template <class Slot>
bool SlotEmpty(Slot& slot) {
  for (int i = 0; i < 2000 && slot.Exists(); ++i) std::this_thread::sleep_for(5ms);
  return !slot.Exists();
}

// The socket layer is each context's own: a context's HTTP server manager starts it in its context's slot,
// so the two contexts' servers run on two socket managers (two network threads), and the default context's
// slot is left as it was. The first context's stop ends its socket manager only: the second context's server
// keeps answering bursts, on a connection made before that stop and on one made after it.
TEST(EngineContext, TwoContextsHaveTheirOwnSocketLayers) {
  SE::CSE_EngineContext contexts[2];
  const bool defaultHadOne = SE::CSE_EngineContext::Default().NetMgrSlot().Exists();
  const char* bodies[2] = {"first context", "second context"};
  SE_Ref<CSE_HttpServerManager> managers[2];
  SE_Ref<FixedOwner> owners[2];
  uint16_t ports[2] = {};
  auto stop = [&](int i) {
    if (!managers[i]) return;
    if (ports[i]) managers[i]->StopHttpServer(ports[i]);
    managers[i]->UnRegisterOwner("ctx");
    managers[i].Reset();
  };
  for (int i = 0; i < 2; ++i) {
    managers[i] = SE_Ref<CSE_HttpServerManager>::Adopt(contexts[i].GetHttpServerManager());
    ASSERT_TRUE(managers[i]);
    owners[i] = FixedOwner::Make(bodies[i]);
    ASSERT_EQ(managers[i]->RegisterOwner("ctx", owners[i].Get()), 0);
    ports[i] = StartOnFreePort(managers[i].Get());
    ASSERT_NE(ports[i], 0);
  }
  SE_NAL::CSE_NAL_NetMgr* const nets[2] = {contexts[0].NetMgrSlot().Peek(), contexts[1].NetMgrSlot().Peek()};
  EXPECT_NE(nets[0], nullptr);
  EXPECT_NE(nets[1], nullptr);
  EXPECT_NE(nets[0], nets[1]);
  if (nets[0] && nets[1]) EXPECT_NE(nets[0]->SE_GetWakeUpPort(), nets[1]->SE_GetWakeUpPort());
  EXPECT_EQ(SE::CSE_EngineContext::Default().NetMgrSlot().Exists(), defaultHadOne);

  // A pipelined burst of requests on fd, answered in full by the second context's owner.
  constexpr int kBurst = 16;
  auto burst = [&](int fd) {
    std::string requests;
    std::string expected;
    for (int k = 0; k < kBurst; ++k) {
      requests += "GET /ctx/x HTTP/1.1\r\nHost: h\r\n\r\n";
      expected += Reply(bodies[1]);
    }
    return SE_NalTest::SendAll(fd, requests.data(), requests.size()) &&
           SE_NalTest::RecvExact(fd, expected.size(), kWait) == expected;
  };
  const int kept = SE_NalTest::PlainConnect(ports[1]);
  ASSERT_GE(kept, 0);
  EXPECT_TRUE(burst(kept));

  stop(0);
  EXPECT_TRUE(ServerManagerGone(contexts[0]));
  EXPECT_TRUE(SlotEmpty(contexts[0].NetMgrSlot())) << "the first context's socket manager outlived its users";
  EXPECT_EQ(contexts[1].NetMgrSlot().Peek(), nets[1]);

  EXPECT_TRUE(burst(kept)) << "a connection of the second context died with the first context's socket layer";
  const int fresh = SE_NalTest::PlainConnect(ports[1]);
  EXPECT_GE(fresh, 0);
  if (fresh >= 0) {
    EXPECT_TRUE(burst(fresh));
    close(fresh);
  }
  close(kept);
  stop(1);
  EXPECT_TRUE(ServerManagerGone(contexts[1]));
  EXPECT_TRUE(SlotEmpty(contexts[1].NetMgrSlot()));
  EXPECT_EQ(SE::CSE_EngineContext::Default().NetMgrSlot().Exists(), defaultHadOne);
}

// Each context has a logger manager of its own, and so does the default one, which the analytics entry
// without a slot reaches. The first context's manager going (and its HTTP layer with it) leaves the second's
// logging: a field logger it makes afterwards writes its record and lists it in the second's index.
TEST(EngineContext, TwoContextsHaveTheirOwnLoggerManagers) {
  SE_Test::TempDir dirs[3];
  SE::CSE_EngineContext contexts[2];
  SE_Logger::SE_LoggerManagerSlot& defaultLoggers = SE::CSE_EngineContext::Default().LoggerManagerSlot();
  {
    SE_Ref<SE_Logger::ISE_LoggerManager> managers[2];
    SE_Ref<ISE_LogAnalytics> analytics[2];
    for (int i = 0; i < 2; ++i) {
      SE_Logger::_LOGGER_MGR_CFG_X config;
      config.m_directory = dirs[i].Path().c_str();
      ASSERT_EQ(SE_Logger::ISE_LoggerManager::SE_GetLoggerManager(
                    contexts[i].LoggerManagerSlot(), contexts[i].HttpManagerSlot(), managers[i].Out(), config),
                SE_Logger::SE_LOGGER_OK);
      // The analytics field set made for a context finds its loggers' manager there.
      ASSERT_EQ(ISE_LogAnalytics::SE_GetLogAnalyticsInterface(analytics[i].Out(), contexts[i].LoggerManagerSlot(),
                                                              contexts[i].HttpManagerSlot()),
                SE::SE_PLAYER_OK);
      analytics[i]->Initialize(nullptr, CSE_UAL_Desc8(dirs[i].Path().c_str()));
      EXPECT_GE(managers[i]->SE_RefCount(), 2);
    }
    EXPECT_NE(managers[0].Get(), managers[1].Get());
    EXPECT_FALSE(defaultLoggers.Exists());  // never made
    // Each manager started its own context's HTTP layer.
    EXPECT_TRUE(contexts[0].HttpManagerSlot().Exists());
    EXPECT_TRUE(contexts[1].HttpManagerSlot().Exists());
    EXPECT_NE(contexts[0].HttpManagerSlot().Peek(), contexts[1].HttpManagerSlot().Peek());

    // The entry without a slot makes its manager in the default context's slot, not in either context's.
    {
      SE_Ref<ISE_LogAnalytics> fallback;
      ASSERT_EQ(ISE_LogAnalytics::SE_GetLogAnalyticsInterface(fallback.Out()), SE::SE_PLAYER_OK);
      fallback->Initialize(nullptr, CSE_UAL_Desc8(dirs[2].Path().c_str()));
      SE_Logger::CSE_LoggerManager* made = defaultLoggers.Peek();
      EXPECT_NE(made, nullptr);
      EXPECT_NE(made, contexts[0].LoggerManagerSlot().Peek());
      EXPECT_NE(made, contexts[1].LoggerManagerSlot().Peek());
      fallback->UnInitialize();
    }
    EXPECT_TRUE(SlotEmpty(defaultLoggers));

    analytics[0]->UnInitialize();
    analytics[0].Reset();
    managers[0].Reset();
    EXPECT_TRUE(SlotEmpty(contexts[0].LoggerManagerSlot()));
    EXPECT_TRUE(SlotEmpty(contexts[0].HttpManagerSlot()));
    EXPECT_EQ(contexts[1].LoggerManagerSlot().Peek(), managers[1].Get());

    SE_Logger::_LOGGER_CFG_X loggerConfig;
    loggerConfig.m_directory = dirs[1].Path().c_str();
    loggerConfig.m_server = "http://127.0.0.1:9";  // never contacted: nothing is sent
    loggerConfig.m_path = "after";
    SE_Ref<SE_Logger::ISE_Logger> logger;
    ASSERT_EQ(managers[1]->SE_GetLogger(logger.Out(), loggerConfig), SE_Logger::SE_LOGGER_OK);
    EXPECT_PRED1(SE::SE_Succeeded, logger->SE_LogField(CSE_UAL_Desc8("k"), CSE_SMValue(CSE_UAL_Desc8("v")), 0));
    std::string index = SE_Test::ReadWholeFile(dirs[1].File(SE_Logger::CSE_CacheLogIndex::kIndexFileName));
    EXPECT_NE(index.find(",after,"), std::string::npos) << index;
    bool written = false;
    for (const auto& e : std::filesystem::directory_iterator(dirs[1].Path()))
      written = written || SE_Test::ReadWholeFile(e.path().string()) == "k=v&";
    EXPECT_TRUE(written) << "the second context's logger wrote no record";
    logger.Reset();

    analytics[1]->UnInitialize();
    analytics[1].Reset();
    managers[1].Reset();
  }
  for (SE::CSE_EngineContext& c : contexts) EXPECT_TRUE(SlotEmpty(c.LoggerManagerSlot()));
  for (SE::CSE_EngineContext& c : contexts) EXPECT_TRUE(SlotEmpty(c.HttpManagerSlot()));
}

// What one recording factory was last given, and how often it was called.
struct FactoryCalls {
  int made = 0;
  SE::ISE_MailBox* mailbox = nullptr;
  SE::CSE_EngineContext* context = nullptr;
};
FactoryCalls gCalls[2];
// Factory N: records what it was given in gCalls[N] and makes no player.
template <int N>
SE::SE_Result RecordingFactory(SE::ISE_MailBox* box, const _tsConfigData&, SE::CSE_EngineContext& context,
                               SE::ISE_RuvuvIvizud** out) {
  ++gCalls[N].made;
  gCalls[N].mailbox = box;
  gCalls[N].context = &context;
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
  EXPECT_FALSE(SE::CSE_EngineContext::Default().HasHttpServerManager());

  // A running context with no factory set makes no player.
  gCalls[0] = gCalls[1] = FactoryCalls();
  for (SE::CSE_EngineContext& c : contexts) {
    SE::ISE_RuvuvIvizud* player = nullptr;
    EXPECT_EQ(c.CreatePlayer(&player), SE::SE_PLAYER_FAIL);
    EXPECT_EQ(player, nullptr);
  }
  // Each context makes its players with its own factory, never with the other's.
  contexts[0].SetPlayerFactory(&RecordingFactory<0>);
  contexts[1].SetPlayerFactory(&RecordingFactory<1>);
  const struct {
    int context;
    int made[2];  // the calls of each factory after this one
  } asks[] = {{0, {1, 0}}, {1, {1, 1}}, {1, {1, 2}}, {0, {2, 2}}};
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.context);
    SE::ISE_RuvuvIvizud* player = nullptr;
    EXPECT_EQ(contexts[ask.context].CreatePlayer(&player), SE::SE_PLAYER_FAIL);  // the factory made none
    EXPECT_EQ(gCalls[0].made, ask.made[0]);
    EXPECT_EQ(gCalls[1].made, ask.made[1]);
    EXPECT_EQ(gCalls[ask.context].context, &contexts[ask.context]);
  }
  ASSERT_NE(gCalls[0].mailbox, nullptr);
  EXPECT_NE(gCalls[0].mailbox, gCalls[1].mailbox);
  EXPECT_EQ(SE::CSE_EngineContext::Default().PlayerFactory(), nullptr);

  // Ending one leaves the other running.
  contexts[0].Uninitialize();
  EXPECT_FALSE(contexts[0].IsRunning());
  EXPECT_TRUE(contexts[1].IsRunning());
  EXPECT_FALSE(contexts[0].HasHttpServerManager());
  contexts[1].Uninitialize();
  EXPECT_FALSE(contexts[1].IsRunning());
  EXPECT_FALSE(contexts[1].HasHttpServerManager());
}

// ---- each context's own HTTP layer ----

using SE_HTTP::ISE_HttpConnection;
using SE_HTTP::ISE_HttpManager;
using SE_HTTP::ISE_HttpRequest;
using SE_HTTP::SE_HttpManagerSlot;

// A connection of slot's HTTP layer to host, reporting to listener; empty when the layer refuses.
SE_Ref<ISE_HttpConnection> ConnectOn(SE_HttpManagerSlot& slot, SE_HttpTest::RecordingListener& listener,
                                     const std::string& host) {
  return SE_Ref<ISE_HttpConnection>::Adopt(ISE_HttpManager::SE_HttpCreateConnection(
      slot, 0, &listener, nullptr, CSE_UAL_Desc8(host.c_str()), -1, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2,
      SE_HTTP::SE_AuthHTTPData()));
}

// Creates and sends a GET of path on connection; empty when either step fails.
SE_Ref<ISE_HttpRequest> Get(ISE_HttpConnection* connection, const std::string& path) {
  const CSE_UAL_Desc8 name(path.c_str());
  SE_Ref<ISE_HttpRequest> r =
      SE_Ref<ISE_HttpRequest>::Adopt(connection->SE_HttpCreateRequest(&name, SE_HTTP::SE_HTTP_GET, 0, nullptr));
  if (!r || connection->SE_HttpSendRequest(r.Get(), 20000, 10000) != SE_HTTP::SE_HTTP_OK) return {};
  return r;
}

_tsConfigData RecordFor(const SE_Test::TempDir& dir) {
  _tsConfigData record;
  record.m_httpData.m_dataDirectory = dir.Path().c_str();
  return record;
}

TEST(EngineContext, TwoContextsHaveTheirOwnHttpLayers) {
  SE_Test::PeerProcess fake;
  ASSERT_TRUE(fake.Start("httpfake.py")) << fake.Error();
  const std::string host = "http://127.0.0.1:" + std::to_string(fake.Port());
  // Every reply trickles out a few bytes at a time; "/held" sends its head and first piece, then waits.
  const std::string routes[] = {
      R"({"cmd":"route","path":"/a","match":"prefix","reply":{"status":200,"body":"alpha-reply",)"
      R"("trickle":{"bytes":5,"delay_ms":1}}})",
      R"({"cmd":"route","path":"/b","match":"prefix","reply":{"status":200,"body":"beta-reply",)"
      R"("trickle":{"bytes":3,"delay_ms":1}}})",
      R"({"cmd":"route","path":"/held","reply":{"status":200,"chunked":true,"split_at":[4],)"
      R"("rest_hold":"other-stops","body":"held-to-the-end"}})"};
  for (const std::string& route : routes) ASSERT_TRUE(SE_HttpTest::Ok(fake.Control(route))) << route;

  SE_Test::TempDir dirs[2];
  SE::CSE_EngineContext contexts[2];
  SE_HTTP::CSE_HttpManager* const defaultManager = SE::CSE_EngineContext::Default().HttpManagerSlot().Peek();
  SE_HttpTest::RecordingListener listeners[2];

  // One context up, the other not yet: a request on the first is served, the second has no layer at all.
  ASSERT_EQ(contexts[0].Initialize(RecordFor(dirs[0])), SE::SE_PLAYER_OK);
  EXPECT_TRUE(contexts[0].HttpManagerSlot().Exists());
  EXPECT_FALSE(contexts[1].HttpManagerSlot().Exists());
  uint8_t status = 7;
  EXPECT_EQ(ISE_HttpManager::SE_GetHttpHostResolutionStatus(contexts[1].HttpManagerSlot(), status),
            SE_HTTP::SE_HTTP_FAIL);
  EXPECT_FALSE(ConnectOn(contexts[1].HttpManagerSlot(), listeners[1], host));
  {
    SE_Ref<ISE_HttpConnection> c = ConnectOn(contexts[0].HttpManagerSlot(), listeners[0], host);
    ASSERT_TRUE(c);
    SE_Ref<ISE_HttpRequest> r = Get(c.Get(), "a/first");
    ASSERT_TRUE(r);
    ASSERT_TRUE(listeners[0].WaitCompletions(1));
    const SE_HttpTest::Seen seen = listeners[0].Get(r.Get());
    EXPECT_EQ(seen.result, SE_HTTP::SE_HTTP_OK);
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(seen.body, "alpha-reply");
    c->SE_Close();
  }

  // Both up: two managers, each with its own host-resolution switch.
  ASSERT_EQ(contexts[1].Initialize(RecordFor(dirs[1])), SE::SE_PLAYER_OK);
  ASSERT_TRUE(contexts[1].HttpManagerSlot().Exists());
  EXPECT_NE(contexts[0].HttpManagerSlot().Peek(), contexts[1].HttpManagerSlot().Peek());
  ASSERT_EQ(ISE_HttpManager::SE_SetHttpHostResolutionStatus(contexts[0].HttpManagerSlot(), 0), SE_HTTP::SE_HTTP_OK);
  ASSERT_EQ(ISE_HttpManager::SE_GetHttpHostResolutionStatus(contexts[1].HttpManagerSlot(), status),
            SE_HTTP::SE_HTTP_OK);
  EXPECT_EQ(status, 1);
  // A host name is looked up only where the switch is on.
  const std::string named = "http://localhost:" + std::to_string(fake.Port());
  const struct {
    int context;
    SE::SE_Result result;
  } lookups[] = {{0, SE_HTTP::SE_HTTP_HOST_NOT_RESOLVED}, {1, SE_HTTP::SE_HTTP_OK}};
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.context);
    SE_HttpTest::RecordingListener listener;
    SE_Ref<ISE_HttpConnection> c = ConnectOn(contexts[l.context].HttpManagerSlot(), listener, named);
    ASSERT_TRUE(c);
    SE_Ref<ISE_HttpRequest> r = Get(c.Get(), "b/named");
    ASSERT_TRUE(r);
    ASSERT_TRUE(listener.WaitCompletions(1));
    EXPECT_EQ(listener.Get(r.Get()).result, l.result);
    c->SE_Close();
  }
  ASSERT_EQ(ISE_HttpManager::SE_SetHttpHostResolutionStatus(contexts[0].HttpManagerSlot(), 1), SE_HTTP::SE_HTTP_OK);

  // A burst on both at once, and a request of the second held mid-body while the first context's last user
  // stops its layer: the first's layer goes, the second's request carries on to its end.
  constexpr int kBurst = 6;
  SE_HttpTest::RecordingListener burst[2];
  SE_Ref<ISE_HttpConnection> connections[2][2];
  std::vector<SE_Ref<ISE_HttpRequest>> sent[2];
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 2; ++k) {
      connections[i][k] = ConnectOn(contexts[i].HttpManagerSlot(), burst[i], host);
      ASSERT_TRUE(connections[i][k]);
    }
    for (int n = 0; n < kBurst; ++n) {
      sent[i].push_back(Get(connections[i][n % 2].Get(), (i == 0 ? "a/" : "b/") + std::to_string(n)));
      ASSERT_TRUE(sent[i].back());
    }
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(burst[i].WaitCompletions(kBurst));
    for (const SE_Ref<ISE_HttpRequest>& r : sent[i]) {
      const SE_HttpTest::Seen seen = burst[i].Get(r.Get());
      EXPECT_EQ(seen.result, SE_HTTP::SE_HTTP_OK);
      EXPECT_EQ(seen.body, i == 0 ? "alpha-reply" : "beta-reply");
    }
  }
  for (int i = 0; i < 2; ++i) {
    sent[i].clear();
    for (SE_Ref<ISE_HttpConnection>& c : connections[i]) c->SE_Close();
  }
  SE_Ref<ISE_HttpConnection> held = ConnectOn(contexts[1].HttpManagerSlot(), listeners[1], host);
  ASSERT_TRUE(held);
  SE_Ref<ISE_HttpRequest> heldRequest = Get(held.Get(), "held");
  ASSERT_TRUE(heldRequest);
  ASSERT_TRUE(SE_HttpTest::Eventually([&] { return listeners[1].Get(heldRequest.Get()).body == "held"; }));

  for (int i = 0; i < 2; ++i)
    for (SE_Ref<ISE_HttpConnection>& c : connections[i]) c.Reset();
  contexts[0].Uninitialize();
  EXPECT_FALSE(contexts[0].HttpManagerSlot().Exists());
  EXPECT_FALSE(ConnectOn(contexts[0].HttpManagerSlot(), listeners[0], host));
  EXPECT_TRUE(contexts[1].HttpManagerSlot().Exists());
  EXPECT_EQ(listeners[1].Total(), 0);  // the held request is still under way

  ASSERT_TRUE(SE_HttpTest::Ok(fake.Control(R"({"cmd":"release","name":"other-stops"})")));
  ASSERT_TRUE(listeners[1].WaitCompletions(1));
  const SE_HttpTest::Seen seen = listeners[1].Get(heldRequest.Get());
  EXPECT_EQ(seen.result, SE_HTTP::SE_HTTP_OK);
  EXPECT_EQ(seen.body, "held-to-the-end");
  held->SE_Close();
  heldRequest.Reset();
  held.Reset();
  contexts[1].Uninitialize();
  EXPECT_FALSE(contexts[1].HttpManagerSlot().Exists());
  // Neither context touched the default context's layer.
  EXPECT_EQ(SE::CSE_EngineContext::Default().HttpManagerSlot().Peek(), defaultManager);
}

// The users that live in a context start that context's HTTP layer, not the default one, and give their
// use back to it.
TEST(EngineContext, ServicesOfAContextUseItsHttpLayer) {
  SE_Test::TempDir dir;
  SE_HTTP::CSE_HttpManager* const defaultManager = SE::CSE_EngineContext::Default().HttpManagerSlot().Peek();
  const struct {
    const char* name;
    std::function<SE_Ref<ISE_Base>(SE::CSE_EngineContext&)> start;
  } users[] = {
      {"configuration service",
       [](SE::CSE_EngineContext& c) {
         ISE_ConfigServiceEx* s = nullptr;
         EXPECT_EQ(c.GetConfigService(&s), SE_CONFIG_OK);
         return SE_Ref<ISE_Base>::Adopt(s);
       }},
      {"logger manager",
       [&dir](SE::CSE_EngineContext& c) {
         SE_Logger::_LOGGER_MGR_CFG_X config;
         config.m_directory = dir.Path().c_str();
         SE_Logger::ISE_LoggerManager* m = nullptr;
         EXPECT_EQ(SE_Logger::ISE_LoggerManager::SE_GetLoggerManager(c.LoggerManagerSlot(), c.HttpManagerSlot(), &m,
                                                                       config),
                   SE_Logger::SE_LOGGER_OK);
         return SE_Ref<ISE_Base>::Adopt(m);
       }},
      {"web-service client",
       [](SE::CSE_EngineContext& c) {
         return SE_Ref<ISE_Base>::Adopt(SE_HTTP_CLIENT::ISE_HttpClientMgr::GetInstance(c.HttpManagerSlot()));
       }},
  };
  for (const auto& user : users) {
    SCOPED_TRACE(user.name);
    SE::CSE_EngineContext context;
    SE_Ref<ISE_Base> made = user.start(context);
    ASSERT_TRUE(made);
    EXPECT_TRUE(context.HttpManagerSlot().Exists());
    EXPECT_EQ(SE::CSE_EngineContext::Default().HttpManagerSlot().Peek(), defaultManager);
    made.Reset();
    // The logger manager goes on its own thread: the context outlives it.
    EXPECT_TRUE(SlotEmpty(context.LoggerManagerSlot()));
    EXPECT_TRUE(SlotEmpty(context.HttpManagerSlot()));
  }
}

// An Uninitialize without an Initialize to match gives back no use of the context's HTTP layer: another
// user's use stays, and so does the layer.
TEST(EngineContext, UnmatchedUninitializeLeavesAnotherUsersHttpLayer) {
  SE_Test::TempDir dir;
  SE::CSE_EngineContext context;
  SE_HTTP::SE_InitHTTPData data;
  data.m_dataDir = dir.Path().c_str();
  ASSERT_EQ(ISE_HttpManager::SE_HttpInitialize(context.HttpManagerSlot(), data), SE_HTTP::SE_HTTP_OK);
  context.Uninitialize();
  context.Uninitialize();
  EXPECT_TRUE(context.HttpManagerSlot().Exists());
  // A matched pair still gives back exactly its own use.
  ASSERT_EQ(context.Initialize(RecordFor(dir)), SE::SE_PLAYER_OK);
  context.Uninitialize();
  EXPECT_TRUE(context.HttpManagerSlot().Exists());
  ISE_HttpManager::SE_HttpUninitialize(context.HttpManagerSlot());
  EXPECT_FALSE(context.HttpManagerSlot().Exists());
}

}  // namespace
