// The engine entry: nested initialisation, the HTTP layer's start-up record as a real HTTP peer sees it,
// the host-resolution switch, the controller's player factory, and no engine thread left behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Base/PlayerResults.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/EngineController.h"
#include "HTTP/HttpTestSupport.h"
#include "HttpServer/HttpServerImpl.h"

namespace {

using SE_HttpTest::ConnHolder;
using SE_HttpTest::RecordingListener;
using SE_HttpTest::ReqRef;

size_t ThreadCount() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

_tsConfigData Record(const char* dir, const char* clientId, const char* version) {
  _tsConfigData r;
  r.m_httpData.m_dataDirectory = dir;
  r.m_httpData.m_size = 10240;
  r.m_configServiceData.m_clientId = clientId;
  r.m_configServiceData.m_appVersion = version;
  r.m_configServiceData.m_deviceId = "0123456789abcdef0123456789abcdef";
  r.m_flag = 1;
  return r;
}

TEST(EngineEntry, NestedInitialisationAndNoThreadLeftBehind) {
  SE_Test::TempDir dir;
  // A thread started and ended first: a sanitizer that keeps a helper thread of its own from the first
  // thread a program starts has it running before the count below.
  std::thread([] {}).join();
  const size_t before = ThreadCount();
  EXPECT_FALSE(SE::SE_Engine::SE_IsRunning());
  EXPECT_EQ(SE::SE_Engine::SE_SetHttpHostResolutionStatus(0), SE::SE_PLAYER_FAIL);  // no HTTP layer yet

  ASSERT_EQ(SE::SE_Engine::SE_Initialize(Record(dir.Path().c_str(), "tpm-iphone", "1.0")), SE::SE_PLAYER_OK);
  ASSERT_EQ(SE::SE_Engine::SE_Initialize(Record("", "other", "2.0")), SE::SE_PLAYER_OK);
  EXPECT_TRUE(SE::CSE_EngineContext::Default().HasHttpServerManager());
  SE::SE_Engine::SE_Uninitialize();
  EXPECT_TRUE(SE::SE_Engine::SE_IsRunning());
  EXPECT_TRUE(SE::CSE_EngineContext::Default().HasHttpServerManager());
  EXPECT_EQ(SE::SE_Engine::SE_SetHttpHostResolutionStatus(0), SE::SE_PLAYER_OK);
  uint8_t status = 9;
  EXPECT_EQ(SE_HTTP::ISE_HttpManager::SE_GetHttpHostResolutionStatus(SE::CSE_EngineContext::Default().HttpManagerSlot(), status), SE_HTTP::SE_HTTP_OK);
  EXPECT_EQ(status, 0);

  SE::SE_Engine::SE_Uninitialize();
  EXPECT_FALSE(SE::SE_Engine::SE_IsRunning());
  EXPECT_FALSE(SE::CSE_EngineContext::Default().HasHttpServerManager());
  EXPECT_EQ(SE::SE_Engine::SE_SetHttpHostResolutionStatus(1), SE::SE_PLAYER_FAIL);
  bool back = false;
  for (int i = 0; i < 2000 && !back; ++i) {
    back = ThreadCount() <= before;
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(back) << ThreadCount() << " threads, " << before << " before";
  SE::SE_Engine::SE_Uninitialize();  // one too many: nothing happens
}

// Another user's handle on the HTTP object manager (a media object's, a server connection's) may outlive
// the last uninitialisation: the manager goes with that handle, and the next initialisation gets a new one
// instead of the one that went.
TEST(EngineEntry, AHandleOnTheObjectManagerOutlivesTheEntry) {
  SE_Test::TempDir dir;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(SE::SE_Engine::SE_Initialize(Record(dir.Path().c_str(), "tpm-iphone", "1.0")), SE::SE_PLAYER_OK);
    SE_Ref<ISE_HttpObjectManager> handle = SE_Ref<ISE_HttpObjectManager>::Adopt(
        ISE_HttpObjectManager::GetHandle(SE::CSE_EngineContext::Default().HttpServerManagerSlot()));
    ASSERT_TRUE(handle);
    SE::SE_Engine::SE_Uninitialize();
    EXPECT_TRUE(SE::CSE_EngineContext::Default().HasHttpServerManager());
    handle.Reset();
    EXPECT_FALSE(SE::CSE_EngineContext::Default().HasHttpServerManager());
  }
  // Held across two initialisations: the first uninitialisation keeps the entry's reference.
  ASSERT_EQ(SE::SE_Engine::SE_Initialize(Record(dir.Path().c_str(), "tpm-iphone", "1.0")), SE::SE_PLAYER_OK);
  SE_Ref<ISE_HttpObjectManager> handle = SE_Ref<ISE_HttpObjectManager>::Adopt(
      ISE_HttpObjectManager::GetHandle(SE::CSE_EngineContext::Default().HttpServerManagerSlot()));
  ASSERT_EQ(SE::SE_Engine::SE_Initialize(Record(dir.Path().c_str(), "tpm-iphone", "1.0")), SE::SE_PLAYER_OK);
  SE::SE_Engine::SE_Uninitialize();
  handle.Reset();
  EXPECT_TRUE(SE::CSE_EngineContext::Default().HasHttpServerManager());
  EXPECT_TRUE(SE::SE_Engine::SE_IsRunning());
  SE::SE_Engine::SE_Uninitialize();
  EXPECT_FALSE(SE::CSE_EngineContext::Default().HasHttpServerManager());
  EXPECT_FALSE(SE::SE_Engine::SE_IsRunning());
}

TEST(EngineEntry, TheUserAgentReachesThePeer) {
  struct Case {
    const char* clientId;
    const char* version;
    const char* agent;
  };
  const Case cases[] = {{"tpm-iphone", "3.1.4", "tpm-iphone/3.1.4"}, {"", "9.9", "tpm-iphone"}, {"other", "", "other/"}};
  SE_Test::PeerProcess fake;
  ASSERT_TRUE(fake.Start("httpfake.py")) << fake.Error();
  ASSERT_TRUE(SE_HttpTest::Ok(fake.Control(R"({"cmd":"route","path":"/ua","reply":{"status":200,"body":"ok"}})")));
  const std::string base = "http://127.0.0.1:" + std::to_string(fake.Port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    SE_Test::TempDir dir;
    ASSERT_EQ(SE::SE_Engine::SE_Initialize(Record(dir.Path().c_str(), c.clientId, c.version)), SE::SE_PLAYER_OK);
    {
      RecordingListener listener;
      ConnHolder conn(SE_HTTP::ISE_HttpManager::SE_HttpCreateConnection(SE::CSE_EngineContext::Default().HttpManagerSlot(),
          0, &listener, nullptr, CSE_UAL_Desc8(base.c_str()), -1, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2,
          SE_HTTP::SE_AuthHTTPData()));
      ASSERT_NE(conn.conn, nullptr);
      CSE_UAL_Desc8 path("ua");
      ReqRef r = ReqRef::Adopt(conn->SE_HttpCreateRequest(&path, SE_HTTP::SE_HTTP_GET, 0, nullptr));
      ASSERT_TRUE(r);
      ASSERT_EQ(conn->SE_HttpSendRequest(r.Get(), 20000, 10000), SE_HTTP::SE_HTTP_OK);
      ASSERT_TRUE(listener.WaitCompletions(1));
      EXPECT_EQ(listener.Get(r.Get()).result, SE_HTTP::SE_HTTP_OK);
    }
    std::string log = fake.Control(R"({"cmd":"requests","path":"/ua"})");
    EXPECT_NE(log.find(std::string(R"(["User-Agent",")") + c.agent + "\"]"), std::string::npos) << log;
    ASSERT_TRUE(SE_HttpTest::Ok(fake.Control(R"({"cmd":"clear_requests"})")));
    SE::SE_Engine::SE_Uninitialize();
  }
}

SE::ISE_MailBox* gFactoryMailBox = nullptr;
_tsConfigData gFactoryRecord;
SE::CSE_EngineContext* gFactoryContext = nullptr;
SE::SE_Result FailingFactory(SE::ISE_MailBox* box, const _tsConfigData& record, SE::CSE_EngineContext& context,
                             SE::ISE_RuvuvIvizud** out) {
  gFactoryMailBox = box;
  gFactoryRecord = record;
  gFactoryContext = &context;
  *out = nullptr;
  return SE::SE_PLAYER_OK;  // success without a player is still a failure to the caller
}

TEST(EngineController, PlayersComeFromTheContextsFactory) {
  SE::CSE_EngineContext context;
  SE::ISE_EngineController* c = SE::CEngineController::CreateEngineController(context.ControllerSlot(), context);
  ASSERT_NE(c, nullptr);
  // The one controller of the context, no reference added.
  EXPECT_EQ(SE::CEngineController::CreateEngineController(context.ControllerSlot(), context), c);
  SE::ISE_RuvuvIvizud* player = nullptr;
  EXPECT_EQ(c->CreatePlayer(&player), SE::SE_PLAYER_FAIL);  // no mailbox yet

  _tsConfigData record = Record("/data", "tpm-iphone", "5.0");
  record.m_proxy.m_host = CSE_UAL_Desc16("127.0.0.1");
  record.m_proxy.m_port = 3128;
  ASSERT_EQ(c->Initialize(record), SE::SE_PLAYER_OK);
  EXPECT_EQ(c->Initialize(_tsConfigData()), SE::SE_PLAYER_OK);  // already initialised: the first record stays
  EXPECT_EQ(c->CreatePlayer(&player), SE::SE_PLAYER_FAIL);  // no factory set on the context

  context.SetPlayerFactory(&FailingFactory);
  EXPECT_EQ(c->CreatePlayer(&player), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(player, nullptr);
  auto* impl = dynamic_cast<SE::CEngineController*>(c);
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(gFactoryMailBox, impl->SE_GetMailBox());
  EXPECT_EQ(gFactoryContext, &context);  // the controller hands over its own context
  EXPECT_EQ(gFactoryRecord.m_configServiceData.m_appVersion, "5.0");
  EXPECT_EQ(gFactoryRecord.m_proxy.m_port, 3128u);
  EXPECT_EQ(gFactoryRecord.m_flag, 0);  // the user interface's own byte is not copied
  c->ReleaseRef();
  EXPECT_FALSE(context.ControllerSlot().Exists());
}

// Many first callers at once get the one controller: exactly one of them made it (it holds the only
// reference), and after its release the next caller makes a new one.
TEST(EngineController, FirstCallersAtOnceShareOneController) {
  constexpr int kThreads = 16;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<SE::ISE_EngineController*> got(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        ready++;
        while (!go.load()) std::this_thread::yield();
        got[i] = SE::ISE_EngineController::CreateEngineController();
      });
    while (ready.load() < kThreads) std::this_thread::yield();
    go = true;
    for (std::thread& t : threads) t.join();
    ASSERT_NE(got[0], nullptr);
    for (SE::ISE_EngineController* c : got) EXPECT_EQ(c, got[0]);
    EXPECT_EQ(got[0]->SE_RefCount(), 1);
    got[0]->ReleaseRef();
  }
}

}  // namespace
