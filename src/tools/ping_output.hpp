#pragma once
// Reading the system ping program's output (run with LC_ALL=C) into result records, and the
// argument list it is run with. No I/O here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::tools {

// One echo.
struct PingResult {
  std::string ip;  // the address that answered, else the target
  std::optional<std::uint32_t> ms;
  std::optional<std::uint8_t> ttl;
  std::optional<std::string> error;  // the last "Unreachable" line
};
Json to_json(const PingResult& r);

// One echo with a limited time-to-live.
struct HopProbeResult {
  std::optional<std::string> ip;
  std::optional<std::uint32_t> ms;
  bool reached = false;
  std::optional<std::string> error;  // a router's report other than an expired time-to-live
};
Json to_json(const HopProbeResult& r);

// Reply wait of ping's "-W": the time-out in seconds rounded up, at least 1.
std::uint32_t wait_seconds(std::uint32_t timeout_ms);

// The arguments after the program name. The target is an address text; one that starts with
// "-" is refused, and "--" ends the options before it, so it can never be read as an option.
Result<std::vector<std::string>> ping_arguments(std::string_view target, std::uint32_t wait_s,
                                                std::optional<std::uint8_t> ttl = std::nullopt);

// `ipv6`: the target is an IPv6 address (its reply line names an address with colons).
PingResult read_ping_output(std::string_view output, std::string_view target, bool ipv6);
// `measured_ms`: the whole run's time, given to a router's answer.
HopProbeResult read_hop_output(std::string_view output, bool ipv6, std::uint32_t measured_ms);

}  // namespace pallwyn::tools
