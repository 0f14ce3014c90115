// The client and its sessions against the media-capable device fake (tests/fakes/c2p2fake.py) on loopback,
// which records every request and fetches the listed media from the client's local server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "C2P2/C2P2Client.h"
#include "C2P2/C2P2MediaObject.h"
#include "C2P2/C2P2MediaSession.h"
#include "C2P2/C2P2PeerFilter.h"
#include "C2P2/C2P2Results.h"
#include "C2P2TestSupport.h"
#include "Engine/EngineContext.h"
#include "HTTP/JsonHttpRequestManager.h"
#include "HTTP/JsonHttpResults.h"
#include "support/Gate.h"
#include "support/ThreadState.h"
#include "support/Wait.h"

using namespace SE_C2P2;
using namespace SE_C2P2_Test;
using Listener = RecordingListener;

namespace {

// The listener of one test's sessions. A session calls its listener after its own handling of a reply is
// over, so a report can still be on its way on a connection thread after the test has let its sessions go:
// each test's listener is therefore kept for the rest of the program (reachable, not leaked) instead of
// going with the test.
Listener& KeptListener() {
  static std::mutex lock;
  static auto* kept = new std::vector<std::unique_ptr<Listener>>();
  std::lock_guard<std::mutex> g(lock);
  return *kept->emplace_back(std::make_unique<Listener>());
}

const char kBase[] = "http://127.0.0.1:1/vivavid/";

// Holds the n-th call that passes it (none while n is 0) until the test lets it go.
struct HoldNth {
  std::atomic<int> n{0};
  std::atomic<int> passed{0};
  SE_Test::Gate held;     // opened when the n-th call is here
  SE_Test::Gate release;  // opened by the test
  void Pass() {
    if (++passed != n.load()) return;
    held.Open();
    release.Wait();
  }
  // Waits until the n-th call is held; when it does not come, lets it go should it come later.
  bool WaitHeld() {
    if (held.Wait(20s)) return true;
    release.Open();
    return false;
  }
};

// The HTTP client manager of a test's session: hands every request over to a real manager, records the
// method and object of each in the order handed over, and can hold an events request before that.
class TapManager final : public SE_HTTP_CLIENT::ISE_HttpClientMgr {
 public:
  static SE_Ref<TapManager> Make() {
    return SE_MakeInit<TapManager>([](TapManager* t) {
      t->m_real.Attach(SE_HTTP_CLIENT::ISE_HttpClientMgr::GetInstance(SE::CSE_EngineContext::Default().HttpManagerSlot()));
      return static_cast<bool>(t->m_real);
    });
  }
  SE::SE_Result PostRequest(SE_HTTP_CLIENT::ISE_HttpClientReqEx* request, int32_t& connection) override {
    if (request && request->GetOpcode() == C2P2_REQ_GET_EVENTS) events.Pass();
    Record(request);
    return m_real->PostRequest(request, connection);
  }
  SE::SE_Result PostRequest(SE_HTTP_CLIENT::ISE_HttpClientReqEx* request) override {
    Record(request);
    return m_real->PostRequest(request);
  }
  SE::SE_Result CancelRequest(const SE_HTTP_CLIENT::ISE_HttpClientReqEx* request) override {
    return m_real->CancelRequest(request);
  }
  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sent;
  }

  HoldNth events;  // the events requests, before they are handed over

 private:
  SE_MAKE_FRIENDS;
  TapManager() = default;
  ~TapManager() override = default;
  void Record(SE_HTTP_CLIENT::ISE_HttpClientReqEx* request) {
    CSE_UAL_Desc8 method, object;
    if (!request || SE::SE_Failed(request->GetReqType(method)) || SE::SE_Failed(request->GetReqObjectName(object)))
      return;
    std::lock_guard<std::mutex> g(m_lock);
    m_sent.push_back(std::string(method.Data(), method.Length()) + " /" + std::string(object.Data(), object.Length()));
  }

  SE_Ref<SE_HTTP_CLIENT::ISE_HttpClientMgr> m_real;
  std::mutex m_lock;
  std::vector<std::string> m_sent;
};

// A play-to session that can hold the building of an events request just after its links have been read,
// a create-session reply as it is delivered (before the session takes it up) or once taken up (before its
// links are stored), and counts its internal operations and create-session deliveries once each has run.
class HeldPlayTo final : public CSE_C2P2MediaSession {
 public:
  static SE_Ref<HeldPlayTo> Make(SE_UAL::ISE_UALExecContext* context, SE_HTTP_CLIENT::ISE_HttpClientMgr* manager,
                                 ISE_KeyValueSet* details, ISE_C2P2Notify* listener, CSE_C2P2PeerFilter* peers) {
    return SE_MakeInit<HeldPlayTo>(
        [&](HeldPlayTo* s) { return SE::SE_Succeeded(s->Init(context, manager, details, listener, peers)); });
  }

  using CSE_C2P2MediaSession::OnNotify;
  SE::SE_Result OnNotify(ISE_SMNotify::SParams& params) override {
    const SE::SE_Result r = CSE_C2P2MediaSession::OnNotify(params);
    ++operations;
    return r;
  }
  void OnNotify(SE_HTTP_CLIENT::ISE_HttpClientReq* request) override {
    const bool create =
        static_cast<SE_HTTP_CLIENT::ISE_HttpClientReqEx*>(request)->GetOpcode() == C2P2_REQ_CREATE_SESSION;
    if (create) delivering.Pass();
    CSE_C2P2MediaSession::OnNotify(request);
    if (create) ++delivered;
  }

  // True while the session holds the links of a create-session reply.
  bool HasLinks() {
    CSE_UAL_Desc8 object;
    return SE::SE_Succeeded(BuildObjectName(C2P2_REQ_GET_STATE, kC2P2PlayTo.object, object));
  }

  HoldNth built;               // the events requests, once their object is built
  HoldNth delivering;          // the create-session replies, before the session takes them up
  mutable HoldNth storing;     // the create-session replies taken up, before their links are stored
  std::atomic<int> operations{0};
  std::atomic<int> delivered{0};

 protected:
  SE::SE_Result GetRequestObject(_C2P2_REQ_TYPE_E kind, CSE_UAL_Desc8& object) override {
    const SE::SE_Result r = BuildObjectName(kind, kC2P2PlayTo.object, object);
    if (kind == C2P2_REQ_GET_EVENTS) built.Pass();
    return r;
  }
  // Asked for by the handling of a create-session reply only, just before it stores the reply's links.
  SE::SE_Result GetReqObjKeyTable(const _KEY_VALUE_KEY_TABLE_X** table, uint32_t* end) const override {
    storing.Pass();
    *table = kC2P2PlayTo.linkTable;
    *end = kC2P2LinkKeyEnd;
    return SE_C2P2_OK;
  }
  SE::SE_Result GetRequestQuery(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* details, CSE_UAL_Desc8& body) override {
    return BuildQuery(kind, details, kC2P2PlayTo.list, body);
  }
  void AddMappedKeys(_C2P2_REQ_TYPE_E kind, ISE_KeyValueSet* set) override {
    MapStatusKey(kind, set, kC2P2PlayTo.statusKey);
  }

