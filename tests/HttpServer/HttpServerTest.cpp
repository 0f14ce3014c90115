// The local HTTP server on 127.0.0.1 with a test owner, driven by raw socket clients and by libcurl.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <dirent.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "HttpServer/HttpServer.h"
#include "HttpServer/HttpServerImpl.h"
#include "HttpServer/HttpServerResults.h"
#include "NAL/NALResults.h"
#include "NAL/NalTestUtil.h"
#include "NAL/NetMgrImpl.h"
#include "OSAL/Clock.h"
#include "SM/Value.h"
#include "UAL/Settings.h"
#include "support/Wait.h"

using namespace SE_NalTest;

namespace {

// What an owner saw of one request.
struct Seen {
  std::map<int32_t, std::string> text;  // the text properties
  std::optional<std::string> body;
};

// Serves "/<owner>/<path>" with status 200 and the path as the body, written in pieces of three bytes.
// Optionally holds each request until the test lets it go.
class TestOwner final : public ISE_HttpObjectOwner {
 public:
  static TestOwner* Make() {
    auto* o = new TestOwner();
    o->AddRef();
    return o;
  }
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE_HTTPSERVER_FAIL; }

  SE::SE_Result GetObject(ISE_HttpObjectHandler* handler, ISE_SMPropSet* request, const uint8_t*) const override {
    Seen s;
    for (int32_t id = 0; id <= SE_HTTP_REQ_PEER_ADDRESS; ++id) {
      CSE_SMValue v;
      if (request->SE_GetProperty(id, v) < 0) continue;
      if (const CSE_UAL_Desc8* d = v) s.text[id] = std::string(d->Data() ? d->Data() : "", d->Length());
      if (ISE_SMData* data = v.GetData())
        s.body = std::string(reinterpret_cast<const char*>(data->SE_Data()), data->SE_ActualLength());
    }
    std::unique_lock<std::mutex> g(m_mutex);
    m_seen.push_back(s);
    m_cv.notify_all();
    m_cv.wait(g, [&] { return !m_hold; });
    g.unlock();
    std::string body = s.text[SE_HTTP_REQ_OBJECT_PATH];
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    SE::SE_Result r = handler->OnHttpHeader(nullptr, reinterpret_cast<const uint8_t*>(head.data()),
                                           static_cast<uint32_t>(head.size()));
    for (size_t i = 0; i < body.size() && SE::SE_Succeeded(r); i += 3) {
      size_t n = std::min<size_t>(3, body.size() - i);
      r = handler->OnHttpData(nullptr, reinterpret_cast<const uint8_t*>(body.data() + i), static_cast<uint32_t>(n));
    }
    g.lock();
    m_results.push_back(r);
    m_cv.notify_all();
    return SE_HTTPSERVER_OK;
  }

  void Hold(bool hold) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_hold = hold;
    m_cv.notify_all();
  }
  bool WaitSeen(size_t n, std::chrono::milliseconds wait = 10s) {
    std::unique_lock<std::mutex> g(m_mutex);
    return m_cv.wait_for(g, wait, [&] { return m_seen.size() >= n; });
  }
  bool WaitDone(size_t n, std::chrono::milliseconds wait = 10s) {
    std::unique_lock<std::mutex> g(m_mutex);
    return m_cv.wait_for(g, wait, [&] { return m_results.size() >= n; });
  }
  std::vector<Seen> SeenRequests() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_seen;
  }

 private:
  TestOwner() = default;
  ~TestOwner() override = default;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  mutable std::vector<Seen> m_seen;
  mutable std::vector<SE::SE_Result> m_results;
  bool m_hold = false;
};

// The object path of a request ("" when it has none).
std::string RequestPath(ISE_SMPropSet* request) {
  CSE_SMValue v;
  const CSE_UAL_Desc8* d = nullptr;
  if (request->SE_GetProperty(SE_HTTP_REQ_OBJECT_PATH, v) >= 0) d = v;
  return d && d->Data() ? std::string(d->Data(), d->Length()) : "";
}

// Answers by path the way an owner may end a reply: "short" promises 10 bytes, sends 3 and fails (a file
// that could not be read to its end), "nothing" fails without writing, "whole" sends a whole reply and
// fails all the same, "fine" sends a whole reply and succeeds.
class EndingOwner final : public ISE_HttpObjectOwner {
 public:
  static SE_Ref<EndingOwner> Make() {
    auto* o = new EndingOwner();
    o->AddRef();
    return SE_Ref<EndingOwner>::Adopt(o);
  }
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE_HTTPSERVER_FAIL; }
  SE::SE_Result GetObject(ISE_HttpObjectHandler* handler, ISE_SMPropSet* request, const uint8_t*) const override {
    const std::string path = RequestPath(request);
    if (path == "nothing") return SE_HTTPSERVER_FAIL;
    const std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + (path == "short" ? "10" : "3") + "\r\n\r\n";
    handler->OnHttpHeader(nullptr, reinterpret_cast<const uint8_t*>(head.data()), static_cast<uint32_t>(head.size()));
    handler->OnHttpData(nullptr, reinterpret_cast<const uint8_t*>("abc"), 3);
    return path == "fine" ? SE_HTTPSERVER_OK : SE_HTTPSERVER_FAIL;
  }

 private:
  EndingOwner() = default;
  ~EndingOwner() override = default;
};

// Serves "/pieces/FIRST-LAST" as "206 Partial Content" with bytes FIRST..LAST of Body(), written in pieces
// of 67072 bytes as the media owner writes them. It keeps writing after a failed piece, so that a test sees
// every result the handler gives, and returns the last one.
class PieceOwner final : public ISE_HttpObjectOwner {
 public:
  static constexpr uint32_t kPiece = 67072;
  static const std::string& Body() {
    static const std::string body = [] {
      std::string b(4u << 20, '\0');
      for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
      return b;
    }();
    return body;
  }
  static std::string Head(size_t length) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  }
  static SE_Ref<PieceOwner> Make() {
    auto* o = new PieceOwner();
    o->AddRef();
    return SE_Ref<PieceOwner>::Adopt(o);
  }
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE_HTTPSERVER_FAIL; }
  SE::SE_Result GetObject(ISE_HttpObjectHandler* handler, ISE_SMPropSet* request, const uint8_t*) const override {
    const std::string path = RequestPath(request);
    const size_t first = std::stoul(path), last = std::stoul(path.substr(path.find('-') + 1));
    const std::string head = Head(last - first + 1);
    SE::SE_Result r =
        handler->OnHttpHeader(nullptr, reinterpret_cast<const uint8_t*>(head.data()), static_cast<uint32_t>(head.size()));
    Record(r);
    for (size_t at = first; at <= last; at += kPiece) {
      const size_t n = std::min<size_t>(kPiece, last + 1 - at);
      r = handler->OnHttpData(nullptr, reinterpret_cast<const uint8_t*>(Body().data() + at), static_cast<uint32_t>(n));
      Record(r);
    }
    std::lock_guard<std::mutex> g(m_mutex);
    ++m_finished;
    m_cv.notify_all();
    return r;
  }
  // Waits until at least n handler calls have returned, or n requests have been answered.
  bool WaitCalls(size_t n) {
    std::unique_lock<std::mutex> g(m_mutex);
    return m_cv.wait_for(g, 60s, [&] { return m_results.size() >= n; });
  }
  bool WaitFinished(size_t n) {
    std::unique_lock<std::mutex> g(m_mutex);
    return m_cv.wait_for(g, 60s, [&] { return m_finished >= n; });
  }
  size_t Finished() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_finished;
  }
  // Handler calls that have returned since the results were last taken.
  size_t Calls() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_results.size();
  }
  // The handler's results, header first, and forgets them.
  std::vector<SE::SE_Result> TakeResults() {
    std::lock_guard<std::mutex> g(m_mutex);
    return std::exchange(m_results, {});
  }

 private:
  PieceOwner() = default;
  ~PieceOwner() override = default;
  void Record(SE::SE_Result r) const {
    std::lock_guard<std::mutex> g(m_mutex);
    m_results.push_back(r);
    m_cv.notify_all();
  }
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  mutable std::vector<SE::SE_Result> m_results;
  mutable size_t m_finished = 0;
};

// Writes the head and then all of PieceOwner::Body() in one write, far more than the socket buffers hold:
// once that write has begun, the reply waits on its client for as long as the client does not read.
class WholeBodyOwner final : public ISE_HttpObjectOwner {
 public:
  static SE_Ref<WholeBodyOwner> Make() {
    auto* o = new WholeBodyOwner();
    o->AddRef();
    return SE_Ref<WholeBodyOwner>::Adopt(o);
  }
  static std::string Head() {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(PieceOwner::Body().size()) + "\r\n\r\n";
  }
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE_HTTPSERVER_FAIL; }
  SE::SE_Result GetObject(ISE_HttpObjectHandler* handler, ISE_SMPropSet*, const uint8_t*) const override {
    const std::string head = Head();
    SE::SE_Result r =
        handler->OnHttpHeader(nullptr, reinterpret_cast<const uint8_t*>(head.data()), static_cast<uint32_t>(head.size()));
    if (SE::SE_Succeeded(r)) {
      const std::string& body = PieceOwner::Body();
      r = handler->OnHttpData(nullptr, reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
    }
    std::lock_guard<std::mutex> g(m_mutex);
    m_results.push_back(r);
    m_cv.notify_all();
    return r;
  }
  // Waits until n replies have ended; their results, in the order they ended.
  std::vector<SE::SE_Result> WaitResults(size_t n) {
    std::unique_lock<std::mutex> g(m_mutex);
    m_cv.wait_for(g, 60s, [&] { return m_results.size() >= n; });
    return m_results;
  }

 private:
  WholeBodyOwner() = default;
  ~WholeBodyOwner() override = default;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  mutable std::vector<SE::SE_Result> m_results;
};

