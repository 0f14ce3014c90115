// The JSON HTTP request manager against the HTTP fake on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HTTP/JsonHttpRequestManager.h"
#include "HttpTestSupport.h"
#include "Json/JsonValue.h"
#include "Json/KeyValueSet.h"
#include "OSAL/Memory.h"
#include "support/ProgramHttpSlot.h"

namespace {

using namespace SE_HTTP_CLIENT;
using SE_HttpTest::kWait;

std::string SetJson(ISE_KeyValueSet* s) {
  CSE_UAL_Desc8 out("<none>");
  CSE_KeyValueSet::FromInterface(s)->GetJSONQuery(out);
  return out.Data() ? out.Data() : "";
}

// What the listener saw for one request.
struct Rec {
  int finals = 0;
  std::vector<uint32_t> batchSizes;
  std::vector<std::string> batchJson;
  bool lastBatchCompleted = false;
  SE::SE_Result result = 0;
  bool hadSet = false;
  std::string json;
};

class Listener : public ISE_HttpClientNotify {
 public:
  void OnNotify(ISE_HttpClientReq* r) override {
    std::lock_guard<std::mutex> g(m_lock);
    Rec& x = m_recs[r];
    ++x.finals;
    x.result = r->GetResult();
    if (ISE_KeyValueSet* s = r->GetResponse()) {
      x.hadSet = true;
      x.json = SetJson(s);
      s->ReleaseRef();
    }
    m_cv.notify_all();
  }
  void OnNotify(ISE_HttpClientReq* r, ISE_KeyValueSet* s) override {
    std::lock_guard<std::mutex> g(m_lock);
    Rec& x = m_recs[r];
    x.batchSizes.push_back(s->Size());
    x.batchJson.push_back(SetJson(s));
    x.lastBatchCompleted = r->IsCompleted();
    x.result = r->GetResult();
    m_cv.notify_all();
  }
  // Waits until cond(record of r) holds.
  template <class F>
  bool Wait(ISE_HttpClientReq* r, F cond) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, kWait, [&] { return cond(m_recs[r]); });
  }
  bool WaitFinal(ISE_HttpClientReq* r) {
    return Wait(r, [](const Rec& x) { return x.finals > 0; });
  }
  Rec Get(ISE_HttpClientReq* r) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_recs[r];
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::map<ISE_HttpClientReq*, Rec> m_recs;
};

// One request as the fake recorded it.
struct Seen {
  int conn = 0;
  std::string method, path, body;
  std::map<std::string, std::string> headers;
};

std::string Base64Decode(const std::string& in) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    size_t v = abc.find(c);
    if (v == std::string::npos) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

std::string Str(const SE_Json::SE_Value* obj, const char* name) {
  CSE_UAL_Desc8 s;
  return SE_Json::SE_JSON_Helper::ExtractKeyAsStringA(obj, name, s) == 0 && s.Data() ? s.Data() : "";
}

class JsonHttpManager : public SE_HttpTest::HttpFixture {
 protected:
  void SetUp() override {
    HttpFixture::SetUp();
    m_mgr = ISE_HttpClientMgr::GetInstance(SE_Test::ProgramHttpSlot());
    ASSERT_NE(m_mgr, nullptr);
  }
  void TearDown() override {
    for (auto* r : m_reqs) r->ReleaseRef();
    m_reqs.clear();
    if (m_mgr) m_mgr->ReleaseRef();
    HttpFixture::TearDown();
  }

  // A request for the fake's path ("/x"; the object name goes after the host and "/"), kept until the end of
  // the test.
  ISE_HttpClientReqEx* Make(const std::string& path, const std::string& method = "GET", const std::string& query = "",
                            uint32_t batch = 0, uint32_t requestTimeout = 0xffffffffu) {
    ISE_HttpClientReqEx* r = ISE_HttpClientReqEx::GetInstance(
        m_mgr, 7, CSE_UAL_Desc8(Base().c_str()), CSE_UAL_Desc8(path.c_str() + 1), CSE_UAL_Desc8(method.c_str()),
        &m_listener, CSE_UAL_Desc8(query.c_str()), requestTimeout, 10000, batch);
    EXPECT_NE(r, nullptr);
    m_reqs.push_back(r);
    return r;
  }