 private:
  SE_MAKE_FRIENDS;
  HeldPlayTo() = default;
  ~HeldPlayTo() override = default;
};

class C2P2Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    m_manager = SE_Ref<ISE_HttpObjectManager>::Adopt(
        ISE_HttpObjectManager::GetHandle(SE::CSE_EngineContext::Default().HttpServerManagerSlot()));
    ASSERT_TRUE(m_fake.Start("c2p2fake.py", {"--poll-hold-ms", "400"})) << m_fake.Error();
    m_host = "127.0.0.1:" + std::to_string(m_fake.Port());
    m_client = SE_Ref<CSE_C2P2Client>::Adopt(
        CSE_C2P2Client::SE_GetInstance(SE::CSE_EngineContext::Default().HttpServerManagerSlot(), SE::CSE_EngineContext::Default().HttpManagerSlot()));
    ASSERT_TRUE(m_client);
  }
  void TearDown() override {
    m_sessions.clear();
    if (m_client) m_client->SE_UnRegMediaObjects();
    m_client.Reset();
    m_fake.Stop();
  }

  SE_Ref<ISE_C2P2KeyValueSet> Details(uint32_t type, bool withHost = true) {
    SE_Ref<ISE_C2P2KeyValueSet> d = SE_Ref<ISE_C2P2KeyValueSet>::Adopt(ISE_C2P2KeyValueSet::SE_GetInstance());
    if (withHost) d->AppendKeyValue(C2P2_KEY_HOST_NAME, CSE_UAL_Desc8(m_host.c_str()));
    d->AppendKeyValue(C2P2_KEY_SESSION_TYPE, type);
    return d;
  }
  ISE_C2P2MediaSession* Create(uint32_t type) {
    ISE_C2P2MediaSession* s = nullptr;
    EXPECT_EQ(m_client->SE_CreateSession(Details(type).Get(), &m_listener, &s), SE_C2P2_OK);
    if (s) m_sessions.push_back(SE_Ref<ISE_C2P2MediaSession>::Adopt(s));
    return s;
  }
  // Creates the session on the device and waits for its first events request.
  ISE_C2P2MediaSession* Open(uint32_t type) { return OpenOn(Create(type), type); }
  ISE_C2P2MediaSession* OpenOn(ISE_C2P2MediaSession* s, uint32_t type) {
    if (!s) return nullptr;
    SE_Ref<ISE_C2P2KeyValueSet> create = SE_Ref<ISE_C2P2KeyValueSet>::Adopt(ISE_C2P2KeyValueSet::SE_GetInstance());
    create->AppendKeyValue(C2P2_KEY_DEVICE_ID, CSE_UAL_Desc8("phone-1"));
    create->AppendKeyValue(C2P2_KEY_DEVICE_NAME, CSE_UAL_Desc8("Phone \"One\""));
    create->AppendKeyValue(C2P2_KEY_TAKEOVER, 0u);
    EXPECT_EQ(s->SE_PostRequest(C2P2_REQ_CREATE_SESSION, create.Get()), SE_C2P2_OK);
    const Listener::Call* c = m_listener.Wait(Listener::COMPLETE, C2P2_REQ_CREATE_SESSION, 20s, m_opened++);
    EXPECT_TRUE(c && c->result == SE_HTTP_CLIENT::SE_HTTPCLIENT_OK);
    EXPECT_TRUE(WaitRequests("/" + Word(type) + "/s", "GET", 1).size() >= 1);
    return s;
  }
  static std::string Word(uint32_t type) { return type == 1 ? "playto" : "copyto"; }

  // The fake's records of requests whose path starts with prefix (and method, when given).
  std::vector<SE_Ref<ISE_KeyValueSet>> Requests(const std::string& prefix, const std::string& method = "",
                                                int wait = 0) {
    std::string cmd = "{\"cmd\": \"" + std::string(wait ? "wait_requests" : "requests") + "\", \"path\": \"" + prefix +
                      "\"" + (method.empty() ? "" : ", \"method\": \"" + method + "\"") +
                      (wait ? ", \"count\": " + std::to_string(wait) + ", \"timeout_ms\": 20000" : "") + "}";
    SE_Ref<CSE_KeyValueSet> reply = ParseJson(m_fake.Control(cmd));
    std::vector<SE_Ref<ISE_KeyValueSet>> out;
    SE_Ref<ISE_KeyValueSet> list = Member(reply.Get(), "requests");
    for (uint32_t i = 0; list && i < list->Size(); ++i) out.push_back(SE_Ref<ISE_KeyValueSet>::Adopt(list->Get(i)));
    return out;
  }
  std::vector<SE_Ref<ISE_KeyValueSet>> WaitRequests(const std::string& prefix, const std::string& method, int n) {
    return Requests(prefix, method, n);
  }
  size_t EventsRequests(const std::string& word) { return Requests("/" + word + "/s1/events", "GET").size(); }
  SE_Ref<ISE_KeyValueSet> Session1() {
    SE_Ref<CSE_KeyValueSet> reply = ParseJson(m_fake.Control(R"({"cmd": "c2p2_sessions"})"));
    SE_Ref<ISE_KeyValueSet> list = Member(reply.Get(), "sessions");
    return list && list->Size() ? SE_Ref<ISE_KeyValueSet>::Adopt(list->Get(0)) : SE_Ref<ISE_KeyValueSet>();
  }

  SE_Ref<ISE_HttpObjectManager> m_manager;
  SE_Test::PeerProcess m_fake;
  std::string m_host;
  SE_Ref<CSE_C2P2Client> m_client;
  Listener& m_listener = KeptListener();
  std::vector<SE_Ref<ISE_C2P2MediaSession>> m_sessions;
  size_t m_opened = 0;
};

SE_Ref<ISE_C2P2KeyValueSet> Item(const char* fileid, const char* link) {
  SE_Ref<ISE_C2P2KeyValueSet> i = SE_Ref<ISE_C2P2KeyValueSet>::Adopt(ISE_C2P2KeyValueSet::SE_GetInstance());
  i->AppendKeyValue(C2P2_KEY_FILE_ID, CSE_UAL_Desc8(fileid));
  i->AppendKeyValue(C2P2_KEY_LINK, CSE_UAL_Desc8(link));
  return i;
}

SE_Ref<ISE_KeyValueSet> ItemList(std::initializer_list<std::pair<const char*, const char*>> items) {
  ISE_KeyValueSet* list = nullptr;
  ISE_KeyValueSet::GetInstance(&list, 0);
  for (const auto& [id, link] : items) list->Append(Item(id, link).Get());
  return SE_Ref<ISE_KeyValueSet>::Adopt(list);
}

}  // namespace

