#include "connect/tcp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/tcp_dial.hpp"
#include "runtime/cloexec_socket.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/timeout.hpp"

namespace pallwyn::connect {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

using Resolved = Result<std::vector<tcp::endpoint>>;

Resolved resolve_endpoints(const std::string& host, std::uint16_t port) {
  auto found = look_up_tcp(host, port);
  if (!found) return fail(std::move(found.error()));
  std::vector<tcp::endpoint> out;
  for (auto* ai = found->get(); ai; ai = ai->ai_next) {
    tcp::endpoint ep;
    if (ai->ai_addrlen <= ep.capacity()) {
      std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
      ep.resize(ai->ai_addrlen);
      out.push_back(ep);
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
  auto fd = dial_tcp(host, port, limit, cancel_fd);
  if (!fd) return fail(std::move(fd.error()));
  auto local = local_address_of(fd->get());
  if (!local) return fail(std::move(local.error()));
  return TcpStream{std::move(*fd), std::move(*local)};
}

asio::awaitable<Result<tcp::socket>> connect_tcp_async(asio::any_io_executor blocking,
                                                       asio::any_io_executor executor,
                                                       std::string host, std::uint16_t port,
                                                       Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  auto shot = std::make_shared<runtime::OneShot<Resolved>>();
  asio::post(blocking, [shot, host, port] { shot->set(resolve_endpoints(host, port)); });
  auto resolved = co_await shot->wait(left_until(deadline));
  if (!resolved) co_return fail(connect_timed_out(host, port));
  if (!*resolved) co_return fail(std::move(resolved->error()));

  tcp::socket socket(executor);
  auto connected = co_await runtime::with_timeout(runtime::connect_cloexec_any(socket, **resolved),
                                                  left_until(deadline));
  // The connect is cancelled when the time runs out; it still yields a value.
  if (!connected || *connected == asio::error::operation_aborted)
    co_return fail(connect_timed_out(host, port));
  if (auto ec = *connected) co_return fail(connect_failed(host, port, ec.message()));
  std::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  co_return std::move(socket);
}

}  // namespace pallwyn::connect
