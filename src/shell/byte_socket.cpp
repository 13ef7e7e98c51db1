#include "shell/byte_socket.hpp"

#include <sys/random.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "runtime/cloexec_socket.hpp"

namespace pallwyn::shell {
namespace {

using asio::ip::tcp;
namespace ws = websocket;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::string_view kPageOrigin = "app://localhost";
constexpr std::size_t kMaxRequestHead = 8192;
// The page sends its request as soon as it connects.
constexpr auto kHandshakeLimit = std::chrono::seconds(3);
// Frames per gathered write; WebKit reads them one message at a time anyway.
constexpr std::size_t kFramesPerWrite = 64;
// A batch's bodies leave the counted queue; past this many bytes the rest waits there.
constexpr std::size_t kBytesPerWrite = 4u << 20;

Result<std::string> random_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  std::string hex;
  for (unsigned char b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

}  // namespace

ByteSocket::ByteSocket(tcp::socket socket, std::shared_ptr<std::atomic<std::size_t>> open_count)
    : socket_(std::move(socket)),
      fd_(socket_.native_handle()),
      open_count_(std::move(open_count)),
      close_timer_(socket_.get_executor()) {
  if (open_count_) ++*open_count_;
}

ByteSocket::~ByteSocket() {
  // A connection dropped with its server's thread, never ended on it.
  if (!ended_ && open_count_) --*open_count_;
}

std::optional<bool> ByteSocket::on_end(EndHook hook) {
  std::lock_guard lock(mutex_);
  if (ended_) return page_left_;
  end_hook_ = std::move(hook);
  return std::nullopt;
}

bool ByteSocket::push(BytesPtr& message, ws::Opcode opcode) {
  std::lock_guard lock(mutex_);
  if (closed_ || finishing_) return false;
  const std::size_t size = g_bytes_get_size(message.get());
  if (queued_bytes_ + size > kMaxQueuedBytes) {
    if (!std::exchange(dropping_, true))
      g_warning("byte channel: the page is %zu bytes behind; messages dropped", queued_bytes_);
    message.reset();
    return true;
  }
  dropping_ = false;
  Out out;
  out.head = ws::frame_head(opcode, size);
  out.body = std::move(message);
  if (!writing_ && queue_.empty() && size <= kDirectBytes && send_now_locked(out)) return true;
  if (out.body) queued_bytes_ += g_bytes_get_size(out.body.get());
  queue_locked(std::move(out));
  return true;
}

bool ByteSocket::send_now_locked(Out& out) {
  gsize body_size = 0;
  const void* body = g_bytes_get_data(out.body.get(), &body_size);
  std::array<iovec, 2> parts{iovec{out.head.bytes.data(), out.head.size},
                             iovec{const_cast<void*>(body), body_size}};
  msghdr msg{};
  msg.msg_iov = parts.data();
  msg.msg_iovlen = body_size > 0 ? 2 : 1;
  ssize_t n = -1;
  do {
    n = ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  // Nothing taken (full, or an error the socket's own write will meet): all of it is queued.
  if (n <= 0) return false;
  auto sent = static_cast<std::size_t>(n);
  if (sent == out.head.size + body_size) return true;
  if (sent < out.head.size) {
    std::copy(out.head.bytes.begin() + static_cast<std::ptrdiff_t>(sent),
              out.head.bytes.begin() + static_cast<std::ptrdiff_t>(out.head.size),
              out.head.bytes.begin());
    out.head.size -= sent;
    return false;
  }
  sent -= out.head.size;
  out.head.size = 0;
  out.body.reset(g_bytes_new_from_bytes(out.body.get(), sent, body_size - sent));
  return false;
}

std::size_t ByteSocket::queued_bytes() const {
  std::lock_guard lock(mutex_);
  return queued_bytes_;
}

void ByteSocket::finish() {
  std::lock_guard lock(mutex_);
  if (closed_ || finishing_) return;
  finishing_ = true;
  Out out;
  out.control = {0x03, 0xe8};  // 1000: normal closure
  out.control_size = 2;
  out.head = ws::frame_head(ws::Opcode::Close, out.control_size);
  out.last = true;
  queue_locked(std::move(out));
}

void ByteSocket::queue_locked(Out out) {
  queue_.push_back(std::move(out));
  if (writing_) return;
  writing_ = true;
  // Posted: spawning from the socket's thread would start the writer at once, under our lock.
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    asio::co_spawn(self->socket_.get_executor(), write_loop(self), asio::detached);
  });
}

void ByteSocket::start(CallSink calls) {
  calls_ = std::move(calls);
  asio::co_spawn(socket_.get_executor(), read_loop(shared_from_this()), asio::detached);
}

void ByteSocket::close_now() {
  EndHook hook;
  bool page_left = false;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
    queued_bytes_ = 0;
    if (ended_) return;
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    fd_ = -1;
    ended_ = true;
    page_left = page_left_;
    hook = std::move(end_hook_);
  }
  close_timer_.cancel();
  if (open_count_) --*open_count_;
  if (hook) hook(page_left);
}

