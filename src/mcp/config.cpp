#include "mcp/config.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "app/state.hpp"
#include "lib/atomic_file.hpp"
#include "lib/ids.hpp"
#include "mcp/file_lifetime.hpp"
#include "mcp/state.hpp"
#include "runtime/runtime.hpp"
#include "text/utf8.hpp"
#include "vault/connection_secrets.hpp"
#include "vault/secret.hpp"

namespace pallwyn::mcp {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::string make_token() {
  std::string out;
  for (int i = 0; i < 2; ++i) {
    for (char c : random_uuid_v4()) {
      if (c != '-') out.push_back(c);
    }
  }
  return out;
}

asio::awaitable<Result<std::string>> token_get_or_create(AppHandle app, bool regenerate) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  if (!slot.unlocked) co_return fail(AppError::vault_locked());
  auto stored = vault::vault_secret_get(slot, vault::kMcpTokenKey);
  if (!stored) co_return fail(stored.error());
  // A token that stood in a file its server outlived may have been read there: a new one.
  const bool exposed = token_was_exposed(app->state->data_dir);
  if (!regenerate && !exposed && *stored && (*stored)->password && !(*stored)->password->empty()) {
    co_return *(*stored)->password;
  }
  vault::Secret secret = stored->value_or(vault::Secret{});
  std::string token = make_token();
  secret.password = token;
  auto store = [&] {
    return vault::vault_secret_set(slot, std::string(vault::kMcpTokenKey), std::move(secret));
  };
  auto saved = co_await app->runtime->run_blocking(std::move(store));
  if (!saved) co_return fail(saved.error());
  if (exposed) forget_token_exposure(app->state->data_dir);
  co_return token;
}

VoidResult write_mcp_json(const std::filesystem::path& path, std::uint16_t port,
                          std::string_view token) {
  Json file = Json::object();
  file["port"] = port;
  file["token"] = std::string(token);
  std::string text;
  try {
    text = file.dump();
  } catch (const std::exception& e) {
    return fail(AppError::json(e.what()));
  }
  return write_file_atomic(path, std::string_view(text), mode_t{0600});
}

std::string executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return utf8_lossy(exe.string());
}

asio::awaitable<Result<Json>> mcp_config(AppHandle app, std::uint16_t port, bool regenerate) {
  auto token = co_await token_get_or_create(app, regenerate);
  if (!token) co_return fail(token.error());
  if (regenerate) {
    if (auto running_port = replace_running_token(*token)) {
      const auto path = app->state->data_dir / kMcpFile;
      auto write = [&] { return write_mcp_json(path, *running_port, *token); };
      auto written = co_await app->runtime->run_blocking(std::move(write));
      if (!written) co_return fail(written.error());
    }
  }
  Json info = Json::object();
  info["url"] = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  info["token"] = *token;
  info["exe"] = executable_path();
  co_return info;
}

ConfigDirInputs config_dir_inputs_from_environment() {
  return {env("XDG_CONFIG_HOME"), env("HOME")};
}

Json claude_desktop_config(const ConfigDirInputs& in) {
  std::filesystem::path base;
  if (in.xdg_config_home && !in.xdg_config_home->empty()) {
    base = *in.xdg_config_home;
  } else if (in.home) {
    base = std::filesystem::path(*in.home) / ".config";
  } else {
    return nullptr;
  }
  const auto dir = base / "Claude";
  const auto file = dir / "claude_desktop_config.json";
  std::error_code ec;
  const bool exists = std::filesystem::is_regular_file(file, ec);
  const bool installed = std::filesystem::is_directory(dir, ec);
  Json out = Json::object();
  out["path"] = utf8_lossy(file.string());
  out["exists"] = exists;
  out["installed"] = installed;
  return out;
}

}  // namespace pallwyn::mcp
