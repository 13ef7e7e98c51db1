#pragma once
// Creating, unlocking, locking and re-keying the vault. Each operation holds the vault lock
// for its whole body; key derivation and file work run on the blocking pool.
#include <asio/awaitable.hpp>
#include <string>

#include "app/app.hpp"
#include "lib/error.hpp"
#include "lib/wiping.hpp"

namespace pallwyn::vault {

struct VaultStatus {
  bool exists = false;  // anything at the vault path (links followed)
  bool unlocked = false;
};

asio::awaitable<Result<VaultStatus>> vault_status(AppHandle app);

// Fails when something exists at the path ("o cofre já existe", before the length rule).
// If the first write fails, the new empty vault stays unlocked in memory without a file.
asio::awaitable<VoidResult> vault_create(AppHandle app, SecretText password);

// Reads the file again even when unlocked; on failure the state stays as it was.
asio::awaitable<VoidResult> vault_unlock(AppHandle app, SecretText password);

// Drops the unlocked vault (key included). Never fails.
asio::awaitable<void> vault_lock(AppHandle app);

// Re-seals the file's content under the new password with new parameters. The live state
// changes only after the new file was written: a failed write leaves both the file and the
// state as they were, so no later save can seal under a password the user was told failed.
asio::awaitable<VoidResult> vault_change_password(AppHandle app, SecretText old_password,
                                                  SecretText new_password);

}  // namespace pallwyn::vault
