#pragma once
// Sockets opened, accepted and connected with close-on-exec set at creation.
//
// Asio opens and accepts without SOCK_CLOEXEC, so a child started by any thread (the web
// process among them) would inherit the descriptor. Every socket site of the back end goes
// through these instead of `open`, `async_accept` and `async_connect`.
#include <sys/socket.h>
#include <unistd.h>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cerrno>
#include <system_error>
#include <utility>

namespace pallwyn::runtime {

// Opens `socket` (a socket or an acceptor, closed) for `protocol`, close-on-exec.
template <class Socket>
std::error_code open_cloexec(Socket& socket, const typename Socket::protocol_type& protocol) {
  const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) return {errno, std::system_category()};
  std::error_code ec;
  socket.assign(protocol, fd, ec);
  if (ec) ::close(fd);
  return ec;
}

// The next connection on `acceptor`, close-on-exec (accept4), its socket on `executor` (the
// acceptor's when not given). Errors as `async_accept` gives them.
asio::awaitable<std::pair<std::error_code, asio::ip::tcp::socket>> accept_cloexec(
    asio::ip::tcp::acceptor& acceptor, asio::any_io_executor executor);
asio::awaitable<std::pair<std::error_code, asio::ip::tcp::socket>> accept_cloexec(
    asio::ip::tcp::acceptor& acceptor);

// Connects `socket` to `endpoint`, reopening it close-on-exec first.
asio::awaitable<std::error_code> connect_cloexec(asio::ip::tcp::socket& socket,
                                                 const asio::ip::tcp::endpoint& endpoint);

// Tries each endpoint of `endpoints` in turn, as `asio::async_connect` does; the last error
// when none connects (`asio::error::not_found` for none at all).
template <class Endpoints>
asio::awaitable<std::error_code> connect_cloexec_any(asio::ip::tcp::socket& socket,
                                                     const Endpoints& endpoints) {
  std::error_code last = asio::error::not_found;
  for (const auto& entry : endpoints) {
    const asio::ip::tcp::endpoint endpoint = entry;
    last = co_await connect_cloexec(socket, endpoint);
    if (!last || last == asio::error::operation_aborted) co_return last;
  }
  co_return last;
}

}  // namespace pallwyn::runtime
