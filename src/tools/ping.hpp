#pragma once
// Name resolution and single echoes through the system ping program, for the ping command,
// the network scan and the hop probe; and the reverse lookup of an address.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/thread_pool.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/error.hpp"
#include "tools/ping_output.hpp"

namespace pallwyn::tools {

// An IP literal (brackets stripped) as it is, else the resolver's first IPv4 address, else its
// first address. Fails with "informe o host" or "não foi possível resolver {}[: {}]".
asio::awaitable<Result<asio::ip::address>> resolve_host(asio::thread_pool::executor_type blocking,
                                                        std::string host);

// Blocking. One echo with "-W" = the time-out in seconds rounded up.
Result<PingResult> run_ping_once(const asio::ip::address& target, std::uint32_t timeout_ms);
// Blocking. One echo with time-to-live `ttl`; a router's answer gets the run's whole time.
Result<HopProbeResult> run_ping_hop(const asio::ip::address& target, std::uint8_t ttl,
                                    std::uint32_t timeout_ms);
// Blocking. The host name of an address; none when it has no name.
std::optional<std::string> reverse_dns_lookup(const asio::ip::address& addr);

}  // namespace pallwyn::tools
