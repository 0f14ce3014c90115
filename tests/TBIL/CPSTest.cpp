// The connection path selector against real peers: the device simulator as the device (directly and
// through the relay forwarder), the HTTP fake's lookup, relay and address-echo routes, and the
// configuration it serves. Direct, LAN and WAN connects; lookup records against the order of attempts and
// the final outcome; serial and parallel modes with their start delays; lookup failures in either order
// with the connect; the stream connection along the winning path; the relay stop; the analytics fields.
#include "CPSTestSupport.h"
#include "Engine/EngineContext.h"
#include "OSAL/Timer.h"
#include "TBTestSupport.h"

namespace SE_CPSTest {
namespace {

using Rows = std::vector<ModeRow>;
constexpr uint32_t kFailed = SE_TBTestNotice::kConnFailed;
constexpr uint32_t kConnected = SE_TBTestNotice::kConnected;

// The lookup's reply of a device that is not connected to the relay.
const std::string kOfflineReply = R"({"status":404,"json":{"error":{"code":"0x1064","description":"not connected"}}})";

// One WAN connect over a lookup: the modes the lookup lists, the relay's reply (empty: the relay fake in
// front of the simulator) and the port TCP goes to; the outcome, with the winning connection type or the
// failure's code, and the modes tried. In parallel mode also the relay requests made and the time from the
// connect to the outcome.
struct ConnectCase {
  const char* name;
  std::string modes;
  std::string relay;
  int tcpPort;
  uint32_t outcome;
  int32_t winnerOrCode;
  Rows tried;
  int relayRequests = 0;
  int64_t minMs = 0, maxMs = 0;
};

// Serial mode: the configuration has no "wan-parallel-connection".
class CPSTest : public CPSFixture {
 protected:
  void SetUp() override {
    CPSFixture::SetUp();
    if (HasFatalFailure()) return;
    NewSelector();
  }

