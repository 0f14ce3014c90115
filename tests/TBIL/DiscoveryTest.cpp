// LAN discovery against the discovery responder in tests/fakes on loopback addresses of each test's own
// (127.x.y.z), reached through injected adapter entries and an injected limited-broadcast address, so no
// probe leaves the machine. A last test sends real broadcasts between two network namespaces it makes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Base/SMResults.h"
#include "NAL/IpHelper.h"
#include "OSAL/Clock.h"
#include "RequestTestSupport.h"
#include "TBIL/Discovery/Discovery.h"
#include "UAL/Utils.h"
#include "fakes/PeerProcess.h"
#include "support/Gate.h"
#include "support/Wait.h"

namespace SE_TBILTest {
namespace {

namespace D = SE_DiscoveryProp;
using SE_NAL::CSE_NAL_NetAddress;
constexpr const char* kDefaultFid = "0123456789abcdef0123456789abcdef";  // the responder's default device

// Adapters and a limited-broadcast address chosen by the test.
class TestNetwork final : public ISE_TBDiscoveryNetwork {
 public:
  bool SE_GetAdapters(std::vector<SAdapter>& out) override {
    ++calls;
    if (fail) return false;
    out = adapters;
    return true;
  }
  CSE_NAL_NetAddress SE_GetLimitedBroadcast() override { return limited; }

  void Add(const std::string& address, uint32_t type = SE_NAL::ISE_NAL_IpHelper::SE_ADAPTER_ETHERNET,
           const char* mask = "255.255.255.255") {
    SAdapter a;
    a.type = type;
    a.address = CSE_NAL_NetAddress(address.c_str());
    a.mask = CSE_NAL_NetAddress(mask);
    adapters.push_back(a);
  }

  std::vector<SAdapter> adapters;
  CSE_NAL_NetAddress limited;
  bool fail = false;
  std::atomic<int> calls{0};
};

// A loopback address of this test: 127.a.b.c from the process id and a random part.
std::string TestAddress(int last) {
  static std::mt19937 rng(static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr)));
  uint32_t r = rng();
  return "127." + std::to_string(16 + (r % 200)) + "." + std::to_string((r >> 8) % 250) + "." + std::to_string(last);
}

// One probe as the responder logged it.
struct Probe {
  int port;
  std::string to;
  int fromPort;  // the port it was sent from
};

// Holds the network thread of a socket manager, outside the socket layer's lock, until released: what is
// armed meanwhile stays armed (its connection's side busy) and nothing is sent or received. A datagram to
// a connection of the hold's own brings the thread in; its outcome hands the hold to the end of the
// thread's pass, where listeners' work runs with the lock let go.
class NetworkThreadHold final : public SE_NAL::ISE_NAL_AsynUDPConnListner {
 public:
  explicit NetworkThreadHold(SE_NAL::SE_NetMgrSlot& slot) : m_slot(slot) {}
  ~NetworkThreadHold() override {
    m_gate.Release();
    SE_NAL::ISE_NAL_NetMgr::SE_CloseConnection(m_connection);
    if (m_started) SE_NAL::ISE_NAL_NetMgr::SE_Cleanup(m_slot);
  }
  NetworkThreadHold(const NetworkThreadHold&) = delete;
  NetworkThreadHold& operator=(const NetworkThreadHold&) = delete;