  // The fake's records of requests whose path starts with path, parsed with the engine's own reader.
  std::vector<Seen> Recorded(const std::string& path) {
    std::string line = Requests(path);
    SE_Json::SE_JSON_Parser p;
    SE_Json::SE_Value* v = nullptr;
    std::vector<Seen> out;
    if (p.SE_Parse(CSE_UAL_Desc8(line.c_str()), &v) != SE_Json::SE_JSON_OK) return out;
    std::unique_ptr<SE_Json::SE_Value> doc(v);
    std::unique_ptr<SE_Json::SE_Value> reqs(doc->get("requests", nullptr));
    if (!reqs) return out;
    for (uint32_t i = 0; i < reqs->size(); ++i) {
      std::unique_ptr<SE_Json::SE_Value> r(reqs->get(i, nullptr));
      Seen s;
      SE_Json::SE_JSON_Helper::ExtractKeyAsInt(r.get(), "conn", s.conn);
      s.method = Str(r.get(), "method");
      s.path = Str(r.get(), "path");
      s.body = Base64Decode(Str(r.get(), "body_b64"));
      std::unique_ptr<SE_Json::SE_Value> hs(r->get("headers", nullptr));
      for (uint32_t k = 0; hs && k < hs->size(); ++k) {
        std::unique_ptr<SE_Json::SE_Value> pair(hs->get(k, nullptr));
        std::unique_ptr<SE_Json::SE_Value> n(pair->get(0u, nullptr)), val(pair->get(1u, nullptr));
        CSE_UAL_Desc8 ns, vs;
        n->asString(ns);
        val->asString(vs);
        s.headers[ns.Data()] = vs.Data() ? vs.Data() : "";
      }
      out.push_back(s);
    }
    return out;
  }

  bool WaitRecorded(const std::string& path, int count) {
    std::string cmd = R"({"cmd":"wait_requests","path":")" + path + R"(","count":)" + std::to_string(count) +
                      R"(,"timeout_ms":20000})";
    m_fake.Control(cmd);
    return static_cast<int>(Recorded(path).size()) >= count;
  }

  ISE_HttpClientMgr* m_mgr = nullptr;
  Listener m_listener;
  std::vector<ISE_HttpClientReqEx*> m_reqs;
};

TEST_F(JsonHttpManager, SharedConnectionsAreReusedWhileFewerThanTwoWait) {
  Route("/r1", R"({"action":"hang","hang_ms":60000})");
  for (const char* p : {"/r2", "/r3", "/r4"}) Route(p, R"({"json":{"ok":true}})");
  ISE_HttpClientReqEx* r[4] = {Make("/r1"), Make("/r2"), Make("/r3"), Make("/r4")};
  for (auto* q : r) ASSERT_EQ(m_mgr->PostRequest(q), SE_HTTPCLIENT_OK);
  // r1 holds connection 1; r2 and r3 wait there; r4 found 2 waiting and made connection 2.
  ASSERT_TRUE(WaitRecorded("/r4", 1));
  ASSERT_TRUE(WaitRecorded("/r1", 1));
  EXPECT_EQ(Recorded("/r2").size(), 0u);
  ASSERT_TRUE(m_listener.WaitFinal(r[3]));
  EXPECT_EQ(m_listener.Get(r[3]).result, SE_HTTPCLIENT_OK);
  EXPECT_NE(Recorded("/r4")[0].conn, Recorded("/r1")[0].conn);

  // Cancelling a waiting request removes it silently; cancelling the one in flight starts the next.
  EXPECT_EQ(Recorded("/r3").size(), 0u);  // r3 waits behind r1
  EXPECT_EQ(r[1]->CancelRequest(), SE_HTTPCLIENT_OK);
  EXPECT_EQ(r[1]->GetRequestState(), SE_HTTPCLIENT_STATE_CANCELLED);
  EXPECT_EQ(r[0]->CancelRequest(), SE_HTTPCLIENT_OK);
  EXPECT_EQ(r[0]->GetRequestState(), SE_HTTPCLIENT_STATE_CANCELLED);
  ASSERT_TRUE(m_listener.WaitFinal(r[2]));
  EXPECT_EQ(m_listener.Get(r[2]).result, SE_HTTPCLIENT_OK);
  EXPECT_EQ(m_listener.Get(r[2]).json, "{\"ok\":true}");
  EXPECT_EQ(Recorded("/r2").size(), 0u);
  EXPECT_EQ(m_listener.Get(r[0]).finals, 0);
  EXPECT_EQ(m_listener.Get(r[1]).finals, 0);
  // A completed or cancelled request ignores further cancelling.
  EXPECT_EQ(r[2]->CancelRequest(), 0);
  EXPECT_EQ(r[0]->CancelRequest(), 0);
}

