// Receive filling of TCP connections (ISE_NAL_TcpConn::SE_SetRecvFill), against plain sockets on 127.0.0.1:
// a filling receive waits for its level or its linger (on the manual clock), the peer's end or reset and
// turning filling off deliver what is there at once, and bytes in bursts or one at a time arrive whole and
// in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "NAL/NALResults.h"
#include "NAL/NetMgr.h"
#include "NAL/NetMgrImpl.h"
#include "NAL/SockConn.h"
#include "OSAL/Clock.h"
#include "NalTestUtil.h"

using namespace SE_NAL;
using namespace SE_NalTest;

namespace {

constexpr int32_t kLevel = 1000;
constexpr int32_t kLingerMs = 300;

class RecvFillTest : public ::testing::Test {
 protected:
  SE_NetMgrSlot m_net;  // the test's own socket manager lives here (destroyed last)

  void SetUp() override { ASSERT_EQ(ISE_NAL_NetMgr::SE_Init(m_net), SE_NAL_OK); }
  void TearDown() override {
    for (auto* c : m_conns) ISE_NAL_NetMgr::SE_CloseConnection(c);
    m_conns.clear();
    for (int fd : m_fds)
      if (fd >= 0) close(fd);
    ISE_NAL_NetMgr::SE_Cleanup(m_net);
    EXPECT_EQ(m_net.Peek(), nullptr);
  }

