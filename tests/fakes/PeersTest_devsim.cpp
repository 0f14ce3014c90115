// Starts and stops the device simulator, the discovery responder and the relay forwarder as child
// processes, reads their ports and checks that each one serves on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "PeerProcess.h"

namespace {

using SE_Test::ConnectTcp;
using SE_Test::PeerProcess;
using SE_Test::ReplyOk;
using SE_Test::SendAll;

const std::vector<std::string> kSimArgs = {"--client-key", "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
                                           "--rotation",   "3,5,7,11",
                                           "--password",   "pw-test",
                                           "--quiet"};

const char kControlIdent[] =
    "GET /stream.asf HTTP/1.1\r\nAccept: */*\r\nPragma: Tavra-Connection-Type=Control, Session-Id=0\r\n\r\n";

// Waits (bounded by the peer) until the simulator has read a control identification text.
std::string WaitForControlIdent(PeerProcess& sim) {
  return sim.Control(R"({"cmd": "wait", "match": {"what": "ident", "role": "control"}, "timeout_ms": 10000})");
}

// A loopback address of this test's own, so the fixed discovery ports never collide with another test.
std::string RandomLoopback() {
  std::random_device rd;
  std::uniform_int_distribution<int> octet(1, 254);
  return "127." + std::to_string(octet(rd)) + "." + std::to_string(octet(rd)) + "." + std::to_string(octet(rd));
}

TEST(PeersDevsim, SimulatorReportsItsPortsServesAndStops) {
  PeerProcess sim;
  ASSERT_TRUE(sim.Start("devsim.py", kSimArgs)) << sim.Error();
  EXPECT_GT(sim.Port(), 0);
  EXPECT_GT(sim.IntValue("control"), 0);
  EXPECT_EQ(sim.Value("host"), "127.0.0.1");
  EXPECT_TRUE(ReplyOk(sim.Control(R"({"cmd": "ping"})")));

  int fd = ConnectTcp("127.0.0.1", sim.Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, kControlIdent));
  std::string reply = WaitForControlIdent(sim);
  EXPECT_TRUE(ReplyOk(reply)) << reply;
  EXPECT_TRUE(ReplyOk(sim.Control(R"({"cmd": "errors"})")));
  close(fd);

  sim.Stop();
  EXPECT_FALSE(sim.Running());
}

// Peers started in two halves, side by side: each reports its own ports once waited for; a peer stopped
// before it was waited for is gone, and one that ends without its line fails the wait and is not running.
TEST(PeersDevsim, PeersSpawnedSideBySideEachReportReady) {
  PeerProcess first, second, stopped, silent;
  ASSERT_TRUE(first.Spawn("devsim.py", kSimArgs)) << first.Error();
  ASSERT_TRUE(second.Spawn("devsim.py", kSimArgs)) << second.Error();
  ASSERT_TRUE(stopped.Spawn("devsim.py", kSimArgs)) << stopped.Error();
  ASSERT_TRUE(silent.SpawnProgram({"true"})) << silent.Error();
  EXPECT_EQ(first.Port(), 0) << "no ports before the wait";
  stopped.Stop();
  EXPECT_FALSE(stopped.Running());
  EXPECT_FALSE(stopped.WaitReady());
  EXPECT_FALSE(silent.WaitReady());
  EXPECT_FALSE(silent.Running());
  EXPECT_NE(silent.Error().find("did not report ready"), std::string::npos) << silent.Error();
  ASSERT_TRUE(second.WaitReady()) << second.Error();
  ASSERT_TRUE(first.WaitReady()) << first.Error();
  EXPECT_TRUE(first.WaitReady()) << "a second wait finds it ready";
  EXPECT_GT(first.Port(), 0);
  EXPECT_GT(second.Port(), 0);
  EXPECT_NE(first.Port(), second.Port());
  EXPECT_TRUE(ReplyOk(first.Control(R"({"cmd": "ping"})")));
  EXPECT_TRUE(ReplyOk(second.Control(R"({"cmd": "ping"})")));
  // A new start forgets the old peer's line until the new one reports.
  ASSERT_TRUE(first.Spawn("devsim.py", kSimArgs)) << first.Error();
  EXPECT_EQ(first.Port(), 0);
  ASSERT_TRUE(first.WaitReady()) << first.Error();
  EXPECT_TRUE(ReplyOk(first.Control(R"({"cmd": "ping"})")));
}

TEST(PeersDevsim, UnknownControlCommandIsAnswered) {
  PeerProcess sim;
  ASSERT_TRUE(sim.Start("devsim.py", kSimArgs)) << sim.Error();
  std::string reply = sim.Control(R"({"cmd": "no-such-command"})");
  EXPECT_EQ(SE_Test::JsonMember(reply, "ok"), "false") << reply;
  EXPECT_TRUE(ReplyOk(sim.Control(R"({"cmd": "ping"})")));
}

TEST(PeersDevsim, DiscoveryResponderOnItsOwnLoopbackAddress) {
  const std::string host = RandomLoopback();
  PeerProcess responder;
  ASSERT_TRUE(responder.Start("discovery.py", {"--host", host, "--quiet"})) << responder.Error();
  EXPECT_EQ(responder.Port(), 5004);
  EXPECT_EQ(responder.Value("host"), host);

  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5004);
  ASSERT_EQ(inet_pton(AF_INET, host.c_str(), &to.sin_addr), 1);
  unsigned char probe[32] = {0x01, 0x01, 0, 0, 2, 0, 0, 0};
  ASSERT_EQ(sendto(fd, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(sizeof probe));
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  unsigned char reply[2048];
  ssize_t n = recv(fd, reply, sizeof reply, 0);
  close(fd);
  EXPECT_EQ(n, 124);  // the old-form reply of the default device
  responder.Stop();
  EXPECT_FALSE(responder.Running());
}

TEST(PeersDevsim, RelayForwarderPipesToTheSimulator) {
  PeerProcess sim;
  ASSERT_TRUE(sim.Start("devsim.py", kSimArgs)) << sim.Error();
  PeerProcess relay;
  ASSERT_TRUE(relay.Start("relayfwd.py", {"--target", "127.0.0.1:" + std::to_string(sim.Port()), "--quiet"}))
      << relay.Error();
  EXPECT_GT(relay.Port(), 0);
  EXPECT_NE(relay.Port(), sim.Port());

  int fd = ConnectTcp("127.0.0.1", relay.Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, kControlIdent));
  std::string reply = WaitForControlIdent(sim);
  EXPECT_TRUE(ReplyOk(reply)) << reply;
  close(fd);

  relay.Stop();
  sim.Stop();
  EXPECT_FALSE(relay.Running());
  EXPECT_FALSE(sim.Running());
}

}  // namespace
