#pragma once
// The jump host of a desktop or database session: the SSH connection to the jump host named in
// its opening arguments, and the route over it (each connect one `open_jump_socket`).
#include <asio/awaitable.hpp>

#include "app/app.hpp"
#include "connect/route.hpp"
#include "lib/error.hpp"
#include "records/connection.hpp"
#include "ssh/connection.hpp"

namespace pallwyn::connect {

// Connects the jump host's chain (its own jump hosts included, counted from this record on).
// Failure: "jump host {}: {}" with the jump host's host name (empty without an SSH part) and
// the inner error's text.
asio::awaitable<Result<ssh::SshConnectionPtr>> open_jump_session(AppHandle app, records::Jump jump);

// The route over an open connection: each `open` is one direct-tcpip channel handed over as a
// connected loopback socket; `disconnect_in_background` closes the connection.
JumpRoute jump_route(const AppHandle& app, ssh::SshConnectionPtr connection);

// `open_jump_session`, then `jump_route`; the error unchanged. The opener the window's commands
// give the desktop sessions.
asio::awaitable<Result<JumpRoute>> open_jump_route(AppHandle app, const records::Jump& jump);

}  // namespace pallwyn::connect
