// The configuration service against the HTTP fake on 127.0.0.1, with its cache file in a per-test folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Config/ConfigResults.h"
#include "Config/ConfigService.h"
#include "Config/ConfigServiceImpl.h"
#include "HTTP/Http.h"
#include "PeerProcess.h"
#include "support/DescText.h"
#include "support/FileLimit.h"
#include "support/HttpLayer.h"
#include "support/LoopbackPort.h"
#include "support/ProgramHttpSlot.h"
#include "support/TempDir.h"

namespace {

using Call = std::pair<int, int>;  // (operation, error)
constexpr auto kWait = std::chrono::seconds(40);
constexpr const char* kBasePath = "configservices/rest/v2/configuration";
constexpr const char* kConfigPrefix = "/configservices/rest/v2/configuration/";

using SE_Test::Quote;
using SE_Test::Str;

// A configuration document of version v in which "connection"/"bolt-enabled" has the content bolt.
std::string Doc(const std::string& v, const std::string& bolt) {
  return R"({"config":{"version":")" + v + R"(","set":[{"name":"connection","r":[{"name":"bolt-enabled","content":")" +
         bolt +
         R"(","type":"string"},{"name":"relay-request","content":"http://relay.invalid/sms/{finderId}/start.json","type":"get"}]},)"
         R"({"name":"streaming-compatibility","r":{"name":"min-firmware-birch","content":"2.0.0","type":"string","legacy-box":"1"}},)"
         R"({"name":"applehttp","r":[{"name":"us-birch-client-caps-videofps","content":"25","5510":"30"},{"name":"client-caps-videofps","content":"12"}]}]}})";
}

// A document as Doc with a large extra set, for writes that must not fit under a small file-size limit.
std::string BigDoc(const std::string& v, const std::string& bolt) {
  std::string d = Doc(v, bolt);
  const std::string pad = R"({"name":"padding","r":{"name":"fill","content":")" + std::string(12000, 'p') + R"("}},)";
  return d.insert(d.find(R"({"name":"streaming-compatibility")"), pad);
}

using SE_Test::ClosedPort;

class Notifier : public ISE_ConfigDownloadNotifier {
 public:
  void OnConfigReqComplete(const _CONFIGOPCODE_E_& op, const _CONFIGERRORCODE_E_& error) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.emplace_back(op, error);
    m_threads.push_back(std::this_thread::get_id());
    m_cv.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, kWait, [&] { return m_calls.size() >= n; });
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }
  std::thread::id Thread(size_t i) {
    std::lock_guard<std::mutex> g(m_lock);
    return i < m_threads.size() ? m_threads[i] : std::thread::id();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Call> m_calls;
  std::vector<std::thread::id> m_threads;
};

// This program's configuration service slot (the layer keeps none of its own; an engine context holds one
// above it). Never destroyed: a service let go may still end on its connection's thread after a test.
SE_ConfigServiceSlot& ConfigSlot() {
  static SE_ConfigServiceSlot* const slot = new SE_ConfigServiceSlot;
  return *slot;
}

// The service of ConfigSlot() over the HTTP layer the fixture starts, with one reference for the caller.
SE::SE_Result GetConfigInstance(ISE_ConfigServiceEx** out) {
  return CSE_ConfigService::SE_GetConfigInstance(ConfigSlot(), SE_Test::ProgramHttpSlot(), out);
}

class ConfigServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_httpLayer.Start(m_dir.Path()), SE_HTTP::SE_HTTP_OK);
    ASSERT_TRUE(m_fake.Start("httpfake.py")) << m_fake.Error();
    m_server = "http://127.0.0.1:" + std::to_string(m_fake.Port());
  }
  void TearDown() override {
    m_svc.Reset();
    m_httpLayer.Stop();
  }

  ISE_ConfigServiceEx* Service() {
    if (!m_svc) {
      ISE_ConfigServiceEx* s = nullptr;
      EXPECT_EQ(GetConfigInstance(&s), SE_CONFIG_OK);
      m_svc.Attach(s);
    }
    return m_svc.Get();
  }
  // Releases the service and waits until it is gone; its destructor closes the connection, so every
  // callback has ended afterwards. A message of the service's own context (a redirect being handled) may
  // hold it a moment after its last notification.
  void Release() {
    m_svc.Reset();
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      ISE_ConfigServiceEx* s = nullptr;
      ASSERT_EQ(GetConfigInstance(&s), SE_CONFIG_OK);
      bool fresh = s->SE_GetConfigSetCount() == 0;
      for (int op = 0; op < 4; ++op) {
        uint32_t code = 0;
        uint8_t flag = 0;
        s->SE_GetStatus(static_cast<_CONFIGOPCODE_E_>(op), code, flag);
        fresh = fresh && code == 0;
      }
      s->ReleaseRef();
      if (fresh) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the configuration service was not released";
  }

  SE::SE_Result Init(Notifier* n, uint8_t download, const std::string& server = "", const std::string& device = "dev1",
                     const std::string& dir = "") {
    return Service()->InitConfigs(CSE_UAL_Desc8((dir.empty() ? m_dir.Path() : dir).c_str()),
                                  CSE_UAL_Desc8((server.empty() ? m_server : server).c_str()), kBasePath,
                                  "tpm-iphone", "1.0", n, device.c_str(), download);
  }

  std::string CacheFile(const std::string& dir = "") {
    return (dir.empty() ? m_dir.Path() : dir) + "/" + CSE_ConfigService::kCacheFileName;
  }
  void WriteCache(const std::string& bytes, const std::string& dir = "") {
    std::ofstream(CacheFile(dir), std::ios::binary) << bytes;
  }
  std::string ReadCache(const std::string& dir = "") {
    std::ifstream in(CacheFile(dir), std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void Control(const std::string& cmd) {
    std::string reply = m_fake.Control(cmd);
    ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << cmd << " -> " << reply;
  }
  // The fake serves body on the configuration path with the given status.
  void Serve(const std::string& body, int status = 200) {
    Control(R"({"cmd":"config_set","body":)" + Quote(body) + R"(,"status":)" + std::to_string(status) + "}");
  }
  void RouteConfig(const std::string& reply, int times = 0) {
    Control(R"({"cmd":"route","path":")" + std::string(kConfigPrefix) + R"(","match":"prefix","reply":)" + reply +
            (times ? ",\"times\":" + std::to_string(times) : std::string()) + "}");
  }
  int RequestCount(const std::string& prefix) {
    std::string r = m_fake.Control(R"({"cmd":"requests","path":")" + prefix + R"("})");
    int n = 0;
    for (size_t p = r.find("\"seq\":"); p != std::string::npos; p = r.find("\"seq\":", p + 1)) ++n;
    return n;
  }

  // Waits (bounded) until operation op has the status code.
  bool WaitForStatus(int op, uint32_t code) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (Status(op).first != code) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::pair<uint32_t, uint8_t> Status(int op) {
    uint32_t code = 0;
    uint8_t flag = 0;
    EXPECT_EQ(Service()->SE_GetStatus(static_cast<_CONFIGOPCODE_E_>(op), code, flag), 0);
    return {code, flag};
  }
  std::string Resource(const char* set, const char* res, const char* attr = "content") {
    CSE_UAL_Desc8 out("<default>");
    Service()->SE_GetResource(set, res, attr, out);
    return Str(out);
  }

  SE_Test::TempDir m_dir;
  SE_Test::HttpLayer m_httpLayer{SE_Test::ProgramHttpSlot()};
  SE_Test::PeerProcess m_fake;
  std::string m_server;
  SE_Ref<ISE_ConfigServiceEx> m_svc;
};

// (cache present / absent / other version) x (download same / changed / 404 / refused).
TEST_F(ConfigServiceTest, NotifierSequences) {
  enum Cache { kSame, kNone, kOther };
  enum Download { kOk, kChanged, k404, kRefused };
  const struct {
    Cache cache;
    Download download;
    std::vector<Call> calls;
    bool firstInsideInit;                   // the first call came inside InitConfigs
    std::pair<uint32_t, uint8_t> status0, status1;
    const char* bolt;                       // "connection"/"bolt-enabled" afterwards
  } cases[] = {
      {kSame, kOk, {{0, 1}, {1, 1}}, true, {2, 0}, {5, 0}, "1"},
      {kSame, kChanged, {{0, 1}, {1, 1}, {1, 4}}, true, {2, 0}, {5, 1}, "1"},  // takes effect at the next load
      {kSame, k404, {{0, 1}, {1, 2}}, true, {2, 0}, {6, 0}, "1"},
      {kSame, kRefused, {{0, 1}, {1, 2}}, true, {2, 0}, {6, 0}, "1"},
      {kNone, kOk, {{0, 1}}, false, {2, 0}, {0, 0}, "1"},
      {kNone, kChanged, {{0, 1}}, false, {2, 0}, {0, 0}, "2"},
      {kNone, k404, {{0, 2}}, false, {3, 0}, {0, 0}, "<default>"},
      {kNone, kRefused, {{0, 2}}, false, {3, 0}, {0, 0}, "<default>"},
      {kOther, kOk, {{0, 1}}, false, {2, 0}, {0, 0}, "1"},
      {kOther, kChanged, {{0, 1}}, false, {2, 0}, {0, 0}, "2"},
      {kOther, k404, {{0, 1}}, false, {2, 0}, {0, 0}, "9"},  // offline: the cache of another version
      {kOther, kRefused, {{0, 1}}, false, {2, 0}, {0, 0}, "9"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(index));
    SE_Test::TempDir dir;
    const std::string cached = c.cache == kSame ? Doc("1.0", "1") : Doc("0.9", "9");
    if (c.cache != kNone) WriteCache(cached, dir.Path());
    Serve(c.download == kChanged ? Doc("1.0", "2") : Doc("1.0", "1"), c.download == k404 ? 404 : 200);
    const std::string server = c.download == kRefused ? "http://127.0.0.1:" + std::to_string(ClosedPort()) : m_server;

    Notifier n;
    const SE::SE_Result r = Init(&n, 1, server, "dev1", dir.Path());
    // Even a refused connection is reported later, on the HTTP connection's thread.
    EXPECT_EQ(r, SE_CONFIG_OK);
    ASSERT_TRUE(n.WaitFor(c.calls.size()));
    // A cache load is reported inside InitConfigs, on the caller's thread; download results are not.
    EXPECT_EQ(n.Thread(0) == std::this_thread::get_id(), c.firstInsideInit);
    for (size_t i = 1; i < c.calls.size(); ++i) EXPECT_NE(n.Thread(i), std::this_thread::get_id());
    EXPECT_EQ(Status(0), c.status0);
    EXPECT_EQ(Status(1), c.status1);
    EXPECT_EQ(Resource("connection", "bolt-enabled"), c.bolt);
    Release();  // every callback has ended
    EXPECT_EQ(n.Calls(), c.calls);
    // The cache file holds the last good reply.
    if (c.download == kOk || c.download == kChanged)
      EXPECT_EQ(ReadCache(dir.Path()), c.download == kChanged ? Doc("1.0", "2") : Doc("1.0", "1"));
    else
      EXPECT_EQ(ReadCache(dir.Path()), c.cache == kNone ? "<missing>" : cached);
    ++index;
  }
}

TEST_F(ConfigServiceTest, RequestPathIsBuiltFromThePieces) {
  Serve(Doc("1.0", "1"));
  for (const char* device : {"dev1", ""}) {
    std::filesystem::remove(CacheFile());  // so that the download is what notifies
    Notifier n;
    ASSERT_EQ(Init(&n, 1, "", device), SE_CONFIG_OK);
    ASSERT_TRUE(n.WaitFor(1));
    Release();
  }
  std::string r = m_fake.Control(R"({"cmd":"requests","path":"/configservices"})");
  EXPECT_NE(r.find(R"("target":"/configservices/rest/v2/configuration/product/tpm-iphone/version/1.0/device/dev1.json")"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find(R"("target":"/configservices/rest/v2/configuration/product/tpm-iphone/version/1.0.json")"),
            std::string::npos)
      << r;
}

// Product, version and device each stay one path segment, whatever they hold.
TEST_F(ConfigServiceTest, RequestPathPiecesAreEncodedAsSegments) {
  Serve(Doc("1.0", "1"));
  const struct {
    const char* device;
    const char* target;
  } cases[] = {
      {"a/b", "/device/a%2fb.json"},
      {"..", "/device/%2e%2e.json"},
      {"x?y#z w", "/device/x%3fy%23z%20w.json"},
      {"id-1.2_3~", "/device/id-1.2_3~.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    Control(R"({"cmd":"clear_requests"})");
    std::filesystem::remove(CacheFile());  // so that the download is what notifies
    Notifier n;
    ASSERT_EQ(Init(&n, 1, "", c.device), SE_CONFIG_OK);
    ASSERT_TRUE(n.WaitFor(1));
    Release();
    std::string r = m_fake.Control(R"({"cmd":"requests","path":"/configservices"})");
    EXPECT_NE(r.find(std::string(R"("target":"/configservices/rest/v2/configuration/product/tpm-iphone/version/1.0)") +
                     c.target + "\""),
              std::string::npos)
        << r;
  }
}

// Notifiers are called with no lock of the service held: one that unregisters itself or starts the next
// download from its callback completes, on the caller's thread (a cache load) and on the connection's.
TEST_F(ConfigServiceTest, NotifiersMayCallBackIntoTheService) {
  class Reentrant : public Notifier {
   public:
    std::function<void()> action;
    void OnConfigReqComplete(const _CONFIGOPCODE_E_& op, const _CONFIGERRORCODE_E_& error) override {
      Notifier::OnConfigReqComplete(op, error);
      if (action) std::exchange(action, nullptr)();
    }
  };
  enum What { kUnregister, kNextDownload };
  const struct {
    const char* name;
    bool cache;  // with a cache the first call comes from inside InitConfigs
    What what;
    std::vector<Call> calls;
  } cases[] = {
      {"unregister from a cache load", true, kUnregister, {{0, 1}}},
      {"unregister from a download result", false, kUnregister, {{0, 1}}},
      // The reload takes the document just stored (2, 1) and downloads behind it (3, 1).
      {"next download from a download result", false, kNextDownload, {{0, 1}, {2, 1}, {3, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(CacheFile());
    if (c.cache) WriteCache(Doc("1.0", "1"));
    Serve(Doc("1.0", "1"));
    Reentrant n;
    ISE_ConfigServiceEx* svc = Service();
    if (c.what == kUnregister)
      n.action = [&] { EXPECT_EQ(svc->SE_UnregisterNotifier(&n), SE_CONFIG_OK); };
    else
      n.action = [&] { EXPECT_EQ(svc->ReInitConfigs(1), SE_CONFIG_OK); };
    ASSERT_EQ(Init(&n, 1), SE_CONFIG_OK);
    ASSERT_TRUE(n.WaitFor(c.calls.size()));
    if (c.what == kUnregister) {
      // Nothing more reaches it: not the download behind a cache load, not a reload.
      ASSERT_TRUE(WaitForStatus(c.cache ? 1 : 0, c.cache ? 5 : 2));
      EXPECT_EQ(Service()->ReInitConfigs(0), SE_CONFIG_OK);
    }
    Release();
    EXPECT_EQ(n.Calls(), c.calls);
  }
}

// A download whose cache write fails half-way (a file-size limit in a child process) keeps the last good
// copy: behind a cached document the download counts as failed; as the first load it is used all the
// same (it is in memory) and only the cache copy is missing.
TEST_F(ConfigServiceTest, FailedCacheWriteKeepsTheLastGoodCopy) {
  const std::string big = BigDoc("1.0", "2");
  ASSERT_GT(big.size(), 8192u);
  const struct {
    const char* name;
    bool cache;
    std::vector<Call> calls;
    const char* bolt;
  } cases[] = {
      {"refresh behind the cache", true, {{0, 1}, {1, 2}}, "1"},
      {"first load", false, {{0, 1}}, "2"},
  };
  // Every limited run first, each in a child forked while this process runs no service thread (a fork
  // while one holds a lock would leave the child waiting on it for good); then the same downloads without
  // the limit, here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(CacheFile());
    if (c.cache) WriteCache(Doc("1.0", "1"));
    Serve(big);
    int code = SE_Test::RunWithFileSizeLimit(4096, [&] {
      Notifier n;
      if (Init(&n, 1) != SE_CONFIG_OK || !n.WaitFor(c.calls.size())) return 2;
      const bool ok = n.Calls() == c.calls && Resource("connection", "bolt-enabled") == c.bolt;
      // Gone before the child ends: its destructor ends the connection's thread, which a message of the
      // service's own context may keep alive a moment after the last notification.
      Release();
      if (HasFailure()) return 3;
      return ok ? 0 : 1;
    });
    if (code == 120) GTEST_SKIP() << "the file-size limit cannot be set here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadCache(), c.cache ? Doc("1.0", "1") : "<missing>");
  }
  // Without the limit the same download is stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(CacheFile());
    if (c.cache) WriteCache(Doc("1.0", "1"));
    Serve(big);
    Notifier n;
    ASSERT_EQ(Init(&n, 1), SE_CONFIG_OK);
    ASSERT_TRUE(n.WaitFor(c.calls.size()));
    Release();
    EXPECT_EQ(ReadCache(), big);
  }
}

TEST_F(ConfigServiceTest, InitialisedServiceRegistersTheNotifierAndAnswersAlreadyInitialised) {
  WriteCache(Doc("1.0", "1"));
  Notifier first, second;
  ASSERT_EQ(Init(&first, 0), SE_CONFIG_OK);  // cache only: (0, 1) at once
  EXPECT_EQ(first.Calls(), (std::vector<Call>{{0, 1}}));
  EXPECT_TRUE(Service()->IsInitialized());

  EXPECT_EQ(Init(&second, 0), SE_CONFIG_ALREADY_INITIALISED);
  EXPECT_EQ(Init(&second, 0), SE_CONFIG_ALREADY_INITIALISED);  // registered twice now
  EXPECT_TRUE(second.Calls().empty());

  // A reload reaches every registration.
  EXPECT_EQ(Service()->ReInitConfigs(0), SE_CONFIG_OK);
  EXPECT_EQ(first.Calls(), (std::vector<Call>{{0, 1}, {2, 1}}));
  EXPECT_EQ(second.Calls(), (std::vector<Call>{{2, 1}, {2, 1}}));
  EXPECT_EQ(Status(2), (std::pair<uint32_t, uint8_t>{2, 0}));

  // Unregistering removes one registration at a time.
  EXPECT_EQ(Service()->SE_UnregisterNotifier(&second), SE_CONFIG_OK);
  EXPECT_EQ(Service()->SE_UnregisterNotifier(nullptr), SE_CONFIG_FAIL);
  EXPECT_EQ(Service()->ReInitConfigs(0), SE_CONFIG_OK);
  EXPECT_EQ(second.Calls().size(), 3u);
  EXPECT_EQ(Service()->SE_UnregisterNotifier(&second), SE_CONFIG_OK);
  EXPECT_EQ(Service()->SE_UnregisterNotifier(&second), 0);
}

TEST_F(ConfigServiceTest, NoCacheAndNoDownloadLeavesTheLoadRunning) {
  Notifier n;
  EXPECT_EQ(Init(&n, 0), SE_CONFIG_FAIL);
  EXPECT_TRUE(n.Calls().empty());
  EXPECT_EQ(Status(0), (std::pair<uint32_t, uint8_t>{1, 0}));
  EXPECT_FALSE(Service()->IsInitialized());
  EXPECT_EQ(Init(&n, 1), SE_CONFIG_BUSY);
  EXPECT_EQ(Service()->ReInitConfigs(1), SE_CONFIG_BUSY);
  EXPECT_EQ(RequestCount("/"), 0);
}

TEST_F(ConfigServiceTest, CacheFilesThatCannotBeUsed) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", Doc("1.0", "1").substr(0, 40)},
      {"other version", Doc("1.1", "1")},
      {"not json", "<html>maintenance</html>"},
      {"zero byte inside", std::string("{\"config\":{\"version\":\"1.0\",\0", 28)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteCache(c.bytes);
    Notifier n;
    EXPECT_EQ(Init(&n, 0), SE_CONFIG_FAIL);
    EXPECT_TRUE(n.Calls().empty());
    EXPECT_EQ(Status(0).first, 3u);
    EXPECT_FALSE(Service()->IsInitialized());
    Release();
  }
}

// Documents read from the cache file (synchronously, without a download).
TEST_F(ConfigServiceTest, DocumentGrammar) {
  const struct {
    const char* name;
    std::string doc;
    bool loads;
    std::vector<std::pair<std::string, std::string>> values;  // "set/resource/attribute" -> value
  } cases[] = {
      {"one set object, one resource object",
       R"({"config":{"version":"1.0","set":{"name":"s","r":{"name":"a","content":"x","n":12.50}}}})", true,
       {{"s/a/content", "x"}, {"s/a/n", "12.50"}, {"s/a/missing", ""}}},
      {"escapes kept as written",
       R"({"config":{"version":"1.0","set":{"name":"s","r":{"name":"a","content":"q\"\u00e9\\"}}}})", true,
       {{"s/a/content", R"(q\"\u00e9\\)"}}},
      {"values without text become empty",
       R"({"config":{"version":"1.0","set":{"name":"s","r":{"name":"a","o":{"k":1},"l":[1,2],"t":true,"z":null}}}})",
       true, {{"s/a/o", ""}, {"s/a/l", ""}, {"s/a/t", ""}, {"s/a/z", ""}, {"s/a/name", "a"}}},
      {"set without a name", R"({"config":{"version":"1.0","set":{"r":{"name":"a","content":"x"}}}})", true,
       {{"/a/content", "x"}}},
      {"no config", R"({"configuration":{"version":"1.0","set":{"name":"s","r":{"name":"a"}}}})", false, {}},
      {"no set", R"({"config":{"version":"1.0"}})", false, {}},
      {"set of another kind", R"({"config":{"version":"1.0","set":"s"}})", false, {}},
      {"empty r array", R"({"config":{"version":"1.0","set":{"name":"s","r":[]}}})", false, {}},
      {"empty resource object",
       R"({"config":{"version":"1.0","set":{"name":"s","r":[{"name":"a","content":"x"},{}]}}})", false, {}},
      {"no r", R"({"config":{"version":"1.0","set":{"name":"s"}}})", false, {}},
      {"the last set decides; an earlier rejected set is left out",
       R"({"config":{"version":"1.0","set":[{"name":"bad","r":[]},{"name":"s","r":{"name":"a","content":"x"}}]}})",
       true, {{"s/a/content", "x"}, {"bad/a/content", "<default>"}}},
      {"a rejected last set rejects the document",
       R"({"config":{"version":"1.0","set":[{"name":"s","r":{"name":"a","content":"x"}},{"name":"bad","r":{}}]}})",
       false, {}},
      {"not an object", R"([1,2,3])", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteCache(c.doc);
    Notifier n;
    EXPECT_EQ(Init(&n, 0), c.loads ? SE_CONFIG_OK : SE_CONFIG_FAIL);
    EXPECT_EQ(Service()->IsInitialized(), c.loads);
    for (const auto& [path, want] : c.values) {
      size_t a = path.find('/'), b = path.find('/', a + 1);
      EXPECT_EQ(Resource(path.substr(0, a).c_str(), path.substr(a + 1, b - a - 1).c_str(), path.substr(b + 1).c_str()),
                want)
          << path;
    }
    Release();
  }
}