  // A connection to a plain listener of the test's own; the peer's socket goes to *peer.
  ISE_NAL_TcpConn* Connected(int* peer) {
    ISE_NAL_BaseConn* made = ISE_NAL_NetMgr::SE_CreateConnection(m_net, ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, rec, nullptr);
    EXPECT_NE(made, nullptr);
    if (!made) return nullptr;
    m_conns.push_back(made);
    ISE_NAL_TcpConn* c = AsTcp(made);
    PlainListener& listener = m_listeners.emplace_back();
    EXPECT_EQ(c->SE_Connect(LoopbackAddr(listener.Port()), nullptr, 5000), SE_NAL_OK);
    *peer = listener.Accept();
    EXPECT_GE(*peer, 0);
    m_fds.push_back(*peer);
    int one = 1;
    setsockopt(*peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // every send its own segment
    Event e;
    EXPECT_TRUE(rec.WaitFor(Event::Connect, e));
    EXPECT_EQ(e.result, SE_NAL_OK);
    return c;
  }
  static int Fd(ISE_NAL_BaseConn* c) { return dynamic_cast<CSE_NAL_SockBase*>(c)->SE_GetSocket(); }
  // Waits (bounded) until exactly n bytes are queued unread on the connection's socket.
  static bool WaitQueued(ISE_NAL_BaseConn* c, int n) {
    for (int i = 0; i < 2000; ++i) {
      int queued = -1;
      if (ioctl(Fd(c), FIONREAD, &queued) == 0 && queued == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Waits (bounded) until the network thread has noted bytes waiting on the connection's socket.
  bool WaitNoted(ISE_NAL_BaseConn* c) {
    auto* sock = dynamic_cast<CSE_NAL_SockBase*>(c);
    for (int i = 0; i < 2000; ++i) {
      {
        SE_OSAL::SE_LockGuard g(m_net.Peek()->SE_GetLock());
        if (sock->m_readPending) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  size_t Receives() {
    const std::vector<Event> events = rec.Events();
    return static_cast<size_t>(
        std::count_if(events.begin(), events.end(), [](const Event& e) { return e.kind == Event::Recv; }));
  }
  std::function<bool()> ReceivesReach(size_t n) {
    return [this, n] { return Receives() >= n; };
  }
  // Moves the clock on, in 10 ms steps, by at most limit until n receives have come; if they have not, waits
  // for them (bounded, in real time) with the clock standing there: what the move made due is delivered on
  // the network thread's next turn, which a loaded machine gives late.
  bool ReceivesReachWithin(SE_OSAL::SE_ManualClock& clock, size_t n, std::chrono::milliseconds limit) {
    if (clock.AdvanceUntil(ReceivesReach(n), std::chrono::milliseconds(10), limit)) return true;
    for (int i = 0; i < 15000 && Receives() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Receives() >= n;
  }
  // One byte received into a larger buffer: the socket is watched for arrivals from then on, and no bytes
  // are known to wait (a receive armed next is not tried before something arrives).
  void WarmUp(ISE_NAL_TcpConn* c, int peer) {
    ASSERT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 1, -1), SE_NAL_OK);
    ASSERT_TRUE(SendAll(peer, "w", 1));
    Event e;
    ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
    ASSERT_EQ(e.bytes, 1);
  }

  // The next receive completed successfully with exactly the bytes expected, in the fixture's buffer.
  ::testing::AssertionResult Delivered(const std::string& expected) {
    Event e;
    if (!rec.WaitFor(Event::Recv, e)) return ::testing::AssertionFailure() << "no receive completed";
    if (e.result != SE_NAL_OK) return ::testing::AssertionFailure() << "result " << e.result;
    if (e.bytes != static_cast<int32_t>(expected.size()))
      return ::testing::AssertionFailure() << e.bytes << " bytes, " << expected.size() << " expected";
    if (std::string(m_buf, expected.size()) != expected) return ::testing::AssertionFailure() << "other bytes";
    return ::testing::AssertionSuccess();
  }

  Recorder rec;
  std::list<PlainListener> m_listeners;
  std::vector<ISE_NAL_BaseConn*> m_conns;
  std::vector<int> m_fds;
  char m_buf[4096] = {};
};

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 gen(seed);
  for (char& ch : s) ch = static_cast<char>(gen() & 0xff);
  return s;
}

// Bytes short of the level stay queued on the socket (the thread is not woken for them) until the linger,
// counted from the receive's arming, has run out; then they are delivered, and from then on every arrival
// is delivered at once. Reaching the level delivers at once, without the clock moving.
TEST_F(RecvFillTest, BytesShortOfTheLevelWaitForTheLingerAndTheLevelDeliversAtOnce) {
  int peer = -1;
  ISE_NAL_TcpConn* c = Connected(&peer);
  ASSERT_NE(c, nullptr);
  WarmUp(c, peer);
  SE_OSAL::SE_ManualClock clock;
  ASSERT_EQ(c->SE_SetRecvFill(kLevel, kLingerMs), SE_NAL_OK);

  // Short of the level: 100 bytes.
  const std::string first = Pattern(100, 1);
  ASSERT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 1, -1), SE_NAL_OK);
  ASSERT_TRUE(SendAll(peer, first.data(), first.size()));
  ASSERT_TRUE(WaitQueued(c, 100));
  EXPECT_FALSE(clock.AdvanceUntil(ReceivesReach(2), std::chrono::milliseconds(10),
                                  std::chrono::milliseconds(kLingerMs - 50)));
  EXPECT_TRUE(WaitQueued(c, 100));
  ASSERT_TRUE(ReceivesReachWithin(clock, 2, std::chrono::milliseconds(200)));
  ASSERT_TRUE(Delivered(first));

  // The level in two pieces, the clock standing still: the first waits, the second completes it.
  const std::string second = Pattern(kLevel, 2);
  ASSERT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 1, -1), SE_NAL_OK);
  ASSERT_TRUE(SendAll(peer, second.data(), kLevel - 1));
  ASSERT_TRUE(WaitQueued(c, kLevel - 1));
  EXPECT_EQ(Receives(), 2u);
  ASSERT_TRUE(SendAll(peer, second.data() + kLevel - 1, 1));
  ASSERT_TRUE(Delivered(second));

  // A receive whose linger ran out with nothing there takes the next byte at once.
  ASSERT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 1, -1), SE_NAL_OK);
  clock.AdvanceUntil([] { return false; }, std::chrono::milliseconds(10), std::chrono::milliseconds(kLingerMs + 100));
  EXPECT_EQ(Receives(), 3u);
  ASSERT_TRUE(SendAll(peer, "z", 1));
  EXPECT_TRUE(Delivered("z"));
}