void ByteSocket::await_close_answer() {
  close_timer_.expires_after(kCloseAnswerLimit);
  close_timer_.async_wait([self = shared_from_this()](std::error_code ec) {
    if (!ec) self->close_now();
  });
}

asio::awaitable<void> ByteSocket::write_loop(std::shared_ptr<ByteSocket> self) {
  std::vector<Out> batch;
  std::vector<asio::const_buffer> buffers;
  for (;;) {
    batch.clear();
    {
      std::lock_guard lock(self->mutex_);
      if (self->closed_ || self->queue_.empty()) {
        self->writing_ = false;
        co_return;
      }
      std::size_t batch_bytes = 0;
      while (!self->queue_.empty() && batch.size() < kFramesPerWrite &&
             batch_bytes < kBytesPerWrite) {
        batch.push_back(std::move(self->queue_.front()));
        self->queue_.pop_front();
        if (batch.back().body) {
          const std::size_t size = g_bytes_get_size(batch.back().body.get());
          self->queued_bytes_ -= size;
          batch_bytes += size;
        }
      }
    }
    buffers.clear();
    bool last = false;
    for (const Out& out : batch) {
      buffers.emplace_back(out.head.bytes.data(), out.head.size);
      if (out.body) {
        gsize size = 0;
        const void* data = g_bytes_get_data(out.body.get(), &size);
        if (size > 0) buffers.emplace_back(data, size);
      } else if (out.control_size > 0) {
        buffers.emplace_back(out.control.data(), out.control_size);
      }
      last = last || out.last;
    }
    auto [ec, n] = co_await asio::async_write(self->socket_, buffers, kTuple);
    (void)n;
    if (ec || last) {
      if (last && !ec) {
        bool page_left = false;
        {
          std::lock_guard lock(self->mutex_);
          self->closed_ = true;
          self->queue_.clear();
          self->queued_bytes_ = 0;
          self->writing_ = false;
          page_left = self->page_left_;
        }
        // Our answer to the page's closing frame ends the connection. Our own closing frame
        // waits for the page's answer, which the read side sees, for a bounded time.
        if (page_left) {
          self->close_now();
        } else {
          std::error_code ignored;
          self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
          self->await_close_answer();
        }
        co_return;
      }
      self->close_now();
      std::lock_guard lock(self->mutex_);
      self->writing_ = false;
      co_return;
    }
  }
}

