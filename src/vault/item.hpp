#pragma once
// Password items and their stored form inside the sealed payload. The item commands build on
// these; the vault file carries them so that nothing is lost on a save.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "json/value.hpp"
#include "lib/error.hpp"
#include "lib/wiping.hpp"
#include "vault/json_out.hpp"

namespace pallwyn::vault {

// The passwords are SecretText: an item is copied and moved about (found, sorted, erased from
// the list), and a moved std::string keeps a short text in the inline buffer it left.
struct PasswordHistory {
  SecretText password;
  std::uint64_t changed = 0;  // Unix seconds
  PasswordHistory() = default;
  PasswordHistory(SecretText p, std::uint64_t c) : password(std::move(p)), changed(c) {}
  bool operator==(const PasswordHistory&) const = default;
};

struct VaultItem {
  std::string id;
  std::string kind;  // "login" or "note"
  std::string title;
  std::optional<std::string> username;
  std::optional<std::string> url;
  std::optional<std::string> folder;
  bool favorite = false;
  std::optional<SecretText> password;
  std::optional<SecretText> notes;
  std::optional<SecretText> totp;
  std::vector<PasswordHistory> history;  // newest first
  std::uint64_t created = 0;
  std::uint64_t updated = 0;

  VaultItem() = default;
  VaultItem(const VaultItem&) = default;
  VaultItem(VaultItem&&) = default;
  VaultItem& operator=(const VaultItem&) = default;
  VaultItem& operator=(VaultItem&&) = default;
  ~VaultItem();
  bool operator==(const VaultItem&) const = default;
};

// Required: id, kind, title, created, updated. Optional texts absent or null; favorite
// defaults to false, history to empty; unknown members skipped.
Result<VaultItem> read_vault_item(const json::Value& value);
Result<std::vector<VaultItem>> read_vault_items(const json::Value& value);

// Keys in declared order; absent texts left out, history only when it has entries.
void write_vault_item(CompactJsonWriter& w, const VaultItem& item);

}  // namespace pallwyn::vault
