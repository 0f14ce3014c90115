// Device TCP connections against real loopback peers: listeners that accept, refuse, stay silent or close,
// the HTTP CONNECT proxy fake and the device simulator. Every outcome the connection delivers through the
// library's context is recorded as its numbered record (ConnNotices). The order and lifetime of queued
// outcomes are also checked on a connection without a transport whose outcomes the test posts itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "NAL/NalTestUtil.h"
#include "PeerProcess.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/TBConn.h"
#include "TBTestSupport.h"
#include "UAL/Settings.h"

using namespace SE_TBTest;
using SE_NalTest::PlainListener;

namespace {

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
 public:
  RefusingPort() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = SE_NalTest::Loopback(0);
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    m_port = SE_NalTest::LocalPort(m_fd);
  }
  ~RefusingPort() { close(m_fd); }
  uint16_t Port() const { return m_port; }

 private:
  int m_fd;
  uint16_t m_port = 0;
};

// Closes the accepted peer socket at the end of a test.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Sends sent to fd in bursts of every size from one byte to 64 KiB, in no order, pausing up to 19 ms after
// some of them with stalls; false when a send fails.
bool SendInBursts(int fd, const std::vector<uint8_t>& sent, bool stalls) {
  size_t at = 0;
  uint32_t burst = 1;
  while (at < sent.size()) {
    const size_t n = std::min<size_t>(sent.size() - at, burst);
    if (!SE_NalTest::SendAll(fd, sent.data() + at, n)) return false;
    at += n;
    burst = burst * 7 % 65521 + 1;
    if (stalls && burst % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(burst % 20));
  }
  return true;
}

