#include "db/driver_socket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pallwyn::db {

void watch_for_dead_peer(int fd) noexcept {
  if (fd < 0) return;
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
  if (local.ss_family != AF_INET && local.ss_family != AF_INET6) return;
  const int on = 1;
  const int idle = static_cast<int>(kKeepAliveIdle.count());
  const int interval = static_cast<int>(kKeepAliveInterval.count());
  const int probes = kKeepAliveProbes;
  const unsigned limit = static_cast<unsigned>(kUnacknowledgedLimit.count());
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit, sizeof limit);
}

SocketShare::SocketShare(int driver_fd) noexcept
    : fd_(driver_fd >= 0 ? ::fcntl(driver_fd, F_DUPFD_CLOEXEC, 0) : -1) {}

SocketShare::~SocketShare() {
  if (fd_ >= 0) ::close(fd_);
}

void SocketShare::shut_down() const noexcept {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace pallwyn::db
