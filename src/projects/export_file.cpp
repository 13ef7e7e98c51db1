#include "projects/export_file.hpp"

#include "app/state.hpp"
#include "i18n/translate.hpp"
#include "lib/atomic_file.hpp"
#include "lib/crash.hpp"
#include "lib/ids.hpp"
#include "projects/walk.hpp"
#include "runtime/runtime.hpp"
#include "vault/connection_secrets.hpp"
#include "vault/json_out.hpp"
#include "vault/key_file.hpp"
#include "vault/secure.hpp"
#include "workspace/document_file.hpp"

namespace pallwyn::projects {
namespace {

AppError not_utf8() {
  return AppError::json(tr("texto que não é UTF-8 válido no arquivo exportado"));
}

}  // namespace

Result<std::string> export_payload_text(const Json& projects, const vault::SecretsMap& secrets) {
  WipedBuffer buffer;
  auto& out = buffer.text();
  out = "{\"projects\":";
  try {
    out += projects.dump();
  } catch (const Json::exception&) {
    return fail(not_utf8());
  }
  if (!secrets.empty()) {
    out += ',';
    // The secrets go straight into the buffer, never through a JSON tree nobody wipes.
    vault::CompactJsonWriter w(out);
    w.key("secrets");
    vault::write_secrets_map(w, secrets);
    if (!w.ok()) return fail(not_utf8());
  }
  out += '}';
  // One allocation of the final size; the caller wipes it.
  return std::string(out.data(), out.size());
}

Result<std::string> export_file_text(std::uint64_t created_at, const Json* payload_projects,
                                     const vault::Sealed* sealed) {
  Json file = Json::object();
  file["format"] = kExportFormat;
  file["version"] = kExportVersion;
  file["appVersion"] = kProgramVersion;
  file["createdAt"] = created_at;
  file["encrypted"] = sealed != nullptr;
  if (payload_projects) file["payload"] = Json{{"projects", *payload_projects}};
  if (sealed) file["sealed"] = vault::sealed_to_json(*sealed);
  return workspace::document_text(file, workspace::Layout::Pretty);
}

Result<vault::SecretsMap> gather_export_secrets(const VaultSlot& slot, const Json& projects,
                                                bool include_key_files) {
  if (!slot.unlocked) return fail(AppError::vault_locked());
  vault::SecretsMap secrets;
  for (const auto& id : collect_connection_ids(projects)) {
    auto stored = vault::vault_secret_get(slot, id);
    if (!stored) return fail(std::move(stored.error()));
    if (*stored) secrets.insert_or_assign(id, std::move(**stored));
  }
  if (!include_key_files) return secrets;
  for (const auto& ref : collect_key_files(projects)) {
    vault::Secret& entry = secrets[ref.connection_id];
    // A stored key wins, and one connection's files are read once.
    if (entry.private_key) continue;
    auto files = vault::check_key_file(
        ref.key_path,
        ref.cert_path ? std::optional<std::string_view>(*ref.cert_path) : std::nullopt);
    if (!files) return fail(std::move(files.error()));
    entry.private_key = std::move(files->key);
    entry.certificate = std::move(files->cert);
  }
  return secrets;
}

asio::awaitable<VoidResult> export_projects(AppHandle app, ExportRequest request) {
  if (request.password && request.password->empty()) request.password.reset();
  vault::WipedString password(request.password.value_or(std::string()));
  if (request.password) vault::wipe(*request.password);

  const bool sealed = !password.str().empty();
  vault::SecretsMap secrets;
  if (sealed) {
    VaultSlot& slot = app->state->vault;
    auto guard = co_await slot.mutex.lock();
    auto gather = [&slot, &request] {
      return gather_export_secrets(slot, request.projects, request.include_key_files);
    };
    auto got = co_await app->runtime->run_blocking(std::move(gather));
    if (!got) co_return fail(std::move(got.error()));
    secrets = std::move(*got);
  }

  const std::uint64_t created_at = unix_seconds_now();
  auto build = [&]() -> Result<std::string> {
    if (!sealed) return export_file_text(created_at, &request.projects, nullptr);
    auto plain = export_payload_text(request.projects, secrets);
    if (!plain) return fail(std::move(plain.error()));
    vault::WipedString plaintext(std::move(*plain));
    auto kdf = vault::new_kdf_params();
    if (!kdf) return fail(std::move(kdf.error()));
    auto key = vault::derive_vault_key(*kdf, password.str());
    if (!key) return fail(std::move(key.error()));
    auto envelope = vault::seal_payload(*key, *kdf, plaintext.str());
    if (!envelope) return fail(std::move(envelope.error()));
    return export_file_text(created_at, nullptr, &*envelope);
  };
  auto text = co_await app->runtime->run_blocking(std::move(build));
  if (!text) co_return fail(std::move(text.error()));
  auto write = [&request, &text] {
    return write_file_atomic(request.path, std::string_view(*text));
  };
  co_return co_await app->runtime->run_blocking(std::move(write));
}

}  // namespace pallwyn::projects
