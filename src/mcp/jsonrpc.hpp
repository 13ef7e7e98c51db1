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

Json jsonrpc_result(const Json& id, Json result);
Json jsonrpc_error(const Json& id, int code, std::string_view message);

// The answer to one message, or none for a notification or a message without a string
// method. Only tools/call waits.
asio::awaitable<std::optional<Json>> dispatch_jsonrpc(Json message, AppHandle app,
                                                      std::chrono::milliseconds wait = kCallWait);

}  // namespace pallwyn::mcp
