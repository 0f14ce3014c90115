// Logging in against the account fake: the login and profile exchange, the cached login (also after a
// restart), login replies that do not do, HTTP statuses and transport failures as account results, ETag
// headers in any spelling, and the re-login after a 403 (held-back requests re-sent with the new ticket, one
// login for several 403 replies, a re-login that fails, both connections completing meanwhile).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "TAC/TACCache.h"
#include "TAC/TACLogin.h"
#include "TAC/TACPropset.h"
#include "TACFakeFixture.h"
#include "platform/SealedSecret.h"

using SE_TACTest::kCredentials;
using SE_TACTest::Prop;
using SE_TACTest::Seen;
using SE_TACTest::Str;

namespace {

const std::string kLogin = "/rozerurururer/rest/v1/identitypoint.json";
const std::string kProfile = "/rozerurururer/rest/v1/member/m1001.json";
const std::string kBoxes = "/rozerurururer/rest/v2/member/m1001/device/tavraboxes.json";
const std::string kFavs = "/rozerurururer/rest/v2/member/m1001/mobile/favorites.json";
const std::string kMaster = "/raravavivuvod/rest/v2/lineup/L-1/stations.json";
const std::string kBinding = "/rozerurururer/rest/v1/member/m1001/device/tavrabox/binding/31";
// base64("TGT-1-abc:") and base64("TGT-2:")
const std::string kAuth1 = "Basic VEdULTEtYWJjOg==";
const std::string kAuth2 = "Basic VEdULTI6";

std::vector<std::string> Paths(const std::vector<Seen>& seen) {
  std::vector<std::string> out;
  for (const Seen& s : seen) out.push_back(s.method + " " + s.path);
  return out;
}

class TACLoginTest : public SE_TACTest::TACFakeTest {
 protected:
  void Login() { ASSERT_EQ(m_session->SE_Login("ctx", "pol", "ann@example.test", "s3cret&+", nullptr, nullptr), 0); }
  // Logs in and waits for the login to finish (login, profile, credentials file).
  void LoginFully() {
    Login();
    ASSERT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"op1 0xa0000 f1"});
    ASSERT_TRUE(Idle());
    m_listener.Clear();
  }
  uint32_t LoginStatus() {
    uint32_t status = 0;
    uint8_t flag = 0;
    m_session->SE_GetStatus(SE::TAC_OP_LOGIN, status, flag);
    return status;
  }
  SE_Ref<ISE_SMPropSet> Profile() {
    ISE_SMPropSet* p = nullptr;
    if (SE::SE_Failed(m_session->SE_GetMemberInfo(&p))) return {};
    return SE_Ref<ISE_SMPropSet>::Adopt(p);
  }
  // The fake's ticket changes: the session's ticket is stale from here on.
  void NewTicketAtTheService() { ASSERT_TRUE(SE_Test::ReplyOk(Control(R"({"cmd":"account_ticket","ticket":"TGT-2"})"))); }
};