// A host gets at most three connections: with three shared ones each holding two waiting requests, the next
// request queues on the earliest; with three dedicated ones a shared post has nowhere to go.
TEST_F(JsonHttpManager, AtMostThreeConnectionsPerHost) {
  Route("/first", R"({"hold":"first","json":{"first":1}})");  // in flight on connection 1 until let go
  Route("/hold", R"({"action":"hang","hang_ms":60000})");      // in flight on connections 2 and 3
  Route("/q", R"({"json":{"q":1}})");                          // waits behind the ones in flight
  // Posts 1, 4 and 7 each find the others' queues full (2 waiting) and open a connection; post 10 finds
  // three connections, each with 2 waiting, and queues on the first.
  std::vector<ISE_HttpClientReqEx*> r;
  for (int i = 0; i < 10; ++i) r.push_back(Make(i == 0 ? "/first" : (i == 3 || i == 6) ? "/hold" : "/q"));
  for (auto* q : r) ASSERT_EQ(m_mgr->PostRequest(q), SE_HTTPCLIENT_OK);
  // The first reply goes once the other two connections carry their requests.
  ASSERT_TRUE(WaitRecorded("/hold", 2));
  ASSERT_TRUE(SE_HttpTest::Ok(m_fake.Control(R"({"cmd":"release","name":"first"})")));
  for (int i : {0, 1, 2, 9}) ASSERT_TRUE(m_listener.WaitFinal(r[i])) << i;
  EXPECT_EQ(m_listener.Get(r[9]).result, SE_HTTPCLIENT_OK);
  const auto first = Recorded("/first"), held = Recorded("/hold"), queued = Recorded("/q");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(held.size(), 2u);
  ASSERT_EQ(queued.size(), 3u);  // posts 2, 3 and 10, behind post 1
  for (const Seen& s : queued) EXPECT_EQ(s.conn, first[0].conn);
  EXPECT_NE(held[0].conn, first[0].conn);
  EXPECT_NE(held[1].conn, first[0].conn);
  EXPECT_NE(held[0].conn, held[1].conn);

  // Three dedicated connections on a host of another manager leave no room for a shared one.
  SE_Ref<ISE_HttpClientMgr> other = SE_Ref<ISE_HttpClientMgr>::Adopt(ISE_HttpClientMgr::GetInstance(SE_Test::ProgramHttpSlot()));
  ASSERT_TRUE(other);
  auto make = [&](const char* path) {
    ISE_HttpClientReqEx* q = ISE_HttpClientReqEx::GetInstance(other.Get(), 0, CSE_UAL_Desc8(Base().c_str()),
                                                             CSE_UAL_Desc8(path), CSE_UAL_Desc8("GET"), &m_listener,
                                                             CSE_UAL_Desc8(""), 0xffffffffu, 10000, 0);
    m_reqs.push_back(q);
    return q;
  };
  for (int32_t expected : {1, 2, 3}) {
    int32_t id = -2;
    ASSERT_EQ(other->PostRequest(make("hold"), id), SE_HTTPCLIENT_OK);
    EXPECT_EQ(id, expected);
  }
  EXPECT_EQ(other->PostRequest(make("q")), SE_HTTPCLIENT_FAIL);
}

TEST_F(JsonHttpManager, DedicatedConnectionIds) {
  Route("/poll", R"({"json":{"e":1}})");
  Route("/s", R"({"json":{"s":1}})");
  ISE_HttpClientReqEx* shared = Make("/s");
  ASSERT_EQ(m_mgr->PostRequest(shared), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.WaitFinal(shared));
  int32_t id = -2;
  ISE_HttpClientReqEx* p1 = Make("/poll");
  ASSERT_EQ(m_mgr->PostRequest(p1, id), SE_HTTPCLIENT_OK);
  EXPECT_EQ(id, 2);
  ASSERT_TRUE(m_listener.WaitFinal(p1));
  ISE_HttpClientReqEx* p2 = Make("/poll");
  int32_t again = 2;
  ASSERT_EQ(m_mgr->PostRequest(p2, again), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.WaitFinal(p2));
  auto polls = Recorded("/poll");
  ASSERT_EQ(polls.size(), 2u);
  EXPECT_EQ(polls[0].conn, polls[1].conn);
  EXPECT_NE(polls[0].conn, Recorded("/s")[0].conn);
  for (int32_t bad : {1, 3, 0, -3}) {
    int32_t i = bad;
    EXPECT_EQ(m_mgr->PostRequest(Make("/poll"), i), SE_HTTPCLIENT_FAIL) << bad;
  }
}