TEST_F(ConfigServiceTest, SetsAndResourcesOfALoadedDocument) {
  WriteCache(Doc("1.0", "1"));
  Notifier n;
  ASSERT_EQ(Init(&n, 0), SE_CONFIG_OK);
  ISE_ConfigServiceEx* s = Service();
  ASSERT_EQ(s->SE_GetConfigSetCount(), 3u);
  EXPECT_NE((*s)[2u], nullptr);
  EXPECT_EQ((*s)[3u], nullptr);
  SE_Ref<ISE_ConfigSet> set = SE_Ref<ISE_ConfigSet>::Adopt(s->SE_GetconfigSet("connection"));
  ASSERT_TRUE(set);
  EXPECT_EQ(s->SE_GetconfigSet("Connection"), nullptr);
  EXPECT_EQ(set->SE_GetConfigResCount(), 2u);
  SE_Ref<ISE_ConfigRes> res = SE_Ref<ISE_ConfigRes>::Adopt(set->SE_GetRes("relay-request"));
  ASSERT_TRUE(res);
  EXPECT_EQ(Str(res->SE_GetAttribute("type")), "get");
  EXPECT_EQ(Str(res->SE_GetAttribute("TYPE")), "");
  EXPECT_EQ(set->SE_GetRes("nope"), nullptr);

  // A held set survives a reload that replaces the sets.
  WriteCache(Doc("1.0", "7"));
  ASSERT_EQ(s->ReInitConfigs(0), SE_CONFIG_OK);
  EXPECT_EQ(Resource("connection", "bolt-enabled"), "7");
  SE_Ref<ISE_ConfigRes> old = SE_Ref<ISE_ConfigRes>::Adopt(set->SE_GetRes("bolt-enabled"));
  ASSERT_TRUE(old);
  EXPECT_EQ(Str(old->SE_GetAttribute("content")), "1");

  // Interface queries.
  void* out = nullptr;
  EXPECT_EQ(s->SE_GetOtherInterface(6, &out), SE_CONFIG_OK);
  EXPECT_EQ(out, static_cast<ISE_ConfigService*>(s));
  static_cast<ISE_ConfigService*>(out)->ReleaseRef();
  EXPECT_EQ(s->SE_GetOtherInterface(0, &out), SE_CONFIG_OK);
  static_cast<ISE_BaseEx*>(out)->ReleaseRef();
  EXPECT_EQ(s->SE_GetOtherInterface(1, &out), SE_CONFIG_FAIL);
  EXPECT_EQ(s->SE_GetOtherInterface(6, nullptr), SE_CONFIG_FAIL);
  EXPECT_EQ(GetConfigInstance(nullptr), SE_CONFIG_FAIL);
}

