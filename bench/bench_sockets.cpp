// Loopback echo round trip through the socket thread, beside the same exchange driven by a plain epoll
// loop on a thread of its own and by blocking calls on the caller's thread. Every run is bounded: a fixed
// number of round trips against one echo peer on 127.0.0.1.
//
// Aggregate receive throughput with 1, 16 and 256 connections, each receive taking up to 64 KiB: one
// sending thread (an epoll loop of plain non-blocking sockets, the same for every variant) pushes a fixed
// byte count through all connections, and the receiving side is in turn the socket thread, a plain epoll
// loop, an epoll loop whose receives are re-armed from another thread the way the socket layer's are, and
// libevent when it was found at configure time. Every run moves a fixed number of bytes, each wait is
// bounded, and all traffic stays on 127.0.0.1.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Loopback.h"
#include "NAL/Conn.h"
#include "NAL/NALResults.h"
#include "NAL/NetMgr.h"

#ifdef SE_HAVE_LIBEVENT
#include <event2/event.h>
#endif

namespace {

constexpr int64_t kRoundTrips = 20000;

// A blocking echo peer on 127.0.0.1 serving one client.
class EchoPeer {
 public:
  EchoPeer() {
    m_listen = SE_Bench::ListenLoopback(4, m_port);
    m_thread = std::thread([this] {
      int fd = accept(m_listen, nullptr, nullptr);
      if (fd < 0) return;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::vector<char> buf(1 << 16);
      for (;;) {
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
          ssize_t k = send(fd, buf.data() + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
          if (k <= 0) break;
          off += k;
        }
      }
      close(fd);
    });
  }
  ~EchoPeer() {
    shutdown(m_listen, SHUT_RDWR);
    close(m_listen);
    m_thread.join();
  }
  uint16_t Port() const { return m_port; }

 private:
  int m_listen = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
};

// Counts completions; the benchmark thread waits on them. (Callbacks only record, as they must.)
class Waiter : public SE_NAL::ISE_NAL_AsynTCPConnListner {
 public:
  void OnConnect(void*, SE_NAL::ISE_NAL_BaseConn&, int32_t r) override { Done(r); }
  void OnRecv(void*, SE_NAL::ISE_NAL_BaseConn&, int32_t, int32_t r) override { Done(r); }
  void OnSend(void*, SE_NAL::ISE_NAL_BaseConn&, int32_t, int32_t r) override { Done(r); }
  // Waits for n completions; false when one failed.
  bool Wait(int n) {
    std::unique_lock<std::mutex> g(m_mutex);
    m_cv.wait(g, [&] { return m_done >= n; });
    m_done -= n;
    bool ok = !m_failed;
    m_failed = false;
    return ok;
  }

