#pragma once
// The "--mcp-stdio" run mode: JSON-RPC lines from standard input posted to the running
// program's MCP server (port and token from "mcp.json", read anew for every message), its
// answers written to standard output, one line each, in the order they complete. The token is
// sent only over a connection whose other end a listener of this user took (the kernel says
// whose each socket is), checked after connecting and before the first byte; otherwise the
// message gets the not-running answer. Connections are kept for the next messages.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace pallwyn::mcp {

// The error line for a message with an id, when the server cannot be reached.
inline constexpr std::string_view kNotRunningText =
    "O Pallwyn não está aberto ou o servidor MCP está desligado (Configurações → IA → "
    "Servidor MCP).";

// Splits standard-input bytes into lines: "\n" ends one, a "\r" before it is dropped, lines
// of white space only are skipped. Gives false once a line is not valid UTF-8 (stop reading).
class LineSplitter {
 public:
  bool feed(std::string_view bytes, const std::function<void(std::string)>& line);
  // The last line when input ended without "\n".
  bool finish(const std::function<void(std::string)>& line);

 private:
  bool emit(std::string text, const std::function<void(std::string)>& line);
  std::string pending_;
};

// Reads standard input until it ends, waits for the forwards in flight, returns the exit
// status.
int run_stdio_bridge();

}  // namespace pallwyn::mcp
