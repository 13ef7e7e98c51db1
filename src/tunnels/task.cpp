#include "tunnels/task.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <functional>
#include <mutex>

#include "app/state.hpp"
#include "connect/chain.hpp"
#include "i18n/translate.hpp"
#include "runtime/cloexec_socket.hpp"
#include "runtime/semaphore.hpp"
#include "ssh/channel.hpp"
#include "ssh/forward.hpp"
#include "ssh/relay.hpp"
#include "tunnels/socks5.hpp"

namespace pallwyn::tunnels {
namespace {

using asio::ip::tcp;
using Strand = asio::strand<asio::any_io_executor>;

constexpr std::size_t kRelayChunk = 64 * 1024;

// One accepted connection of a local or dynamic tunnel. Its socket lives on its own strand;
// the stop callback reaches it there.
class ForwardedConnection : public std::enable_shared_from_this<ForwardedConnection> {
 public:
  // `refused` hears a refused channel (the connection still up) with the text and the target;
  // `opened` hears a dynamic tunnel's channel that opened.
  // `opens` bounds the listener's channel opens in flight; `open_limit` is the time from the
  // accept to an open channel.
  ForwardedConnection(tcp::socket socket, ssh::SshConnectionPtr connection,
                      std::optional<ssh::ForwardTarget> fixed, runtime::CancellationToken token,
                      std::function<void(std::string, std::string)> refused,
                      std::function<void()> opened, std::shared_ptr<runtime::Semaphore> opens,
                      Duration open_limit)
      : socket_(std::move(socket)),
        connection_(std::move(connection)),
        fixed_(std::move(fixed)),
        token_(std::move(token)),
        refused_(std::move(refused)),
        opened_(std::move(opened)),
        opens_(std::move(opens)),
        deadline_(socket_.get_executor(), open_limit) {}

  asio::awaitable<void> run() {
    auto self = shared_from_this();
    auto strand = socket_.get_executor();
    auto registration =
        token_.on_cancel([self, strand] { asio::post(strand, [self] { self->cut(); }); });
    if (token_.is_cancelled()) co_return;
    deadline_.async_wait([weak = weak_from_this()](std::error_code ec) {
      if (ec) return;
      if (auto alive = weak.lock(); alive && !alive->relay_) alive->cut();
    });

    std::error_code ec;
    const auto peer = socket_.remote_endpoint(ec);
    const std::string originator = ec ? std::string("127.0.0.1") : peer.address().to_string();
    const std::uint16_t originator_port = ec ? 0 : peer.port();

    ssh::ForwardTarget target;
    if (fixed_) {
      target = *fixed_;
    } else {
      auto negotiated = co_await socks5_negotiate(socket_);
      if (!negotiated || cut_) co_return;
      target = {std::move(negotiated->host), negotiated->port};
    }
    // In arrival order behind the listener's other opens; one whose client left meanwhile (a
    // flood that ended) gives its turn up at once.
    permit_ = co_await opens_->acquire();
    if (cut_ || client_left()) {
      permit_.release();
      co_return;
    }
    auto channel = co_await ssh::SshChannel::open_direct_tcpip(
        connection_, target.host, target.port, originator, originator_port);
    permit_.release();
    if (cut_) {
      if (channel) co_await (*channel)->close();
      co_return;
    }
    if (!channel) {
      if (!fixed_) (void)co_await socks5_reply(socket_, kSocksHostUnreachable);
      socket_.close(ec);
      if (refused_ && !ssh::ssh_connection_closed(connection_))
        refused_(display_app_error(channel.error()),
                 target.host + ":" + std::to_string(target.port));
      co_return;
    }
    if (!fixed_ && opened_) opened_();
    if (!fixed_) {
      if (!co_await socks5_reply(socket_, kSocksSucceeded) || cut_) {
        co_await (*channel)->close();
        co_return;
      }
    }
    relay_ = std::make_shared<ssh::SocketChannelRelay>(std::move(socket_), std::move(*channel),
                                                       kRelayChunk);
    deadline_.cancel();
    co_await relay_->run();
  }

