#pragma once
// SSH tunnels: the registry of running tunnels in AppState, their start and stop, and the
// "tunnel://status" event that reports every change to the page.
//
// A tunnel runs either on an SSH terminal's connection (owner: the terminal's session id; it
// ends with the terminal and is never reconnected) or on a connection of its own made by
// `tunnel_start` (it keeps the record and secret and reconnects when the connection drops).
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"
#include "records/connection.hpp"
#include "records/open_args.hpp"
#include "runtime/cancellation.hpp"
#include "ssh/connection.hpp"
#include "tunnels/backoff.hpp"

namespace pallwyn {

namespace tunnels {

struct SessionOwner {
  std::string session_id;
};
struct OwnConnection {
  ssh::SshConnectionPtr connection;
};
using TunnelOwner = std::variant<SessionOwner, OwnConnection>;

// What a tunnel started by `tunnel_start` reconnects with.
struct ReconnectData {
  records::ConnectionNode connection;
  std::optional<records::Secret> secret;
};

using Dialer = std::function<asio::awaitable<Result<ssh::SshConnectionPtr>>(
    AppHandle, records::ConnectionNode, std::optional<records::Secret>)>;

// Timings and the way to connect; tests shorten the one and replace the other.
struct TunnelOptions {
  // Not an aggregate: GCC 12 frees the delays twice when an aggregate temporary whose member
  // initializer allocates is an argument inside a co_await (as the `= {}` default is).
  TunnelOptions() : delays(kReconnectDelays.begin(), kReconnectDelays.end()) {}

  Duration watch_period = std::chrono::seconds(5);
  std::vector<Duration> delays;
  Dialer dial;  // empty: connect_ssh_chain
  // A local or dynamic tunnel's listener takes any account's connection, as ssh -L does; at
  // most this many of them ask the server for their channel at once (the rest wait their turn,
  // in arrival order), and one whose channel has not opened within `open_limit` of its accept
  // (its SOCKS request included) is closed. So a flood of connections neither piles channel
  // opens on the session nor keeps the user's next connection waiting once it ends.
  std::size_t max_pending_opens = 32;
  Duration open_limit = std::chrono::seconds(10);
};

inline constexpr std::string_view kTunnelStatusEvent = "tunnel://status";

}  // namespace tunnels

// The registry entry (AppState::tunnels, keyed by tunnel id).
struct ActiveTunnel {
  tunnels::TunnelOwner owner;
  runtime::CancellationToken stop;
};

namespace tunnels {

// Validates, binds the listener (local, dynamic) or asks for the remote forward, registers
// the tunnel, reports "active" and spawns its task. Never closes `connection`.
asio::awaitable<VoidResult> start_tunnel(AppHandle app, records::Tunnel tunnel, TunnelOwner owner,
                                         std::optional<ReconnectData> reconnect,
                                         ssh::SshConnectionPtr connection,
                                         TunnelOptions options = {});

// True when a running tunnel was found, stopped and reported "stopped".
bool stop_tunnel(const AppHandle& app, std::string_view tunnel_id);

// Stops every tunnel owned by this terminal.
void stop_session_tunnels(const AppHandle& app, std::string_view session_id);

// Starts the tunnels passed with an SSH terminal on its connection; a failure is reported as
// an "error" event with the terminal's session id, and the others still start.
asio::awaitable<void> start_session_tunnels(AppHandle app, std::string session_id,
                                            std::vector<records::Tunnel> list,
                                            ssh::SshConnectionPtr connection);

std::shared_ptr<ActiveTunnel> unregister_tunnel(AppState& state, std::string_view tunnel_id);

void emit_tunnel_status(const AppHandle& app, std::string_view tunnel_id, std::string_view status,
                        std::optional<std::string> error, std::optional<std::string> session_id);

Result<std::pair<std::string, std::uint16_t>> validate_tunnel(
    const std::optional<std::string>& dest_host, std::optional<std::uint16_t> dest_port);

// [{"tunnelId", "sessionId" (null for a connection of its own)}].
Json list_active_tunnels(AppState& state);

// The command: connects `connection` (which must be the tunnel's), then starts the tunnel on
// it; a failed start disconnects again.
asio::awaitable<VoidResult> tunnel_start(AppHandle app, records::Tunnel tunnel,
                                         records::ConnectionNode connection,
                                         std::optional<records::Secret> secret,
                                         TunnelOptions options = {});

}  // namespace tunnels
}  // namespace pallwyn
