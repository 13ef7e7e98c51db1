#pragma once
// Project export files: the chosen projects as readable JSON, or sealed under a file password
// together with the vault's secrets of their connections and, on request, their key files.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/state.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"
#include "vault/envelope.hpp"
#include "vault/secret.hpp"

namespace pallwyn::projects {

inline constexpr std::string_view kExportFormat = "vardane-export";
inline constexpr std::uint32_t kExportVersion = 1;

struct ExportRequest {
  std::filesystem::path path;
  Json projects = Json::array();        // written back exactly as received
  std::optional<std::string> password;  // an empty text counts as none
  bool include_key_files = false;       // only with a password
};

// The compact sealed plaintext: {"projects":[...],"secrets":{...}}, "secrets" left out when
// empty. Json error when a text is not valid UTF-8.
Result<std::string> export_payload_text(const Json& projects, const vault::SecretsMap& secrets);

// The whole file in the pretty layout; `sealed` present means an encrypted file.
Result<std::string> export_file_text(std::uint64_t created_at, const Json* payload_projects,
                                     const vault::Sealed* sealed);

// The secrets that travel with the projects: the vault's entries of their connections, then
// the key files of key-authenticated connections without a stored key. Caller holds the vault
// lock; reads files, so it runs on the blocking pool.
Result<vault::SecretsMap> gather_export_secrets(const VaultSlot& slot, const Json& projects,
                                                bool include_key_files);

// The export_projects command's work; never changes the vault or the workspace.
asio::awaitable<VoidResult> export_projects(AppHandle app, ExportRequest request);

}  // namespace pallwyn::projects
