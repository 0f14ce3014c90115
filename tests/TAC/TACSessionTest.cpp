// The account session against an HTTPS accounts fake and an HTTP services fake on loopback: each
// operation's request (method, path, headers, body, endpoint), holding requests back during a re-login,
// destruction with a reply held open, and both connections completing together.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HTTP/HttpManager.h"
#include "SM/BoxProps.h"
#include "TAC/TACHelper.h"
#include "TAC/TACPropset.h"
#include "TACFakeFixture.h"

using SE_TACTest::ParseRequests;
using SE_TACTest::Str;

namespace {

const uint16_t kNoUnits[1] = {0};

// The low bytes of a UTF-16 text.
std::string Narrow(const CSE_UAL_Desc16& t) {
  std::string s;
  for (uint32_t i = 0; i < t.Length(); ++i) s += static_cast<char>(t.Data()[i] & 0xff);
  return s;
}

using TACSessionTest = SE_TACTest::TACFakeTest;

SE_Ref<TACPropset> AccountDevice(int32_t id) {
  auto kv = SE_TACTest::Json(R"({"displayName":"Den"})");
  auto dev = SE_Ref<TACPropset>::Adopt(TACPropset::SE_CreateInstance(SE::BoxPropIdKeyTable, kv.Get(), 6));
  dev->InitiateAsBoxProps();
  dev->SE_SetProperty(214, CSE_SMValue(id));
  dev->SE_SetProperty(206, CSE_SMValue(CSE_UAL_Desc16("admin")));
  dev->SE_SetProperty(207, CSE_SMValue(CSE_UAL_Desc16("pw")));
  dev->SE_SetProperty(202, CSE_SMValue(CSE_UAL_Desc16("10.0.0.5")));
  dev->SE_SetProperty(203, CSE_SMValue(int32_t{5001}));
  return dev;
}

SE_Ref<ISE_SMPropSet> Favourite() {
  auto kv = SE_TACTest::Json(R"({"favouriteStationId":55,"positionIndex":2,"stationId":4401,"stationNumber":"9.1",)"
                             R"("callSign":"KQED","networkAffiliateId":12})");
  return SE_Ref<ISE_SMPropSet>::Adopt(TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), 8));
}

// Takes over the last reference to a session and gives it up from inside the first completion that
// reaches it on a connection's thread, once the test has let go of its own (the gate): the owner of a
// session letting go of it while it handles a completion, as the application may.
class LettingGoListener : public SE_TACTest::RecordingListener {
 public:
  void Hold(SE_Ref<SE::ISE_TACSessionEx> session) {
    std::lock_guard<std::mutex> g(m_lock);
    m_held = std::move(session);
    m_open = false;
    m_testThread = std::this_thread::get_id();
  }
  // The test holds no reference any more.
  void Open() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_open = true;
    }
    m_opened.notify_all();
  }

  void OnTACRequestComplete(SE::ETACOperationType op, SE::SE_Result result, uint8_t final, void* data) override {
    RecordingListener::OnTACRequestComplete(op, result, final, data);
    LetGo();
  }
  void OnTACBoxListComplete(SE_UAL::ISE_UAL_List* list, SE::SE_Result result, uint8_t fresh) override {
    RecordingListener::OnTACBoxListComplete(list, result, fresh);
    LetGo();
  }
  void OnTACFavUpdateComplete(CSE_UAL_Desc8& listId, ISE_SMPropSet* channel, SE::ETACUpdateType type,
                              SE::SE_Result result) override {
    RecordingListener::OnTACFavUpdateComplete(listId, channel, type, result);
    LetGo();
  }
  void OnGetChannelsComplete(SE::ISE_TACChannelList* list, SE::ETACChannelListType kind, SE::SE_Result result,
                             uint8_t fresh) override {
    RecordingListener::OnGetChannelsComplete(list, kind, result, fresh);
    LetGo();
  }

 private:
  void LetGo() {
    SE_Ref<SE::ISE_TACSessionEx> last;
    {
      std::unique_lock<std::mutex> g(m_lock);
      if (!m_held || std::this_thread::get_id() == m_testThread) return;
      m_opened.wait_for(g, SE_TACTest::kWait, [&] { return m_open; });
      last = std::move(m_held);
    }
    last.Reset();  // the session's last reference but for one the completion may hold itself
  }

  std::mutex m_lock;
  std::condition_variable m_opened;
  SE_Ref<SE::ISE_TACSessionEx> m_held;
  bool m_open = false;
  std::thread::id m_testThread;
};

