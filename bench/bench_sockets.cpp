// Loopback echo round trip through the socket thread, beside the same exchange driven by a plain epoll
// loop on a thread of its own and by blocking calls on the caller's thread. Every run is bounded: a fixed
// number of round trips against one echo peer on 127.0.0.1.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "NAL/Conn.h"
#include "NAL/NALResults.h"
#include "NAL/NetMgr.h"

namespace {

constexpr int64_t kRoundTrips = 20000;

// A blocking echo peer on 127.0.0.1 serving one client.
class EchoPeer {
 public:
  EchoPeer() {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(m_listen, 4);
    socklen_t len = sizeof sa;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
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
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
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
  if (SE_NAL::ISE_NAL_NetMgr::SE_Init() != SE_NAL::SE_NAL_OK) {
    state.SkipWithError("no network manager");
    return;
  }
  Waiter waiter;
  auto* conn = static_cast<SE_NAL::ISE_NAL_TcpConn*>(
      SE_NAL::ISE_NAL_NetMgr::SE_CreateConnection(SE_NAL::ISE_NAL_NetMgr::SE_NAL_PROTO_TCP, waiter, nullptr));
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
  SE_NAL::ISE_NAL_NetMgr::SE_Cleanup();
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

}  // namespace