  // True once the network thread is held.
  bool Hold() {
    using SE_NAL::ISE_NAL_NetMgr;
    m_started = ISE_NAL_NetMgr::SE_Init(m_slot) == SE_NAL::SE_NAL_OK;
    if (!m_started) return false;
    m_connection = static_cast<SE_NAL::ISE_NAL_UdpConn*>(
        ISE_NAL_NetMgr::SE_CreateConnection(m_slot, ISE_NAL_NetMgr::SE_NAL_PROTO_UDP, *this, nullptr));
    if (!m_connection ||
        m_connection->SE_Bind(SE_NAL::CSE_NAL_SockAddress(CSE_NAL_NetAddress("127.0.0.1"), 0)) != SE_NAL::SE_NAL_OK ||
        m_connection->SE_RecvFrom(m_buffer, sizeof m_buffer, -1) != SE_NAL::SE_NAL_OK)
      return false;
    const SE_NAL::CSE_NAL_SockAddress* local = m_connection->SE_GetSockHostAddress();
    if (!local) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = local->GetPort();  // already in network order
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    const char one = 1;
    const bool sent = sendto(s, &one, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 1;
    close(s);
    return sent && m_gate.WaitEntered();
  }
  void Release() { m_gate.Release(); }

  void OnRecvFrom(void*, SE_NAL::ISE_NAL_BaseConn&, SE_NAL::CSE_NAL_SockAddress&, int32_t, int32_t) override {
    SE_NAL::ISE_NAL_NetMgr::SE_AfterCallbacks([this] { m_gate.Enter(); });
  }
  void OnSendTo(void*, SE_NAL::ISE_NAL_BaseConn&, int32_t, int32_t) override {}

 private:
  SE_NAL::SE_NetMgrSlot& m_slot;
  SE_NAL::ISE_NAL_UdpConn* m_connection = nullptr;  // one reference
  bool m_started = false;
  char m_buffer[16] = {};
  SE_Test::HoldingGate m_gate;
};

class DiscoveryTest : public ::testing::Test {
 protected:
  // Starts the responder at a fresh loopback address (also receiving at count - 1 more addresses next to
  // it); replies: JSON list of reply descriptions, or empty for the default device.
  void StartResponder(const std::string& replies = "", int count = 1) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      m_host = TestAddress(10);
      std::vector<std::string> args = {"--host", m_host};
      m_extra.clear();
      for (int i = 1; i < count; ++i) {
        std::string a = m_host.substr(0, m_host.rfind('.') + 1) + std::to_string(10 + i);
        m_extra.push_back(a);
        args.push_back("--broadcast");
        args.push_back(a);
      }
      if (!replies.empty()) {
        args.push_back("--replies-json");
        args.push_back(replies);
      }
      if (m_responder.Start("discovery.py", args)) return;
    }
    FAIL() << "no responder: " << m_responder.Error();
  }

  SE_Ref<CSE_TBDiscovery> Make(const char* finderHex, uint32_t timeoutMs, uint8_t resend, uint8_t newOnly = 0) {
    SE_Ref<ISE_SMData> fid;
    if (finderHex) {
      ISE_SMData::SE_SMNewData(fid.Out());
      SE_UAL::ISE_UAL_Utils::SE_ConvertStrtoByteArray(CSE_UAL_Desc8(finderHex), fid.Get());
    }
    return SE_Ref<CSE_TBDiscovery>::Adopt(CSE_TBDiscovery::SE_CreateInstance(
        fid.Get(), timeoutMs, m_ctx.ctx.Get(), m_listener.Get(), resend, nullptr, newOnly, m_net.Get()));
  }
  Outcome RunToEnd(const SE_Ref<CSE_TBDiscovery>& d) {
    EXPECT_TRUE(d);
    if (!d) return {};
    EXPECT_EQ(d->SE_Run(), SE::SE_SM_OK);
    EXPECT_TRUE(WaitDone(d.Get()));
    return OutcomeOf(d.Get());
  }
  // The same on a manual clock, moved in 100 ms steps until the run has ended (as long as WaitDone's bound
  // at most); probesAfter(n) is the number of probes (both sizes) the responder has once the run has made
  // n passes (one at the start and, with resendMs, one more each resendMs).
  Outcome RunToEnd(const SE_Ref<CSE_TBDiscovery>& d, SE_OSAL::SE_ManualClock& clock, uint32_t resendMs,
                   const std::function<size_t(int64_t)>& probesAfter) {
    EXPECT_TRUE(d);
    if (!d) return {};
    const int passesBefore = m_net->calls.load();
    EXPECT_EQ(d->SE_Run(), SE::SE_SM_OK);
    return RunOnToEnd(d, clock, resendMs, probesAfter, passesBefore);
  }
  // Moves the clock of a running discovery on until it has ended. After each step the clock waits (in real
  // time, bounded) until the run has made every pass due by then (a pass asks the test's network for its
  // adapters) and the responder has every probe of those passes. A pass only arms its sends, which the
  // network thread makes later, so before that the adapter's socket may still be sending (a pass meeting
  // that finds it busy and probes the limited broadcast instead, see below), and before the first 48-byte
  // probe the start may not have armed the resend timer yet (that probe is sent by a call the context runs
  // after the start), which would put every later pass off its due time.
  Outcome RunOnToEnd(const SE_Ref<CSE_TBDiscovery>& d, SE_OSAL::SE_ManualClock& clock, uint32_t resendMs,
                     const std::function<size_t(int64_t)>& probesAfter, int passesBefore) {
    auto ended = [&] { return d->SE_IsCompleted() != 0; };
    auto passesDone = [&] {
      const int64_t due = 1 + (resendMs ? clock.Elapsed().count() / resendMs : 0);
      return m_net->calls.load() - passesBefore >= due && Probes().size() >= probesAfter(due);
    };
    // A run that misses a pass or a probe is waited for once only: the test's checks then tell what it
    // missed.
    bool wait = true;
    EXPECT_TRUE(clock.AdvanceUntil(
        [&] {
          if (wait)
            wait = SE_Test::WaitUntil([&] { return ended() || passesDone(); }, std::chrono::seconds(10),
                                      std::chrono::milliseconds(1));
          return ended();
        },
        std::chrono::milliseconds(100), std::chrono::milliseconds(40000)));
    return OutcomeOf(d.Get());
  }
  // The same on a manual clock put in place here, moved only once answered() holds (waited for in real
  // time, bounded): the answers come as fast as the peer sends them, and the run's own duration then
  // passes on the clock. The clock moves in 20 ms steps with real time after each (at least 150 ms over a
  // 1.5 s run), so an answer or a probe beyond those waited for, already on its way, still reaches the
  // run or the peer before the run ends, and the test's counts see it.
  Outcome RunToEndOnceAnswered(const SE_Ref<CSE_TBDiscovery>& d, const std::function<bool()>& answered) {
    SE_OSAL::SE_ManualClock clock;
    EXPECT_TRUE(d);
    if (!d) return {};
    EXPECT_EQ(d->SE_Run(), SE::SE_SM_OK);
    EXPECT_TRUE(SE_Test::WaitUntil(answered, std::chrono::seconds(30))) << "the answers did not all come";
    EXPECT_TRUE(clock.AdvanceUntil([&] { return d->SE_IsCompleted() != 0; }, std::chrono::milliseconds(20),
                                   std::chrono::milliseconds(40000)));
    return OutcomeOf(d.Get());
  }
  // Takes every queued record out of the discovery.
  static std::vector<SE_Ref<CTBDiscoveryInfo>> Drain(CSE_TBDiscovery* d) {
    std::vector<SE_Ref<CTBDiscoveryInfo>> out;
    for (;;) {
      CSE_SMValue v;
      SE::SE_Result r = d->SE_GetProperty(CSE_TBDiscovery::kPropNextReply, v);
      if (r == SE::SE_TB_NO_MORE_REPLIES) break;
      EXPECT_EQ(r, SE::SE_SM_OK);
      SE_Ref<CTBDiscoveryInfo> rec = SE_QueryInterface<CTBDiscoveryInfo>(v.GetBase(), SE_IID::TBDiscoveryInfo);
      EXPECT_TRUE(rec);
      if (!rec) break;
      out.push_back(rec);
    }
    return out;
  }
  // The probes the responder has seen, in order.
  std::vector<Probe> Probes() {
    std::string reply = m_responder.Control(R"({"cmd":"log","match":{"what":"probe"}})");
    std::vector<Probe> out;
    const std::string mark = R"({"what":"probe")";
    for (size_t at = reply.find(mark); at != std::string::npos; at = reply.find(mark, at + 1)) {
      std::string one = reply.substr(at, reply.find('}', at) - at);
      // "from": [address, port]
      const size_t from = one.find(R"("from")"), comma = one.find(',', from), end = one.find(']', from);
      const int fromPort = from == std::string::npos || comma > end ? -1 : std::atoi(one.c_str() + comma + 1);
      out.push_back({std::atoi(SE_Test::JsonMember(one, "port").c_str()), SE_Test::JsonMember(one, "to"), fromPort});
      EXPECT_EQ(SE_Test::JsonMember(one, "valid"), "true") << one;
    }
    return out;
  }
  int CountProbes(int port, const std::string& to) {
    int n = 0;
    for (const Probe& p : Probes())
      if (p.port == port && p.to == to) ++n;
    return n;
  }
  void ExpectNoPeerErrors() {
    std::string e = m_responder.Control(R"({"cmd":"errors"})");
    EXPECT_NE(e.find(R"("errors":[])"), std::string::npos) << e;
  }

  // A socket manager of the test's own, for a discovery that must share it (made before the context, so
  // that it outlives a discovery the context's end completes).
  SE_NAL::SE_NetMgrSlot m_netSlot;
  ContextHolder m_ctx;
  SE_Ref<RecordingListener> m_listener{new RecordingListener()};
  SE_Ref<TestNetwork> m_net{new TestNetwork()};
  SE_Test::PeerProcess m_responder;
  std::string m_host;
  std::vector<std::string> m_extra;
};

