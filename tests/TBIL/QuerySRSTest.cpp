// The lookup-service query against the HTTP fake's lookup route (its modes named by what the client sees)
// and the WAN-address query against the fake's address echo: the record, the connection modes, the record
// cache and its fallback, and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Base/SMResults.h"
#include "Config/ConfigService.h"
#include "HTTP/HTTPResults.h"
#include "RequestTestSupport.h"
#include "TBIL/CPS/QuerySRS.h"
#include "UAL/Settings.h"
#include "UAL/Utils.h"
#include "support/ServiceFixture.h"

namespace SE_TBILTest {
namespace {

namespace S = SE_SRSProp;
namespace P = SE_ConnModeProp;
// Used in three places that must agree: the key the fake files its record under, the bytes SetUp
// converts into m_fid, and the file name expected in the request path.
constexpr const char* kFid = "00112233445566778899aabbccddeeff";

// A mode of the lookup reply.
std::string ModeJson(int id, const char* name, int capability, int priority, const char* bitrate = "500",
                     bool properties = true) {
  // The name and bit rate are spliced in unescaped, so a quote or backslash in either would break
  // the JSON. The capability and priority go in as numbers, the bit rate as a string.
  std::string m = R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","capability":)" +
                  std::to_string(capability) + R"(,"priority":)" + std::to_string(priority);
  // Another property stands before BitRate, so a reader that takes the first entry instead of
  // matching propertyName would get 9. With properties false the key is left out altogether, not
  // sent as an empty list.
  if (properties)
    m += std::string(R"(,"properties":[{"propertyName":"other","propertyValue":"9"},{"propertyName":"BitRate","propertyValue":")") +
         bitrate + R"("}])";
  return m + "}";
}

// Holds what the queries of one test share: the context they run on, the listener, the device id
// in bytes and the cache directory. Serve and ServeRecord set what the fake answers next; Lookup
// then runs one query to its end, so a test alternates the two.
class QuerySRSTest : public SE_Test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    ASSERT_EQ(ISE_SMData::SE_SMNewData(m_fid.Out()), 0);
    ASSERT_EQ(SE_UAL::ISE_UAL_Utils::SE_ConvertStrtoByteArray(CSE_UAL_Desc8(kFid), m_fid.Get()), 0);
    // The directory stays the same for each Lookup of a test, so a record cached by one query can
    // be found by the next.
    m_cacheDir = m_dir.File("lookup");
    std::filesystem::create_directories(m_cacheDir);
  }
  void TearDown() override {
    // The setting is reached through static calls and not through the fixture, so a value left
    // here would send a later test's query to this test's fake.
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::WanEchoHost);
    ServiceFixture::TearDown();
  }

  // Serves the lookup record for kFid: address, port, modes (JSON array text) and the fake's mode.
  void Serve(const std::string& mode, int port = 5001, const std::string& modes = "",
             const std::string& extra = "") {
    std::string cmd = R"({"cmd":"lookup_set","finder_id":")" + std::string(kFid) +
                      R"(","address":"10.0.0.7","lan_address":"192.168.1.7","port":)" + std::to_string(port) +
                      R"(,"mode":")" + mode + "\"";
    // An empty text leaves the key out of the command, so the fake falls back on what it does
    // without it. To serve an empty list, pass "[]".
    if (!modes.empty()) cmd += R"(,"modes":)" + modes;
    if (!extra.empty()) cmd += R"(,"extra":)" + extra;
    Control(cmd + "}");
  }
  // Serves a record given whole.
  void ServeRecord(const std::string& record) {
    Control(R"({"cmd":"lookup_set","finder_id":")" + std::string(kFid) + R"(","record":)" + record + "}");
  }

  // Runs one record query and returns its outcome. Success is operation -1, meaning no error
  // object. A query that could not be created also returns that default, but the EXPECT before it
  // has by then failed the test.
  Outcome Lookup(CSE_TBConnModeList* modes, uint8_t keepUserModes = 0, const std::string& cacheDir = "") {
    CSE_UAL_Desc8 host(""), path(""), method("");
    EXPECT_TRUE(SE::SE_Succeeded(
        ISE_ConfigService::GetURLInfo(Config(), "connection", "tavrabox-connection-properties", host, path, method)));
    std::string dir = cacheDir.empty() ? m_cacheDir : cacheDir;
    // The create call hands over a reference, which Adopt takes without adding another.
    SE_Ref<CSE_TBQuerySRS> q = SE_Ref<CSE_TBQuerySRS>::Adopt(CSE_TBQuerySRS::SE_CreateRecordQuery(
        m_fid.Get(), m_ctx.ctx.Get(), m_listener.Get(), modes, nullptr, host, path, CSE_UAL_Desc8(dir.c_str()),
        keepUserModes));
    EXPECT_TRUE(q);
    if (!q) return {};
    // SE_Run only reports that the query was started. The outcome must not be read before WaitDone
    // has seen the completion event.
    EXPECT_EQ(q->SE_Run(), SE::SE_SM_OK);
    EXPECT_TRUE(WaitDone(q.Get()));
    return OutcomeOf(q.Get());
  }
  static SE_Ref<CSE_TBSRSDeviceInfo> Record(const Outcome& o) {
    return SE_QueryInterface<CSE_TBSRSDeviceInfo>(o.data.Get(), SE_IID::TBSRSDeviceInfo);
  }
  // Gives (type, bit rate) pairs in list order, so comparisons check the order as well. A mode
  // whose bit rate cannot be read as an integer shows up as -1.
  static std::vector<std::pair<int32_t, int64_t>> Modes(const CSE_TBConnModeList& list) {
    std::vector<std::pair<int32_t, int64_t>> out;
    for (uint32_t i = 0; i < list.GetConnCount(); ++i) {
      CSE_TBConnectionMode* m = nullptr;
      list.GetAt(i, &m);
      out.emplace_back(m->Type(), PropInt(m, P::BitRate));
      // GetAt hands out a reference the caller owns, so each turn has to give its own back.
      m->ReleaseRef();
    }
    return out;
  }

  ContextHolder m_ctx;
  SE_Ref<RecordingListener> m_listener{new RecordingListener()};
  SE_Ref<ISE_SMData> m_fid;
  std::string m_cacheDir;
};