TEST_F(TACLoginTest, LoginFetchesTheProfileAndStoresTheCredentials) {
  const int since = Last();
  Login();
  EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"op1 0xa0000 f1"});
  auto seen = RequestsSince(since);
  ASSERT_EQ(Paths(seen), (std::vector<std::string>{"POST " + kLogin, "GET " + kProfile}));
  EXPECT_EQ(seen[1].Header("Authorization"), kAuth1);
  uint32_t status = 0;
  uint8_t flag = 0;
  m_session->SE_GetStatus(SE::TAC_OP_LOGIN, status, flag);
  EXPECT_EQ(status, 2u);
  EXPECT_EQ(flag, 1);

  auto profile = Profile();
  ASSERT_TRUE(profile);
  EXPECT_EQ(Prop(profile.Get(), 512), "a:ann@example.test");
  EXPECT_EQ(Prop(profile.Get(), 528), "w:Ann");
  EXPECT_EQ(Prop(profile.Get(), 525), "a:TGT-1-abc");
  EXPECT_EQ(Prop(profile.Get(), 526), "a:m1001");

  // The profile reply is kept (sealed) with an empty ETag; the credentials as four "E1:" values, sealed under
  // the installation's key, owner-only.
  ASSERT_TRUE(WaitFor([&] { return Exists(kCredentials); }));
  const std::string profileFile = OpenedFile("m1001_MemberInfo.dat");
  ASSERT_GE(profileFile.size(), 4u);
  EXPECT_EQ(profileFile.substr(0, 4), std::string(4, '\0'));
  const std::string sealed = ReadFile(kCredentials);
  EXPECT_EQ(sealed.substr(0, 3), SE_Platform::kSealedPrefix);
  EXPECT_EQ(sealed.find("ann"), std::string::npos);
  const std::string creds =
      SE_Platform::OpenSecret(m_dir.Path(), sealed, kCredentials).value_or(std::string("<does not open>"));
  size_t dashes = 0;
  for (char c : creds) dashes += c == '-';
  EXPECT_EQ(dashes, 3u);
  EXPECT_EQ(creds.substr(0, 3), "E1:");
  EXPECT_EQ(creds.find("ann"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(Path(kCredentials).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TACLoginTest, CachedLogin) {
  LoginFully();
  struct Case {
    const char* name;
    bool restart;
    const char* password;
    std::vector<std::string> requests;  // what goes out
    std::vector<std::string> calls;
    bool fileAfter;
  };
  const std::vector<Case> cases = {
      {"same credentials answer at once", false, "s3cret&+", {}, {"op1 0xa0000 f1"}, true},
      {"the file survives a restart", true, "s3cret&+", {}, {"op1 0xa0000 f1"}, true},
      {"another password: file deleted, login sent", false, "other", {"POST " + kLogin}, {"op1 0x800a0011 f1"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.restart) NewSession(&m_listener);
    m_listener.Clear();
    const int since = Last();
    ASSERT_EQ(m_session->SE_Login("ctx", "pol", "ann@example.test", c.password, nullptr, nullptr), 0);
    EXPECT_EQ(m_listener.WaitCalls(c.calls.size()), c.calls);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Paths(RequestsSince(since)), c.requests);
    EXPECT_EQ(Exists(kCredentials), c.fileAfter);
    if (c.requests.empty()) {
      // The cached login restores ticket, member id and profile: the next request is authorised.
      auto profile = Profile();
      ASSERT_TRUE(profile);
      EXPECT_EQ(Prop(profile.Get(), 512), "a:ann@example.test");
      EXPECT_EQ(Prop(profile.Get(), 525), "a:TGT-1-abc");
      const int before = Last();
      ASSERT_EQ(m_session->GetTACBoxList(0), 0);
      auto seen = WaitRequests(before);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].Header("Authorization"), kAuth1);
      ASSERT_TRUE(Idle());
    } else {
      EXPECT_EQ(Str(Impl()->Ticket()), "");
      EXPECT_EQ(Str(Impl()->MemberId()), "");
    }
  }
}

TEST_F(TACLoginTest, LoginRepliesThatDoNot) {
  struct Case {
    const char* name;
    std::string reply;
    std::string call;
    std::string ticketAfter;
  };
  const std::vector<Case> cases = {
      {"no ticket", R"({"json":{"identity":"m1001"}})", "op1 0x800a0001 f1", ""},
      // The ticket is kept (and the Authorization value made), the member id is not.
      {"no identity", R"({"json":{"ticket":"TGT-9"}})", "op1 0x800a0001 f1", "TGT-9"},
      {"not JSON", R"({"body":"<html>busy</html>"})", "op1 0x800a0001 f1", ""},
      {"refused", R"({"status":403})", "op1 0x800a000e f1", ""},
      {"server error", R"({"status":500,"json":{}})", "op1 0x800a0015 f1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSession(&m_listener);
    m_listener.Clear();
    Route(kLogin, c.reply);
    const int since = Last();
    Login();
    EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{c.call});
    ASSERT_TRUE(Idle());
    // No profile request, no credentials file, the login marked failed.
    EXPECT_EQ(Paths(RequestsSince(since)), std::vector<std::string>{"POST " + kLogin});
    EXPECT_FALSE(Exists(kCredentials));
    EXPECT_EQ(LoginStatus(), 3u);
    EXPECT_EQ(Str(Impl()->Ticket()), c.ticketAfter);
    EXPECT_EQ(Str(Impl()->MemberId()), "");
  }
}