// Every request kind on both session kinds: method, path from the session reply's links, and body with the
// session's members and the list wrapper, as the device received them.
TEST_F(C2P2Sessions, RequestTable) {
  struct Case {
    _C2P2_REQ_TYPE_E kind;
    std::function<void(ISE_C2P2KeyValueSet*)> fill;  // null: no details
    const char* method;
    const char* path;  // after "/playto" or "/copyto"
    const char* body;  // "%s" is the list wrapper or the running state
  };
  const Case cases[] = {
      {C2P2_REQ_APPEND, [](ISE_C2P2KeyValueSet* d) {
         d->AppendKeyValue(C2P2_KEY_BASE_URL, CSE_UAL_Desc8(kBase));
         d->AppendKeyValue(C2P2_KEY_ITEMS, ItemList({{"0", "0/0/1/0/a.jpg"}}).Get());
       }, "POST", "/s1/%s/%l",
       R"({"%w":{"baseurl":"http://127.0.0.1:1/vivavid/","items":[{"fileid":"0","link":"0/0/1/0/a.jpg"}],"modifymethod":"append"}})"},
      {C2P2_REQ_INSERT_BEFORE, [](ISE_C2P2KeyValueSet* d) {
         d->AppendKeyValue(C2P2_KEY_BASE_URL, CSE_UAL_Desc8(kBase));
         d->AppendKeyValue(C2P2_KEY_FILE_ID, CSE_UAL_Desc8("0"));
         d->AppendKeyValue(C2P2_KEY_ITEMS, ItemList({{"1", "b.jpg"}}).Get());
       }, "POST", "/s1/%s/%l",
       R"({"%w":{"baseurl":"http://127.0.0.1:1/vivavid/","fileid":"0","items":[{"fileid":"1","link":"b.jpg"}],"modifymethod":"insertbefore"}})"},
      {C2P2_REQ_INSERT_AFTER, [](ISE_C2P2KeyValueSet* d) {
         d->AppendKeyValue(C2P2_KEY_FILE_ID, CSE_UAL_Desc8("1"));
         d->AppendKeyValue(C2P2_KEY_ITEMS, ItemList({{"2", "c.jpg"}}).Get());
       }, "POST", "/s1/%s/%l",
       R"({"%w":{"fileid":"1","items":[{"fileid":"2","link":"c.jpg"}],"modifymethod":"insertafter"}})"},
      {C2P2_REQ_START, [](ISE_C2P2KeyValueSet* d) {
         d->AppendKeyValue(C2P2_KEY_FILE_ID, CSE_UAL_Desc8("0"));
         d->AppendKeyValue(C2P2_KEY_AUTO_ADVANCE, 1u);
       }, "PUT", "/s1/%s", R"({"fileid":"0","autoadvance":1,"state":"%r"})"},
      {C2P2_REQ_GET_CONFIG, nullptr, "GET", "/s1/config", ""},
      {C2P2_REQ_PAUSE, nullptr, "PUT", "/s1/%s", R"({"state":"paused"})"},
      {C2P2_REQ_RESUME, nullptr, "PUT", "/s1/%s", R"({"state":"resume"})"},
      {C2P2_REQ_STOP, nullptr, "PUT", "/s1/%s", R"({"state":"stopped"})"},
      {C2P2_REQ_GET_LIST, nullptr, "GET", "/s1/%s/%l", ""},
      {C2P2_REQ_GET_STATE, nullptr, "GET", "/s1/%s/%l", ""},
      {C2P2_REQ_REMOVE, [](ISE_C2P2KeyValueSet* d) {
         ISE_KeyValueSet* ids = nullptr;
         ISE_KeyValueSet::GetInstance(&ids, 0);
         ISE_KeyValueSet* one = nullptr;
         ISE_KeyValueSet::GetInstance(&one, 0);
         one->SetText(CSE_UAL_Desc8("2"));
         ids->Append(one);
         one->ReleaseRef();
         d->AppendKeyValue(C2P2_KEY_FILE_IDS, ids);
         ids->ReleaseRef();
       }, "POST", "/s1/%s/%l", R"({"%w":{"fileids":["2"],"modifymethod":"remove"}})"},
      {C2P2_REQ_CLEAR, nullptr, "POST", "/s1/%s/%l", R"({"%w":{"modifymethod":"clear"}})"},
  };
  for (uint32_t type : {1u, 3u}) {
    SCOPED_TRACE(type);
    const std::string word = Word(type);
    const std::string sid = type == 1 ? "s1" : "s2";  // the device numbers its sessions
    const std::string player = type == 1 ? "player" : "copier";
    const std::string list = type == 1 ? "playlist" : "copylist";
    auto fillIn = [&](std::string text) {
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%s", player}, {"%l", list}, {"%w", list},
                                        {"%r", type == 1 ? "playing" : "copying"}}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 2, value);
      }
      return text;
    };
    m_listener.Clear();
    m_opened = 0;
    m_fake.Control(R"({"cmd": "clear_requests"})");
    ISE_C2P2MediaSession* s = Open(type);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->SE_GetMediaSessionType(), type);
    // The create-session request itself.
    auto created = Requests("/" + word, "POST");
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(TextOf(created[0].Get(), "path"), "/" + word);
    EXPECT_EQ(TextOf(created[0].Get(), "body"), R"({"deviceid":"phone-1","devicename":"Phone \"One\"","takeover":0})");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.kind);
      SE_Ref<ISE_C2P2KeyValueSet> details;
      if (c.fill) {
        details = SE_Ref<ISE_C2P2KeyValueSet>::Adopt(ISE_C2P2KeyValueSet::SE_GetInstance());
        c.fill(details.Get());
      }
      ASSERT_EQ(s->SE_PostRequest(c.kind, details.Get()), SE_C2P2_OK);
      const Listener::Call* done = m_listener.Wait(Listener::COMPLETE, c.kind);
      ASSERT_NE(done, nullptr);
      EXPECT_EQ(done->result, SE_HTTP_CLIENT::SE_HTTPCLIENT_OK);
      EXPECT_EQ(done->session, s);
      const std::string path = "/" + word + "/" + sid + fillIn(c.path).substr(3);
      auto got = Requests(path, c.method);
      ASSERT_FALSE(got.empty());
      const SE_Ref<ISE_KeyValueSet>& last = got.back();
      EXPECT_EQ(TextOf(last.Get(), "path"), path);
      EXPECT_EQ(TextOf(last.Get(), "body"), fillIn(c.body));
    }
    // Replies are read through the tables of their kind.
    uint32_t number = 0;
    const Listener::Call* config = m_listener.Wait(Listener::COMPLETE, C2P2_REQ_GET_CONFIG);
    ASSERT_TRUE(config && config->info);
    EXPECT_GE(config->info->GetKeyValue(C2P2_KEY_CONFIG_SESSION_TIMEOUT, number), 0);
    EXPECT_EQ(number, 300u);
    const Listener::Call* appended = m_listener.Wait(Listener::COMPLETE, C2P2_REQ_APPEND);
    ASSERT_TRUE(appended && appended->info);
    EXPECT_GE(appended->info->GetKeyValue(C2P2_KEY_ITEMS_ADDED, number), 0);
    EXPECT_EQ(number, 1u);
    m_sessions.clear();
  }
}

