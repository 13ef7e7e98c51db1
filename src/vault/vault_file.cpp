#include "vault/vault_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <span>

#include "i18n/translate.hpp"
#include "json/record.hpp"
#include "json/strict_reader.hpp"
#include "json/wipe.hpp"
#include "lib/atomic_file.hpp"
#include "lib/read_file.hpp"
#include "lib/unique_fd.hpp"
#include "text/base64.hpp"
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

namespace {

// The compact payload; false when a text cannot be written as JSON.
bool write_payload_into(CompactJsonWriter& w, const UnlockedVault& vault, std::uint32_t version) {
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
  return w.ok();
}

AppError not_utf8() {
  return AppError::json(tr("texto que não é UTF-8 válido no conteúdo do cofre"));
}

}  // namespace

Result<std::string> write_payload(const UnlockedVault& vault, std::uint32_t version) {
  WipedBuffer buffer;
  CompactJsonWriter w(buffer.text());
  if (!write_payload_into(w, vault, version)) return fail(not_utf8());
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

namespace {

// The layout of `dump(2)` of {format, version, sealed} up to the ciphertext's value, which
// `kFileTail` follows.
std::string file_head(std::uint32_t version, const KdfParams& kdf, std::string_view cipher,
                      std::string_view nonce) {
  std::string out;
  out.reserve(nonce.size() + kdf.salt.size() + 256);
  out += "{\n  \"format\": ";
  append_string(out, kVaultFormat);
  out += ",\n  \"version\": ";
  out += std::to_string(version);
  out += ",\n  \"sealed\": {\n    \"kdf\": {\n      \"alg\": ";
  append_string(out, kdf.alg);
  out += ",\n      \"salt\": ";
  append_string(out, kdf.salt);
  out += ",\n      \"mCost\": ";
  out += std::to_string(kdf.m_cost);
  out += ",\n      \"tCost\": ";
  out += std::to_string(kdf.t_cost);
  out += ",\n      \"pCost\": ";
  out += std::to_string(kdf.p_cost);
  out += "\n    },\n    \"cipher\": ";
  append_string(out, cipher);
  out += ",\n    \"nonce\": ";
  append_string(out, nonce);
  out += ",\n    \"ciphertext\": ";
  return out;
}
constexpr std::string_view kFileTail = "\n  }\n}";

using TextSink = std::function<VoidResult(std::string_view)>;

// Payload pieces of about this size are sealed and written out as they are made, so a save
// touches two buffers of this order, whatever the vault's size, rather than several copies of
// the whole file. A multiple of 3: whole pieces are whole base64.
constexpr std::size_t kPieceBytes = 15 * 1024;

// Seals the payload's pieces in place and hands their base64 to the sink.
class SealedText {
 public:
  SealedText(PayloadSealer& sealer, const TextSink& sink) : sealer_(sealer), sink_(sink) {
    text_.reserve(kPieceBytes / 3 * 4 + 8);
  }

  void take(WipedBuffer::String& piece) {
    auto bytes = std::span(reinterpret_cast<std::uint8_t*>(piece.data()), piece.size());
    if (status_) status_ = sealer_.seal(bytes);
    if (status_) encode(bytes);
    piece.clear();  // ciphertext by now
    if (status_ && !text_.empty()) status_ = sink_(text_);
    text_.clear();
  }

  VoidResult finish() {
    if (!status_) return status_;
    auto tag = sealer_.finish();
    if (!tag) return fail(tag.error());
    std::uint8_t last[2 + kTagBytes];
    std::copy_n(carry_, carried_, last);
    std::copy(tag->begin(), tag->end(), last + carried_);
    base64_append(text_, std::span<const std::uint8_t>(last, carried_ + kTagBytes));
    text_ += '"';
    return sink_(text_);
  }

 private:
  // Whole 3-byte groups go out now; up to two bytes wait for the next piece.
  void encode(std::span<const std::uint8_t> bytes) {
    if (carried_ > 0) {
      const std::size_t need = std::min<std::size_t>(3 - carried_, bytes.size());
      std::copy_n(bytes.begin(), need, carry_ + carried_);
      carried_ += need;
      bytes = bytes.subspan(need);
      if (carried_ < 3) return;
      base64_append(text_, std::span<const std::uint8_t>(carry_, 3));
      carried_ = 0;
    }
    const std::size_t whole = bytes.size() / 3 * 3;
    base64_append(text_, bytes.first(whole));
    carried_ = bytes.size() - whole;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(whole), carried_, carry_);
  }

  PayloadSealer& sealer_;
  const TextSink& sink_;
  std::string text_;
  std::uint8_t carry_[3] = {};
  std::size_t carried_ = 0;
  VoidResult status_;
};

// Seals `vault` under its own key and parameters (fresh nonce) and gives the file's text to
// `sink` in order, in pieces.
VoidResult stream_vault_file(const UnlockedVault& vault, const TextSink& sink) {
  const std::uint32_t version = payload_version(vault);
  auto sealer = PayloadSealer::start(vault.key);
  if (!sealer) return fail(sealer.error());
  if (auto r =
          sink(file_head(version, vault.kdf, kCipherName, base64_encode(sealer->nonce())) + '"');
      !r) {
    return r;
  }
  SealedText sealed(*sealer, sink);
  WipedBuffer buffer;
  buffer.text().reserve(kPieceBytes + 1024);
  CompactJsonWriter w(buffer.text());
  w.drain_at(kPieceBytes, [&sealed](WipedBuffer::String& piece) { sealed.take(piece); });
  if (!write_payload_into(w, vault, version)) return fail(not_utf8());
  sealed.take(buffer.text());
  if (auto r = sealed.finish(); !r) return r;
  return sink(kFileTail);
}

}  // namespace

std::string vault_file_text(std::uint32_t version, const Sealed& sealed) {
  std::string out = file_head(version, sealed.kdf, sealed.cipher, sealed.nonce);
  append_string(out, sealed.ciphertext);
  out += kFileTail;
  return out;
}

Result<std::string> render_vault_file(const UnlockedVault& vault) {
  std::string out;
  auto done = stream_vault_file(vault, [&out](std::string_view text) -> VoidResult {
    out += text;
    return {};
  });
  if (!done) return fail(done.error());
  return out;
}

VoidResult save_vault(const std::filesystem::path& path, const UnlockedVault& vault) {
  auto file = AtomicFileWriter::open(path, kVaultFileMode);
  if (!file) return fail(file.error());
  auto written = stream_vault_file(
      vault, [&file](std::string_view text) -> VoidResult { return file->write(text); });
  if (!written) return written;  // the writer removes its unfinished file
  return file->commit();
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
