// Connection attempts against real peers: TCP attempts to the device simulator, refused and silent ports;
// RELAY attempts through the relay fake of the HTTP fake and the relay forwarder, with every relay-reply
// failure and the status text it leaves; delayed starts, cancelling, the relay stop. Also the reader of
// the relay-instance reply, alone and against the forwarder's relay-instance answers.
#include "CPSTestSupport.h"
#include "OSAL/Clock.h"
#include "TBIL/CPS/RelayInstance.h"
#include "TBTestSupport.h"
#include "support/Gate.h"

namespace SE_CPSTest {
namespace {

class CPSConnTest : public CPSFixture {
 protected:
  void SetUp() override {
    CPSFixture::SetUp();
    if (HasFatalFailure()) return;
    m_timer.Attach(SE_OSAL::ISE_OSAL_Timer::SE_CreateTimer());
    ASSERT_TRUE(m_timer);
  }
  void TearDown() override {
    for (auto& a : m_attempts) {
      SE_Ref<CSE_TB_CPSConn> held = a;
      OnContext(m_context.Get(), [&] { held->Detach(); });
    }
    m_attempts.clear();
    m_timer.Reset();
    CPSFixture::TearDown();
  }

  // A new attempt of type for p, reporting to the control log; null when it cannot be made.
  SE_Ref<CSE_TB_CPSConn> Make(int32_t type, const _tsCPSConnParams& p) {
    SE_Ref<CSE_TB_CPSConn> a = SE_Ref<CSE_TB_CPSConn>::Adopt(CSE_TB_CPSConn::GetInstance(
        type, InitParams(), p, m_timer.Get(), m_control.Get(), nullptr, m_analytics.Get()));
    if (a) m_attempts.push_back(a);
    return a;
  }
  SE_Ref<ISE_SMError> Start(CSE_TB_CPSConn* a, uint8_t role = SE_CPSRoleArg::Control, uint32_t delay = 0) {
    SE_Ref<ISE_SMError> e;
    OnContext(m_context.Get(), [&] { e.Attach(a->Connect(role, delay)); });
    return e;
  }
  std::string Status(CSE_TB_CPSConn* a) {
    std::string out;
    OnContext(m_context.Get(), [&] {
      uint32_t elapsed = 0;
      CSE_UAL_Desc8 s("");
      a->GetConnDetails(elapsed, s);
      out = s.Data() ? s.Data() : "";
    });
    return out;
  }

  // How many connects the simulator logged before a marker's: an attempt started now connects and sends
  // its ident, and once the simulator has logged that ident, every connect begun before the marker's (on
  // the context, which runs one thing at a time) is in the log, which the simulator keeps in the order it
  // accepts. -1 when the marker does not get through.
  int SimConnectsBeforeMarker() {
    const int idents = SimLogCount(R"({"what":"ident"})");
    SE_Ref<CSE_TB_CPSConn> marker = Make(SE_CONN_TCP, Params(SE_CPSFlag::Direct, m_sim.Port()));
    if (!marker || Start(marker.Get())) return -1;
    Notice n;
    const auto* sender = static_cast<ISE_BaseEx*>(marker.Get());
    if (!m_control->WaitWhere([&](const Notice& x) { return x.sender == sender; }, n)) return -1;
    if (n.id != SE_TBTestNotice::kConnected || Send(n.connection.Get(), Ident("Control")) != SE::SE_TB_OK) return -1;
    if (!SimSaw(R"({"what":"ident"})", idents + 1)) return -1;
    return SimLogCount(R"({"what":"connect"})") - 1;
  }
  // The notices of attempts other than the marker (the last attempt made).
  size_t NoticesOutsideMarker() {
    size_t count = 0;
    for (const Notice& x : m_control->All()) count += x.sender != static_cast<ISE_BaseEx*>(m_attempts.back().Get());
    return count;
  }