TEST_F(DiscoveryTest, ProbePairReachesTheAdapterAndBothAnswerFormsAreListed) {
  StartResponder();
  m_net->Add(m_host);
  m_net->limited = CSE_NAL_NetAddress(m_host.c_str());
  SE_Ref<CSE_TBDiscovery> d = Make(nullptr, 1500, 0);
  Outcome o = RunToEndOnceAnswered(d, [&] { return m_listener->Count(1) >= 2; });
  EXPECT_EQ(o.operation, -1);
  EXPECT_FALSE(o.data);  // no finder id: no result data
  std::vector<Probe> probes = Probes();
  ASSERT_EQ(probes.size(), 2u);  // one pass, one pair
  EXPECT_EQ(probes[0].port, 5004);
  EXPECT_EQ(probes[1].port, 5005);
  EXPECT_EQ(probes[0].to, m_host);
  EXPECT_EQ(probes[1].to, m_host);
  EXPECT_EQ(m_listener->Count(1), 2);

  std::vector<SE_Ref<CTBDiscoveryInfo>> records = Drain(d.Get());
  ASSERT_EQ(records.size(), 2u);
  int oldForms = 0;
  for (auto& r : records) {
    oldForms += r->IsOldForm() ? 1 : 0;
    EXPECT_EQ(PropText(r.Get(), D::DeviceAddress), m_host);
    EXPECT_EQ(PropText(r.Get(), D::LocalAddress), m_host);
    EXPECT_EQ(PropInt(r.Get(), D::Port), 5001);
    EXPECT_EQ(PropInt(r.Get(), D::ProductId), 16);
    EXPECT_EQ(PropText(r.Get(), D::Name), "Test Box");
    EXPECT_EQ(PropInt(r.Get(), D::C2P2Port), r->IsOldForm() ? 0 : 5000);
  }
  EXPECT_EQ(oldForms, 1);
  CSE_SMValue untouched(7);
  EXPECT_EQ(d->SE_GetProperty(CSE_TBDiscovery::kPropNextReply, untouched), SE::SE_TB_NO_MORE_REPLIES);
  EXPECT_EQ(static_cast<int32_t>(untouched), 7);
  // The completion notice may trail the completed state; exactly one arrives.
  EXPECT_TRUE(m_listener->WaitCount(SE_SMMsg::kRequestCompleted, 1));
  EXPECT_EQ(m_listener->Count(SE_SMMsg::kRequestCompleted), 1);
  ExpectNoPeerErrors();
}

TEST_F(DiscoveryTest, PassesProbeAdaptersFourTimesThenTheLimitedBroadcast) {
  // One adapter: four passes to its subnet, then the limited broadcast only. Two adapters: two passes each.
  for (int adapters : {1, 2}) {
    SCOPED_TRACE(adapters);
    StartResponder(R"([])", adapters + 1);  // no answers; the last address stands for the limited broadcast
    m_net->adapters.clear();
    m_net->Add(m_host);
    if (adapters == 2) m_net->Add(m_extra[0]);
    const std::string limited = m_extra.back();
    m_net->limited = CSE_NAL_NetAddress(limited.c_str());
    SE_Ref<CSE_TBDiscovery> d = Make(nullptr, 4200, 1);
    SE_OSAL::SE_ManualClock clock;
    const int perAdapter = adapters == 1 ? 4 : 2;
    // A pair to each adapter in each of its passes, then a pair to the limited broadcast in each later one.
    const auto probesAfter = [&](int64_t n) {
      return static_cast<size_t>(2 * (n + (adapters - 1) * std::min<int64_t>(n, perAdapter)));
    };
    Outcome o = RunToEnd(d, clock, CSE_TBDiscovery::ResendPeriod(4200), probesAfter);
    EXPECT_EQ(o.operation, -1);
    int passes = m_net->calls.exchange(0);
    EXPECT_GE(passes, 5) << "a 600 ms resend period within 4200 ms";
    EXPECT_EQ(CountProbes(5004, m_host), perAdapter);
    EXPECT_EQ(CountProbes(5005, m_host), perAdapter);
    if (adapters == 2) {
      EXPECT_EQ(CountProbes(5004, m_extra[0]), perAdapter);
    }
    // Every later pass goes to the limited broadcast alone (a pass that meets the end of the run may be
    // cut off before its probes leave).
    const int later = passes - perAdapter;
    const int toLimited = CountProbes(5004, limited);
    EXPECT_LE(toLimited, later);
    EXPECT_GE(toLimited, later - 1);
    EXPECT_LE(CountProbes(5005, limited), toLimited);
    EXPECT_GE(CountProbes(5005, limited), toLimited - 1);
    ExpectNoPeerErrors();
    m_responder.Stop();
  }
}

