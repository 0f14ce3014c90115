// The network manager's life cycle, its wake-up socket, the error mapping and the address types.
#include <gtest/gtest.h>
#include <unistd.h>

#include <errno.h>

#include <thread>

#include "NAL/NALResults.h"
#include "NAL/NetAddress.h"
#include "NAL/NetMgr.h"
#include "NAL/NetMgrImpl.h"
#include "NAL/SockConn.h"
#include "NalTestUtil.h"

using namespace SE_NAL;
using namespace SE_NalTest;

namespace {

// Each test that starts a socket manager starts its own, in a slot of its own.
class NetMgrTest : public ::testing::Test {
 protected:
  SE_NetMgrSlot m_net;
};

TEST(NetAddressTest, ParsesAndFormatsDottedText) {
  CSE_NAL_NetAddress a("10.1.2.3");
  // Network byte order: the numbers lie in memory in text order.
  uint32_t v = a.GetIPAddressInteger();
  uint8_t mem[4];
  std::memcpy(mem, &v, 4);
  EXPECT_EQ(mem[0], 10);
  EXPECT_EQ(mem[3], 3);
  EXPECT_EQ(CSE_NAL_NetAddress("not an address").GetIPAddressInteger(), 0xFFFFFFFFu);
  EXPECT_EQ(CSE_NAL_NetAddress().GetIPAddressInteger(), 0u);

  struct Case {
    uint32_t size;
    int32_t fitted;
    const char* text;
  };
  const Case cases[] = {{16, 1, "10.1.2.3"}, {8, 1, "10.1.2.3"}, {7, 0, "10.1.2."}, {0, 0, ""}};
  for (const Case& k : cases) {
    char buf[16] = {};
    EXPECT_EQ(a.GetIPAddressString(buf, k.size), k.fitted) << k.size;
    EXPECT_STREQ(buf, k.text) << k.size;
  }
}

TEST(NetAddressTest, ProxyInfoCopiesItsTexts) {
  std::string user = "u", pass = "p";
  CSE_NAL_ProxyInfo p(1, LoopbackAddr(3128), user.c_str(), pass.c_str());
  user[0] = 'x';
  CSE_NAL_ProxyInfo copy(p);
  EXPECT_STREQ(copy.GetUserName(), "u");
  EXPECT_STREQ(copy.GetPassword(), "p");
  EXPECT_EQ(copy.GetAddress().GetPort(), 3128);
  CSE_NAL_ProxyInfo none(1, LoopbackAddr(1), nullptr, nullptr);
  EXPECT_EQ(none.GetUserName(), nullptr);
  EXPECT_EQ(none.GetPassword(), nullptr);
}

TEST_F(NetMgrTest, ErrorMapping) {
  struct Case {
    int err;
    SE::SE_Result result;
  };
  const Case cases[] = {
      {0, SE_NAL_OK},
      {EPIPE, SE_NAL_BROKEN_PIPE},
      {EAGAIN, SE_NAL_WOULD_BLOCK},
      {EWOULDBLOCK, SE_NAL_WOULD_BLOCK},
      {EINPROGRESS, SE_NAL_WOULD_BLOCK},
      {EMSGSIZE, SE_NAL_MSG_SIZE},
      {ENOPROTOOPT, SE_NAL_NO_PROTO_OPT},
      {EADDRINUSE, SE_NAL_ADDR_IN_USE},
      {ECONNRESET, SE_NAL_CONN_RESET},
      {ETIMEDOUT, SE_NAL_CONN_RESET},
      {ECONNREFUSED, SE_NAL_CONN_RESET},
      {ENOBUFS, SE_NAL_NO_BUFFERS},
      {EISCONN, SE_NAL_IS_CONNECTED},
      {EINVAL, SE_NAL_FAIL},
      {EBADF, SE_NAL_FAIL},
  };
  for (const Case& k : cases) {
    errno = k.err;
    EXPECT_EQ(CSE_NAL_SockBase::SE_GetNALLastError(-1), k.result) << k.err;
    EXPECT_EQ(errno, 0);
  }
  // With errno clear, a socket's pending error is mapped.
  EXPECT_EQ(CSE_NAL_SockBase::SE_GetNALSocketError(-1), SE_NAL_OK);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(CSE_NAL_SockBase::SE_GetNALLastError(fd), SE_NAL_OK);
  close(fd);
}

TEST_F(NetMgrTest, InitIsCountedAndTheLastCleanupEndsTheManager) {
  Recorder rec;
  ISE_NAL_NetMgr::SE_Cleanup(m_net);  // nothing to clean up: no effect
  EXPECT_EQ(ISE_NAL_NetMgr::SE_CreateConnection(m_net, ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, rec, nullptr), nullptr);
  ASSERT_EQ(ISE_NAL_NetMgr::SE_Init(m_net), SE_NAL_OK);
  CSE_NAL_NetMgr* m = m_net.Peek();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(ISE_NAL_NetMgr::SE_Init(m_net), SE_NAL_OK);
  EXPECT_EQ(m_net.Peek(), m);
  ISE_NAL_NetMgr::SE_Cleanup(m_net);
  EXPECT_EQ(m_net.Peek(), m);
  EXPECT_EQ(ISE_NAL_NetMgr::SE_CreateConnection(m_net, static_cast<ISE_NAL_NetMgr::ENetConnProto>(2), rec, nullptr),
            nullptr);
  ISE_NAL_NetMgr::SE_Cleanup(m_net);
  EXPECT_EQ(m_net.Peek(), nullptr);
}

TEST_F(NetMgrTest, WakeUpSocketListensOnLoopbackOnly) {
  ASSERT_EQ(ISE_NAL_NetMgr::SE_Init(m_net), SE_NAL_OK);
  uint16_t port = m_net.Peek()->SE_GetWakeUpPort();
  EXPECT_GE(port, 49152);
  // 127.0.0.2 with the same port is still free: the socket is not bound to every address.
  int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Loopback(port);
  sa.sin_addr.s_addr = inet_addr("127.0.0.2");
  EXPECT_EQ(bind(other, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  close(other);
  ISE_NAL_NetMgr::SE_Cleanup(m_net);
}

TEST_F(NetMgrTest, WakeUpPortInUseTakesTheNext) {
  // The test must hold the port itself: another test process's manager may have it for a
  // moment and let it go before our manager starts, which would then rightly take 49152.
  int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Loopback(49152);
  bool held = false;
  for (int tries = 0; tries < 100 && !held; ++tries) {
    held = bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (!held) usleep(20000);
  }
  if (!held) {
    close(holder);
    GTEST_SKIP() << "cannot hold port 49152";
  }
  ASSERT_EQ(ISE_NAL_NetMgr::SE_Init(m_net), SE_NAL_OK);
  EXPECT_GT(m_net.Peek()->SE_GetWakeUpPort(), 49152);
  ISE_NAL_NetMgr::SE_Cleanup(m_net);
  close(holder);
}

TEST_F(NetMgrTest, Base64OfCredentialsOfAnyLength) {
  std::string in(300, 'k');
  std::string out(410, '\0');
  EXPECT_EQ(CSE_NAL_NetMgr::SE_HttpBase64Encoding(reinterpret_cast<const uint8_t*>(in.data()),
                                                  reinterpret_cast<uint8_t*>(out.data()), 300),
            1);
  EXPECT_EQ(out.find('\0'), 400u);  // 4 * ceil(300 / 3) characters
  EXPECT_EQ(out.substr(0, 8), "a2tra2tr");
}

// Engine start-up and shutdown of several components overlap: the counted singleton stays whole.
TEST_F(NetMgrTest, ConcurrentInitAndCleanup) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      Recorder rec;
      for (int i = 0; i < 20; ++i) {
        if (ISE_NAL_NetMgr::SE_Init(m_net) != SE_NAL_OK) {
          ++failures;
          continue;
        }
        ISE_NAL_BaseConn* c =
            ISE_NAL_NetMgr::SE_CreateConnection(m_net, ISE_NAL_NetMgr::SE_NAL_PROTO_UDP, rec, nullptr);
        if (!c) ++failures;
        char buf[4];
        if (c) AsUdp(c)->SE_RecvFrom(buf, sizeof buf, -1);
        ISE_NAL_NetMgr::SE_CloseConnection(c);
        ISE_NAL_NetMgr::SE_Cleanup(m_net);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(m_net.Peek(), nullptr);
}

TEST_F(NetMgrTest, IcmpConnectionIsADatagramConnectionWhenAllowed) {
  ASSERT_EQ(ISE_NAL_NetMgr::SE_Init(m_net), SE_NAL_OK);
  Recorder rec;
  ISE_NAL_BaseConn* c = ISE_NAL_NetMgr::SE_CreateConnection(m_net, ISE_NAL_NetMgr::SE_NAL_PROTO_ICMP, rec, nullptr);
  if (c) {  // raw sockets need a privilege the process may not have
    EXPECT_EQ(c->SE_GetConnType(), 1u);
    ISE_NAL_NetMgr::SE_CloseConnection(c);
  }
  ISE_NAL_NetMgr::SE_Cleanup(m_net);
}

}  // namespace