 private:
  void Done(int32_t r) {
    std::lock_guard<std::mutex> g(m_mutex);
    ++m_done;
    if (r < 0) m_failed = true;
    m_cv.notify_one();
  }
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_done = 0;
  bool m_failed = false;
};

int ConnectPlain(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = SE_Bench::LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The socket layer: arm a receive and a send, wait for both callbacks.
void BM_NetThreadEcho(benchmark::State& state) {
  const int32_t size = static_cast<int32_t>(state.range(0));
  EchoPeer peer;
  SE_NAL::SE_NetMgrSlot net;  // the benchmark's own socket manager
  if (SE_NAL::ISE_NAL_NetMgr::SE_Init(net) != SE_NAL::SE_NAL_OK) {
    state.SkipWithError("no network manager");
    return;
  }
  Waiter waiter;
  auto* conn = static_cast<SE_NAL::ISE_NAL_TcpConn*>(
      SE_NAL::ISE_NAL_NetMgr::SE_CreateConnection(net, SE_NAL::ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, waiter, nullptr));
  conn->SE_SetOption(SE_NAL::ISE_NAL_NetMgr::SE_NAL_OPT_NODELAY, 1);
  SE_NAL::CSE_NAL_SockAddress addr(SE_NAL::CSE_NAL_NetAddress("127.0.0.1"), peer.Port());
  if (conn->SE_Connect(addr, nullptr, 5000) != SE_NAL::SE_NAL_OK || !waiter.Wait(1)) {
    state.SkipWithError("connect failed");
  } else {
    std::vector<char> out(static_cast<size_t>(size), 'e'), in(static_cast<size_t>(size));
    for (auto _ : state) {
      conn->SE_Recv(in.data(), size, size, 10000);
      conn->SE_Send(out.data(), size, 10000);
      if (!waiter.Wait(2)) {
        state.SkipWithError("round trip failed");
        break;
      }
    }
    state.SetBytesProcessed(state.iterations() * size * 2);
  }
  SE_NAL::ISE_NAL_NetMgr::SE_CloseConnection(conn);
  SE_NAL::ISE_NAL_NetMgr::SE_Cleanup(net);
}
BENCHMARK(BM_NetThreadEcho)->Arg(64)->Arg(16384)->Iterations(kRoundTrips)->UseRealTime();

// A plain epoll loop on its own thread does the receiving, the caller sends: the same thread hop as the
// socket layer, without its list, sets and wake-up datagram.
void BM_EpollThreadEcho(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  EchoPeer peer;
  int fd = ConnectPlain(peer.Port());
  if (fd < 0) {
    state.SkipWithError("connect failed");
    return;
  }
  int ep = epoll_create1(EPOLL_CLOEXEC);
  int stopFd = eventfd(0, EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  ev.data.fd = stopFd;
  epoll_ctl(ep, EPOLL_CTL_ADD, stopFd, &ev);
  std::mutex m;
  std::condition_variable cv;
  int64_t replies = 0;
  std::thread loop([&] {
    std::vector<char> in(size);
    size_t got = 0;
    for (;;) {
      epoll_event e[4];
      int n = epoll_wait(ep, e, 4, -1);
      for (int i = 0; i < n; ++i) {
        if (e[i].data.fd == stopFd) return;
        ssize_t k = recv(fd, in.data() + got, size - got, MSG_DONTWAIT);
        if (k <= 0) continue;
        got += static_cast<size_t>(k);
        if (got == size) {
          got = 0;
          std::lock_guard<std::mutex> g(m);
          ++replies;
          cv.notify_one();
        }
      }
    }
  });
  std::vector<char> out(size, 'e');
  int64_t want = 0;
  for (auto _ : state) {
    send(fd, out.data(), size, MSG_NOSIGNAL);
    ++want;
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return replies >= want; });
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size) * 2);
  uint64_t one = 1;
  [[maybe_unused]] ssize_t woke = write(stopFd, &one, sizeof one);
  loop.join();
  close(stopFd);
  close(ep);
  close(fd);
}
BENCHMARK(BM_EpollThreadEcho)->Arg(64)->Arg(16384)->Iterations(kRoundTrips)->UseRealTime();

// Blocking send and receive on the caller's thread: the floor of the exchange itself.
void BM_BlockingEcho(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  EchoPeer peer;
  int fd = ConnectPlain(peer.Port());
  if (fd < 0) {
    state.SkipWithError("connect failed");
    return;
  }
  std::vector<char> out(size, 'e'), in(size);
  for (auto _ : state) {
    send(fd, out.data(), size, MSG_NOSIGNAL);
    for (size_t got = 0; got < size;) {
      ssize_t k = recv(fd, in.data() + got, size - got, 0);
      if (k <= 0) break;
      got += static_cast<size_t>(k);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size) * 2);
  close(fd);
}
BENCHMARK(BM_BlockingEcho)->Arg(64)->Arg(16384)->Iterations(kRoundTrips)->UseRealTime();


// ---- aggregate receive throughput ------------------------------------------------------------------------

constexpr int64_t kStreamBytes = int64_t{128} << 20;     // moved per iteration, split across the connections
constexpr int32_t kReceiveSize = 64 << 10;               // the most one receive takes
constexpr int kStreamRuns = 5;                           // iterations per case
constexpr auto kStreamBound = std::chrono::seconds(30);  // the most one iteration may take
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The sending side, the same for every receiver: listens on 127.0.0.1, accepts the receivers' connections
// and, once started, writes a fixed quota through each of them from one thread (an epoll loop over
// non-blocking sockets, filling each socket until it would block).
class StreamSource {
 public:
  StreamSource() : m_chunk(kReceiveSize, 's') {
    m_listen = SE_Bench::ListenLoopback(512, m_port);
  }
  ~StreamSource() {
    Join();
    for (int fd : m_fds) close(fd);
    close(m_listen);
  }
  uint16_t Port() const { return m_port; }

