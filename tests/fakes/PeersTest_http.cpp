// Starts and stops the HTTP fake and the CONNECT proxy, reads their ports and drives them over loopback.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "PeerProcess.h"

namespace {

// Bounds a whole ReadUntil call, not each read in it.
constexpr int kWaitMs = 20000;

using SE_Test::ConnectTcp;
using SE_Test::ReplyOk;
using SE_Test::SendAll;

// Reads until `stop` is seen (empty: until the peer closes), or until the bounded wait runs out.
std::string ReadUntil(int fd, const std::string& stop) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  // The whole text is searched again after each read, so a stop text split over two reads is still
  // found. Whatever arrived behind it in the same read is returned too.
  while (stop.empty() || out.find(stop) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A timeout, an error and a close all end the loop the same way: the caller gets what has
    // arrived, and its own checks show what is lacking.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

TEST(PeersHttp, HttpFakeServesAScriptedRouteAndRecordsTheRequest) {
  SE_Test::PeerProcess fake;
  ASSERT_TRUE(fake.Start("httpfake.py")) << fake.Error();
  ASSERT_GT(fake.Port(), 0);
  ASSERT_GT(fake.IntValue("control"), 0);
  ASSERT_TRUE(ReplyOk(fake.Control(R"({"cmd":"route","path":"/hello","reply":{"status":200,"body":"hi there"}})")));

  int fd = ConnectTcp("127.0.0.1", fake.Port());
  ASSERT_GE(fd, 0);
  // "Connection: close" matters here: the read below has no stop text and ends early only when the
  // server closes.
  ASSERT_TRUE(SendAll(fd, "GET /hello?a=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  std::string reply = ReadUntil(fd, "");
  close(fd);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("\r\n\r\nhi there"), std::string::npos) << reply;

  std::string log = fake.Control(R"({"cmd":"requests","path":"/hello"})");
  EXPECT_TRUE(ReplyOk(log));
  // The route and the log filter name the bare path, while the request carried "?a=1"; the query
  // has to show up as a member of its own.
  EXPECT_NE(log.find("\"query\":\"a=1\""), std::string::npos) << log;

  fake.Stop();
  EXPECT_FALSE(fake.Running());
}

TEST(PeersHttp, HttpFakeWithTlsReportsItsPortsAndCa) {
  SE_Test::PeerProcess fake;
  ASSERT_TRUE(fake.Start("httpfake.py", {"--tls"})) << fake.Error();
  EXPECT_GT(fake.Port(), 0);
  // IntValue gives 0 for an absent member, so these checks also prove that each port was reported.
  EXPECT_GT(fake.IntValue("tls_port"), 0);
  EXPECT_GT(fake.IntValue("tls_wronghost_port"), 0);
  EXPECT_GT(fake.IntValue("tls_untrusted_port"), 0);
  std::string ca = fake.Value("ca_file");
  ASSERT_FALSE(ca.empty());
  EXPECT_EQ(access(ca.c_str(), R_OK), 0);
  // Stop returns after the process has been reaped, so the check below needs no polling.
  fake.Stop();
  EXPECT_NE(access(ca.c_str(), F_OK), 0);  // the throwaway CA goes with the peer
}

TEST(PeersHttp, ConnectProxyTunnelsToTheHttpFake) {
  SE_Test::PeerProcess fake;
  SE_Test::PeerProcess proxy;
  ASSERT_TRUE(fake.Start("httpfake.py")) << fake.Error();
  ASSERT_TRUE(proxy.Start("connectproxy.py")) << proxy.Error();
  ASSERT_GT(proxy.Port(), 0);
  ASSERT_TRUE(ReplyOk(fake.Control(R"({"cmd":"route","path":"/via","reply":{"body":"through"}})")));
  ASSERT_TRUE(ReplyOk(proxy.Control(R"({"cmd":"script","reply":"http11_200","trailing":""})")));

  int fd = ConnectTcp("127.0.0.1", proxy.Port());
  ASSERT_GE(fd, 0);
  // The fake's port is known only after its start, so the destination travels in the CONNECT line
  // instead of the proxy's arguments.
  std::string target = "127.0.0.1:" + std::to_string(fake.Port());
  ASSERT_TRUE(SendAll(fd, "CONNECT " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"));
  std::string head = ReadUntil(fd, "\r\n\r\n");
  // Compared as a whole, so a changed header or any byte read past the blank line fails the test.
  EXPECT_EQ(head, "HTTP/1.1 200 Connection established\r\n\r\n");
  // The same connection now carries the tunnel, so this request is meant for the fake and not for
  // the proxy.
  ASSERT_TRUE(SendAll(fd, "GET /via HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  std::string reply = ReadUntil(fd, "");
  close(fd);
  EXPECT_NE(reply.find("\r\n\r\nthrough"), std::string::npos) << reply;

  std::string log = proxy.Control(R"({"cmd":"requests"})");
  EXPECT_NE(log.find("\"request_line\":\"CONNECT " + target + " HTTP/1.0\""), std::string::npos) << log;

  proxy.Stop();
  fake.Stop();
  EXPECT_FALSE(proxy.Running());
}
