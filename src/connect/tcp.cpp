#include "connect/tcp.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "i18n/translate.hpp"
#include "runtime/cloexec_socket.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/timeout.hpp"

namespace pallwyn::connect {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

AppError timed_out(const std::string& host, std::uint16_t port) {
  return AppError::msg(tr("tempo esgotado ao conectar em {}:{}", host, port));
}
AppError refused(const std::string& host, std::uint16_t port, std::string_view why) {
  return AppError::msg(tr("não foi possível conectar em {}:{}: {}", host, port, why));
}

struct Lookup {
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list{nullptr, ::freeaddrinfo};
  std::string error;  // set when the name could not be resolved
};

Lookup look_up(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  Lookup out;
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    out.error = ::gai_strerror(rc);
    return out;
  }
  out.list.reset(found);
  return out;
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

struct Resolved {
  std::vector<tcp::endpoint> endpoints;
  std::string error;
};

Resolved resolve_endpoints(const std::string& host, std::uint16_t port) {
  auto found = look_up(host, port);
  Resolved out{{}, std::move(found.error)};
  for (auto* ai = found.list.get(); ai; ai = ai->ai_next) {
    tcp::endpoint ep;
    if (ai->ai_addrlen <= ep.capacity()) {
      std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
      ep.resize(ai->ai_addrlen);
      out.endpoints.push_back(ep);
    }
  }
  return out;
}

}  // namespace

Result<std::string> local_address_of(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
    return fail(AppError::io_errno(errno));
  char host[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
  }
  if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  return fail(AppError::io_errno(EAFNOSUPPORT));
}

Result<TcpStream> connect_tcp(const std::string& host, std::uint16_t port,
                              std::chrono::milliseconds limit, int cancel_fd) {
  const auto deadline = Clock::now() + limit;
  auto found = look_up(host, port);
  if (!found.error.empty()) return fail(refused(host, port, found.error));

  std::string last_error = std::strerror(ECONNREFUSED);
  for (addrinfo* ai = found.list.get(); ai; ai = ai->ai_next) {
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
      if (left.count() <= 0) return fail(timed_out(host, port));
      pollfd p[2] = {{fd.get(), POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
      const int n = ::poll(p, cancel_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (cancel_fd >= 0 && (p[1].revents & POLLIN))
        return fail(refused(host, port, std::strerror(ECANCELED)));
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
    auto local = local_address_of(fd.get());
    if (!local) return fail(std::move(local.error()));
    return TcpStream{std::move(fd), std::move(*local)};
  }
  return fail(refused(host, port, last_error));
}

asio::awaitable<Result<tcp::socket>> connect_tcp_async(asio::any_io_executor blocking,
                                                       asio::any_io_executor executor,
                                                       std::string host, std::uint16_t port,
                                                       Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  auto shot = std::make_shared<runtime::OneShot<Resolved>>();
  asio::post(blocking, [shot, host, port] { shot->set(resolve_endpoints(host, port)); });
  auto resolved = co_await shot->wait(left_until(deadline));
  if (!resolved) co_return fail(timed_out(host, port));
  if (!resolved->error.empty()) co_return fail(refused(host, port, resolved->error));

  tcp::socket socket(executor);
  auto connected = co_await runtime::with_timeout(
      runtime::connect_cloexec_any(socket, resolved->endpoints), left_until(deadline));
  // The connect is cancelled when the time runs out; it still yields a value.
  if (!connected || *connected == asio::error::operation_aborted)
    co_return fail(timed_out(host, port));
  if (auto ec = *connected) co_return fail(refused(host, port, ec.message()));
  std::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  co_return std::move(socket);
}

}  // namespace pallwyn::connect