  // Accepts n connections, waiting at most 10 s for each.
  bool Accept(int n) {
    for (int i = 0; i < n; ++i) {
      pollfd p{m_listen, POLLIN, 0};
      if (poll(&p, 1, 10000) != 1) return false;
      int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return false;
      m_fds.push_back(fd);
    }
    return true;
  }
  // Writes quota bytes to every accepted connection on a thread of its own.
  void Start(int64_t quota) {
    m_thread = std::thread([this, quota] { m_ok = Run(quota); });
  }
  // Waits for the writer: false when it gave up on an error or at the time bound.
  bool Join() {
    if (m_thread.joinable()) m_thread.join();
    return m_ok;
  }

 private:
  bool Run(int64_t quota) {
    int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<int64_t> left(m_fds.size(), quota);
    size_t open = m_fds.size();
    for (size_t i = 0; i < m_fds.size(); ++i) {
      epoll_event ev{};
      ev.events = EPOLLOUT;
      ev.data.u64 = i;
      epoll_ctl(ep, EPOLL_CTL_ADD, m_fds[i], &ev);
    }
    const auto deadline = Clock::now() + kStreamBound;
    bool ok = true;
    std::vector<epoll_event> ready(256);
    while (ok && open > 0 && Clock::now() < deadline) {
      int n = epoll_wait(ep, ready.data(), static_cast<int>(ready.size()), 1000);
      for (int k = 0; ok && k < n; ++k) {
        size_t i = ready[static_cast<size_t>(k)].data.u64;
        while (left[i] > 0) {
          size_t want = static_cast<size_t>(std::min<int64_t>(left[i], static_cast<int64_t>(m_chunk.size())));
          ssize_t w = send(m_fds[i], m_chunk.data(), want, MSG_NOSIGNAL);
          if (w < 0) {
            if (errno != EAGAIN) ok = false;
            break;
          }
          left[i] -= w;
        }
        if (left[i] == 0) {
          epoll_ctl(ep, EPOLL_CTL_DEL, m_fds[i], nullptr);
          --open;
        }
      }
    }
    close(ep);
    return ok && open == 0;
  }

  int m_listen = -1;
  uint16_t m_port = 0;
  std::vector<int> m_fds;
  std::vector<char> m_chunk;
  std::thread m_thread;
  bool m_ok = true;
};

// One receive (or connect) completion handed from a receiving thread to the thread that re-arms.
struct Completion {
  int index;
  int32_t bytes;
  int32_t result;  // negative on failure
};

