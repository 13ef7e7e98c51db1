#include "connect/loopback_relay.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/redirect_error.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdio>
#include <vector>

#include "i18n/translate.hpp"
#include "runtime/cloexec_socket.hpp"
#include "runtime/connection_gate.hpp"
#include "runtime/socket_table.hpp"
#include "runtime/timeout.hpp"
#include "ssh/channel.hpp"
#include "ssh/relay.hpp"

namespace pallwyn::connect {
namespace {

using asio::ip::tcp;
const std::string kLoopbackHost = "127.0.0.1";

// Only this process's own driver connections; far more of them than a session's client opens.
// They send their first bytes at once, so none waits for a request here.
const runtime::GateLimits kRelayGateLimits{.max_waiting = 64,
                                           .wait_limit = std::chrono::seconds(10),
                                           .max_open = 256,
                                           .spare_descriptors = 64,
                                           .this_user_only = true,
                                           .this_process_only = true};

// Reset, not closed: no TIME_WAIT entry on the port for each stranger.
void refuse(tcp::socket& socket) {
  std::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

// The one connection from `own`; any other is reset on the spot and the wait goes on.
asio::awaitable<std::pair<std::error_code, tcp::socket>> accept_from(tcp::acceptor& listener,
                                                                     const tcp::endpoint& own);

// Peer and own address equal, IPv6 flow information and scope included.
bool same_endpoint(const tcp::endpoint& a, const tcp::endpoint& b) {
  if (a.port() != b.port()) return false;
  if (a.address().is_v6() && b.address().is_v6()) {
    const auto x = a.address().to_v6();
    const auto y = b.address().to_v6();
    if (x.scope_id() != y.scope_id()) return false;
    const auto* sx = reinterpret_cast<const sockaddr_in6*>(a.data());
    const auto* sy = reinterpret_cast<const sockaddr_in6*>(b.data());
    if (sx->sin6_flowinfo != sy->sin6_flowinfo) return false;
  }
  return a.address() == b.address();
}

// The inode of the socket whose own end is `local` and whose peer is `remote`; 0: none.
unsigned long socket_inode(const tcp::endpoint& local, const tcp::endpoint& remote) {
  for (const auto& row : runtime::tcp_sockets()) {
    if (row.local == local && row.remote == remote) return row.inode;
  }
  return 0;
}

// A listener on 127.0.0.1 at a free port.
Result<tcp::acceptor> listen_on_loopback(const asio::any_io_executor& strand) {
  std::error_code ec;
  tcp::acceptor listener(strand);
  const tcp::endpoint loopback(asio::ip::make_address_v4(kLoopbackHost), 0);
  ec = runtime::open_cloexec(listener, loopback.protocol());
  if (!ec) listener.bind(loopback, ec);
  if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(AppError::io(ec));
  return listener;
}

asio::awaitable<Result<std::shared_ptr<ssh::SshChannel>>> open_channel(
    ssh::SshConnectionPtr connection, const std::string& host, std::uint16_t port) {
  auto channel =
      co_await ssh::SshChannel::open_direct_tcpip(connection, host, port, kLoopbackHost, 0);
  if (!channel) {
    const auto* ssh = channel.error().get<AppError::Ssh>();
    co_return fail(AppError::msg(tr("o jump host não conseguiu abrir a conexão até {}:{}: {}", host,
                                    port, ssh ? ssh->text : display_app_error(channel.error()))));
  }
  co_return std::move(*channel);
}

asio::awaitable<std::pair<std::error_code, tcp::socket>> accept_from(tcp::acceptor& listener,
                                                                     const tcp::endpoint& own) {
  for (;;) {
    auto accepted = co_await runtime::accept_cloexec(listener);
    if (accepted.first) co_return accepted;
    std::error_code ec;
    const auto peer = accepted.second.remote_endpoint(ec);
    if (!ec && same_endpoint(peer, own)) co_return accepted;
    refuse(accepted.second);
  }
}

}  // namespace

bool peer_is_own_socket(const tcp::socket& accepted) {
  std::error_code ec;
  const auto local = accepted.local_endpoint(ec);
  if (ec) return false;
  const auto peer = accepted.remote_endpoint(ec);
  if (ec || !peer.address().is_v4() || !local.address().is_v4()) return false;
  // The peer's socket: its own end is our peer, its peer is our end.
  const unsigned long inode = socket_inode(peer, local);
  return inode != 0 && runtime::process_holds_socket(inode);
}

asio::awaitable<Result<UniqueFd>> open_jump_socket(ssh::SshConnectionPtr connection,
                                                   std::string host, std::uint16_t port,
                                                   JumpSocketOptions options) {
  auto channel = co_await open_channel(connection, host, port);
  if (!channel) co_return fail(std::move(channel.error()));
  auto ex = co_await asio::this_coro::executor;
  auto pump_strand = asio::make_strand(ex);
  auto listener = listen_on_loopback(pump_strand);
  if (!listener) co_return fail(std::move(listener.error()));
  std::error_code ec;
  const auto listening = listener->local_endpoint(ec);
  if (ec) co_return fail(AppError::io(ec));
  if (options.before_connect) options.before_connect(listening);

  tcp::socket mine(ex);
  ec = co_await runtime::connect_cloexec(mine, listening);
  if (ec) co_return fail(AppError::io(ec));
  const auto own = mine.local_endpoint(ec);
  if (ec) co_return fail(AppError::io(ec));

  auto accepted = co_await runtime::with_timeout(accept_from(*listener, own), options.accept_limit);
  if (!accepted) co_return fail(AppError::msg(tr("a ponte local do jump host não respondeu")));
  if (accepted->first) co_return fail(AppError::io(accepted->first));
  tcp::socket theirs = std::move(accepted->second);
  // Only the bridge's own socket: another socket of this process is refused as well.
  const auto peer = theirs.remote_endpoint(ec);
  if (ec || !same_endpoint(peer, own) || !peer_is_own_socket(theirs)) {
    co_return fail(AppError::msg(tr("conexão inesperada na ponte local do jump host")));
  }
  theirs.set_option(tcp::no_delay(true), ec);
  mine.set_option(tcp::no_delay(true), ec);

  asio::co_spawn(pump_strand,
                 ssh::relay_socket_channel(std::move(theirs), std::move(*channel), kRelayChunk),
                 asio::detached);
  listener->close(ec);
  UniqueFd fd(mine.release(ec));
  if (ec) co_return fail(AppError::io(ec));
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  co_return fd;
}

// ---- the listening relay -----------------------------------------------------------------

// Everything but `close` runs on `strand`.
struct LoopbackRelay::Core : std::enable_shared_from_this<Core> {
  Core(asio::strand<asio::any_io_executor> s, tcp::acceptor a, ssh::SshConnectionPtr c,
       std::string h, std::uint16_t p)
      : strand(s), acceptor(std::move(a)), connection(std::move(c)), host(std::move(h)), port(p) {}

