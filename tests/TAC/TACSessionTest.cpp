// The account session against an HTTPS accounts fake and an HTTP services fake on loopback: each
// operation's request (method, path, headers, body, endpoint), holding requests back during a re-login,
// destruction with a reply held open, and both connections completing together.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <strings.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Config/ConfigService.h"
#include "HTTP/Http.h"
#include "Json/JsonValue.h"
#include "PeerProcess.h"
#include "SM/BoxProps.h"
#include "TAC/TACHelper.h"
#include "TAC/TACPropset.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"
#include "TACTestSupport.h"
#include "UAL/Settings.h"
#include "support/TempDir.h"

using SE_TACTest::Str;

namespace {

const uint16_t kNoUnits[1] = {0};

// The low bytes of a UTF-16 text.
std::string Narrow(const CSE_UAL_Desc16& t) {
  std::string s;
  for (uint32_t i = 0; i < t.Length(); ++i) s += static_cast<char>(t.Data()[i] & 0xff);
  return s;
}

constexpr auto kWait = std::chrono::seconds(20);

// Records what the session tells its listener.
class RecordingListener : public SE::ISE_TACListener {
 public:
  void OnTACRequestComplete(SE::ETACOperationType op, SE::SE_Result result, uint8_t, void*) override {
    Add("op" + std::to_string(op) + ":" + std::to_string(result));
  }
  void OnTACBoxListComplete(SE_UAL::ISE_UAL_List*, SE::SE_Result result, uint8_t) override {
    Add("boxes:" + std::to_string(result));
  }
  void OnTACFavUpdateComplete(CSE_UAL_Desc8&, ISE_SMPropSet*, SE::ETACUpdateType, SE::SE_Result) override {
    Add("fav");
  }
  void OnGetChannelsComplete(SE::ISE_TACChannelList*, SE::ETACChannelListType, SE::SE_Result, uint8_t) override {
    Add("channels");
  }
  void OnUpdateLogInStatus(uint8_t s) override { Add("loginstatus:" + std::to_string(s)); }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }

 private:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(s);
  }
  std::mutex m_lock;
  std::vector<std::string> m_calls;
};

// One request as the fake recorded it.
struct Seen {
  std::string method, path, listener, body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string Header(const std::string& name) const {
    for (const auto& h : headers)
      if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    return "<none>";
  }
};

