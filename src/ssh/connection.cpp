#include "ssh/connection.hpp"

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>
#include <chrono>

#include "i18n/translate.hpp"
#include "runtime/cloexec_socket.hpp"
#include "ssh/cert_probe.hpp"
#include "ssh/channel.hpp"
#include "ssh/keys.hpp"
#include "ssh/wire.hpp"

namespace pallwyn::ssh {
namespace {

// libssh's own choice among plain host keys, minus the SHA-1 "ssh-rsa".
constexpr const char* kHostKeyAlgorithms =
    "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,"
    "rsa-sha2-512,rsa-sha2-256";

class TcpTransport final : public Transport {
 public:
  explicit TcpTransport(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    std::error_code ec;
    const auto n = co_await socket_.async_read_some(asio::buffer(buf.data(), buf.size()),
                                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof) co_return std::size_t{0};
    if (ec) co_return fail(AppError::io(ec));
    co_return n;
  }

  asio::awaitable<VoidResult> write_all(std::span<const std::uint8_t> buf) override {
    std::error_code ec;
    co_await asio::async_write(socket_, asio::buffer(buf.data(), buf.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return fail(AppError::io(ec));
    co_return VoidResult{};
  }

  asio::awaitable<void> close() override {
    std::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    co_return;
  }

  asio::ip::tcp::socket* tcp_socket() override { return &socket_; }

 private:
  asio::ip::tcp::socket socket_;
};

class ChannelTransport final : public Transport {
 public:
  explicit ChannelTransport(std::shared_ptr<SshChannel> channel) : channel_(std::move(channel)) {}

  // The session's reader and writer may still call after `close` took the channel: they get
  // the error a closed socket gives, and a call under way keeps its channel alive.
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    auto ch = channel_;
    if (!ch) co_return fail(AppError::io(std::make_error_code(std::errc::not_connected)));
    co_return co_await ch->read_some(buf);
  }
  asio::awaitable<VoidResult> write_all(std::span<const std::uint8_t> buf) override {
    auto ch = channel_;
    if (!ch) co_return fail(AppError::io(std::make_error_code(std::errc::not_connected)));
    co_return co_await ch->write_all(buf);
  }
  asio::awaitable<void> close() override {
    auto ch = std::move(channel_);
    if (ch) co_await ch->close();
  }

 private:
  std::shared_ptr<SshChannel> channel_;
};

// Runs `op` as a task of its own and waits for it on the session's strand, giving up as soon
// as the session closes (a time-out): the task then finishes unobserved. A trust prompt thus
// stays open, and an answer given later still counts for the next connection.
template <class T>
asio::awaitable<std::optional<T>> await_unless_closed(std::shared_ptr<SessionCore> core,
                                                      asio::any_io_executor ex,
                                                      asio::awaitable<T> op) {
  auto slot = std::make_shared<std::optional<T>>();
  asio::co_spawn(ex, std::move(op), [core, slot](std::exception_ptr e, T value) {
    asio::post(core->strand(), [core, slot, e, value = std::move(value)]() mutable {
      if (!e) {
        *slot = std::move(value);
      } else if constexpr (requires { typename T::error_type; }) {
        *slot = T(fail(AppError::msg("internal error")));
      } else {
        *slot = T{};
      }
      core->notify();
    });
  });
  while (!slot->has_value() && !core->closed()) co_await core->wait_progress();
  if (!slot->has_value()) co_return std::nullopt;
  co_return std::move(*slot);
}

asio::awaitable<Result<std::shared_ptr<Transport>>> open_tcp(Strand strand, std::string host,
                                                             std::uint16_t port) {
  asio::ip::tcp::resolver resolver(strand);
  std::error_code ec;
  auto endpoints = co_await resolver.async_resolve(host, std::to_string(port),
                                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(AppError::ssh(ec.message()));
  asio::ip::tcp::socket socket(strand);
  ec = co_await runtime::connect_cloexec_any(socket, endpoints);
  if (ec) co_return fail(AppError::ssh(ec.message()));
  // SSH sends many small packets (window adjustments, SFTP requests, keystrokes) that must not
  // wait for the acknowledgement of the one before.
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  co_return std::make_shared<TcpTransport>(std::move(socket));
}

asio::awaitable<Result<std::shared_ptr<Transport>>> open_jump_channel(SshConnectionPtr previous,
                                                                      std::string host,
                                                                      std::uint16_t port) {
  auto channel = co_await SshChannel::open_direct_tcpip(previous, host, port, "127.0.0.1", 0);
  if (!channel) {
    const auto* ssh = channel.error().get<AppError::Ssh>();
    co_return fail(AppError::msg(tr("o jump host não conseguiu abrir a conexão até {}:{}: {}", host,
                                    port, ssh ? ssh->text : display_app_error(channel.error()))));
  }
  co_return std::make_shared<ChannelTransport>(std::move(*channel));
}

SessionPtr new_session(const HopSettings& settings) {
  SessionPtr s(ssh_new());
  if (!s) return s;
  int no = 0;
  ssh_options_set(s.get(), SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(s.get(), SSH_OPTIONS_HOST, settings.host.c_str());
  unsigned int p = settings.port;
  ssh_options_set(s.get(), SSH_OPTIONS_PORT, &p);
  ssh_options_set(s.get(), SSH_OPTIONS_USER, settings.username.c_str());
  ssh_options_set(s.get(), SSH_OPTIONS_HOSTKEYS, kHostKeyAlgorithms);
  std::uint64_t rekey_bytes = settings.rekey_bytes;
  ssh_options_set(s.get(), SSH_OPTIONS_REKEY_DATA, &rekey_bytes);
  std::uint32_t rekey_secs = 3600;
  ssh_options_set(s.get(), SSH_OPTIONS_REKEY_TIME, &rekey_secs);
  return s;
}

std::string cert_key_type(const Bytes& cert) {
  auto parsed = parse_certificate(cert);
  return parsed ? parsed->key_type : std::string();
}

Bytes certified_key(const Bytes& cert) {
  auto parsed = parse_certificate(cert);
  return parsed ? parsed->certified_key : Bytes();
}

// The connect time-out of one hop, on the session's strand. It stands still while the user is
// asked about the server's key: time spent reading a question is not the server's.
class ConnectDeadline {
 public:
  ConnectDeadline(std::shared_ptr<SessionCore> core, std::chrono::steady_clock::duration limit)
      : core_(std::move(core)), state_(std::make_shared<State>(core_->strand())), left_(limit) {
    arm();
  }
  ~ConnectDeadline() { state_->timer.cancel(); }
  ConnectDeadline(const ConnectDeadline&) = delete;
  ConnectDeadline& operator=(const ConnectDeadline&) = delete;

  void pause() {
    if (paused_ || state_->expired) return;
    paused_ = true;
    left_ = std::max(state_->timer.expiry() - std::chrono::steady_clock::now(),
                     std::chrono::steady_clock::duration::zero());
    ++state_->generation;
    state_->timer.cancel();
  }
  void resume() {
    if (!paused_) return;
    paused_ = false;
    arm();
  }
  // Ends it: what follows (authentication, with its own questions) is not timed.
  void stop() {
    ++state_->generation;
    state_->timer.cancel();
  }
  bool expired() const { return state_->expired; }

 private:
  struct State {
    explicit State(const Strand& strand) : timer(strand) {}
    asio::steady_timer timer;
    unsigned generation = 0;
    bool expired = false;
  };
  void arm() {
    state_->timer.expires_after(left_);
    state_->timer.async_wait(
        [state = state_, generation = state_->generation, core = core_](std::error_code ec) {
          if (ec || generation != state->generation) return;
          state->expired = true;
          core->close("connect time-out");
        });
  }

  std::shared_ptr<SessionCore> core_;
  std::shared_ptr<State> state_;
  std::chrono::steady_clock::duration left_;
  bool paused_ = false;
};

// Holds the trust for as long as its answer is awaited, which may outlast the hop.
asio::awaitable<VoidResult> ask_trust(HostTrustPtr trust, std::string host, std::uint16_t port,
                                      Bytes key_blob) {
  co_return co_await trust->verify(std::move(host), port, std::move(key_blob));
}

// The transport, key exchange and server key check; the first error ends the hop.
asio::awaitable<VoidResult> connect_phase(std::shared_ptr<SessionCore> core, AppHandle app,
                                          HostTrustPtr trust, std::string host, std::uint16_t port,
                                          SshConnectionPtr previous, ConnectDeadline& deadline) {
  auto ex = app->runtime->executor();
  auto open_transport =
      [&]() -> asio::awaitable<std::optional<Result<std::shared_ptr<Transport>>>> {
    if (previous) {
      auto open = open_jump_channel(previous, host, port);
      co_return co_await await_unless_closed(core, ex, std::move(open));
    }
    auto open = open_tcp(core->strand(), host, port);
    co_return co_await await_unless_closed(core, core->strand(), std::move(open));
  };

  // A host whose trust may rest on a certificate is first asked for it.
  std::optional<Bytes> host_cert;
  if (trust->wants_certificate(host)) {
    auto probe_transport = co_await open_transport();
    if (!probe_transport) co_return fail(AppError::ssh(core->error_text()));
    if (*probe_transport) {
      auto probe = probe_host_certificate(**probe_transport);
      auto got = co_await await_unless_closed(core, core->strand(), std::move(probe));
      if (!got) co_return fail(AppError::ssh(core->error_text()));
      host_cert = std::move(*got);
    }
  }
  if (host_cert) {
    // Have libssh settle on the key that the certificate certifies.
    const auto type = cert_key_type(*host_cert);
    const std::string wanted = type == "ssh-rsa" ? "rsa-sha2-512,rsa-sha2-256" : type;
    if (!wanted.empty()) ssh_options_set(core->session(), SSH_OPTIONS_HOSTKEYS, wanted.c_str());
  }

  auto transport = co_await open_transport();
  if (!transport) co_return fail(AppError::ssh(core->error_text()));
  if (!*transport) co_return fail(transport->error());
  if (auto attached = core->attach(**transport); !attached) co_return fail(attached.error());

  core->mark_adopted();
  ssh_session s = core->session();
  const int rc = co_await core->retry([&s] { return ssh_connect(s); });
  if (rc != SSH_OK) co_return fail(AppError::ssh(core->error_text()));
  core->mark_connected();

  ssh_key raw = nullptr;
  if (ssh_get_server_publickey(s, &raw) != SSH_OK || !raw) {
    co_return fail(AppError::ssh(core->error_text()));
  }
  KeyPtr server_key(raw);
  char* b64 = nullptr;
  if (ssh_pki_export_pubkey_base64(server_key.get(), &b64) != SSH_OK || !b64) {
    co_return fail(AppError::ssh("cannot read the server's host key"));
  }
  auto blob = base64_decode(b64);
  ssh_string_free_char(b64);
  if (!blob) co_return fail(AppError::ssh("cannot read the server's host key"));

  if (host_cert) {
    if (certified_key(*host_cert) != *blob) {
      co_return fail(AppError::msg(tr("certificado do host recusado: {}",
                                      "the server's host key is not the certified one")));
    }
    blob = std::move(host_cert);
  }
  auto check = ask_trust(std::move(trust), host, port, std::move(*blob));
  deadline.pause();
  auto verdict = co_await await_unless_closed(core, ex, std::move(check));
  deadline.resume();
  if (!verdict) co_return fail(AppError::ssh(core->error_text()));
  if (!*verdict) co_return fail(verdict->error());
  co_return VoidResult{};
}

}  // namespace

SessionLife::~SessionLife() {
  asio::post(core->strand(), [c = core] { c->disconnect(); });
}

asio::awaitable<Result<SshConnectionPtr>> connect_ssh_hop(AppHandle app, HopSettings settings,
                                                          KeySource key, Credentials credentials,
                                                          HostTrustPtr trust,
                                                          SshConnectionPtr previous) {
  SessionPtr session = new_session(settings);
  if (!session) co_return fail(AppError::ssh("cannot create an SSH session"));
  auto core = std::make_shared<SessionCore>(app->runtime, std::move(session));
  auto life = std::make_shared<SessionLife>(core);
  auto forwards = std::make_shared<RemoteForwards>();
  const auto limit =
      std::chrono::seconds(std::max<std::uint32_t>(settings.connect_timeout_secs, 1));
  const std::string& host = settings.host;
  const std::uint16_t port = settings.port;

  auto hop = [&]() -> asio::awaitable<VoidResult> {
    // The jump host's connection lives as long as this session.
    if (previous) core->hold(previous);
    ConnectDeadline deadline(core, limit);
    auto phase = co_await connect_phase(core, app, trust, host, port, previous, deadline);
    deadline.stop();
    const bool timed_out = deadline.expired();
    if (timed_out)
      co_return fail(AppError::msg(tr("tempo esgotado ao conectar em {}:{}", host, port))
                         .with_kind(ErrorKind::Timeout));
    if (!phase) co_return fail(phase.error());

    core->start_keepalive(std::chrono::seconds(settings.keepalive_secs));
    // Moved, not copied: the hop runs once, and each copy of a secret is one more to wipe.
    AuthInputs inputs{
        app, settings.username, host, settings.method, std::move(credentials), std::move(key)};
    co_return co_await authenticate(*core, inputs);
  };
  auto outcome = co_await core->run(std::move(hop));
  previous.reset();
  if (!outcome) {
    // The caller hears of the failure once the server has seen the connection end.
    auto drop = [core]() -> asio::awaitable<void> {
      core->disconnect();
      co_await core->wait_transport_closed();
    };
    co_await core->run(std::move(drop));
    co_return fail(outcome.error());
  }
  co_return std::make_shared<SshConnection>(std::move(life), std::move(forwards),
                                            std::move(settings.host), port);
}

asio::awaitable<void> ssh_disconnect(SshConnectionPtr connection) {
  if (!connection) co_return;
  auto core = connection->core();
  auto drop = [core]() -> asio::awaitable<void> {
    core->disconnect();
    co_await core->wait_transport_closed();
  };
  co_await core->run(std::move(drop));
}

bool ssh_connection_closed(const SshConnectionPtr& connection) {
  return !connection || connection->core()->ended();
}

void disconnect_in_background(SshConnectionPtr connection) {
  if (!connection) return;
  auto core = connection->core();
  asio::post(core->strand(), [connection = std::move(connection)]() mutable {
    connection->core()->disconnect();
    connection.reset();
  });
}

}  // namespace pallwyn::ssh
