#pragma once
// Changes to the remote file system: folders, renames, recursive deletes, permissions; and
// the remote walk that expands a folder for a download.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::files {

// "operação recusada na raiz do sistema de arquivos" when nothing is left of the path after
// trimming white space and then every trailing "/".
VoidResult check_not_root(std::string_view path);

asio::awaitable<VoidResult> sftp_mkdir(AppHandle app, std::string session_id, std::string path);
asio::awaitable<VoidResult> sftp_rename(AppHandle app, std::string session_id, std::string from,
                                        std::string to);
// Each path in order; folders with everything inside them. The first failure ends it.
asio::awaitable<VoidResult> sftp_delete(AppHandle app, std::string session_id,
                                        std::vector<std::string> paths);
// Sets `mode` AND 0o7777 on each path in order.
asio::awaitable<VoidResult> sftp_chmod(AppHandle app, std::string session_id,
                                       std::vector<std::string> paths, std::uint32_t mode);

inline constexpr std::size_t kWalkMaxItems = 20000;
inline constexpr std::size_t kWalkMaxDepth = 32;

// `path` and `rel` keep the server's bytes (text/byte_names on the page), so names that
// differ only where one is not UTF-8 name two local copies.
struct WalkEntry {
  std::string path;
  std::string rel;
  bool is_dir = false;
  std::uint64_t size = 0;
  // Set when `rel` was already taken by an earlier entry (a server that lists one name twice):
  // the `rel` the entry would have had; `rel` is then a name of its own.
  std::optional<std::string> renamed_from;
};
Json to_json(const WalkEntry& entry);

// The folder and everything below it (links left out, at most 32 levels, 20,000 items),
// ordered by `rel`; `name` is the first component of every `rel`, and no two items share one.
asio::awaitable<Result<std::vector<WalkEntry>>> sftp_walk(AppHandle app, std::string session_id,
                                                          std::string path, std::string name);

}  // namespace pallwyn::files
