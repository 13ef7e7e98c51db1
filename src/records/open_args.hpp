#pragma once
// The argument records of the terminal-opening commands and the tunnel record.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "lib/error.hpp"
#include "records/connection.hpp"

namespace pallwyn::records {

enum class TunnelKind { Local, Remote, Dynamic };

struct Tunnel {
  std::string id;
  std::string name;
  TunnelKind kind = TunnelKind::Local;
  std::string ssh_connection_id;
  std::string bind_host = "127.0.0.1";
  std::uint16_t bind_port = 0;
  // Whether "local" and "remote" have a destination is checked when the tunnel starts.
  std::optional<std::string> dest_host;
  std::optional<std::uint16_t> dest_port;
};

// ssh_open's "args".
struct SshOpenArgs {
  std::string session_id;
  ConnectionNode connection;
  std::vector<Tunnel> tunnels;  // started in order once the session is open
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::optional<Secret> secret;  // typed in this tab, merged over the stored one
};

// The "args" of local_open, telnet_open and serial_open; a secret or tunnels sent along are
// skipped.
struct LocalOpenArgs {
  std::string session_id;
  ConnectionNode connection;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
};

Result<SshOpenArgs> read_ssh_open_args(const json::Value& v);
Result<LocalOpenArgs> read_local_open_args(const json::Value& v);
Result<Tunnel> read_tunnel(const json::Value& v);
// An array of tunnels; anything else, null included, fails.
Result<std::vector<Tunnel>> read_tunnel_list(const json::Value& v);
Result<TunnelKind> read_tunnel_kind(const json::Value& v);

std::string_view tunnel_kind_name(TunnelKind k);

}  // namespace pallwyn::records
