#include "vault/lifecycle.hpp"

#include "app/state.hpp"
#include "i18n/translate.hpp"
#include "lib/read_file.hpp"
#include "runtime/runtime.hpp"
#include "vault/connection_secrets.hpp"
#include "vault/password.hpp"
#include "vault/secure.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::vault {
namespace {

// Jobs for the blocking pool are named locals moved in: GCC 12 destroys a lambda temporary
// inside a co_await expression twice.

using VaultPtr = std::shared_ptr<UnlockedVault>;

}  // namespace

asio::awaitable<Result<VaultStatus>> vault_status(AppHandle app) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  // Only "no such file" means there is no vault: a folder that cannot be searched must not
  // offer to create a new vault over the real one.
  auto job = [path = slot.path] { return path_present(path); };
  const auto exists = co_await app->runtime->run_blocking(std::move(job));
  if (!exists) co_return fail(exists.error());
  co_return VaultStatus{*exists, slot.unlocked != nullptr};
}

asio::awaitable<VoidResult> vault_create(AppHandle app, SecretText password) {
  const SecretText pw(std::move(password));
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  auto make = [&path = slot.path, &pw]() -> Result<VaultPtr> {
    auto exists = path_present(path);
    if (!exists) return fail(exists.error());
    if (*exists) return fail(AppError::msg(tr("o cofre já existe")));
    if (auto ok = check_master_password(pw.str()); !ok) return fail(ok.error());
    auto kdf = new_kdf_params();
    if (!kdf) return fail(kdf.error());
    auto key = derive_vault_key(*kdf, pw.str());
    if (!key) return fail(key.error());
    auto vault = std::make_shared<UnlockedVault>();
    vault->kdf = std::move(*kdf);
    vault->key = *key;
    return vault;
  };
  auto made = co_await app->runtime->run_blocking(std::move(make));
  if (!made) co_return fail(made.error());
  (*made)->password_print = secret_print(pw.str());
  slot.unlocked = *made;
  refresh_ai_key_print(slot);
  auto save = [&path = slot.path, vault = *made] { return save_vault(path, *vault); };
  co_return co_await app->runtime->run_blocking(std::move(save));
}

asio::awaitable<VoidResult> vault_unlock(AppHandle app, SecretText password) {
  const SecretText pw(std::move(password));
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  auto open = [&path = slot.path, &pw] { return read_vault_file(path, pw.str()); };
  auto opened = co_await app->runtime->run_blocking(std::move(open));
  if (!opened) co_return fail(opened.error());
  (*opened)->password_print = secret_print(pw.str());
  slot.unlocked = std::move(*opened);
  refresh_ai_key_print(slot);
  co_return VoidResult{};
}

asio::awaitable<void> vault_lock(AppHandle app) {
  VaultSlot& slot = app->state->vault;
  {
    auto guard = co_await slot.mutex.lock();
    slot.unlocked.reset();
  }
  // Running AI remote executions are stopped here once the assistant exists; they are the
  // only users that keep acting on credentials after a lock.
}

asio::awaitable<VoidResult> vault_change_password(AppHandle app, SecretText old_password,
                                                  SecretText new_password) {
  const SecretText old_pw(std::move(old_password));
  const SecretText new_pw(std::move(new_password));
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  auto reseal = [&path = slot.path, &old_pw, &new_pw]() -> Result<VaultPtr> {
    if (auto ok = check_master_password(new_pw.str()); !ok) return fail(ok.error());
    auto current = read_vault_file(path, old_pw.str());
    if (!current) return fail(current.error());
    auto kdf = new_kdf_params();
    if (!kdf) return fail(kdf.error());
    auto key = derive_vault_key(*kdf, new_pw.str());
    if (!key) return fail(key.error());
    VaultPtr vault = std::move(*current);
    vault->kdf = std::move(*kdf);
    vault->key = *key;
    if (auto saved = save_vault(path, *vault); !saved) return fail(saved.error());
    return vault;
  };
  auto next = co_await app->runtime->run_blocking(std::move(reseal));
  if (!next) co_return fail(next.error());
  (*next)->password_print = secret_print(new_pw.str());
  slot.unlocked = std::move(*next);
  refresh_ai_key_print(slot);
  co_return VoidResult{};
}

}  // namespace pallwyn::vault
