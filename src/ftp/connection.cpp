#include "ftp/connection.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/ssl/error.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <cstring>

#include "ftp/errors.hpp"
#include "ftp/watchdog.hpp"
#include "i18n/translate.hpp"
#include "runtime/cloexec_socket.hpp"
#include "runtime/oneshot.hpp"
#include "text/unicode.hpp"

namespace pallwyn::ftp {

using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace detail {

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// A TCP connection, plain or under TLS, whose descriptor is known to the watchdogs that may
// have to end its waits.
class Stream {
 public:
  Stream(tcp::socket socket, std::shared_ptr<Watchdog> watchdog) : plain_(std::move(socket)) {
    fd_ = plain_->native_handle();
    watch(std::move(watchdog));
  }
  ~Stream() { close(); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void watch(std::shared_ptr<Watchdog> watchdog) {
    watchdog->attach(fd_);
    watchdogs_.push_back(std::move(watchdog));
  }
  void unwatch(const std::shared_ptr<Watchdog>& watchdog) {
    watchdog->detach(fd_);
    std::erase(watchdogs_, watchdog);
  }

  tcp::socket& socket() { return tls_ ? tls_->next_layer() : *plain_; }
  SSL* ssl() { return tls_ ? tls_->native_handle() : nullptr; }
  bool secured() const { return tls_.has_value(); }

  void start_tls(asio::ssl::context& context) {
    tls_.emplace(std::move(*plain_), context);
    plain_.reset();
  }

  asio::awaitable<std::tuple<std::error_code, std::size_t>> read_some(asio::mutable_buffer b) {
    if (tls_) co_return co_await tls_->async_read_some(b, kTuple);
    co_return co_await plain_->async_read_some(b, kTuple);
  }
  asio::awaitable<std::tuple<std::error_code, std::size_t>> write_all(asio::const_buffer b) {
    if (tls_) co_return co_await asio::async_write(*tls_, b, kTuple);
    co_return co_await asio::async_write(*plain_, b, kTuple);
  }
  asio::awaitable<std::error_code> handshake() {
    auto [ec] = co_await tls_->async_handshake(asio::ssl::stream_base::client, kTuple);
    co_return ec;
  }
  // Sends close_notify and waits for the peer's.
  asio::awaitable<std::error_code> tls_shutdown() {
    auto [ec] = co_await tls_->async_shutdown(kTuple);
    co_return ec;
  }
  void shutdown_send() {
    std::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    // The peer ended the TLS session properly (close_notify) and we are done with it: mark it
    // ended on our side too, so the library keeps its session resumable for the next data
    // connection.
    if (tls_) {
      SSL* ssl = tls_->native_handle();
      if (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) {
        SSL_set_shutdown(ssl, SSL_get_shutdown(ssl) | SSL_SENT_SHUTDOWN);
      }
    }
    // The watchdogs forget the descriptor before it is closed and its number reused.
    for (auto& w : watchdogs_) w->detach(fd_);
    watchdogs_.clear();
    std::error_code ignored;
    socket().close(ignored);
  }

 private:
  std::optional<tcp::socket> plain_;
  std::optional<asio::ssl::stream<tcp::socket>> tls_;
  std::vector<std::shared_ptr<Watchdog>> watchdogs_;
  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace detail

namespace {

using detail::kTuple;
using detail::Stream;
using detail::Watchdog;

struct Resolved {
  std::vector<tcp::endpoint> endpoints;
  std::string error;
};

Resolved resolve(std::string host, std::uint16_t port) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  Resolved out;
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    out.error = gai_strerror(rc);
    return out;
  }
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      tcp::endpoint ep;
      std::memcpy(ep.data(), a->ai_addr, sizeof(sockaddr_in));
      out.endpoints.push_back(ep);
    } else if (a->ai_family == AF_INET6) {
      tcp::endpoint ep;
      std::memcpy(ep.data(), a->ai_addr, sizeof(sockaddr_in6));
      out.endpoints.push_back(ep);
    }
  }
  ::freeaddrinfo(found);
  return out;
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

bool end_of_stream(const std::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

std::string port_argument(const tcp::endpoint& ep) {
  const auto port = ep.port();
  if (ep.address().is_v4()) {
    const auto bytes = ep.address().to_v4().to_bytes();
    return std::to_string(bytes[0]) + "," + std::to_string(bytes[1]) + "," +
           std::to_string(bytes[2]) + "," + std::to_string(bytes[3]) + "," +
           std::to_string(port / 256) + "," + std::to_string(port % 256);
  }
  return "|2|" + ep.address().to_string() + "|" + std::to_string(port) + "|";
}

// The same host, whether written as IPv4 or as IPv4-mapped IPv6.
bool same_host(const asio::ip::address& a, const asio::ip::address& b) {
  auto plain = [](const asio::ip::address& x) -> asio::ip::address {
    if (x.is_v6() && x.to_v6().is_v4_mapped()) {
      return asio::ip::make_address_v4(asio::ip::v4_mapped, x.to_v6());
    }
    return x;
  };
  return plain(a) == plain(b);
}

}  // namespace

std::string login_user(std::string_view username) {
  const auto trimmed = trim_white_space(username);
  if (trimmed.empty()) return "anonymous";
  return std::string(trimmed);
}

SecretText login_password(std::string_view username, const SecretText& password) {
  if (trim_white_space(username).empty() && password.empty()) {
    return SecretText(kAnonymousPassword);
  }
  return password;
}

// ---- FtpConnection ----------------------------------------------------------------------

FtpConnection::FtpConnection(asio::any_io_executor executor, FtpSettings settings,
                             Timeouts timeouts)
    : executor_(std::move(executor)),
      settings_(std::move(settings)),
      timeouts_(timeouts),
      watchdog_(Watchdog::create(executor_)) {}

FtpConnection::~FtpConnection() {
  close();
  watchdog_->stop();
}

bool FtpConnection::secured() const { return tls_ != nullptr; }

void FtpConnection::cancel() { watchdog_->interrupt(Watchdog::Reason::Cancelled); }

void FtpConnection::close() {
  usable_ = false;
  if (control_) control_->close();
}

void FtpConnection::arm() {
  if (phase_deadline_) {
    watchdog_->arm_until(*phase_deadline_);
  } else {
    watchdog_->arm(timeouts_.io);
  }
}

AppError FtpConnection::wait_failure(const std::error_code& ec) {
  usable_ = false;
  if (const auto why = watchdog_->fired()) {
    if (*why == Watchdog::Reason::Cancelled) return AppError::cancelled();
    return transport_error(std::make_error_code(std::errc::timed_out),
                           tr("o servidor não respondeu a tempo"));
  }
  if (end_of_stream(ec)) return transport_error(ec, tr("o servidor fechou a conexão"));
  return transport_error(ec);
}

asio::awaitable<VoidResult> FtpConnection::send_line(std::string_view verb, std::string_view arg,
                                                     bool secret) {
  auto built = command_line(verb, arg);
  if (!built) co_return fail(built.error());
  // A secret line moves into the wiping type, which overwrites it once sent, however this ends.
  SecretText secret_line = secret ? SecretText(std::move(*built)) : SecretText();
  const std::string& line = secret ? secret_line.str() : *built;
  if (!control_ || !usable_) {
    co_return fail(transport_error(std::make_error_code(std::errc::not_connected)));
  }
  arm();
  auto [ec, n] = co_await control_->write_all(asio::buffer(line));
  watchdog_->disarm();
  if (ec || watchdog_->fired()) co_return fail(wait_failure(ec));
  co_return VoidResult{};
}

asio::awaitable<Result<Reply>> FtpConnection::read_reply() {
  if (!control_ || !usable_) {
    co_return fail(transport_error(std::make_error_code(std::errc::not_connected)));
  }
  char buf[4096];
  for (;;) {
    auto outcome = parser_.next();
    if (outcome.status == ReplyParser::Status::Ready) co_return std::move(outcome.reply);
    if (outcome.status == ReplyParser::Status::Invalid) {
      usable_ = false;
      co_return fail(unparsable_reply());
    }
    arm();
    auto [ec, n] = co_await control_->read_some(asio::buffer(buf));
    watchdog_->disarm();
    if (ec || n == 0 || watchdog_->fired()) {
      co_return fail(wait_failure(ec ? ec : std::error_code(asio::error::eof)));
    }
    parser_.feed(std::string_view(buf, n));
  }
}

asio::awaitable<Result<Reply>> FtpConnection::command(std::string_view verb, std::string_view arg) {
  if (auto sent = co_await send_line(verb, arg); !sent) co_return fail(sent.error());
  for (;;) {
    auto reply = co_await read_reply();
    if (!reply || !reply->preliminary()) co_return reply;
  }
}

asio::awaitable<Result<Reply>> FtpConnection::secret_command(std::string_view verb,
                                                             const SecretText& arg) {
  if (auto sent = co_await send_line(verb, arg.str(), true); !sent) co_return fail(sent.error());
  for (;;) {
    auto reply = co_await read_reply();
    if (!reply || !reply->preliminary()) co_return reply;
  }
}

asio::awaitable<Result<Reply>> FtpConnection::expect(std::string_view verb, std::string_view arg,
                                                     int code, int other) {
  auto reply = co_await command(verb, arg);
  if (!reply) co_return reply;
  if (reply->code != code && (other == 0 || reply->code != other)) {
    co_return fail(reply_error(*reply));
  }
  co_return reply;
}

asio::awaitable<VoidResult> FtpConnection::cwd(std::string_view path) {
  auto r = co_await expect("CWD", path, 200, 250);
  if (!r) co_return fail(r.error());
  co_return VoidResult{};
}

asio::awaitable<Result<std::string>> FtpConnection::pwd() {
  auto r = co_await expect("PWD", {}, 257);
  if (!r) co_return fail(r.error());
  auto folder = parse_pwd(*r);
  if (!folder) co_return fail(reply_error(*r));
  co_return std::move(*folder);
}

asio::awaitable<VoidResult> FtpConnection::mkd(std::string_view path) {
  auto r = co_await expect("MKD", path, 257, 250);
  if (!r) co_return fail(r.error());
  co_return VoidResult{};
}

asio::awaitable<VoidResult> FtpConnection::rmd(std::string_view path) {
  auto r = co_await expect("RMD", path, 250, 200);
  if (!r) co_return fail(r.error());
  co_return VoidResult{};
}

asio::awaitable<VoidResult> FtpConnection::dele(std::string_view path) {
  auto r = co_await expect("DELE", path, 250, 200);
  if (!r) co_return fail(r.error());
  co_return VoidResult{};
}

asio::awaitable<VoidResult> FtpConnection::rename(std::string_view from, std::string_view to) {
  // Both names are checked first, so a refused target never leaves a pending RNFR behind.
  if (auto line = command_line("RNTO", to); !line) co_return fail(line.error());
  auto r = co_await expect("RNFR", from, 350);
  if (!r) co_return fail(r.error());
  auto t = co_await expect("RNTO", to, 250, 200);
  if (!t) co_return fail(t.error());
  co_return VoidResult{};
}

asio::awaitable<VoidResult> FtpConnection::site_chmod(std::uint32_t mode, std::string_view path) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%o", mode & 07777u);
  std::string arg = std::string("CHMOD ") + digits + " ";
  arg += path;
  auto r = co_await expect("SITE", arg, 200, 250);
  if (!r) co_return fail(r.error());
  co_return VoidResult{};
}

asio::awaitable<Result<std::uint64_t>> FtpConnection::size(std::string_view path) {
  auto r = co_await expect("SIZE", path, 213);
  if (!r) co_return fail(r.error());
  auto n = parse_size(*r);
  if (!n) co_return fail(reply_error(*r));
  co_return *n;
}

asio::awaitable<VoidResult> FtpConnection::handshake(Stream& stream, SSL_SESSION* resume) {
  stream.start_tls(tls_->context());
  SSL* ssl = stream.ssl();
  set_server_name(ssl, settings_.host);
  if (resume) SSL_set_session(ssl, resume);
  arm();
  const auto ec = co_await stream.handshake();
  watchdog_->disarm();
  if (watchdog_->fired()) co_return fail(wait_failure(ec));
  if (ec) {
    if (TlsConfig::refused_other_certificate(ssl)) {
      co_return fail(tls_error(tr("o canal de dados apresentou outro certificado")));
    }
    co_return fail(tls_error(ec.message()));
  }
  co_return VoidResult{};
}

asio::awaitable<Result<std::unique_ptr<Stream>>> FtpConnection::connect_data(
    const tcp::endpoint& endpoint) {
  tcp::socket socket(executor_);
  if (auto ec = runtime::open_cloexec(socket, endpoint.protocol()))
    co_return fail(transport_error(ec));
  auto stream = std::make_unique<Stream>(std::move(socket), watchdog_);
  arm();
  auto [connected] = co_await stream->socket().async_connect(endpoint, kTuple);
  watchdog_->disarm();
  if (connected || watchdog_->fired()) {
    if (watchdog_->fired()) co_return fail(wait_failure(connected));
    co_return fail(transport_error(connected));
  }
  std::error_code ignored;
  stream->socket().set_option(tcp::no_delay(true), ignored);
  co_return stream;
}

asio::awaitable<Result<std::unique_ptr<DataChannel>>> FtpConnection::open_data(
    std::string_view verb, std::string_view arg) {
  if (auto line = command_line(verb, arg); !line) co_return fail(line.error());
  if (!usable()) co_return fail(transport_error(std::make_error_code(std::errc::not_connected)));

  std::unique_ptr<Stream> data;
  std::optional<tcp::acceptor> acceptor;
  struct Unwatch {
    std::shared_ptr<Watchdog> watchdog;
    int fd = -1;
    ~Unwatch() {
      if (fd >= 0) watchdog->detach(fd);
    }
  } unwatch_acceptor{watchdog_};

  if (settings_.passive) {
    auto reply = co_await expect("PASV", {}, 227);
    if (!reply) co_return fail(reply.error());
    const auto target = parse_pasv(*reply);
    if (!target) {
      usable_ = false;
      co_return fail(unparsable_reply());
    }
    // The address in the reply is often a private one behind NAT, and trusting it would let a
    // server point the client at any host: the control connection's peer is used instead.
    auto connected = co_await connect_data(tcp::endpoint(peer_.address(), target->port));
    if (!connected) co_return fail(connected.error());
    data = std::move(*connected);
  } else {
    std::error_code ec;
    acceptor.emplace(executor_);
    ec = runtime::open_cloexec(*acceptor, local_.protocol());
    if (!ec) acceptor->bind(tcp::endpoint(local_.address(), 0), ec);
    if (!ec) acceptor->listen(1, ec);
    if (ec) co_return fail(transport_error(ec));
    unwatch_acceptor.fd = acceptor->native_handle();
    watchdog_->attach(unwatch_acceptor.fd);
    const auto listening = acceptor->local_endpoint(ec);
    if (ec) co_return fail(transport_error(ec));
    const bool v4 = listening.address().is_v4();
    auto reply = co_await expect(v4 ? "PORT" : "EPRT", port_argument(listening), 200);
    if (!reply) co_return fail(reply.error());
  }

  if (auto sent = co_await send_line(verb, arg); !sent) co_return fail(sent.error());
  auto preliminary = co_await read_reply();
  if (!preliminary) co_return fail(preliminary.error());
  if (!preliminary->preliminary()) co_return fail(reply_error(*preliminary));
  // From here on the completion reply is owed; until finish_data reads it the connection
  // cannot carry another command.
  transfer_open_ = true;

  if (acceptor) {
    // Only the server may open the data connection: a connection from any other host is
    // turned away and the wait goes on.
    for (;;) {
      arm();
      auto [ec, socket] = co_await runtime::accept_cloexec(*acceptor, executor_);
      watchdog_->disarm();
      if (ec || watchdog_->fired()) {
        if (watchdog_->fired()) co_return fail(wait_failure(ec));
        co_return fail(transport_error(ec));
      }
      std::error_code peer_ec;
      const auto from = socket.remote_endpoint(peer_ec);
      if (peer_ec || !same_host(from.address(), peer_.address())) continue;
      data = std::make_unique<Stream>(std::move(socket), watchdog_);
      break;
    }
  }

  if (tls_) {
    TlsConfig::SessionPtr session = tls_->take_session();
    if (auto shaken = co_await handshake(*data, session.get()); !shaken) {
      co_return fail(shaken.error());
    }
  }
  co_return std::unique_ptr<DataChannel>(new DataChannel(*this, std::move(data)));
}

asio::awaitable<VoidResult> FtpConnection::finish_data() {
  for (;;) {
    auto reply = co_await read_reply();
    if (!reply) co_return fail(reply.error());
    if (reply->preliminary()) continue;
    transfer_open_ = false;
    if (reply->code != 226 && reply->code != 250) co_return fail(reply_error(*reply));
    co_return VoidResult{};
  }
}

asio::awaitable<Result<std::string>> FtpConnection::read_listing(std::string_view verb) {
  auto data = co_await open_data(verb);
  if (!data) co_return fail(data.error());
  std::string bytes;
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    auto got = co_await (*data)->read_some(buf);
    if (!got) co_return fail(got.error());
    if (*got == 0) break;
    if (bytes.size() + *got > kMaxListingBytes) {
      co_return fail(client_refusal(
          tr("a listagem da pasta passou de {} MB", kMaxListingBytes / (1024 * 1024))));
    }
    bytes.append(reinterpret_cast<const char*>(buf.data()), *got);
  }
  (*data)->close();
  if (auto done = co_await finish_data(); !done) co_return fail(done.error());
  co_return bytes;
}

