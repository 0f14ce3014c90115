// Loopback ports for tests: one for a listener the code under test makes, one on which nothing listens.
#pragma once

#include <arpa/inet.h>
#include <stdint.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace SE_Test {

// A TCP socket bound to a free loopback port (not listening), and that port; -1 and 0 when none can be had.
inline int BoundLoopbackSocket(uint16_t& port) {
  port = 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// A loopback port that was free a moment ago (bound to learn it, then closed again), for a server the code
// under test starts. It is taken below the system's ephemeral range where it can: a port from that range,
// once closed, can be handed to the next outgoing connection of any program on the machine (the tests make
// thousands, side by side), and the server would then fail to bind. Below the range only an explicit bind
// takes a port, and the pick is random, so two test programs rarely pick the same one.
inline uint16_t FreePort() {
  int low = 32768;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%d", &low) != 1) low = 32768;
    std::fclose(f);
  }
  const int first = std::max(1024, low - 12000);
  if (low - first >= 1000) {
    std::random_device random;
    for (int attempt = 0; attempt < 50; ++attempt) {
      const int candidate = first + static_cast<int>(random() % static_cast<unsigned>(low - first));
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(candidate));
      const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (free) return static_cast<uint16_t>(candidate);
    }
  }
  uint16_t port = 0;
  const int fd = BoundLoopbackSocket(port);
  if (fd >= 0) close(fd);
  return port;
}

// A loopback port on which nothing listens, so a connection to it is refused. The port stays bound (never
// listening) for the rest of the test program: a port closed again at once could be taken by a listener of
// another test program running beside this one, whose replies would then stand in for the refusal. The
// descriptor is left open on purpose (a few per test program at most).
inline int ClosedPort() {
  uint16_t port = 0;
  BoundLoopbackSocket(port);
  return port;
}

}  // namespace SE_Test