// A pass that finds the adapter's socket still sending the last pass's probe (the network thread has not
// got to it yet) does not count the adapter: it probes the limited broadcast instead, and the socket stays
// open for the passes after. With one adapter the subnet then has three passes, not four.
TEST_F(DiscoveryTest, APassFindingTheAdapterStillSendingProbesTheLimitedBroadcastInstead) {
  StartResponder(R"([])", 2);
  m_net->Add(m_host);
  const std::string limited = m_extra[0];
  m_net->limited = CSE_NAL_NetAddress(limited.c_str());
  SE_OSAL::SE_ManualClock clock;
  SE_Ref<CSE_TBDiscovery> d = SE_Ref<CSE_TBDiscovery>::Adopt(CSE_TBDiscovery::SE_CreateInstance(
      nullptr, 4200, m_ctx.ctx.Get(), m_listener.Get(), 1, nullptr, 0, m_net.Get(), &m_netSlot));
  ASSERT_TRUE(d);
  const uint32_t period = CSE_TBDiscovery::ResendPeriod(4200);
  // Everything the context was handed before this (a pass a timer tick started) has run.
  auto contextDone = [&] {
    SE_Test::Gate flushed;
    return m_ctx.ctx->SE_PostCall(m_listener.Get(), [&] { flushed.Open(); }) == SE::SE_SM_OK && flushed.Wait();
  };
  ASSERT_EQ(d->SE_Run(), SE::SE_SM_OK);
  ASSERT_TRUE(SE_Test::WaitUntil([&] { return Probes().size() == 2; })) << "the first pass's pair";
  {
    NetworkThreadHold hold(m_netSlot);  // the discovery's network thread
    ASSERT_TRUE(hold.Hold());
    clock.Advance(std::chrono::milliseconds(period));  // the second pass arms its probe to the adapter
    ASSERT_TRUE(contextDone());
    clock.Advance(std::chrono::milliseconds(period));  // the third finds that probe not yet sent
    ASSERT_TRUE(contextDone());
    EXPECT_EQ(m_net->calls.load(), 3);
    EXPECT_EQ(Probes().size(), 2u) << "nothing leaves while the network thread is held";
  }
  // Released, the second pass's pair goes to the adapter and the third's to the limited broadcast.
  EXPECT_TRUE(SE_Test::WaitUntil([&] { return Probes().size() >= 6; }, std::chrono::seconds(10)));
  EXPECT_EQ(CountProbes(5004, m_host), 2);
  EXPECT_EQ(CountProbes(5004, limited), 1);
  EXPECT_EQ(CountProbes(5005, limited), 1);
  // The held probes go out; each later pass goes on as due: the fourth to the adapter (three counted
  // before it), the rest to the limited broadcast.
  Outcome o = RunOnToEnd(d, clock, period, [](int64_t n) { return static_cast<size_t>(2 * n); }, 0);
  EXPECT_EQ(o.operation, -1);
  const int passes = m_net->calls.load();
  EXPECT_GE(passes, 5);
  EXPECT_EQ(CountProbes(5004, m_host), 3);
  EXPECT_EQ(CountProbes(5005, m_host), 3);
  const int toLimited = CountProbes(5004, limited);
  EXPECT_LE(toLimited, passes - 3);
  EXPECT_GE(toLimited, passes - 4);  // a pass that meets the end of the run may be cut off
  // The busy socket was not closed: every probe to the adapter left from the same port.
  std::vector<int> fromPorts;
  for (const Probe& p : Probes())
    if (p.to == m_host) fromPorts.push_back(p.fromPort);
  ASSERT_EQ(fromPorts.size(), 6u);
  for (int port : fromPorts) EXPECT_EQ(port, fromPorts[0]);
  EXPECT_GT(fromPorts[0], 0);
  ExpectNoPeerErrors();
}

TEST_F(DiscoveryTest, UnusableAdaptersAreSkippedAndAFifthFindsNoSlot) {
  StartResponder("", 6);
  // Skipped kinds and addresses: nothing reaches them.
  m_net->Add(m_extra[0], SE_NAL::ISE_NAL_IpHelper::SE_ADAPTER_PPP);
  m_net->Add(m_extra[0], SE_NAL::ISE_NAL_IpHelper::SE_ADAPTER_LOOPBACK);
  m_net->Add(m_extra[0], SE_NAL::ISE_NAL_IpHelper::SE_ADAPTER_SLIP);
  m_net->Add("127.0.0.1");
  m_net->Add("0.0.0.0");
  // Five usable ones: the fifth counts as sent but has no slot.
  m_net->Add(m_host);
  for (int i = 0; i < 4; ++i) m_net->Add(m_extra[i], i % 2 ? SE_NAL::ISE_NAL_IpHelper::SE_ADAPTER_OTHER
                                                              : SE_NAL::ISE_NAL_IpHelper::SE_ADAPTER_ETHERNET);
  m_net->limited = CSE_NAL_NetAddress(m_extra[4].c_str());
  SE_Ref<CSE_TBDiscovery> d = Make(nullptr, 1500, 1);
  // The later passes (at 600 and 1200 ms) run as the clock moves, after the four slots were answered.
  Outcome o = RunToEndOnceAnswered(d, [&] { return m_listener->Count(1) >= 8; });
  EXPECT_EQ(o.operation, -1);
  EXPECT_EQ(CountProbes(5004, m_host), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CountProbes(5004, m_extra[i]), 1) << m_extra[i];
  EXPECT_EQ(CountProbes(5004, m_extra[3]), 0) << "the fifth usable adapter";
  // The total is five after the first pass, so later passes would go to the limited broadcast, but all
  // four slots are taken by adapters: nothing is sent then.
  EXPECT_GE(m_net->calls.load(), 2);
  EXPECT_EQ(CountProbes(5004, m_extra[4]), 0);
  // Each of the four slots was answered by the default device in both forms.
  EXPECT_EQ(Drain(d.Get()).size(), 8u);
}

