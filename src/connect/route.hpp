#pragma once
// How a session reaches its server: straight over TCP, or through its jump host, within one
// connect time-out. `JumpRoute` is what a session through a jump host carries; the jump host
// opener (`connect/jump.hpp`) makes it, and tests hand in their own.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "connect/tcp.hpp"
#include "lib/error.hpp"
#include "lib/unique_fd.hpp"
#include "records/connection.hpp"

namespace pallwyn::connect {

struct JumpRoute {
  asio::any_io_executor executor;  // the shared runtime, where `open` runs
  // A connected stream to host:port through the jump host. The caller limits it by its connect
  // time-out; its error is the failure shown.
  std::function<asio::awaitable<Result<UniqueFd>>(std::string host, std::uint16_t port)> open;
  // Closes the jump host's SSH connection without waiting; run once the session has ended.
  std::function<void()> disconnect_in_background;
};

// Opens a session's jump chain; its error fails the session's opening unchanged.
using JumpRouteOpener =
    std::function<asio::awaitable<Result<JumpRoute>>(AppHandle app, const records::Jump& jump)>;

// Blocking (a session thread or the blocking pool): `connect_tcp`, or `jump->open` when a
// route is given, either within `limit`. Through the jump host the failures are the time-out
// text, "não foi possível conectar em {}:{}: {}" with ECANCELED when `cancel_fd` turns
// readable, or the route's own error. The stream is blocking, Nagle off.
Result<TcpStream> connect_route(const std::string& host, std::uint16_t port,
                                std::chrono::milliseconds limit, const JumpRoute* jump,
                                int cancel_fd = -1);

}  // namespace pallwyn::connect