 private:
  // The client closed its end: nothing to open a channel for.
  bool client_left() {
    char byte = 0;
    const auto n = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  void cut() {
    if (cut_) return;
    cut_ = true;
    // An open the server has not answered gives its turn up now; its late answer is closed.
    permit_.release();
    if (relay_) {
      relay_->stop();
    } else {
      std::error_code ec;
      socket_.shutdown(tcp::socket::shutdown_both, ec);
      socket_.close(ec);
    }
  }

  tcp::socket socket_;
  ssh::SshConnectionPtr connection_;
  std::optional<ssh::ForwardTarget> fixed_;  // none: SOCKS5 decides
  runtime::CancellationToken token_;
  std::function<void(std::string, std::string)> refused_;
  std::function<void()> opened_;
  std::shared_ptr<runtime::Semaphore> opens_;
  runtime::Semaphore::Permit permit_;
  asio::steady_timer deadline_;
  std::shared_ptr<ssh::SocketChannelRelay> relay_;
  bool cut_ = false;
};

// A connection the server reports on a remote forward: connect to the destination from here.
asio::awaitable<void> relay_forwarded_connection(ssh::ForwardTarget target,
                                                 std::shared_ptr<ssh::SshChannel> channel) {
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  std::error_code ec;
  auto endpoints = co_await resolver.async_resolve(target.host, std::to_string(target.port),
                                                   asio::redirect_error(asio::use_awaitable, ec));
  tcp::socket socket(ex);
  if (!ec) {
    ec = co_await runtime::connect_cloexec_any(socket, endpoints);
  }
  if (ec) {
    co_await channel->close();
    co_return;
  }
  co_await ssh::relay_socket_channel(std::move(socket), std::move(channel), kRelayChunk);
}

class TunnelTask : public std::enable_shared_from_this<TunnelTask> {
 public:
  TunnelTask(TaskSetup setup, Strand strand)
      : s_(std::move(setup)),
        strand_(strand),
        timer_(strand),
        resume_(strand),
        opens_(std::make_shared<runtime::Semaphore>(
            std::max<std::size_t>(1, s_.options.max_pending_opens))) {
    if (!s_.options.dial) {
      s_.options.dial = [](AppHandle a, records::ConnectionNode n,
                           std::optional<records::Secret> sec) {
        return connect::connect_ssh_chain(std::move(a), std::move(n), std::move(sec), 0);
      };
    }
  }

  asio::awaitable<void> run() {
    auto self = shared_from_this();
    auto registration =
        s_.stop.on_cancel([self] { asio::post(self->strand_, [self] { self->on_stop(); }); });
    if (s_.stop.is_cancelled()) on_stop();
    if (s_.listener && !stopped_) asio::co_spawn(strand_, accept_loop(self), asio::detached);
    co_await watch();
    co_await exit();
  }

 private:
  void on_stop() {
    if (stopped_) return;
    stopped_ = true;
    timer_.cancel();
    resume_.cancel();
    if (s_.listener) {
      std::error_code ec;
      s_.listener->close(ec);
    }
  }

  // Waits on the timer; false when the tunnel stopped meanwhile.
  asio::awaitable<bool> sleep(Duration d) {
    if (stopped_) co_return false;
    timer_.expires_after(d);
    std::error_code ec;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return !stopped_;
  }

  asio::awaitable<void> watch() {
    // The first tick fires at once.
    Duration next = Duration::zero();
    for (;;) {
      if (!co_await sleep(next)) co_return;
      next = s_.options.watch_period;
      if (!ssh::ssh_connection_closed(s_.connection)) continue;
      if (!s_.reconnect) {
        if (unregister_tunnel(*s_.app->state, s_.tunnel.id)) {
          emit_tunnel_status(s_.app, s_.tunnel.id, "error",
                             std::string(translate("conexão SSH encerrada")), s_.session_id);
        }
        co_return;
      }
      if (!co_await reconnect()) co_return;
    }
  }

