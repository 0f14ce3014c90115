// TCP connections through the HTTP CONNECT proxy fake (tests/fakes/connectproxy.py) to a target on
// 127.0.0.1: which proxy replies open the tunnel, and what the connection reads afterwards.
#include <gtest/gtest.h>

#include <string>

#include "NAL/NALResults.h"
#include "NAL/NetMgr.h"
#include "NAL/NetMgrImpl.h"
#include "NalTestUtil.h"
#include "PeerProcess.h"

using namespace SE_NAL;
using namespace SE_NalTest;

namespace {

// Drives TCP connections through a scripted proxy process and checks both what the proxy was asked
// and what OnConnect reports. Typically a test scripts the proxy through Control, connects, waits
// in the recorder for the result, and reads back the CONNECT request. Where the tunnel's bytes are
// checked, its far end is accepted from m_target, a plain socket. Connections and descriptors are
// collected in the fixture and closed by TearDown, which also runs after a failed ASSERT leaves a
// test early.
class ProxyTunnelTest : public ::testing::Test {
 protected:
  SE_NetMgrSlot m_net;  // the test's own socket manager lives here (destroyed last)

  void SetUp() override {
    ASSERT_TRUE(m_proxy.Start("connectproxy.py")) << m_proxy.Error();
    ASSERT_EQ(ISE_NAL_NetMgr::SE_Init(m_net), SE_NAL_OK);
  }
  void TearDown() override {
    // Connections are closed while the manager still runs and rec still exists, since their
    // callbacks go to rec.
    for (auto* c : m_conns) ISE_NAL_NetMgr::SE_CloseConnection(c);
    for (int fd : m_fds) close(fd);
    ISE_NAL_NetMgr::SE_Cleanup(m_net);
    m_proxy.Stop();
  }
  ISE_NAL_TcpConn* NewTcp() {
    ISE_NAL_BaseConn* c = ISE_NAL_NetMgr::SE_CreateConnection(m_net, ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, rec, nullptr);
    EXPECT_NE(c, nullptr);
    m_conns.push_back(c);
    return AsTcp(c);
  }
  CSE_NAL_ProxyInfo Proxy(const char* user = nullptr, const char* password = nullptr) {
    return CSE_NAL_ProxyInfo(1, LoopbackAddr(static_cast<uint16_t>(m_proxy.Port())), user, password);
  }
  std::string Control(const std::string& cmd) {
    std::string reply = m_proxy.Control(cmd);
    EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << cmd << " -> " << reply;
    return reply;
  }
  // The one CONNECT request the proxy received since the last clear.
  std::string OneRequest() {
    std::string reply = Control(R"({"cmd":"wait_requests","count":1,"timeout_ms":10000})");
    // Clearing lets the next case in the same test see its own request alone.
    Control(R"({"cmd":"clear_requests"})");
    return reply;
  }

  SE_Test::PeerProcess m_proxy;
  PlainListener m_target;
  Recorder rec;
  std::vector<ISE_NAL_BaseConn*> m_conns;
  std::vector<int> m_fds;
};

TEST_F(ProxyTunnelTest, ReplyVariants) {
  struct Case {
    const char* name;
    const char* script;
    SE::SE_Result result;
    const char* thenReads;  // bytes the connection reads first once the tunnel is open
  };
  const Case cases[] = {
      {"HTTP/1.0 200", R"({"cmd":"script","reply":"http10_200"})", SE_NAL_OK, ""},
      {"HTTP/1.1 200 with headers", R"({"cmd":"script","reply":"http11_200","headers":["Proxy-agent: tavfake"]})",
       SE_NAL_OK, ""},
      {"407", R"({"cmd":"script","reply":"407"})", SE_NAL_PROXY_REFUSED, ""},
      {"502", R"({"cmd":"script","reply":"502"})", SE_NAL_PROXY_REFUSED, ""},
      {"status 2000", R"({"cmd":"script","reply_text":"HTTP/1.0 2000 Odd\r\n\r\n","pipe":false})",
       SE_NAL_PROXY_REFUSED, ""},
      {"split in four", R"({"cmd":"script","reply":"http10_200","segments":[3,9,5,1],"segment_delay_ms":30})",
       SE_NAL_OK, ""},
      {"payload after the reply", R"({"cmd":"script","reply":"http10_200","trailing":"HELLO"})", SE_NAL_OK,
       "HELLO"},
      {"split, payload across the split",
       R"({"cmd":"script","reply":"http11_200","trailing":"HELLO","segments":[20,20],"segment_delay_ms":30})",
       SE_NAL_OK, "HELLO"},
      {"short reply, then close", R"({"cmd":"script","reply_text":"HTTP/1.0 20","pipe":false})", SE_NAL_FAIL, ""},
      {"close without a reply", R"({"cmd":"script","action":"close"})", SE_NAL_FAIL, ""},
  };
  CSE_NAL_ProxyInfo proxy = Proxy();
  // The proxy reports the request as JSON, which is searched unparsed, so line ends appear here in
  // escaped form. The quotes at both ends pin the whole request: an extra header, such as one for
  // credentials, would break the match.
  const std::string expectedRequest = "\"request\":\"CONNECT 127.0.0.1:" + std::to_string(m_target.Port()) +
                                      " HTTP/1.0\\r\\nHost: 127.0.0.1\\r\\n\\r\\n\"";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Control(k.script);
    ISE_NAL_TcpConn* c = NewTcp();
    // Cases that end in a refusal or failure also start with SE_NAL_OK here; their outcome arrives
    // later through OnConnect.
    ASSERT_EQ(c->SE_Connect(LoopbackAddr(m_target.Port()), &proxy, 10000), SE_NAL_OK);
    // The connection's address is the proxy's.
    EXPECT_EQ(c->SE_GetSockAddress()->GetPort(), htons(static_cast<uint16_t>(m_proxy.Port())));
    Event e;
    ASSERT_TRUE(rec.WaitFor(Event::Connect, e));
    EXPECT_EQ(e.conn, c);
    EXPECT_EQ(e.result, k.result);
    EXPECT_NE(OneRequest().find(expectedRequest), std::string::npos);
    if (k.result != SE_NAL_OK) continue;

    int target = m_target.Accept();
    ASSERT_GE(target, 0);
    m_fds.push_back(target);
    std::string first = k.thenReads;
    if (!first.empty()) {
      char buf[16] = {};
      // For HELLO both counts are 5. The target has sent nothing yet, so these bytes can only be
      // the ones that followed the proxy's reply.
      ASSERT_EQ(c->SE_Recv(buf, static_cast<int32_t>(first.size()), static_cast<int32_t>(first.size()), 10000),
                SE_NAL_OK);
      ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
      EXPECT_EQ(e.result, SE_NAL_OK);
      EXPECT_EQ(std::string(buf, static_cast<size_t>(e.bytes)), first);
    }
    // The tunnel carries bytes both ways, with nothing of the proxy's reply in them.
    ASSERT_EQ(c->SE_Send("ping", 4, 10000), SE_NAL_OK);
    EXPECT_EQ(RecvExact(target, 4), "ping");
    char in[8] = {};
    // The buffer holds 8 bytes, but the receive is to finish at 4, the length of pong. Leftovers
    // of the proxy's reply would come first and change the text.
    ASSERT_EQ(c->SE_Recv(in, sizeof in, 4, 10000), SE_NAL_OK);
    ASSERT_TRUE(SendAll(target, "pong", 4));
    ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
    EXPECT_EQ(std::string(in, static_cast<size_t>(e.bytes)), "pong");
  }
}

