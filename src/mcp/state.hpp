#pragma once
// The MCP server's process-wide state: its status, the running server's record and the tool
// calls waiting for the page's answer. One plain mutex, held only for short copies and
// updates, never across a wait; events are emitted after it is released.
#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "json/json.hpp"
#include "runtime/connection_gate.hpp"
#include "runtime/oneshot.hpp"

namespace pallwyn::mcp {

struct McpStatus {
  bool running = false;
  std::optional<std::uint16_t> port;
  std::optional<std::string> client;
  std::optional<std::uint64_t> last_seen;
  std::optional<std::string> error;
  // The account whose listener holds the port the server could not listen on.
  std::optional<std::string> port_held_by;
};
Json status_to_json(const McpStatus& status);

// The page's answer to one relayed tool call.
struct CallResult {
  std::string text;
  bool is_error = false;
};

// Closing the listener ends the accept loop. The acceptor lives on its strand; the gate
// bounds the connections anyone on this computer can open, and outlives the listener in the
// connections that hold it.
struct Listener {
  Listener(asio::any_io_executor executor, runtime::GateLimits limits)
      : strand(asio::make_strand(executor)),
        acceptor(strand),
        gate(std::make_shared<runtime::ConnectionGate>(limits)) {}
  asio::strand<asio::any_io_executor> strand;
  asio::ip::tcp::acceptor acceptor;
  std::shared_ptr<runtime::ConnectionGate> gate;
};

struct RunningServer {
  std::string token;  // secret: never logged, never in a status
  Json tools;         // array, served as given
  std::string instructions;
  std::uint16_t port = 0;
  std::shared_ptr<Listener> listener;
};

using CallSlot = std::shared_ptr<runtime::OneShot<CallResult>>;

struct McpState {
  std::mutex mutex;
  McpStatus status;
  std::optional<RunningServer> server;
  std::map<std::string, CallSlot> pending;
};

// Created on first use, for the life of the process.
McpState& mcp_state();

// Emits "mcp://status" with a copy of the status; false when there is no page to tell.
bool emit_status(const AppHandle& app);
McpStatus status_copy();

// While a server runs: its token becomes `token` from the next request on; gives its port.
std::optional<std::uint16_t> replace_running_token(const std::string& token);

}  // namespace pallwyn::mcp