asio::awaitable<void> ByteSocket::read_loop(std::shared_ptr<ByteSocket> self) {
  // A channel's page sends nothing but control frames, the call connection text frames too;
  // anything else ends the connection.
  for (;;) {
    std::array<std::uint8_t, 2> two{};
    auto [ec, n] = co_await asio::async_read(self->socket_, asio::buffer(two), kTuple);
    (void)n;
    if (ec) break;
    const ws::ClientHead head = ws::client_head(two);
    if (self->calls_) {
      if (!ws::accepted_call_head(head)) break;
      if (head.opcode == ws::Opcode::Text) {
        if (!co_await read_call(self, head)) break;
        continue;
      }
    } else if (!ws::accepted_client_head(head)) {
      break;
    }
    std::array<std::uint8_t, 4 + 125> rest{};
    auto [ec2, n2] = co_await asio::async_read(self->socket_,
                                               asio::buffer(rest.data(), 4 + head.length7), kTuple);
    (void)n2;
    if (ec2) break;
    std::array<std::uint8_t, 4> mask{rest[0], rest[1], rest[2], rest[3]};
    std::span<std::uint8_t> payload(rest.data() + 4, head.length7);
    ws::unmask(payload, mask);
    if (head.opcode == ws::Opcode::Ping) {
      std::lock_guard lock(self->mutex_);
      if (self->closed_ || self->finishing_) continue;
      Out pong;
      std::copy(payload.begin(), payload.end(), pong.control.begin());
      pong.control_size = payload.size();
      pong.head = ws::frame_head(ws::Opcode::Pong, payload.size());
      self->queue_locked(std::move(pong));
    } else if (head.opcode == ws::Opcode::Close) {
      if (!ws::valid_close_payload(payload)) break;
      // Answer with the page's own status and stop; nothing more goes to a page that left.
      std::lock_guard lock(self->mutex_);
      if (self->closed_ || self->finishing_) break;
      self->finishing_ = true;
      self->page_left_ = true;
      self->queue_.clear();
      self->queued_bytes_ = 0;
      Out out;
      out.control_size = std::min<std::size_t>(payload.size(), 2);
      std::copy_n(payload.begin(), out.control_size, out.control.begin());
      out.head = ws::frame_head(ws::Opcode::Close, out.control_size);
      out.last = true;
      self->queue_locked(std::move(out));
      co_return;
    }
  }
  self->close_now();
}

asio::awaitable<bool> ByteSocket::read_call(std::shared_ptr<ByteSocket> self, ws::ClientHead head) {
  const std::size_t extended_size = head.length7 == 126 ? 2 : head.length7 == 127 ? 8 : 0;
  std::array<std::uint8_t, 8 + 4> extended_and_mask{};
  auto [ec, n] = co_await asio::async_read(
      self->socket_, asio::buffer(extended_and_mask.data(), extended_size + 4), kTuple);
  (void)n;
  if (ec) co_return false;
  const auto length =
      ws::call_frame_length(head, std::span(extended_and_mask.data(), extended_size));
  if (!length) co_return false;
  std::array<std::uint8_t, 4> mask{};
  std::copy_n(extended_and_mask.begin() + static_cast<std::ptrdiff_t>(extended_size), 4,
              mask.begin());
  // Straight into memory that is wiped when dropped; the message may hold a password.
  auto text = std::make_unique<WipedBuffer>();
  text->text().resize(static_cast<std::size_t>(*length));
  auto [ec2, n2] = co_await asio::async_read(
      self->socket_, asio::buffer(text->text().data(), text->text().size()), kTuple);
  (void)n2;
  if (ec2) co_return false;
  ws::unmask(std::span(reinterpret_cast<std::uint8_t*>(text->text().data()), text->text().size()),
             mask);
  self->calls_(self, std::move(text));
  co_return true;
}