  SE_Ref<SE_OSAL::ISE_OSAL_Timer> m_timer;
  std::vector<SE_Ref<CSE_TB_CPSConn>> m_attempts;
};

TEST_F(CPSConnTest, AttemptsCannotBeMadeWithoutWhatTheyNeed) {
  const struct {
    const char* name;
    int32_t type;
    bool finderId;
    bool timer, listener, analytics;
  } cases[] = {
      {"RELAY without finder id", SE_CONN_RELAY, false, true, true, true},
      {"no field set", SE_CONN_TCP, true, true, true, false},
      {"no timer", SE_CONN_RELAY, true, false, true, true},
      {"no listener", SE_CONN_TCP, true, true, false, true},
      {"SUDP", SE_CONN_SUDP, true, true, true, true},
      {"none", SE_CONN_NONE, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSE_TB_CPSConn* a = CSE_TB_CPSConn::GetInstance(c.type, InitParams(), Params(SE_CPSFlag::Direct, 1, c.finderId),
                                                    c.timer ? m_timer.Get() : nullptr,
                                                    c.listener ? m_control.Get() : nullptr, nullptr,
                                                    c.analytics ? m_analytics.Get() : nullptr);
    EXPECT_EQ(a, nullptr);
    if (a) a->ReleaseRef();
  }
  // A TCP attempt needs no finder id: a device known only by its address is reached at that address.
  SE_Ref<CSE_TB_CPSConn> byAddress = Make(SE_CONN_TCP, Params(SE_CPSFlag::Direct, 1, false));
  EXPECT_TRUE(byAddress);
  SE_Ref<CSE_TB_CPSConn> ok = Make(SE_CONN_TCP, Params(SE_CPSFlag::Direct, 1));
  ASSERT_TRUE(ok);
  void* out = nullptr;
  EXPECT_EQ(ok->SE_GetOtherInterface(SE_IID::TBCPSConn, &out), SE::SE_TB_OK);
  EXPECT_EQ(out, static_cast<void*>(ok.Get()));
  ok->ReleaseRef();
  EXPECT_EQ(ok->SE_GetOtherInterface(SE_IID::SMNotify, &out), SE::SE_TB_CPS_FAIL);
}

// TCP attempts: the outcome each peer gives and the status text it leaves.
TEST_F(CPSConnTest, TcpOutcomesAndStatusTexts) {
  SilentPort silent;
  const struct {
    const char* name;
    int port;
    uint32_t notice;
    SE::SE_Result code;
    int32_t exCode;
    const char* status;
  } cases[] = {
      {"device answers", m_sim.Port(), SE_TBTestNotice::kConnected, 0, 0, "1"},
      {"refused", ClosedPort(), SE_TBTestNotice::kConnFailed, SE::SE_TB_FAIL, SE::SE_TB_EX_CONN_REFUSED, "0x8007274d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_control->Clear();
    SE_Ref<CSE_TB_CPSConn> a = Make(SE_CONN_TCP, Params(SE_CPSFlag::Direct, c.port));
    ASSERT_TRUE(a);
    EXPECT_FALSE(Start(a.Get()));
    Notice n;
    ASSERT_TRUE(m_control->WaitAny({SE_TBTestNotice::kConnFailed, SE_TBTestNotice::kConnected}, n));
    EXPECT_EQ(n.id, c.notice);
    EXPECT_EQ(n.role, SE_CPSRoleWord::Control);
    EXPECT_EQ(n.sender, static_cast<ISE_BaseEx*>(a.Get()));
    if (c.notice == SE_TBTestNotice::kConnFailed) {
      EXPECT_EQ(n.operation, SE::SE_TBOp::kConnect);
      EXPECT_EQ(n.code, c.code);
      EXPECT_EQ(n.exCode, c.exCode);
    } else {
      ASSERT_TRUE(n.connection);
      EXPECT_EQ(Send(n.connection.Get(), Ident("Control")), SE::SE_TB_OK);
      EXPECT_TRUE(SimSaw(R"({"what":"ident","role":"control"})"));
      CSE_UAL_Desc8 type("x");
      OnContext(m_context.Get(), [&] { a->GetNwTypeUsed(type); });
      EXPECT_EQ(std::string(type.Data()), "") << "loop-back is no network type";
    }
    EXPECT_EQ(Status(a.Get()), c.status);
    Settle();
    EXPECT_EQ(m_control->Count(SE_TBTestNotice::kConnFailed) + m_control->Count(SE_TBTestNotice::kConnected), 1u);
  }
}

// Relay replies and relay failures: the failure code, extended code and text of the failure, and the status
// text the attempt keeps.
TEST_F(CPSConnTest, RelayReplyFailures) {
  const std::string good =
      R"({"clientId":"c1","serverIp":"127.0.0.1","spPort":PORT,"errorCode":"0"})";
  auto with = [&](int port) {
    std::string s = good;
    s.replace(s.find("PORT"), 4, std::to_string(port));
    return s;
  };
  const struct {
    const char* name;
    std::string reply;
    SE::SE_Result code;
    int32_t exCode;
    const char* text;  // the failure's text and the status the attempt keeps
    int32_t operation;
  } cases[] = {
      {"404 with code 0x1064", R"({"status":404,"json":{"error":{"code":"0x1064","description":"offline"}}})",
       SE::SE_TB_CPS_RELAY_FAIL, 0, "0x1064", SE::SE_TBOp::kConnect},
      {"503 with code 0x0001", R"({"status":503,"json":{"error":{"code":"0x0001","description":"down"}}})",
       SE::SE_TB_CPS_RELAY_FAIL, 0, "0x0001", SE::SE_TBOp::kConnect},
      {"502 HTML", R"({"status":502,"body":"<html>bad gateway</html>","content_type":"text/html"})",
       SE::SE_TB_CPS_RELAY_FAIL, 4109, "0x100d", SE::SE_TBOp::kConnect},
      {"403 without error object", R"({"status":403,"json":{"message":"no"}})", SE::SE_TB_CPS_RELAY_FAIL, 4108,
       "0x100c", SE::SE_TBOp::kConnect},
      {"200 without errorCode", R"({"status":200,"json":{"clientId":"c1","serverIp":"127.0.0.1","spPort":1}})",
       SE::SE_TB_CPS_RELAY_FAIL, 4107, "0x100b", SE::SE_TBOp::kConnect},
      {"200 with a server that is not an address",
       R"({"status":200,"json":{"clientId":"c1","serverIp":"relay.example","spPort":1,"errorCode":"0"}})",
       SE::SE_TB_CPS_RELAY_FAIL, 8191, "0x1fff", SE::SE_TBOp::kConnect},
      // Transfers that fail after the status line arrived: judged by that status.
      {"200 head, then reset", R"({"status":200,"json":{"pad":"xxxxxxxxxxxxxxxx"},"reset_after_body_bytes":4})",
       SE::SE_TB_CPS_RELAY_FAIL, 0, "0x0", SE::SE_TBOp::kConnect},
      {"404 head, then reset", R"({"status":404,"json":{"pad":"xxxxxxxxxxxxxxxx"},"reset_after_body_bytes":4})",
       SE::SE_TB_CPS_RELAY_404, 0, "0x0", SE::SE_TBOp::kConnect},
      {"405 head, then reset", R"({"status":405,"json":{"pad":"xxxxxxxxxxxxxxxx"},"reset_after_body_bytes":4})",
       SE::SE_TB_CPS_RELAY_405, 0, "0x0", SE::SE_TBOp::kConnect},
      // A good reply whose relay refuses the connection: the connection's failure, status 4099.
      {"relay server refuses", R"({"status":200,"json":)" + with(ClosedPort()) + "}", SE::SE_TB_FAIL,
       SE::SE_TB_EX_CONN_REFUSED, "0x1003", SE::SE_TBOp::kConnect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_control->Clear();
    RelayReply(c.reply);
    SE_Ref<CSE_TB_CPSConn> a = Make(SE_CONN_RELAY, Params(SE_CPSFlag::Wan, 1));
    ASSERT_TRUE(a);
    EXPECT_FALSE(Start(a.Get()));
    Notice n;
    ASSERT_TRUE(m_control->WaitAny({SE_TBTestNotice::kConnFailed, SE_TBTestNotice::kConnected}, n));
    EXPECT_EQ(n.id, SE_TBTestNotice::kConnFailed);
    EXPECT_EQ(n.operation, c.operation);
    EXPECT_EQ(n.code, c.code);
    EXPECT_EQ(n.exCode, c.exCode);
    if (n.code != SE::SE_TB_FAIL) {
      EXPECT_EQ(n.text, c.text);
    }
    EXPECT_EQ(Status(a.Get()), c.text);
    Settle();
    EXPECT_EQ(m_control->Count(SE_TBTestNotice::kConnFailed), 1u);
  }
}

// A relay whose server never answers the connect: the connection's own time-out, status "0x1005". The
// time-out runs on the manual clock, which stands still while the relay service answers (in real time)
// and moves once the attempt has taken the reply and started its connect.
TEST_F(CPSConnTest, RelayServerThatNeverAnswersReads0x1005) {
  SilentPort silent;
  RelayToForwarder(silent.Port());
  SE_Ref<CSE_TB_CPSConn> a = Make(SE_CONN_RELAY, Params(SE_CPSFlag::Wan, 1));
  ASSERT_TRUE(a);
  SE_OSAL::SE_ManualClock clock;
  EXPECT_FALSE(Start(a.Get()));
  bool connecting = false;
  for (int i = 0; i < 4000 && !connecting; ++i) {
    OnContext(m_context.Get(), [&] {
      CSE_UAL_Desc8 id("");
      connecting = a->GetRelayClientID(id) == SE::SE_TB_OK;
    });
    if (!connecting) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(connecting) << "the relay reply was never taken";
  EXPECT_EQ(m_control->Count(SE_TBTestNotice::kConnFailed), 0u);
  Notice n;
  ASSERT_TRUE(clock.AdvanceUntil([&] { return m_control->Wait(SE_TBTestNotice::kConnFailed, n, 0s); }, 500ms, 60s));
  EXPECT_EQ(n.exCode, SE::SE_TB_EX_TIMED_OUT);
  EXPECT_EQ(Status(a.Get()), "0x1005");
}

// A relay attempt end to end: the relay start request with the finder id, the connection through the
// forwarder to the simulator, the stream connection to the same place, and the relay stop at the end.
TEST_F(CPSConnTest, RelayAttemptConnectsThroughTheRelayAndStopsItAtTheEnd) {
  RelayToForwarder();
  SE_Ref<CSE_TB_CPSConn> a = Make(SE_CONN_RELAY, Params(SE_CPSFlag::Wan, 1));
  ASSERT_TRUE(a);
  EXPECT_FALSE(Start(a.Get()));
  Notice n;
  ASSERT_TRUE(m_control->WaitAny({SE_TBTestNotice::kConnFailed, SE_TBTestNotice::kConnected}, n));
  ASSERT_EQ(n.id, SE_TBTestNotice::kConnected) << n.code;
  EXPECT_EQ(Status(a.Get()), "1");
  std::string starts = Requests("/relaymanager/v1/relayrequest/finderid/");
  EXPECT_NE(starts.find(std::string("/relaymanager/v1/relayrequest/finderid/") + kFid + "/operation/start/clienttype/2.json"),
            std::string::npos)
      << starts;
  ASSERT_EQ(Send(n.connection.Get(), Ident("Control")), SE::SE_TB_OK);
  EXPECT_TRUE(SimSaw(R"({"what":"ident","role":"control"})"));

  CSE_UAL_Desc8 id(""), address("");
  uint32_t port = 0;
  OnContext(m_context.Get(), [&] {
    EXPECT_EQ(a->GetRelayClientID(id), SE::SE_TB_OK);
    EXPECT_EQ(a->GetRelayIpAndPort(address, port), SE::SE_TB_OK);
    EXPECT_FALSE(a->IsRISharedPortUsed());
  });
  EXPECT_EQ(std::string(id.Data()), "c1");
  EXPECT_EQ(std::string(address.Data()), "127.0.0.1");
  EXPECT_EQ(port, static_cast<uint32_t>(m_relay.Port()));

  // The stream connection goes to the relay as well, without a new relay request.
  EXPECT_FALSE(Start(a.Get(), SE_CPSRoleArg::Stream));
  Notice stream;
  m_control->WaitWhere(
      [](const Notice& x) { return x.id == SE_TBTestNotice::kConnected && x.role == SE_CPSRoleWord::Stream; }, stream,
      30s);
  ASSERT_EQ(stream.id, SE_TBTestNotice::kConnected);
  EXPECT_EQ(stream.role, SE_CPSRoleWord::Stream);
  ASSERT_TRUE(stream.connection);
  EXPECT_EQ(Send(stream.connection.Get(), Ident("Stream")), SE::SE_TB_OK);
  EXPECT_TRUE(SimSaw(R"({"what":"ident","role":"stream"})"));
  EXPECT_EQ(RequestCount("/relaymanager/"), 1);

  // Closing the control connection sends one relay stop with the client id and the relay address.
  OnContext(m_context.Get(), [&] { a->Disconnect(SE_CPSRoleArg::Control, nullptr); });
  ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(
      R"({"cmd":"wait_requests","count":1,"path":"/sms/rest/v1/relayrequest/clientid/","timeout_ms":20000})")));
  std::string stops = Requests("/sms/rest/v1/relayrequest/clientid/");
  EXPECT_NE(stops.find("/sms/rest/v1/relayrequest/clientid/c1/operation/stop/rmip/127.0.0.1.json"), std::string::npos)
      << stops;
  Notice closed;
  EXPECT_TRUE(m_control->Wait(SE_TBTestNotice::kConnClosed, closed));
  OnContext(m_context.Get(), [&] {
    a->Disconnect(SE_CPSRoleArg::Control, nullptr);
    a->RequestRelayClose();
  });
  Settle();
  EXPECT_EQ(RequestCount("/sms/rest/v1/relayrequest/clientid/"), 1) << "one stop per relay instance";
}

// The delay runs on the manual clock: short of it nothing starts, at it the attempt connects.
TEST_F(CPSConnTest, DelayedStartHappensOnceAfterTheDelay) {
  SE_Ref<CSE_TB_CPSConn> a = Make(SE_CONN_TCP, Params(SE_CPSFlag::Direct, m_sim.Port()));
  ASSERT_TRUE(a);
  SE_OSAL::SE_ManualClock clock;
  const auto start = SE_OSAL::SE_Clock::Now();
  EXPECT_FALSE(Start(a.Get(), SE_CPSRoleArg::Control, 2000));
  clock.Advance(1999ms);
  Settle();
  EXPECT_EQ(m_control->All().size(), 0u) << "started before its delay";
  clock.Advance(1ms);
  Notice n;
  ASSERT_TRUE(m_control->Wait(SE_TBTestNotice::kConnected, n));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(n.at - start);
  EXPECT_GE(waited.count(), 1900);
  EXPECT_LT(waited.count(), 20000);
  EXPECT_TRUE(SimSaw(R"({"what":"connect"})"));
  // A second expiry would start a second connection: the clock moves on ten times the delay, and a marker
  // attempt started after it finds the simulator has seen the one connect only.
  clock.Advance(20s);
  Settle();
  EXPECT_EQ(SimConnectsBeforeMarker(), 1) << m_sim.Control(R"({"cmd":"log","match":{"what":"connect"}})");
  EXPECT_EQ(m_control->Count(SE_TBTestNotice::kConnected), 2u) << "one for the attempt, one for the marker";
  EXPECT_EQ(NoticesOutsideMarker(), 1u);
}

TEST_F(CPSConnTest, CancelKeepsAFailureAndOtherwiseReads0xFFFF) {
  // Failed first: the failure stays.
  SE_Ref<CSE_TB_CPSConn> failed = Make(SE_CONN_TCP, Params(SE_CPSFlag::Direct, ClosedPort()));
  EXPECT_FALSE(Start(failed.Get()));
  Notice n;
  ASSERT_TRUE(m_control->Wait(SE_TBTestNotice::kConnFailed, n));
  OnContext(m_context.Get(), [&] { failed->Cancel(); });
  EXPECT_EQ(Status(failed.Get()), "0x8007274d");

  // Cancelled while connecting to a port that never answers: "0xFFFF", its connection closes (closed notice)
  // and nothing else is reported.
  m_control->Clear();
  SilentPort silent;
  SE_Ref<CSE_TB_CPSConn> connecting = Make(SE_CONN_TCP, Params(SE_CPSFlag::Direct, silent.Port()));
  EXPECT_FALSE(Start(connecting.Get()));
  OnContext(m_context.Get(), [&] { connecting->Cancel(); });
  EXPECT_EQ(Status(connecting.Get()), "0xFFFF");
  ASSERT_TRUE(m_control->Wait(SE_TBTestNotice::kConnClosed, n));
  EXPECT_EQ(Status(connecting.Get()), "0xFFFF");
  EXPECT_EQ(m_control->Count(SE_TBTestNotice::kConnFailed), 0u);

  // Cancelled while its relay request waits: the request is dropped and never reported. The fake holds
  // the reply until the cancel is done, then sends it; a reply still taken would connect within a second.
  m_control->Clear();
  Control(R"({"cmd":"relay_set","reply":{"status":200,"hold":"relay-c2","json":{"clientId":"c2","serverIp":"127.0.0.1","spPort":)" +
          std::to_string(m_relay.Port()) + R"(,"errorCode":"0"}}})");
  SE_Ref<CSE_TB_CPSConn> waiting = Make(SE_CONN_RELAY, Params(SE_CPSFlag::Wan, 1));
  EXPECT_FALSE(Start(waiting.Get()));
  ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(
      R"({"cmd":"wait_requests","count":1,"path":"/relaymanager/","timeout_ms":20000})")));
  OnContext(m_context.Get(), [&] { waiting->Cancel(); });
  Control(R"({"cmd":"release","name":"relay-c2"})");
  EXPECT_FALSE(m_control->WaitAny({SE_TBTestNotice::kConnFailed, SE_TBTestNotice::kConnected}, n, 1000ms));
  Settle();
  EXPECT_EQ(Status(waiting.Get()), "0xFFFF");
  EXPECT_EQ(m_control->Count(SE_TBTestNotice::kConnFailed) + m_control->Count(SE_TBTestNotice::kConnected), 0u);

  // A delayed start that is cancelled never starts: the manual clock moves ten times past its delay, and a
  // marker attempt started after it is the first connect the simulator sees.
  m_control->Clear();
  SE_OSAL::SE_ManualClock clock;
  SE_Ref<CSE_TB_CPSConn> delayed = Make(SE_CONN_TCP, Params(SE_CPSFlag::Direct, m_sim.Port()));
  EXPECT_FALSE(Start(delayed.Get(), SE_CPSRoleArg::Control, 300));
  OnContext(m_context.Get(), [&] { delayed->Cancel(); });
  clock.Advance(3000ms);
  Settle();
  EXPECT_EQ(m_control->All().size(), 0u);
  EXPECT_EQ(SimConnectsBeforeMarker(), 0) << m_sim.Control(R"({"cmd":"log","match":{"what":"connect"}})");
  EXPECT_EQ(Status(delayed.Get()), "0xFFFF");
  EXPECT_EQ(NoticesOutsideMarker(), 0u);
}

// An attempt's own steps on a context of its own whose loop ends: the run of its relay start query and its
// delayed start (queued from the timer thread when the delay passes on the manual clock). Queued behind the
// context's quit, a step is dropped unrun. After the loop's end the context refuses it: a refused relay query
// fails the attempt at once ({110, 0x80030064}, status "0x80030064") as before; a refused delayed start is
// dropped, also when the delay passes while the owner detaches the attempt on another thread. No step reaches
// the relay service or the device, and once detached nothing holds the attempt.
TEST_F(CPSConnTest, StepsAreDroppedWithTheLoopsEndAndRefusedAfterIt) {
  enum class When { AsTheLoopEnds, AfterTheLoopEnded, AfterTheLoopEndedRacingTheDetach };
  const struct {
    const char* name;
    int32_t type;  // RELAY: the relay query's run; TCP: the delayed start
    When when;
    int rounds;
    bool fails;  // reported as failed at once
  } cases[] = {
      {"relay query, queued as the loop ends", SE_CONN_RELAY, When::AsTheLoopEnds, 1, false},
      {"relay query, after the loop's end", SE_CONN_RELAY, When::AfterTheLoopEnded, 1, true},
      {"delayed start, queued as the loop ends", SE_CONN_TCP, When::AsTheLoopEnds, 1, false},
      {"delayed start, after the loop's end", SE_CONN_TCP, When::AfterTheLoopEnded, 1, false},
      {"delayed start, after the loop's end racing the detach", SE_CONN_TCP, When::AfterTheLoopEndedRacingTheDetach, 8,
       false},
  };
  constexpr uint32_t kDelayMs = 300;
  SE_OSAL::SE_ManualClock clock;
  RelayToForwarder();
  const int relayStarts = RequestCount("/relaymanager/");
  for (const auto& c : cases) {
    for (int round = 0; round < c.rounds; ++round) {
      SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
      m_control->Clear();
      SE_Ref<CSMExecContext> context = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
      ASSERT_TRUE(context);
      _tsCPSInitParams init = InitParams();
      init.m_context = context.Get();
      SE_Ref<CSE_TB_CPSConn> a = SE_Ref<CSE_TB_CPSConn>::Adopt(
          CSE_TB_CPSConn::GetInstance(c.type, init, Params(c.type == SE_CONN_RELAY ? SE_CPSFlag::Wan : SE_CPSFlag::Direct,
                                                           m_sim.Port()),
                                      m_timer.Get(), m_control.Get(), nullptr, m_analytics.Get()));
      ASSERT_TRUE(a);
      const uint32_t delay = c.type == SE_CONN_TCP ? kDelayMs : 0;
      SE_Ref<ISE_SMError> answer;
      SE_Ref<NoticeLog> bound(new NoticeLog());
      if (c.when == When::AsTheLoopEnds) {
        // On the context: the quit is queued first, then the step (the relay query's run, or the delayed
        // start once the delay has passed) behind it.
        SE_Test::Gate entered, release;
        ASSERT_EQ(context->SE_PostCall(bound.Get(), [&] {
          if (delay) answer.Attach(a->Connect(SE_CPSRoleArg::Control, delay));
          context->SE_Stop(0);  // on its own thread: only queues the quit
          if (!delay) answer.Attach(a->Connect(SE_CPSRoleArg::Control, 0));
          entered.Open();
          release.Wait();
        }), SE::SE_SM_OK);
        ASSERT_TRUE(entered.Wait());
        if (delay) clock.Advance(std::chrono::milliseconds(delay));  // returns once the expiry has run
        release.Open();
        ASSERT_EQ(context->SE_Stop(0), SE::SE_SM_OK);  // waits for the loop's end
        a->Detach();
      } else {
        if (delay) {
          SE_Test::Gate started;
          ASSERT_EQ(context->SE_PostCall(bound.Get(), [&] {
            answer.Attach(a->Connect(SE_CPSRoleArg::Control, delay));
            started.Open();
          }), SE::SE_SM_OK);
          ASSERT_TRUE(started.Wait());
        }
        ASSERT_EQ(context->SE_Stop(0), SE::SE_SM_OK);
        if (!delay) answer.Attach(a->Connect(SE_CPSRoleArg::Control, 0));
        if (c.when == When::AfterTheLoopEndedRacingTheDetach) {
          std::thread timer([&] { clock.Advance(std::chrono::milliseconds(delay)); });
          a->Detach();
          timer.join();
        } else {
          if (delay) clock.Advance(std::chrono::milliseconds(delay));
          a->Detach();
        }
      }
      EXPECT_FALSE(answer);
      if (c.fails) {
        Notice n;
        ASSERT_TRUE(m_control->Wait(SE_TBTestNotice::kConnFailed, n, 0ms));
        EXPECT_EQ(n.operation, SE::SE_TBOp::kConnect);
        EXPECT_EQ(n.code, SE::SE_TB_CPS_FAIL);
        EXPECT_EQ(m_control->All().size(), 1u);
        uint32_t elapsed = 0;
        CSE_UAL_Desc8 status("");
        a->GetConnDetails(elapsed, status);
        EXPECT_EQ(std::string(status.Data() ? status.Data() : ""), "0x80030064");
      } else {
        EXPECT_TRUE(m_control->All().empty());
      }
      EXPECT_EQ(a->SE_RefCount(), 1);
    }
  }
  EXPECT_EQ(RequestCount("/relaymanager/"), relayStarts) << "no relay query ran";
  EXPECT_EQ(SimConnectsBeforeMarker(), 0) << m_sim.Control(R"({"cmd":"log","match":{"what":"connect"}})");
}

TEST_F(CPSConnTest, AlternatePortReconnectDoesNotApply) {
  RelayToForwarder();
  SE_Ref<CSE_TB_CPSConn> relay = Make(SE_CONN_RELAY, Params(SE_CPSFlag::Wan, 1));
  EXPECT_FALSE(Start(relay.Get()));
  Notice n;
  ASSERT_TRUE(m_control->Wait(SE_TBTestNotice::kConnected, n));
  SE_Ref<CSE_TB_CPSConn> tcp = Make(SE_CONN_TCP, Params(SE_CPSFlag::Direct, m_sim.Port()));
  for (CSE_TB_CPSConn* a : {relay.Get(), tcp.Get()}) {
    SE_Ref<ISE_SMError> e;
    OnContext(m_context.Get(), [&] { e.Attach(a->ReconnectUsingAltPort()); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->SE_GetOperation(), SE::SE_TBOp::kConnect);
    EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_CPS_ARGS);
  }
  // The relay attempt released its relay instance first.
  EXPECT_TRUE(SE_Test::ReplyOk(m_fake.Control(
      R"({"cmd":"wait_requests","count":1,"path":"/sms/rest/v1/relayrequest/clientid/c1/","timeout_ms":20000})")));
}

// ---- the relay-instance reply ----

TEST(RelayInstanceTest, LineAndReplies) {
  CSE_UAL_Desc8 line("");
  ASSERT_EQ(CSE_TBRelayInstance::FormatLine("c1", "10.1.2.3", line), SE::SE_TB_OK);
  EXPECT_EQ(std::string(line.Data()),
            "GET /relayinstance/clientid/c1/connectiontype/player HTTP/1.1\r\nAccept: */*\r\nHost: 10.1.2.3:80\r\n"
            "User-Agent: TavraMediaClient/1.0\r\n\r\n");
  EXPECT_EQ(CSE_TBRelayInstance::FormatLine("", "10.1.2.3", line), SE::SE_TB_FAIL);
  EXPECT_EQ(CSE_TBRelayInstance::FormatLine(CSE_UAL_Desc8(std::string(200, 'a').c_str()), "10.1.2.3", line),
            SE::SE_TB_FAIL);

  const std::string kBig(1100, 'x');
  const struct {
    const char* name;
    std::string reply;
    SE::SE_Result result;
    int32_t status;
    const char* text;
  } cases[] = {
      {"accepted", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", SE::SE_TB_OK, 200, ""},
      {"accepted, header name in other case", "HTTP/1.1 200 OK\r\ncontent-length:5\r\n\r\nhello", SE::SE_TB_OK, 200, ""},
      {"no blank line yet", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", SE::SE_TB_RELAY_INSTANCE_MORE, 0, ""},
      {"first bytes only", "HTTP/1.1 2", SE::SE_TB_RELAY_INSTANCE_MORE, 0, ""},
      {"no Content-Length", "HTTP/1.1 200 OK\r\nX-Other: 1\r\n\r\n", SE::SE_TB_FAIL, 200, ""},
      {"Content-Length without a number", "HTTP/1.1 200 OK\r\nContent-Length: none\r\n\r\n", SE::SE_TB_FAIL, 200, ""},
      {"refused with its code", "HTTP/1.1 403 Forbidden\r\nContent-Length: 26\r\n\r\n<code>RELAY_REFUSED</code>",
       SE::SE_TB_RELAY_INSTANCE_REFUSED, 403, "RELAY_REFUSED"},
      {"refused, body not all there", "HTTP/1.1 403 Forbidden\r\nContent-Length: 40\r\n\r\n<code>RELAY_REFUSED</code>",
       SE::SE_TB_RELAY_INSTANCE_REFUSED, 403, ""},
      {"refused, no closing tag", "HTTP/1.1 500 Error\r\nContent-Length: 10\r\n\r\n<code>abcd", SE::SE_TB_RELAY_INSTANCE_REFUSED,
       500, ""},
      {"refused, code beyond the declared body", "HTTP/1.1 404 NF\r\nContent-Length: 3\r\n\r\nab<code>x</code>",
       SE::SE_TB_RELAY_INSTANCE_REFUSED, 404, ""},
      {"a status line without a space", "HTTP/1.1\r\nContent-Length: 0\r\n\r\n", SE::SE_TB_RELAY_INSTANCE_REFUSED, 0, ""},
      {"huge length", "HTTP/1.1 404 NF\r\nContent-Length: 99999999999999999999\r\n\r\n<code>x</code>",
       SE::SE_TB_RELAY_INSTANCE_REFUSED, 404, ""},
      {"a full buffer without a blank line", kBig, SE::SE_TB_FAIL, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t status = -1;
    CSE_UAL_Desc8 text("junk");
    EXPECT_EQ(CSE_TBRelayInstance::ReadReply(reinterpret_cast<const uint8_t*>(c.reply.data()),
                                             static_cast<uint32_t>(c.reply.size()), status, text),
              c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(std::string(text.Data() ? text.Data() : ""), c.text);
  }
}

// The forwarder answers the relay-instance line; the reply is read as a connection delivers it, the
// first 32 bytes and then at least one more at a time, so a reply of 32 + n bytes completes.
TEST_F(CPSConnTest, RelayInstanceRepliesReadOverAConnection) {
  const struct {
    const char* name;
    std::string instance;
    SE::SE_Result result;
    const char* text;
  } cases[] = {
      {"padded to 64", R"({"cmd":"instance","answer":true,"status":200})", SE::SE_TB_OK, ""},
      {"a tail of 10 after the first 32", R"({"cmd":"instance","answer":true,"status":200,"short_tail":10})", SE::SE_TB_OK,
       ""},
      {"refused in one write", R"({"cmd":"instance","answer":true,"status":403,"body":"<code>BUSY</code>"})",
       SE::SE_TB_RELAY_INSTANCE_REFUSED, "BUSY"},
      // Judged at the blank line: the refusal's body has not come yet (the relay holds it back until the
      // client closes), so it gives no text.
      {"refused in small chunks",
       R"({"cmd":"instance","answer":true,"status":403,"body":"<code>BUSY</code>","chunk":7,"chunk_delay_ms":20,)"
       R"("hold_body":true})",
       SE::SE_TB_RELAY_INSTANCE_REFUSED, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = m_relay.Control(c.instance);
    ASSERT_TRUE(SE_Test::ReplyOk(reply)) << reply;
    m_control->Clear();
    SE_Ref<CSE_TB_CPSConn> a = Make(SE_CONN_TCP, Params(SE_CPSFlag::Direct, m_relay.Port()));
    EXPECT_FALSE(Start(a.Get()));
    Notice n;
    ASSERT_TRUE(m_control->Wait(SE_TBTestNotice::kConnected, n));
    // The test owns the connection from here, as the session does once the selector hands it over: its
    // bytes come to the test's log.
    OnContext(m_context.Get(), [&] {
      n.connection->SE_Bind(SE_Ref<ISE_TBConnListener>(new SE_TBTest::ConnNotices(m_control.Get())).Get());
    });
    CSE_UAL_Desc8 line("");
    ASSERT_EQ(CSE_TBRelayInstance::FormatLine("c1", "127.0.0.1", line), SE::SE_TB_OK);
    ASSERT_EQ(Send(n.connection.Get(), std::string(line.Data(), line.Length())), SE::SE_TB_OK);

    SE_Ref<ISE_SMData> buffer;
    ISE_SMData::SE_SMNewData(buffer.Out());
    ASSERT_NE(buffer->SE_Alloc(CSE_TBRelayInstance::kReplyMax), nullptr);
    buffer->SE_SetPosition(0);
    SE::SE_Result result = SE::SE_TB_RELAY_INSTANCE_MORE;
    int32_t status = 0;
    CSE_UAL_Desc8 text("");
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    // Reads on as the reader asks, inside the notices (on the context).
    m_control->SetAction([&](const Notice& got) {
      if (got.id != SE_TBTestNotice::kBytesReceived) return;
      std::lock_guard<std::mutex> g(lock);
      result = CSE_TBRelayInstance::ReadReply(buffer->SE_Data(), buffer->SE_ActualLength(), status, text);
      if (result == SE::SE_TB_RELAY_INSTANCE_MORE)
        n.connection->SE_RecvData(buffer.Get(), CSE_TBRelayInstance::kMoreRead);
      else
        done = true;
      cv.notify_all();
    });
    OnContext(m_context.Get(), [&] { n.connection->SE_RecvData(buffer.Get(), CSE_TBRelayInstance::kFirstRead); });
    {
      std::unique_lock<std::mutex> g(lock);
      ASSERT_TRUE(cv.wait_for(g, 30s, [&] { return done; })) << "the reply never completed";
    }
    m_control->SetAction(nullptr);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::string(text.Data() ? text.Data() : ""), c.text);
    OnContext(m_context.Get(), [&] { a->Detach(); });
  }
}

}  // namespace
}  // namespace SE_CPSTest