// A receive that fills and has a minimum of its own: after the linger it waits for that minimum (and no
// longer for the level); its time-out runs from its arming as without filling.
TEST_F(RecvFillTest, TheLingerFallsBackToTheMinimumAndTheTimeOutIsKept) {
  int peer = -1;
  ISE_NAL_TcpConn* c = Connected(&peer);
  ASSERT_NE(c, nullptr);
  WarmUp(c, peer);
  SE_OSAL::SE_ManualClock clock;
  ASSERT_EQ(c->SE_SetRecvFill(kLevel, kLingerMs), SE_NAL_OK);
  ASSERT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 200, 2000), SE_NAL_OK);
  const std::string bytes = Pattern(300, 3);
  ASSERT_TRUE(SendAll(peer, bytes.data(), 150));
  ASSERT_TRUE(WaitQueued(c, 150));
  // The linger runs out short of the minimum: the 150 bytes are taken, the receive waits for 50 more.
  clock.AdvanceUntil([] { return false; }, std::chrono::milliseconds(10), std::chrono::milliseconds(kLingerMs + 100));
  EXPECT_TRUE(WaitQueued(c, 0));
  EXPECT_EQ(Receives(), 1u);
  ASSERT_TRUE(SendAll(peer, bytes.data() + 150, 60));
  ASSERT_TRUE(Delivered(bytes.substr(0, 210)));

  // A silent peer: the receive runs out at its time-out, no earlier and no later than without filling.
  ASSERT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 1, 2000), SE_NAL_OK);
  EXPECT_FALSE(clock.AdvanceUntil(ReceivesReach(3), std::chrono::milliseconds(10), std::chrono::milliseconds(1900)));
  ASSERT_TRUE(ReceivesReachWithin(clock, 3, std::chrono::milliseconds(300)));
  Event e;
  ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
  EXPECT_EQ(e.result, SE_NAL_TIMEOUT);
  EXPECT_EQ(e.bytes, 0);
}

// The peer's end or reset with bytes short of the level: the bytes are delivered at once, before the
// failure that reports the end, as a receive that does not fill delivers them (an end is reported exactly
// as then; a reset found in the same pass as the bytes may come with them). The clock stands still.
TEST_F(RecvFillTest, ThePeersEndOrResetDeliversTheBytesFirstAtOnce) {
  const struct {
    const char* name;
    bool reset;
    bool fill;
  } rows[] = {
      {"end, not filling", false, false},
      {"end, filling", false, true},
      {"reset, not filling", true, false},
      {"reset, filling", true, true},
  };
  SE_OSAL::SE_ManualClock clock;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int peer = -1;
    ISE_NAL_TcpConn* c = Connected(&peer);
    ASSERT_NE(c, nullptr);
    WarmUp(c, peer);
    if (row.fill) ASSERT_EQ(c->SE_SetRecvFill(kLevel, kLingerMs), SE_NAL_OK);
    const std::string bytes = Pattern(100, 4);
    ASSERT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 1, -1), SE_NAL_OK);
    ASSERT_TRUE(SendAll(peer, bytes.data(), bytes.size()));
    // Filling, the bytes wait on the socket; otherwise they are delivered before the peer goes.
    if (row.fill) ASSERT_TRUE(WaitQueued(c, 100));
    std::vector<std::pair<int32_t, int32_t>> outcomes;  // the receives' (bytes, result)
    std::string got;
    const auto take = [&] {
      Event e;
      if (!rec.WaitFor(Event::Recv, e)) return false;
      outcomes.emplace_back(e.bytes, e.result);
      got.append(m_buf, static_cast<size_t>(e.bytes));
      return true;
    };
    if (!row.fill) {
      ASSERT_TRUE(take());
      ASSERT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 1, -1), SE_NAL_OK);
    }
    if (row.reset) {
      linger off{1, 0};
      setsockopt(peer, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    close(peer);
    *std::find(m_fds.begin(), m_fds.end(), peer) = -1;
    // Receives until one fails (at most three in all).
    while (outcomes.size() < 3) {
      ASSERT_TRUE(take());
      if (outcomes.back().second != SE_NAL_OK) break;
      ASSERT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 1, -1), SE_NAL_OK);
    }
    EXPECT_NE(outcomes.back().second, SE_NAL_OK);
    EXPECT_TRUE(got == bytes);
    if (!row.reset) {
      const std::vector<std::pair<int32_t, int32_t>> expected = {{100, SE_NAL_OK}, {0, SE_NAL_FAIL}};
      EXPECT_EQ(outcomes, expected);
    }
  }
}