// Connects tcp to the listener, takes the peer's end into peer and waits (bounded) until the socket thread
// has reported the connect.
void ConnectToPeer(CSE_TBConn_TCP* tcp, PlainListener& listener, Fd& peer) {
  ASSERT_FALSE(SE_Ref<ISE_SMError>::Adopt(
      tcp->SE_Connect(CSE_UAL_Desc16("127.0.0.1"), listener.Port(), CSE_UAL_Desc16(""))));
  peer.fd = listener.Accept();
  ASSERT_GE(peer.fd, 0);
  bool connected = false;
  for (int i = 0; i < 3000 && !connected; ++i) {
    connected = tcp->SE_GetState() == CSE_TBConn_Base::SE_CONN_CONNECTED;
    if (!connected) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(connected);
}

class TBConnTest : public LibraryFixture {
 protected:
  void TearDown() override {
    for (auto& c : m_conns) c->SE_Close(nullptr);
    m_conns.clear();
    m_notices.Reset();
    LibraryFixture::TearDown();
  }
  CSE_TBConn_TCP* Make(uint8_t kind) {
    if (!m_notices) m_notices = SE_Ref<ConnNotices>(new ConnNotices(m_log.Get()));
    CSE_TBConn_TCP* c = CSE_TBConn_TCP::SE_Create(m_context.Get(), m_notices.Get(), m_tbil.Get(), kind);
    EXPECT_NE(c, nullptr);
    m_conns.push_back(SE_Ref<CSE_TBConn_TCP>::Adopt(c));
    return c;
  }
  static CSE_UAL_Desc16 Host(const char* text = "127.0.0.1") { return CSE_UAL_Desc16(text); }
  // Connects c to port and waits for OnConnected.
  void Connect(CSE_TBConn_TCP* c, uint16_t port) {
    ASSERT_EQ(c->SE_Connect(Host(), port, Host("")), nullptr);
    Message m;
    ASSERT_TRUE(m_log->WaitFor(SE_TBTestNotice::kConnected, m, &m_seen));
    EXPECT_EQ(m.sender, static_cast<ISE_BaseEx*>(c));
    EXPECT_TRUE(m.onContext);
  }
  // Messages from c other than the given ids.
  size_t Others(CSE_TBConn_TCP* c, std::initializer_list<uint32_t> ids) {
    size_t n = 0;
    for (const Message& m : m_log->All()) {
      if (m.sender != static_cast<ISE_BaseEx*>(c)) continue;
      bool listed = false;
      for (uint32_t id : ids) listed = listed || m.id == id;
      n += !listed;
    }
    return n;
  }

  std::vector<SE_Ref<CSE_TBConn_TCP>> m_conns;
  size_t m_seen = 0;
  SE_Ref<ConnNotices> m_notices;
};

TEST_F(TBConnTest, ConnectOutcomesAndOneCloseNotice) {
  PlainListener accepting;
  RefusingPort refusing;
  struct Case {
    const char* name;
    uint16_t port;
    uint32_t id;
    int32_t operation;
    SE::SE_Result code;
    SE::SE_Result exCode;
  };
  const Case cases[] = {
      {"accepting", accepting.Port(), SE_TBTestNotice::kConnected, -1, 0, 0},
      {"refused", refusing.Port(), SE_TBTestNotice::kConnFailed, 110, SE::SE_TB_FAIL, SE::SE_TB_EX_CONN_REFUSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSE_TBConn_TCP* conn = Make(CSE_TBConn_Base::SE_CONN_CONTROL);
    ASSERT_EQ(conn->SE_Connect(Host(), c.port, Host("")), nullptr);
    Message m;
    ASSERT_TRUE(m_log->WaitFor(c.id, m, &m_seen));
    EXPECT_EQ(m.sender, static_cast<ISE_BaseEx*>(conn));
    EXPECT_EQ(m.operation, c.operation);
    EXPECT_EQ(m.code, c.code);
    EXPECT_EQ(m.exCode, c.exCode);
    // A failed attempt still closes with one notice; a second close posts nothing.
    SE_Ref<CSE_SMError> reason = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(105, SE::SE_TB_TIMED_OUT));
    EXPECT_EQ(conn->SE_Close(reason.Get()), 1);
    EXPECT_EQ(conn->SE_Close(nullptr), 0);
    Message closed;
    ASSERT_TRUE(m_log->WaitFor(SE_TBTestNotice::kConnClosed, closed, &m_seen));
    EXPECT_EQ(closed.sender, static_cast<ISE_BaseEx*>(conn));
    EXPECT_EQ(closed.operation, 105);
    EXPECT_EQ(conn->SE_GetState(), CSE_TBConn_Base::SE_CONN_CLOSED);
  }
  EXPECT_EQ(m_log->Count(SE_TBTestNotice::kConnClosed), 2u);
  EXPECT_EQ(m_log->Count(SE_TBTestNotice::kConnected), 1u);
}

TEST_F(TBConnTest, ReceiveEndings) {
  struct Case {
    const char* name;
    uint8_t kind;
    bool peerCloses;       // else the peer stays silent past a short timed receive
    uint32_t id;           // 0: nothing is posted
    SE::SE_Result code;
  };
  const Case cases[] = {
      {"control, peer closes", CSE_TBConn_Base::SE_CONN_CONTROL, true, SE_TBTestNotice::kPeerClosed,
       SE::SE_TB_CONN_LOST},
      // A stream connection reports the device's close too: the stream session learns of the end from it.
      {"stream, peer closes", CSE_TBConn_Base::SE_CONN_STREAM, true, SE_TBTestNotice::kPeerClosed, SE::SE_TB_CONN_LOST},
      {"stream, timed receive expires", CSE_TBConn_Base::SE_CONN_STREAM, false, SE_TBTestNotice::kStreamTimeout,
       SE::SE_TB_CONN_LOST},
      {"control, timed receive expires", CSE_TBConn_Base::SE_CONN_CONTROL, false, SE_TBTestNotice::kConnFailed,
       SE::SE_TB_EX_RECV_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainListener listener;
    CSE_TBConn_TCP* conn = Make(c.kind);
    Connect(conn, listener.Port());
    Fd peer{listener.Accept()};
    ASSERT_GE(peer.fd, 0);
    if (!c.peerCloses) conn->SE_SetConnInfo(_tsConnInfoParams{300, 1});
    uint8_t buffer[64];
    conn->SE_RecvData(buffer, sizeof buffer, 1);
    if (c.peerCloses) {
      close(peer.fd);
      peer.fd = -1;
    }
    if (c.id) {
      Message m;
      ASSERT_TRUE(m_log->WaitFor(c.id, m, &m_seen));
      EXPECT_EQ(m.sender, static_cast<ISE_BaseEx*>(conn));
      EXPECT_EQ(m.operation, SE::SE_TBOp::kReceive);
      EXPECT_EQ(m.code, c.code);
      EXPECT_EQ(m.exCode, 0);
    } else {
      // The receive has ended (its status is known) and nothing was posted for it.
      bool ended = false;
      for (int i = 0; i < 3000 && !ended; ++i) {
        ended = SE::SE_Failed(conn->SE_GetLastRecvStatus());
        if (!ended) std::this_thread::sleep_for(10ms);
      }
      ASSERT_TRUE(ended);
    }
    EXPECT_EQ(conn->SE_Close(nullptr), 1);
    Message closed;
    ASSERT_TRUE(m_log->WaitFor(SE_TBTestNotice::kConnClosed, closed, &m_seen));
    EXPECT_EQ(Others(conn, {SE_TBTestNotice::kConnected, SE_TBTestNotice::kConnClosed, c.id}), 0u);
  }
}

TEST_F(TBConnTest, ReceivesFillTheFreeTailOrTheCallersBuffer) {
  PlainListener listener;
  CSE_TBConn_TCP* conn = Make(CSE_TBConn_Base::SE_CONN_STREAM);
  Connect(conn, listener.Port());
  Fd peer{listener.Accept()};
  ASSERT_GE(peer.fd, 0);

  // 3000 of 4096 bytes used, at least 1000 wanted: at most the 1096 free bytes arrive.
  SE_Ref<ISE_SMData> data;
  ASSERT_EQ(ISE_SMData::SE_SMNewData(data.Out()), 0);
  ASSERT_NE(data->SE_Alloc(4096), nullptr);
  data->SE_SetPosition(3000);
  std::string sent(1200, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(SE_NalTest::SendAll(peer.fd, sent.data(), sent.size()));
  conn->SE_RecvData(data.Get(), 1000);
  Message m;
  ASSERT_TRUE(m_log->WaitFor(SE_TBTestNotice::kBytesReceived, m, &m_seen));
  EXPECT_TRUE(m.hasData);
  EXPECT_GE(m.value, 1000u);
  EXPECT_LE(m.value, 1096u);
  EXPECT_EQ(data->SE_ActualLength(), 3000 + m.value);
  EXPECT_EQ(std::memcmp(data->SE_Data() + 3000, sent.data(), m.value), 0);

  // A raw-buffer receive posts the count without a buffer.
  const uint32_t first = m.value;
  uint8_t raw[2048];
  conn->SE_RecvData(raw, sizeof raw, static_cast<int32_t>(sent.size() - first));
  ASSERT_TRUE(m_log->WaitFor(SE_TBTestNotice::kBytesReceived, m, &m_seen));
  EXPECT_FALSE(m.hasData);
  EXPECT_EQ(m.value, sent.size() - first);
  EXPECT_EQ(std::memcmp(raw, sent.data() + first, m.value), 0);
}

// The bytes a stream peer sends: a pattern that tells a lost, repeated or reordered byte from the right one.
uint8_t TBConnStreamByte(size_t i) { return static_cast<uint8_t>((i * 131u) ^ (i >> 9)); }

TEST_F(TBConnTest, AStreamAtItsWorstArrivesWholeAndInOrder) {
  // A peer that sends as fast as it can in bursts of every size, with stalls between some of them, while
  // the receiver asks for the next bytes only once the last outcome has come (as the stream session does).
  struct Case {
    const char* name;
    size_t total;
    int32_t minimum;
    bool stalls;
  };
  const Case cases[] = {
      {"full speed, one byte minimum", 1u << 20, 1, false},
      {"full speed, chunks of 3000", 2u << 20, 3000, false},
      {"bursts and stalls, chunks of 3000", 512u << 10, 3000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainListener listener;
    CSE_TBConn_TCP* conn = Make(CSE_TBConn_Base::SE_CONN_STREAM);
    Connect(conn, listener.Port());
    Fd peer{listener.Accept()};
    ASSERT_GE(peer.fd, 0);
    std::vector<uint8_t> sent(c.total);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = TBConnStreamByte(i);
    std::thread sender([&] { SendInBursts(peer.fd, sent, c.stalls); });
    std::vector<uint8_t> got;
    got.reserve(sent.size());
    std::vector<uint8_t> buffer(16384);
    bool whole = true;
    while (got.size() < sent.size() && whole) {
      const int32_t left = static_cast<int32_t>(std::min<size_t>(sent.size() - got.size(), buffer.size()));
      conn->SE_RecvData(buffer.data(), static_cast<int32_t>(buffer.size()), std::min(c.minimum, left));
      Message m;
      whole = m_log->WaitFor(SE_TBTestNotice::kBytesReceived, m, &m_seen);
      if (whole) got.insert(got.end(), buffer.begin(), buffer.begin() + m.value);
    }
    if (!whole) shutdown(peer.fd, SHUT_RDWR);  // a sender blocked on a full socket ends too
    sender.join();
    ASSERT_TRUE(whole);
    ASSERT_EQ(got.size(), sent.size());
    size_t firstWrong = got.size();
    for (size_t i = 0; i < got.size() && firstWrong == got.size(); ++i)
      if (got[i] != sent[i]) firstWrong = i;
    EXPECT_EQ(firstWrong, got.size()) << "first wrong byte";
    EXPECT_EQ(Others(conn, {SE_TBTestNotice::kConnected, SE_TBTestNotice::kBytesReceived}), 0u);
  }
}

// Runs fn on the context and waits (bounded) until it has run; false when it did not run in time.
class ContextTask final : public ISE_SMNotify {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams&) override {
    m_fn();
    m_done.set_value();
    return SE::SE_TB_OK;
  }
  static bool Run(ISE_SMExecContext* context, std::function<void()> fn) {
    SE_Ref<ContextTask> task(new ContextTask);
    task->m_fn = std::move(fn);
    std::future<void> done = task->m_done.get_future();
    ISE_SMNotify::SParams p;
    if (context->SE_PostMessage(task.Get(), p) != SE::SE_TB_OK) return false;
    return done.wait_for(30s) == std::future_status::ready;
  }

 private:
  std::function<void()> m_fn;
  std::promise<void> m_done;
};

// Who got which outcome of a connection that changes hands, in the order the context delivered them, and
// the reading that goes on across the change (as the selector's hand-over to the session or the stream).
struct HandOver {
  struct Event {
    char owner;
    uint32_t id;
    uint32_t count;
    bool onContext;
  };
  ISE_SMExecContext* context = nullptr;
  ISE_TB_Conn* conn = nullptr;
  size_t total = 0;
  int32_t minimum = 1;
  uint32_t handOverAt = 0;  // the first owner's bytes outcome inside which it re-binds (0: a task does)
  ISE_TBConnListener* next = nullptr;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(16384);
  size_t received = 0;  // context thread
  std::mutex lock;
  std::condition_variable cv;
  std::vector<Event> events;  // under lock; owner '|' marks the re-binding
  std::vector<uint8_t> bytes[2];  // under lock: what each owner got

  void Add(char owner, uint32_t id, uint32_t count) {
    {
      std::lock_guard<std::mutex> g(lock);
      events.push_back({owner, id, count, context->SE_IsCurrent() == 1});
      if (owner != '|' && count > 0)
        bytes[owner - 'A'].insert(bytes[owner - 'A'].end(), buffer.begin(), buffer.begin() + count);
    }
    cv.notify_all();
  }
  // The next receive: the chunk minimum while more than a buffer is to come, then one byte more than is
  // left, so the last receive ends only with the peer's close (its bytes and the close queued together).
  void ReadNext() {
    const size_t left = total - received;
    if (left < buffer.size()) {
      conn->SE_RecvData(buffer.data(), static_cast<int32_t>(left) + 1, static_cast<int32_t>(left) + 1);
      return;
    }
    // Never all that is left at once: the last bytes must be those the close ends.
    const int32_t length = static_cast<int32_t>(std::min(buffer.size(), left - 1));
    conn->SE_RecvData(buffer.data(), length, std::min(minimum, length));
  }
};

class HandOverOwner final : public ISE_TBConnListener {
 public:
  HandOverOwner(char name, HandOver& shared) : m_name(name), m_shared(shared) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  void OnConnFailed(ISE_TB_Conn*, ISE_SMError*) override { m_shared.Add(m_name, SE_TBTestNotice::kConnFailed, 0); }
  void OnConnected(ISE_TB_Conn*) override {
    m_shared.Add(m_name, SE_TBTestNotice::kConnected, 0);
    m_shared.ReadNext();
  }
  void OnConnClosed(ISE_TB_Conn*, ISE_SMError*) override { m_shared.Add(m_name, SE_TBTestNotice::kConnClosed, 0); }
  void OnConnBytes(ISE_TB_Conn* conn, ISE_SMData*, uint32_t count) override {
    m_shared.Add(m_name, SE_TBTestNotice::kBytesReceived, count);
    m_shared.received += count;
    ++m_outcomes;
    if (m_name == 'A' && m_outcomes == m_shared.handOverAt) {
      conn->SE_Bind(m_shared.next);
      m_shared.Add('|', 0, 0);
    }
    if (m_shared.received < m_shared.total) m_shared.ReadNext();
  }
  void OnConnPeerClosed(ISE_TB_Conn*, ISE_SMError*) override { m_shared.Add(m_name, SE_TBTestNotice::kPeerClosed, 0); }
  void OnConnRecvTimedOut(ISE_TB_Conn*, ISE_SMError*) override {
    m_shared.Add(m_name, SE_TBTestNotice::kStreamTimeout, 0);
  }

 private:
  const char m_name;
  HandOver& m_shared;
  uint32_t m_outcomes = 0;
};

TEST_F(TBConnTest, AHandedOverConnectionReportsToItsNewOwnerOnly) {
  // The first owner reads (as the selector reads a relay's reply) and hands the connection over, inside
  // one of its bytes outcomes or by a task between two outcomes; the new owner reads on. The peer sends in
  // bursts as fast as it can and closes right after its last byte. Outcomes the socket thread queued
  // before the re-binding are delivered after it, to the new owner: every byte arrives once, in order,
  // the first owner hears nothing after the hand-over and the new owner nothing before it.
  struct Case {
    const char* name;
    size_t total;
    int32_t minimum;
    uint32_t handOverAt;
  };
  const Case cases[] = {
      {"inside the last bytes, the close already queued", 5000, 1, 1},
      {"mid-burst, chunks of 3000", 1u << 20, 3000, 3},
      {"by a task between outcomes, one byte minimum", 2u << 20, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainListener listener;
    HandOver shared;
    shared.context = m_context.Get();
    shared.total = c.total;
    shared.minimum = c.minimum;
    shared.handOverAt = c.handOverAt;
    SE_Ref<HandOverOwner> first(new HandOverOwner('A', shared));
    SE_Ref<HandOverOwner> next(new HandOverOwner('B', shared));
    shared.next = next.Get();
    CSE_TBConn_TCP* conn =
        CSE_TBConn_TCP::SE_Create(m_context.Get(), first.Get(), m_tbil.Get(), CSE_TBConn_Base::SE_CONN_STREAM);
    ASSERT_NE(conn, nullptr);
    m_conns.push_back(SE_Ref<CSE_TBConn_TCP>::Adopt(conn));
    shared.conn = conn;
    // Before shared goes: the connection is bound to nothing and closed, so nothing reaches the owners.
    struct Unbind {
      ISE_SMExecContext* context;
      CSE_TBConn_TCP* conn;
      ~Unbind() {
        ContextTask::Run(context, [this] {
          conn->SE_Bind(nullptr);
          conn->SE_Close(nullptr);
        });
      }
    } unbind{m_context.Get(), conn};
    ASSERT_EQ(conn->SE_Connect(Host(), listener.Port(), Host("")), nullptr);
    Fd peer{listener.Accept()};
    ASSERT_GE(peer.fd, 0);
    std::vector<uint8_t> sent(c.total);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = TBConnStreamByte(i);
    std::thread sender([&] {
      size_t at = 0;
      uint32_t burst = 1;
      bool stalled = c.handOverAt != 0;
      while (at < sent.size()) {
        if (!stalled && at >= sent.size() / 2) {
          // The task's case: the peer stalls halfway until the hand-over has run, so it falls mid-stream.
          std::unique_lock<std::mutex> g(shared.lock);
          shared.cv.wait_for(g, 30s, [&] {
            return std::any_of(shared.events.begin(), shared.events.end(),
                               [](const HandOver::Event& e) { return e.owner == '|'; });
          });
          stalled = true;
        }
        const size_t n = std::min<size_t>(sent.size() - at, burst);
        if (!SE_NalTest::SendAll(peer.fd, sent.data() + at, n)) return;
        at += n;
        burst = burst * 7 % 65521 + 1;
      }
      shutdown(peer.fd, SHUT_WR);  // the peer's close, right after its last byte
    });
    if (c.handOverAt == 0) {
      // The hand-over as a task of its own, once the first owner has had some bytes (the peer goes on
      // sending the first half meanwhile).
      {
        std::unique_lock<std::mutex> g(shared.lock);
        EXPECT_TRUE(shared.cv.wait_for(g, 30s, [&] { return !shared.bytes[0].empty(); }));
      }
      EXPECT_TRUE(ContextTask::Run(m_context.Get(), [&] {
        conn->SE_Bind(next.Get());
        shared.Add('|', 0, 0);
      }));
    }
    bool closed;
    {
      std::unique_lock<std::mutex> g(shared.lock);
      closed = shared.cv.wait_for(g, 30s, [&] {
        for (const HandOver::Event& e : shared.events)
          if (e.id == SE_TBTestNotice::kPeerClosed) return true;
        return false;
      });
    }
    if (!closed) shutdown(peer.fd, SHUT_RDWR);  // a sender blocked on a full socket ends too
    sender.join();
    ASSERT_TRUE(closed) << "the peer's close never came";
    // Whatever the context still holds of the connection is delivered once a task posted now has run.
    ASSERT_TRUE(ContextTask::Run(m_context.Get(), [] {}));

    std::lock_guard<std::mutex> g(shared.lock);
    char phase = 'A';
    size_t position = 0;
    for (const HandOver::Event& e : shared.events) {
      SCOPED_TRACE(position++);
      EXPECT_TRUE(e.onContext);
      if (e.owner == '|') {
        EXPECT_EQ(phase, 'A') << "one hand-over";
        phase = 'B';
        continue;
      }
      EXPECT_EQ(e.owner, phase) << "an outcome to the owner of the other side of the hand-over";
    }
    EXPECT_EQ(phase, 'B');
    ASSERT_FALSE(shared.events.empty());
    EXPECT_EQ(shared.events.front().owner, 'A');
    EXPECT_EQ(shared.events.front().id, SE_TBTestNotice::kConnected);
    EXPECT_EQ(shared.events.back().owner, 'B');
    EXPECT_EQ(shared.events.back().id, SE_TBTestNotice::kPeerClosed);
    size_t others = 0;
    for (const HandOver::Event& e : shared.events)
      others += e.owner != '|' && e.id != SE_TBTestNotice::kBytesReceived &&
                !(e.owner == 'A' && e.id == SE_TBTestNotice::kConnected) &&
                !(e.owner == 'B' && e.id == SE_TBTestNotice::kPeerClosed);
    EXPECT_EQ(others, 0u);
    std::vector<uint8_t> got = shared.bytes[0];
    got.insert(got.end(), shared.bytes[1].begin(), shared.bytes[1].end());
    ASSERT_EQ(got.size(), sent.size());
    size_t firstWrong = got.size();
    for (size_t i = 0; i < got.size() && firstWrong == got.size(); ++i)
      if (got[i] != sent[i]) firstWrong = i;
    EXPECT_EQ(firstWrong, got.size()) << "first wrong byte";
  }
}

TEST_F(TBConnTest, ACloseIsReportedAfterEveryReceiveOutcomeOfItsConnection) {
  // A peer streams without pause while each connection arms a receive and is closed at once: whatever
  // the network thread reported of that receive before the close is posted before the close notice.
  constexpr int kRounds = 40;
  PlainListener listener(kRounds + 4);
  std::vector<CSE_TBConn_TCP*> conns;
  for (int round = 0; round < kRounds; ++round) {
    CSE_TBConn_TCP* conn = Make(CSE_TBConn_Base::SE_CONN_STREAM);
    Connect(conn, listener.Port());
    Fd peer{listener.Accept()};
    ASSERT_GE(peer.fd, 0);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      std::vector<uint8_t> burst(8192, static_cast<uint8_t>(round));
      for (int i = 0; i < 2000 && !stop.load(); ++i)
        if (!SE_NalTest::SendAll(peer.fd, burst.data(), burst.size())) return;
    });
    uint8_t buffer[4096];
    conn->SE_RecvData(buffer, sizeof buffer, 1);
    if (round % 2) std::this_thread::yield();
    EXPECT_EQ(conn->SE_Close(nullptr), 1);
    stop.store(true);
    shutdown(peer.fd, SHUT_RDWR);
    sender.join();
    conns.push_back(conn);
  }
  // Every message posted so far is in the log once a marker posted now has come.
  ISE_SMNotify::SParams marker;
  marker.messageId = 0x7fff0001;
  ASSERT_EQ(m_context->SE_PostMessage(m_log.Get(), marker), SE::SE_TB_OK);
  Message m;
  ASSERT_TRUE(m_log->WaitFor(marker.messageId, m, &m_seen));
  const std::vector<Message> all = m_log->All();
  for (CSE_TBConn_TCP* conn : conns) {
    bool closed = false;
    size_t after = 0;
    for (const Message& msg : all) {
      if (msg.sender != static_cast<ISE_BaseEx*>(conn)) continue;
      if (closed) ++after;
      closed = closed || msg.id == SE_TBTestNotice::kConnClosed;
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(after, 0u);
  }
}

TEST_F(TBConnTest, SendsReachThePeer) {
  PlainListener listener;
  CSE_TBConn_TCP* conn = Make(CSE_TBConn_Base::SE_CONN_CONTROL);
  SE_Ref<ISE_SMData> data;
  ASSERT_EQ(ISE_SMData::SE_SMNewData(data.Out()), 0);
  std::string bytes(70000, 'x');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  ASSERT_TRUE(data->SE_SetData(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(conn->SE_SendData(data.Get()), SE::SE_TB_FAIL);  // no socket yet

  Connect(conn, listener.Port());
  Fd peer{listener.Accept()};
  ASSERT_GE(peer.fd, 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(conn->SE_SendData(data.Get()), SE::SE_TB_OK);
    EXPECT_EQ(SE_NalTest::RecvExact(peer.fd, bytes.size()), bytes);
  }
  CSE_UAL_Desc8 address;
  CSE_UAL_Desc8 adapter;
  conn->SE_GetConnInfo(address, adapter);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(adapter.Length(), 0u);  // loop-back adapters are never named
  conn->SE_Close(nullptr);
  EXPECT_EQ(conn->SE_SendData(data.Get()), SE::SE_TB_FAIL);
}

TEST_F(TBConnTest, ConnectsThroughTheProxyOfTheDeviceInterface) {
  SE_Test::PeerProcess proxy;
  ASSERT_TRUE(proxy.Start("connectproxy.py")) << proxy.Error();
  PlainListener target;
  ASSERT_EQ(m_tbil->SE_SetProperty(104, CSE_SMValue(CSE_UAL_Desc16("127.0.0.1"))), SE::SE_TB_OK);
  ASSERT_EQ(m_tbil->SE_SetProperty(105, CSE_SMValue(static_cast<uint32_t>(proxy.Port()))), SE::SE_TB_OK);
  ASSERT_EQ(m_tbil->SE_SetProperty(106, CSE_SMValue(CSE_UAL_Desc16("pu"))), SE::SE_TB_OK);
  ASSERT_EQ(m_tbil->SE_SetProperty(107, CSE_SMValue(CSE_UAL_Desc16("pw"))), SE::SE_TB_OK);

  CSE_TBConn_TCP* conn = Make(CSE_TBConn_Base::SE_CONN_CONTROL);
  Connect(conn, target.Port());
  Fd peer{target.Accept()};
  ASSERT_GE(peer.fd, 0);
  std::string log = proxy.Control(R"({"cmd":"wait_requests","count":1,"timeout_ms":10000})");
  EXPECT_NE(log.find("\"port\":" + std::to_string(target.Port())), std::string::npos) << log;
  EXPECT_NE(log.find(R"("user":"pu")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("password":"pw")"), std::string::npos) << log;

  // The tunnel carries the connection's bytes.
  SE_Ref<ISE_SMData> data;
  ASSERT_EQ(ISE_SMData::SE_SMNewData(data.Out()), 0);
  ASSERT_TRUE(data->SE_SetData("through", 7));
  EXPECT_EQ(conn->SE_SendData(data.Get()), SE::SE_TB_OK);
  EXPECT_EQ(SE_NalTest::RecvExact(peer.fd, 7), "through");
}

TEST_F(TBConnTest, AProxyThatIsNoAddressFailsAtOnce) {
  for (const char* text : {"not-an-address", "255.255.255.255", "0.0.0.0"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(m_tbil->SE_SetProperty(104, CSE_SMValue(CSE_UAL_Desc16(text))), SE::SE_TB_OK);
    CSE_TBConn_TCP* conn = Make(CSE_TBConn_Base::SE_CONN_CONTROL);
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(conn->SE_Connect(Host(), 9, Host("")));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->SE_GetOperation(), SE::SE_TBOp::kConnect);
    EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_FAIL);
    EXPECT_EQ(conn->SE_Close(nullptr), 1);
  }
  Message m;
  size_t from = 0;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(m_log->WaitFor(SE_TBTestNotice::kConnClosed, m, &from));
  EXPECT_EQ(m_log->Count(SE_TBTestNotice::kConnFailed) + m_log->Count(SE_TBTestNotice::kConnected), 0u);
}

// A header written here is read by the device simulator, and its reply header is read back here.
TEST_F(TBConnTest, HeadersTravelToTheSimulatorAndBack) {
  SE_Test::PeerProcess sim;
  CSE_UAL_Desc8 rotation = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::KeyRotation);
  CSE_UAL_Desc8 key = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::ClientKey);
  ASSERT_TRUE(sim.Start("devsim.py", {"--quiet", "--rotation", rotation.Data(), "--client-key", key.Data()}))
      << sim.Error();
  CSE_TBConn_TCP* conn = Make(CSE_TBConn_Base::SE_CONN_CONTROL);
  Connect(conn, static_cast<uint16_t>(sim.Port()));

  struct Case {
    uint32_t type;
    uint32_t sequence;
    uint32_t status;  // the simulator refuses everything but the open before a session is open
  };
  const Case cases[] = {{TAVRA_MSG_PING, 5, 3}, {SW_GET_IDENTITY_TB, 0xFFFFFFFFu, 3}, {1015, 0, 3}};
  std::string ident = "GET /stream.asf HTTP/1.1\r\nAccept: */*\r\nPragma: Tavra-Connection-Type=Control, Session-Id=0\r\n\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    _tsSMTL_MsgHeader h;
    h.kind = _tsSMTL_MsgHeader::kKindShort;
    h.type = c.type;
    h.sequence = c.sequence;
    h.lengthWord = _tsSMTL_MsgHeader::kFixedKeyBit;
    uint8_t bytes[32];
    SE_WriteMsgHeader(h, bytes);
    SE_Ref<ISE_SMData> out;
    ASSERT_EQ(ISE_SMData::SE_SMNewData(out.Out()), 0);
    ASSERT_TRUE(out->SE_SetData(ident.data(), static_cast<uint32_t>(ident.size())));
    ASSERT_TRUE(out->SE_Append(bytes, sizeof bytes));
    ident.clear();  // sent once, first on the connection
    EXPECT_EQ(conn->SE_SendData(out.Get()), SE::SE_TB_OK);

    SE_Ref<ISE_SMData> in;
    ASSERT_EQ(ISE_SMData::SE_SMNewData(in.Out()), 0);
    ASSERT_NE(in->SE_Alloc(32), nullptr);
    while (in->SE_ActualLength() < 32) {
      conn->SE_RecvData(in.Get(), 0);
      Message m;
      ASSERT_TRUE(m_log->WaitFor(SE_TBTestNotice::kBytesReceived, m, &m_seen));
    }
    _tsSMTL_MsgHeader reply;
    ASSERT_TRUE(SE_ReadMsgHeader(in->SE_Data(), in->SE_ActualLength(), reply));
    EXPECT_EQ(reply.type, c.type);
    EXPECT_EQ(reply.sequence, c.sequence);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.PayloadLength(), 0u);
    EXPECT_NE(reply.lengthWord & (_tsSMTL_MsgHeader::kFixedKeyBit | _tsSMTL_MsgHeader::kSessionKeyBit), 0u);
  }
  std::string errors = sim.Control(R"({"cmd":"errors"})");
  EXPECT_EQ(errors.find("kind"), std::string::npos) << errors;
}