// The re-arming thread's queue. Like the engine's own task queues, it wakes its getter after giving up its
// lock, so that the woken thread does not at once wait for that lock again.
class CompletionQueue {
 public:
  void Push(const Completion& c) {
    {
      std::lock_guard<std::mutex> g(m_mutex);
      m_items.push_back(c);
    }
    m_cv.notify_one();
  }
  // Takes every queued completion into out, waiting until there is one; false at the deadline.
  bool Take(std::vector<Completion>& out, Clock::time_point deadline) {
    out.clear();
    std::unique_lock<std::mutex> g(m_mutex);
    if (!m_cv.wait_until(g, deadline, [&] { return !m_items.empty(); })) return false;
    out.swap(m_items);
    return true;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Completion> m_items;
};

// Runs the iterations of one throughput case. A receiver provides Open(port, n) (make n connections to
// the source), Ready() (after the source accepted them: finish connecting, arm the first receives),
// Receive(quota, deadline) (the total received once every connection got its quota, or less on failure
// or at the deadline) and Close(). Only Receive is timed; the counter is the process's CPU time (both
// sides) per GiB moved.
template <class Receiver>
void RunStream(benchmark::State& state, Receiver& receiver) {
  const int n = static_cast<int>(state.range(0));
  const int64_t quota = kStreamBytes / n;
  double cpu = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    StreamSource source;
    bool ok = receiver.Open(source.Port(), n) && source.Accept(n) && receiver.Ready();
    if (ok) {
      const double cpu0 = CpuSeconds();
      const auto t0 = Clock::now();
      source.Start(quota);
      int64_t got = receiver.Receive(quota, t0 + kStreamBound);
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
      cpu += CpuSeconds() - cpu0;
      bytes += got;
      ok = got == quota * n;
    }
    receiver.Close();  // also ends a writer stuck on a full socket
    ok = source.Join() && ok;
    if (!ok) {
      state.SkipWithError("stream failed or timed out");
      break;
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["cpu_s_per_GiB"] = bytes > 0 ? cpu / (static_cast<double>(bytes) / (1 << 30)) : 0.0;
}

// The socket layer: every connection has one receive armed; its callback (network thread) only queues the
// completion, and the benchmark thread re-arms the next receive, as the layer's users must.
class NetThreadReceiver : public SE_NAL::ISE_NAL_AsynTCPConnListner {
 public:
  explicit NetThreadReceiver(SE_NAL::SE_NetMgrSlot& net) : m_net(net) {}
  void OnConnect(void* data, SE_NAL::ISE_NAL_BaseConn&, int32_t r) override { m_queue.Push({Index(data), 0, r}); }
  void OnRecv(void* data, SE_NAL::ISE_NAL_BaseConn&, int32_t bytes, int32_t r) override {
    m_queue.Push({Index(data), bytes, r});
  }
  void OnSend(void*, SE_NAL::ISE_NAL_BaseConn&, int32_t, int32_t) override {}

  bool Open(uint16_t port, int n) {
    m_buffers.assign(static_cast<size_t>(n), std::vector<char>(kReceiveSize));
    SE_NAL::CSE_NAL_SockAddress addr(SE_NAL::CSE_NAL_NetAddress("127.0.0.1"), port);
    for (int i = 0; i < n; ++i) {
      auto* c = static_cast<SE_NAL::ISE_NAL_TcpConn*>(SE_NAL::ISE_NAL_NetMgr::SE_CreateConnection(
          m_net, SE_NAL::ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, *this, reinterpret_cast<void*>(static_cast<intptr_t>(i))));
      if (!c) return false;
      m_conns.push_back(c);
      if (c->SE_Connect(addr, nullptr, 10000) != SE_NAL::SE_NAL_OK) return false;
    }
    return true;
  }
  bool Ready() {
    const auto deadline = Clock::now() + kStreamBound;
    std::vector<Completion> got;
    for (size_t connected = 0; connected < m_conns.size();) {
      if (!m_queue.Take(got, deadline)) return false;
      for (const Completion& c : got)
        if (c.result < 0) return false;
      connected += got.size();
    }
    for (size_t i = 0; i < m_conns.size(); ++i)
      if (!Arm(static_cast<int>(i))) return false;
    return true;
  }
  int64_t Receive(int64_t quota, Clock::time_point deadline) {
    std::vector<int64_t> received(m_conns.size(), 0);
    const int64_t want = quota * static_cast<int64_t>(m_conns.size());
    int64_t total = 0;
    std::vector<Completion> got;
    while (total < want) {
      if (!m_queue.Take(got, deadline)) return total;
      for (const Completion& c : got) {
        if (c.result < 0) return total;
        received[static_cast<size_t>(c.index)] += c.bytes;
        total += c.bytes;
        if (received[static_cast<size_t>(c.index)] < quota && !Arm(c.index)) return total;
      }
    }
    return total;
  }
  void Close() {
    for (auto* c : m_conns) SE_NAL::ISE_NAL_NetMgr::SE_CloseConnection(c);
    m_conns.clear();
    std::vector<Completion> stale;
    m_queue.Take(stale, Clock::now());  // completions of a failed run
  }

 private:
  static int Index(void* data) { return static_cast<int>(reinterpret_cast<intptr_t>(data)); }
  bool Arm(int i) {
    return m_conns[static_cast<size_t>(i)]->SE_Recv(m_buffers[static_cast<size_t>(i)].data(), kReceiveSize, 1,
                                                     10000) == SE_NAL::SE_NAL_OK;
  }
  SE_NAL::SE_NetMgrSlot& m_net;
  CompletionQueue m_queue;
  std::vector<SE_NAL::ISE_NAL_TcpConn*> m_conns;
  std::vector<std::vector<char>> m_buffers;
};

void BM_NetThreadStream(benchmark::State& state) {
  SE_NAL::SE_NetMgrSlot net;  // the benchmark's own socket manager
  if (SE_NAL::ISE_NAL_NetMgr::SE_Init(net) != SE_NAL::SE_NAL_OK) {
    state.SkipWithError("no network manager");
    return;
  }
  {
    NetThreadReceiver receiver(net);
    RunStream(state, receiver);
  }
  SE_NAL::ISE_NAL_NetMgr::SE_Cleanup(net);
}
BENCHMARK(BM_NetThreadStream)->Arg(1)->Arg(16)->Arg(256)->Iterations(kStreamRuns)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// Plain non-blocking sockets connected to the source, with a 64 KiB buffer each (as the socket layer's
// users have one per armed receive).
class PlainSockets {
 public:
  bool Open(uint16_t port, int n) {
    m_buffers.assign(static_cast<size_t>(n), std::vector<char>(kReceiveSize));
    for (int i = 0; i < n; ++i) {
      int fd = ConnectPlain(port);
      if (fd < 0) return false;
      m_fds.push_back(fd);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
  }
  void Close() {
    for (int fd : m_fds) close(fd);
    m_fds.clear();
  }
  // One receive of up to 64 KiB on connection i: the byte count, 0 when nothing was there, -1 on failure
  // (the peer closing counts as one: the source never closes first).
  ssize_t RecvOnce(size_t i) {
    ssize_t r = recv(m_fds[i], m_buffers[i].data(), kReceiveSize, 0);
    if (r > 0) return r;
    return r < 0 && errno == EAGAIN ? 0 : -1;
  }

  std::vector<int> m_fds;
  std::vector<std::vector<char>> m_buffers;
};

// The floor: a level-triggered epoll loop on the benchmark thread that receives as soon as a socket is
// readable, no thread hop.
class EpollLoopReceiver : public PlainSockets {
 public:
  bool Ready() {
    m_ep = epoll_create1(EPOLL_CLOEXEC);
    for (size_t i = 0; i < m_fds.size(); ++i) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = i;
      if (epoll_ctl(m_ep, EPOLL_CTL_ADD, m_fds[i], &ev) != 0) return false;
    }
    return true;
  }
  int64_t Receive(int64_t quota, Clock::time_point deadline) {
    std::vector<int64_t> received(m_fds.size(), 0);
    const int64_t want = quota * static_cast<int64_t>(m_fds.size());
    int64_t total = 0;
    std::vector<epoll_event> ready(256);
    while (total < want && Clock::now() < deadline) {
      int n = epoll_wait(m_ep, ready.data(), static_cast<int>(ready.size()), 1000);
      for (int k = 0; k < n; ++k) {
        size_t i = ready[static_cast<size_t>(k)].data.u64;
        ssize_t r = RecvOnce(i);
        if (r < 0) return total;
        received[i] += r;
        total += r;
        if (received[i] >= quota) epoll_ctl(m_ep, EPOLL_CTL_DEL, m_fds[i], nullptr);
      }
    }
    return total;
  }
  void Close() {
    if (m_ep >= 0) close(m_ep);
    m_ep = -1;
    PlainSockets::Close();
  }

 private:
  int m_ep = -1;
};

void BM_EpollLoopStream(benchmark::State& state) {
  EpollLoopReceiver receiver;
  RunStream(state, receiver);
}
BENCHMARK(BM_EpollLoopStream)->Arg(1)->Arg(16)->Arg(256)->Iterations(kStreamRuns)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// The socket layer's model on epoll: a loop thread receives once per readiness of a one-shot registration
// and queues the completion; the benchmark thread re-arms. What differs from the socket thread is select,
// its rebuilt sets and list walk, and the wake-up datagram per arming.
class EpollRearmReceiver : public PlainSockets {
 public:
  bool Ready() {
    m_ep = epoll_create1(EPOLL_CLOEXEC);
    m_stop = eventfd(0, EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kStopKey;
    if (epoll_ctl(m_ep, EPOLL_CTL_ADD, m_stop, &ev) != 0) return false;
    for (size_t i = 0; i < m_fds.size(); ++i) {
      ev.events = EPOLLIN | EPOLLONESHOT;
      ev.data.u64 = i;
      if (epoll_ctl(m_ep, EPOLL_CTL_ADD, m_fds[i], &ev) != 0) return false;
    }
    m_loop = std::thread([this] { Loop(); });
    return true;
  }
  int64_t Receive(int64_t quota, Clock::time_point deadline) {
    std::vector<int64_t> received(m_fds.size(), 0);
    const int64_t want = quota * static_cast<int64_t>(m_fds.size());
    int64_t total = 0;
    std::vector<Completion> got;
    while (total < want) {
      if (!m_queue.Take(got, deadline)) return total;
      for (const Completion& c : got) {
        if (c.result < 0) return total;
        size_t i = static_cast<size_t>(c.index);
        received[i] += c.bytes;
        total += c.bytes;
        if (received[i] < quota && !Arm(i)) return total;
      }
    }
    return total;
  }
  void Close() {
    if (m_loop.joinable()) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t woke = write(m_stop, &one, sizeof one);
      m_loop.join();
    }
    for (int* fd : {&m_ep, &m_stop}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    std::vector<Completion> stale;
    m_queue.Take(stale, Clock::now());
    PlainSockets::Close();
  }

 private:
  static constexpr uint64_t kStopKey = ~uint64_t{0};
  bool Arm(size_t i) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = i;
    return epoll_ctl(m_ep, EPOLL_CTL_MOD, m_fds[i], &ev) == 0;
  }
  void Loop() {
    std::vector<epoll_event> ready(256);
    for (;;) {
      int n = epoll_wait(m_ep, ready.data(), static_cast<int>(ready.size()), 1000);
      for (int k = 0; k < n; ++k) {
        uint64_t key = ready[static_cast<size_t>(k)].data.u64;
        if (key == kStopKey) return;
        ssize_t r = RecvOnce(key);
        if (r == 0) {
          Arm(key);  // readiness that went away again
          continue;
        }
        m_queue.Push({static_cast<int>(key), static_cast<int32_t>(r > 0 ? r : 0), r > 0 ? 0 : -1});
      }
    }
  }
  int m_ep = -1;
  int m_stop = -1;
  std::thread m_loop;
  CompletionQueue m_queue;
};

void BM_EpollRearmStream(benchmark::State& state) {
  EpollRearmReceiver receiver;
  RunStream(state, receiver);
}
BENCHMARK(BM_EpollRearmStream)->Arg(1)->Arg(16)->Arg(256)->Iterations(kStreamRuns)->UseManualTime()->Unit(
    benchmark::kMillisecond);

#ifdef SE_HAVE_LIBEVENT
// libevent (its default back end, epoll here) with one persistent read event per connection, dispatched
// on the benchmark thread.
class LibeventReceiver : public PlainSockets {
 public:
  bool Ready() {
    m_base = event_base_new();
    if (!m_base) return false;
    m_slots.assign(m_fds.size(), Slot{});
    for (size_t i = 0; i < m_fds.size(); ++i) {
      m_slots[i] = Slot{this, i, nullptr, 0};
      m_slots[i].ev = event_new(m_base, m_fds[i], EV_READ | EV_PERSIST, &OnReadable, &m_slots[i]);
      if (!m_slots[i].ev || event_add(m_slots[i].ev, nullptr) != 0) return false;
    }
    return true;
  }
  int64_t Receive(int64_t quota, Clock::time_point deadline) {
    m_quota = quota;
    m_want = quota * static_cast<int64_t>(m_fds.size());
    m_total = 0;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    timeval bound{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
    event_base_loopexit(m_base, &bound);
    event_base_dispatch(m_base);
    return m_total;
  }
  void Close() {
    for (Slot& s : m_slots)
      if (s.ev) event_free(s.ev);
    m_slots.clear();
    if (m_base) event_base_free(m_base);
    m_base = nullptr;
    PlainSockets::Close();
  }

 private:
  struct Slot {
    LibeventReceiver* self;
    size_t index;
    event* ev;
    int64_t received;
  };
  static void OnReadable(evutil_socket_t, short, void* arg) {
    Slot& s = *static_cast<Slot*>(arg);
    LibeventReceiver& r = *s.self;
    ssize_t got = r.RecvOnce(s.index);
    if (got < 0) {
      event_base_loopbreak(r.m_base);
      return;
    }
    s.received += got;
    r.m_total += got;
    if (s.received >= r.m_quota) event_del(s.ev);
    if (r.m_total >= r.m_want) event_base_loopbreak(r.m_base);
  }
  event_base* m_base = nullptr;
  std::vector<Slot> m_slots;
  int64_t m_quota = 0, m_want = 0, m_total = 0;
};

void BM_LibeventStream(benchmark::State& state) {
  LibeventReceiver receiver;
  RunStream(state, receiver);
}
BENCHMARK(BM_LibeventStream)->Arg(1)->Arg(16)->Arg(256)->Iterations(kStreamRuns)->UseManualTime()->Unit(
    benchmark::kMillisecond);
#endif

}  // namespace
