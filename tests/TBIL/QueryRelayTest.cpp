// The relay-service query against the HTTP fake's relay routes: start replies and the extended code of each
// failure, the checks on what the attempt will use, the start path with its client details, and the stop
// query with its time-out.
#include <gtest/gtest.h>

#include <string>

#include "Base/SMResults.h"
#include "Config/ConfigService.h"
#include "OSAL/Clock.h"
#include "RequestTestSupport.h"
#include "TBIL/CPS/QueryRelay.h"
#include "TBIL/CPS/QuerySRS.h"
#include "UAL/Utils.h"
#include "support/DescText.h"
#include "support/ServiceFixture.h"

namespace SE_TBILTest {
namespace {

namespace R = SE_RelayProp;
// This is the lower-case text of the id bytes set in SetUp. SetUp parses upper-case digits, so
// finding this text in a path also shows that the query writes the 16 bytes back as lower-case
// hex.
constexpr const char* kFid = "0123456789abcdef0123456789abcdef";

using SE_Test::Str;

// Both helpers build queries from the fixture's configuration, so host and path come from the
// "connection" section and not from the tests. Start yields a start query, Stop a stop query, and
// Run drives either to its end and returns what the listener side can read from it.
class QueryRelayTest : public SE_Test::ServiceFixture {
 protected:
  // The base SetUp runs first because the tests rely on its configuration and fake server. A
  // failed ASSERT here makes gtest skip the test body, so no test runs with an unset m_fid.
  void SetUp() override {
    ServiceFixture::SetUp();
    ASSERT_EQ(ISE_SMData::SE_SMNewData(m_fid.Out()), 0);
    ASSERT_EQ(SE_UAL::ISE_UAL_Utils::SE_ConvertStrtoByteArray(CSE_UAL_Desc8("0123456789ABCDEF0123456789ABCDEF"),
                                                              m_fid.Get()),
              0);
  }

  // A start query on the configured resource (with the client type "2" for "http-relay-request").
  SE_Ref<CSE_TBQueryRelay> Start(const char* resource = "http-relay-request") {
    // Only stopPath is passed on from the second lookup. stopHost merely receives the out value,
    // and method is overwritten by the second call and not used afterwards.
    CSE_UAL_Desc8 host(""), path(""), method(""), stopHost(""), stopPath("");
    EXPECT_TRUE(SE::SE_Succeeded(ISE_ConfigService::GetURLInfo(Config(), "connection", resource, host, path, method)));
    EXPECT_TRUE(SE::SE_Succeeded(ISE_ConfigService::GetURLInfo(Config(), "connection", "relay-stop", stopHost, stopPath, method)));
    // The flag decides whether the client type "2" goes into the path: with it the path ends in
    // "/start/clienttype/2.json", without it in "/start.json", although "2" is passed both times.
    bool typed = std::string(resource) == "http-relay-request";
    // The 0 after the id stands where Stop passes its time-out in milliseconds. The last two texts
    // are the client id and address, which only a stop query needs, so they are empty here.
    return SE_Ref<CSE_TBQueryRelay>::Adopt(CSE_TBQueryRelay::SE_CreateInstance(
        m_fid.Get(), 0, m_ctx.ctx.Get(), m_listener.Get(), nullptr, host, path, stopPath, typed ? 1 : 0,
        CSE_UAL_Desc8("2"), 1, CSE_UAL_Desc16(""), CSE_UAL_Desc16("")));
  }
  // The mirror image of Start: the start path is empty, the stop path is filled, and the client id
  // and address are supplied by the caller because they become part of the path. There is no
  // client type.
  SE_Ref<CSE_TBQueryRelay> Stop(const char* clientId, const char* address, uint32_t timeoutMs) {
    CSE_UAL_Desc8 host(""), path(""), method("");
    EXPECT_TRUE(SE::SE_Succeeded(ISE_ConfigService::GetURLInfo(Config(), "connection", "relay-stop", host, path, method)));
    return SE_Ref<CSE_TBQueryRelay>::Adopt(CSE_TBQueryRelay::SE_CreateInstance(
        m_fid.Get(), timeoutMs, m_ctx.ctx.Get(), m_listener.Get(), nullptr, host, CSE_UAL_Desc8(""), path, 0,
        CSE_UAL_Desc8(""), 0, CSE_UAL_Desc16(clientId), CSE_UAL_Desc16(address)));
  }
  // Starts the query, blocks until it has finished and collects its outcome. It cannot serve a
  // test that must act while the request is still pending, which is why the time-out case calls
  // SE_Run itself.
  Outcome Run(const SE_Ref<CSE_TBQueryRelay>& q) {
    EXPECT_TRUE(q);
    // EXPECT_TRUE records the failure but carries on, and gtest's ASSERT macros cannot be used in
    // a function that returns a value, so this return keeps a null query from being dereferenced.
    if (!q) return {};
    EXPECT_EQ(q->SE_Run(), SE::SE_SM_OK);
    EXPECT_TRUE(WaitDone(q.Get()));
    return OutcomeOf(q.Get());
  }
  // The query targets the fake saw under prefix, as one text.
  std::string Targets(const std::string& prefix) { return Requests(prefix); }

