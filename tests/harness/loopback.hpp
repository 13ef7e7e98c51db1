#pragma once
// A listening TCP socket on 127.0.0.1, at a port the system picks: the test servers' start;
// and a blocking client connection to one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>

namespace pallwyn::test {

struct LoopbackListener {
  int fd = -1;
  std::uint16_t port = 0;
};

// Bound without listening: connects to it are refused while the descriptor is held.
inline LoopbackListener bound_on_loopback() {
  LoopbackListener l;
  l.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&a), &len);
  l.port = ntohs(a.sin_port);
  return l;
}

inline LoopbackListener listen_on_loopback(int backlog) {
  LoopbackListener l = bound_on_loopback();
  ::listen(l.fd, backlog);
  return l;
}

// A blocking connection to 127.0.0.1's `port` whose reads give up after `guard_secs` (a guard
// that only keeps a broken case from hanging); -1 when it does not connect.
inline int connect_to_loopback(std::uint16_t port, long guard_secs) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  timeval guard{guard_secs, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  return fd;
}

}  // namespace pallwyn::test