// True once a byte of WholeBodyOwner's body waits at the client (which has read `read` bytes of the reply
// already); false when none comes within wait.
bool BodyArriving(int fd, size_t read, std::chrono::milliseconds wait = 30s) {
  const size_t head = WholeBodyOwner::Head().size();
  if (read > head) return true;
  const size_t need = head - read + 1;
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    char buf[256];
    const ssize_t k = recv(fd, buf, std::min(need, sizeof buf), MSG_PEEK | MSG_DONTWAIT);
    if (k >= static_cast<ssize_t>(need)) return true;
    if (k == 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // Readable already when part of the head waits: the rest is waited for in short looks.
    poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), k > 0 ? 5 : left.count())));
  }
}

// Reads and drops whatever arrives until the peer has closed (true) or wait has passed (false).
bool ReadToEnd(int fd, std::chrono::milliseconds wait = 20s) {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    const ssize_t k = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return true;
  }
}

std::string Hex(size_t n) {
  char text[32];
  snprintf(text, sizeof text, "%zx", n);
  return text;
}

std::string Response(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
const std::string k404 = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
const std::string k400 = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
const std::string k501 = "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\n\r\n";

class HttpServerTest : public ::testing::Test {
 protected:
  // The test's own socket manager and server manager slots, as an engine context keeps them (declared
  // first: they outlive everything made through them).
  SE_NAL::SE_NetMgrSlot m_net;
  SE_HttpServerManagerSlot m_slot;

  void SetUp() override {
    m_slot.net.store(&m_net);
    m_manager.Attach(ISE_HttpObjectManager::GetHandle(m_slot));
    ASSERT_TRUE(m_manager);
    m_owner = SE_Ref<TestOwner>::Adopt(TestOwner::Make());
    ASSERT_EQ(m_manager->RegisterOwner("vivavid", m_owner.Get()), 0);
    m_port = StartOnFreePort();
    ASSERT_NE(m_port, 0);
  }
  void TearDown() override {
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpServerMaxConnectionsPerClient);
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpServerMaxConnections);
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpServerIdleTimeoutMs);
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpServerSendTimeoutMs);
    m_owner->Hold(false);
    for (int fd : m_fds) close(fd);
    if (m_port) m_manager->StopHttpServer(m_port);
    m_manager->UnRegisterOwner("vivavid");
    m_owner.Reset();
    m_manager.Reset();
    // Connection threads end on their own; the manager goes with the last of them.
    for (int i = 0; i < 1000 && m_slot.Exists(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(m_slot.Exists());
    EXPECT_EQ(m_net.Peek(), nullptr);
  }

  // Starts the server on a port that was free a moment ago and makes sure it answers.
  uint16_t StartOnFreePort() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      uint16_t port = LocalPort(probe);
      close(probe);
      EXPECT_EQ(m_manager->StartHttpServer(port), 0);
      int fd = PlainConnect(port);
      if (fd >= 0) {
        close(fd);
        return port;
      }
      m_manager->StopHttpServer(port);
    }
    return 0;
  }
  int Client() {
    int fd = PlainConnect(m_port);
    EXPECT_GE(fd, 0);
    m_fds.push_back(fd);
    return fd;
  }
  // A client whose end is bound to another loopback address first; with receiveBuffer, its socket's
  // receive buffer is made that small before it connects (a client that holds little of a reply).
  int ConnectFrom(const char* address, int receiveBuffer = 0) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    sockaddr_in sa = Loopback(m_port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(fd);
      return -1;
    }
    m_fds.push_back(fd);
    return fd;
  }
  // Closes a client made by Client or ConnectFrom.
  void Drop(int fd) {
    close(fd);
    m_fds.erase(std::find(m_fds.begin(), m_fds.end(), fd));
  }
  // Starts the server anew, so that settings read when a server is made (the idle time-out's check period)
  // apply.
  void Restart() {
    m_manager->StopHttpServer(m_port);
    m_port = StartOnFreePort();
    ASSERT_NE(m_port, 0);
  }
  static bool SendText(int fd, const std::string& text) { return SendAll(fd, text.data(), text.size()); }
  // Sends a request for path and reads its whole reply.
  bool Served(int fd, const std::string& path, std::chrono::milliseconds wait = 10s) {
    const std::string req = "GET /vivavid/" + path + " HTTP/1.1\r\n\r\n";
    return SendAll(fd, req.data(), req.size()) && RecvExact(fd, Response(path).size(), wait) == Response(path);
  }
  CSE_HttpServerManager* Manager() { return static_cast<CSE_HttpServerManager*>(m_manager.Get()); }
  bool WaitConnections(int32_t n) {
    for (int i = 0; i < 1000; ++i) {
      if (Manager()->SE_GetConnectionCount(m_port) == n) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  SE_Ref<ISE_HttpObjectManager> m_manager;
  SE_Ref<TestOwner> m_owner;
  uint16_t m_port = 0;
  std::vector<int> m_fds;
};

TEST_F(HttpServerTest, RequestReachesTheOwnerWithItsProperties) {
  int fd = Client();
  const std::string req = "GET /vivavid/x/y HTTP/1.1\r\nHost: h\r\nRange: bytes=100-\r\n\r\n";
  ASSERT_TRUE(SendAll(fd, req.data(), req.size()));
  EXPECT_EQ(RecvExact(fd, Response("x/y").size()), Response("x/y"));
  auto seen = m_owner->SeenRequests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text[SE_HTTP_REQ_METHOD], "GET");
  EXPECT_EQ(seen[0].text[SE_HTTP_REQ_OWNER], "vivavid");
  EXPECT_EQ(seen[0].text[SE_HTTP_REQ_OBJECT_PATH], "x/y");
  EXPECT_EQ(seen[0].text[SE_HTTP_REQ_VERSION], "HTTP/1.1");
  EXPECT_EQ(seen[0].text[SE_HTTP_REQ_RANGE], " bytes=100-");
  EXPECT_EQ(seen[0].text[SE_HTTP_REQ_PEER_ADDRESS], "127.0.0.1");
  EXPECT_FALSE(seen[0].body);
}