TEST_F(C2P2Sessions, BadInputSendsNothing) {
  // Session types and details the client refuses.
  ISE_C2P2MediaSession* s = nullptr;
  for (uint32_t type : {0u, 4u}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(m_client->SE_CreateSession(Details(type).Get(), &m_listener, &s), SE_C2P2_BAD_ARG);
  }
  SE_Ref<ISE_C2P2KeyValueSet> noType = SE_Ref<ISE_C2P2KeyValueSet>::Adopt(ISE_C2P2KeyValueSet::SE_GetInstance());
  noType->AppendKeyValue(C2P2_KEY_HOST_NAME, CSE_UAL_Desc8(m_host.c_str()));
  EXPECT_EQ(m_client->SE_CreateSession(noType.Get(), &m_listener, &s), SE_C2P2_BAD_ARG);
  EXPECT_EQ(m_client->SE_CreateSession(Details(1).Get(), &m_listener, nullptr), SE_C2P2_BAD_ARG);
  EXPECT_EQ(m_client->SE_CreateSession(Details(1, false).Get(), &m_listener, &s), SE_C2P2_FAIL);
  SE_Ref<CSE_KeyValueSet> generic = ParseJson(R"({"hostName":"127.0.0.1:1","sessionType":1})");
  EXPECT_EQ(m_client->SE_CreateSession(generic.Get(), &m_listener, &s), SE_C2P2_BAD_ARG);
  EXPECT_EQ(s, nullptr);

  // Before the session is open nothing but kind 0 can be sent.
  s = Create(1);
  ASSERT_NE(s, nullptr);
  for (int kind : {1, 2, 3, 12, 13, 15, 16, -1}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(s->SE_PostRequest(static_cast<_C2P2_REQ_TYPE_E>(kind), nullptr), SE_C2P2_FAIL);
  }
  EXPECT_TRUE(Requests("/playto").empty());

  // Once open: kinds 1 and above 15 and details that are not a copy-to/play-to set are refused.
  m_sessions.clear();
  s = Open(1);
  ASSERT_NE(s, nullptr);
  const size_t before = Requests("/playto/s1/player").size();
  for (int kind : {1, 16, 255}) {
    SCOPED_TRACE(kind);
    EXPECT_LT(s->SE_PostRequest(static_cast<_C2P2_REQ_TYPE_E>(kind), nullptr), 0);
  }
  EXPECT_LT(s->SE_PostRequest(C2P2_REQ_PAUSE, generic.Get()), 0);
  EXPECT_EQ(Requests("/playto/s1/player").size(), before);
}

// A device error answering a request reaches the listener as the reply's "error" object.
TEST_F(C2P2Sessions, DeviceErrorOnARequest) {
  ISE_C2P2MediaSession* s = Open(1);
  ASSERT_NE(s, nullptr);
  m_fake.Control(R"({"cmd": "route", "path": "/playto/s1/player", "method": "PUT", "times": 1, "reply": {"status": 500, "json": {"error": {"errorid": 201, "errorstring": "x"}}}})");
  ASSERT_EQ(s->SE_PostRequest(C2P2_REQ_START, nullptr), SE_C2P2_OK);
  const Listener::Call* c = m_listener.Wait(Listener::COMPLETE, C2P2_REQ_START);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->result, SE_HTTP_CLIENT::SE_HTTPCLIENT_SERVER_ERROR);
  ASSERT_TRUE(c->info);
  int32_t id = 0;
  CSE_UAL_Desc8 text;
  EXPECT_GE(c->info->GetKeyValue(C2P2_KEY_ERROR_ID, id), 0);
  EXPECT_EQ(id, 201);
  EXPECT_GE(c->info->GetKeyValue(C2P2_KEY_ERROR_STRING, text), 0);
  EXPECT_EQ(text.Compare("x"), 0);
}

