#include "vault/vault_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "i18n/translate.hpp"
#include "json/record.hpp"
#include "json/strict_reader.hpp"
#include "json/wipe.hpp"
#include "lib/atomic_file.hpp"
#include "lib/read_file.hpp"
#include "lib/unique_fd.hpp"
#include "vault/connection_secrets.hpp"

namespace pallwyn::vault {

Result<KdfParams> read_kdf_params(const json::Value& v) {
  return json::read_record<KdfParams>(
      v, "KdfParams", json::Form::Object, json::required("alg", &KdfParams::alg),
      json::required("salt", &KdfParams::salt), json::required("mCost", &KdfParams::m_cost),
      json::required("tCost", &KdfParams::t_cost), json::required("pCost", &KdfParams::p_cost));
}

Result<Sealed> read_sealed(const json::Value& v) {
  return json::read_record<Sealed>(
      v, "Sealed", json::Form::Object, json::required("kdf", &Sealed::kdf, read_kdf_params),
      json::required("cipher", &Sealed::cipher), json::required("nonce", &Sealed::nonce),
      json::required("ciphertext", &Sealed::ciphertext));
}

Result<VaultFile> parse_vault_file(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc) return fail(std::move(doc.error()));
  return json::read_record<VaultFile>(doc->root(), "VaultFile", json::Form::Object,
                                      json::required("format", &VaultFile::format),
                                      json::required("version", &VaultFile::version),
                                      json::required("sealed", &VaultFile::sealed, read_sealed));
}

std::uint32_t payload_version(const UnlockedVault& vault) {
  return vault.items.empty() && vault.folders.empty() ? 1 : 2;
}

Result<std::string> write_payload(const UnlockedVault& vault, std::uint32_t version) {
  WipedBuffer buffer;
  CompactJsonWriter w(buffer.text());
  if (version >= 2) {
    w.begin_object();
    w.key("secrets");
    write_secrets_map(w, vault.secrets);
    w.key("items");
    w.begin_array();
    for (const auto& item : vault.items) write_vault_item(w, item);
    w.end_array();
    w.key("folders");
    w.begin_array();
    for (const auto& f : vault.folders) w.string(f);
    w.end_array();
    w.end_object();
  } else {
    write_secrets_map(w, vault.secrets);
  }
  if (!w.ok()) return fail(AppError::json(tr("texto que não é UTF-8 válido no conteúdo do cofre")));
  // One allocation of the final size; the caller wipes it.
  return std::string(buffer.text().data(), buffer.text().size());
}

namespace {

bool has_member_of(const Json& root, std::string_view key, Json::value_t type) {
  if (!root.is_object()) return false;
  const auto it = root.find(key);
  return it != root.end() && it->type() == type;
}

// The file's "version" is not covered by the seal, so a changed one must not make us read a
// payload of another version with members dropped (and save it back that way). Version 2
// always writes "items" as an array; the bare map of versions 0 and 1 never has "secrets"
// and "items" as members, and "items" there could only be a connection id.
bool shape_fits_version(const Json& root, std::uint32_t version) {
  const bool v2_items = has_member_of(root, "items", Json::value_t::array);
  if (version < 2) return !v2_items;
  return root.is_object() && (root.contains("secrets") || root.contains("items"));
}

}  // namespace

Result<Payload> read_payload(std::string_view plaintext, std::uint32_t version) {
  // The JSON lexer keeps the raw text of its longest token in a buffer it frees without
  // wiping. The plaintext is parsed as the first element of an array whose second element is
  // a string as long as the whole plaintext, which overwrites every byte that buffer held.
  WipedString wrapped;
  wrapped.str().reserve(2 * plaintext.size() + 5);
  wrapped.str().append("[").append(plaintext).append(",\"");
  wrapped.str().append(plaintext.size(), ' ').append("\"]");
  auto doc = json::parse_document(wrapped.str());
  if (!doc) return fail(std::move(doc.error()));
  json::WipedTree wiped(*doc);
  if (doc->root().size() != 2) return fail(AppError::json("trailing characters"));
  const json::Value root = doc->root().element(0);
  if (!shape_fits_version(root.json(), version)) return fail(AppError::bad_password());
  if (version < 2) {
    auto secrets = read_secrets_map(root);
    if (!secrets) return fail(std::move(secrets.error()));
    Payload p;
    p.secrets = std::move(*secrets);
    return p;
  }
  return json::read_record<Payload>(
      root, "PayloadV2", json::Form::Object,
      json::required("secrets", &Payload::secrets, read_secrets_map),
      json::required("items", &Payload::items, read_vault_items),
      json::with_default("folders", &Payload::folders, std::vector<std::string>{}));
}