TEST_F(QuerySRSTest, GoodReplyGivesTheRecordAndItsModes) {
  // The extra fields mix JSON forms on purpose: a real boolean, "TRUE", "1" and "0" as strings,
  // the number 17 and "30" as a string. The table below expects integers from all of them.
  Serve("ok", 5001, "[" + ModeJson(1, "TCP", 3, 1, "800") + "," + ModeJson(4, "RELAY", 4, 2) + "]",
        R"({"boxParamsToClient":{"boltVersion":2,"httpRspSupported":true},"isPingEnabled":"TRUE",)"
        R"("isRegistered":"1","isConfigured":"0","numberOfUpdates":17,"pingPeriod":"30"})");
  CSE_TBConnModeList modes;
  Outcome o = Lookup(&modes);
  ASSERT_EQ(o.operation, -1);
  SE_Ref<CSE_TBSRSDeviceInfo> rec = Record(o);
  ASSERT_TRUE(rec);
  const struct {
    int32_t id;
    const char* text;  // null: compare the number
    int64_t number;
  } props[] = {
      {S::DeviceAddress, "10.0.0.7", 0},
      {S::DeviceLanAddress, "192.168.1.7", 0},
      {S::DevicePort, nullptr, 5001},
      {S::FinderId, kFid, 0},
      {S::Name, "Test box", 0},
      {S::ProductSignature, "000200", 0},
      {S::FirmwareVersion, "1.4.10", 0},
      {S::HardwareVersion, "1", 0},
      {S::LastUpdated, "Mon, 01 Jan 2024 00:00:00 GMT", 0},
      {S::BoltVersion, nullptr, 2},
      {S::HttpRspSupported, nullptr, 1},
      {S::IsPingEnabled, nullptr, 1},
      {S::IsRegistered, nullptr, 1},
      {S::IsConfigured, nullptr, 0},
      {S::NumberOfUpdates, nullptr, 17},
      {S::PingPeriod, nullptr, 30},
      {S::Unused287, "", 0},
      {S::WanAddress, "", 0},
  };
  // Text is compared for entries that have one. The others go through PropInt, which returns -1
  // for a value that is missing or not an integer, so an expected 0 still proves the property was
  // set.
  for (const auto& p : props) {
    SCOPED_TRACE(p.id);
    if (p.text)
      EXPECT_EQ(PropText(rec.Get(), p.id), p.text);
    else
      EXPECT_EQ(PropInt(rec.Get(), p.id), p.number);
  }
  // The bit rates arrive as strings and are read back as integers: 800 was passed for TCP, and 500
  // is ModeJson's default for RELAY.
  EXPECT_EQ(Modes(modes), (std::vector<std::pair<int32_t, int64_t>>{{1, 800}, {4, 500}}));
  CSE_TBConnectionMode* relay = nullptr;
  ASSERT_TRUE(modes.GetConnectionMode(SE_CONN_RELAY, &relay));
  EXPECT_EQ(PropInt(relay, P::Capability), 4);
  EXPECT_EQ(PropInt(relay, P::Priority), 2);
  EXPECT_EQ(PropText(relay, P::Name), "RELAY");
  relay->ReleaseRef();

  std::string log = Requests("/rest/v1/tavrabox/");
  EXPECT_NE(log.find(std::string("\"path\":\"/rest/v1/tavrabox/") + kFid + ".json\""), std::string::npos) << log;
  // Waits instead of counting at once, because notices may come on another thread and need not
  // have arrived when the request is seen as done.
  EXPECT_TRUE(m_listener->WaitCount(SE_SMMsg::kRequestCompleted, 1));

  // Enumeration walks the eleven ids, then ends with its own code.
  const int32_t order[] = {201, 202, 203, 204, 337, 338, 284, 285, 286, 287, 282};
  // Positions 0 to 10 are valid and the order is fixed but not numeric: 337 and 338 come before
  // 284, and 282 is last.
  for (int32_t pos = 0; pos < 11; ++pos) {
    int32_t id = 0;
    EXPECT_EQ(rec->SE_EnumProperties(pos, id), SE::SE_SM_OK);
    EXPECT_EQ(id, order[pos]);
  }
  int32_t id = 0;
  EXPECT_EQ(rec->SE_EnumProperties(11, id), SE::SE_TB_ENUM_END);
  void* out = nullptr;
  EXPECT_EQ(rec->SE_GetOtherInterface(0, &out), SE::SE_TB_CPS_FAIL);
  EXPECT_EQ(rec->SE_SetProperty(999, CSE_SMValue(1)), SE::SE_TB_CPS_FAIL);
}

