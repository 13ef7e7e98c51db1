#pragma once
// Item folders: paths of "/"-joined segments, an explicit list so empty folders exist, and
// renames and deletes that carry the items along.
#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "lib/error.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::vault {

// Split at "/" and "\", each piece trimmed of white space, empty pieces dropped; none when
// nothing is left.
std::optional<std::string> normalize_folder_path(std::string_view text);

// Equal, or `base` followed by "/" and more (bytes).
bool folder_is_under(std::string_view path, std::string_view base);

// The rest of `path` after `old_base` (leading "/" removed) joined under `new_base`; none
// when `path` does not begin with `old_base` or nothing is left.
std::optional<std::string> rewrite_folder_prefix(std::string_view path, std::string_view old_base,
                                                 std::string_view new_base);

// Every listed folder, item folder and their ancestors, sorted by bytes, without repeats.
std::vector<std::string> list_folders(const UnlockedVault& vault);

// The changes on normal paths; callers have checked the arguments. Create says whether the
// list changed.
bool add_folder(UnlockedVault& vault, const std::string& path);
void rename_folder(UnlockedVault& vault, std::string_view from, std::string_view to);
void delete_folder(UnlockedVault& vault, std::string_view path);

// The commands' bodies, each under the vault lock for its whole run, the file write included.
asio::awaitable<Result<std::vector<std::string>>> vault_folders_list(AppHandle app);
asio::awaitable<Result<std::string>> vault_folder_create(AppHandle app, std::string path);
asio::awaitable<Result<std::string>> vault_folder_rename(AppHandle app, std::string from,
                                                         std::string to);
asio::awaitable<VoidResult> vault_folder_delete(AppHandle app, std::string path);

}  // namespace pallwyn::vault