  // Waits for the outcome and checks that it is the only one the connect reports.
  Notice OnlyOutcome() {
    Notice n = Outcome();
    Settle();
    EXPECT_EQ(m_control->Count(kFailed) + m_control->Count(kConnected), 1u) << "one outcome per connect";
    return n;
  }
  // Waits (bounded) until the lookup state reaches want.
  bool WaitLookup(uint32_t want) {
    const auto end = std::chrono::steady_clock::now() + 40s;
    uint32_t state = 0;
    for (;;) {
      OnContext(m_context.Get(), [&] { state = m_cps->LookupState(); });
      if (state == want) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
  }
  // A fresh selector whose relay answers relay (the forwarder when empty), and its lookup of the modes
  // with TCP on tcpPort.
  void LookupCase(const std::string& relay, const std::string& modes, int tcpPort) {
    NewSelector();
    if (relay.empty())
      RelayToForwarder();
    else
      RelayReply(relay);
    ServeLookup(modes, tcpPort);
    Lookup();
  }
  int32_t Winner() {
    int32_t type = -1;
    OnContext(m_context.Get(), [&] { m_cps->SE_GetCurrConnType(type); });
    return type;
  }
};

TEST_F(CPSTest, DirectConnects) {
  const int closed = ClosedPort();
  const struct {
    const char* name;
    uint32_t flags;
    int port;
    bool finderId;
    const char* userModes;  // ignored by a direct connect
    uint32_t outcome;
    SE::SE_Result code;
    Rows modes;
  } cases[] = {
      {"device answers", SE_CPSFlag::Direct, m_sim.Port(), true, nullptr, kConnected, 0, {{1, 1, "1"}}},
      {"user modes are ignored", SE_CPSFlag::Direct, m_sim.Port(), true, "RELAY,TCP", kConnected, 0, {{1, 1, "1"}}},
      {"refused", SE_CPSFlag::Direct, closed, true, nullptr, kFailed, SE::SE_TB_CPS_ALL_FAILED, {{1, 1, "0x8007274d"}}},
      // A device known only by its address has no finder id: it is reached there all the same.
      {"no finder id", SE_CPSFlag::Direct, m_sim.Port(), false, nullptr, kConnected, 0, {{1, 1, "1"}}},
      {"no finder id, refused", SE_CPSFlag::Direct, closed, false, nullptr, kFailed, SE::SE_TB_CPS_ALL_FAILED,
       {{1, 1, "0x8007274d"}}},
      {"no path kind", 0, m_sim.Port(), true, nullptr, kFailed, SE::SE_TB_CPS_FAIL, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewSelector();
    _tsCPSConnParams p = Params(c.flags, c.port, c.finderId);
    if (c.userModes) {
      p.m_userList = 1;
      p.m_userModes = CSE_UAL_Desc16(c.userModes);
    }
    Connect(p);
    Notice n = OnlyOutcome();
    EXPECT_EQ(n.id, c.outcome);
    EXPECT_EQ(n.role, SE_CPSRoleWord::Control);
    EXPECT_EQ(n.sender, static_cast<ISE_BaseEx*>(static_cast<ISE_TBCPS*>(m_cps.Get())));
    if (c.outcome == kFailed) {
      EXPECT_EQ(n.operation, SE::SE_TBOp::kConnect);
      EXPECT_EQ(n.code, c.code);
      EXPECT_EQ(Winner(), SE_CONN_NONE);
    } else {
      ASSERT_TRUE(n.connection);
      EXPECT_EQ(Winner(), SE_CONN_TCP);
      EXPECT_EQ(Send(n.connection.Get(), Ident("Control")), SE::SE_TB_OK);
    }
    EXPECT_EQ(Modes(), c.modes);
    EXPECT_EQ(m_control->Count(SE_TBTestNotice::kPathSelector), 0u) << "a direct path announces no modes";
  }
  EXPECT_TRUE(SimSaw(R"({"what":"ident","role":"control"})", 3));
}

// A control listener that may have an owner side (interface 122): the selector binds the winning connection
// to it, which then gets the connection's outcomes as typed calls, noted as numbered records in its own log
// (SE_TBTest::ConnNotices), and hands the path's back to the selector.
class OwningListener final : public ISE_TBPathListener, public ISE_TBConnListener {
 public:
  OwningListener(bool owns, ISE_TBCPS* selector) : m_owns(owns), m_selector(selector) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    if (!out || id != SE_IID::TBConnListener || !m_owns) return SE::SE_TB_FAIL;
    AddRef();
    *out = static_cast<ISE_TBConnListener*>(this);
    return SE::SE_TB_OK;
  }
  void OnPathFailed(ISE_TBCPS* s, ISE_SMError* e) override { notices->OnPathFailed(s, e); }
  void OnPathConnected(ISE_TBCPS* s, ISE_TB_Conn* c) override { notices->OnPathConnected(s, c); }
  void OnPathClosed(ISE_TBCPS* s, ISE_SMError* e) override { notices->OnPathClosed(s, e); }
  void OnPathSelecting(ISE_TBCPS* s) override { notices->OnPathSelecting(s); }
  void OnConnFailed(ISE_TB_Conn* c, ISE_SMError* e) override { m_selector->OnConnFailed(c, e); }
  void OnConnected(ISE_TB_Conn* c) override { m_selector->OnConnected(c); }
  void OnConnClosed(ISE_TB_Conn* c, ISE_SMError* e) override { m_selector->OnConnClosed(c, e); }
  void OnConnBytes(ISE_TB_Conn* c, ISE_SMData* d, uint32_t n) override { m_own->OnConnBytes(c, d, n); }
  void OnConnPeerClosed(ISE_TB_Conn* c, ISE_SMError* e) override {
    pathType = m_selector->SE_GetConnPathType(c);
    m_own->OnConnPeerClosed(c, e);
  }
  void OnConnRecvTimedOut(ISE_TB_Conn* c, ISE_SMError* e) override { m_own->OnConnRecvTimedOut(c, e); }

  SE_Ref<NoticeLog> notices{new NoticeLog()};  // what the selector sends
  SE_Ref<NoticeLog> owned{new NoticeLog()};    // what the connection reports to its owner
  std::atomic<int32_t> pathType{-1};

 private:
  // The owner's outcomes as records in owned.
  const SE_Ref<SE_TBTest::ConnNotices> m_own{new SE_TBTest::ConnNotices(owned.Get())};
  const bool m_owns;
  ISE_TBCPS* m_selector;  // borrowed: the test's selector outlives the listener's use of it
};

// The selector hands a winning control connection to its listener's owner side before it tells the listener
// it is connected: the owner then hears the connection itself (bytes, a TCP peer close with the path's type)
// and the close it hands back still reaches the listener as a closed notice. A listener without an owner side
// leaves the connection with its attempt, which keeps the outcomes of the path and nothing else.
TEST_F(CPSTest, AWinningConnectionGoesToItsListenersOwnerSide) {
  for (bool owns : {true, false}) {
    SCOPED_TRACE(owns ? "an owner side" : "no owner side");
    NewSelector();
    SE_Ref<OwningListener> listener(new OwningListener(owns, m_cps.Get()));
    const _tsCPSConnParams p = Params(SE_CPSFlag::Direct, m_sim.Port(), false);
    OnContext(m_context.Get(), [&] {
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(m_cps->SE_Connect(0, &p, listener.Get()));
      EXPECT_FALSE(e);
    });
    Notice n;
    ASSERT_TRUE(listener->notices->Wait(SE_TBTestNotice::kConnected, n));
    ASSERT_TRUE(n.connection);
    EXPECT_EQ(Send(n.connection.Get(), Ident("Control")), SE::SE_TB_OK);
    EXPECT_TRUE(SimSaw(R"({"what":"ident","role":"control"})", owns ? 1 : 2));
    SE_Ref<ISE_SMData> buffer;
    ISE_SMData::SE_SMNewData(buffer.Out());
    ASSERT_NE(buffer->SE_Alloc(64), nullptr);
    buffer->SE_SetPosition(0);
    OnContext(m_context.Get(), [&] { n.connection->SE_RecvData(buffer.Get(), 1); });
    ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"fault","kind":"disconnect"})")));
    if (owns) {
      Notice closed;
      ASSERT_TRUE(listener->owned->Wait(SE_TBTestNotice::kPeerClosed, closed));
      EXPECT_EQ(closed.sender, static_cast<ISE_BaseEx*>(n.connection.Get()));
      EXPECT_EQ(listener->pathType.load(), SE_CONN_TCP);
    } else {
      EXPECT_TRUE(SimSaw(R"({"what":"disconnect"})", 2));
      Settle();
      EXPECT_EQ(listener->owned->All().size(), 0u);
    }
    OnContext(m_context.Get(), [&] { EXPECT_EQ(m_cps->SE_Close(SE_CPSRoleArg::Control, nullptr), SE::SE_TB_OK); });
    Notice closed;
    ASSERT_TRUE(listener->notices->Wait(SE_TBTestNotice::kConnClosed, closed));
    EXPECT_EQ(closed.sender, static_cast<ISE_BaseEx*>(static_cast<ISE_TBCPS*>(m_cps.Get())));
    EXPECT_EQ(listener->notices->Count(SE_TBTestNotice::kPeerClosed), 0u);
    EXPECT_EQ(listener->notices->Count(SE_TBTestNotice::kBytesReceived), 0u);
    OnContext(m_context.Get(), [&] { m_cps->UnInitialize(); });
    // The logs hold the connection, which holds its owner: they let it go.
    listener->notices->Clear();
    listener->owned->Clear();
  }
}

TEST_F(CPSTest, LanConnects) {
  RelayToForwarder();
  const struct {
    const char* name;
    const char* userModes;
    int16_t udpPort;
    uint8_t bit5, bit4;
    int32_t winner;
    Rows modes;
    int32_t tcpPriority;  // of the one TCP mode made for the device (-1: none made)
  } cases[] = {
      {"one TCP mode", nullptr, 0, 0, 0, SE_CONN_TCP, {{1, 1, "1"}}, 1},
      {"UDP port and capability bit 5", nullptr, 5004, 1, 0, SE_CONN_TCP, {{1, 1, "1"}}, 2},
      {"bit 4 keeps priority 1", nullptr, 5004, 1, 1, SE_CONN_TCP, {{1, 1, "1"}}, 1},
      {"the user's RELAY, TCP: relay first", "RELAY,TCP", 0, 0, 0, SE_CONN_RELAY, {{4, 1, "1"}, {1, 0, "0"}}, -1},
      {"the user's SNATT, tcp", "SNATT,tcp", 0, 0, 0, SE_CONN_TCP, {{1, 1, "1"}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewSelector();
    _tsCPSConnParams p = Params(SE_CPSFlag::Lan, m_sim.Port());
    p.m_deviceUdpPort = c.udpPort;
    p.m_capBit5 = c.bit5;
    p.m_capBit4 = c.bit4;
    if (c.userModes) {
      p.m_userList = 1;
      p.m_userModes = CSE_UAL_Desc16(c.userModes);
    }
    Connect(p);
    Notice n = OnlyOutcome();
    ASSERT_EQ(n.id, kConnected) << n.code;
    EXPECT_EQ(Winner(), c.winner);
    EXPECT_EQ(Modes(), c.modes);
    EXPECT_EQ(m_control->Count(SE_TBTestNotice::kPathSelector), 1u);
    if (c.tcpPriority > 0) {
      OnContext(m_context.Get(), [&] {
        CSE_TBConnectionMode* m = nullptr;
        ASSERT_TRUE(m_cps->ActiveModes().GetConnectionMode(SE_CONN_TCP, &m));
        EXPECT_EQ(PropInt(m, SE_ConnModeProp::Priority), c.tcpPriority);
        EXPECT_EQ(PropInt(m, SE_ConnModeProp::Capability), SE_CONN_CAP_LOCAL);
        m->ReleaseRef();
      });
    }
  }
}

// Lookup records against the order in which the modes are tried and the connect's outcome (serial mode).
TEST_F(CPSTest, LookupRecordsDecideTheOrderOfAttempts) {
  const int closed = ClosedPort();
  const std::string& offline = kOfflineReply;
  const std::string html = R"({"status":502,"body":"<html>bad gateway</html>","content_type":"text/html"})";
  const std::string headThenReset = R"({"status":200,"json":{"pad":"xxxxxxxxxxxxxxxx"},"reset_after_body_bytes":4})";
  const ConnectCase cases[] = {
      {"relay first, then TCP", "[" + Mode(1, 4, 1) + "," + Mode(4, 4, 2) + "]", offline, m_sim.Port(), kConnected,
       SE_CONN_TCP, {{4, 1, "0x1064"}, {1, 2, "1"}}},
      {"relay wins, TCP never tried", "[" + Mode(1, 4, 1) + "," + Mode(4, 4, 2) + "]", "", m_sim.Port(), kConnected,
       SE_CONN_RELAY, {{4, 1, "1"}, {1, 0, "0"}}},
      {"both fail, the relay says the device is offline", "[" + Mode(1, 4, 1) + "," + Mode(4, 4, 2) + "]", offline,
       closed, kFailed, SE::SE_TB_CPS_OFFLINE, {{4, 1, "0x1064"}, {1, 2, "0x8007274d"}}},
      {"only relay: the fallback TCP mode is tried last", "[" + Mode(4, 4, 2) + "]", offline, m_sim.Port(), kConnected,
       SE_CONN_TCP, {{4, 1, "0x1064"}, {1, 5, "1"}}},
      {"a disabled TCP mode suppresses the fallback", "[" + Mode(1, 4, 0) + "," + Mode(4, 4, 1) + "]", offline,
       m_sim.Port(), kFailed, SE::SE_TB_CPS_OFFLINE, {{4, 1, "0x1064"}}},
      {"every mode disabled", "[" + Mode(1, 4, 0) + "," + Mode(4, 3, 0) + "]", offline, m_sim.Port(), kFailed,
       SE::SE_TB_CPS_NO_MODE, {}},
      {"TCP of capability 2 is removed; the fallback connects", "[" + Mode(1, 2, 1) + "]", offline, m_sim.Port(),
       kConnected, SE_CONN_TCP, {{1, 5, "1"}}},
      {"a mode of another kind is passed over", "[" + Mode(7, 4, 3) + "," + Mode(1, 3, 1) + "]", offline,
       m_sim.Port(), kConnected, SE_CONN_TCP, {{7, 1, "0x80030064"}, {1, 2, "1"}}},
      {"relay HTML and a refused device: every mode failed", "[" + Mode(1, 4, 1) + "," + Mode(4, 4, 2) + "]", html,
       closed, kFailed, SE::SE_TB_CPS_ALL_FAILED, {{4, 1, "0x100d"}, {1, 2, "0x8007274d"}}},
      {"a relay failure after a 200 head", "[" + Mode(4, 4, 2) + "]", headThenReset, closed, kFailed,
       SE::SE_TB_CPS_ALL_FAILED, {{4, 1, "0x0"}, {1, 5, "0x8007274d"}}},
      {"the relay's server refuses", "[" + Mode(4, 4, 2) + "]",
       R"({"status":200,"json":{"clientId":"c9","serverIp":"127.0.0.1","spPort":)" + std::to_string(closed) +
           R"(,"errorCode":"0"}})",
       m_sim.Port(), kConnected, SE_CONN_TCP, {{4, 1, "0x1003"}, {1, 5, "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LookupCase(c.relay, c.modes, c.tcpPort);
    Connect(Params(SE_CPSFlag::Wan, 1));
    Notice n = OnlyOutcome();
    EXPECT_EQ(n.id, c.outcome) << std::hex << n.code;
    if (c.outcome == kFailed) {
      EXPECT_EQ(n.operation, SE::SE_TBOp::kConnect);
      EXPECT_EQ(n.code, c.winnerOrCode);
    } else {
      EXPECT_EQ(Winner(), c.winnerOrCode);
      ASSERT_TRUE(n.connection);
      EXPECT_EQ(Send(n.connection.Get(), Ident("Control")), SE::SE_TB_OK);
      EXPECT_TRUE(SimSaw(R"({"what":"ident","role":"control"})"));
      OnContext(m_context.Get(), [&] { m_cps->SE_Close(SE_CPSRoleArg::Control, nullptr); });
    }
    EXPECT_EQ(Modes(), c.tried);
    EXPECT_EQ(m_control->Count(SE_TBTestNotice::kPathSelector), 1u);
    m_sim.Control(R"({"cmd":"clear_log"})");
  }
}

// The lookup's failures reach a WAN connect as {110, code}, whether the connect came before the lookup
// result or after it.
TEST_F(CPSTest, LookupFailuresEndTheWanConnect) {
  const std::string error404 = R"("status":404,"json":{"error":{"code":"404","description":"unknown"}})";
  const std::string error405 = R"("status":405,"json":{"error":{"code":"405","description":"not allowed"}})";
  const struct {
    const char* name;
    const char* mode;   // the fake's lookup mode, for a connect after the result
    std::string reply;  // the same reply as a route, held until the connect is made, for a connect before the result
    SE::SE_Result code;
  } cases[] = {
      {"404 head, then reset", "fail_404", error404 + R"(,"reset_after_body_bytes":8)", SE::SE_TB_CPS_LOOKUP_404},
      {"405 head, then reset", "fail_405", error405 + R"(,"reset_after_body_bytes":8)", SE::SE_TB_CPS_LOOKUP_405},
      {"complete 404 reply, no cached record", "reply_404", error404, SE::SE_TB_CPS_LOOKUP_FAIL},
      {"complete 405 reply, no cached record", "reply_405", error405, SE::SE_TB_CPS_LOOKUP_FAIL},
      {"reset before any byte", "reset", R"("action":"reset")", SE::SE_TB_CPS_LOOKUP_FAIL},
      {"not JSON", "notjson", R"("status":200,"body":"<html>not json</html>","content_type":"text/html")",
       SE::SE_TB_CPS_LOOKUP_FAIL},
  };
  int row = 0;
  for (const auto& c : cases) {
    for (bool connectFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (connectFirst ? ", connect before the result" : ", connect after it"));
      NewSelector();
      // A finder id of its own per row: no record of an earlier row is in the cache.
      char fid[33];
      snprintf(fid, sizeof fid, "%032x", 0x5000 + row++);
      if (connectFirst) {
        Control(R"({"cmd":"route","path":"/rest/v1/tavrabox/)" + std::string(fid) + R"(.json","reply":{"hold":")" +
                fid + R"(",)" + c.reply + "}}");
        Lookup(fid);
        Connect(Params(SE_CPSFlag::Wan, 1, true, fid));
        Settle();
        EXPECT_EQ(m_control->Count(kFailed), 0u) << "the connect waits for the lookup";
        Release(fid);
      } else {
        ServeLookup("[" + Mode(1, 4, 1) + "]", m_sim.Port(), c.mode, fid);
        Lookup(fid);
        ASSERT_TRUE(WaitLookup(CSE_TBCPS::SE_LOOKUP_FAILED));
        Connect(Params(SE_CPSFlag::Wan, 1, true, fid));
      }
      Notice n = OnlyOutcome();
      EXPECT_EQ(n.id, kFailed);
      EXPECT_EQ(n.operation, SE::SE_TBOp::kConnect);
      EXPECT_EQ(n.code, c.code) << std::hex << n.code;
      EXPECT_EQ(m_control->Count(SE_TBTestNotice::kPathSelector), 0u);
    }
  }
}

// The lookup result and the WAN connect meet in either order: the fake holds the record until the connect
// has been made and has settled, or the connect follows the result.
TEST_F(CPSTest, LookupAndWanConnectMeetInEitherOrder) {
  for (bool connectFirst : {true, false}) {
    SCOPED_TRACE(connectFirst ? "connect before the result" : "connect after it");
    NewSelector();
    const std::string hold = connectFirst ? "lookup-after-connect" : "";
    ServeLookup("[" + Mode(1, 4, 1) + "]", m_sim.Port(), "ok", kFid, "", hold);
    Lookup();
    if (connectFirst) {
      Connect(Params(SE_CPSFlag::Wan, 1));
      Settle();
      uint32_t phase = 0;
      OnContext(m_context.Get(), [&] { phase = m_cps->PathPhase(); });
      EXPECT_EQ(phase, CSE_TBCPS::SE_PHASE_WAN);
      EXPECT_EQ(m_control->Count(kConnected) + m_control->Count(kFailed), 0u) << "nothing before the lookup result";
      Release(hold);
    } else {
      ASSERT_TRUE(WaitLookup(CSE_TBCPS::SE_LOOKUP_DONE));
      Connect(Params(SE_CPSFlag::Wan, 1));
    }
    Notice n = OnlyOutcome();
    ASSERT_EQ(n.id, kConnected) << std::hex << n.code;
    EXPECT_EQ(Modes(), (Rows{{1, 1, "1"}}));
    // The record stays with the selector for the session.
    OnContext(m_context.Get(), [&] {
      SE_Ref<ISE_SMPropSet> record = SE_Ref<ISE_SMPropSet>::Adopt(m_cps->SE_GetLookupRecord());
      ASSERT_TRUE(record);
      EXPECT_EQ(PropInt(record.Get(), SE_SRSProp::DevicePort), m_sim.Port());
    });
  }
}

// The stream connection opens on the winning path; closing it leaves the control connection.
TEST_F(CPSTest, StreamConnectionFollowsTheWinner) {
  for (bool relay : {false, true}) {
    SCOPED_TRACE(relay ? "relay" : "TCP");
    NewSelector();
    RelayToForwarder();
    ServeLookup("[" + Mode(relay ? 4 : 1, 4, 2) + "," + Mode(relay ? 1 : 4, 4, 1) + "]", m_sim.Port());
    Lookup();
    Connect(Params(SE_CPSFlag::Wan, 1));
    Notice n = OnlyOutcome();
    ASSERT_EQ(n.id, kConnected);
    EXPECT_EQ(Winner(), relay ? SE_CONN_RELAY : SE_CONN_TCP);
    EXPECT_EQ(Send(n.connection.Get(), Ident("Control")), SE::SE_TB_OK);
    m_sim.Control(R"({"cmd":"clear_log"})");
    const int relayStarts = RequestCount("/relaymanager/");

    _tsCPSConnParams p = Params(SE_CPSFlag::Wan, 1);
    OnContext(m_context.Get(), [&] {
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(m_cps->SE_Connect(1, &p, m_stream.Get()));
      EXPECT_FALSE(e);
    });
    Notice s;
    ASSERT_TRUE(m_stream->Wait(kConnected, s));
    EXPECT_EQ(s.role, SE_CPSRoleWord::Stream);
    ASSERT_TRUE(s.connection);
    EXPECT_NE(s.connection.Get(), n.connection.Get());
    EXPECT_EQ(Send(s.connection.Get(), Ident("Stream")), SE::SE_TB_OK);
    EXPECT_TRUE(SimSaw(R"({"what":"ident","role":"stream"})"));
    EXPECT_EQ(RequestCount("/relaymanager/"), relayStarts) << "no second relay request";

    if (relay) {
      CSE_UAL_Desc8 id(""), address("");
      uint32_t port = 0;
      OnContext(m_context.Get(), [&] {
        EXPECT_EQ(m_cps->SE_GetRelayClientid(id), SE::SE_TB_OK);
        EXPECT_EQ(m_cps->SE_GetRelayIp(address, port), SE::SE_TB_OK);
        EXPECT_FALSE(m_cps->IsRISharedPortUsed());
        EXPECT_EQ(m_cps->SE_GetMaxBitRate(), 500u);
      });
      EXPECT_EQ(std::string(id.Data()), "c1");
      EXPECT_EQ(port, static_cast<uint32_t>(m_relay.Port()));
    }
    // Role 0 closes the stream connection only.
    OnContext(m_context.Get(), [&] { EXPECT_EQ(m_cps->SE_Close(SE_CPSRoleArg::Stream, nullptr), SE::SE_TB_OK); });
    Notice closed;
    ASSERT_TRUE(m_stream->Wait(SE_TBTestNotice::kConnClosed, closed));
    EXPECT_EQ(closed.role, SE_CPSRoleWord::Stream);
    Settle();
    EXPECT_EQ(m_control->Count(SE_TBTestNotice::kConnClosed), 0u);
  }
}

TEST_F(CPSTest, CallsWithoutAWinner) {
  _tsCPSConnParams p = Params(SE_CPSFlag::Direct, ClosedPort());
  Connect(p);
  ASSERT_EQ(OnlyOutcome().code, SE::SE_TB_CPS_ALL_FAILED);
  m_control->Clear();
  OnContext(m_context.Get(), [&] {
    SE_Ref<ISE_SMError> e;
    e.Attach(m_cps->SE_NextConnect());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_CPS_FAIL);
    e.Attach(m_cps->SE_Reconnect(1));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->SE_GetOperation(), SE::SE_TBOp::kConnect);
    EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_CPS_ARGS);
    e.Attach(m_cps->SE_Connect(0, nullptr, m_control.Get()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_CPS_ARGS);
    e.Attach(m_cps->SE_Connect(0, &p, nullptr));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_CPS_ARGS);
    EXPECT_EQ(m_cps->SE_Close(1, nullptr), SE::SE_TB_CPS_FAIL);
    CSE_UAL_Desc8 address("kept");
    uint32_t port = 7;
    EXPECT_EQ(m_cps->SE_GetRelayIp(address, port), SE::SE_TB_CPS_FAIL);
    EXPECT_EQ(m_cps->SE_GetRelayIp(address), SE::SE_TB_OK);
    EXPECT_EQ(std::string(address.Data()), "kept");
    EXPECT_EQ(m_cps->InitiateVornexRequest(nullptr), SE::SE_TB_CPS_FAIL);
    void* out = nullptr;
    EXPECT_EQ(m_cps->SE_GetOtherInterface(0, &out), SE::SE_TB_CPS_FAIL);
    // A stream connect without a winner fails to the control listener.
    e.Attach(m_cps->SE_Connect(1, &p, m_stream.Get()));
    EXPECT_FALSE(e);
  });
  Notice n;
  ASSERT_TRUE(m_control->Wait(kFailed, n));
  EXPECT_EQ(n.code, SE::SE_TB_CPS_FAIL);
  // Not initialised: every connect is refused at once.
  SE_Ref<ISE_TBCPS> fresh = SE_Ref<ISE_TBCPS>::Adopt(ISE_TBCPS::GetCPSObject());
  SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(fresh->SE_Connect(0, &p, m_control.Get()));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_CPS_ARGS);
}

