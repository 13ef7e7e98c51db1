#include "ssh/channel.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <cstring>

#include "ssh/connection.hpp"
#include "ssh/refusal.hpp"

namespace pallwyn::ssh {
namespace {

// Memory a drained channel keeps for its next leftover.
constexpr std::size_t kKeptHeldCapacity = 256 * 1024;

}  // namespace

SshChannel::~SshChannel() {
  // libssh's channel belongs to the session: free it on the owner strand.
  asio::post(core_->strand(), [core = core_, ch = channel_, closed = closed_] {
    if (!core->session() || core->channels_freed()) return;
    if (!closed && !core->closed()) ssh_channel_close(ch);
    ssh_channel_free(ch);
    core->drain();
  });
}

asio::awaitable<Result<std::shared_ptr<SshChannel>>> SshChannel::open(
    std::shared_ptr<SshConnection> connection, std::function<int(ssh_channel)> opener,
    bool direct) {
  auto core = connection->core();
  auto life = connection->life();
  auto op = [core, life, opener = std::move(opener),
             direct]() -> asio::awaitable<Result<std::shared_ptr<SshChannel>>> {
    if (core->closed()) co_return fail(AppError::ssh(core->error_text()));
    ssh_channel ch = ssh_channel_new(core->session());
    if (!ch) co_return fail(AppError::ssh(core->error_text()));
    std::shared_ptr<SshChannel> channel(new SshChannel(core, life, ch));
    const int rc = co_await core->retry([&] { return opener(ch); });
    if (rc != SSH_OK) {
      channel->closed_ = true;
      if (!core->closed() && ssh_get_error_code(core->session()) == SSH_REQUEST_DENIED) {
        if (auto refusal = parse_channel_refusal(ssh_get_error(core->session())))
          co_return fail(AppError::msg(channel_refusal_text(*refusal)));
      }
      std::string text = core->closed() ? core->error_text() : ssh_get_error(core->session());
      if (text.empty()) text = direct ? "channel open refused" : "channel open failed";
      co_return fail(AppError::ssh(text));
    }
    co_return channel;
  };
  co_return co_await core->run(std::move(op));
}

std::shared_ptr<SshChannel> SshChannel::adopt(std::shared_ptr<SessionCore> core,
                                              std::shared_ptr<SessionLife> life, ssh_channel ch) {
  return std::shared_ptr<SshChannel>(new SshChannel(std::move(core), std::move(life), ch));
}

asio::awaitable<Result<std::shared_ptr<SshChannel>>> SshChannel::open_session(
    std::shared_ptr<SshConnection> connection) {
  return open(
      std::move(connection), [](ssh_channel ch) { return ssh_channel_open_session(ch); }, false);
}

asio::awaitable<Result<std::shared_ptr<SshChannel>>> SshChannel::open_direct_tcpip(
    std::shared_ptr<SshConnection> connection, std::string host, std::uint16_t port,
    std::string originator, std::uint16_t originator_port) {
  return open(
      std::move(connection),
      [host = std::move(host), port, originator = std::move(originator),
       originator_port](ssh_channel ch) {
        return ssh_channel_open_forward(ch, host.c_str(), port, originator.c_str(),
                                        originator_port);
      },
      true);
}

std::size_t SshChannel::Held::give(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(out.size(), size());
  std::memcpy(out.data(), bytes.data() + off, n);
  off += n;
  if (off == bytes.size()) {
    off = 0;
    // A large leftover was a burst: give its memory back rather than keep it per channel.
    if (bytes.capacity() > kKeptHeldCapacity) {
      bytes = {};
    } else {
      bytes.clear();
    }
  }
  return n;
}

std::size_t SshChannel::take_buffered(std::span<std::uint8_t> buf, std::size_t got, int stream) {
  auto& held = held_[stream];
  for (;;) {
    int n = 0;
    if (got < buf.size()) {
      // A short read emptied libssh's buffer; only input not yet taken can refill it, and
      // asking without any would only poll the socket pair for nothing.
      if (!core_->input_pending()) break;
      n = ssh_channel_read_nonblocking(channel_, buf.data() + got,
                                       static_cast<std::uint32_t>(buf.size() - got), stream);
      if (n > 0) got += static_cast<std::size_t>(n);
    } else {
      // The caller's buffer is full: whatever libssh still holds is kept here.
      const int available = ssh_channel_poll(channel_, stream);
      if (available <= 0) break;
      const std::size_t end = held.bytes.size();
      held.bytes.resize(end + static_cast<std::size_t>(available));
      n = ssh_channel_read_nonblocking(channel_, held.bytes.data() + end,
                                       static_cast<std::uint32_t>(available), stream);
      held.bytes.resize(end + static_cast<std::size_t>(std::max(n, 0)));
    }
    if (n <= 0) break;
  }
  return got;
}

asio::awaitable<Result<std::size_t>> SshChannel::read_some(std::span<std::uint8_t> buf,
                                                           bool stderr_stream) {
  auto self = shared_from_this();
  auto op = [self, buf, stderr_stream]() -> asio::awaitable<Result<std::size_t>> {
    auto& core = *self->core_;
    const int stream = stderr_stream ? 1 : 0;
    auto& held = self->held_[stream];
    for (;;) {
      if (core.channels_freed()) co_return fail(AppError::ssh(core.error_text()));
      if (self->closed_) co_return std::size_t{0};
      // What an earlier read took from libssh comes first, and asks nothing of libssh: each
      // read there may widen the server's window again.
      if (held.size() > 0 && !buf.empty()) co_return held.give(buf);
      const auto before_closed = core.closed();
      const auto taken = core.input_taken();
      const int n = ssh_channel_read_nonblocking(self->channel_, buf.data(),
                                                 static_cast<std::uint32_t>(buf.size()), stream);
      if (n > 0) {
        // libssh tops the window up to a full one after any read that leaves it below half,
        // however much it still holds. Emptying it on every read keeps the server within one
        // window of what we took; otherwise a reader slower than the server lets libssh's
        // buffer grow until, at 256 MiB, it drops data without a word.
        const auto got = self->take_buffered(buf, static_cast<std::size_t>(n), stream);
        // Reading opened the window: let a queued adjustment go out, and wake whoever waits
        // for packets this read processed. Otherwise the other waiters have nothing new.
        const bool write_pending = (ssh_get_poll_flags(core.session()) & SSH_WRITE_PENDING) != 0;
        if (write_pending || core.input_taken() != taken) {
          core.drain();
        } else if (ssh_channel_is_eof(self->channel_)) {
          core.notify();  // the other stream's reader may wait for this end
        }
        co_return got;
      }
      // Whatever this read found, the packets it handled may have been for others: the other
      // stream of this channel, other channels of the session, a global request's answer. An
      // end found here is often the last input there will be: a waiter not told now would
      // wait for ever, and the output it was owed with it.
      if (core.input_taken() != taken) core.handled_packets();
      if (n == SSH_EOF || ssh_channel_is_eof(self->channel_)) co_return std::size_t{0};
      if (n == SSH_ERROR) co_return fail(AppError::ssh(core.error_text()));
      if (before_closed) co_return fail(AppError::ssh(core.error_text()));
      co_await core.wait_progress();
    }
  };
  co_return co_await core_->run(std::move(op));
}

asio::awaitable<VoidResult> SshChannel::write_all(std::span<const std::uint8_t> data) {
  auto self = shared_from_this();
  auto op = [self, data]() -> asio::awaitable<VoidResult> {
    auto& core = *self->core_;
    std::size_t off = 0;
    while (off < data.size()) {
      if (core.closed() || self->closed_ || core.channels_freed()) {
        co_return fail(AppError::ssh(core.error_text()));
      }
      const int w = ssh_channel_write(self->channel_, data.data() + off,
                                      static_cast<std::uint32_t>(data.size() - off));
      if (w < 0) co_return fail(AppError::ssh(core.error_text()));
      off += static_cast<std::size_t>(w);
      core.drain();
      if (off < data.size() && w == 0) co_await core.wait_progress();
    }
    co_return VoidResult{};
  };
  co_return co_await core_->run(std::move(op));
}

asio::awaitable<VoidResult> SshChannel::send_eof() {
  return request([](ssh_channel ch) { return ssh_channel_send_eof(ch); });
}

asio::awaitable<void> SshChannel::close() {
  auto self = shared_from_this();
  auto op = [self]() -> asio::awaitable<void> {
    if (self->closed_ || self->core_->channels_freed()) co_return;
    self->closed_ = true;
    if (!self->core_->closed()) {
      ssh_channel_close(self->channel_);
      self->core_->drain();
    }
  };
  co_await core_->run(std::move(op));
}

asio::awaitable<VoidResult> SshChannel::request(std::function<int(ssh_channel)> call) {
  auto self = shared_from_this();
  auto op = [self, call = std::move(call)]() -> asio::awaitable<VoidResult> {
    if (self->closed_ || self->core_->channels_freed())
      co_return fail(AppError::ssh("channel closed"));
    const int rc = co_await self->core_->retry([&] { return call(self->channel_); });
    if (rc != SSH_OK) co_return fail(AppError::ssh(self->core_->error_text()));
    self->core_->drain();
    co_return VoidResult{};
  };
  co_return co_await core_->run(std::move(op));
}

asio::awaitable<VoidResult> SshChannel::request_pty(std::string term, std::uint32_t cols,
                                                    std::uint32_t rows) {
  return request([term = std::move(term), cols, rows](ssh_channel ch) {
    return ssh_channel_request_pty_size(ch, term.c_str(), static_cast<int>(cols),
                                        static_cast<int>(rows));
  });
}

asio::awaitable<VoidResult> SshChannel::change_pty_size(std::uint32_t cols, std::uint32_t rows) {
  return request([cols, rows](ssh_channel ch) {
    return ssh_channel_change_pty_size(ch, static_cast<int>(cols), static_cast<int>(rows));
  });
}

asio::awaitable<VoidResult> SshChannel::request_shell() {
  return request([](ssh_channel ch) { return ssh_channel_request_shell(ch); });
}

asio::awaitable<VoidResult> SshChannel::request_exec(std::string command) {
  return request([command = std::move(command)](ssh_channel ch) {
    return ssh_channel_request_exec(ch, command.c_str());
  });
}

asio::awaitable<VoidResult> SshChannel::request_subsystem(std::string name) {
  return request([name = std::move(name)](ssh_channel ch) {
    return ssh_channel_request_subsystem(ch, name.c_str());
  });
}

asio::awaitable<std::optional<int>> SshChannel::exit_status() {
  auto self = shared_from_this();
  auto op = [self]() -> asio::awaitable<std::optional<int>> {
    auto& core = *self->core_;
    for (;;) {
      if (core.channels_freed()) co_return std::nullopt;
      const auto taken = core.input_taken();
      const int status = ssh_channel_get_exit_status(self->channel_);
      if (core.input_taken() != taken) core.handled_packets();
      if (status >= 0) co_return status;
      if (core.closed() || ssh_channel_is_closed(self->channel_)) co_return std::nullopt;
      co_await core.wait_progress();
    }
  };
  co_return co_await core_->run(std::move(op));
}

}  // namespace pallwyn::ssh
