#pragma once
// The TCP port check: one connect per requested port, at most 100 at once, each result sent on
// the page's channel as it ends and the whole list returned in request order. Checks and scans
// register a cancel token in AppState.scan_cancels under the page's scan id.
#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "app/state.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::tools {

inline constexpr std::size_t kMaxCheckPorts = 1024;
inline constexpr std::size_t kCheckPermits = 100;

struct PortProbeResult {
  std::uint16_t port = 0;
  std::string status;  // "open", "closed", "timeout", "error"
  std::optional<std::uint32_t> ms;
  std::optional<std::string> error;
};
Json to_json(const PortProbeResult& r);

// Opens and closes one TCP connection; never fails.
asio::awaitable<PortProbeResult> tcp_port_probe(asio::ip::address addr, std::uint16_t port,
                                                std::chrono::milliseconds timeout);

using PortProbe = std::function<asio::awaitable<PortProbeResult>(asio::ip::address, std::uint16_t,
                                                                 std::chrono::milliseconds)>;

struct PortCheckRequest {
  std::string scan_id;
  std::string host;
  std::vector<std::uint16_t> ports;
  std::uint32_t timeout_ms = 0;
  ChannelPtr on_result;
};

// The results as a JSON array; a cancel gives the finished ones. `probe` is the real probe
// unless a test counts or stalls it.
asio::awaitable<Result<Json>> port_check(AppState& state, asio::thread_pool::executor_type blocking,
                                         PortCheckRequest request,
                                         PortProbe probe = tcp_port_probe);

// Cancels the check or scan under `scan_id`; an unknown id does nothing.
void cancel_scan(AppState& state, const std::string& scan_id);

}  // namespace pallwyn::tools