// The selector's own steps are calls it queues to itself on the context, each at its turn: a LAN connect runs
// behind the work queued before SE_Connect and ahead of the work queued after it, and the path phase it
// queues comes behind that work too.
TEST_F(CPSTest, TheSelectorsStepsKeepTheirPlaceOnTheContext) {
  std::mutex lock;
  std::vector<std::string> seen;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> g(lock);
    seen.push_back(what);
  };
  m_control->SetAction([&](const Notice& n) {
    if (n.id == SE_TBTestNotice::kPathSelector) note("selecting");
  });
  SE_Ref<NoticeLog> bound(new NoticeLog());
  const _tsCPSConnParams p = Params(SE_CPSFlag::Lan, m_sim.Port());
  OnContext(m_context.Get(), [&] {
    EXPECT_EQ(m_context->SE_PostCall(bound.Get(), [&] { note("before"); }), SE::SE_TB_OK);
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(m_cps->SE_Connect(0, &p, m_control.Get()));
    EXPECT_FALSE(e);
    EXPECT_EQ(m_context->SE_PostCall(bound.Get(), [&] { note("after, phase " + std::to_string(m_cps->PathPhase())); }),
              SE::SE_TB_OK);
  });
  ASSERT_EQ(OnlyOutcome().id, kConnected);
  m_control->SetAction(nullptr);
  {
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(seen, (std::vector<std::string>{"before", "selecting", "after, phase 0"}));
  }
  uint32_t phase = 0;
  OnContext(m_context.Get(), [&] { phase = m_cps->PathPhase(); });
  EXPECT_EQ(phase, CSE_TBCPS::SE_PHASE_LAN);
}

