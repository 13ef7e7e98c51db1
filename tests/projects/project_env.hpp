#pragma once
// The project commands over a temporary data folder, with a vault that can be unlocked at
// small key-derivation costs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../commands/command_env.hpp"
#include "commands/projects.hpp"
#include "harness/temp_dir.hpp"
#include "text/base64.hpp"
#include "vault/envelope.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::projects::test {

using pallwyn::test::Answer;
using pallwyn::test::rejection;
using pallwyn::test::resolved;

class ProjectEnv : public pallwyn::test::CommandEnv {
 public:
  ProjectEnv() : CommandEnv(project_commands()) { slot().path = dir().path() / "vault.json"; }

  VaultSlot& slot() { return app()->state->vault; }
  std::filesystem::path file(std::string_view name) const { return dir().path() / name; }

  // An unlocked vault holding `secrets`; no file is written until something saves.
  void unlock(vault::SecretsMap secrets = {}) {
    auto v = std::make_shared<vault::UnlockedVault>();
    v->kdf = {"argon2id", base64_encode("fixture-salt-16b"), 8, 1, 1};
    v->key = vault::derive_vault_key(v->kdf, "mestra").value();
    v->secrets = std::move(secrets);
    slot().unlocked = std::move(v);
  }
  const vault::SecretsMap& secrets() { return slot().unlocked->secrets; }

  Answer export_to(const std::filesystem::path& path, const Json& projects,
                   const Json& password = nullptr, bool key_files = false) {
    return call("export_projects", {{"path", path.string()},
                                    {"projects", projects},
                                    {"password", password},
                                    {"includeKeyFiles", key_files}});
  }
  Answer import_from(const std::filesystem::path& path, const Json& password = nullptr) {
    return call("import_file", {{"path", path.string()}, {"password", password}});
  }
};

inline vault::Secret secret_with(std::optional<std::string> password,
                                 std::optional<std::string> private_key = std::nullopt) {
  vault::Secret s;
  s.password = std::move(password);
  s.private_key = std::move(private_key);
  return s;
}

}  // namespace pallwyn::projects::test