// Exactly one events request is outstanding, and the next one is on its way before the items of a reply
// are reported: while the listener holds the first event, the device already sees the next request.
TEST_F(C2P2Sessions, NextPollGoesBeforeItemsAreReported) {
  m_fake.Control(R"({"cmd": "c2p2_config", "poll_hold_ms": 10000})");
  ISE_C2P2MediaSession* s = Open(1);
  ASSERT_NE(s, nullptr);
  const size_t polls = EventsRequests("playto");
  m_listener.CloseGate();
  m_fake.Control(R"({"cmd": "c2p2_event", "event": {"playerstatus": {"state": "paused", "currentfileid": "3"}}})");
  ASSERT_TRUE(m_listener.WaitAtGate());
  // The events connection is busy until the listener returns, so the next request waits there, but it
  // has been posted: the session holds it pending while its listener is still held.
  auto* session = dynamic_cast<CSE_C2P2MediaSession*>(s);
  ASSERT_NE(session, nullptr);
  bool posted = false;
  for (int i = 0; i < 2000 && !(posted = session->SE_PendingRequestCount() == 1); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(posted);
  m_listener.OpenGate();
  EXPECT_EQ(WaitRequests("/playto/s1/events", "GET", static_cast<int>(polls + 1)).size(), polls + 1);
  const Listener::Call* e = m_listener.Wait(Listener::EVENT, C2P2_EVENT_PLAYER_STATUS);
  ASSERT_TRUE(e && e->info);
  uint32_t state = 0;
  EXPECT_GE(e->info->GetKeyValue(C2P2_KEY_PLAYER_STATE, state), 0);
  EXPECT_EQ(state, 2u);  // "paused"
  EXPECT_EQ(NumberOf(Session1().Get(), "max_polls_waiting"), 1);
}

// Events of every kind and device errors inside the events list, with their tables and classes.
TEST_F(C2P2Sessions, EventsAndErrorsOfTheList) {
  ISE_C2P2MediaSession* s = Open(3);
  ASSERT_NE(s, nullptr);
  m_fake.Control(R"({"cmd": "c2p2_event", "event": {"copierstatus": {"state": "copying", "copypercentage": "40"}}})");
  m_fake.Control(R"({"cmd": "c2p2_event", "event": {"copyliststatus": {"endofcopylist": "1"}}})");
  m_fake.Control(R"({"cmd": "c2p2_event", "event": {"error": {"errorid": 305, "errorstring": "disk"}}})");
  m_fake.Control(R"({"cmd": "c2p2_event", "event": {"error": {"errorid": 199}}})");
  m_fake.Control(R"({"cmd": "c2p2_event", "event": {"error": {"errorid": -7}}})");
  m_fake.Control(R"({"cmd": "c2p2_event", "event": {"something": {"else": 1}}})");
  m_fake.Control(R"({"cmd": "c2p2_event", "event": {"sessionclosed": {"reason": "timeout"}}})");
  const Listener::Call* copier = m_listener.Wait(Listener::EVENT, C2P2_EVENT_COPIER_STATUS);
  ASSERT_TRUE(copier && copier->info);
  uint32_t n = 0;
  EXPECT_GE(copier->info->GetKeyValue(C2P2_KEY_COPIER_STATE, n), 0);
  EXPECT_EQ(n, 1u);  // "copying"
  EXPECT_GE(copier->info->GetKeyValue(C2P2_KEY_COPIER_PERCENTAGE, n), 0);
  EXPECT_EQ(n, 40u);
  const Listener::Call* end = m_listener.Wait(Listener::EVENT, C2P2_EVENT_COPYLIST_STATUS);
  ASSERT_TRUE(end && end->info);
  EXPECT_GE(end->info->GetKeyValue(C2P2_KEY_END_OF_COPYLIST, n), 0);
  EXPECT_EQ(n, 1u);
  const Listener::Call* closed = m_listener.Wait(Listener::EVENT, C2P2_EVENT_SESSION_CLOSED);
  ASSERT_TRUE(closed && closed->info);
  CSE_UAL_Desc8 reason;
  EXPECT_GE(closed->info->GetKeyValue(C2P2_KEY_CLOSE_REASON, reason), 0);
  EXPECT_EQ(reason.Compare("timeout"), 0);
  const Listener::Call* e305 = m_listener.Wait(Listener::ERROR_CALL, C2P2_ERROR_3XX);
  ASSERT_TRUE(e305 && e305->info);
  EXPECT_GE(e305->info->GetKeyValue(C2P2_KEY_ERROR_STRING, reason), 0);
  EXPECT_EQ(reason.Compare("disk"), 0);
  ASSERT_NE(m_listener.Wait(Listener::ERROR_CALL, C2P2_ERROR_0XX, 20s, 1), nullptr);  // 199 and -7
  EXPECT_EQ(m_listener.Count(Listener::ERROR_CALL), 3u);
  EXPECT_EQ(m_listener.Count(Listener::EVENT), 3u);
}

// A failed events request is reported once (class 2, errorid 204) and ends the polling.
TEST_F(C2P2Sessions, FailedPollEndsPolling) {
  ISE_C2P2MediaSession* s = Open(1);
  ASSERT_NE(s, nullptr);
  m_fake.Control(R"({"cmd": "c2p2_fail_events", "status": 500})");
  const Listener::Call* e = m_listener.Wait(Listener::ERROR_CALL, C2P2_ERROR_2XX);
  ASSERT_TRUE(e && e->info);
  uint32_t id = 0;
  EXPECT_GE(e->info->GetKeyValue(C2P2_KEY_ERROR_ID, id), 0);
  EXPECT_EQ(id, 204u);
  const size_t polls = EventsRequests("playto");
  // A full request round trip later, no new events request has come.
  ASSERT_EQ(s->SE_PostRequest(C2P2_REQ_GET_LIST, nullptr), SE_C2P2_OK);
  ASSERT_NE(m_listener.Wait(Listener::COMPLETE, C2P2_REQ_GET_LIST), nullptr);
  EXPECT_EQ(EventsRequests("playto"), polls);
  EXPECT_EQ(m_listener.Count(Listener::ERROR_CALL), 1u);
}

// Closing cancels the outstanding poll and sends one DELETE; later kinds fail and send nothing.
TEST_F(C2P2Sessions, CloseCancelsThePollAndSendsOneDelete) {
  m_fake.Control(R"({"cmd": "c2p2_config", "poll_hold_ms": 10000})");
  ISE_C2P2MediaSession* s = Open(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->SE_CloseSession(), SE_C2P2_OK);
  ASSERT_EQ(WaitRequests("/playto/s1", "DELETE", 1).size(), 1u);
  const Listener::Call* closed = m_listener.Wait(Listener::COMPLETE, C2P2_REQ_CLOSE_SESSION);
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->result, SE_HTTP_CLIENT::SE_HTTPCLIENT_OK);
  for (int kind : {2, 5, 9, 12, 13}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(s->SE_PostRequest(static_cast<_C2P2_REQ_TYPE_E>(kind), nullptr), SE_C2P2_FAIL);
  }
  EXPECT_EQ(s->SE_CloseSession(), SE_C2P2_FAIL);
  EXPECT_EQ(Requests("/playto/s1", "DELETE").size(), 1u);
  EXPECT_EQ(m_listener.Count(Listener::ERROR_CALL), 0u);  // the cancelled poll is not reported
  SE_Ref<ISE_KeyValueSet> session = Session1();
  uint8_t flag = 0;
  EXPECT_GE(CSE_KeyValueSet::FromInterface(session.Get())->GetKeyValue(CSE_UAL_Desc8("closed"), flag), 0);
  EXPECT_EQ(flag, 1);
}

// The close starts while the next events request is half made: the poll's reply has come and the execution
// context's thread is building the next request from the session's links (held just after reading them), or
// has listed it and is handing it to the HTTP client manager (held there). That request is refused, or handed
// over and cancelled with the others before the DELETE: nothing of the session is handed over after its
// DELETE, nothing is left pending and no error is reported for the closed session.
TEST_F(C2P2Sessions, CloseWhileTheNextPollIsBeingMade) {
  struct Case {
    const char* name;
    bool atManager;  // held while being handed over, else just after its links were read
  };
  const Case cases[] = {{"built", false}, {"being handed over", true}};
  m_fake.Control(R"({"cmd": "c2p2_config", "poll_hold_ms": 10000})");
  SE_Ref<CSE_C2P2PeerFilter> peers = SE_Ref<CSE_C2P2PeerFilter>::Adopt(CSE_C2P2PeerFilter::SE_GetInstance());
  ASSERT_TRUE(peers);
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/playto/s" + std::to_string(++id);
    m_listener.Clear();
    m_opened = 0;
    SE_Ref<TapManager> tap = TapManager::Make();
    ASSERT_TRUE(tap);
    SE_Ref<HeldPlayTo> s =
        HeldPlayTo::Make(m_client->SE_GetExecContext(), tap.Get(), Details(1).Get(), &m_listener, peers.Get());
    ASSERT_TRUE(s);
    // The second events request, made after the first one's reply, is held.
    HoldNth& hold = c.atManager ? tap->events : s->built;
    hold.n = 2;
    ASSERT_EQ(OpenOn(s.Get(), 1), s.Get());
    m_fake.Control("{\"cmd\": \"c2p2_event\", \"session\": " + std::to_string(id) +
                   ", \"event\": {\"playerstatus\": {\"state\": \"paused\"}}}");
    if (!hold.WaitHeld()) FAIL() << "the next events request was not made";
    SE::SE_Result closed = SE_C2P2_FAIL;
    std::atomic<bool> returned{false};
    std::thread closer;
    if (c.atManager) {
      // The request is listed: the close takes it from the list, then may wait for it to be handed over.
      closer = std::thread([&] {
        closed = s->SE_CloseSession();
        returned = true;
      });
      EXPECT_TRUE(SE_Test::WaitUntil([&] { return returned || s->SE_PendingRequestCount() == 0; }, 20s));
    } else {
      closed = s->SE_CloseSession();
    }
    hold.release.Open();
    if (closer.joinable()) closer.join();
    EXPECT_EQ(closed, SE_C2P2_OK);
    // The held request's post has returned, and the DELETE has been answered.
    ASSERT_TRUE(SE_Test::WaitUntil([&] { return s->operations >= 2; }, 20s));
    const Listener::Call* done = m_listener.Wait(Listener::COMPLETE, C2P2_REQ_CLOSE_SESSION);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->result, SE_HTTP_CLIENT::SE_HTTPCLIENT_OK);
    const std::vector<std::string> sent = tap->Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "DELETE " + path);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "DELETE " + path), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "GET " + path + "/events"), c.atManager ? 2 : 1);
    // Nothing is left to be answered, so nothing more is reported.
    EXPECT_EQ(s->SE_PendingRequestCount(), 0u);
    EXPECT_EQ(m_listener.Count(Listener::ERROR_CALL), 0u);
    if (!c.atManager) {
      // The device got the first events request only, and the DELETE last.
      const auto got = Requests(path);
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(TextOf(got.back().Get(), "method"), "DELETE");
      EXPECT_EQ(Requests(path + "/events", "GET").size(), 1u);
    }
  }
}

