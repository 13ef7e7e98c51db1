#pragma once
// The records a VNC tab sends to `vnc_open`.
#include <cstdint>
#include <optional>
#include <string>

#include "json/value.hpp"
#include "lib/error.hpp"
#include "records/connection.hpp"

namespace pallwyn::vncclient {

struct VncConfig {
  std::string host;  // trimmed before use
  std::uint16_t port = 5900;
  bool shared = true;        // ClientInit's shared flag
  bool view_only = false;    // key, pointer and clipboard input are dropped
  bool no_password = false;  // never look up or offer a password
  bool clipboard = true;     // local clipboard text goes to the server
};

struct VncOpenArgs {
  std::string session_id;
  std::string connection_id;
  VncConfig vnc;
  std::optional<records::Secret> secret;
  records::Owned<records::Jump> jump;
};

// Objects or the positional array form; unknown keys skipped, a key given twice refused.
Result<VncOpenArgs> read_vnc_open_args(const json::Value& v);
Result<VncConfig> read_vnc_config(const json::Value& v);

}  // namespace pallwyn::vncclient