// JSON texts are read in their escaped form; the fake's texts use only these escapes.
std::string Unescape(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\' || i + 1 == in.size()) {
      out += in[i];
      continue;
    }
    const char c = in[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::vector<Seen> ParseRequests(const std::string& reply) {
  std::vector<Seen> out;
  SE_Json::SE_JSON_Parser parser;
  SE_Json::SE_Value* root = nullptr;
  if (SE::SE_Failed(parser.SE_Parse(CSE_UAL_Desc8(reply.c_str()), &root)) || !root) return out;
  std::unique_ptr<SE_Json::SE_Value> tree(root);
  std::unique_ptr<SE_Json::SE_Value> list(tree->get("requests", nullptr));
  if (!list) return out;
  for (uint32_t i = 0; i < list->size(); ++i) {
    std::unique_ptr<SE_Json::SE_Value> r(list->get(i, nullptr));
    Seen s;
    auto text = [&](const char* name) {
      CSE_UAL_Desc8 t;
      SE_Json::SE_JSON_Helper::ExtractKeyAsStringA(r.get(), name, t);
      return Unescape(Str(t));
    };
    s.method = text("method");
    s.path = text("path");
    s.listener = text("listener");
    s.body = text("body");
    std::unique_ptr<SE_Json::SE_Value> hs(r->get("headers", nullptr));
    for (uint32_t k = 0; hs && k < hs->size(); ++k) {
      std::unique_ptr<SE_Json::SE_Value> h(hs->get(k, nullptr));
      std::unique_ptr<SE_Json::SE_Value> n(h->get(0u, nullptr)), v(h->get(1u, nullptr));
      CSE_UAL_Desc8 nt, vt;
      n->asString(nt);
      v->asString(vt);
      s.headers.emplace_back(Str(nt), Unescape(Str(vt)));
    }
    out.push_back(s);
  }
  return out;
}

class TACSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_fake.Start("accountfake.py")) << m_fake.Error();
    m_accounts = "https://127.0.0.1:" + m_fake.Value("tls_port");
    m_services = "http://127.0.0.1:" + std::to_string(m_fake.Port());
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpCaFile, m_fake.Value("ca_file").c_str());
    SE_HTTP::SE_InitHTTPData http;
    http.m_dataDir = m_dir.Path().c_str();
    ASSERT_EQ(SE_HTTP::ISE_HttpManager::SE_HttpInitialize(http), SE_HTTP::SE_HTTP_OK);
    WriteConfig();
    ISE_ConfigServiceEx* service = nullptr;
    ASSERT_GE(ISE_ConfigServiceEx::SE_GetConfigInstance(&service), 0);
    m_config.Attach(service);
    ASSERT_GE(service->InitConfigs(CSE_UAL_Desc8(m_dir.Path().c_str()), "http://127.0.0.1:9", "cfg", "tpm-iphone",
                                   "1.0", nullptr, "dev", 0), 0);
    NewSession(&m_listener);
  }
  void TearDown() override {
    m_session.Reset();
    m_config.Reset();
    SE_HTTP::ISE_HttpManager::SE_HttpUninitialize();
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpCaFile);
  }

  void NewSession(SE::ISE_TACListener* listener) {
    m_session.Reset();
    m_session.Attach(SE::ISE_TACManager::SE_CreateTACSession(listener));
    ASSERT_TRUE(m_session);
    _SE_ConfigData config;
    config.m_configService = m_config.Get();
    config.m_httpData.m_dataDirectory = m_dir.Path().c_str();
    ASSERT_EQ(m_session->SE_Initialize(config), SE::SE_TAC_OK);
  }
  CSE_TACSessionEx* Impl() { return static_cast<CSE_TACSessionEx*>(m_session.Get()); }

  std::string Res(const char* name, const std::string& url, const char* type) {
    return std::string(R"({"name":")") + name + R"(","content":")" + url + R"(","type":")" + type + "\"}";
  }
  void WriteConfig() {
    const std::string a = m_accounts + "/rozerurururer/rest/", s = m_services + "/raravavivuvod/rest/";
    const std::string epg = "v2/member/{member-id}/device/tavrabox/{finder-id}/input/{input-id}/lineup/{lineup-id}/";
    std::string member = "[" + Res("login", a + "v1/identitypoint.json", "post") + "," +
                         Res("logout", a + "v1/ticket/{ticket-id}", "delete") + "," +
                         Res("profile", a + "v1/member/{member-id}.json", "get") + "," +
                         Res("tavraboxes", a + "v2/member/{member-id}/device/tavraboxes.json", "get") + "," +
                         Res("add-tavrabox", a + "v1/member/{member-id}/device/tavraboxes.json", "put") + "," +
                         Res("set-tavrabox-by-pk", a + "v1/member/{member-id}/device/tavrabox/binding/{id}", "post") +
                         "," + Res("delete-tavrabox-by-pk", a + "v1/member/{member-id}/device/tavrabox/binding/{id}",
                                   "delete") + "]";
    std::string channel =
        "[" + Res("channels-by-lineup", s + "v2/lineup/{lineupId}/stations.json", "get") + "," +
        Res("channels-by-country", s + "v2/country/{country-code}/shortcut/channels.json", "get") + "," +
        Res("mobile-epg-member-fav-collection", a + epg + "mobile/favorites.json", "get") + "," +
        Res("add-mobile-epg-member-fav-channel", a + epg + "mobile/favorite/{favorite-id}/stations.json", "put") + "," +
        Res("set-mobile-epg-member-fav-channel", a + epg + "mobile/favorite/{favorite-id}/station/{fsid}", "post") + "," +
        Res("delete-mobile-epg-member-fav-channel", a + epg + "mobile/favorite/{favorite-id}/station/{fsid}", "DELETE") +
        "," + Res("update-mobile-epg-member-fav-channel-list",
                  a + "v3/member/{member-id}/device/tavrabox/{finder-id}/input/{input-id}/lineup/{lineup-id}/favorite/"
                      "{favorite-id}/stations.json", "Put") +
        "," + Res("mobile-nonepg-member-fav-collection", a + "v2/member/{member-id}/mobile/favorites.json", "get") + "]";
    std::string analytics = "[" + Res("source-guid", s + "v1/statsourcepoint.json", "get") + "]";
    std::string test = "[" + Res("two", "https://elsewhere.invalid/x/{a}/y/{b}", "gEt") + "," +
                       Res("patch", "https://elsewhere.invalid/p", "patch") + "," +
                       Res("one", "https://elsewhere.invalid/{a}", "post") + "]";
    std::string doc = R"({"config":{"version":"1.0","set":[{"name":"member","r":)" + member +
                      R"(},{"name":"channel","r":)" + channel + R"(},{"name":"analytics","r":)" + analytics +
                      R"(},{"name":"test","r":)" + test + "}]}}";
    std::ofstream(m_dir.Path() + "/{19CDAA26-2CA8-4b77-AEA2-029AC94D0E88}.dat", std::ios::binary) << doc;
  }

  // Logs in with a ticket and member id given: nothing is sent, the Authorization value is set.
  void LoginWithTicket() {
    CSE_UAL_Desc8 ticket("TGT-1-abc"), member("m1001");
    ASSERT_EQ(m_session->SE_Login("ctx", "pol", "ann@example.test", "s3cret&+", &ticket, &member), 0);
  }

  int Last() { return std::stoi(SE_Test::JsonMember(m_fake.Control(R"({"cmd":"requests"})"), "last")); }
  // Waits for count requests after since.
  std::vector<Seen> WaitRequests(int since, int count = 1) {
    return ParseRequests(m_fake.Control(R"({"cmd":"wait_requests","since":)" + std::to_string(since) +
                                        R"(,"count":)" + std::to_string(count) + R"(,"timeout_ms":15000})"));
  }
  bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  void WriteCacheFile(const std::string& name, const std::string& etag, const std::string& body) {
    std::ofstream f(m_dir.Path() + "/" + name, std::ios::binary);
    const uint32_t n = static_cast<uint32_t>(etag.size());
    const char len[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char(n >> 24)};
    f.write(len, 4);
    f << etag << body;
  }

  SE_Test::TempDir m_dir;
  SE_Test::PeerProcess m_fake;
  std::string m_accounts, m_services;
  SE_Ref<ISE_ConfigServiceEx> m_config;
  RecordingListener m_listener;
  SE_Ref<SE::ISE_TACSessionEx> m_session;
};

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
  // Context and policy go as they are; e-mail and password URL-encoded.
  EXPECT_EQ(seen[0].body, "context=c&x&policy_code=pol&email_address=ann%2b1%40example.test&password=s3cret%26%2b");
  uint32_t status = 0;
  uint8_t flag = 0;
  m_session->SE_GetStatus(SE::TAC_OP_LOGIN, status, flag);
  EXPECT_EQ(status, 1u);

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
  EXPECT_EQ(m_listener.Calls(), (std::vector<std::string>{"loginstatus:1", "op2:655360"}));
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

