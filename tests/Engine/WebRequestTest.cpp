// The engine entry's web requests over the HTTP fake: what the listener sees for each way a GET can end
// (the peer at its worst too: a trickled reply, a body in delayed chunks, a reply cut short, a close without
// reply, a hung peer), on the request's own worker; cancel and close; several at once; what is refused.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/PlayerResults.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/WebRequest.h"
#include "HTTP/HttpTestSupport.h"

namespace {

using SE::_WEB_REQUEST_END_E;
using SE_HttpTest::HttpFixture;
using WebRef = SE_Ref<SE::ISE_WebRequest>;

// Records the calls of one request: "R" response, "D" body pieces (one letter for a run), "E" the end.
class WebRecorder final : public SE::ISE_WebRequestListener {
 public:
  void OnWebResponse(const char* head, uint32_t length) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_order += "R";
    m_head.assign(head ? head : "", head ? length : 0);
    m_offThread = m_offThread && std::this_thread::get_id() != m_caller;
  }
  void OnWebData(const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_order.empty() || m_order.back() != 'D') m_order += "D";
    if (data) m_body.append(reinterpret_cast<const char*>(data), length);
    m_offThread = m_offThread && std::this_thread::get_id() != m_caller;
  }
  // Notifies under the lock: the waiting test may end, and the recorder go, as soon as it sees the end.
  void OnWebEnd(_WEB_REQUEST_END_E end) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_order += "E";
    m_end = end;
    ++m_ends;
    m_offThread = m_offThread && std::this_thread::get_id() != m_caller;
    m_cv.notify_all();
  }
  bool WaitEnd() {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, SE_HttpTest::kWait, [&] { return m_ends > 0; });
  }
  std::string Order() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_order;
  }
  std::string Head() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_head;
  }
  std::string Body() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_body;
  }
  _WEB_REQUEST_END_E End() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_end;
  }
  int Ends() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_ends;
  }
  // True when no call came on the thread that made the recorder.
  bool OffThread() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_offThread;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  const std::thread::id m_caller = std::this_thread::get_id();
  std::string m_order, m_head, m_body;
  _WEB_REQUEST_END_E m_end = SE::SE_WEB_FAILED;
  int m_ends = 0;
  bool m_offThread = true;
};

class WebRequestTest : public HttpFixture {
 protected:
  // The entry's web requests talk over the default engine context's HTTP layer.
  WebRequestTest() : HttpFixture(SE::CSE_EngineContext::Default().HttpManagerSlot()) {}

  // A new request of host + "/" + object, held and closed at the end of the test.
  SE::ISE_WebRequest* Make(const std::string& host, const std::string& object, WebRecorder& to) {
    WebRef r = WebRef::Adopt(SE::SE_Engine::SE_CreateWebRequest(host.c_str(), object.c_str(), &to));
    if (!r) return nullptr;
    m_held.push_back(r);
    return r.Get();
  }
  void TearDown() override {
    for (WebRef& r : m_held) r->SE_Close();
    m_held.clear();
    HttpFixture::TearDown();
  }
  std::vector<WebRef> m_held;
};