  // The queries get raw pointers to these members. The query references are locals of the test
  // bodies, so they are released before the fixture and its members are destroyed.
  ContextHolder m_ctx;
  SE_Ref<RecordingListener> m_listener{new RecordingListener()};
  SE_Ref<ISE_SMData> m_fid;
};

TEST_F(QueryRelayTest, StartRepliesGiveTheRecordOrTheirExtendedCode) {
  const struct {
    const char* name;
    std::string reply;
    // Success needs a value outside the real codes, since 0 is itself an expected extended code:
    // the "service error" row has it when the service sends both a code and a description.
    int32_t exCode;  // -1: success
    const char* text;
  } cases[] = {
      {"good", R"({"json":{"clientId":"c1","serverIp":"10.1.2.3","spPort":5001,"errorCode":"0"}})", -1, ""},
      {"no errorCode", R"({"json":{"clientId":"c1","serverIp":"10.1.2.3","spPort":5001}})", 4107, ""},
      {"no clientId", R"({"json":{"serverIp":"10.1.2.3","spPort":5001,"errorCode":"0"}})", 4107, ""},
      {"empty spPort", R"({"json":{"clientId":"c1","serverIp":"10.1.2.3","spPort":"","errorCode":"0"}})", 4107, ""},
      {"service error", R"({"status":404,"json":{"error":{"code":"0x1064","description":"device offline"}}})", 0,
       "0x1064"},
      {"error without description", R"({"status":404,"json":{"error":{"code":"0x0001"}}})", 4110, "0x0001"},
      {"error without code", R"({"status":500,"json":{"error":{"description":"x"}}})", 4110, ""},
      {"403 without error", R"({"status":403,"json":{"message":"no"}})", 4108, ""},
      {"502 page", R"({"status":502,"body":"<html><body>Bad gateway</body></html>","content_type":"text/html"})",
       4109, ""},
      {"405 page", R"({"status":405,"body":"<html>Method not allowed</html>"})", 4109, ""},
      {"200 page", R"({"status":200,"body":"<html>ok</html>"})", 4106, ""},
      {"no body", R"({"status":200,"body":""})", 4097, ""},
      // What the attempt connects to and sends must be well formed.
      {"server name as address", R"({"json":{"clientId":"c1","serverIp":"relay.example","spPort":1,"errorCode":"0"}})",
       8191, ""},
      {"address with port", R"({"json":{"clientId":"c1","serverIp":"10.1.2.3:80","spPort":1,"errorCode":"0"}})", 8191,
       ""},
      {"client id with a slash", R"({"json":{"clientId":"c1/../x","serverIp":"10.1.2.3","spPort":1,"errorCode":"0"}})",
       8191, ""},
      {"client id with a quote", R"({"json":{"clientId":"c\"1","serverIp":"10.1.2.3","spPort":1,"errorCode":"0"}})",
       8191, ""},
  };
  // Each row sets the fake's reply and then runs a fresh query. SCOPED_TRACE adds the row's name
  // to a failure, as all rows share the same assertions.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's reply is JSON pasted in unquoted as an object, so a row has to be valid JSON by
    // itself; the final brace closes the command.
    Control(R"({"cmd":"relay_set","reply":)" + c.reply + "}");
    Outcome o = Run(Start());
    // An operation of -1 means that no error was reported, and only then is a record expected.
    // Otherwise the error must name the relay query, carry the general failure code, and leave the
    // data empty.
    if (c.exCode < 0) {
      EXPECT_EQ(o.operation, -1);
      EXPECT_TRUE(o.data);
    } else {
      EXPECT_EQ(o.operation, CSE_TBQueryRelay::kOpRelayQuery);
      EXPECT_EQ(o.code, SE::SE_SM_FAIL);
      EXPECT_EQ(o.exCode, c.exCode);
      // For service errors this is the service's own code, such as "0x1064", and not its
      // description. It is kept even when the missing description turns the extended code into
      // 4110.
      EXPECT_EQ(o.text, c.text);
      EXPECT_FALSE(o.data);
    }
  }
}

