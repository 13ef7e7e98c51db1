#pragma once
// Telnet terminals: a TCP connection run as a terminal session by one task on the runtime.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "app/app.hpp"
#include "app/channel.hpp"
#include "lib/error.hpp"

namespace pallwyn::telnet {

struct TelnetTarget {
  std::string host;  // trimmed here
  std::uint16_t port = 23;
  std::uint32_t connect_timeout_secs = 15;  // 0 counts as 1
};

// Resolves (on the blocking pool) and tries each address in turn, all within `limit`. The
// socket is bound to `executor`. Errors are the user's texts.
asio::awaitable<Result<asio::ip::tcp::socket>> connect_with_timeout(
    const AppHandle& app, asio::any_io_executor executor, const std::string& host,
    std::uint16_t port, std::chrono::steady_clock::duration limit);

// Connects, registers the session under `session_id` and starts its task; returns once the
// connection is made. The task answers the server's negotiation, forwards output to
// `on_event` and sends the session's input.
asio::awaitable<VoidResult> open_telnet(AppHandle app, std::string session_id, TelnetTarget target,
                                        std::uint32_t cols, std::uint32_t rows,
                                        ChannelPtr on_event);

}  // namespace pallwyn::telnet