// Raw requests as any host on the network may send them: the reply, whether the connection stays usable,
// and that another client, connected all along, is served at once.
TEST_F(HttpServerTest, RawRequestsFromHostileClients) {
  struct Case {
    const char* name;
    std::string request;
    std::string reply;
    bool closed;
    std::optional<std::string> body = std::nullopt;  // what the owner got as the last request's body
  };
  const std::string smuggled = "GET /vivavid/smuggled HTTP/1.1\r\n\r\n";
  const std::string a = "GET /vivavid/a HTTP/1.1\r\n\r\n", b = "GET /vivavid/b HTTP/1.1\r\n\r\n";
  const Case cases[] = {
      // Requests the server cannot parse are answered and the connection goes on.
      {"unknown owner", "GET /nobody/x HTTP/1.1\r\n\r\n", k404, false},
      {"owner names are case-sensitive", "GET /VIVAVID/x HTTP/1.1\r\n\r\n", k404, false},
      {"no space after the method", "GET/vivavid/x HTTP/1.1\r\n\r\n", k400, false},
      {"empty path segment", "GET /vivavid//x HTTP/1.1\r\n\r\n", k400, false},
      {"header line starting with a colon", "GET /vivavid/x HTTP/1.1\r\n:odd\r\n\r\n", k400, false},
      {"zero byte in the request line", std::string("GET /viva\0vid/x HTTP/1.1\r\n\r\n", 28), k400, false},
      {"zero byte in a header value", std::string("GET /vivavid/x HTTP/1.1\r\nX: a\0b\r\n\r\n", 35), k400, false},
      // Text that could be framed as a line of its own, or a version owners would echo: 400 and the end.
      {"LF inside the request line", "GET /vivavid/x\nX-Injected: 1 HTTP/1.1\r\n\r\n", k400, true},
      {"CR inside the request line", "GET /vivavid/x\rX-Injected: 1 HTTP/1.1\r\n\r\n", k400, true},
      {"unknown version", "GET /vivavid/x HTTP/1.2\r\n\r\n", k400, true},
      {"version with text after it", "GET /vivavid/x HTTP/1.1;X-Injected:1\r\n\r\n", k400, true},
      {"bare LF line ends", "GET /vivavid/x HTTP/1.1\nHost: h\n\n", k400, true},
      {"bare LF ending the block", "GET /vivavid/x HTTP/1.1\r\nHost: h\n\n", k400, true},
      // Body lengths: whatever the letter case of the name, and only lengths that can be held.
      {"lower-case content-length", "POST /vivavid/x HTTP/1.1\r\ncontent-length: " + std::to_string(smuggled.size()) +
                                        "\r\n\r\n" + smuggled,
       Response("x"), false, smuggled},
      {"header block larger than the ring", "GET /vivavid/x HTTP/1.1\r\nX-Pad: " + std::string(5000, 'p'), k400, true},
      {"negative length", "POST /vivavid/x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", k400, true},
      {"huge length", "POST /vivavid/x HTTP/1.1\r\nContent-Length: 4294967296\r\n\r\n", k400, true},
      {"length that cannot fit", "POST /vivavid/x HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", k400, true},
      {"non-numeric length", "POST /vivavid/x HTTP/1.1\r\nContent-Length: ten\r\n\r\n", k400, true},
      // Persistence and pipelining.
      {"HTTP/1.0 without keep-alive", "GET /vivavid/x HTTP/1.0\r\n\r\n", Response("x"), true},
      {"HTTP/1.0 with keep-alive", "GET /vivavid/x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", Response("x"), false},
      {"HTTP/1.0 followed by more requests", "GET /vivavid/x HTTP/1.0\r\n\r\n" + a, Response("x"), true},
      {"pipelined requests", a + b, Response("a") + Response("b"), false},
      {"pipelined, then a bad version", a + "GET /vivavid/x HTTP/2\r\n\r\n" + b, Response("a") + k400, true},
      // Framing another reader could take another way: 400 (501 for a coding the server does not decode)
      // and the end, so the request hidden in the body is never served.
      {"two lengths, the first without the hidden request",
       "POST /vivavid/x HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: " + std::to_string(smuggled.size()) +
           "\r\n\r\n" + smuggled,
       k400, true},
      {"two lengths, the second without the hidden request",
       "POST /vivavid/x HTTP/1.1\r\nContent-Length: " + std::to_string(smuggled.size()) +
           "\r\nContent-Length: 0\r\n\r\n" + smuggled,
       k400, true},
      {"the same length twice",
       "POST /vivavid/x HTTP/1.1\r\nContent-Length: 4\r\ncontent-length: 4\r\n\r\nbody" + smuggled, k400, true},
      {"space before the colon",
       "POST /vivavid/x HTTP/1.1\r\nContent-Length : " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled, k400,
       true},
      {"tab before the colon",
       "POST /vivavid/x HTTP/1.1\r\nContent-Length\t: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
       k400, true},
      {"length on a folded line",
       "POST /vivavid/x HTTP/1.1\r\nX-A: 1\r\n Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" +
           smuggled,
       k400, true},
      {"chunked body",
       "POST /vivavid/x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + Hex(smuggled.size()) + "\r\n" + smuggled +
           "\r\n0\r\n\r\n",
       k501, true},
      {"chunked body beside a length",
       "POST /vivavid/x HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
       k501, true},
      {"chunked in other letters, after another coding",
       "POST /vivavid/x HTTP/1.1\r\ntransfer-encoding: gzip, Chunked\r\n\r\n0\r\n\r\n" + smuggled, k501, true},
      {"a coding that is not chunked", "POST /vivavid/x HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled, k400,
       true},
      {"a transfer coding in an HTTP/1.0 request",
       "POST /vivavid/x HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
       k400, true},
      {"pipelined, then a chunked body",
       a + "POST /vivavid/x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled + b,
       Response("a") + k501, true},
      {"pipelined, then a space before a colon", a + "GET /vivavid/x HTTP/1.1\r\nHost : h\r\n\r\n" + smuggled,
       Response("a") + k400, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    int other = Client();
    int fd = Client();
    ASSERT_TRUE(SendAll(fd, k.request.data(), k.request.size()));
    EXPECT_EQ(RecvExact(fd, k.reply.size()), k.reply);
    if (k.closed) {
      EXPECT_TRUE(PeerClosed(fd));
    } else {
      std::string next = "GET /vivavid/ok HTTP/1.1\r\n\r\n";
      ASSERT_TRUE(SendAll(fd, next.data(), next.size()));
      EXPECT_EQ(RecvExact(fd, Response("ok").size()), Response("ok"));
    }
    if (k.body) {
      auto seen = m_owner->SeenRequests();
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen[seen.size() - (k.closed ? 1 : 2)].body, k.body);
    }
    std::string req = "GET /vivavid/other HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(SendAll(other, req.data(), req.size()));
    EXPECT_EQ(RecvExact(other, Response("other").size()), Response("other"));
    Drop(fd);
    Drop(other);
  }
  // No request hidden in a body was ever taken for one of its own.
  for (const Seen& seen : m_owner->SeenRequests()) {
    SCOPED_TRACE(seen.text.at(SE_HTTP_REQ_OBJECT_PATH));
    EXPECT_NE(seen.text.at(SE_HTTP_REQ_OBJECT_PATH), "smuggled");
  }
}

// A client that pipelines requests without reading the replies: while the owner is busy the server stops
// taking its bytes (its sends stall) instead of queueing every request; once the owner goes on, every
// request is served in order.
TEST_F(HttpServerTest, PipeliningWithoutReadingIsBounded) {
  m_owner->Hold(true);
  int fd = Client();
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  // Requests of one size, so the replies can be counted in bytes.
  auto request = [](size_t i) {
    char path[16];
    snprintf(path, sizeof path, "p%06u", static_cast<unsigned>(i % 1000000));
    return "GET /vivavid/" + std::string(path) + " HTTP/1.1\r\nX-Pad: " + std::string(400, 'x') + "\r\n\r\n";
  };
  const size_t size = request(0).size();
  const size_t kMaxBytes = 8u << 20;  // far more than the socket buffers hold
  ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  size_t sent = 0;
  bool stalled = false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::string pending;
  while (sent < kMaxBytes && std::chrono::steady_clock::now() < deadline) {
    if (pending.empty()) pending = request(sent / size);
    ssize_t k = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
    if (k > 0) {
      sent += static_cast<size_t>(k);
      pending.erase(0, static_cast<size_t>(k));
      continue;
    }
    ASSERT_TRUE(k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << strerror(errno);
    // A server that still reads makes room again; one that stopped does not.
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 1000) == 0) {
      stalled = true;
      break;
    }
  }
  EXPECT_TRUE(stalled) << sent << " bytes taken in while no reply was read";
  EXPECT_TRUE(m_owner->WaitSeen(1));
  // Another client is served meanwhile.
  int other = Client();
  ASSERT_TRUE(SendAll(other, "GET /nobody/x HTTP/1.1\r\n\r\n", 27));
  EXPECT_EQ(RecvExact(other, k404.size()), k404);

  m_owner->Hold(false);
  ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
  // The reading below runs beside the rest of the sending, so neither side waits for the other.
  const size_t count = (sent + pending.size()) / size;
  std::string want;
  for (size_t i = 0; i < count; ++i) {
    char path[16];
    snprintf(path, sizeof path, "p%06u", static_cast<unsigned>(i % 1000000));
    want += Response(path);
  }
  std::string got;
  std::thread reader([&] { got = RecvExact(fd, want.size(), 120s); });
  EXPECT_TRUE(SendAll(fd, pending.data(), pending.size()));
  reader.join();
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  EXPECT_EQ(m_owner->SeenRequests().size(), count);
}

// Connections per client address are capped by a setting: a new one over the cap takes the place of the
// address's longest-idle connection, which is closed; with every connection of the address busy, the new one
// is closed at once. Another address is served meanwhile, and a freed place can be taken again.
TEST_F(HttpServerTest, ConnectionsPerClientAddressAreCapped) {
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpServerMaxConnectionsPerClient, "3");
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(Client());
    EXPECT_TRUE(Served(held.back(), "held" + std::to_string(i)));
  }
  // held[0] has been idle longest: the fourth takes its place.
  int fourth = Client();
  EXPECT_TRUE(Served(fourth, "fourth"));
  EXPECT_TRUE(PeerClosed(held[0]));
  for (size_t i = 1; i < held.size(); ++i) EXPECT_TRUE(Served(held[i], "still"));
  ASSERT_TRUE(WaitConnections(3));

  // Every connection of the address has a request in progress: the next one is closed unserved.
  m_owner->Hold(true);
  const size_t seen = m_owner->SeenRequests().size();
  const std::vector<int> busy = {held[1], held[2], fourth};
  for (int fd : busy) ASSERT_TRUE(SendText(fd, "GET /vivavid/busy HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(m_owner->WaitSeen(seen + busy.size()));
  int over = Client();
  EXPECT_TRUE(PeerClosed(over));
  // 127.0.0.2 is another client address on the loopback network.
  int elsewhere = ConnectFrom("127.0.0.2");
  ASSERT_GE(elsewhere, 0);
  m_owner->Hold(false);
  EXPECT_TRUE(Served(elsewhere, "elsewhere"));
  for (int fd : busy) EXPECT_EQ(RecvExact(fd, Response("busy").size()), Response("busy"));
  Drop(held[1]);
  ASSERT_TRUE(WaitConnections(3));
  int again = Client();
  EXPECT_TRUE(Served(again, "again"));
  SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpServerMaxConnectionsPerClient);
}