TEST_F(QueryRelayTest, GoodStartReplyFillsTheRecord) {
  Control(R"({"cmd":"relay_set","reply":{"json":{"clientId":"c1","serverIp":"10.1.2.3","spPort":5001,"errorCode":"0"}}})");
  Outcome o = Run(Start());
  SE_Ref<CSE_TBRelayDeviceInfo> rec = SE_QueryInterface<CSE_TBRelayDeviceInfo>(o.data.Get(), SE_IID::TBRelayDeviceInfo);
  ASSERT_TRUE(rec);
  EXPECT_EQ(PropText(rec.Get(), R::ClientId), "c1");
  EXPECT_EQ(PropText(rec.Get(), R::ServerIp), "10.1.2.3");
  EXPECT_EQ(PropInt(rec.Get(), R::SpPort), 5001);
  EXPECT_EQ(PropText(rec.Get(), R::ErrorCode), "0");
  // The shared port, server name and error message are absent from this reply. The start still
  // succeeds, and they read as 0 or empty text.
  EXPECT_EQ(PropInt(rec.Get(), R::SharedPort), 0);
  EXPECT_EQ(PropText(rec.Get(), R::ServerName), "");
  EXPECT_EQ(PropText(rec.Get(), R::ErrorMessage), "");

  // Every key, numbers given as strings too.
  Control(R"({"cmd":"relay_set","reply":{"json":{"clientId":"AbC-9_z.~","serverIp":"127.0.0.1","serverName":"relay1",)"
          R"("spPort":"6001","risharedplayerport":7001,"errorCode":0,"errorMessage":"fine"}}})");
  // The string "6001" must read back as the integer 6001, and a numeric errorCode of 0 must count
  // as success just like "0". The client id shows that '-', '_', '.' and '~' pass the check that
  // refuses a slash or a quote.
  o = Run(Start());
  rec = SE_QueryInterface<CSE_TBRelayDeviceInfo>(o.data.Get(), SE_IID::TBRelayDeviceInfo);
  ASSERT_TRUE(rec);
  EXPECT_EQ(PropText(rec.Get(), R::ClientId), "AbC-9_z.~");
  EXPECT_EQ(PropInt(rec.Get(), R::SpPort), 6001);
  EXPECT_EQ(PropInt(rec.Get(), R::SharedPort), 7001);
  EXPECT_EQ(PropText(rec.Get(), R::ServerName), "relay1");
  EXPECT_EQ(PropText(rec.Get(), R::ErrorMessage), "fine");

  // The record's own interface rules and enumeration.
  void* out = nullptr;
  EXPECT_EQ(rec->SE_GetOtherInterface(0, &out), SE::SE_TB_CPS_FAIL);
  // The enumeration is not in ascending order: 293 comes between 290 and 291. Positions count from
  // zero, so 5 is the last valid one and 6 must fail.
  const int32_t order[] = {288, 289, 290, 293, 291, 292};
  for (int32_t pos = 0; pos < 6; ++pos) {
    int32_t id = 0;
    EXPECT_EQ(rec->SE_EnumProperties(pos, id), SE::SE_SM_OK);
    EXPECT_EQ(id, order[pos]);
  }
  int32_t id = 0;
  EXPECT_EQ(rec->SE_EnumProperties(6, id), SE::SE_SM_FAIL);
  // 297 is not among the six enumerated ids, and the record refuses to store it.
  EXPECT_EQ(rec->SE_SetProperty(297, CSE_SMValue(1)), SE::SE_TB_CPS_FAIL);
}