TEST_F(TACSessionTest, ReloginHoldsRequestsBackButLetsTheLoginOut) {
  LoginWithTicket();
  Impl()->PopulateFailedRequestQueue();
  const int since = Last();
  ASSERT_EQ(m_session->GetTACBoxList(0), 0);  // held back: 0, nothing sent
  EXPECT_EQ(Impl()->FailedRequestCount(), 1u);
  ASSERT_EQ(m_session->SE_Login("ctx", "pol", "ann@example.test", "s3cret&+", nullptr, nullptr), 0);
  auto seen = WaitRequests(since);
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/rozerurururer/rest/v1/identitypoint.json");
  ASSERT_TRUE(WaitFor([&] { return Impl()->RequestCount() == 0; }));
  // Nothing else went out; the held request goes once re-sent, with the Authorization value but not its
  // old If-None-Match.
  EXPECT_EQ(ParseRequests(m_fake.Control(R"({"cmd":"requests","since":)" + std::to_string(since) + "}")).size(), 1u);
  Impl()->SetReloginPending(0);
  const int before = Last();
  EXPECT_EQ(Impl()->ResendFailedRequests(), SE::SE_TAC_OK);
  seen = WaitRequests(before);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/rozerurururer/rest/v2/member/m1001/device/tavraboxes.json");
  EXPECT_EQ(seen[0].Header("Authorization"), "Basic VEdULTEtYWJjOg==");
  EXPECT_EQ(Impl()->FailedRequestCount(), 0u);
}

TEST_F(TACSessionTest, ForbiddenWithStoredCredentialsStartsARelogin) {
  CSE_UAL_Desc8 ticket("stale"), member("m1001");
  ASSERT_EQ(m_session->SE_Login("ctx", "pol", "ann@example.test", "s3cret&+", &ticket, &member), 0);
  const int since = Last();
  ASSERT_EQ(m_session->GetTACBoxList(0), 0);
  // 403 for the stale ticket: the request is held and a login goes out.
  auto seen = WaitRequests(since, 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].path, "/rozerurururer/rest/v1/identitypoint.json");
  EXPECT_TRUE(WaitFor([&] { return Impl()->FailedRequestCount() == 1u; }));
  EXPECT_EQ(Impl()->IsReloginPending(), 1);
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
  struct Case {
    std::string text;
    size_t digits;
  };
  for (const Case& c : {Case{"", 16}, Case{"abc", 16}, Case{"abcd", 32}, Case{"s3cret&+ with more", 80}}) {
    SCOPED_TRACE(c.text);
    const CSE_UAL_Desc16 wide(c.text.c_str());
    CSE_UAL_Desc8 out("pre-");
    ASSERT_EQ(ISE_TAC_Helper::SMEncodeString(key, wide.Data() ? wide.Data() : kNoUnits, wide.Length(), out), 1);
    const std::string value = Str(out);
    ASSERT_EQ(value.substr(0, 7), "pre-E1:");  // encoding appends
    EXPECT_EQ(value.size(), 7 + c.digits);
    for (std::string form : {value.substr(4), [&] {
           std::string lower = value.substr(4);
           for (char& ch : lower) ch = static_cast<char>(tolower(ch));
           return lower;
         }()}) {
      const CSE_UAL_Desc16 encoded(form.c_str());
      CSE_UAL_Desc16 back("untouched");
      ASSERT_EQ(ISE_TAC_Helper::SMDecodeString(key, encoded.Data(), back), 1);
      EXPECT_EQ(Narrow(back), c.text);
    }
  }
  // Odd and short digit counts stay inside the buffer.
  CSE_UAL_Desc16 out;
  for (const char* v : {"E1:", "E1:A", "E1:ABC", "E1:0123456789ABCDEF0"}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ISE_TAC_Helper::SMDecodeString(key, CSE_UAL_Desc16(v).Data(), out), 1);
  }
  EXPECT_EQ(ISE_TAC_Helper::SMDecodeString(nullptr, CSE_UAL_Desc16("E1:00").Data(), out), 0);
}
