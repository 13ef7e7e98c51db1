#pragma once
// The keep / set / clear update of one optional text, and the patch of a connection's secret.
#include <optional>
#include <string>

#include "json/json.hpp"
#include "json/value.hpp"
#include "lib/error.hpp"
#include "lib/wiping.hpp"
#include "vault/secret.hpp"

namespace pallwyn::vault {

struct PatchField {
  enum class Op { Keep, Set, Clear };
  Op op = Op::Keep;
  SecretText value;  // Set only

  static PatchField keep() { return {}; }
  static PatchField set(std::string&& v) { return {Op::Set, SecretText(std::move(v))}; }
  static PatchField clear() { return {Op::Clear, {}}; }
  void apply(std::optional<SecretText>& target) const;
  void apply(std::optional<std::string>& target) const;
  bool operator==(const PatchField&) const = default;
};

// {"op": "keep"}, {"op": "set", "value": text} or {"op": "clear"}; "value" beside keep or clear
// only as null; other members skipped. The error is the reader's reason.
Result<PatchField> read_patch_field(const json::Value& value);

struct SecretPatch {
  PatchField password;
  PatchField passphrase;
  PatchField private_key;
};

// Absent members keep; "certificate" and other members are skipped.
Result<SecretPatch> read_secret_patch(const json::Value& value);

// Applies the three fields; a private key that goes away takes its certificate with it.
void apply_secret_patch(Secret& secret, const SecretPatch& patch);

}  // namespace pallwyn::vault