TEST_F(TACLoginTest, StatusesAndTransportFailuresBecomeAccountResults) {
  // Removing a device reports the mapped result as it is.
  struct Case {
    const char* name;
    std::string reply;
    std::string call;
  };
  const std::vector<Case> cases = {
      {"200", R"({"status":200})", "op7 0xa0000 f1"},
      {"201", R"({"status":201})", "op7 0xa0000 f1"},
      {"202", R"({"status":202})", "op7 0x800a0001 f1"},
      {"203", R"({"status":203,"body":""})", "op7 0xa0000 f1"},
      {"204", R"({"status":204})", "op7 0xa0000 f1"},
      {"100 then 200", R"({"continue":true,"status":200})", "op7 0xa0000 f1"},
      {"100 then 404", R"({"continue":true,"status":404})", "op7 0xa0003 f1"},
      {"304", R"({"status":304})", "op7 304 f1"},
      {"404", R"({"status":404})", "op7 0xa0003 f1"},
      {"405", R"({"status":405})", "op7 0x800a0016 f1"},
      {"418", R"({"status":418})", "op7 0x800a0001 f1"},
      {"422", R"({"status":422})", "op7 0x800a0011 f1"},
      {"423", R"({"status":423})", "op7 0x800a0012 f1"},
      {"500", R"({"status":500})", "op7 0x800a0015 f1"},
      {"503", R"({"status":503})", "op7 0x800a0001 f1"},
      {"connection dropped", R"({"action":"reset"})", "op7 0x800a0001 f1"},
      {"dropped after the status", R"({"status":200,"body":"0123456789","reset_after_body_bytes":2})",
       "op7 0x800a0001 f1"},
  };
  LoginWithTicket();
  auto kv = SE_TACTest::Json(R"({"displayName":"Den"})");
  auto device = SE_Ref<TACPropset>::Adopt(TACPropset::SE_CreateInstance(SE::BoxPropIdKeyTable, kv.Get(), 6));
  device->InitiateAsBoxProps();
  device->SE_SetProperty(214, CSE_SMValue(int32_t{31}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_listener.Clear();
    // Every try answers the same: the HTTP layer tries a dropped request once more on a new connection.
    Route(kBinding, c.reply, 0, "DELETE");
    ASSERT_EQ(m_session->SE_UpdateTACBox(*device, TAC_UPDATE_REMOVE, 0), 0);
    EXPECT_EQ(m_listener.WaitCalls(1), (std::vector<std::string>{c.call}));
    ASSERT_TRUE(Idle());
    Unroute(kBinding);
  }
  // A 403 without stored credentials ends the request with "log in again".
  NewSession(&m_listener);
  CSE_UAL_Desc8 ticket("stale"), member("m1001");
  ASSERT_EQ(m_session->SE_Login("", "", "", "", &ticket, &member), 0);
  m_listener.Clear();
  ASSERT_EQ(m_session->SE_UpdateTACBox(*device, TAC_UPDATE_REMOVE, 0), 0);
  EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"op7 0x800a000e f1"});
  EXPECT_EQ(Impl()->IsReloginPending(), 0);
}

TEST_F(TACLoginTest, ETagHeaderInAnySpelling) {
  LoginWithTicket();
  const std::string body = R"({"membertavraboxes":{"membertavrabox":{"memberTavraBoxId":31,"username":"admin"}}})";
  for (const char* name : {"ETag", "Etag", "etag", "ETAG"}) {
    SCOPED_TRACE(name);
    const std::string tag = std::string("\"t-") + name + "\"";
    Route(kBoxes, std::string(R"({"headers":[[")") + name + R"(","\"t-)" + name + R"(\""]],"json":)" + body + "}");
    ASSERT_EQ(m_session->GetTACBoxList(0), 0);
    ASSERT_TRUE(Idle());
    const std::string file = OpenedFile("m1001_Tavraboxes.dat");
    ASSERT_GE(file.size(), 4 + tag.size());
    EXPECT_EQ(static_cast<size_t>(static_cast<uint8_t>(file[0])), tag.size());
    EXPECT_EQ(file.substr(4, tag.size()), tag);
    EXPECT_EQ(file.substr(4 + tag.size()), body);
  }
}