// A connection without a transport whose outcomes the test posts itself, from any thread, as the socket
// thread and the context's own steps do; it counts its own end.
class PostingConn final : public CSE_TBConn_Base {
 public:
  PostingConn(ISE_SMExecContext* context, ISE_TBConnListener* listener, std::atomic<int>* ended)
      : CSE_TBConn_Base(context, listener, nullptr, SE_CONN_STREAM), m_ended(ended) {}
  using CSE_TBConn_Base::EOutcome;
  using CSE_TBConn_Base::Post;
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_SendData(ISE_SMData*) override { return SE::SE_TB_FAIL; }
  void SE_RecvData(uint8_t*, int32_t, int32_t) override {}
  void SE_RecvData(ISE_SMData*, int32_t) override {}
  ISE_SMError* SE_Connect(const CSE_UAL_Desc16&, uint32_t, const CSE_UAL_Desc16&) override { return nullptr; }

 private:
  ~PostingConn() override {
    if (m_ended) ++*m_ended;
  }
  std::atomic<int>* const m_ended;
};

// What a context delivered, in its order: outcomes to owners, the tests' own queued calls (owner 'm'), and
// hand-overs (owner '|').
struct Trace {
  struct Event {
    char owner;
    uint32_t id;     // the outcome's label; 0 for a marker or a hand-over
    uint32_t value;  // the outcome's count, or the marker's
    ISE_BaseEx* data;
    bool onContext;
  };
  ISE_SMExecContext* context = nullptr;
  std::mutex lock;
  std::condition_variable cv;
  std::vector<Event> events;  // under lock