// Holds up the first completion that reaches it on a connection's thread until its condition holds (a
// generous bound), and notes when that call has ended.
class HoldingUpListener : public SE_TACTest::RecordingListener {
 public:
  explicit HoldingUpListener(std::function<bool()> until) : m_until(std::move(until)) {}
  void OnTACBoxListComplete(SE_UAL::ISE_UAL_List* list, SE::SE_Result result, uint8_t fresh) override {
    RecordingListener::OnTACBoxListComplete(list, result, fresh);
    if (m_heldUp.exchange(true)) return;
    m_entered.store(true);
    m_released = SE_Test::WaitUntil(m_until, SE_TACTest::kWait);
    m_ended.store(true);
  }
  bool Entered() const { return m_entered.load(); }
  bool Ended() const { return m_ended.load(); }
  bool Released() const { return m_released; }  // read after Ended()

 private:
  std::function<bool()> m_until;
  std::atomic<bool> m_heldUp{false}, m_entered{false}, m_ended{false};
  bool m_released = false;
};

int32_t ListedConnections() {
  return SE_HTTP::CSE_HttpManager::SE_ListedConnections(SE::CSE_EngineContext::Default().HttpManagerSlot());
}

}  // namespace

TEST_F(TACSessionTest, EachOperationSendsItsRequest) {
  LoginWithTicket();
  const std::string auth = "Basic VEdULTEtYWJjOg==";  // base64("TGT-1-abc:")
  auto device = AccountDevice(31);
  auto fav = Favourite();
  SE::_tsFavConfigInfo epg;
  epg.m_inputType = 8;
  epg.m_finderId = "00AB";
  epg.m_lineupId = "L-1";
  const std::string epgPrefix = "/rozerurururer/rest/v2/member/m1001/device/tavrabox/00AB/input/HDMI/lineup/L-1/";
  struct Case {
    const char* name;
    std::function<SE::SE_Result()> run;
    std::string method, path, listener, auth, bodyPrefix;
  };
  const std::vector<Case> cases = {
      {"device list", [&] { return m_session->GetTACBoxList(0); }, "GET",
       "/rozerurururer/rest/v2/member/m1001/device/tavraboxes.json", "tls_port", auth, ""},
      {"member profile", [&] { return Impl()->SE_GetMemberInfo(); }, "GET", "/rozerurururer/rest/v1/member/m1001.json",
       "tls_port", auth, ""},
      {"master list by line-up", [&] { return m_session->SE_GetChannels(TAC_CHANNELS_MASTER, &epg); }, "GET",
       "/raravavivuvod/rest/v2/lineup/L-1/stations.json", "http", "<none>", ""},
      {"favourite lists", [&] { return m_session->SE_GetChannels(TAC_CHANNELS_FAVOURITES, &epg); }, "GET",
       epgPrefix + "mobile/favorites.json", "tls_port", auth, ""},
      {"remove device", [&] { return m_session->SE_UpdateTACBox(*device, TAC_UPDATE_REMOVE, 0); }, "DELETE",
       "/rozerurururer/rest/v1/member/m1001/device/tavrabox/binding/31", "tls_port", auth, ""},
      {"edit device", [&] { return m_session->SE_UpdateTACBox(*device, TAC_UPDATE_EDIT, 1); }, "POST",
       "/rozerurururer/rest/v1/member/m1001/device/tavrabox/binding/31", "tls_port", auth,
       "username=admin&adminPassword=E1:"},
      {"add device", [&] { return m_session->SE_UpdateTACBox(*device, TAC_UPDATE_ADD, 1); }, "PUT",
       "/rozerurururer/rest/v1/member/m1001/device/tavraboxes.json", "tls_port", auth, "username=admin&"},
      {"delete favourite", [&] { return m_session->SE_UpdateFavorite("7", "", fav.Get(), TAC_UPDATE_REMOVE, &epg); },
       "DELETE", epgPrefix + "mobile/favorite/7/station/55", "tls_port", auth, ""},
      {"move favourite", [&] { return m_session->SE_UpdateFavorite("7", "", fav.Get(), TAC_UPDATE_REORDER, &epg); },
       "POST", epgPrefix + "mobile/favorite/7/station/55", "tls_port", auth, "positionIndex=3"},
      {"add favourite", [&] { return m_session->SE_UpdateFavorite("7", "", fav.Get(), TAC_UPDATE_ADD, &epg); },
       "PUT", epgPrefix + "mobile/favorite/7/stations.json", "tls_port", auth, "stationId=4401&stationNumber=9.1&"},
      {"replace favourites",
       [&] {
         const ISE_SMPropSet* list[] = {fav.Get()};
         return m_session->SE_UpdateFavoriteList("7", list, 1, &epg);
       },
       "PUT", "/rozerurururer/rest/v3/member/m1001/device/tavrabox/00AB/input/HDMI/lineup/L-1/favorite/7/stations.json",
       "tls_port", auth, "3,4401,9.1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int since = Last();
    ASSERT_EQ(c.run(), 0);
    auto seen = WaitRequests(since);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].path, c.path);
    EXPECT_EQ(seen[0].listener, c.listener);  // "tls_port": verified HTTPS; "http": the services host
    EXPECT_EQ(seen[0].Header("Authorization"), c.auth);
    EXPECT_EQ(seen[0].body.substr(0, c.bodyPrefix.size()), c.bodyPrefix) << seen[0].body;
  }
  EXPECT_TRUE(WaitFor([&] { return Impl()->RequestCount() == 0; }));
}