TEST_F(DiscoveryTest, OnlyALoopbackAdapterProbesTheLimitedBroadcastFromAnyAddress) {
  StartResponder();
  m_net->Add(m_host, SE_NAL::ISE_NAL_IpHelper::SE_ADAPTER_LOOPBACK);
  m_net->limited = CSE_NAL_NetAddress(m_host.c_str());
  SE_Ref<CSE_TBDiscovery> d = Make(nullptr, 1200, 0);
  ASSERT_EQ(RunToEndOnceAnswered(d, [&] { return m_listener->Count(1) >= 2; }).operation, -1);
  EXPECT_EQ(CountProbes(5004, m_host), 1);
  std::vector<SE_Ref<CTBDiscoveryInfo>> records = Drain(d.Get());
  ASSERT_EQ(records.size(), 2u);
  for (auto& r : records) EXPECT_EQ(PropText(r.Get(), D::LocalAddress), "0.0.0.0");
}

TEST_F(DiscoveryTest, NewProbeOnlySendsOnlyThe48ByteProbe) {
  StartResponder();
  m_net->Add(m_host);
  SE_Ref<CSE_TBDiscovery> d = Make(nullptr, 1200, 0, 1);
  ASSERT_EQ(RunToEndOnceAnswered(d, [&] { return m_listener->Count(1) >= 1; }).operation, -1);
  std::vector<Probe> probes = Probes();
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].port, 5005);
  std::vector<SE_Ref<CTBDiscoveryInfo>> records = Drain(d.Get());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0]->IsOldForm());
}

TEST_F(DiscoveryTest, FinderIdSucceedsOnAnAcceptableAnswer) {
  StartResponder();
  m_net->Add(m_host);
  SE_Ref<CSE_TBDiscovery> d = Make(kDefaultFid, 30000, 1);
  Outcome o = RunToEnd(d);
  EXPECT_EQ(o.operation, -1);
  SE_Ref<CTBDiscoveryInfo> found = SE_QueryInterface<CTBDiscoveryInfo>(o.data.Get(), SE_IID::TBDiscoveryInfo);
  ASSERT_TRUE(found);
  EXPECT_EQ(PropText(found.Get(), D::DeviceAddress), m_host);
  CSE_SMValue elapsed;
  d->SE_GetProperty(ISE_SMRequest::kPropElapsed, elapsed);
  EXPECT_LT(static_cast<uint32_t>(elapsed), 30000u) << "ended by the answer, not the time-out";
}

TEST_F(DiscoveryTest, FinderIdNeverAnsweringFailsAtTheTimeOut) {
  StartResponder();
  m_net->Add(m_host);
  SE_Ref<CSE_TBDiscovery> d = Make("ffffffffffffffffffffffffffffffff", 1000, 0);
  Outcome o = RunToEndOnceAnswered(d, [&] { return m_listener->Count(1) >= 2; });
  EXPECT_EQ(o.operation, CSE_TBDiscovery::kOpNotFound);
  EXPECT_EQ(o.code, SE::SE_SM_TIMED_OUT);
  EXPECT_EQ(o.exCode, SE::SE_TB_EX_DEVICE_NOT_FOUND);
  EXPECT_EQ(Drain(d.Get()).size(), 2u) << "other devices are still listed";
}

TEST_F(DiscoveryTest, NotAcceptableAnswerIsKeptAsCandidateUntilTheTimeOut) {
  const std::string fid = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
  StartResponder(R"([{"probe":5004,"form":"old","flags":4194304,"finder_id":")" + fid +
                 R"(","name":"Old"},{"probe":5004,"form":"old","flags":4194304,"finder_id":"0123456789abcdef0123456789abcdef"}])");
  m_net->Add(m_host);
  // The listener drains the queue at every notice, as the player does.
  std::vector<size_t> drainedPerNotice;
  std::vector<SE_Ref<CTBDiscoveryInfo>> drained;
  m_listener->onNotice = [&](ISE_SMNotify::SParams& p) {
    if (p.messageId != 1) return;
    auto* d = dynamic_cast<CSE_TBDiscovery*>(p.data);
    ASSERT_NE(d, nullptr);
    auto got = Drain(d);
    drainedPerNotice.push_back(got.size());
    for (auto& r : got) drained.push_back(r);
  };
  SE_Ref<CSE_TBDiscovery> d = Make(fid.c_str(), 1200, 0);
  Outcome o = RunToEndOnceAnswered(d, [&] { return m_listener->Count(1) >= 2; });
  // The completion's notice is handed over on the context's thread after the discovery shows itself
  // completed: it is waited for (the listener's lock orders every call of the drain before what follows)
  // before the drain is taken away and its counts read.
  EXPECT_TRUE(m_listener->WaitCount(SE_SMMsg::kRequestCompleted, 1));
  m_listener->onNotice = nullptr;
  EXPECT_EQ(o.operation, -1);
  SE_Ref<CTBDiscoveryInfo> result = SE_QueryInterface<CTBDiscoveryInfo>(o.data.Get(), SE_IID::TBDiscoveryInfo);
  ASSERT_TRUE(result);
  EXPECT_EQ(PropText(result.Get(), D::Name), "Old");
  // Two answers, neither listed while the discovery runs; the candidate is listed at the time-out.
  EXPECT_EQ(drainedPerNotice, (std::vector<size_t>{0, 0, 1}));
  ASSERT_EQ(drained.size(), 1u);
  EXPECT_EQ(drained[0].Get(), result.Get());
}

