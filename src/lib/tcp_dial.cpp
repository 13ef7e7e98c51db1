#include "lib/tcp_dial.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "i18n/translate.hpp"

namespace pallwyn {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

AppError connect_timed_out(const std::string& host, std::uint16_t port) {
  return AppError::msg(tr("tempo esgotado ao conectar em {}:{}", host, port));
}

AppError connect_failed(const std::string& host, std::uint16_t port, std::string_view why) {
  return AppError::msg(tr("não foi possível conectar em {}:{}: {}", host, port, why));
}

Result<AddressList> look_up_tcp(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    return fail(connect_failed(host, port, ::gai_strerror(rc)));
  return AddressList(found, ::freeaddrinfo);
}

Result<UniqueFd> dial_tcp(const std::string& host, std::uint16_t port,
                          std::chrono::milliseconds limit, int cancel_fd) {
  const auto deadline = Clock::now() + limit;
  auto found = look_up_tcp(host, port);
  if (!found) return fail(std::move(found.error()));

  std::string last_error = std::strerror(ECONNREFUSED);
  for (addrinfo* ai = found->get(); ai; ai = ai->ai_next) {
    UniqueFd fd(
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
    if (!fd) {
      last_error = std::strerror(errno);
      continue;
    }
    if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
      last_error = std::strerror(errno);
      continue;
    }
    for (;;) {
      const auto left = left_until(deadline);
      if (left.count() <= 0) return fail(connect_timed_out(host, port));
      pollfd p[2] = {{fd.get(), POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
      const int n = ::poll(p, cancel_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (cancel_fd >= 0 && (p[1].revents & POLLIN))
        return fail(connect_failed(host, port, std::strerror(ECANCELED)));
      if (n > 0) break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      last_error = std::strerror(err);
      continue;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // failure ignored
    return fd;
  }
  return fail(connect_failed(host, port, last_error));
}

}  // namespace pallwyn