// Clients that hold connections without using them (a household behind one address, many addresses, a
// header sent only in part) do not keep an active client out: at the per-address or the total cap the new
// connection takes the place of the longest-idle one and is served at once, long before the idle time-out;
// only when every connection has a request in progress is the newcomer refused, and served once one ends.
TEST_F(HttpServerTest, ActiveClientIsServedBesideIdleOnes) {
  struct Case {
    const char* name;
    const char* perClient;
    const char* total;
    int idle;              // idle connections made first, oldest first
    int addresses;         // spread over 127.0.0.2 .. 127.0.0.(1 + addresses)
    bool partialHeader;    // each idle client has sent part of a header block
    bool busy;             // each of them has a request in progress instead
    const char* newcomer;  // the active client's address
  };
  const Case cases[] = {
      {"one address at its cap", "16", "128", 16, 1, false, false, "127.0.0.2"},
      {"many addresses at the total cap", "16", "24", 24, 12, false, false, "127.0.0.40"},
      {"a slow header at each place", "16", "8", 8, 8, true, false, "127.0.0.41"},
      {"one address, slow headers", "6", "128", 6, 1, true, false, "127.0.0.2"},
      {"every place busy", "16", "4", 4, 4, false, true, "127.0.0.42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpServerMaxConnectionsPerClient, c.perClient);
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpServerMaxConnections, c.total);
    std::vector<int> idle;
    const size_t seen = m_owner->SeenRequests().size();
    if (c.busy) m_owner->Hold(true);
    for (int i = 0; i < c.idle; ++i) {
      const std::string from = "127.0.0." + std::to_string(2 + i % c.addresses);
      int fd = ConnectFrom(from.c_str());
      ASSERT_GE(fd, 0);
      if (c.partialHeader) {
        ASSERT_TRUE(SendText(fd, "GET /vivavid/slow HTTP/1.1\r\nX-Slow: "));
      } else if (c.busy) {
        ASSERT_TRUE(SendText(fd, "GET /vivavid/busy HTTP/1.1\r\n\r\n"));
      }
      idle.push_back(fd);
      // Accepted in this order, so the first is the longest idle.
      ASSERT_TRUE(WaitConnections(i + 1));
    }
    if (c.busy) {
      ASSERT_TRUE(m_owner->WaitSeen(seen + idle.size()));
    }

    int active = ConnectFrom(c.newcomer);
    ASSERT_GE(active, 0);
    if (c.busy) {
      // Nothing may be cut: the newcomer goes, every request in progress is answered.
      EXPECT_TRUE(PeerClosed(active));
      m_owner->Hold(false);
      for (int fd : idle) EXPECT_EQ(RecvExact(fd, Response("busy").size()), Response("busy"));
      int later = ConnectFrom(c.newcomer);
      ASSERT_GE(later, 0);
      EXPECT_TRUE(Served(later, "later", 5s));
      Drop(later);
    } else {
      EXPECT_TRUE(Served(active, "active", 5s));
      EXPECT_TRUE(PeerClosed(idle.front()));
      // The others keep their places (the partial headers complete into requests).
      for (size_t i = 1; i < idle.size(); ++i) {
        SCOPED_TRACE(i);
        if (c.partialHeader) {
          ASSERT_TRUE(SendText(idle[i], "1\r\n\r\n"));
          EXPECT_EQ(RecvExact(idle[i], Response("slow").size()), Response("slow"));
        } else {
          EXPECT_TRUE(Served(idle[i], "kept"));
        }
      }
    }
    Drop(active);
    for (int fd : idle) Drop(fd);
    ASSERT_TRUE(WaitConnections(0));
  }
}

// A connection without a request in progress for longer than the idle setting is closed, whatever its
// client does meanwhile short of completing a request: silent from the start, idle after a reply, or sending
// a header block a byte at a time. A request that takes longer than the setting to answer is never cut:
// its connection outlives an idle one made beside it, gets the whole reply and is closed only once idle.
TEST_F(HttpServerTest, IdleConnectionsAreClosedAfterTheSetting) {
  constexpr auto kIdle = 600ms;
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpServerIdleTimeoutMs, "600");
  Restart();
  enum Kind { kSilent, kAfterReply, kSlowHeader, kLongRequest };
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {
      {"silent from the start", kSilent},
      {"idle after a reply", kAfterReply},
      {"a header a byte at a time", kSlowHeader},
      {"a request answered after the time-out", kLongRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The idle time-out runs on the manual clock: it moves in small steps until the connection has closed
    // (the clients and the server's threads run in real time meanwhile).
    SE_OSAL::SE_ManualClock clock;
    const auto closedOnTheClock = [&](int sock) {
      return clock.AdvanceUntil([&] { return PeerClosed(sock, 0ms); }, 20ms, 60s, 5ms);
    };
    int fd = Client();
    auto since = SE_OSAL::SE_Clock::Now();
    std::atomic<bool> stop{false};
    std::thread trickle;
    if (c.kind == kAfterReply) {
      ASSERT_TRUE(Served(fd, "once"));
      since = SE_OSAL::SE_Clock::Now();
    } else if (c.kind == kSlowHeader) {
      trickle = std::thread([&] {
        const std::string head = "GET /vivavid/trickle HTTP/1.1\r\nX-Pad: " + std::string(2000, 'a');
        for (size_t i = 0; i < head.size() && !stop; ++i) {
          if (send(fd, &head[i], 1, MSG_NOSIGNAL) != 1) break;
          std::this_thread::sleep_for(20ms);  // the client's pace, not a wait of the test
        }
      });
    } else if (c.kind == kLongRequest) {
      m_owner->Hold(true);
      const size_t seen = m_owner->SeenRequests().size();
      ASSERT_TRUE(SendText(fd, "GET /vivavid/long HTTP/1.1\r\n\r\n"));
      ASSERT_TRUE(m_owner->WaitSeen(seen + 1));
      // An idle connection made now is closed once the time-out has passed; the busy one must not be.
      int beside = Client();
      const auto besideSince = SE_OSAL::SE_Clock::Now();
      EXPECT_TRUE(closedOnTheClock(beside));
      EXPECT_GE(SE_OSAL::SE_Clock::Now() - besideSince, kIdle);
      m_owner->Hold(false);
      EXPECT_EQ(RecvExact(fd, Response("long").size()), Response("long"));
      since = SE_OSAL::SE_Clock::Now();
      Drop(beside);
    }
    EXPECT_TRUE(closedOnTheClock(fd));
    // Not before its time: engine time moves only with the clock, and the server measures it the same way.
    EXPECT_GE(SE_OSAL::SE_Clock::Now() - since, kIdle);
    stop = true;
    if (trickle.joinable()) trickle.join();
    Drop(fd);
    ASSERT_TRUE(WaitConnections(0));
  }
  // An active client is served all along.
  int fd = Client();
  EXPECT_TRUE(Served(fd, "after"));
}

