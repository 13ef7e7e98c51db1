#include "ssh/session_core.hpp"

#include <fcntl.h>
#include <libssh/server.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>

namespace pallwyn::ssh {
namespace {

// How many times drain lets libssh poll before it yields to other work on the strand.
constexpr int kMaxDrainRounds = 256;
constexpr std::size_t kPumpChunk = 256 * 1024;
// libssh starts reading the next packet into the buffer the last one's payload sits in as soon
// as it holds that packet's length field, 4 bytes at the least (chacha20-poly1305, AES-GCM).
// Pieces of 3 bytes finish at most one packet and never start the next in the same poll.
constexpr std::size_t kProbePiece = 3;
constexpr int kKeepaliveLimit = 3;
constexpr std::chrono::seconds kDisconnectGrace{5};

void set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

SessionCore::SessionCore(std::shared_ptr<runtime::Runtime> runtime, SessionPtr session)
    : runtime_(std::move(runtime)),
      strand_(asio::make_strand(runtime_->session_executor())),
      session_(std::move(session)),
      pump_end_(strand_),
      progress_(strand_, std::chrono::steady_clock::time_point::max()),
      transport_done_signal_(strand_, std::chrono::steady_clock::time_point::max()),
      keepalive_timer_(strand_) {
  ssh_set_counters(session_.get(), &socket_counter_, &packet_counter_);
  ssh_set_blocking(session_.get(), 0);
}

SessionCore::~SessionCore() {
  // libssh closes the socket-pair end it was handed on some paths only: ssh_free does, but
  // after ssh_disconnect it leaves a descriptor given through the options to its owner. Close
  // it here unless it is gone already (the same inode: never a descriptor reused meanwhile).
  struct stat mine {};
  const bool have = libssh_fd_ >= 0 && ::fstat(libssh_fd_, &mine) == 0;
  if (session_) {
    if (event_ && event_added_) ssh_event_remove_session(event_, session_.get());
    session_.reset();
  }
  struct stat now {};
  if (have && ::fstat(libssh_fd_, &now) == 0 && now.st_ino == mine.st_ino &&
      now.st_dev == mine.st_dev) {
    ::close(libssh_fd_);
  }
  if (event_) ssh_event_free(event_);
}

VoidResult SessionCore::attach(std::shared_ptr<Transport> transport) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return fail(AppError::io_errno(errno));
  }
  // Large enough that libssh rarely finds its side full.
  const int size = 1 << 20;
  for (int fd : fds) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  set_nonblocking(fds[0]);
  libssh_fd_ = fds[0];
  std::error_code ec;
  pump_end_.assign(asio::local::stream_protocol(), fds[1], ec);
  if (!ec) {
    // Writes that would block report it instead (see pump_in).
    pump_end_.non_blocking(true, ec);
    if (ec) {
      std::error_code ignored;
      pump_end_.close(ignored);
      ::close(fds[0]);
      libssh_fd_ = -1;
      return fail(AppError::io(ec));
    }
  }
  if (ec) {
    ::close(fds[0]);
    ::close(fds[1]);
    libssh_fd_ = -1;
    return fail(AppError::io(ec));
  }
  socket_t fd = libssh_fd_;
  ssh_options_set(session_.get(), SSH_OPTIONS_FD, &fd);
  event_ = ssh_event_new();
  transport_ = std::move(transport);
  last_rx_ = std::chrono::steady_clock::now();
  auto self = shared_from_this();
  asio::co_spawn(strand_, pump_in(self), asio::detached);
  asio::co_spawn(strand_, pump_out(self), asio::detached);
  return {};
}