// Steps queued on a context whose loop ends before their turn are dropped unrun: a connect, its queries and a
// lookup queued behind the quit neither run nor report, and hold nothing once the selector is uninitialised.
// After the loop's end the context refuses them: the connect answers {110, 0x80030065} at once and the lookup
// 0x80030064 (its state failed), and again nothing runs or is held.
TEST_F(CPSTest, StepsAreDroppedWithTheLoopsEndAndRefusedAfterIt) {
  for (bool ended : {false, true}) {
    SCOPED_TRACE(ended ? "after the loop's end" : "queued as the loop ends");
    SE_Ref<CSMExecContext> context = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
    ASSERT_TRUE(context);
    _tsCPSInitParams init = InitParams();
    init.m_context = context.Get();
    SE_Ref<CSE_TBCPS> cps = SE_Ref<CSE_TBCPS>::Adopt(static_cast<CSE_TBCPS*>(ISE_TBCPS::GetCPSObject()));
    ASSERT_TRUE(cps);
    ASSERT_EQ(cps->Initialize(init), SE::SE_TB_OK);
    cps->SE_SetLogInterface(m_analytics.Get());
    m_control->Clear();
    ServeLookup("[" + Mode(1, 4, 1) + "]", m_sim.Port());
    const int lookups = RequestCount("/rest/v1/tavrabox/");
    // A direct connect with a finder id queues the WAN-address query's run, the lookup query's run and the
    // connect; the lookup queues another query's run.
    const _tsCPSConnParams p = Params(SE_CPSFlag::Direct, m_sim.Port());
    SE_Ref<ISE_SMError> connect;
    SE::SE_Result lookup = 0;
    auto steps = [&] {
      connect.Attach(cps->SE_Connect(0, &p, m_control.Get()));
      lookup = cps->InitiateVornexRequest(m_fid.Get());
    };
    if (ended) {
      ASSERT_EQ(context->SE_Stop(0), SE::SE_SM_OK);
      steps();  // nothing runs on the context any more
    } else {
      SE_Ref<NoticeLog> bound(new NoticeLog());
      ASSERT_EQ(context->SE_PostCall(bound.Get(), [&] {
        context->SE_Stop(0);  // on its own thread: only queues the quit
        steps();
      }), SE::SE_SM_OK);
      ASSERT_EQ(context->SE_Stop(0), SE::SE_SM_OK);  // waits for the loop's end
    }
    if (ended) {
      ASSERT_TRUE(connect);
      EXPECT_EQ(connect->SE_GetOperation(), SE::SE_TBOp::kConnect);
      EXPECT_EQ(connect->SE_GetCode(), SE::SE_TB_CPS_ARGS);
      EXPECT_EQ(lookup, SE::SE_TB_CPS_FAIL);
      EXPECT_EQ(cps->LookupState(), CSE_TBCPS::SE_LOOKUP_FAILED);
    } else {
      EXPECT_FALSE(connect);
      EXPECT_EQ(lookup, SE::SE_TB_OK);
      EXPECT_EQ(cps->LookupState(), CSE_TBCPS::SE_LOOKUP_PENDING);
    }
    EXPECT_EQ(cps->PathPhase(), CSE_TBCPS::SE_PHASE_NONE);
    EXPECT_TRUE(m_control->All().empty()) << "no step ran";
    EXPECT_EQ(RequestCount("/rest/v1/tavrabox/"), lookups) << "no query ran";
    cps->UnInitialize();
    EXPECT_EQ(cps->SE_RefCount(), 1);
  }
}