// Clients that ask for a large body and never read it (16 from each of 8 addresses filled every place and
// locked everyone else out): a reply waiting on such a client makes way for a new connection as an idle
// connection does, so an active client from a new address, or from an address at its own cap, is served at
// once; the write of each reply that made way fails, and its connection closes. An owner at work (not
// waiting on its client) is never cut: its reply arrives whole.
TEST_F(HttpServerTest, StalledReadersGiveWayToActiveClients) {
  // No reply here may end by the send time-out, however loaded the machine.
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpServerSendTimeoutMs, "3600000");
  SE_Ref<WholeBodyOwner> whole = WholeBodyOwner::Make();
  ASSERT_EQ(m_manager->RegisterOwner("whole", whole.Get()), 0);
  SE_Ref<TestOwner> busy = SE_Ref<TestOwner>::Adopt(TestOwner::Make());
  ASSERT_EQ(m_manager->RegisterOwner("busy", busy.Get()), 0);
  struct Case {
    const char* name;
    const char* perClient;  // null: the default
    const char* total;      // null: the default; stalled + atWork fill it
    int stalled;
    int addresses;           // the stalled readers spread over 127.0.0.2 .. 127.0.0.(1 + addresses)
    size_t readFirst;        // reply bytes each stalled reader takes before it stops
    int atWork;              // connections whose owner is at work, from 127.0.0.50 on
    std::vector<const char*> newcomers;
  };
  const Case cases[] = {
      {"128 stalled readers from 8 addresses", nullptr, nullptr, 128, 8, 0, 0,
       {"127.0.0.20", "127.0.0.2", "127.0.0.21", "127.0.0.9", "127.0.0.2", "127.0.0.22"}},
      {"readers that stall after part of the body", "16", "32", 32, 2, 300000, 0,
       {"127.0.0.2", "127.0.0.30", "127.0.0.3", "127.0.0.2"}},
      {"stalled readers beside owners at work", nullptr, "8", 4, 4, 0, 4,
       {"127.0.0.30", "127.0.0.30", "127.0.0.31", "127.0.0.30", "127.0.0.32", "127.0.0.33"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.perClient) SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpServerMaxConnectionsPerClient, c.perClient);
    if (c.total) SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpServerMaxConnections, c.total);
    const size_t endedBefore = whole->WaitResults(0).size();
    const size_t seenAtWork = busy->SeenRequests().size();
    std::vector<int> fds;
    // The stalled readers come in bursts, as fast as the server takes them: at most kBurst of them wait to be
    // accepted at a time, fewer than the server's listen backlog (10), beyond which the kernel would drop
    // the connect and retry it a second later (a wait of the kernel's, not of the server's). Each reads its
    // share, then nothing more.
    constexpr int kBurst = 8;
    for (int i = 0; i < c.stalled; ++i) {
      if (i >= kBurst) {
        ASSERT_TRUE(SE_Test::WaitUntil(
            [&] { return Manager()->SE_GetConnectionCount(m_port) > i - kBurst; }, 30s, 1ms))
            << "connection " << i - kBurst << " was not accepted";
      }
      const std::string from = "127.0.0." + std::to_string(2 + i % c.addresses);
      int fd = ConnectFrom(from.c_str(), 4096);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(SendText(fd, "GET /whole/x HTTP/1.1\r\n\r\n"));
      fds.push_back(fd);
    }
    if (c.readFirst > 0) {
      const std::string want = (WholeBodyOwner::Head() + PieceOwner::Body()).substr(0, c.readFirst);
      for (int fd : fds) {
        ASSERT_TRUE(RecvExact(fd, want.size(), 30s) == want);
      }
    }
    // A byte of the body at a client shows that its reply's one body write has begun; it cannot end
    // while the client does not read.
    for (int fd : fds) ASSERT_TRUE(BodyArriving(fd, c.readFirst));
    busy->Hold(true);
    std::vector<int> atWork;
    for (int i = 0; i < c.atWork; ++i) {
      const std::string from = "127.0.0." + std::to_string(50 + i);
      int fd = ConnectFrom(from.c_str());
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(SendText(fd, "GET /busy/b HTTP/1.1\r\n\r\n"));
      atWork.push_back(fd);
    }
    ASSERT_TRUE(busy->WaitSeen(seenAtWork + atWork.size()));
    const int32_t places = c.stalled + c.atWork;
    ASSERT_TRUE(WaitConnections(places));

    // Every place is taken, none of them idle: each newcomer is served all the same.
    for (size_t i = 0; i < c.newcomers.size(); ++i) {
      SCOPED_TRACE(std::string(c.newcomers[i]) + " #" + std::to_string(i));
      int fd = ConnectFrom(c.newcomers[i]);
      ASSERT_GE(fd, 0);
      EXPECT_TRUE(Served(fd, "newcomer" + std::to_string(i)));
    }
    EXPECT_TRUE(WaitConnections(places));
    // The first newcomer found no idle place: a stalled reply made way, its write ending with its
    // connection (later ones may take the place of an earlier newcomer instead). The owners at work were
    // not cut.
    const std::vector<SE::SE_Result> ended = whole->WaitResults(endedBefore + 1);
    ASSERT_GT(ended.size(), endedBefore);
    for (size_t i = endedBefore; i < ended.size(); ++i) EXPECT_EQ(ended[i], SE_HTTPSERVER_CONN_GONE) << i;
    busy->Hold(false);
    for (int fd : atWork) EXPECT_EQ(RecvExact(fd, Response("b").size()), Response("b"));

    for (int fd : atWork) Drop(fd);
    for (int fd : fds) Drop(fd);
    // The newcomers are still connected; the fixture closes them with the rest.
    for (int fd : std::vector<int>(m_fds)) Drop(fd);
    ASSERT_TRUE(WaitConnections(0));
    // Every reply of this case has ended (a connection leaves the list before its owner returns).
    ASSERT_EQ(whole->WaitResults(endedBefore + static_cast<size_t>(c.stalled)).size(),
              endedBefore + static_cast<size_t>(c.stalled));
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpServerMaxConnectionsPerClient);
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpServerMaxConnections);
  }
  m_manager->UnRegisterOwner("busy");
  m_manager->UnRegisterOwner("whole");
}

// A reply whose client takes none of its bytes for the send time-out (the default, on the manual clock)
// ends its connection: the write in progress fails with the socket layer's time-out, every later write of
// the reply fails at once, and the client sees the end. The time counts from the client's last progress,
// so a client that stops after part of the reply gets as long, and one that reads slowly but steadily is
// served to the end however much longer than the time-out the whole reply takes.
TEST_F(HttpServerTest, SendTimeOutEndsAReplyWhoseClientTakesNothing) {
  SE_Ref<PieceOwner> owner = PieceOwner::Make();
  ASSERT_EQ(m_manager->RegisterOwner("pieces", owner.Get()), 0);
  const std::chrono::milliseconds timeout(
      CSE_UAL_Desc8::SE_Atoi(SE_UAL::SE_Settings::Default(SE_UAL::SE_SettingKey::HttpServerSendTimeoutMs)));
  ASSERT_EQ(timeout, 30s);
  const size_t length = PieceOwner::Body().size();
  const std::string want = PieceOwner::Head(length) + PieceOwner::Body();
  const struct Case {
    const char* name;
    size_t readFirst;  // reply bytes the client takes before it stops
    bool steady;       // it goes on reading, a little at a time, as the clock moves
  } cases[] = {
      {"takes nothing", 0, false},
      {"takes the head, then stops", PieceOwner::Head(length).size(), false},
      {"takes part of the body, then stops", 300000, false},
      {"reads slowly but steadily", 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SE_OSAL::SE_ManualClock clock;
    owner->TakeResults();
    const size_t finished = owner->Finished();
    int fd = ConnectFrom("127.0.0.1", 4096);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendText(fd, "GET /pieces/0-" + std::to_string(length - 1) + " HTTP/1.1\r\n\r\n"));
    if (k.readFirst > 0) {
      ASSERT_TRUE(RecvExact(fd, k.readFirst, 30s) == want.substr(0, k.readFirst));
    }
    if (!k.steady) {
      // The clock moves in steps until the owner is done; it can be done only once the time-out has passed.
      ASSERT_TRUE(clock.AdvanceUntil([&] { return owner->Finished() > finished; }, 500ms, 10min));
      EXPECT_GE(clock.Elapsed(), timeout);
      const std::vector<SE::SE_Result> results = owner->TakeResults();
      const auto failed =
          std::find_if(results.begin(), results.end(), [](SE::SE_Result r) { return SE::SE_Failed(r); });
      ASSERT_NE(failed, results.end());
      EXPECT_EQ(*failed, SE_NAL::SE_NAL_TIMEOUT);
      EXPECT_TRUE(std::all_of(failed, results.end(), [](SE::SE_Result r) { return SE::SE_Failed(r); }));
      EXPECT_TRUE(std::all_of(results.begin(), failed, [](SE::SE_Result r) { return r == SE_NAL::SE_NAL_OK; }));
      EXPECT_TRUE(ReadToEnd(fd));
    } else {
      // Between two steps of the clock the client reads, a little at a time, until the owner has handed
      // over at least one more piece.
      std::string got;
      const auto deadline = std::chrono::steady_clock::now() + 120s;
      size_t target = owner->Calls() + 1;
      for (int steps = 0; got.size() < want.size() && steps < 10000 && std::chrono::steady_clock::now() < deadline;
           ++steps) {
        while (owner->Calls() < target && got.size() < want.size() && std::chrono::steady_clock::now() < deadline) {
          pollfd p{fd, POLLIN, 0};
          if (poll(&p, 1, 100) <= 0) continue;
          char buf[16384];
          const ssize_t n = recv(fd, buf, std::min(sizeof buf, want.size() - got.size()), 0);
          ASSERT_GT(n, 0);
          got.append(buf, static_cast<size_t>(n));
        }
        target = owner->Calls() + 1;
        clock.Advance(5s);
      }
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
      ASSERT_TRUE(owner->WaitFinished(finished + 1));
      // The whole reply took far longer than the time-out, and none of it was cut.
      EXPECT_GT(clock.Elapsed(), timeout);
      const std::vector<SE::SE_Result> results = owner->TakeResults();
      EXPECT_EQ(results.size(), (length + PieceOwner::kPiece - 1) / PieceOwner::kPiece + 1);
      EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](SE::SE_Result r) { return r == SE_NAL::SE_NAL_OK; }));
      EXPECT_TRUE(Served(fd, "next"));
    }
    Drop(fd);
    ASSERT_TRUE(WaitConnections(0));
  }
  m_manager->UnRegisterOwner("pieces");
}