TEST_F(TACSessionTest, LoginSendsTheFormAndLogoutNamesTheTicket) {
  const int since = Last();
  ASSERT_EQ(m_session->SE_Login("c&x", "pol", "ann+1@example.test", "s3cret&+", nullptr, nullptr), 0);
  auto seen = WaitRequests(since);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/rozerurururer/rest/v1/identitypoint.json");
  EXPECT_EQ(seen[0].Header("Authorization"), "<none>");
  // Every value URL-encoded, the context and policy code included.
  EXPECT_EQ(seen[0].body, "context=c%26x&policy_code=pol&email_address=ann%2b1%40example.test&password=s3cret%26%2b");
  // The fake knows no such member (422, the credentials refused): the login failed, and says so.
  EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"op1 0x800a0011 f1"});
  uint32_t status = 0;
  uint8_t flag = 0;
  m_session->SE_GetStatus(SE::TAC_OP_LOGIN, status, flag);
  EXPECT_EQ(status, 3u);

  // Without a listener, logging out sends the logout request naming the ticket (percent-encoded segment).
  NewSession(nullptr);
  CSE_UAL_Desc8 ticket("T/../x"), member("m1001");
  ASSERT_EQ(m_session->SE_Login("c", "p", "e", "w", &ticket, &member), 0);
  const int before = Last();
  ASSERT_EQ(m_session->SE_Logout(), 0);
  seen = WaitRequests(before);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "DELETE");
  EXPECT_EQ(seen[0].path, "/rozerurururer/rest/v1/ticket/T%2f..%2fx");
  EXPECT_EQ(seen[0].Header("Authorization"), "<none>");
}