  void Add(char owner, uint32_t id, uint32_t value, ISE_BaseEx* data) {
    {
      std::lock_guard<std::mutex> g(lock);
      events.push_back({owner, id, value, data, context->SE_IsCurrent() == 1});
    }
    cv.notify_all();
  }
  // Waits (bounded) for the marker with value.
  bool WaitForMarker(uint32_t value) {
    std::unique_lock<std::mutex> g(lock);
    return cv.wait_for(g, 30s, [&] {
      return std::any_of(events.begin(), events.end(),
                         [&](const Event& e) { return e.owner == 'm' && e.value == value; });
    });
  }
  // Queues a marker call on the context, bound to bound.
  bool Mark(ISE_BaseEx* bound, uint32_t value) {
    return context->SE_PostCall(bound, [this, value] { Add('m', 0, value, nullptr); }) == SE::SE_SM_OK;
  }
};

class TraceOwner final : public ISE_TBConnListener {
 public:
  TraceOwner(char name, Trace& trace) : m_name(name), m_trace(trace) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  void OnConnFailed(ISE_TB_Conn*, ISE_SMError* e) override { m_trace.Add(m_name, SE_TBTestNotice::kConnFailed, 0, e); }
  void OnConnected(ISE_TB_Conn*) override { m_trace.Add(m_name, SE_TBTestNotice::kConnected, 0, nullptr); }
  void OnConnClosed(ISE_TB_Conn*, ISE_SMError* e) override { m_trace.Add(m_name, SE_TBTestNotice::kConnClosed, 0, e); }
  void OnConnBytes(ISE_TB_Conn* c, ISE_SMData* d, uint32_t n) override {
    m_trace.Add(m_name, SE_TBTestNotice::kBytesReceived, n, d);
    if (onBytes) onBytes(c, n);
  }
  void OnConnPeerClosed(ISE_TB_Conn*, ISE_SMError* e) override {
    m_trace.Add(m_name, SE_TBTestNotice::kPeerClosed, 0, e);
  }
  void OnConnRecvTimedOut(ISE_TB_Conn*, ISE_SMError* e) override {
    m_trace.Add(m_name, SE_TBTestNotice::kStreamTimeout, 0, e);
  }
  std::function<void(ISE_TB_Conn*, uint32_t)> onBytes;  // context thread, after the record