// The server's end of a client connection: found among this process's descriptors by its two ports.
int ServerSideOf(int client, uint16_t serverPort) {
  const uint16_t clientPort = LocalPort(client);
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* d = readdir(dir)) {
    int fd = atoi(d->d_name);
    if (fd <= 2 || fd == dirfd(dir)) continue;
    sockaddr_in local{}, peer{};
    socklen_t llen = sizeof local, plen = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen) != 0 || local.sin_family != AF_INET) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0) continue;
    if (ntohs(local.sin_port) == serverPort && ntohs(peer.sin_port) == clientPort) {
      found = fd;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Client connections send without the small-segment delay (a reply is a header write and body writes) and
// with keep-alive probes.
TEST_F(HttpServerTest, ClientConnectionOptions) {
  int fd = Client();
  const std::string req = "GET /vivavid/a HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(SendAll(fd, req.data(), req.size()));
  ASSERT_EQ(RecvExact(fd, Response("a").size()), Response("a"));
  int server = ServerSideOf(fd, m_port);
  ASSERT_GE(server, 0);
  int on = 0;
  socklen_t len = sizeof on;
  ASSERT_EQ(getsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
  EXPECT_NE(on, 0);
  on = 0;
  ASSERT_EQ(getsockopt(server, SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
  EXPECT_NE(on, 0);
}

TEST_F(HttpServerTest, HeaderBlockInPiecesIsParsedOnce) {
  int fd = Client();
  const char* pieces[] = {"GET /vivavid/pie", "ces HTTP/1.1\r\nRange: by", "tes=1-\r", "\n\r\n"};
  for (const char* p : pieces) {
    ASSERT_TRUE(SendAll(fd, p, strlen(p)));
    std::this_thread::sleep_for(20ms);  // set-up: separate segments
  }
  EXPECT_EQ(RecvExact(fd, Response("pieces").size()), Response("pieces"));
  auto seen = m_owner->SeenRequests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text[SE_HTTP_REQ_RANGE], " bytes=1-");
}

TEST_F(HttpServerTest, RequestsOfOnePieceAreServedInOrder) {
  int fd = Client();
  std::string both = "GET /vivavid/first HTTP/1.1\r\n\r\nPOST /vivavid/second HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"
                     "GET /vivavid/third HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(SendAll(fd, both.data(), both.size()));
  std::string want = Response("first") + Response("second") + Response("third");
  EXPECT_EQ(RecvExact(fd, want.size()), want);
  auto seen = m_owner->SeenRequests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].text[SE_HTTP_REQ_METHOD], "POST");
  EXPECT_EQ(seen[1].body, "body");
}

// The server's own replies (404 for an owner that is not registered, 400 for a line it cannot read) beside
// owners' replies on one keep-alive connection: each in request order, whole, and the connection goes on,
// whether the requests come one per exchange, pipelined, byte by byte or behind a request still being
// answered.
TEST_F(HttpServerTest, RepliesOfTheServersOwnKeepOrderAndConnection) {
  const std::string nf = "GET /nobody/x HTTP/1.1\r\n\r\n";
  const std::string bad = "GET/vivavid/x HTTP/1.1\r\n\r\n";
  const std::string a = "GET /vivavid/a HTTP/1.1\r\n\r\n", b = "GET /vivavid/b HTTP/1.1\r\n\r\n";
  enum Pace { kWhole, kByteByByte, kFirstHeld };
  struct Exchange {
    std::string send;
    std::string reply;
  };
  const struct Case {
    const char* name;
    Pace pace;
    std::vector<Exchange> exchanges;
  } cases[] = {
      {"keep-alive after a 404", kWhole, {{nf, k404}, {a, Response("a")}, {nf, k404}, {nf, k404}, {b, Response("b")}}},
      {"keep-alive after a 400", kWhole, {{bad, k400}, {a, Response("a")}, {bad, k400}, {nf, k404}}},
      {"404 with a pipelined second request", kWhole, {{nf + a, k404 + Response("a")}, {nf, k404}}},
      {"request with a pipelined 404", kWhole, {{a + nf, Response("a") + k404}, {b, Response("b")}}},
      {"pipelined 404s and a 400", kWhole, {{nf + nf + bad + nf + a, k404 + k404 + k400 + k404 + Response("a")}}},
      {"split across reads byte by byte", kByteByByte, {{nf, k404}, {a + nf + b, Response("a") + k404 + Response("b")}}},
      {"404 behind a request its owner holds", kFirstHeld, {{a + nf, Response("a") + k404}, {nf, k404}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    int fd = Client();
    for (size_t i = 0; i < k.exchanges.size(); ++i) {
      const Exchange& e = k.exchanges[i];
      if (k.pace == kByteByByte) {
        for (char c : e.send) {
          ASSERT_TRUE(SendAll(fd, &c, 1));
          std::this_thread::sleep_for(2ms);  // set-up: one segment per byte
        }
      } else if (k.pace == kFirstHeld && i == 0) {
        // The owner holds the first request while the 404 behind it is parsed; released, its reply must
        // still come first.
        const size_t seen = m_owner->SeenRequests().size();
        m_owner->Hold(true);
        const size_t firstEnd = e.send.find("\r\n\r\n") + 4;
        ASSERT_TRUE(SendAll(fd, e.send.data(), firstEnd));
        ASSERT_TRUE(m_owner->WaitSeen(seen + 1));
        ASSERT_TRUE(SendAll(fd, e.send.data() + firstEnd, e.send.size() - firstEnd));
        std::this_thread::sleep_for(50ms);  // set-up: the rest is parsed while the owner holds
        m_owner->Hold(false);
      } else {
        ASSERT_TRUE(SendAll(fd, e.send.data(), e.send.size()));
      }
      EXPECT_EQ(RecvExact(fd, e.reply.size()), e.reply) << "exchange " << i;
    }
    Drop(fd);
  }
  ASSERT_TRUE(WaitConnections(0));
}

// Clients at their worst for the server's own replies: one that sends requests (404s with an owner's
// request now and then) one at a time without reading a byte, until the replies fill every socket buffer
// on the way and stall (the reply that met the full buffer is part sent, or not at all), then a burst more,
// and reads only then; and ones that reset the connection right after a request. Every reply arrives whole
// and in order, and the server goes on serving.
TEST_F(HttpServerTest, RepliesOfTheServersOwnToClientsAtTheirWorst) {
  const std::string nf = "GET /nobody/x HTTP/1.1\r\n\r\n";
  {
    SCOPED_TRACE("sends until the replies stall before it reads");
    std::string want;
    auto next = [&](int i) {
      if (i % 100 != 99) {
        want += k404;
        return nf;
      }
      want += Response("r" + std::to_string(i));
      return "GET /vivavid/r" + std::to_string(i) + " HTTP/1.1\r\n\r\n";
    };
    int fd = ConnectFrom("127.0.0.1", 4096);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendText(fd, nf));
    want = k404;
    ASSERT_EQ(RecvExact(fd, want.size()), want);
    want.clear();
    const int server = ServerSideOf(fd, m_port);
    ASSERT_GE(server, 0);
    // Reply bytes on their way: in the server's send queue or in the client's receive queue.
    auto onTheWay = [&] {
      int out = 0, in = 0;
      ioctl(server, SIOCOUTQ, &out);
      ioctl(fd, FIONREAD, &in);
      return out + in;
    };
    // The buffers hold far less than 20000 replies: each request is sent once the reply before it has
    // arrived in them, until one does not within the bound.
    int i = 0;
    bool stalled = false;
    for (; i < 20000 && !stalled; ++i) {
      const int before = onTheWay();
      ASSERT_TRUE(SendText(fd, next(i)));
      stalled = true;
      for (int wait = 0; wait < 1000 && stalled; ++wait) {
        if (onTheWay() > before)
          stalled = false;
        else
          std::this_thread::sleep_for(200us);
      }
    }
    EXPECT_TRUE(stalled);
    std::string burst;
    for (const int last = i + 50; i < last; ++i) burst += next(i);
    std::thread sender([&] { EXPECT_TRUE(SendText(fd, burst)); });
    const std::string got = RecvExact(fd, want.size(), 60s);
    if (got.size() != want.size()) shutdown(fd, SHUT_RDWR);  // a sender still stalled ends too
    sender.join();
    EXPECT_EQ(got.size(), want.size());
    const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first;
    EXPECT_TRUE(got == want) << "first difference at " << (differ - got.begin()) << " of " << want.size();
    EXPECT_TRUE(Served(fd, "after"));
    Drop(fd);
  }
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("resets right after its request, round " + std::to_string(round));
    int fd = Client();
    ASSERT_TRUE(SendText(fd, round % 2 ? nf : nf + nf + "GET /vivavid/x HTTP/1.1\r\n\r\n"));
    linger hard{1, 0};
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    Drop(fd);
  }
  ASSERT_TRUE(WaitConnections(0));
  int fd = Client();
  ASSERT_TRUE(SendText(fd, nf));
  EXPECT_EQ(RecvExact(fd, k404.size()), k404);
  EXPECT_TRUE(Served(fd, "still"));
}

TEST_F(HttpServerTest, ClientClosingDropsItsQueuedRequests) {
  m_owner->Hold(true);
  int fd = Client();
  std::string two = "GET /vivavid/served HTTP/1.1\r\n\r\nGET /vivavid/queued HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(SendAll(fd, two.data(), two.size()));
  ASSERT_TRUE(m_owner->WaitSeen(1));
  close(fd);
  m_fds.clear();
  ASSERT_TRUE(WaitConnections(0));  // the server has dropped the connection
  m_owner->Hold(false);
  ASSERT_TRUE(m_owner->WaitDone(1));
  // The queued request never reaches the owner; a new client is served as usual.
  int again = Client();
  std::string req = "GET /vivavid/next HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(SendAll(again, req.data(), req.size()));
  EXPECT_EQ(RecvExact(again, Response("next").size()), Response("next"));
  auto seen = m_owner->SeenRequests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text[SE_HTTP_REQ_OBJECT_PATH], "served");
  EXPECT_EQ(seen[1].text[SE_HTTP_REQ_OBJECT_PATH], "next");
}

