#include "ssh/session_core.hpp"

#include <fcntl.h>
#include <libssh/server.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>
#include <cstring>
#include <string_view>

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
// How long the socket watcher leaves input libssh did not take before it looks again; whoever
// makes libssh read wakes it sooner.
constexpr std::chrono::milliseconds kStallWait{100};
// What libssh asks of its socket in one read.
constexpr std::uint64_t kLibsshRead = 4096;

void set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

SessionCore::SessionCore(const std::shared_ptr<runtime::Runtime>& runtime, SessionPtr session)
    : blocking_(runtime->blocking_executor()),
      strand_(asio::make_strand(runtime->session_executor())),
      session_(std::move(session)),
      pump_end_(strand_),
      stall_(strand_),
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

Result<int> SessionCore::open_pair() {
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
  std::error_code ec;
  pump_end_.assign(asio::local::stream_protocol(), fds[1], ec);
  if (ec) {
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(AppError::io(ec));
  }
  // Writes that would block report it instead (see pump_in).
  pump_end_.non_blocking(true, ec);
  if (ec) {
    std::error_code ignored;
    pump_end_.close(ignored);
    ::close(fds[0]);
    return fail(AppError::io(ec));
  }
  return fds[0];
}

VoidResult SessionCore::attach(std::shared_ptr<Transport> transport) {
  asio::ip::tcp::socket* tcp = transport->tcp_socket();
  if (tcp) {
    // libssh gets a descriptor of its own: it may close it (ssh_disconnect), and switching to
    // a pair later replaces what that number names without touching our socket.
    const int fd = ::fcntl(tcp->native_handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(AppError::io_errno(errno));
    set_nonblocking(fd);
    libssh_fd_ = fd;
  } else {
    auto pair = open_pair();
    if (!pair) return fail(pair.error());
    libssh_fd_ = *pair;
  }
  socket_t fd = libssh_fd_;
  ssh_options_set(session_.get(), SSH_OPTIONS_FD, &fd);
  event_ = ssh_event_new();
  transport_ = std::move(transport);
  direct_ = tcp;
  last_rx_ = std::chrono::steady_clock::now();
  if (direct_) {
    asio::co_spawn(strand_, watch_in(shared_from_this()), asio::detached);
  } else {
    start_pump();
  }
  return {};
}

void SessionCore::start_pump() {
  auto self = shared_from_this();
  asio::co_spawn(strand_, pump_in(self), asio::detached);
  asio::co_spawn(strand_, pump_out(self), asio::detached);
}

bool SessionCore::input_pending() const {
  if (direct_) return direct_more_;
  return delivered_ > socket_counter_.in_bytes;
}

void SessionCore::leave_direct() {
  auto pair = open_pair();
  if (!pair) {
    close(display_app_error(pair.error()));
    return;
  }
  // libssh keeps its descriptor number, which names the pair from now on. What it read from
  // the socket so far stays in its buffers; the pump reads everything after.
  const bool moved = ::dup3(*pair, libssh_fd_, O_CLOEXEC) >= 0;
  const int err = errno;
  ::close(*pair);
  if (!moved) {
    close(display_app_error(AppError::io_errno(err)));
    return;
  }
  std::error_code ec;
  direct_->cancel(ec);
  direct_ = nullptr;
  write_watched_ = false;
  stall_.cancel();
  delivered_ = socket_counter_.in_bytes;
  start_pump();
}

asio::awaitable<void> SessionCore::watch_in(std::shared_ptr<SessionCore> /*keep_alive*/) {
  std::string end_reason = "connection closed by the server";
  for (;;) {
    if (!direct_) co_return;  // the pump took over
    if (closed_) break;
    // The end of the stream and errors are ours to report, as the pump would.
    std::uint8_t probe = 0;
    const ssize_t n = ::recv(direct_->native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        end_reason = display_app_error(AppError::io_errno(errno));
        break;
      }
      if (errno == EINTR) continue;
      // Nothing there: only now wait, so that no arrival goes unseen (the loop runs on one
      // thread, and nothing reads the socket between this look and the wait).
      std::error_code ec;
      co_await direct_->async_wait(asio::ip::tcp::socket::wait_read,
                                   asio::redirect_error(asio::use_awaitable, ec));
      if (!direct_) co_return;
      if (ec) break;
      last_rx_ = std::chrono::steady_clock::now();
      continue;
    }
    last_rx_ = std::chrono::steady_clock::now();
    const auto before = socket_counter_.in_bytes;
    direct_more_ = true;
    drain();
    if (!direct_) co_return;
    if (socket_counter_.in_bytes == before) {
      // libssh takes nothing now (ssh_connect, or a call on the blocking pool, will): wait
      // for their progress rather than spin on a readable socket.
      stall_.expires_after(kStallWait);
      std::error_code ec;
      co_await stall_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    } else if (input_pending()) {
      // Let the other work on this loop in between.
      co_await asio::post(strand_, asio::use_awaitable);
    }
  }
  drain();
  if (!closed_) close(end_reason);
  finish_transport();
}