// A create-session reply meets the close. The reply is handled before the close; held at the device until
// the close has returned; held as it is delivered, before the session takes it up, until the close has
// returned; or taken up and held just before its links are stored until the close has begun. Once
// the close and the reply's delivery are over, the device's address is refused by the local server, the
// session holds no links (a second close fails and sends nothing), nothing is left pending and nothing was
// sent after the DELETE; the session the device made is deleted in every order, by the close when the links
// were taken up before it, else by the reply once it comes, which then reports nothing of the creation.
TEST_F(C2P2Sessions, CreateReplyMeetsTheClose) {
  enum Hold { NONE, AT_DEVICE, DELIVERING, STORING };
  struct Case {
    const char* name;
    Hold hold;
    bool byTheClose;  // the close itself sends the DELETE, else the reply once it comes
  };
  const Case cases[] = {
      {"handled before the close", NONE, true},
      {"held at the device", AT_DEVICE, false},
      {"held as it is delivered", DELIVERING, false},
      {"taken up, held before its links are stored", STORING, true},
  };
  m_fake.Control(R"({"cmd": "c2p2_config", "poll_hold_ms": 10000})");
  SE_Ref<CSE_C2P2PeerFilter> peers = SE_Ref<CSE_C2P2PeerFilter>::Adopt(CSE_C2P2PeerFilter::SE_GetInstance());
  ASSERT_TRUE(peers);
  // The phone's media server, answering the sessions' devices only.
  SE_Ref<TestReader> reader = TestReader::Make();
  reader->Add("0/0/1/0/a.jpg", 1, 100);
  const uint16_t port = FreePort();
  SE_Ref<CSE_C2P2MediaObject> media = SE_Ref<CSE_C2P2MediaObject>::Adopt(CSE_C2P2MediaObject::SE_GetInstance(
      port, CSE_UAL_Desc8("vivavid"), reader.Get(), peers.Get(), SE::CSE_EngineContext::Default().HttpServerManagerSlot()));
  ASSERT_TRUE(media);
  struct Unregister {
    CSE_C2P2MediaObject* object;
    ~Unregister() { object->UnRegister(); }
  } unregister{media.Get()};
  auto fetch = [&] {
    return Exchange(port, "GET /vivavid/0/0/1/0/a.jpg HTTP/1.1\r\nHost: phone\r\n\r\n").statusLine;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_listener.Clear();
    m_fake.Control(R"({"cmd": "clear_requests"})");
    SE_Ref<ISE_KeyValueSet> sessions = Member(ParseJson(m_fake.Control(R"({"cmd": "c2p2_sessions"})")).Get(), "sessions");
    const std::string path = "/playto/s" + std::to_string((sessions ? sessions->Size() : 0) + 1);
    // The device makes the session, then holds its reply.
    if (c.hold == AT_DEVICE) m_fake.Control(R"({"cmd": "c2p2_config", "create_hold": "create"})");
    SE_Ref<TapManager> tap = TapManager::Make();
    ASSERT_TRUE(tap);
    SE_Ref<HeldPlayTo> s =
        HeldPlayTo::Make(m_client->SE_GetExecContext(), tap.Get(), Details(1).Get(), &m_listener, peers.Get());
    ASSERT_TRUE(s);
    if (c.hold == DELIVERING) s->delivering.n = 1;
    if (c.hold == STORING) s->storing.n = 1;
    SE_Ref<ISE_C2P2KeyValueSet> create = SE_Ref<ISE_C2P2KeyValueSet>::Adopt(ISE_C2P2KeyValueSet::SE_GetInstance());
    create->AppendKeyValue(C2P2_KEY_DEVICE_ID, CSE_UAL_Desc8("phone-1"));
    create->AppendKeyValue(C2P2_KEY_TAKEOVER, 0u);
    ASSERT_EQ(s->SE_PostRequest(C2P2_REQ_CREATE_SESSION, create.Get()), SE_C2P2_OK);

    SE::SE_Result closed = SE_C2P2_OK;
    std::atomic<bool> returned{false};
    SE_Test::ThreadParkWatch park;
    std::thread closer;
    auto closeOnItsThread = [&] {
      closer = std::thread([&] {
        park.Publish();
        closed = s->SE_CloseSession();
        returned = true;
      });
    };
    switch (c.hold) {
      case NONE:
        ASSERT_NE(m_listener.Wait(Listener::COMPLETE, C2P2_REQ_CREATE_SESSION), nullptr);
        ASSERT_EQ(WaitRequests(path + "/events", "GET", 1).size(), 1u);
        EXPECT_EQ(fetch(), "HTTP/1.1 200 OK");  // admitted while the session is open
        closed = s->SE_CloseSession();
        break;
      case AT_DEVICE:
        // The request is listed and on the wire: the close leaves it to come, then the device answers.
        ASSERT_EQ(WaitRequests("/playto", "POST", 1).size(), 1u);
        closed = s->SE_CloseSession();
        m_fake.Control(R"({"cmd": "release", "name": "create"})");
        break;
      case DELIVERING:
      case STORING: {
        // Held as it is delivered, the reply is on its way into the session while the close finds its request
        // listed, and goes on once the close has returned. Taken up, the reply left the list before the close
        // began: the close finds nothing to take, and the reply goes on once the close has returned or sleeps
        // waiting for it.
        const bool delivering = c.hold == DELIVERING;
        HoldNth& hold = delivering ? s->delivering : s->storing;
        if (!hold.WaitHeld()) FAIL() << "the reply was not " << (delivering ? "delivered" : "taken up");
        closeOnItsThread();
        EXPECT_TRUE(SE_Test::WaitUntil([&] { return returned || (!delivering && park.Parked()); }, 20s, 1ms));
        hold.release.Open();
        break;
      }
    }
    if (closer.joinable()) closer.join();
    // The reply's delivery is over, and so is the events request the handling of a reply taken up before
    // the close asked for.
    if (!SE_Test::WaitUntil([&] { return s->delivered >= 1; }, 20s)) {
      ADD_FAILURE() << "the reply was never delivered";
      continue;
    }
    if (c.byTheClose) ASSERT_TRUE(SE_Test::WaitUntil([&] { return s->operations >= 1; }, 20s));
    EXPECT_EQ(closed, c.byTheClose ? SE_C2P2_OK : SE_C2P2_FAIL);
    const Listener::Call* done = m_listener.Wait(Listener::COMPLETE, C2P2_REQ_CLOSE_SESSION);
    EXPECT_TRUE(done && done->result == SE_HTTP_CLIENT::SE_HTTPCLIENT_OK);
    EXPECT_EQ(m_listener.Wait(Listener::COMPLETE, C2P2_REQ_CREATE_SESSION, 0ms) != nullptr, c.byTheClose);
    // Closed: the device is no longer admitted, and the links are gone.
    EXPECT_EQ(fetch(), "HTTP/1.1 404 Not Found");
    EXPECT_FALSE(peers->IsAllowed(CSE_UAL_Desc8("127.0.0.1")));
    EXPECT_FALSE(s->HasLinks());
    const size_t sentBefore = tap->Sent().size();
    EXPECT_EQ(s->SE_CloseSession(), SE_C2P2_FAIL);
    const std::vector<std::string> sent = tap->Sent();
    EXPECT_EQ(sent.size(), sentBefore);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "POST /playto");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "DELETE " + path), 1);
    // Nothing after the DELETE, here and at the device; the device's session is closed.
    EXPECT_EQ(sent.back(), "DELETE " + path);
    const auto got = Requests(path);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(TextOf(got.back().Get(), "method"), "DELETE");
    if (!c.byTheClose) EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(s->SE_PendingRequestCount(), 0u);
    EXPECT_EQ(m_listener.Count(Listener::ERROR_CALL), 0u);
  }
}

