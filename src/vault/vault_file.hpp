#pragma once
// "vault.json": the unlocked vault in memory, the file's layout, and the reader and writer.
// Callers hold the vault lock; nothing here takes it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "json/value.hpp"
#include "lib/error.hpp"
#include "lib/secret_print.hpp"
#include "vault/envelope.hpp"
#include "vault/item.hpp"
#include "vault/secret.hpp"
#include "vault/secure.hpp"

namespace pallwyn::vault {

inline constexpr std::string_view kVaultFormat = "vardane-vault";
inline constexpr std::uint32_t kNewestVaultVersion = 2;
// The file is sealed, but it is still nobody else's business.
inline constexpr mode_t kVaultFileMode = 0600;

struct UnlockedVault {
  KdfParams kdf;
  std::vector<VaultItem> items;
  std::vector<std::string> folders;
  SecretsMap secrets;
  VaultKey key;  // wiped when the vault is dropped
  // The vault password's print, for redaction; never saved, and gone with the lock: a print
  // of a password outliving the key would let guesses be tried at hash speed.
  std::optional<SecretPrint> password_print;
};

struct VaultFile {
  std::string format;
  std::uint32_t version = 0;
  Sealed sealed;
};

// Reading: members in any order, unknown ones skipped, all required, no repeats.
Result<KdfParams> read_kdf_params(const json::Value& value);
Result<Sealed> read_sealed(const json::Value& value);
Result<VaultFile> parse_vault_file(std::string_view text);

// Version 2 when there are items or folders, else 1 (the bare secrets map).
std::uint32_t payload_version(const UnlockedVault& vault);
// The compact payload of that version; Json error when a text cannot be written as JSON.
Result<std::string> write_payload(const UnlockedVault& vault, std::uint32_t version);
// The plaintext of a file of `version` (0, 1: secrets map; 2: secrets, items, folders).
struct Payload {
  SecretsMap secrets;
  std::vector<VaultItem> items;
  std::vector<std::string> folders;
};
Result<Payload> read_payload(std::string_view plaintext, std::uint32_t version);

// The whole file's text: 2-space pretty JSON, no newline at the end.
std::string vault_file_text(std::uint32_t version, const Sealed& sealed);
// Seals `vault` under its own key and parameters (fresh nonce) and renders the file.
Result<std::string> render_vault_file(const UnlockedVault& vault);

// Writes the file atomically (fsynced before and after the rename). Memory is left as it is.
VoidResult save_vault(const std::filesystem::path& path, const UnlockedVault& vault);
VoidResult save_vault(const VaultSlot& slot);  // VaultLocked when locked

// Reads, checks and decrypts the file; the state is not touched.
Result<std::shared_ptr<UnlockedVault>> read_vault_file(const std::filesystem::path& path,
                                                       std::string_view password);
// The same, then on success only replaces the slot's unlocked vault.
VoidResult open_vault_file(VaultSlot& slot, std::string_view password);

}  // namespace pallwyn::vault
