// Shared pieces of the HTTP layer's tests: a recording listener, the HTTP fake peer and a fixture that
// starts the layer on a per-test cache directory.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HTTP/Http.h"
#include "OSAL/Sys.h"
#include "PeerProcess.h"
#include "UAL/Settings.h"
#include "support/ProgramHttpSlot.h"
#include "support/TempDir.h"

namespace SE_HttpTest {

// The current UTC time moved by minutes.
inline _SSE_Time NowPlus(int minutes) {
  time_t t = time(nullptr) + minutes * 60;
  struct tm g;
  gmtime_r(&t, &g);
  _SSE_Time out;
  out.year = g.tm_year + 1900;
  out.month = g.tm_mon + 1;
  out.day = g.tm_mday;
  out.hour = g.tm_hour;
  out.minute = g.tm_min;
  out.second = g.tm_sec;
  return out;
}

using namespace SE_HTTP;

constexpr auto kWait = std::chrono::seconds(30);

// What one listener saw, in order: "R" (response), "D" (data), "C" (complete).
struct Seen {
  std::string order;
  std::string body;
  std::vector<uint32_t> pieces;  // lengths of the OnHttpData calls
  SE::SE_Result result = 0;
  int completions = 0;
  int status = 0;              // from the response's status line (last one), 0 without a response
  std::string contentEncoding;
  std::string cachePath;       // SE_HttpGetCachePath during OnHttpResponse, when it answers
  SE::SE_Result cachePathResult = 0;
};

// Records every callback, per request, and lets a test wait for completions. Nothing is called with the
// record's lock held: the response is read before it is taken, and a test's action runs after it is let go,
// so an action may wait for a lock of the test's own while the test reads the record under that lock.
class RecordingListener : public ISE_HttpListener {
 public:
  void OnHttpResponse(void* context, ISE_HttpRequest* request, ISE_HttpResponse* response) override {
    CSE_UAL_Desc8 v;
    const bool hasStatus = response->SE_HttpGetKeyValue(CSE_UAL_Desc8(""), v, 1) == SE_HTTP_OK;
    CSE_UAL_Desc8 enc;
    const bool hasEncoding = response->SE_HttpGetContentEncoding(enc) == SE_HTTP_OK && enc.Data();
    CSE_UAL_Desc8 path;
    const SE::SE_Result pathResult = response->SE_HttpGetCachePath(path);
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_context = context;
      Seen& s = m_seen[request];
      s.order += "R";
      if (hasStatus) s.status = v.SE_Atoi();
      if (hasEncoding) s.contentEncoding = enc.Data();
      s.cachePathResult = pathResult;
      if (path.Data()) s.cachePath = path.Data();
    }
    if (onResponse) onResponse(request, response);
  }
  void OnHttpData(void*, ISE_HttpRequest* request, const uint8_t* data, uint32_t len) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      Seen& s = m_seen[request];
      if (s.order.empty() || s.order.back() != 'D') s.order += "D";
      s.body.append(reinterpret_cast<const char*>(data), len);
      s.pieces.push_back(len);
    }
    if (onData) onData(request);
  }
  void OnHttpComplete(void*, ISE_HttpRequest* request, SE::SE_Result result) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      Seen& s = m_seen[request];
      s.order += "C";
      s.result = result;
      ++s.completions;
      ++m_total;
      m_completionOrder.push_back(request);
    }
    if (onComplete) onComplete(request, result);
    m_cv.notify_all();
  }

  // Waits until count completions in all have been seen; false when the bound runs out.
  bool WaitCompletions(int count, std::chrono::milliseconds bound = kWait) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, bound, [&] { return m_total >= count; });
  }
  // Forgets what was recorded for r (a new request may reuse a released one's address).
  void Begin(ISE_HttpRequest* r) {
    std::lock_guard<std::mutex> g(m_lock);
    m_seen.erase(r);
  }
  Seen Get(ISE_HttpRequest* r) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_seen[r];
  }
  int Total() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_total;
  }
  std::vector<ISE_HttpRequest*> CompletionOrder() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_completionOrder;
  }
  void* Context() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_context;
  }

  // Optional actions run inside the callbacks (set before sending).
  std::function<void(ISE_HttpRequest*, ISE_HttpResponse*)> onResponse;
  std::function<void(ISE_HttpRequest*)> onData;
  std::function<void(ISE_HttpRequest*, SE::SE_Result)> onComplete;

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::map<ISE_HttpRequest*, Seen> m_seen;
  int m_total = 0;
  std::vector<ISE_HttpRequest*> m_completionOrder;
  void* m_context = nullptr;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening, held for the test's life.