TEST_F(TACSessionTest, ImmediateAnswersSendNothing) {
  const int since = Last();
  CSE_UAL_Desc8 ticket("TGT-1-abc"), member("m1001");
  ASSERT_EQ(m_session->SE_Login("c", "p", "e", "w", &ticket, &member), 0);
  uint32_t status = 0;
  uint8_t flag = 0;
  m_session->SE_GetStatus(SE::TAC_OP_LOGIN, status, flag);
  EXPECT_EQ(status, 2u);
  ASSERT_EQ(m_session->SE_Logout(), 0);
  m_session->SE_GetStatus(SE::TAC_OP_LOGIN, status, flag);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(m_listener.Calls(), (std::vector<std::string>{"loginstatus:1", "op2 0xa0000 f1"}));
  EXPECT_EQ(Last(), since);
}

TEST_F(TACSessionTest, IfNoneMatchComesFromTheCacheFile) {
  LoginWithTicket();
  struct Case {
    const char* name;
    std::string etag;
    std::string want;
  };
  for (const Case& c : {Case{"stored tag", "\"box-1\"", "\"box-1\""}, Case{"empty tag", "", "<none>"}}) {
    SCOPED_TRACE(c.name);
    WriteCacheFile("m1001_Tavraboxes.dat", c.etag, R"({"membertavraboxes":{}})");
    const int since = Last();
    ASSERT_EQ(m_session->GetTACBoxList(0), 0);
    auto seen = WaitRequests(since);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("If-None-Match"), c.want);
    ASSERT_TRUE(WaitFor([&] { return Impl()->RequestCount() == 0; }));
  }
  // The master list reads its own file (named by the line-up) and still carries no ticket.
  WriteCacheFile("L-9_EPGMasterList.dat", "\"mst-1\"", "{}");
  SE::_tsFavConfigInfo ctx;
  ctx.m_lineupId = "L-9";
  const int since = Last();
  ASSERT_EQ(m_session->SE_GetChannels(TAC_CHANNELS_MASTER, &ctx), 0);
  auto seen = WaitRequests(since);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("If-None-Match"), "\"mst-1\"");
  EXPECT_EQ(seen[0].Header("Authorization"), "<none>");
  EXPECT_EQ(seen[0].listener, "http");
}

TEST_F(TACSessionTest, DestroyingTheSessionWithAReplyHeldOpen) {
  LoginWithTicket();
  ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(
      R"({"cmd":"route","path":"/rozerurururer/rest/v2/member/m1001/device/tavraboxes.json","reply":{"action":"hang","hang_ms":60000}})")));
  const int since = Last();
  ASSERT_EQ(m_session->GetTACBoxList(0), 0);
  ASSERT_EQ(WaitRequests(since).size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  m_session.Reset();  // cancels the transfer and stops both connections
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(m_listener.Calls(), std::vector<std::string>{"loginstatus:1"});  // nothing after the login
}

// Destroyed while a reply streams in: cancelling the transfer waits for the reply callback that runs,
// which looks the request up under the session's request lock, so the lock is not held while cancelling.
TEST_F(TACSessionTest, DestroyingTheSessionWhileAReplyStreamsIn) {
  std::string entries;
  for (int i = 0; i < 200; ++i)
    entries += std::string(i ? "," : "") + R"({"memberTavraBoxId":)" + std::to_string(i) + "}";
  const std::string body = R"({"membertavraboxes":{"membertavrabox":[)" + entries + "]}}";
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) NewSession(&m_listener);
    LoginWithTicket();
    Route("/rozerurururer/rest/v2/member/m1001/device/tavraboxes.json",
          R"({"status":200,"json":)" + body + R"(,"trickle":{"bytes":7,"delay_ms":0}})");
    const int since = Last();
    ASSERT_EQ(m_session->GetTACBoxList(0), 0);
    ASSERT_EQ(WaitRequests(since).size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    m_session.Reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  }
}