TEST_F(ProxyTunnelTest, CredentialsOfAnyLengthAreSentWhole) {
  // 155 and 152 characters, joined by a colon as Basic authorization does, make 308 bytes, or 412
  // in Base64. The colon inside the password must survive, as only the first one ends the user
  // name.
  const std::string user = "user-" + std::string(150, 'u');
  const std::string password = "p:" + std::string(150, 'w');
  struct Case {
    const char* user;
    const char* password;
    std::string wantUser, wantPassword;
  };
  const Case cases[] = {{user.c_str(), password.c_str(), user, password}, {"solo", nullptr, "solo", ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.wantUser.substr(0, 8));
    Control(R"({"cmd":"script","reply":"http10_200","pipe":false})");
    CSE_NAL_ProxyInfo proxy = Proxy(k.user, k.password);
    ISE_NAL_TcpConn* c = NewTcp();
    ASSERT_EQ(c->SE_Connect("127.0.0.1", m_target.Port(), &proxy, 10000), SE_NAL_OK);
    Event e;
    ASSERT_TRUE(rec.WaitFor(Event::Connect, e));
    EXPECT_EQ(e.result, SE_NAL_OK);
    std::string req = OneRequest();
    EXPECT_NE(req.find("Proxy-authorization: Basic "), std::string::npos);
    // The quotes on both sides make a shortened value fail the match.
    EXPECT_NE(req.find("\"user\":\"" + k.wantUser + "\""), std::string::npos);
    EXPECT_NE(req.find("\"password\":\"" + k.wantPassword + "\""), std::string::npos);
  }
}

TEST_F(ProxyTunnelTest, HandshakeIsPartOfTheConnectAndItsTimeOut) {
  // The scripted 20 seconds outlast both the 500 ms limit and the recorder's 10-second wait, so
  // the expected time-out has to come from the connect's own limit.
  Control(R"({"cmd":"script","action":"hang","hang_ms":20000})");
  CSE_NAL_ProxyInfo proxy = Proxy();
  ISE_NAL_TcpConn* c = NewTcp();
  ASSERT_EQ(c->SE_Connect(LoopbackAddr(m_target.Port()), &proxy, 500), SE_NAL_OK);
  // Until OnConnect, a receive is refused: the connection is still being made.
  char buf[8];
  EXPECT_EQ(c->SE_Recv(buf, sizeof buf, 1, -1), SE_NAL_BUSY);
  EXPECT_EQ(c->SE_Send("x", 1, -1), SE_NAL_BUSY);
  Event e;
  ASSERT_TRUE(rec.WaitFor(Event::Connect, e));
  EXPECT_EQ(e.result, SE_NAL_TIMEOUT);
  // The two refused calls must leave no callback behind, just the one for the connect.
  EXPECT_EQ(rec.Count(), 1u);
}

TEST_F(ProxyTunnelTest, UnreachableProxy) {
  uint16_t closed;
  {
    // This listener only obtains a port; the end of the scope closes it, leaving nothing listening
    // there.
    PlainListener gone;
    closed = gone.Port();
  }
  CSE_NAL_ProxyInfo proxy(1, LoopbackAddr(closed), "u", "p");
  ISE_NAL_TcpConn* c = NewTcp();
  SE::SE_Result r = c->SE_Connect(LoopbackAddr(m_target.Port()), &proxy, 5000);
  // A refusal on loopback can show at once or after the call, so the result is taken from the
  // return value or from OnConnect.
  if (r == SE_NAL_OK) {
    Event e;
    ASSERT_TRUE(rec.WaitFor(Event::Connect, e));
    r = e.result;
  }
  EXPECT_EQ(r, SE_NAL_CONN_RESET);
}

}  // namespace