TEST_F(DiscoveryTest, NotAcceptableAnswerWithoutFinderIdIsNeverListed) {
  StartResponder(R"([{"probe":5004,"form":"old","flags":4194304}])");
  m_net->Add(m_host);
  SE_Ref<CSE_TBDiscovery> d = Make(nullptr, 1000, 0);
  ASSERT_EQ(RunToEndOnceAnswered(d, [&] { return m_listener->Count(1) >= 1; }).operation, -1);
  EXPECT_EQ(m_listener->Count(1), 1);
  EXPECT_TRUE(Drain(d.Get()).empty());
}

TEST_F(DiscoveryTest, DuplicatesAreListedAndBadDatagramsDropped) {
  // Bad datagrams first (never notified, the receive goes on), then one device answering twice.
  auto raw = [](size_t n) { return R"({"probe":5004,"form":"raw","raw_hex":")" + std::string(2 * n, '1') + R"("})"; };
  std::string maskZero = R"({"probe":5004,"form":"new","mask":0})";
  StartResponder("[" + raw(123) + "," + raw(125) + "," + raw(143) + "," + raw(16) + "," + maskZero +
                 R"(,{"probe":5004,"form":"old","flags":16,"repeat":2,"delay_ms":200}])");
  m_net->Add(m_host);
  SE_Ref<CSE_TBDiscovery> d = Make(nullptr, 1500, 0);
  ASSERT_EQ(RunToEndOnceAnswered(d, [&] { return m_listener->Count(1) >= 2; }).operation, -1);
  EXPECT_EQ(m_listener->Count(1), 2);
  EXPECT_EQ(Drain(d.Get()).size(), 2u);
}

TEST_F(DiscoveryTest, ResultListHoldsAHundredRecords) {
  StartResponder(R"([{"probe":5004,"form":"old","flags":16,"repeat":60},{"probe":5005,"form":"new","repeat":60}])");
  m_net->Add(m_host);
  // Nothing is taken until the end: the list stops at 100 while the notices go on.
  SE_Ref<CSE_TBDiscovery> d = Make(nullptr, 3000, 0);
  ASSERT_EQ(RunToEndOnceAnswered(d, [&] { return m_listener->Count(1) > 100; }).operation, -1);
  int notices = m_listener->Count(1);
  EXPECT_GT(notices, 100) << "datagrams may be lost on a loaded machine, but most arrive";
  EXPECT_EQ(Drain(d.Get()).size(), 100u);
}

TEST_F(DiscoveryTest, RecordsCanBeTakenFromAnotherThreadWhileAnswersArrive) {
  StartResponder(R"([{"probe":5004,"form":"old","flags":16,"repeat":40,"delay_ms":50}])");
  m_net->Add(m_host);
  SE_Ref<CSE_TBDiscovery> d = Make(nullptr, 2000, 0);
  std::atomic<bool> done{false};
  std::atomic<size_t> taken{0};
  std::thread reader([&] {
    // Bounded by the discovery's own end.
    while (!done.load()) {
      taken += Drain(d.Get()).size();
      std::this_thread::yield();
    }
    taken += Drain(d.Get()).size();
  });
  // The burst arrives (at the peer's pace) while the reader takes records; the run's end then passes on the
  // clock.
  Outcome o = RunToEndOnceAnswered(d, [&] { return m_listener->Count(1) >= 40; });
  done = true;
  reader.join();
  EXPECT_EQ(o.operation, -1);
  EXPECT_EQ(taken.load(), static_cast<size_t>(m_listener->Count(1)));
}

TEST_F(DiscoveryTest, FailuresAndEnds) {
  // No adapter list.
  m_net->fail = true;
  SE_Ref<CSE_TBDiscovery> d = Make(nullptr, 1000, 1);
  Outcome o = RunToEnd(d);
  EXPECT_EQ(o.operation, CSE_TBDiscovery::kOpAdapters);
  EXPECT_EQ(o.code, SE::SE_TB_DISCOVERY_NO_ADAPTERS);

  // A cancel ends a running discovery with its code, once.
  StartResponder("[]");
  m_net->fail = false;
  m_net->Add(m_host);
  d = Make(nullptr, 30000, 1);
  ASSERT_EQ(d->SE_Run(), SE::SE_SM_OK);
  EXPECT_EQ(d->SE_Cancel(SE::SE_SM_CANCELLED), SE::SE_SM_OK);
  ASSERT_TRUE(WaitDone(d.Get()));
  o = OutcomeOf(d.Get());
  EXPECT_EQ(o.operation, 1);
  EXPECT_EQ(o.code, SE::SE_SM_CANCELLED);

  // The context quitting cancels it too; the caller's reference may go first.
  d = Make(nullptr, 30000, 1);
  ASSERT_EQ(d->SE_Run(), SE::SE_SM_OK);
  SE_Ref<RecordingListener> watcher(new RecordingListener());
  d->SE_AddNotify(watcher.Get());
  SE_OSAL::ISE_OSAL_WaitableObj* done = d->SE_CompletionEvent();
  done->AddRef();
  CSE_TBDiscovery* raw = d.Detach();
  raw->ReleaseRef();  // the running discovery holds itself
  m_ctx.ctx->SE_Stop(0);
  EXPECT_EQ(done->SE_Wait(30000), 0);
  done->ReleaseRef();
  EXPECT_TRUE(watcher->WaitCount(SE_SMMsg::kRequestCompleted, 1));
  EXPECT_EQ(watcher->Count(SE_SMMsg::kRequestCompleted), 1);
}

