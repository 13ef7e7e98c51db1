#pragma once
// A real runtime and application state over a temporary data folder, and vault files with
// small stored costs so that opening them is quick.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <memory>
#include <regex>
#include <string>

#include "app/app.hpp"
#include "app/state.hpp"
#include "harness/temp_dir.hpp"
#include "runtime/runtime.hpp"
#include "text/base64.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::vault::test {

// The error as "Variant(payload)" without any " at line L column C"; "ok" on success.
template <class T>
std::string outcome(const Result<T>& r) {
  if (r) return "ok";
  static const std::regex at(" at line [0-9]+ column [0-9]+");
  return std::regex_replace(debug_app_error(r.error()), at, "");
}

inline KdfParams small_kdf(std::string_view salt = "fixture-salt-16b") {
  return {"argon2id", base64_encode(salt), 8, 1, 1};
}

class VaultEnv {
 public:
  VaultEnv() {
    app_ = std::make_shared<AppContext>();
    app_->runtime = std::make_shared<runtime::Runtime>(2);
    app_->state = std::make_shared<AppState>();
    app_->state->data_dir = dir_.path();
    app_->state->vault.path = dir_ / "vault.json";
  }
  ~VaultEnv() { app_->runtime->shutdown(); }

  const AppHandle& app() const { return app_; }
  VaultSlot& slot() { return app_->state->vault; }
  const std::filesystem::path& path() { return app_->state->vault.path; }
  const pallwyn::test::TempDir& dir() const { return dir_; }

  // Runs one operation on the runtime and waits for it.
  template <class T>
  T run(asio::awaitable<T> op) {
    return asio::co_spawn(app_->runtime->executor(), std::move(op), asio::use_future).get();
  }

  // Writes a vault file with small costs holding `content`, and gives its key.
  VaultKey write_small_vault(std::string_view password, UnlockedVault content = {}) {
    content.kdf = small_kdf();
    content.key = derive_vault_key(content.kdf, password).value();
    EXPECT_TRUE(save_vault(path(), content));
    return content.key;
  }

  // The file's content opened with a known key (no derivation).
  Result<Payload> open_with_key(const VaultKey& key) {
    auto file = parse_vault_file(pallwyn::test::read_file(path()));
    if (!file) return fail(file.error());
    auto plain = open_sealed(key, file->sealed);
    if (!plain) return fail(plain.error());
    return read_payload(*plain, file->version);
  }

 private:
  pallwyn::test::TempDir dir_;
  AppHandle app_;
};

}  // namespace pallwyn::vault::test