TEST_F(QueryRelayTest, EmptyBodyIsToldApartFromNoBody) {
  // The HTTP layer hands over no body for an empty reply, so an empty body object only reaches the reader
  // directly.
  CSE_TBRelayDeviceInfo* rec = nullptr;
  // C++ has no arrays of length zero, so one byte is declared and a length of 0 is passed with it.
  const uint8_t none[1] = {0};
  SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(CSE_TBQueryRelay::ReadStartReply(none, 0, true, 200, &rec));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->SE_GetExCode(), 4105);
  // The same status and length as above, but with a null body and the flag false: this gives 4097
  // in place of 4105.
  e = SE_Ref<ISE_SMError>::Adopt(CSE_TBQueryRelay::ReadStartReply(nullptr, 0, false, 200, &rec));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->SE_GetExCode(), 4097);
  // Neither failed read may have written to the out pointer.
  EXPECT_EQ(rec, nullptr);
}

TEST_F(QueryRelayTest, StartPathsCarryTheFinderIdAndClientType) {
  Control(R"({"cmd":"relay_set","sp_port":5001})");
  SE_Ref<CSE_TBQueryRelay> typed = Start("http-relay-request");
  // The path is complete as soon as the query is created, before it runs.
  EXPECT_EQ(Str(typed->SE_GetPath()),
            "relaymanager/v1/relayrequest/finderid/0123456789abcdef0123456789abcdef/operation/start/clienttype/2.json");
  Outcome o = Run(typed);
  EXPECT_EQ(o.operation, -1);
  SE_Ref<CSE_TBQueryRelay> plain = Start("relay-request");
  EXPECT_EQ(Str(plain->SE_GetPath()), "sms/rest/v1/relayrequest/finderid/0123456789abcdef0123456789abcdef/operation/start.json");
  o = Run(plain);
  EXPECT_EQ(o.operation, -1);
  // Both requests are in the log by now. The logged paths begin with a slash, which SE_GetPath
  // leaves out.
  std::string log = Targets("/");
  EXPECT_NE(log.find(std::string("\"path\":\"/relaymanager/v1/relayrequest/finderid/") + kFid +
                     "/operation/start/clienttype/2.json\""),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(std::string("\"path\":\"/sms/rest/v1/relayrequest/finderid/") + kFid + "/operation/start.json\""),
            std::string::npos)
      << log;
}

