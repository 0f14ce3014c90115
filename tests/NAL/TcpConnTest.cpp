// TCP connections on the network thread, against plain sockets on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <list>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "NAL/NALResults.h"
#include "NAL/NetMgr.h"
#include "NAL/NetMgrImpl.h"
#include "NAL/ReservedName.h"
#include "NAL/SockConn.h"
#include "OSAL/Clock.h"
#include "NalTestUtil.h"
#include "support/Gate.h"
#include "support/ThreadState.h"

using namespace SE_NAL;
using namespace SE_NalTest;

namespace {

class TcpConnTest : public ::testing::Test {
 protected:
  SE_NetMgrSlot m_net;  // the test's own socket manager lives here (destroyed last)

  void SetUp() override { ASSERT_EQ(ISE_NAL_NetMgr::SE_Init(m_net), SE_NAL_OK); }
  void TearDown() override {
    for (auto* c : m_conns) ISE_NAL_NetMgr::SE_CloseConnection(c);
    m_conns.clear();
    for (int fd : m_fds) close(fd);
    ISE_NAL_NetMgr::SE_Cleanup(m_net);
    EXPECT_EQ(m_net.Peek(), nullptr);
  }

  ISE_NAL_TcpConn* NewTcp(void* data = nullptr, Recorder* r = nullptr) {
    Recorder* target = r ? r : &rec;
    ISE_NAL_BaseConn* c = ISE_NAL_NetMgr::SE_CreateConnection(m_net, ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, *target, data);
    EXPECT_NE(c, nullptr);
    if (c) m_conns.push_back(c);
    return AsTcp(c);
  }
  // Connects a new connection (reporting to r, or to rec) to listener and returns it with the peer's socket
  // in *peer.
  ISE_NAL_TcpConn* Connected(PlainListener& listener, int* peer, Recorder* r = nullptr) {
    ISE_NAL_TcpConn* c = NewTcp(nullptr, r);
    EXPECT_EQ(c->SE_Connect(LoopbackAddr(listener.Port()), nullptr, 5000), SE_NAL_OK);
    *peer = listener.Accept();
    EXPECT_GE(*peer, 0);
    m_fds.push_back(*peer);
    Event e;
    EXPECT_TRUE((r ? *r : rec).WaitFor(Event::Connect, e));
    EXPECT_EQ(e.result, SE_NAL_OK);
    return c;
  }
  // Closes c before the test's end, and waits until the work its listener handed back has been done.
  void CloseAndWaitForHandedBackWork(ISE_NAL_TcpConn* c) {
    ISE_NAL_NetMgr::SE_CloseConnection(c);
    m_conns.erase(std::find(m_conns.begin(), m_conns.end(), c));
    ISE_NAL_NetMgr::SE_WaitForAfterCallbacks(m_net);
  }
  // Two connections to one listener of the test's own, and their peers' sockets.
  struct TwoConnected {
    ISE_NAL_TcpConn* a;
    int peerA;
    ISE_NAL_TcpConn* b;
    int peerB;
  };
  TwoConnected ConnectedTwo() {
    PlainListener& listener = m_listeners.emplace_back();
    TwoConnected t{nullptr, -1, nullptr, -1};
    t.a = Connected(listener, &t.peerA);
    t.b = Connected(listener, &t.peerB);
    return t;
  }
  // A connection to a listener of the test's own with a receive of at least minimum bytes into m_buf armed
  // (no time limit), and the peer's socket; the connection is null, with a failure added, when the receive
  // was refused.
  std::pair<ISE_NAL_TcpConn*, int> ConnectedReceiving(int32_t minimum) {
    int peer = -1;
    ISE_NAL_TcpConn* c = Connected(m_listeners.emplace_back(), &peer);
    const SE::SE_Result armed = c->SE_Recv(m_buf, sizeof m_buf, minimum, -1);
    EXPECT_EQ(armed, SE_NAL_OK);
    return {armed == SE_NAL_OK ? c : nullptr, peer};
  }
  static int Fd(ISE_NAL_BaseConn* c) { return dynamic_cast<CSE_NAL_SockBase*>(c)->SE_GetSocket(); }
  // Waits until the network thread has taken every byte queued on the connection's socket.
  static bool WaitDrained(ISE_NAL_BaseConn* c) {
    for (int i = 0; i < 1000; ++i) {
      int queued = -1;
      if (ioctl(Fd(c), FIONREAD, &queued) == 0 && queued == 0) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Waits until bytes (or the end of the stream) are queued on the connection's socket.
  static bool WaitUntilReadable(ISE_NAL_BaseConn* c) {
    pollfd p{Fd(c), POLLIN, 0};
    return poll(&p, 1, 10000) == 1;
  }

  // Waits for the next report of kind and checks its byte count and result.
  template <typename Result>
  void ExpectReport(Event::Kind kind, int32_t bytes, Result result) {
    Event e;
    ASSERT_TRUE(rec.WaitFor(kind, e));
    EXPECT_EQ(e.bytes, bytes);
    EXPECT_EQ(e.result, result);
  }

  Recorder rec;
  std::list<PlainListener> m_listeners;
  char m_buf[16] = {};
  std::vector<ISE_NAL_BaseConn*> m_conns;
  std::vector<int> m_fds;
};

TEST_F(TcpConnTest, ConnectsSendsAndReceives) {
  PlainListener listener;
  int tag = 0;
  ISE_NAL_TcpConn* c = NewTcp(&tag);
  EXPECT_EQ(c->SE_GetConnType(), 0u);
  EXPECT_EQ(c->SE_GetPriority(), 2);
  ASSERT_EQ(c->SE_Connect(LoopbackAddr(listener.Port()), nullptr, 5000), SE_NAL_OK);
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  m_fds.push_back(peer);
  Event e;
  ASSERT_TRUE(rec.WaitFor(Event::Connect, e));
  EXPECT_EQ(e.result, SE_NAL_OK);
  EXPECT_EQ(e.data, &tag);
  EXPECT_EQ(e.conn, c);

  // The address connected to, port in network order; the local address likewise.
  EXPECT_EQ(c->SE_GetSockAddress()->GetNetAddress().ToString(), "127.0.0.1");
  EXPECT_EQ(c->SE_GetSockAddress()->GetPort(), htons(listener.Port()));
  sockaddr_in peerName{};
  socklen_t len = sizeof peerName;
  getpeername(peer, reinterpret_cast<sockaddr*>(&peerName), &len);
  EXPECT_EQ(c->SE_GetSockHostAddress()->GetPort(), peerName.sin_port);
  EXPECT_EQ(c->SE_GetSockHostAddress()->GetNetAddress().ToString(), "127.0.0.1");

  ASSERT_EQ(c->SE_Send("hello", 5, -1), SE_NAL_OK);
  EXPECT_EQ(RecvExact(peer, 5), "hello");
  ASSERT_NO_FATAL_FAILURE(ExpectReport(Event::Send, 5, SE_NAL_OK));

  char buf[64] = {};
  ASSERT_EQ(c->SE_Recv(buf, sizeof buf, 1, -1), SE_NAL_OK);
  ASSERT_TRUE(SendAll(peer, "world", 5));
  ASSERT_NO_FATAL_FAILURE(ExpectReport(Event::Recv, 5, SE_NAL_OK));
  EXPECT_EQ(std::string(buf, 5), "world");
}

TEST_F(TcpConnTest, ReceiveWithMinimumReportsOnceWhenComplete) {
  const auto [c, peer] = ConnectedReceiving(4);
  ASSERT_TRUE(c);
  ASSERT_TRUE(SendAll(peer, "a", 1));
  ASSERT_TRUE(WaitDrained(c));  // the first byte has been taken into the buffer
  EXPECT_EQ(rec.Count(), 1u);   // only the connect so far
  ASSERT_TRUE(SendAll(peer, "bcd", 3));
  ASSERT_NO_FATAL_FAILURE(ExpectReport(Event::Recv, 4, SE_NAL_OK));
  EXPECT_EQ(std::string(m_buf, 4), "abcd");
  // Once only: a further receive is accepted (the record has left the list) and nothing else came.
  EXPECT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 1, -1), SE_NAL_OK);
  EXPECT_EQ(rec.Count(), 2u);
}

TEST_F(TcpConnTest, PeerClosingMidReceiveGivesBytesSoFar) {
  const auto [c, peer] = ConnectedReceiving(8);
  ASSERT_TRUE(c);
  ASSERT_TRUE(SendAll(peer, "abc", 3));
  shutdown(peer, SHUT_WR);
  ASSERT_NO_FATAL_FAILURE(ExpectReport(Event::Recv, 3, SE_NAL_FAIL));
  EXPECT_EQ(std::string(m_buf, 3), "abc");
}

TEST_F(TcpConnTest, CloseWithReceiveArmedGivesNoCallback) {
  const auto [c, peer] = ConnectedReceiving(1);
  ASSERT_TRUE(c);
  PlainListener& listener = m_listeners.back();
  ASSERT_EQ(c->SE_Close(), SE_NAL_OK);
  // The peer sees the close at once, though nothing else happens on the network thread.
  EXPECT_TRUE(PeerClosed(peer));
  SendAll(peer, "late", 4);

  // Let the network thread make full passes: a second connection connects and exchanges a byte.
  int peer2 = -1;
  ISE_NAL_TcpConn* c2 = Connected(listener, &peer2);
  char b2[4];
  ASSERT_EQ(c2->SE_Recv(b2, sizeof b2, 1, -1), SE_NAL_OK);
  ASSERT_TRUE(SendAll(peer2, "x", 1));
  Event e;
  ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
  EXPECT_EQ(e.conn, c2);
  for (const Event& ev : rec.Events()) EXPECT_FALSE(ev.kind == Event::Recv && ev.conn == c);

  // A closed connection answers "no socket" to everything.
  EXPECT_EQ(c->SE_Send("x", 1, -1), SE_NAL_NO_SOCKET);
  EXPECT_EQ(c->SE_Recv(m_buf, sizeof m_buf, 1, -1), SE_NAL_NO_SOCKET);
  EXPECT_EQ(c->SE_Connect(LoopbackAddr(listener.Port()), nullptr, -1), SE_NAL_NO_SOCKET);
  EXPECT_EQ(c->SE_GetPriority(), SE_NAL_NO_SOCKET);
  EXPECT_EQ(c->SE_Bind(LoopbackAddr(0)), SE_NAL_NO_SOCKET);
  EXPECT_EQ(c->SE_Close(), SE_NAL_NO_SOCKET);
}

// n bytes running through the alphabet, so that a lost or misplaced piece shows.
std::string Letters(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST_F(TcpConnTest, SecondOperationOfTheSameSideIsBusy) {
  PlainListener listener;
  int peer = -1;
  ISE_NAL_TcpConn* c = Connected(listener, &peer);
  // A send far larger than the socket buffers stays armed until the peer reads.
  ASSERT_EQ(c->SE_SetOption(ISE_NAL_NetMgr::SE_NAL_OPT_SNDBUF, 65536), SE_NAL_OK);
  const std::string big = Letters(4 << 20);

  ASSERT_EQ(c->SE_Send(big.data(), static_cast<int32_t>(big.size()), -1), SE_NAL_OK);
  EXPECT_EQ(c->SE_Send("x", 1, -1), SE_NAL_BUSY);
  EXPECT_EQ(c->SE_Connect(LoopbackAddr(listener.Port()), nullptr, -1), SE_NAL_BUSY);
  char buf[8];
  ASSERT_EQ(c->SE_Recv(buf, sizeof buf, 1, -1), SE_NAL_OK);  // the other side is free
  EXPECT_EQ(c->SE_Recv(buf, sizeof buf, 1, -1), SE_NAL_BUSY);

  std::string got = RecvExact(peer, big.size(), 60s);
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
  Event e;
  ASSERT_TRUE(rec.WaitFor(Event::Send, e));
  EXPECT_EQ(e.bytes, static_cast<int32_t>(big.size()));
  EXPECT_EQ(e.result, SE_NAL_OK);
}

TEST_F(TcpConnTest, TimeOutsComeInOrderWithBytesDone) {
  auto [a, peerA, b, peerB] = ConnectedTwo();
  ASSERT_TRUE(SendAll(peerA, "xy", 2));
  char bufA[16], bufB[16];
  // Armed in the "wrong" order on purpose: the 250 ms one first.
  ASSERT_EQ(b->SE_Recv(bufB, sizeof bufB, 1, 250), SE_NAL_OK);
  ASSERT_EQ(a->SE_Recv(bufA, sizeof bufA, 10, 100), SE_NAL_OK);
  Event first, second;
  ASSERT_TRUE(rec.WaitFor(Event::Recv, first));
  ASSERT_TRUE(rec.WaitFor(Event::Recv, second));
  EXPECT_EQ(first.conn, a);
  EXPECT_EQ(first.result, SE_NAL_TIMEOUT);
  EXPECT_EQ(first.bytes, 2);
  EXPECT_EQ(second.conn, b);
  EXPECT_EQ(second.result, SE_NAL_TIMEOUT);
  EXPECT_EQ(second.bytes, 0);
}

TEST_F(TcpConnTest, OperationArmedDuringAWaitIsNotChargedForTheEarlierTime) {
  auto [a, peerA, b, peerB] = ConnectedTwo();
  char bufA[4], bufB[4];
  // The time-outs run on the manual clock, moved in small steps.
  SE_OSAL::SE_ManualClock clock;
  ASSERT_EQ(a->SE_Recv(bufA, sizeof bufA, 1, 2000), SE_NAL_OK);
  // Set-up, not an assertion: B is armed well into A's wait. Were B charged for the time A has already
  // waited, it would run out at once, about a second before A; charged rightly it runs out about a
  // second after A.
  clock.AdvanceUntil([] { return false; }, 10ms, 1000ms);
  ASSERT_EQ(b->SE_Recv(bufB, sizeof bufB, 1, 2000), SE_NAL_OK);
  const auto receives = [&](size_t n) {
    return [&, n] {
      const std::vector<Event> events = rec.Events();
      return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                               [](const Event& e) { return e.kind == Event::Recv; })) >= n;
    };
  };
  Event first, second;
  ASSERT_TRUE(clock.AdvanceUntil(receives(1), 10ms, 10000ms));
  ASSERT_TRUE(rec.WaitFor(Event::Recv, first));
  ASSERT_TRUE(clock.AdvanceUntil(receives(2), 10ms, 10000ms));
  ASSERT_TRUE(rec.WaitFor(Event::Recv, second));
  EXPECT_EQ(first.conn, a);
  EXPECT_EQ(second.conn, b);
  EXPECT_EQ(first.result, SE_NAL_TIMEOUT);
  EXPECT_EQ(second.result, SE_NAL_TIMEOUT);
}