TEST_F(ConfigServiceTest, LookupsThroughTheStaticHelpers) {
  ISE_ConfigServiceEx* s = Service();
  // Not initialised: GetResourceInfo leaves the caller's default, GetURLInfo fails.
  CSE_UAL_Desc8 out("mine");
  EXPECT_EQ(ISE_ConfigService::GetResourceInfo(s, "epg", "port", "content", out), SE_CONFIG_OK);
  EXPECT_EQ(Str(out), "mine");
  CSE_UAL_Desc8 host("h"), path("p"), type("t");
  EXPECT_EQ(ISE_ConfigService::GetURLInfo(s, "member", "logout", host, path, type), SE_CONFIG_FAIL);
  EXPECT_EQ(Str(host), "h");
  int32_t num = 5;
  EXPECT_EQ(ISE_ConfigService::GetAppleHttpResValue(s, "birch", "client-caps-videofps", "5510", "us", num), 0);
  EXPECT_EQ(num, 5);

  WriteCache(Doc("1.0", "1"));
  Notifier n;
  ASSERT_EQ(Init(&n, 0), SE_CONFIG_OK);
  out = "mine";
  EXPECT_EQ(ISE_ConfigService::GetResourceInfo(s, "connection", "bolt-enabled", "content", out), SE_CONFIG_OK);
  EXPECT_EQ(Str(out), "1");
  out = "mine";
  EXPECT_EQ(ISE_ConfigService::GetResourceInfo(s, "epg", "port", "content", out), SE_CONFIG_FAIL);  // not in the document
  EXPECT_EQ(Str(out), "mine");
  out = "mine";
  EXPECT_EQ(ISE_ConfigService::GetResourceInfo(s, "streaming-compatibility", "min-firmware-birch", "legacy-box", out),
            SE_CONFIG_OK);
  EXPECT_EQ(Str(out), "1");

  ASSERT_EQ(ISE_ConfigService::GetURLInfo(s, "connection", "relay-request", host, path, type), SE_CONFIG_OK);
  EXPECT_EQ(Str(host), "http://relay.invalid");
  EXPECT_EQ(Str(path), "sms/%s/start.json");
  EXPECT_EQ(Str(type), "get");
  EXPECT_EQ(ISE_ConfigService::GetURLInfo(s, "connection", "nope", host, path, type), SE_CONFIG_FAIL);

  // prefix-first-second, then first-second, then second; the attribute before "content".
  EXPECT_EQ(ISE_ConfigService::GetAppleHttpResValue(s, "birch", "client-caps-videofps", "5510", "us", num), 1);
  EXPECT_EQ(num, 30);
  EXPECT_EQ(ISE_ConfigService::GetAppleHttpResValue(s, "birch", "client-caps-videofps", "other", "us", num), 1);
  EXPECT_EQ(num, 25);
  EXPECT_EQ(ISE_ConfigService::GetAppleHttpResValue(s, "cedar", "client-caps-videofps", "5510", "de", num), 1);
  EXPECT_EQ(num, 12);
  num = 5;
  EXPECT_EQ(ISE_ConfigService::GetAppleHttpResValue(s, "cedar", "client-caps-audio", "5510", "de", num), 0);
  EXPECT_EQ(num, 5);
}

