#pragma once
// The task of one running tunnel (internal to tunnels/): accepting and forwarding, watching the
// connection, reconnecting, withdrawing a remote forward at the end.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "records/open_args.hpp"
#include "runtime/cancellation.hpp"
#include "ssh/connection.hpp"
#include "tunnels/tunnels.hpp"

namespace pallwyn::tunnels {

struct TaskSetup {
  AppHandle app;
  records::Tunnel tunnel;
  std::optional<asio::ip::tcp::acceptor> listener;  // local and dynamic
  std::optional<ssh::ForwardTarget> destination;    // local and remote
  std::optional<std::uint32_t> remote_port;         // remote: the server-side port
  std::optional<std::string> session_id;
  std::optional<ReconnectData> reconnect;
  runtime::CancellationToken stop;
  std::shared_ptr<ActiveTunnel> entry;  // its registry entry, to end exactly this tunnel
  ssh::SshConnectionPtr connection;
  TunnelOptions options;
};

void spawn_tunnel_task(TaskSetup setup);

// Asks the server to listen and records where its connections go; the server-side port.
asio::awaitable<Result<std::uint32_t>> start_remote_forward(AppHandle app,
                                                            ssh::SshConnectionPtr connection,
                                                            std::string bind_host,
                                                            std::uint16_t bind_port,
                                                            ssh::ForwardTarget destination);

// Forgets the port and, while the session is up, withdraws it from the server (a refusal is
// ignored).
asio::awaitable<void> withdraw_remote_forward(ssh::SshConnectionPtr connection,
                                              std::string bind_host, std::uint32_t port);

}  // namespace pallwyn::tunnels