// One move of the clock past the end of the wait charges the whole move to the receives still armed, not
// only the part up to the time-out that ended the wait: the later receive runs out with the same move.
TEST_F(TcpConnTest, AWaitOverrunByTheClockChargesTheWholeMove) {
  auto [a, peerA, b, peerB] = ConnectedTwo();
  char bufA[4], bufB[4];
  SE_OSAL::SE_ManualClock clock;
  ASSERT_EQ(a->SE_Recv(bufA, sizeof bufA, 1, 1000), SE_NAL_OK);
  ASSERT_EQ(b->SE_Recv(bufB, sizeof bufB, 1, 1500), SE_NAL_OK);
  // Set-up: small steps let the thread take both receives into a wait on this clock (it counts the
  // time a wait takes from the wait's start). Half a second of A's is left, a second of B's.
  clock.AdvanceUntil([] { return false; }, 10ms, 500ms);
  clock.Advance(2000ms);
  Event first, second;
  ASSERT_TRUE(rec.WaitFor(Event::Recv, first));
  ASSERT_TRUE(rec.WaitFor(Event::Recv, second));
  EXPECT_EQ(std::set<ISE_NAL_BaseConn*>({first.conn, second.conn}), std::set<ISE_NAL_BaseConn*>({a, b}));
  EXPECT_EQ(first.result, SE_NAL_TIMEOUT);
  EXPECT_EQ(second.result, SE_NAL_TIMEOUT);
}

// A receive armed while the thread waits, on a socket it already watches and whose time-out ends after
// that wait's, need not wake the thread: either way it is charged from its arming on. Here the clock moves
// by the new receive's whole time-out at once, right after the arming: both receives run out with that one
// move, not a second move later.
TEST_F(TcpConnTest, ReceiveArmedDuringAWaitIsChargedFromItsArming) {
  auto [a, peerA, b, peerB] = ConnectedTwo();
  char bufA[4], bufB[4];
  // B's socket is watched for bytes once a receive of its own has been armed with none known to wait:
  // by the second of two short receives at the latest.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(b->SE_Recv(bufB, sizeof bufB, 1, -1), SE_NAL_OK);
    ASSERT_TRUE(SendAll(peerB, "b", 1));
    Event warm;
    ASSERT_TRUE(rec.WaitFor(Event::Recv, warm));
    ASSERT_EQ(warm.conn, b);
    ASSERT_EQ(warm.bytes, 1);
  }

  SE_OSAL::SE_ManualClock clock;
  ASSERT_EQ(a->SE_Recv(bufA, sizeof bufA, 1, 2000), SE_NAL_OK);
  clock.AdvanceUntil([] { return false; }, 10ms, 1000ms);  // the thread now waits for A's last second
  ASSERT_EQ(b->SE_Recv(bufB, sizeof bufB, 1, 1500), SE_NAL_OK);
  clock.Advance(1500ms);
  std::vector<Event> outs(2);
  ASSERT_TRUE(rec.WaitFor(Event::Recv, outs[0]));
  ASSERT_TRUE(rec.WaitFor(Event::Recv, outs[1]));
  // Both are due by the end of the move: which the thread tells first depends on where it was when the
  // clock moved.
  EXPECT_EQ(std::set<ISE_NAL_BaseConn*>({outs[0].conn, outs[1].conn}), std::set<ISE_NAL_BaseConn*>({a, b}));
  for (const Event& e : outs) {
    EXPECT_EQ(e.result, SE_NAL_TIMEOUT);
    EXPECT_EQ(e.bytes, 0);
  }
  // B's socket still brings bytes to the next receive armed the same way.
  ASSERT_EQ(b->SE_Recv(bufB, sizeof bufB, 1, -1), SE_NAL_OK);
  ASSERT_TRUE(SendAll(peerB, "c", 1));
  Event last;
  ASSERT_TRUE(rec.WaitFor(Event::Recv, last));
  EXPECT_EQ(last.conn, b);
  EXPECT_EQ(last.result, SE_NAL_OK);
  EXPECT_EQ(last.bytes, 1);
}