// An owner's failure may leave its reply short of the promised length: the connection ends right after
// what the owner wrote, nothing queued behind it is served, and the server drops the connection. A reply
// that succeeds leaves the connection open.
TEST_F(HttpServerTest, OwnerFailureEndsTheConnection) {
  SE_Ref<EndingOwner> ending = EndingOwner::Make();
  ASSERT_EQ(m_manager->RegisterOwner("ending", ending.Get()), 0);
  struct Case {
    const char* path;
    std::string reply;
    bool closed;
  };
  const std::string head3 = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n";
  const Case cases[] = {
      {"short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true},
      {"nothing", "", true},
      {"whole", head3 + "abc", true},
      {"fine", head3 + "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const size_t seenBefore = m_owner->SeenRequests().size();
    int fd = Client();
    ASSERT_TRUE(WaitConnections(1));
    // A second request waits behind the first on the same connection.
    const std::string two = std::string("GET /ending/") + c.path + " HTTP/1.1\r\n\r\nGET /vivavid/after HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(SendAll(fd, two.data(), two.size()));
    EXPECT_EQ(RecvExact(fd, c.reply.size()), c.reply);
    if (c.closed) {
      EXPECT_TRUE(PeerClosed(fd));
      EXPECT_TRUE(WaitConnections(0));
      EXPECT_EQ(m_owner->SeenRequests().size(), seenBefore);
    } else {
      EXPECT_EQ(RecvExact(fd, Response("after").size()), Response("after"));
    }
    Drop(fd);
    ASSERT_TRUE(WaitConnections(0));
  }
  m_manager->UnRegisterOwner("ending");
}

// Bodies written in pieces of the media owner's size reach the client whole, whatever the client does:
// ranges that end with a short piece or inside one, a client that reads as fast as it can, one that stalls
// until the owner can write no more and then reads, one that goes away mid-body. Every handler call gives
// the result of its own bytes: success while the client takes them, failure from the first piece it can no
// longer take on, and never success after that.
TEST_F(HttpServerTest, BodyPiecesUnderEveryPaceOfClient) {
  SE_Ref<PieceOwner> owner = PieceOwner::Make();
  ASSERT_EQ(m_manager->RegisterOwner("pieces", owner.Get()), 0);
  enum Pace { kReads, kStalls, kDrops };
  const size_t kAll = PieceOwner::Body().size() - 1;
  const struct Case {
    const char* name;
    size_t first, last;
    Pace pace;
    size_t readBeforeDrop = 0;  // kDrops: reply bytes read before the client resets the connection
  } cases[] = {
      {"exactly one piece", 0, PieceOwner::kPiece - 1, kReads},
      {"one piece and a last piece of one byte", 0, PieceOwner::kPiece, kReads},
      {"range ending inside a piece", 1000, 200000, kReads},
      {"range ending with a short piece", 5, 3 * PieceOwner::kPiece + 4000, kReads},
      {"large body read at full pace", 0, kAll, kReads},
      {"client stalls until the owner is held up", 0, kAll, kStalls},
      {"client goes away mid-body", 0, kAll, kDrops, 300000},
      {"client goes away after the header", 0, kAll, kDrops, 40},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    owner->TakeResults();
    const size_t finished = owner->Finished();
    const size_t length = k.last - k.first + 1;
    const size_t pieces = (length + PieceOwner::kPiece - 1) / PieceOwner::kPiece;
    const std::string want = PieceOwner::Head(length) + PieceOwner::Body().substr(k.first, length);
    int fd = Client();
    const std::string req =
        "GET /pieces/" + std::to_string(k.first) + "-" + std::to_string(k.last) + " HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(SendAll(fd, req.data(), req.size()));
    if (k.pace == kStalls) {
      // The socket buffers hold far less than the body: with nothing read the owner cannot finish.
      ASSERT_TRUE(owner->WaitCalls(3));
      EXPECT_EQ(owner->Finished(), finished);
    }
    if (k.pace == kDrops) {
      EXPECT_EQ(RecvExact(fd, k.readBeforeDrop), want.substr(0, k.readBeforeDrop));
      linger hard{1, 0};
      ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
      Drop(fd);
      ASSERT_TRUE(owner->WaitFinished(finished + 1));
      EXPECT_TRUE(WaitConnections(0));
      const std::vector<SE::SE_Result> results = owner->TakeResults();
      ASSERT_EQ(results.size(), pieces + 1);
      const auto failed = std::find_if(results.begin(), results.end(), [](SE::SE_Result r) { return SE::SE_Failed(r); });
      ASSERT_NE(failed, results.end()) << "every piece was reported sent to a client that went away";
      EXPECT_TRUE(std::all_of(failed, results.end(), [](SE::SE_Result r) { return SE::SE_Failed(r); }));
      EXPECT_TRUE(std::all_of(results.begin(), failed, [](SE::SE_Result r) { return r == SE_NAL::SE_NAL_OK; }));
      continue;
    }
    const std::string got = RecvExact(fd, want.size(), 60s);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    ASSERT_TRUE(owner->WaitFinished(finished + 1));
    const std::vector<SE::SE_Result> results = owner->TakeResults();
    EXPECT_EQ(results.size(), pieces + 1);
    EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](SE::SE_Result r) { return r == SE_NAL::SE_NAL_OK; }));
    // The reply ended where its length said: the connection serves the next request.
    EXPECT_TRUE(Served(fd, "next"));
    Drop(fd);
    ASSERT_TRUE(WaitConnections(0));
  }
  m_manager->UnRegisterOwner("pieces");
}

TEST_F(HttpServerTest, StartsAndStopsAreCounted) {
  ASSERT_EQ(m_manager->StartHttpServer(m_port), 0);
  ASSERT_EQ(m_manager->StopHttpServer(m_port), 0);
  int fd = Client();
  std::string req = "GET /vivavid/still HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(SendAll(fd, req.data(), req.size()));
  EXPECT_EQ(RecvExact(fd, Response("still").size()), Response("still"));
  ASSERT_EQ(m_manager->StopHttpServer(m_port), 0);
  EXPECT_EQ(Manager()->SE_GetConnectionCount(m_port), -1);
  // The last stop closed the listening socket and every connection.
  EXPECT_TRUE(PeerClosed(fd));
  EXPECT_LT(PlainConnect(m_port), 0);
  m_port = 0;
  EXPECT_EQ(m_manager->StartHttpServer(0), SE_HTTPSERVER_FAIL);
  EXPECT_EQ(m_manager->StopHttpServer(0), SE_HTTPSERVER_FAIL);
}

// A port already taken: the start still answers 0 and the server is kept without listening; its stop
// removes it and the other socket keeps the port.
TEST_F(HttpServerTest, PortInUseKeepsAServerThatDoesNotListen) {
  PlainListener other;
  const uint16_t busy = other.Port();
  EXPECT_EQ(m_manager->StartHttpServer(busy), 0);
  EXPECT_EQ(Manager()->SE_GetConnectionCount(busy), 0);
  int fd = PlainConnect(busy);
  ASSERT_GE(fd, 0);
  m_fds.push_back(fd);
  int taken = other.Accept();
  EXPECT_GE(taken, 0);
  if (taken >= 0) close(taken);
  EXPECT_EQ(Manager()->SE_GetConnectionCount(busy), 0);
  EXPECT_EQ(m_manager->StopHttpServer(busy), 0);
  EXPECT_EQ(Manager()->SE_GetConnectionCount(busy), -1);
  // The server of the fixture's port was not disturbed.
  int served = Client();
  std::string req = "GET /vivavid/still HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(SendAll(served, req.data(), req.size()));
  EXPECT_EQ(RecvExact(served, Response("still").size()), Response("still"));
}

