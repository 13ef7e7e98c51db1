#include "ssh/relay.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <vector>

#include "runtime/oneshot.hpp"

namespace pallwyn::ssh {

SocketChannelRelay::SocketChannelRelay(asio::ip::tcp::socket socket,
                                       std::shared_ptr<SshChannel> channel, std::size_t chunk)
    : socket_(std::move(socket)), channel_(std::move(channel)), chunk_(chunk) {}

asio::awaitable<void> SocketChannelRelay::run() {
  auto self = shared_from_this();
  // Both directions run on the socket's strand, whoever awaits the relay.
  auto body = [self]() -> asio::awaitable<void> {
    auto other_done = std::make_shared<runtime::OneShot<bool>>();
    asio::co_spawn(self->socket_.get_executor(), self->channel_to_socket(self),
                   [other_done](std::exception_ptr) { other_done->set(true); });
    co_await self->socket_to_channel(self);
    (void)co_await other_done->wait();
    co_await self->close_both();
  };
  co_await asio::co_spawn(socket_.get_executor(), std::move(body), asio::use_awaitable);
}

void SocketChannelRelay::stop() {
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->abort(); });
}

void SocketChannelRelay::abort() {
  if (aborted_) return;
  aborted_ = true;
  std::error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  // A channel read waiting for data ends once the channel is closed.
  if (!channel_closing_) {
    channel_closing_ = true;
    asio::co_spawn(socket_.get_executor(), channel_->close(), asio::detached);
  }
}

asio::awaitable<void> SocketChannelRelay::close_both() {
  std::error_code ec;
  socket_.close(ec);
  if (!channel_closing_) {
    channel_closing_ = true;
    co_await channel_->close();
  }
}

asio::awaitable<void> SocketChannelRelay::socket_to_channel(
    std::shared_ptr<SocketChannelRelay> /*keep*/) {
  std::vector<std::uint8_t> buf(chunk_);
  for (;;) {
    if (aborted_) co_return;
    std::error_code ec;
    const auto n = co_await socket_.async_read_some(asio::buffer(buf),
                                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof) {
      if (aborted_) co_return;
      // Not in the right operand of &&: GCC 12 destroys the awaiter there even when that
      // operand is skipped, which corrupts the heap.
      const auto sent = co_await channel_->send_eof();
      if (!sent) abort();
      co_return;
    }
    if (ec || aborted_) {
      abort();
      co_return;
    }
    if (!co_await channel_->write_all(std::span(buf.data(), n))) {
      abort();
      co_return;
    }
  }
}

asio::awaitable<void> SocketChannelRelay::channel_to_socket(
    std::shared_ptr<SocketChannelRelay> /*keep*/) {
  std::vector<std::uint8_t> buf(chunk_);
  for (;;) {
    if (aborted_) co_return;
    auto n = co_await channel_->read_some(buf);
    if (aborted_) co_return;
    if (!n) {
      abort();
      co_return;
    }
    if (*n == 0) {
      std::error_code ec;
      socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
      if (ec) abort();
      co_return;
    }
    std::error_code ec;
    co_await asio::async_write(socket_, asio::buffer(buf.data(), *n),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      abort();
      co_return;
    }
  }
}

asio::awaitable<void> relay_socket_channel(asio::ip::tcp::socket socket,
                                           std::shared_ptr<SshChannel> channel, std::size_t chunk) {
  auto relay = std::make_shared<SocketChannelRelay>(std::move(socket), std::move(channel), chunk);
  co_await relay->run();
}

}  // namespace pallwyn::ssh