// A receive armed on the system clock, whose long wait the network thread has begun, runs out on a manual
// clock put in place afterwards, once that clock has passed the rest of its time (and not before). The
// thread has begun that wait once it has told the end of a send armed after the receive and has gone to
// sleep again.
TEST_F(TcpConnTest, AWaitBegunOnTheSystemClockFollowsAManualClockPutInPlaceLater) {
  class ParkRecorder : public Recorder {
   public:
    void OnSend(void* data, ISE_NAL_BaseConn& c, int32_t bytes, int32_t result) override {
      parked.Publish();
      Recorder::OnSend(data, c, bytes, result);
    }
    SE_Test::ThreadParkWatch parked;
  };
  using SE_OSAL::SE_Clock;
  ParkRecorder r;
  PlainListener listener;
  ISE_NAL_TcpConn* c = NewTcp(nullptr, &r);
  ASSERT_EQ(c->SE_Connect(LoopbackAddr(listener.Port()), nullptr, 5000), SE_NAL_OK);
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  m_fds.push_back(peer);
  Event e;
  ASSERT_TRUE(r.WaitFor(Event::Connect, e));
  ASSERT_EQ(e.result, SE_NAL_OK);
  char buf[4];
  const SE_Clock::TimePoint armedFrom = SE_Clock::Now();
  ASSERT_EQ(c->SE_Recv(buf, sizeof buf, 1, 60000), SE_NAL_OK);
  const SE_Clock::TimePoint armedBy = SE_Clock::Now();
  ASSERT_EQ(c->SE_Send("x", 1, 5000), SE_NAL_OK);
  ASSERT_TRUE(r.WaitFor(Event::Send, e, 60s));
  ASSERT_EQ(e.result, SE_NAL_OK);
  ASSERT_TRUE(r.parked.WaitParked());  // the thread now waits for up to a minute of system time
  SE_OSAL::SE_ManualClock clock;
  const auto receives = [&] {
    const std::vector<Event> events = r.Events();
    return std::any_of(events.begin(), events.end(), [](const Event& ev) { return ev.kind == Event::Recv; });
  };
  // The receive runs out no earlier than a minute after the start of its arming: the clock stops a second
  // short of that.
  const auto ms = [](SE_Clock::TimePoint::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d); };
  const auto shortOfDue = ms(armedFrom + 59s - SE_Clock::Now());
  ASSERT_GT(shortOfDue.count(), 0);
  ASSERT_FALSE(clock.AdvanceUntil(receives, 1000ms, shortOfDue - 1000ms));
  // Once the clock has passed a minute after the end of its arming it runs out, without another move.
  clock.AdvanceUntil(receives, 1000ms, ms(armedBy + 61s - SE_Clock::Now()));
  ASSERT_TRUE(r.WaitFor(Event::Recv, e, 60s));
  EXPECT_EQ(e.conn, c);
  EXPECT_EQ(e.result, SE_NAL_TIMEOUT);
  EXPECT_EQ(c->SE_Close(), SE_NAL_OK);  // before r goes
}

// Sockets ready in the same pass are served in list order: higher priority first, and among equal
// priorities the operation armed last first.
// Socket callbacks run on the network thread under the manager's lock, which is not recursive: arming,
// reading, sending or closing from inside one is refused at once (no self-deadlock), and the same call
// from the connection's own thread works afterwards.
TEST_F(TcpConnTest, CallsFromInsideACallbackAreRefused) {
  class CallingRecorder : public Recorder {
   public:
    void OnConnect(void* data, ISE_NAL_BaseConn& c, int32_t result) override {
      if (action) inside = action(*AsTcp(&c));
      Recorder::OnConnect(data, c, result);
    }
    std::function<SE::SE_Result(ISE_NAL_TcpConn&)> action;
    std::atomic<SE::SE_Result> inside{0};
  };
  char buf[8];
  const struct {
    const char* name;
    std::function<SE::SE_Result(ISE_NAL_TcpConn&)> call;
  } cases[] = {
      {"receive", [&](ISE_NAL_TcpConn& c) { return c.SE_Recv(buf, sizeof buf, 1, 1000); }},
      {"send", [](ISE_NAL_TcpConn& c) { return c.SE_Send("x", 1, 1000); }},
      {"send now", [](ISE_NAL_TcpConn& c) {
         int32_t sent = -1;
         SE::SE_Result r = c.SE_SendNow("x", 1, sent);
         return sent == 0 ? r : SE_NAL_OK;
       }},
      {"close", [](ISE_NAL_TcpConn& c) { return c.SE_Close(); }},
      {"connect again", [](ISE_NAL_TcpConn& c) { return c.SE_Connect(LoopbackAddr(1), nullptr, 1000); }},
  };
  PlainListener listener;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallingRecorder r;
    r.action = c.call;
    ISE_NAL_TcpConn* conn = NewTcp(nullptr, &r);
    ASSERT_EQ(conn->SE_Connect(LoopbackAddr(listener.Port()), nullptr, 5000), SE_NAL_OK);
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    m_fds.push_back(peer);
    Event e;
    ASSERT_TRUE(r.WaitFor(Event::Connect, e));  // the callback returned: nothing waited on itself
    EXPECT_EQ(e.result, SE_NAL_OK);
    EXPECT_EQ(r.inside.load(), SE_NAL_FAIL);
    // From this thread the connection works as usual.
    ASSERT_EQ(conn->SE_Send("y", 1, 5000), SE_NAL_OK);
    ASSERT_TRUE(r.WaitFor(Event::Send, e));
    EXPECT_EQ(e.bytes, 1);
    EXPECT_EQ(conn->SE_Close(), SE_NAL_OK);
  }
}

TEST_F(TcpConnTest, ReadyOperationsAreDispatchedByPriority) {
  // Holds the network thread inside the trigger's callback until the test lets it go, so the data sent
  // meanwhile is seen by the next pass all at once.
  class HoldingRecorder : public Recorder {
   public:
    void OnRecv(void* data, ISE_NAL_BaseConn& c, int32_t bytes, int32_t result) override {
      if (&c == trigger) gate.Enter();
      Recorder::OnRecv(data, c, bytes, result);
    }
    ISE_NAL_BaseConn* trigger = nullptr;
    SE_Test::HoldingGate gate;
  } hold;

  PlainListener listener;
  struct Armed {
    const char* name;
    int32_t priority;
    ISE_NAL_TcpConn* conn = nullptr;
    int peer = -1;
    char buf[4] = {};
  };
  // In arming order; dispatch order must be B, D, C, A.
  Armed armed[] = {{"A", 1}, {"C", 3}, {"D", 3}, {"B", 5}};
  for (Armed& a : armed) {
    a.conn = NewTcp(nullptr, &hold);
    ASSERT_EQ(a.conn->SE_Connect(LoopbackAddr(listener.Port()), nullptr, 5000), SE_NAL_OK);
    a.peer = listener.Accept();
    ASSERT_GE(a.peer, 0);
    m_fds.push_back(a.peer);
    Event e;
    ASSERT_TRUE(hold.WaitFor(Event::Connect, e));
    a.conn->SE_SetPriority(a.priority);
  }
  ISE_NAL_TcpConn* trigger = NewTcp(nullptr, &hold);
  ASSERT_EQ(trigger->SE_Connect(LoopbackAddr(listener.Port()), nullptr, 5000), SE_NAL_OK);
  int triggerPeer = listener.Accept();
  ASSERT_GE(triggerPeer, 0);
  m_fds.push_back(triggerPeer);
  Event e;
  ASSERT_TRUE(hold.WaitFor(Event::Connect, e));
  trigger->SE_SetPriority(10);
  hold.trigger = trigger;

  for (Armed& a : armed) ASSERT_EQ(a.conn->SE_Recv(a.buf, sizeof a.buf, 1, -1), SE_NAL_OK);
  char tbuf[4];
  ASSERT_EQ(trigger->SE_Recv(tbuf, sizeof tbuf, 1, -1), SE_NAL_OK);
  ASSERT_TRUE(SendAll(triggerPeer, "t", 1));
  ASSERT_TRUE(hold.gate.WaitEntered());
  // The network thread is held: every other socket becomes readable before its next select.
  for (Armed& a : armed) ASSERT_TRUE(SendAll(a.peer, a.name, 1));
  for (Armed& a : armed) {
    bool queued = false;
    for (int i = 0; i < 1000 && !queued; ++i) {
      int n = 0;
      queued = ioctl(Fd(a.conn), FIONREAD, &n) == 0 && n > 0;
      if (!queued) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(queued) << a.name;
  }
  hold.gate.Release();
  ASSERT_TRUE(hold.WaitFor(Event::Recv, e));
  EXPECT_EQ(e.conn, trigger);
  std::string order;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(hold.WaitFor(Event::Recv, e));
    EXPECT_EQ(e.result, SE_NAL_OK);
    for (Armed& a : armed)
      if (e.conn == a.conn) order += a.name;
  }
  EXPECT_EQ(order, "BDCA");
}