 private:
  const char m_name;
  Trace& m_trace;
};

SE_Ref<ISE_SMData> NewData() {
  SE_Ref<ISE_SMData> d;
  EXPECT_EQ(ISE_SMData::SE_SMNewData(d.Out()), 0);
  return d;
}

TEST_F(TBConnTest, OutcomesKeepTheirPostingOrderAcrossAHandOver) {
  // Two threads post bursts of outcomes as fast as they can, each followed by a call of their own (a
  // marker), while the first owner hands the connection over: every outcome comes once, in its thread's
  // order with that thread's markers, with its own data; the first owner hears nothing after the hand-over
  // and the next nothing before it.
  constexpr uint32_t kPerThread = 3000;
  enum class EHandOver { InsideAnOutcome, ByACallMidBurst, ToNothing };
  struct Case {
    const char* name;
    EHandOver how;
  };
  const Case cases[] = {
      {"inside an outcome of the first owner", EHandOver::InsideAnOutcome},
      {"by a call of another thread mid-burst", EHandOver::ByACallMidBurst},
      {"to nothing, inside an outcome: the rest is dropped", EHandOver::ToNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace trace;
    trace.context = m_context.Get();
    SE_Ref<TraceOwner> first(new TraceOwner('A', trace));
    SE_Ref<TraceOwner> next(new TraceOwner('B', trace));
    std::atomic<int> ended{0};
    SE_Ref<PostingConn> conn(new PostingConn(m_context.Get(), first.Get(), &ended));
    // Data objects of both threads, by value: thread t's outcome i has value (t << 16) | i.
    std::vector<SE_Ref<ISE_SMData>> data[2];
    for (auto& d : data)
      for (uint32_t i = 0; i < kPerThread; ++i) d.push_back(NewData());
    if (c.how != EHandOver::ByACallMidBurst) {
      first->onBytes = [&](ISE_TB_Conn* connection, uint32_t value) {
        if ((value & 0xffff) != kPerThread / 3) return;
        connection->SE_Bind(c.how == EHandOver::ToNothing ? nullptr : next.Get());
        trace.Add('|', 0, value, nullptr);
      };
    }
    std::atomic<uint32_t> posted{0};
    std::atomic<bool> handOverQueued{false};
    auto poster = [&](uint32_t t) {
      for (uint32_t i = 0; i < kPerThread; ++i) {
        const uint32_t value = (t << 16) | i;
        // Halfway, the threads wait (bounded) for the hand-over call, so it falls mid-burst.
        const bool halfway = c.how == EHandOver::ByACallMidBurst && i == kPerThread / 2;
        for (int n = 0; n < 30000 && halfway && !handOverQueued.load(); ++n) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(conn->Post(PostingConn::EOutcome::Bytes, data[t][i].Get(), value));
        EXPECT_TRUE(trace.Mark(static_cast<ISE_BaseEx*>(conn.Get()), value));
        posted.fetch_add(1);
        if (i % 97 == 0) std::this_thread::yield();  // bursts of every length between the two threads
      }
    };
    std::thread p0(poster, 0u);
    std::thread p1(poster, 1u);
    if (c.how == EHandOver::ByACallMidBurst) {
      for (int i = 0; i < 30000 && posted.load() < kPerThread; ++i) std::this_thread::sleep_for(1ms);
      EXPECT_EQ(m_context->SE_PostCall(static_cast<ISE_BaseEx*>(conn.Get()), [&] {
        conn->SE_Bind(next.Get());
        trace.Add('|', 0, 0, nullptr);
      }), SE::SE_SM_OK);
      handOverQueued.store(true);
    }
    p0.join();
    p1.join();
    // The last marker is bound to the owner: every call bound to the connection has gone once it has run.
    ASSERT_TRUE(trace.Mark(static_cast<ISE_BaseEx*>(first.Get()), UINT32_MAX));
    ASSERT_TRUE(trace.WaitForMarker(UINT32_MAX));

    std::lock_guard<std::mutex> g(trace.lock);
    char phase = 'A';
    uint32_t nextOutcome[2] = {0, 0};  // per thread: the next outcome due
    uint32_t nextMarker[2] = {0, 0};
    size_t position = 0;
    for (const Trace::Event& e : trace.events) {
      SCOPED_TRACE(position++);
      ASSERT_TRUE(e.onContext);
      if (e.owner == '|') {
        ASSERT_EQ(phase, 'A') << "one hand-over";
        phase = c.how == EHandOver::ToNothing ? '-' : 'B';
        continue;
      }
      if (e.value == UINT32_MAX) continue;
      const uint32_t t = e.value >> 16;
      const uint32_t i = e.value & 0xffff;
      ASSERT_LT(t, 2u);
      if (e.owner == 'm') {
        // A thread's marker comes after the outcome it posted just before it, and before its next one.
        ASSERT_EQ(i, nextMarker[t]) << "a marker out of order";
        ASSERT_TRUE(phase == '-' || nextOutcome[t] == i + 1) << "a marker before its thread's outcome";
        ++nextMarker[t];
        if (phase == '-') nextOutcome[t] = i + 1;  // dropped outcomes leave no record
        continue;
      }
      ASSERT_EQ(e.owner, phase) << "an outcome to the owner of the other side of the hand-over";
      ASSERT_EQ(e.id, SE_TBTestNotice::kBytesReceived);
      ASSERT_EQ(i, nextOutcome[t]) << "an outcome out of order";
      ASSERT_EQ(e.data, static_cast<ISE_BaseEx*>(data[t][i].Get())) << "another outcome's data";
      ++nextOutcome[t];
    }
    EXPECT_EQ(phase, c.how == EHandOver::ToNothing ? '-' : 'B');
    for (char owner : {'A', 'B'})
      EXPECT_EQ(std::any_of(trace.events.begin(), trace.events.end(),
                            [&](const Trace::Event& e) { return e.owner == owner; }),
                owner == 'A' || c.how != EHandOver::ToNothing)
          << owner;
    for (uint32_t t = 0; t < 2; ++t) {
      EXPECT_EQ(nextOutcome[t], kPerThread);
      EXPECT_EQ(nextMarker[t], kPerThread);
      // Delivered or dropped, no outcome holds its data any more.
      for (const SE_Ref<ISE_SMData>& d : data[t]) ASSERT_EQ(d->SE_RefCount(), 1);
    }
    conn->SE_Bind(nullptr);  // the owners hold the test's state
    conn.Reset();
    EXPECT_EQ(ended.load(), 1);
  }
}

TEST(TBConnOutcomes, QueuedOutcomesHoldTheConnectionAndAreDroppedBehindTheQuit) {
  // The only reference on the connection is the queue's: outcomes queued before the context's quit are
  // delivered to it all the same; those queued behind it are dropped unrun at the loop's end, and the
  // connection and their data go with the last of them.
  constexpr uint32_t kOutcomes = 20;
  struct Case {
    const char* name;
    bool behindTheQuit;
  };
  const Case cases[] = {{"before the quit: delivered", false}, {"behind the quit: dropped", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<CSMExecContext> context = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
    ASSERT_TRUE(context);
    Trace trace;
    trace.context = context.Get();
    SE_Ref<TraceOwner> owner(new TraceOwner('A', trace));
    std::atomic<int> ended{0};
    SE_Ref<PostingConn> conn(new PostingConn(context.Get(), owner.Get(), &ended));
    std::vector<SE_Ref<ISE_BaseEx>> data;
    for (uint32_t i = 0; i < kOutcomes; ++i)
      data.push_back(i % 2 ? SE_Ref<ISE_BaseEx>(NewData().Get())
                           : SE_Ref<ISE_BaseEx>::Adopt(
                                 CSE_SMError::SE_CreateError(SE::SE_TBOp::kReceive, SE::SE_TB_FAIL)));
    std::promise<void> queued;
    ASSERT_EQ(context->SE_PostCall(static_cast<ISE_BaseEx*>(owner.Get()), [&] {
      if (c.behindTheQuit) context->SE_Stop(0);  // on the context's thread it only queues the quit
      for (uint32_t i = 0; i < kOutcomes; ++i)
        EXPECT_TRUE(conn->Post(i % 2 ? PostingConn::EOutcome::Bytes : PostingConn::EOutcome::Failed, data[i].Get(), i));
      conn.Reset();
      queued.set_value();
    }), SE::SE_SM_OK);
    ASSERT_EQ(queued.get_future().wait_for(30s), std::future_status::ready);
    if (!c.behindTheQuit) {
      ASSERT_TRUE(trace.Mark(static_cast<ISE_BaseEx*>(owner.Get()), 0));
      ASSERT_TRUE(trace.WaitForMarker(0));
    }
    EXPECT_EQ(context->SE_Stop(0), SE::SE_SM_OK);  // returns once the loop has ended

    EXPECT_EQ(ended.load(), 1) << "the connection went with the last queued outcome";
    std::lock_guard<std::mutex> g(trace.lock);
    size_t outcomes = 0;
    for (const Trace::Event& e : trace.events) {
      if (e.owner == 'm') continue;
      EXPECT_EQ(e.id, outcomes % 2 ? SE_TBTestNotice::kBytesReceived : SE_TBTestNotice::kConnFailed);
      EXPECT_EQ(e.data, data[outcomes].Get());
      ++outcomes;
    }
    EXPECT_EQ(outcomes, c.behindTheQuit ? 0u : kOutcomes);
    for (const SE_Ref<ISE_BaseEx>& d : data) EXPECT_EQ(d->SE_RefCount(), 1);
  }
}

// A context of the connections' own whose loop has ended, so that it refuses every post, and an owner that
// records what would reach it. (The library runs on for the socket layer.)
struct EndedLoop {
  SE_Ref<CSMExecContext> context = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
  Trace trace;
  SE_Ref<TraceOwner> owner{new TraceOwner('A', trace)};
  // Ends the loop: true once it has ended.
  bool End() {
    trace.context = context.Get();
    return context && context->SE_Stop(0) == SE::SE_SM_OK;
  }
  // How many outcomes reached the owner.
  size_t Reached() {
    std::lock_guard<std::mutex> g(trace.lock);
    return trace.events.size();
  }
};

TEST_F(TBConnTest, ARefusedPostIsReportedAndHoldsNothing) {
  // Once a context's loop has ended every post to it is refused: the close of a connection reports that it
  // queued nothing (0), and neither the close's reason nor a refused outcome's data is held.
  EndedLoop loop;
  ASSERT_TRUE(loop.End());

  PlainListener listener;
  SE_Ref<CSE_TBConn_TCP> tcp = SE_Ref<CSE_TBConn_TCP>::Adopt(
      CSE_TBConn_TCP::SE_Create(loop.context.Get(), loop.owner.Get(), nullptr, CSE_TBConn_Base::SE_CONN_CONTROL));
  ASSERT_TRUE(tcp);
  ASSERT_FALSE(SE_Ref<ISE_SMError>::Adopt(tcp->SE_Connect(Host(), listener.Port(), Host(""))));
  SE_Ref<CSE_SMError> reason = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(105, SE::SE_TB_TIMED_OUT));
  EXPECT_EQ(tcp->SE_Close(reason.Get()), 0);
  EXPECT_EQ(tcp->SE_GetState(), CSE_TBConn_Base::SE_CONN_CLOSED);
  EXPECT_EQ(reason->SE_RefCount(), 2) << "the test's and the connection's record of its close only";
  tcp.Reset();
  EXPECT_EQ(reason->SE_RefCount(), 1);

  std::atomic<int> ended{0};
  SE_Ref<PostingConn> conn(new PostingConn(loop.context.Get(), loop.owner.Get(), &ended));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    SE_Ref<ISE_SMData> data = NewData();
    EXPECT_FALSE(conn->Post(PostingConn::EOutcome::Bytes, data.Get(), 1));
    EXPECT_EQ(data->SE_RefCount(), 1);
  }
  conn.Reset();
  EXPECT_EQ(ended.load(), 1);
  EXPECT_EQ(loop.Reached(), 0u);
}

