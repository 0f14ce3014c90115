// The account session against the account fake (tests/fakes/accountfake.py): HTTPS accounts endpoint and
// HTTP services endpoint on loopback, a configuration naming both, a temporary data directory, and a
// listener that records every call as one line of text.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Config/ConfigService.h"
#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "Json/JsonValue.h"
#include "PeerProcess.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"
#include "TACTestSupport.h"
#include "UAL/Settings.h"
#include "platform/SealedSecret.h"
#include "support/HttpLayer.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "support/Watchdog.h"

namespace SE_TACTest {

// Upper bound for both WaitCalls and WaitFor. It is longer than the 15000 ms that WaitRequests
// grants the fake. WaitCalls returns as soon as its condition holds, so only a failing test pays
// the full time there.
constexpr auto kWait = std::chrono::seconds(20);

// A result as the listener lines show it: 304 as it is, everything else in hexadecimal.
inline std::string Code(SE::SE_Result r) {
  if (r == SE::SE_TAC_NOT_MODIFIED) return "304";
  char buf[16];
  // The cast makes a negative result print as its 32-bit pattern: -1 becomes "0xffffffff", and 0
  // becomes "0x0". The longest text is 10 characters and the terminator, which fits the buffer.
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<uint32_t>(r));
  return buf;
}

// A null list gives "-", so a line can tell "no list handed over" from an empty list, which gives
// "0".
inline std::string CountOf(SE_UAL::ISE_UAL_List* list) { return list ? std::to_string(list->SE_Count()) : "-"; }
inline std::string CountOf(SE::ISE_TACChannelList* list) {
  uint32_t n = 0;
  // The count is used only after GetCount succeeded; a null list and a failing call both give "-".
  return list && SE::SE_Succeeded(list->GetCount(n)) ? std::to_string(n) : "-";
}

// Records what the session tells its listener, one line per call:
//   "op<operation> <result> f<final>[ n<count of the list handed over>]"
//   "boxes <result> f<fresh> n<count or ->"
//   "fav <list id> t<update> <result> ch<507 of the channel or ->"
//   "channels k<kind> <result> f<fresh> n<count or ->"
//   "loginstatus:<status>"
class RecordingListener : public SE::ISE_TACListener {
 public:
  void OnTACRequestComplete(SE::ETACOperationType op, SE::SE_Result result, uint8_t final, void* data) override {
    std::string line = "op" + std::to_string(op) + " " + Code(result) + " f" + std::to_string(final);
    // The operation is the only clue to what data points at, so each cast is tied to the operation
    // codes that carry that type. For other codes data is left untouched and the line has no
    // count. A new operation with a list needs its own case here.
    if (data && op == SE::TAC_OP_BOX_LIST_HELD) line += " n" + CountOf(static_cast<SE_UAL::ISE_UAL_List*>(data));
    if (data && (op == SE::TAC_OP_MASTER_LIST_HELD || op == SE::TAC_OP_FAV_LISTS_HELD))
      line += " n" + CountOf(static_cast<SE::ISE_TACChannelList*>(data));
    Add(line);
  }
  void OnTACBoxListComplete(SE_UAL::ISE_UAL_List* list, SE::SE_Result result, uint8_t fresh) override {
    Add("boxes " + Code(result) + " f" + std::to_string(fresh) + " n" + CountOf(list));
  }
  void OnTACFavUpdateComplete(CSE_UAL_Desc8& listId, ISE_SMPropSet* channel, SE::ETACUpdateType type,
                              SE::SE_Result result) override {
    std::string ch = "-";
    CSE_SMValue v;
    // The channel may be null and the property may be missing; in both cases the line keeps "ch-".
    if (channel && SE::SE_Succeeded(channel->SE_GetProperty(SE::SE_TACProp::FavStationId, v)))
      ch = std::to_string(static_cast<int32_t>(v));
    Add("fav " + Str(listId) + " t" + std::to_string(type) + " " + Code(result) + " ch" + ch);
  }
  void OnGetChannelsComplete(SE::ISE_TACChannelList* list, SE::ETACChannelListType kind, SE::SE_Result result,
                             uint8_t fresh) override {
    Add("channels k" + std::to_string(kind) + " " + Code(result) + " f" + std::to_string(fresh) + " n" +
        CountOf(list));
  }
  void OnUpdateLogInStatus(uint8_t s) override { Add("loginstatus:" + std::to_string(s)); }