// A send to a peer that has reset the connection reports the broken pipe; the process gets no signal.
TEST_F(TcpConnTest, SendToAResetPeerReportsTheBrokenPipe) {
  PlainListener listener;
  int peer = -1;
  ISE_NAL_TcpConn* c = Connected(listener, &peer);
  linger hard{1, 0};
  ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
  close(peer);
  m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), peer), m_fds.end());
  // The receive takes the reset (the pending error is read before the handlers, so the receive itself
  // sees a closed peer); from then on the socket can only answer a send with a broken pipe.
  char buf[4];
  ASSERT_EQ(c->SE_Recv(buf, sizeof buf, 1, 10000), SE_NAL_OK);
  Event e;
  ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
  EXPECT_TRUE(SE::SE_Failed(e.result));
  EXPECT_EQ(e.bytes, 0);
  ASSERT_EQ(c->SE_Send("after", 5, 10000), SE_NAL_OK);
  ASSERT_TRUE(rec.WaitFor(Event::Send, e));
  EXPECT_EQ(e.result, SE_NAL_BROKEN_PIPE);
  EXPECT_EQ(e.bytes, 0);
}

// A send on the calling thread hands over what the socket has room for, in order with the armed sends
// around it, and is never reported by a callback; while a send is armed it is busy.
TEST_F(TcpConnTest, SendNowHandsOverWhatTheSocketTakesWithoutACallback) {
  PlainListener listener;
  int peer = -1;
  ISE_NAL_TcpConn* c = Connected(listener, &peer);
  ASSERT_EQ(c->SE_SetOption(ISE_NAL_NetMgr::SE_NAL_OPT_SNDBUF, 65536), SE_NAL_OK);
  const std::string big = Letters(1 << 20);

  int32_t sent = -1;
  ASSERT_EQ(c->SE_SendNow("hello", 5, sent), SE_NAL_OK);
  EXPECT_EQ(sent, 5);
  EXPECT_EQ(RecvExact(peer, 5), "hello");
  ASSERT_EQ(c->SE_SendNow(nullptr, 0, sent), SE_NAL_OK);
  EXPECT_EQ(sent, 0);

  // The peer reads nothing: the socket takes part of the buffer, then nothing at all.
  std::string handed;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(c->SE_SendNow(big.data(), static_cast<int32_t>(big.size()), sent), SE_NAL_OK);
    ASSERT_GE(sent, 0);
    ASSERT_LT(sent, static_cast<int32_t>(big.size()));  // far more than the buffers hold
    if (sent == 0) break;
    handed.append(big, 0, static_cast<size_t>(sent));
  }
  ASSERT_EQ(sent, 0);
  ASSERT_FALSE(handed.empty());
  // The rest goes armed; meanwhile the sending side is busy for both kinds of send.
  ASSERT_EQ(c->SE_Send(big.data(), static_cast<int32_t>(big.size()), -1), SE_NAL_OK);
  EXPECT_EQ(c->SE_SendNow("x", 1, sent), SE_NAL_BUSY);
  EXPECT_EQ(sent, 0);
  handed += big;
  const std::string got = RecvExact(peer, handed.size(), 60s);
  EXPECT_EQ(got.size(), handed.size());
  EXPECT_TRUE(got == handed);
  ASSERT_NO_FATAL_FAILURE(ExpectReport(Event::Send, static_cast<int32_t>(big.size()), SE_NAL_OK));
  // Once the armed send is reported, sending now works again; only the armed send was ever reported.
  ASSERT_EQ(c->SE_SendNow("tail", 4, sent), SE_NAL_OK);
  EXPECT_EQ(sent, 4);
  EXPECT_EQ(RecvExact(peer, 4), "tail");
  size_t sends = 0;
  for (const Event& e : rec.Events()) sends += e.kind == Event::Send;
  EXPECT_EQ(sends, 1u);
}

// Sends on the calling thread that cannot go: what each answers and that nothing was handed over.
TEST_F(TcpConnTest, SendNowFailures) {
  const struct {
    const char* name;
    std::function<void(ISE_NAL_TcpConn&, int& peer)> before;
    const char* buffer;
    int32_t length;
    SE::SE_Result result;
  } cases[] = {
      {"null buffer", [](ISE_NAL_TcpConn&, int&) {}, nullptr, 3, SE_NAL_FAIL},
      {"negative length", [](ISE_NAL_TcpConn&, int&) {}, "abc", -1, SE_NAL_FAIL},
      {"closed connection", [](ISE_NAL_TcpConn& c, int&) { c.SE_Close(); }, "abc", 3, SE_NAL_NO_SOCKET},
      // The same code the armed send reports to a reset peer (SendToAResetPeerReportsTheBrokenPipe).
      {"reset peer",
       [this](ISE_NAL_TcpConn& c, int& peer) {
         linger hard{1, 0};
         ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
         close(peer);
         m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), peer), m_fds.end());
         peer = -1;
         char buf[4];
         ASSERT_EQ(c.SE_Recv(buf, sizeof buf, 1, 10000), SE_NAL_OK);
         Event e;
         ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
         EXPECT_TRUE(SE::SE_Failed(e.result));
       },
       "abc", 3, SE_NAL_BROKEN_PIPE},
  };
  PlainListener listener;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    int peer = -1;
    ISE_NAL_TcpConn* c = Connected(listener, &peer);
    ASSERT_NO_FATAL_FAILURE(k.before(*c, peer));
    int32_t sent = -1;
    EXPECT_EQ(c->SE_SendNow(k.buffer, k.length, sent), k.result);
    EXPECT_EQ(sent, 0);
    if (peer >= 0) {
      char b;
      EXPECT_LE(recv(peer, &b, 1, MSG_DONTWAIT), 0);  // no byte arrived (a closed connection's end may have)
    }
  }
}

TEST_F(TcpConnTest, ListenerAcceptsEveryClient) {
  int tag = 0;
  ISE_NAL_TcpConn* l = NewTcp();
  ASSERT_EQ(l->SE_SetOption(ISE_NAL_NetMgr::SE_NAL_OPT_REUSEADDR, 1), SE_NAL_OK);
  ASSERT_EQ(l->SE_Bind(LoopbackAddr(0)), SE_NAL_OK);
  uint16_t port = ntohs(l->SE_GetSockHostAddress()->GetPort());
  ASSERT_NE(port, 0);
  ASSERT_EQ(l->SE_Listen(rec, &tag, 10, -1), SE_NAL_OK);
  EXPECT_EQ(l->SE_Listen(rec, &tag, 10, -1), SE_NAL_BUSY);

  std::set<uint16_t> clientPorts;
  int clients[3];
  for (int& fd : clients) {
    fd = PlainConnect(port);
    ASSERT_GE(fd, 0);
    m_fds.push_back(fd);
    clientPorts.insert(htons(LocalPort(fd)));
  }
  ASSERT_TRUE(rec.WaitCount(3));
  std::set<ISE_NAL_BaseConn*> accepted;
  std::set<uint16_t> peerPorts;
  auto events = rec.Events();
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    ASSERT_EQ(e.kind, Event::Listen);
    EXPECT_EQ(e.result, SE_NAL_OK);
    EXPECT_EQ(e.conn, l);
    EXPECT_EQ(e.data, &tag);
    ASSERT_NE(e.accepted, nullptr);
    accepted.insert(e.accepted);
    EXPECT_EQ(e.accepted->SE_GetSockAddress()->GetNetAddress().ToString(), "127.0.0.1");
    peerPorts.insert(e.accepted->SE_GetSockAddress()->GetPort());
    m_conns.push_back(rec.TakeAccepted(i));
  }
  EXPECT_EQ(accepted.size(), 3u);
  EXPECT_EQ(peerPorts, clientPorts);

  // An accepted connection carries the listening connection's listener and user data.
  ISE_NAL_TcpConn* first = AsTcp(events[0].accepted);
  char buf[8] = {};
  ASSERT_EQ(first->SE_Recv(buf, sizeof buf, 2, -1), SE_NAL_OK);
  for (int fd : clients) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (sa.sin_port == first->SE_GetSockAddress()->GetPort()) {
      ASSERT_TRUE(SendAll(fd, "hi", 2));
    }
  }
  Event e;
  ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
  EXPECT_EQ(e.conn, first);
  EXPECT_EQ(e.data, &tag);
  EXPECT_EQ(std::string(buf, 2), "hi");
}

TEST(ReservedName, InvalidDomainAndUrlHosts) {
  const struct {
    const char* host;
    bool reserved;
  } names[] = {{"invalid", true},           {"a.invalid", true},    {"A.B.INVALID", true}, {"x.invalid.", true},
               {"notinvalid", false},       {"invalid.com", false}, {"", false},           {"127.0.0.1", false},
               {"a.invalid.example", false}};
  for (const auto& n : names) EXPECT_EQ(SE_NAL::IsReservedInvalidName(n.host), n.reserved) << n.host;
  const struct {
    const char* url;
    const char* host;
  } urls[] = {{"https://h.invalid:443/p", "h.invalid"}, {"http://u:p@h/x", "h"}, {"h:80", "h"},
              {"http://h?q", "h"},                       {"", ""}};
  for (const auto& u : urls) EXPECT_EQ(SE_NAL::HostOfUrl(u.url), u.host) << u.url;
}