// The session's last reference goes inside a listener call made from a completion, on the connection's
// thread: the completion holds the session until it has finished with it, and the session then ends on
// that thread (both connections stop, so the listed connections fall back to where they were).
TEST_F(TACSessionTest, LastReferenceGoesInsideACompletion) {
  m_session.Reset();
  const int32_t base = ListedConnections();
  auto device = AccountDevice(99);  // one the fake does not know (404): the fake's devices stay as they are
  auto fav = Favourite();
  SE::_tsFavConfigInfo epg;
  epg.m_inputType = 8;
  epg.m_finderId = "00AB";
  epg.m_lineupId = "L-1";
  LettingGoListener listener;
  struct Case {
    const char* name;
    std::function<void()> login;
    std::function<SE::SE_Result()> run;
    std::string call;  // the start of the listener's line
  };
  const CSE_UAL_Desc8 ticket("TGT-1-abc"), member("m1001");
  auto withTicket = [&] { ASSERT_EQ(m_session->SE_Login("ctx", "pol", "ann@example.test", "s3cret&+", &ticket, &member), 0); };
  // Without stored credentials a 403 ends the request with "login needed" (no re-login).
  auto ticketOnly = [&] { ASSERT_EQ(m_session->SE_Login("", "", "", "", &ticket, &member), 0); };
  const std::vector<Case> cases = {
      {"remove device", withTicket, [&] { return m_session->SE_UpdateTACBox(*device, TAC_UPDATE_REMOVE, 0); }, "op7 "},
      {"device list", withTicket, [&] { return m_session->GetTACBoxList(0); }, "boxes 0xa0000 f1"},
      {"favourite lists", withTicket, [&] { return m_session->SE_GetChannels(TAC_CHANNELS_FAVOURITES, &epg); },
       "channels k0 0xa0004 f1"},
      {"master list (services connection)", withTicket,
       [&] { return m_session->SE_GetChannels(TAC_CHANNELS_MASTER, &epg); }, "channels k1 0xa0005 f1"},
      {"add favourite", withTicket,
       [&] { return m_session->SE_UpdateFavorite("7", "", fav.Get(), TAC_UPDATE_ADD, &epg); }, "fav 7 t"},
      {"refused without stored credentials",
       [&] {
         ticketOnly();
         Route("/rozerurururer/rest/v2/member/m1001/device/tavraboxes.json", R"({"status":403})");
       },
       [&] { return m_session->GetTACBoxList(0); }, "op3 " + SE_TACTest::Code(SE::SE_TAC_LOGIN_NEEDED) + " f1"},
      {"connection dropped", [&] {
         withTicket();
         Route("/rozerurururer/rest/v2/member/m1001/device/tavraboxes.json", R"({"action":"reset"})");
       },
       [&] { return m_session->GetTACBoxList(0); }, "boxes 0x8"},
      // Last: the profile that follows the login stores the credentials, and a later login with them would
      // be answered from the cache.
      {"login and profile", [] {},
       [&] { return m_session->SE_Login("ctx", "pol", "ann@example.test", "s3cret&+", nullptr, nullptr); },
       "op1 0xa0000 f1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSession(&listener);
    c.login();
    // Nothing answered from the cache on this thread (the files are named by the member id of the login).
    ASSERT_EQ(m_session->SE_PurgeCachedData(0x1e), SE::SE_TAC_OK);
    listener.Clear();
    listener.Hold(m_session);
    ASSERT_EQ(c.run(), 0);
    m_session.Reset();
    listener.Open();
    const auto calls = listener.WaitCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].substr(0, c.call.size()), c.call) << calls[0];
    // Gone on the connection's thread, after the completion: its connections have ended.
    EXPECT_TRUE(WaitFor([&] { return ListedConnections() == base; })) << ListedConnections() << " for " << base;
    EXPECT_EQ(listener.Calls().size(), 1u);
  }
}