asio::awaitable<void> FtpConnection::quit() {
  if (usable()) {
    const auto saved = timeouts_.io;
    timeouts_.io = std::min(timeouts_.io, timeouts_.drain);
    (void)co_await command("QUIT");
    timeouts_.io = saved;
  }
  close();
}

// ---- DataChannel ------------------------------------------------------------------------

DataChannel::DataChannel(FtpConnection& owner, std::unique_ptr<Stream> stream)
    : owner_(owner), stream_(std::move(stream)) {}

DataChannel::~DataChannel() = default;

void DataChannel::close() { stream_->close(); }

AppError DataChannel::stream_failure(const std::error_code& ec) const {
  if (const auto why = owner_.watchdog_->fired()) {
    if (*why == Watchdog::Reason::Cancelled) return AppError::cancelled();
    return AppError::io(std::make_error_code(std::errc::timed_out),
                        tr("o servidor não respondeu a tempo"));
  }
  return AppError::io(ec);
}

asio::awaitable<Result<std::size_t>> DataChannel::read_some(std::span<std::uint8_t> buffer) {
  owner_.arm();
  auto [ec, n] = co_await stream_->read_some(asio::buffer(buffer.data(), buffer.size()));
  owner_.watchdog_->disarm();
  // A shut-down socket reads as its end: only a connection nobody interrupted has ended.
  if (owner_.watchdog_->fired()) co_return fail(stream_failure(ec));
  if (ec) {
    // Without close_notify the end could be forged, but the completion reply on the protected
    // control connection still has to confirm the transfer.
    if (end_of_stream(ec)) co_return std::size_t{0};
    co_return fail(stream_failure(ec));
  }
  co_return n;
}

