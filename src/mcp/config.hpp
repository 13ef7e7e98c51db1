#pragma once
// The MCP bearer token (kept in the vault as "ai:mcp"), the file "mcp.json" the stdio bridge
// finds the server by (owner-only, it holds the token), and where the desktop AI client
// keeps its configuration.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::mcp {

inline constexpr std::string_view kMcpFile = "mcp.json";

// 64 lower-case hex digits: the bytes of two random version-4 UUIDs.
std::string make_token();

// The stored token, or a new one stored first (also when the stored one is empty). The vault
// lock is held from the read to the store, so two calls never make two tokens.
asio::awaitable<Result<std::string>> token_get_or_create(AppHandle app, bool regenerate);

// {"port","token"} compact, written atomically with mode 0600 (its temporary sibling too).
VoidResult write_mcp_json(const std::filesystem::path& path, std::uint16_t port,
                          std::string_view token);

// `mcp_config`: {url, token, exe}. With `regenerate`, a running server takes the new token at
// once and "mcp.json" is rewritten with the running server's port.
asio::awaitable<Result<Json>> mcp_config(AppHandle app, std::uint16_t port, bool regenerate);

// The running program's path, or empty.
std::string executable_path();

// Where the desktop client's configuration is. An empty XDG_CONFIG_HOME counts as unset.
struct ConfigDirInputs {
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;
};
ConfigDirInputs config_dir_inputs_from_environment();
// {path, exists, installed}, or null without a base folder.
Json claude_desktop_config(const ConfigDirInputs& in);

}  // namespace pallwyn::mcp
