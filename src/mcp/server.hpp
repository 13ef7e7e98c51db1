#pragma once
// Starting and stopping the local MCP server, its accept loop on 127.0.0.1 and the HTTP
// connection handler that checks each request and hands its JSON-RPC to the dispatcher.
// Path, origin, host and token are checked on the head: a refused request is answered and the
// connection closed before a byte of its body is read. Connections are bounded as the
// runtime's ConnectionGate says; a head must be whole within 10 s, a body within 30 s.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <string>

#include "app/app.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"
#include "mcp/state.hpp"

namespace pallwyn::mcp {

// Stops any running server first. Port 0 listens where the system chooses, and that port is
// what the status and "mcp.json" say.
asio::awaitable<VoidResult> mcp_start(AppHandle app, std::uint16_t port, Json tools,
                                      std::string instructions);

// Closes the listener, answers every waiting call with the shutdown text, deletes
// "mcp.json" and emits the status. Any thread; never waits.
void mcp_stop_server(const AppHandle& app);

// Hands the page's answer to the waiting call; an unknown id is ignored.
void mcp_respond(const std::string& call_id, CallResult result);

}  // namespace pallwyn::mcp