asio::awaitable<VoidResult> DataChannel::write_all(std::span<const std::uint8_t> bytes) {
  owner_.arm();
  auto [ec, n] = co_await stream_->write_all(asio::buffer(bytes.data(), bytes.size()));
  owner_.watchdog_->disarm();
  if (ec || owner_.watchdog_->fired()) co_return fail(stream_failure(ec));
  co_return VoidResult{};
}

asio::awaitable<void> DataChannel::finish_upload() {
  // A drain of its own: its time limit ends this data connection, not the control one.
  auto drain = Watchdog::create(owner_.executor_);
  stream_->watch(drain);
  drain->arm(owner_.timeouts_.drain);
  if (stream_->secured()) {
    (void)co_await stream_->tls_shutdown();
  } else {
    stream_->shutdown_send();
    std::uint8_t buf[4096];
    for (;;) {
      auto [ec, n] = co_await stream_->read_some(asio::buffer(buf));
      if (ec || n == 0) break;
    }
  }
  drain->stop();
  stream_->unwatch(drain);
  stream_->close();
}

// ---- connect ----------------------------------------------------------------------------

asio::awaitable<Result<ConnectOutcome>> connect_ftp(asio::any_io_executor executor,
                                                    asio::any_io_executor blocking,
                                                    FtpSettings settings, SecretText password,
                                                    FtpTrust trust, bool want_home,
                                                    Timeouts timeouts) {
  return FtpConnection::connect(std::move(executor), std::move(blocking), std::move(settings),
                                std::move(password), std::move(trust), want_home, timeouts);
}