TEST_F(DiscoveryTest, TimeOutZeroRunsFiveSecondsAndResendPeriods) {
  const struct {
    uint32_t timeout;
    uint32_t period;
  } periods[] = {{1, 300}, {999, 300}, {1000, 300}, {1001, 600}, {5000, 600}, {60000, 600}};
  for (const auto& p : periods) EXPECT_EQ(CSE_TBDiscovery::ResendPeriod(p.timeout), p.period) << p.timeout;

  StartResponder("[]");
  m_net->Add(m_host);
  SE_Ref<CSE_TBDiscovery> d = Make(nullptr, 0, 0);
  SE_OSAL::SE_ManualClock clock;
  ASSERT_EQ(RunToEnd(d, clock, 0, [](int64_t) { return size_t{2}; }).operation, -1);
  CSE_SMValue elapsed;
  ASSERT_EQ(d->SE_GetProperty(ISE_SMRequest::kPropElapsed, elapsed), SE::SE_SM_OK);
  EXPECT_GE(static_cast<uint32_t>(elapsed), 5000u);
  EXPECT_EQ(CountProbes(5004, m_host), 1) << "without the resend flag one pass";
}

// A device of the test's own on a loopback address: it takes the 48-byte probe on port 5005 and answers it,
// when the test says so, from that port to the probe's source, with an acceptable reply in the old form.
class ProbedDevice {
 public:
  ~ProbedDevice() {
    if (m_socket >= 0) close(m_socket);
  }
  // Binds to a fresh loopback address of the test; false when none could be had.
  bool Bind() {
    for (int attempt = 0; attempt < 8; ++attempt) {
      m_address = TestAddress(20);
      m_socket = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(CSE_TBDiscovery::kPortNew);
      inet_pton(AF_INET, m_address.c_str(), &a.sin_addr);
      if (m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      if (m_socket >= 0) close(m_socket);
      m_socket = -1;
    }
    return false;
  }
  // Waits (bounded) for a probe; true with its source kept.
  bool TakeProbe() {
    pollfd p{m_socket, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) return false;
    uint8_t buf[64];
    socklen_t n = sizeof m_from;
    return recvfrom(m_socket, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&m_from), &n) == 48;
  }
  bool Answer() {
    uint8_t reply[124] = {};
    reply[32] = 0x10;  // flags: a device record, acceptable
    return sendto(m_socket, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&m_from), sizeof m_from) ==
           static_cast<ssize_t>(sizeof reply);
  }
  const std::string& Address() const { return m_address; }

 private:
  int m_socket = -1;
  std::string m_address;
  sockaddr_in m_from{};
};

// An answer is handled by a call the network thread queues to the discovery, at its turn on the context: the
// context is held (in a delivery of its own) while the test's device answers, so the call queues behind what
// that delivery queued. Behind nothing, it runs (the answer is listed and notified); behind a cancel, it finds
// the discovery completed and does nothing; behind the context's quit, it is dropped with the loop's end. In
// every case the discovery ends once, and nothing holds it afterwards.
TEST_F(DiscoveryTest, AnAnswerIsHandledAtItsTurnOnTheContext) {
  enum class Before { Nothing, Cancel, Quit };
  const struct {
    const char* name;
    Before before;
    int notices;        // answers notified
    int32_t operation;  // the outcome's
  } cases[] = {
      {"nothing queued before it", Before::Nothing, 1, CSE_TBDiscovery::kOpCancel},
      {"a cancel queued before it", Before::Cancel, 0, CSE_TBDiscovery::kOpCancel},
      {"the quit queued before it", Before::Quit, 0, CSE_TBDiscovery::kOpCancel},
  };
  // The discovery's time-out never passes: only the steps of the case end it.
  SE_OSAL::SE_ManualClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbedDevice device;
    ASSERT_TRUE(device.Bind());
    SE_Ref<TestNetwork> net(new TestNetwork());
    net->Add(device.Address());
    ContextHolder ctx;
    ASSERT_TRUE(ctx.ctx);
    SE_Ref<RecordingListener> listener(new RecordingListener());
    SE_Ref<CSE_TBDiscovery> d = SE_Ref<CSE_TBDiscovery>::Adopt(
        CSE_TBDiscovery::SE_CreateInstance(nullptr, 30000, ctx.ctx.Get(), listener.Get(), 0, nullptr, 1, net.Get()));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->SE_Run(), SE::SE_SM_OK);
    ASSERT_TRUE(device.TakeProbe());

    SE_Test::Gate entered, release;
    ASSERT_EQ(ctx.ctx->SE_PostCall(listener.Get(), [&] {
      if (c.before == Before::Cancel) d->SE_Cancel(SE::SE_SM_CANCELLED);
      if (c.before == Before::Quit) ctx.ctx->SE_Stop(0);  // on its own thread: only queues the quit
      entered.Open();
      release.Wait();
    }), SE::SE_SM_OK);
    ASSERT_TRUE(entered.Wait());
    // The queued call holds the discovery: one more reference once it is queued.
    const int32_t held = d->SE_RefCount();
    ASSERT_TRUE(device.Answer());
    const bool queued = SE_Test::WaitUntil([&] { return d->SE_RefCount() == held + 1; });
    release.Open();
    ASSERT_TRUE(queued) << "the answer's call was never queued";

    if (c.before == Before::Nothing) {
      ASSERT_TRUE(listener->WaitCount(1, 1));
      EXPECT_EQ(d->SE_Cancel(SE::SE_SM_CANCELLED), SE::SE_SM_OK);
    }
    if (c.before != Before::Quit) {
      ASSERT_TRUE(WaitDone(d.Get()));
      SE_Test::Gate flushed;  // everything queued before it has been delivered
      ASSERT_EQ(ctx.ctx->SE_PostCall(listener.Get(), [&] { flushed.Open(); }), SE::SE_SM_OK);
      ASSERT_TRUE(flushed.Wait());
    }
    ASSERT_EQ(ctx.ctx->SE_Stop(0), SE::SE_SM_OK);  // waits for the loop's end
    EXPECT_TRUE(d->SE_IsCompleted());
    EXPECT_EQ(OutcomeOf(d.Get()).operation, c.operation);
    EXPECT_EQ(listener->Count(1), c.notices);
    EXPECT_EQ(Drain(d.Get()).size(), static_cast<size_t>(c.notices));
    EXPECT_EQ(d->SE_RefCount(), 1);
  }
}