TEST_F(TACLoginTest, ReloginResendsHeldRequestsWithTheNewTicket) {
  LoginFully();
  // Cached device list and favourites with their ETags: the requests carry "If-None-Match".
  SE::_tsFavConfigInfo nonEpg;
  nonEpg.m_inputType = 8;
  ASSERT_EQ(m_session->GetTACBoxList(0), 0);
  ASSERT_EQ(m_session->SE_GetChannels(TAC_CHANNELS_FAVOURITES, &nonEpg), 0);
  ASSERT_TRUE(Idle());
  NewTicketAtTheService();
  // The fake holds the device list's 403 until the favourites request is queued behind it.
  Route(kBoxes, R"({"hold":"stale-403","status":403})");
  m_listener.Clear();
  const int since = Last();
  ASSERT_EQ(m_session->GetTACBoxList(0), 0);
  ASSERT_EQ(m_session->SE_GetChannels(TAC_CHANNELS_FAVOURITES, &nonEpg), 0);
  ASSERT_TRUE(WaitFor([&] { return Impl()->RequestCount() == 2; })) << "the favourites request is not on its way";
  ASSERT_TRUE(SE_Test::ReplyOk(Control(R"({"cmd":"release","name":"stale-403"})")));
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& c : m_listener.Calls())
      if (c.rfind("op15 ", 0) == 0) return true;
    return false;
  }));
  ASSERT_TRUE(Idle());
  auto seen = RequestsSince(since);
  auto paths = Paths(seen);
  // The device-list request met the 403, the favourites request behind it was held back; then login,
  // profile, and the held requests in their order.
  ASSERT_EQ(paths, (std::vector<std::string>{"GET " + kBoxes, "POST " + kLogin, "GET " + kProfile, "GET " + kBoxes,
                                             "GET " + kFavs}));
  EXPECT_EQ(seen[0].Header("Authorization"), kAuth1);
  EXPECT_EQ(seen[0].Header("If-None-Match"), "\"boxes-1\"");
  for (size_t i = 3; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].Header("Authorization"), kAuth2);
    EXPECT_EQ(seen[i].Header("If-None-Match"), "<none>");
  }
  // Cached copies went out first; the re-sent replies come as 16 and 18 (full replies, the service's
  // ETag having been dropped), and the re-login as 15.
  auto calls = m_listener.Calls();
  EXPECT_EQ(calls.front(), "boxes 0xa0000 f1 n1");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "op15 0xa0000 f1"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "op16 0xa0000 f1 n1"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "op18 0xa0004 f1 n2"), calls.end());
  EXPECT_EQ(Impl()->IsReloginPending(), 0);
  EXPECT_EQ(Str(Impl()->Ticket()), "TGT-2");
  // The credentials file holds the new ticket: a restart logs in from it.
  NewSession(&m_listener);
  m_listener.Clear();
  const int before = Last();
  Login();
  EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"op1 0xa0000 f1"});
  EXPECT_EQ(Last(), before);
  EXPECT_EQ(Str(Impl()->Ticket()), "TGT-2");
}

TEST_F(TACLoginTest, A403DuringTheLoginStartsNoSecondLogin) {
  // A request with a stale ticket is on its way (the fake holds its 403) when the user logs in: the login
  // waits behind it on the connection, and is on its way when the 403 arrives.
  LoginWithTicket("stale");
  NewTicketAtTheService();
  Route(kBoxes, R"({"hold":"stale-403","status":403})");
  m_listener.Clear();
  const int since = Last();
  ASSERT_EQ(m_session->GetTACBoxList(0), 0);
  ASSERT_EQ(WaitRequests(since).size(), 1u);
  Login();
  ASSERT_TRUE(WaitFor([&] { return Impl()->RequestCount() == 2; })) << "the login is not on its way";
  ASSERT_TRUE(SE_Test::ReplyOk(Control(R"({"cmd":"release","name":"stale-403"})")));
  ASSERT_TRUE(WaitFor([&] {
    auto calls = m_listener.Calls();
    return std::find(calls.begin(), calls.end(), "boxes 0xa0000 f1 n1") != calls.end();
  })) << ::testing::PrintToString(m_listener.Calls());
  ASSERT_TRUE(Idle());
  // The waiting login is neither cancelled nor sent twice; its profile re-sends the device list.
  EXPECT_EQ(Paths(RequestsSince(since)), (std::vector<std::string>{"GET " + kBoxes, "POST " + kLogin, "GET " + kProfile,
                                                                   "GET " + kBoxes}));
  auto calls = m_listener.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "op15 0xa0000 f1"), 1);
  EXPECT_EQ(Impl()->IsReloginPending(), 0);
}