Result<std::unique_ptr<ByteSocketServer>> ByteSocketServer::start(Opened opened,
                                                                  ByteSocket::CallSink calls) {
  auto token = random_token();
  if (!token) return fail(token.error());
  std::unique_ptr<ByteSocketServer> server(
      new ByteSocketServer(std::move(opened), std::move(calls), *token));
  std::error_code ec;
  const tcp::endpoint local(asio::ip::address_v4::loopback(), 0);
  ec = runtime::open_cloexec(server->acceptor_, local.protocol());
  if (!ec) server->acceptor_.bind(local, ec);
  if (!ec) server->acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(AppError::io(ec, "byte channel port: " + ec.message()));
  server->port_ = server->acceptor_.local_endpoint().port();
  asio::co_spawn(server->gate_io_, server->accept_loop(), asio::detached);
  server->thread_ = std::thread([io = &server->io_] {
    pthread_setname_np(pthread_self(), "pw-bytes");
    // Kept running between connections: the gate hands them over from its own thread.
    auto work = asio::make_work_guard(*io);
    io->run();
  });
  server->gate_thread_ = std::thread([io = &server->gate_io_] {
    pthread_setname_np(pthread_self(), "pw-bytes-gate");
    io->run();
  });
  return server;
}

ByteSocketServer::ByteSocketServer(Opened opened, ByteSocket::CallSink calls, std::string token)
    : opened_(std::move(opened)),
      calls_(std::move(calls)),
      token_(std::move(token)),
      gate_(runtime::GateLimits{kMaxHandshakes, kHandshakeLimit,
                                std::numeric_limits<std::size_t>::max(), kSpareDescriptors}),
      acceptor_(gate_io_) {}

ByteSocketServer::~ByteSocketServer() {
  // The gate first: nothing is handed to the connections' thread once it has stopped.
  gate_io_.stop();
  if (gate_thread_.joinable()) gate_thread_.join();
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string ByteSocketServer::origin() const { return "ws://127.0.0.1:" + std::to_string(port_); }

std::string ByteSocketServer::base_url() const { return origin() + "/" + token_ + "/"; }

asio::awaitable<void> ByteSocketServer::accept_loop() {
  // Accepted and checked on the gate's thread, each admitted connection handed to the
  // connections' one thread; the handshake's count is not kept: what passes it is the page's.
  // Named, not temporaries in the co_await (GCC 12).
  std::function<asio::any_io_executor()> executor_for = [this] {
    return asio::any_io_executor(io_.get_executor());
  };
  runtime::ConnectionGate::Accepted accepted = [this](tcp::socket socket,
                                                      runtime::ConnectionGate::Open) {
    std::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(io_, handshake(std::move(socket)), asio::detached);
  };
  co_await gate_.accept_loop(acceptor_, std::move(executor_for), std::move(accepted));
}

asio::awaitable<void> ByteSocketServer::handshake(tcp::socket accepted) {
  // Shared with the gate, which may close it while the request is awaited.
  auto held = std::make_shared<tcp::socket>(std::move(accepted));
  tcp::socket& socket = *held;
  std::string head;
  std::error_code ec;
  std::size_t n = 0;
  {
    const auto waiting = gate_.wait_for_request(held);
    std::tie(ec, n) = co_await asio::async_read_until(
        socket, asio::dynamic_buffer(head, kMaxRequestHead), "\r\n\r\n", kTuple);
  }
  if (ec) co_return;
  auto upgrade = ws::read_upgrade(std::string_view(head).substr(0, n), token_, kPageOrigin);
  // The page speaks only after our answer; bytes past the head mean someone else is talking.
  if (!upgrade || n != head.size() || (upgrade->calls && !calls_)) {
    co_await asio::async_write(socket, asio::buffer(ws::kForbidden), kTuple);
    std::error_code ignored;
    socket.close(ignored);
    co_return;
  }
  const std::string answer = ws::switching_protocols(*upgrade);
  auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(answer), kTuple);
  (void)wn;
  if (wec || !socket.is_open()) co_return;
  auto bytes = std::make_shared<ByteSocket>(std::move(socket), open_);
  if (upgrade->calls) {
    bytes->start(calls_);
    co_return;
  }
  bytes->start();
  if (opened_) opened_(upgrade->generation, upgrade->channel, std::move(bytes));
}

}  // namespace pallwyn::shell