// The owner lets go of the last handle on its own thread while a completion is reported to its listener:
// the release returns only once that call has ended, so the listener may go right after it.
TEST_F(TACSessionTest, LettingGoOnAnotherThreadWaitsForTheListenerCall) {
  m_session.Reset();
  const int32_t base = ListedConnections();
  CSE_TACSessionEx* session = nullptr;  // read only while the listener call holds the completion up
  auto listener = std::make_unique<HoldingUpListener>([&] { return session->Closed(); });
  NewSession(listener.get());
  session = Impl();
  LoginWithTicket();
  ASSERT_EQ(m_session->SE_PurgeCachedData(0x1e), SE::SE_TAC_OK);
  ASSERT_EQ(m_session->GetTACBoxList(0), 0);
  ASSERT_TRUE(WaitFor([&] { return listener->Entered(); }));
  bool endedFirst = false, heldUntilClosed = false;
  std::thread owner([&, last = std::move(m_session)]() mutable {
    last.Reset();  // closes the session, and waits for the listener call under way
    endedFirst = listener->Ended();
    heldUntilClosed = endedFirst && listener->Released();
    listener.reset();
  });
  owner.join();
  EXPECT_TRUE(endedFirst);
  EXPECT_TRUE(heldUntilClosed);
  EXPECT_TRUE(WaitFor([&] { return ListedConnections() == base; })) << ListedConnections() << " for " << base;
}

TEST_F(TACSessionTest, BothConnectionsCompleteTogether) {
  LoginWithTicket();
  SE::_tsFavConfigInfo ctx;
  ctx.m_lineupId = "L-1";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::thread a([&] { EXPECT_EQ(m_session->SE_GetChannels(TAC_CHANNELS_MASTER, &ctx), 0); });
    std::thread b([&] { EXPECT_EQ(m_session->GetTACBoxList(0), 0); });
    std::thread c([&] { EXPECT_EQ(m_session->SE_GetChannels(TAC_CHANNELS_FAVOURITES, &ctx), 0); });
    a.join();
    b.join();
    c.join();
    ASSERT_TRUE(WaitFor([&] { return Impl()->RequestCount() == 0; }));
  }
}