TEST_F(TcpConnTest, AReservedInvalidNameIsNotLookedUp) {
  ISE_NAL_TcpConn* c = NewTcp();
  const uint32_t before = CSE_NAL_SockBase::SE_HostLookups();
  if (c->SE_Connect("box.invalid", 80, nullptr, 5000) == SE_NAL_OK) {
    Event e;
    ASSERT_TRUE(rec.WaitFor(Event::Connect, e));
    EXPECT_NE(e.result, SE_NAL_OK);
  }
  EXPECT_EQ(CSE_NAL_SockBase::SE_HostLookups(), before);
}

TEST_F(TcpConnTest, HostTextForms) {
  PlainListener listener;
  struct Case {
    const char* host;
    bool resolves;  // the system resolver is asked
  };
  const Case cases[] = {{"127.0.0.1", false}, {"localhost", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.host);
    ISE_NAL_TcpConn* c = NewTcp();
    uint32_t before = CSE_NAL_SockBase::SE_HostLookups();
    ASSERT_EQ(c->SE_Connect(k.host, listener.Port(), nullptr, 5000), SE_NAL_OK);
    EXPECT_EQ(CSE_NAL_SockBase::SE_HostLookups() - before, k.resolves ? 1u : 0u);
    Event e;
    ASSERT_TRUE(rec.WaitFor(Event::Connect, e));
    EXPECT_EQ(e.result, SE_NAL_OK);
    EXPECT_EQ(c->SE_GetSockAddress()->GetNetAddress().ToString(), "127.0.0.1");
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    m_fds.push_back(peer);
  }
}

TEST_F(TcpConnTest, NameThatDoesNotResolveFailsAtOnce) {
  // A label longer than 63 characters is refused by the resolver itself, so no query leaves the machine.
  const std::string name = std::string(64, 'q') + ".invalid";
  PlainListener listener;
  ISE_NAL_TcpConn* c = NewTcp();
  EXPECT_EQ(c->SE_Connect(name.c_str(), listener.Port(), nullptr, 5000), SE_NAL_FAIL);
  // Nothing was armed: the connection is free for another connect.
  ASSERT_EQ(c->SE_Connect(LoopbackAddr(listener.Port()), nullptr, 5000), SE_NAL_OK);
  Event e;
  ASSERT_TRUE(rec.WaitFor(Event::Connect, e));
  EXPECT_EQ(e.result, SE_NAL_OK);
  EXPECT_EQ(rec.Count(), 1u);
  int peer = listener.Accept();
  if (peer >= 0) m_fds.push_back(peer);
}

TEST_F(TcpConnTest, RefusedConnectIsReported) {
  uint16_t port;
  {
    PlainListener gone;  // a port that was just free, now closed
    port = gone.Port();
  }
  ISE_NAL_TcpConn* c = NewTcp();
  SE::SE_Result r = c->SE_Connect(LoopbackAddr(port), nullptr, 5000);
  if (r == SE_NAL_OK) {
    Event e;
    ASSERT_TRUE(rec.WaitFor(Event::Connect, e));
    r = e.result;
  }
  EXPECT_EQ(r, SE_NAL_CONN_RESET);
}

TEST_F(TcpConnTest, Options) {
  ISE_NAL_TcpConn* c = NewTcp();
  for (uint32_t opt = 1; opt <= 7; ++opt)
    EXPECT_EQ(c->SE_SetOption(static_cast<ISE_NAL_NetMgr::ESockOption>(opt), 1), SE_NAL_OK) << opt;
  for (uint32_t opt : {0u, 8u})
    EXPECT_EQ(c->SE_SetOption(static_cast<ISE_NAL_NetMgr::ESockOption>(opt), 1), SE_NAL_NO_SOCKET) << opt;
  int32_t v = 0;
  EXPECT_EQ(c->SE_GetOption(ISE_NAL_NetMgr::SE_NAL_OPT_NODELAY, v), SE_NAL_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(c->SE_GetOption(ISE_NAL_NetMgr::SE_NAL_OPT_KEEPALIVE, v), SE_NAL_OK);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(c->SE_SetOption(ISE_NAL_NetMgr::SE_NAL_OPT_RCVBUF, 65536), SE_NAL_OK);
  EXPECT_EQ(c->SE_GetOption(ISE_NAL_NetMgr::SE_NAL_OPT_RCVBUF, v), SE_NAL_OK);
  EXPECT_GE(v, 65536);
  EXPECT_EQ(c->SE_GetOption(ISE_NAL_NetMgr::SE_NAL_OPT_SNDBUF, v), SE_NAL_OK);
  for (uint32_t opt : {5u, 6u, 7u, 0u})
    EXPECT_EQ(c->SE_GetOption(static_cast<ISE_NAL_NetMgr::ESockOption>(opt), v), SE_NAL_NO_SOCKET) << opt;
  c->SE_SetPriority(5);
  EXPECT_EQ(c->SE_GetPriority(), 5);
}

// Descriptors at and above 1024 (beyond what a select set could hold) are served like any other, for made
// and for accepted connections.
TEST_F(TcpConnTest, DescriptorsBeyond1024AreServed) {
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  if (lim.rlim_cur < FD_SETSIZE + 64) {
    if (lim.rlim_max < FD_SETSIZE + 64) GTEST_SKIP() << "descriptor limit too low";
    lim.rlim_cur = FD_SETSIZE + 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
  }
  ISE_NAL_TcpConn* l = NewTcp();
  ASSERT_EQ(l->SE_Bind(LoopbackAddr(0)), SE_NAL_OK);
  uint16_t port = ntohs(l->SE_GetSockHostAddress()->GetPort());
  ASSERT_EQ(l->SE_Listen(rec, nullptr, 10, -1), SE_NAL_OK);

  // Fill every descriptor below 1024.
  std::vector<int> fillers;
  for (;;) {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (fd >= FD_SETSIZE) {
      close(fd);
      break;
    }
    fillers.push_back(fd);
  }
  ISE_NAL_TcpConn* high = NewTcp();
  ASSERT_NE(high, nullptr);
  EXPECT_GE(Fd(high), FD_SETSIZE);
  ASSERT_EQ(high->SE_Connect(LoopbackAddr(port), nullptr, 5000), SE_NAL_OK);
  // The connect and the accept complete in either order.
  ASSERT_TRUE(rec.WaitCount(2));
  ISE_NAL_TcpConn* accepted = nullptr;
  for (const Event& ev : rec.Events()) {
    if (ev.kind == Event::Connect) {
      EXPECT_EQ(ev.result, SE_NAL_OK);
    }
    if (ev.kind == Event::Listen) accepted = AsTcp(ev.accepted);
  }
  ASSERT_NE(accepted, nullptr);
  EXPECT_GE(Fd(accepted), FD_SETSIZE);
  Event e;

  char out[4] = {'p', 'i', 'n', 'g'};
  char in[4] = {};
  ASSERT_EQ(accepted->SE_Recv(in, sizeof in, 4, 5000), SE_NAL_OK);
  ASSERT_EQ(high->SE_Send(out, sizeof out, 5000), SE_NAL_OK);
  ASSERT_TRUE(rec.WaitFor(Event::Send, e));
  EXPECT_EQ(e.bytes, 4);
  ASSERT_NO_FATAL_FAILURE(ExpectReport(Event::Recv, 4, SE_NAL_OK));
  EXPECT_EQ(std::string(in, 4), "ping");
  for (int fd : fillers) close(fd);
}

// Several threads run connections at once while another keeps making, arming and closing connections.
TEST_F(TcpConnTest, ConcurrentConnectionsEcho) {
  PlainListener listener(64);
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  std::atomic<bool> serving{true};
  std::vector<std::thread> echoers;
  std::thread acceptor([&] {
    while (serving) {
      int fd = listener.Accept(100ms);
      if (fd < 0) continue;
      echoers.emplace_back([fd] {
        char buf[4096];
        for (;;) {
          ssize_t n = recv(fd, buf, sizeof buf, 0);
          if (n <= 0 || !SendAll(fd, buf, static_cast<size_t>(n))) break;
        }
        close(fd);
      });
    }
  });

  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  std::vector<std::unique_ptr<Recorder>> recorders;
  std::vector<ISE_NAL_TcpConn*> conns;
  for (int t = 0; t < kThreads; ++t) {
    recorders.push_back(std::make_unique<Recorder>());
    conns.push_back(NewTcp(nullptr, recorders.back().get()));
  }
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      Recorder& r = *recorders[t];
      ISE_NAL_TcpConn* c = conns[t];
      c->SE_SetPriority(t % 3);
      Event e;
      if (c->SE_Connect(LoopbackAddr(listener.Port()), nullptr, 10000) != SE_NAL_OK ||
          !r.WaitFor(Event::Connect, e) || e.result != SE_NAL_OK) {
        ++failures;
        return;
      }
      for (int round = 0; round < kRounds; ++round) {
        char out[32], in[32] = {};
        for (int i = 0; i < 32; ++i) out[i] = static_cast<char>(t * 31 + round + i);
        if (c->SE_Recv(in, sizeof in, sizeof in, 10000) != SE_NAL_OK || c->SE_Send(out, sizeof out, 10000) != SE_NAL_OK ||
            !r.WaitFor(Event::Send, e) || e.result != SE_NAL_OK || !r.WaitFor(Event::Recv, e) ||
            e.result != SE_NAL_OK || e.bytes != 32 || memcmp(in, out, 32) != 0) {
          ++failures;
          return;
        }
      }
    });
  }
  workers.emplace_back([&] {
    Recorder churn;
    for (int i = 0; i < 30; ++i) {
      ISE_NAL_BaseConn* c =
          ISE_NAL_NetMgr::SE_CreateConnection(m_net, ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, churn, nullptr);
      if (!c) {
        ++failures;
        return;
      }
      char buf[8];
      AsTcp(c)->SE_Connect(LoopbackAddr(listener.Port()), nullptr, 10000);
      AsTcp(c)->SE_Recv(buf, sizeof buf, 1, 10000);
      ISE_NAL_NetMgr::SE_CloseConnection(c);
    }
    // Closed connections never call back, so the recorder may go now.
  });
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
  for (auto* c : conns) c->SE_Close();
  serving = false;
  // The acceptor ends (within its 100 ms poll) before its socket is closed under it.
  acceptor.join();
  listener.Close();
  for (auto& t : echoers) t.join();
}

}  // namespace