  // Hands out a copy made under the lock, so a test can look through it while callbacks on other
  // threads go on recording.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }
  // WaitCalls counts from the last Clear, so after clearing, a test asks for 1 to get the next
  // call rather than for the running total.
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.clear();
  }
  // Waits until at least n calls are recorded (generous bound); the calls then.
  std::vector<std::string> WaitCalls(size_t n) {
    std::unique_lock<std::mutex> g(m_lock);
    // The condition is tested before sleeping, so calls recorded earlier count too. On timeout the
    // shorter list is returned without any failure; callers must check the size before they index
    // it.
    m_changed.wait_for(g, kWait, [&] { return m_calls.size() >= n; });
    return m_calls;
  }

 private:
  void Add(const std::string& s) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_calls.push_back(s);
    }
    // Notifies after the lock is released, so a woken waiter doesn't run straight into a mutex
    // still held here. No wake-up is lost, because the push and the waiter's size check use the
    // same lock.
    m_changed.notify_all();
  }
  std::mutex m_lock;
  std::condition_variable m_changed;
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
inline std::string Unescape(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // A backslash at the very end has nothing to escape and is copied as it is; this also keeps
    // the ++i below inside the string.
    if (in[i] != '\\' || i + 1 == in.size()) {
      out += in[i];
      continue;
    }
    // Consumes the escaped character together with its backslash. Thus two backslashes followed by
    // n give one backslash and the letter n, not a backslash and a newline.
    const char c = in[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Turns a reply of the fake into Seen records. A reply that doesn't parse or has no "requests"
// member gives an empty vector, the same as no requests at all, so tests should check the size
// first.
inline std::vector<Seen> ParseRequests(const std::string& reply) {
  std::vector<Seen> out;
  SE_Json::SE_JSON_Parser parser;
  SE_Json::SE_Value* root = nullptr;
  if (SE::SE_Failed(parser.SE_Parse(CSE_UAL_Desc8(reply.c_str()), &root)) || !root) return out;
  // The parsed root and the values fetched with get are owned here through unique_ptr. The root is
  // declared first and therefore goes last, after the values taken from it.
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
    // Each header is a two-element array, name at index 0 and value at index 1. A request without
    // "headers" skips the loop and keeps an empty header list.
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

// A typical test notes Last(), sets replies with Route, calls the session, then compares
// WaitRequests for what was sent and m_listener.WaitCalls for what was reported. Each test gets
// its own fake, folder and session.
class TACFakeTest : public ::testing::Test {
 protected:
  // The order matters: the fake's ports must be known before WriteConfig builds the addresses, and
  // the file must be in the folder before InitConfigs is pointed at it. A failed ASSERT leaves at
  // once, and TearDown still runs on whatever was set up by then.
  void SetUp() override {
    ASSERT_TRUE(m_fake.Start("accountfake.py")) << m_fake.Error();
    m_accounts = "https://127.0.0.1:" + m_fake.Value("tls_port");
    m_services = "http://127.0.0.1:" + std::to_string(m_fake.Port());
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpCaFile, m_fake.Value("ca_file").c_str());
    ASSERT_EQ(m_httpLayer.Start(m_dir.Path()), SE_HTTP::SE_HTTP_OK);
    WriteConfig();
    ISE_ConfigServiceEx* service = nullptr;
    ASSERT_GE(SE::CSE_EngineContext::Default().GetConfigService(&service), 0);
    // Attached before InitConfigs is checked, so TearDown also resets the service when that check
    // fails.
    m_config.Attach(service);
    ASSERT_GE(service->InitConfigs(CSE_UAL_Desc8(m_dir.Path().c_str()), "http://127.0.0.1:9", "cfg", "tpm-iphone",
                                   "1.0", nullptr, "dev", 0), 0);
    NewSession(&m_listener);
  }
  // The session goes first, while the configuration service and the HTTP layer it works with are
  // still there. The CA file setting isn't held by the fixture, so it must be cleared here or it
  // would carry over into later tests.
  void TearDown() override {
    m_session.Reset();
    m_config.Reset();
    m_httpLayer.Stop();
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpCaFile);
  }

  // A new session (the old one destroyed first) on the same data directory.
  void NewSession(SE::ISE_TACListener* listener) {
    m_session.Reset();
    m_session.Attach(SE::ISE_TACManager::SE_CreateTACSession(listener));
    ASSERT_TRUE(m_session);
    _SE_ConfigData config;
    config.m_configService = m_config.Get();
    // The folder stays the same across sessions, so a new session finds the files an earlier one
    // left, as after a restart.
    config.m_httpData.m_dataDirectory = m_dir.Path().c_str();
    ASSERT_EQ(m_session->SE_Initialize(config), SE::SE_TAC_OK);
  }
  // Fetch this again after NewSession, which resets the handle the result was taken from.
  CSE_TACSessionEx* Impl() { return CSE_TACSessionHandle::SessionOf(m_session.Get()); }

  static std::string Res(const char* name, const std::string& url, const char* type) {
    return std::string(R"({"name":")") + name + R"(","content":")" + url + R"(","type":")" + type + "\"}";
  }
  void WriteConfig() {
    const std::string a = m_accounts + "/rozerurururer/rest/", s = m_services + "/raravavivuvod/rest/";
    // Common prefix of four favorites addresses. The list update uses v3 instead of v2 and is
    // therefore written out in full below.
    const std::string epg = "v2/member/{member-id}/device/tavrabox/{finder-id}/input/{input-id}/lineup/{lineup-id}/";
    std::string member = "[" + Res("login", a + "v1/identitypoint.json", "post") + "," +
                         Res("logout", a + "v1/ticket/{ticket-id}", "delete") + "," +
                         Res("profile", a + "v1/member/{member-id}.json", "get") + "," +
                         Res("tavraboxes", a + "v2/member/{member-id}/device/tavraboxes.json", "get") + "," +
                         Res("add-tavrabox", a + "v1/member/{member-id}/device/tavraboxes.json", "put") + "," +
                         Res("set-tavrabox-by-pk", a + "v1/member/{member-id}/device/tavrabox/binding/{id}", "post") +
                         "," + Res("delete-tavrabox-by-pk", a + "v1/member/{member-id}/device/tavrabox/binding/{id}",
                                   "delete") + "]";
    // Lineup and country lists go to the HTTP services endpoint, favorites to the HTTPS accounts
    // endpoint. The types differ in letter case ("DELETE", "Put"), so a reader comparing them
    // exactly would miss some.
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
    // Entries with two, no and one placeholder. The .invalid domain is reserved and never
    // resolves, so a request sent there by mistake can't reach a real host.
    std::string test = "[" + Res("two", "https://elsewhere.invalid/x/{a}/y/{b}", "gEt") + "," +
                       Res("patch", "https://elsewhere.invalid/p", "patch") + "," +
                       Res("one", "https://elsewhere.invalid/{a}", "post") + "]";
    std::string doc = R"({"config":{"version":"1.0","set":[{"name":"member","r":)" + member +
                      R"(},{"name":"channel","r":)" + channel + R"(},{"name":"analytics","r":)" + analytics +
                      R"(},{"name":"test","r":)" + test + "}]}}";
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // WriteConfig returns.
    std::ofstream(m_dir.Path() + "/{19CDAA26-2CA8-4b77-AEA2-029AC94D0E88}.dat", std::ios::binary) << doc;
  }

  // Logs in with a ticket and member id given: nothing is sent, the Authorization value is set.
  void LoginWithTicket(const char* ticket = "TGT-1-abc") {
    CSE_UAL_Desc8 t(ticket), member("m1001");
    ASSERT_EQ(m_session->SE_Login("ctx", "pol", "ann@example.test", "s3cret&+", &t, &member), 0);
  }

  std::string Control(const std::string& line) { return m_fake.Control(line); }
  // The reply is inserted as raw JSON: path "/a" with reply {"status":200} sends
  // {"cmd":"route","path":"/a","reply":{"status":200},"times":1}. With times at 0 or below, or
  // method null, that member is left out of the command.
  void Route(const std::string& path, const std::string& reply, int times = 1, const char* method = nullptr) {
    std::string cmd = R"({"cmd":"route","path":")" + path + R"(","reply":)" + reply;
    if (times > 0) cmd += R"(,"times":)" + std::to_string(times);
    if (method) cmd += R"(,"method":")" + std::string(method) + "\"";
    ASSERT_TRUE(SE_Test::ReplyOk(Control(cmd + "}")));
  }
  void Unroute(const std::string& path) {
    ASSERT_TRUE(SE_Test::ReplyOk(Control(R"({"cmd":"unroute","path":")" + path + "\"}")));
  }
  // Take this number before the action under test and pass it as since, so that earlier requests
  // are left out. A reply without a number there makes stoi throw.
  int Last() { return std::stoi(SE_Test::JsonMember(Control(R"({"cmd":"requests"})"), "last")); }
  // Waits for count requests after since.
  std::vector<Seen> WaitRequests(int since, int count = 1) {
    return ParseRequests(Control(R"({"cmd":"wait_requests","since":)" + std::to_string(since) + R"(,"count":)" +
                                 std::to_string(count) + R"(,"timeout_ms":15000})"));
  }
  // Doesn't wait, unlike WaitRequests. To show that nothing was sent, call Idle first, or a
  // request still on its way could be missed.
  std::vector<Seen> RequestsSince(int since) {
    return ParseRequests(Control(R"({"cmd":"requests","since":)" + std::to_string(since) + "}"));
  }
  bool WaitFor(const std::function<bool()>& done) { return SE_Test::WaitUntil(done, kWait); }
  // Waits until nothing is in flight any more.
  bool Idle() { return WaitFor([&] { return Impl()->RequestCount() == 0 && Impl()->FailedRequestCount() == 0; }); }

  std::string Path(const std::string& name) const { return m_dir.Path() + "/" + name; }
  bool Exists(const std::string& name) const {
    struct stat st;
    return stat(Path(name).c_str(), &st) == 0;
  }
  // A missing file reads as an empty string; use Exists to tell it from an empty one.
  std::string ReadFile(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The content of a file the cache keeps sealed (the device list, the profile), opened with the folder's key.
  std::string OpenedFile(const std::string& name) const {
    // A failure to open becomes a marker text, so a comparison shows it instead of an exception
    // ending the test.
    return SE_Platform::OpenSecret(m_dir.Path(), ReadFile(name), name).value_or(std::string("<does not open>"));
  }
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  void WriteCacheFile(const std::string& name, const std::string& etag, const std::string& body) {
    const uint32_t n = static_cast<uint32_t>(etag.size());
    // The file starts with the etag's length as four bytes, lowest first, then the etag, then the
    // body. An etag of 300 characters gives 2c 01 00 00. Shifting keeps this order on any host.
    const char len[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char(n >> 24)};
    // The explicit length of 4 is needed because the prefix usually contains zero bytes, which
    // would end a C string early.
    WriteFile(name, std::string(len, 4) + etag + body);
  }

  // First made, last gone: it also bounds the session's destruction at the end of the test.
  SE_Test::Watchdog m_watchdog;
  // Members are destroyed in reverse order, so the folder, the HTTP layer and the fake outlast the
  // session declared below them.
  SE_Test::TempDir m_dir;
  SE_Test::HttpLayer m_httpLayer{SE::CSE_EngineContext::Default().HttpManagerSlot()};
  SE_Test::PeerProcess m_fake;
  std::string m_accounts, m_services;
  SE_Ref<ISE_ConfigServiceEx> m_config;
  // Declared before m_session, which is given its address and may call it for as long as it lives.
  RecordingListener m_listener;
  SE_Ref<SE::ISE_TACSessionEx> m_session;
};

inline const char* kCredentials = "{BB71801E-5076-4883-BDC5-664B156FE687}.dat";

}  // namespace SE_TACTest