TEST_F(JsonHttpManager, StatusesMapToResultsAndJsonBodiesAreStillDelivered) {
  struct Case {
    int status;
    SE::SE_Result result;
  };
  const Case cases[] = {{200, SE_HTTPCLIENT_OK},           {401, SE_HTTPCLIENT_UNAUTHORIZED},
                        {403, SE_HTTPCLIENT_UNAUTHORIZED}, {422, SE_HTTPCLIENT_UNPROCESSABLE},
                        {500, SE_HTTPCLIENT_SERVER_ERROR}, {404, SE_HTTPCLIENT_FAIL},
                        {302, SE_HTTPCLIENT_FAIL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    std::string path = "/status" + std::to_string(c.status);
    Route(path, R"({"status":)" + std::to_string(c.status) + R"(,"json":{"error":"e","code":)" +
                    std::to_string(c.status) + "}}");
    ISE_HttpClientReqEx* r = Make(path);
    ASSERT_EQ(m_mgr->PostRequest(r), SE_HTTPCLIENT_OK);
    ASSERT_TRUE(m_listener.WaitFinal(r));
    Rec x = m_listener.Get(r);
    EXPECT_EQ(x.finals, 1);
    EXPECT_EQ(x.result, c.result);
    EXPECT_TRUE(x.hadSet);
    EXPECT_EQ(x.json, "{\"error\":\"e\",\"code\":" + std::to_string(c.status) + "}");
    EXPECT_TRUE(r->IsCompleted());
  }
}

TEST_F(JsonHttpManager, OneNotificationPerReplyWhateverTheBody) {
  std::string big = "{\"items\":[";
  for (int i = 0; i < 300; ++i) big += (i ? "," : "") + std::string("{\"i\":") + std::to_string(i) + ",\"t\":\"x\"}";
  big += "]}";
  struct Case {
    const char* path;
    std::string reply;
    bool set;
  };
  std::string escaped;
  for (char ch : big) escaped += ch == '"' ? std::string("\\\"") : std::string(1, ch);
  const Case cases[] = {
      {"/chunked",
       R"({"chunked":true,"split_at":[1,2,3,50,51,777,2000,-1],"chunk_delay_ms":5,"body":")" + escaped + "\"}", true},
      {"/html", R"({"body":"<html><body>Service unavailable</body></html>","content_type":"text/html"})", false},
      {"/empty", R"({"body":""})", false},
      {"/text", R"({"body":"OK"})", false},
      {"/garbage-after", R"({"body":"{\"a\":1}}{\"b\":2}"})", false},
      {"/zero", R"({"body_hex":"7b226122003a317d"})", false},
      {"/deep", R"({"body_repeat":{"text":"[","count":100000}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string& reply = c.reply;
    Route(c.path, reply);
    ISE_HttpClientReqEx* r = Make(c.path);
    ASSERT_EQ(m_mgr->PostRequest(r), SE_HTTPCLIENT_OK);
    ASSERT_TRUE(m_listener.WaitFinal(r));
    Rec x = m_listener.Get(r);
    EXPECT_EQ(x.finals, 1);
    EXPECT_EQ(x.result, SE_HTTPCLIENT_OK);
    EXPECT_EQ(x.hadSet, c.set);
    if (c.set) {
      EXPECT_EQ(x.json, big);
    }
    ISE_KeyValueSet* s = r->GetResponse();
    EXPECT_EQ(s != nullptr, c.set);
    if (s) s->ReleaseRef();
  }
}

TEST_F(JsonHttpManager, MethodTextsHeadersAndBodies) {
  Route("/m", R"({"json":{}})");
  // A quote and a backslash in caller text end up escaped in the JSON body and read back as written.
  const std::string nasty = "Den \"TV\" \\ 2";
  ISE_KeyValueSet* body = nullptr;
  ASSERT_EQ(ISE_KeyValueSet::GetInstance(&body, 0), 0);
  static const _KEY_VALUE_KEY_TABLE_X table[] = {{1, "name", 1}};
  CSE_KeyValueSet::FromInterface(body)->SetLocalKeyDetails(table, 2);
  body->AppendKeyValue(1u, CSE_UAL_Desc8(nasty.c_str()));
  CSE_UAL_Desc8 json;
  ASSERT_EQ(CSE_KeyValueSet::FromInterface(body)->GetJSONQuery(json), SE_Json::SE_JSON_OK);
  body->ReleaseRef();

  struct Case {
    const char* method;
    const char* sent;
    bool withBody;
  };
  const Case cases[] = {{"Get", "GET", false}, {"post", "POST", true}, {"PUT", "PUT", true}, {"delete", "DELETE", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    m_fake.Control(R"({"cmd":"clear_requests"})");
    ISE_HttpClientReqEx* r = Make("/m", c.method, json.Data());
    ASSERT_EQ(r->SetCookie(CSE_UAL_Desc8("sid=abc; lang=en")), SE_HTTPCLIENT_OK);
    ASSERT_EQ(m_mgr->PostRequest(r), SE_HTTPCLIENT_OK);
    ASSERT_TRUE(m_listener.WaitFinal(r));
    auto seen = Recorded("/m");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.sent);
    EXPECT_EQ(seen[0].headers["Content-Type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].headers["Cookie"], "sid=abc; lang=en");
    if (c.withBody) {
      EXPECT_EQ(seen[0].body, json.Data());
      // The server reads the member back as the caller's own text.
      SE_Json::SE_JSON_Parser p;
      SE_Json::SE_Value* v = nullptr;
      ASSERT_EQ(p.SE_Parse(CSE_UAL_Desc8(seen[0].body.c_str()), &v), SE_Json::SE_JSON_OK);
      std::unique_ptr<SE_Json::SE_Value> doc(v);
      EXPECT_EQ(doc->size(), 1u);
      EXPECT_EQ(Str(doc.get(), "name"), "Den \\\"TV\\\" \\\\ 2");
    } else {
      EXPECT_EQ(seen[0].body, "");
    }
  }
  // Unknown method texts and cookies with line breaks are refused without any traffic. They go through a
  // manager of their own, whose connection is idle, so each is refused at once: on m_mgr the connection
  // may still be ending the last request when its final notification arrives, and a post then waits
  // behind it and fails from the queue instead.
  m_fake.Control(R"({"cmd":"clear_requests"})");
  SE_Ref<ISE_HttpClientMgr> idle = SE_Ref<ISE_HttpClientMgr>::Adopt(ISE_HttpClientMgr::GetInstance(SE_Test::ProgramHttpSlot()));
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->PostRequest(Make("/m", "PATCH")), SE_HTTPCLIENT_FAIL);
  EXPECT_EQ(idle->PostRequest(Make("/m", "GETX")), SE_HTTPCLIENT_FAIL);
  ISE_HttpClientReqEx* injected = Make("/m");
  injected->SetCookie(CSE_UAL_Desc8("a=1\r\nX-Admin: yes"));
  EXPECT_EQ(idle->PostRequest(injected), SE_HTTPCLIENT_FAIL);
  EXPECT_EQ(m_listener.Get(injected).finals, 0);
  EXPECT_EQ(injected->SetCookie(CSE_UAL_Desc8("")), SE_HTTPCLIENT_FAIL);
  ISE_HttpClientReqEx* noHost = ISE_HttpClientReqEx::GetInstance(m_mgr, 0, CSE_UAL_Desc8(""), CSE_UAL_Desc8("m"),
                                                                 CSE_UAL_Desc8("GET"), &m_listener, CSE_UAL_Desc8(""),
                                                                 0xffffffffu, 0xffffffffu, 0);
  m_reqs.push_back(noHost);
  EXPECT_EQ(m_mgr->PostRequest(noHost), SE_HTTPCLIENT_FAIL);
  // Cancelling a request the manager never saw answers success (no connection for its host).
  ISE_HttpClientReqEx* other = ISE_HttpClientReqEx::GetInstance(m_mgr, 0, CSE_UAL_Desc8("http://127.0.0.1:1"),
                                                                CSE_UAL_Desc8("x"), CSE_UAL_Desc8("GET"), &m_listener,
                                                                CSE_UAL_Desc8(""), 0xffffffffu, 0xffffffffu, 0);
  m_reqs.push_back(other);
  EXPECT_EQ(m_mgr->CancelRequest(other), SE_HTTPCLIENT_OK);
  EXPECT_EQ(Recorded("/m").size(), 0u);
}

TEST_F(JsonHttpManager, RawCopiesAndProgress) {
  const std::string body(8000, 'a');
  Route("/raw", R"({"body_repeat":{"text":"a","count":8000}})");
  ISE_HttpClientReqEx* r = Make("/raw");
  r->StoreRawResponse();
  ASSERT_EQ(m_mgr->PostRequest(r), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.WaitFinal(r));
  uint8_t* raw = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(r->GetRawResponse(&raw, len), SE_HTTPCLIENT_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), len), body);
  SE_OSAL::ISE_OSAL_Memory::SE_Free(raw);
  EXPECT_EQ(r->GetProgress(), 100u);
  CSE_UAL_Desc8 head;
  EXPECT_EQ(r->GetResponseHeader(head), SE_HTTPCLIENT_OK);
  EXPECT_NE(std::string(head.Data()).find("Content-Length: 8000"), std::string::npos);
  EXPECT_EQ(r->GetRawResponse(nullptr, len), SE_HTTPCLIENT_FAIL);

  // A body cut short after 2000 of 8000 declared bytes: 25 per cent, and a failed transfer.
  Route("/cut", R"({"body_repeat":{"text":"b","count":8000},"cut":2000})");
  ISE_HttpClientReqEx* cut = Make("/cut");
  cut->StoreRawResponse();
  ASSERT_EQ(m_mgr->PostRequest(cut), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.WaitFinal(cut));
  EXPECT_EQ(cut->GetProgress(), 25u);
  EXPECT_EQ(m_listener.Get(cut).result, SE_HTTPCLIENT_FAIL);

  // A huge declared length allocates nothing like it; the bytes that came are kept, progress does not
  // overflow.
  Route("/huge", R"({"body":"[1,2,3]","content_length":4000000000})");
  ISE_HttpClientReqEx* huge = Make("/huge", "GET", "", 0, 5000);
  huge->StoreRawResponse();
  ASSERT_EQ(m_mgr->PostRequest(huge), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.WaitFinal(huge));
  EXPECT_EQ(huge->GetProgress(), 0u);
  ASSERT_EQ(huge->GetRawResponse(&raw, len), SE_HTTPCLIENT_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), len), "[1,2,3]");
  SE_OSAL::ISE_OSAL_Memory::SE_Free(raw);
  EXPECT_LT(m_listener.Get(huge).result, 0);

  // A reply longer than its Content-Length: the bytes beyond it are neither kept nor parsed.
  Route("/long", R"({"body":"{\"a\":1}}}garbage","content_length":7,"close":true})");
  ISE_HttpClientReqEx* longer = Make("/long");
  longer->StoreRawResponse();
  ASSERT_EQ(m_mgr->PostRequest(longer), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.WaitFinal(longer));
  ASSERT_EQ(longer->GetRawResponse(&raw, len), SE_HTTPCLIENT_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), len), "{\"a\":1}");
  SE_OSAL::ISE_OSAL_Memory::SE_Free(raw);
  EXPECT_EQ(longer->GetProgress(), 100u);
  EXPECT_EQ(m_listener.Get(longer).result, SE_HTTPCLIENT_OK);
  EXPECT_EQ(m_listener.Get(longer).json, "{\"a\":1}");

  // Nothing kept without StoreRawResponse.
  ISE_HttpClientReqEx* plain = Make("/raw");
  ASSERT_EQ(m_mgr->PostRequest(plain), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.WaitFinal(plain));
  EXPECT_EQ(plain->GetRawResponse(&raw, len), SE_HTTPCLIENT_FAIL);
  EXPECT_EQ(plain->GetProgress(), 0u);
}

