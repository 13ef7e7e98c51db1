#include "vault/folders.hpp"

#include <algorithm>
#include <set>

#include "i18n/translate.hpp"
#include "runtime/runtime.hpp"
#include "text/unicode.hpp"

namespace pallwyn::vault {
namespace {

// Jobs for the blocking pool are named locals moved in: GCC 12 destroys a lambda temporary
// inside a co_await expression twice.

void sort_unique(std::vector<std::string>& folders) {
  if (folders.size() >= 2) std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
}

void add_with_ancestors(std::set<std::string>& out, std::string_view path) {
  if (path.empty()) return;
  std::string prefix;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::string_view seg = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!prefix.empty()) prefix += '/';
    prefix += seg;
    out.insert(prefix);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
}

std::string parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

asio::awaitable<VoidResult> save_locked(AppHandle app, VaultSlot& slot) {
  auto save = [&slot] { return save_vault(slot); };
  co_return co_await app->runtime->run_blocking(std::move(save));
}

}  // namespace

std::optional<std::string> normalize_folder_path(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = trim_white_space(text.substr(start, end - start));
    if (!piece.empty()) {
      if (!out.empty()) out += '/';
      out += piece;
    }
    start = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool folder_is_under(std::string_view path, std::string_view base) {
  if (path == base) return true;
  return path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/';
}

std::optional<std::string> rewrite_folder_prefix(std::string_view path, std::string_view old_base,
                                                 std::string_view new_base) {
  if (!path.starts_with(old_base)) return std::nullopt;
  std::string_view rest = path.substr(old_base.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  std::string out(new_base);
  if (!rest.empty()) {
    if (!out.empty()) out += '/';
    out += rest;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> list_folders(const UnlockedVault& vault) {
  std::set<std::string> all;
  for (const auto& f : vault.folders) add_with_ancestors(all, f);
  for (const auto& item : vault.items)
    if (item.folder) add_with_ancestors(all, *item.folder);
  return {all.begin(), all.end()};
}

bool add_folder(UnlockedVault& vault, const std::string& path) {
  if (std::find(vault.folders.begin(), vault.folders.end(), path) != vault.folders.end()) {
    return false;
  }
  vault.folders.push_back(path);
  return true;
}

void rename_folder(UnlockedVault& vault, std::string_view from, std::string_view to) {
  for (auto& f : vault.folders)
    if (folder_is_under(f, from)) f = rewrite_folder_prefix(f, from, to).value_or(std::string());
  for (auto& item : vault.items)
    if (item.folder && folder_is_under(*item.folder, from))
      item.folder = rewrite_folder_prefix(*item.folder, from, to);
  sort_unique(vault.folders);
}

void delete_folder(UnlockedVault& vault, std::string_view path) {
  const std::string parent = parent_of(path);
  std::erase(vault.folders, path);
  for (auto& f : vault.folders)
    if (folder_is_under(f, path))
      f = rewrite_folder_prefix(f, path, parent).value_or(std::string());
  std::erase(vault.folders, std::string());
  sort_unique(vault.folders);
  for (auto& item : vault.items)
    if (item.folder && folder_is_under(*item.folder, path))
      item.folder = rewrite_folder_prefix(*item.folder, path, parent);
}

asio::awaitable<Result<std::vector<std::string>>> vault_folders_list(AppHandle app) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  if (!slot.unlocked) co_return fail(AppError::vault_locked());
  co_return list_folders(*slot.unlocked);
}

asio::awaitable<Result<std::string>> vault_folder_create(AppHandle app, std::string path) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  auto normal = normalize_folder_path(path);
  if (!normal) co_return fail(AppError::msg(tr("dê um nome à pasta")));
  if (!slot.unlocked) co_return fail(AppError::vault_locked());
  if (add_folder(*slot.unlocked, *normal)) {
    auto saved = co_await save_locked(app, slot);
    if (!saved) co_return fail(saved.error());
  }
  co_return *normal;
}

asio::awaitable<Result<std::string>> vault_folder_rename(AppHandle app, std::string from,
                                                         std::string to) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  auto old_path = normalize_folder_path(from);
  if (!old_path) co_return fail(AppError::msg(tr("pasta não encontrada")));
  auto new_path = normalize_folder_path(to);
  if (!new_path) co_return fail(AppError::msg(tr("dê um nome à pasta")));
  if (*new_path != *old_path && folder_is_under(*new_path, *old_path)) {
    co_return fail(AppError::msg(tr("não dá para mover a pasta para dentro dela mesma")));
  }
  if (!slot.unlocked) co_return fail(AppError::vault_locked());
  rename_folder(*slot.unlocked, *old_path, *new_path);
  auto saved = co_await save_locked(app, slot);
  if (!saved) co_return fail(saved.error());
  co_return *new_path;
}

asio::awaitable<VoidResult> vault_folder_delete(AppHandle app, std::string path) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  auto normal = normalize_folder_path(path);
  if (!normal) co_return fail(AppError::msg(tr("pasta não encontrada")));
  if (!slot.unlocked) co_return fail(AppError::vault_locked());
  delete_folder(*slot.unlocked, *normal);
  co_return co_await save_locked(app, slot);
}

}  // namespace pallwyn::vault