TEST_F(QueryRelayTest, ClientDetailsArePercentEncodedPairsInTheirOrder) {
  Control(R"({"cmd":"relay_set","sp_port":5001})");
  // Only the session id and the user application known: exactly those two pairs.
  SE_Ref<CSE_SMPropSet> device = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  device->SE_SetProperty(295, CSE_SMValue(CSE_UAL_Desc8("sess-1")));
  device->SE_SetProperty(5520, CSE_SMValue(CSE_UAL_Desc16("tpm")));
  device->SE_SetProperty(5521, CSE_SMValue(7));  // not a text: left out
  SE_Ref<CSE_TBQueryRelay> q = Start();
  // The details are appended to the path itself, so this has to happen before the query runs.
  q->AppendClientDetails(nullptr, device.Get());
  const std::string base =
      "relaymanager/v1/relayrequest/finderid/0123456789abcdef0123456789abcdef/operation/start/clienttype/2.json";
  EXPECT_EQ(Str(q->SE_GetPath()), base + "?session_id=%22sess-1%22&user_app=%22tpm%22");
  Outcome o = Run(q);
  EXPECT_EQ(o.operation, -1);
  std::string log = Targets("/relaymanager/");
  EXPECT_NE(log.find(R"("args":[["session_id","\"sess-1\""],["user_app","\"tpm\""]])"), std::string::npos) << log;

  // Every pair, values that would otherwise change the query.
  SE_Ref<CSE_TBSRSDeviceInfo> lookup = SE_Ref<CSE_TBSRSDeviceInfo>::Adopt(CSE_TBSRSDeviceInfo::SE_CreateInstance());
  // The lookup record supplies the first three pairs: 200 becomes productSignature, 333
  // hardwareVersion and 301 firmwareVersion. Values are accepted as 8-bit or 16-bit texts.
  lookup->SE_SetProperty(200, CSE_SMValue(CSE_UAL_Desc16("000200")));
  lookup->SE_SetProperty(333, CSE_SMValue(CSE_UAL_Desc8("1")));
  lookup->SE_SetProperty(301, CSE_SMValue(CSE_UAL_Desc16("1.4.10")));
  // The ids are listed in the order of their pairs, from 295 for session_id to 5524 for
  // player_instance_id. Each value is wrapped in quotes and then encoded, so s&x=1 becomes
  // %22s%26x%3d1%22; a slash stays as it is.
  const struct {
    int32_t id;
    const char* value;
  } props[] = {{295, "s&x=1"}, {5519, "u\"q"}, {5520, "a b"}, {5521, "tpm-iphone"},
               {5522, "2.0"},  {5523, "p#1"},  {5524, "i?/"}};
  SE_Ref<CSE_SMPropSet> all = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  for (const auto& p : props) all->SE_SetProperty(p.id, CSE_SMValue(CSE_UAL_Desc8(p.value)));
  q = Start();
  q->AppendClientDetails(lookup.Get(), all.Get());
  EXPECT_EQ(Str(q->SE_GetPath()),
            base +
                "?productSignature=%22000200%22&hardwareVersion=%221%22&firmwareVersion=%221.4.10%22"
                "&session_id=%22s%26x%3d1%22&unique_user=%22u%22q%22&user_app=%22a%20b%22&client_id=%22tpm-iphone%22"
                "&client_version=%222.0%22&partner=%22p%231%22&player_instance_id=%22i%3f/%22");
  // Drops the first query's request, so the log read below holds only the one with every pair.
  Control(R"({"cmd":"clear_requests"})");
  o = Run(q);
  EXPECT_EQ(o.operation, -1);
  log = Targets("/relaymanager/");
  EXPECT_NE(log.find(R"(["session_id","\"s&x=1\""])"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(["unique_user","\"u\"q\""])"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(["player_instance_id","\"i?/\""])"), std::string::npos) << log;

  // No pair at all: the path stays as it was.
  q = Start();
  // Not even a lone question mark may be added.
  q->AppendClientDetails(nullptr, nullptr);
  EXPECT_EQ(Str(q->SE_GetPath()), base);
}