asio::awaitable<Result<ConnectOutcome>> FtpConnection::connect(asio::any_io_executor executor,
                                                               asio::any_io_executor blocking,
                                                               FtpSettings settings,
                                                               SecretText password, FtpTrust trust,
                                                               bool want_home, Timeouts timeouts) {
  const auto limit =
      std::chrono::seconds(std::max<std::uint32_t>(settings.connect_timeout_secs, 1));
  const auto deadline = Clock::now() + limit;
  const std::string host = settings.host;
  const std::uint16_t port = settings.port;
  auto timed_out = [&] {
    return fail(AppError::msg(tr("tempo esgotado ao conectar em {}:{}", host, port)));
  };

  std::unique_ptr<FtpConnection> conn(new FtpConnection(executor, settings, timeouts));
  if (settings.security != Security::None) {
    auto tls = TlsConfig::create();
    if (!tls) co_return fail(tls.error());
    conn->tls_ = std::move(*tls);
  }

  // A name look-up cannot be interrupted: it runs on the blocking pool and is abandoned when
  // the time runs out.
  auto shot = std::make_shared<runtime::OneShot<Resolved>>();
  asio::post(blocking, [shot, host, port] { shot->set(resolve(host, port)); });
  auto resolved = co_await shot->wait(left_until(deadline));
  if (!resolved) co_return timed_out();
  if (!resolved->error.empty() || resolved->endpoints.empty()) {
    co_return fail(transport_error(std::make_error_code(std::errc::host_unreachable),
                                   resolved->error.empty() ? host : resolved->error));
  }

  conn->phase_deadline_ = deadline;
  std::error_code last;
  for (const auto& endpoint : resolved->endpoints) {
    tcp::socket socket(executor);
    last = runtime::open_cloexec(socket, endpoint.protocol());
    if (last) continue;
    auto stream = std::make_unique<Stream>(std::move(socket), conn->watchdog_);
    conn->arm();
    auto [ec] = co_await stream->socket().async_connect(endpoint, kTuple);
    conn->watchdog_->disarm();
    if (conn->watchdog_->fired()) co_return timed_out();
    if (!ec) {
      conn->control_ = std::move(stream);
      break;
    }
    last = ec;
  }
  if (!conn->control_) co_return fail(transport_error(last));
  {
    std::error_code ignored;
    auto& socket = conn->control_->socket();
    socket.set_option(tcp::no_delay(true), ignored);
    conn->peer_ = socket.remote_endpoint(ignored);
    conn->local_ = socket.local_endpoint(ignored);
  }

  // Any failure of the connect phase after the time ran out is the time-out.
  auto phase_failure = [&](AppError err) -> Result<ConnectOutcome> {
    if (conn->watchdog_->fired()) return timed_out();
    return fail(std::move(err));
  };

  if (settings.security == Security::Implicit) {
    if (auto shaken = co_await conn->handshake(*conn->control_, nullptr); !shaken) {
      co_return phase_failure(shaken.error());
    }
  }
  auto greeting = co_await conn->read_reply();
  while (greeting && greeting->code == 120) greeting = co_await conn->read_reply();
  if (!greeting) co_return phase_failure(greeting.error());
  if (greeting->code != 220) co_return phase_failure(reply_error(*greeting));
  if (settings.security == Security::Explicit) {
    auto auth = co_await conn->expect("AUTH", "TLS", 234);
    if (!auth) co_return phase_failure(auth.error());
    if (auto shaken = co_await conn->handshake(*conn->control_, nullptr); !shaken) {
      co_return phase_failure(shaken.error());
    }
    auto pbsz = co_await conn->expect("PBSZ", "0", 200);
    if (!pbsz) co_return phase_failure(pbsz.error());
    auto prot = co_await conn->expect("PROT", "P", 200);
    if (!prot) co_return phase_failure(prot.error());
  } else if (settings.security == Security::Implicit) {
    // Data connections are protected in implicit mode either way, but some servers (vsftpd)
    // still start with clear data until PROT P; a refusal of either command changes nothing.
    auto pbsz = co_await conn->command("PBSZ", "0");
    if (!pbsz) co_return phase_failure(pbsz.error());
    auto prot = co_await conn->command("PROT", "P");
    if (!prot) co_return phase_failure(prot.error());
  }
  conn->phase_deadline_.reset();

  if (conn->tls_) {
    auto der = conn->tls_->pinned();
    if (der.empty()) co_return fail(AppError::msg(tr("o servidor não apresentou certificado TLS")));
    ServerCertificate cert;
    cert.host = host;
    cert.port = port;
    cert.fingerprint = certificate_fingerprint(der);
    cert.der = std::move(der);
    Result<bool> answer = false;
    if (trust) answer = co_await trust(std::move(cert));
    if (!answer) co_return fail(answer.error());
    if (!*answer) {
      co_await conn->quit();
      co_return fail(AppError::msg(tr("certificado do servidor rejeitado")));
    }
  }

  auto refused_login = [] {
    return fail(AppError::msg(tr("autenticação recusada (usuário ou senha incorretos)"))
                    .with_kind(ErrorKind::AuthRefused));
  };
  auto user = co_await conn->command("USER", login_user(settings.username));
  if (!user) co_return fail(user.error());
  if (user->code == 530) co_return refused_login();
  if (user->code == 331) {
    auto pass = co_await conn->secret_command("PASS", login_password(settings.username, password));
    if (!pass) co_return fail(pass.error());
    if (pass->code == 530) co_return refused_login();
    if (pass->code != 230) co_return fail(reply_error(*pass));
  } else if (user->code != 230) {
    co_return fail(reply_error(*user));
  }

  auto type = co_await conn->expect("TYPE", "I", 200);
  if (!type) co_return fail(type.error());

  ConnectOutcome outcome;
  // A server without FEAT simply lists with LIST; only a lost connection is reported.
  auto feat = co_await conn->command("FEAT");
  if (feat && feat->code == 211) {
    outcome.mlsd = features_offer_mlsd(parse_features(*feat));
  } else if (!conn->usable()) {
    co_return fail(feat ? reply_error(*feat) : feat.error());
  }
  if (want_home) {
    auto folder = co_await conn->pwd();
    if (folder) {
      outcome.home = std::move(*folder);
    } else if (!conn->usable()) {
      co_return fail(folder.error());
    } else {
      outcome.home = "/";
    }
  }
  outcome.connection = std::move(conn);
  co_return outcome;
}

}  // namespace pallwyn::ftp