namespace {

// A connection closed with its receive armed, and a new one that the system gives the same descriptor
// number: the new one is served (its socket is watched, not the old one's), round after round.
TEST_F(TcpConnTest, NewSocketOnAReusedDescriptorNumberIsServed) {
  PlainListener listener(32);
  int reused = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    int peerA = -1;
    ISE_NAL_TcpConn* a = Connected(listener, &peerA);
    char bufA[8];
    ASSERT_EQ(a->SE_Recv(bufA, sizeof bufA, 1, -1), SE_NAL_OK);
    const int fdA = Fd(a);
    ASSERT_EQ(a->SE_Close(), SE_NAL_OK);

    int peerB = -1;
    ISE_NAL_TcpConn* b = Connected(listener, &peerB);
    if (Fd(b) == fdA) ++reused;
    char bufB[8] = {};
    ASSERT_EQ(b->SE_Recv(bufB, sizeof bufB, 3, 5000), SE_NAL_OK);
    // Bytes for the closed connection's peer go nowhere; the new connection's arrive.
    SendAll(peerA, "old", 3);
    ASSERT_TRUE(SendAll(peerB, "new", 3));
    Event e;
    ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
    EXPECT_EQ(e.conn, b);
    EXPECT_EQ(e.result, SE_NAL_OK);
    EXPECT_EQ(std::string(bufB, 3), "new");
  }
  EXPECT_GT(reused, 0);  // the system does hand out the lowest free number again
}

// Bytes and the peer's close that arrive together: the first receive takes the bytes, and the next one
// learns of the close at once (nothing more will ever arrive to announce it).
TEST_F(TcpConnTest, CloseThatCameWithTheLastBytesReachesTheNextReceive) {
  PlainListener listener;
  int peer = -1;
  ISE_NAL_TcpConn* c = Connected(listener, &peer);
  ASSERT_TRUE(SendAll(peer, "abc", 3));
  shutdown(peer, SHUT_WR);
  ASSERT_TRUE(WaitUntilReadable(c));
  char buf[16] = {};
  ASSERT_EQ(c->SE_Recv(buf, sizeof buf, 1, 5000), SE_NAL_OK);
  ASSERT_NO_FATAL_FAILURE(ExpectReport(Event::Recv, 3, SE_NAL_OK));
  ASSERT_EQ(c->SE_Recv(buf, sizeof buf, 1, 5000), SE_NAL_OK);
  ASSERT_NO_FATAL_FAILURE(ExpectReport(Event::Recv, 0, SE_NAL_FAIL));
}

// Readiness that no armed operation takes (data, or the peer's close, on a connection with nothing armed)
// neither keeps the network thread from other connections' time-outs nor gets lost: the receive armed
// later completes with it.
TEST_F(TcpConnTest, ReadinessNobodyArmedForWaitsForTheNextReceive) {
  struct Case {
    const char* name;
    bool close;  // the peer closes instead of sending
  };
  for (const Case& c : {Case{"data", false}, Case{"peer closed", true}}) {
    SCOPED_TRACE(c.name);
    PlainListener listener;
    int peerIdle = -1, peerTimed = -1;
    ISE_NAL_TcpConn* idle = Connected(listener, &peerIdle);
    ISE_NAL_TcpConn* timed = Connected(listener, &peerTimed);
    // One receive completes, so the descriptor has been watched for reading; then nothing is armed.
    char buf[16] = {};
    ASSERT_EQ(idle->SE_Recv(buf, sizeof buf, 1, -1), SE_NAL_OK);
    ASSERT_TRUE(SendAll(peerIdle, "x", 1));
    Event e;
    ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
    if (c.close) {
      shutdown(peerIdle, SHUT_RDWR);
    } else {
      ASSERT_TRUE(SendAll(peerIdle, "pending", 7));
    }
    // Another connection's time-out still comes.
    char other[4];
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(timed->SE_Recv(other, sizeof other, 1, 200), SE_NAL_OK);
    ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
    EXPECT_EQ(e.conn, timed);
    EXPECT_EQ(e.result, SE_NAL_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    // The receive armed now gets what was waiting.
    ASSERT_EQ(idle->SE_Recv(buf, sizeof buf, 1, 5000), SE_NAL_OK);
    ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
    EXPECT_EQ(e.conn, idle);
    if (c.close) {
      EXPECT_EQ(e.result, SE_NAL_FAIL);
      EXPECT_EQ(e.bytes, 0);
    } else {
      EXPECT_EQ(e.result, SE_NAL_OK);
      EXPECT_EQ(std::string(buf, static_cast<size_t>(e.bytes)), "pending");
    }
  }
}

// Bytes a receive left behind are not watched for (a receive armed on them tries them at once): what
// arrives meanwhile, and the peer's close after it, reach later receives whole and in order, whether they
// are armed at once or after the bytes have settled; and once a receive has taken everything, the next
// bytes to arrive are noticed again.
TEST_F(TcpConnTest, BytesLeftBehindAndWhatArrivesAfterThemReachLaterReceives) {
  struct Case {
    const char* name;
    int32_t piece;   // receive buffer size
    bool settle;     // wait until the peer's later bytes are queued before arming
  };
  const Case cases[] = {{"pieces of 4, armed at once", 4, false},
                        {"pieces of 4, armed after the bytes settled", 4, true},
                        {"pieces of 3, armed after the bytes settled", 3, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PlainListener listener;
    int peer = -1;
    ISE_NAL_TcpConn* c = Connected(listener, &peer);
    const std::string first = "0123456789", later = "abcdefghijklmnopqrstuvwxyz";
    ASSERT_TRUE(SendAll(peer, first.data(), first.size()));
    ASSERT_TRUE(WaitUntilReadable(c));
    // Wait for all of the first part, so that the first receive fills its buffer and leaves bytes behind.
    for (int i = 0; i < 1000; ++i) {
      int queued = 0;
      if (ioctl(Fd(c), FIONREAD, &queued) == 0 && queued >= static_cast<int>(first.size())) break;
      std::this_thread::sleep_for(2ms);
    }
    std::vector<char> buf(static_cast<size_t>(k.piece));
    std::string in;
    Event e;
    ASSERT_EQ(c->SE_Recv(buf.data(), k.piece, 1, 5000), SE_NAL_OK);
    ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
    ASSERT_EQ(e.result, SE_NAL_OK);
    ASSERT_EQ(e.bytes, k.piece);
    in.append(buf.data(), static_cast<size_t>(e.bytes));
    // Nothing is armed while the rest of the stream and its end arrive.
    ASSERT_TRUE(SendAll(peer, later.data(), later.size()));
    shutdown(peer, SHUT_WR);
    if (k.settle) {
      for (int i = 0; i < 1000; ++i) {
        int queued = 0;
        if (ioctl(Fd(c), FIONREAD, &queued) == 0 &&
            queued >= static_cast<int>(first.size() + later.size()) - k.piece)
          break;
        std::this_thread::sleep_for(2ms);
      }
    }
    for (int round = 0; round < 64; ++round) {
      ASSERT_EQ(c->SE_Recv(buf.data(), k.piece, 1, 5000), SE_NAL_OK);
      ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
      if (e.result != SE_NAL_OK) break;
      in.append(buf.data(), static_cast<size_t>(e.bytes));
    }
    EXPECT_EQ(e.result, SE_NAL_FAIL);
    EXPECT_EQ(e.bytes, 0);
    EXPECT_EQ(in, first + later);
  }
  // A receive that took everything: the next receive waits for bytes that arrive only later.
  PlainListener listener;
  int peer = -1;
  ISE_NAL_TcpConn* c = Connected(listener, &peer);
  ASSERT_TRUE(SendAll(peer, "abc", 3));
  char buf[64];
  Event e;
  ASSERT_EQ(c->SE_Recv(buf, sizeof buf, 1, 5000), SE_NAL_OK);
  ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
  std::string in(buf, static_cast<size_t>(e.bytes));
  while (in.size() < 3) {
    ASSERT_EQ(c->SE_Recv(buf, sizeof buf, 1, 5000), SE_NAL_OK);
    ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
    ASSERT_EQ(e.result, SE_NAL_OK);
    in.append(buf, static_cast<size_t>(e.bytes));
  }
  ASSERT_EQ(c->SE_Recv(buf, sizeof buf, 1, 5000), SE_NAL_OK);
  ASSERT_TRUE(WaitDrained(c));
  ASSERT_TRUE(SendAll(peer, "defg", 4));
  ASSERT_TRUE(rec.WaitFor(Event::Recv, e));
  EXPECT_EQ(e.result, SE_NAL_OK);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(e.bytes)), "defg");
}

}  // namespace