TEST_F(TBConnTest, SocketOutcomesRefusedByAnEndedLoopHoldNothing) {
  // The socket thread's outcomes wait for the end of its pass with their data and a reference on their
  // connection, and are then queued on the connection's context, which refuses them once its loop has
  // ended: the connect's and the receive's outcomes (a stream's bytes short of the minimum and the peer's
  // close, from one report) hold nothing after that, and the connection goes with its last reference. The
  // peer drops the connection in the middle of the read.
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t kept;  // what the receive holds after the peer's close
  };
  const Case cases[] = {
      {"control: the peer's close only", CSE_TBConn_Base::SE_CONN_CONTROL, 0},
      {"stream: the bytes, then the peer's close", CSE_TBConn_Base::SE_CONN_STREAM, 5},
  };
  EndedLoop loop;
  ASSERT_TRUE(loop.End());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainListener listener;
    SE_Ref<CSE_TBConn_TCP> tcp = SE_Ref<CSE_TBConn_TCP>::Adopt(
        CSE_TBConn_TCP::SE_Create(loop.context.Get(), loop.owner.Get(), nullptr, c.kind));
    ASSERT_TRUE(tcp);
    Fd peer;
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer(tcp.Get(), listener, peer));

    SE_Ref<ISE_SMData> data = NewData();
    ASSERT_NE(data->SE_Alloc(64), nullptr);
    ASSERT_TRUE(SE_NalTest::SendAll(peer.fd, "bytes", 5));
    close(peer.fd);
    peer.fd = -1;
    tcp->SE_RecvData(data.Get(), 64);  // more than the peer sends: the receive ends with its close
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
      ended = SE::SE_Failed(tcp->SE_GetLastRecvStatus());
      if (!ended) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(ended);
    // The receive's outcomes have gone out of the network thread's pass that reported them.
    SE_NAL::ISE_NAL_NetMgr::SE_WaitForAfterCallbacks(CSE_TBIL::SE_NetLayerOf(nullptr));
    EXPECT_EQ(data->SE_ActualLength(), c.kept);
    EXPECT_EQ(data->SE_RefCount(), 2) << "the test's and the connection's record of its receive only";

    EXPECT_EQ(tcp->SE_Close(nullptr), 0);
    tcp.Reset();
    EXPECT_EQ(data->SE_RefCount(), 1);
    EXPECT_EQ(loop.owner->SE_RefCount(), 1) << "the connection is gone";
  }
  EXPECT_EQ(loop.Reached(), 0u);
}