// Turning filling off delivers at once what a filling receive waits with: bytes still queued on the socket
// (not reported under the raised mark), or bytes the receive already holds.
TEST_F(RecvFillTest, TurningItOffDeliversWhatIsThereAtOnce) {
  const struct {
    const char* name;
    bool sentBeforeArming;  // the thread has noted them, and the receive takes them when it is armed
  } rows[] = {
      {"queued on the socket", false},
      {"held by the receive", true},
  };
  SE_OSAL::SE_ManualClock clock;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int peer = -1;
    ISE_NAL_TcpConn* c = Connected(&peer);
    ASSERT_NE(c, nullptr);
    WarmUp(c, peer);
    const size_t before = Receives();
    ASSERT_EQ(c->SE_SetRecvFill(kLevel, kLingerMs), SE_NAL_OK);
    const std::string bytes = Pattern(100, 5);
    if (row.sentBeforeArming) {
      ASSERT_TRUE(SendAll(peer, bytes.data(), bytes.size()));
      ASSERT_TRUE(WaitNoted(c));
    }
    ASSERT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 1, -1), SE_NAL_OK);
    if (!row.sentBeforeArming) ASSERT_TRUE(SendAll(peer, bytes.data(), bytes.size()));
    ASSERT_TRUE(WaitQueued(c, row.sentBeforeArming ? 0 : 100));
    EXPECT_EQ(Receives(), before);
    ASSERT_EQ(c->SE_SetRecvFill(0, 0), SE_NAL_OK);
    ASSERT_TRUE(Delivered(bytes));
    // Off, every arrival is delivered at once again.
    ASSERT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 1, -1), SE_NAL_OK);
    ASSERT_TRUE(SendAll(peer, "q", 1));
    EXPECT_TRUE(Delivered("q"));
  }
}

// A peer sending in bursts (up to 64 KiB at once), then a byte at a time, then bursts again, to a reader
// that arms receives of varied sizes and minimums and turns filling on and off as it goes: every byte
// arrives once, in order. On the system clock with a short linger, so the trickle is delivered by it.
TEST_F(RecvFillTest, BurstsAndATricklingPeerLoseAndReorderNothing) {
  int peer = -1;
  ISE_NAL_TcpConn* c = Connected(&peer);
  ASSERT_NE(c, nullptr);
  constexpr size_t kBurstBytes = 400000;
  constexpr size_t kTrickleBytes = 300;
  const std::string all = Pattern(2 * kBurstBytes + kTrickleBytes, 6);
  std::thread sender([&] {
    std::mt19937 gen(7);
    size_t at = 0;
    const auto burst = [&](size_t end) {
      while (at < end) {
        const size_t n = std::min<size_t>(end - at, 1 + gen() % 65536);
        if (!SendAll(peer, all.data() + at, n)) return;
        at += n;
      }
    };
    burst(kBurstBytes);
    for (size_t i = 0; i < kTrickleBytes; ++i, ++at) {
      if (!SendAll(peer, all.data() + at, 1)) return;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    burst(all.size());
  });
  std::string got;
  std::mt19937 gen(8);
  std::vector<char> buf(65536);
  bool filling = false;
  for (int i = 0; i < 20000 && got.size() < all.size(); ++i) {
    if (i % 7 == 0) {
      filling = !filling;
      ASSERT_EQ(c->SE_SetRecvFill(filling ? 16384 : 0, filling ? 5 : 0), SE_NAL_OK);
    }
    const int32_t length = static_cast<int32_t>(1 + gen() % buf.size());
    const int32_t minimum = static_cast<int32_t>(gen() % 3 == 0 ? 1 + gen() % 4096 : 1);
    const size_t left = all.size() - got.size();
    // A minimum past the stream's end would never be met.
    ASSERT_EQ(c->SE_Recv(buf.data(), length, std::min<int32_t>(minimum, static_cast<int32_t>(left)), 10000),
              SE_NAL_OK);
    Event e;
    ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
    ASSERT_EQ(e.result, SE_NAL_OK);
    ASSERT_GT(e.bytes, 0);
    got.append(buf.data(), static_cast<size_t>(e.bytes));
  }
  sender.join();
  ASSERT_EQ(got.size(), all.size());
  EXPECT_TRUE(got == all);
}

}  // namespace