// The relay stops when its control connection ends: once, whether the client closes it or the relay does.
TEST_F(CPSTest, RelayStopWhenTheRelayConnectionEnds) {
  for (bool relayDrops : {false, true}) {
    SCOPED_TRACE(relayDrops ? "the relay drops the connection" : "the client closes");
    NewSelector();
    RelayToForwarder();
    ServeLookup("[" + Mode(4, 4, 2) + "]", m_sim.Port());
    Lookup();
    Connect(Params(SE_CPSFlag::Wan, 1));
    Notice n = OnlyOutcome();
    ASSERT_EQ(n.id, kConnected);
    ASSERT_EQ(Winner(), SE_CONN_RELAY);
    EXPECT_EQ(Send(n.connection.Get(), Ident("Control")), SE::SE_TB_OK);
    // This round's own text has come through the relay (the simulator's log still holds the first
    // round's): only then does the relay hold the connection that it is told to drop.
    ASSERT_TRUE(SimSaw(R"({"what":"ident","role":"control"})", relayDrops ? 2 : 1));
    const int stops = RequestCount("/sms/rest/v1/relayrequest/clientid/");
    m_control->Clear();
    if (relayDrops) {
      // The session answers a failure of its control connection by closing it through the selector.
      m_control->SetAction([&](const Notice& got) {
        if (got.id == kFailed) m_cps->SE_Close(SE_CPSRoleArg::Control, nullptr);
      });
      // The session always has a header read outstanding; that read sees the relay go.
      SE_Ref<ISE_SMData> header;
      ISE_SMData::SE_SMNewData(header.Out());
      ASSERT_NE(header->SE_Alloc(32), nullptr);
      header->SE_SetPosition(0);
      OnContext(m_context.Get(), [&] { n.connection->SE_RecvData(header.Get(), 32); });
      ASSERT_TRUE(SE_Test::ReplyOk(m_relay.Control(R"({"cmd":"drop"})")));
      Notice failed;
      ASSERT_TRUE(m_control->Wait(kFailed, failed));
      EXPECT_EQ(failed.operation, SE::SE_TBOp::kReceive);
      EXPECT_EQ(failed.code, SE::SE_TB_CONN_LOST);
      EXPECT_EQ(m_control->Count(SE_TBTestNotice::kPeerClosed), 0u) << "a relay's close is a failure, not a peer close";
    } else {
      OnContext(m_context.Get(), [&] { m_cps->SE_Close(SE_CPSRoleArg::Control, nullptr); });
    }
    Notice closed;
    ASSERT_TRUE(m_control->Wait(SE_TBTestNotice::kConnClosed, closed));
    m_control->SetAction(nullptr);
    ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd":"wait_requests","count":)" + std::to_string(stops + 1) +
                                                R"(,"path":"/sms/rest/v1/relayrequest/clientid/c1/","timeout_ms":20000})")));
    OnContext(m_context.Get(), [&] { m_cps->SE_Close(SE_CPSRoleArg::Control, nullptr); });
    Settle();
    EXPECT_EQ(RequestCount("/sms/rest/v1/relayrequest/clientid/"), stops + 1);
    EXPECT_EQ(m_control->Count(SE_TBTestNotice::kConnClosed), 1u);
  }
}