TEST_F(JsonHttpManager, TransportFailures) {
  SE_HttpTest::RefusingPort refusing;
  ISE_HttpClientReqEx* r = ISE_HttpClientReqEx::GetInstance(
      m_mgr, 1, CSE_UAL_Desc8(Base(refusing.Port()).c_str()), CSE_UAL_Desc8("x"), CSE_UAL_Desc8("GET"), &m_listener,
      CSE_UAL_Desc8(""), 0xffffffffu, 5000, 0);
  m_reqs.push_back(r);
  ASSERT_EQ(m_mgr->PostRequest(r), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.WaitFinal(r));
  EXPECT_EQ(m_listener.Get(r).result, SE_HTTPCLIENT_UNREACHABLE);
  EXPECT_FALSE(m_listener.Get(r).hadSet);
  EXPECT_EQ(r->GetOpcode(), 1);

  Route("/slow", R"({"delay_ms":20000,"json":{}})");
  ISE_HttpClientReqEx* slow = Make("/slow", "GET", "", 0, 300);
  ASSERT_EQ(m_mgr->PostRequest(slow), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.WaitFinal(slow));
  EXPECT_EQ(m_listener.Get(slow).result, SE_HTTPCLIENT_TIMED_OUT);
}

TEST_F(JsonHttpManager, BatchesOfItems) {
  Route("/list", R"({"chunked":true,"split_at":[12,24,36,48,60],"chunk_delay_ms":5,)"
                 R"("body":"{\"l\":[{\"i\":1},{\"i\":2},{\"i\":3},{\"i\":4},{\"i\":5}]}"})");
  ISE_HttpClientReqEx* r = Make("/list", "GET", "", 2);
  ASSERT_EQ(m_mgr->PostRequest(r), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.Wait(r, [](const Rec& x) { return x.lastBatchCompleted; }));
  Rec x = m_listener.Get(r);
  EXPECT_EQ(x.finals, 0);  // the last batch was the end
  std::string all;
  uint32_t items = 0;
  for (size_t i = 0; i < x.batchJson.size(); ++i) {
    items += x.batchSizes[i];
    all += x.batchJson[i];
  }
  EXPECT_EQ(items, 5u);
  EXPECT_EQ(all.find("{\"i\":1}"), all.rfind("{\"i\":1}"));  // every item once
  for (int i = 1; i <= 5; ++i) EXPECT_NE(all.find("{\"i\":" + std::to_string(i) + "}"), std::string::npos) << all;
  EXPECT_EQ(x.result, SE_HTTPCLIENT_OK);

  // A transfer that fails after batches were delivered still ends with one notification.
  Route("/broken", R"({"body":"[{\"i\":1},{\"i\":2},{\"i\":3},","content_length":400,"cut":30})");
  ISE_HttpClientReqEx* broken = Make("/broken", "GET", "", 1);
  ASSERT_EQ(m_mgr->PostRequest(broken), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.WaitFinal(broken));
  Rec b = m_listener.Get(broken);
  EXPECT_EQ(b.finals, 1);
  EXPECT_GE(b.batchSizes.size(), 1u);
  EXPECT_EQ(b.result, SE_HTTPCLIENT_FAIL);
  EXPECT_TRUE(broken->IsCompleted());

  // After a malformed chunk the rest of the body does not start a new document.
  Route("/bad", R"({"chunked":true,"split_at":[4],"body":"[1,}{\"b\":2}"})");
  ISE_HttpClientReqEx* bad = Make("/bad", "GET", "", 1);
  ASSERT_EQ(m_mgr->PostRequest(bad), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.WaitFinal(bad));
  EXPECT_FALSE(m_listener.Get(bad).hadSet);
  EXPECT_TRUE(m_listener.Get(bad).batchSizes.empty());
}

// Listeners are called with none of the manager's or the request's locks held, so a listener may cancel
// its request (from a batch or from the final notification) or post the next one from OnNotify; each
// completes within a bounded time and the connection goes on serving.
TEST_F(JsonHttpManager, ListenersMayCallBackFromOnNotify) {
  class Reentrant : public ISE_HttpClientNotify {
   public:
    std::function<void(ISE_HttpClientReq*)> onFinal;
    std::function<void(ISE_HttpClientReq*)> onBatch;
    Listener seen;
    void OnNotify(ISE_HttpClientReq* r) override {
      if (auto f = std::exchange(onFinal, nullptr)) f(r);
      seen.OnNotify(r);
    }
    void OnNotify(ISE_HttpClientReq* r, ISE_KeyValueSet* set) override {
      if (auto f = std::exchange(onBatch, nullptr)) f(r);
      seen.OnNotify(r, set);
    }
  };
  Route("/slowlist", R"({"chunked":true,"split_at":[8],"chunk_delay_ms":300,)"
                     R"("body":"[{\"i\":1},{\"i\":2},{\"i\":3}]"})");
  Route("/one", R"({"json":{"a":1}})");
  enum What { kCancelFromBatch, kCancelFromFinal, kPostFromFinal };
  const struct {
    const char* name;
    What what;
  } cases[] = {{"cancel from a batch", kCancelFromBatch},
               {"cancel from the final notification", kCancelFromFinal},
               {"post the next request from the final notification", kPostFromFinal}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reentrant l;
    auto make = [&](const char* path, uint32_t batch) {
      ISE_HttpClientReqEx* r = ISE_HttpClientReqEx::GetInstance(m_mgr, 7, CSE_UAL_Desc8(Base().c_str()),
                                                                CSE_UAL_Desc8(path), CSE_UAL_Desc8("GET"), &l,
                                                                CSE_UAL_Desc8(""), 0xffffffffu, 10000, batch);
      m_reqs.push_back(r);
      return r;
    };
    ISE_HttpClientReqEx* next = make("one", 0);
    std::atomic<SE::SE_Result> cancelled{1};
    std::atomic<SE::SE_Result> posted{1};
    int32_t conn = -2;  // a connection of its own, so the follow-up request goes on the same one
    ISE_HttpClientReqEx* first = nullptr;
    if (c.what == kCancelFromBatch) {
      first = make("slowlist", 1);
      l.onBatch = [&](ISE_HttpClientReq* r) { cancelled = r->CancelRequest(); };
    } else if (c.what == kCancelFromFinal) {
      first = make("one", 0);
      l.onFinal = [&](ISE_HttpClientReq* r) { cancelled = r->CancelRequest(); };
    } else {
      first = make("one", 0);
      // Queued behind the request whose final notification is running, then sent from the queue.
      l.onFinal = [&](ISE_HttpClientReq*) { posted = m_mgr->PostRequest(next, conn); };
    }
    ASSERT_EQ(m_mgr->PostRequest(first, conn), SE_HTTPCLIENT_OK);
    if (c.what == kCancelFromBatch) {
      ASSERT_TRUE(l.seen.Wait(first, [](const Rec& x) { return !x.batchSizes.empty(); }));
      EXPECT_EQ(cancelled.load(), SE_HTTPCLIENT_OK);
      EXPECT_EQ(first->GetRequestState(), SE_HTTPCLIENT_STATE_CANCELLED);
    } else {
      ASSERT_TRUE(l.seen.WaitFinal(first));
      if (c.what == kCancelFromFinal) {
        EXPECT_EQ(cancelled.load(), 0);  // already completed
      }
    }
    // The connection is free again: a request on it is answered.
    if (c.what == kPostFromFinal) {
      EXPECT_EQ(posted.load(), SE_HTTPCLIENT_OK);
    } else {
      ASSERT_EQ(m_mgr->PostRequest(next, conn), SE_HTTPCLIENT_OK);
    }
    ASSERT_TRUE(l.seen.WaitFinal(next));
    EXPECT_EQ(l.seen.Get(next).result, SE_HTTPCLIENT_OK);
    // A cancelled request is not notified afterwards.
    if (c.what == kCancelFromBatch) {
      EXPECT_EQ(l.seen.Get(first).finals, 0);
    }
  }
}

// Requests posted from one thread while another cancels every third one and replies are handled on the
// connection threads: each request ends exactly once, either notified or cancelled.
TEST_F(JsonHttpManager, ConcurrentPostsCancelsAndReplies) {
  Route("/c", R"({"chunked":true,"split_at":[5,10],"chunk_delay_ms":2,"json":{"a":["p","q"],"b":"x"}})");
  constexpr int kCount = 30;
  std::vector<ISE_HttpClientReqEx*> reqs;
  for (int i = 0; i < kCount; ++i) reqs.push_back(Make("/c"));
  std::atomic<int> posted{0};
  std::vector<SE::SE_Result> cancelResults(kCount, 1);
  std::thread canceller([&] {
    for (int i = 0; i < kCount; i += 3) {
      while (posted.load() <= i) std::this_thread::yield();
      cancelResults[i] = reqs[i]->CancelRequest();
    }
  });
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(m_mgr->PostRequest(reqs[i]), SE_HTTPCLIENT_OK);
    posted.store(i + 1);
  }
  canceller.join();
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    const bool cancelled = i % 3 == 0 && SE::SE_Succeeded(cancelResults[i]) &&
                           reqs[i]->GetRequestState() == SE_HTTPCLIENT_STATE_CANCELLED;
    if (!cancelled) {
      ASSERT_TRUE(m_listener.WaitFinal(reqs[i]));
      EXPECT_EQ(m_listener.Get(reqs[i]).result, SE_HTTPCLIENT_OK);
      EXPECT_EQ(m_listener.Get(reqs[i]).json, "{\"a\":[\"p\",\"q\"],\"b\":\"x\"}");
    }
  }
  // Give the transfers of cancelled requests every chance to (wrongly) notify, then count.
  ISE_HttpClientReqEx* last = Make("/c");
  ASSERT_EQ(m_mgr->PostRequest(last), SE_HTTPCLIENT_OK);
  ASSERT_TRUE(m_listener.WaitFinal(last));
  for (int i = 0; i < kCount; ++i) {
    Rec x = m_listener.Get(reqs[i]);
    const bool cancelled = reqs[i]->GetRequestState() == SE_HTTPCLIENT_STATE_CANCELLED;
    EXPECT_EQ(x.finals, cancelled ? 0 : 1) << i;
  }
}

}  // namespace