TEST_F(ConfigServiceTest, RedirectFollowedOnceThenDocument) {
  const std::string moved = m_server + "/moved/config.json?x=1";
  Control(R"({"cmd":"route","path":"/moved/config.json","reply":{"body":)" + Quote(Doc("1.0", "3")) + "}}");
  RouteConfig(R"({"status":302,"headers":{"Location":")" + moved + R"("}})", 1);
  Notifier n;
  ASSERT_EQ(Init(&n, 1), SE_CONFIG_OK);
  ASSERT_TRUE(n.WaitFor(1));
  EXPECT_EQ(Resource("connection", "bolt-enabled"), "3");
  Release();
  EXPECT_EQ(n.Calls(), (std::vector<Call>{{0, 1}}));
  EXPECT_EQ(RequestCount(kConfigPrefix), 1);
  EXPECT_EQ(RequestCount("/moved/config.json"), 1);
  EXPECT_EQ(ReadCache(), Doc("1.0", "3"));
}

TEST_F(ConfigServiceTest, RedirectsThatCannotBeFollowedEndOffline) {
  const struct {
    const char* name;
    std::string reply;
    int requests;  // on the configuration path
  } cases[] = {
      {"loop", R"({"status":302,"headers":{"Location":")" + m_server + R"(/configservices/rest/v2/configuration/x"}})",
       1 + static_cast<int>(CSE_ConfigService::kMaxRedirects)},
      {"other scheme", R"({"status":302,"headers":{"Location":"ftp://127.0.0.1/config.json"}})", 1},
      {"relative", R"({"status":302,"headers":{"Location":"/configservices/rest/v2/configuration/y"}})", 1},
      {"no location", R"({"status":302})", 1},
      {"scheme alone", R"({"status":302,"headers":{"Location":"http://"}})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Control(R"({"cmd":"clear_requests"})");
    Control(R"({"cmd":"reset_routes"})");
    RouteConfig(c.reply);
    for (bool cached : {false, true}) {
      SCOPED_TRACE(cached ? "with another version cached" : "without cache");
      std::filesystem::remove(CacheFile());
      if (cached) WriteCache(Doc("0.9", "9"));
      Control(R"({"cmd":"clear_requests"})");
      Notifier n;
      ASSERT_EQ(Init(&n, 1), SE_CONFIG_OK);
      ASSERT_TRUE(n.WaitFor(1));
      Release();
      // Offline: the cached document without its version check, or a failure.
      EXPECT_EQ(n.Calls(), (std::vector<Call>{{0, cached ? 1 : 2}}));
      EXPECT_EQ(RequestCount(kConfigPrefix), c.requests);
    }
  }
}

TEST_F(ConfigServiceTest, BadRepliesNeverReplaceTheCachedDocument) {
  const struct {
    const char* name;
    std::string reply;
  } cases[] = {
      {"garbage", R"({"body":"<html>oops</html>"})"},
      {"json without config", R"({"body":"{\"other\":1}"})"},
      {"empty body", R"({"body":""})"},
      {"huge", R"({"body_repeat":{"text":"0123456789abcdef","count":300000}})"},
      {"truncated", R"({"body":)" + Quote(Doc("1.0", "5")) + R"(,"cut":30})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Control(R"({"cmd":"reset_routes"})");
    RouteConfig(c.reply);
    // A refresh behind the cached document fails and the file stays as it was.
    WriteCache(Doc("1.0", "1"));
    Notifier n;
    ASSERT_EQ(Init(&n, 1), SE_CONFIG_OK);
    ASSERT_TRUE(n.WaitFor(2));
    EXPECT_EQ(Status(1), (std::pair<uint32_t, uint8_t>{6, 0}));
    Release();
    EXPECT_EQ(n.Calls(), (std::vector<Call>{{0, 1}, {1, 2}}));
    EXPECT_EQ(ReadCache(), Doc("1.0", "1"));
    // Without a cache nothing is written and the load fails.
    std::filesystem::remove(CacheFile());
    Notifier m;
    ASSERT_EQ(Init(&m, 1), SE_CONFIG_OK);
    ASSERT_TRUE(m.WaitFor(1));
    Release();
    EXPECT_EQ(m.Calls(), (std::vector<Call>{{0, 2}}));
    EXPECT_EQ(ReadCache(), "<missing>");
  }
}

TEST_F(ConfigServiceTest, ReloadUsesOperationsTwoAndThree) {
  WriteCache(Doc("1.0", "1"));
  Serve(Doc("1.0", "2"));
  Notifier n;
  ASSERT_EQ(Init(&n, 0), SE_CONFIG_OK);
  ASSERT_EQ(Service()->ReInitConfigs(1), SE_CONFIG_OK);  // (2, 1) at once from the cache
  ASSERT_TRUE(n.WaitFor(4));
  EXPECT_EQ(Status(3), (std::pair<uint32_t, uint8_t>{5, 1}));
  EXPECT_EQ(Resource("connection", "bolt-enabled"), "1");
  // The next load takes the downloaded document.
  ASSERT_EQ(Service()->ReInitConfigs(0), SE_CONFIG_OK);
  EXPECT_EQ(Resource("connection", "bolt-enabled"), "2");
  Release();
  EXPECT_EQ(n.Calls(), (std::vector<Call>{{0, 1}, {2, 1}, {3, 1}, {3, 4}, {2, 1}}));
}

TEST_F(ConfigServiceTest, PurgeDeletesTheCacheFileOnlyWithBitZero) {
  WriteCache(Doc("1.0", "1"));
  Notifier n;
  ASSERT_EQ(Init(&n, 0), SE_CONFIG_OK);
  EXPECT_EQ(Service()->SE_PurgeCachedData(6), SE_CONFIG_FAIL);
  EXPECT_NE(ReadCache(), "<missing>");
  EXPECT_EQ(Service()->SE_PurgeCachedData(7), SE_CONFIG_OK);
  EXPECT_EQ(ReadCache(), "<missing>");
  EXPECT_EQ(Service()->SE_PurgeCachedData(1), SE_CONFIG_FAIL);
  EXPECT_EQ(Resource("connection", "bolt-enabled"), "1");  // the sets in memory stay
}

TEST_F(ConfigServiceTest, SlowDownloadCanBeAbandonedByReleasingTheService) {
  RouteConfig(R"({"body":)" + Quote(Doc("1.0", "1")) + R"(,"delay_ms":3000})");
  Notifier n;
  ASSERT_EQ(Init(&n, 1), SE_CONFIG_OK);
  Control(R"({"cmd":"wait_requests","count":1,"path":"/configservices","timeout_ms":20000})");
  Release();  // closes the connection without waiting for the reply
  EXPECT_TRUE(n.Calls().empty());
  // The next service starts afresh.
  Notifier m;
  EXPECT_EQ(Init(&m, 0), SE_CONFIG_FAIL);
  EXPECT_EQ(Status(0), (std::pair<uint32_t, uint8_t>{1, 0}));
}

TEST_F(ConfigServiceTest, SlowDownloadStillCompletes) {
  RouteConfig(R"({"body":)" + Quote(Doc("1.0", "4")) + R"(,"delay_ms":500,"trickle":{"bytes":64,"delay_ms":5}})");
  Notifier n;
  ASSERT_EQ(Init(&n, 1), SE_CONFIG_OK);
  ASSERT_TRUE(n.WaitFor(1));
  EXPECT_EQ(n.Calls(), (std::vector<Call>{{0, 1}}));
  EXPECT_EQ(Resource("connection", "bolt-enabled"), "4");
}

TEST_F(ConfigServiceTest, ReadersRunWhileDocumentsAreReloaded) {
  WriteCache(Doc("1.0", "1"));
  Notifier n;
  ASSERT_EQ(Init(&n, 0), SE_CONFIG_OK);
  ISE_ConfigServiceEx* s = Service();
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < 5000 && !stop.load(); ++i) {
        CSE_UAL_Desc8 out("d");
        if (ISE_ConfigService::GetResourceInfo(s, "connection", "bolt-enabled", "content", out) != SE_CONFIG_OK ||
            (out != "1" && out != "2"))
          ++bad;
        SE_Ref<ISE_ConfigSet> set = SE_Ref<ISE_ConfigSet>::Adopt(s->SE_GetconfigSet("connection"));
        if (!set || set->SE_GetConfigResCount() != 2) ++bad;
      }
    });
  for (int i = 0; i < 50; ++i) {
    WriteCache(Doc("1.0", i % 2 ? "1" : "2"));
    EXPECT_EQ(s->ReInitConfigs(0), SE_CONFIG_OK);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(ConfigServiceTest, OneServicePerProcess) {
  ISE_ConfigServiceEx* a = Service();
  std::vector<ISE_ConfigServiceEx*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&got, i] { GetConfigInstance(&got[i]); });
  for (auto& t : threads) t.join();
  for (ISE_ConfigServiceEx* g : got) {
    EXPECT_EQ(g, a);
    if (g) g->ReleaseRef();
  }
}

}  // namespace
