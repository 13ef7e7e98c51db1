#include "projects/import_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "i18n/translate.hpp"
#include "json/record.hpp"
#include "json/strict_reader.hpp"
#include "lib/ids.hpp"
#include "lib/read_file.hpp"
#include "lib/unique_fd.hpp"
#include "projects/export_file.hpp"
#include "runtime/runtime.hpp"
#include "vault/secure.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::projects {
namespace {

namespace fs = std::filesystem;

// The page gets these documents back, so a key given twice anywhere inside is refused here
// rather than silently dropped.
VoidResult refuse_repeated_keys(const json::Value& v) {
  if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (auto r = refuse_repeated_keys(v.element(i)); !r) return r;
    }
  } else if (v.is_object()) {
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!seen.insert(v.key(i)).second) {
        return fail(v.key_error(i, "duplicate key " + Json(std::string(v.key(i))).dump()));
      }
      if (auto r = refuse_repeated_keys(v.member(i)); !r) return r;
    }
  }
  return {};
}

Result<Json> read_projects(const json::Value& v) {
  if (!v.is_array()) return fail(json::invalid_type(v, "a sequence"));
  if (auto r = refuse_repeated_keys(v); !r) return fail(std::move(r.error()));
  return v.json();
}

Result<ExportPayload> read_payload_record(const json::Value& v) {
  return json::read_record<ExportPayload>(
      v, "ExportPayload", json::Form::Object,
      json::required("projects", &ExportPayload::projects, read_projects),
      json::with_default("secrets", &ExportPayload::secrets, vault::SecretsMap{},
                         vault::read_secrets_map));
}

}  // namespace

Result<ExportFile> read_export_file(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc) return fail(std::move(doc.error()));
  return json::read_record<ExportFile>(
      doc->root(), "ExportFile", json::Form::Object, json::required("format", &ExportFile::format),
      json::required("version", &ExportFile::version),
      json::with_default("appVersion", &ExportFile::app_version, std::string()),
      json::with_default("createdAt", &ExportFile::created_at, std::uint64_t{0}),
      json::required("encrypted", &ExportFile::encrypted),
      json::nullable("payload", &ExportFile::payload, read_payload_record),
      json::nullable("sealed", &ExportFile::sealed, vault::read_sealed));
}

VoidResult check_export_header(const ExportFile& file) {
  if (file.format != kExportFormat) {
    return fail(AppError::msg(tr("não é um arquivo de exportação do Pallwyn")));
  }
  if (file.version > kExportVersion) {
    return fail(AppError::msg(tr("arquivo na versão {} — atualize o Pallwyn para importá-lo",
                                 std::to_string(file.version))));
  }
  return {};
}

Result<ExportPayload> parse_export_payload(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc) return fail(std::move(doc.error()));
  return read_payload_record(doc->root());
}

namespace {

Result<ExportFile> read_checked(const fs::path& path) {
  auto text = read_whole_file(path);
  if (!text) return fail(std::move(text.error()));
  auto file = read_export_file(*text);
  if (!file) return fail(std::move(file.error()));
  if (auto ok = check_export_header(*file); !ok) return fail(std::move(ok.error()));
  return file;
}

Result<ExportPayload> open_payload(ExportFile& file, const std::optional<std::string>& password) {
  if (!file.encrypted) {
    if (!file.payload) return fail(AppError::msg(tr("arquivo sem conteúdo")));
    return std::move(*file.payload);
  }
  if (!file.sealed) return fail(AppError::msg(tr("arquivo criptografado sem conteúdo")));
  if (!password) return fail(AppError::msg(tr("este arquivo exige senha")));
  auto key = vault::derive_vault_key(file.sealed->kdf, *password);
  if (!key) return fail(std::move(key.error()));
  auto plain = vault::open_sealed(*key, *file.sealed);
  if (!plain) return fail(std::move(plain.error()));
  vault::WipedString plaintext(std::move(*plain));
  return parse_export_payload(plaintext.str());
}

}  // namespace

Result<Json> import_peek(const fs::path& path) {
  auto file = read_checked(path);
  if (!file) return fail(std::move(file.error()));
  Json peek = Json::object();
  peek["encrypted"] = file->encrypted;
  peek["projectCount"] = file->payload ? Json(file->payload->projects.size()) : Json(nullptr);
  peek["appVersion"] = file->app_version;
  return peek;
}

Result<PreparedImport> prepare_import(const fs::path& path, std::optional<std::string> password,
                                      const IdSource& next_id) {
  if (password && password->empty()) password.reset();
  auto file = read_checked(path);
  if (!file) return fail(std::move(file.error()));
  auto payload = open_payload(*file, password);
  if (password) vault::wipe(*password);
  if (!payload) return fail(std::move(payload.error()));

  PreparedImport out;
  out.outcome.projects = std::move(payload->projects);
  IdMap ids;
  assign_new_ids(out.outcome.projects, ids, next_id);
  rewrite_id_references(out.outcome.projects, ids);
  for (auto& [old_id, secret] : payload->secrets) {
    auto it = ids.find(old_id);
    if (it == ids.end()) continue;  // belongs to nothing that was imported
    out.secrets.insert_or_assign(it->second, std::move(secret));
  }
  out.outcome.secrets_imported = out.secrets.size();
  return out;
}

VoidResult store_imported_secrets(VaultSlot& slot, vault::SecretsMap secrets) {
  if (!slot.unlocked) return fail(AppError::vault_locked());
  auto& map = slot.unlocked->secrets;
  std::vector<std::pair<std::string, std::optional<vault::Secret>>> replaced;
  for (auto& [id, secret] : secrets) {
    if (secret.all_absent()) continue;
    replaced.emplace_back(id, vault::secrets_map_insert(map, id, std::move(secret)));
  }
  auto saved = vault::save_vault(slot);
  if (saved) return saved;
  // The projects never reach the page, so their ids must not reach a later save either.
  for (auto& [id, before] : replaced) {
    if (before) {
      map.insert_or_assign(id, std::move(*before));
    } else {
      map.erase(id);
    }
  }
  return saved;
}

asio::awaitable<Result<Json>> import_file(AppHandle app, fs::path path,
                                          std::optional<std::string> password) {
  auto prepare = [&path, &password] {
    return prepare_import(path, std::move(password), [] { return random_uuid_v4(); });
  };
  auto prepared = co_await app->runtime->run_blocking(std::move(prepare));
  if (!prepared) co_return fail(std::move(prepared.error()));

  if (!prepared->secrets.empty()) {
    VaultSlot& slot = app->state->vault;
    auto guard = co_await slot.mutex.lock();
    if (!slot.unlocked) co_return fail(AppError::vault_locked());
    auto store = [&slot, &prepared] {
      return store_imported_secrets(slot, std::move(prepared->secrets));
    };
    auto stored = co_await app->runtime->run_blocking(std::move(store));
    if (!stored) co_return fail(std::move(stored.error()));
  }

  Json answer = Json::object();
  answer["projects"] = std::move(prepared->outcome.projects);
  answer["secretsImported"] = prepared->outcome.secrets_imported;
  co_return answer;
}

}  // namespace pallwyn::projects