TEST_F(TACSessionTest, PropertiesAndStatusWord) {
  struct Case {
    int32_t id;
    CSE_SMValue value;
    SE::SE_Result result;
  };
  const std::vector<Case> sets = {
      {4002, CSE_SMValue(int32_t{8}), SE::SE_TAC_OK},         {520, CSE_SMValue(CSE_UAL_Desc8("a@b")), SE::SE_TAC_OK},
      {521, CSE_SMValue(CSE_UAL_Desc16("pw")), SE::SE_TAC_OK}, {4022, CSE_SMValue(int32_t{840}), SE::SE_TAC_OK},
      {201, CSE_SMValue(int32_t{1}), SE::SE_TAC_FAIL},         {9999, CSE_SMValue(int32_t{1}), SE::SE_TAC_FAIL},
  };
  for (const Case& c : sets) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(m_session->SE_SetProperty(c.id, c.value), c.result);
  }
  EXPECT_EQ(Str(Impl()->InputTypeName()), "HDMI");
  EXPECT_EQ(Str(Impl()->CountryCode()), "840");
  for (auto [type, name] : {std::pair{1, "COAXIAL"}, {4, "COMPONENT"}, {5, "UNKNOWN"}}) {
    m_session->SE_SetProperty(4002, CSE_SMValue(int32_t{type}));
    EXPECT_EQ(Str(Impl()->InputTypeName()), name);
  }
  CSE_SMValue v;
  EXPECT_EQ(m_session->SE_GetProperty(520, v), SE::SE_TAC_OK);
  EXPECT_EQ(SE_TACTest::Show(v), "a:a@b");
  EXPECT_EQ(m_session->SE_GetProperty(521, v), SE::SE_TAC_FAIL);  // the password is never read back
  int32_t id = 0;
  EXPECT_EQ(m_session->SE_EnumProperties(0, id), SE::SE_TAC_FAIL);
  EXPECT_EQ(m_session->SE_Login(CSE_UAL_Desc16("a"), CSE_UAL_Desc16("b"), CSE_UAL_Desc16("c"), CSE_UAL_Desc16("d"),
                                nullptr, nullptr),
            SE::SE_TAC_FAIL);
  SE::ISE_TACChannelList* list = nullptr;
  EXPECT_EQ(m_session->SE_GetNextFavoriteList("1", &list), SE::SE_TAC_FAIL);
  EXPECT_EQ(m_session->SE_UpdateTACBox(*AccountDevice(1), TAC_UPDATE_REORDER, 1), SE::SE_TAC_FAIL);
  ISE_SMPropSet* profile = nullptr;
  EXPECT_EQ(m_session->SE_GetMemberInfo(&profile), SE::SE_TAC_FAIL);  // no profile yet

  // Status bytes: four operations, seven bits and a flag each; other operations leave the caller's value.
  Impl()->SE_SetStatus(SE::TAC_OP_BOX_LIST, 3, 1);
  Impl()->SE_SetStatus(SE::TAC_OP_MASTER_LIST, 2, 0);
  Impl()->SE_SetStatus(SE::TAC_OP_ADD_BOX, 1, 1);
  uint32_t status = 0;
  uint8_t flag = 0;
  m_session->SE_GetStatus(SE::TAC_OP_BOX_LIST, status, flag);
  EXPECT_EQ(status, 3u);
  EXPECT_EQ(flag, 1);
  m_session->SE_GetStatus(SE::TAC_OP_MASTER_LIST, status, flag);
  EXPECT_EQ(status, 2u);
  EXPECT_EQ(flag, 0);
  status = 0x85;
  m_session->SE_GetStatus(SE::TAC_OP_ADD_BOX, status, flag);
  EXPECT_EQ(status, 5u);
  EXPECT_EQ(flag, 1);
}

