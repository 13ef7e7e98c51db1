#pragma once
// The stored credentials of one connection, and the map the unlocked vault keeps them in.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "json/json.hpp"
#include "json/value.hpp"
#include "lib/error.hpp"
#include "lib/wiping.hpp"
#include "vault/json_out.hpp"

namespace pallwyn::vault {

// The entry whose password is the AI provider's key.
inline constexpr std::string_view kAiKeyEntry = "ai:provider";

// Four optional texts; a present empty text counts as present. Each wipes itself wherever a
// copy of the record goes (read, moved, assigned over, dropped).
struct Secret {
  std::optional<SecretText> password;
  std::optional<SecretText> passphrase;
  std::optional<SecretText> private_key;
  std::optional<SecretText> certificate;

  bool all_absent() const { return !password && !passphrase && !private_key && !certificate; }
  bool operator==(const Secret&) const = default;
};

// Keys are compared byte for byte: connection ids, and the reserved "ai:provider", "ai:mcp".
using SecretsMap = std::unordered_map<std::string, Secret>;

inline constexpr std::string_view kAiProviderKey = "ai:provider";
inline constexpr std::string_view kMcpTokenKey = "ai:mcp";

// Object form (any order, unknown members skipped, text or null) or positional array form.
// Null gives none. The error text is the reader's reason.
Result<std::optional<Secret>> read_secret(const json::Value& value);
// A map of key → Secret; a null entry is refused. A key given twice: the later one wins.
Result<SecretsMap> read_secrets_map(const json::Value& value);

// Present members only, in the order password, passphrase, privateKey, certificate.
Json secret_to_json(const Secret& secret);
Json secrets_map_to_json(const SecretsMap& map);
void write_secret(CompactJsonWriter& w, const Secret& secret);
void write_secrets_map(CompactJsonWriter& w, const SecretsMap& map);

// Inserts or replaces without checking the members; gives what the key held before.
std::optional<Secret> secrets_map_insert(SecretsMap& map, std::string key, Secret secret);

// Each member present in `passed` replaces the stored one (the empty text too).
Secret merge_secret(Secret stored, const std::optional<Secret>& passed);

}  // namespace pallwyn::vault