namespace {

// Appends `s` as a JSON string, exactly as the tree's dump writes it. The ciphertext is the
// bulk of the file and is plain base64: it is copied once, not escaped character by character.
void append_string(std::string& out, std::string_view s) {
  const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F && c != '"' && c != '\\';
  });
  if (!plain) {
    out += Json(std::string(s)).dump();
    return;
  }
  out += '"';
  out += s;
  out += '"';
}

}  // namespace

// The layout of `dump(2)` of {format, version, sealed}, written straight into one string.
std::string vault_file_text(std::uint32_t version, const Sealed& sealed) {
  std::string out;
  out.reserve(sealed.ciphertext.size() + sealed.nonce.size() + sealed.kdf.salt.size() + 256);
  out += "{\n  \"format\": ";
  append_string(out, kVaultFormat);
  out += ",\n  \"version\": ";
  out += std::to_string(version);
  out += ",\n  \"sealed\": {\n    \"kdf\": {\n      \"alg\": ";
  append_string(out, sealed.kdf.alg);
  out += ",\n      \"salt\": ";
  append_string(out, sealed.kdf.salt);
  out += ",\n      \"mCost\": ";
  out += std::to_string(sealed.kdf.m_cost);
  out += ",\n      \"tCost\": ";
  out += std::to_string(sealed.kdf.t_cost);
  out += ",\n      \"pCost\": ";
  out += std::to_string(sealed.kdf.p_cost);
  out += "\n    },\n    \"cipher\": ";
  append_string(out, sealed.cipher);
  out += ",\n    \"nonce\": ";
  append_string(out, sealed.nonce);
  out += ",\n    \"ciphertext\": ";
  append_string(out, sealed.ciphertext);
  out += "\n  }\n}";
  return out;
}

Result<std::string> render_vault_file(const UnlockedVault& vault) {
  const std::uint32_t version = payload_version(vault);
  auto payload = write_payload(vault, version);
  if (!payload) return fail(payload.error());
  WipedString plain(std::move(*payload));
  auto sealed = seal_payload(vault.key, vault.kdf, plain.str());
  if (!sealed) return fail(sealed.error());
  return vault_file_text(version, *sealed);
}

VoidResult save_vault(const std::filesystem::path& path, const UnlockedVault& vault) {
  auto text = render_vault_file(vault);
  if (!text) return fail(text.error());
  return write_file_atomic(path, std::string_view(*text), kVaultFileMode);
}

VoidResult save_vault(const VaultSlot& slot) {
  if (!slot.unlocked) return fail(AppError::vault_locked());
  return save_vault(slot.path, *slot.unlocked);
}

Result<std::shared_ptr<UnlockedVault>> read_vault_file(const std::filesystem::path& path,
                                                       std::string_view password) {
  auto text = read_whole_file(path);
  if (!text) return fail(text.error());
  auto file = parse_vault_file(*text);
  if (!file) return fail(file.error());
  if (file->format != kVaultFormat) {
    return fail(AppError::msg(tr("arquivo de cofre em formato desconhecido")));
  }
  if (file->version > kNewestVaultVersion) {
    // clang-format off
    return fail(AppError::msg(tr("este cofre foi salvo por uma versão mais nova do Pallwyn; atualize o Pallwyn para abri-lo")));
    // clang-format on
  }
  auto key = derive_vault_key(file->sealed.kdf, password);
  if (!key) return fail(key.error());
  auto plain = open_sealed(*key, file->sealed);
  if (!plain) return fail(plain.error());
  WipedString plaintext(std::move(*plain));
  auto payload = read_payload(plaintext.str(), file->version);
  if (!payload) return fail(payload.error());

  auto vault = std::make_shared<UnlockedVault>();
  vault->kdf = std::move(file->sealed.kdf);
  vault->items = std::move(payload->items);
  vault->folders = std::move(payload->folders);
  vault->secrets = std::move(payload->secrets);
  vault->key = *key;
  return vault;
}

VoidResult open_vault_file(VaultSlot& slot, std::string_view password) {
  auto vault = read_vault_file(slot.path, password);
  if (!vault) return fail(vault.error());
  (*vault)->password_print = secret_print(password);
  slot.unlocked = std::move(*vault);
  refresh_ai_key_print(slot);
  return {};
}

}  // namespace pallwyn::vault
