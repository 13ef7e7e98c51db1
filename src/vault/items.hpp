#pragma once
// Password items: the list the page sees (flags and times only), saving with password
// history, deleting, and reading one field at a time.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/state.hpp"
#include "json/json.hpp"
#include "json/value.hpp"
#include "lib/error.hpp"
#include "vault/item.hpp"
#include "vault/patch_field.hpp"

namespace pallwyn::vault {

inline constexpr std::size_t kMaxPasswordHistory = 20;

struct VaultItemInput {
  std::optional<std::string> id;
  std::string kind;
  std::string title;
  std::optional<std::string> username;
  std::optional<std::string> url;
  std::optional<std::string> folder;
  bool favorite = false;
  PatchField password;
  PatchField notes;
  PatchField totp;
};

// Unknown members skipped; "kind" and "title" required, the patches keep when absent.
Result<VaultItemInput> read_vault_item_input(const json::Value& value);

// What the checks before the vault is touched settle: kind, trimmed title, normal folder.
struct CheckedItemInput {
  std::string kind;
  std::string title;
  std::optional<std::string> folder;
};
// "dê um título ao item", then the key reader's messages for a key being set.
Result<CheckedItemInput> check_vault_item_input(const VaultItemInput& input);

// Updates the item with the input's id in place, or appends a new one under `fresh_id`;
// gives the item's id.
std::string store_vault_item(UnlockedVault& vault, const VaultItemInput& input,
                             const CheckedItemInput& checked, std::uint64_t now,
                             std::string fresh_id);

// Removes every item whose id is listed; order of the rest kept.
void remove_vault_items(UnlockedVault& vault, const std::vector<std::string>& ids);

Json item_summary_json(const VaultItem& item);
Result<Json> list_vault_items(const VaultSlot& slot);  // array of summaries, list order
// Points into the unlocked vault; valid while its lock is held.
Result<const VaultItem*> find_vault_item(const VaultSlot& slot, std::string_view id);

// "username", "password", "url", "notes", "totpKey", "totp" (the code at `unix_seconds`),
// "history:<n>"; none for every other name or an empty field.
std::optional<SecretText> select_item_field_at(const VaultItem& item, std::string_view field,
                                               std::uint64_t unix_seconds);
std::optional<SecretText> select_item_field(const VaultItem& item, std::string_view field);

std::optional<std::string> trim_to_option(const std::optional<std::string>& text);
Json option_secret_to_json(const std::optional<SecretText>& text);

// The commands' bodies; each holds the vault lock as long as it needs the items.
asio::awaitable<Result<Json>> vault_items_list(AppHandle app);
asio::awaitable<Result<std::string>> vault_item_save(AppHandle app, VaultItemInput input);
asio::awaitable<VoidResult> vault_item_delete(AppHandle app, std::vector<std::string> ids);
asio::awaitable<Result<std::optional<SecretText>>> vault_item_field(AppHandle app, std::string id,
                                                                    std::string field);

}  // namespace pallwyn::vault