TEST_F(TACLoginTest, AFailedReloginReportsTheHeldRequests) {
  struct Case {
    const char* name;
    bool cachedList;    // a cached device list went out before the request
    std::string login;  // the login's reply
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"password changed at the service", false, R"({"status":401,"json":{}})", {"op3 0x800a0001 f1"}},
      {"with a cached copy out", true, R"({"status":401,"json":{}})", {"boxes 0xa0000 f1 n1", "op16 0x3 f0"}},
      {"login refused", false, R"({"status":403})", {"op3 0x800a000e f1"}},
      {"login dropped", false, R"({"action":"reset"})", {"op3 0x800a0001 f1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSession(&m_listener);
    if (c.cachedList) {
      WriteCacheFile("m1001_Tavraboxes.dat", "\"old\"",
                     R"({"membertavraboxes":{"membertavrabox":{"memberTavraBoxId":31,"username":"admin"}}})");
    } else {
      std::remove(Path("m1001_Tavraboxes.dat").c_str());
    }
    LoginWithTicket("stale");
    m_listener.Clear();
    Route(kLogin, c.login, 0);
    const int since = Last();
    ASSERT_EQ(m_session->GetTACBoxList(0), 0);
    EXPECT_EQ(m_listener.WaitCalls(c.calls.size()), c.calls);
    ASSERT_TRUE(Idle());
    Unroute(kLogin);
    // Nothing waits for a login that is not coming.
    EXPECT_EQ(Impl()->IsReloginPending(), 0);
    EXPECT_EQ(Impl()->FailedRequestCount(), 0u);
    auto paths = Paths(RequestsSince(since));
    EXPECT_EQ(paths.front(), "GET " + kBoxes);
    EXPECT_EQ(paths.back(), "POST " + kLogin);
    EXPECT_LE(paths.size(), 3u);  // a dropped login is tried once more by the HTTP layer
  }
}

TEST_F(TACLoginTest, BothConnectionsCompleteDuringRelogins) {
  LoginWithTicket();
  SE::_tsFavConfigInfo ctx;
  ctx.m_lineupId = "L-1";
  ctx.m_finderId = "00AB";
  ctx.m_inputType = 8;
  Control(R"({"cmd":"favs_set","list":{"favouriteListId":7,"channels":[{"favouriteStationId":1,"stationId":5}]}})");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(SE_Test::ReplyOk(
        Control(R"({"cmd":"account_ticket","ticket":"TGT-r)" + std::to_string(round) + "\"}")));
    m_listener.Clear();
    std::thread a([&] { EXPECT_EQ(m_session->SE_GetChannels(TAC_CHANNELS_MASTER, &ctx), 0); });
    std::thread b([&] { EXPECT_EQ(m_session->GetTACBoxList(0), 0); });
    std::thread c([&] { EXPECT_EQ(m_session->SE_GetChannels(TAC_CHANNELS_FAVOURITES, &ctx), 0); });
    a.join();
    b.join();
    c.join();
    // Every request ends with one report, whichever connection carried it and whether it waited for the
    // re-login or not.
    ASSERT_TRUE(WaitFor([&] {
      auto calls = m_listener.Calls();
      auto has = [&](const char* prefix) {
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
      };
      // (A request made with the old ticket but sent after the re-login ended starts one more.)
      return has("op15 ") >= 1 && has("boxes ") + has("op16 ") >= 1 + (round > 0) &&
             has("channels k1") + has("op17 ") >= 1 + (round > 0) && has("channels k0") + has("op18 ") >= 1 + (round > 0);
    })) << ::testing::PrintToString(m_listener.Calls());
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Impl()->IsReloginPending(), 0);
  }
}

TEST_F(TACLoginTest, ARelogin403WhileAReplyArrivesInPieces) {
  // The master list arrives in many small pieces on the services connection while the 403 of the device
  // list on the accounts connection moves every request in flight to the re-login: the re-login cancels a
  // request whose pieces are being handed over at that very moment. Every round ends with every request
  // reported, and the session can still be destroyed.
  LoginWithTicket();
  SE::_tsFavConfigInfo ctx;
  ctx.m_lineupId = "L-1";
  ctx.m_finderId = "00AB";
  ctx.m_inputType = 8;
  std::string stations;
  for (int i = 1; i <= 40; ++i)
    stations += std::string(i > 1 ? "," : "") + R"({"stationId":)" + std::to_string(i) + R"(,"callSign":"C)" +
                std::to_string(i) + "\"}";
  std::string pieces;
  for (int i = 0; i < 120; ++i) pieces += std::string(i > 0 ? "," : "") + "12";
  const std::string master = R"({"json":{"epgstations":{"epgstation":[)" + stations + R"(]}},"segments":[)" + pieces +
                             R"(],"segment_delay_ms":1})";
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(SE_Test::ReplyOk(
        Control(R"({"cmd":"account_ticket","ticket":"TGT-p)" + std::to_string(round) + "\"}")));
    Route(kMaster, master);
    m_listener.Clear();
    ASSERT_EQ(m_session->SE_GetChannels(TAC_CHANNELS_MASTER, &ctx), 0);
    ASSERT_EQ(m_session->GetTACBoxList(0), 0);
    ASSERT_TRUE(WaitFor([&] {
      auto calls = m_listener.Calls();
      auto has = [&](const char* prefix) {
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
      };
      return has("op15 ") >= 1 && has("boxes ") + has("op16 ") >= 1 && has("channels k1") + has("op17 ") >= 1;
    })) << ::testing::PrintToString(m_listener.Calls());
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Impl()->IsReloginPending(), 0);
    Unroute(kMaster);
  }
}

}  // namespace
