#include "rdp/dialer.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "i18n/translate.hpp"

namespace pallwyn::rdp {

namespace {
std::string timeout_text(const std::string& host, std::uint16_t port) {
  return tr("tempo esgotado ao conectar em {}:{}", host, port);
}
std::string failure_text(const std::string& host, std::uint16_t port, std::string_view why) {
  return tr("não foi possível conectar em {}:{}: {}", host, port, why);
}
}  // namespace

Result<UniqueFd> DirectDialer::dial(const std::string& host, std::uint16_t port, int cancel_fd) {
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // Name look-ups cannot be interrupted here; their own time-outs apply.
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    return fail(AppError::msg(failure_text(host, port, ::gai_strerror(rc))));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);

  std::string last_error = std::strerror(ECONNREFUSED);
  for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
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
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail(AppError::msg(timeout_text(host, port)));
      pollfd p[2] = {{fd.get(), POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
      const int n = ::poll(p, cancel_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (cancel_fd >= 0 && (p[1].revents & POLLIN))
        return fail(AppError::msg(failure_text(host, port, std::strerror(ECANCELED))));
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
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  return fail(AppError::msg(failure_text(host, port, last_error)));
}

}  // namespace pallwyn::rdp