namespace {

// The byte at position i of the streams below.
char StreamByte(size_t i) { return static_cast<char>((i * 7) ^ (i >> 9)); }

// More bytes than the socket buffers hold, both ways at once, received through pieces of several sizes:
// a receive that fills its buffer leaves bytes behind that no new arrival announces, and a send that
// finds no room waits for room, not for a time-out.
TEST_F(TcpConnTest, StreamsLargerThanTheSocketBuffersPassWhole) {
  struct Case {
    const char* name;
    int32_t piece;     // receive buffer size
    size_t fromPeer;   // bytes the peer sends
  };
  constexpr size_t kToPeer = 6u << 20;
  std::string out(kToPeer, '\0');
  for (size_t i = 0; i < kToPeer; ++i) out[i] = StreamByte(i);
  for (const Case& k : {Case{"1 byte", 1, 16u << 10}, Case{"1000 bytes", 1000, 1u << 20},
                        Case{"64 KiB", 65536, 1u << 20}}) {
    SCOPED_TRACE(k.name);
    const size_t kFromPeer = k.fromPeer;
    // A small receive buffer on the peer, so the connection's send runs out of room many times over.
    PlainListener listener;
    int peer = -1;
    const size_t firstEvent = rec.Count();  // earlier cases' events stay behind
    ISE_NAL_TcpConn* c = Connected(listener, &peer);
    int small = 16384;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The peer reads everything while it sends its own stream, then closes its side.
    std::string got;
    bool peerSent = false;
    std::thread peerThread([&] {
      const auto end = std::chrono::steady_clock::now() + 60s;
      size_t sent = 0;
      char buf[65536];
      while ((got.size() < kToPeer || sent < kFromPeer) && std::chrono::steady_clock::now() < end) {
        pollfd p{peer, static_cast<short>(POLLIN | (sent < kFromPeer ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        if (p.revents & POLLIN) {
          ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
          if (n == 0) break;
          if (n > 0) got.append(buf, static_cast<size_t>(n));
        }
        if ((p.revents & POLLOUT) && sent < kFromPeer) {
          char chunk[4096];
          size_t len = std::min(sizeof chunk, kFromPeer - sent);
          for (size_t i = 0; i < len; ++i) chunk[i] = StreamByte(sent + i);
          ssize_t n = send(peer, chunk, len, MSG_DONTWAIT | MSG_NOSIGNAL);
          if (n > 0) sent += static_cast<size_t>(n);
        }
      }
      peerSent = sent == kFromPeer;
      shutdown(peer, SHUT_WR);
    });

    ASSERT_EQ(c->SE_Send(out.data(), static_cast<int32_t>(out.size()), 60000), SE_NAL_OK);
    // Receives armed one after another from this thread until the peer's end of the stream.
    std::string in;
    std::vector<char> buf(static_cast<size_t>(k.piece));
    Event e;
    bool ended = false, sendDone = false;
    for (size_t round = 0; round < kFromPeer + 16 && !ended; ++round) {
      ASSERT_EQ(c->SE_Recv(buf.data(), k.piece, 1, 60000), SE_NAL_OK);
      ASSERT_TRUE(rec.WaitFor(Event::Recv, e, 60s));
      if (e.result != SE_NAL_OK) {
        EXPECT_EQ(e.result, SE_NAL_FAIL);
        EXPECT_EQ(e.bytes, 0);
        ended = true;
      } else {
        in.append(buf.data(), static_cast<size_t>(e.bytes));
      }
    }
    // The send's report may have come before the last receive's: it is looked for among all the events.
    Event s;
    for (int wait = 0; wait < 600 && !sendDone; ++wait) {
      const std::vector<Event> all = rec.Events();
      for (size_t i = firstEvent; i < all.size(); ++i)
        if (all[i].kind == Event::Send && all[i].conn == c) {
          s = all[i];
          sendDone = true;
        }
      if (!sendDone) rec.WaitCount(rec.Count() + 1, 100ms);
    }
    peerThread.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(peerSent);
    ASSERT_TRUE(sendDone);
    EXPECT_EQ(s.result, SE_NAL_OK);
    EXPECT_EQ(s.bytes, static_cast<int32_t>(kToPeer));
    ASSERT_EQ(in.size(), kFromPeer);
    for (size_t i = 0; i < kFromPeer; ++i)
      if (in[i] != StreamByte(i)) FAIL() << "byte " << i << " received wrong";
    EXPECT_TRUE(got == out);
    ISE_NAL_NetMgr::SE_CloseConnection(c);
    m_conns.erase(std::find(m_conns.begin(), m_conns.end(), c));
  }
}

// A listener that hands its receive outcomes back to the network thread's end of pass, as the device
// connections do: each outcome keeps the bytes and arms the next receive from there (which a listener may
// not do inside its callback), so a stream is read without any other thread.
class TcpAfterPassReader final : public Recorder {
 public:
  void OnRecv(void* data, ISE_NAL_BaseConn& c, int32_t bytes, int32_t result) override {
    NoteThread();
    const bool handed = ISE_NAL_NetMgr::SE_AfterCallbacks([this, &c, bytes, result] { Take(c, bytes, result); });
    if (!handed) m_notHanded.fetch_add(1);
    Recorder::OnRecv(data, c, bytes, result);
  }
  // Arms the first receive.
  SE::SE_Result Start(ISE_NAL_TcpConn* c) {
    m_conn = c;
    return c->SE_Recv(m_buf, sizeof m_buf, 1, -1);
  }
  // Waits until total bytes have been taken; false on time-out.
  bool WaitBytes(size_t total, std::chrono::milliseconds wait = 30s) {
    std::unique_lock<std::mutex> g(m_readLock);
    return m_readCv.wait_for(g, wait, [&] { return m_got.size() >= total || m_failed; });
  }
  std::vector<uint8_t> Got() {
    std::lock_guard<std::mutex> g(m_readLock);
    return m_got;
  }
  // Blocks the next outcome's work until Release: m_blocked is set while it waits.
  void BlockNext() { m_blockNext.store(true); }
  void Release() {
    std::lock_guard<std::mutex> g(m_readLock);
    m_released = true;
    m_readCv.notify_all();
  }
  bool WaitBlocked(std::chrono::milliseconds wait = 10s) {
    std::unique_lock<std::mutex> g(m_readLock);
    return m_readCv.wait_for(g, wait, [&] { return m_blocked; });
  }
  std::atomic<int> m_notHanded{0};
  std::atomic<bool> m_workDone{false};
  std::atomic<bool> m_armRefused{false};
  // The manager whose network thread made the first receive callback or ran the first handed-back work,
  // and whether any later one came on another thread (no lock: the callbacks hold the manager's).
  std::atomic<CSE_NAL_NetMgr*> m_ranOn{nullptr};
  std::atomic<bool> m_ranElsewhere{false};

 private:
  void NoteThread() {
    CSE_NAL_NetMgr* const here = CSE_NAL_NetMgr::SE_NetworkThreadManager();
    CSE_NAL_NetMgr* first = nullptr;
    if (!here || (!m_ranOn.compare_exchange_strong(first, here) && first != here)) m_ranElsewhere.store(true);
  }
  void Take(ISE_NAL_BaseConn&, int32_t bytes, int32_t result) {
    NoteThread();
    if (m_blockNext.exchange(false)) {
      std::unique_lock<std::mutex> g(m_readLock);
      m_blocked = true;
      m_readCv.notify_all();
      m_readCv.wait_for(g, 10s, [&] { return m_released; });
    }
    std::lock_guard<std::mutex> g(m_readLock);
    if (result != SE_NAL_OK || bytes <= 0) {
      m_failed = true;
    } else {
      m_got.insert(m_got.end(), m_buf, m_buf + bytes);
      // The socket layer's lock is free here: arming works at once (inside the callback it is refused).
      if (m_conn->SE_Recv(m_buf, sizeof m_buf, 1, -1) != SE_NAL_OK) m_armRefused.store(true);
    }
    m_workDone.store(true);
    m_readCv.notify_all();
  }

  std::mutex m_readLock;
  std::condition_variable m_readCv;
  ISE_NAL_TcpConn* m_conn = nullptr;
  char m_buf[4096] = {};
  std::vector<uint8_t> m_got;
  bool m_failed = false;
  std::atomic<bool> m_blockNext{false};
  bool m_blocked = false;
  bool m_released = false;
};

TEST_F(TcpConnTest, WorkHandedBackByAListenerRunsAfterThePassInOrder) {
  // Outside a callback nothing is taken: the caller does the work itself.
  EXPECT_FALSE(ISE_NAL_NetMgr::SE_AfterCallbacks([] {}));
  ISE_NAL_NetMgr::SE_WaitForAfterCallbacks(m_net);  // nothing in progress: returns at once

  // A peer at its worst (bursts of every size as fast as it can, with stalls): every byte arrives once, in
  // order, through receives armed only from the handed-back work.
  struct Case {
    const char* name;
    size_t total;
    bool stalls;
  };
  const Case cases[] = {{"full speed", 2u << 20, false}, {"bursts and stalls", 256u << 10, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PlainListener listener;
    TcpAfterPassReader reader;
    int peer = -1;
    ISE_NAL_TcpConn* c = Connected(listener, &peer, &reader);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(reader.Start(c), SE_NAL_OK);
    std::vector<uint8_t> sent(k.total);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>((i * 131u) ^ (i >> 9));
    std::thread sender([&] {
      size_t at = 0;
      uint32_t burst = 1;
      while (at < sent.size()) {
        const size_t n = std::min<size_t>(sent.size() - at, burst);
        if (!SendAll(peer, sent.data() + at, n)) return;
        at += n;
        burst = burst * 7 % 65521 + 1;
        if (k.stalls && burst % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(burst % 20));
      }
    });
    const bool whole = reader.WaitBytes(sent.size());
    if (!whole) shutdown(peer, SHUT_RDWR);
    sender.join();
    ASSERT_TRUE(whole);
    EXPECT_TRUE(reader.Got() == sent);
    EXPECT_EQ(reader.m_notHanded.load(), 0);
    EXPECT_FALSE(reader.m_armRefused.load());
    // Closed and its handed-back work done before the reader goes.
    CloseAndWaitForHandedBackWork(c);
  }
}

TEST_F(TcpConnTest, WaitingForHandedBackWorkReturnsOnceItIsDone) {
  PlainListener listener;
  TcpAfterPassReader reader;
  int peer = -1;
  ISE_NAL_TcpConn* c = Connected(listener, &peer, &reader);
  ASSERT_FALSE(HasFailure());
  reader.BlockNext();
  ASSERT_EQ(reader.Start(c), SE_NAL_OK);
  ASSERT_TRUE(SendAll(peer, "x", 1));
  ASSERT_TRUE(reader.WaitBlocked());  // the work of that receive is under way on the network thread
  std::atomic<bool> waiting{false};
  std::atomic<bool> doneWhenReturned{false};
  std::thread waiter([&] {
    waiting.store(true);
    ISE_NAL_NetMgr::SE_WaitForAfterCallbacks(m_net);
    doneWhenReturned.store(reader.m_workDone.load());
  });
  while (!waiting.load()) std::this_thread::yield();
  std::this_thread::sleep_for(20ms);  // lets the waiter reach its wait (the check below holds either way)
  reader.Release();
  waiter.join();
  EXPECT_TRUE(doneWhenReturned.load());
  EXPECT_TRUE(reader.WaitBytes(1));
  CloseAndWaitForHandedBackWork(c);
}

// Two socket managers side by side, as two engine contexts have them. Each connection's callbacks and the
// work they hand back run on its own manager's network thread; while one manager's thread is held in such
// work, the other's connection streams at full speed and a wait for the other's handed-back work returns;
// one manager stopped leaves the other's connection streaming through bursts and stalls.
TEST_F(TcpConnTest, TwoManagersKeepTheirOwnThreadsAndOneStopsAlone) {
  SE_NetMgrSlot other;  // the second manager's slot, emptied before the test ends
  ASSERT_EQ(ISE_NAL_NetMgr::SE_Init(other), SE_NAL_OK);
  CSE_NAL_NetMgr* const first = m_net.Peek();
  CSE_NAL_NetMgr* const second = other.Peek();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(first->SE_GetWakeUpPort(), second->SE_GetWakeUpPort());

  // A peer's stream: bursts of every size as fast as it can, with stalls when asked.
  auto stream = [](int peer, const std::vector<uint8_t>& bytes, bool stalls) {
    return std::thread([peer, &bytes, stalls] {
      size_t at = 0;
      uint32_t burst = 1;
      while (at < bytes.size()) {
        const size_t n = std::min<size_t>(bytes.size() - at, burst);
        if (!SendAll(peer, bytes.data() + at, n)) return;
        at += n;
        burst = burst * 7 % 65521 + 1;
        if (stalls && burst % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(burst % 20));
      }
    });
  };
  auto pattern = [](size_t size, uint8_t salt) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>((i * 131u) ^ (i >> 9) ^ salt);
    return v;
  };

  PlainListener listener;
  TcpAfterPassReader readerA;
  TcpAfterPassReader readerB;
  int peerA = -1;
  ISE_NAL_TcpConn* a = Connected(listener, &peerA, &readerA);
  ASSERT_FALSE(HasFailure());
  ISE_NAL_TcpConn* b =
      AsTcp(ISE_NAL_NetMgr::SE_CreateConnection(other, ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, readerB, nullptr));
  // Closes b (with its handed-back work done) and stops the second manager, however the test ends.
  struct SecondStop {
    SE_NetMgrSlot& slot;
    TcpAfterPassReader& reader;
    ISE_NAL_TcpConn*& conn;
    void Now() {
      reader.Release();
      if (conn) ISE_NAL_NetMgr::SE_CloseConnection(conn);
      conn = nullptr;
      ISE_NAL_NetMgr::SE_WaitForAfterCallbacks(slot);
      ISE_NAL_NetMgr::SE_Cleanup(slot);
    }
    ~SecondStop() {
      if (slot.Exists()) Now();
    }
  } secondStop{other, readerB, b};
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->SE_Connect(LoopbackAddr(listener.Port()), nullptr, 5000), SE_NAL_OK);
  const int peerB = listener.Accept();
  ASSERT_GE(peerB, 0);
  m_fds.push_back(peerB);
  Event e;
  ASSERT_TRUE(readerB.WaitFor(Event::Connect, e));
  ASSERT_EQ(e.result, SE_NAL_OK);

  // The second manager's thread is held in the work its connection's first receive handed back.
  readerB.BlockNext();
  ASSERT_EQ(readerB.Start(b), SE_NAL_OK);
  ASSERT_TRUE(SendAll(peerB, "x", 1));
  ASSERT_TRUE(readerB.WaitBlocked());

  // Meanwhile the first manager streams on, and a wait for its handed-back work returns.
  const std::vector<uint8_t> toA = pattern(1u << 20, 0x5a);
  ASSERT_EQ(readerA.Start(a), SE_NAL_OK);
  std::thread senderA = stream(peerA, toA, false);
  const bool wholeA = readerA.WaitBytes(toA.size());
  if (!wholeA) shutdown(peerA, SHUT_RDWR);
  senderA.join();
  std::promise<void> waitedA;
  std::thread waiterA([&] {
    ISE_NAL_NetMgr::SE_WaitForAfterCallbacks(m_net);
    waitedA.set_value();
  });
  const bool waitReturned = waitedA.get_future().wait_for(10s) == std::future_status::ready;
  // The first manager stops (its connection closed first) while the second is still held.
  CloseAndWaitForHandedBackWork(a);
  ISE_NAL_NetMgr::SE_Cleanup(m_net);
  const bool firstGone = m_net.Peek() == nullptr;
  readerB.Release();
  waiterA.join();
  EXPECT_TRUE(wholeA);
  EXPECT_TRUE(readerA.Got() == toA);
  EXPECT_TRUE(waitReturned) << "a wait for the first manager's work waited for the second's";
  EXPECT_TRUE(firstGone);

  // The second manager's connection streams on alone, through bursts and stalls.
  std::vector<uint8_t> toB = pattern(256u << 10, 0xa5);
  std::thread senderB = stream(peerB, toB, true);
  const bool wholeB = readerB.WaitBytes(toB.size() + 1);
  if (!wholeB) shutdown(peerB, SHUT_RDWR);
  senderB.join();
  toB.insert(toB.begin(), 'x');
  EXPECT_TRUE(wholeB);
  EXPECT_TRUE(readerB.Got() == toB);
  EXPECT_NE(other.Peek(), nullptr);
  secondStop.Now();
  EXPECT_EQ(other.Peek(), nullptr);

  // Every callback and every handed-back work came on its own connection's manager's thread.
  EXPECT_EQ(readerA.m_ranOn.load(), first);
  EXPECT_EQ(readerB.m_ranOn.load(), second);
  EXPECT_FALSE(readerA.m_ranElsewhere.load());
  EXPECT_FALSE(readerB.m_ranElsewhere.load());
  EXPECT_EQ(readerA.m_notHanded.load() + readerB.m_notHanded.load(), 0);
  EXPECT_FALSE(readerA.m_armRefused.load() || readerB.m_armRefused.load());
}

}  // namespace