// One capabilities request at a time; its reply comes with a null session and kind 1. The fake holds each
// scripted reply until the test lets it go, so the request is in flight for as long as the test needs.
TEST_F(C2P2Sessions, Capabilities) {
  m_fake.Control(R"({"cmd": "route", "path": "/capabilities", "method": "GET", "times": 1, "reply": {"hold": "caps-first", "json": {"capabilities": {"playto": {"capabilities": "photo", "maxsizeinmb": 64, "maxcopylistsize": 9}}}}})");
  SE_Ref<ISE_C2P2KeyValueSet> d = Details(1);
  EXPECT_EQ(m_client->SE_GetServerCaps(nullptr, &m_listener), SE_C2P2_BAD_ARG);
  EXPECT_EQ(m_client->SE_GetServerCaps(d.Get(), nullptr), SE_C2P2_BAD_ARG);
  EXPECT_GE(m_client->SE_GetServerCaps(d.Get(), &m_listener), 0);
  EXPECT_EQ(m_client->SE_GetServerCaps(d.Get(), &m_listener), SE_C2P2_CAPS_PENDING);
  m_fake.Control(R"({"cmd": "release", "name": "caps-first"})");
  const Listener::Call* c = m_listener.Wait(Listener::COMPLETE, C2P2_REQ_SERVER_CAPS);
  ASSERT_TRUE(c && c->info);
  EXPECT_EQ(c->session, nullptr);
  EXPECT_EQ(c->result, SE_HTTP_CLIENT::SE_HTTPCLIENT_OK);
  uint32_t n = 0;
  EXPECT_GE(c->info->GetKeyValue(C2P2_KEY_CAPS_MAX_SIZE_MB, n), 0);
  EXPECT_EQ(n, 64u);
  EXPECT_GE(c->info->GetKeyValue(C2P2_KEY_CAPS_MAX_COPY_LIST, n), 0);
  EXPECT_EQ(n, 9u);
  // After the reply a new one is accepted; closing takes it back unanswered.
  m_fake.Control(R"({"cmd": "route", "path": "/capabilities", "method": "GET", "times": 1, "reply": {"hold": "caps-closed", "json": {}}})");
  EXPECT_GE(m_client->SE_GetServerCaps(d.Get(), &m_listener), 0);
  EXPECT_GE(m_client->SE_Close(), 0);
  EXPECT_GE(m_client->SE_GetServerCaps(d.Get(), &m_listener), 0);
  // The held reply goes now: the new request may wait behind it (or be the one that took it, when the
  // closed request was taken back before it was sent).
  m_fake.Control(R"({"cmd": "release", "name": "caps-closed"})");
  EXPECT_NE(m_listener.Wait(Listener::COMPLETE, C2P2_REQ_SERVER_CAPS, 20s, 1), nullptr);
  EXPECT_EQ(m_listener.Wait(Listener::COMPLETE, C2P2_REQ_SERVER_CAPS, 0ms, 2), nullptr);
}

TEST_F(C2P2Sessions, MediaRegistry) {
  SE_Ref<TestReader> reader = TestReader::Make();
  const uint16_t port = FreePort();
  const CSE_UAL_Desc8 name("vivavid");
  EXPECT_EQ(m_client->SE_RegMediaObject(port, CSE_UAL_Desc8(""), reader.Get()), SE_C2P2_BAD_ARG);
  EXPECT_EQ(m_client->SE_RegMediaObject(port, name, nullptr), SE_C2P2_FAIL);
  EXPECT_EQ(m_client->SE_RegMediaObject(0, name, reader.Get()), SE_C2P2_FAIL);
  ASSERT_EQ(m_client->SE_RegMediaObject(port, name, reader.Get()), SE_C2P2_OK);
  ISE_HttpObjectOwner* first = nullptr;
  ASSERT_GE(m_manager->RetreiveOwner(name, &first), 0);
  EXPECT_EQ(m_client->SE_RegMediaObject(port, name, reader.Get()), SE_C2P2_ALREADY_REGISTERED);
  ISE_HttpObjectOwner* still = nullptr;
  ASSERT_GE(m_manager->RetreiveOwner(name, &still), 0);
  EXPECT_EQ(still, first);
  still->ReleaseRef();
  first->ReleaseRef();
  EXPECT_EQ(m_client->SE_UnRegMediaObject(CSE_UAL_Desc8("other")), SE_C2P2_FAIL);
  EXPECT_EQ(m_client->SE_UnRegMediaObject(name), SE_C2P2_OK);
  EXPECT_LT(m_manager->RetreiveOwner(name, &still), 0);
  // Unregistering all also takes the names off the server.
  ASSERT_EQ(m_client->SE_RegMediaObject(port, name, reader.Get()), SE_C2P2_OK);
  ASSERT_EQ(m_client->SE_RegMediaObject(port, CSE_UAL_Desc8("second"), reader.Get()), SE_C2P2_OK);
  EXPECT_GE(m_client->SE_UnRegMediaObjects(), 0);
  EXPECT_LT(m_manager->RetreiveOwner(name, &still), 0);
  EXPECT_LT(m_manager->RetreiveOwner(CSE_UAL_Desc8("second"), &still), 0);
  EXPECT_EQ(m_client->SE_UnRegMediaObject(name), SE_C2P2_FAIL);
  ASSERT_EQ(m_client->SE_RegMediaObject(port, name, reader.Get()), SE_C2P2_OK);
}