TEST_F(QueryRelayTest, PairsAndPathAreCut) {
  SE_Ref<CSE_SMPropSet> device = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  device->SE_SetProperty(295, CSE_SMValue(CSE_UAL_Desc8(std::string(300, 'a').c_str())));
  SE_Ref<CSE_TBQueryRelay> q = Start();
  // The path is 104 bytes long here, so the cut pair brings it to 362, well under the limit for
  // the whole path. Only the limit on a single pair is at work.
  size_t before = Str(q->SE_GetPath()).size();
  q->AppendClientDetails(nullptr, device.Get());
  // session_id=" plus 243 characters is 255; the quote becomes %22, the closing one is cut off.
  EXPECT_EQ(Str(q->SE_GetPath()), Str(q->SE_GetPath()).substr(0, before) + "?session_id=%22" + std::string(243, 'a'));

  // Many long pairs: the path ends at 511 bytes without a broken escape.
  SE_Ref<CSE_SMPropSet> many = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  // Each space takes three bytes once encoded, so the first pair alone, with 600 bytes of spaces,
  // overruns the path.
  for (int32_t id : {295, 5519, 5520, 5521}) many->SE_SetProperty(id, CSE_SMValue(CSE_UAL_Desc8(std::string(200, ' ').c_str())));
  q = Start();
  q->AppendClientDetails(nullptr, many.Get());
  std::string path = Str(q->SE_GetPath());
  EXPECT_LE(path.size(), 511u);
  // The 104 bytes of path and the 15 of ?session_id=%22 leave 392, which hold 130 whole escapes,
  // so the path ends at 509. The range allows for the one or two bytes that a three-byte escape
  // cannot fill.
  EXPECT_GE(path.size(), 509u);
  // A percent sign third from the end means that the last escape is whole.
  EXPECT_EQ(path.substr(path.size() - 3, 1), "%") << path.substr(path.size() - 6);
}

TEST_F(QueryRelayTest, StopQueryPathReplyAndTimeOut) {
  SE_Ref<CSE_TBQueryRelay> q = Stop("c1", "10.1.2.3", 2000);
  EXPECT_FALSE(q->IsStart());
  EXPECT_EQ(Str(q->SE_GetPath()), "sms/rest/v1/relayrequest/clientid/c1/operation/stop/rmip/10.1.2.3.json");
  Outcome o = Run(q);
  EXPECT_EQ(o.operation, -1);  // the reply is not read
  EXPECT_FALSE(o.data);

  // The time-out runs on the manual clock, moved once the fake holds the request (the transfer itself
  // runs in real time).
  Control(R"({"cmd":"route","path":"/sms/rest/v1/relayrequest/clientid/","match":"prefix","reply":{"action":"hang","hang_ms":20000}})");
  q = Stop("c2", "10.1.2.3", 2000);
  ASSERT_TRUE(q);
  SE_OSAL::SE_ManualClock clock;
  // Run is not used here, because it would wait for the end before the clock could be moved. The
  // clock is already in place when the query starts.
  EXPECT_EQ(q->SE_Run(), SE::SE_SM_OK);
  // The prefix names c2, so the c1 request logged earlier cannot satisfy the wait.
  ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(
      R"({"cmd":"wait_requests","count":1,"path":"/sms/rest/v1/relayrequest/clientid/c2/","timeout_ms":20000})")));
  // The clock moves in steps of 100 ms, so the 2000 ms time-out falls due after about 20 of them,
  // far below the limit of 60000.
  ASSERT_TRUE(clock.AdvanceUntil([&] { return q->SE_IsCompleted() != 0; }, std::chrono::milliseconds(100),
                                 std::chrono::milliseconds(60000)));
  o = OutcomeOf(q.Get());
  EXPECT_EQ(o.operation, 1);
  EXPECT_EQ(o.code, SE::SE_TB_QUERY_TIMED_OUT);
  CSE_SMValue elapsed;
  ASSERT_EQ(q->SE_GetProperty(ISE_SMRequest::kPropElapsed, elapsed), SE::SE_SM_OK);
  EXPECT_GE(static_cast<uint32_t>(elapsed), 2000u);
}

}  // namespace
}  // namespace SE_TBILTest