TEST(DiscoveryProbeTest, ProbeBytes) {
  uint8_t old[32], fresh[48];
  CSE_TBDiscovery::BuildProbe(0x0101, 2, old, sizeof old);
  CSE_TBDiscovery::BuildProbe(0x0201, 3, fresh, sizeof fresh);
  const uint8_t head32[8] = {0x01, 0x01, 0, 0, 2, 0, 0, 0};
  const uint8_t head48[8] = {0x01, 0x02, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(old, head32, 8), 0);
  EXPECT_EQ(std::memcmp(fresh, head48, 8), 0);
  for (size_t i = 8; i < sizeof old; ++i) EXPECT_EQ(old[i], 0);
  for (size_t i = 8; i < sizeof fresh; ++i) EXPECT_EQ(fresh[i], 0);
}

// ---- real broadcast inside network namespaces ----

constexpr const char* kChildEnv = "SE_DISCOVERY_NETNS_CHILD";

// Run by the test below inside the first namespace: a discovery over the namespace's real adapters and
// the real limited broadcast; prints one line per record and the outcome.
TEST(DiscoveryNetnsChild, Run) {
  if (!std::getenv(kChildEnv)) GTEST_SKIP() << "runs only inside the namespace test";
  ContextHolder ctx;
  SE_Ref<RecordingListener> listener(new RecordingListener());
  SE_Ref<CSE_TBDiscovery> d = SE_Ref<CSE_TBDiscovery>::Adopt(
      CSE_TBDiscovery::SE_CreateInstance(nullptr, 4000, ctx.ctx.Get(), listener.Get(), 1, nullptr, 0));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->SE_Run(), SE::SE_SM_OK);
  ASSERT_TRUE(WaitDone(d.Get()));
  Outcome o = OutcomeOf(d.Get());
  for (;;) {
    CSE_SMValue v;
    if (d->SE_GetProperty(CSE_TBDiscovery::kPropNextReply, v) != SE::SE_SM_OK) break;
    SE_Ref<CTBDiscoveryInfo> r = SE_QueryInterface<CTBDiscoveryInfo>(v.GetBase(), SE_IID::TBDiscoveryInfo);
    std::printf("RECORD from=%s local=%s old=%d\n", PropText(r.Get(), D::DeviceAddress).c_str(),
                PropText(r.Get(), D::LocalAddress).c_str(), r->IsOldForm() ? 1 : 0);
  }
  std::printf("OUTCOME op=%d\n", o.operation);
  std::fflush(stdout);
}

std::string SelfExe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string RunCapture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST(DiscoveryNetnsTest, RealBroadcastReachesADeviceInAnotherNamespace) {
  const std::string script = SE_Test::PeerProcess::SourceDir() + "/tests/fakes/netns.sh";
  if (std::system(("sh " + script + " check >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "network namespaces cannot be made here";
  const std::string name = "sedisc" + std::to_string(getpid());
  const std::string info = RunCapture("sh " + script + " up " + name + " 10.213.31");
  struct Down {
    std::string cmd;
    ~Down() { std::system(cmd.c_str()); }
  } down{"sh " + script + " down " + name + " >/dev/null 2>&1"};
  ASSERT_NE(info.find("\"a\""), std::string::npos) << info;
  const std::string a = SE_Test::JsonMember(info, "a"), b = SE_Test::JsonMember(info, "b");
  // A default route in the first namespace lets the limited broadcast leave through its veth end.
  ASSERT_EQ(std::system(("ip -n " + a + " route add default dev veth0").c_str()), 0);
  const std::string aAddr = SE_Test::JsonMember(info, "a_addr"), bAddr = SE_Test::JsonMember(info, "b_addr");
  const std::string broadcast = SE_Test::JsonMember(info, "broadcast");

  // The device in the second namespace hears only broadcasts (subnet and limited); it answers unicast.
  SE_Test::PeerProcess responder;
  ASSERT_TRUE(responder.StartProgram({"ip", "netns", "exec", b, SE_Test::PeerProcess::Python(),
                                      SE_Test::PeerProcess::SourceDir() + "/tests/fakes/discovery.py", "--host",
                                      bAddr, "--broadcast", broadcast, "--broadcast", "255.255.255.255"}))
      << responder.Error();

  const std::string out = RunCapture(std::string("env ") + kChildEnv + "=1 ip netns exec " + a + " " + SelfExe() +
                                     " --gtest_filter=DiscoveryNetnsChild.Run 2>&1");
  EXPECT_NE(out.find("OUTCOME op=-1"), std::string::npos) << out;
  // The first four passes probe the veth subnet broadcast, later ones the limited broadcast: with resend
  // over 4000 ms both kinds of pass are answered, the first with both forms.
  EXPECT_NE(out.find("RECORD from=" + bAddr + " local=" + aAddr + " old=1"), std::string::npos) << out;
  EXPECT_NE(out.find("RECORD from=" + bAddr + " local=" + aAddr + " old=0"), std::string::npos) << out;
  EXPECT_NE(out.find("RECORD from=" + bAddr + " local=0.0.0.0"), std::string::npos) << out;
  responder.Stop();
}

}  // namespace
}  // namespace SE_TBILTest
