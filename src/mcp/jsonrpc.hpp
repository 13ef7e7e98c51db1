#pragma once
// The MCP methods the server answers (initialize, ping, the tools, empty resources and
// prompts) and the relay of a tool call to the page as "mcp://call", answered by
// `mcp_respond` or by the end of the wait.
#include <asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "json/json.hpp"

namespace pallwyn::mcp {

inline constexpr std::chrono::seconds kCallWait{1200};

// The JSON-RPC error codes the server and the stdio bridge answer with.
enum class RpcCode : int {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  ServerError = -32000,  // the bridge cannot reach the server, or it refused the request
};

Json jsonrpc_result(const Json& id, Json result);
Json jsonrpc_error(const Json& id, RpcCode code, std::string_view message);

// The answer to one message: none for a notification (no id) or a response (no method, a
// result or an error), InvalidRequest for another message whose method is missing or not a
// string. Only tools/call waits.
asio::awaitable<std::optional<Json>> dispatch_jsonrpc(Json message, AppHandle app,
                                                      std::chrono::milliseconds wait = kCallWait);

}  // namespace pallwyn::mcp
