// Helpers for the socket-layer tests: a listener that records every callback (it only records, as every
// listener must: callbacks run on the network thread under the manager's lock), and plain-socket peers on
// 127.0.0.1 written with the system calls directly, so each side checks the other.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "NAL/Conn.h"
#include "NAL/NetMgr.h"

namespace SE_NalTest {

using namespace std::chrono_literals;

struct Event {
  enum Kind { Connect, Recv, Send, RecvFrom, SendTo, Listen } kind;
  SE_NAL::ISE_NAL_BaseConn* conn = nullptr;      // the connection the callback named
  SE_NAL::ISE_NAL_BaseConn* accepted = nullptr;  // OnListen: the new connection (reference owned by the test)
  void* data = nullptr;
  int32_t bytes = 0;
  int32_t result = 0;
  SE_NAL::CSE_NAL_SockAddress sender;
  std::chrono::steady_clock::time_point when;
};

class Recorder : public SE_NAL::ISE_NAL_AsynTCPConnListner,
                 public SE_NAL::ISE_NAL_AsynUDPConnListner,
                 public SE_NAL::ISE_NAL_ServerConnListner {
 public:
  ~Recorder() override {
    for (auto& e : m_events)
      if (e.accepted) e.accepted->ReleaseRef();
  }

  void OnConnect(void* data, SE_NAL::ISE_NAL_BaseConn& c, int32_t result) override {
    Push({Event::Connect, &c, nullptr, data, 0, result, {}, {}});
  }
  void OnRecv(void* data, SE_NAL::ISE_NAL_BaseConn& c, int32_t bytes, int32_t result) override {
    Push({Event::Recv, &c, nullptr, data, bytes, result, {}, {}});
  }
  void OnSend(void* data, SE_NAL::ISE_NAL_BaseConn& c, int32_t bytes, int32_t result) override {
    Push({Event::Send, &c, nullptr, data, bytes, result, {}, {}});
  }
  void OnRecvFrom(void* data, SE_NAL::ISE_NAL_BaseConn& c, SE_NAL::CSE_NAL_SockAddress& sender, int32_t bytes,
                  int32_t result) override {
    Push({Event::RecvFrom, &c, nullptr, data, bytes, result, sender, {}});
  }
  void OnSendTo(void* data, SE_NAL::ISE_NAL_BaseConn& c, int32_t bytes, int32_t result) override {
    Push({Event::SendTo, &c, nullptr, data, bytes, result, {}, {}});
  }
  void OnListen(SE_NAL::ISE_NAL_BaseConn* accepted, SE_NAL::ISE_NAL_BaseConn& listening, void* data,
                int32_t result) override {
    Push({Event::Listen, &listening, accepted, data, 0, result, {}, {}});
  }

  // Waits until at least n events are recorded; false on time-out.
  bool WaitCount(size_t n, std::chrono::milliseconds wait = 10s) {
    std::unique_lock<std::mutex> g(m_mutex);
    return m_cv.wait_for(g, wait, [&] { return m_events.size() >= n; });
  }
  // Waits for the next event of kind (from position *from on) and returns it; false on time-out.
  bool WaitFor(Event::Kind kind, Event& out, std::chrono::milliseconds wait = 10s) {
    std::unique_lock<std::mutex> g(m_mutex);
    bool ok = m_cv.wait_for(g, wait, [&] {
      for (size_t i = m_taken; i < m_events.size(); ++i)
        if (m_events[i].kind == kind) return true;
      return false;
    });
    if (!ok) return false;
    for (size_t i = m_taken; i < m_events.size(); ++i)
      if (m_events[i].kind == kind) {
        out = m_events[i];
        m_taken = i + 1;
        return true;
      }
    return false;
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> g(m_mutex);
    return std::vector<Event>(m_events.begin(), m_events.end());
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_events.size();
  }
  // Takes the accepted connection out of an event so the recorder no longer releases it.
  SE_NAL::ISE_NAL_BaseConn* TakeAccepted(size_t index) {
    std::lock_guard<std::mutex> g(m_mutex);
    auto* c = m_events[index].accepted;
    m_events[index].accepted = nullptr;
    return c;
  }

 private:
  void Push(Event e) {
    e.when = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> g(m_mutex);
    m_events.push_back(e);
    m_cv.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Event> m_events;
  size_t m_taken = 0;
};

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  return sa;
}

inline uint16_t LocalPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

// A plain listening TCP socket on 127.0.0.1 (port 0 = any).
class PlainListener {
 public:
  explicit PlainListener(int backlog = 16) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = Loopback(0);
    bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(m_fd, backlog);
    m_port = LocalPort(m_fd);
  }
  ~PlainListener() {
    if (m_fd >= 0) close(m_fd);
  }
  uint16_t Port() const { return m_port; }
  // Accepts one client within wait; -1 on time-out.
  int Accept(std::chrono::milliseconds wait = 10s) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return -1;
    return accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  void Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// A blocking client connected to 127.0.0.1:port; -1 on failure.
inline int PlainConnect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

inline bool SendAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Reads exactly n bytes within wait; returns what arrived.
inline std::string RecvExact(int fd, size_t n, std::chrono::milliseconds wait = 10s) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + wait;
  while (out.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[65536];
    size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    ssize_t k = recv(fd, buf, want, 0);
    if (k <= 0) break;
    out.append(buf, static_cast<size_t>(k));
  }
  return out;
}

// True when the peer has closed the connection (end of stream or reset) within wait.
inline bool PeerClosed(int fd, std::chrono::milliseconds wait = 10s) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

inline SE_NAL::ISE_NAL_TcpConn* AsTcp(SE_NAL::ISE_NAL_BaseConn* c) { return static_cast<SE_NAL::ISE_NAL_TcpConn*>(c); }
inline SE_NAL::ISE_NAL_UdpConn* AsUdp(SE_NAL::ISE_NAL_BaseConn* c) { return static_cast<SE_NAL::ISE_NAL_UdpConn*>(c); }

inline SE_NAL::CSE_NAL_SockAddress LoopbackAddr(uint16_t hostOrderPort) {
  return SE_NAL::CSE_NAL_SockAddress(SE_NAL::CSE_NAL_NetAddress("127.0.0.1"), hostOrderPort);
}

}  // namespace SE_NalTest