TEST_F(QuerySRSTest, ValueForms) {
  const struct {
    const char* extra;
    int32_t id;
    int64_t number;
  } cases[] = {
      {R"({"isPingEnabled":"TRUE"})", S::IsPingEnabled, 1},
      {R"({"isPingEnabled":"yes"})", S::IsPingEnabled, 0},
      {R"({"isPingEnabled":"false"})", S::IsPingEnabled, 0},
      {R"({"boxParamsToClient":{"boltVersion":"3","httpRspSupported":false}})", S::HttpRspSupported, 0},
      {R"({"boxParamsToClient":{"boltVersion":"3","httpRspSupported":false}})", S::BoltVersion, 3},
      {R"({"devicePort":"8080"})", S::DevicePort, 8080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    // The last case also passes port 5001 here but expects 8080, so a field in extra has to win
    // over the same field set by the command.
    Serve("ok", 5001, "", c.extra);
    CSE_TBConnModeList modes;
    Outcome o = Lookup(&modes);
    ASSERT_EQ(o.operation, -1);
    EXPECT_EQ(PropInt(Record(o).Get(), c.id), c.number);
  }
}

TEST_F(QuerySRSTest, ModesOfOtherKindsAndAfterAModeWithoutPropertiesAreNotRead) {
  // SUDP is skipped and the walk goes on to TCP at 700. TCP2 has no properties and ends the walk,
  // so the RELAY entry behind it is never reached and {1, 700} is all that remains.
  Serve("ok", 5001,
        "[" + ModeJson(2, "SUDP", 4, 3) + "," + ModeJson(1, "TCP", 4, 1, "700") + "," +
            ModeJson(1, "TCP2", 4, 1, "500", false) + "," + ModeJson(4, "RELAY", 4, 2) + "]");
  CSE_TBConnModeList modes;
  // Put in beforehand to show that, without keepUserModes, a good reply replaces the list: this
  // relay entry must be gone afterwards.
  modes.AddConnMode(CSE_TBConnectionMode::SE_CreateInstance(SE_CONN_RELAY, CSE_UAL_Desc16("old"), 4, 9, 1));
  Outcome o = Lookup(&modes);
  ASSERT_EQ(o.operation, -1);  // the list simply ends; the reply is good
  EXPECT_EQ(Modes(modes), (std::vector<std::pair<int32_t, int64_t>>{{1, 700}}));

  // The user's own modes are kept as they are.
  CSE_TBConnModeList user;
  CSE_UAL_Desc16 names("RELAY");
  user.ChangePriorityAsUser(&names, ',');
  // The fake still offers TCP at 700. With keepUserModes set, none of that may reach the list,
  // which keeps only its relay entry.
  o = Lookup(&user, 1);
  ASSERT_EQ(o.operation, -1);
  EXPECT_EQ(Modes(user), (std::vector<std::pair<int32_t, int64_t>>{{4, 500}}));
  // ... and a reply without "connectionModes" is good then.
  ServeRecord(R"({"deviceAddress":"10.0.0.8","devicePort":9})");
  o = Lookup(&user, 1);
  ASSERT_EQ(o.operation, -1);
  EXPECT_EQ(PropText(Record(o).Get(), S::DeviceAddress), "10.0.0.8");
}

// Operation 4 marks a reply that arrived but could not be used, operation 0 a transfer that
// failed, with the HTTP layer's own code. No case here yields a good record, so none can leave a
// cached one for the next.
TEST_F(QuerySRSTest, UnusableRepliesWithoutACachedRecord) {
  const struct {
    const char* name;
    std::string mode;
    std::string record;  // served whole instead of the fake's record when not empty
    int32_t operation;
    SE::SE_Result code;
  } cases[] = {
      {"complete 404", "reply_404", "", 4, SE::SE_TB_CPS_FAIL},
      {"complete 405", "reply_405", "", 4, SE::SE_TB_CPS_FAIL},
      {"not JSON", "notjson", "", 4, SE::SE_TB_CPS_FAIL},
      {"empty body", "empty", "", 4, SE::SE_TB_NO_BODY},
      {"no devicePort", "", R"({"deviceAddress":"10.0.0.7","connectionModes":[]})", 4, SE::SE_TB_CPS_FAIL},
      {"no deviceAddress", "", R"({"devicePort":1,"connectionModes":[]})", 4, SE::SE_TB_CPS_FAIL},
      {"no connectionModes", "", R"({"deviceAddress":"10.0.0.7","devicePort":1})", 4, SE::SE_TB_CPS_FAIL},
      {"modes not a list", "", R"({"deviceAddress":"10.0.0.7","devicePort":1,"connectionModes":{}})", 4,
       SE::SE_TB_CPS_FAIL},
      {"a list, not an object", "", R"([{"deviceAddress":"10.0.0.7","devicePort":1,"connectionModes":[]}])", 4,
       SE::SE_TB_CPS_FAIL},
      // A transfer that fails after the 404 status: the HTTP layer's failure, no reply handling.
      {"404 then reset", "fail_404", "", 0, SE_HTTP::SE_HTTP_RECEIVE_FAILED},
      {"reset", "reset", "", 0, SE_HTTP::SE_HTTP_RECEIVE_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.record.empty())
      Serve(c.mode);
    else
      ServeRecord(c.record);
    CSE_TBConnModeList modes;
    Outcome o = Lookup(&modes);
    EXPECT_EQ(o.operation, c.operation);
    EXPECT_EQ(o.code, c.code);
    EXPECT_FALSE(o.data);
  }
}

TEST_F(QuerySRSTest, CachedRecordStandsInForAnUnusableReply) {
  Serve("ok", 5001, "[" + ModeJson(4, "RELAY", 4, 2) + "]");
  CSE_TBConnModeList modes;
  ASSERT_EQ(Lookup(&modes).operation, -1);
  EXPECT_TRUE(std::filesystem::exists(m_cacheDir + "/" + CSE_TBQuerySRS::kCacheId));

  // A good reply replaces the cached one; a bad one never does.
  Serve("ok", 6002, "[" + ModeJson(1, "TCP", 4, 1) + "]");
  // Overwrites the record with port 5001 cached above. The port 6002 expected from here on tells
  // the two apart.
  ASSERT_EQ(Lookup(&modes).operation, -1);
  ServeRecord(R"({"deviceAddress":"10.9.9.9","connectionModes":[]})");  // no devicePort
  Outcome o = Lookup(&modes);
  ASSERT_EQ(o.operation, -1);
  EXPECT_EQ(PropInt(Record(o).Get(), S::DevicePort), 6002);
  EXPECT_EQ(PropText(Record(o).Get(), S::DeviceAddress), "10.0.0.7") << "nothing of the bad reply is kept";
  EXPECT_EQ(Modes(modes), (std::vector<std::pair<int32_t, int64_t>>{{1, 500}}));

  const char* fallbacks[] = {"reply_404", "reply_405", "notjson", "empty"};
  for (const char* mode : fallbacks) {
    SCOPED_TRACE(mode);
    Serve(mode);
    // Without this, the TCP entry left by the previous lookup would satisfy the check even if the
    // cached record's modes were not read.
    modes.ClearConnectionModeList();
    o = Lookup(&modes);
    ASSERT_EQ(o.operation, -1);
    EXPECT_EQ(PropInt(Record(o).Get(), S::DevicePort), 6002);
    EXPECT_EQ(Modes(modes), (std::vector<std::pair<int32_t, int64_t>>{{1, 500}}));
  }

  // A failed transfer reads no cache.
  Serve("fail_404");
  o = Lookup(&modes);
  EXPECT_EQ(o.operation, 0);
  EXPECT_FALSE(o.data);

  // Another cache directory has no record for the device.
  std::string other = m_dir.File("other");
  // Created so that the lookup meets an existing but empty directory. The result is then the same
  // as with no cached record: operation 4 and SE_TB_CPS_FAIL.
  std::filesystem::create_directories(other);
  Serve("reply_404");
  o = Lookup(&modes, 0, other);
  EXPECT_EQ(o.operation, 4);
  EXPECT_EQ(o.code, SE::SE_TB_CPS_FAIL);
}

TEST_F(QuerySRSTest, WanAddressFromTheEchoHeader) {
  // Points the address query at the fake on its own port. TearDown clears the setting again.
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::WanEchoHost, ("127.0.0.1:" + std::to_string(m_fake.Port())).c_str());
  const struct {
    const char* name;
    std::string set;
    int32_t operation;
    SE::SE_Result code;
    const char* address;
  } cases[] = {
      {"address", R"({"ip":"203.0.113.9","status":200,"header":true,"body":"ok"})", -1, 0, "203.0.113.9"},
      {"leading spaces", R"({"ip":"   198.51.100.1","status":200,"header":true,"body":"ok"})", -1, 0,
       "198.51.100.1"},
      {"no header", R"({"ip":"203.0.113.9","status":200,"header":false,"body":"ok"})", 4, SE::SE_SM_FAIL, nullptr},
      {"other status", R"({"ip":"203.0.113.9","status":503,"header":true,"body":"busy"})", 4, 503, nullptr},
      {"no body", R"({"ip":"203.0.113.9","status":200,"header":true,"body":""})", 4, SE::SE_TB_NO_BODY, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // substr(1) drops the opening brace of the case's object so its members follow "cmd":
    // {"ip":...} becomes {"cmd":"wan_set","ip":...}, closed by the brace it already had.
    Control(R"({"cmd":"wan_set",)" + c.set.substr(1));
    SE_Ref<CSE_TBQuerySRS> q = SE_Ref<CSE_TBQuerySRS>::Adopt(
        CSE_TBQuerySRS::SE_CreateWanQuery(m_ctx.ctx.Get(), m_listener.Get(), nullptr));
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->IsWanQuery());
    ASSERT_EQ(q->SE_Run(), SE::SE_SM_OK);
    ASSERT_TRUE(WaitDone(q.Get()));
    Outcome o = OutcomeOf(q.Get());
    EXPECT_EQ(o.operation, c.operation);
    // A null address marks a case that must fail. There the code is compared too: a status other
    // than 200 is passed through as the code, so 503 comes back as 503.
    if (c.address) {
      EXPECT_EQ(PropText(Record(o).Get(), S::WanAddress), c.address);
    } else {
      EXPECT_EQ(o.code, c.code);
      EXPECT_FALSE(o.data);
    }
  }
  // The address query asks for the root path, unlike the lookup, which names the device in its
  // path.
  EXPECT_NE(Requests("/").find(R"("path":"/")"), std::string::npos);
}

}  // namespace
}  // namespace SE_TBILTest