TEST_F(HttpServerTest, OwnerRegistry) {
  ISE_HttpObjectOwner* out = nullptr;
  EXPECT_EQ(m_manager->RegisterOwner("", m_owner.Get()), SE_HTTPSERVER_FAIL);
  EXPECT_EQ(m_manager->RegisterOwner("x", nullptr), SE_HTTPSERVER_FAIL);
  EXPECT_EQ(m_manager->RegisterOwner(CSE_UAL_Desc8("a\0b", 3), m_owner.Get()), SE_HTTPSERVER_FAIL);
  EXPECT_EQ(m_manager->RetreiveOwner("nobody", &out), SE_HTTPSERVER_FAIL);
  EXPECT_EQ(m_manager->RetreiveOwner("vivavid", nullptr), SE_HTTPSERVER_FAIL);
  ASSERT_EQ(m_manager->RetreiveOwner("vivavid", &out), SE_HTTPSERVER_OK);
  EXPECT_EQ(out, m_owner.Get());
  out->ReleaseRef();

  // Registering a name again replaces its owner and gives back the old owner's reference.
  SE_Ref<TestOwner> second = SE_Ref<TestOwner>::Adopt(TestOwner::Make());
  int32_t before = m_owner->SE_RefCount();
  ASSERT_EQ(m_manager->RegisterOwner("vivavid", second.Get()), 0);
  EXPECT_EQ(m_owner->SE_RefCount(), before - 1);
  int fd = Client();
  std::string req = "GET /vivavid/new HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(SendAll(fd, req.data(), req.size()));
  EXPECT_EQ(RecvExact(fd, Response("new").size()), Response("new"));
  EXPECT_EQ(second->SeenRequests().size(), 1u);
  EXPECT_EQ(m_manager->UnRegisterOwner(""), SE_HTTPSERVER_FAIL);
  ASSERT_EQ(m_manager->UnRegisterOwner("vivavid"), 0);
  ASSERT_TRUE(SendAll(fd, req.data(), req.size()));
  EXPECT_EQ(RecvExact(fd, k404.size()), k404);
}

size_t CurlWrite(char* p, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(p, size * n);
  return size * n;
}

// libcurl as the client: a persistent connection is reused, a body is passed on, and the server's own
// 404 ends where its length says.
TEST_F(HttpServerTest, LibcurlClient) {
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  const std::string base = "http://127.0.0.1:" + std::to_string(m_port);
  struct Case {
    std::string path;
    const char* post;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {"/vivavid/a/b.mp4", nullptr, 200, "a/b.mp4"},
      {"/vivavid/again", nullptr, 200, "again"},
      {"/vivavid/posted", "k=v", 200, "posted"},
      {"/missing/x", nullptr, 404, ""},
      {"/vivavid/after-404", nullptr, 200, "after-404"},
  };
  long connects = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    body.clear();
    std::string url = base + k.path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (k.post)
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, k.post);
    else
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    long status = 0, n = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &n);
    connects += n;
    EXPECT_EQ(status, k.status);
    EXPECT_EQ(body, k.body);
  }
  EXPECT_EQ(connects, 1);  // one connection for every request
  curl_easy_cleanup(curl);
  auto seen = m_owner->SeenRequests();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[2].body, "k=v");
}

TEST_F(HttpServerTest, ConcurrentClients) {
  constexpr int kClients = 6;
  constexpr int kRequests = 15;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c)
    threads.emplace_back([&, c] {
      int fd = PlainConnect(m_port);
      if (fd < 0) {
        ++failures;
        return;
      }
      for (int i = 0; i < kRequests; ++i) {
        std::string path = "c" + std::to_string(c) + "r" + std::to_string(i);
        std::string req = "GET /vivavid/" + path + " HTTP/1.1\r\n\r\n";
        if (!SendAll(fd, req.data(), req.size()) || RecvExact(fd, Response(path).size()) != Response(path)) {
          ++failures;
          break;
        }
      }
      close(fd);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(m_owner->SeenRequests().size(), static_cast<size_t>(kClients * kRequests));
}

// The network thread reports the receives of one pass to the server's context only after it has let go
// of the socket layer's lock, in the order it found them. Clients of every pace at once, so that one pass
// sees the bytes, the ends and the resets of several connections: each pipelines a burst of the server's
// own 404s and owner's requests and must get every reply whole and in order (a client that resets
// mid-reply only must not disturb the others), and the server goes on serving afterwards.
TEST_F(HttpServerTest, ReceivesOfManyClientsAtOnceKeepTheirOrder) {
  enum Pace { kWholeBurst, kSmallPieces, kStallsReading, kResetsMidReply };
  const struct Case {
    const char* name;
    Pace pace;
  } cases[] = {
      {"whole burst in one write", kWholeBurst},
      {"burst in pieces of 7 bytes", kSmallPieces},
      {"stalls before reading", kStallsReading},
      {"resets after part of the replies", kResetsMidReply},
  };
  constexpr int kRequests = 30;
  constexpr int kPerCase = 2;
  constexpr int kRounds = 3;
  const std::string nf = "GET /nobody/x HTTP/1.1\r\n\r\n";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::thread> clients;
    std::mutex failuresLock;
    std::vector<std::string> failures;
    auto fail = [&](const std::string& what) {
      std::lock_guard<std::mutex> g(failuresLock);
      failures.push_back(what);
    };
    for (const Case& k : cases)
      for (int n = 0; n < kPerCase; ++n)
        clients.emplace_back([&, k, n] {
          const std::string who = std::string(k.name) + " #" + std::to_string(n);
          int fd = PlainConnect(m_port);
          if (fd < 0) return fail(who + ": no connection");
          const int one = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          std::string burst, want;
          for (int i = 0; i < kRequests; ++i) {
            if (i % 3 == 2) {
              const std::string path = "r" + std::to_string(round) + "c" + std::to_string(n) + "i" + std::to_string(i);
              burst += "GET /vivavid/" + path + " HTTP/1.1\r\n\r\n";
              want += Response(path);
            } else {
              burst += nf;
              want += k404;
            }
          }
          bool sent = true;
          if (k.pace == kSmallPieces) {
            for (size_t at = 0; at < burst.size() && sent; at += 7)
              sent = SendAll(fd, burst.data() + at, std::min<size_t>(7, burst.size() - at));
          } else {
            sent = SendAll(fd, burst.data(), burst.size());
          }
          if (!sent) {
            close(fd);
            return fail(who + ": send failed");
          }
          if (k.pace == kStallsReading) std::this_thread::sleep_for(100ms);  // set-up: replies pile up
          if (k.pace == kResetsMidReply) {
            const size_t part = want.size() / 3;
            if (RecvExact(fd, part) != want.substr(0, part)) fail(who + ": first replies differ");
            linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            close(fd);
            return;
          }
          const std::string got = RecvExact(fd, want.size());
          if (got != want) {
            const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
            fail(who + ": " + std::to_string(got.size()) + " of " + std::to_string(want.size()) +
                 " bytes, first difference at " + std::to_string(at));
          }
          close(fd);
        });
    for (std::thread& t : clients) t.join();
    for (const std::string& f : failures) ADD_FAILURE() << f;
    ASSERT_TRUE(WaitConnections(0));
  }
  int fd = Client();
  ASSERT_TRUE(SendText(fd, nf));
  EXPECT_EQ(RecvExact(fd, k404.size()), k404);
  EXPECT_TRUE(Served(fd, "after"));
}

// When accepting fails (no descriptor left), the server makes a new listening socket on the same port and
// goes on serving once descriptors are free again.
TEST_F(HttpServerTest, ListensAgainAfterAnAcceptFailure) {
  // Set-up. While every descriptor is taken, only the server's reaction to the failed accept may run:
  //  - a connection still ending (the fixture's probe, say) would free its descriptor meanwhile, and the
  //    accept below would then succeed;
  //  - the sanitizers' dynamic type check opens a pipe the first time it meets a type, and with no
  //    descriptor left it reports a false error. The server destroys its old listening connection in that
  //    time, so one connection of that kind is made and destroyed here first.
  // A served request shows the probe was taken in (accepts and their handling keep their order); once
  // no server connection object is left, only the test holds the manager.
  {
    int fd = PlainConnect(m_port);
    ASSERT_GE(fd, 0);
    std::string req = "GET /vivavid/settle HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(SendAll(fd, req.data(), req.size()));
    EXPECT_EQ(RecvExact(fd, Response("settle").size()), Response("settle"));
    close(fd);
  }
  ASSERT_TRUE(WaitConnections(0));
  bool settled = false;
  for (int i = 0; i < 2000 && !settled; ++i) {
    settled = m_manager->SE_RefCount() == 1;
    if (!settled) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(settled);
  Recorder unused;
  SE_NAL::ISE_NAL_NetMgr::SE_CloseConnection(
      SE_NAL::ISE_NAL_NetMgr::SE_CreateConnection(m_net, SE_NAL::ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, unused, nullptr));

  int victim = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  m_fds.push_back(victim);
  std::vector<int> fillers;
  for (;;) {
    int f = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (f < 0) break;
    fillers.push_back(f);
    if (fillers.size() > 100000) break;
  }
  // With every descriptor taken, the accept of this client fails.
  sockaddr_in sa = Loopback(m_port);
  int rc = connect(victim, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  // The old listening socket goes (freeing its descriptor for the new one): the client is reset.
  bool reset = rc == 0 && PeerClosed(victim, 20s);
  for (int f : fillers) close(f);
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(reset);
  int fd = -1;
  for (int i = 0; i < 500 && fd < 0; ++i) {
    fd = PlainConnect(m_port);
    if (fd < 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(fd, 0);
  m_fds.push_back(fd);
  std::string req = "GET /vivavid/relisten HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(SendAll(fd, req.data(), req.size()));
  EXPECT_EQ(RecvExact(fd, Response("relisten").size()), Response("relisten"));
}

}  // namespace
