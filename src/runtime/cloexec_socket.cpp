#include "runtime/cloexec_socket.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace pallwyn::runtime {

namespace {
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
}

asio::awaitable<std::pair<std::error_code, asio::ip::tcp::socket>> accept_cloexec(
    asio::ip::tcp::acceptor& acceptor, asio::any_io_executor executor) {
  asio::ip::tcp::socket socket(std::move(executor));
  std::error_code ec;
  const auto local = acceptor.local_endpoint(ec);
  // Non-blocking, so that a connection another waiter took leaves accept4 with EAGAIN.
  if (!ec) acceptor.non_blocking(true, ec);
  while (!ec) {
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      socket.assign(local.protocol(), fd, ec);
      if (ec) ::close(fd);
      break;
    }
    const int error = errno;
    if (error == EINTR || error == ECONNABORTED) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) {
      ec = std::error_code(error, std::system_category());
      break;
    }
    std::tie(ec) = co_await acceptor.async_wait(asio::ip::tcp::acceptor::wait_read, kTuple);
  }
  co_return std::pair{ec, std::move(socket)};
}

asio::awaitable<std::pair<std::error_code, asio::ip::tcp::socket>> accept_cloexec(
    asio::ip::tcp::acceptor& acceptor) {
  return accept_cloexec(acceptor, acceptor.get_executor());
}

asio::awaitable<std::error_code> connect_cloexec(asio::ip::tcp::socket& socket,
                                                 const asio::ip::tcp::endpoint& endpoint) {
  std::error_code ec;
  if (socket.is_open()) socket.close(ec);
  ec = open_cloexec(socket, endpoint.protocol());
  if (ec) co_return ec;
  std::tie(ec) = co_await socket.async_connect(endpoint, kTuple);
  co_return ec;
}

}  // namespace pallwyn::runtime
