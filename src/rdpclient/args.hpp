#pragma once
// The records an RDP tab sends to `rdp_open`, and the RDP part of a stored connection.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "lib/error.hpp"
#include "rdp/config.hpp"
#include "records/connection.hpp"

namespace pallwyn::rdpclient {

struct RdpDrive {
  std::string name;  // shortened when the session starts (sanitize_drive_name)
  std::string path;
  bool read_only = false;
};

struct RdpConfig {
  std::string host;  // trimmed before use
  std::uint16_t port = 3389;
  std::string username;
  std::optional<std::string> domain;  // blank counts as none, later
  rdp::RdpSecurity security = rdp::RdpSecurity::Auto;
  std::optional<std::uint32_t> keyboard_layout;
  bool clipboard = true;  // local text crosses; the clipboard channel is offered either way
  bool sound = true;
  std::vector<RdpDrive> drives;
};

struct RdpOpenArgs {
  std::string session_id;
  std::string connection_id;
  RdpConfig rdp;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::optional<records::Secret> secret;
  records::Owned<records::Jump> jump;
};

// Objects or the positional array form; unknown keys skipped, a key given twice refused.
Result<RdpOpenArgs> read_rdp_open_args(const json::Value& v);
Result<RdpConfig> read_rdp_config(const json::Value& v);
Result<RdpDrive> read_rdp_drive(const json::Value& v);
Result<rdp::RdpSecurity> read_rdp_security(const json::Value& v);

}  // namespace pallwyn::rdpclient
