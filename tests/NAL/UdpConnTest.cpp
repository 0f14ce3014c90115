// Datagram connections against a plain UDP socket on 127.0.0.1. The broadcast option is set as the
// device discovery sets it, but datagrams go only to 127.0.0.1.
#include <gtest/gtest.h>

#include "NAL/NALResults.h"
#include "NAL/NetMgr.h"
#include "NAL/NetMgrImpl.h"
#include "NalTestUtil.h"

using namespace SE_NAL;
using namespace SE_NalTest;

namespace {

// Exercises a UDP connection of the socket manager against a raw system socket that plays the
// other end. SetUp fills the manager slot, binds the peer and creates the connection with a
// recorder and a tag. The send and receive calls only start work: their return value tells whether
// it was accepted, and the outcome arrives as an event that the test waits for in the recorder.
// TearDown then closes the connection before it cleans up the manager.
class UdpConnTest : public ::testing::Test {
 protected:
  SE_NetMgrSlot m_net;  // the test's own socket manager lives here (destroyed last)

  void SetUp() override {
    ASSERT_EQ(ISE_NAL_NetMgr::SE_Init(m_net), SE_NAL_OK);
    m_peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system pick a free port, which is read back below, so parallel runs don't
    // collide.
    sockaddr_in sa = Loopback(0);
    ASSERT_EQ(bind(m_peer, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    m_peerPort = LocalPort(m_peer);
    ISE_NAL_BaseConn* c = ISE_NAL_NetMgr::SE_CreateConnection(m_net, ISE_NAL_NetMgr::SE_NAL_PROTO_UDP, rec, &m_tag);
    ASSERT_NE(c, nullptr);
    m_conn = AsUdp(c);
  }
  // Runs even when an ASSERT in SetUp failed, hence the checks for a null connection and a
  // descriptor still at -1.
  void TearDown() override {
    if (m_conn) ISE_NAL_NetMgr::SE_CloseConnection(m_conn);
    if (m_peer >= 0) close(m_peer);
    ISE_NAL_NetMgr::SE_Cleanup(m_net);
    EXPECT_EQ(m_net.Peek(), nullptr);
  }

  Recorder rec;
  int m_tag = 0;
  int m_peer = -1;
  uint16_t m_peerPort = 0;
  ISE_NAL_UdpConn* m_conn = nullptr;
};

TEST_F(UdpConnTest, SendsToAndReceivesFrom) {
  EXPECT_EQ(m_conn->SE_GetConnType(), 1u);
  ASSERT_EQ(m_conn->SE_SetOption(ISE_NAL_NetMgr::SE_NAL_OPT_BROADCAST, 1), SE_NAL_OK);
  ASSERT_EQ(m_conn->SE_Bind(LoopbackAddr(0)), SE_NAL_OK);
  // Kept in network order, as the comparison with sin_port below needs: on a little-endian machine
  // port 5000 (0x1388) reads here as 34835 (0x8813).
  uint16_t localNet = m_conn->SE_GetSockHostAddress()->GetPort();
  ASSERT_NE(localNet, 0);

  ASSERT_EQ(m_conn->SE_SendTo("ping", 4, LoopbackAddr(m_peerPort), -1), SE_NAL_OK);
  Event e;
  ASSERT_TRUE(rec.WaitFor(Event::SendTo, e));
  EXPECT_EQ(e.bytes, 4);
  EXPECT_EQ(e.result, SE_NAL_OK);
  EXPECT_EQ(e.data, &m_tag);
  // The destination as given: port in host order.
  EXPECT_EQ(m_conn->SE_GetSockAddress()->GetPort(), m_peerPort);

  char buf[64];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ASSERT_EQ(recvfrom(m_peer, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  EXPECT_EQ(from.sin_port, localNet);

  char in[64] = {};
  ASSERT_EQ(m_conn->SE_RecvFrom(in, sizeof in, -1), SE_NAL_OK);
  // The peer has sent nothing yet, so the first receive is still pending and a second is refused.
  EXPECT_EQ(m_conn->SE_RecvFrom(in, sizeof in, -1), SE_NAL_BUSY);
  ASSERT_EQ(sendto(m_peer, "pong!", 5, 0, reinterpret_cast<sockaddr*>(&from), len), 5);
  ASSERT_TRUE(rec.WaitFor(Event::RecvFrom, e));
  EXPECT_EQ(e.bytes, 5);
  EXPECT_EQ(e.result, SE_NAL_OK);
  EXPECT_EQ(std::string(in, 5), "pong!");
  // The sender as the system gives it: port in network order.
  EXPECT_EQ(e.sender.GetNetAddress().ToString(), "127.0.0.1");
  EXPECT_EQ(e.sender.GetPort(), htons(m_peerPort));
}

TEST_F(UdpConnTest, ReceiveTimesOutWithAnEmptySender) {
  char in[16];
  ASSERT_EQ(m_conn->SE_Bind(LoopbackAddr(0)), SE_NAL_OK);
  // OK means only that the receive began; the timeout shows up in the event.
  ASSERT_EQ(m_conn->SE_RecvFrom(in, sizeof in, 100), SE_NAL_OK);
  Event e;
  ASSERT_TRUE(rec.WaitFor(Event::RecvFrom, e));
  EXPECT_EQ(e.result, SE_NAL_TIMEOUT);
  EXPECT_EQ(e.bytes, 0);
  EXPECT_EQ(e.sender, CSE_NAL_SockAddress());
}

TEST_F(UdpConnTest, CloseAnswersSuccessAndThenNoSocket) {
  char in[16];
  ASSERT_EQ(m_conn->SE_RecvFrom(in, sizeof in, -1), SE_NAL_OK);
  EXPECT_EQ(m_conn->SE_Close(), SE_NAL_OK);
  EXPECT_EQ(m_conn->SE_Close(), SE_NAL_OK);
  // The object outlives its socket: calls on it still return, with an error code, and TearDown
  // releases it later.
  EXPECT_EQ(m_conn->SE_RecvFrom(in, sizeof in, -1), SE_NAL_NO_SOCKET);
  EXPECT_EQ(m_conn->SE_SendTo("x", 1, LoopbackAddr(m_peerPort), -1), SE_NAL_NO_SOCKET);
  EXPECT_EQ(m_conn->SE_GetPriority(), SE_NAL_NO_SOCKET);
  EXPECT_EQ(m_conn->SE_SetOption(ISE_NAL_NetMgr::SE_NAL_OPT_BROADCAST, 1), SE_NAL_NO_SOCKET);
}

}  // namespace
