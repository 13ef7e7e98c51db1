#pragma once
// The stored credentials of connections: lookups and writes for the rest of the back end,
// the merge every protocol opener uses, and the operations behind the secret commands.
#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/state.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"
#include "vault/patch_field.hpp"
#include "vault/secret.hpp"

namespace pallwyn::vault {

// Caller holds the vault lock. A copy of the entry, none without one, VaultLocked when locked.
Result<std::optional<Secret>> vault_secret_get(const VaultSlot& slot, std::string_view key);

// Caller holds the vault lock. Stores the secret (an all-absent one removes the entry) and
// rewrites the vault file, also when nothing changed. Blocks on the file: call it from the
// blocking pool. A failed save keeps the change in memory for the next save.
VoidResult vault_secret_set(VaultSlot& slot, std::string key, Secret secret);

// Caller holds the vault lock. Prints the stored AI key again (none when there is none) after
// the vault was opened or its secrets changed.
void refresh_ai_key_print(VaultSlot& slot);

// The stored secret of `connection_id` with every member present in `passed` laid over it.
// A locked vault is no error: only the passed members count. Holds the lock for the lookup.
asio::awaitable<Secret> resolve_connection_secret(AppHandle app, std::string connection_id,
                                                  std::optional<Secret> passed);

// {"hasPassword", "hasPassphrase", "hasPrivateKey"} per requested key. An empty list answers
// {} without looking at the vault.
asio::awaitable<Result<Json>> secret_status(AppHandle app, std::vector<std::string> ids);

// Removes the listed entries; the file is written only when one was removed.
asio::awaitable<VoidResult> secret_delete(AppHandle app, std::vector<std::string> ids);

// Applies the patch to the entry (or to an empty secret) and stores it; always writes the file.
asio::awaitable<VoidResult> secret_patch(AppHandle app, std::string id, SecretPatch patch);

// Reads the key (and certificate) files before taking the lock, then stores their texts with
// the entry's password and passphrase. No certificate file discards a stored certificate.
asio::awaitable<VoidResult> secret_store_key(AppHandle app, std::string id, std::string key_path,
                                             std::optional<std::string> cert_path);

}  // namespace pallwyn::vault
