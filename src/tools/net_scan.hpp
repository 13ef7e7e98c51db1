#pragma once
// The private network scan: one echo per address (at most 32 hosts at once), then a TCP probe
// of each given port, each host's result sent as it ends and the list returned in request
// order. Any address outside the private ranges refuses the whole scan before anything is sent.
#include <asio/awaitable.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/thread_pool.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "app/state.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"
#include "tools/ping.hpp"
#include "tools/port_check.hpp"

namespace pallwyn::tools {

inline constexpr std::size_t kMaxScanAddresses = 1024;
inline constexpr std::size_t kMaxScanPorts = 16;
inline constexpr std::size_t kScanPermits = 32;

struct NetScanHostResult {
  std::string ip;
  bool alive = false;
  std::optional<std::uint32_t> ms;
  std::vector<std::uint16_t> open_ports;  // ascending
};
Json to_json(const NetScanHostResult& r);

// The checked address list, or the first refusal (sizes, then each entry in order).
Result<std::vector<asio::ip::address_v4>> validate_scan(const std::vector<std::string>& ips,
                                                        std::size_t port_count);

struct NetScanRequest {
  std::string scan_id;
  std::vector<std::string> ips;
  std::vector<std::uint16_t> ports;
  std::uint32_t timeout_ms = 0;
  ChannelPtr on_result;
};

// What the scan sends with: the real ping program and probe unless a test counts them.
struct ScanProbes {
  std::function<Result<PingResult>(const asio::ip::address&, std::uint32_t)> ping = run_ping_once;
  PortProbe probe = tcp_port_probe;
};

asio::awaitable<Result<Json>> net_scan(AppState& state, asio::thread_pool::executor_type blocking,
                                       NetScanRequest request, ScanProbes probes = {});

}  // namespace pallwyn::tools