// Connects in a row on one selector against the device simulator, each with exactly one outcome from the
// selector: a refused port fails each connect once; a device that answers connects each once, and a close
// right after it, made inside the connected notice or as the next call on the context, is reported once,
// after the connected notice, with nothing after it.
TEST_F(CPSTest, EveryConnectHasOneOutcomeAndACloseRightAfterItIsReportedOnce) {
  constexpr uint32_t kClosed = SE_TBTestNotice::kConnClosed;
  struct Case {
    const char* name;
    bool refused;
    bool closeInside;  // the close is made inside the connected notice
  };
  const Case cases[] = {
      {"refused", true, false},
      {"closed inside the connected notice", false, true},
      {"closed as the next call on the context", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSelector();
    const auto* selector = static_cast<ISE_BaseEx*>(static_cast<ISE_TBCPS*>(m_cps.Get()));
    const int port = c.refused ? ClosedPort() : m_sim.Port();
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(round);
      m_control->Clear();
      if (c.closeInside)
        m_control->SetAction([&](const Notice& got) {
          if (got.id == kConnected) EXPECT_EQ(m_cps->SE_Close(SE_CPSRoleArg::Control, nullptr), SE::SE_TB_OK);
        });
      Connect(Params(SE_CPSFlag::Direct, port));
      Notice n = Outcome();
      if (c.refused) {
        EXPECT_EQ(n.id, kFailed);
      } else {
        ASSERT_EQ(n.id, kConnected);
        if (!c.closeInside)
          OnContext(m_context.Get(),
                    [&] { EXPECT_EQ(m_cps->SE_Close(SE_CPSRoleArg::Control, nullptr), SE::SE_TB_OK); });
        Notice closed;
        ASSERT_TRUE(m_control->Wait(kClosed, closed));
      }
      Settle();
      m_control->SetAction(nullptr);
      std::vector<uint32_t> ids;
      for (const Notice& x : m_control->All()) {
        if (x.id != kFailed && x.id != kConnected && x.id != kClosed) continue;
        ids.push_back(x.id);
        EXPECT_EQ(x.sender, selector);
      }
      const std::vector<uint32_t> want =
          c.refused ? std::vector<uint32_t>{kFailed} : std::vector<uint32_t>{kConnected, kClosed};
      EXPECT_EQ(ids, want);
    }
  }
}

// A listener re-bound between outcomes: a new control connect with another listener takes every notice from
// then on and the first hears nothing more, not even the close of the connection that the new connect let go;
// a second stream connect does the same for the stream listener; the closes reach the listeners bound then.
TEST_F(CPSTest, ANoticeGoesToTheListenerBoundWhenItIsMade) {
  constexpr uint32_t kClosed = SE_TBTestNotice::kConnClosed;
  SE_Ref<NoticeLog> first(new NoticeLog()), second(new NoticeLog());
  SE_Ref<NoticeLog> firstStream(new NoticeLog(SE_CPSRoleWord::Stream));
  SE_Ref<NoticeLog> secondStream(new NoticeLog(SE_CPSRoleWord::Stream));
  const _tsCPSConnParams p = Params(SE_CPSFlag::Direct, m_sim.Port());
  auto connect = [&](uint8_t stream, NoticeLog* listener) {
    OnContext(m_context.Get(), [&] {
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(m_cps->SE_Connect(stream, &p, listener));
      EXPECT_FALSE(e);
    });
    Notice n;
    EXPECT_TRUE(listener->WaitAny({kFailed, kConnected}, n));
    return n;
  };
  const Notice one = connect(0, first.Get());
  ASSERT_EQ(one.id, kConnected);
  const Notice two = connect(0, second.Get());
  ASSERT_EQ(two.id, kConnected);
  EXPECT_NE(one.connection.Get(), two.connection.Get());
  const Notice s1 = connect(1, firstStream.Get());
  ASSERT_EQ(s1.id, kConnected);
  const Notice s2 = connect(1, secondStream.Get());
  ASSERT_EQ(s2.id, kConnected);
  EXPECT_NE(s1.connection.Get(), s2.connection.Get());
  OnContext(m_context.Get(), [&] { EXPECT_EQ(m_cps->SE_Close(SE_CPSRoleArg::Stream, nullptr), SE::SE_TB_OK); });
  Notice closed;
  ASSERT_TRUE(secondStream->Wait(kClosed, closed));
  OnContext(m_context.Get(), [&] { EXPECT_EQ(m_cps->SE_Close(SE_CPSRoleArg::Control, nullptr), SE::SE_TB_OK); });
  ASSERT_TRUE(second->Wait(kClosed, closed));
  Settle();
  EXPECT_EQ(first->All().size(), 1u) << "only its own connected notice";
  EXPECT_EQ(firstStream->All().size(), 1u) << "only its own connected notice";
  for (NoticeLog* later : {second.Get(), secondStream.Get()}) {
    EXPECT_EQ(later->Count(kConnected), 1u);
    EXPECT_EQ(later->Count(kClosed), 1u);
    EXPECT_EQ(later->Count(kFailed), 0u);
  }
  EXPECT_EQ(m_control->All().size(), 0u);
}

TEST_F(CPSTest, ProductNames) {
  const struct {
    int32_t product;
    uint16_t region;
    const char* name;
  } cases[] = {
      {0, 0, "tavrabox_alder"},          {1, 8, "tavrabox_birch_uk"},       {1, 0, "tavrabox_birch_us"},
      {7, 0x80, "tavrabox_linden_uk"},   {7, 0x7f, "tavrabox_linden_us"},   {8, 16, "tavrabox_birchhd_uk"},
      {8, 0, "tavrabox_birchhd_us"},     {19, 0, "tavrabox_tbsdk_pecan913"}, {-1, 0, ""},
      {0x19, 0, "tavrabox_test_25"},     {0x20, 0, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    CSE_UAL_Desc8 name = CSE_TBCPS::AnalyticsProductName(Config(), c.product, c.region);
    EXPECT_EQ(std::string(name.Data() ? name.Data() : ""), c.name);
  }
}

// ---- analytics ----

class CPSAnalyticsTest : public CPSTest {
 protected:
  // Sends records until one holds field (fields of these loggers are repeated in every record); the
  // records as one text.
  std::string SendRecordsUntil(const std::string& field) {
    std::string records;
    for (int i = 0; i < 50; ++i) {
      records = SendRecords();
      if (Has(records, field)) break;
      std::this_thread::sleep_for(100ms);
    }
    return records;
  }
  // The records of the start and stop loggers, sent now, as one text.
  std::string SendRecords() {
    for (uint32_t bit : {1u, 2u})
      m_analytics->LogStats("table_name", CSE_SMValue(CSE_UAL_Desc8("t")), bit, ISE_LogAnalytics::SE_FIELD_STATIC);
    const int before = RequestCount("/analytics");
    EXPECT_TRUE(SE::SE_Succeeded(m_analytics->SE_SendData(3, 0, nullptr)));
    EXPECT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd":"wait_requests","count":)" + std::to_string(before + 2) +
                                                R"(,"path":"/analytics","timeout_ms":20000})")));
    return Requests("/analytics");
  }
  static bool Has(const std::string& records, const std::string& field) {
    return records.find(field + "&") != std::string::npos;
  }
};