TEST_F(TBConnTest, AFloodOfSocketOutcomesAcrossTheLoopsEndIsDeliveredInOrderOrDropped) {
  // A peer floods a connection as fast as it can, in bursts of every size, and closes right after its last
  // byte, while the connection's context ends its loop: before the flood, or in its middle (the owner queues
  // the quit once it has had a share of the bytes and goes on reading, so outcomes are queued behind the
  // quit and dropped, and later ones refused). Once the loop has ended the test reads on itself, 64 KiB at a
  // time into two data objects in turn, until the peer's close: every receive's outcome is refused, and a
  // stream's last bytes and the peer's close (one report) are refused together. What was delivered is the
  // stream's beginning, in order, with nothing after the peer's close; no refused outcome holds its data
  // (a data object is read into again only once nothing but the test holds it); and the connection goes
  // with its last reference.
  constexpr size_t kTotal = (4u << 20) + 4321;  // not a whole number of the test's receives
  constexpr size_t kLive = 256u << 10;  // what the owner reads before it queues the quit
  struct Case {
    const char* name;
    uint8_t kind;
    bool endsMidFlood;
  };
  const Case cases[] = {
      {"stream, the loop ended before the connect", CSE_TBConn_Base::SE_CONN_STREAM, false},
      {"stream, the loop ends mid-flood", CSE_TBConn_Base::SE_CONN_STREAM, true},
      {"control, the loop ended before the connect", CSE_TBConn_Base::SE_CONN_CONTROL, false},
      {"control, the loop ends mid-flood", CSE_TBConn_Base::SE_CONN_CONTROL, true},
  };
  std::vector<uint8_t> sent(kTotal);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = TBConnStreamByte(i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndedLoop loop;
    ASSERT_TRUE(loop.context);
    loop.trace.context = loop.context.Get();
    if (!c.endsMidFlood) ASSERT_TRUE(loop.End());
    std::vector<uint8_t> buffer(16384);  // the owner's receives
    std::vector<uint8_t> got;            // context thread, until the loop's end
    bool quitQueued = false;             // context thread
    std::promise<void> quit;             // set once the owner has queued the quit
    PlainListener listener;
    SE_Ref<CSE_TBConn_TCP> tcp = SE_Ref<CSE_TBConn_TCP>::Adopt(
        CSE_TBConn_TCP::SE_Create(loop.context.Get(), loop.owner.Get(), nullptr, c.kind));
    ASSERT_TRUE(tcp);
    loop.owner->onBytes = [&](ISE_TB_Conn* conn, uint32_t count) {
      got.insert(got.end(), buffer.begin(), buffer.begin() + count);
      if (!quitQueued && got.size() >= kLive) {
        quitQueued = true;
        loop.context->SE_Stop(0);  // on the context's thread it only queues the quit
        quit.set_value();
      }
      conn->SE_RecvData(buffer.data(), static_cast<int32_t>(buffer.size()), 1);
    };
    Fd peer;
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer(tcp.Get(), listener, peer));
    SE_Ref<ISE_SMData> data[2] = {NewData(), NewData()};  // the test's own receives after the loop's end
    for (auto& d : data) ASSERT_NE(d->SE_Alloc(65536), nullptr);
    std::thread sender([&] {
      // The peer's close, right after its last byte.
      if (SendInBursts(peer.fd, sent, false)) shutdown(peer.fd, SHUT_WR);
    });
    if (c.endsMidFlood) {
      // The owner's first receive, on the context's thread; it reads on from each outcome.
      EXPECT_EQ(loop.context->SE_PostCall(static_cast<ISE_BaseEx*>(loop.owner.Get()), [&] {
        tcp->SE_RecvData(buffer.data(), static_cast<int32_t>(buffer.size()), 1);
      }), SE::SE_SM_OK);
      EXPECT_EQ(quit.get_future().wait_for(30s), std::future_status::ready) << "the owner never had its share";
      EXPECT_TRUE(loop.End());  // returns once the loop has ended
    }
    const size_t reached = loop.Reached();

    // The test's own receives: a data object is armed only while nothing but the test holds it.
    size_t armed = 0;
    bool ended = false;  // the peer's close (or a failure) has ended a receive
    for (int i = 0; i < 400000 && !ended; ++i) {
      ISE_SMData* d = data[armed % 2].Get();
      if (d->SE_RefCount() == 1) {
        d->SE_SetPosition(0);
        tcp->SE_RecvData(d, 0);  // all of it: the last receive ends with the peer's close, short of that
        if (d->SE_RefCount() > 1) ++armed;
      }
      ended = SE::SE_Failed(tcp->SE_GetLastRecvStatus());
      if (!ended) std::this_thread::sleep_for(50us);
    }
    if (!ended) shutdown(peer.fd, SHUT_RDWR);  // a sender blocked on a full socket ends too
    sender.join();
    ASSERT_TRUE(ended) << "the peer's close never ended a receive (" << armed << " armed)";
    // The last receive's outcomes have gone out of the network thread's pass that reported them.
    SE_NAL::ISE_NAL_NetMgr::SE_WaitForAfterCallbacks(CSE_TBIL::SE_NetLayerOf(nullptr));
    EXPECT_EQ(data[0]->SE_RefCount() + data[1]->SE_RefCount(), armed > 0 ? 3 : 2)
        << "the test's and the connection's record of its last receive only";
    EXPECT_EQ(tcp->SE_Close(nullptr), 0);
    tcp.Reset();
    for (auto& d : data) EXPECT_EQ(d->SE_RefCount(), 1);
    EXPECT_EQ(loop.owner->SE_RefCount(), 1) << "the connection is gone";

    EXPECT_EQ(loop.Reached(), reached) << "an outcome after the loop's end";
    ASSERT_LE(got.size(), sent.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin())) << "the delivered bytes are not the stream's start";
    EXPECT_EQ(got.size() >= kLive, c.endsMidFlood) << got.size();
    // Delivered: the connect, then bytes, and the peer's close only as the last.
    std::lock_guard<std::mutex> g(loop.trace.lock);
    const std::vector<Trace::Event>& events = loop.trace.events;
    EXPECT_EQ(events.empty(), !c.endsMidFlood);
    for (size_t i = 0; i < events.size(); ++i) {
      const Trace::Event& e = events[i];
      EXPECT_TRUE(e.onContext);
      EXPECT_TRUE(e.id == SE_TBTestNotice::kBytesReceived ||
                  (e.id == SE_TBTestNotice::kConnected && i == 0) ||
                  (e.id == SE_TBTestNotice::kPeerClosed && i + 1 == events.size()))
          << "outcome " << i << ": " << e.id;
    }
  }
}