class RefusingPort {
 public:
  RefusingPort() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
    m_port = ntohs(a.sin_port);
  }
  ~RefusingPort() { close(m_fd); }
  int Port() const { return m_port; }

 private:
  int m_fd;
  int m_port = 0;
};

// Polls cond until it holds or the bound runs out.
template <class F>
bool Eventually(F cond, std::chrono::milliseconds bound = kWait) {
  auto end = std::chrono::steady_clock::now() + bound;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline bool Ok(const std::string& reply) { return reply.find("\"ok\":true") != std::string::npos; }

// Starts the HTTP layer of a slot with a fresh cache directory, and the HTTP fake; every test gets its own.
// The slot is the program's (SE_Test::ProgramHttpSlot()) unless a fixture above the engine layer names the
// one its code under test uses.
class HttpFixture : public ::testing::Test {
 protected:
  explicit HttpFixture(SE_HttpManagerSlot& http = SE_Test::ProgramHttpSlot()) : m_http(http) {}

  void SetUp() override {
    StartLayer();
    StartFake();
  }
  void TearDown() override {
    ISE_HttpManager::SE_HttpUninitialize(m_http);
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpCaFile);
  }

  void StartLayer(uint32_t cacheBound = 0x200000) {
    SE_InitHTTPData data;
    data.m_dataDir = CSE_UAL_Desc8(m_dir.Path().c_str());
    data.m_cacheBound = cacheBound;
    data.m_userAgent = "test-client/1.2";
    ASSERT_EQ(ISE_HttpManager::SE_HttpInitialize(m_http, data), SE_HTTP_OK);
  }

  void StartFake(bool tls = false) {
    std::vector<std::string> args;
    if (tls) args.push_back("--tls");
    ASSERT_TRUE(m_fake.Start("httpfake.py", args)) << m_fake.Error();
  }

  // Adds a route; reply is the JSON text of one reply spec.
  void Route(const std::string& path, const std::string& reply, const std::string& method = "") {
    std::string cmd = R"({"cmd":"route","path":")" + path + R"(","reply":)" + reply;
    if (!method.empty()) cmd += R"(,"method":")" + method + "\"";
    cmd += "}";
    ASSERT_TRUE(Ok(m_fake.Control(cmd))) << cmd;
  }
  // The fake's record of the requests whose path starts with path (the reply line as JSON text).
  std::string Requests(const std::string& path) {
    return m_fake.Control(R"({"cmd":"requests","path":")" + path + R"("})");
  }
  // The number of recorded requests for path.
  int RequestCount(const std::string& path) {
    std::string r = Requests(path);
    int n = 0;
    for (size_t p = r.find("\"seq\":"); p != std::string::npos; p = r.find("\"seq\":", p + 1)) ++n;
    return n;
  }

  std::string Base(int port = 0) { return "http://127.0.0.1:" + std::to_string(port ? port : m_fake.Port()); }

  // A connection to host with the recording listener.
  ISE_HttpConnection* Connect(const std::string& host, uint8_t kind = 0) {
    return ISE_HttpManager::SE_HttpCreateConnection(m_http, kind, &m_listener, &m_listener, CSE_UAL_Desc8(host.c_str()),
                                                    -1, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2, SE_AuthHTTPData());
  }

  // Creates and sends one request; the caller releases it.
  ISE_HttpRequest* Send(ISE_HttpConnection* c, const std::string& path, EHttpRequestType type = SE_HTTP_GET,
                        int32_t totalMs = 20000, uint8_t cacheable = 0, const _SSE_Time* expiry = nullptr) {
    CSE_UAL_Desc8 name(path.c_str());
    ISE_HttpRequest* r = c->SE_HttpCreateRequest(&name, type, cacheable, expiry);
    EXPECT_NE(r, nullptr);
    if (r) {
      m_listener.Begin(r);
      EXPECT_EQ(c->SE_HttpSendRequest(r, totalMs, 10000), SE_HTTP_OK);
    }
    return r;
  }

  SE_HttpManagerSlot& m_http;  // where the layer the fixture starts lives
  SE_Test::TempDir m_dir;
  SE_Test::PeerProcess m_fake;
  RecordingListener m_listener;
};

// Holds a connection and closes and releases it at the end of a test.
struct ConnHolder {
  explicit ConnHolder(ISE_HttpConnection* c) : conn(c) {}
  ~ConnHolder() {
    if (conn) {
      conn->SE_Close();
      conn->ReleaseRef();
    }
  }
  ISE_HttpConnection* operator->() const { return conn; }
  ISE_HttpConnection* conn;
};

// Holds a request reference.
using ReqRef = SE_Ref<ISE_HttpRequest>;

}  // namespace SE_HttpTest