asio::awaitable<void> SessionCore::wait_progress() {
  std::error_code ec;
  co_await progress_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

void SessionCore::notify() { progress_.cancel(); }

asio::awaitable<int> SessionCore::retry(std::function<int()> op, int again) {
  for (;;) {
    if (closed_) co_return SSH_ERROR;
    const auto before = socket_counter_.in_bytes;
    const int rc = op();
    // libssh sets the descriptor back to blocking once it sees it connected.
    if (libssh_fd_ >= 0) set_nonblocking(libssh_fd_);
    if (!event_added_ && event_ && connected_) {
      event_added_ = ssh_event_add_session(event_, session_.get()) == SSH_OK;
    }
    // The call may have consumed input meant for other waiters.
    if (socket_counter_.in_bytes != before) notify();
    if (rc != again) {
      check_alive();
      co_return rc;
    }
    check_alive();
    if (closed_) co_return SSH_ERROR;
    co_await wait_progress();
  }
}

asio::awaitable<int> SessionCore::global_request(std::function<int()> op, bool reads_reply) {
  while (!closed_ && (global_busy_ || keepalive_outstanding_)) {
    if (keepalive_outstanding_ && !global_busy_) poll_keepalive_reply();
    if (!global_busy_ && !keepalive_outstanding_) break;
    co_await wait_progress();
  }
  if (closed_) co_return SSH_ERROR;
  global_busy_ = true;
  int rc = SSH_ERROR;
  // The answer may be handled by any libssh call on this session; looking again now and then
  // keeps a wake-up that went elsewhere from leaving the request waiting for ever.
  auto self = shared_from_this();
  bool answered = false;
  if (reads_reply) {
    // From here on the pump asks after every piece; `op` sees the reply as the last packet.
    reply_probe_ = [&] {
      rc = op();
      answered = rc != SSH_AGAIN;
      return answered;
    };
  }
  for (;;) {
    if (closed_) break;
    const auto before = socket_counter_.in_bytes;
    if (!answered) rc = op();
    if (socket_counter_.in_bytes != before) notify();
    check_alive();
    if (rc != SSH_AGAIN || closed_) break;
    asio::steady_timer tick(strand_, std::chrono::milliseconds(200));
    tick.async_wait([self](std::error_code ec) {
      if (!ec) self->notify();
    });
    co_await wait_progress();
    tick.cancel();
  }
  reply_probe_ = nullptr;
  if (closed_ && rc == SSH_AGAIN) rc = SSH_ERROR;
  global_busy_ = false;
  notify();
  co_return rc;
}

asio::awaitable<int> SessionCore::retry_blocking(std::function<int()> op, int again) {
  for (;;) {
    if (closed_) co_return SSH_ERROR;
    borrowed_ = true;
    const int rc = co_await runtime_->run_blocking([&op] { return op(); });
    borrowed_ = false;
    drain();
    if (rc != again) co_return rc;
    if (closed_) co_return SSH_ERROR;
    co_await wait_progress();
  }
}

void SessionCore::drain() {
  if (borrowed_ || !session_ || closed_) return;
  if (!event_added_ && event_ && connected_) {
    event_added_ = ssh_event_add_session(event_, session_.get()) == SSH_OK;
  }
  for (int round = 0; round < kMaxDrainRounds; ++round) {
    const bool input = delivered_ > socket_counter_.in_bytes;
    const bool output = (ssh_get_poll_flags(session_.get()) & SSH_WRITE_PENDING) != 0;
    if (!input && !output) break;
    const auto in_before = socket_counter_.in_bytes;
    const auto out_before = socket_counter_.out_bytes;
    if (event_added_) {
      ssh_event_dopoll(event_, 0);
    } else {
      // Before the key exchange has finished, ssh_connect is the call that reads.
      break;
    }
    if (socket_counter_.in_bytes == in_before && socket_counter_.out_bytes == out_before) break;
  }
  if (keepalive_outstanding_) poll_keepalive_reply();
  check_alive();
  notify();
}

void SessionCore::check_alive() {
  if (closed_ || !connected_ || !session_) return;
  if (!ssh_is_connected(session_.get()) || (ssh_get_status(session_.get()) & SSH_CLOSED)) {
    close(ssh_get_error(session_.get()));
  }
}

void SessionCore::poll_keepalive_reply() {
  // With a global request outstanding, libssh's request functions only look at its state
  // instead of sending; cancel_forward is the one of them that reports it.
  const int rc = ssh_channel_cancel_forward(session_.get(), nullptr, 0);
  if (rc != SSH_AGAIN) keepalive_outstanding_ = false;
}

asio::awaitable<void> SessionCore::pump_in(std::shared_ptr<SessionCore> /*keep_alive*/) {
  std::vector<std::uint8_t> buf(kPumpChunk);
  std::string end_reason = "connection closed by the server";
  for (;;) {
    auto n = co_await transport_->read_some(buf);
    if (!n) {
      end_reason = display_app_error(n.error());
      break;
    }
    if (*n == 0 || closed_) break;
    last_rx_ = std::chrono::steady_clock::now();
    std::size_t off = 0;
    while (off < *n && !closed_) {
      const std::size_t piece = reply_probe_ ? std::min(kProbePiece, *n - off) : *n - off;
      // The socket pair nearly always has room: write at once, and wait only when it is full.
      std::error_code ec;
      auto w = pump_end_.write_some(asio::buffer(buf.data() + off, piece), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        ec.clear();
        w = co_await pump_end_.async_write_some(asio::buffer(buf.data() + off, piece),
                                                asio::redirect_error(asio::use_awaitable, ec));
      }
      if (ec) break;
      off += w;
      delivered_ += w;
      drain();
      if (reply_probe_ && !borrowed_ && reply_probe_()) {
        reply_probe_ = nullptr;
        notify();
      }
    }
    if (off < *n) break;
  }
  drain();
  if (!closed_) close(end_reason);
  finish_transport();
}

asio::awaitable<void> SessionCore::pump_out(std::shared_ptr<SessionCore> /*keep_alive*/) {
  std::vector<std::uint8_t> buf(kPumpChunk);
  for (;;) {
    std::error_code ec;
    const auto n = co_await pump_end_.async_read_some(
        asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || n == 0) break;
    auto written = co_await transport_->write_all(std::span(buf.data(), n));
    if (!written) {
      if (!closed_) close(display_app_error(written.error()));
      break;
    }
    if (!borrowed_ && !closed_ && session_ &&
        (ssh_get_poll_flags(session_.get()) & SSH_WRITE_PENDING)) {
      drain();
    }
  }
  finish_transport();
}

void SessionCore::finish_transport() {
  if (transport_closed_) return;
  transport_closed_ = true;
  ended_ = true;
  std::error_code ec;
  pump_end_.close(ec);
  auto self = shared_from_this();
  asio::co_spawn(
      strand_,
      [self]() -> asio::awaitable<void> {
        if (self->transport_) co_await self->transport_->close();
        // The jump host's connection may go once nothing rides on it any more.
        self->held_.reset();
        self->transport_done_ = true;
        self->transport_done_signal_.cancel();
      },
      asio::detached);
}

void SessionCore::start_keepalive(std::chrono::seconds interval) {
  if (interval.count() <= 0) return;
  asio::co_spawn(strand_, keepalive_loop(shared_from_this(), interval), asio::detached);
}

asio::awaitable<void> SessionCore::keepalive_loop(std::shared_ptr<SessionCore> /*keep_alive*/,
                                                  std::chrono::seconds interval) {
  auto& timer = keepalive_timer_;
  int unanswered = 0;
  auto probe_time = std::chrono::steady_clock::time_point::min();
  while (!closed_) {
    if (unanswered > 0 && last_rx_ > probe_time) unanswered = 0;
    const auto seen = last_rx_;
    const auto deadline = (unanswered == 0 ? last_rx_ : probe_time) + interval;
    timer.expires_at(deadline);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (closed_) break;
    if (last_rx_ != seen) continue;  // the server spoke meanwhile
    if (unanswered >= kKeepaliveLimit) {
      close("keep-alive: no answer from the server");
      break;
    }
    if (!borrowed_ && !keepalive_outstanding_ && !global_busy_) {
      ssh_send_keepalive(session_.get());
      keepalive_outstanding_ = true;
    }
    probe_time = std::chrono::steady_clock::now();
    ++unanswered;
  }
}

void SessionCore::disconnect() {
  if (closed_) return;
  if (session_ && !borrowed_ && !disconnect_sent_ && adopted_) {
    disconnect_sent_ = true;
    ssh_session_set_disconnect_message(session_.get(), "");
    // Queues the message and closes libssh's end; pump_out forwards what is left, then ends.
    ssh_disconnect(session_.get());
    close("disconnected");
    // A transport that takes nothing more must not keep the session around for ever.
    auto self = shared_from_this();
    auto timer = std::make_shared<asio::steady_timer>(strand_, kDisconnectGrace);
    timer->async_wait([self, timer](std::error_code) { self->finish_transport(); });
    return;
  }
  close("disconnected");
}

asio::awaitable<void> SessionCore::wait_transport_closed() {
  while (!transport_done_) {
    std::error_code ec;
    co_await transport_done_signal_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

void SessionCore::close(std::string reason) {
  if (closed_) return;
  closed_ = true;
  close_reason_ = std::move(reason);
  ended_ = true;
  notify();
  keepalive_timer_.cancel();
  if (!disconnect_sent_) finish_transport();
}

std::string SessionCore::error_text() const {
  if (closed_ && !close_reason_.empty()) return close_reason_;
  if (session_) {
    const char* e = ssh_get_error(session_.get());
    if (e && *e) return e;
  }
  return close_reason_.empty() ? "session closed" : close_reason_;
}

}  // namespace pallwyn::ssh