TEST(TBLocalAddress, PrivateRanges) {
  struct Case {
    const char* text;
    bool local;
  };
  const Case cases[] = {
      {"10.1.2.3", true},         {"10.0.0.0", true},        {"10.255.255.255", true},  {"172.16.0.0", true},
      {"172.31.255.255", true},   {"192.168.0.1", true},     {"192.168.255.255", true}, {"172.32.0.1", false},
      {"172.15.255.255", false},  {"192.169.0.1", false},    {"127.0.0.1", false},      {"169.254.1.1", false},
      {"11.0.0.1", false},        {"0.0.0.0", false},        {"255.255.255.255", false}, {"not an address", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CSE_TBConn::SE_IsLocalHost(c.text), c.local);
    in_addr a{};
    if (inet_pton(AF_INET, c.text, &a) == 1) {
      EXPECT_EQ(SE_IsLocalAddress(ntohl(a.s_addr)), c.local);
    }
  }
}

TEST(TBLocalAddress, SocketFailuresMapToWindowsSocketNumbers) {
  struct Case {
    uint32_t socketResult;
    uint32_t exCode;
  };
  const Case cases[] = {
      {0x8001000a, 0x8007274d}, {0x8001000c, 0x8007274c}, {0x8001000f, 0x80072745}, {0x80010010, 0x80072751},
      {0x80010011, 0x80072743}, {0x80010012, 0x80072af9}, {0x80010013, 0x80072746}, {0x80010000, 0},
      {0x8001000e, 0},          {0x10000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.socketResult);
    EXPECT_EQ(static_cast<uint32_t>(SE_MapSocketError(SE::SE_Code(c.socketResult))), c.exCode);
  }
}

}  // namespace
