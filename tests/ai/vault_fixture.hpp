#pragma once
// An unlocked vault for the AI and MCP tests, at a small key-derivation cost, saving to the
// test's data folder; its password is "mestra".
#include <memory>
#include <optional>
#include <string>

#include "app/state.hpp"
#include "text/base64.hpp"
#include "vault/connection_secrets.hpp"
#include "vault/envelope.hpp"
#include "vault/secret.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::test {

inline void unlock_test_vault(AppState& state, vault::SecretsMap secrets = {}) {
  auto v = std::make_shared<vault::UnlockedVault>();
  v->kdf = {"argon2id", base64_encode("fixture-salt-16b"), 8, 1, 1};
  v->key = vault::derive_vault_key(v->kdf, "mestra").value();
  v->secrets = std::move(secrets);
  v->password_print = secret_print("mestra");
  state.vault.unlocked = std::move(v);
  vault::refresh_ai_key_print(state.vault);
}

inline vault::Secret password_secret(std::string password) {
  vault::Secret s;
  s.password = std::move(password);
  return s;
}

}  // namespace pallwyn::test