// A play-to and a copy-to session end to end: the device fetches every listed item from the phone's local
// server, whole and with a range, and reports the progress; after closing it is refused.
// The owner lets go of a session while the device's reply to it is being delivered (released during its
// completion): the reply holds the session across its handling, so the session is destroyed once, after the
// reply is handled, and never while a connection thread is inside it. The release moves through the
// reply's arrival in small steps, before it, while it is handled and after it, on both session kinds.
TEST_F(C2P2Sessions, SessionReleasedWhileItsReplyIsDelivered) {
  constexpr int kRounds = 24;
  int posted = 0;
  for (uint32_t type : {1u, 3u}) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(round));
      ISE_C2P2MediaSession* made = nullptr;
      ASSERT_EQ(m_client->SE_CreateSession(Details(type).Get(), &m_listener, &made), SE_C2P2_OK);
      SE_Ref<ISE_C2P2MediaSession> s = SE_Ref<ISE_C2P2MediaSession>::Adopt(made);
      SE_Ref<ISE_C2P2KeyValueSet> create = SE_Ref<ISE_C2P2KeyValueSet>::Adopt(ISE_C2P2KeyValueSet::SE_GetInstance());
      create->AppendKeyValue(C2P2_KEY_DEVICE_ID, CSE_UAL_Desc8("phone-1"));
      create->AppendKeyValue(C2P2_KEY_TAKEOVER, 1u);
      ASSERT_EQ(s->SE_PostRequest(C2P2_REQ_CREATE_SESSION, create.Get()), SE_C2P2_OK);
      ++posted;
      // Where the release falls: from at once to a few round trips of the loopback fake.
      std::this_thread::sleep_for(std::chrono::microseconds(250 * round));
      s.Reset();
    }
  }
  // A session released before its create went out takes it back unsent; the later ones reached the device
  // and were answered while, or after, their session went. Each session is answered at most once.
  const size_t reached = Requests("/playto", "POST").size() + Requests("/copyto", "POST").size();
  EXPECT_GT(reached, 0u);
  EXPECT_LE(reached, static_cast<size_t>(posted));
  EXPECT_LE(m_listener.Count(Listener::COMPLETE), reached);
}

TEST_F(C2P2Sessions, EndToEnd) {
  SE_Ref<TestReader> reader = TestReader::Make();
  struct File {
    const char* link;
    uint32_t seed;
    uint64_t size;
  };
  const File files[] = {{"0/0/1/0/IMG_1.JPG", 11, 1000}, {"1/0/2/0/MOV_2.MOV", 12, 200000}, {"2/1/1/0/IMG_3.PNG", 13, 70000}};
  for (const File& f : files) reader->Add(f.link, f.seed, f.size);
  const uint16_t port = FreePort();
  ASSERT_EQ(m_client->SE_RegMediaObject(port, CSE_UAL_Desc8("vivavid"), reader.Get()), SE_C2P2_OK);
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/vivavid/";
  for (uint32_t type : {1u, 3u}) {
    SCOPED_TRACE(type);
    m_fake.Control(R"({"cmd": "clear_requests"})");
    const int64_t fetchesBefore = NumberOf(ParseJson(m_fake.Control(R"({"cmd": "c2p2_fetches"})")).Get(), "last");
    ISE_C2P2MediaSession* s = Open(type);
    ASSERT_NE(s, nullptr);
    SE_Ref<ISE_C2P2KeyValueSet> add = SE_Ref<ISE_C2P2KeyValueSet>::Adopt(ISE_C2P2KeyValueSet::SE_GetInstance());
    add->AppendKeyValue(C2P2_KEY_BASE_URL, CSE_UAL_Desc8(base.c_str()));
    add->AppendKeyValue(C2P2_KEY_ITEMS, ItemList({{"0", files[0].link}, {"1", files[1].link}, {"2", files[2].link}}).Get());
    ASSERT_EQ(s->SE_PostRequest(C2P2_REQ_APPEND, add.Get()), SE_C2P2_OK);
    ASSERT_NE(m_listener.Wait(Listener::COMPLETE, C2P2_REQ_APPEND, 20s, type == 1 ? 0 : 1), nullptr);
    ASSERT_EQ(s->SE_PostRequest(C2P2_REQ_START, nullptr), SE_C2P2_OK);
    const int32_t running = type == 1 ? C2P2_EVENT_PLAYER_STATUS : C2P2_EVENT_COPIER_STATUS;
    const int32_t end = type == 1 ? C2P2_EVENT_PLAYLIST_STATUS : C2P2_EVENT_COPYLIST_STATUS;
    ASSERT_NE(m_listener.Wait(Listener::EVENT, end, 30s), nullptr);
    const Listener::Call* status = m_listener.Wait(Listener::EVENT, running);
    ASSERT_TRUE(status && status->info);
    uint32_t state = 0;
    EXPECT_GE(status->info->GetKeyValue(type == 1 ? C2P2_KEY_PLAYER_STATE : C2P2_KEY_COPIER_STATE, state), 0);
    EXPECT_EQ(state, 1u);
    // Every item was fetched whole and from its second byte on, with the right bytes.
    SE_Ref<CSE_KeyValueSet> fetched = ParseJson(m_fake.Control(
        "{\"cmd\": \"c2p2_fetches\", \"since\": " + std::to_string(fetchesBefore) + "}"));
    SE_Ref<ISE_KeyValueSet> list = Member(fetched.Get(), "fetches");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Size(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
      SE_Ref<ISE_KeyValueSet> f = SE_Ref<ISE_KeyValueSet>::Adopt(list->Get(i));
      const File& file = files[i / 2];
      const bool ranged = i % 2 == 1;
      SCOPED_TRACE(std::string(file.link) + (ranged ? " ranged" : ""));
      EXPECT_EQ(TextOf(f.Get(), "error"), "");
      EXPECT_EQ(NumberOf(f.Get(), "status"), ranged ? 206 : 200);
      const std::string bytes = MediaBytes(file.seed, file.size);
      EXPECT_EQ(TextOf(f.Get(), "sha256"), Sha256(ranged ? bytes.substr(1) : bytes));
    }
    // Closed: the device is no longer answered.
    EXPECT_EQ(s->SE_CloseSession(), SE_C2P2_OK);
    SE_Ref<CSE_KeyValueSet> after = ParseJson(
        m_fake.Control("{\"cmd\": \"c2p2_fetch\", \"url\": \"" + base + files[0].link + "\"}"));
    EXPECT_EQ(NumberOf(Member(after.Get(), "fetch").Get(), "status"), 404);
    m_sessions.clear();
  }
}