TEST_F(TACSessionTest, ResourceLookUpFillsAndChecksThePath) {
  struct Case {
    const char* name;
    const char* resource;
    std::vector<const char*> args;
    SE::SE_Result result;
    std::string path;
    int method;
  };
  const std::string longValue(300, 'a');
  const std::vector<Case> cases = {
      {"two placeholders, method in any case", "two", {"m1", "x y"}, SE::SE_TAC_OK, "x/m1/y/x%20y", SE_HTTP::SE_HTTP_GET},
      {"a value cannot add segments", "two", {"a/b", ".."}, SE::SE_TAC_OK, "x/a%2fb/y/%2e%2e", SE_HTTP::SE_HTTP_GET},
      {"query and fragment stay in the segment", "one", {"a?b#c&d"}, SE::SE_TAC_OK, "a%3fb%23c%26d", SE_HTTP::SE_HTTP_POST},
      {"missing text fills nothing", "two", {"m1"}, SE::SE_TAC_OK, "x/m1/y/", SE_HTTP::SE_HTTP_GET},
      {"unknown method", "patch", {}, SE::SE_TAC_OK, "p", 0},
      {"overlong path refused", "one", {longValue.c_str()}, SE::SE_TAC_FAIL, "<kept>", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSE_UAL_Desc8 path("<kept>");
    SE_HTTP::EHttpRequestType method = static_cast<SE_HTTP::EHttpRequestType>(-1);
    const char* a[6] = {};
    for (size_t i = 0; i < c.args.size(); ++i) a[i] = c.args[i];
    EXPECT_EQ(ISE_TAC_Helper::GetHTTPRequestParams("test", c.resource, path, method, m_config.Get(), a[0], a[1], a[2],
                                                   a[3], a[4], a[5]),
              c.result);
    EXPECT_EQ(Str(path), c.path);
    EXPECT_EQ(static_cast<int>(method), c.method);
  }
  CSE_UAL_Desc8 path;
  SE_HTTP::EHttpRequestType method{};
  EXPECT_EQ(ISE_TAC_Helper::GetHTTPRequestParams("test", "one", path, method, nullptr, "x"), SE::SE_TAC_FAIL);
  EXPECT_LT(ISE_TAC_Helper::GetHTTPRequestParams("test", "absent", path, method, m_config.Get()), 0);
  // A request is refused for method 0 and an empty path.
  SE_HTTP::ISE_HttpRequest* request = nullptr;
  EXPECT_EQ(ISE_TAC_Helper::CreateHTTPRequest(nullptr, "p", SE_HTTP::SE_HTTP_GET, nullptr, &request), SE::SE_TAC_FAIL);
}

TEST(TACEncoding, E1ValuesRoundTrip) {
  uint8_t key[16];
  ASSERT_TRUE(SE_UAL::SE_Settings::GetClientKey(key));
  // k units and their zero unit fill (2k + 2) / 8 blocks, rounded up; 16 digits a block.
  struct Case {
    std::string text;
    size_t digits;
  };
  for (const Case& c : {Case{"", 16}, Case{"abc", 16}, Case{"abcd", 32}, Case{"abcdefg", 32}, Case{"abcdefgh", 48},
                        Case{"abcdefghijk", 48}, Case{"s3cret&+ with more", 80}}) {
    SCOPED_TRACE(c.text);
    const CSE_UAL_Desc16 wide(c.text.c_str());
    CSE_UAL_Desc8 out("pre-");
    ASSERT_EQ(ISE_TAC_Helper::SMEncodeString(key, wide.Data() ? wide.Data() : kNoUnits, wide.Length(), out), 1);
    const std::string value = Str(out);
    ASSERT_EQ(value.substr(0, 7), "pre-E1:");  // encoding appends
    EXPECT_EQ(value.size(), 7 + c.digits);
    std::string lower = value.substr(4);
    for (char& ch : lower) ch = static_cast<char>(tolower(ch));
    // Upper or lower case digits; the prefix is skipped, not checked.
    for (const std::string& form : {value.substr(4), lower, "XY:" + value.substr(7)}) {
      const CSE_UAL_Desc16 encoded(form.c_str());
      CSE_UAL_Desc16 back("untouched");
      ASSERT_EQ(ISE_TAC_Helper::SMDecodeString(key, encoded.Data(), back), 1);
      EXPECT_EQ(Narrow(back), c.text);
    }
  }
  // Bad lengths stay inside the buffer (the sanitizers watch): nothing, one digit, an odd digit count, a
  // part block, more than one part block.
  struct Bad {
    const char* value;
    const char* expect;  // what comes out, or null for any text
  };
  for (const Bad& b : {Bad{"E1:", "untouched"}, Bad{"E1:A", "untouched"}, Bad{"E1:ABC", nullptr},
                       Bad{"E1:0123456789ABCDEF0", nullptr}, Bad{"E1:0123456789ABCDEF0123456789", nullptr},
                       Bad{"E1:zz", nullptr}}) {
    SCOPED_TRACE(b.value);
    CSE_UAL_Desc16 out("untouched");
    EXPECT_EQ(ISE_TAC_Helper::SMDecodeString(key, CSE_UAL_Desc16(b.value).Data(), out), 1);
    if (b.expect) {
      EXPECT_EQ(Narrow(out), b.expect);
    }
  }
  CSE_UAL_Desc16 out;
  EXPECT_EQ(ISE_TAC_Helper::SMDecodeString(nullptr, CSE_UAL_Desc16("E1:00").Data(), out), 0);
  CSE_UAL_Desc8 none;
  EXPECT_EQ(ISE_TAC_Helper::SMEncodeString(key, nullptr, 0, none), 0);
}
