#pragma once
// Reading project export files back: the header check, the sealed content, fresh ids for
// everything imported, and the carried secrets stored in the vault under the new ids.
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
#include "projects/id_rewrite.hpp"
#include "vault/envelope.hpp"
#include "vault/secret.hpp"

namespace pallwyn::projects {

struct ExportPayload {
  Json projects = Json::array();
  vault::SecretsMap secrets;  // a repeated id keeps the later entry
};

struct ExportFile {
  std::string format;
  std::uint32_t version = 0;
  std::string app_version;
  std::uint64_t created_at = 0;
  bool encrypted = false;
  std::optional<ExportPayload> payload;
  std::optional<vault::Sealed> sealed;
};

// One JSON value and nothing after it; repeated members are refused, inside projects too.
Result<ExportFile> read_export_file(std::string_view text);
// "format" exactly "vardane-export", "version" 0 or 1.
VoidResult check_export_header(const ExportFile& file);
// The opened content of a sealed file.
Result<ExportPayload> parse_export_payload(std::string_view text);

// {"encrypted", "projectCount" (null without a payload), "appVersion"}; blocks on the file.
Result<Json> import_peek(const std::filesystem::path& path);

struct ImportOutcome {
  Json projects = Json::array();
  std::size_t secrets_imported = 0;
};

// The file's projects with fresh ids and their secrets keyed by the new ids; no state touched.
// Blocks (file read, key derivation).
struct PreparedImport {
  ImportOutcome outcome;
  vault::SecretsMap secrets;
};
Result<PreparedImport> prepare_import(const std::filesystem::path& path,
                                      std::optional<std::string> password, const IdSource& next_id);

// Caller holds the vault lock. Inserts the entries that hold anything and saves the vault; when
// the save fails, every replaced entry gets its old value back (inserted ones are removed), so
// no later save writes secrets under ids that no project received.
VoidResult store_imported_secrets(VaultSlot& slot, vault::SecretsMap secrets);

// The import_file command's work; {"projects", "secretsImported"}.
asio::awaitable<Result<Json>> import_file(AppHandle app, std::filesystem::path path,
                                          std::optional<std::string> password);

}  // namespace pallwyn::projects