TEST_F(WebRequestTest, EachWayARequestEnds) {
  SE_HttpTest::RefusingPort refusing;
  std::string repeated;
  for (int i = 0; i < 400; ++i) repeated += "0123456789";
  struct Case {
    const char* name;
    const char* route;  // reply spec for /web/<name, dashes for spaces>, or null for no route
    std::string host;   // empty: the fake
    int32_t totalMs;
    _WEB_REQUEST_END_E end;
    const char* order;
    const char* status;  // in the header text
    std::string body;
  };
  const Case cases[] = {
      {"page", R"({"status":200,"body":"hello page"})", "", 20000, SE::SE_WEB_DONE, "RDE", " 200 ", "hello page"},
      {"error status", R"({"status":404,"body":"gone"})", "", 20000, SE::SE_WEB_DONE, "RDE", " 404 ", "gone"},
      {"no body", R"({"status":204})", "", 20000, SE::SE_WEB_DONE, "RE", " 204 ", ""},
      {"interim block", R"({"status":200,"continue":true,"body":"after"})", "", 20000, SE::SE_WEB_DONE, "RDE",
       " 200 ", "after"},
      {"trickled", R"({"status":200,"body":"slowly, seven at a time","trickle":{"bytes":7,"delay_ms":5}})", "",
       20000, SE::SE_WEB_DONE, "RDE", " 200 ", "slowly, seven at a time"},
      {"delayed chunks",
       R"({"status":200,"body_repeat":{"text":"0123456789","count":400},"chunks":[1,999,3000],"chunk_delay_ms":50})",
       "", 20000, SE::SE_WEB_DONE, "RDE", " 200 ", repeated},
      {"cut short", R"({"status":200,"body":"0123456789","cut":4})", "", 20000, SE::SE_WEB_FAILED, "RDE", " 200 ",
       "0123"},
      {"closed without reply", R"({"action":"close"})", "", 20000, SE::SE_WEB_FAILED, "E", nullptr, ""},
      {"hung peer", R"({"action":"hang","hang_ms":20000})", "", 500, SE::SE_WEB_TIMED_OUT, "E", nullptr, ""},
      {"refused", nullptr, "http://127.0.0.1:" + std::to_string(refusing.Port()), 20000,
       SE::SE_WEB_CONNECT_FAILED, "E", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string object = std::string("web/") + c.name;
    for (char& ch : object) ch = ch == ' ' ? '-' : ch;
    if (c.route) Route("/" + object, c.route);
    WebRecorder rec;
    SE::ISE_WebRequest* r = Make(c.host.empty() ? Base() : c.host, object, rec);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->SE_Send(c.totalMs, 10000), SE_HTTP::SE_HTTP_OK);
    ASSERT_TRUE(rec.WaitEnd());
    r->SE_Close();
    EXPECT_EQ(rec.End(), c.end);
    EXPECT_EQ(rec.Ends(), 1);
    EXPECT_EQ(rec.Order(), c.order);
    EXPECT_TRUE(rec.OffThread());
    if (c.status) {
      EXPECT_EQ(rec.Head().rfind("HTTP/1.1", 0), 0u) << rec.Head();
      EXPECT_NE(rec.Head().find(c.status), std::string::npos) << rec.Head();
    }
    EXPECT_EQ(rec.Body(), c.body);
    if (c.route) EXPECT_EQ(RequestCount("/" + object), 1);
  }
}

TEST_F(WebRequestTest, PathAndQueryReachThePeerAsGiven) {
  Route("/web/q", R"({"status":200,"body":"q"})");
  WebRecorder rec;
  SE::ISE_WebRequest* r = Make(Base(), "web/q?lang=fr&x=1", rec);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->SE_Send(20000, 10000), SE_HTTP::SE_HTTP_OK);
  ASSERT_TRUE(rec.WaitEnd());
  EXPECT_EQ(rec.End(), SE::SE_WEB_DONE);
  const std::string log = Requests("/web/q");
  EXPECT_NE(log.find(R"("target":"/web/q?lang=fr&x=1")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("method":"GET")"), std::string::npos) << log;
}

TEST_F(WebRequestTest, HostResolutionSwitchedOffEndsWithoutTraffic) {
  ASSERT_EQ(SE::SE_Engine::SE_SetHttpHostResolutionStatus(0), SE::SE_PLAYER_OK);
  Route("/web/named", R"({"status":200,"body":"x"})");
  WebRecorder rec;
  SE::ISE_WebRequest* r = Make("http://localhost:" + std::to_string(m_fake.Port()), "web/named", rec);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->SE_Send(20000, 10000), SE_HTTP::SE_HTTP_OK);
  ASSERT_TRUE(rec.WaitEnd());
  EXPECT_EQ(rec.End(), SE::SE_WEB_HOST_NOT_RESOLVED);
  EXPECT_EQ(rec.Order(), "E");
  EXPECT_EQ(RequestCount("/web/named"), 0);
  ASSERT_EQ(SE::SE_Engine::SE_SetHttpHostResolutionStatus(1), SE::SE_PLAYER_OK);
}

