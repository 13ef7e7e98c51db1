#include "vault/patch_field.hpp"

#include "json/record.hpp"
#include "json/wipe.hpp"

namespace pallwyn::vault {

void PatchField::apply(std::optional<SecretText>& target) const {
  switch (op) {
    case Op::Keep:
      break;
    case Op::Set:
      target = value;
      break;
    case Op::Clear:
      target.reset();
      break;
  }
}

void PatchField::apply(std::optional<std::string>& target) const {
  switch (op) {
    case Op::Keep:
      break;
    case Op::Set:
      target = value.str();
      break;
    case Op::Clear:
      target.reset();
      break;
  }
}

namespace {

// The two members as found; their combination is checked afterwards.
struct RawPatchField {
  std::string op;
  std::optional<Json> value;
};

}  // namespace

Result<PatchField> read_patch_field(const json::Value& v) {
  auto raw = json::read_record<RawPatchField>(
      v, "PatchField", json::Form::Object, json::required("op", &RawPatchField::op),
      json::nullable("value", &RawPatchField::value, json::Read<Json>{}));
  if (!raw) return fail(std::move(raw.error()));
  const auto value_at = [&] { return v.find("value").value_or(v); };
  if (raw->op == "set") {
    if (!raw->value) return fail(v.error("missing field `value`"));
    if (!raw->value->is_string()) return fail(json::invalid_type(value_at(), "a string"));
    // Moved out, and the reader's copy wiped: the value is a password, a passphrase or a key.
    std::string value = std::move(raw->value->get_ref<std::string&>());
    json::wipe_strings(*raw->value);
    return PatchField::set(std::move(value));
  }
  if (raw->op == "keep" || raw->op == "clear") {
    if (raw->value) return fail(json::invalid_type(value_at(), "null"));
    return raw->op == "keep" ? PatchField::keep() : PatchField::clear();
  }
  const auto op_at = v.find("op").value_or(v);
  return fail(
      op_at.error("unknown variant `" + raw->op + "`, expected one of `keep`, `set`, `clear`"));
}

Result<SecretPatch> read_secret_patch(const json::Value& v) {
  return json::read_record<SecretPatch>(
      v, "SecretPatch", json::Form::Object,
      json::with_default("password", &SecretPatch::password, PatchField::keep(), read_patch_field),
      json::with_default("passphrase", &SecretPatch::passphrase, PatchField::keep(),
                         read_patch_field),
      json::with_default("privateKey", &SecretPatch::private_key, PatchField::keep(),
                         read_patch_field));
}

void apply_secret_patch(Secret& secret, const SecretPatch& patch) {
  const bool had_key = secret.private_key.has_value();
  patch.password.apply(secret.password);
  patch.passphrase.apply(secret.passphrase);
  patch.private_key.apply(secret.private_key);
  if (had_key && !secret.private_key) secret.certificate.reset();
}

}  // namespace pallwyn::vault