  // Through the gate every loopback listener takes: a connection of another account is reset
  // on the kernel's answer for its socket, before it takes a place, so a flood of them costs
  // the user's own driver connections nothing.
  asio::awaitable<void> accept_loop(std::shared_ptr<Core> self) {
    runtime::ConnectionGate::Accepted accepted = [self](tcp::socket socket,
                                                        runtime::ConnectionGate::Open open) {
      asio::co_spawn(self->strand, self->carry(self, std::move(socket), std::move(open)),
                     asio::detached);
    };
    auto executor_for = [strand = strand]() { return asio::any_io_executor(strand); };
    co_await gate.accept_loop(acceptor, std::move(executor_for), std::move(accepted));
  }

  asio::awaitable<void> carry(std::shared_ptr<Core> /*keep*/, tcp::socket socket,
                              runtime::ConnectionGate::Open /*counted*/) {
    if (closed) co_return;
    auto channel = co_await open_channel(connection, host, port);
    std::error_code ec;
    if (!channel) {
      socket.close(ec);
      co_return;
    }
    if (closed) {
      socket.close(ec);
      co_await (*channel)->close();
      co_return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto relay = std::make_shared<ssh::SocketChannelRelay>(std::move(socket), std::move(*channel),
                                                           kRelayChunk);
    std::erase_if(relays, [](const auto& r) { return r.expired(); });
    relays.push_back(relay);
    co_await relay->run();
  }

  void stop() {
    if (closed) return;
    closed = true;
    std::error_code ec;
    acceptor.close(ec);
    for (auto& weak : relays)
      if (auto r = weak.lock()) r->stop();
    relays.clear();
  }

  asio::strand<asio::any_io_executor> strand;
  tcp::acceptor acceptor;
  ssh::SshConnectionPtr connection;
  std::string host;
  std::uint16_t port;
  std::uint16_t listening_port = 0;
  bool closed = false;
  runtime::ConnectionGate gate{kRelayGateLimits};
  std::vector<std::weak_ptr<ssh::SocketChannelRelay>> relays;
};

LoopbackRelay::LoopbackRelay(std::shared_ptr<Core> core) : core_(std::move(core)) {}

LoopbackRelay& LoopbackRelay::operator=(LoopbackRelay&& other) noexcept {
  if (this != &other) {
    close();
    core_ = std::move(other.core_);
  }
  return *this;
}

LoopbackRelay::~LoopbackRelay() { close(); }

const std::string& LoopbackRelay::host() const { return kLoopbackHost; }

std::uint16_t LoopbackRelay::port() const { return core_ ? core_->listening_port : 0; }

void LoopbackRelay::close() {
  if (!core_) return;
  asio::dispatch(core_->strand, [core = core_] { core->stop(); });
  core_.reset();
}

asio::awaitable<Result<LoopbackRelay>> open_loopback_relay(ssh::SshConnectionPtr connection,
                                                           std::string host, std::uint16_t port) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto listener = listen_on_loopback(strand);
  if (!listener) co_return fail(std::move(listener.error()));
  std::error_code ec;
  const auto listening = listener->local_endpoint(ec);
  if (ec) co_return fail(AppError::io(ec));
  auto core = std::make_shared<LoopbackRelay::Core>(strand, std::move(*listener),
                                                    std::move(connection), std::move(host), port);
  core->listening_port = listening.port();
  asio::co_spawn(strand, core->accept_loop(core), asio::detached);
  co_return LoopbackRelay(std::move(core));
}

}  // namespace pallwyn::connect