// A LAN connect whose lookup record offered a relay: the relay fields say it was not needed.
TEST_F(CPSAnalyticsTest, LanConnectThatSawARelayMode) {
  ServeLookup("[" + Mode(1, 3, 1) + "," + Mode(4, 4, 2) + "]", m_sim.Port(), "ok", kFid,
              R"({"productSignature":"8","hardwareVersion":"16","firmwareVersion":"1.3.80","deviceLANAddress":"192.168.1.20","deviceAddress":"198.51.100.30"})");
  Lookup();
  ASSERT_TRUE(WaitLookup(CSE_TBCPS::SE_LOOKUP_DONE));
  Connect(Params(SE_CPSFlag::Lan, m_sim.Port()));
  Notice n = OnlyOutcome();
  ASSERT_EQ(n.id, kConnected);
  OnContext(m_context.Get(), [&] { m_cps->LogCPSStats(SE::SE_TB_OK); });
  // The client's WAN address comes when the address echo has answered.
  const std::string records = SendRecordsUntil("client_wan_ip=203.0.113.5");
  const std::string port = std::to_string(m_sim.Port());
  for (const std::string& field :
       {std::string("wan_lan=lan"), std::string("relay_seq_number=0"), std::string("relay_conn_time=0.000"),
        std::string("relay_conn_status=0"), std::string("tcp_seq_number=1"), std::string("tcp_conn_status=1"),
        std::string("tcp_caps=3"), std::string("relay_caps=4"), std::string("tb_product_signature=8"),
        std::string("tb_product_name=tavrabox_birchhd_uk"), std::string("tb_fw_version=1.3.80"),
        std::string("tb_lan_ip=192.168.1.20"), std::string("tb_wan_ip=198.51.100.30"),
        std::string("client_wan_ip=203.0.113.5"), std::string("client_lan_ip=127.0.0.1"),
        "client_connected_to_port=" + port, std::string("conn_type=TCP")}) {
    SCOPED_TRACE(field);
    EXPECT_TRUE(Has(records, field)) << records;
  }
  EXPECT_NE(records.find("last_vornex_reg="), std::string::npos);
  EXPECT_NE(records.find("tcp_conn_time="), std::string::npos);
}

// A connect that failed after its TCP attempt connected reports the failure as that mode's status; a
// direct connect to a private address counts as "lan".
TEST_F(CPSAnalyticsTest, DirectConnectThatFailedLater) {
  _tsCPSConnParams p = Params(SE_CPSFlag::Direct, m_sim.Port());
  Connect(p);
  ASSERT_EQ(OnlyOutcome().id, kConnected);
  OnContext(m_context.Get(), [&] { m_cps->LogCPSStats(SE::SE_TB_TIMED_OUT); });
  std::string records = SendRecords();
  EXPECT_TRUE(Has(records, "tcp_conn_status=0x80030011")) << records;
  EXPECT_TRUE(Has(records, "wan_lan=wan")) << records;
  EXPECT_TRUE(Has(records, "tcp_caps=4")) << records;

  // A private address. The device proxy is set to a text that is no address, so the attempt fails before
  // it opens a socket and nothing is sent there.
  ASSERT_EQ(m_tbil->SE_SetProperty(104, CSE_SMValue(CSE_UAL_Desc16("not-an-address"))), SE::SE_TB_OK);
  NewSelector();
  p = Params(SE_CPSFlag::Direct, 1, false);
  p.m_deviceAddress = CSE_UAL_Desc16("192.168.7.7");
  Connect(p);
  EXPECT_EQ(OnlyOutcome().id, kFailed);
  records = SendRecordsUntil("wan_lan=lan");
  EXPECT_TRUE(Has(records, "wan_lan=lan")) << records;
  m_tbil->SE_SetProperty(104, CSE_SMValue(CSE_UAL_Desc16("")));
}

// ---- parallel mode ----

// "wan-parallel-connection" 1: every mode starts at once, the later ones after their configured delay.
class CPSParallelTest : public CPSTest {
 protected:
  CPSParallelTest() {
    m_resources = {{"wan-parallel-connection", "1"}, {"relay-parallel-conn-delay", "2"},
                   {"tcp-parallel-conn-delay", "30"}};
  }
  // The relay's configured start delay, and the step in which the manual clock moves towards it.
  static constexpr std::chrono::milliseconds kRelayDelay{2000};
  static constexpr std::chrono::milliseconds kClockStep{50};
};

