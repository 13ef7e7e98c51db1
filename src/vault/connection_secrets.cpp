#include "vault/connection_secrets.hpp"

#include "lib/wiping.hpp"
#include "runtime/runtime.hpp"
#include "vault/key_file.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::vault {

// Jobs for the blocking pool are named locals moved in: GCC 12 destroys a lambda temporary
// inside a co_await expression twice.

Result<std::optional<Secret>> vault_secret_get(const VaultSlot& slot, std::string_view key) {
  if (!slot.unlocked) return fail(AppError::vault_locked());
  const auto& map = slot.unlocked->secrets;
  auto it = map.find(std::string(key));
  if (it == map.end()) return std::optional<Secret>();
  return std::optional<Secret>(it->second);
}

void refresh_ai_key_print(VaultSlot& slot) {
  if (!slot.unlocked) return;
  const auto& map = slot.unlocked->secrets;
  auto it = map.find(std::string(kAiKeyEntry));
  if (it == map.end() || !it->second.password || it->second.password->empty()) {
    slot.ai_key_print.reset();
  } else {
    slot.ai_key_print = secret_print(*it->second.password);
  }
}

VoidResult vault_secret_set(VaultSlot& slot, std::string key, Secret secret) {
  if (!slot.unlocked) return fail(AppError::vault_locked());
  auto& map = slot.unlocked->secrets;
  if (secret.all_absent()) {
    map.erase(key);
  } else {
    secrets_map_insert(map, std::move(key), std::move(secret));
  }
  refresh_ai_key_print(slot);
  return save_vault(slot);
}

asio::awaitable<Secret> resolve_connection_secret(AppHandle app, std::string connection_id,
                                                  std::optional<Secret> passed) {
  Secret stored;
  {
    VaultSlot& slot = app->state->vault;
    auto guard = co_await slot.mutex.lock();
    if (auto got = vault_secret_get(slot, connection_id); got && *got) stored = std::move(**got);
  }
  co_return merge_secret(std::move(stored), passed);
}

asio::awaitable<Result<Json>> secret_status(AppHandle app, std::vector<std::string> ids) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  Json out = Json::object();
  for (const auto& id : ids) {
    auto got = vault_secret_get(slot, id);
    if (!got) co_return fail(got.error());
    const Secret* s = *got ? &**got : nullptr;
    Json status = Json::object();
    status["hasPassword"] = s && s->password.has_value();
    status["hasPassphrase"] = s && s->passphrase.has_value();
    status["hasPrivateKey"] = s && s->private_key.has_value();
    out[id] = std::move(status);
  }
  co_return out;
}

asio::awaitable<VoidResult> secret_delete(AppHandle app, std::vector<std::string> ids) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  if (!slot.unlocked) co_return fail(AppError::vault_locked());
  std::size_t removed = 0;
  for (const auto& id : ids) removed += slot.unlocked->secrets.erase(id);
  if (removed == 0) co_return VoidResult{};
  refresh_ai_key_print(slot);
  auto save = [&slot] { return save_vault(slot); };
  co_return co_await app->runtime->run_blocking(std::move(save));
}

asio::awaitable<VoidResult> secret_patch(AppHandle app, std::string id, SecretPatch patch) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  auto got = vault_secret_get(slot, id);
  if (!got) co_return fail(got.error());
  Secret secret = got->value_or(Secret{});
  apply_secret_patch(secret, patch);
  for (PatchField* field : {&patch.password, &patch.passphrase, &patch.private_key})
    field->value.wipe();
  auto store = [&slot, &id, &secret] {
    return vault_secret_set(slot, std::move(id), std::move(secret));
  };
  co_return co_await app->runtime->run_blocking(std::move(store));
}

asio::awaitable<VoidResult> secret_store_key(AppHandle app, std::string id, std::string key_path,
                                             std::optional<std::string> cert_path) {
  auto read = [&key_path, &cert_path] {
    return check_key_file(key_path,
                          cert_path ? std::optional<std::string_view>(*cert_path) : std::nullopt);
  };
  auto files = co_await app->runtime->run_blocking(std::move(read));
  if (!files) co_return fail(files.error());
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  auto got = vault_secret_get(slot, id);
  if (!got) co_return fail(got.error());
  Secret secret;
  if (*got) {
    secret.password = std::move((*got)->password);
    secret.passphrase = std::move((*got)->passphrase);
  }
  secret.private_key = std::move(files->key);
  secret.certificate = std::move(files->cert);
  auto store = [&slot, &id, &secret] {
    return vault_secret_set(slot, std::move(id), std::move(secret));
  };
  co_return co_await app->runtime->run_blocking(std::move(store));
}

}  // namespace pallwyn::vault