// A cancel ends a transfer the peer holds; a close with nothing left to wait for returns at once, twice.
TEST_F(WebRequestTest, CancelEndsAHeldTransfer) {
  Route("/web/held", R"({"status":200,"body":"late","hold":"web-held"})");
  WebRecorder rec;
  SE::ISE_WebRequest* r = Make(Base(), "web/held", rec);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->SE_Send(20000, 10000), SE_HTTP::SE_HTTP_OK);
  ASSERT_TRUE(SE_HttpTest::Ok(m_fake.Control(
      R"({"cmd":"wait_requests","count":1,"path":"/web/held","timeout_ms":20000})")));
  r->SE_Cancel();
  ASSERT_TRUE(rec.WaitEnd());
  EXPECT_EQ(rec.End(), SE::SE_WEB_CANCELLED);
  EXPECT_EQ(rec.Body(), "");
  m_fake.Control(R"({"cmd":"release","name":"web-held"})");
  r->SE_Close();
  r->SE_Close();
  EXPECT_EQ(rec.Ends(), 1);
}

// Several requests at once, each on its own worker: every one ends once with its own page.
TEST_F(WebRequestTest, SeveralAtOnce) {
  constexpr int kCount = 8;
  for (int i = 0; i < kCount; ++i)
    Route("/web/many" + std::to_string(i), R"({"status":200,"body":"page )" + std::to_string(i) +
                                               R"(","delay_ms":)" + std::to_string(20 * (kCount - i)) + "}");
  std::vector<std::unique_ptr<WebRecorder>> recs;
  std::vector<SE::ISE_WebRequest*> requests;
  for (int i = 0; i < kCount; ++i) {
    recs.push_back(std::make_unique<WebRecorder>());
    requests.push_back(Make(Base(), "web/many" + std::to_string(i), *recs.back()));
    ASSERT_NE(requests.back(), nullptr);
  }
  for (SE::ISE_WebRequest* r : requests) ASSERT_EQ(r->SE_Send(20000, 10000), SE_HTTP::SE_HTTP_OK);
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(recs[size_t(i)]->WaitEnd());
    EXPECT_EQ(recs[size_t(i)]->End(), SE::SE_WEB_DONE);
    EXPECT_EQ(recs[size_t(i)]->Body(), "page " + std::to_string(i));
    EXPECT_EQ(recs[size_t(i)]->Ends(), 1);
  }
}

TEST_F(WebRequestTest, RefusedWithoutHostListenerOrLayer) {
  WebRecorder rec;
  EXPECT_EQ(SE::SE_Engine::SE_CreateWebRequest("", "x", &rec), nullptr);
  EXPECT_EQ(SE::SE_Engine::SE_CreateWebRequest(nullptr, "x", &rec), nullptr);
  EXPECT_EQ(SE::SE_Engine::SE_CreateWebRequest(Base().c_str(), nullptr, &rec), nullptr);
  EXPECT_EQ(SE::SE_Engine::SE_CreateWebRequest(Base().c_str(), "x", nullptr), nullptr);
  // The fixture's use of the layer given back: no layer, no request; an added use brings it back.
  SE_HTTP::ISE_HttpManager::SE_HttpUninitialize(SE::CSE_EngineContext::Default().HttpManagerSlot());
  EXPECT_EQ(SE::SE_Engine::SE_CreateWebRequest(Base().c_str(), "x", &rec), nullptr);
  ASSERT_EQ(SE::SE_Engine::SE_AddHttpUse(), SE::SE_PLAYER_OK);
  WebRef r = WebRef::Adopt(SE::SE_Engine::SE_CreateWebRequest(Base().c_str(), "x", &rec));
  EXPECT_TRUE(r);
  if (r) r->SE_Close();
  r.Reset();
  EXPECT_EQ(rec.Ends(), 0);  // never sent: no end
  // The fixture gives this use back at its end.
}

}  // namespace