void SessionCore::watch_out() {
  if (write_watched_ || closed_ || borrowed_ || !session_) return;
  if (!(ssh_get_poll_flags(session_.get()) & SSH_WRITE_PENDING)) return;
  if (!direct_) {
    // libssh's end of the pair: a drain lets libssh see it writable. While the pair is full
    // pump_out drains again once it has made room, so a drain that moves nothing is not
    // followed by another one.
    if (flushing_ || pump_end_.native_handle() < 0) return;
    write_watched_ = true;
    asio::post(strand_, [self = shared_from_this()] {
      self->write_watched_ = false;
      self->flushing_ = true;
      self->drain();
      self->flushing_ = false;
    });
    return;
  }
  write_watched_ = true;
  direct_->async_wait(asio::ip::tcp::socket::wait_write,
                      [self = shared_from_this()](std::error_code ec) {
                        self->write_watched_ = false;
                        if (ec || !self->direct_ || self->closed_) return;
                        // Before the key exchange is done ssh_connect does the writing.
                        if (self->event_added_) {
                          self->drain();
                        } else {
                          self->notify();
                        }
                      });
}

std::string SessionCore::socket_error_text(const char* libssh_text) const {
  std::string text = libssh_text ? libssh_text : "";
  // Over its own socket libssh is the one that sees the transport end: say it as the pump says.
  constexpr std::string_view prefix = "Socket error: ";
  if (!direct_ || !text.starts_with(prefix)) return text;
  const std::string detail = text.substr(prefix.size());
  if (detail == "disconnected") return "connection closed by the server";
  for (int e = 1; e < 256; ++e) {
    if (detail == std::strerror(e)) return display_app_error(AppError::io_errno(e));
  }
  return text;
}

asio::awaitable<void> SessionCore::wait_progress() {
  std::error_code ec;
  co_await progress_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

void SessionCore::notify() {
  progress_.cancel();
  if (direct_) stall_.cancel();
}

void SessionCore::handled_packets() {
  notify();
  watch_out();
}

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
    watch_out();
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
  if (reads_reply && direct_) leave_direct();
  if (closed_) {
    global_busy_ = false;
    notify();
    co_return SSH_ERROR;
  }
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
    watch_out();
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
    auto call = [&op] { return op(); };
    const int rc = co_await runtime::run_blocking(blocking_, std::move(call));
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
    const bool input = input_pending();
    const bool output = (ssh_get_poll_flags(session_.get()) & SSH_WRITE_PENDING) != 0;
    if (!input && !output) break;
    const auto in_before = socket_counter_.in_bytes;
    const auto out_before = socket_counter_.out_bytes;
    if (event_added_) {
      ssh_event_dopoll(event_, 0);
      // One poll reads once: a full read suggests more is waiting, a short one emptied the
      // socket. (Asking the socket costs more than the read; the watcher looks before it waits.)
      if (direct_) direct_more_ = socket_counter_.in_bytes - in_before >= kLibsshRead;
    } else {
      // Before the key exchange has finished, ssh_connect is the call that reads.
      break;
    }
    if (socket_counter_.in_bytes == in_before && socket_counter_.out_bytes == out_before) break;
  }
  if (keepalive_outstanding_) poll_keepalive_reply();
  check_alive();
  watch_out();
  notify();
}

void SessionCore::check_alive() {
  if (closed_ || !connected_ || !session_) return;
  if (!ssh_is_connected(session_.get()) || (ssh_get_status(session_.get()) & SSH_CLOSED)) {
    close(socket_error_text(ssh_get_error(session_.get())));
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
  auto seen_input = socket_counter_.in_bytes;
  while (!closed_) {
    if (unanswered > 0 && last_rx_ > probe_time) unanswered = 0;
    const auto seen = last_rx_;
    const auto deadline = (unanswered == 0 ? last_rx_ : probe_time) + interval;
    timer.expires_at(deadline);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (closed_) break;
    // Any call into libssh may take the server's bytes off the socket (a reader of another
    // stream or channel, the wait for forwarded channels), the answer to a probe among them,
    // before the watcher sees them: they count as much as what it saw.
    if (!borrowed_ && socket_counter_.in_bytes != seen_input) {
      seen_input = socket_counter_.in_bytes;
      last_rx_ = std::chrono::steady_clock::now();
    }
    if (last_rx_ != seen) continue;  // the server spoke meanwhile
    if (unanswered >= kKeepaliveLimit) {
      close("keep-alive: no answer from the server");
      break;
    }
    // An answer handled by such a call leaves the probe marked as outstanding: look, or no
    // probe would go out again.
    if (!borrowed_ && keepalive_outstanding_ && !global_busy_) poll_keepalive_reply();
    if (!borrowed_ && !keepalive_outstanding_ && !global_busy_) {
      const auto before = socket_counter_.in_bytes;
      ssh_send_keepalive(session_.get());  // which also handles what has come in
      keepalive_outstanding_ = true;
      if (socket_counter_.in_bytes != before) notify();
      watch_out();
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
    // Over its own socket libssh has written what it could: nothing is left to forward.
    if (direct_) {
      finish_transport();
      return;
    }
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
    if (e && *e) return socket_error_text(e);
  }
  return close_reason_.empty() ? "session closed" : close_reason_;
}

}  // namespace pallwyn::ssh
