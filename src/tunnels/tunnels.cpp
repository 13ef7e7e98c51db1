#include "tunnels/tunnels.hpp"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "app/state.hpp"
#include "connect/chain.hpp"
#include "i18n/translate.hpp"
#include "runtime/cloexec_socket.hpp"
#include "tunnels/task.hpp"

namespace pallwyn::tunnels {
namespace {

using asio::ip::tcp;

std::optional<std::string> owner_session(const TunnelOwner& owner) {
  if (const auto* s = std::get_if<SessionOwner>(&owner)) return s->session_id;
  return std::nullopt;
}

std::string duplicate_message(const records::Tunnel& tunnel) {
  return tr("o túnel \"{}\" já está ativo", tunnel.name);
}

bool registered(AppState& state, const std::string& id) { return state.tunnels.contains(id); }

// The first resolved address that binds.
asio::awaitable<Result<tcp::acceptor>> bind_listener(AppHandle app, const records::Tunnel& t) {
  auto ex = app->runtime->executor();
  tcp::resolver resolver(ex);
  std::error_code ec;
  auto results =
      co_await resolver.async_resolve(t.bind_host, std::to_string(t.bind_port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service,
                                      asio::redirect_error(asio::use_awaitable, ec));
  std::string last = ec ? ec.message() : std::string();
  if (!ec) {
    for (const auto& entry : results) {
      tcp::acceptor acceptor(ex);
      std::error_code e = runtime::open_cloexec(acceptor, entry.endpoint().protocol());
      if (!e) acceptor.set_option(tcp::acceptor::reuse_address(true), e);
      if (!e) acceptor.bind(entry.endpoint(), e);
      if (!e) acceptor.listen(asio::socket_base::max_listen_connections, e);
      if (!e) co_return std::move(acceptor);
      last = e.message();
    }
  }
  co_return fail(
      AppError::msg(tr("não foi possível escutar em {}:{}: {}", t.bind_host, t.bind_port, last)));
}

}  // namespace

Result<std::pair<std::string, std::uint16_t>> validate_tunnel(
    const std::optional<std::string>& dest_host, std::optional<std::uint16_t> dest_port) {
  if (!dest_host || dest_host->empty()) return fail(AppError::msg(tr("destino não informado")));
  if (!dest_port) return fail(AppError::msg(tr("porta de destino não informada")));
  return std::pair{*dest_host, *dest_port};
}

void emit_tunnel_status(const AppHandle& app, std::string_view tunnel_id, std::string_view status,
                        std::optional<std::string> error, std::optional<std::string> session_id) {
  if (!app->shell) return;
  Json payload = Json::object();
  payload["tunnelId"] = std::string(tunnel_id);
  payload["status"] = std::string(status);
  payload["error"] = error ? Json(*error) : Json(nullptr);
  payload["sessionId"] = session_id ? Json(*session_id) : Json(nullptr);
  app->shell->emit(kTunnelStatusEvent, std::move(payload));
}

std::shared_ptr<ActiveTunnel> unregister_tunnel(AppState& state, std::string_view tunnel_id) {
  return state.tunnels.take(std::string(tunnel_id)).value_or(nullptr);
}

Json list_active_tunnels(AppState& state) {
  Json out = Json::array();
  state.tunnels.visit([&out](const std::string& id, const std::shared_ptr<ActiveTunnel>& entry) {
    const auto session = owner_session(entry->owner);
    out.push_back(Json{{"tunnelId", id}, {"sessionId", session ? Json(*session) : Json(nullptr)}});
  });
  return out;
}

asio::awaitable<VoidResult> start_tunnel(AppHandle app, records::Tunnel tunnel, TunnelOwner owner,
                                         std::optional<ReconnectData> reconnect,
                                         ssh::SshConnectionPtr connection, TunnelOptions options) {
  auto& state = *app->state;
  if (registered(state, tunnel.id)) co_return fail(AppError::msg(duplicate_message(tunnel)));

  TaskSetup setup;
  setup.app = app;
  setup.tunnel = tunnel;
  if (tunnel.kind != records::TunnelKind::Dynamic) {
    auto dest = validate_tunnel(tunnel.dest_host, tunnel.dest_port);
    if (!dest) co_return fail(dest.error());
    setup.destination = ssh::ForwardTarget{dest->first, dest->second};
  }
  if (tunnel.kind != records::TunnelKind::Remote) {
    auto listener = co_await bind_listener(app, tunnel);
    if (!listener) co_return fail(listener.error());
    setup.listener.emplace(std::move(*listener));
  } else {
    auto port = co_await start_remote_forward(app, connection, tunnel.bind_host, tunnel.bind_port,
                                              *setup.destination);
    if (!port) co_return fail(port.error());
    setup.remote_port = *port;
  }

  runtime::CancellationToken stop;
  const auto session = owner_session(owner);
  // Another start of the same id may have got here first while we were binding or asking the
  // server: checked again by the insert itself, the loser undoes its work.
  auto entry = std::make_shared<ActiveTunnel>(ActiveTunnel{std::move(owner), stop});
  const bool lost = !state.tunnels.try_insert(tunnel.id, entry);
  if (lost) {
    if (setup.remote_port) {
      co_await withdraw_remote_forward(connection, tunnel.bind_host, *setup.remote_port);
    }
    co_return fail(AppError::msg(duplicate_message(tunnel)));
  }
  emit_tunnel_status(app, tunnel.id, "active", std::nullopt, session);

  setup.session_id = session;
  setup.reconnect = std::move(reconnect);
  setup.stop = stop;
  setup.entry = std::move(entry);
  setup.connection = std::move(connection);
  setup.options = std::move(options);
  spawn_tunnel_task(std::move(setup));
  co_return VoidResult{};
}

bool stop_tunnel(const AppHandle& app, std::string_view tunnel_id) {
  auto entry = unregister_tunnel(*app->state, tunnel_id);
  if (!entry) return false;
  entry->stop.cancel();
  if (auto* own = std::get_if<OwnConnection>(&entry->owner)) {
    ssh::disconnect_in_background(own->connection);
  }
  emit_tunnel_status(app, tunnel_id, "stopped", std::nullopt, owner_session(entry->owner));
  return true;
}

void stop_session_tunnels(const AppHandle& app, std::string_view session_id) {
  std::vector<std::string> ids;
  app->state->tunnels.visit([&](const std::string& id, const std::shared_ptr<ActiveTunnel>& entry) {
    const auto* s = std::get_if<SessionOwner>(&entry->owner);
    if (s && s->session_id == session_id) ids.push_back(id);
  });
  for (const auto& id : ids) stop_tunnel(app, id);
}

asio::awaitable<void> start_session_tunnels(AppHandle app, std::string session_id,
                                            std::vector<records::Tunnel> list,
                                            ssh::SshConnectionPtr connection) {
  for (auto& tunnel : list) {
    const std::string id = tunnel.id;
    // Named, not temporaries: GCC 12 destroys temporaries of a co_await in a loop twice.
    TunnelOwner owner = SessionOwner{session_id};
    std::optional<ReconnectData> none;
    auto start =
        start_tunnel(app, std::move(tunnel), std::move(owner), std::move(none), connection);
    auto started = co_await std::move(start);
    if (!started) {
      emit_tunnel_status(app, id, "error", display_app_error(started.error()), session_id);
    }
  }
}

asio::awaitable<VoidResult> tunnel_start(AppHandle app, records::Tunnel tunnel,
                                         records::ConnectionNode connection,
                                         std::optional<records::Secret> secret,
                                         TunnelOptions options) {
  if (connection.id != tunnel.ssh_connection_id) {
    co_return fail(AppError::msg(tr("a conexão informada não corresponde ao túnel")));
  }
  if (!options.dial) {
    options.dial = [](AppHandle a, records::ConnectionNode n, std::optional<records::Secret> s) {
      return connect::connect_ssh_chain(std::move(a), std::move(n), std::move(s), 0);
    };
  }
  auto conn = co_await options.dial(app, connection, secret);
  if (!conn) co_return fail(conn.error());
  ReconnectData reconnect{std::move(connection), std::move(secret)};
  TunnelOwner owner = OwnConnection{*conn};
  auto start = start_tunnel(app, std::move(tunnel), std::move(owner), std::move(reconnect), *conn,
                            std::move(options));
  auto started = co_await std::move(start);
  if (!started) {
    co_await ssh::ssh_disconnect(*conn);
    co_return fail(started.error());
  }
  co_return VoidResult{};
}

}  // namespace pallwyn::tunnels