TEST_F(CPSParallelTest, ModesStartTogetherAndTheFirstConnectionWins) {
  const int closed = ClosedPort();
  const std::string& offline = kOfflineReply;
  const ConnectCase cases[] = {
      // TCP first and at once; the relay would start after its 2 s and is cancelled before.
      {"TCP wins, the relay is cancelled", "[" + Mode(1, 4, 2) + "," + Mode(4, 4, 1) + "]", "", m_sim.Port(),
       kConnected, SE_CONN_TCP, {{1, 1, "1"}, {4, 2, "0xFFFF"}}, 0, 0, 1900},
      // TCP fails at once and reports nothing; the relay starts 2 s later and wins.
      {"a failure while another attempt runs reports nothing", "[" + Mode(1, 4, 2) + "," + Mode(4, 4, 1) + "]", "",
       closed, kConnected, SE_CONN_RELAY, {{1, 1, "0x8007274d"}, {4, 2, "1"}}, 1, 1900, 20000},
      {"both fail: offline", "[" + Mode(1, 4, 2) + "," + Mode(4, 4, 1) + "]", offline, closed, kFailed,
       SE::SE_TB_CPS_OFFLINE, {{1, 1, "0x8007274d"}, {4, 2, "0x1064"}}, 1, 1900, 20000},
      // The relay first and at once; TCP waits its 30 s and is cancelled when the relay wins.
      {"relay wins, the waiting TCP attempt is cancelled", "[" + Mode(4, 4, 2) + "," + Mode(1, 4, 1) + "]", "",
       m_sim.Port(), kConnected, SE_CONN_RELAY, {{4, 1, "1"}, {1, 2, "0xFFFF"}}, 1, 0, 20000},
      {"no mode at all", "[" + Mode(4, 4, 0) + "," + Mode(1, 4, 0) + "]", "", m_sim.Port(), kFailed,
       SE::SE_TB_CPS_NO_MODE, {}, 0, 0, 20000},
  };
  // The start delays run on the manual clock. It stands still while the modes that start at once run; a
  // row whose outcome needs the delayed relay (a minimum time) moves it once the mode tried first has ended.
  SE_OSAL::SE_ManualClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LookupCase(c.relay, c.modes, c.tcpPort);
    ASSERT_TRUE(WaitLookup(CSE_TBCPS::SE_LOOKUP_DONE));
    const int relayBefore = RequestCount("/relaymanager/");
    const auto start = SE_OSAL::SE_Clock::Now();
    Connect(Params(SE_CPSFlag::Wan, 1));
    if (c.minMs > 0) {
      ASSERT_FALSE(c.tried.empty());
      const auto end = std::chrono::steady_clock::now() + 40s;
      Rows modes;
      // A mode's status reads "0" until its attempt has ended.
      const auto ended = [](const Rows& m) { return !m.empty() && m.front().order != 0 && m.front().status != "0"; };
      while (!ended(modes = Modes())) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the mode tried first never ended";
        std::this_thread::sleep_for(10ms);
      }
      EXPECT_EQ(modes.front(), c.tried.front());
      Settle();
      EXPECT_EQ(m_control->Count(kFailed) + m_control->Count(kConnected), 0u) << "an outcome before the relay's delay";
      // With the mode tried first ended, the selector waits for engine timers alone: the clock moves
      // straight to the next one due within the relay's delay. Then it moves in small steps until the delayed
      // relay's request has reached the fake, and stands still while the relay runs: the outcome's time is
      // the engine time at which the relay started, give or take a step.
      if (const auto due = SE_OSAL::SE_TimerClock::NextDue(); due <= start + kRelayDelay)
        clock.Advance(std::chrono::ceil<std::chrono::milliseconds>(due - SE_OSAL::SE_Clock::Now()));
      ASSERT_TRUE(clock.AdvanceUntil([&] { return RequestCount("/relaymanager/") > relayBefore; }, kClockStep,
                                     10 * kRelayDelay));
    }
    Notice n = OnlyOutcome();
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(n.at - start).count();
    EXPECT_EQ(n.id, c.outcome) << std::hex << n.code;
    if (c.outcome == kFailed)
      EXPECT_EQ(n.code, c.winnerOrCode);
    else
      EXPECT_EQ(Winner(), c.winnerOrCode);
    EXPECT_GE(ms, c.minMs);
    EXPECT_LE(ms, c.maxMs);
    EXPECT_EQ(Modes(), c.tried);
    EXPECT_EQ(RequestCount("/relaymanager/") - relayBefore, c.relayRequests);
  }
}

// Both modes at about the same moment: the relay first with its reply held, TCP after its 1 s delay (on
// the manual clock), and the relay's reply let go as TCP starts.
class CPSParallelRaceTest : public CPSTest {
 protected:
  CPSParallelRaceTest() { m_resources = {{"wan-parallel-connection", "1"}, {"tcp-parallel-conn-delay", "1"}}; }
};

// Two attempts that may both get through: one is reported, the other's connection does not stay.
TEST_F(CPSParallelRaceTest, OneWinnerIsReportedAndTheOtherConnectionCloses) {
  Control(R"({"cmd":"relay_set","reply":{"status":200,"hold":"relay-late","json":{"clientId":"c1","serverIp":"127.0.0.1","spPort":)" +
          std::to_string(m_relay.Port()) + R"(,"errorCode":"0"}}})");
  ServeLookup("[" + Mode(4, 4, 2) + "," + Mode(1, 4, 1) + "]", m_sim.Port());
  SE_OSAL::SE_ManualClock clock;
  Lookup();
  Connect(Params(SE_CPSFlag::Wan, 1));
  ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(
      R"({"cmd":"wait_requests","count":1,"path":"/relaymanager/","timeout_ms":20000})")));
  Settle();
  EXPECT_EQ(m_control->Count(kFailed) + m_control->Count(kConnected), 0u) << "an outcome while the relay waits";
  clock.Advance(1000ms);
  Release("relay-late");
  Notice n = OnlyOutcome();
  ASSERT_EQ(n.id, kConnected);
  EXPECT_EQ(Send(n.connection.Get(), Ident("Control")), SE::SE_TB_OK);
  EXPECT_TRUE(SimSaw(R"({"what":"ident","role":"control"})"));
  // Whatever else reached the simulator was closed before it named itself.
  std::string log = m_sim.Control(R"({"cmd":"log","match":{"what":"connect"}})");
  size_t connects = 0;
  for (size_t at = log.find("\"connect\""); at != std::string::npos; at = log.find("\"connect\"", at + 1)) ++connects;
  if (connects > 1) {
    EXPECT_TRUE(SimSaw(R"({"what":"disconnect","before_ident":true})", static_cast<int>(connects) - 1));
  }
  Settle();
  EXPECT_EQ(m_control->Count(kConnected), 1u);
}

// "wan-parallel-connection" 2 is not parallel: a failed attempt is followed by the next mode.
class CPSSerialByConfigTest : public CPSTest {
 protected:
  CPSSerialByConfigTest() { m_resources = {{"wan-parallel-connection", "2"}, {"tcp-parallel-conn-delay", "30"}}; }
};

TEST_F(CPSSerialByConfigTest, FailedAttemptIsFollowedByTheNextMode) {
  RelayReply(R"({"status":404,"json":{"error":{"code":"0x0001","description":"not connected"}}})");
  ServeLookup("[" + Mode(4, 4, 2) + "," + Mode(1, 4, 1) + "]", m_sim.Port());
  Lookup();
  const auto start = SE_OSAL::SE_Clock::Now();
  Connect(Params(SE_CPSFlag::Wan, 1));
  Notice n = OnlyOutcome();
  ASSERT_EQ(n.id, kConnected);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(n.at - start).count(), 20000) << "no delay";
  EXPECT_EQ(Modes(), (Rows{{4, 1, "0x0001"}, {1, 2, "1"}}));
}

// The lookup service out of reach: by name with name resolution off, or at a port nobody listens on.
class CPSLookupUnreachableTest : public CPSTest, public ::testing::WithParamInterface<bool> {
 protected:
  CPSLookupUnreachableTest() {
    const std::string host = GetParam() ? "http://lookup.example.test" : "http://127.0.0.1:" + std::to_string(ClosedPort());
    m_resources = {{"tavrabox-connection-properties", host + "/rest/v1/tavrabox/{finderId}.json"}};
  }
  void SetUp() override {
    CPSTest::SetUp();
    SE_HTTP::ISE_HttpManager::SE_SetHttpHostResolutionStatus(SE::CSE_EngineContext::Default().HttpManagerSlot(), 0);
  }
  void TearDown() override {
    SE_HTTP::ISE_HttpManager::SE_SetHttpHostResolutionStatus(SE::CSE_EngineContext::Default().HttpManagerSlot(), 1);
    CPSTest::TearDown();
  }
};

TEST_P(CPSLookupUnreachableTest, MapsTheHttpLayersFailure) {
  Lookup();
  Connect(Params(SE_CPSFlag::Wan, 1));
  Notice n = OnlyOutcome();
  EXPECT_EQ(n.id, kFailed);
  EXPECT_EQ(n.code, GetParam() ? SE::SE_TB_CPS_LOOKUP_HOST : SE::SE_TB_CPS_LOOKUP_CONNECT) << std::hex << n.code;
}

INSTANTIATE_TEST_SUITE_P(ByNameOrClosedPort, CPSLookupUnreachableTest, ::testing::Bool());

}  // namespace
}  // namespace SE_CPSTest