  // One dial raced against the stop; a connection that arrives after the stop is dropped.
  asio::awaitable<std::optional<Result<ssh::SshConnectionPtr>>> dial_once() {
    auto self = shared_from_this();
    auto slot = std::make_shared<std::optional<Result<ssh::SshConnectionPtr>>>();
    auto op = s_.options.dial(s_.app, s_.reconnect->connection, s_.reconnect->secret);
    asio::co_spawn(s_.app->runtime->executor(), std::move(op),
                   [self, slot](std::exception_ptr e, Result<ssh::SshConnectionPtr> r) {
                     asio::post(self->strand_, [self, slot, e, r = std::move(r)]() mutable {
                       if (e) r = fail(AppError::msg("internal error"));
                       if (self->stopped_) {
                         if (r) ssh::disconnect_in_background(*r);
                         return;
                       }
                       *slot = std::move(r);
                       self->timer_.cancel();
                     });
                   });
    while (!slot->has_value() && !stopped_) {
      timer_.expires_at(std::chrono::steady_clock::time_point::max());
      std::error_code ec;
      co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (stopped_) co_return std::nullopt;
    co_return std::move(*slot);
  }

  // False: the task ends.
  asio::awaitable<bool> reconnect() {
    auto self = shared_from_this();
    reconnecting_ = true;
    ReconnectSteps<ssh::SshConnectionPtr> steps{
        .announce =
            [self](const std::string& progress) {
              emit_tunnel_status(self->s_.app, self->s_.tunnel.id, "reconnecting", progress,
                                 std::nullopt);
            },
        .sleep = [self](Duration d) { return self->sleep(d); },
        .dial = [self]() { return self->dial_once(); },
    };
    auto outcome = co_await reconnect_with_backoff(std::move(steps), s_.options.delays);
    reconnecting_ = false;
    if (outcome.final) {
      if (unregister_tunnel(*s_.app->state, s_.tunnel.id)) {
        emit_tunnel_status(s_.app, s_.tunnel.id, "error",
                           tr("não foi possível reconectar: {}", *outcome.final), std::nullopt);
      }
      co_return false;
    }
    if (!outcome.connection) co_return false;  // stopped
    auto fresh = std::move(*outcome.connection);

    bool kept = false;
    s_.app->state->tunnels.update(s_.tunnel.id, [&](std::shared_ptr<ActiveTunnel>& entry) {
      if (s_.stop.is_cancelled()) return;
      entry->owner = OwnConnection{fresh};
      kept = true;
    });
    if (!kept) {
      ssh::disconnect_in_background(std::move(fresh));
      co_return false;
    }
    if (s_.tunnel.kind == records::TunnelKind::Remote) {
      // The old connection is gone, and its forward with it.
      s_.remote_port.reset();
      auto port = co_await start_remote_forward(s_.app, fresh, s_.tunnel.bind_host,
                                                s_.tunnel.bind_port, *s_.destination);
      if (!port) {
        if (unregister_tunnel(*s_.app->state, s_.tunnel.id)) {
          emit_tunnel_status(s_.app, s_.tunnel.id, "error", display_app_error(port.error()),
                             std::nullopt);
        }
        ssh::disconnect_in_background(std::move(fresh));
        co_return false;
      }
      s_.remote_port = *port;
    }
    s_.connection = std::move(fresh);
    resume_.cancel();
    emit_tunnel_status(s_.app, s_.tunnel.id, "active", std::nullopt, std::nullopt);
    co_return true;
  }

  static asio::awaitable<void> accept_loop(std::shared_ptr<TunnelTask> self) {
    while (!self->stopped_ && self->s_.listener && self->s_.listener->is_open()) {
      std::error_code ec;
      // The connection's socket lives on the session's strand: every chunk the relay moves is
      // then a call into libssh in place, not a hop to another thread and back. (After a
      // reconnection meanwhile it is the old session's strand: still correct, only slower.)
      const Strand conn_strand = self->s_.connection->core()->strand();
      auto accepted = co_await runtime::accept_cloexec(*self->s_.listener, conn_strand);
      ec = accepted.first;
      tcp::socket socket = std::move(accepted.second);
      if (self->stopped_) co_return;
      if (ec) {
        if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return;
        continue;  // a failed accept is not the tunnel's end
      }
      // During a reconnection the client waits for the new connection.
      while (self->reconnecting_ && !self->stopped_) {
        self->resume_.expires_at(std::chrono::steady_clock::time_point::max());
        co_await self->resume_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      if (self->stopped_) co_return;
      const bool local = self->s_.tunnel.kind == records::TunnelKind::Local;
      auto forwarded = std::make_shared<ForwardedConnection>(
          std::move(socket), self->s_.connection, local ? self->s_.destination : std::nullopt,
          self->s_.stop.child(),
          [self, local](std::string text, std::string target) {
            asio::post(self->strand_,
                       [self, local, text = std::move(text), target = std::move(target)] {
                         if (local)
                           self->refused(text);
                         else
                           self->socks_refused(text, target);
                       });
          },
          [self] { asio::post(self->strand_, [self] { self->socks_opened(); }); }, self->opens_,
          self->s_.options.open_limit);
      asio::co_spawn(
          conn_strand, [forwarded]() { return forwarded->run(); }, asio::detached);
    }
  }

  // The server refused the channel of a local tunnel: the tunnel has failed, with its reason.
  void refused(const std::string& text) {
    if (stopped_ || !s_.entry) return;
    if (!s_.app->state->tunnels.take_if(s_.tunnel.id, s_.entry)) return;
    on_stop();                // at once: the watch must not take the closing connection for a drop
    s_.entry->stop.cancel();  // and the connections already open end too
    if (auto* own = std::get_if<OwnConnection>(&s_.entry->owner))
      ssh::disconnect_in_background(own->connection);
    emit_tunnel_status(s_.app, s_.tunnel.id, "error", text, s_.session_id);
  }

  // A SOCKS refusal concerns one destination (PermitOpen allows others), so the tunnel stays;
  // but it is said, once per reason, so a server that forbids every forward is not shown as
  // a working tunnel while its clients get "host unreachable".
  void socks_refused(const std::string& text, const std::string& target) {
    if (stopped_ || text == last_refusal_) return;
    last_refusal_ = text;
    emit_tunnel_status(
        s_.app, s_.tunnel.id, "active",
        tr("{}; os clientes SOCKS recebem \"host inalcançável\" (destino {})", text, target),
        s_.session_id);
  }
  void socks_opened() {
    if (stopped_ || last_refusal_.empty()) return;
    last_refusal_.clear();
    emit_tunnel_status(s_.app, s_.tunnel.id, "active", std::nullopt, s_.session_id);
  }

  asio::awaitable<void> exit() {
    on_stop();
    if (s_.remote_port) {
      co_await withdraw_remote_forward(s_.connection, s_.tunnel.bind_host, *s_.remote_port);
      s_.remote_port.reset();
    }
    s_.listener.reset();
    s_.connection.reset();
  }

  TaskSetup s_;
  Strand strand_;
  asio::steady_timer timer_;
  asio::steady_timer resume_;
  std::shared_ptr<runtime::Semaphore> opens_;  // the listener's channel opens in flight
  bool stopped_ = false;
  std::string last_refusal_;  // the dynamic tunnel's refusal last said; empty: none
  bool reconnecting_ = false;
};

}  // namespace

asio::awaitable<Result<std::uint32_t>> start_remote_forward(AppHandle app,
                                                            ssh::SshConnectionPtr connection,
                                                            std::string bind_host,
                                                            std::uint16_t bind_port,
                                                            ssh::ForwardTarget destination) {
  auto port = co_await ssh::request_remote_forward(connection, bind_host, bind_port);
  if (!port) {
    const auto* e = port.error().get<AppError::Ssh>();
    co_return fail(
        AppError::msg(tr("o servidor não aceitou escutar em {}:{} (túnel remoto): {}", bind_host,
                         bind_port, e ? e->text : display_app_error(port.error()))));
  }
  {
    auto& forwards = connection->remote_forwards();
    std::lock_guard lock(forwards.mutex);
    forwards.entries[*port] = std::move(destination);
  }
  auto ex = app->runtime->executor();
  ssh::serve_forwarded_channels(
      connection, [ex](std::shared_ptr<ssh::SshChannel> channel, ssh::ForwardTarget target) {
        asio::co_spawn(asio::make_strand(ex),
                       relay_forwarded_connection(std::move(target), std::move(channel)),
                       asio::detached);
      });
  co_return *port;
}

asio::awaitable<void> withdraw_remote_forward(ssh::SshConnectionPtr connection,
                                              std::string bind_host, std::uint32_t port) {
  if (!connection) co_return;
  {
    auto& forwards = connection->remote_forwards();
    std::lock_guard lock(forwards.mutex);
    forwards.entries.erase(port);
  }
  if (!ssh::ssh_connection_closed(connection)) {
    (void)co_await ssh::cancel_remote_forward(connection, std::move(bind_host), port);
  }
}

void spawn_tunnel_task(TaskSetup setup) {
  auto strand = asio::make_strand(setup.app->runtime->executor());
  auto task = std::make_shared<TunnelTask>(std::move(setup), strand);
  asio::co_spawn(
      strand, [task]() { return task->run(); }, asio::detached);
}

}  // namespace pallwyn::tunnels
